// The settings page and the add-on pages, clicked through as the user clicks them: every choice read from the
// built page is followed, marks itself on the rebuilt page and comes back after a restart; outside texts stay text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "tests/browser/page_reader.h"
#include "tests/browser/user_pages.h"

namespace {

// Commands that act instead of choosing: they mark nothing.
const std::set<std::string> kActions = {"preset_ask",  "dl_dir_pick", "dl_dir_def",     "ui_font_pick",
                                        "page_font_pick", "page_font_def", "screen_pick", "cache_clear",
                                        "history_clear", "cookies_clear", "update_now", "theme_del",
                                        "theme_url",   "themex",      "jssite_bcclear", "popt_adblock_get",
                                        "popt_adblock_unhide", "jssite_del"};

std::string key_of(const std::string& link) {
  const std::string c = link.substr(10);
  return c.substr(0, c.find('='));
}

class PrefsPage : public up::BrowserTest {
 protected:
  void SetUp() override {
    plug_reset();
    // Switching a filter list on downloads it: every list points at a loopback port nobody listens on.
    kvt::root();
    plat_mkdir("ENV:Korvane");
    std::string lines;
    const int port = kvt::free_port();
    for (int i = int(Svc::flt_pl); i <= int(Svc::flt_en); i++)
      lines += std::string(svc_name(Svc(i))) + "=http://127.0.0.1:" + std::to_string(port) + "/list.txt\n";
    kvt::write_file(kvt::root() + "/ENV/Korvane/services", lines);
    up::BrowserTest::SetUp();
  }
  void TearDown() override {
    up::BrowserTest::TearDown();
    lang_set("pl");
    plug_reset();
  }
  Tab* open(const char* url) {
    Tab* t = br_cur(&b_);
    if (!t) t = br_new_tab(&b_, url);
    else br_navigate(&b_, t, url, 1);
    return t;
  }
  // Clicks every choice link of the page at url (links whose key passes want), checking each marks itself.
  void click_all(const char* url, bool (*want)(const std::string& key)) {
    const pr::Page first = pr::html5(page(url));
    ASSERT_TRUE(first.error.empty()) << first.error;
    ASSERT_TRUE(first.bad.empty());
    int clicked = 0;
    for (const std::string& l : first.links) {
      if (l.rfind("about:set?", 0) != 0) continue;
      const std::string key = key_of(l);
      if (!want(key)) continue;
      Tab* t = open(url);
      ASSERT_NE(t, nullptr);
      ASSERT_GE(br_follow_link(&b_, t, l.c_str()), 1) << l;
      // The navigation shows the page again (the add-on page after its own commands).
      const std::vector<std::string> now = pr::doc_links(open(url)->doc);
      if (kActions.count(key)) continue;
      EXPECT_EQ(std::count(now.begin(), now.end(), l), 0) << "not marked after its click: " << l;
      clicked++;
    }
    EXPECT_GT(clicked, 0);
  }
  std::vector<std::string> links_of(const char* url) { return pr::doc_links(open(url)->doc); }
};

bool settings_keys(const std::string& key) { return key != "preset_ask"; }
bool any_key(const std::string&) { return true; }

TEST_F(PrefsPage, EveryChoiceMarksItselfAndSurvivesARestart) {
  click_all("about:preferences", settings_keys);
  const pr::Page p = pr::html5(page("about:preferences"));
  // The form rows: the download folder is stored as typed.
  bool sent = false;
  for (const pr::Form& f : p.forms) {
    if (f.fields.empty() || f.fields[0].name != "dl_dir") continue;
    Tab* t = open("about:preferences");
    ASSERT_GE(br_follow_link(&b_, t, pr::form_url(f, {{"dl_dir", "text", "Work:My Downloads"}}).c_str()), 1);
    sent = true;
  }
  EXPECT_TRUE(sent);
  EXPECT_STREQ(b_.dl.dl_dir, "Work:My Downloads");
  const std::vector<std::string> before = links_of("about:preferences");
  const std::string html_before = page("about:preferences");
  restart();
  EXPECT_EQ(links_of("about:preferences"), before);
  EXPECT_STREQ(b_.dl.dl_dir, "Work:My Downloads");
  const pr::Page after = pr::html5(page("about:preferences"));
  bool field = false;
  for (const pr::Form& f : after.forms)
    for (const pr::Field& x : f.fields) field |= x.name == "dl_dir" && x.value == "Work:My Downloads";
  EXPECT_TRUE(field);
  // Both parsers see the same links.
  std::vector<std::string> h5;
  for (std::string l : after.links) {
    if (l[0] == '#') l = "about:preferences" + l;
    if (std::find(h5.begin(), h5.end(), l) == h5.end()) h5.push_back(l);
  }
  EXPECT_EQ(h5, before);
}

TEST_F(PrefsPage, BothBuiltInLanguagesFillEveryFormat) {
  for (const char* code : {"pl", "en"}) {
    ASSERT_EQ(lang_set(code), 1);
    for (const char* url : {"about:preferences", "about:addons", "about:addon?id=js", "about:addon?id=adblock",
                            "about:addon?id=video", "about:themes?install=https%3A%2F%2Fh%2Fa.xpi"}) {
      const pr::Page p = pr::html5(page(url));
      ASSERT_TRUE(p.error.empty()) << p.error;
      EXPECT_TRUE(p.bad.empty()) << code << " " << url;
      for (const std::string& t : p.texts)
        for (const char* f : {"%s", "%d", "%ld", "%lu"}) EXPECT_EQ(t.find(f), std::string::npos) << code << " " << t;
    }
  }
}

TEST_F(PrefsPage, PresetsAndActionsMarkNothing) {
  Tab* t = open("about:preferences");
  ASSERT_GE(br_follow_link(&b_, t, "about:set?preset_ask=aga"), 1);
  EXPECT_EQ(b_.img_max, 256);
  const std::vector<std::string> now = links_of("about:preferences");
  for (const char* l : {"about:set?preset_ask=aga", "about:set?cache_clear=1", "about:set?history_clear=1"})
    EXPECT_NE(std::find(now.begin(), now.end(), l), now.end()) << l;
  EXPECT_EQ(std::count(now.begin(), now.end(), "about:set?img_max=256"), 0);
}

TEST_F(PrefsPage, AddonListAndEveryAddonPage) {
  click_all("about:addons", any_key);
  std::map<std::string, std::vector<std::string>> before;
  for (const SiteFeature& f : plugins) {
    const std::string url = std::string("about:addon?id=") + f.id;
    // The paste add-on's page is the paste page, which has no settings to click.
    if (strcmp(f.id, "paste") != 0) click_all(url.c_str(), any_key);
    before[f.id] = links_of(url.c_str());
  }
  const std::vector<std::string> list = links_of("about:addons");
  restart();
  EXPECT_EQ(links_of("about:addons"), list);
  for (const SiteFeature& f : plugins)
    EXPECT_EQ(links_of((std::string("about:addon?id=") + f.id).c_str()), before[f.id]) << f.id;
  // An unknown id shows the list.
  EXPECT_EQ(page("about:addon?id=nonesuch"), page("about:addons"));
}

TEST_F(PrefsPage, VideoPlayerCommandIsStoredAsTyped) {
  const pr::Page p = pr::html5(page("about:addon?id=video"));
  ASSERT_EQ(p.forms.size(), 1u);
  ASSERT_EQ(p.forms[0].fields[0].name, "video_player");
  EXPECT_EQ(p.forms[0].fields[0].value, "MPlayer");
  Tab* t = open("about:addon?id=video");
  const std::string cmd = "Work:MPlayer/MPlayer -vo cgx_wpa \"x\" & y";
  ASSERT_GE(br_follow_link(&b_, t, pr::form_url(p.forms[0], {{"video_player", "", cmd}}).c_str()), 1);
  EXPECT_EQ(std::string(b_.dl.video_player), cmd);
  restart();
  const pr::Page q = pr::html5(page("about:addon?id=video"));
  ASSERT_EQ(q.forms.size(), 1u);
  EXPECT_EQ(q.forms[0].fields[0].value, cmd);
}

TEST_F(PrefsPage, RowsThatDependOnSettings) {
  // No page font: helvetica at 13 and no way back to a default.
  std::string s = page("about:preferences");
  EXPECT_NE(s.find("helvetica.font 13"), std::string::npos);
  EXPECT_EQ(s.find("about:set?page_font_def=1"), std::string::npos);
  snprintf(b_.page_font, sizeof b_.page_font, "times.font");
  b_.page_font_size = 15;
  s = page("about:preferences");
  EXPECT_NE(s.find("times.font 15"), std::string::npos);
  EXPECT_NE(s.find("about:set?page_font_def=1"), std::string::npos);
  // Antialiasing exists only with TrueType page fonts.
  EXPECT_NE(s.find("about:set?page_aa="), std::string::npos);
  b_.page_tt = 0;
  EXPECT_EQ(page("about:preferences").find("about:set?page_aa="), std::string::npos);
  // Overscan 0 marks "Tekst" like 1.
  b_.screen_oscan = 0;
  pr::Page p = pr::html5(page("about:preferences"));
  EXPECT_FALSE(p.has_link("about:set?screen_oscan=1"));
  EXPECT_TRUE(p.has_link("about:set?screen_oscan=2"));
  // An installed theme in use marks no built-in one; an unknown interface font shows its name.
  snprintf(b_.theme_file, sizeof b_.theme_file, "neko");
  snprintf(b_.ui_font, sizeof b_.ui_font, "courier.font");
  b_.ui_font_size = 11;
  p = pr::html5(page("about:preferences"));
  for (const char* l : {"about:set?theme=0", "about:set?theme=1", "about:set?theme=2", "about:set?ui_font=0"})
    EXPECT_TRUE(p.has_link(l)) << l;
  EXPECT_TRUE(p.has_text("[ courier.font 11 ]"));
  // Korvane Sans at a size the choices lack: nothing marked, no name shown.
  snprintf(b_.ui_font, sizeof b_.ui_font, "Korvane Sans");
  b_.ui_font_size = 20;
  p = pr::html5(page("about:preferences"));
  for (int i = 0; i <= 4; i++) EXPECT_TRUE(p.has_link("about:set?ui_font=" + std::to_string(i))) << i;
  EXPECT_FALSE(p.has_text("Korvane Sans 20"));
}

TEST_F(PrefsPage, OptionChoiceListsLinkEveryIndex) {
  // "timeout" of the script add-on has three choices.
  ASSERT_EQ(plug_opt_set("js", "timeout", 1), 1);
  const pr::Page p = pr::html5(page("about:addon?id=js"));
  EXPECT_TRUE(p.has_link("about:set?popt_js_timeout=0"));
  EXPECT_FALSE(p.has_link("about:set?popt_js_timeout=1"));
  EXPECT_TRUE(p.has_link("about:set?popt_js_timeout=2"));
  EXPECT_FALSE(p.has_link("about:set?popt_js_timeout=3"));
  // Yes/no options link 1 and 0; a feature without options says so.
  EXPECT_TRUE(p.has_link("about:set?popt_js_ext=0"));
  const SiteFeature* bare = nullptr;
  for (const SiteFeature& f : plugins)
    if (!f.nopts && strcmp(f.id, "paste") != 0) bare = &f;  // the paste add-on's page is the paste page
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(pr::html5(page((std::string("about:addon?id=") + bare->id).c_str())).has_text(TR("Ten dodatek nie ma jeszcze ustawien.")));
}

// The script page's "Wyczysc pamiec JS" empties the bytecode folder and says how many files went.
TEST_F(PrefsPage, ClearingTheScriptMemoryRemovesTheBytecode) {
  plat_mkdir("PROGDIR:Cache");
  cache_config("PROGDIR:Cache", 64u << 20, 1);
  ASSERT_NE(br_js_bcdir(), nullptr);
  const std::string d = kvt::root() + "/Progdir/Cache/JS/";
  for (const char* f : {"a.bc", "b.bc"}) ASSERT_TRUE(kvt::write_file(d + f, "x"));
  Tab* t = open("about:addon?id=js");
  ASSERT_NE(t, nullptr);
  up::g_status.clear();
  ASSERT_EQ(br_open_input(&b_, t, "about:set?jssite_bcclear=1#pamiecjs"), 1);
  char want[80];
  snprintf(want, sizeof want, TR("Pamiec JS wyczyszczona, usunieto plikow: %s"), "2");
  EXPECT_NE(std::find(up::g_status.begin(), up::g_status.end(), std::string(want)), up::g_status.end());
  EXPECT_NE(access((d + "a.bc").c_str(), F_OK), 0);
  cache_config(nullptr, 0, 0);
}

TEST_F(PrefsPage, OutsideTextsStayText) {
  const std::string hostile = "\"><injected evil=1>&amp;<b onmouseover=x>";
  snprintf(b_.dl.dl_dir, sizeof b_.dl.dl_dir, "Work:%s", hostile.c_str());
  snprintf(b_.dl.video_player, sizeof b_.dl.video_player, "run %s", hostile.c_str());
  snprintf(b_.screen_name, sizeof b_.screen_name, "m%s", hostile.c_str());
  b_.screen_id = 0x50011000;
  snprintf(b_.ui_font, sizeof b_.ui_font, "f%s", hostile.c_str());
  snprintf(b_.page_font, sizeof b_.page_font, "p%s", hostile.c_str());
  snprintf(b_.cache_dir, sizeof b_.cache_dir, "c%s", hostile.c_str());
  snprintf(b_.theme_msg, sizeof b_.theme_msg, "Motyw: %s", hostile.c_str());
  plat_mkdir("PROGDIR:Themes");
  const std::string archive = "\"><injected evil=1>&amp;.xpi";
  kvt::write_file(kvt::root() + "/Progdir/Themes/" + archive, "PK");
  const pr::Page p = pr::html5(page("about:preferences"));
  ASSERT_TRUE(p.error.empty()) << p.error;
  EXPECT_TRUE(p.bad.empty()) << p.bad[0];
  for (const std::string& v : {"Work:" + hostile, "m" + hostile, "c" + hostile, "Motyw: " + hostile, archive})
    EXPECT_TRUE(p.has_text(v)) << v;
  EXPECT_TRUE(p.has_text(std::string("f") + hostile.substr(0, 39)));
  // The archive's link carries its name encoded, so the command gets it back whole.
  char enc[300];
  url_enc(archive.c_str(), enc, sizeof enc);
  EXPECT_TRUE(p.has_link(std::string("about:set?theme_url=") + enc));
  // The pending message was shown once.
  EXPECT_EQ(b_.theme_msg[0], 0);
  EXPECT_FALSE(pr::html5(page("about:preferences")).has_text("Motyw: " + hostile));
  const pr::Page v = pr::html5(page("about:addon?id=video"));
  EXPECT_TRUE(v.bad.empty());
  ASSERT_EQ(v.forms.size(), 1u);
  EXPECT_EQ(v.forms[0].fields[0].value, "run " + hostile);
}

}  // namespace

