// The start page: tiles and their file, the page read by html5lib and our own parser, the background refresh
// scheduler, and news feeds, weather and the message of the day from a loopback https server with a test CA.
#include <cstring>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "kvhost/dos_fault.h"
#include "support/peers.h"
#include "tests/browser/page_reader.h"
#include "tests/browser/user_pages.h"

namespace {

// Serves d/www/<path> (status from <path>.status, type from <path>.type), logs every request line to
// d/access.log; the geocoding path answers d/www/geo/<name>.json, else a result-less answer.
const char* k_peer = R"PY(import os, ssl, sys, urllib.parse
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
port, d = int(sys.argv[1]), sys.argv[2]
log = open(d + '/access.log', 'a', buffering=1)
def read(p):
    try:
        with open(p, 'rb') as f: return f.read()
    except OSError: return None
class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a): pass
    def do_GET(self):
        log.write(self.path + '\n')
        u = urllib.parse.urlsplit(self.path)
        p = u.path
        if '..' in p: p = '/none'
        if p == '/v1/search':
            name = urllib.parse.parse_qs(u.query).get('name', [''])[0]
            f = d + '/www/geo/' + name.replace('/', '_') + '.json'
            if not os.path.exists(f): f = d + '/www/geo/none.json'
        else:
            f = d + '/www/' + p.lstrip('/')
        body = read(f)
        code = int((read(f + '.status') or (b'200' if body is not None else b'404')).decode())
        ctype = (read(f + '.type') or b'text/html; charset=utf-8').decode()
        body = body or b''
        self.send_response(code)
        self.send_header('Content-Type', ctype)
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + '/srv.crt', d + '/srv.key')
class Server(ThreadingHTTPServer):
    def handle_error(self, request, client_address): pass
srv = Server(('127.0.0.1', port), H)
srv.daemon_threads = True
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
srv.serve_forever()
)PY";

// A 16x16 red PNG, written by Python's zlib.
const char* k_png = R"PY(import struct, sys, zlib
w = h = 16
raw = b''.join(b'\0' + bytes([200, 30, 30, 255]) * w for _ in range(h))
def ch(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[1], 'wb').write(b'\x89PNG\r\n\x1a\n' + ch(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
    ch(b'IDAT', zlib.compress(raw)) + ch(b'IEND', b''))
)PY";

// Base for all tests that need the start page with a server behind it. The suite keeps one https
// server on a free loopback port, which answers from dir_/www and logs to dir_/access.log. Each
// test begins without user files or icons and with the start page's state reset, then writes the
// files it wants with put and serve, acts through apply_set or page, and looks at the globals, the
// saved file and the log.
class Home : public up::BrowserTest {
 protected:
  // The order matters: the peer loads its certificate and key when it starts, so localhost_tls
  // must have run before spawn_script, and the port must be known before the services file is
  // written.
  static void SetUpTestSuite() {
    up::BrowserTest::SetUpTestSuite();
    dir_ = new std::string(kvt::tmpdir("home"));
    const std::string& d = *dir_;
    ASSERT_TRUE(kvt::localhost_tls(d, "Home Test CA"));
    plat_mkdir("ENV:Korvane");
    port_ = kvt::free_port();
    const std::string base = "https://localhost:" + std::to_string(port_);
    // Points the lookup of cities, the forecast and the update address at the loopback server, so
    // these requests show up in the access log.
    kvt::write_file(kvt::root() + "/ENV/Korvane/services",
                    "weather_geo=" + base + "\nweather=" + base + "\nupdate=" + base + "\n");
    kvt::run({"mkdir", "-p", d + "/www/geo", d + "/www/v1", d + "/www/korvane", kvt::root() + "/Progdir/Languages"});
    kvt::write_file(d + "/png.py", k_png);
    ASSERT_EQ(kvt::run({kvt::python(), d + "/png.py", d + "/www/i.png"}), 0);
    kvt::write_file(d + "/www/i.png.type", "image/png");
    // Has no .type file, so the peer serves it as HTML. Its link to /i.png is what the icon test
    // follows.
    kvt::write_file(d + "/www/iconpage", "<html><head><title>I</title><link rel=icon href=\"/i.png\"></head>x");
    server_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*server_, d, "peer.py", k_peer, port_, {d}));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    delete dir_;
    dir_ = nullptr;
    // The file goes before svc_reset, so the addresses dropped from memory cannot be read from it
    // again by a later suite.
    plat_fdelete(SVC_FILE);
    svc_reset();
  }
  void SetUp() override {
    // Icons and no-icon markers from an earlier test would decide whether a tile gets its icon, so
    // the whole directory goes.
    kvt::run({"rm", "-rf", kvt::root() + "/Progdir/Icons"});
    for (const char* f : {"Tiles.txt", "Feeds.txt", "Weather.txt"}) plat_fdelete(("PROGDIR:User/" + std::string(f)).c_str());
    // Comes after the deletions: the tiles, feeds and weather in memory belong to the previous
    // test, and the next load must find no files.
    home_reset();
    up::BrowserTest::SetUp();
  }
  void TearDown() override {
    // First of all, so that the base class does not close down on a disk that still fails.
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    up::BrowserTest::TearDown();
  }
  static std::string u(const std::string& path) { return "https://localhost:" + std::to_string(port_) + path; }
  // The peer reads the body and its two side files at each request, so a changed answer needs no
  // restart. Leaving out the type or code removes the side file of an earlier call; otherwise a
  // path served with status 500 would go on failing.
  static void serve(const std::string& path, const std::string& body, const std::string& type = "",
                    int code = 0) {
    const std::string f = *dir_ + "/www/" + path;
    kvt::write_file(f, body);
    if (!type.empty()) kvt::write_file(f + ".type", type);
    else plat_fdelete((f + ".type").c_str());
    if (code) kvt::write_file(f + ".status", std::to_string(code));
    else ::unlink((f + ".status").c_str());
  }
  // The log grows over the whole suite. Tests therefore compare its size before and after a step,
  // or search from a remembered position.
  static std::string log() {
    std::string s;
    kvt::read_file(*dir_ + "/access.log", s);
    return s;
  }
  static std::string file(const char* name) {
    std::string s;
    if (!kvt::read_file(up::user_host(name), s)) return "<none>";
    return s;
  }
  static void put(const char* name, const std::string& s) { kvt::write_file(up::user_host(name), s); }
  // Stands in for a new run of the program: home_reset drops the start page's globals and restart
  // does the same for the browser, so what is seen afterwards came from the files.
  void restart_all() {
    home_reset();
    restart();
  }
  static std::vector<std::string> tile_urls() {
    std::vector<std::string> v;
    for (int i = 0; i < ntiles; i++) v.push_back(tiles[i].url);
    return v;
  }
  // Shared by the suites built on this class. They run one after another, and each makes these
  // objects anew and deletes them at its end.
  static std::string* dir_;
  static int port_;
  static kvt::Proc* server_;
};
std::string* Home::dir_;
int Home::port_;
kvt::Proc* Home::server_;

// The colour depends on the name alone, so a letter tile looks the same in every run and changes
// when the tile is renamed.
TEST(TileColor, NameHashPicksThePalette) {
  struct Case {
    const char* name;
    uint32_t rgb;
  } cases[] = {{"amiga", 0x5B5B66}, {"", 0xD70022}, {"a", 0x0060DF}, {"b", 0x058B00}};
  for (const Case& c : cases) EXPECT_EQ(tile_color(c.name), c.rgb) << c.name;
}

TEST_F(Home, MissingFileGivesDefaultsAndWritesNothing) {
  ASSERT_EQ(tiles_load(), 1);
  EXPECT_EQ(ntiles, 7);
  EXPECT_STREQ(tiles[5].name, "VARDEK LABS");
  EXPECT_EQ(file("Tiles.txt"), "<none>");
  // Building the page loads the tiles too, and that path must not write the defaults out either.
  page("about:home");
  EXPECT_EQ(file("Tiles.txt"), "<none>");
}

