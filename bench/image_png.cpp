// PNG decoding against libpng (loaded at run time) on the same files, written by ImageMagick: a photo-like
// RGB picture, the same with alpha, and a flat-coloured screenshot-like one.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/zone.h"
#include "bench/bench_files.h"
#include "bench/bench_proc.h"
#include "image/png.h"

namespace {

using kvbench::read_all;
using kvbench::tmp_dir;

// kind 0 photo, 1 photo with alpha, 2 flat areas and text-like edges.
std::vector<uint8_t> make_png(int kind, int w, int h) {
  std::string base = tmp_dir() + "/p" + std::to_string(kind);
  FILE* f = fopen((base + ".pam").c_str(), "wb");
  int ch = kind == 1 ? 4 : 3;
  fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", w, h, ch,
          ch == 4 ? "RGB_ALPHA" : "RGB");
  uint32_t s = 1;
  std::vector<uint8_t> row((size_t)w * ch);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      s = s * 1103515245 + 12345;
      int n = (int)(s >> 28) - 8;
      uint8_t* p = &row[(size_t)x * ch];
      if (kind == 2) {
        int box = ((x / 40) + (y / 30)) % 4;
        p[0] = (uint8_t)(box * 60);
        p[1] = (uint8_t)(255 - box * 50);
        p[2] = (uint8_t)((x % 97 < 2 || y % 13 == 0) ? 0 : 230);
      } else {
        p[0] = (uint8_t)std::lround(127 + 100 * std::sin(x / 57.0) * std::cos(y / 41.0) + n);
        p[1] = (uint8_t)((x * 255) / w);
        p[2] = (uint8_t)std::lround(127 + 90 * std::sin((x + y) / 33.0) + n / 2);
        if (ch == 4) p[3] = (uint8_t)((x + y) % 256 < 200 ? 255 : (x * 7) & 255);
      }
    }
    fwrite(row.data(), 1, row.size(), f);
  }
  fclose(f);
  std::string cmd = "/usr/bin/convert " + base + ".pam " + base + ".png";
  if (system(cmd.c_str()) != 0) return {};
  return read_all(base + ".png");
}

struct LibPng {
  int (*begin)(png_imagep, png_const_voidp, size_t) = nullptr;
  int (*finish)(png_imagep, png_const_colorp, void*, png_int_32, void*) = nullptr;
  void (*free_image)(png_imagep) = nullptr;
  LibPng() {
    void* h = dlopen("libpng16.so.16", RTLD_NOW);
    if (!h) return;
    begin = (decltype(begin))dlsym(h, "png_image_begin_read_from_memory");
    finish = (decltype(finish))dlsym(h, "png_image_finish_read");
    free_image = (decltype(free_image))dlsym(h, "png_image_free");
  }
};

const std::vector<uint8_t>& file(int kind) {
  static std::vector<uint8_t> f[3];
  if (f[kind].empty()) f[kind] = make_png(kind, 1920, 1080);
  return f[kind];
}

void BM_own(benchmark::State& st) {
  int kind = (int)st.range(0), rgba = (int)st.range(1);
  const std::vector<uint8_t>& f = file(kind);
  Zone* z = zone_create("bench png", 1u << 30);
  for (auto _ : st) {
    int w, h;
    uint8_t* p = rgba ? png_decode_rgba(z, f.data(), f.size(), &w, &h) : png_decode(z, f.data(), f.size(), 0xffffff, 0, 0, &w, &h);
    if (!p) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(p);
    zone_free(p);
  }
  st.SetItemsProcessed(st.iterations() * 1920 * 1080);
  zone_destroy(z);
}

void BM_libpng(benchmark::State& st) {
  static LibPng lib;
  if (!lib.begin) {
    st.SkipWithError("libpng16.so.16 not loadable");
    return;
  }
  int kind = (int)st.range(0), rgba = (int)st.range(1);
  const std::vector<uint8_t>& f = file(kind);
  std::vector<uint8_t> out((size_t)1920 * 1080 * 4);
  for (auto _ : st) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!lib.begin(&im, f.data(), f.size())) st.SkipWithError("libpng refused");
    im.format = rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_color bg{255, 255, 255};
    if (!lib.finish(&im, &bg, out.data(), 0, nullptr)) st.SkipWithError("libpng failed");
    benchmark::DoNotOptimize(out.data());
    lib.free_image(&im);
  }
  st.SetItemsProcessed(st.iterations() * 1920 * 1080);
}

// The shrinking path: a 1920 x 1080 picture shown at 480 x 270.
void BM_own_shrink(benchmark::State& st) {
  const std::vector<uint8_t>& f = file(0);
  Zone* z = zone_create("bench png", 1u << 30);
  for (auto _ : st) {
    int w, h;
    uint8_t* p = png_decode(z, f.data(), f.size(), 0xffffff, 480, 270, &w, &h);
    benchmark::DoNotOptimize(p);
    zone_free(p);
  }
  st.SetItemsProcessed(st.iterations() * 1920 * 1080);
  zone_destroy(z);
}

// Peak memory of one 3000 x 2000 decode, each decoder in a child process of its own.
void BM_peak_memory(benchmark::State& st) {
  static LibPng lib;
  if (!lib.begin) {
    st.SkipWithError("libpng16.so.16 not loadable");
    return;
  }
  const int kind = (int)st.range(0), rgba = (int)st.range(1);
  std::vector<uint8_t> f = make_png(kind, 3000, 2000);
  long own = 0, ref = 0;
  for (auto _ : st) {
    own = kvbench::child_peak_kb([&] {
      Zone* z = zone_create("bench png peak", 1u << 30);
      int w, h;
      uint8_t* p = rgba ? png_decode_rgba(z, f.data(), f.size(), &w, &h)
                        : png_decode(z, f.data(), f.size(), 0xffffff, 0, 0, &w, &h);
      benchmark::DoNotOptimize(p);
    });
    ref = kvbench::child_peak_kb([&] {
      png_image im{};
      im.version = PNG_IMAGE_VERSION;
      if (!lib.begin(&im, f.data(), f.size())) return;
      im.format = rgba ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
      std::vector<uint8_t> out(PNG_IMAGE_SIZE(im));
      png_color bg{255, 255, 255};
      lib.finish(&im, &bg, out.data(), 0, nullptr);
      benchmark::DoNotOptimize(out.data());
      lib.free_image(&im);
    });
  }
  st.counters["own_KiB"] = (double)own;
  st.counters["ref_KiB"] = (double)ref;
  st.counters["own_over_ref"] = ref > 0 ? (double)own / (double)ref : 0;
}

}  // namespace

// Arguments: picture kind (0 photo RGB, 1 photo RGBA, 2 flat), 1 for RGBA output.
BENCHMARK(BM_own)->Args({0, 0})->Args({1, 1})->Args({1, 0})->Args({2, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_libpng)->Args({0, 0})->Args({1, 1})->Args({1, 0})->Args({2, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_own_shrink)->Unit(benchmark::kMillisecond);
// Arguments: picture kind, 1 for RGBA output.
BENCHMARK(BM_peak_memory)->Args({0, 0})->Args({1, 1})->Args({1, 0})->Iterations(1)->Unit(benchmark::kMillisecond);
