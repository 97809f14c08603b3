// Converting 10 MB of page text to the Latin-2 display charset: cs_next and cs_out against glibc iconv.
#include <benchmark/benchmark.h>

#include <iconv.h>

#include <string>

#include "base/charset.h"

namespace {

// Builds one UTF-8 and one single-byte text on first use and gives the same text to both
// converters, so the rates of a pair compare directly. One side works character by character, the
// other passes the whole buffer to iconv and resumes after each stop.
constexpr size_t kSize = 10 << 20;

const std::string& utf8_text() {
  static const std::string s = [] {
    const char* words[] = {"Zażółć ", "gęślą ", "jaźń ", "<p class=\"x\">", "text ", "– ", "“cytat” ", "€ ",
                           "Łódź ", "and some ASCII ", "\n"};
    std::string t;
    uint32_t x = 1;
    while (t.size() < kSize) {
      // A fixed seed gives the same text in every run. The first step makes x 1103527590; shifted
      // by 16 that is 16838, and modulo 11 it is 8, "Łódź ".
      x = x * 1103515245u + 12345u;
      t += words[(x >> 16) % 11];
    }
    return t;
  }();
  return s;
}

const std::string& cp1250_text() {
  static const std::string s = [] {
    std::string t;
    // Every seventh byte is from the upper half: i = 7 gives 259 % 128 = 3, so 0x83. Over the text
    // all 128 upper values occur.
    for (size_t i = 0; i < kSize; i++) t += char(i % 7 ? 'a' + i % 26 : 0x80 + (i * 37) % 128);
    return t;
  }();
  return s;
}

void convert_ours(benchmark::State& st, const std::string& in, int charset) {
  // The loop does not check o against the end, so this size must cover the longest output.
  std::string out(in.size() * 4, 0);
  for (auto _ : st) {
    const char* p = in.data();
    const char* end = p + in.size();
    char* o = out.data();
    while (p < end) o += cs_out(cs_next(charset, &p, end), 1, o);
    benchmark::DoNotOptimize(o);
  }
  st.SetBytesProcessed(int64_t(st.iterations() * in.size()));
}

void convert_iconv(benchmark::State& st, const std::string& in, const char* from) {
  std::string out(in.size() * 4, 0);
  iconv_t cd = iconv_open("ISO-8859-2//TRANSLIT", from);
  for (auto _ : st) {
    // Resets the conversion state left by the previous pass.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    // An untranslatable character stops iconv; step over it as our converter writes "?".
    while (il && iconv(cd, &ip, &il, &op, &ol) == size_t(-1)) {
      // iconv has advanced all four variables to the stop, so the byte skipped and the "?" written
      // by hand must be counted in them too.
      ip++;
      il--;
      *op++ = '?';
      ol--;
    }
    benchmark::DoNotOptimize(op);
  }
  iconv_close(cd);
  st.SetBytesProcessed(int64_t(st.iterations() * in.size()));
}

void BM_Utf8ToLatin2_cs(benchmark::State& st) { convert_ours(st, utf8_text(), CS_UTF8); }
void BM_Utf8ToLatin2_iconv(benchmark::State& st) { convert_iconv(st, utf8_text(), "UTF-8"); }
void BM_Cp1250ToLatin2_cs(benchmark::State& st) { convert_ours(st, cp1250_text(), CS_CP1250); }
void BM_Cp1250ToLatin2_iconv(benchmark::State& st) { convert_iconv(st, cp1250_text(), "WINDOWS-1250"); }

BENCHMARK(BM_Utf8ToLatin2_cs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToLatin2_iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp1250ToLatin2_cs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp1250ToLatin2_iconv)->Unit(benchmark::kMillisecond);

}  // namespace
