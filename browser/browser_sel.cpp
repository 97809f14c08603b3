// Selection, find in page, copying, folds and the page's own scrollable panes, all over the laid-out page; and
// the translation commands, which hand the Document to the page translator.
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "features/translate.h"

namespace {

// The shared filter for hit testing, select all, find and copying: rules, images, form fields,
// empty fragments and a lone 0x7f byte are passed over.
bool selectable(const Frag& f) {
  if (!f.text || !f.len || (f.flags & (FR_RULE | FR_IMAGE | FR_FIELD))) return false;
  return !(f.len == 1 && static_cast<unsigned char>(f.text[0]) == 0x7f);
}

// The selection keeps fragment indices as plain numbers apart from the layout, so they are checked
// against the current fragment count before they are used.
bool frag_ok(const Tab* tab, int32_t i) { return tab->layout.frags && i >= 0 && i < tab->layout.nfrags; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// (fa, oa) before (fb, ob) in page order.
bool before(int32_t fa, int32_t oa, int32_t fb, int32_t ob) { return fa < fb || (fa == fb && oa < ob); }

// sel[0] is the "active" flag, then come the start fragment and offset and the end fragment and
// offset. The end offset is exclusive, one past the last selected byte.
void set_sel(Tab* tab, int32_t f0, int32_t o0, int32_t f1, int32_t o1) {
  tab->sel[0] = 1;
  tab->sel[1] = f0, tab->sel[2] = o0, tab->sel[3] = f1, tab->sel[4] = o1;
}

// Width of the first n bytes. Without a measuring hook each byte counts as 8 pixels, so 5 bytes
// give 40.
int32_t measure(Browser* br, const Frag* f, int32_t n) {
  if (n <= 0) return 0;
  return br->metrics.measure ? br->metrics.measure(f->text, n, f->flags, br->metrics.measure_ud) : n * 8;
}

// The load bar set to exactly v, which may be lower than before.
void load_to(Browser* br, int v) {
  br->load = v;
  if (br->hooks.progress) br->hooks.progress(br);
}

// Passed as the untyped context to both tr_want_sel and tr_progress. The range stays zero when the
// whole page is translated.
struct TrCtx {
  Browser* br;
  Tab* tab;
  int32_t f0, o0, f1, o1;
};


// Indexed by the plugin's "lang" option. Slot 0 is a placeholder, since translate_doc accepts only
// 1 to 6 before indexing.
constexpr const char* kLangs[] = {nullptr, "pl", "en", "de", "fr", "it", "cs"};

}  // namespace

// translate_doc calls the translator through this pointer, so another function with the same
// signature can be put in its place.
TrDocFn br_tr_doc = tr_doc;

// Turns a pixel distance from the fragment's left edge into a character boundary, rounding at the
// middle of a character. With 8-pixel characters, dx 11 gives offset 1 and dx 13 gives offset 2.
int32_t sel_char_at(Browser* br, const Frag* f, int32_t dx) {
  if (dx < 1 || !br || !f || !f->text) return 0;
  // Widths only grow with the prefix, so the first boundary past dx is found by bisection.
  int32_t lo = 1, hi = f->len + 1;
  while (lo < hi) {
    // hi starts at len + 1, but mid stays at or below len, so no prefix longer than the text is
    // measured.
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t a = measure(br, f, mid - 1), b = measure(br, f, mid);
    if (dx < (a + b) / 2) hi = mid;
    else lo = mid + 1;
  }
  return lo <= f->len ? lo - 1 : f->len;
}

// Tries three answers in turn: the fragment horizontally nearest on the line at y, the end of the
// nearest line above, and the start of the first selectable text. The outputs are written only
// when 1 is returned.
int br_sel_point(Browser* br, Tab* tab, int32_t x, int32_t y, int32_t* fragment, int32_t* offset) {
  if (!br || !tab || !tab->layout.frags) return 0;
  const Layout& L = tab->layout;
  int32_t best = -1, gap = 0, above = -1, first = -1;
  for (int32_t i = 0; i < L.nfrags; i++) {
    const Frag& f = L.frags[i];
    if (!selectable(f)) continue;
    if (first < 0) first = i;
    if (f.y <= y && y < f.y + f.h) {
      const int32_t d = x < f.x ? f.x - x : x > f.x + f.w ? x - (f.x + f.w) : 0;
      if (best < 0 || d < gap) best = i, gap = d;
    } else if (f.y + f.h <= y && (above < 0 || f.y >= L.frags[above].y)) {
      // The >= lets a later fragment with the same top win, so a point below a line of several
      // fragments lands at the end of the last one.
      above = i;
    }
  }
  if (best >= 0) {
    *fragment = best;
    *offset = sel_char_at(br, &L.frags[best], x - L.frags[best].x);
  } else if (above >= 0) {
    *fragment = above;
    *offset = L.frags[above].len;
  } else if (first >= 0) {
    *fragment = first;
    *offset = 0;
  } else {
    return 0;
  }
  return 1;
}

// Only the space character separates words. In "ab cde", offset 4 selects bytes 3 up to 6, the end
// being exclusive.
int br_sel_word(Browser* br, Tab* tab, int32_t fragment, int32_t offset) {
  if (!br || !tab || !frag_ok(tab, fragment)) return 0;
  const Frag& f = tab->layout.frags[fragment];
  if (!selectable(f)) return 0;
  // br_sel_point can return the offset just past the last byte; it is pulled back so that it names
  // a real character.
  if (offset >= f.len) offset = f.len - 1;
  if (offset < 0) offset = 0;
  // A click on a space leaves the existing selection untouched.
  if (f.text[offset] == ' ') return 0;
  int32_t a = offset, b = offset;
  while (a > 0 && f.text[a - 1] != ' ') a--;
  while (b < f.len && f.text[b] != ' ') b++;
  set_sel(tab, fragment, a, fragment, b);
  tab->sel[0] = a < b;
  return a < b;
}

int br_sel_all(Tab* tab) {
  if (!tab || !tab->layout.frags) return 0;
  int32_t first = -1, last = -1;
  for (int32_t i = 0; i < tab->layout.nfrags; i++)
    if (selectable(tab->layout.frags[i])) {
      if (first < 0) first = i;
      last = i;
    }
  if (first < 0) return 0;
  set_sel(tab, first, 0, last, tab->layout.frags[last].len);
  return 1;
}

// Scans every selectable fragment, counts all matches and selects one, returning its 1-based
// number. Case is folded for ASCII letters only, a match cannot span two fragments, and
// overlapping ones count: "aa" occurs twice in "aaa".
int br_find(Tab* tab, const char* text, int direction, int32_t* count) {
  if (count) *count = 0;
  if (!tab || !text || !tab->layout.frags) return 0;
  const int32_t n = int32_t(strnlen(text, 4096));
  if (!n) return 0;
  char needle[4096];
  for (int32_t k = 0; k < n; k++) needle[k] = lower(text[k]);
  const char c0 = needle[0], c0u = c0 >= 'a' && c0 <= 'z' ? char(c0 - 32) : c0;
  int32_t rf = -1, ro = 0;
  const bool ref = tab->sel[0] && frag_ok(tab, tab->sel[1]) && frag_ok(tab, tab->sel[3]);
  if (ref) {
    rf = tab->sel[1], ro = tab->sel[2];
    // The selection may have been made backwards, so the earlier of its two ends serves as the
    // reference point.
    if (before(tab->sel[3], tab->sel[4], rf, ro)) rf = tab->sel[3], ro = tab->sel[4];
  }
  int32_t total = 0, pick = 0, pf = -1, po = 0, first_f = -1, first_o = 0, last_f = -1, last_o = 0;
  const Layout& L = tab->layout;
  for (int32_t i = 0; i < L.nfrags; i++) {
    const Frag& f = L.frags[i];
    if (!selectable(f) || f.len < n) continue;
    for (int32_t o = 0; o + n <= f.len; o++) {
      if (f.text[o] != c0 && f.text[o] != c0u) continue;
      int32_t k = 1;
      while (k < n && lower(f.text[o + k]) == needle[k]) k++;
      if (k < n) continue;
      total++;
      if (first_f < 0) first_f = i, first_o = o;
      last_f = i, last_o = o;
      if (!ref) continue;
      if (direction < 0) {
        // Overwritten by each match before the reference, which leaves the nearest preceding one
        // when the scan ends.
        if (before(i, o, rf, ro)) pick = total, pf = i, po = o;
      } else if (!pick) {
        // Direction 0 also accepts a match at the reference itself, so a repeated search can stay
        // put; a positive direction must move past it.
        const bool after = direction == 0 ? !before(i, o, rf, ro) : before(rf, ro, i, o);
        if (after) pick = total, pf = i, po = o;
      }
    }
  }
  if (count) *count = total;
  if (!total) return 0;
  // Nothing lies in the wanted direction, or there was no selection, so the search wraps. With
  // matches at 3, 10 and 20 and the selection at 20, searching forward returns 1.
  if (!pick) {
    if (direction < 0) pick = total, pf = last_f, po = last_o;
    else pick = 1, pf = first_f, po = first_o;
  }
  set_sel(tab, pf, po, pf, po + n);
  return pick;
}

// Rebuilds lines and gaps from fragment geometry. The result is cut to size - 1 bytes, is
// terminated, and its length is returned.
int br_sel_text(Tab* tab, char* out, int32_t size) {
  if (!out || size <= 0) return 0;
  out[0] = 0;
  int32_t f0, o0, f1, o1;
  if (!br_sel_range(tab, &f0, &o0, &f1, &o1)) return 0;
  const Layout& L = tab->layout;
  int32_t n = 0;
  const Frag* prev = nullptr;
  auto put = [&](char c) {
    if (n < size - 1) out[n++] = c;
  };
  auto trim = [&]() {
    while (n > 0 && out[n - 1] == ' ') n--;
  };
  for (int32_t i = f0; i <= f1; i++) {
    const Frag& f = L.frags[i];
    if (!selectable(f)) continue;
    int32_t a = i == f0 ? o0 : 0, b = i == f1 ? o1 : f.len;
    if (a < 0) a = 0;
    if (b > f.len) b = f.len;
    if (a >= b) continue;
    if (prev) {
      const Frag& p = *prev;
      // Fragments share a line when their vertical spans overlap by more than a pixel. After one
      // at y 100 with height 16, a top of 114 continues the line and 115 starts a new one.
      if (f.y < p.y + p.h - 1 && p.y + 1 < f.y + f.h) {
        if (f.x < p.x) {
          trim();
          put('\n');
        } else if (p.x + p.w + 1 < f.x && !(n > 0 && out[n - 1] == ' ') &&
                   static_cast<unsigned char>(f.text[a]) >= 0x21) {
          put(' ');
        }
      } else {
        trim();
        put('\n');
        // A gap of more than half the previous height becomes an empty line: after y 100 and
        // height 16, that means a top beyond 124.
        if (f.y > p.y + p.h + p.h / 2) put('\n');
      }
    }
    for (int32_t k = a; k < b; k++) {
      const unsigned char c = static_cast<unsigned char>(f.text[k]);
      put(c < 0x21 ? ' ' : char(c));
    }
    prev = &f;
  }
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '\n')) n--;
  out[n] = 0;
  return n;
}

