// Page images decoded into screen bitmaps one step at a time: every format against the reference decoders
// (libjpeg-turbo's djpeg, libwebp's dwebp, ImageMagick, netpbm), the limits, charges and error codes, the datatypes
// route and its temporary files, alpha copies, sprite windows, painted tiles, GIF animations, the band and the
// colour under each image, and a page of every format painted on RTG and on an 8-plane palette screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <datatypes/datatypes.h>
#include <exec/tasks.h>
#include <proto/dos.h>

#include "image/img_test.h"
#include "image/png.h"
#include "img_browser.h"
#include "page_golden.h"
#include "render/amiga_page.h"

// Compares the image decoders and the image step with pictures that outside tools encode and
// decode: pixels, sizes, charges, states and error codes. The Decode and Gif tests put one fixture
// into an Img record in a page zone and call decode() themselves. The Step tests lay out a page in
// a StepPage and let pg_img_step choose, fetch and decode, with the fetcher reading the same
// fixture folder. The switches and limits are globals shared by the tests, so Env sets them again
// before each one.
extern "C" void kvh_clock_set_virtual(int on);

namespace {

using imgt::Bytes;

// Packed rows without padding: pixel (x, y) starts at byte (y * w + x) * 3, which the tests index
// directly.
struct Pic {
  int w = 0, h = 0;
  Bytes rgb;
};

// Empty until make_fixtures has run, so fx() and reference() give usable paths only after
// Env::SetUp has called fixtures().
std::string fx_dir;

// Runs an argument list without a shell, which is why the commands that need a pipe or a
// redirection name /bin/sh -c themselves. Only a result of 0 counts as success.
bool sh(const std::vector<std::string>& argv, std::string* out = nullptr) { return kvt::run(argv, out) == 0; }

// The test pictures, made once by the reference encoders.
bool make_fixtures() {
  kvt::root();
  fx_dir = kvt::tmpdir("imgfx");
  const std::string d = fx_dir + "/";
  // Writes a binary PPM whose three channels test different things: red runs across, green runs
  // down, blue is a checkerboard of 8 x 8 squares. A swapped channel, a flipped row or a shifted
  // column therefore changes the pixels.
  auto ppm = [&](const std::string& name, int w, int h, int shift) {
    std::string s = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n";
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        // Red climbs by 4 a pixel and wraps after 32 pixels, from 40 up to 164. A shift of 40
        // moves the ramp by 10 pixels, so the three animation frames differ in red alone.
        s += char(40 + ((x * 4 + shift) & 127));
        // The last of 32 rows gets 30 + 31 * 6 = 216, still within a byte.
        s += char(30 + y * 6);
        s += char(((x / 8 + y / 8) & 1) ? 220 : 40);
      }
    return kvt::write_file(d + name, s);
  };
  const char* cv = "/usr/bin/convert";
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"32\">"
      "<rect width=\"48\" height=\"32\" fill=\"#2060c0\"/><rect x=\"8\" y=\"8\" width=\"24\" height=\"16\" "
      "fill=\"#f0d000\"/></svg>";
  // The order matters: a.png must exist before d.webp is made from it, and t.png before l.webp and
  // the transparent animations. The first command that fails ends the chain. The mask of t.png is
  // white from (12,8) to (47,31), so its left 12 columns and top 8 rows are transparent.
  return ppm("src.ppm", 48, 32, 0) && ppm("s1.ppm", 48, 32, 40) && ppm("s2.ppm", 48, 32, 80) &&
         kvt::write_file(d + "e.svg", svg) && sh({cv, d + "src.ppm", d + "a.png"}) &&
         sh({cv, d + "src.ppm", "(", "+clone", "-fill", "black", "-colorize", "100", "-fill", "white", "-draw",
             "rectangle 12,8 47,31", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite", d + "t.png"}) &&
         sh({"/usr/bin/cjpeg", "-quality", "92", "-outfile", d + "b.jpg", d + "src.ppm"}) &&
         sh({"/usr/bin/cjpeg", "-progressive", "-quality", "92", "-outfile", d + "p.jpg", d + "src.ppm"}) &&
         sh({cv, d + "src.ppm", d + "c.gif"}) && sh({"/usr/bin/cwebp", "-quiet", "-q", "92", d + "a.png", "-o", d + "d.webp"}) &&
         sh({"/usr/bin/cwebp", "-quiet", "-lossless", d + "t.png", "-o", d + "l.webp"}) &&
         sh({cv, d + "src.ppm", "BMP3:" + d + "f.bmp"}) && sh({"/bin/sh", "-c", "ppmtoilbm " + d + "src.ppm 2>/dev/null > " + d + "g.iff"}) &&
         sh({cv, "-delay", "20", d + "src.ppm", "-delay", "50", d + "s1.ppm", d + "s2.ppm", "-loop", "0", d + "anim.gif"}) &&
         sh({cv, "-delay", "10", "-dispose", "previous", d + "t.png", "(", d + "t.png", "-flop", ")", "(", d + "t.png",
             "-flip", ")", d + "animt.gif"}) &&
         sh({cv, "-delay", "10", d + "t.png", d + "src.ppm", d + "animo.gif"}) &&
         sh({cv, "-size", "2400x1600", "gradient:red-blue", "-interlace", "JPEG", "-quality", "80", d + "big.jpg"}) &&
         sh({cv, "-size", "10x6", "gradient:yellow-green", "-depth", "8", d + "tile.png"}) &&
         sh({cv, "-size", "2x1100", "gradient:yellow-green", "-depth", "8", d + "tall.png"});
}

bool fixtures() {
  // The static runs the encoders once per process and keeps the result, so a missing tool fails
  // each test that uses Env without being tried again.
  static const bool ok = make_fixtures();
  return ok;
}

std::string fx(const std::string& name) { return fx_dir + "/" + name; }

Pic from_ppm(const std::string& s) {
  Pic p;
  p.rgb = imgt::pnm_rgb(s, &p.w, &p.h);
  return p;
}

// The reference decoders' RGB, transparency flattened over white.
Pic reference(const std::string& name) {
  // Stays empty when a tool fails; the tests check the width of the result before they rely on its
  // pixels in the places where that matters most.
  std::string out;
  const std::string f = fx(name);
  if (name.ends_with(".jpg")) {
    sh({"/usr/bin/djpeg", "-dct", "int", "-nosmooth", "-ppm", f}, &out);
  } else if (name.ends_with(".webp")) {
    const std::string o = fx(name + ".ppm");
    if (sh({"/usr/bin/dwebp", "-quiet", f, "-ppm", "-o", o})) kvt::read_file(o, out);
    // dwebp's PPM output carries no alpha. l.webp is a lossless copy of t.png, so t.png flattened
    // over white is the picture to expect and replaces what was read above.
    if (name == "l.webp") sh({"/usr/bin/convert", fx("t.png"), "-background", "white", "-flatten", "ppm:-"}, &out);
  } else if (name.ends_with(".iff")) {
    sh({"/bin/sh", "-c", "ilbmtoppm " + f + " 2>/dev/null"}, &out);
  } else if (name.ends_with(".svg")) {
    sh({"/bin/sh", "-c", "rsvg-convert -b white " + f + " | pngtopnm"}, &out);
  } else {
    // The [0] takes the first frame alone, so an animated GIF has its opening frame as the
    // reference.
    sh({"/usr/bin/convert", f + "[0]", "-background", "white", "-flatten", "ppm:-"}, &out);
  }
  return from_ppm(out);
}

// Scales with the program's own rgb_scale, so a comparison at another size judges the decoded
// pixels and their way into the bitmap, not the choice of filter. At equal size the picture is
// returned untouched.
Pic scaled(const Pic& p, int w, int h) {
  if (p.w == w && p.h == h) return p;
  Pic o;
  o.w = w, o.h = h;
  o.rgb.resize(size_t(w) * h * 3);
  rgb_scale(p.rgb.data(), p.w, p.h, o.rgb.data(), w, h);
  return o;
}

struct Diff {
  int max = 0;
  double mean = 0;
};

// n counts bytes, not pixels, so each colour channel is a sample of its own. For n = 0 both
// results stay 0 instead of dividing by zero.
Diff compare(const uint8_t* a, const uint8_t* b, size_t n) {
  Diff d;
  uint64_t sum = 0;
  for (size_t i = 0; i < n; i++) {
    const int e = abs(int(a[i]) - int(b[i]));
    d.max = e > d.max ? e : d.max;
    sum += uint64_t(e);
  }
  d.mean = n ? double(sum) / double(n) : 0;
  return d;
}

// The largest difference of 4 x 4 block means: what an ordered dither keeps of the colours.
int block_diff(const Bytes& a, const Bytes& b, int w, int h) {
  // Visits whole blocks only: columns or rows left over past a multiple of 4 are not compared.
  int worst = 0;
  for (int by = 0; by + 4 <= h; by += 4)
    for (int bx = 0; bx + 4 <= w; bx += 4)
      for (int c = 0; c < 3; c++) {
        int sa = 0, sb = 0;
        for (int y = by; y < by + 4; y++)
          for (int x = bx; x < bx + 4; x++) {
            sa += a[(size_t(y) * w + x) * 3 + c];
            sb += b[(size_t(y) * w + x) * 3 + c];
          }
        // The sums cover 16 pixels, so dividing by 16 gives the difference of the means, cut to a
        // whole number: sums 800 and 480 give 20. Single pixels may be far off, as dithering makes
        // them, while the block still agrees.
        worst = std::max(worst, abs(sa - sb) / 16);
      }
  return worst;
}

// Reads through the display host instead of the renderer's bm_read_rgb, which gives nothing on a
// palette screen. It works for both screen kinds and can fetch just a corner, as the 1 x 1 reads
// do.
Bytes bitmap_rgb(BitMap* bm, int w, int h) {
  Bytes out(size_t(w) * h * 3);
  kvd_read_rgb(bm, 0, 0, w, h, out.data());
  return out;
}

// A borrowed view: the pointer is good only until img_release on the same image.
const PlatImage* plat(const PageImage& im) { return static_cast<const PlatImage*>(im.plat); }

// A screen with the renderer open and an empty page whose zone images are charged to.
struct Screen8 {
  // Declared before the page because the page is built with c.fm. Members are destroyed in
  // reverse, so the page gives up its images and zone while the screen and renderer are still
  // open.
  kvpg::Canvas c;
  kvimg::Page page;
  Screen8(int kind, int depth, uint64_t limit = 256ull << 20)
      : c(kind, 320, 240, depth), page("<p>x</p>", c.fm, limit) {}
  Zone* z() { return page.tab->page_zone; }
};

// One image record holding a fixture's bytes in the page zone, probed like a fetch does.
struct Img {
  PageImage im{};
  explicit Img(Zone* z, const std::string& name) {
    std::string b;
    kvt::read_file(fx(name), b);
    // The extra byte keeps the request above zero even for an empty file; data_len below does not
    // count it.
    im.data = static_cast<uint8_t*>(zone_alloc(z, b.size() + 1));
    memcpy(im.data, b.data(), b.size());
    im.data_len = b.size();
    int32_t w, h;
    // The type is settled here, once. Tests that later damage or shorten the data still send it
    // down the route of the type probed at this point.
    im.type = uint8_t(img_probe(im.data, im.data_len, &w, &h));
    im.iw = int16_t(w), im.ih = int16_t(h);
    // The state a successful fetch leaves: data present, nothing decoded yet.
    im.state = 1;
    im.url = "http://example.org/i/x";
    im.zone = z;
  }
  // Runs also after a test has released the image itself, so release has to accept an image that
  // holds nothing. The file's bytes stay in the zone and go with it; an Img must therefore be
  // declared after its Screen8.
  ~Img() { img_release(&im); }
};

// Names the files left in the emulated T: folder, which the datatypes route writes to. Errors from
// ls are thrown away, so a folder that does not exist reads as no files.
std::vector<std::string> tmp_files() {
  std::string out;
  kvt::run({"/bin/sh", "-c", "ls -A " + kvt::root() + "/RAM/T 2>/dev/null"}, &out);
  std::vector<std::string> v;
  size_t p = 0;
  // Takes a name only up to its newline, which ls writes after each one, so no empty entry appears
  // at the end.
  for (size_t q; (q = out.find('\n', p)) != std::string::npos; p = q + 1) v.push_back(out.substr(p, q - p));
  return v;
}

struct Env : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(fixtures());
    // Some tests lower this limit or turn a decoder off, and a failed ASSERT would return before
    // they put it back. Setting all three here keeps one test from changing the next.
    pg::max_pixels = 16000000;
    pg_png_own = 1;
    pg_gif_anim = 1;
  }
};

