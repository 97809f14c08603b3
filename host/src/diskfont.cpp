// diskfont.library and the fonts of graphics.library: the platform's font names served from the X11 bitmap
// fonts (PCF, gzip-compressed), read by the PCF reader here into TextFonts for the host's 8-bit charset.
#include <kvhost/display.h>
#include <proto/diskfont.h>
#include <proto/graphics.h>

#include <dirent.h>
#include <strings.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gfx_files.h"
#include "gfx_internal.h"
#include "internal.h"

namespace kvg {

// U+ code of each ISO-8859-2 byte 0xA0..0xFF.
constexpr uint16_t kLatin2[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD,
    0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161, 0x015F, 0x0165,
    0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, 0x010C, 0x00C9,
    0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A,
    0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// Treats the code as a row (high byte) and a column (low byte) of the encoding table. With rows
// from 0 and columns 0 to 255, U+0141 is entry 256 + 65 = 321. Returns -1 for a code without a
// glyph; another result is a valid index into glyphs.
int PcfFont::glyph_of(uint32_t u) const {
  const int b1 = int(u >> 8), b2 = int(u & 0xff);
  if (u > 0xffff || b1 < min1 || b1 > max1 || b2 < min2 || b2 > max2) return -1;
  const size_t i = size_t(b1 - min1) * size_t(max2 - min2 + 1) + size_t(b2 - min2);
  if (i >= enc.size() || enc[i] == 0xffff || enc[i] >= glyphs.size()) return -1;
  return enc[i];
}

namespace {

// A bounds-checked cursor. The first read past the end clears ok for good, and reads from then on
// give 0, so callers can read a batch of values and test ok once afterwards.
struct Reader {
  const uint8_t* p;
  size_t n;
  size_t at = 0;
  // Byte order of the multi-byte reads; low byte first until table() has seen the format word.
  bool msb = false;
  bool ok = true;
  bool need(size_t k) {
    // at is compared with n first, since pcf_read also moves it directly and n - at would wrap if
    // it were past the end.
    if (!ok || at > n || n - at < k) ok = false;
    return ok;
  }
  uint32_t u32() {
    if (!need(4)) return 0;
    const uint8_t* q = p + at;
    at += 4;
    return msb ? uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]
               : uint32_t(q[3]) << 24 | uint32_t(q[2]) << 16 | uint32_t(q[1]) << 8 | q[0];
  }
  int32_t i32() { return int32_t(u32()); }
  int16_t i16() {
    if (!need(2)) return 0;
    const uint8_t* q = p + at;
    at += 2;
    return int16_t(msb ? q[0] << 8 | q[1] : q[1] << 8 | q[0]);
  }
  uint8_t u8() { return need(1) ? p[at++] : 0; }
};

constexpr uint32_t kProps = 1, kAccel = 2, kMetrics = 4, kBitmaps = 8, kEncodings = 32, kBdfAccel = 256;

struct Toc {
  uint32_t type, format, size, offset;
};

// Positions r at a table's start (after its format word, in its byte order); false when missing or damaged.
bool table(const std::vector<uint8_t>& d, const std::vector<Toc>& toc, uint32_t type, Reader& r, uint32_t& fmt) {
  // The first entry of the wanted type decides; a damaged one isn't skipped in favour of a later
  // one.
  for (const Toc& t : toc) {
    if (t.type != type) continue;
    // Testing the offset first keeps the subtraction from wrapping, and 4 bytes are needed for the
    // format word.
    if (t.offset > d.size() || d.size() - t.offset < t.size || t.size < 4) return false;
    // The reader covers this table alone, so r.at counts from the table's start and reads can't
    // run into the next table.
    r = Reader{d.data() + t.offset, t.size};
    // The format word is low byte first in either case, so it must be read before msb is set.
    fmt = r.u32();
    r.msb = (fmt & 4) != 0;
    return true;
  }
  return false;
}

}  // namespace

// Reads metrics, bitmaps, encodings and accelerators in that order, because the glyph count and
// sizes from the metrics are needed to check and unpack the bitmaps. Returns null for damaged data
// or when one of the first three tables is missing.
std::unique_ptr<PcfFont> pcf_read(const std::vector<uint8_t>& d) {
  if (d.size() < 8 || memcmp(d.data(), "\1fcp", 4) != 0) return nullptr;
  Reader h{d.data(), d.size()};
  h.at = 4;
  const uint32_t count = h.u32();
  if (count > 64) return nullptr;
  std::vector<Toc> toc;
  // Braces evaluate the four reads from left to right, which matches the field order in the file;
  // a function call's arguments would not promise that.
  for (uint32_t i = 0; i < count; i++) toc.push_back(Toc{h.u32(), h.u32(), h.u32(), h.u32()});
  if (!h.ok) return nullptr;
  auto f = std::make_unique<PcfFont>();
  Reader r{nullptr, 0};
  uint32_t fmt = 0;

  // Metrics.
  if (!table(d, toc, kMetrics, r, fmt)) return nullptr;
  // Compressed metrics have a 16-bit glyph count and one byte per value, stored with 0x80 added:
  // 0x85 means 5.
  const bool compressed = (fmt & 0xffffff00) == 0x100;
  if ((fmt & 0xffffff00) != 0 && !compressed) return nullptr;
  const uint32_t nglyphs = compressed ? uint16_t(r.i16()) : r.u32();
  // With at most 65535 glyphs the highest index is 65534, which leaves 0xffff free as the mark for
  // no glyph.
  if (!r.ok || nglyphs == 0 || nglyphs > 65535) return nullptr;
  f->glyphs.resize(nglyphs);
  for (PcfGlyph& g : f->glyphs) {
    if (compressed) {
      g.lsb = r.u8() - 0x80, g.rsb = r.u8() - 0x80, g.width = r.u8() - 0x80, g.ascent = r.u8() - 0x80,
      g.descent = r.u8() - 0x80;
    } else {
      g.lsb = r.i16(), g.rsb = r.i16(), g.width = r.i16(), g.ascent = r.i16(), g.descent = r.i16();
      // Each full entry ends with a sixth 16-bit value that isn't used here but has to be stepped
      // over.
      r.i16();
    }
    // Makes the width and the row count of each bitmap lie between 0 and 1024, so the size
    // calculations below can't go negative or overflow.
    if (g.rsb < g.lsb || g.rsb - g.lsb > 1024 || g.ascent + g.descent < 0 || g.ascent + g.descent > 1024 ||
        g.ascent > 1024 || g.descent > 1024 || g.width < -1024 || g.width > 1024)
      return nullptr;
  }
  if (!r.ok) return nullptr;

  // Bitmaps.
  if (!table(d, toc, kBitmaps, r, fmt)) return nullptr;
  if (r.u32() != nglyphs) return nullptr;
  std::vector<uint32_t> offs(nglyphs);
  for (uint32_t& o : offs) o = r.u32();
  // The file gives the size of the bitmap data for each of the four row paddings; the low two
  // format bits pick the one in use.
  uint32_t sizes[4];
  for (uint32_t& s : sizes) s = r.u32();
  if (!r.ok) return nullptr;
  const uint32_t pad = 1u << (fmt & 3), unit = 1u << ((fmt >> 4) & 3);
  const bool msbit = (fmt & 8) != 0, msbyte = (fmt & 4) != 0;
  const size_t data_at = r.at;
  const uint32_t data_len = sizes[fmt & 3];
  // A scan unit larger than the padding is refused, because the byte swap below could then reach
  // beyond the end of a row.
  if (data_at > r.n || r.n - data_at < data_len || unit > pad) return nullptr;
  const uint8_t* data = r.p + data_at;
  for (uint32_t i = 0; i < nglyphs; i++) {
    PcfGlyph& g = f->glyphs[i];
    const int w = g.rsb - g.lsb, rows = g.ascent + g.descent;
    // Rows are rounded up to the padding: 9 pixels with a padding of 4 bytes take 4 bytes.
    const uint32_t stride = ((uint32_t(w) + pad * 8 - 1) / (pad * 8)) * pad;
    // The product is formed in 64 bits and compared with the space behind the offset, so no row
    // read below leaves the data.
    if (offs[i] > data_len || uint64_t(stride) * rows > data_len - offs[i]) return nullptr;
    // Unpacked to one byte per pixel, 0 or 1, without row padding.
    g.bits.assign(size_t(w) * size_t(rows), 0);
    for (int y = 0; y < rows; y++) {
      const uint8_t* row = data + offs[i] + size_t(y) * stride;
      for (int x = 0; x < w; x++) {
        uint32_t byte = uint32_t(x) >> 3;
        // Bytes inside a scan unit stand in the file's byte order; the bits in its bit order.
        if (msbit != msbyte && unit > 1) byte = (byte & ~(unit - 1)) | (unit - 1 - (byte & (unit - 1)));
        // When the two orders differ, the index has been mirrored inside its unit: with 4-byte
        // units, byte 5 becomes 6.
        const uint8_t b = row[byte];
        const int bit = msbit ? 7 - (x & 7) : (x & 7);
        g.bits[size_t(y) * size_t(w) + size_t(x)] = (b >> bit) & 1;
      }
    }
  }

  // Encodings.
  if (!table(d, toc, kEncodings, r, fmt)) return nullptr;
  f->min2 = r.i16(), f->max2 = r.i16(), f->min1 = r.i16(), f->max1 = r.i16();
  f->default_char = uint16_t(r.i16());
  // These ranges keep the table between 1 and 65536 entries and make the index arithmetic in
  // glyph_of valid.
  if (!r.ok || f->min2 > f->max2 || f->min1 > f->max1 || f->min2 < 0 || f->max2 > 255 || f->min1 < 0 ||
      f->max1 > 255)
    return nullptr;
  const size_t nenc = size_t(f->max2 - f->min2 + 1) * size_t(f->max1 - f->min1 + 1);
  f->enc.resize(nenc);
  for (uint16_t& e : f->enc) e = uint16_t(r.i16());
  if (!r.ok) return nullptr;

  // Font ascent and descent: the accelerators, else the glyphs'.
  if (table(d, toc, kBdfAccel, r, fmt) || table(d, toc, kAccel, r, fmt)) {
    // Steps over the 8 bytes that stand before the ascent in both kinds of accelerator table.
    r.at += 8;
    f->ascent = r.i32();
    f->descent = r.i32();
    if (!r.ok || f->ascent < -1024 || f->ascent > 1024 || f->descent < -1024 || f->descent > 1024) return nullptr;
  }
  (void)kProps;
  return f;
}

// Unpacks a whole file into out, up to 16 MiB. On false, out may hold a part of the data.
bool gunzip_file(const std::string& path, std::vector<uint8_t>& out) {
  gzFile z = gzopen(path.c_str(), "rb");
  if (!z) return false;
  out.clear();
  uint8_t buf[65536];
  int n;
  while ((n = gzread(z, buf, sizeof buf)) > 0) {
    out.insert(out.end(), buf, buf + n);
    if (out.size() > (16u << 20)) break;
  }
  // gzread returns 0 at the end and a negative number on an error, so a damaged file fails even if
  // some data came out.
  const bool ok = n == 0 && out.size() <= (16u << 20);
  gzclose(z);
  return ok;
}

namespace {

constexpr uint32_t kFontMagic = 0x4b564631;  // "KVF1"

// tf holds raw pointers into name, strip, loc, space and kern. The object must therefore stay at
// its address and these members must not change after build.
struct KvFont {
  struct TextFont tf;
  uint32_t magic;
  std::string name;  // "helvetica.font"
  std::string file;
  // The charset that the glyphs were picked for. It is part of the match when a loaded font is
  // looked up, so a change of charset leads to a new font.
  int latin2;
  std::vector<uint8_t> strip;
  std::vector<ULONG> loc;
  std::vector<WORD> space, kern;
};

// Guards the font list, the accessor counts and the cache in candidates().
std::mutex g_mx;
std::vector<KvFont*>& fonts() {
  static auto* v = new std::vector<KvFont*>;
  return *v;
}

// A TextFont of codes 32..255 (and the default glyph) from a PCF font.
KvFont* build(const PcfFont& p, const std::string& name, const std::string& file, int latin2, UBYTE style) {
  // 224 codes plus one slot at the end for the default glyph make 225.
  constexpr int lo = 32, hi = 255, n = hi - lo + 2;
  std::vector<int> gi(n, -1);
  int dflt = p.default_char >= 0 ? p.glyph_of(uint32_t(p.default_char)) : -1;
  if (dflt < 0) dflt = p.glyph_of('?');
  if (dflt < 0) dflt = 0;
  // Codes 127 to 159 keep u at 0 and get the default glyph. In Latin-2, code 163 takes entry 3 of
  // the table, U+0141.
  for (int c = lo; c <= hi; c++) {
    uint32_t u = 0;
    if (c < 127) u = uint32_t(c);
    else if (c >= 160) u = latin2 ? kLatin2[c - 160] : uint32_t(c);
    const int g = u ? p.glyph_of(u) : -1;
    gi[c - lo] = g >= 0 ? g : dflt;
  }
  gi[n - 1] = dflt;
  int asc = p.ascent, desc = p.descent;
  // The cell grows to the tallest and deepest glyph in use, so that the row calculated for a
  // glyph's top can't be negative.
  for (int g : gi) {
    asc = std::max(asc, p.glyphs[size_t(g)].ascent);
    desc = std::max(desc, p.glyphs[size_t(g)].descent);
  }
  if (asc + desc < 1 || asc + desc > 1024) return nullptr;
  auto* k = new KvFont();
  k->magic = kFontMagic;
  k->name = name;
  k->file = file;
  k->latin2 = latin2;
  uint32_t total = 0;
  for (int g : gi) total += uint32_t(p.glyphs[size_t(g)].rsb - p.glyphs[size_t(g)].lsb);
  // Bytes per row of the strip, rounded up to 16-bit words: 17 pixels take 4 bytes. The minimum of
  // 2 covers a font with no pixels.
  const uint32_t modulo = std::max<uint32_t>(2, ((total + 15) / 16) * 2);
  const int ysize = asc + desc;
  k->strip.assign(size_t(modulo) * size_t(ysize), 0);
  k->loc.resize(n);
  k->space.resize(n);
  k->kern.resize(n);
  uint32_t at = 0;
  bool prop = false;
  for (int i = 0; i < n; i++) {
    const PcfGlyph& g = p.glyphs[size_t(gi[size_t(i)])];
    const int w = g.rsb - g.lsb;
    // Offset in the strip in the upper half, width in the lower half.
    k->loc[size_t(i)] = at << 16 | uint32_t(w);
    k->kern[size_t(i)] = WORD(g.lsb);
    // Kern and space add up to the glyph's advance: a left bearing of 1 and a width of 8 give 1
    // and 7.
    k->space[size_t(i)] = WORD(g.width - g.lsb);
    // Codes 32 to 126 are compared with the space character; a different width in the upper half
    // of the charset doesn't make the font proportional.
    if (i < 127 - lo && g.width != p.glyphs[size_t(gi[0])].width) prop = true;
    // Lines up the baselines: with a font ascent of 10, a glyph of ascent 7 starts in row 3.
    const int top = asc - g.ascent;
    for (int y = 0; y < g.ascent + g.descent; y++)
      for (int x = 0; x < w; x++)
        if (g.bits[size_t(y) * size_t(w) + size_t(x)]) {
          // Counted from the left edge of the strip, top bit first: bit 10 is mask 0x20 of byte 1.
          const uint32_t bit = at + uint32_t(x);
          k->strip[size_t(top + y) * modulo + (bit >> 3)] |= uint8_t(0x80 >> (bit & 7));
        }
    at += uint32_t(w);
  }
  struct TextFont& tf = k->tf;
  tf.tf_Message.mn_Node.ln_Type = NT_FONT;
  tf.tf_Message.mn_Node.ln_Name = const_cast<char*>(k->name.c_str());
  tf.tf_YSize = UWORD(ysize);
  tf.tf_Style = style;
  tf.tf_Flags = UBYTE(FPF_DISKFONT | FPF_DESIGNED | (prop ? FPF_PROPORTIONAL : 0));
  // A proportional font has no single width, so that of the letter n is given as the nominal one.
  tf.tf_XSize = UWORD(std::max<int>(1, p.glyphs[size_t(gi['n' - lo])].width));
  tf.tf_Baseline = UWORD(std::max(0, asc - 1));
  tf.tf_BoldSmear = 1;
  tf.tf_LoChar = lo;
  tf.tf_HiChar = hi;
  tf.tf_CharData = k->strip.data();
  tf.tf_Modulo = UWORD(modulo);
  tf.tf_CharLoc = k->loc.data();
  tf.tf_CharSpace = k->space.data();
  tf.tf_CharKern = k->kern.data();
  return k;
}

struct Family {
  const char* amiga;  // name without ".font"
  const char* x;      // file prefix
  char slant;         // the italic letter of its files
};
// Two names may share the same files. The fonts built from them stay separate, because the lookup
// in open_from_disk compares the name too.
constexpr Family kFamilies[] = {{"topaz", "cour", 'O'},   {"courier", "cour", 'O'}, {"helvetica", "helv", 'O'},
                                {"times", "tim", 'I'},    {"charter", "char", 'I'}, {"newcentury", "ncen", 'I'}};

// Splits a colon-separated list and drops empty parts. An unset or empty variable gives the two
// standard directories.
std::vector<std::string> font_dirs() {
  std::vector<std::string> v;
  const char* e = getenv("KVHOST_FONTDIR");
  std::string s = e && *e ? e : "/usr/share/fonts/X11/75dpi:/usr/share/fonts/X11/100dpi";
  size_t at = 0;
  while (at <= s.size()) {
    const size_t c = s.find(':', at);
    const std::string d = s.substr(at, c == std::string::npos ? std::string::npos : c - at);
    if (!d.empty()) v.push_back(d);
    if (c == std::string::npos) break;
    at = c + 1;
  }
  return v;
}

// The files of one family and style, with the height each gives (read once).
struct Cand {
  std::string path;
  int ysize;
};
// The caller must hold g_mx. The returned reference lasts until a later call adds a family to the
// cache, since that may move the entries.
std::vector<Cand>& candidates(const std::string& stem) {
  static auto* cache = new std::vector<std::pair<std::string, std::vector<Cand>>>;
  const std::vector<std::string> dirs = font_dirs();
  // The directories are part of the key, so a changed KVHOST_FONTDIR leads to a new scan.
  std::string key = stem;
  for (const std::string& d : dirs) key += "\n" + d;
  for (auto& [k, v] : *cache)
    if (k == key) return v;
  std::vector<Cand> v;
  for (const std::string& dir : dirs) {
    DIR* dp = opendir(dir.c_str());
    if (!dp) continue;
    while (struct dirent* de = readdir(dp)) {
      const std::string n = de->d_name;
      // stem, then the point size digits, then ".pcf.gz" (the ISO 10646 files).
      if (n.size() <= stem.size() + 7 || n.compare(0, stem.size(), stem) != 0) continue;
      size_t i = stem.size();
      while (i < n.size() && n[i] >= '0' && n[i] <= '9') i++;
      // Digits must follow the stem directly, then the exact ending: for helvB, helvB24.pcf.gz is
      // taken but helvBO24.pcf.gz is not.
      if (i == stem.size() || n.substr(i) != ".pcf.gz") continue;
      std::vector<uint8_t> d;
      // The height is known only after decoding, so the first request for a style reads all its
      // files; unreadable ones are left out.
      if (!gunzip_file(dir + "/" + n, d)) continue;
      auto p = pcf_read(d);
      if (p) v.push_back(Cand{dir + "/" + n, p->ascent + p->descent});
    }
    closedir(dp);
  }
  // readdir gives no fixed order; sorting with the path as the second key makes the choice between
  // equal heights repeatable.
  std::sort(v.begin(), v.end(), [](const Cand& a, const Cand& b) { return a.ysize < b.ysize || (a.ysize == b.ysize && a.path < b.path); });
  cache->emplace_back(key, std::move(v));
  return cache->back().second;
}

// Reduces a requested name to the form used in kFamilies: "FONTS:Helvetica.font" becomes
// "helvetica".
std::string base_name(const char* ta_name) {
  std::string n = ta_name ? ta_name : "";
  const size_t sl = n.find_last_of("/:");
  if (sl != std::string::npos) n = n.substr(sl + 1);
  for (char& c : n) c = char(tolower(static_cast<unsigned char>(c)));
  if (n.size() > 5 && n.compare(n.size() - 5, 5, ".font") == 0) n.resize(n.size() - 5);
  return n;
}

// Picks a family, then a style, then a file, and returns a font already built from that file or
// builds it. The result carries one more accessor, which CloseFont takes back.
struct TextFont* open_from_disk(const struct TextAttr* ta) {
  if (!ta || !ta->ta_Name) return nullptr;
  const std::string b = base_name(ta->ta_Name);
  const Family* fam = nullptr;
  for (const Family& f : kFamilies)
    if (b == f.amiga) fam = &f;
  if (!fam) return nullptr;
  const int latin2 = font_latin2();
  std::lock_guard<std::mutex> lk(g_mx);
  // Bold and italic from their own files when the family has them.
  const bool bold = ta->ta_Style & FSF_BOLD, ital = ta->ta_Style & FSF_ITALIC;
  struct V {
    bool b, i;
  };
  // Styles to try, closest first. A request for bold italic goes through bold italic, bold, italic
  // and plain until one has files.
  std::vector<V> vars;
  if (bold && ital) vars.push_back({true, true});
  if (bold) vars.push_back({true, false});
  if (ital) vars.push_back({false, true});
  vars.push_back({false, false});
  for (const V& v : vars) {
    const bool b2 = v.b, i2 = v.i;
    // For helv this gives helvR, helvB, helvO or helvBO.
    std::string stem = std::string(fam->x) + (b2 ? "B" : "R");
    if (i2) stem = std::string(fam->x) + (b2 ? "B" : "") + fam->slant;
    const std::vector<Cand>& cs = candidates(stem);
    if (cs.empty()) continue;
    const Cand* best = &cs[0];
    // Only a smaller distance replaces the choice, and the list is sorted by height, so between 12
    // and 14 a request for 13 gets 12.
    for (const Cand& c : cs)
      if (abs(c.ysize - int(ta->ta_YSize)) < abs(best->ysize - int(ta->ta_YSize))) best = &c;
    // A bold or slanted face of a size the platform names, as its own font file has it: the 75 dpi file of that
    // point size (helvetica.font 24 bold is helvB24). Plain faces keep the nearest height.
    if (b2 || i2) {
      char tail[48];
      snprintf(tail, sizeof tail, "/75dpi/%s%02d.pcf.gz", stem.c_str(), int(ta->ta_YSize));
      for (const Cand& c : cs)
        if (c.path.size() >= strlen(tail) && c.path.compare(c.path.size() - strlen(tail), strlen(tail), tail) == 0)
          best = &c;
    }
    const std::string name = b + ".font";
    for (KvFont* k : fonts())
      if (k->file == best->path && k->latin2 == latin2 && k->name == name) {
        k->tf.tf_Accessors++;
        return &k->tf;
      }
    std::vector<uint8_t> d;
    if (!gunzip_file(best->path, d)) return nullptr;
    auto p = pcf_read(d);
    if (!p) return nullptr;
    // The style records what the file really provides, so a caller that asked for bold and got a
    // plain face can see this in tf_Style.
    KvFont* k = build(*p, name, best->path, latin2, UBYTE((b2 ? FSF_BOLD : 0) | (i2 ? FSF_ITALIC : 0)));
    if (!k) return nullptr;
    if (b == "topaz") k->tf.tf_Flags |= FPF_ROMFONT;
    k->tf.tf_Accessors = 1;
    fonts().push_back(k);
    return &k->tf;
  }
  return nullptr;
}

}  // namespace

// Opened on the first call and kept. A null result is kept as well, so a failed first attempt
// isn't repeated.
struct TextFont* default_font() {
  static struct TextFont* f = [] {
    char name[] = "topaz.font";
    struct TextAttr ta{name, 8, 0, 0};
    return open_from_disk(&ta);
  }();
  return f;
}

}  // namespace kvg

