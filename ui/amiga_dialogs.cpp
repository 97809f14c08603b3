// The shell's modal exchanges: the system requester for questions and messages, the vault's password and the FTP
// login in small windows of their own, the choice list of a select control painted into the main window, and the
// about box.
#include <proto/diskfont.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/icon.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/crypto.h"
#include "base/lang.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/vault.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

namespace {

// An own dialog window and its inner origin: every position below is relative to that.
struct Dlg {
  // The window is null until dlg_open succeeds and again after dlg_close; the drawing helpers use
  // the RastPort without a check, so they may run only between the two.
  struct Window* w = nullptr;
  struct RastPort* r = nullptr;
  // ox and oy are the border sizes, added to a position when drawing and taken off a pointer
  // position when reading; iw and ih are the inner size that was asked for.
  int32_t ox = 0, oy = 0, iw = 0, ih = 0;
};

// Without a UI font the layout falls back to a character 8 rows high with its baseline at 6, so
// the window sizes worked out from fh() and fb() stay usable.
int fh() { return ui_font ? ui_font->tf_YSize : 8; }
int fb() { return ui_font ? ui_font->tf_Baseline : 6; }

constexpr ULONG kDlgIdcmp = IDCMP_MOUSEBUTTONS | IDCMP_CLOSEWINDOW | IDCMP_VANILLAKEY;

// Centred on the main window's screen (the default public screen without one), its borders from the screen font.
bool dlg_open(Dlg* d, const char* title, int32_t iw, int32_t ih) {
  struct Screen* scr = win ? win->WScreen : nullptr;
  // The public screen is locked only when there is no main window to take a screen from. The lock
  // keeps the screen open until our own window stands on it.
  struct Screen* locked = scr ? nullptr : LockPubScreen(nullptr);
  if (!scr) scr = locked;
  if (!scr) return false;
  const int32_t tfh = scr->Font ? scr->Font->ta_YSize : 8;
  const int32_t ow = iw + scr->WBorLeft + scr->WBorRight;
  // The outer height counts the title bar as top border, font height and one more row. It serves
  // only the centring; the window itself is sized by its inner width and height.
  const int32_t oh = ih + scr->WBorTop + tfh + 1 + scr->WBorBottom;
  const int32_t left = std::max<int32_t>(0, (scr->Width - ow) / 2);
  const int32_t top = std::max<int32_t>(0, (scr->Height - oh) / 2);
  // Smart refresh lets the system restore covered parts, which is why kDlgIdcmp asks for no
  // refresh messages and the dialog loops have no redraw case for them. The right button is
  // trapped so that it opens no menu and arrives as a plain button code, which the loops ignore.
  d->w = OpenWindowTags(nullptr, WA_CustomScreen, scr, WA_Left, left, WA_Top, top, WA_InnerWidth, iw,
                        WA_InnerHeight, ih, WA_Title, title, WA_DragBar, TRUE, WA_DepthGadget, TRUE,
                        WA_CloseGadget, TRUE, WA_Activate, TRUE, WA_SmartRefresh, TRUE, WA_RMBTrap, TRUE,
                        WA_IDCMP, kDlgIdcmp, TAG_DONE);
  // Released whether or not the window opened: an open window holds its screen by itself, and a
  // failed one needs it no longer.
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

// Works on a dialog that did not open and on one already closed, since the pointer is cleared.
// Messages still queued at the window's own port go with it.
void dlg_close(Dlg* d) {
  if (d->w) CloseWindow(d->w);
  d->w = nullptr;
  d->r = nullptr;
}

// Both corners are inclusive, so x0 == x1 paints one column. Reversed corners are dropped first
// because RectFill must not be given them.
void dfill(const Dlg& d, int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (x1 < x0 || y1 < y0) return;
  SetAPen(d.r, ULONG(pen[slot]));
  RectFill(d.r, d.ox + x0, d.oy + y0, d.ox + x1, d.oy + y1);
}

// Four one-pixel fills along the inclusive edges; the corners are painted twice, which does no
// harm with a single pen.
void dframe(const Dlg& d, int slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  dfill(d, slot, x0, y0, x1, y0);
  dfill(d, slot, x0, y1, x1, y1);
  dfill(d, slot, x0, y0, x0, y1);
  dfill(d, slot, x1, y0, x1, y1);
}

// Text at a baseline, cut to what fits before right (inner x) when right is given.
int32_t dtext(const Dlg& d, int slot, int32_t x, int32_t baseline, const char* text, int len, int32_t right = -1) {
  if (!text || len <= 0) return 0;
  // Characters are dropped from the end until the text stops at or before right, so the last pixel
  // lies at right - 1 at most. The default of -1 turns the cutting off.
  if (right >= 0)
    while (len > 0 && x + TextLength(d.r, reinterpret_cast<CONST_STRPTR>(text), ULONG(len)) > right) len--;
  if (len <= 0) return 0;
  SetAPen(d.r, ULONG(pen[slot]));
  SetDrMd(d.r, JAM1);
  Move(d.r, d.ox + x, d.oy + baseline);
  Text(d.r, reinterpret_cast<CONST_STRPTR>(text), ULONG(len));
  // The width of what was really drawn, after cutting. The input fields put their cursor there and
  // the about box sizes its link by it; with nothing drawn it is 0.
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
  // With a font 8 high and an inner height of 102, y1 is 91 and y0 is 73. The x range is inclusive
  // too, so ax to ax + 86 makes a button 87 pixels wide.
  const int32_t y1 = d.ih - 1 - 10, y0 = y1 - (fh() + 10);
  *a = {ax, y0, ax + 86, y1, la};
  *b = {bx, y0, bx + 86, y1, lb};
}

// One message copied out before it is replied, its pointer position inner.
struct In {
  // A message belongs to Intuition again once replied, so the loops work on this copy and not on
  // the message.
  ULONG cls;
  UWORD code;
  int32_t x, y;
};

// Takes one message (false when none), feeding it into the entropy pool as the main loop does.
bool dlg_take(const Dlg& d, In* in) {
  auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(d.w->UserPort));
  if (!m) return false;
  *in = {m->Class, m->Code, m->MouseX - d.ox, m->MouseY - d.oy};
  // The coordinates go through uint16_t first: a negative one, with the pointer left of or above
  // the window, would otherwise sign-extend over the other half of the word. This must run before
  // the reply, as it still reads the message.
  rnd_event(uint64_t(m->Seconds ^ (ULONG(m->Code) << 16)),
            uint64_t(ULONG(uint16_t(m->MouseY)) ^ (ULONG(uint16_t(m->MouseX)) << 16) ^ m->Micros));
  ReplyMsg(&m->ExecMessage);
  return true;
}

// At most 60 stars are written, so out needs 61 bytes. A longer password keeps growing in its
// buffer while the display stands still at 60.
void stars(char* out, size_t n) {
  const size_t k = std::min<size_t>(n, 60);
  memset(out, '*', k);
  out[k] = 0;
}

// Control codes and 127 are refused, and so is a code that would not fit in one byte; 128 to 255
// pass, so accented letters can be typed.
bool typable(UWORD c) { return c >= 32 && c != 127 && c < 256; }

}  // namespace

