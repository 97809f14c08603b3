// JPEG decoding against libjpeg-turbo (loaded at run time, islow DCT, no fancy upsampling, as djpeg -dct int
// -nosmooth) on the same files made by cjpeg: baseline 4:2:0, 4:4:4, progressive; and 1/2, 1/4 and 1/8-size decodes.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "base/zone.h"
#include "bench/bench_files.h"
#include "bench/bench_proc.h"
#include "image/jpeg.h"

namespace {

constexpr int W = 1920, H = 1080;

using kvbench::read_all;
using kvbench::tmp_dir;

std::string make_ppm(const char* name, int W, int H) {
  {
    std::string p = tmp_dir() + "/" + name;
    FILE* f = fopen(p.c_str(), "wb");
    fprintf(f, "P6\n%d %d\n255\n", W, H);
    uint32_t s = 7;
    std::vector<uint8_t> row((size_t)W * 3);
    for (int y = 0; y < H; y++) {
      for (int x = 0; x < W; x++) {
        s = s * 1103515245 + 12345;
        int n = (int)(s >> 27) - 16;
        double v = std::sin(x / 61.0) * std::cos(y / 37.0);
        row[x * 3] = (uint8_t)std::clamp(128 + (int)(100 * v) + n, 0, 255);
        row[x * 3 + 1] = (uint8_t)std::clamp((x * 255) / W + n / 2, 0, 255);
        row[x * 3 + 2] = (uint8_t)std::clamp(((x / 50 + y / 50) % 2 ? 200 : 60) + n, 0, 255);
      }
      fwrite(row.data(), 1, row.size(), f);
    }
    fclose(f);
    return p;
  }
}

const std::string& ppm() {
  static std::string path = make_ppm("src.ppm", W, H);
  return path;
}

// 0 baseline 4:2:0, 1 baseline 4:4:4, 2 progressive 4:2:0.
const std::vector<uint8_t>& file(int kind) {
  static std::vector<uint8_t> f[3];
  if (f[kind].empty()) {
    static const char* opts[3] = {"-quality 85", "-quality 85 -sample 1x1", "-quality 85 -progressive"};
    std::string out = tmp_dir() + "/k" + std::to_string(kind) + ".jpg";
    std::string cmd = std::string("cjpeg ") + opts[kind] + " -outfile " + out + " " + ppm();
    if (system(cmd.c_str()) == 0) f[kind] = read_all(out);
  }
  return f[kind];
}

struct LibJpeg {
  jpeg_error_mgr* (*std_error)(jpeg_error_mgr*) = nullptr;
  void (*create)(j_decompress_ptr, int, size_t) = nullptr;
  void (*mem_src)(j_decompress_ptr, const unsigned char*, unsigned long) = nullptr;
  int (*read_header)(j_decompress_ptr, boolean) = nullptr;
  boolean (*start)(j_decompress_ptr) = nullptr;
  JDIMENSION (*read_scanlines)(j_decompress_ptr, JSAMPARRAY, JDIMENSION) = nullptr;
  boolean (*finish)(j_decompress_ptr) = nullptr;
  void (*destroy)(j_decompress_ptr) = nullptr;
  LibJpeg() {
    void* h = dlopen("libjpeg.so.62", RTLD_NOW);
    if (!h) return;
    std_error = (decltype(std_error))dlsym(h, "jpeg_std_error");
    create = (decltype(create))dlsym(h, "jpeg_CreateDecompress");
    mem_src = (decltype(mem_src))dlsym(h, "jpeg_mem_src");
    read_header = (decltype(read_header))dlsym(h, "jpeg_read_header");
    start = (decltype(start))dlsym(h, "jpeg_start_decompress");
    read_scanlines = (decltype(read_scanlines))dlsym(h, "jpeg_read_scanlines");
    finish = (decltype(finish))dlsym(h, "jpeg_finish_decompress");
    destroy = (decltype(destroy))dlsym(h, "jpeg_destroy_decompress");
  }
};

void BM_own(benchmark::State& st) {
  int kind = (int)st.range(0), scale = (int)st.range(1);
  const std::vector<uint8_t>& f = file(kind);
  Zone* z = zone_create("bench jpeg", 1u << 30);
  int ww = scale > 1 ? (W + scale - 1) / scale : 0, wh = scale > 1 ? (H + scale - 1) / scale : 0;
  for (auto _ : st) {
    int w, h;
    uint8_t* p = jpeg_decode(z, f.data(), f.size(), ww, wh, &w, &h);
    if (!p) st.SkipWithError("decode failed");
    benchmark::DoNotOptimize(p);
    zone_free(p);
  }
  st.SetItemsProcessed(st.iterations() * W * H);
  zone_destroy(z);
}

void BM_libjpeg(benchmark::State& st) {
  static LibJpeg lib;
  if (!lib.create) {
    st.SkipWithError("libjpeg.so.62 not loadable");
    return;
  }
  int kind = (int)st.range(0), scale = (int)st.range(1), fresh = (int)st.range(2);
  const std::vector<uint8_t>& f = file(kind);
  std::vector<uint8_t> out((size_t)W * H * 3);
  for (auto _ : st) {
    // Fresh: a new output block each time, uninitialised, as our decoder takes one from its zone (the browser
    // keeps every decoded picture); else the one vector is written again and again.
    std::unique_ptr<uint8_t[]> fresh_out(fresh ? new uint8_t[(size_t)W * H * 3] : nullptr);
    uint8_t* dst = fresh ? fresh_out.get() : out.data();
    jpeg_decompress_struct ci;
    jpeg_error_mgr err;
    ci.err = lib.std_error(&err);
    lib.create(&ci, JPEG_LIB_VERSION, sizeof ci);
    lib.mem_src(&ci, f.data(), f.size());
    lib.read_header(&ci, TRUE);
    ci.dct_method = JDCT_ISLOW;
    ci.do_fancy_upsampling = FALSE;
    ci.out_color_space = JCS_RGB;
    ci.scale_num = 1;
    ci.scale_denom = (unsigned)scale;
    lib.start(&ci);
    while (ci.output_scanline < ci.output_height) {
      JSAMPROW row = dst + (size_t)ci.output_scanline * ci.output_width * 3;
      lib.read_scanlines(&ci, &row, 1);
    }
    lib.finish(&ci);
    lib.destroy(&ci);
    benchmark::DoNotOptimize(dst);
  }
  st.SetItemsProcessed(st.iterations() * W * H);
}

// One decode of a 3000 x 2000 picture by each decoder, in a child process of its own (kvbench::child_peak_kb).
void decode_once(const std::vector<uint8_t>& f, bool own) {
  if (own) {
    Zone* z = zone_create("bench jpeg peak", 1u << 30);
    int w, h;
    uint8_t* p = jpeg_decode(z, f.data(), f.size(), 0, 0, &w, &h);
    benchmark::DoNotOptimize(p);
    return;
  }
  static LibJpeg lib;
  jpeg_decompress_struct ci;
  jpeg_error_mgr err;
  ci.err = lib.std_error(&err);
  lib.create(&ci, JPEG_LIB_VERSION, sizeof ci);
  lib.mem_src(&ci, f.data(), f.size());
  lib.read_header(&ci, TRUE);
  ci.dct_method = JDCT_ISLOW;
  ci.do_fancy_upsampling = FALSE;
  ci.out_color_space = JCS_RGB;
  lib.start(&ci);
  std::vector<uint8_t> out((size_t)ci.output_width * ci.output_height * 3);
  while (ci.output_scanline < ci.output_height) {
    JSAMPROW row = out.data() + (size_t)ci.output_scanline * ci.output_width * 3;
    lib.read_scanlines(&ci, &row, 1);
  }
  lib.finish(&ci);
  lib.destroy(&ci);
  benchmark::DoNotOptimize(out.data());
}

void BM_peak_memory(benchmark::State& st) {
  static LibJpeg lib;
  if (!lib.create) {
    st.SkipWithError("libjpeg.so.62 not loadable");
    return;
  }
  static const char* opts[2] = {"-quality 85", "-quality 85 -progressive"};
  std::string src = make_ppm("big.ppm", 3000, 2000), out = tmp_dir() + "/big.jpg";
  std::string cmd = std::string("cjpeg ") + opts[st.range(0)] + " -outfile " + out + " " + src;
  std::vector<uint8_t> f = system(cmd.c_str()) == 0 ? read_all(out) : std::vector<uint8_t>();
  long own = 0, ref = 0;
  for (auto _ : st) {
    own = kvbench::child_peak_kb([&] { decode_once(f, true); });
    ref = kvbench::child_peak_kb([&] { decode_once(f, false); });
  }
  st.counters["own_KiB"] = (double)own;
  st.counters["ref_KiB"] = (double)ref;
  st.counters["own_over_ref"] = ref > 0 ? (double)own / (double)ref : 0;
}

}  // namespace

// Arguments: file kind (0 baseline 4:2:0, 1 baseline 4:4:4, 2 progressive), scale denominator.
BENCHMARK(BM_own)->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({0, 2})->Args({0, 4})->Args({0, 8})->Unit(benchmark::kMillisecond);
// Third argument: 0 the reference writes into one output vector kept across iterations, 1 into a fresh block each
// time, as ours does. With a fresh block the allocator may hand the freed output and coefficients back to the
// system between iterations, and then both sides pay the page faults of touching them again.
BENCHMARK(BM_libjpeg)
    ->ArgsProduct({{0}, {1, 2, 4, 8}, {0, 1}})
    ->ArgsProduct({{1, 2}, {1}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
// Argument: 0 baseline 4:2:0, 1 progressive 4:2:0.
BENCHMARK(BM_peak_memory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