using namespace kvg;

extern "C" {

struct TextFont* OpenDiskFont(const struct TextAttr* ta) { return open_from_disk(ta); }

// Fonts in memory: those loaded from disk and the ROM font topaz. The nearest height of the name, the matching
// style first; null for a name not in memory.
struct TextFont* OpenFont(const struct TextAttr* ta) {
  if (!ta || !ta->ta_Name) return nullptr;
  const std::string name = base_name(ta->ta_Name) + ".font";
  if (name == "topaz.font") {
    // The ROM font is always there.
    if (struct TextFont* f = open_from_disk(ta)) return f;
  }
  const int latin2 = font_latin2();
  // Taken after open_from_disk has returned, because that function locks the same mutex, which
  // can't be locked twice by one thread.
  std::lock_guard<std::mutex> lk(g_mx);
  KvFont* best = nullptr;
  auto score = [&](const KvFont* k) {
    // Height outweighs style: one row off in the right style scores 16 and loses to the exact
    // height in the wrong style, which scores 1.
    return abs(int(k->tf.tf_YSize) - int(ta->ta_YSize)) * 16 +
           ((k->tf.tf_Style & (FSF_BOLD | FSF_ITALIC)) != (ta->ta_Style & (FSF_BOLD | FSF_ITALIC)) ? 1 : 0);
  };
  for (KvFont* k : fonts())
    if (k->name == name && k->latin2 == latin2 && (!best || score(k) < score(best))) best = k;
  if (!best) return nullptr;
  best->tf.tf_Accessors++;
  return &best->tf;
}

// The returned string stays valid after the lock is released, because fonts are not removed from
// the list. Null means that the font was not loaded here.
const char* kvd_font_file(const struct TextFont* font) {
  std::lock_guard<std::mutex> lk(g_mx);
  for (KvFont* k : fonts())
    if (&k->tf == font) return k->file.c_str();
  return nullptr;
}

// Lowers the count, but not below zero, and keeps the font in memory for the next open. A pointer
// that isn't in the list is ignored.
void CloseFont(struct TextFont* font) {
  if (!font) return;
  std::lock_guard<std::mutex> lk(g_mx);
  for (KvFont* k : fonts())
    if (&k->tf == font && k->tf.tf_Accessors) k->tf.tf_Accessors--;
}

}  // extern "C"

namespace {
// Registers the library during static initialisation, through the constructor of the global
// object.
struct Register {
  Register() { kvh_add_library(DISKFONTNAME, 50); }
} g_register;
}  // namespace
