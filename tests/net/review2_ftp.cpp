// A hostile PASV reply: numbers too large for a port byte give no data connection (and no arithmetic on them).
#include <gtest/gtest.h>

#include <string>

#include "base/lang.h"
#include "base/zone.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

const char* k_server = R"PY(import sys
from peerlib import serve_forever
port = int(sys.argv[1])
def session(c):
    f = c.makefile('rb')
    c.sendall(b'220 ready\r\n')
    while True:
        line = f.readline()
        if not line:
            break
        cmd = line.strip().split(b' ', 1)[0].upper()
        if cmd == b'USER':
            c.sendall(b'230 in\r\n')
        elif cmd == b'CWD':
            c.sendall(b'250 ok\r\n')
        elif cmd == b'TYPE':
            c.sendall(b'200 ok\r\n')
        elif cmd == b'PASV':
            c.sendall(b'227 Entering Passive Mode (127,0,0,1,99999999999999999999,5)\r\n')
        else:
            c.sendall(b'502 no\r\n')
    c.close()
serve_forever(port, session, 4)
)PY";

}  // namespace

TEST(FtpHostilePasv, OutOfRangeNumbersOpenNoDataConnection) {
  kvt::root();
  lang_set("pl");
  kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
  const int port = kvt::free_port();
  kvt::Proc p;
  ASSERT_TRUE(kvt::spawn_script(p, kvt::tmpdir("ftpreview"), "server.py", k_server, port));
  Zone* z = zone_create("ftp", 0);
  HttpInfo info;
  HttpRequest* r = http_open(z, ("ftp://localhost:" + std::to_string(port) + "/").c_str(), &info);
  EXPECT_EQ(r, nullptr);
  if (r) http_close(r);
  EXPECT_STREQ(info.error, "Serwer FTP nie otworzyl polaczenia danych");
  zone_destroy(z);
}
