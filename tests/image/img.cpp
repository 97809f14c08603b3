// Image records: type probing (against ImageMagick's identify on files it makes), the laid-out size, release,
// carrying images over a re-parse, the purgers, data: URLs and the background and sprite geometry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/zone.h"
#include "engine/html.h"
#include "image/img.h"
#include "img_test.h"

namespace {

using imgt::Bytes;

// Takes the length explicitly because the samples hold zero bytes, at which a plain C string would
// end.
Bytes bytes(const char* s, size_t n) { return Bytes((const uint8_t*)s, (const uint8_t*)s + n); }
// Overwrites four bytes in place, high byte first, and never grows the buffer, so at + 4 must not
// exceed its size.
void put_be32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
// Stores the low n bytes of v, low byte first, into existing space. WebP canvas fields need n = 3,
// the other callers pass 4.
void put_le(Bytes& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; i++) b[at + i] = uint8_t(v >> (8 * i));
}

struct Probe {
  int type;
  int32_t w, h;
};
// Both sides start at -1, so a test that expects 0 also proves that img_probe wrote the value, as
// for a JPEG with no frame header.
Probe probe(const Bytes& b) {
  Probe p{};
  p.w = p.h = -1;
  p.type = img_probe(b.data(), b.size(), &p.w, &p.h);
  return p;
}

