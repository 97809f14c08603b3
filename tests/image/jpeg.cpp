// The JPEG decoder against libjpeg-turbo (djpeg -dct int -nosmooth) on files made with cjpeg and ImageMagick at
// test time: baseline, progressive, restart intervals, every chroma layout, grey, the DCT scales; the refusals
// and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "image/jpeg.h"
#include "support/kvtest.h"
#include "image/img_test.h"

namespace {

using imgt::Bytes;
using imgt::slurp;

struct Pic {
  int w = 0, h = 0;
  Bytes px;  // RGB24
};

// Two decodes of one picture give the same size and bytes; both are freed.
void expect_same_picture(uint8_t* a, int w1, int h1, uint8_t* b, int w2, int h2) {
  EXPECT_TRUE(a && b);
  EXPECT_EQ(w1, w2);
  EXPECT_EQ(h1, h2);
  if (a && b && w1 == w2 && h1 == h2) EXPECT_EQ(memcmp(a, b, (size_t)w1 * h1 * 3), 0);
  if (a) zone_free(a);
  if (b) zone_free(b);
}

// A photo-like picture: smooth gradients, edges and some texture.
const char* k_ppm = R"PY(
import sys, math, random
w, h = int(sys.argv[2]), int(sys.argv[3])
random.seed(5)
px = bytearray()
for y in range(h):
    for x in range(w):
        r = 128 + 100 * math.sin(x / 17.0) * math.cos(y / 23.0)
        g = (x * 255) // max(1, w - 1)
        b = 255 if (x // 24 + y // 24) % 2 else 40
        n = random.randint(-12, 12)
        px += bytes(max(0, min(255, int(v) + n)) for v in (r, g, b))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(px))
)PY";

std::string g_dir;

const std::string& dir() {
  if (g_dir.empty()) {
    kvt::root();
    g_dir = kvt::tmpdir("jpeg");
    EXPECT_EQ(kvt::run({kvt::python(), "-c", k_ppm, g_dir + "/src.ppm", "203", "157"}), 0);
    EXPECT_EQ(kvt::run({kvt::python(), "-c", k_ppm, g_dir + "/big.ppm", "1024", "768"}), 0);
  }
  return g_dir;
}

Bytes cjpeg(const std::vector<std::string>& opts, const std::string& src = "src.ppm") {
  std::vector<std::string> argv = {"cjpeg", "-quality", "92"};
  argv.insert(argv.end(), opts.begin(), opts.end());
  argv.push_back(dir() + "/" + src);
  std::string out;
  EXPECT_EQ(kvt::run(argv, &out), 0);
  return Bytes(out.begin(), out.end());
}

// Parses binary PPM or PGM into RGB24.
Pic parse_pnm(const std::string& s) {
  Pic p;
  p.px = imgt::pnm_rgb(s, &p.w, &p.h);
  return p;
}

Pic djpeg(const Bytes& f, const std::string& scale = "") {
  std::string path = dir() + "/in.jpg";
  kvt::write_file(path, std::string(f.begin(), f.end()));
  std::vector<std::string> argv = {"djpeg", "-dct", "int", "-nosmooth", "-ppm"};
  if (!scale.empty()) {
    argv.push_back("-scale");
    argv.push_back(scale);
  }
  argv.push_back(path);
  std::string out;
  kvt::run(argv, &out);
  return parse_pnm(out);
}

struct Diff {
  int max = 999;
  double psnr = 0;
};

Diff compare(const uint8_t* a, const Pic& ref) {
  Diff d;
  d.max = 0;
  double se = 0;
  size_t n = ref.px.size();
  for (size_t i = 0; i < n; i++) {
    int e = std::abs((int)a[i] - ref.px[i]);
    if (e > d.max) d.max = e;
    se += (double)e * e;
  }
  d.psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / (double)n));
  return d;
}

struct ZoneGuard {
  Zone* z = zone_create("jpeg test", 256u << 20);
  ~ZoneGuard() { zone_destroy(z); }
};

