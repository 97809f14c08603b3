// The password vault against an independent reader and writer on python3-cryptography: files of each side open
// in the other, damaged and foreign files are refused and never overwritten, saves interrupted by a crash at any
// step leave a vault that opens, and saves are refused without platform entropy.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "base/plat_amiga.h"
#include "features/vault.h"
#include "support/kvtest.h"

namespace {

constexpr uint64_t kIter = 16;  // test files: the format and not the work is under test

const char* fresh_child() { return getenv("KVT_VAULT_CHILD"); }

class Vault : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fresh_child()) kvt::root();
    static int n = 0;
    const std::string d = "v" + std::to_string(getpid()) + "_" + std::to_string(n++);
    ASSERT_TRUE(plat_mkdir(("PROGDIR:" + d).c_str()));
    path_ = "PROGDIR:" + d + "/Passwords.vault";
    host_ = std::string(getenv("KVHOST_PROGDIR")) + "/" + d + "/Passwords.vault";
    vault_config(path_.c_str());
    vault_test_iterations(kIter);
  }
  void TearDown() override {
    vault_lock();
    unsetenv("KVHOST_FAIL");
    unsetenv("KVHOST_KILL");
    unsetenv("KVHOST_ENTROPY");
  }

  std::string file(const char* suffix = "") const {
    std::string s;
    return kvt::read_file(host_ + suffix, s) ? s : "<none>";
  }
  void put(const std::string& data, const char* suffix = "") const { ASSERT_TRUE(kvt::write_file(host_ + suffix, data)); }

  // The reference's reading of the file: its plaintext, or "<refused>".
  std::string ref_read(const char* master) const {
    std::string out;
    const int rc = kvt::run({kvt::python(), kvt::src("tests/features/vault_ref.py"), "read", host_, master}, &out);
    return rc == 0 ? out : "<refused>";
  }
  void ref_write(const char* master, int version, uint64_t iterations, const std::string& text) const {
    ASSERT_EQ(kvt::run({kvt::python(), kvt::src("tests/features/vault_ref.py"), "write", host_, master,
                        std::to_string(version), std::to_string(iterations)},
                       nullptr, text),
              0);
  }

  // Every saved login in order, as "site user password" lines.
  static std::string logins() {
    std::string s;
    VaultEntry e;
    for (int i = 0; vault_get(i, &e); i++) s += std::string(e.site) + " " + e.user + " " + e.password + "\n";
    return s;
  }

  std::string path_, host_;
};

TEST_F(Vault, CreatedWhenNothingIsThere) {
  EXPECT_EQ(vault_exists(), 0);
  EXPECT_EQ(vault_unlock("", nullptr, nullptr), 0);
  EXPECT_EQ(file(), "<none>");
  EXPECT_EQ(vault_unlock("master", nullptr, nullptr), 1);
  EXPECT_EQ(vault_unlocked(), 1);
  EXPECT_EQ(vault_iterations(), kIter);
  EXPECT_EQ(vault_count(), 0);
  const std::string f = file();
  ASSERT_EQ(f.size(), 73u);
  EXPECT_EQ(f.substr(0, 5), std::string("KVPW\x02", 5));
  EXPECT_EQ(vault_exists(), 1);
  EXPECT_EQ(ref_read("master"), "");
  EXPECT_EQ(ref_read("other"), "<refused>");
  EXPECT_EQ(file(".tmp") + file(".new") + file(".old"), "<none><none><none>");
  vault_lock();
  EXPECT_EQ(vault_unlocked(), 0);
  EXPECT_EQ(vault_iterations(), 0u);
}

TEST_F(Vault, FilesOfTheReferenceOpenAndAreWrittenBack) {
  const std::string text = "a.example\tala\tkot\nb.example\t\x01\t\nc.example\t\tpin 1\n";
  struct Case {
    int version;
    uint64_t iterations;  // of the reference's file
    uint64_t after;       // in our file after a save
  } cases[] = {{2, kIter, kIter}, {1, kIter, kIter}, {1, 8, kIter}, {1, 40, 40}, {2, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version * 1000 + int(c.iterations));
    vault_lock();
    ref_write("sekret", c.version, c.iterations, text);
    ASSERT_EQ(vault_unlock("sekret", nullptr, nullptr), 1);
    EXPECT_EQ(vault_count(), 2);
    EXPECT_EQ(logins(), "a.example ala kot\nc.example  pin 1\n");
    EXPECT_EQ(vault_is_never("b.example"), 1);
    EXPECT_EQ(vault_is_never("a.example"), 0);
    ASSERT_EQ(vault_set("d.example", "ewa", "haslo"), 1);
    const std::string f = file();
    EXPECT_EQ(f[4], 2);
    EXPECT_EQ((uint8_t(f[5]) << 24 | uint8_t(f[6]) << 16 | uint8_t(f[7]) << 8 | uint8_t(f[8])), int(c.after));
    EXPECT_EQ(ref_read("sekret"), text + "d.example\tewa\thaslo\n");
    vault_lock();
    ASSERT_EQ(vault_unlock("sekret", nullptr, nullptr), 1);
    EXPECT_EQ(vault_count(), 3);
  }
}

