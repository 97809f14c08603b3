// Program entry: the start arguments, the program's folders and logs, safe mode, the screen, the window and the
// renderer, the first tabs, the main loop, and the shutdown that takes it all down again in a fixed order.
#include <dos/dos.h>
#include <dos/rdargs.h>
#include <proto/diskfont.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/icon.h>
#include <proto/intuition.h>
#include <proto/layers.h>
#include <proto/wb.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/governor.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "engine/css.h"
#include "features/plugin.h"
#include "net/download.h"
#include "render/amiga_page.h"
#include "render/amiga_page_int.h"
#include "ui/ui_int.h"

// Kept relative to PROGDIR: so that restart_launch can lock it and ask for the full name. The
// default stands when the start gives no program name.
char exe_path[256] = "PROGDIR:Korvane";
// Borrowed from Output(), so it must not be closed here. It is set to 0 once the browser core is
// up, and later stages go to the log alone.
BPTR boot_console;
bool slog_on;
// Once the screen is settled, just one of these two is set: own_scr is a screen to close, pub_scr
// a lock to release. shutdown_all relies on that to choose between CloseScreen and
// UnlockPubScreen.
struct Screen* own_scr;
struct Screen* pub_scr;
char scr_title[120];
// main_loop looks at this at the top of each turn, so setting it ends the program after the
// current handlers return, not at once.
int quit_req;
struct MsgPort* rs_port;
// Null when version 44 is not there, so users of it test it first and take another way.
struct Library* workbench_base;
const char version_text[] = "0.9.598";

