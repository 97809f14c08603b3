// The two editors the browser draws itself: the address field (keys, clicks, word and line selection, typed text
// handed to navigation, suggestions from history) and the page's text fields; and the clipboard, unit 0 as IFF
// FTXT.
#include <libraries/iffparse.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/iffparse.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "engine/layout.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

// Keys and clicks change a text in place through a caret and an anchor, and one range function per
// editor turns these into the selection that copying and deleting share. The address field works
// on url_edit and hands a finished text to go, while page fields work on the value of pg_focus,
// inside the document itself. Focusing one editor takes the focus from the other. The suggestion
// list is rebuilt from history by sug_update, and sug_close must come before a load so that go
// finds no list left to paint over. Carets and anchors are clamped before use, because the texts
// can change between two events.
char sug_url[8][256];
char sug_title[8][80];
// Row picked in the list; -1 means none, and Enter then opens the typed text instead of a
// suggestion.
int sug_sel = -1;
int32_t sug_y0, sug_y1;

namespace {

constexpr int32_t kUrlMax = 1534;  // characters the address field takes
int click_n;                       // the current click series of the address field, 1 to 3
uint32_t click_sec, click_mic;
int32_t click_x;
// False until the first click, so that the zero times above are not compared as if they were a
// click.
bool click_seen;

// Width in pixels of the first n bytes in the font rp currently holds, so callers select the
// interface font before measuring.
int32_t tlen(const char* s, int32_t n) {
  return n > 0 ? TextLength(rp, reinterpret_cast<CONST_STRPTR>(s), ULONG(n)) : 0;
}

int32_t ulen() { return int32_t(strnlen(url_edit, sizeof url_edit - 1)); }

// A live step or a new layout may have shortened a text under its caret and anchor.
void url_clamp() {
  // The terminator is forced first, since the length and the limits below depend on it.
  url_edit[sizeof url_edit - 1] = 0;
  const int32_t n = ulen();
  url_cur = std::clamp<int32_t>(url_cur, 0, n);
  url_off = std::clamp<int32_t>(url_off, 0, n);
  // An anchor of -1 means no selection, so it is limited to -1..n, while the caret stays within
  // 0..n.
  if (url_sa > n) url_sa = n;
  if (url_sa < -1) url_sa = -1;
}

int32_t flen() { return pg_focus && pg_focus->value ? int32_t(strlen(pg_focus->value)) : 0; }

// Negative anchors of -1 and -2 pass unchanged; fsel takes either as no selection.
void fld_clamp() {
  const int32_t n = flen();
  pg_focus_cur = std::clamp<int32_t>(pg_focus_cur, 0, n);
  if (pg_focus_sa > n) pg_focus_sa = n;
  if (pg_focus_sa < -2) pg_focus_sa = -1;
}

// Removes the bytes from a up to but not including b; a range that is empty or outside the text
// changes nothing.
void del_range(char* text, int32_t a, int32_t b) {
  const size_t n = strlen(text);
  if (a < 0 || b <= a || size_t(b) > n) return;
  // The count includes the terminator: for "abcdef" with a 1 and b 3, 6 - 3 + 1 = 4 bytes move and
  // "adef" remains.
  memmove(text + a, text + b, n - size_t(b) + 1);
}

void full_repaint() { draw_all(); }

void close_overlays() {
  if (panel || ctx_open) {
    panel = 0;
    ctx_open = 0;
    full_repaint();
  }
}

void sug_cancel() { sug_due = 0; }

// Returns a pointer into s, not a copy. The match is case-sensitive, so a scheme in capitals
// stays.
const char* strip_scheme(const char* s) {
  if (!strncmp(s, "http://", 7)) return s + 7;
  if (!strncmp(s, "https://", 8)) return s + 8;
  return s;
}

}  // namespace

// ---- The address field ----

