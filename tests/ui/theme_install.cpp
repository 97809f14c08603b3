// The archive reader: members of archives made by zip and Python's zipfile come out byte-exact with unzip -p;
// damaged, oversized and zip64 members are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/kvtest.h"
#include "ui/theme_install.h"

namespace {

std::string noise(size_t n, unsigned seed, bool text) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) {
    seed = seed * 1103515245u + 12345u;
    s[i] = text ? "abc {}\n\":,theme"[(seed >> 16) % 16] : char(seed >> 16);
  }
  return s;
}

// The member as zip_get gives it, or "<none>".
std::string get(const std::string& zip, const char* name) {
  uint64_t n = 0;
  uint8_t* p = zip_get(reinterpret_cast<const uint8_t*>(zip.data()), zip.size(), name, &n);
  if (!p) return "<none>";
  EXPECT_EQ(p[n], 0);
  std::string s(reinterpret_cast<char*>(p), n);
  free(p);
  return s;
}

std::string unzip_p(const std::string& path, const std::string& member) {
  std::string out;
  EXPECT_EQ(kvt::run({"unzip", "-p", path, member}, &out), 0) << member;
  return out;
}

struct Files {
  std::string dir;
  std::vector<std::string> names{"manifest.json", "header.png", "empty.txt", "big.bin"};
  Files() {
    kvt::root();
    dir = kvt::tmpdir("zipsrc");
    kvt::write_file(dir + "/manifest.json", noise(3000, 1, true));
    kvt::write_file(dir + "/header.png", noise(20000, 2, false));
    kvt::write_file(dir + "/empty.txt", "");
    kvt::write_file(dir + "/big.bin", noise(300000, 3, true));
  }
  std::vector<std::string> paths() const {
    std::vector<std::string> v;
    for (const std::string& n : names) v.push_back(dir + "/" + n);
    return v;
  }
};

