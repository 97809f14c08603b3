// Floats: their width, their place beside earlier floats and the current line, and the nested walk of their content.
#include "engine/layout_int.h"
#include "base/plat_amiga.h"
#include "base/zone.h"

namespace lyi {

namespace {

const BoxAttrs kNoAttrs{};

bool holds_text(const LayoutItem* first, const LayoutItem* stop) {
  for (const LayoutItem* p = first; p && p != stop; p = p->next)
    if (p->kind == IT_TEXT && p->amount > 0) return true;
  return false;
}

struct Place {
  int32_t x, y, W;
  bool moved;
};

// Finds the float's place at or below y: beside the floats of its side, left of (or right of) the other side's.
Place place_float(const Ctx* c, bool right, int32_t left, int32_t y, int32_t W, const BoxAttrs* a, bool fixed_w) {
  Place p{0, y, W, false};
  for (int guard = 0; guard < FLOATS + 1; guard++) {
    int32_t own = right ? c->right : left, other = right ? left : c->right;
    bool side_used = false;
    for (int32_t i = 0; i < c->nfloats; i++) {
      const FloatRec& f = c->floats[i];
      if (f.bottom <= p.y) continue;
      if ((f.side == 1) == right) {
        side_used = true;
        own = right ? imin(own, f.edge) : imax(own, f.edge);
      } else {
        other = right ? imax(other, f.edge) : imin(other, f.edge);
      }
    }
    int32_t x = right ? own - a->mr - p.W : own + a->ml;
    int32_t over = right ? (other - 2) - (x - a->ml) : x + p.W + imin(a->mr, 0) - (other + 2);
    if (over <= 0) {
      p.x = x;
      return p;
    }
    const int32_t nb = next_float_bottom(c, p.y);
    if (nb == p.y) {
      p.x = x;
      return p;
    }
    // A fixed-width float a little too wide for the gap beside another float is narrowed rather than dropped.
    const int32_t cut = over + 2;  // to the gap itself, without the tolerance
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
  if (c->table_depth >= 12 || plat_stack_left() < STACK_NEED) {
    if (plat_stack_left() < STACK_NEED) c->lay->truncated = 1;
    return it->next;
  }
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
    w = (int32_t)(((int64_t)A * (a->w_pct * 100 + a->w_pct_h)) / 10000 + a->w_px);
  } else if (a->w > 0) {
    w = a->w;
  } else {
    shrink_fit = true;
    int32_t l, r;
    bounds(c, c->y, left, &l, &r);
    int32_t lw = r - l < 41 ? A : r - l;
    lw -= imax(0, -a->ml) + imax(0, -a->mr) + extra;
    int32_t mn = 0, mx = 0;
    measure(c, it->next, end, it->indent, &mn, &mx);
    if (text_in) mn += 2, mx += 2;
    w = mx <= lw ? mx : mn <= lw ? lw : mn;
  }
  if (a->max_w > 0) w = imin(w, a->max_w);
  if (a->max_w_pct || a->max_w_pct_h)
    w = imin(w, (int32_t)(((int64_t)A * (a->max_w_pct * 100 + a->max_w_pct_h)) / 10000 + a->max_w_px));
  if (a->min_w > 0) w = imax(w, a->min_w);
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
  if (a->mt < 0) y0 = sat_y((int64_t)y0 + a->mt);
  Place p = place_float(c, right, left, y0, W, a, !shrink_fit && a->w > 0);
  if (beside && (p.moved || cleared || p.x - a->ml < c->x)) {
    finish_line(c);
    y0 = c->y;
    cleared = false;
    if (c->clear_bottom > y0) y0 = c->clear_bottom, cleared = true;
    if (a->mt < 0) y0 = sat_y((int64_t)y0 + a->mt);
    p = place_float(c, right, left, y0, W, a, !shrink_fit && a->w > 0);
  }
  const bool on_line = beside && !c->empty;
  if (p.W != W) w = imax(0, w - (W - p.W)), W = p.W;
  int32_t x = p.x;
  const int32_t top = a->mt > 0 ? sat_y((int64_t)p.y + a->mt) : p.y;
  if (x + W > c->right + 2 && right && a->mr >= 0) x = c->right - W;
  x = imax(x, c->left);
  if (W > c->right - c->left && c->right - c->left >= 40) {
    W = c->right - c->left;
    w = imax(8, W - extra);
  }
  if (!on_line) c->y = cleared ? c->y : p.y;
  c->clear_bottom = cleared ? 0 : c->clear_bottom;
  const int32_t edge = right ? x - a->ml : x + W + a->mr;
  // Paint layer: floats sit above the flow's backgrounds and below its text.
  const uint8_t save_layer = c->layer;
  if (!(c->layer & 1)) c->layer = (uint8_t)imin(255, c->layer + 1);
  const int32_t f_start = c->lay->nfrags;
  int32_t bg = -1, border_ix = -1;
  const bool js_link = it->link && strncmp(it->link, "korvane-js:", 11) == 0;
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
  if (edges && (bt || br || bb || bl)) border_ix = borders_reserve(c, x, top, x + W - 1, a->bw, a->bc);
  // The nested walk runs on a copy of the context, restored afterwards.
  Ctx* save = (Ctx*)zone_alloc(c->zone, sizeof(Ctx));
  if (!save) {
    c->lay->oom = 1;
    c->layer = save_layer;
    return nullptr;
  }
  *save = *c;
  const int32_t ctop = sat_y((int64_t)top + bt + pt);
  c->nfloats = 0;
  c->nib = 0;
  c->at_top = 0;
  c->align_override = 0;
  c->empty = 1;
  c->coll_pos = c->coll_neg = 0;
  c->clear_bottom = 0;
  c->top_level = 0;
  c->in_float = 1;
  c->table_depth++;
  c->left = x + bl + pl;
  c->right = c->left + w;
  c->base = it->indent;
  c->x = c->line_left = c->left;
  c->line_right = c->right;
  c->y = ctop;
  c->line_f0 = c->lay->nfrags;
  c->depth = 1;
  Level* L1 = &c->lv[1];
  memset(L1, 0, sizeof *L1);
  L1->box = L1->border_ix = -1;
  L1->align = B ? B->align : 0;
  L1->save_right = c->right, L1->save_left = c->left, L1->save_base = c->base;
  L1->y0 = ctop;
  L1->f0 = c->lay->nfrags, L1->b0 = L1->b_content = c->lay->nboxes;
  L1->layer = c->layer;
  c->cb = CbRec{x + bl, x + W - br, top + bt, 0, 0, ++cbid_next};
  L1->cb = c->cb;
  c->last_clear = -1;
  run(c, it->next, end);
  finish_line(c);
  while (c->depth > 1) close_level(c);
  int32_t bottom = c->y;
  for (int32_t i = 0; i < c->nfloats; i++) bottom = imax(bottom, c->floats[i].bottom);
  *c = *save;
  zone_free(save);
  // Height.
  int32_t h = bottom - ctop;
  if (edges) {
    if (a->h > 0 && (h < a->h || !text_in || a->scroll)) h = a->h;
    if (a->border_box && a->h > 0) h = imax(0, h - pt - pb - bt - bb);
    if (a->h_zero) h = 0;
    if (a->min_h > 0) h = imax(h, a->min_h);
    if (a->max_h > 0) h = imin(h, a->max_h);
  }
  const int32_t fbottom = sat_y((int64_t)ctop + h + pb + bb);
  if (border_ix >= 0) borders_at(c, border_ix, x, top, x + W - 1, fbottom, a->bw, a->bc);
  if (bg >= 0 && bg < c->lay->nboxes) c->lay->boxes[bg].y1 = fbottom;
  const int32_t f_end = c->lay->nfrags;
  if (fbottom > c->y && c->nfloats < FLOATS)
    c->floats[c->nfloats++] = FloatRec{(uint8_t)(right ? 1 : 0), x, x + W, sat_y((int64_t)fbottom + (edges ? a->mb : 2)), edge};
  if (on_line) {
    // The float's Frags go in front of the line's, so that closing the line leaves them in place.
    Frag* fr = c->lay->frags;
    const int32_t nline = f_start - c->line_f0, nfl = f_end - f_start;
    if (nline > 0 && nfl > 0) {
      Frag* tmp = (Frag*)zone_alloc(c->zone, (uint64_t)nline * sizeof(Frag));
      if (tmp) {
        memcpy(tmp, fr + c->line_f0, (size_t)nline * sizeof(Frag));
        memmove(fr + c->line_f0, fr + f_start, (size_t)nfl * sizeof(Frag));
        memcpy(fr + c->line_f0 + nfl, tmp, (size_t)nline * sizeof(Frag));
        zone_free(tmp);
        for (int32_t i = 0; i < c->nib; i++) c->ib[i].f0 += nfl, c->ib[i].f1 += nfl;
        c->line_f0 += nfl;
      }
    }
    c->line_right = imin(c->line_right, imin(x - 6, edge));
  } else {
    c->line_f0 = c->lay->nfrags;
    c->empty = 1;
  }
  c->layer = save_layer;
  return end;
}

}  // namespace lyi