TEST_F(Home, FileReadingAndTheOlderFormat) {
  const std::string index = "https://www.amigasites.org/\tAmiga Sites\t\n";
  // The first line "#tiles 2" marks the current format. Without it the file is taken as old, gets
  // the index tile unless a tile already points to that host, with or without www, and is written
  // once with the mark. Lines without a TAB or without an address are skipped, but skipping them
  // does not rewrite a current file.
  struct Case {
    const char* what;
    std::string in;
    std::vector<std::string> urls;
    std::string written;  // "<same>": untouched
  } cases[] = {
      {"current format", "#tiles 2\nhttps://a/\tA\t\nno tab line\n\tempty address\nhttps://b/\tB\n",
       {"https://a/", "https://b/"}, "<same>"},
      {"old format gains the index once", "https://a/\tA\t\n", {"https://a/", "https://www.amigasites.org/"},
       "#tiles 2\nhttps://a/\tA\t\n" + index},
      {"old format already pointing there", "http://amigasites.org/x\tX\t\n", {"http://amigasites.org/x"},
       "#tiles 2\nhttp://amigasites.org/x\tX\t\n"},
  };
  for (const Case& c : cases) {
    put("Tiles.txt", c.in);
    // The tiles already in memory must go, or tiles_load would not show what the new file gives.
    home_reset();
    ASSERT_EQ(tiles_load(), 1) << c.what;
    EXPECT_EQ(tile_urls(), c.urls) << c.what;
    EXPECT_EQ(file("Tiles.txt"), c.written == "<same>" ? c.in : c.written) << c.what;
    // Once migrated, a new run reads the same tiles and leaves the file alone.
    const std::string after = file("Tiles.txt");
    // The second run proves that migration ends: a user who deletes the index tile later must not
    // get it back.
    home_reset();
    tiles_load();
    EXPECT_EQ(tile_urls(), c.urls) << c.what;
    EXPECT_EQ(file("Tiles.txt"), after) << c.what;
  }
  // Fields are cut to their sizes and at most 20 tiles are taken.
  std::string many = "#tiles 2\n" + std::string(300, 'u') + "\t" + std::string(50, 'n') + "\t0123456789abcdef\n";
  // With the long line in front the file has 26 tiles, six more than are taken.
  for (int i = 0; i < 25; i++) many += "https://t" + std::to_string(i) + "/\tT\t\n";
  put("Tiles.txt", many);
  home_reset();
  tiles_load();
  EXPECT_EQ(ntiles, 20);
  // Each field keeps room for its terminating zero: 300 characters become 255, the 50 of the name
  // become 39 and the 16 of the icon become 11.
  EXPECT_EQ(strlen(tiles[0].url), 255u);
  EXPECT_EQ(strlen(tiles[0].name), 39u);
  EXPECT_STREQ(tiles[0].icon, "0123456789a");
}

TEST_F(Home, TileCommands) {
  put("Tiles.txt", "#tiles 2\nhttps://a/\tA\t\n");
  apply_set(&b_, "tile_add=example.org&tile_name=");
  apply_set(&b_, "tile_add=www.Host.example%2Fpath&tile_name=");
  apply_set(&b_, "tile_add=http%3A%2F%2Fx.example%2F&tile_name=My+own%09site");
  // An empty address adds nothing even when a name is given, and the unknown command below is
  // ignored, so one tile from the file and three added make four.
  apply_set(&b_, "tile_add=&tile_name=empty");
  apply_set(&b_, "tile_nonsense=1");
  ASSERT_EQ(ntiles, 4);
  EXPECT_STREQ(tiles[1].url, "https://example.org");
  EXPECT_STREQ(tiles[1].name, "example.org");
  EXPECT_STREQ(tiles[2].url, "https://www.Host.example/path");
  EXPECT_STREQ(tiles[2].name, "host.example");
  EXPECT_STREQ(tiles[3].url, "http://x.example/");
  EXPECT_STREQ(tiles[3].name, "My own site");  // a TAB would break the line format
  EXPECT_EQ(file("Tiles.txt"), "#tiles 2\nhttps://a/\tA\t\nhttps://example.org\texample.org\t\n"
                               "https://www.Host.example/path\thost.example\t\nhttp://x.example/\tMy own site\t\n");
  apply_set(&b_, "tile_left=0");   // the first cannot go left
  apply_set(&b_, "tile_right=3");  // nor the last right
  // An index past the end is ignored and does not fall on the last tile.
  apply_set(&b_, "tile_del=9");
  EXPECT_EQ(tile_urls(), (std::vector<std::string>{"https://a/", "https://example.org",
                                                   "https://www.Host.example/path", "http://x.example/"}));
  // With a, example.org, Host, x as the start: moving 0 right gives example.org, a, Host, x;
  // moving 3 left gives example.org, a, x, Host; deleting 3 removes Host.
  apply_set(&b_, "tile_right=0");
  apply_set(&b_, "tile_left=3");
  apply_set(&b_, "tile_del=3");
  EXPECT_EQ(tile_urls(),
            (std::vector<std::string>{"https://example.org", "https://a/", "http://x.example/"}));
  restart_all();
  tiles_load();
  EXPECT_EQ(tile_urls(),
            (std::vector<std::string>{"https://example.org", "https://a/", "http://x.example/"}));
  // Twenty tiles: the next is refused and nothing is fetched for it.
  std::string full = "#tiles 2\n";
  for (int i = 0; i < 20; i++) full += "https://t" + std::to_string(i) + "/\tT\t\n";
  put("Tiles.txt", full);
  home_reset();
  // Taken before the command, because a refusal that came only after the page or its icon was
  // fetched would still lengthen the log.
  const size_t before = log().size();
  apply_set(&b_, ("tile_add=" + u("/iconpage") + "&tile_name=").c_str());
  EXPECT_EQ(ntiles, 20);
  EXPECT_EQ(file("Tiles.txt"), full);
  EXPECT_EQ(log().size(), before);
}

TEST_F(Home, IconsFromTheSiteAndLetterTiles) {
  put("Tiles.txt", "#tiles 2\n");
  // Adding a tile fetches the page, follows its icon link and stores the picture, all within this
  // one call.
  apply_set(&b_, ("tile_add=" + u("/iconpage") + "&tile_name=Iconed").c_str());
  ASSERT_EQ(ntiles, 1);
  char id[12];
  // The id comes from the address of the tile and not from that of the picture, so it can be
  // worked out again from the tile alone.
  icon_id(u("/iconpage").c_str(), id);
  EXPECT_STREQ(tiles[0].icon, id);
  pr::Page p = pr::html5(page("about:home"));
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.has_link(u("/iconpage")));
  std::string html = page("about:home");
  EXPECT_NE(html.find("korvane-icon:" + std::string(id)), std::string::npos);
  // The icon file gone: a letter tile, and the file forgets the id.
  ASSERT_TRUE(plat_fdelete(("PROGDIR:Icons/" + std::string(id) + ".png").c_str()));
  html = page("about:home");
  EXPECT_EQ(html.find("korvane-icon:"), std::string::npos);
  char color[16];
  // Works out the colour from the tile's name as the page should, with six hexadecimal digits in
  // capitals; the letter on the tile is the first of the name.
  snprintf(color, sizeof color, "bgcolor=#%06X", unsigned(tile_color("Iconed")));
  EXPECT_NE(html.find(color), std::string::npos);
  EXPECT_NE(html.find("<b>I</b>"), std::string::npos);
  // Building the page noticed the missing picture and saved the tile with an empty icon field, so
  // later pages need not look for it.
  EXPECT_EQ(file("Tiles.txt"), "#tiles 2\n" + u("/iconpage") + "\tIconed\t\n");
  // Asking again fetches past the no-icon marker.
  apply_set(&b_, "tile_icons=1");
  // The command had to fetch the picture again, since the id was cleared in memory and the file
  // was deleted.
  EXPECT_STREQ(tiles[0].icon, id);
}

