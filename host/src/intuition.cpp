// intuition.library on the host display: screens are host screens with a record of their own, windows are
// layers on them with borders the host draws, and input is made by the kvi_* calls.
#include <kvhost/display.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>
#include <proto/layers.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "display_service.h"
#include "internal.h"

namespace {

// Opens and closes screens and windows over the kvd_* display and turns kvi_* input calls into
// IntuiMessages. Screen and Window keep private state behind kv_priv; windows hang off their
// screen's FirstWindow list, and counts of windows and locks stop CloseScreen from freeing a
// screen in use. Input goes through send, which drops classes missing from IDCMPFlags and queues
// the rest on UserPort; replied messages come back to a private port, where reap frees them. One
// recursive mutex guards the shared lists, requests and script. Requesters take queued answers,
// and a script may act when a task waits on an empty window port.
constexpr ULONG kScreenMagic = 0x4b565343;   // "KVSC"
// DisposeObject compares this with the object's first field before deleting, so a pointer to
// something else is left alone.
constexpr ULONG kPointerMagic = 0x4b56504f;  // "KVPO"

struct ScreenPriv {
  ULONG magic = kScreenMagic;
  struct KvdScreen* host = nullptr;
  bool workbench = false;
  bool is_public = false;  // found by LockPubScreen
  // LockPubScreen raises this and UnlockPubScreen lowers it; above zero, the screen can neither
  // close nor go private.
  int locks = 0;
  int windows = 0;
  // Name that find_public compares; empty for a screen opened without SA_PubName.
  std::string pubname;
  std::string title;
  // Owns the characters that font.ta_Name points to, so it must not be reassigned while the Screen
  // is in use.
  std::string fontname;
  struct TextAttr font{};
};

struct WinPriv {
  // Port that messages return to when the program replies; reap empties it.
  struct MsgPort* reply = nullptr;
  APTR pointer = nullptr;
  bool busy = false;
  // kvi_button keeps this up to date, and moves and wheel steps send it as their qualifier.
  UWORD held = 0;  // qualifier bits of the buttons held
};

struct PointerObj {
  ULONG magic = kPointerMagic;
  struct BitMap* bitmap = nullptr;
  // NewObjectA accepts a words value from 1 to 4 and rejects the object otherwise.
  LONG xoff = 0, yoff = 0, words = 1, xres = 0, yres = 0;
};

struct KvIMsg {
  struct IntuiMessage im;  // first: the message handed out is this record
  // Lives inside the message so that IAddress can point at it for as long as the program holds the
  // message.
  struct IntuiWheelData wheel;
};

// Built before g_register further down, because objects in one source file are constructed in
// order of definition and g_register hands this record to the library list.
struct IntuitionBase g_ibase = [] {
  struct IntuitionBase b{};
  b.LibNode.lib_Node.ln_Type = NT_LIBRARY;
  b.LibNode.lib_Node.ln_Name = const_cast<char*>(INTUITIONNAME);
  b.LibNode.lib_Version = 50;
  b.LibNode.lib_Revision = 1;
  // KVHOST_INTUITION=V.R reports another version, so that a program also runs the wheel path of older systems.
  if (const char* e = getenv("KVHOST_INTUITION")) {
    unsigned v = 0, r = 0;
    // A version alone is enough: "47" gives 47.0 and "47.3" gives 47.3. Zero, 1000 and above, or
    // text that is no number leave 50.1 in place.
    if (sscanf(e, "%u.%u", &v, &r) >= 1 && v > 0 && v < 1000) {
      b.LibNode.lib_Version = UWORD(v);
      b.LibNode.lib_Revision = UWORD(r);
    }
  }
  return b;
}();

// Recursive because locked functions call each other, as OpenWindowTagList does with
// ActivateWindow. It is allocated on first use and never freed, so it also works while static
// objects are being constructed or destroyed.
std::recursive_mutex& mx() {
  static auto* m = new std::recursive_mutex;
  return *m;
}

// Holds the open screens in the order they were made, Workbench included; callers hold mx(). The
// FirstScreen chain in g_ibase is a second list, and CloseScreen has to take a screen out of both.
std::vector<struct Screen*>& screens() {
  static auto* v = new std::vector<struct Screen*>;
  return *v;
}

// Record of the last requester, plus the answers that later ones will take from the front of the
// queue.
struct Requests {
  std::deque<LONG> answers;
  std::string body, title, buttons;
  int count = 0;
};
Requests& requests() {
  static auto* r = new Requests;
  return *r;
}

ScreenPriv* spriv(const struct Screen* s) { return s ? static_cast<ScreenPriv*>(s->kv_priv) : nullptr; }
WinPriv* wpriv(const struct Window* w) { return w ? static_cast<WinPriv*>(w->kv_priv) : nullptr; }

// Returns the next tag that carries a value and moves the cursor past it. Control tags are
// followed here, so callers see none of them. At the end the cursor becomes null, and a further
// call returns null again instead of reading past TAG_DONE.
const struct TagItem* next_tag(const struct TagItem** list) {
  while (*list) {
    const struct TagItem* t = *list;
    switch (t->ti_Tag) {
      case TAG_DONE:
        *list = nullptr;
        return nullptr;
      case TAG_IGNORE:
        (*list)++;
        break;
      case TAG_MORE:
        *list = reinterpret_cast<const struct TagItem*>(t->ti_Data);
        break;
      case TAG_SKIP:
        *list += 1 + t->ti_Data;
        break;
      default:
        (*list)++;
        return t;
    }
  }
  return nullptr;
}

// Copies the host's size, ViewPort and RastPort into the Screen and sets the bar and border
// measures. It overwrites ViewPort, so a caller's own mode ID has to be stored after this call.
void fill_screen(struct Screen* s, ScreenPriv* p) {
  struct KvdScreen* h = p->host;
  s->Width = static_cast<WORD>(kvd_width(h));
  s->Height = static_cast<WORD>(kvd_height(h));
  s->ViewPort = *kvd_viewport(h);
  s->RastPort = *kvd_rastport(h);
  // A font chosen by OpenScreenTagList is already set and stays; otherwise the host's font is
  // copied, with its name held in p->fontname.
  if (!s->Font) {
    const struct TextAttr* f = kvd_font(h);
    p->fontname = f->ta_Name ? f->ta_Name : "topaz.font";
    p->font = *f;
    p->font.ta_Name = const_cast<STRPTR>(p->fontname.c_str());
    s->Font = &p->font;
  }
  // Limited to 100 so that the sums stored in BYTE fields fit: BarHeight reaches 102 at most,
  // below the limit of 127.
  const BYTE fh = static_cast<BYTE>(std::min<int>(s->Font->ta_YSize, 100));
  s->BarVBorder = 1;
  s->BarHBorder = 5;
  s->BarHeight = static_cast<BYTE>(fh + 2);
  s->WBorTop = 2;
  s->WBorLeft = 4;
  s->WBorRight = 4;
  s->WBorBottom = 2;
  kvd_set_owner(h, s);
}

// Makes the Workbench record on first need and returns the same one afterwards; the caller holds
// mx(). If the host has no Workbench yet, nothing is remembered, so a later call tries again.
struct Screen* workbench_locked() {
  static struct Screen* wb = nullptr;
  if (wb) return wb;
  struct KvdScreen* h = kvd_workbench();
  if (!h) return nullptr;
  auto* p = new ScreenPriv;
  p->host = h;
  p->workbench = true;
  p->is_public = true;
  p->pubname = "Workbench";
  p->title = "Workbench Screen";
  wb = new Screen{};
  wb->kv_priv = p;
  wb->Flags = WBENCHSCREEN | PUBLICSCREEN | SHOWTITLE;
  wb->Title = wb->DefaultTitle = reinterpret_cast<UBYTE*>(const_cast<char*>(p->title.c_str()));
  fill_screen(wb, p);
  screens().push_back(wb);
  // Becomes first and active only when no other screen is open yet.
  if (!g_ibase.FirstScreen) g_ibase.FirstScreen = g_ibase.ActiveScreen = wb;
  return wb;
}

// A null or empty name means the Workbench, as does its own name. Other screens match only while
// is_public is set, so a private screen is not found even by its right name.
struct Screen* find_public(const char* name) {
  if (!name || !*name || strcmp(name, "Workbench") == 0) return workbench_locked();
  for (struct Screen* s : screens()) {
    ScreenPriv* p = spriv(s);
    if (p->is_public && p->pubname == name) return s;
  }
  return nullptr;
}

// ---- Window borders ----

void draw_frame(struct Window* w) {
  // A borderless window has nothing to draw, and its contents must stay untouched.
  if (w->Flags & WFLG_BORDERLESS) return;
  struct Layer* l = w->WLayer;
  // The program's clip region could cut off the borders, so it is taken out for the drawing and
  // put back at the end.
  struct Region* clip = InstallClipRegion(l, nullptr);
  // Works on a copy: pens, draw mode, font and position change here without disturbing the
  // program's RastPort, while the copy still draws into the same layer.
  struct RastPort rp = *w->RPort;
  const LONG W = w->Width, H = w->Height;
  const bool active = (w->Flags & WFLG_WINDOWACTIVE) != 0;
  SetDrMd(&rp, JAM1);
  SetAPen(&rp, 0);
  if (w->BorderLeft) RectFill(&rp, 0, 0, w->BorderLeft - 1, H - 1);
  if (w->BorderRight) RectFill(&rp, W - w->BorderRight, 0, W - 1, H - 1);
  if (w->BorderBottom) RectFill(&rp, 0, H - w->BorderBottom, W - 1, H - 1);
  if (w->BorderTop) {
    // The title bar is filled after the sides because they run the full height and would otherwise
    // cover its ends; pen 3 marks the active window.
    SetAPen(&rp, active ? 3 : 0);
    RectFill(&rp, 0, 0, W - 1, w->BorderTop - 1);
  }
  SetAPen(&rp, 2);  // shine: top and left
  Move(&rp, 0, H - 1);
  Draw(&rp, 0, 0);
  Draw(&rp, W - 1, 0);
  SetAPen(&rp, 1);  // shadow: right and bottom
  Draw(&rp, W - 1, H - 1);
  Draw(&rp, 1, H - 1);
  if (w->Title && w->IFont && w->BorderTop > w->IFont->tf_YSize) {
    SetAPen(&rp, 1);
    SetFont(&rp, w->IFont);
    // Pixels left for the title: a window 200 wide with a left border of 4 gives 200 - 8 - 8 =
    // 184. TextFit then returns how many characters fit, and a negative room counts as zero.
    const LONG room = W - 2 * w->BorderLeft - 8;
    struct TextExtent te;
    const char* t = reinterpret_cast<const char*>(w->Title);
    ULONG n = TextFit(&rp, reinterpret_cast<CONST_STRPTR>(t), static_cast<ULONG>(strlen(t)), &te, nullptr, 1,
                      static_cast<ULONG>(std::max<LONG>(room, 0)), w->IFont->tf_YSize + 1);
    Move(&rp, w->BorderLeft + 4, 1 + w->IFont->tf_Baseline);
    Text(&rp, reinterpret_cast<CONST_STRPTR>(t), n);
  }
  InstallClipRegion(l, clip);
}

// Derives the inner size and the mouse position relative to it; call it after a change of size or
// mouse position. With a left border of 4 and a top border of 11, a mouse at 10,20 becomes 6,9.
void set_gzz(struct Window* w) {
  w->GZZWidth = static_cast<WORD>(w->Width - w->BorderLeft - w->BorderRight);
  w->GZZHeight = static_cast<WORD>(w->Height - w->BorderTop - w->BorderBottom);
  w->GZZMouseX = static_cast<WORD>(w->MouseX - w->BorderLeft);
  w->GZZMouseY = static_cast<WORD>(w->MouseY - w->BorderTop);
}

// ---- Messages ----

void reap(struct Window* w) {
  WinPriv* p = wpriv(w);
  while (struct Message* m = GetMsg(p->reply)) delete reinterpret_cast<KvIMsg*>(m);
}

// Queues one message and returns 1, or returns 0 when the window has no port or did not ask for
// the class. The kvi_* calls add these results up to tell how many messages went out. Callers hold
// mx().
int send(struct Window* w, ULONG cls, UWORD code, UWORD qual, const struct IntuiWheelData* wheel = nullptr) {
  if (!w || !(w->IDCMPFlags & cls) || !w->UserPort) return 0;
  // Freeing replied messages before each new one keeps a long run of input from piling up memory.
  reap(w);
  auto* m = new KvIMsg{};
  m->im.ExecMessage.mn_ReplyPort = wpriv(w)->reply;
  m->im.ExecMessage.mn_Length = sizeof(struct IntuiMessage);
  m->im.Class = cls;
  m->im.Code = code;
  m->im.Qualifier = qual;
  // Messages carry the position last stored in the window, so kvi_move has to come before a click
  // meant for a new place.
  m->im.MouseX = w->MouseX;
  m->im.MouseY = w->MouseY;
  const int64_t us = kvh_clock_us();
  // One clock reading is split in two so that the parts agree: 1500000 microseconds become 1
  // second and 500000 micros.
  m->im.Seconds = static_cast<ULONG>(us / 1000000);
  m->im.Micros = static_cast<ULONG>(us % 1000000);
  m->im.IDCMPWindow = w;
  if (wheel) {
    m->wheel = *wheel;
    // Points into the message itself, since the caller's wheel record is gone once that call
    // returns.
    m->im.IAddress = &m->wheel;
  } else {
    m->im.IAddress = w;
  }
  PutMsg(w->UserPort, &m->im.ExecMessage);
  return 1;
}

void unlink_window(struct Window* w) {
  struct Screen* s = w->WScreen;
  // Walks the links rather than the windows, so removing the first window needs no special case.
  for (struct Window** pp = &s->FirstWindow; *pp; pp = &(*pp)->NextWindow)
    if (*pp == w) {
      *pp = w->NextWindow;
      break;
    }
}

// RawDoFmt-style: %s %ld %lu %lx %lX %c %d %u %x, widths, '-' and '0'; "%%". One IPTR per argument.
std::string format(const char* fmt, const IPTR* args) {
  std::string out;
  size_t ai = 0;
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // Keeps the start of the specification so that its flags, width and precision can be handed on
    // to snprintf unchanged.
    const char* spec = p++;
    if (*p == '%') {
      out += '%';
      continue;
    }
    while (*p == '-' || *p == '0') p++;
    while (*p >= '0' && *p <= '9') p++;
    if (*p == '.') {
      p++;
      while (*p >= '0' && *p <= '9') p++;
    }
    bool lng = false;
    if (*p == 'l') {
      lng = true;
      p++;
    }
    char conv = *p;
    // A specification cut off by the end of the string is dropped, and the text before it is kept.
    if (!conv) break;
    std::string f(spec, static_cast<size_t>(p - spec));
    // The 'l' is removed because each number conversion adds its own: "%08lx" becomes "%08" and
    // then "%08lx" again, while "%5d" becomes "%5ld".
    if (lng) f.pop_back();
    char buf[512];
    // Without an argument array, numbers print as 0 and strings as empty.
    const IPTR a = args ? args[ai++] : 0;
    switch (conv) {
      case 's': {
        const char* s = reinterpret_cast<const char*>(a);
        // A null string prints as nothing, and one conversion yields at most 511 characters
        // because of the buffer.
        snprintf(buf, sizeof buf, (f + "s").c_str(), s ? s : "");
        break;
      }
      case 'd':
      case 'i':
        // Without 'l' the value counts as 32 bits and is sign-extended, so 0xffffffff prints as
        // -1.
        snprintf(buf, sizeof buf, (f + "ld").c_str(), lng ? static_cast<long>(static_cast<SIPTR>(a))
                                                          : static_cast<long>(static_cast<int32_t>(a)));
        break;
      case 'u':
      case 'x':
      case 'X':
        snprintf(buf, sizeof buf, (f + "l" + conv).c_str(),
                 lng ? static_cast<unsigned long>(a) : static_cast<unsigned long>(static_cast<uint32_t>(a)));
        break;
      case 'c':
        snprintf(buf, sizeof buf, (f + "c").c_str(), static_cast<int>(a & 0xff));
        break;
      default:
        buf[0] = 0;
        // An unknown conversion uses no argument: it is given back here, and the specification is
        // copied to the output as written.
        ai--;
        out += std::string(spec, static_cast<size_t>(p - spec + 1));
        break;
    }
    out += buf;
  }
  return out;
}

