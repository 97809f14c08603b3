// The paste service: files gathered by their tail or head, and the upload tried on four loopback stand-ins in
// turn, each body checked against Python's own percent-encoding.
#include <gtest/gtest.h>

#include <string>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "browser/page_reader.h"
#include "browser/user_pages.h"
#include "base/zone.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "support/peers.h"

// Checks the paste upload, the gathering of files and the generated about:paste pages from outside
// the program. For uploads, start_service runs a loopback script and points one service slot at
// it. The script stores each request it receives in dir_, and body_of and head_of read it back, so
// the assertions look at the bytes really sent. Page tests pass the generated HTML through
// html5lib instead. The tests share the program's globals paste_link and last_saved_url, so they
// set them before relying on them.
extern char last_saved_url[1536];

namespace {

using up::BrowserTest;

// Answers every POST as its mode says and keeps the last request whole in <dir>/<mode>.req.
const char kStandIn[] = R"PY(
import sys, os
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peerlib import serve_forever, read_request
port, mode, out = int(sys.argv[1]), sys.argv[2], sys.argv[3]
answers = {
    'noaddr': (200, b'thanks for the paste'),
    'err': (500, b'<html><h1>Server\r\n\r\nError</h1></html>'),
    'empty': (200, b'https://paste.test/abc EmptyPaste'),
    'ok': (200, b'http://paste.test/xyz123456\n'),
}
def handle(c):
    got = read_request(c, b'')
    if got is None: return
    head, raw, rest = got
    with open(os.path.join(out, mode + '.req.tmp'), 'wb') as f: f.write(raw)
    os.rename(os.path.join(out, mode + '.req.tmp'), os.path.join(out, mode + '.req'))
    st, body = answers[mode]
    c.sendall(b'HTTP/1.1 %d X\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % (st, len(body)) + body)
    c.close()
serve_forever(port, handle)
)PY";

class Paste : public BrowserTest {
 protected:
  // The Proc objects are locals of the test bodies, so their destructors have already run when
  // this is called. Pooled connections and service addresses that refer to those scripts must not
  // reach the next test.
  void TearDown() override {
    http_pool_flush();
    svc_reset();
    BrowserTest::TearDown();
  }
  // The mode selects the script's answer and also names the script and its request file, so
  // services started in one test need different modes or they overwrite each other's record. The
  // caller owns the Proc and must keep it in scope while uploading. The checks are EXPECT because
  // gtest's ASSERT macros need a void function.
  std::string start_service(kvt::Proc& p, Svc s, const char* mode) {
    const int port = kvt::free_port();
    EXPECT_TRUE(kvt::spawn_script(p, dir_, std::string("standin_") + mode + ".py", kStandIn, port, {mode, dir_}));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/api/";
    EXPECT_EQ(svc_set(s, url.c_str()), 1);
    return url;
  }
  std::string body_of(const char* mode) {
    std::string raw;
    // No request file means the service was never contacted, and tests compare with this marker to
    // prove it. The script writes to a .tmp name and renames it afterwards, so a file found here
    // is complete.
    if (!kvt::read_file(dir_ + "/" + mode + ".req", raw)) return "<none>";
    const size_t e = raw.find("\r\n\r\n");
    return e == std::string::npos ? raw : raw.substr(e + 4);
  }
  std::string head_of(const char* mode) {
    std::string raw;
    kvt::read_file(dir_ + "/" + mode + ".req", raw);
    // The cut drops the blank line and the last header's line end, but each header still has
    // "\r\n" before it. Searching for "\r\nName:" therefore matches only at the start of a header
    // line.
    return raw.substr(0, raw.find("\r\n\r\n"));
  }
  // gtest builds a new fixture object for each test, so this initializer runs once per test.
  std::string dir_ = kvt::tmpdir("paste");
};

// An independent reference for the program's encoder. With safe='' a slash is encoded too, and a
// space becomes %20, not a plus. The text goes through stdin and is read as bytes, so its "\r\n"
// and UTF-8 sequences arrive unchanged.
std::string py_quote(const std::string& text) {
  std::string out;
  kvt::run({kvt::python(), "-c",
            "import sys, urllib.parse; sys.stdout.write(urllib.parse.quote(sys.stdin.buffer.read(), safe=''))"},
           &out, text);
  return out;
}

// The paste add-on's own page is the paste page without a query.
TEST_F(Paste, TheAddOnPageIsThePastePage) {
  const std::string addon = page("about:addon?id=paste");
  // Without this, two empty pages would pass as equal.
  EXPECT_FALSE(addon.empty());
  EXPECT_EQ(addon, page("about:paste"));
}

TEST_F(Paste, ServicesTriedInTurnUntilOneGivesALink) {
  kvt::Proc a, b, c, d;
  start_service(a, Svc::paste1, "noaddr");
  start_service(b, Svc::paste2, "err");
  start_service(c, Svc::paste3, "empty");
  start_service(d, Svc::paste4, "ok");
  // Mixes two-byte UTF-8 letters, characters reserved in forms, the unreserved ~-._ and control
  // characters, so an encoder that is wrong about one of these groups differs from Python's
  // result.
  const std::string text = "Korvane 0.9.598\nza\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 & =?/+%~-._ \"<b>\"\r\n\tend";
  char err[400];
  paste_link[0] = 0;
  // The first answer has no address, the second is a 500, and the third holds an address but also
  // the word EmptyPaste, so it must be passed over as well. Only the fourth counts as success.
  ASSERT_EQ(paste_upload(&b_, text.data(), text.size(), err, sizeof err), 1) << err;
  // An http link comes back as https.
  EXPECT_STREQ(paste_link, "https://paste.test/xyz123456");
  const std::string q = py_quote(text);
  // A failed Python run would leave q empty and make the comparisons below meaningless.
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(body_of("noaddr"), "format=url&expires=2592000&content=" + q);
  EXPECT_EQ(body_of("err"), "expiry=1month&raw=" + q);
  EXPECT_EQ(body_of("empty"), "paste=" + q);
  // The fourth service takes the text itself as the body, with no field name and no encoding,
  // hence the text/plain check that follows.
  EXPECT_EQ(body_of("ok"), text);
  EXPECT_NE(head_of("ok").find("\r\nContent-Type: text/plain; charset=utf-8"), std::string::npos) << head_of("ok");
  EXPECT_EQ(head_of("ok").find("x-www-form-urlencoded"), std::string::npos) << head_of("ok");
  EXPECT_NE(head_of("noaddr").find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
  EXPECT_NE(head_of("noaddr").find("User-Agent: Korvane/0.9.598 (AmigaOS; paste)"), std::string::npos);
}

TEST_F(Paste, EveryRefusalIsCollected) {
  kvt::Proc a, b, c;
  start_service(a, Svc::paste1, "noaddr");
  start_service(b, Svc::paste2, "err");
  start_service(c, Svc::paste3, "empty");
  // No script is started on this port, so the fourth attempt fails without an HTTP answer.
  ASSERT_EQ(svc_set(Svc::paste4, ("http://127.0.0.1:" + std::to_string(kvt::free_port()) + "/").c_str()), 1);
  char err[400];
  // A link from an earlier upload must survive a failed one, so the variable is filled first, not
  // cleared.
  snprintf(paste_link, sizeof paste_link, "%s", "https://old.test/kept");
  ASSERT_EQ(paste_upload(&b_, "x", 1, err, sizeof err), 0);
  EXPECT_STREQ(paste_link, "https://old.test/kept");
  const std::string e = err;
  // The 500 body is "<html><h1>Server\r\n\r\nError</h1></html>": its tags are dropped and the run
  // of line ends becomes one space, giving "Server Error". The last reason depends on the
  // connection failure, so only its label is compared.
  EXPECT_EQ(e.find("127.0.0.1: HTTP 200 thanks for the paste; 127.0.0.1: HTTP 500 Server Error; "
                   "127.0.0.1: HTTP 200 https://paste.test/abc EmptyPaste; 127.0.0.1: "),
            0u)
      << e;
  EXPECT_GT(e.size(), e.rfind("127.0.0.1: ") + 11) << e;
}

TEST_F(Paste, FilesTakenByTailOrHead) {
  plat_mkdir("PROGDIR:Log");
  std::string log;
  for (int i = 0; log.size() < 100000; i++) log += "line " + std::to_string(i) + "\n";
  // The loop stops at or just past 100000 bytes; cutting to exactly that size makes the sizes in
  // the headings predictable.
  log.resize(100000);
  PlatFile f = plat_fopen_w("PROGDIR:Log/big.log");
  ASSERT_NE(f, PlatFile(0));
  plat_fwrite(f, log.data(), int64_t(log.size()));
  plat_fclose(f);
  std::string buf(300000, '\0');
  size_t len = 0;
  // The last argument chooses the end (0) or the beginning (1) of a file larger than the cap. Here
  // the tail starts at byte 100000 - 49152 = 50848, while the heading still gives the full size.
  // Each call appends at len and moves it forward, so the later checks compare only what lies past
  // the previous length.
  ASSERT_EQ(paste_file(buf.data(), &len, buf.size(), "PROGDIR:Log/big.log", 49152, 0), 1);
  std::string want = "\n===== PROGDIR:Log/big.log (100000 B, koniec) =====\n" + log.substr(100000 - 49152);
  EXPECT_EQ(std::string(buf.data(), len), want);
  const size_t first = len;
  ASSERT_EQ(paste_file(buf.data(), &len, buf.size(), "PROGDIR:Log/big.log", 1000, 1), 1);
  EXPECT_EQ(std::string(buf.data() + first, len - first),
            "\n===== PROGDIR:Log/big.log (100000 B, poczatek) =====\n" + log.substr(0, 1000));
  // A file within its cap comes whole, with no mark; a missing one or one that does not fit adds nothing.
  const size_t second = len;
  ASSERT_EQ(paste_file(buf.data(), &len, buf.size(), "PROGDIR:Log/big.log", 200000, 0), 1);
  EXPECT_EQ(std::string(buf.data() + second, len - second), "\n===== PROGDIR:Log/big.log (100000 B) =====\n" + log);
  const size_t before = len;
  EXPECT_EQ(paste_file(buf.data(), &len, buf.size(), "PROGDIR:Log/none.log", 100, 0), 0);
  // A capacity of len + 100 leaves 100 bytes free, far too few for the 49152-byte tail.
  EXPECT_EQ(paste_file(buf.data(), &len, len + 100, "PROGDIR:Log/big.log", 49152, 0), 0);
  EXPECT_EQ(len, before);
}

TEST_F(Paste, PageKeepsOutsideTextsAsText) {
  // The element and attribute names are ones the html5lib reader reports in bad, so any escape
  // from text into markup shows up there. The quotes try to end an attribute value, and the &
  // tries to split the query.
  const std::string hostile = "http://x.test/?a=<injected evil=1>&b=\"'";
  char enc[600];
  url_enc(hostile.c_str(), enc, sizeof enc);
  pr::Page p = pr::html5(page(("about:paste?err=" + std::string(enc)).c_str()));
  ASSERT_TRUE(p.error.empty()) << p.error;
  EXPECT_TRUE(p.bad.empty());
  EXPECT_TRUE(p.has_text(hostile));
  ASSERT_EQ(p.forms.size(), 1u);
  EXPECT_EQ(p.forms[0].action, "about:paste-send");

  // Report mode for a page whose files were not saved: the address in the text, three logs, the reload link.
  last_saved_url[0] = 0;
  p = pr::html5(page(("about:paste?report=" + std::string(enc)).c_str()));
  EXPECT_TRUE(p.bad.empty());
  EXPECT_TRUE(p.has_text("page problem:\n" + hostile + "\n\n"));
  int boxes = 0;
  // Adds one for each checkbox, since the comparison yields 0 or 1.
  for (const pr::Field& f : p.forms.at(0).fields) boxes += f.type == "checkbox";
  EXPECT_EQ(boxes, 3);
  ASSERT_FALSE(p.links.empty());
  const std::string dbg = p.links[0];
  ASSERT_EQ(dbg.rfind("about:paste-dbg?", 0), 0u) << dbg;
  // The address must stay percent-encoded inside the link; a raw quote, bracket or space could end
  // the href early.
  EXPECT_EQ(dbg.find_first_of("<>\"' "), std::string::npos) << dbg;
  char back[600];
  // Skips the 16 characters of "about:paste-dbg?". The copy is needed because pct_decode works in
  // place.
  snprintf(back, sizeof back, "%s", dbg.c_str() + 16);
  pct_decode(back);
  EXPECT_EQ(back, hostile);
  // With a saved page recorded for the reported address, the form offers three more checkboxes,
  // six instead of three.
  snprintf(last_saved_url, sizeof last_saved_url, "%s", hostile.c_str());
  p = pr::html5(page(("about:paste?report=" + std::string(enc)).c_str()));
  boxes = 0;
  for (const pr::Field& f : p.forms.at(0).fields) boxes += f.type == "checkbox";
  EXPECT_EQ(boxes, 6);
  last_saved_url[0] = 0;

  // A returned link that is no web address is not offered as a link.
  snprintf(paste_link, sizeof paste_link, "%s", "javascript:alert(1)");
  p = pr::html5(page("about:paste?ok"));
  for (const std::string& l : p.links) EXPECT_EQ(l.find("javascript:"), std::string::npos) << l;
  snprintf(paste_link, sizeof paste_link, "%s", "https://p.test/a\"<injected>");
  p = pr::html5(page("about:paste?ok"));
  EXPECT_TRUE(p.bad.empty());
  // html5lib has already decoded the entities, so the raw quote and brackets here show that the
  // whole address stayed inside one href.
  EXPECT_TRUE(p.has_link("korvane-copy:https://p.test/a\"<injected>"));
}

TEST_F(Paste, SendAttachesNamedFilesButNeverTheUsersOwn) {
  kvt::Proc d;
  start_service(d, Svc::paste4, "ok");
  plat_mkdir("PROGDIR:Log");
  plat_mkdir("PROGDIR:User");
  auto put = [](const char* path, const std::string& data) {
    PlatFile f = plat_fopen_w(path);
    ASSERT_NE(f, PlatFile(0)) << path;
    plat_fwrite(f, data.data(), int64_t(data.size()));
    plat_fclose(f);
  };
  put("PROGDIR:Log/Korvane.log", "debug line\n");
  put("PROGDIR:User/Cookies.txt", "session=SECRET\n");
  put("PROGDIR:Log/with space.txt", "spaced file\n");
  // The explicit length keeps the zero bytes; built from the bare literal, the string would end
  // after its first byte.
  put("PROGDIR:Log/bin.dat", std::string("\x01\0\0\0\0\0\x02", 7));
  for (int i = 1; i <= 9; i++) put(("PROGDIR:Log/f" + std::to_string(i)).c_str(), "file " + std::to_string(i) + "\n");
  Tab* t = br_new_tab(&b_, "about:paste");
  ASSERT_NE(t, nullptr);
  // From anywhere but the paste page's own form nothing is sent.
  b_.post_body = zone_strdup(b_.zone, "text=hello");
  EXPECT_EQ(br_navigate(&b_, t, "about:paste-send", 1), 1);
  EXPECT_STREQ(t->url, "about:paste");
  // This has to come before the accepted send below, because the request file stays in dir_ once
  // written.
  EXPECT_EQ(body_of("ok"), "<none>");
  zone_free(b_.post_body);

  // Spaces, a comma and a semicolon separate the names, and quotes protect a name with a space.
  // Refused names use up places too: the cookie file, bin.dat and the missing file are second to
  // fourth, f4 is the eighth and still goes, f9 is the ninth and is left out.
  const std::string files = "\"PROGDIR:Log/with space.txt\" PROGDIR:User/Cookies.txt,PROGDIR:Log/bin.dat;"
                            "PROGDIR:Log/missing PROGDIR:Log/f1 PROGDIR:Log/f2 PROGDIR:Log/f3 PROGDIR:Log/f4 "
                            "PROGDIR:Log/f9";
  char enc[1024];
  url_enc(files.c_str(), enc, sizeof enc);
  b_.post_body = zone_strdup(b_.zone, (std::string("text=hello+there&l_dbg=1&files=") + enc).c_str());
  // The refused send above ran without this flag, which is what lets the send command through.
  b_.trusted = 1;
  br_navigate(&b_, t, "about:paste-send", 1);
  b_.post_body = nullptr;
  EXPECT_STREQ(t->url, "about:paste?ok");
  const std::string sent = body_of("ok");
  EXPECT_EQ(sent.rfind("Korvane 0.9.598\nhello there\n===== PROGDIR:Log/Korvane.log (11 B) =====\ndebug line\n", 0),
            0u)
      << sent;
  EXPECT_NE(sent.find("===== PROGDIR:Log/with space.txt (12 B) =====\nspaced file\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("SECRET"), std::string::npos) << sent;
  // A refused file still gets a heading, with the reason after the colon in place of its contents.
  EXPECT_NE(sent.find("===== PROGDIR:User/Cookies.txt: "), std::string::npos) << sent;
  EXPECT_NE(sent.find(std::string("===== PROGDIR:Log/bin.dat: ") + TR("plik binarny - pominiety")),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find(std::string("===== PROGDIR:Log/missing: ") + TR("nie moge otworzyc pliku")),
            std::string::npos)
      << sent;
  EXPECT_NE(sent.find("file 4\n"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("file 9"), std::string::npos) << sent;  // the ninth name

  // An empty send asks for a text.
  Tab* u = br_new_tab(&b_, "about:paste");
  ASSERT_NE(u, nullptr);
  b_.post_body = zone_strdup(b_.zone, "text=");
  b_.trusted = 1;
  br_navigate(&b_, u, "about:paste-send", 1);
  b_.post_body = nullptr;
  // The error travels in the page's own query, so the tab ends on the paste page with the message
  // shown as text.
  EXPECT_EQ(std::string(u->url).rfind("about:paste?err=", 0), 0u) << u->url;
  EXPECT_NE(text_of(u).find(TR("Pusto - wpisz tekst albo zaznacz dziennik")), std::string::npos) << text_of(u);
}

}  // namespace
