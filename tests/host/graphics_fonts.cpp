// Bitmap fonts: the PCF reader against Python PIL's PCF loader glyph by glyph, through Text on a bitmap, in
// both charsets; a font the program builds itself; the names, sizes and styles served; damaged files refused.
#include <gtest/gtest.h>
#include <kvhost/display.h>
#include <proto/diskfont.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/kvtest.h"

namespace {

const int g_root = [] {
  kvt::root();
  return 0;
}();

// For every 8-bit code PIL has a glyph for: "code advance left top width height rowbits..." (rows as 0/1 text).
const char* k_dump = R"PY(
import gzip, sys
from PIL import PcfFontFile
f = PcfFontFile.PcfFontFile(gzip.open(sys.argv[1]), charset_encoding=sys.argv[2])
for ch in range(32, 256):
    g = f.glyph[ch]
    if not g:
        continue
    (dx, dy), (l, t, r, b), (_, _, w, h), im = g
    rows = ["".join("1" if im.getpixel((x, y)) else "0" for x in range(w)) for y in range(h)]
    print(ch, dx, l, t, w, h, " ".join(rows) if rows else "-")
)PY";

struct PilGlyph {
  int adv, left, top, w, h;
  std::vector<std::string> rows;
};

std::map<int, PilGlyph> pil_glyphs(const std::string& file, const char* charset) {
  std::string out;
  std::map<int, PilGlyph> m;
  if (kvt::run({kvt::python(), "-c", k_dump, file, charset}, &out) != 0) return m;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    int ch;
    PilGlyph g;
    ls >> ch >> g.adv >> g.left >> g.top >> g.w >> g.h;
    std::string r;
    while (ls >> r)
      if (r != "-") g.rows.push_back(r);
    m[ch] = g;
  }
  return m;
}

// Draws one character in JAM1 at a known position and compares every pixel of a box around it with PIL's glyph.
void expect_glyphs(struct TextFont* f, const std::map<int, PilGlyph>& pil, const char* file, const char* charset);

void expect_like_pil(struct TextFont* f, const char* charset) {
  ASSERT_NE(f, nullptr);
  const char* file = kvd_font_file(f);
  ASSERT_NE(file, nullptr);
  expect_glyphs(f, pil_glyphs(file, charset), file, charset);
}

void expect_glyphs(struct TextFont* f, const std::map<int, PilGlyph>& pil, const char* file, const char* charset) {
  ASSERT_GT(pil.size(), 150u) << file;
  struct BitMap* bm = AllocBitMap(128, 128, 8, BMF_CLEAR, kvd_bitmap(kvd_open(KVD_PALETTE, 16, 16, 8, 0)));
  ASSERT_NE(bm, nullptr);
  struct RastPort rp;
  InitRastPort(&rp);
  rp.BitMap = bm;
  SetFont(&rp, f);
  SetDrMd(&rp, JAM1);
  SetAPen(&rp, 1);
  const int ox = 40, base = 60;
  int checked = 0;
  for (const auto& [ch, g] : pil) {
    SetRast(&rp, 0);
    const char c = char(ch);
    EXPECT_EQ(TextLength(&rp, &c, 1), g.adv) << file << " code " << ch;
    Move(&rp, ox, base);
    Text(&rp, &c, 1);
    EXPECT_EQ(rp.cp_x, ox + g.adv);
    // Every pixel of a box well around the glyph (fonts up to 24 rows here).
    for (int y = base - 34; y < base + 18; y++)
      for (int x = ox - 10; x < ox + 58; x++) {
        const int gx = x - ox - g.left, gy = y - base - g.top - 1;
        const bool want = gx >= 0 && gy >= 0 && gx < g.w && gy < g.h && g.rows[size_t(gy)][size_t(gx)] == '1';
        const bool got = ReadPixel(&rp, x, y) == 1;
        if (want != got) {
          ADD_FAILURE() << file << " " << charset << " code " << ch << " pixel " << gx << "," << gy;
          x = y = 1000;
        }
      }
    checked++;
  }
  EXPECT_GT(checked, 150);
  FreeBitMap(bm);
}