using Decode = Env;
using Gif = Env;
using Step = Env;

// The target equals the pictures' own 48 x 32, so no scaling blurs the result. Lossless formats
// get a tolerance of 0 or 1, the lossy ones 3, and the last column tells which formats must go
// through the datatypes.
TEST_F(Decode, EveryFormatAtItsOwnSizeMatchesTheReferenceDecoders) {
  struct Case {
    const char* file;
    int type;
    int tol;     // largest channel difference on RTG
    bool dt;     // through the datatypes
  } cases[] = {
      {"a.png", IMG_PNG, 0, false}, {"t.png", IMG_PNG, 1, false},  {"b.jpg", IMG_JPEG, 3, false},
      {"p.jpg", IMG_JPEG, 3, false}, {"c.gif", IMG_GIF, 0, false}, {"d.webp", IMG_WEBP, 3, false},
      {"l.webp", IMG_WEBP, 1, false}, {"e.svg", IMG_SVG, 0, false}, {"f.bmp", IMG_BMP, 0, true},
      {"g.iff", IMG_ILBM, 0, true},
  };
  for (int kind : {KVD_RTG, KVD_PALETTE}) {
    Screen8 s(kind, kind == KVD_RTG ? 24 : 8);
    for (const Case& k : cases) {
      SCOPED_TRACE(std::string(k.file) + (kind == KVD_RTG ? " rtg" : " palette"));
      Img i(s.z(), k.file);
      ASSERT_EQ(i.im.type, k.type);
      ASSERT_EQ(i.im.iw, 48);
      ASSERT_EQ(i.im.ih, 32);
      // White is passed as the colour beneath because reference() flattens transparency over white
      // as well.
      decode(s.page.t(), &i.im, 48, 32, 0xffffff);
      ASSERT_EQ(i.im.state, 2);
      EXPECT_EQ(i.im.err, 0);
      const PlatImage* pi = plat(i.im);
      ASSERT_NE(pi, nullptr);
      EXPECT_EQ(pi->w, 48);
      EXPECT_EQ(pi->h, 32);
      EXPECT_EQ(pi->dt != nullptr, k.dt);
      // The zone carries charges for this image alone, so its total and the image's own figure
      // must agree.
      EXPECT_EQ(s.z()->charged, i.im.charged);
      const Pic ref = reference(k.file);
      ASSERT_EQ(ref.w, 48);
      const Bytes got = bitmap_rgb(pi->bm, 48, 32);
      if (kind == KVD_RTG) {
        EXPECT_LE(compare(got.data(), ref.rgb.data(), got.size()).max, k.tol);
      } else {
        // the cube's ordered dither for the own decoders; the datatypes remap to the nearest shared pens
        EXPECT_LE(block_diff(got, ref.rgb, 48, 32), k.dt ? 48 : 32);
      }
      // Released here, ahead of the destructor, so that the returned charge and the removed
      // temporary file can be checked inside the loop.
      img_release(&i.im);
      EXPECT_EQ(s.z()->charged, 0u);
      EXPECT_TRUE(tmp_files().empty());
    }
  }
}

// Covers shrinking, enlarging and the uneven ratio 48 to 30. The reference is decoded at full size
// and then scaled; lossless pictures must match it almost exactly, while JPEG and WebP are allowed
// a mean difference of 5.
TEST_F(Decode, ScaledPicturesFollowTheReferenceThroughTheBoxScaler) {
  Screen8 s(KVD_RTG, 24);
  struct Case {
    const char* file;
    int w, h;
    double mean;
  } cases[] = {
      {"a.png", 24, 16, 0.01}, {"a.png", 96, 64, 0.01}, {"c.gif", 30, 20, 0.01}, {"f.bmp", 24, 16, 0.01},
      {"f.bmp", 96, 64, 0.01}, {"b.jpg", 24, 16, 5},    {"d.webp", 36, 24, 5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " " + std::to_string(k.w));
    Img i(s.z(), k.file);
    decode(s.page.t(), &i.im, k.w, k.h, 0xffffff);
    ASSERT_EQ(i.im.state, 2);
    const PlatImage* pi = plat(i.im);
    EXPECT_EQ(pi->w, k.w);
    EXPECT_EQ(pi->h, k.h);
    EXPECT_EQ(pi->own, 1);
    EXPECT_EQ(pi->dt, nullptr);  // on RTG the scaled datatype picture is a bitmap of its own
    const Pic ref = scaled(reference(k.file), k.w, k.h);
    const Bytes got = bitmap_rgb(pi->bm, k.w, k.h);
    EXPECT_LE(compare(got.data(), ref.rgb.data(), got.size()).mean, k.mean);
  }
}

