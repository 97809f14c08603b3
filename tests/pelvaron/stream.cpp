// Stream opening and reading against a Python ICY server on loopback for the exact cases: metadata blocks of
// length 0 and blocks split across reads, ring and prebuffer sizes by icy-br, redirects, playlists and refusals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/kvtest.h"
#include "base/lang.h"
#include "support/peers.h"
#include "tests/pelvaron/player.h"

namespace {

// A metadata block is one length byte, counted in units of 16, then the text padded with zeros:
// StreamTitle='Drugi'; is 20 bytes, so the byte is 2 and the block takes 33 bytes, while None
// sends a lone zero byte. Random(7) has a fixed seed, so the send sizes repeat from run to run. In
// /cut.m3u 8100 bytes of padding and an 81-byte line put the address at offset 8181, so the first
// 8191 bytes hold ten characters of it.
const char* k_server = R"PY(import sys, time, random
from peerlib import serve_forever, read_head
port, d = int(sys.argv[1]), sys.argv[2]
src = open(d + '/src.bin', 'rb').read()
base = 'http://127.0.0.1:%d' % port
META = 16000  # more than one read, so that the status sees every title

def meta(text):
    if text is None:
        return b'\0'
    b = text.encode('utf-8')
    n = (len(b) + 15) // 16
    return bytes([n]) + b.ljust(n * 16, b'\0')

def icy_body(titles):
    out, k = bytearray(), 0
    for i in range(0, len(src), META):
        chunk = src[i:i + META]
        out += chunk
        if len(chunk) == META:
            out += meta(titles[k % len(titles)])
            k += 1
    return bytes(out)

def send_split(c, data):
    rnd, i = random.Random(7), 0
    while i < len(data):
        n = rnd.choice([1, 2, 7, 16, 300, 1500, 4096])
        c.sendall(data[i:i + n])
        i += n
        if rnd.random() < 0.05:
            time.sleep(0.005)

def answer(c, status, ctype, body, extra=''):
    c.sendall(('HTTP/1.0 %s\r\nContent-Type: %s\r\n%s\r\n' % (status, ctype, extra)).encode() + body)

def handler(c):
    got = read_head(c, step=1)
    if got is None:
        c.close()
        return
    head = got[0].decode('latin-1')
    path = head.split(' ')[1]
    with open(d + '/requests.log', 'a') as f:
        f.write(head + '\n\n')
    if path == '/icy.mp3':
        titles = ["StreamTitle='Pierwszy';StreamUrl='';", None, "StreamTitle='Drugi';", "StreamTitle='Drugi';",
                  None, "StreamTitle='Zażółć gęślą';"]
        c.sendall(b'ICY 200 OK\r\nicy-name: Test FM\r\nicy-metaint: %d\r\ncontent-type: audio/mpeg\r\n\r\n' % META)
        send_split(c, icy_body(titles))
    elif path.startswith('/br/'):
        br = path[4:].split('.')[0]
        answer(c, '200 OK', 'audio/mpeg', src[:1000], '' if br == 'none' else 'icy-br: %s\r\n' % br)
    elif path == '/loop':
        answer(c, '302 Found', 'text/html', b'', 'Location: /loop\r\n')
    elif path == '/list.m3u':
        answer(c, '200 OK', 'audio/x-mpegurl', ('#EXTM3U\r\n#EXTINF:-1,Test\r\n%s/list.pls\r\n' % base).encode())
    elif path == '/list.pls':
        answer(c, '200 OK', 'audio/x-scpls', ('[playlist]\nNumberOfEntries=1\nFile1=%s/icy.mp3\n' % base).encode())
    elif path == '/empty.m3u':
        answer(c, '200 OK', 'audio/x-mpegurl', b'#EXTM3U\n# nothing here\n')
    elif path == '/cut.m3u':
        # The only address straddles the end of the player's 8 KiB playlist buffer.
        line = ('%s/icy.mp3\n' % base).encode()
        pad = b'#' * 99 + b'\n'
        body = pad * 81 + b'#' * (8191 - 8100 - 10 - 1) + b'\n' + line + pad * 10
        answer(c, '200 OK', 'audio/x-mpegurl', body)
    elif path == '/page.html':
        answer(c, '200 OK', 'text/html; charset=utf-8', b'<html>radio</html>')
    elif path == '/x.ogg':
        answer(c, '200 OK', 'application/ogg', b'OggS')
    elif path == '/aacp':
        answer(c, '200 OK', 'audio/aacp', src[:500])
    elif path == '/bytes.aac':
        answer(c, '200 OK', 'application/octet-stream', src[:500])
    elif path == '/silent':
        pass
    else:
        answer(c, '404 Not Found', 'text/html', b'gone')
    c.close()

serve_forever(port, handler)
)PY";

