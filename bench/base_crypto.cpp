// SHA-256 throughput, and Mbed TLS's SHA-256 beside it when the benchmark is linked with Mbed TLS. PBKDF2 at the
// vault's iteration floor against Python's hashlib.pbkdf2_hmac in the same run: counters iter_per_s (ours) and
// ratio_hashlib (our iterations per second over hashlib's; the goal is at least 0.5).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/crypto.h"

#if __has_include(<mbedtls/sha256.h>)
#include <mbedtls/sha256.h>
#define KV_BENCH_MBEDTLS 1
#endif

namespace {

const std::string& data(size_t n) {
  static std::string s;
  if (s.size() != n) {
    s.assign(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = char(i * 131 + 7);
  }
  return s;
}

void BM_Sha256(benchmark::State& st) {
  const std::string& d = data(size_t(st.range(0)));
  uint8_t out[32];
  for (auto _ : st) {
    sha256(d.data(), d.size(), out);
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(int64_t(st.iterations() * d.size()));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1 << 20);

// The portable rounds, as on a processor without SHA-256 instructions.
void BM_Sha256_portable(benchmark::State& st) {
  sha256_hw(0);
  BM_Sha256(st);
  sha256_hw(1);
}
BENCHMARK(BM_Sha256_portable)->Arg(64)->Arg(1 << 20);

#ifdef KV_BENCH_MBEDTLS
void BM_Sha256_mbedtls(benchmark::State& st) {
  const std::string& d = data(size_t(st.range(0)));
  uint8_t out[32];
  for (auto _ : st) {
    mbedtls_sha256(reinterpret_cast<const unsigned char*>(d.data()), d.size(), out, 0);
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(int64_t(st.iterations() * d.size()));
}
BENCHMARK(BM_Sha256_mbedtls)->Arg(64)->Arg(1 << 20);
#endif

void BM_Pbkdf2_10000(benchmark::State& st) {
  uint8_t out[32];
  for (auto _ : st) {
    pbkdf2_sha256("password", 8, "salt1234salt1234", 16, 10000, out, 32, nullptr, nullptr);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Pbkdf2_10000)->Unit(benchmark::kMillisecond);

// Seconds hashlib takes for one derivation, timed inside the interpreter (its start-up not counted); 0 when
// Python cannot be run.
double hashlib_seconds(uint64_t iterations) {
  const std::string cmd = "/usr/bin/python3 -c \"import hashlib,time\n"
                          "t=time.perf_counter();hashlib.pbkdf2_hmac('sha256',b'password',b'salt1234salt1234'," +
                          std::to_string(iterations) + ",32);print(time.perf_counter()-t)\"";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  double s = 0;
  if (fscanf(p, "%lf", &s) != 1) s = 0;
  pclose(p);
  return s;
}

void BM_Pbkdf2_100000_vs_hashlib(benchmark::State& st) {
  constexpr uint64_t kIter = 100000;
  uint8_t out[32];
  double ours = 0, theirs = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    pbkdf2_sha256("password", 8, "salt1234salt1234", 16, kIter, out, 32, nullptr, nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(out);
    ours += s;
    theirs += hashlib_seconds(kIter);
    st.SetIterationTime(s);
  }
  if (theirs <= 0) {
    st.SkipWithError("python3 could not be run");
    return;
  }
  st.counters["iter_per_s"] = double(kIter) * double(st.iterations()) / ours;
  st.counters["ratio_hashlib"] = theirs / ours;
}
BENCHMARK(BM_Pbkdf2_100000_vs_hashlib)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ChaCha20(benchmark::State& st) {
  std::string d = data(1 << 20);
  const uint8_t key[32] = {1}, nonce[12] = {2};
  for (auto _ : st) {
    chacha20_xor(key, nonce, 1, d.data(), d.data(), d.size());
    benchmark::DoNotOptimize(d.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations() * d.size()));
}
BENCHMARK(BM_ChaCha20);

}  // namespace