namespace {

// The order of the items is the index into args[] in korvane_main: URL is 0, FONT is 2, SAFEMODE
// is 8. An item put in the middle shifts the ones after it.
const char kTemplate[] = "URL/M,LATIN2/S,FONT/K,SIZE/N,NOCSS/S,NOIMG/S,DEBUG/S,SCREENMODE/S,SAFEMODE/S";
const char kStartLog[] = "PROGDIR:Log/Korvane-start.log";
const char kStartOld[] = "PROGDIR:Log/Korvane-start.old.log";
// Exists from early in the start until a normal exit. Finding it at the next start means the last
// run did not finish.
const char kMarker[] = "PROGDIR:Log/Korvane.running";

struct Library* diskfont_base;
// Owns the strings that args[] points to, such as the page font name and the addresses, so it is
// freed only on the way out.
struct RDArgs* rda;

const char* const kMoves[12][2] = {
    {"PROGDIR:Passwords.vault", "PROGDIR:User/Passwords.vault"},
    {"PROGDIR:Cookies.txt", "PROGDIR:User/Cookies.txt"},
    {"PROGDIR:Bookmarks.txt", "PROGDIR:User/Bookmarks.txt"},
    {"PROGDIR:History.txt", "PROGDIR:User/History.txt"},
    {"PROGDIR:Tiles.txt", "PROGDIR:User/Tiles.txt"},
    {"PROGDIR:Korvane.log", "PROGDIR:Log/Korvane.log"},
    {"PROGDIR:Korvane-start.log", "PROGDIR:Log/Korvane-start.log"},
    {"PROGDIR:Korvane-start.old.log", "PROGDIR:Log/Korvane-start.old.log"},
    {"PROGDIR:Korvane.last.html", "PROGDIR:Log/Korvane.last.html"},
    {"PROGDIR:Korvane.last.css", "PROGDIR:Log/Korvane.last.css"},
    {"PROGDIR:Korvane.layout.tsv", "PROGDIR:Log/Korvane.layout.tsv"},
    {"PROGDIR:Korvane.running", "PROGDIR:Log/Korvane.running"},
};

void rotate_start_log() {
  // The old log is deleted first to leave its name free for the rename. Opening the new one for
  // writing leaves an empty file for slog to append to.
  plat_fdelete(kStartOld);
  plat_rename(kStartLog, kStartOld);
  plat_fclose(plat_fopen_w(kStartLog));
}

// The marker is one byte, written whole: a torn marker would read as no crash.
void crash_marker_write() {
  PlatFile fh = plat_fopen_w(kMarker);
  if (!fh) return;
  plat_fwrite(fh, "1", 1);
  plat_fclose(fh);
}

// The processor counts as fast when 400,000 rounds of this loop take less than 150 ms.
int measure_cpu(uint64_t* ms_out) {
  // volatile keeps the compiler from folding or dropping the loop, which has no other visible
  // result.
  volatile uint64_t x = 1;
  const int64_t t0 = plat_ms();
  for (uint32_t i = 0; i < 400000; i++) x = (i ^ (x >> 3)) + x;
  // If the clock did not advance, or went back, the time is reported as 0 and the processor counts
  // as fast. 149 ms is fast, 150 ms is not.
  const int64_t t1 = plat_ms();
  *ms_out = uint64_t(t1 > t0 ? t1 - t0 : 0);
  return *ms_out < 150;
}

// The interface font the settings ask for, else the screen's own. Sets ui_font.
void choose_ui_font(struct Screen* scr, int safe) {
  ui_font = nullptr;
  if (!safe && strcmp(br.ui_font, "Korvane Sans") == 0) {
    const int size = br.ui_font_size > 0 ? br.ui_font_size : 14;
    ui_font = pg_tt_ui_font(scr->RastPort.BitMap, size, br.latin2);
    slog("font interfejsu: Korvane Sans %d %s", size, ui_font ? "ok" : "brak pliku - systemowy");
  } else if (!safe && br.ui_font[0]) {
    const int size = br.ui_font_size > 0 ? br.ui_font_size : 8;
    struct TextAttr ta = {reinterpret_cast<STRPTR>(br.ui_font), UWORD(size), 0, 0};
    // OpenFont looks among the fonts in memory and may answer with another size of the same name.
    // Asked for 13 and given 8, the code below hands that font back and has OpenDiskFont load the
    // right one.
    ui_font = OpenFont(&ta);
    if (ui_font && ui_font->tf_YSize != size) {
      if (!pg_is_tt_font(ui_font)) CloseFont(ui_font);
      ui_font = nullptr;
      pg_tt_ui_free();
      if (diskfont_base) ui_font = OpenDiskFont(&ta);
    } else if (!ui_font && diskfont_base) {
      ui_font = OpenDiskFont(&ta);
    }
  }
  // Reached when no font is set, when the one asked for could not be opened, or in safe mode. A
  // screen font whose name starts with "AfA" is replaced by topaz 8; otherwise the screen's own
  // font is opened.
  if (!ui_font) {
    const struct TextAttr* sf = scr->Font;
    if (sf && sf->ta_Name && strncmp(reinterpret_cast<const char*>(sf->ta_Name), "AfA", 3) == 0) {
      struct TextAttr topaz = {const_cast<STRPTR>("topaz.font"), 8, 0, 0};
      ui_font = OpenFont(&topaz);
      slog("font ekranu %s (AfA/TrueType) - interfejs topaz 8", reinterpret_cast<const char*>(sf->ta_Name));
    } else if (sf) {
      ui_font = OpenFont(sf);
    }
  }
}

void close_ui_font() {
  // CloseFont fits only fonts that came from OpenFont or OpenDiskFont. One that pg_is_tt_font
  // recognises is just let go here.
  if (ui_font && !pg_is_tt_font(ui_font)) CloseFont(ui_font);
  ui_font = nullptr;
}

// The remembered rectangle when it fits the public screen, else the whole screen below its title bar.
void window_rect(struct Screen* scr, int on_public, int32_t* l, int32_t* t, int32_t* w, int32_t* h) {
  const int32_t sw = scr->Width, sh = scr->Height;
  // The whole rectangle must lie on the screen. On a 640 pixel wide screen, a window remembered at
  // x 300 with width 400 ends at 700, so the default is used. The lower limits match the minimum
  // size given in open_main_win.
  if (on_public && br.win_mem && br.win_w >= 320 && br.win_w <= sw && br.win_h >= 160 && br.win_h <= sh &&
      br.win_x >= 0 && br.win_y >= 0 && br.win_x + br.win_w <= sw && br.win_y + br.win_h <= sh) {
    *l = br.win_x, *t = br.win_y, *w = br.win_w, *h = br.win_h;
    slog("okno: zapamietane %d,%d %dx%d", int(*l), int(*t), int(*w), int(*h));
    return;
  }
  *l = 0;
  *t = scr->BarHeight + 1;
  *w = sw;
  *h = sh - scr->BarHeight - 1;
}

// Also called when the window or the renderer failed to open, so it must cope with a half finished
// start: what may not exist yet is tested for null, and pointers are cleared once released.
void shutdown_all() {
  // Opens the log again, which was silent since the end of the start; without this the lines below
  // would be lost.
  slog_on = false;
  // Must run while the window still exists and before br_shutdown. A window on its own screen or
  // in safe mode is not remembered, so the stored rectangle stays as it was.
  if (!br.safe_mode && win && !own_scr && br.win_mem) {
    br.win_x = win->LeftEdge;
    br.win_y = win->TopEdge;
    br.win_w = win->Width;
    br.win_h = win->Height;
    br_prefs_save(&br);
  }
  slog("zamykanie: JS");
  js_stop();
  radio_quit();
  slog("zamykanie: karty i siec");
  br_shutdown(&br);
  slog("zamykanie: pamiec");
  gov_shutdown();
  hdr_free();
  hand_free();
  slog("zamykanie: strony (fonty, datatypes)");
  pg_close();
  slog("zamykanie: okno");
  if (win) {
    // Pens belong to the screen's colour map, which is reached through the window, so they are
    // given back before the window closes.
    fr_free();
    free_pens(win->WScreen);
    CloseWindow(win);
    win = nullptr;
    rp = nullptr;
  }
  if (clip) DisposeRegion(clip);
  clip = nullptr;
  // The font goes after the window whose RastPort was using it, and before diskfont.library is
  // closed.
  close_ui_font();
  slog("zamykanie: ekran");
  if (own_scr) {
    // Other programs' windows keep the screen open: wait for them.
    while (!CloseScreen(own_scr)) Delay(50);
    own_scr = nullptr;
  } else if (pub_scr) {
    UnlockPubScreen(nullptr, pub_scr);
  }
  pub_scr = nullptr;
  if (diskfont_base) CloseLibrary(diskfont_base);
  if (workbench_base) CloseLibrary(workbench_base);
  diskfont_base = workbench_base = nullptr;
  pg_diskfont = nullptr;
  if (rda) FreeArgs(rda);
  rda = nullptr;
  slog("zamykanie: koniec");
  // Deleted only after the teardown above, so a crash during shutdown also counts as one at the
  // next start.
  crash_marker_delete();
  if (rs_port) {
    // The port is taken off the public list before it is freed, so that FindPort cannot return
    // freed memory.
    RemPort(rs_port);
    DeleteMsgPort(rs_port);
    rs_port = nullptr;
  }
}

}  // namespace

// ---- The start-up log ------------------------------------------------------------------------------------------

