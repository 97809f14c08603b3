// datatypes.library pictures: BMP files of every kind ImageMagick writes and IFF ILBM files of netpbm, decoded
// as ImageMagick and netpbm decode them; remapping to shared pens on palette screens; other files refused.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/datatypes.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <random>
#include <string>
#include <vector>

#include "support/kvtest.h"

namespace {

const int g_root = [] {
  kvt::root();
  return 0;
}();

// The odd width makes row padding matter. A 24-bit BMP row is 37 * 3 = 111 bytes padded to 112,
// and an ILBM plane row is 37 bits rounded up to 48, or 6 bytes.
constexpr int W = 37, H = 23;

// A picture with smooth areas, hard edges and noise, as a PPM file.
std::string make_ppm(const std::string& dir) {
  // The fixed seed gives the same picture on each run.
  std::mt19937 rng(3);
  std::string ppm = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // Columns 0 to 25 are smooth, with a hard edge in blue at column 12; columns 26 to 36 are
      // noise. The gradients stay within a byte: at most 25 * 7 = 175 and 22 * 11 = 242.
      const bool noise = x > 25;
      ppm += char(noise ? rng() : x * 7);
      ppm += char(noise ? rng() : y * 11);
      ppm += char(noise ? rng() : (x < 12 ? 0 : 200));
    }
  const std::string path = dir + "/src.ppm";
  kvt::write_file(path, ppm);
  return path;
}

// Turns an absolute host path into a volume path by dropping the leading slash: /tmp/a.bmp becomes
// Host:tmp/a.bmp.
std::string amiga(const std::string& host) { return "Host:" + host.substr(1); }

// The RGB24 pixels of a file as a reference tool decodes it.
std::string reference_rgb(const std::vector<std::string>& argv) {
  // A failing tool marks the test as failed but does not stop it; the callers' size comparison
  // then ends the test before pixels are compared.
  std::string out;
  EXPECT_EQ(kvt::run(argv, &out), 0) << argv[0];
  return out;
}

// Decodes a file through a picture object for the screen; returns the destination bitmap's pixels.
std::string decode(const std::string& file, struct KvdScreen* s, LONG precision = PRECISION_IMAGE,
                   int* w = nullptr, int* h = nullptr) {
  const std::string name = amiga(file);
  const struct TagItem tags[] = {{DTA_GroupID, GID_PICTURE}, {PDTA_Remap, TRUE}, {PDTA_Screen, IPTR(s)},
                                 {PDTA_DestMode, PMODE_V43}, {OBP_Precision, IPTR(precision)}, {TAG_DONE, 0}};
  Object* o = NewDTObjectA(const_cast<char*>(name.c_str()), tags);
  EXPECT_NE(o, nullptr) << file << " IoErr " << IoErr();
  if (!o) return "";
  // The layout has to come before the attributes are read, because the picture is remapped and its
  // destination bitmap made during layout.
  struct gpLayout gpl{DTM_PROCLAYOUT, nullptr, 1};
  EXPECT_EQ(DoDTMethodA(o, nullptr, nullptr, reinterpret_cast<Msg>(&gpl)), 1u);
  struct BitMap* bm = nullptr;
  struct BitMapHeader* bmh = nullptr;
  // The result is the number of attributes answered, and two were asked for.
  EXPECT_EQ(GetDTAttrs(o, PDTA_DestBitMap, &bm, PDTA_BitMapHeader, &bmh, TAG_DONE), 2u);
  std::string rgb;
  if (bm && bmh) {
    if (w) *w = bmh->bmh_Width;
    if (h) *h = bmh->bmh_Height;
    // A bitmap may be wider than its picture, so the header and not the bitmap gives the size to
    // read.
    EXPECT_GE(GetBitMapAttr(bm, BMA_WIDTH), bmh->bmh_Width);
    rgb.resize(size_t(bmh->bmh_Width) * bmh->bmh_Height * 3);
    kvd_read_rgb(bm, 0, 0, bmh->bmh_Width, bmh->bmh_Height, reinterpret_cast<UBYTE*>(rgb.data()));
  }
  // The bitmap and its header belong to the object, so the pixels are copied out before it is
  // disposed of.
  DisposeDTObject(o);
  return rgb;
}

