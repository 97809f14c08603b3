// The FTP client against pyftpdlib on loopback (a user with a password and no anonymous access, listings,
// byte-exact files, missing paths, logins remembered for the session, a server that refuses EPSV and names a
// foreign address in its PASV reply) and against a scripted server: DOS listings, multi-line replies, refused
// greetings and logins, hostile PASV replies and transfers cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/lang.h"
#include "base/zone.h"
#include "net/download.h"
#include "net/ftp.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// Drives the FTP side of http_open, http_get and the download table against servers on loopback
// and checks status, error text, page markup and bytes. Two pyftpdlib processes serve one
// directory tree to the whole suite, one plain and one without EPSV; behaviour they cannot show
// comes from a k_scripted process that a test starts for itself. Remembered logins are state
// shared by the whole process, so SetUp clears them. A test that asks the pyftpdlib servers for a
// URL without a password must first store a login, through a full URL or ftp_cred_set.
const char* k_server = R"PY(import sys, logging
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
logging.basicConfig(level=logging.WARNING)
port, root, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
auth = DummyAuthorizer()
auth.add_user('ola', 'tajne', root, perm='elr')
class H(FTPHandler):
    pass
H.authorizer = auth
H.auth_failed_timeout = 0
if mode == 'pasv':
    H.proto_cmds = {k: v for k, v in FTPHandler.proto_cmds.items() if k != 'EPSV'}
    H.masquerade_address = '192.0.2.7'
FTPServer(('127.0.0.1', port), H).serve_forever()
)PY";

// A scripted server of another kind, as its mode says: "dos" sends multi-line replies, asks no password and
// lists in DOS style; "busy" refuses the session, "silent" closes at once, "odd" and "drop" answer USER with an
// unknown reply or not at all; "badpasv" refuses EPSV and names a port out of range in its PASV reply. RETR
// sends 3000 bytes and closes the data connection normally; only the final reply tells a file cut short
// (cut.bin: 426) from a whole one, and together.bin sends it all before the first reply is read.
const char* k_scripted = R"PY(import socket, sys
from peerlib import serve_forever
port, mode = int(sys.argv[1]), sys.argv[2]
LIST = (b'12-01-20  10:00AM       <DIR>          Sub Dir\r\n'
        b'12-01-20  10:05PM              1234567 report.pdf\r\n'
        b'12-01-20  10:06PM                    0 a<b>.txt\r\n'
        b'total 3\r\n.\r\n')
def session(c):
    if mode == 'busy':
        c.sendall(b'421 Too many users, sorry\r\n')
    if mode in ('busy', 'silent'):
        c.close()
        return
    f = c.makefile('rb')
    c.sendall(b'220-Welcome\r\n220-second line\r\n220 ready\r\n')
    dls = None
    while True:
        line = f.readline()
        if not line:
            break
        words = line.strip().split(b' ', 1)
        cmd = words[0].upper()
        arg = words[1] if len(words) > 1 else b''
        if cmd == b'USER':
            if mode == 'odd':
                c.sendall(b'500 odd reply\r\n')
            if mode in ('odd', 'drop'):
                break
            c.sendall(b'230 no password here\r\n')
        elif cmd == b'CWD':
            if arg.endswith(b'.bin'):
                c.sendall(b'550 not a directory\r\n')
            else:
                c.sendall(b'250-changing\r\n250 ok\r\n')
        elif cmd == b'TYPE':
            c.sendall(b'200 ok\r\n')
        elif cmd == b'EPSV' and mode != 'badpasv':
            dls = socket.socket()
            dls.bind(('127.0.0.1', 0))
            dls.listen(1)
            c.sendall(b'229 Entering Extended Passive Mode (|||%d|)\r\n' % dls.getsockname()[1])
        elif cmd == b'PASV' and mode == 'badpasv':
            c.sendall(b'227 Entering Passive Mode (127,0,0,1,99999999999999999999,5)\r\n')
        elif cmd == b'LIST':
            c.sendall(b'150 here\r\n')
            d, _ = dls.accept()
            d.sendall(LIST)
            d.close()
            c.sendall(b'226 done\r\n')
        elif cmd == b'RETR':
            d, _ = dls.accept()
            if arg == b'together.bin':
                d.sendall(b'x' * 3000)
                d.close()
                c.sendall(b'150 here\r\n226 done\r\n')
                continue
            c.sendall(b'150 here\r\n')
            d.sendall(b'x' * 3000)
            d.close()
            c.sendall(b'426 transfer aborted\r\n' if arg == b'cut.bin' else b'226 done\r\n')
        else:
            c.sendall(b'502 no\r\n')
    c.close()