// The US keymap: unshifted and shifted characters of raw codes 0x00..0x3f.
constexpr const char kPlain[0x41] = "`1234567890-=\\\0000qwertyuiop[]\000123asdfghjkl;'\000\000456\000zxcvbnm,./\000.789";
// Positions must match kPlain, because kvi_keymap picks one table by shift and indexes it by the
// raw code. A zero means no character. The zeros are written with three octal digits so that a
// following digit stays its own entry: "\0000" is a zero and then '0'. The size leaves room for 64
// entries and the terminator.
constexpr const char kShift[0x41] = "~!@#$%^&*()_+|\0000QWERTYUIOP{}\000123ASDFGHJKL:\"\000\000456\000ZXCVBNM<>?\000.789";

// The French keymap's letters where they differ from the US one (unshifted; shifted is the capital).
constexpr struct {
  UWORD raw;
  char c;
} kFrench[] = {{0x10, 'a'}, {0x11, 'z'}, {0x20, 'q'}, {0x29, 'm'}, {0x31, 'w'}, {0x37, ','}};

// Atomic because the setters write them without taking mx(). Value 1 of g_keymap selects the
// French letters.
std::atomic<int> g_keymap{0}, g_amiga_vanilla{0};
std::atomic<int64_t> g_dclick{500000};  // the preferences' default, half a second

