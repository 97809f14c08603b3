// TrueType page fonts: the six faces from PROGDIR:Fonts, one strike per family, weight and size class made on
// first use and wrapped as a TextFont, a reuse cache for the dynamic classes, anti-aliased text blended into RTG
// screens from the strike's coverage plane, and the interface's own strike.
#include <dos/dos.h>
#include <exec/memory.h>
#include <exec/nodes.h>
#include <proto/cybergraphics.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "render/amiga_page_int.h"

namespace pg {

int tt_on = 0;
int tt_aa = 0;
uint64_t aa_bg = 0xff000000u;
uint8_t* aa_buf = nullptr;
uint32_t aa_cap = 0;
// round(255 x (c / 64)^(2/3)): light coverage shows more strongly, as the eye expects of thin strokes.
const uint8_t aa_g[65] = {0,   16,  25,  33,  40,  47,  53,  58,  64,  69,  74,  79,  84,  88,  93,  97,  101,
                          105, 109, 113, 117, 121, 125, 129, 133, 136, 140, 143, 147, 150, 154, 157, 161, 164,
                          167, 171, 174, 177, 180, 183, 186, 190, 193, 196, 199, 202, 205, 208, 210, 213, 216,
                          219, 222, 225, 228, 230, 233, 236, 239, 242, 244, 247, 250, 252, 255};

}  // namespace pg

namespace {

// The identity of the renderer's strike fonts is this one string's address.
char k_tt_name[] = "korvane-tt.font";

struct TtFont {
  struct TextFont tf;
  TtfStrike* strike;
};

const char* const k_files[3][2] = {
    {"KVSans-Regular", "KVSans-Bold"}, {"KVSerif-Regular", "KVSerif-Bold"}, {"KVMono-Regular", "KVMono-Bold"}};

TtfFace* tface[3][2];
uint8_t* tdata[3][2];
uint16_t tmap[256];
int tt_l2 = -1;
struct TextFont* tfont[3][2][16];
int tpx[3][2][16];
uint8_t tfail[3][2][16];

struct Reuse {
  struct TextFont* font;
  int px;
  uint64_t tick;
};
Reuse tbig[3][2][6];
uint64_t tbig_tick = 0;
int tt_aa_want = 1;

uint8_t* ui_fdata;
TtfFace* ui_face;
struct TextFont* ui_tt;

inline int size_class(uint16_t flags) { return ((flags >> 12) & 8) | ((flags >> 8) & 7); }

}  // namespace

uint8_t* load_file(const char* path, uint32_t* len) {
  BPTR fh = Open(path, MODE_OLDFILE);
  if (!fh) return nullptr;
  uint8_t* d = nullptr;
  Seek(fh, 0, OFFSET_END);
  const LONG size = Seek(fh, 0, OFFSET_BEGINNING);
  if (size >= 1 && size <= 1999999) {
    d = static_cast<uint8_t*>(AllocVec(ULONG(size), MEMF_ANY));
    if (d && Read(fh, d, size) != size) {
      FreeVec(d);
      d = nullptr;
    }
  }
  Close(fh);
  if (d && len) *len = uint32_t(size);
  return d;
}

TtfStrike* tt_strike_of(const struct TextFont* font) {
  if (!font || font->tf_Message.mn_Node.ln_Name != k_tt_name) return nullptr;
  return reinterpret_cast<const TtFont*>(font)->strike;
}

struct TextFont* tt_build(TtfStrike* s, int bold, int chip) {
  if (!s) return nullptr;
  TtFont* f = static_cast<TtFont*>(AllocVec(sizeof(TtFont), MEMF_PUBLIC | MEMF_CLEAR));
  const ULONG bytes = ULONG(s->height) * ULONG(s->modulo);
  UBYTE* data = f ? static_cast<UBYTE*>(AllocVec(bytes, chip ? MEMF_CHIP : MEMF_ANY)) : nullptr;
  if (!f || !data) {
    FreeVec(f);
    FreeVec(data);
    ttf_free_bitmap(s);
    return nullptr;
  }
  memcpy(data, s->strip, bytes);
  struct TextFont& t = f->tf;
  t.tf_Message.mn_Node.ln_Type = NT_FONT;
  t.tf_Message.mn_Node.ln_Name = k_tt_name;
  t.tf_YSize = UWORD(s->height);
  t.tf_Style = bold ? FSF_BOLD : 0;
  t.tf_Flags = FPF_PROPORTIONAL | FPF_DESIGNED;
  t.tf_XSize = UWORD(s->n_w);
  t.tf_Baseline = UWORD(s->baseline);
  t.tf_BoldSmear = 1;
  t.tf_LoChar = 32;
  t.tf_HiChar = 255;
  t.tf_CharData = data;
  t.tf_Modulo = UWORD(s->modulo);
  t.tf_CharLoc = s->loc;
  t.tf_CharSpace = s->space;
  t.tf_CharKern = s->kern;
  f->strike = s;
  return &f->tf;
}

