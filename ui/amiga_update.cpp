// The update check and the update window: a newer version offered with its release notes, the package
// downloaded step by step under a progress bar, installed over the program, and the program restarted.
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "features/update.h"
#include "net/net_amiga.h"
#include "ui/ui_int.h"

struct Window* upd_win;

namespace {

constexpr const char* kVersion = "0.9.598";
constexpr int kNotesShown = 6;

int32_t ox, oy;  // the update window's inner origin

struct RastPort* urp() { return upd_win ? upd_win->RPort : nullptr; }

void ufill(struct RastPort* r, int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 < x0 || y1 < y0) return;
  SetAPen(r, ULONG(pen[slot]));
  RectFill(r, ox + x0, oy + y0, ox + x1, oy + y1);
}

int ufont_h() { return ui_font ? ui_font->tf_YSize : 8; }
int ufont_base() { return ui_font ? ui_font->tf_Baseline : 6; }

}  // namespace

void utext(struct RastPort* r, int slot, int32_t x, int32_t y, int32_t width, const char* text, int len) {
  if (!r || !text || len <= 0) return;
  int n = len;
  while (n > 0 && TextLength(r, reinterpret_cast<CONST_STRPTR>(text), ULONG(n)) > width) n--;
  if (n <= 0) return;
  SetAPen(r, ULONG(pen[slot]));
  SetDrMd(r, JAM1);
  Move(r, ox + x, oy + y + ufont_base());
  Text(r, reinterpret_cast<CONST_STRPTR>(text), ULONG(n));
}

void ubtn_draw(struct RastPort* r, const UpdButton* b) {
  if (!r || !b->label) return;
  ufill(r, 7, b->x0, b->y0, b->x1, b->y1);
  ufill(r, 3, b->x0 + 1, b->y0 + 1, b->x1 - 1, b->y1 - 1);
  const int len = int(strlen(b->label));
  const int32_t w = TextLength(r, reinterpret_cast<CONST_STRPTR>(b->label), ULONG(len));
  const int32_t x = b->x0 + (b->x1 - b->x0 + 1 - w) / 2;
  utext(r, 4, x, b->y0 + 5, b->x1 - b->x0 - 3, b->label, len);
}

bool ubtn_hit(const UpdButton* b, int32_t x, int32_t y) {
  return b->label && x >= b->x0 && x <= b->x1 && y >= b->y0 && y <= b->y1;
}

int32_t updbar_width(int32_t inner, int64_t value, int64_t total) {
  if (total <= 0 || value <= 0 || inner <= 0) return 0;
  if (value >= total) return inner;
  return int32_t(static_cast<__int128>(inner) * value / total);
}

void updbar_fill(UpdBar* bar, int64_t value, int64_t total) {
  const int32_t w = updbar_width(bar->w - 4, value, total);
  if (w < bar->filled) ufill(bar->rp, 1, bar->x + 2, bar->y + 2, bar->x + bar->w - 3, bar->y + 7);
  if (w > 0) ufill(bar->rp, 8, bar->x + 2, bar->y + 2, bar->x + 1 + w, bar->y + 7);
  bar->filled = w;
}

void updbar_msg(UpdBar* bar, const char* text, int slot) {
  ufill(bar->rp, 1, bar->x, bar->msg_y, bar->x + bar->w - 1, bar->msg_y + ufont_h() + 1);
  utext(bar->rp, slot, bar->x, bar->msg_y, bar->w, text, int(strlen(text)));
}

int upd_pct(int64_t done, int64_t total) {
  if (total <= 0 || done <= 0) return 0;
  if (done >= total) return 100;
  return int(static_cast<__int128>(done) * 100 / total);
}

void upd_inst_prog(void* ctx, int64_t done, int64_t total, const char* name) {
  auto* bar = static_cast<UpdBar*>(ctx);
  updbar_fill(bar, done, total);
  char text[160];
  if (name) snprintf(text, sizeof text, TR("Instalowanie: %s (%ld%%)"), name, long(upd_pct(done, total)));
  else snprintf(text, sizeof text, TR("Instalowanie... (%ld%%)"), long(upd_pct(done, total)));
  updbar_msg(bar, text, 4);
}

