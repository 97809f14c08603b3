// Themes in the browser core: the themes folder listed, a theme chosen, archives installed from a file, from a
// catalogue page and from a direct address, and the gallery, against an https stand-in of the public catalogue.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "net/http.h"
#include "support/peers.h"
#include "tests/browser/page_reader.h"
#include "tests/browser/user_pages.h"
#include "ui/theme.h"
#include "ui/theme_install.h"
#include "base/zone.h"

namespace {

// An archive of a static theme with manifest colours only, made by Python's zipfile.
const char* kMakeXpi = R"PY(import json, sys, zipfile
name, out = sys.argv[1], sys.argv[2]
m = {'manifest_version': 2, 'name': name, 'version': '1.0',
     'theme': {'colors': {'frame': '#203040', 'tab_background_text': '#ffffff', 'toolbar': '#304050'}}}
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('manifest.json', json.dumps(m))
)PY";

// The catalogue: 30 themes, search answers paged by 12, add-on answers, the archives, and a web page linking one
// archive. Every request path goes to access.log.
const char* kCatalogue = R"PY(import io, json, ssl, sys, threading, urllib.parse, zipfile
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
port, d, host = int(sys.argv[1]), sys.argv[2], sys.argv[3]
log = open(d + '/access.log', 'a', buffering=1)
lock = threading.Lock()
NAMES = ['Theme %02d' % i for i in range(30)]
NAMES[5] = '<injected evil=1>"&amp; Neko'
def xpi(i):
    m = {'manifest_version': 2, 'name': NAMES[i], 'version': '1.0',
         'theme': {'colors': {'frame': '#%02x3040' % (i * 8), 'tab_background_text': '#ffffff'}}}
    b = io.BytesIO()
    with zipfile.ZipFile(b, 'w', zipfile.ZIP_DEFLATED) as z:
        z.writestr('manifest.json', json.dumps(m))
    return b.getvalue()
def entry(i):
    return {'slug': 't%d' % i, 'name': {'en-US': NAMES[i]},
            'current_version': {'file': {'url': 'https://%s/files/t%d.xpi' % (host, i)}},
            'previews': [{'thumbnail_url': 'https://%s/p/t%d.png?a="b' % (host, i)}],
            'average_daily_users': 1000 - i}
class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def send(self, code, body, ctype):
        self.send_response(code)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        with lock: log.write(self.path + '\n')
        u = urllib.parse.urlparse(self.path)
        q = urllib.parse.parse_qs(u.query)
        if u.path == '/api/v5/addons/search/':
            page, size = int(q['page'][0]), int(q['page_size'][0])
            word = q.get('q', [''])[0]
            items = [i for i in range(30) if word.lower() in NAMES[i].lower()]
            sel = items[(page - 1) * size: page * size]
            body = json.dumps({'count': len(items), 'results': [entry(i) for i in sel]})
            self.send(200, body.encode(), 'application/json')
        elif u.path.startswith('/api/v5/addons/addon/'):
            slug = u.path.split('/')[5]
            if not slug[1:].isdigit(): return self.send(404, b'{"detail": "Not found."}', 'application/json')
            i = int(slug[1:])
            self.send(200, json.dumps({'current_version': {'file': {'url': entry(i)['current_version']['file']['url']}}}).encode(), 'application/json')
        elif u.path.startswith('/files/t'):
            self.send(200, xpi(int(u.path[8:].split('.')[0])), 'application/x-xpinstall')
        elif u.path == '/page.html':
            self.send(200, ('<title>Links</title><a href="https://%s/files/t4.xpi">get it</a>' % host).encode(), 'text/html')
        else:
            self.send(404, b'no', 'text/plain')
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + '/srv.crt', d + '/srv.key')
class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address): pass  # refused handshakes are part of the tests
srv = Server(('127.0.0.1', port), H)
srv.daemon_threads = True
srv.socket = ctx.wrap_socket(srv.socket, server_side=True, do_handshake_on_connect=False)
srv.serve_forever()
)PY";

