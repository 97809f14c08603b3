// A run request with a 4 MiB page to an add-on that answers at once: the whole send (the request packed into
// its one block, put, replied, copied back) against the packing alone, whose share the two counters give.
#include <benchmark/benchmark.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <atomic>
#include <cstring>
#include <string>

#include "addon/js_plugin_amiga.h"
#include "host/src/internal.h"
#include "ui/ui_int.h"

__attribute__((weak)) void am_slog(const char*) {}

namespace {

std::atomic<bool> g_up{false}, g_stop{false};

// Owns the add-on's port and replies to every request as it comes.
void responder(void*) {
  struct MsgPort* p = CreateMsgPort();
  p->mp_Node.ln_Name = const_cast<char*>(JS_PORT_NAME);
  AddPort(p);
  g_up = true;
  while (!g_stop) {
    WaitPort(p);
    while (struct Message* m = GetMsg(p)) {
      auto* rq = reinterpret_cast<JsRequest*>(m);
      if (rq->command == JS_CMD_QUIT) g_stop = true;
      rq->ok = 1;
      ReplyMsg(m);
    }
  }
  RemPort(p);
  DeleteMsgPort(p);
}

struct Page {
  std::string html;
  JsRequest rq;
  Page() : html(4u << 20, 'x') {
    html.replace(0, 20, "<script>1</script>  ");
    memset(&rq, 0, sizeof rq);
    rq.command = JS_CMD_RUN;
    rq.html = html.data();
    rq.html_len = html.size();
    rq.url = "http://127.0.0.1/big";
    rq.config.version = "0.9.598";
  }
};

void ensure_responder() {
  static bool started = [] {
    kvh_create_process("Brimlox", 0, 256 * 1024, responder, nullptr);
    while (!g_up) Delay(1);
    return true;
  }();
  (void)started;
}

void BM_RunRequest4MiB(benchmark::State& state) {
  ensure_responder();
  js_started = 1;
  Page page;
  for (auto _ : state) {
    if (!js_send(&page.rq)) state.SkipWithError("no reply");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.html.size()));
}
BENCHMARK(BM_RunRequest4MiB)->Unit(benchmark::kMicrosecond);

void BM_PackOnly4MiB(benchmark::State& state) {
  Page page;
  for (auto _ : state) {
    JsRequest* m = js_pack(&page.rq);
    benchmark::DoNotOptimize(m);
    FreeVec(m);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.html.size()));
}
BENCHMARK(BM_PackOnly4MiB)->Unit(benchmark::kMicrosecond);

}  // namespace