serve_forever(port, session, 8)
)PY";

// The generator starts from a fixed seed, so each call returns the same 300000 bytes. Tests call
// it again to compare with what arrived instead of keeping a copy.
std::string blob() {
  std::string s;
  uint32_t x = 12345;
  for (int i = 0; i < 300000; i++) {
    x = x * 1103515245 + 12345;
    // The shift leaves nine bits and the cast keeps eight of them, bits 23 to 30 of x. The low
    // bits of such a generator repeat after very few steps, so they would make a poor test of byte
    // order.
    s += char(x >> 23);
  }
  return s;
}

// The servers and their tree are made once and only read: the 'elr' rights let the user change
// directory, list and retrieve, not write. The zone and the login table start fresh for each test.
class Ftp : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    // The error texts and the parent row compared below are the Polish ones.
    lang_set("pl");
    // The fixture's URLs name localhost, and this entry gives that name the address the servers
    // bind to.
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    const std::string d = kvt::tmpdir("ftp");
    const std::string www = d + "/www";
    mkdir(www.c_str(), 0755);
    mkdir((www + "/pub").c_str(), 0755);
    // The space and the ampersand make the listing encode one name in two ways: a%20b%26c/ in the
    // link and a b&amp;c/ in the text.
    mkdir((www + "/a b&c").c_str(), 0755);
    kvt::write_file(www + "/data.bin", blob());
    kvt::write_file(www + "/readme.txt", "hello\n");
    kvt::write_file(www + "/pub/inner.txt", "inner\n");
    // A Unix style listing shows this entry as "link.txt -> readme.txt", which the page has to cut
    // back to the name.
    symlink("readme.txt", (www + "/link.txt").c_str());
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    // The script reads the port, the root and the mode in this order from its arguments.
    ASSERT_TRUE(kvt::spawn_script(*server_, d, "server.py", k_server, port_, {www, "plain"}));
    pasv_port_ = kvt::free_port();
    pasv_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*pasv_, d, "server.py", k_server, pasv_port_, {www, "pasv"}));
  }
  // A failed ASSERT in SetUpTestSuite returns early and may leave pasv_ null. Static pointers
  // start as null and deleting null does nothing, so this works in that case too.
  static void TearDownTestSuite() {
    delete server_;
    delete pasv_;
  }
  void SetUp() override {
    zone_ = zone_create("ftp", 0);
    // Without this, a login stored by one test would let a URL with no user succeed in the next,
    // where 401 is expected.
    ftp_cred_clear();
  }
  void TearDown() override { zone_destroy(zone_); }

  // The login carries its own "@", so "ola@" names a user and "" names none. Port 0 stands for the
  // plain server.
  static std::string url(const std::string& login, const std::string& path, int port = 0) {
    return "ftp://" + login + "localhost:" + std::to_string(port ? port : port_) + path;
  }
  // The whole body of a URL, or "" with the HttpInfo telling why.
  std::string get(const std::string& u, HttpInfo* info) {
    HttpRequest* r = http_open(zone_, u.c_str(), info);
    if (!r) return "";
    std::string out;
    char buf[5000];
    // The loop ends on 0 and on a negative result alike, so a failed read shows only as a shorter
    // body. The 300000 byte file takes at least 60 rounds with this buffer.
    for (int k; (k = http_read(r, buf, sizeof buf)) > 0;) out.append(buf, size_t(k));
    http_close(r);
    return out;
  }

  // Starts the scripted server in the given mode; its port.
  static int scripted(kvt::Proc& p, const char* mode) {
    const int port = kvt::free_port();
    // EXPECT is used because gtest's ASSERT macros need a function that returns void. If the start
    // fails, the port is still returned and the caller's request fails as well.
    EXPECT_TRUE(kvt::spawn_script(p, kvt::tmpdir(std::string("ftp-") + mode), "server.py", k_scripted, port, {mode}));
    return port;
  }

  static int port_, pasv_port_;
  static kvt::Proc *server_, *pasv_;
  Zone* zone_ = nullptr;
};
int Ftp::port_, Ftp::pasv_port_;
kvt::Proc *Ftp::server_, *Ftp::pasv_;