// Ids are 1-based and each owns one bit, so id 3 flips bit 2. The relayout is what makes the
// change visible.
int br_fold(Browser* br, Tab* tab, int32_t id) {
  if (!br || !tab || !tab->doc || id < 1 || id > 32 || uint32_t(id) > tab->doc->n_folds) return 0;
  tab->doc->open_folds ^= uint64_t(1) << (id - 1);
  br_relayout(br, tab);
  return 1;
}

// Scrolls the smallest overflowing pane under the point, so an inner pane wins over the one around
// it. Returns 1 even when that pane is already at its end and nothing moves.
int br_pane_wheel(Browser* br, Tab* tab, int32_t x, int32_t y, int32_t delta) {
  if (!br || !tab) return 0;
  const Layout& L = tab->layout;
  const int32_t np = L.npanes < LAYOUT_PANES ? L.npanes : LAYOUT_PANES;
  int32_t best = -1;
  int64_t area = 0;
  for (int32_t i = 0; i < np; i++) {
    const PaneRecord& p = L.panes[i];
    if (!(p.x0 <= x && x <= p.x1 && p.y0 <= y && y < p.y1) || !(p.y1 - p.y0 < p.content_h)) continue;
    const int64_t a = int64_t(p.x1 - p.x0) * (p.y1 - p.y0);
    if (best < 0 || a < area) best = i, area = a;
  }
  if (best < 0) return 0;
  const PaneRecord& p = L.panes[best];
  int64_t v = int64_t(p.scroll) + delta;
  // The furthest scroll that still fills the pane: content 500 in a height of 200 allows 300, so
  // 280 plus a delta of 48 stops at 300.
  const int64_t top = int64_t(p.content_h) - (p.y1 - p.y0);
  if (v > top) v = top;
  if (v < 0) v = 0;
  // Keeps the value within the int16_t it is stored in.
  if (v > 30000) v = 30000;
  if (v != p.scroll) {
    tab->pane_scroll[best] = int16_t(v);
    br_relayout(br, tab);
  }
  return 1;
}

