// The small built-in pages: blank, private notice, help, the version and change list against an https server on
// loopback with a test CA, the radio directory's failures, the image diagnostics and the memory page.
#include <cstring>
#include <string>
#include <vector>

#include "base/lang.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/openfm.h"
#include "features/plugin.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/peers.h"
#include "tests/browser/page_reader.h"
#include "tests/browser/user_pages.h"

namespace {

// Fixture for the small pages. It sets the language to pl after the base set-up, so the tests can
// compare page texts literally, and resets the plugins because one test switches them off.
class Misc : public up::BrowserTest {
 protected:
  void SetUp() override {
    up::BrowserTest::SetUp();
    lang_set("pl");
    plug_reset();
  }
  // Builds a page as page() does, but with a chosen current tab, which the memory page needs to
  // recognise itself. The buffer has the size that about_capacity names for the address, and an
  // address that is not handled gives an empty string.
  std::string page_for(const char* url, Tab* cur) {
    std::string buf(size_t(about_capacity(url)), '\0');
    StrBuf sb{buf.data(), 0, buf.size()};
    if (!about_page(&b_, url, &sb, cur)) return "";
    return std::string(sb.buf, size_t(sb.len));
  }
  static size_t count(const std::string& s, const std::string& what) {
    size_t n = 0;
    // Moves on by one character after a hit, so overlapping matches would count as well; the
    // patterns used here cannot overlap themselves.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
  }
};

TEST_F(Misc, DispatchTitlesAndHelp) {
  struct Case {
    const char* url;
    const char* title;
  } cases[] = {
      {"about:blank", "Pusta strona"},   {"about:privatebrowsing", "Prywatna karta"}, {"about:help", "Pomoc"},
      {"about:images", "Obrazki"},       {"about:memory", "Pamiec"},                 {"about:radio", "Radio"},
      {"about:openfm", "Open FM - stacje"}, {"about:help#skroty", "Pomoc"},
  };
  for (const Case& c : cases) {
    const std::string p = page(c.url);
    ASSERT_FALSE(p.empty()) << c.url;
    EXPECT_NE(p.find("<title>" + std::string(c.title) + "</title>"), std::string::npos) << c.url;
    // Each page is also read by the test's own HTML reader, which must report no error and no bad
    // markup.
    const pr::Page r = pr::html5(p);
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.bad.empty()) << c.url;
  }
  EXPECT_EQ(page("about:blank"), "<title>Pusta strona</title>");
  EXPECT_EQ(page("about:helpx"), "");
  const std::string help = page("about:help");
  // Counts the rows of the shortcut table by their opening markup, so adding or removing a
  // shortcut means changing this number.
  EXPECT_EQ(count(help, "<tr><td valign=top><b>"), 17u);
  EXPECT_NE(help.find("<b>Amiga+Q</b></td><td valign=top>zakoncz</td>"), std::string::npos);
  EXPECT_NE(help.find("Korvane " + std::string(BR_VERSION)), std::string::npos);
  const pr::Page r = pr::html5(help);
  for (const char* l : {"about:preferences", "about:addons", "about:home"}) EXPECT_TRUE(r.has_link(l)) << l;
  EXPECT_EQ(about_capacity("about:openfm"), 32768u);
  EXPECT_EQ(about_capacity("about:update"), 65536u);
}

// The station list needs both plugins, so each is switched off in turn while the other stays on.
// Either way the hint must appear, and in the first case also the link to the add-ons page and no
// invitation to click a station.
TEST_F(Misc, RadioDirectoryHintsAndFailures) {
  plug_find("openfm")->on = 0;
  std::string p = page("about:openfm");
  EXPECT_NE(p.find("Dodatki Radio i Open FM musza byc wlaczone."), std::string::npos);
  EXPECT_TRUE(pr::html5(p).has_link("about:addons"));
  EXPECT_EQ(p.find("Kliknij stacje"), std::string::npos);
  plug_find("openfm")->on = 1;
  plug_find("radio")->on = 0;
  EXPECT_NE(page("about:openfm").find("musza byc wlaczone"), std::string::npos);
  plug_find("radio")->on = 1;
  // A directory that cannot be reached: its message in red, the status line cleared again.
  const char* saved = ofm_api;
  // A free port has no listener, so the connection is refused at once and no outside service is
  // involved.
  const std::string dead = "https://127.0.0.1:" + std::to_string(kvt::free_port());
  ofm_api = dead.c_str();
  // Emptied first, so that the last entry checked below comes from this request.
  up::g_status.clear();
  p = page("about:openfm");
  ofm_api = saved;
  EXPECT_NE(p.find("<p><b><font color=#C00000>Open FM: lista stacji niedostepna ("), std::string::npos) << p;
  ASSERT_FALSE(up::g_status.empty());
  EXPECT_EQ(up::g_status.back(), "");
}