// Host side of PROGDIR:Themes. The tests put files here with host calls while the browser reads
// the same folder through its own path names.
std::string themes_host() { return kvt::root() + "/Progdir/Themes"; }

// Fixture for themes without a network. Each test starts with no themes folder at all, so row
// counts in the tests are exact: the built-in themes plus whatever the test itself put there.
class Themes : public up::BrowserTest {
 protected:
  void SetUp() override {
    kvt::root();
    // Must come before the base SetUp, which starts the browser. The base removes the preferences
    // and user files but not the themes, so themes from an earlier test would still be listed.
    kvt::run({"rm", "-rf", themes_host()});
    up::BrowserTest::SetUp();
  }
  // An archive named file in the host folder dir, its theme called name.
  static void make_xpi(const std::string& dir, const std::string& file, const std::string& name) {
    // The generator script goes to a temporary folder, not into dir, so the themes folder holds
    // nothing but the archive.
    const std::string gen = kvt::tmpdir("xpi") + "/make.py";
    kvt::write_file(gen, kMakeXpi);
    // The result is ignored on purpose: SetUp removed the folder, so the first call creates it,
    // and a second call in the same test finds it already there.
    mkdir(dir.c_str(), 0755);
    // A failed ASSERT returns from this helper only. The calling test runs on with the failure
    // recorded, so later failures there may just follow from this one.
    ASSERT_EQ(kvt::run({kvt::python(), gen, name, dir + "/" + file}), 0);
  }
  std::string msg() const { return b_.theme_msg; }
};

// Feeds names straight to the folder callback. The suffix counts in all lower or all upper case
// for archives, but not mixed, and something must stand before it. The longest names taken are 39
// characters for an archive and 37 for a theme, which leaves 31 for the theme's id.
TEST_F(Themes, FolderScanAndArchiveNames) {
  struct Case {
    const char* name;
    int theme, archive;
  } cases[] = {
      {"a.xpi", 0, 1},   {"A.XPI", 0, 1},   {"x.Xpi", 0, 0},   {".xpi", 0, 0},
      {"neko.theme", 1, 0}, {"n.theme", 1, 0}, {"x.theme", 1, 0}, {".theme", 0, 0},
      {"readme.txt", 0, 0},
      {"abcdefghijklmnopqrstuvwxyz0123456789.xpi", 0, 0},  // 40 characters
      {"abcdefghijklmnopqrstuvwxyz012345678.xpi", 0, 1},   // 39
      {"abcdefghijklmnopqrstuvwxyz012345.theme", 0, 0},  // 38
      {"abcdefghijklmnopqrstuvwxyz01234.theme", 1, 0},   // 37
  };
  for (const Case& c : cases) {
    // The scan record is new for each name, so the counts are 0 or 1 and compare directly with the
    // table.
    ThemeScan s{};
    theme_dir_cb(c.name, 10, 0, &s);
    EXPECT_EQ(s.n_themes, c.theme) << c.name;
    EXPECT_EQ(s.n_archives, c.archive) << c.name;
  }
  ThemeScan full{};
  // More names than the record takes: the count must stop at THEME_SCAN_THEMES instead of running
  // past it.
  for (int i = 0; i < 30; i++) theme_dir_cb((std::to_string(i) + ".theme").c_str(), 1, 0, &full);
  EXPECT_EQ(full.n_themes, THEME_SCAN_THEMES);

  const struct {
    const char* text;
    bool xpi;
  } xpis[] = {{"https://h/a/theme.XPI?x=1", true}, {"b.xpi#top", true}, {"a.xpi", true}, {".xpi", false},
              {"a.xpix", false}, {"https://h/p?f=a.xpi", false}, {"", false}};
  // The suffix is judged on the path alone. "theme.XPI?x=1" and "b.xpi#top" pass because the query
  // and fragment are left out, and "p?f=a.xpi" fails because its suffix stands in the query.
  for (const auto& x : xpis) EXPECT_EQ(is_xpi(x.text), x.xpi) << x.text;
}

