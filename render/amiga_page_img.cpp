// The screen part of decoded images: releasing it.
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
