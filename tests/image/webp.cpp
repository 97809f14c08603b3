// WebP against libwebp's own tools: pictures made at test time with cwebp, img2webp and gif2webp over a spread
// of encoder settings, decoded here and by dwebp. Lossy planes and RGBA must match exactly (our chroma
// upsampling is the same 9-3-3-1 filter with one rounding, so RGB agrees to the bit); quick mode matches
// dwebp -nofancy -nofilter; lossless ARGB matches exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/governor.h"
#include "base/zone.h"
#include "image/png.h"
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
  bool vpx = false;  // libvpx's encoder, the only one writing several token partitions
};

Env& env() {
  static Env e;
  if (!e.z) {
    kvt::root();
    e.dir = kvt::tmpdir("webp");
    e.z = zone_create("webp-test", 512ull << 20);
    e.tools = kvt::have("cwebp") && kvt::have("dwebp") && kvt::have("/usr/bin/convert");
    e.vpx = kvt::have("vpxenc");
    if (e.tools) {
      // A noisy photo-like picture, a picture with transparency and a flat drawing, all of odd sizes.
      kvt::run({"/usr/bin/convert", "-seed", "7", "-size", "301x203", "plasma:", "-blur", "0x1", e.dir + "/photo.png"});
      kvt::run({"/usr/bin/convert", "-seed", "3", "-size", "61x45", "plasma:", "(", "-size", "61x45",
                "radial-gradient:white-black", ")", "-alpha", "off", "-compose", "copy_opacity", "-composite",
                "PNG32:" + e.dir + "/alpha.png"});
      kvt::run({"/usr/bin/convert", "-size", "77x33", "xc:white", "-fill", "#3366cc", "-draw",
                "rectangle 5,5 40,25", "-fill", "#ee8800", "-draw", "circle 55,16 60,28", e.dir + "/flat.png"});
    }
  }
  return e;
}

// Pixel bytes of a PAM file written by dwebp (RGBA).
Bytes pam_pixels(const std::string& path, int* w, int* h) {
  std::string s;
  if (!kvt::read_file(path, s)) return {};
  size_t e = s.find("ENDHDR\n");
  if (e == std::string::npos) return {};
  sscanf(s.c_str() + s.find("WIDTH"), "WIDTH %d", w);
  sscanf(s.c_str() + s.find("HEIGHT"), "HEIGHT %d", h);
  return Bytes(s.begin() + (long)e + 7, s.end());
}

