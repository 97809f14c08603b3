// Start tags with the computed style at hand: the page furniture that is hidden (collapsed flex items, off-canvas
// menus, skip links), hidden ranges feeding page menus and folds, what the visible path changes before emission
// (clears, docked bars, positioned widths, floating table parts), floated void elements, and the box records of
// positioned boxes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/zone.h"
#include "engine/html_int.h"

namespace {

// Marks an offset that was never set. Zero is a real offset, so a zeroed record does not mean
// "unset", and every side has to be compared with this value before it is used as a number.
constexpr int kAuto = -32000;
// The top byte is non-zero, so a shift by 24 tells it from a plain colour: 0xff here, 0 for a
// colour that opaque_bg accepts.
constexpr uint64_t kNoBg = 0xff000000ull;

// True for a side that is set and given in pixels. The bit is the side's index in pos_pct_bits: 0
// left, 1 top, 2 right.
bool px_side(const ComputedStyle* cs, int v, int bit) { return v != kAuto && !(cs->pos_pct_bits & (1 << bit)); }

// Gives a zeroed record with its four offsets put to kAuto, since zeros would read as a box pinned
// to all sides. On failure it records the lack of memory and returns null, so callers test the
// result.
BoxAttrs* plain_attrs(ParseState* ps) {
  BoxAttrs* b = (BoxAttrs*)zone_calloc(ps->zone, 1, sizeof(BoxAttrs));
  if (!b) set_oom(ps);
  else b->left = b->top = b->right = b->bottom = kAuto;
  return b;
}

// Looks for the class on element record 0 by hash, reading at most 24 entries even when n_cls is
// larger.
bool root_client_js(const ParseState* ps) {
  const ElementRecord& r = ps->el[0];
  const uint64_t h = css_hash("client-js", 9);
  for (int i = 0; i < r.n_cls && i < 24; i++)
    if (r.cls[i] == h) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Box records.

BoxAttrs* abs_dim(ParseState* ps, const ComputedStyle* cs) {
  // The record comes zeroed from the zone, so what is not copied below, such as the width, stays
  // 0. A null result has already been reported through set_oom.
  BoxAttrs* b = (BoxAttrs*)zone_calloc(ps->zone, 1, sizeof(BoxAttrs));
  if (!b) {
    set_oom(ps);
    return nullptr;
  }
  b->pos_pct_bits = cs->pos_pct_bits;
  b->fixed_pos = cs->pos_kind == 2;
  // One fixed box is enough to set this for the whole document, and nothing here clears it again.
  if (b->fixed_pos) ps->doc->fixed_box = 1;
  b->left = cs->pos_left;
  b->top = cs->pos_top;
  b->right = cs->pos_right;
  b->bottom = cs->pos_bottom;
  b->h_content = cs->height_content;
  // True without a picture when bg_kind is 2 or the colour's top byte is non-zero. A colour of
  // 0x00ffffff with another bg_kind gives false.
  b->clear_bg = !cs->bg_image && (cs->bg_kind == 2 || cs->bg == kNoBg || (cs->bg >> 24) != 0);
  for (int i = 0; i < 4; i++) {
    b->pos_calc[i] = cs->pos_calc_px[i];
    b->pos_frac[i] = cs->pos_frac[i];
  }
  b->shift_tx = cs->shift_tx;
  b->shift_ty = cs->shift_ty;
  b->shift_tx_pct = cs->shift_tx_pct;
  b->shift_ty_pct = cs->shift_ty_pct;
  b->z = cs->z_index;
  b->transformed = cs->transformed;
  // A pixel height wins: the percentage is taken over when no pixel height exists, otherwise h_pct
  // stays 0.
  if (!cs->height_px) b->h_pct = cs->height_pct;
  return b;
}

void mark_float(ParseState* ps) {
  // Searches outward from the current level and marks the nearest one that is a block, a box or a
  // float, then stops. Levels further out stay unmarked, and level 0 is never reached.
  for (int d = ps->depth; d >= 1; d--) {
    ParseLevel* lv = &ps->lv[d];
    if (lv->has_block || lv->box_kind || lv->float_box) {
      lv->float_inside = 1;
      return;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Page furniture that only makes sense with scripts or pixel-exact CSS.

bool furniture_hidden(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const ParseLevel* parent) {
  // A flex item collapsed to nothing: zero width, clipped, and nothing that would give it a width back.
  const ComputedStyle& p = parent->cs;
  if (cs->width_zero && cs->overflow_hidden && !cs->flex_grow && !cs->min_width && !cs->border_w[1] &&
      !cs->border_w[3] && cs->padding_left <= 0 && cs->padding_right <= 0 && p.display == 8 && !p.flex_column &&
      !p.is_grid)
    return true;
  if (cs->pinned_top) {
    // Moved out of view inside a fixed box: an off-canvas menu.
    for (int d = ps->depth; d >= 1; d--) {
      // Levels without rel_kind are passed over. The nearest one that has it decides alone: kind 2
      // hides the element, any other kind ends the search even if a fixed box lies further out.
      const ComputedStyle& a = ps->lv[d].cs;
      if (!a.rel_kind) continue;
      if (a.pos_kind == 2) return true;
      break;
    }
    char href[64];
    // A pinned link to a place in the same page is a skip link. Just the first character of the
    // address matters, so a short buffer is enough.
    if (is(t->name, "a") && get_attr(ps, t, "href", href, sizeof href, 1) && href[0] == '#') return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Hidden ranges, pending page menus and folds.

void hidden_range_add(ParseState* ps, const char* begin, const char* after, int depth) {
  // The content ends before the element's end tag, when it has one.
  const char* ce = after;
  // Steps back from the closing '>' to its '<' and cuts there if a '/' follows. For "text</ul>"
  // the range ends after "text"; for "text<br>" the last tag is no end tag, so the range keeps it.
  if (ce > begin && ce[-1] == '>') {
    const char* q = ce - 1;
    while (q > begin && *q != '<') q--;
    if (q[0] == '<' && q + 1 < ce && q[1] == '/') ce = q;
  }
  // A range of 8 bytes or fewer is dropped, so it does not push a longer one out of the six slots.
  if (ce - begin <= 8) return;
  // The slots run from oldest to newest. When all six are taken the first is shifted out, and a
  // seventh range lands in slot 5.
  if (ps->n_hidden == 6) {
    memmove(&ps->hidden[0], &ps->hidden[1], sizeof ps->hidden[0] * 5);
    ps->n_hidden = 5;
  }
  ps->hidden[ps->n_hidden++] = HiddenRange{begin, ce, (int16_t)depth};
}

void ctl_menu_add(ParseState* ps, uint64_t hash, int menu) {
  // A zero hash marks a free slot. Hash and menu number share an index, so both arrays must be
  // changed together. With no slot free, the entry in slot 0 gives way.
  for (int i = 0; i < 6; i++)
    if (!ps->ctl_hash[i]) {
      ps->ctl_hash[i] = hash;
      ps->ctl_menu[i] = (int16_t)menu;
      return;
    }
  memmove(&ps->ctl_hash[0], &ps->ctl_hash[1], sizeof ps->ctl_hash[0] * 5);
  memmove(&ps->ctl_menu[0], &ps->ctl_menu[1], sizeof ps->ctl_menu[0] * 5);
  ps->ctl_hash[5] = hash;
  ps->ctl_menu[5] = (int16_t)menu;
}

namespace {

// Returns 0 for a missing or empty id, which callers treat as "no id".
uint64_t id_hash(ParseState* ps, HtmlToken* t) {
  char id[96];
  if (!get_attr(ps, t, "id", id, sizeof id, 1) || !id[0]) return 0;
  return css_hash(id, strlen(id));
}

}  // namespace

// Fold toggles of collapsible tables of contents, and the page menus that wait for the element they name.
void folds_and_menus(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const char* begin) {
  Document* d = ps->doc;
  // Without options, or with a width of zero or less, the page is taken to be 640 wide, which
  // falls in the range where folds are made.
  const int view = ps->opts && ps->opts->viewport_w > 0 ? ps->opts->viewport_w : 640;
  const uint64_t h = id_hash(ps, t);
  if (view >= 1 && view <= 1119 && d->n_folds < 32) {
    char cls[72];
    // This contents list gets a toggle of its own, placed before it. Storing the list's own hash
    // as toc_hash lets the next test match the same element at once, so this block must come
    // first.
    if (is(t->name, "ul") && get_attr(ps, t, "class", cls, sizeof cls, 1) && strstr(cls, "vector-toc-contents") &&
        root_client_js(ps)) {
      const char* text = TR("Pokaz spis tresci");
      FormField* f = new_field(ps, nullptr, FT_BUTTON, text, 0);
      if (f) {
        f->label = zone_strdup(ps->zone, text);
        field_item(ps, f, cs, &ps->lv[ps->depth]);
        ps->toc_hash = h;
        ps->toc_field = f;
      }
    }
    if (h && h == ps->toc_hash && in_list(t->name, "div ul ol section nav dl aside")) {
      // Text gathered so far is flushed first, so that it stays ahead of the fold item.
      flush(ps);
      LayoutItem* it = add(ps, IT_FOLD);
      // The item holds the fold's index from 0, while fold_cur and the field's fold count from 1,
      // leaving 0 for "none". The first fold has amount 0 and number 1.
      if (it) it->amount = (uint16_t)d->n_folds;
      d->n_folds++;
      ps->fold_cur = (int)d->n_folds;
      if (ps->toc_field) {
        ps->toc_field->fold = (int16_t)d->n_folds;
        // The toggle now works a fold, so the menu button_menu may have given it is taken away.
        ps->toc_field->menu = 0;
      }
      // Entries waiting for this id are dropped too, so the loop below does not collect links for
      // a menu that has lost its button.
      for (int i = 0; i < 6; i++)
        if (ps->ctl_hash[i] == h) ps->ctl_hash[i] = 0;
      ps->toc_hash = 0;
      ps->toc_field = nullptr;
    }
  }
  // Free slots hold a zero hash, so an element without an id would match them if it went on.
  if (!h) return;
  for (int i = 0; i < 6; i++) {
    if (ps->ctl_hash[i] != h) continue;
    const int k = ps->ctl_menu[i];
    // The slot is freed before use, so a later element with the same id does not feed the menu
    // again.
    ps->ctl_hash[i] = 0;
    // Menu numbers count from 1. The entry itself can be null, because button_menu stores its slot
    // even when the allocation failed.
    if (k >= 1 && k <= (int)d->n_menus && d->menus[k - 1])
      menu_links(ps, d->menus[k - 1], begin, skip_element(begin, ps->src_end, t->name));
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The visible path before emission.

void visible_prep(ParseState* ps, HtmlToken* t, ComputedStyle* cs, bool voidel) {
  const char* n = t->name;
  if (is(n, "img")) {
    char v[16];
    int k;
    // The attribute counts only when the style neither floats nor positions the picture.
    if (!cs->float_side && !cs->pos_kind && get_attr(ps, t, "align", v, sizeof v, 1))
      cs->float_side = (uint8_t)(!ci_ncmp(v, "left", 5) ? 1 : !ci_ncmp(v, "right", 6) ? 2 : 0);
    // Like vspace below, this gives way to the style: a margin on either side cancels it, and so
    // does a value outside 1 to 99.
    if (get_attr(ps, t, "hspace", v, sizeof v, 1) && (k = atoi(v)) >= 1 && k <= 99 && !cs->margin_left &&
        !cs->margin_right) {
      cs->margin_left = cs->margin_right = (int16_t)k;
      // The sum holds one margin and the right padding, with negative padding counted as none:
      // hspace 10 and padding 4 give 14.
      cs->margin_lr_sum = (int16_t)(k + (cs->padding_right > 0 ? cs->padding_right : 0));
    }
    if (get_attr(ps, t, "vspace", v, sizeof v, 1) && (k = atoi(v)) >= 1 && k <= 99 && !cs->margin_top &&
        !cs->margin_bottom)
      cs->margin_top = cs->margin_bottom = (int16_t)k;
  }
  if (cs->clear_side >= 1 && cs->clear_side <= 3) {
    const bool floats = (cs->float_side == 1 || cs->float_side == 2) && !cs->pos_kind;
    // A float leaves the current line alone, so only an element that does not float ends the line
    // before its clear.
    if (!floats) pending_break(ps);
    LayoutItem* c = add(ps, IT_CLEAR);
    // Bit 0x40 tells a float's own clear from a block's: side 3 on a float is stored as 0x43.
    if (c) c->amount = (uint16_t)(cs->clear_side + (floats ? 0x40 : 0));
  }
  // Bars docked to the bottom of the window stay in the flow.
  if (cs->pos_kind == 2 &&
      ((cs->pos_top != kAuto && (cs->pos_pct_bits & 2) && cs->pos_top >= 80) ||
       (cs->pos_top == kAuto && cs->pos_left != kAuto && cs->pos_right != kAuto && cs->pos_bottom != kAuto))) {
    // With the position gone, the tests below treat the bar as an element in the flow, so this has
    // to come before them.
    cs->pos_kind = 0;
    cs->rel_kind = 0;
  }
  // With both sides in pixels and a known width, an auto left margin takes up the slack and the
  // box hangs from its right side. Left 0, right 0 and max_width 300 become left unset and width
  // 300.
  if (cs->pos_kind && cs->auto_left && px_side(cs, cs->pos_left, 0) && px_side(cs, cs->pos_right, 2) &&
      (cs->width_px > 0 || cs->max_width > 0)) {
    cs->pos_left = kAuto;
    if (cs->width_px <= 0) cs->width_px = cs->max_width;
  }
  // A box out of the flow cannot act as part of a table made by CSS, so it turns into a block.
  // Real table tags keep their display.
  if ((cs->float_side || cs->pos_kind) && (cs->display == 4 || cs->display == 6 || cs->display == 7) &&
      !in_list(n, "td th tr tbody thead tfoot"))
    cs->display = 1;
  // A void element has no content to put in a cell, so it goes back to inline.
  if (voidel && cs->display == 4 && !in_list(n, "td th")) cs->display = 0;
}

// A void element that floats or is positioned: a box holding it, the widths handed between the two.
void floated_void(ParseState* ps, HtmlToken* t, ComputedStyle* cs, void (*emit)(ParseState*, HtmlToken*,
                                                                                    ComputedStyle*)) {
  // The box kind: 1 or 2 is the float side, 3 a positioned box. Position wins when both are set.
  const int fk = cs->pos_kind ? 3 : cs->float_side;
  flush(ps);
  pending_break(ps);
  LayoutItem* box = add(ps, IT_BOX);
  if (!box) return;
  box->amount = (uint16_t)fk;
  box->style = bsid(ps, kNoBg, cs->text_align, 0, 1);
  BoxAttrs* b = fk == 3 ? abs_dim(ps, cs) : nullptr;
  box->data = b;
  // Works on a copy without float and position, so that emit places the element as plain content
  // of this box. The caller's style stays whole, and its margins are read further down.
  ComputedStyle inner = *cs;
  inner.float_side = 0;
  inner.pos_kind = 0;
  // Out of the flow, the element leaves a blank before it to the text around it.
  const uint8_t blank = ps->space_pending;
  ps->space_pending = 0;
  emit(ps, t, &inner);
  ps->space_pending = blank;
  LayoutItem* img = nullptr;
  LayoutItem* field = nullptr;
  // What emit added follows the box in the list, so the walk starts there. It keeps the first
  // image and the first field.
  for (LayoutItem* it = box->next; it; it = it->next) {
    if (it->kind == IT_IMAGE && !img) img = it;
    if (it->kind == IT_FIELD && !field) field = it;
  }
  PageImage* pi = img ? (PageImage*)img->data : nullptr;
  if (fk == 3) {
    // The percentage moves to the box and the picture fills it. If both kept 50, the picture would
    // end up at 25 % of the space.
    if (b && !b->w && !b->w_pct && pi && pi->w_pct >= 1 && pi->w_pct <= 99) {
      b->w_pct = pi->w_pct;
      pi->w_pct = 100;
    }
  } else {
    if (pi && pi->w_pct >= 1 && pi->w_pct <= 99) {
      b = plain_attrs(ps);
      if (b) {
        b->w_pct = pi->w_pct;
        box->data = b;
      }
      pi->w_pct = 100;
    }
    FormField* f = field ? (FormField*)field->data : nullptr;
    // Text and password fields hand over their width in the same way, unless a picture has already
    // given the box a record.
    if (!b && f && (f->type == FT_TEXT || f->type == FT_PASSWORD) && f->w_pct >= 1 && f->w_pct <= 100) {
      b = plain_attrs(ps);
      if (b) {
        b->w_pct = f->w_pct;
        box->data = b;
      }
      f->w_pct = 100;
    }
    // Keeps margins from 1 to 199. Negative and larger ones become 0, so -5 and 250 both count as
    // no margin.
    const auto m = [](int v) { return (int16_t)(v >= 1 && v <= 199 ? v : 0); };
    // A float that took over a percentage width already has a record and gets no margins here.
    if (!b && (m(cs->margin_left) || m(cs->margin_right) || m(cs->margin_top) || m(cs->margin_bottom))) {
      b = plain_attrs(ps);
      if (b) {
        b->ml = m(cs->margin_left);
        b->mr = m(cs->margin_right);
        b->mt = m(cs->margin_top);
        b->mb = m(cs->margin_bottom);
        b->edges = 1;
        box->data = b;
      }
    }
  }
  flush(ps);
  add(ps, IT_BOX_END);
  ps->m_content = 1;
  // Positioned boxes take no room in the flow, so they do not mark the level around them.
  if (fk != 3) mark_float(ps);
}

// ---------------------------------------------------------------------------------------------------------------
// Buttons outside forms: icon and tab buttons, styled buttons with text, and plain buttons drawn as controls.

bool button_is_field(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const char* begin) {
  // Cleared before the first return, so that the link of an earlier button does not stay on this
  // one.
  ps->btn_link = nullptr;
  if (ps->cur_form) return true;
  const char* end = find_close(begin, ps->src_end, "button");
  // Buffers hold the lengths read plus the decoder's margin of 8.
  char cls[104], role[24], v[72];
  get_attr(ps, t, "class", cls, sizeof cls, 1);
  bool icon = find_ci(begin, end, "<svg") || find_ci(begin, end, "<img") || strstr(cls, "vector-toc-toggle");
  // In a button of fixed size without a background, any child element counts as the icon, since
  // the picture may come from that child's style.
  if (!icon && ps->sheet && cs->width_px > 0 && cs->height_px > 0 && cs->bg == kNoBg && !cs->bg_image) {
    for (const char* p = begin; p + 1 < end && !icon; p++)
      if (*p == '<' && html_alpha((unsigned char)p[1])) icon = true;
  }
  const bool tab = get_attr(ps, t, "role", role, sizeof role, 1) && is(role, "tab");
  const bool styled = ps->sheet && (cs->radius_kind || cs->radius_px || (cs->bg != kNoBg && !(cs->bg >> 24)) || cls[0]);
  if (!icon && !tab && !styled) return true;
  // A button that names and expands another element stays a field, because button_menu hangs its
  // fold or menu on a FormField.
  if (get_attr(ps, t, "aria-controls", v, sizeof v, 1) && v[0] && get_attr(ps, t, "aria-expanded", nullptr, 0, 1))
    return true;
  // Without text or picture a styled button would leave nothing to see, so it is drawn as a
  // control.
  if (!icon && !subtree_content(begin, end)) return true;
  char ev[16];
  if (get_attr(ps, t, "data-kvev", ev, sizeof ev, 1) && ev[0]) {
    char b[32];
    snprintf(b, sizeof b, "korvane-js:%d", atoi(ev));
    // The text is built in a local buffer, so the link that outlives this call is a copy in the
    // zone.
    ps->btn_link = zone_strdup(ps->zone, b);
  }
  return false;
}

// A button's fold toggle and the page menu it opens from the hidden content before it.
void button_menu(ParseState* ps, HtmlToken* t, FormField* f) {
  char ctl[72], cls[104], role[24], ex[16];
  if (!get_attr(ps, t, "aria-controls", ctl, sizeof ctl, 1) || !ctl[0]) return;
  get_attr(ps, t, "class", cls, sizeof cls, 1);
  const bool toggle = strstr(cls, "vector-toc-toggle") != nullptr;
  const bool has_ex = get_attr(ps, t, "aria-expanded", ex, sizeof ex, 1);
  const bool tab = get_attr(ps, t, "role", role, sizeof role, 1) && is(role, "tab");
  // The sign and its terminating zero need two bytes.
  if (toggle && f->cap >= 2) strcpy(f->value, "+");
  const uint64_t h = css_hash(ctl, strlen(ctl));
  // Notes the button as the toggle for the element it names; folds_and_menus makes the fold when
  // that element comes. There is room for one toggle, so a later button replaces one still
  // waiting.
  if ((toggle || (has_ex && is(ex, "false"))) && !tab) {
    ps->toc_hash = h;
    ps->toc_field = f;
  }
  Document* d = ps->doc;
  if (d->n_menus >= (uint32_t)HTML_MENUS_MAX || !has_ex || (f->ev && is(ex, "true"))) return;
  PageMenu* m = (PageMenu*)zone_calloc(ps->zone, 1, sizeof(PageMenu));
  if (!m) set_oom(ps);
  const int depth = ps->depth + 1;
  // Takes hidden ranges that lie at most one level above the current depth: with ps->depth 5,
  // those recorded at depth 4 or deeper.
  for (int i = 0; m && i < ps->n_hidden; i++)
    if (ps->hidden[i].depth >= depth - 2) menu_links(ps, m, ps->hidden[i].start, ps->hidden[i].end);
  // The slot is used up even when m is null, so readers have to test the entry. The field gets the
  // number after the increment, which leaves 0 for "no menu".
  d->menus[d->n_menus++] = m;
  f->menu = (int16_t)d->n_menus;
  // The element named by aria-controls may still follow. This entry lets folds_and_menus add its
  // links to the same menu.
  ctl_menu_add(ps, h, (int)d->n_menus);
}

// ---------------------------------------------------------------------------------------------------------------
// Float, positioned and inline-block boxes.

namespace {

bool opaque_bg(uint64_t c) { return c != kNoBg && !(c >> 24); }
bool any_border(const ComputedStyle* cs) {
  return cs->border_w[0] || cs->border_w[1] || cs->border_w[2] || cs->border_w[3];
}

// A flex container that centres its content vertically: 1 a centring row, 2 a column pushing to the end.
uint8_t flex_centre(const ComputedStyle* cs) {
  if (cs->display != 8 || cs->is_grid) return 0;
  // In a row the vertical axis is the cross axis, so the alignment of items or content decides. In
  // a column it is the main axis, so justify does.
  if (!cs->flex_column) return cs->items_center || cs->content_center ? 1 : 0;
  if (cs->justify == 1) return 1;
  return cs->justify == 2 && !cs->justify_extra ? 2 : 0;
}

}  // namespace

int btn_blockkid(const char* p, const char* end) {
  // Looks for a div or p start tag in either case. The character after the name must be a space or
  // '>', so "<path" and "<pre" do not count as paragraphs. The loop bound covers p[2], and the
  // length test covers p[4].
  for (; p + 2 < end; p++) {
    if (*p != '<') continue;
    const char a = (char)(p[1] | 32);
    if (a == 'd' && end - p > 4 && (p[2] | 32) == 'i' && (p[3] | 32) == 'v' && (p[4] == ' ' || p[4] == '>')) return 1;
    if (a == 'p' && (p[2] == ' ' || p[2] == '>')) return 1;
  }
  return 0;
}

void float_box_attrs(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, BoxAttrs* b, const ParseLevel* lv,
                     const ParseLevel* parent) {
  b->w_px = cs->width_calc_px;
  b->w_pct_h = cs->width_pct_frac;
  b->max_w_pct = cs->max_width_pct;
  b->max_w_pct_h = cs->max_width_pct_frac;
  b->max_w_px = cs->max_width_calc_px;
  b->radius_kind = cs->radius_kind;
  b->radius_px = cs->radius_px;
  // Clamped because the field has 16 bits: 40000 is stored as 32000, where a plain cast would turn
  // negative.
  if (cs->max_height_px > 0) b->max_h = (int16_t)(cs->max_height_px > 32000 ? 32000 : cs->max_height_px);
  b->box_min_h = (int16_t)(cs->min_height > 32000 ? 32000 : cs->min_height);
  b->h_zero = cs->height_zero;
  if (!cs->height_px) b->h_pct = cs->height_pct;
  b->centre = flex_centre(cs);
  b->transformed = cs->transformed;
  if (cs->pos_kind) {
    // A temporary record, so that the background and shift values are worked out in one place. The
    // four offsets are not taken from it, and it is freed at once. The call also sets the
    // document's fixed_box for a fixed box.
    const BoxAttrs* a = abs_dim(ps, cs);
    if (a) {
      b->clear_bg = a->clear_bg;
      for (int i = 0; i < 4; i++) {
        b->pos_calc[i] = a->pos_calc[i];
        b->pos_frac[i] = a->pos_frac[i];
      }
      b->shift_tx = a->shift_tx;
      b->shift_ty = a->shift_ty;
      b->shift_tx_pct = a->shift_tx_pct;
      b->shift_ty_pct = a->shift_ty_pct;
      zone_free((void*)a);
    }
    // A positioned inline box whose line already has text is placed where it stands in the line.
    if ((cs->display == 0 || cs->display == 9 || cs->display == 2 || cs->display == 5) && !ps->line_start)
      b->in_flow = 1;
    char v[24];
    // The value is a kind, then optionally a comma and a number: "2,5" gives ln_kind 2 and ln_n 5.
    // A number outside 1 to 20 is ignored while the kind still counts.
    if (get_attr(ps, t, "data-kvln", v, sizeof v, 1) && (v[0] == '1' || v[0] == '2')) {
      b->ln_kind = (uint8_t)(v[0] - '0');
      if (v[1] == ',') {
        const int n = atoi(v + 2);
        if (n >= 1 && n <= 20) b->ln_n = (uint8_t)n;
      }
    }
  } else if (cs->rel_kind) {
    b->rel_off[0] = cs->rel_x;
    b->rel_off[1] = cs->rel_y;
    b->rel_off[2] = cs->rel_x_pct;
  }
  // Clipping matters only for a box with a limited height or a position. Any other box grows with
  // its content.
  if ((cs->scroll_y || cs->overflow_hidden) && (cs->height_px > 0 || cs->height_pct || cs->pos_kind)) {
    b->scroll = 1;
    b->scroll_x = cs->overflow_hidden && !cs->scroll_y;
    char v[24];
    if (get_attr(ps, t, "data-kvst", v, sizeof v, 1) && v[0]) {
      const long k = atol(v);
      // Held within -1 to 30000, so that it fits 16 bits: 45000 becomes 30000 and -7 becomes -1.
      b->scroll_top = (int16_t)(k < -1 ? -1 : k > 30000 ? 30000 : k);
    }
  }
  (void)lv;
  (void)parent;
}

// Returns true only for a button that becomes an inline block, with btn_link then set or null. The
// other changes to the style are made even when the result is false.
bool inline_block_change(ParseState* ps, HtmlToken* t, ComputedStyle* cs, ParseLevel* lv, const ParseLevel* parent) {
  (void)lv;
  const ComputedStyle& p = parent->cs;
  const bool flex_row = (parent->box_kind == BK_FLEX || p.flex_item_fix) && !p.flex_column && !p.is_grid;
  if (flex_row && cs->flex_grow && cs->basis_kw && cs->width_pct) {
    // The row shares the space.
    cs->width_pct = 0;
    // All forms of the width are cleared together, or a leftover fraction or pixel part would
    // still size the item.
    cs->width_pct_frac = 0;
    cs->width_calc_px = 0;
  }
  const char* begin = ps->el[ps->depth].src;
  const char* end = ps->src_end;
  if (!begin || begin > end) return false;
  if (ps->sheet && cs->display == 0 && in_list(t->name, "a span code kbd mark small") && opaque_bg(cs->bg) &&
      (cs->radius_kind || cs->radius_px || any_border(cs))) {
    const char* c = find_close(begin, end, t->name);
    // Only an element whose end comes within 200 bytes becomes a box. A longer run stays inline,
    // where it can break across lines.
    if (c - begin < 200) cs->display = 9;
  }
  if (!is(t->name, "button") || ps->cur_form || cs->float_side || (cs->display != 0 && cs->display != 9)) return false;
  char cls[16];
  const char* c = find_close(begin, end, "button");
  const bool has_cls = get_attr(ps, t, "class", cls, sizeof cls, 1) && cls[0];
  // A class alone says little about looks, so it counts only when the button also holds a block
  // child. A pixel width counts only in a flex row.
  if (!(opaque_bg(cs->bg) || cs->radius_kind || cs->radius_px || any_border(cs) || (cs->width_px > 0 && flex_row) ||
        (has_cls && btn_blockkid(begin, c))))
    return false;
  if (!subtree_content(begin, c) && !find_ci(begin, c, "<svg") && !find_ci(begin, c, "<img")) return false;
  cs->display = 9;
  char ev[16];
  ps->btn_link = nullptr;
  // A button that both names and expands another element gets no script link here.
  if (get_attr(ps, t, "data-kvev", ev, sizeof ev, 1) && ev[0] &&
      !(get_attr(ps, t, "aria-controls", nullptr, 0, 1) && get_attr(ps, t, "aria-expanded", nullptr, 0, 1))) {
    char link[32];
    snprintf(link, sizeof link, "korvane-js:%d", atoi(ev));
    ps->btn_link = zone_strdup(ps->zone, link);
  }
  return true;
}

void iblock_attrs(ParseState* ps, const ComputedStyle* cs, BoxAttrs* b, const ParseLevel* parent) {
  (void)ps;
  const ComputedStyle& p = parent->cs;
  const bool flex_row = (parent->box_kind == BK_FLEX || p.flex_item_fix) && !p.flex_column && !p.is_grid;
  b->w_px = cs->width_calc_px;
  b->w_pct_h = cs->width_pct_frac;
  b->radius_kind = cs->radius_kind;
  b->radius_px = cs->radius_px;
  b->ovf_hidden = cs->overflow_hidden;
  b->clip_h = cs->overflow_hidden && cs->height_px > 0 && !cs->scroll_y;
  b->min_w_pct = cs->min_width_pct;
  b->max_w_pct = cs->max_width_pct;
  b->max_w_pct_h = cs->max_width_pct_frac;
  b->max_w_px = cs->max_width_calc_px;
  b->auto_m = cs->auto_left;
  b->auto_mr = cs->auto_right;
  // A negative top margin is kept only if a pixel height at least as large is known: -20 on a box
  // 30 high stays, -40 becomes 0. Positive ones count up to 99, and the bottom margin takes no
  // negative values.
  const auto vm = [cs](int m) { return m >= 1 && m <= 99 ? m : (m < 0 && cs->height_px > 0 && -m <= cs->height_px ? m : 0); };
  b->mt = (int16_t)vm(cs->margin_top);
  b->mb = (int16_t)(cs->margin_bottom >= 1 && cs->margin_bottom <= 99 ? cs->margin_bottom : 0);
  b->stretch = flex_row && !p.flex_wrap && (!p.scroll_x || (cs->width_pct >= 100 && !cs->flex_shrink_kw));
  b->valign_px = cs->valign_px;
  // The aspect ratio supplies a height only where none is set in pixels and there is a width to
  // work from.
  if (cs->aspect_pct >= 20 && cs->height_px <= 0 && (cs->width_px > 0 || cs->width_pct)) b->aspect = cs->aspect_pct;
  b->centre = cs->flex_item_fix && flex_centre(cs) == 1 ? 1 : 0;
  b->rel = cs->rel_kind;
  b->p_centre_any = p.items_center || flex_row;
  b->p_row_centre = flex_row && p.items_center;
  if (cs->flex_grow) b->ib_grow = (int16_t)cs->flex_grow;
  b->flex_grow = (int16_t)cs->flex_grow;
  b->in_nowrap = p.white_space == 2;
  // Items of a wrapping flex row: layout gathers them into rows and shares each row's free space.
  const bool has_pct = cs->width_pct || cs->width_pct_frac;
  b->pct_only = has_pct && !cs->basis_kw && !cs->basis_px && !cs->basis_pct && !cs->flex_grow;
  b->in_wrap_row = flex_row && p.flex_wrap && !p.scroll_x;
  if (b->in_wrap_row) {
    b->row_gap = (int16_t)(p.gap_row >= 1 && p.gap_row <= 199 ? p.gap_row : 0);
    // Marks an item that grows from a keyword basis, with no width or maximum of its own to start
    // from.
    b->grow_basis = cs->flex_grow && cs->basis_kw && cs->width_px <= 0 && !has_pct && cs->max_width <= 0;
  }
  const bool row_aligns = p.items_center || p.items_align || p.items_baseline || p.content_center;
  // An item fills the row's height only if nothing else settles it: no height, no alignment of its
  // own or of the row, and no auto margin bits.
  b->fill_h = (b->stretch || b->in_wrap_row) && cs->height_px <= 0 && !cs->height_zero && !cs->align_self &&
              !(cs->vert_auto_bits & 3) && !row_aligns;
}

// A void element among the parts of a table made by CSS: it stands in an anonymous cell. An anonymous cell
// already open (stray text of a table) keeps it: the parent's close ends that cell, so the list stays balanced.
void stray_void(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, ParseLevel* parent) {
  const bool part = cs->display == 4 || cs->display == 6 || cs->display == 7;
  // A CSS table's own level, or a row of one.
  const bool css_table = parent->table_like ||
                         (parent->box_kind == BK_ROW && parent > &ps->lv[0] && (parent - 1)->table_like);
  // An element taken out of the flow, or one that is itself a table part, needs no cell around it.
  if (css_table && !in_list(t->name, "br wbr") && !cs->pos_kind && !part && !parent->anon_cell) {
    flush(ps);
    LayoutItem* c = add(ps, IT_CELL);
    BoxAttrs* b = plain_attrs(ps);
    if (c) {
      c->amount = 1;
      c->style = bsid(ps, kNoBg, parent->cs.text_align, 0, 1);
      if (b) b->cell_pad = 1;
      c->data = b;
      // Set only when the cell really went into the list, since the parent's close relies on it to
      // add the matching end.
      parent->anon_cell = 1;
      ps->line_start = 1;
    }
  }
}

// Boxes whose only content is a background or mask picture: the picture is drawn as an icon.
void empty_box_icons(ParseState* ps, HtmlToken* t, ParseLevel* lv, const char* begin) {
  const ComputedStyle* cs = &lv->cs;
  if (cs->hidden || (!cs->mask_image && !cs->bg_image)) return;
  bool in_icon = false, in_iblock = false;
  // The walk starts at the parent, so in_icon speaks of ancestors alone. The element's own iblock
  // is added after it.
  for (int d = ps->depth - 1; d >= 1; d--) {
    in_icon |= ps->lv[d].icon_drawn != 0;
    in_iblock |= ps->lv[d].iblock != 0;
  }
  in_iblock |= lv->iblock != 0;
  // Scans the element's source, so it is called last in the conditions, after the cheap tests.
  const auto has_text = [&]() {
    return subtree_content(begin, skip_element(begin, ps->src_end, t->name)) != 0;
  };
  const char* link = lv->link;
  if (cs->mask_image && cs->mask_w >= 1 && cs->mask_h >= 1) {
    // A mask with a size of its own is drawn only where the font size is zero or an ancestor has
    // already been drawn as an icon.
    if ((cs->font_zero || in_icon) && !lv->icon_drawn) {
      bg_icon(ps, cs, link);
      lv->icon_drawn = 1;
    }
    return;
  }
  if (cs->mask_image) {
    if (in_iblock) return;
    // Through boxes of 100 % both ways up to one sized in pixels (a percentage height of a parent high in
    // pixels has already become pixels).
    int w = cs->width_px > 0 ? cs->width_px : 0, h = cs->height_px > 0 ? cs->height_px : 0;
    // A missing side may come from an ancestor if this box fills its parent. A 100 % by 100 % span
    // inside a 24 by 24 box becomes 24 by 24; a parent of 50 % width would end the search with no
    // size.
    bool full = (w || cs->width_pct == 100) && (h || cs->height_pct == 100);
    for (int d = ps->depth - 1; d >= 1 && full && (!w || !h); d--) {
      const ComputedStyle& a = ps->lv[d].cs;
      if (a.width_px > 0 && a.height_px > 0) {
        if (!w) w = a.width_px;
        if (!h) h = a.height_px;
        break;
      }
      full = a.width_pct == 100 && a.height_pct == 100;
    }
    if (w >= 1 && w <= 128 && h >= 1 && h <= 128 && (!has_text() || cs->icon_font)) {
      // The resolved size goes into a copy, so the level's own style keeps its percentages for its
      // children.
      ComputedStyle c = *cs;
      c.width_px = (int16_t)w;
      c.height_px = (int16_t)h;
      bg_icon(ps, &c, link);
      lv->icon_drawn = 1;
    }
    return;
  }
  // Background pictures need a size in the style and a box of 48 to 600 by 24 to 300 pixels.
  // Outside that range, or with text in the box, no icon is drawn.
  if ((cs->bg_size_w || cs->bg_size_h || cs->bg_size_kw) && cs->width_px >= 48 && cs->width_px <= 600 &&
      cs->height_px >= 24 && cs->height_px <= 300 && !in_iblock && !lv->icon_drawn && !has_text()) {
    bg_icon(ps, cs, link);
    lv->icon_drawn = 1;
  }
}

// An inline svg's picture: a cell of its own in a flex or grid container, a box of its own when positioned,
// else inline.
void svg_item(ParseState* ps, PageImage* img, const ComputedStyle* cs, ParseLevel* parent) {
  // As for a picture: a blank before an inline drawing separates it from the text.
  if (parent->box_kind != BK_FLEX && !cs->pos_kind && !cs->float_side && ps->space_pending && !ps->line_start)
    raw_byte(ps, ' ');
  flush(ps);
  LayoutItem* cell = nullptr;
  LayoutItem* box = nullptr;
  // A positioned drawing takes no cell even in a flex container; it goes to the box branch.
  if (parent->box_kind == BK_FLEX && !cs->pos_kind) {
    const int span = grid_cell(ps, parent, 1);
    cell = add(ps, IT_CELL);
    if (cell) {
      cell->amount = (uint16_t)span;
      cell_width(ps, cell, parent, span);
    }
  } else if (cs->pos_kind) {
    pending_break(ps);
    box = add(ps, IT_BOX);
    if (box) {
      box->amount = 3;
      box->style = bsid(ps, kNoBg, cs->text_align, 0, 1);
      BoxAttrs* b = abs_dim(ps, cs);
      if (b) b->edges = 1;
      // A quarter-turned drawing narrower than its box keeps the box's centre (or its bottom-left corner).
      // The box is its own width, or the drawing's before the turn swapped its sides.
      const int box_w = cs->width_px > 0 ? cs->width_px : img->h;
      if (b && cs->rotated > 1 && img->w < box_w) {
        // For a box 100 wide and a drawing 20 wide, diff is 80: left grows by 40 and top shrinks
        // by 40. With the bottom-left origin, left stays and top shrinks by the full 80.
        const int diff = box_w - img->w;
        // The shift is in pixels, so it is left out for a side that is unset or given in percent.
        if (b->left != kAuto && !(b->pos_pct_bits & 1))
          b->left = (int16_t)(b->left + (cs->origin_bottom_left ? 0 : diff / 2));
        if (b->top != kAuto && !(b->pos_pct_bits & 2))
          b->top = (int16_t)(b->top - (cs->origin_bottom_left ? diff : diff / 2));
      }
      box->data = b;
    }
  }
  LayoutItem* it = add(ps, IT_IMAGE);
  if (it) {
    it->data = img;
    it->link = parent->link;
    it->flags = style_bits(cs, parent->link);
    it->style = tsid(ps, cs);
  }
  ps->m_content = 1;
  ps->line_start = 0;
  ps->space_pending = 0;
  if (cell) {
    add(ps, IT_CELL_END);
    // The next item starts in a new cell, so the line counts as empty again. This must follow the
    // reset to 0 made for the image.
    ps->line_start = 1;
  }
  if (box) {
    add(ps, IT_BOX_END);
    flush(ps);
  }
}

// A relative block with a small background picture at a pixel position: the picture as an icon in a positioned
// box of its own at that position.
void bg_block_icon(ParseState* ps, const ComputedStyle* cs, const char* link) {
  pending_break(ps);
  LayoutItem* box = add(ps, IT_BOX);
  if (!box) return;
  box->amount = 3;
  box->style = bsid(ps, kNoBg, 0, 0, 1);
  BoxAttrs* b = plain_attrs(ps);
  if (b) {
    b->left = cs->bg_pos_x;
    // A percentage has no pixel value to store, so 40 to 60 is treated as centred and top stays
    // unset.
    if (cs->bg_pos_pct_bits & 2) b->vcentre = cs->bg_pos_y >= 40 && cs->bg_pos_y <= 60;
    else b->top = cs->bg_pos_y;
    box->data = b;
  }
  ComputedStyle c = *cs;
  c.width_px = (int16_t)cs->bg_size_w;
  // Without a height the icon is square: a size of 16 by 0 gives 16 by 16.
  c.height_px = (int16_t)(cs->bg_size_h >= 1 ? cs->bg_size_h : cs->bg_size_w);
  // The box already stands at the picture's position, so the copy drops it; otherwise the offset
  // would count twice.
  c.bg_pos_x = c.bg_pos_y = 0;
  c.bg_pos_pct_bits = c.bg_pos_set = 0;
  c.bg_size_w = c.bg_size_h = 0;
  c.bg_size_kw = 0;
  // Leaves the background picture as the one to draw.
  c.mask_image = nullptr;
  const uint8_t line_start = ps->line_start;
  bg_icon(ps, &c, link);
  add(ps, IT_BOX_END);
  // The icon is out of the flow, so the text after it must find the line as it was before.
  ps->line_start = line_start;
  ps->m_pending = 0;
  ps->m_pos = ps->m_neg = 0;
}
