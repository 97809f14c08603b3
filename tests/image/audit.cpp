// VP8 frames split into several token partitions. cwebp always writes one, so the frames come from libvpx's
// encoder (vpxenc --token-parts) wrapped in a RIFF container; dwebp decodes the same file as the reference.
// Partition sizes that run past the data, in the last partition or one in the middle, are cut at its end.
// The front end's compositing over a coloured background against dwebp's RGBA, the size probe on each first
// chunk kind, the pixel limit read from lossless and lossy frame headers, and uncompressed ALPH chunks that
// are empty, short or whole.
// Then lossless streams written bit by bit for the refusals cwebp never produces: a repeated transform,
// back-references before the first pixel or past the last, a stream cut short, a colour index past its table.
// The SVG renderer's list limits: 96 style rules, 48 gradients, 32 nested groups, 32,768 edges. Last, a JPEG
// whose Adobe marker says RGB (transform 0) under plain component numbers is not colour-converted, as in djpeg,
// and the marker checks: a second frame header, short tables, scan headers outside their ranges. And the GIF
// screen sides: 4096 for a still, 2048 for an animation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "image/gif.h"
#include "image/jpeg.h"
#include "image/svg.h"
#include "image/webp.h"
#include "support/kvtest.h"
#include "image/img_test.h"

namespace {

using imgt::Bytes;
using imgt::Bits;
using imgt::slurp;

struct Env {
  std::string dir;
  Zone* z = nullptr;
  bool tools = false;
  bool vpx = false;
};

Env& env() {
  static Env e;
  if (!e.z) {
    kvt::root();
    e.dir = kvt::tmpdir("vp8parts");
    e.z = zone_create("vp8 partitions", 256ull << 20);
    e.tools = kvt::have("dwebp") && kvt::have("/usr/bin/convert");
    e.vpx = kvt::have("vpxenc");
  }
  return e;
}

// A textured 4:2:0 picture as one-frame Y4M, odd sizes allowed.
std::string y4m(int w, int h) {
  std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 C420jpeg\nFRAME\n";
  uint32_t r = 12345;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      r = r * 1103515245u + 12345u;
      s += (char)((x * 3 + y * 2 + ((x / 9 + y / 7) & 1) * 60 + (r >> 27)) & 255);
    }
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  for (int p = 0; p < 2; p++)
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++) s += (char)(p ? 128 + (x - y) % 90 : 90 + (x * y) % 70);
  return s;
}

// One key frame with 2^log2 token partitions, as a lossy WebP file.
Bytes vp8_with_parts(int w, int h, int log2) {
  Env& e = env();
  std::string base = e.dir + "/f" + std::to_string(w) + "x" + std::to_string(h) + "p" + std::to_string(log2);
  EXPECT_TRUE(kvt::write_file(base + ".y4m", y4m(w, h)));
  std::string out;
  EXPECT_EQ(kvt::run({"vpxenc", "--quiet", "--codec=vp8", "--limit=1", "--ivf", "--good", "--end-usage=q",
                      "--cq-level=8", "--token-parts=" + std::to_string(log2), "-o", base + ".ivf", base + ".y4m"},
                     &out),
            0);
  Bytes ivf = slurp(base + ".ivf");
  if (ivf.size() < 44) return {};
  uint32_t n = ivf[32] | ivf[33] << 8 | ivf[34] << 16 | (uint32_t)ivf[35] << 24;
  if (ivf.size() < 44 + (size_t)n) return {};
  Bytes f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
  for (int i = 0; i < 4; i++) f.push_back((uint8_t)(n >> (8 * i)));
  f.insert(f.end(), ivf.begin() + 44, ivf.begin() + 44 + n);
  if (n & 1) f.push_back(0);
  uint32_t rs = (uint32_t)f.size() - 8;
  for (int i = 0; i < 4; i++) f[4 + i] = (uint8_t)(rs >> (8 * i));
  return f;
}

// The Y, U and V planes, rows packed, as dwebp -yuv writes them.
Bytes planes(const Vp8Frame& fr) {
  Bytes got;
  for (int y = 0; y < fr.height; y++) got.insert(got.end(), fr.y + y * fr.ystride, fr.y + y * fr.ystride + fr.width);
  int cw = (fr.width + 1) / 2, ch = (fr.height + 1) / 2;
  for (uint8_t* pl : {fr.u, fr.v})
    for (int y = 0; y < ch; y++) got.insert(got.end(), pl + y * fr.cstride, pl + y * fr.cstride + cw);
  return got;
}