void url_focus_on() {
  if (pg_focus) field_unfocus();
  if (panel) {
    panel = 0;
    full_repaint();
  }
  Tab* t = br_cur(&br);
  const char* a = t ? t->url : "";
  // Only the first ten characters are compared, so an address that merely begins with about:home
  // also gives an empty field.
  snprintf(url_edit, sizeof url_edit, "%s", strncmp(a, "about:home", 10) ? a : "");
  url_focus = 1;
  // With everything selected, the first typed character replaces the whole address.
  url_selall = 1;
  url_sa = -1;
  url_cur = ulen();
  url_off = 0;
  draw_url();
}

void url_focus_off() {
  sug_close();
  url_focus = 0;
  url_drag = 0;
  draw_url();
}

// Gives the selection as a half-open range and returns 1, or 0 when nothing is selected.
// Select-all wins over the anchor; otherwise anchor and caret may lie in either order, so anchor 7
// with caret 3 gives 3..7.
int url_rng(int32_t* a, int32_t* b) {
  url_clamp();
  const int32_t n = ulen();
  if (url_selall && n) {
    *a = 0;
    *b = n;
    return 1;
  }
  if (url_sa < 0 || url_sa == url_cur) return 0;
  *a = std::min(url_sa, url_cur);
  *b = std::min(std::max(url_sa, url_cur), n);
  return *a < *b;
}

int url_cut() {
  int32_t a = 0, b = 0;
  const int got = url_rng(&a, &b);
  if (got) {
    del_range(url_edit, a, b);
    url_cur = a;
    // The view is pulled back when it began after the cut, or the caret would lie left of the
    // visible text.
    if (url_off > a) url_off = a;
  }
  // The selection is dropped even when nothing was cut, so a plain click's anchor cannot turn into
  // a selection once typing moves the caret.
  url_sa = -1;
  url_selall = 0;
  return got;
}

// Finds the caret position nearest to a window x. Left of the text gives the first visible
// character, and right of it gives the text's length.
int32_t url_pos(int32_t x) {
  url_clamp();
  uifont();
  const int32_t n = ulen(), x0 = url_x0 + 8;
  for (int32_t i = url_off; i < n; i++) {
    const int32_t w0 = tlen(url_edit + url_off, i - url_off), w1 = tlen(url_edit + url_off, i + 1 - url_off);
    // The midpoint of a character decides its side: with edges at 20 and 28 pixels, an offset up
    // to 24 falls before it and 25 goes on to the next.
    if (x - x0 <= (w0 + w1) / 2) return i;
  }
  return n;
}

// Word characters for the double click. The percent sign counts, so "a%20b" is one word, while
// dots, slashes and hyphens end it.
int url_wch(int c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 128 || u == '%' || (u < 128 && isalnum(u));
}

// The capacity includes the terminator, and text that does not fit is cut off: capacity 10 with 7
// characters present leaves room for 2. The text must not lie inside the buffer.
void insert_text(char* buffer, int32_t capacity, int32_t* caret, const char* text) {
  const int32_t n = int32_t(strlen(buffer)), add = int32_t(strlen(text));
  const int32_t room = std::max<int32_t>(0, capacity - 1 - n), k = std::min(add, room);
  const int32_t at = std::clamp<int32_t>(*caret, 0, n);
  if (k <= 0) return;
  // The tail moves together with its terminator, which opens a gap of k bytes at the caret.
  memmove(buffer + at + k, buffer + at, size_t(n - at) + 1);
  memcpy(buffer + at, text, size_t(k));
  *caret = at + k;
}

void go(const char* text) {
  Tab* t = br_cur(&br);
  if (!t) return;
  snprintf(go_url, sizeof go_url, "%s", text);  // shown only; the whole text is opened
  draw_url();
  if (sug_y1 > sug_y0) {
    // The rows the list covered are limited to the content area before the page is drawn over
    // them.
    const int32_t y0 = std::max(sug_y0, cnt_y0), y1 = std::min(sug_y1 + 2, cnt_y1);
    if (y0 <= y1) draw_content_rows(y0, y1);
  }
  busy(1);
  br_open_input(&br, t, text);  // typed input: the core marks the navigation as the user's
  go_url[0] = 0;
  uifont();
  busy(0);
  after_load();
}