TEST_F(Home, HostileTilesStayText) {
  // The name holds a ready-made "&amp;", which must be shown as these five characters. Text that
  // was passed through unescaped would show a bare ampersand.
  const std::string name = "<injected evil=1>\"&amp;";
  const std::string url = "https://h/\"><injected onmouseover=1>";
  put("Tiles.txt", "#tiles 2\n" + url + "\t" + name + "\t\n");
  // Both modes are read because the edit page writes the same names and addresses with its own
  // controls around them.
  for (const char* at : {"about:home", "about:home?edit"}) {
    const std::string html = page(at);
    const pr::Page p = pr::html5(html);
    ASSERT_EQ(p.error, "");
    // The text after << is evaluated only when the check fails, so bad[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(p.bad.empty()) << at << ": " << p.bad[0];
    EXPECT_TRUE(p.has_text(name)) << at;
    EXPECT_TRUE(p.has_link(url)) << at;
  }
}

TEST_F(Home, LongestContentFitsThePage) {
  // Every field at its longest and made of characters that grow most when escaped: the page still ends whole.
  const std::string q(300, '"');
  // A double quote written as &quot; takes six characters for one, and 300 of them are more than
  // the fields hold, so each field is filled to its limit.
  std::string t = "#tiles 2\n", f = "#feeds 1\n";
  for (int i = 0; i < 20; i++) t += "https://" + q + "\t" + q + "\t\n";
  // Six feeds with five items each are the most the page shows, as twenty tiles are above.
  for (int i = 0; i < 6; i++) {
    f += "F\thttps://" + q + "\t" + q + "\t1\n";
    for (int k = 0; k < 5; k++) f += "I\t" + q + "\thttps://" + q + "\t" + q + "\n";
  }
  put("Tiles.txt", t);
  put("Feeds.txt", f);
  put("Weather.txt", q + "\n1\n2\n");
  b_.motd = 1;
  // A line end after every 99 quotes also makes the message go through its line handling many
  // times.
  for (int i = 0; i < 2046; i++) motd.text[i] = i % 100 == 99 ? '\n' : '"';
  // A message fetched just now with a good answer is shown as it is and is not due for another
  // fetch.
  motd.fetched = uint64_t(plat_time());
  motd.ok = 1;
  const std::string html = page("about:home");
  // One more for the terminating zero. The page must stay below the capacity, since a page that
  // just fills it could have been cut.
  EXPECT_LT(html.size() + 1, about_capacity("about:home"));
  EXPECT_NE(html.find("about:help"), std::string::npos);
  // The last tag being complete shows that the end was written and not dropped for lack of room.
  EXPECT_EQ(html.compare(html.size() - 4, 4, "</p>"), 0);
}

TEST_F(Home, PageInBothModes) {
  std::string f = "#tiles 2\n";
  for (int i = 0; i < 12; i++) f += "https://t" + std::to_string(i) + ".example/\tT" + std::to_string(i) + "\t\n";
  put("Tiles.txt", f);
  const pr::Page view = pr::html5(page("about:newtab"));
  ASSERT_EQ(view.error, "");
  EXPECT_TRUE(view.has_link("about:home?edit"));
  EXPECT_TRUE(view.has_link("about:help"));
  // Viewing must offer no link that changes tiles, so a stray click cannot delete one.
  EXPECT_FALSE(view.has_link("about:set?tile_del=0"));
  ASSERT_FALSE(view.forms.empty());
  // The search form comes first on the page, before any form that belongs to editing.
  EXPECT_EQ(view.forms[0].fields[0].name, "q");
  const pr::Page edit = pr::html5(page("about:home?edit"));
  for (const char* l : {"about:set?tile_left=11", "about:set?tile_del=0", "about:set?tile_right=5",
                        "about:set?tile_icons=1", "about:home"})
    EXPECT_TRUE(edit.has_link(l)) << l;
  bool add_form = false;
  for (const pr::Form& form : edit.forms)
    if (form.action == "about:set" && !form.fields.empty() && form.fields[0].name == "tile_add") {
      add_form = true;
      // A name typed with spaces reaches the command as the form sends it, and is stored with its spaces.
      apply_set(&b_, pr::form_url(form, {{"tile_add", "", "new.example"}, {"tile_name", "", "Two words"}})
                         .substr(strlen("about:set?"))
                         .c_str());
    }
  ASSERT_TRUE(add_form);
  // The file held tiles 0 to 11, so the added one is at 12.
  EXPECT_STREQ(tiles[12].name, "Two words");
  // The grid wraps after every fifth tile: three rows of tiles, read by our own parser from the tab's page.
  Tab* t = br_new_tab(&b_, "about:home");
  ASSERT_NE(t, nullptr);
  // Collects the vertical position of each tile label, in layout order. Only a T followed by a
  // digit counts, so "Two words" is left out and twelve labels are expected although there are
  // thirteen tiles.
  std::vector<int32_t> rows;
  for (int i = 0; i < t->layout.nfrags; i++) {
    const Frag& fr = t->layout.frags[i];
    if (fr.text && fr.len >= 2 && fr.text[0] == 'T' && fr.text[1] >= '0' && fr.text[1] <= '9') rows.push_back(fr.y);
  }
  ASSERT_EQ(rows.size(), 12u);
  // Labels 0 to 4 share a row, 5 to 9 the next, and 10 begins the third.
  EXPECT_EQ(rows[0], rows[4]);
  EXPECT_LT(rows[4], rows[5]);
  EXPECT_EQ(rows[5], rows[9]);
  EXPECT_LT(rows[9], rows[10]);
}

TEST_F(Home, UnreadableOrDamagedFileIsNeverSavedOver) {
  const std::string before = "#tiles 2\nhttps://mine/\tMine\t\n";
  // Kind 0 fails while reading; kind 1 can be read but is longer than what is accepted. Both must
  // show the seven defaults without letting them replace the user's file.
  for (int kind : {0, 1}) {
    std::string content = before;
    if (kind == 1) content += std::string(7000, 'x') + "\n";
    put("Tiles.txt", content);
    home_reset();
    if (kind == 0) kvh_dos_fault(up::user_host("Tiles.txt").c_str(), KVH_FAULT_READ, 0);
    EXPECT_EQ(tiles_load(), 0);
    EXPECT_EQ(ntiles, 7);
    up::g_status.clear();
    // Each of these would save the tiles after changing them, which would write the defaults over
    // the file.
    for (const char* cmd : {"tile_add=x.example&tile_name=", "tile_del=0", "tile_right=0", "tile_icons=1"})
      apply_set(&b_, cmd);
    EXPECT_FALSE(up::g_status.empty());
    page("about:home");
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    EXPECT_EQ(file("Tiles.txt"), content) << kind;
  }
  // A full disk during a save keeps the old file whole.
  put("Tiles.txt", before);
  home_reset();
  // The file left after the deletion is just the first line of nine bytes, so the limit has to be
  // below nine for the save to fail.
  kvh_dos_fault(up::user_host("").c_str(), KVH_FAULT_FULL, 7);
  apply_set(&b_, "tile_del=0");
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  EXPECT_EQ(file("Tiles.txt"), before);
}

TEST_F(Home, SchedulerDropsJobsOffTheStartPage) {
  Tab* t = br_new_tab(&b_, "about:home");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(br_home_step(&b_), 0);  // nothing due
  // Each job has a bit in home_due: 1 for the message, 2 for the weather, 4 for the feeds.
  // feeds_boot says that the refresh at the start of a run has been scheduled already.
  home_due = 4;
  feeds_boot = 1;
  // Changes the address directly, so the tab counts as being elsewhere without any page being
  // fetched.
  snprintf(t->url, sizeof t->url, "https://elsewhere/");
  EXPECT_TRUE(br_home_pending());
  EXPECT_EQ(br_home_step(&b_), 0);
  EXPECT_FALSE(br_home_pending());
  // Cleared together with the job, otherwise a dropped refresh would count as done and returning
  // to the start page would not schedule it.
  EXPECT_EQ(feeds_boot, 0);
  // With no feeds the feed job finishes at once and asks for the reload.
  snprintf(t->url, sizeof t->url, "about:newtab");
  home_due = 4;
  // A step gives 0 when there is nothing to do, 1 when a job did some work and 2 when the feeds
  // are finished and the page should be built again.
  EXPECT_EQ(br_home_step(&b_), 2);
  EXPECT_FALSE(br_home_pending());
}

// ---- News feeds ------------------------------------------------------------------------------------------------

