// Page-script work of the browser on a 100 KB page: a pointer-move event whose add-on (scripted, answering with
// the same HTML at once) makes the page be parsed and installed anew, against re-rendering that page (parse and
// br_relayout) and br_relayout alone. Goal: the event path adds at most 30 % to the re-render it causes. Also
// ls_out on a 256 KB LocalStorage.txt against the durable whole-file write it ends with. Goal: within 5 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "addon/js_plugin_amiga.h"
#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/about_int.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "image/img.h"
#include "net/cookie.h"

namespace {

int32_t measure8(const char*, int32_t len, uint16_t, void*) { return len * 8; }

std::string g_page;

int same_page(Browser*, JsSession*, int, int, const JsEventField*, int, JsResult* out) {
  memset(out, 0, sizeof *out);
  out->html = static_cast<char*>(malloc(g_page.size() + 1));
  memcpy(out->html, g_page.c_str(), g_page.size() + 1);
  out->html_len = g_page.size();
  out->live = 1;
  out->next_timer = -1;
  return 1;
}
void free_page(Browser*, JsResult* r) {
  free(r->html);
  r->html = nullptr;
}

struct World {
  Browser br{};
  Tab* tab = nullptr;
  bool ok = false;
  World() {
    char tmpl[] = "/tmp/kvbench.XXXXXX";
    const std::string root = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", root.c_str(), 1);
    const std::string prog = root + "/Progdir";
    mkdir(prog.c_str(), 0755);
    mkdir((prog + "/User").c_str(), 0755);
    setenv("KVHOST_PROGDIR", prog.c_str(), 1);
    gov_init(nullptr);
    if (!br_init(&br, 1)) return;
    br.metrics.view_w = 800;
    br.metrics.measure = measure8;
    for (int i = 0; i < 16; i++) br.metrics.line_h[i] = 16, br.metrics.ascent[i] = 12;
    br.hooks.js_event = same_page;
    br.hooks.js_free = free_page;
    g_page = "<html><head><title>Events</title></head><body>";
    for (int i = 0; g_page.size() < 100000; i++)
      g_page += "<div class=c" + std::to_string(i % 5) + "><h3>Part " + std::to_string(i) +
                "</h3><p>Words of running text with <a href=\"#p" + std::to_string(i) +
                "\">a link</a> and <b>bold</b> parts, wrapping over lines.</p></div>\n";
    g_page += "</body></html>";
    tab = new_tab(&br, "about:blank", 0);
    if (!tab) return;
    snprintf(tab->url, sizeof tab->url, "http://127.0.0.1/events.html");
    Zone* z = br_page_zone(&br, tab);
    tab->page_zone = z;
    tab->doc = parse_html(&br, z, g_page.c_str(), g_page.size(), "utf-8", tab->url, 0);
    br_relayout(&br, tab);
    tab->session = reinterpret_cast<JsSession*>(uintptr_t(1));
    tab->wants_moves = 1;
    ok = tab->doc != nullptr;
  }
};

World& world() {
  static World w;
  return w;
}

void BM_move_event(benchmark::State& st) {
  World& w = world();
  if (!w.ok) return st.SkipWithError("no page");
  const int16_t pts[] = {10, 20, 0, 12, 22, 16, 15, 25, 33, 18, 28, 50};
  for (auto _ : st) benchmark::DoNotOptimize(br_js_mouse(&w.br, w.tab, pts, 4));
  st.SetItemsProcessed(int64_t(st.iterations()));
}
BENCHMARK(BM_move_event)->Unit(benchmark::kMillisecond);

void BM_rerender(benchmark::State& st) {
  World& w = world();
  if (!w.ok) return st.SkipWithError("no page");
  for (auto _ : st) {
    Zone* z = br_page_zone(&w.br, w.tab);
    Document* d = parse_html(&w.br, z, g_page.c_str(), g_page.size(), nullptr, w.tab->url, 1);
    doc_release_images(w.tab->doc);
    zone_destroy(w.tab->page_zone);
    w.tab->page_zone = z;
    w.tab->doc = d;
    memset(&w.tab->layout, 0, sizeof w.tab->layout);
    br_relayout(&w.br, w.tab);
  }
}
BENCHMARK(BM_rerender)->Unit(benchmark::kMillisecond);

void BM_relayout(benchmark::State& st) {
  World& w = world();
  if (!w.ok) return st.SkipWithError("no page");
  for (auto _ : st) br_relayout(&w.br, w.tab);
}
BENCHMARK(BM_relayout)->Unit(benchmark::kMillisecond);

void BM_ls_out_256k(benchmark::State& st) {
  World& w = world();
  if (!w.ok) return st.SkipWithError("no page");
  cookie_enable(1);
  const std::string value = "{\"v\":\"" + std::string(2000, 'x') + "\"}";
  for (int i = 0; i < 128; i++)
    ls_out(&w.br, ("http://site" + std::to_string(i) + ".example/").c_str(), value.c_str());
  int i = 0;
  for (auto _ : st) ls_out(&w.br, ("http://site" + std::to_string(i++ % 128) + ".example/").c_str(), value.c_str());
}
BENCHMARK(BM_ls_out_256k)->Unit(benchmark::kMillisecond);

// The whole-file write alone (a temporary file flushed, then put in place): what every ls_out pays at least.
void BM_write_256k(benchmark::State& st) {
  const std::string text(262000, 'x');
  for (auto _ : st) uf_write("PROGDIR:User/Bench.txt", text.data(), text.size());
}
BENCHMARK(BM_write_256k)->Unit(benchmark::kMillisecond);

}  // namespace