TEST_F(Decode, ChargesFollowTheEstimateAndTheTransientPartIsGivenBack) {
  // Own size means N = T = 1536. For the PNG on RTG the estimate is 6144 + 10752 + 4096 = 20992,
  // and after 12288 is given back 8704 stays charged.
  const uint64_t n = 48 * 32;
  {
    Screen8 s(KVD_RTG, 24);
    Img png(s.z(), "a.png");
    decode(s.page.t(), &png.im, 48, 32, 0xffffff);
    // own decoder: 4N + (4 + 3)T + 4096 charged, 2 x 4 x N given back
    EXPECT_EQ(png.im.charged, 4 * n + 7 * n + 4096 - 8 * n);
    Img bmp(s.z(), "f.bmp");
    decode(s.page.t(), &bmp.im, 48, 32, 0xffffff);
    EXPECT_EQ(bmp.im.charged, 4096 + 8 * n + bmp.im.data_len);  // nothing transient to give back unscaled
    // At 12 x 8, T is only 96: the estimate is 6144 + 672 + 4096 = 10912, less than the 12288 that
    // would be given back. The charge has to stop at 0, since an unsigned subtraction would wrap
    // round.
    Img small(s.z(), "a.png");
    decode(s.page.t(), &small.im, 12, 8, 0xffffff);
    // the transient part of a picture shown much smaller exceeds the estimate: never more is given back
    EXPECT_EQ(small.im.charged, 0u);
    EXPECT_EQ(s.z()->charged, png.im.charged + bmp.im.charged);
  }
  {
    Screen8 s(KVD_PALETTE, 8);
    Img png(s.z(), "a.png");
    decode(s.page.t(), &png.im, 48, 32, 0xffffff);
    // On the palette screen the target part counts 4T instead of 7T and 2N comes back, so 9216 +
    // 4096 = 13312 stays charged.
    EXPECT_EQ(png.im.charged, 4 * n + 4 * n + 4096 - 2 * n);
  }
}

// The real picture stays 48 x 32; only the recorded size is changed, so the limits are tested
// without large files. The limit is inclusive: 1500 x 1000 is exactly 1,500,000 and passes, and
// 4000 x 3999 = 15,996,000 lies just below 16,000,000.
TEST_F(Decode, LimitsRefuseBeforeAnythingIsCharged) {
  Screen8 s(KVD_RTG, 24);
  struct Case {
    const char* name;
    uint64_t max_pixels;
    int iw, ih, w, h;
    int state, err;
  } cases[] = {
      {"a whole-page limit lets 4000 x 3999 through", 16000000, 4000, 3999, 40, 30, 2, 0},
      {"the small limit refuses 1,500,001 pixels", 1500000, 1500, 1001, 40, 30, 4, 7},
      {"the small limit takes 1,500,000 pixels", 1500000, 1500, 1000, 40, 30, 2, 0},
      {"a saturated probe is too large", 16000000, img_max_side, 32, 40, 30, 4, 7},
      {"no room laid out", 16000000, 48, 32, 0, 30, 4, 7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    pg::max_pixels = k.max_pixels;
    Img i(s.z(), "a.png");
    // Overwrites the probe's result after the constructor has set it; the decoder still finds the
    // small picture in the data.
    i.im.iw = int16_t(k.iw), i.im.ih = int16_t(k.ih);
    decode(s.page.t(), &i.im, k.w, k.h, 0xffffff);
    EXPECT_EQ(i.im.state, k.state);
    EXPECT_EQ(i.im.err, k.err);
    if (k.state != 2) {
      // A refused image must not hold a charge, neither in its own record nor in the zone's total.
      EXPECT_EQ(i.im.charged, 0u);
      EXPECT_EQ(s.z()->charged, 0u);
    }
    img_release(&i.im);
  }
  {
    SCOPED_TRACE("a progressive JPEG shown at an eighth counts a 64th of its pixels");
    pg::max_pixels = 1500000;
    Img big(s.z(), "big.jpg");
    ASSERT_EQ(big.im.iw, 2400);
    EXPECT_EQ(own_jpeg(&big.im), 2);
    decode(s.page.t(), &big.im, 300, 200, 0xffffff);
    EXPECT_EQ(big.im.state, 2);
    // The full 3,840,000 pixels would break the limit of 1,500,000, but a 64th of them, 60,000,
    // passes. The expected sum names the 360,000 transient bytes twice, once charged and once
    // given back, which leaves 420,000 + 4096 = 424,096.
    const uint64_t n = 2400 * 1600, t = 300 * 200;
    EXPECT_EQ(big.im.charged, (n / 32 + 4 * (n / 64)) + 7 * t + 4096 - (n / 32 + 4 * (n / 64)));
  }
  {
    SCOPED_TRACE("the zone refuses the estimate");
    Img i(s.z(), "a.png");
    // Leaves 4000 bytes free, less than the fixed 4096 in the estimate, so the charge fails
    // whatever the picture's size. Error 8 tells this refusal from the size limit's 7.
    zone_set_limit(s.z(), zone_used(s.z()) + 4000);
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    EXPECT_EQ(i.im.state, 4);
    EXPECT_EQ(i.im.err, 8);
    EXPECT_EQ(s.z()->charged, 0u);
    // Puts back Screen8's default limit.
    zone_set_limit(s.z(), 256ull << 20);
  }
}

TEST_F(Decode, AShortStackLeavesTheImageForALaterStep) {
  Screen8 s(KVD_RTG, 24);
  Img i(s.z(), "a.png");
  Task* me = FindTask(nullptr);
  ASSERT_NE(me, nullptr);
  // Kept so that the real bound can be restored straight after the call. The false bound leaves
  // 0x5000 = 20,480 bytes below this frame, under the 24 KB (24,576) that decoding asks for.
  const APTR lower = me->tc_SPLower;
  // the decoders recurse: with less than 24 KB left below the caller nothing is tried
  me->tc_SPLower = reinterpret_cast<APTR>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - 0x5000);
  decode(s.page.t(), &i.im, 48, 32, 0xffffff);
  me->tc_SPLower = lower;
  // Still state 1 and without an error code, so a later step can take the image again; the second
  // decode below shows that it then succeeds.
  EXPECT_EQ(i.im.state, 1);
  EXPECT_EQ(i.im.err, 0);
  EXPECT_EQ(i.im.plat, nullptr);
  EXPECT_EQ(s.z()->charged, 0u);
  decode(s.page.t(), &i.im, 48, 32, 0xffffff);
  EXPECT_EQ(i.im.state, 2);
}

