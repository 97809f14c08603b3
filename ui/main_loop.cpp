// The main loop: each turn chooses one way to wait from what is pending, runs the small periodic jobs, then
// drains and dispatches the window's messages. Also the busy pointer, the after-load step and wheel flushing.
#include <dos/dos.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "net/download.h"
#include "net/areq.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "net/ws.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

uint64_t ui_last_input, ui_last_click;
uint32_t ev_sec, ev_mic;
int32_t wheel_pend;
uint64_t wheel_ms;
uint64_t sug_due;
int32_t sb_hold;
uint64_t sb_hold_t;
int mv_n;
int32_t mv_pt[MV_MAX][2];
uint64_t mv_t0;
uint64_t live_last, live_cost;
uint64_t last_dl_draw;
int last_ndl;
int nav_done_drawn;
int radio_used;
struct MsgPort* radio_rport;
int js_started;
int idle_report = 1;

namespace {

int busy_state;

uint64_t now_ms() { return uint64_t(plat_ms()); }

bool input_waiting() {
  return win && win->UserPort && win->UserPort->mp_MsgList.lh_Head->ln_Succ != nullptr;
}

const ULONG kCtrlC = SIGBREAKF_CTRL_C;

// The combined wait on sockets, the window port and Ctrl-C; true when Ctrl-C arrived.
bool sleep_on(NetConn** conns, int n, int32_t ms, ULONG extra = 0) {
  ULONG mask = kCtrlC | extra;
  if (win && win->UserPort) mask |= 1UL << win->UserPort->mp_SigBit;
  const uint32_t got = ms < 0 && n == 0 ? Wait(mask) : net_wait(conns, n, mask, ms);
  return (got & kCtrlC) != 0;
}

bool check_ctrl_c() { return (SetSignal(0, kCtrlC) & kCtrlC) != 0; }

const char* const kHourglass[16] = {
    "##############..", "#oooooooooooo#..", ".#oooooooooo#...", "..#oo++++oo#....",
    "...#oo++oo#.....", "....#oooo#......", ".....#oo#.......", "......##........",
    ".....#oo#.......", "....#oo+o#......", "...#oo+++o#.....", "..#oo+++++o#....",
    ".#oo+++++++o#...", "#oo+++++++++o#..", "##############..", "................"};
const char* const kClock[16] = {
    ".....######.....", "...##oooooo##...", "..#oooooooooo#..", ".#ooooo#ooooo#..",
    ".#ooooo#ooooo#..", "#oooooo#oooooo#.", "#oooooo#oooooo#.", "#oooooo####ooo#.",
    "#oooooooooooo#..", ".#oooooooooooo#.", ".#ooooooooooo#..", "..#oooooooooo#..",
    "...##oooooo##...", ".....######.....", "................", "................"};

// One message, copied out before it is replied.
struct Input {
  ULONG cls;
  UWORD code, qual;
  WORD x, y;
  ULONG sec, mic;
};

// The page of the current tab is re-laid out for a new window size; a width crossing one of its media-query break
// points reloads it instead.
void on_new_size() {
  geo();
  if (Tab* t = br_cur(&br)) {
    if (br_check_viewport(&br, t)) {
      after_load();
      return;
    }
    if (br_tab_doc(t)) {
      relayout(t);
      const int32_t m = max_scroll(t);
      if (t->scroll_y > m) t->scroll_y = m;
      if (t->scroll_y < 0) t->scroll_y = 0;
    }
  }
  for (int i = 0; i < br.tab_count; i++)
    if (i != br.current && br.tabs[i] && br.tabs[i]->doc) relayout(br.tabs[i]);
  draw_all();
}

// 0: the handler asked to quit.
int dispatch(const Input& in) {
  switch (in.cls) {
    case IDCMP_NEWSIZE:
      on_new_size();
      return 1;
    case IDCMP_REFRESHWINDOW:
      BeginRefresh(win);
      EndRefresh(win, TRUE);
      return 1;
    case IDCMP_MOUSEBUTTONS:
      if (in.code == SELECTUP) return handle_click(in.x, in.y, in.qual, 1);
      if (in.code == SELECTDOWN) return handle_click(in.x, in.y, in.qual, 0);
      if (in.code == MENUDOWN) return handle_rclick(in.x, in.y, in.qual);
      return 1;
    case IDCMP_MOUSEMOVE: return handle_move(in.x, in.y, in.qual);
    case IDCMP_VANILLAKEY: return handle_vanilla(in.code, in.qual);
    case IDCMP_RAWKEY: return handle_rawkey(in.code, in.qual);
    case IDCMP_CLOSEWINDOW: return confirm_quit() ? 0 : 1;
    default: return 1;
  }
}

// Drains the window port; false when a handler asked to quit.
bool drain() {
  bool go_on = true;
  while (win && win->UserPort) {
    auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(win->UserPort));
    if (!m) break;
    const uint64_t t = now_ms();
    ui_last_input = t;
    Input in{m->Class, m->Code, m->Qualifier, m->MouseX, m->MouseY, m->Seconds, m->Micros};
    if (in.cls == IDCMP_MOUSEBUTTONS || in.cls == IDCMP_VANILLAKEY || in.cls == IDCMP_RAWKEY) ui_last_click = t;
    if (in.cls == IDCMP_EXTENDEDMOUSE && (in.code & IMSGCODE_INTUIWHEELDATA) && m->IAddress) {
      const auto* wd = static_cast<const struct IntuiWheelData*>(m->IAddress);
      if (wd->WheelY == 0) {
        in.cls = 0;
      } else {
        in.cls = IDCMP_RAWKEY;
        in.code = wd->WheelY > 0 ? RAWKEY_NM_WHEEL_DOWN : RAWKEY_NM_WHEEL_UP;
      }
    }
    ev_sec = in.sec;
    ev_mic = in.mic;
    ReplyMsg(&m->ExecMessage);
    idle_report = 1;
    if (wheel_pend && !(in.cls == IDCMP_RAWKEY && (in.code == 0x7a || in.code == 0x7b))) wheel_flush();
    if (!dispatch(in)) {
      go_on = false;
      break;
    }
  }
  wheel_flush();
  return go_on;
}