struct Item {
  std::string title, link, date;
};
// Puts the strings in as they are, so callers write them already escaped for XML, as in "&amp;".
std::string rss(const std::string& title, const std::vector<Item>& items) {
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>" + title +
                  "</title><link>https://site.example/</link>\n";
  for (const Item& i : items)
    s += "<item><title>" + i.title + "</title><link>" + i.link + "</link><pubDate>" + i.date + "</pubDate></item>\n";
  return s + "</channel></rss>\n";
}

// What Python's feedparser reads of a feed file: its title, then the first five items' title, link and date.
const char* k_feedparser = R"PY(import sys, time, feedparser
d = feedparser.parse(open(sys.argv[1], 'rb').read())
out = ['T\t' + d.feed.get('title', '')]
for e in d.entries[:5]:
    t = e.get('published_parsed') or e.get('updated_parsed')
    out.append('I\t%s\t%s\t%s' % (e.get('title', ''), e.get('link', ''), time.strftime('%d %H:%M', t) if t else ''))
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Adds the tools to compare a feed read by the browser with the same file read by feedparser, and
// to count requests for one path.
class Feeds : public Home {
 protected:
  void add(const std::string& url) {
    char enc[1024];
    // The address is encoded because it travels inside a command, where an ampersand or percent
    // sign of its own would be read as part of the command.
    url_enc(url.c_str(), enc, sizeof enc);
    apply_set(&b_, (std::string("feed_add=") + enc).c_str());
  }
  // Reads the very file that the peer serves, so both readers see the same bytes. A failing script
  // shows up as a failed check here and not as a difference in the feed.
  static std::string parsed(const std::string& path) {
    kvt::write_file(*dir_ + "/fp.py", k_feedparser);
    std::string out;
    EXPECT_EQ(kvt::run({kvt::python(), *dir_ + "/fp.py", *dir_ + "/www/" + path}, &out), 0) << out;
    return out;
  }
  // Titles and links as stored; of the date (shown as the feed's own form, shortened) its day and time.
  static std::string ours(const Feed& f) {
    std::string s = "T\t" + std::string(f.title) + "\n";
    for (int i = 0; i < f.count; i++) {
      const std::string d = f.items[i].date;
      const size_t colon = d.rfind(':');
      std::string day;
      // Looks for two digits that are not part of a longer number and end before the hour; the
      // last such pair wins. In "2026-12-01T10:00" the year is passed over as four digits, 12 is
      // taken first, 01 replaces it, and 10 is left out as the hour.
      for (size_t k = 0; k + 1 < d.size(); k++)
        if (isdigit((unsigned char)d[k]) && isdigit((unsigned char)d[k + 1]) && (k + 2 == d.size() || !isdigit((unsigned char)d[k + 2])) &&
            (k == 0 || !isdigit((unsigned char)d[k - 1])) && k + 2 < colon - 2) day = d.substr(k, 2);
      // The two digits before the last colon and the three characters from it give the time, so
      // the example becomes "01 10:00". A date without a time is compared as it stands.
      const std::string when = colon != std::string::npos && colon >= 2 ? day + " " + d.substr(colon - 2, 5) : d;
      s += "I\t" + std::string(f.items[i].title) + "\t" + f.items[i].link + "\t" + when + "\n";
    }
    return s;
  }
  // Counts log lines that are exactly this path: it must start a line and end at the line end, so
  // a longer path or one with a query is not counted.
  static int hits(const std::string& path) {
    const std::string s = log();
    int n = 0;
    for (size_t p = s.find(path + "\n"); p != std::string::npos; p = s.find(path + "\n", p + 1))
      if (p == 0 || s[p - 1] == '\n') n++;
    return n;
  }
};

TEST_F(Feeds, FetchedAsFeedparserReadsThem) {
  std::vector<Item> items;
  // Seven items, so that the limit of five is seen to keep the first ones.
  for (int i = 1; i <= 7; i++)
    items.push_back({"News &amp; views " + std::to_string(i), "https://site.example/n" + std::to_string(i),
                     "Sun, 0" + std::to_string(i) + " Dec 2026 10:00:00 +0000"});
  serve("rss.xml", rss("Site &amp; news", items), "application/rss+xml");
  // The title of the second entry is escaped twice: reading the XML leaves "&amp;", and since its
  // type is html, a second reading gives "&". The entries also carry their links with and without
  // rel.
  serve("atom.xml",
        "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom site</title>"
        "<entry><title>First</title><link href=\"https://a.example/1\"/><updated>2026-12-01T10:00:00Z</updated>"
        "</entry><entry><title type=\"html\">Second &amp;amp; more</title><link rel=\"alternate\" "
        "href=\"https://a.example/2\"/><updated>2026-12-02T10:00:00Z</updated></entry></feed>",
        "application/atom+xml");
  for (const char* path : {"rss.xml", "atom.xml"}) {
    add(u(std::string("/") + path));
    ASSERT_GT(nfeeds, 0) << path;
    const Feed& f = feeds[nfeeds - 1];
    EXPECT_EQ(f.failed, 0);
    EXPECT_EQ(ours(f), parsed(path)) << path;
  }
  EXPECT_EQ(feeds[0].count, 5);
  // Kept whole in the file and read back in a new run.
  const std::string saved = file("Feeds.txt");
  // rfind with position 0 only tests the beginning, so the time of the fetch that follows need not
  // be known.
  EXPECT_EQ(saved.rfind("#feeds 1\nF\t" + u("/rss.xml") + "\tSite & news\t", 0), 0u) << saved;
  restart_all();
  feeds_load();
  ASSERT_EQ(nfeeds, 2);
  EXPECT_EQ(ours(feeds[0]), parsed("rss.xml"));
}

TEST_F(Feeds, DiscoveryFromAnOrdinaryPage) {
  // The peer picks the file by the path without its query, so feed.php answers for each of the
  // queries below.
  serve("rss.xml", rss("Site", {{"One", "https://site.example/1", "d"}}), "application/rss+xml");
  serve("feed.php", rss("Php", {{"One", "https://site.example/1", "d"}}), "application/rss+xml");
  // The link may be relative and is resolved against the page. The parameter sid is taken out
  // wherever it stands, together with the separator it no longer needs, while asid stays because
  // only the whole name counts. A script address or a page without a link gives no feed.
  struct Case {
    const char* page;
    const char* href;
    std::string stored;  // empty: refused
  } cases[] = {
      {"p1.html", "/rss.xml", u("/rss.xml")},
      {"p2.html", "feed.php?sid=abc&amp;x=1", u("/feed.php?x=1")},
      {"p3.html", "feed.php?a=1&amp;sid=zz", u("/feed.php?a=1")},
      {"p4.html", "feed.php?asid=1", u("/feed.php?asid=1")},
      {"p5.html", "p5.html", ""},  // advertises itself: a second page is no feed either
      {"p6.html", "javascript:alert(1)", ""},
      {"p7.html", nullptr, ""},
  };
  for (const Case& c : cases) {
    std::string head = "<html><head><title>Page</title>";
    if (c.href)
      head += "<link rel=\"alternate\" type=\"application/rss+xml\" title=\"RSS\" href=\"" + std::string(c.href) +
              "\">";
    serve(c.page, head + "</head><body>text</body></html>");
    // Loads the list before nfeeds is noted; otherwise the first case would compare with a count
    // taken before loading.
    feeds_load();
    const int before = nfeeds;
    up::g_status.clear();
    add(u(std::string("/") + c.page));
    if (c.stored.empty()) {
      EXPECT_EQ(nfeeds, before) << c.page;
      ASSERT_FALSE(up::g_status.empty());
      char want[300];
      // Built from the same translated text as the program's, so the check holds in whatever
      // language is set.
      snprintf(want, sizeof want, TR("To nie jest kanal RSS ani strona z kanalem: %s"),
               u(std::string("/") + c.page).c_str());
      EXPECT_EQ(up::g_status.back(), want) << c.page;
    } else {
      ASSERT_EQ(nfeeds, before + 1) << c.page;
      EXPECT_EQ(std::string(feeds[nfeeds - 1].url), c.stored) << c.page;
      // Takes the feed out again, so each case starts from the same list.
      feed_set_cmd(&b_, ("feed_del=" + std::to_string(nfeeds - 1)).c_str());
    }
  }
}