struct FontCase {
  const char* name;
  UWORD size;
  UBYTE style;
};

TEST(GraphicsFonts, TheServedFontsMatchPilGlyphByGlyphInBothCharsets) {
  const FontCase cases[] = {{"topaz.font", 8, 0},      {"helvetica.font", 13, 0}, {"helvetica.font", 11, 0},
                            {"helvetica.font", 24, FSF_BOLD}, {"times.font", 13, 0}, {"courier.font", 13, 0},
                            {"helvetica.font", 13, FSF_ITALIC}};
  for (int latin2 = 0; latin2 <= 1; latin2++) {
    kvd_set_font_charset(latin2);
    for (const FontCase& c : cases) {
      struct TextAttr ta{const_cast<STRPTR>(c.name), c.size, c.style, 0};
      struct TextFont* f = OpenDiskFont(&ta);
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
      expect_like_pil(f, latin2 ? "iso8859-2" : "iso8859-1");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f->tf_Style & (FSF_BOLD | FSF_ITALIC), c.style);
      EXPECT_EQ(f->tf_Message.mn_Node.ln_Type, NT_FONT);
      EXPECT_STREQ(f->tf_Message.mn_Node.ln_Name, c.name);
      CloseFont(f);
    }
  }
  kvd_set_font_charset(0);
}

// A strike the test builds itself from PIL's glyphs (as the program builds its TrueType strikes): Text draws
// every glyph where PIL puts it.
TEST(GraphicsFonts, TextOnAStrikeBuiltFromPilGlyphsMatchesThem) {
  const std::string file = "/usr/share/fonts/X11/100dpi/helvR12.pcf.gz";
  const auto pil = pil_glyphs(file, "iso8859-2");
  ASSERT_GT(pil.size(), 150u);
  int asc = 0, desc = 0, total = 0;
  for (const auto& [ch, g] : pil) {
    asc = std::max(asc, -g.top);
    desc = std::max(desc, g.top + g.h);
    total += g.w;
  }
  const int modulo = ((total + 15) / 16) * 2, ysize = asc + desc;
  std::vector<UBYTE> strip(size_t(modulo) * ysize, 0);
  std::vector<ULONG> loc(225, 0);
  std::vector<WORD> space(225, 0), kern(225, 0);
  int at = 0;
  for (const auto& [ch, g] : pil) {
    const int i = ch - 32;
    loc[size_t(i)] = ULONG(at) << 16 | ULONG(g.w);
    kern[size_t(i)] = WORD(g.left);
    space[size_t(i)] = WORD(g.adv - g.left);
    for (int y = 0; y < g.h; y++)
      for (int x = 0; x < g.w; x++)
        if (g.rows[size_t(y)][size_t(x)] == '1') {
          const int bit = at + x, row = asc + g.top + y;
          strip[size_t(row) * modulo + size_t(bit >> 3)] |= UBYTE(0x80 >> (bit & 7));
        }
    at += g.w;
  }
  struct TextFont tf{};
  tf.tf_Message.mn_Node.ln_Type = NT_FONT;
  tf.tf_YSize = UWORD(ysize);
  tf.tf_Baseline = UWORD(asc - 1);
  tf.tf_XSize = 8;
  tf.tf_LoChar = 32;
  tf.tf_HiChar = 255;
  tf.tf_CharData = strip.data();
  tf.tf_Modulo = UWORD(modulo);
  tf.tf_CharLoc = loc.data();
  tf.tf_CharSpace = space.data();
  tf.tf_CharKern = kern.data();
  tf.tf_Flags = FPF_PROPORTIONAL;
  expect_glyphs(&tf, pil, file.c_str(), "iso8859-2");
}

