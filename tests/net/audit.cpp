// Downloads under the user's table actions (running count and progress, suspend all, cancel all, deleting a
// finished file, clearing the table), a disk that fills up and a player that cannot start, against nginx on
// loopback; the size limit of Downloads.txt at load; FTP servers that refuse or drop the session; the cookie
// switch; cache entry names against hashes computed by Python; starting TLS explicitly with and without a CA
// bundle; the piece sizes in which the entropy source is read.
#include <gtest/gtest.h>

#include <cstring>
#include <csignal>
#include <dirent.h>
#include <dlfcn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <proto/entropy.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "base/url.h"
#include "browser/browser.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/download.h"
#include "net/http.h"
#include "net/mbedtls_entropy_aros.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

extern "C" int kvh_dos_host_path(const char* amiga_path, char* out, size_t n);

// Every read of entropy.resource made by this program passes here on its way to the library, so the pieces
// asked for can be seen.
static std::vector<ULONG> g_entropy_reads;

extern "C" ULONG ReadEntropy(APTR buffer, ULONG length) {
  using Fn = ULONG (*)(APTR, ULONG);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ReadEntropy"));
  g_entropy_reads.push_back(length);
  return real ? real(buffer, length) : 0;
}

namespace {

std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, 0);
  uint32_t x = seed;
  for (size_t i = 0; i < n; i += 4) {
    x = x * 1664525u + 1013904223u;
    memcpy(&s[i], &x, n - i < 4 ? n - i : 4);
  }
  return s;
}

class DownloadTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    const std::string nd = kvt::tmpdir("nginx");
    const std::string www = nd + "/www";
    mkdir(www.c_str(), 0755);
    kvt::write_file(www + "/eight.bin", pattern(8u << 20, 3));
    kvt::write_file(www + "/four.bin", pattern(4u << 20, 5));
    port_ = kvt::free_port();
    nginx_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_nginx(*nginx_, nd,
                                 "types { application/octet-stream bin; } keepalive_timeout 30;\n"
                                 "server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + www + "; } }\n",
                                 port_));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete nginx_;
  }
  void SetUp() override {
    memset(&b_, 0, sizeof b_);
    b_.zone = zone_create("interfejs", 524288);
    snprintf(b_.dl_dir, sizeof b_.dl_dir, "PROGDIR:Downloads");
    kvt::run({"rm", "-rf", kvt::root() + "/Progdir/Downloads", kvt::root() + "/Progdir/Downloads.txt"});
    dl_list_load(&b_, "PROGDIR:Downloads.txt");
  }
  void TearDown() override {
    while (b_.dl_count) dl_remove(&b_, 0);
    zone_destroy(b_.zone);
  }
  std::string url(const char* path) const { return "http://localhost:" + std::to_string(port_) + path; }
  // Steps the table until d has at least n bytes; it stays running.
  void grow(Download* d, int64_t n) {
    for (int i = 0; i < 2000000 && d->state == 0 && d->received < n; i++) dl_step(&b_);
    ASSERT_EQ(d->state, 0) << d->message;
    ASSERT_GE(d->received, n);
  }
  static std::string list_text() {
    std::string s;
    return kvt::read_file(kvt::root() + "/Progdir/Downloads.txt", s) ? s : std::string("<none>");
  }
  static size_t lines(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += c == '\n';
    return n;
  }
  static std::string status(const Download* d) {
    char st[128];
    dl_status_text(d, st, sizeof st);
    return st;
  }

  static int port_;
  static kvt::Proc* nginx_;
  Browser b_;
};
int DownloadTable::port_;
kvt::Proc* DownloadTable::nginx_;