TEST_F(Ftp, ListingPageOrdersDirectoriesFirstAndEscapes) {
  HttpInfo info;
  const std::string page = get(url("ola:tajne@", "/"), &info);
  ASSERT_EQ(info.status, 200) << info.error;
  EXPECT_STREQ(info.content_type, "text/html");
  // The page is built from the listing, yet its announced length must match what was read to the
  // byte.
  EXPECT_EQ(info.content_length, int64_t(page.size()));
  EXPECT_NE(page.find("<title>ftp://ola@localhost:"), std::string::npos) << page;  // no password in the page
  EXPECT_EQ(page.find("tajne"), std::string::npos);
  EXPECT_EQ(page.find("katalog wyzej"), std::string::npos);  // the root has no parent row
  const size_t pub = page.find("<a href=\"pub/\">pub/</a>");
  const size_t odd = page.find("<a href=\"a%20b%26c/\">a b&amp;c/</a>");
  // 300000 / 1024 is 292.97, shown rounded as 293 KB.
  const size_t data = page.find("<a href=\"data.bin\">data.bin</a></td><td align=\"right\">293 KB</td>");
  const size_t link = page.find("<a href=\"link.txt\">link.txt</a>");
  // These checks come before the comparisons because npos is the largest size_t: a missing
  // data.bin row would make "pub < data" true.
  ASSERT_NE(pub, std::string::npos) << page;
  ASSERT_NE(odd, std::string::npos) << page;
  ASSERT_NE(data, std::string::npos) << page;
  ASSERT_NE(link, std::string::npos) << page;
  // By name alone "pub" would come after "data.bin", so this holds only when directories are put
  // first.
  EXPECT_LT(pub, data);
  EXPECT_LT(odd, data);
  EXPECT_EQ(page.find("-&gt;"), std::string::npos);  // a link shows its name only
  EXPECT_EQ(page.find(">.</a>"), std::string::npos);
  EXPECT_EQ(page.find("readme.txt</a></td><td align=\"right\">6 B</td>") != std::string::npos, true) << page;
}

TEST_F(Ftp, RememberedLoginServesFilesAndDirectoriesWithoutSlash) {
  HttpInfo info;
  get(url("ola:tajne@", "/readme.txt"), &info);
  // This fetch is here for its login, which the requests below rely on; its body is not looked at.
  ASSERT_EQ(info.status, 200) << info.error;

  // No user in the URL: the login stored for the host.
  const std::string bin = get(url("", "/data.bin"), &info);
  ASSERT_EQ(info.status, 200) << info.error;
  EXPECT_EQ(info.content_length, int64_t(blob().size()));
  EXPECT_STREQ(info.content_type, "application/octet-stream");
  EXPECT_STREQ(info.disposition, "attachment; filename=\"data.bin\"");
  // Comparing inside EXPECT_TRUE keeps 300000 raw bytes out of the failure message.
  EXPECT_TRUE(bin == blob());

  // A user without a password: that user's stored password.
  const std::string txt = get(url("ola@", "/readme.txt"), &info);
  EXPECT_EQ(info.status, 200) << info.error;
  EXPECT_STREQ(info.content_type, "text/plain");
  EXPECT_EQ(txt, "hello\n");

  const std::string page = get(url("", "/pub"), &info);
  ASSERT_EQ(info.status, 200) << info.error;
  // The slash is added to the reported address because the page's links are relative: "inner.txt"
  // resolves under /pub/ only if the base ends in a slash.
  EXPECT_EQ(std::string(info.url), url("", "/pub/"));
  EXPECT_NE(page.find("<a href=\"../\">..</a> (katalog wyzej)"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"inner.txt\">"), std::string::npos);
}

TEST_F(Ftp, MissingPathsAndRefusedLogins) {
  struct Case {
    std::string url;
    int status;
    // Only the beginning of the message; the comparison stops at this text's length, so what
    // follows the colon is left open.
    const char* error;
  } cases[] = {
      {url("", "/"), 401, "Logowanie FTP nieudane: "},  // no anonymous access
      {url("ola:zle@", "/"), 401, "Logowanie FTP nieudane: "},
      {url("ola@", "/"), 401, "Serwer FTP wymaga hasla"},
      {url("ola:tajne@", "/brak.bin"), 404, "Nie ma takiego pliku: "},
      {url("ola:tajne@", "/brak/"), 404, "Nie ma takiego katalogu: "},
  };
  for (const Case& c : cases) {
    // The cases with a missing path log in successfully before they fail. Clearing here keeps such
    // a login from reaching a later case, so the order of the table does not matter.
    ftp_cred_clear();
    HttpInfo info;
    HttpRequest* r = http_open(zone_, c.url.c_str(), &info);
    EXPECT_EQ(r, nullptr) << c.url;
    EXPECT_EQ(info.status, c.status) << c.url;
    EXPECT_EQ(strncmp(info.error, c.error, strlen(c.error)), 0) << c.url << ": " << info.error;
  }
  // A failed login is not remembered.
  ftp_cred_clear();
  HttpInfo info;
  get(url("ola:zle@", "/"), &info);
  get(url("", "/"), &info);
  EXPECT_EQ(info.status, 401);
}