void tt_font_free(struct TextFont* font) {
  if (!font) return;
  // A strike may be a RastPort's font: that goes back to a bitmap font first, in every RastPort the renderer
  // has drawn into once it is open.
  if (pg::font_forget) pg::font_forget(font);
  if (pg::rp && pg::rp->Font == font) {
    if (pg::pf[1]) SetFont(pg::rp, pg::pf[1]);
    else pg::rp->Font = nullptr;
  }
  TtFont* f = reinterpret_cast<TtFont*>(font);
  ttf_free_bitmap(f->strike);
  FreeVec(f->tf.tf_CharData);
  FreeVec(f);
}

void tt_free_fonts() {
  for (int fam = 0; fam < 3; fam++)
    for (int w = 0; w < 2; w++) {
      for (int c = 0; c < 16; c++) {
        tt_font_free(tfont[fam][w][c]);
        tfont[fam][w][c] = nullptr;
        tfail[fam][w][c] = 0;
        tpx[fam][w][c] = 0;
      }
      for (Reuse& r : tbig[fam][w]) {
        tt_font_free(r.font);
        r = Reuse{nullptr, 0, 0};
      }
    }
}

void tt_close() {
  tt_free_fonts();
  for (int fam = 0; fam < 3; fam++)
    for (int w = 0; w < 2; w++) {
      ttf_close(tface[fam][w]);
      tface[fam][w] = nullptr;
      FreeVec(tdata[fam][w]);
      tdata[fam][w] = nullptr;
    }
  pg::tt_on = 0;
  tt_l2 = -1;
}

int32_t tt_px(int cls) { return std::max(8, (pg::tt_base * st_si_px[cls & 15] + 6) / 13); }

struct TextFont* tt_make(int family, int weight, int cls) {
  const TtfFace* face = tface[family][weight];
  if (!face) return nullptr;
  return tt_build(ttf_render2(face, tt_px(cls), tmap, pg::tt_aa), weight, pg::tt_chip);
}

struct TextFont* tt_get(uint16_t flags) {
  int fam = (flags & 0x20) ? 2 : (flags & 0x4000) ? 1 : 0;
  const int w = (flags & 1) && tface[fam][1] ? 1 : 0;
  int cls = size_class(flags);
  if (fam == 2 && cls == 7) cls = 4;
  if (!tface[fam][0]) fam = 0;
  const int px = st_si_px[cls];
  if (tpx[fam][w][cls] != px) {
    Reuse* slots = tbig[fam][w];
    int found = -1, lru = 0;
    for (int j = 0; j < 6; j++) {
      if (slots[j].font && slots[j].px == px) found = j;
      if (slots[j].tick < slots[lru].tick) lru = j;
    }
    struct TextFont*& cur = tfont[fam][w][cls];
    if (found >= 0) {
      struct TextFont* f = slots[found].font;
      slots[found] = Reuse{cur, tpx[fam][w][cls], ++tbig_tick};
      cur = f;
    } else if (cur) {
      int empty = -1;
      for (int j = 0; j < 6 && empty < 0; j++)
        if (!slots[j].font) empty = j;
      const int j = empty >= 0 ? empty : lru;
      if (empty < 0) tt_font_free(slots[j].font);
      slots[j] = Reuse{cur, tpx[fam][w][cls], ++tbig_tick};
      cur = nullptr;
    }
    tfail[fam][w][cls] = 0;
    tpx[fam][w][cls] = px;
  }
  if (!tfont[fam][w][cls] && !tfail[fam][w][cls]) {
    tfont[fam][w][cls] = tt_make(fam, w, cls);
    if (!tfont[fam][w][cls]) tfail[fam][w][cls] = 1;
  }
  return tfont[fam][w][cls];
}