TEST(ZipGet, ZipArchivesMatchUnzip) {
  ASSERT_TRUE(kvt::have("zip") && kvt::have("unzip"));
  Files f;
  std::string d = kvt::tmpdir("zipout");
  struct Case {
    const char* label;
    std::vector<std::string> flags;
    bool piped;
    std::string comment;
  } cases[] = {
      {"stored", {"-0"}, false, ""},
      {"deflated", {"-9"}, false, ""},
      {"piped (data descriptors)", {"-6"}, true, ""},
      {"with a comment", {"-9", "-z"}, false, noise(60000, 4, true)},  // the end record searched far back
      {"short comment", {"-1", "-z"}, false, "Motyw testowy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = d + "/t.zip", zip;
    std::remove(path.c_str());
    std::vector<std::string> argv{"zip", "-q", "-j", "-X"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.push_back(c.piped ? "-" : path);
    for (const std::string& p : f.paths()) argv.push_back(p);
    if (c.piped) {
      ASSERT_EQ(kvt::run(argv, &zip), 0);
      ASSERT_TRUE(kvt::write_file(path, zip));
    } else {
      ASSERT_EQ(kvt::run(argv, nullptr, c.comment), 0);
      ASSERT_TRUE(kvt::read_file(path, zip));
    }
    for (const std::string& n : f.names) {
      std::string want = unzip_p(path, n);
      EXPECT_EQ(get(zip, n.c_str()), want) << n;
      EXPECT_EQ(get(zip, ("./" + n).c_str()), want) << n;
      EXPECT_EQ(get(zip, ("/" + n).c_str()), want) << n;
    }
    EXPECT_EQ(get(zip, "MANIFEST.JSON"), "<none>");
    EXPECT_EQ(get(zip, "manifest"), "<none>");
  }
}

TEST(ZipGet, PythonNamesAreOnlyCompared) {
  kvt::root();
  std::string d = kvt::tmpdir("zippy");
  static const char script[] =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('./manifest.json', '{\"theme\":{}}', zipfile.ZIP_DEFLATED)\n"
      "    z.writestr('././images/a.png', b'\\x89PNG' * 50, zipfile.ZIP_STORED)\n"
      "    z.writestr('../../x.theme', 'escape', zipfile.ZIP_DEFLATED)\n"
      "    z.writestr('/abs/x', 'absolute', zipfile.ZIP_STORED)\n"
      "    z.writestr('images\\\\b.png', 'backslash', zipfile.ZIP_DEFLATED)\n";
  ASSERT_TRUE(kvt::write_file(d + "/gen.py", script));
  std::string path = d + "/p.zip", zip;
  ASSERT_EQ(kvt::run({kvt::python(), d + "/gen.py", path}), 0);
  ASSERT_TRUE(kvt::read_file(path, zip));
  EXPECT_EQ(get(zip, "manifest.json"), "{\"theme\":{}}");
  EXPECT_EQ(get(zip, "images/a.png"), unzip_p(path, "././images/a.png"));
  EXPECT_EQ(get(zip, "../../x.theme"), "escape");
  EXPECT_EQ(get(zip, "x.theme"), "<none>");
  EXPECT_EQ(get(zip, "abs/x"), "<none>");  // the stored name keeps its "/"; only wanted names lose it
  EXPECT_EQ(get(zip, "images\\b.png"), "backslash");
  EXPECT_EQ(get(zip, "images/b.png"), "<none>");
}

TEST(ZipGet, DamageIsRefused) {
  ASSERT_TRUE(kvt::have("zip"));
  Files f;
  std::string d = kvt::tmpdir("zipbad");
  std::string path = d + "/s.zip", zip;
  std::vector<std::string> argv{"zip", "-q", "-j", "-X", "-0", path};
  for (const std::string& p : f.paths()) argv.push_back(p);
  ASSERT_EQ(kvt::run(argv), 0);
  ASSERT_TRUE(kvt::read_file(path, zip));
  std::string header = unzip_p(path, "header.png");
  ASSERT_EQ(get(zip, "header.png"), header);

  // One flipped data byte fails the CRC-32: the member counts as missing, the others still come.
  size_t at = zip.find(header.substr(0, 64));
  ASSERT_NE(at, std::string::npos);
  std::string bad = zip;
  bad[at + 1000] ^= 1;
  EXPECT_EQ(get(bad, "header.png"), "<none>");
  EXPECT_EQ(get(bad, "manifest.json"), unzip_p(path, "manifest.json"));

  // Every cut archive is refused or gives exact members, never reads past its end (ASan watches).
  for (size_t n = 0; n < zip.size(); n += zip.size() / 97 + 1) {
    std::string cut = zip.substr(0, n);
    for (const std::string& m : f.names) {
      std::string got = get(cut, m.c_str());
      if (got != "<none>") {
        EXPECT_EQ(got, unzip_p(path, m));
      }
    }
  }

  // Central directory offset, sizes and local header offset pointing outside the archive.
  size_t cd = zip.rfind(std::string("PK\x01\x02", 4));
  ASSERT_NE(cd, std::string::npos);
  for (int field : {20, 24, 42}) {
    std::string b = zip;
    b[cd + field + 3] = char(0xFF);
    std::string got = get(b, "big.bin");
    EXPECT_EQ(got, "<none>") << field;
  }
  std::string b = zip;
  b[zip.size() - 22 + 19] = char(0x7F);
  EXPECT_EQ(get(b, "manifest.json"), "<none>");
}

TEST(ZipGet, OversizedAndZip64MembersAreRefused) {
  ASSERT_TRUE(kvt::have("zip"));
  kvt::root();
  std::string d = kvt::tmpdir("zipbig");
  ASSERT_TRUE(kvt::write_file(d + "/huge.bin", std::string((8u << 20) + 1, 'x')));
  ASSERT_TRUE(kvt::write_file(d + "/limit.bin", std::string(8u << 20, 'y')));
  ASSERT_TRUE(kvt::write_file(d + "/small.txt", "small"));
  std::string path = d + "/b.zip", zip;
  ASSERT_EQ(kvt::run({"zip", "-q", "-j", "-X", "-9", path, d + "/huge.bin", d + "/limit.bin", d + "/small.txt"}), 0);
  ASSERT_TRUE(kvt::read_file(path, zip));
  EXPECT_EQ(get(zip, "huge.bin"), "<none>");
  EXPECT_EQ(get(zip, "limit.bin"), std::string(8u << 20, 'y'));
  EXPECT_EQ(get(zip, "small.txt"), "small");

  std::string path64 = d + "/z64.zip", zip64;
  ASSERT_EQ(kvt::run({"zip", "-q", "-j", "-X", "-fz", path64, d + "/small.txt"}), 0);
  ASSERT_TRUE(kvt::read_file(path64, zip64));
  EXPECT_EQ(get(zip64, "small.txt"), "<none>");
}

}  // namespace