// The server and the source bytes are made once and shared through static members. The player's
// own state (st, conn, g_stop, g_play_req, g_quit) is global and outlives a test, so a test that
// raises a stop, quit or play flag has to lower it again before the next one opens a stream.
class Stream : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pvt::start();
    dir_ = kvt::tmpdir("icy");
    std::string src;
    // A fixed seed gives the same bytes in every run, and uint32_t wraps on overflow by
    // definition. The top byte is taken because the low bits of such a generator repeat after a
    // short period, which could hide lost or doubled bytes.
    uint32_t x = 12345;
    // 100500 is six chunks of 16000 and a tail of 4500, so the body carries six metadata blocks
    // and ends in audio with no block after it.
    for (int i = 0; i < 100500; i++) {
      x = x * 1103515245u + 12345u;
      src += char(x >> 24);
    }
    // The script reads src.bin once as it starts, so the file has to be complete before the server
    // is spawned.
    kvt::write_file(dir_ + "/src.bin", src);
    src_ = new std::string(src);
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*server_, dir_, "icy.py", k_server, port_, {dir_}));
  }
  // The player lets go of its stream while the server object still exists; the two owned pointers
  // go after that.
  static void TearDownTestSuite() {
    stream_close();
    delete server_;
    delete src_;
  }
  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  static std::string dir_;
  static std::string* src_;
  static int port_;
  static kvt::Proc* server_;
};
std::string Stream::dir_;
std::string* Stream::src_;
int Stream::port_;
kvt::Proc* Stream::server_;

