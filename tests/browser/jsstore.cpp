// What page scripts keep on disk: local storage in LocalStorage.txt (per origin, capped, never from private tabs,
// never written over when unreadable), the script log and its 4 MB cap, and the bytecode directory's budget.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "kvhost/dos_fault.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "support/kvtest.h"

namespace {

// The store is driven through this program path, while host_file() names the same file on the
// host. The checks can thus read and plant content without going through the code under test.
const char* kFile = "PROGDIR:User/LocalStorage.txt";
std::string host_file() { return kvt::root() + "/Progdir/User/LocalStorage.txt"; }
// The result of the read is ignored, so a missing file and an empty one both come back as "".
std::string file() {
  std::string s;
  kvt::read_file(host_file(), s);
  return s;
}

// Each test starts with no storage file, an empty store and cookies on. Values go in through
// ls_out() and come back through in(), and file() shows what reached the disk.
class Store : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
  }
  // Options, the store and the cookie switch outlive a single test, so they are put back here. The
  // file is deleted before ls_reset(), so the store has nothing old to load on its next use.
  void SetUp() override {
    plug_reset();
    plat_mkdir("PROGDIR:User");
    plat_fdelete(kFile);
    ls_reset();
    cookie_enable(1);
    ASSERT_EQ(br_init(&b_, 1), 1);
  }
  // Runs after a failed ASSERT as well, so a disk fault or private mode left on by a test that
  // stopped early cannot leak into the next one.
  void TearDown() override {
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    g_net_priv = 0;
    br_shutdown(&b_);
  }
  // Loads the origin of url as a page visit would: ls_in() leaves the value in b_.local_storage,
  // and null there becomes "(none)". EXPECT is used because ASSERT cannot return from a function
  // that gives back a string.
  std::string in(const char* url) {
    UrlParts u{};
    EXPECT_TRUE(url_parse(url, &u));
    ls_in(&b_, &u);
    return b_.local_storage ? b_.local_storage : "(none)";
  }
  Browser b_{};
};

TEST_F(Store, OriginsAndLines) {
  struct Case {
    const char* url;
    // A port is dropped only when it is the default of its own scheme: 80 goes with http and 443
    // with https, but https on 80 and http on 443 keep theirs. Path and query never count.
    const char* origin;
  } cases[] = {
      {"http://a.example/x?y", "http://a.example"},   {"http://a.example:80/", "http://a.example"},
      {"https://a.example:443/", "https://a.example"}, {"https://a.example:80/", "https://a.example:80"},
      {"http://a.example:443/", "http://a.example:443"}, {"http://a.example:8080/", "http://a.example:8080"},
  };
  for (const Case& c : cases) {
    UrlParts u{};
    ASSERT_TRUE(url_parse(c.url, &u));
    char o[200];
    ASSERT_EQ(ls_origin(&u, o), 1);
    EXPECT_STREQ(o, c.origin) << c.url;
  }
  // The first two lines begin with the wanted origin but go on with a port or another letter, and
  // the last repeats it. The third must win as the first exact match, and n covers the whole line
  // with its newline: 10 + 1 + 7 + 1 = 19.
  const char* text = "http://a.b:8\t{}\nhttp://a.bc\t{}\nhttp://a.b\t{\"k\":1}\nhttp://a.b\t{}\n";
  size_t n = 0;
  const char* line = ls_find(text, "http://a.b", &n);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(std::string(line, n), "http://a.b\t{\"k\":1}\n");  // neither a longer host nor a port matches
  // All four lines start with this text, so a plain prefix comparison would wrongly find one.
  EXPECT_EQ(ls_find(text, "http://a", &n), nullptr);
}

TEST_F(Store, KeepsPerOriginAndEmptyObjectDeletes) {
  EXPECT_EQ(in("http://a.example/"), "(none)");
  ls_out(&b_, "http://a.example/p", "{\"k\":\"1\"}");
  // The file holds one origin per line, so the value is cut at its first newline; otherwise
  // "ignored" would become a line of its own.
  ls_out(&b_, "https://b.example:8443/p", "{\"b\":2}\nignored");
  EXPECT_EQ(file(), "http://a.example\t{\"k\":\"1\"}\nhttps://b.example:8443\t{\"b\":2}\n");
  EXPECT_EQ(in("http://a.example/other"), "{\"k\":\"1\"}");
  EXPECT_EQ(in("https://b.example:8443/"), "{\"b\":2}");
  // A rewritten origin moves to the end of the file. That keeps the lines in order of last write,
  // which is what the cap relies on when it drops from the front.
  ls_out(&b_, "http://a.example/", "{\"k\":\"2\"}");
  EXPECT_EQ(file(), "https://b.example:8443\t{\"b\":2}\nhttp://a.example\t{\"k\":\"2\"}\n");
  ls_out(&b_, "http://a.example/", "{}");
  EXPECT_EQ(file(), "https://b.example:8443\t{\"b\":2}\n");
  EXPECT_EQ(in("http://a.example/"), "(none)");
  // Too large a value, no value or no cookies: nothing changes.
  const std::string before = file();
  // With its quotes this value is 65,538 bytes and is refused. The one saved at the end of the
  // test is 65,534 + 2 = 65,536 and still fits, so the quotes count towards the limit.
  ls_out(&b_, "http://c.example/", ("\"" + std::string(65536, 'v') + "\"").c_str());
  ls_out(&b_, "http://c.example/", nullptr);
  // With cookies off, storage is closed both ways: the save is ignored, and b.example reads as
  // "(none)" although its line is still in the file.
  cookie_enable(0);
  ls_out(&b_, "http://c.example/", "{\"c\":1}");
  EXPECT_EQ(in("https://b.example:8443/"), "(none)");
  cookie_enable(1);
  EXPECT_EQ(file(), before);
  ls_out(&b_, "http://c.example/", ("\"" + std::string(65534, 'v') + "\"").c_str());
  EXPECT_NE(file().find("http://c.example\t\"vvv"), std::string::npos);
}