int url_key(int key) {
  close_overlays();
  url_clamp();
  int32_t a = 0, b = 0;
  switch (key) {
    case 22: {
      char clip_text[1536];
      // The clipboard is read before the selection is cut, and the cut happens even when the
      // clipboard holds no text.
      paste_clip(clip_text, 1536);
      url_cut();
      // A capacity of 1535 leaves 1534 characters, the same limit that kUrlMax sets for typing.
      insert_text(url_edit, 1535, &url_cur, clip_text);
      draw_url();
      return 1;
    }
    case 1:
      url_selall = 1;
      draw_url();
      return 1;
    case 3:
    case 24:
      // Without a selection, copying takes the whole address while cutting does nothing.
      if (url_rng(&a, &b)) {
        char sel[1536];
        snprintf(sel, sizeof sel, "%.*s", int(b - a), url_edit + a);
        copy_clip(sel);
        if (key == 24) {
          url_cut();
          draw_url();
          sug_update();
        }
      } else if (key == 3) {
        copy_clip(url_edit);
      }
      return 1;
    case 13: {
      if (nsug && sug_sel >= 0) {
        sug_open(sug_sel);
        return 1;
      }
      char text[1536];
      // Navigation gets a local copy, so it does not depend on url_edit, which can change while
      // the page loads.
      snprintf(text, sizeof text, "%s", url_edit);
      sug_cancel();
      sug_close();
      url_sa = -1;
      url_focus = 0;
      url_drag = 0;
      draw_url();
      go(text);
      return 1;
    }
    case 27:
      // Escape works in two steps: it first closes an open list, and the next press leaves the
      // field.
      if (nsug) sug_close();
      else url_focus_off();
      return 1;
    default: break;
  }
  if (key == 8 || key == 127 || (key >= 32 && key <= 255)) {
    const bool del = key == 8 || key == 127;
    // The cut must stand first in this test: it also has to run for a typed character, which
    // replaces the selection and then goes on to be inserted below.
    if (url_cut() && del) {  // deleting the selection is the whole of Backspace and Del
      draw_url();
      sug_update();
      return 1;
    }
    int32_t n = ulen();
    if (key == 127) {
      if (url_cur < n) del_range(url_edit, url_cur, url_cur + 1);
    } else if (key == 8) {
      if (url_cur > 0) {
        del_range(url_edit, url_cur - 1, url_cur);
        url_cur--;
      }
    } else if (n < kUrlMax) {
      const char c[2] = {char(key), 0};
      insert_text(url_edit, int32_t(sizeof url_edit), &url_cur, c);
    }
    draw_url();
    // The history search waits for a pause: each further key moves the due time to 150 ms after
    // itself.
    sug_due = uint64_t(plat_ms()) + 150;
    return 1;
  }
  draw_url();
  return 1;
}

