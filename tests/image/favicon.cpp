// Page icons: ICO and CUR files made by icotool (BMP entries of depth 1, 4, 8, 24 and 32 with their AND masks,
// PNG entries) decode to the RGBA that icotool itself extracts; the entry choice; hostile BMP headers;
// the icon link chooser; fitting into the square; and the stored-block PNG writer read back by ImageMagick.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "image/favicon.h"
#include "support/kvtest.h"
#include "image/img_test.h"

namespace {

using imgt::Bytes;
using imgt::slurp;
const char* kConvert = "/usr/bin/convert";

struct Env {
  std::string dir;
  Zone* z = nullptr;
  bool tools = false;
};

Env& env() {
  static Env e;
  if (!e.z) {
    kvt::root();
    e.dir = kvt::tmpdir("fav");
    e.z = zone_create("fav-test", 256ull << 20);
    e.tools = kvt::have("icotool") && kvt::have(kConvert);
  }
  return e;
}

// RGBA bytes of a picture as ImageMagick reads it.
Bytes rgba_of(const std::string& file) {
  std::string out;
  kvt::run({kConvert, file, "-depth", "8", "rgba:-"}, &out);
  return Bytes(out.begin(), out.end());
}

std::string path(const std::string& name) { return env().dir + "/" + name; }

void make_png(const std::string& name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {kConvert};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("PNG32:" + path(name));
  ASSERT_EQ(kvt::run(argv), 0) << name;
}

// Decodes file and compares with what icotool extracts for the entry of the given width.
void expect_entry(const std::string& ico, int want_w, int depth) {
  Env& e = env();
  Bytes d = slurp(ico);
  int w = 0, h = 0;
  uint8_t* px = ico_decode_rgba(e.z, d.data(), (uint32_t)d.size(), &w, &h);
  ASSERT_NE(px, nullptr) << ico;
  EXPECT_EQ(w, want_w);
  EXPECT_EQ(h, want_w);
  std::string x = ico + ".x.png";
  std::vector<std::string> argv = {"icotool", "-x", "-w", std::to_string(want_w)};
  if (depth) argv.insert(argv.end(), {"-b", std::to_string(depth)});
  argv.insert(argv.end(), {"-o", x, ico});
  ASSERT_EQ(kvt::run(argv), 0);
  Bytes want = rgba_of(x);
  ASSERT_EQ(want.size(), (size_t)w * h * 4);
  size_t bad = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    if (want[i + 3] != px[i + 3]) bad++;
    else if (want[i + 3] && memcmp(&want[i], px + i, 3)) bad++;
  }
  EXPECT_EQ(bad, 0u) << ico;
  zone_free(px);
}

TEST(Ico, BmpEntriesOfEveryDepthMatchIcotool) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "icotool/convert not installed";
  // Translucent (32 bits), opaque with holes (24 bits), and few-colour pictures with holes (8, 4, 1 bits).
  make_png("t32.png", {"-size", "32x32", "xc:none", "-fill", "#ff000080", "-draw", "circle 16,16 16,3", "-fill",
                       "#2040ff", "-draw", "rectangle 2,2 9,9"});
  make_png("o24.png", {"-seed", "5", "-size", "32x32", "plasma:", "-fill", "none", "-draw", "color 0,0 point",
                       "(", "+clone", "-alpha", "extract", "-fill", "black", "-draw", "rectangle 20,20 31,31", ")",
                       "-compose", "copy_opacity", "-composite"});
  make_png("c8.png", {"-seed", "5", "-size", "48x48", "plasma:", "-colors", "200", "(", "-size", "48x48",
                      "xc:white", "+antialias", "-fill", "black", "-draw", "circle 24,24 24,40", "-negate", ")", "-alpha", "off",
                      "-compose", "copy_opacity", "-composite"});
  make_png("c4.png", {"-seed", "9", "-size", "24x24", "plasma:", "-colors", "12", "+dither", "(", "-size",
                      "24x24", "xc:white", "-fill", "black", "-draw", "rectangle 0,0 5,23", ")", "-alpha", "off",
                      "-compose", "copy_opacity", "-composite"});
  make_png("c1.png", {"-size", "16x16", "xc:red", "(", "-size", "16x16", "xc:white", "-fill", "black", "-draw",
                      "rectangle 0,12 15,15", "-draw", "rectangle 5,0 6,15", ")", "-alpha", "off", "-compose",
                      "copy_opacity", "-composite"});
  struct Case {
    const char* png;
    int w;
    const char* depth;
  } cases[] = {{"t32.png", 32, "32"}, {"o24.png", 32, "24"}, {"c8.png", 48, "8"}, {"c4.png", 24, "4"},
               {"c1.png", 16, "1"}};
  for (const Case& c : cases) {
    std::string ico = path(std::string(c.png) + ".ico");
    ASSERT_EQ(kvt::run({"icotool", "-c", "-b", c.depth, "-o", ico, path(c.png)}), 0);
    std::string list;
    kvt::run({"icotool", "-l", ico}, &list);
    SCOPED_TRACE(list);
    expect_entry(ico, c.w, 0);
  }
  // The depths icotool chose cover palettes of 1, 4 and 8 bits and 24 and 32-bit colour.
  std::string all;
  for (const Case& c : cases) {
    std::string list;
    kvt::run({"icotool", "-l", path(std::string(c.png) + ".ico")}, &list);
    all += list;
  }
  for (const char* depth : {"bit-depth=1 ", "bit-depth=4 ", "bit-depth=8 ", "bit-depth=24 ", "bit-depth=32 "})
    EXPECT_NE(all.find(depth), std::string::npos) << depth << "\n" << all;
}

