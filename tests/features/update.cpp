// Self-update against nginx on loopback with a test CA, signatures made by openssl with a P-256 key and packages
// made by Python's zipfile, all at test time: only the good signed package installs; tampered, unsigned, older,
// plain-http and hostile-name packages install nothing and leave the program folder as it was, also when a rename
// fails at any step of the replacement.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "features/update.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// The table fixes the edges of the format: one leading v or V is dropped, the version must then
// start with a digit, and 23 characters are accepted while 24 are refused. A second line that is
// no usable address is not an error; it becomes the first line of the notes, and the default
// package address applies.
TEST(UpdateVersionFile, Parse) {
  struct Case {
    const char* text;
    const char* version;  // null: invalid
    const char* url;      // null: the default package address
    const char* notes;
  } cases[] = {
      {"v1.2\n", "1.2", nullptr, ""},
      {"V0.9.600  \t\r\nhttps://h.example/p.zip\r\n\r\nNowe:\n- a\n  \n", "0.9.600", "https://h.example/p.zip",
       "Nowe:\n- a"},
      {" \t\r\n\n1.0\rhttp://h.example/x\rnotes", "1.0", "http://h.example/x", "notes"},
      {"1.0\nftp://h.example/x.zip\nmore", "1.0", nullptr, "ftp://h.example/x.zip\nmore"},
      {"1.0\nhttp://\nrest", "1.0", nullptr, "http://\nrest"},  // 7 characters: not an address
      {"1.0\nhttps://a\n", "1.0", "https://a", ""},
      {"1.0", "1.0", nullptr, ""},
      {"12345678901234567890123\n", "12345678901234567890123", nullptr, ""},
      {"123456789012345678901234\n", nullptr, nullptr, nullptr},
      {"1.2b\n", nullptr, nullptr, nullptr},
      {"\n", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
      {"v\n", nullptr, nullptr, nullptr},
      {".1\n", nullptr, nullptr, nullptr},
      {"vv1\n", nullptr, nullptr, nullptr},
      {"1 .2\n", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    UpdateInfo info;
    // Filling the struct with 'x' first means a string that upd_parse leaves unset or unterminated
    // shows up as a mismatch instead of passing on zeroed memory.
    memset(&info, 'x', sizeof info);
    ASSERT_EQ(upd_parse(c.text, strlen(c.text), &info), c.version ? 1 : 0) << c.text;
    if (!c.version) {
      // The OR of the three first bytes is 0 only when all three strings are empty, so a refused
      // text must not leave a half-filled result behind.
      EXPECT_EQ(info.version[0] | info.url[0] | info.notes[0], 0) << c.text;
      continue;
    }
    EXPECT_STREQ(info.version, c.version) << c.text;
    EXPECT_STREQ(info.url, c.url ? c.url : upd_default_package) << c.text;
    EXPECT_STREQ(info.notes, c.notes) << c.text;
  }
  // Notes are cut to 399 bytes.
  const std::string longer = "2\n" + std::string(500, 'n');
  UpdateInfo info;
  // The length is passed separately from the text. The 500 note characters must come back as 399
  // plus the terminating zero.
  ASSERT_EQ(upd_parse(longer.data(), longer.size(), &info), 1);
  EXPECT_EQ(strlen(info.notes), 399u);
}

// Parts compare as numbers, so 1.10 is above 1.9, and missing parts count as 0, so 1.0 equals
// 1.0.0. Where a part has no digits, as in "1..2" or "1.x" against "1.5", the answer is 0 and
// neither side counts as newer.
TEST(UpdateVersionFile, Compare) {
  struct Case {
    const char *a, *b;
    int r;
  } cases[] = {
      {"0.9.598", "0.9.600", -1}, {"0.9.600", "0.9.598", 1}, {"1.0", "1.0.0", 0}, {"1.10", "1.9", 1},
      {"1.9", "1.10", -1},        {"2", "1.99.99", 1},      {"1.0.1", "1.0", 1}, {"1..2", "1.5", 0},
      {"1.2", "1.2", 0},          {"", "", 0},              {"", "0.0", 0},      {"1.x", "1.5", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(upd_cmp(c.a, c.b), c.r) << c.a << " vs " << c.b;
}


std::string sha_hex(const std::string& s) {
  uint8_t h[32];
  sha256(s.data(), s.size(), h);
  static const char* d = "0123456789abcdef";
  std::string r;
  // The one-character string makes + join text; adding the two chars directly would add their
  // codes. The high half of the byte comes first, so 0x3a gives "3a".
  for (uint8_t b : h) r += std::string(1, d[b >> 4]) + d[b & 15];
  return r;
}

// Every file and folder under a host directory, with its contents, as one SHA-256.
void walk(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out) {
  DIR* d = opendir(dir.c_str());
  // A folder that cannot be opened adds nothing to the map and raises no failure.
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    const std::string p = dir + "/" + n;
    struct stat st;
    // lstat does not follow links, so a link to a folder is not walked into.
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Folders get an entry of their own, with a trailing slash and empty contents, so even an
      // empty folder left behind by an install changes the listing.
      out[rel + n + "/"] = "";
      walk(p, rel + n + "/", out);
    } else {
      std::string s;
      kvt::read_file(p, s);
      out[rel + n] = s;
    }
  }
  closedir(d);
}

// Turns a folder into one comparable text: a line per entry with its relative path and the first
// 12 hex digits of the hash of its contents. The map sorts by path, so the order in which readdir
// returns entries does not matter. Tests take it before and after an operation to show that
// nothing was added, removed or changed.
std::string listing(const std::string& dir) {
  std::map<std::string, std::string> m;
  walk(dir, "", m);
  std::string s;
  for (auto& [k, v] : m) s += k + " " + sha_hex(v).substr(0, 12) + "\n";
  return s;
}

// The server and its keys are shared by the whole suite, while each test gets its own program
// folder. Served files therefore stay in place from one test to the next, and tests use distinct
// names or rewrite and sign a file again before using it.
class Update : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    // The expected error texts in these tests are Polish, so the language has to be set before any
    // of them is produced.
    lang_set("pl");
    site_ = new kvt::UpdateSite();
    // The port for plain http is picked before the server starts because the two redirect rules
    // must already contain it.
    const std::string q = std::to_string(kvt::free_port());
    ASSERT_TRUE(site_->start("  location = /r/version { return 302 http://localhost:" + q + "/version; }\n"
                             "  location = /r/pkg.zip { return 302 http://localhost:" + q + "/r/pkg.zip; }\n",
                             std::stoi(q)));
    // Makes the updater check against the site's own public key; without it packages signed at
    // test time could not pass.
    upd_test_key(site_->sign_pub.c_str());
    // These point into the site object and are valid only until TearDownTestSuite deletes it.
    dir_ = &site_->dir;
    base_ = &site_->base;
    port_ = site_->port;
    plain_ = site_->plain;
  }
  static void TearDownTestSuite() {
    // Connections kept for reuse are dropped while the server still exists, and the network layer
    // is closed last.
    http_pool_flush();
    delete site_;
    net_cleanup();
  }

  void SetUp() override {
    zone_ = zone_create("aktualizacja", 0);
    // The counter lives as long as the process, so the tests get prog0, prog1 and so on, and no
    // test sees files of another. The mkdir below fails the test if the folder already exists.
    static int n = 0;
    prog_rel_ = "prog" + std::to_string(n++);
    prog_dir_ = std::string(getenv("KVHOST_PROGDIR")) + "/" + prog_rel_;
    ASSERT_EQ(mkdir(prog_dir_.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((prog_dir_ + "/Docs").c_str(), 0755), 0);
    kvt::write_file(prog_dir_ + "/Korvane", elf("old", 5000));
    kvt::write_file(prog_dir_ + "/Korvane.info", icon("OLDPOS"));
    kvt::write_file(prog_dir_ + "/Docs/readme.txt", "old readme");
    // The same file has two names: prog_dir_ is the host path the test uses to look at the result,
    // and program_ is the PROGDIR: path given to the updater.
    program_ = "PROGDIR:" + prog_rel_ + "/Korvane";
  }
  void TearDown() override {
    // A fault setting left in the environment would make renames fail in the next test too.
    unsetenv("KVHOST_FAIL");
    zone_destroy(zone_);
  }

  static std::string elf(const std::string& name, size_t n) {
    // The literal is split after \x7f because E is a hex digit and would otherwise be read as part
    // of the escape. Padding first and cutting afterwards gives exactly n bytes, so elf("old",
    // 5000) is the marker, "old" and 4993 dashes.
    return ("\x7f" "ELF" + name + std::string(n, '-')).substr(0, n);
  }
  static std::string icon(const std::string& pos) {
    std::string b = "\xe3\x10" + std::string(78, '\0');
    // The icon is 80 bytes long, and bytes 58 to 65 hold the position, padded with dots to eight:
    // "OLDPOS" becomes "OLDPOS..". The replaced length is fixed, so the total size does not
    // change.
    b.replace(58, 8, (pos + "........").substr(0, 8));
    return b;
  }

  static std::string zip(const std::string& name, const std::string& desc) { return site_->zip(name, desc); }
  // The version signed here is independent of the one in the version file, which lets tests make
  // the two disagree. A failed assertion returns only from this helper; the calling test goes on
  // with the failure recorded.
  static void sign(const std::string& name, const std::string& version = "0.9.600", const char* key = "sign",
                   const std::string& url = "") {
    ASSERT_TRUE(site_->sign(name, version, key, url));
  }
  // Returns the address of the file it writes, ready to be passed to upd_check or update.
  static std::string version_file(const std::string& name, const std::string& version, const std::string& pkg) {
    return site_->version_file(name, version, pkg);
  }

  enum Stage { kCheck, kStart, kDownload, kInstall, kDone };
  // The whole road of the update window; the stage that failed, or kDone. err holds the reason.
  Stage update(const std::string& version_url, std::string& err, const char* fail_install = nullptr) {
    char e[160] = "";
    UpdateInfo info;
    // The comma expression stores the reason and then returns the stage, here and at the start
    // step below.
    if (upd_check(zone_, version_url.c_str(), "0.9.598", &info, e, sizeof e) != 1) return err = e, kCheck;
    const std::string pkg = program_ + ".pobrane";
    UpdDownload* h = upd_start(zone_, info.url, pkg.c_str(), e, sizeof e);
    if (!h) return err = e, kStart;
    int r;
    int64_t got = 0, total = 0;
    // upd_step returns 1 while there is more to do and 0 when the download is complete. The guard
    // ends a download that never finishes after 100000 steps; r is then still 1 and counts as a
    // failed download.
    for (int guard = 0; (r = upd_step(h, &got, &total)) == 1 && guard < 100000; guard++) {
    }
    // upd_step gives no reason text, so a fixed word stands in for it.
    if (r != 0) return err = "download", kDownload;
    // The fault is switched on only after the download, so it can hit nothing but the
    // installation, and it is cleared right after the call.
    if (fail_install) setenv("KVHOST_FAIL", fail_install, 1);
    steps_.clear();
    const int ok = upd_install(pkg.c_str(), program_.c_str(), record, this, e, sizeof e);
    unsetenv("KVHOST_FAIL");
    // The text is copied on success as well, so a test can check that a good install leaves it
    // empty.
    err = e;
    return ok ? kDone : kInstall;
  }
  // A plain function is needed as the callback, so the fixture arrives through ctx. Each report
  // becomes text such as "0/1 -", where the dash stands for a null name.
  static void record(void* ctx, int64_t done, int64_t total, const char* name) {
    static_cast<Update*>(ctx)->steps_.push_back(std::to_string(done) + "/" + std::to_string(total) + " " +
                                               (name ? name : "-"));
  }
  std::string file(const std::string& rel) const {
    std::string s;
    // The marker keeps a file that cannot be read apart from one that is empty.
    return kvt::read_file(prog_dir_ + "/" + rel, s) ? s : "<none>";
  }

  Zone* zone_ = nullptr;
  std::string prog_rel_, prog_dir_, program_;
  std::vector<std::string> steps_;
  static kvt::UpdateSite* site_;
  static std::string* dir_;
  static std::string* base_;
  static int port_, plain_;
};
kvt::UpdateSite* Update::site_;
std::string* Update::dir_;
std::string* Update::base_;
int Update::port_;
int Update::plain_;

// Each line holds a kind, a path and a content, separated by tabs. Docs/Deep has no entry of its
// own, so the installer has to create that folder for new.txt. stray.info must not be installed,
// and the top folder is not part of the installed paths.
const char* k_good =
    "s\tKorvane-0.9.600/\t\n"
    "d\tKorvane-0.9.600/Korvane\texe:6000\n"
    "s\tKorvane-0.9.600/Korvane.info\ticon:NEWPOS\n"
    "s\tKorvane-0.9.600/Docs/\t\n"
    "d\tKorvane-0.9.600/Docs/readme.txt\tnew readme\n"
    "d\tKorvane-0.9.600/Docs/Deep/new.txt\tdata:70000\n"
    "s\tKorvane-0.9.600/stray.info\ticon:X\n";

TEST_F(Update, SignedPackageInstalls) {
  zip("good.zip", k_good);
  sign("good.zip");
  std::string err;
  ASSERT_EQ(update(version_file("v-good", "0.9.600", *base_ + "/good.zip"), err), kDone) << err;
  EXPECT_EQ(err, "");
  EXPECT_EQ(file("Korvane").substr(0, 11), "\x7f" "ELFKorvane");
  EXPECT_EQ(file("Korvane").size(), 6000u);
  EXPECT_EQ(file("Korvane.old"), elf("old", 5000));  // the program's old file stays
  EXPECT_EQ(file("Korvane.info"), icon("OLDPOS"));   // the new icon, at the old icon's place
  EXPECT_EQ(file("Docs/readme.txt"), "new readme");
  EXPECT_EQ(file("Docs/Deep/new.txt").size(), 70000u);
  std::map<std::string, std::string> m;
  walk(prog_dir_, "", m);
  std::vector<std::string> names;
  for (auto& kv : m) names.push_back(kv.first);
  // The list is exact: the downloaded package, the stray icon and the old copies of the icon and
  // readme must all be gone, and only Korvane.old may remain.
  EXPECT_EQ(names, (std::vector<std::string>{"Docs/", "Docs/Deep/", "Docs/Deep/new.txt", "Docs/readme.txt", "Korvane",
                                             "Korvane.info", "Korvane.old"}));
  ASSERT_GE(steps_.size(), 3u);
  // The first report comes with a placeholder total of 1; the real total appears from the second
  // one on.
  EXPECT_EQ(steps_.front(), "0/1 -");
  const int64_t total = 6000 + 80 + 10 + 70000 + 80;  // every entry counts, also the skipped icon
  // The entries add up to 76170 bytes, a sixteenth of that is 4760, and one more makes 80931. The
  // reports therefore run from "0/80931 -" to "80931/80931 -".
  const std::string t = std::to_string(total + total / 16 + 1);
  EXPECT_EQ(steps_[1], "0/" + t + " -");
  EXPECT_EQ(steps_.back(), t + "/" + t + " -");
  EXPECT_NE(std::find(steps_.begin(), steps_.end(), "0/" + t + " Korvane"), steps_.end());
}

TEST_F(Update, BareExecutableAndARenamedProgram) {
  // A bare executable replaces the program file itself.
  kvt::write_file(*dir_ + "/www/bare", elf("bare", 4096));
  // The signed version has to equal the one in the version file, so both are raised together for
  // every package in this test.
  sign("bare", "0.9.601");
  std::string err;
  ASSERT_EQ(update(version_file("v-bare", "0.9.601", *base_ + "/bare"), err), kDone) << err;
  EXPECT_EQ(file("Korvane"), elf("bare", 4096));
  EXPECT_EQ(file("Korvane.old"), elf("old", 5000));
  // Under another file name the archive's program and icon go to that name.
  kvt::write_file(prog_dir_ + "/Korvane2", elf("two", 4200));
  kvt::write_file(prog_dir_ + "/Korvane2.info", icon("TWOPOS"));
  program_ = "PROGDIR:" + prog_rel_ + "/Korvane2";
  zip("renamed.zip", "s\ttop/Korvane\thunk:5000\ns\ttop/Korvane.info\ticon:Z\n");
  sign("renamed.zip", "0.9.602");
  ASSERT_EQ(update(version_file("v-ren", "0.9.602", *base_ + "/renamed.zip"), err), kDone) << err;
  // The length 4 is given because the expected bytes start with zeros, which would otherwise end
  // the string at once.
  EXPECT_EQ(file("Korvane2").substr(0, 4), std::string("\0\0\x03\xf3", 4));
  EXPECT_EQ(file("Korvane2.old"), elf("two", 4200));
  EXPECT_EQ(file("Korvane2.info"), icon("TWOPOS"));
  EXPECT_EQ(file("Korvane"), elf("bare", 4096));  // untouched
  // A bare file that is no program is refused and deleted.
  program_ = "PROGDIR:" + prog_rel_ + "/Korvane";
  const std::string before = listing(prog_dir_);
  // At 5002 bytes the file is above the 4096 that passed for the bare program, so its content and
  // not its size causes the refusal.
  kvt::write_file(*dir_ + "/www/notexe", "MZ" + std::string(5000, 'z'));
  sign("notexe", "0.9.603");
  EXPECT_EQ(update(version_file("v-notexe", "0.9.603", *base_ + "/notexe"), err), kInstall);
  EXPECT_EQ(err, "pobrany plik nie jest programem Amigi");
  // The equal listing also shows that the refused download is no longer beside the program.
  EXPECT_EQ(listing(prog_dir_), before);
}

// Announces more than it sends, then closes; the manifest and signature come from the nginx folder.
const char* k_cutter = R"PY(import sys, ssl
from peerlib import serve_forever, tls_get
port, d = int(sys.argv[1]), sys.argv[2]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + '/svc.crt', d + '/svc.key')
def handler(c):
    got = tls_get(ctx, c)
    if got is None:
        return
    s, path = got
    body = open(d + '/www' + path, 'rb').read()
    n = len(body) + (1000 if path.endswith('.zip') else 0)
    s.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % n + body)
    s.close()
