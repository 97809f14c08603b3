// Selector queries and computed style of the built-in script, in one page session each (Release build):
// - the selector table of tests/fixtures/addon/selectors/cases.js (the cases both engines accept) on a 1 MB page
//   (Debian's Python documentation repeated) through querySelectorAll, against nwsapi 2.2.20 loaded into the
//   same page in the same engine; goal at most 1.5x nwsapi's time;
// - tag-led queries after tree changes (an element added and removed before each query); goal no slower than
//   nwsapi;
// - getComputedStyle of 2,000 elements under Bootstrap 5's sheet (Debian's libjs-bootstrap5) inlined as a
//   <style>, first and second reading; reported in ms.
// Times are taken inside the page by performance.now(): the table once, each selector by both engines in turn and
// counted when both accept it; the tag-led queries as the least of six passes, the engines alternating.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "addon/jsrun.h"

namespace {

const bool g_mem = [] { return setenv("KVHOST_MEM", "2g", 0) == 0; }();

std::string file(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string source_file(const std::string& rel) {
  std::string root = __FILE__;  // <source>/bench/addon_select.cpp
  root = root.substr(0, root.rfind('/'));
  return file(root.substr(0, root.rfind('/')) + "/" + rel);
}

// Runs a page whose scripts leave numbers separated by blanks in #out.
std::vector<double> run(const std::string& html, std::string* err) {
  JsConfig cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.mem_limit = 1024 << 20;
  cfg.time_limit = 600000;
  JsResult r{};
  JsSession* s = js_session(html.data(), html.size(), "http://127.0.0.1/p/index.html", nullptr, 0, &cfg, &r);
  std::vector<double> v;
  const std::string out = r.html ? std::string(r.html, r.html_len) : std::string();
  const size_t a = out.find("<pre id=\"out\">");
  if (a != std::string::npos) {
    std::stringstream ss(out.substr(a + 14, out.find("</pre>", a) - a - 14));
    double x;
    while (ss >> x) v.push_back(x);
  }
  if (err) *err = r.message;
  js_session_free(s);
  js_result_free(&r);
  return v;
}

std::string big_page() {
  const std::string src = source_file("tests/fixtures/addon/dom/corpus/py-json.html");
  const size_t b = src.find("<body"), e = src.rfind("</body>");
  const std::string body = src.substr(b, e - b);
  std::string p = src.substr(0, b);
  while (p.size() < 1000000) p += body;
  return p;
}

const char* const kTimer =
    "var kvPasses = 3; function kvMin(f) { var best = Infinity; for (var i = 0; i < kvPasses; i++) { var t = performance.now(); f();"
    " best = Math.min(best, performance.now() - t); } return best; }";

void BM_SelectorTable(benchmark::State& st) {
  const std::string html =
      big_page() + "<script>" + source_file("tests/fixtures/addon/selectors/nwsapi-2.2.20.js") +
      "</script><script>var module = {};</script><script>" + source_file("tests/fixtures/addon/selectors/cases.js") +
      "</script><script>" + kTimer +
      "var ours = 0, theirs = 0, kvN = 0;"
      "module.exports.forEach(function (s) {"
      "  var t = performance.now(), a, b;"
      "  try { document.querySelectorAll(s); a = performance.now() - t; } catch (e) { return; }"
      "  t = performance.now();"
      "  try { NW.Dom.select(s, document); b = performance.now() - t; } catch (e) { return; }"
      "  ours += a; theirs += b; kvN++;"
      "});"
      "var o = document.createElement('pre'); o.id = 'out';"
      "o.textContent = [ours, theirs, kvN, document.getElementsByTagName('*').length].join(' ');"
      "document.body.appendChild(o);</script></body></html>";
  std::vector<double> v;
  std::string err;
  for (auto _ : st) v = run(html, &err);
  if (v.size() != 4) {
    st.SkipWithError(("no times: " + err).c_str());
    return;
  }
  st.counters["table_ms"] = v[0];
  st.counters["nwsapi_table_ms"] = v[1];
  st.counters["table_ratio"] = v[0] / v[1];
  st.counters["selectors"] = v[2];
  st.counters["elements"] = v[3];
}
BENCHMARK(BM_SelectorTable)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_TagQueriesAfterChanges(benchmark::State& st) {
  const std::string html =
      big_page() + "<script>" + source_file("tests/fixtures/addon/selectors/nwsapi-2.2.20.js") + "</script><script>" +
      kTimer +
      "var tags = ['div', 'p', 'a', 'span', 'li', 'pre', 'div p', 'p a', 'ul > li', 'div.highlight pre'];"
      "function churn(q) { var b = document.body; for (var i = 0; i < 100; i++) { var e = document.createElement('p');"
      " b.appendChild(e); q(tags[i % tags.length]); b.removeChild(e); } }"
      "var ours = Infinity, theirs = Infinity;"
      "for (var k = 0; k < 2; k++) {"
      "  ours = Math.min(ours, kvMin(function () { churn(function (s) { document.querySelectorAll(s); }); }));"
      "  theirs = Math.min(theirs, kvMin(function () { churn(function (s) { NW.Dom.select(s, document); }); }));"
      "}"
      "var o = document.createElement('pre'); o.id = 'out'; o.textContent = [ours, theirs].join(' ');"
      "document.body.appendChild(o);</script></body></html>";
  std::vector<double> v;
  std::string err;
  for (auto _ : st) v = run(html, &err);
  if (v.size() != 2) {
    st.SkipWithError(("no times: " + err).c_str());
    return;
  }
  st.counters["churn_ms"] = v[0];
  st.counters["nwsapi_churn_ms"] = v[1];
  st.counters["churn_ratio"] = v[0] / v[1];
}
BENCHMARK(BM_TagQueriesAfterChanges)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ComputedStyleBootstrap(benchmark::State& st) {
  const std::string css = file("/usr/share/javascript/bootstrap5/css/bootstrap.css");
  if (css.empty()) {
    st.SkipWithError("libjs-bootstrap5's bootstrap.css missing");
    return;
  }
  static const char* const kinds[] = {"btn btn-primary", "col-md-6", "d-none d-md-block", "text-center fw-bold",
                                      "card", "alert alert-warning", "row g-3", "nav-link active",
                                      "form-control", "badge bg-secondary"};
  std::string body;
  for (int i = 0; i < 2000; i++) body += std::string("<div class=\"") + kinds[i % 10] + "\"><span>x</span></div>";
  const std::string html =
      "<!DOCTYPE html><html><head><style>" + css + "</style></head><body>" + body + "<script>" + kTimer +
      "var els = document.querySelectorAll('body > div');"
      "var t = performance.now(); els.forEach(function (e) { var c = getComputedStyle(e); c.display; c.color; c.marginTop; });"
      "var first = performance.now() - t;"
      "var again = kvMin(function () { els.forEach(function (e) { var c = getComputedStyle(e); c.display; c.color;"
      " c.marginTop; }); });"
      "var o = document.createElement('pre'); o.id = 'out'; o.textContent = [first, again, els.length].join(' ');"
      "document.body.appendChild(o);</script></body></html>";
  std::vector<double> v;
  std::string err;
  for (auto _ : st) v = run(html, &err);
  if (v.size() != 3) {
    st.SkipWithError(("no times: " + err).c_str());
    return;
  }
  st.counters["first_ms"] = v[0];
  st.counters["again_ms"] = v[1];
  st.counters["elements"] = v[2];
}
BENCHMARK(BM_ComputedStyleBootstrap)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
