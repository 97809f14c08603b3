// The keyboard: translated and raw keys, the find bar's query, the commands keys and clicks share (tabs, help,
// page selection and its copy).
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "engine/layout.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"


namespace {

// Each mask covers both keys of a pair, so a test like qual & kShift is true for either side.
constexpr UWORD kShift = IEQUALIFIER_LSHIFT | IEQUALIFIER_RSHIFT;
constexpr UWORD kAmiga = IEQUALIFIER_LCOMMAND | IEQUALIFIER_RCOMMAND;
constexpr UWORD kCtrl = IEQUALIFIER_CONTROL;
constexpr UWORD kAlt = IEQUALIFIER_LALT | IEQUALIFIER_RALT;

// With an Amiga key held these keys are their letters whatever the keymap says, so that shortcuts stay put.
constexpr struct {
  // Raw codes name a key's position, so the match does not depend on the keymap. Every letter goes
  // through handle_vanilla, which folds it to a control code; 9 is already the code for Tab and
  // passes unchanged.
  UWORD raw;
  char letter;
} kAmigaKeys[13] = {{0x14, 't'}, {0x11, 'w'}, {0x28, 'l'}, {0x13, 'r'}, {0x10, 'q'}, {0x33, 'c'}, {0x34, 'v'},
                    {0x32, 'x'}, {0x20, 'a'}, {0x42, 9},   {0x22, 'd'}, {0x25, 'h'}, {0x19, 'p'}};

constexpr UWORD kRawEsc = 0x45, kRawF1 = 0x50, kRawF3 = 0x52, kRawF5 = 0x54, kRawF6 = 0x55, kRawHelp = 0x5F,
                kRawHome = 0x70, kRawEnd = 0x71, kWheelUp = 0x7A, kWheelDown = 0x7B;

// Two text lines less than the content height, so a reader keeps some context across a page jump.
int32_t page_step() { return cnt_y1 - cnt_y0 + 1 - 2 * pg_line_h() + 1; }

bool focused() { return url_focus || pg_focus; }

void go_back(Tab* t) {
  if (t) bracketed([&] { br_back(&br, t); });
}
void go_forward(Tab* t) {
  if (t) bracketed([&] { br_forward(&br, t); });
}
void reload(Tab* t) {
  if (t) bracketed([&] { br_reload(&br, t); });
}

// The remainder wraps from the last tab to the first: with three tabs, current 2 gives (2 + 1) % 3
// = 0. The count test keeps the division away from zero.
void next_tab() {
  if (br.tab_count > 0) switch_tab((br.current + 1) % br.tab_count);
}


void bookmark_here() {
  Tab* t = br_cur(&br);
  if (!t) return;
  br_bookmark_add(&br, t);
  if (br.bmbar) draw_bmbar();
  draw_nav();
}

// Esc without a focus: stop a live page, then close what is open, then drop the selection.
bool esc_step(Tab* t) {
  // Each Esc performs one step. An open menu, a panel or a focus goes ahead of stopping the page,
  // and clearing live lets the next Esc reach the later steps.
  if (t && t->live && !ctx_open && !focused() && !panel) {
    t->live = 0;
    t->timer_due = 0;
    pg_logf("Esc - strona na zywo zatrzymana");
    snprintf(status_msg, sizeof status_msg, "%s",
             TR("JavaScript zatrzymany (Esc) - odswiez strone, zeby uruchomic ponownie"));
    draw_status();
    return true;
  }
  if (ctx_open) {
    ctx_open = 0;
    draw_all();
    return true;
  }
  if (panel) {
    panel = 0;
    draw_all();
    return true;
  }
  // With a focus this returns false, so handle_vanilla passes the Esc on to url_key or field_key.
  if (t && t->sel[0] && !focused()) {
    sel_clear(t);
    return true;
  }
  return false;
}

// The find bar's share of translated keys; true when the key was taken.
bool find_key(UWORD code, UWORD qual) {
  // Control and Amiga keys must pass by: handle_vanilla has already folded Amiga-H to 8, which
  // would otherwise be taken for Backspace here instead of opening the history.
  if (!find_on || (qual & (kCtrl | kAmiga))) return false;
  const size_t n = strlen(find_q);
  if (code == 8) {
    if (n) {
      find_q[n - 1] = 0;
      find_go(0);
    }
    return true;
  }
  if (code == 13) {
    find_go(qual & kShift ? -1 : 1);
    return true;
  }
  if (code == 27) {
    find_on = 0;
    draw_status();
    return true;
  }
  // The query holds at most 63 characters, so the terminator lands no further than index 63. 127
  // is Delete, not a printable character.
  if (code >= 32 && code != 127 && code <= 255 && n < 63) {
    find_q[n] = char(code);
    find_q[n + 1] = 0;
    find_go(0);
    return true;
  }
  return false;
}

// Control and Amiga commands; true when the command ran.
bool command(UWORD code, UWORD qual, int* result) {
  Tab* t = br_cur(&br);
  *result = 1;
  // Codes are letter positions, as Control produces them: 1 is A, 20 is T. Returning false hands
  // the key back to handle_vanilla, which is how A, C and F reach a focused field. The result
  // stays 1 unless quitting is confirmed or the last tab closes.
  switch (code) {
    case 1:
      if (focused()) return false;
      sel_all();
      return true;
    case 2:
      if (!(qual & kShift)) return false;
      bmbar_switch();
      return true;
    case 3:
      if (focused()) return false;
      copy_sel();
      return true;
    case 4: bookmark_here(); return true;
    case 6:
      if (focused()) return false;
      find_on = 1;
      // The query survives closing the bar, so reopening repeats the search at once. find_go draws
      // the bar itself; with an empty query only the status line needs drawing.
      if (find_q[0]) find_go(0);
      else draw_status();
      return true;
    case 8: bracketed([] { br_new_tab(&br, "about:history"); }); return true;
    case 9: next_tab(); return true;
    case 12: url_focus_on(); return true;
    case 16:
      if (!(qual & kShift)) return false;
      bracketed([] { br_new_private_tab(&br, "about:home"); });
      return true;
    case 17: *result = confirm_quit() ? 0 : 1; return true;
    case 18:
      if (!t) return false;
      reload(t);
      return true;
    case 20: new_tab(); return true;
    case 23:
      // Without a current tab the key still counts as taken, and the result stays 1.
      if (br.current < 0) return true;
      *result = close_tab(br.current);
      return true;
    default: return false;
  }
}

// Empties the whole focused field rather than one character. The caret and the selection anchor
// are reset along with the text, since they are offsets into it; -1 means no anchor.
void shift_backspace() {
  if (url_focus) {
    url_edit[0] = 0;
    url_cur = url_off = 0;
    url_sa = -1;
    url_selall = 0;
    draw_url();
    sug_update();
  } else if (pg_focus && pg_focus->value && pg_focus->cap > 1) {
    pg_focus->value[0] = 0;
    pg_focus_cur = 0;
    pg_focus_sa = -1;
    redraw_field(pg_focus);
  }
}

// Cursor keys in a focused field: the caret, with Shift a selection.
void field_cursor(UWORD code, UWORD qual) {
  FormField* f = pg_focus;
  const int32_t n = f->value ? int32_t(strlen(f->value)) : 0;
  // The text may have become shorter since the caret was set, so it is brought back into 0..n
  // before anything uses it as an index.
  pg_focus_cur = std::clamp<int32_t>(pg_focus_cur, 0, n);
  if (qual & kShift) {
    // The anchor is set once, before the caret moves, and stays put while Shift is held: from
    // caret 5, two Shift-Lefts leave anchor 5 and caret 3.
    if (pg_focus_sa < 0) pg_focus_sa = pg_focus_cur;
  } else {
    pg_focus_sa = -1;
  }
  switch (code) {
    case RAWKEY_LEFT: pg_focus_cur = std::max<int32_t>(0, pg_focus_cur - 1); break;
    case RAWKEY_RIGHT: pg_focus_cur = std::min(n, pg_focus_cur + 1); break;
    case kRawHome: pg_focus_cur = 0; break;
    case kRawEnd: pg_focus_cur = n; break;
    case RAWKEY_UP:
    case RAWKEY_DOWN: {
      // The line table describes one field at a time, pg_ta_field. For another field its offsets
      // would be meaningless, so the caret stays where it is.
      if (f->type != FT_TEXTAREA || pg_ta_field != f || pg_ta_lines <= 0) break;
      const int32_t lines = std::min<int32_t>(pg_ta_lines, PG_TA_LINES);
      // Finds the last line that starts at or before the caret; the table holds each line's
      // starting offset in the text.
      int32_t li = 0;
      while (li + 1 < lines && pg_ta_line[li + 1] <= pg_focus_cur) li++;
      const int32_t col = pg_focus_cur - pg_ta_line[li];
      const int32_t to = code == RAWKEY_UP ? li - 1 : li + 1;
      // Up from the first line goes to the start of the text, Down from the last line to its end.
      if (to < 0) pg_focus_cur = 0;
      else if (to >= lines) pg_focus_cur = n;
      else {
        const int32_t end = to + 1 < lines ? pg_ta_line[to + 1] : n;
        // The line's last byte is its break when one follows: the column stops before it.
        const int32_t last = to + 1 < lines && end > pg_ta_line[to] && f->value[end - 1] == '\n' ? end - 1 : end;
        pg_focus_cur = std::min(pg_ta_line[to] + col, last);
      }
      break;
    }
    default: break;
  }
  redraw_field(f);
}

void url_cursor(UWORD code, UWORD qual) {
  const int32_t n = int32_t(strnlen(url_edit, sizeof url_edit - 1));
  url_cur = std::clamp<int32_t>(url_cur, 0, n);
  if (url_sa > n) url_sa = n;
  if (qual & kShift) {
    // A select-all is first turned into a plain range from 0 to n, so Shift with a cursor key
    // shrinks it from the end: with 10 characters, Shift-Left leaves 0 to 9 selected.
    if (url_selall) {
      url_sa = 0;
      url_cur = n;
      url_selall = 0;
    } else if (url_sa < 0) {
      url_sa = url_cur;
    }
  } else {
    url_sa = -1;
    url_selall = 0;
  }
  switch (code) {
    case RAWKEY_LEFT: url_cur = std::max<int32_t>(0, url_cur - 1); break;
    case RAWKEY_RIGHT: url_cur = std::min(n, url_cur + 1); break;
    case kRawHome: url_cur = 0; break;
    case kRawEnd: url_cur = n; break;
    default: break;
  }
  draw_url();
}

void wheel(Tab* t, int dir, UWORD qual) {
  if (!t) return;
  const int32_t lh = pg_line_h();
  // Without a window the position is -1.
  const int32_t mx = win ? win->MouseX : -1, my = win ? win->MouseY : -1;
  // A pane under the pointer gets the first chance. The pointer is converted to page coordinates:
  // at window row 100, with content starting at 40 and a scroll of 300, the page row is 360. If
  // the pane takes the step, the page itself stays still.
  if (mx >= cnt_x0 && mx <= cnt_x1 && my >= cnt_y0 && my <= cnt_y1 &&
      br_pane_wheel(&br, t, mx - pgx0(), my - cnt_y0 + t->scroll_y, dir * 3 * lh)) {
    draw_content_rows(cnt_y0, cnt_y1);
    return;
  }
  // Shift moves sideways only if the page is wider than the view. Vertical steps are added up in
  // wheel_pend and not scrolled here, so several wheel events can build one distance.
  if ((qual & kShift) && max_hscroll(t) > 0) hscroll_by(dir * 6 * lh);
  else wheel_pend += dir * 6 * lh;
}

}  // namespace