int pg_tt_enable(int on, int latin2, FontMetrics* fm) {
  tt_free_fonts();
  pg::tt_aa = tt_aa_want && pg::scr_depth > 8 && pg::cgx ? 1 : 0;
  pg::tt_on = 0;
  if (on) {
    if (latin2) ttf_map_latin2(tmap);
    else ttf_map_latin1(tmap);
    tt_l2 = latin2 ? 1 : 0;
    for (int fam = 0; fam < 3; fam++)
      for (int w = 0; w < 2; w++) {
        if (tface[fam][w]) continue;
        char path[64];
        snprintf(path, sizeof path, "PROGDIR:Fonts/%s.ttf", k_files[fam][w]);
        uint32_t len = 0;
        uint8_t* d = load_file(path, &len);
        TtfFace* f = d ? ttf_open(d, len) : nullptr;
        if (!f) {
          FreeVec(d);
          continue;
        }
        tface[fam][w] = f;
        tdata[fam][w] = d;
      }
    pg::tt_on = tface[0][0] && tt_get(0x0700) ? 1 : 0;
    if (pg::dbg) pg::dbg("czcionki TrueType: %s", pg::tt_on ? "tak" : "brak plikow lub pamieci - jedna czcionka");
  }
  if (fm && pg::set_lp) pg::set_lp(fm);
  return pg::tt_on;
}

void pg_tt_sync(int latin2, FontMetrics* fm) {
  if (pg::tt_on && (latin2 ? 1 : 0) != tt_l2) pg_tt_enable(1, latin2, fm);
}

void pg_tt_aa(int on) { tt_aa_want = on ? 1 : 0; }

int tt_text_aa(struct TextFont* font, LONG x, LONG y, const char* text, LONG len, LONG spacing, uint32_t colour,
               int italic) {
  if (!pg::tt_aa) return 0;
  return tt_text_aa_core(font, x, y, text, len, spacing, colour, italic);
}

