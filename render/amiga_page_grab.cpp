// Screen grabs: a rectangle read back as RGB24 on any screen, and written as a PNG file.
#include <proto/cybergraphics.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstdio>

#include "base/plat_amiga.h"
#include "base/zone.h"
#include "image/pngw.h"
#include "render/amiga_page_int.h"

// Reads a screen rectangle into an RGB24 block from the zone, which the caller then owns, and can
// turn that block into a PNG file. Deep screens are read in one call through cybergraphics;
// otherwise each line is read as pen numbers and coloured through the screen's colour map. A null
// result means that nothing stays allocated.
uint8_t* pg_grab_rgb(RastPort* rastport, Screen* screen, int32_t x, int32_t y, int32_t w, int32_t h, Zone* zone) {
  if (!rastport || w <= 0 || h <= 0) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(zone_alloc(zone, uint64_t(w) * uint64_t(h) * 3));
  if (!out) return nullptr;
  BitMap* sbm = screen ? scr_bitmap(screen) : rastport->BitMap;
  const int32_t depth = sbm ? int32_t(GetBitMapAttr(sbm, BMA_DEPTH)) : 0;
  if (depth > 8 && pgr.cgx) {
    if (!ReadPixelArray(out, 0, 0, UWORD(w * 3), rastport, x, y, w, h, RECTFMT_RGB)) {
      zone_free(out);
      return nullptr;
    }
    return out;
  }
  const int32_t n = depth <= 0 || depth > 8 ? 256 : 1 << depth;
  // ReadPixelLine8 works in whole groups of 16 pixels, so the line buffer and the helper bitmap
  // are rounded up: w = 100 gives rw = 112.
  const int32_t rw = ((w + 15) & ~15);
  ColorMap* cm = screen ? scr_cmap(screen) : nullptr;
  ULONG* table = static_cast<ULONG*>(AllocVec(ULONG(n) * 3 * sizeof(ULONG), MEMF_CLEAR));
  UBYTE* line = static_cast<UBYTE*>(AllocVec(ULONG(rw + 16), MEMF_CLEAR));
  BitMap* tbm = AllocBitMap(ULONG(rw), 1, ULONG(depth > 0 ? depth : 8), 0, rastport->BitMap);
  if (!table || !line || !tbm || !cm) {
    if (table) FreeVec(table);
    if (line) FreeVec(line);
    if (tbm) FreeBitMap(tbm);
    zone_free(out);
    return nullptr;
  }
  // Pens past the map's Count keep the zeros of MEMF_CLEAR and come out black.
  GetRGB32(cm, 0, ULONG(n < int32_t(cm->Count) ? n : int32_t(cm->Count)), table);
  RastPort trp;
  InitRastPort(&trp);
  trp.BitMap = tbm;
  for (int32_t r = 0; r < h; r++) {
    ReadPixelLine8(rastport, x, y + r, ULONG(w), line, &trp);
    uint8_t* o = out + uint64_t(r) * uint64_t(w) * 3;
    for (int32_t i = 0; i < w; i++) {
      const ULONG* c = table + (line[i] % n) * 3;
      // GetRGB32 delivers each gun as a left-aligned 32-bit value, so the top byte is the 8-bit
      // colour.
      o[i * 3] = uint8_t(c[0] >> 24);
      o[i * 3 + 1] = uint8_t(c[1] >> 24);
      o[i * 3 + 2] = uint8_t(c[2] >> 24);
    }
  }
  FreeBitMap(tbm);
  FreeVec(line);
  FreeVec(table);
  return out;
}

// The PNG goes to a .tmp file beside the target and replaces it only after a complete write, so a
// failed write leaves an existing file untouched.
int pg_grab_png(RastPort* rastport, Screen* screen, int32_t x, int32_t y, int32_t w, int32_t h, Zone* zone,
                const char* path) {
  if (!path || !path[0]) return 0;
  uint8_t* rgb = pg_grab_rgb(rastport, screen, x, y, w, h, zone);
  if (!rgb) return 0;
  uint64_t len = 0;
  uint8_t* png = png_encode_rgb(zone, rgb, w, h, &len);
  zone_free(rgb);
  if (!png) return 0;
  char tmp[512];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  int ok = 0;
  if (PlatFile fh = plat_fopen_w(tmp)) {
    ok = plat_fwrite(fh, png, int64_t(len)) == int64_t(len);
    plat_fclose(fh);
    ok = ok && plat_replace(tmp, path) != 0;
    if (!ok) plat_fdelete(tmp);
  }
  zone_free(png);
  return ok;
}