void busy_win(struct Window* w, int on) {
  if (!w) return;
  if (on) {
    if (APTR p = busy_get()) SetWindowPointer(w, WA_Pointer, p, TAG_DONE);
    else SetWindowPointer(w, WA_BusyPointer, TRUE, TAG_DONE);
  } else {
    SetWindowPointer(w, WA_Pointer, nullptr, TAG_DONE);
  }
}

int upd_note_lines(const char* notes, const char** starts, int* lens) {
  int n = 0;
  const char* p = notes;
  if (!p || !*p) return 0;
  while (*p && n < kNotesShown) {
    const char* e = strchr(p, '\n');
    int len = e ? int(e - p) : int(strlen(p));
    if (len > 0 && p[len - 1] == '\r') len--;
    if (starts) starts[n] = p;
    if (lens) lens[n] = len;
    n++;
    if (!e) break;
    p = e + 1;
  }
  return n;
}

namespace {

void draw_box(const UpdateInfo* info, UpdBar* bar, UpdButton* b1, UpdButton* b2, const char* first_msg) {
  struct RastPort* r = urp();
  const int h = ufont_h();
  ufill(r, 1, 0, 0, 459, upd_win->Height - upd_win->BorderTop - upd_win->BorderBottom - 1);
  if (ui_font) SetFont(r, ui_font);
  SetSoftStyle(r, FSF_BOLD, FSF_BOLD);
  const char* head = TR("Dostepna nowa wersja Korvane!");
  utext(r, 4, 18, 14, 424, head, int(strlen(head)));
  SetSoftStyle(r, 0, FSF_BOLD);
  char line[96];
  snprintf(line, sizeof line, TR("Nowa wersja: %s   (masz %s)"), info->version, kVersion);
  utext(r, 8, 18, h + 18, 424, line, int(strlen(line)));
  const char* hint = TR("Sprawdzanie przy starcie wylaczysz w Ustawieniach.");
  utext(r, 5, 18, 2 * h + 22, 424, hint, int(strlen(hint)));
  int32_t y = 2 * h + 22 + h;
  const char* starts[kNotesShown];
  int lens[kNotesShown];
  const int n = upd_note_lines(info->notes, starts, lens);
  if (n) {
    y += 10;
    for (int i = 0; i < n; i++) {
      utext(r, 4, 26, y, 416, starts[i], lens[i]);
      y += h + 2;
    }
  }
  bar->rp = r;
  bar->x = 18;
  bar->w = 441 - 18 + 1;
  bar->y = y + 14;
  bar->msg_y = y + 28;
  bar->filled = 0;
  ufill(r, 7, bar->x, bar->y, bar->x + bar->w - 1, bar->y + 9);
  ufill(r, 1, bar->x + 1, bar->y + 1, bar->x + bar->w - 2, bar->y + 8);
  updbar_msg(bar, first_msg, 5);
  ubtn_draw(r, b1);
  ubtn_draw(r, b2);
}

}  // namespace

int32_t upd_inner_h(const UpdateInfo* info, int h) {
  const int n = upd_note_lines(info->notes, nullptr, nullptr);
  return n ? 5 * h + 108 + n * (h + 2) : 5 * h + 102;
}

