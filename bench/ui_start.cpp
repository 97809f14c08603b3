// Start to first paint: the browser executable started headless on a local page, timed from the start of the
// process to its "Gotowe" line, which it prints once the page is painted and its window saved as a PNG. Goal:
// under 150 ms on this machine; the ratio to the goal is reported as goal_ratio (below 1 meets it).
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

// Runs the browser once; the milliseconds until its "Gotowe" line, or -1.
double start_once(const Setup& s) {
  int out[2];
  if (pipe(out) != 0) return -1;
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
  std::string text;
  char buf[256];
  double ms = -1;
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    text.append(buf, size_t(n));
    if (ms < 0 && text.find("Gotowe: ") != std::string::npos)
      ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  }
  close(out[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? ms : -1;
}

void BM_StartToFirstPaint(benchmark::State& state) {
  static Setup s;
  double total = 0;
  int n = 0;
  for (auto _ : state) {
    const double ms = start_once(s);
    if (ms < 0) {
      state.SkipWithError("the browser did not report its page");
      return;
    }
    state.SetIterationTime(ms / 1000);
    total += ms;
    n++;
  }
  if (n) state.counters["goal_ratio"] = total / n / 150.0;
}
BENCHMARK(BM_StartToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
