// The shell's modal exchanges: the system requester for questions and messages, the vault's password and the FTP
// login in small windows of their own, the choice list of a select control painted into the main window, and the
// about box.
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/crypto.h"
#include "base/lang.h"
#include "browser/browser.h"
#include "features/vault.h"
#include "ui/ui_int.h"

namespace {

// An own dialog window and its inner origin: every position below is relative to that.
struct Dlg {
  struct Window* w = nullptr;
  struct RastPort* r = nullptr;
  int32_t ox = 0, oy = 0, iw = 0, ih = 0;
};

int fh() { return ui_font ? ui_font->tf_YSize : 8; }
int fb() { return ui_font ? ui_font->tf_Baseline : 6; }

constexpr ULONG kDlgIdcmp = IDCMP_MOUSEBUTTONS | IDCMP_CLOSEWINDOW | IDCMP_VANILLAKEY;

// Centred on the main window's screen (the default public screen without one), its borders from the screen font.
bool dlg_open(Dlg* d, const char* title, int32_t iw, int32_t ih) {
  struct Screen* scr = win ? win->WScreen : nullptr;
  struct Screen* locked = scr ? nullptr : LockPubScreen(nullptr);
  if (!scr) scr = locked;
  if (!scr) return false;
  const int32_t tfh = scr->Font ? scr->Font->ta_YSize : 8;
  const int32_t ow = iw + scr->WBorLeft + scr->WBorRight;
  const int32_t oh = ih + scr->WBorTop + tfh + 1 + scr->WBorBottom;
  const int32_t left = std::max<int32_t>(0, (scr->Width - ow) / 2);
  const int32_t top = std::max<int32_t>(0, (scr->Height - oh) / 2);
  d->w = OpenWindowTags(nullptr, WA_CustomScreen, scr, WA_Left, left, WA_Top, top, WA_InnerWidth, iw,
                        WA_InnerHeight, ih, WA_Title, title, WA_DragBar, TRUE, WA_DepthGadget, TRUE,
                        WA_CloseGadget, TRUE, WA_Activate, TRUE, WA_SmartRefresh, TRUE, WA_RMBTrap, TRUE,
                        WA_IDCMP, kDlgIdcmp, TAG_DONE);
  if (locked) UnlockPubScreen(nullptr, locked);
  if (!d->w) return false;
  d->r = d->w->RPort;
  d->ox = d->w->BorderLeft;
  d->oy = d->w->BorderTop;
  d->iw = iw;
  d->ih = ih;
  if (ui_font) SetFont(d->r, ui_font);
  return true;
}

void dlg_close(Dlg* d) {
  if (d->w) CloseWindow(d->w);
  d->w = nullptr;
  d->r = nullptr;
}

void dfill(const Dlg& d, int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 < x0 || y1 < y0) return;
  SetAPen(d.r, ULONG(pen[slot]));
  RectFill(d.r, d.ox + x0, d.oy + y0, d.ox + x1, d.oy + y1);
}

void dframe(const Dlg& d, int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  dfill(d, slot, x0, y0, x1, y0);
  dfill(d, slot, x0, y1, x1, y1);
  dfill(d, slot, x0, y0, x0, y1);
  dfill(d, slot, x1, y0, x1, y1);
}

// Text at a baseline, cut to what fits before right (inner x) when right is given.
int32_t dtext(const Dlg& d, int slot, int32_t x, int32_t baseline, const char* text, int len, int32_t right = -1) {
  if (!text || len <= 0) return 0;
  if (right >= 0)
    while (len > 0 && x + TextLength(d.r, reinterpret_cast<CONST_STRPTR>(text), ULONG(len)) > right) len--;
  if (len <= 0) return 0;
  SetAPen(d.r, ULONG(pen[slot]));
  SetDrMd(d.r, JAM1);
  Move(d.r, d.ox + x, d.oy + baseline);
  Text(d.r, reinterpret_cast<CONST_STRPTR>(text), ULONG(len));
  return TextLength(d.r, reinterpret_cast<CONST_STRPTR>(text), ULONG(len));
}

