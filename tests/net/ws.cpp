// WebSockets against python3-websockets on loopback (echo, fragments, ping and pong, close codes, limits, eight
// sockets at most, what is pending per owner) and a raw Python peer that shows what the client sends and answers
// with broken or unusual handshakes and frames, control frames out of bounds among them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <proto/dos.h>

#include "base/lang.h"
#include "net/net_amiga.h"
#include "net/ws.h"
#include "support/kvtest.h"
#include "support/peers.h"

// Declared by hand with C linkage. The refusal test calls it so that a remembered minute passes
// without a minute of waiting.
extern "C" void kvh_clock_set_virtual(int on);

namespace {

// The port is the first argument; a certificate and a key as second and third switch the same
// script to TLS, which is how the wss test reuses it. The library closes a connection when its
// handler returns, so the five-second sleeps keep a close from arriving right behind the messages
// a test is reading.
const char* k_lib_peer = R"PY(
import asyncio, ssl, sys, websockets

async def handler(ws, path=None):
    path = path or ws.path
    if path == '/echo':
        async for m in ws:
            await ws.send(m)
    elif path == '/frag':
        await ws.send(['ab', 'cd', 'ef'])
        await ws.send([b'\x00\x01', b'\x02'])
        await asyncio.sleep(5)
    elif path == '/ping':
        waiter = await ws.ping(b'hello')
        await asyncio.wait_for(waiter, 5)
        await ws.send('pong came')
        await asyncio.sleep(5)
    elif path == '/close4000':
        await ws.close(4000, 'bye')
    elif path == '/close':
        await ws.recv()
        await ws.close(4001, 'done')
    elif path == '/big':
        await ws.send(b'x' * 2000000)
        await asyncio.sleep(5)
    elif path == '/bigfrag':
        await ws.send([b'y' * 600000, b'y' * 600000])
        await asyncio.sleep(5)

async def main():
    ctx = None
    if len(sys.argv) > 3:  # wss with this certificate and key
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    async with websockets.serve(handler, '127.0.0.1', int(sys.argv[1]), max_size=None, ssl=ctx):
        await asyncio.Future()

asyncio.run(main())
)PY";

// Handshakes by hand. /show answers correctly, sends the request it got as a text message and then, for every
// frame it receives, a text message "mask len first-bytes"; the other paths misbehave on purpose.
const char* k_raw_peer = R"PY(
import base64, hashlib, socket, sys, time
from peerlib import read_head, serve_forever

GUID = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'

def frame(op, data):
    n = len(data)
    if n < 126:
        h = bytes([0x80 | op, n])
    elif n < 65536:
        h = bytes([0x80 | op, 126]) + n.to_bytes(2, 'big')
    else:
        h = bytes([0x80 | op, 127]) + n.to_bytes(8, 'big')
    return h + data

def recv_exact(c, n):
    b = b''
    while len(b) < n:
        d = c.recv(n - len(b))
        if not d:
            raise EOFError
        b += d
    return b