// Follows one archive through its life: listed, installed, chosen, kept over a restart and
// deleted. The order of steps matters, since each check relies on the state the previous one left.
TEST_F(Themes, ListChooseAndDelete) {
  make_xpi(themes_host(), "Neko Cat.xpi", "Neko <Cat>");
  make_xpi(themes_host(), "other.xpi", "Other");
  ThemeListEntry list[40];
  int n = br_theme_list(&b_, list, 40);
  // Three built-in themes come first, with ids counted from "0", then the two archives.
  ASSERT_EQ(n, 5);
  EXPECT_EQ(list[0].current, 1);
  EXPECT_STREQ(list[1].id, "1");
  // Summed, so the test does not depend on which of the two archives the folder gives first.
  EXPECT_EQ(list[3].archive + list[4].archive, 2);
  // The last argument is the room in the array. With room for 2 of the 5 rows, the list stops at
  // 2.
  EXPECT_EQ(br_theme_list(&b_, list, 2), 2);
  // A bare name is found in the themes folder with ".xpi" added.
  ASSERT_EQ(br_theme_use(&b_, "Neko Cat.xpi"), 1) << msg();
  // The id is the archive's file name made lower case, with the space turned into a hyphen. The
  // name from the manifest is kept apart, for display.
  EXPECT_STREQ(b_.theme_file, "neko-cat");
  EXPECT_NE(msg().find("Neko <Cat>"), std::string::npos);
  n = br_theme_list(&b_, list, 40);
  ASSERT_EQ(n, 5);  // three built in, the installed one, the archive not installed yet
  EXPECT_EQ(list[0].current, 0);
  EXPECT_STREQ(list[3].id, "neko-cat");
  EXPECT_STREQ(list[3].name, "Neko <Cat>");
  EXPECT_EQ(list[3].current, 1);
  // Only the other archive still has a row. The installed one is shown as a theme and no longer as
  // an archive, so the total stays 5.
  EXPECT_STREQ(list[4].id, "other.xpi");
  // "3" is no built-in theme: it is looked up as an installed id.
  EXPECT_EQ(br_theme_use(&b_, "3"), 0);
  // A parent path or a device prefix could name a file outside the themes folder. Both are
  // refused, and the choice made before stays as it was.
  EXPECT_EQ(br_theme_use(&b_, "../neko-cat"), 0);
  EXPECT_EQ(br_theme_use(&b_, "x:neko-cat"), 0);
  EXPECT_STREQ(b_.theme_file, "neko-cat");
  EXPECT_EQ(br_theme_use(&b_, "2"), 1);
  EXPECT_EQ(b_.theme, 2);
  // A built-in choice empties theme_file, so an empty theme_file means that the number in b_.theme
  // decides.
  EXPECT_STREQ(b_.theme_file, "");
  // Chosen again because the built-in choice above cleared it; the restart needs an installed
  // theme to bring back.
  EXPECT_EQ(br_theme_use(&b_, "neko-cat"), 1);
  // The choice survives a restart; a theme whose file went away loads as none.
  restart();
  EXPECT_STREQ(b_.theme_file, "neko-cat");
  Tab* t = br_new_tab(&b_, "about:preferences");
  ASSERT_NE(t, nullptr);
  const pr::Page p = pr::html5(page("about:preferences"));
  // The theme in use can be deleted but has no link to choose it. An archive not installed yet
  // gets a theme_url link instead.
  EXPECT_TRUE(p.has_link("about:set?theme_del=neko-cat"));
  EXPECT_FALSE(p.has_link("about:set?themex=neko-cat"));  // in use
  EXPECT_TRUE(p.has_link("about:set?theme_url=other.xpi"));
  EXPECT_TRUE(p.has_text("Neko <Cat>"));
  ASSERT_GE(br_follow_link(&b_, t, "about:set?theme_del=neko-cat"), 1);
  // Deleting the theme in use also gives up the choice, so no later start looks for the removed
  // file.
  EXPECT_STREQ(b_.theme_file, "");
  EXPECT_FALSE(plat_exists("PROGDIR:Themes/neko-cat.theme"));
  restart();
  EXPECT_STREQ(b_.theme_file, "");
}