// A test's script: runs when a task is about to wait on a window's port that holds nothing.
struct Script {
  int (*fn)(struct Window*, void*) = nullptr;
  void* arg = nullptr;
};
Script g_script;                // under mx()
std::atomic<bool> g_scripted{false};  // a script is set: the cheap test every wait of every task makes
// Number of coming window opens that are to fail, counted down by OpenWindowTagList.
std::atomic<int> g_fail_windows{0};
// Kept per thread: a script that waits does not start itself again, while waits on other threads
// are still served.
thread_local bool t_in_script = false;

// Finds a window whose port signals the calling task with a bit in mask. A message waiting on one
// of these ports gives null, even if other ports are empty. Among several windows the active one
// wins, otherwise the first found. The caller holds mx().
struct Window* waited_window(ULONG mask) {
  struct Task* me = FindTask(nullptr);
  struct Window* found = nullptr;
  for (struct Screen* s : screens())
    for (struct Window* w = s->FirstWindow; w; w = w->NextWindow) {
      struct MsgPort* port = w->UserPort;
      if (!port || port->mp_SigTask != me || !(mask & (1UL << port->mp_SigBit))) continue;
      if (port->mp_MsgList.lh_Head->ln_Succ) return nullptr;  // something to read: no need to wait for input
      if (!found || w == g_ibase.ActiveWindow) found = w;
    }
  return found;
}

// Called through kvh_wait_hook before a task sleeps. The script and window are picked under the
// lock, but the script runs after its release, so other tasks can use the library meanwhile.
void on_wait(ULONG mask) {
  if (!g_scripted.load(std::memory_order_acquire) || t_in_script) return;
  Script sc;
  struct Window* w;
  {
    std::lock_guard<std::recursive_mutex> g(mx());
    // A copy, because another thread may replace g_script while this one runs.
    sc = g_script;
    w = sc.fn ? waited_window(mask) : nullptr;
  }
  if (!w) return;
  t_in_script = true;
  const int go_on = sc.fn(w, sc.arg);
  t_in_script = false;
  if (!go_on) {
    std::lock_guard<std::recursive_mutex> g(mx());
    // Clears the script only if the same function is still set, so a different one installed
    // during the run survives.
    if (g_script.fn == sc.fn) {
      g_script = Script{};
      g_scripted = false;
    }
  }
}

// Its constructor runs at program start, so the library is registered and the wait hook set
// without a call from the program.
struct Register {
  Register() {
    kvh_register_library(&g_ibase.LibNode);
    kvh_wait_hook = on_wait;
  }
} g_register;

}  // namespace

