// The disk cache on the host file system: entry names (against hashes computed by Python), expiry on the virtual
// clock, damaged and hostile entries, trimming by file date, streamed entries that appear only when complete,
// site removal, the stepwise clearing, and a cache switched off or without a directory.
#include <gtest/gtest.h>

#include <proto/dos.h>

#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

#include "base/url.h"
#include "base/zone.h"
#include "net/cache.h"
#include "support/kvtest.h"

extern "C" void kvh_clock_set_virtual(int on);

namespace {

std::string host_dir() { return kvt::root() + "/Progdir/Cache"; }

std::vector<std::string> files(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

class Cache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    kvh_clock_set_virtual(1);
  }
  void SetUp() override {
    kvt::run({"rm", "-rf", host_dir(), host_dir() + "_old"});
    cache_config("PROGDIR:Cache", 16777216, 1);
    cache_private(0);
    zone_ = zone_create("cachetest", 0);
  }
  void TearDown() override { zone_destroy(zone_); }
  bool has(const std::string& url, std::string* body = nullptr) {
    char* d;
    uint64_t n;
    if (!cache_get(zone_, url.c_str(), &d, &n)) return false;
    if (body) body->assign(d, n);
    EXPECT_EQ(d[n], 0);
    zone_free(d);
    return true;
  }
  void drain_bg(int* steps = nullptr) {
    int n = 0;
    while (cache_bg_pending() && n < 10000) {
      cache_bg_step();
      n++;
    }
    if (steps) *steps = n;
  }
  Zone* zone_ = nullptr;
};

TEST_F(Cache, EntryNamesExpiryAndDamagedEntries) {
  cache_put("http://www.example.com/a.css", "body a", 6, 60);
  cache_put("http://img.example.com/b.png", "body b", 6, 60);
  std::vector<std::string> f = files(host_dir());
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].size(), 18u);
  EXPECT_EQ(f[0].substr(0, 4), f[1].substr(0, 4));  // one site, one key
  EXPECT_EQ(f[0].substr(16), ".c");

  std::string body;
  Delay(30 * 50);
  EXPECT_TRUE(has("http://www.example.com/a.css", &body));
  EXPECT_EQ(body, "body a");
  EXPECT_FALSE(has("http://www.example.com/a.css?x"));
  Delay(31 * 50);
  EXPECT_FALSE(has("http://www.example.com/a.css"));
  EXPECT_EQ(files(host_dir()).size(), 1u);  // the expired entry was deleted, the other one not yet read

  // A whole entry whose length disagrees with its file, and one under another URL's name, are misses.
  cache_put("http://x.org/len", "12345", 5, 600);
  f = files(host_dir());
  std::string victim;
  for (const std::string& n : f) {
    std::string t;
    kvt::read_file(host_dir() + "/" + n, t);
    if (t.find("http://x.org/len") != std::string::npos) victim = host_dir() + "/" + n;
  }
  ASSERT_FALSE(victim.empty());
  std::string t;
  kvt::read_file(victim, t);
  EXPECT_EQ(t.substr(0, 5), "KVC1 ");
  EXPECT_EQ(t.substr(t.size() - 23), "\nhttp://x.org/len\n12345");
  kvt::write_file(victim, t + "6");
  EXPECT_FALSE(has("http://x.org/len"));
  kvt::write_file(victim, t.substr(0, t.size() - 1));
  EXPECT_FALSE(has("http://x.org/len"));
  kvt::write_file(victim, t);
  EXPECT_TRUE(has("http://x.org/len", &body));
  EXPECT_EQ(body, "12345");
  // A whole-entry length near the largest 64-bit number is a miss for both readers, with no arithmetic past it.
  const std::string expiry = t.substr(5, t.find(' ', 5) - 5);
  kvt::write_file(victim, "KVC1 " + expiry + " 9223372036854775807\nhttp://x.org/len\n12345");
  EXPECT_FALSE(has("http://x.org/len"));
  CacheReader* r = cache_ropen(zone_, "http://x.org/len");
  EXPECT_EQ(r, nullptr);
  if (r) cache_rclose(r);
  kvt::write_file(victim, t);

  EXPECT_EQ(cache_drop("http://x.org/len"), 1);
  EXPECT_EQ(cache_drop("http://x.org/len"), 0);

  // Private mode and the size bound store nothing; reads go on.
  cache_private(1);
  cache_put("http://x.org/p", "p", 1, 60);
  cache_private(0);
  EXPECT_FALSE(has("http://x.org/p"));
  cache_config("PROGDIR:Cache", 4000, 1);
  std::string big(1001, 'b');
  cache_put("http://x.org/big", big.data(), big.size(), 60);
  EXPECT_FALSE(has("http://x.org/big"));
  cache_put("http://x.org/big", big.data(), 1000, 60);
  EXPECT_TRUE(has("http://x.org/big"));
}