int32_t dwidth(const Dlg& d, const char* text) {
  return TextLength(d.r, reinterpret_cast<CONST_STRPTR>(text), ULONG(strlen(text)));
}

struct Btn {
  int32_t x0, y0, x1, y1;
  const char* label;
  bool hit(int32_t x, int32_t y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

void dbtn(const Dlg& d, const Btn& b) { btn_draw(d.r, d.ox + b.x0, d.oy + b.y0, d.ox + b.x1, d.oy + b.y1, b.label); }

// The two buttons of the password and login windows: bottom 10 above the inner bottom, h + 10 high.
void dlg_buttons(const Dlg& d, Btn* a, Btn* b, int32_t ax, int32_t bx, const char* la, const char* lb) {
  const int32_t y1 = d.ih - 1 - 10, y0 = y1 - (fh() + 10);
  *a = {ax, y0, ax + 86, y1, la};
  *b = {bx, y0, bx + 86, y1, lb};
}

// One message copied out before it is replied, its pointer position inner.
struct In {
  ULONG cls;
  UWORD code;
  int32_t x, y;
};

// Takes one message (null when none), feeding it into the entropy pool as the main loop does.
bool dlg_take(const Dlg& d, In* in) {
  auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(d.w->UserPort));
  if (!m) return false;
  *in = {m->Class, m->Code, m->MouseX - d.ox, m->MouseY - d.oy};
  rnd_event(uint64_t(m->Seconds ^ (ULONG(m->Code) << 16)),
            uint64_t(ULONG(uint16_t(m->MouseY)) ^ (ULONG(uint16_t(m->MouseX)) << 16) ^ m->Micros));
  ReplyMsg(&m->ExecMessage);
  return true;
}

void stars(char* out, size_t n) {
  const size_t k = std::min<size_t>(n, 60);
  memset(out, '*', k);
  out[k] = 0;
}

bool typable(UWORD c) { return c >= 32 && c != 127 && c < 256; }

}  // namespace

int ask(const char* title, const char* format, const char* buttons, const char* value) {
  struct EasyStruct es = {sizeof(struct EasyStruct), 0, reinterpret_cast<UBYTE*>(const_cast<char*>(title)),
                          reinterpret_cast<UBYTE*>(const_cast<char*>(format ? format : "")),
                          reinterpret_cast<UBYTE*>(const_cast<char*>(buttons))};
  IPTR args[1] = {IPTR(value)};
  return int(EasyRequestArgs(win, &es, nullptr, args));
}

void btn_draw(struct RastPort* r, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const char* label) {
  if (!r) return;
  SetAPen(r, ULONG(pen[3]));
  RectFill(r, x0, y0, x1, y1);
  SetAPen(r, ULONG(pen[7]));
  Move(r, x0, y0);
  Draw(r, x1, y0);
  Draw(r, x1, y1);
  Draw(r, x0, y1);
  Draw(r, x0, y0);
  if (!label || !*label) return;
  if (ui_font && r->Font != ui_font) SetFont(r, ui_font);
  int len = int(strlen(label));
  while (len > 0 && TextLength(r, reinterpret_cast<CONST_STRPTR>(label), ULONG(len)) > x1 - x0 - 3) len--;
  const int32_t w = TextLength(r, reinterpret_cast<CONST_STRPTR>(label), ULONG(len));
  SetAPen(r, ULONG(pen[4]));
  SetDrMd(r, JAM1);
  Move(r, x0 + (x1 - x0 + 1 - w) / 2, y0 + fb() + 5);
  Text(r, reinterpret_cast<CONST_STRPTR>(label), ULONG(len));
}

