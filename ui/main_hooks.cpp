// The browser core's callbacks into the shell: the status line, video frames, message boxes, the progress bar,
// Stop during blocking network code, and the commands the settings pages hand to the shell.
#include <proto/exec.h>
#include <proto/intuition.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "browser/browser.h"
#include "net/download.h"
#include "render/amiga_page.h"
#include "render/amiga_page_int.h"
#include "ui/ui_int.h"

namespace {

int resize_seen;  // a new size came while blocking code polled Stop: handled when the loop takes over again

// *rest is written only on a match and points into s, so a caller may read it only after true:
// "dl_open:3" with the prefix "dl_open:" leaves "3".
bool starts(const char* s, const char* prefix, const char** rest) {
  const size_t n = strlen(prefix);
  if (strncmp(s, prefix, n) != 0) return false;
  *rest = s + n;
  return true;
}

// A download index written after a command, -1 when it is not a number.
int index_of(const char* s) {
  char* end = nullptr;
  const long v = strtol(s, &end, 10);
  // Empty text stops at s and "3x" leaves a tail, so both give -1, as does 1001. The callers still
  // compare the result with dl_count before using it.
  if (end == s || *end || v < -1 || v > 1000) return -1;
  return int(v);
}

}  // namespace

void msg_box(const char* title, const char* text, const char* buttons) { ask(title, "%s", buttons, text); }

void set_status(Browser*, const char* text) {
  // The text is stored even with no window open, since only the drawing needs one. Null becomes an
  // empty line.
  snprintf(status_msg, sizeof status_msg, "%.159s", text ? text : "");
  if (!win) return;
  hover_href[0] = 0;
  draw_status();
}

void ui_video_frame(Browser*, Tab* tab, PageImage* frame, const uint8_t* rgb, int w, int h) {
  // Frames of a background tab, or those arriving while a panel is open, are dropped, since
  // drawing them would paint over what the window shows.
  if (!win || tab != br_cur(&br) || panel) return;
  if (pg_video_frame(frame, rgb, w, h)) draw_img_update(tab, frame);
}

void js_alert(Browser*, const char* text) { ask("Korvane - JavaScript", "%s", "OK", text ? text : ""); }

void progress_ui(Browser*) {
  if (win) draw_progress();
}

// Returns 1 at the first click on button 2 or press of Escape and leaves later messages queued for
// the main loop. Messages read before that are consumed, so other keys and clicks made meanwhile
// have no effect.
int poll_stop_ui(Browser*) {
  if (!win || !win->UserPort) return 0;
  while (auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(win->UserPort))) {
    // The fields are copied out first, because after ReplyMsg the message belongs to Intuition
    // again.
    const ULONG cls = m->Class;
    const UWORD code = m->Code;
    const WORD x = m->MouseX, y = m->MouseY;
    ReplyMsg(&m->ExecMessage);
    const int32_t bx = btn_x(2);
    if ((cls == IDCMP_MOUSEBUTTONS && code == SELECTDOWN && x >= bx && x <= bx + btn_w && y >= nav_y0 &&
         y <= nav_y1) ||
        (cls == IDCMP_RAWKEY && code == 0x45) || (cls == IDCMP_VANILLAKEY && code == 27))
      return 1;
    // A new size is not input to throw away: the window keeps it, and the loop lays out for it afterwards.
    if (cls == IDCMP_NEWSIZE) resize_seen = 1;
    // The pair is needed even with nothing to draw: it clears the window's damage and ends the
    // refresh state.
    if (cls == IDCMP_REFRESHWINDOW) {
      BeginRefresh(win);
      EndRefresh(win, TRUE);
    }
  }
  return 0;
}

void resize_note() { resize_seen = 1; }

void reload_bracketed(Tab* tab) {
  bracketed([tab] { br_reload(&br, tab); });
}

int take_resize_seen() {
  // Reading clears the flag, so several size changes during one blocking call lead to a single new
  // layout in main_loop.
  const int r = resize_seen;
  resize_seen = 0;
  return r;
}

