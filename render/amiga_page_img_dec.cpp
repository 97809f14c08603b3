// Decoding one page image into its screen part: the size and memory checks, the own decoders with their alpha
// copies, sprite windows and small tiles enlarged, GIF animations frame by frame, and the system's datatypes for
// every other format.
#include <cybergraphx/cybergraphics.h>
#include <datatypes/pictureclass.h>
#include <graphics/scale.h>
#include <graphics/view.h>
#include <proto/cybergraphics.h>
#include <proto/datatypes.h>
#include <proto/dos.h>
#include <proto/entropy.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstdio>
#include <cstring>

#include "base/plat_amiga.h"
#include "base/zone.h"
#include "engine/html.h"
#include "image/gif.h"
#include "image/img.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/svg.h"
#include "image/webp.h"
#include "render/amiga_page_int.h"

// Turns the bytes of a fetched image into a bitmap the painter can draw, and keeps the zone's
// memory count in step. The entry point checks stack, data and size, charges an estimate to the
// zone, then tries the own decoders and falls back to the system's datatypes. A GIF is first tried
// as an animation, and becomes a still picture when that yields fewer than two frames. The outcome
// is left in the image: state 2 with plat set when decoded, 3 after a failure, 4 after a refusal,
// with the reason in err. What is charged is tracked in the image's charged field, so each path
// has to adjust that field and the zone together.
PageImage* pg_decoded = nullptr;
// Zero sends both PNG and JPEG to the datatypes; the other own decoders do not look at it.
int pg_png_own = 1;
int pg_gif_anim = 1;

namespace {

constexpr uint64_t kStackNeed = 0x6000;       // the decoders recurse
constexpr uint64_t kAlphaMaxPixels = 1000000;  // larger pictures keep no transparency copy
// Limits the alpha copies of one animation together: a 320x200 frame takes 256000 bytes, so 16
// such frames fit.
constexpr uint64_t kFrameAlphaBudget = 4194304;
constexpr uint64_t kChipSpare = 614400;        // chip memory a palette screen keeps free beside a frame
constexpr int32_t kTileMin = 64;               // painted tiles smaller than this are repeated
// Upper limit for a tile after repeating; a result above it is not built and the tile stays as
// decoded.
constexpr uint64_t kTileMaxPixels = 65536;

uint64_t now_ms() { return uint64_t(plat_ms()); }

// A refusal before anything was charged.
void refuse(PageImage* im, uint8_t err) {
  im->state = 4;
  im->err = err;
}

// Every failure after the charge: nothing stays charged.
void fail(PageImage* im, uint8_t err) {
  dbg("  BLAD (%d)", int(err));
  if (im->charged) zone_uncharge(im->zone, im->charged);
  im->charged = 0;
  im->err = err;
  im->state = 3;
}

// Lowers the image's charge, never below what it holds: the zone's count covers other images too.
void uncharge(PageImage* im, uint64_t n) {
  // Without this cap the unsigned subtraction below would wrap: a charge of 100 lowered by 150
  // ends at 0.
  if (n > im->charged) n = im->charged;
  zone_uncharge(im->zone, n);
  im->charged -= n;
}

// The cleared block matters: the release code takes every non-null pointer in it as something to
// free.
PlatImage* plat_new() { return static_cast<PlatImage*>(AllocVec(sizeof(PlatImage), MEMF_CLEAR)); }

// RGBA to RGB24 over the background: fully transparent pixels show it, all others their own colour.
void composite(const uint8_t* rgba, uint64_t n, uint32_t bg, uint8_t* rgb) {
  const uint8_t br = uint8_t(bg >> 16), bgc = uint8_t(bg >> 8), bb = uint8_t(bg);
  for (uint64_t i = 0; i < n; i++, rgba += 4, rgb += 3) {
    if (rgba[3]) {
      rgb[0] = rgba[0], rgb[1] = rgba[1], rgb[2] = rgba[2];
    } else {
      rgb[0] = br, rgb[1] = bgc, rgb[2] = bb;
    }
  }
}

// The limit sets what counts as transparent: 250 lets nearly opaque pixels pass as solid, while 1
// finds only pixels with alpha 0.
bool alpha_below(const uint8_t* rgba, uint64_t n, int limit) {
  for (uint64_t i = 0; i < n; i++)
    if (rgba[i * 4 + 3] < limit) return true;
  return false;
}

// RGB24 scaled into a new zone block; the source is freed either way.
uint8_t* scale_to(Zone* z, uint8_t* rgb, int32_t sw, int32_t sh, int32_t w, int32_t h) {
  // With equal sizes the same block comes back, so callers must go on with the returned pointer
  // and forget the one they passed in.
  if (sw == w && sh == h) return rgb;
  uint8_t* out = w <= RGB_SCALE_MAX_W ? static_cast<uint8_t*>(zone_alloc(z, uint64_t(w) * uint64_t(h) * 3)) : nullptr;
  if (out) rgb_scale(rgb, sw, sh, out, w, h);
  zone_free(rgb);
  return out;
}

// The sprite's window (the element's own width and height) out of the scaled picture, the background outside it.
uint8_t* sprite_cut(Zone* z, const uint8_t* rgb, int32_t sw, int32_t sh, const PageImage* im, uint32_t bg) {
  int32_t gw, gh, sx, sy;
  img_sprite_geom(im, &gw, &gh, &sx, &sy);
  const int32_t w = im->w, h = im->h;
  uint8_t* out = static_cast<uint8_t*>(zone_alloc(z, uint64_t(w) * uint64_t(h) * 3));
  if (!out) return nullptr;
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      uint8_t* d = out + (uint64_t(y) * uint64_t(w) + uint64_t(x)) * 3;
      // The offsets can be negative: with sx = -10 the first ten columns lie outside the picture
      // and take the background colour. The sums are 64-bit so that they cannot overflow.
      const int64_t px = int64_t(sx) + x, py = int64_t(sy) + y;
      if (px >= 0 && py >= 0 && px < sw && py < sh) {
        memcpy(d, rgb + (uint64_t(py) * uint64_t(sw) + uint64_t(px)) * 3, 3);
      } else {
        d[0] = uint8_t(bg >> 16), d[1] = uint8_t(bg >> 8), d[2] = uint8_t(bg);
      }
    }
  return out;
}

