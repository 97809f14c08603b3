// User files across crashes: a child process saves the settings, Cookies.txt, Downloads.txt and cache entries in a
// loop and is killed (SIGKILL) at random moments, also during its first save after the previous crash's recovery.
// Every load must then give one save's contents whole, never part of one, and a cache entry once written never
// goes missing. ./check runs a few dozen kills; KV_CRASH_RUNS=400 runs the long loop by hand.
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/plat_amiga.h"
#include "base/zone.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/download.h"
#include "support/kvtest.h"

extern char** environ;

namespace {

constexpr const char* kDir = "PROGDIR:Crash";
constexpr const char* kSettings = "PROGDIR:Crash/Settings.prefs";
constexpr const char* kCookies = "PROGDIR:Crash/Cookies.txt";
constexpr const char* kList = "PROGDIR:Crash/Downloads.txt";
constexpr const char* kCache = "PROGDIR:Crash/Cache";
constexpr int kCookiesPerSave = 40;
constexpr int kSettingLines = 200;
constexpr int kEntries = 4;
constexpr int kEntrySize = 3000;

std::string read_whole(const char* path) {
  std::string out;
  char from[300];
  if (!plat_replaced_name(path, from, sizeof from)) return out;
  const int64_t n = plat_file_size(from);
  if (n <= 0) return out;
  out.resize(size_t(n));
  if (plat_read_file(from, out.data(), n) != n) out.clear();
  return out;
}

// The generation of a whole settings file, 0 when there is none yet, -1 when it is not whole.
long settings_gen() {
  const std::string s = read_whole(kSettings);
  if (s.empty()) return 0;
  long gen = -1;
  size_t at = 0;
  for (int i = 0; i < kSettingLines; i++) {
    const size_t nl = s.find('\n', at);
    if (nl == std::string::npos) return -1;
    long key, g;
    if (sscanf(s.c_str() + at, "k%ld=%ld", &key, &g) != 2 || key != i || (gen >= 0 && g != gen)) return -1;
    gen = g;
    at = nl + 1;
  }
  return s.compare(at, std::string::npos, "end\n") == 0 ? gen : -1;
}

void save_settings(long gen) {
  char tmp[300];
  snprintf(tmp, sizeof tmp, "%s.tmp", kSettings);
  PlatFile f = plat_fopen_w(tmp);
  if (!f) return;
  for (int i = 0; i < kSettingLines; i++) {
    char line[64];
    const int n = snprintf(line, sizeof line, "k%d=%ld\n", i, gen);
    plat_fwrite(f, line, n);
  }
  plat_fwrite(f, "end\n", 4);
  plat_fclose(f);
  plat_replace(tmp, kSettings);
}

// The generation all loaded cookies carry, 0 for an empty jar, -1 when the jar is not one save's.
long cookies_gen() {
  cookie_clear();
  cookie_load(kCookies);
  const CookieJar* j = cookie_jar();
  if (j->count == 0) return 0;
  if (j->count != kCookiesPerSave) return -1;
  long gen = -1;
  for (int i = 0; i < j->count; i++) {
    const long g = strtol(j->slot[i].value + 1, nullptr, 10);
    if (gen >= 0 && g != gen) return -1;
    gen = g;
  }
  return gen;
}

void save_cookies(long gen) {
  cookie_clear();
  for (int i = 0; i < kCookiesPerSave; i++) {
    char v[80];
    snprintf(v, sizeof v, "c%d=g%ld; Max-Age=86400", i, gen);
    cookie_set("site.example", "/", 0, v);
  }
  cookie_save(kCookies);
}

// The newest number of a whole download list, 0 for none, -1 when it is not one save's: each save lists the
// table, newest first, and the table holds up to 64 (when
// full, the newest finished entry makes room, so the numbers only fall from the top down).
long list_gen(DownloadTable* t) {
  // A fresh table each time: removing entries would save the list.
  if (t->zone) zone_destroy(t->zone);
  t->zone = zone_create("downloads", 524288);
  t->dl_count = 0;
  dl_list_load(t, kList);
  if (t->dl_count == 0) return 0;
  long top = -1, prev = LONG_MAX;
  for (int i = 0; i < t->dl_count; i++) {
    const Download* d = t->downloads[i];
    long g;
    if (sscanf(d->name, "g%ld", &g) != 1 || g >= prev) return -1;
    // Every field up to the last that differs from its default: a line cut short shows.
    char path[300];
    snprintf(path, sizeof path, "%s/Files/%s", kDir, d->name);
    const size_t nl = strlen(d->name);
    if (nl < 5 || strcmp(d->name + nl - 4, ".bin") != 0 || strcmp(d->path, path) != 0 || d->received != 1 ||
        d->finished == 0)
      return -1;
    if (i == 0) top = g;
    prev = g;
  }
  return t->dl_count == (top < 64 ? top : 64) ? top : -1;
}

void entry_url(int i, char* out, size_t size) { snprintf(out, size, "http://cache.example/e%d", i); }

// The generation of each cache entry (0 absent, -1 not whole).
std::vector<long> cache_gens(Zone* z) {
  std::vector<long> out;
  for (int i = 0; i < kEntries; i++) {
    char url[64];
    entry_url(i, url, sizeof url);
    char* data = nullptr;
    uint64_t len = 0;
    long gen = 0;
    if (cache_get(z, url, &data, &len)) {
      gen = len == kEntrySize ? strtol(data + 1, nullptr, 10) : -1;
      char want[16];
      const int wl = snprintf(want, sizeof want, "G%ld;", gen);
      for (uint64_t k = 0; gen > 0 && k + size_t(wl) <= len; k += size_t(wl))
        if (memcmp(data + k, want, size_t(wl)) != 0) gen = -1;
      zone_free(data);
    }
    out.push_back(gen);
  }
  return out;
}

void save_cache(long gen) {
  char body[kEntrySize + 16];
  char unit[16];
  const int ul = snprintf(unit, sizeof unit, "G%ld;", gen);
  int n = 0;
  while (n + ul <= kEntrySize) {
    memcpy(body + n, unit, size_t(ul));
    n += ul;
  }
  for (int i = 0; i < kEntries; i++) {
    char url[64];
    entry_url(i, url, sizeof url);
    cache_put(url, body, uint64_t(n), 3600);
  }
}

void strays(const char* name, int64_t, uint64_t, void* data) {
  const size_t n = strlen(name);
  if (n > 5 && (strcmp(name + n - 5, ".part") == 0 || strcmp(name + n - 4, ".old") == 0))
    ++*static_cast<int*>(data);
}

// The child: continues from what it finds, saving every file again and again until it is killed.
TEST(UserFilesChild, SavesInALoop) {
  if (!getenv("KV_CRASH_CHILD")) GTEST_SKIP() << "run by UserFiles.EveryLoadAfterAKillIsOneSaveWhole";
  plat_mkdir(kDir);
  cache_config(kCache, 1 << 20, 1);
  DownloadTable t{};
  snprintf(t.dl_dir, sizeof t.dl_dir, "%s/Files", kDir);
  // The list numbers its own entries: one killed before it was saved is numbered again.
  long dl = list_gen(&t);
  for (long gen = settings_gen() + 1;; gen++) {
    save_settings(gen);
    save_cookies(gen);
    char url[64];
    snprintf(url, sizeof url, "http://files.example/g%ld.bin", ++dl);
    dl_save_mem(&t, url, "x", 1, nullptr);
    dl_list_sync(&t);
    save_cache(gen);
  }
}

TEST(UserFiles, EveryLoadAfterAKillIsOneSaveWhole) {
  kvt::root();
  const char* env_runs = getenv("KV_CRASH_RUNS");
  const int runs = env_runs ? atoi(env_runs) : 40;
  char exe[PATH_MAX];
  const ssize_t el = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(el, 0);
  exe[el] = 0;
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) env.push_back(*e);
  env.push_back("KV_CRASH_CHILD=1");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=UserFilesChild.SavesInALoop";
  char* argv[] = {exe, filter.data(), nullptr};