// `slog_on` set means silent: the log holds only start-up and shutdown. Each line is appended by opening,
// writing it in one piece and closing again, so that it survives a crash.
void slog(const char* fmt, ...) {
  if (slog_on) return;
  // Room for 197 characters and the terminator. The newline later takes the terminator's place and
  // the line is written by length, so a 300 character message becomes 197 characters and a
  // newline, 198 bytes in all.
  char line[198];
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  size_t len = strlen(line);
  if (len > 197) len = 197;
  line[len++] = '\n';
  PlatFile fh = plat_fopen_a(kStartLog);
  if (!fh) return;
  plat_fwrite(fh, line, int64_t(len));
  plat_fclose(fh);
}

void am_slog(const char* text) { slog("%s", text ? text : ""); }

// The console gets the text only during the early start from a shell, while boot_console is set;
// the log gets it in either case.
void aros_boot_stage(const char* text) {
  if (slog_on) return;
  if (boot_console) {
    FPuts(boot_console, reinterpret_cast<CONST_STRPTR>(text));
    FPuts(boot_console, reinterpret_cast<CONST_STRPTR>("\n"));
  }
  slog("%s", text);
}

void crash_marker_delete() { plat_fdelete(kMarker); }

// ---- Lifecycle operations -------------------------------------------------------------------------------------

void move_user_files() {
  // The folders must exist before the renames. A file moves only if its new place is empty, so
  // newer data is not overwritten and running this at each start does no harm.
  plat_mkdir("PROGDIR:User");
  plat_mkdir("PROGDIR:Log");
  for (const auto& mv : kMoves)
    if (plat_exists(mv[0]) && !plat_exists(mv[1])) plat_rename(mv[0], mv[1]);
}

// No screen-mode requester on this system (asl.library is not there): nothing is chosen.
int pick_screen_mode(struct Screen*) {
  struct Library* asl = OpenLibrary("asl.library", 38);
  if (!asl) return 0;
  CloseLibrary(asl);
  return 0;
}

// Returns null when no mode is chosen or the screen will not open, and the caller stays on the
// public screen. It must run while pub_scr is still locked, because the new screen takes its font
// from there.
struct Screen* open_own_screen() {
  if (!br.screen_id) return nullptr;
  const int depth = br.screen_d > 0 ? br.screen_d : 8;
  const int oscan = br.screen_oscan >= 1 && br.screen_oscan <= 4 ? br.screen_oscan : 1;
  // A list holding only the terminator asks Intuition for its default pens, which gives the new
  // screen the 3D look.
  static const UWORD pens[] = {UWORD(~0)};
  struct Screen* wb = pub_scr;
  struct Screen* s = OpenScreenTags(
      nullptr, SA_PubName, "KORVANE", SA_Title, "Korvane 0.9.598 by Vardek", SA_DisplayID, ULONG(br.screen_id),
      SA_Width, br.screen_w, SA_Height, br.screen_h, SA_Depth, depth, SA_Overscan, oscan, SA_Font,
      wb ? wb->Font : nullptr, SA_Pens, pens, SA_FullPalette, TRUE, SA_SharePens, TRUE, SA_Interleaved, TRUE,
      SA_AutoScroll, TRUE, TAG_DONE);
  if (!s) return nullptr;
  if (br.screen_gray && depth <= 8) {
    struct ViewPort* vp = &s->ViewPort;
    const int last = (1 << depth) - 1;
    SetRGB32(vp, 3, 0x88888888, 0x88888888, 0x88888888);
    SetRGB32(vp, 17, 0xffffffff, 0xffffffff, 0xffffffff);
    SetRGB32(vp, 19, 0xffffffff, 0xffffffff, 0xffffffff);
    SetRGB32(vp, 18, 0, 0, 0);
    // Spreads greys from black at pen 4 to white at the last pen, leaving 16 to 19 out. With depth
    // 8, pen 20 gets 16 * 255 / 251 = 16. With depth 2 the last pen is 3 and there is no ramp.
    for (int p = 4; p <= last && last > 4; p++) {
      if (p >= 16 && p <= 19) continue;
      // SetRGB32 wants 32-bit components, so the byte is repeated four times: 16 becomes
      // 0x10101010.
      const ULONG g = ULONG((p - 4) * 255 / (last - 4)) * 0x01010101u;
      SetRGB32(vp, ULONG(p), g, g, g);
      ObtainPen(vp->ColorMap, ULONG(p), g, g, g, 0);
    }
  }
  // Makes the screen public, so other programs may open windows on it. That is why shutdown_all
  // may have to wait before it can close it.
  PubScreenStatus(s, 0);
  return s;
}

// WA_RMBTrap delivers the right button as a mouse message instead of opening menus, which is how
// handle_rclick gets called. Used at start and again by iconify; the caller must set rp and the
// font afterwards.
struct Window* open_main_win(struct Screen* scr, int32_t left, int32_t top, int32_t width, int32_t height) {
  ULONG idcmp = IDCMP_NEWSIZE | IDCMP_REFRESHWINDOW | IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE | IDCMP_CLOSEWINDOW |
                IDCMP_RAWKEY | IDCMP_VANILLAKEY;
  // Wheel messages of this class are asked for only from Intuition 50 on, and drain turns them
  // into raw wheel keys. Older versions are left to send the raw keys themselves.
  if (IntuitionBase->LibNode.lib_Version >= 50) idcmp |= IDCMP_EXTENDEDMOUSE;
  return OpenWindowTags(nullptr, WA_Left, left, WA_Top, top, WA_Width, width, WA_Height, height, WA_Title,
                        "Korvane by Vardek", WA_ScreenTitle, scr_title, WA_PubScreen, scr, WA_MinWidth, 320,
                        WA_MinHeight, 160, WA_MaxWidth, -1, WA_MaxHeight, -1, WA_SizeGadget, TRUE, WA_SizeBBottom,
                        TRUE, WA_DragBar, TRUE, WA_DepthGadget, TRUE, WA_CloseGadget, TRUE, WA_ReportMouse, TRUE,
                        WA_Activate, TRUE, WA_SmartRefresh, TRUE, WA_NewLookMenus, TRUE, WA_RMBTrap, TRUE,
                        WA_IDCMP, idcmp, TAG_DONE);
}