// Goes through the form as a user would: the field is found on the built page and its address is
// followed from a tab that shows that page.
TEST_F(Themes, InstallFieldOfTheSettingsPage) {
  make_xpi(themes_host(), "neko.xpi", "Neko");
  Tab* t = br_new_tab(&b_, "about:preferences");
  ASSERT_NE(t, nullptr);
  const pr::Page p = pr::html5(page("about:preferences"));
  const pr::Form* install = nullptr;
  // The form is known by the name of its first field. If another field is put before theme_url,
  // install stays null and the ASSERT below stops the test.
  for (const pr::Form& f : p.forms)
    if (!f.fields.empty() && f.fields[0].name == "theme_url") install = &f;
  ASSERT_NE(install, nullptr);
  // A bare name: found in the themes folder with ".xpi" added.
  ASSERT_GE(br_follow_link(&b_, t, pr::form_url(*install, {{"theme_url", "", "neko"}}).c_str()), 1);
  EXPECT_STREQ(b_.theme_file, "neko") << msg();
  // The message is on the page the command shows, once.
  char said[200];
  // Built from the same TR text the browser uses, so the check holds in whichever language is set.
  snprintf(said, sizeof said, TR("Zainstalowano motyw: %s"), "Neko");
  EXPECT_NE(up::BrowserTest::text_of(t).find(said), std::string::npos);
  // Showing the message uses it up: the buffer is empty afterwards, so the next page does not
  // repeat it.
  EXPECT_EQ(b_.theme_msg[0], 0);
}

// The confirmation shows the address whatever it is, but offers the install command only for http
// and https. The first address carries quotes, tags and an event attribute that must all stay
// text.
TEST_F(Themes, ConfirmationOfALinkedArchive) {
  const struct {
    const char* url;
    bool offered;
  } cases[] = {{"https://h.example/a.xpi?x=\"><injected evil=1>&y=<b onmouseover=1>", true},
               {"http://h.example/b.XPI", true},
               {"file:///tmp/c.xpi", false},
               {"javascript:alert(1)//.xpi", false}};
  for (const auto& c : cases) {
    char enc[600];
    // Encoded because the address has its own "&" and "=". Left raw, "&y=" would end the install
    // parameter early and the page would show only part of the address.
    url_enc(c.url, enc, sizeof enc);
    const pr::Page p = pr::html5(page((std::string("about:themes?install=") + enc).c_str()));
    EXPECT_TRUE(p.bad.empty()) << c.url;
    EXPECT_TRUE(p.has_text(c.url)) << c.url;
    std::vector<std::string> sets;
    for (const std::string& l : p.links)
      if (l.rfind("about:set?", 0) == 0) sets.push_back(l);
    // Asserted, not just expected, because the next line reads sets[0].
    ASSERT_EQ(sets.size(), c.offered ? 1u : 0u) << c.url;
    // The command must carry the address in the same encoding it came in, so that what is
    // installed is exactly what was shown.
    if (c.offered) EXPECT_EQ(sets[0], std::string("about:set?theme_get=") + enc);
  }
}

TEST_F(Themes, TypedTextsThatInstallNothing) {
  struct Case {
    const char* text;
    const char* msg;  // part of the pending message
  } cases[] = {
      {"nonesuch", "PROGDIR:Themes"},
      {"c:nonesuch", "PROGDIR:Themes"},
      {"file:///etc/passwd.xpi", "http"},
      {"ftp://127.0.0.1/a.xpi", "http"},
  };
  for (const Case& c : cases) {
    // Emptied before each case, so the text found below can only come from this call.
    b_.theme_msg[0] = 0;
    theme_from_url(&b_, c.text);
    // Two kinds of refusal: a text taken as a local name is answered with the folder that was
    // searched, and an address of another scheme with the ones that are allowed.
    EXPECT_NE(msg().find(c.msg), std::string::npos) << c.text << ": " << msg();
    EXPECT_STREQ(b_.theme_file, "") << c.text;
  }
  // A file that is no archive: the installer's reason.
  plat_mkdir("PROGDIR:Themes");
  kvt::write_file(themes_host() + "/junk.xpi", "not a zip at all, not at all");
  // Leading blanks are dropped and ".xpi" is added, so this reaches junk.xpi and fails on its
  // content, not on its name.
  theme_from_url(&b_, "  junk");
  EXPECT_NE(msg().find(TR("to nie jest plik motywu (.xpi)")), std::string::npos) << msg();
  // An empty or blank text does nothing at all.
  snprintf(b_.theme_msg, sizeof b_.theme_msg, "kept");
  theme_from_url(&b_, "   ");
  EXPECT_EQ(msg(), "kept");
}