// Every image of every tab with its state, size, reason and errors; the list keeps its reserve.
TEST_F(Misc, ImageDiagnostics) {
  EXPECT_NE(page("about:images").find("Brak obrazkow w innych kartach"), std::string::npos);
  Tab* t = br_new_tab(&b_, "data:text/html,<img src=\"http://h/a/one.png\"><img src=\"two.gif\"><img src=\"x\">");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->doc, nullptr);
  // The images are collected in document order and their fields set by hand: the states come from
  // the test, and nothing has to be downloaded or decoded.
  std::vector<PageImage*> im;
  for (PageImage* i = t->doc->images; i; i = i->next) im.push_back(i);
  ASSERT_EQ(im.size(), 3u);
  // An error without a known reason: state 7 prints BLAD with size, length and type, and the place
  // for the reason stays empty, hence the two spaces in the expected text.
  im[0]->state = 7;
  im[0]->err = 12;
  im[0]->w = 10;
  im[0]->h = 20;
  im[0]->type = 2;
  im[0]->data_len = 1234;
  // A failure with every detail: err 4 gives the missing datatype text, sys_err the IoErr number
  // and status 404 the HTTP mark. The address holds markup after its last slash, and that part is
  // what the page shows as the name.
  im[1]->state = 3;
  im[1]->err = 4;
  im[1]->sys_err = 205;
  im[1]->http_status = 404;
  im[1]->url = "http://h/d/<injected evil=1>\"&.gif";
  im[2]->state = 2;
  im[2]->http_status = 200;
  // With no slash to cut at, the whole address serves as the name. Status 200 adds no HTTP mark.
  im[2]->url = "noslash";
  const std::string p = page("about:images");
  // The name is taken from the stored address in the same way as the page does it, as the part
  // after the last slash.
  EXPECT_NE(p.find("<li><b>BLAD</b> 10x20, 1234 B, typ 2: " + std::string(im[0]->url).substr(std::string(im[0]->url).rfind('/') + 1) + "  </li>"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("<li><b>BLAD</b> 0x0, 0 B, typ 0: &lt;injected evil=1&gt;&quot;&amp;.gif brak datatypu (IoErr 205) (HTTP)</li>"),
            std::string::npos)
      << p;
  EXPECT_NE(p.find("<li><b>wyswietlony</b> 0x0, 0 B, typ 0: noslash  </li>"), std::string::npos) << p;
  const pr::Page r = pr::html5(p);
  EXPECT_TRUE(r.bad.empty()) << p;
  EXPECT_TRUE(r.has_text("<injected evil=1>\"&.gif"));

  // A page of many images with long names: the list stops early, the closing text is always there.
  std::string many = "data:text/html,";
  // Sixty names of over 200 characters each, together with the three images of the first tab, make
  // 63 entries. Fewer than 63 list items below therefore prove that the list was cut, and the
  // closing text proves that the cut left room for it.
  for (int i = 0; i < 60; i++) many += "<img src=\"http://h/" + std::string(200, char('a' + i % 26)) + std::to_string(i) + "\">";
  ASSERT_NE(br_new_tab(&b_, many.c_str()), nullptr);
  const std::string big = page("about:images");
  EXPECT_LT(big.size(), about_capacity("about:images"));
  EXPECT_NE(big.find("7 SVG. Blad 'brak datatypu' = zainstaluj datatype PNG/JPEG (np. z Aminetu albo OS 3.2).</p>"),
            std::string::npos);
  EXPECT_LT(count(big, "<li>"), 63u);
}