// The page debug log's account of a decode, line by line (sizes, times and stack left vary and are skipped).
TEST_F(Decode, TheLogTellsEachStage) {
  Screen8 s(KVD_RTG, 24);
  // The log's folder has to be there before the log is opened. The result is ignored because the
  // folder may exist already.
  mkdir((kvt::root() + "/Progdir/Log").c_str(), 0755);
  const std::string path = kvt::root() + "/Progdir/Log/Korvane.log";
  struct Case {
    const char* file;
    int w;
    std::vector<std::string> lines;
  } cases[] = {
      {"t.png", 48, {"decode http://example.org/i/x typ=2 48x32 -> 48x32, ", "  png: dekoduje", "  rgb: ok 48x32 (",
                     "  png: bitmapa ok", "  alfa: mieszanie z tlem przy rysowaniu (48x32)"}},
      {"anim.gif", 24, {"decode http://example.org/i/x typ=1 48x32 -> 24x16, ", "  gif: animacja wlaczona",
                        "  gif: dekoduje", "  gif: klatek 3, bitmap 3, chip ", "  gif: animacja 3 klatek 24x16"}},
      {"f.bmp", 96, {"decode http://example.org/i/x typ=4 48x32 -> 96x64, ", "  datatype: NewDTObject T:Korvane_",
                     "  datatype: obiekt ok", "  datatype: bitmapa 48x32 (plik 48x32), glebia ",
                     "  skaluj RTG 48x32 -> 96x64: odczyt ok", "  gotowe 96x64"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    // Removes the log of the case before, so that the lines read back belong to this decode alone.
    remove(path.c_str());
    pg_debug_open();
    Img i(s.z(), k.file);
    // Keeps the pictures' 3:2 shape: widths 48, 24 and 96 give heights 32, 16 and 64, the numbers
    // in the expected lines.
    decode(s.page.t(), &i.im, k.w, k.w * 2 / 3, 0xffffff);
    pg_debug_close();
    EXPECT_EQ(i.im.state, 2);
    std::string log;
    ASSERT_TRUE(kvt::read_file(path, log));
    std::vector<std::string> got;
    // Starts behind the first newline, so the log's opening line is not compared.
    for (size_t p = log.find('\n') + 1, q; (q = log.find('\n', p)) != std::string::npos; p = q + 1)
      got.push_back(log.substr(p, q - p));
    // Stops the test on a different number of lines, because the loop below indexes the expected
    // lines by the position in the log.
    ASSERT_EQ(got.size(), k.lines.size()) << log;
    for (size_t n = 0; n < got.size(); n++) EXPECT_TRUE(got[n].starts_with(k.lines[n])) << got[n];
  }
}

TEST_F(Decode, FailuresKeepTheirCodesAndLeaveNoTemporaryFile) {
  Screen8 s(KVD_RTG, 24);
  {
    SCOPED_TRACE("no data");
    Img i(s.z(), "a.png");
    // Freed and cleared together, so that the record does not keep a pointer to a freed block.
    zone_free(i.im.data);
    i.im.data = nullptr;
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    EXPECT_EQ(i.im.state, 3);
    EXPECT_EQ(i.im.err, 2);
  }
  {
    SCOPED_TRACE("an SVG the own renderer cannot draw has no other way");
    Img i(s.z(), "e.svg");
    // The image was already probed as an SVG, so it still goes to the SVG renderer, now with five
    // bytes that hold no drawing. Error 3 instead of the datatypes' 5 shows that no second route
    // was tried.
    memcpy(i.im.data, "<svg/", 5);
    i.im.data_len = 5;
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    EXPECT_EQ(i.im.state, 3);
    EXPECT_EQ(i.im.err, 3);
  }
  {
    SCOPED_TRACE("the datatype refuses a PNG when the own decoder is off");
    // With the own decoder off the PNG goes to the datatypes, which do not know it here. Their
    // reason is kept in sys_err next to error 5.
    pg_png_own = 0;
    Img i(s.z(), "a.png");
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    EXPECT_EQ(i.im.state, 3);
    EXPECT_EQ(i.im.err, 5);
    EXPECT_EQ(i.im.sys_err, DTERROR_UNKNOWN_DATATYPE);
    // Restored within the test because the next block needs the own PNG decoder to run and fail by
    // itself.
    pg_png_own = 1;
  }
  {
    SCOPED_TRACE("a PNG cut short falls through to the datatypes");
    Img i(s.z(), "a.png");
    // A PNG's signature and header chunk take 33 bytes, so 40 bytes end inside the head of the
    // next chunk. The size was probed from the whole file and stays 48 x 32.
    i.im.data_len = 40;
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    EXPECT_EQ(i.im.state, 3);
    EXPECT_EQ(i.im.err, 5);
  }
  {
    SCOPED_TRACE("without datatypes.library");
    Library* dt = pgr.dt;
    // A null library base stands for a system without the library. The pointer is kept and put
    // back at the end of the block, before the screen and renderer are closed.
    pgr.dt = nullptr;
    Img i(s.z(), "f.bmp");
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    EXPECT_EQ(i.im.state, 3);
    EXPECT_EQ(i.im.err, 4);
    pgr.dt = dt;
  }
  {
    SCOPED_TRACE("the temporary file cannot be written");
    const std::string t = kvt::root() + "/RAM/T";
    // Moves the folder aside and puts a plain file in its place, so no file can be created under
    // that name. Both steps are undone below, or the later tests would have no temporary folder.
    ASSERT_EQ(rename(t.c_str(), (t + ".aside").c_str()), 0);
    ASSERT_TRUE(kvt::write_file(t, "not a folder"));
    Img i(s.z(), "f.bmp");
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    EXPECT_EQ(i.im.state, 3);
    EXPECT_EQ(i.im.err, 10);
    remove(t.c_str());
    ASSERT_EQ(rename((t + ".aside").c_str(), t.c_str()), 0);
  }
  // Checked after all the blocks, so no failure among them may leave a charge or a temporary file
  // behind.
  EXPECT_EQ(s.z()->charged, 0u);
  EXPECT_TRUE(tmp_files().empty());
}

TEST_F(Decode, DatatypePicturesScaledOnAPaletteScreenKeepTheirObject) {
  Screen8 s(KVD_PALETTE, 8);
  Img i(s.z(), "f.bmp");
  decode(s.page.t(), &i.im, 96, 64, 0xffffff);
  ASSERT_EQ(i.im.state, 2);
  const PlatImage* pi = plat(i.im);
  EXPECT_NE(pi->dt, nullptr);  // its pens stay allocated while the picture is shown
  // The scaled bitmap belongs to the image itself, next to the datatype object it was made from;
  // here both exist at once, unlike on RTG.
  EXPECT_EQ(pi->own, 1);
  EXPECT_EQ(pi->w, 96);
  // The recorded name is empty because the temporary file is already gone, although the object
  // lives on.
  EXPECT_EQ(pi->tmp[0], 0);
  EXPECT_TRUE(tmp_files().empty());
  const Bytes got = bitmap_rgb(pi->bm, 96, 64);
  EXPECT_LE(block_diff(got, scaled(reference("f.bmp"), 96, 64).rgb, 96, 64), 48);
}

// An alpha copy needs three things at once: transparent pixels, an RTG screen and the picture's
// own size. Each of the last three cases lacks one of them.
TEST_F(Decode, TransparentPicturesKeepAnAlphaCopyOnRtgAtTheirOwnSize) {
  struct Case {
    const char* file;
    int kind, w;
    bool alpha;
  } cases[] = {
      {"t.png", KVD_RTG, 48, true},      {"l.webp", KVD_RTG, 48, true}, {"a.png", KVD_RTG, 48, false},
      {"t.png", KVD_RTG, 24, false},     {"t.png", KVD_PALETTE, 48, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.file) + " " + std::to_string(k.w));
    Screen8 s(k.kind, k.kind == KVD_RTG ? 24 : 8);
    Img i(s.z(), k.file);
    decode(s.page.t(), &i.im, k.w, k.w * 2 / 3, 0x336699);
    ASSERT_EQ(i.im.state, 2);
    const PlatImage* pi = plat(i.im);
    EXPECT_EQ(pi->alpha != nullptr, k.alpha);
    EXPECT_EQ(pg_img_alpha(&i.im), k.alpha ? 1 : 0);
    if (k.alpha) {
      // Four bytes a pixel, with alpha as the last of them: index 3 is the alpha of pixel (0,0),
      // and (20 * 48 + 30) * 4 + 3 that of pixel (30,20), inside the opaque rectangle.
      EXPECT_EQ(pi->alpha_len, 48u * 32 * 4);
      EXPECT_EQ(pi->alpha[3], 0);                       // the cut-away corner
      EXPECT_EQ(pi->alpha[(20 * 48 + 30) * 4 + 3], 255);
    }
    // the bitmap itself shows the background under transparent pixels
    const Bytes got = bitmap_rgb(pi->bm, 1, 1);
    // a.png is left out because it has no transparent corner, the palette screen because its pens
    // only come near the colour.
    if (k.kind == KVD_RTG && std::string(k.file) != "a.png") {
      EXPECT_EQ(got, (Bytes{0x33, 0x66, 0x99}));
    }
    EXPECT_EQ(s.z()->charged, i.im.charged);
  }
}

TEST_F(Decode, SpriteWindowsAndSmallPaintedTiles) {
  Screen8 s(KVD_RTG, 24);
  const Pic src = reference("a.png");
  struct Sprite {
    int pos_x, pos_y;
  } sprites[] = {{-8, -4}, {-40, -28}};
  for (const Sprite& k : sprites) {
    Img i(s.z(), "a.png");
    i.im.bg_flag = 1;
    // The box's size, not the picture's: the decoded bitmap is cut down to this 16 x 8 window.
    i.im.w = 16, i.im.h = 8;
    i.im.pos_x = int16_t(k.pos_x), i.im.pos_y = int16_t(k.pos_y);
    decode(s.page.t(), &i.im, 48, 32, 0x102030);
    ASSERT_EQ(i.im.state, 2);
    // Decoding changes the flag from 1 to 2 once the bitmap holds the window instead of the whole
    // picture.
    EXPECT_EQ(i.im.bg_flag, 2);
    const PlatImage* pi = plat(i.im);
    ASSERT_EQ(pi->w, 16);
    ASSERT_EQ(pi->h, 8);
    const Bytes got = bitmap_rgb(pi->bm, 16, 8);
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < 16; x++) {
        // The position is negative, so subtracting it moves into the picture: at -8 column 0 shows
        // source column 8. At -40, columns 0 to 7 show source columns 40 to 47, and columns 8 to
        // 15 fall outside the picture and must have the background colour.
        const int sx = x - k.pos_x, sy = y - k.pos_y;
        const uint8_t* g = &got[(size_t(y) * 16 + x) * 3];
        if (sx < 48 && sy < 32) {
          ASSERT_EQ(0, memcmp(g, &src.rgb[(size_t(sy) * 48 + sx) * 3], 3)) << x << "," << y;
        } else {
          ASSERT_EQ(Bytes(g, g + 3), (Bytes{0x10, 0x20, 0x30})) << x << "," << y;
        }
      }
  }
  struct Tile {
    const char* file;
    int repeat, w, h;
  } tiles[] = {
      {"tile.png", 0, 70, 66},    // 10 x 6 repeated 7 times across and 11 times down
      {"tile.png", 1, 10, 66},    // not repeating across
      {"tile.png", 3, 10, 6},     // repeating in neither direction
      {"tall.png", 0, 2, 1100},   // 64 x 1100 would pass 65,536 pixels
  };
  for (const Tile& k : tiles) {
    SCOPED_TRACE(std::string(k.file) + " " + std::to_string(k.repeat));
    Img i(s.z(), k.file);
    // Marks the picture as a small tile for painting, which lets the decoder repeat it into a
    // larger bitmap. For tall.png a width of 64 would make 70,400 pixels, so it keeps its own
    // size.
    i.im.painted = 1;
    i.im.repeat = uint8_t(k.repeat);
    decode(s.page.t(), &i.im, i.im.iw, i.im.ih, 0xffffff);
    ASSERT_EQ(i.im.state, 2);
    const PlatImage* pi = plat(i.im);
    EXPECT_EQ(pi->w, k.w);
    EXPECT_EQ(pi->h, k.h);
    EXPECT_EQ(pi->alpha, nullptr);
    const Pic t = reference(k.file);
    const Bytes got = bitmap_rgb(pi->bm, pi->w, pi->h);
    // The bitmap must equal the tile read with wrapped coordinates: column 10 of tile.png shows
    // column 0 again. Mismatches are counted, so a wrong bitmap gives one failure instead of
    // thousands.
    int bad = 0;
    for (int y = 0; y < pi->h; y++)
      for (int x = 0; x < pi->w; x++)
        bad += memcmp(&got[(size_t(y) * pi->w + x) * 3], &t.rgb[(size_t(y % t.h) * t.w + x % t.w) * 3], 3) != 0;
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(Gif, AnimationsHoldEveryFrameWithItsDelay) {
  Screen8 s(KVD_RTG, 24);
  Img i(s.z(), "anim.gif");
  // The decoder reads the clock itself, so the due time can only be bounded, by readings before
  // and after the call.
  const uint64_t before = uint64_t(plat_ms());
  decode(s.page.t(), &i.im, 48, 32, 0xffffff);
  ASSERT_EQ(i.im.state, 2);
  ASSERT_TRUE(pg_img_animated(&i.im));
  PlatImage* pi = static_cast<PlatImage*>(i.im.plat);
  ASSERT_EQ(pi->n_frames, 3);
  // bm only points at one of the frames here, so it must not count as a separate bitmap of the
  // image's own.
  EXPECT_EQ(pi->own, 0);
  EXPECT_EQ(pi->bm, pi->frames[0]);
  // GIF delays are hundredths of a second, and the record holds milliseconds: 20 becomes 200 and
  // 50 becomes 500. The option given before s1.ppm also holds for s2.ppm.
  EXPECT_EQ(pi->delays[0], 200);
  EXPECT_EQ(pi->delays[1], 500);
  EXPECT_EQ(pi->delays[2], 500);
  EXPECT_EQ(pi->frame_alpha, nullptr);  // opaque frames
  EXPECT_GE(pi->next_ms, before + 200);
  EXPECT_LE(pi->next_ms, uint64_t(plat_ms()) + 200);
  const uint64_t n = 48 * 32;
  // Unlike a still, an animation keeps its whole estimate: 11 * 1536 + 4096 = 20,992, and three
  // frames of 6144 bytes bring it to 39,424.
  EXPECT_EQ(i.im.charged, 4 * n + 7 * n + 4096 + 3 * 4 * n);  // the estimate and each frame's bitmap
  EXPECT_EQ(s.z()->charged, i.im.charged);
  for (int f = 0; f < 3; f++) {
    std::string out;
    sh({"/usr/bin/convert", fx("anim.gif") + "[" + std::to_string(f) + "]", "-coalesce", "ppm:-"}, &out);
    const Pic ref = from_ppm(out);
    ASSERT_EQ(ref.w, 48);
    const Bytes got = bitmap_rgb(pi->frames[f], 48, 32);
    EXPECT_EQ(compare(got.data(), ref.rgb.data(), got.size()).max, 0) << f;
  }
  // stepping on the clock the frames were timed by
  const uint64_t due = pi->next_ms;
  // One millisecond early changes nothing and the exact time does. The next due time then adds the
  // delay of the frame now shown, 500.
  EXPECT_EQ(pg_img_anim_step(&i.im, due - 1), 0);
  EXPECT_EQ(pg_img_anim_step(&i.im, due), 1);
  EXPECT_EQ(pi->bm, pi->frames[1]);
  EXPECT_EQ(pi->next_ms, due + 500);
  img_release(&i.im);
  EXPECT_EQ(s.z()->charged, 0u);
}

// The main loop waits between turns; on the virtual clock those waits jump, so the frames change at their delays.
TEST_F(Gif, FramesChangeAtTheirDelaysOnTheVirtualClock) {
  Screen8 s(KVD_RTG, 24);
  // Switched on before the decode, so that the first due time and the later steps are read from
  // the same clock.
  kvh_clock_set_virtual(1);
  Img i(s.z(), "anim.gif");
  decode(s.page.t(), &i.im, 48, 32, 0xffffff);
  ASSERT_TRUE(pg_img_animated(&i.im));
  const PlatImage* pi = plat(i.im);
  const int64_t start = plat_ms();
  std::vector<int64_t> at;
  std::vector<int> shown;
  // A turn waits one tick of 20 ms. Four changes need 1400 ms, about 70 turns, so the cap of 500
  // only ends the loop when the frames do not change.
  for (int turn = 0; turn < 500 && at.size() < 4; turn++) {
    Delay(1);
    const int64_t now = plat_ms();
    if (pg_img_anim_step(&i.im, uint64_t(now))) {
      at.push_back(now - start);
      shown.push_back(pi->cur);
    }
  }
  // Back to the real clock before the results are asserted, since a failed ASSERT leaves the test
  // at once.
  kvh_clock_set_virtual(0);
  ASSERT_EQ(at.size(), 4u);
  EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1}));
  // 200 ms for the first frame (its clock started at the decode, within one tick before start), then 500, 500, 200
  EXPECT_GE(at[0], 180);
  EXPECT_LE(at[0], 200);
  EXPECT_EQ(at[1] - at[0], 500);
  EXPECT_EQ(at[2] - at[1], 500);
  EXPECT_EQ(at[3] - at[2], 200);
}

