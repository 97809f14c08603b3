// The stand-in graphics against plain memory: RectFill and WritePixelArray of a 1920x1080 screen at 32 bits
// against memset/memcpy of the same bytes, and Text of a 2,000-character page against the same glyph blits
// done with memcpy.
#include <benchmark/benchmark.h>
#include <kvhost/display.h>
#include <proto/cybergraphics.h>
#include <proto/diskfont.h>
#include <proto/graphics.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int W = 1920, H = 1080;

struct KvdScreen* screen() {
  static struct KvdScreen* s = kvd_open(KVD_RTG, W, H, 32, 0);
  return s;
}

void BM_RectFill(benchmark::State& st) {
  struct RastPort* rp = kvd_rastport(screen());
  ULONG pen = 1;
  for (auto _ : st) {
    SetAPen(rp, pen ^= 3);
    RectFill(rp, 0, 0, W - 1, H - 1);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}
BENCHMARK(BM_RectFill);

void BM_RectFill_memset(benchmark::State& st) {
  std::vector<uint8_t> fb(size_t(W) * H * 4);
  int v = 1;
  for (auto _ : st) {
    benchmark::DoNotOptimize(fb.data());
    memset(fb.data(), v ^= 3, fb.size());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}
BENCHMARK(BM_RectFill_memset);

void BM_WritePixelArray(benchmark::State& st) {
  struct RastPort* rp = kvd_rastport(screen());
  std::vector<uint8_t> src(size_t(W) * H * 4, 0x5a);
  for (auto _ : st) {
    WritePixelArray(src.data(), 0, 0, W * 4, rp, 0, 0, W, H, RECTFMT_ARGB);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}
BENCHMARK(BM_WritePixelArray);

void BM_WritePixelArray_memcpy(benchmark::State& st) {
  std::vector<uint8_t> src(size_t(W) * H * 4, 0x5a), fb(src.size());
  for (auto _ : st) {
    benchmark::DoNotOptimize(fb.data());
    benchmark::DoNotOptimize(src.data());
    memcpy(fb.data(), src.data(), fb.size());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * W * H * 4);
}
BENCHMARK(BM_WritePixelArray_memcpy);

// 25 lines of 80 characters.
std::string page() {
  std::string s;
  const char* words = "Korvane paints the page with bitmap fonts and pixel arrays on every screen. ";
  while (s.size() < 2000) s += words;
  s.resize(2000);
  return s;
}

struct TextFont* font() {
  static struct TextFont* f = [] {
    struct TextAttr ta{const_cast<STRPTR>("helvetica.font"), 13, 0, 0};
    return OpenDiskFont(&ta);
  }();
  return f;
}

void BM_Text(benchmark::State& st) {
  struct RastPort* rp = kvd_rastport(screen());
  SetFont(rp, font());
  SetDrMd(rp, JAM1);
  SetAPen(rp, 1);
  const std::string p = page();
  for (auto _ : st) {
    for (int line = 0; line < 25; line++) {
      Move(rp, 8, 20 + line * 16);
      Text(rp, p.data() + line * 80, 80);
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 2000);
}
BENCHMARK(BM_Text);

// The same glyphs, each row of each glyph cell copied with memcpy from a ready 32-bit image of it.
void BM_Text_memcpy(benchmark::State& st) {
  struct TextFont* f = font();
  const auto* loc = static_cast<const ULONG*>(f->tf_CharLoc);
  const auto* space = static_cast<const WORD*>(f->tf_CharSpace);
  const auto* kern = static_cast<const WORD*>(f->tf_CharKern);
  const int rows = f->tf_YSize;
  std::vector<std::vector<uint32_t>> glyph(256);
  for (int c = f->tf_LoChar; c <= f->tf_HiChar; c++) {
    const int i = c - f->tf_LoChar, w = int(loc[i] & 0xffff), off = int(loc[i] >> 16);
    glyph[size_t(c)].assign(size_t(w) * rows, 0);
    for (int r = 0; r < rows; r++)
      for (int x = 0; x < w; x++) {
        const int b = off + x;
        const uint8_t* row = static_cast<const uint8_t*>(f->tf_CharData) + size_t(r) * f->tf_Modulo;
        if ((row[b >> 3] >> (7 - (b & 7))) & 1) glyph[size_t(c)][size_t(r) * w + x] = 0xff000000;
      }
  }
  std::vector<uint32_t> fb(size_t(W) * H);
  const std::string p = page();
  for (auto _ : st) {
    benchmark::DoNotOptimize(fb.data());
    for (int line = 0; line < 25; line++) {
      int pen = 8;
      const int top = 20 + line * 16 - f->tf_Baseline;
      for (int k = 0; k < 80; k++) {
        const int c = uint8_t(p[size_t(line * 80 + k)]), i = c - f->tf_LoChar;
        const int w = int(loc[i] & 0xffff), x = pen + kern[i];
        for (int r = 0; r < rows; r++)
          memcpy(&fb[size_t(top + r) * W + x], &glyph[size_t(c)][size_t(r) * w], size_t(w) * 4);
        pen += kern[i] + space[i];
      }
    }
    benchmark::ClobberMemory();
  }
  st.SetItemsProcessed(int64_t(st.iterations()) * 2000);
}
BENCHMARK(BM_Text_memcpy);

}  // namespace