TEST(Ico, ChoosesTheRightEntryAndReadsPngEntries) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "icotool/convert not installed";
  make_png("s16.png", {"-size", "16x16", "xc:green"});
  make_png("s32.png", {"-size", "32x32", "xc:none", "-fill", "#ff000080", "-draw", "circle 16,16 16,3"});
  make_png("s48.png", {"-size", "48x48", "xc:yellow"});
  make_png("s64.png", {"-size", "64x64", "xc:blue"});
  std::string a = path("three.ico");
  ASSERT_EQ(kvt::run({"icotool", "-c", "-o", a, path("s16.png"), path("s48.png"), path("s32.png")}), 0);
  expect_entry(a, 32, 0);
  // A PNG entry (stored raw) among BMP ones.
  std::string b = path("raw.ico");
  ASSERT_EQ(kvt::run({"icotool", "-c", "-o", b, path("s16.png"), "-r", path("s32.png"), path("s64.png")}), 0);
  Bytes d = slurp(b);
  int w, h;
  uint8_t* px = ico_decode_rgba(e.z, d.data(), (uint32_t)d.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  ASSERT_EQ(w, 32);
  Bytes want = rgba_of(path("s32.png"));
  EXPECT_EQ(memcmp(px, want.data(), want.size()), 0);
  zone_free(px);
  // Without a 32 or 48 entry, 24 and 64 tie at 32 points: the earlier wins.
  make_png("s24.png", {"-size", "24x24", "xc:red"});
  std::string c = path("tie.ico");
  ASSERT_EQ(kvt::run({"icotool", "-c", "-o", c, path("s64.png"), path("s24.png"), path("s16.png")}), 0);
  expect_entry(c, 64, 0);
  // A cursor with its hot spot.
  std::string cur = path("a.cur");
  ASSERT_EQ(kvt::run({"icotool", "-c", "--cursor", "-X", "3", "-Y", "4", "-o", cur, path("s32.png")}), 0);
  expect_entry(cur, 32, 0);
}