// Returns what EasyRequestArgs does: buttons are split at '|', the rightmost gives 0 and the
// others count from 1 at the left. "A|B|C" thus yields 1, 2 or 0. A null win is accepted and puts
// the requester on the default public screen.
int ask(const char* title, const char* format, const char* buttons, const char* value) {
  struct EasyStruct es = {sizeof(struct EasyStruct), 0, reinterpret_cast<UBYTE*>(const_cast<char*>(title)),
                          reinterpret_cast<UBYTE*>(const_cast<char*>(format ? format : "")),
                          reinterpret_cast<UBYTE*>(const_cast<char*>(buttons))};
  // The format gets this single argument, so it may hold one %s at most. Text from outside belongs
  // in value, where a percent sign is not interpreted.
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
  // The font is changed only when it differs, and it stays changed for whoever draws next on this
  // RastPort.
  if (ui_font && r->Font != ui_font) SetFont(r, ui_font);
  int len = int(strlen(label));
  while (len > 0 && TextLength(r, reinterpret_cast<CONST_STRPTR>(label), ULONG(len)) > x1 - x0 - 3) len--;
  const int32_t w = TextLength(r, reinterpret_cast<CONST_STRPTR>(label), ULONG(len));
  SetAPen(r, ULONG(pen[4]));
  SetDrMd(r, JAM1);
  // Centred over the inclusive width: from x0 = 0 to x1 = 86 there are 87 pixels, so a label 40
  // wide starts at 23. The 5 rows above the text match the h + 10 height that the dialogs give
  // their buttons.
  Move(r, x0 + (x1 - x0 + 1 - w) / 2, y0 + fb() + 5);
  Text(r, reinterpret_cast<CONST_STRPTR>(label), ULONG(len));
}

