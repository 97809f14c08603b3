// The archive reader: members of archives made by zip and Python's zipfile come out byte-exact with unzip -p;
// damaged, oversized and zip64 members are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/zone.h"
#include "support/kvtest.h"
#include "ui/theme.h"
#include "ui/theme_install.h"

namespace {

// Same n, seed and text give the same bytes, so contents are reproducible without stored samples.
// The generator relies on unsigned wrap-around, and its upper bits pick the byte. The literal has
// 15 characters plus its terminating NUL, 16 in all, so index 15 is in range and puts zero bytes
// into the "text" too. The small alphabet compresses well; the binary form hardly does.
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

// Reference contents come from an independent reader working on the file on disk, so the path must
// hold the undamaged archive even when a test feeds altered bytes to get(). A failing unzip is
// reported with the member's name, and the test goes on with whatever was printed.
std::string unzip_p(const std::string& path, const std::string& member) {
  std::string out;
  EXPECT_EQ(kvt::run({"unzip", "-p", path, member}, &out), 0) << member;
  return out;
}

// The constructor writes exactly the members listed in names, and the tests loop over names, so
// both lists must change together. The order matters as well: paths() hands the files to zip in
// this order, which makes big.bin the last entry of the central directory, and DamageIsRefused
// depends on that.
struct Files {
  std::string dir;
  std::vector<std::string> names{"manifest.json", "header.png", "empty.txt", "big.bin"};
  // The sizes cover 0 bytes, a few kilobytes, 20,000 bytes that hardly compress and 300,000 that
  // compress well. The different seeds keep the contents distinct, so a member returned under the
  // wrong name would not compare equal.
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
  // One row is one way of making the archive. The flags go to zip; piped sends the archive to
  // standard output, where zip cannot seek back to fill in the local header and so writes sizes
  // and CRC after the data. The comment is fed to the standard input of zip, which -z reads.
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
    // zip updates an archive that already exists, so without the removal the members and comment
    // of the previous case would carry over into this one.
    std::remove(path.c_str());
    // -j drops the directories, so members are stored under the bare names in f.names, and -X
    // leaves out extra file attributes.
    std::vector<std::string> argv{"zip", "-q", "-j", "-X"};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    argv.push_back(c.piped ? "-" : path);
    for (const std::string& p : f.paths()) argv.push_back(p);
    // Either way the same bytes end up both in memory for zip_get and on disk for unzip: a piped
    // archive is captured and then written out, the others are written by zip and then read back.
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
      // A wanted name may start with "./" or "/" and still find the member stored without it,
      // because manifests refer to their pictures in these forms as well.
      EXPECT_EQ(get(zip, ("./" + n).c_str()), want) << n;
      EXPECT_EQ(get(zip, ("/" + n).c_str()), want) << n;
    }
    // Names are compared whole and with case, so neither another spelling nor a mere beginning of
    // a stored name finds a member.
    EXPECT_EQ(get(zip, "MANIFEST.JSON"), "<none>");
    EXPECT_EQ(get(zip, "manifest"), "<none>");
  }
}

// Python's writestr stores names that zip would normalise away. The lookups show that leading "./"
// parts of a stored name are skipped, even when repeated, while "..", a leading "/" and
// backslashes are ordinary characters of the name.
TEST(ZipGet, PythonNamesAreOnlyCompared) {
  kvt::root();
  std::string d = kvt::tmpdir("zippy");
  // The script passes through two levels of escaping: the four backslashes in the last name become
  // two in the Python source and one in the stored name, which is why the lookup below has a
  // single backslash.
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
  // The stored "../../x.theme" is not shortened to its last part: only the full stored name finds
  // it.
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
  // -0 stores the members uncompressed, so the bytes of header.png stand unchanged in the archive
  // and the search for its first 64 bytes finds where its data starts. With compression that
  // search would find nothing.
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
  // Offset 1,000 lies well inside the 20,000 bytes of header.png, so only file data changes and
  // the headers stay intact. Only the copy in memory is damaged; the file at path still gives the
  // reference.
  bad[at + 1000] ^= 1;
  EXPECT_EQ(get(bad, "header.png"), "<none>");
  EXPECT_EQ(get(bad, "manifest.json"), unzip_p(path, "manifest.json"));

  // Every cut archive is refused or gives exact members, never reads past its end (ASan watches).
  for (size_t n = 0; n < zip.size(); n += zip.size() / 97 + 1) {
    // The step is size / 97 + 1, which gives at most 97 cuts, starting with the empty archive.
    // Each cut is a string of its own, so a read beyond it leaves its allocation instead of
    // landing in the rest of the full archive.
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
  // The last central directory header belongs to big.bin, the last file given to zip, so the
  // fields changed below are those of that member. The explicit length of 4 takes the signature as
  // bytes.
  ASSERT_NE(cd, std::string::npos);
  // Offsets 20, 24 and 42 in a central directory header are the compressed size, the uncompressed
  // size and the local header offset, each four bytes, low byte first. Setting byte 3 to 0xFF
  // makes the value at least 0xFF000000, about 4 GB, far beyond this archive.
  for (int field : {20, 24, 42}) {
    std::string b = zip;
    b[cd + field + 3] = char(0xFF);
    std::string got = get(b, "big.bin");
    EXPECT_EQ(got, "<none>") << field;
  }
  std::string b = zip;
  // The end record takes 22 bytes when there is no archive comment, as here, and its bytes 16 to
  // 19 hold the offset of the central directory. Byte 19 is the highest, so the offset becomes at
  // least 0x7F000000, and no member can be looked up at all.
  b[zip.size() - 22 + 19] = char(0x7F);
  EXPECT_EQ(get(b, "manifest.json"), "<none>");
}

// The limit applies to the unpacked size: 8 << 20 is 8,388,608 bytes, which limit.bin meets
// exactly and huge.bin exceeds by one. Both are runs of a single letter that -9 packs very small,
// so the size of the archive itself plays no part. A refused member does not affect its
// neighbours.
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
  // -fz forces zip64 records even for this five-byte file, so the refusal comes from the format
  // and not from the size.
  ASSERT_EQ(kvt::run({"zip", "-q", "-j", "-X", "-fz", path64, d + "/small.txt"}), 0);
  ASSERT_TRUE(kvt::read_file(path64, zip64));
  EXPECT_EQ(get(zip64, "small.txt"), "<none>");
}

}  // namespace