// Returns -1 for an empty argument, 1 when `out` holds a finished address, and 0 when it holds the
// text as typed for br_open_input to interpret. `out` must have room for BR_URL bytes.
int start_arg_url(const char* arg, char* out) {
  if (!arg || !*arg) return -1;
  if (strstr(arg, "://") || strncmp(arg, "about:", 6) == 0 || strncmp(arg, "data:", 5) == 0 ||
      strncmp(arg, "file:", 5) == 0) {
    snprintf(out, BR_URL, "%s", arg);
    return 1;
  }
  // A path to an existing file; the system's "insert volume" requesters stay away meanwhile.
  struct Process* me = reinterpret_cast<struct Process*>(FindTask(nullptr));
  APTR old_win = me->pr_WindowPtr;
  me->pr_WindowPtr = reinterpret_cast<APTR>(-1);
  BPTR lock = Lock(reinterpret_cast<CONST_STRPTR>(arg), ACCESS_READ);
  int result = 0;
  if (lock) {
    struct FileInfoBlock fib;
    char full[401];
    if (Examine(lock, &fib) && fib.fib_DirEntryType < 0 && NameFromLock(lock, reinterpret_cast<STRPTR>(full), 401)) {
      snprintf(out, BR_URL, "file:///%s", full);
      result = 1;
    }
    UnLock(lock);
  }
  // The old value must come back on every way out of the lookup, or later disk requesters of this
  // process would stay suppressed.
  me->pr_WindowPtr = old_win;
  if (!result) snprintf(out, BR_URL, "%s", arg);
  return result;
}

void open_start_arg(const char* arg, int* count) {
  char url[BR_URL];
  const int kind = start_arg_url(arg, url);
  if (kind < 0) return;
  slog("start: %s -> %s", arg, url);
  // `trusted` covers only the opening of this argument, including its after-load step, and is put
  // back to 0 at the end.
  br.trusted = 1;
  busy(1);
  // A finished address opens directly. Other text needs a tab first, so a blank one is made and
  // br_open_input works out the address inside it.
  if (kind == 1) {
    br_new_tab(&br, url);
  } else if (Tab* t = br_new_tab(&br, "about:blank")) {
    br.trusted = 1;
    br_open_input(&br, t, url);
  }
  uifont();
  busy(0);
  after_load();
  br.trusted = 0;
  (*count)++;
}

void iconify() {
  if (!win) return;
  // Position and size are read now, since the window may be closed below and is to come back in
  // the same place.
  const int32_t wl = win->LeftEdge, wt = win->TopEdge, ww = win->Width, wh = win->Height;
  struct Screen* scr = win->WScreen;
  struct Library* wb = workbench_base ? nullptr : OpenLibrary("workbench.library", 37);
  struct Library* icon = OpenLibrary("icon.library", 36);
  struct MsgPort* port = (workbench_base || wb) ? CreateMsgPort() : nullptr;
  struct DiskObject* dobj = nullptr;
  struct AppIcon* ai = nullptr;
  if (port && icon) {
    // The program's own icon is preferred, then the system's default tool icon. With neither, no
    // AppIcon is made and the window or screen just goes to the back.
    dobj = GetDiskObject(reinterpret_cast<CONST_STRPTR>("PROGDIR:Korvane"));
    if (!dobj) dobj = GetDefDiskObject(WBTOOL);
    if (dobj) {
      dobj->do_CurrentX = dobj->do_CurrentY = NO_ICON_POSITION;  // the Workbench places it
      ai = AddAppIconA(0, 0, reinterpret_cast<CONST_STRPTR>("Korvane"), port, 0, dobj, nullptr);
    }
  }
  if (!ai) {
    if (own_scr) ScreenToBack(own_scr);
    else WindowToBack(win);
  } else {
    slog("minimalizacja: ikona na Workbenchu");
    if (own_scr) {
      ScreenToBack(own_scr);
    } else {
      // A clip region has to be off the layer before its window closes.
      InstallClipRegion(win->WLayer, nullptr);
      fr_free();
      CloseWindow(win);
      win = nullptr;
      rp = nullptr;
    }
    const ULONG sig = 1UL << port->mp_SigBit;
    for (;;) {
      // The port is checked before each wait, so a message that is already queued is not slept
      // through. One message from the icon, or Ctrl-C, brings the window back.
      if (struct Message* m = GetMsg(port)) {
        ReplyMsg(m);
        break;
      }
      if (Wait(sig | SIGBREAKF_CTRL_C) & SIGBREAKF_CTRL_C) break;
    }
    // The icon goes first, so that no new messages can arrive while the rest are replied to. The
    // port may only be deleted once it is empty.
    RemoveAppIcon(ai);
    while (struct Message* m = GetMsg(port)) ReplyMsg(m);
    if (own_scr) {
      ScreenToFront(own_scr);
      ActivateWindow(win);
    } else {
      win = open_main_win(scr, wl, wt, ww, wh);
      // If the old rectangle no longer opens, window_rect supplies one that fits the screen. If
      // that fails too, win stays null and main_loop ends.
      if (!win) {
        int32_t l, t, w, h;
        window_rect(scr, 1, &l, &t, &w, &h);
        win = open_main_win(scr, l, t, w, h);
      }
      if (win) {
        // The new window has a new RastPort, so the global pointer, the font and the renderer have
        // to be moved over to it.
        rp = win->RPort;
        if (ui_font) SetFont(rp, ui_font);
        pg_set_rp(rp);
      }
    }
    slog("minimalizacja: okno przywrocone");
  }
  if (dobj) FreeDiskObject(dobj);
  if (port) {
    while (struct Message* m = GetMsg(port)) ReplyMsg(m);
    DeleteMsgPort(port);
  }
  if (icon) CloseLibrary(icon);
  if (wb) CloseLibrary(wb);
}