// One click places the caret, a second selects the word and a third selects everything. A series
// continues only without Shift, in a focused field, within the system's double-click time and less
// than 4 pixels away.
void url_click(int32_t x, int shift) {
  const uint32_t s = ev_sec, m = ev_mic;
  if (url_focus && !shift && click_seen && DoubleClick(click_sec, click_mic, s, m) && std::abs(x - click_x) < 4)
    click_n = std::min(click_n + 1, 3);
  else
    click_n = 1;
  click_sec = s;
  click_mic = m;
  click_x = x;
  click_seen = true;
  url_clamp();
  if (click_n >= 3) {
    url_selall = 1;
    url_drag = 0;
  } else if (click_n == 2) {
    const int32_t n = ulen();
    int32_t i = url_pos(x);
    // A click past the end counts as one on the last character.
    if (i == n && n > 0) i--;
    url_selall = 0;
    if (n == 0) {
      url_sa = -1;
      url_cur = 0;
    } else if (url_wch(url_edit[i])) {
      int32_t a = i, b = i;
      while (a > 0 && url_wch(url_edit[a - 1])) a--;
      while (b < n && url_wch(url_edit[b])) b++;
      url_sa = a;
      url_cur = b;
    } else {
      url_sa = i;
      url_cur = i + 1;
    }
    url_drag = 0;
  } else {
    // The earlier focus is remembered because url_focus_on reloads the text and selects all of it,
    // and Shift may only extend a selection that existed before. Focusing must also come before
    // url_pos, which measures the new text.
    const bool was = url_focus;
    if (!url_focus) url_focus_on();
    if (shift && was) {
      // With everything selected, Shift and a click keep the part from the start to the click.
      if (url_selall) url_sa = 0;
      else if (url_sa < 0) url_sa = url_cur;
    } else {
      url_sa = -1;
    }
    url_selall = 0;
    url_cur = url_pos(x);
    // The anchor starts at the caret, which url_rng reports as no selection until the caret moves
    // away from it.
    if (url_sa < 0) url_sa = url_cur;
    url_drag = 1;
  }
  draw_url();
}

// ---- Suggestions ----

int ci_has(const char* hay, const char* needle) {
  if (!*needle) return 1;
  for (const char* h = hay; *h; h++) {
    size_t i = 0;
    while (needle[i] && h[i] && tolower(static_cast<unsigned char>(h[i])) ==
                                    tolower(static_cast<unsigned char>(needle[i])))
      i++;
    if (!needle[i]) return 1;
  }
  return 0;
}

void sug_update() {
  // The old row count and bottom edge choose the repaint below: a vanished list, a new one, or one
  // redrawn in place.
  const int before = nsug;
  const int32_t old_y1 = sug_y1;
  nsug = 0;
  sug_sel = -1;
  sug_due = 0;
  const char* q = strip_scheme(url_edit);
  if (strlen(q) >= 2 && br.url_sug) {
    static HistoryEntry h;
    for (int i = 0; nsug < 8 && hist_get(i, &h); i++) {
      const char* url = h.url;
      const char* title = h.title;
      if (!ci_has(url, q) && !ci_has(title, q)) continue;
      snprintf(sug_url[nsug], sizeof sug_url[nsug], "%.255s", url);  // a suggestion keeps 255 characters
      snprintf(sug_title[nsug], sizeof sug_title[nsug], "%.79s", title);
      nsug++;
    }
  }
  if (!win) return;
  if (before && !nsug) {
    sug_y0 = sug_y1 = 0;
    draw_content_rows(cnt_y0, cnt_y1);
    draw_bmbar();
  } else if (!before) {
    if (nsug) sug_draw();
  } else {
    sug_draw_k(1);
    if (sug_y1 < old_y1) {
      // A list that became shorter uncovers the page between its new and its old bottom edge, and
      // only that strip is redrawn.
      const int32_t y0 = std::max(sug_y1 + 1, cnt_y0), y1 = std::min(old_y1 + 2, cnt_y1);
      if (y0 <= y1) draw_content_rows(y0, y1);
    }
  }
}

void sug_draw() { sug_draw_k(0); }