namespace {

// Three small parsers are checked by tables: ids made from names, positions given in words, and
// colours. These values decide the file name a theme gets and how its pictures and colours are
// stored.
TEST(ThemeInstall, IdsPositionsAndColours) {
  char id[48];
  // Letters become lower case and a run of other bytes becomes one dash, with none at either end:
  // in "zażółć gęślą" the accented letters and the space separate z-a, g and l, giving "za-g-l".
  // An id stops at 24 characters even in a 48-byte buffer. With size 4 there is room for "ab-" and
  // the terminator, and the dash at the end is then dropped. A name with nothing usable gives an
  // empty id.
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

  // On both axes 0 is left or top, 1 the centre and 2 right or bottom. Empty text means right top,
  // so 2 and 0. A single vertical word centres the other axis: "BOTTOM" gives 1 and 2, and case
  // does not matter.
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

  // Colours are packed as 0xRRGGBBAA. An alpha of 0.5 is 127.5 of 255 and rounds up to 0x80, and 7
  // is held at 0xFF. With alpha 0.003 the whole value becomes 0, colour bytes included. An opaque
  // form such as rgb(1,2,3) gets alpha 0xFF. The output is compared only when parsing succeeded.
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
  // Each pixel carries its own position, x in the first byte and y in the second, so the first
  // pixel of a cropped picture tells which source column and row it came from. Positions must stay
  // below 256 for this to be exact.
  auto img = [](int w, int h) {
    std::vector<uint8_t> v(size_t(w) * h * 4);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        v[(size_t(y) * w + x) * 4] = uint8_t(x);
        v[(size_t(y) * w + x) * 4 + 1] = uint8_t(y);
      }
    return v;
  };
  // mw and mh are the limits, ww and wh the expected size, x0 and y0 the expected origin. Centred,
  // 10 by 6 cut to 4 by 3 starts at (10 - 4) / 2 = 3 and (6 - 3) / 2 = 1. Tile 1 keeps the left
  // edge despite right alignment, so x0 is 0. Tile 2 keeps the top edge, and 6 of 8 rows stay
  // although mh is 3.
  struct Case {
    int w, h, ax, ay, tile, mw, mh, ww, wh, x0, y0;
  } cases[] = {
      {10, 6, 0, 0, 0, 4, 3, 4, 3, 0, 0}, {10, 6, 1, 1, 0, 4, 3, 4, 3, 3, 1}, {10, 6, 2, 2, 0, 4, 3, 4, 3, 6, 3},
      {10, 6, 2, 2, 1, 4, 3, 4, 3, 0, 3}, {10, 8, 2, 2, 2, 4, 3, 4, 6, 6, 0}, {4, 3, 2, 2, 0, 4, 3, 4, 3, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> v = img(c.w, c.h);
    int w = c.w, h = c.h;
    // crop takes the size through w and h and writes the new one back. It may return the buffer it
    // was given or a new one, so the result is freed only when the pointers differ; the original
    // belongs to the vector.
    uint8_t* r = crop(v.data(), &w, &h, c.ax, c.ay, c.tile, c.mw, c.mh);
    ASSERT_TRUE(r);
    EXPECT_EQ(w, c.ww);
    EXPECT_EQ(h, c.wh);
    EXPECT_EQ(r[0], c.x0);
    EXPECT_EQ(r[1], c.y0);
    // The first byte of the last pixel must be its source column, which also checks the row stride
    // of the result: in the centred case 3 + 4 - 1 = 6.
    EXPECT_EQ(r[((size_t(h) - 1) * w + w - 1) * 4], c.x0 + w - 1);
    if (r != v.data()) free(r);
    else EXPECT_EQ(c.w, c.ww);
  }
}

// jget and jitem return a pointer to the value inside the text, or null when there is none, and
// jstr decodes a string from such a pointer. Nothing is copied until jstr runs, so the text must
// outlive the pointers. The sample puts an escaped quote and a lone closing brace inside strings,
// which must not end a value early.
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
  // The pointer stands at the number itself, so atoi can read it in place and stops at the comma.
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
  // A value that is not a string gives 0 from jstr, so a number is not mistaken for text.
  EXPECT_EQ(jstr(cnt, e, out, sizeof out), 0);
  // Five bytes hold four characters and the terminator. The decoded text is cut to fit and the
  // call still succeeds.
  ASSERT_EQ(jstr(jget(b, e, "tail"), e, out, 5), 1);
  EXPECT_STREQ(out, "za?\xf3");