def serve(c):
    try:
        got = read_head(c, step=1)
        if got is None:
            return
        req = got[0] + b'\r\n\r\n'
        lines = req.decode('latin-1').split('\r\n')
        path = lines[0].split(' ')[1]
        key = ''
        for l in lines[1:]:
            if l.lower().startswith('sec-websocket-key:'):
                key = l.split(':', 1)[1].strip()
        accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
        if path == '/status200':
            c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 0\r\n\r\n')
            return
        if path == '/badaccept':
            accept = base64.b64encode(hashlib.sha1(b'x' + GUID).digest()).decode()
        if path == '/noupgrade':
            c.sendall(('HTTP/1.1 101 OK\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n' % accept).encode())
            return
        c.sendall(('HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n'
                   'Sec-WebSocket-Accept: %s\r\n\r\n' % accept).encode())
        if path == '/huge64':
            c.sendall(bytes([0x82, 127, 0, 0, 0, 1, 0, 0, 0, 0]) + b'z' * 100)
        elif path == '/close1':
            c.sendall(frame(8, b'\x03'))
        elif path == '/bigping':  # a control frame over 125 bytes, then a message
            c.sendall(bytes([0x89, 126, 0, 200]) + b'p' * 200 + frame(1, b'ok'))
        elif path == '/fragping':  # a fragmented control frame, then a message
            c.sendall(bytes([0x09, 3]) + b'abc' + frame(1, b'ok'))
        elif path == '/masked':
            # A server may not mask (RFC 6455, section 5.1).
            c.sendall(bytes([0x81, 0x80 | 2]) + b'\x01\x02\x03\x04' + bytes([ord('h') ^ 1, ord('i') ^ 2]))
        elif path == '/emptyfrags':
            c.sendall(bytes([0x01, 0]) + bytes([0x00, 0]) * 2000 + bytes([0x80, 0]))
        elif path == '/pingflood':
            # Pings without end, and not one byte read of the pongs they ask for.
            c.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            ping = frame(9, b'p' * 125)
            try:
                for _ in range(400):
                    c.sendall(ping * 500)
            except OSError:
                pass
            time.sleep(30)
            return
        if path != '/show':
            c.recv(100)
            return
        c.sendall(frame(1, req))
        while True:
            h = recv_exact(c, 2)
            n = h[1] & 0x7f
            if n == 126:
                n = int.from_bytes(recv_exact(c, 2), 'big')
            elif n == 127:
                n = int.from_bytes(recv_exact(c, 8), 'big')
            mask = recv_exact(c, 4) if h[1] & 0x80 else b''
            data = bytearray(recv_exact(c, n))
            for i in range(n):
                data[i] ^= mask[i % 4] if mask else 0
            op = h[0] & 0x0f
            c.sendall(frame(1, ('%d %s %d %s' % (op, mask.hex(), n, bytes(data[:8]).hex())).encode()))
            if op == 8:
                return
    except (EOFError, OSError):
        pass
    finally:
        c.close()

serve_forever(int(sys.argv[1]), serve)
)PY";

// One line of what ws_poll returns, split into its parts. "3 1 aGk=" becomes id 3, kind "1" (text)
// and data "hi"; kind "2" is a binary message, and "3 c 4001" keeps the code as it stands, since
// it is not base64.
struct Line {
  int id;
  std::string kind;  // "1", "2" or "c"
  std::string data;  // decoded payload, or the close code
};

