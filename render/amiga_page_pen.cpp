// Pens for colours on RTG, palette and grey screens, and RGB24 pictures into screen bitmaps.
#include <exec/memory.h>
#include <proto/cybergraphics.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstring>

#include "base/zone.h"
#include "engine/html.h"
#include "render/amiga_page_int.h"

int pg_gray = 0;
int pg_gray_levels = 0;
// The colour key of rgb_to_bitmap. 0xff000000 lies outside the 24-bit colours, so it means no key.
uint64_t g_key = 0xff000000ull;
// While 1, pg_pen leaves colours as they are even in dark mode; pg_bg_pen sets it from the page
// background.
int dk_skip = 0;
// pg_pen advances pc_tick on each call that reaches the cache. An entry with a tick above pc_frame
// counts as used by the page being painted.
uint64_t pc_tick = 0, pc_frame = 0;

namespace {

// One cached pen: the 24-bit colour asked for (after darkening), the pen obtained for it and its
// last use. The entry holds the claim on the pen until release().
struct PenEnt {
  uint32_t c;
  int32_t pen;
  uint64_t tick;
};
PenEnt pc[64];
int npc = 0;

// Luminance 0..255 to the pen of the nearest grey, valid while pg_gray is 1; gstep is the rough
// distance between greys, which scales the dither.
uint8_t gtab[256];
int gstep = 64;

// A 5 x 5 x 5 colour cube indexed (r * 5 + g) * 5 + b, shared by pictures and video frames. ncube
// is 0 or 125.
int32_t cube[125];
int ncube = 0;

constexpr int kHdrMax = 12;
// Pens picked for the last header picture and the colours they really show. They stay claimed
// between calls so that a second picture can reuse them.
int32_t hpen[kHdrMax];
uint8_t hr[kHdrMax], hg[kHdrMax], hb[kHdrMax];
int nhpen = 0;

uint8_t* vid_buf = nullptr;
uint64_t vid_cap = 0;

const TagItem kExact[] = {{OBP_Precision, IPTR(PRECISION_EXACT)}, {TAG_DONE, 0}};
const TagItem kImage[] = {{OBP_Precision, IPTR(PRECISION_IMAGE)}, {TAG_DONE, 0}};

// Repeats the byte through all 32 bits, as ObtainBestPenA wants full-range components: 0x80 gives
// 0x80808080.
inline uint32_t wide(uint32_t v8) { return v8 * 0x01010101u; }

int32_t obtain(uint32_t r, uint32_t g, uint32_t b, const TagItem* tags) {
  ColorMap* cm = scr_cmap(pgr.scr);
  return cm ? ObtainBestPenA(cm, wide(r), wide(g), wide(b), tags) : -1;
}

void release(int32_t pen) {
  ColorMap* cm = scr_cmap(pgr.scr);
  if (cm && pen >= 0) ReleasePen(cm, pen);
}

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Picks the smallest squared RGB distance, the earlier entry on a tie. The pen is borrowed from
// its entry, so the caller must not release it. An empty cache gives pen 1.
int32_t nearest_cached(uint32_t c) {
  if (npc == 0) return 1;
  int best = 0;
  int64_t bd = -1;
  for (int i = 0; i < npc; i++) {
    const int dr = int((c >> 16) & 255) - int((pc[i].c >> 16) & 255);
    const int dg = int((c >> 8) & 255) - int((pc[i].c >> 8) & 255);
    const int db = int(c & 255) - int(pc[i].c & 255);
    const int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
    if (bd < 0 || d < bd) {
      bd = d;
      best = i;
    }
  }
  return pc[best].pen;
}

// Memory comes from the zone when there is one, else from exec; buf_free must get the same zone
// argument.
void* buf_alloc(Zone* zone, uint64_t n) { return zone ? zone_alloc(zone, n) : AllocVec(ULONG(n), 0); }
void buf_free(Zone* zone, void* p) {
  if (zone)
    zone_free(p);
  else
    FreeVec(p);
}

// A bitmap like the screen's of exactly w x h, or null.
BitMap* alloc_like_screen(int32_t w, int32_t h) {
  BitMap* bm = AllocBitMap(ULONG(w), ULONG(h), ULONG(pgr.depth > 0 ? pgr.depth : 8), BMF_MINPLANES,
                           scr_bitmap(pgr.scr));
  if (!bm) return nullptr;
  // AllocBitMap may round the width up, so a larger bitmap is accepted and only a smaller one is
  // refused.
  if (int32_t(GetBitMapAttr(bm, BMA_WIDTH)) < w || int32_t(GetBitMapAttr(bm, BMA_HEIGHT)) < h) {
    FreeBitMap(bm);
    return nullptr;
  }
  return bm;
}

void write_chunky(BitMap* bm, int32_t w, int32_t h, const uint8_t* pens) {
  RastPort r;
  InitRastPort(&r);
  r.BitMap = bm;
  WriteChunkyPixels(&r, 0, 0, w - 1, h - 1, pens, w);
}

void write_rgb(BitMap* bm, const uint8_t* rgb, int32_t w, int32_t h) {
  RastPort r;
  InitRastPort(&r);
  r.BitMap = bm;
  WritePixelArray(const_cast<uint8_t*>(rgb), 0, 0, UWORD(w * 3), &r, 0, 0, w, h, RECTFMT_RGB);
}

// Rounds a channel plus its dither offset to a level 0..4. For v = 100, offset -32 gives (68 * 4 +
// 127) / 255 = 1 and offset 28 gives (128 * 4 + 127) / 255 = 2, so neighbouring pixels mix the two
// levels.
inline int cube_level(int v, int d) {
  if (v + d < 0) return 0;
  const int l = ((v + d) * 4 + 127) / 255;
  return l > 4 ? 4 : l;
}

}  // namespace