TEST_F(Feeds, CommonSuffixOfItemTitles) {
  const std::string longer = " | " + std::string(28, 's');  // 30 characters from the bar
  // An ending is cut only when every title has it and keeps some text in front of it; otherwise
  // all titles stay as they are. Spaces before the bar go too, as "Two  | Site" shows. A single
  // title has nothing to share an ending with, and an ending of 30 characters from the bar is too
  // long to be cut.
  struct Case {
    std::vector<std::string> in, out;
  } cases[] = {
      {{"One | Site", "Two  | Site", "Three | Site"}, {"One", "Two", "Three"}},
      {{"One | Site", "Two", "Three | Site"}, {"One | Site", "Two", "Three | Site"}},
      {{"One" + longer, "Two" + longer}, {"One" + longer, "Two" + longer}},
      {{"| Site", "Two | Site"}, {"| Site", "Two | Site"}},  // the bar must follow the first character
      {{"Only | Site"}, {"Only | Site"}},
      {{"A | Site", "| Site"}, {"A | Site", "| Site"}},  // every other title must be longer than the ending
  };
  int k = 0;
  for (const Case& c : cases) {
    std::vector<Item> items;
    for (const std::string& t : c.in) items.push_back({t, "https://s.example/" + std::to_string(items.size()), ""});
    // Each case has its own path, so no case can be answered with the feed of another.
    const std::string path = "suffix" + std::to_string(k++) + ".xml";
    serve(path, rss("S", items), "application/rss+xml");
    // A feed outside the list: feed_fetch fills whatever it is given, so the limit and the file
    // play no part here.
    Feed f{};
    snprintf(f.url, sizeof f.url, "%s", u("/" + path).c_str());
    ASSERT_EQ(feed_fetch(&b_, &f), 1) << path;
    std::vector<std::string> got;
    for (int i = 0; i < f.count; i++) got.push_back(f.items[i].title);
    EXPECT_EQ(got, c.out) << path;
  }
}

TEST_F(Feeds, FileCommandsAndLimits) {
  put("Feeds.txt",
      "#feeds 1\nF\thttps://a/\tA\t100\nI\tA1\thttps://a/1\tdate\nF\thttps://nofield/\nI\tX\thttps://x/\n"
      "I\tonly title\nF\thttps://b/\tB\nI\tB1\thttps://b/1\n");
  feeds_load();
  // A feed line with an address alone is dropped, and so is an item with only a title. Fields
  // missing at the end of a line are taken as empty, or as 0 for the time.
  ASSERT_EQ(nfeeds, 2);
  EXPECT_EQ(feeds[0].fetched, 100u);
  ASSERT_EQ(feeds[0].count, 2);  // the line without a title field goes, its items join the feed before
  EXPECT_STREQ(feeds[0].items[1].title, "X");
  EXPECT_EQ(feeds[1].fetched, 0u);
  EXPECT_STREQ(feeds[1].items[0].date, "");
  // Down from 0 puts b before a. Up from 0 and deleting 7 then do nothing, as they would leave the
  // list.
  apply_set(&b_, "feed_down=0");
  apply_set(&b_, "feed_up=0");
  apply_set(&b_, "feed_del=7");
  EXPECT_STREQ(feeds[0].url, "https://b/");
  // Saving fills in what was missing: b gets the time 0 and its item an empty date field, each
  // with its TAB.
  EXPECT_EQ(file("Feeds.txt"), "#feeds 1\nF\thttps://b/\tB\t0\nI\tB1\thttps://b/1\t\nF\thttps://a/\tA\t100\n"
                               "I\tA1\thttps://a/1\tdate\nI\tX\thttps://x/\t\n");
  apply_set(&b_, "feed_auto=1");
  EXPECT_EQ(b_.feeds_auto, 1);
  apply_set(&b_, "feed_auto=0");
  EXPECT_EQ(b_.feeds_auto, 0);
  // A bare host gets https:// in front (and fails here: nothing listens there).
  up::g_status.clear();
  apply_set(&b_, "feed_add=nothing.invalid");
  // The name ends in .invalid, which is reserved and does not resolve, so the failure is certain
  // and the message shows the address that was tried.
  ASSERT_FALSE(up::g_status.empty());
  EXPECT_NE(up::g_status.back().find("https://nothing.invalid"), std::string::npos);
  EXPECT_EQ(nfeeds, 2);
  // Six feeds: a seventh is refused without any network traffic.
  std::string six = "#feeds 1\n";
  for (int i = 0; i < 6; i++) six += "F\thttps://f" + std::to_string(i) + "/\tF\t0\n";
  put("Feeds.txt", six);
  home_reset();
  serve("rss.xml", rss("Site", {{"One", "https://site.example/1", "d"}}), "application/rss+xml");
  // The path was requested by other tests too, so only the difference counts.
  const int before = hits("/rss.xml");
  add(u("/rss.xml"));
  EXPECT_EQ(nfeeds, 6);
  EXPECT_EQ(hits("/rss.xml"), before);
}

TEST_F(Feeds, SectionAgesColumnsAndHostileData) {
  // The title and date contain escaped tags, which become real angle brackets once the XML is
  // read. The page must escape them again, and an item with a script address may keep its title
  // but not its link.
  serve("bad.xml",
        rss("&lt;injected evil=1&gt;", {{"&lt;injected onmouseover=1&gt;\"", "javascript:alert(1)", "&lt;b&gt;d"},
                                       {"Fine", "https://ok.example/?a=1&amp;b=\"2\"", ""}}),
        "application/rss+xml");
  add(u("/bad.xml"));
  ASSERT_EQ(nfeeds, 1);
  // Minutes are used up to 119 and hours from 120 minutes on, rounded down: 3 hours and 59 seconds
  // is still 3. Three days are shown in days.
  struct Age {
    int64_t seconds;
    const char* format;
    unsigned long n;
  } ages[] = {{90 * 60, " (%lu min temu)", 90},    {119 * 60, " (%lu min temu)", 119},
              {120 * 60, " (%lu godz. temu)", 2},  {3 * 3600 + 59, " (%lu godz. temu)", 3},
              {3 * 86400, " (%lu dni temu)", 3}};
  for (const Age& a : ages) {
    // Sets the time of the fetch back, which ages the feed without waiting or changing the clock.
    feeds[0].fetched = uint64_t(plat_time() - a.seconds);
    char shown[80];
    snprintf(shown, sizeof shown, TR(a.format), a.n);
    EXPECT_NE(page("about:home").find(shown), std::string::npos) << shown;
  }
  pr::Page p = pr::html5(page("about:home"));
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.bad.empty()) << p.bad[0];
  EXPECT_FALSE(p.has_link("javascript:alert(1)"));
  EXPECT_TRUE(p.has_link("https://ok.example/?a=1&b=\"2\""));
  // What the file holds is outside data too.
  put("Feeds.txt", "#feeds 1\nF\thttps://h/\t<injected evil=1>\t1\nI\t<injected onmouseover=1>\"\tjavascript:x()\t"
                   "<b>d\nI\tt\thttps://x/\"><injected>\t\n");
  // Drops the feed in memory, so that the page is built from the file just written.
  home_reset();
  p = pr::html5(page("about:home"));
  EXPECT_TRUE(p.bad.empty()) << p.bad[0];
  for (const char* t : {"<injected evil=1>", "<injected onmouseover=1>\"", "<b>d"})
    EXPECT_TRUE(p.has_text(t)) << t;
  EXPECT_TRUE(p.has_link("https://x/\"><injected>"));
  EXPECT_FALSE(p.has_link("javascript:x()"));
  // Leaves exactly one feed after the next add, an odd number, which the check for the empty cell
  // needs.
  apply_set(&b_, "feed_del=0");
  ASSERT_EQ(nfeeds, 0);
  add(u("/bad.xml"));
  // One column below 800 pixels, two from 800 with an empty cell closing an odd row.
  b_.metrics.view_w = 799;
  EXPECT_NE(page("about:home").find("<td width=100% bgcolor=#F0F0F4"), std::string::npos);
  b_.metrics.view_w = 800;
  const std::string two = page("about:home");
  EXPECT_NE(two.find("<td width=50% bgcolor=#F0F0F4"), std::string::npos);
  EXPECT_NE(two.find("<td></td></tr>"), std::string::npos);
  // Editing: controls, the add form and the suggestions not yet present.
  const pr::Page e = pr::html5(page("about:home?edit"));
  for (const char* l : {"about:set?feed_up=0", "about:set?feed_del=0", "about:set?feed_down=0", "about:set?feed_auto=1"})
    EXPECT_TRUE(e.has_link(l)) << l;
  int suggested = 0;
  // rfind with position 0 is a test for the beginning, and its result adds 0 or 1. None of the
  // suggestions is in the list, so all six are offered.
  for (const std::string& l : e.links) suggested += l.rfind("about:set?feed_add=", 0) == 0;
  EXPECT_EQ(suggested, 6);
}