TEST_F(Ftp, PassiveReplyAddressIsIgnored) {
  // EPSV is refused and PASV names 192.0.2.7; the data still come from the URL's host.
  HttpInfo info;
  const std::string bin = get(url("ola:tajne@", "/data.bin", pasv_port_), &info);
  ASSERT_EQ(info.status, 200) << info.error;
  EXPECT_TRUE(bin == blob());
  // A listing opens a data connection of its own, so it must ignore the address too. It logs in
  // with what the fetch above stored.
  const std::string page = get(url("", "/", pasv_port_), &info);
  EXPECT_NE(page.find("data.bin"), std::string::npos) << info.error;
}

TEST_F(Ftp, LoginTableKeepsEightHostsNewestFirst) {
  for (int i = 0; i < 9; i++) ftp_cred_set(("h" + std::to_string(i)).c_str(), "u", "p");
  ftp_cred_set("h3", "u", "nowe");  // refreshed and moved to the front
  // h0 fell out: the server is reached under that name only by the URL's own login.
  HttpInfo info;
  get(url("", "/"), &info);
  // None of the stored hosts is localhost, so there is no login to offer and the server refuses.
  EXPECT_EQ(info.status, 401);
  // The new entry must be found at once although the table was already filled by other hosts.
  ftp_cred_set("localhost", "ola", "tajne");
  get(url("", "/"), &info);
  EXPECT_EQ(info.status, 200) << info.error;
}

TEST_F(Ftp, RefusedGreetingsAndLogins) {
  // Text after the colon is the server's reply without its code: "421 Too many users, sorry" ends
  // as "Too many users, sorry". A server that closes before it says anything leaves "-".
  const struct {
    const char* mode;
    const char* error;
  } cases[] = {
      {"busy", "Serwer FTP odmowil polaczenia: Too many users, sorry"},
      {"silent", "Serwer FTP odmowil polaczenia: -"},
      {"odd", "Serwer FTP: odd reply"},
      {"drop", "Serwer FTP: polaczenie przerwane"},
  };
  for (const auto& c : cases) {
    kvt::Proc p;
    const int port = scripted(p, c.mode);
    HttpInfo info;
    // Zeroed so that the error reads as an empty string if http_open returns without writing one.
    memset(&info, 0, sizeof info);
    HttpRequest* r = http_open(zone_, ("ftp://127.0.0.1:" + std::to_string(port) + "/").c_str(), &info);
    EXPECT_EQ(r, nullptr) << c.mode;
    // The EXPECT above does not end the test, so a request that opened against expectation is
    // still closed.
    if (r) http_close(r);
    EXPECT_STREQ(info.error, c.error) << c.mode;
  }
}

TEST_F(Ftp, PassiveReplyNumbersOutOfRangeOpenNoDataConnection) {
  kvt::Proc p;
  // EPSV gets a 502 in this mode, which brings the client to PASV. The number in the place of the
  // high port byte, where 255 is the most, does not fit even 64 bits; a parser that let it wrap
  // could arrive at a port that looks valid.
  const int port = scripted(p, "badpasv");
  HttpInfo info;
  HttpRequest* r = http_open(zone_, ("ftp://localhost:" + std::to_string(port) + "/").c_str(), &info);
  EXPECT_EQ(r, nullptr);
  if (r) http_close(r);
  EXPECT_STREQ(info.error, "Serwer FTP nie otworzyl polaczenia danych");
}