TEST_F(Cache, NamesAreTheSiteKeyAndHashesAsPythonComputesThem) {
  const char* urls[] = {"http://www.example.com/a.css", "https://img.example.co.uk/x?y=1#z", "http://10.1.2.3:8080/",
                        "http://localhost/%C5%BC%C3%B3%C5%82w"};
  const std::string dir = kvt::root() + "/Progdir/NameCache";
  std::string args = "import sys\n"
                     "def fnv(b):\n"
                     "    h = 0x811c9dc5\n"
                     "    for c in b: h = ((h ^ c) * 0x01000193) & 0xffffffff\n"
                     "    return h\n"
                     "def djb(b):\n"
                     "    h = 5381\n"
                     "    for c in b: h = (h * 33 + c) & 0xffff\n"
                     "    return h\n"
                     "a = sys.argv[1:]\n"
                     "for site, url in zip(a[0::2], a[1::2]):\n"
                     "    s = fnv(site.encode()) if site else 0\n"
                     "    k = ((s & 0xffff) ^ (s >> 16)) if site else 0\n"
                     "    print('%04x%08x%04x.c' % (k, fnv(url.encode()), djb(url.encode())))\n";
  std::vector<std::string> argv = {kvt::python(), "-c", args};
  std::vector<std::string> got;
  for (const char* u : urls) {
    char site[128] = "";
    if (!url_site(u, site, sizeof site)) site[0] = 0;
    argv.push_back(site);
    argv.push_back(u);
    kvt::run({"rm", "-rf", dir});
    cache_config("PROGDIR:NameCache", 16777216, 1);
    cache_private(0);
    cache_put(u, "x", 1, 60);
    std::string name;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') name = e->d_name;
      closedir(d);
    }
    got.push_back(name);
  }
  std::string want;
  ASSERT_EQ(kvt::run(argv, &want), 0);
  std::string have;
  for (const std::string& n : got) have += n + "\n";
  EXPECT_EQ(have, want);

  // Switched off, or without a directory, the cache stores nothing.
  EXPECT_EQ(cache_enabled(), 1);
  EXPECT_STREQ(cache_dir(), "PROGDIR:NameCache");
  kvt::run({"rm", "-rf", dir});
  cache_config("PROGDIR:NameCache", 16777216, 0);
  EXPECT_EQ(cache_enabled(), 0);
  cache_put(urls[0], "x", 1, 60);
  cache_config("", 16777216, 1);
  EXPECT_EQ(cache_enabled(), 0);
  cache_put(urls[0], "x", 1, 60);
  struct stat st;
  EXPECT_NE(stat(dir.c_str(), &st), 0);
}

TEST_F(Cache, TrimmingDeletesOldestDatedEntriesToEightyPercent) {
  const std::string mb(1048576, 'm');
  std::vector<std::string> urls;
  for (int i = 0; i < 15; i++) {
    urls.push_back("http://site" + std::to_string(i) + ".org/f");
    cache_put(urls.back().c_str(), mb.data(), mb.size(), 3600);
  }
  // Dates one minute apart, entry 0 the oldest; reading entry 2 makes it the most recently used.
  const time_t base = time(nullptr) - 86400;
  for (size_t i = 0; i < urls.size(); i++) {
    for (const std::string& n : files(host_dir())) {
      std::string t;
      kvt::read_file(host_dir() + "/" + n, t);
      if (t.compare(t.find('\n') + 1, urls[i].size() + 1, urls[i] + "\n") != 0) continue;
      timeval tv[2] = {{base + time_t(i) * 60, 0}, {base + time_t(i) * 60, 0}};
      utimes((host_dir() + "/" + n).c_str(), tv);
    }
  }
  EXPECT_TRUE(has(urls[2]));
  uint64_t total = 0, count = 0;
  cache_usage(&total, &count);
  EXPECT_EQ(count, 15u);
  // One more megabyte passes the limit: the store trims to at most 80 % of it, oldest dates first.
  cache_put("http://new.org/f", mb.data(), mb.size(), 3600);
  cache_usage(&total, &count);
  EXPECT_LE(total, 13421768u);
  EXPECT_EQ(count, 12u);
  for (int gone : {0, 1, 3, 4}) EXPECT_FALSE(has(urls[size_t(gone)])) << gone;
  for (int kept : {2, 5, 14}) EXPECT_TRUE(has(urls[size_t(kept)])) << kept;
  EXPECT_TRUE(has("http://new.org/f"));
}