bool pw_dialog(const char* title, const char* line1, const char* line2, char* buf, size_t size) {
  if (!buf || size == 0) return false;
  buf[0] = 0;
  const int h = fh(), b = fb();
  Dlg d;
  if (!dlg_open(&d, title, 400, 4 * h + 70)) {
    wipe(buf, size);
    return false;
  }
  dfill(d, 1, 0, 0, d.iw - 1, d.ih - 1);
  dtext(d, 4, 14, b + 12, line1, int(strlen(line1)), d.iw - 14);
  if (line2 && *line2) dtext(d, 5, 14, h + b + 14, line2, int(strlen(line2)), d.iw - 14);
  Btn ok, cancel;
  dlg_buttons(d, &ok, &cancel, 206, 300, "OK", TR("Anuluj"));
  dbtn(d, ok);
  dbtn(d, cancel);
  size_t n = 0;
  int decided = 0;  // 1 confirmed, -1 cancelled
  for (;;) {
    // The field: stars for what was typed and the cursor after them.
    dfill(d, 3, 14, 2 * h + 20, 386, 3 * h + 28);
    dframe(d, 8, 14, 2 * h + 20, 386, 3 * h + 28);
    char shown[61];
    stars(shown, n);
    const int32_t w = dtext(d, 4, 20, 2 * h + 24 + b, shown, int(strlen(shown)));
    dfill(d, 8, 20 + w, 2 * h + 23, 21 + w, 3 * h + 25);
    if (decided) break;
    WaitPort(d.w->UserPort);
    In in;
    while (!decided && dlg_take(d, &in)) {
      switch (in.cls) {
        case IDCMP_MOUSEBUTTONS:
          if (in.code != SELECTUP) break;
          if (ok.hit(in.x, in.y)) decided = 1;
          else if (cancel.hit(in.x, in.y)) decided = -1;
          break;
        case IDCMP_CLOSEWINDOW: decided = -1; break;
        case IDCMP_VANILLAKEY:
          if (in.code == 27) decided = -1;
          else if (in.code == 13) decided = 1;
          else if (in.code == 8) {
            if (n > 0) buf[--n] = 0;
          } else if (typable(in.code) && n < size - 1) {
            buf[n++] = char(in.code);
            buf[n] = 0;
          }
          break;
        default: break;
      }
    }
  }
  dlg_close(&d);
  if (decided < 0 || !buf[0]) {
    wipe(buf, size);
    return false;
  }
  return true;
}

int pw_master_ui(Browser*, int new_vault, int retry, char* buf, size_t size) {
  if (!new_vault)
    return pw_dialog(TR("Menadzer hasel"), retry ? TR("Zle haslo. Podaj haslo glowne:") : TR("Podaj haslo glowne:"),
                     TR("Odblokowuje zapisane hasla (sejf szyfrowany)."), buf, size)
               ? 1
               : 0;
  const char* title = TR("Menadzer hasel - nowy sejf");
  for (;;) {
    if (!pw_dialog(title, TR("Ustal haslo glowne:"), TR("Zapamietaj je - nie da sie go odzyskac."), buf, size))
      return 0;
    char again[128];
    if (!pw_dialog(title, TR("Powtorz haslo glowne:"), "", again, sizeof again)) {
      wipe(buf, size);
      wipe(again, sizeof again);
      return 0;
    }
    const bool same = strcmp(buf, again) == 0;
    wipe(again, sizeof again);
    if (same) return 1;
    ask(TR("Menadzer hasel"), "%s", "OK", TR("Hasla sie roznia - sprobuj jeszcze raz."));
  }
}

int pw_ask_save_ui(Browser*, const char* site, const char* user, int update) {
  char q[400];
  const char* who = user && *user ? user : TR("bez nazwy uzytkownika");
  snprintf(q, sizeof q, update ? TR("Zaktualizowac zapisane haslo dla\n%s (%s)?") : TR("Zapisac haslo dla\n%s (%s)?"),
           site ? site : "", who);
  return ask(TR("Menadzer hasel"), "%s", update ? TR("Aktualizuj|Nie") : TR("Zapisz|Nigdy dla tej strony|Nie teraz"),
             q);
}

