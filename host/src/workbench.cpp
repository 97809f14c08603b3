// workbench.library: files and folders "opened" by recording their names, and application icons drawn on the
// Workbench screen's backdrop, opened by a double-click there or by a host call.
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/icon.h>
#include <proto/intuition.h>
#include <proto/wb.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"

namespace {

struct AppIconRec {
  ULONG id, userdata;
  std::string text;
  struct MsgPort* port;
  struct Screen* scr = nullptr;  // where it is drawn, null when a window was in the way
  struct DiskObject* obj = nullptr;  // the caller's, until it removes the icon
  LONG x = 0, y = 0, w = 0, h = 0;
};

struct State {
  std::mutex mx;
  std::string last;
  int opened = 0;
  std::vector<AppIconRec*> icons;
  std::string last_text;
  std::vector<struct Message*> sent;  // AppMessages handed out, freed once replied
};
State& st() {
  static auto* s = new State;
  return *s;
}
std::atomic<int> g_refuse{0};

struct Base {
  struct Library lib{};
  Base() {
    lib.lib_Node.ln_Type = NT_LIBRARY;
    lib.lib_Node.ln_Name = const_cast<char*>("workbench.library");
    lib.lib_Version = 45;
    kvh_register_library(&lib);
  }
};
Base g_base;

// Messages handed to an icon's port: the record and the memory behind it stay the host's until replied.
struct KvAppMsg {
  struct AppMessage am;
};

void reap(State& s) {
  auto& v = s.sent;
  v.erase(std::remove_if(v.begin(), v.end(),
                         [](struct Message* m) {
                           if (m->mn_Node.ln_Type != NT_FREEMSG) return false;
                           FreeVec(m);
                           return true;
                         }),
          v.end());
}

bool window_over(struct Screen* scr, LONG x, LONG y, LONG w, LONG h) {
  for (struct Window* win = scr->FirstWindow; win; win = win->NextWindow)
    if (x < win->LeftEdge + win->Width && win->LeftEdge < x + w && y < win->TopEdge + win->Height &&
        win->TopEdge < y + h)
      return true;
  return false;
}

// Icons stand in a row along the bottom of the backdrop, each in the first free place from the left; only what
// no window covers is drawn (the backdrop lies behind every window).
void place_and_draw(State& s, AppIconRec* r, struct DiskObject* obj) {
  struct Screen* scr = LockPubScreen(nullptr);
  if (!scr) return;
  const auto* img = static_cast<const struct Image*>(obj->do_Gadget.GadgetRender);
  struct RastPort* rp = &scr->RastPort;
  const LONG fh = rp->TxHeight > 0 ? rp->TxHeight : 8;
  const LONG tw = TextLength(rp, reinterpret_cast<CONST_STRPTR>(r->text.c_str()), ULONG(r->text.size()));
  const LONG iw = img ? img->Width + 6 : 38, ih = img ? img->Height + 6 : 26;
  r->w = std::max(iw, tw);
  r->h = ih + 1 + fh;
  for (int slot = 0; slot < 32; slot++) {
    const LONG x = 8 + slot * 88;
    const bool taken = std::any_of(s.icons.begin(), s.icons.end(),
                                   [&](const AppIconRec* o) { return o != r && o->scr && o->x == x; });
    if (taken) continue;
    r->x = x;
    break;
  }
  r->y = scr->Height - r->h - 8;
  if (!window_over(scr, r->x, r->y, r->w, r->h)) {
    r->scr = scr;
    DrawIconStateA(rp, obj, reinterpret_cast<CONST_STRPTR>(r->text.c_str()), r->x + (r->w - iw) / 2, r->y,
                   IDS_NORMAL, nullptr);
  }
  UnlockPubScreen(nullptr, scr);
}

void erase(AppIconRec* r) {
  if (!r->scr || window_over(r->scr, r->x, r->y, r->w, r->h)) return;
  struct RastPort* rp = &r->scr->RastPort;
  const ULONG fg = rp->FgPen;
  SetAPen(rp, 0);
  RectFill(rp, r->x, r->y, r->x + r->w - 1, r->y + r->h - 1);
  SetAPen(rp, fg);
}

// What a double-click on the icon sends to its port; the host keeps the memory until the message comes back.
int send_open(State& s, const AppIconRec* r) {
  auto* m = static_cast<KvAppMsg*>(AllocVec(sizeof(KvAppMsg), MEMF_PUBLIC | MEMF_CLEAR));
  if (!m) return 0;
  m->am.am_Message.mn_Length = sizeof(struct AppMessage);
  m->am.am_Message.mn_ReplyPort = nullptr;
  m->am.am_Type = AMTYPE_APPICON;
  m->am.am_ID = r->id;
  m->am.am_UserData = r->userdata;
  s.sent.push_back(&m->am.am_Message);
  PutMsg(r->port, &m->am.am_Message);
  return 1;
}

}  // namespace

void kvwb_backdrop() {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  for (AppIconRec* r : s.icons)
    if (!r->scr && r->obj) place_and_draw(s, r, r->obj);
}

int kvwb_click(struct Screen* scr, LONG x, LONG y) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  reap(s);
  for (const AppIconRec* r : s.icons)
    if (r->scr == scr && x >= r->x && y >= r->y && x < r->x + r->w && y < r->y + r->h) return send_open(s, r);
  return 0;
}

extern "C" {

struct Library* WorkbenchBase = &g_base.lib;

BOOL OpenWorkbenchObjectA(CONST_STRPTR name, const struct TagItem*) {
  if (!name) return FALSE;
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  s.opened++;
  s.last = reinterpret_cast<const char*>(name);
  return g_refuse ? FALSE : TRUE;
}

struct AppIcon* AddAppIconA(ULONG id, ULONG userdata, CONST_STRPTR text, struct MsgPort* port, BPTR,
                            struct DiskObject* diskobj, const struct TagItem*) {
  if (!port || !diskobj) return nullptr;
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  auto* r = new AppIconRec{id, userdata, text ? reinterpret_cast<const char*>(text) : "", port};
  r->obj = diskobj;
  s.icons.push_back(r);
  s.last_text = r->text;
  place_and_draw(s, r, diskobj);
  return reinterpret_cast<struct AppIcon*>(r);
}

BOOL RemoveAppIcon(struct AppIcon* icon) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  auto* r = reinterpret_cast<AppIconRec*>(icon);
  auto it = std::find(s.icons.begin(), s.icons.end(), r);
  reap(s);
  if (it == s.icons.end()) return FALSE;
  erase(r);
  s.icons.erase(it);
  delete r;
  return TRUE;
}

void kvwb_set_refuse(int on) { g_refuse = on; }

const char* kvwb_last_opened(void) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  return s.last.c_str();
}

int kvwb_open_count(void) { return st().opened; }

int kvwb_appicons(void) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  return int(s.icons.size());
}

const char* kvwb_appicon_text(void) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  return s.last_text.c_str();
}

int kvwb_open_appicon(void) {
  State& s = st();
  std::lock_guard<std::mutex> g(s.mx);
  reap(s);
  if (s.icons.empty()) return 0;
  return send_open(s, s.icons.back());
}

}  // extern "C"