// The first 16 bytes are the signature, the chunk length 13 and the chunk name, which puts the
// width at offset 16 and the height at 20. The resize comes last, so a smaller n cuts a header
// that is otherwise complete.
Bytes png_head(uint32_t w, uint32_t h, size_t n = 24) {
  Bytes b(24, 0);
  memcpy(b.data(), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  put_be32(b, 16, w);
  put_be32(b, 20, h);
  b.resize(n);
  return b;
}
// The info header starts at offset 14 with its own size, 40. Negative sides go through uint32_t
// and keep their two's complement bits, which is how a top-down height is stored.
Bytes bmp_head(int32_t w, int32_t h) {
  Bytes b(54, 0);
  b[0] = 'B', b[1] = 'M';
  put_le(b, 14, 40, 4);
  put_le(b, 18, uint32_t(w), 4);
  put_le(b, 22, uint32_t(h), 4);
  return b;
}
// The chunk tag at offset 12 decides how the bytes after it are read. They stay zero here, and the
// caller fills in the fields that belong to its tag.
Bytes webp_head(const char* tag) {
  Bytes b(40, 0);
  memcpy(b.data(), "RIFF\0\0\0\0WEBP", 12);
  memcpy(b.data() + 12, tag, 4);
  return b;
}

TEST(ImgProbe, HeadersAndLimits) {
  EXPECT_EQ(probe(png_head(300, 200)).type, IMG_PNG);
  EXPECT_EQ(probe(png_head(300, 200)).w, 300);
  // 23 bytes end one byte short of the height field's end, so the header is not accepted as PNG at
  // all.
  EXPECT_EQ(probe(png_head(300, 200, 23)).type, IMG_NONE);
  // Sides beyond the records saturate (and the image is refused as too large when decoded).
  Probe big = probe(png_head(65535, 0xffffffffu));
  EXPECT_EQ(big.w, img_max_side);
  EXPECT_EQ(big.h, img_max_side);
  EXPECT_EQ(probe(png_head(0, 0)).w, 0);

  Probe bmp = probe(bmp_head(40, -30));  // top-down
  EXPECT_EQ(bmp.type, IMG_BMP);
  EXPECT_EQ(bmp.w, 40);
  EXPECT_EQ(bmp.h, 30);
  EXPECT_EQ(probe(bmp_head(70000, 10)).w, img_max_side);
  // INT32_MIN has no positive int32_t counterpart, so a plain negation would overflow; the
  // expected height is the limit.
  EXPECT_EQ(probe(bmp_head(10, INT32_MIN)).h, img_max_side);

  Bytes gif = bytes("GIF89a\x10\x00\x20\x00", 10);
  EXPECT_EQ(probe(gif).type, IMG_GIF);
  EXPECT_EQ(probe(gif).h, 32);
  EXPECT_EQ(probe(bytes("GIF88a\x10\x00\x20\x00", 10)).type, IMG_NONE);

  // The canvas sides are stored minus one in 24 bits each: 99 reads as 100, and 0xffffff as
  // 16777216, which is over the limit.
  Bytes vx = webp_head("VP8X");
  put_le(vx, 24, 0xffffff, 3);  // a canvas of 16M: saturates
  put_le(vx, 27, 99, 3);
  EXPECT_EQ(probe(vx).w, img_max_side);
  EXPECT_EQ(probe(vx).h, 100);
  // Both sides are packed into one little-endian word, 14 bits each and minus one: 63 gives 64,
  // and 31 shifted by 14 gives 32. The word starts at 21, after a signature byte that is left zero
  // here.
  Bytes vl = webp_head("VP8L");
  put_le(vl, 21, (63u) | (31u << 14), 4);
  EXPECT_EQ(probe(vl).w, 64);
  EXPECT_EQ(probe(vl).h, 32);
  // An unknown chunk tag still counts as WebP, but with size 0.
  Bytes unk = webp_head("ABCD");
  EXPECT_EQ(probe(unk).type, IMG_WEBP);
  EXPECT_EQ(probe(unk).w, 0);

  // The walk starts at offset 12: 8 bytes of chunk header plus 3 of data end at 23, and the
  // padding byte moves the next chunk to 24. Without that rounding the size header would be
  // missed.
  Bytes ilbm(52, 0);
  memcpy(ilbm.data(), "FORM\0\0\0\x2cILBMANNO\0\0\0\x03xyz", 23);  // an odd chunk, padded, before the header
  memcpy(ilbm.data() + 24, "BMHD\0\0\0\x14\x01\x40\0\xc8", 12);      // 320 x 200
  Probe il = probe(ilbm);
  EXPECT_EQ(il.type, IMG_ILBM);
  EXPECT_EQ(il.w, 320);
  EXPECT_EQ(il.h, 200);
  Bytes ilbad = bytes("FORM\0\0\0\x04ILBMXXXX\xff\xff\xff\xff", 20);
  EXPECT_EQ(probe(ilbad).type, IMG_ILBM);  // a chunk size past the end stops the walk

  EXPECT_EQ(probe(bytes("\xff\xd8\xff\xe0\0\x10JFIF\0", 11)).type, IMG_JPEG);
  EXPECT_EQ(probe(bytes("\xff\xd8\xff\xe0\0\x10JFIF\0", 11)).w, 0);
  // The doubled 0xff is a fill byte before the marker. The segment length 4 includes its own two
  // bytes, so two bytes of data follow before the frame header, which stores the height (0x30 =
  // 48) ahead of the width (0x50 = 80).
  Bytes jpg = bytes("\xff\xd8\xff\xff\xe0\x00\x04\x00\x00\xff\xc0\x00\x11\x08\x00\x30\x00\x50\x03\0\0\0\0\0", 24);
  EXPECT_EQ(probe(jpg).w, 80);
  EXPECT_EQ(probe(jpg).h, 48);
  Bytes jhuge = bytes("\xff\xd8\xff\xe0\xff\xff\0\0\0\0\0\0\0", 13);  // a segment length far past the end
  EXPECT_EQ(probe(jhuge).type, IMG_JPEG);

  // The tag name fills bytes 1020 to 1023, the last ones where it is still found, while its
  // attributes lie beyond and are read all the same. One start position later, at 1024, the file
  // is no longer recognised.
  std::string svg(2000, ' ');
  svg.replace(1020, 40, "<svg width='12' height='34'></svg>     ");
  Probe s = probe(Bytes(svg.begin(), svg.end()));
  EXPECT_EQ(s.type, IMG_SVG);
  EXPECT_EQ(s.w, 12);
  EXPECT_EQ(s.h, 34);
  std::string late(2000, ' ');
  late.replace(1024, 30, "<svg width='12' height='34'/>");
  EXPECT_EQ(probe(Bytes(late.begin(), late.end())).type, IMG_NONE);
  EXPECT_EQ(probe(bytes("<svg", 4)).type, IMG_NONE);
  EXPECT_EQ(img_probe(nullptr, 0, &s.w, &s.h), IMG_NONE);
}

// Files in every format ImageMagick writes, probed against what identify reads from them.
TEST(ImgProbe, AgreesWithIdentify) {
  const std::string dir = kvt::tmpdir("img_probe");
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"a.png", IMG_PNG}, {"a.gif", IMG_GIF}, {"a.jpg", IMG_JPEG}, {"a.bmp", IMG_BMP},
               {"BMP3:b.bmp", IMG_BMP}, {"a.webp", IMG_WEBP}, {"PJPEG:p.jpg", IMG_JPEG}};
  int sizes[][2] = {{1, 1}, {217, 33}, {640, 481}};
  for (const auto& c : cases)
    for (const auto& sz : sizes) {
      // With no colon, find returns npos and adding 1 wraps to 0, so the whole name is kept.
      // "BMP3:b.bmp" gives "b.bmp".
      std::string spec = c.name, file = spec.substr(spec.find(':') + 1);
      const std::string path = dir + "/" + std::to_string(sz[0]) + file;
      // The format prefix has to stand before the whole path, as in "BMP3:" + dir + "/217b.bmp".
      // identify and the probe get the path without it.
      const std::string out = spec.find(':') != std::string::npos ? spec.substr(0, spec.find(':') + 1) + path : path;
      const std::string geom = std::to_string(sz[0]) + "x" + std::to_string(sz[1]);
      ASSERT_EQ(kvt::run({"/usr/bin/convert", "-size", geom, "gradient:red-blue", out}), 0) << out;
      std::string id;
      ASSERT_EQ(kvt::run({"/usr/bin/identify", "-format", "%w %h", path}, &id), 0) << path;
      int iw = 0, ih = 0;
      sscanf(id.c_str(), "%d %d", &iw, &ih);
      Probe p = probe(imgt::slurp(path));
      EXPECT_EQ(p.type, c.type) << path;
      EXPECT_EQ(p.w, iw) << path;
      EXPECT_EQ(p.h, ih) << path;
    }
  std::string svgp = dir + "/a.svg";
  ASSERT_TRUE(kvt::write_file(svgp, "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg' width='90' "
                                    "height='45'><rect width='90' height='45' fill='red'/></svg>\n"));
  // A second opinion on the sample itself: an independent tool must also take it for SVG.
  std::string kind;
  ASSERT_EQ(kvt::run({"/usr/bin/file", "-b", "--mime-type", svgp}, &kind), 0);
  EXPECT_NE(kind.find("svg"), std::string::npos);
  Probe s = probe(imgt::slurp(svgp));
  EXPECT_EQ(s.type, IMG_SVG);
  EXPECT_EQ(s.w, 90);
  EXPECT_EQ(s.h, 45);
}

