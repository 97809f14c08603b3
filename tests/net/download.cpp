// Downloads against nginx on loopback, directly and through a Python proxy that cuts connections or hides
// Range from the server: a 50 MB file through three cuts, a 200 answer to a range restart, retries without a
// server, gzip answers fetched again uncompressed, resumes that must start over, the list file across a
// restart and its size limit, unique names, the video player's argument and a player that cannot start; the
// table's actions (running count and progress, suspend all, cancel all, deleting a finished file, clearing),
// a disk that fills up and parts left by a crash.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "net/download.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

extern "C" int kvh_dos_host_path(const char* amiga_path, char* out, size_t n);

namespace {

const char* k_proxy = R"PY(import socket, sys, threading
from peerlib import read_head, serve_forever
port, up, mode, cuts, after, log = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
lock = threading.Lock()
count = [0]
def handle(c):
    try:
        relay(c)
    except OSError:
        pass  # the client went away first
    finally:
        c.close()
def relay(c):
    got = read_head(c)
    if got is None:
        return
    head, rest = got
    lines = head.split(b'\r\n')
    out = [lines[0]]
    for l in lines[1:]:
        low = l.lower()
        if low.startswith(b'connection:'):
            continue
        if mode == 'norange' and (low.startswith(b'range:') or low.startswith(b'if-range:')):
            continue
        out.append(l)
    out.append(b'Connection: close')
    with lock:
        count[0] += 1
        cut = count[0] <= cuts
        with open(log, 'ab') as f:
            f.write(b'|'.join(lines) + b'\n')
    u = socket.create_connection(('127.0.0.1', up))
    u.sendall(b'\r\n'.join(out) + b'\r\n\r\n' + rest)
    sent = 0
    while True:
        k = u.recv(65536)
        if not k:
            break
        if cut and sent + len(k) >= after:
            c.sendall(k[:after - sent])
            break
        c.sendall(k)
        sent += len(k)
    u.close()
serve_forever(port, handle)
)PY";

std::string pattern(size_t n, uint32_t seed) {
  std::string s(n, 0);
  uint32_t x = seed;
  for (size_t i = 0; i < n; i += 4) {
    x = x * 1664525u + 1013904223u;
    memcpy(&s[i], &x, n - i < 4 ? n - i : 4);
  }
  return s;
}

// SHA-256 of a host file as coreutils computes it (fast even in a sanitizer build).
std::string sha_file(const std::string& path) {
  std::string out;
  if (kvt::run({"sha256sum", path}, &out) != 0) return "?";
  return out.substr(0, 64);
}

std::string text_body() {
  std::string s;
  for (int i = 0; i < 20000; i++) s += "row " + std::to_string(i * 7919 % 100003) + " of the text\n";
  return s;
}

std::string host_path(const char* amiga) {
  char buf[1024];
  return kvh_dos_host_path(amiga, buf, sizeof buf) ? std::string(buf) : std::string();
}

struct Proxy {
  kvt::Proc proc;
  int port = 0;
  std::string log;
  bool start(int upstream, const char* mode, int cuts, long after, int fixed_port = 0) {
    static int n;
    const std::string d = kvt::tmpdir("proxy" + std::to_string(n++));
    log = d + "/requests.log";
    port = fixed_port ? fixed_port : kvt::free_port();
    return kvt::spawn_script(proc, d, "proxy.py", k_proxy, port,
                             {std::to_string(upstream), mode, std::to_string(cuts), std::to_string(after), log});
  }
  std::vector<std::string> requests() const {
    std::string t;
    kvt::read_file(log, t);
    std::vector<std::string> out;
    for (size_t at = 0; at < t.size();) {
      size_t nl = t.find('\n', at);
      if (nl == std::string::npos) nl = t.size();
      out.push_back(t.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
};

class Downloads : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    const std::string nd = kvt::tmpdir("nginx");
    www_ = nd + "/www";
    mkdir(www_.c_str(), 0755);
    big_ = new std::string(pattern(50u << 20, 7));
    kvt::write_file(www_ + "/big.bin", *big_);
    kvt::write_file(www_ + "/five.bin", pattern(5u << 20, 9));
    kvt::write_file(www_ + "/text.txt", text_body());
    kvt::write_file(www_ + "/eight.bin", pattern(8u << 20, 3));
    kvt::write_file(www_ + "/four.bin", pattern(4u << 20, 5));
    kvt::write_file(www_ + "/x.bin", "served body");
    nginx_port_ = kvt::free_port();
    nginx_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_nginx(*nginx_, nd,
                                 "types { text/plain txt; application/octet-stream bin; } keepalive_timeout 30;\n"
                                 "server { listen 127.0.0.1:" + std::to_string(nginx_port_) + "; root " + www_ +
                                     "; gzip on; gzip_types text/plain; gzip_min_length 0; } }\n",
                                 nginx_port_));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete nginx_;
    delete big_;
  }
  void SetUp() override {
    memset(&dl_, 0, sizeof dl_);
    dl_.zone = zone_create("interfejs", 524288);
    snprintf(dl_.dl_dir, sizeof dl_.dl_dir, "PROGDIR:Downloads");
    kvt::run({"rm", "-rf", kvt::root() + "/Progdir/Downloads", kvt::root() + "/Progdir/Downloads.txt"});
    dl_list_load(&dl_, "PROGDIR:Downloads.txt");
  }
  void TearDown() override {
    while (dl_.dl_count) dl_remove(&dl_, 0);
    zone_destroy(dl_.zone);
  }
  std::string direct(const char* path) const { return "http://localhost:" + std::to_string(nginx_port_) + path; }
  static std::string via(const Proxy& p, const char* path) { return "http://localhost:" + std::to_string(p.port) + path; }