// Inverts the brightness but keeps the hue by adding one amount to all three channels. At
// luminance 255 base is -225, so white turns into 30, 30, 30; at luminance 0 it is 225, so black
// becomes light grey. Clamping can narrow the channel differences of strong colours.
uint32_t dark_rgb(uint32_t c) {
  const int L = int(glum(c));
  const int base = (255 - L) * 195 / 255 - L + 30;
  const int r = clamp255(base + int((c >> 16) & 255));
  const int g = clamp255(base + int((c >> 8) & 255));
  const int b = clamp255(base + int(c & 255));
  return uint32_t(r << 16 | g << 8 | b);
}

// Darkening comes before the lookup, so the cache is keyed by the final colour and needs no flush
// when dark mode changes. Grey screens answer from gtab and use neither the cache nor the tick.
// The returned pen belongs to the cache; callers do not release it.
int32_t pg_pen(uint32_t colour) {
  uint32_t c = colour & 0xffffff;
  if (!dk_skip && plug_dark_on()) c = dark_rgb(c);
  if (pg_gray) return gtab[glum(c)];
  pc_tick++;
  for (int i = 0; i < npc; i++)
    if (pc[i].c == c) {
      pc[i].tick = pc_tick;
      return pc[i].pen;
    }
  if (npc == 64) {
    int lru = 0;
    for (int i = 1; i < npc; i++)
      if (pc[i].tick < pc[lru].tick) lru = i;
    // On a palette the pens of the page being painted stay: the surplus takes the nearest cached colour.
    if (pgr.depth <= 8 && pc[lru].tick > pc_frame) return nearest_cached(c);
    // Once released, the pen may be given another colour, which on a palette would recolour pixels
    // already painted with it; hence the check above.
    release(pc[lru].pen);
    // The last entry fills the gap. Order in the array carries no meaning, since age is in the
    // ticks.
    pc[lru] = pc[--npc];
  }
  const int32_t pen = obtain((c >> 16) & 255, (c >> 8) & 255, c & 255, kExact);
  if (pen >= 0) {
    pc[npc++] = {c, pen, pc_tick};
    return pen;
  }
  // The substitute is not stored under this colour, so the next request tries to obtain a pen
  // again.
  return nearest_cached(c);
}

// Call it before the page's other pens: it decides dk_skip for them. A background of luminance
// below 110 is already dark, so the page keeps its own colours. Without a document the background
// is white.
int32_t pg_bg_pen(Tab* tab) {
  const Document* doc = tab ? br_tab_doc(tab) : nullptr;
  const uint32_t bg = doc ? uint32_t(doc->page_bg & 0xffffff) : 0xffffffu;
  dk_skip = doc && glum(bg) < 110 ? 1 : 0;
  return pg_pen(bg);
}