// Both peers start once and serve every test of the fixture. What keeps the tests apart is the
// owner number each passes to ws_open and the closing of sockets in TearDown.
class Ws : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    // The refusal and limit tests compare error texts word for word in Polish, so the language has
    // to be set before any of them opens a socket.
    lang_set("pl");
    // Maps the two long names to loopback as well, so that they lead to the same peer as localhost
    // and differ in nothing but the name.
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost " + long_host('a') + " " + long_host('b') + "\n");
    const std::string dir = kvt::tmpdir("wspeers");
    lib_port_ = kvt::free_port();
    lib_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*lib_, dir, "lib.py", k_lib_peer, lib_port_));
    raw_port_ = kvt::free_port();
    raw_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*raw_, dir, "raw.py", k_raw_peer, raw_port_));
  }
  static void TearDownTestSuite() {
    delete lib_;
    delete raw_;
  }
  // The handshake test expects this very value in the Origin header.
  void SetUp() override { snprintf(ws_origin, sizeof ws_origin, "http://page.test"); }
  void TearDown() override {
    // The tests use owners from 1 to 8. One with an owner above 9 would leave its sockets open
    // here, fail the count below (-1 counts across owners) and take slots from the eight that
    // later tests share.
    for (int owner = 1; owner <= 9; owner++) ws_close_owner(owner);
    EXPECT_EQ(ws_count(-1), 0);
  }

  // A host name of 121 characters that differs from another only in its last one.
  static std::string long_host(char last) {
    // 60 + 1 + 50 + 1 + 8 + 1 = 121. The dots keep each label within the 63 characters DNS allows.
    return std::string(60, 'h') + "." + std::string(50, 'i') + "." + std::string(8, 'x') + last;
  }
  static std::string lib(const char* path) { return "ws://localhost:" + std::to_string(lib_port_) + path; }
  static std::string raw(const char* path) { return "ws://localhost:" + std::to_string(raw_port_) + path; }

  // Polls the owner's lines until n arrived or ms of real time passed: long by default, for a loaded machine;
  // short where the test shows that nothing more comes.
  static std::vector<Line> lines(int owner, size_t n, int ms = 60000) {
    std::vector<Line> out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The first round runs whatever the time limit, so ms = 0 still polls once; the ping flood
    // test relies on that. A poll's text is parsed whole, so more than n lines can come back, and
    // a test that checks for exactly n also notices a surplus.
    for (bool first = true; out.size() < n && (first || std::chrono::steady_clock::now() < until); first = false) {
      size_t len = 0;
      char* t = ws_poll(owner, &len);
      EXPECT_NE(t, nullptr);
      // Payloads are base64, so even a binary message with zero bytes leaves none in the text and
      // both lengths must agree.
      EXPECT_EQ(strlen(t), len);
      std::istringstream in(std::string(t, len));
      // The text belongs to the caller and is already copied into the stream here.
      free(t);
      for (std::string l; std::getline(in, l);) {
        Line x;
        std::istringstream f(l);
        std::string payload;
        // An empty message has nothing after its kind, so payload stays empty and decodes to an
        // empty string.
        f >> x.id >> x.kind >> payload;
        if (x.kind == "c") {
          x.data = payload;
        } else {
          // Four characters decode to at most three bytes: "aGk=" gets 4 * 3 / 4 + 4 = 7 bytes and
          // uses 2. The extra 4 cover the rounding down and keep the buffer from being empty for
          // an empty payload.
          std::vector<char> buf(payload.size() * 3 / 4 + 4);
          x.data.assign(buf.data(), ws_b64dec(payload.c_str(), buf.data()));
        }
        out.push_back(x);
      }
      // Waits on the sockets themselves where there are any, so that data ends the wait early, and
      // in short steps, so that the deadline above is looked at again. Eight places are enough, as
      // no more sockets can be open.
      if (out.size() < n) {
        NetConn* c[8];
        const int k = ws_conns(owner, c, 8);
        if (k) net_wait(c, k, 0, 20);
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));  // real time, also on the virtual clock
      }
    }
    return out;
  }

  // Waits in real time until the owner has something pending.
  static bool wait_pending(int owner, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Asks before it waits, so something already pending returns true at once. Nothing is taken
    // here: the message or close is still there for the next poll. False means the time ran out.
    while (!ws_pending(owner)) {
      if (std::chrono::steady_clock::now() > until) return false;
      NetConn* c[8];
      const int k = ws_conns(owner, c, 8);
      if (k) net_wait(c, k, 0, 20);
      else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // One poll with its text left unparsed, for tests that compare the exact line including its
  // base64 and newline.
  static std::string poll(int owner) {
    size_t len = 0;
    char* t = ws_poll(owner, &len);
    std::string s(t ? t : "", len);
    free(t);
    return s;
  }

  static int lib_port_, raw_port_;
  static kvt::Proc* lib_;
  static kvt::Proc* raw_;
};
int Ws::lib_port_, Ws::raw_port_;
kvt::Proc* Ws::lib_;
kvt::Proc* Ws::raw_;

TEST(WsBase64, EncodesAndDecodesSkippingWhatIsNotOfTheAlphabet) {
  // The lengths 0 to 6 go through each remainder of a division by three: "foob" is one full group
  // and one byte over, hence "Zm9v" and "Yg==". The returned length leaves out the terminator,
  // which EXPECT_STREQ needs.
  const char* cases[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                            {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (auto& c : cases) {
    char enc[32];
    EXPECT_EQ(ws_b64enc(c[0], strlen(c[0]), enc), strlen(c[1]));
    EXPECT_STREQ(enc, c[1]);
    char dec[32];
    EXPECT_EQ(std::string(dec, ws_b64dec(c[1], dec)), c[0]);
  }
  char dec[32];
  // Blanks, line ends and even a "=" in the middle are skipped, leaving "Zm9vYmFy". The two cases
  // after it lack their padding: 6 characters still give 4 bytes and 7 give 5.
  EXPECT_EQ(std::string(dec, ws_b64dec(" Zm9v\r\nYm=Fy ==", dec)), "foobar");
  EXPECT_EQ(std::string(dec, ws_b64dec("Zm9vYg", dec)), "foob");
  EXPECT_EQ(std::string(dec, ws_b64dec("Zm9vYmE", dec)), "fooba");
}

TEST_F(Ws, EchoOfTextAndBinaryMessages) {
  char err[160];
  const int id = ws_open(lib("/echo").c_str(), 7, err, sizeof err);
  ASSERT_GT(id, 0) << err;
  EXPECT_STREQ(err, "");
  EXPECT_EQ(ws_count(7), 1);
  EXPECT_EQ(ws_count(8), 0);
  // The second argument picks the type: 0 sends text, which comes back as kind "1", and 1 sends
  // binary, which comes back as kind "2". The Polish word is 10 bytes for 6 letters, so the length
  // has to be in bytes.
  EXPECT_EQ(ws_send(id, 0, "zażółć", strlen("zażółć")), 1);
  // 70,000 bytes are more than a 16-bit length can tell, so the frame needs the 64-bit form. As
  // 131 is odd, i * 131 runs through all 256 byte values, zero among them, before it repeats.
  std::string bin(70000, '\0');
  for (size_t i = 0; i < bin.size(); i++) bin[i] = char(i * 131);
  EXPECT_EQ(ws_send(id, 1, bin.data(), bin.size()), 1);
  EXPECT_EQ(ws_send(id, 0, "", 0), 1);
  const auto got = lines(7, 3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, id);
  EXPECT_EQ(got[0].kind, "1");
  EXPECT_EQ(got[0].data, "zażółć");
  EXPECT_EQ(got[1].kind, "2");
  // Compared inside EXPECT_TRUE so that a failure does not print both 70,000-byte strings.
  EXPECT_TRUE(got[1].data == bin);
  EXPECT_EQ(got[2].kind, "1");
  EXPECT_EQ(got[2].data, "");
  size_t n = 99;
  char* none = ws_poll(8, &n);  // another owner sees nothing
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(n, 0u);
  free(none);
  // An id that was not handed out is refused with 0, just as the closed one is further down.
  EXPECT_EQ(ws_send(id + 1000, 0, "x", 1), 0);
  ws_close(id);
  // Closing from this side gives the slot back at once, with no close line to be polled first.
  EXPECT_EQ(ws_count(7), 0);
  EXPECT_EQ(ws_send(id, 0, "x", 1), 0);
}

TEST_F(Ws, FragmentsJoinIntoOneMessageAndPingsAreAnswered) {
  char err[160];
  const int f = ws_open(lib("/frag").c_str(), 7, err, sizeof err);
  ASSERT_GT(f, 0) << err;
  auto got = lines(7, 2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, "1");
  EXPECT_EQ(got[0].data, "abcdef");
  EXPECT_EQ(got[1].kind, "2");
  // The length is given because the payload starts with a zero byte, at which a plain literal
  // would end.
  EXPECT_EQ(got[1].data, std::string("\0\1\2", 3));

  // Owner 8, because the first socket is still open under owner 7 and its lines must not mix with
  // these.
  const int p = ws_open(lib("/ping").c_str(), 8, err, sizeof err);
  ASSERT_GT(p, 0) << err;
  got = lines(8, 1);  // the server says so only after our pong carried its payload
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data, "pong came");
}

TEST_F(Ws, CloseCodesAndLimits) {
  char err[160];
  struct Case {
    std::string url;
    const char* code;
  };
  // /big sends one frame of 2,000,000 bytes, while /bigfrag reaches 1,200,000 only as the sum of
  // two. The length from /huge64 is 2^32, whose low 32 bits are zero: cut to 32 bits it would pass
  // for an empty message. One byte cannot hold the two-byte code of a close frame, so /close1 is
  // reported as 1005, the code for "none given".
  const Case cases[] = {
      {lib("/close4000"), "4000"},  // the server's code
      {lib("/big"), "1009"},        // a 2 MB frame
      {lib("/bigfrag"), "1009"},    // fragments beyond the message limit
      {raw("/huge64"), "1009"},     // a 64-bit length with high bits
      {raw("/close1"), "1005"},     // a close frame with one byte
  };
  for (const Case& c : cases) {
    const int id = ws_open(c.url.c_str(), 7, err, sizeof err);
    ASSERT_GT(id, 0) << c.url << ": " << err;
    const auto got = lines(7, 1);
    ASSERT_EQ(got.size(), 1u) << c.url;
    EXPECT_EQ(got[0].id, id);
    EXPECT_EQ(got[0].kind, "c") << c.url;
    EXPECT_EQ(got[0].data, c.code) << c.url;
    EXPECT_EQ(ws_send(id, 0, "x", 1), 0);
    // The wait is short because it runs its full length whenever the test passes.
    EXPECT_EQ(lines(7, 1, 300).size(), 0u);  // reported once
    // A socket the server closed keeps its slot, even after the close was reported, until ws_close
    // is called for it.
    EXPECT_EQ(ws_count(7), 1);
    ws_close(id);
  }
}

TEST_F(Ws, ServersBreakingTheRulesAreClosed) {
  char err[160];
  // The fragments of /emptyfrags add up to zero bytes, so a limit on the message size alone would
  // let them go on; their number has to count too. For the two ping paths an "ok" delivered before
  // the close would be the first line and fail the check of the kind.
  const struct {
    const char* path;
    const char* code;
  } cases[] = {
      {"/masked", "1002"},      // a masked frame from the server
      {"/emptyfrags", "1009"},  // 2,000 empty fragments of one message
      // Control frames out of bounds fail the connection instead of being answered with a pong no server
      // may receive; the message after them is not delivered.
      {"/bigping", "1002"},
      {"/fragping", "1002"},
  };
  for (const auto& c : cases) {
    const int id = ws_open(raw(c.path).c_str(), 7, err, sizeof err);
    ASSERT_GT(id, 0) << c.path << ": " << err;
    const auto got = lines(7, 1);
    ASSERT_EQ(got.size(), 1u) << c.path;
    EXPECT_EQ(got[0].kind, "c") << c.path;
    EXPECT_EQ(got[0].data, c.code) << c.path;
    ws_close(id);
  }
}

TEST_F(Ws, PongsForAPeerThatNeverReadsNeverBlock) {
  char err[160];
  const int id = ws_open(raw("/pingflood").c_str(), 7, err, sizeof err);
  ASSERT_GT(id, 0) << err;
  // The peer offers up to 400 * 500 = 200,000 pings and reads none of the pongs, so these pile up
  // on the client's side. A poll that tried to write them out before returning would hang here,
  // and the longest round shows it.
  int64_t longest = 0;
  std::vector<Line> got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got.empty() && std::chrono::steady_clock::now() < until) {
    const auto t0 = std::chrono::steady_clock::now();
    // With a limit of 0 this is a single poll and its short wait, so the time taken is that of one
    // round.
    got = lines(7, 1, 0);
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (ms > longest) longest = ms;
    NetConn* c[8];
    const int k = ws_conns(7, c, 8);
    if (k) net_wait(c, k, 0, 20);
  }
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, "c");
  // 1006 stands for a connection that ended without a close frame; it is reported locally and not
  // sent.
  EXPECT_EQ(got[0].data, "1006");  // the answers it left unread passed the limit
  EXPECT_LT(longest, 2000);        // every poll came back, none waited on the peer
  ws_close(id);
}