extern "C" {

struct IntuitionBase* IntuitionBase = &g_ibase;

// ---- Screens ----

struct Screen* LockPubScreen(CONST_STRPTR name) {
  std::lock_guard<std::recursive_mutex> g(mx());
  struct Screen* s = find_public(reinterpret_cast<const char*>(name));
  if (s) spriv(s)->locks++;
  return s;
}

// The screen pointer wins over the name, which is looked up only when the pointer is null. The
// count stops at zero, so an extra unlock does nothing.
void UnlockPubScreen(CONST_STRPTR name, struct Screen* screen) {
  std::lock_guard<std::recursive_mutex> g(mx());
  if (!screen) screen = find_public(reinterpret_cast<const char*>(name));
  ScreenPriv* p = spriv(screen);
  if (p && p->locks > 0) p->locks--;
}

// Reads the tags, checks the name, fills in missing sizes from the Workbench and opens a host
// screen. Failures return null and store a code through SA_ErrorCode if it was given; success
// stores 0. A named screen starts private until PubScreenStatus makes it public.
struct Screen* OpenScreenTagList(const APTR, const struct TagItem* tags) {
  std::lock_guard<std::recursive_mutex> g(mx());
  LONG width = -1, height = -1, depth = 1;
  ULONG modeid = 0xffffffffUL, *err = nullptr;
  bool share = false, like_wb = false, has_depth = false;
  const char *title = nullptr, *pubname = nullptr;
  const struct TextAttr* font = nullptr;
  bool sysfont = false;
  for (const struct TagItem* t; (t = next_tag(&tags));) {
    switch (t->ti_Tag) {
      case SA_Width: width = static_cast<LONG>(t->ti_Data); break;
      case SA_Height: height = static_cast<LONG>(t->ti_Data); break;
      case SA_Depth: depth = static_cast<LONG>(t->ti_Data); has_depth = true; break;
      case SA_DisplayID: modeid = static_cast<ULONG>(t->ti_Data); break;
      case SA_Title: title = reinterpret_cast<const char*>(t->ti_Data); break;
      case SA_PubName: pubname = reinterpret_cast<const char*>(t->ti_Data); break;
      case SA_Font: font = reinterpret_cast<const struct TextAttr*>(t->ti_Data); break;
      case SA_SysFont: sysfont = t->ti_Data != 0; break;
      case SA_SharePens: share = t->ti_Data != 0; break;
      case SA_LikeWorkbench: like_wb = t->ti_Data != 0; break;
      case SA_ErrorCode: err = reinterpret_cast<ULONG*>(t->ti_Data); break;
      default: break;  // pens, palette, overscan, interleaving, scrolling: the host screen has no use for them
    }
  }
  auto fail = [&](ULONG code) -> struct Screen* {
    if (err) *err = code;
    return nullptr;
  };
  // Fetched before the new screen is made: it supplies default sizes, and it enters the screen
  // list first.
  struct Screen* wb = workbench_locked();
  if (pubname) {
    // An empty name would look like an unnamed screen, and the Workbench's name is taken, so both
    // are refused as not unique.
    if (!*pubname || strcmp(pubname, "Workbench") == 0) return fail(OSERR_PUBNOTUNIQUE);
    for (struct Screen* s : screens())
      if (spriv(s)->pubname == pubname) return fail(OSERR_PUBNOTUNIQUE);
  }
  if (wb) {
    if (width <= 0) width = wb->Width;
    if (height <= 0) height = wb->Height;
    // An explicit SA_Depth wins over SA_LikeWorkbench, whichever comes first in the tags.
    if (like_wb && !has_depth) depth = kvd_depth(spriv(wb)->host);
  }
  if (width <= 0 || height <= 0) return fail(OSERR_NOMONITOR);
  // Depths up to 8 open a palette screen, deeper ones an RTG screen: 8 gives KVD_PALETTE and 16
  // gives KVD_RTG.
  int kind = depth <= 8 ? KVD_PALETTE : KVD_RTG;
  struct KvdScreen* h = kvd_open(kind, width, height, depth, share ? 0 : KVD_NOSHAREDPENS);
  if (!h) return fail(depth > 32 || depth < 1 ? OSERR_TOODEEP : OSERR_NOMEM);
  auto* p = new ScreenPriv;
  p->host = h;
  p->pubname = pubname ? pubname : "";
  p->title = title ? title : "";
  auto* s = new Screen{};
  s->kv_priv = p;
  s->Flags = (pubname ? PUBLICSCREEN : CUSTOMSCREEN) | SHOWTITLE;
  s->Title = s->DefaultTitle = title ? reinterpret_cast<UBYTE*>(const_cast<char*>(p->title.c_str())) : nullptr;
  // SA_SysFont set to true overrides SA_Font. The name is copied, so the caller's TextAttr may go
  // away after the call.
  if (font && font->ta_Name && !sysfont) {
    p->fontname = font->ta_Name;
    p->font = *font;
    p->font.ta_Name = const_cast<STRPTR>(p->fontname.c_str());
    s->Font = &p->font;
  }
  fill_screen(s, p);
  // Has to follow fill_screen, which replaces the whole ViewPort with the host's.
  if (modeid != 0xffffffffUL) s->ViewPort.kv_ModeID = modeid;
  screens().push_back(s);
  s->NextScreen = g_ibase.FirstScreen;
  g_ibase.FirstScreen = g_ibase.ActiveScreen = s;
  if (err) *err = 0;
  return s;
}

// Switches a named screen between public and private; the Workbench and unnamed screens are left
// as they are. A call without PSNF_PRIVATE is what lets find_public see a screen opened by
// OpenScreenTagList.
UWORD PubScreenStatus(struct Screen* screen, UWORD flags) {
  std::lock_guard<std::recursive_mutex> g(mx());
  ScreenPriv* p = spriv(screen);
  if (!p || p->workbench || p->pubname.empty()) return PSNF_PRIVATE;
  const UWORD before = p->is_public ? 0 : PSNF_PRIVATE;
  if (flags & PSNF_PRIVATE) {
    if (p->locks > 0 || p->windows > 0) return 0;  // visitors keep it public
    p->is_public = false;
  } else {
    p->is_public = true;
  }
  return before;
}

// Returns FALSE and changes nothing for null, the Workbench, or a screen that still has windows or
// locks.
BOOL CloseScreen(struct Screen* screen) {
  std::lock_guard<std::recursive_mutex> g(mx());
  ScreenPriv* p = spriv(screen);
  if (!p || p->workbench || p->windows > 0 || p->locks > 0) return FALSE;
  auto& v = screens();
  v.erase(std::remove(v.begin(), v.end(), screen), v.end());
  for (struct Screen** pp = &g_ibase.FirstScreen; *pp; pp = &(*pp)->NextScreen)
    if (*pp == screen) {
      *pp = screen->NextScreen;
      break;
    }
  if (g_ibase.ActiveScreen == screen) g_ibase.ActiveScreen = g_ibase.FirstScreen;
  // Told before kvd_close, while the host screen still exists.
  kvdisp::screen_gone(p->host);
  kvd_close(p->host);
  // The title and font of the Screen point into this record, so the two are freed together, after
  // the screen has left both lists.
  delete p;
  delete screen;
  return TRUE;
}

// Changes which screen counts as active; the order of the FirstScreen list stays the same.
void ScreenToFront(struct Screen* screen) {
  if (screen) g_ibase.ActiveScreen = screen;
}

void ScreenToBack(struct Screen*) {}

// ---- Windows ----

struct Window* OpenWindowTagList(const APTR, const struct TagItem* tags) {
  std::lock_guard<std::recursive_mutex> g(mx());
  LONG left = 0, top = 0, width = -1, height = -1, iw = -1, ih = -1;
  LONG minw = 0, minh = 0, maxw = 0, maxh = 0;
  ULONG flags = 0, idcmp = 0;
  const char *title = nullptr, *stitle = nullptr, *pubname = nullptr;
  struct Screen* scr = nullptr;
  // Boolean tags set or clear one bit in the order given, so WA_Flags replaces what earlier tags
  // did and later tags adjust it.
  auto flag = [&](ULONG bit, IPTR on) { flags = on ? (flags | bit) : (flags & ~bit); };
  for (const struct TagItem* t; (t = next_tag(&tags));) {
    const IPTR d = t->ti_Data;
    switch (t->ti_Tag) {
      case WA_Left: left = static_cast<LONG>(d); break;
      case WA_Top: top = static_cast<LONG>(d); break;
      case WA_Width: width = static_cast<LONG>(d); break;
      case WA_Height: height = static_cast<LONG>(d); break;
      case WA_InnerWidth: iw = static_cast<LONG>(d); break;
      case WA_InnerHeight: ih = static_cast<LONG>(d); break;
      case WA_MinWidth: minw = static_cast<LONG>(d); break;
      case WA_MinHeight: minh = static_cast<LONG>(d); break;
      // Cut to 16 unsigned bits, so -1 means 65535, in effect no limit of its own.
      case WA_MaxWidth: maxw = static_cast<LONG>(static_cast<UWORD>(d)); break;
      case WA_MaxHeight: maxh = static_cast<LONG>(static_cast<UWORD>(d)); break;
      case WA_IDCMP: idcmp = static_cast<ULONG>(d); break;
      case WA_Flags: flags = static_cast<ULONG>(d); break;
      case WA_Title: title = reinterpret_cast<const char*>(d); break;
      case WA_ScreenTitle: stitle = reinterpret_cast<const char*>(d); break;
      case WA_CustomScreen:
      case WA_PubScreen: scr = reinterpret_cast<struct Screen*>(d); break;
      case WA_PubScreenName: pubname = reinterpret_cast<const char*>(d); break;
      case WA_SizeGadget: flag(WFLG_SIZEGADGET, d); break;
      case WA_DragBar: flag(WFLG_DRAGBAR, d); break;
      case WA_DepthGadget: flag(WFLG_DEPTHGADGET, d); break;
      case WA_CloseGadget: flag(WFLG_CLOSEGADGET, d); break;
      case WA_Backdrop: flag(WFLG_BACKDROP, d); break;
      case WA_ReportMouse: flag(WFLG_REPORTMOUSE, d); break;
      case WA_NoCareRefresh: flag(WFLG_NOCAREREFRESH, d); break;
      case WA_Borderless: flag(WFLG_BORDERLESS, d); break;
      case WA_Activate: flag(WFLG_ACTIVATE, d); break;
      case WA_RMBTrap: flag(WFLG_RMBTRAP, d); break;
      case WA_SimpleRefresh: flag(WFLG_SIMPLE_REFRESH, d); break;
      case WA_SmartRefresh: if (d) flags &= ~WFLG_REFRESHBITS; break;
      case WA_SizeBRight: flag(WFLG_SIZEBRIGHT, d); break;
      case WA_SizeBBottom: flag(WFLG_SIZEBBOTTOM, d); break;
      case WA_GimmeZeroZero: flag(WFLG_GIMMEZEROZERO, d); break;
      case WA_NewLookMenus: flag(WFLG_NEWLOOKMENUS, d); break;
      default: break;
    }
  }
  if (!scr) scr = find_public(pubname);
  ScreenPriv* sp = spriv(scr);
  if (!sp) return nullptr;
  // Tested after the screen is found, so an open that has no screen does not use up one of the
  // planned failures.
  if (g_fail_windows > 0) {
    g_fail_windows--;
    return nullptr;
  }
  auto* w = new Window{};
  auto* p = new WinPriv;
  w->kv_priv = p;
  w->WScreen = scr;
  // The active bit is taken out because ActivateWindow is the one to set it, along with the frame
  // and the messages.
  w->Flags = flags & ~WFLG_WINDOWACTIVE;
  // The pointer is kept, not the text: the caller's string must last as long as the window shows
  // it, since every redraw of the frame reads it.
  w->Title = reinterpret_cast<UBYTE*>(const_cast<char*>(title));
  w->ScreenTitle = reinterpret_cast<UBYTE*>(const_cast<char*>(stitle));
  w->IFont = OpenFont(scr->Font);
  const int fh = w->IFont ? w->IFont->tf_YSize : scr->Font->ta_YSize;
  if (!(flags & WFLG_BORDERLESS)) {
    const bool bar = title || (flags & (WFLG_DRAGBAR | WFLG_DEPTHGADGET | WFLG_CLOSEGADGET));
    // With a font 8 high this is 2 + 8 + 1 = 11 under a title or bar gadget, and 2 without.
    w->BorderTop = static_cast<BYTE>(bar ? scr->WBorTop + fh + 1 : scr->WBorTop);
    w->BorderLeft = scr->WBorLeft;
    w->BorderRight = scr->WBorRight;
    w->BorderBottom = scr->WBorBottom;
    if (flags & WFLG_SIZEGADGET) {
      if (flags & WFLG_SIZEBBOTTOM) w->BorderBottom = 10;
      else w->BorderRight = 18;
    }
  }
  // An inner size beats WA_Width and needs the borders settled first: 100 inside borders of 4 and
  // 4 makes 108.
  if (iw >= 0) width = iw + w->BorderLeft + w->BorderRight;
  if (ih >= 0) height = ih + w->BorderTop + w->BorderBottom;
  const LONG SW = scr->Width, SH = scr->Height;
  left = std::clamp<LONG>(left, 0, SW - 1);
  top = std::clamp<LONG>(top, 0, SH - 1);
  if (width <= 0) width = SW - left;
  if (height <= 0) height = SH - top;
  // Too big for the screen: moved towards the top left, then cut to the screen.
  if (left + width > SW) left = std::max<LONG>(0, SW - width);
  // The same rule holds for both axes. On a screen 640 wide, left 600 and width 200 give left 440;
  // a width of 800 gives left 0 and is then cut to 640.
  if (top + height > SH) top = std::max<LONG>(0, SH - height);
  width = std::min(width, SW - left);
  height = std::min(height, SH - top);
  w->LeftEdge = static_cast<WORD>(left);
  w->TopEdge = static_cast<WORD>(top);
  w->Width = static_cast<WORD>(width);
  w->Height = static_cast<WORD>(height);
  // A minimum not given is the opening size, and one larger than the window is lowered to it. As a
  // missing maximum is also the opening size, a window without limits cannot be resized.
  w->MinWidth = static_cast<WORD>(minw > 0 ? std::min(minw, width) : width);
  w->MinHeight = static_cast<WORD>(minh > 0 ? std::min(minh, height) : height);
  w->MaxWidth = static_cast<UWORD>(maxw == 0 ? width : maxw);
  w->MaxHeight = static_cast<UWORD>(maxh == 0 ? height : maxh);
  const LONG lflags = (flags & WFLG_REFRESHBITS) == WFLG_SIMPLE_REFRESH ? LAYERSIMPLE : LAYERSMART;
  // Layer bounds include their last pixel, hence the minus one.
  w->WLayer = CreateUpfrontLayer(kvd_layerinfo(sp->host), kvd_bitmap(sp->host), left, top, left + width - 1,
                                 top + height - 1, lflags, nullptr);
  p->reply = CreateMsgPort();
  if (idcmp) w->UserPort = CreateMsgPort();
  // A window that asks for no messages has no UserPort, which is no failure. On a real one, what
  // was made is released before anything is linked to the screen.
  if (!w->WLayer || !p->reply || (idcmp && !w->UserPort)) {
    if (w->WLayer) DeleteLayer(0, w->WLayer);
    DeleteMsgPort(p->reply);
    DeleteMsgPort(w->UserPort);
    if (w->IFont) CloseFont(w->IFont);
    delete p;
    delete w;
    return nullptr;
  }
  w->WLayer->Window = w;
  w->RPort = w->WLayer->rp;
  w->BorderRPort = w->RPort;
  if (w->IFont) SetFont(w->RPort, w->IFont);
  w->IDCMPFlags = idcmp;
  set_gzz(w);
  // Clears the window to the background, then leaves pen 1 set for the program's first drawing.
  SetAPen(w->RPort, 0);
  RectFill(w->RPort, 0, 0, width - 1, height - 1);
  SetAPen(w->RPort, 1);
  // A new smart layer has nothing to repair: the window is drawn whole now.
  if (w->WLayer->Flags & LAYERREFRESH) {
    BeginUpdate(w->WLayer);
    EndUpdate(w->WLayer, TRUE);
    w->WLayer->Flags &= ~LAYERREFRESH;
  }
  w->NextWindow = scr->FirstWindow;
  scr->FirstWindow = w;
  // Keeps CloseScreen from succeeding until close_window_locked takes it back.
  sp->windows++;
  // ActivateWindow draws the frame itself, so each branch draws it once.
  if (flags & WFLG_ACTIVATE) ActivateWindow(w);
  else draw_frame(w);
  kvdisp::screen_used(sp->host, scr);
  return w;
}

// A function of its own so that its lock is released before CloseWindow calls kvwb_backdrop.
static void close_window_locked(struct Window* w) {
  std::lock_guard<std::recursive_mutex> g(mx());
  WinPriv* p = wpriv(w);
  // What the window showed of the screen becomes the screen's background again; the windows behind it repair
  // their own parts when its layer goes.
  InstallClipRegion(w->WLayer, nullptr);
  SetAPen(w->WLayer->rp, 0);
  RectFill(w->WLayer->rp, 0, 0, w->Width - 1, w->Height - 1);
  // Unread messages are freed before their port. Each is deleted as a KvIMsg, so nothing but send
  // may put messages on this port.
  if (w->UserPort) {
    while (struct Message* m = GetMsg(w->UserPort)) delete reinterpret_cast<KvIMsg*>(m);
    DeleteMsgPort(w->UserPort);
  }
  reap(w);
  DeleteMsgPort(p->reply);
  // No other window takes over; the active window stays null until one is activated.
  if (g_ibase.ActiveWindow == w) g_ibase.ActiveWindow = nullptr;
  unlink_window(w);
  spriv(w->WScreen)->windows--;
  DeleteLayer(0, w->WLayer);
  if (w->IFont) CloseFont(w->IFont);
  delete p;
  delete w;
}

void CloseWindow(struct Window* w) {
  if (!w) return;
  close_window_locked(w);
  kvwb_backdrop();  // the Workbench's icons that the window covered show again
}

void BeginRefresh(struct Window* w) {
  if (w) BeginUpdate(w->WLayer);
}

// An incomplete refresh leaves both flags set, so the window still counts as needing repair.
void EndRefresh(struct Window* w, BOOL complete) {
  if (!w) return;
  EndUpdate(w->WLayer, complete ? TRUE : FALSE);
  if (complete) {
    w->WLayer->Flags &= ~LAYERREFRESH;
    w->Flags &= ~WFLG_WINDOWREFRESH;
  }
}

void SetWindowTitles(struct Window* w, CONST_STRPTR title, CONST_STRPTR stitle) {
  if (!w) return;
  // A pointer with all bits set means "leave this title alone", while null removes it.
  const auto keep = reinterpret_cast<CONST_STRPTR>(~static_cast<IPTR>(0));
  if (title != keep) w->Title = const_cast<UBYTE*>(reinterpret_cast<const UBYTE*>(title));
  if (stitle != keep) w->ScreenTitle = const_cast<UBYTE*>(reinterpret_cast<const UBYTE*>(stitle));
  draw_frame(w);
}

void ActivateWindow(struct Window* w) {
  if (!w) return;
  std::lock_guard<std::recursive_mutex> g(mx());
  struct Window* old = g_ibase.ActiveWindow;
  // The active window gets neither a redraw nor a second message.
  if (old == w) return;
  if (old) {
    // The flag changes before the frame is drawn, because draw_frame picks the bar colour from it.
    // The old window is told first, then the new one.
    old->Flags &= ~WFLG_WINDOWACTIVE;
    draw_frame(old);
    send(old, IDCMP_INACTIVEWINDOW, 0, 0);
  }
  g_ibase.ActiveWindow = w;
  w->Flags |= WFLG_WINDOWACTIVE;
  draw_frame(w);
  send(w, IDCMP_ACTIVEWINDOW, 0, 0);
}

void WindowToFront(struct Window* w) {
  if (w) UpfrontLayer(0, w->WLayer);
}

void WindowToBack(struct Window* w) {
  if (w) BehindLayer(0, w->WLayer);
}

void SetWindowPointerA(struct Window* w, const struct TagItem* tags) {
  WinPriv* p = wpriv(w);
  if (!p) return;
  // Both values start from their defaults, so a call without tags returns the window to the plain
  // pointer.
  APTR ptr = nullptr;
  bool busy = false;
  for (const struct TagItem* t; (t = next_tag(&tags));) {
    if (t->ti_Tag == WA_Pointer) ptr = reinterpret_cast<APTR>(t->ti_Data);
    else if (t->ti_Tag == WA_BusyPointer) busy = t->ti_Data != 0;
  }
  p->pointer = ptr;
  p->busy = busy;
}

// Shows nothing: it records the texts for the kvi_last_request calls and returns the next queued
// answer. Only the body is formatted; title and buttons are kept as given.
LONG EasyRequestArgs(struct Window*, const struct EasyStruct* easy, ULONG*, const APTR args) {
  if (!easy) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  Requests& r = requests();
  r.body = easy->es_TextFormat ? format(reinterpret_cast<const char*>(easy->es_TextFormat),
                                        static_cast<const IPTR*>(args))
                               : "";
  r.title = easy->es_Title ? reinterpret_cast<const char*>(easy->es_Title) : "";
  r.buttons = easy->es_GadgetFormat ? reinterpret_cast<const char*>(easy->es_GadgetFormat) : "";
  r.count++;
  // One more than the number of bars: "Yes|No" has 2 buttons, so 0 and 1 are valid answers.
  LONG buttons = 1;
  if (easy->es_GadgetFormat)
    for (const UBYTE* c = easy->es_GadgetFormat; *c; c++) buttons += *c == '|';
  if (r.answers.empty()) return 0;
  const LONG a = r.answers.front();
  r.answers.pop_front();
  // An answer outside the buttons is used up all the same and becomes 0, which is also the result
  // when the queue is empty.
  return a >= 0 && a < buttons ? a : 0;
}

BOOL DoubleClick(ULONG s1, ULONG m1, ULONG s2, ULONG m2) {
  const int64_t a = static_cast<int64_t>(s1) * 1000000 + m1;
  const int64_t b = static_cast<int64_t>(s2) * 1000000 + m2;
  // With the default limit, clicks at 1 s 900000 and 2 s 300000 are 400000 apart and count as
  // double. A second click dated before the first does not.
  return b >= a && b - a <= g_dclick.load();
}

APTR NewObjectA(APTR cls, CONST_STRPTR classID, const struct TagItem* tags) {
  // The pointer class, asked for by name, is the one class available; a class pointer is refused.
  if (cls || !classID || strcmp(reinterpret_cast<const char*>(classID), POINTERCLASS) != 0) return nullptr;
  auto* o = new PointerObj;
  for (const struct TagItem* t; (t = next_tag(&tags));) {
    switch (t->ti_Tag) {
      case POINTERA_BitMap: o->bitmap = reinterpret_cast<struct BitMap*>(t->ti_Data); break;
      case POINTERA_XOffset: o->xoff = static_cast<LONG>(t->ti_Data); break;
      case POINTERA_YOffset: o->yoff = static_cast<LONG>(t->ti_Data); break;
      case POINTERA_WordWidth: o->words = static_cast<LONG>(t->ti_Data); break;
      case POINTERA_XResolution: o->xres = static_cast<LONG>(t->ti_Data); break;
      case POINTERA_YResolution: o->yres = static_cast<LONG>(t->ti_Data); break;
      default: break;
    }
  }
  // An object without a bitmap or with a width outside 1 to 4 words is not made. The bitmap stays
  // the caller's, as DisposeObject does not free it.
  if (!o->bitmap || o->words < 1 || o->words > 4) {
    delete o;
    return nullptr;
  }
  return o;
}

void DisposeObject(APTR object) {
  auto* o = static_cast<PointerObj*>(object);
  if (o && o->magic == kPointerMagic) {
    o->magic = 0;
    delete o;
  }
}

// ---- Host calls ----

void kvi_set_version(UWORD version, UWORD revision) {
  // Affects kvi_wheel at once: below 50 it sends raw keys even to windows that ask for extended
  // mouse messages.
  g_ibase.LibNode.lib_Version = version;
  g_ibase.LibNode.lib_Revision = revision;
}

int kvi_move(struct Window* w, WORD x, WORD y) {
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  // Stored even if the window wants no move reports, so that later clicks and keys carry the right
  // position.
  w->MouseX = x;
  w->MouseY = y;
  set_gzz(w);
  if (!(w->Flags & WFLG_REPORTMOUSE)) return 0;
  return send(w, IDCMP_MOUSEMOVE, IECODE_NOBUTTON, wpriv(w)->held);
}

int kvi_button(struct Window* w, UWORD button, BOOL down, UWORD qualifier) {
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  UWORD bit = button == IECODE_LBUTTON   ? IEQUALIFIER_LEFTBUTTON
              : button == IECODE_RBUTTON ? IEQUALIFIER_RBUTTON
              : button == IECODE_MBUTTON ? IEQUALIFIER_MIDBUTTON
                                         : 0;
  if (!bit) return 0;
  WinPriv* p = wpriv(w);
  // Updated before sending, so a press carries its own bit and a release no longer does. This also
  // happens for a right button that the menus take.
  if (down) p->held |= bit;
  else p->held &= static_cast<UWORD>(~bit);
  if (button == IECODE_RBUTTON && !(w->Flags & WFLG_RMBTRAP)) return 0;  // the menus take it
  // A press in an inactive window activates it first, so the activation message comes before the
  // click.
  if (down && g_ibase.ActiveWindow != w) ActivateWindow(w);
  const UWORD code = static_cast<UWORD>(down ? button : (button | IECODE_UP_PREFIX));
  return send(w, IDCMP_MOUSEBUTTONS, code, static_cast<UWORD>(qualifier | p->held));
}

// Turns a raw key code into a character, or 0 when it has none or is a release.
UBYTE kvi_keymap(UWORD raw, UWORD q) {
  if (raw & IECODE_UP_PREFIX) return 0;
  const bool shift = q & (IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT);
  UBYTE c = 0;
  if (raw < 0x40) {
    c = static_cast<UBYTE>((shift ? kShift : kPlain)[raw]);
    if (g_keymap.load() == 1)
      for (const auto& f : kFrench)
        if (f.raw == raw) c = static_cast<UBYTE>(shift && f.c >= 'a' ? f.c - 32 : f.c);
    // Caps lock raises letters only, and shift held with it still gives a capital.
    if (c >= 'a' && c <= 'z' && (q & IEQUALIFIER_CAPSLOCK) && !shift) c = static_cast<UBYTE>(c - 32);
    // Control comes last and gives the same code for both cases: 'c' and 'C' become 3.
    if ((q & IEQUALIFIER_CONTROL) && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
      c = static_cast<UBYTE>(c & 0x1f);
    return c;
  }
  switch (raw) {
    case RAWKEY_SPACE: return ' ';
    case RAWKEY_BACKSPACE: return 8;
    case RAWKEY_TAB: return 9;
    case RAWKEY_KP_ENTER:
    case RAWKEY_RETURN: return 13;
    case RAWKEY_ESC: return 27;
    case RAWKEY_DEL: return 127;
    case RAWKEY_KP_MINUS: return '-';
    case RAWKEY_KP_DIVIDE: return '/';
    case RAWKEY_KP_MULTIPLY: return '*';
    case RAWKEY_KP_PLUS: return '+';
    default: return 0;
  }
}

// Sends a character directly, past the keymap, to windows that ask for IDCMP_VANILLAKEY. A null
// window means the active one.
int kvi_char(struct Window* w, UBYTE code, UWORD qualifier) {
  if (!w) w = g_ibase.ActiveWindow;
  if (!w || !code) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  return send(w, IDCMP_VANILLAKEY, code, qualifier);
}

void kvi_set_keymap(int keymap) { g_keymap = keymap; }
void kvi_set_amiga_vanilla(int on) { g_amiga_vanilla = on; }
void kvi_set_double_click(ULONG micros) { g_dclick = int64_t(micros); }

// Sends a key stroke as one character or as a raw press and release. A character message replaces
// the raw pair unless a command key is held; then the raw pair goes out, preceded by the character
// if g_amiga_vanilla is set.
int kvi_key(struct Window* w, UWORD raw, UWORD qualifier) {
  if (!w) w = g_ibase.ActiveWindow;
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  const UBYTE c = kvi_keymap(raw, qualifier);
  const bool amiga = qualifier & (IEQUALIFIER_LCOMMAND | IEQUALIFIER_RCOMMAND);
  int n = 0;
  if (c && (w->IDCMPFlags & IDCMP_VANILLAKEY)) {
    if (!amiga) return send(w, IDCMP_VANILLAKEY, c, qualifier);
    if (g_amiga_vanilla.load()) n += send(w, IDCMP_VANILLAKEY, c, qualifier);
  }
  n += send(w, IDCMP_RAWKEY, raw, qualifier);
  return n + send(w, IDCMP_RAWKEY, static_cast<UWORD>(raw | IECODE_UP_PREFIX), qualifier);
}

int kvi_wheel(struct Window* w, WORD dy) {
  if (!w || dy == 0) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  // One message carries the whole distance here. Otherwise each step is a raw key: dy of 3 sends
  // three RAWKEY_NM_WHEEL_DOWN, and negative values send RAWKEY_NM_WHEEL_UP.
  if (g_ibase.LibNode.lib_Version >= 50 && (w->IDCMPFlags & IDCMP_EXTENDEDMOUSE)) {
    struct IntuiWheelData wd{INTUIWHEELDATA_VERSION, 0, 0, dy};
    return send(w, IDCMP_EXTENDEDMOUSE, IMSGCODE_INTUIWHEELDATA, wpriv(w)->held, &wd);
  }
  const UWORD code = dy < 0 ? RAWKEY_NM_WHEEL_UP : RAWKEY_NM_WHEEL_DOWN;
  int n = 0;
  for (int i = 0; i < std::abs(static_cast<int>(dy)); i++) n += send(w, IDCMP_RAWKEY, code, wpriv(w)->held);
  return n;
}

// Sends the request alone; the window stays open until the program calls CloseWindow.
int kvi_close_gadget(struct Window* w) {
  if (!w || !(w->Flags & WFLG_CLOSEGADGET)) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  return send(w, IDCMP_CLOSEWINDOW, 0, 0);
}

int kvi_resize(struct Window* w, WORD width, WORD height) {
  if (!w) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  // The upper bound is raised to the minimum if needed, because std::clamp requires bounds in
  // order.
  LONG nw = std::clamp<LONG>(width, w->MinWidth, std::max<LONG>(w->MinWidth, w->MaxWidth));
  LONG nh = std::clamp<LONG>(height, w->MinHeight, std::max<LONG>(w->MinHeight, w->MaxHeight));
  // The window does not move, so it may grow only to the screen's edge: left 100 on a screen 640
  // wide allows 540.
  nw = std::min<LONG>(nw, w->WScreen->Width - w->LeftEdge);
  nh = std::min<LONG>(nh, w->WScreen->Height - w->TopEdge);
  if (nw == w->Width && nh == w->Height) return 0;
  // Takes differences, so it must run before the new size is stored; if it fails, the window keeps
  // its old size.
  if (!SizeLayer(0, w->WLayer, nw - w->Width, nh - w->Height)) return 0;
  const LONG ow = w->Width, oh = w->Height;
  w->Width = static_cast<WORD>(nw);
  w->Height = static_cast<WORD>(nh);
  set_gzz(w);
  // What was border before is inside now: cleared, as intuition's own refresh of the frame does.
  struct Region* clip = InstallClipRegion(w->WLayer, nullptr);
  struct RastPort rp = *w->RPort;
  SetAPen(&rp, 0);
  // Growing from 200 to 260 with a right border of 4 clears columns 196 to 259, which covers the
  // old border. The frame is drawn afterwards.
  if (nw > ow) RectFill(&rp, std::max<LONG>(0, ow - w->BorderRight), 0, nw - 1, nh - 1);
  if (nh > oh) RectFill(&rp, 0, std::max<LONG>(0, oh - w->BorderBottom), nw - 1, nh - 1);
  InstallClipRegion(w->WLayer, clip);
  draw_frame(w);
  // The new size is announced before any refresh request, so the program knows it when it redraws.
  int n = send(w, IDCMP_NEWSIZE, 0, 0);
  if (w->WLayer->Flags & LAYERREFRESH) {
    w->Flags |= WFLG_WINDOWREFRESH;
    // Such a window is not asked to redraw: an empty refresh marks the damage as dealt with.
    if (w->Flags & WFLG_NOCAREREFRESH) {
      BeginRefresh(w);
      EndRefresh(w, TRUE);
    } else {
      n += send(w, IDCMP_REFRESHWINDOW, 0, 0);
    }
  }
  return n;
}

int kvi_save_png(const struct Window* w, const char* host_path) {
  if (!w || !host_path) return -1;
  return kvd_save_rastport_png(w->RPort, host_path);
}

void kvi_answer_requests(const LONG* answers, int count) {
  std::lock_guard<std::recursive_mutex> g(mx());
  // Added behind the answers still waiting; each requester takes one.
  for (int i = 0; i < count; i++) requests().answers.push_back(answers[i]);
}

// The pointer lasts until the next requester or reset changes the string.
const char* kvi_last_request(void) { return requests().body.c_str(); }
const char* kvi_last_request_title(void) { return requests().title.c_str(); }
const char* kvi_last_request_buttons(void) { return requests().buttons.c_str(); }
int kvi_request_count(void) { return requests().count; }

void kvi_reset_requests(void) {
  std::lock_guard<std::recursive_mutex> g(mx());
  Requests& r = requests();
  r.answers.clear();
  r.body.clear();
  r.title.clear();
  r.buttons.clear();
  r.count = 0;
}

// Replaces the current script, and a null function removes it. The flag is set after the record,
// both under the lock, so a wait that sees the flag finds the script complete.
void kvi_set_script(int (*fn)(struct Window* w, void* arg), void* arg) {
  std::lock_guard<std::recursive_mutex> g(mx());
  g_script.fn = fn;
  g_script.arg = fn ? arg : nullptr;
  g_scripted = fn != nullptr;
}

// Sets the number of failures rather than adding to it; zero or less cancels those still planned.
void kvi_fail_windows(int count) { g_fail_windows = count > 0 ? count : 0; }

struct Window* kvi_active(void) { return g_ibase.ActiveWindow; }

APTR kvi_pointer(const struct Window* w) { return w ? wpriv(w)->pointer : nullptr; }
BOOL kvi_busy_pointer(const struct Window* w) { return w && wpriv(w)->busy; }

// Counts the messages the program has not yet taken. The list ends in a node without a successor,
// which is not a message.
int kvi_pending(const struct Window* w) {
  if (!w || !w->UserPort) return 0;
  std::lock_guard<std::recursive_mutex> g(mx());
  int n = 0;
  for (struct Node* m = w->UserPort->mp_MsgList.lh_Head; m->ln_Succ; m = m->ln_Succ) n++;
  return n;
}

}  // extern "C"

// Runs fn with the library's lock held, so several steps appear as one to other threads. As the
// lock is recursive, fn may call the functions above.
void kvintui::locked(void (*fn)(void*), void* arg) {
  std::lock_guard<std::recursive_mutex> g(mx());
  fn(arg);
}