PageImage blank() {
  PageImage im;
  memset(&im, 0, sizeof im);
  return im;
}

// Worked rows: a paired_h of -75 makes the height 75% of the width, so 50% of 400 is 200 and the
// height 150. An image of 1000 x 500 in 300 first becomes 300 x 150, then max_h 100 brings it to
// 200 x 100. With aspect 1 the height 100 gives 100 * 200 / 50 = 400 wide; with aspect 2 the width
// 100 gives 100 * 50 / 200 = 25 high.
TEST(ImgDisplaySize, Table) {
  struct Row {
    int16_t w, h;
    uint8_t w_pct;
    int16_t paired_h, iw, ih, max_w, max_h;
    uint8_t max_w_pct, aspect, view_box, err;
    int32_t avail, ew, eh;
  } rows[] = {
      {200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 400, 200, 200},     // width only, size unknown: a square
      {0, 0, 50, -75, 0, 0, 0, 0, 0, 0, 0, 0, 400, 200, 150},    // percentage and aspect ratio
      {0, 0, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 400, 0, 0},          // percentage, no ratio yet
      {0, 0, 50, 0, 100, 50, 0, 0, 0, 0, 0, 0, 400, 200, 100},
      {0, 0, 0, 0, 1000, 500, 0, 100, 0, 0, 0, 0, 300, 200, 100},  // fitted then max-height
      {0, 0, 0, 0, 64, 64, 0, 0, 0, 0, 1, 0, 12, 12, 12},       // viewBox-only SVG shrinks in a narrow space
      {0, 0, 0, 0, 64, 64, 0, 0, 0, 0, 0, 0, 12, 64, 64},       // a bitmap does not
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 300, 0, 0},
      {100, 100, 0, 0, 200, 50, 0, 0, 0, 1, 0, 0, 500, 400, 100},  // width follows height
      {100, 100, 0, 0, 200, 50, 0, 0, 0, 2, 0, 0, 500, 100, 25},
      {0, 0, 0, 0, 400, 100, 0, 0, 50, 0, 0, 0, 400, 200, 50},  // max-width percentage
      {0, 0, 0, 0, 300, 300, 0, 0, 0, 0, 0, 7, 1000, 300, 48},  // too large: a short placeholder
      {0, 0, 0, 0, 3000, 1, 0, 0, 0, 0, 0, 0, 300, 300, 1},     // never below one pixel
  };
  for (const Row& r : rows) {
    PageImage im = blank();
    im.w = r.w, im.h = r.h, im.w_pct = r.w_pct, im.paired_h = r.paired_h, im.iw = r.iw, im.ih = r.ih;
    im.max_w = r.max_w, im.max_h = r.max_h, im.max_w_pct = r.max_w_pct, im.aspect_mode = r.aspect;
    im.view_box = r.view_box, im.err = r.err;
    // Starting at -1 shows that rows expecting 0 really had both results written.
    int32_t w = -1, h = -1;
    img_display_size(&im, r.avail, &w, &h);
    EXPECT_EQ(w, r.ew) << r.w << " " << r.iw << " in " << r.avail;
    EXPECT_EQ(h, r.eh) << r.w << " " << r.iw << " in " << r.avail;
  }
}