// Starts a second copy through a small script and returns 1 if the script was launched. It does
// not end this copy: the caller has to set quit_req. On 0 the caller goes on running.
int restart_launch() {
  char prog[257];
  BPTR lock = Lock(reinterpret_cast<CONST_STRPTR>(exe_path), ACCESS_READ);
  if (!lock) return 0;
  const BOOL named = NameFromLock(lock, reinterpret_cast<STRPTR>(prog), sizeof prog - 1);
  UnLock(lock);
  if (!named) return 0;
  char addr[1536] = {0};
  // The page in the current tab is handed to the new copy, except for about: pages, which leave
  // the argument out.
  if (Tab* t = br_cur(&br); t && t->url[0] && strncmp(t->url, "about:", 6) != 0) {
    size_t o = 0;
    for (const char* c = t->url; *c && o < 1532; c++) {
      const unsigned char ch = static_cast<unsigned char>(*c);
      // The address goes between quotes in a script line. Control characters are dropped so it
      // stays on one line, and '*' and '"' are encoded because AmigaDOS treats them specially
      // there: a"b becomes a%22b.
      if (ch < 32) continue;
      if (ch == '*' || ch == '"') {
        // An encoded character is written whole or not at all, so a cut address does not end in
        // half an escape, and a place is left for the terminator.
        if (o + 3 > 1532) break;
        memcpy(addr + o, ch == '*' ? "%2A" : "%22", 3);
        o += 3;
      } else {
        addr[o++] = char(ch);
      }
    }
    addr[o] = 0;
  }
  // A second attempt in the same run reuses the port instead of adding another of the same name.
  if (!rs_port) {
    rs_port = CreateMsgPort();
    if (rs_port) {
      rs_port->mp_Node.ln_Name = const_cast<char*>("Korvane.restart");
      rs_port->mp_Node.ln_Pri = 0;
      AddPort(rs_port);
    }
  }
  BPTR fh = Open(reinterpret_cast<CONST_STRPTR>("T:Korvane_restart"), MODE_NEWFILE);
  if (!fh) return 0;
  char line[1900];
  // The wait gives this copy three seconds to close before the new one starts.
  if (addr[0]) snprintf(line, sizeof line, "Wait 3\nRun >NIL: <NIL: \"%s\" \"%s\"\n", prog, addr);
  else snprintf(line, sizeof line, "Wait 3\nRun >NIL: <NIL: \"%s\"\n", prog);
  const LONG len = LONG(strlen(line));
  const bool ok = Write(fh, line, len) == len;
  Close(fh);
  if (!ok) return 0;
  BPTR in = Open(reinterpret_cast<CONST_STRPTR>("NIL:"), MODE_OLDFILE);
  BPTR out = Open(reinterpret_cast<CONST_STRPTR>("NIL:"), MODE_NEWFILE);
  const LONG rc = (in && out) ? SystemTags("Execute T:Korvane_restart", SYS_Input, in, SYS_Output, out,
                                           SYS_Asynch, TRUE, TAG_DONE)
                              : -1;
  // With SYS_Asynch the system closes both handles itself after a successful launch. Only on -1 do
  // they still belong to this code, including the case where just one of them opened.
  if (rc == -1) {
    if (in) Close(in);
    if (out) Close(out);
    return 0;
  }
  return 1;
}

void open_file(const char* path) {
  char full[301] = {0};
  BPTR lock = Lock(reinterpret_cast<CONST_STRPTR>(path), ACCESS_READ);
  if (lock) {
    NameFromLock(lock, reinterpret_cast<STRPTR>(full), 300);
    UnLock(lock);
  }
  if (!full[0]) snprintf(full, sizeof full, "%s", path);
  // The Workbench opens the file with the tool set for it. If it is not available or refuses,
  // MultiView is started, and a message comes up only when that cannot be launched either.
  if (workbench_base && OpenWorkbenchObjectA(reinterpret_cast<CONST_STRPTR>(full), nullptr)) return;
  char cmd[340];
  snprintf(cmd, sizeof cmd, "SYS:Utilities/MultiView \"%s\"", full);
  BPTR in = Open(reinterpret_cast<CONST_STRPTR>("NIL:"), MODE_OLDFILE);
  const LONG rc = in ? SystemTags(cmd, SYS_Input, in, SYS_Output, 0, SYS_Asynch, TRUE, TAG_DONE) : -1;
  // The input handle is ours to close only when the launch failed; otherwise the asynchronous
  // command closes it.
  if (rc == -1) {
    if (in) Close(in);
    char text[400];
    snprintf(text, sizeof text, TR("Nie moge otworzyc pliku:\n%s"), full);
    msg_box(TR("Pobrane pliki"), text, "OK");
  }
}

