// Arbitrary frames from a server after a correct WebSocket handshake, read by the client through a loopback
// connection: fragments, control frames, lengths and masks of every kind; no crash, no read outside buffers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <mbedtls/sha1.h>

#include "net/net_amiga.h"
#include "net/ws.h"
#include "tests/fuzz/net_loopback.h"

namespace {

// A detached thread answers each connection with a valid upgrade reply and the current input,
// while the fuzz entry connects as a client, polls for messages and closes. The input crosses
// between the two threads in g_frames under g_mx, and must be stored before ws_open connects, or
// the reply would carry older bytes.
std::mutex g_mx;
std::string g_frames;

void serve(int ls) {
  for (;;) {
    int c = accept(ls, nullptr, nullptr);
    if (c < 0) continue;
    std::string req;
    char ch;
    while (req.find("\r\n\r\n") == std::string::npos && recv(c, &ch, 1, 0) == 1) req += ch;
    const size_t k = req.find("Sec-WebSocket-Key: ");
    // The header name with its colon and space is 19 characters; the key after it is 24, the
    // base64 form of 16 bytes.
    std::string key = k == std::string::npos ? "" : req.substr(k + 19, 24);
    key += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char dig[20];
    mbedtls_sha1(reinterpret_cast<const unsigned char*>(key.data()), key.size(), dig);
    char acc[32];
    ws_b64enc(dig, sizeof dig, acc);
    std::string a = std::string("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: ") + acc + "\r\n\r\n";
    {
      std::lock_guard<std::mutex> g(g_mx);
      a += g_frames;
    }
    send(c, a.data(), a.size(), MSG_NOSIGNAL);
    // Ending the send side lets the client see end of stream after the last frame; the loop below
    // then drains until the client closes.
    shutdown(c, SHUT_WR);
    char sink[4096];
    while (recv(c, sink, sizeof sink, 0) > 0) {
    }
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
  // The static initialiser runs once, so one listener and thread serve the inputs of the whole
  // process.
  static const int port = [] {
    net_timeout_s = 2;
    return start();
  }();
  {
    std::lock_guard<std::mutex> g(g_mx);
    g_frames.assign(reinterpret_cast<const char*>(data), size);
  }
  char url[64];
  snprintf(url, sizeof url, "ws://127.0.0.1:%d/f", port);
  char err[160];
  const int id = ws_open(url, 1, err, sizeof err);
  if (!id) return 0;
  ws_send(id, 0, "hi", 2);
  for (int round = 0; round < 50 && ws_count(1); round++) {
    size_t len = 0;
    char* t = ws_poll(1, &len);
    const bool closed = t && strstr(t, " c ");
    free(t);
    if (closed) break;
    NetConn* c[1];
    if (!ws_conns(1, c, 1)) break;
    net_wait(c, 1, 0, 20);
  }
  ws_close(id);
  return 0;
}
