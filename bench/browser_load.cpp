// A 1 MB page from a loopback nginx into an installed Layout of a tab, the time split into fetch, parse and
// layout, with the page zone's peak bytes. Goal for the comparison with other browsers' page loads: the whole
// load within twice the fetch time, and a peak page zone below four times the page size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "net/http.h"

#include "bench/bench_proc.h"

namespace {

using kvbench::free_port;
using kvbench::listening;
using kvbench::run;
using kvbench::spawn;
using kvbench::write_file;

int32_t measure8(const char*, int32_t len, uint16_t, void*) { return len * 8; }

// The constructor writes the page, its stylesheet and the configuration, starts nginx and waits
// for it; ok becomes true only if the port accepts a connection.
struct Peer {
  std::string dir;
  int port = 0;
  pid_t nginx = -1;
  bool ok = false;
  size_t size = 0;
  Peer() {
    char tmpl[] = "/tmp/kvbench.XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", dir.c_str(), 1);
    const std::string d = dir + "/";
    mkdir((d + "www").c_str(), 0755);
    std::string page = "<html><head><title>Big</title><link rel=stylesheet href=s.css></head><body>";
    // Whole sections are added until the text reaches 1000000 bytes, so size ends slightly above
    // that. The class cycles from c0 to c6: section 8 gets c1, one of the two classes s.css has a
    // rule for.
    for (int i = 0; page.size() < 1000000; i++)
      page += "<div class=c" + std::to_string(i % 7) + "><h2>Section " + std::to_string(i) +
              "</h2><p>Some words of running text with <a href=\"/l" + std::to_string(i) +
              "\">a link</a> and <b>bold</b> parts, enough to wrap over lines.</p></div>\n";
    page += "</body></html>";
    size = page.size();
    write_file(d + "www/big.html", page);
    write_file(d + "www/s.css", ".c1 p{color:#333}.c2 h2{font-size:20px}div{margin:4px}");
    port = free_port();
    // With daemon and master_process off, the spawned pid is the server itself, which the
    // destructor needs for its signal and wait. The temporary paths, log and pid file stay in the
    // private folder and go away with it.
    write_file(d + "nginx.conf",
               "daemon off; master_process off; worker_processes 1; pid " + d + "nginx.pid;\nerror_log " + d +
                   "error.log;\nevents { worker_connections 64; }\nhttp { access_log off;\n"
                   "client_body_temp_path " + d + "b; proxy_temp_path " + d + "p; fastcgi_temp_path " + d +
                   "f; uwsgi_temp_path " + d + "u; scgi_temp_path " + d + "s;\n"
                   "types { text/html html; text/css css; }\n"
                   "server { listen 127.0.0.1:" + std::to_string(port) + "; root " + d + "www; } }\n");
    nginx = spawn({"/usr/sbin/nginx", "-p", dir, "-c", d + "nginx.conf"}, true);
    // Up to 200 tries with 20 ms between them give nginx about 4 s to start; a failed spawn also
    // ends here, with ok false.
    for (int i = 0; i < 200 && !listening(port); i++) usleep(20000);
    ok = listening(port);
  }
  ~Peer() {
    // A pid of -1 must not reach kill, where it means every process the user may signal. The wait
    // lets nginx finish with its files before the folder is removed.
    if (nginx > 0) {
      kill(nginx, SIGTERM);
      waitpid(nginx, nullptr, 0);
    }
    run({"rm", "-rf", dir});
  }
};

void page_load(benchmark::State& st) {
  static Peer p;
  if (!p.ok) {
    st.SkipWithError("no nginx peer");
    return;
  }
  gov_init(nullptr);
  static Browser br;
  br_init(&br, 0);
  br.metrics.view_w = 640;
  br.metrics.measure = measure8;
  for (int i = 0; i < 16; i++) br.metrics.line_h[i] = 16, br.metrics.ascent[i] = 12;
  const std::string url = "http://127.0.0.1:" + std::to_string(p.port) + "/big.html";
  Tab* t = br_new_tab(&br, "about:blank");
  double total = 0, parse = 0, layout = 0;
  uint64_t peak = 0;
  for (auto _ : st) {
    const int64_t t0 = plat_ms();
    // A load counts only if br_navigate returns 1 and the layout has fragments; an empty layout
    // would otherwise pass as a very fast load.
    if (br_navigate(&br, t, url.c_str(), 0) != 1 || !t->layout.nfrags) {
      st.SkipWithError("page not installed");
      break;
    }
    total += double(plat_ms() - t0);
    // Both globals are read straight after br_navigate, before another load can change them.
    parse += double(br_ms_parse);
    layout += double(br_ms_layout);
    ZoneStats zs{};
    zone_stats(t->page_zone, &zs);
    // Keeps the highest peak of all the loads, not a mean as for the times.
    if (zs.peak > peak) peak = zs.peak;
  }
  // The divisor is at least 1, so a run without iterations does not divide by zero.
  const double n = double(st.iterations() ? st.iterations() : 1);
  // Fetch is not timed itself but is what remains: a total of 60 ms with 20 of parse and 15 of
  // layout gives 25, which includes any other work in br_navigate.
  st.counters["fetch_ms"] = (total - parse - layout) / n;
  st.counters["parse_ms"] = parse / n;
  st.counters["layout_ms"] = layout / n;
  st.counters["peak_zone_bytes"] = double(peak);
  st.counters["peak_per_page_byte"] = double(peak) / double(p.size);
  st.SetBytesProcessed(int64_t(st.iterations() * p.size));
  br_shutdown(&br);
}
BENCHMARK(page_load)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