// With keep set, the frame is not cleared in one piece; edges and rows are wiped separately, so an
// open list does not blank out while typing.
void sug_draw_k(int keep) {
  if (!win || !nsug) return;
  uifont();
  const int32_t fh6 = ui_fh + 6, rh = fh6 + fh6 / 2;
  sug_y0 = nav_y1 + 2;
  // The height rounds once for the whole list but rh rounds down per row. With ui_fh 9 and three
  // rows, the rows take 3 * 22 = 66 pixels while the list reserves 68 plus 4.
  sug_y1 = sug_y0 + 4 + nsug * fh6 + (nsug * fh6 + 1) / 2;
  if (!keep) {
    box(1, url_x0, sug_y0, url_x1, sug_y1);
  } else {
    box(1, url_x0, sug_y0, url_x1, sug_y0 + 1);
    box(1, url_x0 + 1, sug_y0, url_x0 + 1, sug_y1);
    box(1, url_x1 - 1, sug_y0, url_x1 - 1, sug_y1);
    // Wipes the strip that rounding leaves below the last row: in that example, from 68 to 71
    // pixels under the top.
    if (sug_y0 + 2 + nsug * rh <= sug_y1 - 1) box(1, url_x0, sug_y0 + 2 + nsug * rh, url_x1, sug_y1 - 1);
  }
  line(7, url_x0, sug_y0, url_x0, sug_y1);
  line(7, url_x1, sug_y0, url_x1, sug_y1);
  line(7, url_x0, sug_y1, url_x1, sug_y1);
  for (int i = 0; i < nsug; i++) sug_row(i, keep);
}

void sug_row(int i, int keep) {
  if (i < 0 || i >= nsug) return;
  const int32_t fh6 = ui_fh + 6, rh = fh6 + fh6 / 2, y = sug_y0 + i * rh;
  if (i == sug_sel) box(11, url_x0 + 2, y + 2, url_x1 - 2, y + 1 + rh);
  else if (keep) box(1, url_x0 + 2, y + 2, url_x1 - 2, y + 1 + rh);
  const int32_t w = url_x1 - url_x0, base = y + 4 + ui_base;
  // An entry without a title shows its address in both halves of the row.
  const char* title = sug_title[i][0] ? sug_title[i] : sug_url[i];
  text_at(4, url_x0 + 8, base, title, fit(title, int(strlen(title)), w / 2 - 12));
  text_at(6, url_x0 + w / 2, base, sug_url[i], fit(sug_url[i], int(strlen(sug_url[i])), w / 2 - 8));
}

void sug_open(int i) {
  if (i < 0 || i >= nsug) return;
  char url[256];
  // The address is copied out because a later sug_update may reuse the row.
  snprintf(url, sizeof url, "%s", sug_url[i]);
  sug_cancel();
  sug_close();
  url_focus = 0;
  url_drag = 0;
  draw_url();
  go(url);
}

void sug_close() {
  if (!nsug) return;
  // The count is zeroed before the repaint, so drawing already sees the list as closed.
  nsug = 0;
  sug_sel = -1;
  sug_y0 = sug_y1 = 0;
  if (!win) return;
  draw_content_rows(cnt_y0, cnt_y1);
  draw_bmbar();
}

// ---- Page fields ----

void redraw_field(FormField* field) {
  Tab* t = br_cur(&br);
  if (!field || !t || !win) return;
  const Layout* lay = br_tab_layout(t);
  if (!lay) return;
  for (int32_t i = 0; i < lay->nfrags; i++) {
    const Frag& f = lay->frags[i];
    if (!(f.flags & FR_FIELD) || f.field != field) continue;
    const int32_t y0 = std::max(f.y - t->scroll_y + cnt_y0, cnt_y0);
    const int32_t y1 = std::min(f.y + f.h - 1 - t->scroll_y + cnt_y0, cnt_y1);
    if (y0 <= y1) draw_content_rows(y0, y1);
  }
}

void field_focus(FormField* field) {
  if (url_focus) url_focus_off();
  FormField* old = pg_focus;
  pg_focus = field;
  // The focus must be set first, since flen measures the focused field; the caret then goes to the
  // end.
  pg_focus_cur = flen();
  pg_focus_sa = -1;
  if (old && old != field) redraw_field(old);
  redraw_field(field);
}

void field_unfocus() {
  FormField* f = pg_focus;
  // Focus is cleared before the redraw, so the field is drawn as one without a caret.
  pg_focus = nullptr;
  pg_focus_sa = -1;
  fld_drag = 0;
  redraw_field(f);
}

void field_point(int32_t x, int32_t y) {
  pg_ta_click_x = x;
  pg_ta_click_y = y;
}