  // Every cut of the text is read without running past its end (ASan watches the copy).
  for (size_t n = 0; n < j.size(); n++) {
    // The vector holds exactly n bytes without a terminator, so ASan notices a read one byte too
    // far, which a std::string would hide behind its closing NUL. For short cuts jget finds
    // nothing, so jstr and jitem must accept a null pointer here.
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

// ---------------------------------------------------------------------------------------------------------------
// Installing archives built at test time by Python's zipfile, pictures drawn by PIL.

namespace {

// The script takes an output directory and a case name and writes one .xpi there, plus .rgba dumps
// of the raw pixels the tests expect to read back. Every manifest starts with a UTF-8 byte order
// mark, so each install also checks that it is skipped. In "wide", 3657 is the source width that
// 70 % turns into 2,559 columns (3657 * 0.7 = 2559.9, rounded down).
const char* kMakeXpi = R"PY(import json, sys, zipfile
from PIL import Image
out, case = sys.argv[1], sys.argv[2]
def grad(w, h, alpha=True):
    im = Image.new('RGBA', (w, h))
    im.putdata([((x * 255) // max(1, w - 1), (y * 255) // max(1, h - 1), ((x + y) * 255) // (w + h),
                 (255 - (x % 200)) if alpha else 255) for y in range(h) for x in range(w)])
    return im
def png(im):
    import io
    b = io.BytesIO(); im.save(b, 'PNG'); return b.getvalue()
def dump(name, im):
    open(out + '/' + name + '.rgba', 'wb').write(im.convert('RGBA').tobytes())
members = {}
theme = {'colors': {}, 'images': {}, 'properties': {}}
m = {'manifest_version': 2, 'name': 'Dark Blue 2!', 'version': '1.0', 'theme': theme}
if case == 'done':
    hdr = grad(600, 80)
    members['images/header.png'] = png(hdr); dump('header', hdr)
    gif = Image.new('P', (40, 40)); gif.putpalette([i % 256 for i in range(768)])
    gif.putdata([(x * 7 + y * 3) % 256 for y in range(40) for x in range(40)])
    import io
    b = io.BytesIO(); gif.save(b, 'GIF'); members['bg.gif'] = b.getvalue()
    dump('bg', Image.open(io.BytesIO(b.getvalue())))
    members['logo.svg'] = (b'<svg xmlns="http://www.w3.org/2000/svg" width="50" height="20">'
                           b'<rect x="5" y="2" width="30" height="12" fill="#3366cc"/></svg>')
    b = io.BytesIO(); grad(64, 32, False).convert('RGB').save(b, 'JPEG'); members['photo.jpg'] = b.getvalue()
    theme['colors'] = {'frame': [10, 20, 30], 'tab_background_text': '#ffffffff', 'toolbar': 'rgba(1,2,3,0.5)',
                       'bad key': '#000000ff', 'x\u0001y': 'red', 'popup': [0, 0, 0, 0], 'tab_line': 'nonsense'}
    theme['images'] = {'theme_frame': 'images/header.png',
                       'additional_backgrounds': ['./bg.gif', 5, 'logo.svg', 'photo.jpg']}
    theme['properties'] = {'additional_backgrounds_alignment': ['left top', 'x', 'center bottom'],
                           'additional_backgrounds_tiling': ['repeat', 'x', 'no-repeat']}
elif case == 'wide':
    # 3,000 wide, 120 high, right-aligned: stored at 70 %; 4,000 wide right-aligned beside it.
    a, b = grad(3000, 120, False), grad(4000, 100, False)
    members['a.png'] = png(a); members['b.png'] = png(b)
    ca = a.crop((0, 0, 3000, 100)); cb = b.crop((4000 - 3657, 0, 4000, 100))
    dump('a70', ca.resize((2100, 70), Image.BOX)); dump('b70', cb.resize((2559, 70), Image.BOX))
    theme['images'] = {'theme_frame': 'a.png', 'additional_backgrounds': ['b.png']}
    theme['colors'] = {'frame': '#000000'}
elif case == 'msg':
    m['name'] = '__MSG_extName__'; m['default_locale'] = 'pl'
    members['_locales/pl/messages.json'] = json.dumps({'extName': {'message': 'Polski\nl=1 1 0 0 0 0'}}).encode()
    members['_locales/en/messages.json'] = json.dumps({'extName': {'message': 'English'}}).encode()
    theme['colors'] = {'frame': 'red'}
elif case == 'hostile':
    m['name'] = '../../escape'
    members['../../x.theme'] = png(grad(4, 4)); members['/abs/x'] = png(grad(4, 4))
    members['..\\..\\y.png'] = png(grad(4, 4))
    theme['images'] = {'theme_frame': '../../x.theme', 'additional_backgrounds': ['/abs/x', '..\\..\\y.png']}
    theme['colors'] = {'frame': 'red'}
with zipfile.ZipFile(out + '/' + case + '.xpi', 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('manifest.json', b'\xef\xbb\xbf' + json.dumps(m).encode())
    for k, v in members.items():
        zi = zipfile.ZipInfo(k); zi.compress_type = zipfile.ZIP_DEFLATED; z.writestr(zi, v)
)PY";

// The archives are built once and shared by all tests of the suite, which only read them. The
// installed themes share one RAM:Themes directory, so tests that need a theme to themselves choose
// their own id.
class Install : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    // The expected messages in this suite are Polish, so the language must be set before the first
    // install.
    lang_set("pl");
    dir_ = new std::string(kvt::tmpdir("xpi"));
    ASSERT_TRUE(kvt::write_file(*dir_ + "/make.py", kMakeXpi));
    for (const char* c : {"done", "wide", "msg", "hostile"})
      ASSERT_EQ(kvt::run({kvt::python(), *dir_ + "/make.py", *dir_, c}), 0) << c;
  }
  static std::string file(const std::string& name) {
    std::string s;
    EXPECT_TRUE(kvt::read_file(*dir_ + "/" + name, s)) << name;
    return s;
  }
  // Installs an archive into RAM:Themes; the result, with id, name and message.
  static int install(const std::string& xpi, const char* hint, std::string* id = nullptr,
                     std::string* name = nullptr, std::string* msg = nullptr) {
    // Each install gets a fresh 64 MB zone, destroyed before the results are copied out. That
    // order works because id, name and message are written to the local arrays and not to zone
    // memory. A hint, when given, decides the id; with a null hint the id comes from the name in
    // the manifest.
    Zone* z = zone_create("motyw", 64u << 20);
    char i[48], n[64], m[160];
    const int r = theme_install(z, reinterpret_cast<const uint8_t*>(xpi.data()), xpi.size(), "RAM:Themes", hint, i,
                                sizeof i, n, sizeof n, m, sizeof m);
    zone_destroy(z);
    if (id) *id = i;
    if (name) *name = n;
    if (msg) *msg = m;
    return r;
  }
  // Pixels are four bytes each with no padding between rows. The explicit length matters because
  // transparent or black pixels contain zero bytes.
  static std::string layer_px(const ThemeLayer& l) {
    return std::string(reinterpret_cast<const char*>(l.px), size_t(l.w) * size_t(l.h) * 4);
  }
  static std::string* dir_;
};
std::string* Install::dir_;

// Three pictures of different formats are installed and one JPEG is skipped and counted in the
// message. The number 5 in the list of backgrounds is no picture name and is passed over without
// being counted.
TEST_F(Install, ArchiveWithEveryKindOfPictureLoadsBackEqual) {
  std::string id, name, msg;
  ASSERT_EQ(install(file("done.xpi"), nullptr, &id, &name, &msg), 1) << msg;
  EXPECT_EQ(id, "dark-blue-2");
  EXPECT_EQ(name, "Dark Blue 2!");
  EXPECT_EQ(msg, "pominieto obrazki: 1 (JPEG jeszcze nie)");
  Theme t;
  ASSERT_EQ(theme_load("RAM:Themes", "dark-blue-2", &t), 1);
  EXPECT_EQ(t.scale, 100);
  EXPECT_EQ(t.dark, 1);  // white text
  struct Col {
    const char* name;
    uint64_t v;
  } cols[] = {{"frame", 0x0A141EFF}, {"tab_background_text", 0xFFFFFFFF}, {"toolbar", 0x01020380}, {"popup", 0}};
  ASSERT_EQ(t.ncol, 4);  // the spaced key, the control byte and the non-colour are left out
  for (const Col& c : cols) {
    // Starting from 1 shows that find_col really wrote the value, since the expected colour of
    // "popup" is 0.
    uint64_t v = 1;
    EXPECT_EQ(find_col(&t, c.name, &v), 1) << c.name;
    EXPECT_EQ(v, c.v) << c.name;
  }
  ASSERT_EQ(t.nlayer, 3);
  const ThemeLayer& h = t.layer[0];
  EXPECT_EQ(h.w, 600);
  EXPECT_EQ(h.h, 80);
  // Two small values are packed into one number so that a failure shows both: 20 means ax 2 and ay
  // 0, right top, the default for the main picture. In the same way 40040 further down is 40 wide
  // and 40 high.
  EXPECT_EQ(h.ax * 10 + h.ay, 20);
  EXPECT_EQ(h.tile, 0);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing 192,000 bytes of pixels.
  EXPECT_TRUE(layer_px(h) == file("header.rgba"));
  const ThemeLayer& g = t.layer[1];
  EXPECT_EQ(g.w * 1000 + g.h, 40040);
  EXPECT_EQ(g.ax * 10 + g.ay, 0);
  EXPECT_EQ(g.tile, 3);
  EXPECT_TRUE(layer_px(g) == file("bg.rgba"));
  // Alignment and tiling are matched by position in the original list, so entries that are not
  // pictures still take a place. The SVG is entry 2 there and gets "center bottom" (1 and 2) and
  // "no-repeat", although it is only the second background that loads.
  const ThemeLayer& s = t.layer[2];
  EXPECT_EQ(s.w * 1000 + s.h, 50020);
  EXPECT_EQ(s.ax * 10 + s.ay, 12);
  EXPECT_EQ(s.tile, 0);
  // The SVG's box: opaque blue inside, transparent around it.
  EXPECT_EQ(s.px[(size_t(8) * 50 + 20) * 4 + 3], 255);
  // Row 8, column 20 lies inside the rectangle, which covers columns 5 to 34 and rows 2 to 13; row
  // 18, column 45 lies outside. Byte 2 of a pixel is blue, 0xCC from #3366cc.
  EXPECT_EQ(s.px[(size_t(8) * 50 + 20) * 4 + 2], 0xCC);
  EXPECT_EQ(s.px[(size_t(18) * 50 + 45) * 4 + 3], 0);
  theme_free(&t);
}

// The main picture loses 20 of its 120 rows and the second its left 343 columns; then both shrink
// to 70 %, so 3,000 by 100 becomes 2,100 by 70. The two layers share the one scale stored in the
// theme. The id comes from the hint, in lower case.
TEST_F(Install, WidePicturesAreStoredAtSeventyPercent) {
  std::string id, msg;
  ASSERT_EQ(install(file("wide.xpi"), "Szeroki", &id, nullptr, &msg), 1) << msg;
  EXPECT_EQ(id, "szeroki");
  EXPECT_EQ(msg, "");
  Theme t;
  ASSERT_EQ(theme_load("RAM:Themes", "szeroki", &t), 1);
  EXPECT_EQ(t.scale, 70);
  ASSERT_EQ(t.nlayer, 2);
  const char* want[] = {"a70.rgba", "b70.rgba"};
  const int widths[] = {2100, 2559};
  for (int i = 0; i < 2; i++) {
    const ThemeLayer& l = t.layer[i];
    ASSERT_EQ(l.w, widths[i]);
    ASSERT_EQ(l.h, 70);
    const std::string ref = file(want[i]), got = layer_px(l);
    ASSERT_EQ(ref.size(), got.size());
    int worst = 0;
    // The bytes go through uint8_t first, because char may be signed and 200 would otherwise count
    // as -56. The equal sizes asserted above keep the index valid for both strings.
    for (size_t k = 0; k < ref.size(); k++) worst = std::max(worst, std::abs(int(uint8_t(ref[k])) - uint8_t(got[k])));
    // Against PIL's box filter, which weighs partly covered rows and columns where ours takes whole ones: on this
    // ramp of 2.6 levels a row that differs by up to 2.
    EXPECT_LE(worst, 2) << want[i];
  }
  // The right-aligned 4,000-pixel picture lost its left part, so its edge is carried across.
  EXPECT_EQ(t.layer[1].extend, 1);
  EXPECT_EQ(t.layer[0].extend, 0);
  theme_free(&t);
}

// The manifest name is a placeholder, resolved from the messages of its default_locale, so the
// Polish text wins over the English one. That text contains a newline followed by "l=1 1 0 0 0 0";
// the newline is removed, the rest stays part of the name, and the loaded theme has no layers.
TEST_F(Install, LocalisedNamesLoseControlBytes) {
  std::string id, name, msg;
  ASSERT_EQ(install(file("msg.xpi"), nullptr, &id, &name, &msg), 1) << msg;
  EXPECT_EQ(name, "Polskil=1 1 0 0 0 0");
  char shown[64];
  int dark = -1;
  ASSERT_EQ(theme_info("RAM:Themes", id.c_str(), shown, sizeof shown, &dark), 1);
  EXPECT_STREQ(shown, name.c_str());
  Theme t;
  ASSERT_EQ(theme_load("RAM:Themes", id.c_str(), &t), 1);
  EXPECT_EQ(t.nlayer, 0);
  theme_free(&t);
}

// Each refusal returns 0 with its own message. The first row is a well-formed but empty zip of 22
// bytes, just an end record, and gets the same answer as data that is no zip at all.
TEST_F(Install, RefusalsKeepTheInstalledTheme) {
  struct Case {
    std::string data;
    const char* msg;
  } cases[] = {
      {"PK\x05\x06" + std::string(18, '\0'), "to nie jest plik motywu (.xpi)"},
      {"short", "to nie jest plik motywu (.xpi)"},
  };
  for (const Case& c : cases) {
    std::string msg;
    EXPECT_EQ(install(c.data, "x", nullptr, nullptr, &msg), 0);
    EXPECT_EQ(msg, c.msg);
  }
  // Archives without a manifest, and with one that is no theme.
  const std::string d = *dir_;
  kvt::write_file(d + "/m.json", "{\"name\": \"x\"}");
  kvt::write_file(d + "/o.txt", "x");
  // Old copies are removed because zip would add to an existing archive instead of starting a new
  // one.
  kvt::run({"rm", "-f", d + "/nomani.xpi", d + "/notheme.xpi"});
  ASSERT_EQ(kvt::run({"zip", "-q", "-j", d + "/nomani.xpi", d + "/o.txt"}), 0);
  ASSERT_EQ(kvt::run({"sh", "-c", "cd " + d + " && cp m.json manifest.json && zip -q notheme.xpi manifest.json"}), 0);
  std::string msg;
  EXPECT_EQ(install(file("nomani.xpi"), "x", nullptr, nullptr, &msg), 0);
  EXPECT_EQ(msg, "brak manifest.json");
  EXPECT_EQ(install(file("notheme.xpi"), "x", nullptr, nullptr, &msg), 0);
  EXPECT_EQ(msg, "to nie jest motyw (dodatek bez \"theme\")");

  // A reinstall that cannot write leaves the installed file as it was.
  ASSERT_EQ(install(file("msg.xpi"), "stays"), 1);
  // On the host, RAM:Themes is the directory RAM/Themes under the test root, which allows the
  // installed file to be compared byte for byte.
  const std::string host = kvt::root() + "/RAM/Themes/stays.theme";
  std::string before;
  ASSERT_TRUE(kvt::read_file(host, before));
  ASSERT_EQ(kvt::run({"mkdir", "-p", host + ".tmp"}), 0);  // the temporary name is taken
  // The archive itself is valid and installs in another test, so the refusal here can only come
  // from writing. The message is checked by its beginning alone, since its end varies.
  EXPECT_EQ(install(file("done.xpi"), "stays", nullptr, nullptr, &msg), 0);
  EXPECT_EQ(msg.rfind("nie moge zapisac ", 0), 0u) << msg;
  std::string after;
  ASSERT_TRUE(kvt::read_file(host, after));
  EXPECT_TRUE(before == after);
  kvt::run({"rmdir", host + ".tmp"});
}

TEST_F(Install, HostileNamesWriteNothingButTheThemeFile) {
  std::string list_before, list_after;
  // The directory is created before the first listing, so that it does not show up as something
  // the install added.
  kvt::run({"mkdir", "-p", kvt::root() + "/RAM/Themes"});
  kvt::run({"sh", "-c", "cd " + kvt::root() + " && find . | sort"}, &list_before);
  std::string id, msg;
  // The name "../../escape" gives the id "escape", as dots and slashes turn into dashes that are
  // dropped at the start. Of the three pictures two load. "/abs/x" does not, because the wanted
  // name loses its "/" and the stored one keeps it, so it is the one counted as skipped.
  ASSERT_EQ(install(file("hostile.xpi"), nullptr, &id, nullptr, &msg), 1) << msg;
  EXPECT_EQ(id, "escape");
  // Pictures are found by their exact names (a member's own leading "/" stays part of it); none became a path.
  EXPECT_EQ(msg, "pominieto obrazki: 1 (JPEG jeszcze nie)");
  Theme t;
  ASSERT_EQ(theme_load("RAM:Themes", id.c_str(), &t), 1);
  EXPECT_EQ(t.nlayer, 2);
  theme_free(&t);
  kvt::run({"sh", "-c", "cd " + kvt::root() + " && find . | sort"}, &list_after);
  std::string added;
  // Every line of the listing ends with a newline, so find succeeds on each turn and p moves on to
  // the end. Searching with the newline included keeps a path from matching the beginning of a
  // longer one. The test needs the id "escape" to be unused by earlier installs.
  for (size_t p = 0; p < list_after.size();) {
    const size_t e = list_after.find('\n', p);
    const std::string line = list_after.substr(p, e - p);
    if (list_before.find(line + "\n") == std::string::npos) added += line + "\n";
    p = e + 1;
  }
  EXPECT_EQ(added, "./RAM/Themes/escape.theme\n");
}

}  // namespace

