// Second look at the decoders: bounds on the work a small hostile file can cause (progressive JPEG scans over a
// frame shown at 1/8, SVG references to large groups) with the conforming files on the near side of each bound
// still decoded as libjpeg and the renderer's own rules decode them; the WebP front end at wanted widths past the
// scaler's widest row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "image/jpeg.h"
#include "image/png.h"
#include "image/svg.h"
#include "image/webp.h"
#include "support/kvtest.h"
#include "image/img_test.h"

namespace {

using imgt::Bytes;
using imgt::pnm_rgb;
using imgt::slurp;

struct Env {
  std::string dir;
  Zone* z = nullptr;
};

Env& env() {
  static Env e;
  if (!e.z) {
    kvt::root();
    e.dir = kvt::tmpdir("review2");
    e.z = zone_create("review2", 256ull << 20);
  }
  return e;
}

// ---------------------------------------------------------------------------------------------------------------
// JPEG

const char* k_photo = R"PY(
import sys, math, random
w, h = int(sys.argv[2]), int(sys.argv[3])
random.seed(9)
px = bytearray()
for y in range(h):
    for x in range(w):
        r = 128 + 100 * math.sin(x / 9.0) * math.cos(y / 13.0)
        g = (x * 255) // max(1, w - 1)
        b = 230 if (x // 11 + y // 11) % 2 else 30
        n = random.randint(-10, 10)
        px += bytes(max(0, min(255, int(v) + n)) for v in (r, g, b))
open(sys.argv[1], "wb").write(b"P6\n%d %d\n255\n" % (w, h) + bytes(px))
)PY";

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

struct Cmp {
  int max = 999;
  double psnr = 0;
};

Cmp compare(const uint8_t* a, const Bytes& ref) {
  Cmp d;
  d.max = 0;
  double se = 0;
  for (size_t i = 0; i < ref.size(); i++) {
    int e = std::abs((int)a[i] - ref[i]);
    d.max = e > d.max ? e : d.max;
    se += (double)e * e;
  }
  d.psnr = se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / (se / (double)ref.size()));
  return d;
}

TEST(JpegScanWork, FilesRefinedToTheLastBitAreReadWhole) {
  Env& e = env();
  ASSERT_EQ(kvt::run({kvt::python(), "-c", k_photo, e.dir + "/p.ppm", "181", "139"}), 0);
  for (int ncomp : {1, 3}) {
    SCOPED_TRACE(ncomp);
    std::string script = e.dir + "/scans.txt", jpg = e.dir + "/r.jpg";
    ASSERT_TRUE(kvt::write_file(script, refined_script(ncomp)));
    // Chroma at full resolution: libjpeg shrinks each component's DCT to the output at 1/8, where the decoder
    // keeps the subsampling.
    std::vector<std::string> argv = {"cjpeg", "-quality", "95", "-scans", script, "-sample", "1x1"};
    if (ncomp == 1) argv.push_back("-grayscale");
    argv.insert(argv.end(), {"-outfile", jpg, e.dir + "/p.ppm"});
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
      int rw, rh;
      Bytes ref = pnm_rgb(out, &rw, &rh);
      int ww = (181 + fct - 1) / fct, wh = (139 + fct - 1) / fct;
      ASSERT_EQ(rw, ww);
      int w = 0, h = 0;
      uint8_t* p = jpeg_decode(e.z, f.data(), f.size(), fct > 1 ? ww : 0, fct > 1 ? wh : 0, &w, &h);
      ASSERT_TRUE(p);
      ASSERT_EQ(w, ww);
      ASSERT_EQ(h, wh);
      Cmp d = compare(p, ref);
      EXPECT_LE(d.max, 3);
      EXPECT_GE(d.psnr, 45.0);
      zone_free(p);
    }
  }
  EXPECT_EQ(zone_used(e.z), 0u);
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