// Two ways to a still: animation turned off for a file with three frames, and a file with a single
// frame while it is on. Both must give a bitmap of the image's own and no frame array.
TEST_F(Gif, StillsWhenOffOrASingleFrame) {
  Screen8 s(KVD_RTG, 24);
  struct Case {
    const char* file;
    int anim;
  } cases[] = {{"anim.gif", 0}, {"c.gif", 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    pg_gif_anim = k.anim;
    Img i(s.z(), k.file);
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    ASSERT_EQ(i.im.state, 2);
    EXPECT_FALSE(pg_img_animated(&i.im));
    EXPECT_EQ(plat(i.im)->frames, nullptr);
    EXPECT_EQ(plat(i.im)->own, 1);
    EXPECT_EQ(s.z()->charged, i.im.charged);
    const Pic ref = reference(k.file);
    const Bytes got = bitmap_rgb(plat(i.im)->bm, 48, 32);
    EXPECT_EQ(compare(got.data(), ref.rgb.data(), got.size()).max, 0);
  }
}

// animo.gif pairs a transparent frame with an opaque one, and that one opaque frame is enough for
// no alpha copies to be kept at all. The palette screen keeps none even when both the frames and
// the file qualify.
TEST_F(Gif, FrameAlphaOnlyWhenEveryFrameIsTransparent) {
  struct Case {
    const char* file;
    int kind;
    bool alpha;
  } cases[] = {{"animt.gif", KVD_RTG, true}, {"animo.gif", KVD_RTG, false}, {"animt.gif", KVD_PALETTE, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    Screen8 s(k.kind, k.kind == KVD_RTG ? 24 : 8);
    Img i(s.z(), k.file);
    decode(s.page.t(), &i.im, 48, 32, 0xffffff);
    ASSERT_TRUE(pg_img_animated(&i.im));
    PlatImage* pi = static_cast<PlatImage*>(i.im.plat);
    EXPECT_EQ(pi->frame_alpha != nullptr, k.alpha);
    EXPECT_EQ(pi->alpha != nullptr, k.alpha);
    if (k.alpha) {
      EXPECT_EQ(pi->alpha, pi->frame_alpha[0]);
      EXPECT_EQ(pi->alpha_len, 48u * 32 * 4);
      EXPECT_EQ(pi->frame_alpha[0][3], 0);   // t.png's cut corner
      EXPECT_EQ(pi->frame_alpha[1][47 * 4 + 3], 0);  // flopped: the corner moved right
      // The step has to change the alpha together with the bitmap, or a frame would be blended
      // with another frame's mask.
      pg_img_anim_step(&i.im, pi->next_ms);
      EXPECT_EQ(pi->alpha, pi->frame_alpha[1]);
    }
    EXPECT_EQ(s.z()->charged, i.im.charged);
  }
}

TEST_F(Gif, FramesStopAtTheZoneLimit) {
  Screen8 s(KVD_RTG, 24);
  // Shown at eight times its size a frame's bitmap outweighs the decoder's own blocks, which stay below 2T.
  const int w = 384, h = 256;
  // With N = 1536 and T = 98,304 the estimate is 698,368 bytes and each frame adds 393,216. Two
  // frames therefore end at a charge of 1,484,800.
  const uint64_t n = 48 * 32, t = uint64_t(w) * h, est = 4 * n + 7 * t + 4096, frame = 4 * t;
  for (int frames : {2, 1}) {
    SCOPED_TRACE(frames);
    Img i(s.z(), "anim.gif");
    // Measured from what the zone uses now, because the file's own bytes are already in it.
    zone_set_limit(s.z(), zone_used(s.z()) + est + uint64_t(frames) * frame + 5 * t);
    decode(s.page.t(), &i.im, w, h, 0xffffff);
    ASSERT_EQ(i.im.state, 2);
    if (frames > 1) {
      ASSERT_TRUE(pg_img_animated(&i.im));
      EXPECT_EQ(plat(i.im)->n_frames, frames);
      EXPECT_EQ(i.im.charged, est + uint64_t(frames) * frame);
    } else {
      EXPECT_FALSE(pg_img_animated(&i.im));  // one frame is no animation: a still, its frame uncharged
    }
    EXPECT_EQ(s.z()->charged, i.im.charged);
    img_release(&i.im);
    EXPECT_EQ(s.z()->charged, 0u);
    zone_set_limit(s.z(), 256ull << 20);
  }
}

// Takes the reference pixels into a bitmap and back, and expects them unchanged on RTG. On the
// palette screen the reader returns null, so its callers must be ready for that.
TEST_F(Decode, BitmapsReadBackAsRgbOnRtgOnly) {
  for (int kind : {KVD_RTG, KVD_PALETTE}) {
    Screen8 s(kind, kind == KVD_RTG ? 24 : 8);
    const Pic src = reference("a.png");
    BitMap* bm = rgb_to_bitmap(src.rgb.data(), 48, 32, s.z());
    ASSERT_NE(bm, nullptr);
    uint8_t* rgb = bm_read_rgb(bm, 48, 32, s.z());
    if (kind == KVD_RTG) {
      ASSERT_NE(rgb, nullptr);
      EXPECT_EQ(0, memcmp(rgb, src.rgb.data(), src.rgb.size()));
      EXPECT_EQ(bm_read_rgb(bm, 49, 32, s.z()), nullptr);  // larger than the bitmap
      zone_free(rgb);
    } else {
      EXPECT_EQ(rgb, nullptr);
    }
    // The bitmap is freed by the caller with FreeBitMap, whereas the pixels read back are a zone
    // block.
    FreeBitMap(bm);
  }
}


// A page of images from the fixtures, with the step's fetcher pointed at them.
struct StepPage {
  // Before the page for the same reason as in Screen8: the page needs its font metrics and must be
  // gone before it closes.
  kvpg::Canvas c;
  kvimg::Page page;
  // The fetch folder and the list of fetched URLs are set inside the page's argument, by the comma
  // operator, so both are ready before the page is parsed. A second StepPage starts with an empty
  // list.
  StepPage(const std::string& html, int kind = KVD_RTG, int depth = 24, HtmlBgColorFn bg = kvimg::no_colour)
      : c(kind, 320, 240, depth), page((kvimg::dir = fx_dir, kvimg::fetched.clear(), html), c.fm, 256ull << 20, bg) {}
  Browser* br() { return page.br.get(); }
  Tab* tab() { return page.t(); }
  // Compares with a leading slash, so a longer file name with the same ending does not match.
  // Gives null when the document has no such image.
  PageImage* image(const char* file) {
    for (PageImage* i = page.tab->doc->images; i; i = i->next)
      if (std::string(i->url).ends_with(std::string("/") + file)) return i;
    return nullptr;
  }
  // One step: what it did (0 nothing, 'f' a fetch, 'd' a decode, 'r' a refusal before decoding).
  char step(int32_t top = 0, int32_t bottom = 239) {
    // A value the step does not use: if a decode left the flag unset, the check for 0 further down
    // would fail.
    int relayout = -1;
    // A fetch is recognised by the growth of this list, since the step's return value only says
    // that something was done.
    const size_t fetches = kvimg::fetched.size();
    if (!pg_img_step(br(), tab(), top, bottom, &relayout)) return 0;
    if (relayout) page.relayout();
    if (kvimg::fetched.size() > fetches) {
      EXPECT_EQ(pg_decoded, nullptr);
      return 'f';
    }
    EXPECT_EQ(relayout, 0);
    return pg_decoded ? 'd' : 'r';
  }
};

TEST_F(Step, OneImageOfTheBandPerStepWithFetchesBetween) {
  StepPage p("<body style='margin:0'><img src='a.png' width=48 height=32><img src='b.jpg' width=48 height=32>"
             "<img src='c.gif' width=24 height=16></body>");
  kvimg::net_for_calls = 0;
  std::string seq;
  std::vector<std::string> decoded;
  // Ends at the first step that does nothing. The cap of 20 stops a step that would find work for
  // ever.
  for (char r; (r = p.step()) != 0 && seq.size() < 20;) {
    seq += r;
    if (r == 'd') decoded.push_back(strrchr(pg_decoded->url, '/') + 1);
    // Asked after each step: work remains after the first five and none after the sixth, so
    // pg_img_work must agree with what the next step will do.
    EXPECT_EQ(pg_img_work(p.br(), p.tab(), 0, 239), seq.size() < 6 ? 1 : 0);
  }
  EXPECT_EQ(seq, "fdfdfd");
  EXPECT_EQ(decoded, (std::vector<std::string>{"a.png", "b.jpg", "c.gif"}));
  // Six steps that did something and the last one that did not: seven in all, so the tab is
  // announced even when there is nothing to do.
  EXPECT_EQ(kvimg::net_for_calls, 7);
  EXPECT_EQ(kvimg::net_for_tab, p.tab());
  uint64_t charged = 0;
  for (const char* f : {"a.png", "b.jpg", "c.gif"}) {
    EXPECT_EQ(p.image(f)->state, 2) << f;
    charged += p.image(f)->charged;
  }
  EXPECT_EQ(plat(*p.image("c.gif"))->w, 24);
  EXPECT_EQ(p.page.tab->page_zone->charged, charged);
  EXPECT_EQ(pg_img_work(p.br(), nullptr, 0, 239), 0);
}

TEST_F(Step, TheImageSizeSettingSetsTheDecodeLimit) {
  // The setting is turned into a pixel limit in stages: 2000 x 2000 = 4,000,000 passes at 1024 and
  // not at 1023, and at 512 the border lies at 1,500,000. Zero allows the 15,996,000 pixels that
  // 2048 refuses.
  struct Case {
    int img_max, iw, ih, state;
  } cases[] = {
      {0, 4000, 3999, 2},   {2048, 4000, 3999, 4}, {2048, 2000, 2000, 2}, {1024, 2000, 2000, 2},
      {1023, 2000, 2000, 4}, {512, 1500, 1001, 4},  {512, 1500, 1000, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.img_max) + " " + std::to_string(k.iw) + "x" + std::to_string(k.ih));
    StepPage p("<img src='a.png' width=40 height=30>");
    p.br()->img_max = k.img_max;
    ASSERT_EQ(p.step(), 'f');
    PageImage* im = p.image("a.png");
    im->iw = int16_t(k.iw), im->ih = int16_t(k.ih);  // the probe's word; the picture itself stays small
    EXPECT_EQ(p.step(), 'd');  // refused or not, the step names the image it took
    EXPECT_EQ(im->state, k.state);
    EXPECT_EQ(im->err, k.state == 2 ? 0 : 7);
  }
}

TEST_F(Step, ImagesBelowTheBandOnlyWithWholePagePrefetch) {
  StepPage p("<body style='margin:0'><img src='a.png' width=48 height=32><div style='height:1000px'></div>"
             "<img src='t.png' width=48 height=32></body>");
  // One fetch and one decode, both for the image in view.
  EXPECT_EQ(p.page.run(0, 239), 2);
  PageImage* far = p.image("t.png");
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->state, 0);
  // Fetched by hand, so that from here on only the decision to decode is tested. With its data
  // present, the image below the band must still wait.
  br_img_fetch(p.br(), p.tab(), far);
  ASSERT_EQ(far->state, 1);
  EXPECT_EQ(pg_img_work(p.br(), p.tab(), 0, 239), 0);
  EXPECT_EQ(p.page.run(0, 239), 0);
  p.br()->prefetch = 1;  // a wider fetch band, still no decoding outside the view
  EXPECT_EQ(p.page.run(0, 239), 0);
  p.br()->prefetch = 2;
  far->purged = 1;  // released under memory pressure: not brought back from afar
  EXPECT_EQ(pg_img_work(p.br(), p.tab(), 0, 239), 0);
  far->purged = 0;
  EXPECT_EQ(pg_img_work(p.br(), p.tab(), 0, 239), 1);
  EXPECT_EQ(p.step(), 'd');
  EXPECT_EQ(pg_decoded, far);
  EXPECT_EQ(far->state, 2);
}

