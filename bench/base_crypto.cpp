// SHA-256 throughput, and Mbed TLS's SHA-256 beside it when the benchmark is linked with Mbed TLS.
#include <benchmark/benchmark.h>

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