// True only for a confirmed password that is not empty; the result is then a terminated string in
// buf of at most size - 1 characters. On the other ways out buf is wiped, so the caller has
// nothing left to clear.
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
    // Tested after the field is painted and before the wait. Waiting first would block on an empty
    // port although the decision has already been made.
    if (decided) break;
    WaitPort(d.w->UserPort);
    In in;
    // The queue is drained before the field is painted again, so several fast keystrokes cost one
    // repaint. A decision stops the draining, and later keys cannot alter the password.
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
            // The removed character is overwritten with the terminator, which keeps buf a valid
            // string of length n after each key.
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
  // Confirming an empty field counts as cancelling, so callers need no separate test for an empty
  // password.
  if (decided < 0 || !buf[0]) {
    wipe(buf, size);
    return false;
  }
  return true;
}

// Gives 1 with the password in buf, or 0 with buf wiped. An existing vault takes one entry, where
// retry only changes the prompt; a new one asks twice and starts over until both entries agree or
// one is cancelled.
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
    // The second copy is cleared as soon as it has been compared, before the requester can keep
    // this function waiting.
    wipe(again, sizeof again);
    if (same) return 1;
    ask(TR("Menadzer hasel"), "%s", "OK", TR("Hasla sie roznia - sprobuj jeszcze raz."));
  }
}

// The answer is the button number from ask: for an update 1 means replace and 0 no; for a new
// login 1 means save, 2 never for this site and 0 not now.
int pw_ask_save_ui(Browser*, const char* site, const char* user, int update) {
  char q[400];
  const char* who = user && *user ? user : TR("bez nazwy uzytkownika");
  snprintf(q, sizeof q, update ? TR("Zaktualizowac zapisane haslo dla\n%s (%s)?") : TR("Zapisac haslo dla\n%s (%s)?"),
           site ? site : "", who);
  // The finished question is passed as the value of a bare "%s", so a percent sign in a site or
  // user name is not taken for a format a second time.
  return ask(TR("Menadzer hasel"), "%s", update ? TR("Aktualizuj|Nie") : TR("Zapisz|Nigdy dla tej strony|Nie teraz"),
             q);
}