// The colour must come from the innermost box around the image: with two nested boxes the inner
// 0xaa5500 wins over 0x336699.
TEST_F(Step, ImagesAreDecodedOverTheColourBeneathThem) {
  struct Case {
    const char* html;
    uint32_t under;
  } cases[] = {
      {"<body style='background:#204060'><img src='t.png' width=48 height=32></body>", 0x204060},
      {"<body style='background:#204060'><div style='background:#336699;padding:4px'>"
       "<img src='t.png' width=48 height=32></div></body>",
       0x336699},
      {"<body><div style='background:#336699;padding:4px'><div style='background:#aa5500;padding:2px'>"
       "<img src='t.png' width=48 height=32></div></div></body>",
       0xaa5500},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.html);
    StepPage p(k.html);
    p.page.run(0, 239);
    PageImage* im = p.image("t.png");
    ASSERT_EQ(im->state, 2);
    EXPECT_EQ(im->painter_value, k.under);
    EXPECT_EQ(g_key, 0xff000000ull);
    const Bytes corner = bitmap_rgb(plat(*im)->bm, 1, 1);
    // The corner of t.png is transparent, so the bitmap shows the colour beneath there: 0x204060
    // splits into 0x20, 0x40 and 0x60.
    EXPECT_EQ(corner, (Bytes{uint8_t(k.under >> 16), uint8_t(k.under >> 8), uint8_t(k.under)}));
  }
}