TEST_F(Ftp, ATransferTheServerCutIsNotTakenWhole) {
  kvt::Proc p;
  const int port = scripted(p, "dos");
  // The script answers CWD with 550 for names ending in .bin, so they are not taken for
  // directories. For together.bin the 150 and the 226 go out in one send, so a client that reads
  // the first must keep the second for the end of the transfer.
  const struct {
    const char* name;
    int truncated;
  } cases[] = {{"whole.bin", 0}, {"together.bin", 0}, {"cut.bin", 1}};
  for (const auto& c : cases) {
    FetchResult f;
    const std::string u = "ftp://localhost:" + std::to_string(port) + "/" + c.name;
    ASSERT_EQ(http_get(zone_, u.c_str(), &f, 0, nullptr, nullptr), 1) << c.name << " " << f.error;
    // The length is 3000 even for cut.bin, and http_get returns 1 for it, so a caller can tell the
    // cut only from truncated.
    EXPECT_EQ(f.length, 3000) << c.name;
    EXPECT_EQ(f.truncated, c.truncated) << c.name;
  }
}

TEST_F(Ftp, DosListingsAndMultiLineReplies) {
  kvt::Proc p;
  const int port = scripted(p, "dos");
  HttpInfo info;
  const std::string page = get("ftp://localhost:" + std::to_string(port) + "/dir/", &info);
  ASSERT_EQ(info.status, 200) << info.error;
  const size_t dir = page.find(
      "<a href=\"Sub%20Dir/\">Sub Dir/</a></td><td align=\"right\"></td><td>&nbsp;&nbsp;&nbsp;&nbsp;12-01-20 10:00AM<");
  // 1234567 / 1048576 is 1.18, shown as 1.2 MB. The two spaces between date and time in the
  // listing become one.
  const size_t pdf = page.find(
      "<a href=\"report.pdf\">report.pdf</a></td><td align=\"right\">1.2 MB</td><td>&nbsp;&nbsp;&nbsp;&nbsp;12-01-20 10:05PM<");
  // An empty file shows "0 B", while a directory's size cell stays blank.
  const size_t odd = page.find("<a href=\"a%3Cb%3E.txt\">a&lt;b&gt;.txt</a></td><td align=\"right\">0 B</td>");
  ASSERT_NE(dir, std::string::npos) << page;
  ASSERT_NE(pdf, std::string::npos) << page;
  ASSERT_NE(odd, std::string::npos) << page;
  EXPECT_LT(dir, pdf);
  // The scripted listing ends with "total 3" and "." lines, which are not entries and must give no
  // rows.
  EXPECT_EQ(page.find("total"), std::string::npos);
  EXPECT_NE(page.find("<a href=\"../\">..</a>"), std::string::npos);
}

TEST_F(Ftp, DownloadsByteExactAndKeepsNoPassword) {
  DownloadTable t{};
  t.zone = zone_create("interfejs", 524288);
  snprintf(t.dl_dir, sizeof t.dl_dir, "PROGDIR:FtpDownloads");
  dl_list_load(&t, "PROGDIR:FtpDownloads.txt");
  Download* d = dl_fetch(&t, url("ola:tajne@", "/data.bin").c_str(), "ftp://localhost/");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->state, 0) << d->message;
  EXPECT_EQ(d->total, int64_t(blob().size()));
  // A transfer that hangs leaves the loop after 60 seconds with state still 0, and the ASSERT
  // after it reports that.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (d->state == 0 && std::chrono::steady_clock::now() < until) {
    dl_step(&t);
    // Sleeps only when there is nothing to read, so waiting does not spin. The test for a null req
    // comes first because http_ready is asked about that request.
    if (d->state == 0 && (!d->req || !http_ready(d->req))) usleep(200);
  }
  ASSERT_EQ(d->state, 1) << d->message;
  std::string got, list;
  kvt::read_file(kvt::root() + "/Progdir/FtpDownloads/data.bin", got);
  EXPECT_TRUE(got == blob());
  // The user name stays in the kept URL, which is enough to find the password remembered for that
  // user during the session.
  EXPECT_EQ(std::string(d->url), url("ola@", "/data.bin"));
  dl_list_sync(&t);
  kvt::read_file(kvt::root() + "/Progdir/FtpDownloads.txt", list);
  EXPECT_NE(list.find(url("ola@", "/data.bin")), std::string::npos) << list;
  // Searches the whole saved list, so a password in any field of it would be found, not just one
  // in the URL.
  EXPECT_EQ(list.find("tajne"), std::string::npos);
  while (t.dl_count) dl_remove(&t, 0);
  // The zone goes last, after the table that uses it has been emptied.
  zone_destroy(t.zone);
}

}  // namespace