// A painted tile repeated kx times across and ky times down.
uint8_t* tile_repeat(Zone* z, const uint8_t* rgb, int32_t w, int32_t h, int32_t kx, int32_t ky) {
  const uint64_t ow = uint64_t(w) * uint64_t(kx), oh = uint64_t(h) * uint64_t(ky);
  uint8_t* out = static_cast<uint8_t*>(zone_alloc(z, ow * oh * 3));
  if (!out) return nullptr;
  // Each output row is put together from kx copies of one source row, chosen by the remainder:
  // with h = 8, output row 13 repeats source row 5. The source block stays with the caller.
  for (uint64_t y = 0; y < oh; y++)
    for (int32_t k = 0; k < kx; k++)
      memcpy(out + (y * ow + uint64_t(k) * uint64_t(w)) * 3, rgb + (y % uint64_t(h)) * uint64_t(w) * 3,
             uint64_t(w) * 3);
  return out;
}

// The RGBA copy kept for blending a transparent picture at drawing time (RTG only).
void keep_alpha(PageImage* im, PlatImage* pi, Zone* z) {
  const uint64_t n = uint64_t(im->iw) * uint64_t(im->ih);
  // The probed size is checked before decoding, so an oversized picture does not cost a second
  // decode.
  if (!pg_rtg() || im->bg_flag || im->painted || im->round || n > kAlphaMaxPixels) return;
  if (im->type != IMG_GIF && im->type != IMG_PNG && im->type != IMG_WEBP) return;
  int aw = 0, ah = 0;
  uint8_t* rgba = nullptr;
  if (im->type == IMG_PNG) {
    rgba = png_decode_rgba(z, im->data, im->data_len, &aw, &ah);
  } else if (im->type == IMG_GIF) {
    rgba = gif_decode_rgba(z, im->data, im->data_len, &aw, &ah);
  } else if (im->data_len <= 0xffffffffull) {
    rgba = webp_decode_rgba(z, im->data, uint32_t(im->data_len), &aw, &ah);
  }
  if (!rgba) return;
  const uint64_t bytes = uint64_t(aw) * uint64_t(ah) * 4;
  // The copy is not scaled, so it is kept only when it matches the bitmap pixel for pixel; a
  // picture decoded at another size gets none. The charge comes last in the chain, so it is made
  // only when the other tests hold, and it is undone if AllocVec fails.
  if (aw == pi->w && ah == pi->h && alpha_below(rgba, bytes / 4, 250) && zone_charge(z, bytes)) {
    pi->alpha = static_cast<uint8_t*>(AllocVec(ULONG(bytes), 0));
    if (pi->alpha) {
      memcpy(pi->alpha, rgba, bytes);
      pi->alpha_len = bytes;
      im->charged += bytes;
      dbg("  alfa: mieszanie z tlem przy rysowaniu (%dx%d)", aw, ah);
    } else {
      zone_uncharge(z, bytes);
    }
  }
  zone_free(rgba);
}