int g_freed;
// Leaves plat alone, so a test that finds it null afterwards knows the caller cleared it. g_freed
// is shared between tests, and each one that reads it sets it to 0 first.
void count_free(PageImage* im) {
  g_freed++;
  im->painter_value = 0xdead;
}

// One document whose images and their data live in a zone of its own, so destroying the zone is
// the only cleanup. docp exists because the purgers take the address of a document pointer.
struct Page {
  Zone* z = zone_create("img-test", 1 << 20);
  Document doc{};
  Document* docp = &doc;
  ~Page() { zone_destroy(z); }
  PageImage* add(const char* url, uint8_t state, uint64_t data_len, bool plat, uint64_t charged, uint64_t stamp) {
    PageImage* im = static_cast<PageImage*>(zone_calloc(z, 1, sizeof(PageImage)));
    im->url = url ? zone_strdup(z, url) : nullptr;
    im->state = state;
    if (data_len) {
      im->data = static_cast<uint8_t*>(zone_alloc(z, data_len));
      memset(im->data, 'x', data_len);
      im->data_len = data_len;
    }
    if (plat) im->plat = im;  // any non-null word stands for the painter's part
    // The charge is entered both in the zone's total and in the image's record. Both must agree,
    // since the tests expect a release to lower the total by exactly the recorded amount.
    if (charged) EXPECT_TRUE(zone_charge(z, charged));
    im->charged = charged;
    im->zone = z;
    im->last_use = stamp;
    // New images go to the head, so the list runs in reverse order of the add calls. The purge and
    // carry tests depend on this.
    im->next = doc.images;
    doc.images = im;
    return im;
  }
};