TEST_F(Vault, WrongPasswordRefusedThenRightOpens) {
  ASSERT_EQ(vault_unlock("right", nullptr, nullptr), 1);
  ASSERT_EQ(vault_set("s.example", "u", "p"), 1);
  vault_lock();
  const std::string before = file();
  EXPECT_EQ(vault_unlock("wrong", nullptr, nullptr), 0);
  EXPECT_EQ(vault_unlocked(), 0);
  EXPECT_EQ(vault_count(), 0);
  EXPECT_EQ(vault_set("x", "y", "z"), -1);
  EXPECT_EQ(file(), before);
  EXPECT_EQ(vault_unlock("right", nullptr, nullptr), 1);
  EXPECT_EQ(logins(), "s.example u p\n");
}

TEST_F(Vault, DamagedAndForeignFilesAreRefusedAndKept) {
  ref_write("m", 2, kIter, "s\tu\tp\n");
  const std::string good = file();
  auto be32 = [](std::string f, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) f[at + size_t(i)] = char(v >> (24 - 8 * i));
    return f;
  };
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"72 bytes", good.substr(0, 72)},
      {"one byte short", good.substr(0, good.size() - 1)},
      {"one byte more", good + "x"},
      {"length field", be32(good, 37, 5)},
      {"iterations 0", be32(good, 5, 0)},
      {"iterations 50000001", be32(good, 5, 50000001)},  // refused before any work
      {"magic", "KVPX" + good.substr(4)},
      {"version 3", good.substr(0, 4) + "\x03" + good.substr(5)},
      {"above 4 MiB", be32(good.substr(0, 41), 37, 4194304 - 72) + std::string(4194304 - 72 + 32, 'x')},
  };
  for (const Case& c : cases) {
    put(c.data);
    EXPECT_EQ(vault_exists(), 1) << c.what;
    EXPECT_EQ(vault_unlock("m", nullptr, nullptr), 0) << c.what;
    EXPECT_EQ(vault_unlocked(), 0) << c.what;
    EXPECT_EQ(file(), c.data) << c.what;
  }
  // The damaged copy kept from an interrupted save is no better than a damaged file.
  ASSERT_EQ(unlink(host_.c_str()), 0);
  const std::string damaged = good.substr(0, 41) + std::string(good.size() - 41, 'x');
  put(damaged, ".old");
  EXPECT_EQ(vault_exists(), 1);
  EXPECT_EQ(vault_unlock("m", nullptr, nullptr), 0);
  EXPECT_EQ(vault_unlock("m", nullptr, nullptr), 0);
  EXPECT_TRUE(file() == damaged || file(".old") == damaged);
}

TEST_F(Vault, EveryFlippedByteIsRefused) {
  ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);
  ASSERT_EQ(vault_set("s.example", "user", "pw"), 1);
  vault_lock();
  const std::string good = file();
  for (size_t i = 0; i < good.size(); i++) {
    std::string bad = good;
    // In the iteration count (big-endian at 5) the bits are chosen so that a count that is not refused by its
    // range stays small enough to derive quickly.
    const int bit = i == 5 ? 7 : i == 6 ? 0 : int(i % 8);
    bad[i] = char(bad[i] ^ (1 << bit));
    put(bad);
    EXPECT_EQ(vault_unlock("m", nullptr, nullptr), 0) << "byte " << i;
    EXPECT_EQ(file(), bad) << "byte " << i;
  }
  put(good);
  EXPECT_EQ(vault_unlock("m", nullptr, nullptr), 1);
}

