// Cookie jars: attribute handling, matching, eviction, dates, the refusals that keep one site's cookies from
// another, the switch that turns cookies off, and Cookies.txt round trips, also after a crash mid-save.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "base/plat_amiga.h"
#include "net/cookie.h"
#include "net/psl.h"
#include "support/kvtest.h"

namespace {

uint64_t now_unix() { return uint64_t(plat_time()) + 252460800; }

class Cookies : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    cookie_enable(1);
    cookie_private(0);
    cookie_clear();
  }
  std::string hdr(const char* host, const char* path, int secure = 0) {
    char out[4096];
    cookie_header(host, path, secure, out, sizeof out);
    return out;
  }
};

TEST_F(Cookies, DomainAndPathMatching) {
  cookie_set("www.example.com", "/docs/page", 0, "a=1");
  cookie_set("www.example.com", "/", 0, "b=2; Domain=.example.com; Path=/docs");
  cookie_set("www.example.com", "/", 0, "c=3; Domain=other.com");
  cookie_set("www.example.com", "/", 0, "d=4; Domain=com");
  cookie_set("www.example.co.uk", "/", 0, "e=5; Domain=co.uk");
  EXPECT_EQ(cookie_count(), 2);
  EXPECT_EQ(hdr("www.example.com", "/docs"), "a=1; b=2");
  EXPECT_EQ(hdr("www.example.com", "/docs/a"), "a=1; b=2");
  EXPECT_EQ(hdr("www.example.com", "/docs?x"), "a=1; b=2");
  EXPECT_EQ(hdr("www.example.com", "/docsearch"), "");
  EXPECT_EQ(hdr("img.example.com", "/docs/x"), "b=2");  // the parent domain reaches subdomains
  EXPECT_EQ(hdr("example.com", "/docs"), "b=2");
  EXPECT_EQ(hdr("badexample.com", "/docs"), "");
}