// The own decoders; 1 when the image is decoded (state 2), 0 when they produced nothing.
int own_decode(Tab* tab, PageImage* im, Zone* z, int32_t w, int32_t h, uint32_t bg, uint64_t transient) {
  const char* name = im->type == IMG_GIF    ? "gif"
                     : im->type == IMG_WEBP ? "webp"
                     : im->type == IMG_SVG  ? "svg"
                     : im->type == IMG_JPEG ? "jpeg"
                                            : "png";
  if (im->type == IMG_GIF) dbg("  gif: animacja %s", pg_gif_anim ? "wlaczona" : "wylaczona");
  dbg("  %s: dekoduje", name);
  const uint64_t t0 = now_ms();
  uint8_t* rgb = nullptr;
  int ow = 0, oh = 0;
  // The SVG and WebP decoders take a 32-bit length; longer data leaves rgb null instead of being
  // cut short.
  const bool small = im->data_len <= 0xffffffffull;
  switch (im->type) {
    case IMG_SVG:
      if (small) rgb = svg_render(z, reinterpret_cast<const char*>(im->data), uint32_t(im->data_len), bg, w, h);
      ow = w, oh = h;
      break;
    case IMG_GIF: {
      // On success this has already set plat, state and err. On failure it has given back its
      // frames and their charge, so the still decode starts from the same position.
      if (pg_gif_anim && gif_anim_decode(tab, im, bg, w, h)) return 1;
      int32_t gw = 0, gh = 0;
      rgb = gif_to_rgb(z, im->data, im->data_len, bg, w, h, &gw, &gh);
      ow = gw, oh = gh;
      break;
    }
    case IMG_WEBP:
      if (small) rgb = webp_decode(z, im->data, uint32_t(im->data_len), bg, w, h, &ow, &oh);
      break;
    case IMG_JPEG: rgb = jpeg_decode(z, im->data, im->data_len, w, h, &ow, &oh); break;
    default: rgb = png_decode(z, im->data, im->data_len, bg, w, h, &ow, &oh); break;
  }
  dbg("  rgb: %s %dx%d (%lu ms)", rgb ? "ok" : "BLAD", ow, oh, (unsigned long)(now_ms() - t0));
  if (!rgb) return 0;
  // Only a background image whose box is not known is cut to its own window here.
  const bool sprite = im->bg_flag && !im->box_known && im->w > 0 && im->h > 0;
  if (sprite) {
    uint8_t* cut = sprite_cut(z, rgb, ow, oh, im, bg);
    zone_free(rgb);
    if (!cut) return 0;
    rgb = cut, ow = im->w, oh = im->h;
  }
  if (im->painted && ow > 0 && oh > 0) {
    // Rounded up to reach at least 64 pixels: a 10 pixel wide tile gives (64 + 9) / 10 = 7 copies,
    // 70 pixels. Bit 1 of repeat rules out copies across, bit 2 copies down.
    const int32_t kx = !(im->repeat & 1) && ow < kTileMin ? (kTileMin + ow - 1) / ow : 1;
    const int32_t ky = !(im->repeat & 2) && oh < kTileMin ? (kTileMin + oh - 1) / oh : 1;
    // The product is checked in 64 bits. A 1x2000 tile would need 64 copies across, 128000 pixels,
    // and therefore stays as it is.
    if ((kx > 1 || ky > 1) && uint64_t(ow) * uint64_t(kx) * uint64_t(oh) * uint64_t(ky) <= kTileMaxPixels) {
      uint8_t* big = tile_repeat(z, rgb, ow, oh, kx, ky);
      // Without memory for the larger tile the small one is used, which only costs more drawing
      // steps.
      if (big) {
        zone_free(rgb);
        rgb = big, ow *= kx, oh *= ky;
      }
    }
  }
  BitMap* bm = rgb_to_bitmap(rgb, ow, oh, z);
  dbg("  png: bitmapa %s", bm ? "ok" : "BRAK");
  zone_free(rgb);
  // From here a 0 leaves the image's charge in place, because the caller may still go on to the
  // datatypes under the same charge.
  if (!bm) return 0;
  PlatImage* pi = plat_new();
  if (!pi) {
    FreeBitMap(bm);
    return 0;
  }
  pi->bm = bm;
  pi->own = 1;
  pi->w = ow, pi->h = oh;
  // Given back before keep_alpha, which has to get a charge of its own past the zone's limit.
  uncharge(im, transient);
  keep_alpha(im, pi, z);
  // The window is cut out: the painter draws it as a plain image.
  if (sprite) im->bg_flag = 2;
  im->plat = pi;
  im->err = 0;
  im->state = 2;
  return 1;
}

