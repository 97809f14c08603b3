// The GIF decoders against ImageMagick's -coalesce on stills and animations made with PIL and gifsicle at test
// time (interlace, transparency, every disposal, delays, local colour tables); limits and damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "image/gif.h"
#include "support/kvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Frame pictures with PIL into argv[1]: f0 full screen, f1..f4 smaller, each with its own palette.
const char* k_frames = R"PY(
import sys, os
from PIL import Image
d = sys.argv[1]
def frame(name, w, h, seed, colours=16):
    im = Image.new("P", (w, h))
    pal = []
    for i in range(256):
        pal += [(i * 37 + seed * 11) & 255, (i * 91 + seed * 5) & 255, (i * 13 + seed) & 255]
    im.putpalette(pal)
    im.putdata([((x * 3 + y * 5 + seed) // 4) % colours for y in range(h) for x in range(w)])
    im.save(os.path.join(d, name), optimize=False)
frame("f0.gif", 61, 47, 1)
frame("f1.gif", 20, 15, 2)
frame("f2.gif", 30, 20, 3)
frame("f3.gif", 10, 10, 4, 8)
frame("f4.gif", 61, 47, 5, 4)
frame("wide.gif", 4096, 10, 6)
for i in range(70):
    frame("n%02d.gif" % i, 8, 8, i, 4)
)PY";

std::string g_dir;

const std::string& dir() {
  if (g_dir.empty()) {
    kvt::root();
    g_dir = kvt::tmpdir("gif");
    EXPECT_EQ(kvt::run({kvt::python(), "-c", k_frames, g_dir}), 0);
  }
  return g_dir;
}

std::string at(const std::string& n) { return dir() + "/" + n; }

Bytes gifsicle(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"gifsicle", "--no-warnings"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  EXPECT_EQ(kvt::run(argv, &out), 0);
  return Bytes(out.begin(), out.end());
}

// Every composed frame from ImageMagick.
std::vector<Bytes> coalesce(const Bytes& f, int w, int h) {
  std::string path = at("ref.gif"), out;
  kvt::write_file(path, std::string(f.begin(), f.end()));
  EXPECT_EQ(kvt::run({"/usr/bin/convert", path, "-coalesce", "-depth", "8", "rgba:-"}, &out), 0);
  std::vector<Bytes> frames;
  size_t n = (size_t)w * h * 4;
  for (size_t o = 0; o + n <= out.size(); o += n) frames.emplace_back(out.begin() + (long)o, out.begin() + (long)(o + n));
  return frames;
}

// Pixels that differ; fully transparent pixels compare by their alpha only.
int differ(const uint8_t* a, const Bytes& ref) {
  int bad = 0;
  for (size_t i = 0; i < ref.size(); i += 4) {
    if (a[i + 3] == 0 && ref[i + 3] == 0) continue;
    bad += memcmp(a + i, ref.data() + i, 4) != 0;
  }
  return bad;
}

struct ZoneGuard {
  Zone* z = zone_create("gif test", 128u << 20);
  ~ZoneGuard() { zone_destroy(z); }
};

Bytes animation() {
  return gifsicle({"--delay", "0", "--disposal", "none", at("f0.gif"),
                   "--delay", "1", "--disposal", "background", "--transparent", "3", "--position", "5,7", at("f1.gif"),
                   "--delay", "5", "--disposal", "previous", "-i", "--position", "25,20", at("f2.gif"),
                   "--delay", "100", "--disposal", "none", "--transparent", "0", "--position", "3,30", at("f3.gif"),
                   "--delay", "7", "--disposal", "asis", "--transparent", "1", "--position", "0,0", at("f4.gif")});
}

TEST(Gif, StillsMatchImageMagick) {
  ZoneGuard g;
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"plain", {at("f0.gif")}},
      {"interlaced", {"-i", at("f0.gif")}},
      {"transparent", {"--transparent", "2", at("f0.gif")}},
      {"partial", {"--logical-screen", "40x30", "--position", "7,9", "-i", "--transparent", "5", at("f1.gif")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes f = gifsicle(c.args);
    int w = 0, h = 0;
    uint8_t* p = gif_decode_rgba(g.z, f.data(), f.size(), &w, &h);
    ASSERT_TRUE(p);
    std::vector<Bytes> ref = coalesce(f, w, h);
    ASSERT_EQ(ref.size(), 1u);
    EXPECT_EQ(differ(p, ref[0]), 0);
    if (!strcmp(c.name, "partial")) {
      EXPECT_EQ(w, 40);
      EXPECT_EQ(p[3], 0);  // outside the image: transparent
    }
    zone_free(p);
  }
  // The first frame of an animation is the still.
  Bytes a = animation();
  int w = 0, h = 0;
  uint8_t* p = gif_decode_rgba(g.z, a.data(), a.size(), &w, &h);
  ASSERT_TRUE(p);
  EXPECT_EQ(differ(p, coalesce(a, w, h)[0]), 0);
  zone_free(p);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Frame 1 is disposed to the background (transparent), frame 2 to the previous screen; both show in the frames
// after them, so matching every coalesced frame covers each disposal.
TEST(Gif, AnimationFramesMatchCoalesce) {
  ZoneGuard g;
  Bytes f = animation();
  GifAnim an;
  int n = gif_decode_frames(g.z, f.data(), f.size(), 64, 61 * 47 * 64, nullptr, nullptr, &an);
  ASSERT_EQ(n, 5);
  EXPECT_EQ(an.count, 5);
  EXPECT_EQ(an.width, 61);
  EXPECT_EQ(an.height, 47);
  std::vector<Bytes> ref = coalesce(f, 61, 47);
  ASSERT_EQ(ref.size(), 5u);
  for (int i = 0; i < 5; i++) EXPECT_EQ(differ(an.frames[i], ref[i]), 0) << "frame " << i;
  const int16_t delays[5] = {10, 10, 5, 100, 7};
  for (int i = 0; i < 5; i++) EXPECT_EQ(an.delays[i], delays[i]);
  for (int i = 0; i < 5; i++) zone_free(an.frames[i]);

  // A callback gets the same screens and its 0 stops decoding without counting the frame.
  struct Ctx {
    const std::vector<Bytes>* ref;
    int bad = 0, calls = 0;
  } ctx{&ref};
  auto fn = [](void* d, int index, const uint8_t* rgba, int w, int h, int) -> int {
    Ctx* c = (Ctx*)d;
    c->calls++;
    EXPECT_EQ(w * h, 61 * 47);
    c->bad += differ(rgba, (*c->ref)[index]);
    return index < 2;
  };
  n = gif_decode_frames(g.z, f.data(), f.size(), 64, 1u << 30, fn, &ctx, &an);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(ctx.calls, 3);
  EXPECT_EQ(ctx.bad, 0);
  EXPECT_EQ(an.frames[0], nullptr);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Frames reaching past the logical screen are clipped to it, as ImageMagick composes them, instead of refusing
// the still or ending the animation there.
TEST(Gif, FramesPastTheScreenAreClipped) {
  ZoneGuard g;
  Bytes f = gifsicle({"--disposal", "background", at("f0.gif"), "--disposal", "background", "--position", "50,40",
                      at("f1.gif"), "--position", "5,5", at("f3.gif")});
  f[6] = 61;  // gifsicle grows the screen to hold every frame: set it back to the first frame's size
  f[7] = 0;
  f[8] = 47;
  f[9] = 0;
  GifAnim an;
  ASSERT_EQ(gif_decode_frames(g.z, f.data(), f.size(), 64, 1u << 30, nullptr, nullptr, &an), 3);
  std::vector<Bytes> ref = coalesce(f, 61, 47);
  ASSERT_EQ(ref.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(differ(an.frames[i], ref[i]), 0) << "frame " << i;
  for (int i = 0; i < 3; i++) zone_free(an.frames[i]);

  // A still whose only frame lies partly outside shows the part inside.
  Bytes st = gifsicle({"--position", "50,40", at("f1.gif")});
  st[6] = 61;
  st[7] = 0;
  st[8] = 47;
  st[9] = 0;
  int w = 0, h = 0;
  uint8_t* p = gif_decode_rgba(g.z, st.data(), st.size(), &w, &h);
  ASSERT_TRUE(p);
  ASSERT_EQ(w * h, 61 * 47);
  // ImageMagick fills what no frame covers with the background colour; here it stays transparent, as before.
  const Bytes still_ref = coalesce(st, 61, 47)[0];
  int inside_bad = 0, outside_bad = 0;
  for (int y = 0; y < 47; y++)
    for (int x = 0; x < 61; x++) {
      const size_t i = ((size_t)y * 61 + x) * 4;
      if (x >= 50 && y >= 40)
        inside_bad += memcmp(p + i, still_ref.data() + i, 4) != 0;
      else
        outside_bad += p[i + 3] != 0;
    }
  EXPECT_EQ(inside_bad, 0);
  EXPECT_EQ(outside_bad, 0);
  zone_free(p);
  EXPECT_EQ(zone_used(g.z), 0u);
}

TEST(Gif, LimitsBudgetAndZone) {
  ZoneGuard g;
  std::vector<std::string> args;
  for (int i = 0; i < 70; i++) args.push_back(at("n" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".gif"));
  Bytes many = gifsicle(args);
  GifAnim an;
  EXPECT_EQ(gif_decode_frames(g.z, many.data(), many.size(), 100, 1u << 30, nullptr, nullptr, &an), 64);
  for (int i = 0; i < 64; i++) zone_free(an.frames[i]);
  EXPECT_EQ(gif_decode_frames(g.z, many.data(), many.size(), 5, 1u << 30, nullptr, nullptr, &an), 5);
  for (int i = 0; i < 5; i++) zone_free(an.frames[i]);
  // The pixel budget: ten frames' worth.
  EXPECT_EQ(gif_decode_frames(g.z, many.data(), many.size(), 64, 64 * 10, nullptr, nullptr, &an), 10);
  for (int i = 0; i < 10; i++) zone_free(an.frames[i]);

  // Frames are zone blocks made one by one: a small zone stops the animation at its limit, the rest stand.
  Zone* small = zone_create("gif small", 8 * 1024);
  int n = gif_decode_frames(small, many.data(), many.size(), 64, 1u << 30, nullptr, nullptr, &an);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 64);
  EXPECT_LE(zone_used(small), 8u * 1024);
  for (int i = 0; i < n; i++) zone_free(an.frames[i]);
  EXPECT_EQ(zone_used(small), 0u);
  // A painter that charges each frame's bitmap to the zone stops the same way through its callback.
  auto charge = [](void* d, int, const uint8_t*, int w, int h, int) -> int { return zone_charge((Zone*)d, (uint64_t)w * h * 4); };
  n = gif_decode_frames(small, many.data(), many.size(), 64, 1u << 30, charge, small, &an);
  EXPECT_GT(n, 0);
  EXPECT_LT(n, 64);
  EXPECT_LE(zone_used(small), 8u * 1024);
  zone_uncharge(small, (uint64_t)n * 256);
  zone_destroy(small);

  // 4096 x 10 is a still but too wide for an animation.
  Bytes wide = gifsicle({at("wide.gif")});
  int w = 0, h = 0;
  uint8_t* p = gif_decode_rgba(g.z, wide.data(), wide.size(), &w, &h);
  ASSERT_TRUE(p);
  EXPECT_EQ(w, 4096);
  zone_free(p);
  EXPECT_EQ(gif_decode_frames(g.z, wide.data(), wide.size(), 64, 1u << 30, nullptr, nullptr, &an), 0);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// A 4 x 2 GIF89a, two-colour global table, codes of 3 bits; `codes` are the LZW codes of the image.
Bytes tiny(const std::vector<int>& codes, int transparent = -1) {
  Bytes f = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 2, 0, 0x80, 0, 0, 10, 20, 30, 200, 100, 50};
  if (transparent >= 0) {
    const uint8_t gce[] = {0x21, 0xf9, 4, 1, 0, 0, (uint8_t)transparent, 0};
    f.insert(f.end(), gce, gce + 8);
  }
  const uint8_t desc[] = {0x2c, 0, 0, 0, 0, 4, 0, 2, 0, 0, 2};
  f.insert(f.end(), desc, desc + sizeof desc);
  Bytes bytes;
  uint32_t acc = 0;
  int n = 0, size = 3, next = 6, after_clear = 1;
  for (size_t i = 0; i < codes.size(); i++) {
    acc |= (uint32_t)codes[i] << n;
    n += size;
    while (n >= 8) {
      bytes.push_back((uint8_t)acc);
      acc >>= 8;
      n -= 8;
    }
    // The decoder adds an entry for every code but a clear and the first code after it.
    if (codes[i] == 4) {
      after_clear = 1;
      size = 3;
      next = 6;
    } else if (after_clear) {
      after_clear = 0;
    } else if (++next == (1 << size) && size < 12) {
      size++;
    }
  }
  if (n) bytes.push_back((uint8_t)acc);
  f.push_back((uint8_t)bytes.size());
  f.insert(f.end(), bytes.begin(), bytes.end());
  f.push_back(0);
  f.push_back(0x3b);
  return f;
}

TEST(Gif, DamagedLzwLeavesColourZero) {
  ZoneGuard g;
  int w = 0, h = 0;
  // clear, 1, 1, 0, end: three pixels decoded, the other five take colour 0.
  Bytes f = tiny({4, 1, 1, 0, 5});
  uint8_t* p = gif_decode_rgba(g.z, f.data(), f.size(), &w, &h);
  ASSERT_TRUE(p);
  const uint8_t c0[4] = {10, 20, 30, 255}, c1[4] = {200, 100, 50, 255};
  EXPECT_EQ(memcmp(p, c1, 4), 0);
  EXPECT_EQ(memcmp(p + 4, c1, 4), 0);
  for (int i = 2; i < 8; i++) EXPECT_EQ(memcmp(p + 4 * i, c0, 4), 0) << i;
  zone_free(p);
  // Transparent when 0 is the transparent index.
  f = tiny({4, 1, 1, 0, 5}, 0);
  p = gif_decode_rgba(g.z, f.data(), f.size(), &w, &h);
  ASSERT_TRUE(p);
  EXPECT_EQ(p[4 * 7 + 3], 0);
  EXPECT_EQ(p[4 * 0 + 3], 255);
  zone_free(p);
  // A first code after clear that is not a literal stops decoding at once.
  f = tiny({4, 6, 1, 1, 5});
  p = gif_decode_rgba(g.z, f.data(), f.size(), &w, &h);
  ASSERT_TRUE(p);
  for (int i = 0; i < 8; i++) EXPECT_EQ(memcmp(p + 4 * i, c0, 4), 0) << i;
  zone_free(p);
  // The next free code repeats the previous string plus its first byte: 1, then 6 = "1 1", then 6 again.
  f = tiny({4, 1, 6, 6, 0, 5});
  p = gif_decode_rgba(g.z, f.data(), f.size(), &w, &h);
  ASSERT_TRUE(p);
  for (int i = 0; i < 5; i++) EXPECT_EQ(memcmp(p + 4 * i, c1, 4), 0) << i;
  zone_free(p);
  // Refusals: signature, zero screen, no colour table, data cut before the image.
  Bytes base = tiny({4, 1, 5});
  auto refused = [&](Bytes b) { return !gif_decode_rgba(g.z, b.data(), b.size(), &w, &h); };
  Bytes b = base;
  b[3] = '7';
  b[4] = '7';
  EXPECT_TRUE(refused(b));
  b = base;
  b[6] = 0;
  EXPECT_TRUE(refused(b));
  b = base;
  b[10] = 0;
  EXPECT_TRUE(refused(Bytes(b.begin(), b.begin() + 13)));
  EXPECT_TRUE(refused(Bytes(base.begin(), base.begin() + 25)));
  // The pixel limit applies to the logical screen: 4096 x 3906 fits 16,000,000 pixels, 4096 x 3907 does not.
  b = base;
  b[6] = 0x00;
  b[7] = 0x10;
  b[8] = 3906 & 255;
  b[9] = 3906 >> 8;
  uint8_t* big = gif_decode_rgba(g.z, b.data(), b.size(), &w, &h);
  ASSERT_TRUE(big);
  EXPECT_EQ(h, 3906);
  zone_free(big);
  b[8] = 3907 & 255;
  EXPECT_TRUE(refused(b));
  for (size_t cut = 0; cut < base.size(); cut++) {
    uint8_t* q = gif_decode_rgba(g.z, base.data(), cut, &w, &h);
    if (q) zone_free(q);
  }
  EXPECT_EQ(zone_used(g.z), 0u);
}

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

TEST(Gif, ScreenSidesStillUpTo4096AnimationUpTo2048) {
  ZoneGuard zg;
  for (int w : {2048, 2049, 4096, 4097}) {
    SCOPED_TRACE(w);
    Bytes g = gif_screen(w, 3);
    int ow = 0, oh = 0;
    uint8_t* p = gif_decode_rgba(zg.z, g.data(), g.size(), &ow, &oh);
    EXPECT_EQ(p != nullptr, w <= 4096);
    if (p) {
      EXPECT_EQ(ow, w);
      EXPECT_EQ(p[0] << 16 | p[1] << 8 | p[2], 0x123456);
      EXPECT_EQ(p[3], 255);
      EXPECT_EQ(p[4 * (3 * w - 1) + 3], 255);
      zone_free(p);
    }
    GifAnim an;
    int n = gif_decode_frames(zg.z, g.data(), g.size(), 64, 1u << 30, nullptr, nullptr, &an);
    EXPECT_EQ(n, w <= 2048 ? 1 : 0);
    for (int i = 0; i < n; i++) zone_free(an.frames[i]);
  }
  EXPECT_EQ(zone_used(zg.z), 0u);
}

}  // namespace
