// The decode step of a 1280 x 720 picture (PNG, baseline JPEG) into a screen bitmap, on RTG at 32 bits and on an
// 8-plane palette screen, against the bare decoder on the same file in the same run: the ratio is what the step
// adds (charges, the bitmap and its conversion, the alpha check).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "render/amiga_page.h"
#include "render/page_doubles.h"

namespace {

// Times decode() on a PageImage against png_decode or jpeg_decode called directly on the same
// bytes. file() makes the test picture once and caches each encoded form, while screen() keeps one
// Screenful open and replaces it when the kind changes. Both happen before the timed loops.
// Releasing the result is inside the loop on both sides, so each iteration covers a full decode
// and free.
constexpr int W = 1280, H = 720;

// An ext starting with 'p' selects the PNG, anything else the JPEG. A failed conversion leaves the
// cached vector empty, so the next call tries again.
const std::vector<uint8_t>& file(const char* ext) {
  static std::string base = [] {
    const std::string b = kvbench::tmp_dir() + "/src";
    FILE* f = fopen((b + ".ppm").c_str(), "wb");
    fprintf(f, "P6\n%d %d\n255\n", W, H);
    std::vector<uint8_t> row(size_t(W) * 3);
    for (int y = 0; y < H; y++) {
      for (int x = 0; x < W; x++) {
        const double v = std::sin(x / 41.0) * std::cos(y / 27.0);
        // v stays within -1 to 1, so red stays within 28 to 228 and cannot wrap in the byte.
        row[x * 3] = uint8_t(128 + int(100 * v));
        row[x * 3 + 1] = uint8_t(x * 255 / W);
        // Blue is a checkerboard of 40-pixel cells: x=45, y=10 gives 1+0, odd, so 200; x=45, y=45
        // gives 1+1, even, so 60.
        row[x * 3 + 2] = uint8_t((x / 40 + y / 40) % 2 ? 200 : 60);
      }
      fwrite(row.data(), 1, row.size(), f);
    }
    // Closing flushes the buffered rows, which the converter, a separate process, must find in the
    // file.
    fclose(f);
    return b;
  }();
  static std::vector<uint8_t> png, jpg;
  std::vector<uint8_t>& out = ext[0] == 'p' ? png : jpg;
  if (out.empty()) {
    const std::string cmd = ext[0] == 'p' ? "/usr/bin/convert " + base + ".ppm " + base + ".png"
                                          : "/usr/bin/cjpeg -quality 90 -outfile " + base + ".jpg " + base + ".ppm";
    if (system(cmd.c_str()) == 0) out = kvbench::read_all(base + "." + ext);
  }
  return out;
}

struct Screenful {
  // Declared before page because page is built from c.fm; destruction runs the other way round.
  kvpg::Canvas c;
  kvpg::Page page;
  Screenful(int kind, int depth) : c(kind, 320, 200, depth), page("<p>x</p>", c.fm) {}
};

// kind indexes s, so it must be 0 or 1. A reference from an earlier call dangles once another kind
// is asked for.
Screenful& screen(int kind) {
  static Screenful* s[2] = {};
  // One renderer at a time: a new screen closes the other one's.
  static int open = -1;
  if (open != kind) {
    for (auto& p : s) {
      delete p;
      p = nullptr;
    }
    s[kind] = new Screenful(kind, kind == KVD_RTG ? 32 : 8);
    open = kind;
  }
  return *s[kind];
}

void step(benchmark::State& st, const char* ext, int kind) {
  const std::vector<uint8_t>& data = file(ext);
  Screenful& s = screen(kind);
  Zone* z = zone_of(s.page.tab.doc);
  for (auto _ : st) {
    // A fresh zeroed PageImage each time, so no iteration starts from the previous one's result.
    PageImage im{};
    im.data = const_cast<uint8_t*>(data.data());
    im.data_len = data.size();
    int32_t w, h;
    // The probe is inside the timed loop, so its cost counts towards the step.
    im.type = uint8_t(img_probe(im.data, im.data_len, &w, &h));
    im.iw = int16_t(w), im.ih = int16_t(h);
    im.state = 1;
    im.zone = z;
    pg::max_pixels = 16000000;
    decode(&s.page.tab, &im, W, H, 0xffffff);
    if (im.state != 2) st.SkipWithError("not decoded");
    img_release(&im);
  }
}

void bare(benchmark::State& st, const char* ext) {
  const std::vector<uint8_t>& data = file(ext);
  Zone* z = kvpg::zone("bare");
  for (auto _ : st) {
    int w, h;
    uint8_t* rgb = ext[0] == 'p' ? png_decode(z, data.data(), data.size(), 0xffffff, W, H, &w, &h)
                                 : jpeg_decode(z, data.data(), data.size(), W, H, &w, &h);
    if (!rgb) st.SkipWithError("not decoded");
    zone_free(rgb);
  }
  zone_destroy(z);
}

void BM_Png_step_rtg(benchmark::State& st) { step(st, "png", KVD_RTG); }
void BM_Png_step_pal8(benchmark::State& st) { step(st, "png", KVD_PALETTE); }
void BM_Png_decoder(benchmark::State& st) { bare(st, "png"); }
void BM_Jpeg_step_rtg(benchmark::State& st) { step(st, "jpg", KVD_RTG); }
void BM_Jpeg_step_pal8(benchmark::State& st) { step(st, "jpg", KVD_PALETTE); }
void BM_Jpeg_decoder(benchmark::State& st) { bare(st, "jpg"); }
BENCHMARK(BM_Png_decoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_step_rtg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png_step_pal8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_decoder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_step_rtg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg_step_pal8)->Unit(benchmark::kMillisecond);

}  // namespace
