// The list pages: history with its search and day headers, bookmarks, and downloads on real download records
// from a loopback server; their command links carried out by the navigation.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "base/lang.h"
#include "browser/browser.h"
#include "net/download.h"
#include "net/http.h"
#include "support/peers.h"
#include "tests/browser/user_pages.h"

namespace {

// The raw string passes the \r\n escapes to Python untouched. /f.bin is a complete 5-byte
// download, while /slow.bin promises 100,000 bytes, sends 3 and sleeps, so a transfer from it
// stays unfinished for as long as a test needs. Pages under /p/ carry their own path in the title,
// which lets the history search tell them apart.
const char* k_peer = R"PY(
import sys, time
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
port = int(sys.argv[1])
def page(body, ctype='text/html; charset=utf-8'):
    return b'HTTP/1.1 200 OK\r\nContent-Type: ' + ctype.encode() + b'\r\nContent-Length: ' + \
        str(len(body)).encode() + b'\r\n\r\n' + body
def handler(c):
    buf = b''
    try:
        while True:
            r = read_request(c, buf)
            if r is None: return
            head, raw, buf = r
            path = head.split(b' ')[1].decode()
            if path == '/f.bin':
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 5\r\n\r\nhello')
            elif path == '/slow.bin':
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 100000\r\n\r\nabc')
                time.sleep(3600)
            elif path.startswith('/p/'):
                c.sendall(page(('<title>Title of %s</title><p>words' % path).encode()))
            else:
                c.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n')
    except OSError:
        pass
serve_forever(port, handler)
)PY";

// One loopback server serves the whole suite, so its port and process are static. Tests plant a
// history or bookmark file, or make real visits and downloads, then search the HTML of the about:
// page for exact links. Command links are run with br_follow_link() on a tab, as a click would.
class Lists : public up::BrowserTest {
 protected:
  static void SetUpTestSuite() {
    // A static function here hides the one in the base class, so the shared browser setup has to
    // be called by name.
    up::BrowserTest::SetUpTestSuite();
    port_ = kvt::free_port();
    server_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*server_, kvt::tmpdir("peer"), "peer.py", k_peer, port_));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string u(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  static int count(const std::string& s, const std::string& what) {
    int n = 0;
    // Moves on by one character after each hit, so overlapping matches would count separately; the
    // link texts and headers searched for here cannot overlap themselves.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
  }
  // History lines at the given ages in seconds, newest first.
  static void history(const std::vector<std::pair<uint64_t, std::string>>& lines) {
    std::string f;
    const uint64_t now = hist_now();
    for (const auto& [age, rest] : lines) f += std::to_string(now - age) + "\t1\t" + rest + "\n";
    kvt::write_file(up::user_host("History.txt"), f);
    hist_config("PROGDIR:User/History.txt");
  }
  static int port_;
  static kvt::Proc* server_;
};
int Lists::port_;
kvt::Proc* Lists::server_;

