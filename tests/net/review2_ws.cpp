// Control frames a hostile server sends out of bounds (over 125 bytes, or fragmented) fail the connection with
// 1002 instead of being answered with a pong no server may receive.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include <proto/dos.h>

#include "net/net_amiga.h"
#include "net/ws.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

const char* k_peer = R"PY(
import base64, hashlib, sys
from peerlib import read_head, serve_forever

GUID = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'

def serve(c):
    try:
        got = read_head(c, step=1)
        if got is None:
            return
        req = got[0] + b'\r\n\r\n'
        lines = req.decode('latin-1').split('\r\n')
        path = lines[0].split(' ')[1]
        key = [l.split(':', 1)[1].strip() for l in lines[1:] if l.lower().startswith('sec-websocket-key:')][0]
        accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
        c.sendall(('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                   'Sec-WebSocket-Accept: %s\r\n\r\n' % accept).encode())
        if path == '/bigping':
            c.sendall(bytes([0x89, 126, 0, 200]) + b'p' * 200)
        elif path == '/fragping':
            c.sendall(bytes([0x09, 3]) + b'abc')
        c.sendall(bytes([0x81, 2]) + b'ok')
        while c.recv(4096):
            pass
    except OSError:
        pass
    finally:
        c.close()

serve_forever(int(sys.argv[1]), serve, 8)
)PY";

// Everything the owner's sockets report until a close line arrived (a minute at most, for a loaded machine).
std::string lines_until_close(int owner) {
  std::string all;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (all.find(" c ") == std::string::npos && std::chrono::steady_clock::now() < until) {
    size_t len = 0;
    char* t = ws_poll(owner, &len);
    if (t) all.append(t, len);
    free(t);
    NetConn* c[8];
    const int k = ws_conns(owner, c, 8);
    if (k) net_wait(c, k, 0, 20);
    else Delay(1);
  }
  return all;
}

}  // namespace

TEST(WsControlFrames, OversizedOrFragmentedControlFramesFailTheConnection) {
  kvt::root();
  kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
  const int port = kvt::free_port();
  kvt::Proc peer;
  ASSERT_TRUE(kvt::spawn_script(peer, kvt::tmpdir("wsreview"), "peer.py", k_peer, port));
  snprintf(ws_origin, sizeof ws_origin, "http://page.test");
  for (const char* path : {"/bigping", "/fragping"}) {
    char err[160] = "";
    const std::string url = "ws://localhost:" + std::to_string(port) + path;
    const int id = ws_open(url.c_str(), 5, err, sizeof err);
    ASSERT_GT(id, 0) << err;
    const std::string got = lines_until_close(5);
    EXPECT_EQ(got, std::to_string(id) + " c 1002\n") << path;
    ws_close(id);
  }
  EXPECT_EQ(ws_count(-1), 0);
}
