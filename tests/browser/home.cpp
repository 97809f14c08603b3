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

class Home : public up::BrowserTest {
 protected:
  static void SetUpTestSuite() {
    up::BrowserTest::SetUpTestSuite();
    dir_ = new std::string(kvt::tmpdir("home"));
    const std::string& d = *dir_;
    ASSERT_TRUE(kvt::localhost_tls(d, "Home Test CA"));
    plat_mkdir("ENV:Korvane");
    port_ = kvt::free_port();
    const std::string base = "https://localhost:" + std::to_string(port_);
    kvt::write_file(kvt::root() + "/ENV/Korvane/services",
                    "weather_geo=" + base + "\nweather=" + base + "\nupdate=" + base + "\n");
    kvt::run({"mkdir", "-p", d + "/www/geo"});
    kvt::write_file(d + "/png.py", k_png);
    ASSERT_EQ(kvt::run({kvt::python(), d + "/png.py", d + "/www/i.png"}), 0);
    kvt::write_file(d + "/www/i.png.type", "image/png");
    kvt::write_file(d + "/www/iconpage", "<html><head><title>I</title><link rel=icon href=\"/i.png\"></head>x");
    server_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*server_, d, "peer.py", k_peer, port_, {d}));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    plat_fdelete(SVC_FILE);
    svc_reset();
  }
  void SetUp() override {
    kvt::run({"rm", "-rf", kvt::root() + "/Progdir/Icons"});
    for (const char* f : {"Tiles.txt", "Feeds.txt", "Weather.txt"}) plat_fdelete(("PROGDIR:User/" + std::string(f)).c_str());
    home_reset();
    up::BrowserTest::SetUp();
  }
  void TearDown() override {
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    up::BrowserTest::TearDown();
  }
  static std::string u(const std::string& path) { return "https://localhost:" + std::to_string(port_) + path; }
  static void serve(const std::string& path, const std::string& body, const std::string& type = "",
                    int code = 0) {
    const std::string f = *dir_ + "/www/" + path;
    kvt::write_file(f, body);
    if (!type.empty()) kvt::write_file(f + ".type", type);
    else plat_fdelete((f + ".type").c_str());
    if (code) kvt::write_file(f + ".status", std::to_string(code));
    else ::unlink((f + ".status").c_str());
  }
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
  void restart_all() {
    home_reset();
    restart();
  }
  static std::vector<std::string> tile_urls() {
    std::vector<std::string> v;
    for (int i = 0; i < ntiles; i++) v.push_back(tiles[i].url);
    return v;
  }
  static std::string* dir_;
  static int port_;
  static kvt::Proc* server_;
};
std::string* Home::dir_;
int Home::port_;
kvt::Proc* Home::server_;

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
  page("about:home");
  EXPECT_EQ(file("Tiles.txt"), "<none>");
}

TEST_F(Home, FileReadingAndTheOlderFormat) {
  const std::string index = "https://www.amigasites.org/\tAmiga Sites\t\n";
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
    home_reset();
    ASSERT_EQ(tiles_load(), 1) << c.what;
    EXPECT_EQ(tile_urls(), c.urls) << c.what;
    EXPECT_EQ(file("Tiles.txt"), c.written == "<same>" ? c.in : c.written) << c.what;
    // Once migrated, a new run reads the same tiles and leaves the file alone.
    const std::string after = file("Tiles.txt");
    home_reset();
    tiles_load();
    EXPECT_EQ(tile_urls(), c.urls) << c.what;
    EXPECT_EQ(file("Tiles.txt"), after) << c.what;
  }
  // Fields are cut to their sizes and at most 20 tiles are taken.
  std::string many = "#tiles 2\n" + std::string(300, 'u') + "\t" + std::string(50, 'n') + "\t0123456789abcdef\n";
  for (int i = 0; i < 25; i++) many += "https://t" + std::to_string(i) + "/\tT\t\n";
  put("Tiles.txt", many);
  home_reset();
  tiles_load();
  EXPECT_EQ(ntiles, 20);
  EXPECT_EQ(strlen(tiles[0].url), 255u);
  EXPECT_EQ(strlen(tiles[0].name), 39u);
  EXPECT_STREQ(tiles[0].icon, "0123456789a");
}

TEST_F(Home, TileCommands) {
  put("Tiles.txt", "#tiles 2\nhttps://a/\tA\t\n");
  apply_set(&b_, "tile_add=example.org&tile_name=");
  apply_set(&b_, "tile_add=www.Host.example%2Fpath&tile_name=");
  apply_set(&b_, "tile_add=http%3A%2F%2Fx.example%2F&tile_name=My+own%09site");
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
  apply_set(&b_, "tile_del=9");
  EXPECT_EQ(tile_urls(), (std::vector<std::string>{"https://a/", "https://example.org",
                                                   "https://www.Host.example/path", "http://x.example/"}));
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
  const size_t before = log().size();
  apply_set(&b_, ("tile_add=" + u("/iconpage") + "&tile_name=").c_str());
  EXPECT_EQ(ntiles, 20);
  EXPECT_EQ(file("Tiles.txt"), full);
  EXPECT_EQ(log().size(), before);
}