TEST(GraphicsDatatypes, BmpFilesDecodeAsImageMagickDecodesThem) {
  const std::string dir = kvt::tmpdir("bmp");
  const std::string src = make_ppm(dir);
  struct KvdScreen* rtg = kvd_open(KVD_RTG, 64, 64, 32, 0);
  // The last entry of args is the output format prefix, which is joined to the file path; the
  // entries before it are options for convert.
  struct Variant {
    const char* name;
    std::vector<std::string> args;
  };
  const Variant vs[] = {
      {"bmp3-24.bmp", {"BMP3:"}},
      {"bmp4-24.bmp", {"BMP:"}},
      {"pal8.bmp", {"-colors", "200", "-type", "Palette", "BMP3:"}},
      {"pal4.bmp", {"-colors", "12", "-type", "Palette", "BMP3:"}},
      {"mono.bmp", {"-monochrome", "BMP3:"}},
      {"rle8.bmp", {"-colors", "90", "-type", "Palette", "-compress", "RLE", "BMP3:"}},
      {"rgb565.bmp", {"-define", "bmp:subtype=RGB565", "BMP:"}},
      {"rgb555.bmp", {"-define", "bmp:subtype=RGB555", "BMP:"}},
      {"argb.bmp", {"-alpha", "set", "-channel", "A", "-evaluate", "set", "50%", "+channel", "BMP:"}},
      {"bmp2.bmp", {"-colors", "60", "-type", "Palette", "BMP2:"}},
  };
  for (const Variant& v : vs) {
    SCOPED_TRACE(v.name);
    std::vector<std::string> argv{"convert", src};
    // Stops before the format prefix. For {"BMP3:"} it adds nothing, and for pal8.bmp it adds the
    // four palette options.
    for (size_t i = 0; i + 1 < v.args.size(); i++) argv.push_back(v.args[i]);
    const std::string out = dir + "/" + v.name;
    argv.push_back(v.args.back() + out);
    ASSERT_EQ(kvt::run(argv), 0);
    // The reference is made from the encoded file and not from src, since fewer colours or 16-bit
    // pixels already change the picture. Switching alpha off leaves the plain colours of argb.bmp
    // to compare.
    const std::string want = reference_rgb({"convert", out, "-alpha", "off", "-depth", "8", "rgb:-"});
    int w = 0, h = 0;
    const std::string got = decode(out, rtg, PRECISION_IMAGE, &w, &h);
    EXPECT_EQ(w, W);
    EXPECT_EQ(h, H);
    // This must stop the test on a mismatch, as the loop below uses got's length to index want.
    // Both should hold 37 * 23 * 3 = 2553 bytes.
    ASSERT_EQ(got.size(), want.size());
    size_t diff = 0;
    size_t first = 0;
    for (size_t i = 0; i < got.size(); i++)
      if (got[i] != want[i] && !diff++) first = i;
    // Three bytes make a pixel, so a first difference at byte 112 is reported as pixel 37, the
    // start of the second row.
    EXPECT_EQ(diff, 0u) << "first at pixel " << first / 3 << ": " << int(uint8_t(got[first])) << " for "
                        << int(uint8_t(want[first]));
  }
  kvd_close(rtg);
}

