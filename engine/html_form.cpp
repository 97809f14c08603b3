// Form fields and their items, hidden inputs of skipped content, page menus, and the form controls of start
// tags: inputs, buttons, text areas and selects.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/charset.h"

#include "base/lang.h"
#include "base/zone.h"
#include "engine/html_int.h"

namespace {

constexpr uint64_t kNoBg = 0xff000000ull;

char* zdup(ParseState* ps, const char* s) {
  char* c = zone_strdup(ps->zone, s);
  if (!c) set_oom(ps);
  return c;
}

// Gives null for a missing attribute and for an empty one, so callers need no second test. The
// scratch buffer is on the heap because cap is up to 1024 bytes, and it is freed before returning.
const char* attr_dup_nonempty(ParseState* ps, HtmlToken* t, const char* name, size_t cap) {
  char* b = (char*)malloc(cap);
  if (!b) return nullptr;
  const char* r = nullptr;
  if (get_attr(ps, t, name, b, cap, 0) && b[0]) r = zdup(ps, b);
  free(b);
  return r;
}

// Leaves *out untouched and returns 0 when the attribute is missing or empty. Text that is not a
// number still returns 1 with a value of 0, which is why callers check for n > 0 where zero makes
// no sense.
int num_attr(ParseState* ps, HtmlToken* t, const char* name, int* out) {
  char v[16];
  if (!get_attr(ps, t, name, v, sizeof v, 1) || !v[0]) return 0;
  *out = atoi(v);
  return 1;
}

}  // namespace

// Creates a field in the zone and appends it to the document's list. Both early returns come
// before the linking, so the list never holds a field without a value buffer. A null t, for a
// field without a tag, leaves the attribute fields at zero.
FormField* new_field(ParseState* ps, HtmlToken* t, int type, const char* value, int capacity) {
  FormField* f = (FormField*)zone_calloc(ps->zone, 1, sizeof(FormField));
  if (!f) {
    set_oom(ps);
    return nullptr;
  }
  f->type = (uint8_t)type;
  f->form = ps->cur_form;
  f->size = 20;
  if (!value) value = "";
  const int len = (int)strlen(value);
  // The capacity counts the closing zero and never falls below the start value: a capacity of 0
  // with "abc" gives 4, and 256 with "abc" stays 256.
  f->cap = capacity > len + 1 ? capacity : len + 1;
  f->value = (char*)zone_alloc(ps->zone, (uint64_t)f->cap);
  if (!f->value) {
    set_oom(ps);
    return nullptr;
  }
  memcpy(f->value, value, (size_t)len + 1);
  if (t) {
    f->name = attr_dup_nonempty(ps, t, "name", 1024);
    if (type == FT_TEXT && len) f->initial = zdup(ps, value);
    int n;
    if (num_attr(ps, t, "size", &n) && n > 0) f->size = (int16_t)(n >= 80 ? 80 : n);
    f->placeholder = attr_dup_nonempty(ps, t, "placeholder", 1024);
    f->id = attr_dup_nonempty(ps, t, "id", 1024);
    // These three are stored plus one, since the field starts zeroed: an attribute of 0 is kept as
    // 1, and 0 means that there was none.
    if (num_attr(ps, t, "data-kvev", &n)) f->ev = (int16_t)(n + 1);
    if (num_attr(ps, t, "data-kvch", &n)) f->ch = (int16_t)(n + 1);
    if (num_attr(ps, t, "data-kvid", &n)) f->el = (int16_t)(n + 1);
  }
  f->label_no = (int16_t)ps->label_no;
  if (!ps->doc->fields) {
    ps->doc->fields = f;
  } else {
    // last_field saves walking the list from its head for each new field; the loop still moves on
    // to the real end before linking.
    FormField* last = ps->last_field ? ps->last_field : ps->doc->fields;
    while (last->next) last = last->next;
    last->next = f;
  }
  ps->last_field = f;
  // Counted after linking, so n_fields - 1 is the position of the field just made. The
  // "korvane-submit:" links in form_control and handle_input are built from that number.
  ps->n_fields++;
  return f;
}