TEST_F(Store, CapDropsTheOldestOrigins) {
  std::string big;
  const std::string value = "\"" + std::string(60000, 'x') + "\"";
  for (int i = 0; i < 4; i++) big += "http://o" + std::to_string(i) + ".example\t" + value + "\n";
  ASSERT_TRUE(kvt::write_file(host_file(), big));  // 240,088 bytes
  // The new line takes 18 + 1 + 30,002 + 1 = 30,022 bytes, which would bring the file to 270,106,
  // over the 262,144 cap. Dropping the 60,021 bytes of o0 leaves 210,085, so one origin is enough.
  ls_out(&b_, "http://new.example/", ("\"" + std::string(30000, 'n') + "\"").c_str());
  const std::string now = file();
  EXPECT_LE(now.size(), 262144u);
  EXPECT_EQ(now.find("http://o0.example"), std::string::npos);
  // rfind() from position 0 is a test for "starts with": o1 is now the first line, so nothing
  // beyond o0 was lost.
  EXPECT_EQ(now.rfind("http://o1.example\t", 0), 0u);
  EXPECT_NE(now.find("http://new.example\t\"nnn"), std::string::npos);
}

TEST_F(Store, PrivateTabsAndBrokenFilesNeverReachTheFile) {
  ls_out(&b_, "http://a.example/", "{\"n\":1}");
  const std::string before = file();
  g_net_priv = 1;
  // This origin already has a saved value. The private one must neither reach the file nor replace
  // it in memory, which the read after g_net_priv goes back to 0 confirms.
  ls_out(&b_, "http://a.example/", "{\"p\":1}");
  ls_out(&b_, "http://p.example/", "{\"p\":2}");
  EXPECT_EQ(in("http://p.example/"), "{\"p\":2}");
  EXPECT_EQ(file(), before);
  ls_private_clear();
  EXPECT_EQ(in("http://p.example/"), "(none)");
  g_net_priv = 0;
  EXPECT_EQ(in("http://a.example/"), "{\"n\":1}");
  EXPECT_EQ(in("http://p.example/"), "(none)");

  // A full disk: the old file stays whole.
  for (long after : {0L, 5L, 20L}) {
    kvh_dos_fault((kvt::root() + "/Progdir/User").c_str(), KVH_FAULT_FULL, after);
    ls_out(&b_, "http://a.example/", "{\"lost\":1}");
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    EXPECT_EQ(file(), before) << after;
    EXPECT_FALSE(plat_exists("PROGDIR:User/LocalStorage.txt.tmp")) << after;
  }

  // Unreadable or cut on reading: never saved over; this run keeps storage in memory.
  struct Case {
    const char* name;
    std::string content;
    bool fault;
  } cases[] = {
      {"read-protected", "http://kept.example\t{\"k\":1}\n", true},
      {"too long", "http://kept.example\t\"" + std::string(262200, 'k') + "\"\n", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(kvt::write_file(host_file(), c.content));
    // Makes the store load again from the planted file. The fault has to be set before the next
    // ls_out(), since that call is the first to need the content.
    ls_reset();
    if (c.fault) kvh_dos_fault(host_file().c_str(), KVH_FAULT_READ, 0);
    ls_out(&b_, "http://a.example/", "{\"m\":1}");
    EXPECT_EQ(in("http://a.example/"), "{\"m\":1}") << c.name;
    // Deleting an origin is a write too, so it must leave the unreadable file alone just as a new
    // value does.
    ls_out(&b_, "http://kept.example/", "{}");
    kvh_dos_fault(nullptr, KVH_FAULT_NONE, 0);
    EXPECT_EQ(file(), c.content) << c.name;
  }
}

// jslog_v() takes a va_list, so this wrapper turns ordinary arguments into one. The caller passes
// the time, which makes the stamps exact.
void log_line(const char* path, int64_t ms, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  jslog_v(path, ms, format, ap);
  va_end(ap);
}

TEST_F(Store, ScriptLogLinesAndItsCap) {
  plat_mkdir("PROGDIR:Log");
  const char* p = "PROGDIR:Log/Korvane-js.log";
  const std::string hp = kvt::root() + "/Progdir/Log/Korvane-js.log";
  plat_fdelete(p);
  // Whole days fall out of the stamp, and 3,723,004 ms is 1 h 2 min 3.004 s. Each CR or LF inside
  // the text becomes one "|", so CR LF gives two, while the blanks and line ends at the tail are
  // removed. One call therefore stays one line.
  log_line(p, 86400000LL * 3 + 3723004, "a %s\r\nb\rc  \r\n ", "x");
  // A message of 2,000 characters is cut to 1,199, and the line still gets its newline.
  log_line(p, 59, "%s", std::string(2000, 'L').c_str());
  std::string got;
  kvt::read_file(hp, got);
  EXPECT_EQ(got, "01:02:03.004 KV a x||b|c\n00:00:00.059 KV " + std::string(1199, 'L') + "\n");

  // The switch: only with the option on and a path set.
  plat_fdelete(p);
  br_js_log_path(p);
  EXPECT_EQ(br_js_log(), nullptr);
  // Sent while the option is still off, so it must leave no trace in the file read below.
  br_jslog("off");
  plug_opt_set("js", "log", 1);
  EXPECT_STREQ(br_js_log(), p);
  br_jslog("on %d", 1);
  br_js_log_path(nullptr);
  EXPECT_EQ(br_js_log(), nullptr);
  kvt::read_file(hp, got);
  EXPECT_NE(got.find(" KV on 1\n"), std::string::npos);
  EXPECT_EQ(got.find("off"), std::string::npos);

  // Just below 4 MB: this line, one full-log line, then nothing.
  ASSERT_TRUE(kvt::write_file(hp, std::string(4194304 - 10, '.')));
  log_line(p, 0, "last");
  log_line(p, 0, "dropped");
  kvt::read_file(hp, got);
  EXPECT_EQ(got.substr(4194304 - 10),
            "00:00:00.000 KV last\n--- dziennik pelny (4 MB): dalsze wpisy pominiete ---\n");
  char u[64];
  // Query and fragment can carry secrets such as a token, so they are stripped before an address
  // is logged. In private mode even the host must not appear.
  log_url("http://a.example/p?token=1#f", u, sizeof u);
  EXPECT_STREQ(u, "http://a.example/p");
  g_net_priv = 1;
  log_url("http://a.example/p", u, sizeof u);
  EXPECT_EQ(strstr(u, "a.example"), nullptr);
}

TEST_F(Store, BytecodeBudgetPrunesOldestFirst) {
  plat_mkdir("PROGDIR:Cache");
  cache_config("PROGDIR:Cache", 64u << 20, 1);
  const std::string d = kvt::root() + "/Progdir/Cache/JS/";
  struct Case {
    int bcmb;
    // The option picks a budget and is not a size in MB: 1 has room for one 9 MB file, 2 for three
    // and 3 for all four. Values outside the range, 7 and -1, act like 2.
    const char* left;  // of the four 9 MB files a (oldest) to d
  } cases[] = {{0, ""}, {1, "d"}, {2, "bcd"}, {3, "abcd"}, {7, "bcd"}, {-1, "bcd"}};
  for (const Case& c : cases) {
    ASSERT_NE(br_js_bcdir(), nullptr);
    for (int i = 0; i < 4; i++) {
      const std::string f = d + char('a' + i) + ".bc";
      ASSERT_TRUE(kvt::write_file(f, ""));
      // truncate() gives the empty file its 9 MB length without writing the data, which keeps the
      // test quick.
      ASSERT_EQ(truncate(f.c_str(), 9 << 20), 0);
      // Times 100 seconds apart fix the age order; files created this quickly could otherwise
      // share a time and be pruned in any order.
      const struct timeval tv[2] = {{1700000000 + i * 100, 0}, {1700000000 + i * 100, 0}};
      utimes(f.c_str(), tv);
    }
    plug_opt_set("js", "bcmb", c.bcmb);
    // The new budget has been applied by the time this returns, so the survivors can be counted
    // directly afterwards.
    ASSERT_NE(br_js_bcdir(), nullptr);
    std::string left;
    for (int i = 0; i < 4; i++)
      if (access((d + char('a' + i) + ".bc").c_str(), F_OK) == 0) left += char('a' + i);
    EXPECT_EQ(left, c.left) << c.bcmb;
    // The number of files removed must equal the number of survivors. Clearing also empties the
    // directory for the next case.
    EXPECT_EQ(br_js_bc_clear(), int(strlen(c.left))) << c.bcmb;
  }
  cache_config(nullptr, 0, 0);
  EXPECT_EQ(br_js_bcdir(), nullptr);
}

}  // namespace
