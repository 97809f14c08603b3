// Floats and inline blocks: their widths, their places beside earlier floats or on the current line, and the
// nested walks of their content.
#include "engine/layout_int.h"
#include "base/plat_amiga.h"
#include "base/zone.h"

namespace lyi {

namespace {

// Stands in for items without data, so that attributes can be read without a null check at each
// use.
const BoxAttrs kNoAttrs{};

// Empty text items do not count. Both width calculations use this to decide whether text needs its
// small slack.
bool holds_text(const LayoutItem* first, const LayoutItem* stop) {
  for (const LayoutItem* p = first; p && p != stop; p = p->next)
    if (p->kind == IT_TEXT && p->amount > 0) return true;
  return false;
}

// Result of place_float. W can be smaller than the width asked for, and the caller then has to
// narrow the content by the same amount; moved tells that the float had to go below its starting
// y.
struct Place {
  int32_t x, y, W;
  bool moved;
};

// Finds the float's place at or below y: beside the floats of its side, left of (or right of) the other side's.
Place place_float(const Ctx* c, bool right, int32_t left, int32_t y, int32_t W, const BoxAttrs* a, bool fixed_w) {
  Place p{0, y, W, false};
  // A failed try moves down to the bottom of some float, so one try more than there can be floats
  // is enough.
  for (int guard = 0; guard < FLOATS + 1; guard++) {
    int32_t own = right ? c->right : left, other = right ? left : c->right;
    bool side_used = false;
    for (int32_t i = 0; i < c->nfloats; i++) {
      const FloatRec& f = c->floats[i];
      // A float that ends at or above the tested y no longer takes room there.
      if (f.bottom <= p.y) continue;
      if ((f.side == 1) == right) {
        side_used = true;
        own = right ? imin(own, f.edge) : imax(own, f.edge);
      } else {
        other = right ? imax(other, f.edge) : imin(other, f.edge);
      }
    }
    int32_t x = right ? own - a->mr - p.W : own + a->ml;
    // Overlap with the other side, with 2 px tolerated. A left float at x = 10, 200 wide, against
    // an edge at 205 gives 210 - 207 = 3 and does not fit; against 208 it does. On the left only a
    // negative right margin enters the sum.
    int32_t over = right ? (other - 2) - (x - a->ml) : x + p.W + imin(a->mr, 0) - (other + 2);
    if (over <= 0) {
      p.x = x;
      return p;
    }
    const int32_t nb = next_float_bottom(c, p.y);
    // An unchanged position means there is no lower float to wait for, so the place is taken even
    // though it is too narrow.
    if (nb == p.y) {
      p.x = x;
      return p;
    }
    // A fixed-width float a little too wide for the gap beside another float is narrowed rather than dropped.
    const int32_t cut = over + 2;  // to the gap itself, without the tolerance
    // The cut may be at most 64 px and a tenth of the width. A 300 px float that is over by 10 is
    // cut by 12 to 288; one that is over by 40 moves down instead.
    if (fixed_w && a->w > 64 && side_used && cut <= 64 && (int64_t)cut * 10 <= p.W) {
      p.W -= cut;
      p.x = right ? own - a->mr - p.W : x;
      return p;
    }
    p.y = nb;
    p.moved = true;
  }
  return p;
}

}  // namespace

// Prepares the context for the nested walk of a box's content: no floats, inline blocks or pending margins,
// one block level without a Box, a containing block of its own.
void nest(Ctx* c, const LayoutItem* it, const BlockStyle* B, int32_t left, int32_t right, int32_t y, CbRec cb) {
  // Much of the context is overwritten here, so callers save a copy of it first and put it back
  // after unnest.
  c->nfloats = 0;
  c->nib = 0;
  c->fl_n = c->fl_i = 0, c->fl_grown = 0;
  c->at_top = 0;
  c->align_override = 0;
  c->empty = 1;
  // The surrounding line's heights stay with that line: the content starts a line of its own.
  c->strut = c->lh_text = c->real_text = c->img_table = 0;
  c->tall_lh = c->tall_lh16 = 0;
  c->neg_desc = c->desc_nonneg = 0;
  c->most_neg = 0;
  c->asc = c->desc = 0;
  c->coll_pos = c->coll_neg = 0;
  c->clear_bottom = 0;
  c->top_level = 0;
  // Counts nesting; float_box and iblock_box stop building boxes at 12. Restoring the saved
  // context takes the count back.
  c->table_depth++;
  c->st_on = 0;
  c->left = left;
  c->right = right;
  c->base = it->indent;
  c->x = c->line_left = c->left;
  c->line_right = c->right;
  c->y = y;
  c->line_f0 = c->lay->nfrags;
  c->depth = 1;
  Level* L1 = &c->lv[1];
  memset(L1, 0, sizeof *L1);
  // Zero would be a valid index after the memset, so "no box" has to be set explicitly as -1.
  L1->box = L1->border_ix = -1;
  L1->align = B ? B->align : 0;
  L1->bs = B;
  L1->save_right = c->right, L1->save_left = c->left, L1->save_base = c->base;
  L1->y0 = y;
  L1->f0 = c->lay->nfrags, L1->b0 = L1->b_content = c->lay->nboxes;
  L1->layer = c->layer;
  // A fresh number marks this containing block, and unnest passes the same number to abs_settle.
  // Changing c->cb in between would settle the wrong block.
  cb.cbid = ++cbid_next;
  c->cb = L1->cb = cb;
  c->last_clear = -1;
}

// Closes the nested walk: its line and open levels; returns the content bottom, floats inside included.
int32_t unnest(Ctx* c, bool settle) {
  // The line is finished before the levels close, so that its height is part of c->y when they do.
  // Level 1 stays open and goes away when the caller restores the context.
  finish_line(c);
  while (c->depth > 1) close_level(c);
  int32_t bottom = c->y;
  // Floats do not move the pen, so a float lower than the last line has to extend the bottom
  // itself.
  for (int32_t i = 0; i < c->nfloats; i++) bottom = imax(bottom, c->floats[i].bottom);
  if (settle) abs_settle(c, c->cb.cbid, bottom);
  return bottom;
}

// Percentage in whole and hundredth parts, plus a pixel offset: 33 and 33 of 800 with an offset of
// -10 gives 266 - 10 = 256. The product is 64-bit, the division truncates, and the sum is
// saturated.
int32_t pct_of(int32_t base, int32_t pct, int32_t hundredths, int32_t px) {
  return sat_y((int64_t)base * (pct * 100 + hundredths) / 10000 + px);
}

// Finds the end item that matches this float. Nested boxes raise the depth, and the end met at
// depth 0 is the float's own. Null when stop or the end of the list comes first.
const LayoutItem* float_end(const LayoutItem* it, const LayoutItem* stop) {
  int depth = 0;
  for (const LayoutItem* p = it->next; p && p != stop; p = p->next) {
    if (p->kind == IT_BOX) {
      depth++;
    } else if (p->kind == IT_BOX_END) {
      if (depth-- == 0) return p;
    }
  }
  return nullptr;
}

// Lays out one float and returns its end item, where the caller goes on. Returning it->next
// instead drops the box and lets its content run in the normal flow; null means memory ran out.
// The order is width, place, box and borders, nested walk, height, then the record that later
// lines and floats avoid.
const LayoutItem* float_box(Ctx* c, const LayoutItem* it, const LayoutItem* stop) {
  const LayoutItem* end = float_end(it, stop);
  const BoxAttrs* a = it->data ? (const BoxAttrs*)it->data : &kNoAttrs;
  const BlockStyle* B = bstyle(c, it);
  const bool right = it->amount == 2;
  const bool edges = a->edges != 0;
  // Too many floats: the ones above the pen are forgotten, and when none is, the content joins the flow.
  if (c->nfloats >= FLOATS) {
    int32_t n = 0;
    for (int32_t i = 0; i < c->nfloats; i++)
      if (c->floats[i].bottom > c->y) c->floats[n++] = c->floats[i];
    c->nfloats = n;
    if (n >= FLOATS) return it->next;
  }
  // Deep nesting or a short stack gives up only the box, not its content. The truncated mark is
  // set for the stack alone.
  if (c->table_depth >= 12 || plat_stack_left() < STACK_NEED) {
    if (plat_stack_left() < STACK_NEED) c->lay->truncated = 1;
    return it->next;
  }
  // The two arrays differ in order: pad is left, right, top, bottom, while bw is top, right,
  // bottom, left.
  const int32_t pl = edges ? a->pad[0] : 0, pr = edges ? a->pad[1] : 0, pt = edges ? a->pad[2] : 0,
                pb = edges ? a->pad[3] : 0;
  const int32_t bl = edges ? a->bw[3] : 0, br = edges ? a->bw[1] : 0, bt = edges ? a->bw[0] : 0,
                bb = edges ? a->bw[2] : 0;
  const int32_t extra = pl + bl + br + pr;
  const int32_t left = rel(c, imax(0, it->indent - pl - bl));
  const int32_t A = imax(8, c->right - left);
  // Width.
  int32_t w;
  bool shrink_fit = false;
  const bool text_in = holds_text(it->next, end);
  if (a->w_pct || a->w_pct_h) {
    w = pct_of(A, a->w_pct, a->w_pct_h, a->w_px);
  } else if (a->w > 0) {
    w = a->w;
  } else {
    shrink_fit = true;
    int32_t l, r;
    bounds(c, c->y, left, &l, &r);
    // A gap under 41 px is no use for fitting text, so the full width is taken as available and
    // place_float can move the float down.
    int32_t lw = r - l < 41 ? A : r - l;
    lw -= imax(0, -a->ml) + imax(0, -a->mr) + extra;
    int32_t mn = 0, mx = 0;
    measure(c, it->next, end, it->indent, &mn, &mx);
    if (text_in) mn += 2, mx += 2;
    // Shrink to fit. With 300 available, content between 120 and 250 gets 250, between 120 and 500
    // gets 300, and content that cannot go below 350 gets 350 and overflows.
    w = mx <= lw ? mx : mn <= lw ? lw : mn;
  }
  if (a->max_w > 0) w = imin(w, a->max_w);
  if (a->max_w_pct || a->max_w_pct_h)
    w = imin(w, pct_of(A, a->max_w_pct, a->max_w_pct_h, a->max_w_px));
  if (a->min_w > 0) w = imax(w, a->min_w);
  // A border-box width includes padding and borders, so they come off here and are added back in
  // W. A width taken from the content never held them. This has to follow the limits above, which
  // then apply to the outer size.
  if (a->border_box && !shrink_fit && (a->w > 0 || a->w_pct)) w -= extra;
  w = imax(0, w);
  if (shrink_fit && text_in && w < 8) w = 8;
  int32_t W = w + extra;
  if (!edges) W = w = imin(W, A);
  // A right float can share the row of the line it is met on; any other float starts below it.
  const bool beside = right && !c->empty && !a->rel;
  if (!beside) finish_line(c);
  int32_t y0 = c->y;
  bool cleared = false;
  if (c->clear_bottom > y0) y0 = c->clear_bottom, cleared = true;
  // Only a negative top margin shifts the search. A positive one is added after placing, so the
  // float is tested at its margin edge.
  if (a->mt < 0) y0 = sat_y((int64_t)y0 + a->mt);
  Place p = place_float(c, right, left, y0, W, a, !shrink_fit && a->w > 0);
  // The open line was kept in the hope that the float fits beside it. If it dropped, had to clear
  // or would cover what the line already holds, the line is closed and the place searched again
  // from the new pen.
  if (beside && (p.moved || cleared || p.x - a->ml < c->x)) {
    finish_line(c);
    y0 = c->y;
    cleared = false;
    if (c->clear_bottom > y0) y0 = c->clear_bottom, cleared = true;
    if (a->mt < 0) y0 = sat_y((int64_t)y0 + a->mt);
    p = place_float(c, right, left, y0, W, a, !shrink_fit && a->w > 0);
  }
  const bool on_line = beside && !c->empty;
  // place_float may have narrowed the outer width. The content loses the same amount, since
  // padding and borders keep their size: 300 cut to 288 takes 12 from w.
  if (p.W != W) w = imax(0, w - (W - p.W)), W = p.W;
  int32_t x = p.x;
  const int32_t top = a->mt > 0 ? sat_y((int64_t)p.y + a->mt) : p.y;
  if (x + W > c->right + 2 && right && a->mr >= 0) x = c->right - W;
  x = imax(x, c->left);
  // A float wider than its container is cut to it, unless the container is under 40 px, where
  // cutting would leave next to nothing.
  if (W > c->right - c->left && c->right - c->left >= 40) {
    W = c->right - c->left;
    w = imax(8, W - extra);
  }
  if (!on_line) c->y = cleared ? c->y : p.y;
  c->clear_bottom = cleared ? 0 : c->clear_bottom;
  // The margin edge that faces the text. Later calls of place_float compare against it, so the
  // margin has to be included here.
  const int32_t edge = right ? x - a->ml : x + W + a->mr;
  // Paint layer: floats sit above the flow's backgrounds and below its text.
  const uint8_t save_layer = c->layer;
  // An even layer moves to the odd one above it, while an odd one, as inside another float, is
  // kept. The cap keeps the sum within eight bits.
  if (!(c->layer & 1)) c->layer = (uint8_t)imin(255, c->layer + 1);
  if (a->rel && a->z >= 0) c->layer = (uint8_t)imin(255, rel_layer(c->layer));
  const int32_t f_start = c->lay->nfrags, b_start = c->lay->nboxes;
  int32_t bg = -1, border_ix = -1;
  const bool js_link = it->link && strncmp(it->link, "korvane-js:", 11) == 0;
  // A box without colour or image is still pushed when an id or link needs an area to be hit.
  if (B && (B->bg != NO_COLOR || B->bg_img || it->box_id || js_link)) {
    const uint64_t col = B->bg != NO_COLOR ? B->bg : B->bg_img ? BOX_IMAGE_ONLY : BOX_CLIP;
    bg = push_box(c, x, top, x + W - 1, col);
    if (bg >= 0) {
      box_bgim(c, bg, B->bg_img, a->bw);
      if (B->bg != NO_COLOR && !c->lay->boxes[bg].bgimg) c->lay->boxes[bg].translucent = 1;
      hit_add(c, bg, it->link, it->box_id, 0);
    }
  } else if (!B && it->box_id) {
    bg = push_box(c, x, top, x + W - 1, BOX_CLIP);
    hit_add(c, bg, it->link, it->box_id, 0);
  }
  // Borders get their slots before the content adds boxes, although the bottom is not known yet;
  // borders_at fills in the final height after the walk.
  if (edges && (bt || br || bb || bl)) border_ix = borders_reserve(c, x, top, x + W - 1, a->bw, a->bc);
  const int32_t content_b = c->lay->nboxes;
  // The nested walk runs on a copy of the context, restored afterwards.
  Ctx* save = (Ctx*)zone_alloc(c->zone, sizeof(Ctx));
  if (!save) {
    c->lay->oom = 1;
    c->layer = save_layer;
    return nullptr;
  }
  *save = *c;
  const int32_t ctop = sat_y((int64_t)top + bt + pt);
  // A relatively positioned float is the containing block of what it holds, with its height when given.
  const int32_t inner = a->rel && a->h >= 1 && a->h <= 3999 ? a->h : 0;
  // The containing block is the padding box, inside the borders, while the content starts further
  // in, after the padding.
  nest(c, it, B, x + bl + pl, x + bl + pl + w, ctop, CbRec{x + bl, x + W - br, top + bt, inner, 0, 0});
  c->in_float = 1;
  run(c, it->next, end);
  const int32_t bottom = unnest(c);
  *c = *save;
  // Restoring the copy dropped the floats and open levels of the nested walk. The Frags and boxes
  // remain, as they were added to the layout that both copies point to.
  zone_free(save);
  // Height.
  int32_t h = bottom - ctop;
  if (edges) {
    // A percentage of the containing block's height stands for a height when none is given.
    int32_t given = a->h;
    // The context is the outer one again here, so the percentage refers to the block around the
    // float.
    if (given <= 0 && a->h_pct && c->cb.inner_h > 0) given = (int32_t)((int64_t)c->cb.inner_h * a->h_pct / 100);
    // A given height can stretch the box but does not cut text: 150 px of text in a height of 100
    // stays 150, unless the box scrolls. Content without text takes the given height.
    if (given > 0 && (h < given || !text_in || a->scroll)) h = given;
    if (a->border_box && given > 0) h = imax(0, h - pt - pb - bt - bb);
    if (a->h_zero) h = 0;
    if (a->min_h > 0) h = imax(h, a->min_h);
    if (a->max_h > 0) h = imin(h, a->max_h);
  }
  const int32_t fbottom = sat_y((int64_t)ctop + h + pb + bb);
  if (edges && a->scroll && a->h > 0 && bottom - ctop > h)
    pane_clip(c, f_start, content_b, x, x + W - 1, sat_y((int64_t)top + bt),
              sat_y((int64_t)ctop + h + pb), sat_y((int64_t)bottom - ctop + pt + pb), a->scroll_top, a->scroll_x != 0);
  if (border_ix >= 0) {
    borders_at(c, border_ix, x, top, x + W - 1, fbottom, a->bw, a->bc);
    ring_borders(c, border_ix, content_b, x, top, x + W - 1, fbottom, a);
  }
  // The background was pushed with a provisional bottom and gets the real one only now.
  if (bg >= 0 && bg < c->lay->nboxes) c->lay->boxes[bg].y1 = fbottom;
  // Relative offsets move what the float painted, not the room it takes in the flow.
  if (a->rel == 1) {
    bool given = false;
    const bool lp = a->pos_pct_bits & 1;
    const int32_t dx = aoff(a->left, lp, A, &given, a->pos_calc[0], lp ? a->pos_frac[0] : 0);
    // -32000 marks an unset top. With bit 2 of pos_pct_bits set, no vertical offset is applied.
    const int32_t dy = a->top != -32000 && !(a->pos_pct_bits & 2) ? a->top : 0;
    if (dx || dy) move_range(c, f_start, c->lay->nfrags, b_start, c->lay->nboxes, dx, dy);
  }
  const int32_t f_end = c->lay->nfrags;
  // A float that ends above the pen can no longer affect a line, so it takes no slot. The record
  // uses the place before the relative offset, and without edges 2 px are kept below.
  if (fbottom > c->y && c->nfloats < FLOATS)
    c->floats[c->nfloats++] = FloatRec{(uint8_t)(right ? 1 : 0), x, x + W, sat_y((int64_t)fbottom + (edges ? a->mb : 2)), edge};
  if (on_line) {
    // The float's Frags go in front of the line's, so that closing the line leaves them in place.
    lift_frags(c, f_start, f_end);
    // The open line now ends at the float, at least 6 px before its box.
    c->line_right = imin(c->line_right, imin(x - 6, edge));
  } else {
    // The next line's Frags begin after the float's, so that closing that line does not treat them
    // as its own.
    c->line_f0 = c->lay->nfrags;
    c->empty = 1;
  }
  c->layer = save_layer;
  return end;
}

// Works like float_end, but counts inline blocks, so boxes in between do not matter.
const LayoutItem* iblock_end(const LayoutItem* it, const LayoutItem* stop) {
  int depth = 0;
  for (const LayoutItem* p = it->next; p && p != stop; p = p->next) {
    if (p->kind == IT_IBLOCK) {
      depth++;
    } else if (p->kind == IT_IBLOCK_END) {
      if (depth-- == 0) return p;
    }
  }
  return nullptr;
}

namespace {

// Only gaps, block starts and ends, clears and anchors up to the end.
bool ib_empty(const LayoutItem* first, const LayoutItem* stop) {
  for (const LayoutItem* p = first; p && p != stop; p = p->next)
    if (p->kind != IT_GAP && p->kind != IT_BLOCK && p->kind != IT_BLOCK_END && p->kind != IT_CLEAR &&
        p->kind != IT_ANCHOR)
      return false;
  return true;
}

}  // namespace

// Width of an inline block before any growing of its row: a percentage of the line, a pixel width,
// or a fit to the content within avail. flex_line and iblock_box both rely on it, so a change here
// moves line breaks as well as sizes.
int32_t ib_base(Ctx* c, const LayoutItem* it, const LayoutItem* end, int32_t avail) {
  const BoxAttrs* a = it->data ? (const BoxAttrs*)it->data : &kNoAttrs;
  const bool edges = a->edges != 0;
  int32_t w;
  if (a->w_pct || a->w_pct_h) {
    w = pct_of(c->right - c->line_left, a->w_pct, a->w_pct_h, a->w_px);
  } else if (a->w > 0) {
    w = a->w;
  } else {
    int32_t mn = 0, mx = 0;
    measure(c, it->next, end, it->indent, &mn, &mx);
    if (!ib_empty(it->next, end) && holds_text(it->next, end)) mx += 2;
    if (a->ovf_hidden) mx += 12;
    if (edges)
      mx += a->pad[1] + a->bw[1];
    else if (a->shrink)
      mx += a->pad[1];
    // With 300 available, content between 100 and 500 gets 300. A minimum of 299 no longer fits
    // with its 2 px of slack and gets 301.
    w = mx <= avail ? mx : mn + 2 <= avail ? avail : mn + 2;
    w = imax(w, mn);
    // A former block that nearly fills the line takes all of it: at 300 available, 260 becomes 300
    // and 250 stays.
    if (a->from_block && w < avail && w + 48 >= avail) w = avail;
  }
  const int32_t cw = c->right - c->left;
  if (a->max_w > 0) w = imin(w, a->max_w);
  if (a->max_w_pct || a->max_w_pct_h) w = imin(w, pct_of(cw, a->max_w_pct, a->max_w_pct_h, 0));
  // The minimum is applied after the maximum and wins when the two conflict.
  if (a->min_w > 0) w = imax(w, a->min_w);
  if (a->min_w_pct)
    w = imax(w, pct_of(cw, a->min_w_pct, 0, 0) + (edges ? a->pad[0] + a->pad[1] + a->bw[1] : 0));
  return imax(w, 1);
}

namespace {

// The largest width a growing flex item may take.
int32_t ib_max(const Ctx* c, const BoxAttrs* a) {
  int32_t m = a->max_w > 0 ? a->max_w : 30000;
  if (a->max_w_pct || a->max_w_pct_h) m = imin(m, pct_of(c->right - c->left, a->max_w_pct, a->max_w_pct_h, 0));
  return m;
}

// Returns null at stop as well, which ends the loop in flex_line without a second test.
const LayoutItem* skip_gaps(const LayoutItem* p, const LayoutItem* stop) {
  while (p && p != stop && (p->kind == IT_ANCHOR || p->kind == IT_GAP)) p = p->next;
  return p == stop ? nullptr : p;
}

}  // namespace

// Plans one row of wrapping flex items in advance. It collects the items that fit, stores their
// widths in fl_w and, when there are weights and space is left, grows them and sets fl_grown.
// iblock_box then takes the widths one by one through fl_i, so the items met there must be the
// same ones in the same order.
void flex_line(Ctx* c, const LayoutItem* it, const LayoutItem* stop) {
  c->fl_n = c->fl_i = 0, c->fl_grown = 0;
  const int32_t L = c->line_right - c->line_left;
  // rw is the width before growing, fit the width used to decide on the break, m both side
  // margins, and base the size that growing starts from.
  struct Item {
    const BoxAttrs* a;
    int32_t rw, fit, m, base;
  };
  Item items[32];
  int32_t n = 0;
  int64_t taken = 0, limit = L;
  for (const LayoutItem* p = it; p && n < 32; p = skip_gaps(p, stop)) {
    // Any other item ends the row, as does the 32nd flex item, which fills the local arrays.
    if (p->kind != IT_IBLOCK || !p->data || !((const BoxAttrs*)p->data)->in_wrap_row) break;
    const LayoutItem* e = iblock_end(p, stop);
    if (!e) break;
    const BoxAttrs* a = (const BoxAttrs*)p->data;
    const bool pct = a->w_pct || a->w_pct_h;
    int32_t b = ib_base(c, p, e, L);
    // An item that grows from a zero basis starts at 0; its content then counts through cc for the
    // break but not in rw.
    if (a->grow_basis && !a->w && !pct) b = 0;
    int32_t cc = 0;
    if (!a->ovf_hidden && !a->sizing) {
      int32_t mn = 0, mx = 0;
      measure(c, p->next, e, p->indent, &mn, &mx);
      if (a->edges) mx += a->pad[1] + a->bw[1];
      cc = imin(mx, L);
      if (a->w > 0 || pct) {
        if (a->w > 0) cc = imin(cc, a->w);
        if (a->pct_only && pct) cc = imin(cc, b);
        b = imax(b, cc);
      }
    }
    const int32_t rw = imax(a->min_w, b), fit = imax(rw, cc), m = a->ml + a->mr;
    // The first item is taken however wide it is, so a row cannot stay empty. Its left margin is
    // added to the limit and so does not use up room. With a line of 300 and items of 120 with 10
    // px margins, two fit: the third would reach 390.
    if (n == 0) {
      limit += a->ml;
    } else if (taken + m + fit + (fit == 0 && !a->sizing ? 1 : 0) > limit) {
      break;
    }
    taken += fit + m;
    items[n++] = Item{a, rw, fit, m, rw};
    // The loop step skips gaps from here, so this must already point past the item's end.
    p = e->next;
  }
  c->fl_n = n;
  for (int32_t i = 0; i < n; i++) c->fl_w[i] = sat16(items[i].rw);
  int64_t weights = 0, used = 0;
  for (int32_t i = 0; i < n; i++) weights += imax(0, items[i].a->ib_grow), used += items[i].rw + items[i].m;
  // Without weights or free space the plain widths stored above stay valid, and fl_grown stays 0.
  if (weights <= 0 || used >= limit) return;
  c->fl_grown = 1;
  int32_t w[32];
  bool frozen[32] = {};
  bool from_basis = false;
  for (int32_t i = 0; i < n; i++) {
    const BoxAttrs* a = items[i].a;
    w[i] = items[i].rw;
    if (a->basis_pct || a->basis_pct_h) {
      const int32_t bp = pct_of(c->right - c->line_left, a->basis_pct, a->basis_pct_h, a->basis_px);
      // A percentage basis counts only when it is smaller than the width found before, which then
      // acts as the minimum in the rounds below.
      if (bp >= 0 && bp < items[i].rw) items[i].base = bp, from_basis = true;
    }
  }
  if (from_basis) {
    for (int32_t i = 0; i < n; i++) w[i] = items[i].base;
    // Two items with base 30, equal weight and widths 180 and 50 share a limit of 300: both would
    // reach 150, so the first is frozen at 180, and the next round gives the second 30 + 90 = 120.
    // A continuing round freezes at least one item, which bounds the loop.
    for (int32_t round = 0; round <= n; round++) {
      int64_t free = limit, G = 0;
      for (int32_t i = 0; i < n; i++) {
        free -= (frozen[i] ? w[i] : items[i].base) + items[i].m;
        if (!frozen[i]) G += imax(0, items[i].a->ib_grow);
      }
      if (G < 1) break;
      bool froze = false;
      for (int32_t i = 0; i < n; i++) {
        if (frozen[i]) continue;
        const int64_t v = items[i].base + (int64_t)imax(0, items[i].a->ib_grow) * free / G;
        const int32_t mx = ib_max(c, items[i].a);
        if (v < items[i].rw)
          w[i] = items[i].rw, frozen[i] = froze = true;
        else if (v > mx)
          w[i] = mx, frozen[i] = froze = true;
        else
          w[i] = (int32_t)v;
      }
      if (!froze) break;
    }
  } else {
    // Without a smaller basis, items grow from the width they have, and w carries over between
    // rounds. Another round is needed only when an item stopped at its maximum and left space to
    // the others.
    for (int round = 0; round < 3; round++) {
      int64_t free = limit, G = 0;
      for (int32_t i = 0; i < n; i++) {
        free -= w[i] + items[i].m;
        if (!frozen[i]) G += imax(0, items[i].a->ib_grow);
      }
      if (free <= 0 || G <= 0) break;
      bool froze = false;
      for (int32_t i = 0; i < n; i++) {
        const int32_t g = imax(0, items[i].a->ib_grow);
        if (frozen[i] || !g) continue;
        const int64_t v = w[i] + (int64_t)g * free / G;
        const int32_t mx = ib_max(c, items[i].a);
        if (v > mx)
          w[i] = mx, frozen[i] = froze = true;
        else
          w[i] = (int32_t)v;
      }
      if (!froze) break;
    }
  }
  for (int32_t i = 0; i < n; i++) c->fl_w[i] = imax(1, w[i]);
}

// Lays out one inline block on the current line, with the same return values as float_box. The
// width comes from the planned row or from ib_base, then the line may break, the content is walked
// in a nested context, and a record is kept from which the line can place the block when it
// closes.
const LayoutItem* iblock_box(Ctx* c, const LayoutItem* it, const LayoutItem* stop) {
  const LayoutItem* end = iblock_end(it, stop);
  const BoxAttrs* a = it->data ? (const BoxAttrs*)it->data : &kNoAttrs;
  const BlockStyle* B = bstyle(c, it);
  const bool edges = a->edges != 0;
  if (c->table_depth >= 12 || plat_stack_left() < STACK_NEED) {
    if (plat_stack_left() < STACK_NEED) c->lay->truncated = 1;
    return it->next;
  }
  // The line has no record slot left, so it is closed early; a block without a record could not be
  // moved with its line.
  if (c->nib >= LINE_IBLOCKS) finish_line(c);
  if (c->empty) {
    set_left(c, it->indent);
    c->x = c->line_left;
  }
  const bool pct = a->w_pct || a->w_pct_h;
  // Wrapping flex items take their widths from the row they belong to.
  bool from_row = false;
  int32_t w = 0;
  if (a->in_wrap_row) {
    // The planned row is used up, so this item either starts a new row or joins the open line.
    if (c->fl_i >= c->fl_n) {
      if (!c->empty) {
        int32_t fit = ib_base(c, it, end, c->line_right - c->line_left);
        if ((a->grow_basis && !a->w && !pct) || fit == 0) fit = a->sizing ? 0 : imax(1, a->min_w);
        // A grown row already fills its line, so the next item wraps even if rounding left a few
        // pixels.
        if (c->fl_grown || (int64_t)c->x + fit + a->ml + a->mr > c->line_right) {
          finish_line(c);
          c->y = sat_y((int64_t)c->y + imax(0, a->row_gap));
          set_left(c, it->indent);
          c->x = c->line_left;
        }
      }
      c->fl_n = c->fl_i = 0, c->fl_grown = 0;
      // Planning needs an empty line, because flex_line counts the full line width as available.
      if (c->empty) flex_line(c, it, stop);
    }
    if (c->fl_i < c->fl_n) {
      w = c->fl_w[c->fl_i++];
      from_row = true;
      // The planned width of such an item started from 0, which is only right if the row grew;
      // otherwise it takes its own width.
      if (!c->fl_grown && a->grow_basis && !a->w && !pct) w = ib_base(c, it, end, c->line_right - c->line_left);
    }
  }
  if (!from_row) w = ib_base(c, it, end, c->line_right - c->line_left);
  const bool grown_row = from_row && c->fl_grown;
  // A stretching block narrows into the rest of the line instead of wrapping, provided at least 40
  // px are left.
  if (a->stretch && !c->empty && (int64_t)c->x + a->ml + w + a->mr > c->line_right) {
    const int32_t rest = c->line_right - c->x - a->ml - a->mr;
    if (rest >= 40) w = rest;
  }
  if (a->grow_basis && !pct && !c->empty && !grown_row) {
    const int32_t rest = c->line_right - c->x - a->ml - a->mr;
    if (rest >= 200) w = rest;
  }
  // Line breaking.
  if (!c->empty && (int64_t)c->x + a->ml + w + a->mr > c->line_right + (pct ? 3 : 0) && !a->in_nowrap) {
    finish_line(c);
    c->y = sat_y((int64_t)c->y + imax(0, a->row_gap));
    set_left(c, it->indent);
    c->x = c->line_left;
  }
  c->x = sat_y((int64_t)c->x + a->ml);
  const int32_t x = c->x;
  const int32_t bt = edges ? a->bw[0] : 0, bb = edges ? a->bw[2] : 0;
  const uint8_t save_layer = c->layer;
  if (!(c->layer & 1)) c->layer = (uint8_t)imin(255, c->layer + 1);
  const int32_t f0 = c->lay->nfrags, b0 = c->lay->nboxes;
  // Coordinates inside are relative to the line top until the line closes.
  const int32_t mt = a->mt;
  int32_t bg = -1, border_ix = -1;
  const bool js_link = it->link && strncmp(it->link, "korvane-js:", 11) == 0;
  if (B && (B->bg != NO_COLOR || B->bg_img || it->box_id || js_link)) {
    const uint64_t col = B->bg != NO_COLOR ? B->bg : B->bg_img ? BOX_IMAGE_ONLY : BOX_CLIP;
    bg = push_box(c, x, mt, x + w - 1, col);
    if (bg >= 0) {
      Box* bx = &c->lay->boxes[bg];
      box_bgim(c, bg, B->bg_img, a->bw);
      if (a->radius_kind == 1)
        bx->shape = BS_ELLIPSE;
      else if (a->radius_kind == 2)
        bx->shape = BS_PILL;
      else
        bx->radius = a->radius_px;
      hit_add(c, bg, it->link, it->box_id, 0);
    }
  }
  if (edges && (a->bw[0] || a->bw[1] || a->bw[2] || a->bw[3]))
    border_ix = borders_reserve(c, x, mt, x + w - 1, a->bw, a->bc);
  const int32_t border_end = c->lay->nboxes;
  // The ratio is a height in hundredths of the width: 200 px wide with 56 gives 112. A given
  // height switches it off.
  const int32_t aspect_h = !a->h && a->aspect && (int64_t)w * a->aspect < 200000 ? w * a->aspect / 100 : 0;
  int32_t right = x + w;
  const int32_t R = a->pad_pct ? a->pad_pct : edges ? a->pad[1] + a->bw[1] : a->shrink ? a->pad[1] : 0;
  const bool no_w = !a->w && !pct && !a->in_wrap_row;
  // The right padding is taken off the content only where it shows: with centred or right-aligned
  // text, a percentage padding, or an automatic width that fills the line. At least 8 px must
  // remain.
  if ((B && (B->align == 1 || B->align == 2)) || a->pad_pct || (no_w && w >= c->line_right - c->line_left))
    if (w - R >= 8) right -= R;
  Ctx* save = (Ctx*)zone_alloc(c->zone, sizeof(Ctx));
  if (!save) {
    c->lay->oom = 1;
    c->layer = save_layer;
    return nullptr;
  }
  *save = *c;
  // The nested walk can add entries to the shared vgr list. They are read before unnest and cut
  // off afterwards, since they refer to the inner levels.
  const int32_t save_nvgr = nvgr;
  const int32_t inner_h = a->h > 0 && a->h < 2000 ? a->h : aspect_h;
  nest(c, it, B, x, right, mt + bt, CbRec{x, x + w, mt, inner_h, 0, 0});
  c->in_float = 1;
  run(c, it->next, end);
  // Stretching the block to its line moves what follows its first child with an automatic top margin.
  int32_t stretch_f = -1, stretch_b = -1;
  for (int32_t i = save_nvgr; i < nvgr; i++)
    if (vgr[i].owner == c && vgr[i].level == 1 && vgr[i].weight == -1) {
      stretch_f = vgr[i].nf, stretch_b = vgr[i].nb;
      break;
    }
  int32_t content_bottom = unnest(c);
  *c = *save;
  zone_free(save);
  nvgr = imin(nvgr, save_nvgr);
  Layout* lay = c->lay;
  const int32_t f1 = lay->nfrags, b1 = lay->nboxes;
  // A line clamp keeps the first lines only.
  if (B && B->clamp) {
    const int32_t kept = lines_bottom(lay, f0, B->clamp);
    if (kept >= 0 && kept < content_bottom) {
      // Clamped Frags are emptied and not removed, so that the index ranges f0 to f1 stay valid
      // for the record below.
      for (int32_t i = f0; i < f1; i++)
        if (lay->frags[i].y >= kept - 1) lay->frags[i].w = 0, lay->frags[i].len = 0;
      for (int32_t i = border_end; i < b1; i++) {
        Box& bx = lay->boxes[i];
        if (bx.y0 >= kept)
          bx.y1 = bx.y0;
        else if (bx.y1 > kept)
          bx.y1 = kept;
      }
      content_bottom = kept;
    }
  }
  // Height.
  int32_t bottom = imax(sat_y((int64_t)content_bottom + bb), mt + aspect_h);
  if (a->h > 0 && a->h < 2000) {
    const int32_t want = mt + a->h;
    if (bottom < want) {
      // Centring moves the content by half the spare height: 40 px in 100 go down by 30. The
      // background box is left out, as it covers the full height anyway.
      if (a->centre) move_flow(c, f0, f1, bg >= 0 ? bg + 1 : b0, b1, 0, (want - bottom) / 2);
      bottom = want;
    } else if (bottom > want && a->clip_h) {
      for (int32_t i = f0; i < f1; i++) {
        Frag& f = lay->frags[i];
        // Text is hidden when its middle lies at or below the cut, so a line that is mostly
        // visible remains. Images are judged by their top edge.
        const int32_t mid = (f.flags & FR_IMAGE) ? f.y + 1 : f.y + f.h / 2;
        if (mid >= want) f.flags |= FR_HIDDEN;
      }
      for (int32_t i = b0; i < b1; i++) {
        // The background gets its bottom further down and must not be clipped here.
        if (i == bg) continue;
        Box& bx = lay->boxes[i];
        bx.y0 = imin(bx.y0, want), bx.y1 = imin(bx.y1, want);
      }
      bottom = want;
    }
  }
  if (border_ix >= 0) {
    borders_at(c, border_ix, x, mt, x + w - 1, bottom, a->bw, a->bc);
    ring_borders(c, border_ix, border_end, x, mt, x + w - 1, bottom, a);
  }
  if (bg >= 0 && bg < lay->nboxes) lay->boxes[bg].y1 = bottom;
  const int32_t height = bottom + a->mb;
  // The first text baseline inside, which the line's baseline can take.
  int32_t inner_base = 0;
  bool text_frag = false;
  for (int32_t i = f0; i < f1; i++) {
    const Frag& f = lay->frags[i];
    if (f.len && !(f.flags & (FR_RULE | FR_IMAGE | FR_FIELD))) {
      text_frag = true;
      // Only the first text Frag is looked at, and its baseline counts only if it lies within the
      // block's height.
      const int32_t b = f.y + f.base;
      if (b > 0 && b <= height && !a->p_centre_any) inner_base = b;
      break;
    }
  }
  int32_t align_ascent = -1;
  const int32_t a7 = c->fm.ascent[7];
  // Tells the line how much room is needed above and below its baseline. A block without content
  // stands on the baseline with its full height. One with text aligns its first baseline: height
  // 50 with a baseline at 20 needs 20 above and 30 below. Others rise by at most the ascent a7.
  if (!text_frag && !a->p_centre_any && ib_empty(it->next, end) && height + a->valign_px >= 1) {
    align_ascent = height + a->valign_px;
    need(c, align_ascent, imax(0, -a->valign_px));
  } else if (inner_base > 0) {
    align_ascent = inner_base;
    need(c, inner_base, height - inner_base);
  } else {
    const int32_t asc = imin(height, a7);
    need(c, asc, height - asc);
  }
  if (c->nib < LINE_IBLOCKS) {
    IBlockRec& r = c->ib[c->nib++];
    memset(&r, 0, sizeof r);
    r.f0 = f0, r.f1 = f1, r.b0 = b0, r.b1 = b1;
    // Codes the auto margins as 1 for left, 2 for right and 3 for both.
    r.auto_m = a->auto_m && a->auto_mr ? 3 : a->auto_m ? 1 : a->auto_mr ? 2 : 0;
    r.align_ascent = align_ascent;
    r.inner_base = inner_base;
    r.height = height;
    r.middle = a->p_row_centre;
    // Blocks with a rounded shape kind, a clipped height or a hidden overflow at a given height
    // keep their own height instead of filling the line.
    r.stretch = a->fill_h && !a->radius_kind && !a->clip_h && !(a->ovf_hidden && a->h);
    r.bg_box = bg, r.border_box = border_ix;
    r.x0 = x, r.x1 = x + w - 1, r.y0 = mt, r.bottom_extra = a->mb;
    r.stretch_f = stretch_f, r.stretch_b = stretch_b;
    r.attrs = a;
  }
  // The pen moves past the right margin, and marking the line as used makes the next block test
  // for a break.
  c->x = sat_y((int64_t)x + w + a->mr);
  c->empty = 0;
  c->layer = save_layer;
  return end;
}

}  // namespace lyi