// user goes in and out: a name already there is shown and can be edited, and edits stay in it even
// after a cancel. pass starts empty and is wiped when the result is 0. Success needs a name, but
// an empty password is accepted.
int login_ui(Browser*, const char* host, const char* message, char* user, size_t user_size, char* pass,
             size_t pass_size) {
  if (!user || !pass || user_size == 0 || pass_size == 0) return 0;
  pass[0] = 0;
  // Terminates the caller's buffer before strlen runs over it below.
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
  // Both fields start 10 pixels after the wider label: labels of 80 and 50 pixels, drawn from 14,
  // give fx0 = 104. The translated texts decide the width, so it is measured and not fixed.
  const int32_t fx0 = 24 + std::max(dwidth(d, lu), dwidth(d, lp)), fx1 = 406;
  const int32_t top[2] = {2 * h + 24, 3 * h + 40};
  Btn go, cancel;
  dlg_buttons(d, &go, &cancel, 226, 320, TR("Zaloguj"), TR("Anuluj"));
  dbtn(d, go);
  dbtn(d, cancel);
  // Index 0 is the name and 1 the password in text, cap, len and top alike; focus is the index
  // that typing goes to. len must follow each edit, as the strings are not measured again.
  char* text[2] = {user, pass};
  const size_t cap[2] = {user_size, pass_size};
  size_t len[2] = {strlen(user), 0};
  // A name already filled in puts the cursor straight into the password field.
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
        // A long name shows its last 60 characters: with 70 typed, drawing starts at index 10, so
        // the part being typed is favoured over the beginning.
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
            // Code 13 in the name field only moves on to the password; it confirms from the
            // password field.
            if (focus == 0) focus = 1;
            else decided = 1;
          } else if (c == 8) {
            if (len[focus] > 0) text[focus][--len[focus]] = 0;
          } else if (typable(c) && len[focus] < cap[focus] - 1) {
            // The test above leaves room for the terminator: a capacity of 64 takes 63 characters,
            // and further keys are ignored.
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

// ---- The choice list of a select control ----

void port_resignal(struct Window* w) {
  // Messages that came after the decision are the main loop's: its next wait must not sleep on them.
  if (w && w->UserPort && w->UserPort->mp_MsgList.lh_Head->ln_Succ) {
    // On an exec list the head node has a successor only when a message is queued. The signal for
    // it may already have been used up by an earlier wait, so the bit is set again by hand.
    const ULONG bit = 1UL << w->UserPort->mp_SigBit;
    SetSignal(bit, bit);
  }
}

namespace {

// Falls back from label to value to an empty string, so the result is not null and callers can
// measure it directly.
const char* opt_text(const FormField* f, int i) {
  if (f->opt_labels && f->opt_labels[i]) return f->opt_labels[i];
  if (f->opt_values && f->opt_values[i]) return f->opt_values[i];
  return "";
}

// The first form-control fragment of the field in the current tab's layout, as window rows; false when none.
bool field_frag(const FormField* f, int32_t* x0, int32_t* y0, int32_t* w, int32_t* h) {
  Tab* t = br_cur(&br);
  const Layout* l = t ? br_tab_layout(t) : nullptr;
  if (!l || !l->frags) return false;
  for (int32_t i = 0; i < l->nfrags; i++) {
    const Frag& fr = l->frags[i];
    // The match is on the field's address, so f must be the very object the layout refers to. A
    // field split over several fragments is placed by its first.
    if (!(fr.flags & FR_FIELD) || fr.field != f) continue;
    *x0 = pgx0() + fr.x;
    *y0 = cnt_y0 + fr.y - t->scroll_y;
    *w = fr.w;
    *h = fr.h;
    return true;
  }
  return false;
}

struct SelState {
  FormField* f;
  SelBox b;
  int hl;  // the highlighted option
  // What the last paint showed. The value -1 matches no real row, which forces the first sel_paint
  // to draw.
  int shown_hl = -1, shown_first = -1;
};

int32_t row_h() { return ui_fh + 4; }

// Moves the window of rows by the least that brings the highlight in: with 16 rows from 0, a
// highlight at 16 makes first 1.
void sel_keep_visible(SelState* s) {
  if (s->hl < s->b.first) s->b.first = s->hl;
  if (s->hl >= s->b.first + s->b.rows) s->b.first = s->hl - s->b.rows + 1;
}

void sel_scroll(SelState* s, int by) {
  const int n = s->f->n_opts;
  // The top row stays between 0 and n - rows; the inner max keeps the upper bound from going below
  // the lower, which std::clamp does not allow. The highlight stays put and may scroll out of
  // view.
  s->b.first = std::clamp(s->b.first + by, 0, std::max(0, n - s->b.rows));
}

void sel_paint(SelState* s) {
  // Mouse moves come in quickly, and most leave the highlight where it is; without this test each
  // would repaint the list.
  if (s->hl == s->shown_hl && s->b.first == s->shown_first) return;
  s->shown_hl = s->hl;
  s->shown_first = s->b.first;
  const SelBox& b = s->b;
  const FormField* f = s->f;
  const int n = f->n_opts;
  const int32_t rh = row_h();
  const bool knob = n > b.rows;
  uifont();
  box(1, b.x0, b.y0, b.x1, b.y1);
  line(7, b.x0, b.y0, b.x1, b.y0);
  line(7, b.x0, b.y1, b.x1, b.y1);
  line(7, b.x0, b.y0, b.x0, b.y1);
  line(7, b.x1, b.y0, b.x1, b.y1);
  for (int r = 0; r < b.rows && b.first + r < n; r++) {
    const int i = b.first + r;
    const int32_t y = b.y0 + 2 + r * rh;
    if (i == s->hl) box(11, b.x0 + 2, y, b.x1 - 2 - (knob ? 8 : 0), y + rh - 1);
    const char* t = opt_text(f, i);
    const int len = fit(t, int(strlen(t)), b.x1 - b.x0 + 1 - 24);
    text_at(i == f->sel ? 8 : 4, b.x0 + 8, y + 2 + ui_base, t, len);
  }
  if (knob) {
    const int32_t track = b.y1 - b.y0 + 1 - 4;
    // The knob takes the share of the track that the visible rows take of the options: track 192,
    // 16 rows of 40 give 76. The 64-bit product cannot overflow for long lists, and 6 is the least
    // height that can still be seen.
    const int32_t len = std::max<int32_t>(6, int32_t(int64_t(track) * b.rows / n));
    int32_t top = b.y0 + 2 + int32_t(int64_t(track) * b.first / n);
    // The minimum height can push the knob past the end: with 1000 options and first 984 the
    // offset is 188, and 188 + 6 exceeds a track of 192, so it is pulled up to 186.
    top = std::min(top, b.y1 - 2 - len + 1);
    box(10, b.x1 - 4, top, b.x1 - 2, top + len - 1);
  }
}

// The option under a window point, -1 when the point is not on the list's rows.
int sel_row_at(const SelState& s, int32_t x, int32_t y) {
  const SelBox& b = s.b;
  // Points above the first row must be turned away here: the division below rounds towards zero
  // and would count them as row 0.
  if (x < b.x0 || x > b.x1 || y < b.y0 + 2 || y > b.y1) return -1;
  const int r = int((y - b.y0 - 2) / row_h());
  // Catches the two frame rows at the bottom, which divide to r == rows, and any space after the
  // last option.
  if (r >= b.rows || b.first + r >= s.f->n_opts) return -1;
  return b.first + r;
}

bool on_box(const SelBox& b, int32_t x, int32_t y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; }

// Folds ASCII letters only; accented letters have to match exactly.
int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

}  // namespace

// Works out the box without drawing it. A place near the point x, y is prepared first and is
// replaced by one attached to the field when the layout has a fragment for it. Fails only for a
// missing field or one without options.
bool select_place(FormField* f, int32_t x, int32_t y, SelBox* out) {
  if (!f || f->n_opts <= 0) return false;
  const int n = f->n_opts;
  const int32_t rh = row_h();
  // Must come before the measuring, since TextLength uses the font currently set in rp.
  uifont();
  int32_t widest = 0;
  for (int i = 0; i < n; i++) {
    const char* t = opt_text(f, i);
    widest = std::max<int32_t>(widest, TextLength(rp, reinterpret_cast<CONST_STRPTR>(t), ULONG(strlen(t))));
  }
  // The 30 extra pixels cover the text margins and the knob. The inner max keeps the limits in
  // order when the content area is narrower than 140.
  int32_t w = std::clamp<int32_t>(widest + 30, 120, std::max<int32_t>(120, R - L - 20));
  int rows = std::min(n, 16);
  int32_t left = x - 10, top = y + 12;
  // Rows that fit below a point, at least 3 (and no more than there are).
  auto fit_below = [&](int32_t from) { return std::min(rows, std::max(3, int((B - 2 - from) / rh))); };
  // Below the pointer if all the rows fit, else above it, else below with fewer rows and
  // scrolling.
  if (y + 12 + rows * rh > B - 2) {
    if (y - rows * rh - 12 > cnt_y0) top = y - rows * rh - 8;
    else rows = fit_below(y + 12);
  }
  // This fh is the fragment's height and hides the helper fh() for the rest of the function.
  int32_t fx, fy, fw, fh;
  if (field_frag(f, &fx, &fy, &fw, &fh)) {
    // The pointer placement may have cut the rows, so the count starts afresh for the field's
    // position.
    rows = std::min(n, 16);
    left = fx;
    w = std::max(w, fw);
    top = fy + fh + 1;
    if (top + rows * rh + 4 - 1 > B - 2) {
      // Ends the box at fy - 2, leaving one free row above the field, just as top = fy + fh + 1
      // leaves one below it.
      const int32_t above = fy - rows * rh - 5;
      if (above > cnt_y0) top = above;
      else rows = fit_below(top);
    }
  }
  if (left + w - 1 > R - 2) left = R - 2 - w + 1;
  // Applied after the right-hand correction, so the left edge wins when the box is too wide for
  // both.
  if (left < L + 2) left = L + 2;
  out->x0 = left;
  out->x1 = left + w - 1;
  out->y0 = top;
  out->y1 = top + rows * rh + 4 - 1;
  out->rows = rows;
  // Opens with the current option near the middle: option 20 of 40 with 16 rows gives first 12,
  // while option 38 is held at 24 so that no empty rows show.
  out->first = std::clamp(f->sel - rows / 2, 0, std::max(0, n - rows));
  return true;
}

// Runs its own loop on the main window's port until a choice or a dismissal. Returns the option's
// index or -1 and leaves f->sel alone, so applying the choice is the caller's task.
int select_popup(FormField* f, int32_t x, int32_t y) {
  if (!f || f->n_opts <= 0 || !win || !win->UserPort) return -1;
  SelState s{f, {}, 0};
  if (!select_place(f, x, y, &s.b)) return -1;
  const int n = f->n_opts;
  // A field with nothing selected (sel of -1) starts at the first option, so the highlight is a
  // valid index throughout.
  s.hl = std::clamp(f->sel, 0, n - 1);
  int chosen = -1;
  bool done = false;
  while (!done) {
    sel_paint(&s);
    WaitPort(win->UserPort);
    while (!done) {
      auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(win->UserPort));
      if (!m) break;
      const ULONG cls = m->Class;
      const UWORD code = m->Code;
      const int32_t mx = m->MouseX, my = m->MouseY;
      WORD wheel = 0;
      // The wheel data hangs off the message, so it is read before the reply.
      if (cls == IDCMP_EXTENDEDMOUSE && (code & IMSGCODE_INTUIWHEELDATA) && m->IAddress)
        wheel = static_cast<const struct IntuiWheelData*>(m->IAddress)->WheelY;
      ReplyMsg(&m->ExecMessage);
      switch (cls) {
        case IDCMP_MOUSEMOVE: {
          const int r = sel_row_at(s, mx, my);
          // Off the rows the last highlight stays, and the keyboard carries on from there.
          if (r >= 0) s.hl = r;
          break;
        }
        case IDCMP_MOUSEBUTTONS:
          if (code == SELECTDOWN) {
            // Outside the box the result is -1 and the list closes; on its frame the result is
            // also -1, but the next line keeps it open.
            chosen = on_box(s.b, mx, my) ? sel_row_at(s, mx, my) : -1;
            if (chosen < 0 && on_box(s.b, mx, my)) break;  // the list's frame: nothing yet
            done = true;
          } else if (code == MENUDOWN) {
            done = true;
          }
          break;
        case IDCMP_RAWKEY:
          if (code & IECODE_UP_PREFIX) break;
          if (code == RAWKEY_UP || code == RAWKEY_DOWN) {
            s.hl = std::clamp(s.hl + (code == RAWKEY_UP ? -1 : 1), 0, n - 1);
            sel_keep_visible(&s);
          } else if (code == 0x43 || code == 0x44) {
            chosen = s.hl;
            done = true;
          } else if (code == 0x45) {
            done = true;
          } else if (code == RAWKEY_NM_WHEEL_UP || code == RAWKEY_NM_WHEEL_DOWN) {
            sel_scroll(&s, code == RAWKEY_NM_WHEEL_UP ? -3 : 3);
          }
          break;
        case IDCMP_EXTENDEDMOUSE:
          if (wheel) sel_scroll(&s, 3 * wheel);
          break;
        case IDCMP_VANILLAKEY:
          if (code == 13) {
            chosen = s.hl;
            done = true;
          } else if (code == 27) {
            done = true;
          } else if (code > 32 || code == ' ') {
            // The search begins after the highlight and wraps round to it last: with 5 options and
            // the highlight at 3 it tries 4, 0, 1, 2, 3. Pressing the same letter again thus steps
            // through the options that begin with it.
            for (int k = 1; k <= n; k++) {
              const int i = (s.hl + k) % n;
              const char* t = opt_text(f, i);
              // The cast makes bytes above 127 positive; as a signed char they could not equal the
              // key code.
              if (t[0] && lower(uint8_t(t[0])) == lower(code)) {
                s.hl = i;
                sel_keep_visible(&s);
                break;
              }
            }
          }
          break;
        case IDCMP_NEWSIZE:
          // The main loop lays the page out for the new size once the list is gone.
          resize_note();
          done = true;
          break;
        case IDCMP_REFRESHWINDOW:
          BeginRefresh(win);
          EndRefresh(win, TRUE);
          break;
        case IDCMP_CLOSEWINDOW: done = true; break;
        default: break;
      }
    }
  }
  port_resignal(win);
  // Paints the page over the list, which was drawn straight into the window and saved nothing of
  // what lay beneath.
  draw_all();
  return chosen;
}

