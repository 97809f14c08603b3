// Inline lines: text runs cut into words and packed into Frags, images and form controls, and line closing
// (height, baseline, alignment, inline decorations). Widths come through a direct-mapped measure cache.
#include "engine/layout_int.h"
#include "engine/css.h"

namespace lyi {

namespace {

inline bool is_space(uint8_t b) { return b == ' ' || b == '\t' || b == '\n'; }

int32_t raw_measure(Ctx* c, const char* t, int32_t len, uint16_t flags) {
  if (!c->fm.measure || len <= 0) return 0;
  const int32_t w = c->fm.measure(t, len, flags, c->fm.measure_ud);
  // The platform's text width is a 16-bit quantity: wider results saturate instead of wrapping.
  return w < 0 ? 0 : w > 32767 ? 32767 : w;
}

// Splits a line height L around the font's box. With H 16, A 12 and L 20 the extra 4 is halved,
// giving asc 14 and desc 6. A negative L gives asc 4 and desc -4, so the text adds no height of
// its own. L 0 keeps the font's own 12 and 4.
void line_metrics(Ctx* c, const TextStyle* ts, int32_t H, int32_t A, int32_t* asc, int32_t* desc) {
  const int32_t L = ts ? ts->lh : 0;
  if (L > 0) {
    *asc = A + (L - H) / 2;
    *desc = L - *asc;
    c->strut = c->lh_text = 1;
    // The tallest line height is kept together with its lh16, since finish_line adds the lh16
    // remainder when the line ends up exactly tall_lh high.
    if (L > c->tall_lh || (L == c->tall_lh && ts->lh16 > c->tall_lh16)) c->tall_lh = L, c->tall_lh16 = ts->lh16;
  } else if (L < 0) {
    *asc = A - H / 2;
    *desc = -*asc;
    c->strut = c->lh_text = 1;
  } else {
    *asc = A;
    *desc = H - A;
  }
}

bool all_nbsp(const char* t, int32_t n) {
  for (int32_t i = 0; i < n; i++)
    if ((uint8_t)t[i] != 0xa0) return false;
  return true;
}

// Callers must call need() after this and not before: place() may close the current line, which
// clears the ascent and descent gathered so far.
Frag* text_frag(Ctx* c, const LayoutItem* it, const char* t, int32_t len, int32_t w, int32_t H, int32_t A) {
  Frag* f = place(c, w, it);
  if (!f) return nullptr;
  f->h = sat16(H);
  f->base = sat16(A);
  f->text = t;
  f->len = (uint16_t)(len > 65535 ? 65535 : len);
  return f;
}

// Preformatted text: one item per source line, cut at the line's right edge.
void pre_text(Ctx* c, const LayoutItem* it) {
  const char* t = (const char*)it->data;
  int32_t len = it->amount;
  const uint16_t fl = it->flags;
  const int32_t H = font_h(c, fl), A = font_b(c, fl);
  const TextStyle* ts = tstyle(c, it->style);
  int32_t asc, desc;
  line_metrics(c, ts, H, A, &asc, &desc);
  const bool wrap = ts && ts->pre_wrap;
  for (int guard = 0; len > 0 && guard < 100000; guard++) {
    if (c->empty) {
      set_left(c, it->indent);
      c->x = c->line_left;
    }
    for (int32_t i = 0; i < len; i++)
      if (!is_space((uint8_t)t[i])) c->real_text = 1;
    const int32_t R = c->line_right - c->x;
    const int32_t full = tmeas(c, it, t, len, fl);
    // If the rest fits, or the line has no room at all to measure against, it goes down in one
    // piece and the line stays open for the next item.
    if (full <= R || R <= 0) {
      if (!text_frag(c, it, t, len, full, H, A)) return;
      need(c, asc, desc);
      return;
    }
    // First guess by proportion, then corrected by measuring: with R 100, len 50 and full 200 it
    // starts at 25 and steps down or up until k is the longest piece that fits.
    int32_t k = (int32_t)((int64_t)R * len / (full > 0 ? full : 1));
    k = imin(imax(k, 0), len);
    while (k > 0 && tmeas(c, it, t, k, fl) > R && !(k <= 2 && k == 1)) k--;
    while (k < len && tmeas(c, it, t, k + 1, fl) <= R) k++;
    // The step down stops at one character. If even that is too wide it stays on an empty line,
    // while a started line gets 0 and is closed below.
    if (k > 0 && tmeas(c, it, t, k, fl) > R) k = c->empty ? k : 0;
    // Moves the cut to a space. Spaces right after the cut stay on this line; otherwise the cut
    // goes back behind the last space, so "ab cd" with k 4 becomes "ab " and "cd". Without a space
    // a started line is closed and the text retried on a fresh one, and an empty line keeps the
    // cut inside the word.
    if (wrap && k < len) {
      int32_t j = k;
      while (j < len && t[j] == ' ') j++;
      int32_t sp = -1;
      for (int32_t i = j - 1; i >= 0; i--)
        if (t[i] == ' ') {
          sp = i;
          break;
        }
      if (sp >= 0) {
        k = j > k ? j : sp + 1;
      } else if (!c->empty) {
        finish_line(c);
        continue;
      }
    }
    if (k == 0) {
      if (!c->empty) {
        finish_line(c);
        continue;
      }
      // At least one character is taken on an empty line, otherwise the loop would make no
      // progress.
      k = 1;
    }
    if (!text_frag(c, it, t, k, tmeas(c, it, t, k, fl), H, A)) return;
    need(c, asc, desc);
    t += k, len -= k;
    if (len > 0) finish_line(c);
  }
}

}  // namespace

// Monospaced text uses the mono height, except when mono_tt is set and the size class is neither 4
// nor 7. font_b repeats the same test, and both must agree so that height and ascent come from the
// same font.
int32_t font_h(const Ctx* c, uint16_t flags) {
  const int cls = tf_size_class(flags);
  if ((flags & TF_MONO) && !(c->fm.mono_tt && cls != 4 && cls != 7)) return c->fm.mono_h;
  return c->fm.line_h[cls];
}

int32_t font_b(const Ctx* c, uint16_t flags) {
  const int cls = tf_size_class(flags);
  if ((flags & TF_MONO) && !(c->fm.mono_tt && cls != 4 && cls != 7)) return c->fm.mono_ascent;
  return c->fm.ascent[cls];
}

int32_t tmeas(Ctx* c, const LayoutItem* it, const char* text, int32_t len, uint16_t flags) {
  if (len <= 0) return 0;
  // A lone 0x7f byte is given four thirds of the width of "n", without the cache and without
  // letter spacing.
  if (len == 1 && (uint8_t)text[0] == 0x7f) return raw_measure(c, "n", 1, flags) * 4 / 3;
  const uint64_t p = (uint64_t)(uintptr_t)text;
  const uint32_t slot =
      (uint32_t)((uint64_t)len * 0x9e37u + (uint64_t)flags * 0x61u + ((p >> 1) & 0x7fffffffu) * 0x79b1u) & 0x7ffu;
  TmcEntry& e = tmc[slot];
  int32_t w;
  // The entry compares the address of the text and not its bytes, so text must not change in place
  // while its entry can still be hit. Another key landing on the same slot simply overwrites it.
  if (e.text == text && e.len == len && e.flags == flags) {
    tmc_gen_hits++;
    w = e.w;
  } else {
    tmc_gen_miss++;
    w = raw_measure(c, text, len, flags);
    e = TmcEntry{text, len, flags, w};
  }
  const TextStyle* ts = it ? tstyle(c, it->style) : nullptr;
  // Letter spacing is added after the lookup, because the style is not part of the key and the
  // cache holds the plain width. It counts once per byte: width 50, 5 bytes and ls 2 give 60.
  if (ts && ts->ls) w = imax(0, imin(32767, (int32_t)(w + (int64_t)ts->ls * len)));
  return w;
}

// Narrows the span from left to c->right by the floats whose bottom lies below y, keeping 6 pixels
// clear of each: a side 0 float with x1 100 and edge 90 moves the left end to 106. Floats from
// both sides can leave r below l, which set_left has to handle.
void bounds(Ctx* c, int32_t y, int32_t left, int32_t* out_l, int32_t* out_r) {
  int32_t l = left, r = c->right;
  for (int32_t i = 0; i < c->nfloats; i++) {
    const FloatRec& f = c->floats[i];
    if (f.bottom <= y) continue;
    if (f.side == 0)
      l = imax(l, imax(f.x1 + 6, f.edge));
    else
      r = imin(r, imin(f.x0 - 6, f.edge));
  }
  *out_l = l, *out_r = r;
}

// Returns y itself when no float ends below it, which set_left takes as the sign to stop moving
// down.
int32_t next_float_bottom(const Ctx* c, int32_t y) {
  int32_t best = y;
  for (int32_t i = 0; i < c->nfloats; i++)
    if (c->floats[i].bottom > y && (best == y || c->floats[i].bottom < best)) best = c->floats[i].bottom;
  return best;
}

// Opens a line: it sets line_left and line_right and may move c->y down past floats. Callers use
// it while the line is empty and then put c->x at line_left.
void set_left(Ctx* c, int32_t indent) {
  int32_t want = rel(c, indent);
  const int32_t bw = c->right - c->left;
  // A deep indent still leaves 40 pixels of the block, or 8 when the block is at most 120 wide. In
  // a block from 0 to 600 the indent stops at 560.
  want = imin(want, c->right - (bw <= 120 ? 8 : 40));
  want = imax(want, c->left);
  int32_t l, r;
  for (;;) {
    bounds(c, c->y, want, &l, &r);
    // While less than 40 pixels remain, the line drops to the next float bottom and measures
    // again. When no float is left to pass, it takes what there is, and a reversed span becomes 8
    // wide.
    if (r - l >= 40) break;
    const int32_t nb = next_float_bottom(c, c->y);
    if (nb == c->y) break;
    c->y = nb;
  }
  c->line_left = l;
  c->line_right = r < l ? l + 8 : r;
}

void need(Ctx* c, int32_t ascent, int32_t descent) {
  c->asc = imax(c->asc, ascent);
  // Negative descents are kept apart, because c->desc starts at 0 and the maximum would swallow
  // them. finish_line uses most_neg when nothing on the line had a descent of 0 or more.
  if (descent < 0) {
    c->most_neg = c->neg_desc ? imin(c->most_neg, descent) : descent;
    c->neg_desc = 1;
  } else {
    c->desc_nonneg = 1;
    c->desc = imax(c->desc, descent);
  }
}

// Adds a Frag of width w at c->x, first closing a started line that it would overrun, unless the
// item is TF_NOWRAP. The y is provisional: finish_line sets it again from f->base once the line's
// ascent is known. The caller fills in height, base and content, and must handle a null result.
Frag* place(Ctx* c, int32_t w, const LayoutItem* it) {
  if (!c->empty && !(it->flags & TF_NOWRAP) && (int64_t)c->x + w > c->line_right) finish_line(c);
  if (c->empty) {
    set_left(c, it->indent);
    c->x = c->line_left;
  }
  Frag* f = push(c);
  if (!f) return nullptr;
  f->x = c->x;
  f->y = c->y;
  f->w = sat16(w);
  f->flags = it->flags;
  f->tsid = it->style;
  f->href = it->link;
  f->path = it->path;
  f->box_id = it->box_id;
  c->empty = 0;
  c->x = sat_y((int64_t)c->x + w);
  return f;
}

// Width of the text that follows the item without a space, so that a word is not parted from what
// touches it: for "foo" followed by an item ", bar" it is the width of the comma. Anchors are
// stepped over but count towards the limit of five items, and anything else that is not text ends
// the run.
int32_t glue_after(Ctx* c, const LayoutItem* it) {
  int32_t sum = 0;
  int n = 0;
  for (const LayoutItem* p = it->next; p && n < 5; p = p->next, n++) {
    if (p->kind == IT_ANCHOR) continue;
    if (p->kind != IT_TEXT || !p->amount || !p->data) break;
    const char* t = (const char*)p->data;
    const int32_t len = p->amount;
    if (t[0] == ' ' || t[0] == '\n') break;
    int32_t k = 0;
    bool found = false;
    // Spaces inside a no-wrap item offer no break, so its whole length counts apart from trailing
    // spaces.
    if (p->flags & TF_NOWRAP) {
      k = len;
      while (k > 0 && t[k - 1] == ' ') k--;
      found = k < len;
    } else {
      while (k < len && t[k] != ' ' && t[k] != '\n') k++;
      found = k < len;
    }
    sum += tmeas(c, p, t, k, p->flags);
    if (found) break;
  }
  return sum;
}

// Places an item word by word. Each word is checked against the line's right edge, then cut if it
// is too long for an empty line, and finally joined to this item's previous Frag or given one of
// its own.
void text(Ctx* c, const LayoutItem* it) {
  const char* t = (const char*)it->data;
  const int32_t len = it->amount;
  if (!t || len <= 0) return;
  if (it->flags & TF_PRE) {
    pre_text(c, it);
    return;
  }
  const uint16_t fl = it->flags;
  const bool nowrap = fl & TF_NOWRAP;
  const int32_t H = font_h(c, fl), A = font_b(c, fl);
  const int32_t S = tmeas(c, it, " ", 1, fl);
  for (int32_t i = 0; i < len; i++)
    if (!is_space((uint8_t)t[i])) {
      c->real_text = 1;
      break;
    }
  const TextStyle* ts = tstyle(c, it->style);
  int32_t asc, desc;
  line_metrics(c, ts, H, A, &asc, &desc);
  if (c->empty) {
    set_left(c, it->indent);
    c->x = c->line_left;
  }
  int32_t last = -1;  // the Frag of this item placed last
  int32_t p = 0;
  bool first_word = true;
  while (p < len) {
    int32_t n = 0;
    while (p + n < len && is_space((uint8_t)t[p + n])) n++;
    if (p + n >= len) {
      // Trailing spaces get no Frag and just advance c->x. space_pending tells a following no-wrap
      // item that it may start on a new line.
      if (!c->empty) c->x = sat_y((int64_t)c->x + (int64_t)n * S);
      if (!nowrap && n > 0) c->space_pending = 1;
      return;
    }
    const int32_t ws = p + n;
    int32_t we = ws;
    while (we < len && !is_space((uint8_t)t[we])) we++;
    int32_t W = tmeas(c, it, t + ws, we - ws, fl);
    // A no-wrap item can break before its first word only, and only if the text before it ended in
    // a space.
    if (!c->empty && (!nowrap || (first_word && c->space_pending))) {
      const int64_t xs = (int64_t)c->x + (int64_t)n * S;
      const bool is_last = we >= len;
      bool fits = xs + W <= c->line_right;
      // The last word must fit together with the text glued to it in the next items, or both would
      // be parted at the line end.
      if (fits && is_last && n > 0) fits = (int64_t)c->x + W + (int64_t)n * S + glue_after(c, it) <= c->line_right;
      if (fits && nowrap && !is_last)
        fits = xs + tmeas(c, it, t + ws, len - ws, fl) + glue_after(c, it) <= (int64_t)c->line_right + 32;
      if (!fits) {
        finish_line(c);
        last = -1;
      }
    }
    c->space_pending = 0;
    first_word = false;
    if (c->empty) {
      // Spaces before a word vanish at the start of a line.
      n = 0;
      set_left(c, it->indent);
      c->x = c->line_left;
    }
    int32_t s = ws;
    // Long words are cut where they no longer fit an empty line.
    while (!nowrap && c->empty && W > c->line_right - c->line_left && we - s >= 2 && !all_nbsp(t + s, we - s) &&
           (we - s > 8 || W > c->line_right - c->line_left + 24)) {
      const int32_t lw = c->line_right - c->line_left;
      // Starting from 1 guarantees progress even if a single character is wider than the line.
      // Words of up to 8 bytes reach this cut only when they overrun by more than 24 pixels.
      int32_t k = 1;
      while (k + 1 < we - s && tmeas(c, it, t + s, k + 1, fl) <= lw) k++;
      if (!text_frag(c, it, t + s, k, tmeas(c, it, t + s, k, fl), H, A)) return;
      need(c, asc, desc);
      finish_line(c);
      last = -1;
      set_left(c, it->indent);
      c->x = c->line_left;
      s += k;
      W = tmeas(c, it, t + s, we - s, fl);
    }
    Frag* lf = last >= 0 && last < c->lay->nfrags ? &c->lay->frags[last] : nullptr;
    // Neighbouring words share a Frag if they touch both on the line and in the source text. "foo
    // bar" becomes one Frag of len 7, its width growing by the space and the second word. The sum
    // is held to 65535 because len has 16 bits.
    if (lf && n > 0 && lf->x + lf->w == c->x && lf->text + lf->len == t + p && lf->len + n + (we - s) <= 65535) {
      lf->len = (uint16_t)(lf->len + n + (we - s));
      lf->w = sat16((int64_t)lf->w + (int64_t)n * S + W);
      c->x = sat_y((int64_t)c->x + (int64_t)n * S + W);
    } else if (lf && n == 0 && lf->x + lf->w == c->x && lf->text + lf->len == t + s) {
      lf->len = (uint16_t)(lf->len + (we - s));
      lf->w = sat16((int64_t)lf->w + W);
      c->x = sat_y((int64_t)c->x + W);
    } else {
      c->x = sat_y((int64_t)c->x + (int64_t)n * S);
      if (!text_frag(c, it, t + s, we - s, W, H, A)) return;
      last = c->lay->nfrags - 1;
    }
    need(c, asc, desc);
    p = we;
  }
}

void image(Ctx* c, const LayoutItem* it) {
  PageImage* im = (PageImage*)it->data;
  if (c->empty) {
    set_left(c, it->indent);
    c->x = c->line_left;
  }
  int32_t w, h;
  img_display_size(im, c->line_right - c->line_left, &w, &h);
  const uint16_t fl = it->flags;
  if (w == 0) {
    if (!im) return;
    if (im->state == 0) c->lay->unsized_images++;
    // The alt text stands in when the picture has no data, is in state 3 or is of type 7. It is
    // laid out below through text() as an italic copy of the item, with next cleared so that
    // glue_after does not look past it.
    const bool alt_shown = im->alt && im->alt[0] && (!im->data || im->state == 3 || im->type == 7);
    if (alt_shown && c->line_right - c->line_left >= 48) {
      LayoutItem alt = *it;
      alt.kind = IT_TEXT;
      alt.data = (void*)im->alt;
      alt.amount = (uint16_t)imin((int32_t)strlen(im->alt), 65535);
      alt.flags = (uint16_t)(fl | TF_ITALIC);
      alt.next = nullptr;
      text(c, &alt);
    }
    if (!im->data) {
      Frag* f = place(c, 0, it);
      if (f) f->flags = (uint16_t)(fl | FR_IMAGE), f->img = im;
    }
    return;
  }
  const int32_t lsp = im->lbw + im->left_extra, rsp = im->rbw + im->right_extra;
  int32_t cpad = 0;
  const int32_t lw = c->line_right - c->line_left;
  // Flag 0x10 centres a picture that opens the line: 100 pixels in a line of 400 get 150 in front.
  // place() receives the padding as part of the width so that c->x ends behind it, and then f->x
  // and f->w are set back to the picture alone.
  if ((it->amount & 0x10) && c->empty && lw > lsp + w + rsp) cpad = (lw - lsp - w - rsp) / 2;
  Frag* f = place(c, lsp + w + rsp + cpad, it);
  if (!f) return;
  f->x = sat_y((int64_t)f->x + cpad + lsp);
  f->w = sat16(w), f->h = sat16(h);
  f->base = sat16(h);
  f->len = 0;
  f->flags = (uint16_t)(fl | FR_IMAGE);
  f->img = im;
  // Baseline and strut.
  const int32_t H = font_h(c, fl), A = font_b(c, fl);
  const TextStyle* ts = tstyle(c, it->style);
  const int32_t L = ts ? ts->lh : 0;
  int32_t a0 = A, d0 = H - A;
  // Without a line height, quirks mode lets the picture alone decide the height; otherwise the
  // font's ascent and descent set a minimum.
  if (L <= 0 && css_quirks) a0 = d0 = 0;
  if (L > 0) {
    a0 = A + (L - H) / 2, d0 = L - a0;
    c->strut = 1;
    if (L > c->tall_lh || (L == c->tall_lh && ts->lh16 > c->tall_lh16)) c->tall_lh = L, c->tall_lh16 = ts->lh16;
  }
  if (css_almost && c->table_depth > 0) a0 = d0 = 0, c->img_table = 1;
  if (it->amount & 0x08) a0 = d0 = 0, c->img_table = c->strut = 1;
  const int mode = it->amount & 7;
  const int32_t tm = im->top_margin;
  if (mode >= 1 && mode <= 3) {
    const int32_t v = h + imin(0, tm);
    // Ascent for modes 1 to 3. Mode 2 puts the middle slightly above the baseline: A 12 and v 50
    // give 3 + 25 = 28, leaving 22 below.
    int32_t a = mode == 1 ? a0 : mode == 2 ? (2 * A + 3) / 7 + v / 2 : h - d0;
    a = imin(a, v);
    // A picture has no text, so len carries the mode. finish_line reads 1 as the line top and 3 as
    // the line bottom, and uses f->base for the others.
    f->len = (uint16_t)mode;
    f->base = sat16(a - imin(0, tm));
    if (H <= h && mode != 2) c->strut = 1;
    need(c, imax(a, a0), imax(v - a, d0));
  } else {
    need(c, imax(h + tm, a0), d0);
  }
}

void field_box(Ctx* c, const LayoutItem* it, int32_t line_w, int32_t* ow, int32_t* oh, int32_t* ob) {
  const FormField* ff = (const FormField*)it->data;
  // Fields are measured in plain type, whatever bold, italic, underline or link flags surround
  // them.
  const uint16_t fl = (uint16_t)(it->flags & ~(TF_BOLD | TF_ITALIC | TF_UNDERLINE | TF_LINK));
  const int32_t H = font_h(c, fl), A = font_b(c, fl);
  int32_t w = 40, h = H + 6, b = A + 3;
  // Takes a CSS height only if it exceeds the natural one and stays under the limit, and moves the
  // baseline by half the growth: h 22, b 15 and css_h 30 give h 30 and b 19.
  auto taller = [&](int32_t css_h, int32_t limit) {
    if (css_h > h && css_h < limit) {
      b += (css_h - h) / 2;
      h = css_h;
    }
  };
  auto text_w = [&]() {
    const int32_t n = raw_measure(c, "n", 1, fl);
    return n * (ff->size > 0 ? ff->size : 20) + 10;
  };
  switch (ff ? ff->type : uint8_t(FT_TEXT)) {
    case FT_SUBMIT:
    case FT_BUTTON: {
      const char* lab = ff && ff->label ? ff->label : "";
      w = raw_measure(c, lab, (int32_t)strlen(lab), fl) + (ff && ff->noframe ? 0 : 20);
      if (ff && ff->styled && ff->css_w > w && ff->css_w < 600) w = ff->css_w;
      if (ff && ff->w_pct && !ff->noframe) w = imax(w, line_w * ff->w_pct / 100);
      if (ff && ff->noframe) {
        h = H, b = A;
      } else if (ff && ff->styled) {
        taller(ff->css_h, 120);
      }
      break;
    }
    case FT_CHECKBOX:
    case FT_RADIO:
      w = h = b = A + 3;
      if (ff->styled && ff->css_w > 0) w = ff->css_w;
      // With only a width given, the control stays square.
      if (ff->styled && (ff->css_h > 0 || ff->css_w > 0)) h = b = ff->css_h > 0 ? ff->css_h : ff->css_w;
      break;
    case FT_SELECT: {
      const char* lab = ff->sel >= 0 && ff->sel < ff->n_opts && ff->opt_labels ? ff->opt_labels[ff->sel] : "";
      if (!lab) lab = "";
      w = raw_measure(c, lab, (int32_t)strlen(lab), fl) + 30;
      taller(ff->css_h, 200);
      break;
    }
    case FT_TEXTAREA:
      w = ff->w_pct ? line_w * ff->w_pct / 100 - 4 : ff->css_w > 0 ? ff->css_w : text_w();
      if (ff->max_w > 0) w = imin(w, ff->max_w);
      w = imax(w, 40);
      h = ff->css_h > 0 ? ff->css_h : H * (ff->rows > 0 ? ff->rows : 2) + 8;
      h = imax(h, H + 6);
      b = A + 3;
      break;
    case FT_RANGE:
      w = ff->w_pct ? line_w * ff->w_pct / 100 : ff->css_w > 0 ? ff->css_w : 129;
      if (line_w >= 41) w = imin(w, line_w);
      h = b = A + 3;
      if (ff->css_h > h) h = b = ff->css_h;
      break;
    default:
      if (ff && ff->fill) {
        const int32_t rest = c->line_right - c->x;
        // A filling field takes the rest of the line. If less than 62 pixels remain it asks for a
        // whole line instead, which makes place() wrap a field that may wrap.
        w = (rest < 62 ? line_w : rest) - 2;
      } else if (ff && ff->w_pct) {
        w = line_w * ff->w_pct / 100 - 2;
      } else {
        w = ff && ff->css_w > 0 ? ff->css_w : text_w();
      }
      if (ff && ff->max_w > 0) w = imin(w, ff->max_w);
      w = imax(w, 40);
      if (ff) taller(ff->css_h, 200);
      break;
  }
  *ow = w, *oh = h, *ob = b;
}

void field(Ctx* c, const LayoutItem* it) {
  if (!it->data) return;
  if (c->empty) {
    set_left(c, it->indent);
    c->x = c->line_left;
  }
  const int32_t lw = c->line_right - c->line_left;
  int32_t w, h, b;
  field_box(c, it, lw, &w, &h, &b);
  // Limits the field to the line, except in lines of 40 pixels or less, where it keeps its own
  // width and overruns.
  if (lw < w && lw > 40) w = lw;
  Frag* f = place(c, w, it);
  if (!f) return;
  f->field = (FormField*)it->data;
  f->flags = (uint16_t)(it->flags | FR_FIELD);
  f->h = sat16(h);
  f->base = sat16(b);
  need(c, b, h - b);
  // Leaves 4 pixels after the field, which are not part of the Frag's width.
  c->x = sat_y((int64_t)c->x + 4);
}

void box_bgim(Ctx* c, int32_t box, PageImage* img, const uint8_t* bw) {
  if (!img || box < 0 || box >= c->lay->nboxes) return;
  if (!img->canvas) {
    Box& b = c->lay->boxes[box];
    b.bgimg = img;
    b.bg_dx = bw ? bw[3] : 0;
    b.bg_dy = bw ? bw[0] : 0;
    return;
  }
  // The first canvas image to get a box wins, and later ones are ignored. If push_box fails,
  // canvas_bx stays negative and the next call can try again.
  if (canvas_bx >= 0) return;
  // Layer 0 applies to this one box; the old value is restored so that later boxes keep their
  // layer.
  const uint8_t save = c->layer;
  c->layer = 0;
  canvas_bx = push_box(c, 0, 0, c->fm.view_w - 1, BOX_IMAGE_ONLY);
  c->layer = save;
  if (canvas_bx >= 0) c->lay->boxes[canvas_bx].bgimg = img;
}

namespace {

bool idec_same(const TextStyle* a, const TextStyle* b) {
  return a->ibg == b->ibg && memcmp(a->ibw, b->ibw, 4) == 0 && memcmp(a->ibc, b->ibc, sizeof a->ibc) == 0 &&
         memcmp(a->ipad, b->ipad, 4) == 0;
}

bool decorated(const TextStyle* t) {
  return t && (t->ibg != NO_COLOR || t->ibw[0] || t->ibw[1] || t->ibw[2] || t->ibw[3]);
}

// Draws backgrounds and borders behind text of one line. Adjacent Frags with equal decoration are
// merged first, so a phrase split into several Frags gets one frame instead of one each. It needs
// final Frag positions, so finish_line calls it after moving them.
void inline_decor(Ctx* c, int32_t f0, int32_t f1) {
  Layout* lay = c->lay;
  for (int32_t i = f0; i < f1; i++) {
    const Frag& f = lay->frags[i];
    if (f.flags & (FR_HIDDEN | FR_IMAGE | FR_FIELD | FR_RULE) || f.w <= 0) continue;
    const TextStyle* t = tstyle(c, f.tsid);
    if (!decorated(t)) continue;
    int32_t x0 = f.x, x1 = f.x + f.w, y0 = f.y, y1 = f.y + f.h;
    int32_t j = i + 1;
    for (; j < f1; j++) {
      const Frag& g = lay->frags[j];
      const TextStyle* u = tstyle(c, g.tsid);
      if (g.flags & (FR_HIDDEN | FR_IMAGE | FR_FIELD | FR_RULE) || g.w <= 0 || !decorated(u) || !idec_same(t, u) ||
          g.x < x1 - 1)
        break;
      x1 = g.x + g.w, y0 = imin(y0, g.y), y1 = imax(y1, g.y + g.h);
    }
    // The two arrays use different orders: ipad is left, right, top, bottom, while ibw is top,
    // right, bottom, left.
    x0 -= t->ipad[0] + t->ibw[3];
    x1 += t->ipad[1] + t->ibw[1];
    y0 -= t->ipad[2] + t->ibw[0];
    y1 += t->ipad[3] + t->ibw[2];
    if (t->ibg != NO_COLOR) {
      const int32_t b = push_box(c, x0, y0, x1 - 1, t->ibg);
      if (b >= 0) lay->boxes[b].y1 = y1;
    }
    const int32_t strips[4][4] = {{x0, y0, x1 - 1, y0 + t->ibw[0]},
                                  {x0, y1 - t->ibw[2], x1 - 1, y1},
                                  {x0, y0, x0 + t->ibw[3] - 1, y1},
                                  {x1 - t->ibw[1], y0, x1 - 1, y1}};
    // Maps the strips, which run top, bottom, left, right, to the side order of ibw and ibc.
    const int side[4] = {0, 2, 3, 1};
    for (int k = 0; k < 4; k++) {
      if (!t->ibw[side[k]]) continue;
      const int32_t b = push_box(c, strips[k][0], strips[k][1], strips[k][2], t->ibc[side[k]]);
      if (b >= 0) lay->boxes[b].y1 = strips[k][3];
    }
    // The loop's own increment then continues at j, the first Frag outside the merged run.
    i = j - 1;
  }
}

}  // namespace

// Closes the line in a fixed order: offsets of inline blocks, line height, horizontal free space,
// then the final move of Frags and Boxes, and last the reset for the next line. Later steps rely
// on earlier ones, since the offsets can still enlarge the descent that the height is made of.
void finish_line(Ctx* c) {
  Layout* lay = c->lay;
  auto reset_lh = [&]() {
    c->strut = c->lh_text = c->real_text = c->img_table = 0;
    c->tall_lh = c->tall_lh16 = 0;
    c->neg_desc = c->desc_nonneg = 0;
    c->most_neg = 0;
    c->asc = c->desc = 0;
  };
  // An empty line adds no height; just its gathered metrics are dropped.
  if (c->empty) {
    reset_lh();
    c->x = c->line_left;
    return;
  }
  // Inline blocks: each sits with its alignment ascent on the line's baseline, or at the line top without one;
  // with several text baselines among them, they line up on the lowest.
  int32_t ib_b = 0, ib_n = 0;
  for (int32_t i = 0; i < c->nib; i++)
    if (c->ib[i].inner_base > 0) ib_b = imax(ib_b, c->ib[i].inner_base), ib_n++;
  for (int32_t i = 0; i < c->nib; i++) {
    IBlockRec& r = c->ib[i];
    // With asc 20 and align_ascent 12 the block moves down by 8. If it is 30 high, the line then
    // needs a descent of 8 + 30 - 20 = 18.
    r.voff = r.align_ascent >= 0 && r.align_ascent < c->asc ? c->asc - r.align_ascent : 0;
    if (ib_n > 1 && r.inner_base > 0) r.voff = imax(r.voff, ib_b - r.inner_base);
    if (r.voff > 0) c->desc = imax(c->desc, r.voff + r.height - c->asc), c->desc_nonneg = 1;
  }
  for (int32_t i = 0; i < c->nib; i++) {
    IBlockRec& r = c->ib[i];
    // Runs after the loop above because centring needs the final ascent and descent.
    if (r.middle && (c->asc + c->desc - r.height) / 2 > 0) r.voff = (c->asc + c->desc - r.height) / 2;
  }
  // Items of a flex row that stretch take the row's height: their backgrounds and borders reach its bottom.
  {
    Layout* L = c->lay;
    const int32_t line_h = c->asc + c->desc;
    for (int32_t i = 0; i < c->nib; i++) {
      IBlockRec& r = c->ib[i];
      if (!r.stretch || r.voff || r.height >= line_h || line_h - r.bottom_extra >= 4001) continue;
      const int32_t bottom = line_h - r.bottom_extra;
      const int32_t grown = line_h - r.height;
      if (r.bg_box >= 0 && r.bg_box < L->nboxes) L->boxes[r.bg_box].y1 = bottom;
      if (r.border_box >= 0 && r.attrs) borders_at(c, r.border_box, r.x0, r.y0, r.x1, bottom, r.attrs->bw, r.attrs->bc);
      // Content after a child with an automatic top margin goes to the grown bottom.
      if (r.stretch_f >= 0 && grown > 0) move_range(c, r.stretch_f, r.f1, r.stretch_b, r.b1, 0, grown);
      r.height = line_h;
    }
  }
  const bool gap_ok = !c->strut && ((!css_quirks && !(css_almost && c->table_depth > 0 && c->img_table)) || c->real_text);
  int64_t h = (int64_t)c->asc + c->desc + (gap_ok ? c->fm.line_gap : 0);
  // A line with nothing but negative descents shrinks: asc 4 and most_neg -4 give height 0.
  if (c->neg_desc && c->strut && !c->desc_nonneg && c->desc == 0) h = (int64_t)c->most_neg + c->asc;
  if (h < 0) h = 0;
  const Level* L = cur_level(c);
  const BlockStyle* B = L ? L->bs : nullptr;
  // Applies when something other than text with a line height set the strut, such as a picture:
  // the block's line height then becomes the minimum.
  if (c->strut && !c->lh_text && B && B->lh > h) {
    const int32_t Lh = B->lh, f = B->font_px;
    if (f > 0) {
      // Estimates the ascent from the font size: f 16 and Lh 24 give 14 + (24 - 17) / 2 = 17. It
      // is used if it raises asc by no more than a third of Lh; otherwise the missing height is
      // split evenly above and below.
      const int32_t a = (f + 8 * f) / 10 + (Lh - 112 * f / 100) / 2;
      if (c->asc < a && a - c->asc <= Lh / 3) {
        c->asc = a;
        c->desc = imax(Lh - a, c->desc);
        h = imax(Lh, c->asc + c->desc);
      } else {
        c->asc += (int32_t)((Lh - h) / 2);
        h = Lh;
      }
    } else {
      c->asc += (int32_t)((Lh - h) / 2);
      h = Lh;
    }
    if (Lh > c->tall_lh) c->tall_lh = Lh, c->tall_lh16 = B->lh16;
  }
  if (c->strut && h == c->tall_lh && c->tall_lh16) {
    // Carries fractions of a pixel in sixteenths from line to line. With tall_lh16 8 every second
    // line comes out one pixel higher.
    c->lh_rem += c->tall_lh16;
    h += c->lh_rem >> 4;
    c->lh_rem &= 15;
  }
  int32_t off = 0;
  const int align = L ? L->align : 0;
  // The override suppresses the block's alignment for one line and then clears itself.
  if (c->align_override) {
    c->align_override = 0;
  } else if (align == 2) {
    off = c->line_right - c->x;
  } else if (align == 1) {
    off = (c->line_right - c->x) / 2;
  }
  // Free space: the first inline block with an automatic margin takes it, or a block spreading its inline
  // blocks shares it out, or a block centring its children centres the line.
  // From Frag am_f and Box am_b on everything moves by am_dx, and from am_f2 and am_b2 on by am_dx2 more.
  int32_t am_f = INT32_MAX, am_b = INT32_MAX, am_dx = 0, am_f2 = INT32_MAX, am_b2 = INT32_MAX, am_dx2 = 0;
  int32_t ib_dx[LINE_IBLOCKS] = {};
  {
    const int32_t f = c->line_right - c->x;
    bool took = false;
    if (f > 0 && c->nib > 0 && off <= 0) {
      for (int32_t i = 0; i < c->nib && !took; i++) {
        const IBlockRec& r = c->ib[i];
        if (!r.auto_m) continue;
        if (r.auto_m == 3) {
          // Both margins automatic: the block is centred in the space, what follows takes the rest.
          am_f = r.f0, am_b = r.b0, am_dx = f / 2;
          am_f2 = r.f1, am_b2 = r.b1, am_dx2 = f - f / 2;
        } else {
          am_f = r.auto_m == 1 ? r.f0 : r.f1, am_b = r.auto_m == 1 ? r.b0 : r.b1, am_dx = f;
        }
        took = true;
      }
    }
    if (!took && off <= 0 && B && c->x < c->line_right) {
      if (B->row_end && c->nib > 1) {
        // The first block stays and the last reaches the right edge: 100 free pixels among three
        // blocks shift them by 0, 50 and 100.
        for (int32_t i = 0; i < c->nib; i++) ib_dx[i] = (int32_t)((int64_t)i * f / (c->nib - 1));
      } else if (B->kids == 2 || (B->kids == 1 && c->nib < 2)) {
        off = f / 2;
      }
    }
  }
  const int32_t asc = c->asc, desc = c->desc;
  int32_t k = 0;
  for (int32_t i = c->line_f0; i < lay->nfrags; i++) {
    // Frags and the ib records are walked in step, so the records must be in Frag order.
    Frag& f = lay->frags[i];
    while (k < c->nib && c->ib[k].f1 <= i) k++;
    if (k < c->nib && i >= c->ib[k].f0) {
      // Inside an inline block: its y is relative to the line top.
      f.y = sat_y((int64_t)c->y + c->ib[k].voff + f.y);
      f.x = sat_y((int64_t)f.x + off + ib_dx[k] + (i >= am_f ? am_dx : 0) + (i >= am_f2 ? am_dx2 : 0));
      continue;
    }
    if ((f.flags & FR_IMAGE) && f.len == 1)
      f.y = c->y;
    else if ((f.flags & FR_IMAGE) && f.len == 3)
      f.y = sat_y((int64_t)c->y + asc + desc - f.h);
    else
      f.y = sat_y((int64_t)c->y + asc - f.base);
    f.x = sat_y((int64_t)f.x + off + (i >= am_f ? am_dx : 0) + (i >= am_f2 ? am_dx2 : 0));
  }
  for (int32_t i = 0; i < c->nib; i++) {
    const IBlockRec& r = c->ib[i];
    // Boxes of an inline block get the same shifts as its Frags, or backgrounds and borders would
    // part from their content.
    for (int32_t b = imax(r.b0, 0); b < r.b1 && b < lay->nboxes; b++) {
      Box& bx = lay->boxes[b];
      const int32_t dy = sat_y((int64_t)c->y + r.voff);
      bx.y0 = sat_y((int64_t)bx.y0 + dy), bx.y1 = sat_y((int64_t)bx.y1 + dy);
      const int32_t dx = off + ib_dx[i] + (b >= am_b ? am_dx : 0) + (b >= am_b2 ? am_dx2 : 0);
      bx.x0 = sat_y((int64_t)bx.x0 + dx), bx.x1 = sat_y((int64_t)bx.x1 + dx);
    }
  }
  if (c->doc && c->doc->n_ts) inline_decor(c, c->line_f0, lay->nfrags);
  c->nib = 0;
  // The hit tests use this maximum as their search slack, so it must cover each line placed.
  lay->max_frag_h = imax(lay->max_frag_h, (int32_t)imin((int32_t)h, 32767));
  reset_lh();
  c->empty = 1;
  c->x = c->line_left;
  c->y = sat_y((int64_t)c->y + h);
  c->coll_pos = c->coll_neg = 0;
  // The next line's Frags start here. This must come after inline_decor and the moves above, which
  // work from the old value.
  c->line_f0 = lay->nfrags;
  c->space_pending = 0;
}

}  // namespace lyi
