// Diagnostics: the class-name filter's check on the real style engine, the layout dump read by Python's csv
// module, the problem report, and the checksum and page-identity helpers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/browser.h"
#include "browser/user_pages.h"
#include "engine/css.h"
#include "base/lang.h"
#include "browser/page_reader.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "support/peers.h"

#include <sys/stat.h>

// The buffer is shared program state, so the tests write a page address into it directly and empty
// it again, because a leftover address would make later comparisons match. The declared size lets
// sizeof bound each snprintf.
extern char last_saved_url[1536];

namespace {

using up::BrowserTest;

// Both names are host paths, appended to kvt::root(). The program reaches the same files as
// PROGDIR:Log/..., so a test deletes through one name and reads through the other.
const std::string kDump = "/Progdir/Log/Korvane.layout.tsv";
const std::string kReport = "/Progdir/Log/Korvane-report.txt";

// Empty input must return the starting value 0x811C9DC5 unchanged. The last case is the bytes ff
// 00: the length has to come from the argument, not a terminator, and ff has to enter the hash as
// 255 rather than as a sign-extended -1.
TEST(Diag, FnvOverBytes) {
  const struct {
    std::string in;
    uint32_t want;
  } cases[] = {
      {"", 0x811C9DC5u}, {"a", 0xE40C292Cu}, {"foobar", 0xBF9CF968u}, {std::string("\xff\x00", 2), 0x6E1E20CAu}};
  for (const auto& c : cases) EXPECT_EQ(st_fnv(c.in.data(), c.in.size()), c.want) << c.in;
}

// The saved address carries #top, yet it matches both the bare address and one with another
// fragment. /pq shares the whole of /p as a prefix and must still differ, so a plain prefix
// comparison is not enough. An emptied buffer matches nothing.
TEST(Diag, LastSavedPageComparedUpToTheFragment) {
  snprintf(last_saved_url, sizeof last_saved_url, "%s", "http://a.test/p#top");
  const struct {
    const char* url;
    int same;
  } cases[] = {{"http://a.test/p", 1}, {"http://a.test/p#other", 1}, {"http://a.test/pq", 0}, {"http://a.test/", 0}};
  for (const auto& c : cases) EXPECT_EQ(last_is(c.url), c.same) << c.url;
  last_saved_url[0] = 0;
  EXPECT_EQ(last_is("http://a.test/p"), 0);
}

TEST(Diag, NameFilterCheckPassesOnTheStyleEngine) {
  // Starts non-empty so that the empty string expected below proves scan_check clears the buffer
  // on success.
  char why[200] = "x";
  EXPECT_EQ(scan_check(why, sizeof why), 1) << why;
  EXPECT_STREQ(why, "");
  // Set to 0 first, so the value read after br_scan_selfcheck shows that a passing check leaves
  // the filter enabled.
  css_filter_disabled = 0;
  br_scan_selfcheck();
  EXPECT_EQ(css_filter_disabled, 0);
  // The check itself runs with the filter on even while it is switched off, and leaves the switch as it was.
  css_filter_disabled = 1;
  EXPECT_EQ(scan_check(why, sizeof why), 1) << why;
  EXPECT_EQ(css_filter_disabled, 1);
  css_filter_disabled = 0;
}

// A page with every kind of dump row: a box, preformatted text, a long run, a rule, a field and an image.
const char kPage[] =
    "data:text/html,<body bgcolor=%23102030><div style=\"background:%2300ff00\">box</div><pre>a%09b</pre><hr><input name=q>"
    "<img src=\"http://img.test/i.png\" width=10 height=10><p><font color=%23ff0000>"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"
    "xxxxxxxxxx</font></p>";

TEST_F(BrowserTest, LayoutDumpIsTabSeparatedRows) {
  // A dump left by an earlier run would satisfy the file checks, so the file goes before anything
  // is opened.
  plat_fdelete("PROGDIR:Log/Korvane.layout.tsv");
  b_.metrics.view_w = 4000;  // the long word stays on one line
  Tab* t = br_new_tab(&b_, kPage);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->doc, nullptr);
  // With debug off, dump_layout returns 0 and creates no file; the failed read below confirms the
  // second half.
  b_.debug = 0;
  EXPECT_EQ(dump_layout(&b_, t), 0);
  std::string out;
  EXPECT_FALSE(kvt::read_file(kvt::root() + kDump, out));
  b_.debug = 1;
  ASSERT_EQ(dump_layout(&b_, t), 1);
  // The width table counts the columns after the kind letter, so a T row has 8 fields with its
  // colour at index 6 and its text at index 7. QUOTE_NONE keeps quotes in page text as plain data.
  // The pre block holds a real tab (%09); if it reached the dump unescaped, its T line would have
  // more than 7 tabs and the script would print tabs instead of ok.
  static const char kReader[] = R"PY(
import csv, sys
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='latin-1'), delimiter='\t', quoting=csv.QUOTE_NONE))
lines = open(sys.argv[1], encoding='latin-1').read().split('\n')
width = {'P': 3, 'B': 5, 'H': 3, 'F': 4, 'I': 5, 'T': 7}
bad = [r for r in rows if not r or r[0] not in width or len(r) != width[r[0]] + 1]
print('rows', len(rows), 'bad', len(bad), 'longest', max(len(l) for l in lines))
print('first', '|'.join(rows[0]))
print('kinds', ''.join(sorted(set(r[0] for r in rows))))
texts = [r[7] for r in rows if r[0] == 'T']
print('text', max(len(t) for t in texts), 'tabs' if any('\t' in l for l in open(sys.argv[1], encoding='latin-1').read().split('\n') if l.startswith('T') and l.count('\t') > 7) else 'ok')
print('red', any(r[6] == 'ff0000' for r in rows if r[0] == 'T'))
print('img', [r[5] for r in rows if r[0] == 'I'])
)PY";
  const std::string dir = kvt::tmpdir("dump");
  ASSERT_TRUE(kvt::write_file(dir + "/read.py", kReader));
  std::string res;
  ASSERT_EQ(kvt::run({kvt::python(), dir + "/read.py", kvt::root() + kDump}, &res), 0) << res;
  EXPECT_NE(res.find(" bad 0 "), std::string::npos) << res;
  // The first row is the page row: it opens with the 4000 set as view width and ends with the
  // body's background colour, which the next check looks for just before the line end.
  EXPECT_NE(res.find("first P|4000|"), std::string::npos) << res;
  EXPECT_NE(res.find("|102030\n"), std::string::npos) << res;
  EXPECT_NE(res.find("kinds BFHIPT\n"), std::string::npos) << res;
  EXPECT_NE(res.find("text 200 ok\n"), std::string::npos) << res;
  EXPECT_NE(res.find("red True\n"), std::string::npos) << res;
  EXPECT_NE(res.find("img ['http://img.test/i.png']"), std::string::npos) << res;
  // The 8 below is the length of the searched label, so atoi starts on the number and stops at the
  // line end.
  const size_t l = res.find("longest ");
  ASSERT_NE(l, std::string::npos);
  EXPECT_LE(atoi(res.c_str() + l + 8), 639) << res;

  // Only the page the debug log saved is dumped on the menu's request.
  plat_fdelete("PROGDIR:Log/Korvane.layout.tsv");
  last_saved_url[0] = 0;
  br_page_dump(&b_, t);
  EXPECT_FALSE(kvt::read_file(kvt::root() + kDump, out));
  snprintf(last_saved_url, sizeof last_saved_url, "%s", t->url);
  br_page_dump(&b_, t);
  EXPECT_TRUE(kvt::read_file(kvt::root() + kDump, out));
  last_saved_url[0] = 0;
}