// A hand-made ICO with one BMP entry: header, palette and rows laid out by the arguments.
Bytes bmp_ico(int w, int h, int depth, uint32_t used, int pal_entries, uint32_t data_bytes) {
  const uint32_t hsize = 40;
  Bytes d(6 + 16, 0);
  d[2] = 1;
  d[4] = 1;
  d[6] = (uint8_t)w;
  d[7] = (uint8_t)h;
  d[12] = (uint8_t)depth;
  uint32_t off = 22;
  uint32_t stride = ((uint32_t)w * depth + 31) / 32 * 4;
  uint32_t mstride = ((uint32_t)w + 31) / 32 * 4;
  Bytes b(hsize, 0);
  auto put32 = [&](size_t o, uint32_t v) { memcpy(&b[o], &v, 4); };
  put32(0, hsize);
  put32(4, (uint32_t)w);
  put32(8, (uint32_t)(2 * h));
  b[12] = 1;
  b[14] = (uint8_t)depth;
  put32(32, used);
  for (int i = 0; i < pal_entries; i++) {
    b.push_back((uint8_t)(i * 40));  // B
    b.push_back(0x11);               // G
    b.push_back((uint8_t)(255 - i));  // R
    b.push_back(0);
  }
  size_t rows = b.size();
  b.resize(rows + stride * h + mstride * h, 0);
  // Pixel (0,0) is the top-left: the last stored row.
  if (depth == 8) b[rows + stride * (h - 1)] = 1;
  if (data_bytes) b.resize(data_bytes);
  uint32_t size = (uint32_t)b.size();
  memcpy(&d[14], &size, 4);
  memcpy(&d[18], &off, 4);
  d.insert(d.end(), b.begin(), b.end());
  return d;
}

TEST(Ico, HostileHeadersAreRefused) {
  Env& e = env();
  int w, h;
  // A sane 8-bit entry decodes; its top-left pixel takes palette entry 1.
  Bytes ok = bmp_ico(4, 4, 8, 2, 2, 0);
  uint8_t* px = ico_decode_rgba(e.z, ok.data(), (uint32_t)ok.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[0], 254);
  EXPECT_EQ(px[2], 40);
  EXPECT_EQ(px[3], 255);
  zone_free(px);
  // Colours-used far beyond 2^depth is capped: the 256-entry palette and rows still have to fit.
  Bytes capped = bmp_ico(4, 4, 8, 0xfffffff0u, 256, 0);
  px = ico_decode_rgba(e.z, capped.data(), (uint32_t)capped.size(), &w, &h);
  EXPECT_NE(px, nullptr);
  zone_free(px);
  struct Bad {
    const char* why;
    Bytes d;
  } bad[] = {
      {"palette claims more than the data", bmp_ico(4, 4, 8, 200, 2, 0)},
      {"huge palette count without the bytes", bmp_ico(4, 4, 8, 0xffffffffu, 2, 0)},
      {"rows cut short", bmp_ico(16, 16, 24, 0, 0, 40 + 100)},
      {"header size beyond the data", bmp_ico(4, 4, 24, 0, 0, 0)},
      {"16-bit depth", bmp_ico(4, 4, 16, 0, 0, 0)},
  };
  bad[3].d[22 + 3] = 0x7f;
  for (Bad& b : bad) {
    EXPECT_EQ(ico_decode_rgba(e.z, b.d.data(), (uint32_t)b.d.size(), &w, &h), nullptr) << b.why;
  }
  // Entry data outside the file, entry table beyond the file, bad type.
  Bytes out = ok;
  out[18] = 0xf0;
  out[21] = 0xff;
  EXPECT_EQ(ico_decode_rgba(e.z, out.data(), (uint32_t)out.size(), &w, &h), nullptr);
  Bytes many = ok;
  many[4] = 200;
  EXPECT_EQ(ico_decode_rgba(e.z, many.data(), (uint32_t)many.size(), &w, &h), nullptr);
  Bytes type = ok;
  type[2] = 3;
  EXPECT_EQ(ico_decode_rgba(e.z, type.data(), (uint32_t)type.size(), &w, &h), nullptr);
}