TEST_F(Vault, StoringRules) {
  EXPECT_EQ(vault_set("s", "u", "p"), -1);
  EXPECT_EQ(vault_never("s"), -1);
  EXPECT_EQ(vault_del("s", "u"), 0);
  ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);
  EXPECT_EQ(vault_set("s.example", "a\tb\nc\rd", "p"), 1);
  const std::string long_pw(200, 'x'), longer = long_pw + "y";
  EXPECT_EQ(vault_set("t.example", "u", long_pw.c_str()), 1);
  EXPECT_EQ(logins(), "s.example a b c d p\nt.example u " + long_pw.substr(0, 127) + "\n");
  // Nothing to do: no file written.
  const std::string before = file();
  struct Case {
    const char *site, *user, *password;
  } none[] = {
      {"", "u", "p"}, {"s.example", "u", ""}, {"s.example", "\x01", "p"}, {"s.example", "\x01x", "p"},
      {"s.example", "a b c d", "p"}, {"t.example", "u", longer.c_str()},
  };
  for (const Case& c : none) EXPECT_EQ(vault_set(c.site, c.user, c.password), 0) << c.site << "/" << c.user;
  EXPECT_EQ(vault_never(""), 0);
  EXPECT_EQ(vault_del("s.example", "nobody"), 0);
  EXPECT_EQ(file(), before);
  // A new password replaces the old in place of the line.
  EXPECT_EQ(vault_set("s.example", "a b c d", "p2"), 1);
  EXPECT_EQ(logins(), "t.example u " + long_pw.substr(0, 127) + "\ns.example a b c d p2\n");
  // Never-marks: not counted, not found, and gone when a login for the site is saved.
  EXPECT_EQ(vault_never("n.example"), 1);
  EXPECT_EQ(vault_never("n.example"), 0);
  EXPECT_EQ(vault_is_never("n.example"), 1);
  EXPECT_EQ(vault_count(), 2);
  VaultEntry e;
  EXPECT_EQ(vault_find("n.example", 0, &e), 0);
  EXPECT_EQ(vault_get(2, &e), 0);
  EXPECT_EQ(vault_set("n.example", "u", "p"), 1);
  EXPECT_EQ(vault_is_never("n.example"), 0);
  EXPECT_EQ(vault_set("n.example", "v", "q"), 1);
  ASSERT_EQ(vault_find("n.example", 1, &e), 1);
  EXPECT_STREQ(e.user, "v");
  EXPECT_EQ(vault_find("n.example", 2, &e), 0);
  EXPECT_EQ(vault_find("N.example", 0, &e), 0);
  EXPECT_EQ(vault_del("n.example", "u"), 1);
  EXPECT_EQ(vault_count(), 3);
  EXPECT_EQ(ref_read("m"), "t.example\tu\t" + long_pw.substr(0, 127) + "\ns.example\ta b c d\tp2\nn.example\tv\tq\n");
}

TEST_F(Vault, SameContentSavedTwiceDiffersAndBothOpen) {
  ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);
  ASSERT_EQ(vault_set("s", "u", "p"), 1);
  const std::string first = file();
  ASSERT_EQ(vault_set("s", "u", "q"), 1);
  ASSERT_EQ(vault_set("s", "u", "p"), 1);
  const std::string second = file();
  EXPECT_EQ(first.size(), second.size());
  EXPECT_NE(first.substr(25, 12), second.substr(25, 12));
  EXPECT_NE(first, second);
  for (const std::string& f : {first, second}) {
    vault_lock();
    put(f);
    EXPECT_EQ(ref_read("m"), "s\tu\tp\n");
    ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);
    EXPECT_EQ(logins(), "s u p\n");
  }
}

TEST_F(Vault, ChangeMaster) {
  EXPECT_EQ(vault_change_master("new", nullptr, nullptr), -1);
  ASSERT_EQ(vault_unlock("old", nullptr, nullptr), 1);
  ASSERT_EQ(vault_set("s", "u", "p"), 1);
  const std::string salt = file().substr(9, 16);
  EXPECT_EQ(vault_change_master("", nullptr, nullptr), -1);
  ASSERT_EQ(vault_change_master("new", nullptr, nullptr), 1);
  EXPECT_NE(file().substr(9, 16), salt);
  EXPECT_EQ(ref_read("old"), "<refused>");
  EXPECT_EQ(ref_read("new"), "s\tu\tp\n");
  // A change that cannot be saved leaves the vault under the password the file has.
  setenv("KVHOST_FAIL", "Write:1", 1);
  EXPECT_EQ(vault_change_master("newer", nullptr, nullptr), -1);
  unsetenv("KVHOST_FAIL");
  ASSERT_EQ(vault_set("t", "u", "p"), 1);
  EXPECT_EQ(ref_read("newer"), "<refused>");
  EXPECT_EQ(ref_read("new"), "s\tu\tp\nt\tu\tp\n");
}

TEST_F(Vault, FailedSaveKeepsTheFileAndTheChange) {
  ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);
  ASSERT_EQ(vault_set("s", "u", "p"), 1);
  int n = 0;
  for (const char* fail : {"Write:1", "Rename:1", "Rename:2", "Rename:3"}) {
    const std::string before = file();
    setenv("KVHOST_FAIL", fail, 1);
    const std::string site = "f" + std::to_string(n++);
    EXPECT_EQ(vault_set(site.c_str(), "u", "p"), -1) << fail;
    unsetenv("KVHOST_FAIL");
    EXPECT_EQ(file(), before) << fail;
    EXPECT_EQ(file(".tmp") + file(".new") + file(".old"), "<none><none><none>") << fail;
  }
  EXPECT_EQ(vault_count(), 5);
  ASSERT_EQ(vault_never("n"), 1);
  EXPECT_EQ(ref_read("m"), "s\tu\tp\nf0\tu\tp\nf1\tu\tp\nf2\tu\tp\nf3\tu\tp\nn\t\x01\t\n");
}