void tail() {
  radio_tick();
  const uint64_t t = now_ms();
  if (sug_due && t >= sug_due) sug_update();
  // Queued pointer moves go to the page script as one batch, at most every 250 ms.
  if (mv_n && !loading && br_cur(&br) && t - mv_t0 >= 250 && !input_waiting()) bracketed([] { mv_flush(); });
  if (Tab* cur = br_cur(&br); cur && cur->live) live_step(cur);
  // Scroll-bar arrow held: repeat while the pointer stays on it.
  if (sb_hold && t >= sb_hold_t && !input_waiting()) {
    sb_hold_t = t + 60;
    int32_t top = 0, bottom = 0, up_y = 0, down_y = 0;
    sb_geom(&top, &bottom, &up_y, &down_y);
    const int32_t by = sb_hold < 0 ? up_y : down_y;
    if (win && win->MouseX >= sb_x0 && win->MouseY >= by && win->MouseY < by + sb_bh())
      scroll_by(sb_hold * 3 * pg_line_h());
  }
  // Downloads move on; the bar repaints at most every 400 ms, and when one finishes the status line says so.
  if (br.dl.dl_count > 0) {
    const int before = dl_running(&br.dl);
    const int progressed = dl_step(&br.dl);
    const int after = dl_running(&br.dl);
    const uint64_t now = now_ms();
    if (before == after) {
      if (progressed && now - last_dl_draw > 400) {
        draw_nav();
        last_dl_draw = now;
      }
    } else {
      const Download* pick = nullptr;
      for (int i = br.dl.dl_count - 1; i >= 0 && !pick; i--)
        if (br.dl.downloads[i] && br.dl.downloads[i]->state == 1) pick = br.dl.downloads[i];
      if (!pick) pick = br.dl.downloads[br.dl.dl_count - 1];
      if (pick) snprintf(status_msg, sizeof status_msg, TR("Pobrano: %s"), pick->name);
      draw_nav();
      draw_status();
      last_dl_draw = now;
    }
  }
}

}  // namespace

void geo() { geometry(); }