  // Pumps until d leaves the running state. Retry waits are checked against the expected delay, then cut short.
  std::vector<int64_t> pump(Download* d, int limit_s = 240) {
    std::vector<int64_t> waits;
    const auto t0 = std::chrono::steady_clock::now();
    while (d->state == 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(limit_s)) {
      dl_step(&dl_);
      if (d->state == 0 && !d->req) {
        waits.push_back(d->retry_at - plat_ms());
        d->retry_at = plat_ms();
      } else if (d->req && !http_ready(d->req)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }
    return waits;
  }
  // Steps the table until d has at least n bytes; it stays running.
  void grow(Download* d, int64_t n) {
    for (int i = 0; i < 2000000 && d->state == 0 && d->received < n; i++) dl_step(&dl_);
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
  static std::string file_of(const Download* d) {
    std::string s;
    kvt::read_file(host_path(d->path), s);
    return s;
  }

  static int nginx_port_;
  static kvt::Proc* nginx_;
  static std::string www_;
  static std::string* big_;
  DownloadTable dl_;
};
int Downloads::nginx_port_;
kvt::Proc* Downloads::nginx_;
std::string Downloads::www_;
std::string* Downloads::big_;

TEST_F(Downloads, DecisionsAndFileNames) {
  struct {
    const char* type;
    const char* disposition;
    int want;
  } kinds[] = {{"text/html", "attachment; filename=x.html", 1}, {"application/pdf", "", 1}, {"image/png", "", 0},
               {"text/plain", "", 0}, {"application/xhtml+xml", "", 0}, {"application/json", "", 0},
               {"application/x-javascript", "", 0}, {"", "", 0}, {"video/mp4", "inline", 1}};
  for (const auto& k : kinds) {
    HttpInfo info{};
    snprintf(info.content_type, sizeof info.content_type, "%s", k.type);
    snprintf(info.disposition, sizeof info.disposition, "%s", k.disposition);
    EXPECT_EQ(dl_should_download(&info), k.want) << k.type << " / " << k.disposition;
  }
  struct {
    const char* url;
    const char* disposition;
    const char* want;
  } names[] = {
      {"http://h/a/b/report.pdf?x=1", "", "report.pdf"},
      {"http://h/a/dir/", "", "dir"},
      {"http://h", "", "pobrany_plik"},
      {"http://h/", "", "pobrany_plik"},
      {"http://h/x", "attachment; filename=\"Raport 2024.pdf\"; size=3", "Raport 2024.pdf"},
      {"http://h/x", "attachment; filename=plain.zip;", "plain.zip"},
      {"http://h/%2E%2E%2Fetc%2Fpasswd", "", "_etc_passwd"},
      {"http://h/a%3Ab%2A%3F%22c%5C%23", "", "a_b___c__"},
      {"http://h/..hidden", "", "hidden"},
      {"http://h/%0Aline", "", "_line"},
      {"nourl", "", "nourl"},
  };
  for (const auto& n : names) {
    HttpInfo info{};
    snprintf(info.url, sizeof info.url, "%s", n.url);
    snprintf(info.disposition, sizeof info.disposition, "%s", n.disposition);
    char out[108];
    dl_filename(&info, out, sizeof out);
    EXPECT_STREQ(out, n.want) << n.url;
  }
  HttpInfo info{};
  snprintf(info.url, sizeof info.url, "http://h/%s", std::string(300, 'n').c_str());
  char out[108];
  dl_filename(&info, out, sizeof out);
  EXPECT_EQ(strlen(out), 100u);
  dl_filename(&info, out, 10);
  EXPECT_STREQ(out, "nnnnnnnnn");

  char sz[32];
  for (auto [v, want] : {std::pair<int64_t, const char*>{1023, "1023 B"}, {1024, "1 KB"}, {1048575, "1023 KB"},
                         {1048576, "1,0 MB"}, {52428800 + 943719, "50,9 MB"}}) {
    dl_size_text(v, sz, sizeof sz);
    EXPECT_STREQ(sz, want);
  }
}

TEST_F(Downloads, FiftyMegabytesSurviveThreeCuts) {
  Proxy p;
  ASSERT_TRUE(p.start(nginx_port_, "cut", 3, 10L << 20));
  Download* d = dl_fetch(&dl_, via(p, "/big.bin").c_str(), "https://example.org/page\twith\ttabs");
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->state, 0) << d->message;
  EXPECT_EQ(dl_.downloads[0], d);
  EXPECT_EQ(d->total, int64_t(big_->size()));
  const std::vector<int64_t> waits = pump(d);
  ASSERT_EQ(d->state, 1) << d->message;
  ASSERT_EQ(waits.size(), 3u);
  for (int64_t w : waits) {  // progress between cuts resets the count: each wait is the first one
    EXPECT_GT(w, 1500);  // less the time the step itself took on a loaded machine
    EXPECT_LE(w, 3000);
  }
  EXPECT_EQ(d->received, int64_t(big_->size()));
  EXPECT_EQ(sha_file(host_path(d->path)), sha_file(www_ + "/big.bin"));
  EXPECT_STREQ(d->name, "big.bin");
  EXPECT_NE(d->finished, 0u);

  const std::vector<std::string> reqs = p.requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].find("Range:"), std::string::npos);
  EXPECT_EQ(reqs[0].find("Accept-Encoding"), std::string::npos);
  for (size_t i = 1; i < 4; i++) {
    EXPECT_NE(reqs[i].find("|Range: bytes="), std::string::npos) << reqs[i];
    EXPECT_NE(reqs[i].find("|If-Range: \""), std::string::npos) << reqs[i];
    EXPECT_NE(reqs[i].find("|Referer: https://example.org/page"), std::string::npos) << reqs[i];
  }
  char st[128];
  dl_status_text(d, st, sizeof st);
  EXPECT_STREQ(st, "50,0 MB - Ukonczono");
}

