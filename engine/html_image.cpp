// Images of start tags: img with its sources and placeholders, picture sources, video posters, inline SVG as a
// data: picture, object images, frames and embedded videos, and radio links of audio elements.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/lang.h"
#include "base/zone.h"
#include "engine/html_int.h"
#include "features/plugin.h"
#include "features/radio.h"
#include "image/svg.h"

namespace {

constexpr uint64_t kNoBg = 0xff000000ull;

// The copy lives in the page zone. When the zone is full the parse is marked out of memory and
// null comes back, so a caller that needs the text must test for it.
char* zdup(ParseState* ps, const char* s) {
  char* c = zone_strdup(ps->zone, s);
  if (!c) set_oom(ps);
  return c;
}

int16_t clamp16(long v, long lo, long hi) { return (int16_t)(v < lo ? lo : v > hi ? hi : v); }

// Falls back from the content width of the current level to the viewport and then to 640, so the
// result is above zero and percentages can be taken of it.
int avail_width(ParseState* ps) {
  const int w = ps->lv[ps->depth].content_w;
  if (w > 0) return w;
  return ps->opts && ps->opts->viewport_w > 0 ? ps->opts->viewport_w : 640;
}

// The scheme and host of a URL, for comparing two.
std::string origin(const char* u) {
  // A text without "://" gives an empty origin, so two such URLs compare as equal.
  const char* p = strstr(u, "://");
  if (!p) return "";
  const char* h = p + 3;
  return std::string(u, (size_t)(h - u) + strcspn(h, "/?#"));
}

}  // namespace

// The candidate of a srcset for a needed width: the smallest w-descriptor at least the width, else the largest;
// without descriptors the first candidate. Returns 0 when the set names no URL.
int srcset_pick(const char* set, int need, char* out, size_t cap, bool need_w) {
  // Ended before anything is parsed, so the caller holds an empty string when the result is 0; cap
  // must be at least 1.
  out[0] = 0;
  // For "a.jpg 320w, b.jpg 640w, c.jpg 1280w", a need of 500 ends with best_up 640 and picks
  // b.jpg, while a need of 2000 leaves best_up at -1 and falls back to best_max, c.jpg.
  int best_up = -1, best_max = -1;
  std::string up, max, first;
  for (const char* p = set; *p;) {
    while (*p == ' ' || *p == ',' || *p == '\t' || *p == '\n') p++;
    if (!*p) break;
    // A comma ends the URL only before a space or at the end of the set, so commas inside a URL
    // stay part of it.
    const char* u = p;
    while (*p && !html_space((unsigned char)*p) && !(*p == ',' && (p[1] == ' ' || !p[1]))) p++;
    std::string url(u, (size_t)(p - u));
    while (*p && html_space((unsigned char)*p)) p++;
    int w = -1;
    const char* d = p;
    while (*p && *p != ',') p++;
    std::string desc(d, (size_t)(p - d));
    // Only a descriptor ending in w counts as a width. One like "2x" leaves w at -1, and its URL
    // can then be chosen only as the first of the set.
    if (!desc.empty() && (desc.back() == 'w' || desc.back() == 'W')) w = atoi(desc.c_str());
    if (first.empty()) first = url;
    if (w > 0) {
      if (w >= need && (best_up < 0 || w < best_up)) best_up = w, up = url;
      if (w > best_max) best_max = w, max = url;
    }
  }
  // With need_w a set without widths yields nothing, which lets the caller keep the URL it already
  // has instead of taking an arbitrary candidate.
  const std::string& pick = best_up >= 0 ? up : best_max >= 0 ? max : need_w ? std::string() : first;
  if (pick.empty()) return 0;
  snprintf(out, cap, "%s", pick.c_str());
  return 1;
}