TEST_F(Misc, MemoryPage) {
  Tab* self = br_new_tab(&b_, "about:blank");
  ASSERT_NE(self, nullptr);
  // The tab showing the page is listed as itself with an empty usage cell.
  std::string p = page_for("about:memory", self);
  EXPECT_NE(p.find("<b>1.</b> ta strona (about:memory)</td><td valign=top></td></tr>"), std::string::npos) << p;
  EXPECT_NE(p.find("brak stron ze skryptami"), std::string::npos);

  // The title limit from both sides: 48 characters are shown whole, while 49 are cut to 48 with
  // three dots added.
  const std::string t48(48, 'x'), t49 = std::string(48, 'y') + "z";
  Tab* a = br_new_tab(&b_, "about:blank");
  Tab* c = br_new_tab(&b_, "about:blank");
  Tab* d = br_new_tab(&b_, "about:blank");
  ASSERT_TRUE(a && c && d);
  snprintf(a->title, sizeof a->title, "%s", t48.c_str());
  snprintf(c->title, sizeof c->title, "%s", t49.c_str());
  // With an empty title the row falls back to the address, which has to be escaped just like a
  // title.
  d->title[0] = 0;
  snprintf(d->url, sizeof d->url, "http://h/<injected evil=1>");
  // 2048 and 3072 bytes give 2 KB and 3 KB in their rows and 5 KB in the sum over two pages; the
  // fourth tab runs no script and is not counted. The live mark is added only for the tab that has
  // it set.
  a->script_mem = 2048;
  c->script_mem = 3072;
  c->live = 1;
  p = page_for("about:memory", self);
  EXPECT_NE(p.find("<b>2.</b> " + t48 + "</td>"), std::string::npos) << p;
  EXPECT_NE(p.find("<b>3.</b> " + std::string(48, 'y') + "...</td>"), std::string::npos) << p;
  EXPECT_NE(p.find("<b>4.</b> http://h/&lt;injected evil=1&gt;</td>"), std::string::npos) << p;
  EXPECT_NE(p.find("<br><small>JavaScript: <b>2 KB</b></small>"), std::string::npos);
  EXPECT_NE(p.find("<br><small>JavaScript: <b>3 KB</b> (strona na zywo)</small>"), std::string::npos);
  EXPECT_NE(p.find("<b>5 KB</b> (stron ze skryptami: 2)"), std::string::npos) << p;
  // The peak is printed for the three other tabs and the interface; the tab showing the page has
  // none, so five tabs' worth of text would be wrong.
  EXPECT_EQ(count(p, "szczyt "), 4u) << "three page zones and the interface";
  EXPECT_TRUE(pr::html5(p).bad.empty());
}

// The version file and change lists from an https server on loopback that only the test CA vouches for.
class Update : public Misc {
 protected:
  // Starts one server for the whole suite. The order matters: the certificate must exist before
  // nginx reads it, and the port must be known before it is written into the configuration. The
  // test CA goes into the certificate bundle under the test root, which is how the https client
  // comes to accept this server.
  static void SetUpTestSuite() {
    up::BrowserTest::SetUpTestSuite();
    dir_ = new std::string(kvt::tmpdir("updpage"));
    const std::string d = *dir_ + "/";
    ASSERT_TRUE(kvt::test_cert(*dir_, "Korvane Test CA", "localhost", "svc"));
    const std::string certs = kvt::root() + "/ENVARC/SYS/Certificates";
    ASSERT_EQ(system(("mkdir -p '" + certs + "' '" + d + "www/korvane'").c_str()), 0);
    std::string ca;
    ASSERT_TRUE(kvt::read_file(d + "ca.crt", ca));
    kvt::write_file(certs + "/ca-bundle.crt", ca);
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_nginx(*server_, kvt::tmpdir("updnginx"),
                                 "default_type text/plain;\n server { listen 127.0.0.1:" + std::to_string(port_) +
                                     " ssl; ssl_certificate " + d + "svc.crt; ssl_certificate_key " + d +
                                     "svc.key; root " + d + "www; } }\n",
                                 port_));
  }
  static void TearDownTestSuite() {
    // Pooled connections are closed while their server still runs, and only then is the server
    // removed and the network shut down. svc_reset drops the address set by the tests, so later
    // suites do not call a dead port.
    http_pool_flush();
    delete server_;
    net_cleanup();
    svc_reset();
  }
  void SetUp() override {
    Misc::SetUp();
    // Set again before each test, because a test may point the service elsewhere.
    ASSERT_EQ(svc_set(Svc::update, ("https://localhost:" + std::to_string(port_)).c_str()), 1);
  }
  // Replaces both files in the server's document root. They are read on each request, so a test
  // can change them without a restart. The version file has the version on its first line, the
  // package address on the second, and notes after an empty line.
  static void serve(const std::string& version, const std::string& changes) {
    kvt::write_file(*dir_ + "/www/korvane/version-aros-rpi64", version);
    kvt::write_file(*dir_ + "/www/korvane/changelog.txt", changes);
  }
  // A change list of n bytes: a heading line of 20 bytes, then lines of 100 (the last one shorter).
  static std::string changes(size_t n) {
    std::string s = "Lista zmian Korvane\n";
    for (int i = 0; s.size() < n; i++) {
      std::string line = "- zmiana " + std::to_string(i) + " <b>&";
      line += std::string(99 - line.size(), '.') + "\n";
      s += line;
    }
    s.resize(n);
    return s;
  }
  static std::string* dir_;
  static int port_;
  static kvt::Proc* server_;
};
std::string* Update::dir_;
int Update::port_;
kvt::Proc* Update::server_;