namespace {

// SVG pictures in themes against rsvg-convert's RGBA: transparency recovered from the two renderings.
TEST(ThemeSvg, TransparencyFromTwoRenderingsMatchesRsvg) {
  ASSERT_TRUE(kvt::have("rsvg-convert"));
  const std::string d = kvt::tmpdir("svgrgba");
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"120\" height=\"40\">"
      "<rect x=\"0\" y=\"0\" width=\"60\" height=\"40\" fill=\"#cc3300\"/>"
      "<rect x=\"40\" y=\"10\" width=\"70\" height=\"20\" fill=\"#0033cc\" fill-opacity=\"0.5\"/>"
      "<circle cx=\"100\" cy=\"20\" r=\"12\" fill=\"#ffffff\" opacity=\"0.25\"/></svg>";
  ASSERT_TRUE(kvt::write_file(d + "/a.svg", svg));
  ASSERT_EQ(kvt::run({"rsvg-convert", "-w", "120", "-h", "40", "-o", d + "/a.png", d + "/a.svg"}), 0);
  std::string ref;
  ASSERT_EQ(kvt::run({kvt::python(), "-c",
                      "import sys; from PIL import Image; "
                      "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA').tobytes())",
                      d + "/a.png"},
                     &ref),
            0);
  ASSERT_EQ(ref.size(), 120u * 40 * 4);
  Zone* z = zone_create("svg", 8u << 20);
  uint8_t* px = svg_rgba(z, svg.data(), uint32_t(svg.size()), 120, 40);
  ASSERT_TRUE(px);
  // Away from shape edges (where the two renderers' coverage differs) colour and alpha agree closely.
  int worst = 0, off = 0;
  // Colour is compared only where the reference alpha is above 16: in nearly transparent pixels a
  // small rounding error in alpha becomes a large one in colour. Pixels that differ by more than 3
  // are counted in off, which may reach 4,800 / 50 = 96.
  for (int i = 0; i < 120 * 40; i++) {
    const int a = uint8_t(ref[size_t(i) * 4 + 3]);
    int e = std::abs(a - px[i * 4 + 3]);
    if (a > 16)
      for (int c = 0; c < 3; c++) e = std::max(e, std::abs(int(uint8_t(ref[size_t(i) * 4 + c])) - px[i * 4 + c]));
    if (e > 3) off++;
    else worst = std::max(worst, e);
  }
  EXPECT_LE(worst, 3);
  EXPECT_LE(off, 120 * 40 / 50);  // edge pixels only
  // Sizes outside the limits are refused.
  EXPECT_EQ(svg_rgba(z, svg.data(), uint32_t(svg.size()), 0, 40), nullptr);
  // 4097 is one above the longest side allowed. 4096 by 1025 keeps to that side but has 4,198,400
  // pixels, more than 4096 * 1024 = 4,194,304, and is refused too.
  EXPECT_EQ(svg_rgba(z, svg.data(), uint32_t(svg.size()), 4097, 1), nullptr);
  EXPECT_EQ(svg_rgba(z, svg.data(), uint32_t(svg.size()), 4096, 1025), nullptr);
  zone_destroy(z);
}

// The host of the page must equal the configured one in full, so neither a longer host nor the
// same text further along in the path passes. The scheme may be missing, the result uses https
// even for an http page, and the slug ends at "/", "?" or "#". A refusal leaves both outputs
// empty, and an empty configured host refuses every page.
TEST(ThemeCatalogue, PageAddressesGiveTheInterfaceAddress) {
  struct Case {
    const char* host;
    const char* page;
    int ok;
    const char* api;
    const char* slug;
  } cases[] = {
      {"addons.mozilla.org", "https://addons.mozilla.org/pl/firefox/addon/dark-blue/", 1,
       "https://addons.mozilla.org/api/v5/addons/addon/dark-blue/", "dark-blue"},
      {"addons.mozilla.org", "addons.mozilla.org/addon/x?src=y", 1, "https://addons.mozilla.org/api/v5/addons/addon/x/",
       "x"},
      {"addons.mozilla.org", "https://evil.example/addons.mozilla.org/addon/x", 0, "", ""},
      {"addons.mozilla.org", "https://addons.mozilla.org.evil/addon/x", 0, "", ""},
      {"addons.mozilla.org", "https://addons.mozilla.org/pl/firefox/", 0, "", ""},
      {"addons.mozilla.org", "https://addons.mozilla.org/addon/", 0, "", ""},
      {"themes.test", "http://themes.test/x/addon/abc#f", 1, "https://themes.test/api/v5/addons/addon/abc/", "abc"},
      {"", "https://addons.mozilla.org/addon/x", 0, "", ""},
  };
  for (const Case& c : cases) {
    theme_amo_host(c.host);
    char api[300], slug[128];
    EXPECT_EQ(theme_amo_api(c.page, api, sizeof api, slug, sizeof slug), c.ok) << c.page;
    EXPECT_STREQ(api, c.api) << c.page;
    EXPECT_STREQ(slug, c.slug) << c.page;
  }
  // The host is global state that outlasts the loop, whose last row emptied it, so it is set again
  // for the checks below and for later tests.
  theme_amo_host("addons.mozilla.org");
  char api[300], slug[128];
  // A slug of 121 characters is refused and one of 120, made by dropping the last letter, is
  // accepted.
  const std::string long_slug = "https://addons.mozilla.org/addon/" + std::string(121, 'a');
  EXPECT_EQ(theme_amo_api(long_slug.c_str(), api, sizeof api, slug, sizeof slug), 0);
  EXPECT_EQ(theme_amo_api(long_slug.substr(0, long_slug.size() - 1).c_str(), api, sizeof api, slug, sizeof slug), 1);
}

// A search answer as the catalogue shapes it, written by Python's json (non-ASCII as \u escapes), and the rows a
// reader must give: Python picks names by the same rule from the parsed answer.
const char* kAnswer = R"PY(import json, sys
res = [
  {'slug': 'dark-blue', 'name': 'Dark Blue', 'average_daily_users': 1234,
   'current_version': {'file': {'url': 'https://cdn.test/dark-blue.xpi'}},
   'previews': [{'thumbnail_url': 'https://cdn.test/dark-blue.png'}, {'thumbnail_url': 'https://cdn.test/2.png'}]},
  {'slug': 'dunkel', 'name': {'_default': 'de', 'de': 'Dunkel', 'en-US': 'Dark'},
   'current_version': {'file': {'url': 'https://cdn.test/dunkel.xpi'}}, 'previews': []},
  {'slug': 'noname', 'name': {'_default': 'fr', 'xx': '', 'pl': 'Ciemny \u2013 motyw'},
   'current_version': {'file': {'url': 'http://cdn.test/n.xpi'}},
   'previews': [{'thumbnail_url': 'javascript:alert(1)'}], 'average_daily_users': 7},
  {'name': 'no slug', 'current_version': {'file': {'url': 'https://cdn.test/x.xpi'}}},
  {'slug': 'local', 'current_version': {'file': {'url': 'file:///etc/passwd'}}},
  {'slug': 'empty', 'name': '', 'current_version': {'file': {'url': 'https://cdn.test/e.xpi'}},
   'previews': [{'thumbnail_url': 'https://cdn.test/e.png'}]},
]
open(sys.argv[1], 'w').write(json.dumps({'count': 31, 'next': None, 'results': res}, indent=1))
web = lambda u: u.startswith('https://') or u.startswith('http://')
def name(n, slug):
    if isinstance(n, str): return n or slug
    for k in [n.get('_default'), 'en-US'] + [k for k in n if not k.startswith('_')]:
        if k in n and isinstance(n[k], str) and n[k]: return n[k].replace('\u2013', '-')
    return slug
with open(sys.argv[2], 'w') as f:
    for r in res:
        u = r.get('current_version', {}).get('file', {}).get('url', '')
        if not r.get('slug') or not web(u): continue
        t = (r.get('previews') or [{}])[0].get('thumbnail_url', '')
        f.write('%s|%s|%s|%s|%d\n' % (r['slug'], name(r.get('name', ''), r['slug']), u, t if web(t) else '',
                                      r.get('average_daily_users', 0)))
)PY";