void update_box(const UpdateInfo* info) {
  if (!win || !info) return;
  const int h = ufont_h();
  const int32_t iw = 460, ih = upd_inner_h(info, h);
  struct Screen* s = win->WScreen;
  const int32_t left = (s->Width - iw) / 2 > 0 ? (s->Width - iw) / 2 : 0;
  const int32_t top = (s->Height - ih) / 2 > 0 ? (s->Height - ih) / 2 : 0;
  upd_win = OpenWindowTags(nullptr, WA_CustomScreen, s, WA_Left, left, WA_Top, top, WA_InnerWidth, iw,
                           WA_InnerHeight, ih, WA_Title, TR("Aktualizacja Korvane"), WA_DragBar, TRUE,
                           WA_CloseGadget, TRUE, WA_DepthGadget, TRUE, WA_Activate, TRUE, WA_SmartRefresh, TRUE,
                           WA_RMBTrap, TRUE, WA_IDCMP, IDCMP_MOUSEBUTTONS | IDCMP_CLOSEWINDOW | IDCMP_VANILLAKEY,
                           TAG_DONE);
  if (!upd_win) return;
  ox = upd_win->BorderLeft;
  oy = upd_win->BorderTop;
  char l1[40], l2[40];
  snprintf(l1, sizeof l1, "%s", TR("Pobierz"));
  snprintf(l2, sizeof l2, "%s", TR("Anuluj"));
  const int32_t by1 = ih - 12, by0 = by1 - (h + 10) + 1;
  UpdButton b1 = {254, by0, 344, by1, l1};
  UpdButton b2 = {354, by0, 444, by1, l2};
  UpdBar bar = {};
  draw_box(info, &bar, &b1, &b2, TR("Kliknij Pobierz, zeby zaktualizowac."));

  int state = 0;
  bool ok_install = false, open = true;
  UpdDownload* dl = nullptr;
  uint64_t last_data = 0, last_draw = 0;
  // Figures of a step whose renewal was skipped: shown once the data pauses, else the bar would keep an old value.
  int64_t held_done = -1, held_total = 0;
  auto show_running = [&](int64_t done, int64_t total) {
    if (total > 0) updbar_fill(&bar, done, total);
    char text[200];
    if (total > 0)
      snprintf(text, sizeof text, TR("Pobieranie: %ld KB z %ld KB (%ld%%)"), long(done / 1024), long(total / 1024),
               long(upd_pct(done, total)));
    else snprintf(text, sizeof text, TR("Pobieranie: %ld KB"), long(done / 1024));
    updbar_msg(&bar, text, 4);
  };
  char pkg[300];
  const bool pkg_ok = snprintf(pkg, sizeof pkg, "%s.pobrane", exe_path) < int(sizeof pkg);

  auto press_first = [&] {
    if (state == 0) {
      char text[1700], err[128] = "";
      if (!pkg_ok) {
        snprintf(text, sizeof text, TR("Blad: %s"), "?");
        updbar_msg(&bar, text, 8);
        return;
      }
      snprintf(text, sizeof text, TR("Laczenie z %s ..."), info->url);
      updbar_msg(&bar, text, 4);
      dl = upd_start(br.zone, info->url, pkg, err, sizeof err);
      if (!dl) {
        snprintf(text, sizeof text, TR("Blad: %s"), err);
        updbar_msg(&bar, text, 8);
        return;
      }
      last_data = uint64_t(plat_ms());
      b1.label = nullptr;
      ufill(urp(), 1, b1.x0, b1.y0, b1.x1, b1.y1);
      updbar_fill(&bar, 0, 0);
      state = 1;
    } else if (state == 2 && ok_install) {
      if (restart_launch()) {
        quit_req = 1;
        crash_marker_delete();
        open = false;
      } else {
        updbar_msg(&bar, TR("Nie moge uruchomic ponownie - zrob to recznie."), 8);
      }
    }
  };

  while (open) {
    if (state == 1) {
      if (!upd_ready(dl)) {
        NetConn* c = upd_conn(dl);
        net_wait(c ? &c : nullptr, c ? 1 : 0, 1UL << upd_win->UserPort->mp_SigBit, 250);
      }
      const uint64_t now = uint64_t(plat_ms());
      if (!upd_ready(dl) && now - last_data > 30000) {
        upd_abort(dl);
        dl = nullptr;
        updbar_msg(&bar, TR("Polaczenie przerwane - kliknij Pobierz, zeby sprobowac ponownie."), 8);
        b1.label = l1;
        ubtn_draw(urp(), &b1);
        state = 0;
        held_done = -1;
      } else if (upd_ready(dl)) {
        int64_t done = 0, total = 0;
        const int r = upd_step(dl, &done, &total);
        last_data = now;
        held_done = -1;
        if (r == 1 && now - last_draw <= 149) {
          held_done = done;
          held_total = total;
        } else {
          last_draw = now;
          char text[200];
          if (r == 1) {
            show_running(done, total);
          } else if (r < 0) {
            if (total > 0) updbar_fill(&bar, done, total);
            dl = nullptr;
            updbar_msg(&bar, TR("Blad pobierania - sprobuj pozniej."), 8);
            b1.label = nullptr;
            snprintf(l2, sizeof l2, "%s", TR("OK"));
            ubtn_draw(urp(), &b2);
            state = 2;
          } else {
            if (total > 0) updbar_fill(&bar, total, total);
            dl = nullptr;
            snprintf(text, sizeof text, TR("Pobrano %ld KB (100%%). Instalowanie..."), long(done / 1024));
            updbar_msg(&bar, text, 4);
            busy_win(upd_win, 1);
            if (js_started) js_stop();
            char err[128] = "";
            bar.filled = 32767;
            ok_install = upd_install(pkg, exe_path, upd_inst_prog, &bar, err, sizeof err) != 0;
            busy_win(upd_win, 0);
            if (ok_install) {
              snprintf(text, sizeof text, TR("Gotowe! Zainstalowano wersje %s (stara: .old)."), info->version);
              updbar_msg(&bar, text, 4);
              snprintf(l1, sizeof l1, "%s", TR("Restartuj"));
              b1.label = l1;
            } else {
              snprintf(text, sizeof text, TR("Blad: %s"), err);
              updbar_msg(&bar, text, 8);
              b1.label = nullptr;
              ufill(urp(), 1, b1.x0, b1.y0, b1.x1, b1.y1);
            }
            snprintf(l2, sizeof l2, "%s", TR("OK"));
            ubtn_draw(urp(), &b1);
            ubtn_draw(urp(), &b2);
            state = 2;
          }
        }
      } else if (held_done >= 0 && now - last_draw > 149) {
        last_draw = now;
        show_running(held_done, held_total);
        held_done = -1;
      }
    } else {
      WaitPort(upd_win->UserPort);
    }
    while (auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(upd_win->UserPort))) {
      const ULONG cls = m->Class;
      const UWORD code = m->Code;
      const int32_t x = m->MouseX - ox, y = m->MouseY - oy;
      ReplyMsg(&m->ExecMessage);
      if (!open) continue;
      if (cls == IDCMP_CLOSEWINDOW || (cls == IDCMP_VANILLAKEY && code == 27)) {
        open = false;
      } else if (cls == IDCMP_VANILLAKEY && code == 13) {
        if (state == 0) press_first();
        else if (state == 2) open = false;
      } else if (cls == IDCMP_MOUSEBUTTONS && code == SELECTUP) {
        if (ubtn_hit(&b2, x, y)) open = false;
        else if (ubtn_hit(&b1, x, y)) press_first();
      }
    }
  }
  if (dl) upd_abort(dl);
  CloseWindow(upd_win);
  upd_win = nullptr;
}