// Accepts an item when any fragment in the selected range has its text pointer inside that item's
// data. The offsets o0 and o1 are not consulted, so a partly selected item is taken whole.
int tr_want_sel(const LayoutItem* item, void* ctx) {
  const TrCtx* c = static_cast<const TrCtx*>(ctx);
  if (!item || !item->amount || !item->data || !c) return 0;
  const char* t0 = static_cast<const char*>(item->data);
  const char* t1 = t0 + item->amount;
  const Layout& L = c->tab->layout;
  for (int32_t i = c->f0; i <= c->f1 && i < L.nfrags; i++) {
    const Frag& f = L.frags[i];
    if ((f.flags & (FR_IMAGE | FR_FIELD)) || !f.text || !f.len) continue;
    if (f.text >= t0 && f.text < t1) return 1;
  }
  return 0;
}

int tr_progress(int done, int total, void* ctx) {
  TrCtx* c = static_cast<TrCtx*>(ctx);
  Browser* br = c->br;
  char n[32];
  // done counts finished batches, while the message names the one in progress: 2 done of 4 shows
  // "3/4" and sets the bar to 52.
  const int batch = done + 1 < total ? done + 1 : total;
  snprintf(n, sizeof n, "%d/%d", batch, total);
  status(br, "Tlumaczenie strony... %s", n);
  load_to(br, total == 0 ? 50 : 10 + int(int64_t(done) * 85 / total));
  // Returning 0 asks the translator to stop.
  return br->hooks.poll_stop && br->hooks.poll_stop(br) ? 0 : 1;
}

