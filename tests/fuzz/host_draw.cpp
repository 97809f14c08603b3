// Drawing with any coordinates through a layer with a clip region: no call may write a pixel outside what the
// layer shows (nor outside the bitmap), on a palette and on an RTG screen.
#include <cstdint>
#include <cstring>
#include <vector>

#include <kvhost/display.h>
#include <proto/cybergraphics.h>
#include <proto/graphics.h>
#include <proto/layers.h>

namespace {

// Builds a small screen whose back layer is partly covered by a front layer and has a hole cut in
// its clip region, then turns input bytes into drawing calls on the back layer and compares the
// screen before and after. Both worlds, one palette and one RTG, are made once and reused, so each
// input first repaints its screen in one pen. Pixels that the visibility test rules out must keep
// their colours; changes inside the shown part are not judged.
struct World {
  struct KvdScreen* s;
  struct Layer* back;
  struct Layer* front;
  struct Region* rg;
  struct BitMap* src;
};

World make(int kind, int depth) {
  World w{};
  w.s = kvd_open(kind, 64, 48, depth, 0);
  w.back = CreateUpfrontLayer(kvd_layerinfo(w.s), kvd_bitmap(w.s), 10, 8, 40, 30, LAYERSMART, nullptr);
  w.front = CreateUpfrontLayer(kvd_layerinfo(w.s), kvd_bitmap(w.s), 30, 20, 70, 60, LAYERSMART, nullptr);
  w.rg = NewRegion();
  // Layer coordinates: the cut covers screen x 14 to 18 and y from 12 down past the layer's bottom
  // row, 30.
  struct Rectangle all{-5, -5, 100, 100}, cut{4, 4, 8, 40};
  OrRectRegion(w.rg, &all);
  ClearRectRegion(w.rg, &cut);
  InstallClipRegion(w.back, w.rg);
  w.src = AllocBitMap(40, 40, ULONG(depth), BMF_CLEAR, kvd_bitmap(w.s));
  struct TextAttr ta{const_cast<STRPTR>("topaz.font"), 8, 0, 0};
  SetFont(w.back->rp, OpenFont(&ta));
  return w;
}

// Repeats by hand the rectangles set up in make, so the two must change together. The front
// layer's right and bottom edges lie off the 64 by 48 screen, so only its left and top are tested.
// Screen (15, 12) is layer (5, 4), inside the cut, and so counts as hidden.
bool visible(int x, int y) {
  const bool in_back = x >= 10 && x <= 40 && y >= 8 && y <= 30;
  const bool in_front = x >= 30 && y >= 20;
  const int lx = x - 10, ly = y - 8;
  return in_back && !in_front && !(lx >= 4 && lx <= 8 && ly >= 4 && ly <= 40);
}

// Big-endian, with zeros once the input runs out: a lone 01 02 gives 0x01020000, so a short last
// call still runs.
int32_t rd(const uint8_t*& p, const uint8_t* end) {
  uint32_t v = 0;
  for (int i = 0; i < 4; i++) v = v << 8 | (p < end ? *p++ : 0);
  return int32_t(v);
}

// The calls take LONG corners; the stops wrap like the caller's own 32-bit arithmetic would.
int32_t add(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World worlds[2] = {make(KVD_PALETTE, 8), make(KVD_RTG, 32)};
  if (size < 2) return 0;
  World& w = worlds[data[0] & 1];
  struct RastPort* rp = w.back->rp;
  struct RastPort* srp = kvd_rastport(w.s);
  SetAPen(srp, 3);
  SetDrMd(srp, JAM2);
  SetAfPt(srp, nullptr, 0);
  RectFill(srp, 0, 0, 63, 47);
  std::vector<UBYTE> before(64 * 48 * 3), after(64 * 48 * 3);
  kvd_read_rgb(kvd_bitmap(w.s), 0, 0, 64, 48, before.data());
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  static const UWORD pat[4] = {0xf0f0, 0x0f0f, 0xaaaa, 0x5555};
  std::vector<UBYTE> buf(64 * 64 * 4, 0x77);
  for (int ops = 0; p < end && ops < 64; ops++) {
    const uint8_t op = *p++;
    const int32_t a = rd(p, end), b = rd(p, end), c = rd(p, end), d = rd(p, end);
    SetAPen(rp, 1);
    SetBPen(rp, 2);
    // The top three bits set both draw mode and soft style, and bit 4 turns the pattern on: 0x31
    // is a patterned line in mode 1.
    SetDrMd(rp, op >> 5);
    SetAfPt(rp, (op & 16) ? pat : nullptr, (op & 16) ? 2 : 0);
    SetSoftStyle(rp, op >> 5, AskSoftStyle(rp));
    switch (op & 15) {
      case 0: RectFill(rp, a, b, c, d); break;
      case 1: Move(rp, a, b); Draw(rp, c, d); break;
      case 2: WritePixel(rp, a, b); break;
      case 3: DrawEllipse(rp, a, b, c & 0x1fff, d & 0x1fff); break;
      case 4: Move(rp, a, b); Text(rp, "Wg\xe9|_", 5); break;
      case 5: BltBitMapRastPort(w.src, a & 63, b & 63, rp, c, d, (a >> 8) & 127, (b >> 8) & 127, (c >> 24) & 0xf0); break;
      case 6: ScrollRasterBF(rp, a % 100, b % 100, c, d, add(c, (a >> 8) & 255), add(d, (b >> 8) & 255)); break;
      // At most 64 by 64 pixels at 256 bytes a row, exactly the 16384 bytes of buf.
      case 7: WritePixelArray(buf.data(), 0, 0, 256, rp, a, b, (c & 63) + 1, (d & 63) + 1, RECTFMT_ARGB); break;
      case 8: FillPixelArray(rp, a, b, c, d, 0x123456); break;
      case 9: WriteChunkyPixels(rp, a, b, add(a, c & 63), add(b, d & 63), buf.data(), 64); break;
      case 10: SetRast(rp, 4); break;
      case 11: { static const UBYTE t[64] = {0xff, 0x81, 0xff}; BltTemplate(t, c & 7, 8, rp, a, b, (d & 31) + 1, 8); break; }
      case 12: WritePixelLine8(rp, a, b, ULONG(c & 63), buf.data(), nullptr); break;
      case 13: ClipBlit(srp, a & 63, b & 47, rp, c, d, (a >> 8) & 63, (b >> 8) & 63, 0xc0); break;
      default: break;
    }
  }
  kvd_read_rgb(kvd_bitmap(w.s), 0, 0, 64, 48, after.data());
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 64; x++)
      if (!visible(x, y) && memcmp(&before[(y * 64 + x) * 3], &after[(y * 64 + x) * 3], 3) != 0) __builtin_trap();
  return 0;
}
