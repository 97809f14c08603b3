// The challenge search's digests per second beside a plain sha256() loop over the same inputs (goal: at least
// 0.9x), and the feed page of a 5 MB feed (time, and the zone's peak as a counter).
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <string>

#include "base/crypto.h"
#include "base/zone.h"
#include "features/anubis.h"
#include "features/feed.h"

namespace {

// Anubis sends 64 hex digits of random data.
const char kRandom[] = "3f9a1c0d5e7b2a4c6d8e0f1a2b3c4d5e6f708192a3b4c5d6e7f8091a2b3c4d5e";
constexpr unsigned long long kTries = 1 << 16;

void BM_ChallengeSearch(benchmark::State& st) {
  unsigned char out[32];
  for (auto _ : st) {
    // A difficulty no digest meets, so every try is made.
    benchmark::DoNotOptimize(anubis_search(kRandom, 64, 64, kTries, out));
  }
  st.counters["digests/s"] = benchmark::Counter(double(st.iterations() * kTries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChallengeSearch)->Unit(benchmark::kMillisecond);

void BM_PlainSha256Loop(benchmark::State& st) {
  unsigned char out[32];
  char in[96];
  memcpy(in, kRandom, 64);
  for (auto _ : st) {
    for (unsigned long long n = 0; n < kTries; n++) {
      const char* e = std::to_chars(in + 64, in + sizeof in, n).ptr;
      sha256(in, size_t(e - in), out);
      benchmark::DoNotOptimize(out);
    }
  }
  st.counters["digests/s"] = benchmark::Counter(double(st.iterations() * kTries), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainSha256Loop)->Unit(benchmark::kMillisecond);

const std::string& big_feed() {
  static std::string s;
  if (s.empty()) {
    s = "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel><title>Duzy kanal</title>";
    std::string content;
    for (int i = 0; i < 200; i++)
      content += "<p class=\"x\" onclick=\"f()\">Akapit <a href=\"http://a.example/" + std::to_string(i) +
                 "\">odnosnik</a> &amp; <b>tekst</b></p><script>x()</script>";
    for (int i = 0; s.size() < (5u << 20); i++)
      s += "<item><title>Wpis " + std::to_string(i) + " &#x1F600;</title><link>http://a.example/" +
           std::to_string(i) + "</link><pubDate>Tue, 10 Jun 2025 14:05:00 +0200</pubDate><description><![CDATA[" +
           content.substr(0, size_t(i % 7 + 1) * 2000) + "]]></description></item>";
    s += "</channel></rss>";
  }
  return s;
}

void BM_FeedPage5MB(benchmark::State& st) {
  const std::string& f = big_feed();
  uint64_t peak = 0, out = 0;
  for (auto _ : st) {
    Zone* z = zone_create("kanal", 0);
    size_t n = 0;
    char cs[24];
    benchmark::DoNotOptimize(feed_html(z, f.data(), f.size(), nullptr, &n, cs, sizeof cs));
    ZoneStats zs;
    zone_stats(z, &zs);
    peak = zs.peak;
    out = n;
    zone_destroy(z);
  }
  st.counters["zone_peak_bytes"] = double(peak);
  st.counters["page_bytes"] = double(out);
  st.SetBytesProcessed(int64_t(st.iterations() * f.size()));
}
BENCHMARK(BM_FeedPage5MB)->Unit(benchmark::kMillisecond);

}  // namespace
