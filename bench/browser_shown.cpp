// The shown page's per-event work on a synthetic laid-out page. Goals: br_img_next on 10,000 fragments with
// 2,000 images under 1 ms per call (it runs every loop turn), sel_char_at on a 4,000-character fragment under
// 1 ms, and br_find over a 1 MB page under 20 ms (one keystroke).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "engine/html.h"

namespace {

// Like the renderer's measure: a width per character, summed over the prefix.
int32_t measure8(const char* t, int32_t len, uint16_t, void*) {
  int32_t w = 0;
  for (int32_t i = 0; i < len; i++) w += 6 + (static_cast<unsigned char>(t[i]) & 3);
  return w;
}

struct Page {
  std::unique_ptr<Browser> br = std::make_unique<Browser>();
  std::unique_ptr<Tab> tab = std::make_unique<Tab>();
  std::unique_ptr<Document> doc = std::make_unique<Document>();
  std::vector<Frag> frags;
  std::vector<PageImage> images;
  std::vector<std::string> texts;
  // n fragments of text words each line, every fifth one an image (all loaded but the last when `pending`).
  Page(int n, int images_every, size_t words, bool pending) {
    br->images = 1;
    br->prefetch = 2;
    br->metrics.measure = measure8;
    tab->doc = doc.get();
    frags.resize(size_t(n));
    images.resize(size_t(images_every ? n / images_every : 0));
    texts.resize(size_t(n));
    size_t img = 0;
    for (int i = 0; i < n; i++) {
      Frag& f = frags[size_t(i)];
      f.x = 8, f.y = i * 16, f.h = 16;
      if (images_every && i % images_every == 0 && img < images.size()) {
        PageImage& im = images[img++];
        im.url = "http://example.invalid/i.png";
        im.state = 1;
        f.flags = FR_IMAGE;
        f.img = &im;
        f.w = 10;
        continue;
      }
      std::string& t = texts[size_t(i)];
      while (t.size() < words) t += "lorem ipsum dolor sit amet ";
      t.resize(words);
      f.text = t.c_str();
      f.len = uint16_t(t.size());
      f.w = int16_t(t.size() * 8 > 30000 ? 30000 : t.size() * 8);
    }
    if (pending && !images.empty()) images.back().state = 0;
    tab->layout.frags = frags.data();
    tab->layout.nfrags = n;
    tab->layout.height = n * 16 + 8;
  }
};

void BM_img_next(benchmark::State& st) {
  Page p(10000, 5, 40, true);
  for (auto _ : st) benchmark::DoNotOptimize(br_img_next(p.br.get(), p.tab.get(), 0, 600));
}
BENCHMARK(BM_img_next)->Unit(benchmark::kMicrosecond);

void BM_sel_char_at(benchmark::State& st) {
  Page p(1, 0, 4000, false);
  const Frag& f = p.frags[0];
  int32_t dx = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(sel_char_at(p.br.get(), &f, dx));
    dx = (dx + 7919) % (4000 * 7);
  }
}
BENCHMARK(BM_sel_char_at)->Unit(benchmark::kMicrosecond);

// The same answer by measuring every prefix in turn, for the ratio.
void BM_sel_char_at_prefixes(benchmark::State& st) {
  Page p(1, 0, 4000, false);
  const Frag& f = p.frags[0];
  int32_t dx = 0;
  for (auto _ : st) {
    int32_t r = f.len, prev = 0;
    for (int32_t i = 1; i <= f.len; i++) {
      const int32_t w = measure8(f.text, i, f.flags, nullptr);
      if (dx < (prev + w) / 2) {
        r = i - 1;
        break;
      }
      prev = w;
    }
    benchmark::DoNotOptimize(r);
    dx = (dx + 7919) % (4000 * 7);
  }
}
BENCHMARK(BM_sel_char_at_prefixes)->Unit(benchmark::kMicrosecond);

void BM_find(benchmark::State& st) {
  Page p(16384, 0, 64, false);  // 1 MB of text
  int32_t count = 0;
  for (auto _ : st) {
    p.tab->sel[0] = 0;
    benchmark::DoNotOptimize(br_find(p.tab.get(), "Dolor", 1, &count));
  }
  st.counters["matches"] = count;
}
BENCHMARK(BM_find)->Unit(benchmark::kMillisecond);

}  // namespace
