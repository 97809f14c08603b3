// The PNG decoder against libpng (ImageMagick's decode) on files of every colour type, bit depth, tRNS and Adam7
// made at test time; the compositing and both scaling paths; the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "image/img.h"
#include "image/png.h"
#include "support/kvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes PNGs by hand (random filter per row, own Adam7 split) into argv[1].
const char* k_gen = R"PY(
import zlib, struct, random, sys, os
out = sys.argv[1]
def chunk(t, d):
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
def pack_row(samples, depth):
    if depth >= 8:
        bs = depth // 8
        return b"".join(s.to_bytes(bs, "big") for s in samples)
    b, acc, n = bytearray(), 0, 0
    for s in samples:
        acc = (acc << depth) | s; n += depth
        if n == 8: b.append(acc); acc = 0; n = 0
    if n: b.append(acc << (8 - n))
    return bytes(b)
def paeth(a, b, c):
    p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else (b if pb <= pc else c)
def filt(rows, bpp, rnd):
    res, prev = bytearray(), bytes(len(rows[0])) if rows else b""
    for r in rows:
        ft = rnd.randrange(5); o = bytearray([ft])
        for i, x in enumerate(r):
            a = r[i - bpp] if i >= bpp else 0; b = prev[i]; c = prev[i - bpp] if i >= bpp else 0
            pr = [0, a, b, (a + b) >> 1, paeth(a, b, c)][ft]
            o.append((x - pr) & 255)
        res += o; prev = r
    return bytes(res)