class Catalogue : public Themes {
 protected:
  static void SetUpTestSuite() {
    // This static function hides the base's one, so gtest would not run the base's; without the
    // call the host root and the governor would not be set up.
    up::BrowserTest::SetUpTestSuite();
    dir_ = new std::string(kvt::tmpdir("amo"));
    const std::string& d = *dir_;
    // Must come before the server starts, because the script loads srv.crt and srv.key from this
    // folder at once.
    ASSERT_TRUE(kvt::localhost_tls(d, "Themes Test CA"));
    port_ = kvt::free_port();
    server_ = new kvt::Proc;
    const std::string host = "localhost:" + std::to_string(port_);
    // The script gets the port, then the folder, then host. It builds the archive addresses in its
    // answers from host, so they lead back to this server and match its certificate's name.
    ASSERT_TRUE(kvt::spawn_script(*server_, d, "amo.py", kCatalogue, port_, {d, host}));
    plat_mkdir("ENV:Korvane");
    kvt::write_file(kvt::root() + "/ENV/Korvane/services", "themes=https://" + host + "\n");
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    plat_fdelete(SVC_FILE);
    svc_reset();
  }
  std::string base() const { return "https://localhost:" + std::to_string(port_); }
  // Everything asked so far by the whole suite. The server writes the line before it answers, so a
  // request whose answer has arrived is already in the log.
  std::string log() const {
    std::string s;
    kvt::read_file(*dir_ + "/access.log", s);
    return s;
  }
  // Counts whole lines equal to path. The newline is part of the search and the character before
  // must be a newline or the start of the log, so "/files/t3.xpi" is not found at the end of a
  // longer path.
  int hits(const std::string& path) const {
    const std::string s = log();
    int n = 0;
    for (size_t p = s.find(path + "\n"); p != std::string::npos; p = s.find(path + "\n", p + 1))
      if (p == 0 || s[p - 1] == '\n') n++;
    return n;
  }
  // The Zainstaluj links of a page.
  static std::vector<std::string> installs(const pr::Page& p) {
    std::vector<std::string> v;
    // Page order is kept, so an index into the result is the row's position in the gallery.
    for (const std::string& l : p.links)
      if (l.rfind("about:set?theme_get=", 0) == 0) v.push_back(l);
    return v;
  }
  // Static because the server outlives the single tests; gtest makes a new fixture object for each
  // one.
  static std::string* dir_;
  static kvt::Proc* server_;
  static int port_;
};
std::string* Catalogue::dir_ = nullptr;
kvt::Proc* Catalogue::server_ = nullptr;
int Catalogue::port_ = 0;