serve_forever(port, handler)
)PY";

TEST_F(Update, DownloadCutShortLeavesNoFile) {
  const int port = kvt::free_port();
  kvt::Proc cutter;
  // The script receives the port first and then the site folder, from which it takes its
  // certificate and the files it serves.
  ASSERT_TRUE(kvt::spawn_script(cutter, *dir_, "cutter.py", k_cutter, port, {*dir_}));
  const std::string base = "https://localhost:" + std::to_string(port);
  const std::string bytes = zip("cut.zip", k_good);
  sign("cut.zip", "0.9.600", "sign", base + "/cut.zip");
  // The manifest announces what the server announces; the server sends 1000 bytes less.
  std::string man;
  ASSERT_TRUE(kvt::read_file(*dir_ + "/www/cut.zip.manifest", man));
  const std::string size_line = "size " + std::to_string(bytes.size());
  // If the size line were absent, find would return npos and replace would throw, so a changed
  // manifest format cannot go unnoticed here.
  man.replace(man.find(size_line), size_line.size(), "size " + std::to_string(bytes.size() + 1000));
  kvt::write_file(*dir_ + "/www/cut.zip.manifest", man);
  // The edited manifest no longer matches its signature. Signing it again lets upd_start succeed,
  // so the failure comes from the short download and not from the signature.
  ASSERT_EQ(kvt::run({"openssl", "dgst", "-sha256", "-sign", *dir_ + "/sign.key", "-out",
                      *dir_ + "/www/cut.zip.manifest.sig", *dir_ + "/www/cut.zip.manifest"}),
            0);
  // Written by hand because the version file must point to the cutting server instead of the
  // shared one.
  kvt::write_file(*dir_ + "/www/v-cut", "0.9.600\n" + base + "/cut.zip\n");
  const std::string before = listing(prog_dir_);
  char e[160];
  UpdateInfo info;
  ASSERT_EQ(upd_check(zone_, (base + "/v-cut").c_str(), "0.9.598", &info, e, sizeof e), 1) << e;
  const std::string pkg = program_ + ".pobrane";
  UpdDownload* h = upd_start(zone_, info.url, pkg.c_str(), e, sizeof e);
  ASSERT_NE(h, nullptr) << e;
  int r;
  int64_t got = 0, total = 0;
  while ((r = upd_step(h, &got, &total)) == 1) {
  }
  EXPECT_EQ(r, -1);
  // The total is the announced length, although 1000 of those bytes never arrive.
  EXPECT_EQ(total, int64_t(bytes.size() + 1000));
  EXPECT_LE(got, int64_t(bytes.size()));
  EXPECT_EQ(listing(prog_dir_), before);
  // Connections to this test's own server are dropped before cutter goes out of scope.
  http_pool_flush();
}