TEST_F(Step, BackgroundImagesOfBoxesInTheBand) {
  StepPage p("<body style='margin:0;background:#204060'><div style='width:100px;height:50px;"
             "background-image:url(tile.png)'>x</div><div style='height:600px'></div><div style='width:64px;"
             "height:20px;background-image:url(a.png)'>y</div></body>");
  EXPECT_EQ(p.step(), 'f');
  PageImage* tile = p.image("tile.png");
  ASSERT_NE(tile, nullptr);
  EXPECT_TRUE(tile->bg_flag);
  EXPECT_EQ(tile->state, 1);
  EXPECT_EQ(p.step(), 'd');
  EXPECT_EQ(pg_decoded, tile);
  EXPECT_EQ(tile->state, 2);
  EXPECT_EQ(plat(*tile)->w, 10);  // at its tile size, repeated by the painter
  EXPECT_EQ(tile->painter_value, 0x204060u);
  // The second box starts at 50 + 600 = 650, well below the band's last row, 239, so its image is
  // not even fetched.
  EXPECT_EQ(p.step(), 0);  // the box below the band waits
  EXPECT_EQ(p.image("a.png")->state, 0);
}

// Anti-aliased text on a box's repeated picture blends into the picture: neither the colour the picture stood
// in for nor the box's own colour under it shows as a band behind the glyphs.
TEST_F(Step, TextOnABackgroundPictureShowsThePictureBetweenItsGlyphs) {
  kvpg::install_fonts();
  struct Case {
    const char* box;
    HtmlBgColorFn bg;
    uint32_t hidden;  // the colour that must not show inside the text's box
  } cases[] = {
      {"background:url(tile.png)", [](void*, const char*, uint32_t, uint64_t, uint64_t* band) -> uint64_t {
         *band = 0;
         return 0x80a000;  // the picture's mean colour, as the browser gives it
       },
       0xffffff},
      {"background:#ffcc00 url(tile.png)", kvimg::no_colour, 0xffcc00},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.box);
    StepPage p(std::string("<body style='margin:0;background:#ffffff'><div style='height:40px;") + k.box +
                   "'>background</div></body>",
               KVD_RTG, 24, k.bg);
    // Turning on the outline font changes the canvas's metrics. The page was laid out with the old
    // ones, so it needs the new copy and a fresh layout before anything is painted.
    ASSERT_EQ(pg_tt_enable(1, 0, &p.c.fm), 1);
    p.page.fm = p.c.fm;
    p.page.relayout();
    p.page.run(0, 239);
    ASSERT_EQ(p.image("tile.png")->state, 2);
    p.c.clear(0xffffff);
    pg_draw(p.tab(), 0, 0, 0, 239);
    const Layout& lay = p.page.tab->layout;
    const Frag* text = nullptr;
    // Takes the first fragment that is neither an image nor a form field and is longer than one
    // character, which here is the word in the box.
    for (int32_t i = 0; i < lay.nfrags && !text; i++)
      if (!(lay.frags[i].flags & (FR_IMAGE | FR_FIELD)) && lay.frags[i].len > 1) text = &lay.frags[i];
    ASSERT_NE(text, nullptr);
    // The grab gets a zone of its own, so the page zone's use and charges are not touched.
    Zone* gz = kvpg::zone("grab");
    uint8_t* grab = pg_grab_rgb(p.c.rp(), p.c.scr(), 0, 0, 320, 240, gz);
    ASSERT_NE(grab, nullptr);
    // Only fully black pixels count as ink. The blended edges of the glyphs are left out, so more
    // than 20 means that solid strokes were drawn.
    int shown = 0, inked = 0;
    for (int y = text->y; y < text->y + text->h && y < 240; y++)
      for (int x = text->x; x < text->x + text->w && x < 320; x++) {
        const uint8_t* px = grab + (size_t(y) * 320 + x) * 3;
        const uint32_t c = uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
        shown += c == k.hidden;
        inked += c == 0;
      }
    EXPECT_EQ(shown, 0);
    EXPECT_GT(inked, 20);  // the glyphs were drawn
    zone_free(grab);
    zone_destroy(gz);
  }
}