// Turns grey mode on only if the screen has at most 8 planes, a colour map and two or more pure
// grey entries; otherwise pg_gray stays 0 and gtab is not to be used.
void pg_gray_init() {
  pg_gray = 0;
  if (pgr.depth > 8) return;
  ColorMap* cm = scr_cmap(pgr.scr);
  if (!cm) return;
  const int n = pgr.depth <= 0 ? 256 : (1 << pgr.depth) > 256 ? 256 : (1 << pgr.depth);
  int gpen[256], glev[256], ng = 0;
  for (int p = 0; p < n && p < int(cm->Count); p++) {
    ULONG rgb[3];
    GetRGB32(cm, ULONG(p), 1, rgb);
    // GetRGB32 gives left-justified 32-bit components, so the top byte is the 8-bit value.
    const int r = int(rgb[0] >> 24), g = int(rgb[1] >> 24), b = int(rgb[2] >> 24);
    if (r == g && g == b) {
      gpen[ng] = p;
      glev[ng] = r;
      ng++;
    }
  }
  if (ng < 2) return;
  for (int L = 0; L < 256; L++) {
    int best = 0;
    for (int i = 1; i < ng; i++) {
      const int d = glev[i] > L ? glev[i] - L : L - glev[i];
      const int bd = glev[best] > L ? glev[best] - L : L - glev[best];
      if (d < bd) best = i;
    }
    gtab[L] = uint8_t(gpen[best]);
  }
  // With 16 greys the step is 256 / 16 + 1 = 17, with 4 it is 65.
  gstep = 256 / ng + 1;
  // Several pens can show the same grey, so the distinct levels are counted apart from ng.
  bool seen[256] = {};
  pg_gray_levels = 0;
  for (int i = 0; i < ng; i++)
    if (!seen[glev[i]]) {
      seen[glev[i]] = true;
      pg_gray_levels++;
    }
  pg_gray = 1;
}

// Claims the cube once; later calls return at once until pg_video_free resets ncube. The five
// levels of a channel are 0, 63, 127, 191 and 255.
void cube_alloc() {
  if (ncube) return;
  for (int r = 0; r < 5; r++)
    for (int g = 0; g < 5; g++)
      for (int b = 0; b < 5; b++) {
        const int32_t pen = obtain(uint32_t(r * 255) >> 2, uint32_t(g * 255) >> 2, uint32_t(b * 255) >> 2, kImage);
        cube[(r * 5 + g) * 5 + b] = pen < 0 ? -1 : pen;
      }
  ncube = 125;
}

// Pens the cube could not get are stored as -1 (so they are never released) and drawn as pen 1.
static inline uint8_t cube_pen(int i) { return uint8_t(cube[i] < 0 ? 1 : cube[i]); }

// The caller owns the returned bitmap; null means bad arguments or no memory. RTG screens take the
// RGB as it is, without the colour key; palette screens get pens with a 4 x 4 ordered dither, from
// gtab in grey mode or else from the cube.
BitMap* rgb_to_bitmap(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone) {
  if (!rgb || w < 1 || w > 4096 || h < 1 || h > 4096) return nullptr;
  if (pgr.depth > 8 && !pgr.cgx) return nullptr;
  BitMap* bm = alloc_like_screen(w, h);
  if (!bm) return nullptr;
  if (pg_rtg()) {
    write_rgb(bm, rgb, w, h);
    return bm;
  }
  uint8_t* buf = static_cast<uint8_t*>(buf_alloc(zone, uint64_t(w) * uint64_t(h)));
  if (!buf) {
    FreeBitMap(bm);
    return nullptr;
  }
  const bool keyed = g_key != 0xff000000ull;
  const uint32_t key = uint32_t(g_key & 0xffffff);
  // The key goes through pg_pen, dark mode included, so keyed pixels match a background filled
  // with pg_pen of the same colour.
  const uint8_t key_pen = keyed ? uint8_t(pg_pen(key)) : 0;
  if (!pg_gray) cube_alloc();
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const uint8_t* p = rgb + (uint64_t(y) * uint64_t(w) + uint64_t(x)) * 3;
      const uint32_t c = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      uint8_t& out = buf[uint64_t(y) * uint64_t(w) + uint64_t(x)];
      if (keyed && c == key) {
        out = key_pen;
        continue;
      }
      const int m = dither4[y & 3][x & 3];
      if (pg_gray) {
        int L = int(glum(c));
        // Black and white stay undithered. With gstep 17 the offset runs from -8 to 7, about half
        // a step each way.
        if (L != 0 && L != 255) L += ((m - 8) * gstep) / 16;
        out = gtab[clamp255(L)];
      } else {
        // The offset runs from -32 to 28, about one cube level in total. Pure white is exempt
        // because at -32 it would fall to (223 * 4 + 127) / 255 = 3 and show specks.
        const int d = c == 0 || c == 0xffffff ? 0 : 4 * m - 32;
        out = cube_pen((cube_level(p[0], d) * 5 + cube_level(p[1], d)) * 5 + cube_level(p[2], d));
      }
    }
  write_chunky(bm, w, h, buf);
  buf_free(zone, buf);
  return bm;
}