TEST_F(Ws, HandshakeAndFramesAsTheServerSeesThem) {
  char err[160];
  const int id = ws_open(raw("/show").c_str(), 7, err, sizeof err);
  ASSERT_GT(id, 0) << err;
  auto got = lines(7, 1);
  ASSERT_EQ(got.size(), 1u);
  const std::string& req = got[0].data;
  // rfind with position 0 matches at the start only, so the request line and Host must come first,
  // and Host must carry the port.
  EXPECT_EQ(req.rfind("GET /show HTTP/1.1\r\nHost: localhost:" + std::to_string(raw_port_) + "\r\n", 0), 0u) << req;
  EXPECT_NE(req.find("\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"), std::string::npos);
  // The blank line at the end of the pattern makes Origin the last header.
  EXPECT_NE(req.find("\r\nSec-WebSocket-Version: 13\r\nOrigin: http://page.test\r\n\r\n"), std::string::npos);
  const size_t k = req.find("Sec-WebSocket-Key: ");
  ASSERT_NE(k, std::string::npos);
  // 19 is the length of "Sec-WebSocket-Key: ", so this is the value up to the line's end.
  const std::string key = req.substr(k + 19, req.find("\r\n", k) - k - 19);
  // 16 random bytes make six groups of four characters, the last one padded: 24 in all.
  EXPECT_EQ(key.size(), 24u);
  char raw16[32];
  EXPECT_EQ(ws_b64dec(key.c_str(), raw16), 16u);

  // Every frame carries a mask of its own; lengths of 7, 16 and 64 bits.
  const size_t sizes[] = {5, 5, 5, 125, 126, 65535, 65536};
  // 125 is the last size that fits the 7-bit length, 126 and 65535 are the ends of the 16-bit
  // form, and 65536 is the first in the 64-bit one. The three equal frames of 5 bytes show that
  // the mask changes even when the payload does not. The temporary string lives until the call has
  // returned.
  for (size_t n : sizes) ASSERT_EQ(ws_send(id, 1, std::string(n, 'q').data(), n), 1);
  got = lines(7, 7);
  ASSERT_EQ(got.size(), 7u);
  std::set<std::string> masks;
  for (size_t i = 0; i < 7; i++) {
    std::istringstream f(got[i].data);
    std::string op, mask, len, head;
    // The peer's answer to the first frame reads "2", the mask, "5" and "7171717171". For a frame
    // without a mask the length would move into its place and fail the check for 8 hex digits.
    f >> op >> mask >> len >> head;
    EXPECT_EQ(op, "2");
    EXPECT_EQ(mask.size(), 8u);
    EXPECT_EQ(len, std::to_string(sizes[i]));
    std::string hex;
    // 0x71 is "q"; the peer shows the first 8 bytes at most, so the longer frames give 16 digits.
    for (size_t j = 0; j < std::min<size_t>(8, sizes[i]); j++) hex += "71";
    EXPECT_EQ(head, hex);
    masks.insert(mask);
  }
  EXPECT_EQ(masks.size(), 7u);

  // A second socket gets another key.
  const int id2 = ws_open(raw("/show").c_str(), 8, err, sizeof err);
  ASSERT_GT(id2, 0) << err;
  got = lines(8, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].data.find(key), std::string::npos);
  ws_close_owner(8);
  EXPECT_EQ(ws_count(8), 0);
}