std::string make(const std::string& name, const std::vector<std::string>& args, const std::string& src) {
  Env& e = env();
  std::string out = e.dir + "/" + name + ".webp";
  std::vector<std::string> argv = {"cwebp", "-quiet"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back(e.dir + "/" + src);
  argv.push_back("-o");
  argv.push_back(out);
  EXPECT_EQ(kvt::run(argv), 0) << name;
  return out;
}

// Our RGBA against dwebp -pam with the given extra flags (quick selects g_quick).
void expect_rgba_matches(const std::string& file, const std::vector<std::string>& flags, bool quick) {
  Env& e = env();
  std::string ref = file + (quick ? ".q.pam" : ".pam");
  std::vector<std::string> argv = {"dwebp", "-quiet"};
  argv.insert(argv.end(), flags.begin(), flags.end());
  argv.insert(argv.end(), {file, "-pam", "-o", ref});
  ASSERT_EQ(kvt::run(argv), 0);
  int rw = 0, rh = 0;
  Bytes want = pam_pixels(ref, &rw, &rh);
  Bytes data = slurp(file);
  int w = 0, h = 0;
  g_quick = quick;
  uint8_t* got = webp_decode_rgba(e.z, data.data(), (uint32_t)data.size(), &w, &h);
  g_quick = 0;
  ASSERT_NE(got, nullptr) << file;
  ASSERT_EQ(w, rw);
  ASSERT_EQ(h, rh);
  ASSERT_EQ(want.size(), (size_t)w * h * 4);
  size_t bad = 0;
  for (size_t i = 0; i < want.size(); i++) bad += want[i] != got[i];
  EXPECT_EQ(bad, 0u) << file << (quick ? " (quick)" : "");
  zone_free(got);
}

// Finds the payload of the first chunk with this tag (at the top level or inside the first ANMF).
bool find_chunk(const Bytes& d, const char* tag, size_t* off, uint32_t* len) {
  size_t pos = 12;
  while (pos + 8 <= d.size()) {
    uint32_t s = d[pos + 4] | d[pos + 5] << 8 | d[pos + 6] << 16 | (uint32_t)d[pos + 7] << 24;
    if (!memcmp(&d[pos], tag, 4)) {
      *off = pos + 8;
      *len = s;
      return true;
    }
    if (!memcmp(&d[pos], "ANMF", 4)) {
      pos += 24;
      continue;
    }
    pos += 8 + s + (s & 1);
  }
  return false;
}

struct LossyCase {
  const char* name;
  std::vector<std::string> args;
  const char* src;
};

const std::vector<LossyCase>& lossy_cases() {
  static const std::vector<LossyCase> cases = {
      {"q75", {"-q", "75"}, "photo.png"},
      {"q5m0", {"-q", "5", "-m", "0"}, "photo.png"},
      {"q95m6sns100", {"-q", "95", "-m", "6", "-sns", "100", "-f", "100"}, "photo.png"},
      {"nofilter", {"-q", "50", "-f", "0"}, "photo.png"},
      {"strong_sharp", {"-q", "60", "-strong", "-sharpness", "5", "-segments", "4"}, "photo.png"},
      {"simple", {"-q", "80", "-nostrong", "-f", "70"}, "photo.png"},
      {"oneseg", {"-q", "40", "-segments", "1", "-sns", "0"}, "photo.png"},
      {"flat", {"-q", "70", "-m", "3"}, "flat.png"},
      {"partlimit", {"-q", "100", "-partition_limit", "100"}, "photo.png"},
  };
  return cases;
}

TEST(WebpLossy, PlanesMatchDwebpYuv) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  for (const LossyCase& c : lossy_cases()) {
    std::string f = make(c.name, c.args, c.src);
    ASSERT_EQ(kvt::run({"dwebp", "-quiet", f, "-yuv", "-o", f + ".yuv"}), 0);
    Bytes want = slurp(f + ".yuv");
    Bytes data = slurp(f);
    size_t off;
    uint32_t len;
    ASSERT_TRUE(find_chunk(data, "VP8 ", &off, &len));
    Vp8Frame fr;
    ASSERT_TRUE(vp8_decode(e.z, data.data() + off, len, &fr)) << c.name;
    Bytes got;
    for (int y = 0; y < fr.height; y++) got.insert(got.end(), fr.y + y * fr.ystride, fr.y + y * fr.ystride + fr.width);
    int cw = (fr.width + 1) / 2, ch = (fr.height + 1) / 2;
    for (uint8_t* pl : {fr.u, fr.v})
      for (int y = 0; y < ch; y++) got.insert(got.end(), pl + y * fr.cstride, pl + y * fr.cstride + cw);
    zone_free(fr.y);
    EXPECT_TRUE(got == want) << c.name;
  }
}

TEST(WebpLossy, RgbaMatchesDwebpPamAndQuickMode) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  for (const LossyCase& c : lossy_cases()) {
    std::string f = e.dir + "/" + c.name + ".webp";
    if (!kvt::have(f)) f = make(c.name, c.args, c.src);
    expect_rgba_matches(f, {}, false);
    expect_rgba_matches(f, {"-nofancy", "-nofilter"}, true);
  }
}