TEST_F(BrowserTest, NoDumpOfPrivateOrPasswordPages) {
  // Debug is on, so a return of 0 can only come from the kind of page, not from the switch.
  b_.debug = 1;
  plat_fdelete("PROGDIR:Log/Korvane.layout.tsv");
  Tab* p = br_new_private_tab(&b_, "data:text/html,<p>secret");
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->doc, nullptr);
  EXPECT_EQ(dump_layout(&b_, p), 0);
  Tab* pw = br_new_tab(&b_, "about:passwords");
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(dump_layout(&b_, pw), 0);
  std::string out;
  EXPECT_FALSE(kvt::read_file(kvt::root() + kDump, out));
}

TEST_F(BrowserTest, ReportGathersTheSavedFiles) {
  b_.debug = 1;
  plat_mkdir("PROGDIR:Log");
  // With no saved style sheet, the report must still contain the CSS section, holding the
  // missing-file note in place of the contents.
  plat_fdelete("PROGDIR:Log/Korvane.last.css");
  PlatFile f = plat_fopen_w("PROGDIR:Log/Korvane.last.html");
  ASSERT_NE(f, PlatFile(0));
  // 15 is the length of the text without its terminating zero.
  plat_fwrite(f, "<p>saved source", 15);
  plat_fclose(f);
  Tab* t = br_new_tab(&b_, "data:text/html,<p>report me");
  ASSERT_NE(t, nullptr);
  // Emptied so that the last status message checked below belongs to this report.
  up::g_status.clear();
  ASSERT_EQ(br_report(&b_, t), 1);
  std::string rep;
  ASSERT_TRUE(kvt::read_file(kvt::root() + kReport, rep));
  // Only the start of the report is compared, ending just before the layout height, whose value
  // the test does not fix.
  const std::string head = std::string("Korvane ") + BR_VERSION + " - zgloszenie strony\nAdres: " + t->url +
                           "\nSzerokosc strony: 640 px, wysokosc ukladu: ";
  EXPECT_EQ(rep.compare(0, head.size(), head), 0) << rep;
  EXPECT_NE(rep.find("\n\n===== Korvane-report: HTML (PROGDIR:Log/Korvane.last.html) =====\n<p>saved source"),
            std::string::npos)
      << rep;
  EXPECT_NE(rep.find("===== Korvane-report: CSS (PROGDIR:Log/Korvane.last.css) =====\n(brak pliku)\n"),
            std::string::npos)
      << rep;
  EXPECT_NE(rep.find("===== Korvane-report: uklad (PROGDIR:Log/Korvane.layout.tsv) =====\nP\t640\t"),
            std::string::npos)
      << rep;
  ASSERT_FALSE(up::g_status.empty());
  char want[200];
  snprintf(want, sizeof want, TR("Zgloszenie zapisane: %s - wyslij ten plik"), "PROGDIR:Log/Korvane-report.txt");
  EXPECT_EQ(up::g_status.back(), want);
  // Without a tab the report returns 0 and announces the failure in the status line.
  EXPECT_EQ(br_report(&b_, nullptr), 0);
  EXPECT_EQ(up::g_status.back(), TR("Nie moge zapisac zgloszenia"));
}