TEST(PublicSuffixes, RulesOfBothSectionsWithWildcardsAndExceptions) {
  const struct {
    const char* name;
    int suffix;
  } cases[] = {
      {"com", 1},          {"COM.", 1},         {"example.com", 0},   {"co.uk", 1},
      {"bbc.co.uk", 0},    {"ne.jp", 1},        {"a.ne.jp", 0},       {"github.io", 1},  // private section
      {"a.github.io", 0},  {"kawasaki.jp", 0},  {"x.kawasaki.jp", 1},                     // only *.kawasaki.jp
      {"city.kawasaki.jp", 0},                                                           // !city.kawasaki.jp
      {"a.x.kawasaki.jp", 0}, {"unknowntld", 1}, {"a.unknowntld", 0}, {"localhost", 1},
      {"xn--p1ai", 1},     {"", 0},             {"a..com", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(psl_is_suffix(c.name), c.suffix) << c.name;
}

TEST_F(Cookies, PublicSuffixDomainsAreRefused) {
  // One site may not set cookies for all its neighbours under a public suffix, whatever url_site makes of it.
  cookie_set("a.github.io", "/", 0, "p=1; Domain=github.io");
  cookie_set("a.ne.jp", "/", 0, "q=1; Domain=ne.jp");
  cookie_set("x.y.kawasaki.jp", "/", 0, "r=1; Domain=y.kawasaki.jp");
  EXPECT_EQ(hdr("b.github.io", "/"), "");
  EXPECT_EQ(hdr("a.github.io", "/"), "");
  EXPECT_EQ(hdr("b.ne.jp", "/"), "");
  EXPECT_EQ(hdr("z.y.kawasaki.jp", "/"), "");
  // Below the suffix the site's own domain works, and a suffix that is the host itself only keeps the cookie
  // to that host.
  cookie_set("a.b.github.io", "/", 0, "s=1; Domain=b.github.io");
  EXPECT_EQ(hdr("c.b.github.io", "/"), "s=1");
  cookie_set("github.io", "/", 0, "t=1; Domain=github.io");
  EXPECT_EQ(hdr("github.io", "/"), "t=1");
  EXPECT_EQ(hdr("a.github.io", "/"), "");
  EXPECT_EQ(cookie_count(), 2);
}

TEST_F(Cookies, ReplacementExpiryAndSecure) {
  cookie_set("h.example", "/", 0, "a=1; Max-Age=3600");
  cookie_set("h.example", "/", 0, "a=2; Max-Age=3600");
  EXPECT_EQ(hdr("h.example", "/"), "a=2");
  cookie_set("h.example", "/", 0, "a=3; Max-Age=0");
  EXPECT_EQ(cookie_count(), 0);

  cookie_set("h.example", "/", 0, "s=1; Secure");  // a secure cookie over plain http is dropped
  EXPECT_EQ(cookie_count(), 0);
  cookie_set("h.example", "/", 1, "s=1; Secure");
  EXPECT_EQ(hdr("h.example", "/", 0), "");
  EXPECT_EQ(hdr("h.example", "/", 1), "s=1");
  // Plain http can neither replace nor shadow it.
  cookie_set("h.example", "/", 0, "s=evil");
  cookie_set("h.example", "/", 0, "s=evil; Path=/sub");
  EXPECT_EQ(cookie_count(), 1);
  EXPECT_EQ(hdr("h.example", "/sub", 1), "s=1");
  cookie_set("h.example", "/", 1, "s=2");
  EXPECT_EQ(hdr("h.example", "/", 1), "s=2");
}

TEST_F(Cookies, ControlBytesAreRefused) {
  cookie_set("h.example", "/", 0, "a=x\x01y");
  cookie_set("h.example", "/", 0, "b\x7f=1");
  cookie_set("h.example", "/", 0, "c=1; Path=/a\tb");
  cookie_set("h.example", "/", 0, "d=in\tside");
  EXPECT_EQ(cookie_count(), 0);
  cookie_set("h.example", "/", 0, "  e = ok  ");
  EXPECT_EQ(hdr("h.example", "/"), "e=ok");
}

TEST_F(Cookies, SwitchedOffNeitherStoresNorSends) {
  cookie_set("www.example.com", "/", 0, "kept=1");
  cookie_enable(0);
  EXPECT_EQ(cookie_enabled(), 0);
  cookie_set("www.example.com", "/", 0, "late=2");
  char out[256];
  strcpy(out, "junk");
  cookie_header("www.example.com", "/", 0, out, sizeof out);
  EXPECT_STREQ(out, "");
  cookie_enable(1);
  EXPECT_EQ(cookie_enabled(), 1);
  cookie_header("www.example.com", "/", 0, out, sizeof out);
  EXPECT_STREQ(out, "kept=1");  // switching off kept the jar, and stored nothing meanwhile
  cookie_clear();
}

TEST_F(Cookies, HttpOnlyIsHiddenFromScripts) {
  cookie_set("h.example", "/", 0, "sid=1; HttpOnly");
  cookie_set("h.example", "/", 0, "ui=2");
  char out[256];
  EXPECT_EQ(cookie_script_header("h.example", "/", 0, out, sizeof out), 1);
  EXPECT_STREQ(out, "ui=2");
  cookie_script_set("h.example", "/", 0, "sid=stolen");
  cookie_script_set("h.example", "/", 0, "new=1; HttpOnly");
  EXPECT_EQ(hdr("h.example", "/"), "sid=1; ui=2");
}

TEST_F(Cookies, FullJarEviction) {
  cookie_set("h.example", "/", 0, "p0=x; Max-Age=9999");
  cookie_set("h.example", "/", 0, "s1=x");
  for (int i = 2; i < 400; i++) cookie_set("h.example", "/", 0, ("p" + std::to_string(i) + "=x; Max-Age=9999").c_str());
  ASSERT_EQ(cookie_count(), 400);
  cookie_set("h.example", "/", 0, "new=1; Max-Age=9999");
  EXPECT_EQ(cookie_count(), 400);
  EXPECT_EQ(hdr("h.example", "/").find("s1="), std::string::npos);  // the session cookie went first
  cookie_set("h.example", "/", 0, "newer=1; Max-Age=9999");
  EXPECT_STREQ(cookie_jar()->slot[0].name, "new");  // then slot 0, into which the last slot moved
}

TEST_F(Cookies, Dates) {
  EXPECT_EQ(cookie_parse_date("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777u);
  EXPECT_EQ(cookie_parse_date("Sunday, 06-Nov-94 08:49:37 GMT"), 784111777u);
  EXPECT_EQ(cookie_parse_date("Sun Nov  6 08:49:37 1994"), 784111777u);
  EXPECT_EQ(cookie_parse_date("Thu, 01 Jan 1970 00:00:00 GMT"), 0u);
  EXPECT_EQ(cookie_parse_date("garbage"), 0u);
  EXPECT_EQ(cookie_parse_date("01 Mar 2024 00:00:00"), 1709251200u);
}

TEST_F(Cookies, ServerClockCorrection) {
  const uint64_t server = now_unix() - 3600;
  cookie_server_date = server;
  // Expires is the server's date plus 10 minutes, in RFC 1123 form.
  const uint64_t e = server + 600;
  const time_t t = time_t(e);
  struct tm g;
  gmtime_r(&t, &g);
  char date[64];
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &g);
  char line[200];
  snprintf(line, sizeof line, "c=1; Expires=%s", date);
  cookie_set("h.example", "/", 0, line);
  cookie_server_date = 0;
  ASSERT_EQ(cookie_count(), 1);
  EXPECT_NEAR(double(cookie_jar()->slot[0].expires), double(now_unix() + 600), 60.0);  // an hour off without it
}

TEST_F(Cookies, PrivateJarAndSites) {
  cookie_set("a.example.com", "/", 0, "n=1");
  cookie_private(1);
  cookie_set("a.example.com", "/", 0, "p=1");
  EXPECT_EQ(hdr("a.example.com", "/"), "p=1");
  cookie_private(0);
  EXPECT_EQ(hdr("a.example.com", "/"), "n=1");
  cookie_private_clear();
  cookie_private(1);
  EXPECT_EQ(cookie_count(), 0);
  cookie_private(0);
  cookie_set("b.example.com", "/", 0, "m=1; Domain=example.com");
  cookie_set("other.org", "/", 0, "o=1");
  EXPECT_EQ(cookie_count_site("example.com"), 2);
  EXPECT_EQ(cookie_drop_site("example.com"), 2);
  EXPECT_EQ(cookie_count(), 1);
}

TEST_F(Cookies, FileRoundTrip) {
  cookie_set("h.example", "/", 1, "sec=1; Secure; Max-Age=3600");
  cookie_set("h.example", "/", 0, "ho=2; HttpOnly; Max-Age=3600");
  cookie_set("w.example.com", "/p/x", 0, "dom=3; Domain=example.com; Max-Age=3600");
  cookie_set("h.example", "/", 0, "session=4");
  ASSERT_EQ(cookie_save("RAM:Cookies.txt"), 3);
  EXPECT_FALSE(plat_exists("RAM:Cookies.txt.tmp"));
  cookie_clear();
  ASSERT_EQ(cookie_load("RAM:Cookies.txt"), 3);
  EXPECT_EQ(hdr("h.example", "/", 1), "sec=1; ho=2");
  EXPECT_EQ(hdr("z.example.com", "/p", 0), "dom=3");
  char out[64];
  cookie_script_header("h.example", "/", 1, out, sizeof out);
  EXPECT_STREQ(out, "sec=1");

  // A file in the original form (flags 0 or 1) still loads.
  char line[256];
  snprintf(line, sizeof line, "old.example\t1\t/\t1\t%lu\tk\tv\nshort\tline\n", (unsigned long)(now_unix() + 100));
  PlatFile f = plat_fopen_w("RAM:Old.txt");
  plat_fwrite(f, line, int64_t(strlen(line)));
  plat_fclose(f);
  cookie_clear();
  EXPECT_EQ(cookie_load("RAM:Old.txt"), 1);
  EXPECT_EQ(hdr("old.example", "/", 1), "k=v");
}

// A crash between plat_replace's renames leaves Cookies.txt.old (the jar before) and Cookies.txt.new (the jar
// written whole) but no Cookies.txt: the next start must not begin with an empty jar and save it over both. A
// Cookies.txt.tmp may be cut anywhere and is never taken.
TEST_F(Cookies, ACrashBetweenTheRenamesLosesNoCookies) {
  const unsigned long later = (unsigned long)(now_unix() + 3600);
  auto put = [&](const char* path, const char* value) {
    char line[200];
    snprintf(line, sizeof line, "site.example\t1\t/\t0\t%lu\tk\t%s\n", later, value);
    PlatFile f = plat_fopen_w(path);
    ASSERT_TRUE(f);
    plat_fwrite(f, line, int64_t(strlen(line)));
    plat_fclose(f);
  };
  auto jar = [] {
    char out[64];
    cookie_header("site.example", "/", 0, out, sizeof out);
    return std::string(out);
  };
  put("RAM:Cookies.txt.old", "before");
  put("RAM:Cookies.txt.new", "new");
  put("RAM:Cookies.txt.tmp", "cut");
  cookie_clear();
  ASSERT_EQ(cookie_load("RAM:Cookies.txt"), 1);
  EXPECT_EQ(jar(), "k=new");
  ASSERT_EQ(cookie_save("RAM:Cookies.txt"), 1);
  cookie_clear();
  ASSERT_EQ(cookie_load("RAM:Cookies.txt"), 1);
  EXPECT_EQ(jar(), "k=new");

  // Only the old jar is whole when the new one was still being written.
  plat_fdelete("RAM:Cookies.txt");
  put("RAM:Cookies.txt.old", "before");
  put("RAM:Cookies.txt.tmp", "cut");
  cookie_clear();
  ASSERT_EQ(cookie_load("RAM:Cookies.txt"), 1);
  EXPECT_EQ(jar(), "k=before");
  cookie_clear();
}

TEST_F(Cookies, FailedLoadIsNotOverwritten) {
  std::string big(2 * 1024 * 1024 + 10, 'x');
  PlatFile f = plat_fopen_w("RAM:Big.txt");
  plat_fwrite(f, big.data(), int64_t(big.size()));
  plat_fclose(f);
  EXPECT_EQ(cookie_load("RAM:Big.txt"), 0);
  cookie_set("h.example", "/", 0, "a=1; Max-Age=100");
  EXPECT_EQ(cookie_save("RAM:Big.txt"), 0);
  EXPECT_EQ(plat_file_size("RAM:Big.txt"), int64_t(big.size()));
}

}  // namespace