TEST(GraphicsFonts, NamesSizesAndMemoryFonts) {
  // The nearest height is served; an unknown name is not.
  for (UWORD want : {8, 10, 11, 13, 16, 19, 24, 30}) {
    struct TextAttr ta{const_cast<STRPTR>("helvetica.font"), want, 0, 0};
    struct TextFont* f = OpenDiskFont(&ta);
    ASSERT_NE(f, nullptr);
    EXPECT_LE(abs(int(f->tf_YSize) - int(want)), 3) << want;
    EXPECT_LT(f->tf_Baseline, f->tf_YSize);
    CloseFont(f);
  }
  // The about box's title: the bold file of 24 points at 75 dpi.
  struct TextAttr title{const_cast<STRPTR>("helvetica.font"), 24, FSF_BOLD, 0};
  struct TextFont* tf = OpenDiskFont(&title);
  ASSERT_NE(tf, nullptr);
  EXPECT_TRUE(tf->tf_Style & FSF_BOLD);
  EXPECT_TRUE(std::string(kvd_font_file(tf)).ends_with("/75dpi/helvB24.pcf.gz")) << kvd_font_file(tf);
  CloseFont(tf);
  struct TextAttr none{const_cast<STRPTR>("nosuch.font"), 13, 0, 0};
  EXPECT_EQ(OpenDiskFont(&none), nullptr);
  EXPECT_EQ(OpenFont(&none), nullptr);
  // OpenFont finds fonts already in memory (any height of the name) and the ROM font topaz.
  struct TextAttr t8{const_cast<STRPTR>("topaz.font"), 8, 0, 0};
  struct TextFont* topaz = OpenFont(&t8);
  ASSERT_NE(topaz, nullptr);
  EXPECT_TRUE(topaz->tf_Flags & FPF_ROMFONT);
  struct TextAttr cour{const_cast<STRPTR>("Courier.font"), 40, 0, 0};
  struct TextFont* c = OpenFont(&cour);
  struct TextAttr c13{const_cast<STRPTR>("courier.font"), 13, 0, 0};
  struct TextFont* cd = OpenDiskFont(&c13);
  ASSERT_NE(cd, nullptr);
  struct TextFont* c2 = OpenFont(&cour);
  ASSERT_NE(c2, nullptr);
  EXPECT_STREQ(c2->tf_Message.mn_Node.ln_Name, "courier.font");
  if (c) CloseFont(c);
  CloseFont(c2);
  CloseFont(cd);
  CloseFont(topaz);
}

// A strike of three glyphs built by hand: 'A' (3 wide, kern 1), 'B' (2 wide), and the default glyph (a 4-wide
// box) for every code outside 'A'..'B'.
struct HandFont {
  UBYTE strip[4 * 2] = {};
  ULONG loc[3];
  WORD space[3] = {4, 3, 5};
  WORD kern[3] = {1, 0, 0};
  struct TextFont tf{};
  HandFont() {
    // rows: 4, modulo 2 bytes; A at bits 0-2, B at 3-4, box at 5-8
    const char* rows[4] = {"010" "11" "1111", "101" "10" "1001", "111" "11" "1001", "101" "11" "1111"};
    for (int r = 0; r < 4; r++)
      for (int b = 0; b < 9; b++)
        if (rows[r][b] == '1') strip[r * 2 + b / 8] |= UBYTE(0x80 >> (b % 8));
    loc[0] = 0 << 16 | 3;
    loc[1] = 3 << 16 | 2;
    loc[2] = 5 << 16 | 4;
    tf.tf_YSize = 4;
    tf.tf_Baseline = 2;
    tf.tf_XSize = 4;
    tf.tf_BoldSmear = 1;
    tf.tf_LoChar = 'A';
    tf.tf_HiChar = 'B';
    tf.tf_CharData = strip;
    tf.tf_Modulo = 2;
    tf.tf_CharLoc = loc;
    tf.tf_CharSpace = space;
    tf.tf_CharKern = kern;
    tf.tf_Flags = FPF_PROPORTIONAL;
  }
};

// The pixels of a RastPort's bitmap as rows of '.' (pen 0) and digits.
std::vector<std::string> picture(struct RastPort* rp, int w, int h) {
  std::vector<std::string> v;
  for (int y = 0; y < h; y++) {
    std::string s;
    for (int x = 0; x < w; x++) {
      const LONG p = ReadPixel(rp, x, y);
      s += p == 0 ? '.' : char('0' + p);
    }
    v.push_back(s);
  }
  return v;
}

