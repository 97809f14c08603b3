// Hit tests over a finished Layout: the first Frag visible from a y, the Frag and the link under a point.
#include "engine/layout.h"

namespace {

// Slack for the y searches: max_frag_h, which finish_line raises to the height of the tallest
// line, or 16 when nothing was recorded.
int32_t look(const Layout* lay) { return lay->max_frag_h > 0 ? lay->max_frag_h : 16; }

}  // namespace

int32_t layout_first_visible(const Layout* lay, int32_t y) {
  if (!lay || lay->nfrags <= 0) return 0;
  const int64_t lk = look(lay);
  int32_t lo = 0, hi = lay->nfrags;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    // True once a Frag of the greatest height could reach below y: with lk 20 and y 100 the search
    // stops at the first Frag whose y is above 80. The answer must flip just once along frags for
    // the halving to work. Without a match lo ends as nfrags, so the loop in layout_hit does not
    // run.
    if ((int64_t)y < (int64_t)lay->frags[mid].y + lk)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

bool hit_covered(const Layout* lay, int32_t x, int32_t y, int layer) {
  if (!lay) return false;
  for (int32_t i = 0; i < lay->nboxes; i++) {
    const Box& b = lay->boxes[i];
    if (b.layer > layer && b.shape == BS_RECT && b.color != BOX_CLIP && b.x0 <= x && x < b.x1 && b.y0 <= y &&
        y < b.y1)
      return true;
  }
  return false;
}

const Frag* layout_hit(const Layout* lay, int32_t x, int32_t y) {
  if (!lay || lay->nfrags <= 0) return nullptr;
  const int64_t lk = look(lay);
  const Frag* best = nullptr;
  for (int32_t i = layout_first_visible(lay, y); i < lay->nfrags && lay->frags[i].y <= (int64_t)y + lk; i++) {
    const Frag* f = &lay->frags[i];
    const bool field = f->flags & FR_FIELD, hidden = f->flags & FR_HIDDEN;
    if (hidden && !field) continue;
    if (!(f->y <= y && y < (int64_t)f->y + f->h && f->x <= x && x < (int64_t)f->x + f->w)) continue;
    if (!best) {
      best = f;
      continue;
    }
    const bool best_hidden = best->flags & FR_HIDDEN;
    // A higher layer wins. On the same layer a field replaces the earlier pick, unless the field
    // is visible and that pick is hidden.
    if (f->layer > best->layer || (f->layer == best->layer && field && (hidden == best_hidden || hidden)))
      best = f;
  }
  if (best && hit_covered(lay, x, y, best->layer)) return nullptr;
  return best;
}

const char* layout_hit_href(const Layout* lay, int32_t x, int32_t y) {
  if (!lay) return nullptr;
  const Frag* f = layout_hit(lay, x, y);
  if (f && f->href) return f->href;
  const LinkRegion* found = nullptr;
  for (int32_t i = 0; i < lay->nlinks; i++) {
    const LinkRegion* r = &lay->links[i];
    // On equal z the later region wins because of the >=. Here x1 still belongs to the region,
    // while y1 does not.
    if (r->href && r->x0 <= x && x <= r->x1 && r->y0 <= y && y < r->y1 && (!found || r->z >= found->z)) found = r;
  }
  if (found && !hit_covered(lay, x, y, found->z)) return found->href;
  return f ? f->href : nullptr;
}
