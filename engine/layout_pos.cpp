// Absolutely and fixed positioned boxes: containing block, offsets, size and place, the boxes that wait for
// their containing block's bottom, and the paint layers of positioned content.
#include "engine/layout_int.h"
#include "base/plat_amiga.h"
#include "base/zone.h"

namespace lyi {

// Entries 0 to napend - 1 wait. abs_box adds them and abs_settle takes them out, closing the gaps;
// their Frag indices have to follow each reordering, which lift_frags sees to.
Apend apend[APEND_MAX];
Fixr fixr[FIXR_MAX];

namespace {

// Read in place of a missing record, so abs_box needs no null tests on it.
const BoxAttrs kZero{};

bool pct_bit(const BoxAttrs* a, int side) { return (a->pos_pct_bits >> side) & 1; }

// An offset of the record: pixels, or a percentage of `ref` plus the calc() pixel part.
int32_t offset(const BoxAttrs* a, int side, int32_t ref, bool* given) {
  // This order sets the side numbers: 0 left, 1 top, 2 right, 3 bottom. The paddings (left, right,
  // top, bottom) and border widths (top, right, bottom, left) are ordered differently, so their
  // indices can't be exchanged with these.
  const int16_t v[4] = {a->left, a->top, a->right, a->bottom};
  // A percentage is whole, with its hundredths beside it.
  return aoff(v[side], pct_bit(a, side), ref, given, a->pos_calc[side], pct_bit(a, side) ? a->pos_frac[side] : 0);
}

}  // namespace

// Percentages are computed in ten-thousandths of the reference: 33 with 33 hundredths of 300 gives
// 999900, plus 5000, over 10000 = 100. The sign is taken out before rounding, so -50% of 25
// becomes -13. With a reference of 0 only the pixel part remains.
int32_t aoff(int32_t value, bool is_percent, int32_t reference, bool* given, int32_t px, int32_t hundredths) {
  if (value == -32000) {
    *given = false;
    return 0;
  }
  *given = true;
  // A plain pixel value ignores px and hundredths and isn't saturated.
  if (!is_percent) return value;
  const int64_t num = (int64_t)(100 * value + hundredths) * reference;
  const int64_t r = num >= 0 ? (num + 5000) / 10000 : -((-num + 5000) / 10000);
  return sat_y(r + px);
}

// Values 1 to 9 get layers of their own, 100 to 116; larger ones share one layer per decade, so 10
// and 99 both land on 120 and only their order of arrival separates them.
int z_layer(int z) {
  if (z <= 9) return 98 + 2 * z;
  if (z <= 99) return 120;
  if (z <= 999) return 140;
  if (z <= 9999) return 160;
  return 180;
}

// Each call may advance the running layer of its band. With pos_run at 4, L = 4 yields 6 and
// pos_run becomes 6, while L = 10 is taken as it is. The cap of 96 keeps the step at 98 or below,
// under the layers of positive z-indexes.
int pos_layer(int L) {
  if (L < 100) {
    const int r = L > pos_run ? L : imin(pos_run, 96) + 2;
    if (r > pos_run) pos_run = r;
    return r;
  }
  if (L < 248) {
    // Only a running layer within 16 of L counts as the same band: L = 104 with pos_runz at 108
    // gives 110, but L = 120 with pos_runz at 104 stays 120.
    const int r = pos_runz >= L && pos_runz < L + 16 ? imin(pos_runz, 246) + 2 : L;
    if (r > pos_runz) pos_runz = r;
    return r;
  }
  return L;
}

// Reads the running layers without advancing them, so the content joins the latest positioned
// layer of its band instead of opening a new one: L = 2 with pos_run at 6 gives 6.
int rel_layer(int L) {
  if (L < 100) return L < pos_run ? pos_run : L;
  return pos_runz > L && pos_runz < L + 16 ? pos_runz : L;
}

// Ranges are half-open and cut to the arrays; an empty Frag range moves Boxes alone. Unlike the
// centring loops in abs_box, this moves the content of fixed boxes too.
void shift_range(Layout* lay, int32_t f0, int32_t f1, int32_t b0, int32_t b1, int32_t dy) {
  for (int32_t i = imax(f0, 0); i < f1 && i < lay->nfrags; i++) lay->frags[i].y = sat_y((int64_t)lay->frags[i].y + dy);
  for (int32_t i = imax(b0, 0); i < b1 && i < lay->nboxes; i++) {
    lay->boxes[i].y0 = sat_y((int64_t)lay->boxes[i].y0 + dy);
    lay->boxes[i].y1 = sat_y((int64_t)lay->boxes[i].y1 + dy);
  }
}

// Axis 0 looks the index up among Frags, any other value among Boxes.
bool in_fixr(int32_t index, int axis) {
  for (int32_t i = 0; i < nfixr && i < FIXR_MAX; i++) {
    const Fixr& r = fixr[i];
    if (axis == 0 ? index >= r.f0 && index < r.f1 : index >= r.b0 && index < r.b1) return true;
  }
  return false;
}

bool apend_refers(int32_t f0) {
  for (int32_t i = 0; i < napend; i++)
    if (apend[i].f1 > f0) return true;
  return false;
}

// Swaps two neighbouring blocks. With the line at 10 to 13 and the box at 14 to 16, the box moves
// to 10 to 12, the line to 13 to 16, and line_f0 becomes 13.
void lift_frags(Ctx* c, int32_t f_start, int32_t f_end) {
  Frag* fr = c->lay->frags;
  const int32_t line0 = c->line_f0, nline = f_start - line0, nout = f_end - f_start;
  if (nline <= 0 || nout <= 0) return;
  Frag* tmp = (Frag*)zone_alloc(c->zone, (uint64_t)nline * sizeof(Frag));
  // Without memory neither the order nor any index has changed, so they still agree.
  if (!tmp) return;
  memcpy(tmp, fr + line0, (size_t)nline * sizeof(Frag));
  // The ranges overlap when the box has more Frags than the line, hence memmove.
  memmove(fr + line0, fr + f_start, (size_t)nout * sizeof(Frag));
  memcpy(fr + line0 + nout, tmp, (size_t)nline * sizeof(Frag));
  zone_free(tmp);
  for (int32_t i = 0; i < c->nib; i++) c->ib[i].f0 += nout, c->ib[i].f1 += nout;
  // Entries that start in the line move back by the box's count, those that start in the box move
  // forward by the line's. Box indices stay, as only Frags are reordered.
  for (int32_t i = 0; i < napend; i++) {
    Apend& r = apend[i];
    if (r.f0 >= line0 && r.f0 < f_start)
      r.f0 += nout, r.f1 += nout;
    else if (r.f0 >= f_start && r.f0 < f_end)
      r.f0 -= nline, r.f1 -= nline;
  }
  c->line_f0 += nout;
}

int32_t abs_settle(Ctx* c, int32_t cb, int32_t bottom) {
  Layout* lay = c->lay;
  int32_t kept = 0, settled = 0;
  for (int32_t i = 0; i < napend; i++) {
    // A copy, because kept entries are written back into the same array.
    const Apend r = apend[i];
    if (r.cb != cb) {
      apend[kept++] = r;
      continue;
    }
    int64_t dy;
    if (r.centre) {
      // Moves the box to the block's top, then down by half the free space: block 100 to 300,
      // height 50, top 120 gives -20 + 75 = 55, so the box starts at 175.
      dy = (int64_t)(r.cb_top - r.top) + (int64_t)(bottom - r.cb_top - r.h) / 2;
    } else {
      // Bottom 300, offset 10, height 40 and top 100 give 150: the box ends at 290.
      dy = (int64_t)bottom - r.boff - r.h - r.top;
      // A box taller than its block keeps its given top instead of being pushed above it.
      if (r.top_given && r.h > bottom - r.cb_top) dy = 0;
    }
    // On the whole document, a fixed box goes 4 pixels below the content, whatever was computed
    // above, and the content bottom grows by its height.
    if (cb == 0 && r.fixed) {
      dy = (int64_t)bottom + 4 - r.top;
      lay->content_bottom = imax(lay->content_bottom, sat_y((int64_t)r.h + bottom + 4));
    } else {
      lay->content_bottom = imax(lay->content_bottom, sat_y((int64_t)bottom - r.boff));
    }
    shift_range(lay, r.f0, r.f1, r.b0, r.b1, sat_y(dy));
    settled++;
  }
  napend = kept;
  return settled;
}

// Runs in a fixed order: containing block, width, x and top, layer, background and borders, nested
// walk, height, and last the vertical place. Anything that depends on the height is reserved
// before the walk and filled in after it.
const LayoutItem* abs_box(Ctx* c, const LayoutItem* it, const LayoutItem* stop) {
  const LayoutItem* end = float_end(it, stop);
  Layout* lay = c->lay;
  const BoxAttrs* a = it->data ? (const BoxAttrs*)it->data : &kZero;
  const BlockStyle* B = bstyle(c, it);
  // Tested before any state changes, so returning the next item simply leaves the content in the
  // flow.
  if (c->table_depth >= TABLE_DEPTH || plat_stack_left() < STACK_NEED) {
    if (plat_stack_left() < STACK_NEED) lay->truncated = 1;
    return it->next;
  }
  const bool edges = a->edges != 0, fixed = a->fixed_pos != 0;
  const int32_t pl = edges ? a->pad[0] : 0, pr = edges ? a->pad[1] : 0, pt = edges ? a->pad[2] : 0,
                pb = edges ? a->pad[3] : 0;
  const int32_t bl = edges ? a->bw[3] : 0, br = edges ? a->bw[1] : 0, bt = edges ? a->bw[0] : 0,
                bb = edges ? a->bw[2] : 0;
  const int32_t extra = pl + bl + br + pr;
  const int32_t ml = a->ml, mr = a->mr - pr;  // the record's right value holds the right padding too
  // The static position.
  const bool line_empty = c->empty != 0;
  int32_t sx = c->x, sy = c->y;
  if (line_empty) {
    // Padding and border are taken off so that the content, not the border, meets the indent:
    // indent 40, padding 8, border 2 gives 30.
    sx = rel(c, imax(0, it->indent - pl - bl));
  } else if (a->in_flow && c->asc + c->desc > 0) {
    sx = rel(c, imax(0, it->indent - pl - bl));
    sy = sat_y((int64_t)c->y + c->asc + c->desc + c->fm.line_gap);
  }
  // The containing block.
  const bool tg0 = a->top != -32000, bg0 = a->bottom != -32000;
  int32_t cl = c->cb.left, cr = c->cb.right, ct = c->cb.top, ch = c->cb.inner_h, cbn = c->cb.cbid;
  // A height known only as a minimum can't stretch a box between its top and bottom offsets.
  bool definite = ch > 0 && !c->cb.min_only;
  if (fixed) {
    cl = 0, cr = c->fm.view_w;
    ct = lay->target_y >= 0 ? lay->target_y : 0;
    if (c->fm.keep_y > 0 && (a->h_pct >= 100 || (tg0 && bg0))) ct = c->fm.keep_y;
    // Height 0 means unknown: a bottom offset then waits for abs_settle under block 0, unless the
    // next line supplies the view height.
    ch = 0, cbn = 0;
    if (tg0 && bg0 && !a->h_content && a->clear_bg) ch = css_vh;
    definite = ch > 0;
  }
  const int32_t W = imax(8, cr - cl);
  bool lg, tg, rg, bgv;
  const int32_t L = offset(a, 0, W, &lg), R = offset(a, 2, W, &rg);
  const int32_t T = offset(a, 1, fixed && !ch ? css_vh : ch, &tg), Bo = offset(a, 3, ch, &bgv);
  // Width.
  int32_t w;
  const bool given_w = a->w_pct || a->w_pct_h || a->w > 0;
  if (a->w_pct || a->w_pct_h) {
    w = pct_of(W, a->w_pct, a->w_pct_h, a->w_px);
  } else if (a->w > 0) {
    w = a->w;
  } else if (lg && rg) {
    // Both offsets given stretch the box: W 600, offsets 20 and 30, paddings and borders 16, no
    // margins give a content width of 534.
    w = W - ml - extra - mr - L - R;
  } else {
    int32_t room = (lg ? cr - (cl + ml + L) : cr - sx) - extra;
    if (room < 40) room = W - extra;
    int32_t mn = 0, mx = 0;
    measure(c, it->next, end, it->indent, &mn, &mx);
    // Shrinks to fit: with minimum 50 and maximum 300, a room of 200 gives 200 and a room of 400
    // gives 300.
    w = imin(imax(mn, room), mx);
  }
  if (a->max_w > 0) w = imin(w, a->max_w);
  if (a->max_w_pct || a->max_w_pct_h) w = imin(w, pct_of(W, a->max_w_pct, a->max_w_pct_h, a->max_w_px));
  // After the maximums, so the minimum wins a conflict.
  if (a->min_w > 0) w = imax(w, a->min_w);
  // Only a given width includes the edges here; the other two cases have already left them out.
  if (a->border_box && given_w) w -= extra;
  w = imax(1, w);
  const int32_t outer = sat_y((int64_t)w + extra);
  // Place.
  int32_t x;
  if (lg)
    x = sat_y((int64_t)cl + ml + L);
  else if (rg)
    x = sat_y((int64_t)cr - (R + mr + outer));
  else
    x = sat_y((int64_t)sx + ml);
  // A percentage refers to the box's own width: -50 on 400 pixels moves it 200 left. A box wider
  // than 1.2 times its block isn't shifted.
  if ((a->shift_tx || a->shift_tx_pct) && (int64_t)outer * 10 <= (int64_t)W * 12)
    x = sat_y((int64_t)x + (a->shift_tx_pct ? (int64_t)outer * a->shift_tx / 100 : a->shift_tx));
  int32_t top = sat_y((int64_t)(tg ? (int64_t)ct + T : sy) + a->mt);
  if (x + outer > c->fm.view_w && cr >= c->fm.view_w - 4 && cr <= c->fm.view_w + 4) x = c->fm.view_w - outer;
  // Layer.
  const uint8_t save_layer = c->layer;
  // The next even layer at least 3 up, 0 to 4 or 3 to 6; from 246 on the layer stays as it is.
  int nl = ((c->layer + 4) & ~1) <= 249 ? ((c->layer + 4) & ~1) : c->layer;
  if (a->z > 0) {
    int zl = z_layer(a->z);
    // A nested box must stay above its parent: z-index 1 inside layer 120 would get 100, so it
    // takes 128.
    if (zl <= c->layer) zl = c->layer >= 242 ? c->layer : c->layer + 8;
    pos_runz = zl;
    nl = zl;
  } else {
    nl = pos_layer(nl);
    if (a->z < 0 && c->layer <= 1) nl = 0;
  }
  c->layer = (uint8_t)imin(nl, 255);
  const int32_t f_start = lay->nfrags, b_start = lay->nboxes;
  // Background, line shape and borders.
  int32_t bg = -1, border_ix = -1, link = -1;
  const bool js_link = it->link && strncmp(it->link, "korvane-js:", 11) == 0;
  // An id, a script link or a line shape needs a Box even without a colour. It is pushed ahead of
  // the content, and its bottom is set once the height is known.
  if ((B && (B->bg != NO_COLOR || B->bg_img)) || it->box_id || js_link || a->ln_kind) {
    const uint64_t col = B && B->bg != NO_COLOR ? B->bg : B && B->bg_img ? BOX_IMAGE_ONLY : BOX_CLIP;
    bg = push_box(c, x, top, sat_y((int64_t)x + outer - 1), col);
    if (bg >= 0) {
      if (B) box_bgim(c, bg, B->bg_img, a->bw);
      if (a->ln_kind) lay->boxes[bg].shape = (uint8_t)(6 + a->ln_kind), lay->boxes[bg].p1 = a->ln_n;
      const int32_t before = lay->nlinks;
      hit_add(c, bg, it->link, it->box_id, 0);
      if (lay->nlinks > before) link = before;
    }
  }
  if (edges && (bt || br || bb || bl)) border_ix = borders_reserve(c, x, top, sat_y((int64_t)x + outer - 1), a->bw, a->bc);
  // Separates the box's own background and borders from its content, so centring moves only the
  // content.
  const int32_t content_b0 = lay->nboxes;
  // The nested walk.
  int32_t inner = 0;
  const int32_t vextra = pt + pb + bt + bb;
  if (a->h > 0)
    inner = a->h;
  else if (a->h_pct && ch > 0)
    inner = (int32_t)((int64_t)ch * a->h_pct / 100);
  else if (tg && bgv && definite)
    inner = ch - T - Bo;
  if (a->border_box && inner > 0) inner = imax(0, inner - vextra);
  // The context holds large arrays, so the copy goes to the zone and spares the stack that nested
  // walks use up.
  Ctx* save = (Ctx*)zone_alloc(c->zone, sizeof(Ctx));
  if (!save) {
    lay->oom = 1;
    c->layer = save_layer;
    return nullptr;
  }
  *save = *c;
  const int32_t ctop = sat_y((int64_t)top + bt + pt);
  // Children flow inside the padding, but their containing block is the padding box, which starts
  // just inside the borders.
  nest(c, it, B, x + bl + pl, sat_y((int64_t)x + bl + pl + w), ctop,
       CbRec{x + bl, sat_y((int64_t)x + outer - br), sat_y((int64_t)top + bt), inner, 0, 0});
  c->in_float = 1;
  const int32_t save_nvgr = nvgr;
  run(c, it->next, end);
  // The first child with an automatic top margin: what follows it goes to the bottom of a taller box.
  int32_t auto_f = -1, auto_b = -1;
  for (int32_t i = save_nvgr; i < nvgr; i++)
    if (vgr[i].owner == c && vgr[i].level == 1 && vgr[i].weight == -1) {
      auto_f = vgr[i].nf, auto_b = vgr[i].nb;
      break;
    }
  // Must be read before the outer context is restored. The boxes waiting for this block are
  // settled further down, when its final height is known.
  const int32_t cbid = c->cb.cbid;
  const int32_t bottom = unnest(c, false);
  *c = *save;
  zone_free(save);
  nvgr = imin(nvgr, save_nvgr);
  // Height.
  const int32_t content_h = bottom - ctop;
  int32_t h;
  if (a->h > 0 && edges)
    h = a->h;
  else if (a->h_pct && ch > 0)
    h = (int32_t)((int64_t)ch * a->h_pct / 100);
  else if (tg && bgv && definite)
    h = ch - T - Bo - vextra - a->mt - a->mb;
  else
    h = 0;
  if (a->border_box && h > 0 && (a->h > 0 || a->h_pct)) h -= vextra;
  // No usable height: the content decides. The limits below apply in order, so a minimum beats
  // both a zero height and a maximum.
  if (h < 1) h = content_h;
  if (a->h_zero) h = 0;
  if (a->max_h > 0) h = imin(h, a->max_h);
  if (a->box_min_h > 0) h = imax(h, a->box_min_h);
  h = imax(0, h);
  if (a->centre && h >= content_h + 2 && !(a->scroll && !a->scroll_x)) {
    // Centre 1 takes half the spare height, other values all of it: height 200 around 80 of
    // content moves it by 60 or 120.
    const int32_t dy = a->centre == 1 ? (h - content_h) / 2 : h - content_h;
    for (int32_t i = f_start; i < lay->nfrags; i++)
      if (!in_fixr(i, 0)) lay->frags[i].y = sat_y((int64_t)lay->frags[i].y + dy);
    for (int32_t i = content_b0; i < lay->nboxes; i++)
      if (!in_fixr(i, 1)) shift_range(lay, 0, 0, i, i + 1, dy);
  } else if (!a->centre && auto_f >= 0 && h > content_h) {
    move_flow(c, auto_f, lay->nfrags, imax(auto_b, content_b0), lay->nboxes, 0, h - content_h);
  }
  // Comes before the box's own vertical shift, so boxes settled here move along with it.
  abs_settle(c, cbid, sat_y((int64_t)ctop + h));
  // A scrolling box with a height of its own whose content runs on scrolls it.
  if (a->scroll && content_h > h && (a->h > 0 || a->h_pct || (tg && bgv)))
    pane_clip(c, f_start, content_b0, x, sat_y((int64_t)x + outer - 1), sat_y((int64_t)top + bt),
              sat_y((int64_t)ctop + h + pb), sat_y((int64_t)content_h + pt + pb), a->scroll_top, a->scroll_x != 0);
  int32_t box_bottom = sat_y((int64_t)ctop + h + pb + bb);
  // Mask 0x0a picks the top and bottom percentages; with the block's height unknown, such a box
  // isn't shifted.
  if ((a->shift_ty || a->shift_ty_pct) &&
      !(ch > 0 && (int64_t)(box_bottom - top) * 10 > (int64_t)ch * 12) && !(ch <= 0 && (a->pos_pct_bits & 0x0a))) {
    const int32_t dy = a->shift_ty_pct ? (int32_t)((int64_t)(box_bottom - top) * a->shift_ty / 100) : a->shift_ty;
    shift_range(lay, f_start, lay->nfrags, b_start, lay->nboxes, dy);
    top = sat_y((int64_t)top + dy);
    box_bottom = sat_y((int64_t)box_bottom + dy);
  }
  if (link >= 0) lay->links[link].extent = sat_y((int64_t)pt + pb + content_h);
  if (border_ix >= 0) {
    borders_at(c, border_ix, x, top, sat_y((int64_t)x + outer - 1), box_bottom, a->bw, a->bc);
    ring_borders(c, border_ix, content_b0, x, top, sat_y((int64_t)x + outer - 1), box_bottom, a);
  }
  if (bg >= 0 && bg < lay->nboxes) {
    Box& b = lay->boxes[bg];
    b.y1 = box_bottom;
    // A small square turned by 45 degrees.
    const int32_t side = outer, hh = box_bottom - top;
    if (a->transformed && side == hh && side >= 4 && side <= 48) {
      // 181/256 is about half the square root of 2, so r is half the diagonal: side 20 gives 14, a
      // diamond 28 pixels wide.
      const int32_t cx = x + side / 2, cy = top + side / 2, r = (side * 181) >> 8;
      b.shape = BS_DIAMOND;
      b.x0 = cx - r, b.y0 = cy - r, b.x1 = cx + r - 1, b.y1 = cy + r;
      b.p1 = 0;
    }
    if (b.color != BOX_CLIP && outer >= 100 && box_bottom - top >= 40 && (fixed || a->z >= 100) &&
        lay->nclips < LAYOUT_CLIPS)
      lay->clips[lay->nclips++] = ClipPane{bg, c->layer};
  }
  // Vertical placement.
  const int32_t f_end = lay->nfrags, b_end = lay->nboxes;
  const int32_t boxh = box_bottom - top;
  // Only at the start of a line: elsewhere lift_frags moves the Frags, and these indices would no
  // longer match.
  if (fixed && line_empty && nfixr < FIXR_MAX) fixr[nfixr++] = Fixr{f_start, f_end, b_start, b_end};
  // The bottom offset decides only when no top offset has settled the place already: a non-zero
  // top wins, and so does any top with a definite height.
  const bool by_bottom = bgv && !(tg && definite) && !(tg && T != 0) && !(cbn == 0 && !fixed);
  if (!tg && !bgv && a->vcentre) {
    if (ch > 0) {
      shift_range(lay, f_start, f_end, b_start, b_end, (ch - boxh) / 2 - top + ct);
    } else if (napend < APEND_MAX) {
      // The block's height isn't known yet, so abs_settle centres the box later.
      apend[napend++] = Apend{cbn, f_start, f_end, b_start, b_end, 0, top, boxh, fixed, 1, ct, 0};
    }
  } else if (by_bottom) {
    if (ch > 0 && (definite || !tg)) {
      shift_range(lay, f_start, f_end, b_start, b_end, sat_y((int64_t)ct + ch - Bo - box_bottom));
    } else if (napend < APEND_MAX) {
      const uint8_t centre = tg && Bo == 0 && a->centre == 1;
      // Queued before lift_frags runs, which renumbers this entry with the others.
      apend[napend++] = Apend{cbn, f_start, f_end, b_start, b_end, Bo, top, boxh, fixed, centre, ct, tg};
    }
  } else {
    lay->content_bottom = imax(lay->content_bottom, box_bottom);
  }
  // The box's Frags stay out of the line that closes next.
  if (!line_empty)
    lift_frags(c, f_start, f_end);
  else
    c->line_f0 = lay->nfrags;
  if (a->z < 0 && save_layer <= 1) {
    for (int32_t i = b_start; i < b_end && i < lay->nboxes; i++)
      if (lay->boxes[i].layer == 0 && !lay->boxes[i].early) lay->boxes[i].early = 1;
  }
  // The saved context already held the box's own layer, so restoring it wasn't enough.
  c->layer = save_layer;
  return end;
}

}  // namespace lyi
