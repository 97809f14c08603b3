// The platform layer on the stand-in system: pools, clocks, files, directories, the stack and commands.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <unistd.h>
#include <map>
#include <string>

#include <proto/dos.h>
#include <proto/exec.h>

#include "base/plat_amiga.h"
#include "support/kvtest.h"

namespace {

const int g_setup = (kvt::root(), 0);

// The network library is not linked here: stand in for its entropy source to see what plat_entropy passes on.
int g_poll_result = 0;
size_t g_poll_give = 0;

}  // namespace

extern "C" int mbedtls_hardware_poll(void*, unsigned char* output, size_t len, size_t* olen) {
  const size_t n = g_poll_give < len ? g_poll_give : len;
  memset(output, 0x5A, n);
  *olen = n;
  return g_poll_result;
}

namespace {

TEST(Plat, Join) {
  const char* cases[][3] = {
      {"PROGDIR:", "Cache", "PROGDIR:Cache"}, {"Work:Dir/", "a", "Work:Dir/a"}, {"Work:Dir", "a", "Work:Dir/a"},
      {"", "name", "name"},                   {"RAM:", "", "RAM:"},             {"a/b", "c/d", "a/b/c/d"},
  };
  for (auto& c : cases) {
    char out[64];
    plat_join(out, sizeof out, c[0], c[1]);
    EXPECT_STREQ(out, c[2]) << c[0] << " + " << c[1];
  }
  char small[8];
  plat_join(small, sizeof small, "PROGDIR:", "Languages");
  EXPECT_STREQ(small, "PROGDIR");
}

TEST(Plat, Pools) {
  const uint64_t before = plat_avail_mem();
  PlatPool* p = plat_pool_create(0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->puddle, 16384u);
  void* a = plat_pool_alloc(p, 100);
  void* b = plat_pool_alloc(p, 100000);  // above the threshold
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  memset(a, 1, 100);
  memset(b, 2, 100000);
  EXPECT_LT(plat_avail_mem(), before - 100000);
  plat_pool_free(p, a, 100);
  plat_pool_destroy(p);  // takes b and the record with it
  EXPECT_EQ(plat_avail_mem(), before);
  PlatPool* q = plat_pool_create(1024);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->puddle, 1024u);
  EXPECT_EQ(plat_pool_alloc(q, 0), nullptr);
  plat_pool_destroy(q);
  plat_pool_destroy(nullptr);
}

TEST(Plat, Clocks) {
  const uint64_t t1 = plat_ticks(), t2 = plat_ticks();
  EXPECT_EQ(t2, t1 + 1);
  const int64_t ms = plat_ms();
  EXPECT_EQ(ms % 20, 0);  // the date stamp's 1/50 s
  // Both clocks count from 1978-01-01 local time; hist_now is Unix seconds of that local time. The bounds leave
  // room for a loaded machine pausing between the calls; a wrong zone or epoch is off by a quarter hour at least.
  const time_t now = time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  const int64_t local_unix = int64_t(now) + lt.tm_gmtoff;
  EXPECT_NEAR(double(plat_time()), double(local_unix - 252460800), 60.0);
  EXPECT_NEAR(double(hist_now()), double(local_unix), 60.0);
  EXPECT_NEAR(double(plat_ms() / 1000), double(plat_time()), 60.0);
  // Exactly the epochs apart, read within one second of the clock.
  for (int tries = 0; tries < 5; tries++) {
    const uint64_t t0 = uint64_t(plat_time()), h = hist_now(), t1 = uint64_t(plat_time());
    if (t0 != t1) continue;
    EXPECT_EQ(h - t0, 252460800u);
    break;
  }
}

TEST(Plat, MonotonicMillisecondsMoveWithTime) {
  const int64_t a = plat_mono_ms();
  Delay(5);  // 100 ms
  const int64_t b = plat_mono_ms();
  EXPECT_GE(b - a, 99);
  EXPECT_LT(b - a, 5000);
}