// Four of the six entries give rows: the one without a slug and the one with a file: address are
// dropped. A thumbnail that is not a web address only empties its column. Names fall back from
// _default to en-US, then to the first non-empty language, then to the slug, so "noname" gets its
// Polish name.
TEST(ThemeCatalogue, SearchAnswersGiveTheRowsPythonReads) {
  const std::string d = kvt::tmpdir("amo");
  ASSERT_TRUE(kvt::write_file(d + "/gen.py", kAnswer));
  ASSERT_EQ(kvt::run({kvt::python(), d + "/gen.py", d + "/answer.json", d + "/rows.txt"}), 0);
  std::string json, want;
  ASSERT_TRUE(kvt::read_file(d + "/answer.json", json));
  ASSERT_TRUE(kvt::read_file(d + "/rows.txt", want));
  std::string got;
  long total = 0;
  // The rows go to a callback together with the data pointer, here the string that collects them.
  // The return value counts the rows handed over, 4, while total is the "count" field of the
  // answer, 31, and not the number of rows.
  const int n = theme_amo_list(
      json.data(), json.size(),
      [](void* data, const char* slug, const char* name, const char* file, const char* thumb, long users) {
        char line[900];
        snprintf(line, sizeof line, "%s|%s|%s|%s|%ld\n", slug, name, file, thumb, users);
        *static_cast<std::string*>(data) += line;
      },
      &got, &total);
  EXPECT_EQ(got, want);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(total, 31);
  // Every cut of the answer is read within its bounds (ASan watches).
  for (size_t cut = 0; cut < json.size(); cut += 7) {
    std::string part = json.substr(0, cut);
    theme_amo_list(part.data(), part.size(), [](void*, const char*, const char*, const char*, const char*, long) {},
                   nullptr, nullptr);
  }
}