TEST_F(Update, NewerVersionWithNotesAndAWholeChangeList) {
  const std::string list = changes(40000);
  // The number has to stay above BR_VERSION, otherwise the page reports that the version is
  // current and the checks below fail.
  serve("0.9.600\nhttps://h.example/p.zip\n\nNowe: <injected evil=1>\n", list);
  // Cleared so that the page has to bring the network up by itself, which the check after the call
  // confirms.
  b_.net_ready = 0;
  up::g_status.clear();
  const std::string p = page("about:update");
  EXPECT_EQ(b_.net_ready, 1);
  EXPECT_NE(p.find("<p>Twoja wersja: <b>" + std::string(BR_VERSION) + "</b></p>"), std::string::npos);
  EXPECT_NE(p.find("<p>Dostepna nowa wersja: <b>0.9.600</b>"), std::string::npos) << p.substr(0, 600);
  const pr::Page r = pr::html5(p);
  EXPECT_TRUE(r.has_link("about:set?update_now=1"));
  EXPECT_TRUE(r.bad.empty());
  EXPECT_TRUE(r.has_text("Nowe: <injected evil=1>"));
  // Exactly the limit and not cut: all of it, no link to the whole list.
  EXPECT_TRUE(r.has_text(list));
  EXPECT_EQ(p.find("Pelna lista zmian"), std::string::npos);
  ASSERT_GE(up::g_status.size(), 2u);
  EXPECT_EQ(up::g_status.front(), "Sprawdzam aktualizacje...");
  EXPECT_EQ(up::g_status.back(), "");
}

TEST_F(Update, SameVersionAndALongChangeListCutAtItsLastLine) {
  // One byte over the limit of 40000. The page then goes back to the last line end within the
  // limit: 20 + 399 * 100 = 39920 bytes, so the unfinished line is dropped whole.
  const std::string list = changes(40001);
  serve(std::string(BR_VERSION) + "\nhttps://h.example/p.zip\n", list);
  const std::string p = page("about:update");
  EXPECT_NE(p.find("<p>Masz najnowsza wersje (na serwerze: " + std::string(BR_VERSION) + ").</p>"),
            std::string::npos);
  const pr::Page r = pr::html5(p);
  const std::string shown = list.substr(0, 39920);  // the heading and 399 whole lines
  EXPECT_TRUE(r.has_text(shown));
  // One character further already belongs to the dropped line, which pins the cut to the exact
  // byte.
  EXPECT_FALSE(r.has_text(list.substr(0, 39921)));
  EXPECT_TRUE(r.has_link("https://localhost:" + std::to_string(port_) + "/korvane/changelog.txt"));
  EXPECT_NE(p.find("Pelna lista zmian"), std::string::npos);
}

TEST_F(Update, BadVersionFileAndNoServer) {
  // The first line is not a version, so the page names the file as bad and does not repeat its
  // contents. The change list is fetched separately and still appears.
  serve("<injected evil=2>\n\"><injected onmouseover=x>\n", "ok\n");
  std::string p = page("about:update");
  EXPECT_NE(p.find("<p><b>Nie moge sprawdzic aktualizacji:</b> zly plik wersji</p>"), std::string::npos) << p;
  pr::Page r = pr::html5(p);
  EXPECT_TRUE(r.bad.empty()) << p;
  EXPECT_TRUE(r.has_text("ok\n"));

  ASSERT_EQ(svc_set(Svc::update, ("https://localhost:" + std::to_string(kvt::free_port())).c_str()), 1);
  p = page("about:update");
  // Only the start of the message is compared, since the reason that follows depends on how the
  // connection failed.
  EXPECT_NE(p.find("<b>Nie moge sprawdzic aktualizacji:</b> "), std::string::npos) << p;
  EXPECT_NE(p.find("<p>Nie moge pobrac listy zmian z serwera.</p>"), std::string::npos) << p;
  // A server whose certificate the test CA did not sign is no update server either.
  ASSERT_EQ(svc_set(Svc::update, ("https://127.0.0.1:" + std::to_string(port_)).c_str()), 1);
  p = page("about:update");
  EXPECT_NE(p.find("<p>Nie moge pobrac listy zmian z serwera.</p>"), std::string::npos) << p;
}

}  // namespace
