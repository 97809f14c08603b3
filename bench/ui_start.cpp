// Start to first paint: the browser executable started headless on a local page, timed from the start of the
// process to the start-up log's last line, which follows the first paint of the page at once. Goal: under 150 ms on
// this machine; goal_ratio is the mean against it (below 1 meets it). quiet_ms is the time to the "Gotowe" line,
// after the progress bar's 160 ms at 100 % and the window saved as a PNG.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Setup {
  std::string root, page;
  Setup() {
    char tmpl[] = "/tmp/kvbench-start.XXXXXX";
    root = mkdtemp(tmpl);
    mkdir((root + "/Progdir").c_str(), 0755);
    page = root + "/page.html";
    FILE* f = fopen(page.c_str(), "w");
    fputs("<html><head><title>Start</title><style>h1{color:#c00}</style></head><body><h1>Local page</h1>", f);
    for (int i = 0; i < 40; i++) fprintf(f, "<p>Paragraph %d with a few words of text in it.</p>\n", i);
    fputs("</body></html>", f);
    fclose(f);
  }
};

bool log_done(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char buf[4096];
  const size_t n = fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  buf[n] = 0;
  return strstr(buf, "gotowe - start zakonczony\n") != nullptr;
}

// Runs the browser once: the milliseconds to the first paint and to its "Gotowe" line; false when it failed.
bool start_once(const Setup& s, double* paint_ms, double* quiet_ms) {
  const std::string log = s.root + "/Progdir/Log/Korvane-start.log";
  remove(log.c_str());
  remove((s.root + "/Progdir/Log/Korvane-start.old.log").c_str());
  int out[2];
  if (pipe(out) != 0) return false;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("KVHOST_ROOT", s.root.c_str(), 1);
    setenv("KVHOST_PROGDIR", (s.root + "/Progdir").c_str(), 1);
    setenv("KVHOST_DISPLAY", "none", 1);
    setenv("KVHOST_SHOT", (s.root + "/w.png").c_str(), 1);
    dup2(out[1], 1);
    close(out[0]);
    const std::string exe = std::string(KV_PROGDIR) + "/Korvane";
    const std::string url = "file:///Host:" + s.page.substr(1);
    execl(exe.c_str(), exe.c_str(), url.c_str(), nullptr);
    _exit(127);
  }
  close(out[1]);
  auto since = [&] { return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count(); };
  *paint_ms = *quiet_ms = -1;
  while (!log_done(log) && since() < 60000) usleep(200);
  *paint_ms = since();
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    text.append(buf, size_t(n));
    if (*quiet_ms < 0 && text.find("Gotowe: ") != std::string::npos) *quiet_ms = since();
  }
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 && *quiet_ms > 0;
}

void BM_StartToFirstPaint(benchmark::State& state) {
  static Setup s;
  double total = 0, quiet = 0;
  int n = 0;
  for (auto _ : state) {
    double paint = 0, q = 0;
    if (!start_once(s, &paint, &q)) {
      state.SkipWithError("the browser did not report its page");
      return;
    }
    state.SetIterationTime(paint / 1000);
    total += paint;
    quiet += q;
    n++;
  }
  if (n) {
    state.counters["goal_ratio"] = total / n / 150.0;
    state.counters["quiet_ms"] = quiet / n;
  }
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