// Packages that must install nothing: the folder stays exactly as it was and nothing is left beside it.
TEST_F(Update, RefusedPackagesChangeNothing) {
  // Every case runs against the same program folder, which works only because each refusal leaves
  // it unchanged. In the badcrc case a good file comes before the damaged one, so what was already
  // unpacked must be taken back as well. The duplicate pair differs only in upper and lower case.
  struct Case {
    const char* what;
    const char* desc;  // null: the good package
    Stage stage;       // where it is refused
    const char* err;   // the reason (start of it)
    std::string version = "0.9.600", sign_version = "0.9.600";
    const char* key = "sign";
    // A value from 0 up is the position of the byte to change, -1 changes nothing, and another
    // negative value such as -2 means the last byte.
    int flip = -1;  // a byte changed after signing
    bool unsigned_ = false;
  } cases[] = {
      {"dotdot", "s\ttop/a/../Korvane\texe:5000\n", kInstall, "niedozwolona nazwa w paczce: a/../Korvane"},
      {"dot", "s\ttop/./x\tx\n", kInstall, "niedozwolona nazwa"},
      {"doubleslash", "s\ttop/Docs//readme.txt\tx\n", kInstall, "niedozwolona nazwa"},
      {"leadingslash", "s\ttop//x\tx\n", kInstall, "niedozwolona nazwa"},
      {"colon", "s\ttop/SYS:x\tx\n", kInstall, "niedozwolona nazwa"},
      {"backslash", "s\ttop/..\\x\tx\n", kInstall, "niedozwolona nazwa"},
      {"control", "s\ttop/a\x1b" "b\tx\n", kInstall, "niedozwolona nazwa"},
      {"del", "s\ttop/a\x7f\tx\n", kInstall, "niedozwolona nazwa"},
      {"duplicate", "s\ttop/Docs/a\tx\ns\ttop/docs/A\ty\n", kInstall, "powtorzona nazwa w paczce"},
      {"badcrc", "s\ttop/Docs/readme.txt\tx\nd\ttop/Docs/b\tdata:100\nbadcrc\n", kInstall,
       "blad sumy kontrolnej: Docs/b"},
      {"truncated", "s\ttop/Docs/readme.txt\tx\ncut:40\n", kInstall, "uszkodzona paczka zip"},
      {"short program", "s\ttop/Korvane\texe:4095\n", kInstall, "Korvane w paczce nie jest programem Amigi"},
      {"not a program", "s\ttop/Korvane\tdata:5000\n", kInstall, "Korvane w paczce nie jest programem Amigi"},
      {"empty", "s\ttop/\t\ns\ttop/x.info\ticon:Q\n", kInstall, "pusta paczka"},
      {"older version file", nullptr, kCheck, "", "0.9.500", "0.9.500"},
      {"older signed version", nullptr, kStart, "paczka nie jest nowsza wersja", "0.9.600", "0.9.597"},
      {"other version signed", nullptr, kStart, "paczka nie jest nowsza wersja", "0.9.600", "0.9.700"},
      {"wrong signature", nullptr, kStart, "zly podpis paczki", "0.9.600", "0.9.600", "other"},
      {"unsigned", nullptr, kStart, "brak podpisu paczki", "0.9.600", "0.9.600", "sign", -1, true},
      {"changed byte", nullptr, kDownload, "download", "0.9.600", "0.9.600", "sign", 100},
      {"changed last byte", nullptr, kDownload, "download", "0.9.600", "0.9.600", "sign", -2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = listing(prog_dir_);
    const std::string name = "bad" + std::to_string(n++) + ".zip";
    const std::string bytes = zip(name, c.desc ? c.desc : k_good);
    if (!c.unsigned_) sign(name, c.sign_version, c.key);
    if (c.flip != -1) {
      std::string b = bytes;
      const size_t at = c.flip >= 0 ? size_t(c.flip) : b.size() - 1;
      // Flipping one bit keeps the size the same, so a size check alone could not notice the
      // change.
      b[at] = char(b[at] ^ 1);
      kvt::write_file(*dir_ + "/www/" + name, b);
    }
    std::string err;
    EXPECT_EQ(update(version_file("v-" + name, c.version, *base_ + "/" + name), err), c.stage);
    // rfind from position 0 matches only at the start, so this is a prefix test. The empty reason
    // of the older version file case matches any text.
    EXPECT_EQ(err.rfind(c.err, 0), 0u) << err;
    EXPECT_EQ(listing(prog_dir_), before);
  }
}

TEST_F(Update, SixtyFifthFileStopsAndRemovesTheNewFiles) {
  std::string desc;
  // File fN contains its own number as text, which lets the check at the end recognise f63.
  for (int i = 0; i < 65; i++) desc += "s\ttop/f" + std::to_string(i) + "\t" + std::to_string(i) + "\n";
  zip("many.zip", desc);
  sign("many.zip");
  const std::string before = listing(prog_dir_);
  std::string err;
  EXPECT_EQ(update(version_file("v-many", "0.9.600", *base_ + "/many.zip"), err), kInstall);
  EXPECT_EQ(err, "za duzo plikow w paczce");
  EXPECT_EQ(listing(prog_dir_), before);
  // 64 files are fine.
  desc.resize(desc.rfind("s\ttop/f64"));
  zip("many.zip", desc);
  // The package has been rewritten under the same name, so the earlier signature no longer fits
  // its contents.
  sign("many.zip");
  EXPECT_EQ(update(version_file("v-many", "0.9.600", *base_ + "/many.zip"), err), kDone) << err;
  EXPECT_EQ(file("f63"), "63");
}

TEST_F(Update, PlainHttpIsRefused) {
  zip("pkg.zip", k_good);
  sign("pkg.zip");
  char e[160];
  UpdateInfo info;
  const std::string q = "http://localhost:" + std::to_string(plain_);
  version_file("version", "0.9.600", *base_ + "/pkg.zip");
  // The version file over plain http, directly and by a redirect.
  EXPECT_EQ(upd_check(zone_, (q + "/version").c_str(), "0.9.598", &info, e, sizeof e), 0);
  EXPECT_STREQ(e, "aktualizacja tylko przez https");
  // The first address is https and only the redirect leads to plain http, so the target of a
  // redirect has to be checked too.
  EXPECT_EQ(upd_check(zone_, (*base_ + "/r/version").c_str(), "0.9.598", &info, e, sizeof e), 0);
  EXPECT_STREQ(e, "aktualizacja tylko przez https");
  // A plain-http package address, and a signed package whose address redirects to plain http.
  ASSERT_EQ(upd_check(zone_, (*base_ + "/version").c_str(), "0.9.598", &info, e, sizeof e), 1) << e;
  const std::string pkg = program_ + ".pobrane";
  EXPECT_EQ(upd_start(zone_, (q + "/pkg.zip").c_str(), pkg.c_str(), e, sizeof e), nullptr);
  EXPECT_STREQ(e, "aktualizacja tylko przez https");
  std::string bytes;
  ASSERT_TRUE(kvt::read_file(*dir_ + "/www/pkg.zip", bytes));
  kvt::write_file(*dir_ + "/www/r/pkg.zip", bytes);
  // The redirect rule matches the package path exactly, so the manifest and signature next to it
  // are still served over https and only the package itself leads to plain http.
  sign("r/pkg.zip");
  EXPECT_EQ(upd_start(zone_, (*base_ + "/r/pkg.zip").c_str(), pkg.c_str(), e, sizeof e), nullptr);
  EXPECT_STREQ(e, "aktualizacja tylko przez https");
  EXPECT_FALSE(plat_exists(pkg.c_str()));
  // Without a check that found a newer version nothing starts.
  ASSERT_EQ(upd_check(zone_, (*base_ + "/version").c_str(), "0.9.600", &info, e, sizeof e), 0);
  EXPECT_STREQ(e, "");
  EXPECT_EQ(upd_start(zone_, (*base_ + "/pkg.zip").c_str(), pkg.c_str(), e, sizeof e), nullptr);
  EXPECT_STREQ(e, "paczka nie jest nowsza wersja");
  // Errors of the version file itself.
  EXPECT_EQ(upd_check(zone_, (*base_ + "/missing").c_str(), "0.9.598", &info, e, sizeof e), 0);
  EXPECT_STREQ(e, "serwer nie odpowiada");
  kvt::write_file(*dir_ + "/www/junk", "<html>\n");
  EXPECT_EQ(upd_check(zone_, (*base_ + "/junk").c_str(), "0.9.598", &info, e, sizeof e), 0);
  EXPECT_STREQ(e, "zly plik wersji");
}

TEST_F(Update, PackageNotFromThisDownloadIsRefused) {
  zip("pkg2.zip", k_good);
  sign("pkg2.zip");
  std::string err;
  // A file put in the package's place without a verified download.
  std::string bytes;
  ASSERT_TRUE(kvt::read_file(*dir_ + "/www/pkg2.zip", bytes));
  const std::string before = listing(prog_dir_);
  kvt::write_file(prog_dir_ + "/Korvane.pobrane", bytes);
  char e[160];
  // The installer compares the file with what the last verified download established, so even the
  // bytes of a properly signed package are refused when they were only copied into place. The
  // listing below shows that the refused file is deleted.
  EXPECT_EQ(upd_install((program_ + ".pobrane").c_str(), program_.c_str(), nullptr, nullptr, e, sizeof e), 0);
  EXPECT_STREQ(e, "paczka niezgodna z podpisem");
  EXPECT_EQ(listing(prog_dir_), before);
  // A verified download changed before the installer reads it.
  UpdateInfo info;
  ASSERT_EQ(upd_check(zone_, version_file("v2", "0.9.600", *base_ + "/pkg2.zip").c_str(), "0.9.598", &info, e,
                      sizeof e),
            1);
  const std::string pkg = program_ + ".pobrane";
  UpdDownload* h = upd_start(zone_, info.url, pkg.c_str(), e, sizeof e);
  ASSERT_NE(h, nullptr) << e;
  int r;
  // Both progress pointers may be null.
  while ((r = upd_step(h, nullptr, nullptr)) == 1) {
  }
  ASSERT_EQ(r, 0);
  std::string got;
  ASSERT_TRUE(kvt::read_file(prog_dir_ + "/Korvane.pobrane", got));
  EXPECT_EQ(got, bytes);
  // One bit is changed after the download passed its own check, so only a second check by the
  // installer can catch it.
  got[200] = char(got[200] ^ 1);
  kvt::write_file(prog_dir_ + "/Korvane.pobrane", got);
  EXPECT_EQ(upd_install(pkg.c_str(), program_.c_str(), nullptr, nullptr, e, sizeof e), 0);
  EXPECT_STREQ(e, "paczka niezgodna z podpisem");
  EXPECT_EQ(listing(prog_dir_), before);
  // An aborted download leaves nothing.
  ASSERT_EQ(upd_check(zone_, (*base_ + "/v2").c_str(), "0.9.598", &info, e, sizeof e), 1);
  h = upd_start(zone_, info.url, pkg.c_str(), e, sizeof e);
  ASSERT_NE(h, nullptr) << e;
  // A result of 1 shows that the download is still running when it is aborted; the listing
  // afterwards must contain no partial file.
  EXPECT_EQ(upd_step(h, nullptr, nullptr), 1);
  EXPECT_NE(upd_conn(h), nullptr);
  upd_abort(h);
  EXPECT_EQ(listing(prog_dir_), before);
}

// A rename that fails at any step of the replacement puts every file back as it was.
TEST_F(Update, RenameFailureAtEachStepRollsBack) {
  zip("rb.zip", k_good);
  const std::string before = listing(prog_dir_);
  // Korvane, Korvane.info and Docs/readme.txt are renamed aside, then four new files into place.
  for (int k = 1; k <= 7; k++) {
    SCOPED_TRACE(k);
    sign("rb.zip");
    std::string err;
    // The number selects which rename of the installation fails, counted from 1.
    const std::string fail = "Rename:" + std::to_string(k);
    EXPECT_EQ(update(version_file("v-rb", "0.9.600", *base_ + "/rb.zip"), err, fail.c_str()), kInstall);
    EXPECT_EQ(err.rfind("nie moge", 0), 0u) << err;
    // The new Docs/Deep folder must be gone too, since the listing includes folders.
    EXPECT_EQ(listing(prog_dir_), before);
  }
  std::string err;
  // An install that succeeds with the fault set on the eighth rename shows that there are only
  // seven, so the loop above has covered every one.
  EXPECT_EQ(update(version_file("v-rb", "0.9.600", *base_ + "/rb.zip"), err, "Rename:8"), kDone) << err;
  EXPECT_EQ(file("Docs/readme.txt"), "new readme");
}

}  // namespace