TEST(Ico, AlphaRules) {
  Env& e = env();
  int w, h;
  // 32 bits with every alpha byte 0: opaque.
  Bytes d = bmp_ico(2, 2, 32, 0, 0, 0);
  uint8_t* px = ico_decode_rgba(e.z, d.data(), (uint32_t)d.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  for (int i = 0; i < 4; i++) EXPECT_EQ(px[4 * i + 3], 255);
  zone_free(px);
  // 24 bits: transparent where the AND mask is set (top-left pixel: the last mask row, high bit).
  d = bmp_ico(2, 2, 24, 0, 0, 0);
  size_t mask = d.size() - 2 * 4;
  d[mask + 4] = 0x80;
  px = ico_decode_rgba(e.z, d.data(), (uint32_t)d.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[7], 255);
  zone_free(px);
  // Mask rows missing at the end of the data count as opaque.
  d.resize(d.size() - 8);
  uint32_t sz = (uint32_t)d.size() - 22;
  memcpy(&d[14], &sz, 4);
  px = ico_decode_rgba(e.z, d.data(), (uint32_t)d.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[3], 255);
  zone_free(px);
}

TEST(Favicon, LinkChoice) {
  char out[64];
  struct Case {
    const char* html;
    const char* want;
  } cases[] = {
      {"<html><head><link rel=\"icon\" href=\"/f.ico\" sizes=\"16x16\">"
       "<link rel=\"apple-touch-icon\" href=\"/t.png\" sizes=\"180x180\"></head>",
       "/t.png"},
      {"<head><link rel=\"mask-icon\" href=\"/m.svg\"><link rel='shortcut icon' href=/a.ico></head>", "/a.ico"},
      {"<head><link rel=icon href=a.ico><link rel=icon href=b.ico></head>", "a.ico"},
      {"<head><link rel=icon href=a.ico><link rel=icon type=image/svg+xml href=b></head>", "b"},
      {"<head><LINK REL=\"Icon\" HREF=\"x.png\" SIZES=\"300x300\"><link rel=icon href=y.png sizes=64x64>", "y.png"},
      {"<head></head><body><link rel=icon href=late.png>", nullptr},
      {"<head><link rel=stylesheet href=a.css><link rel=icon href=\"\"></head>", nullptr},
  };
  for (const Case& c : cases) {
    int r = fav_link(c.html, (int)strlen(c.html), out, sizeof out);
    if (!c.want) {
      EXPECT_EQ(r, 0) << c.html;
    } else {
      ASSERT_EQ(r, 1) << c.html;
      EXPECT_STREQ(out, c.want) << c.html;
    }
  }
  // The href is cut to the buffer.
  const char* h = "<link rel=icon href=/abcdefghij.png>";
  char small[6];
  ASSERT_EQ(fav_link(h, (int)strlen(h), small, sizeof small), 1);
  EXPECT_STREQ(small, "/abcd");
}

TEST(Favicon, FittingIntoTheSquare) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "convert not installed";
  struct Case {
    const char* geom;
    int size;
    int bx, by, bw, bh;  // where the picture lands
  } cases[] = {
      {"20x20", 32, 6, 6, 20, 20},
      {"10x10", 32, 0, 0, 32, 32},
      {"64x32", 32, 0, 8, 32, 16},
      {"32x64", 32, 8, 0, 16, 32},
  };
  for (const Case& c : cases) {
    std::string f = path(std::string("fit") + c.geom + ".png");
    ASSERT_EQ(kvt::run({kConvert, "-size", c.geom, "xc:#204060", "PNG32:" + f}), 0);
    Bytes d = slurp(f);
    uint8_t* px = fav_rgba(e.z, d.data(), (uint32_t)d.size(), c.size);
    ASSERT_NE(px, nullptr) << c.geom;
    for (int y = 0; y < c.size; y++)
      for (int x = 0; x < c.size; x++) {
        const uint8_t* p = px + (y * c.size + x) * 4;
        bool in = x >= c.bx && x < c.bx + c.bw && y >= c.by && y < c.by + c.bh;
        ASSERT_EQ(p[3], in ? 255 : 0) << c.geom << " " << x << "," << y;
        if (in) ASSERT_EQ(p[0] << 16 | p[1] << 8 | p[2], 0x204060);
      }
    zone_free(px);
  }
  // Averaging weights colour by alpha: a half-transparent red next to a transparent pixel stays red.
  std::string f = path("avg.png");
  ASSERT_EQ(kvt::run({kConvert, "-size", "256x2", "xc:none", "-fill", "#ff000080", "-draw", "rectangle 0,0 0,1",
                      "PNG32:" + f}),
            0);
  Bytes d = slurp(f);
  uint8_t* px = fav_rgba(e.z, d.data(), (uint32_t)d.size(), 128);
  ASSERT_NE(px, nullptr);
  const uint8_t* p = px + (63 * 128) * 4;  // the band is 128 x 1 at row 63
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[3], 128 / 2);
  zone_free(px);
  EXPECT_EQ(fav_rgba(e.z, d.data(), (uint32_t)d.size(), 7), nullptr);
  EXPECT_EQ(fav_rgba(e.z, d.data(), (uint32_t)d.size(), 129), nullptr);
}

