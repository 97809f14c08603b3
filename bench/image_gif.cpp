// GIF decoding against giflib (loaded at run time; its indexes composed to RGBA like the own decoder) on the
// same files made by ImageMagick and gifsicle: a dithered photo-like still and a 20-frame animation.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "bench/bench_files.h"
#include "image/gif.h"

namespace {

using kvbench::read_all;
using kvbench::tmp_dir;

void write_ppm(const std::string& p, int w, int h, int seed) {
  FILE* f = fopen(p.c_str(), "wb");
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint8_t px[3] = {(uint8_t)(127 + 120 * std::sin((x + seed * 9) / 40.0)), (uint8_t)((x * 255) / w),
                       (uint8_t)(127 + 120 * std::cos((y + seed * 5) / 30.0))};
      fwrite(px, 1, 3, f);
    }
  fclose(f);
}

const std::vector<uint8_t>& still() {
  static std::vector<uint8_t> f = [] {
    std::string d = tmp_dir();
    write_ppm(d + "/s.ppm", 1024, 768, 0);
    std::string cmd = "/usr/bin/convert " + d + "/s.ppm -colors 256 " + d + "/s.gif";
    return system(cmd.c_str()) == 0 ? read_all(d + "/s.gif") : std::vector<uint8_t>();
  }();
  return f;
}

const std::vector<uint8_t>& anim() {
  static std::vector<uint8_t> f = [] {
    std::string d = tmp_dir(), list;
    for (int i = 0; i < 20; i++) {
      std::string b = d + "/a" + std::to_string(i);
      write_ppm(b + ".ppm", 320, 240, i);
      std::string cmd = "/usr/bin/convert " + b + ".ppm -colors 128 " + b + ".gif";
      if (system(cmd.c_str()) != 0) return std::vector<uint8_t>();
      list += " " + b + ".gif";
    }
    std::string cmd = "gifsicle --no-warnings --delay 4" + list + " > " + d + "/anim.gif";
    return system(cmd.c_str()) == 0 ? read_all(d + "/anim.gif") : std::vector<uint8_t>();
  }();
  return f;
}

struct Reader {
  const std::vector<uint8_t>* f;
  size_t pos;
};

int read_fn(GifFileType* g, GifByteType* buf, int n) {
  Reader* r = (Reader*)g->UserData;
  size_t k = std::min((size_t)n, r->f->size() - r->pos);
  memcpy(buf, r->f->data() + r->pos, k);
  r->pos += k;
  return (int)k;
}

struct GifLib {
  GifFileType* (*open)(void*, InputFunc, int*) = nullptr;
  int (*slurp)(GifFileType*) = nullptr;
  int (*close)(GifFileType*, int*) = nullptr;
  GifLib() {
    void* h = dlopen("libgif.so.7", RTLD_NOW);
    if (!h) return;
    open = (decltype(open))dlsym(h, "DGifOpen");
    slurp = (decltype(slurp))dlsym(h, "DGifSlurp");
    close = (decltype(close))dlsym(h, "DGifCloseFile");
  }
};

// Decodes every image with giflib and draws each onto an RGBA screen (no disposal: the files use none).
void giflib_decode(GifLib& lib, const std::vector<uint8_t>& f, std::vector<uint8_t>& screen, int frames) {
  Reader r{&f, 0};
  int err = 0;
  GifFileType* g = lib.open(&r, read_fn, &err);
  if (!g || lib.slurp(g) != GIF_OK) return;
  screen.assign((size_t)g->SWidth * g->SHeight * 4, 0);
  for (int i = 0; i < g->ImageCount && i < frames; i++) {
    const SavedImage& im = g->SavedImages[i];
    const ColorMapObject* cm = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
    if (!cm) continue;
    for (int y = 0; y < im.ImageDesc.Height; y++) {
      const GifByteType* s = im.RasterBits + (size_t)y * im.ImageDesc.Width;
      uint8_t* d = screen.data() + ((size_t)(im.ImageDesc.Top + y) * g->SWidth + im.ImageDesc.Left) * 4;
      for (int x = 0; x < im.ImageDesc.Width; x++, d += 4) {
        int c = s[x];
        if (c >= cm->ColorCount) continue;
        d[0] = cm->Colors[c].Red;
        d[1] = cm->Colors[c].Green;
        d[2] = cm->Colors[c].Blue;
        d[3] = 255;
      }
    }
  }
  lib.close(g, &err);
}

void BM_own_still(benchmark::State& st) {
  const std::vector<uint8_t>& f = still();
  Zone* z = zone_create("bench gif", 1u << 30);
  for (auto _ : st) {
    int w, h;
    uint8_t* p = gif_decode_rgba(z, f.data(), f.size(), &w, &h);
    if (!p) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(p);
    zone_free(p);
  }
  st.SetItemsProcessed(st.iterations() * 1024 * 768);
  zone_destroy(z);
}

int count_frame(void* d, int, const uint8_t* rgba, int, int, int) {
  *(uint32_t*)d += rgba[0];
  return 1;
}

void BM_own_anim(benchmark::State& st) {
  const std::vector<uint8_t>& f = anim();
  Zone* z = zone_create("bench gif", 1u << 30);
  for (auto _ : st) {
    GifAnim a;
    uint32_t sum = 0;
    int n = gif_decode_frames(z, f.data(), f.size(), 64, 1u << 30, count_frame, &sum, &a);
    if (n != 20) st.SkipWithError("frames missing");
    benchmark::DoNotOptimize(sum);
  }
  st.SetItemsProcessed(st.iterations() * 320 * 240 * 20);
  zone_destroy(z);
}

void BM_giflib_still(benchmark::State& st) {
  static GifLib lib;
  if (!lib.open) {
    st.SkipWithError("libgif.so.7 not loadable");
    return;
  }
  std::vector<uint8_t> screen;
  for (auto _ : st) {
    giflib_decode(lib, still(), screen, 1);
    benchmark::DoNotOptimize(screen.data());
  }
  st.SetItemsProcessed(st.iterations() * 1024 * 768);
}

void BM_giflib_anim(benchmark::State& st) {
  static GifLib lib;
  if (!lib.open) {
    st.SkipWithError("libgif.so.7 not loadable");
    return;
  }
  std::vector<uint8_t> screen;
  for (auto _ : st) {
    giflib_decode(lib, anim(), screen, 64);
    benchmark::DoNotOptimize(screen.data());
  }
  st.SetItemsProcessed(st.iterations() * 320 * 240 * 20);
}

}  // namespace

BENCHMARK(BM_own_still)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_giflib_still)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_own_anim)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_giflib_anim)->Unit(benchmark::kMillisecond);