// A name no file has yet in the private T: folder, written whole; false (nothing left behind) otherwise.
bool tmp_write(const PageImage* im, char* name, size_t size) {
  uint64_t r = 0;
  // The name must not be guessable: without entropy no file is made.
  if (ReadEntropy(&r, sizeof r) != sizeof r) return false;
  snprintf(name, size, "T:Korvane_%lu_%016llx.img", (unsigned long)pg::tmp_seq++, (unsigned long long)r);
  // dos.library creates no file exclusively, so a name that exists already is never opened for writing.
  BPTR lock = Lock(name, SHARED_LOCK);
  if (lock) {
    UnLock(lock);
    name[0] = 0;
    return false;
  }
  BPTR fh = Open(name, MODE_NEWFILE);
  if (!fh) {
    name[0] = 0;
    return false;
  }
  const LONG want = im->data_len <= 0x7fffffffull ? LONG(im->data_len) : -1;
  const LONG wrote = want >= 0 ? Write(fh, im->data, want) : -1;
  // Close can report an error that Write did not, so its result counts too.
  const BOOL closed = Close(fh);
  if (wrote != want || !closed) {
    DeleteFile(name);
    name[0] = 0;
    return false;
  }
  return true;
}

// Writes the image data to a temporary file and lets the datatypes load it. The bitmap belongs to
// the object, so the object must live as long as that bitmap is shown; own is set only once a
// scaled bitmap of our own has taken its place. Every failure goes through fail, which drops the
// whole charge.
void dt_route(PageImage* im, Zone* z, int32_t w, int32_t h, uint64_t transient, bool scaled) {
  if (im->type == IMG_SVG) return fail(im, 3);
  if (!pgr.dt) return fail(im, 4);
  // With a ten-digit counter the name has 41 characters, which fits with its terminator.
  char name[44];
  if (!tmp_write(im, name, sizeof name)) return fail(im, 10);
  dbg("  datatype: NewDTObject %s", name);
  const struct TagItem tags[] = {{DTA_GroupID, GID_PICTURE},         {PDTA_Remap, TRUE},
                                 {PDTA_Screen, IPTR(pgr.scr)},       {PDTA_DestMode, PMODE_V43},
                                 {OBP_Precision, PRECISION_IMAGE},   {TAG_DONE, 0}};
  Object* o = NewDTObjectA(name, tags);
  dbg("  datatype: obiekt %s", o ? "ok" : "BRAK");
  if (!o) {
    // Read before DeleteFile, which would overwrite the error code.
    im->sys_err = IoErr();
    DeleteFile(name);
    return fail(im, 5);
  }
  // The picture class loads and remaps during layout, so the bitmap is asked for only afterwards.
  DoDTMethod(o, nullptr, nullptr, DTM_PROCLAYOUT, nullptr, 1);
  BitMap* bm = nullptr;
  GetDTAttrs(o, PDTA_DestBitMap, IPTR(&bm), TAG_DONE);
  // The remapped bitmap is preferred; the source bitmap serves when there is none.
  if (!bm) GetDTAttrs(o, PDTA_BitMap, IPTR(&bm), TAG_DONE);
  PlatImage* pi = bm ? plat_new() : nullptr;
  if (!pi) {
    DisposeDTObject(o);
    DeleteFile(name);
    return fail(im, 6);
  }
  pi->dt = o;
  pi->bm = bm;
  const int32_t bw = int32_t(GetBitMapAttr(bm, BMA_WIDTH)), bh = int32_t(GetBitMapAttr(bm, BMA_HEIGHT));
  const int32_t depth = int32_t(GetBitMapAttr(bm, BMA_DEPTH));
  dbg("  datatype: bitmapa %dx%d (plik %dx%d), glebia %ld", bw, bh, int(im->iw), int(im->ih), long(depth));
  // The probed size is corrected where the bitmap is smaller: a probed 200 with a bitmap of 180
  // becomes 180. Later reads and scaling use these sides, so they must lie inside the bitmap.
  if (bw < im->iw || im->iw <= 0) im->iw = int16_t(bw < img_max_side ? bw : img_max_side);
  if (bh < im->ih || im->ih <= 0) im->ih = int16_t(bh < img_max_side ? bh : img_max_side);
  pi->w = im->iw, pi->h = im->ih;
  snprintf(pi->tmp, sizeof pi->tmp, "%s", name);
  // Tested again, because the correction above may have changed the image's size.
  scaled = scaled && (w != im->iw || h != im->ih);
  // The first choice goes through RGB24 and rgb_scale. If any step fails, scaled stays true and
  // the system's BitMapScale below gets its turn; if that cannot run either, the picture stays at
  // its own size.
  if (scaled && pg_rtg()) {
    uint8_t* rgb = bm_read_rgb(bm, im->iw, im->ih, z);
    dbg("  skaluj RTG %dx%d -> %dx%d: odczyt %s", int(im->iw), int(im->ih), w, h, rgb ? "ok" : "BLAD");
    rgb = rgb ? scale_to(z, rgb, im->iw, im->ih, w, h) : nullptr;
    BitMap* nb = rgb ? rgb_to_bitmap(rgb, w, h, z) : nullptr;
    if (rgb) zone_free(rgb);
    if (nb) {
      // The pixels are already copied into nb, so the object can go, and its bitmap with it.
      DisposeDTObject(o);
      pi->dt = nullptr;
      pi->bm = nb;
      pi->own = 1;
      pi->w = w, pi->h = h;
      uncharge(im, transient);
      scaled = false;
    }
  }
  if (scaled && w <= 0xffff && h <= 0xffff) {
    BitMap* nb = AllocBitMap(ULONG(w), ULONG(h), ULONG(depth), 0, bm);
    if (nb) {
      struct BitScaleArgs a = {};
      // The result is the source size times the destination factor over the source factor, so
      // using the sizes themselves as factors gives exactly w by h: 100 * 50 / 100 = 50.
      a.bsa_SrcWidth = UWORD(pi->w), a.bsa_SrcHeight = UWORD(pi->h);
      a.bsa_XSrcFactor = UWORD(pi->w), a.bsa_YSrcFactor = UWORD(pi->h);
      a.bsa_XDestFactor = UWORD(w), a.bsa_YDestFactor = UWORD(h);
      a.bsa_SrcBitMap = bm;
      a.bsa_DestBitMap = nb;
      BitMapScale(&a);
      pi->bm = nb;
      pi->own = 1;
      pi->w = w, pi->h = h;
      // Otherwise the object stays alive beside the scaled bitmap, since the pens its remapped
      // pixels use are released when it is disposed.
      if (pg_rtg()) {
        DisposeDTObject(o);
        pi->dt = nullptr;
        uncharge(im, transient);
      }
    }
  }
  // The delete fails while the object keeps the file open. The name then stays in tmp, and
  // pg_img_free deletes the file after disposing of the object.
  if (DeleteFile(name) || !pi->dt) pi->tmp[0] = 0;
  im->plat = pi;
  im->err = 0;
  im->state = 2;
  dbg("  gotowe %dx%d", int(pi->w), int(pi->h));
}