TEST(Plat, Files) {
  ASSERT_EQ(plat_mkdir("RAM:plat"), 1);
  EXPECT_EQ(plat_mkdir("RAM:plat"), 1);  // already there
  EXPECT_EQ(plat_mkdir("RAM:missing/deeper"), 0);
  PlatFile f = plat_fopen_w("RAM:plat/a.txt");
  ASSERT_NE(f, 0);
  EXPECT_EQ(plat_fwrite(f, "hello ", 6), 6);
  plat_fclose(f);
  f = plat_fopen_a("RAM:plat/a.txt");
  ASSERT_NE(f, 0);
  EXPECT_EQ(plat_fwrite(f, "world", 5), 5);
  plat_fclose(f);
  f = plat_fopen_a("RAM:plat/new.txt");  // appending creates a missing file
  ASSERT_NE(f, 0);
  plat_fclose(f);
  EXPECT_EQ(plat_exists("RAM:plat/new.txt"), 1);
  EXPECT_EQ(plat_file_size("RAM:plat/a.txt"), 11);
  char buf[64] = {0};
  EXPECT_EQ(plat_read_file("RAM:plat/a.txt", buf, sizeof buf), 11);
  EXPECT_STREQ(buf, "hello world");
  EXPECT_EQ(plat_read_file("RAM:plat/a.txt", buf, 4), 4);
  EXPECT_EQ(plat_read_file("RAM:plat/none", buf, 4), -1);
  EXPECT_EQ(plat_file_size("RAM:plat/none"), -1);
  f = plat_fopen_r("RAM:plat/a.txt");
  ASSERT_NE(f, 0);
  EXPECT_EQ(plat_fread(f, buf, 6), 6);
  EXPECT_EQ(plat_fread(f, buf, 60), 5);
  EXPECT_EQ(plat_fread(f, buf, 60), 0);
  plat_fclose(f);
  plat_fclose(0);
  EXPECT_EQ(plat_fopen_r("RAM:plat/none"), 0);
  f = plat_fopen_w("RAM:plat/a.txt");  // truncates
  plat_fclose(f);
  EXPECT_EQ(plat_file_size("RAM:plat/a.txt"), 0);

  EXPECT_EQ(plat_rename("RAM:plat/a.txt", "RAM:plat/b.txt"), 1);
  EXPECT_EQ(plat_exists("RAM:plat/a.txt"), 0);
  EXPECT_EQ(plat_exists("RAM:plat/b.txt"), 1);
  EXPECT_EQ(plat_exists("RAM:plat"), 1);
  EXPECT_EQ(plat_rename("RAM:plat/none", "RAM:plat/c.txt"), 0);
  EXPECT_EQ(plat_touch("RAM:plat/b.txt"), 1);
  EXPECT_EQ(plat_touch("RAM:plat/none"), 0);
  // A delete-protected file goes too.
  ASSERT_TRUE(SetProtection("RAM:plat/b.txt", FIBF_DELETE));
  EXPECT_EQ(plat_fdelete("RAM:plat/b.txt"), 1);
  EXPECT_EQ(plat_exists("RAM:plat/b.txt"), 0);
  EXPECT_EQ(plat_fdelete("RAM:plat/b.txt"), 0);
}

struct Seen {
  std::map<std::string, std::pair<int64_t, uint64_t>> files;
};

void scan_fn(const char* name, int64_t size, uint64_t mtime, void* data) {
  static_cast<Seen*>(data)->files[name] = {size, mtime};
}

TEST(Plat, DirScanReportsFilesOnly) {
  ASSERT_EQ(plat_mkdir("RAM:scan"), 1);
  ASSERT_EQ(plat_mkdir("RAM:scan/sub"), 1);
  ASSERT_EQ(plat_mkdir("RAM:empty"), 1);
  for (auto [name, len] : {std::pair{"RAM:scan/one", 1}, {"RAM:scan/two.txt", 200}, {"RAM:scan/sub/deep", 5}}) {
    PlatFile f = plat_fopen_w(name);
    ASSERT_NE(f, 0) << name;
    std::string data(size_t(len), 'x');
    plat_fwrite(f, data.data(), len);
    plat_fclose(f);
  }
  Seen seen;
  EXPECT_EQ(plat_dir_scan("RAM:scan", scan_fn, &seen), 1);
  ASSERT_EQ(seen.files.size(), 2u);
  EXPECT_EQ(seen.files["one"].first, 1);
  EXPECT_EQ(seen.files["two.txt"].first, 200);
  EXPECT_NEAR(double(seen.files["one"].second), double(plat_time()), 60.0);  // a wrong zone is 900 s off at least
  Seen none;
  EXPECT_EQ(plat_dir_scan("RAM:empty", scan_fn, &none), 1);
  EXPECT_TRUE(none.files.empty());
  EXPECT_EQ(plat_dir_scan("RAM:nothing-here", scan_fn, &none), 0);
}

__attribute__((noinline)) uint64_t deeper(int n) {
  volatile char pad[512];
  pad[0] = char(n);
  return n ? deeper(n - 1) + pad[0] * 0 : plat_stack_left();
}

TEST(Plat, StackLeft) {
  const uint64_t here = plat_stack_left();
  EXPECT_GT(here, 16384u);
  // Deeper calls leave less; how much less depends on where the sanitizer keeps the padding.
  const uint64_t deep = deeper(8);
  EXPECT_LT(deep, here);
  EXPECT_GT(deep, here - 65536);
}

TEST(Plat, RunAsync) {
  EXPECT_EQ(plat_run_async("RAM:no/such/command"), 0);
  // A host program started without waiting; it names the file by its volume path.
  ASSERT_EQ(plat_run_async("touch RAM:ran-async"), 1);
  for (int i = 0; i < 500 && !plat_exists("RAM:ran-async"); i++) usleep(10000);
  EXPECT_EQ(plat_exists("RAM:ran-async"), 1);
}

TEST(Plat, EntropyPassesOnWhatTheSourceGives) {
  unsigned char buf[32] = {0};
  EXPECT_EQ(plat_entropy(buf, 0), 0);
  EXPECT_EQ(plat_entropy(buf, -5), 0);
  g_poll_give = 32;
  EXPECT_EQ(plat_entropy(buf, 32), 32);
  EXPECT_EQ(buf[31], 0x5A);
  g_poll_give = 10;
  EXPECT_EQ(plat_entropy(buf, 32), 10);
  g_poll_result = -1;
  EXPECT_EQ(plat_entropy(buf, 32), 0);
  g_poll_result = 0;
}

}  // namespace