TEST(WebpLossy, AlphaMethodsAndFiltersMatchDwebp) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  const char* filters[] = {"none", "fast", "best"};
  for (int m = 0; m <= 1; m++)
    for (const char* flt : filters) {
      std::string name = std::string("alpha_m") + std::to_string(m) + "_" + flt;
      std::string f = make(name, {"-q", "70", "-alpha_method", std::to_string(m), "-alpha_filter", flt},
                           "alpha.png");
      expect_rgba_matches(f, {}, false);
    }
  // Reduced alpha levels (pre-processing bits set) decode to the same plane as dwebp's.
  expect_rgba_matches(make("alpha_q30", {"-q", "60", "-alpha_q", "30"}, "alpha.png"), {}, false);
}

TEST(WebpLossy, LosslessAlphaWithGradientFilterEqualsUncompressed) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  std::string raw = make("a_raw", {"-q", "70", "-alpha_method", "0"}, "alpha.png");
  std::string grad = make("a_grad", {"-q", "70", "-alpha_method", "1", "-alpha_filter", "best"}, "alpha.png");
  Bytes d1 = slurp(raw), d2 = slurp(grad);
  int w1, h1, w2, h2;
  uint8_t* p1 = webp_decode_rgba(e.z, d1.data(), (uint32_t)d1.size(), &w1, &h1);
  uint8_t* p2 = webp_decode_rgba(e.z, d2.data(), (uint32_t)d2.size(), &w2, &h2);
  ASSERT_TRUE(p1 && p2);
  ASSERT_EQ(w1 * h1, w2 * h2);
  int diff = 0, translucent = 0;
  for (int i = 0; i < w1 * h1; i++) {
    diff += p1[4 * i + 3] != p2[4 * i + 3];
    translucent += p1[4 * i + 3] < 255;
  }
  EXPECT_EQ(diff, 0);
  EXPECT_GT(translucent, 100);
  zone_free(p1);
  zone_free(p2);
}

// Uncompressed ALPH planes written here with each of the three prediction filters: our alpha equals the
// plane we filtered, and the whole RGBA equals dwebp's.
TEST(WebpLossy, AlphaFiltersOnRawPlanes) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  std::string src = make("a_plain", {"-q", "70", "-alpha_method", "0", "-alpha_filter", "none"}, "alpha.png");
  Bytes d = slurp(src);
  size_t off;
  uint32_t len;
  ASSERT_TRUE(find_chunk(d, "ALPH", &off, &len));
  int w, h;
  ASSERT_TRUE(webp_info(d.data(), (uint32_t)d.size(), &w, &h));
  ASSERT_EQ(len, (uint32_t)(w * h + 1));
  Bytes plane(d.begin() + (long)off + 1, d.begin() + (long)off + 1 + w * h);
  for (int f = 1; f <= 3; f++) {
    Bytes x = d;
    x[off] = (uint8_t)(f << 2);
    for (int y = 0; y < h; y++)
      for (int c = 0; c < w; c++) {
        int pred;
        auto A = [&](int yy, int cc) { return (int)plane[(size_t)yy * w + cc]; };
        if (y == 0 && c == 0)
          pred = 0;
        else if (y == 0)
          pred = A(0, c - 1);
        else if (c == 0)
          pred = A(y - 1, 0);
        else if (f == 1)
          pred = A(y, c - 1);
        else if (f == 2)
          pred = A(y - 1, c);
        else
          pred = std::min(255, std::max(0, A(y, c - 1) + A(y - 1, c) - A(y - 1, c - 1)));
        x[off + 1 + (size_t)y * w + c] = (uint8_t)(A(y, c) - pred);
      }
    std::string f2 = e.dir + "/a_filter" + std::to_string(f) + ".webp";
    ASSERT_TRUE(kvt::write_file(f2, std::string(x.begin(), x.end())));
    int gw, gh;
    uint8_t* p = webp_decode_rgba(e.z, x.data(), (uint32_t)x.size(), &gw, &gh);
    ASSERT_NE(p, nullptr);
    int bad = 0;
    for (int i = 0; i < w * h; i++) bad += p[4 * i + 3] != plane[(size_t)i];
    EXPECT_EQ(bad, 0) << "filter " << f;
    zone_free(p);
    expect_rgba_matches(f2, {}, false);
  }
}