TEST_F(Stream, IcyStreamIsStrippedToTheSourceAndTitlesFollow) {
  ASSERT_EQ(pvt::open(url("/icy.mp3")), 1) << st.message;
  // Opening reads the headers but leaves the state at connecting; the station name and the
  // metadata interval are known before any audio is drained.
  EXPECT_EQ(st.state, RADIO_CONNECTING);
  EXPECT_STREQ(st.station, "Test FM");
  EXPECT_EQ(g_aac, 0);
  EXPECT_EQ(g_hls, 0);
  EXPECT_EQ(icy.interval, 16000);
  std::vector<std::string> titles;
  std::string got;
  // A title is noted only when it differs from the last one noted, so the empty blocks and the
  // repeated Drugi add nothing and six blocks give three entries. The callback returns false each
  // time, so it does not ask for an early end.
  ASSERT_TRUE(pvt::drain(&got, 3000, [&] {
    if (st.title[0] && (titles.empty() || titles.back() != st.title)) titles.push_back(st.title);
    return false;
  }));
  // Compared as a bool so that a failure prints two sizes and not 100500 bytes of binary. One
  // metadata byte left in the audio, or one audio byte taken for metadata, makes the strings
  // differ.
  EXPECT_TRUE(got == *src_) << got.size() << " of " << src_->size();
  EXPECT_EQ(titles, (std::vector<std::string>{"Pierwszy", "Drugi", "Zażółć gęślą"}));
  // The lower bound is 100500 / 1024 = 98. The upper one allows 3300 bytes more, which gives 101;
  // the six blocks sent take 166 bytes.
  EXPECT_GE(st.received_kb, src_->size() / 1024);  // the audio and the metadata blocks
  EXPECT_LE(st.received_kb, (src_->size() + 100 * 33) / 1024);

  std::string log;
  ASSERT_TRUE(kvt::read_file(dir_ + "/requests.log", log));
  // The log is appended to by each request of the suite, so the header block is searched for and
  // not compared with the whole file. The order of the header lines counts here, and Icy-MetaData:
  // 1 is what asks a server for titles.
  EXPECT_NE(log.find("GET /icy.mp3 HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                     "\r\nUser-Agent: Korvane Pelvaron/1.0 (Amiga)\r\nAccept: */*\r\nIcy-MetaData: 1\r\n"
                     "Connection: close"),
            std::string::npos)
      << log;
}

// The expected prebuffer is the bit rate times 125 bytes a second times buffer_s, and the ring is
// twice that, held between 65536 and 524288. For 320 and 4 s: 40000 * 4 = 160000, ring 320000. For
// 128 and 20 s the ring would be 640000 and is cut to 524288; for 8 and 1 s it would be 2000 and
// is raised to 65536. No rate, or 600, is sized as 128.
TEST_F(Stream, RingAndPrebufferFollowTheBitRate) {
  struct Case {
    const char* br;
    int buffer_s;
    int64_t ring, pre;
  } cases[] = {
      {"none", 4, 128000, 64000}, {"64", 4, 65536, 32000},  {"320", 4, 320000, 160000},
      {"600", 4, 128000, 64000},  {"128", 20, 524288, 320000}, {"8", 1, 65536, 1000},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(pvt::open(url(std::string("/br/") + c.br + ".mp3"), c.buffer_s), 1) << c.br << st.message;
    EXPECT_EQ(ring_cap, c.ring) << c.br;
    EXPECT_EQ(prebuf, c.pre) << c.br;
    // The status repeats the header's number even where the sizes ignore it: 600 is reported as
    // 600, and a missing header as 0.
    EXPECT_EQ(st.bitrate, c.br[0] == 'n' ? 0 : atoi(c.br));
    std::string got;
    // The body is 1000 bytes, which reaches the prebuffer only in the last case. In the others the
    // stream ends before the prebuffer fills, and the bytes must still come out.
    ASSERT_TRUE(pvt::drain(&got, 600));
    EXPECT_EQ(got, src_->substr(0, 1000)) << c.br;
  }
}

TEST_F(Stream, PlaylistsLeadToTheStream) {
  ASSERT_EQ(pvt::open(url("/list.m3u")), 1) << st.message;  // M3U -> PLS -> the ICY stream
  // The status holds the address at the end of the chain, not the playlist that was asked for.
  EXPECT_STREQ(st.url, url("/icy.mp3").c_str());
  EXPECT_STREQ(st.station, "Test FM");
  std::string got;
  ASSERT_TRUE(pvt::drain(&got, 3000));
  EXPECT_TRUE(got == *src_);
}

TEST_F(Stream, KindsByTypeAndAddress) {
  ASSERT_EQ(pvt::open(url("/aacp")), 1);
  EXPECT_EQ(g_aac, 1);
  ASSERT_EQ(pvt::open(url("/bytes.aac")), 1);  // the type says nothing: the address does
  EXPECT_EQ(g_aac, 1);
  // Opening an MP3 after two AAC streams shows that the flag is set anew by an open and does not
  // stick.
  ASSERT_EQ(pvt::open(url("/br/none.mp3")), 1);
  EXPECT_EQ(g_aac, 0);
  stream_close();
}

TEST_F(Stream, FailuresSayWhy) {
  // A port that was free a moment ago and has no listener, so the connection is refused.
  const int dead = kvt::free_port();
  struct Case {
    std::string url, message;
  } cases[] = {
      {url("/loop"), "Za duzo przekierowan"},
      {url("/page.html"), "To nie jest strumien audio (strona WWW)"},
      {url("/x.ogg"), "Ta stacja nadaje w Ogg/Opus - Pelvaron gra na razie tylko MP3."},
      {url("/empty.m3u"), "Pusta playlista"},
      {url("/cut.m3u"), "Pusta playlista"},  // the cut address is not followed
      {url("/missing"), "Serwer odpowiedzial: HTTP 404"},
      {url("/silent"), "Serwer nie odpowiada"},
      {"ftp://127.0.0.1/x.mp3", "Zly adres strumienia"},
      {"no address", "Zly adres strumienia"},
      {"http://127.0.0.1:" + std::to_string(dead) + "/x.mp3", "Nie moge polaczyc z 127.0.0.1:" + std::to_string(dead)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pvt::open(c.url), 0) << c.url;
    EXPECT_EQ(st.state, RADIO_ERROR) << c.url;
    EXPECT_EQ(std::string(st.message), c.message) << c.url;
    // A failed open must leave no connection behind, whichever step it failed at.
    EXPECT_EQ(conn, nullptr);
  }
  std::string log;
  ASSERT_TRUE(kvt::read_file(dir_ + "/requests.log", log));
  size_t loops = 0;
  // p++ steps past the match just counted, or find would return it again without end. The space
  // after /loop keeps longer paths out of the count.
  for (size_t p = 0; (p = log.find("GET /loop ", p)) != std::string::npos; p++) loops++;
  // The address redirects to itself, so the count is the number of requests one open makes before
  // it gives up.
  EXPECT_EQ(loops, 8u);
}

TEST_F(Stream, StopDuringOpeningSetsNoMessage) {
  // Earlier tests can leave an error text in st, which would fail the check for an empty message.
  memset(&st, 0, sizeof st);
  snprintf(g_url, sizeof g_url, "%s", url("/icy.mp3").c_str());
  // Raised before open_stream is called directly, so the open ends with 0 as a failure does; the
  // empty message is what tells a stop from an error.
  g_stop = 1;
  EXPECT_EQ(open_stream(), 0);
  EXPECT_EQ(st.message[0], 0);
  g_stop = 0;
}

TEST_F(Stream, RequestsAreAnsweredWithTheStatus) {
  // Volume is held to 0..100: 150 becomes 100 and -5 becomes 0. The 80 set last is checked again
  // further down.
  RadioStatus s = pvt::request(RADIO_CMD_VOLUME, "", 150);
  EXPECT_EQ(s.volume, 100);
  s = pvt::request(RADIO_CMD_VOLUME, "", -5);
  EXPECT_EQ(s.volume, 0);
  pvt::request(RADIO_CMD_VOLUME, "", 80);

  // A play request while a stream plays stops it; the reply already shows the new address.
  ASSERT_EQ(pvt::open(url("/icy.mp3")), 1);
  // Cleared so that the 1 expected below can only come from the play request.
  g_play_req = 0;
  s = pvt::request(RADIO_CMD_PLAY, url("/list.pls").c_str());
  EXPECT_EQ(s.state, RADIO_CONNECTING);
  EXPECT_STREQ(s.url, url("/list.pls").c_str());
  EXPECT_EQ(s.station[0], 0);
  EXPECT_EQ(g_stop, 1);
  EXPECT_EQ(g_play_req, 1);
  EXPECT_STREQ(g_url, url("/list.pls").c_str());
  pump(10, 0);
  std::string got;
  pvt::drain(&got, 1);  // a stopped stream's pump still answers requests
  // Stop also withdraws the play request that was still waiting.
  s = pvt::request(RADIO_CMD_STOP);
  EXPECT_EQ(g_play_req, 0);
  s = pvt::request(RADIO_CMD_STATUS);
  EXPECT_GE(s.buffer_fill, 0);
  EXPECT_LE(s.buffer_fill, 100);
  stream_close();
  g_stop = 0;

  memset(&st, 0, sizeof st);
  // An unknown command still gets a reply with the status. The zeroed st reads as idle, while the
  // volume of 80 survives the memset, so it is kept outside st.
  s = pvt::request(99);
  EXPECT_EQ(s.state, RADIO_IDLE);
  EXPECT_EQ(s.volume, 80);

  // Errors are cut to the status field.
  set_err(std::string(300, 'e').c_str());
  EXPECT_EQ(st.state, RADIO_ERROR);
  // 300 characters are cut to 119, which leaves room for the terminating zero in 120 bytes.
  EXPECT_EQ(strlen(st.message), 119u);
}

TEST_F(Stream, CtrlCStopsAndQuits) {
  ASSERT_EQ(pvt::open(url("/icy.mp3")), 1);
  // FindTask(nullptr) is the calling task. The signal stays pending until pump looks at it, so it
  // can be sent beforehand.
  Signal(FindTask(nullptr), SIGBREAKF_CTRL_C);
  pump(60000, 0);  // returns at once
  EXPECT_EQ(g_stop, 1);
  EXPECT_EQ(g_quit, 1);
  stream_close();
  g_stop = g_quit = 0;
}

TEST_F(Stream, EndAnswersQueuedRequestsAsIdle) {
  // Set to playing so that the idle state in the reply must come from player_end and not from what
  // st held before.
  st.state = RADIO_PLAYING;
  static RadioRequest rq;
  memset(&rq, 0, sizeof rq);
  struct MsgPort* reply = CreateMsgPort();
  rq.msg.mn_ReplyPort = reply;
  rq.msg.mn_Length = sizeof rq;
  rq.command = RADIO_CMD_STATUS;
  // PutMsg only links the message into the queue, without a copy, so rq has to stay valid until it
  // is replied to. Nothing polls the port before player_end.
  PutMsg(port, &rq.msg);
  player_end();
  // GetMsg does not wait, so the reply has to be there when player_end returns.
  EXPECT_EQ(GetMsg(reply), &rq.msg);
  EXPECT_EQ(rq.status.state, RADIO_IDLE);
  Forbid();
  EXPECT_EQ(FindPort(RADIO_PORT_NAME), nullptr);
  Permit();
  DeleteMsgPort(reply);
  ASSERT_EQ(player_start(), 0);  // for the tests after this one in the same process
}

TEST_F(Stream, IdleEndKeepsARequestThatCameLast) {
  static RadioRequest rq;
  memset(&rq, 0, sizeof rq);
  struct MsgPort* reply = CreateMsgPort();
  rq.msg.mn_ReplyPort = reply;
  rq.msg.mn_Length = sizeof rq;
  rq.command = RADIO_CMD_PLAY;
  snprintf(rq.url, sizeof rq.url, "%s", url("/icy.mp3").c_str());
  PutMsg(port, &rq.msg);
  // With a request queued the player must refuse to end and keep its public port; otherwise the
  // sender would wait for a reply that never comes.
  EXPECT_EQ(idle_exit(), 0);
  Forbid();
  EXPECT_EQ(FindPort(RADIO_PORT_NAME), port);
  Permit();
  // The refused exit left the request in the queue, so the normal poll still finds and answers it.
  poll_msgs();
  EXPECT_EQ(GetMsg(reply), &rq.msg);
  EXPECT_EQ(rq.status.state, RADIO_CONNECTING);
  EXPECT_EQ(g_play_req, 1);
  g_play_req = g_stop = 0;
  // With the queue empty the same call succeeds and takes the public port away. player_end still
  // follows, and player_start then sets the player up again.
  EXPECT_EQ(idle_exit(), 1);
  Forbid();
  EXPECT_EQ(FindPort(RADIO_PORT_NAME), nullptr);
  Permit();
  player_end();
  DeleteMsgPort(reply);
  ASSERT_EQ(player_start(), 0);
}

TEST(PlayerText, TranslatesNothing) {
  const char* t = "Nie znaleziono serwera %s";
  // Both sides are char pointers, so this compares addresses: the very same pointer must come
  // back, and null passes through as null.
  EXPECT_EQ(TR(t), t);
  EXPECT_EQ(TR(nullptr), nullptr);
}

}  // namespace