TEST(Jpeg, FullSizeMatchesLibjpeg) {
  ZoneGuard g;
  struct Case {
    const char* name;
    std::vector<std::string> opts;
    int kind;
  } cases[] = {
      {"baseline 4:2:0", {"-baseline"}, 1},
      {"4:2:2", {"-sample", "2x1"}, 1},
      {"4:4:4", {"-sample", "1x1"}, 1},
      {"4:1:1", {"-sample", "4x1"}, 1},
      {"4:4:0", {"-sample", "1x2"}, 1},
      {"grey", {"-grayscale"}, 1},
      {"optimised", {"-optimize"}, 1},
      {"restart rows", {"-restart", "1"}, 1},
      {"restart blocks", {"-restart", "5B"}, 1},
      {"progressive 4:2:0", {"-progressive"}, 2},
      {"progressive 4:4:4", {"-progressive", "-sample", "1x1"}, 2},
      {"progressive grey", {"-progressive", "-grayscale"}, 2},
      {"progressive restart", {"-progressive", "-restart", "3B"}, 2},
      {"rgb", {"-rgb"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = cjpeg(c.opts);
    EXPECT_EQ(jpeg_ok(f.data(), f.size()), c.kind);
    Pic ref = djpeg(f);
    ASSERT_EQ(ref.w, 203);
    int w = 0, h = 0;
    uint8_t* p = jpeg_decode(g.z, f.data(), f.size(), 0, 0, &w, &h);
    ASSERT_TRUE(p);
    ASSERT_EQ(w, 203);
    ASSERT_EQ(h, 157);
    Diff d = compare(p, ref);
    EXPECT_LE(d.max, 3);
    EXPECT_GE(d.psnr, 45.0);
    zone_free(p);
  }
  // ImageMagick's encoder as a second source.
  std::string path = dir() + "/im.jpg", out;
  ASSERT_EQ(kvt::run({"/usr/bin/convert", dir() + "/src.ppm", "-quality", "85", "-interlace", "JPEG", path}), 0);
  ASSERT_TRUE(kvt::read_file(path, out));
  Bytes f(out.begin(), out.end());
  int w = 0, h = 0;
  uint8_t* p = jpeg_decode(g.z, f.data(), f.size(), 0, 0, &w, &h);
  ASSERT_TRUE(p);
  Diff d = compare(p, djpeg(f));
  EXPECT_LE(d.max, 3);
  EXPECT_GE(d.psnr, 45.0);
  zone_free(p);
  EXPECT_EQ(zone_used(g.z), 0u);
}

TEST(Jpeg, ScalesMatchDjpegScale) {
  ZoneGuard g;
  for (int prog = 0; prog < 3; prog++) {
    // Chroma at full resolution: libjpeg scales each component's DCT to the output, the decoder keeps the
    // subsampling, so only 4:4:4 and grey compare sample for sample.
    Bytes f = prog == 1 ? cjpeg({"-progressive", "-sample", "1x1"}, "big.ppm")
              : prog == 2 ? cjpeg({"-grayscale"}, "big.ppm") : cjpeg({"-sample", "1x1"}, "big.ppm");
    for (int fct : {2, 4, 8}) {
      SCOPED_TRACE(std::to_string(prog) + " 1/" + std::to_string(fct));
      int ww = (1024 + fct - 1) / fct, wh = (768 + fct - 1) / fct;
      EXPECT_EQ(jpeg_scale(1024, 768, ww, wh), fct);
      Pic ref = djpeg(f, "1/" + std::to_string(fct));
      ASSERT_EQ(ref.w, ww);
      int w = 0, h = 0;
      uint8_t* p = jpeg_decode(g.z, f.data(), f.size(), ww, wh, &w, &h);
      ASSERT_TRUE(p);
      ASSERT_EQ(w, ww);
      ASSERT_EQ(h, wh);
      Diff d = compare(p, ref);
      EXPECT_LE(d.max, 3);
      EXPECT_GE(d.psnr, 44.0);
      zone_free(p);
    }
  }
  EXPECT_EQ(jpeg_scale(1000, 800, 300, 200), 2);
  EXPECT_EQ(jpeg_scale(1000, 800, 100, 100), 8);
  EXPECT_EQ(jpeg_scale(1000, 800, 0, 100), 1);
  // A wanted size between the DCT scales is reached through the box scaler.
  Bytes f = cjpeg({}, "big.ppm");
  int w = 0, h = 0;
  uint8_t* p = jpeg_decode(g.z, f.data(), f.size(), 300, 200, &w, &h);
  ASSERT_TRUE(p);
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 200);
  zone_free(p);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// The copy built for wider vector units and the baseline one are the same integer arithmetic: byte for byte the
// same pictures, at every scale, for every layout the fast paths take and the general one.
TEST(Jpeg, WideAndBaselineCodeAgree) {
  ZoneGuard g;
  if (!jpeg_wide(1)) GTEST_SKIP() << "no wider vector instructions on this processor";
  const std::vector<std::string> opts[] = {{"-sample", "2x2"}, {"-sample", "2x1"}, {"-sample", "1x1"},
                                           {"-sample", "4x1"}, {"-grayscale"},      {"-progressive"},
                                           {"-rgb"}};
  for (const auto& o : opts) {
    Bytes f = cjpeg(o, "big.ppm");
    for (int fct : {1, 2, 4, 8}) {
      SCOPED_TRACE(o[0] + " " + o.back() + " 1/" + std::to_string(fct));
      int ww = fct > 1 ? (1024 + fct - 1) / fct : 0, wh = fct > 1 ? (768 + fct - 1) / fct : 0;
      int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
      jpeg_wide(1);
      uint8_t* a = jpeg_decode(g.z, f.data(), f.size(), ww, wh, &w1, &h1);
      jpeg_wide(0);
      uint8_t* b = jpeg_decode(g.z, f.data(), f.size(), ww, wh, &w2, &h2);
      expect_same_picture(a, w1, h1, b, w2, h2);
    }
  }
  jpeg_wide(1);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Offset of the first marker m (FF m) after the SOI.
size_t find_marker(const Bytes& f, uint8_t m, size_t from = 2) {
  for (size_t i = from; i + 1 < f.size(); i++)
    if (f[i] == 0xff && f[i + 1] == m) return i;
  return std::string::npos;
}

TEST(Jpeg, RefusedFiles) {
  ZoneGuard g;
  int w = -7, h = -7;
  auto refused = [&](const Bytes& f) {
    return jpeg_ok(f.data(), f.size()) == 0 && !jpeg_decode(g.z, f.data(), f.size(), 0, 0, &w, &h);
  };
  EXPECT_TRUE(refused(cjpeg({"-arithmetic"})));
  Bytes base = cjpeg({"-sample", "1x1"});
  size_t sof = find_marker(base, 0xc0);
  ASSERT_NE(sof, std::string::npos);
  {  // 12-bit samples
    Bytes f = base;
    f[sof + 4] = 12;
    EXPECT_TRUE(refused(f));
  }
  for (uint8_t m : {0xc3, 0xc5, 0xc9, 0xcb, 0xcd, 0xcf}) {  // lossless, hierarchical, arithmetic
    Bytes f = base;
    f[sof + 1] = m;
    EXPECT_TRUE(refused(f)) << (int)m;
  }
  {  // CMYK
    std::string path = dir() + "/cmyk.jpg", out;
    ASSERT_EQ(kvt::run({"/usr/bin/convert", dir() + "/src.ppm", "-colorspace", "CMYK", path}), 0);
    ASSERT_TRUE(kvt::read_file(path, out));
    EXPECT_TRUE(refused(Bytes(out.begin(), out.end())));
  }
  {  // an over-subscribed Huffman table: three codes of length 1
    Bytes f = base;
    size_t dht = find_marker(f, 0xc4);
    ASSERT_NE(dht, std::string::npos);
    uint8_t* counts = f.data() + dht + 5;
    int k = 15;
    while (k > 0 && counts[k] < 3) k--;
    ASSERT_GT(k, 0);
    counts[k] -= 3;
    counts[0] += 3;
    EXPECT_TRUE(refused(f));
  }
  {  // a sequential scan naming one of three components
    Bytes f = base;
    size_t sos = find_marker(f, 0xda);
    f[sos + 4] = 1;
    EXPECT_TRUE(refused(f));
  }
  {  // zero width; a side beyond what the image records hold
    Bytes f = base;
    f[sof + 7] = f[sof + 8] = 0;
    EXPECT_TRUE(refused(f));
    f = base;
    f[sof + 7] = 0x80;
    f[sof + 8] = 0x10;
    EXPECT_TRUE(refused(f));
  }
  EXPECT_TRUE(refused(Bytes{0xff, 0xd8, 0xff}));
  EXPECT_EQ(w, -7);
  EXPECT_EQ(zone_used(g.z), 0u);
}

TEST(Jpeg, DamagedFilesDecodeWhatIsIntact) {
  ZoneGuard g;
  int w = 0, h = 0;
  {  // baseline cut at 60 %: the top rows still match
    Bytes f = cjpeg({"-sample", "1x1"});
    Pic ref = djpeg(f);
    Bytes cut(f.begin(), f.begin() + (long)(f.size() * 6 / 10));
    uint8_t* p = jpeg_decode(g.z, cut.data(), cut.size(), 0, 0, &w, &h);
    ASSERT_TRUE(p);
    Pic top = ref;
    top.px.resize(203 * 3 * 48);
    EXPECT_LE(compare(p, top).max, 3);
    zone_free(p);
  }
  {  // baseline 4:2:0 and 4:4:4 cut at several points: what the data did not reach is mid-grey, as djpeg gives it
    for (const char* sample : {"2x2", "1x1"}) {
      Bytes f = cjpeg({"-sample", sample});
      for (int tenth : {3, 6, 9}) {
        Bytes cut(f.begin(), f.begin() + (long)(f.size() * tenth / 10));
        Pic ref = djpeg(cut);
        ASSERT_EQ(ref.px.size(), 203u * 157 * 3);
        uint8_t* p = jpeg_decode(g.z, cut.data(), cut.size(), 0, 0, &w, &h);
        ASSERT_TRUE(p);
        // Rows of MCUs wholly past the cut are grey 128 in both; the row holding the cut may differ in the one MCU
        // whose data ran out, so it is left out of the comparison.
        const int mcu = sample[0] == '2' ? 16 : 8;
        int last_grey_from = 157;
        while (last_grey_from > 0) {
          bool grey = true;
          for (int i = (last_grey_from - 1) * 203 * 3; i < last_grey_from * 203 * 3 && grey; i++)
            grey = ref.px[i] == 128;
          if (!grey) break;
          last_grey_from--;
        }
        ASSERT_LT(last_grey_from, 157) << sample << " " << tenth;
        const int cut_row = last_grey_from / mcu * mcu;
        for (int i = (cut_row + mcu) * 203 * 3; i < 157 * 203 * 3; i++)
          ASSERT_LE(std::abs(p[i] - 128), 3) << sample << " " << i;  // chroma upsampling reaches across MCUs
        Pic top = ref;
        top.px.resize((size_t)cut_row * 203 * 3);
        EXPECT_LE(compare(p, top).max, 3) << sample << " " << tenth;
        zone_free(p);
      }
    }
  }
  {  // progressive cut inside its fourth scan (Cb AC) keeps the detail of the first three: the red channel,
     // which Cb does not touch, equals that of the file ended after three scans, and beats the first scan alone
    Bytes f = cjpeg({"-progressive"});
    size_t sos[5] = {2};
    for (int i = 1; i < 5; i++) sos[i] = find_marker(f, 0xda, sos[i - 1] + 2);
    ASSERT_NE(sos[4], std::string::npos);
    auto ended = [&](size_t at) {
      Bytes b(f.begin(), f.begin() + (long)at);
      b.push_back(0xff);
      b.push_back(0xd9);
      return b;
    };
    Bytes one = ended(sos[2]), three = ended(sos[4]);
    size_t next = find_marker(f, 0xda, sos[4] + 2);
    ASSERT_NE(next, std::string::npos);
    Bytes mid(f.begin(), f.begin() + (long)(sos[4] + (next - sos[4]) / 2));
    uint8_t* o = jpeg_decode(g.z, one.data(), one.size(), 0, 0, &w, &h);
    uint8_t* a = jpeg_decode(g.z, three.data(), three.size(), 0, 0, &w, &h);
    uint8_t* b = jpeg_decode(g.z, mid.data(), mid.size(), 0, 0, &w, &h);
    ASSERT_TRUE(o && a && b);
    int red_same = 1, red_one = 0;
    for (int i = 0; i < 203 * 157; i++) {
      red_same &= a[i * 3] == b[i * 3];
      red_one += a[i * 3] != o[i * 3];
    }
    EXPECT_TRUE(red_same);
    EXPECT_GT(red_one, 203 * 157 / 4);
    Pic full = djpeg(f);
    EXPECT_GT(compare(b, full).psnr, compare(a, full).psnr);
    EXPECT_GT(compare(a, full).psnr, compare(o, full).psnr);
    zone_free(o);
    zone_free(a);
    zone_free(b);
  }
  {  // restart markers every MCU row: damage between two of them spoils only that row of MCUs
    Bytes f = cjpeg({"-sample", "1x1", "-restart", "1"});
    uint8_t* good = jpeg_decode(g.z, f.data(), f.size(), 0, 0, &w, &h);
    size_t r3 = find_marker(f, 0xd3), r4 = find_marker(f, 0xd4);
    ASSERT_TRUE(good && r3 != std::string::npos && r4 != std::string::npos);
    Bytes d = f;
    for (size_t i = r3 + 2; i < r4; i += 3) d[i] = (uint8_t)(d[i] == 0x00 ? 0x01 : d[i] ^ 0x5a);
    for (size_t i = r3 + 2; i < r4; i++)
      if (d[i] == 0xff) d[i] = 0xfe;
    uint8_t* bad = jpeg_decode(g.z, d.data(), d.size(), 0, 0, &w, &h);
    ASSERT_TRUE(bad);
    // RST3 precedes MCU row 4 (rows 32-39); rows 40 on and rows before 32 are untouched.
    EXPECT_EQ(memcmp(good, bad, 203 * 3 * 32), 0);
    EXPECT_EQ(memcmp(good + 203 * 3 * 40, bad + 203 * 3 * 40, 203 * 3 * (157 - 40)), 0);
    EXPECT_NE(memcmp(good + 203 * 3 * 32, bad + 203 * 3 * 32, 203 * 3 * 8), 0);
    zone_free(good);
    zone_free(bad);
  }
  {  // component identifiers R, G, B without an Adobe marker: no colour conversion
    Bytes f = cjpeg({"-rgb", "-sample", "1x1"});
    size_t app14 = find_marker(f, 0xee);
    if (app14 != std::string::npos) f[app14 + 1] = 0xfe;  // turn it into a comment
    Pic ref = djpeg(cjpeg({"-rgb", "-sample", "1x1"}));
    uint8_t* p = jpeg_decode(g.z, f.data(), f.size(), 0, 0, &w, &h);
    ASSERT_TRUE(p);
    EXPECT_LE(compare(p, ref).max, 3);
    zone_free(p);
  }
  // Every truncation of a small progressive file is decoded or refused without touching memory outside it.
  Bytes f = cjpeg({"-progressive", "-restart", "2B"});
  for (size_t cut = 0; cut < f.size(); cut += 97) {
    uint8_t* p = jpeg_decode(g.z, f.data(), cut, 40, 30, &w, &h);
    if (p) zone_free(p);
  }
  EXPECT_EQ(zone_used(g.z), 0u);
}

// An 8 x 8 grey file with hand-made tables: DC one code, AC codes 00 EOB, 01 ZRL (F0), 10 run 0 size 1,
// 110 run 15 size 1; every quantiser 64.
Bytes tiny_jpeg(const std::vector<std::pair<uint32_t, int>>& codes) {
  Bytes f = {0xff, 0xd8, 0xff, 0xdb, 0, 67, 0};
  f.resize(f.size() + 64, 64);
  const uint8_t rest[] = {0xff, 0xc0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0,
                          0xff, 0xc4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0xff, 0xc4, 0, 23, 0x10, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0x00, 0xf0, 0x01, 0xf1,
                          0xff, 0xda, 0, 8, 1, 1, 0x00, 0, 63, 0};
  f.insert(f.end(), rest, rest + sizeof rest);
  uint32_t acc = 0;
  int n = 0;
  for (auto [v, bits] : codes)
    for (int i = bits - 1; i >= 0; i--) {
      acc = acc << 1 | ((v >> i) & 1);
      if (++n == 8) {
        f.push_back((uint8_t)acc);
        if (acc == 0xff) f.push_back(0);
        acc = 0;
        n = 0;
      }
    }
  if (n) f.push_back((uint8_t)(acc << (8 - n) | ((1 << (8 - n)) - 1)));
  f.push_back(0xff);
  f.push_back(0xd9);
  return f;
}

TEST(Jpeg, ZeroRunsAndTheEndOfTheBlock) {
  ZoneGuard g;
  int w = 0, h = 0;
  // DC 0; ZRL skips sixteen zeros; +1 at position 17; EOB. libjpeg reads it the same way.
  Bytes f = tiny_jpeg({{0, 1}, {1, 2}, {2, 2}, {1, 1}, {0, 2}});
  uint8_t* p = jpeg_decode(g.z, f.data(), f.size(), 0, 0, &w, &h);
  ASSERT_TRUE(p);
  Pic ref = djpeg(f);
  ASSERT_EQ(ref.w, 8);
  EXPECT_LE(compare(p, ref).max, 3);
  int flat = 1;
  for (int i = 0; i < 64 * 3; i++) flat &= p[i] == p[0];
  EXPECT_FALSE(flat);  // the coefficient after the zero run arrived
  zone_free(p);
  // Three ZRLs reach position 49; a run of 15 would pass 63: the block ends there, nothing is written past it.
  f = tiny_jpeg({{0, 1}, {1, 2}, {1, 2}, {1, 2}, {6, 3}, {1, 1}, {0, 2}});
  p = jpeg_decode(g.z, f.data(), f.size(), 0, 0, &w, &h);
  ASSERT_TRUE(p);
  zone_free(p);
  // Four ZRLs run past 63 at once.
  f = tiny_jpeg({{0, 1}, {1, 2}, {1, 2}, {1, 2}, {1, 2}, {2, 2}, {1, 1}});
  p = jpeg_decode(g.z, f.data(), f.size(), 0, 0, &w, &h);
  ASSERT_TRUE(p);
  zone_free(p);
}

TEST(Jpeg, PixelLimitAndZoneLimit) {
  // A 32000 x 32000 frame decoded whole is over the pixel limit; at 1/8 it fits but not a 64 KB zone.
  Bytes f = {0xff, 0xd8, 0xff, 0xc0, 0, 11, 8, 0x7d, 0x00, 0x7d, 0x00, 1, 1, 0x11, 0};
  const uint8_t dht[] = {0xff, 0xc4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  f.insert(f.end(), dht, dht + sizeof dht);
  const uint8_t dht2[] = {0xff, 0xc4, 0, 20, 0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  f.insert(f.end(), dht2, dht2 + sizeof dht2);
  const uint8_t sos[] = {0xff, 0xda, 0, 8, 1, 1, 0x00, 0, 63, 0};
  f.insert(f.end(), sos, sos + sizeof sos);
  f.resize(f.size() + 64, 0);
  EXPECT_EQ(jpeg_ok(f.data(), f.size()), 1);
  Zone* z = zone_create("jpeg small", 64 * 1024);
  int w = 0, h = 0;
  EXPECT_FALSE(jpeg_decode(z, f.data(), f.size(), 0, 0, &w, &h));
  EXPECT_FALSE(jpeg_decode(z, f.data(), f.size(), 4000, 4000, &w, &h));
  EXPECT_EQ(zone_used(z), 0u);
  zone_destroy(z);
}

TEST(Jpeg, AdobeTransformZeroIsRgb) {
  ZoneGuard g;
  if (!kvt::have("cjpeg") || !kvt::have("djpeg")) GTEST_SKIP() << "cjpeg/djpeg not installed";
  const int W = 53, H = 37;
  std::string ppm = "P6 " + std::to_string(W) + " " + std::to_string(H) + " 255\n";
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) ppm += {(char)(x * 4), (char)(y * 6), (char)((x * y) & 255)};
  std::string src = dir() + "/rgb.ppm", jpg = dir() + "/rgb.jpg", out;
  ASSERT_TRUE(kvt::write_file(src, ppm));
  ASSERT_EQ(kvt::run({"cjpeg", "-rgb", "-quality", "95", "-outfile", jpg, src}), 0);
  Bytes f = slurp(jpg);
  // Component identifiers R, G, B become 1, 2, 3 in the frame and the scan header; the Adobe marker stays.
  bool adobe = false;
  for (size_t i = 2; i + 4 < f.size(); i++) {
    if (f[i] != 0xff) continue;
    uint8_t m = f[i + 1];
    size_t len = (size_t)f[i + 2] << 8 | f[i + 3];
    if (m == 0xee) adobe = !memcmp(&f[i + 4], "Adobe", 5) && f[i + 4 + 11] == 0;
    if (m == 0xc0)
      for (int c = 0; c < 3; c++) f[i + 10 + 3 * c] = (uint8_t)(c + 1);
    if (m == 0xda) {
      for (int c = 0; c < 3; c++) f[i + 5 + 2 * c] = (uint8_t)(c + 1);
      break;
    }
    i += 1 + len;
  }
  ASSERT_TRUE(adobe);
  std::string patched = dir() + "/adobe0.jpg";
  ASSERT_TRUE(kvt::write_file(patched, std::string(f.begin(), f.end())));
  ASSERT_EQ(kvt::run({"djpeg", "-dct", "int", "-nosmooth", "-ppm", patched}, &out), 0);
  const Bytes ref = parse_pnm(out).px;
  ASSERT_EQ(ref.size(), (size_t)W * H * 3);
  int w = 0, h = 0;
  uint8_t* p = jpeg_decode(g.z, f.data(), (uint32_t)f.size(), 0, 0, &w, &h);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  int worst = 0;
  for (size_t i = 0; i < ref.size(); i++) worst = std::max(worst, std::abs((int)p[i] - ref[i]));
  EXPECT_LE(worst, 3);
  zone_free(p);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Offset of the n-th marker m (FF m) of a file, walking segments; npos when absent.
size_t segment(const Bytes& f, uint8_t m, int n = 0) {
  for (size_t i = 2; i + 4 <= f.size();) {
    if (f[i] != 0xff) return std::string::npos;
    uint8_t k = f[i + 1];
    if (k == m && n-- == 0) return i;
    size_t len = (size_t)f[i + 2] << 8 | f[i + 3];
    i += 2 + len;
    if (k == 0xda) {  // entropy-coded data: on to the next marker that is not a stuffed byte or a restart
      while (i + 1 < f.size() && !(f[i] == 0xff && f[i + 1] != 0 && (f[i + 1] < 0xd0 || f[i + 1] > 0xd7))) i++;
    }
  }
  return std::string::npos;
}

TEST(Jpeg, HeadersOutsideTheirRangesAreRefused) {
  ZoneGuard g;
  if (!kvt::have("cjpeg") || !kvt::have("djpeg")) GTEST_SKIP() << "cjpeg/djpeg not installed";
  const int W = 64, H = 48;
  std::string ppm = "P6 64 48 255\n";
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) ppm += {(char)(x * 4), (char)(y * 5), (char)((x ^ y) * 4)};
  std::string src = dir() + "/m.ppm";
  ASSERT_TRUE(kvt::write_file(src, ppm));
  auto make_jpeg = [&](const std::vector<std::string>& opts) {
    std::string out = dir() + "/m.jpg";
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), opts.begin(), opts.end());
    argv.insert(argv.end(), {"-outfile", out, src});
    EXPECT_EQ(kvt::run(argv), 0);
    return slurp(out);
  };
  Bytes seq = make_jpeg({"-sample", "1x1"}), prog = make_jpeg({"-progressive", "-sample", "1x1"});
  size_t sof = segment(seq, 0xc0), dht = segment(seq, 0xc4);
  ASSERT_NE(sof, std::string::npos);
  ASSERT_NE(dht, std::string::npos);
  struct Case {
    const char* name;
    Bytes f;
  };
  std::vector<Case> cases;
  {
    Bytes f = seq;
    size_t len = (size_t)f[sof + 2] << 8 | f[sof + 3];
    f.insert(f.begin() + (long)sof, seq.begin() + (long)sof, seq.begin() + (long)(sof + 2 + len));
    cases.push_back({"second frame header", f});
  }
  {
    Bytes f = seq;
    f[dht + 2] = 0, f[dht + 3] = 2 + 1 + 16 - 1;  // the counts do not fit the segment
    cases.push_back({"table counts cut", f});
  }
  {
    Bytes f(seq.begin(), seq.begin() + (long)segment(seq, 0xda));
    f.push_back(0xff), f.push_back(0xd9);
    cases.push_back({"end of image before any scan", f});
  }
  {
    Bytes f = seq;
    size_t sos = segment(f, 0xda);
    f[sos + 6] = 0x40 | (f[sos + 6] & 15);  // DC table 4
    cases.push_back({"DC table above 3", f});
  }
  // First scans of a colour and a grey progressive file, with every Huffman table of the matching sequential
  // file put in front, so that no case is refused only for want of a table.
  auto first_scan = [&](const Bytes& seqf, const Bytes& progf, size_t* ss) {
    Bytes tables;
    for (int k = 0; segment(seqf, 0xc4, k) != std::string::npos; k++) {
      size_t at = segment(seqf, 0xc4, k), len = (size_t)seqf[at + 2] << 8 | seqf[at + 3];
      tables.insert(tables.end(), seqf.begin() + (long)at, seqf.begin() + (long)(at + 2 + len));
    }
    size_t sos = segment(progf, 0xda);
    Bytes f = progf;
    f.insert(f.begin() + (long)sos, tables.begin(), tables.end());
    *ss = sos + tables.size() + 5 + 2 * f[sos + tables.size() + 4];  // spectral start, end, approximation bits
    int w = 0, h = 0;
    uint8_t* ok = jpeg_decode(g.z, f.data(), (uint32_t)f.size(), 0, 0, &w, &h);
    EXPECT_NE(ok, nullptr);
    zone_free(ok);
    return f;
  };
  size_t ss3 = 0, ss1 = 0;
  Bytes colour = first_scan(seq, prog, &ss3);
  Bytes grey = first_scan(make_jpeg({"-grayscale"}), make_jpeg({"-progressive", "-grayscale"}), &ss1);
  const struct {
    const char* name;
    bool one;  // the grey file's scan of one component
    int ss, se, al;
  } scans[] = {{"DC scan ending past 0", false, 0, 1, 0}, {"AC scan of three components", false, 1, 63, 0},
               {"start after end", true, 2, 1, 0},         {"spectral end 64", true, 1, 64, 0},
               {"low bit 14", true, 0, 0, 14}};
  for (const auto& sc : scans) {
    Bytes f = sc.one ? grey : colour;
    size_t at = sc.one ? ss1 : ss3;
    f[at] = (uint8_t)sc.ss, f[at + 1] = (uint8_t)sc.se, f[at + 2] = (uint8_t)sc.al;
    cases.push_back({sc.name, f});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int w = -3, h = -3;
    EXPECT_EQ(jpeg_ok(c.f.data(), (uint32_t)c.f.size()), 0);
    EXPECT_EQ(jpeg_decode(g.z, c.f.data(), (uint32_t)c.f.size(), 0, 0, &w, &h), nullptr);
    EXPECT_EQ(w, -3);
  }
  // A bad header after the first scan ends the file there: the picture of the scans before it.
  size_t third = segment(prog, 0xda, 2);
  ASSERT_NE(third, std::string::npos);
  Bytes bad = prog, cut(prog.begin(), prog.begin() + (long)third);
  bad[third + 5 + 2 * bad[third + 4] + 1] = 64;
  cut.push_back(0xff), cut.push_back(0xd9);
  int w = 0, h = 0;
  uint8_t* a = jpeg_decode(g.z, bad.data(), (uint32_t)bad.size(), 0, 0, &w, &h);
  uint8_t* b = jpeg_decode(g.z, cut.data(), (uint32_t)cut.size(), 0, 0, &w, &h);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(memcmp(a, b, (size_t)W * H * 3), 0);
  zone_free(a);
  zone_free(b);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Every coefficient sent in eleven successive-approximation scans, the deepest libjpeg writes: 44 scans in all.
std::string refined_script(int ncomp) {
  std::string all = ncomp == 3 ? "0,1,2" : "0", s;
  s += all + ": 0-0, 0, 10;\n";
  for (int al = 9; al >= 0; al--) s += all + ": 0-0, " + std::to_string(al + 1) + ", " + std::to_string(al) + ";\n";
  for (int c = 0; c < ncomp; c++) {
    s += std::to_string(c) + ": 1-63, 0, 10;\n";
    for (int al = 9; al >= 0; al--)
      s += std::to_string(c) + ": 1-63, " + std::to_string(al + 1) + ", " + std::to_string(al) + ";\n";
  }
  return s;
}

TEST(Jpeg, ScanWorkFilesRefinedToTheLastBitAreReadWhole) {
  ZoneGuard g;
  ASSERT_EQ(kvt::run({kvt::python(), "-c", k_ppm, dir() + "/p.ppm", "181", "139"}), 0);
  for (int ncomp : {1, 3}) {
    SCOPED_TRACE(ncomp);
    std::string script = dir() + "/scans.txt", jpg = dir() + "/r.jpg";
    ASSERT_TRUE(kvt::write_file(script, refined_script(ncomp)));
    // Chroma at full resolution: libjpeg shrinks each component's DCT to the output at 1/8, where the decoder
    // keeps the subsampling.
    std::vector<std::string> argv = {"cjpeg", "-quality", "95", "-scans", script, "-sample", "1x1"};
    if (ncomp == 1) argv.push_back("-grayscale");
    argv.insert(argv.end(), {"-outfile", jpg, dir() + "/p.ppm"});
    ASSERT_EQ(kvt::run(argv), 0);
    Bytes f = slurp(jpg);
    ASSERT_EQ(jpeg_ok(f.data(), f.size()), 2);
    for (int fct : {1, 8}) {
      SCOPED_TRACE(fct);
      std::vector<std::string> dj = {"djpeg", "-dct", "int", "-nosmooth", "-ppm"};
      if (fct > 1) dj.insert(dj.end(), {"-scale", "1/" + std::to_string(fct)});
      dj.push_back(jpg);
      std::string out;
      ASSERT_EQ(kvt::run(dj, &out), 0);
      Pic ref = parse_pnm(out);
      const int rw = ref.w;
      int ww = (181 + fct - 1) / fct, wh = (139 + fct - 1) / fct;
      ASSERT_EQ(rw, ww);
      int w = 0, h = 0;
      uint8_t* p = jpeg_decode(g.z, f.data(), f.size(), fct > 1 ? ww : 0, fct > 1 ? wh : 0, &w, &h);
      ASSERT_TRUE(p);
      ASSERT_EQ(w, ww);
      ASSERT_EQ(h, wh);
      Diff d = compare(p, ref);
      EXPECT_LE(d.max, 3);
      EXPECT_GE(d.psnr, 45.0);
      zone_free(p);
    }
  }
  EXPECT_EQ(zone_used(g.z), 0u);
}

// jpegtran rewrites a sequential file's very coefficients as progressive scans, so the decoder must give the
// same bytes for both: a wrong correction bit or a new coefficient put one place off changes a pixel here even
// where it stays within the bounds of the comparisons with djpeg. Quality 100 over noise leaves blocks with more
// nonzero coefficients than the bit buffer holds at once; the one-bit scans make runs of refinement over them.
TEST(Jpeg, ProgressiveScansGiveTheirSequentialFilesPixels) {
  ZoneGuard g;
  if (!kvt::have("jpegtran")) GTEST_SKIP() << "jpegtran not installed";
  const std::string script = dir() + "/tran.txt", seq_path = dir() + "/tran_seq.jpg";
  struct Script {
    const char* name;
    std::string text;  // empty: jpegtran's own progressive scans
  } scripts[] = {
      {"default", ""},
      {"eleven bits", refined_script(3)},
      {"one bit at a time in short bands",
       "0,1,2: 0-0, 0, 1;\n0: 1-9, 0, 3;\n0: 10-63, 0, 3;\n1: 1-63, 0, 2;\n2: 1-63, 0, 2;\n0,1,2: 0-0, 1, 0;\n"
       "0: 1-5, 3, 2;\n0: 6-63, 3, 2;\n0: 1-63, 2, 1;\n0: 1-63, 1, 0;\n1: 1-63, 2, 1;\n1: 1-63, 1, 0;\n"
       "2: 1-63, 2, 1;\n2: 1-63, 1, 0;\n"},
  };
  struct Source {
    const char* name;
    std::vector<std::string> opts, tran;
  } sources[] = {
      {"4:2:0 quality 92", {}, {}},
      {"4:4:4 quality 100", {"-quality", "100", "-sample", "1x1"}, {}},
      {"4:2:0 quality 100 restart", {"-quality", "100"}, {"-restart", "2B"}},
  };
  for (const Source& src : sources) {
    SCOPED_TRACE(src.name);
    Bytes seq = cjpeg(src.opts);
    ASSERT_TRUE(kvt::write_file(seq_path, std::string(seq.begin(), seq.end())));
    for (const Script& sc : scripts) {
      SCOPED_TRACE(sc.name);
      std::vector<std::string> argv = {"jpegtran", "-copy", "none"};
      argv.insert(argv.end(), src.tran.begin(), src.tran.end());
      if (sc.text.empty()) {
        argv.push_back("-progressive");
      } else {
        ASSERT_TRUE(kvt::write_file(script, sc.text));
        argv.insert(argv.end(), {"-scans", script});
      }
      argv.push_back(seq_path);
      std::string out;
      ASSERT_EQ(kvt::run(argv, &out), 0);
      Bytes prog(out.begin(), out.end());
      ASSERT_EQ(jpeg_ok(prog.data(), prog.size()), 2);
      for (int fct : {1, 2, 8}) {
        SCOPED_TRACE(fct);
        int ww = fct > 1 ? (203 + fct - 1) / fct : 0, wh = fct > 1 ? (157 + fct - 1) / fct : 0;
        int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
        uint8_t* a = jpeg_decode(g.z, seq.data(), seq.size(), ww, wh, &w1, &h1);
        uint8_t* b = jpeg_decode(g.z, prog.data(), prog.size(), ww, wh, &w2, &h2);
        expect_same_picture(a, w1, h1, b, w2, h2);
      }
    }
  }
  EXPECT_EQ(zone_used(g.z), 0u);
}

void put_seg(Bytes& f, uint8_t m, const Bytes& body) {
  f.insert(f.end(), {0xff, m, (uint8_t)((body.size() + 2) >> 8), (uint8_t)(body.size() + 2)});
  f.insert(f.end(), body.begin(), body.end());
}

// A 64 x 64 grey progressive file: a DC scan, then DC refinement scans whose bits are all ones, the first
// `ones` of them at bit 0 and the rest at bits 1 to 12 in turn.
Bytes dc_scans(int total, int ones) {
  Bytes f = {0xff, 0xd8};
  Bytes q = {0x00};
  q.insert(q.end(), 64, 8);
  put_seg(f, 0xdb, q);
  Bytes dht = {0x00, 1};  // DC table 0: one code of length 1, category 0
  dht.insert(dht.end(), 15, 0);
  dht.push_back(0);
  put_seg(f, 0xc4, dht);
  put_seg(f, 0xc2, {8, 0, 64, 0, 64, 1, 1, 0x11, 0});
  put_seg(f, 0xda, {1, 1, 0x00, 0, 0, 0x00});
  f.insert(f.end(), 8, 0x00);  // 64 blocks, one bit each
  for (int i = 0; i < total; i++) {
    int al = i < ones ? 0 : 1 + (i - ones) % 12;
    put_seg(f, 0xda, {1, 1, 0x00, 0, 0, (uint8_t)(0x10 | al)});
    for (int k = 0; k < 8; k++) f.insert(f.end(), {0xff, 0x00});
  }
  f.insert(f.end(), {0xff, 0xd9});
  return f;
}

TEST(Jpeg, ScanWorkDcScansPastSixteenPassesAreNotReadAtOneEighth) {
  // At 1/8 a block costs one coefficient, so a frame of a billion pixels fits the pixel limit, and each extra DC
  // scan walks every block again whatever its data holds: a file of a few kilobytes held the task for most of a
  // minute. A conforming file sends a DC value in at most 14 scans; later ones are left unread at this scale.
  ZoneGuard g;
  Bytes many = dc_scans(40, 15), ended = dc_scans(15, 15);
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  uint8_t* a = jpeg_decode(g.z, ended.data(), ended.size(), 8, 8, &w1, &h1);
  uint8_t* b = jpeg_decode(g.z, many.data(), many.size(), 8, 8, &w2, &h2);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(w1, 8);
  ASSERT_EQ(w2, 8);
  EXPECT_EQ(a[0], 129);  // DC 1 at quantiser 8
  EXPECT_EQ(memcmp(a, b, 8 * 8 * 3), 0);
  zone_free(a);
  zone_free(b);
  // At full size the same scans are cheap next to the AC work a conforming file may carry, and all are read.
  b = jpeg_decode(g.z, many.data(), many.size(), 0, 0, &w2, &h2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b[0], 255);
  zone_free(b);
  EXPECT_EQ(zone_used(g.z), 0u);
}

}  // namespace

TEST(Jpeg, ScansPastTheHundredthAreNotRead) {
  // A progressive file with thousands of extra AC scans of noise decodes as the same file ended after its
  // hundredth scan: later scans are not read at all.
  ZoneGuard g;
  Bytes f = cjpeg({"-progressive", "-grayscale"});
  size_t first_ac = std::string::npos, n = 0;
  for (size_t at = find_marker(f, 0xda, 2); at != std::string::npos; at = find_marker(f, 0xda, at + 2)) {
    n++;
    if (first_ac == std::string::npos && f[at + 7] >= 1 && (f[at + 9] >> 4) == 0) first_ac = at;
  }
  ASSERT_NE(first_ac, std::string::npos);
  ASSERT_LT(n, 100u);
  const size_t hdr = 2 + ((size_t)f[first_ac + 2] << 8 | f[first_ac + 3]);
  Bytes many(f.begin(), f.end() - 2);
  std::vector<size_t> starts;
  uint32_t seed = 1;
  for (int i = 0; i < 3000; i++) {
    starts.push_back(many.size());
    many.insert(many.end(), f.begin() + (long)first_ac, f.begin() + (long)(first_ac + hdr));
    for (int k = 0; k < 64; k++) {
      seed = seed * 1103515245u + 12345u;
      uint8_t b = (uint8_t)(seed >> 16);
      many.push_back(b == 0xff ? 0x7f : b);
    }
  }
  Bytes ended(many.begin(), many.begin() + (long)starts[100 - n]);
  for (Bytes* b : {&many, &ended}) {
    b->push_back(0xff);
    b->push_back(0xd9);
  }
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  uint8_t* a = jpeg_decode(g.z, ended.data(), ended.size(), 0, 0, &w1, &h1);
  uint8_t* b = jpeg_decode(g.z, many.data(), many.size(), 0, 0, &w2, &h2);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(w1, w2);
  ASSERT_EQ(h1, h2);
  EXPECT_EQ(memcmp(a, b, (size_t)w1 * h1 * 3), 0);
}