// Places a field in the item list. A hidden field keeps its place in the field list but gets no
// item. Sizes that the callers or fld_style have already set for css_h and w_pct are kept; only
// missing ones are worked out from the style.
void field_item(ParseState* ps, FormField* f, const ComputedStyle* cs, ParseLevel* lv) {
  if (!f || f->type == FT_HIDDEN) return;
  flush(ps);
  pending_break(ps);
  LayoutItem* it = add(ps, IT_FIELD);
  if (!it) return;
  it->data = f;
  it->flags = (uint16_t)(style_bits(cs, nullptr) | TF_FIELD);
  it->style = tsid(ps, cs);
  it->link = lv->link;
  if (it->indent > lv->indent) it->indent = lv->indent;
  f->css_w = cs->width_px > 0 ? cs->width_px : 0;
  if (cs->max_width >= 0) f->max_w = cs->max_width;
  // A height given for the content box lacks padding and borders, so they are added to it: 30 with
  // padding of 5 and 5 and borders of 1 and 1 makes 42. With border_box the given height already
  // includes them.
  const int vpad = cs->border_box ? 0 : cs->padding_top + cs->padding_bottom + cs->border_w[0] + cs->border_w[2];
  if (!f->css_h && (f->type == FT_TEXT || f->type == FT_PASSWORD || f->type == FT_SELECT)) {
    int h = cs->height_px > 0 ? cs->height_px : 0;
    if (h && cs->min_height > h) h = cs->min_height;
    if (h && cs->max_height_px && h > cs->max_height_px) h = cs->max_height_px;
    if (h) h += vpad;
    if (h >= 1 && h <= 199) f->css_h = (int16_t)h;
  }
  if (!f->w_pct && (f->type == FT_TEXT || f->type == FT_PASSWORD) && cs->width_pct >= 1 && cs->width_pct <= 100)
    f->w_pct = cs->width_pct;
  const bool framed = (f->type == FT_SUBMIT || f->type == FT_BUTTON) && !f->noframe;
  if (!f->css_h && framed) {
    // A framed button without a height takes it from its line height: a line_pct of 150 with a 16
    // pixel font gives 24, to which padding and borders are added. Below 130 percent no height is
    // set.
    int lh = cs->line_px > 0 && cs->line_px < 100 ? cs->line_px
             : cs->line_pct >= 130                 ? cs->font_px * cs->line_pct / 100
                                                   : 0;
    int h = lh ? lh + cs->padding_top + cs->padding_bottom + cs->border_w[0] + cs->border_w[2] : 0;
    if (h >= 1 && h <= 119) f->css_h = (int16_t)h;
  }
  if (!f->w_pct && framed && !cs->width_px && cs->width_pct >= 50 && cs->width_pct <= 100) f->w_pct = cs->width_pct;
  // A growing text field of a flex row takes the rest of its line.
  const bool row = (lv->box_kind == BK_FLEX || lv->cs.flex_item_fix || lv->cs.display == 8) && !lv->cs.flex_column &&
                   !lv->cs.is_grid;
  if ((f->type == FT_TEXT || f->type == FT_PASSWORD) && cs->width_px <= 0 && cs->flex_grow > 0 && row) {
    // A growing field with a percentage of at most 5 is only a token width, so it is replaced by
    // the fill flag. With no percentage, a field directly in a flex container asks for the full
    // 100.
    if (f->w_pct && f->w_pct <= 5) {
      f->fill = 1;
      f->w_pct = 0;
    } else if (!f->w_pct && lv->box_kind == BK_FLEX) {
      f->w_pct = 100;
    }
  }
  ps->line_start = 1;
  ps->space_pending = 0;
}

// Copies the author's box styling to a field. Without an author sheet, or when the style shows no
// background, border or such rounding, the field stays unstyled. It has to run before field_item,
// which leaves a css_h set here alone.
void fld_style(ParseState* ps, HtmlToken* t, FormField* f, const ComputedStyle* cs) {
  if (!f || !ps->sheet) return;
  if (!(cs->bg != kNoBg || cs->bg_kind || cs->border_w[0] || cs->border_w[3] || cs->radius_kind == 2)) return;
  f->styled = get_attr(ps, t, "aria-haspopup", nullptr, 0, 1) ? 2 : 1;
  int bw = cs->border_w[0] > cs->border_w[3] ? cs->border_w[0] : cs->border_w[3];
  // Of the two edges the wider one counts, capped at 4.
  f->bw = (uint8_t)(bw > 4 ? 4 : bw);
  f->bg = cs->bg;
  f->fg = cs->color;
  f->bc = cs->border_w[0] ? cs->border_color[0] : cs->border_color[3];
  f->radius_kind = cs->radius_kind;
  if (cs->height_px > 0) f->css_h = cs->height_px;
  if (cs->width_px > 0) f->css_w = cs->width_px;
}

// The length of 7 takes in the closing zero, so the whole word has to match and not just its
// start. The comparisons with 9 and 6 in hidden_input_tag work the same way.
int input_hidden(ParseState* ps, HtmlToken* t) {
  char v[24];
  return get_attr(ps, t, "type", v, sizeof v, 1) && !ci_ncmp(v, "hidden", 7);
}

void hidden_input_tag(ParseState* ps, HtmlToken* t) {
  char type[24], value[256];
  get_attr(ps, t, "type", type, sizeof type, 1);
  get_attr(ps, t, "value", value, sizeof value, 0);
  if (!ci_ncmp(type, "hidden", 7)) {
    // Hidden values (session states, tokens) are often long: they are read whole into a buffer of their own.
    static char whole[16384];
    get_attr(ps, t, "value", whole, sizeof whole, 0);
    new_field(ps, t, FT_HIDDEN, whole, 0);
  } else if ((!ci_ncmp(type, "checkbox", 9) || !ci_ncmp(type, "radio", 6)) &&
             get_attr(ps, t, "checked", nullptr, 0, 1)) {
    // A ticked box in skipped content would still be submitted by a form, so it is kept as a
    // hidden field. Without a value it sends "on", the HTML default.
    FormField* f = new_field(ps, t, FT_HIDDEN, value[0] ? value : "on", 0);
    if (f) f->checked = 1;
  }
}