// What anim_frame builds up while the GIF decoder hands it frames.
struct AnimCtx {
  PageImage* im;
  PlatImage* pi;
  Zone* z;
  uint32_t bg;
  int32_t w, h;
  uint64_t frame_charge;  // what the frame bitmaps were charged
  uint64_t alpha_bytes;   // frame alpha images made
  // Compared with the number of frames at the end, since alpha is kept only if each frame has it.
  int32_t alphas;
};

// Turns one decoded frame into a bitmap of the target size and stores it under its index. It
// returns 1 when the frame is stored and 0 when it is not; earlier frames stay in the context for
// gif_anim_decode to keep or free.
int anim_frame(void* context, int index, const uint8_t* rgba, int fw, int fh, int delay_cs) {
  AnimCtx* c = static_cast<AnimCtx*>(context);
  // The frame, delay and alpha arrays have 64 places each.
  if (index >= 64 || fw < 1 || fh < 1) return 0;
  const uint64_t n = uint64_t(fw) * uint64_t(fh), t = uint64_t(c->w) * uint64_t(c->h);
  uint8_t* rgb = static_cast<uint8_t*>(zone_alloc(c->z, n * 3));
  if (!rgb) return 0;
  composite(rgba, n, c->bg, rgb);
  rgb = scale_to(c->z, rgb, fw, fh, c->w, c->h);
  if (!rgb) return 0;
  // Without cybergraphics on a palette screen, chip memory is checked first: a 320x200 frame needs
  // 64000 + 614400 = 678400 bytes free.
  if (pg::scr_depth <= 8 && !pg::cgx && AvailMem(MEMF_CHIP) < t + kChipSpare) {
    zone_free(rgb);
    return 0;
  }
  // Each frame is charged as it is made, so an animation cannot outgrow the zone's limit.
  const uint64_t cost = t * (pg::scr_depth > 8 ? 4 : 1);
  if (!zone_charge(c->z, cost)) {
    zone_free(rgb);
    return 0;
  }
  BitMap* bm = rgb_to_bitmap(rgb, c->w, c->h, c->z);
  zone_free(rgb);
  if (!bm) {
    zone_uncharge(c->z, cost);
    return 0;
  }
  c->frame_charge += cost;
  c->im->charged += cost;
  c->pi->frames[index] = bm;
  const int32_t ms = delay_cs * 10;
  // Delays come in hundredths of a second and are stored as 16-bit milliseconds: 10 becomes 100,
  // while 7000 would be 70000 and is held at 65535.
  c->pi->delays[index] = uint16_t(ms < 0 ? 0 : ms > 65535 ? 65535 : ms);
  c->pi->n_frames = index + 1;
  const uint64_t abytes = t * 4;
  // A frame without a fully transparent pixel, or one past the budget, gets no alpha copy. The
  // frame itself still counts, but gif_anim_decode then drops the alpha of all frames.
  if (c->pi->frame_alpha && c->alpha_bytes + abytes <= kFrameAlphaBudget && alpha_below(rgba, n, 1)) {
    uint8_t* a = static_cast<uint8_t*>(AllocVec(ULONG(abytes), 0));
    if (a) {
      for (int32_t y = 0; y < c->h; y++) {
        // Nearest source row: with fh = 100 and a target height of 50, row 10 reads row 20.
        // Columns work the same way.
        const uint64_t sy = uint64_t(y) * uint64_t(fh) / uint64_t(c->h);
        for (int32_t x = 0; x < c->w; x++) {
          const uint64_t sx = uint64_t(x) * uint64_t(fw) / uint64_t(c->w);
          const uint8_t* s = rgba + (sy * uint64_t(fw) + sx) * 4;
          uint8_t* d = a + (uint64_t(y) * uint64_t(c->w) + uint64_t(x)) * 4;
          // Reduced to 0 or 255 to agree with composite, which shows every pixel with a non-zero
          // alpha in its own colour.
          d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = s[3] ? 255 : 0;
        }
      }
      c->pi->frame_alpha[index] = a;
      c->alpha_bytes += abytes;
      c->alphas++;
    }
  }
  return 1;
}

