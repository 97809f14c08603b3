// Theme archives and the address panel's symbol: zip_get of an 8 MiB deflated member against `unzip -p` (goal at
// least 0.8x its speed), qr_encode at version 20 against libqrencode (level M, 8-bit; goal at most 2x its time),
// and theme_compose of a 2,560 x 100 layer into 1,920 x 60 (budget 10 ms: it runs on every window resize).
#include <benchmark/benchmark.h>
#include <qrencode.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_files.h"
#include "bench/bench_proc.h"
#include "ui/qr.h"
#include "ui/theme.h"
#include "ui/theme_install.h"

namespace {

// An 8 MiB member that deflates about 3:1, zipped by zip -9.
const std::string& archive_path() {
  static const std::string path = [] {
    const std::string d = kvbench::tmp_dir();
    std::string data(8u << 20, '\0');
    uint32_t seed = 1;
    for (size_t i = 0; i < data.size(); i++) {
      seed = seed * 1103515245u + 12345u;
      data[i] = "the quick brown fox jumps 0123456789\n"[(seed >> 16) % 37];
    }
    kvbench::write_file(d + "/big.bin", data);
    kvbench::run({"rm", "-f", d + "/big.zip"});
    kvbench::run({"zip", "-q", "-9", "-j", d + "/big.zip", d + "/big.bin"});
    return d + "/big.zip";
  }();
  return path;
}

void BM_ZipGet8MiB(benchmark::State& st) {
  const std::vector<uint8_t> zip = kvbench::read_all(archive_path());
  for (auto _ : st) {
    uint64_t n = 0;
    uint8_t* p = zip_get(zip.data(), zip.size(), "big.bin", &n);
    if (!p || n != 8u << 20) st.SkipWithError("zip_get failed");
    free(p);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * (8 << 20));
}
BENCHMARK(BM_ZipGet8MiB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole child process, as a user waits for it: start, read, inflate, write to /dev/null.
void BM_UnzipP8MiB(benchmark::State& st) {
  const std::string& zip = archive_path();
  for (auto _ : st)
    if (kvbench::run({"unzip", "-p", zip, "big.bin"}) != 0) st.SkipWithError("unzip failed");
  st.SetBytesProcessed(int64_t(st.iterations()) * (8 << 20));
}
BENCHMARK(BM_UnzipP8MiB)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// 660 bytes: version 20 at level M (version 19 holds 614).
const std::string kText = std::string("https://example.test/") + std::string(639, 'a');

void BM_QrEncodeV20(benchmark::State& st) {
  for (auto _ : st) {
    qr_encode(kText.c_str());
    benchmark::DoNotOptimize(qr_mod[0]);
  }
  if (qr_size != 97) st.SkipWithError("not version 20");
}
BENCHMARK(BM_QrEncodeV20)->Unit(benchmark::kMicrosecond);

void BM_LibqrencodeV20(benchmark::State& st) {
  for (auto _ : st) {
    QRcode* q = QRcode_encodeData(int(kText.size()), reinterpret_cast<const unsigned char*>(kText.data()), 20,
                                  QR_ECLEVEL_M);
    if (!q || q->width != 97) st.SkipWithError("libqrencode did not give version 20");
    QRcode_free(q);
  }
}
BENCHMARK(BM_LibqrencodeV20)->Unit(benchmark::kMicrosecond);

void BM_ThemeCompose(benchmark::State& st) {
  std::string px(size_t(2560) * 100 * 4, '\0');
  for (size_t i = 0; i < px.size(); i++) px[i] = char(i * 7 + i / 4096);
  Theme t{};
  t.scale = 100;
  t.nlayer = 1;
  t.layer[0] = ThemeLayer{2560, 100, 2, 0, 0, 1, reinterpret_cast<const uint8_t*>(px.data())};
  for (auto _ : st) {
    uint8_t* rgb = theme_compose(&t, 1920, 60, 1, 0, 60);
    if (!rgb) st.SkipWithError("theme_compose failed");
    free(rgb);
  }
}
BENCHMARK(BM_ThemeCompose)->Unit(benchmark::kMillisecond);

}  // namespace
