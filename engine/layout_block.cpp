// Block flow: the item walk, the block stack, vertical margins and their collapsing, clears, anchors and folds.
#include "engine/layout_int.h"
#include "engine/css.h"

namespace lyi {

namespace {

bool has_border(const BlockStyle* b) { return b->bw[0] || b->bw[1] || b->bw[2] || b->bw[3]; }

// The block holds nothing but gap items up to its end.
bool block_empty(const LayoutItem* it) {
  int depth = 0;
  for (const LayoutItem* p = it->next; p; p = p->next) {
    if (p->kind == IT_BLOCK) {
      depth++;
    } else if (p->kind == IT_BLOCK_END) {
      if (depth-- == 0) return true;
    } else if (p->kind != IT_GAP) {
      return false;
    }
  }
  return true;
}

// The share of a column flex parent's definite height a growing child takes, 0 when the parent holds
// anything but blocks directly.
int32_t flex_share(Ctx* c, const Level* parent, const BlockStyle* B) {
  int depth = 0, n = 0;
  int64_t sum = 0, gaps = 0;
  for (const LayoutItem* p = parent->item ? parent->item->next : nullptr; p && n < 6000; p = p->next, n++) {
    if (p->kind == IT_BLOCK) {
      if (depth == 0) {
        const BlockStyle* k = bstyle(c, p);
        if (k && k->grow > 0) sum += k->grow;
      }
      depth++;
    } else if (p->kind == IT_BLOCK_END) {
      if (depth-- == 0) break;
    } else if (depth == 0) {
      if (p->kind == IT_TEXT || p->kind == IT_IMAGE || p->kind == IT_IBLOCK) return 0;
      if (p->kind == IT_GAP && p->style >= 2) gaps += p->amount;
    }
  }
  if (sum <= 0) return 0;
  // With 600 high, gaps of 20 and a grow of 1 out of 2, the share is 290; the child's own paddings
  // and vertical borders come off, as def_h is a content height.
  const int64_t v = (parent->def_h - gaps) * B->grow / sum - (B->pad_t + B->pad_b + B->bw[0] + B->bw[2]);
  return v > 0 ? (int32_t)imin((int32_t)imin(v, LAYOUT_MAX_Y), LAYOUT_MAX_Y) : 0;
}

// Distributes a column flex container's free height over its stretched children (growing ones, automatic top
// margins, or children spaced apart); returns the height added.
int32_t stretch_children(Ctx* c, int32_t level, int32_t f) {
  Layout* lay = c->lay;
  int64_t wsum = 0;
  int autos = 0, spaced = 0;
  // Only records of this level made by this context count. Growing children take the free height;
  // automatic margins share it when nothing grows, and spacing applies when neither is present.
  for (int32_t i = 0; i < nvgr; i++) {
    if (vgr[i].level != level || vgr[i].owner != c) continue;
    if (vgr[i].weight > 0) wsum += vgr[i].weight;
    if (vgr[i].weight == -1) autos++;
    if (vgr[i].weight == -2) spaced++;
  }
  int64_t moved = 0;
  if (wsum > 0) {
    for (int32_t i = 0; i < nvgr; i++) {
      const Vgr& v = vgr[i];
      if (v.level != level || v.owner != c || v.weight <= 0) continue;
      const int32_t d = (int32_t)((int64_t)f * v.weight / wsum);
      if (v.box >= 0 && v.box < lay->nboxes) lay->boxes[v.box].y1 = sat_y((int64_t)lay->boxes[v.box].y1 + d);
      // A growing child's record is made in block_end, so nf and nb mark what comes after it: its
      // own Box gets taller and everything later moves down. With 100 free and weights 1 and 3 the
      // steps are 25 and 75.
      move_range(c, v.nf, lay->nfrags, v.nb, lay->nboxes, 0, d);
      moved += d;
    }
  } else if (autos > 0) {
    int k = 0;
    for (int32_t i = 0; i < nvgr; i++) {
      const Vgr& v = vgr[i];
      if (v.level != level || v.owner != c || v.weight != -1) continue;
      // Each step is the running total less what was already moved, so rounding is made up: 100
      // over three margins gives 33, 33 and 34.
      const int32_t d = (int32_t)((int64_t)(k + 1) * f / autos - moved);
      move_range(c, v.nf, lay->nfrags, v.nb, lay->nboxes, 0, d);
      moved += d, k++;
    }
  } else if (spaced >= 2) {
    int k = 0;
    for (int32_t i = 0; i < nvgr && k < spaced - 1; i++) {
      const Vgr& v = vgr[i];
      if (v.level != level || v.owner != c || v.weight != -2) continue;
      const int32_t d = (int32_t)((int64_t)(k + 1) * f / (spaced - 1) - moved);
      move_range(c, v.nf, lay->nfrags, v.nb, lay->nboxes, 0, d);
      moved += d, k++;
    }
  }
  return (int32_t)moved;
}

}  // namespace

// Groups Frags into lines by overlap, since Frags of one line can start at different heights. Rows
// 0 to 20 and 5 to 30 form one line with bottom 30, and a Frag at y 30 opens the next. Returns -1
// when there are fewer than n lines.
int32_t lines_bottom(const Layout* lay, int32_t f0, int n) {
  int32_t bottom = -1, i = f0;
  for (int line = 0; line < n; line++) {
    while (i < lay->nfrags && lay->frags[i].y < bottom) i++;
    if (i >= lay->nfrags) return -1;
    bottom = lay->frags[i].y + lay->frags[i].h;
    for (; i < lay->nfrags && lay->frags[i].y < bottom; i++)
      bottom = imax(bottom, lay->frags[i].y + lay->frags[i].h);
  }
  return bottom;
}

namespace {

// Hides the block's Frags from `at` - 1 down and cuts its content Boxes at `at`.
void cut_below(Ctx* c, const Level* L, int32_t at) {
  // Frags are blanked, not removed, because open levels and vgr records hold indexes into the
  // array. The block's own background and border come before b_content and are left alone.
  Layout* lay = c->lay;
  for (int32_t i = L->f0; i < lay->nfrags; i++)
    if (lay->frags[i].y >= at - 1) lay->frags[i].w = 0, lay->frags[i].len = 0;
  for (int32_t i = L->b_content; i < lay->nboxes; i++) {
    Box& b = lay->boxes[i];
    if (b.y0 >= at)
      b.y1 = b.y0;
    else if (b.y1 > at)
      b.y1 = at;
  }
}

void block_start(Ctx* c, const LayoutItem* it) {
  finish_line(c);
  // Past LEVELS only the depth is counted: the block gets no record and its content flows in the
  // enclosing one. block_end counts back down the same way, which keeps the pairs matched.
  if (c->depth >= LEVELS) {
    c->depth++;
    return;
  }
  const BlockStyle* B = bstyle(c, it);
  Level* L = &c->lv[c->depth + 1];
  memset(L, 0, sizeof *L);
  L->box = -1;
  L->border_ix = -1;
  L->item = it;
  L->bs = B;
  L->save_right = c->right, L->save_left = c->left, L->save_base = c->base;
  L->y0 = c->y;
  L->nfloats = c->nfloats;
  L->f0 = c->lay->nfrags, L->b0 = c->lay->nboxes;
  L->layer = c->layer;
  L->cb = c->cb;
  const Level* parent = cur_level(c);
  c->depth++;
  L->b_content = L->b0;
  if (!B) {
    L->bx0 = rel(c, it->indent), L->bx1 = c->right - 1;
    return;
  }
  // Horizontal extent.
  int32_t left = rel(c, it->indent);
  bool moved = false;
  if (B->neg_ml > 0) {
    const int32_t l2 = imax(0, c->left + it->indent - c->base - B->neg_ml);
    if (l2 < left) left = l2, moved = true;
  }
  int32_t A = c->right - left;
  if (B->neg_mr > 0) A = imin(A + B->neg_mr, imax(0, c->fm.view_w - left));
  A = imax(A, 0);
  // Width.
  const int32_t W = A - B->right;
  // from_a stays true while the width comes from the room available and not from the style; the
  // right edge of the Box is capped only in that case.
  int32_t w = W;
  bool from_a = true;
  if (B->w > 0 && B->w < W) {
    w = B->w, from_a = false;
  } else if (B->w > 0 && B->w + B->pad_r + B->bw[1] <= A) {
    w = B->w, from_a = false;
  } else if (B->w > 0 && B->rel[2] == 5000 && B->rel[3] == -50 && B->w + B->pad_r + B->bw[1] <= c->fm.view_w) {
    w = B->w, from_a = false;  // centred by left: 50% and a -50% translation
  }
  if (B->w_zero) w = 0, from_a = false;
  if (B->w_pct || B->w_pct_h) {
    // w_pct holds whole percents and w_pct_h hundredths: 33 and 33 of 900 pixels give 299. w_px is
    // added before the comparison, and the result can only narrow the block.
    const int64_t v = (int64_t)A * (B->w_pct * 100 + B->w_pct_h) / 10000 + B->w_px;
    if (v >= 1 && v < w) w = (int32_t)v, from_a = false;
  }
  if (B->max_w > 0 && w > B->max_w) w = B->max_w, from_a = false;
  if (B->max_w_pct && A > 0) {
    const int32_t m = (int32_t)((int64_t)A * B->max_w_pct / 100);
    if (w > m) w = m, from_a = false;
  }
  // Comes after the maximum, so a minimum wins over it, though not beyond the room available.
  if (B->min_w > 0 && w < imin(B->min_w, A)) w = imin(B->min_w, A);
  w = imax(w, 0);
  // A block with content that would end up under 16 pixels wide takes the whole room instead; a
  // side border or an empty block keeps the small width.
  if (w < 16 && !B->bw[1] && !B->bw[3] && !block_empty(it)) w = A, from_a = true;
  // Centring.
  int32_t content_left = left;
  if ((B->sized == 1 || B->sized == 2) && w + B->pad_r < A) {
    // Room 600, width 400 and right padding 20 leave 180: kind 1 shifts by 90 to centre, kind 2 by
    // all 180 to sit at the right.
    int32_t off = A - w - B->pad_r;
    if (B->sized == 1) off /= 2;
    content_left = left + off;
    c->left = content_left;
    // base moves with left, so rel places items of this indent at the new left edge and deeper
    // ones relative to it.
    c->base = it->indent;
    c->right = content_left + w;
  } else {
    c->right = left + w;
    if (moved || B->neg_mr > 0) {
      c->left = left;
      c->base = it->indent;
    }
  }
  // Background Box extent.
  int32_t x0 = content_left - B->pad_l - B->bw[3];
  if (x0 < L->save_left) x0 = L->save_left;
  if (!B->pad_l && !B->bw[3]) x0 = content_left;
  int32_t x1 = c->right - 1;
  const bool sizes = B->w > 0 || B->w_zero || B->max_w > 0 || B->right || B->w_pct || B->w_pct_h || B->max_w_pct;
  if (sizes) x1 += B->pad_r + B->bw[1];
  // The inset holds the right border too: the cap keeps that border inside the box.
  if (from_a) x1 = imin(x1, left + A + B->pad_r + B->bw[1] - B->right - 1);
  L->bx0 = x0, L->bx1 = x1;
  // Heights.
  L->def_h = B->h > 0 ? B->h : 0;
  if (!L->def_h && B->grow_col && B->grow > 0 && parent && parent->def_h > 0 && parent->bs && parent->bs->flex_col)
    L->def_h = flex_share(c, parent, B);
  if (!L->def_h && B->h_pct && parent && parent->def_h > 0) {
    L->def_h = (int32_t)((int64_t)parent->def_h * B->h_pct / 100);
    // A full-height child has to fit with its own edges: parent 400, paddings 10 and 10, borders 1
    // and 1 leave 378.
    if (B->h_pct == 100) L->def_h -= B->pad_t + B->pad_b + B->bw[0] + B->bw[2];
    L->def_h = imax(L->def_h, 0);
  }
  if (!L->def_h && B->aspect) {
    int32_t bw = B->w > 0 ? imin(B->w, W) : W;
    if (B->max_w > 0) bw = imin(bw, B->max_w);
    L->def_h = (int32_t)((int64_t)(bw + B->pad_l + B->pad_r) * B->aspect / 100);
  }
  if (!L->def_h && B->h_pct_d && c->cb.inner_h > 0) L->def_h = (int32_t)((int64_t)c->cb.inner_h * B->h_pct_d / 100);
  // The only block of a stretching cell, laid out again as tall as its row.
  if (c->st_on && c->st_amount > 0 && c->depth == 2)
    L->def_h = imax(L->def_h, c->st_amount - (B->pad_t + B->pad_b + B->bw[0] + B->bw[2]));
  // Paint layer.
  if (B->pos_ctx && B->z > 0) {
    int32_t nl = z_layer(B->z);
    // A positioned block with a z must paint above what encloses it: in layer 16, a z_layer result
    // of 8 becomes 24. From 242 on such a block keeps the enclosing layer, so the sum stays within
    // a byte.
    if (nl <= c->layer) nl = c->layer >= 242 ? c->layer : c->layer + 8;
    pos_runz = nl;
    c->layer = (uint8_t)imin(nl, 255);
  }
  // Background Box.
  const bool js_link = it->link && strncmp(it->link, "korvane-js:", 11) == 0;
  if (B->bg != NO_COLOR || B->bg_img || it->box_id || js_link) {
    const uint64_t col = B->bg != NO_COLOR ? B->bg : B->bg_img ? BOX_IMAGE_ONLY : BOX_CLIP;
    L->box = push_box(c, x0, c->y, x1, col);
    if (L->box >= 0) {
      box_bgim(c, L->box, B->bg_img, B->bw);
      if (B->bg != NO_COLOR) {
        Box* bx = &c->lay->boxes[L->box];
        if (B->radius_kind == 1)
          bx->shape = BS_ELLIPSE;
        else if (B->radius_kind == 2)
          bx->shape = BS_PILL;
        else
          bx->radius = B->radius_px;
        bx->hpct = B->bg_band;
        if (!bx->bgimg) bx->translucent = B->fx ? 1 : 0;
        hit_add(c, L->box, it->link, it->box_id, 0);
      } else if (it->box_id) {
        // A measured block without a background still reports its box to the page's script.
        hit_add(c, L->box, nullptr, it->box_id, 0);
      }
    }
  }
  // Borders are reserved after the background and before the content, which fixes their place in
  // the Box order. The bottom is not known yet; block_end hands the final rows to borders_at.
  if (has_border(B)) L->border_ix = borders_reserve(c, x0, c->y, x1, B->bw, B->bc);
  L->b_content = c->lay->nboxes;
  // Multi-column: the content is laid out as one narrow column and split at the block's end.
  if (B->cols > 1 || B->col_w > 0) {
    const int32_t Aw = c->right - content_left, g = imax(0, B->col_gap);
    int32_t n = B->cols > 1 ? B->cols : 12;
    if (B->col_w > 0) {
      // Width 640, gap 20 and col_w 200: (640 + 20) / 220 gives 3 columns of (640 - 40) / 3 = 200
      // pixels.
      const int32_t fit = imax(1, (Aw + g) / (B->col_w + g));
      n = B->cols > 1 ? imin(fit, B->cols) : fit;
    }
    n = imin(n, 12);
    const int32_t cw = n > 0 ? (Aw - (n - 1) * g) / n : 0;
    if (n > 1 && cw >= 24) {
      L->cols = n, L->col_w = cw, L->col_gap = g, L->col_b0 = c->lay->nboxes;
      c->right = content_left + cw;
    }
  }
  // Top border.
  if (B->bw[0]) {
    c->y = sat_y((int64_t)c->y + B->bw[0]);
    c->coll_pos = c->coll_neg = 0;
  }
  L->align = B->align;
  if (B->pos_ctx) {
    CbRec n{};
    // The containing block takes in the paddings and starts below the top border, which is why
    // c->y is read only now. The fresh cbid lets block_end settle the boxes waiting for this
    // block.
    n.left = imax(L->cb.left, content_left - B->pad_l);
    n.right = c->right + B->pad_r;
    n.top = c->y;
    n.inner_h = L->def_h > 0 ? L->def_h + B->pad_t + B->pad_b : 0;
    n.min_only = n.inner_h > 0 && !B->h_fixed && !B->aspect && !B->h_pct_d;
    n.cbid = ++cbid_next;
    c->cb = n;
  }
  if (B->in_col && nvgr < VGR_MAX && !(c->top_level && c->depth == 1)) {
    Vgr& v = vgr[nvgr++];
    // The record carries the parent's level, as the parent hands out the free height when it
    // closes. -1 marks an automatic top margin for stretch_children.
    v.level = c->depth - 1, v.nf = c->lay->nfrags, v.nb = c->lay->nboxes, v.box = -1, v.weight = -1, v.owner = c;
  }
}

void block_end(Ctx* c) {
  finish_line(c);
  if (c->depth <= 0) return;
  const int32_t d = c->depth--;
  if (d > LEVELS) return;
  Level* L = &c->lv[d];
  const BlockStyle* B = L->bs;
  Layout* lay = c->lay;
  if (c->st_on && d == 2) {
    bool dep = B && (B->flex_col || B->col_align || B->col_end);
    for (int32_t i = 0; i < nvgr && !dep; i++) dep = vgr[i].level == d && vgr[i].owner == c;
    if (dep) c->st_dep = 1;
  }
  if (B && B->flex_col && L->def_h > 0) {
    // Free height below the content: y0 100, padding 10, border 1, def_h 300 and c->y 311 leave
    // 100.
    const int64_t f = (int64_t)L->y0 + B->pad_t + B->bw[0] + L->def_h - c->y;
    if (f > 0) c->y = sat_y((int64_t)c->y + stretch_children(c, d, (int32_t)imin((int32_t)f, LAYOUT_MAX_Y)));
  }
  while (nvgr > 0 && vgr[nvgr - 1].level >= d) nvgr--;
  if (L->cols > 1) multicol(c, L);
  if (B) {
    const int32_t top = L->y0 + B->pad_t + B->bw[0];
    const int32_t pb = B->pad_b;
    int32_t h = L->def_h;
    const bool floats_inside = c->nfloats > L->nfloats;
    // A block of a given height whose content runs on scrolls it in a pane.
    if (h >= 100 && h <= 800 && B->h == h && (B->h_fixed || B->scroll_ctx) && !B->clip && B->scroll_ctx &&
        !(css_vh > 200 && h * 10 >= css_vh * 9) && c->y > top + pb + h + 8 && !floats_inside) {
      // The pane starts under the top border, and the flow goes on at its bottom, not at the
      // content's. When css_vh is above 200, a block of 90% of it or more, such as 720 of 800,
      // gets no pane.
      const int32_t ptop = L->y0 + B->bw[0];
      pane_clip(c, L->f0, L->b_content, L->bx0, L->bx1, ptop, sat_y((int64_t)top + pb + h), c->y - ptop, 0, false);
      c->y = sat_y((int64_t)top + pb + h);
      c->coll_pos = c->coll_neg = 0;
    }
    // Content of a zero-height block is centred on its line: 40 pixels of it move up by 20. The
    // next step gives the height back to the flow.
    if (B->h_zero && B->col_align == 1 && c->y > top + pb)
      move_flow(c, L->f0, lay->nfrags, L->b_content, lay->nboxes, 0, -(c->y - top - pb) / 2);
    if (B->h_zero) c->y = top + pb;
    if (B->col_align && h > 0 && c->y <= top + pb + h - 2 && !floats_inside) {
      // With 200 given and 120 used the room is 80: col_align 2 moves the content by 80 to the
      // bottom, other values by 40 to the middle. This comes before c->y is raised to the full
      // height, as the room is measured from it.
      const int32_t room = top + pb + h - c->y;
      move_flow(c, L->f0, lay->nfrags, L->b_content, lay->nboxes, 0, B->col_align == 2 ? room : room / 2);
    }
    if (h > 0 && c->y < top + pb + h) c->y = sat_y((int64_t)top + pb + h);
    if (h > 0 && B->h == h && B->h_fixed && !B->clip && !B->h_zero && c->y > top + pb + h) {
      bool text_wide = false;
      for (int32_t i = L->f0; i < lay->nfrags && !text_wide; i++)
        text_wide = lay->frags[i].w > 0 && !(lay->frags[i].flags & FR_IMAGE);
      if (!text_wide) c->y = top + pb + h;
    }
    if (B->nowrap_kids || B->clamp) {
      // The first line only (the ellipsis at the right edge is the clipping stage's), or the first n lines.
      const int32_t kept = lines_bottom(lay, L->f0, B->nowrap_kids ? 1 : B->clamp);
      if (kept >= 0) {
        cut_below(c, L, kept);
        c->y = imin(c->y, kept + pb);
      }
      if (B->nowrap_kids) clip_right(c, L->f0, c->right);
    }
    // Without a definite height a clipping block is as tall as its content: nothing overflows it.
    bool cut = B->clip && (h > 0 || B->h_zero);
    // A maximum height is enforced with slack: 200 cuts only content past 200 * 5 / 4 + 8 = 258,
    // and then back to 200.
    if (B->max_h && !B->h_zero && c->y > top + pb + B->max_h * 5 / 4 + 8) h = B->max_h, cut = true;
    if (!cut && B->h >= 100 && B->h == h && B->h_fixed && !B->h_zero && !B->clip &&
        !(css_vh > 200 && B->h * 10 >= css_vh * 9) && c->y > top + pb + 3 * h / 2)
      cut = true;
    if (cut) {
      const int32_t at = sat_y((int64_t)top + pb + (B->h_zero ? 0 : h));
      for (int32_t i = L->f0; i < lay->nfrags; i++) {
        Frag& f = lay->frags[i];
        const bool img = f.flags & FR_IMAGE;
        const int64_t probe = img ? (int64_t)f.y + 1 : (int64_t)f.y + f.h / 2;
        if (probe < at) continue;
        if (img && f.y < at && f.img && f.img->bg_flag) {
          f.h = sat16(at - f.y);
        } else {
          f.w = 0, f.len = 0;
        }
      }
      for (int32_t i = L->box >= 0 ? L->box : L->b0; i < lay->nboxes; i++) {
        Box& b = lay->boxes[i];
        if (b.y0 >= at)
          b.y1 = b.y0;
        else if (b.y1 > at)
          b.y1 = at;
      }
      c->y = at;
    }
    if (B->bw[2]) {
      c->y = sat_y((int64_t)c->y + B->bw[2]);
      c->coll_pos = c->coll_neg = 0;
    }
    if (L->border_ix >= 0) borders_at(c, L->border_ix, L->bx0, L->y0, L->bx1, c->y, B->bw, B->bc);
    c->layer = L->layer;
    // Positioned boxes waiting for this containing block's bottom.
    if (B->pos_ctx && c->cb.cbid != L->cb.cbid) abs_settle(c, c->cb.cbid, c->y - B->bw[2]);
    c->cb = L->cb;
    if (B->rel[0] || B->rel[1] || B->rel[2] || B->rel[3]) {
      const int32_t own = L->bx1 - L->bx0 + 1;
      const int32_t ref = B->rel[3] ? L->save_right - L->save_left : own;
      // An own width of 200 at -50 gives -100, and 5000 hundredths of a percent of an enclosing
      // 600 give 300: the shift of 200 centres the block. c->y is untouched, so what follows keeps
      // its place.
      const int32_t dx = (int32_t)((int64_t)own * B->rel[3] / 100 + B->rel[0] + (int64_t)ref * B->rel[2] / 10000);
      move_flow(c, L->f0, lay->nfrags, L->b0, lay->nboxes, dx, B->rel[1]);
    }
  }
  if (L->box >= 0 && L->box < lay->nboxes) lay->boxes[L->box].y1 = c->y;
  if (c->st_on && d == 2) {
    const bool own_h = B && (B->rel[0] || B->rel[1] || B->rel[2] || B->rel[3] || B->h > 0 || B->h_zero ||
                             B->clip || B->aspect);
    if (c->st_count > 0) c->st_dep = 0;  // the flag belongs to the last block
    // An st_count of exactly 1 means one block without a height, clip or offset of its own; 101
    // marks one that has any of these.
    c->st_count = imin(c->st_count + (own_h ? 101 : 1), 1000);
    c->st_box = L->box, c->st_border = L->border_ix, c->st_x0 = L->bx0, c->st_x1 = L->bx1;
    c->st_y0 = L->y0, c->st_y1 = c->y, c->st_bs = B;
  }
  c->right = L->save_right, c->left = L->save_left, c->base = L->save_base;
  c->line_left = c->left, c->line_right = c->right;
  if (B && nvgr < VGR_MAX && d > 1) {
    const BlockStyle* P = c->lv[d - 1].bs;
    if (B->grow > 0 || (P && P->col_end)) {
      Vgr& v = vgr[nvgr++];
      // The block is complete here, so nf and nb point past it and stretch_children moves what
      // follows. -2 marks a child to be spaced apart.
      v.level = d - 1, v.nf = lay->nfrags, v.nb = lay->nboxes, v.box = L->box;
      v.weight = B->grow > 0 ? B->grow : -2, v.owner = c;
    }
  }
}

}  // namespace

void close_level(Ctx* c) { block_end(c); }

// left 50 and base 20 put indent 35 at 65; an indent below base stays at 50.
int32_t rel(const Ctx* c, int32_t indent) { return c->left + imax(0, indent - c->base); }

void gap(Ctx* c, int32_t amount) {
  // Margins collapse to the largest: after 10, a gap of 16 adds 6 and a gap of 8 adds nothing.
  if (amount > c->coll_pos) {
    c->y = sat_y((int64_t)c->y + amount - c->coll_pos);
    c->coll_pos = amount;
  }
}

void gap2(Ctx* c, int32_t amount, int32_t neg) {
  if (!neg) {
    gap(c, amount);
    return;
  }
  // Takes the margins already applied back out, then adds the largest positive and the most
  // negative one. At y 100 after a gap of 20, amount 0 with neg 8 gives 80 + 20 - 8 = 92.
  const int64_t base = (int64_t)c->y - c->coll_pos - c->coll_neg;
  c->coll_pos = imax(c->coll_pos, amount);
  c->coll_neg = imin(c->coll_neg, -neg);
  c->y = sat_y(base + c->coll_pos + c->coll_neg);
}

const LayoutItem* fold_skip(Ctx* c, const LayoutItem* it, const LayoutItem* stop) {
  const int n = it->amount;
  // open_folds has one bit per fold, and an open fold is entered by going on with the next item. A
  // closed one is left at the end item of the same number, so folds inside it are passed over;
  // without that end everything up to stop is skipped.
  if (n < 32 && c->doc && (c->doc->open_folds >> n) & 1) return it->next;
  for (const LayoutItem* p = it->next; p && p != stop; p = p->next)
    if (p->kind == IT_FOLD_END && p->amount == n) return p->next;
  return stop;
}

void run(Ctx* c, const LayoutItem* first, const LayoutItem* stop) {
  const int32_t y0 = c->y;
  c->run_y0 = y0;
  for (const LayoutItem* it = first; it && it != stop;) {
    if (c->lay->oom) return;
    if (c->y >= LAYOUT_MAX_Y) {
      // The page reached the height layout can address: what follows is not laid out.
      c->lay->truncated = 1;
      return;
    }
    const LayoutItem* next = it->next;
    switch (it->kind) {
      case IT_TEXT:
        text(c, it);
        break;
      case IT_GAP: {
        finish_line(c);
        const int32_t amount = it->amount;
        // Style 3 is added in full and later gaps collapse with it; style 2 is added in full and
        // collapses with nothing. Style 1 is added in full at the top of a run. Other gaps
        // collapse through gap2, and at the top of a nested run outside a float they are dropped.
        if (it->style == 3) {
          c->y = sat_y((int64_t)c->y + amount);
          c->coll_pos = amount, c->coll_neg = 0;
        } else if (it->style == 2) {
          c->y = sat_y((int64_t)c->y + amount);
          c->coll_pos = c->coll_neg = 0;
        } else if (it->style == 1 && c->y == y0) {
          c->y = sat_y((int64_t)c->y + amount);
          c->coll_pos = amount;
        } else if (c->y != y0 || c->top_level || c->in_float) {
          gap2(c, amount, it->flags);
        }
        break;
      }
      case IT_BREAK:
        if (c->empty) {
          set_left(c, it->indent);
          c->empty = 0;
          // A break on an empty line still takes one line's height, from size class 7.
          need(c, c->fm.ascent[7], c->fm.line_h[7] - c->fm.ascent[7]);
        }
        finish_line(c);
        break;
      case IT_RULE: {
        finish_line(c);
        set_left(c, it->indent);
        Frag* f = push(c);
        if (f) {
          f->x = c->line_left;
          f->y = sat_y((int64_t)c->y + 2);
          f->w = sat16(c->line_right - c->line_left);
          f->h = 2;
          f->flags = FR_RULE;
          f->path = it->path;
        }
        c->line_f0 = c->lay->nfrags;
        c->y = sat_y((int64_t)c->y + 6);
        c->coll_pos = c->coll_neg = 0;
        break;
      }
      case IT_IMAGE:
        image(c, it);
        break;
      case IT_BLOCK:
        block_start(c, it);
        break;
      case IT_BLOCK_END:
        block_end(c);
        break;
      case IT_CONTAINER:
      case IT_BOX:
      case IT_IBLOCK:
        next = dispatch_box(c, it, stop);
        if (!next && it->next) return;
        break;
      case IT_CLEAR:
        // Bit 1 clears side 0 and bit 2 side 1. With 0x40 set the flow does not move: only
        // clear_bottom is raised and the floats stay listed.
        if (!(it->amount & 0x40)) {
          finish_line(c);
          int32_t low = c->y;
          int32_t n = 0;
          for (int32_t i = 0; i < c->nfloats; i++) {
            const FloatRec& f = c->floats[i];
            const bool cleared = (f.side == 0 && (it->amount & 1)) || (f.side == 1 && (it->amount & 2));
            if (cleared)
              low = imax(low, f.bottom);
            else
              c->floats[n++] = f;
          }
          c->nfloats = n;
          c->y = low;
          c->last_clear = low;
          set_left(c, it->indent);
        } else {
          for (int32_t i = 0; i < c->nfloats; i++) {
            const FloatRec& f = c->floats[i];
            if ((f.side == 0 && (it->amount & 1)) || (f.side == 1 && (it->amount & 2)))
              c->clear_bottom = imax(c->clear_bottom, f.bottom);
          }
        }
        break;
      case IT_FIELD:
        field(c, it);
        break;
      case IT_ANCHOR:
        if (c->lay->nanchors < LAYOUT_ANCHORS && it->data)
          c->lay->anchors[c->lay->nanchors++] = Anchor{(const char*)it->data, c->y};
        // The first target wins, as layout_doc sets target_y to -1 at the start. It is taken even
        // when the anchor table is full.
        if (it->style == 1 && c->lay->target_y == -1) c->lay->target_y = c->y;
        break;
      case IT_FOLD:
        next = fold_skip(c, it, stop);
        break;
      default:
        break;
    }
    it = next;
  }
}

}  // namespace lyi