TEST(JpegScanWork, DcScansPastSixteenPassesAreNotReadAtOneEighth) {
  // At 1/8 a block costs one coefficient, so a frame of a billion pixels fits the pixel limit, and each extra DC
  // scan walks every block again whatever its data holds: a file of a few kilobytes held the task for most of a
  // minute. A conforming file sends a DC value in at most 14 scans; later ones are left unread at this scale.
  Env& e = env();
  Bytes many = dc_scans(40, 15), ended = dc_scans(15, 15);
  int w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  uint8_t* a = jpeg_decode(e.z, ended.data(), ended.size(), 8, 8, &w1, &h1);
  uint8_t* b = jpeg_decode(e.z, many.data(), many.size(), 8, 8, &w2, &h2);
  ASSERT_TRUE(a && b);
  ASSERT_EQ(w1, 8);
  ASSERT_EQ(w2, 8);
  EXPECT_EQ(a[0], 129);  // DC 1 at quantiser 8
  EXPECT_EQ(memcmp(a, b, 8 * 8 * 3), 0);
  zone_free(a);
  zone_free(b);
  // At full size the same scans are cheap next to the AC work a conforming file may carry, and all are read.
  b = jpeg_decode(e.z, many.data(), many.size(), 0, 0, &w2, &h2);
  ASSERT_TRUE(b);
  EXPECT_EQ(b[0], 255);
  zone_free(b);
  EXPECT_EQ(zone_used(e.z), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// SVG

uint32_t at(const uint8_t* px, int w, int x, int y) {
  const uint8_t* p = px + ((size_t)y * w + x) * 3;
  return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
}

TEST(SvgUse, WhatReferencesDrawIsBounded) {
  // A group of 500 shapes referenced 1000 times would draw half a million shapes (minutes for a 40 KB file on a
  // larger canvas). The drawing stops as at a list limit; what was drawn stays.
  Env& e = env();
  std::string d = "<svg width='16' height='16'><defs><g id='a'><rect width='1' height='1' fill='#0000ff'/>";
  for (int i = 0; i < 499; i++) d += "<rect width='1' height='1' fill='none'/>";
  d += "</g></defs>";
  for (int i = 0; i < 1000; i++) d += "<use href='#a'/>";
  d += "<rect x='8' y='8' width='8' height='8' fill='#00ff00'/></svg>";
  uint8_t* px = svg_render(e.z, d.data(), (uint32_t)d.size(), 0xffffff, 16, 16);
  ASSERT_TRUE(px);
  EXPECT_EQ(at(px, 16, 0, 0), 0x0000ffu);
  EXPECT_EQ(at(px, 16, 12, 12), 0xffffffu);
  zone_free(px);
  // A symbol of some 6 KB referenced a hundred times draws every copy.
  std::string s = "<svg width='100' height='4'><defs><symbol id='s'><rect width='1' height='4' fill='#00ff00'/>";
  for (int i = 0; i < 150; i++) s += "<rect width='1' height='1' fill='none'/>";
  s += "</symbol></defs>";
  for (int i = 0; i < 100; i++) s += "<use href='#s' x='" + std::to_string(i) + "'/>";
  s += "</svg>";
  px = svg_render(e.z, s.data(), (uint32_t)s.size(), 0xffffff, 100, 4);
  ASSERT_TRUE(px);
  for (int x = 0; x < 100; x++) EXPECT_EQ(at(px, 100, x, 2), 0x00ff00u) << x;
  zone_free(px);
  EXPECT_EQ(zone_used(e.z), 0u);
}

TEST(SvgStyleSheet, SelectorListsAreBounded) {
  // Each element is tried against every selector of the sheet: 650 KB of selector lists over 2000 shapes took 23
  // seconds. A rule past 1024 selectors (or 16 KB of selector text) is left out like a rule past the 96th.
  Env& e = env();
  std::string list;
  for (int i = 0; i < 2000; i++) list += (i ? ",.x" : ".x") + std::to_string(i);
  std::string d = "<svg width='8' height='8'><style>.a{fill:#0000ff}</style><style>" + list +
                  "{fill:#ff0000}</style><rect class='a x1999' width='8' height='8'/></svg>";
  uint8_t* px = svg_render(e.z, d.data(), (uint32_t)d.size(), 0xffffff, 8, 8);
  ASSERT_TRUE(px);
  EXPECT_EQ(at(px, 8, 4, 4), 0x0000ffu);
  zone_free(px);
  // 96 rules of ten selectors each all apply.
  std::string sheet;
  for (int r = 0; r < 96; r++) {
    for (int k = 0; k < 10; k++) sheet += (k ? ",.c" : ".c") + std::to_string(r * 10 + k);
    sheet += "{fill:#" + std::string(r == 95 ? "00ff00" : "ff0000") + "}";
  }
  d = "<svg width='8' height='8'><style>" + sheet + "</style><rect class='c959' width='8' height='8'/></svg>";
  px = svg_render(e.z, d.data(), (uint32_t)d.size(), 0xffffff, 8, 8);
  ASSERT_TRUE(px);
  EXPECT_EQ(at(px, 8, 4, 4), 0x00ff00u);
  zone_free(px);
  EXPECT_EQ(zone_used(e.z), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// WebP

TEST(WebpFrontEnd, WantedWidthPastTheScalerGivesItsRows) {
  // The scaler writes rows of at most 4096 pixels; the result says so, as the PNG and JPEG decoders do.
  Env& e = env();
  if (!kvt::have("cwebp")) GTEST_SKIP() << "cwebp missing";
  std::string png = e.dir + "/w.png", wp = e.dir + "/w.webp";
  ASSERT_EQ(kvt::run({"/usr/bin/convert", "-size", "7x2", "gradient:red-blue", png}), 0);
  ASSERT_EQ(kvt::run({"cwebp", "-quiet", "-lossless", png, "-o", wp}), 0);
  Bytes f = slurp(wp);
  int w = 0, h = 0;
  uint8_t* own = webp_decode(e.z, f.data(), (uint32_t)f.size(), 0xffffff, 0, 0, &w, &h);
  ASSERT_TRUE(own);
  ASSERT_EQ(w, 7);
  ASSERT_EQ(h, 2);
  std::vector<uint8_t> want((size_t)4096 * 2 * 3);
  rgb_scale(own, 7, 2, want.data(), 5000, 2);
  zone_free(own);
  uint8_t* big = webp_decode(e.z, f.data(), (uint32_t)f.size(), 0xffffff, 5000, 2, &w, &h);
  ASSERT_TRUE(big);
  EXPECT_EQ(w, 4096);
  EXPECT_EQ(h, 2);
  if (w == 4096) EXPECT_EQ(memcmp(big, want.data(), want.size()), 0);
  zone_free(big);
  EXPECT_EQ(zone_used(e.z), 0u);
}

}  // namespace
