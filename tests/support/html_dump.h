// A readable dump of a Document (one line per item, indented by nesting, styles by index, the tables after, no
// pointers) and a check of its invariants. Used by the parser's golden tests, its fuzz targets, the benchmark
// and the html_dump tool.
#pragma once
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "engine/html.h"

namespace kvhtml {

// Formats into a 512-byte buffer, so one call adds at most 511 bytes and drops the rest. A line of
// the dump is therefore built from several calls, and text of unbounded length is better added
// with += than through a format.
inline void appendf(std::string& s, const char* fmt, ...) {
  char b[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(b, sizeof b, fmt, ap);
  va_end(ap);
  s += b;
}

// A text quoted with C escapes for bytes outside printable ASCII.
inline std::string q(const char* t, size_t max = 200) {
  // Null prints as a bare dash and an empty string as a pair of quotes, so the dump keeps the two
  // apart.
  if (!t) return "-";
  std::string s = "\"";
  size_t n = 0;
  for (const unsigned char* p = (const unsigned char*)t; *p; p++, n++) {
    // The limit counts source bytes, not the characters written. With max 200, a string of 200
    // bytes is printed whole, and one of 201 gets its first 200 bytes and three dots.
    if (n == max) {
      s += "...";
      break;
    }
    if (*p == '"' || *p == '\\') {
      s += '\\';
      s += char(*p);
    } else if (*p < 0x20 || *p >= 0x7f) {
      // Each byte is escaped by itself, so a UTF-8 character comes out as its bytes: an e with
      // acute accent becomes \xc3\xa9. Reading through unsigned char keeps bytes from 0x80 up
      // positive for the comparison and the format.
      appendf(s, "\\x%02x", *p);
    } else {
      s += char(*p);
    }
  }
  return s + "\"";
}

// The position in the table is the item kind's number, so a new kind needs its name inserted at
// the same place. A name left out shifts those after it and leaves a null pointer in the last
// slot.
inline const char* kind_name(int k) {
  static const char* const n[IT_KINDS] = {"text",  "gap",      "br",      "hr",     "img",   "block", "/block",
                                          "cont",  "/cont",    "row",     "/row",   "cell",  "/cell", "box",
                                          "/box",  "clear",    "iblock",  "/iblock", "field", "anchor", "fold",
                                          "/fold"};
  return k >= 0 && k < IT_KINDS ? n[k] : "?";
}

// These are the positions in kind_name's table written as plain numbers, and they must follow any
// renumbering of the kinds. Each start kind is directly followed by its end kind (5 and 6, 16 and
// 17), which check relies on to match pairs.
inline bool is_start(int k) { return k == 5 || k == 7 || k == 9 || k == 11 || k == 13 || k == 16 || k == 20; }
inline bool is_end(int k) { return k == 6 || k == 8 || k == 10 || k == 12 || k == 14 || k == 17 || k == 21; }

inline std::string flag_text(uint16_t f) {
  std::string s;
  const char* letters = "biulpm";
  // Bit i selects letter i: bits 0 and 2 set give "bu".
  for (int i = 0; i < 6; i++)
    if (f & (1u << i)) s += letters[i];
  if (f & TF_FIELD) s += 'F';
  if (f & TF_NOWRAP) s += 'n';
  if (f & TF_HIDDEN) s += 'h';
  if (f & TF_SERIF) s += 's';
  // The size class is printed even when no flag is set. The comma separates it from the letters,
  // so the result looks like "bu,c3", or "c3" alone.
  appendf(s, "%sc%d", s.empty() ? "" : ",", tf_size_class(f));
  return s;
}

// Two values have names of their own; the rest are printed in hex without leading zeros, so
// 0x0000ff appears as "ff".
inline std::string colour(uint64_t c) {
  std::string s;
  if (c == 0xff000000ull) return "none";
  if (c == 0xfe000000ull) return "nobg";
  appendf(s, "%llx", (unsigned long long)c);
  return s;
}

inline std::string path_text(const ElementPath* p) {
  std::string s;
  // Walks from the element up through its parents and puts each selector in front, so the text
  // reads from the outside in, as in "body > ul > li". After 64 steps the walk stops, which drops
  // the outermost ancestors and ends the loop even on a cyclic chain.
  for (int n = 0; p && n < 64; p = p->parent, n++) s = std::string(p->sel ? p->sel : "?") + (s.empty() ? "" : " > ") + s;
  return s;
}

inline std::string box_text(const BoxAttrs* b) {
  std::string s;
  if (!b) return s;
  // Fields with value zero are left out, which keeps the lines short; a field that was set to zero
  // cannot be told from one never set.
  auto f = [&](const char* n, long v) {
    if (v) appendf(s, " %s=%ld", n, v);
  };
  f("w", b->w);
  f("w%", b->w_pct);
  f("h", b->h);
  f("ml", b->ml);
  f("mr", b->mr);
  f("min_w", b->min_w);
  f("max_w", b->max_w);
  f("grow", b->grow);
  f("row", b->row);
  f("cell_pad", b->cell_pad);
  f("spacing1", b->spacing1);
  f("g_row", b->g_row);
  f("g_col", b->g_col);
  // For the four offsets, -32000 is left out as well as 0, so the dump shows neither value.
  if (b->left != 0 && b->left != -32000) f("left", b->left);
  if (b->top != 0 && b->top != -32000) f("top", b->top);
  if (b->right != 0 && b->right != -32000) f("right", b->right);
  if (b->bottom != 0 && b->bottom != -32000) f("bottom", b->bottom);
  f("fixed_pos", b->fixed_pos);
  f("grid", b->grid);
  return s;
}

inline std::string block_style_text(const BlockStyle& b, const std::map<const void*, int>& img) {
  std::string s = "bg=" + colour(b.bg);
  if (b.bg_img) {
    // The image is named by its position in the document's image list, which is the same from run
    // to run, unlike its address. An image that is not in the list prints as -1.
    auto it = img.find(b.bg_img);
    appendf(s, " img=%d", it == img.end() ? -1 : it->second);
  }
  auto f = [&](const char* n, long v) {
    if (v) appendf(s, " %s=%ld", n, v);
  };
  f("align", b.align);
  f("valign", b.valign);
  f("sized", b.sized);
  f("right", b.right);
  f("w", b.w);
  f("w%", b.w_pct);
  f("max_w", b.max_w);
  f("min_w", b.min_w);
  f("pad_l", b.pad_l);
  f("pad_r", b.pad_r);
  f("pad_t", b.pad_t);
  f("pad_b", b.pad_b);
  f("h", b.h);
  for (int i = 0; i < 4; i++)
    if (b.bw[i]) appendf(s, " bw%d=%d/%s", i, b.bw[i], colour(b.bc[i]).c_str());
  f("kids", b.kids);
  f("lh", b.lh);
  f("font", b.font_px);
  f("pos_ctx", b.pos_ctx);
  f("h_pct_d", b.h_pct_d);
  f("neg_ml", b.neg_ml);
  f("neg_ind", b.neg_ind);
  f("clip", b.clip);
  f("cols", b.cols);
  f("fx", b.fx);
  return s;
}

// The dump. Images, fields and forms are named by their position in their lists, never by address.
inline std::string dump(const Document* d) {
  std::string s;
  if (!d) return "null document\n";
  // Maps from address to list position. They are filled before anything is printed, because items,
  // block styles and fields refer to images, fields and forms by pointer.
  std::map<const void*, int> img, fld, frm;
  int n = 0;
  // The cap ends the walk on a list that loops, so a damaged document can still be dumped. The
  // listing further down uses the same order and cap, which makes the numbers agree.
  for (const PageImage* i = d->images; i && n < 100000; i = i->next) img[i] = n++;
  n = 0;
  for (const FormField* f = d->fields; f && n < 100000; f = f->next) fld[f] = n++;
  n = 0;
  for (const Form* f = d->forms; f && n < 100000; f = f->next) frm[f] = n++;
  appendf(s, "document title=%s items=%llu oom=%u bg=%s fg=%s inset=%u utf8=%u\n", q(d->title).c_str(),
          (unsigned long long)d->n_items, d->oom, colour(d->page_bg).c_str(), colour(d->page_fg).c_str(),
          d->page_inset, d->utf8);
  if (d->base_url[0]) appendf(s, "base %s\n", q(d->base_url).c_str());
  if (d->refresh_url[0]) appendf(s, "refresh %u %s\n", d->refresh_delay, q(d->refresh_url).c_str());
  int depth = 0;
  for (const LayoutItem* it = d->first; it; it = it->next) {
    // An end item steps back before it is printed and so lines up with its start, while a start
    // item steps in after its own line: block at 0 spaces, its text at 2, /block at 0. The test
    // for depth above zero lets a list with a surplus end item be printed too.
    if (is_end(it->kind) && depth > 0) depth--;
    s.append((size_t)depth * 2, ' ');
    s += kind_name(it->kind);
    switch (it->kind) {
      case IT_TEXT:
        appendf(s, " t%u [%s] %s", it->style, flag_text(it->flags).c_str(), q((const char*)it->data).c_str());
        break;
      case IT_GAP:
        appendf(s, " %u", it->amount);
        // For a gap the flags field is printed as a plain number after a minus sign, not through
        // flag_text: amount 12 with flags 4 gives "12 -4".
        if (it->flags) appendf(s, " -%u", it->flags);
        if (it->style) appendf(s, " s%u", it->style);
        break;
      case IT_IMAGE: {
        auto i = img.find(it->data);
        appendf(s, " #%d t%u [%s] a=%u", i == img.end() ? -1 : i->second, it->style, flag_text(it->flags).c_str(),
                it->amount);
        break;
      }
      case IT_BLOCK: case IT_CONTAINER: case IT_CELL: case IT_BOX: case IT_IBLOCK:
        appendf(s, " b%u", it->style);
        if (it->kind == IT_CELL || it->kind == IT_BOX) appendf(s, " a=%u", it->amount);
        if (it->box_id) appendf(s, " id=%u", it->box_id);
        // A plain block's data is not read as BoxAttrs. For the other kinds here it may be null,
        // and box_text then adds nothing.
        if (it->kind != IT_BLOCK) s += box_text((const BoxAttrs*)it->data);
        break;
      case IT_CLEAR: case IT_FOLD: case IT_FOLD_END: appendf(s, " %u", it->amount); break;
      case IT_FIELD: {
        auto i = fld.find(it->data);
        appendf(s, " #%d t%u", i == fld.end() ? -1 : i->second, it->style);
        break;
      }
      // An anchor's style is not an index into a style table: any nonzero value marks the anchor
      // as a target.
      case IT_ANCHOR: appendf(s, " %s%s", q((const char*)it->data).c_str(), it->style ? " target" : ""); break;
      default: break;
    }
    if (it->indent) appendf(s, " ind=%u", it->indent);
    if (it->link) appendf(s, " -> %s", q(it->link).c_str());
    if (it->path) appendf(s, " @ %s", path_text(it->path).c_str());
    s += '\n';
    if (is_start(it->kind)) depth++;
  }
  s += "text styles\n";
  for (uint32_t i = 0; i < d->n_ts; i++) {
    const TextStyle& t = d->ts[i];
    appendf(s, "  t%u color=%s bg=%s", i, colour(t.color).c_str(), colour(t.bg).c_str());
    // Printed as a whole part and sixteenths, when either is nonzero: 20 and 8 give "lh=20+8/16".
    if (t.lh || t.lh16) appendf(s, " lh=%d+%u/16", t.lh, t.lh16);
    if (t.ls) appendf(s, " ls=%d", t.ls);
    if (t.sh_x || t.sh_y) appendf(s, " shadow=%d,%d/%s", t.sh_x, t.sh_y, colour(t.sh_color).c_str());
    if (t.pre_wrap) s += " pre-wrap";
    // The value left out here is the one colour prints as "none"; color and bg above are printed
    // in any case.
    if (t.ibg != 0xff000000ull) appendf(s, " ibg=%s", colour(t.ibg).c_str());
    for (int k = 0; k < 4; k++)
      if (t.ibw[k]) appendf(s, " ibw%d=%u/%s", k, t.ibw[k], colour(t.ibc[k]).c_str());
    for (int k = 0; k < 4; k++)
      if (t.ipad[k]) appendf(s, " ipad%d=%u", k, t.ipad[k]);
    s += '\n';
  }
  s += "block styles\n";
  for (uint32_t i = 0; i < d->n_bs; i++) appendf(s, "  b%u %s\n", i, block_style_text(d->bs[i], img).c_str());
  if (d->images) s += "images\n";
  n = 0;
  for (const PageImage* i = d->images; i && n < 100000; i = i->next, n++) {
    appendf(s, "  #%d %s", n, q(i->url).c_str());
    if (i->alt) appendf(s, " alt=%s", q(i->alt).c_str());
    if (i->w || i->h) appendf(s, " %dx%d", i->w, i->h);
    if (i->w_pct) appendf(s, " w%%=%u", i->w_pct);
    if (i->bg_flag) appendf(s, " bg pos=%d,%d size=%dx%d fit=%u rep=%u", i->pos_x, i->pos_y, i->bg_w, i->bg_h,
                            i->fit, i->repeat);
    if (i->painted) s += " painted";
    if (i->canvas) s += " canvas";
    s += '\n';
  }
  if (d->forms) s += "forms\n";
  n = 0;
  for (const Form* f = d->forms; f && n < 100000; f = f->next, n++)
    appendf(s, "  #%d %s %s ev=%d\n", n, f->post ? "POST" : "GET", q(f->action).c_str(), f->ev);
  if (d->fields) s += "fields\n";
  n = 0;
  for (const FormField* f = d->fields; f && n < 100000; f = f->next, n++) {
    auto fi = frm.find(f->form);
    // Form -1 stands both for a field without a form and for one whose form is not in the
    // document's list.
    appendf(s, "  #%d type=%u form=%d name=%s value=%s cap=%d", n, f->type, f->form ? (fi == frm.end() ? -1 : fi->second) : -1,
            q(f->name).c_str(), q(f->value).c_str(), f->cap);
    if (f->checked) s += " checked";
    if (f->size != 20) appendf(s, " size=%d", f->size);
    if (f->initial) appendf(s, " initial=%s", q(f->initial).c_str());
    if (f->placeholder) appendf(s, " placeholder=%s", q(f->placeholder).c_str());
    if (f->label) appendf(s, " label=%s", q(f->label).c_str());
    if (f->id) appendf(s, " id=%s", q(f->id).c_str());
    if (f->n_opts) {
      appendf(s, " sel=%d opts=", f->sel);
      // Each option has a call of its own, and 40 source bytes per string keep even a fully
      // escaped pair (about 330 characters) within appendf's buffer.
      for (int k = 0; k < f->n_opts && k < 600; k++)
        appendf(s, "%s%s=%s", k ? "," : "", q(f->opt_values[k], 40).c_str(), q(f->opt_labels[k], 40).c_str());
    }
    if (f->type == FT_TEXTAREA) appendf(s, " rows=%d", f->rows);
    if (f->type == FT_RANGE) appendf(s, " range=%d..%d", f->rmin, f->rmax);
    if (f->styled) appendf(s, " styled=%u", f->styled);
    if (f->hidden_ctl) s += " hidden_ctl";
    s += '\n';
  }
  for (uint32_t m = 0; m < d->n_menus && m < 64; m++) {
    const PageMenu* pm = d->menus[m];
    // Menus are numbered from 1, unlike the other lists, which start at 0. A null entry still
    // prints its number, so the later ones keep theirs.
    appendf(s, "menu %u", m + 1);
    if (pm)
      for (int k = 0; k < pm->n && k < PAGE_MENU_MAX; k++)
        appendf(s, " %s=%s", q(pm->label[k]).c_str(), q(pm->href[k]).c_str());
    s += '\n';
  }
  for (int k = 0; k < d->n_nw_links; k++) appendf(s, "new-window %s\n", q(d->nw_links[k]).c_str());
  if (d->n_breakpoints) {
    s += "breakpoints";
    for (uint32_t k = 0; k < d->n_breakpoints && k < 64; k++) appendf(s, " %u", d->breakpoints[k]);
    s += '\n';
  }
  return s;
}

// The invariants of a Document; "" when they hold, else the first failure. src/len: the source it came from
// (nothing may point into it); links are checked to be absolute, internal or empty when the page had an address
// to resolve them against (based), else a relative reference stays as written.
inline std::string check(const Document* d, const char* src = nullptr, size_t len = 0, bool based = true) {
  std::string e;
  if (!d) return "null document";
  // The range is half open: a pointer to src + len does not count as inside. With src null the
  // test is false for any pointer, which turns these checks off.
  auto in_src = [&](const void* p) {
    return src && p && (const char*)p >= src && (const char*)p < src + len;
  };
  // Used for failures in the item list, where the position helps to find the culprit: "item 3:
  // unknown kind". Failures elsewhere return their bare message.
  auto fail = [&](const char* what, uint64_t at) {
    appendf(e, "item %llu: %s", (unsigned long long)at, what);
    return e;
  };
  // Filled from the lists before the block styles and items are looked at, since those are checked
  // by looking their pointers up here. Moving the list walks later would make valid references
  // fail.
  std::map<const void*, int> img, fld;
  uint32_t ni = 0;
  for (const PageImage* i = d->images; i; i = i->next) {
    if (++ni > 1000000) return "image list loops";
    img[i] = 1;
    if (!i->url) return "image without URL";
    if (in_src(i->url) || in_src(i->alt)) return "image text points into the source";
  }
  if (ni != d->n_images) return "image count differs from the list";
  for (const FormField* f = d->fields; f; f = f->next) {
    if (fld.size() > 1000000) return "field list loops";
    fld[f] = 1;
    // The capacity includes the terminating zero: a cap of 8 allows a value of 7 bytes.
    if (!f->value || (int)strlen(f->value) + 1 > f->cap) return "field value longer than its buffer";
    if (in_src(f->name) || in_src(f->value) || in_src(f->initial) || in_src(f->label) || in_src(f->id) ||
        in_src(f->placeholder))
      return "field text points into the source";
    for (int k = 0; k < f->n_opts; k++)
      if (!f->opt_values || !f->opt_labels || in_src(f->opt_values[k]) || in_src(f->opt_labels[k]))
        return "select option points into the source or is missing";
    if (f->n_opts > HTML_OPTIONS_MAX) return "more than 512 options";
  }
  for (const Form* f = d->forms; f; f = f->next)
    if (!f->action || in_src(f->action)) return "form action missing or pointing into the source";
  // Block style 0 must exist even in a document without items, whereas the text style table may be
  // empty.
  if (d->n_bs < 1) return "no block style 0";
  if (d->n_ts > (uint32_t)HTML_STYLES_MAX || d->n_bs > (uint32_t)HTML_STYLES_MAX) return "style table over 1024";
  for (uint32_t i = 0; i < d->n_bs; i++)
    if (d->bs[i].bg_img && !img.count(d->bs[i].bg_img)) return "block style image not in the image list";
  // Holds the kinds of the start items still open, innermost last.
  int stack[4096];
  int depth = 0;
  uint64_t at = 0;
  const LayoutItem* last = nullptr;
  for (const LayoutItem* it = d->first; it; it = it->next, at++) {
    // Ends the walk on a list that loops. One item too many still gets past: with a count of 5,
    // the sixth item has at equal to 5 and is caught by the count comparison after the loop, while
    // a seventh fails here.
    if (at > d->n_items) return fail("more items than the count", at);
    last = it;
    const int k = it->kind;
    if (k >= IT_KINDS) return fail("unknown kind", at);
    if (is_start(k)) {
      if (depth >= 4096) return fail("nesting over 4096", at);
      stack[depth++] = k;
    } else if (is_end(k)) {
      // Items must close in reverse order of opening. With a cell (11) innermost, 12 is accepted,
      // while the row's end (10) fails until the cell has been closed.
      if (!depth || stack[depth - 1] + 1 != k) return fail("end item without its start at this depth", at);
      depth--;
    }
    // The style is an index into the text styles for these three kinds and into the block styles
    // for the five below. Other kinds use the field differently or not at all, so they are not
    // checked.
    if ((k == IT_TEXT || k == IT_IMAGE || k == IT_FIELD) && it->style >= d->n_ts)
      return fail("text style out of range", at);
    if ((k == IT_BLOCK || k == IT_CONTAINER || k == IT_CELL || k == IT_BOX || k == IT_IBLOCK) &&
        it->style >= d->n_bs)
      return fail("block style out of range", at);
    if (k == IT_TEXT) {
      if (!it->data) return fail("text without bytes", at);
      // The amount of a text item is its length in bytes, not characters, and the text cannot
      // contain a zero byte.
      if (strlen((const char*)it->data) != it->amount) return fail("text length differs", at);
    }
    if (k == IT_IMAGE && !img.count(it->data)) return fail("image item not in the image list", at);
    if (k == IT_FIELD && !fld.count(it->data)) return fail("field item not in the field list", at);
    if (k == IT_ANCHOR && !it->data) return fail("anchor without name", at);
    if (in_src(it->data) || in_src(it->link)) return fail("item points into the source", at);
    for (const ElementPath* p = it->path; p; p = p->parent)
      if (in_src(p->sel) || !p->sel) return fail("element path points into the source", at);
    if (based && it->link && it->link[0] && it->link[0] != '#') {
      const char* c = it->link;
      // An absolute link has to start with a scheme: a letter, then letters, digits, plus, minus
      // or dot up to a colon. "mailto:x" passes; "page.html" reaches its end without a colon and
      // "a/b:c" stops at the slash, so both fail.
      bool scheme = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
      for (c++; scheme && *c && *c != ':'; c++)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '+' ||
              *c == '-' || *c == '.'))
          scheme = false;
      if (!scheme || *c != ':') return fail("link neither absolute, internal nor empty", at);
    }
  }
  if (depth) return "list ends with open start items";
  if (at != d->n_items) return "item count differs from the list";
  // For an empty list last stays null, so the document's tail pointer must be null as well.
  if (last != d->last) return "last item is not the list's tail";
  // Null entries in the menu table are allowed and skipped, as dump does.
  for (uint32_t m = 0; m < d->n_menus; m++)
    if (const PageMenu* pm = d->menus[m]) {
      if (pm->n > PAGE_MENU_MAX) return "menu over 24 entries";
      for (int k = 0; k < pm->n; k++)
        if (in_src(pm->label[k]) || in_src(pm->href[k])) return "menu text points into the source";
    }
  if (d->n_menus > (uint32_t)HTML_MENUS_MAX) return "more than 64 menus";
  for (int k = 0; k < d->n_nw_links; k++)
    if (in_src(d->nw_links[k])) return "new-window link points into the source";
  return "";
}

}  // namespace kvhtml