TEST(GraphicsFonts, TextOnAHandBuiltStrikeInEveryModeAndStyle) {
  HandFont hf;
  struct BitMap* bm = AllocBitMap(24, 6, 3, BMF_CLEAR, nullptr);
  struct RastPort rp;
  InitRastPort(&rp);
  rp.BitMap = bm;
  SetFont(&rp, &hf.tf);
  EXPECT_EQ(TextLength(&rp, "AB", 2), 5 + 3);
  EXPECT_EQ(TextLength(&rp, "AzB", 3), 5 + 5 + 3);  // 'z' takes the default glyph
  struct TextExtent te;
  TextExtent(&rp, "AB", 2, &te);
  EXPECT_EQ(te.te_Width, 8);
  EXPECT_EQ(te.te_Height, 4);
  EXPECT_EQ(te.te_Extent.MinY, -2);
  EXPECT_EQ(te.te_Extent.MaxY, 1);
  EXPECT_EQ(TextFit(&rp, "ABAB", 4, &te, nullptr, 1, 13, 4), 3u);
  EXPECT_EQ(TextFit(&rp, "ABAB", 4, &te, nullptr, 1, 12, 4), 2u);
  EXPECT_EQ(TextFit(&rp, "ABAB", 4, &te, nullptr, 1, 12, 3), 0u);

  struct Case {
    ULONG mode, style;
    std::vector<std::string> want;
  };
  // A at columns 1-3 (kern 1), 'z' as the default box at 5-8, B at 10-11; rows 1-4 with the baseline on row 3.
  const Case cases[] = {
      {JAM1, 0, {"........................", "..1..1111.11............", ".1.1.1..1.1.............", ".111.1..1.11............", ".1.1.1111.11............", "........................"}},
      {JAM2, 0, {"........................", "2212211112112...........", "2121212212122...........", "2111212212112...........", "2121211112112...........", "........................"}},
      {JAM1 | INVERSVID, 0, {"........................", "11.11....1..1...........", "1.1.1.11.1.11...........", "1...1.11.1..1...........", "1.1.1....1..1...........", "........................"}},
      {JAM1, FSF_BOLD, {"........................", "..11.11111111...........", ".111111.1111............", ".111111.11111...........", ".111111111111...........", "........................"}},
      {JAM1, FSF_UNDERLINED, {"........................", "..1..1111.11............", ".1.1.1..1.1.............", ".111.1..1.11............", "1111111111111...........", "........................"}},
      {JAM1, FSF_ITALIC, {"........................", "...1..1111.11...........", ".1.1.1..1.1.............", ".111.1..1.11............", "1.1.1111.11.............", "........................"}},
  };
  for (const Case& c : cases) {
    SetRast(&rp, 0);
    SetAPen(&rp, 1);
    SetBPen(&rp, 2);
    SetDrMd(&rp, c.mode);
    SetSoftStyle(&rp, c.style, AskSoftStyle(&rp));
    Move(&rp, 0, 3);
    Text(&rp, "AzB", 3);
    EXPECT_EQ(rp.cp_x, 13);
    EXPECT_EQ(picture(&rp, 24, 6), c.want) << "mode " << c.mode << " style " << c.style;
  }
  // COMPLEMENT twice gives the picture back.
  SetRast(&rp, 5);
  SetSoftStyle(&rp, 0, AskSoftStyle(&rp));
  SetDrMd(&rp, COMPLEMENT);
  for (int i = 0; i < 2; i++) {
    Move(&rp, 3, 3);
    Text(&rp, "BA", 2);
  }
  for (const std::string& row : picture(&rp, 24, 6)) EXPECT_EQ(row, std::string(24, '5'));
  // A font's own bold style is not smeared again.
  hf.tf.tf_Style = FSF_BOLD;
  EXPECT_EQ(AskSoftStyle(&rp) & FSF_BOLD, 0u);
  FreeBitMap(bm);
}

