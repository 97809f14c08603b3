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

namespace {

TEST(ThemeInstall, IdsPositionsAndColours) {
  char id[48];
  struct IdCase {
    const char* name;
    int size;
    const char* want;
  } ids[] = {{"Dark Blue 2!", 48, "dark-blue-2"}, {"  --Ciemny__Motyw--", 48, "ciemny-motyw"},
             {"zażółć gęślą", 48, "za-g-l"},      {"abcdefghijklmnopqrstuvwxyz0123", 48, "abcdefghijklmnopqrstuvwx"},
             {"ab cd", 4, "ab"},                 {"!!!", 48, ""}};
  for (const IdCase& c : ids) {
    theme_make_id(c.name, id, c.size);
    EXPECT_STREQ(id, c.want) << c.name;
  }

  struct PosCase {
    const char* text;
    int ax, ay;
  } pos[] = {{"", 2, 0},          {"left top", 0, 0},       {"right bottom", 2, 2}, {"center", 1, 1},
             {"center top", 1, 0}, {"left center", 0, 1},   {"center center", 1, 1}, {"BOTTOM", 1, 2},
             {"center right", 2, 1}};
  for (const PosCase& c : pos) {
    int ax = -1, ay = -1;
    word_pos(c.text, &ax, &ay);
    EXPECT_EQ(ax, c.ax) << c.text;
    EXPECT_EQ(ay, c.ay) << c.text;
  }

  struct ColCase {
    const char* text;
    int ok;
    uint64_t want;
  } cols[] = {{"#11223344", 1, 0x11223344},          {" #aabbccdd ", 1, 0xAABBCCDD},
              {"rgba(0,0,0,0.000)", 1, 0},           {"rgba(255, 0, 0, 0.5)", 1, 0xFF000080},
              {"rgba(0, 0, 255, 50%)", 1, 0x0000FF80}, {"rgba(1,2,3,0.003)", 1, 0},
              {"rgba(10,20,30,7)", 1, 0x0A141EFF},   {"rgb(1,2,3)", 1, 0x010203FF},
              {"red", 1, 0xFF0000FF},                {"transparent", 1, 0},
              {"notacolour", 0, 0},                  {"#12345", 0, 0}};
  for (const ColCase& c : cols) {
    uint64_t v = 0x5555;
    EXPECT_EQ(parse_color(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.text;
    }
  }
}

TEST(ThemeInstall, CropKeepsTheAlignedPart) {
  auto img = [](int w, int h) {
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        v[(size_t(y) * w + x) * 4] = uint8_t(x);
        v[(size_t(y) * w + x) * 4 + 1] = uint8_t(y);
      }
    return v;
  };
  struct Case {
    int w, h, ax, ay, tile, mw, mh, ww, wh, x0, y0;
  } cases[] = {
      {10, 6, 0, 0, 0, 4, 3, 4, 3, 0, 0}, {10, 6, 1, 1, 0, 4, 3, 4, 3, 3, 1}, {10, 6, 2, 2, 0, 4, 3, 4, 3, 6, 3},
      {10, 6, 2, 2, 1, 4, 3, 4, 3, 0, 3}, {10, 8, 2, 2, 2, 4, 3, 4, 6, 6, 0}, {4, 3, 2, 2, 0, 4, 3, 4, 3, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> v = img(c.w, c.h);
    int w = c.w, h = c.h;
    uint8_t* r = crop(v.data(), &w, &h, c.ax, c.ay, c.tile, c.mw, c.mh);
    ASSERT_TRUE(r);
    EXPECT_EQ(w, c.ww);
    EXPECT_EQ(h, c.wh);
    EXPECT_EQ(r[0], c.x0);
    EXPECT_EQ(r[1], c.y0);
    EXPECT_EQ(r[((size_t(h) - 1) * w + w - 1) * 4], c.x0 + w - 1);
    if (r != v.data()) free(r);
    else EXPECT_EQ(c.w, c.ww);
  }
}

TEST(ThemeJson, ReadsCatalogueShapes) {
  std::string j =
      "{\"count\": 2, \"next\": null, \"results\": [ {\"slug\": \"a\\\"b\", \"name\": {\"_default\": \"pl\", "
      "\"pl\": \"Ciemny \\u2013 motyw\"}, \"nested\": [[{\"x\":[1,2,{\"y\":\"}\"}]}]]}, 7, \"last\" ], "
      "\"tail\": \"zażółć “q” … \\u0041\\u4e00\\/\" }";
  const char* b = j.data();
  const char* e = b + j.size();
  char out[96];
  const char* cnt = jget(b, e, "count");
  ASSERT_TRUE(cnt);
  EXPECT_EQ(atoi(cnt), 2);
  const char* res = jget(b, e, "results");
  ASSERT_TRUE(res);
  const char* r0 = jitem(res, e, 0);
  ASSERT_TRUE(r0);
  ASSERT_EQ(jstr(jget(r0, e, "slug"), e, out, sizeof out), 1);
  EXPECT_STREQ(out, "a\"b");
  ASSERT_EQ(jstr(jget(jget(r0, e, "name"), e, "pl"), e, out, sizeof out), 1);
  EXPECT_STREQ(out, "Ciemny - motyw");
  EXPECT_EQ(atoi(jitem(res, e, 1)), 7);
  ASSERT_EQ(jstr(jitem(res, e, 2), e, out, sizeof out), 1);
  EXPECT_STREQ(out, "last");
  EXPECT_EQ(jitem(res, e, 3), nullptr);
  ASSERT_EQ(jstr(jget(b, e, "tail"), e, out, sizeof out), 1);
  EXPECT_STREQ(out, "za?\xf3?? \"q\" . A?/");  // Latin-1: only U+00F3 survives as itself
  EXPECT_EQ(jget(b, e, "missing"), nullptr);
  EXPECT_EQ(jstr(cnt, e, out, sizeof out), 0);
  ASSERT_EQ(jstr(jget(b, e, "tail"), e, out, 5), 1);
  EXPECT_STREQ(out, "za?\xf3");

  // Every cut of the text is read without running past its end (ASan watches the copy).
  for (size_t n = 0; n < j.size(); n++) {
    std::vector<char> cut(j.begin(), j.begin() + long(n));
    const char* cb = cut.data();
    const char* ce = cb + n;
    const char* t = jget(cb, ce, "tail");
    jstr(t, ce, out, sizeof out);
    jitem(jget(cb, ce, "results"), ce, 2);
  }
  std::string cut_u = "\"ab\\u00";
  ASSERT_EQ(jstr(cut_u.data(), cut_u.data() + cut_u.size(), out, sizeof out), 1);
  EXPECT_STREQ(out, "ab");

  // Nesting beyond 64 levels ends the walk instead of the stack.
  std::string deep = "{\"a\": " + std::string(100000, '[') + std::string(100000, ']') + ", \"b\": 1}";
  EXPECT_EQ(jget(deep.data(), deep.data() + deep.size(), "b"), nullptr);
  std::string ok = "{\"a\": " + std::string(60, '[') + std::string(60, ']') + ", \"b\": 1}";
  EXPECT_NE(jget(ok.data(), ok.data() + ok.size(), "b"), nullptr);
}

}  // namespace