TEST(ImgRelease, HookChargesAndState) {
  Page p;
  g_freed = 0;
  img_plat_free = count_free;
  PageImage* a = p.add("a", 2, 10, true, 5000, 1);
  PageImage* b = p.add("b", 1, 10, false, 0, 1);
  // Read before the release, so that the drop of 5000 can be checked apart from whatever else the
  // zone has charged.
  const uint64_t charged = p.z->charged;
  doc_release_images(&p.doc);
  EXPECT_EQ(g_freed, 1);
  EXPECT_EQ(a->state, 1);
  EXPECT_EQ(a->plat, nullptr);
  EXPECT_EQ(a->charged, 0u);
  EXPECT_EQ(p.z->charged, charged - 5000);
  EXPECT_EQ(b->state, 1);
  // A null document is accepted and does nothing.
  doc_release_images(nullptr);
  // The hook is global; left set, it would run in later tests that release images.
  img_plat_free = nullptr;
}

TEST(ImgPurge, DecodedLeastRecentlyUsedFirst) {
  Page p;
  g_freed = 0;
  img_plat_free = count_free;
  PageImage* old1 = p.add("1", 2, 10, true, 100, 5);
  PageImage* newer = p.add("2", 2, 10, true, 300, 9);
  PageImage* old2 = p.add("3", 2, 10, true, 200, 5);  // same stamp as old1, but first in list order
  // Two images share the oldest stamp, 5. The one at the head, old2, goes first, and its 200
  // already covers the 150 asked for, so old1 stays. The result is what was freed, not what was
  // requested.
  EXPECT_EQ(img_purge_decoded(p.z, 150, &p.docp), 200u);
  EXPECT_TRUE(old2->purged);
  EXPECT_FALSE(old1->purged);
  // Asking for more than there is frees the remaining 100 + 300 and reports 400.
  EXPECT_EQ(img_purge_decoded(p.z, 1000, &p.docp), 400u);
  EXPECT_TRUE(old1->purged && newer->purged);
  EXPECT_EQ(img_purge_decoded(p.z, 1000, &p.docp), 0u);
  Document* none = nullptr;
  EXPECT_EQ(img_purge_decoded(p.z, 1000, &none), 0u);
  img_plat_free = nullptr;
}

TEST(ImgPurge, DataNeverDroppedAThirdTime) {
  Page p;
  PageImage* shown = p.add("d", 2, 64, true, 0, 1);
  PageImage* failed = p.add("f", 3, 32, false, 0, 1);
  PageImage* loaded = p.add("l", 1, 16, false, 0, 1);
  EXPECT_EQ(img_purge_data(p.z, 0, &p.docp), 0u);
  // The list runs loaded, failed, shown. The 16 bytes of the first cover the 10 wanted, and its
  // state falls back to 0 because it now has no data.
  EXPECT_EQ(img_purge_data(p.z, 10, &p.docp), 16u);  // stops once enough came back
  EXPECT_EQ(loaded->state, 0);
  EXPECT_EQ(failed->data_len, 32u);
  // A failed image gives up its 32 bytes but keeps state 3. The displayed one, in state 2, keeps
  // its data even though the request is not met.
  EXPECT_EQ(img_purge_data(p.z, 1000, &p.docp), 32u);
  EXPECT_EQ(failed->state, 3);
  EXPECT_NE(shown->data, nullptr);
  // The data was dropped once above. Round 0 is the second drop, and from round 1 on the purger
  // frees nothing, so the image ends with its data in place and state 1.
  for (int round = 0; round < 3; round++) {
    loaded->data = static_cast<uint8_t*>(zone_alloc(p.z, 16));
    loaded->data_len = 16;
    loaded->state = 1;
    EXPECT_EQ(img_purge_data(p.z, 1000, &p.docp), round < 1 ? 16u : 0u) << round;
  }
  EXPECT_EQ(loaded->purge_count, 2);
  EXPECT_EQ(loaded->state, 1);
}