// A hand-made layout of one text fragment over one box with a stretched background image.
TEST_F(Step, BackgroundAreasAboveTwoMillionPixelsAreRefused) {
  // The box spans columns 0 to 1999 and is rows high: 2000 x 1000 is exactly 2,000,000 and is
  // taken, 2000 x 1001 = 2,002,000 is refused.
  for (int rows : {1000, 1001}) {
    SCOPED_TRACE(rows);
    StepPage p("<p>x</p>");
    Zone* z = p.page.tab->page_zone;
    Img bg(z, "a.png");
    bg.im.bg_flag = 1;
    bg.im.fit = 3;
    Layout& lay = p.page.tab->layout;
    ASSERT_GE(lay.nfrags, 1);
    // A page with one paragraph may have no box array, so one slot is made in the page zone before
    // boxes[0] is written.
    if (lay.box_cap < 1) {
      lay.boxes = static_cast<Box*>(zone_calloc(z, 1, sizeof(Box)));
      lay.box_cap = 1;
    }
    lay.nboxes = 1;
    lay.boxes[0] = Box{};
    lay.boxes[0].x1 = 1999;
    lay.boxes[0].y1 = rows;
    lay.boxes[0].color = 0x808080;
    lay.boxes[0].bgimg = &bg.im;
    ASSERT_EQ(p.step(), rows == 1000 ? 'd' : 'r');
    EXPECT_EQ(pg_decoded, rows == 1000 ? &bg.im : nullptr);
    EXPECT_EQ(bg.im.state, rows == 1000 ? 2 : 4);
    if (rows == 1000) {
      EXPECT_EQ(plat(bg.im)->w, 2000);
      EXPECT_EQ(plat(bg.im)->h, 1000);
      EXPECT_EQ(bg.im.painter_value, 0x808080u);
    } else {
      EXPECT_EQ(bg.im.err, 7);
    }
    // bg is destroyed before the page, so the layout must stop pointing at it first.
    lay.nboxes = 0;
  }
}

// Each image's part of a grab against its reference decode at the laid-out size.
void check_page(StepPage& p, const std::string& name, bool rtg) {
  p.c.clear(0xffffff);
  pg_draw(p.tab(), 0, 0, 0, 239);
  Zone* gz = kvpg::zone("grab");
  uint8_t* grab = pg_grab_rgb(p.c.rp(), p.c.scr(), 0, 0, 320, 240, gz);
  ASSERT_NE(grab, nullptr);
  // Saved before the pixels are compared, so the picture is there to look at when a comparison
  // fails.
  kvd_save_png(kvd_bitmap(p.c.s), kvt::bin("render_" + name + ".png").c_str());
  int seen = 0;
  const Layout& lay = p.page.tab->layout;
  for (int32_t i = 0; i < lay.nfrags; i++) {
    const Frag& f = lay.frags[i];
    if (!(f.flags & FR_IMAGE) || !f.img) continue;
    const std::string file = strrchr(f.img->url, '/') + 1;
    SCOPED_TRACE(file);
    ASSERT_EQ(f.img->state, 2);
    // These bounds protect the row copies below, which would read past the grab if a fragment
    // crossed the screen's edge.
    ASSERT_LE(f.x + f.w, 320);
    ASSERT_LE(f.y + f.h, 240);
    const Pic ref = scaled(reference(file), f.w, f.h);
    Bytes got(size_t(f.w) * f.h * 3);
    for (int y = 0; y < f.h; y++)
      memcpy(&got[size_t(y) * f.w * 3], grab + (size_t(f.y + y) * 320 + f.x) * 3, size_t(f.w) * 3);
    if (rtg) {
      // Lossless bitmaps may differ by 1 even when scaled. SVG belongs with the lossy formats here
      // because it is shown at twice its size, while its reference is drawn at 48 x 32 and then
      // enlarged.
      const bool exact = file.ends_with(".png") || file.ends_with(".gif") || file.ends_with(".bmp");
      const Diff d = compare(got.data(), ref.rgb.data(), got.size());
      EXPECT_LE(d.max, exact ? 1 : 48);
      EXPECT_LE(d.mean, exact ? 0.01 : 4);
    } else {
      EXPECT_LE(block_diff(got, ref.rgb, f.w, f.h), file.ends_with(".bmp") ? 48 : 40);
    }
    seen++;
  }
  // Ties this function to kAllFormats with its seven images; without the count a page that painted
  // no image would pass.
  EXPECT_EQ(seen, 7);
  zone_free(grab);
  zone_destroy(gz);
}

// Mixes own size with enlargement: d.webp at one and a half times, the last three at twice their
// size. The whole page has to fit into 320 x 240, which check_page asserts.
const char* kAllFormats =
    "<body style='margin:4px;background:#ffffff'>"
    "<img src='a.png' width=48 height=32> <img src='b.jpg' width=48 height=32> "
    "<img src='anim.gif' width=48 height=32> <img src='d.webp' width=72 height=48><br>"
    "<img src='e.svg' width=96 height=64> <img src='f.bmp' width=96 height=64> "
    "<img src='t.png' width=96 height=64></body>";

TEST_F(Step, GoldenPageOfEveryFormatPaintedWhereLayoutPlacedIt) {
  for (int kind : {KVD_RTG, KVD_PALETTE}) {
    const bool rtg = kind == KVD_RTG;
    SCOPED_TRACE(rtg ? "rtg" : "palette");
    StepPage p(kAllFormats, kind, rtg ? 24 : 8);
    // Seven images, each with one fetch step and one decode step.
    EXPECT_EQ(p.page.run(0, 239), 14);
    EXPECT_EQ(kvimg::fetched.size(), 7u);
    EXPECT_TRUE(pg_img_animated(p.image("anim.gif")));
    check_page(p, rtg ? "img_page_rtg" : "img_page_pal8", rtg);
    kvgold::check(p.c, rtg ? "img_page_rtg" : "img_page_pal8");
    EXPECT_TRUE(tmp_files().empty());
  }
}

TEST_F(Step, DecodedImagesCarryOverAReparse) {
  StepPage p(kAllFormats);
  p.page.run(0, 239);
  Zone* old_zone = p.page.tab->page_zone;
  const uint64_t charged = old_zone->charged;
  ASSERT_GT(charged, 0u);
  p.c.clear(0xffffff);
  pg_draw(p.tab(), 0, 0, 0, 239);
  Zone* gz = kvpg::zone("grab");
  uint8_t* before = pg_grab_rgb(p.c.rp(), p.c.scr(), 0, 0, 320, 240, gz);
  // the browser core's re-parse: a new zone and Document, the images carried, the old zone gone
  Zone* nz = kvpg::zone("karta 2");
  Document* nd = kvpg::parse(nz, p.page.src, p.c.fm, kvimg::no_colour);
  // The images have to move while the old document and zone still exist. The new document comes
  // from the same source, so all seven find their counterpart.
  EXPECT_EQ(img_carry(p.page.tab->doc->images, nd->images, nz), 7);
  layout_free(&p.page.tab->layout);
  // The charges went over with the images. Had one stayed, the zone destroyed next would still be
  // charged for a bitmap that the new page shows.
  EXPECT_EQ(old_zone->charged, 0u);
  zone_destroy(old_zone);
  // The tab must point at the new zone and document before the next layout, and the page's
  // destructor later frees through these same fields.
  p.page.tab->page_zone = nz;
  p.page.tab->doc = nd;
  p.page.relayout();
  EXPECT_EQ(nz->charged, charged);
  kvimg::fetched.clear();
  EXPECT_EQ(p.step(), 0);  // nothing to fetch or decode again
  EXPECT_TRUE(kvimg::fetched.empty());
  EXPECT_TRUE(pg_img_animated(p.image("anim.gif")));
  p.c.clear(0xffffff);
  pg_draw(p.tab(), 0, 0, 0, 239);
  uint8_t* after = pg_grab_rgb(p.c.rp(), p.c.scr(), 0, 0, 320, 240, gz);
  // Both grabs are checked before memcmp reads them.
  ASSERT_TRUE(before && after);
  EXPECT_EQ(memcmp(before, after, 320 * 240 * 3), 0);
  zone_free(before);
  zone_free(after);
  zone_destroy(gz);
}

}  // namespace