// Rewrites the ALPH header byte of a file to another compression method.
TEST(WebpLossy, AlphaCompressionTwoStaysOpaque) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  Bytes d = slurp(make("a_m2", {"-q", "70", "-alpha_method", "0"}, "alpha.png"));
  size_t off;
  uint32_t len;
  ASSERT_TRUE(find_chunk(d, "ALPH", &off, &len));
  d[off] = (uint8_t)((d[off] & ~3) | 2);
  int w, h;
  uint8_t* p = webp_decode_rgba(e.z, d.data(), (uint32_t)d.size(), &w, &h);
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < w * h; i++) ASSERT_EQ(p[4 * i + 3], 255);
  zone_free(p);
}

TEST(WebpLossy, AnimationGivesFirstFrame) {
  Env& e = env();
  if (!e.tools || !kvt::have("img2webp") || !kvt::have("webpmux") || !kvt::have("gif2webp"))
    GTEST_SKIP() << "img2webp/webpmux/gif2webp not installed";
  std::string a = e.dir + "/anim.webp";
  kvt::run({"/usr/bin/convert", e.dir + "/photo.png", "-negate", e.dir + "/photo2.png"});
  ASSERT_EQ(kvt::run({"img2webp", "-lossy", "-q", "60", e.dir + "/photo.png", "-lossless", e.dir + "/photo2.png",
                      "-o", a}),
            0);
  // A GIF animation through gif2webp as well (lossless frames).
  std::string gif = e.dir + "/anim.gif";
  kvt::run({"/usr/bin/convert", "-delay", "10", "-size", "40x30", "xc:red", "xc:blue", "xc:green", gif});
  std::string g = e.dir + "/anim_gif.webp";
  ASSERT_EQ(kvt::run({"gif2webp", "-quiet", gif, "-o", g}), 0);
  for (const std::string& f : {a, g}) {
    std::string f1 = f + ".frame1.webp";
    ASSERT_EQ(kvt::run({"webpmux", "-get", "frame", "1", f, "-o", f1}), 0);
    ASSERT_EQ(kvt::run({"dwebp", "-quiet", f1, "-pam", "-o", f1 + ".pam"}), 0);
    int rw, rh;
    Bytes want = pam_pixels(f1 + ".pam", &rw, &rh);
    Bytes d = slurp(f);
    int w, h;
    uint8_t* p = webp_decode_rgba(e.z, d.data(), (uint32_t)d.size(), &w, &h);
    ASSERT_NE(p, nullptr) << f;
    ASSERT_EQ(w, rw);
    ASSERT_EQ(h, rh);
    EXPECT_EQ(memcmp(p, want.data(), want.size()), 0) << f;
    zone_free(p);
  }
}