TEST(ImgCarry, DecodedDataAndFailures) {
  Page old, fresh;
  img_plat_free = nullptr;
  PageImage* o_dec = old.add("http://x/a.png", 2, 20, true, 4000, 7);
  o_dec->iw = 30, o_dec->ih = 20, o_dec->type = IMG_PNG, o_dec->painter_value = 42;
  PageImage* o_data = old.add("http://x/b.gif", 1, 8, false, 0, 0);
  o_data->type = IMG_GIF;
  PageImage* o_big = old.add("http://x/c.jpg", 3, 0, false, 0, 0);
  o_big->err = 7, o_big->err_detail = 0;
  PageImage* o_net = old.add("http://x/d.jpg", 3, 0, false, 0, 0);
  o_net->err = 6;
  PageImage* o_sized = old.add("http://x/e.png", 1, 8, false, 0, 0);
  o_sized->w = 10;
  const uint64_t old_charged = old.z->charged;

  // Images added later come first in the list, so n_dec2 is visited before n_dec and this one is
  // last.
  PageImage* n_sized = fresh.add("http://x/e.png", 0, 0, false, 0, 0);  // differs in its width: no match
  n_sized->w = 11;
  PageImage* n_net = fresh.add("http://x/d.jpg", 0, 0, false, 0, 0);
  PageImage* n_big = fresh.add("http://x/c.jpg", 0, 0, false, 0, 0);
  PageImage* n_data = fresh.add("http://x/b.gif", 0, 0, false, 0, 0);
  PageImage* n_bg = fresh.add("http://x/b.gif", 0, 0, false, 0, 0);
  // The URL equals that of n_data, but the differing flag is enough to prevent a match.
  n_bg->bg_flag = 1;
  PageImage* n_dec = fresh.add("http://x/a.png", 0, 0, false, 0, 0);
  PageImage* n_dec2 = fresh.add("http://x/a.png", 0, 0, false, 0, 0);  // the decoded form moves only once

  // The four are n_dec2 with the decoded form, n_dec and n_data with data, and n_big with its
  // error.
  EXPECT_EQ(img_carry(old.doc.images, fresh.doc.images, fresh.z), 4);
  EXPECT_EQ(n_dec2->state, 2);  // first in list order takes the decoded form
  EXPECT_EQ(n_dec2->plat, o_dec);
  EXPECT_EQ(n_dec2->painter_value, 42u);
  EXPECT_EQ(n_dec2->zone, fresh.z);
  EXPECT_EQ(n_dec2->charged, 4000u);
  // The charge moves along with the decoded form: the 4000 appear in the new zone and leave the
  // old one, so they are never counted in both.
  EXPECT_EQ(fresh.z->charged, 4000u);
  EXPECT_EQ(old.z->charged, old_charged - 4000);
  EXPECT_EQ(o_dec->state, 1);
  EXPECT_EQ(o_dec->plat, nullptr);
  EXPECT_EQ(n_dec->state, 1);  // the data of the same old image, second pass
  EXPECT_EQ(n_dec->iw, 30);
  EXPECT_EQ(zone_of(n_dec->data), fresh.z);
  EXPECT_EQ(n_data->state, 1);
  EXPECT_EQ(n_data->type, IMG_GIF);
  EXPECT_EQ(n_bg->state, 0);
  EXPECT_EQ(n_big->state, 3);
  EXPECT_EQ(n_big->err, 7);
  EXPECT_EQ(n_net->state, 0);  // network failures are tried again
  EXPECT_EQ(n_sized->state, 0);
}

TEST(ImgCarry, RefusedChargeKeepsDecodedFormWithOldImage) {
  Page old;
  // A limit of 4096 cannot take the charge of 100000, though the 16 bytes of data still fit. The
  // image is therefore carried as data only, and the old one stays decoded with its painter's
  // part.
  Zone* small = zone_create("img-small", 4096);
  PageImage* o = old.add("u", 2, 16, true, 100000, 1);
  PageImage n = blank();
  n.url = "u";
  EXPECT_EQ(img_carry(old.doc.images, &n, small), 1);
  EXPECT_EQ(n.state, 1);
  EXPECT_EQ(n.plat, nullptr);
  EXPECT_EQ(o->state, 2);
  EXPECT_NE(o->plat, nullptr);
  // The record n is on the stack, but its data is a block of the small zone and is released before
  // that zone is destroyed.
  zone_free(n.data);
  zone_destroy(small);
}