void bmbar_switch() {
  br.bmbar = !br.bmbar;
  br_prefs_save(&br);
  geo();
  // The clamp comes after the relayout because max_scroll may have become smaller, leaving the old
  // position past the end.
  if (Tab* t = br_cur(&br)) {
    if (t->doc) relayout(t);
    t->scroll_y = std::clamp<int32_t>(t->scroll_y, 0, max_scroll(t));
  }
  draw_all();
  fetch_bm_icons();
}

// scroll_by takes a distance, so the jumps to the top and bottom (kinds 2 and 3) are computed from
// the current scroll_y.
void scroll_key(int kind) {
  Tab* t = br_cur(&br);
  if (!t) return;
  const int32_t lh = pg_line_h();
  switch (kind) {
    case 0: scroll_by(-page_step()); break;
    case 1: scroll_by(page_step()); break;
    case 2: scroll_by(-t->scroll_y); break;
    case 3: scroll_by(max_scroll(t) - t->scroll_y); break;
    case 4: scroll_by(-4 * lh); break;
    case 5: scroll_by(4 * lh); break;
    default: break;
  }
}

// The order decides who gets a key: the find bar, then commands, Esc steps, keypad scrolling, a
// focused field, and last the page. Whatever a step refuses falls to the next.
int handle_vanilla(UWORD code, UWORD qual) {
  Tab* t = br_cur(&br);
  // Amiga letters of either case become control codes, so command needs one set of cases: 'T' is
  // 0x54, and 0x54 & 0x1f is 20, the same as Ctrl-T.
  if ((qual & kAmiga) && ((code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z'))) code = UWORD(code & 0x1f);
  if (find_key(code, qual)) return 1;
  if ((qual & (kCtrl | kAmiga)) && code < 32) {
    int result = 1;
    if (command(code, qual, &result)) return result;
  }
  if (code == 27 && esc_step(t)) return 1;
  if ((qual & IEQUALIFIER_NUMERICPAD) && !focused()) {
    static const char pad[] = "931782";
    // strchr also finds the string's terminator, so a code of 0 would count as a match without
    // this test.
    if (const char* p = code ? strchr(pad, code) : nullptr) {
      scroll_key(int(p - pad));
      return 1;
    }
  }
  if (code == 8 && (qual & kShift) && (url_focus || (pg_focus && pg_focus->cap > 1))) {
    shift_backspace();
    return 1;
  }
  if (url_focus) return url_key(code);
  if (pg_focus) return field_key(code);
  if (code == 8) go_back(t);
  else if (code == 9) next_tab();
  else if (code == ' ') scroll_key(qual & kShift ? 0 : 1);
  return 1;
}

int handle_rawkey(UWORD code, UWORD qual) {
  // A key release carries the up prefix; acting on it would run each key twice.
  if (code & IECODE_UP_PREFIX) return 1;
  Tab* t = br_cur(&br);
  // Tested before any focus, so F3 repeats the search even while a field is being edited.
  if (code == kRawF3) {
    if (find_q[0]) {
      find_on = 1;
      find_go(qual & kShift ? -1 : 1);
    }
    return 1;
  }
  if (code == kRawHelp) {
    open_help();
    draw_all();
    return 1;
  }
  if (qual & kAmiga)
    for (const auto& k : kAmigaKeys)
      if (k.raw == code) return handle_vanilla(UWORD(k.letter), qual);
  if (code == RAWKEY_PAGEUP || code == RAWKEY_PAGEDOWN) {
    scroll_key(code == RAWKEY_PAGEUP ? 0 : 1);
    return 1;
  }
  const bool wheel_key = code == kWheelUp || code == kWheelDown;
  const int dir = code == kWheelUp ? -1 : 1;
  // A wheel step belongs to a focused field only if it is a text area; over other fields it goes
  // on below.
  if (pg_focus && (!wheel_key || pg_focus->type == FT_TEXTAREA)) {
    if (wheel_key) {
      if (pg_ta_field == pg_focus && pg_ta_lines > 0) {
        // The top line stays between 0 and the lines that do not fit: 20 lines with 6 visible
        // allow 0 to 14.
        pg_ta_top = std::clamp<int32_t>(pg_ta_top + dir * 3, 0, std::max<int32_t>(0, pg_ta_lines - pg_ta_vis));
        pg_ta_free = 1;
        redraw_field(pg_focus);
      }
      return 1;
    }
    // Any key other than the wheel clears what the wheel set.
    pg_ta_free = 0;
    switch (code) {
      case RAWKEY_UP:
      case RAWKEY_DOWN:
      case RAWKEY_LEFT:
      case RAWKEY_RIGHT:
      case kRawHome:
      case kRawEnd: field_cursor(code, qual); break;
      default: break;
    }
    return 1;
  }
  if (url_focus) {
    switch (code) {
      case RAWKEY_UP:
      case RAWKEY_DOWN:
        // The choice wraps at both ends; from -1, Down picks the first suggestion and Up the last.
        if (nsug) {
          if (code == RAWKEY_DOWN) sug_sel = sug_sel + 1 >= nsug ? 0 : sug_sel + 1;
          else sug_sel = sug_sel <= 0 ? nsug - 1 : sug_sel - 1;
          sug_draw_k(1);
        }
        return 1;
      case RAWKEY_LEFT:
      case RAWKEY_RIGHT:
      case kRawHome:
      case kRawEnd: url_cursor(code, qual); return 1;
      default: draw_url(); return 1;
    }
  }
  const int32_t lh = pg_line_h();
  const int32_t cw = cnt_x1 - cnt_x0 + 1;
  switch (code) {
    // Control or Alt wins over Shift: the top of the page, then a page up, then four lines.
    case RAWKEY_UP: scroll_key(qual & (kCtrl | kAlt) ? 2 : qual & kShift ? 0 : 4); break;
    case RAWKEY_DOWN: scroll_key(qual & (kCtrl | kAlt) ? 3 : qual & kShift ? 1 : 5); break;
    case RAWKEY_RIGHT:
      if (qual & IEQUALIFIER_LALT) go_forward(t);
      else if (t) hscroll_by(qual & kShift ? cw * 3 / 4 : 4 * lh);
      break;
    case RAWKEY_LEFT:
      if (qual & IEQUALIFIER_LALT) go_back(t);
      else if (t) hscroll_by(qual & kShift ? -cw * 3 / 4 : -4 * lh);
      break;
    case kRawHome: scroll_key(2); break;
    case kRawEnd: scroll_key(3); break;
    case kRawF1:
    case kRawF6: url_focus_on(); break;
    case kRawF5: reload(t); break;
    case kWheelUp:
    case kWheelDown: wheel(t, dir, qual); break;
    // Esc is acted on as translated code 27 in handle_vanilla; this case just keeps it out of the
    // key log.
    case kRawEsc: break;
    default:
      // Raw codes 0x60 to 0x67 are the qualifier keys, pressed with nearly every shortcut, so they
      // are not logged.
      if (code < 0x60 || code > 0x67) pg_log_key(code, qual);
      break;
  }
  return 1;
}

void find_go(int direction) {
  Tab* t = br_cur(&br);
  if (!t) return;
  int32_t frag = -1, count = 0;
  find_n = br_find(t, find_q, direction, &count);
  find_tot = int(count);
  int32_t o0, f1, o1;
  // br_find leaves its match as the tab's selection, so the selection's first fragment tells where
  // to scroll.
  if (find_n > 0 && br_sel_range(t, &frag, &o0, &f1, &o1) && frag >= 0) {
    const Layout* lay = br_tab_layout(t);
    if (lay && frag < lay->nfrags) {
      const int32_t top = lay->frags[frag].y - t->scroll_y + cnt_y0, bottom = top + lay->frags[frag].h - 1;
      // Scrolls only when the match is not fully visible, and puts it a third of the way down.
      // With rows 40 to 439 and top at 640 the distance is 640 - 40 - 133 = 467, which brings it
      // to row 173.
      if (top < cnt_y0 || bottom > cnt_y1) scroll_by(top - cnt_y0 - (cnt_y1 - cnt_y0 + 1) / 3);
    }
  }
  draw_content_rows(cnt_y0, cnt_y1);
  draw_find();
}

void new_tab() {
  // Captured while the old tab is still current; after the next call another page would be
  // showing.
  thumb_capture();
  bracketed([] { br_new_tab(&br, "about:home"); });
  url_focus_on();
}

int close_tab(int i) {
  if (i < 0 || i >= br.tab_count) return 1;
  // The thumbnail is dropped by its tab pointer, so this must come before br_close_tab. The
  // function returns 0 only when no tab is left.
  thumb_drop(br.tabs[i]);
  preview_hide();
  br_close_tab(&br, i);
  if (br.tab_count == 0) return 0;
  after_load();
  return 1;
}

void switch_tab(int i) {
  if (i < 0 || i >= br.tab_count) return;
  if (i != br.current) thumb_capture();
  preview_hide();
  if (url_focus) url_focus_off();
  // The hovered link belongs to the page being left.
  hover_href[0] = 0;
  bracketed([&] { br_activate(&br, i); });
}

void open_help() {
  // Reuses an open help tab. Just the first 10 characters are compared, so an address with
  // something after about:help matches too.
  for (int i = 0; i < br.tab_count; i++)
    if (br.tabs[i] && !strncmp(br.tabs[i]->url, "about:help", 10)) {
      if (i != br.current) switch_tab(i);
      return;
    }
  bracketed([] { br_new_tab(&br, "about:help"); });
}

void sel_all() {
  Tab* t = br_cur(&br);
  if (t && br_sel_all(t)) draw_content_rows(cnt_y0, cnt_y1);
}

void copy_sel() {
  Tab* t = br_cur(&br);
  if (!t) return;
  int32_t f0 = 0, o0 = 0, f1 = 0, o1 = 0;
  if (!br_sel_range(t, &f0, &o0, &f1, &o1)) return;
  const Layout* lay = br_tab_layout(t);
  // An upper estimate: 16 bytes plus each fragment's length and 2 more. Fragments of 10, 20 and 5
  // give 16 + 12 + 22 + 7 = 57. The loop stops at 512 KB and the size is capped there, and
  // br_sel_text is told that limit.
  uint64_t size = 16;
  if (lay)
    for (int32_t i = std::max<int32_t>(0, f0); i <= f1 && i < lay->nfrags && size < 524288; i++)
      size += uint64_t(lay->frags[i].len) + 2;
  size = std::min<uint64_t>(size, 524288);
  char* buf = static_cast<char*>(AllocVec(ULONG(size), MEMF_ANY));
  if (!buf) return;
  // The memory is not cleared by MEMF_ANY, so this makes it a valid empty string from the start.
  buf[0] = 0;
  const int n = br_sel_text(t, buf, int32_t(size));
  if (n > 0) {
    copy_clip(buf);
    snprintf(status_msg, sizeof status_msg, TR("Skopiowano do schowka (%ld znakow)"), long(n));
    draw_status();
  }
  FreeVec(buf);
}

void sel_clear(Tab* t) {
  if (!t) return;
  if (t->sel[0]) {
    // The flag is cleared before the repaint, so the rows are drawn without the selection; the
    // fragment numbers in sel[1] and sel[3] are still there to say which rows.
    t->sel[0] = 0;
    sel_rows(t, t->sel[1], t->sel[3]);
  }
  t->sel[0] = 0;
}

void sel_rows(Tab* t, int32_t a, int32_t b) {
  if (!t || !win) return;
  const Layout* lay = br_tab_layout(t);
  // Drawing may leave another font in the RastPort, so the caller's font is remembered here and
  // put back at the end.
  struct TextFont* keep = rp->Font;
  // Fragment numbers can be out of range for the present layout; then the whole content is redrawn
  // instead of indexing frags.
  if (!lay || lay->nfrags <= 0 || a < 0 || b < 0 || a >= lay->nfrags || b >= lay->nfrags) {
    draw_content_rows(cnt_y0, cnt_y1);
  } else {
    const Frag &fa = lay->frags[a], &fb = lay->frags[b];
    // The two fragments may come in either order, hence min and max. With y 100 and 130, both 12
    // high, scroll 50 and content from row 40, the rows are 90 to 131.
    const int32_t top = std::min(fa.y, fb.y) - t->scroll_y + cnt_y0;
    const int32_t bottom = std::max(fa.y + fa.h, fb.y + fb.h) - 1 - t->scroll_y + cnt_y0;
    // Clipping a selection that is wholly out of view leaves y0 above y1, and nothing is drawn.
    const int32_t y0 = std::max(top, cnt_y0), y1 = std::min(bottom, cnt_y1);
    if (y0 <= y1) draw_content_rows(y0, y1);
  }
  if (keep && rp->Font != keep) SetFont(rp, keep);
}