TEST_F(Downloads, ServerIgnoringRangeStartsOverAndGzipIsFetchedPlain) {
  Proxy p;
  ASSERT_TRUE(p.start(nginx_port_, "norange", 1, 1L << 20));
  Download* d = dl_fetch(&dl_, via(p, "/five.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  const std::vector<int64_t> waits = pump(d);
  ASSERT_EQ(d->state, 1) << d->message;
  EXPECT_EQ(waits.size(), 1u);
  std::string five;
  kvt::read_file(www_ + "/five.bin", five);
  EXPECT_EQ(d->received, int64_t(five.size()));
  EXPECT_EQ(sha_file(host_path(d->path)), sha_file(www_ + "/five.bin"));

  // An open request that came gzip-encoded is taken over by asking again without gzip.
  HttpInfo info;
  HttpRequest* r = http_open(dl_.zone, direct("/text.txt").c_str(), &info);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(info.gzip, 1);
  const uint64_t before = zone_used(dl_.zone);
  d = dl_start(&dl_, r, nullptr);
  ASSERT_NE(d, nullptr);
  pump(d);
  ASSERT_EQ(d->state, 1) << d->message;
  EXPECT_EQ(d->gzip, 0);
  EXPECT_TRUE(file_of(d) == text_body());
  EXPECT_EQ(d->total, int64_t(text_body().size()));
  EXPECT_LE(zone_used(dl_.zone), before + 4096);  // nothing inflated into the interface zone
}

TEST_F(Downloads, RetriesBackOffThenResumeByHand) {
  const int port = kvt::free_port();
  auto* p = new Proxy;
  ASSERT_TRUE(p->start(nginx_port_, "cut", 1, 1L << 20, port));
  Download* d = dl_fetch(&dl_, via(*p, "/five.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  // Cut once, then no server at all: waits of 3, 6, 9, 12 and 15 s, then the download stops resumable.
  while (d->state == 0 && d->req) dl_step(&dl_);
  delete p;
  std::vector<int64_t> waits;
  while (d->state == 0) {
    ASSERT_EQ(d->req, nullptr);
    waits.push_back(d->retry_at - plat_ms());
    char st[128];
    dl_status_text(d, st, sizeof st);
    EXPECT_NE(strstr(st, ", ponawiam za "), nullptr) << st;
    d->retry_at = plat_ms();
    dl_step(&dl_);
  }
  ASSERT_EQ(waits.size(), 5u);
  for (size_t i = 0; i < 5; i++) {
    EXPECT_GT(waits[i], int64_t(i + 1) * 3000 - 1500) << i;
    EXPECT_LE(waits[i], int64_t(i + 1) * 3000) << i;
  }
  EXPECT_EQ(d->state, 2);
  EXPECT_EQ(dl_can_resume(d), 1);
  EXPECT_GT(d->received, 0);
  char st[128];
  dl_status_text(d, st, sizeof st);
  EXPECT_NE(strstr(st, "z 5,0 MB - "), nullptr) << st;
  EXPECT_NE(strstr(st, ", mozna wznowic"), nullptr) << st;

  Proxy again;
  ASSERT_TRUE(again.start(nginx_port_, "cut", 0, 0, port));
  ASSERT_EQ(dl_resume(&dl_, 0), 1) << d->message;
  pump(d);
  ASSERT_EQ(d->state, 1) << d->message;
  std::string five;
  kvt::read_file(www_ + "/five.bin", five);
  EXPECT_EQ(sha_file(host_path(d->path)), sha_file(www_ + "/five.bin"));
  ASSERT_EQ(again.requests().size(), 1u);
  EXPECT_NE(again.requests()[0].find("|Range: bytes=1"), std::string::npos);
}

TEST_F(Downloads, ResumeWithoutMatchingValidatorStartsOver) {
  Proxy p;
  ASSERT_TRUE(p.start(nginx_port_, "cut", 0, 0));
  std::string five;
  kvt::read_file(www_ + "/five.bin", five);
  mkdir((kvt::root() + "/Progdir/Downloads").c_str(), 0755);
  const std::string url = via(p, "/five.bin");
  // Two parts that are not the start of today's file: one without a validator, one with another one.
  std::string list;
  for (const char* v : {"", "\"stale\""}) {
    const std::string name = std::string("part") + (v[0] ? "v" : "n") + ".bin";
    kvt::write_file(kvt::root() + "/Progdir/Downloads/" + name, std::string(1000, 'X'));
    list += "2\t" + name + "\tPROGDIR:Downloads/" + name + "\tPROGDIR:Downloads\t1000\t1\t\t" + url + "\t" +
            std::to_string(five.size()) + "\t" + v + "\t0\tWstrzymano\n";
  }
  kvt::write_file(kvt::root() + "/Progdir/Downloads.txt", list);
  dl_list_load(&dl_, "PROGDIR:Downloads.txt");
  ASSERT_EQ(dl_.dl_count, 2);
  for (int i = 0; i < 2; i++) {
    Download* d = dl_.downloads[1];  // the older one moves to the front as it is resumed
    ASSERT_EQ(dl_resume(&dl_, 1), 1) << d->message;
    EXPECT_EQ(dl_.downloads[0], d);
    pump(d);
    ASSERT_EQ(d->state, 1) << d->message;
    EXPECT_TRUE(file_of(d) == five) << d->name;
  }
  const std::vector<std::string> reqs = p.requests();
  ASSERT_EQ(reqs.size(), 2u);
  int ranged = 0;
  for (const std::string& r : reqs) {
    if (r.find("Range:") == std::string::npos) continue;  // no validator: no range at all
    ranged++;
    EXPECT_NE(r.find("|If-Range: \"stale\""), std::string::npos) << r;  // nginx answers the whole file
  }
  EXPECT_EQ(ranged, 1);
}

TEST_F(Downloads, ListFileKeepsEveryStateAcrossARestart) {
  Proxy p;
  ASSERT_TRUE(p.start(nginx_port_, "cut", 0, 0));
  Download* done = dl_save_mem(&dl_, "http://h/notes.txt", "abc", 3, "http://h/\r\nInjected: 1");
  ASSERT_EQ(done->state, 1);
  Download* paused = dl_fetch(&dl_, via(p, "/big.bin").c_str(), ("http://h/" + std::string(2000, 'r')).c_str());
  ASSERT_NE(paused, nullptr);
  while (paused->received < (1 << 20)) dl_step(&dl_);
  dl_pause(&dl_, 0);
  ASSERT_EQ(paused->state, 2);
  Download* cancelled = dl_fetch(&dl_, via(p, "/five.bin").c_str(), nullptr);
  dl_cancel(&dl_, 0);
  EXPECT_EQ(cancelled->state, 3);
  EXPECT_FALSE(plat_exists(cancelled->path));
  Download* running = dl_fetch(&dl_, via(p, "/text.txt").c_str(), nullptr);
  ASSERT_NE(running, nullptr);
  while (running->received < 100000) dl_step(&dl_);
  ASSERT_EQ(running->state, 0);
  dl_list_sync(&dl_);
  EXPECT_FALSE(plat_exists("PROGDIR:Downloads.txt.tmp"));

  std::string text;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/Progdir/Downloads.txt", text));
  size_t lines = 0;
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at++) lines++;
  EXPECT_EQ(lines, 4u);  // the running one too, and the long referer cut rather than the line dropped
  EXPECT_EQ(text.find("\r"), std::string::npos);
  const int64_t running_have = running->received;

  // The browser stops without suspending (a crash): the list on disk is what the next start sees. A finished
  // file deleted behind the list's back reads as deleted.
  plat_fclose(running->file);
  running->file = 0;
  plat_fdelete(done->path);
  DownloadTable t2{};
  t2.zone = zone_create("interfejs2", 524288);
  dl_list_load(&t2, "PROGDIR:Downloads.txt");
  ASSERT_EQ(t2.dl_count, 4);
  const Download* l_running = t2.downloads[0];
  const Download* l_cancelled = t2.downloads[1];
  const Download* l_paused = t2.downloads[2];
  const Download* l_done = t2.downloads[3];
  EXPECT_STREQ(l_running->name, "text.txt");
  EXPECT_EQ(l_running->state, 2);  // its part stays listed and resumable
  EXPECT_EQ(l_running->received, running_have);
  EXPECT_EQ(dl_can_resume(l_running), 1);
  EXPECT_EQ(l_cancelled->state, 3);
  EXPECT_EQ(l_paused->state, 2);
  EXPECT_EQ(l_paused->received, paused->received);
  EXPECT_EQ(l_paused->total, int64_t(big_->size()));
  EXPECT_STREQ(l_paused->validator, paused->validator);
  EXPECT_STREQ(l_paused->message, "Wstrzymano");
  ASSERT_NE(l_paused->referer, nullptr);
  EXPECT_LT(strlen(l_paused->referer), 1600u);
  EXPECT_EQ(strncmp(l_paused->referer, "http://h/rrrr", 13), 0);
  EXPECT_EQ(l_done->state, 4);
  EXPECT_STREQ(l_done->referer, "http://h/  Injected: 1");
  EXPECT_EQ(l_done->received, 3);
  char st[128];
  dl_status_text(l_paused, st, sizeof st);
  EXPECT_NE(strstr(st, " z 50,0 MB - Wstrzymano, mozna wznowic"), nullptr) << st;
  zone_destroy(t2.zone);  // records only: the list file stays as it is
}

TEST_F(Downloads, ExistingNamesAreNeverWrittenOver) {
  Download* first = dl_save_mem(&dl_, "http://h/a.txt", "original", 8, nullptr);
  ASSERT_EQ(first->state, 1);
  EXPECT_STREQ(first->name, "a.txt");
  EXPECT_STREQ(dl_save_mem(&dl_, "http://h/a.txt", "2", 1, nullptr)->name, "a(1).txt");
  EXPECT_STREQ(dl_save_mem(&dl_, "http://h/noext", "n", 1, nullptr)->name, "noext");
  EXPECT_STREQ(dl_save_mem(&dl_, "http://h/noext", "n", 1, nullptr)->name, "noext(1)");
  EXPECT_STREQ(dl_save_mem(&dl_, "http://h/.profile", "n", 1, nullptr)->name, "profile");
  for (int i = 2; i <= 99; i++) dl_save_mem(&dl_, "http://h/a.txt", "x", 1, nullptr);
  EXPECT_EQ(dl_.dl_count, 64);  // the table keeps 64, dropping a stopped entry for each new one
  Download* refused = dl_save_mem(&dl_, "http://h/a.txt", "over", 4, nullptr);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->state, 2);
  EXPECT_STREQ(refused->message, "Plik a.txt juz istnieje");
  std::string keep;
  kvt::read_file(kvt::root() + "/Progdir/Downloads/a.txt", keep);
  EXPECT_EQ(keep, "original");
  kvt::read_file(kvt::root() + "/Progdir/Downloads/a(99).txt", keep);
  EXPECT_EQ(keep, "x");
  char st[128];
  dl_status_text(refused, st, sizeof st);
  EXPECT_STREQ(st, "Nie powiodlo sie: Plik a.txt juz istnieje");
}

TEST_F(Downloads, PlayerGetsThePathAsOneArgument) {
  const std::string bin = kvt::tmpdir("playerbin");
  const std::string out = bin + "/argv.txt";
  // The player writes its arguments aside and renames them into place, so the file appears whole.
  kvt::write_file(bin + "/kvplayer", "#!/usr/bin/python3\nimport os, sys\nwith open('" + out + ".tmp', 'w') as f:\n"
                                     "    f.write('\\n'.join(sys.argv[1:]))\n"
                                     "os.rename('" + out + ".tmp', '" + out + "')\n");
  chmod((bin + "/kvplayer").c_str(), 0755);
  setenv("PATH", (bin + ":" + getenv("PATH")).c_str(), 1);
  snprintf(dl_.video_player, sizeof dl_.video_player, "kvplayer");
  // A folder whose name holds the interpreter's quoting characters and shell syntax.
  snprintf(dl_.dl_dir, sizeof dl_.dl_dir, "PROGDIR:V *\"id\"; $(id) `x`");
  Proxy p;
  ASSERT_TRUE(p.start(nginx_port_, "cut", 0, 0));
  Download* d = dl_fetch(&dl_, via(p, "/five.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  d->play = 1;
  pump(d);
  ASSERT_EQ(d->state, 1) << d->message;
  EXPECT_EQ(d->play, 0);
  std::string args;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!kvt::read_file(out, args) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(args, host_path(d->path));
  EXPECT_NE(args.find("V *\"id\"; $(id) `x`/five.bin"), std::string::npos) << args;
}

TEST_F(Downloads, RunningCountAndProgressPerMille) {
  EXPECT_EQ(dl_running(&dl_), 0);
  EXPECT_EQ(dl_progress(&dl_), -1);  // nothing runs
  Download* big = dl_fetch(&dl_, direct("/eight.bin").c_str(), nullptr);
  Download* small = dl_fetch(&dl_, direct("/four.bin").c_str(), nullptr);
  ASSERT_NE(big, nullptr);
  ASSERT_NE(small, nullptr);
  ASSERT_EQ(big->total, int64_t(8u << 20));
  ASSERT_EQ(small->total, int64_t(4u << 20));
  grow(big, 1 << 20);
  grow(small, 1 << 19);
  EXPECT_EQ(dl_running(&dl_), 2);
  const int64_t want = (big->received + small->received) / ((big->total + small->total) / 1000 + 1);
  EXPECT_EQ(dl_progress(&dl_), int(want));
  EXPECT_GT(want, 0);
  EXPECT_LT(want, 1000);

  // A finished download no longer counts; one running without a known size makes the sum unknown.
  Download* done = dl_save_mem(&dl_, "http://h/a.txt", "abc", 3, nullptr);
  ASSERT_EQ(done->state, 1);
  EXPECT_EQ(dl_running(&dl_), 2);
  EXPECT_EQ(dl_progress(&dl_), int(want));
  small->total = 0;
  EXPECT_EQ(dl_progress(&dl_), -1);
  small->total = int64_t(4u << 20);
}

TEST_F(Downloads, SuspendAllKeepsResumablePartsAndWritesTheList) {
  Download* partial = dl_fetch(&dl_, direct("/eight.bin").c_str(), nullptr);
  ASSERT_NE(partial, nullptr);
  grow(partial, 1 << 20);
  // Opened but never read: nothing to resume from.
  Download* empty = dl_fetch(&dl_, direct("/four.bin").c_str(), nullptr);
  ASSERT_NE(empty, nullptr);
  ASSERT_EQ(empty->received, 0);
  const int64_t have = partial->received;

  dl_suspend_all(&dl_);
  EXPECT_EQ(dl_running(&dl_), 0);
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
  ASSERT_EQ(dl_resume(&dl_, 1), 1);
  ASSERT_EQ(dl_.downloads[0], partial);
  for (int i = 0; i < 20000000 && partial->state == 0; i++) dl_step(&dl_);
  ASSERT_EQ(partial->state, 1) << partial->message;
  std::string got;
  char host[1024];
  ASSERT_TRUE(kvt::read_file(kvh_dos_host_path(partial->path, host, sizeof host) ? host : "", got));
  EXPECT_TRUE(got == pattern(8u << 20, 3));
}

TEST_F(Downloads, CancelAllDeletesEveryRunningFile) {
  Download* a = dl_fetch(&dl_, direct("/eight.bin").c_str(), nullptr);
  Download* c = dl_fetch(&dl_, direct("/four.bin").c_str(), nullptr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(c, nullptr);
  grow(a, 1 << 18);
  Download* done = dl_save_mem(&dl_, "http://h/kept.txt", "kept", 4, nullptr);
  dl_cancel_all(&dl_);
  EXPECT_EQ(dl_running(&dl_), 0);
  for (Download* d : {a, c}) {
    EXPECT_EQ(d->state, 3);
    EXPECT_FALSE(plat_exists(d->path));
    EXPECT_EQ(status(d), "Anulowano");
  }
  EXPECT_EQ(done->state, 1);  // a finished download is not touched
  EXPECT_TRUE(plat_exists(done->path));
}

TEST_F(Downloads, DeletingAFinishedFileAndClearingTheTable) {
  Download* done = dl_save_mem(&dl_, "http://h/report.pdf", "%PDF", 4, nullptr);
  Download* gone = dl_save_mem(&dl_, "http://h/gone.pdf", "%PDF", 4, nullptr);
  ASSERT_EQ(done->state, 1);
  ASSERT_EQ(gone->state, 1);
  Download* running = dl_fetch(&dl_, direct("/eight.bin").c_str(), nullptr);
  ASSERT_NE(running, nullptr);
  ASSERT_EQ(dl_.downloads[2], done);
  ASSERT_EQ(dl_.downloads[1], gone);

  EXPECT_EQ(dl_delete_file(&dl_, 2), 1);
  EXPECT_EQ(done->state, 4);
  EXPECT_FALSE(plat_exists(done->path));
  EXPECT_EQ(status(done), "Plik usuniety");
  EXPECT_EQ(dl_delete_file(&dl_, 2), 0);  // only a finished download has a file to delete
  EXPECT_EQ(dl_delete_file(&dl_, 0), 0);  // nor does a running one
  EXPECT_EQ(running->state, 0);
  // A file already removed outside the browser counts as deleted.
  ASSERT_TRUE(plat_fdelete(gone->path));
  EXPECT_EQ(dl_delete_file(&dl_, 1), 1);
  EXPECT_EQ(gone->state, 4);
  EXPECT_EQ(dl_delete_file(&dl_, 7), 0);
  EXPECT_EQ(dl_delete_file(&dl_, -1), 0);

  dl_clear(&dl_);
  ASSERT_EQ(dl_.dl_count, 1);
  EXPECT_EQ(dl_.downloads[0], running);
  EXPECT_EQ(running->state, 0);
  const std::string list = list_text();
  EXPECT_EQ(list.find("report.pdf"), std::string::npos) << list;
  EXPECT_EQ(list.find("gone.pdf"), std::string::npos) << list;
}

TEST_F(Downloads, ListFilesAboveQuarterMegabyteAreIgnored) {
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
    DownloadTable t{};
    t.zone = zone_create("interfejs2", 524288);
    dl_list_load(&t, path.c_str());
    EXPECT_EQ(t.dl_count, want) << size;
    if (want) {
      EXPECT_STREQ(t.downloads[0]->name, "f0.bin");
      EXPECT_EQ(t.downloads[0]->state, 4);  // its file is not there
    }
    while (t.dl_count) dl_remove(&t, 0);
    zone_destroy(t.zone);
  }
  dl_list_load(&dl_, "PROGDIR:Downloads.txt");
}

TEST_F(Downloads, AFullDiskStopsTheDownloadWithItsPartKept) {
  Download* d = dl_fetch(&dl_, direct("/eight.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  // The process may write files of at most 2 MiB for a moment: the download's file runs into it.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = 2u << 20;
  void (*was)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  for (int i = 0; i < 2000000 && d->state == 0; i++) dl_step(&dl_);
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

TEST_F(Downloads, APlayerThatCannotStartIsReported) {
  snprintf(dl_.video_player, sizeof dl_.video_player, "no-such-player-kv");
  Download* d = dl_fetch(&dl_, direct("/four.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  d->play = 1;
  for (int i = 0; i < 2000000 && d->state == 0; i++) dl_step(&dl_);
  EXPECT_EQ(d->state, 1);  // the file itself is done
  EXPECT_EQ(d->play, 0);
  EXPECT_STREQ(d->message, "Nie moge uruchomic odtwarzacza");
  EXPECT_EQ(plat_file_size(d->path), int64_t(4u << 20));
}

TEST_F(Downloads, AFailedOpenKeepsTheRequestedUrlForAResume) {
  // Saving a link whose server cannot be reached: the user can resume it by hand, from an address without
  // the password.
  const std::string port = std::to_string(kvt::free_port());
  Download* d = dl_fetch(&dl_, ("http://ola:tajne@localhost:" + port + "/f.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->state, 2);
  EXPECT_NE(d->message[0], 0);
  EXPECT_EQ(dl_can_resume(d), 1);
  ASSERT_NE(d->url, nullptr);
  EXPECT_EQ(std::string(d->url).find("tajne"), std::string::npos) << d->url;
  EXPECT_NE(std::string(d->url).find("localhost:" + port + "/f.bin"), std::string::npos) << d->url;
}

// A cancelled download has no file any more, so a later download may have taken its name; resuming the
// cancelled one must not write over that file.
TEST_F(Downloads, ResumingACancelledDownloadWritesNotOverANameTakenSince) {
  char dir[1024];
  ASSERT_TRUE(kvh_dos_host_path("PROGDIR:", dir, sizeof dir));
  kvt::run({"rm", "-rf", std::string(dir) + "/Downloads", std::string(dir) + "/RDownloads.txt"});
  kvt::run({"mkdir", "-p", std::string(dir) + "/Downloads"});
  kvt::write_file(std::string(dir) + "/Downloads/x.bin", "another download");
  kvt::write_file(std::string(dir) + "/RDownloads.txt",
                  "3\tx.bin\tPROGDIR:Downloads/x.bin\tPROGDIR:Downloads\t0\t0\t\t" + direct("/x.bin") +
                      "\t0\t\t0\tAnulowano\n");
  DownloadTable t;
  memset(&t, 0, sizeof t);
  t.zone = zone_create("interfejs", 524288);
  snprintf(t.dl_dir, sizeof t.dl_dir, "PROGDIR:Downloads");
  dl_list_load(&t, "PROGDIR:RDownloads.txt");
  ASSERT_EQ(t.dl_count, 1);
  ASSERT_EQ(dl_resume(&t, 0), 1);
  Download* d = t.downloads[0];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (d->state == 0 && std::chrono::steady_clock::now() < until) dl_step(&t);
  EXPECT_EQ(d->state, 1) << d->message;
  std::string other, mine;
  kvt::read_file(std::string(dir) + "/Downloads/x.bin", other);
  EXPECT_EQ(other, "another download");
  EXPECT_STRNE(d->path, "PROGDIR:Downloads/x.bin");
  char host[1024];
  ASSERT_TRUE(kvh_dos_host_path(d->path, host, sizeof host));
  kvt::read_file(host, mine);
  EXPECT_EQ(mine, "served body");
  while (t.dl_count) dl_remove(&t, 0);
  zone_destroy(t.zone);
}

// A download that was running at a crash and cannot be resumed (no address) leaves no part file behind.
TEST_F(Downloads, AnUnresumablePartOfACrashIsDeletedAtLoad) {
  char dir[1024];
  ASSERT_TRUE(kvh_dos_host_path("PROGDIR:", dir, sizeof dir));
  kvt::run({"mkdir", "-p", std::string(dir) + "/Downloads"});
  kvt::write_file(std::string(dir) + "/Downloads/part.bin", "half");
  kvt::write_file(std::string(dir) + "/CDownloads.txt",
                  "0\tpart.bin\tPROGDIR:Downloads/part.bin\tPROGDIR:Downloads\t4\t0\t\t\t10\t\t0\t\n");
  DownloadTable t;
  memset(&t, 0, sizeof t);
  t.zone = zone_create("interfejs", 524288);
  dl_list_load(&t, "PROGDIR:CDownloads.txt");
  ASSERT_EQ(t.dl_count, 1);
  EXPECT_EQ(t.downloads[0]->state, 3);
  EXPECT_NE(access((std::string(dir) + "/Downloads/part.bin").c_str(), F_OK), 0);
  while (t.dl_count) dl_remove(&t, 0);
  zone_destroy(t.zone);
}

}  // namespace