TEST_F(Home, IconsFromTheSiteAndLetterTiles) {
  put("Tiles.txt", "#tiles 2\n");
  apply_set(&b_, ("tile_add=" + u("/iconpage") + "&tile_name=Iconed").c_str());
  ASSERT_EQ(ntiles, 1);
  char id[12];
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
  snprintf(color, sizeof color, "bgcolor=#%06X", unsigned(tile_color("Iconed")));
  EXPECT_NE(html.find(color), std::string::npos);
  EXPECT_NE(html.find("<b>I</b>"), std::string::npos);
  EXPECT_EQ(file("Tiles.txt"), "#tiles 2\n" + u("/iconpage") + "\tIconed\t\n");
  // Asking again fetches past the no-icon marker.
  apply_set(&b_, "tile_icons=1");
  EXPECT_STREQ(tiles[0].icon, id);
}

TEST_F(Home, HostileTilesStayText) {
  const std::string name = "<injected evil=1>\"&amp;";
  const std::string url = "https://h/\"><injected onmouseover=1>";
  put("Tiles.txt", "#tiles 2\n" + url + "\t" + name + "\t\n");
  for (const char* at : {"about:home", "about:home?edit"}) {
    const std::string html = page(at);
    const pr::Page p = pr::html5(html);
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.bad.empty()) << at << ": " << p.bad[0];
    EXPECT_TRUE(p.has_text(name)) << at;
    EXPECT_TRUE(p.has_link(url)) << at;
  }
}

TEST_F(Home, PageInBothModes) {
  std::string f = "#tiles 2\n";
  for (int i = 0; i < 12; i++) f += "https://t" + std::to_string(i) + ".example/\tT" + std::to_string(i) + "\t\n";
  put("Tiles.txt", f);
  const pr::Page view = pr::html5(page("about:newtab"));
  ASSERT_EQ(view.error, "");
  EXPECT_TRUE(view.has_link("about:home?edit"));
  EXPECT_TRUE(view.has_link("about:help"));
  EXPECT_FALSE(view.has_link("about:set?tile_del=0"));
  ASSERT_FALSE(view.forms.empty());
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
  EXPECT_STREQ(tiles[12].name, "Two words");
  // The grid wraps after every fifth tile: three rows of tiles, read by our own parser from the tab's page.
  Tab* t = br_new_tab(&b_, "about:home");
  ASSERT_NE(t, nullptr);
  std::vector<int32_t> rows;
  for (int i = 0; i < t->layout.nfrags; i++) {
    const Frag& fr = t->layout.frags[i];
    if (fr.text && fr.len >= 2 && fr.text[0] == 'T' && fr.text[1] >= '0' && fr.text[1] <= '9') rows.push_back(fr.y);
  }
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[0], rows[4]);
  EXPECT_LT(rows[4], rows[5]);
  EXPECT_EQ(rows[5], rows[9]);
  EXPECT_LT(rows[9], rows[10]);
}

TEST_F(Home, UnreadableOrDamagedFileIsNeverSavedOver) {
  const std::string before = "#tiles 2\nhttps://mine/\tMine\t\n";
  for (int kind : {0, 1}) {
    std::string content = before;
    if (kind == 1) content += std::string(7000, 'x') + "\n";
    put("Tiles.txt", content);
    home_reset();
    if (kind == 0) kvh_dos_fault(up::user_host("Tiles.txt").c_str(), KVH_FAULT_READ, 0);
    EXPECT_EQ(tiles_load(), 0);
    EXPECT_EQ(ntiles, 7);
    up::g_status.clear();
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
  kvh_dos_fault(up::user_host("").c_str(), KVH_FAULT_FULL, 7);
  apply_set(&b_, "tile_del=0");
  kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
  EXPECT_EQ(file("Tiles.txt"), before);
}

TEST_F(Home, SchedulerDropsJobsOffTheStartPage) {
  Tab* t = br_new_tab(&b_, "about:home");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(br_home_step(&b_), 0);  // nothing due
  home_due = 4;
  feeds_boot = 1;
  snprintf(t->url, sizeof t->url, "https://elsewhere/");
  EXPECT_TRUE(br_home_pending());
  EXPECT_EQ(br_home_step(&b_), 0);
  EXPECT_FALSE(br_home_pending());
  EXPECT_EQ(feeds_boot, 0);
  // With no feeds the feed job finishes at once and asks for the reload.
  snprintf(t->url, sizeof t->url, "about:newtab");
  home_due = 4;
  EXPECT_EQ(br_home_step(&b_), 2);
  EXPECT_FALSE(br_home_pending());
}

}  // namespace