TEST(Favicon, SvgAndIcoAndWebpKinds) {
  Env& e = env();
  const char* svg = "<svg xmlns='http://www.w3.org/2000/svg'><rect width='300' height='150' fill='red'/></svg>";
  uint8_t* px = fav_rgba(e.z, (const uint8_t*)svg, (uint32_t)strlen(svg), 16);
  ASSERT_NE(px, nullptr);
  // No size: rendered at the requested size over white, opaque; the 300x150 default squeezed into 16x16.
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[(15 * 16 + 15) * 4 + 1], 0);
  zone_free(px);
  Bytes ico = bmp_ico(4, 4, 8, 2, 2, 0);
  px = fav_rgba(e.z, ico.data(), (uint32_t)ico.size(), 8);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(px[3], 255);
  zone_free(px);
  if (e.tools) {
    // A GIF icon: its first image, transparent index kept transparent.
    std::string g = path("g.gif");
    ASSERT_EQ(kvt::run({kConvert, "-size", "16x16", "xc:#0000ff", "-fill", "black", "-draw", "rectangle 0,0 3,15",
                        "-transparent", "black", g}),
              0);
    Bytes d = slurp(g);
    px = fav_rgba(e.z, d.data(), (uint32_t)d.size(), 16);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[(8 * 16 + 10) * 4 + 2], 255);
    EXPECT_EQ(px[(8 * 16 + 10) * 4 + 3], 255);
    zone_free(px);
  }
  if (e.tools && kvt::have("cwebp")) {
    std::string f = path("w.png");
    kvt::run({kConvert, "-size", "40x20", "xc:#00ff00", "PNG32:" + f});
    ASSERT_EQ(kvt::run({"cwebp", "-quiet", "-lossless", f, "-o", f + ".webp"}), 0);
    Bytes d = slurp(f + ".webp");
    px = fav_rgba(e.z, d.data(), (uint32_t)d.size(), 20);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[(10 * 20 + 10) * 4 + 1], 255);
    EXPECT_EQ(px[3], 0);  // 40x20 becomes 20x10 centred: the top rows stay transparent
    zone_free(px);
  }
}

TEST(FavPng, StoredBlocksReadBackExactly) {
  Env& e = env();
  int w = 128, h = 128;
  Bytes rgba((size_t)w * h * 4);
  for (size_t i = 0; i < rgba.size(); i++) rgba[i] = (uint8_t)(i * 7 + (i >> 9));
  uint32_t raw = (4 * w + 1) * h;
  EXPECT_EQ(raw, 65664u);
  uint32_t need = raw + 5 * 2 + 63;
  Bytes buf(need);
  EXPECT_EQ(fav_png(rgba.data(), w, h, buf.data(), need - 1), 0u);
  ASSERT_EQ(fav_png(rgba.data(), w, h, buf.data(), need), need);
  // Two stored blocks: 65535 bytes, then a final one of 129.
  size_t b1 = 8 + 25 + 8 + 2;
  EXPECT_EQ(buf[b1], 0);
  EXPECT_EQ(buf[b1 + 1] | buf[b1 + 2] << 8, 65535);
  size_t b2 = b1 + 5 + 65535;
  EXPECT_EQ(buf[b2], 1);
  EXPECT_EQ(buf[b2 + 1] | buf[b2 + 2] << 8, 129);
  EXPECT_EQ(fav_png(rgba.data(), 0, 4, buf.data(), need), 0u);
  if (!e.tools) return;
  std::string f = path("out.png");
  ASSERT_TRUE(kvt::write_file(f, std::string(buf.begin(), buf.end())));
  if (kvt::have("pngcheck")) EXPECT_EQ(kvt::run({"pngcheck", "-q", f}), 0);
  EXPECT_TRUE(rgba_of(f) == rgba);
  // A 1x1 icon.
  uint8_t one[4] = {1, 2, 3, 4};
  uint32_t n = fav_png(one, 1, 1, buf.data(), 5 + 5 + 63);
  ASSERT_EQ(n, 73u);
  ASSERT_TRUE(kvt::write_file(f, std::string(buf.begin(), buf.begin() + n)));
  EXPECT_TRUE(rgba_of(f) == Bytes(one, one + 4));
}

}  // namespace
