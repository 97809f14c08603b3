// A damaged or hostile entry file whose whole-entry length is near the largest 64-bit number is a miss for both
// readers, with no arithmetic past that number.
#include <gtest/gtest.h>

#include <dirent.h>
#include <string>

#include "base/zone.h"
#include "net/cache.h"
#include "support/kvtest.h"

TEST(CacheHostileEntry, HugeBodyLengthIsAMiss) {
  kvt::root();
  const std::string dir = kvt::root() + "/Progdir/Cache";
  kvt::run({"rm", "-rf", dir});
  cache_config("PROGDIR:Cache", 16777216, 1);
  cache_private(0);
  const char* url = "http://x.org/huge";
  cache_put(url, "12345", 5, 600);
  std::string entry;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') entry = dir + "/" + e->d_name;
    closedir(d);
  }
  ASSERT_FALSE(entry.empty());
  std::string t;
  kvt::read_file(entry, t);
  const std::string expiry = t.substr(5, t.find(' ', 5) - 5);
  kvt::write_file(entry, "KVC1 " + expiry + " 9223372036854775807\n" + url + "\n12345");
  Zone* z = zone_create("review", 0);
  char* data = nullptr;
  uint64_t n = 0;
  EXPECT_EQ(cache_get(z, url, &data, &n), 0);
  CacheReader* r = cache_ropen(z, url);
  EXPECT_EQ(r, nullptr);
  if (r) cache_rclose(r);
  zone_destroy(z);
}