// An animation whose first frame is smaller than the canvas gives that frame at its offset on a transparent
// canvas of the size webp_info reports, lossy and lossless.
TEST(WebpLossy, FirstFrameSitsAtItsOffsetOnTheCanvas) {
  Env& e = env();
  if (!e.tools || !kvt::have("webpmux")) GTEST_SKIP() << "webpmux not installed";
  const std::string small = e.dir + "/small.png", big = e.dir + "/big.png";
  ASSERT_EQ(kvt::run({"/usr/bin/convert", e.dir + "/photo.png", "-resize", "40x30!", small}), 0);
  ASSERT_EQ(kvt::run({"/usr/bin/convert", e.dir + "/photo.png", "-resize", "90x70!", "-negate", big}), 0);
  for (const char* mode : {"-lossless", "-q"}) {
    const std::string f1 = e.dir + "/f1.webp", f2 = e.dir + "/f2.webp", a = e.dir + "/offset.webp";
    std::vector<std::string> c1 = {"cwebp", "-quiet", mode}, c2 = {"cwebp", "-quiet", mode};
    if (std::string(mode) == "-q") c1.push_back("70"), c2.push_back("70");
    c1.insert(c1.end(), {small, "-o", f1});
    c2.insert(c2.end(), {big, "-o", f2});
    ASSERT_EQ(kvt::run(c1), 0);
    ASSERT_EQ(kvt::run(c2), 0);
    ASSERT_EQ(kvt::run({"webpmux", "-frame", f1, "+100+10+22", "-frame", f2, "+100+0+0", "-loop", "0", "-o", a}), 0);
    ASSERT_EQ(kvt::run({"dwebp", "-quiet", f1, "-pam", "-o", f1 + ".pam"}), 0);
    int rw, rh;
    Bytes frame = pam_pixels(f1 + ".pam", &rw, &rh);
    ASSERT_EQ(rw * rh, 40 * 30);
    Bytes d = slurp(a);
    int cw = 0, ch = 0;
    ASSERT_TRUE(webp_info(d.data(), (uint32_t)d.size(), &cw, &ch));
    ASSERT_EQ(cw, 90);
    ASSERT_EQ(ch, 70);
    int w, h;
    uint8_t* p = webp_decode_rgba(e.z, d.data(), (uint32_t)d.size(), &w, &h);
    ASSERT_NE(p, nullptr) << mode;
    ASSERT_EQ(w, cw);
    ASSERT_EQ(h, ch);
    int bad = 0;
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++) {
        const uint8_t* got = p + ((size_t)y * cw + x) * 4;
        if (x >= 10 && x < 50 && y >= 22 && y < 52)
          bad += memcmp(got, &frame[((size_t)(y - 22) * 40 + (x - 10)) * 4], 4) != 0;
        else
          bad += got[3] != 0;
      }
    EXPECT_EQ(bad, 0) << mode;
    zone_free(p);
  }
}

TEST(WebpLossless, ArgbMatchesDwebpAtEveryLevel) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  for (int z = 0; z <= 9; z++) {
    expect_rgba_matches(make("ll_photo_z" + std::to_string(z), {"-lossless", "-z", std::to_string(z)}, "photo.png"),
                        {}, false);
    expect_rgba_matches(
        make("ll_alpha_z" + std::to_string(z), {"-lossless", "-exact", "-z", std::to_string(z)}, "alpha.png"), {},
        false);
  }
  // Few colours: colour-indexing with 2, 4 and 16 entries packs pixels; widths not a multiple of 8.
  kvt::run({"/usr/bin/convert", e.dir + "/flat.png", "-colors", "2", "+dither", e.dir + "/c2.png"});
  kvt::run({"/usr/bin/convert", e.dir + "/photo.png", "-colors", "4", "+dither", e.dir + "/c4.png"});
  kvt::run({"/usr/bin/convert", e.dir + "/photo.png", "-colors", "13", e.dir + "/c13.png"});
  for (const char* s : {"c2", "c4", "c13"})
    expect_rgba_matches(make(std::string("ll_") + s, {"-lossless"}, std::string(s) + ".png"), {}, false);
}

TEST(Webp, InfoAndFrontEnd) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  Bytes d = slurp(make("fe", {"-q", "80"}, "photo.png"));
  int w = 0, h = 0;
  ASSERT_TRUE(webp_info(d.data(), (uint32_t)d.size(), &w, &h));
  EXPECT_EQ(w, 301);
  EXPECT_EQ(h, 203);
  int ow, oh;
  uint8_t* rgb = webp_decode(e.z, d.data(), (uint32_t)d.size(), 0xffffff, 0, 0, &ow, &oh);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(ow, 301);
  zone_free(rgb);
  rgb = webp_decode(e.z, d.data(), (uint32_t)d.size(), 0xffffff, 100, 50, &ow, &oh);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(ow, 100);
  EXPECT_EQ(oh, 50);
  zone_free(rgb);
  // A RIFF size beyond the data: read up to the end of the data.
  Bytes big = d;
  big[4] = big[5] = big[6] = 0xff;
  big[7] = 0x7f;
  uint8_t* p = webp_decode_rgba(e.z, big.data(), (uint32_t)big.size(), &w, &h);
  ASSERT_NE(p, nullptr);
  zone_free(p);
}

