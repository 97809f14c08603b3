// Layout driver: the result records, the final passes over Frags and Boxes, and the module state.
#include "engine/layout_int.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include <cstdlib>

uint64_t tmc_gen_hits, tmc_gen_miss;

namespace lyi {

TmcEntry tmc[2048];
Vgr vgr[VGR_MAX];
int32_t nvgr;
int32_t napend, cbid_next, pos_run, pos_runz, nfixr, canvas_bx;

void tmc_clear() {
  memset(tmc, 0, sizeof tmc);
  tmc_gen_hits = tmc_gen_miss = 0;
}

namespace {

// Grows a zone array to hold one more entry: first `first` entries, then doubled. False when it cannot.
template <typename T>
bool grow(Zone* zone, T** arr, int32_t n, int32_t* cap, int32_t first) {
  if (n < *cap) return true;
  // Computed in 64 bits so doubling cannot overflow: a capacity of 16 asks for 32, and more than
  // 2^28 entries is refused. The pointer and capacity change only once the allocation has
  // succeeded.
  const int64_t want = *cap ? (int64_t)*cap * 2 : first;
  if (want > (1 << 28)) return false;
  T* p = *arr ? (T*)zone_realloc(*arr, (uint64_t)want * sizeof(T)) : (T*)zone_alloc(zone, (uint64_t)want * sizeof(T));
  if (!p) return false;
  *arr = p;
  *cap = (int32_t)want;
  return true;
}

// A measured inline element has no box: its regions are its line fragments, each the span of its text and images
// on one line (the frags are in line order here).
void inline_regions(Ctx* c) {
  Layout* lay = c->lay;
  // Regions below this index came from hit_add and describe Boxes; the merge below must not touch
  // them.
  const int32_t first = lay->nlinks;
  for (int32_t i = 0; i < lay->nfrags; i++) {
    const Frag& f = lay->frags[i];
    if (!f.box_id || (f.flags & FR_HIDDEN) || f.h <= 0) continue;
    // x1 is inclusive and y1 exclusive, as in Box. A Frag of no width still counts as one pixel: x
    // 10, w 0 gives x1 10.
    const int32_t x1 = f.x + (f.w > 0 ? f.w : 1) - 1, y1 = f.y + f.h;
    // One line's fragment: a recent region of the number whose rows overlap grows to take the frag in.
    LinkRegion* line = nullptr;
    // At most the last eight regions are searched. The row test is strict: after a line at rows
    // 100 to 118, a Frag at y 118 starts a new region.
    for (int32_t k = lay->nlinks - 1; k >= first && k >= lay->nlinks - 8; k--) {
      LinkRegion& r = lay->links[k];
      if (r.box_id == f.box_id && r.y0 < y1 && f.y < r.y1) {
        line = &r;
        break;
      }
    }
    if (line) {
      line->x0 = imin(line->x0, f.x), line->x1 = imax(line->x1, x1);
      line->y0 = imin(line->y0, f.y), line->y1 = imax(line->y1, y1);
      continue;
    }
    if (!grow(c->zone, &lay->links, lay->nlinks, &lay->link_cap, 16)) {
      lay->dropped++;
      return;
    }
    LinkRegion* r = &lay->links[lay->nlinks++];
    memset(r, 0, sizeof *r);
    r->x0 = f.x, r->y0 = f.y, r->x1 = x1, r->y1 = y1;
    r->z = f.layer;
    r->box_id = f.box_id;
  }
}

int cmp_frag(const void* a, const void* b) {
  const Frag* p = (const Frag*)a;
  const Frag* q = (const Frag*)b;
  if (p->y != q->y) return p->y < q->y ? -1 : 1;
  if (p->x != q->x) return p->x < q->x ? -1 : 1;
  return 0;
}

}  // namespace

void finish(Ctx* c, int32_t bottom) {
  Layout* lay = c->lay;
  // The order of the passes matters. inline_regions needs sorted Frags; open Boxes need their
  // bottom before panes and links copy it; and panes and links must read their Box indexes before
  // the layer sort renumbers the Boxes.
  if (lay->nfrags > 1) qsort(lay->frags, (size_t)lay->nfrags, sizeof(Frag), cmp_frag);
  for (int i = 1; i <= LEVELS && i <= c->depth; i++)
    if (c->lv[i].box >= 0 && c->lv[i].box < lay->nboxes) lay->boxes[c->lv[i].box].y1 = bottom;
  if (canvas_bx >= 0 && canvas_bx < lay->nboxes)
    lay->boxes[canvas_bx].y1 = sat_y((int64_t)imax(bottom, lay->content_bottom) + 8);
  if (lay->nclips > 0) {
    int32_t n = 0;
    for (int32_t i = 0; i < lay->nfrags; i++) {
      const Frag& f = lay->frags[i];
      bool hidden = false;
      // A Frag is dropped when it lies wholly inside a clip Box of a higher layer; one that sticks
      // out by a pixel stays. Survivors are packed in place and keep their sorted order.
      for (int k = 0; k < lay->nclips && !hidden; k++) {
        const ClipPane& cp = lay->clips[k];
        if (cp.box < 0 || cp.box >= lay->nboxes || cp.layer <= f.layer) continue;
        const Box& b = lay->boxes[cp.box];
        hidden = f.x >= b.x0 && f.x + f.w - 1 <= b.x1 && f.y >= b.y0 && f.y + f.h <= b.y1;
      }
      if (!hidden) lay->frags[n++] = f;
    }
    lay->nfrags = n;
  }
  for (int i = 0; i < lay->npanes; i++) {
    PaneRecord& p = lay->panes[i];
    if (p.box >= 0 && p.box < lay->nboxes) {
      const Box& b = lay->boxes[p.box];
      p.x0 = b.x0, p.y0 = b.y0, p.x1 = b.x1, p.y1 = b.y1;
    } else {
      p.x0 = p.y0 = p.x1 = p.y1 = 0;
    }
  }
  for (int32_t i = 0; i < lay->nlinks; i++) {
    LinkRegion& r = lay->links[i];
    // x0 still holds the Box index that hit_add stored. It is read out before the coordinates
    // overwrite it, and an index out of range leaves an empty region.
    const int32_t bi = r.x0;
    if (bi >= 0 && bi < lay->nboxes) {
      const Box& b = lay->boxes[bi];
      r.x0 = b.x0, r.y0 = b.y0, r.x1 = b.x1, r.y1 = b.y1, r.z = b.layer;
    } else {
      r.x0 = r.y0 = r.x1 = r.y1 = 0;
    }
  }
  // Runs after the loop above, because its regions carry real coordinates in x0 and would be
  // misread as Box indexes.
  inline_regions(c);
  bool layered = false;
  for (int32_t i = 0; i < lay->nboxes; i++) {
    Box& b = lay->boxes[i];
    const int32_t h = b.y1 - b.y0, w = b.x1 - b.x0;
    if (b.radius > 0 && b.shape == BS_RECT && !b.bgimg && !b.hpct && h > 0 && w >= 0) {
      const int32_t W = w + 1;
      // The radius must reach half of the shorter side. With radius 20, 40 by 40 becomes an
      // ellipse and 40 high by 100 wide a pill, while 50 high by 100 wide stays a rectangle.
      if (imin(h, W) <= 2 * b.radius) {
        if (abs(h - W) <= 1)
          b.shape = BS_ELLIPSE;
        else if (h <= w)
          b.shape = BS_PILL;
      }
    }
    // Panes and links were filled in earlier, so they keep the full height. Rows 100 to 300 with
    // hpct 25 end at 150.
    if (b.hpct > 0 && b.y1 > b.y0) b.y1 = b.y0 + (int32_t)((int64_t)(b.y1 - b.y0) * b.hpct / 100);
    if (b.layer) layered = true;
    if (b.early) lay->early_boxes++;
  }
  if (layered && lay->nboxes >= 2) {
    Box* tmp = (Box*)zone_alloc(c->zone, (uint64_t)lay->nboxes * sizeof(Box));
    if (tmp) {
      memcpy(tmp, lay->boxes, (size_t)lay->nboxes * sizeof(Box));
      // Stable counting sort by layer: after the sums, start[l] is the number of Boxes in lower
      // layers. Layers 0, 8, 0 go to positions 0, 2, 1, so Boxes of one layer keep their creation
      // order. Without memory for the copy the array stays unsorted.
      int32_t start[257] = {0};
      for (int32_t i = 0; i < lay->nboxes; i++) start[tmp[i].layer + 1]++;
      for (int l = 1; l <= 256; l++) start[l] += start[l - 1];
      for (int32_t i = 0; i < lay->nboxes; i++) lay->boxes[start[tmp[i].layer]++] = tmp[i];
      zone_free(tmp);
    }
  }
  lay->height = sat_y((int64_t)imax(bottom, lay->content_bottom) + 8);
  int32_t width = 0;
  for (int32_t i = 0; i < lay->nfrags; i++) {
    const Frag& f = lay->frags[i];
    const int64_t r = (int64_t)f.x + f.w;
    if (f.w > 0 && f.h > 0 && f.x >= 0 && !(f.flags & FR_HIDDEN) && r <= 16000 && r > width) width = (int32_t)r;
  }
  lay->width = width;
}


Frag* push(Ctx* c) {
  Layout* lay = c->lay;
  if (lay->oom) return nullptr;
  // Growing may move the array, so a Frag pointer holds only until the next push. The first
  // failure sets oom, which makes every later push fail and stops run.
  if (!grow(c->zone, &lay->frags, lay->nfrags, &lay->frag_cap, 256)) {
    lay->oom = 1;
    return nullptr;
  }
  Frag* f = &lay->frags[lay->nfrags++];
  memset(f, 0, sizeof *f);
  f->layer = c->layer;
  return f;
}

int32_t push_box(Ctx* c, int32_t x0, int32_t y0, int32_t x1, uint64_t color) {
  Layout* lay = c->lay;
  if (color == BOX_TRANSPARENT) return -1;
  if (!grow(c->zone, &lay->boxes, lay->nboxes, &lay->box_cap, 16)) {
    lay->dropped++;
    return -1;
  }
  Box* b = &lay->boxes[lay->nboxes];
  memset(b, 0, sizeof *b);
  // The Box starts with no height; block_end sets y1 once a block's bottom is known. The index is
  // returned, not a pointer, since the array can move.
  b->x0 = x0, b->y0 = y0, b->x1 = x1, b->y1 = y0;
  b->color = color;
  b->layer = c->layer;
  return lay->nboxes++;
}

void hit_add(Ctx* c, int32_t box, const char* href, uint16_t box_id, int32_t extent) {
  Layout* lay = c->lay;
  if (box < 0 || box >= lay->nboxes || (!href && !box_id)) return;
  if (!grow(c->zone, &lay->links, lay->nlinks, &lay->link_cap, 16)) {
    lay->dropped++;
    return;
  }
  LinkRegion* r = &lay->links[lay->nlinks++];
  memset(r, 0, sizeof *r);
  // The Box may still move or grow, so its index is stored and finish swaps in the final
  // coordinates.
  r->x0 = box;
  r->href = href;
  r->box_id = box_id;
  r->extent = extent;
}

void move_range(Ctx* c, int32_t f0, int32_t f1, int32_t b0, int32_t b1, int32_t dx, int32_t dy) {
  Layout* lay = c->lay;
  // Both ranges are half-open and clamped to the arrays; passing 0, 0 for one pair moves only the
  // other kind.
  for (int32_t i = imax(f0, 0); i < f1 && i < lay->nfrags; i++) {
    lay->frags[i].x = sat_y((int64_t)lay->frags[i].x + dx);
    lay->frags[i].y = sat_y((int64_t)lay->frags[i].y + dy);
  }
  for (int32_t i = imax(b0, 0); i < b1 && i < lay->nboxes; i++) {
    Box& b = lay->boxes[i];
    b.x0 = sat_y((int64_t)b.x0 + dx), b.x1 = sat_y((int64_t)b.x1 + dx);
    b.y0 = sat_y((int64_t)b.y0 + dy), b.y1 = sat_y((int64_t)b.y1 + dy);
  }
}

void move_flow(Ctx* c, int32_t f0, int32_t f1, int32_t b0, int32_t b1, int32_t dx, int32_t dy) {
  if (nfixr == 0) {
    move_range(c, f0, f1, b0, b1, dx, dy);
    return;
  }
  for (int32_t i = imax(f0, 0); i < f1 && i < c->lay->nfrags; i++)
    if (!in_fixr(i, 0)) move_range(c, i, i + 1, 0, 0, dx, dy);
  for (int32_t i = imax(b0, 0); i < b1 && i < c->lay->nboxes; i++)
    if (!in_fixr(i, 1)) move_range(c, 0, 0, i, i + 1, dx, dy);
}

const LayoutItem* dispatch_box(Ctx* c, const LayoutItem* it, const LayoutItem* stop) {
  if (it->kind == IT_BOX) return it->amount == 3 ? abs_box(c, it, stop) : float_box(c, it, stop);
  if (it->kind == IT_IBLOCK) return iblock_box(c, it, stop);
  if (it->kind == IT_CONTAINER) return table(c, it, stop);
  return it->next;
}

}  // namespace lyi

