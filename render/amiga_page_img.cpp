// The screen part of decoded images: releasing it, and stepping animations.
#include <proto/datatypes.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include "engine/html.h"
#include "render/amiga_page_int.h"

// Releases what a decoded image holds on the screen side, and moves an animation on by one frame
// when its time has come. In an animation bm and alpha only point into frames and frame_alpha, so
// a step swaps pointers and the release frees the arrays, not the aliases.
void pg_img_free(PageImage* image) {
  if (!image || !image->plat) return;
  PlatImage* pi = static_cast<PlatImage*>(image->plat);
  // A blit may still read a frame or the shown bitmap.
  WaitBlit();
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
  // The object goes before the file, which it may still hold open.
  if (pi->dt) DisposeDTObject(static_cast<Object*>(pi->dt));
  if (pi->tmp[0]) DeleteFile(pi->tmp);
  FreeVec(pi);
  image->plat = nullptr;
}

int pg_img_animated(const PageImage* image) {
  if (!image || image->state != 2 || !image->plat) return 0;
  const PlatImage* pi = static_cast<const PlatImage*>(image->plat);
  return pi->frames && pi->n_frames > 1;
}

int pg_img_anim_step(PageImage* image, uint64_t now_ms) {
  if (!pg_img_animated(image)) return 0;
  PlatImage* pi = static_cast<PlatImage*>(image->plat);
  if (pi->next_ms > now_ms) return 0;
  pi->cur = (pi->cur + 1) % pi->n_frames;
  pi->bm = pi->frames[pi->cur];
  if (pi->frame_alpha) pi->alpha = pi->frame_alpha[pi->cur];
  // Counted from now, so a late call skips no frame: due at 1000, called at 1350, a delay of 100
  // gives 1450.
  pi->next_ms = now_ms + (pi->delays ? pi->delays[pi->cur] : 0);
  return 1;
}