// Works out the size first, then the source, then a better srcset candidate for that size, and
// last the spacing and limits. Null means there is nothing to place or memory ran out; otherwise
// the result is a new record or an equal one already in the document's list, so one record may
// belong to several layout items.
PageImage* add_img(ParseState* ps, HtmlToken* t, const ComputedStyle* cs) {
  char v[2048];
  int w = 0, h = 0, wpct = 0;
  if (get_attr(ps, t, "width", v, 16, 1) && v[0]) {
    if (strchr(v, '%')) wpct = atoi(v);
    else w = atoi(v);
  }
  if (get_attr(ps, t, "height", v, 16, 1) && v[0] && !strchr(v, '%')) h = atoi(v);
  // The attribute sizes are kept because CSS may overwrite w and h below, while their ratio is
  // still needed to derive a missing side.
  const int aw = w, ah = h;
  // A height that goes with a percentage width. Positive values are pixels; negative ones are a
  // percentage of the width, so -56 means 56% as high as wide.
  int16_t paired = 0;
  uint8_t aspect_mode = 0;
  uint8_t pct_over = 0;  // the percentage width a paired height comes with
  const int wp = cs->width_pct, hp = cs->height_pct;
  if (wp && hp) {
    // Both sizes in percentages: of the nearest ancestor sized in pixels both ways.
    bool found = false;
    for (int k = 0; k < 3 && ps->depth - k >= 1; k++) {
      const ComputedStyle& a = ps->lv[ps->depth - k].cs;
      if (a.width_px > 0 && a.height_px > 0) {
        // Small side margins of 1 to 7 are taken off both ways. In a 200 by 100 box with a sum of
        // 4 and no border_box, a picture of 50% by 100% becomes 100 - 8 = 92 wide and 100 - 8 = 92
        // high.
        const int m = a.margin_lr_sum >= 1 && a.margin_lr_sum <= 7 ? a.margin_lr_sum : 0;
        w = a.width_px * wp / 100 - 2 * m;
        h = a.height_px * hp / 100 - (a.border_box ? 0 : 2 * m);
        found = true;
        break;
      }
      // A box with a width but no pixel height ends the search, since a farther ancestor's width
      // would be the wrong base.
      if (a.width_px > 0) break;
    }
    if (!found) w = h = 0;
    const ParseLevel* par = &ps->lv[ps->depth];
    // A full-width picture in a flex box or grid item may take its height from an ancestor's
    // aspect ratio. An aspect_pct of 75 with a height of 50% gives -37, and pct_over then forces
    // the width to 100%.
    if (wp >= 100 && (!w || !h) && (par->box_kind == BK_FLEX || par->grid_item)) {
      for (int k = 0; k < 3 && ps->depth - k >= 1; k++) {
        const ComputedStyle& a = ps->lv[ps->depth - k].cs;
        if (a.aspect_pct) {
          paired = (int16_t)-(a.aspect_pct * hp / 100);
          pct_over = 100;
          break;
        }
        // A pixel height nearer than any ratio wins; the search below picks it up.
        if (a.height_px > 0) break;
      }
    }
    // Also runs for a positioned picture that covers its box, even when both pixel sizes are
    // known, so that it can follow the box by percentage.
    if (!paired && (!w || !h || (cs->pos_kind && wp >= 100 && hp >= 100))) {
      for (int k = 0; k < 4 && ps->depth - k >= 1; k++) {
        const ComputedStyle& a = ps->lv[ps->depth - k].cs;
        if (a.height_px > 0) {
          paired = (int16_t)(a.height_px * hp / 100);
          break;
        }
        if (wp >= 100 && a.aspect_pct) {
          paired = (int16_t)-(a.aspect_pct * hp / 100);
          break;
        }
      }
      // Without a pixel width on the parent the computed size is only a guess, so it is dropped
      // and the percentage with its paired height decides.
      if (w && h && paired && par->cs.width_px <= 0) w = h = 0;
    }
  } else if (cs->width_px > 0 || cs->height_px > 0) {
    // One CSS side gets the other from the attributes' ratio: with 600 by 400 in the attributes, a
    // CSS width of 300 gives a height of 200, and a CSS height of 200 gives a width of 300.
    // Without both attributes the other side stays 0.
    if (cs->width_px > 0 && cs->height_px > 0) {
      w = cs->width_px;
      h = cs->height_px;
    } else if (cs->width_px > 0) {
      h = aw > 0 && ah > 0 ? cs->width_px * ah / aw : 0;
      w = cs->width_px;
      aspect_mode = 2;
    } else {
      w = aw > 0 && ah > 0 ? cs->height_px * aw / ah : 0;
      h = cs->height_px;
      if (aw > 0 && ah > 0) aspect_mode = 1;
    }
  }
  // An aspect ratio replaces the height derived above: a width of 400 with an aspect_pct of 56
  // gives 224. Ratios under 20 are ignored.
  if (!(wp && hp) && cs->aspect_pct >= 20 && cs->width_px > 0 && !cs->height_px) {
    h = cs->width_px * cs->aspect_pct / 100;
    if (!cs->width_pct) paired = (int16_t)-cs->aspect_pct;
  }
  // Tracking pixels.
  if (w > 0 && h > 0 && w < 3 && h < 3) return nullptr;
  char src[2048];
  src[0] = 0;
  const bool video = is(t->name, "video");
  if (video) {
    // A video is shown by its poster alone; without one, or with a data: poster, no picture is
    // made.
    if (!get_attr(ps, t, "poster", src, sizeof src, 1) || !src[0] || !ci_ncmp(src, "data:", 5)) return nullptr;
  } else {
    get_attr(ps, t, "src", src, sizeof src, 1);
    // A source kept by picture_source at this same depth wins over the img's own src. It is
    // cleared after use, so a later img at this depth does not inherit it.
    if (ps->pic_src && ps->pic_depth == ps->depth) {
      snprintf(src, sizeof src, "%s", ps->pic_src);
      // The height follows the chosen source's ratio unless CSS sets one: a 1200 by 600 source at
      // width 400 gives 200.
      if (!cs->height_px && ps->pic_w > 0 && ps->pic_h > 0 && w > 0) h = w * ps->pic_h / ps->pic_w;
      ps->pic_src = nullptr;
    }
    // A missing src, or one starting with this data: text, counts as a placeholder. The real
    // source is then looked for in data-src and after that in srcset.
    if (!src[0] || !strncmp(src, "data:image/gif;base64,R0lGODlhAQAB", 34)) {
      if (!get_attr(ps, t, "data-src", src, sizeof src, 1) || !src[0]) {
        char set[1200];
        if (!get_attr(ps, t, "srcset", set, sizeof set, 1) || !srcset_pick(set, 0, src, sizeof src, false)) {
          // With no source at all, a picture of at least 40 by 40 still keeps its place on the
          // page; a smaller one is dropped.
          if (w >= 40 && h >= 40) snprintf(src, sizeof src, "about:noimage");
          else return nullptr;
        } else {
          // The first candidate, not a chosen one.
          const char* p = set;
          while (*p == ' ') p++;
          size_t n = strcspn(p, " ,\t\n");
          snprintf(src, sizeof src, "%.*s", (int)n, p);
        }
      }
    }
  }
  char url[1200];
  const char* long_src = nullptr;
  if (!ci_ncmp(src, "data:", 5) && strlen(src) > 1189) {
    // A data: picture too long for the URL buffer: the whole attribute, copied into the page zone.
    long_src = get_attr_dup(ps, t, video ? "poster" : "src");
    if (!long_src) return nullptr;
  }
  const bool long_data = long_src != nullptr;
  // The url buffer stays an empty string here; long_src carries the text, and the srcset step and
  // the search for an equal record are both skipped.
  if (long_data) url[0] = 0;
  else if (!ci_ncmp(src, "about:", 6)) snprintf(url, sizeof url, "%s", src);
  else resolve(ps, src, url, sizeof url);
  // srcset for a sized image, from the same host only.
  char set[1200];
  // A candidate can be chosen only when some width is known, in pixels or as a percentage.
  if (!long_data && (w > 0 || wpct || cs->width_pct) && ci_ncmp(url, "data:", 5) && ci_ncmp(url, "about:", 6) &&
      get_attr(ps, t, "srcset", set, sizeof set, 1)) {
    // A percentage is turned into pixels of the available width: 50% of 800 asks for 400.
    const int need = w > 0 ? w : (wpct ? wpct : cs->width_pct) * avail_width(ps) / 100;
    char cand[1200], abs[1200];
    if (srcset_pick(set, need, cand, sizeof cand, true)) {
      resolve(ps, cand, abs, sizeof abs);
      // A candidate on another scheme or host is ignored and the resolved src stays.
      if (origin(abs) == origin(url)) snprintf(url, sizeof url, "%s", abs);
    }
  }
  // Padding counts only from 1 to 199; larger values are treated as none.
  int le = cs->padding_left >= 1 && cs->padding_left <= 199 ? cs->padding_left : 0;
  int re = cs->padding_right >= 1 && cs->padding_right <= 199 ? cs->padding_right : 0;
  int16_t top = 0;
  // Margins are added only for a picture that does not float, so a floated one carries just its
  // padding here.
  if (!cs->float_side) {
    if (cs->margin_left >= 1 && cs->margin_left <= 99) le += cs->margin_left;
    const int mr = cs->margin_right;
    if (mr >= 1 && mr <= 99) re += mr;
    if (cs->margin_top >= -49 && cs->margin_top <= 99) top = cs->margin_top;
  }
  // The paired width comes first, then the CSS percentage, then the attribute's. Capping at 100
  // also keeps the value inside eight bits.
  const uint8_t pct = (uint8_t)(pct_over ? pct_over
                                : cs->width_pct ? (cs->width_pct > 100 ? 100 : cs->width_pct)
                                : wpct > 0 ? (wpct > 100 ? 100 : wpct) : 0);
  // A max-height percentage of the nearest ancestor high in pixels, through ancestors high in percentages.
  int max_h = cs->max_height_px;
  if (!max_h && cs->max_height_pct) {
    // f is the percentage carried up through the ancestors. A max-height of 50% in a box of 80%
    // inside one of 400 pixels gives 50 * 80 / 100 = 40, then 400 * 40 / 100 = 160. Results under
    // 8 pixels are ignored.
    long f = cs->max_height_pct;
    for (int k = ps->depth; k >= 1; k--) {
      const ComputedStyle& a = ps->lv[k].cs;
      if (a.height_px > 0) {
        const long v = a.height_px * f / 100;
        if (v >= 8) max_h = (int)(v > 32767 ? 32767 : v);
        break;
      }
      // An ancestor with no height of its own gives the percentage no base, so no limit is set.
      if (!a.height_pct) break;
      f = f * a.height_pct / 100;
    }
  }
  // A paired height has meaning only beside a percentage width, and extreme ratios or heights are
  // dropped too.
  if (paired < -399 || paired > 4000 || !pct) paired = 0;
  // Null for a long data: picture, which therefore gets its own record every time; other pictures
  // may reuse an existing one.
  const char* final_url = long_data ? nullptr : url;
  if (final_url)
    for (PageImage* i = ps->doc->images; i; i = i->next)
      if (!i->bg_flag && !strcmp(i->url, final_url) && i->w == w && i->h == h && i->paired_h == paired &&
          i->left_extra == le && i->right_extra == re && i->top_margin == top && i->w_pct == pct &&
          i->lbw == cs->border_w[3] && i->rbw == cs->border_w[1] && i->shadow_w == cs->shadow)
        return i;
  PageImage* img = (PageImage*)zone_calloc(ps->zone, 1, sizeof(PageImage));
  if (!img) {
    set_oom(ps);
    return nullptr;
  }
  // A data: picture too long for the URL buffer is a copy of its whole text, never a pointer into the source.
  img->url = long_data ? long_src : zdup(ps, url);
  if (!img->url) return nullptr;
  // Sizes from attributes or from percentages less margins can be negative; those are stored as 0.
  img->w = clamp16(w, 0, 32767);
  img->h = clamp16(h, 0, 32767);
  img->w_pct = pct;
  img->paired_h = paired;
  img->aspect_mode = aspect_mode;
  img->max_w_pct = cs->max_width_pct;
  if (cs->max_width > 0) img->max_w = cs->max_width;
  if (max_h > 0) img->max_h = (int16_t)(max_h > 32767 ? 32767 : max_h);
  img->zone = ps->zone;
  char alt[256];
  if (get_attr(ps, t, "alt", alt, sizeof alt, 0) && alt[0]) img->alt = zdup(ps, alt);
  img->left_extra = (int16_t)le;
  img->right_extra = (int16_t)re;
  img->top_margin = top;
  img->lbw = cs->border_w[3];
  img->rbw = cs->border_w[1];
  // The value put in for a missing border has bits above the low 24 that hold a colour, so it
  // cannot be mistaken for black.
  img->lbc = cs->border_w[3] ? cs->border_color[3] : 0xfe000000ull;
  img->rbc = cs->border_w[1] ? cs->border_color[1] : 0xfe000000ull;
  img->shadow_w = cs->shadow;
  img->shadow_color = cs->shadow ? cs->shadow_color : 0xfe000000ull;
  const ParseLevel* p1 = &ps->lv[ps->depth];
  const ParseLevel* p2 = ps->depth > 0 ? &ps->lv[ps->depth - 1] : p1;
  // The picture is round by its own radius, or because one of the two nearest boxes is round and
  // clips its content. A box that does not hide overflow has no effect.
  img->round = cs->radius_kind == 1 || (p1->cs.radius_kind == 1 && p1->cs.overflow_hidden) ||
               (p2->cs.radius_kind == 1 && p2->cs.overflow_hidden);
  // Linked in at the head, so the list runs from the newest picture to the oldest.
  img->next = ps->doc->images;
  ps->doc->images = img;
  ps->doc->n_images++;
  return img;
}