void pg_hdr_pens_free() {
  for (int i = 0; i < nhpen; i++) release(hpen[i]);
  nhpen = 0;
}

// Claims a few pens for the picture's commonest colours and dithers to them. With reuse set and
// pens at hand, the choice is skipped and the picture is mapped to the earlier pens. A fresh
// choice releases those pens, on which older header bitmaps still depend.
BitMap* rgb_to_bitmap_pal(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone, int reuse) {
  if (!rgb || w < 1 || w > 4096 || h < 1 || h > 4096) return nullptr;
  if (!reuse || nhpen == 0) {
    static uint16_t hist[4096];
    memset(hist, 0, sizeof hist);
    const uint64_t n = uint64_t(w) * uint64_t(h);
    // Every third pixel is enough for a count in 4-bit-per-channel bins, which stop at 65535
    // rather than wrap.
    for (uint64_t i = 0; i < n; i += 3) {
      const uint8_t* p = rgb + i * 3;
      uint16_t& bin = hist[(p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4)];
      if (bin < 65535) bin++;
    }
    // The old pens go first, so their palette entries can be claimed again for the new colours.
    pg_hdr_pens_free();
    // At most half the palette, held within 2 to 12: depth 3 gives 4 pens, depth 4 gives 8 and
    // depth 5 gives 12.
    int want = (1 << (pgr.depth > 0 && pgr.depth < 31 ? pgr.depth : 8)) / 2;
    if (want > kHdrMax) want = kHdrMax;
    if (want < 2) want = 2;
    for (int k = 0; k < want; k++) {
      int best = -1;
      for (int b = 0; b < 4096; b++)
        if (hist[b] && (best < 0 || hist[b] > hist[best])) best = b;
      if (best < 0) break;
      const int br = best >> 8, bgc = (best >> 4) & 15, bb = best & 15;
      // Clears the chosen bin and its close neighbours, so the next round finds a clearly
      // different colour. A bin 2, 1, 1 away (distance 6) goes, one 2, 2, 0 away (8) stays.
      for (int b = 0; b < 4096; b++) {
        const int dr = (b >> 8) - br, dg = ((b >> 4) & 15) - bgc, db = (b & 15) - bb;
        if (dr * dr + dg * dg + db * db < 7) hist[b] = 0;
      }
      // Times 17 spreads 0..15 over 0..255. This value stands only if no pen was obtained.
      hr[nhpen] = uint8_t(br * 17);
      hg[nhpen] = uint8_t(bgc * 17);
      hb[nhpen] = uint8_t(bb * 17);
      ColorMap* cm = scr_cmap(pgr.scr);
      const int32_t pen =
          cm ? ObtainBestPenA(cm, uint32_t(br) * 0x11111111u, uint32_t(bgc) * 0x11111111u, uint32_t(bb) * 0x11111111u,
                              kExact)
             : -1;
      hpen[nhpen] = pen;
      // The best pen may differ from the colour asked for, so matching uses what the palette
      // really shows.
      if (pen >= 0 && cm) {
        ULONG c3[3];
        GetRGB32(cm, ULONG(pen), 1, c3);
        hr[nhpen] = uint8_t(c3[0] >> 24);
        hg[nhpen] = uint8_t(c3[1] >> 24);
        hb[nhpen] = uint8_t(c3[2] >> 24);
      }
      nhpen++;
    }
    dbg("motyw: ekran %d bit, naglowek %dx%d na %d wlasnych pisakach", int(pgr.depth), int(w), int(h), nhpen);
    if (nhpen == 0) return nullptr;
  }
  BitMap* bm = alloc_like_screen(w, h);
  if (!bm) return nullptr;
  uint8_t* buf = static_cast<uint8_t*>(buf_alloc(zone, uint64_t(w) * uint64_t(h)));
  if (!buf) {
    FreeBitMap(bm);
    return nullptr;
  }
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const uint8_t* p = rgb + (uint64_t(y) * uint64_t(w) + uint64_t(x)) * 3;
      // Offsets are the odd numbers -15 to 15, balanced around zero. The sums may leave 0..255,
      // which does no harm as they only enter distances.
      const int off = 2 * dither4[y & 3][x & 3] - 15;
      const int r = p[0] + off, g = p[1] + off, b = p[2] + off;
      int best = 0;
      int64_t bd = -1;
      for (int i = 0; i < nhpen; i++) {
        const int dr = r - hr[i], dg = g - hg[i], db = b - hb[i];
        const int64_t d = int64_t(dr) * dr + int64_t(dg) * dg + int64_t(db) * db;
        if (bd < 0 || d < bd) {
          bd = d;
          best = i;
        }
      }
      buf[uint64_t(y) * uint64_t(w) + uint64_t(x)] = uint8_t(hpen[best] < 0 ? 1 : hpen[best]);
    }
  write_chunky(bm, w, h, buf);
  buf_free(zone, buf);
  return bm;
}