namespace {

// The per-site script list: added by the page's form, switched and removed by its rows, kept in the settings.
TEST_F(PrefsPage, ScriptSitesFromTheFormAndTheirRows) {
  const pr::Page empty = pr::html5(page("about:addon?id=js"));
  EXPECT_TRUE(empty.has_text(TR("Lista jest pusta.")));
  const pr::Form* add = nullptr;
  for (const pr::Form& f : empty.forms)
    if (!f.fields.empty() && f.fields[0].name == "jssite_add") add = &f;
  ASSERT_NE(add, nullptr);
  Tab* t = open("about:addon?id=js");
  for (const char* site : {"www.Example.COM", "\"><injected evil=1>", "news.example.org"})
    br_follow_link(&b_, t, pr::form_url(*add, {{"jssite_add", "", site}}).c_str());
  pr::Page p = pr::html5(page("about:addon?id=js"));
  EXPECT_TRUE(p.bad.empty());
  EXPECT_TRUE(p.has_text("example.com"));
  EXPECT_TRUE(p.has_text("news.example.org"));
  EXPECT_FALSE(p.has_text("injected"));
  EXPECT_FALSE(p.has_link("about:set?jssite_on=example.com#strony"));  // added as always
  ASSERT_TRUE(p.has_link("about:set?jssite_off=example.com#strony"));
  ASSERT_GE(br_follow_link(&b_, open("about:addon?id=js"), "about:set?jssite_off=example.com#strony"), 1);
  ASSERT_GE(br_follow_link(&b_, open("about:addon?id=js"), "about:set?jssite_del=news.example.org#strony"), 1);
  restart();
  p = pr::html5(page("about:addon?id=js"));
  EXPECT_TRUE(p.has_link("about:set?jssite_on=example.com#strony"));
  EXPECT_FALSE(p.has_link("about:set?jssite_off=example.com#strony"));
  EXPECT_FALSE(p.has_text("news.example.org"));
  // A full list of the longest names says so, and the page ends whole.
  for (int i = 0; i < 40; i++) {
    std::string host = "s" + std::to_string(i) + ".";
    host += std::string(47 - host.size() - 4, 'x') + ".net";
    plug_js_site_set(host.c_str(), 1);
  }
  const std::string full = page("about:addon?id=js");
  EXPECT_EQ(full.substr(full.size() - 8), "</table>") << full.size();
  p = pr::html5(full);
  EXPECT_TRUE(p.has_text(TR("Lista jest pelna - usun jakis wpis.")));
  int rows = 0;
  for (const std::string& l : p.links) rows += l.rfind("about:set?jssite_del=", 0) == 0;
  EXPECT_EQ(rows, 40);
}

}  // namespace