TEST_F(Ws, RefusedHandshakesAreRememberedForAMinute) {
  // The minute passes on the virtual clock. Only here: on it a socket wait that sees nothing for a moment lets
  // time jump to its deadline, so a peer slowed down by a loaded machine could look like one that never answers.
  kvh_clock_set_virtual(1);
  // The longest text compared below has 31 characters before the host, 121 for the host and up to
  // 6 for the port: 158 and a terminator, which just fit.
  char err[160];
  EXPECT_EQ(ws_open("ftp://localhost/x", 7, err, sizeof err), 0);
  EXPECT_STREQ(err, "zly adres");
  EXPECT_EQ(ws_open("ws://", 7, err, sizeof err), 0);
  EXPECT_STREQ(err, "zly adres");

  // Each refusal marks the host and port as failed: for a minute nothing more is tried there.
  const std::string where = "localhost:" + std::to_string(raw_port_);
  // In turn an accept value made from another key, a 101 without its Upgrade header, and a plain
  // 200.
  const char* paths[] = {"/badaccept", "/noupgrade", "/status200"};
  for (const char* p : paths) {
    EXPECT_EQ(ws_open(raw(p).c_str(), 7, err, sizeof err), 0) << p;
    EXPECT_EQ(std::string(err).rfind("serwer odmowil: HTTP/1.", 0), 0u) << err;
    // /show would be answered properly, so this refusal comes from the memory of the host and
    // port, whatever the path.
    EXPECT_EQ(ws_open(raw("/show").c_str(), 7, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "niedawno nieudane polaczenie z " + where);
    // Delay counts ticks of 1/50 s, so this is 59 seconds, still inside the minute. The 2 seconds
    // below make it 61, and the next path must reach the server again. That also shows that
    // attempts turned away in between do not start the minute anew.
    Delay(50 * 59);
    EXPECT_EQ(ws_open(raw("/show").c_str(), 7, err, sizeof err), 0);
    EXPECT_EQ(std::string(err), "niedawno nieudane polaczenie z " + where);
    Delay(50 * 2);
  }
  // err still holds the text of the loop's last attempt; the open below comes 61 seconds after the
  // last refusal and succeeds.
  EXPECT_EQ(std::string(err), "niedawno nieudane polaczenie z " + where);
  const int id = ws_open(raw("/show").c_str(), 7, err, sizeof err);
  EXPECT_GT(id, 0) << err;
  EXPECT_EQ(ws_count(7), 1);

  // A port nobody listens on fails in connecting and is remembered too.
  const std::string none = "ws://localhost:" + std::to_string(kvt::free_port()) + "/";
  EXPECT_EQ(ws_open(none.c_str(), 7, err, sizeof err), 0);
  // The first failure must have its own text, which proves that a connection was tried; only the
  // second attempt is answered from memory.
  EXPECT_EQ(std::string(err).find("niedawno"), std::string::npos) << err;
  EXPECT_EQ(ws_open(none.c_str(), 7, err, sizeof err), 0);
  EXPECT_EQ(std::string(err).rfind("niedawno nieudane polaczenie z localhost:", 0), 0u) << err;

  // Long host names are remembered whole: one alike in its first hundred characters is another host.
  const std::string port = ":" + std::to_string(raw_port_);
  EXPECT_EQ(ws_open(("ws://" + long_host('a') + port + "/badaccept").c_str(), 7, err, sizeof err), 0);
  EXPECT_EQ(ws_open(("ws://" + long_host('a') + port + "/show").c_str(), 7, err, sizeof err), 0);
  EXPECT_EQ(std::string(err), "niedawno nieudane polaczenie z " + long_host('a') + port);
  // Same peer, same port, and a name that differs in its 121st character. Were names cut before
  // they are compared, this open would be refused like the one above. TearDown closes the socket.
  EXPECT_GT(ws_open(("ws://" + long_host('b') + port + "/show").c_str(), 7, err, sizeof err), 0) << err;
}

// wss: the same peer behind TLS with a certificate of a test CA that the CA bundle holds.
TEST_F(Ws, EightSocketsAtMostAcrossOwners) {
  char err[128];
  int ids[8];
  for (int i = 0; i < 8; i++) {
    // Owners 1 and 2 take turns and hold four sockets each. Owner 3 has none and is refused all
    // the same, so the limit counts sockets, not those of one owner.
    ids[i] = ws_open(lib("/echo").c_str(), 1 + i % 2, err, sizeof err);
    ASSERT_GT(ids[i], 0) << err;
  }
  EXPECT_EQ(ws_count(-1), 8);
  EXPECT_EQ(ws_count(1), 4);
  EXPECT_EQ(ws_open(lib("/echo").c_str(), 3, err, sizeof err), 0);
  EXPECT_STREQ(err, "za duzo polaczen");
  // The refusal is not a failed connection: the same address opens again once a slot is free.
  ws_close(ids[0]);
  const int again = ws_open(lib("/echo").c_str(), 3, err, sizeof err);
  EXPECT_GT(again, 0) << err;
  EXPECT_EQ(ws_count(-1), 8);
  ws_close(again);
}

TEST_F(Ws, PendingFollowsMessagesAndUnreportedCloses) {
  char err[128];
  const int a = ws_open(lib("/echo").c_str(), 4, err, sizeof err);
  ASSERT_GT(a, 0) << err;
  // /close waits for a message before it closes, so nothing can be pending for owner 5 until the
  // send further down.
  const int b = ws_open(lib("/close").c_str(), 5, err, sizeof err);
  ASSERT_GT(b, 0) << err;
  EXPECT_EQ(ws_pending(4), 0);
  EXPECT_EQ(ws_pending(5), 0);
  EXPECT_EQ(ws_pending(-1), 0);

  ASSERT_EQ(ws_send(a, 0, "hi", 2), 1);
  ASSERT_TRUE(wait_pending(4));
  EXPECT_EQ(ws_pending(5), 0);  // another owner's message is not his
  EXPECT_EQ(ws_pending(-1), 1);
  EXPECT_EQ(poll(4), std::to_string(a) + " 1 aGk=\n");
  EXPECT_EQ(ws_pending(4), 0);

  ASSERT_EQ(ws_send(b, 0, "x", 1), 1);
  ASSERT_TRUE(wait_pending(5));
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls are added up until the close line is there, as the first one need not hold it yet. The
  // inner wait ends after 100 ms so that the outer deadline is still checked.
  while (got.find(" c ") == std::string::npos && std::chrono::steady_clock::now() < until) {
    got += poll(5);
    if (got.find(" c ") == std::string::npos) wait_pending(5, 100);
  }
  EXPECT_EQ(got, std::to_string(b) + " c 4001\n");
  EXPECT_EQ(ws_pending(5), 0);  // reported once
  EXPECT_EQ(poll(5), "");
}

// Stands outside the fixture, so it sets up its own root, language and hosts file, and closes its
// socket and the network itself.
TEST(WsTls, EchoOverTls) {
  kvt::root();
  lang_set("pl");
  kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
  const std::string d = kvt::tmpdir("wsstls");
  // Signing a request with "openssl x509" does not take over the extensions asked for in it, so
  // the name localhost, the one in the URL, comes from this file.
  kvt::write_file(d + "/ext", "subjectAltName=DNS:localhost\n");
  auto ssl = [](std::vector<std::string> a) {
    a.insert(a.begin(), "openssl");
    return kvt::run(a) == 0;
  };
  // The test CA signs itself, then signs the server's request in the third step. -nodes leaves the
  // keys without a passphrase, which nobody could type in here.
  ASSERT_TRUE(ssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   d + "/ca.key", "-out", d + "/ca.crt", "-days", "30", "-subj", "/CN=Korvane Test WS CA"}));
  ASSERT_TRUE(ssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   d + "/srv.key", "-out", d + "/srv.csr", "-subj", "/CN=localhost"}));
  ASSERT_TRUE(ssl({"x509", "-req", "-in", d + "/srv.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
                   "-CAcreateserial", "-days", "30", "-extfile", d + "/ext", "-out", d + "/srv.crt"}));
  const std::string certs = kvt::root() + "/ENVARC/SYS/Certificates";
  ASSERT_EQ(kvt::run({"mkdir", "-p", certs}), 0);
  std::string ca;
  ASSERT_TRUE(kvt::read_file(d + "/ca.crt", ca));
  // The bundle has to be in place before ws_open, since the server's certificate leads to no other
  // CA than this one.
  kvt::write_file(certs + "/ca-bundle.crt", ca);
  kvt::write_file(d + "/lib.py", k_lib_peer);
  const int port = kvt::free_port();
  kvt::Proc p;
  ASSERT_TRUE(kvt::spawn_server(p, {kvt::python(), d + "/lib.py", std::to_string(port), d + "/srv.crt", d + "/srv.key"},
                                port));
  char err[160];
  const std::string url = "wss://localhost:" + std::to_string(port) + "/echo";
  const int id = ws_open(url.c_str(), 2, err, sizeof err);
  ASSERT_GT(id, 0) << err;
  ASSERT_EQ(ws_send(id, 0, "over tls", 8), 1);
  std::string got;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (got.empty() && std::chrono::steady_clock::now() < until) {
    size_t len = 0;
    char* t = ws_poll(2, &len);
    got.assign(t, len);
    free(t);
    NetConn* c[1];
    if (got.empty() && ws_conns(2, c, 1)) net_wait(c, 1, 0, 20);
  }
  char enc[32];
  ws_b64enc("over tls", 8, enc);
  // The whole text is compared, so a second line or a close beside the echo would fail it.
  EXPECT_EQ(got, std::to_string(id) + " 1 " + enc + "\n");
  ws_close(id);
  net_cleanup();
}

}  // namespace