// Colour screens below 8 planes get pens chosen for this picture; grey, 8-plane and RTG screens go
// through rgb_to_bitmap.
BitMap* pg_rgb_bitmap(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone) {
  return pgr.depth < 8 && !pg_gray ? rgb_to_bitmap_pal(rgb, w, h, zone, 0) : rgb_to_bitmap(rgb, w, h, zone);
}
// As pg_rgb_bitmap, but keeps the header pens of the previous picture, so both can be shown
// together.
BitMap* pg_rgb_bitmap2(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone) {
  return pgr.depth < 8 && !pg_gray ? rgb_to_bitmap_pal(rgb, w, h, zone, 1) : rgb_to_bitmap(rgb, w, h, zone);
}
// Leaves the header pens alone at any depth, so drawing interface pictures does not disturb a
// header.
BitMap* pg_rgb_bitmap_ui(const uint8_t* rgb, int32_t w, int32_t h, Zone* zone) {
  return rgb_to_bitmap(rgb, w, h, zone);
}

// Puts a frame into the image's own bitmap and returns 1, or 0 on failure. The bitmap is reused
// while the size holds and the image is not an animation; otherwise the old picture is freed
// before the new one is allocated.
int pg_video_frame(PageImage* image, const uint8_t* rgb, int32_t w, int32_t h) {
  if (!image || !rgb || w < 1 || w > 2048 || h < 1 || h > 2048) return 0;
  if (pgr.depth > 8 && !pgr.cgx) return 0;
  PlatImage* pi = static_cast<PlatImage*>(image->plat);
  if (!(pi && pi->bm && !pi->frames && pi->w == w && pi->h == h)) {
    pg_img_free(image);
    BitMap* bm = alloc_like_screen(w, h);
    if (!bm) return 0;
    pi = static_cast<PlatImage*>(AllocVec(sizeof(PlatImage), MEMF_CLEAR));
    if (!pi) {
      FreeBitMap(bm);
      return 0;
    }
    pi->bm = bm;
    pi->w = w;
    pi->h = h;
    pi->own = 1;
    // Attached only after both allocations succeeded, so the image does not point at a half-built
    // record.
    image->plat = pi;
    image->iw = int16_t(w);
    image->ih = int16_t(h);
    image->state = 2;
    image->err = 0;
  }
  if (pg_rtg()) {
    write_rgb(pi->bm, rgb, w, h);
    return 1;
  }
  const uint64_t need = uint64_t(w) * uint64_t(h);
  // The buffer only grows, and its old content is not needed. If the allocation fails vid_cap is
  // 0, so the next frame tries again.
  if (vid_cap < need) {
    if (vid_buf) FreeVec(vid_buf);
    vid_buf = static_cast<uint8_t*>(AllocVec(ULONG(need), 0));
    vid_cap = vid_buf ? need : 0;
    if (!vid_buf) return 0;
  }
  cube_alloc();
  for (int32_t y = 0; y < h; y++)
    for (int32_t x = 0; x < w; x++) {
      const uint8_t* p = rgb + (uint64_t(y) * uint64_t(w) + uint64_t(x)) * 3;
      const int d = 4 * dither4[y & 3][x & 3] - 32;
      vid_buf[uint64_t(y) * uint64_t(w) + uint64_t(x)] =
          cube_pen((cube_level(p[0], d) * 5 + cube_level(p[1], d)) * 5 + cube_level(p[2], d));
    }
  write_chunky(pi->bm, w, h, vid_buf);
  return 1;
}