// The hidden inputs of a skipped range: comments, scripts and styles in it are passed over, so that an input
// written inside them is never submitted.
void hidden_inputs(ParseState* ps, const char* p, const char* end) {
  while (p < end) {
    const char* q = (const char*)memchr(p, '<', (size_t)(end - p));
    if (!q) return;
    if (end - q >= 4 && !memcmp(q, "<!--", 4)) {
      p = skip_comment(q, end);
      continue;
    }
    if (end - q > 7 && (!ci_ncmp(q, "<script", 7) || !ci_ncmp(q, "<style", 6))) {
      const char* nm = !ci_ncmp(q, "<script", 7) ? "script" : "style";
      const char* c = find_close(q + 1, end, nm);
      p = c < end ? skip_to_gt(c, end) : end;
      continue;
    }
    // The character after the name must not be a letter or digit, so that a longer tag name with
    // the same start is not taken for an input. The length test before it makes q[6] readable.
    if (end - q > 6 && !ci_ncmp(q, "<input", 6) && !html_alnum((unsigned char)q[6])) {
      const char* gt = (const char*)memchr(q + 6, '>', (size_t)(end - q - 6));
      if (!gt) return;
      HtmlToken t;
      memset(&t, 0, sizeof t);
      snprintf(t.name, sizeof t.name, "input");
      t.attr = q + 6;
      // The slash of a self-closed tag is left out, so that it cannot end up in the last
      // attribute.
      t.attr_end = gt > q + 6 && gt[-1] == '/' ? gt - 1 : gt;
      hidden_input_tag(ps, &t);
      p = gt + 1;
      continue;
    }
    p = q + 1;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Form controls of start tags.

namespace {

// Changes case in place on display bytes, with mode 1 raising and mode 2 lowering as in put_char.
// In Latin 2 a second group of letters lies only 0x10 apart, so 0xB1 becomes 0xA1; the excluded
// codes there are accents and signs without a case.
void transform_caption(ParseState* ps, char* s, int mode) {
  for (unsigned char* p = (unsigned char*)s; *p; p++) {
    unsigned char c = *p;
    if (mode == 1) {
      if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) c -= 0x20;
      else if (ps->latin2 && c >= 0xB1 && c <= 0xBF && c != 0xB2 && c != 0xB4 && c != 0xB7 && c != 0xB8 && c != 0xBD)
        c -= 0x10;
    } else if (mode == 2) {
      if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
      else if (ps->latin2 && c >= 0xA1 && c <= 0xAF && c != 0xA2 && c != 0xA4 && c != 0xA7 && c != 0xA8 && c != 0xAD)
        c += 0x10;
    }
    *p = c;
  }
}

// Folds blanks in place, no-break spaces (0xa0) included. A blank is only noted and then written
// before the next visible character, so leading and trailing ones disappear: "  a   b " becomes "a
// b". A written blank replaces at least one that was read, so w never overtakes r.
void fold_spaces(char* s) {
  char* w = s;
  bool sp = false;
  for (char* r = s; *r; r++) {
    if (html_space((unsigned char)*r) || (unsigned char)*r == 0xa0) {
      sp = w != s;
      continue;
    }
    if (sp) *w++ = ' ';
    sp = false;
    *w++ = *r;
  }
  *w = 0;
}

// The style of a direct child of a button that is never opened as an element: its record stands below the
// button's (which the cascade filled) and its sibling questions are answered from the source, since no level
// of the parser holds it.
struct CaptionKids {
  // Copies of the records of earlier children. The working record in ps->el is overwritten by each
  // child, so the prev link has to point at a copy.
  ElementRecord ring[8];
  int n = 0;
  // Counts children by tag for nth_type. For span, i, span the positions are 1, 2, 3 and the
  // positions among the same tag are 1, 1, 2. With more than eight different tags, the last slot
  // is taken over and starts from 0 again.
  uint64_t tags[8] = {};
  int16_t seen[8] = {};
};

// Runs the cascade for one direct child and returns false if it is not displayed. Without a sheet,
// without a button style or with too little room left in the level arrays, the child counts as
// shown. A child with a zero font size also sets *empties.
bool caption_kid_shown(ParseState* ps, const ComputedStyle* bcs, const char* nm, const char* ne, const char* gt,
                       const char* end, CaptionKids* k, bool* empties) {
  // The button's own record is at depth + 1, because the button has no level yet, and the child's
  // comes one below it.
  const int d = ps->depth + 2;
  if (!ps->sheet || ps->depth > 45 || d >= HTML_LEVELS || !bcs) return true;
  HtmlToken t;
  memset(&t, 0, sizeof t);
  snprintf(t.name, sizeof t.name, "%s", nm);
  t.attr = ne;
  t.attr_end = gt > ne && gt[-1] == '>' ? gt - 1 : gt;
  ElementRecord* el = &ps->el[d];
  char id[256], cls[1024];
  id[0] = cls[0] = 0;
  elem_of(ps, &t, el, id, sizeof id, cls, sizeof cls);
  snprintf(el->name, sizeof el->name, "%s", nm);
  el->attr = t.attr, el->attr_end = t.attr_end;
  el->nth = (int16_t)(k->n + 1);
  int slot = 0;
  while (slot < 7 && k->tags[slot] && k->tags[slot] != el->tag) slot++;
  if (k->tags[slot] != el->tag) k->tags[slot] = el->tag, k->seen[slot] = 0;
  el->nth_type = (int16_t)(k->seen[slot] + 1);
  el->prev = k->n ? &k->ring[(k->n - 1) % 8] : nullptr;
  el->is_last = elem_is_last;
  el->is_last_type = elem_is_last_type;
  el->n_after = elem_n_after;
  css_has_sub = elem_has_sub;
  el->src = ne;
  el->src_end = end;
  if (ps->abl) {
    css_abl_from(&ps->el[d - 1], &ps->abl[d - 1], &ps->abl[d]);
    css_set_abl(ps->el, ps->abl);
  }
  char style[256];
  get_attr(ps, &t, "style", style, sizeof style, 0);
  ComputedStyle cs;
  // Inheritance comes first, so that the rules applied afterwards overwrite the button's values.
  css_inherit(bcs, &cs);
  css_apply(ps->opts->ua_sheet, ps->sheet, ps->el, d, nullptr, style[0] ? style : nullptr, &cs);
  // Stored only after the cascade has run, so the child did not appear as its own previous
  // sibling.
  k->ring[k->n % 8] = *el;
  k->n++, k->seen[slot]++;
  if (cs.font_zero) *empties = true;
  return cs.display != 3;
}

// The visible text of a button's content: tags become blanks, hidden parts and scripts are left out; with an
// author sheet the direct children are styled, and those not displayed are left out too.
void button_caption(ParseState* ps, const ComputedStyle* bcs, const char* p, const char* end, char* out,
                    size_t cap) {
  char raw[512];
  size_t n = 0;
  int depth = 0;
  bool empties = false;
  CaptionKids kids;
  // The raw text is gathered first and decoded once at the end. It stops at 511 bytes, which
  // leaves room for the closing zero.
  while (p < end && n < sizeof raw - 1) {
    if (*p != '<') {
      raw[n++] = *p++;
      continue;
    }
    if (end - p >= 4 && !memcmp(p, "<!--", 4)) {
      p = skip_comment(p, end);
      continue;
    }
    const char* gt = skip_to_gt(p + 1, end);
    char nm[16];
    size_t k = 0;
    for (const char* q = p + 1; q < gt && html_alnum((unsigned char)*q) && k < 15; q++)
      nm[k++] = (char)(*q >= 'A' && *q <= 'Z' ? *q + 32 : *q);
    nm[k] = 0;
    const std::string_view tag(p, (size_t)(gt - p) > 399 ? 399 : (size_t)(gt - p));
    bool hide = in_list(nm, "svg style script") || tag.find("sr-only") != tag.npos ||
                tag.find("visually-hidden") != tag.npos || tag.find("screen-reader") != tag.npos ||
                tag.find("visuallyhidden") != tag.npos;
    const bool start = k && p[1] != '/';
    // Only a child directly inside the button is styled, as depth counts the elements open at this
    // point. Deeper ones are judged by their name and by the marker words in the tag alone.
    if (start && !hide && depth == 0)
      hide = !caption_kid_shown(ps, bcs, nm, p + 1 + k, gt, end, &kids, &empties);
    // The blank keeps words on either side of a tag apart; fold_spaces later reduces a row of them
    // to one.
    raw[n++] = ' ';
    if (start && hide) {
      p = skip_element(gt, end, nm);
      continue;
    }
    // Void and self-closed elements have no end tag, so counting them would leave depth too high
    // and the direct children after them would no longer be styled. An end tag shows as an empty
    // name with a slash.
    if (start && !is_void_name(nm) && !(gt - p >= 2 && gt[-2] == '/')) depth++;
    else if (k == 0 && p[1] == '/' && depth > 0) depth--;
    p = gt;
  }
  raw[n] = 0;
  // One child with a zero font size empties the whole caption, which sends form_control to its
  // other sources for a label.
  if (empties) {
    out[0] = 0;
    return;
  }
  attr_decode(raw, n, out, cap, ps, 0);
  fold_spaces(out);
}

// The caption from aria-label or title, shortened the way a native button shows it.
void short_caption(char* c, bool positioned) {
  // Cuts a description at its colon, so "Menu: open" becomes "Menu"; a text that starts with a
  // colon is kept. All the changes shorten the string, so they fit into the caller's buffer.
  if (c[0] != ':') {
    if (char* k = strchr(c, ':')) *k = 0;
  }
  char low[64];
  size_t i = 0;
  for (; c[i] && i < 63; i++) low[i] = (char)(c[i] >= 'A' && c[i] <= 'Z' ? c[i] + 32 : c[i]);
  low[i] = 0;
  // A longer label with one of these word parts anywhere in its first 63 bytes is reduced to
  // "Menu". The search runs on a lower-case copy, so the label keeps its own case otherwise.
  if (strlen(c) > 6 && (strstr(low, "navig") || strstr(low, "nawig") || strstr(low, "menu") || strstr(low, "hamburger"))) {
    strcpy(c, "Menu");
    return;
  }
  if (positioned) {
    low[23] = 0;
    if (strstr(low, "obserw") || strstr(low, "ulubi") || strstr(low, "favo") || strstr(low, "watch") ||
        strstr(low, "like") || strstr(low, "merk")) {
      strcpy(c, "*");
      return;
    }
    // A positioned button has little room: "Settings" becomes "Setti.". Other captions are cut
    // only above 16 bytes, to 14 and two dots.
    if (strlen(c) > 6) strcpy(c + 5, ".");
  }
  if (strlen(c) > 16) strcpy(c + 14, "..");
}

}  // namespace

// Handles a textarea, a select or, for any other name, a button, and returns where parsing goes on
// after it. A null return means that the button's content is not consumed: it is to be parsed as
// usual, with ps->btn_link as its link.
const char* form_control(ParseState* ps, HtmlToken* t, ComputedStyle* cs, ParseLevel* lv, const char* begin) {
  const char* end = ps->src_end;
  const char* name = t->name;
  if (is(name, "textarea")) {
    const char* c = find_close(begin, end, "textarea");
    const size_t n = (size_t)(c - begin);
    // One source byte can become four display bytes.
    char* v = (char*)malloc(4 * n + 16);
    const char* after = c < end ? skip_to_gt(c, end) : end;
    if (!v) return after;
    {
      size_t k = 0;
      for (const char* p = begin; p < c && k + 8 < 4 * n + 16;) {
        uint32_t cp;
        size_t used;
        if (*p == '&' && (cp = entity(p, c, &used)) != 0) p += used;
        else cp = cs_next(ps->charset, &p, c);
        char tmp[8];
        int w = cp ? cs_out(cp, ps->latin2, tmp) : 0;
        memcpy(v + k, tmp, (size_t)w);
        k += (size_t)w;
      }
      v[k] = 0;
    }
    char* w = v;
    for (char* r = v; *r; r++)
      if (*r != '\r') *w++ = *r;
    *w = 0;
    // A newline straight after the start tag is not part of the value, as in HTML. Carriage
    // returns are already gone here, so a CR LF is covered too.
    const char* val = v[0] == '\n' ? v + 1 : v;
    // The extra 16384 bytes are room for typing, since the buffer is allocated once with the
    // field.
    FormField* f = new_field(ps, t, FT_TEXTAREA, val, (int)strlen(val) + 16384);
    free(v);
    if (f) {
      int k;
      f->size = (int16_t)(num_attr(ps, t, "cols", &k) && k > 0 ? (k > 32767 ? 32767 : k) : 40);
      f->rows = (int16_t)(num_attr(ps, t, "rows", &k) && k > 0 ? (k > 60 ? 60 : k) : 2);
      if (k < 2 && f->rows < 2) f->rows = 2;
      f->css_h = (int16_t)(cs->height_px > 0 ? cs->height_px : 0);
      if (cs->width_pct >= 1 && cs->width_pct <= 100) f->w_pct = cs->width_pct;
      field_item(ps, f, cs, lv);
    }
    return after;
  }
  if (is(name, "select")) {
    const char* c = find_close(begin, end, "select");
    FormField* f = new_field(ps, t, FT_SELECT, "", 2);
    if (f) {
      // Scratch lists shared by all calls. They hold pointers only until the option count is
      // known, then exactly that many are copied into the zone.
      static const char* vals[HTML_OPTIONS_MAX];
      static const char* labs[HTML_OPTIONS_MAX];
      int n = 0, sel = 0;
      for (const char* p = begin; p < c && n < HTML_OPTIONS_MAX;) {
        const char* q = find_ci(p, c, "<option");
        if (!q) break;
        // Skips a longer tag name that merely begins with "option".
        if (q + 7 < c && html_alnum((unsigned char)q[7])) {
          p = q + 7;
          continue;
        }
        const char* gt = skip_to_gt(q + 7, c);
        HtmlToken o;
        memset(&o, 0, sizeof o);
        snprintf(o.name, sizeof o.name, "option");
        o.attr = q + 7;
        o.attr_end = gt > q + 7 && gt[-1] == '>' ? gt - 1 : gt;
        const char* lt = (const char*)memchr(gt, '<', (size_t)(c - gt));
        if (!lt) lt = c;
        char label[256], value[256];
        attr_decode(gt, (size_t)(lt - gt), label, sizeof label, ps, 0);
        size_t ll = strlen(label);
        while (ll && (label[ll - 1] == ' ' || label[ll - 1] == '\n' || label[ll - 1] == '\t' || label[ll - 1] == '\r'))
          label[--ll] = 0;
        size_t lead = 0;
        while (label[lead] == ' ' || label[lead] == '\n' || label[lead] == '\t' || label[lead] == '\r') lead++;
        if (lead) memmove(label, label + lead, ll - lead + 1);
        const bool has_value = get_attr(ps, &o, "value", value, sizeof value, 0);
        // Later options overwrite sel, so the last one marked as selected wins; without a mark the
        // first option stays chosen.
        if (get_attr(ps, &o, "selected", nullptr, 0, 1)) sel = n;
        labs[n] = zdup(ps, label);
        // An option without a value attribute submits its label, while an empty value attribute is
        // kept as an empty value.
        vals[n] = has_value ? zdup(ps, value) : labs[n];
        if (!labs[n] || !vals[n]) break;
        n++;
        p = lt;
      }
      // At least one element is asked for, so a select without options still gets a real pointer
      // and null is left to mean out of memory.
      const char** va = (const char**)zone_calloc(ps->zone, (uint64_t)(n ? n : 1), sizeof(char*));
      const char** la = (const char**)zone_calloc(ps->zone, (uint64_t)(n ? n : 1), sizeof(char*));
      if (va && la) {
        memcpy(va, vals, sizeof(char*) * (size_t)n);
        memcpy(la, labs, sizeof(char*) * (size_t)n);
        f->opt_values = va;
        f->opt_labels = la;
        f->n_opts = n;
        f->sel = sel;
      } else {
        set_oom(ps);
      }
      fld_style(ps, t, f, cs);
      field_item(ps, f, cs, lv);
    }
    return c < end ? skip_to_gt(c, end) : end;
  }
  // button
  const char* c = find_close(begin, end, "button");
  const char* after = c < end ? skip_to_gt(c, end) : end;
  char type[16];
  get_attr(ps, t, "type", type, sizeof type, 1);
  char caption[256];
  button_caption(ps, cs, begin, c, caption, sizeof caption);
  if (cs->font_zero) caption[0] = 0;
  char value[256], ev[16];
  get_attr(ps, t, "value", value, sizeof value, 0);
  const char* js = nullptr;
  if (get_attr(ps, t, "data-kvev", ev, sizeof ev, 1) && ev[0]) {
    char b[32];
    // The handler number becomes a link target: data-kvev="5" gives "korvane-js:5".
    snprintf(b, sizeof b, "korvane-js:%d", atoi(ev));
    js = zdup(ps, b);
  }
  // A button that is only its background picture is drawn as that picture.
  if (!caption[0] && ps->sheet && cs->bg_image && !cs->mask_image && cs->width_px >= 1 && cs->width_px <= 96 &&
      cs->height_px >= 1 && cs->height_px <= 96 && !subtree_content(begin, c)) {
    bg_icon(ps, cs, js ? js : lv->link);
    return after;
  }
  // Only "button" and "reset" are plain buttons. A missing or unknown type submits, as HTML has
  // it.
  const bool plain = !ci_ncmp(type, "button", 7) || !ci_ncmp(type, "reset", 6);
  FormField* f = new_field(ps, t, plain ? FT_BUTTON : FT_SUBMIT, value, 0);
  if (!f) return after;
  fld_style(ps, t, f, cs);
  // A styled button filling a bordered block is framed by that block.
  if (f->styled && lv->block_item && lv->block_item->kind == IT_BLOCK && (lv->cs.border_w[0] || lv->cs.border_w[3]) &&
      f->radius_kind != 2) {
    // The frame, sizes and background are handed over to the block, so that they are not drawn
    // twice. noframe also keeps field_item from working out a height from the line.
    f->bw = 0;
    f->css_h = 0;
    f->css_w = 0;
    f->noframe = 1;
    f->bg = 0xff000000ull;
  }
  if (!caption[0] && ps->cur_form && ps->sheet && !cs->hidden && !plain &&
      (find_ci(begin, c, "<svg") || find_ci(begin, c, "<img") || find_ci(begin, c, "<i ") ||
       find_ci(begin, c, "<span"))) {
    // An icon submit button: its content is the link that submits.
    char b[40];
    // The field has just been appended, so n_fields - 1 is its position. It stays in the field
    // list without an item of its own, and the link refers to it by that number.
    snprintf(b, sizeof b, "korvane-submit:%d", ps->n_fields - 1);
    ps->btn_link = zdup(ps, b);
    return nullptr;
  }
  if (!caption[0] && !ci_ncmp(type, "button", 7) && cs->font_zero && ps->sheet) return after;
  if (!caption[0]) {
    char alt[256];
    // A button without a visible caption takes aria-label first, then title, and at last a fixed
    // text. "..." is used for type "button" and outside a form, where the word for sending would
    // not fit.
    if ((get_attr(ps, t, "aria-label", alt, sizeof alt, 0) && alt[0]) ||
        (get_attr(ps, t, "title", alt, sizeof alt, 0) && alt[0])) {
      fold_spaces(alt);
      short_caption(alt, cs->pos_kind != 0);
      snprintf(caption, sizeof caption, "%s", alt);
    } else {
      snprintf(caption, sizeof caption, "%s", !ci_ncmp(type, "button", 7) ? "..." : ps->cur_form ? TR("Wyslij") : "...");
    }
  }
  button_menu(ps, t, f);
  // Works on display bytes, so it comes after decoding; the caption never passes through put_char,
  // which does this for ordinary text.
  transform_caption(ps, caption, cs->text_transform);
  f->label = zdup(ps, caption[0] ? caption : "...");
  field_item(ps, f, cs, lv);
  return after;
}

// An input element.
void handle_input(ParseState* ps, HtmlToken* t, ComputedStyle* cs, ParseLevel* lv) {
  char type[16], value[256];
  get_attr(ps, t, "type", type, sizeof type, 1);
  for (char* p = type; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p += 32;
  // A missing type means text, and an unknown one falls through the chain below to FT_TEXT as
  // well.
  if (!type[0]) strcpy(type, "text");
  get_attr(ps, t, "value", value, sizeof value, 0);
  const bool has_value = get_attr(ps, t, "value", nullptr, 0, 1);
  if (is(type, "hidden")) {
    hidden_input_tag(ps, t);
    return;
  }
  if (is(type, "file")) return;
  int ft = FT_TEXT;
  if (is(type, "submit") || is(type, "image")) ft = FT_SUBMIT;
  else if (is(type, "reset") || is(type, "button")) ft = FT_BUTTON;
  else if (is(type, "checkbox")) ft = FT_CHECKBOX;
  else if (is(type, "radio")) ft = FT_RADIO;
  else if (is(type, "password")) ft = FT_PASSWORD;
  else if (is(type, "range")) ft = FT_RANGE;
  if ((ft == FT_CHECKBOX || ft == FT_RADIO) && !value[0]) strcpy(value, "on");
  int rmin = 0, rmax = 100;
  if (ft == FT_RANGE) {
    num_attr(ps, t, "min", &rmin);
    num_attr(ps, t, "max", &rmax);
    // An empty or reversed range is widened to 100 steps above its minimum. Without a value the
    // slider starts in the middle: 10 to 20 gives 10 + 10 / 2 = 15.
    if (rmax <= rmin) rmax = rmin + 100;
    if (!value[0]) snprintf(value, sizeof value, "%d", rmin + (rmax - rmin) / 2);
  }
  // Kinds whose value changes later get room for 256 bytes; with 0, new_field makes the buffer
  // just as large as the value.
  const int cap = ft == FT_TEXT || ft == FT_PASSWORD || ft == FT_RANGE ? 256 : 0;
  FormField* f = new_field(ps, t, ft, value, cap);
  if (!f) return;
  if (ft == FT_RANGE) {
    f->rmin = (int16_t)rmin;
    f->rmax = (int16_t)rmax;
    if (cs->width_px >= 1 && cs->width_px <= 599) f->css_w = cs->width_px;
    else if (cs->width_pct) f->w_pct = cs->width_pct > 100 ? 100 : cs->width_pct;
    if (cs->height_px >= 1 && cs->height_px <= 199) f->css_h = cs->height_px;
    // The flag is used up by the first range input that follows, so later ones keep their normal
    // look.
    if (ps->range_shown) {
      f->styled = 3;
      ps->range_shown = 0;
    }
  }
  if ((ft == FT_TEXT || ft == FT_PASSWORD) && ps->sheet && (cs->border_top_given || cs->bg_kind)) {
    f->styled = 1;
    f->bg = cs->bg;
    f->fg = cs->color;
    int bw = cs->border_w[0] > cs->border_w[3] ? cs->border_w[0] : cs->border_w[3];
    f->bw = (uint8_t)(bw > 4 ? 4 : bw);
    f->bc = cs->border_w[0] ? cs->border_color[0] : cs->border_color[3];
  }
  if (ft == FT_CHECKBOX || ft == FT_RADIO) {
    f->checked = get_attr(ps, t, "checked", nullptr, 0, 1);
    if (ps->sheet && cs->appearance && (cs->border_top_given || cs->bg_kind)) {
      f->styled = 1;
      f->bg = cs->bg;
      f->fg = cs->color;
      f->radius_kind = cs->radius_kind;
      if (cs->width_px >= 1 && cs->width_px <= 64) f->css_w = cs->width_px;
      if (cs->height_px >= 1 && cs->height_px <= 64) f->css_h = cs->height_px;
    }
    char id[64];
    // Marks a ticked box whose state the author's sheet can react to. It needs a label number or
    // an id, and the document flag records that at least one such box exists.
    if (f->checked && ps->cur_form && ps->sheet && css_has_checked(ps->sheet) &&
        (ps->label_no || (get_attr(ps, t, "id", id, sizeof id, 1) && id[0]))) {
      f->checked_css = 1;
      ps->doc->checked_css = 1;
    }
  }
  if (ft == FT_SUBMIT || ft == FT_BUTTON) {
    if (value[0]) {
      f->label = zdup(ps, value);
    } else {
      char alt[128];
      if (get_attr(ps, t, "alt", alt, sizeof alt, 0) && alt[0]) {
        // A long picture text is cut at the last blank between positions 20 and 9, or after 8
        // bytes if there is none: "Search the whole catalogue" becomes "Search the whole...".
        // Being longer than 22 bytes, the text has room for the dots.
        if (is(type, "image") && strlen(alt) > 22) {
          int cut = -1;
          for (int i = 20; i >= 9; i--)
            if (alt[i] == ' ') {
              cut = i;
              break;
            }
          strcpy(alt + (cut > 0 ? cut : 8), "...");
        }
        f->label = zdup(ps, alt);
      } else if (is(type, "image") && has_value) {
        f->label = zdup(ps, " ");
      } else {
        f->label = zdup(ps, ft == FT_SUBMIT ? TR("Wyslij") : TR("Przycisk"));
      }
    }
    fld_style(ps, t, f, cs);
  }
  if (ft == FT_SUBMIT && ps->cur_form) {
    // Picture buttons: the picture is the link that submits the form.
    char b[40];
    // The field was appended last, so its position is n_fields - 1. Both picture paths return
    // without a field item and leave the field itself in the list for the link to refer to.
    snprintf(b, sizeof b, "korvane-submit:%d", ps->n_fields - 1);
    if (!value[0] && ps->sheet && cs->bg_image && !cs->mask_image && cs->width_px >= 1 && cs->width_px <= 64 &&
        cs->height_px >= 1 && cs->height_px <= 64 && (has_value || cs->font_zero || cs->border_w[0])) {
      bg_icon(ps, cs, zdup(ps, b));
      return;
    }
    char src[16];
    if (is(type, "image") && get_attr(ps, t, "src", src, sizeof src, 1) && src[0]) {
      if (PageImage* img = add_img(ps, t, cs)) {
        image_item(ps, img, cs, zdup(ps, b));
        return;
      }
    }
  }
  field_item(ps, f, cs, lv);
}

// ---------------------------------------------------------------------------------------------------------------
// Page menus.

namespace {

// The text of a range with tags dropped and white space folded, decoded into out.
void range_text(ParseState* ps, const char* p, const char* e, char* out, size_t cap) {
  char raw[400];
  size_t n = 0;
  bool sp = false;
  while (p < e && n < sizeof raw - 1) {
    // A tag counts as a blank, so words split by tags stay apart. The blank is only noted once
    // some text is there and written before the next character, so raw neither starts nor ends
    // with one.
    if (*p == '<') {
      p = skip_to_gt(p + 1, e);
      sp = n > 0;
      continue;
    }
    if (html_space((unsigned char)*p)) {
      sp = n > 0;
      p++;
      continue;
    }
    if (sp && n < sizeof raw - 2) raw[n++] = ' ';
    sp = false;
    raw[n++] = *p++;
  }
  raw[n] = 0;
  attr_decode(raw, n, out, cap, ps, 0);
  // raw ends without a blank, so a blank trimmed here can only have come out of the decoding.
  size_t l = strlen(out);
  while (l && out[l - 1] == ' ') out[--l] = 0;
}

}  // namespace

// Collects up to PAGE_MENU_MAX entries from two sources: links with a usable href, and elements
// with a data-kvev number, which become "korvane-js:" links. An entry needs a label and a target,
// so a link that holds only a picture is left out.
void menu_links(ParseState* ps, PageMenu* m, const char* p, const char* end) {
  while (p < end && m->n < PAGE_MENU_MAX) {
    const char* q = (const char*)memchr(p, '<', (size_t)(end - p));
    if (!q || q + 2 >= end) return;
    if ((q[1] == 'a' || q[1] == 'A') && html_space((unsigned char)q[2])) {
      const char* gt = skip_to_gt(q + 2, end);
      const char* h = find_ci(q + 2, gt, "href=");
      char href[400];
      href[0] = 0;
      if (h) {
        h += 5;
        const char* s = h;
        const char* t;
        if (*s == '"' || *s == '\'') {
          t = (const char*)memchr(s + 1, *s, (size_t)(gt - s - 1));
          s++;
          if (!t) t = gt;
        } else {
          t = s;
          while (t < gt && !html_space((unsigned char)*t) && *t != '>') t++;
        }
        // The length is cut to 398 so that the decoded text fits into href. An unquoted value ends
        // at white space or at the end of the tag.
        size_t n = (size_t)(t - s) > 398 ? 398 : (size_t)(t - s);
        attr_decode(s, n, href, sizeof href, ps, 1);
      }
      const char* close = find_ci(gt, end, "</a");
      if (!close) close = end;
      // Links without a target, links within the page and script links are left out. safe_target
      // is asked again for the address after it has been resolved, since that is the one stored.
      if (href[0] && href[0] != '#' && ci_ncmp(href, "javascript:", 11) && safe_target(ps, href)) {
        char text[200];
        range_text(ps, gt, close, text, sizeof text);
        char url[1200];
        resolve(ps, href, url, sizeof url);
        if (text[0] && safe_target(ps, url)) {
          const char* l = zone_strdup(ps->zone, text);
          const char* u = zone_strdup(ps->zone, url);
          if (l && u) {
            m->label[m->n] = l;
            m->href[m->n] = u;
            m->n++;
          } else {
            set_oom(ps);
          }
        }
      }
      p = close + 1;
      continue;
    }
    if (html_alpha((unsigned char)q[1])) {
      const char* gt = skip_to_gt(q + 1, end);
      const char* ev = find_ci(q, gt, "data-kvev=\"");
      // The 11 characters are the length of the attribute name with its equals sign and opening
      // quote, so the test reads the first digit. Numbers that start with 0 are not taken.
      if (ev && ev[11] >= '1' && ev[11] <= '9') {
        char nm[16];
        size_t k = 0;
        for (const char* r = q + 1; r < gt && html_alnum((unsigned char)*r) && k < 15; r++)
          nm[k++] = (char)(*r >= 'A' && *r <= 'Z' ? *r + 32 : *r);
        nm[k] = 0;
        const char* c = find_close(gt, end, nm);
        // An element with further handlers inside is only a wrapper. It is not listed itself; the
        // scan goes on just behind its "<" and finds the inner ones.
        if (!find_ci(gt, c, "data-kvev=")) {
          char text[200];
          range_text(ps, gt, c, text, sizeof text);
          if (text[0] && text[0] != ' ') {
            char link[32];
            snprintf(link, sizeof link, "korvane-js:%d", atoi(ev + 11));
            const char* l = zone_strdup(ps->zone, text);
            const char* u = zone_strdup(ps->zone, link);
            if (l && u) {
              m->label[m->n] = l;
              m->href[m->n] = u;
              m->n++;
            }
          }
          p = c < end ? c + 1 : end;
          continue;
        }
      }
    }
    p = q + 1;
  }
}

int grab_menu(ParseState* ps, HtmlToken* t, const char* begin, const char* end) {
  // Takes the first suitable element after an opener as its menu and returns 1. menu_pending is
  // the menu's number counted from 1, with 0 for no opener waiting.
  if (!ps->menu_pending) return 0;
  char cls[256];
  get_attr(ps, t, "class", cls, sizeof cls, 1);
  // The class must start with the whole word: "menu" and "menu top" match, "menubar" does not.
  const bool menu_class = !strncmp(cls, "menu", 4) && (cls[4] == ' ' || !cls[4]);
  if (!get_attr(ps, t, "data-menu", nullptr, 0, 1) && !menu_class) return 0;
  PageMenu* m = (PageMenu*)zone_calloc(ps->zone, 1, sizeof(PageMenu));
  if (!m) {
    set_oom(ps);
    return 0;
  }
  menu_links(ps, m, begin, skip_element(begin, end, t->name));
  // An element without usable entries leaves menu_pending set, so a later element can still supply
  // the menu.
  if (!m->n) {
    zone_free(m);
    return 0;
  }
  const int k = ps->menu_pending;
  ps->doc->menus[k - 1] = m;
  if (ps->doc->n_menus < (uint32_t)k) ps->doc->n_menus = (uint32_t)k;
  ps->menu_pending = 0;
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Bars of the site features.

void addon_bar(ParseState* ps, const char* label, const char* text, const char* link) {
  // Draws a one-line bar with label and text joined by a blank, which is left out when there is no
  // label. The text is cut to 159 bytes.
  char cap[160];
  snprintf(cap, sizeof cap, "%s%s%s", label ? label : "", label && label[0] ? " " : "", text ? text : "");
  flush(ps);
  pending_break(ps);
  ParseLevel* lv = &ps->lv[ps->depth];
  // The link is put on the current level only while the bar is made, and the old one is restored
  // after the flush, because buffered text takes its link from the level when it is flushed.
  const char* saved = lv->link;
  lv->link = link ? zone_strdup(ps->zone, link) : nullptr;
  ComputedStyle* cs = (ComputedStyle*)zone_alloc(ps->zone, sizeof(ComputedStyle));
  if (cs) {
    css_root(cs);
    cs->color = 0xffffff;
    cs->bg = cs->bg_eff = 0x1f5fbf;
    cs->display = 1;
    cs->text_align = 1;
    cs->bold = 1;
    cs->font_px = 16;
    cs->padding_top = cs->padding_bottom = 8;
    pseudo_elem(ps, cs, cap);
  } else {
    // Without memory for the style the bar still appears as plain text.
    put_str(ps, cap);
  }
  flush(ps);
  lv->link = saved;
  // The margin that closing the bar left waiting is dropped, so that what follows joins it without
  // a gap.
  ps->m_pending = 0;
  ps->m_pos = ps->m_neg = 0;
}
