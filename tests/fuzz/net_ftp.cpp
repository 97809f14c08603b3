// Arbitrary FTP control replies and listing or file data, read by the FTP client through loopback
// connections: no crash, no read outside its buffers. In the replies "%P" stands for the data port and "%Q"
// for it as the two PASV numbers; a NUL byte separates the replies from the data.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "base/zone.h"
#include "net/ftp.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "tests/fuzz/net_loopback.h"

namespace {

std::mutex g_mx;
std::string g_ctrl, g_data;
int g_ctrl_port, g_data_port;

void serve(int ls, const std::string* what) {
  for (;;) {
    int c = accept(ls, nullptr, nullptr);
    if (c < 0) continue;
    std::string a;
    {
      std::lock_guard<std::mutex> g(g_mx);
      a = *what;
    }
    send(c, a.data(), a.size(), MSG_NOSIGNAL);
    shutdown(c, SHUT_WR);
    char buf[4096];
    timeval tv{0, 200000};
    setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    while (recv(c, buf, sizeof buf, 0) > 0) {
    }
    close(c);
  }
}

void replace_all(std::string& s, const char* from, const std::string& to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, strlen(from), to);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zone* z = [] {
    const int c = fuzz_listener(&g_ctrl_port), d = fuzz_listener(&g_data_port);
    std::thread(serve, c, &g_ctrl).detach();
    std::thread(serve, d, &g_data).detach();
    net_timeout_s = 2;
    return zone_create("fuzz", 0);
  }();
  const std::string in(reinterpret_cast<const char*>(data), size);
  const size_t cut = in.find('\0');
  {
    std::lock_guard<std::mutex> g(g_mx);
    g_ctrl = in.substr(0, cut);
    g_data = cut == std::string::npos ? std::string() : in.substr(cut + 1);
    replace_all(g_ctrl, "%P", std::to_string(g_data_port));
    replace_all(g_ctrl, "%Q", std::to_string(g_data_port / 256) + "," + std::to_string(g_data_port % 256));
  }
  ftp_cred_clear();
  char url[80];
  snprintf(url, sizeof url, "ftp://u:p@127.0.0.1:%d/%s", g_ctrl_port, size & 1 ? "dir/" : "file.bin");
  HttpInfo info;
  if (HttpRequest* r = http_open(z, url, &info)) {
    char buf[4096];
    while (http_read(r, buf, sizeof buf) > 0) {
    }
    http_close(r);
  }
  return 0;
}