void upd_version_addr(char* out, size_t size) {
  const char* host = svc_url(Svc::update);
  size_t n = strlen(host);
  while (n && host[n - 1] == '/') n--;
  if (!n || snprintf(out, size, "%.*s/korvane/version-aros-rpi64", int(n), host) >= int(size))
    snprintf(out, size, "%s", upd_version_url);
}

void check_update(int shown) {
  if (!br.net_ready) br.net_ready = net_ready();
  if (!br.net_ready) {
    if (shown) set_status(&br, TR("Aktualizacja: brak stosu TCP/IP"));
    return;
  }
  Zone* z = zone_create("aktualizacja", 65536);
  if (!z) return;
  set_status(&br, TR("Sprawdzam aktualizacje..."));
  UpdateInfo info;
  memset(&info, 0, sizeof info);
  char err[128] = "";
  busy(1);
  char url[600];
  upd_version_addr(url, sizeof url);
  const int newer = upd_check(z, url, kVersion, &info, err, sizeof err);
  busy(0);
  if (newer) {
    set_status(&br, "");
    update_box(&info);
  } else if (shown && !err[0]) {
    char text[160];
    snprintf(text, sizeof text, "%s %s", TR("Masz najnowsza wersje Korvane"), kVersion);
    set_status(&br, text);
  } else if (shown) {
    char text[200];
    snprintf(text, sizeof text, TR("Aktualizacja: %s"), err);
    set_status(&br, text);
  } else {
    set_status(&br, "");
  }
  zone_destroy(z);
}