// ---- The about box ----

const char* about_build_date = __DATE__;
// Both stamps are set when this source is compiled, so a build that reuses its object keeps the
// earlier time.
const char* about_build_time = __TIME__;

namespace {

constexpr const char* kAboutVersion = "0.9.598";
constexpr const char* kAboutSite = "https://www.vardeklabs.pl/";
// The empty entry draws nothing, but about_box still moves down a line for it, which makes the gap
// before the build line.
const char* const kAboutLines[3] = {"Lekka przegladarka WWW dla Amigi",
                                    "Strony, style, obrazki i wideo z wlasnych silnikow", ""};

}  // namespace

void about_box() {
  struct Library* icon_lib = OpenLibrary(ICONNAME, 37);
  struct Screen* scr = win ? win->WScreen : nullptr;
  struct DiskObject* icon = nullptr;
  // GetIconTags and DrawIconState need icon.library 44; older versions take the GetDiskObject and
  // DrawImage path. The same flag must pick both the loading and the drawing.
  const bool current = icon_lib && icon_lib->lib_Version >= 44;
  if (icon_lib)
    icon = current && scr ? GetIconTags(reinterpret_cast<CONST_STRPTR>("PROGDIR:Korvane"), ICONGETA_Screen, scr,
                                        TAG_DONE)
                          : GetDiskObject(reinterpret_cast<CONST_STRPTR>("PROGDIR:Korvane"));
  struct TextFont* title_font = nullptr;
  if (pg_diskfont) {
    struct TextAttr ta = {const_cast<STRPTR>("helvetica.font"), 24, FSF_BOLD, 0};
    title_font = OpenDiskFont(&ta);
  }
  // Shared by the failed opening and the normal end. The icon is freed before its library is
  // closed, as FreeDiskObject is a call into that library.
  auto release = [&] {
    if (title_font) CloseFont(title_font);
    if (icon) FreeDiskObject(icon);
    if (icon_lib) CloseLibrary(icon_lib);
  };
  const int h = fh(), b = fb();
  Dlg d;
  if (!dlg_open(&d, TR("O programie Korvane"), 440, 2 * h + 234)) {
    release();
    return;
  }
  dfill(d, 1, 0, 0, d.iw - 1, d.ih - 1);
  if (icon) {
    if (current)
      DrawIconState(d.r, icon, nullptr, d.ox + 22, d.oy + 22, IDS_NORMAL, ICONDRAWA_Frameless, TRUE,
                    ICONDRAWA_Borderless, TRUE, TAG_DONE);
    else if (icon->do_Gadget.GadgetRender)
      DrawImage(d.r, static_cast<const struct Image*>(icon->do_Gadget.GadgetRender), d.ox + 22, d.oy + 22);
  }
  // If the large font could not be opened, the title uses the UI font, and the baseline and
  // following rows are taken from whichever was chosen.
  struct TextFont* tf = title_font ? title_font : ui_font;
  if (tf) SetFont(d.r, tf);
  dtext(d, 4, 110, 22 + (tf ? tf->tf_Baseline : b), "Korvane", 7);
  // The lines below are measured and spaced with the UI font's height, so the title font must not
  // stay set.
  if (ui_font) SetFont(d.r, ui_font);
  char line[96];
  int32_t y = 26 + (tf ? tf->tf_YSize : h);
  snprintf(line, 64, TR("Wersja %s"), kAboutVersion);
  dtext(d, 8, 110, y + b, line, int(strlen(line)), d.iw - 8);
  y += h + 8;
  for (const char* l : kAboutLines) {
    if (*l) {
      const char* t = TR(l);
      dtext(d, 4, 110, y + b, t, int(strlen(t)), d.iw - 8);
    }
    y += h + 2;
  }
  snprintf(line, sizeof line, TR("Kompilacja: %s, %s"), about_build_date, about_build_time);
  dtext(d, 5, 110, y + b, line, int(strlen(line)), d.iw - 8);
  y += h + 2;
  // Decided at run time by looking for a resident module of that name in the running system.
  snprintf(line, sizeof line, "AArch64, C++20%s", FindResident(reinterpret_cast<CONST_STRPTR>("MorphOS")) ?
                                                      ", MorphOS" : ", OS 3.1+");
  dtext(d, 5, 110, y + b, line, int(strlen(line)), d.iw - 8);
  y += h + 8;
  const struct {
    int slot;
    const char* text;
  } credits[3] = {{4, TR("Autor: Vardek")}, {5, "kontakt@vardeklabs.pl"}, {4, TR("Testy: uzytkownicy forum Amigi")}};
  for (const auto& c : credits) {
    dtext(d, c.slot, 110, y + b, c.text, int(strlen(c.text)), d.iw - 8);
    y += h + 2;
  }
  const int32_t site_y = y;
  // The width returned is that of the text as drawn, so the underline and the click area keep to
  // it even when the address is cut.
  const int32_t site_w = dtext(d, 8, 110, site_y + b, kAboutSite, int(strlen(kAboutSite)), d.iw - 8);
  dfill(d, 8, 110, site_y + b + 1, 110 + site_w - 1, site_y + b + 1);
  const int32_t by1 = d.ih - 1 - 12, by0 = by1 - (h + 10);
  const Btn ok = {344, by0, 424, by1, "OK"};
  dbtn(d, ok);
  bool done = false, open_site = false;
  while (!done) {
    WaitPort(d.w->UserPort);
    In in;
    while (!done && dlg_take(d, &in)) {
      switch (in.cls) {
        case IDCMP_CLOSEWINDOW: done = true; break;
        case IDCMP_VANILLAKEY:
          done = in.code == 13 || in.code == 27 || in.code == ' ';
          break;
        case IDCMP_MOUSEBUTTONS:
          if (in.code != SELECTUP) break;
          if (ok.hit(in.x, in.y)) {
            done = true;
          } else if (in.x >= 110 && in.x < 110 + site_w && in.y >= site_y && in.y < site_y + h) {
            done = open_site = true;
          }
          break;
        default: break;
      }
    }
  }
  // The window goes before the fonts and icon that were used in it.
  dlg_close(&d);
  release();
  // The new tab is opened only once the box is closed and its resources are released; the click
  // itself just sets the flag.
  if (open_site) bracketed([] { br_new_tab(&br, kAboutSite); });
}