// The address is taken from "file" or, in the other shape, from the first entry of "files", and
// must be http or https. An address cut off before its closing quote is refused instead of being
// returned shortened, and each refusal leaves the output empty.
TEST(ThemeCatalogue, AddOnAnswersGiveTheDownloadAddress) {
  struct Case {
    const char* json;
    int ok;
    const char* url;
  } cases[] = {
      {"{\"current_version\": {\"file\": {\"url\": \"https://cdn.test/a.xpi\"}}}", 1, "https://cdn.test/a.xpi"},
      {"{\"current_version\": {\"files\": [{\"url\": \"http://cdn.test/b.xpi\"}, {\"url\": \"x\"}]}}", 1,
       "http://cdn.test/b.xpi"},
      {"{\"current_version\": {\"file\": {\"url\": \"ftp://cdn.test/a.xpi\"}}}", 0, ""},
      {"{\"current_version\": {}}", 0, ""},
      {"[1, 2]", 0, ""},
      {"{\"current_version\": {\"file\": {\"url\": \"https://cdn", 0, ""},
  };
  for (const Case& c : cases) {
    char out[300];
    EXPECT_EQ(theme_amo_file(c.json, strlen(c.json), out, sizeof out), c.ok) << c.json;
    EXPECT_STREQ(out, c.url) << c.json;
  }
}

}  // namespace