TEST(GraphicsFonts, DamagedFontFilesAreRefused) {
  const std::string dir = kvt::tmpdir("fonts");
  std::string good;
  struct TextAttr ta{const_cast<STRPTR>("helvetica.font"), 13, 0, 0};
  struct TextFont* f = OpenDiskFont(&ta);
  ASSERT_NE(f, nullptr);
  const std::string gz = kvd_font_file(f);
  std::string raw;
  ASSERT_EQ(kvt::run({"gzip", "-dc", gz}, &raw), 0);
  ASSERT_GT(raw.size(), 1000u);
  CloseFont(f);
  // Each damaged copy stands alone as "timR12" in its own folder, found through KVHOST_FONTDIR.
  struct Damage {
    const char* what;
    std::string data;
  };
  std::vector<Damage> ds;
  ds.push_back({"cut in half", raw.substr(0, raw.size() / 2)});
  ds.push_back({"cut to its header", raw.substr(0, 40)});
  std::string toc = raw;
  toc[4] = char(0xff);  // table count
  ds.push_back({"table count", toc});
  // The table of contents: 16-byte entries (type, format, size, offset) from byte 8, little-endian.
  auto le32 = [&](const std::string& d, size_t at) {
    return uint32_t(uint8_t(d[at])) | uint32_t(uint8_t(d[at + 1])) << 8 | uint32_t(uint8_t(d[at + 2])) << 16 |
           uint32_t(uint8_t(d[at + 3])) << 24;
  };
  auto entry = [&](uint32_t type) {
    for (uint32_t i = 0; i < le32(raw, 4); i++)
      if (le32(raw, 8 + i * 16) == type) return size_t(8 + i * 16);
    return size_t(0);
  };
  const size_t metrics = entry(4), bitmaps = entry(8), encodings = entry(32);
  ASSERT_TRUE(metrics && bitmaps && encodings);
  std::string off = raw;
  off[metrics + 15] = char(0x7f);  // the metrics table's offset far past the end
  ds.push_back({"metrics offset", off});
  std::string big = raw;
  big[bitmaps + 11] = char(0x7f);  // the bitmaps table's size
  ds.push_back({"bitmaps size", big});
  std::string cnt = raw;
  const size_t bt = le32(raw, bitmaps + 12);
  cnt[bt + 4] = char(cnt[bt + 4] ^ 0x55);  // its glyph count no longer the metrics' count
  ds.push_back({"bitmap count", cnt});
  std::string enc = raw;
  const size_t et = le32(raw, encodings + 12);
  enc[et + 4] = char(0x7f), enc[et + 5] = char(0x7f);  // first column past the last
  ds.push_back({"encoding range", enc});
  std::string magic = raw;
  magic[1] = 'x';
  ds.push_back({"magic", magic});
  for (size_t i = 0; i < ds.size(); i++) {
    const std::string d = dir + "/" + std::to_string(i);
    ASSERT_EQ(kvt::run({"mkdir", "-p", d}), 0);
    ASSERT_TRUE(kvt::write_file(d + "/timR12.raw", ds[i].data));
    ASSERT_EQ(kvt::run({"sh", "-c", "gzip -c '" + d + "/timR12.raw' > '" + d + "/timR12.pcf.gz'"}), 0);
  }
  struct TextAttr t{const_cast<STRPTR>("times.font"), 13, 0, 0};
  for (size_t i = 0; i < ds.size(); i++) {
    const std::string d = dir + "/" + std::to_string(i);
    setenv("KVHOST_FONTDIR", d.c_str(), 1);
    EXPECT_EQ(OpenDiskFont(&t), nullptr) << ds[i].what;
  }
  // The same file undamaged is read.
  const std::string d = dir + "/whole";
  ASSERT_EQ(kvt::run({"mkdir", "-p", d}), 0);
  ASSERT_EQ(kvt::run({"cp", gz, d + "/timR12.pcf.gz"}), 0);
  setenv("KVHOST_FONTDIR", d.c_str(), 1);
  EXPECT_NE(OpenDiskFont(&t), nullptr);
  unsetenv("KVHOST_FONTDIR");
}

}  // namespace