// Needs the screen's colour map still in place, as release() does nothing without it. A later
// cube_alloc claims the cube afresh.
void pg_video_free() {
  if (vid_buf) FreeVec(vid_buf);
  vid_buf = nullptr;
  vid_cap = 0;
  for (int i = 0; i < ncube; i++) release(cube[i]);
  ncube = 0;
}

// Covers the cache and the header pens; the cube's pens are released by pg_video_free.
void pg_pens_free() {
  for (int i = 0; i < npc; i++) release(pc[i].pen);
  npc = 0;
  pg_hdr_pens_free();
}

// Shrinks a source area by averaging the box of source pixels behind each target pixel. It does
// not enlarge: 0 is returned, with nothing drawn, for a target larger than the source, off RTG or
// without memory. src_rp takes precedence over src_bm.
int pg_scale_rtg(RastPort* src_rp, BitMap* src_bm, int32_t x, int32_t y, int32_t sw, int32_t sh, BitMap* dst_bm,
                 int32_t dw, int32_t dh) {
  if (!pg_rtg() || dw <= 0 || dw > sw || sw > 4096 || dh <= 0 || dh > sh || (!src_rp && !src_bm) || !dst_bm)
    return 0;
  RastPort tmp;
  if (!src_rp) {
    InitRastPort(&tmp);
    tmp.BitMap = src_bm;
    src_rp = &tmp;
  }
  // Source rows one target row may need, rounded up plus one spare. For 10 rows into 4 the band is
  // 4, and the rows read are 0-1, 2-4, 5-6 and 7-9.
  const int32_t band = (sh + dh - 1) / dh + 1;
  uint8_t* src = static_cast<uint8_t*>(AllocVec(ULONG(uint64_t(band) * uint64_t(sw) * 3), 0));
  uint8_t* row = static_cast<uint8_t*>(AllocVec(ULONG(uint64_t(dw) * 3), 0));
  // Four sums per target column: red, green, blue and the number of pixels added.
  uint64_t* acc = static_cast<uint64_t*>(AllocVec(ULONG(uint64_t(dw) * 4 * sizeof(uint64_t)), 0));
  if (!src || !row || !acc) {
    if (src) FreeVec(src);
    if (row) FreeVec(row);
    if (acc) FreeVec(acc);
    return 0;
  }
  RastPort drp;
  InitRastPort(&drp);
  drp.BitMap = dst_bm;
  for (int32_t r = 0; r < dh; r++) {
    const int32_t r0 = int32_t(int64_t(r) * sh / dh);
    int32_t r1 = int32_t(int64_t(r + 1) * sh / dh);
    // At least one source row, and below one column, keeps the pixel count used as divisor above
    // zero.
    if (r1 <= r0) r1 = r0 + 1;
    if (r1 - r0 > band) r1 = r0 + band;
    const int32_t nr = r1 - r0;
    ReadPixelArray(src, 0, 0, UWORD(sw * 3), src_rp, x, y + r0, sw, nr, RECTFMT_RGB);
    memset(acc, 0, size_t(dw) * 4 * sizeof(uint64_t));
    for (int32_t c = 0; c < dw; c++) {
      const int32_t c0 = int32_t(int64_t(c) * sw / dw);
      int32_t c1 = int32_t(int64_t(c + 1) * sw / dw);
      if (c1 <= c0) c1 = c0 + 1;
      uint64_t* a = acc + size_t(c) * 4;
      for (int32_t yy = 0; yy < nr; yy++)
        for (int32_t xx = c0; xx < c1; xx++) {
          const uint8_t* p = src + (size_t(yy) * size_t(sw) + size_t(xx)) * 3;
          a[0] += p[0];
          a[1] += p[1];
          a[2] += p[2];
          a[3]++;
        }
      row[c * 3] = uint8_t(a[0] / a[3]);
      row[c * 3 + 1] = uint8_t(a[1] / a[3]);
      row[c * 3 + 2] = uint8_t(a[2] / a[3]);
    }
    WritePixelArray(row, 0, 0, UWORD(dw * 3), &drp, 0, r, dw, 1, RECTFMT_RGB);
  }
  FreeVec(src);
  FreeVec(row);
  FreeVec(acc);
  return 1;
}
