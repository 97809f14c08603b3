// The cascade: matching rules of both origins ordered by key, four passes of compiled declarations with the
// presentational hints and the style="" attribute, then the layout facts derived from what was applied.
#include "engine/css_int.h"
#include "base/zone.h"

using namespace cssi;

// Per-element scratch of the cascade, written by apply_one and read by the derivations.
struct ApplyState {
  // One byte each because derive uses them as flags or small codes. transform_bits is a set of
  // bits: 1, 2, 4 and 8 are each tested against one edge of a positioned box, and 16 drops the box
  // outright.
  uint8_t rows_collapsed, cv_hidden, position, clipped, fade, animated, fades_in, transform_bits;
  // Whole percents of padding-top and padding-bottom from 25% up. Their sum becomes the aspect
  // ratio in derive, and the pixel paddings stay 0 meanwhile.
  uint8_t pct_pad[2];
  uint8_t old_box, max_height_zero;
  int32_t blur_px, radius_px;
  // The background is currentcolor. It is only noted here because a later declaration may still
  // change the colour; derive fills in the final one.
  uint8_t bg_current;
  int32_t trans_x, trans_y;
  uint8_t trans_x_pct, trans_y_pct, translated;
  int32_t bw[4];       // -1 not given
  // A border width counts only where this is non-zero; border_px returns 0 for a side without a
  // visible style, whatever bw holds.
  int32_t bs_on[4];
  uint64_t bc[4];
  // The colour a side takes when its record says kNotGiven. It is kCurrent where the incoming
  // border colour equalled the text colour, so that the border follows the element's own colour.
  uint64_t bc_default[4];
  uint8_t ml_auto, mr_auto;
  int32_t mr_px, pr_px;
  uint8_t mt_auto, mb_auto, align_content;
  // Unclamped pixels, kept beside the clamped fields of ComputedStyle because the off-screen and
  // zero-size tests in derive need the real values.
  int64_t left_px, top_px, width_px, height_px;
  uint8_t left_set, top_set, width_is_px, height_is_px;
  int64_t right_px, bottom_px;
  uint8_t right_set, bottom_set, left_pct, top_pct, right_pct, bottom_pct;
  // Whole percents, with the hundredths in pct_frac. The index order left, top, right, bottom is
  // shared with edge_calc_px and the position arrays in derive and state_from.
  int32_t pct_whole[4];  // left, top, right, bottom
  int16_t edge_calc_px[4];
  uint8_t pct_frac[4];
  int32_t pb_px;
  // The p_ fields hold what the style contained before reset_own ran. Records whose value means
  // inherit read them, since float_side, for one, is already cleared by then.
  uint8_t p_float, p_hidden, p_bold, p_italic;
  int32_t p_display_bits;
};