void ui_action(Browser*, const char* cmd) {
  if (!cmd) return;
  const char* rest = nullptr;
  if (strcmp(cmd, "page_fonts") == 0) {
    // The font calls can change br.metrics, so each tab that holds a document is laid out again,
    // not just the current one.
    pg_tt_aa(br.page_aa);
    pg_tt_enable(br.page_tt, br.latin2, &br.metrics);
    for (int i = 0; i < br.tab_count; i++)
      if (br.tabs[i] && br.tabs[i]->doc) relayout(br.tabs[i]);
  } else if (strcmp(cmd, "screen_pick") == 0) {
    if (!win) return;
    if (pick_screen_mode(win->WScreen)) {
      br.screen = 1;
      br_prefs_save(&br);
    } else if (!br.screen_id) {
      br.screen = 0;
    }
  } else if (strcmp(cmd, "update_check") == 0) {
    if (win) check_update(1);
  } else if (starts(cmd, "preset_ask=", &rest)) {
    if (!win) return;
    char text[1400];
    if (!br_preset_text(&br, rest, text, sizeof text) || !text[0]) return;
    if (ask(TR("Gotowy zestaw"), "%s", TR("Tak - Restart|Nie"), text) != 1) return;
    // The settings are applied and saved before the new copy is launched, since it reads them as
    // it starts.
    br_preset_apply(&br, rest);
    br_prefs_save(&br);
    if (restart_launch()) {
      quit_req = 1;
      // The marker goes now rather than at shutdown, so that the new copy does not take the old
      // one, still closing, for a crash and start in safe mode.
      crash_marker_delete();
    } else {
      set_status(&br, TR("Zestaw zapisany - uruchom Korvane ponownie"));
    }
  } else if (strcmp(cmd, "js_restart") == 0) {
    js_stop();
    for (int i = 0; i < br.tab_count; i++)
      if (Tab* t = br.tabs[i]) {
        // The session must not be used once js_stop has run. With `live` at 0, main_loop neither
        // waits for this tab's scripts nor steps them.
        t->session = nullptr;
        t->live = 0;
        t->timer_due = 0;
      }
    set_status(&br, TR("JavaScript: nowe ustawienie dziala od nastepnej strony (bez restartu Korvane)"));
  } else if (starts(cmd, "dl_open:", &rest)) {
    const int n = index_of(rest);
    if (n >= 0 && n < br.dl.dl_count && br.dl.downloads[n] && br.dl.downloads[n]->state == 1)
      open_file(br.dl.downloads[n]->path);
  } else if (starts(cmd, "dl_dir:", &rest)) {
    const int n = index_of(rest);
    if (n >= 0 && n < br.dl.dl_count && br.dl.downloads[n])
      open_dir(br.dl.downloads[n]->dir[0] ? br.dl.downloads[n]->dir : br.dl.dl_dir);
    else
      open_dir(br.dl.dl_dir);
  } else if (strcmp(cmd, "dl_dir_pick") == 0 || strcmp(cmd, "video_pick") == 0 || strcmp(cmd, "paste_pick") == 0 ||
             strcmp(cmd, "bm_import") == 0 || strcmp(cmd, "page_font_pick") == 0 ||
             strcmp(cmd, "font_pick") == 0) {
    // File, folder and font requesters need asl.library, which this system lacks: nothing changes.
    if (!win) return;
    if (struct Library* asl = OpenLibrary("asl.library", 38)) CloseLibrary(asl);
  }
}

void hooks_install_first(Browser* b) {
  b->hooks.set_status = set_status;
  b->hooks.video_frame = ui_video_frame;
  b->hooks.js_alert = js_alert;
  b->hooks.progress = progress_ui;
}

void hooks_install_rest(Browser* b) {
  b->hooks.ui_action = ui_action;
  b->hooks.poll_stop = poll_stop_ui;
  b->hooks.pw_master = pw_master_ui;
  b->hooks.pw_ask_save = pw_ask_save_ui;
  b->hooks.login = login_ui;
  js_hooks_install(b);
  radio_hooks_install(b);
}