TEST_F(DownloadTable, RunningCountAndProgressPerMille) {
  EXPECT_EQ(dl_running(&b_), 0);
  EXPECT_EQ(dl_progress(&b_), -1);  // nothing runs
  Download* big = dl_fetch(&b_, url("/eight.bin").c_str(), nullptr);
  Download* small = dl_fetch(&b_, url("/four.bin").c_str(), nullptr);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(big->total, int64_t(8u << 20));
  ASSERT_EQ(small->total, int64_t(4u << 20));
  grow(big, 1 << 20);
  grow(small, 1 << 19);
  EXPECT_EQ(dl_running(&b_), 2);
  const int64_t want = (big->received + small->received) / ((big->total + small->total) / 1000 + 1);
  EXPECT_EQ(dl_progress(&b_), int(want));
  EXPECT_GT(want, 0);
  EXPECT_LT(want, 1000);

  // A finished download no longer counts; one running without a known size makes the sum unknown.
  Download* done = dl_save_mem(&b_, "http://h/a.txt", "abc", 3, nullptr);
  ASSERT_EQ(done->state, 1);
  EXPECT_EQ(dl_running(&b_), 2);
  EXPECT_EQ(dl_progress(&b_), int(want));
  small->total = 0;
  EXPECT_EQ(dl_progress(&b_), -1);
  small->total = int64_t(4u << 20);
}

TEST_F(DownloadTable, SuspendAllKeepsResumablePartsAndWritesTheList) {
  Download* partial = dl_fetch(&b_, url("/eight.bin").c_str(), nullptr);
  ASSERT_NE(partial, nullptr);
  grow(partial, 1 << 20);
  // Opened but never read: nothing to resume from.
  Download* empty = dl_fetch(&b_, url("/four.bin").c_str(), nullptr);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(empty->received, 0);
  const int64_t have = partial->received;

  dl_suspend_all(&b_);
  EXPECT_EQ(dl_running(&b_), 0);
  EXPECT_EQ(partial->state, 2);
  EXPECT_STREQ(partial->message, "Wstrzymano");
  EXPECT_EQ(partial->req, nullptr);
  EXPECT_TRUE(plat_exists(partial->path));
  EXPECT_EQ(plat_file_size(partial->path), have);
  EXPECT_EQ(dl_can_resume(partial), 1);
  EXPECT_EQ(empty->state, 3);
  EXPECT_FALSE(plat_exists(empty->path));
  EXPECT_EQ(lines(list_text()), 2u);  // written at once, without a sync

  // The paused part goes on where it stopped and ends with the server's bytes.
  ASSERT_EQ(dl_resume(&b_, 1), 1);
  ASSERT_EQ(b_.downloads[0], partial);
  for (int i = 0; i < 20000000 && partial->state == 0; i++) dl_step(&b_);
  ASSERT_EQ(partial->state, 1) << partial->message;
  std::string got;
  char host[1024];
  ASSERT_TRUE(kvt::read_file(kvh_dos_host_path(partial->path, host, sizeof host) ? host : "", got));
  EXPECT_TRUE(got == pattern(8u << 20, 3));
}