void free_frame_alpha(PlatImage* pi) {
  if (!pi->frame_alpha) return;
  for (int i = 0; i < 64; i++)
    if (pi->frame_alpha[i]) FreeVec(pi->frame_alpha[i]);
  FreeVec(pi->frame_alpha);
  pi->frame_alpha = nullptr;
  // It may point into the array just freed.
  pi->alpha = nullptr;
}

}  // namespace

// Returns 0 when the own decoder is not to be used, else the answer of jpeg_ok; decode sets aside
// extra memory when that answer is 2.
int own_jpeg(const PageImage* im) {
  if (!im || im->type != IMG_JPEG || !pg_png_own || !im->data) return 0;
  return jpeg_ok(im->data, im->data_len);
}

// Decodes a GIF to one still RGB24 picture in a zone block that the caller frees. A w or h of 0 or
// less keeps the picture's own size; the size actually produced goes to ow and oh, which stay 0 on
// failure.
uint8_t* gif_to_rgb(Zone* z, const uint8_t* data, uint64_t len, uint32_t bg, int32_t w, int32_t h, int32_t* ow,
                    int32_t* oh) {
  *ow = *oh = 0;
  int gw = 0, gh = 0;
  uint8_t* rgba = gif_decode_rgba(z, data, len, &gw, &gh);
  if (!rgba) return nullptr;
  const uint64_t n = uint64_t(gw) * uint64_t(gh);
  uint8_t* rgb = static_cast<uint8_t*>(zone_alloc(z, n * 3));
  // The background goes in before scaling, because scale_to handles RGB24 only and the
  // transparency would be lost.
  if (rgb) composite(rgba, n, bg, rgb);
  zone_free(rgba);
  if (!rgb) return nullptr;
  if (w > 0 && h > 0 && (w != gw || h != gh)) {
    rgb = scale_to(z, rgb, gw, gh, w, h);
    if (!rgb) return nullptr;
    gw = w, gh = h;
  }
  *ow = gw, *oh = gh;
  return rgb;
}