// Counterpart of url_rng for page fields. There is no select-all flag here: selecting all puts the
// anchor at 0 and the caret at the end.
int fsel(int32_t* a, int32_t* b) {
  fld_clamp();
  if (pg_focus_sa < 0 || pg_focus_sa == pg_focus_cur) return 0;
  const int32_t n = flen();
  *a = std::min(std::min(pg_focus_sa, pg_focus_cur), n);
  *b = std::min(std::max(pg_focus_sa, pg_focus_cur), n);
  return *a < *b;
}

int fsel_del() {
  int32_t a = 0, b = 0;
  const int got = fsel(&a, &b);
  if (got && pg_focus) {
    del_range(pg_focus->value, a, b);
    pg_focus_cur = a;
  }
  pg_focus_sa = -1;
  return got;
}

namespace {

void field_submit(FormField* f) {
  Tab* t = br_cur(&br);
  // Focus goes first, because the submit may replace the document that pg_focus points into.
  // Without a form, nothing more happens.
  field_unfocus();
  if (f->form && t) bracketed([&] { br_submit(&br, t, f, nullptr); });
}

}  // namespace

// Edits the focused field and redraws it at the end when changed is set. Submitting, leaving and
// moving to another field return early, since those paths do their own drawing.
int field_key(int key) {
  FormField* f = pg_focus;
  if (!f || !f->value) return 1;
  pg_ta_free = 0;
  fld_clamp();
  const int32_t cap = f->cap;
  const bool ta = f->type == FT_TEXTAREA, pw = f->type == FT_PASSWORD;
  int32_t a = 0, b = 0;
  bool changed = true;
  switch (key) {
    case 3:
    case 24: {
      const int got = fsel(&a, &b);
      if (!got && key == 24) return 1;
      char text[4096];
      // A password is not put on the clipboard: an empty text is copied in its place.
      if (pw) text[0] = 0;
      else if (got) snprintf(text, sizeof text, "%.*s", int(b - a), f->value + a);
      else snprintf(text, sizeof text, "%s", f->value);
      copy_clip(text);
      if (key == 3) return 1;
      fsel_del();
      break;
    }
    case 1:
      pg_focus_sa = 0;
      pg_focus_cur = flen();
      break;
    case 8:
    case 127:
      if (!fsel_del()) {
        if (key == 8 && pg_focus_cur > 0) {
          del_range(f->value, pg_focus_cur - 1, pg_focus_cur);
          pg_focus_cur--;
        } else if (key == 127 && pg_focus_cur < flen()) {
          del_range(f->value, pg_focus_cur, pg_focus_cur + 1);
        }
      }
      break;
    case 13:
      // Enter adds a line in a text area with several rows or without a form; a one-row area
      // inside a form submits like a plain field.
      if (ta && (f->rows > 1 || !f->form)) {
        fsel_del();
        if (flen() < cap - 2) insert_text(f->value, cap, &pg_focus_cur, "\n");
        break;
      }
      field_submit(f);
      return 1;
    case 27:
      field_unfocus();
      return 1;
    case 9:
      if (ta) {
        fsel_del();
        insert_text(f->value, cap, &pg_focus_cur, "    ");
        break;
      }
      // This path reports the change to the core after leaving the field, and does not move on to
      // the next one.
      if (f->ch) {
        Tab* t = br_cur(&br);
        field_unfocus();
        if (t) bracketed([&] { br_field_changed(&br, t, f); });
        return 1;
      }
      {
        // Skips fields that take no typed text. After the last one the focus is dropped and does
        // not wrap round.
        FormField* n = f->next;
        while (n && n->type != FT_TEXT && n->type != FT_PASSWORD && n->type != FT_TEXTAREA) n = n->next;
        if (n) field_focus(n);
        else field_unfocus();
      }
      return 1;
    case 22: {
      fsel_del();
      char text[512];
      // At most 511 characters are taken, and paste_clip has already turned line breaks into
      // spaces, so even a text area receives one line.
      paste_clip(text, sizeof text);
      insert_text(f->value, cap, &pg_focus_cur, text);
      break;
    }
    default:
      if (key >= 32 && key <= 255 && key != 127) {
        fsel_del();
        if (flen() < cap - 1) {
          const char c[2] = {char(key), 0};
          insert_text(f->value, cap, &pg_focus_cur, c);
        }
      } else {
        pg_focus_sa = -1;
        changed = false;
      }
      break;
  }
  if (changed) redraw_field(f);
  return 1;
}