TEST_F(DownloadTable, CancelAllDeletesEveryRunningFile) {
  Download* a = dl_fetch(&b_, url("/eight.bin").c_str(), nullptr);
  Download* c = dl_fetch(&b_, url("/four.bin").c_str(), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  grow(a, 1 << 18);
  Download* done = dl_save_mem(&b_, "http://h/kept.txt", "kept", 4, nullptr);
  dl_cancel_all(&b_);
  EXPECT_EQ(dl_running(&b_), 0);
  for (Download* d : {a, c}) {
    EXPECT_EQ(d->state, 3);
    EXPECT_FALSE(plat_exists(d->path));
    EXPECT_EQ(status(d), "Anulowano");
  }
  EXPECT_EQ(done->state, 1);  // a finished download is not touched
  EXPECT_TRUE(plat_exists(done->path));
}

TEST_F(DownloadTable, DeletingAFinishedFileAndClearingTheTable) {
  Download* done = dl_save_mem(&b_, "http://h/report.pdf", "%PDF", 4, nullptr);
  Download* gone = dl_save_mem(&b_, "http://h/gone.pdf", "%PDF", 4, nullptr);
  ASSERT_EQ(done->state, 1);
  ASSERT_EQ(gone->state, 1);
  Download* running = dl_fetch(&b_, url("/eight.bin").c_str(), nullptr);
  ASSERT_NE(running, nullptr);
  ASSERT_EQ(b_.downloads[2], done);
  ASSERT_EQ(b_.downloads[1], gone);

  EXPECT_EQ(dl_delete_file(&b_, 2), 1);
  EXPECT_EQ(done->state, 4);
  EXPECT_FALSE(plat_exists(done->path));
  EXPECT_EQ(status(done), "Plik usuniety");
  EXPECT_EQ(dl_delete_file(&b_, 2), 0);  // only a finished download has a file to delete
  EXPECT_EQ(dl_delete_file(&b_, 0), 0);  // nor does a running one
  EXPECT_EQ(running->state, 0);
  // A file already removed outside the browser counts as deleted.
  ASSERT_TRUE(plat_fdelete(gone->path));
  EXPECT_EQ(dl_delete_file(&b_, 1), 1);
  EXPECT_EQ(gone->state, 4);
  EXPECT_EQ(dl_delete_file(&b_, 7), 0);
  EXPECT_EQ(dl_delete_file(&b_, -1), 0);

  dl_clear(&b_);
  ASSERT_EQ(b_.dl_count, 1);
  EXPECT_EQ(b_.downloads[0], running);
  EXPECT_EQ(running->state, 0);
  const std::string list = list_text();
  EXPECT_EQ(list.find("report.pdf"), std::string::npos) << list;
  EXPECT_EQ(list.find("gone.pdf"), std::string::npos) << list;
}

TEST_F(DownloadTable, ListFilesAboveQuarterMegabyteAreIgnored) {
  // Lines of finished downloads, padded with a line of one field (not a download) to an exact size.
  auto make = [](size_t size) {
    std::string s;
    for (int i = 0; i < 10; i++)
      s += "1\tf" + std::to_string(i) + ".bin\tPROGDIR:Downloads/f" + std::to_string(i) +
           ".bin\tPROGDIR:Downloads\t3\t1700000000\n";
    s += std::string(size - s.size() - 1, 'x') + "\n";
    return s;
  };
  for (auto [size, want] : {std::pair<size_t, int>{262144, 10}, {262145, 0}}) {
    const std::string path = "PROGDIR:List" + std::to_string(size) + ".txt";
    const std::string text = make(size);
    ASSERT_EQ(text.size(), size);
    ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/List" + std::to_string(size) + ".txt", text));
    Browser b{};
    b.zone = zone_create("interfejs2", 524288);
    dl_list_load(&b, path.c_str());
    EXPECT_EQ(b.dl_count, want) << size;
    if (want) {
      EXPECT_STREQ(b.downloads[0]->name, "f0.bin");
      EXPECT_EQ(b.downloads[0]->state, 4);  // its file is not there
    }
    while (b.dl_count) dl_remove(&b, 0);
    zone_destroy(b.zone);
  }
  dl_list_load(&b_, "PROGDIR:Downloads.txt");
}

TEST_F(DownloadTable, AFullDiskStopsTheDownloadWithItsPartKept) {
  Download* d = dl_fetch(&b_, url("/eight.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  // The process may write files of at most 2 MiB for a moment: the download's file runs into it.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 2u << 20;
  void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (int i = 0; i < 2000000 && d->state == 0; i++) dl_step(&b_);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, was);
  EXPECT_EQ(d->state, 2);
  EXPECT_STREQ(d->message, "Brak miejsca na dysku?");
  EXPECT_LE(d->received, int64_t(2u << 20));
  EXPECT_GT(d->received, 0);
  EXPECT_EQ(dl_can_resume(d), 1);  // the part is kept for a resume once there is room
  EXPECT_TRUE(plat_exists(d->path));
  EXPECT_EQ(d->req, nullptr);
}

TEST_F(DownloadTable, APlayerThatCannotStartIsReported) {
  snprintf(b_.video_player, sizeof b_.video_player, "no-such-player-kv");
  Download* d = dl_fetch(&b_, url("/four.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  d->play = 1;
  for (int i = 0; i < 2000000 && d->state == 0; i++) dl_step(&b_);
  EXPECT_EQ(d->state, 1);  // the file itself is done
  EXPECT_EQ(d->play, 0);
  EXPECT_STREQ(d->message, "Nie moge uruchomic odtwarzacza");
  EXPECT_EQ(plat_file_size(d->path), int64_t(4u << 20));
}

// An FTP server that answers the greeting or the login as its mode says.
const char* k_ftp = R"PY(import sys
from peerlib import serve_forever
port, mode = int(sys.argv[1]), sys.argv[2]
def session(c):
    if mode == 'busy':
        c.sendall(b'421 Too many users, sorry\r\n')
    elif mode == 'greet':
        c.sendall(b'220 ready\r\n')
        f = c.makefile('rb')
        line = f.readline()
        if line.upper().startswith(b'USER'):
            c.sendall(b'500 odd reply\r\n' if sys.argv[3] == 'odd' else b'')
    c.close()
serve_forever(port, session, 4)
)PY";

TEST(FtpSession, RefusedGreetingsAndLogins) {
  kvt::root();
  lang_set("pl");
  struct {
    std::vector<std::string> mode;
    const char* error;
  } cases[] = {
      {{"busy"}, "Serwer FTP odmowil polaczenia: Too many users, sorry"},
      {{"silent"}, "Serwer FTP odmowil polaczenia: -"},
      {{"greet", "odd"}, "Serwer FTP: odd reply"},
      {{"greet", "drop"}, "Serwer FTP: polaczenie przerwane"},
  };
  Zone* z = zone_create("ftp", 0);
  for (const auto& c : cases) {
    const int port = kvt::free_port();
    kvt::Proc p;
    ASSERT_TRUE(kvt::spawn_script(p, kvt::tmpdir("ftp-" + c.mode.back()), "server.py", k_ftp, port, c.mode));
    HttpInfo info;
    memset(&info, 0, sizeof info);
    HttpRequest* r = http_open(z, ("ftp://127.0.0.1:" + std::to_string(port) + "/").c_str(), &info);
    EXPECT_EQ(r, nullptr) << c.error;
    if (r) http_close(r);
    EXPECT_STREQ(info.error, c.error);
  }
  zone_destroy(z);
}

TEST(CookieSwitch, OffNeitherStoresNorSends) {
  kvt::root();
  cookie_enable(1);
  cookie_private(0);
  cookie_clear();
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

TEST(NetStart, TlsStartsOnlyWithACaBundleAndSeedsFromTheEntropySource) {
  kvt::root();
  unlink((kvt::root() + "/Progdir/ca-bundle.crt").c_str());
  int32_t ok = 7;
  ASSERT_EQ(net_init(&ok), 1);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(net_start_failed(), 1);
  EXPECT_NE(strstr(net_tls_info(), "mbedTLS: missing ca-bundle.crt"), nullptr) << net_tls_info();

  // The system's bundle in the program folder: the next start succeeds.
  std::string pem;
  ASSERT_TRUE(kvt::read_file("/etc/ssl/certs/ca-certificates.crt", pem));
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/ca-bundle.crt", pem));
  ok = 7;
  g_entropy_reads.clear();
  ASSERT_EQ(net_init(&ok), 1);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(net_start_failed(), 0);
  // Mbed TLS's random generator was seeded from entropy.resource.
  EXPECT_FALSE(g_entropy_reads.empty());
  for (ULONG n : g_entropy_reads) EXPECT_LE(n, 256u);
  EXPECT_STREQ(net_tls_info(), "mbedTLS (AROS AArch64)");
  ok = 7;
  ASSERT_EQ(net_init(nullptr), 1);  // without a slot: the stack only, TLS stays up
  EXPECT_EQ(net_init(&ok), 1);
  EXPECT_EQ(ok, 1);

  // The abort callback as the socket layer polls it.
  EXPECT_EQ(net_stopped(), 0);
  net_stop_fn = [](void* ud) { return *static_cast<int*>(ud); };
  int stop = 0;
  net_stop_ud = &stop;
  EXPECT_EQ(net_stopped(), 0);
  stop = 1;
  EXPECT_EQ(net_stopped(), 1);
  net_stop_fn = nullptr;
  net_stop_ud = nullptr;
  EXPECT_EQ(net_stopped(), 0);
}

TEST(CacheNames, SiteKeyAndHashesAsPythonComputesThem) {
  kvt::root();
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

TEST(EntropySource, ReadsAreAtMost256BytesEach) {
  kvt::root();
  unsigned char buf[600];
  size_t got = 0;
  g_entropy_reads.clear();
  ASSERT_EQ(mbedtls_hardware_poll(nullptr, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 600u);
  EXPECT_EQ(g_entropy_reads, (std::vector<ULONG>{256, 256, 88}));
  g_entropy_reads.clear();
  ASSERT_EQ(mbedtls_hardware_poll(nullptr, buf, 256, &got), 0);
  EXPECT_EQ(g_entropy_reads, (std::vector<ULONG>{256}));
}

}  // namespace