TEST_F(Lists, HistorySearchAndDays) {
  // Days are counted in blocks of 86,400 seconds, so this is the time since the last midnight. An
  // age of into_today + 10 is ten seconds before it, hence yesterday, with room for the clock to
  // tick on before history() reads it. Three full days more gives a day old enough to be headed by
  // its date.
  const uint64_t into_today = hist_now() % 86400;
  history({{0, "http://one/\tRed Green apple"},
           {1, "http://two/\tgreen RED pear"},
           {2, "http://three/RED green\t"},
           {3, "http://four/\tred and green"},
           {into_today + 10, "http://five/\tyesterday's page"},
           {into_today + 86400 * 3, "http://six/\told page"}});
  const std::string all = page("about:history");
  // Four entries fall on this day, but a header appears once per day and not once per row.
  EXPECT_EQ(count(all, TR("Dzisiaj")), 1);
  EXPECT_EQ(count(all, TR("Wczoraj")), 1);
  char date[24];
  hist_date(hist_now() - into_today - 86400 * 3, date, sizeof date);
  EXPECT_EQ(count(all, date), 1);
  char sub[40];
  snprintf(sub, sizeof sub, TR("%d stron"), 6);
  EXPECT_NE(all.find(sub), std::string::npos);
  // The range in use is bold and in brackets, while the others, such as 7 days, are links.
  EXPECT_NE(all.find("<b>[" + std::string(TR("30 dni")) + "]</b>"), std::string::npos);
  EXPECT_NE(all.find("about:history?days=7\""), std::string::npos);
  EXPECT_NE(all.find("about:history?clear=1"), std::string::npos);
  // The closing quote in the search text proves that the address ends there and nothing was added
  // to it.
  EXPECT_NE(all.find("about:history?del=http://two/\""), std::string::npos);

  // Two words joined by "+" match both with one space between, in any case; escapes are decoded.
  for (const char* q : {"about:history?q=RED+green", "about:history?q=red%20GREEN"}) {
    // "about:history?q=" is 16 characters long, so q[16] is the first letter of the query. The
    // search box must show the decoded text in the case it was typed.
    const std::string shown = q[16] == 'R' ? "RED green" : "red GREEN";
    const std::string hits = page(q);
    EXPECT_NE(hits.find("http://one/"), std::string::npos) << q;
    EXPECT_NE(hits.find("http://three/"), std::string::npos) << q;  // in the address
    EXPECT_EQ(hits.find("http://two/"), std::string::npos) << q;
    EXPECT_EQ(hits.find("http://four/"), std::string::npos) << q;
    EXPECT_NE(hits.find("value=\"" + shown + "\""), std::string::npos) << q;
    EXPECT_NE(hits.find(TR("Pokaz wszystko")), std::string::npos) << q;
  }
  EXPECT_NE(page("about:history?q=nothing").find(TR("Nic nie znaleziono.")), std::string::npos);
  plat_fdelete("PROGDIR:User/History.txt");
  // Deleting the file is not enough, because entries already loaded would remain; configuring the
  // path again makes the history start empty.
  hist_config("PROGDIR:User/History.txt");
  // With recording off, the empty page offers a link to turn it on, and no link to clear what is
  // not there. The switch is global, so it is set back at the end.
  hist_enable(0);
  const std::string empty = page("about:history");
  EXPECT_NE(empty.find(TR("Historia jest pusta.")), std::string::npos);
  EXPECT_NE(empty.find("about:set?history=1"), std::string::npos);
  EXPECT_EQ(empty.find("about:history?clear=1"), std::string::npos);
  hist_enable(1);
}

TEST_F(Lists, LongHistoryStopsWithWholeRows) {
  std::vector<std::pair<uint64_t, std::string>> lines;
  for (int i = 0; i < 500; i++) lines.push_back({uint64_t(i), "http://h/" + std::to_string(i) + "\tpage " + std::to_string(i)});
  history(lines);
  std::string p = page("about:history");
  char sub[40];
  snprintf(sub, sizeof sub, TR("%d stron"), 500);
  EXPECT_NE(p.find(sub), std::string::npos);
  // The page stops at 300 rows, while the heading above still counts all 500 entries.
  EXPECT_EQ(count(p, "about:history?del="), 300);

  // Addresses of 1,023 characters that grow when escaped fill the buffer first; no row is left cut.
  lines.clear();
  for (int i = 0; i < 90; i++)  // about 94 KB: the file is read whole
    lines.push_back({uint64_t(i), "http://h/" + std::to_string(1000 + i) + std::string(1010, '"') + "\t"});
  history(lines);
  p = page("about:history");
  const int rows = count(p, "about:history?del=");
  EXPECT_GT(rows, 2);
  EXPECT_LT(rows, 90);
  for (size_t at = p.find("about:history?del="); at != std::string::npos; at = p.find("about:history?del=", at + 1)) {
    const size_t q = p.find('"', at);
    ASSERT_NE(q, std::string::npos);
    // From the start of the link to its closing quote: 18 for "about:history?del=", 13 for the
    // plain part of the address and 3 for each of the 1,010 quotes, 3,061 in all. A row cut by the
    // full buffer would come out shorter or lack the quote.
    EXPECT_EQ(q - at, 18 + 13 + 1010 * 3) << p.substr(at, 60);  // the whole encoded address
  }
  // The buffer is 98,304 bytes, and one of them is kept for the terminating zero.
  EXPECT_LE(p.size(), 98304u - 1);
  EXPECT_EQ(up::html5_check(p, {}), "");
}