// Builds an animation through anim_frame and returns 1 only if at least two frames were stored.
// Otherwise it frees all it made, takes back the frame charges and returns 0 without having set
// plat or state.
int gif_anim_decode(Tab*, PageImage* im, uint32_t bg, int32_t w, int32_t h) {
  PlatImage* pi = plat_new();
  if (!pi) return 0;
  pi->frames = static_cast<BitMap**>(AllocVec(64 * sizeof(BitMap*), MEMF_CLEAR));
  pi->delays = static_cast<uint16_t*>(AllocVec(64 * sizeof(uint16_t), MEMF_CLEAR));
  const uint64_t n = uint64_t(im->iw) * uint64_t(im->ih);
  if (pg_rtg() && !im->bg_flag && !im->painted && !im->round && n <= kAlphaMaxPixels)
    pi->frame_alpha = static_cast<uint8_t**>(AllocVec(64 * sizeof(uint8_t*), MEMF_CLEAR));
  AnimCtx c = {im, pi, im->zone, bg, w, h, 0, 0, 0};
  int got = 0;
  if (pi->frames && pi->delays) {
    GifAnim gif = {};
    got = gif_decode_frames(im->zone, im->data, im->data_len, 64, n * 64, anim_frame, &c, &gif);
  }
  dbg("  gif: klatek %d, bitmap %d, chip %lu KB", got, int(pi->n_frames), (unsigned long)(AvailMem(MEMF_CHIP) / 1024));
  if (got > 1 && pi->n_frames > 1) {
    // The bitmap shown is one of the frames, so it must not be freed a second time on its own.
    pi->own = 0;
    pi->w = w, pi->h = h;
    pi->cur = 0;
    pi->bm = pi->frames[0];
    // The alpha copies were counted but not charged while the frames were made; they are charged
    // here in one sum.
    if (pi->frame_alpha && c.alphas == pi->n_frames && zone_charge(im->zone, c.alpha_bytes)) {
      pi->alpha = pi->frame_alpha[0];
      pi->alpha_len = uint64_t(w) * uint64_t(h) * 4;
      im->charged += c.alpha_bytes;
      dbg("  gif: alfa klatek %lu KB", (unsigned long)(c.alpha_bytes / 1024));
    } else {
      // Every frame blends or none does; alpha the zone would not take is not kept either.
      free_frame_alpha(pi);
    }
    pi->next_ms = now_ms() + pi->delays[0];
    im->plat = pi;
    im->state = 2;
    im->err = 0;
    dbg("  gif: animacja %d klatek %dx%d", int(pi->n_frames), w, h);
    return 1;
  }
  if (pi->frames) {
    for (int i = 0; i < 64; i++)
      if (pi->frames[i]) FreeBitMap(pi->frames[i]);
    FreeVec(pi->frames);
  }
  if (pi->delays) FreeVec(pi->delays);
  free_frame_alpha(pi);
  FreeVec(pi);
  // Only the frames' share is returned; the estimate that decode charged stays for the still
  // picture.
  uncharge(im, c.frame_charge);
  return 0;
}