TEST_F(Feeds, StopDuringRefreshEndsBeforeTheNextFeed) {
  for (const char* f : {"s1.xml", "s2.xml", "s3.xml"}) serve(f, rss(f, {{"x", "https://x.example/", ""}}), "application/rss+xml");
  put("Feeds.txt", "#feeds 1\nF\t" + u("/s1.xml") + "\t\t0\nF\t" + u("/s2.xml") + "\t\t0\nF\t" + u("/s3.xml") + "\t\t0\n");
  // The hook is a lambda without captures, so the counter has to be static. It is set to 0
  // separately because a static keeps its value when the test is repeated.
  static int polls;
  polls = 0;
  // The first question lets the first feed through and the second one stops the refresh.
  b_.hooks.poll_stop = [](Browser*) { return ++polls >= 2 ? 1 : 0; };
  const int before2 = hits("/s2.xml"), before1 = hits("/s1.xml");
  apply_set(&b_, "feeds_refresh=1");
  EXPECT_EQ(hits("/s1.xml"), before1 + 1);
  EXPECT_EQ(hits("/s2.xml"), before2);
  // What was fetched before the stop is kept and also saved; stopping does not undo it.
  EXPECT_STREQ(feeds[0].title, "s1.xml");
  EXPECT_NE(file("Feeds.txt").find("\ts1.xml\t"), std::string::npos);
  // The hook must not stay behind and stop later loads.
  b_.hooks.poll_stop = nullptr;
}

TEST_F(Feeds, BackgroundRefreshOneFeedPerStep) {
  for (const char* f : {"b1.xml", "b2.xml"}) serve(f, rss(f, {{"x", "https://x.example/", ""}}), "application/rss+xml");
  put("Feeds.txt", "#feeds 1\nF\t" + u("/b1.xml") + "\t\t0\nF\t" + u("/b2.xml") + "\t\t0\n");
  // Set before the tab is opened, since building the start page is what schedules the refresh.
  b_.feeds_auto = 1;
  Tab* t = br_new_tab(&b_, "about:home");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(br_home_pending());
  const int h1 = hits("/b1.xml"), h2 = hits("/b2.xml");
  // One feed for each step, so the browser can handle input between them.
  EXPECT_EQ(br_home_step(&b_), 1);
  EXPECT_EQ(hits("/b1.xml"), h1 + 1);
  EXPECT_EQ(hits("/b2.xml"), h2);
  EXPECT_EQ(br_home_step(&b_), 1);
  EXPECT_EQ(hits("/b2.xml"), h2 + 1);
  // With both feeds done, the third step fetches nothing, clears the job and asks for the page to
  // be built again.
  EXPECT_EQ(br_home_step(&b_), 2);
  EXPECT_FALSE(br_home_pending());
  EXPECT_NE(file("Feeds.txt").find("\tb2.xml\t"), std::string::npos);
  // Built again in the same run: no second at-start refresh.
  br_reload(&b_, t);
  EXPECT_FALSE(br_home_pending());
  // Leaving the page mid-refresh drops it; coming back schedules it again.
  feeds_boot = 0;
  br_reload(&b_, t);
  ASSERT_TRUE(br_home_pending());
  // Leaving does not clear the job at once; the next step sees that no start page is shown and
  // drops it.
  br_navigate(&b_, t, "about:blank", 1);
  EXPECT_EQ(br_home_step(&b_), 0);
  EXPECT_FALSE(br_home_pending());
  br_navigate(&b_, t, "about:home", 1);
  EXPECT_TRUE(br_home_pending());
}

TEST_F(Feeds, UnreadableOrFullDiskKeepsTheFile) {
  const std::string before = "#feeds 1\nF\thttps://mine/\tMine\t5\n";
  put("Feeds.txt", before);
  kvh_dos_fault(up::user_host("Feeds.txt").c_str(), KVH_FAULT_READ, 0);
  up::g_status.clear();
  // Each command must cope with a list that could not be loaded, including the refresh, which
  // would otherwise save an empty list.
  for (const char* cmd : {"feed_del=0", "feeds_refresh=1", "feed_auto=1", "feed_add=x.invalid"}) apply_set(&b_, cmd);
  EXPECT_FALSE(up::g_status.empty());
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  EXPECT_EQ(file("Feeds.txt"), before);
  home_reset();
  // Deleting the only feed leaves the first line of nine bytes, so a disk full after 7 makes the
  // save fail.
  kvh_dos_fault(up::user_host("").c_str(), KVH_FAULT_FULL, 7);
  apply_set(&b_, "feed_del=0");
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  EXPECT_EQ(file("Feeds.txt"), before);
  // A file longer than what is read: the same.
  const std::string big = before + std::string(17000, 'x') + "\n";
  put("Feeds.txt", big);
  home_reset();
  apply_set(&b_, "feed_del=0");
  // The deletion must not save the part that was read, as the rest of the file would be lost.
  EXPECT_EQ(file("Feeds.txt"), big);
}

// ---- Weather and the message of the day ------------------------------------------------------------------------

// Python's json and decimal: each text read as a JSON number, times ten, rounded half away from zero, held to
// +-10000.
const char* k_tenths = R"PY(import sys, json, decimal
for t in sys.argv[1:]:
    v = json.loads(t, parse_float=decimal.Decimal, parse_int=decimal.Decimal)
    v = max(decimal.Decimal(-1000), min(decimal.Decimal(1000), v))
    print(int((v * 10).quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP)))
)PY";

TEST(WeatherNumbers, ReadAsPythonReadsThem) {
  // Chosen for rounding and range: 2.45 is 24.5 tenths and gives 25, -1.25 gives -13, -7.449 gives
  // -74, -0.04 gives 0. 1e400 is held to 10000, and the integer of twenty digits would overflow if
  // it were gathered digit by digit without a limit.
  const std::vector<std::string> texts = {"12.34", "-1.25", "0", "0.05", "-0.04", "99", "2.45", "-7.449", "1.5e1",
                                          "1E-1", "1e400", "-1e400", "12345678901234567890", "0.0001", "100.05"};
  const std::string d = kvt::tmpdir("tenths");
  kvt::write_file(d + "/t.py", k_tenths);
  std::vector<std::string> args = {kvt::python(), d + "/t.py"};
  args.insert(args.end(), texts.begin(), texts.end());
  std::string out;
  ASSERT_EQ(kvt::run(args, &out), 0) << out;
  size_t pos = 0;
  for (const std::string& t : texts) {
    const size_t e = out.find('\n', pos);
    ASSERT_NE(e, std::string::npos);
    const int want = std::stoi(out.substr(pos, e - pos));
    pos = e + 1;
    // The number is followed by a comma in the object and by a space in the array, so both ways of
    // ending it are read.
    const std::string json = "{\"current\":{\"v\": " + t + ",\"w\":1},\"a\":[9, " + t + " ,3]}";
    // Lies outside the range of results, so a value that was not written cannot pass for a right
    // one.
    int32_t got = -99999, arr = -99999;
    EXPECT_EQ(wx_num(json.c_str(), "v", &got), 1) << t;
    EXPECT_EQ(got, want) << t;
    EXPECT_EQ(wx_arr(json.c_str(), "a", 1, &arr), 1) << t;
    EXPECT_EQ(arr, want) << t;
  }
  int32_t v = 0;
  EXPECT_EQ(wx_num("{\"x\":1}", "y", &v), 0);
  // Index 2 is just past an array of two; the reader must stop at the bracket.
  EXPECT_EQ(wx_arr("{\"a\":[1,2]}", "a", 2, &v), 0);
  EXPECT_EQ(wx_arr("{\"a\":[1,2]}", "a", 0, &v), 1);
  // The result is in tenths, so 1 is read as 10.
  EXPECT_EQ(v, 10);
}