// 30 themes at 12 a page give 12, 12 and 6 rows. Page numbers 0 and 51 fall back to page 1 and an
// unknown sort to users. "theme 1" matches Theme 10 to Theme 19, which is 10 rows on one page, so
// there are no paging links.
TEST_F(Catalogue, GalleryPagesSortsAndQuery) {
  struct Case {
    const char* query;
    int rows;
    const char* asked;  // the search the catalogue was sent (page and sort part)
    bool prev, next;
  } cases[] = {
      {"", 12, "sort=users&page=1", false, true},
      {"page=2", 12, "sort=users&page=2", true, true},
      {"page=3", 6, "sort=users&page=3", true, false},
      {"page=0", 12, "sort=users&page=1", false, true},
      {"page=51", 12, "sort=users&page=1", false, true},
      {"sort=rating&page=2", 12, "sort=rating&page=2", true, true},
      {"sort=bogus", 12, "sort=users&page=1", false, true},
      {"q=theme+1&sort=created", 10, "sort=created&page=1&q=theme%201", false, false},
  };
  for (const Case& c : cases) {
    // The log only grows, so cutting off its earlier length leaves just the requests this page
    // made.
    const std::string before = log();
    const std::string url = std::string("about:themes") + (c.query[0] ? "?" : "") + c.query;
    const pr::Page p = pr::html5(page(url.c_str()));
    ASSERT_TRUE(p.error.empty()) << p.error;
    EXPECT_TRUE(p.bad.empty()) << c.query;
    EXPECT_EQ(int(installs(p).size()), c.rows) << c.query;
    const std::string asked = log().substr(before.size());
    // The order of the parameters is part of the check. A "+" typed in the page's own address is
    // read as a space and sent on as "%20".
    EXPECT_NE(asked.find(std::string("page_size=12&") + c.asked), std::string::npos) << c.query << ": " << asked;
    bool prev = false, next = false;
    for (const std::string& l : p.links) {
      // Sort links have no page number and are skipped; they would otherwise be read as paging
      // links.
      if (l.rfind("about:themes?", 0) != 0 || l.find("&page=") == std::string::npos) continue;
      const int n = atoi(l.c_str() + l.find("&page=") + 6);
      // Takes the page number out of the expected request: in "sort=users&page=2" the text "page="
      // starts at 11, so 11 + 5 leaves "2". For the query case atoi stops at the "&" after the
      // number.
      const std::string asked_page = c.asked + std::string(c.asked).find("page=") + 5;
      prev |= n == atoi(asked_page.c_str()) - 1;
      next |= n == atoi(asked_page.c_str()) + 1;
    }
    EXPECT_EQ(prev, c.prev) << c.query;
    EXPECT_EQ(next, c.next) << c.query;
  }
  // The catalogue's hostile name and picture address stay text; the query comes back into its field.
  const pr::Page p = pr::html5(page("about:themes?q=%22%3E%3Cinjected+evil%3D1%3E"));
  EXPECT_TRUE(p.bad.empty());
  bool field = false;
  for (const pr::Form& f : p.forms)
    for (const pr::Field& x : f.fields) field |= x.name == "q" && x.value == "\"><injected evil=1>";
  EXPECT_TRUE(field);
  // The program's own parser reads the paging links the same way.
  Tab* t = br_new_tab(&b_, "about:themes?page=2&sort=rating");
  ASSERT_NE(t, nullptr);
  const std::vector<std::string> own = pr::doc_links(t->doc);
  for (const char* l : {"about:themes?q=&sort=rating&page=1", "about:themes?q=&sort=rating&page=3",
                        "about:themes?q=&sort=users"})
    EXPECT_NE(std::find(own.begin(), own.end(), l), own.end()) << l;
  const pr::Page first = pr::html5(page("about:themes"));
  EXPECT_TRUE(first.bad.empty());
  // The theme's real name contains the letters "&amp;". Finding them unchanged shows the name was
  // escaped; put in raw, the reader would turn them into a plain "&".
  EXPECT_TRUE(first.has_text("<injected evil=1>\"&amp; Neko"));
  EXPECT_TRUE(first.has_text(base() + "/p/t5.png?a=\"b"));
}

