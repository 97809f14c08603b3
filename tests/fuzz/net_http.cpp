// Arbitrary server answers (status lines, headers, chunked and gzip bodies, redirects) read by the HTTP client
// through a loopback connection: no crash, no read outside its buffers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <condition_variable>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/zone.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "tests/fuzz/net_loopback.h"

namespace {

std::mutex g_mx;
std::condition_variable g_cv;
std::string g_answer;
int g_port;

// Answers every connection with the current input, after reading what the client sent first.
void serve(int ls) {
  for (;;) {
    int c = accept(ls, nullptr, nullptr);
    if (c < 0) continue;
    char buf[8192];
    recv(c, buf, sizeof buf, 0);
    std::string a;
    {
      std::lock_guard<std::mutex> g(g_mx);
      a = g_answer;
    }
    send(c, a.data(), a.size(), MSG_NOSIGNAL);
    close(c);
  }
}

int start() {
  int port;
  std::thread(serve, fuzz_listener(&port)).detach();
  return port;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = [] {
    g_port = start();
    net_timeout_s = 2;
    // A gzip trailer may name up to 32 MB to inflate and checksum, longer than the per-input time-out allows
    // in an instrumented build on a busy machine; the zone's limit keeps the inflated body under 2 MB.
    return zone_create("fuzz", 2u << 20);
  }();
  {
    std::lock_guard<std::mutex> g(g_mx);
    g_answer.assign(reinterpret_cast<const char*>(data), size);
  }
  char url[64];
  snprintf(url, sizeof url, "http://127.0.0.1:%d/p", g_port);
  FetchResult r;
  http_get(z, url, &r, 1 << 20, nullptr, nullptr);
  if (r.body) zone_free(r.body);
  http_pool_flush();
  return 0;
}