  // The child's test output goes nowhere.
  struct Quiet {
    posix_spawn_file_actions_t a;
    Quiet() {
      posix_spawn_file_actions_init(&a);
      posix_spawn_file_actions_addopen(&a, 1, "/dev/null", O_WRONLY, 0);
    }
    ~Quiet() { posix_spawn_file_actions_destroy(&a); }
  } quiet;
  Zone* z = zone_create("verify", 0);
  ASSERT_NE(z, nullptr);
  DownloadTable t{};
  snprintf(t.dl_dir, sizeof t.dl_dir, "%s/Files", kDir);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(0, 150000);
  long last_settings = 0;
  std::vector<long> seen(kEntries, 0);
  int progressed = 0;
  // On a loaded machine the child may not reach its first save before the kill: after each run that saved nothing
  // it gets longer before the next kill, so the kills keep falling inside the saves.
  useconds_t head_start = 20000;
  for (int run = 0; run < runs; run++) {
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, exe, &quiet.a, nullptr, argv, envp.data()), 0);
    usleep(useconds_t(delay_us(rng)) + head_start);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);

    // Loading is what recovers: each file as a start of the browser would read it.
    const long s = settings_gen();
    ASSERT_GE(s, 0) << "run " << run << ": a settings file that is no save whole";
    ASSERT_GE(s, last_settings) << "run " << run << ": the settings went back";
    if (s > last_settings) {
      progressed++;
      head_start = 20000;
    } else if (head_start < 2000000) {
      head_start *= 2;
    }
    last_settings = s;
    const long c = cookies_gen();
    ASSERT_GE(c, 0) << "run " << run << ": a cookie jar that is no save whole";
    const long l = list_gen(&t);
    ASSERT_GE(l, 0) << "run " << run << ": a download list that is no save whole:\n" << read_whole(kList);
    cache_config(kCache, 1 << 20, 1);
    uint64_t total = 0;
    cache_usage(&total, nullptr);  // what the cache does when it starts: strays go
    int left = 0;
    plat_dir_scan(kCache, strays, &left);
    EXPECT_EQ(left, 0) << "run " << run;
    const std::vector<long> g = cache_gens(z);
    for (int i = 0; i < kEntries; i++) {
      ASSERT_GE(g[size_t(i)], 0) << "run " << run << ": cache entry " << i << " is cut";
      if (seen[size_t(i)] > 0) {
        ASSERT_GT(g[size_t(i)], 0) << "run " << run << ": cache entry " << i << " went missing";
        ASSERT_GE(g[size_t(i)], seen[size_t(i)]) << "run " << run << ": cache entry " << i << " went back";
      }
      seen[size_t(i)] = g[size_t(i)];
    }
  }
  // The kills came while saving, not only before the child got that far.
  EXPECT_GT(progressed, runs / 4);
  EXPECT_GT(last_settings, 0);
  zone_destroy(t.zone);
  zone_destroy(z);
}

}  // namespace