TEST_F(Catalogue, InstallFromTheGalleryOnceAndAPageLinkOnlyAsks) {
  Tab* t = br_new_tab(&b_, "about:themes");
  ASSERT_NE(t, nullptr);
  // The catalogue answers in index order, so the fourth install link belongs to t3.
  const std::string link = installs(pr::html5(page("about:themes")))[3];
  // Building the gallery must not fetch any archive; only the click below may.
  EXPECT_EQ(hits("/files/t3.xpi"), 0);
  ASSERT_GE(br_follow_link(&b_, t, link.c_str()), 1);
  EXPECT_EQ(hits("/files/t3.xpi"), 1);
  // The id comes from the archive's file name, while the list below shows the manifest's name,
  // "Theme 03".
  EXPECT_STREQ(b_.theme_file, "t3");
  EXPECT_STREQ(t->url, "about:themes");
  // The message is on the gallery the click shows, once.
  char said[200];
  snprintf(said, sizeof said, TR("Zainstalowano motyw: %s"), "Theme 03");
  EXPECT_NE(up::BrowserTest::text_of(t).find(said), std::string::npos) << up::BrowserTest::text_of(t);
  EXPECT_EQ(b_.theme_msg[0], 0);
  ThemeListEntry list[40];
  const int n = br_theme_list(&b_, list, 40);
  // Three built-in themes and the one just installed.
  ASSERT_EQ(n, 4);
  EXPECT_STREQ(list[3].name, "Theme 03");
  EXPECT_EQ(list[3].current, 1);

  // A web page's link to an archive asks first and fetches nothing.
  ASSERT_TRUE(br_navigate(&b_, t, (base() + "/page.html").c_str(), 1));
  ASSERT_STREQ(t->title, "Links");
  ASSERT_GE(br_follow_link(&b_, t, (base() + "/files/t4.xpi").c_str()), 1);
  EXPECT_EQ(hits("/files/t4.xpi"), 0);
  EXPECT_STREQ(b_.theme_file, "t3");
  // The tab goes to the confirmation page instead of the archive, and the theme in use is still
  // t3.
  EXPECT_EQ(std::string(t->url).rfind("about:themes?install=", 0), 0u) << t->url;
  std::vector<std::string> asks;
  for (const std::string& l : pr::doc_links(t->doc))
    if (l.rfind("about:set?", 0) == 0) asks.push_back(l);
  ASSERT_EQ(asks.size(), 1u);
  // The page's own link cannot run the command; the confirmation's can.
  Tab* web = br_new_tab(&b_, (base() + "/page.html").c_str());
  ASSERT_NE(web, nullptr);
  // The result is not checked, because only the effect counts: the same address followed from a
  // web page must not lead to a request.
  br_follow_link(&b_, web, asks[0].c_str());
  EXPECT_EQ(hits("/files/t4.xpi"), 0);
  // Back to the first tab opened, which still shows the confirmation, to follow the very same link
  // from there.
  br_activate(&b_, 0);
  ASSERT_GE(br_follow_link(&b_, t, asks[0].c_str()), 1);
  EXPECT_EQ(hits("/files/t4.xpi"), 1);
  EXPECT_STREQ(b_.theme_file, "t4");
  restart();
  EXPECT_STREQ(b_.theme_file, "t4");
}

TEST_F(Catalogue, TypedArchiveAddressInstallsAtOnce) {
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  // Set before the navigation to stand for an address typed by the user. This is what makes the
  // archive install at once, where the web page's link in the previous test only asked.
  b_.trusted = 1;
  ASSERT_GE(br_navigate(&b_, t, (base() + "/files/t9.xpi").c_str(), 1), 1);
  EXPECT_EQ(hits("/files/t9.xpi"), 1);
  EXPECT_STREQ(b_.theme_file, "t9");
  // The tab ends on the settings page; the archive's own address does not stay as the tab's
  // address.
  EXPECT_STREQ(t->url, "about:preferences");
  restart();
  EXPECT_STREQ(b_.theme_file, "t9");
}

