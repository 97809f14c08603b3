// Start tags: element entry and the cascade, hidden and raw content, the open element with its link, form and
// pseudo-elements, emission by display, and block starts with their backgrounds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/zone.h"
#include "engine/html_int.h"
#include "features/plugin.h"

namespace {

// Colours travel in 64-bit values: the low 24 bits are the colour and the bits above say how to
// read it. This value, with 0xff above the colour, stands for no background, so black (plain 0)
// stays a real colour. Setting a bg field to 0 therefore paints black rather than clearing it.
constexpr uint64_t kNoBg = 0xff000000ull;
// The offset value for "not set". A zero offset pins a box to an edge, so an unset one needs a
// number of its own. It fits int16_t, and auto tests compare with it exactly.
constexpr int kAuto = -32000;

// Without options, or with a viewport width of zero or less, the width is taken as 640, so the
// divisions and percentages built on it have a positive base.
int vw(ParseState* ps) { return ps->opts && ps->opts->viewport_w > 0 ? ps->opts->viewport_w : 640; }

// True only when nothing is set above the low 24 bits: 0x00ffffff passes, while kNoBg and
// 0xfe000000 fail. A translucent colour is not opaque either, so a caller that must keep one tests
// for it separately.
bool opaque_bg(uint64_t c) { return c != kNoBg && !(c >> 24); }

// The value comes in as long, so that a sum or product is limited before it is narrowed to 16
// bits; converting first could wrap a large width into a negative one. Both limits must themselves
// fit int16_t.
int16_t clamp16(long v, long lo, long hi) { return (int16_t)(v < lo ? lo : v > hi ? hi : v); }

// Copies a string into the page zone, where it can outlive the caller's stack buffer. A failed
// copy marks the parse as out of memory and returns null, so callers need only cope with the null.
char* zdup(ParseState* ps, const char* s) {
  char* c = zone_strdup(ps->zone, s);
  if (!c) set_oom(ps);
  return c;
}

// Tells the boxes that take the full line from the rest, for the width estimate and the indent in
// handle_open. As emit_display treats the codes, 0 is inline, 1 block, 2 list item, 3 not shown, 4
// cell, 5 table, 6 row, 8 flex or grid container and 9 inline block. An inline-level container (8)
// is left out here.
bool block_like(const ComputedStyle* cs) {
  return cs->display == 1 || cs->display == 2 || cs->display == 5 || (cs->display == 8 && !cs->inline_level);
}

// The page URL up to its fragment.
void page_base(ParseState* ps, char* out, size_t n) {
  // The precision given to "%.*s" stops the copy at the first '#': "page.html#top" gives
  // "page.html". Without a page URL the result is an empty string, which callers test before they
  // append a fragment. A longer URL is cut to the buffer.
  const char* u = ps->opts && ps->opts->page_url ? ps->opts->page_url : "";
  snprintf(out, n, "%.*s", (int)strcspn(u, "#"), u);
}

// A link the page may write; null when it may not.
const char* link_copy(ParseState* ps, const char* url) {
  // Null covers three cases: an empty URL, a target that safe_target refuses, and a copy that
  // failed. Only the last one also sets the out-of-memory flag.
  if (!url || !url[0] || !safe_target(ps, url)) return nullptr;
  return zdup(ps, url);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Backgrounds.

void html_root_bg(ParseState* ps, ComputedStyle* root) {
  // An opaque root colour moves from the element to the Document: page_bg receives it, bg_eff
  // keeps it for descendants to blend with, and bg is cleared so that no box paints it a second
  // time. root_bg_set then stops the body from claiming the page colour in handle_open. Without an
  // opaque colour the style stays as it was.
  const HtmlParseOpts* o = ps->opts;
  // The callback is asked for a colour only when the root has none of its own. It gets kNoBg as
  // the current colour, and the same value coming back means that it has no answer.
  if (root->bg == kNoBg && root->bg_image2 && o->bg_color_cb) {
    char url[1200];
    resolve(ps, root->bg_image2, url, sizeof url);
    uint64_t band = 0;
    uint64_t c = o->bg_color_cb(o->cb_ctx, url, root->bg_image2_repeat_x, kNoBg, &band);
    if (c != kNoBg) root->bg = c;
  }
  if (opaque_bg(root->bg)) {
    ps->doc->page_bg = root->bg & 0xffffff;
    root->bg_eff = root->bg;
    root->bg = kNoBg;
    ps->root_bg_set = 1;
  }
}

namespace {

// A background image of a block as a PageImage attached to a copy of its BlockStyle.
uint16_t bg_paint(ParseState* ps, LayoutItem* item, uint16_t bs, const ComputedStyle* cs, bool canvas) {
  // Returns the style number the item should use: bs itself when nothing is drawn, otherwise the
  // number of a copy that carries the picture. block_start compares the two to learn whether a
  // picture was attached. The test against n_bs guards the index into the style table further
  // down. The parse options must be present, since the callback is read through them.
  if (!item || !bg_paint_ok(cs) || bs >= ps->doc->n_bs || !ps->opts->bg_color_cb) return bs;
  const char* v = cs->bg_image;
  char url[1200];
  int mode = cs->bg_size_kw;
  if (!strncmp(v, "korvane-grad:", 13)) {
    // A parse paints at most 40 gradients; later ones leave the block with its plain style. A
    // gradient with translucent stops on a positioned box is not painted either.
    if (ps->n_grads >= 40 || (cs->pos_kind && grad_translucent(v))) return bs;
    // The parent's colour and a running number become part of the URL. With parent colour
    // 0x102030, the third gradient ends in ",102030,#2". The number keeps the search below from
    // giving one gradient the image of another with the same stops.
    snprintf(url, sizeof url, "%s,%06lx,#%d", v, (unsigned long)(cs->bg_parent & 0xffffff), ps->n_grads);
    ps->n_grads++;
    mode = 3;
  } else if (!strncmp(v, "korvane-grid:", 13)) {
    // A grid pattern needs a cell of 4 to 256 pixels each way. The colour put into its URL is the
    // block's own when that is opaque, else the effective one behind it, so the same pattern on
    // two colours makes two images.
    if (cs->bg_size_w < 4 || cs->bg_size_w > 256 || cs->bg_size_h < 4 || cs->bg_size_h > 256) return bs;
    uint64_t c = opaque_bg(cs->bg) ? cs->bg : cs->bg_eff;
    snprintf(url, sizeof url, "%s,%06lx", v, (unsigned long)(c & 0xffffff));
  } else {
    resolve(ps, v, url, sizeof url);
  }
  const bool painted = !strncmp(v, "korvane-", 8);
  PageImage* img = nullptr;
  // An image already in the list is reused only when everything that changes its drawing agrees:
  // URL, position and its units, size, fit, repeat and the canvas flag. Even then only fit modes 0
  // and 3 are shared; a block with another mode gets a record of its own.
  for (PageImage* i = ps->doc->images; i; i = i->next)
    if (i->bg_flag && !strcmp(i->url, url) && i->pos_x == cs->bg_pos_x && i->pos_y == cs->bg_pos_y &&
        i->pos_pct_bits == cs->bg_pos_pct_bits && i->bg_w == (int16_t)cs->bg_size_w &&
        i->bg_h == (int16_t)cs->bg_size_h && i->fit == mode && i->repeat == cs->bg_repeat &&
        (mode == 0 || mode == 3) && i->canvas == (uint8_t)canvas) {
      img = i;
      break;
    }
  if (!img) {
    // The record joins the Document's list only after both it and its URL copy exist, so a failed
    // allocation leaves the list and the image count unchanged and the block keeps its old style.
    img = (PageImage*)zone_calloc(ps->zone, 1, sizeof(PageImage));
    char* u = img ? zdup(ps, url) : nullptr;
    if (!u) {
      set_oom(ps);
      return bs;
    }
    img->url = u;
    img->zone = ps->zone;
    img->bg_flag = 1;
    img->pos_x = cs->bg_pos_x;
    img->pos_y = cs->bg_pos_y;
    img->pos_pct_bits = cs->bg_pos_pct_bits;
    img->bg_w = (int16_t)cs->bg_size_w;
    img->bg_h = (int16_t)cs->bg_size_h;
    img->fit = (uint8_t)mode;
    img->repeat = cs->bg_repeat;
    img->canvas = canvas;
    img->painted = painted;
    img->shadow_color = img->lbc = img->rbc = 0xfe000000ull;
    img->next = ps->doc->images;
    ps->doc->images = img;
    ps->doc->n_images++;
  }
  // Styles are shared by number, so the picture goes into a copy that is entered as a style of its
  // own. Writing to doc->bs[bs] directly would put the picture on every item that uses the same
  // number.
  BlockStyle b = ps->doc->bs[bs];
  b.bg_img = img;
  if (cs->bg_from_img) {
    // The picture is drawn after all: it keeps the colour it gave, the block the one the page set.
    img->grad_bg = (cs->bg & 0xffffffull) | (1ull << 31);
    b.bg = cs->bg_before;
  }
  if (!painted && (cs->bg_from_img || mode != 0 || cs->bg_repeat != 3)) ps->paint_flag = 1;
  // These three let bg_icon take the picture back. When the same URL is then drawn as an icon, the
  // item returns to the style number it had before.
  ps->last_bg_item = item;
  ps->last_bg_bsid_old = bs;
  ps->last_bg_url = img->url;
  return bsid_full(ps, &b);
}

}  // namespace

// A background image (or mask) of an element drawn as an inline image of the element's box size, linked as given.
void bg_icon(ParseState* ps, const ComputedStyle* cs, const char* link) {
  // A mask image wins over a background image. Its own size, when a mask height is given, replaces
  // the box size. The icon is drawn only when the resulting width and height both lie between 1
  // and 1024.
  const char* v = cs->mask_image ? cs->mask_image : cs->bg_image;
  int w = cs->width_px, h = cs->height_px;
  uint64_t mask = 0;
  if (cs->mask_image) {
    // Bit 24 marks that there is a mask at all: a black mask becomes 0x01000000, while 0 means a
    // plain image. The search below compares this value, so a masked and an unmasked use of one
    // URL stay apart.
    mask = (cs->mask_color & 0xffffffull) | (1ull << 24);
    if (cs->mask_h > 0) {
      w = cs->mask_w;
      h = cs->mask_h;
    }
  }
  if (!v || !v[0] || !strncmp(v, "korvane-", 8) || w < 1 || w > 1024 || h < 1 || h > 1024) return;
  char url[1200];
  resolve(ps, v, url, sizeof url);
  if (!url[0] || !safe_target(ps, url)) return;
  // Shown once: as the icon, not also as the background of the block just started for it.
  if (ps->last_bg_item && ps->last_bg_url && !strcmp(ps->last_bg_url, url)) {
    ps->last_bg_item->style = ps->last_bg_bsid_old;
    ps->last_bg_item = nullptr;
  }
  // A background with a position or size of its own shows only a part or a scaled version of its
  // picture, so the record must carry those values. A mask is not treated this way.
  const bool sprite = !cs->mask_image && (cs->bg_pos_set || cs->bg_size_w || cs->bg_size_h || cs->bg_size_kw);
  // hover_sprite comes from the second cascade that handle_open runs with the element as hovered;
  // hover_x and hover_y are the background position found there.
  const bool hover = sprite && ps->hover_sprite;
  PageImage* img = nullptr;
  // URL, size, mask and kind must agree before a record is reused. For a sprite the position,
  // size, fit and hover shift must agree as well: two icons cut from one sheet share a URL but
  // show different parts of it, so they need two records.
  for (PageImage* i = ps->doc->images; i && !img; i = i->next) {
    if (strcmp(i->url, url) || i->w != w || i->h != h || i->mask_color != mask || i->bg_flag != (uint8_t)sprite)
      continue;
    if (sprite && (i->pos_x != cs->bg_pos_x || i->pos_y != cs->bg_pos_y || i->pos_pct_bits != cs->bg_pos_pct_bits ||
                   i->bg_w != (int16_t)cs->bg_size_w || i->bg_h != (int16_t)cs->bg_size_h ||
                   i->fit != cs->bg_size_kw || i->hover != (uint8_t)hover ||
                   (hover && (i->hover_x != ps->hover_x || i->hover_y != ps->hover_y))))
      continue;
    img = i;
  }
  if (!img) {
    img = (PageImage*)zone_calloc(ps->zone, 1, sizeof(PageImage));
    char* u = img ? zdup(ps, url) : nullptr;
    if (!u) {
      set_oom(ps);
      return;
    }
    img->url = u;
    img->zone = ps->zone;
    img->w = (int16_t)w;
    img->h = (int16_t)h;
    img->mask_color = mask;
    img->shadow_color = img->lbc = img->rbc = 0xfe000000ull;
    if (sprite) {
      img->bg_flag = 1;
      img->pos_x = cs->bg_pos_x;
      img->pos_y = cs->bg_pos_y;
      img->pos_pct_bits = cs->bg_pos_pct_bits;
      img->bg_w = (int16_t)cs->bg_size_w;
      img->bg_h = (int16_t)cs->bg_size_h;
      img->fit = cs->bg_size_kw;
      img->repeat = cs->bg_repeat;
      if (hover) {
        img->hover = 1;
        img->hover_x = ps->hover_x;
        img->hover_y = ps->hover_y;
      }
    }
    img->next = ps->doc->images;
    ps->doc->images = img;
    ps->doc->n_images++;
  }
  // Text still in the buffer belongs before the icon, and so does a pending margin or break. Both
  // go out first, since items are laid out in the order they are added.
  flush(ps);
  pending_break(ps);
  LayoutItem* it = add(ps, IT_IMAGE);
  if (it) {
    it->data = img;
    it->link = link;
    it->flags = style_bits(cs, link);
    it->style = tsid(ps, cs);
  }
  // The line state is reset as at a line's start, so that a blank in the source right after the
  // icon is not carried on as a pending space.
  ps->line_start = 1;
  ps->space_pending = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Block starts.

void block_start(ParseState* ps, ParseLevel* lv, ParseLevel* parent) {
  // Starts a block in three steps: its top margin joins the pending margin or becomes a gap, an
  // IT_BLOCK item is added when the style needs one, and a top padding follows as a gap inside it.
  // The level records what was added, in closes_block, has_block, block_item and bottom_gap, for
  // block_end to act on. parent is null for the root box, so each use of it is guarded.
  ComputedStyle* cs = &lv->cs;
  const int depth = ps->depth;
  flush(ps);
  lv->closes_block = 1;
  // The body's top margin in a still empty Document becomes a gap of its own instead of a pending
  // margin, so it does not merge with the margin of the body's first child.
  if (is(lv->tag, "body") && depth <= 1 && !ps->doc->n_items && cs->margin_top > 0) {
    LayoutItem* g = add(ps, IT_GAP);
    if (g) {
      g->style = 1;
      g->amount = (uint16_t)cs->margin_top;
    }
  } else {
    // Margins of grid children do not collapse with each other. Outside quirks mode such a child's
    // positive top margin is written at once as a gap of style 3, after whatever was pending.
    const bool parent_grid = parent && parent->box_kind == BK_FLEX && parent->cs.is_grid;
    if (!parent_grid || css_quirks || depth < 2 || cs->margin_top <= 0) {
      // Collapsing margins are kept as the largest positive and the lowest negative value seen
      // since the last content. Top margins of 10, 24 and -6 in a row leave m_pos at 24 and m_neg
      // at -6, not a sum of the three.
      ps->m_pending = 1;
      if (cs->margin_top > ps->m_pos) ps->m_pos = cs->margin_top;
      if (cs->margin_top < ps->m_neg) ps->m_neg = cs->margin_top;
    } else {
      pending_break(ps);
      LayoutItem* g = add(ps, IT_GAP);
      if (g) {
        g->style = 3;
        g->amount = (uint16_t)cs->margin_top;
      }
    }
    // A clipping box or a grid child keeps its inner margins to itself. The pending margin is
    // settled now, before the box starts, so a child's margin cannot join it. bottom_gap tells the
    // close to do the same at the other end; it is 2 when the box has a top or bottom border and 1
    // when not.
    if ((cs->clips == 1 || parent_grid) && !css_quirks && depth >= 2) {
      ps->m_content = 1;
      pending_break(ps);
      lv->bottom_gap = (cs->border_w[0] || cs->border_w[2]) ? 2 : 1;
      ps->m_separate = 1;
    }
  }
  put_anchor(ps);
  ps->space_pending = 0;
  ps->line_start = 1;
  const bool has_border = cs->border_w[0] || cs->border_w[1] || cs->border_w[2] || cs->border_w[3];
  const bool bgimg = bg_paint_ok(cs) && ps->opts->bg_color_cb;
  const bool grow_in_col = parent && parent->cs.flex_column && !parent->cs.is_grid && cs->flex_grow > 0;
  // A block costs an item only when its style has something to draw, size or shift. A div that
  // only repeats its parent's alignment at full width adds none and acts through its margins
  // alone. For html and body the list is shorter: alignment, side margins and widths do not call
  // for a box there. A new BlockStyle field that must work on its own needs its condition added
  // here.
  bool need;
  if (depth < 2)
    need = opaque_bg(cs->bg) || has_border || cs->height_px > 0 || bgimg || cs->rel_kind;
  else
    need = opaque_bg(cs->bg) || bgimg || (parent && cs->text_align != parent->cs.text_align) ||
           cs->margin_lr_sum > 0 || cs->padding_right > 0 || (cs->width_px > 0) ||
           (cs->width_pct && (cs->width_pct < 100 || cs->width_calc_px)) || cs->max_width > 0 ||
           (cs->max_width_pct && cs->max_width_pct < 100) || cs->min_width > 0 ||
           (cs->max_height_px >= 40 && cs->max_height_px <= 29991) || cs->width_zero || has_border ||
           cs->rel_x || cs->rel_y || cs->rel_kind || cs->aspect_pct || lv->h_pct_d || cs->height_px > 0 ||
           cs->min_height > 0 ||
           cs->height_zero || ((cs->margin_left < 0 || cs->margin_right < 0) && !cs->float_side) || lv->kvbx ||
           cs->line_clamp || cs->col_count_css >= 2 || cs->col_width_css || cs->caption || grow_in_col ||
           (cs->white_space == 2 && cs->overflow_hidden);
  if (need) {
    pending_break(ps);
    // Noted ahead of the add, because afterwards the last item is the block itself.
    lv->before_block = ps->doc->last;
    LayoutItem* it = add(ps, IT_BLOCK);
    if (it) {
      lv->block_item = it;
      lv->has_block = 1;
      lv->closes_block = 1;
      it->box_id = lv->kvbx;
      lv->kvbx_item = 1;
      BlockStyle b;
      memset(&b, 0, sizeof b);
      // Three kinds of value meet here: an opaque colour is kept, a translucent one is kept too
      // although opaque_bg rejects it, and one with 0xff above the colour bits becomes kNoBg.
      b.bg = opaque_bg(cs->bg) || (cs->bg >> 24) != 0xff ? cs->bg : kNoBg;
      if (cs->bg == kNoBg) b.bg = kNoBg;
      b.align = cs->text_align;
      b.valign = cs->valign;
      // margin_lr_sum is the right margin with the right padding already added, as handle_open
      // computes it for percentage margins. Only the right border is missing, so only that is
      // added.
      const int mr = cs->margin_lr_sum > 0 ? cs->margin_lr_sum : 0;
      b.right = clamp16(mr + cs->border_w[1], 0, 32000);
      // The body's right margin and padding are already in page_inset, which is stored with 1
      // added, so a value over 1 means that there is an inset. Counting them here as well would
      // narrow the page twice.
      if (is(lv->tag, "body") && depth < 3 && ps->doc->page_inset > 1) b.right = cs->border_w[1];
      // BlockStyle widths are content widths. With padding 10 and 10 and borders 1 and 1, a width
      // of 300 stays 300 for a content box and becomes 278 for a border box. The lower limit of 1
      // keeps a small border box from ending at 0, which is what an unset width looks like.
      const int hpad = cs->padding_left + cs->padding_right + cs->border_w[1] + cs->border_w[3];
      // A width that stands for a growing flex basis is the item's start, not its size.
      const bool basis_w = parent && !parent->cs.flex_column && !parent->cs.is_grid &&
                           (parent->box_kind == BK_FLEX || parent->cs.flex_item_fix) && cs->basis_px > 0 &&
                           cs->width_px == cs->basis_px && cs->flex_grow > 0;
      if (cs->width_px > 0 && !basis_w) b.w = clamp16(cs->border_box ? cs->width_px - hpad : cs->width_px, 1, 32000);
      b.w_zero = cs->width_zero;
      if (cs->max_width > 0) b.max_w = clamp16(cs->border_box ? cs->max_width - hpad : cs->max_width, 1, 32000);
      b.min_w = (int16_t)cs->min_width;
      // A side padding outside 1 to 1999 is dropped, not cut to the limit: 2500 gives 0.
      b.pad_l = clamp16(cs->padding_left >= 1 && cs->padding_left <= 1999 ? cs->padding_left : 0, 0, 1999);
      b.pad_r = clamp16(cs->padding_right >= 1 && cs->padding_right <= 1999 ? cs->padding_right : 0, 0, 1999);
      // The minimum height raises the height: height 100 with min-height 150 stores 150. In that
      // case h_fixed stays 0, because the page's height no longer decides and the content may
      // still make the box taller. A height left as a percentage does not count as fixed either.
      int h = cs->height_px > 0 ? cs->height_px : 0;
      if (!cs->height_zero && cs->min_height > h) h = cs->min_height;
      b.h = clamp16(h, 0, 32000);
      // A maximum height matters only while the height is open, and only between 40 and 29991
      // pixels, the same range that asks for a box above.
      if (!cs->height_px && cs->max_height_px >= 40 && cs->max_height_px <= 29991) b.max_h = cs->max_height_px;
      b.h_fixed = cs->height_px > 0 && cs->height_px >= cs->min_height && !cs->height_pct;
      for (int i = 0; i < 4; i++) {
        b.bw[i] = cs->border_w[i];
        b.bc[i] = cs->border_w[i] ? cs->border_color[i] : 0;
      }
      b.rel[0] = cs->rel_x;
      int rel_y = cs->rel_y;
      // Percentage offsets are in hundredths of a percent: 5000 in a parent 200 pixels high adds
      // 100. They count only when the parent's height is known in pixels. The sum is limited
      // before it is stored in 16 bits.
      if (cs->rel_y_pct && parent && parent->cs.height_px > 0) rel_y += (int)((long)cs->rel_y_pct * parent->cs.height_px / 10000);
      b.rel[1] = clamp16(rel_y, -32000, 32000);
      b.rel[2] = cs->rel_x_pct;
      b.rel[3] = cs->rel_tx_pct;
      // A box with relative or absolute positioning is the reference for positioned descendants.
      // The stacking index is stored only for such a box, since CSS gives it no effect on the
      // others.
      b.pos_ctx = cs->rel_kind || cs->pos_kind;
      if (b.pos_ctx) b.z = (uint16_t)cs->z_index;
      if (!cs->height_px) b.aspect = cs->aspect_pct;
      b.h_pct_d = lv->h_pct_d;
      b.h_zero = cs->height_zero;
      if (cs->padding_top >= 1 && cs->padding_top <= 399) b.pad_t = (uint16_t)cs->padding_top;
      if (cs->padding_bottom >= 1 && cs->padding_bottom <= 399) b.pad_b = (uint16_t)cs->padding_bottom;
      b.flex_col = cs->flex_column && !cs->is_grid;
      // A column places its content vertically by its main-axis alignment when it has a height to do it in.
      if (b.flex_col) b.col_align = cs->justify == 1 ? 1 : cs->justify == 2 && !cs->justify_extra ? 2 : 0;
      // Rows of wrapping flex items are lines of inline blocks: justify-content places them on each line
      // (centring is the children mark's, set at the close), and spaces a column's children apart.
      if (wrap_row(cs) && cs->justify == 2) b.align = 2;
      b.row_end = wrap_row(cs) && cs->justify == 3;
      b.col_end = b.flex_col && cs->justify == 3;
      // The growth factor is cut to 32000 to fit its 16-bit field. grow_col is set with it, so
      // layout can tell growth in height within a column from growth in width.
      if (grow_in_col) {
        b.grow = (int16_t)(cs->flex_grow > 32000 ? 32000 : cs->flex_grow);
        b.grow_col = 1;
      }
      b.in_col = parent && parent->cs.flex_column && !parent->cs.is_grid && parent->cs.flex_wrap;
      b.inline_flex = cs->inline_level && cs->flex_item_fix && !cs->is_grid;
      if (cs->height_pct >= 10 && cs->height_pct <= 100) b.h_pct = cs->height_pct;
      int lh, lh16;
      line_height_of(cs, &lh, &lh16, 0);
      b.lh = (int16_t)lh;
      b.lh16 = (uint8_t)lh16;
      if (cs->font_px >= 1 && cs->font_px <= 199) b.font_px = (uint8_t)cs->font_px;
      // Hidden overflow alone does not clip: the box also needs a pixel height or the clips flag,
      // since a box that grows with its content has nothing to cut.
      b.clip = cs->overflow_hidden && (cs->height_px > 0 || cs->clips);
      b.caption = cs->caption;
      b.scroll_ctx = cs->scroll_y;
      b.nowrap = cs->white_space == 2 && cs->overflow_hidden;
      b.nowrap_kids = lv->nowrap_kids;
      b.clamp = cs->line_clamp;
      // Negative margins down to -399 are stored as positive distances; a lower one is dropped,
      // and floats are excluded. neg_ind is the part that handle_open could not take from the
      // indent: with margin -30 in a parent indented by 10, neg_ml is 30 and neg_ind is 20.
      if (cs->margin_left < 0 && cs->margin_left >= -399 && !cs->float_side) {
        b.neg_ml = (int16_t)-cs->margin_left;
        b.neg_ind = lv->indent_neg;
      }
      if (cs->margin_right < 0 && cs->margin_right >= -399 && !cs->float_side) b.neg_mr = (int16_t)-cs->margin_right;
      // A pixel width wins over a percentage. A plain 100% is not stored, as a block fills its
      // line anyway, but 100% with a pixel part added or taken away is.
      if (!cs->width_px && cs->width_pct && (cs->width_pct < 100 || cs->width_calc_px)) {
        b.w_pct = cs->width_pct;
        b.w_pct_h = cs->width_pct_frac;
        b.w_px = cs->width_calc_px;
      }
      if (cs->max_width_pct >= 1 && cs->max_width_pct <= 99) b.max_w_pct = cs->max_width_pct;
      if (cs->col_count_css >= 2) b.cols = cs->col_count_css;
      b.col_w = (int16_t)cs->col_width_css;
      b.col_gap = cs->gap_col;
      b.radius_kind = cs->radius_kind;
      b.radius_px = cs->radius_px;
      b.fx = cs->fade_light;
      b.bg_band = cs->bg_band;
      // Automatic side margins have something to share out only when the box is narrower than its
      // line, so a width or maximum width is required. Both sides automatic gives 1, which
      // centres; an automatic left margin alone gives 2, which pushes the box right. Floats and
      // items of a container keep the place they are given.
      if (cs->margin_auto_both && (cs->width_px > 0 || (cs->width_pct >= 1 && cs->width_pct <= 99) ||
                                   (cs->max_width_pct >= 1 && cs->max_width_pct <= 99) || cs->max_width > 0))
        b.sized = 1;
      else if (cs->auto_left && !cs->float_side && !(parent && parent->box_kind == BK_FLEX) &&
               (cs->width_px > 0 || cs->width_pct))
        b.sized = 2;
      // The style number without a picture is kept for the comparison below: a different number
      // after bg_paint means that a picture is drawn.
      const uint16_t k = bsid_full(ps, &b);
      // The body's picture covers the whole canvas only while html has set no page background of
      // its own, as in CSS.
      const bool canvas = is(lv->tag, "body") && !ps->root_bg_set;
      it->style = bg_paint(ps, it, k, cs, canvas);
      // A drawn picture is the box's background: its children do not blend it again, and its own runs lie on
      // the picture, not on a colour.
      if (it->style != k) cs->paint_flag = 1;
    }
  }
  // The top padding becomes a gap of style 2 inside the box, after the block item. A flex column
  // gets no such gap; its padding is in the pad_t of its BlockStyle. The range 1 to 399 is the
  // same for both.
  if (cs->padding_top >= 1 && cs->padding_top <= 399 && !cs->flex_column) {
    pending_break(ps);
    LayoutItem* g = add(ps, IT_GAP);
    if (g) {
      g->style = 2;
      g->amount = (uint16_t)cs->padding_top;
    }
  }
  // A box of its own starts a new run of content; a top padding or border keeps its first child's margin in.
  if (lv->block_item) {
    ps->m_content = 0;
    ps->m_top = cs->padding_top > 0 || cs->border_w[0];
  }
}

// An html element with its own margin, border or padding is a box around the whole page.
void root_box_start(ParseState* ps) {
  // The box lives in root_box, beside the level stack, because level 0 stands for html whether or
  // not it has a box. It is opened only at depth 0 and only once, before any body content, and the
  // flag makes a second call do nothing. Without a margin, padding or border there is nothing to
  // draw, so no box is made.
  const ComputedStyle* cs = &ps->lv[0].cs;
  if (ps->root_box_open || ps->depth != 0) return;
  bool own = cs->margin_top > 0 || cs->margin_bottom > 0 || cs->margin_left > 0 || cs->margin_lr_sum > 0 ||
             cs->padding_left > 0 || cs->padding_top > 0 || cs->padding_bottom > 0;
  for (int i = 0; i < 4; i++) own = own || cs->border_w[i];
  if (!own) return;
  ParseLevel* r = &ps->root_box;
  memset(r, 0, sizeof *r);
  snprintf(r->tag, sizeof r->tag, "html");
  r->cs = *cs;
  ps->root_box_open = 1;
  block_start(ps, r, nullptr);
}

void root_box_end(ParseState* ps) {
  // Without an open root box this does nothing. Clearing the flag after the close means that a
  // repeated call cannot end the same box twice.
  if (!ps->root_box_open) return;
  block_end(ps, &ps->root_box);
  ps->root_box_open = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Video bars.

void vbar_emit(ParseState* ps) {
  // Runs once per parse. The flag is set before any test, so a second h1 does not try again even
  // when the first call put out nothing.
  if (ps->vbar_done) return;
  ps->vbar_done = 1;
  const HtmlParseOpts* o = ps->opts;
  if (!o || !o->page_url) return;
  char label[100], url[1600];
  // Two modes are tried in turn. A mode without a video link ends the loop, so mode 1 is not asked
  // after mode 0 has failed, while a link that may not be used only skips its own mode.
  for (int mode = 0; mode < 2; mode++) {
    if (!plug_video_link(o->page_url, ps->src, (size_t)(ps->src_end - ps->src), o->video, mode, label,
                         sizeof label, url, sizeof url))
      break;
    const char* keep = link_copy(ps, url);
    // Twelve characters are compared, the question mark included: an internal video address is
    // accepted although link_copy refuses it, and is then copied directly.
    if (!keep && strncmp(url, "about:video?", 12)) continue;
    if (!keep) keep = zdup(ps, url);
    flush(ps);
    pending_break(ps);
    // Text takes its link from the current level, so the level's link is lent to the label. The
    // flush before it keeps earlier text out of the link; the flush after it writes the label
    // before the old link returns.
    ParseLevel* lv = &ps->lv[ps->depth];
    const char* saved = lv->link;
    lv->link = keep;
    put_str(ps, label);
    flush(ps);
    lv->link = saved;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Void elements.

namespace {

// Buffered text and the pending margin go out ahead of the break, to keep the source order. The
// break then counts as content, so the margins before and after it do not collapse into one.
void line_break(ParseState* ps) {
  flush(ps);
  pending_break(ps);
  add(ps, IT_BREAK);
  ps->m_content = 1;
  ps->line_start = 1;
  ps->space_pending = 0;
}

// Only br and hr put out anything; any other void name that arrives here is ignored. For hr the
// top margin joins the pending one and is settled before the rule, and the bottom margin is left
// pending, so it can collapse with the next block's.
void handle_void(ParseState* ps, HtmlToken* t, ComputedStyle* cs) {
  const char* n = t->name;
  if (is(n, "br")) {
    line_break(ps);
  } else if (is(n, "hr")) {
    flush(ps);
    ps->m_pending = 1;
    if (cs->margin_top > ps->m_pos) ps->m_pos = cs->margin_top;
    pending_break(ps);
    add(ps, IT_RULE);
    ps->m_content = 1;
    ps->m_pending = 1;
    if (cs->margin_bottom > ps->m_pos) ps->m_pos = cs->margin_bottom;
    ps->line_start = 1;
  }
}

// emit_void also runs as the callback of floated_void, whose signature has no room for a parent or
// an image. handle_open therefore sets these two variables before each call. They hold one element
// at a time, so a nested void element would overwrite them.
ParseLevel* g_void_parent = nullptr;
PageImage* g_void_img = nullptr;  // the image of an img element, made before its box

// Draws one void element into the place the caller has prepared: the line, a cell or a floated
// box. A source element outside a picture draws nothing.
void emit_void(ParseState* ps, HtmlToken* t, ComputedStyle* cs) {
  ParseLevel* parent = g_void_parent;
  if (is(t->name, "input")) handle_input(ps, t, cs, parent);
  else if (is(t->name, "img")) image_item(ps, g_void_img, cs, parent->link);
  else if (is(t->name, "source")) {
    if (is(parent->tag, "picture")) picture_source(ps, t);
  } else {
    handle_void(ps, t, cs);
  }
}

// The end of a skipped element in the source.
const char* skip_end(ParseState* ps, HtmlToken* t, const char* from) {
  // The listed elements hold text, not markup, so they end at the first matching end tag; counting
  // nested tags inside a script's string literal could run past its end. Elements of tag_kind 2
  // are ended the same way. Without an end tag the rest of the source belongs to the element.
  const char* e = ps->src_end;
  if (in_list(t->name, "script style textarea title xmp")) {
    const char* c = find_close(from, e, t->name);
    return c < e ? skip_to_gt(c, e) : e;
  }
  if (tag_kind(t->name) == 2) {
    const char* c = find_close(from, e, t->name);
    return c < e ? skip_to_gt(c, e) : e;
  }
  return skip_element(from, e, t->name);
}

// Sets one bit per number: 19 is bit 3 of byte 2. The range test protects the array, whose highest
// byte in use is 250, and drops the 0 that atoi returns for text without a number.
void mark_kvbx(ParseState* ps, int id) {
  if (id >= 1 && id <= 2000) ps->doc->kvbx_hidden[id / 8] |= (uint8_t)(1u << (id % 8));
}

// ---------------------------------------------------------------------------------------------------------------
// The link of an element.

const char* element_link(ParseState* ps, HtmlToken* t, ParseLevel* parent, ElementRecord* el) {
  // Decides the link of an element in a fixed order: a label's own link, the element's href, a
  // plain anchor that ends the link around it, a scripted element with a suitable role, and at
  // last the parent's link. Null means that the content is not linked, even inside a linked
  // parent.
  const char* link = parent->link;
  if (is(t->name, "label") && !parent->link) {
    char f[64], b[96];
    // A label outside a link gets a link of its own that says which field it serves: ":#agree"
    // after the prefix for a for attribute of agree, or ":@3" for the third label when it has
    // none. handle_open reads label_no to see whether a checkbox that the page hides can be
    // reached by a label.
    ps->n_labels++;
    ps->label_no = ps->n_labels;
    if (get_attr(ps, t, "for", f, sizeof f, 1) && f[0]) snprintf(b, sizeof b, "korvane-label:#%s", f);
    else snprintf(b, sizeof b, "korvane-label:@%d", ps->label_no);
    return zdup(ps, b);
  }
  if (el->link) {
    char href[1200];
    get_attr(ps, t, "href", href, sizeof href, 1);
    // A script address is no target for a link. Returning null rather than the parent's link also
    // ends the link around it.
    if (!ci_ncmp(href, "javascript:", 11)) return nullptr;
    char out[1300];
    out[0] = 0;
    // An href of this form carries the number of an event handler. The link becomes the handler's
    // number, followed by a blank and the real target when data-kvhref names one that may be used.
    // Handler 7 with target "#top" on page.html gives "korvane-js:7 page.html#top". page_menu
    // takes the blank as the sign that there is a target.
    if (!strncmp(href, "#kvev-", 6) && href[6] >= '0' && href[6] <= '9') {
      int n = atoi(href + 6);
      char kh[1000];
      if (get_attr(ps, t, "data-kvhref", kh, sizeof kh, 1) && kh[0]) {
        char u[1200];
        if (!safe_target(ps, kh)) {
          u[0] = 0;
        } else if (kh[0] == '#') {
          char base[1200];
          page_base(ps, base, sizeof base);
          if (strlen(base) + strlen(kh) >= 1100 || snprintf(u, sizeof u, "%s%s", base, kh) >= (int)sizeof u)
            resolve(ps, kh, u, sizeof u);
        } else {
          resolve(ps, kh, u, sizeof u);
        }
        // Resolving can change the target, so it is tested again afterwards. A refused one leaves
        // the handler number alone, and the element still reacts to a click.
        if (!safe_target(ps, u)) u[0] = 0;
        if (u[0]) snprintf(out, sizeof out, "korvane-js:%d %s", n, u);
        else snprintf(out, sizeof out, "korvane-js:%d", n);
      } else {
        snprintf(out, sizeof out, "korvane-js:%d", n);
      }
      link = zdup(ps, out);
    } else if (href[0] == '#') {
      char base[1200];
      page_base(ps, base, sizeof base);
      // A fragment needs a page URL to be joined to. A bare "#" names no place in the page and
      // gives no link. A result too long for the buffer is dropped, because a shortened fragment
      // would point elsewhere.
      if (href[1] && base[0] && strlen(base) + strlen(href) < 1200 &&
          snprintf(out, sizeof out, "%s%s", base, href) < (int)sizeof out) {
        link = link_copy(ps, out);
      } else {
        link = nullptr;
      }
    } else if (href[0] && safe_target(ps, href)) {
      resolve(ps, href, out, sizeof out);
      link = link_copy(ps, out);
    } else {
      link = nullptr;
    }
    char tgt[16];
    Document* d = ps->doc;
    // Links that open a new window are noted in a list on the Document, as the very pointer the
    // level uses. The compared lengths take in the terminating zero, so "_blank" matches only as a
    // whole word. Handler links with the internal prefix are left out.
    if (link && strncmp(link, "korvane-", 8) && get_attr(ps, t, "target", tgt, sizeof tgt, 1) &&
        (!ci_ncmp(tgt, "_blank", 7) || !ci_ncmp(tgt, "_new", 5)) && d->n_nw_links < HTML_NW_LINKS_MAX) {
      if (d->n_nw_links == d->nw_links_cap) {
        // The list grows 32, 64, 128 and so on. The old entries are copied before the old array is
        // released, and a failed allocation keeps the old array; the link then works but is not
        // noted as opening a window.
        int n = d->nw_links_cap ? d->nw_links_cap * 2 : 32;
        char** a = (char**)zone_calloc(ps->zone, (uint64_t)n, sizeof(char*));
        if (a) {
          if (d->nw_links) memcpy(a, d->nw_links, sizeof(char*) * (size_t)d->n_nw_links);
          zone_free(d->nw_links);
          d->nw_links = a;
          d->nw_links_cap = n;
        }
      }
      if (d->n_nw_links < d->nw_links_cap) d->nw_links[d->n_nw_links++] = (char*)link;
    }
    return link;
  }
  if (is(t->name, "a")) return nullptr;  // an anchor without a target ends the enclosing link
  char ev[16];
  // An element without an href becomes a link when it has a handler number and a role that people
  // click, such as a menu item, tab or button. With another role or none it keeps the parent's
  // link.
  if (get_attr(ps, t, "data-kvev", ev, sizeof ev, 1) && ev[0] && ps->sheet) {
    char role[24];
    if (get_attr(ps, t, "role", role, sizeof role, 1) &&
        in_list(role, "menuitem menuitemradio menuitemcheckbox option tab treeitem link button switch")) {
      char b[32];
      snprintf(b, sizeof b, "korvane-js:%d", atoi(ev));
      return zdup(ps, b);
    }
  }
  return link;
}

// An element that opens a page menu: its link names the menu, which the next hidden list may fill.
void page_menu(ParseState* ps, HtmlToken* t, ParseLevel* lv, ParseLevel* parent) {
  // Gives the element a link that opens a menu by number and reserves the menu's slot, which stays
  // null until grab_menu finds its content. An element with a real link of its own is left alone;
  // one whose link only runs a script may still open a menu. element_link must have run before,
  // since its result is read here.
  const char* l = lv->link;
  const bool script_only = l && !strncmp(l, "korvane-js:", 11) && !strchr(l, ' ');
  if (l && l != parent->link && !script_only) return;
  char v[16], ev[16];
  const bool popup = (get_attr(ps, t, "aria-haspopup", v, sizeof v, 1) && is(v, "true")) ||
                     (get_attr(ps, t, "data-xf-click", v, sizeof v, 1) && is(v, "menu"));
  Document* d = ps->doc;
  if (!popup || d->n_menus >= (uint32_t)HTML_MENUS_MAX) return;
  const bool has_ev = get_attr(ps, t, "data-kvev", ev, sizeof ev, 1) && ev[0];
  // A menu that the page already shows as open and works by script needs no menu here; the script
  // goes on handling the click.
  if (get_attr(ps, t, "aria-expanded", v, sizeof v, 1) && is(v, "true") && (script_only || has_ev)) return;
  const int idx = (int)d->n_menus;
  char link[48];
  // The link starts with the menu number, followed by the handler when there is one: menu 2 with
  // handler 7 gives "korvane-menu:2 korvane-js:7". A script link inherited from the parent is not
  // copied, because it belongs to the element around; only this element's own handler is.
  if (!script_only || l == parent->link) {
    if (has_ev) snprintf(link, sizeof link, "korvane-menu:%d korvane-js:%d", idx, atoi(ev));
    else snprintf(link, sizeof link, "korvane-menu:%d", idx);
  } else {
    snprintf(link, sizeof link, "korvane-menu:%d %s", idx, l);
  }
  const char* c = zdup(ps, link);
  if (!c) return;
  lv->link = c;
  lv->menu_owner = 1;
  lv->menu_item = d->last;
  // Stored with 1 added, so that 0 can mean that no menu waits for content, while the number in
  // the link counts from 0.
  ps->menu_pending = idx + 1;
  d->menus[idx] = nullptr;
  d->n_menus++;
}

// Makes the form that later fields join through cur_form. It is linked into the Document only when
// its action string exists, so a failed copy leaves the earlier form current.
void open_form(ParseState* ps, HtmlToken* t, ParseLevel* lv) {
  Form* f = (Form*)zone_calloc(ps->zone, 1, sizeof(Form));
  if (!f) {
    set_oom(ps);
    return;
  }
  char a[1200], out[1300], m[16], ev[16];
  out[0] = 0;
  // A form without an action goes to the page itself. An action that is refused does not fall back
  // to the page; it leaves the address empty.
  if (get_attr(ps, t, "action", a, sizeof a, 1) && a[0]) {
    if (safe_target(ps, a)) resolve(ps, a, out, sizeof out);
  }
  else if (ps->opts->page_url) snprintf(out, sizeof out, "%s", ps->opts->page_url);
  // The resolved address is tested again, and a bare fragment is dropped as well. The form is
  // still made with an empty action, so its fields have an owner.
  if (!safe_target(ps, out) || out[0] == '#') out[0] = 0;
  f->action = zdup(ps, out);
  if (!f->action) return;
  // The first letter decides: "post" and "POST" both count, and any other value or a missing
  // attribute means get.
  f->post = get_attr(ps, t, "method", m, sizeof m, 1) && (m[0] == 'p' || m[0] == 'P');
  // The handler number is stored with 1 added, so handler 0 differs from no handler.
  if (get_attr(ps, t, "data-kvev", ev, sizeof ev, 1) && ev[0]) f->ev = (int16_t)(atoi(ev) + 1);
  f->next = ps->doc->forms;
  ps->doc->forms = f;
  ps->cur_form = f;
  lv->form_owner = 1;
}

// ::before and ::after styles.
ComputedStyle* pseudo_style(ParseState* ps, const ComputedStyle* parent, int kind, bool* none) {
  *none = false;
  // Null has two meanings, told apart by the flag. With none set, the pseudo-element is not shown
  // at all. With none clear, it adds nothing beyond inline text, so its content needs no style of
  // its own. Otherwise the style is copied to the page zone, as it must outlive this call.
  ComputedStyle s;
  css_inherit(parent, &s);
  css_pseudo_apply(ps->sheet, ps->el, ps->depth, kind, &s);
  if (s.display == 3) {
    *none = true;
    return nullptr;
  }
  bool border = s.border_w[0] || s.border_w[1] || s.border_w[2] || s.border_w[3];
  if (s.display == 0 && s.bg == kNoBg && !border && !s.width_px && !s.height_px && !s.height_zero &&
      !s.float_side && !s.pos_kind)
    return nullptr;
  ComputedStyle* c = (ComputedStyle*)zone_alloc(ps->zone, sizeof(ComputedStyle));
  if (!c) {
    set_oom(ps);
    return nullptr;
  }
  *c = s;
  return c;
}

// A pseudo-element that adds nothing visible.
bool ps_blank(const char* text, const ComputedStyle* s) {
  // Null text counts as blank, and so does a null style. Spaces, tabs and newlines alone are blank
  // too, but a background, border, size, picture, side padding or position makes the
  // pseudo-element worth keeping.
  for (const char* p = text; p && *p; p++)
    if (*p != ' ' && *p != '\t' && *p != '\n') return false;
  if (!s) return true;
  const bool border = s->border_w[0] || s->border_w[1] || s->border_w[2] || s->border_w[3];
  return s->bg == kNoBg && !border && !s->width_px && !s->width_pct && !s->height_px && !s->pos_kind &&
         !s->float_side && !s->bg_image && !s->mask_image && s->padding_left <= 0 && s->padding_right <= 0;
}

// An empty positioned pseudo-element covering an element without background is that element's background:
// the element takes its colour and the pseudo-element is dropped.
bool pseudo_paints(ComputedStyle* cs, const ComputedStyle* p, const char* text) {
  // The pseudo-element covers the element only when its four offsets are exactly 0 and not
  // percentages. An unset offset holds kAuto, which is not zero, and so fails the test too. An
  // element with a colour of its own is not repainted.
  if (!p || !p->pos_kind || !opaque_bg(p->bg) || p->hidden || (text && text[0]) || p->pos_pct_bits ||
      p->pos_left || p->pos_top || p->pos_right || p->pos_bottom || cs->bg != kNoBg)
    return false;
  cs->bg = cs->bg_eff = p->bg;
  if (!cs->radius_kind) cs->radius_kind = p->radius_kind;
  return true;
}

// The pseudo-element's content as a page-zone copy: nothing of the sheet's zone is kept.
const char* pseudo_text(ParseState* ps, const char* t) { return t ? zdup(ps, t) : nullptr; }

// A later child stacked in a one-column grid's only cell: an absolutely positioned overlay of the first.
void stack_overlay(ParseState* ps, ParseLevel* parent, ComputedStyle* cs) {
  // Turns a grid child into an absolutely positioned box over the first child, keeping its
  // alignment as offsets. It must run before the child is emitted, because emit_display chooses
  // the floated box by pos_kind.
  const ComputedStyle& pc = parent->cs;
  cs->pos_kind = 1;
  cs->rel_kind = 1;
  cs->pos_pct_bits = 0;
  // One vertical offset is set to 0 and the other stays automatic, so the overlay keeps its own
  // height and sits at the top or bottom edge of the grid.
  const bool bottom = cs->align_self == 3 || (!cs->align_self && pc.items_align == 1);
  cs->pos_top = bottom ? (int16_t)kAuto : (int16_t)0;
  cs->pos_bottom = bottom ? (int16_t)0 : (int16_t)kAuto;
  // Sideways there are three results: the right edge, both edges for a block without a width or
  // alignment of its own, so that it stretches across, and the left edge for the rest.
  if (cs->justify_items == 3) {
    cs->pos_right = 0;
    cs->pos_left = kAuto;
  } else if (!cs->justify_items && !pc.place_kw && !cs->width_px && !cs->width_pct && !cs->max_width &&
             (cs->display == 1 || cs->display == 2 || cs->display == 8)) {
    cs->pos_left = cs->pos_right = 0;
  } else {
    cs->pos_left = 0;
    cs->pos_right = kAuto;
  }
  if (pc.rel_kind || pc.pos_kind) return;
  // The grid becomes the overlays' containing block.
  parent->cs.rel_kind = 1;
  // The grid's block item went out when the grid was opened, so changing the parent's style alone
  // would not reach layout. The item gets a new style number made from a changed copy; the old one
  // may be in use elsewhere.
  LayoutItem* b = parent->block_item;
  if (b && b->kind == IT_BLOCK && b->style < ps->doc->n_bs) {
    BlockStyle st = ps->doc->bs[b->style];
    st.pos_ctx = 1;
    b->style = bsid_full(ps, &st);
  }
}

// The background colour a page draws with an image, asked of the browser where the image stands for one.
void bg_from_image(ParseState* ps, HtmlToken* t, ComputedStyle* cs, bool voidel, const char* body) {
  // Chooses at most one image and a code that tells the callback which question is asked, then
  // stores the colour that comes back. The cases are tried in order: a tiny box with a colour, a
  // strip cut from a taller image, a large box with content over its picture, and the second
  // background image.
  const HtmlParseOpts* o = ps->opts;
  const bool has_bg = cs->bg != kNoBg && (cs->bg >> 24) != 0xff;
  const char* img = nullptr;
  uint32_t code = 0;
  uint64_t cur = cs->bg;
  const bool img_ok = cs->bg_image && strncmp(cs->bg_image, "korvane-", 8);
  const bool sized_kw = cs->bg_size_w || cs->bg_size_h || cs->bg_size_kw;
  const int d = cs->display;
  const bool y_px = !(cs->bg_pos_pct_bits & 2);
  if (img_ok && has_bg && cs->width_px >= 1 && cs->width_px <= 16 && cs->height_px >= 1 && cs->height_px <= 16) {
    img = cs->bg_image;
    code = 1;
  } else if (img_ok && cs->bg_pos_set && y_px && cs->bg_pos_y < 0 && !has_bg && !sized_kw &&
             (d == 1 || d == 2 || d == 4 || d == 6) && (cs->width_px == 0 || cs->width_px >= 33) &&
             (cs->height_px == 0 || cs->height_px > 16)) {
    int lh = cs->line_px > 0 ? cs->line_px : 0;
    // The strip's height is the box height, else the line height, else 24.
    const int strip = cs->height_px > 0 ? cs->height_px : lh > 0 ? lh : 24;
    img = cs->bg_image;
    // The code packs the offset into the upper half and the strip height into the lower: an offset
    // of -40 and a strip of 24 give 41 * 65536 + 24 = 2687000. The offset is below 0 here, so the
    // upper half is at least 2, which keeps these codes apart from 0, 1 and the 0x1ffff of the
    // next case.
    code = (uint32_t)(1 - cs->bg_pos_y) * 65536u + (uint32_t)strip;
  } else if (img_ok && !has_bg && !cs->bg_pos_set && !cs->mask_image && cs->height_px >= 16 &&
             (cs->width_px >= 24 || cs->width_pct >= 20) && !voidel &&
             subtree_content(body, skip_element(body, ps->src_end, t->name))) {
    // The element's source is searched for content last in this condition, so the walk happens
    // only for boxes that pass the cheaper tests on style and size.
    img = cs->bg_image;
    code = 0x1ffff;
    cur = kNoBg;
  } else if (cs->bg_image2 && !(cs->bg_pos_set && cs->width_px > 0 && cs->height_px >= 1 && cs->height_px <= 64)) {
    img = cs->bg_image2;
    code = cs->bg_image2_repeat_x;
  }
  if (!img) return;
  char url[1200];
  resolve(ps, img, url, sizeof url);
  if (!url[0] || !safe_target(ps, url)) return;
  uint64_t band = 0;
  const uint64_t c = o->bg_color_cb(o->cb_ctx, url, code, cur, &band);
  if (c != kNoBg) {
    // The page's own colour is saved once, before it is replaced. bg_paint returns it to the block
    // when the picture is drawn after all.
    if (!cs->bg_from_img) cs->bg_before = cs->bg;
    cs->bg_from_img = 1;
    cs->bg = c;
  }
  // A horizontal image may end in an edge line: the box's top border.
  const int bw = (int)(band >> 24 & 0xff);
  const bool grad = cs->bg_image && !strncmp(cs->bg_image, "korvane-grad:", 13) && bg_paint_ok(cs);
  // The callback returns the edge line in band: its thickness above bit 24, its colour below. It
  // becomes a top border only where the box has none. The top padding shrinks by the same amount,
  // so the content does not move: padding 10 with a line of 3 becomes border 3 and padding 7.
  if (img == cs->bg_image2 && bw > 0 && !cs->border_w[0] && (cs->display != 0 || cs->float_side) &&
      cs->height_px > 11 && !grad) {
    cs->border_w[0] = (uint8_t)bw;
    cs->border_color[0] = band & 0xffffff;
    if (cs->padding_top >= bw) cs->padding_top = (int16_t)(cs->padding_top - bw);
  }
}

// A flex container laid out as a row: the parent's children share its width.
bool parent_flex_row(const ParseLevel* parent) {
  // Both ways of laying out a row count: a container whose children are cells, and a wrapping row
  // whose children are inline blocks, known by flex_item_fix. Columns and grids do not share their
  // width this way.
  const ComputedStyle& pc = parent->cs;
  if (pc.flex_column || pc.is_grid) return false;
  return parent->box_kind == BK_FLEX || pc.flex_item_fix;
}

// Whether a grid's columns are all alike: no track list, or tracks of one size or one fr weight.
bool grid_equal_cols(const ParseLevel* g) {
  // Compares up to 24 tracks with the first one. A missing or single-track list counts as equal.
  const CssTracks* tr = (const CssTracks*)g->cs.track_list;
  if (!tr || tr->n_tracks < 2) return true;
  for (int k = 1; k < tr->n_tracks && k < 24; k++)
    if (tr->fixed[k] != tr->fixed[0] || tr->min_px[k] != tr->min_px[0] || tr->fr[k] != tr->fr[0] ||
        tr->track_kind[k] != tr->track_kind[0] || tr->max_px[k] != tr->max_px[0] || tr->pct[k] != tr->pct[0])
      return false;
  // Alike is not enough: three automatic tracks have the same description, but their content sizes
  // them, so only tracks with a fixed size or an fr weight give equal columns.
  return tr->fixed[0] || tr->fr[0];
}

// The content width of a grid item from its container's columns, or -1 when the columns do not decide it.
int grid_track_width(const ParseLevel* parent, const ComputedStyle* cs, int P) {
  // Estimates the width before anything is laid out, for content_w in handle_open. The caller
  // takes any result below 0 as undecided and goes on to its other rules, so a grid with fewer
  // than two columns simply returns -1.
  const int cols = parent->box_kind == BK_FLEX && parent->cs.is_grid ? parent->grid_cols : 0;
  if (cols < 2) return -1;
  const int gap = parent->cs.gap_col > 0 ? parent->cs.gap_col : 0;
  const int outside = cs->margin_left + cs->margin_lr_sum;
  const bool placed = cs->grid_area || cs->grid_area_flag || cs->grid_line_name;
  if (grid_equal_cols(parent) && !placed && !cs->grid_col) {
    int span = cs->grid_col_span > 1 ? cs->grid_col_span : 1;
    if (span >= cols) span = 1;
    // Gaps are taken off first and those inside the span are put back. With P 1000, three columns
    // and a gap of 20, one column is 960 / 3 = 320 and a span of two is 640 + 20 = 660, before the
    // item's own margins are taken off.
    return (P - (cols - 1) * gap) * span / cols + (span - 1) * gap - outside;
  }
  const CssTracks* tr = (const CssTracks*)parent->cs.track_list;
  if (!tr || tr->n_tracks != cols || cs->pos_kind || placed || cs->grid_col || cs->grid_col_span >= 2) return -1;
  // The number of cells placed so far gives the item's column, which holds only for items placed
  // in source order. Items with a place or a span of their own were turned away above.
  const int col = parent->grid_cursor % cols;
  if (col >= 24) return -1;
  // One pass sorts the tracks into ranges with a minimum and maximum, fr weights, fixed sizes and
  // automatic ones. The sums are needed because what one column gets depends on what the others
  // take.
  int n_fr = 0, n_auto = 0, n_mm = 0, fr_sum = 0, fixed_sum = 0, mm_min = 0, mm_max = 0;
  for (int k = 0; k < tr->n_tracks && k < 24; k++) {
    if (tr->track_kind[k] & 0x10) {
      n_mm++;
      mm_min += tr->min_px[k];
      mm_max += tr->max_px[k];
    } else if (tr->fr[k]) {
      n_fr++;
      fr_sum += tr->fr[k];
    } else if (tr->fixed[k]) {
      fixed_sum += tr->min_px[k];
    } else if (tr->track_kind[k] == 0x03) {
      n_auto++;
    } else {
      return -1;  // a track of a kind the estimate does not size
    }
  }
  if (n_fr && (n_auto || n_mm)) return -1;
  // With P 1000, a gap of 20 and tracks of 200px, 1fr and 2fr, free is 1000 - 40 - 200 = 760; the
  // second column gets 760 / 3 = 253 and the third 506. The product is formed in 64 bits. The last
  // branch is reached only for an automatic track, so n_auto is at least 1 in its division.
  const int free = P - (cols - 1) * gap - fixed_sum;
  const bool roomy = n_auto && free - mm_min >= 100 * n_auto;
  const int m = roomy || !n_auto ? mm_min : mm_max;
  int w = 0;
  if (tr->track_kind[col] & 0x10) w = n_auto && !roomy ? tr->max_px[col] : tr->min_px[col];
  else if (tr->fr[col]) w = free > 0 && fr_sum > 0 ? (int)((int64_t)tr->fr[col] * free / fr_sum) : 0;
  else if (tr->fixed[col]) w = tr->min_px[col];
  else w = (free - m) / n_auto;
  return w - outside;
}

// Makes zeroed attributes with the four offsets set to kAuto, since a zero left by the allocation
// would pin the box to all its edges. Callers must accept null and then leave the item without
// attributes.
BoxAttrs* box_attrs(ParseState* ps) {
  BoxAttrs* b = (BoxAttrs*)zone_calloc(ps->zone, 1, sizeof(BoxAttrs));
  if (!b) set_oom(ps);
  else b->left = b->top = b->right = b->bottom = kAuto;
  return b;
}

// The two arrays have different orders: pad is left, right, top, bottom, while borders run top,
// right, bottom, left. The edges flag tells layout that both were filled in.
void fill_edges(BoxAttrs* b, const ComputedStyle* cs) {
  b->pad[0] = cs->padding_left;
  b->pad[1] = cs->padding_right;
  b->pad[2] = cs->padding_top;
  b->pad[3] = cs->padding_bottom;
  for (int i = 0; i < 4; i++) {
    b->bw[i] = cs->border_w[i];
    b->bc[i] = cs->border_color[i];
  }
  b->border_box = cs->border_box;
  b->edges = 1;
}

// Looks outwards from the parent for an open table. A cell, a container, an inline block or a
// floated box in between ends the search, because a table beyond it is not the one this part
// belongs to. A row is enough for a cell but is a barrier for another row. emit_display turns
// parts without a table into ordinary boxes.
int table_ctx(ParseState* ps, bool cell) {
  if (ps->n_containers <= 0) return 0;
  for (int d = ps->depth - 1; d >= 2; d--) {
    const ParseLevel* l = &ps->lv[d];
    if (l->box_kind == BK_TABLE) return 1;
    if (cell && l->box_kind == BK_ROW) return 1;
    if (l->box_kind == BK_CELL || l->box_kind == BK_FLEX || (!cell && l->box_kind == BK_ROW) || l->iblock ||
        l->float_box)
      return 0;
  }
  return 0;
}

// "korvane-js:N" from a data-kvev attribute, or null.
const char* kvev_link(ParseState* ps, HtmlToken* t) {
  char ev[16];
  if (!get_attr(ps, t, "data-kvev", ev, sizeof ev, 1) || !ev[0]) return nullptr;
  char b[32];
  snprintf(b, sizeof b, "korvane-js:%d", atoi(ev));
  return zdup(ps, b);
}

// A list drawn without room for its markers: no padding or margin on the list or the item, and clipped.
bool marker_clipped(ParseState* ps, const ComputedStyle* cs) {
  // The nearest list decides; an outer one is not consulted. Less than 3 pixels on the list's
  // padding and on both margins leaves no room for a marker, but only a list that also clips or
  // scrolls would cut it off.
  for (int d = ps->depth - 1; d >= 1; d--) {
    const ParseLevel* l = &ps->lv[d];
    if (!in_list(l->tag, "ul ol menu")) continue;
    return l->cs.padding_left < 3 && l->cs.margin_left < 3 && cs->margin_left < 3 &&
           (l->cs.overflow_hidden || l->cs.clips || l->cs.scroll_y || l->cs.scroll_x);
  }
  return false;
}

// Emission by display for a pushed level.
// The source from p to end opens a block-level tag (its content would break a nowrap line).
bool holds_block_tag(const char* p, const char* end) {
  // The letter p is listed with the character after it, because a bare "p" would also match pre
  // and param. Only opening tags match, as the name must follow '<' directly. The length is tested
  // before the comparison, so nothing is read beyond end.
  static const char* const kNames[] = {"div", "br", "p>", "p ", "li", "table", "ul",
                                       "h1",  "h2", "h3", "h4", "h5", "h6"};
  while (p < end) {
    const char* q = (const char*)memchr(p, '<', (size_t)(end - p));
    if (!q) break;
    for (const char* n : kNames) {
      const size_t len = strlen(n);
      if (q + 1 + len <= end && !ci_ncmp(q + 1, n, len)) return true;
    }
    p = q + 1;
  }
  return false;
}

// Turns the level just pushed into items, with ps->depth already at the element. Stray cells are
// settled first, then the element's cell in a flex or grid parent, then a floated or positioned
// box, and at last the display value picks inline block, container, table, row, cell, block or
// inline. What was opened is noted in the level (box_kind, iblock, float_box, block_item,
// container_item), and the close relies on it.
void emit_display(ParseState* ps, HtmlToken* t, ParseLevel* lv, ParseLevel* parent) {
  ComputedStyle* cs = &lv->cs;
  // Anonymous cells of stray content end before table parts; inline content opens one.
  if (parent->anon_cell && (cs->display == 4 || cs->display == 6 || cs->display == 7 || cs->float_side)) {
    flush(ps);
    add(ps, IT_CELL_END);
    parent->anon_cell = 0;
  } else if ((cs->display == 0 || cs->display == 9) && !cs->float_side) {
    stray_void(ps, t, cs, parent);
  }
  // Items of a flex or grid container are cells of it.
  if (parent->box_kind == BK_FLEX && !cs->pos_kind && !cs->contents) {
    // flex_item_display may change the display value, so it runs before the cell is opened and
    // before the display is read below. Positioned children and those with display contents are
    // not items and get no cell.
    if (flex_item_display(ps, t, cs, parent, false)) lv->from_block = 1;
    flex_item_cell(ps, t, cs, parent);
    lv->grid_item = 1;
  } else if (cs->width_content && cs->display == 1 && cs->width_px <= 0 && !cs->width_pct && !cs->float_side &&
             !cs->pos_kind && !parent_flex_row(parent) && !in_list(t->name, "table form ul ol hr center")) {
    // A block as wide as its content (fit-content and the like) shrinks to it as an inline block.
    cs->display = 9;
    flush(ps);
    ps->line_start = 1;
    lv->from_block = 1;
  }
  // Positioning wins over floating, as in CSS. The item's amount carries the result: 3 for a
  // positioned box, otherwise the side of the float.
  const int fk = cs->pos_kind ? 3 : cs->float_side;
  if (fk) {
    flush(ps);
    pending_break(ps);
    LayoutItem* it = add(ps, IT_BOX);
    if (!it) return;
    it->amount = (uint16_t)fk;
    it->box_id = lv->kvbx;
    lv->kvbx_item = 1;
    // The box carries a link only when it differs from the parent's. Without one, a handler number
    // on the element makes the whole box react to a click.
    if (lv->link != parent->link) it->link = lv->link;
    else if (!in_list(t->name, "body html")) it->link = kvev_link(ps, t);
    it->style = bsid(ps, cs->bg, cs->text_align, 0, !opaque_bg(cs->bg));
    it->style = bg_paint(ps, it, it->style, cs, false);
    BoxAttrs* b = box_attrs(ps);
    if (b) {
      b->w = cs->width_px;
      b->w_pct = cs->width_pct > 100 ? 100 : cs->width_pct;
      b->ml = cs->margin_left;
      b->mr = cs->margin_lr_sum;
      b->min_w = (int16_t)cs->min_width;
      b->max_w = cs->max_width;
      b->h = cs->height_px > 0 ? cs->height_px : 0;
      b->mt = cs->margin_top;
      b->mb = cs->margin_bottom;
      fill_edges(b, cs);
      b->fixed_pos = cs->pos_kind == 2;
      if (b->fixed_pos) ps->doc->fixed_box = 1;
      if (cs->pos_kind) {
        b->pos_pct_bits = cs->pos_pct_bits;
        b->left = cs->pos_left;
        b->top = cs->pos_top;
        b->right = cs->pos_right;
        b->bottom = cs->pos_bottom;
        b->z = cs->z_index;
      }
      b->h_content = cs->height_content;
      b->rel = cs->rel_kind;
      float_box_attrs(ps, t, cs, b, lv, parent);
      it->data = b;
    }
    lv->block_item = it;
    lv->float_box = 1;
    // The box starts a line of its own, so the line state of the text around it is kept in the
    // level.
    lv->saved_line_start = ps->line_start;
    ps->line_start = 1;
    if (!cs->pos_kind) mark_float(ps);
    // A flex row or a table inside the box opens its container at once; a grid of columns goes on below.
    const bool flex_row = cs->display == 8 && !cs->is_grid && !cs->flex_column;
    // A flex row opens its container and first row right here, and a table its container. The box
    // already has the background, edges and size, so the container gets no colour and only fills
    // the box.
    if (flex_row || cs->display == 5) {
      LayoutItem* c = add(ps, IT_CONTAINER);
      if (!c) return;
      c->style = bsid(ps, kNoBg, cs->text_align, 0, 1);
      if (BoxAttrs* cb = box_attrs(ps)) {
        if (flex_row) {
          cb->row = 1;
          cb->w_pct = 100;
          cb->align = cs->justify;
          // Gaps are stored with 1 added, so that 0 means not given: a gap of 12 is stored as 13,
          // and the table's 1 below means no gap.
          cb->gap = (int16_t)(cs->gap_col + 1);
        } else {
          cb->gap = 1;
          if (cs->width_px > 0 || cs->width_pct) cb->w_pct = 100;
          if (cs->height_px > 0 || cs->height_pct) cb->h_pct = 100;
        }
        c->data = cb;
      }
      if (flex_row) add(ps, IT_ROW);
      lv->container_item = c;
      lv->box_kind = flex_row ? BK_FLEX : BK_TABLE;
      lv->grid_cols = 0;
      ps->n_containers++;
      return;
    }
    // Only a grid with two or more columns goes on to open a container inside the box. The content
    // of any other floated box flows straight into it.
    if (!(cs->display == 8 && cs->is_grid && cs->grid_cols >= 2)) return;
  }
  const bool styled_button = !ps->pseudo_cs && inline_block_change(ps, t, cs, lv, parent);
  int display = cs->display;
  // A table part without a table cannot be laid out as one: a cell becomes an inline block and the
  // other parts become blocks. Only the local value changes; the style keeps the page's display.
  if (display == 4 && !table_ctx(ps, true)) display = 9;
  if ((display == 6 || display == 7) && !table_ctx(ps, false)) display = 1;
  if ((display == 9 || lv->grid_in_row) && !is(t->name, "select") && (!is(t->name, "button") || styled_button)) {
    // A blank before an inline block separates it from the text ahead, so it is written now and
    // flushed with that text. At the start of a line it is dropped, as blanks there are.
    if (ps->space_pending && !ps->line_start) raw_byte(ps, ' ');
    flush(ps);
    pending_break(ps);
    LayoutItem* it = add(ps, IT_IBLOCK);
    if (!it) return;
    {
      // The level's indent already contains its left padding and border, which the box adds again
      // through its edges. They are taken off the item's indent: 30 with padding 10 and border 1
      // becomes 19, and the result does not go below 0.
      const int in = (int)it->indent - (cs->padding_left > 0 ? cs->padding_left : 0) - cs->border_w[3];
      it->indent = (uint16_t)(in < 0 ? 0 : in);
    }
    it->box_id = lv->kvbx;
    lv->kvbx_item = 1;
    it->style = bsid_s(ps, opaque_bg(cs->bg) ? cs->bg : kNoBg, cs->text_align, cs->valign, 0);
    it->style = bg_paint(ps, it, it->style, cs, false);
    BoxAttrs* b = box_attrs(ps);
    if (b) {
      const int hpad = cs->padding_left + cs->padding_right + cs->border_w[1] + cs->border_w[3];
      // This width includes padding and borders, unlike the one in BlockStyle: a content box of
      // 200 with 22 of edges stores 222, and a border box stores 200 as it is.
      b->w = (int16_t)(cs->width_px > 0 ? cs->width_px + (cs->border_box ? 0 : hpad) : 0);
      b->w_pct = cs->width_pct > 100 ? 100 : cs->width_pct;
      b->ml = clamp16(cs->margin_left, -199, 199);
      b->mr = clamp16(cs->margin_lr_sum, -199, 199);
      // Without any width the box is as wide as its content needs.
      b->shrink = !cs->width_px && !cs->width_pct;
      b->min_w = (int16_t)cs->min_width;
      b->max_w = cs->max_width;
      b->h = cs->height_px > 0 ? cs->height_px : 0;
      fill_edges(b, cs);
      iblock_attrs(ps, cs, b, parent);
      it->data = b;
    }
    if (styled_button && ps->btn_link) it->link = ps->btn_link;
    else if (ps->sheet) it->link = kvev_link(ps, t);
    // The link is used up here; left in place it could reach the next element.
    ps->btn_link = nullptr;
    lv->block_item = it;
    lv->iblock = 1;
    ps->line_start = 1;
    if (cs->padding_top >= 1 && cs->padding_top <= 399) {
      LayoutItem* g = add(ps, IT_GAP);
      if (g) {
        g->style = 2;
        g->amount = (uint16_t)cs->padding_top;
      }
    }
    // A grid in a flex row sits in the row as an inline-block and lays out its columns inside it.
    if (!lv->grid_in_row) return;
  }
  if (display == 8) {
    // A container with a colour, padding, margin or height gets a block around it, which collapses
    // its margins and paints its box. One inside an inline block already has its box and does not
    // get a second.
    const bool own_block = opaque_bg(cs->bg) || cs->padding_top || cs->padding_bottom || cs->padding_left ||
                           cs->margin_top || cs->margin_bottom || cs->height_px > 0;
    if (own_block && !cs->inline_level && !lv->iblock) block_start(ps, lv, parent);
    flush(ps);
    pending_break(ps);
    LayoutItem* it = add(ps, IT_CONTAINER);
    if (!it) return;
    // block_start may have decided that no item is needed, so has_block is read after it. When
    // nothing encloses the container, the container item takes the colour itself.
    const bool boxed = lv->has_block || lv->iblock;  // the enclosing item has the background and sizes
    it->style = bsid(ps, boxed ? kNoBg : cs->bg, cs->text_align, 0, boxed || !opaque_bg(cs->bg));
    BoxAttrs* b = box_attrs(ps);
    if (b) {
      b->w = lv->iblock ? 0 : cs->width_px;
      // Inside an inline block the container fills it. Otherwise a pixel width of 300 gives w 300
      // and w_pct 0, a percentage is passed on, and no width at all means 100.
      b->w_pct = lv->iblock ? 100 : cs->width_pct ? cs->width_pct : (cs->width_px ? 0 : 100);
      b->min_w = (int16_t)cs->min_width;
      b->grid = cs->is_grid;
      b->row = !cs->flex_column && (!cs->is_grid || (cs->grid_cols_n && !cs->col_flags));
      b->align = cs->justify;
      b->gap = (int16_t)(cs->gap_col + 1);
      if (cs->is_grid && cs->track_list) {
        // Layout sizes the columns from the template: a copy that outlives the sheet.
        CssTracks* tr = (CssTracks*)zone_alloc(ps->zone, sizeof(CssTracks));
        if (tr) memcpy(tr, cs->track_list, sizeof(CssTracks)), b->tracks = tr;
      }
      it->data = b;
    }
    // The first row is opened with the container, because children add their cells without opening
    // a row themselves.
    add(ps, IT_ROW);
    lv->container_item = it;
    lv->box_kind = BK_FLEX;
    bool in_box = lv->iblock;
    // An inline block or floated box at any level further out is enough; container_cols is told
    // whether the container sits inside one.
    for (int k = ps->depth - 1; k >= 1 && !in_box; k--) in_box = ps->lv[k].iblock || ps->lv[k].float_box;
    container_cols(ps, lv, b, in_box);
    ps->n_containers++;
    ps->line_start = 1;
    return;
  }
  if (display == 5) {
    // The container item takes the table's background and sizes; its block keeps only the margins.
    const ComputedStyle full = *cs;
    // block_start reads the level's style, so these fields are cleared for its call and put back
    // from full afterwards. Left in place, the background and sizes would be applied twice, once
    // by the block and once by the container.
    cs->bg = kNoBg;
    cs->bg_image = nullptr;
    cs->width_px = 0;
    cs->width_pct = 0;
    cs->height_px = 0;
    cs->height_pct = 0;
    cs->min_width = 0;
    cs->max_width = 0;
    cs->max_width_pct = 0;
    char al[32];
    int align = cs->text_align;
    // An align attribute on a table decides alone: "left" there also stops a centring mark
    // inherited from the parent. Automatic margins centre here only elements other than table.
    if (get_attr(ps, t, "align", al, sizeof al, 1) && is(t->name, "table")) {
      if (!ci_ncmp(al, "center", 7)) align = 1;
    } else if (parent->centre_mark == 1 || (cs->margin_auto_both && !is(t->name, "table"))) {
      align = 1;
    } else if (parent->centre_mark == 2) {
      align = 2;
    }
    // A bordered table's borders go round the table itself, as a frame sized to it, not round the line.
    const bool frame = (cs->border_w[0] || cs->border_w[1] || cs->border_w[2] || cs->border_w[3]) &&
                       !cs->float_side && align != 1 && !full.width_pct;
    // The borders are cleared for block_start and again after the style is restored, since from
    // here on they belong to the shrinking inline block around the table.
    if (frame) memset(cs->border_w, 0, sizeof cs->border_w);
    block_start(ps, lv, parent);
    *cs = full;
    if (frame) {
      memset(cs->border_w, 0, sizeof cs->border_w);
      pending_break(ps);
      LayoutItem* f = add(ps, IT_IBLOCK);
      BoxAttrs* fb = f ? box_attrs(ps) : nullptr;
      if (!fb) return;
      for (int i = 0; i < 4; i++) {
        fb->bw[i] = full.border_w[i];
        fb->bc[i] = full.border_w[i] ? full.border_color[i] : 0xfe000000ull;
      }
      fb->edges = 1;
      fb->shrink = 1;
      f->data = fb;
      f->style = bsid(ps, kNoBg, cs->text_align, 0, 1);
      lv->iblock_table = 1;
    }
    pending_break(ps);
    LayoutItem* it = add(ps, IT_CONTAINER);
    if (!it) return;
    it->style = bsid(ps, cs->bg, align, 0, !opaque_bg(cs->bg));
    it->style = bg_paint(ps, it, it->style, cs, false);
    // spacing_px1 is the spacing with 1 added, and 0 means not given: 1 stands for no spacing, 6
    // for 5 pixels, and an unset value gives the default of 2. Collapsed borders leave no spacing.
    // A table element that differs from the defaults in nothing gets no attributes at all.
    const int spacing = cs->collapse ? 0 : (cs->spacing_px1 ? cs->spacing_px1 - 1 : 2);
    if (cs->width_px || cs->width_pct || cs->min_width || cs->table_fixed || spacing != 2 || cs->cellpadding > 0 ||
        cs->height_px || cs->height_pct || !is(t->name, "table")) {
      BoxAttrs* b = box_attrs(ps);
      if (b) {
        b->w_pct = cs->width_pct > 100 ? 100 : cs->width_pct;
        b->w = cs->width_px;
        b->min_w = (int16_t)cs->min_width;
        b->fixed = cs->table_fixed;
        b->h = cs->height_px > 0 ? cs->height_px : 0;
        if (!cs->height_px) b->h_pct = cs->height_pct;
        if (is(t->name, "table")) {
          b->spacing1 = (int16_t)(spacing + 1);
          b->cellpadding = (uint8_t)(cs->cellpadding > 0 ? (cs->cellpadding > 255 ? 255 : cs->cellpadding) : 0);
        } else {
          b->max_w = cs->max_width;
          b->gap = 1;
          b->table_like = 1;
          lv->table_like = 1;
        }
        it->data = b;
      }
    }
    lv->container_item = it;
    lv->box_kind = BK_TABLE;
    ps->n_containers++;
    ps->line_start = 1;
    return;
  }
  if (display == 6) {
    flush(ps);
    LayoutItem* it = add(ps, IT_ROW);
    if (it) it->style = bsid(ps, cs->bg, cs->text_align, cs->valign, !opaque_bg(cs->bg));
    // A row needs attributes only for a height of its own. Its colour and vertical alignment are
    // also read from its level by the cells that follow.
    if (it && cs->height_px > 0) {
      if (BoxAttrs* b = box_attrs(ps)) {
        b->h = cs->height_px;
        it->data = b;
      }
    }
    lv->box_kind = BK_ROW;
    return;
  }
  if (display == 4) {
    flush(ps);
    LayoutItem* it = add(ps, IT_CELL);
    if (!it) return;
    it->box_id = lv->kvbx;
    lv->kvbx_item = 1;
    // A cell without an opaque colour takes its row's, and failing that the colour of the row
    // group two levels up. The cell then paints it itself.
    uint64_t bg = cs->bg;
    if (!opaque_bg(bg) && parent->box_kind == BK_ROW) bg = parent->cs.bg;
    if (!opaque_bg(bg) && ps->depth >= 3 && in_list(ps->lv[ps->depth - 2].tag, "tbody thead tfoot"))
      bg = ps->lv[ps->depth - 2].cs.bg;
    const int valign = cs->valign ? cs->valign : parent->box_kind == BK_ROW ? parent->cs.valign : 0;
    it->style = bsid(ps, bg, cs->text_align, valign, !opaque_bg(bg));
    if (ps->doc->n_bs > it->style) {
      BlockStyle b = ps->doc->bs[it->style];
      bool changed = false;
      // Borders the cell or its row, group or table removes.
      uint8_t none = cs->border_none_bits;
      for (int k = 1; k <= 4 && ps->depth - k >= 1; k++) {
        const ParseLevel* l = &ps->lv[ps->depth - k];
        none |= l->cs.border_none_bits;
        if (l->box_kind == BK_TABLE) break;
      }
      for (int i = 0; i < 4; i++)
        if (cs->border_w[i] && !(none & (1 << i))) {
          b.bw[i] = cs->border_w[i];
          b.bc[i] = cs->border_color[i];
          changed = true;
        }
      // Relative offsets of the cell and of up to two enclosing levels inside the table.
      int rx = cs->rel_x, ry = cs->rel_y;
      for (int k = 1, n = 0; k <= 4 && n < 2 && ps->depth - k >= 1; k++) {
        const ParseLevel* l = &ps->lv[ps->depth - k];
        if (l->box_kind == BK_TABLE) break;
        rx += l->cs.rel_x;
        ry += l->cs.rel_y;
        n++;
      }
      if (rx || ry) {
        b.rel[0] = clamp16(rx, -32000, 32000);
        b.rel[1] = clamp16(ry, -32000, 32000);
        changed = true;
      }
      if (changed) it->style = bsid_full(ps, &b);
    }
    it->style = bg_paint(ps, it, it->style, cs, false);
    char cspan[16];
    int span = get_attr(ps, t, "colspan", cspan, sizeof cspan, 1) ? atoi(cspan) : 1;
    // The span is held between 1 and 32: a missing attribute, 0 or text without a number gives 1,
    // and 50 gives 32.
    it->amount = (uint16_t)(span < 1 ? 1 : span > 32 ? 32 : span);
    // A plain td or th with default padding and no size gets no attributes, which saves an
    // allocation for the cells of ordinary tables.
    const bool default_pad = cs->padding_left <= 1 && !cs->padding_right && !cs->padding_top && !cs->padding_bottom;
    if (!(in_list(t->name, "td th") && !cs->width_px && !cs->width_pct && !cs->height_px && default_pad)) {
      BoxAttrs* b = box_attrs(ps);
      if (b) {
        b->w_pct = cs->width_pct > 100 ? 100 : cs->width_pct;
        b->w = cs->width_px;
        b->min_w = (int16_t)cs->min_width;
        b->h = cs->height_px > 0 ? cs->height_px : 0;
        if (!default_pad || !in_list(t->name, "td th")) {
          // Stored with 1 added so that 0 means not given; the limit of 200 makes 201 the largest
          // value, which still fits a byte.
          b->cell_pad = (uint8_t)((cs->padding_left > 200 ? 200 : cs->padding_left) + 1);
          b->own_pad = 1;
          b->border_box = cs->border_box;
          b->pad[0] = clamp16(cs->padding_left, 0, 200);
          b->pad[1] = clamp16(cs->padding_right, 0, 200);
          b->pad[2] = clamp16(cs->padding_top, 0, 200);
          b->pad[3] = clamp16(cs->padding_bottom, 0, 200);
        }
        it->data = b;
      }
    }
    lv->box_kind = BK_CELL;
    // Outside quirks mode a cell starts with clean margins: what was pending outside does not
    // enter it, and m_top keeps the first child's margin inside the cell instead of letting it
    // collapse away.
    if (!css_quirks) {
      ps->m_pending = 0;
      ps->m_pos = ps->m_neg = 0;
      ps->m_top = 1;
      ps->m_content = 0;
    }
    ps->line_start = 1;
    return;
  }
  // Block, list item, inline.
  char idv[96];
  if (is(t->name, "a") && get_attr(ps, t, "name", idv, sizeof idv, 1) && idv[0]) {
    ps->anchor = zdup(ps, idv);
  } else if (get_attr(ps, t, "id", idv, sizeof idv, 1) && idv[0]) {
    // Id anchors are kept for the first 64 elements with an id, and always for the page's target.
    const bool target = ps->target_hash && css_hash(idv, strlen(idv)) == ps->target_hash;
    if (ps->n_id_anchors < 64 || target) {
      ps->anchor = zdup(ps, idv);
      ps->n_id_anchors++;
    }
  }
  // The first match uses up the target by clearing its hash, so a later element with the same id
  // or name does not become the target too.
  if (ps->anchor && ps->target_hash && css_hash(ps->anchor, strlen(ps->anchor)) == ps->target_hash) {
    ps->anchor_target = 1;
    ps->target_hash = 0;
  }
  if (display == 1 || display == 2 || display == 7) {
    // This must come before block_start, which copies nowrap_kids into the BlockStyle. The
    // element's source is searched only for clipped nowrap blocks, since the question matters for
    // them alone.
    if ((cs->overflow_hidden || cs->clips) && cs->white_space == 2 && t->attr_end && t->attr_end < ps->src_end) {
      const char* body = skip_to_gt(t->attr_end, ps->src_end);
      lv->nowrap_kids = holds_block_tag(body, skip_element(body, ps->src_end, t->name));
    }
    block_start(ps, lv, parent);
    if (cs->rel_kind && !cs->pos_kind && cs->bg_image && cs->bg_size_w >= 1 && cs->bg_size_w <= 64 &&
        !(cs->bg_pos_pct_bits & 1) && ps->sheet && !cs->hidden)
      bg_block_icon(ps, cs, lv->link);
  }
  put_anchor(ps);
  if (display == 2 && !cs->list_none && !marker_clipped(ps, cs)) {
    char mark[16];
    int numbered = 0;
    // The search names the other list kinds as stops, so an item of a bullet list inside a
    // numbered one does not take a number from the outer list.
    int ol = find_open(ps, "ol", "ul menu");
    if (ol > 0) numbered = ol;
    else if (cs->list_numbered) numbered = find_open(ps, "ul", "ol menu");
    if (numbered > 0) {
      ParseLevel* l = &ps->lv[numbered];
      // The count is kept in the list's level, so a nested list starts at 1 and the outer one goes
      // on where it stopped.
      l->list_no++;
      snprintf(mark, sizeof mark, "%d.", l->list_no);
    } else {
      snprintf(mark, sizeof mark, "\x7f");
    }
    flush(ps);
    pending_break(ps);
    // The marker hangs left of the text. "12." has three characters, so w is 28 and an indent of
    // 40 puts the marker at 12 while the text stays at 40. When the indent has less than w + 4
    // pixels, the marker stands at the text's own indent.
    const int w = numbered > 0 ? 8 * (int)strlen(mark) + 4 : 12;
    const uint16_t ind = lv->indent;
    if (lv->indent >= w + 4) lv->indent = (uint16_t)(lv->indent - w);
    for (const char* m = mark; *m; m++) raw_byte(ps, (uint8_t)*m);
    ps->line_start = 0;
    // The marker is flushed while the reduced indent is in force; only then does the indent return
    // for the item's text. The pending space separates the two when the text is on the same line.
    flush(ps);
    lv->indent = ind;
    ps->space_pending = 1;
  }
  // A linked block makes its whole area react, not only its text. A link that the item already has
  // is kept.
  if (lv->block_item && !lv->block_item->link && lv->link != parent->link) lv->block_item->link = lv->link;
  if (lv->block_item && !lv->block_item->link && lv->block_item->kind == IT_BLOCK && !in_list(t->name, "form body html"))
    lv->block_item->link = kvev_link(ps, t);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// The start-tag handler.

const char* handle_open(ParseState* ps, HtmlToken* t, const char* attr_begin, const char* attr_end) {
  // Handles one start tag from cascade to emission and returns where parsing goes on: attr_begin,
  // which is where the element's content begins, or a place past the element when its content was
  // skipped or used up here. The order is fixed: record, cascade, size corrections, hidden
  // content, void elements and form controls, and at last the pushed level. With pseudo_cs set,
  // the tag is a pseudo-element whose style is ready, so records, attributes and sibling counts
  // are passed over.
  const char* name = t->name;
  const bool voidel = tag_kind(name) == 1 || t->self_close;
  // Done before anything else, because closing open elements changes the depth and so the parent.
  if (!ps->pseudo_cs) implicit_close(ps, name);
  if (is(name, "html")) {
    // Only the first html tag counts, and only before anything is open. Level 0 is used in place,
    // so nothing is pushed for it.
    if (ps->depth != 0 || ps->root_taken) return attr_begin;
    ps->root_taken = 1;
    char id[1024], cls[1024];
    ElementRecord* el = &ps->el[0];
    elem_of(ps, t, el, id, sizeof id, cls, sizeof cls);
    el->attr = t->attr;
    el->attr_end = t->attr_end;
    snprintf(el->name, sizeof el->name, "html");
    uint64_t fc = ps->sheet ? css_feature_class(ps->sheet) : 0;
    if (fc && el->n_cls < 24) {
      bool have = false;
      for (int i = 0; i < el->n_cls; i++) have |= el->cls[i] == fc;
      if (!have) el->cls[el->n_cls++] = fc;
    }
    // An html tag without attributes, class or id changes nothing, so level 0 keeps the style it
    // has.
    if (!el->n_cls && !el->id && t->attr == t->attr_end) return attr_begin;
    char style[512];
    get_attr(ps, t, "style", style, sizeof style, 0);
    ComputedStyle cs;
    css_root(&cs);
    // Rem lengths on html itself refer to the initial size, so 16 is in force during its cascade.
    // Afterwards its own font size is the base for the page; one outside 6 to 64 is replaced by
    // 16.
    css_rem_px = 16;
    css_apply(ps->opts->ua_sheet, ps->sheet, ps->el, 0, nullptr, style[0] ? style : nullptr, &cs);
    if (cs.font_px < 6 || cs.font_px > 64) cs.font_px = 16;
    css_rem_px = cs.font_px;
    // The colour is moved to the page before the style is stored, so that level 0 and the root box
    // copied from it do not paint it again.
    html_root_bg(ps, &cs);
    if (!ps->root_bg_set) cs.bg_eff = ps->lv[0].cs.bg_eff;
    ps->lv[0].cs = cs;
    ps->lv[0].fills_vh = cs.height_pct >= 100 && !cs.height_px;
    root_box_start(ps);
    return attr_begin;
  }
  if (is(name, "head")) return attr_begin;
  const bool deep = ps->depth >= HTML_MAX_DEPTH;
  if (deep && !voidel) {
    // Too deep to push: the content goes to the current level and the end tag closes nothing pushed.
    if (ps->overflow_depth < 64) ps->ovf_names[ps->overflow_depth] = name_hash(name);
    // Counts on past 64 even though no more names are kept, so that the number of end tags to
    // swallow stays right.
    ps->overflow_depth++;
    return attr_begin;
  }
  // At the nesting limit only void elements get this far. They are not pushed, so they use a
  // scratch record instead of an entry beyond the limit.
  const int d = deep ? ps->depth : ps->depth + 1;
  ParseLevel* parent = &ps->lv[ps->depth];
  ElementRecord scratch;
  ElementRecord* el = deep ? &scratch : &ps->el[d];
  char id[1024], cls[1024];
  id[0] = cls[0] = 0;
  if (!ps->pseudo_cs && !deep) order_open(ps, parent);
  if (!ps->pseudo_cs) {
    elem_of(ps, t, el, id, sizeof id, cls, sizeof cls);
  } else {
    css_el_init(el);
    el->tag = css_hash(name, strlen(name));
  }
  snprintf(el->name, sizeof el->name, "%s", name);
  if (ps->abl && !deep) {
    css_abl_from(&ps->el[d - 1], &ps->abl[d - 1], &ps->abl[d]);
    css_set_abl(ps->el, ps->abl);
  }
  ElementPath* path = nullptr;
  if (!ps->pseudo_cs && (id[0] || cls[0])) path = make_el(ps, name, id, cls);
  KidTag* kid = nullptr;
  if (!ps->pseudo_cs) {
    // The head holds what came before the body: html's children are head and body.
    if (is(name, "body") && ps->depth == 0) {
      ElementRecord* hd = &parent->ring[0];
      css_el_init(hd);
      hd->tag = css_hash("head", 4);
      hd->nth = hd->nth_type = 1;
      snprintf(hd->name, sizeof hd->name, "head");
      parent->n_kids = 1;
      parent->ring_n = 1;
      if (KidTag* k = kid_tag(ps, parent, hd->tag, true)) k->seen = 1;
    }
    el->attr = t->attr;
    el->attr_end = t->attr_end;
    // Positions count from 1. With the head entered above, the body has n_kids 1 before it and
    // gets position 2.
    el->nth = (int16_t)(parent->n_kids + 1);
    kid = kid_tag(ps, parent, el->tag, true);
    el->nth_type = (int16_t)((kid ? kid->seen : 0) + 1);
    // The ring keeps the last eight siblings. After ten of them the newest is in slot (10 - 1) % 8
    // = 1. Sibling selectors therefore see at most eight elements back.
    el->prev = parent->ring_n ? &parent->ring[(parent->ring_n - 1) % 8] : nullptr;
    // Whether an element is the last, or what it contains, is not known while only its start tag
    // has been read. The callbacks answer from the source between src and src_end, and only when a
    // selector asks.
    el->is_last = elem_is_last;
    el->is_last_type = elem_is_last_type;
    el->n_after = elem_n_after;
    css_has_sub = elem_has_sub;
    el->src = attr_begin;
    el->src_end = ps->src_end;
  }
  // The cascade.
  ComputedStyle cs;
  uint8_t centre_mark = 0, from_block = 0, grid_in_row = 0, h_pct_d = 0;
  int gap_space = 0;  // an inline child of an inline flex row: the row's gap before it
  int slider_off = -1;  // a slider track: the shift that brings its shown slide into the window
  if (ps->pseudo_cs) {
    cs = *ps->pseudo_cs;
  } else {
    char hints[256], style[2048];
    pres_hints(ps, t, hints);
    get_attr(ps, t, "style", style, sizeof style, 0);
    css_inherit(&parent->cs, &cs);
    if (parent->kid_bg_on) cs.bg_eff = parent->kid_bg;
    // In quirks mode a table does not inherit its text style: it starts from the root defaults and
    // takes only the font size from its parent.
    if (css_quirks && is(name, "table")) {
      const int fp = parent->cs.font_px;
      css_root(&cs);
      cs.font_px = (int16_t)fp;
    }
    // The enclosing query containers, nearest first.
    css_cq_n = 0;
    // At most 12 containers are recorded. One without a known content width is measured by the
    // viewport.
    for (int i = ps->depth; i >= 0 && css_cq_n < 12; i--) {
      const ParseLevel* a = &ps->lv[i];
      if (!a->cs.container) continue;
      css_cq_nm[css_cq_n] = a->cs.container_name;
      css_cq_nm2[css_cq_n] = a->cs.container_name2;
      css_cq_wd[css_cq_n] = (int16_t)(a->content_w > 0 ? a->content_w : vw(ps));
      css_cq_n++;
    }
    css_apply(ps->opts->ua_sheet, ps->sheet, ps->el, deep ? ps->depth : d, hints[0] ? hints : nullptr,
              style[0] ? style : nullptr, &cs);
    // The cascade runs a second time with the element as hovered, only to see whether its
    // background moves. It is limited to elements with a positioned background on pages with hover
    // rules, since it costs as much as the first. The shift counts only when both positions use
    // the same units.
    if (css_hover_on && css_hover_cnt && ps->sheet && cs.bg_image && cs.bg_pos_set) {
      ComputedStyle hv;
      css_inherit(&parent->cs, &hv);
      css_hover_el = el;
      css_apply(ps->opts->ua_sheet, ps->sheet, ps->el, d, hints[0] ? hints : nullptr, style[0] ? style : nullptr,
                &hv);
      // The record is reused by later siblings: they must never match :hover.
      css_hover_el = nullptr;
      ps->hover_sprite = (hv.bg_pos_x != cs.bg_pos_x || hv.bg_pos_y != cs.bg_pos_y) &&
                         hv.bg_pos_pct_bits == cs.bg_pos_pct_bits;
      ps->hover_x = hv.bg_pos_x;
      ps->hover_y = hv.bg_pos_y;
    } else {
      ps->hover_sprite = 0;
    }
    // Percentage margins refer to the parent's content width; the right one is kept with the right padding.
    if ((cs.margin_left_pct || cs.margin_right_pct) && parent->content_w > 0 && !parent->flex_sized &&
        !cs.pos_kind) {
      // Percentages here are in hundredths: 1250 of a parent 800 wide is 800 * 1250 / 10000 = 100.
      // The product is formed in 64 bits and limited before it is stored.
      const int64_t W = parent->content_w;
      if (cs.margin_left_pct) cs.margin_left = clamp16(W * cs.margin_left_pct / 10000, -32000, 32000);
      if (cs.margin_right_pct)
        cs.margin_lr_sum = clamp16(W * cs.margin_right_pct / 10000 + cs.padding_right, -32000, 32000);
    }
    if (in_list(name, "col colgroup") && cs.border_none_bits)
      for (int i = ps->depth; i >= 1; i--)
        if (is(ps->lv[i].tag, "table")) {
          ps->lv[i].cs.border_none_bits |= cs.border_none_bits;
          break;
        }
    // A background clipped to the text shows only through the letters. The text takes the
    // background's colour and the box loses it, since painting the box would hide the text.
    if (cs.bg_clip_text && cs.bg != kNoBg) {
      cs.color = cs.bg;
      cs.bg = kNoBg;
      cs.bg_eff = parent->cs.bg_eff;
    }
    const bool auto_offsets = cs.pos_kind && cs.pos_left == kAuto && cs.pos_top == kAuto &&
                              cs.pos_right == kAuto && cs.pos_bottom == kAuto;
    // aspect_pct is the height as a percentage of the width, so a height of 90 with 56 gives a
    // width of 9000 / 56 = 160. Pictures and frames are left out, and so are positioned boxes with
    // no offset set.
    if (cs.aspect_pct >= 20 && cs.height_px > 0 && !cs.width_px && !cs.width_pct && cs.display != 0 &&
        cs.display != 3 && !auto_offsets && !in_list(name, "img svg video iframe canvas picture"))
      cs.width_px = (int16_t)(cs.height_px * 100 / cs.aspect_pct);
    if (is(name, "tr")) {
      char al[16];
      // The row's alignment is set again at each tr, with -1 for none, so it does not leak into
      // the next row. Only header cells without an align or style attribute of their own take it.
      ps->row_align = -1;
      if (get_attr(ps, t, "align", al, sizeof al, 1))
        ps->row_align = (int8_t)(!ci_ncmp(al, "center", 7) ? 1 : !ci_ncmp(al, "right", 6) ? 2 : 0);
    } else if (is(name, "th") && ps->row_align >= 0 && !get_attr(ps, t, "align", nullptr, 0, 1) &&
               !get_attr(ps, t, "style", nullptr, 0, 1)) {
      cs.text_align = (uint8_t)ps->row_align;
    }
    const bool one_col_grid = parent->cs.is_grid && parent->cs.grid_cols <= 1 && parent->cs.grid_cols_n <= 1;
    // Children stacked in the one cell of a one-column grid: the first flows, the later ones overlay it.
    if (one_col_grid && cs.grid_row == 1 && cs.grid_col == 1 && cs.grid_row_span <= 1 && cs.grid_col_span <= 1 &&
        !cs.float_side && !cs.pos_kind && !cs.hidden && cs.display != 3 && !deep) {
      if (!parent->stack_first) {
        parent->stack_first = 1;
      } else {
        stack_overlay(ps, parent, &cs);
      }
    }
    // A one-column grid places a sized child by its own horizontal alignment.
    if (parent->cs.is_grid && parent->cs.grid_cols <= 1 && parent->cs.grid_cols_n <= 1 && cs.width_px > 0) {
      if (cs.justify_items == 2) cs.margin_auto_both = cs.auto_left = cs.auto_right = 1;
      else if (cs.justify_items == 3) cs.auto_left = 1;
    }
    // A height of a percentage plus pixels in a parent of known pixel height.
    if (cs.calc_h_set && cs.calc_h_pct && !cs.height_px && !cs.pos_kind && parent->cs.height_px > 0 &&
        !in_list(name, "img svg")) {
      // In a parent 500 high, 100% less 60 pixels gives 440. The result stops at 4000. One below 1
      // sets height_zero, because a height_px of 0 alone means that no height was given.
      long h = (long)parent->cs.height_px * cs.calc_h_pct / 100 + cs.calc_h_px;
      if (h > 4000) h = 4000;
      cs.height_pct = 0;
      if (h < 1) {
        cs.height_px = 0;
        cs.height_zero = 1;
      } else {
        cs.height_px = (int16_t)h;
      }
    }
    // Percentage heights in a parent of known pixel height.
    if (cs.height_pct >= 1 && cs.height_pct <= 100 && !cs.height_px && !cs.pos_kind && parent->cs.height_px > 0 &&
        !in_list(name, "img svg")) {
      // The height is made to fit the parent with its margins, padding and borders. In a parent of
      // 400, 100% with margins of 10 and 10 and 20 of padding becomes 400 - 40 = 360; 50% stays
      // 200 when there is room. A result of 0 or less leaves the percentage as it was.
      const int ph = parent->cs.height_px;
      const int pb = cs.padding_top + cs.padding_bottom + cs.border_w[0] + cs.border_w[2];
      int h = ph * cs.height_pct / 100;
      if (cs.border_box) h -= pb;
      const int extra = cs.margin_top + cs.margin_bottom + pb;
      if (h + extra > ph) h = ph - extra;
      if (h > 0) {
        cs.height_px = (int16_t)h;
        cs.height_pct = 0;
      }
    }
    // Inside an absolute box stretched between its top and bottom, a percentage height refers to that box.
    if (cs.height_pct && !cs.height_px) {
      const ComputedStyle& pc = parent->cs;
      if (pc.pos_kind == 1 && pc.pos_top != kAuto && pc.pos_bottom != kAuto && !pc.height_px && !pc.height_pct)
        h_pct_d = cs.height_pct > 100 ? 100 : cs.height_pct;
      else if (parent->h_pct_d)
        h_pct_d = (uint8_t)(parent->h_pct_d * (cs.height_pct > 100 ? 100 : cs.height_pct) / 100);
    }
    // Comes after the percentage heights above, because the choice of image depends on the box's
    // pixel sizes.
    if (ps->opts->bg_color_cb && !deep) bg_from_image(ps, t, &cs, voidel, attr_begin);
    // Floating has no effect on an item of a flex or grid container.
    if (parent->box_kind == BK_FLEX && cs.float_side) cs.float_side = 0;
    if (in_list(name, "textarea select") || (is(name, "button") && ps->cur_form)) {
      if (cs.display == 8) cs.display = 0;
      cs.flex_item_fix = 0;
    }
    if (is(name, "body") && ps->link_color_set == 0) {
      char lc[64];
      uint64_t c;
      if (get_attr(ps, t, "link", lc, sizeof lc, 1) && css_color(lc, (int)strlen(lc), &c)) {
        ps->link_color = c;
        ps->link_color_set = 1;
      }
    }
    if (ps->link_color_set && el->link && cs.color == 0xee) cs.color = ps->link_color;
    // The align attribute's centring marks, kept by children while their alignment still matches.
    char al[16];
    if (in_list(name, "div td th p") && get_attr(ps, t, "align", al, sizeof al, 1) &&
        (!ci_ncmp(al, "center", 7) || !ci_ncmp(al, "right", 6)))
      centre_mark = al[0] == 'c' || al[0] == 'C' ? 1 : 2;
    else if (is(name, "center"))
      centre_mark = 1;
    else if ((parent->centre_mark == 1 && cs.text_align == 1) || (parent->centre_mark == 2 && cs.text_align == 2))
      centre_mark = parent->centre_mark;
    const bool blockish = cs.display == 1 || cs.display == 8;
    if (blockish && cs.width_px > 0 && !cs.float_side && !cs.auto_left && parent->centre_mark == 1)
      cs.margin_auto_both = cs.auto_left = cs.auto_right = 1;
    // A column that centres its items (laid out as a block with centred text) centres a child of some width as
    // a box; the child's text keeps the column's own alignment.
    {
      const ComputedStyle& pc = parent->cs;
      const bool centring = pc.flex_to_block && pc.align_saved && pc.text_align == 1 && !pc.is_grid;
      if (centring && blockish && !cs.float_side && !cs.pos_kind && !cs.align_self &&
          (cs.width_px > 0 || (cs.width_pct >= 1 && cs.width_pct <= 99) || cs.max_width > 0)) {
        if (!cs.auto_left && !cs.auto_right) cs.margin_auto_both = cs.auto_left = cs.auto_right = 1;
        if (!cs.align_set && cs.text_align == 1) cs.text_align = (uint8_t)(pc.align_saved - 1);
      }
    }
    // Flex basis in a flex row stands for the width.
    const bool parent_row_flag = parent->cs.flex_item_fix && !parent->cs.flex_column;
    const bool in_flex_row = parent_row_flag || (parent->box_kind == BK_FLEX && !parent->cs.flex_column);
    if (in_flex_row) {
      // A pixel basis replaces the width. So does a percentage below 100, one with a pixel part,
      // or any percentage in a wrapping row. A plain 100% elsewhere says nothing about the share,
      // so without a width it only marks the item as growing.
      if (cs.basis_px > 0) {
        cs.width_px = cs.basis_px;
        cs.width_pct = cs.width_pct_frac = 0;
        cs.width_calc_px = 0;
      } else if (cs.basis_pct && (cs.basis_pct < 100 || cs.basis_calc_px || parent_row_flag)) {
        cs.width_pct = cs.basis_pct;
        cs.width_pct_frac = cs.basis_pct_frac;
        cs.width_calc_px = cs.basis_calc_px;
        cs.width_px = 0;
      } else if (cs.basis_pct >= 100 && !cs.basis_calc_px && !cs.width_px && !cs.width_pct) {
        cs.flex_grow_set = 1;
      }
    }
    // Min- and max-width percentages that decide the width.
    if ((cs.display == 1 || cs.display == 2 || cs.display == 8) && cs.min_width_pct && !cs.min_width &&
        cs.max_width > 0 && !cs.width_px && !cs.width_pct && !cs.float_side && !cs.pos_kind && !in_flex_row) {
      const long P = parent->content_w > 0 ? parent->content_w : vw(ps);
      // A minimum width wins over a smaller maximum, as in CSS. With a parent of 800, min-width
      // 50% and max-width 300, the minimum of 400 wins: the width becomes 50% and the maximum is
      // dropped.
      if (cs.max_width < P * cs.min_width_pct / 100 + cs.min_width_calc_px) {
        cs.width_pct = cs.min_width_pct;
        cs.width_pct_frac = 0;
        cs.width_calc_px = cs.min_width_calc_px;
        cs.max_width = 0;
        cs.min_width_pct = 0;
        cs.min_width_calc_px = 0;
      }
    }
    // A width of 100% with a maximum of 50% is simply a width of 50%. The comparison is in
    // hundredths, so 33.33% and 33% are told apart, and the pixel parts must be equal for it to
    // mean anything.
    if (cs.width_pct && !cs.width_px && cs.max_width_pct && !cs.max_width && !cs.min_width_pct &&
        cs.width_calc_px == cs.max_width_calc_px &&
        cs.max_width_pct * 100 + cs.max_width_pct_frac < cs.width_pct * 100 + cs.width_pct_frac) {
      cs.width_pct = cs.max_width_pct;
      cs.width_pct_frac = cs.max_width_pct_frac;
      cs.max_width_pct = cs.max_width_pct_frac = 0;
    }
    // In a row the minimum percentage is worked into the width and the maximum at once, so later
    // steps have two values to respect instead of three.
    if (in_flex_row && cs.min_width_pct && !cs.min_width) {
      if (cs.width_pct && cs.width_pct < cs.min_width_pct) {
        cs.width_pct = cs.min_width_pct;
        cs.width_pct_frac = 0;
      }
      if (cs.max_width_pct && cs.max_width_pct < cs.min_width_pct) cs.max_width_pct = cs.max_width_pct_frac = 0;
      cs.min_width_pct = 0;
    }
    // A flex column (or a grid laid out as one) spaces its children by its row gap.
    {
      const ComputedStyle& pc = parent->cs;
      const bool col_box =
          (pc.flex_column && !pc.is_grid) || (pc.is_grid && pc.grid_cols <= 1 && pc.grid_cols_n <= 1);
      if (col_box && pc.gap_row > 0 && cs.display != 3 && cs.display != 0 && !cs.float_side && !cs.pos_kind) {
        // The gap goes into the top margin of every child but the first. The counter stops at 9,
        // as only zero or not zero matters here.
        if (parent->flex_kids) cs.margin_top = (int16_t)(cs.margin_top + pc.gap_row);
        if (parent->flex_kids < 9) parent->flex_kids++;
      }
    }
    // Children of a flex row.
    const bool flex_row = parent->cs.flex_item_fix && !parent->cs.flex_column;
    if (flex_row && !cs.float_side && !cs.pos_kind && cs.display != 3) {
      // The row is laid out as a line of inline blocks, so its blocks become such and its column
      // gap becomes a left margin on each child after the first. Inline children turn into boxes
      // only when the gap is over 3 pixels and they are not ordinary text markup. from_block
      // remembers the change for the level.
      const bool first = parent->flex_kids == 0;
      if (parent->flex_kids < 9) parent->flex_kids++;
      if (parent->cs.gap_col > 3 && cs.display == 0 && !(cs.display_inh & 0x200) &&
          !in_list(name, "textarea select button br wbr span b i em strong small"))
        cs.display = 9;
      if (cs.display != 0 && !first && parent->cs.gap_col > 0) cs.margin_left = (int16_t)(cs.margin_left + parent->cs.gap_col);
      else if (cs.display == 0 && !first && parent->cs.inline_level && parent->cs.gap_col >= 1 && parent->cs.gap_col <= 99)
        gap_space = parent->cs.gap_col;
      if (cs.display == 1 || cs.display == 2 || cs.display == 5) {
        cs.display = 9;
        from_block = 1;
      } else if (cs.display == 0 && (cs.auto_left || cs.auto_right)) {
        cs.display = 9;
      } else if (cs.display == 8 && !cs.is_grid) {
        cs.display = 9;
        cs.inline_level = 1;
        cs.flex_item_fix = 1;
      } else if (cs.display == 8 && cs.is_grid) {
        grid_in_row = 1;
      }
    }
    // Slider tracks: a row of slides far wider than the window, shifted to the shown one. The slides in the
    // window share its width; the others are hidden.
    if (!cs.pos_kind && !voidel && cs.shift_px_only && cs.shift_tx_px <= 0 && cs.width_px >= 2 * vw(ps)) {
      // The track's huge width would stretch the page, so it is dropped. Its shift to the left is
      // kept as a positive offset.
      cs.width_px = 0;
      slider_off = -cs.shift_tx_px;
    } else if (parent->slider && cs.width_px > 0 && !cs.pos_kind && !voidel && cs.display != 3 && !cs.hidden) {
      const int w = cs.margin_left + cs.width_px + cs.margin_right;
      if (w > 0) {
        // n is how many slides fit the window, from 1 to 8. With a viewport of 640 and slides of
        // 320, n is 2. At an offset of 640, the slide at 640 is shown with a width of 50%, while
        // the one at 320 ends at 640, before the window, and is hidden.
        const int n = vw(ps) / w < 1 ? 1 : vw(ps) / w > 8 ? 8 : vw(ps) / w;
        const int x = parent->slider_x, off = parent->slider_off;
        if (x + w > off + 1 && x < off + n * w - 1) {
          cs.width_pct = (uint8_t)(100 / n);
          cs.width_pct_frac = 0;
          cs.width_px = 0;
          cs.margin_left = cs.margin_right = 0;
          cs.margin_lr_sum = cs.padding_right;
        } else {
          cs.display = 3;
        }
        // The position advances for hidden slides too, as the place of each slide is the sum of
        // the widths before it.
        parent->slider_x = clamp16(x + w, -32000, 32000);
      }
    }
  }
  // The element has been styled: its record joins the parent's ring for its later siblings.
  if (!ps->pseudo_cs && !deep) {
    // A copy is stored, because the record in el is reused by the next sibling. Once eight are
    // held, the oldest is overwritten.
    parent->ring[parent->ring_n % 8] = *el;
    parent->ring_n++;
    parent->n_kids++;
    // Looked up again: the look-ahead may have grown the table during the cascade.
    if (KidTag* k = kid_tag(ps, parent, el->tag, true)) k->seen++;
    if (parent->visible_kids < 9 && cs.display != 3) parent->visible_kids++;
  }
  // A shrink keyword inside a flex row that its clipping parent holds to the line: the row is cut at its edge.
  if (cs.flex_shrink_kw)
    for (int d = ps->depth; d >= 1; d--) {
      ParseLevel* l = &ps->lv[d];
      BoxAttrs* b = l->box_kind == BK_FLEX && l->container_item ? (BoxAttrs*)l->container_item->data : nullptr;
      if (b && b->clip_mode == 2) b->clip_mode = 3;
    }
  // Hidden and raw content.
  const char* e = ps->src_end;
  // Skipped elements give no items at all. An element that is merely invisible keeps its room in
  // the line and is dealt with further down; only when it is also positioned, and so takes no
  // room, is it skipped. The last condition drops narrow boxes fixed to the bottom of the window.
  bool skip = cs.display == 3 || (cs.hidden && cs.pos_kind && !(is(name, "select") && cs.hidden_by_opacity)) ||
              (!ps->pseudo_cs && get_attr(ps, t, "hidden", nullptr, 0, 1)) || tag_kind(name) == 2 ||
              (cs.pos_kind == 2 && cs.pos_top == kAuto && cs.pos_bottom != kAuto &&
               (cs.pos_left == kAuto || cs.pos_right == kAuto) && cs.width_pct < 90);
  if (!skip && !is(name, "summary"))
    for (int i = ps->depth; i >= 1; i--)
      if (ps->lv[i].details_closed) skip = true;
  if (!skip && !voidel && !ps->pseudo_cs) {
    char c[160];
    get_attr(ps, t, "class", c, sizeof c, 1);
    const bool skeleton = strstr(c, "skeleton") && !strstr(c, "skeleton-loaded") &&
                          !(cs.aspect_pct && cs.bg == kNoBg && !cs.bg_image);
    // A placeholder or carousel is dropped only when its source holds no content, so one that the
    // page has already filled is still shown.
    if ((skeleton || strstr(c, "carousel")) && !subtree_content(attr_begin, skip_element(attr_begin, e, name)))
      skip = true;
  }
  if (!skip && !ps->pseudo_cs && furniture_hidden(ps, t, &cs, parent)) skip = true;
  // Picture sources count whatever the built-in sheet says of source elements.
  if (is(name, "source") && is(parent->tag, "picture") && !ps->pseudo_cs) {
    picture_source(ps, t);
    return attr_begin;
  }
  // Checkboxes and radio buttons the page's CSS hides: shown as controls, or kept as fields its :checked rules
  // test.
  if ((skip || cs.hidden) && is(name, "input") && !ps->pseudo_cs) {
    char ty[24], tmp[16];
    get_attr(ps, t, "type", ty, sizeof ty, 1);
    const bool box = !ci_ncmp(ty, "checkbox", 9) || !ci_ncmp(ty, "radio", 6);
    const bool aria = (get_attr(ps, t, "aria-hidden", tmp, sizeof tmp, 1) && is(tmp, "true")) ||
                      (get_attr(ps, t, "tabindex", tmp, sizeof tmp, 1) && atoi(tmp) < 0);
    const bool button = get_attr(ps, t, "role", tmp, sizeof tmp, 1) && is(tmp, "button");
    if (box && !get_attr(ps, t, "hidden", nullptr, 0, 1) && !aria && !get_attr(ps, t, "aria-haspopup", nullptr, 0, 1) &&
        !button && ps->cur_form) {
      char idv[64];
      const bool has_id = get_attr(ps, t, "id", idv, sizeof idv, 1) && idv[0];
      // The control is shown when nothing else could stand for it: the page has no :checked rules,
      // or neither a label nor an id leads to it. Otherwise it stays a hidden field that keeps its
      // state, and checked_css tells the Document that its style depends on such fields.
      if (!ps->sheet || !css_has_checked(ps->sheet) || (!ps->label_no && !has_id)) {
        skip = false;
        cs.display = 0;
        cs.hidden = 0;
      } else {
        char val[256];
        get_attr(ps, t, "value", val, sizeof val, 0);
        FormField* f = new_field(ps, t, (ty[0] == 'r' || ty[0] == 'R') ? FT_RADIO : FT_CHECKBOX, val[0] ? val : "on", 0);
        if (f) {
          f->hidden_ctl = 1;
          f->checked = get_attr(ps, t, "checked", nullptr, 0, 1);
        }
        ps->doc->checked_css = 1;
        return attr_begin;
      }
    } else if (!ci_ncmp(ty, "range", 6) && cs.hidden_by_opacity && cs.display != 3 &&
               !get_attr(ps, t, "hidden", nullptr, 0, 1)) {
      skip = false;
      cs.hidden = 0;
      ps->range_shown = 1;
    }
  }
  if (cs.hidden && !skip) {
    // An invisible element still takes up its room, so it is laid out as usual but gives up its
    // colours and pictures. The borders keep their widths and only lose their colour.
    cs.bg = kNoBg;
    cs.bg_image = nullptr;
    cs.mask_image = nullptr;
    for (int i = 0; i < 4; i++) cs.border_color[i] = 0xfe000000ull;
  }
  if (skip) {
    if (voidel) {
      // A hidden input shows nothing, but its value still belongs to the form.
      if (is(name, "input") && ps->cur_form) hidden_input_tag(ps, t);
      return attr_begin;
    }
    const char* after = skip_end(ps, t, attr_begin);
    // A menu that waits for its content takes it from this hidden element. This comes first, since
    // the menu then uses the content and nothing else needs to collect it.
    if (ps->menu_pending && !ps->pseudo_cs && grab_menu(ps, t, attr_begin, e)) return after;
    // Elements of tag_kind 2 come through here whatever their style, so the style is tested again
    // before a drawing, a frame or a poster is put out for one.
    const bool shown = cs.display != 3 && !(cs.hidden && cs.pos_kind) && !get_attr(ps, t, "hidden", nullptr, 0, 1);
    if (is(name, "svg") && shown && !ps->pseudo_cs) {
      if (PageImage* img = add_svg(ps, t, &cs, attr_begin, after)) svg_item(ps, img, &cs, parent);
      return after;
    }
    if ((is(name, "audio") || is(name, "iframe")) && shown) {
      frame_or_audio(ps, t, &cs, attr_begin, after);
      return after;
    }
    // A video with a poster shows the poster.
    if (is(name, "video") && shown && get_attr(ps, t, "poster", nullptr, 0, 1)) {
      if (PageImage* img = add_img(ps, t, &cs)) image_item(ps, img, &cs, parent->link);
      return after;
    }
    if (cs.display == 3 && !ps->pseudo_cs) hidden_range_add(ps, attr_begin, after, d);
    // Inputs inside hidden content belong to the form as well, so the skipped source is searched
    // for them.
    if (ps->cur_form) hidden_inputs(ps, attr_begin, after);
    if (ps->has_kvbx) {
      char kv[16];
      // The element's own number is read from its token, because the search below starts after its
      // tag. Numbers of hidden boxes are marked so that they can be told from boxes that were laid
      // out.
      if (get_attr(ps, t, "data-kvbx", kv, sizeof kv, 1)) mark_kvbx(ps, atoi(kv));
      for (const char* p = attr_begin; p < after;) {
        const char* q = find_ci(p, after, "data-kvbx=");
        if (!q) break;
        // Ten is the length of "data-kvbx=". An opening quote is stepped over, and atoi stops at
        // the closing one.
        q += 10;
        if (q < after && (*q == '"' || *q == '\'')) q++;
        mark_kvbx(ps, atoi(q));
        p = q;
      }
    }
    return after;
  }
  flush(ps);
  if (is(name, "h1") && !cs.pos_kind) vbar_emit(ps);
  if (is(name, "body")) {
    if (cs.display_inh & 0x200) {
      // A body made "display: contents" by the page is a plain block.
      cs.display = 1;
      cs.margin_top = cs.margin_bottom = cs.margin_left = cs.margin_right = 0;
      cs.margin_lr_sum = cs.padding_right;
    }
    const int view = vw(ps);
    bool centred = false;
    if (cs.margin_auto_both && cs.max_width > 0 && cs.max_width < view - 16) {
      // A body with a maximum width is centred by explicit margins. With a view of 1000, a maximum
      // of 800 and 20 of padding on each side, a content box gets 100 - 20 = 80 on the left, and
      // 80 + 20 = 100 as the sum on the right. Less than 16 pixels of spare room is not shared
      // out.
      int side = (view - cs.max_width) / 2;
      if (!cs.border_box) side -= (cs.padding_left + cs.padding_right) / 2;
      if (side < 0) side = 0;
      cs.margin_left = (int16_t)side;
      cs.margin_right = (int16_t)side;
      cs.margin_lr_sum = (int16_t)(side + cs.padding_right);
      centred = true;
    }
    // The body's colour becomes the page's unless html has set one, as CSS passes it on to the
    // canvas. It is cleared on the body so that it is not painted again as a box.
    if (opaque_bg(cs.bg) && !ps->root_bg_set) {
      ps->doc->page_bg = cs.bg & 0xffffff;
      cs.bg = kNoBg;
    }
    ps->doc->page_fg = cs.color & 0xffffff;
    // The first text style takes the body's colour only while the Document has no items;
    // afterwards text may already use it.
    if (ps->doc->n_ts >= 1 && !ps->doc->first) ps->doc->ts[0].color = cs.color;
    ps->lv[0].cs.bg_eff = cs.bg_eff;
    int inset = centred ? 0 : cs.margin_lr_sum;
    int root_inset = 0;
    if (ps->root_box_open) {
      const ComputedStyle& r = ps->root_box.cs;
      root_inset = (r.margin_left > 0 ? r.margin_left : 0) + r.border_w[3] + (r.padding_left > 0 ? r.padding_left : 0);
    }
    // The stored inset has 1 added, so a right side of 8 is stored as 9 and block_start can tell
    // it from none. Both parts are limited to 400. A centred body adds nothing here, as its
    // margins are on the block itself.
    ps->doc->page_inset = (uint16_t)((inset < 0 ? 0 : inset > 400 ? 400 : inset) + 1 + (root_inset > 400 ? 400 : root_inset));
  }
  if (is(name, "object") && !ps->pseudo_cs) {
    std::string attrs;
    if (object_image(ps, t, &attrs)) {
      HtmlToken img;
      memset(&img, 0, sizeof img);
      snprintf(img.name, sizeof img.name, "img");
      img.attr = attrs.data();
      img.attr_end = attrs.data() + attrs.size();
      if (PageImage* pi = add_img(ps, &img, &cs)) {
        // The URL and alt text are copies; nothing keeps pointing into the synthetic attribute text.
        image_item(ps, pi, &cs, parent->link);
      }
      // The picture stands for the whole object, so the fallback content inside it is passed over.
      return skip_element(attr_begin, e, name);
    }
  }
  visible_prep(ps, t, &cs, voidel);
  if (voidel && !ps->pseudo_cs) stray_void(ps, t, &cs, parent);
  if (voidel) {
    // Set for each void element, because emit_void has no other way to its parent.
    g_void_parent = parent;
    // Inside a flex or grid container a void element is not floated out, as its place comes from
    // the container.
    const bool floats = (cs.pos_kind || cs.float_side) && parent->box_kind != BK_FLEX;
    if (is(name, "img")) {
      if (cs.pos_kind && cs.fade_dim && cs.z_index < 0) return attr_begin;
      g_void_img = add_img(ps, t, &cs);
      if (!g_void_img) return attr_begin;
    }
    if (floats) {
      floated_void(ps, t, &cs, emit_void);
    } else if (parent->box_kind == BK_FLEX && !cs.pos_kind && !(is(name, "input") && input_hidden(ps, t)) &&
               !is(name, "source")) {
      // A void item of a flex or grid container is a cell of its own.
      flex_item_cell(ps, t, &cs, parent);
      emit_void(ps, t, &cs);
      // The text buffer is emptied into the cell before the cell ends, and order_close comes after
      // the end item, since it takes the Document's last item as the end of the child's stretch.
      flush(ps);
      add(ps, IT_CELL_END);
      ps->m_content = 1;
      order_close(ps, parent, cs.order);
    } else {
      emit_void(ps, t, &cs);
      // A measured picture in a line is measured by its image.
      LayoutItem* last = ps->doc->last;
      char kv[16];
      if (ps->has_kvbx && is(name, "img") && last && last->kind == IT_IMAGE &&
          get_attr(ps, t, "data-kvbx", kv, sizeof kv, 1)) {
        const int k = atoi(kv);
        if (k >= 1 && k <= 2000) last->box_id = (uint16_t)k;
      }
    }
    // The image belongs to this tag alone and must not reach the next one.
    g_void_img = nullptr;
    return attr_begin;
  }
  // A link left by an earlier button must not reach this element. button_is_field may set a new
  // one, which is taken up when the element's level is filled in.
  ps->btn_link = nullptr;
  if (!ps->pseudo_cs && (is(name, "textarea") || is(name, "select") ||
                         (is(name, "button") && button_is_field(ps, t, &cs, attr_begin)))) {
    // The control works on a copy of the parent's level, so what it changes there does not stay. A
    // null result means that it was not handled as a control and goes on as an ordinary element.
    ParseLevel tmp = *parent;
    if (const char* after = form_control(ps, t, &cs, &tmp, attr_begin)) return after;
  }
  if (deep) return attr_begin;
  // The open element.
  if (((cs.white_space == 1 || cs.white_space == 3) && parent->cs.white_space != 1 && parent->cs.white_space != 3) ||
      (cs.white_space == 2 && parent->cs.white_space != 2)) {
    // The pending blank belongs to the text before the element, where blanks still collapse. It is
    // written under the old rules, before the new white-space mode begins.
    if (cs.display == 0 && !cs.float_side && ps->space_pending && !ps->line_start) {
      raw_byte(ps, ' ');
      ps->space_pending = 0;
      flush(ps);
    }
  }
  ParseLevel* lv = &ps->lv[d];
  // Level slots are reused. The larger child table of the last element in this slot must be
  // released before the memset, which would lose the pointer.
  if (lv->kid_more) zone_free(lv->kid_more);
  memset(lv, 0, sizeof *lv);
  snprintf(lv->tag, sizeof lv->tag, "%s", name);
  {
    // Estimates the content width, which children use for percentages and grid columns. A block
    // with no width in a parent of 800, with margins of 20 and padding of 10 on each side, gets
    // 800 - 40 - 20 = 740. A content box of 300 first has its edges added, so that the maximum
    // width compares alike, and then taken off again. The limits of 40 and 4000 keep the result
    // away from 0, which means unknown.
    const int P = parent->content_w > 0 ? parent->content_w : vw(ps);
    const int H = cs.padding_left + cs.padding_right + cs.border_w[1] + cs.border_w[3];
    int w, track_w;
    if (cs.width_px > 0) w = cs.border_box ? cs.width_px : cs.width_px + H;
    else if (cs.width_pct) w = P * (cs.width_pct * 100 + cs.width_pct_frac) / 10000 + cs.width_calc_px;
    else if ((track_w = grid_track_width(parent, &cs, P)) >= 0) w = track_w;
    else if (parent_flex_row(parent) && !cs.pos_kind && cs.basis_px > 0) w = cs.basis_px;
    else if (parent_flex_row(parent) && !cs.pos_kind && cs.basis_pct)
      w = P * (cs.basis_pct * 100 + cs.basis_pct_frac) / 10000 + cs.basis_calc_px;
    else if (block_like(&cs) && !cs.float_side) w = P - cs.margin_left - cs.margin_right;
    else w = P;
    if (cs.max_width > 0) {
      int mw = cs.max_width + (cs.border_box ? 0 : H);
      if (w > mw) w = mw;
    }
    if (cs.width_px > 0 || cs.width_pct || block_like(&cs)) w -= H;
    lv->content_w = clamp16(w, 40, 4000);
  }
  lv->path = path ? path : parent->path;
  ps->pending_path = nullptr;
  lv->details_closed = is(name, "details") && !get_attr(ps, t, "open", nullptr, 0, 1);
  {
    char kv[16];
    if (get_attr(ps, t, "data-kvbx", kv, sizeof kv, 1)) {
      int k = atoi(kv);
      if (k >= 1 && k <= 2000) lv->kvbx = (uint16_t)k;
    }
  }
  if (ps->sheet && !ps->pseudo_cs) {
    // pseudo_style reads ps->depth, so the depth is raised for this part only. It is set back
    // below, because the calls before the emission still act on the parent's level.
    ps->depth = d;  // the pseudo-element cascade reads the element's own record
    int pct_b = 0, pct_a = 0;
    const char* bt = css_pseudo(ps->sheet, ps->el, d, 1, &pct_b);
    const char* at = css_pseudo(ps->sheet, ps->el, d, 2, &pct_a);
    // A pseudo-element with a percentage padding is a common way to give a box its proportions.
    // The larger of the two becomes the box's ratio, and such a pseudo-element is not put out
    // itself.
    if (!cs.aspect_pct && (pct_b || pct_a)) cs.aspect_pct = (uint8_t)(pct_b > pct_a ? pct_b : pct_a);
    bool none;
    // In a flex box a blank pseudo-element would only take a place among the items.
    const bool flexy = (cs.display == 8 || cs.flex_item_fix) && cs.items_align < 2;
    if (bt && !pct_b) {
      // pseudo_paints may give the element a colour, so this has to happen before the style is
      // copied into the level. The style and text of ::before wait in the parse state for the
      // start of the content, and those of ::after in the level for its close.
      ComputedStyle* pcs = pseudo_style(ps, &cs, 1, &none);
      if (!none && !(flexy && ps_blank(bt, pcs)) && !pseudo_paints(&cs, pcs, bt)) {
        ps->before_cs = pcs;
        ps->before_text = pseudo_text(ps, bt);
      }
    }
    if (at && !pct_a) {
      ComputedStyle* pcs = pseudo_style(ps, &cs, 2, &none);
      if (!none && !(flexy && ps_blank(at, pcs)) && !pseudo_paints(&cs, pcs, at)) {
        lv->after_cs = pcs;
        lv->after_text = pseudo_text(ps, at);
      }
    }
    ps->depth = d - 1;
  }
  // A box filling its parent's viewport-high box fills the viewport too.
  if (parent->fills_vh && cs.display != 0 && cs.display != 3) {
    const bool stretched = cs.pos_kind == 1 && cs.pos_top == 0 && cs.pos_bottom == 0 && !(cs.pos_pct_bits & 10);
    if ((!cs.height_px && (cs.height_pct >= 100 || cs.min_height_full) && !cs.pos_kind) || stretched)
      lv->fills_vh = 1;
    // With a known viewport height the box gets it in pixels, so its children's percentages have
    // something to refer to.
    if (lv->fills_vh && !cs.pos_kind && css_vh > 100) {
      cs.height_px = clamp16(css_vh, 1, 32000);
      cs.height_pct = 0;
    }
  }
  // From here the level's copy is the element's style. emit_display and the helpers change that
  // copy and not the local one, so fields they may alter are to be read from the level.
  lv->cs = cs;
  lv->h_pct_d = h_pct_d;
  lv->flex_sized = cs.width_pct && cs.basis_kw && cs.flex_grow && parent_flex_row(parent);
  // Display contents inside a container: the children are the container's.
  if (cs.contents && parent->box_kind == BK_FLEX) {
    lv->box_kind = parent->box_kind;
    lv->grid_cols = parent->grid_cols;
    lv->grid_uniform = parent->grid_uniform;
    lv->grid_explicit = parent->grid_explicit;
    lv->grid_cursor = parent->grid_cursor;
    lv->container_item = parent->container_item;
    lv->contents_of = 1;
    // Children look at their parent's style and box kind to learn what they are items of. The
    // container's values replace the element's own, so the children find the same answers one
    // level further down.
    ComputedStyle& c = lv->cs;
    const ComputedStyle& pc = parent->cs;
    c.is_grid = pc.is_grid;
    c.flex_column = pc.flex_column;
    c.flex_item_fix = pc.flex_item_fix;
    c.flex_wrap = pc.flex_wrap;
    c.grid_cols = pc.grid_cols;
    c.grid_cols_n = pc.grid_cols_n;
    c.col_flags = pc.col_flags;
    c.track_list = pc.track_list;
    c.grid_areas = pc.grid_areas;
    c.gap_col = pc.gap_col;
    c.gap_row = pc.gap_row;
    c.items_center = pc.items_center;
    c.items_align = pc.items_align;
    c.justify = pc.justify;
    c.justify_items = pc.justify_items;
  }
  lv->centre_mark = centre_mark;
  lv->from_block = from_block;
  lv->grid_in_row = grid_in_row;
  if (slider_off >= 0) {
    lv->slider = 1;
    lv->slider_off = clamp16(slider_off, 0, 32000);
  }
  lv->n_images_open = (int16_t)(ps->doc->n_images > 32767 ? 32767 : ps->doc->n_images);
  lv->link = parent->link;
  {
    // Boxes that fill the line count their margin in the indent whatever its sign; the rest only
    // when it is positive. With a parent indent of 10 and a margin of -30 the sum is -20:
    // indent_neg becomes 20 and the indent starts again from 0 before border and padding are
    // added.
    const bool margin_counts = (block_like(&cs) && !cs.float_side) || cs.margin_left > 0;
    int sum = parent->indent + (margin_counts ? cs.margin_left : 0);
    // A negative margin pulls the box left of its parent's content; layout is told how far.
    if (sum < 0 && sum >= -399) lv->indent_neg = (int16_t)-sum;
    if (sum < 0) sum = 0;
    sum += cs.border_w[3] + cs.padding_left;
    lv->indent = (uint16_t)(sum > 4000 ? 4000 : sum);
  }
  if (gap_space) hspace(ps, gap_space);
  if (cs.display == 0 && !cs.float_side && !cs.pos_kind && !(is(name, "button") && ps->cur_form)) {
    // An inline element has no box to hold its left margin and padding, so they are written as a
    // blank space of 1 to 99 pixels. In a flex parent the padding is left out of it.
    int lm = (cs.margin_left > 0 ? cs.margin_left : 0) +
             (parent->box_kind == BK_FLEX || parent->cs.flex_item_fix ? 0 : (cs.padding_left > 0 ? cs.padding_left : 0));
    if (lm > 0 && lm < 100) hspace_inline(ps, lm);
  }
  if (!ps->pseudo_cs) {
    // The order matters: the element's own link is found first, a button's link replaces it, and
    // page_menu reads the outcome before it adds the menu number. The button's link is cleared
    // once taken.
    lv->link = element_link(ps, t, parent, el);
    if (is(name, "label") && !parent->link) lv->label_owner = 1;
    if (ps->btn_link) lv->link = ps->btn_link;
    ps->btn_link = nullptr;
    page_menu(ps, t, lv, parent);
    if (is(name, "form")) open_form(ps, t, lv);
  }
  if (!ps->pseudo_cs) {
    folds_and_menus(ps, t, &lv->cs, attr_begin);
    if (ps->fold_cur) lv->fold1 = (uint8_t)ps->fold_cur;
    ps->fold_cur = 0;
  }
  // The level becomes current only now. Spaces and links written above belong to the parent's
  // line, while emit_display and the functions it calls expect the new level.
  ps->depth = d;
  lv->inline_kvbx = parent->inline_kvbx;
  emit_display(ps, t, lv, parent);
  // A measured element that got no box of its own (an inline one) is measured by its text and images.
  if (lv->kvbx && !lv->kvbx_item && ps->depth == d) lv->inline_kvbx = lv->kvbx;
  if (!ps->pseudo_cs && ps->depth == d && ps->lv[d].box_kind == BK_NONE) empty_box_icons(ps, t, &ps->lv[d], attr_begin);
  if (is(name, "body") && !ps->pseudo_cs) radio_bars(ps);
  (void)attr_end;
  return attr_begin;
}