TEST_F(Cache, StreamedEntriesAppearOnlyWhenComplete) {
  const std::string url = "http://s.org/stream.js";
  CacheWriter* w = cache_wopen(zone_, url.c_str(), 60);
  ASSERT_NE(w, nullptr);
  std::string want;
  for (int i = 0; i < 100; i++) {
    const std::string part = "chunk " + std::to_string(i) + ";";
    want += part;
    EXPECT_EQ(cache_write(w, part.data(), int64_t(part.size())), 1);
    if (i == 50) {
      EXPECT_FALSE(has(url));  // half-written: no reader sees it
      EXPECT_EQ(cache_ropen(zone_, url.c_str()), nullptr);
    }
  }
  cache_wclose(w, 1);
  std::string body;
  EXPECT_TRUE(has(url, &body));
  EXPECT_EQ(body, want);
  CacheReader* r = cache_ropen(zone_, url.c_str());
  ASSERT_NE(r, nullptr);
  std::string got;
  char buf[77];
  for (int64_t k; (k = cache_read(r, buf, sizeof buf)) > 0;) got.append(buf, size_t(k));
  cache_rclose(r);
  EXPECT_EQ(got, want);

  // A whole entry read through the streamed reader stops at its length.
  cache_put("http://s.org/whole", "exact", 5, 60);
  r = cache_ropen(zone_, "http://s.org/whole");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(cache_read(r, buf, sizeof buf), 5);
  EXPECT_EQ(cache_read(r, buf, sizeof buf), 0);
  cache_rclose(r);

  // Not committed, or beyond a quarter of the limit: discarded, the old entry stays.
  w = cache_wopen(zone_, url.c_str(), 60);
  cache_write(w, "x", 1);
  cache_wclose(w, 0);
  EXPECT_TRUE(has(url, &body));
  EXPECT_EQ(body, want);
  w = cache_wopen(zone_, url.c_str(), 60);
  const std::string mb(1048576, 'q');
  int ok = 1;
  for (int i = 0; i < 5; i++) ok = cache_write(w, mb.data(), int64_t(mb.size()));
  EXPECT_EQ(ok, 0);
  cache_wclose(w, 1);
  EXPECT_TRUE(has(url, &body));
  EXPECT_EQ(body, want);
  for (const std::string& n : files(host_dir())) EXPECT_EQ(n.find(".part"), std::string::npos) << n;
  EXPECT_EQ(cache_ropen(zone_, ("http://s.org/" + std::string(330, 'l')).c_str()), nullptr);
}

TEST_F(Cache, SiteRemovalSparesEntriesWrittenSince) {
  char site[128];
  ASSERT_EQ(url_site("http://www.example.com/", site, sizeof site), 1);
  for (int i = 0; i < 100; i++) {
    const std::string u = "http://www.example.com/" + std::to_string(i);
    cache_put(u.c_str(), "e", 1, 600);
  }
  cache_put("http://other.org/keep", "o", 1, 600);
  EXPECT_EQ(cache_drop_site(""), 0);
  EXPECT_EQ(cache_drop_site(site), 1);
  EXPECT_EQ(cache_bg_pending(), 1);
  cache_put("http://www.example.com/new", "n", 1, 600);
  EXPECT_FALSE(has("http://www.example.com/7"));  // condemned: a miss at once
  int steps;
  drain_bg(&steps);
  EXPECT_EQ(steps, 1 + 3);  // one listing, then 40 deletions per step
  EXPECT_FALSE(has("http://www.example.com/50"));
  EXPECT_TRUE(has("http://www.example.com/new"));
  EXPECT_TRUE(has("http://other.org/keep"));
  EXPECT_EQ(files(host_dir()).size(), 2u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(cache_drop_site(("s" + std::to_string(i) + ".org").c_str()), 1);
  EXPECT_EQ(cache_drop_site("s9.org"), 0);  // four keys at most
  drain_bg();
}

TEST_F(Cache, ClearMovesTheDirectoryAsideAndEmptiesItStepByStep) {
  for (int i = 0; i < 100; i++) cache_put(("http://c.org/" + std::to_string(i)).c_str(), "c", 1, 600);
  mkdir((host_dir() + "/JS").c_str(), 0755);
  for (int i = 0; i < 50; i++) kvt::write_file(host_dir() + "/JS/" + std::to_string(i) + ".jsc", "b");
  cache_clear();
  EXPECT_TRUE(files(host_dir()).empty());
  EXPECT_FALSE(has("http://c.org/1"));
  EXPECT_EQ(cache_bg_pending(), 1);
  // The work survives a restart: the moved directory is found again.
  cache_config("PROGDIR:Cache", 16777216, 1);
  EXPECT_EQ(cache_bg_pending(), 1);
  cache_put("http://c.org/after", "a", 1, 600);
  int steps;
  drain_bg(&steps);
  EXPECT_EQ(steps, 2 + 1 + 3 + 1);  // JS files, JS itself, the entries, the directory
  struct stat st;
  EXPECT_NE(stat((host_dir() + "_old").c_str(), &st), 0);
  EXPECT_TRUE(has("http://c.org/after"));
  uint64_t total = 0, count = 0;
  cache_usage(&total, &count);
  EXPECT_EQ(count, 1u);

  // While a clearing is pending a second clear deletes everything at once.
  cache_clear();
  cache_put("http://c.org/x", "x", 1, 600);
  cache_clear();
  EXPECT_TRUE(files(host_dir()).empty());
  drain_bg();
}

}  // namespace