// A picture source: the first acceptable one of its picture element is kept for the picture's img.
void picture_source(ParseState* ps, HtmlToken* t) {
  // The first match wins for as long as it waits for its img; add_img clears it.
  if (ps->pic_src && ps->pic_depth == ps->depth) return;
  char type[64], media[256], set[1200], v[16];
  // A source without a type, or with an empty one, is accepted; a type that names none of these
  // formats is skipped.
  if (get_attr(ps, t, "type", type, sizeof type, 1) && type[0] && !strstr(type, "jpeg") && !strstr(type, "jpg") &&
      !strstr(type, "png") && !strstr(type, "gif") && !strstr(type, "webp") && !strstr(type, "svg"))
    return;
  if (get_attr(ps, t, "media", media, sizeof media, 1) && media[0] && ps->sheet && !css_media(ps->sheet, media))
    return;
  if (!get_attr(ps, t, "srcset", set, sizeof set, 1) || !set[0]) return;
  char url[1200];
  // Here a set without widths is acceptable and yields its first URL.
  if (!srcset_pick(set, avail_width(ps), url, sizeof url, false)) return;
  // Copied into the zone because url is on the stack and add_img reads the text only at a later
  // tag. If the copy fails, pic_src is null and the img uses its own src.
  ps->pic_src = zdup(ps, url);
  ps->pic_depth = ps->depth;
  // A percentage counts as 0, which tells add_img that the source gives no usable ratio.
  ps->pic_w = (int16_t)(get_attr(ps, t, "width", v, sizeof v, 1) && !strchr(v, '%') ? atoi(v) : 0);
  ps->pic_h = (int16_t)(get_attr(ps, t, "height", v, sizeof v, 1) && !strchr(v, '%') ? atoi(v) : 0);
}

