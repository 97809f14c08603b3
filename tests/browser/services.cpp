// The table of outside services: build defaults, the services file over them, and the addresses it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "support/kvtest.h"
#include "ui/theme_install.h"

namespace {

// Puts text where the tests' ENV: volume keeps the services file, making the directory first so
// the write has somewhere to go. Nothing is loaded here: the caller runs svc_load afterwards.
// ASSERT_TRUE needs the void return type, and its failure ends this helper, not the calling test.
void write_services(const std::string& text) {
  kvt::root();
  plat_mkdir("ENV:Korvane");
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/ENV/Korvane/services", text));
}

TEST(Services, EveryRowHasANameThatFindsItAndAUsableDefault) {
  svc_reset();
  for (int i = 0; i < int(Svc::count); i++) {
    const Svc s = Svc(i);
    // Svc::count is no row, so a lookup that reports success without storing its answer fails the
    // comparison.
    Svc back = Svc::count;
    ASSERT_EQ(svc_find(svc_name(s), &back), 1) << i;
    EXPECT_EQ(back, s);
    // A default is either off or an address the row itself accepts.
    EXPECT_EQ(svc_valid(s, svc_url(s)), 1) << svc_name(s);
  }
  EXPECT_EQ(svc_find("nonesuch", nullptr), 0);
  EXPECT_STREQ(br_search_base, svc_url(Svc::search));
}

TEST(Services, FileLinesReplaceDefaultsAndReachTheModulesKeepingTheirOwn) {
  write_services(
      "# test peers\r\n"
      "search = http://127.0.0.1:8080/\r\n"
      "themes=https://127.0.0.1:8443/\n"
      "filter_l_de=https://127.0.0.1:8443/lists/de.txt?x=1\n"
      "unknown=https://127.0.0.1/\n"
      "update=http://127.0.0.1:8081\n"  // the maker's host is https only: refused
      "paste2=\n"
      "no equals sign\n");
  // The four are search, themes, filter_l_de and paste2, whose empty value is accepted too. The
  // comment, the unknown name, the refused update address and the line without an equals sign are
  // not counted.
  EXPECT_EQ(svc_load(SVC_FILE), 4);
  // The spaces around the equals sign, the CR and the trailing slash have been dropped.
  EXPECT_STREQ(svc_url(Svc::search), "http://127.0.0.1:8080");
  EXPECT_STREQ(br_search_base, "http://127.0.0.1:8080");
  EXPECT_STREQ(svc_url(Svc::flt_de), "https://127.0.0.1:8443/lists/de.txt?x=1");
  EXPECT_STREQ(svc_url(Svc::update), "");
  char host[64];
  ASSERT_EQ(svc_host(Svc::themes, host, sizeof host), 1);
  EXPECT_STREQ(host, "127.0.0.1:8443");
  // The catalogue's module now knows its theme pages by the new host.
  char api[300], slug[64];
  ASSERT_EQ(theme_amo_api("https://127.0.0.1:8443/pl/firefox/addon/neko/", api, sizeof api, slug, sizeof slug), 1);
  EXPECT_STREQ(api, "https://127.0.0.1:8443/api/v5/addons/addon/neko/");
  // A later load starts from the defaults again.
  write_services("");
  // An empty file has no line to accept, yet the addresses loaded above are gone: the reset does
  // not depend on what the file holds.
  EXPECT_EQ(svc_load(SVC_FILE), 0);
  EXPECT_STREQ(svc_url(Svc::search), "https://www.google.com");
  EXPECT_STREQ(svc_url(Svc::flt_de), "https://easylist.to/easylistgermany/easylistgermany.txt");
}

TEST(Services, RefusedAddressesKeepTheOldOne) {
  svc_reset();
  const struct {
    Svc s;
    const char* url;
    int ok;
  } cases[] = {
      {Svc::search, "https://a.example", 1},
      {Svc::search, "http://a.example", 1},
      {Svc::themes, "http://a.example", 0},  // the catalogue is https with verification
      {Svc::wx, "http://a.example", 0},
      {Svc::search, "ftp://a.example", 0},
      {Svc::search, "file:///etc/passwd", 0},
      {Svc::search, "https://", 0},
      {Svc::search, "https:///path", 0},
      {Svc::search, "https://:443", 0},
      {Svc::search, "https://user@a.example", 0},
      {Svc::search, "https://a.example/x\"><script>", 0},
      {Svc::search, "https://a.example/a b", 0},
      {Svc::search, "https://a.example/\x01", 0},
      {Svc::search, "https://a.example/\xc4\x85", 0},
      {Svc::forum, "", 1},
  };
  for (const auto& c : cases) {
    // Without this, an address accepted by the previous case would pass for the old one.
    svc_reset();
    // Copied into a string because svc_set may change the row before the comparison.
    const std::string before = svc_url(c.s);
    EXPECT_EQ(svc_set(c.s, c.url), c.ok) << c.url;
    EXPECT_EQ(std::string(svc_url(c.s)), c.ok ? std::string(c.url) : before) << c.url;
  }
  svc_reset();
  // 308 characters, 8 of scheme and 300 of host, are too long for an otherwise plain address.
  EXPECT_EQ(svc_set(Svc::search, std::string(300, 'a').insert(0, "https://").c_str()), 0);
}

}  // namespace
