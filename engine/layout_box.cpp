// Border Boxes of a rectangle and the intrinsic (minimum and maximum) widths of an item stretch.
#include "engine/layout_int.h"
#include "base/plat_amiga.h"

namespace lyi {

namespace {

bool visible(uint64_t col) { return col != BOX_TRANSPARENT && col != NO_COLOR; }

// The range runs up to but not including stop, and a null stop means the end of the list. An empty
// range holds no text.
bool holds_text(const LayoutItem* first, const LayoutItem* stop) {
  for (const LayoutItem* p = first; p && p != stop; p = p->next)
    if (p->kind == IT_TEXT && p->amount > 0) return true;
  return false;
}

// Only gaps, block starts and ends, clears and anchors.
bool only_structure(const LayoutItem* first, const LayoutItem* stop) {
  for (const LayoutItem* p = first; p && p != stop; p = p->next)
    if (p->kind != IT_GAP && p->kind != IT_BLOCK && p->kind != IT_BLOCK_END && p->kind != IT_CLEAR &&
        p->kind != IT_ANCHOR)
      return false;
  return true;
}

}  // namespace

// Writes one border side either over a reserved Box or as a new one. A slot within the Box list is
// overwritten and the slot moves on; a slot of -1, or one past the end, makes push_box append. An
// unseen side returns -1 without moving the slot, so a later call with the same widths and colours
// meets the same slots in the same order.
int32_t bslot(Ctx* c, int32_t* slot, int32_t x0, int32_t y0, int32_t x1, uint64_t color) {
  // Transparent sides (and sides without a colour) take no Box.
  if (!visible(color)) return -1;
  if (*slot < 0 || *slot >= c->lay->nboxes) return push_box(c, x0, y0, x1, color);
  Box& b = c->lay->boxes[*slot];
  // The Box starts with no height, since y1 equals y0; borders_at sets the real bottom once it has
  // the index.
  b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y0;
  b.color = color;
  b.shape = BS_RECT;
  b.p1 = b.p2 = 0;
  b.radius = 0;
  b.bgimg = nullptr;
  return (*slot)++;
}

// Lays out up to four sides, with w and col in the order top, right, bottom, left. An index of -1
// appends new Boxes, while a real index refills those made by borders_reserve. x1 is the last
// column inside the box, whereas y1 is the row just after it.
void borders_at(Ctx* c, int32_t index, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t* w,
                const uint64_t* col) {
  int32_t slot = index;
  Layout* lay = c->lay;
  const int32_t T = w[0], R = w[1], B = w[2], L = w[3];
  // Side borders that fill the whole width leave no inside, which is how pages draw triangles.
  // With widths 6, 5, 0, 5 and only the top colour visible, shown is 0, the opposite side is 0 and
  // both neighbours have width, so one BS_TRI_DOWN Box covers everything.
  if (L + R >= x1 - x0) {
    int shown = -1, count = 0;
    for (int s = 0; s < 4; s++)
      if (w[s] && visible(col[s])) shown = s, count++;
    if (count == 1 && !w[(shown + 2) & 3] && w[(shown + 1) & 3] && w[(shown + 3) & 3]) {
      static const uint8_t shape[4] = {BS_TRI_DOWN, BS_TRI_LEFT, BS_TRI_UP, BS_TRI_RIGHT};
      const int32_t b = bslot(c, &slot, x0, y0, x1, col[shown]);
      if (b >= 0) lay->boxes[b].y1 = y1, lay->boxes[b].shape = shape[shown];
      return;
    }
  }
  int32_t b;
  // The order left, right, top, bottom decides which slot each side gets, so reserving and
  // refilling must both go through it.
  if (L && (b = bslot(c, &slot, x0, y0, x0 + L - 1, col[3])) >= 0) lay->boxes[b].y1 = y1;
  if (R && (b = bslot(c, &slot, x1 - R + 1, y0, x1, col[1])) >= 0) lay->boxes[b].y1 = y1;
  if (T && (b = bslot(c, &slot, x0, y0, x1, col[0])) >= 0) {
    Box& bx = lay->boxes[b];
    bx.y1 = y0 + T;
    // A neighbour of another colour puts its width in p1 (left) or p2 (right) and changes the
    // shape. With a left border of 4 in a different colour, p1 becomes 4; equal colours leave a
    // plain rectangle.
    bx.p1 = (int16_t)(col[3] != col[0] ? L : 0);
    bx.p2 = (int16_t)(col[1] != col[0] ? R : 0);
    if (bx.p1 || bx.p2) bx.shape = BS_TOP_SIDE;
  }
  if (B && (b = bslot(c, &slot, x0, y1 - B, x1, col[2])) >= 0) {
    Box& bx = lay->boxes[b];
    bx.y1 = y1;
    bx.p1 = (int16_t)(col[3] != col[2] ? L : 0);
    bx.p2 = (int16_t)(col[1] != col[2] ? R : 0);
    if (bx.p1 || bx.p2) bx.shape = BS_BOTTOM_SIDE;
  }
}

// Runs on Boxes that are already in the list, from border up to border_end. It needs a radius and
// four equal, nonzero widths; otherwise the separate sides stay as they are.
void ring_borders(Ctx* c, int32_t border, int32_t border_end, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  const BoxAttrs* a) {
  Layout* lay = c->lay;
  if (!a->radius_kind || border < 0 || border >= lay->nboxes) return;
  const uint8_t bw = a->bw[0];
  if (!bw || a->bw[1] != bw || a->bw[2] != bw || a->bw[3] != bw) return;
  // For radius_kind 1 a box taller than five quarters of its width keeps its plain sides: at 100
  // wide, a height of 125 still gets the ring and 126 does not.
  if (a->radius_kind == 1 && (int64_t)(y1 - y0) * 4 > (int64_t)(x1 - x0 + 1) * 5) return;
  // One ring over the whole box stands for the four sides.
  Box& r = lay->boxes[border];
  r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
  r.shape = BS_RING, r.p1 = bw, r.p2 = 0, r.color = a->bc[0];
  // The other sides are neutralised in place rather than removed, because removal would shift the
  // index of each later Box. The limit of four keeps the loop from touching Boxes beyond the
  // sides.
  for (int32_t i = border + 1; i < border_end && i < border + 4 && i < lay->nboxes; i++) {
    lay->boxes[i].color = BOX_CLIP;
    lay->boxes[i].bgimg = nullptr;
  }
}

// Adds the sides before the height is known, passing y0 as the bottom as well. The result is the
// first index to hand to borders_at later, or -1 when no Box was added.
int32_t borders_reserve(Ctx* c, int32_t x0, int32_t y0, int32_t x1, const uint8_t* w, const uint64_t* col) {
  if (!w[0] && !w[1] && !w[2] && !w[3]) return -1;
  const int32_t before = c->lay->nboxes;
  borders_at(c, -1, x0, y0, x1, y0, w, col);
  return c->lay->nboxes > before ? before : -1;
}

// Walks the items once without placing them. The minimum is the widest piece that cannot be
// broken, the maximum the widest line if nothing wraps. Indents count from base, so a nested call
// passes its own item's indent to measure its content from zero.
void measure(Ctx* c, const LayoutItem* first, const LayoutItem* stop, int32_t base, int32_t* out_min,
             int32_t* out_max) {
  // Nested boxes are measured by recursion: without stack for it, nothing is measured.
  if (plat_stack_left() < STACK_NEED) {
    *out_min = *out_max = 0;
    return;
  }
  struct MLevel {
    int32_t min0, max0, wv, mwv, inset;
    uint8_t no_min, no_max;
  };
  // Only 16 open blocks can have a saved level. Deeper ones still count in depth, and recorded
  // tells the block end whether there is a level to pop.
  MLevel lv[16];
  bool recorded[64] = {};  // per open depth: whether it holds one of the 16 levels
  int nl = 0, depth = 0;
  // mn and mx are the results so far, line is the current unwrapped line, and run is the
  // unbreakable stretch at its end. trail remembers a space that closed the last text, and extra
  // sums the right insets of open blocks.
  int32_t mn = 0, mx = 0, line = 0, run = 0, trail = 0, extra = 0, last_ind = 0;
  auto end_line = [&](int32_t ind) {
    mx = imax(mx, ind + line);
    line = 0, run = 0, trail = 0;
  };
  for (const LayoutItem* it = first; it && it != stop; it = it->next) {
    const int32_t ind = imax(0, it->indent - base) + extra;
    last_ind = ind;
    switch (it->kind) {
      case IT_TEXT: {
        const char* t = (const char*)it->data;
        const int32_t len = it->amount;
        if (!t || len <= 0) break;
        const uint16_t fl = it->flags;
        const TextStyle* ts = tstyle(c, it->style);
        // Text that may not wrap is measured whole. Unless it starts with a space it extends the
        // run before it, as no break is possible between the two. Preformatted text whose style
        // has pre_wrap goes through the word loop instead.
        if ((fl & (TF_NOWRAP | TF_PRE)) && !(ts && ts->pre_wrap && (fl & TF_PRE))) {
          const int32_t W = tmeas(c, it, t, len, fl);
          run = (t[0] == ' ' ? 0 : run) + W;
          mn = imax(mn, ind + run);
          line += W;
          break;
        }
        const int32_t S = tmeas(c, it, " ", 1, fl);
        int32_t p = 0;
        while (p < len) {
          int32_t n = 0;
          while (p + n < len && (t[p + n] == ' ' || t[p + n] == '\n' || t[p + n] == '\t')) n++;
          // Only white space ends the run. A word split over two text items, such as 30 and 20
          // wide, therefore gives a minimum of 50.
          if (n) run = 0;
          if (p + n >= len) {
            trail = n ? S : 0;
            if (n && line) line += S;
            break;
          }
          int32_t e = p + n;
          while (e < len && t[e] != ' ' && t[e] != '\n' && t[e] != '\t') e++;
          const int32_t W = tmeas(c, it, t + p + n, e - p - n, fl);
          run += W;
          mn = imax(mn, ind + run);
          // A stretch of white space counts as one space, and as none at the start of a line or
          // after a space already counted. "a " followed by " b" thus measures as a, one space and
          // b.
          line += (n && line && !trail ? S : 0) + W;
          trail = 0;
          p = e;
        }
        break;
      }
      case IT_GAP:
      case IT_BREAK:
      case IT_RULE:
      case IT_CLEAR:
      case IT_BOX_END:
        end_line(ind);
        break;
      case IT_IMAGE: {
        const PageImage* im = (const PageImage*)it->data;
        int32_t w = 0, h = 0;
        img_display_size(im, c->right - c->left, &w, &h);
        if (im && !w && im->alt && im->alt[0]) w = tmeas(c, it, im->alt, (int32_t)strlen(im->alt), it->flags);
        if (im && im->w_pct && im->iw > 0) w = imin(w, im->iw);
        if (im) w += im->left_extra + im->right_extra + im->lbw + im->rbw;
        // An image sized by percentage can shrink, so it asks for at most 32 as minimum: at 300
        // wide it adds 300 to the line but only 32 to mn.
        const int32_t for_min = im && (im->w_pct || im->max_w_pct) ? imin(w, 32) : w;
        mn = imax(mn, ind + for_min);
        line += w;
        run = 0;
        break;
      }
      case IT_BLOCK: {
        end_line(ind);
        const BlockStyle* B = bstyle(c, it);
        const int at = depth++;
        if (!B || nl >= 16 || at >= 64) break;
        recorded[at] = true;
        const int32_t ex = imax(B->right, B->pad_r + B->bw[1]);
        if (B->min_w > 0) mn = imax(mn, ind + B->min_w);
        if (B->w > 0) {
          mn = imax(mn, ind + B->w + ex);
          mx = imax(mx, ind + B->w + ex);
        }
        MLevel& L = lv[nl++];
        // Saved after the block's own w and min_w are applied, so that restoring these values at
        // the block end drops the content's widths but keeps the block's own.
        L.min0 = mn, L.max0 = mx;
        L.wv = B->w > 0 ? ind + B->w + ex : 0;
        L.mwv = B->max_w > 0 ? ind + B->max_w + ex : 0;
        L.inset = B->right;
        L.no_min = B->nowrap_kids || (B->nowrap && B->w <= 0 && B->min_w <= 0);
        L.no_max = B->caption;
        extra += B->right;
        break;
      }
      case IT_BLOCK_END: {
        end_line(ind);
        if (depth-- <= 0) break;
        if (depth >= 64 || !recorded[depth]) break;
        recorded[depth] = false;
        const MLevel& L = lv[--nl];
        extra -= L.inset;
        // Content that may not wrap would force the minimum up to its full width, so the block
        // asks for just 40 past its indent.
        if (L.no_min) mn = imax(L.min0, ind + 40);
        if (L.no_max) mx = L.max0;
        // A set width replaces what the content measured. With an indent of 10, w 200 and ex 5, wv
        // is 215, and a word 300 wide inside no longer counts. A max_w only lowers results that
        // exceed it.
        if (L.wv) {
          mn = imax(L.min0, L.wv);
          mx = imax(L.max0, L.wv);
        } else if (L.mwv) {
          if (mn > L.mwv) mn = imax(L.min0, L.mwv);
          if (mx > L.mwv) mx = imax(L.max0, L.mwv);
        }
        break;
      }
      case IT_FIELD: {
        int32_t w, h, b;
        field_box(c, it, c->right - c->left, &w, &h, &b);
        const FormField* ff = (const FormField*)it->data;
        if (ff && ff->w_pct) w = imin(w, 120);
        mn = imax(mn, ind + w);
        line += w + 4;
        run = 0;
        break;
      }
      case IT_BOX: {
        const LayoutItem* e = float_end(it, stop);
        if (!e) goto done;
        // Positioned boxes take no room in the flow they are measured in.
        if (it->amount != 3) {
          const BoxAttrs* a = it->data ? (const BoxAttrs*)it->data : nullptr;
          int32_t fmn = 0, fmx = 0;
          measure(c, it->next, e, it->indent, &fmn, &fmx);
          if (holds_text(it->next, e)) fmn += 2, fmx += 2;
          int32_t w = a && a->w > 0 ? a->w : fmx;
          int32_t lead = 0;
          if (a) {
            if (a->max_w > 0) w = imin(w, a->max_w);
            if (a->min_w > 0) w = imax(w, a->min_w);
            if (a->w > 0) fmn = imax(fmn, a->w);
            const int32_t m = imax(0, a->ml) + imax(0, a->mr);
            w += m, fmn += m;
            // Padding and borders are added unless w already includes them, which is the
            // border_box case with a width set.
            if (a->edges && !(a->border_box && a->w > 0)) {
              lead = a->pad[0] + a->bw[3];
              w += lead + a->bw[1], fmn += lead + a->bw[1];
            }
          }
          // fmn already includes lead, so it is taken off the indent first. With ind 30, lead 12,
          // content 100 and a right border of 2, fmn is 114 and the minimum 18 + 114 = 132.
          mn = imax(mn, imax(0, ind - lead) + fmn);
          line += w;
        }
        it = e;
        break;
      }
      case IT_IBLOCK: {
        const LayoutItem* e = iblock_end(it, stop);
        if (!e) goto done;
        const BoxAttrs* a = it->data ? (const BoxAttrs*)it->data : nullptr;
        int32_t bmn = 0, bmx = 0;
        measure(c, it->next, e, it->indent, &bmn, &bmx);
        if (!only_structure(it->next, e)) bmn += 2, bmx += 2;
        if (a) {
          if (a->shrink) bmx += a->pad[1] + a->bw[1];
          if (a->min_w > 0) bmn = imax(bmn, a->min_w);
          // A set width fixes both results, even below the content's minimum or min_w.
          if (a->w > 0) bmx = a->w, bmn = a->w;
          bmx = imax(bmx, bmn);
        }
        mn = imax(mn, ind + bmn);
        line += bmx + (a ? imax(0, a->ml) + imax(0, a->mr) : 0) + trail;
        trail = 0, run = 0;
        // The content was measured by the nested call, so the walk jumps to the end item and the
        // loop's step goes past it.
        it = e;
        break;
      }
      case IT_CONTAINER: {
        end_line(ind);
        int32_t tmn = 0, tmx = 0;
        const LayoutItem* e = table_minmax(c, it, stop, &tmn, &tmx);
        mn = imax(mn, ind + tmn);
        mx = imax(mx, ind + tmx);
        if (!e) goto done;
        it = e;
        break;
      }
      case IT_FOLD: {
        const LayoutItem* e = fold_skip(c, it, stop);
        if (e != it->next) {
          if (!e) {
            it = nullptr;
            goto done;
          }
          // Continue with the item after the fold end (the loop's step takes it).
          const LayoutItem* prev = it;
          for (const LayoutItem* p = it->next; p && p != e; p = p->next) prev = p;
          it = prev;
        }
        break;
      }
      default:
        break;
    }
  }
done:
  // The last line may have no break after it, so it is closed here. last_ind is used because a
  // fold can leave the item pointer null.
  end_line(last_ind);
  // A width set only as a minimum, such as min_w, never enters a line, so the maximum is raised to
  // at least the minimum.
  mx = imax(mx, mn);
  *out_min = mn, *out_max = mx;
}

}  // namespace lyi