TEST(Webp, CompositingAndQuickSwitch) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  // A lossless 1x1 pixel of colour 0 with alpha 128 over white becomes 127 in each channel.
  std::string src = e.dir + "/half.png";
  kvt::run({"/usr/bin/convert", "-size", "1x1", "xc:#00000080", "PNG32:" + src});
  Bytes d = slurp(make("half", {"-lossless", "-exact"}, "half.png"));
  int ow, oh;
  uint8_t* rgb = webp_decode(e.z, d.data(), (uint32_t)d.size(), 0xffffff, 0, 0, &ow, &oh);
  ASSERT_NE(rgb, nullptr);
  EXPECT_EQ(rgb[0], 127);
  EXPECT_EQ(rgb[1], 127);
  EXPECT_EQ(rgb[2], 127);
  zone_free(rgb);

  // 400x400 wanted at 200x200 decodes in quick mode (no loop filter, no chroma interpolation), at 201x200 in
  // normal mode: each result equals the scaler run over the matching full-size decode.
  kvt::run({"/usr/bin/convert", e.dir + "/photo.png", "-resize", "400x400!", e.dir + "/p400.png"});
  Bytes q = slurp(make("p400", {"-q", "30", "-f", "80"}, "p400.png"));
  for (int quick = 1; quick >= 0; quick--) {
    int ww = quick ? 200 : 201;
    int w, h;
    g_quick = quick;
    uint8_t* full = webp_decode_rgba(e.z, q.data(), (uint32_t)q.size(), &w, &h);
    g_quick = 0;
    ASSERT_NE(full, nullptr);
    for (int i = 0; i < w * h; i++) memmove(full + 3 * i, full + 4 * i, 3);
    Bytes want((size_t)ww * 200 * 3);
    rgb_scale(full, w, h, want.data(), ww, 200);
    zone_free(full);
    uint8_t* got = webp_decode(e.z, q.data(), (uint32_t)q.size(), 0, ww, 200, &ow, &oh);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(g_quick, 0);
    EXPECT_EQ(memcmp(got, want.data(), want.size()), 0) << "quick " << quick;
    zone_free(got);
  }
}