int login_ui(Browser*, const char* host, const char* message, char* user, size_t user_size, char* pass,
             size_t pass_size) {
  if (!user || !pass || user_size == 0 || pass_size == 0) return 0;
  pass[0] = 0;
  user[user_size - 1] = 0;
  const int h = fh(), b = fb();
  Dlg d;
  if (!dlg_open(&d, TR("Logowanie FTP"), 420, 7 * h + 80)) {
    wipe(pass, pass_size);
    return 0;
  }
  dfill(d, 1, 0, 0, d.iw - 1, d.ih - 1);
  char first[200];
  snprintf(first, sizeof first, TR("Serwer %s wymaga logowania."), host ? host : "");
  dtext(d, 4, 14, b + 12, first, int(strlen(first)), d.iw - 14);
  if (message && *message) dtext(d, 5, 14, h + b + 14, message, int(std::min<size_t>(strlen(message), 60)), d.iw - 14);
  const char* lu = TR("Uzytkownik:");
  const char* lp = TR("Haslo:");
  dtext(d, 4, 14, 2 * h + 24 + b + 4, lu, int(strlen(lu)));
  dtext(d, 4, 14, 3 * h + 40 + b + 4, lp, int(strlen(lp)));
  const int32_t fx0 = 24 + std::max(dwidth(d, lu), dwidth(d, lp)), fx1 = 406;
  const int32_t top[2] = {2 * h + 24, 3 * h + 40};
  Btn go, cancel;
  dlg_buttons(d, &go, &cancel, 226, 320, TR("Zaloguj"), TR("Anuluj"));
  dbtn(d, go);
  dbtn(d, cancel);
  char* text[2] = {user, pass};
  const size_t cap[2] = {user_size, pass_size};
  size_t len[2] = {strlen(user), 0};
  int focus = user[0] ? 1 : 0;
  int decided = 0;
  for (;;) {
    for (int k = 0; k < 2; k++) {
      dfill(d, 3, fx0, top[k], fx1, top[k] + h + 7);
      dframe(d, k == focus ? 8 : 5, fx0, top[k], fx1, top[k] + h + 7);
      char shown[61];
      const char* t = shown;
      int n;
      if (k == 0) {
        t = user + (len[0] > 60 ? len[0] - 60 : 0);
        n = int(std::min<size_t>(len[0], 60));
      } else {
        stars(shown, len[1]);
        n = int(strlen(shown));
      }
      const int32_t w = dtext(d, 4, fx0 + 6, top[k] + 4 + b, t, n, fx1 - 4);
      if (k == focus) dfill(d, 8, fx0 + 6 + w, top[k] + 3, fx0 + 7 + w, top[k] + h + 5);
    }
    if (decided) break;
    WaitPort(d.w->UserPort);
    In in;
    while (!decided && dlg_take(d, &in)) {
      switch (in.cls) {
        case IDCMP_MOUSEBUTTONS:
          if (in.code != SELECTUP) break;
          if (go.hit(in.x, in.y)) decided = 1;
          else if (cancel.hit(in.x, in.y)) decided = -1;
          else
            for (int k = 0; k < 2; k++)
              if (in.x >= fx0 && in.x <= fx1 && in.y >= top[k] && in.y <= top[k] + h + 7) focus = k;
          break;
        case IDCMP_CLOSEWINDOW: decided = -1; break;
        case IDCMP_VANILLAKEY: {
          const UWORD c = in.code;
          if (c == 27) decided = -1;
          else if (c == 9) focus ^= 1;
          else if (c == 13) {
            if (focus == 0) focus = 1;
            else decided = 1;
          } else if (c == 8) {
            if (len[focus] > 0) text[focus][--len[focus]] = 0;
          } else if (typable(c) && len[focus] < cap[focus] - 1) {
            text[focus][len[focus]++] = char(c);
            text[focus][len[focus]] = 0;
          }
          break;
        }
        default: break;
      }
    }
  }
  dlg_close(&d);
  if (decided < 0 || !user[0]) {
    wipe(pass, pass_size);
    return 0;
  }
  return 1;
}