TEST_F(Lists, BookmarkListAndRenameForm) {
  const std::string none = page("about:bookmarks");
  EXPECT_NE(none.find(TR("Brak zakladek")), std::string::npos);
  // Four kinds of line: a normal one ended by CR LF, one without a tab, one without an address and
  // one with an empty title. Where the title is missing the address stands in for it, and the CR
  // must not show up in the title.
  kvt::write_file(up::user_host("Bookmarks.txt"), "http://a/\tA title\r\nhttp://notab/\n\tno address\nhttp://c/\t\n");
  const std::string p = page("about:bookmarks");
  char sub[40];
  // The heading counts all four lines, but the one without an address gets no row, so there are
  // three delete links.
  snprintf(sub, sizeof sub, TR("%d zapisanych"), 4);
  EXPECT_NE(p.find(sub), std::string::npos);
  EXPECT_NE(p.find("<a href=\"http://a/\">A title</a>"), std::string::npos);
  EXPECT_NE(p.find("<a href=\"http://notab/\">http://notab/</a>"), std::string::npos);
  EXPECT_NE(p.find("<a href=\"http://c/\">http://c/</a>"), std::string::npos);
  EXPECT_EQ(count(p, "about:bookmarks?del="), 3);
  EXPECT_EQ(p.find(TR("Brak zakladek")), std::string::npos);
  EXPECT_NE(p.find("bgcolor=#F7F7FA"), std::string::npos);

  // A long list shows every bookmark.
  std::string many;
  // Unlike the history, bookmarks have no row limit: all 400 must appear, and the page must still
  // be well-formed.
  for (int i = 0; i < 400; i++) many += "http://h/" + std::to_string(i) + "/page\tBookmark number " + std::to_string(i) + "\n";
  kvt::write_file(up::user_host("Bookmarks.txt"), many);
  const std::string all = page("about:bookmarks");
  EXPECT_EQ(count(all, "about:bookmarks?del="), 400);
  EXPECT_EQ(up::html5_check(all, {}), "");
  kvt::write_file(up::user_host("Bookmarks.txt"), "http://a/\tA title\r\n");

  // The form carries the address in "ren" as the key of the bookmark and fills in the present
  // title. An address that is not bookmarked gives an empty title field and not an error.
  const std::string form = page("about:bookmarks?edit=http://a/");
  EXPECT_NE(form.find("name=ren value=\"http://a/\""), std::string::npos);
  EXPECT_NE(form.find("name=title size=48 maxlength=120 value=\"A title\""), std::string::npos);
  EXPECT_NE(page("about:bookmarks?edit=http://zz/").find("maxlength=120 value=\"\""), std::string::npos);
}