TEST(WeatherNumbers, DegreesDescriptionsAndTheMessageHash) {
  // From tenths to whole degrees, with halves going away from zero: 25 gives 3 and -25 gives -3,
  // while 24 and -24 give 2 and -2.
  const std::pair<int32_t, int32_t> deg[] = {{25, 3}, {24, 2}, {-25, -3}, {-24, -2}, {0, 0}, {123, 12}, {-13, -1}};
  for (auto [t, d] : deg) EXPECT_EQ(wx_deg(t), d) << t;
  const std::pair<int32_t, const char*> desc[] = {{0, "Bezchmurnie"}, {1, "Lekkie zachmurzenie"}, {2, "Lekkie zachmurzenie"},
                                                  {3, "Pochmurno"},   {4, "?"},     {48, "Mgla"},  {57, "Mzawka"},
                                                  {65, "Deszcz"},     {67, "Marznacy deszcz"},     {77, "Snieg"},
                                                  {82, "Przelotny deszcz"}, {86, "Przelotny snieg"}, {94, "?"},
                                                  {95, "Burza"},      {99, "Burza"}};
  // Codes without a description give a plain question mark, which is not looked up in the
  // translations.
  for (auto [c, text] : desc) EXPECT_STREQ(wx_desc(c), c == 4 || c == 94 ? "?" : TR(text)) << c;
  // The hash of a hidden message is kept between runs, so its values are fixed here: a changed
  // calculation would bring hidden messages back.
  EXPECT_EQ(motd_hash("abc"), 0x5F171ED71A47E90Bull);
  EXPECT_EQ(motd_hash(""), 0x811C9DC5ull);
}

// Gives the server a geocoder and a forecast: two known cities, an answer without results for the
// others, and a forecast whose status can be chosen.
class WeatherAndMessage : public Home {
 protected:
  void SetUp() override {
    Home::SetUp();
    kvt::write_file(*dir_ + "/www/geo/none.json", "{\"generationtime_ms\": 0.5}");
    kvt::write_file(*dir_ + "/www/geo/Warszawa.json",
                    "{\"results\": [{\"name\": \"Warszawa\", \"latitude\": 52.22977, \"longitude\": 21.01178}]}");
    // The peer decodes the query before it looks for the file, so the name has a real space. This
    // answer has no city name, only coordinates.
    kvt::write_file(*dir_ + "/www/geo/Nowy Targ.json",
                    "{\"results\":[{\"latitude\":49.47783,\"longitude\":-20.03228}]}");
    forecast(200);
  }
  // The units come first and repeat the key temperature_2m with a text value, so a reader that
  // takes the first match in the whole answer fails. The daily lists also hold values far out of
  // range.
  static void forecast(int code) {
    serve("v1/forecast",
          "{\"current_units\": {\"temperature_2m\": \"C\"}, \"current\": {\"time\": \"2026-12-27T10:00\", "
          "\"temperature_2m\": 12.34, \"weather_code\": 99, \"wind_speed_10m\": 10.5}, \"daily_units\": {}, "
          "\"daily\": {\"time\": [\"a\", \"b\", \"c\"], \"weather_code\": [3, 61, 1e400], "
          "\"temperature_2m_max\": [5.5, -1.25, 20], \"temperature_2m_min\": [1, -12345678901234567890, 4.44]}}",
          "application/json", code);
  }
  static std::string weather_file() { return file("Weather.txt"); }
};

TEST_F(WeatherAndMessage, CityLookupForecastAndBox) {
  apply_set(&b_, "weather_city=Warszawa");
  // The coordinates are stored with the digits of the answer, so nothing is lost by turning them
  // into numbers and back.
  EXPECT_EQ(weather_file(), "Warszawa\n52.22977\n21.01178\n") << log() << wx.error;
  ASSERT_EQ(wx.have_data, 1);
  EXPECT_EQ(wx.error, 0);
  EXPECT_EQ(wx.temperature, 123);
  EXPECT_EQ(wx.code, 99);
  // Wind is kept in whole units, so 10.5 becomes 11, while the temperature above is in tenths:
  // 12.34 becomes 123.
  EXPECT_EQ(wx.wind, 11);
  EXPECT_EQ(wx.day_code[1], 61);
  EXPECT_EQ(wx.day_code[2], 99);  // held to the codes there are
  EXPECT_EQ(wx.day_max[1], -13);
  // Held to -1000 tenths, which the page shows as -100.
  EXPECT_EQ(wx.day_min[1], -1000);
  const pr::Page p = pr::html5(page("about:home"));
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.has_text(std::string(TR("Burza")) + ", " + TR("wiatr") + " 11 km/h"));
  EXPECT_TRUE(p.has_text(std::string(TR("jutro")) + ": -1 / -100"));
  EXPECT_TRUE(p.has_text("12\u00b0C"));
  EXPECT_TRUE(p.has_link("about:set?weather_refresh=1"));
  EXPECT_FALSE(br_home_pending());  // fresh data
  // A new run reads the coordinates and fetches only the forecast; data 30 minutes old are fetched again.
  restart_all();
  // Marks the end of the log here, so the search below covers only requests made after the
  // restart.
  const size_t geo = log().size();
  page("about:home");
  // The file holds the city and coordinates but no forecast, so a new run has to fetch one.
  EXPECT_TRUE(br_home_pending());
  weather_fetch(&b_);
  EXPECT_EQ(log().find("/v1/search", geo), std::string::npos);
  EXPECT_EQ(wx.have_data, 1);
  home_due = 0;
  // Data exactly 1800 seconds old still count as fresh; the next second makes them due. home_due
  // is cleared first because building a page only adds jobs.
  wx.fetched -= 1800;
  page("about:home");
  EXPECT_FALSE(br_home_pending());
  wx.fetched -= 1;
  page("about:home");
  EXPECT_TRUE(br_home_pending());
  // The city as typed goes into the query encoded.
  apply_set(&b_, "weather_city=Nowy+Targ");
  // The plus sign of the form is decoded to a space, and the query writes that space as %20.
  EXPECT_NE(log().find("/v1/search?name=Nowy%20Targ&count=1&format=json"), std::string::npos);
  EXPECT_EQ(weather_file(), "Nowy Targ\n49.47783\n-20.03228\n");
}

TEST_F(WeatherAndMessage, UnknownCityAndFailedForecastAreNotRetried) {
  // Decodes to a name with a tag and a TAB. The TAB becomes a space, and the tag must stay text in
  // the box.
  apply_set(&b_, "weather_city=Nowhere%3Cinjected+evil%3D1%3E%09x");
  EXPECT_EQ(wx.error, 2);
  EXPECT_STREQ(wx.city, "Nowhere<injected evil=1> x");
  EXPECT_EQ(wx.fetched, 0u);
  home_due = 0;
  pr::Page p = pr::html5(page("about:home"));
  // The time of the fetch is still 0, which alone would make the job due; error 2 holds it back
  // until the user changes the city.
  EXPECT_FALSE(br_home_pending());
  EXPECT_TRUE(p.bad.empty()) << p.bad[0];
  EXPECT_TRUE(p.has_text("Nowhere<injected evil=1> x"));
  EXPECT_TRUE(p.has_text(TR("Nie znaleziono miasta - popraw nazwe (Edytuj).")));
  // A changed city is looked up again; a forecast that fails gives error 1, and no automatic retry.
  forecast(500);
  const size_t before = log().size();
  apply_set(&b_, "weather_city=Warszawa");
  EXPECT_NE(log().find("/v1/search?name=Warszawa", before), std::string::npos);
  // Error 1 means the city was found but the forecast failed, so the box shows another text than
  // for error 2.
  EXPECT_EQ(wx.error, 1);
  p = pr::html5(page("about:home"));
  EXPECT_FALSE(br_home_pending());
  EXPECT_TRUE(p.has_text(TR("Nie udalo sie pobrac pogody.")));
  forecast(200);
  apply_set(&b_, "weather_refresh=1");
  // The user's own refresh works in spite of the error, which only holds back automatic fetches.
  EXPECT_EQ(wx.have_data, 1);
  // The edit form holds the city; an unreadable file refuses the change and stays as it was.
  const pr::Page e = pr::html5(page("about:home?edit"));
  bool found = false;
  for (const pr::Form& f : e.forms)
    for (const pr::Field& x : f.fields) found = found || (x.name == "weather_city" && x.value == "Warszawa");
  EXPECT_TRUE(found);
  const std::string kept = weather_file();
  home_reset();
  // Set after home_reset, so the command has to read the file and finds that it cannot.
  kvh_dos_fault(up::user_host("Weather.txt").c_str(), KVH_FAULT_READ, 0);
  up::g_status.clear();
  apply_set(&b_, "weather_city=Elsewhere");
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  EXPECT_FALSE(up::g_status.empty());
  EXPECT_EQ(weather_file(), kept);
  home_reset();
  // The name of the city alone is longer than three bytes, so the save breaks off within the first
  // line.
  kvh_dos_fault(up::user_host("").c_str(), KVH_FAULT_FULL, 3);
  apply_set(&b_, "weather_city=Elsewhere");
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  EXPECT_EQ(weather_file(), kept);
}

