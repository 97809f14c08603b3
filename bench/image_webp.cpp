// WebP decoding against libwebp (loaded at run time) on the same files, written by cwebp: a 1024x768
// photo-like picture as lossy (default and quick mode), lossy with alpha, and lossless.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/zone.h"
#include "bench/bench_files.h"
#include "image/webp.h"

namespace {

using kvbench::read_all;
using kvbench::tmp_dir;

// kind 0: photo; 1: photo with a soft alpha; encoded with the given cwebp flags.
std::vector<uint8_t> make_webp(int kind, const std::string& flags) {
  int w = 1024, h = 768;
  std::string base = tmp_dir() + "/w" + std::to_string(kind);
  FILE* f = fopen((base + ".pam").c_str(), "wb");
  int ch = kind ? 4 : 3;
  fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", w, h, ch,
          ch == 4 ? "RGB_ALPHA" : "RGB");
  uint32_t s = 1;
  // One row is reused for the whole picture: 3072 bytes for RGB, 4096 with alpha.
  std::vector<uint8_t> row((size_t)w * ch);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      // The generator restarts from 1 on each call and steps once per pixel whatever the channel
      // count, so all the files carry the same noise. Its top four bits give n from -8 to 7: the
      // first step yields 1103527590, whose top bits are 4, so n = -4.
      s = s * 1103515245 + 12345;
      int n = (int)(s >> 28) - 8;
      uint8_t* p = &row[(size_t)x * ch];
      // The amplitudes keep every sum inside 0..255, so the casts do not wrap: red stays within
      // 19..234. The first pixel is 127 + 0 - 4 = 123.
      p[0] = (uint8_t)std::lround(127 + 100 * std::sin(x / 57.0) * std::cos(y / 41.0) + n);
      p[1] = (uint8_t)((x * 255) / w);
      p[2] = (uint8_t)std::lround(127 + 90 * std::sin((x + y) / 33.0) + n / 2);
      if (ch == 4) p[3] = (uint8_t)std::lround(127 + 127 * std::sin(x / 90.0 + y / 70.0));
    }
    fwrite(row.data(), 1, row.size(), f);
  }
  fclose(f);
  // The hash of the flags keeps the lossy and lossless outputs of kind 0 apart, since both start
  // from the same base name.
  std::string out = base + std::to_string(std::hash<std::string>{}(flags)) + ".webp";
  std::string cmd = "/usr/bin/convert " + base + ".pam " + base + ".png && cwebp -quiet " + flags + " " + base +
                    ".png -o " + out;
  // The && stops cwebp from running after a failed conversion; a failure of either program becomes
  // an empty vector, which own() and lib() test for.
  if (std::system(cmd.c_str()) != 0) return {};
  return read_all(out);
}

typedef uint8_t* (*DecodeFn)(const uint8_t*, size_t, int*, int*);
typedef void (*FreeFn)(void*);

struct Libwebp {
  DecodeFn decode = nullptr;
  FreeFn free = nullptr;
};

const Libwebp& libwebp() {
  static Libwebp l = [] {
    Libwebp r;
    void* h = dlopen("libwebp.so.7", RTLD_NOW);
    if (h) {
      r.decode = (DecodeFn)dlsym(h, "WebPDecodeRGBA");
      r.free = (FreeFn)dlsym(h, "WebPFree");
    }
    return r;
  }();
  return l;
}

// The first call encodes all three files, even when only one benchmark is selected. It happens
// before the timing loops, and the order here fixes the indexes that the BM_ functions pass.
const std::vector<uint8_t>& file(int which) {
  static std::vector<uint8_t> f[3] = {make_webp(0, "-q 75"), make_webp(1, "-q 75"), make_webp(0, "-lossless")};
  return f[which];
}

Zone* zone() {
  static Zone* z = zone_create("bench-webp", 256ull << 20);
  return z;
}

void own(benchmark::State& st, int which, bool quick) {
  const std::vector<uint8_t>& d = file(which);
  if (d.empty()) {
    st.SkipWithError("cwebp failed");
    return;
  }
  for (auto _ : st) {
    int w, h;
    // g_quick is a global, so it is put back to 0 after each call; otherwise later benchmarks in
    // the same process would decode in quick mode too.
    g_quick = quick;
    uint8_t* p = webp_decode_rgba(zone(), d.data(), (uint32_t)d.size(), &w, &h);
    g_quick = 0;
    benchmark::DoNotOptimize(p);
    zone_free(p);
  }
  // Items are pixels, 786432 per iteration; the numbers must follow w and h in make_webp().
  st.SetItemsProcessed(st.iterations() * 1024 * 768);
}

void lib(benchmark::State& st, int which) {
  const std::vector<uint8_t>& d = file(which);
  const Libwebp& l = libwebp();
  if (d.empty() || !l.decode) {
    st.SkipWithError("libwebp or cwebp missing");
    return;
  }
  for (auto _ : st) {
    int w, h;
    uint8_t* p = l.decode(d.data(), d.size(), &w, &h);
    benchmark::DoNotOptimize(p);
    // The buffer comes from libwebp's allocator, so it goes back through the library's own free
    // function and not to the zone.
    l.free(p);
  }
  st.SetItemsProcessed(st.iterations() * 1024 * 768);
}

void BM_OwnLossy(benchmark::State& st) { own(st, 0, false); }
void BM_LibwebpLossy(benchmark::State& st) { lib(st, 0); }
void BM_OwnLossyQuick(benchmark::State& st) { own(st, 0, true); }
void BM_OwnLossyAlpha(benchmark::State& st) { own(st, 1, false); }
void BM_LibwebpLossyAlpha(benchmark::State& st) { lib(st, 1); }
void BM_OwnLossless(benchmark::State& st) { own(st, 2, false); }
void BM_LibwebpLossless(benchmark::State& st) { lib(st, 2); }

BENCHMARK(BM_OwnLossy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibwebpLossy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnLossyQuick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnLossyAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibwebpLossyAlpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnLossless)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibwebpLossless)->Unit(benchmark::kMillisecond);

}  // namespace