TEST_F(Catalogue, InstallFromACataloguePageOrAnAddress) {
  // A theme page of the catalogue: its interface answer names the archive.
  theme_from_url(&b_, (base() + "/pl/firefox/addon/t7/").c_str());
  // The slug is cut from the page's path and asked at the add-on interface. The page address
  // itself is not needed, and the server has no answer for it.
  EXPECT_EQ(hits("/api/v5/addons/addon/t7/"), 1);
  EXPECT_EQ(hits("/files/t7.xpi"), 1);
  EXPECT_STREQ(b_.theme_file, "t7") << msg();
  // The hostile theme installs under its slug and is listed with its name as text.
  theme_from_url(&b_, (base() + "/files/t5.xpi").c_str());
  EXPECT_STREQ(b_.theme_file, "t5") << msg();
  const pr::Page p = pr::html5(page("about:preferences"));
  EXPECT_TRUE(p.bad.empty());
  EXPECT_TRUE(p.has_text("<injected evil=1>\"&amp; Neko"));
  // Failures leave the theme in use and say why.
  theme_from_url(&b_, (base() + "/files/missing.xpi").c_str());
  // "missing.xpi" does not start with "t", so the server's archive branch passes it by and it gets
  // the 404.
  EXPECT_NE(msg().find("HTTP 404"), std::string::npos) << msg();
  theme_from_url(&b_, (base() + "/pl/firefox/addon/nonesuch/").c_str());
  // The server knows only slugs with a number after the first letter. The message names the slug
  // that was not found.
  EXPECT_NE(msg().find("nonesuch"), std::string::npos) << msg();
  // The same server reached by number, since it listens on 127.0.0.1. Only the host name differs
  // from the certificate.
  theme_from_url(&b_, ("https://127.0.0.1:" + std::to_string(port_) + "/files/t8.xpi").c_str());
  EXPECT_EQ(hits("/files/t8.xpi"), 0);  // the certificate names localhost: no request is sent
  // Still the theme installed before the three failures.
  EXPECT_STREQ(b_.theme_file, "t5");
}

}  // namespace

namespace {

// A full themes folder: every installed theme and archive has its row and the settings page still ends whole, even
// with names that grow most when escaped.
TEST_F(Themes, FullFolderFitsTheSettingsPage) {
  std::string quotes;
  while (quotes.size() < 63) quotes += quotes.size() % 2 ? "&" : "\"";
  // 63 characters, quotes and ampersands in turn, which together with the closing zero fill the
  // 64-byte name buffer below exactly.
  make_xpi(themes_host(), "seed.xpi", quotes);
  std::string seed;
  ASSERT_TRUE(kvt::read_file(themes_host() + "/seed.xpi", seed));
  Zone* z = zone_create("t", 0);
  for (int i = 0; i < THEME_SCAN_THEMES; i++) {
    const std::string hint = "long-theme-" + std::to_string(i);
    char id[32], name[64], note[160];
    // The same archive bytes each time. Only the hint differs, and it gives each copy an id of its
    // own, so no copy replaces another.
    ASSERT_EQ(theme_install(z, reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), "PROGDIR:Themes",
                            hint.c_str(), id, sizeof id, name, sizeof name, note, sizeof note),
              1);
  }
  zone_destroy(z);
  // Removed so that the archives made next are the only ones; with the seed there would be one
  // more than THEME_SCAN_ARCHIVES.
  kvt::run({"rm", themes_host() + "/seed.xpi"});
  // The files hold only "PK", which is enough because archives are listed by name without being
  // opened. Counting from 10 keeps the first names from being a digit shorter.
  for (int i = 0; i < THEME_SCAN_ARCHIVES; i++)
    kvt::write_file(themes_host() + "/\"&\"&\"&\"&\"&\"&\"&\"&\"&\"&\"&\"&\"&\"&\"&\"&" + std::to_string(i + 10) + ".xpi",
                    "PK");
  // A long pending message takes room on the same page, so it is part of the worst case.
  snprintf(b_.theme_msg, sizeof b_.theme_msg, "%s", std::string(199, 'm').c_str());
  const std::string html = page("about:preferences");
  // page() gives the builder a buffer of about_capacity bytes. If that estimate were too small,
  // the text would be cut and these last 8 characters would not be the closing tag.
  EXPECT_EQ(html.substr(html.size() - 8), "</table>") << html.size();
  const pr::Page p = pr::html5(html);
  int uses = 0, archives = 0;
  for (const std::string& l : p.links) {
    uses += l.rfind("about:set?themex=", 0) == 0;
    archives += l.rfind("about:set?theme_url=", 0) == 0;
  }
  // No theme is chosen here, so each installed one has its link; the theme in use would have none.
  EXPECT_EQ(uses, THEME_SCAN_THEMES);
  EXPECT_EQ(archives, THEME_SCAN_ARCHIVES);
}

}  // namespace
