// The screen part of decoded images: releasing it, and the sprite and tile geometry the painter draws with.
#include <proto/datatypes.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include "engine/html.h"
#include "render/amiga_page_int.h"

void pg_img_free(PageImage* image) {
  if (!image || !image->plat) return;
  PlatImage* pi = static_cast<PlatImage*>(image->plat);
  if (pi->frames) {
    for (int i = 0; i < 64; i++)
      if (pi->frames[i]) FreeBitMap(pi->frames[i]);
    FreeVec(pi->frames);
  }
  if (pi->frame_alpha) {
    for (int i = 0; i < 64; i++)
      if (pi->frame_alpha[i]) FreeVec(pi->frame_alpha[i]);
    FreeVec(pi->frame_alpha);
  } else if (pi->alpha) {
    FreeVec(pi->alpha);
  }
  if (pi->delays) FreeVec(pi->delays);
  if (pi->own && pi->bm) FreeBitMap(pi->bm);
  if (pi->dt) DisposeDTObject(static_cast<Object*>(pi->dt));
  if (pi->tmp[0]) DeleteFile(pi->tmp);
  FreeVec(pi);
  image->plat = nullptr;
}

namespace {

// The scaled side that follows from one fitted side, for contain (smaller ratio) or cover (larger ratio).
void fit_size(int32_t bw, int32_t bh, int32_t iw, int32_t ih, int cover, bool round, int32_t* w, int32_t* h) {
  const int64_t a = int64_t(bw) * ih, b = int64_t(bh) * iw;
  const bool by_w = cover ? a >= b : a <= b;
  auto div = [round](int64_t n, int64_t d) { return int32_t(round ? (2 * n + d) / (2 * d) : n / d); };
  if (by_w) {
    *w = bw;
    *h = div(int64_t(ih) * bw, iw);
  } else {
    *h = bh;
    *w = div(int64_t(iw) * bh, ih);
  }
}

void css_size(const PageImage* im, int32_t iw, int32_t ih, bool round, int32_t* w, int32_t* h) {
  auto div = [round](int64_t n, int64_t d) { return int32_t(d <= 0 ? 0 : round ? (2 * n + d) / (2 * d) : n / d); };
  if (im->bg_w > 0 && im->bg_h > 0) {
    *w = im->bg_w;
    *h = im->bg_h;
  } else if (im->bg_w > 0) {
    *w = im->bg_w;
    *h = div(int64_t(im->bg_w) * ih, iw);
  } else if (im->bg_h > 0) {
    *h = im->bg_h;
    *w = div(int64_t(im->bg_h) * iw, ih);
  } else {
    *w = iw;
    *h = ih;
  }
}

}  // namespace

void pg_sprite_geom(const PageImage* im, int32_t* sw, int32_t* sh, int32_t* sx, int32_t* sy) {
  const int32_t bw = im->w, bh = im->h;
  const int32_t iw = im->iw > 0 ? im->iw : bw, ih = im->ih > 0 ? im->ih : bh;
  if (im->fit == 3) {
    *sw = bw;
    *sh = bh;
  } else if ((im->fit == 1 || im->fit == 2) && im->iw > 0 && im->ih > 0) {
    fit_size(bw, bh, iw, ih, im->fit == 2, false, sw, sh);
  } else {
    css_size(im, iw, ih, false, sw, sh);
  }
  if (*sw < 1) *sw = 1;
  if (*sh < 1) *sh = 1;
  *sx = im->pos_pct_bits & 1 ? int32_t(int64_t(*sw - bw) * im->pos_x / 100) : -im->pos_x;
  *sy = im->pos_pct_bits & 2 ? int32_t(int64_t(*sh - bh) * im->pos_y / 100) : -im->pos_y;
}

void pg_bg_geom(const PageImage* im, int32_t bw, int32_t bh, int32_t* tw, int32_t* th, int32_t* ox, int32_t* oy) {
  *tw = *th = *ox = *oy = 0;
  if (im->iw <= 0 || im->ih <= 0) return;
  if (bw > 0 && bh > 0 && im->fit == 3) {
    *tw = bw;
    *th = bh;
  } else if (bw > 0 && bh > 0 && (im->fit == 1 || im->fit == 2)) {
    fit_size(bw, bh, im->iw, im->ih, im->fit == 2, true, tw, th);
  } else {
    css_size(im, im->iw, im->ih, true, tw, th);
  }
  if (*tw < 1) *tw = 1;
  if (*th < 1) *th = 1;
  *ox = im->pos_pct_bits & 1 ? int32_t(int64_t(im->pos_x) * (bw - *tw) / 100) : im->pos_x;
  *oy = im->pos_pct_bits & 2 ? int32_t(int64_t(im->pos_y) * (bh - *th) / 100) : im->pos_y;
}