// A save killed at each step: the vault opens afterwards with the old or the new logins, never as a new vault.
TEST_F(Vault, CrashAtEachSaveStep) {
  struct Case {
    const char* kill;
    bool has_new;  // false: only the old logins; true: the new one as well
  } cases[] = {
      {"Write:1", false},  {"Rename:1", true}, {"Rename:2", true},
      {"Rename:3", true},  {"DeleteFile:1", true},
  };
  ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);
  ASSERT_EQ(vault_set("old", "u", "p"), 1);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kill);
    vault_lock();
    const std::string site = "c" + std::to_string(n++);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (vault_unlock("m", nullptr, nullptr) != 1) _exit(3);
      setenv("KVHOST_KILL", c.kill, 1);
      vault_set(site.c_str(), "u", "p");
      _exit(4);  // the save was not killed
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(vault_exists(), 1);
    ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);
    VaultEntry e;
    EXPECT_EQ(vault_find(site.c_str(), 0, &e), c.has_new ? 1 : 0);
    EXPECT_EQ(vault_find("old", 0, &e), 1);
    ASSERT_EQ(vault_set(("after" + site).c_str(), "u", "p"), 1);
    EXPECT_NE(ref_read("m"), "<refused>");
  }
}

// Salts and nonces need platform entropy in this process: a fresh process is started for it.
TEST_F(Vault, SavesRefusedWithoutPlatformEntropy) {
  if (!fresh_child()) {
    ref_write("m", 2, kIter, "s\tu\tp\n");
    setenv("KVT_VAULT_CHILD", host_.c_str(), 1);
    setenv("KVT_VAULT_PATH", path_.c_str(), 1);
    std::string out;
    const int rc = kvt::run({"/proc/self/exe", "--gtest_filter=Vault.SavesRefusedWithoutPlatformEntropy"}, &out);
    unsetenv("KVT_VAULT_CHILD");
    unsetenv("KVT_VAULT_PATH");
    EXPECT_EQ(rc, 0) << out;
    EXPECT_EQ(ref_read("m"), "s\tu\tp\nt\tu\tp\nn\t\x01\t\n");
    return;
  }
  host_ = fresh_child();
  path_ = getenv("KVT_VAULT_PATH");
  vault_config(path_.c_str());
  const std::string before = file();
  setenv("KVHOST_ENTROPY", "fail", 1);
  ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);  // reading needs none
  EXPECT_EQ(vault_set("t", "u", "p"), -1);
  EXPECT_EQ(vault_never("n"), -1);
  EXPECT_EQ(vault_change_master("x", nullptr, nullptr), -1);
  EXPECT_EQ(file(), before);
  // A new vault elsewhere is not made either.
  vault_lock();
  vault_config((path_ + "2").c_str());
  EXPECT_EQ(vault_unlock("m", nullptr, nullptr), -1);
  EXPECT_FALSE(plat_exists((path_ + "2").c_str()));
  vault_config(path_.c_str());
  ASSERT_EQ(vault_unlock("m", nullptr, nullptr), 1);
  // A source that delivers less than asked counts as failing; once it works again saves go through.
  setenv("KVHOST_ENTROPY", "short:16", 1);
  EXPECT_EQ(vault_set("t", "u", "p"), -1);
  EXPECT_EQ(file(), before);
  unsetenv("KVHOST_ENTROPY");
  EXPECT_EQ(vault_set("t", "u", "p"), 0);  // kept from the refused save
  EXPECT_EQ(vault_never("n"), 1);
  if (::testing::Test::HasFailure()) _exit(1);
}

TEST_F(Vault, MeasuredIterationsAndProgress) {
  vault_test_iterations(0);
  struct Seen {
    uint64_t calls = 0, last_done = 0, total = 0;
  } seen;
  auto progress = [](uint64_t done, uint64_t total, void* data) {
    Seen* s = static_cast<Seen*>(data);
    s->calls++;
    s->last_done = done;
    s->total = total;
  };
  ASSERT_EQ(vault_unlock("m", progress, &seen), 1);
  const uint64_t it = vault_iterations();
  EXPECT_GE(it, 100000u);
  EXPECT_LE(it, 2000000u);
  EXPECT_EQ(seen.total, it);  // one 32-byte block
  EXPECT_EQ(seen.calls, (it - 1) / 64);
  vault_lock();
  vault_test_iterations(kIter);
  EXPECT_EQ(vault_unlock("m", nullptr, nullptr), 1);
  EXPECT_EQ(vault_iterations(), it);  // the file's count, not the setting
}

}  // namespace