// Copies the top left w by h pixels of a bitmap into a new RGB24 zone block, or returns null with
// nothing left allocated.
uint8_t* bm_read_rgb(BitMap* bm, int32_t w, int32_t h, Zone* z) {
  // The row length is passed as a 16-bit byte count: 21845 * 3 = 65535 is the widest row that
  // fits.
  if (!pg_rtg() || !bm || w < 1 || h < 1 || w > 0xffff / 3) return nullptr;
  if (int32_t(GetBitMapAttr(bm, BMA_WIDTH)) < w || int32_t(GetBitMapAttr(bm, BMA_HEIGHT)) < h) return nullptr;
  uint8_t* rgb = static_cast<uint8_t*>(zone_alloc(z, uint64_t(w) * uint64_t(h) * 3));
  if (!rgb) return nullptr;
  struct RastPort rp;
  InitRastPort(&rp);
  rp.BitMap = bm;
  if (ReadPixelArray(rgb, 0, 0, UWORD(w * 3), &rp, 0, 0, w, h, RECTFMT_RGB) == 0) {
    zone_free(rgb);
    return nullptr;
  }
  return rgb;
}

// Entry point for one image, with w and h as the size wanted on screen. The checks run from cheap
// to costly, and nothing is charged until the last of them has passed.
void decode(Tab* tab, PageImage* im, int32_t w, int32_t h, uint32_t bg) {
  Document* doc = br_tab_doc(tab);
  Zone* z = doc ? zone_of(doc) : im->zone;
  const uint64_t stack = plat_stack_left();
  dbg("decode %s typ=%d %dx%d -> %dx%d, %lu B, stos %ld", im->url ? im->url : "", int(im->type), int(im->iw),
      int(im->ih), w, h, (unsigned long)im->data_len, long(stack));
  // The state is left as it was, so the image still counts as waiting.
  if (stack < kStackNeed) {
    dbg("  za malo stosu - pomijam");
    return;
  }
  if (!im->data || !im->data_len) {
    im->state = 3;
    im->err = 2;
    return;
  }
  const uint64_t bpp = pg::scr_depth > 8 ? 4 : 1;
  const bool svg = im->type == IMG_SVG;
  const uint64_t t = w > 0 && h > 0 ? uint64_t(w) * uint64_t(h) : 0;
  // An SVG has no pixel count of its own here, so its target size is used.
  const uint64_t n = svg ? t : uint64_t(im->iw > 0 ? im->iw : 0) * uint64_t(im->ih > 0 ? im->ih : 0);
  const bool scaled = !svg && (w != im->iw || h != im->ih);
  const bool own_ok = pg::scr_depth <= 8 || pg::cgx;
  const int jok = own_ok ? own_jpeg(im) : 0;
  uint64_t nj = n, extra = 0;
  if (jok) {
    const uint64_t f = uint64_t(jpeg_scale(im->iw, im->ih, w, h));
    // A JPEG can be decoded at a reduced size: 1600x1200 with f = 4 counts as 1920000 / 16 =
    // 120000 pixels.
    nj = n / (f * f);
    extra = jok == 2 ? (f == 8 ? n / 32 : 3 * n) : 0;
  }
  // A probed side at the record limit stands for one that did not fit: too large whatever it really is.
  const bool saturated = im->iw >= img_max_side || im->ih >= img_max_side;
  // A JPEG is measured by its reduced pixels, so a photo above the limit can still be decoded when
  // it is shown small.
  if (w < 1 || h < 1 || saturated || (jok ? nj : n) > pg::max_pixels) return refuse(im, 7);
  const bool own = own_ok && ((im->type == IMG_PNG && pg_png_own) || jok || im->type == IMG_WEBP ||
                              im->type == IMG_GIF);
  // Example for the own decoders: a 400x300 PNG shown at 200x150 on a deep screen gives 4 * 120000
  // + 7 * 30000 + 4096 = 694096 bytes.
  const uint64_t est = own ? (jok ? extra + 4 * nj : 4 * n) + (bpp + 3) * t + 4096
                           : 4096 + (scaled ? bpp * t : 0) + 2 * bpp * n + im->data_len;
  if (!zone_charge(z, est)) return refuse(im, 8);
  // Recorded together with the zone, since fail and uncharge return the memory through these two
  // fields.
  im->charged = est;
  im->zone = z;
  const uint64_t transient = jok && extra + 4 * nj < 2 * bpp * n ? extra + 4 * nj : 2 * bpp * n;
  if (own_ok && (own || svg)) {
    if (own_decode(tab, im, z, w, h, bg, transient)) return;
    // This JPEG passed only because of its reduced size; the datatypes would load it in full, so
    // it ends here.
    if (jok && n > pg::max_pixels) return fail(im, 7);
  }
  dt_route(im, z, w, h, transient, scaled);
}