// The language is the argument, else the plugin option, else the interface language, else "en".
// Returns -1 for missing inputs and 0 when a selection was asked for but there is none.
int translate_doc(Browser* br, Tab* tab, const char* lang, int selection) {
  if (!br || !tab || !tab->doc || !tab->page_zone) return -1;
  if (!lang || !*lang) {
    const int o = plug_opt("translate", "lang");
    lang = o >= 1 && o <= 6 ? kLangs[o] : lang_get();
    if (!lang || !*lang) lang = "en";
  }
  TrCtx ctx{br, tab, 0, 0, 0, 0};
  if (selection && !br_sel_range(tab, &ctx.f0, &ctx.o0, &ctx.f1, &ctx.o1)) return 0;
  status(br, "Tlumaczenie strony... %s", "");
  char msg[160] = "";
  const int r = br_tr_doc(tab->page_zone, tab->doc, br->latin2 ? 1 : 0, lang, selection ? tr_want_sel : nullptr,
                          tr_progress, &ctx, msg, sizeof msg);
  load_to(br, 100);
  // A zero result counts as "nothing to translate" only with an empty message; with text in msg it
  // is reported as a failure.
  if (r == 0 && !msg[0]) {
    status(br, "Nic do tlumaczenia na tej stronie%s", "");
  } else if (r <= 0) {
    status(br, "Tlumaczenie nie powiodlo sie: %s", msg);
  } else {
    // Translating only a selection does not mark the document, so br_translated stays as it was.
    if (!selection) tab->translated = tab->doc;
    // The stored offsets belong to the old text, so they are dropped before the page is laid out
    // again.
    memset(tab->sel, 0, sizeof tab->sel);
    br_relayout(br, tab);
    status(br, "Strona przetlumaczona (oryginal: Odswiez) %s", msg);
  }
  return r;
}

int br_translate(Browser* br, Tab* tab, const char* lang) { return translate_doc(br, tab, lang, 0); }
int br_translate_sel(Browser* br, Tab* tab, const char* lang) { return translate_doc(br, tab, lang, 1); }
// Compares document pointers, so the mark stops applying once the tab holds a different document.
int br_translated(const Tab* tab) { return tab && tab->doc && tab->translated == tab->doc ? 1 : 0; }