// Malformed escapes such as %zz stay as they are, and ";base64" counts only before the first
// comma. In base64, missing padding and white space are accepted, and - and _ stand for 62 and 63:
// together they hold 12 bits, of which the first 8 give 0xfb and the other 4 are dropped.
TEST(ImgDataUrl, PlainBase64AndEscapes) {
  Zone* z = zone_create("img-data", 1 << 16);
  struct Row {
    const char* url;
    const char* out;
    uint64_t len;
  } rows[] = {
      {"data:text/plain,hi%20there%zz%4", "hi there%zz%4", 13},
      {"data:image/png;base64,aGVsbG8=", "hello", 5},
      {"data:;base64,aGV%2bbG8", "he~lo", 5},  // the escaped plus is a base64 digit
      {"data:;base64,YW\n Jj-_", "abc\xfb", 4},
      {"data:text/plain,a;base64,b", "a;base64,b", 10},
      {"data:,", "", 0},
  };
  for (const Row& r : rows) {
    // Starts at 99 so that the empty URL body proves the length is set to 0; that case still
    // returns a block, not null.
    uint64_t n = 99;
    uint8_t* out = img_data_url(z, r.url, &n);
    ASSERT_NE(out, nullptr) << r.url;
    EXPECT_EQ(n, r.len) << r.url;
    EXPECT_EQ(std::string((char*)out, n), std::string(r.out, r.len)) << r.url;
    // A zero byte follows the data and is not part of the length.
    EXPECT_EQ(out[n], 0);
    zone_free(out);
  }
  uint64_t n = 0;
  // Without a comma there is no body, so the result is null.
  EXPECT_EQ(img_data_url(z, "data:text/plain", &n), nullptr);
  // 131072 characters cannot fit a zone of 65536 bytes, and the refusal comes back as null.
  std::string huge = "data:," + std::string(1 << 17, 'a');
  EXPECT_EQ(img_data_url(z, huge.c_str(), &n), nullptr);
  zone_destroy(z);
}

TEST(ImgGeometry, SpritesAndTiles) {
  PageImage im = blank();
  im.w = 100, im.h = 50, im.iw = 200, im.ih = 200;
  int32_t w, h, x, y;
  // The smaller scale wins: 100 / 200 is 0.5 and 50 / 200 is 0.25, so the image becomes 50 x 50.
  im.fit = 1;  // contain
  img_sprite_geom(&im, &w, &h, &x, &y);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 50);
  // The larger scale, 0.5, gives 100 x 100. That is 50 more than the box height, and 50% of it is
  // the offset 25; the width fits exactly, so x is 0.
  im.fit = 2, im.pos_pct_bits = 3, im.pos_x = 50, im.pos_y = 50;  // cover, centred
  img_sprite_geom(&im, &w, &h, &x, &y);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 100);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 25);
  // In pixels the sign turns round: the results are offsets into the scaled image, so a position
  // of 16 gives -16. With only bg_w set, the height follows the image's ratio.
  im.fit = 0, im.pos_pct_bits = 0, im.pos_x = 16, im.pos_y = -8, im.bg_w = 20;
  img_sprite_geom(&im, &w, &h, &x, &y);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(x, -16);
  EXPECT_EQ(y, 8);

  PageImage bg = blank();
  // With no known image size there is nothing to scale, and all four results are 0.
  img_bg_geom(&bg, 100, 100, &w, &h, &x, &y);
  EXPECT_EQ(w | h | x | y, 0);
  bg.iw = 3, bg.ih = 2, bg.fit = 1;
  img_bg_geom(&bg, 100, 100, &w, &h, &x, &y);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 67);  // rounded half up
  // The width follows from the height: 3 * 5 / 2 = 7.5, rounded to 8. Bit 1 makes only x a
  // percentage, 100% of the free 100 - 8 = 92, while y stays 7 pixels. Unlike the sprite offsets,
  // these keep the sign of the position.
  bg.fit = 0, bg.bg_h = 5, bg.pos_pct_bits = 1, bg.pos_x = 100, bg.pos_y = 7;
  img_bg_geom(&bg, 100, 100, &w, &h, &x, &y);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(x, 92);
  EXPECT_EQ(y, 7);
}

}  // namespace