namespace {
std::string slurp(const char* path) {
  char buf[64] = {0};
  int64_t n = plat_read_file(path, buf, sizeof buf - 1);
  return n < 0 ? std::string("<none>") : std::string(buf, size_t(n));
}
void put(const char* path, const char* text) {
  PlatFile f = plat_fopen_w(path);
  ASSERT_NE(f, 0);
  plat_fwrite(f, text, int64_t(strlen(text)));
  plat_fclose(f);
}
// A file being written (a download still running) holds its lock alone; a second download of the same name
// must see it and pick another name instead of failing to open it.
TEST(Plat, ObjectsHeldAloneStillExist) {
  (void)g_setup;
  ASSERT_EQ(plat_mkdir("RAM:held"), 1);
  PlatFile f = plat_fopen_w("RAM:held/video.mp4");
  ASSERT_NE(f, 0);
  EXPECT_EQ(plat_exists("RAM:held/video.mp4"), 1);
  plat_fclose(f);

  BPTR dir = CreateDir("RAM:held/Sub");  // handed back locked alone
  ASSERT_NE(dir, 0u);
  EXPECT_EQ(plat_exists("RAM:held/Sub"), 1);
  EXPECT_EQ(plat_mkdir("RAM:held/Sub"), 1);  // there already
  UnLock(dir);
  EXPECT_EQ(plat_exists("RAM:held/none"), 0);
}

}  // namespace

TEST(Plat, ReplaceKeepsOldOrNewContents) {
  ASSERT_EQ(plat_mkdir("RAM:repl"), 1);
  put("RAM:repl/a.tmp", "one");
  EXPECT_EQ(plat_replace("RAM:repl/a.tmp", "RAM:repl/a.txt"), 1);  // nothing there before
  EXPECT_EQ(slurp("RAM:repl/a.txt"), "one");
  put("RAM:repl/a.tmp", "two");
  EXPECT_EQ(plat_replace("RAM:repl/a.tmp", "RAM:repl/a.txt"), 1);
  EXPECT_EQ(slurp("RAM:repl/a.txt"), "two");
  EXPECT_EQ(plat_exists("RAM:repl/a.tmp"), 0);
  EXPECT_EQ(plat_exists("RAM:repl/a.txt.old"), 0);
  // A missing temporary file fails and leaves the file as it was.
  EXPECT_EQ(plat_replace("RAM:repl/none.tmp", "RAM:repl/a.txt"), 0);
  EXPECT_EQ(slurp("RAM:repl/a.txt"), "two");
}

// Every state a crash between plat_replace's steps can leave, and what the next load finds: the new contents
// once they were complete under ".new", else the old ones; a ".tmp" is never trusted, being cut anywhere.
TEST(Plat, RecoveryCompletesOrUndoesAnInterruptedReplace) {
  ASSERT_EQ(plat_mkdir("RAM:recover"), 1);
  const char* f = "RAM:recover/f";
  const struct {
    const char* path;  // the contents under each name before the load, null when absent
    const char* tmp;
    const char* fresh;
    const char* old;
    const char* want;  // what the load reads, null for nothing
  } cases[] = {
      {"old", "cu", nullptr, nullptr, "old"},  // cut while the new file was written
      {nullptr, "cu", nullptr, nullptr, nullptr},  // the very first save cut: nothing to read
      {"old", nullptr, "new", nullptr, "new"},  // the new copy was complete, the old one still in place
      {nullptr, nullptr, "new", "old", "new"},  // the old one moved aside, the new one not yet in place
      {nullptr, "cu", nullptr, "old", "old"},   // only the copy from before is whole
      {"new", nullptr, nullptr, "old", "new"},  // killed before the old copy was deleted
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i++);
    for (const char* sfx : {"", ".tmp", ".new", ".old"}) plat_fdelete((std::string(f) + sfx).c_str());
    if (c.path) put(f, c.path);
    if (c.tmp) put("RAM:recover/f.tmp", c.tmp);
    if (c.fresh) put("RAM:recover/f.new", c.fresh);
    if (c.old) put("RAM:recover/f.old", c.old);
    char from[64];
    const int found = plat_replaced_name(f, from, sizeof from);
    ASSERT_EQ(found, c.want ? 1 : 0);
    if (!c.want) continue;
    EXPECT_STREQ(from, f);
    EXPECT_EQ(slurp(f), c.want);
    // Nothing is left that a later save could mistake for a copy, and the next save keeps the contents.
    EXPECT_EQ(plat_exists("RAM:recover/f.new"), 0);
    EXPECT_EQ(plat_exists("RAM:recover/f.old"), 0);
    EXPECT_EQ(plat_exists("RAM:recover/f.tmp"), 0);
    put("RAM:recover/f.tmp", "next");
    EXPECT_EQ(plat_replace("RAM:recover/f.tmp", f), 1);
    EXPECT_EQ(slurp(f), "next");
  }
}