void busy(int on) {
  if (on == busy_state) return;
  busy_state = on;
  if (win) {
    if (on) {
      if (APTR p = busy_get()) SetWindowPointer(win, WA_Pointer, p, WA_PointerDelay, TRUE, TAG_DONE);
      else SetWindowPointer(win, WA_BusyPointer, TRUE, WA_PointerDelay, TRUE, TAG_DONE);
    } else {
      SetWindowPointer(win, WA_Pointer, nullptr, TAG_DONE);
    }
  }
  hand_on = 0;
  loading = on;
  if (win) draw_nav();
}

APTR busy_get() {
  const int set = br.cur_set == 1 || br.cur_set == 2 ? br.cur_set : 0;
  if (!set) return nullptr;
  if (busy_ptr && busy_built != set) {
    if (win) SetWindowPointer(win, WA_Pointer, nullptr, TAG_DONE);
    DisposeObject(busy_ptr);
    busy_ptr = nullptr;
    if (busy_bm) FreeBitMap(busy_bm);
    busy_bm = nullptr;
  }
  if (!busy_ptr) {
    busy_ptr = ptr_make(set == 1 ? kHourglass : kClock, -7, -7, &busy_bm);
    busy_built = busy_ptr ? set : 0;
  }
  return busy_ptr;
}

void after_load() {
  idle_report = 1;
  if (br.dl.dl_count != last_ndl) {
    if (br.dl.dl_count > last_ndl) panel = 2;
    last_ndl = br.dl.dl_count;
    if (win) geo();
  }
  Tab* t = br_cur(&br);
  if (t && t->doc && !t->layout.frags && !t->layout.boxes) relayout(t);
  if (t) {
    const int32_t m = win ? max_scroll(t) : 0;
    if (t->scroll_y > m) t->scroll_y = m;
    if (t->scroll_y < 0) t->scroll_y = 0;
  }
  if (!win) return;
  if (geo_bmbar != br.bmbar) {
    geo();
    if (t && t->doc) {
      relayout(t);
      const int32_t m = max_scroll(t);
      if (t->scroll_y > m) t->scroll_y = m;
    }
  }
  fetch_tab_icons();
  draw_all();
  fetch_bm_icons();
}

void wheel_flush() {
  if (!wheel_pend) return;
  const int32_t d = wheel_pend;
  wheel_pend = 0;
  wheel_ms = now_ms();
  scroll_by(d);
}

namespace {

bool nav_done_drawn;

// Whether an image is the background of one of the page's boxes (those are repainted with the content).
bool box_background(const Tab* t, const PageImage* im) {
  for (int32_t i = 0; i < t->layout.nboxes; i++)
    if (t->layout.boxes[i].bgimg == im) return true;
  return false;
}

// One decoding step of the current tab's images and the repaint it asks for.
void image_step(Tab* t, int32_t vy, int32_t vy2) {
  int relay = 0;
  const int total_before = t->images_total;
  if (!pg_img_step(&br, t, vy, vy2, &relay)) return;
  char text[64];
  snprintf(text, sizeof text, TR("Obrazki: %d z %d"), int(t->images_done), int(t->images_total));
  set_status(&br, text);
  if (t->images_total > 0) br_set_load(&br, 85 + t->images_done * 15 / t->images_total);
  if (t->images_total != total_before) nav_done_drawn = false;
  if (t->images_done >= t->images_total && !nav_done_drawn) {
    nav_done_drawn = true;
    draw_nav();
  }
  if (relay) {
    relayout(t);
    draw_page_change();
    draw_scrollbar();
  } else if (pg_decoded && box_background(t, pg_decoded)) {
    draw_page_change();
  } else if (pg_decoded) {
    draw_img_update(t, pg_decoded);
  }
  draw_status();
}

}  // namespace