using namespace lyi;

void layout_free(Layout* lay) {
  if (!lay) return;
  if (lay->frags) zone_free(lay->frags);
  if (lay->boxes) zone_free(lay->boxes);
  if (lay->links) zone_free(lay->links);
  memset(lay, 0, sizeof *lay);
}

bool layout_doc(Zone* zone, const Document* doc, const FontMetrics* fm, Layout* lay) {
  if (!lay) return false;
  // Frees what the last run left, so lay must be zeroed or hold an earlier result; stray pointers
  // would be freed.
  layout_free(lay);
  // The run context is large (the block stack and the line's inline-block records): keep it off the stack.
  static Ctx ctx;
  Ctx* c = &ctx;
  memset(c, 0, sizeof *c);
  c->zone = zone;
  if (fm) c->fm = *fm;
  c->doc = doc;
  c->lay = lay;
  st_si_doc(doc);
  static const int si_dynix[3] = {14, 15, 11};
  for (int k = 0; k < 3; k++) {
    const int cls = si_dynix[k];
    const int px = st_si_px[cls];
    // Scales size class 13 by px / 28, with 14 added to round to nearest: a line height of 32 at
    // px 21 gives 686 / 28, so 24.
    c->fm.line_h[cls] = (int32_t)(((int64_t)c->fm.line_h[13] * px + 14) / 28);
    c->fm.ascent[cls] = (int32_t)(((int64_t)c->fm.ascent[13] * px + 14) / 28);
  }
  // page_inset is stored one higher, so that 0 can mean none given: 1 stands for an inset of 0.
  if (doc && doc->page_inset) c->fm.inset = doc->page_inset - 1;
  c->right = imax(0, c->fm.view_w - c->fm.inset);
  c->left = c->base = 0;
  c->line_left = 0;
  c->line_right = c->right;
  napend = cbid_next = pos_run = pos_runz = nvgr = nfixr = 0;
  canvas_bx = -1;
  c->at_top = 1;
  c->empty = 1;
  c->top_level = 1;
  c->cb.right = c->right;
  tmc_clear();
  lay->content_bottom = 0;
  lay->target_y = -1;
  if (doc) {
    run(c, doc->first, nullptr);
    // The last line is still open after the walk; closing it comes before c->y is read as the
    // page's bottom.
    finish_line(c);
  }
  int32_t bottom = c->y;
  for (int i = 0; i < c->nfloats; i++) bottom = imax(bottom, c->floats[i].bottom);
  // Boxes still waiting are placed against the page's bottom.
  abs_settle(c, 0, bottom);
  if (napend > 0) napend = 0;
  finish(c, bottom);
  // Refused Boxes and link regions are only counted in dropped; they do not make the run fail.
  return lay->oom == 0;
}

int32_t layout_anchor(const Layout* lay, const char* name) {
  if (!lay || !name) return -1;
  for (int i = 0; i < lay->nanchors; i++)
    if (lay->anchors[i].name && strcmp(lay->anchors[i].name, name) == 0) return lay->anchors[i].y;
  return -1;
}