namespace {

// Colours hold RGB in the low 24 bits and transparency in the byte above, where 0 is opaque. These
// three values are markers that would read as almost transparent colours, so they have to be
// tested before a colour is blended or painted.
constexpr uint64_t kNone = 0xff000000ull;
constexpr uint64_t kCurrent = 0xfd000000ull;
constexpr uint64_t kNotGiven = 0xfa000001ull;

// Cascade-wide state, valid during one css_apply.
uint64_t g_parent_bg = 0xffffff;
// The g_parent_ values are copied from the style before reset_own clears it, and stay fixed while
// the element's declarations are applied.
uint64_t g_parent_color = 0;
uint8_t g_parent_bbox = 0, g_parent_ul = 0;
// The sources of the CSS-wide keywords: the parent's computed style (with the scratch record it implies), the
// initial style, and the user-agent origin's result (taken after its normal declarations).
ComputedStyle g_stash;
// The style that g_stash was filled for. css_apply compares it with its own argument and then
// clears it, so one stash serves one css_apply only.
const ComputedStyle* g_stash_child = nullptr;
// The font size has its own user-agent snapshot. By the time the other properties are snapshotted,
// the author's font size has already been applied, so g_src_ua cannot serve for it.
ComputedStyle g_src_entry, g_src_init, g_src_ua, g_src_ua_font;
const ComputedStyle* g_src_par = &g_src_entry;
// g_st_par is built on the first inherit of an element and g_st_init once for the whole run;
// g_st_ua is copied together with g_src_ua.
ApplyState g_st_par, g_st_init, g_st_ua;
bool g_init_ready = false, g_have_ua = false, g_have_ua_font = false, g_st_par_ready = false;
bool g_author_rec = false;  // the records being applied are of the author origin
// Numeric font weights (bolder and lighter need the parent's) and content widths (percentages of margins and
// paddings refer to the containing block), by depth of the element stack.
constexpr int kDepths = 64;
// css_apply writes the entry at its own index and reads the one at index - 1, so a parent has to
// be styled before its children. An entry of 0 or less counts as not known.
int16_t g_weight_d[kDepths];
int32_t g_cbw_d[kDepths];
// The running weight of the element, its parent's, and the one after the user-agent declarations.
// They are numbers because the style itself keeps only a bold flag.
int g_weight_cur = 400, g_weight_par = 400, g_weight_ua = 400;
// Width of the containing block of the current element; percentages of margins and paddings are
// taken from it, while other lengths use the viewport width.
int g_cb = 640;
// Address range of the style attribute's records, which live on the stack of css_apply.
// apply_decls uses it to keep them out of the shared compile cache.
const CssDecl* g_inline_lo = nullptr;
const CssDecl* g_inline_hi = nullptr;
CssSheet* g_author = nullptr;

int64_t clampv(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// A length in px (truncating), percentages of `ref`.
int64_t to_px(const CssDecl* d, int font_px, int ref) {
  // Values are hundredths of their unit. Anything that is not a length gives 0, and so does auto
  // (unit 5) through the default, so callers that must tell auto from 0 test is_auto as well.
  if (d->kind != 1) return 0;
  int64_t v = d->value;
  switch (d->unit) {
    case 0: return v / 100;
    // em and rem hundredths are rounded, so the product may fall short of a whole pixel by up to half a
    // hundredth of the font size: that much is allowed before truncating (.0625rem of 16 px is 1 px).
    case 1: return v >= 0 ? (v * font_px + font_px / 2) / 100 : -((-v * font_px + font_px / 2) / 100);
    case 2: return v >= 0 ? (v * css_rem_px + css_rem_px / 2) / 100 : -((-v * css_rem_px + css_rem_px / 2) / 100);
    // Percentages are hundredths too: 50% is 5000, and 5000 * 640 / 10000 gives 320 px.
    case 3: return v * ref / 10000;
    // Points: 12pt is stored as 1200, and 1200 / 75 gives 16 px, since a point is 4/3 of a pixel.
    case 4: return v / 75;
    // A sum of em and px packed in one value: the low 12 bits are hundredths of an em, the rest
    // hundredths of a pixel. With a 16 px font, 150 in the low part and 300 above give (2400 +
    // 300) / 100 = 27 px.
    case 6: return ((v & 0xfff) * font_px + (v >> 12)) / 100;
    default: return 0;
  }
}
bool abs_unit(const CssDecl* d) {
  // Units that resolve without a containing block. Percentages, auto and the packed em and px sum
  // of unit 6 are left out, so the style fields guarded by this test become 0 for them.
  return d->kind == 1 && (d->unit == 0 || d->unit == 1 || d->unit == 2 || d->unit == 4);
}
bool is_pct(const CssDecl* d) { return d->kind == 1 && d->unit == 3; }
bool is_auto(const CssDecl* d) { return d->kind == 1 && d->unit == 5; }

// Flattens a translucent colour onto what lies under it. Opaque colours and the markers 0xfe000000
// and 0xff000000 come back unchanged.
uint64_t blend(uint64_t c, uint64_t under) {
  uint64_t t = c >> 24 & 0xff;
  if (t == 0 || (c & ~(uint64_t)0x01000000) == 0xfe000000ull) return c;
  // With nothing opaque underneath, the page is taken as white.
  if (under == kNone || (under >> 24 & 0xff)) under = 0xffffff;
  uint64_t r = 0;
  for (int sh = 0; sh <= 16; sh += 8) {
    uint64_t u = under >> sh & 0xff, k = c >> sh & 0xff;
    // The transparency weighs the lower colour: half-transparent black 0x80000000 over white gives
    // 255 * 128 / 255 = 128 in each channel, that is 0x808080.
    r |= ((u * t + k * (255 - t)) / 255) << sh;
  }
  return r;
}

// Cascade-time compiles of raw declarations, keyed by declaration and element list.
struct CompileEnt {
  // The declaration and the variable list are compared by address, so an entry is good only while
  // both stay in place; cascade_caches_clear drops them all.
  const CssDecl* decl;
  const CssVarNode* vars;
  int16_t cq_w, em;
  int32_t cb;
  // Tell whether the compile read an em length or a percentage. Only then do em and cb take part
  // in the comparison, so one entry serves elements of different font sizes and widths when
  // neither matters.
  uint8_t em_dep, cb_dep;
  uint8_t count;
  CssDecl recs[CSS_DECL_OUT_MAX];
};
// Direct-mapped: a new declaration that lands on a used slot simply replaces it.
CompileEnt g_cc[128];
// Holds a result that must not be found again, for style attributes and attr() values. The next
// such declaration overwrites it.
CompileEnt g_cc_private;

// Lets elements with the same parent list and the same matching custom-property rules share one
// list instead of building it again.
struct EvarsEnt {
  const CssVarNode* parent;
  uint64_t fp;
  const CssVarNode* result;
};
EvarsEnt g_ev[256];
// Numbers the variable nodes. The number of the parent's first node goes into the cache index, so
// it must not restart while nodes are in use.
uint32_t g_var_seq = 0;

}  // namespace

namespace cssi {
void cascade_caches_clear() {
  // A zeroed compile entry has a null declaration, which no lookup asks for. A zeroed variable
  // entry reads as no parent, no custom rules and an empty list, which is itself the right answer
  // for that case.
  memset(g_cc, 0, sizeof g_cc);
  memset(g_ev, 0, sizeof g_ev);
}
}  // namespace cssi

// ---------------------------------------------------------------------------------------------------------------

void css_root(ComputedStyle* s) {
  // Starting style of the root, and also the base of the initial values in init_sources. What is
  // not set below starts as zero.
  memset(s, 0, sizeof *s);
  s->bg = kNone;
  s->bg_eff = 0xffffff;
  s->fill = 0xfc000000ull;
  s->font_px = 16;
  s->display = 1;
  s->flex_shrink = 100;
  // A gap of 0 is a real value, so -1 stands for not given; OP_GAP_INHERIT relies on the
  // difference.
  s->gap_col = s->gap_row = -1;
  s->grid_row_span = 1;
  for (int i = 0; i < 4; i++) s->border_color[i] = 0;
}

void css_inherit(const ComputedStyle* p, ComputedStyle* c) {
  *c = *p;
  // The whole parent was copied, so what CSS does not inherit has to be taken back, partly here
  // and partly in reset_own. A new non-inherited field needs a line in one of the two, or children
  // pick up the parent's value.
  c->bg = kNone;
  c->valign = 0, c->valign_px = 0, c->max_width_pct_frac = 0, c->max_width_calc_px = 0, c->width_auto = 0;
  c->table_fixed = 0, c->flex_grow_set = 0, c->flex_grow = 0;
  c->margin_lr_sum = 0;
  c->margin_top = c->margin_bottom = c->margin_left = c->padding_left = 0;
  c->max_width = 0, c->min_width = 0, c->min_width_pct = 0, c->min_width_zero = 0, c->max_width_pct = 0,
  c->margin_auto_both = 0;
  c->flex_shrink = 100;
  c->justify_extra = c->justify = 0;
  c->rel_kind = c->pos_kind = 0;
  c->aspect_pct = c->object_fit = c->container = 0;
  // Packs the parent's display before it is cleared: six bits of display, then grid, inline level,
  // caption and contents at bits 6 to 9. The OP_DISPLAY case unpacks the same layout for display:
  // inherit.
  c->display_inh = (uint16_t)(p->display | p->is_grid << 6 | p->inline_level << 7 | p->caption << 8 | p->contents << 9);
  c->display = 0;
  c->bg_band = c->radius_kind = c->radius_px = c->basis_kw = c->flex_shrink_kw = 0;
  c->container_name = c->container_name2 = 0;
  c->height_zero = 0;
  c->bg_from_img = 0, c->bg_before = 0;
  // The gap fields themselves are reset to -1 later, so the parent's gaps are kept apart for
  // OP_GAP_INHERIT.
  c->gap_col_inh = p->gap_col;
  c->gap_row_inh = p->gap_row;
  // inherit on a property that does not inherit by default needs the parent's own value.
  g_stash = *p;
  // Remembered by address: css_apply must get this same style object next for the keywords to see
  // the full parent.
  g_stash_child = c;
}

// ---------------------------------------------------------------------------------------------------------------
// One compiled record.

static void edge(const CssDecl* d, int font, int vw, int64_t* px, uint8_t* set, uint8_t* pct, int32_t* whole,
                 uint8_t* frac) {
  *px = to_px(d, font, vw);
  *set = !is_auto(d);
  *pct = is_pct(d);
  *whole = is_pct(d) ? (int32_t)(d->value / 100) : 0;
  *frac = is_pct(d) ? (uint8_t)((d->value % 100 + 100) % 100) : 0;
}

// Padding in pixels, not below 0. A padding over 400 px is cut to 400 only if it is also more than
// half the viewport: at a width of 1000, 450 stays and 600 becomes 400.
static int64_t pad_px(const CssDecl* d, int font, int ref, int vw) {
  int64_t v = to_px(d, font, ref);
  if (v < 0) v = 0;
  if (v > 400 && v > vw / 2) v = 400;
  return v;
}

static void apply_keyword(ComputedStyle* s, const CssDecl* d, ApplyState* st);

// Writes one compiled record into the style, or into the scratch record when its effect depends on
// other properties. Records come in cascade order and the last one wins, so a case must also undo
// what an earlier record of the same property left, as the width and max-width cases do.
void apply_one(ComputedStyle* s, const CssDecl* d, int parent_font_px, int vw, ApplyState* st) {
  if (d->kind == 5) return apply_keyword(s, d, st);
  const int64_t v = d->value;
  const int font = s->font_px;
  // Percentages here refer to the viewport width, unlike those of pxcb below.
  auto px = [&](void) { return to_px(d, font, vw); };
  // Margins and paddings: percentages of the containing block's width.
  auto pxcb = [&](void) { return to_px(d, font, g_cb); };
  switch (d->op) {
    case OP_DISPLAY: {
      // 0x400 lies just above the ten packed display bits, so it cannot be a real display value;
      // it asks for the parent's bits.
      int64_t b = v == 0x400 ? st->p_display_bits : v;
      s->display = (uint8_t)(b & 63);
      s->is_grid = b >> 6 & 1;
      s->inline_level = b >> 7 & 1;
      s->caption = b >> 8 & 1;
      s->contents = b >> 9 & 1;
      break;
    }
    case OP_COLOR:
      // This marker makes the text invisible but leaves the colour alone, so that currentcolor
      // borders still have a colour to use.
      if ((uint64_t)v == 0xfe000000ull) {
        s->text_invisible = 1;
      } else {
        s->text_invisible = 0;
        // currentcolor on the colour property itself means the parent's colour.
        s->color = (uint64_t)v == kCurrent ? g_parent_color : (uint64_t)v;
      }
      break;
    case OP_BACKGROUND_COLOR:
      if ((uint64_t)v == kCurrent) {
        s->bg_kind = 1;
        st->bg_current = 1;
      } else {
        uint64_t t = (uint64_t)v >> 24 & 0xff;
        // bg_kind is 1 for an opaque colour, none or currentcolor, and 2 for a translucent one. It
        // is taken from the declared value because blending below removes the transparency.
        s->bg_kind = (t == 0 || (uint64_t)v == kNone) ? 1 : 2;
        s->bg = blend((uint64_t)v, g_parent_bg);
        // bg_eff is what text and children actually stand on: without a background of its own, the
        // element shows the parent's.
        s->bg_eff = s->bg == kNone ? g_parent_bg : s->bg;
        st->bg_current = 0;
      }
      break;
    case OP_FONT_SIZE: {
      int64_t r;
      if (d->kind == 0) {
        // A positive plain value is pixels, a negative one a percentage of the parent's size: -120
        // with a 16 px parent gives (1920 + 50) / 100 = 19 px.
        r = v > 0 ? v : (-v * parent_font_px + 50) / 100;
      } else {
        switch (d->unit) {
          case 1: r = (v * parent_font_px + 50) / 100; break;
          case 3: r = (v * parent_font_px + 5000) / 10000; break;
          case 2: r = (v * css_rem_px + 50) / 100; break;
          // Points, rounded to the nearest pixel: 12pt is 1200, and (4800 + 150) / 300 gives 16.
          case 4: r = (v * 4 + 150) / 300; break;
          default: r = (v + 50) / 100; break;
        }
      }
      // Remembers a size of zero, which the clamp to at least 6 px on the next line would hide.
      s->font_zero = r <= 0 && v <= 0;
      s->font_px = (int16_t)clampv(r, 6, 400);
      break;
    }
    case OP_FONT_WEIGHT: {
      // Units 201 and 202 mean bolder and lighter and step from the parent's weight, so bolder
      // under 400 is 700 and under 700 is 900. Other non-zero units are the weight divided by 5:
      // 140 is 700, which keeps weights up to 1000 at 200 or less.
      int w;
      if (v == 2) w = g_weight_par;
      else if (d->unit == 201) w = g_weight_par < 350 ? 400 : g_weight_par < 550 ? 700 : 900;
      else if (d->unit == 202) w = g_weight_par < 100 ? g_weight_par : g_weight_par < 550 ? 100 : g_weight_par < 750 ? 400 : 700;
      else if (d->unit) w = d->unit * 5;
      else w = v ? 700 : 400;
      g_weight_cur = w;
      s->bold = v == 2 ? st->p_bold : w >= 600;
      break;
    }
    case OP_FONT_STYLE: s->italic = v == 2 ? st->p_italic : (uint8_t)v; break;
    case OP_FONT_MONO: s->mono = (uint8_t)v; break;
    case OP_UNDERLINE: s->underline = v == 2 ? g_parent_ul : (uint8_t)v; break;
    case OP_TEXT_ALIGN:
      s->text_align = (uint8_t)v;
      // Marks the alignment as the element's own; derive checks it when it borrows text_align to
      // place the items of a column flex container.
      s->align_set = 1;
      s->align_saved2 = 0;
      break;
    case OP_WHITE_SPACE: s->white_space = (uint8_t)v; break;
    case OP_TEXT_TRANSFORM: s->text_transform = (uint8_t)v; break;
    case OP_LIST_NONE: s->list_none = (uint8_t)v; break;
    case OP_LIST_NUMBERED: s->list_numbered = (uint8_t)v; break;
    case OP_MARGIN_TOP:
      s->margin_top = s->margin_top_copy = (int16_t)clampv(pxcb(), -4000, 4000);
      // auto comes out as 0 px above, so this flag is what distinguishes it from a margin of 0.
      st->mt_auto = is_auto(d);
      break;
    case OP_MARGIN_BOTTOM:
      s->margin_bottom = s->margin_bottom_copy = (int16_t)clampv(pxcb(), -4000, 4000);
      st->mb_auto = is_auto(d);
      break;
    case OP_MARGIN_LEFT:
      s->margin_left = (int16_t)clampv(pxcb(), -4000, 1000);
      st->ml_auto = is_auto(d);
      // Percentages are also kept in hundredths, from -99.99% to 100%, so that they can be worked
      // out again against a better-known width, as content_width does. Outside that range only the
      // pixel value remains.
      s->margin_left_pct = (int16_t)(is_pct(d) && v >= -9999 && v <= 10000 ? v : 0);
      break;
    case OP_PADDING_LEFT: s->padding_left = (int16_t)pad_px(d, font, g_cb, vw); break;
    case OP_PADDING_TOP:
    case OP_PADDING_BOTTOM: {
      int i = d->op - OP_PADDING_TOP;
      int16_t* f = i ? &s->padding_bottom : &s->padding_top;
      // 0x9c4 is 2500, or 25%. From there on a vertical percentage padding is taken as the way to
      // hold an aspect ratio: 56.25% leaves 56 in pct_pad and no pixel padding.
      if (is_pct(d) && v >= 0x9c4) {
        st->pct_pad[i] = (uint8_t)clampv(v / 100, 0, 250);
        *f = 0;
      } else {
        st->pct_pad[i] = 0;
        *f = (int16_t)pad_px(d, font, g_cb, vw);
        if (i) st->pb_px = *f;
      }
      break;
    }
    case OP_VISIBILITY: s->hidden = v == 2 ? st->p_hidden : (uint8_t)v; break;
    case OP_POSITION: st->position = (uint8_t)v; break;
    case OP_LEFT:
      edge(d, font, vw, &st->left_px, &st->left_set, &st->left_pct, &st->pct_whole[0], &st->pct_frac[0]); break;
    case OP_TOP: edge(d, font, vw, &st->top_px, &st->top_set, &st->top_pct, &st->pct_whole[1], &st->pct_frac[1]); break;
    case OP_RIGHT:
      edge(d, font, vw, &st->right_px, &st->right_set, &st->right_pct, &st->pct_whole[2], &st->pct_frac[2]);
      break;
    case OP_BOTTOM:
      edge(d, font, vw, &st->bottom_px, &st->bottom_set, &st->bottom_pct, &st->pct_whole[3], &st->pct_frac[3]);
      break;
    case OP_WIDTH: {
      st->width_px = px();
      // Only true pixel widths count here, not em or points, so the tests for 0 or 1 px boxes in
      // derive do not fire on font-relative sizes.
      st->width_is_px = d->kind == 1 && d->unit == 0;
      // Whole percents and hundredths are stored apart: 33.33% gives 33 and 33. Values over 100%
      // are cut to 100 with no fraction.
      s->width_pct = is_pct(d) && v > 0 ? (uint8_t)(v >= 10001 ? 100 : v / 100) : 0;
      s->width_pct_frac = s->width_pct >= 1 && s->width_pct <= 99 ? (uint8_t)(v % 100) : 0;
      // Cleared so that the pixel part of an earlier calc() does not survive. The record that sets
      // it must therefore come after the width record.
      s->width_calc_px = 0;
      s->width_px = abs_unit(d) ? (int16_t)clampv(px(), -32000, 4000) : 0;
      s->width_zero = d->kind == 1 && v == 0 && !is_pct(d) && !is_auto(d);
      s->width_auto = is_auto(d);
      break;
    }
    case OP_HEIGHT:
      st->height_px = px();
      st->height_is_px = d->kind == 1 && d->unit == 0;
      s->height_px = abs_unit(d) ? (int16_t)clampv(px(), 0, 4000) : 0;
      s->height_pct = is_pct(d) && v > 0 ? (uint8_t)(v >= 10000 ? 100 : v / 100) : 0;
      s->height_zero = d->kind == 1 && v == 0 && !is_pct(d) && !is_auto(d);
      break;
    case OP_CLIPPED: st->clipped = 1; break;
    case OP_VERTICAL_ALIGN:
      // Two values in one: the low four bits are the alignment, the bits above go to valign_extra.
      // OP_JUSTIFY_CONTENT is packed in the same way.
      s->valign = (uint8_t)(v & 15);
      s->valign_extra = (uint8_t)(v >> 4);
      break;
    case OP_FADE: st->fade = (uint8_t)v; break;
    case OP_FLOAT: s->float_side = v == 0xff ? st->p_float : (uint8_t)v; break;
    case OP_CLEAR: s->clear_side = (uint8_t)v; break;
    case OP_FLEX_DIRECTION:
      s->flex_column = v & 1;
      s->flex_reverse = v >> 1 & 1;
      break;
    case OP_MARGIN_RIGHT:
      st->mr_px = (int32_t)clampv(pxcb(), -4000, 1000);
      st->mr_auto = is_auto(d);
      s->margin_right_pct = (int16_t)(is_pct(d) && v >= -9999 && v <= 10000 ? v : 0);
      if (!s->margin_right_pct) s->margin_right = (int16_t)st->mr_px;
      break;
    case OP_PADDING_RIGHT: {
      int64_t p = pxcb();
      if (p < 0) p = 0;
      // The limit is the larger of 400 px and half the viewport; 802 is the first even width whose
      // half exceeds 400.
      int64_t lim = vw >= 802 ? vw / 2 : 400;
      st->pr_px = (int32_t)(p > lim ? lim : p);
      break;
    }
    case OP_MAX_WIDTH:
      if (is_auto(d) || d->kind != 1) {
        s->max_width = 0, s->max_width_pct = 0, s->max_width_pct_frac = 0;
      } else if (is_pct(d)) {
        s->max_width = 0;
        // At 100% or more the fraction is dropped; below zero both parts become 0, which reads as
        // no limit.
        s->max_width_pct = (uint8_t)(v >= 10000 ? 100 : clampv(v / 100, 0, 100));
        s->max_width_pct_frac = v >= 10000 ? 0 : (uint8_t)clampv(v % 100, 0, 99);
      } else {
        s->max_width_pct = 0, s->max_width_pct_frac = 0;
        s->max_width = (int16_t)clampv(px(), -32000, 4000);
      }
      break;
    case OP_MIN_WIDTH:
      s->min_width_zero = d->kind == 1 && v == 0 && !is_auto(d);
      if (is_pct(d) || is_auto(d)) {
        s->min_width = 0;
        s->min_width_pct = is_pct(d) ? (uint8_t)(v >= 10100 ? 100 : clampv(v / 100, 0, 100)) : 0;
      } else {
        s->min_width_pct = 0;
        s->min_width = (uint16_t)clampv(px(), 0, 4000);
      }
      break;
    case OP_TABLE_LAYOUT: s->table_fixed = (uint8_t)v; break;
    case OP_FLEX_GROW:
      s->flex_grow_set = v > 0;
      s->flex_grow = (uint16_t)clampv(v, 0, 30000);
      break;
    case OP_FLEX_SHRINK_KW: s->flex_shrink_kw = (uint8_t)v; break;
    case OP_FILL: s->fill = (uint64_t)v; break;
    case OP_RADIUS_KIND: s->radius_kind = (uint8_t)v; break;
    case OP_BG_BAND: s->bg_band = (uint8_t)v; break;
    // The record carries a pointer and the style keeps only that, so the string has to live as
    // long as the style. The same holds for the mask image, the area table and the track list.
    case OP_BG_IMAGE: s->bg_image = (const char*)(intptr_t)v; break;
    case OP_MASK_IMAGE: s->mask_image = (const char*)(intptr_t)v; break;
    case OP_AREAS_SLOT:
      // The slot number is in the bits from 16 up and the value in the low 16. The range test
      // keeps the slot between 0 and 7, so a bad value cannot write outside those slots.
      if (v >= 0 && v < 0x80000) s->areas_slot[v >> 16] = (int16_t)(v & 0xffff);
      break;
    case OP_GRID_COLS_N: s->grid_cols_n = (int16_t)v; break;
    case OP_GRID_AREA:
      s->grid_area = (int16_t)(v & 0xffff);
      s->grid_area_flag = v >> 16 & 1;
      break;
    case OP_JUSTIFY_CONTENT:
      s->justify = (uint8_t)(v & 15);
      s->justify_extra = (uint8_t)(v >> 4);
      break;
    case OP_FLEX_WRAP:
      s->flex_wrap = v != 0;
      s->wrap_reverse = v == 2;
      break;
    case OP_SCROLL_X: s->scroll_x = (uint8_t)v; break;
    case OP_MAX_HEIGHT:
      s->max_height_px = abs_unit(d) ? (uint16_t)clampv(px(), 0, 4000) : 0;
      st->max_height_zero = d->kind == 1 && !is_pct(d) && !is_auto(d) && px() < 1;
      s->max_height_pct = is_pct(d) ? (uint8_t)(v >= 10000 ? 100 : clampv(v / 100, 0, 100)) : 0;
      break;
    case OP_GRID_COLS:
      // Below 512 the value is a fixed column count. Otherwise bits 9 to 23 hold a column width
      // and bits 24 to 28 a limit, and the count follows from the viewport: at 1000 px, columns of
      // 250 give 4, or 3 with a limit of 3.
      if (v < 512) {
        s->grid_cols = (uint8_t)(v & 0x7f);
        s->col_width = 0;
      } else {
        int64_t w = v >> 9 & 0x7fff;
        // A width of zero would divide by zero below, so 150 px stands in for it.
        if (!w) w = 150;
        int64_t n = vw / w;
        int64_t cap = v >> 24 & 31;
        if (cap && n > cap) n = cap;
        s->grid_cols = (uint8_t)clampv(n, 1, 12);
        s->col_width = (uint16_t)(w > 2000 ? 2000 : w);
      }
      s->col_count_max = (uint8_t)(v >> 24 & 31);
      // Bit 8 has to be set for either flag; bit 7 then chooses 2 over 1.
      s->col_flags = !(v & 0x100) ? 0 : (v & 0x80) ? 2 : 1;
      break;
    case OP_GRID_COL_SPAN: s->grid_col_span = (uint8_t)v; break;
    case OP_GRID_ROW: {
      int64_t line = v & 0xff;
      s->grid_row = line <= 100 ? (uint8_t)line : 0;
      // Bit 16 means that the record names only the start line, so a span set earlier is kept.
      if (!(v & 0x10000)) s->grid_row_span = (uint8_t)(v >> 8 & 0xff);
      break;
    }
    case OP_GRID_COL: s->grid_col = (uint8_t)(v & 0xff); break;
    case OP_FLEX_BASIS:
      if (is_pct(d)) {
        s->basis_pct = (uint8_t)(v >= 10000 ? 100 : clampv(v / 100, 0, 100));
        s->basis_pct_frac = v >= 10000 ? 0 : (uint8_t)clampv(v % 100, 0, 99);
      } else {
        s->basis_px = (int16_t)clampv(px(), 0, 4000);
      }
      s->basis_calc_px = 0;
      break;
    case OP_WIDTH_CALC_PX: s->width_calc_px = (int16_t)v; break;
    case OP_BASIS_CALC_PX: s->basis_calc_px = (int16_t)v; break;
    case OP_MIN_WIDTH_CALC_PX: s->min_width_calc_px = (int16_t)v; break;
    case OP_MAX_WIDTH_CALC_PX: s->max_width_calc_px = (int16_t)v; break;
    case OP_TEXT_INDENT: s->text_indent_flag = (uint8_t)v; break;
    case OP_ALIGN_SELF: s->align_self = (uint8_t)v; break;
    case OP_ALIGN_ITEMS:
      s->items_center = v == 1;
      s->items_align = v < 2 ? 0 : (uint8_t)(v - 1);
      break;
    case OP_CONTENT: break;
    case OP_GAP_COL: s->gap_col = (int16_t)clampv(px(), 0, 200); break;
    case OP_BORDER_WIDTH_TOP: case OP_BORDER_WIDTH_RIGHT: case OP_BORDER_WIDTH_BOTTOM: case OP_BORDER_WIDTH_LEFT: {
      int64_t w = px();
      // A thin but non-zero width still draws a line: 0.4px truncates to 0 and is raised to 1.
      if (d->value > 0 && w < 1) w = 1;
      st->bw[d->op - OP_BORDER_WIDTH_TOP] = (int32_t)clampv(w, 0, 200);
      break;
    }
    case OP_BORDER_COLOR_TOP: case OP_BORDER_COLOR_RIGHT: case OP_BORDER_COLOR_BOTTOM: case OP_BORDER_COLOR_LEFT:
      st->bc[d->op - OP_BORDER_COLOR_TOP] = (uint64_t)v; break;
    case OP_BORDER_STYLE_TOP: case OP_BORDER_STYLE_RIGHT: case OP_BORDER_STYLE_BOTTOM: case OP_BORDER_STYLE_LEFT: {
      int i = d->op - OP_BORDER_STYLE_TOP;
      // Only a value of 1 draws the border. Value 2 also sets the side's bit in border_none_bits,
      // and other values clear it.
      st->bs_on[i] = v == 1;
      if (v == 2) s->border_none_bits |= (uint8_t)(1 << i);
      else s->border_none_bits &= (uint8_t)~(1 << i);
      break;
    }
    case OP_BOX_SIZING: s->border_box = v == 2 ? g_parent_bbox : (uint8_t)v; break;
    case OP_CLIPS:
      s->clips = v != 0;
      s->overflow_hidden = v == 2;
      break;
    case OP_BG_IMAGE2:
      s->bg_image2 = (const char*)(intptr_t)v;
      s->bg_image2_repeat_x = d->unit;
      break;
    case OP_ASPECT_RATIO: s->aspect_pct = (uint8_t)clampv(v, 0, 250); break;
    case OP_LINE_HEIGHT:
      if (d->kind == 0) {
        s->line_px = 0;
        // A negative plain value is a percentage of the font size, to be resolved later; zero or
        // more leaves both fields 0, meaning no line height of its own.
        s->line_pct = v < 0 ? (uint16_t)clampv(-v, 0, 65535) : 0;
      } else {
        int64_t l;
        // A percentage refers to the element's own font size, not to a width: 150% of 16 px is
        // 15000 * 16 / 10000 = 24 px.
        if (d->unit == 3) l = v * font / 10000;
        else l = to_px(d, font, vw);
        if (l > 400) l = 400;
        // Less than a pixel is stored as -1 because 0 already means that no pixel height was
        // given.
        s->line_px = (int16_t)(l < 1 ? -1 : l);
        s->line_pct = 0;
      }
      break;
    case OP_MIN_HEIGHT:
      s->min_height = abs_unit(d) ? (uint16_t)clampv(px(), 0, 4000) : 0;
      s->min_height_full = is_pct(d) && v >= 10000;
      break;
    case OP_ORDER: s->order = (int16_t)v; break;
    case OP_JUSTIFY_ITEMS: s->justify_items = (uint8_t)v; break;
    case OP_PLACE_KW: s->place_kw = (uint8_t)v; break;
    case OP_ALIGN_CONTENT:
      s->content_center = v == 1;
      st->align_content = v != 0;
      break;
    case OP_GAP_ROW: {
      int64_t p = px();
      s->gap_row = (int16_t)clampv(p, 0, 200);
      // Taken from the unclamped length, since the clamp to 200 above would lose it.
      s->gap_row_big = p >= 1000;
      break;
    }
    case OP_GRID_AUTO_FLOW: s->auto_flow_column = (uint8_t)v; break;
    case OP_GRID_ROWS_N: s->grid_rows_n = (uint8_t)clampv(v, 0, 50); break;
    case OP_ROW_PX_0: case OP_ROW_PX_1: case OP_ROW_PX_2: case OP_ROW_PX_3:
      s->row_px[d->op - OP_ROW_PX_0] = d->kind == 0 ? 0 : (uint16_t)clampv(px(), 0, 2000);
      break;
    case OP_GRID_AUTO_ROWS: s->auto_rows_px = d->kind == 0 ? 0 : (uint16_t)clampv(px(), 0, 2000); break;
    case OP_Z_INDEX: s->z_index = (int16_t)v; break;
    case OP_BG_POS_X: case OP_BG_POS_Y: {
      int i = d->op - OP_BG_POS_X;
      int64_t p = is_pct(d) ? v / 100 : px();
      (i ? s->bg_pos_y : s->bg_pos_x) = (int16_t)clampv(p, -4000, 4000);
      // Percentages and pixels share one field; bit 0 for x and bit 1 for y tell which it holds,
      // so the bit must be updated with every new position.
      if (is_pct(d)) s->bg_pos_pct_bits |= (uint8_t)(1 << i);
      else s->bg_pos_pct_bits &= (uint8_t)~(1 << i);
      s->bg_pos_set = 1;
      break;
    }
    case OP_BG_SIZE_W: case OP_BG_SIZE_H: {
      int64_t p = d->kind == 0 || is_auto(d) ? 0 : px();
      (d->op == OP_BG_SIZE_W ? s->bg_size_w : s->bg_size_h) = p >= 0 && p < 4001 ? (uint16_t)p : 0;
      break;
    }
    case OP_BG_SIZE_KW:
      s->bg_size_kw = (uint8_t)v;
      // A keyword replaces an explicit size. Value 0 leaves the sizes alone, so it may follow
      // them.
      if (v) s->bg_size_w = s->bg_size_h = 0;
      break;
    case OP_SCROLL_Y: s->scroll_y = (uint8_t)v; break;
    case OP_GRID_AREAS: s->grid_areas = (const void*)(intptr_t)v; break;
    case OP_TRACK_LIST: s->track_list = (const void*)(intptr_t)v; break;
    case OP_LETTER_SPACING: s->letter_px = d->kind == 0 ? 0 : (int8_t)clampv(px(), -4, 20); break;
    case OP_GAP_INHERIT: {
      // Bit 1 selects the column gap, bit 2 the row gap, and bit 4 restricts both to gaps that are
      // still -1.
      bool only_unset = v & 4;
      if ((v & 1) && (!only_unset || s->gap_col < 0)) s->gap_col = s->gap_col_inh;
      if ((v & 2) && (!only_unset || s->gap_row < 0)) s->gap_row = s->gap_row_inh;
      break;
    }
    case OP_FLEX_SHRINK: s->flex_shrink = (uint16_t)clampv(v, 0, 30000); break;
    case OP_BASIS_KW:
      s->basis_kw = (uint8_t)v;
      if (v) s->basis_px = 0, s->basis_pct = 0;
      break;
    case OP_COLUMN_COUNT: s->col_count_css = (uint8_t)v; break;
    case OP_COLUMN_WIDTH: s->col_width_css = d->kind == 0 ? 0 : (uint16_t)clampv(px(), 0, 2000); break;
    case OP_WRITING_MODE: s->vertical_text = (uint8_t)v; break;
    case OP_TRANSFORM_BITS: st->transform_bits = (uint8_t)v; break;
    case OP_GRID_LINE_NAME: s->grid_line_name = (uint64_t)v; break;
    case OP_GRID_ROW_END:
      // With bit 0x100 the low byte is a span. Otherwise it is an end line, which needs a start
      // line set before: start 2 and end 5 give a span of 3, and an end at or before the start is
      // ignored.
      if (v & 0x100) s->grid_row_span = (uint8_t)(v & 0xff);
      else if (s->grid_row && s->grid_row < v) s->grid_row_span = (uint8_t)(v - s->grid_row);
      break;
    case OP_TRANSLATE_X:
      // The lowest bit says percent and the rest is twice the amount. Taking the bit off first
      // keeps the halving exact for negative values: -99 becomes -100 / 2 = -50 percent.
      st->trans_x = (int32_t)((v - (v & 1)) / 2);
      st->trans_x_pct = v & 1;
      st->translated = 1;
      break;
    case OP_TRANSLATE_Y:
      st->trans_y = (int32_t)((v - (v & 1)) / 2);
      st->trans_y_pct = v & 1;
      break;
    case OP_LINE_CLAMP: s->line_clamp = (uint8_t)v; break;
    case OP_OLD_BOX: st->old_box = (uint8_t)v; break;
    case OP_ROTATED: s->rotated = (uint8_t)v; break;
    case OP_TRANSFORMED: s->transformed = (uint8_t)v; break;
    case OP_RADIUS_PX: st->radius_px = (int32_t)v; break;
    // Stored one higher than the spacing, so that 0 can mean not given while a spacing of 0 px is
    // 1.
    case OP_BORDER_SPACING: s->spacing_px1 = (int16_t)(clampv(px(), 0, 100) + 1); break;
    case OP_BORDER_COLLAPSE: s->collapse = (uint8_t)v; break;
    case OP_CELLPADDING: s->cellpadding = (int16_t)v; break;
    case OP_OVERFLOW_Y_HIDDEN:
      // Zero does not clear clips, because the other overflow axis may have set it.
      if (v) s->clips = 1;
      s->overflow_y_hidden = v == 2;
      break;
    case OP_FONT_SERIF: s->serif = (uint8_t)v; break;
    case OP_ITEMS_BASELINE: s->items_baseline = (uint8_t)v; break;
    // The width also sets the height, which makes the mask square unless a height record follows.
    // That record has to come second.
    case OP_MASK_SIZE_W: s->mask_w = s->mask_h = (uint16_t)clampv(px(), 0, 512); break;
    case OP_MASK_SIZE_H: s->mask_h = (uint16_t)clampv(px(), 0, 512); break;
    case OP_BLUR: st->blur_px = (int32_t)v; break;
    case OP_ANIMATED: st->animated = (uint8_t)v; break;
    case OP_WIDTH_CONTENT: s->width_content = (uint8_t)v; break;
    // Bits 16 and 17 pick the edge in the order left, top, right, bottom; the low 16 bits are
    // signed pixels.
    case OP_EDGE_CALC_PX: st->edge_calc_px[(v >> 16) & 3] = (int16_t)(v & 0xffff); break;
    case OP_HEIGHT_CALC: {
      // Ten bits of percent at bit 16, its sign at bit 26 and signed pixels in the low 16 bits. A
      // height of 100% - 50px is 100 in the percent bits and 0xffce below, which reads back as 100
      // and -50.
      int pct = (int)(v >> 16 & 0x3ff);
      s->calc_h_pct = (int16_t)(v >> 26 & 1 ? -pct : pct);
      s->calc_h_px = (int16_t)(v & 0xffff);
      s->calc_h_set = v != 0;
      // A calc() height replaces a pixel height given earlier; otherwise derive would still clamp
      // and test the old one.
      if (v) s->height_px = 0, s->height_zero = 0;
      break;
    }
    case OP_BG_REPEAT: s->bg_repeat = (uint8_t)v; break;
    case OP_BG_FIXED: s->bg_fixed = (uint8_t)v; break;
    case OP_VALIGN_PX: s->valign_px = d->kind == 0 ? 0 : (int16_t)clampv(px(), -500, 500); break;
    case OP_TEXT_SHADOW:
      if (!v) {
        s->tshadow_color = 0, s->tshadow_x = s->tshadow_y = 0;
      } else {
        // The added bit above the RGB part keeps a black shadow from being 0, which means no
        // shadow.
        s->tshadow_color = ((uint64_t)v & 0xffffff) | 0x1000000;
        // Offsets are stored with 0x80 added so that they fit an unsigned byte: 0x83 reads back as
        // 3 and 0x7e as -2.
        s->tshadow_x = (int8_t)(d->unit ^ 0x80);
        s->tshadow_y = (int8_t)(((uint64_t)v >> 24 & 0xff) ^ 0x80);
      }
      break;
    case OP_BG_CLIP_TEXT: s->bg_clip_text = (uint8_t)v; break;
    case OP_CONTAINER_TYPE: s->container = v != 0; break;
    case OP_CONTAINER_NAME: s->container_name = (uint64_t)v; break;
    case OP_TRANSFORM_ORIGIN: s->origin_bottom_left = v != 0; break;
    case OP_GRID_AUTO_COLS: s->auto_cols_px = d->kind == 0 ? 0 : (uint16_t)clampv(px(), 0, 2000); break;
    case OP_ROWS_COLLAPSED: st->rows_collapsed = (uint8_t)v; break;
    case OP_CONTENT_VISIBILITY: st->cv_hidden = (uint8_t)v; break;
    case OP_GRID_COL_END: s->grid_col_end = (uint8_t)v; break;
    case OP_OBJECT_FIT: s->object_fit = (uint8_t)v; break;
    case OP_FADES_IN: st->fades_in = (uint8_t)v; break;
    case OP_HEIGHT_CONTENT: s->height_content = (uint8_t)v; break;
    case OP_APPEARANCE: s->appearance = (uint8_t)v; break;
    case OP_BOX_SHADOW: s->shadow = (uint8_t)v; break;
    case OP_BOX_SHADOW_COLOR: s->shadow_color = (uint64_t)v; break;
    case OP_ICON_FONT: s->icon_font = (uint8_t)v; break;
    case OP_CONTAINER_NAME2: s->container_name2 = (uint64_t)v; break;
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Custom properties of the element and the raw declarations resolved against it.

void evars_build(ComputedStyle* s, const CssMatch* m, int n, const CssDecl* inl, int n_inl, CssSheet* author) {
  // Gives the element its variable list: the parent's nodes with its own put in front. Without an
  // author sheet the inherited list stays as it is.
  if (!author) return;
  const CssVarNode* parent = s->vars;
  // Fingerprint of the matching rules that hold custom properties. Their order matters to it, so m
  // has to be sorted already.
  uint64_t h = 0;
  for (int i = 0; i < n; i++)
    if (m[i].rule->decls && (m[i].rule->decls->flags & CSS_DB_CUSTOM)) h = h * 31 + m[i].key + 1;
  bool use_cache = true;
  // Custom properties in the style attribute are not part of the fingerprint, so such an element
  // neither reads nor fills the cache.
  for (int i = 0; i < n_inl; i++)
    if (inl[i].kind == 4) use_cache = false;
  uint32_t pseq = parent ? parent->seq : 0;
  uint32_t idx = (uint32_t)((((uint64_t)pseq * 0x9e37) ^ h) * 0x9e3779b1u) >> 8 & 0xff;
  if (use_cache && g_ev[idx].fp == h && g_ev[idx].parent == parent ) {
    s->vars = g_ev[idx].result;
    return;
  }
  // The parent's nodes are shared, not copied. A node must not be changed once linked, since
  // siblings and children may point to it.
  const CssVarNode* list = parent;
  auto push = [&](const CssDecl& d) {
    if (d.kind != 4) return true;
    // New nodes go in front, so a later declaration of a name stands before an earlier or
    // inherited one. If the zone is out of memory the loops stop and what was linked so far is
    // used.
    CssVarNode* node = (CssVarNode*)zone_alloc(author->zone, sizeof(CssVarNode));
    if (!node) return false;
    const char* name = (const char*)(intptr_t)d.value;
    size_t nl = strlen(name);
    node->next = const_cast<CssVarNode*>(list);
    node->hash = css_hash(name, nl);
    // The declaration text is the name, a zero byte, then the value. The node points into it
    // without copying, so the text must outlive the node.
    node->value = name + nl + 1;
    node->seq = ++g_var_seq;
    list = node;
    return true;
  };
  bool ok = true;
  for (int i = 0; i < n && ok; i++) {
    const CssDeclBlock* b = m[i].rule->decls;
    if (!b || !(b->flags & CSS_DB_CUSTOM)) continue;
    for (int k = 0; k < b->count && ok; k++) ok = push(b->d[k]);
  }
  for (int i = 0; i < n_inl && ok; i++) ok = push(inl[i]);
  s->vars = list;
  // An element without custom rules gets here with the parent's own list, and caching that is just
  // as valid.
  if (use_cache) g_ev[idx] = {parent, h, list};
}

// Compiles a raw record against the element: var(), then attr(), then the declaration compiler.
static int raw_compile(const CssDecl* d, const CssVarNode* vars, CssDecl* out) {
  // The record's text is the property name, a zero byte and the value. Returns the number of
  // records written to out, which needs room for CSS_DECL_OUT_MAX of them; 0 means that the
  // declaration has no effect.
  const char* name = (const char*)(intptr_t)d->value;
  size_t nl = strlen(name);
  const char* val = name + nl + 1;
  int vl = (int)strlen(val);
  char sub[1024];
  char sub2[1024];
  const char* cur = val;
  int cl = vl;
  if (memmem(val, (size_t)vl, "var(", 4)) {
    // The list is passed through a global, which is put back so that nested or later work does not
    // see this element's variables.
    const CssVarNode* saved = evars_cur;
    evars_cur = vars;
    int r = var_subst(g_author, val, vl, sub, (int)sizeof sub, 0);
    evars_cur = saved;
    if (r <= 0) cur = "unset", cl = 5;  // invalid at computed-value time
    else cur = sub, cl = r;
  }
  // Runs on the result of var(), so an attr() that comes out of a variable is replaced as well.
  if (ifind(cur, cur + cl, "attr(")) {
    int r = attr_subst(cur, cl, sub2);
    if (r <= 0) cur = "unset", cl = 5;
    else cur = sub2, cl = r;
  }
  CssDecl tmp[CSS_DECL_OUT_MAX];
  CssSheet* saved_sheet = decl_sheet;
  decl_sheet = g_author;
  // The viewport width is swapped for the author sheet's while compiling and restored on the one
  // way out below; an early return added in between would leave it wrong.
  int saved_vw = g_vw;
  g_vw = g_author ? g_author->viewport_w : 640;
  int c = compile_decl(name, (int)nl, cur, cl, d->important, tmp);
  // A substituted value the property does not take makes the declaration unset, not absent.
  if (c == 0 && cur != val) c = compile_decl(name, (int)nl, "unset", 5, d->important, tmp);
  g_vw = saved_vw;
  decl_sheet = saved_sheet;
  for (int i = 0; i < c; i++) {
    out[i] = tmp[i];
    // The importance belongs to the whole declaration, so each record that a shorthand expands to
    // gets it.
    out[i].important = d->important;
  }
  return c;
}

void apply_decls(ComputedStyle* s, const CssDecl* decls, int count, int importance, int font_pass,
                 int parent_font_px, int vw, ApplyState* st) {
  // Applies the records that match both the importance and the pass. css_apply calls it four times
  // for the same records, so one that fits none of these tests is simply left for another call.
  for (int i = 0; i < count; i++) {
    const CssDecl* d = &decls[i];
    if (d->important != importance || d->kind == 4) continue;
    if (d->kind != 3) {
      // Font size records run only in the font pass and the others only in the second one.
      if ((d->op == OP_FONT_SIZE) == (font_pass != 0)) apply_one(s, d, parent_font_px, vw, st);
      continue;
    }
    // A raw font shorthand (op 4) compiles to its size and to other parts: the size applies in the font-size
    // pass, the rest in the second pass, as for a shorthand compiled with its sheet.
    const char* name = (const char*)(intptr_t)d->value;
    if (font_pass ? d->op != OP_FONT_SIZE : (d->op == OP_FONT_SIZE && !ieq(name, (int)strlen(name), "font"))) continue;
    const char* val = name + strlen(name) + 1;
    // Style attribute records sit at stack addresses that the next element reuses for other text,
    // and attr() depends on the element, so neither may be found by address in the shared cache.
    bool priv = (d >= g_inline_lo && d < g_inline_hi) || strstr(val, "attr(");
    // The nearest container width is part of the key because lengths in a raw value may depend on
    // it; -1 stands for no container.
    int16_t cqw = css_cq_n > 0 ? css_cq_wd[0] : -1;
    // em inside calc() counts the element's font size (the parent's for the font size itself).
    int16_t em = (int16_t)(font_pass ? parent_font_px : s->font_px);
    g_calc_em_px = em;
    g_calc_pct_ref = g_cb;
    CompileEnt* e;
    if (priv) {
      e = &g_cc_private;
      e->count = (uint8_t)raw_compile(d, s->vars, e->recs);
    } else {
      // Both addresses have their low bits shifted off, as aligned objects hardly differ there.
      e = &g_cc[(((uintptr_t)s->vars >> 4) ^ ((uintptr_t)d >> 3)) & 127];
      // The font size is part of the key only for values whose calc() read an em length.
      if (e->decl != d || e->vars != s->vars || e->cq_w != cqw || (e->em_dep && e->em != em) ||
          (e->cb_dep && e->cb != g_cb)) {
        e->decl = d;
        e->vars = s->vars;
        e->cq_w = cqw;
        e->em = em;
        e->cb = g_cb;
        // Cleared just before compiling and read just after, so the two flags describe this value
        // alone.
        g_calc_em_seen = 0;
        g_calc_pct_seen = 0;
        e->count = (uint8_t)raw_compile(d, s->vars, e->recs);
        e->em_dep = g_calc_em_seen != 0;
        e->cb_dep = g_calc_pct_seen != 0;
      }
    }
    // Reset so that a compile outside this loop does not take this element's font size or width.
    g_calc_em_px = 0;
    g_calc_pct_ref = 0;
    CssDecl recs[CSS_DECL_OUT_MAX];
    int n = e->count;
    memcpy(recs, e->recs, sizeof(CssDecl) * (size_t)n);
    // The pass is checked again here because a shorthand such as font yields the size and other
    // properties in one go. Records still raw after compiling are skipped.
    for (int k = 0; k < n; k++)
      if (recs[k].kind != 3 && recs[k].kind != 4 && (recs[k].op == OP_FONT_SIZE) == (font_pass != 0))
        apply_one(s, &recs[k], parent_font_px, vw, st);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The cascade.

namespace {

int g_want = 0;  // the pseudo-element being styled

// Fields that every element starts afresh.
void reset_own(ComputedStyle* s) {
  // Runs after the parent's values have been saved and before the first declaration. Inherited
  // fields such as colour, font and text alignment are left out on purpose, and bg_eff too, so it
  // keeps the parent's background until a colour is applied.
  s->display = 0, s->bg = kNone, s->bg_kind = 0, s->width_pct = 0, s->width_px = 0, s->valign_extra = 0;
  s->radius_kind = 0, s->radius_px = 0, s->bg_band = 0, s->col_width = 0, s->col_count_max = 0;
  s->flex_to_block = 0, s->height_content = 0, s->width_content = 0, s->appearance = 0, s->shadow = 0;
  s->pinned_top = 0, s->calc_h_set = 0;
  s->margin_top = s->margin_bottom = s->margin_left = s->padding_left = 0;
  s->mask_w = s->mask_h = 0, s->bg_image = nullptr, s->mask_image = nullptr, s->height_px = 0, s->height_pct = 0;
  s->auto_left = s->auto_right = 0, s->items_center = 0, s->items_align = 0, s->wrap_reverse = 0;
  s->padding_right = 0, s->max_height_px = 0, s->max_height_pct = 0, s->min_height = 0, s->min_height_full = 0;
  s->overflow_hidden = s->overflow_y_hidden = 0, s->is_grid = 0, s->grid_cols = 0, s->col_flags = 0;
  s->grid_col_end = s->grid_col_span = s->grid_row = s->grid_col = 0;
  s->grid_area = 0, s->grid_area_flag = 0, s->grid_cols_n = 0;
  memset(s->areas_slot, 0, sizeof s->areas_slot);
  s->track_list = nullptr, s->grid_areas = nullptr;
  s->height_zero = s->height_from_min = s->width_zero = s->width_auto = 0;
  s->bg_pos_x = s->bg_pos_y = 0, s->bg_pos_pct_bits = s->bg_pos_set = 0, s->bg_repeat = s->bg_fixed = 0;
  s->bg_size_w = s->bg_size_h = 0, s->bg_size_kw = 0, s->scroll_y = 0;
  s->grid_row_span = 1, s->grid_line_name = 0, s->basis_px = 0, s->basis_pct = 0, s->basis_kw = 0;
  s->flex_grow = 0, s->origin_bottom_left = 0, s->line_clamp = 0, s->transformed = 0, s->rotated = 0;
  s->flex_shrink = 100, s->align_saved = 0, s->width_calc_px = 0, s->basis_calc_px = 0, s->basis_pct_frac = 0;
  s->width_pct_frac = 0, s->align_set = 0, s->align_self = 0, s->order = 0, s->place_kw = 0, s->content_center = 0;
  s->gap_row = -1, s->justify_items = 0, s->col_count_css = 0, s->col_width_css = 0, s->z_index = 0, s->gap_col = -1;
  s->gap_row_big = 0, s->auto_flow_column = 0, s->grid_rows_n = 0, s->border_none_bits = 0, s->aspect_pct = 0;
  s->object_fit = 0, s->bg_image2 = nullptr, s->max_width_pct_frac = 0, s->min_width_calc_px = 0;
  s->max_width_calc_px = 0, s->contents = 0, s->flex_wrap = 0, s->scroll_x = 0, s->flex_item_fix = 0;
  s->margin_right = 0, s->margin_right_pct = 0, s->margin_left_pct = 0, s->max_width = 0, s->max_width_pct = 0;
  s->min_width = 0, s->min_width_pct = 0, s->min_width_zero = 0;
  s->float_side = 0, s->clear_side = 0, s->flex_column = 0, s->inline_level = 0, s->caption = 0;
  s->border_box = 0, s->clips = 0, s->margin_top_copy = s->margin_bottom_copy = 0;
  s->padding_top = s->padding_bottom = 0, memset(s->row_px, 0, sizeof s->row_px), s->auto_rows_px = 0;
  s->auto_cols_px = 0, s->flex_reverse = 0;
}

void pass(ComputedStyle* s, const CssMatch* m, int from, int to, int imp, int font, int pfont, int vw,
          ApplyState* st) {
  // Applies matches from..to of the sorted list. The block flags let rules without important or
  // font-size declarations be skipped without reading their records.
  for (int i = from; i < to; i++) {
    // The bits of the key from 48 up are zero for user-agent rules. revert needs to know the
    // origin of the record being applied.
    g_author_rec = (m[i].key >> 48) != 0;
    const CssDeclBlock* b = m[i].rule->decls;
    if (!b || !b->count) continue;
    if (imp && !(b->flags & CSS_DB_IMPORTANT)) continue;
    if (font && !(b->flags & CSS_DB_FONT_SIZE)) continue;
    apply_decls(s, b->d, b->count, imp, font, pfont, vw, st);
  }
}

int border_px(const ApplyState& st, int i) {
  // The used width of one side: 0 without a visible style, and 3 px, the usual medium width, where
  // a style is set but no width was given.
  if (!st.bs_on[i]) return 0;
  return st.bw[i] < 0 ? 3 : st.bw[i];
}

void derive(ComputedStyle* s, ApplyState& st, int vw, bool inline_fade0) {
  // Position codes as used below: 1 is absolute, 4 fixed and 2 relative. The numbered steps run in
  // this order because later ones read what earlier ones changed.
  const bool absfix = st.position == 1 || st.position == 4;
  // 1. Colours.
  if ((s->color >> 24 & 0xff) && s->color != kNone) s->color = blend(s->color, s->bg_eff);
  // Follows the blending above, so that a currentcolor background gets the flattened colour.
  // Invisible text has no usable colour and leaves the background alone.
  if (st.bg_current && !s->text_invisible) s->bg = s->bg_eff = s->color;
  // 2. A mask paints in the background colour.
  if (s->mask_image) {
    // The background moves to the mask and the box itself paints none, so its content stands on
    // the parent's background again.
    s->mask_color = s->bg != kNone ? s->bg : s->color;
    s->bg = kNone;
    s->bg_eff = g_parent_bg;
  }
  // 3. The padding-bottom aspect trick with a pulled-back margin.
  if (s->padding_bottom > 400 && s->margin_bottom < 0) {
    // A bottom padding of 500 px with a margin of -400 takes up 100 px, and that is what is kept.
    // Sums outside 0 to 199 are left as declared.
    int sum = s->padding_bottom + s->margin_bottom;
    if (sum >= 0 && sum <= 199) {
      s->padding_bottom = (int16_t)sum;
      s->margin_bottom = s->margin_bottom_copy = 0;
    }
  }
  // 4.
  if (!st.old_box) s->line_clamp = 0;
  // 5. Percentage paddings as an aspect ratio.
  int pp = st.pct_pad[0] + st.pct_pad[1];
  if (pp && !s->aspect_pct) {
    s->aspect_pct = (uint8_t)(pp > 250 ? 250 : pp);
    // This trick usually comes with height: 0, which would otherwise make the box count as empty.
    // An aspect ratio that was declared takes precedence and skips this.
    s->height_zero = 0;
  }
  // 6. border-box heights hold the content only.
  if (s->border_box) {
    // A height of 100 with paddings of 10 and borders of 1 on both sides leaves 100 - 22 = 78 for
    // the content. A height not greater than the sum stays unchanged.
    int sum = border_px(st, 0) + border_px(st, 2) + s->padding_top + s->padding_bottom;
    s->min_height = (uint16_t)(s->min_height > sum ? s->min_height - sum : 0);
    if (s->height_px > sum) s->height_px = (int16_t)(s->height_px - sum);
  }
  auto thin_borders = [&](int lim) {
    for (int i = 0; i < 4; i++)
      if (border_px(st, i) >= lim) return false;
    return true;
  };
  // 7. Off-screen, clipped and tiny positioned boxes.
  int tf = st.transform_bits;
  if (absfix) {
    if ((st.left_set && st.left_px < -499) || (st.top_set && st.top_px < -499) || st.clipped ||
        (st.width_is_px && st.height_is_px && st.width_px < 2 && st.height_px < 2 && thin_borders(3)))
      s->display = 3;
    // The transform bits hide a box only if its edges leave it at the side it is moved past. Bit 1
    // does not hide a box with left above 0, such as left: 50%, or one held by its right edge
    // only.
    bool hide = false;
    if ((tf & 1) && !((st.left_set && st.left_px > 0) || (!st.left_set && st.right_set))) hide = true;
    if ((tf & 2) && ((st.right_set && st.right_px <= 0 && !st.left_set) ||
                     (st.left_set && !st.left_pct && st.left_px <= 0 &&
                      ((s->width_pct == 100 && !st.width_is_px) || (st.right_set && st.right_px <= 0)))))
      hide = true;
    // Bits 4 and 8 are tested only for fixed boxes, whose top and bottom edges refer to the
    // viewport and not to some ancestor.
    if (st.position == 4) {
      if ((tf & 4) && !((st.top_set && (st.top_pct || st.top_px > 24)) || (!st.top_set && st.bottom_set))) hide = true;
      if ((tf & 8) && st.bottom_set && st.bottom_px <= 0 && !st.top_set) hide = true;
    }
    if (hide) s->display = 3;
  }
  // 8.
  if ((s->display == 8 && s->is_grid && st.rows_collapsed) || st.cv_hidden || (tf & 16) ||
      ((tf & 4) && st.position == 1 && !st.top_set && !st.bottom_set))
    s->display = 3;
  s->pinned_top = (tf & 4) && st.position == 1 && st.top_set && !st.top_pct && st.top_px < 1;
  // 9. An empty box.
  if (st.width_is_px && st.height_is_px && st.width_px == 0 && st.height_px == 0 && thin_borders(1)) s->display = 3;
  // 10. Radius.
  if (s->radius_kind == 0 && s->width_px > 0 && s->height_px > 0) {
    // A radius of at least half the smaller side makes a round shape: with radius 20, a 40 by 40
    // box becomes kind 1 and an 80 by 40 box kind 2.
    int small = s->width_px < s->height_px ? s->width_px : s->height_px;
    if (st.radius_px * 2 >= small) s->radius_kind = s->width_px == s->height_px ? 1 : 2;
  }
  // Radii up to 5 px are stored as 0 and large ones cut to 255 to fit the byte.
  s->radius_px = st.radius_px > 5 ? (uint8_t)(st.radius_px > 255 ? 255 : st.radius_px) : 0;
  // 11. Pushed out sideways by its own width.
  // Only with a known width: a fixed box at right: 0 without one is an ordinary corner box.
  if ((st.position == 4 && st.width_px > 0) || (st.position == 1 && st.width_px >= 200)) {
    // A box 300 px wide with right: -300px lies wholly outside the edge and is dropped, provided
    // the opposite edge is not set.
    int64_t w = st.width_px;
    if ((st.right_set && !st.left_set && st.right_px <= -w) || (st.left_set && !st.right_set && st.left_px <= -w))
      s->display = 3;
  }
  // 12.
  if (st.max_height_zero && s->overflow_hidden && !s->padding_top && !s->padding_bottom) s->display = 3;
  // 13. Heights.
  if (s->height_px > 0) {
    // The maximum is applied before the minimum, so the minimum wins when they conflict, as CSS
    // requires: height 500 with a maximum of 300 and a minimum of 400 ends at 400.
    if (st.max_height_zero) s->height_px = 0, s->height_zero = 1;
    else if (s->max_height_px > 0 && s->max_height_px < s->height_px) s->height_px = (int16_t)s->max_height_px;
  }
  if (s->min_height > 0 && (s->height_px > 0 || s->height_zero) && s->height_px < s->min_height) {
    s->height_px = (int16_t)s->min_height;
    s->height_zero = 0;
  }
  // 14. A collapsed clipping box.
  if (st.height_is_px && st.height_px == 0 && !pp && (s->overflow_hidden || s->scroll_y) && !s->padding_top &&
      !s->padding_bottom && !border_px(st, 0) && !border_px(st, 2) && st.position != 0)
    s->display = 3;
  // 15.
  if (st.blur_px > 15 || (st.blur_px > 7 && absfix)) s->display = 3;
  // 16. Opacity.
  s->fade_dim = st.fade == 2;
  s->fade_light = st.fade == 3;
  // Fully transparent content is hidden unless an animation, or a fade-in on a box in the flow,
  // may bring it into view.
  if (st.fade == 1 && !st.animated && !(st.fades_in && !absfix)) s->hidden = s->hidden_by_opacity = 1;
  // The style attribute's opacity was taken out of the records by css_apply and arrives only
  // through this argument, so it hides positioned boxes and no others.
  if (inline_fade0 && absfix) s->hidden = s->hidden_by_opacity = 1;
  // 17. Borders.
  s->border_top_given = st.bw[0] >= 0;
  for (int i = 0; i < 4; i++) {
    s->border_w[i] = (uint8_t)border_px(st, i);
    uint64_t c = st.bc[i];
    // Three cases: not given takes the saved default, none and currentcolor take the text colour,
    // and a real colour is flattened onto the background. The text colour must be final by now.
    if (c == kNotGiven) c = st.bc_default[i] == kCurrent ? s->color : st.bc_default[i];
    else if (c == kNone || c == kCurrent) c = s->color;
    else c = blend(c, s->bg_eff);
    s->border_color[i] = c;
  }
  // 18. Positioning.
  if (s->contents) st.position = 0;
  const bool absfix2 = st.position == 1 || st.position == 4;
  if (absfix2 && s->display != 3) {
    s->pos_kind = st.position == 1 ? 1 : 2;
    s->rel_kind = 1;
    const uint8_t set[4] = {st.left_set, st.top_set, st.right_set, st.bottom_set};
    const uint8_t pct[4] = {st.left_pct, st.top_pct, st.right_pct, st.bottom_pct};
    const int64_t pxs[4] = {st.left_px, st.top_px, st.right_px, st.bottom_px};
    int16_t* out[4] = {&s->pos_left, &s->pos_top, &s->pos_right, &s->pos_bottom};
    s->pos_pct_bits = 0;
    for (int i = 0; i < 4; i++) {
      // -32000 marks an edge that is not set. Pixel offsets are cut to 4000 either way, so they
      // cannot be mistaken for it; state_from reads the same encoding back.
      if (!set[i]) *out[i] = -32000;
      else if (pct[i]) *out[i] = (int16_t)st.pct_whole[i], s->pos_pct_bits |= (uint8_t)(1 << i);
      else *out[i] = (int16_t)clampv(pxs[i], -4000, 4000);
      s->pos_calc_px[i] = st.edge_calc_px[i];
      s->pos_frac[i] = st.pct_frac[i];
    }
    if (!tf) {
      s->shift_tx = (int16_t)clampv(st.trans_x, -32000, 32000);
      s->shift_ty = (int16_t)clampv(st.trans_y, -32000, 32000);
      s->shift_tx_pct = st.trans_x_pct;
      s->shift_ty_pct = st.trans_y_pct;
    }
    // In CSS an absolutely positioned or fixed box does not float.
    s->float_side = 0;
  } else if (st.position == 2 || st.position == 3) {
    s->rel_kind = st.position == 2 ? 1 : 2;
    if (st.position == 3 && st.bottom_set && !st.top_set && s->align_self == 3) s->align_self = 0;
  }
  // 19.
  if (absfix2 && s->bg == kNone) s->paint_flag = 1;
  else if (s->bg != kNone) s->paint_flag = s->bg_band ? 1 : 0;
  if (!absfix2 && !tf) {
    s->shift_tx_px = st.trans_x_pct ? 0 : (int16_t)clampv(st.trans_x, -32000, 32000);
    s->shift_px_only = st.translated && !st.trans_x_pct;
  }
  // 20. Relative offsets.
  if (st.position == 2) {
    // reset_own does not touch these fields, so they still hold the parent's copy until cleared
    // here.
    s->rel_x = s->rel_y = s->rel_x_pct = s->rel_y_pct = s->rel_tx_pct = 0;
    s->rel_pct_set = 0;
    if (st.left_set) {
      if (st.left_pct) {
        // Full-width sections combine left: 50% with a margin of minus half the viewport, and the
        // two cancel out. At 640 px a margin of -320 gives -32000 against a limit of -28800, so
        // the left offset is dropped.
        bool drop = st.pct_whole[0] == 50 && st.pct_frac[0] == 0 && !st.edge_calc_px[0] &&
                    s->margin_left * 100 <= -45 * (vw > 0 ? vw : 640);
        if (!drop) {
          s->rel_x_pct = (int16_t)(st.pct_whole[0] * 100 + st.pct_frac[0]);
          s->rel_x = st.edge_calc_px[0];
          s->rel_pct_set = 1;
        }
      } else {
        s->rel_x = (int16_t)clampv(st.left_px, -400, 400);
      }
    } else if (st.right_set) {
      if (st.right_pct) {
        // right moves the box the other way, hence the minus signs. It is read only when left is
        // not set, and bottom likewise yields to top.
        s->rel_x_pct = (int16_t)-(st.pct_whole[2] * 100 + st.pct_frac[2]);
        s->rel_x = (int16_t)-st.edge_calc_px[2];
        s->rel_pct_set = 1;
      } else {
        s->rel_x = (int16_t)clampv(-st.right_px, -400, 400);
      }
    }
    if (st.top_set) {
      if (st.top_pct) {
        s->rel_y_pct = (int16_t)(st.pct_whole[1] * 100 + st.pct_frac[1]);
        s->rel_y = st.edge_calc_px[1];
        s->rel_pct_set = 1;
      } else {
        s->rel_y = (int16_t)clampv(st.top_px, -400, 400);
      }
    } else if (st.bottom_set) {
      if (st.bottom_pct) {
        s->rel_y_pct = (int16_t)-(st.pct_whole[3] * 100 + st.pct_frac[3]);
        s->rel_y = (int16_t)-st.edge_calc_px[3];
        s->rel_pct_set = 1;
      } else {
        s->rel_y = (int16_t)clampv(-st.bottom_px, -400, 400);
      }
    }
    if (st.trans_x_pct && !tf && st.trans_x != 0 && st.trans_x >= -100 && st.trans_x <= 100)
      s->rel_tx_pct = (int16_t)st.trans_x;
  }
  // 21. Horizontal box sums and auto margins.
  s->padding_right = (int16_t)st.pr_px;
  // Right margin and right padding as one amount; each is also available on its own.
  s->margin_lr_sum = (int16_t)clampv((int64_t)st.mr_px + st.pr_px, -32000, 32000);
  s->vert_auto_bits = (uint8_t)(st.mt_auto | st.mb_auto << 1);
  // In CSS, align-content on a block container makes it an independent formatting context, as
  // clipping does, so the same flag is set.
  if (st.align_content && !s->clips && s->display == 1) s->clips = 1;
  s->margin_auto_both = st.ml_auto && st.mr_auto;
  s->auto_left = st.ml_auto;
  s->auto_right = st.mr_auto;
  if (st.ml_auto) s->margin_left = 0;
  // 22. Grids reduced to what the layout draws.
  if (s->display == 8 && s->is_grid) {
    // The area table is {rows, columns, cells}.
    int area_cols = s->grid_areas ? ((const uint16_t*)s->grid_areas)[1] : 0;
    if (area_cols >= 2 && area_cols <= 8 && s->grid_cols >= 2 && !s->auto_flow_column &&
        (s->track_list || !s->col_flags) && area_cols > s->grid_cols)
      s->grid_cols = (uint8_t)area_cols;
    // With column flow the number of columns depends on the items. Several rows give the upper
    // limit of 12, one row with automatic columns of 40 px or more gives 1, and otherwise the box
    // is treated as plain flex.
    if (s->grid_cols <= 1 && s->auto_flow_column) {
      if (s->grid_rows_n <= 1 && s->auto_cols_px >= 40) s->grid_cols = 1;
      else if (s->grid_rows_n > 1) s->grid_cols = 12;
      else s->is_grid = 0;
    }
    if (s->is_grid && s->grid_cols <= 1) {
      // A single column needs no grid. With centred items it becomes a column flex container,
      // which step 23 then turns into a block with centred content; otherwise it becomes a block
      // directly.
      if (s->items_center) {
        s->is_grid = 0;
        s->flex_column = 1;
        if (!s->justify) s->justify = 1;
      } else {
        s->display = 1;
        s->flex_to_block = 1;
      }
    }
  }
  // 23. A column flex container lays out as a block.
  if (s->display == 8 && !s->is_grid && s->flex_column) {
    s->display = 1;
    s->flex_to_block = 1;
    if (s->items_center) {
      // Notes that the centring below does not come from the element's own text-align.
      if (!s->align_set) s->align_saved2 = 1;
      // The items are placed by text alignment, so the real value is saved one higher, leaving 0
      // to mean that nothing was saved.
      s->align_saved = (uint8_t)(s->text_align + 1);
      s->text_align = 1;
    } else if (s->items_align == 1 && !s->wrap_reverse) {  // end (flex-end, end, self-end)
      s->align_saved = (uint8_t)(s->text_align + 1);
      s->text_align = 2;
    } else if (s->items_align == 2 && s->wrap_reverse && !s->width_px && !s->width_pct) {  // start, reversed
      // wrap-reverse swaps the cross axis, so start lies on the right: the box shrinks to its
      // content and an automatic left margin pushes it over.
      s->width_content = 1;
      s->auto_left = 1;
    }
  }
  // 24. Inline and wrapping flex containers.
  if (s->display == 8 && !s->is_grid) {
    if (s->inline_level) {
      // Inline flex containers get display 9 and leave the flex path here, so the wrapping rules
      // below see only block-level ones.
      s->display = 9;
      s->flex_item_fix = 1;
    } else {
      if (s->flex_wrap && !s->scroll_x && !s->scroll_y && s->justify > 2 && (s->items_center || s->items_baseline))
        s->flex_wrap = 0;
      if (s->flex_wrap || (s->scroll_x && s->flex_column)) {
        s->display = s->inline_level ? 9 : 1;
        s->flex_item_fix = 1;
      }
    }
  }
  // 25.
  if (s->scroll_x && s->white_space == 2) {
    s->white_space = 0;
    s->flex_item_fix = 1;
  }
  if (s->height_zero && s->min_height_full) s->height_from_min = 1;
}

// The width that percentages of the element's children refer to, as far as the cascade can tell: a given width,
// else the containing block's less the element's own margins, borders and paddings (inline boxes pass theirs
// on). Shrink-to-fit boxes are taken as wide as they may grow.
int32_t content_width(const ComputedStyle* s, int cb) {
  if (s->display == 3 || s->display == 0 || s->contents) return cb;
  // Uses padding_right and border_w, which are filled only by derive, so this must run after it.
  int64_t pb = (int64_t)s->padding_left + s->padding_right + s->border_w[1] + s->border_w[3];
  int64_t w;
  if (s->width_px > 0 && !s->width_pct) {
    w = s->border_box ? s->width_px - pb : s->width_px;
  } else if (s->width_pct) {
    // With a containing block of 640 and a width of 50%, this gives 640 * 5000 / 10000 = 320;
    // border-box with 10 px of padding on each side then leaves 300.
    w = (int64_t)cb * (s->width_pct * 100 + s->width_pct_frac) / 10000 + s->width_calc_px;
    if (s->border_box) w -= pb;
  } else {
    bool shrink = s->float_side || s->pos_kind || s->display == 9 || (s->display >= 4 && s->display <= 7);
    int64_t ml = s->margin_left_pct ? (int64_t)cb * s->margin_left_pct / 10000 : s->margin_left;
    int64_t mr = s->margin_right_pct ? (int64_t)cb * s->margin_right_pct / 10000 : s->margin_right;
    w = cb - pb - (shrink ? 0 : ml + mr);
  }
  if (s->max_width > 0 && w > s->max_width) w = s->max_width;
  // At least 1, because css_apply takes a stored width of 0 as unknown.
  return (int32_t)(w < 1 ? 1 : w > 100000 ? 100000 : w);
}

void insertion_sort(CssMatch* m, int n) {
  // Stable, since only strictly greater keys move: rules with equal keys stay in the order they
  // were collected. Nearly sorted input costs little.
  for (int i = 1; i < n; i++) {
    CssMatch x = m[i];
    int j = i;
    while (j > 0 && m[j - 1].key > x.key) {
      m[j] = m[j - 1];
      j--;
    }
    m[j] = x;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The CSS-wide keywords: the fields of one op taken from another style.

namespace {

// The scratch record that a computed style implies, for the fields that only the scratch record holds.
void state_from(const ComputedStyle* p, ApplyState* st) {
  // Works back from a finished style to the records that would have produced it, because inherit
  // needs values which derive has folded into other fields. What cannot be recovered stays 0.
  memset(st, 0, sizeof *st);
  for (int i = 0; i < 4; i++) {
    st->bw[i] = p->border_w[i];
    // The style stores used widths, so a side without a visible border reads as 0 and a positive
    // width implies a visible style.
    st->bs_on[i] = p->border_w[i] > 0;
    st->bc[i] = p->border_color[i];
  }
  // The inverse of the position codes written by derive; a change to pos_kind or rel_kind there
  // has to be mirrored here.
  st->position = p->pos_kind == 1 ? 1 : p->pos_kind == 2 ? 4 : p->rel_kind == 1 ? 2 : p->rel_kind == 2 ? 3 : 0;
  st->mr_px = p->margin_right;
  st->mr_auto = p->auto_right;
  st->ml_auto = p->auto_left;
  st->mt_auto = p->vert_auto_bits & 1;
  st->mb_auto = p->vert_auto_bits >> 1 & 1;
  st->pr_px = p->padding_right;
  st->pb_px = p->padding_bottom;
  if (p->pos_kind) {
    const int16_t e[4] = {p->pos_left, p->pos_top, p->pos_right, p->pos_bottom};
    int64_t* px[4] = {&st->left_px, &st->top_px, &st->right_px, &st->bottom_px};
    uint8_t* set[4] = {&st->left_set, &st->top_set, &st->right_set, &st->bottom_set};
    uint8_t* pct[4] = {&st->left_pct, &st->top_pct, &st->right_pct, &st->bottom_pct};
    for (int i = 0; i < 4; i++) {
      *set[i] = e[i] != -32000;
      *pct[i] = p->pos_pct_bits >> i & 1;
      if (*pct[i]) st->pct_whole[i] = e[i], st->pct_frac[i] = p->pos_frac[i];
      else if (*set[i]) *px[i] = e[i];
      st->edge_calc_px[i] = p->pos_calc_px[i];
    }
  }
  st->width_px = p->width_px;
  st->width_is_px = p->width_px > 0 && !p->width_pct;
  st->height_px = p->height_px;
  st->height_is_px = p->height_px > 0 && !p->height_pct;
  st->fade = p->hidden_by_opacity ? 1 : p->fade_dim ? 2 : p->fade_light ? 3 : 0;
  st->radius_px = p->radius_px;
}

void init_sources() {
  if (g_init_ready) return;
  css_root(&g_src_init);
  reset_own(&g_src_init);
  g_src_init.display = 0;
  memset(&g_st_init, 0, sizeof g_st_init);
  // Must match how css_apply starts its own scratch record, so that initial gives the same result
  // as no declaration.
  for (int i = 0; i < 4; i++) g_st_init.bw[i] = -1, g_st_init.bc[i] = kNone;
  g_init_ready = true;
}

// Inherited properties take unset as inherit. Text decorations count among them: the parent's line is drawn
// through the child's text.
bool op_inherits(int op) {
  switch (op) {
    case OP_COLOR: case OP_FONT_SIZE: case OP_FONT_WEIGHT: case OP_FONT_STYLE: case OP_FONT_MONO:
    case OP_UNDERLINE: case OP_TEXT_ALIGN: case OP_WHITE_SPACE: case OP_TEXT_TRANSFORM: case OP_LIST_NONE:
    case OP_LIST_NUMBERED: case OP_VISIBILITY:
    case OP_FILL: case OP_TEXT_INDENT: case OP_LINE_HEIGHT: case OP_LETTER_SPACING: case OP_WRITING_MODE:
    case OP_BORDER_SPACING: case OP_BORDER_COLLAPSE: case OP_FONT_SERIF: case OP_TEXT_SHADOW: case OP_ICON_FONT:
      return true;
  }
  return false;
}

// C copies a field between styles and T between scratch records. A case should cover the fields
// that apply_one writes for the same op; an op without a case here ignores the CSS-wide keywords.
#define C(f) s->f = f0->f
#define T(f) st->f = t0->f
void copy_op(int op, int sub, ComputedStyle* s, ApplyState* st, const ComputedStyle* f0, const ApplyState* t0,
             int weight) {
  switch (op) {
    case OP_DISPLAY: C(display), C(is_grid), C(inline_level), C(caption), C(contents); break;
    case OP_COLOR: C(color), C(text_invisible); break;
    case OP_BACKGROUND_COLOR:
      C(bg), C(bg_kind), T(bg_current);
      // Worked out afresh instead of copied, as it depends on what this element stands on and not
      // on the source's surroundings.
      s->bg_eff = s->bg == kNone ? g_parent_bg : s->bg;
      break;
    case OP_FONT_SIZE: C(font_px), C(font_zero); break;
    // The styles hold only the bold flag, so the numeric weight of the source is passed in by the
    // caller.
    case OP_FONT_WEIGHT: C(bold), g_weight_cur = weight; break;
    case OP_FONT_STYLE: C(italic); break;
    case OP_FONT_MONO: C(mono); break;
    case OP_UNDERLINE: C(underline); break;
    case OP_TEXT_ALIGN: C(text_align), s->align_set = 1, s->align_saved2 = 0; break;
    case OP_WHITE_SPACE: C(white_space); break;
    case OP_TEXT_TRANSFORM: C(text_transform); break;
    case OP_LIST_NONE: C(list_none); break;
    case OP_LIST_NUMBERED: C(list_numbered); break;
    case OP_MARGIN_TOP: C(margin_top), s->margin_top_copy = s->margin_top, T(mt_auto); break;
    case OP_MARGIN_BOTTOM: C(margin_bottom), s->margin_bottom_copy = s->margin_bottom, T(mb_auto); break;
    case OP_MARGIN_LEFT: C(margin_left), C(margin_left_pct), T(ml_auto); break;
    case OP_PADDING_LEFT: C(padding_left); break;
    case OP_PADDING_TOP: C(padding_top), T(pct_pad[0]); break;
    case OP_PADDING_BOTTOM: C(padding_bottom), T(pct_pad[1]), T(pb_px); break;
    case OP_VISIBILITY: C(hidden); break;
    case OP_POSITION: T(position); break;
    case OP_LEFT: T(left_px), T(left_set), T(left_pct), T(pct_whole[0]), T(pct_frac[0]); break;
    case OP_TOP: T(top_px), T(top_set), T(top_pct), T(pct_whole[1]), T(pct_frac[1]); break;
    case OP_RIGHT: T(right_px), T(right_set), T(right_pct), T(pct_whole[2]), T(pct_frac[2]); break;
    case OP_BOTTOM: T(bottom_px), T(bottom_set), T(bottom_pct), T(pct_whole[3]), T(pct_frac[3]); break;
    case OP_WIDTH:
      T(width_px), T(width_is_px), C(width_pct), C(width_pct_frac), C(width_calc_px), C(width_px), C(width_zero),
          C(width_auto);
      break;
    case OP_HEIGHT: T(height_px), T(height_is_px), C(height_px), C(height_pct), C(height_zero); break;
    case OP_CLIPPED: T(clipped); break;
    case OP_VERTICAL_ALIGN: C(valign), C(valign_extra); break;
    case OP_FADE: T(fade); break;
    case OP_FLOAT: C(float_side); break;
    case OP_CLEAR: C(clear_side); break;
    case OP_FLEX_DIRECTION: C(flex_column), C(flex_reverse); break;
    case OP_MARGIN_RIGHT: T(mr_px), T(mr_auto), C(margin_right_pct), C(margin_right); break;
    case OP_PADDING_RIGHT: T(pr_px); break;
    case OP_MAX_WIDTH: C(max_width), C(max_width_pct), C(max_width_pct_frac); break;
    case OP_MIN_WIDTH: C(min_width), C(min_width_pct), C(min_width_zero); break;
    case OP_TABLE_LAYOUT: C(table_fixed); break;
    case OP_FLEX_GROW: C(flex_grow_set), C(flex_grow); break;
    case OP_FLEX_SHRINK_KW: C(flex_shrink_kw); break;
    case OP_FILL: C(fill); break;
    case OP_RADIUS_KIND: C(radius_kind); break;
    case OP_BG_BAND: C(bg_band); break;
    case OP_BG_IMAGE: C(bg_image); break;
    case OP_MASK_IMAGE: C(mask_image); break;
    // A keyword applies to the property as a whole, so all slots are taken, not a single one.
    case OP_AREAS_SLOT: memcpy(s->areas_slot, f0->areas_slot, sizeof s->areas_slot); break;
    case OP_GRID_COLS_N: C(grid_cols_n); break;
    case OP_GRID_AREA: C(grid_area), C(grid_area_flag); break;
    case OP_JUSTIFY_CONTENT: C(justify), C(justify_extra); break;
    case OP_FLEX_WRAP: C(flex_wrap), C(wrap_reverse); break;
    case OP_SCROLL_X: C(scroll_x); break;
    case OP_MAX_HEIGHT: C(max_height_px), C(max_height_pct), T(max_height_zero); break;
    case OP_GRID_COLS: C(grid_cols), C(col_width), C(col_count_max), C(col_flags); break;
    case OP_GRID_COL_SPAN: C(grid_col_span); break;
    case OP_GRID_ROW: C(grid_row), C(grid_row_span); break;
    case OP_GRID_COL: C(grid_col); break;
    case OP_FLEX_BASIS: C(basis_pct), C(basis_pct_frac), C(basis_px), C(basis_calc_px); break;
    case OP_WIDTH_CALC_PX: C(width_calc_px); break;
    case OP_BASIS_CALC_PX: C(basis_calc_px); break;
    case OP_MIN_WIDTH_CALC_PX: C(min_width_calc_px); break;
    case OP_MAX_WIDTH_CALC_PX: C(max_width_calc_px); break;
    case OP_TEXT_INDENT: C(text_indent_flag); break;
    case OP_ALIGN_SELF: C(align_self); break;
    case OP_ALIGN_ITEMS: C(items_center), C(items_align); break;
    case OP_GAP_COL: C(gap_col); break;
    case OP_BORDER_WIDTH_TOP: case OP_BORDER_WIDTH_RIGHT: case OP_BORDER_WIDTH_BOTTOM: case OP_BORDER_WIDTH_LEFT:
      T(bw[op - OP_BORDER_WIDTH_TOP]); break;
    case OP_BORDER_COLOR_TOP: case OP_BORDER_COLOR_RIGHT: case OP_BORDER_COLOR_BOTTOM: case OP_BORDER_COLOR_LEFT:
      T(bc[op - OP_BORDER_COLOR_TOP]); break;
    case OP_BORDER_STYLE_TOP: case OP_BORDER_STYLE_RIGHT: case OP_BORDER_STYLE_BOTTOM: case OP_BORDER_STYLE_LEFT: {
      int i = op - OP_BORDER_STYLE_TOP;
      T(bs_on[i]);
      // Replaces only this side's bit; the other sides may have been set by other declarations.
      s->border_none_bits = (uint8_t)((s->border_none_bits & ~(1 << i)) | (f0->border_none_bits & (1 << i)));
      break;
    }
    case OP_BOX_SIZING: C(border_box); break;
    case OP_CLIPS: C(clips), C(overflow_hidden); break;
    case OP_BG_IMAGE2: C(bg_image2), C(bg_image2_repeat_x); break;
    case OP_ASPECT_RATIO: C(aspect_pct); break;
    case OP_LINE_HEIGHT: C(line_px), C(line_pct); break;
    case OP_MIN_HEIGHT: C(min_height), C(min_height_full); break;
    case OP_ORDER: C(order); break;
    case OP_JUSTIFY_ITEMS: C(justify_items); break;
    case OP_PLACE_KW: C(place_kw); break;
    case OP_ALIGN_CONTENT: C(content_center), T(align_content); break;
    case OP_GAP_ROW: C(gap_row), C(gap_row_big); break;
    case OP_GRID_AUTO_FLOW: C(auto_flow_column); break;
    case OP_GRID_ROWS_N: C(grid_rows_n); break;
    case OP_ROW_PX_0: case OP_ROW_PX_1: case OP_ROW_PX_2: case OP_ROW_PX_3: C(row_px[op - OP_ROW_PX_0]); break;
    case OP_GRID_AUTO_ROWS: C(auto_rows_px); break;
    case OP_Z_INDEX: C(z_index); break;
    case OP_BG_POS_X: case OP_BG_POS_Y: {
      int i = op - OP_BG_POS_X;
      if (i) C(bg_pos_y);
      else C(bg_pos_x);
      s->bg_pos_pct_bits = (uint8_t)((s->bg_pos_pct_bits & ~(1 << i)) | (f0->bg_pos_pct_bits & (1 << i)));
      C(bg_pos_set);
      break;
    }
    case OP_BG_SIZE_W: C(bg_size_w); break;
    case OP_BG_SIZE_H: C(bg_size_h); break;
    case OP_BG_SIZE_KW: C(bg_size_kw); break;
    case OP_SCROLL_Y: C(scroll_y); break;
    case OP_GRID_AREAS: C(grid_areas); break;
    case OP_TRACK_LIST: C(track_list); break;
    case OP_LETTER_SPACING: C(letter_px); break;
    case OP_GAP_INHERIT: C(gap_col), C(gap_row); break;
    case OP_FLEX_SHRINK: C(flex_shrink); break;
    case OP_BASIS_KW: C(basis_kw); break;
    case OP_COLUMN_COUNT: C(col_count_css); break;
    case OP_COLUMN_WIDTH: C(col_width_css); break;
    case OP_WRITING_MODE: C(vertical_text); break;
    case OP_TRANSFORM_BITS: T(transform_bits); break;
    case OP_GRID_LINE_NAME: C(grid_line_name); break;
    case OP_GRID_ROW_END: C(grid_row_span); break;
    case OP_TRANSLATE_X: T(trans_x), T(trans_x_pct), T(translated); break;
    case OP_TRANSLATE_Y: T(trans_y), T(trans_y_pct); break;
    case OP_LINE_CLAMP: C(line_clamp); break;
    case OP_OLD_BOX: T(old_box); break;
    case OP_ROTATED: C(rotated); break;
    case OP_TRANSFORMED: C(transformed); break;
    case OP_RADIUS_PX: T(radius_px); break;
    case OP_BORDER_SPACING: C(spacing_px1); break;
    case OP_BORDER_COLLAPSE: C(collapse); break;
    case OP_CELLPADDING: C(cellpadding); break;
    case OP_OVERFLOW_Y_HIDDEN: C(clips), C(overflow_y_hidden); break;
    case OP_FONT_SERIF: C(serif); break;
    case OP_ITEMS_BASELINE: C(items_baseline); break;
    case OP_MASK_SIZE_W: C(mask_w), C(mask_h); break;
    case OP_MASK_SIZE_H: C(mask_h); break;
    case OP_BLUR: T(blur_px); break;
    case OP_ANIMATED: T(animated); break;
    case OP_WIDTH_CONTENT: C(width_content); break;
    // Here the edge comes from the unit of the keyword record, as its value already holds the
    // keyword.
    case OP_EDGE_CALC_PX: T(edge_calc_px[sub & 3]); break;
    case OP_HEIGHT_CALC: C(calc_h_pct), C(calc_h_px), C(calc_h_set); break;
    case OP_BG_REPEAT: C(bg_repeat); break;
    case OP_BG_FIXED: C(bg_fixed); break;
    case OP_VALIGN_PX: C(valign_px); break;
    case OP_TEXT_SHADOW: C(tshadow_color), C(tshadow_x), C(tshadow_y); break;
    case OP_BG_CLIP_TEXT: C(bg_clip_text); break;
    case OP_CONTAINER_TYPE: C(container); break;
    case OP_CONTAINER_NAME: C(container_name); break;
    case OP_TRANSFORM_ORIGIN: C(origin_bottom_left); break;
    case OP_GRID_AUTO_COLS: C(auto_cols_px); break;
    case OP_ROWS_COLLAPSED: T(rows_collapsed); break;
    case OP_CONTENT_VISIBILITY: T(cv_hidden); break;
    case OP_GRID_COL_END: C(grid_col_end); break;
    case OP_OBJECT_FIT: C(object_fit); break;
    case OP_FADES_IN: T(fades_in); break;
    case OP_HEIGHT_CONTENT: C(height_content); break;
    case OP_APPEARANCE: C(appearance); break;
    case OP_BOX_SHADOW: C(shadow); break;
    case OP_BOX_SHADOW_COLOR: C(shadow_color); break;
    case OP_ICON_FONT: C(icon_font); break;
    case OP_CONTAINER_NAME2: C(container_name2); break;
    default: break;
  }
}
#undef C
#undef T

}  // namespace

static void apply_keyword(ComputedStyle* s, const CssDecl* d, ApplyState* st) {
  int kw = (int)d->value;
  // revert rolls the author origin back to the user agent's result; in the user-agent origin it is unset.
  if (kw == CSS_KW_REVERT && !(g_author_rec && (d->op == OP_FONT_SIZE ? g_have_ua_font : g_have_ua))) kw = CSS_KW_UNSET;
  // The order matters: a revert with nothing to roll back to has become unset, and unset is
  // settled here, so only inherit, initial and a real revert remain.
  if (kw == CSS_KW_UNSET) kw = op_inherits(d->op) ? CSS_KW_INHERIT : CSS_KW_INITIAL;
  init_sources();
  // Built on first use, since few elements use inherit; css_apply clears the flag for every
  // element.
  if (kw == CSS_KW_INHERIT && !g_st_par_ready) {
    state_from(g_src_par, &g_st_par);
    g_st_par_ready = true;
  }
  if (kw == CSS_KW_INHERIT) copy_op(d->op, d->unit, s, st, g_src_par, &g_st_par, g_weight_par);
  else if (kw == CSS_KW_INITIAL) copy_op(d->op, d->unit, s, st, &g_src_init, &g_st_init, 400);
  else copy_op(d->op, d->unit, s, st, d->op == OP_FONT_SIZE ? &g_src_ua_font : &g_src_ua, &g_st_ua, g_weight_ua);
}

void css_apply(CssSheet* ua, CssSheet* author, ElementRecord* els, int index, const char* hints,
               const char* inline_style, ComputedStyle* s) {
  // The style arrives holding inherited values, so this is still the parent's font size. Later
  // passes change s->font_px but keep measuring font sizes against this one.
  const int pfont = s->font_px;
  const int vw = author ? author->viewport_w : ua ? ua->viewport_w : 640;
  ApplyState st;
  memset(&st, 0, sizeof st);
  // The parent as the CSS-wide keywords see it: the style css_inherit was given for this one, else the
  // inherited values themselves (the root's are the initial ones).
  if (g_stash_child == s) {
    g_src_par = &g_stash;
  } else {
    g_src_entry = *s;
    g_src_par = &g_src_entry;
  }
  // Cleared at once, because another style may later sit at the same address without having gone
  // through css_inherit.
  g_stash_child = nullptr;
  g_st_par_ready = false;
  g_have_ua = g_have_ua_font = false;
  const bool own = !g_want && index >= 0 && index < kDepths;  // a pseudo-element keeps the element's entries
  // The stored weight is used only if it agrees with the parent's bold flag, which guards against
  // an entry left by another branch of the tree. Otherwise 700 or 400 is assumed.
  if (index > 0 && index - 1 < kDepths && g_weight_d[index - 1] > 0 &&
      (g_weight_d[index - 1] >= 600) == (g_src_par->bold != 0))
    g_weight_par = g_weight_d[index - 1];
  else
    g_weight_par = g_src_par->bold ? 700 : 400;
  g_weight_cur = g_weight_par;
  // The containing block of a pseudo-element is the element itself, so its own entry is read
  // instead of the parent's.
  int cbi = g_want ? index : index - 1;
  g_cb = cbi >= 0 && cbi < kDepths && g_cbw_d[cbi] > 0 && index > 0 ? g_cbw_d[cbi] : vw;
  if (g_want && cbi >= 0 && cbi < kDepths && g_cbw_d[cbi] > 0) g_cb = g_cbw_d[cbi];
  // rem lengths of the root's own font size refer to the initial size; the root's result is every other's.
  if (index == 0 && !g_want) css_rem_px = 16;
  // display itself was cleared when the style was inherited; display: inherit needs the parent's.
  st.p_display_bits = s->display_inh;
  st.p_hidden = s->hidden, st.p_bold = s->bold, st.p_italic = s->italic, st.p_float = s->float_side;
  for (int i = 0; i < 4; i++) {
    // -1 makes border_px fall back to 3 px when a style is declared without a width.
    st.bw[i] = -1;
    st.bc[i] = kNone;
    // Compared while s still holds the incoming colours; once the element's own colour is applied,
    // the link to currentcolor could no longer be seen.
    st.bc_default[i] = s->border_color[i] == s->color ? kCurrent : s->border_color[i];
  }
  // Matching rules of both origins in cascade order.
  attr_el = &els[index];
  // Collecting is told through a global which pseudo-element is wanted; the old value is restored
  // right after both origins are done.
  int saved_want = want_pseudo;
  want_pseudo = g_want;
  CssMatch m[CSS_MAX_MATCH];
  int n = 0;
  if (ua) css_collect_all(ua, els, index, 0, m, &n);
  int n_ua = n;
  if (author) css_collect_all(author, els, index, 1, m, &n);
  want_pseudo = saved_want;
  insertion_sort(m, n);
  (void)n_ua;
  // The style attribute; an invisible inline opacity only counts for positioned boxes.
  CssDecl inl[64];
  int n_inl = 0;
  bool fade0 = false;
  if (inline_style) {
    evars_cur = nullptr;
    n_inl = parse_decls(author, inline_style, (int)strlen(inline_style), inl, 64);
    for (int i = 0; i < n_inl; i++)
      if (inl[i].op == OP_FADE && inl[i].kind != 4 && inl[i].kind != 3 && !inl[i].important && inl[i].value == 1 &&
          !strstr(inline_style, "pointer-events")) {
        // A plain opacity: 0 is neutralised and remembered in fade0. An important one, or one in
        // an attribute that also mentions pointer-events, stays a normal fade record and can hide
        // any box.
        inl[i].value = 0;
        fade0 = true;
      }
  }
  g_inline_lo = inl;
  g_inline_hi = inl + n_inl;
  g_author = author;
  // Has to come after sorting and before the first pass: it reads the order of m, and raw
  // declarations need s->vars.
  evars_build(s, m, n, inl, n_inl, author);
  CssDecl hint[16];
  int n_hint = hints ? parse_decls(nullptr, hints, (int)strlen(hints), hint, 16) : 0;
  // These are read while s still holds the parent's values; reset_own below clears border_box, for
  // one.
  g_parent_bg = s->bg_eff;
  s->bg_parent = s->bg_eff;
  g_parent_color = s->color;
  g_parent_bbox = s->border_box;
  g_parent_ul = s->underline;
  reset_own(s);
  // Font-size first, normal then important, so that every em length (an important one too) sees the element's
  // own size; then everything else, normal then important.
  for (int font = 1; font >= 0; font--) {
    for (int imp = 0; imp < 2; imp++) {
      // The sorted list begins with the user-agent rules, so this index splits it in two, and the
      // hints can be applied between the halves.
      int first_author = 0;
      while (first_author < n && (m[first_author].key >> 48) == 0) first_author++;
      pass(s, m, 0, first_author, imp, font, pfont, vw, &st);
      // Copying whole styles for each element is costly, so the snapshots are made only once
      // revert has been met in some sheet.
      if (!imp && css_revert_seen) {
        // What revert rolls back to.
        if (font) g_src_ua_font = *s, g_have_ua_font = true;
        else g_src_ua = *s, g_st_ua = st, g_weight_ua = g_weight_cur, g_have_ua = true;
      }
      g_author_rec = true;  // presentational hints and style="" count as author declarations
      // Hints go before the author's rules, so any rule on the same property overrides them, and
      // they are left out of the important passes.
      if (!imp) apply_decls(s, hint, n_hint, imp, font, pfont, vw, &st);
      pass(s, m, first_author, n, imp, font, pfont, vw, &st);
      g_author_rec = true;
      apply_decls(s, inl, n_inl, imp, font, pfont, vw, &st);
      g_author_rec = false;
    }
    // Set between the two font rounds, so that the root's margins and other lengths in rem already
    // use its final font size. It is kept at 6 px or more.
    if (font && index == 0 && !g_want) css_rem_px = s->font_px < 6 ? 6 : s->font_px;
  }
  derive(s, st, vw, fade0);
  if (own) {
    // Stored only now, because children read the final weight and the width that derive has
    // settled.
    g_weight_d[index] = (int16_t)g_weight_cur;
    g_cbw_d[index] = content_width(s, g_cb);
  }
  evars_cur = nullptr;
  // These point into this call's stack frame, which is about to go away.
  g_inline_lo = g_inline_hi = nullptr;
  g_author = nullptr;
  attr_el = nullptr;
}

void css_pseudo_apply(CssSheet* author, ElementRecord* els, int index, int which, ComputedStyle* s) {
  // Runs the same cascade with author rules only. The style must come prepared from css_inherit,
  // and g_want must return to 0 or the next element would be styled as a pseudo-element.
  g_want = which;
  css_apply(nullptr, author, els, index, nullptr, nullptr, s);
  g_want = 0;
}

const char* css_pseudo(CssSheet* author, ElementRecord* els, int index, int which, int* out_pct) {
  // Finds the winning content value without computing a full style, and returns null if there is
  // none. out_pct receives the vertical percentage paddings, used to hold an aspect ratio, or 0.
  if (out_pct) *out_pct = 0;
  if (!author || !author->n_pseudo_rules) return nullptr;
  attr_el = &els[index];
  int saved_want = want_pseudo;
  want_pseudo = which;
  CssMatch m[CSS_MAX_MATCH];
  int n = 0;
  css_collect_all(author, els, index, 1, m, &n);
  want_pseudo = saved_want;
  attr_el = nullptr;
  const char* best = nullptr;
  uint64_t best_key = 0;
  int64_t pad[2] = {0, 0};
  uint64_t pad_key[2] = {0, 0};
  for (int i = 0; i < n; i++) {
    const CssDeclBlock* b = m[i].rule->decls;
    if (!b) continue;
    for (int k = 0; k < b->count; k++) {
      const CssDecl& d = b->d[k];
      // Importance takes the top bit, so an important declaration beats normal ones whatever their
      // rules' keys.
      uint64_t key = (m[i].key & ~(1ull << 63)) | (uint64_t)d.important << 63;
      key += 1;  // a real match always beats "none yet"
      // Equal keys let the later one win, which gives the usual order for two declarations in the
      // same rule.
      if (d.op == OP_CONTENT && d.kind == 0 && key >= best_key) best = (const char*)(intptr_t)d.value, best_key = key;
      if ((d.op == OP_PADDING_TOP || d.op == OP_PADDING_BOTTOM) && d.kind == 1 &&
          key >= pad_key[d.op - OP_PADDING_TOP]) {
        // A padding in other units resets the amount to 0, so it overrides a weaker percentage
        // instead of leaving it in force.
        pad[d.op - OP_PADDING_TOP] = d.unit == 3 ? d.value / 100 : 0;
        pad_key[d.op - OP_PADDING_TOP] = key;
      }
    }
  }
  if (best && out_pct) {
    // A padding-top of 56.25% alone gives 56. Sums above 250 or not above 0 are reported as 0.
    int64_t sum = pad[0] + pad[1];
    *out_pct = sum > 0 && sum < 251 ? (int)sum : 0;
  }
  return best;
}
