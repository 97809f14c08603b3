// Renderer set-up: the screen, the bitmap page fonts, FontMetrics and the text-measure callback.
#include <exec/memory.h>
#include <proto/cybergraphics.h>
#include <proto/diskfont.h>
#include <proto/exec.h>
#include <proto/graphics.h>

#include <cstdio>
#include <cstring>

#include <kvhost/display.h>

#include "engine/html.h"
#include "render/amiga_page_int.h"

// Opens and closes what the page renderer draws with, and answers its questions about text size.
// pg_open fills four bitmap page fonts and a fixed-width one, then the FontMetrics with measure as
// its callback; set_lp later refills those metrics, preferring TrueType strikes where there are
// any. font_for is the single choice of font for a set of flags, shared by measuring and field
// drawing so that widths agree. Every RastPort passed in is noted, so that a font can be detached
// from them before it goes away.
PgRender pgr = {};
Library* pg_diskfont = nullptr;

// The window system's screen record is read through the host's display, which knows the record it was tied to
// (or is given the display's own screen).
BitMap* scr_bitmap(Screen* s) {
  KvdScreen* k = kvd_of(s);
  return k ? kvd_bitmap(k) : nullptr;
}
ColorMap* scr_cmap(Screen* s) {
  KvdScreen* k = kvd_of(s);
  return k ? kvd_colormap(k) : nullptr;
}
const TextAttr* scr_font(Screen* s) {
  KvdScreen* k = kvd_of(s);
  return k ? kvd_font(k) : nullptr;
}

namespace {

void note_rp(RastPort* r) {
  if (!r) return;
  for (int i = 0; i < pgr.nseen; i++)
    if (pgr.seen[i] == r) return;
  // Each RastPort is stored once; when the array is full, further ones are not recorded.
  if (pgr.nseen < int(sizeof pgr.seen / sizeof pgr.seen[0])) pgr.seen[pgr.nseen++] = r;
}

TextFont* open_or_screen(const char* name, int32_t size) {
  TextFont* f = open_font(name, size);
  if (!f && pgr.scr) {
    const TextAttr* ta = scr_font(pgr.scr);
    // Falls back to the screen's own font, which needs pgr.scr to be set already. The fallback is
    // opened as well, so every slot holds an open of its own for pg_close to close.
    if (ta) f = OpenFont(ta);
  }
  return f;
}

int32_t smear_of(const TextFont* f) { return f && f->tf_BoldSmear ? f->tf_BoldSmear : 1; }

void bitmap_metrics(FontMetrics* fm) {
  for (int c = 0; c < 16; c++) {
    const TextFont* f = pg::pf[st_si_cls[c]];
    fm->line_h[c] = f ? f->tf_YSize + 1 : 0;
    fm->ascent[c] = f ? f->tf_Baseline : 0;
  }
}

void mono_metrics(FontMetrics* fm) {
  // Without a fixed-width font the values of class 7 stand in, so the class metrics must be filled
  // before this runs.
  fm->mono_h = pgr.mono ? pgr.mono->tf_YSize + 1 : fm->line_h[7];
  fm->mono_ascent = pgr.mono ? pgr.mono->tf_Baseline : fm->ascent[7];
  fm->mono_tt = 0;
}

// A strike's line box: its line height, the baseline moved down by half the extra line spacing.
bool strike_metrics(uint16_t flags, int32_t* lh, int32_t* asc) {
  if (!pg::tt_on) return false;
  const TtfStrike* s = tt_strike_of(tt_get(flags));
  if (!s) return false;
  *lh = s->line_h;
  *asc = s->baseline + (s->line_h - s->height) / 2;
  return true;
}

}  // namespace

TextFont* open_font(const char* name, int32_t size) {
  if (!name) return nullptr;
  TextAttr ta = {};
  ta.ta_Name = const_cast<STRPTR>(name);
  ta.ta_YSize = UWORD(size < 1 ? 1 : size);
  // Without diskfont.library only fonts already in the system's memory list can be found.
  return pg_diskfont ? OpenDiskFont(&ta) : OpenFont(&ta);
}