// Places a record from add_img or add_svg in the layout. Text gathered so far must be flushed
// before the item is added, or it would land after the picture.
void image_item(ParseState* ps, PageImage* img, const ComputedStyle* cs, const char* link) {
  const ParseLevel* parent = &ps->lv[ps->depth];
  // The picture stands on its own line either as a child of a flex column or through its own
  // display value. Positioned and floated pictures never do.
  const bool block = !cs->pos_kind && !cs->float_side &&
                     ((parent->cs.display == 8 && parent->cs.flex_column && !parent->cs.is_grid &&
                       !parent->cs.flex_item_fix) ||
                      (cs->display == 1 && parent->box_kind != BK_FLEX && !parent->cs.flex_item_fix));
  // A blank between the text and an inline picture separates them; the next run would only write it after.
  if (!block && !cs->float_side && cs->pos_kind == 0 && ps->space_pending && !ps->line_start) raw_byte(ps, ' ');
  flush(ps);
  // Requested before pending_break so the picture starts a new line, and again after the item so
  // that what follows does too.
  if (block) ps->m_pending = 1;
  pending_break(ps);
  LayoutItem* own = nullptr;
  // Auto margins are expressed by a wrapping block whose alignment is 1 for both sides and 2 for
  // the left alone. Its end is added below only if the start was, which keeps the pair balanced.
  if (block && cs->display == 1 && (cs->margin_auto_both || cs->auto_left)) {
    own = add(ps, IT_BLOCK);
    if (own) own->style = bsid(ps, kNoBg, cs->margin_auto_both ? 1 : 2, 0, 1);
  }
  LayoutItem* it = add(ps, IT_IMAGE);
  if (it) {
    it->data = img;
    it->link = link;
    it->flags = style_bits(cs, link);
    it->style = tsid(ps, cs);
    // The low three bits hold valign_extra; 8 and 16 are separate flags added on top, so the three
    // parts do not collide.
    int amount = cs->valign_extra & 7;
    if ((block && cs->display == 1) ||
        (!link && (parent->cs.display == 8 || parent->box_kind == BK_FLEX) && !parent->cs.flex_item_fix &&
         !parent->cs.flex_column && !cs->pos_kind && !cs->float_side))
      amount |= 8;
    if (cs->object_fit && (cs->height_px > 0 || cs->height_pct >= 100) && cs->width_pct >= 100) amount |= 16;
    it->amount = (uint16_t)amount;
  }
  if (own) add(ps, IT_BLOCK_END);
  if (block) ps->m_pending = 1;
  // The line now has content, and any waiting blank was written above or is dropped here.
  ps->m_content = 1;
  ps->line_start = 0;
  ps->space_pending = 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Inline SVG.

int svg_attr_px(const char* v, const ComputedStyle* cs) {
  char* end;
  double d = strtod(v, &end);
  // Text that does not start with a number, such as "auto", gives 0, which add_svg takes as no
  // size.
  if (end == v) return 0;
  while (*end == ' ') end++;
  // Relative units are scaled: "1.5em" at a font size of 20 gives 30. Any other unit is read as
  // plain pixels.
  if (!ci_ncmp(end, "rem", 3)) d *= css_rem_px;
  else if (!ci_ncmp(end, "em", 2)) d *= cs && cs->font_px > 0 ? cs->font_px : 16;
  else if (*end == '%') return 0;
  int r = (int)(d + 0.5);
  return r >= 4000 || r <= 0 ? 0 : r;
}

namespace {

// The end of the start tag that begins at p ("<svg ..."), past quoted values.
const char* tag_close(const char* p, const char* end) {
  // Holds the open quote character, so a ">" inside a quoted value does not end the tag. A tag
  // that never closes yields end.
  char q = 0;
  for (; p < end; p++) {
    if (q) {
      if (*p == q) q = 0;
    } else if (*p == '"' || *p == '\'') {
      q = *p;
    } else if (*p == '>') {
      return p + 1;
    }
  }
  return end;
}

// The last "</svg" of a text, or null.
const char* last_svg_end(const char* s, const char* e) {
  // Searching from the back finds the outer element's end even when svg elements are nested. The
  // scan starts five characters before e, the length of "</svg".
  for (const char* p = e - 5; p >= s; p--)
    if (p[0] == '<' && p[1] == '/' && !ci_ncmp(p + 2, "svg", 3)) return p;
  return nullptr;
}

// The symbols and identified svg elements of the page source, recorded once per parse.
void sym_build(ParseState* ps) {
  // Set before the allocation, so a failure is not retried for each later reference; the table
  // then stays empty.
  ps->sym_built = 1;
  // Room for 1024 pointers of eight bytes, the same limit the loop below keeps.
  ps->syms = (const char**)zone_alloc(ps->zone, 8192);
  if (!ps->syms) {
    set_oom(ps);
    return;
  }
  for (const char* p = ps->src; p < ps->src_end && ps->n_syms < 1024;) {
    const char* q = (const char*)memchr(p, '<', (size_t)(ps->src_end - p));
    if (!q) break;
    const size_t left = (size_t)(ps->src_end - q);
    // The character after the name must not be a letter or digit, so a longer tag name does not
    // match.
    if (left > 7 && !ci_ncmp(q + 1, "symbol", 6) && !html_alnum((unsigned char)q[7])) {
      ps->syms[ps->n_syms++] = q;
    } else if (left > 4 && !ci_ncmp(q + 1, "svg", 3) && !html_alnum((unsigned char)q[4])) {
      // Bounds the search for the tag's end to 2000 bytes, so an unclosed quote does not make it
      // run through the whole page.
      const char* lim = left > 2000 ? q + 2000 : ps->src_end;
      const char* gt = tag_close(q, lim);
      if (find_ci(q, gt, " id=")) ps->syms[ps->n_syms++] = q;
    }
    // Moves on by one character, not past the element, so symbols nested inside an svg are found
    // as well.
    p = q + 1;
  }
}

// The value of an attribute in the start tag at p, up to gt.
std::string tag_attr(const char* p, const char* gt, const char* name) {
  const size_t n = strlen(name);
  for (const char* a = p; a + n < gt; a++) {
    // The name needs a blank before it and "=" straight after it, so a search for id does not stop
    // at data-id.
    if (!html_space((unsigned char)a[0]) || ci_ncmp(a + 1, name, n) || a[1 + n] != '=') continue;
    const char* v = a + 2 + n;
    if (v < gt && (*v == '"' || *v == '\'')) {
      // A value whose quote never closes within the tag is returned as empty.
      const char* c = (const char*)memchr(v + 1, *v, (size_t)(gt - v - 1));
      return c ? std::string(v + 1, (size_t)(c - v - 1)) : std::string();
    }
    const char* c = v;
    while (c < gt && !html_space((unsigned char)*c) && *c != '>') c++;
    return std::string(v, (size_t)(c - v));
  }
  return std::string();
}

}  // namespace

// Finds definitions that the use elements between s and e refer to but that stand elsewhere in the
// page. At most 8 are returned, so both arrays need that many entries; the starts point into the
// page source and are not copies.
int svg_ext_syms(ParseState* ps, const char* s, const char* e, const char** starts, int* lens) {
  int n = 0;
  std::string seen[8];
  for (const char* p = s; p < e && n < 8;) {
    const char* u = find_ci(p, e, "<use");
    if (!u) break;
    const char* gt = tag_close(u, e);
    p = gt;
    std::string id = tag_attr(u, gt, "href");
    if (id.empty()) id = tag_attr(u, gt, "xlink:href");
    // Only references inside the page count: "#" followed by 1 to 63 characters.
    if (id.size() < 2 || id[0] != '#' || id.size() > 64) continue;
    id.erase(0, 1);
    const std::string def = "id=\"" + id + "\"";
    // An id already defined inside this svg needs no copy from outside.
    if (std::string_view(s, (size_t)(e - s)).find(def) != std::string_view::npos) continue;
    bool dup = false;
    for (int i = 0; i < n; i++) dup |= seen[i] == id;
    if (dup) continue;
    // The table is built on the first outside reference, so pages without any never pay for the
    // scan.
    if (!ps->sym_built) sym_build(ps);
    for (int i = 0; i < ps->n_syms; i++) {
      const char* q = ps->syms[i];
      const char* qgt = tag_close(q, ps->src_end);
      if (tag_attr(q, qgt, "id") != id) continue;
      const bool symbol = !ci_ncmp(q + 1, "symbol", 6);
      // A definition whose end is not found within 30000 bytes is left out, and the reference is
      // skipped.
      const char* lim = ps->src_end - q > 30000 ? q + 30000 : ps->src_end;
      const char* c = find_ci(qgt, lim, symbol ? "</symbol" : "</svg");
      if (!c) break;
      const char* ce = (const char*)memchr(c, '>', (size_t)(lim - c));
      if (!ce) break;
      starts[n] = q;
      lens[n] = (int)(ce + 1 - q);
      seen[n++] = id;
      break;
    }
  }
  return n;
}

// Turns the element's source into a data: picture of its own. It settles the size first, then
// writes a new start tag with colours and rotation, and finally copies the content with the
// outside symbols it uses. Null means the element is malformed, too large or has no usable size,
// or that memory ran out.
PageImage* add_svg(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const char* tag_end, const char* end) {
  (void)tag_end;
  // The element's source starts at its "<": searched backwards, never before the start of the source.
  const char* s = t->attr;
  for (int k = 0; s > ps->src && k < 512 && *s != '<'; k++) s--;
  if (*s != '<') return nullptr;
  if (end - s > 60000) return nullptr;
  char v[64];
  int w = get_attr(ps, t, "width", v, sizeof v, 1) ? svg_attr_px(v, cs) : 0;
  int h = get_attr(ps, t, "height", v, sizeof v, 1) ? svg_attr_px(v, cs) : 0;
  if (cs->width_px > 0) w = cs->width_px;
  if (cs->height_px > 0) {
    h = cs->height_px;
    // A CSS height without a CSS width discards the width attribute, so the width is derived again
    // from the drawing's own ratio.
    if (!cs->width_px && !cs->width_pct) w = 0;
  }
  bool by_pct = false;
  if (cs->height_pct && !cs->width_px && !cs->height_px) {
    // The percentage is multiplied up through the ancestors until one has a pixel height, as for
    // the maximum height in add_img; results under 4 pixels are ignored.
    long f = cs->height_pct;
    for (int k = ps->depth; k >= 1; k--) {
      const ComputedStyle& a = ps->lv[k].cs;
      if (a.height_px > 0) {
        const long r = a.height_px * f / 100;
        if (r >= 4) h = (int)r;
        break;
      }
      if (!a.height_pct) break;
      f = f * a.height_pct / 100;
    }
  }
  if (cs->width_pct && !cs->width_px) {
    for (int k = 0; k < 3 && ps->depth - k >= 1; k++) {
      const ComputedStyle& a = ps->lv[ps->depth - k].cs;
      if (a.width_px <= 0) continue;
      int aw = a.width_px;
      // The percentage applies to the content area. A border_box of 400 with padding 20 and
      // borders of 1 on each side leaves 358, of which 50% is 179.
      if (a.border_box) aw -= a.padding_left + a.padding_right + a.border_w[1] + a.border_w[3];
      w = aw * cs->width_pct / 100;
      by_pct = w > 0;
      break;
    }
  }
  int ow = 0, oh = 0;
  const bool own = svg_size(s, (uint32_t)(end - s), &ow, &oh) != 0 && ow > 0 && oh > 0;
  // Fallbacks for an element with no size yet: percentages in its attributes, then a parent of at
  // most 64 by 64, then its own size if CSS gives a percentage width. Only after these is it given
  // up.
  if (!w && !h) {
    char a[16];
    int pw = 0, ph = 0;
    if (get_attr(ps, t, "height", a, sizeof a, 1) && strchr(a, '%')) ph = atoi(a);
    if (get_attr(ps, t, "width", a, sizeof a, 1) && strchr(a, '%')) pw = atoi(a);
    for (int k = ps->depth; k >= 1 && (pw || ph); k--) {
      const ComputedStyle& a2 = ps->lv[k].cs;
      // The first ancestor with one of these display values decides, even if it has no pixel size;
      // the search does not go on past it.
      if (a2.display != 1 && a2.display != 2 && a2.display != 8) continue;
      if (ph >= 1 && ph <= 100 && a2.height_px > 0) h = a2.height_px * ph / 100;
      if (pw >= 1 && pw <= 100 && a2.width_px > 0) w = a2.width_px * pw / 100;
      break;
    }
    const ComputedStyle& par = ps->lv[ps->depth].cs;
    if (!w && !h && par.width_px >= 1 && par.width_px <= 64 && par.height_px >= 1 && par.height_px <= 64) {
      w = par.width_px;
      h = par.height_px;
    }
    if (!w && !h && cs->width_pct && own) {
      w = ow;
      h = oh;
    }
    if (!w && !h) return nullptr;
  }
  if (own) {
    // The missing side follows the drawing's ratio: a 24 by 12 drawing at width 48 gets height 24.
    if (w && !h) h = w * oh / ow;
    else if (h && !w) w = h * ow / oh;
  }
  // Reached when one side is known but the drawing has no ratio; 300 by 150 is the usual default
  // size of replaced content in CSS.
  if (!w) w = 300;
  if (!h) h = 150;
  if (cs->max_width > 0 && cs->max_width < w && !cs->width_px) {
    h = h * cs->max_width / w;
    w = cs->max_width;
  }
  // Oversized drawings are rejected, except those sized by percentage, which are cut to 1200
  // instead.
  if (w < 4 || h < 4 || ((w > 1200 || h > 1200) && !by_pct)) return nullptr;
  if (w > 1200) w = 1200;
  if (h > 1200) h = 1200;
  // A quarter turn of the element or of one of its nearest boxes.
  int rot = 0;
  for (int k = 0; k < 3 && ps->depth - k >= 1 && !rot; k++) {
    const uint8_t r = ps->lv[ps->depth - k].cs.rotated;
    if (r == 2 || r == 3) rot = r;
  }
  // A half turn, value 1, is honoured only on the element itself; the boxes around it count only
  // for quarter turns.
  if (!rot && cs->rotated >= 1 && cs->rotated <= 3) rot = cs->rotated;
  // The drawing's size before rotation is kept for the viewBox and the transforms, while w and h
  // are swapped below for a quarter turn.
  const int iw = own ? ow : w, ih = own ? oh : h;
  if (rot == 2 || rot == 3) {
    const int k = w;
    w = h;
    h = k;
  }
  std::string txt = "data:image/svg+xml,";
  char head[240];
  const unsigned long col = (unsigned long)(cs->color & 0xffffff);
  // Three fill values are markers, not colours: one writes no fill, one writes "none" and one
  // means the current text colour. "%%23" comes out as "%23", the escaped "#" a data: URL needs.
  if (cs->fill == 0xfc000000ull) snprintf(head, sizeof head, "<svg style=\"color:%%23%06lx\"", col);
  else if (cs->fill == 0xff000000ull) snprintf(head, sizeof head, "<svg style=\"color:%%23%06lx;fill:none\"", col);
  else
    snprintf(head, sizeof head, "<svg style=\"color:%%23%06lx;fill:%%23%06lx\"", col,
             (unsigned long)((cs->fill == 0xfd000000ull ? cs->color : cs->fill) & 0xffffff));
  txt += head;
  if (rot) {
    const bool quarter = rot == 2 || rot == 3;
    // After a quarter turn a 24 by 12 drawing gets the viewBox "0 0 12 24".
    snprintf(head, sizeof head, " viewBox=\"0 0 %d %d\" width=\"%d\" height=\"%d\"", quarter ? ih : iw,
             quarter ? iw : ih, w, h);
    txt += head;
  }
  const char* open_end = tag_close(s, end);
  const char* close = last_svg_end(open_end, end);
  const char* starts[8];
  int lens[8];
  const int n_ext = svg_ext_syms(ps, s, end, starts, lens);
  const auto copy = [&txt](const char* a, const char* b) {
    for (const char* p = a; p < b; p++) {
      // A raw "#" would end the data: URL's text.
      if (*p == '%') txt += "%25";
      else if (*p == '#') txt += "%23";
      else txt += *p;
    }
  };
  // Skips the four characters of "<svg", which head has already written, and copies the original
  // attributes after the new ones.
  copy(s + 4, open_end);
  // Turning about the origin moves the drawing out of view, so it is shifted back: at 90 degrees a
  // point x, y goes to -y, x, and adding the height ih brings it into 0 to ih.
  if (rot == 2) snprintf(head, sizeof head, "<g transform=\"translate(%d 0) rotate(90)\">", ih);
  else if (rot == 3) snprintf(head, sizeof head, "<g transform=\"translate(0 %d) rotate(-90)\">", iw);
  else if (rot == 1) snprintf(head, sizeof head, "<g transform=\"rotate(180 %d %d)\">", iw / 2, ih / 2);
  if (rot) txt += head;
  copy(open_end, close ? close : end);
  if (close) {
    if (rot) txt += "</g>";
    // The outside symbols go in just before the closing tag, so they become part of the same
    // element and its references resolve.
    if (n_ext) {
      txt += "<defs>";
      for (int i = 0; i < n_ext; i++) copy(starts[i], starts[i] + lens[i]);
      txt += "</defs>";
    }
    copy(close, end);
  }
  PageImage* img = (PageImage*)zone_calloc(ps->zone, 1, sizeof(PageImage));
  if (!img || !(img->url = zdup(ps, txt.c_str()))) {
    set_oom(ps);
    return nullptr;
  }
  img->w = (int16_t)w;
  img->h = (int16_t)h;
  // The pair lets the layout rescale the drawing: 600 by 300 gives -50. A ratio that rounds to 0
  // becomes -1, because 0 means no paired height.
  if (by_pct) {
    img->w_pct = (uint8_t)(cs->width_pct > 100 ? 100 : cs->width_pct);
    const int ph = -(h * 100 / w);
    img->paired_h = (int16_t)(ph ? ph : -1);
  }
  img->zone = ps->zone;
  img->shadow_color = img->lbc = img->rbc = 0xfe000000ull;
  img->alt = get_attr_dup(ps, t, "aria-label");
  img->next = ps->doc->images;
  ps->doc->images = img;
  ps->doc->n_images++;
  return img;
}

// ---------------------------------------------------------------------------------------------------------------
// Frames, objects and audio.

void radio_link(ParseState* ps, const char* url, const char* caption) {
  char abs[600];
  resolve(ps, url, abs, sizeof abs);
  std::string link = "about:radio?play=";
  for (const unsigned char* p = (const unsigned char*)abs; *p; p++) {
    // Checked before each character, and one adds at most three, so the link stays within 698
    // characters.
    if (link.size() >= 696) break;
    // Escaped so that the stream's own query or fragment stays part of the play value.
    if (*p == ' ' || *p == '#' || *p == '%' || *p == '&' || *p == '+' || *p == '?') {
      char e[4];
      snprintf(e, sizeof e, "%%%02X", *p);
      link += e;
    } else {
      link += (char)*p;
    }
  }
  flush(ps);
  pending_break(ps);
  ParseLevel* lv = &ps->lv[ps->depth];
  // The level's link is replaced only for the caption. The flush before it leaves earlier text
  // with its old link, and the flush after it must come before the old link is put back.
  const char* saved = lv->link;
  lv->link = zdup(ps, link.c_str());
  put_str(ps, caption);
  flush(ps);
  lv->link = saved;
  ps->m_pending = 0;
}

// For audio, the source is searched in the tag, then in the text from body to after, then in the
// page's raw texts. An iframe becomes a linked thumbnail if a plugin knows the address, and
// otherwise a plain text link.
void frame_or_audio(ParseState* ps, HtmlToken* t, const ComputedStyle* cs, const char* body, const char* after) {
  ParseLevel* lv = &ps->lv[ps->depth];
  if (is(t->name, "audio") && plug_on("radio")) {
    char src[600];
    src[0] = 0;
    if (!get_attr(ps, t, "src", src, sizeof src, 1) || !src[0]) {
      const char* p = find_ci(body, after, "src=");
      // The blank before "src=" rules out names such as data-src. Only the first occurrence is
      // tried.
      if (p && p > body && (p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\n')) {
        p += 4;
        char q = (*p == '"' || *p == '\'') ? *p++ : 0;
        size_t n = 0;
        while (p < after && n < 599 && (q ? *p != q : (*p != ' ' && *p != '>'))) src[n++] = *p++;
        src[n] = 0;
      }
    }
    if (!src[0])
      for (int i = 0; i < ps->n_raw && !src[0]; i++)
        radio_find_stream(ps->raw_s[i], (size_t)(ps->raw_e[i] - ps->raw_s[i]), src, sizeof src);
    if (src[0] && ci_ncmp(src, "data:", 5) && ci_ncmp(src, "blob:", 5)) radio_link(ps, src, TR("[ Sluchaj radia ]"));
    return;
  }
  if (!is(t->name, "iframe") || cs->hidden || cs->display == 3) return;
  char v[16];
  int w = get_attr(ps, t, "width", v, sizeof v, 1) ? atoi(v) : 0;
  int h = get_attr(ps, t, "height", v, sizeof v, 1) ? atoi(v) : 0;
  if (cs->width_px > 0) w = cs->width_px;
  if (cs->height_px > 0) h = cs->height_px;
  char src[1200], thumb[200], link[200];
  if (!get_attr(ps, t, "src", src, sizeof src, 1) || !src[0]) return;
  if (plug_embed(src, thumb, sizeof thumb, link, sizeof link)) {
    flush(ps);
    pending_break(ps);
    const char* saved = lv->link;
    // A refused target leaves the thumbnail without a link.
    lv->link = safe_target(ps, link) ? zdup(ps, link) : nullptr;
    PageImage* img = (PageImage*)zone_calloc(ps->zone, 1, sizeof(PageImage));
    if (img && (img->url = zdup(ps, thumb))) {
      img->w = 320;
      img->h = 180;
      img->zone = ps->zone;
      img->shadow_color = img->lbc = img->rbc = 0xfe000000ull;
      img->next = ps->doc->images;
      ps->doc->images = img;
      ps->doc->n_images++;
      LayoutItem* it = add(ps, IT_IMAGE);
      if (it) {
        it->data = img;
        it->link = lv->link;
        it->flags = style_bits(&lv->cs, lv->link);
        it->style = tsid(ps, &lv->cs);
      }
      ps->line_start = 1;
      ps->space_pending = 0;
    } else {
      set_oom(ps);
    }
    // The label is written and flushed while the link is still set, so it shares the thumbnail's
    // target.
    put_str(ps, " YouTube");
    flush(ps);
    lv->link = saved;
    return;
  }
  if (!ci_ncmp(src, "about:", 6) || !ci_ncmp(src, "javascript:", 11) || !ci_ncmp(src, "data:", 5)) return;
  // A frame declared lower than 40 or narrower than 60 is skipped; 0 means the size is unknown and
  // passes.
  if ((h >= 1 && h <= 39) || (w >= 1 && w <= 59)) return;
  char abs[1200];
  resolve(ps, src, abs, sizeof abs);
  if (!safe_target(ps, abs)) return;
  const char* saved = lv->link;
  lv->link = zdup(ps, abs);
  const char* shown = strstr(abs, "://");
  char text[80];
  // The scheme is left off and the address is cut to 60 characters for display only; the link
  // keeps the resolved address.
  snprintf(text, sizeof text, "[ramka: %.60s]", shown ? shown + 3 : abs);
  flush(ps);
  pending_break(ps);
  put_str(ps, text);
  flush(ps);
  lv->link = saved;
}

// An object whose data is an image, as an img tag.
bool object_image(ParseState* ps, HtmlToken* t, std::string* attrs) {
  char data[1200], type[64];
  if (!get_attr(ps, t, "data", data, sizeof data, 0) || !data[0]) return false;
  bool image = false;
  // A declared type decides alone; the address is examined only when there is none.
  if (get_attr(ps, t, "type", type, sizeof type, 1) && type[0]) {
    image = !ci_ncmp(type, "image/", 6);
  } else if (!ci_ncmp(data, "data:image/", 11)) {
    image = true;
  } else {
    std::string d = data;
    // The query is cut before the extension is read, so "pic.PNG?x=1" gives "png".
    d = d.substr(0, d.find('?'));
    size_t dot = d.rfind('.');
    if (dot != std::string::npos && d.size() - dot - 1 < 8) {
      std::string ext = d.substr(dot + 1);
      for (char& c : ext) c = (char)(c >= 'A' && c <= 'Z' ? c + 32 : c);
      image = in_list(ext.c_str(), "png gif jpg jpeg bmp webp svg iff ilbm");
    }
  }
  if (!image) return false;
  *attrs = std::string(" src=\"") + data + "\" " + std::string(t->attr, (size_t)(t->attr_end - t->attr));
  return true;
}

// Radio streams named by the page's scripts, and the radio site's own bar, at the top of the body.
void radio_bars(ParseState* ps) {
  // Scripts are searched only while the js plugin is off. The first stream of an accepted kind
  // gets a link and ends the search.
  if (plug_on("radio") && !plug_on("js")) {
    for (int i = 0; i < ps->n_raw; i++) {
      if (!ps->raw_script[i]) continue;
      char url[600];
      if (!radio_find_stream(ps->raw_s[i], (size_t)(ps->raw_e[i] - ps->raw_s[i]), url, sizeof url)) continue;
      const int k = radio_url_kind(url);
      if (k != RADIO_KIND_MP3 && k != RADIO_KIND_PLS && k != RADIO_KIND_M3U) continue;
      std::string path = url;
      path = path.substr(0, path.find_first_of("?#"));
      // The last part of the path labels the link: "/live/main.mp3?x=1" shows "main.mp3". Without
      // a slash, rfind returns npos, adding 1 wraps to 0, and the whole text is used.
      const std::string seg = path.substr(path.rfind('/') + 1);
      char cap[120];
      snprintf(cap, sizeof cap, "%s %.60s", TR("[ Sluchaj radia ]"), seg.c_str());
      radio_link(ps, url, cap);
      break;
    }
  }
  // Independent of the scripts above: this bar depends only on the page's address, which may be
  // absent.
  const char* page = ps->opts ? ps->opts->page_url : nullptr;
  char name[100], link[1600];
  if (page && plug_radio_link(page, name, sizeof name, link, sizeof link))
    addon_bar(ps, TR("[ Sluchaj radia ]"), name, link);
}
