// datatypes.library: picture objects from BMP and IFF ILBM files (read by the small readers here); any other
// file is refused so that the program's own decoders stay the only route for other formats.
#include <kvhost/display.h>
#include <proto/cybergraphics.h>
#include <proto/datatypes.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstdarg>
#include <cstring>
#include <map>
#include <vector>

#include "gfx_files.h"
#include "gfx_internal.h"
#include "internal.h"

namespace kvg {

namespace {

// Both limits matter: 16384 by 16384 passes the side limit but not the pixel limit, while 16384 by
// 4096 is exactly 64 Mi pixels and passes.
constexpr int kMaxSide = 16384;
constexpr uint64_t kMaxPixels = 64u << 20;

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }
inline uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

// The sides are tested first, so the product is formed only from two values of at most 16384 and
// can't overflow.
bool sane(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && uint64_t(w * h) <= kMaxPixels; }

// Value of a bit field, widened to 8 bits.
uint8_t field(uint32_t v, uint32_t mask) {
  // A zero mask also has to leave here because the shift loop below would find no set bit to stop
  // at.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) shift++;
  int bits = 0;
  while (shift + bits < 32 && ((mask >> (shift + bits)) & 1)) bits++;
  uint32_t x = (v & mask) >> shift;
  if (bits >= 8) return uint8_t(x >> (bits - 8));
  uint32_t out = 0;
  // A narrow field is repeated until it fills 8 bits, so that full scale stays full scale. The
  // 5-bit value 22 becomes 726 after two rounds, and the shift by 2 gives 181; 31 gives 255.
  for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | x;
  return uint8_t(out >> (((8 + bits - 1) / bits) * bits - 8));
}

}  // namespace