int tt_text_aa_core(struct TextFont* font, LONG x, LONG y, const char* text, LONG len, LONG spacing,
                    uint32_t colour, int italic) {
  const TtfStrike* s = tt_strike_of(font);
  if (!s || !s->cov || len <= 0 || !text || !pg::rp) return 0;
  const int h = s->height;
  const int slant = italic ? h / 4 : 0;
  auto slot = [](uint8_t c) { return c < 32 ? TTF_FALLBACK : c - 32; };
  // The ink's extent relative to the pen.
  int64_t pen = 0, lo = 0, hi = 0;
  bool ink = false;
  for (LONG i = 0; i < len; i++) {
    const int k = slot(uint8_t(text[i]));
    const int w = int(s->loc[k] & 0xffff);
    if (w) {
      const int64_t a = pen + s->kern[k], b = a + w;
      lo = ink ? std::min(lo, a) : a;
      hi = ink ? std::max(hi, b) : b;
      ink = true;
    }
    pen += spacing + s->kern[k] + s->space[k];
  }
  if (!ink) return 1;
  const int64_t bw = hi - lo + (slant ? slant + 1 : 0);
  if (bw > 2000) return 0;
  const int64_t x0 = int64_t(x) + lo, y0 = int64_t(y) - s->baseline;
  if (x0 < 0 || y0 < 0) return 0;
  const uint32_t need = uint32_t(bw) * uint32_t(h) * 3;
  if (pg::aa_cap < need) {
    FreeVec(pg::aa_buf);
    pg::aa_buf = static_cast<uint8_t*>(AllocVec(need + 4096, MEMF_ANY));
    pg::aa_cap = pg::aa_buf ? need + 4096 : 0;
    if (!pg::aa_buf) return 0;
  }
  uint8_t* buf = pg::aa_buf;
  const int mod = int(bw) * 3;
  if ((pg::aa_bg >> 24) == 0) {
    const uint8_t r = uint8_t(pg::aa_bg >> 16), g = uint8_t(pg::aa_bg >> 8), b = uint8_t(pg::aa_bg);
    for (uint32_t i = 0; i < need; i += 3) buf[i] = r, buf[i + 1] = g, buf[i + 2] = b;
  } else {
    ReadPixelArray(buf, 0, 0, UWORD(mod), pg::rp, LONG(x0), LONG(y0), LONG(bw), h, RECTFMT_RGB);
  }
  const int cr = int(colour >> 16 & 0xff), cg = int(colour >> 8 & 0xff), cb = int(colour & 0xff);
  int first = h, last = -1;
  pen = 0;
  for (LONG i = 0; i < len; i++) {
    const int k = slot(uint8_t(text[i]));
    const int w = int(s->loc[k] & 0xffff), off = int(s->loc[k] >> 16);
    const int64_t gx = pen + s->kern[k] - lo;
    pen += spacing + s->kern[k] + s->space[k];
    if (!w) continue;
    for (int r = 0; r < h; r++) {
      const uint8_t* cov = s->cov + int64_t(r) * s->strip_w + off;
      // Slant in 8.8 fixed point: the whole part moves the row, the fraction blends each value with its left one.
      const int sh = slant * 256 * (h - 1 - r) / h, f = sh & 255;
      const int64_t cx0 = gx + (sh >> 8);
      const int n = f && cx0 + w < bw ? w + 1 : w;
      bool row_ink = false;
      for (int j = 0; j < n; j++) {
        const int64_t cx = cx0 + j;
        if (cx < 0 || cx >= bw) continue;
        int c = j < w ? cov[j] : 0;
        if (f) c = ((j ? cov[j - 1] : 0) * f + c * (256 - f)) >> 8;
        if (!c) continue;
        uint8_t* d = buf + int64_t(r) * mod + cx * 3;
        if (c >= 64) {
          d[0] = uint8_t(cr), d[1] = uint8_t(cg), d[2] = uint8_t(cb);
        } else {
          const int a = pg::aa_g[c];
          d[0] = uint8_t(d[0] + (((cr - d[0]) * a) >> 8));
          d[1] = uint8_t(d[1] + (((cg - d[1]) * a) >> 8));
          d[2] = uint8_t(d[2] + (((cb - d[2]) * a) >> 8));
        }
        row_ink = true;
      }
      if (row_ink) first = std::min(first, r), last = std::max(last, r);
    }
  }
  if (last >= first)
    WritePixelArray(buf, 0, UWORD(first), UWORD(mod), pg::rp, LONG(x0), LONG(y0 + first), LONG(bw),
                    last - first + 1, RECTFMT_RGB);
  return 1;
}

struct TextFont* pg_tt_ui_font(const struct BitMap* screen_bm, int size, int latin2) {
  if (ui_tt) return ui_tt;
  if (!ui_face) {
    uint32_t len = 0;
    if (!ui_fdata) ui_fdata = load_file("PROGDIR:Fonts/KVSans-Regular.ttf", &len);
    if (!ui_fdata) return nullptr;
    ui_face = ttf_open(ui_fdata, len);
    if (!ui_face) {
      FreeVec(ui_fdata);
      ui_fdata = nullptr;
      return nullptr;
    }
  }
  uint16_t map[256];
  if (latin2) ttf_map_latin2(map);
  else ttf_map_latin1(map);
  const int chip = screen_bm && (TypeOfMem(screen_bm->Planes[0]) & MEMF_CHIP) ? 1 : 0;
  ui_tt = tt_build(ttf_render2(ui_face, std::clamp(size, 8, 24), map, 1), 0, chip);
  return ui_tt;
}

int pg_is_tt_font(const struct TextFont* font) { return font && font == ui_tt ? 1 : 0; }

int pg_ui_text(struct TextFont* font, LONG x, LONG y, const char* text, LONG len, uint32_t colour) {
  if (!font || pg::scr_depth <= 8 || !pg::cgx) return 0;
  pg::aa_bg = 0xff000000u;
  return tt_text_aa_core(font, x, y, text, len, 0, colour, 0);
}

void pg_tt_ui_free() {
  tt_font_free(ui_tt);
  ui_tt = nullptr;
  ttf_close(ui_face);
  ui_face = nullptr;
  FreeVec(ui_fdata);
  ui_fdata = nullptr;
}