void open_dir(const char* path) {
  char full[257] = {0};
  BPTR lock = Lock(reinterpret_cast<CONST_STRPTR>(path), ACCESS_READ);
  if (lock) {
    NameFromLock(lock, reinterpret_cast<STRPTR>(full), 256);
    UnLock(lock);
  }
  if (!full[0]) snprintf(full, sizeof full, "%s", path);
  // There is no second viewer for a folder, so without the Workbench the user is told where the
  // files are.
  if (workbench_base && OpenWorkbenchObjectA(reinterpret_cast<CONST_STRPTR>(full), nullptr)) return;
  char text[360];
  snprintf(text, sizeof text, TR("Pliki sa zapisane w katalogu:\n%s"), full);
  msg_box(TR("Pobrane pliki"), text, "OK");
}

// Returns 1 to quit and 0 to stay. With nothing downloading it does not ask. Callers turn the
// answer round, because 0 from a handler is what ends the loop.
int confirm_quit() {
  const int running = dl_running(&br.dl);
  if (running > 0) {
    char n[16];
    snprintf(n, sizeof n, "%d", running);
    char text[200];
    snprintf(text, sizeof text, TR("Trwa pobieranie plikow (%s).\nZakonczyc i przerwac pobieranie?"), n);
    struct EasyStruct es = {sizeof(struct EasyStruct), 0, reinterpret_cast<UBYTE*>(const_cast<char*>("Korvane")),
                            reinterpret_cast<UBYTE*>(const_cast<char*>("%s")),
                            reinterpret_cast<UBYTE*>(const_cast<char*>(TR("Zakoncz|Anuluj")))};
    IPTR args[1] = {IPTR(text)};
    // The rightmost button of a requester returns 0, which here is the cancel choice. Downloads
    // are suspended only after the user agreed.
    if (EasyRequestArgs(win, &es, nullptr, args) == 0) return 0;
  }
  if (running > 0) dl_suspend_all(&br.dl);
  return 1;
}

// ---- Start-up ----------------------------------------------------------------------------------------------------

