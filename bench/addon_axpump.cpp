// One background-request pump delivering eight 1 MB results at once (their bodies Base64-decoded and turned into
// text in the engine): the live step that runs it must stay within the 250 ms a step has. Reported in ms, min
// and median of 5; the counter "loaded" is how many requests completed in the step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "addon/jsrun.h"

namespace {

std::string g_poll;  // eight result lines
int g_next;
uint64_t g_offset;  // moves the session's clock past the page's last output

uint64_t clock_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec / 1000000) + g_offset;
}

std::string b64(const std::string& in) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    // Three bytes form 24 bits, read out as four groups of six: "Man" gives "TWFu".
    const unsigned v = unsigned(uint8_t(in[i])) << 16 | unsigned(uint8_t(in[i + 1])) << 8 | uint8_t(in[i + 2]);
    o += t[v >> 18];
    o += t[v >> 12 & 63];
    o += t[v >> 6 & 63];
    o += t[v & 63];
  }
  // One byte left over gives two characters and "==", two give three and "=". The 1048576-byte
  // body leaves one.
  if (i + 1 == in.size()) {
    const unsigned v = unsigned(uint8_t(in[i])) << 16;
    o += t[v >> 18];
    o += t[v >> 12 & 63];
    o += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = unsigned(uint8_t(in[i])) << 16 | unsigned(uint8_t(in[i + 1])) << 8;
    o += t[v >> 18];
    o += t[v >> 12 & 63];
    o += t[v >> 6 & 63];
    o += '=';
  }
  return o;
}

bool net(JsRequest*, const char* method, const char*, const char*, uint64_t, const char*, int* status, char* ctype,
         int ctype_size, char** out, uint64_t* len) {
  std::string body;
  // Ids count from 1, like those in g_poll.
  if (!strcmp(method, "AX-START")) body = std::to_string(++g_next);
  else if (!strcmp(method, "AX-WAIT")) body = "0";
  else if (!strcmp(method, "AX-POLL")) body = g_poll;
  *status = 200;
  snprintf(ctype, size_t(ctype_size), "text/plain");
  *out = static_cast<char*>(malloc(body.size() + 1));
  // The extra byte is the string's null, which the reported length leaves out.
  memcpy(*out, body.data(), body.size() + 1);
  *len = body.size();
  return true;
}

const char* const kPage =
    "<div id=n>0</div><script>var loaded = 0, bytes = 0;"
    "for (var i = 0; i < 8; i++) { var x = new XMLHttpRequest(); x.onprogress = function () {};"
    " x.onload = function () { loaded++; bytes += this.responseText.length;"
    "  document.getElementById('n').textContent = loaded + ':' + bytes; };"
    " x.open('GET', '/r' + i); x.send(); }</script>";

void BM_PumpEightMegabyteResults(benchmark::State& state) {
  std::string body(1 << 20, 'x');
  // Codes 32 to 121, all printable ASCII, so that each byte becomes one character of text.
  for (size_t i = 0; i < body.size(); i++) body[i] = char(' ' + i % 90);
  const std::string enc = b64(body), type = b64("text/plain; charset=utf-8");
  g_poll.clear();
  // The last number is the body's size before encoding.
  for (int id = 1; id <= 8; id++) g_poll += std::to_string(id) + " 200 " + type + " " + enc + " 1048576\n";
  JsConfig cfg;
  memset(&cfg, 0, sizeof cfg);
  cfg.mem_limit = 512 << 20;
  cfg.time_limit = 30000;
  cfg.clock = clock_ms;
  cfg.net = net;
  double loaded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    g_next = 0;
    g_offset = 0;
    JsResult r{};
    JsSession* s = js_session(kPage, strlen(kPage), "http://127.0.0.1/", nullptr, 0, &cfg, &r);
    js_result_free(&r);
    JsResult ev{};
    // Set after the load, so that the event sees a clock two seconds further on.
    g_offset = 2000;
    state.ResumeTiming();
    js_event(s, JS_EVENT_LIVE, nullptr, 0, &cfg, &ev);
    state.PauseTiming();
    const char* h = ev.html ? strstr(ev.html, "<div id=\"n\">") : nullptr;
    // The tag is 12 characters long, and atoi stops at the colon: "8:8388608" reads as 8. Missing
    // output counts as 0.
    loaded = h ? atoi(h + 12) : 0;
    js_result_free(&ev);
    js_session_free(s);
    state.ResumeTiming();
  }
  state.counters["loaded"] = loaded;
}

double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// With one iteration per repetition, each of the five samples is a single step on a fresh page.
BENCHMARK(BM_PumpEightMegabyteResults)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", min_of)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