// Hand-made refusals: inter frames, bad start codes, zero sizes, a partition table beyond the data, and a
// frame larger than its VP8X canvas.
TEST(Webp, RefusesBadFrames) {
  Env& e = env();
  if (!e.tools) GTEST_SKIP() << "cwebp/dwebp not installed";
  Bytes d = slurp(make("ref", {"-q", "50"}, "flat.png"));
  size_t off;
  uint32_t len;
  ASSERT_TRUE(find_chunk(d, "VP8 ", &off, &len));
  Vp8Frame f;
  Bytes inter(d.begin() + (long)off, d.begin() + (long)off + len);
  inter[0] |= 1;
  EXPECT_FALSE(vp8_decode(e.z, inter.data(), len, &f));
  Bytes code(d.begin() + (long)off, d.begin() + (long)off + len);
  code[4] = 0;
  EXPECT_FALSE(vp8_decode(e.z, code.data(), len, &f));
  Bytes zero(d.begin() + (long)off, d.begin() + (long)off + len);
  zero[6] = zero[7] = 0;
  EXPECT_FALSE(vp8_decode(e.z, zero.data(), len, &f));
  // First partition claims more than the data holds.
  Bytes part(d.begin() + (long)off, d.begin() + (long)off + len);
  part[2] = 0xff;
  EXPECT_FALSE(vp8_decode(e.z, part.data(), len, &f));
  // Truncated token data still decodes (zeros are read past the end).
  uint32_t first = (d[off] | d[off + 1] << 8 | d[off + 2] << 16) >> 5;
  EXPECT_TRUE(vp8_decode(e.z, d.data() + off, 10 + first + 3, &f));
  zone_free(f.y);

  // A VP8X canvas of 16x16 in front of the 77x33 frame: refused, whatever the probe said.
  Bytes x = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
             0,   0,   0,   0,   15, 0, 0, 15, 0, 0};
  x.insert(x.end(), d.begin() + 12, d.end());
  uint32_t rs = (uint32_t)x.size() - 8;
  memcpy(&x[4], &rs, 4);
  int w, h;
  ASSERT_TRUE(webp_info(x.data(), (uint32_t)x.size(), &w, &h));
  EXPECT_EQ(w, 16);
  EXPECT_EQ(webp_decode_rgba(e.z, x.data(), (uint32_t)x.size(), &w, &h), nullptr);
  // With a canvas that fits, it decodes.
  x[24] = 76;
  x[27] = 32;
  uint8_t* p = webp_decode_rgba(e.z, x.data(), (uint32_t)x.size(), &w, &h);
  EXPECT_NE(p, nullptr);
  zone_free(p);
}

// A 4x4 image whose entropy image (one tile) names group `last`: every group is five single-symbol codes.
Bytes groups_stream(int last) {
  Bits b;
  b.head(4, 4);
  b.put(0, 1);  // no transform
  b.put(0, 1);  // no colour cache
  b.put(1, 1);  // meta prefix codes
  b.put(0, 3);  // tiles of 4 pixels
  // Entropy image, 1x1: no cache, five codes, a pixel of green = low byte, red = high byte of `last`.
  b.put(0, 1);
  b.single(last & 255);
  b.single(last >> 8);
  b.single(0);
  b.single(0);
  b.single(0);
  for (int g = 0; g <= last; g++) {
    b.single(7);
    b.single(1);
    b.single(2);
    b.single(255);
    b.single(0);
  }
  return b.done();
}

TEST(WebpLossless, HandMadeStreams) {
  Env& e = env();
  int w, h;
  // 1000 groups decode; the chosen one paints every pixel 0xff010702.
  Bytes ok = groups_stream(999);
  uint32_t* px = vp8l_decode(e.z, ok.data(), (uint32_t)ok.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 4);
  for (int i = 0; i < 16; i++) EXPECT_EQ(px[i], 0xff010702u);
  zone_free(px);
  // 1001 groups are refused.
  Bytes many = groups_stream(1000);
  EXPECT_EQ(vp8l_decode(e.z, many.data(), (uint32_t)many.size(), &w, &h), nullptr);
  // A colour cache of 12 bits is refused, 11 accepted.
  for (int bits : {11, 12}) {
    Bits b;
    b.head(2, 2);
    b.put(0, 1);
    b.put(1, 1);
    b.put((uint32_t)bits, 4);
    b.put(0, 1);  // no meta codes
    for (int k = 0; k < 5; k++) b.single(k == 3 ? 255 : 0);
    Bytes d = b.done();
    px = vp8l_decode(e.z, d.data(), (uint32_t)d.size(), &w, &h);
    if (bits == 12) {
      EXPECT_EQ(px, nullptr);
    } else {
      ASSERT_NE(px, nullptr);
      EXPECT_EQ(px[3], 0xff000000u);
      zone_free(px);
    }
  }
  // A predictor transform whose tiles all use mode 14: opaque black is added, so residual 0 stays black
  // except the top row and left column, which predict from their neighbours.
  {
    Bits b;
    b.head(3, 3);
    b.put(1, 1);
    b.put(0, 2);  // predictor
    b.put(0, 3);  // 4-pixel tiles: one tile
    b.put(0, 1);  // sub-image: no cache
    b.single(14);  // green = mode 14
    b.single(0);
    b.single(0);
    b.single(0);
    b.single(0);
    b.put(0, 1);  // no more transforms
    b.put(0, 1);  // no cache
    b.put(0, 1);  // no meta
    b.single(0);
    b.single(5);  // red residual 5 everywhere
    b.single(0);
    b.single(0);
    b.single(0);
    Bytes d = b.done();
    px = vp8l_decode(e.z, d.data(), (uint32_t)d.size(), &w, &h);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(px[0], 0xff050000u);  // black + 5
    EXPECT_EQ(px[2], 0xff0f0000u);  // left neighbour chain: 5, 10, 15
    EXPECT_EQ(px[6], 0xff0f0000u);  // left column: above chain
    EXPECT_EQ(px[4], 0xff050000u);  // interior: mode 14 adds black to the residual
    zone_free(px);
  }
  // Bad signature or version.
  Bytes bad = ok;
  bad[0] = 0x2e;
  EXPECT_EQ(vp8l_decode(e.z, bad.data(), (uint32_t)bad.size(), &w, &h), nullptr);
  bad = ok;
  bad[4] |= 0x20;
  EXPECT_EQ(vp8l_decode(e.z, bad.data(), (uint32_t)bad.size(), &w, &h), nullptr);
}