int korvane_main(int argc, char** argv) {
  // Stays all zero on a Workbench start, so the tests of args[] below read as options not given.
  IPTR args[9] = {0};
  const bool from_wb = argc == 0;
  {
    char name[200];
    if (!from_wb && GetProgramName(reinterpret_cast<STRPTR>(name), sizeof name))
      snprintf(exe_path, sizeof exe_path, "PROGDIR:%s", reinterpret_cast<const char*>(FilePart(
                                                            reinterpret_cast<CONST_STRPTR>(name))));
    else if (argv && argv[0])
      snprintf(exe_path, sizeof exe_path, "PROGDIR:%s", argv[0]);
  }
  const char* first_url = nullptr;
  const char* font_arg = nullptr;
  int32_t size_arg = 0;
  if (!from_wb) {
    rda = ReadArgs(reinterpret_cast<CONST_STRPTR>(kTemplate), args, nullptr);
    // A failed ReadArgs may have filled some entries, so they are cleared. A wrong option then
    // starts the browser with defaults instead of stopping it.
    if (!rda) memset(args, 0, sizeof args);
    // The /M item is an array of strings ended by null, and the /N item further down is a pointer
    // to a LONG, so each needs its own cast.
    if (args[0]) first_url = reinterpret_cast<char**>(args[0])[0];
    if (args[2]) font_arg = reinterpret_cast<const char*>(args[2]);
    if (args[3]) size_arg = *reinterpret_cast<LONG*>(args[3]);
  }
  // Moving comes before rotating, so that a start log from the old place is in the Log folder when
  // it is renamed. Both come before the first slog.
  move_user_files();
  rotate_start_log();
  slog("Korvane %s start (%s)", version_text, from_wb ? "Workbench" : "Shell");
  if (!from_wb) boot_console = Output();
  {
    char stage[100];
    snprintf(stage, sizeof stage, "AROS AArch64 FIX2 exec %d.%d text=0x%lx main=0x%lx", int(SysBase->LibNode.lib_Version),
             int(SysBase->LibNode.lib_Revision), (unsigned long)(uintptr_t)&korvane_main,
             (unsigned long)(uintptr_t)&korvane_main);
    aros_boot_stage(stage);
  }
  // The marker must be looked for before this run writes its own, or each start would look like
  // one after a crash.
  const bool crashed = plat_exists(kMarker) != 0;
  crash_marker_write();

  aros_boot_stage("pamiec: gubernator");
  GovConfig gc = {plat_avail_mem() < 2097152 ? 262144u : 524288u, 0};
  gov_init(&gc);
  if (!br_init(&br, args[1] ? 1 : 0)) {
    printf(TR("Korvane: nie moge utworzyc strefy pamieci interfejsu (wolne: %lu KB)\n"),
           (unsigned long)(plat_avail_mem() / 1024));
    fflush(stdout);
    if (rda) FreeArgs(rda);
    rda = nullptr;
    // This failure is reported and orderly, so the marker is removed and the next start is not
    // treated as one after a crash.
    crash_marker_delete();
    return 20;
  }
  aros_boot_stage("start lokalny: siec i TLS przy pierwszym polaczeniu");
  boot_console = 0;
  slog("przegladarka: ustawienia wczytane (ekran %s, motyw '%s', ikonki %d, JS %d)",
       br.screen ? "wlasny" : "Workbench", br.theme_file, int(br.favicons2), plug_on("js"));

  const bool safe_switch = args[8] != 0;
  // auto_safe comes from the settings, so this has to follow br_init. After a crash with auto_safe
  // off the start is normal and only the log mentions it; the SAFEMODE switch works regardless.
  const bool safe = (crashed && br.auto_safe) || safe_switch;
  slog("tryb bezpieczny: %s%s",
       safe_switch ? "tak (SAFEMODE)" : safe ? "tak (poprzedni start sie nie zakonczyl)" : "nie",
       crashed && !safe ? " (poprzedni start sie nie zakonczyl - opcja wylaczona)" : "");

  hooks_install_first(&br);
  uint64_t loop_ms = 0;
  br.fast_cpu = measure_cpu(&loop_ms);
  slog("procesor: petla %lu ms - %s", (unsigned long)loop_ms, br.fast_cpu ? "szybki" : "wolny");
  // Downloads already in the list count as seen. Otherwise the first after_load would take them
  // for new ones and open the download panel.
  last_ndl = br.dl.dl_count;
  hooks_install_rest(&br);

  br_scan_selfcheck();
  slog("css: przeglad klas strony %s",
       css_filter_disabled ? "BLEDNY - filtr klas wylaczony (wszystkie reguly CSS)" : "ok");
  {
    // The script log by its full name: the add-on writes it from its own task.
    char dir[281] = "", path[301] = "";
    if (BPTR lock = Lock(reinterpret_cast<CONST_STRPTR>("PROGDIR:Log"), SHARED_LOCK)) {
      if (!NameFromLock(lock, reinterpret_cast<STRPTR>(dir), LONG(sizeof dir))) dir[0] = 0;
      UnLock(lock);
    }
    // A folder name too long for `path` would have been cut, and then no script log path is set.
    // AddPart puts in the separator if one is needed.
    if (dir[0] && snprintf(path, sizeof path, "%s", dir) < int(sizeof path) &&
        AddPart(reinterpret_cast<STRPTR>(path), "Korvane-js.log", ULONG(sizeof path)))
      br_js_log_path(path);
    if (br_js_log()) {
      plat_fdelete("PROGDIR:Log/Korvane-js.old.log");
      plat_rename("PROGDIR:Log/Korvane-js.log", "PROGDIR:Log/Korvane-js.old.log");
      br_jslog("Korvane %s AROS AArch64: exec %d.%d", version_text, int(SysBase->LibNode.lib_Version),
               int(SysBase->LibNode.lib_Revision));
    }
  }

  if (args[1]) br.latin2 = 1;
  if (args[4]) br.css = 0;
  if (args[5]) br.images = 0;
  bool ask_mode = args[7] != 0;
  // Runs after the switches above so that it wins over them. safe_mode is 1 when asked for and 2
  // after a crash.
  if (safe) {
    br.screen = br.screen_ask = 0;
    br.safe_mode = safe_switch ? 1 : 2;
    br.theme_file[0] = 0;
    br.favicons2 = 0;
    if (SiteFeature* js = plug_find("js")) js->on = 0;
    ask_mode = false;
    snprintf(status_msg, sizeof status_msg, "%s",
             TR(safe_switch ? "Tryb bezpieczny (SAFEMODE)"
                            : "Poprzednie uruchomienie zakonczylo sie awaria - tryb bezpieczny (do ponownego "
                              "uruchomienia)"));
  }

  diskfont_base = OpenLibrary("diskfont.library", 36);
  workbench_base = OpenLibrary("workbench.library", 44);
  pg_diskfont = diskfont_base;
  slog("biblioteki: diskfont %s, workbench %s", diskfont_base ? "ok" : "BRAK", workbench_base ? "ok" : "brak");

  // The lock keeps the public screen from closing while it is measured and used. Without any
  // screen the program cannot go on, so the libraries opened so far are closed and it returns 20.
  pub_scr = LockPubScreen(nullptr);
  if (!pub_scr) {
    br_shutdown(&br);
    if (rda) FreeArgs(rda);
    rda = nullptr;
    if (diskfont_base) CloseLibrary(diskfont_base);
    if (workbench_base) CloseLibrary(workbench_base);
    diskfont_base = workbench_base = nullptr;
    crash_marker_delete();
    return 20;
  }
  if (ask_mode || (br.screen && br.screen_ask)) {
    if (pick_screen_mode(pub_scr)) {
      br.screen = 1;
      br_prefs_save(&br);
    } else if (ask_mode || br.screen_ask) {
      br.screen = 0;
    }
  }
  slog("ekran Workbench: %dx%d, glebia %lu", int(pub_scr->Width), int(pub_scr->Height),
       (unsigned long)GetBitMapAttr(pub_scr->RastPort.BitMap, BMA_DEPTH));
  struct Screen* scr = pub_scr;
  if (br.screen) {
    slog("wlasny ekran: tryb %08lx %dx%d, %d bit", (unsigned long)br.screen_id, int(br.screen_w), int(br.screen_h),
         int(br.screen_d));
    own_scr = open_own_screen();
    // The public screen is released only once the own one is open. If that failed, the lock is
    // kept and the window opens there.
    if (own_scr) {
      UnlockPubScreen(nullptr, pub_scr);
      pub_scr = nullptr;
      scr = own_scr;
    }
  }
  slog("ekran: %s", own_scr ? "wlasny otwarty" : "Workbench");

  choose_ui_font(scr, safe);
  snprintf(scr_title, sizeof scr_title, "Korvane %s by Vardek - %s", version_text, TR("lekka przegladarka dla Amigi"));
  if (safe) {
    struct TextAttr topaz = {const_cast<STRPTR>("topaz.font"), 8, 0, 0};
    // The chosen font is given up only after topaz 8 has opened, so ui_font does not end up empty
    // because of this step.
    if (struct TextFont* t = OpenFont(&topaz)) {
      close_ui_font();
      ui_font = t;
    }
  }
  if (ui_font)
    slog("font interfejsu: %s %d, flagi %02x, styl %02x", ui_font->tf_Message.mn_Node.ln_Name
                                                               ? ui_font->tf_Message.mn_Node.ln_Name
                                                               : "?",
         int(ui_font->tf_YSize), unsigned(ui_font->tf_Flags), unsigned(ui_font->tf_Style));

  int32_t wl, wt, ww, wh;
  window_rect(scr, !own_scr, &wl, &wt, &ww, &wh);
  win = open_main_win(scr, wl, wt, ww, wh);
  if (!win) {
    slog("okno: NIE udalo sie otworzyc");
    shutdown_all();
    return 0;
  }
  const int iv = IntuitionBase->LibNode.lib_Version;
  slog("okno: otwarte (intuition %d.%d, kolko: %s)", iv, int(IntuitionBase->LibNode.lib_Revision),
       iv >= 50 ? "EXTENDEDMOUSE" : "RAWKEY");

  rp = win->RPort;
  apply_theme();
  slog("motyw: zastosowany (grafika %s)", hdr_bm ? "tak" : "nie");
  if (ui_font) {
    SetFont(rp, ui_font);
    ui_fh = ui_font->tf_YSize;
    ui_base = ui_font->tf_Baseline;
  }
  clip = NewRegion();

  const char* page_font = "helvetica.font";
  int32_t page_size = size_arg > 0 ? size_arg : 13;
  // FONT from the command line comes first, then the font in the settings, then helvetica. SIZE
  // does not apply to the font from the settings: with SIZE 15 and a stored size of 0 the page
  // gets 13. Safe mode overrides all of it.
  if (font_arg) {
    page_font = font_arg;
  } else if (br.page_font[0]) {
    page_font = br.page_font;
    page_size = br.page_font_size > 0 ? br.page_font_size : 13;
  }
  if (safe) {
    page_font = "topaz.font";
    page_size = 8;
    br.latin2 = 0;
  }
  if (args[6]) {
    int n = 0;
    // With DEBUG the display modes are listed in the log, 400 at most. Nominal bounds include both
    // ends, so 0 to 639 is logged as 640.
    for (ULONG id = NextDisplayInfo(INVALID_ID); id != INVALID_ID && n < 400; id = NextDisplayInfo(id), n++) {
      struct NameInfo ni;
      struct DimensionInfo di;
      DisplayInfoHandle h = FindDisplayInfo(id);
      const bool named = h && GetDisplayInfoData(h, &ni, sizeof ni, DTAG_NAME, id) > 0;
      const bool dims = h && GetDisplayInfoData(h, &di, sizeof di, DTAG_DIMS, id) > 0;
      slog("tryb %08lx %s %dx%d glebia %d", (unsigned long)id, named ? reinterpret_cast<const char*>(ni.Name) : "",
           dims ? int(di.Nominal.MaxX - di.Nominal.MinX + 1) : 0, dims ? int(di.Nominal.MaxY - di.Nominal.MinY + 1) : 0,
           dims ? int(di.MaxDepth) : 0);
    }
  }

  slog("strony: otwieranie fontow i datatypes");
  if (!pg_open(scr, rp, page_font, page_size, &br.metrics)) {
    slog("strony: pg_open NIE");
    shutdown_all();
    return 0;
  }
  if (own_scr && br.screen_gray) {
    pg_gray_init();
    slog("ekran: odcienie szarosci %s (poziomow %d, glebia %d)", pg_gray ? "tak" : "NIE (ekran RTG)",
         int(pg_gray_levels), br.screen_d > 0 ? int(br.screen_d) : 8);
  }
  slog("strony: fonty %s %d, glebia %d, cybergraphics.library %s", page_font, int(page_size), int(pg_depth()),
       pg_has_cgx() ? "jest" : "brak");
  pg_tt_aa(br.page_aa);
  if (!safe && br.page_tt) {
    const int tt = pg_tt_enable(1, br.latin2, &br.metrics);
    slog("strony: czcionki TrueType %s", tt ? "tak" : "NIE (jedna czcionka)");
  }
  if (args[6]) br.debug = 1;
  if (br.debug) pg_debug_open();

  uifont();
  br.metrics.inset = 8;
  slog("geometria okna %dx%d", int(win->Width), int(win->Height));
  geo();
  draw_all();

  int opened = 0;
  if (rda && args[0]) {
    char** urls = reinterpret_cast<char**>(args[0]);
    // Addresses beyond BR_TABS are ignored. `opened` counts the arguments tried, not the tabs that
    // loaded.
    for (int i = 0; urls[i] && i < BR_TABS; i++) open_start_arg(urls[i], &opened);
  }
  slog("pierwsza strona: %s (%d)", first_url ? first_url : "about:home", opened);
  if (opened == 0) {
    busy(1);
    br.trusted = 1;
    br_new_tab(&br, "about:home");
    br.trusted = 0;
    uifont();
    busy(0);
    after_load();
  } else if (opened >= 2) {
    // The last address opened is in front at this point, so the first tab is brought forward
    // again.
    busy(1);
    br_activate(&br, 0);
    uifont();
    busy(0);
    after_load();
  }
  slog("gotowe - start zakonczony");
  // Silences slog for the whole main loop; shutdown_all turns it on again.
  slog_on = true;
  if (br.update) check_update(0);

  main_loop();
  shutdown_all();
  return 0;
}