TEST_F(Lists, DownloadsOnRealRecords) {
  EXPECT_NE(page("about:downloads").find(TR("Brak pobranych plikow")), std::string::npos);
  EXPECT_EQ(page("about:downloads").find("about:downloads?clear=1"), std::string::npos);
  Download* done = dl_fetch(&b_.dl, u("/f.bin").c_str(), u("/p/from").c_str());
  ASSERT_NE(done, nullptr);
  const auto t0 = std::chrono::steady_clock::now();
  // Downloads advance only when dl_step() is called, so the test drives them itself. The 60-second
  // limit turns a stuck transfer into a failure at the ASSERT below instead of a hang.
  while (done->state == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(60)) {
    dl_step(&b_.dl);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(done->state, 1) << done->message;
  // dl_step() is not called again after this, and the server never sends the rest, so the record
  // stays in state 0 while the page is checked.
  Download* running = dl_fetch(&b_.dl, u("/slow.bin").c_str(), nullptr);
  ASSERT_NE(running, nullptr);
  ASSERT_EQ(running->state, 0);
  // Saving from memory gives a record without a server behind it. Its state is set by hand,
  // because the page should be tested on a failure that cannot be resumed.
  Download* failed = dl_save_mem(&b_.dl, "data:,x", "x", 1, nullptr);
  ASSERT_NE(failed, nullptr);
  failed->state = 2;  // a failed transfer that has no address to resume from
  ASSERT_EQ(dl_can_resume(failed), 0);
  // The table is newest first: failed 0, running 1, done 2.
  const std::string p = page("about:downloads");
  char sub[40];
  snprintf(sub, sizeof sub, TR("%d plikow"), 3);
  EXPECT_NE(p.find(sub), std::string::npos);
  // Links name a download by its place in the table, which shifts as new ones arrive, while the
  // record pointers held above stay usable. The finished one can be opened, shown in its
  // directory, or removed with or without its file, and the running one can be paused.
  for (const char* link : {"about:downloads?open=2\"", "about:downloads?dir=2\"", "about:downloads?rmfile=2\"",
                           "about:downloads?del=2\"", "about:downloads?pause=1\"", "about:downloads?del=0\"",
                           "about:downloads?dir=-1\"", "about:downloads?clear=1\""})
    EXPECT_NE(p.find(link), std::string::npos) << link;
  // A running download must be paused before it can be removed, the failed one has no address to
  // resume from, and neither opening nor deleting a file is offered for it.
  for (const char* link : {"about:downloads?del=1\"", "about:downloads?resume=0\"", "about:downloads?open=0\"",
                           "about:downloads?rmfile=0\""})
    EXPECT_EQ(p.find(link), std::string::npos) << link;
  EXPECT_NE(p.find("<a href=\"" + u("/p/from") + "\">"), std::string::npos);  // the page it came from
  char date[24];
  hist_date(done->finished, date, sizeof date);
  EXPECT_NE(p.find(date), std::string::npos);

  // The page's own links act: pausing the running one and removing the failed one.
  Tab* t = br_new_tab(&b_, "about:downloads");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(br_follow_link(&b_, t, "about:downloads?pause=1"), 1);
  EXPECT_NE(running->state, 0);
  ASSERT_EQ(br_follow_link(&b_, t, "about:downloads?del=0"), 1);
  EXPECT_EQ(b_.dl.dl_count, 2);
  // After a command the tab is back on the plain list address, so reloading it cannot run the
  // deletion again on whatever now stands at place 0.
  EXPECT_STREQ(t->url, "about:downloads");
  dl_clear(&b_.dl);
}

// Pages visited in a tab are recorded (private ones not), survive a restart, and are found by the search page;
// its links delete and clear.
TEST_F(Lists, VisitedPagesThroughRestartAndLinks) {
  ASSERT_NE(br_new_tab(&b_, u("/p/alpha").c_str()), nullptr);
  ASSERT_NE(br_new_tab(&b_, u("/p/beta").c_str()), nullptr);
  ASSERT_NE(br_new_private_tab(&b_, u("/p/secret").c_str()), nullptr);
  // Starting the browser again proves that the visits were saved to disk and not merely held in
  // memory.
  restart();
  // Decodes to "title of /p/al", which matches the title of alpha but not "Title of /p/beta".
  Tab* t = br_new_tab(&b_, "about:history?q=title+of+%2Fp%2Fal");
  ASSERT_NE(t, nullptr);
  const std::string text = text_of(t);
  EXPECT_NE(text.find("Title of /p/alpha"), std::string::npos) << text;
  EXPECT_EQ(text.find("beta"), std::string::npos) << text;
  const std::string all = page("about:history");
  EXPECT_NE(all.find(u("/p/beta")), std::string::npos);
  EXPECT_EQ(all.find("secret"), std::string::npos);

  ASSERT_EQ(br_follow_link(&b_, t, ("about:history?del=" + u("/p/alpha")).c_str()), 1);
  EXPECT_STREQ(t->url, "about:history");
  // A second restart shows that the deletion reached the file as well. Tabs opened before it are
  // not used again, which is why t is assigned anew below.
  restart();
  EXPECT_EQ(page("about:history").find(u("/p/alpha")), std::string::npos);
  EXPECT_NE(page("about:history").find(u("/p/beta")), std::string::npos);
  t = br_new_tab(&b_, "about:history");
  ASSERT_EQ(br_follow_link(&b_, t, "about:history?days=7"), 1);
  EXPECT_EQ(b_.hist_days2, 7);
  ASSERT_EQ(br_follow_link(&b_, t, "about:history?clear=1"), 1);
  EXPECT_NE(std::find(up::g_status.begin(), up::g_status.end(), TR("Historia wyczyszczona")), up::g_status.end());
  // Clearing removes the file itself along with the entries in memory, so no old addresses are
  // left to load at the next start.
  EXPECT_FALSE(plat_exists("PROGDIR:User/History.txt"));
  EXPECT_EQ(hist_count(), 0);
}

}  // namespace