// A back-reference that produces the last pixels of an image with meta prefix codes, whose height is a
// whole number of tiles (as cwebp writes for flat picture ends): the walk ends below the entropy image.
TEST(WebpLossless, BackReferenceEndsTiledImage) {
  Env& e = env();
  Bits b;
  b.head(4, 4);
  b.put(0, 1);  // no transform
  b.put(0, 1);  // no colour cache
  b.put(1, 1);  // meta prefix codes
  b.put(0, 3);  // tiles of 4 pixels: one tile, one row of tiles
  b.put(0, 1);  // entropy image 1x1: no cache, every code single symbol 0 (group 0)
  for (int k = 0; k < 5; k++) b.single(0);
  // Green: a normal code with symbols 0 (literal) and 262 (length prefix 6), one bit each. Its lengths come
  // through a code-length code of symbols 1 (bit 0) and 18 (bit 1, runs of 11-138 zeros).
  b.put(0, 1);
  b.put(0, 4);  // four code-length lengths, in the order 17, 18, 0, 1
  for (int l : {0, 1, 0, 1}) b.put((uint32_t)l, 3);
  b.put(0, 1);                 // lengths for the whole alphabet
  b.put(0, 1);                 // symbol 0: length 1
  b.put(1, 1), b.put(127, 7);  // 138 zeros
  b.put(1, 1), b.put(112, 7);  // 123 zeros: up to 261
  b.put(0, 1);                 // symbol 262: length 1
  b.put(1, 1), b.put(6, 7);    // 17 zeros: up to 279
  b.single(9);                 // red
  b.single(0);                 // blue
  b.single(255);               // alpha
  b.single(0);                 // distance prefix 0: distance code 1, the pixel above
  for (int i = 0; i < 4; i++) b.put(0, 1);  // the first row as literals
  b.put(1, 1);                              // length prefix 6 ...
  b.put(3, 2);                              // ... with extra bits 3: 12 pixels copied from the row above
  Bytes d = b.done();
  int w = 0, h = 0;
  uint32_t* px = vp8l_decode(e.z, d.data(), (uint32_t)d.size(), &w, &h);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 4);
  for (int i = 0; i < 16; i++) EXPECT_EQ(px[i], 0xff090000u) << i;
  zone_free(px);
}

// ---------------------------------------------------------------------------------------------------------------
// VP8 frames split into several token partitions. cwebp always writes one, so the frames come from libvpx's
// encoder (vpxenc --token-parts) wrapped in a RIFF container; dwebp decodes the same file as the reference.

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