TEST_F(WeatherAndMessage, MessageSectionsAnswersAndLinks) {
  const std::string file = "common line\r\n# a comment\n[pl]\nPo polsku\n[en]\n!English\nsee https://x.example/a).\n"
                           "[de]\nDeutsch\n";
  // Lines before the first section go to everyone, followed by the section of the language, or the
  // English one if there is none. Blank lines at the ends are cut. A 404, a page of HTML or a body
  // with a zero byte counts as an answer without a message, so the text is emptied; only the 500
  // keeps the old text and sets ok to 0.
  struct Case {
    const char* lang;
    std::string body;
    int code;
    std::string text;
    int ok;
  } cases[] = {
      {"en", file, 0, "common line\n!English\nsee https://x.example/a).", 1},
      {"pl", file, 0, "common line\nPo polsku", 1},
      {"xy", file, 0, "common line\n!English\nsee https://x.example/a).", 1},
      {"pl", "\n\nonly common  \n\n[fr]\nfr\n", 0, "only common", 1},
      {"en", "[pl]\npl only\n", 0, "", 1},
      {"en", "gone", 404, "", 1},
      {"en", "<html>a page</html>", 0, "", 1},
      {"en", std::string("a\0b", 3), 0, "", 1},
      {"en", "kept", 500, "before", 0},
  };
  // The language is global, so it is put back after the loop for the tests that follow.
  const std::string old = lang_get();
  // Makes xy a language of its own for which the message has no section.
  kvt::write_file(kvt::root() + "/Progdir/Languages/xy.txt", "TAK\tJA\n");
  lang_dir("PROGDIR:Languages");
  for (const Case& c : cases) {
    ASSERT_EQ(lang_set(c.lang), 1) << c.lang;
    serve("korvane/motd.txt", c.body, "text/plain", c.code);
    memset(&motd, 0, sizeof motd);
    // A text to start from, which tells a message that was kept from one that was emptied.
    snprintf(motd.text, sizeof motd.text, "before");
    motd_fetch(&b_);
    EXPECT_EQ(std::string(motd.text), c.text) << c.body;
    EXPECT_EQ(motd.ok, c.ok) << c.body;
    // The time is set after a failure too, because the wait before the next try is counted from
    // it.
    EXPECT_NE(motd.fetched, 0u);
  }
  lang_set(old.c_str());
  // Shown with its first-line bold and the address linked without the closing characters.
  b_.motd = 1;
  serve("korvane/motd.txt", "[en]\n!Hello <injected evil=1>\nsee https://x.example/a). or http://a\n", "text/plain");
  motd_fetch(&b_);
  const std::string html = page("about:home");
  // The exclamation mark is still in motd.text and is taken off only when the page is built, where
  // it makes the line bold.
  EXPECT_NE(html.find("<b>Hello &lt;injected evil=1&gt;</b>"), std::string::npos);
  const pr::Page p = pr::html5(html);
  EXPECT_TRUE(p.bad.empty()) << p.bad[0];
  // The bracket and full stop after the address belong to the sentence: they stay outside the link
  // but must still be shown. The second address ends the text, so it is ended by no character at
  // all.
  EXPECT_TRUE(p.has_link("https://x.example/a"));
  EXPECT_TRUE(p.has_text(")."));
  EXPECT_TRUE(p.has_link("http://a"));
  EXPECT_TRUE(p.has_link("about:set?motd_hide=1"));
}

TEST_F(WeatherAndMessage, HiddenMessageStaysHiddenUntilItChanges) {
  serve("korvane/motd.txt", "Message one\n", "text/plain");
  apply_set(&b_, "motd_on=1");
  EXPECT_EQ(b_.motd, 1);
  page("about:home");
  EXPECT_EQ(home_due & 1, 1u);  // never fetched
  // A step works only while a tab shows the start page; without this tab it would drop the job.
  Tab* t = br_new_tab(&b_, "about:home");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(br_home_step(&b_), 1);
  EXPECT_NE(page("about:home").find("Message one"), std::string::npos);
  apply_set(&b_, "motd_hide=1");
  EXPECT_EQ(b_.motd_hide, motd_hash("Message one"));
  EXPECT_EQ(page("about:home").find("Message one"), std::string::npos);
  restart_all();
  EXPECT_EQ(b_.motd_hide, motd_hash("Message one"));
  // The restart emptied the message, so it is fetched again; otherwise its absence would prove
  // nothing about hiding.
  motd_fetch(&b_);
  EXPECT_EQ(page("about:home").find("Message one"), std::string::npos);
  serve("korvane/motd.txt", "Message two\n", "text/plain");
  motd_fetch(&b_);
  EXPECT_NE(page("about:home").find("Message two"), std::string::npos);
  // Refetched 3 hours after an answer, 30 minutes after none.
  home_due = 0;
  // Exactly 10800 seconds is not yet due and one more is. With ok at 0 the limit is 1800 seconds
  // instead, which the value of 1801 below goes past.
  motd.fetched = uint64_t(plat_time() - 10800);
  page("about:home");
  EXPECT_EQ(home_due & 1, 0u);
  motd.fetched -= 1;
  page("about:home");
  EXPECT_EQ(home_due & 1, 1u);
  home_due = 0;
  motd.ok = 0;
  motd.fetched = uint64_t(plat_time() - 1801);
  page("about:home");
  EXPECT_EQ(home_due & 1, 1u);
  // Switched off: no box, no job.
  apply_set(&b_, "motd_on=0");
  home_due = 0;
  EXPECT_EQ(page("about:home").find("Message two"), std::string::npos);
  EXPECT_EQ(home_due, 0u);
}

TEST_F(WeatherAndMessage, BackgroundJobsInAPrivateTabUseTheNormalJar) {
  serve("korvane/motd.txt", "Hi\n", "text/plain");
  // A city with empty coordinates, so the weather job has to look up the city before it can ask
  // for the forecast.
  put("Weather.txt", "Warszawa\n\n\n");
  b_.motd = 1;
  Tab* t = br_new_private_tab(&b_, "about:home");
  ASSERT_NE(t, nullptr);
  // Bit 1 for the message and bit 2 for the weather. Each step takes one job, the message first,
  // which leaves 2 after the first step.
  ASSERT_EQ(home_due, 3u);
  EXPECT_EQ(br_home_step(&b_), 1);
  EXPECT_EQ(home_due, 2u);
  EXPECT_EQ(br_home_step(&b_), 1);
  EXPECT_EQ(home_due, 0u);
  EXPECT_EQ(wx.have_data, 1);
  EXPECT_STREQ(motd.text, "Hi");
  // The jobs run for the whole browser and not for this tab. If the flag were not put back, the
  // next load in the private tab would use the normal jar.
  EXPECT_EQ(g_net_priv, 1);  // back to the private tab's jar
}

}  // namespace