int pg_open(Screen* screen, RastPort* rastport, const char* font_name, int32_t base_size, FontMetrics* fm) {
  pgr.scr = screen;
  img_plat_free = pg_img_free;
  pg::rp = rastport;
  pg::set_lp = set_lp;
  pg::dbg = dbg;
  pg::font_forget = pg_font_forget;
  note_rp(rastport);
  pg::tt_base = base_size;
  BitMap* sbm = scr_bitmap(screen);
  pg::tt_chip = sbm && sbm->Planes[0] && (TypeOfMem(sbm->Planes[0]) & MEMF_CHIP) ? 1 : 0;

  // The smallest size is two below the base but not under 8: base 14 gives 12, 14, 19 and 25, and
  // base 8 gives 8, 8, 13 and 19.
  const int32_t first = (base_size > 10 ? base_size : 10) - 2;
  const int32_t sizes[4] = {first, base_size, base_size + 5, base_size + 11};
  char line[96];
  for (int i = 0; i < 4; i++) {
    snprintf(line, sizeof line, "  font %s %d", font_name ? font_name : "", int(sizes[i]));
    am_slog(line);
    pg::pf[i] = open_or_screen(font_name, sizes[i]);
    // A missing page font is fatal, whereas the fixed-width font and the libraries below may be
    // absent. Fonts opened so far stay in pg::pf, where pg_close finds them.
    if (!pg::pf[i]) return 0;
  }
  am_slog("  font courier.font");
  pgr.mono = open_or_screen("courier.font", base_size);

  for (int i = 0; i < 4; i++) pgr.smear[i] = smear_of(pg::pf[i]);
  pgr.smear[4] = smear_of(pgr.mono);

  if (fm) {
    bitmap_metrics(fm);
    mono_metrics(fm);
    fm->measure = measure;
    fm->measure_ud = nullptr;
    fm->line_gap = pg::tt_on ? 0 : 1;
  }

  pg::scr_depth = sbm ? int32_t(GetBitMapAttr(sbm, BMA_DEPTH)) : 0;

  am_slog("  datatypes.library");
  pgr.dt = OpenLibrary("datatypes.library", 39);
  am_slog("  cybergraphics.library");
  // Depends on scr_depth having been set just above; screens of 8 bits or fewer leave cgx null.
  if (pg::scr_depth > 8) pg::cgx = OpenLibrary(CYBERGFXNAME, 40);
  return 1;
}

void pg_close() {
  pg_pens_free();
  // Runs while pg::pf[1] is still open, since pg_font_forget uses that font as the replacement.
  tt_close();
  for (int i = 0; i < 4; i++) {
    if (pg::pf[i]) CloseFont(pg::pf[i]);
    pg::pf[i] = nullptr;
  }
  if (pgr.mono) CloseFont(pgr.mono);
  pgr.mono = nullptr;
  pg_debug_close();
  if (pgr.dt) CloseLibrary(pgr.dt);
  pgr.dt = nullptr;
  pg_video_free();
  if (pg::cgx) CloseLibrary(pg::cgx);
  pg::cgx = nullptr;
  pg_draw_free();
  pgr.scr = nullptr;
  pg::rp = nullptr;
  pgr.nseen = 0;
  pg::scr_depth = 0;
}

void set_lp(FontMetrics* fm) {
  if (!fm) return;
  bitmap_metrics(fm);
  // Overwrites the bitmap values only for classes that have a strike, so the others keep what
  // bitmap_metrics set.
  for (int c = 0; c < 16; c++) strike_metrics(tf_class_bits(c), &fm->line_h[c], &fm->ascent[c]);
  fm->line_gap = pg::tt_on ? 0 : 1;
  mono_metrics(fm);
  if (strike_metrics(0x0720, &fm->mono_h, &fm->mono_ascent)) fm->mono_tt = 1;
}

TextFont* font_for(uint16_t flags) {
  if (pg::tt_on)
    if (TextFont* f = tt_get(flags)) return f;
  if ((flags & TF_MONO) && pgr.mono) return pgr.mono;
  // The mask keeps the index within the four page fonts.
  return pg::pf[st_si_cls[tf_size_class(flags)] & 3];
}

int32_t measure(const char* text, int32_t len, uint16_t flags, void* ud) {
  (void)ud;
  if (!pg::rp || !text || len <= 0) return 0;
  TextFont* f = font_for(flags);
  if (!f) return 0;
  if (pg::rp->Font != f) SetFont(pg::rp, f);
  int32_t w = TextLength(pg::rp, reinterpret_cast<CONST_STRPTR>(text), ULONG(len));
  // Bold made by smearing a font that is not bold itself widens the run, so the smear is added
  // once for the whole run, not per character.
  if ((flags & TF_BOLD) && !(f->tf_Style & FSF_BOLD)) {
    const int slot = st_si_cls[tf_size_class(flags)] & 3;
    if (f == pg::pf[slot] || f == pgr.mono)
      w += (flags & TF_MONO) ? pgr.smear[4] : pgr.smear[slot];
    else
      w += 1;  // a TrueType strike
  }
  return w;
}

// Returns the previous RastPort so the caller can restore it. While none is set, measure returns
// 0.
RastPort* pg_set_rp(RastPort* rastport) {
  RastPort* old = pg::rp;
  pg::rp = rastport;
  note_rp(rastport);
  return old;
}

int32_t pg_line_h() { return pg::pf[1] ? pg::pf[1]->tf_YSize + 2 : 10; }
int32_t pg_depth() { return pg::scr_depth; }
int pg_has_cgx() { return pg::cgx ? 1 : 0; }

// Switches every noted RastPort still using this font to the base page font, so none keeps a
// pointer to a font that is going away.
void pg_font_forget(TextFont* font) {
  if (!font) return;
  for (int i = 0; i < pgr.nseen; i++)
    if (pgr.seen[i] && pgr.seen[i]->Font == font) SetFont(pgr.seen[i], pg::pf[1]);
}