void main_loop() {
  for (;;) {
    if (quit_req || !win) break;
    // A new size that came while blocking code polled for Stop.
    if (take_resize_seen()) on_new_size();
    // Scripts switched off while the add-on runs: it is told to quit.
    if (js_started && !plug_on("js")) js_stop();

    Tab* t = br_cur(&br);
    const int32_t vy = t ? t->scroll_y : 0, vy2 = vy + (cnt_y1 - cnt_y0 + 1);
    pg_png_own = br.png_own;
    pg_gif_anim = br.gif_anim;
    if (br.debug != pg_debug_on()) {
      if (br.debug) pg_debug_open();
      else pg_debug_close();
    }
    const bool img_work = t && br.images && !t->images_stopped && pg_img_work(&br, t, vy, vy2);
    // The progress bar shows 100 % for 160 ms once the page has nothing left to load, then goes.
    if (br.load >= 0 && !loading && !img_work) {
      br.load = 100;
      draw_progress();
      Delay(8);
      br.load = -1;
      draw_progress();
    }

    bool ctrl_c = false;
    if (img_work) {
      // One image a turn, never while input waits or within 150 ms of a wheel step, so scrolling stays smooth.
      const uint64_t since = now_ms() - wheel_ms;
      if (since < 150 && !input_waiting()) ctrl_c = sleep_on(nullptr, 0, int32_t(150 - since));
      else ctrl_c = check_ctrl_c();
      if (!ctrl_c && !input_waiting() && now_ms() - wheel_ms >= 150) image_step(t, vy, vy2);
    } else if (t && t->video) {
      // A playing film: its next frame is due in the step's answer.
      const int next = br_video_step(&br);
      if (next > 0) ctrl_c = sleep_on(nullptr, 0, next < 10 ? 10 : next > 1000 ? 1000 : next);
      else ctrl_c = check_ctrl_c();
    } else if (dl_running(&br.dl) > 0) {
      NetConn* conns[16];
      int n = 0;
      for (int i = 0; i < br.dl.dl_count && n < 16; i++) {
        Download* d = br.dl.downloads[i];
        if (d && d->state == 0 && d->req)
          if (NetConn* c = http_conn(d->req)) conns[n++] = c;
      }
      ctrl_c = sleep_on(conns, n, 500);
    } else if (t && !loading && t->live && t->session) {
      NetConn* conns[16];
      int n = ws_conns(t->id, conns, 8);
      n += areq_conns(t->id, conns + n, 16 - n);
      int32_t ms = 1000;
      if (t->timer_due) {
        const uint64_t now = now_ms();
        const int64_t left = int64_t(t->timer_due) - int64_t(now);
        ms = int32_t(left < 100 ? 100 : left > 1000 ? 1000 : left);
      }
      if (n && (ws_pending(t->id) || areq_pending(t->id)) && now_ms() - live_last < 100) {
        ctrl_c = sleep_on(nullptr, 0, int32_t(100 - (now_ms() - live_last)));
      } else {
        ctrl_c = sleep_on(conns, n, ms);
      }
      if (!ctrl_c) live_step(t);
    } else if (t && anim_tick(t)) {
      if (!input_waiting()) Delay(2);
      ctrl_c = check_ctrl_c();
    } else if (!loading && now_ms() - ui_last_input > 2000 && cache_bg_pending() && !input_waiting()) {
      cache_bg_step();
      ctrl_c = check_ctrl_c();
    } else if (!loading && br_home_pending() && !input_waiting()) {
      // The start page's tiles, feeds and weather, one job a turn; the page is built again after the last.
      if (br_home_step(&br) == 2 && t) reload_bracketed(t);
      draw_status();
      ctrl_c = check_ctrl_c();
    } else {
      // Nothing pending: the window is quiet, which the host may want to know (a headless run ends here).
      if (idle_report && !input_waiting() && !loading) {
        idle_report = 0;
        if (kvi_idle(win)) break;
      }
      int32_t ms = -1;
      ULONG extra = 0;
      if (sug_due) ms = 160;
      else if (sb_hold) ms = 50;
      else if (!loading && cache_bg_pending()) ms = 2100;
      else if (radio_used) {
        ms = 1000;
        if (radio_rport) extra = 1UL << radio_rport->mp_SigBit;
      } else if (mv_n) ms = 250;
      ctrl_c = sleep_on(nullptr, 0, ms, extra);
    }
    if (ctrl_c) break;
    tail();
    if (!drain()) break;
  }
}