// A separate computation of the checksum, so the page's sums are not checked against the code that
// made them. The unsigned char matters for bytes above 127, and the product wraps modulo 2^32. For
// "a": 811c9dc5 ^ 61 = 811c9da4, times 16777619 gives e40c292c.
uint32_t fnv_ref(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// The rows of a name in the page's texts, as "verdict|detail": the name, the verdict's colour, the verdict and
// the detail are consecutive texts.
std::vector<std::string> rows_of(const pr::Page& p, const std::string& name) {
  std::vector<std::string> r;
  // Adding to i instead of subtracting from size() avoids unsigned wraparound on a page with fewer
  // than two texts. Names must match in full, so "Network: https" does not collect the keep-alive
  // row. A verdict that is the page's last text gets an empty detail.
  for (size_t i = 0; i + 2 < p.texts.size(); i++)
    if (p.texts[i] == name) r.push_back(p.texts[i + 2] + "|" + (i + 3 < p.texts.size() ? p.texts[i + 3] : ""));
  return r;
}

TEST_F(BrowserTest, SelfTestAllOkAgainstLoopbackServers) {
  const std::string d = kvt::tmpdir("selftest");
  ASSERT_TRUE(kvt::localhost_tls(d, "Selftest CA"));
  mkdir((d + "/www").c_str(), 0755);
  mkdir((d + "/www/korvane").c_str(), 0755);
  const std::string version = "0.9.598\n", robots = "User-agent: *\nDisallow: /w/\n";
  kvt::write_file(d + "/www/korvane/version", version);
  kvt::write_file(d + "/www/robots.txt", robots);
  const int hp = kvt::free_port(), sp = kvt::free_port();
  kvt::Proc plain, tls;
  // The last brace in the configuration text closes a block that this text does not open itself.
  ASSERT_TRUE(kvt::spawn_nginx(plain, d + "/www/..",
                               "types { text/plain txt; }\nserver { listen 127.0.0.1:" + std::to_string(hp) +
                                   "; root " + d + "/www; } }\n",
                               hp));
  const std::string d2 = kvt::tmpdir("selftest-tls");
  ASSERT_TRUE(kvt::spawn_nginx(tls, d2,
                               "types { text/plain txt; }\nserver { listen 127.0.0.1:" + std::to_string(sp) +
                                   " ssl; ssl_certificate " + d + "/srv.crt; ssl_certificate_key " + d +
                                   "/srv.key; root " + d + "/www; } }\n",
                               sp));
  // The service addresses must point at the loopback servers before the self-test page is opened;
  // svc_reset at the end undoes them for later tests.
  ASSERT_EQ(svc_set(Svc::update_http, ("http://127.0.0.1:" + std::to_string(hp)).c_str()), 1);
  ASSERT_EQ(svc_set(Svc::selftest_https, ("https://localhost:" + std::to_string(sp)).c_str()), 1);
  // A community-sized sheet: each hiding rule at the depth its row names, among ordinary rules.
  auto sheet = [](bool last) {
    // Each pair is a byte depth and a rule, in ascending order because the sheet only grows.
    // Without the last rule an empty line is written at the same depth, so the two sheets differ
    // in that rule alone.
    const std::vector<std::pair<size_t, std::string>> at = {
        {0, "#profile_more{display:none}"},     {20 << 10, ".hidden{display:none}"},
        {40 << 10, ".news_collapsed{display:none}"}, {90 << 10, "#loading-modal{display:none}"},
        {124 << 10, ".vrel .vthumb-play{display:none}"}, {131 << 10, last ? ".forum_order_btns{display:none}" : ""}};
    std::string css;
    for (const auto& [depth, rule] : at) {
      // Filler is added until the sheet reaches the wanted depth, so a rule lands at that depth or
      // less than one filler line past it. Naming the class after the current size keeps each one
      // distinct: the first rule takes 28 bytes, so the first filler is .f28.
      for (int i = 0; css.size() < depth; i++) css += ".f" + std::to_string(css.size()) + " a:hover{color:#123}\n";
      css += rule + "\n";
    }
    return css + "p{margin:0}\n";
  };
  kvt::write_file(d + "/www/site.css", sheet(true));
  kvt::write_file(d + "/www/short.css", sheet(false));
  ASSERT_EQ(svc_set(Svc::selftest_css, ("http://127.0.0.1:" + std::to_string(hp) + "/site.css").c_str()), 1);

  pr::Page p = pr::html5(page("about:selftest"));
  ASSERT_TRUE(p.error.empty()) << p.error;
  EXPECT_TRUE(p.bad.empty());
  std::string all;
  // A newline after each text lets the searches below match whole texts: "\nERROR\n" skips the
  // summary's "0 ERROR", and BAD1 is not found inside BAD19.
  for (const std::string& t : p.texts) all += t + "\n";
  EXPECT_NE(all.find("ALL OK: "), std::string::npos) << all;
  EXPECT_NE(all.find(" OK, 0 ERROR"), std::string::npos) << all;
  EXPECT_EQ(all.find("\nERROR\n"), std::string::npos) << all;
  for (int n = 1; n <= 19; n++) EXPECT_EQ(all.find("BAD" + std::to_string(n) + "\n"), std::string::npos);
  char want[64];
  // The version text is 8 bytes with its newline, so the row must contain "HTTP 200, 8 B, ".
  snprintf(want, sizeof want, "HTTP 200, %zu B, ", version.size());
  const std::vector<std::string> http = rows_of(p, "Network: http");
  ASSERT_EQ(http.size(), 2u) << all;
  for (const std::string& r : http) {
    EXPECT_NE(r.find(want), std::string::npos) << r;
    char sum[20];
    snprintf(sum, sizeof sum, "sum %08lx", (unsigned long)fnv_ref(version));
    EXPECT_NE(r.find(sum), std::string::npos) << r;
  }
  const std::vector<std::string> https = rows_of(p, "Network: https");
  ASSERT_EQ(https.size(), 2u) << all;
  for (const std::string& r : https) {
    char sum[20];
    snprintf(sum, sizeof sum, "sum %08lx", (unsigned long)fnv_ref(robots));
    EXPECT_NE(r.find(sum), std::string::npos) << r;
    EXPECT_EQ(r.compare(0, 3, "OK|"), 0) << r;
  }
  EXPECT_EQ(css_filter_disabled, 0);
  const char* real[] = {"profile_more", ".hidden (20 KB)", "news_collapsed", "loading-modal (90 KB)",
                        ".vrel .vthumb-play (124 KB)", "forum_order_btns (131 KB)"};
  for (const char* r : real) {
    const std::vector<std::string> row = rows_of(p, std::string("CSS real sheet: ") + r);
    ASSERT_EQ(row.size(), 1u) << r << "\n" << all;
    EXPECT_EQ(row[0].compare(0, 3, "OK|"), 0) << r << ": " << row[0];
  }

  // Without the https server its rows fail and the page still completes; a sheet without the deepest rule shows
  // that element.
  ASSERT_EQ(svc_set(Svc::selftest_css, ("http://127.0.0.1:" + std::to_string(hp) + "/short.css").c_str()), 1);
  tls.stop();
  // Flushed after the server stops and before the page is opened again, so the second run does not
  // start from connections pooled by the first.
  http_pool_flush();
  p = pr::html5(page("about:selftest"));
  all.clear();
  for (const std::string& t : p.texts) all += t + "\n";
  // An empty list would pass this loop; the total of four errors checked below fixes how many rows
  // fail, the missing style rule among them.
  for (const std::string& r : rows_of(p, "Network: https")) EXPECT_EQ(r.compare(0, 6, "ERROR|"), 0) << r;
  for (const std::string& r : rows_of(p, "Network: https - same data twice (keep-alive)"))
    EXPECT_EQ(r.compare(0, 6, "ERROR|"), 0) << r;
  for (const std::string& r : rows_of(p, "Network: http")) EXPECT_EQ(r.compare(0, 3, "OK|"), 0) << r;
  EXPECT_NE(all.find("RESULT: "), std::string::npos) << all;
  EXPECT_NE(all.find(" OK, 4 ERROR"), std::string::npos) << all;
  const std::vector<std::string> last = rows_of(p, "CSS real sheet: forum_order_btns (131 KB)");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0], "ERROR|rule not applied - element visible");
  // A shallower rule still applies in the short sheet, so the failure above comes from the missing
  // rule and not from the sheet as a whole.
  EXPECT_EQ(rows_of(p, "CSS real sheet: loading-modal (90 KB)").at(0).compare(0, 3, "OK|"), 0);
  http_pool_flush();
  svc_reset();
}

}  // namespace