TEST(GraphicsDatatypes, IlbmFilesDecodeAsNetpbmDecodesThem) {
  const std::string dir = kvt::tmpdir("ilbm");
  const std::string src = make_ppm(dir);
  struct KvdScreen* rtg = kvd_open(KVD_RTG, 64, 64, 24, 0);
  // The colour count is the number pnmquant reduces the picture to; 0 passes the source on
  // unreduced.
  struct Variant {
    const char* name;
    int colours;
    std::vector<std::string> opts;
  };
  // The counts select the plane depth: 2 colours need one plane, 32 need five and 200 need eight.
  // Eight colours would fit three planes, but -fixplanes forces six. The deep file has no palette
  // reduction at all.
  const Variant vs[] = {{"p5.iff", 32, {}},          {"p8raw.iff", 200, {"-nocompress"}},
                        {"p1.iff", 2, {}},           {"deep.iff", 0, {"-24force"}},
                        {"p6fixed.iff", 8, {"-fixplanes", "6"}}};
  for (const Variant& v : vs) {
    SCOPED_TRACE(v.name);
    const std::string out = dir + "/" + v.name;
    std::string in = src;
    if (v.colours) {
      in = dir + "/q" + std::to_string(v.colours) + ".ppm";
      // The netpbm tools write to standard output, so a shell is used for the redirection.
      ASSERT_EQ(kvt::run({"sh", "-c", "pnmquant " + std::to_string(v.colours) + " '" + src + "' > '" + in + "'"}), 0);
    }
    std::string cmd = "ppmtoilbm";
    for (const std::string& o : v.opts) cmd += " " + o;
    ASSERT_EQ(kvt::run({"sh", "-c", cmd + " '" + in + "' > '" + out + "'"}), 0);
    // ilbmtoppm does the decoding; convert only turns its PPM into bare RGB bytes.
    const std::string want =
        reference_rgb({"sh", "-c", "ilbmtoppm '" + out + "' | convert ppm:- -depth 8 rgb:-"});
    const std::string got = decode(out, rtg);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
  kvd_close(rtg);
}

TEST(GraphicsDatatypes, PalettePicturesTakeSharedPensAndGiveThemBack) {
  const std::string dir = kvt::tmpdir("remap");
  const std::string src = make_ppm(dir);
  const std::string bmp = dir + "/12.bmp";
  ASSERT_EQ(kvt::run({"convert", src, "-colors", "12", "-type", "Palette", "BMP3:" + bmp}), 0);
  const std::string want = reference_rgb({"convert", bmp, "-depth", "8", "rgb:-"});
  struct KvdScreen* s = kvd_open(KVD_PALETTE, 64, 64, 8, 0);
  struct ColorMap* cm = kvd_colormap(s);
  // Exact pens: every colour is kept.
  EXPECT_EQ(decode(bmp, s, PRECISION_EXACT), want);
  // Once the object is gone its pens are free again: all 248 free pens can be had.
  int got = 0;
  // Pen -1 asks for whichever pen is free. A pen still held by the disposed picture would bring
  // the count below 248.
  for (int i = 0; i < 248; i++) got += ObtainPen(cm, -1, 0, 0, 0, 0) >= 0;
  EXPECT_EQ(got, 248);
  // Pens 4 to 251 are the 248 just obtained; the four at either end of the 256 were not handed out
  // and must not be released.
  for (LONG p = 4; p < 252; p++) ReleasePen(cm, p);
  // On a 3-plane screen (no free pens) the picture is drawn with the nearest system pens.
  struct KvdScreen* s3 = kvd_open(KVD_PALETTE, 64, 64, 3, 0);
  // Three planes give 8 pens for 12 colours, so the size must match while the pixels cannot all be
  // the same.
  const std::string near = decode(bmp, s3);
  ASSERT_EQ(near.size(), want.size());
  EXPECT_NE(near, want);
  kvd_close(s3);
  kvd_close(s);
}

TEST(GraphicsDatatypes, OtherAndDamagedFilesAreRefused) {
  const std::string dir = kvt::tmpdir("refuse");
  const std::string src = make_ppm(dir);
  ASSERT_EQ(kvt::run({"convert", src, dir + "/a.png"}), 0);
  ASSERT_EQ(kvt::run({"convert", src, "BMP3:" + dir + "/a.bmp"}), 0);
  std::string bmp;
  ASSERT_TRUE(kvt::read_file(dir + "/a.bmp", bmp));
  // Twenty bytes end inside the headers, which take 14 + 40 bytes, and in the middle of the width
  // field at offset 18.
  kvt::write_file(dir + "/cut.bmp", bmp.substr(0, 20));
  std::string huge = bmp;
  // The field is little-endian, so these bytes give 0x7fffffff, or 2147483647 pixels. At three
  // bytes each, one row no longer fits a 32-bit size.
  huge[18] = char(0xff), huge[19] = char(0xff), huge[20] = char(0xff), huge[21] = char(0x7f);  // width
  kvt::write_file(dir + "/huge.bmp", huge);
  // The explicit length of 12 is needed because the literal holds zero bytes. The form's size of 4
  // covers just the ILBM type, so it has neither a header chunk nor a body.
  kvt::write_file(dir + "/form.iff", std::string("FORM\0\0\0\x04ILBM", 12));
  const struct TagItem tags[] = {{DTA_GroupID, GID_PICTURE}, {TAG_DONE, 0}};
  struct Case {
    const char* file;
    LONG err;
  };
  const Case cases[] = {{"a.png", DTERROR_UNKNOWN_DATATYPE}, {"cut.bmp", DTERROR_INVALID_DATA},
                        {"huge.bmp", DTERROR_INVALID_DATA},   {"form.iff", DTERROR_INVALID_DATA},
                        {"missing.bmp", DTERROR_COULDNT_OPEN}};
  for (const Case& c : cases) {
    const std::string name = amiga(dir + "/" + c.file);
    EXPECT_EQ(NewDTObjectA(const_cast<char*>(name.c_str()), tags), nullptr) << c.file;
    // The reason is read straight after the failed call, before another dos call can replace it.
    EXPECT_EQ(IoErr(), c.err) << c.file;
  }
  // Pictures only.
  const std::string name = amiga(dir + "/a.bmp");
  const struct TagItem sound[] = {{DTA_GroupID, MAKE_ID('s', 'o', 'u', 'n')}, {TAG_DONE, 0}};
  EXPECT_EQ(NewDTObjectA(const_cast<char*>(name.c_str()), sound), nullptr);
  // The same file opens with the picture group, which shows that the group and not the file caused
  // the refusal above.
  Object* o = NewDTObjectA(const_cast<char*>(name.c_str()), tags);
  EXPECT_NE(o, nullptr);
  DisposeDTObject(o);
}

}  // namespace