// ---- The clipboard ----

void copy_clip(const char* text) {
  struct Library* lib = OpenLibrary(IFFPARSENAME, 37);
  if (!lib) return;
  bool ok = false;
  const LONG n = LONG(strlen(text));
  if (IFFHandle* iff = AllocIFF()) {
    if (ClipboardHandle* ch = OpenClipboard(0)) {
      iff->iff_Stream = reinterpret_cast<IPTR>(ch);
      InitIFFasClip(iff);
      if (OpenIFF(iff, IFFF_WRITE) == 0) {
        // A FORM of type FTXT holds one CHRS chunk with the text. The sizes are unknown here, and
        // the library fills them in when each chunk is popped.
        if (PushChunk(iff, ID_FTXT, ID_FORM, IFFSIZE_UNKNOWN) == 0) {
          if (PushChunk(iff, 0, ID_CHRS, IFFSIZE_UNKNOWN) == 0) {
            ok = WriteChunkBytes(iff, text, n) == n;
            // PopChunk stands before ok in the test so that it runs even after a failed write.
            ok = PopChunk(iff) == 0 && ok;
          }
          ok = PopChunk(iff) == 0 && ok;
        }
        CloseIFF(iff);
      }
      CloseClipboard(ch);
    }
    FreeIFF(iff);
  }
  CloseLibrary(lib);
  if (ok) snprintf(status_msg, sizeof status_msg, TR("Skopiowano do schowka: %.120s"), text);
  else snprintf(status_msg, sizeof status_msg, "%s", TR("Nie moge zapisac do schowka"));
  if (win) draw_status();
}

// Returns the text's length, or 0 with an empty buffer when there is no text or a step fails.
int paste_clip(char* buffer, int32_t size) {
  if (size <= 0) return 0;
  buffer[0] = 0;
  struct Library* lib = OpenLibrary(IFFPARSENAME, 37);
  if (!lib) return 0;
  LONG got = 0;
  if (IFFHandle* iff = AllocIFF()) {
    if (ClipboardHandle* ch = OpenClipboard(0)) {
      iff->iff_Stream = reinterpret_cast<IPTR>(ch);
      InitIFFasClip(iff);
      if (OpenIFF(iff, IFFF_READ) == 0) {
        // Parsing stops with 0 on entering the text chunk. A clip of another kind, such as a
        // picture, ends the scan with an error and gives no text.
        if (StopChunk(iff, LONG(ID_FTXT), LONG(ID_CHRS)) == 0 && ParseIFF(iff, IFFPARSE_SCAN) == 0) {
          got = ReadChunkBytes(iff, buffer, size - 1);
          // A negative count is an error code and would index before the buffer below.
          if (got < 0) got = 0;
        }
        CloseIFF(iff);
      }
      CloseClipboard(ch);
    }
    FreeIFF(iff);
  }
  CloseLibrary(lib);
  buffer[got] = 0;
  int32_t n = int32_t(strlen(buffer));  // a NUL in the chunk ends the text
  // Whitespace controls become spaces and trailing spaces are trimmed, so "a", newline, "b",
  // newline gives "a b" and length 3.
  for (int32_t i = 0; i < n; i++)
    if (buffer[i] == '\t' || buffer[i] == '\n' || buffer[i] == '\r') buffer[i] = ' ';
  while (n > 0 && buffer[n - 1] == ' ') buffer[--n] = 0;
  return n;
}