Bytes dwebp(const Bytes& f, const char* kind) {
  Env& e = env();
  std::string in = e.dir + "/ref.webp", out = e.dir + "/ref.out";
  EXPECT_TRUE(kvt::write_file(in, std::string(f.begin(), f.end())));
  EXPECT_EQ(kvt::run({"dwebp", "-quiet", in, kind, "-o", out}), 0);
  Bytes d = slurp(out);
  if (!strcmp(kind, "-pam")) {
    std::string s(d.begin(), d.end());
    size_t at = s.find("ENDHDR\n");
    return at == std::string::npos ? Bytes() : Bytes(d.begin() + (long)at + 7, d.end());
  }
  return d;
}

uint32_t u24(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16; }

TEST(Vp8Partitions, TwoFourAndEightMatchDwebp) {
  Env& e = env();
  if (!e.tools || !e.vpx) GTEST_SKIP() << "vpxenc/dwebp not installed";
  struct Case {
    int w, h, log2;
  } cases[] = {{128, 144, 1}, {128, 144, 2}, {128, 144, 3}, {117, 93, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " partitions " + std::to_string(1 << c.log2));
    Bytes f = vp8_with_parts(c.w, c.h, c.log2);
    ASSERT_GT(f.size(), 20u);
    const uint8_t* v = f.data() + 20;
    uint32_t len = f[16] | f[17] << 8 | f[18] << 16 | (uint32_t)f[19] << 24;
    Vp8Frame fr;
    ASSERT_TRUE(vp8_decode(e.z, v, len, &fr));
    EXPECT_TRUE(planes(fr) == dwebp(f, "-yuv"));
    zone_free(fr.y);
    int w = 0, h = 0;
    uint8_t* p = webp_decode_rgba(e.z, f.data(), (uint32_t)f.size(), &w, &h);
    ASSERT_NE(p, nullptr);
    Bytes want = dwebp(f, "-pam");
    ASSERT_EQ(want.size(), (size_t)w * h * 4);
    EXPECT_EQ(memcmp(p, want.data(), want.size()), 0);
    zone_free(p);
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

// Eight partitions over nine macroblock rows (row r reads partition r & 7). Damage reaching partition 3 on
// leaves rows 0-2 as they were: luma lines 0-39 stay exact (the loop filter of row 3 reaches back 3 lines).
TEST(Vp8Partitions, SizesPastTheDataAreCutAtItsEnd) {
  Env& e = env();
  if (!e.tools || !e.vpx) GTEST_SKIP() << "vpxenc/dwebp not installed";
  Bytes f = vp8_with_parts(128, 144, 3);
  ASSERT_GT(f.size(), 20u);
  uint32_t n = f[16] | f[17] << 8 | f[18] << 16 | (uint32_t)f[19] << 24;
  Bytes frame(f.begin() + 20, f.begin() + 20 + n);
  uint32_t first = u24(frame.data()) >> 5;
  size_t table = 10 + first, data0 = table + 21;
  ASSERT_LT(data0, frame.size());
  size_t start3 = data0 + u24(&frame[table]) + u24(&frame[table + 3]) + u24(&frame[table + 6]);
  ASSERT_LT(start3 + 16, frame.size());

  Vp8Frame ref;
  ASSERT_TRUE(vp8_decode(e.z, frame.data(), (uint32_t)frame.size(), &ref));
  Bytes good = planes(ref);
  zone_free(ref.y);
  const size_t lines = 40 * 128;

  struct Case {
    const char* name;
    Bytes data;
  };
  std::vector<Case> cases;
  {  // cut inside partition 3: its size and every later one run past the end
    cases.push_back({"cut in partition 3", Bytes(frame.begin(), frame.begin() + (long)start3 + 16)});
  }
  {  // partition 2 claims the largest size there is: it runs to the end, partitions 3-7 are left empty
    Bytes d = frame;
    d[table + 6] = d[table + 7] = d[table + 8] = 0xff;
    cases.push_back({"partition 2 past the end", d});
  }
  {  // every size at its largest, data cut early as well
    Bytes d(frame.begin(), frame.begin() + (long)start3 + 5);
    for (size_t i = table; i < data0; i++) d[i] = 0xff;
    cases.push_back({"every size past the end", d});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The vector holds exactly the damaged frame, so the sanitizer sees any read past its end.
    Vp8Frame fr;
    ASSERT_TRUE(vp8_decode(e.z, c.data.data(), (uint32_t)c.data.size(), &fr));
    Bytes got = planes(fr);
    zone_free(fr.y);
    ASSERT_EQ(got.size(), good.size());
    if (strcmp(c.name, "every size past the end")) {
      EXPECT_EQ(memcmp(got.data(), good.data(), lines), 0);
      EXPECT_NE(memcmp(got.data() + lines, good.data() + lines, 128 * 144 - lines), 0);
    }
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// ---------------------------------------------------------------------------------------------------------------
// Container and front end.

// Runs cwebp on a picture ImageMagick draws; returns the file.
Bytes cwebp(const std::string& name, const std::vector<std::string>& draw, const std::vector<std::string>& opts) {
  Env& e = env();
  std::string png = e.dir + "/" + name + ".png", out = e.dir + "/" + name + ".webp";
  std::vector<std::string> argv = {"/usr/bin/convert"};
  argv.insert(argv.end(), draw.begin(), draw.end());
  argv.push_back("PNG32:" + png);
  EXPECT_EQ(kvt::run(argv), 0);
  argv = {"cwebp", "-quiet"};
  argv.insert(argv.end(), opts.begin(), opts.end());
  argv.insert(argv.end(), {png, "-o", out});
  EXPECT_EQ(kvt::run(argv), 0);
  return slurp(out);
}

// Payload of the first top-level chunk with this tag.
Bytes chunk(const Bytes& d, const char* tag) {
  for (size_t pos = 12; pos + 8 <= d.size();) {
    uint32_t s = d[pos + 4] | d[pos + 5] << 8 | d[pos + 6] << 16 | (uint32_t)d[pos + 7] << 24;
    if (!memcmp(&d[pos], tag, 4)) return Bytes(d.begin() + (long)pos + 8, d.begin() + (long)pos + 8 + s);
    pos += 8 + s + (s & 1);
  }
  return {};
}

void add_chunk(Bytes* f, const char* tag, const Bytes& data) {
  f->insert(f->end(), tag, tag + 4);
  for (int i = 0; i < 4; i++) f->push_back((uint8_t)(data.size() >> (8 * i)));
  f->insert(f->end(), data.begin(), data.end());
  if (data.size() & 1) f->push_back(0);
}

// A VP8X file: canvas w x h with the alpha flag, an optional ALPH chunk, then the frame.
Bytes with_alph(const Bytes& vp8, int w, int h, const Bytes* alph) {
  Bytes f = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  Bytes x = {0x10, 0, 0, 0};
  for (int v : {w - 1, h - 1})
    for (int i = 0; i < 3; i++) x.push_back((uint8_t)(v >> (8 * i)));
  add_chunk(&f, "VP8X", x);
  if (alph) add_chunk(&f, "ALPH", *alph);
  add_chunk(&f, "VP8 ", vp8);
  uint32_t rs = (uint32_t)f.size() - 8;
  for (int i = 0; i < 4; i++) f[4 + i] = (uint8_t)(rs >> (8 * i));
  return f;
}

TEST(WebpFrontEnd, CompositesEveryAlphaOverTheBackground) {
  Env& e = env();
  if (!e.tools || !kvt::have("cwebp")) GTEST_SKIP() << "cwebp/dwebp not installed";
  // Alpha running through every level, over colours that vary across the picture.
  std::vector<std::string> draw = {"-size", "256x40", "gradient:#ff2000-#10c0ff", "(", "-size", "40x256",
                                   "gradient:white-black", "-rotate", "90", ")", "-alpha", "off", "-compose",
                                   "copy_opacity", "-composite"};
  for (const char* kind : {"lossy", "lossless"}) {
    SCOPED_TRACE(kind);
    Bytes f = !strcmp(kind, "lossy") ? cwebp("ca", draw, {"-q", "90", "-alpha_q", "100"})
                                     : cwebp("cl", draw, {"-lossless", "-exact"});
    Bytes rgba = dwebp(f, "-pam");
    ASSERT_EQ(rgba.size(), 256u * 40 * 4);
    const uint8_t bg[3] = {0x33, 0x66, 0xcc};
    Bytes want(256 * 40 * 3);
    int levels = 0;
    bool seen[256] = {};
    for (int i = 0; i < 256 * 40; i++) {
      int a = rgba[4 * i + 3];
      if (!seen[a]) seen[a] = true, levels++;
      for (int c = 0; c < 3; c++) {
        int t = rgba[4 * i + c] * a + bg[c] * (255 - a) + 128;
        want[3 * i + c] = (uint8_t)(a == 255 ? rgba[4 * i + c] : (t + (t >> 8)) >> 8);
      }
    }
    EXPECT_GT(levels, 200);
    int w = 0, h = 0;
    uint8_t* got = webp_decode(e.z, f.data(), (uint32_t)f.size(), 0x3366cc, 0, 0, &w, &h);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 40);
    EXPECT_EQ(memcmp(got, want.data(), want.size()), 0);
    zone_free(got);
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

TEST(WebpFrontEnd, SizeProbeOfEachFirstChunk) {
  Env& e = env();
  if (!e.tools || !kvt::have("cwebp")) GTEST_SKIP() << "cwebp/dwebp not installed";
  std::vector<std::string> flat = {"-size", "301x7", "xc:#204080"};
  std::vector<std::string> clear = {"-size", "5x133", "xc:#20408080"};
  struct Case {
    const char* name;
    Bytes f;
    const char* first;
    int w, h;
  } cases[] = {
      {"lossy", cwebp("s1", flat, {"-q", "50"}), "VP8 ", 301, 7},
      {"lossless", cwebp("s2", flat, {"-lossless"}), "VP8L", 301, 7},
      {"alpha", cwebp("s3", clear, {"-q", "50"}), "VP8X", 5, 133},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.f.size(), 30u);
    EXPECT_EQ(memcmp(&c.f[12], c.first, 4), 0);
    int w = 0, h = 0;
    ASSERT_TRUE(webp_info(c.f.data(), (uint32_t)c.f.size(), &w, &h));
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    w = h = -1;
    EXPECT_FALSE(webp_info(c.f.data(), 29, &w, &h));
    EXPECT_EQ(w, -1);
  }
  (void)e;
}

// 16,000,000 pixels at most, judged from the frame's own header: 4000 x 4000 decodes, 4001 x 4000 does not.
TEST(WebpLimits, PixelLimitFromTheFrameHeader) {
  Env& e = env();
  for (int w : {4000, 4001}) {
    SCOPED_TRACE(w);
    Bits b;
    b.head(w, 4000);
    b.put(0, 3);  // no transform, cache or meta codes
    for (int sym : {1, 2, 3, 255, 0}) b.single8(sym);
    Bytes d = b.done();
    int ow = -1, oh = -1;
    uint32_t* px = vp8l_decode(e.z, d.data(), (uint32_t)d.size(), &ow, &oh);
    if (w == 4001) {
      EXPECT_EQ(px, nullptr);
      EXPECT_EQ(ow, -1);
      continue;
    }
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(ow, 4000);
    EXPECT_EQ(px[4000u * 4000 - 1], 0xff020103u);
    zone_free(px);
  }
  if (e.tools && kvt::have("cwebp")) {
    Bytes f = cwebp("lim", {"-size", "40x24", "xc:#336699"}, {"-q", "50"});
    Bytes vp8 = chunk(f, "VP8 ");
    ASSERT_GT(vp8.size(), 10u);
    // Refused before anything is allocated; the accepting side is the lossless case above (a lossy frame of
    // that size takes seconds under the sanitizers).
    Bytes v = vp8;
    v[6] = (uint8_t)(4001 & 255), v[7] = (uint8_t)(4001 >> 8);
    v[8] = (uint8_t)(4000 & 255), v[9] = (uint8_t)(4000 >> 8);
    Vp8Frame fr;
    EXPECT_EQ(vp8_decode(e.z, v.data(), (uint32_t)v.size(), &fr), 0);
    v[6] = 40, v[7] = 0, v[8] = 24, v[9] = 0;
    ASSERT_EQ(vp8_decode(e.z, v.data(), (uint32_t)v.size(), &fr), 1);
    zone_free(fr.y);
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

TEST(WebpAlpha, UncompressedPlaneEmptyShortOrWhole) {
  Env& e = env();
  if (!e.tools || !kvt::have("cwebp")) GTEST_SKIP() << "cwebp/dwebp not installed";
  const int W = 37, H = 29;
  Bytes plain = cwebp("ap", {"-seed", "5", "-size", "37x29", "plasma:", "-alpha", "opaque"}, {"-q", "80"});
  ASSERT_EQ(memcmp(&plain[12], "VP8 ", 4), 0);
  Bytes vp8 = chunk(plain, "VP8 ");
  ASSERT_FALSE(vp8.empty());
  Bytes opaque = dwebp(plain, "-pam");
  ASSERT_EQ(opaque.size(), (size_t)W * H * 4);
  Bytes ramp(1 + W * H);
  ramp[0] = 0;  // compression 0, no filter
  for (int i = 0; i < W * H; i++) ramp[1 + i] = (uint8_t)(i * 7);
  Bytes empty, shortp(ramp.begin(), ramp.end() - 1), longer = ramp;
  longer.push_back(9);
  struct Case {
    const char* name;
    const Bytes* alph;
    bool applied;
  } cases[] = {{"no chunk", nullptr, false}, {"empty", &empty, false}, {"one byte short", &shortp, false},
               {"whole", &ramp, true},         {"with a byte more", &longer, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = with_alph(vp8, W, H, c.alph);
    int w = 0, h = 0;
    uint8_t* p = webp_decode_rgba(e.z, f.data(), (uint32_t)f.size(), &w, &h);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(w * h, W * H);
    Bytes want = opaque;
    if (c.applied)
      for (int i = 0; i < W * H; i++) want[4 * i + 3] = ramp[1 + i];
    EXPECT_EQ(memcmp(p, want.data(), want.size()), 0);
    if (c.applied) EXPECT_TRUE(Bytes(p, p + want.size()) == dwebp(f, "-pam"));
    zone_free(p);
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

uint32_t* lossless(const Bytes& d, int* w, int* h) {
  return vp8l_decode(env().z, d.data(), (uint32_t)d.size(), w, h);
}

TEST(Vp8lRefusals, EachTransformOnce) {
  Env& e = env();
  for (int times : {1, 2}) {
    Bits b;
    b.head(2, 2);
    for (int i = 0; i < times; i++) b.put(1, 1), b.put(2, 2);  // subtract green
    b.put(0, 1);
    b.put(0, 1);  // no cache
    b.put(0, 1);  // no meta codes
    for (int sym : {7, 1, 2, 255, 0}) b.single8(sym);
    int w = 0, h = 0;
    uint32_t* px = lossless(b.done(), &w, &h);
    if (times == 2) {
      EXPECT_EQ(px, nullptr);
      continue;
    }
    ASSERT_NE(px, nullptr);
    for (int i = 0; i < 4; i++) EXPECT_EQ(px[i], 0xff080709u);  // green added back to red and blue
    zone_free(px);
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

// A 4x4 image whose green code holds literal 0 and length prefix 6 (9-12 pixels), one bit each, with the
// distance code 1 (the pixel above). `literals` pixels come first, then one copy of `extra` + 9 pixels.
Bytes copy_stream(int literals, int extra) {
  Bits b;
  b.head(4, 4);
  b.put(0, 1);
  b.put(0, 1);
  b.put(0, 1);
  b.put(0, 1);  // green: a normal code, its lengths through a code-length code of symbols 1 and 18
  b.put(0, 4);
  for (int l : {0, 1, 0, 1}) b.put((uint32_t)l, 3);
  b.put(0, 1);
  b.put(0, 1);                 // symbol 0: length 1
  b.put(1, 1), b.put(127, 7);  // 138 zeros
  b.put(1, 1), b.put(112, 7);  // 123 zeros: up to 261
  b.put(0, 1);                 // symbol 262: length 1
  b.put(1, 1), b.put(6, 7);    // 17 zeros: up to 279
  for (int sym : {9, 0, 255, 0}) b.single8(sym);
  for (int i = 0; i < literals; i++) b.put(0, 1);
  b.put(1, 1);
  b.put((uint32_t)extra, 2);
  for (int i = literals + extra + 9; i < 16; i++) b.put(0, 1);
  return b.done();
}

TEST(Vp8lRefusals, BackReferencesOutsideTheImage) {
  Env& e = env();
  int w = 0, h = 0;
  uint32_t* px = lossless(copy_stream(4, 3), &w, &h);  // the row above, 12 pixels: exactly the rest
  ASSERT_NE(px, nullptr);
  for (int i = 0; i < 16; i++) EXPECT_EQ(px[i], 0xff090000u) << i;
  zone_free(px);
  px = lossless(copy_stream(5, 0), &w, &h);  // 9 more after 5, then two literals
  ASSERT_NE(px, nullptr);
  zone_free(px);
  EXPECT_EQ(lossless(copy_stream(0, 0), &w, &h), nullptr);  // the pixel above the first row
  EXPECT_EQ(lossless(copy_stream(3, 0), &w, &h), nullptr);  // from pixel 3: reaches before pixel 0
  EXPECT_EQ(lossless(copy_stream(5, 3), &w, &h), nullptr);  // 5 + 12 pixels on a 16-pixel image
  EXPECT_EQ(zone_used(e.z), 0u);
}

// A 7x3 image of one-bit green literals whose last pixel bits fill the last byte: the whole stream decodes,
// every shorter one is refused (a code cut, or pixels missing when the reader runs out).
TEST(Vp8lRefusals, StreamCutShort) {
  Env& e = env();
  Bits b;
  b.head(7, 3);
  b.put(0, 3);  // no transform, cache or meta codes
  b.put(1, 1), b.put(1, 1), b.put(0, 1), b.put(0, 1), b.put(1, 8);  // green: symbols 0 and 1, one bit each
  for (int sym : {9, 0, 255, 0}) b.single8(sym);
  const uint32_t bits = 0x1a6d5b;
  for (int i = 0; i < 21; i++) b.put(bits >> i & 1, 1);
  ASSERT_EQ(b.n, 0);
  Bytes d = b.done();
  int w = 0, h = 0;
  uint32_t* px = lossless(d, &w, &h);
  ASSERT_NE(px, nullptr);
  for (int i = 0; i < 21; i++) EXPECT_EQ(px[i], 0xff090000u | (bits >> i & 1) << 8) << i;
  zone_free(px);
  for (size_t cut = 0; cut < d.size(); cut++) {
    Bytes t(d.begin(), d.begin() + (long)cut);
    EXPECT_EQ(lossless(t, &w, &h), nullptr) << cut;
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

// A colour table of three entries: four 2-bit indexes per coded pixel; index 3 lies past it and is
// transparent black.
TEST(Vp8lRefusals, ColourIndexPastTheTable) {
  Env& e = env();
  Bits b;
  b.head(4, 1);
  b.put(1, 1), b.put(3, 2), b.put(2, 8);  // colour indexing, 3 entries
  b.put(0, 1);                            // the table, 3x1: no cache; each entry adds ff100000 to the last
  for (int sym : {0, 16, 0, 255, 0}) b.single8(sym);
  b.put(0, 1);  // no more transforms
  b.put(0, 1);
  b.put(0, 1);
  for (int sym : {0xe4, 0, 0, 255, 0}) b.single8(sym);  // indexes 0, 1, 2, 3
  int w = 0, h = 0;
  uint32_t* px = lossless(b.done(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(px[0], 0xff100000u);
  EXPECT_EQ(px[1], 0xfe200000u);
  EXPECT_EQ(px[2], 0xfd300000u);
  EXPECT_EQ(px[3], 0u);
  zone_free(px);
  EXPECT_EQ(zone_used(e.z), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// SVG limits.

uint32_t svg_px(const std::string& body, int x = 4, int y = 4, int w = 8, int h = 8) {
  std::string d = "<svg width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'>" + body + "</svg>";
  uint8_t* px = svg_render(env().z, d.data(), (uint32_t)d.size(), 0xffffff, w, h);
  if (!px) return 0xdeadbeef;
  const uint8_t* q = px + ((size_t)y * w + x) * 3;
  uint32_t c = (uint32_t)q[0] << 16 | q[1] << 8 | q[2];
  zone_free(px);
  return c;
}

TEST(SvgLimits, RulesGradientsAndGroups) {
  Env& e = env();
  const std::string rect = "<rect width='8' height='8'";
  // The 96th rule applies, the 97th is ignored (the fill stays black).
  std::string sheet = "<style>";
  for (int r = 0; r < 97; r++) sheet += ".c" + std::to_string(r) + "{fill:#00ff00}";
  sheet += "</style>";
  EXPECT_EQ(svg_px(sheet + rect + " class='c95'/>"), 0x00ff00u);
  EXPECT_EQ(svg_px(sheet + rect + " class='c96'/>"), 0u);
  // The 48th gradient paints its colour; the 49th is unknown, hence grey.
  std::string grads;
  for (int g = 0; g < 49; g++)
    grads += "<linearGradient id='g" + std::to_string(g) + "'><stop stop-color='#0000ff'/></linearGradient>";
  EXPECT_EQ(svg_px(grads + rect + " fill='url(#g47)'/>"), 0x0000ffu);
  EXPECT_EQ(svg_px(grads + rect + " fill='url(#g48)'/>"), 0x808080u);
  // 32 nested groups are drawn, a 33rd is not; what follows the deep group is drawn again.
  for (int depth : {32, 33}) {
    SCOPED_TRACE(depth);
    std::string d;
    for (int i = 0; i < depth; i++) d += "<g>";
    d += "<rect width='4' height='8' fill='#ff0000'/>";
    for (int i = 0; i < depth; i++) d += "</g>";
    d += "<rect x='4' width='4' height='8' fill='#0000ff'/>";
    EXPECT_EQ(svg_px(d, 1, 4), depth == 32 ? 0xff0000u : 0xffffffu);
    EXPECT_EQ(svg_px(d, 6, 4), 0x0000ffu);
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

// A stroked zigzag of n points makes about ten edges a point (a box per segment, an octagon per joint) while
// staying far below the point limit: past 32,768 edges the drawing stops, the shape before it stays.
TEST(SvgLimits, EdgeLimitStopsTheDrawing) {
  Env& e = env();
  for (int n : {2500, 5000}) {
    SCOPED_TRACE(n);
    std::string d = "<rect width='10' height='40' fill='#0000ff'/><polyline fill='none' stroke='black' "
                    "stroke-width='3' points='";
    for (int i = 0; i < n; i++) d += std::to_string(12 + (i % 2) * 6) + "," + std::to_string(i * 40.0 / n) + " ";
    d += "'/><rect x='30' width='10' height='40' fill='#00ff00'/>";
    EXPECT_EQ(svg_px(d, 5, 20, 40, 40), 0x0000ffu);
    EXPECT_EQ(svg_px(d, 35, 20, 40, 40), n < 3000 ? 0x00ff00u : 0xffffffu);
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// JPEG colour transform.

// RGB24 of a binary PPM as djpeg writes it.
Bytes ppm_pixels(const std::string& s, int* w, int* h) {
  int maxv = 0, used = 0;
  if (sscanf(s.c_str(), "P6 %d %d %d%n", w, h, &maxv, &used) != 3 || maxv != 255) return {};
  size_t at = (size_t)used + 1, n = (size_t)*w * *h * 3;
  if (at + n > s.size()) return {};
  return Bytes(s.begin() + (long)at, s.begin() + (long)(at + n));
}

TEST(JpegColour, AdobeTransformZeroIsRgb) {
  Env& e = env();
  if (!kvt::have("cjpeg") || !kvt::have("djpeg")) GTEST_SKIP() << "cjpeg/djpeg not installed";
  const int W = 53, H = 37;
  std::string ppm = "P6 " + std::to_string(W) + " " + std::to_string(H) + " 255\n";
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) ppm += {(char)(x * 4), (char)(y * 6), (char)((x * y) & 255)};
  std::string src = e.dir + "/rgb.ppm", jpg = e.dir + "/rgb.jpg", out;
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
  std::string patched = e.dir + "/adobe0.jpg";
  ASSERT_TRUE(kvt::write_file(patched, std::string(f.begin(), f.end())));
  ASSERT_EQ(kvt::run({"djpeg", "-dct", "int", "-nosmooth", "-ppm", patched}, &out), 0);
  int rw = 0, rh = 0;
  Bytes ref = ppm_pixels(out, &rw, &rh);
  ASSERT_EQ(ref.size(), (size_t)W * H * 3);
  int w = 0, h = 0;
  uint8_t* p = jpeg_decode(e.z, f.data(), (uint32_t)f.size(), 0, 0, &w, &h);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(w, W);
  ASSERT_EQ(h, H);
  int worst = 0;
  for (size_t i = 0; i < ref.size(); i++) worst = std::max(worst, std::abs((int)p[i] - ref[i]));
  EXPECT_LE(worst, 3);
  zone_free(p);
  EXPECT_EQ(zone_used(e.z), 0u);
}

// Offset of the n-th marker m (FF m) of a file, walking segments; npos when absent.
size_t marker(const Bytes& f, uint8_t m, int n = 0) {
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

TEST(JpegMarkers, HeadersOutsideTheirRangesAreRefused) {
  Env& e = env();
  if (!kvt::have("cjpeg") || !kvt::have("djpeg")) GTEST_SKIP() << "cjpeg/djpeg not installed";
  const int W = 64, H = 48;
  std::string ppm = "P6 64 48 255\n";
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) ppm += {(char)(x * 4), (char)(y * 5), (char)((x ^ y) * 4)};
  std::string src = e.dir + "/m.ppm";
  ASSERT_TRUE(kvt::write_file(src, ppm));
  auto make_jpeg = [&](const std::vector<std::string>& opts) {
    std::string out = e.dir + "/m.jpg";
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), opts.begin(), opts.end());
    argv.insert(argv.end(), {"-outfile", out, src});
    EXPECT_EQ(kvt::run(argv), 0);
    return slurp(out);
  };
  Bytes seq = make_jpeg({"-sample", "1x1"}), prog = make_jpeg({"-progressive", "-sample", "1x1"});
  size_t sof = marker(seq, 0xc0), dht = marker(seq, 0xc4);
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
    Bytes f(seq.begin(), seq.begin() + (long)marker(seq, 0xda));
    f.push_back(0xff), f.push_back(0xd9);
    cases.push_back({"end of image before any scan", f});
  }
  {
    Bytes f = seq;
    size_t sos = marker(f, 0xda);
    f[sos + 6] = 0x40 | (f[sos + 6] & 15);  // DC table 4
    cases.push_back({"DC table above 3", f});
  }
  // First scans of a colour and a grey progressive file, with every Huffman table of the matching sequential
  // file put in front, so that no case is refused only for want of a table.
  auto first_scan = [&](const Bytes& seqf, const Bytes& progf, size_t* ss) {
    Bytes tables;
    for (int k = 0; marker(seqf, 0xc4, k) != std::string::npos; k++) {
      size_t at = marker(seqf, 0xc4, k), len = (size_t)seqf[at + 2] << 8 | seqf[at + 3];
      tables.insert(tables.end(), seqf.begin() + (long)at, seqf.begin() + (long)(at + 2 + len));
    }
    size_t sos = marker(progf, 0xda);
    Bytes f = progf;
    f.insert(f.begin() + (long)sos, tables.begin(), tables.end());
    *ss = sos + tables.size() + 5 + 2 * f[sos + tables.size() + 4];  // spectral start, end, approximation bits
    int w = 0, h = 0;
    uint8_t* ok = jpeg_decode(e.z, f.data(), (uint32_t)f.size(), 0, 0, &w, &h);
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
    EXPECT_EQ(jpeg_decode(e.z, c.f.data(), (uint32_t)c.f.size(), 0, 0, &w, &h), nullptr);
    EXPECT_EQ(w, -3);
  }
  // A bad header after the first scan ends the file there: the picture of the scans before it.
  size_t third = marker(prog, 0xda, 2);
  ASSERT_NE(third, std::string::npos);
  Bytes bad = prog, cut(prog.begin(), prog.begin() + (long)third);
  bad[third + 5 + 2 * bad[third + 4] + 1] = 64;
  cut.push_back(0xff), cut.push_back(0xd9);
  int w = 0, h = 0;
  uint8_t* a = jpeg_decode(e.z, bad.data(), (uint32_t)bad.size(), 0, 0, &w, &h);
  uint8_t* b = jpeg_decode(e.z, cut.data(), (uint32_t)cut.size(), 0, 0, &w, &h);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(memcmp(a, b, (size_t)W * H * 3), 0);
  zone_free(a);
  zone_free(b);
  EXPECT_EQ(zone_used(e.z), 0u);
}

// ---------------------------------------------------------------------------------------------------------------
// GIF screen sides.

// A screen of w x h with one image covering it and a two-colour table (black, 123456).
Bytes gif_screen(int w, int h) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a', (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8), 0x80, 0, 0,
             0, 0, 0, 0x12, 0x34, 0x56};
  Bytes im = {0x2c, 0, 0, 0, 0, (uint8_t)w, (uint8_t)(w >> 8), (uint8_t)h, (uint8_t)(h >> 8), 0, 2};
  g.insert(g.end(), im.begin(), im.end());
  // 3-bit codes: clear, 1, end. Colour 1 fills the first pixel; the pixels the data does not reach keep index 0.
  g.insert(g.end(), {2, (uint8_t)(4 | 1 << 3 | (5 & 3) << 6), (uint8_t)(5 >> 2), 0, 0x3b});
  return g;
}

TEST(GifScreen, StillUpTo4096AnimationUpTo2048) {
  Env& e = env();
  for (int w : {2048, 2049, 4096, 4097}) {
    SCOPED_TRACE(w);
    Bytes g = gif_screen(w, 3);
    int ow = 0, oh = 0;
    uint8_t* p = gif_decode_rgba(e.z, g.data(), g.size(), &ow, &oh);
    EXPECT_EQ(p != nullptr, w <= 4096);
    if (p) {
      EXPECT_EQ(ow, w);
      EXPECT_EQ(p[0] << 16 | p[1] << 8 | p[2], 0x123456);
      EXPECT_EQ(p[3], 255);
      EXPECT_EQ(p[4 * (3 * w - 1) + 3], 255);
      zone_free(p);
    }
    GifAnim an;
    int n = gif_decode_frames(e.z, g.data(), g.size(), 64, 1u << 30, nullptr, nullptr, &an);
    EXPECT_EQ(n, w <= 2048 ? 1 : 0);
    for (int i = 0; i < n; i++) zone_free(an.frames[i]);
  }
  EXPECT_EQ(zone_used(e.z), 0u);
}

}  // namespace