CH = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
def write(name, w, h, ct, depth, pix, interlace, plte=None, trns=None, cut=0, badcrc=False, seed=1):
    rnd = random.Random(seed)
    ch = CH[ct]; bpp = (ch * depth + 7) // 8
    def rows_of(xs, ys):
        return [pack_row([s for x in xs for s in pix[y][x]], depth) for y in ys]
    if not interlace:
        raw = filt(rows_of(range(w), range(h)), bpp, rnd)
    else:
        raw = b""
        for sx, sy, dx, dy in ((0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)):
            xs, ys = list(range(sx, w, dx)), list(range(sy, h, dy))
            if xs and ys: raw += filt(rows_of(xs, ys), bpp, rnd)
    z = zlib.compress(raw, 9)
    if cut: z = zlib.compress(raw[:-cut], 9)
    f = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ct, 0, 0, interlace))
    if plte is not None: f += chunk(b"PLTE", plte)
    if trns is not None: f += chunk(b"tRNS", trns)
    idat = chunk(b"IDAT", z[:len(z) // 2]) + chunk(b"IDAT", z[len(z) // 2:])
    if badcrc: idat = idat[:-1] + bytes([idat[-1] ^ 0x55])
    f += idat + chunk(b"IEND", b"")
    open(os.path.join(out, name), "wb").write(f)
def image(w, h, ct, depth, seed):
    rnd = random.Random(seed); m = (1 << depth) - 1; ch = CH[ct]
    return [[tuple(rnd.randint(0, m) if ct != 3 else rnd.randint(0, m) for _ in range(ch)) for x in range(w)] for y in range(h)]
W, H = 37, 23
combos = [(0, d) for d in (1, 2, 4, 8, 16)] + [(2, 8), (2, 16), (4, 8), (4, 16), (6, 8), (6, 16)] + [(3, d) for d in (1, 2, 4, 8)]
for ct, depth in combos:
    for t in (0, 1):
        if t and ct in (4, 6): continue
        pix = image(W, H, ct, depth, ct * 100 + depth)
        plte = trns = None
        if ct == 3:
            n = 1 << depth
            plte = bytes(random.Random(depth).randrange(256) for _ in range(3 * n))
            if t: trns = bytes((i * 97) & 255 for i in range(max(1, n // 2)))
        elif t and ct == 0:
            key = pix[3][5][0]; trns = struct.pack(">H", key)
        elif t and ct == 2:
            key = pix[4][6]; trns = struct.pack(">HHH", *key)
            if depth == 16:  # same high bytes, another low byte: not the key
                pix[4][7] = (key[0] ^ 1, key[1], key[2])
        for il in (0, 1):
            write("c%dd%dt%di%d.png" % (ct, depth, t, il), W, H, ct, depth, pix, il, plte, trns)
# Depths below 8 for RGB and grey with alpha: pixels of 3, 6 or 12 bits straddle bytes.
for ct in (2, 4, 6):
    for depth in (1, 2, 4):
        pix = image(W, H, ct, depth, 40 + ct * 10 + depth)
        for il in (0, 1):
            write("odd%d_%d_%d.png" % (ct, depth, il), W, H, ct, depth, pix, il)
# Large RGBA for the shrinking path, smooth so block means matter.
big = [[((x * 255) // 999, (y * 255) // 799, (x ^ y) & 255, 255 if (x + y) % 7 else (x * 3) & 255) for x in range(1000)] for y in range(800)]
write("big.png", 1000, 800, 6, 8, big, 0)
small = [[(x * 2, y * 3, (x * y) & 255) for x in range(100)] for y in range(80)]
write("small.png", 100, 80, 2, 8, small, 0)
row = [[(x & 255, (x >> 4) & 255, 7) for x in range(4096)]]
write("w4096.png", 4096, 1, 2, 8, row, 0)
write("w4097.png", 4097, 1, 2, 8, [row[0] + [(1, 2, 3)]], 0)
write("badcrc.png", W, H, 2, 8, image(W, H, 2, 8, 5), 0, badcrc=True)
write("short.png", W, H, 2, 8, image(W, H, 2, 8, 5), 0, cut=1)
write("ok.png", W, H, 2, 8, image(W, H, 2, 8, 5), 0)
# Pixel limit: 4096 x 3906 is within 16,000,000 pixels, 4096 x 3907 is not (grey rows of zeros).
for hh in (3906, 3907):
    raw = b"".join(b"\0" * 4097 for _ in range(hh))
    f = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4096, hh, 8, 0, 0, 0, 0))
    f += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(os.path.join(out, "limit%d.png" % hh), "wb").write(f)
pal = [[(x % 11,) for x in range(11)]]
write("palbeyond.png", 11, 1, 3, 8, pal, 0, plte=bytes(range(12)))
write("half.png", 1, 1, 6, 8, [[(0, 0, 0, 128)]], 0)
)PY";

// Making a Dir fills a fresh directory with the files k_gen writes. The check on the Python run is
// an EXPECT, because a constructor has no place for the plain return that ASSERT makes; a failed
// run therefore marks the test failed and the loads that follow fail as well.
struct Dir {
  std::string path;
  Dir() {
    kvt::root();
    path = kvt::tmpdir("png");
    EXPECT_EQ(kvt::run({kvt::python(), "-c", k_gen, path}), 0);
  }
};

// The static is built on the first call, so the generator runs once and inside whichever test asks
// first, where its EXPECT is recorded. The tests share this directory and some add files of their
// own (cutsrc.png, im0.png, split_one.png), so a new file needs a name not used elsewhere.
const Dir& dir() {
  static Dir d;
  return d;
}

// ASSERT needs a function returning void, so a failed read here marks the test failed and the
// caller still gets a vector back.
Bytes load(const std::string& name) {
  std::string s;
  EXPECT_TRUE(kvt::read_file(dir().path + "/" + name, s)) << name;
  return Bytes(s.begin(), s.end());
}

// libpng's RGBA through ImageMagick at 16 bits, keeping the high byte of each sample (what the decoder uses).
Bytes reference_rgba(const std::string& name) {
  std::string out;
  // Sixteen bits per sample, high byte first, means two bytes of output per sample: a 37x23
  // picture gives 6,808 bytes here and 3,404 after the loop.
  EXPECT_EQ(kvt::run({"/usr/bin/convert", dir().path + "/" + name, "-depth", "16", "-endian", "MSB", "rgba:-"}, &out), 0);
  Bytes r(out.size() / 2);
  // Taking the high byte truncates, where a conversion to 8 bits might round: 0x12ff becomes 0x12.
  // An 8-bit sample comes back unchanged, since widening repeats the byte, so 0x80 is read as
  // 0x8080.
  for (size_t i = 0; i < r.size(); i++) r[i] = (uint8_t)out[2 * i];
  return r;
}

// Destroys the 512 MiB zone on scope exit, which also covers the early return of a failing ASSERT.
// The zone_used checks must come before that, as the last statement of a test.
struct ZoneGuard {
  Zone* z = zone_create("png test", 512u << 20);
  ~ZoneGuard() { zone_destroy(z); }
};

// Each file is decoded twice. The RGBA result must equal libpng's byte for byte; the RGB result
// must equal that same reference blended here over a background, so the blending is tested apart
// from the unpacking.
TEST(Png, EveryTypeDepthTrnsAndAdam7MatchLibpng) {
  ZoneGuard g;
  const uint32_t bg = 0x3366cc;
  // The same colour as bg split into red, green and blue; the two must change together.
  const int bgc[3] = {0x33, 0x66, 0xcc};
  struct Combo {
    int ct, depth;
  };
  // Has to name the same type and depth pairs as the combos list in k_gen, since the file names
  // are built from them.
  const Combo combos[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {4, 8},
                          {4, 16}, {6, 8}, {6, 16}, {3, 1}, {3, 2}, {3, 4}, {3, 8}};
  int files = 0;
  for (const Combo& c : combos) {
    for (int t = 0; t < 2; t++) {
      // Types 4 and 6 carry their own alpha and may not have a tRNS chunk, so the generator writes
      // no t1 files for them.
      if (t && (c.ct == 4 || c.ct == 6)) continue;
      // Declared outside the interlace loop so that the plain file's pixels are still there when
      // the Adam7 file of the same picture is compared.
      Bytes plain_rgb;
      for (int il = 0; il < 2; il++) {
        std::string name = "c" + std::to_string(c.ct) + "d" + std::to_string(c.depth) + "t" + std::to_string(t) + "i" +
                           std::to_string(il) + ".png";
        SCOPED_TRACE(name);
        Bytes f = load(name), ref = reference_rgba(name);
        // Must hold before the memcmp and the loop below, which index ref as 37x23 RGBA.
        ASSERT_EQ(ref.size(), 37u * 23 * 4);
        int w = 0, h = 0;
        uint8_t* rgba = png_decode_rgba(g.z, f.data(), f.size(), &w, &h);
        ASSERT_TRUE(rgba);
        ASSERT_EQ(w, 37);
        ASSERT_EQ(h, 23);
        EXPECT_EQ(memcmp(rgba, ref.data(), ref.size()), 0);
        zone_free(rgba);
        // Zero for both target sides asks for the picture at its own size, so the result is read
        // as 37x23 RGB.
        uint8_t* rgb = png_decode(g.z, f.data(), f.size(), bg, 0, 0, &w, &h);
        ASSERT_TRUE(rgb);
        int bad = 0;
        for (int i = 0; i < 37 * 23; i++) {
          int a = ref[i * 4 + 3];
          for (int k = 0; k < 3; k++) {
            int col = ref[i * 4 + k], want;
            // 8-bit RGBA is blended with a shift by 8, the other formats with a division by 255,
            // and the results can differ by one. Blue 204 at alpha 128 over blue 204 sums to
            // 52,020: the shift gives 203, the division 204. The shift would also darken the ends
            // of the alpha range, so alpha 255 and 0 take the colour or the background as it is.
            if (c.ct == 6 && c.depth == 8)
              want = a == 255 ? col : a == 0 ? bgc[k] : (col * a + bgc[k] * (255 - a)) >> 8;
            else
              want = a == 255 ? col : (a * col + (255 - a) * bgc[k]) / 255;
            // Mismatches are counted and checked once, so a broken decoder gives one failure per
            // file instead of up to 2,553.
            bad += rgb[i * 3 + k] != want;
          }
        }
        EXPECT_EQ(bad, 0);
        if (il == 0)
          plain_rgb.assign(rgb, rgb + 37 * 23 * 3);
        else
          EXPECT_EQ(memcmp(plain_rgb.data(), rgb, plain_rgb.size()), 0) << "interlaced differs";
        zone_free(rgb);
        files++;
      }
    }
  }
  // Fifteen pairs without tRNS and eleven with it, each plain and interlaced: (15 + 11) * 2 = 52.
  // Update this when a pair is added to the table.
  EXPECT_EQ(files, 52);
  // With both pictures of every file freed, anything left in the zone would be working memory the
  // decoder kept.
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Combinations libpng refuses still decode as grey samples, alike with and without Adam7.
TEST(Png, SubByteDepthsOfEveryColourType) {
  ZoneGuard g;
  for (int ct : {2, 4, 6})
    for (int depth : {1, 2, 4}) {
      SCOPED_TRACE(std::to_string(ct) + "/" + std::to_string(depth));
      std::string stem = "odd" + std::to_string(ct) + "_" + std::to_string(depth) + "_";
      // With no libpng reference to hold them to, the two files are compared with each other: both
      // were written from the same pixels, one plain and one with Adam7. An RGB row of depth 1 has
      // 37 * 3 = 111 bits, so it fills 14 bytes with one bit of padding, while the Adam7 passes
      // pack the same pixels at other bit offsets.
      Bytes a = load(stem + "0.png"), b = load(stem + "1.png");
      int w = 0, h = 0;
      uint8_t* pa = png_decode_rgba(g.z, a.data(), a.size(), &w, &h);
      uint8_t* pb = png_decode_rgba(g.z, b.data(), b.size(), &w, &h);
      ASSERT_TRUE(pa && pb);
      EXPECT_EQ(memcmp(pa, pb, 37 * 23 * 4), 0);
      zone_free(pa);
      zone_free(pb);
    }
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Shrinking is checked on a 1000x800 RGBA picture and enlarging on a 100x80 RGB one, both by whole
// factors so the expected value of each sample can be worked out exactly.
TEST(Png, ShrinkIsBlockMeanAndEnlargeRepeats) {
  ZoneGuard g;
  Bytes f = load("big.png"), ref = reference_rgba("big.png");
  const int bgc[3] = {255, 255, 255};
  // The expected picture is blended over white at full size first and averaged afterwards.
  // Averaging colour and alpha separately and blending last would give other values wherever alpha
  // varies within a block.
  std::vector<uint8_t> comp(1000 * 800 * 3);
  for (int i = 0; i < 1000 * 800; i++) {
    int a = ref[i * 4 + 3];
    for (int k = 0; k < 3; k++) {
      int c = ref[i * 4 + k];
      // big.png is 8-bit RGBA, so this is the shifting form of the blend, with alpha 255 and 0
      // taken out first.
      comp[i * 3 + k] = (uint8_t)(a == 255 ? c : a == 0 ? bgc[k] : (c * a + bgc[k] * (255 - a)) >> 8);
    }
  }
  int w = 0, h = 0;
  // From 1000x800 to 100x80 each output pixel stands for a block of 10x10 source pixels.
  uint8_t* s = png_decode(g.z, f.data(), f.size(), 0xffffff, 100, 80, &w, &h);
  ASSERT_TRUE(s);
  ASSERT_EQ(w, 100);
  ASSERT_EQ(h, 80);
  int bad = 0;
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 100; x++)
      for (int k = 0; k < 3; k++) {
        int sum = 0;
        for (int yy = 0; yy < 10; yy++)
          for (int xx = 0; xx < 10; xx++) sum += comp[((y * 10 + yy) * 1000 + x * 10 + xx) * 3 + k];
        // The mean of the 100 samples is truncated, not rounded: a sum of 12,399 gives 123.
        bad += s[(y * 100 + x) * 3 + k] != sum / 100;
      }
  EXPECT_EQ(bad, 0);
  zone_free(s);

  Bytes sm = load("small.png");
  uint8_t* full = png_decode(g.z, sm.data(), sm.size(), 0, 0, 0, &w, &h);
  // Both calls write w and h, so the size checks below see those of this second, enlarged picture.
  uint8_t* big = png_decode(g.z, sm.data(), sm.size(), 0, 200, 160, &w, &h);
  ASSERT_TRUE(full && big);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 160);
  bad = 0;
  // At twice the size, output pixel (x, y) repeats source pixel (x/2, y/2) with integer division,
  // so the last one, (199, 159), comes from (99, 79).
  for (int y = 0; y < 160; y++)
    for (int x = 0; x < 200; x++)
      for (int k = 0; k < 3; k++) bad += big[(y * 200 + x) * 3 + k] != full[((y / 2) * 100 + x / 2) * 3 + k];
  EXPECT_EQ(bad, 0);
  zone_free(full);
  zone_free(big);
  EXPECT_EQ(zone_used(g.z), 0u);
}

TEST(Png, EdgeCasesAndRefusals) {
  ZoneGuard g;
  // A value no decode can produce, so that a write to w or h on a refusal would show.
  int w = -5, h = -5;
  Bytes wide = load("w4096.png"), wider = load("w4097.png");
  uint8_t* p = png_decode_rgba(g.z, wide.data(), wide.size(), &w, &h);
  ASSERT_TRUE(p);
  EXPECT_EQ(w, 4096);
  // Green of the last pixel. The generator stores x >> 4 there, and 4095 >> 4 is 255, so the row
  // was decoded to its very end.
  EXPECT_EQ(p[4095 * 4 + 1], 255);
  zone_free(p);
  // The decode that succeeded has overwritten both, so they are set again before the 4,097-pixel
  // row, one wider than the accepted width.
  w = h = -5;
  EXPECT_FALSE(png_decode_rgba(g.z, wider.data(), wider.size(), &w, &h));
  EXPECT_EQ(w, -5);  // untouched on refusal

  // The three files start from the same pixels. badcrc.png has only the last CRC byte of its
  // second IDAT chunk changed, and must still decode like ok.png. short.png holds a complete zlib
  // stream that inflates to 2,575 bytes where 23 rows of 112 need 2,576, and one missing byte is
  // enough for a refusal.
  Bytes okf = load("ok.png"), bad = load("badcrc.png"), shortf = load("short.png");
  uint8_t* a = png_decode(g.z, okf.data(), okf.size(), 0, 0, 0, &w, &h);
  uint8_t* b = png_decode(g.z, bad.data(), bad.size(), 0, 0, 0, &w, &h);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(memcmp(a, b, 37 * 23 * 3), 0);
  zone_free(a);
  zone_free(b);
  EXPECT_FALSE(png_decode(g.z, shortf.data(), shortf.size(), 0, 0, 0, &w, &h));

  Bytes pal = load("palbeyond.png");
  p = png_decode_rgba(g.z, pal.data(), pal.size(), &w, &h);
  ASSERT_TRUE(p);
  for (int x = 0; x < 11; x++) {
    uint8_t want[4] = {(uint8_t)(3 * x), (uint8_t)(3 * x + 1), (uint8_t)(3 * x + 2), 255};
    // The palette has four entries made of the bytes 0 to 11, so index 3 gives 9, 10, 11. Indices
    // 4 to 10 lie past its end and must come out as opaque white.
    if (x >= 4) memset(want, 255, 4);
    EXPECT_EQ(memcmp(p + 4 * x, want, 4), 0) << x;
  }
  zone_free(p);

  Bytes half = load("half.png");
  p = png_decode(g.z, half.data(), half.size(), 0xffffff, 0, 0, &w, &h);
  ASSERT_TRUE(p);
  // Black at alpha 128 over white: 255 * 127 = 32,385, and shifted right by 8 that is 126.
  // Division by 255 would give 127, so this pins the shifting form used for 8-bit RGBA.
  EXPECT_EQ(p[0], 126);
  zone_free(p);

  // Damaged headers: short input, signature, colour type, depth, interlace method, zero size.
  Bytes base = okf;
  // The signature takes 8 bytes and the IHDR chunk 25, so 32 bytes end one short of a whole
  // header.
  EXPECT_FALSE(png_decode(g.z, base.data(), 32, 0, 0, 0, &w, &h));
  // Offsets count from the start of the file. The IHDR data begins at 16 with the four-byte width;
  // depth is at 24, colour type at 25 and the interlace method at 28.
  struct Patch {
    size_t off;
    uint8_t v;
  } patches[] = {{0, 0x88}, {25, 1}, {25, 5}, {25, 7}, {24, 3}, {24, 32}, {28, 2}, {16, 0}};
  for (const Patch& pt : patches) {
    Bytes m = base;
    // The width 37 is stored as 0, 0, 0, 37, so clearing byte 16 alone would change nothing; all
    // four bytes have to go.
    if (pt.off == 16)
      memset(m.data() + 16, 0, 4);
    else
      m[pt.off] = pt.v;
    EXPECT_FALSE(png_decode(g.z, m.data(), m.size(), 0, 0, 0, &w, &h)) << pt.off << " " << (int)pt.v;
  }
  // A palette of 16-bit indices (16-bit grey data relabelled): refused, never read as rows of no pixels.
  Bytes pal16 = load("c0d16t0i0.png");
  // Only the colour type changes; the depth byte before it still says 16.
  pal16[25] = 3;
  EXPECT_FALSE(png_decode(g.z, pal16.data(), pal16.size(), 0, 0, 0, &w, &h));
  EXPECT_FALSE(png_decode_rgba(g.z, pal16.data(), pal16.size(), &w, &h));
  // Every truncation of a real file is refused or decoded without touching memory outside the input.
  for (size_t cut = 0; cut < okf.size(); cut += 3) {
    Bytes t(okf.begin(), okf.begin() + (long)cut);
    uint8_t* r = png_decode(g.z, t.data(), t.size(), 0, 0, 0, &w, &h);
    if (r) zone_free(r);
  }
  EXPECT_EQ(zone_used(g.z), 0u);
}

// A file cut inside its compressed data is refused, as libpng refuses it, never padded with black rows.
TEST(Png, CutInsideTheDataIsRefusedAsLibpngRefusesIt) {
  ZoneGuard g;
  const std::string src = dir().path + "/cutsrc.png";
  // The fixed seed makes the fractal repeatable, and its noisy colours compress badly enough to
  // fill several IDAT chunks.
  ASSERT_EQ(kvt::run({"/usr/bin/convert", "-seed", "3", "-size", "200x150", "plasma:fractal", "PNG24:" + src}), 0);
  Bytes f = load("cutsrc.png");
  // libpng writes the data in 8 KB chunks; cuts run through the last three.
  size_t data_end = 0;
  // Walks the chunks from behind the 8-byte signature. A chunk is a length, a type, n bytes of
  // data and a CRC, 12 + n bytes in all. data_end is left at the end of the last IDAT's data,
  // before its CRC.
  for (size_t o = 8; o + 8 <= f.size();) {
    const size_t n = (size_t)f[o] << 24 | (size_t)f[o + 1] << 16 | (size_t)f[o + 2] << 8 | f[o + 3];
    if (!memcmp(&f[o + 4], "IDAT", 4)) data_end = o + 8 + n;
    o += 12 + n;
  }
  // The first cut lies 24,576 bytes before data_end, and this unsigned subtraction would wrap
  // around if the data were shorter than that.
  ASSERT_GT(data_end, 30000u);
  int w, h;
  int refused = 0, tried = 0;
  // A step of 997 gives 25 cuts, and as it does not divide 8192 they fall at varying places within
  // the chunks.
  for (size_t cut = data_end - 3 * 8192; cut < data_end - 4; cut += 997) {  // the Adler trailer may go missing
    Bytes t(f.begin(), f.begin() + (long)cut);
    const std::string path = dir().path + "/cut.png";
    ASSERT_TRUE(kvt::write_file(path, std::string(t.begin(), t.end())));
    // libpng (through ImageMagick) gives no picture or reports the damage.
    EXPECT_NE(kvt::run({"/usr/bin/convert", path, dir().path + "/cut.ppm"}), 0) << cut;
    uint8_t* r = png_decode(g.z, t.data(), t.size(), 0, 0, 0, &w, &h);
    tried++;
    if (!r) refused++;
    else zone_free(r);
  }
  EXPECT_EQ(refused, tried);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Here ImageMagick writes the files, so filters, chunk layout and palettes are chosen by libpng's
// encoder instead of the generator above. The 45x31 size is no multiple of 8, which leaves the
// Adam7 passes with partial blocks at the edges.
TEST(Png, ImageMagickFilesMatchLibpng) {
  ZoneGuard g;
  std::string src = dir().path + "/im.ppm";
  ASSERT_EQ(kvt::run({"/usr/bin/convert", "-size", "45x31", "gradient:#ff0000-#0033ff", "-swirl", "90", src}), 0);
  // name is the format prefix put before the output path, which selects the kind of PNG; opts go
  // between the input and the output, so they act on the picture before it is written.
  struct Case {
    const char* name;
    std::vector<std::string> opts;
  } cases[] = {
      {"PNG24", {}},
      {"PNG32", {"-alpha", "set", "-channel", "A", "-fx", "i/w"}},
      {"PNG8", {"-colors", "13"}},
      {"PNG48", {}},
      {"PNG64", {"-alpha", "set", "-channel", "A", "-fx", "j/h"}},
      {"PNG8", {"-colors", "5", "-transparent", "white"}},
      {"PNG", {"-colorspace", "Gray", "-define", "png:bit-depth=2", "-define", "png:color-type=0"}},
      {"PNG", {"-colorspace", "Gray", "-define", "png:bit-depth=16", "-define", "png:color-type=0"}},
      {"PNG", {"-colorspace", "Gray", "-alpha", "set", "-define", "png:color-type=4"}},
  };
  int n = 0;
  for (const Case& c : cases)
    for (int il = 0; il < 2; il++) {
      // n runs on across cases and both interlace settings, so the files are im0 to im17 and none
      // overwrites another.
      std::string name = "im" + std::to_string(n++) + ".png";
      std::vector<std::string> argv = {"/usr/bin/convert", src};
      argv.insert(argv.end(), c.opts.begin(), c.opts.end());
      if (il) argv.insert(argv.end(), {"-interlace", "PNG"});
      argv.push_back(std::string(c.name) + ":" + dir().path + "/" + name);
      ASSERT_EQ(kvt::run(argv), 0);
      SCOPED_TRACE(name + " " + c.name);
      // The reference is read back from the PNG itself, not from the source picture, so colours
      // lost to a small palette or a low depth when writing do not count as differences.
      Bytes f = load(name), ref = reference_rgba(name);
      int w = 0, h = 0;
      uint8_t* p = png_decode_rgba(g.z, f.data(), f.size(), &w, &h);
      ASSERT_TRUE(p);
      ASSERT_EQ(ref.size(), (size_t)w * h * 4);
      EXPECT_EQ(memcmp(p, ref.data(), ref.size()), 0);
      zone_free(p);
    }
  EXPECT_EQ(zone_used(g.z), 0u);
}

// The zlib stream read where its IDAT chunks lie: split at every byte, at odd sizes and around empty chunks, with
// another chunk among them, stored blocks straddling chunks and compressed ones; all decode as the one-chunk file.
TEST(Png, IdatChunksAreReadWhereTheyLie) {
  ZoneGuard g;
  // raw is built once, so all six files hold the same picture. The sizes are used in rotation: 7,
  // 0, 13 yields chunks of 7 bytes, none, 13 bytes and again 7. With chunks of one byte even the
  // two-byte zlib header is split. Level 0 stores the data uncompressed, and the tEXt chunk of
  // "other" follows its third IDAT.
  const char* gen = R"PY(
import sys, zlib, struct, random
out = sys.argv[1]
w, h = 61, 23
rnd = random.Random(3)
raw = b"".join(b"\x00" + bytes(rnd.randrange(256) if (x + y) % 5 else 7 for x in range(3 * w)) for y in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
for name, level, sizes in (("one", 6, None), ("bytes", 6, [1]), ("odd", 6, [7, 0, 13]),
                           ("stored", 0, [5, 0, 300]), ("storedbytes", 0, [1]), ("other", 9, [9])):
    z = zlib.compress(raw, level)
    body = b""
    if sizes is None:
        body = chunk(b"IDAT", z)
    else:
        i = k = 0
        while i < len(z):
            n = sizes[k % len(sizes)]; k += 1
            body += chunk(b"IDAT", z[i:i + n]); i += n
            if name == "other" and k == 3: body += chunk(b"tEXt", b"a\x00b")
    open("%s/split_%s.png" % (out, name), "wb").write(b"\x89PNG\r\n\x1a\n" + ihdr + body + chunk(b"IEND", b""))
)PY";
  ASSERT_EQ(kvt::run({kvt::python(), "-c", gen, dir().path}), 0);
  Bytes one = load("split_one.png");
  int w0 = 0, h0 = 0;
  // The one-chunk file decoded by the same decoder is the yardstick, so it must stay allocated
  // until the loop is done.
  uint8_t* ref = png_decode(g.z, one.data(), one.size(), 0, 0, 0, &w0, &h0);
  ASSERT_TRUE(ref);
  ASSERT_EQ(w0, 61);
  for (const char* name : {"bytes", "odd", "stored", "storedbytes", "other"}) {
    SCOPED_TRACE(name);
    Bytes f = load(std::string("split_") + name + ".png");
    int w = 0, h = 0;
    uint8_t* p = png_decode(g.z, f.data(), f.size(), 0, 0, 0, &w, &h);
    ASSERT_TRUE(p);
    ASSERT_EQ(w, w0);
    ASSERT_EQ(h, h0);
    EXPECT_EQ(memcmp(p, ref, (size_t)w * h * 3), 0);
    zone_free(p);
    // Cut inside the data: refused, as a joined stream cut short is.
    Bytes cut(f.begin(), f.begin() + (long)(f.size() * 6 / 10));
    uint8_t* q = png_decode(g.z, cut.data(), cut.size(), 0, 0, 0, &w, &h);
    EXPECT_EQ(q, nullptr);
    zone_free(q);
  }
  zone_free(ref);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// Rows are inflated through a window much smaller than the picture: matches reaching back the whole 32 KiB across
// its slides, rows wider than a quarter of it (16-bit RGBA, 4096 wide), stored blocks larger than it in odd IDAT
// chunks. Each decodes as libpng does, and an interlaced twin (whose passes are inflated whole) gives the same RGB;
// cut near the end, refused.
TEST(Png, RowsStreamThroughASmallWindow) {
  ZoneGuard g;
  const char* gen = R"PY(
import sys, zlib, struct, random
out = sys.argv[1]
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
def png(name, w, h, depth, rows, level, sizes, il):
    raw = b"".join(rows)
    z = zlib.compress(raw, level)
    body, i, k = b"", 0, 0
    while i < len(z):
        n = sizes[k % len(sizes)]; k += 1
        body += chunk(b"IDAT", z[i:i + n]); i += n
    ihdr = chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, 6, 0, 0, il))
    open("%s/%s.png" % (out, name), "wb").write(b"\x89PNG\r\n\x1a\n" + ihdr + body + chunk(b"IEND", b""))
rnd = random.Random(9)
# Each row repeats the one eight above, 32,008 bytes back, with a few changes and varied alpha.
w, h = 1000, 120
px = [bytearray(rnd.randbytes(4 * w)) for _ in range(8)]
for y in range(8, h):
    r = bytearray(px[y - 8])
    for _ in range(20): r[rnd.randrange(4 * w)] = rnd.randrange(256)
    px.append(r)
png("far", w, h, 8, [b"\x00" + bytes(r) for r in px], 9, [65536], 0)
# The interlaced twin: passes filtered with None.
passes = b""
for sx, sy, dx, dy in ((0,0,8,8),(4,0,8,8),(0,4,4,8),(2,0,4,4),(0,2,2,4),(1,0,2,2),(0,1,1,2)):
    for y in range(sy, h, dy):
        xs = range(sx, w, dx)
        if len(xs): passes += b"\x00" + b"".join(px[y][4 * x:4 * x + 4] for x in xs)
png("far_il", w, h, 8, [passes], 9, [65536], 1)
# 16-bit RGBA 4096 wide, Paeth-like smooth rows under random filters would need the filter code: Up rows of noise.
w2, h2 = 4096, 6
rows = [b"\x02" + rnd.randbytes(8 * w2) for _ in range(h2)]
png("wide16", w2, h2, 16, rows, 6, [70001, 3], 0)
png("stored", w, h, 8, [b"\x00" + bytes(r) for r in px], 0, [1000, 7], 0)
)PY";
  ASSERT_EQ(kvt::run({kvt::python(), "-c", gen, dir().path}), 0);
  const uint32_t bg = 0x204060;
  Bytes twin_rgb;
  // far_il has to come first: it fills twin_rgb, which far and stored are compared with. In
  // another order the vector would still be empty, and a memcmp over zero bytes reports equality.
  // wide16 is another picture without a twin and is checked against libpng only.
  for (const char* name : {"far_il", "far", "wide16", "stored"}) {
    SCOPED_TRACE(name);
    std::string file = std::string(name) + ".png";
    Bytes f = load(file), ref = reference_rgba(file);
    int w = 0, h = 0;
    uint8_t* rgba = png_decode_rgba(g.z, f.data(), f.size(), &w, &h);
    ASSERT_TRUE(rgba);
    ASSERT_EQ(ref.size(), (size_t)w * h * 4);
    EXPECT_EQ(memcmp(rgba, ref.data(), ref.size()), 0);
    zone_free(rgba);
    uint8_t* rgb = png_decode(g.z, f.data(), f.size(), bg, 0, 0, &w, &h);
    ASSERT_TRUE(rgb);
    if (!strcmp(name, "far_il"))
      twin_rgb.assign(rgb, rgb + (size_t)w * h * 3);
    else if (!strcmp(name, "far") || !strcmp(name, "stored"))
      EXPECT_EQ(memcmp(twin_rgb.data(), rgb, twin_rgb.size()), 0);
    zone_free(rgb);
    // The end of the data cut away: the last rows are missing.
    for (size_t cut : {(size_t)20, f.size() / 10}) {
      Bytes c(f.begin(), f.end() - (long)cut);
      EXPECT_EQ(png_decode(g.z, c.data(), c.size(), bg, 0, 0, &w, &h), nullptr) << cut;
      EXPECT_EQ(png_decode_rgba(g.z, c.data(), c.size(), &w, &h), nullptr) << cut;
    }
  }
  EXPECT_EQ(zone_used(g.z), 0u);
}

// The limit is tried one row to either side: 4096 * 3906 = 15,998,976 pixels pass and 4096 * 3907
// = 16,003,072 do not. Both files hold all their rows, and the small target size does not lift the
// limit, which applies to the source picture.
TEST(Png, PixelLimitFromTheHeader) {
  ZoneGuard g;
  int w = 0, h = 0;
  Bytes ok = load("limit3906.png"), over = load("limit3907.png");
  uint8_t* p = png_decode(g.z, ok.data(), ok.size(), 0, 64, 64, &w, &h);
  ASSERT_TRUE(p);
  EXPECT_EQ(w, 64);
  zone_free(p);
  EXPECT_FALSE(png_decode(g.z, over.data(), over.size(), 0, 64, 64, &w, &h));
  // What a probe keeps of a side: saturated, and reported as not fitting.
  int32_t side = 0;
  EXPECT_EQ(img_side_fit(32767, &side), 1);
  EXPECT_EQ(side, 32767);
  // A side of 0xffffffff would turn negative in an int32_t; it is stored as 32,767 instead, the
  // largest value that fits, and the return value 0 tells the two cases apart.
  EXPECT_EQ(img_side_fit(0xffffffffu, &side), 0);
  EXPECT_EQ(side, 32767);
  EXPECT_EQ(img_size_ok(4096, 3907), 0);
  EXPECT_EQ(zone_used(g.z), 0u);
}

// The same file and target size decode in the shrinking test with a 512 MiB zone, so the refusal
// here comes from the 64 KiB limit.
TEST(Png, ZoneLimitRefusesCleanly) {
  Zone* z = zone_create("png small", 64 * 1024);
  Bytes f = load("big.png");
  int w = 0, h = 0;
  EXPECT_FALSE(png_decode(z, f.data(), f.size(), 0, 100, 80, &w, &h));
  // The decoder has to give back whatever it had obtained before the allocation that failed.
  EXPECT_EQ(zone_used(z), 0u);
  // Destroyed by hand, which works because the test uses only EXPECT and so reaches this line even
  // after a failure.
  zone_destroy(z);
}

}  // namespace
