// Inflate against zlib (loaded at run time) on the same streams: text-like and binary data at level 6, and a
// PNG-like stream of filtered rows.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/png.h"

namespace {

struct Zlib {
  int (*compress2)(Bytef*, uLongf*, const Bytef*, uLong, int) = nullptr;
  int (*uncompress)(Bytef*, uLongf*, const Bytef*, uLong) = nullptr;
  Zlib() {
    void* h = dlopen("libz.so.1", RTLD_NOW);
    if (!h) return;
    compress2 = (decltype(compress2))dlsym(h, "compress2");
    uncompress = (decltype(uncompress))dlsym(h, "uncompress");
  }
};

Zlib& zl() {
  static Zlib z;
  return z;
}

std::vector<uint8_t> input(int kind) {
  std::vector<uint8_t> v;
  uint32_t s = 3;
  if (kind == 0) {  // markup-like text
    const char* words[] = {"<div class=\"item\">", "the ", "browser ", "</div>\n", "style ", "href=\"/a/b\" ", "image "};
    while (v.size() < (4u << 20)) {
      s = s * 1103515245 + 12345;
      const char* w = words[(s >> 16) % 7];
      v.insert(v.end(), w, w + strlen(w));
    }
  } else {  // filtered picture rows: small differences with noise
    v.resize(4u << 20);
    for (size_t i = 0; i < v.size(); i++) {
      s = s * 1103515245 + 12345;
      v[i] = (uint8_t)((i % 5761 == 0) ? 1 : (int)(s >> 29) - 4 + (int)(3 * std::sin(i / 300.0)));
    }
  }
  return v;
}

struct Data {
  std::vector<uint8_t> raw, packed;
};

const Data& data(int kind) {
  static Data d[2];
  if (d[kind].raw.empty() && zl().compress2) {
    d[kind].raw = input(kind);
    uLongf n = d[kind].raw.size() + d[kind].raw.size() / 500 + 1024;
    d[kind].packed.resize(n);
    zl().compress2(d[kind].packed.data(), &n, d[kind].raw.data(), d[kind].raw.size(), 6);
    d[kind].packed.resize(n);
  }
  return d[kind];
}

void BM_own(benchmark::State& st) {
  if (!zl().compress2) {
    st.SkipWithError("libz.so.1 not loadable");
    return;
  }
  const Data& d = data((int)st.range(0));
  std::vector<uint8_t> out(d.raw.size());
  for (auto _ : st) {
    int64_t r = png_inflate(d.packed.data(), d.packed.size(), out.data(), out.size());
    if (r != (int64_t)d.raw.size()) st.SkipWithError("inflate failed");
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(st.iterations() * (int64_t)d.raw.size());
}

void BM_zlib(benchmark::State& st) {
  if (!zl().uncompress) {
    st.SkipWithError("libz.so.1 not loadable");
    return;
  }
  const Data& d = data((int)st.range(0));
  std::vector<uint8_t> out(d.raw.size());
  for (auto _ : st) {
    uLongf n = out.size();
    zl().uncompress(out.data(), &n, d.packed.data(), d.packed.size());
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(st.iterations() * (int64_t)d.raw.size());
}

}  // namespace

// Argument: 0 text, 1 filtered picture rows.
BENCHMARK(BM_own)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