// Checks the headers, builds the palette, then decodes into pic.rgb as three bytes per pixel, top
// row first. False means a refused file; pixel data that ends early still gives true, with the
// missing pixels black.
bool read_bmp(const std::vector<uint8_t>& d, Picture& pic) {
  if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') return false;
  const uint32_t off = le32(&d[10]), hs = le32(&d[14]);
  // The size test above ensures 26 bytes, so the subtraction can't wrap; after this the whole
  // header lies inside the file.
  if (hs < 12 || hs > d.size() - 14) return false;
  const uint8_t* h = &d[14];
  int64_t w, ht;
  uint32_t bpp, comp = 0, ncol = 0;
  if (hs == 12) {
    w = le16(h + 4), ht = int16_t(le16(h + 6)), bpp = le16(h + 10);
  } else {
    // The fields read below reach up to byte 36 of the header, so sizes from 13 to 39 are refused.
    if (hs < 40) return false;
    w = int32_t(le32(h + 4)), ht = int32_t(le32(h + 8)), bpp = le16(h + 14), comp = le32(h + 16), ncol = le32(h + 32);
  }
  // A negative height marks rows stored from the top down. ht has 64 bits, so even the lowest
  // 32-bit value can be negated.
  const bool topdown = ht < 0;
  if (topdown) ht = -ht;
  if (!sane(w, ht) || (topdown && (comp == 1 || comp == 2))) return false;
  // Defaults for files without masks of their own: 5-5-5 for 16 bits, 8-8-8 for 32 bits.
  uint32_t masks[3] = {0x7c00, 0x03e0, 0x001f};
  if (bpp == 32) masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
  if (comp == 3) {
    if (bpp != 16 && bpp != 32) return false;
    // The masks start at byte 54, inside a header of 52 bytes or more; after a shorter header they
    // follow it directly.
    const size_t at = hs >= 52 ? 14 + 40 : 14 + hs;
    if (at + 12 > d.size()) return false;
    for (int i = 0; i < 3; i++) masks[i] = le32(&d[at + size_t(i) * 4]);
  } else if (comp == 1 ? bpp != 8 : comp == 2 ? bpp != 4 : comp != 0) {
    return false;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  // Palette.
  std::vector<uint32_t> pal;
  if (bpp <= 8) {
    // A colour count of zero, or one too large for the depth, means the full palette: 16 entries
    // at 4 bits.
    const uint32_t n = ncol && ncol <= (1u << bpp) ? ncol : 1u << bpp;
    const size_t esz = hs == 12 ? 3 : 4, at = 14 + hs;
    for (uint32_t i = 0; i < n; i++) {
      if (at + (i + 1) * esz > d.size()) break;
      const uint8_t* e = &d[at + i * esz];
      pal.push_back(uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]);
    }
    // Filling up with black makes each index that bpp bits can hold valid, so the decoders below
    // need no range check on pal.
    pal.resize(1u << bpp, 0);
  }
  if (off >= d.size()) return false;
  pic.w = int(w), pic.h = int(ht), pic.depth = int(bpp);
  pic.rgb.assign(size_t(w) * size_t(ht) * 3, 0);
  // Takes y in file order and turns it over for bottom-up files: with 10 rows, y 0 lands in row 9.
  // The clipping is needed because run-length data can move x and y outside the picture.
  auto put = [&](int64_t x, int64_t y, uint32_t c) {
    if (x < 0 || x >= w || y < 0 || y >= ht) return;
    const int64_t row = topdown ? y : ht - 1 - y;
    uint8_t* o = &pic.rgb[(size_t(row) * size_t(w) + size_t(x)) * 3];
    o[0] = uint8_t(c >> 16), o[1] = uint8_t(c >> 8), o[2] = uint8_t(c);
  };
  const uint8_t* p = &d[off];
  const size_t n = d.size() - off;
  // The packed data is a series of byte pairs. A nonzero first byte is a run length; a zero makes
  // the second byte an end of line (0), end of picture (1), a move (2) or a count of literal
  // pixels (3 and up).
  if (comp == 1 || comp == 2) {
    size_t i = 0;
    int64_t x = 0, y = 0;
    while (i + 1 < n && y < ht) {
      const uint8_t a = p[i], b = p[i + 1];
      i += 2;
      if (a) {
        // In 4-bit data the run alternates between the two halves of b, high half first.
        for (int k = 0; k < a; k++) put(x++, y, pal[comp == 1 ? b : (k & 1 ? b & 15 : b >> 4)]);
      } else if (b == 0) {
        x = 0, y++;
      } else if (b == 1) {
        break;
      } else if (b == 2) {
        if (i + 1 >= n) break;
        x += p[i], y += p[i + 1];
        i += 2;
      } else {
        const size_t bytes = comp == 1 ? b : (b + 1) / 2;
        if (i + bytes > n) break;
        for (int k = 0; k < b; k++) put(x++, y, pal[comp == 1 ? p[i + k] : (k & 1 ? p[i + k / 2] & 15 : p[i + k / 2] >> 4)]);
        // Literal data is padded to an even length: five 4-bit pixels take 3 bytes, and the reader
        // moves on by 4.
        i += (bytes + 1) & ~size_t(1);
      }
    }
    return true;
  }
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which gives 16 bytes.
  const size_t stride = ((size_t(w) * bpp + 31) / 32) * 4;
  for (int64_t y = 0; y < ht; y++) {
    if ((size_t(y) + 1) * stride > n) break;  // a short file keeps the rows it has
    const uint8_t* r = p + size_t(y) * stride;
    for (int64_t x = 0; x < w; x++) {
      uint32_t c;
      switch (bpp) {
        case 1: c = pal[(r[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: c = pal[(r[x >> 1] >> (x & 1 ? 0 : 4)) & 15]; break;
        case 8: c = pal[r[x]]; break;
        case 16: {
          const uint32_t v = le16(r + x * 2);
          c = uint32_t(field(v, masks[0])) << 16 | uint32_t(field(v, masks[1])) << 8 | field(v, masks[2]);
          break;
        }
        case 24: c = uint32_t(r[x * 3 + 2]) << 16 | uint32_t(r[x * 3 + 1]) << 8 | r[x * 3]; break;
        default: {
          const uint32_t v = le32(r + x * 4);
          c = uint32_t(field(v, masks[0])) << 16 | uint32_t(field(v, masks[1])) << 8 | field(v, masks[2]);
        }
      }
      put(x, y, c);
    }
  }
  return true;
}

// Collects pointers to the chunks first and decodes after the walk, so the chunk order doesn't
// matter; a repeated chunk replaces the earlier one. The pointers refer into d, which must stay
// unchanged meanwhile.
bool read_ilbm(const std::vector<uint8_t>& d, Picture& pic) {
  if (d.size() < 12 || memcmp(&d[0], "FORM", 4) != 0 || memcmp(&d[8], "ILBM", 4) != 0) return false;
  // The length in the file leaves out the first 8 bytes, and the smaller of it and the real size
  // bounds the walk.
  const size_t end = std::min<size_t>(d.size(), size_t(be32(&d[4])) + 8);
  const uint8_t* bmhd = nullptr;
  const uint8_t* cmap = nullptr;
  size_t ncmap = 0;
  const uint8_t* body = nullptr;
  size_t nbody = 0;
  uint32_t camg = 0;
  for (size_t at = 12; at + 8 <= end;) {
    const uint32_t len = be32(&d[at + 4]);
    if (len > end - at - 8) break;
    const uint8_t* c = &d[at + 8];
    if (!memcmp(&d[at], "BMHD", 4) && len >= 20) bmhd = c;
    else if (!memcmp(&d[at], "CMAP", 4)) cmap = c, ncmap = len / 3;
    else if (!memcmp(&d[at], "CAMG", 4) && len >= 4) camg = be32(c);
    else if (!memcmp(&d[at], "BODY", 4)) body = c, nbody = len;
    // Chunks start at even offsets, so an odd length has a pad byte: a length of 5 moves on by 14.
    at += 8 + len + (len & 1);
  }
  if (!bmhd || !body) return false;
  const int w = int(be16(bmhd)), h = int(be16(bmhd + 2)), planes = bmhd[8], masking = bmhd[9], comp = bmhd[10];
  // Up to 8 planes give an index below 256, which fits pal; 24 planes carry the colour itself.
  // Depths between these are refused.
  if (!sane(w, h) || planes < 1 || (planes > 8 && planes != 24) || comp > 1 || (camg & 0x800)) return false;
  const bool ehb = (camg & 0x80) && planes == 6;
  std::vector<uint32_t> pal(256, 0);
  for (size_t i = 0; i < std::min<size_t>(ncmap, 256); i++)
    pal[i] = uint32_t(cmap[i * 3]) << 16 | uint32_t(cmap[i * 3 + 1]) << 8 | cmap[i * 3 + 2];
  // The upper 32 colours are the lower ones at half brightness. The mask removes the bit that the
  // shift carries in from the neighbouring channel: 0xff8040 becomes 0x7f4020.
  if (ehb)
    for (int i = 0; i < 32; i++) pal[size_t(32 + i)] = (pal[size_t(i)] >> 1) & 0x7f7f7f;
  // Each plane row fills whole 16-bit words, so a width of 17 takes 4 bytes.
  const size_t rowbytes = size_t((w + 15) / 16) * 2;
  // A mask plane is stored with the row and has to be unpacked to keep the position in the body
  // right, though no pixel uses it.
  const int nplanes = planes + (masking == 1 ? 1 : 0);
  std::vector<uint8_t> row(rowbytes * size_t(nplanes));
  pic.w = w, pic.h = h, pic.depth = planes;
  pic.rgb.assign(size_t(w) * size_t(h) * 3, 0);
  size_t at = 0;
  for (int y = 0; y < h; y++) {
    // One row of every plane, run-length packed or plain.
    size_t got = 0;
    while (got < row.size()) {
      if (comp == 0) {
        const size_t k = std::min(row.size() - got, nbody - at);
        if (!k) break;
        memcpy(&row[got], body + at, k);
        got += k, at += k;
        continue;
      }
      if (at >= nbody) break;
      // From 0 up, c + 1 plain bytes follow; from -1 to -127, the next byte is repeated 1 - c
      // times, so -2 gives 3 copies; -128 does nothing.
      const int8_t c = int8_t(body[at++]);
      if (c >= 0) {
        // Output is cut at the end of the row buffer, while the read position below still moves
        // past the whole literal run.
        const size_t k = std::min<size_t>(size_t(c) + 1, row.size() - got);
        if (at + k > nbody) break;
        memcpy(&row[got], body + at, k);
        got += k, at += size_t(c) + 1;
      } else if (c != -128) {
        if (at >= nbody) break;
        const size_t k = std::min<size_t>(size_t(1 - c), row.size() - got);
        memset(&row[got], body[at++], k);
        got += k;
      }
    }
    if (got < row.size()) break;  // a short body keeps the rows it has
    for (int x = 0; x < w; x++) {
      uint32_t v = 0;
      // Plane 0 gives the lowest bit of v, and the leftmost pixel is the top bit of its byte.
      for (int pl = 0; pl < planes; pl++)
        if ((row[size_t(pl) * rowbytes + size_t(x >> 3)] >> (7 - (x & 7))) & 1) v |= 1u << pl;
      uint32_t c;
      // The first 8 planes are red and the last 8 blue, so red is in the low byte of v and the two
      // ends change places.
      if (planes == 24) c = (v & 0xff) << 16 | (v & 0xff00) | (v >> 16);
      else c = pal[v];
      uint8_t* o = &pic.rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
      o[0] = uint8_t(c >> 16), o[1] = uint8_t(c >> 8), o[2] = uint8_t(c);
    }
  }
  return true;
}

}  // namespace kvg

using namespace kvg;

namespace {

constexpr uint32_t kDtMagic = 0x4b564454;  // "KVDT"

// The object behind the Object pointer given to callers. It owns the decoded picture, the bitmap
// made by layout and the pens obtained for it.
struct KvDt {
  uint32_t magic;
  Picture pic;
  // Null stands for the Workbench screen, looked up at the time of use.
  KvdScreen* screen;
  bool remap;
  LONG precision;
  // Null until layout has succeeded, which also makes it the mark that layout is done.
  struct BitMap* dest = nullptr;
  struct ColorMap* pens_cm = nullptr;
  // Holds just the pens that ObtainBestPenA returned, since these are the ones to be released;
  // pens found by FindColor don't belong here.
  std::vector<LONG> pens;
  struct BitMapHeader bmh{};
};

// Reads the magic through the pointer, so o must be null or point to readable memory.
KvDt* kv_dt(Object* o) {
  auto* k = reinterpret_cast<KvDt*>(o);
  return o && k->magic == kDtMagic ? k : nullptr;
}

bool read_all(CONST_STRPTR name, std::vector<uint8_t>& out) {
  BPTR fh = Open(name, MODE_OLDFILE);
  if (!fh) return false;
  // Seek returns the position before the move, so the second call, back to the start, yields the
  // file size.
  const LONG end = Seek(fh, 0, OFFSET_END) >= 0 ? Seek(fh, 0, OFFSET_BEGINNING) : -1;
  bool ok = end >= 0 && end <= (256 << 20);
  if (ok) {
    out.resize(size_t(end));
    ok = end == 0 || Read(fh, out.data(), end) == end;
  }
  Close(fh);
  return ok;
}

void free_pens(KvDt* k) {
  for (LONG p : k->pens) ReleasePen(k->pens_cm, p);
  k->pens.clear();
}

// Builds the bitmap for the object's screen once; later calls return true at once. An RTG screen
// gets the RGB pixels directly, other screens get pen numbers.
bool layout(KvDt* k) {
  if (k->dest) return true;
  KvdScreen* s = k->screen ? k->screen : kvd_workbench();
  struct BitMap* sbm = kvd_bitmap(s);
  const Picture& p = k->pic;
  struct BitMap* bm = AllocBitMap(ULONG(p.w), ULONG(p.h), ULONG(kvd_depth(s)), BMF_MINPLANES, sbm);
  if (!bm) return false;
  struct RastPort rp;
  InitRastPort(&rp);
  rp.BitMap = bm;
  if (kvd_kind(s) == KVD_RTG) {
    WritePixelArray(const_cast<uint8_t*>(p.rgb.data()), 0, 0, UWORD(std::min(p.w * 3, 65535)), &rp, 0, 0, p.w, p.h,
                    RECTFMT_RGB);
    if (p.w * 3 > 65535)
      for (int y = 0; y < p.h; y++)
        WritePixelArray(const_cast<uint8_t*>(&p.rgb[size_t(y) * size_t(p.w) * 3]), 0, 0, 0, &rp, 0, y, p.w, 1,
                        RECTFMT_RGB);
  } else {
    // Remapped: one shared pen per colour (colours cut to 3-3-2 bits when there are more than 256).
    struct ColorMap* cm = kvd_colormap(s);
    // Kept so that free_pens gives the pens back to the colour map they came from.
    k->pens_cm = cm;
    std::map<uint32_t, LONG> pen_of;
    bool coarse = false;
    {
      // Counting stops at 257 distinct colours, enough to know that the picture needs the coarse
      // palette.
      std::map<uint32_t, int> seen;
      for (size_t i = 0; i + 2 < p.rgb.size() && seen.size() <= 256; i += 3)
        seen[uint32_t(p.rgb[i]) << 16 | uint32_t(p.rgb[i + 1]) << 8 | p.rgb[i + 2]] = 1;
      coarse = seen.size() > 256;
    }
    std::vector<UBYTE> row(size_t(p.w));
    const struct TagItem tags[] = {{OBP_Precision, IPTR(k->precision)}, {TAG_DONE, 0}};
    for (int y = 0; y < p.h; y++) {
      for (int x = 0; x < p.w; x++) {
        const uint8_t* c = &p.rgb[(size_t(y) * size_t(p.w) + size_t(x)) * 3];
        uint32_t rgb = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        // At most 256 different values are left: 0x123456 becomes 0x002040.
        if (coarse) rgb &= 0xe0e0c0;
        auto it = pen_of.find(rgb);
        // Each distinct colour is looked up once and then served from the map. The factor
        // 0x01010101 widens 8 bits to the 32 that the calls take: 0x80 becomes 0x80808080.
        if (it == pen_of.end()) {
          LONG pen = -1;
          if (k->remap)
            pen = ObtainBestPenA(cm, ((rgb >> 16) & 255) * 0x01010101u, ((rgb >> 8) & 255) * 0x01010101u,
                                 (rgb & 255) * 0x01010101u, tags);
          // With remapping off, or when no pen could be obtained, the nearest colour already in
          // the map is used.
          if (pen >= 0) k->pens.push_back(pen);
          else pen = FindColor(cm, ((rgb >> 16) & 255) * 0x01010101u, ((rgb >> 8) & 255) * 0x01010101u,
                               (rgb & 255) * 0x01010101u, -1);
          it = pen_of.emplace(rgb, pen).first;
        }
        row[size_t(x)] = UBYTE(it->second);
      }
      WriteChunkyPixels(&rp, 0, y, p.w - 1, y, row.data(), p.w);
    }
  }
  k->dest = bm;
  return true;
}

}  // namespace

extern "C" {

// Reads and decodes the whole file at once, but leaves the bitmap to DTM_PROCLAYOUT. Each failure
// sets the IoErr code and returns null.
Object* NewDTObjectA(APTR name, const struct TagItem* attrs) {
  const IPTR group = tag_data(DTA_GroupID, GID_PICTURE, attrs);
  if (group != GID_PICTURE || !name) {
    SetIoErr(DTERROR_UNKNOWN_DATATYPE);
    return nullptr;
  }
  std::vector<uint8_t> data;
  if (!read_all(static_cast<CONST_STRPTR>(name), data)) {
    SetIoErr(DTERROR_COULDNT_OPEN);
    return nullptr;
  }
  auto* k = new (std::nothrow) KvDt();
  if (!k) {
    SetIoErr(ERROR_NO_FREE_STORE);
    return nullptr;
  }
  const bool bmp = data.size() >= 2 && data[0] == 'B' && data[1] == 'M';
  const bool ilbm = data.size() >= 12 && !memcmp(&data[0], "FORM", 4) && !memcmp(&data[8], "ILBM", 4);
  if (!bmp && !ilbm) {
    delete k;
    SetIoErr(DTERROR_UNKNOWN_DATATYPE);
    return nullptr;
  }
  if (!(bmp ? read_bmp(data, k->pic) : read_ilbm(data, k->pic))) {
    delete k;
    SetIoErr(DTERROR_INVALID_DATA);
    return nullptr;
  }
  // Set after decoding has succeeded, so kv_dt accepts finished objects alone.
  k->magic = kDtMagic;
  k->screen = kvd_of(reinterpret_cast<const void*>(tag_data(PDTA_Screen, 0, attrs)));
  k->remap = tag_data(PDTA_Remap, TRUE, attrs) != 0;
  k->precision = LONG(tag_data(OBP_Precision, IPTR(PRECISION_IMAGE), attrs));
  k->bmh.bmh_Width = UWORD(k->pic.w);
  k->bmh.bmh_Height = UWORD(k->pic.h);
  k->bmh.bmh_Depth = UBYTE(std::min(k->pic.depth, 255));
  k->bmh.bmh_PageWidth = WORD(std::min(k->pic.w, 32767));
  k->bmh.bmh_PageHeight = WORD(std::min(k->pic.h, 32767));
  return reinterpret_cast<Object*>(k);
}

// Pens are released before the object goes, because their list and colour map are stored in it.
void DisposeDTObject(Object* o) {
  KvDt* k = kv_dt(o);
  if (!k) return;
  free_pens(k);
  FreeBitMap(k->dest);
  k->magic = 0;
  delete k;
}

// Each tag's data is the address of an IPTR to fill. The result counts the answered tags; null
// addresses and unknown tags are passed over.
ULONG GetDTAttrsA(Object* o, const struct TagItem* attrs) {
  KvDt* k = kv_dt(o);
  if (!k) return 0;
  ULONG n = 0;
  const struct TagItem* list = attrs;
  while (const struct TagItem* t = next_tag(&list)) {
    auto* out = reinterpret_cast<IPTR*>(t->ti_Data);
    if (!out) continue;
    switch (t->ti_Tag) {
      // Null is stored, and still counted, when layout has not run yet.
      case PDTA_DestBitMap:
      case PDTA_BitMap: *out = IPTR(k->dest); n++; break;
      case PDTA_BitMapHeader: *out = IPTR(&k->bmh); n++; break;
      case PDTA_NumColors: *out = k->pens.size(); n++; break;
      case PDTA_ModeID: *out = kvd_modeid(k->screen ? k->screen : kvd_workbench()); n++; break;
      default: break;
    }
  }
  return n;
}

ULONG GetDTAttrs(Object* o, ...) {
  std::vector<struct TagItem> tags;
  va_list ap;
  va_start(ap, o);
  for (;;) {
    const ULONG tag = ULONG(va_arg(ap, IPTR));  // every tag and value takes one IPTR slot
    // The size limit ends the walk when a caller leaves out TAG_DONE; the end tag is added below
    // in either case.
    if (tag == TAG_DONE || tags.size() > 64) break;
    tags.push_back({tag, va_arg(ap, IPTR)});
  }
  va_end(ap);
  tags.push_back({TAG_DONE, 0});
  return GetDTAttrsA(o, tags.data());
}

IPTR DoDTMethodA(Object* o, struct Window*, struct Requester*, Msg msg) {
  KvDt* k = kv_dt(o);
  if (!k || !msg) return 0;
  if (msg->MethodID == DTM_PROCLAYOUT) return layout(k) ? 1 : 0;
  return 0;
}

// Packs the arguments into a gpLayout message. They are read for DTM_PROCLAYOUT alone; for another
// method just the ID is passed on.
IPTR DoDTMethod(Object* o, struct Window* win, struct Requester* req, ULONG methodID, ...) {
  struct gpLayout gpl{};
  gpl.MethodID = methodID;
  if (methodID == DTM_PROCLAYOUT) {
    va_list ap;
    va_start(ap, methodID);
    gpl.gpl_GInfo = va_arg(ap, struct GadgetInfo*);
    gpl.gpl_Initial = ULONG(va_arg(ap, IPTR));
    va_end(ap);
  }
  return DoDTMethodA(o, win, req, reinterpret_cast<Msg>(&gpl));
}

}  // extern "C"

namespace {
// The constructor of the global object registers the library during static initialisation.
struct Register {
  Register() { kvh_add_library(DATATYPESNAME, 50); }
} g_register;
}  // namespace
