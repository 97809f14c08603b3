// The parse driver: document type and charset, the page's style sheet (built or kept from the last parse), the
// pre-scan of title, base, refresh and style sheets, the main pass over tags and text, and doc_from_text.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/charset.h"
#include "base/zone.h"
#include "engine/html_int.h"

// Turns page source or plain text into a Document of layout items. html_parse first settles what
// the style rules depend on (doctype mode, charset, page URL), then reuses or builds the style
// sheet, lets prescan read the head data and feed the sheet in source order, and only then styles
// the root and runs main_pass, which hands text and tags to the handlers. The parse state lives
// for one call, while the sheet can outlive it in g_kept and serve again when its key and the
// page's names still fit. Globals carry state between these steps, so two parses must not overlap.
int css_almost = 0;

namespace {

// Lies above the 24-bit colours 0 to 0xffffff, so "no background" cannot be mistaken for black.
constexpr uint64_t kNoBg = 0xff000000ull;

// Zeroed memory is the starting state: depth, counters and flags begin at 0, and only line_start
// needs setting. The caller owns the result and frees it when the parse ends; null means the zone
// had no room.
ParseState* state_new(Zone* zone, Document* doc) {
  ParseState* ps = (ParseState*)zone_calloc(zone, 1, sizeof(ParseState));
  if (!ps) return nullptr;
  ps->zone = zone;
  ps->doc = doc;
  ps->line_start = 1;
  return ps;
}

// The neutral look before the first run: runs past the table limit take it, never the first run's look.
void reserve_ts0(ParseState* ps) {
  ComputedStyle cs;
  css_root(&cs);
  // Has to be the first style asked for on a fresh state, so both entry points call this before
  // they put any text.
  tsid_d(ps, &cs, nullptr);
}

// The kept style sheet of the last parse and what it was built from.
struct KeptSheet {
  // Owns the memory of the sheet: destroying the zone ends the sheet too, so the two pointers are
  // set and cleared together.
  Zone* zone;
  CssSheet* sheet;
  uint32_t key;
  // The value of css_hover_cnt after the sheet was built; put back on reuse, because the style
  // sources are not parsed again then.
  int hover_cnt;
};
// An entry counts only while sheet is set. The key may be written earlier in a parse that ends up
// keeping nothing.
KeptSheet g_kept = {};

// Clearing the struct after the zone is gone keeps a later parse from finding a pointer into freed
// memory.
void kept_drop() {
  if (g_kept.zone) zone_destroy(g_kept.zone);
  g_kept = {};
}

// FNV-1a with the running value passed in, so pieces hashed one after another give the same result
// as their bytes joined: "ab" then "c" equals "a" then "bc".
uint32_t fnv(uint32_t h, const void* p, size_t n) {
  const unsigned char* b = (const unsigned char*)p;
  for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 16777619u;
  return h;
}

// Every switch that changes what the sheet holds, then the page URL and the style sources of the page.
uint32_t sheet_key(ParseState* ps, const char* s, const char* e) {
  const HtmlParseOpts* o = ps->opts;
  // Callbacks count only as present or absent, and the budget in steps of 1024 bytes: 1000000 and
  // 1000400 both give 976. A new option that changes the built sheet has to join this list, or a
  // sheet made under the old setting would be reused.
  const int32_t words[] = {o->viewport_w, css_quirks, css_hover_on, css_prefers_dark, o->fetch_css != nullptr,
                           o->hide_css_cb != nullptr, o->xml, css_vh, css_grad_on, css_grid_on, (int32_t)o->latin2,
                           (int32_t)(o->style_budget >> 10), o->max_sheets, o->adblock};
  uint32_t h = fnv(0x811c9dc5u, words, sizeof words);
  if (o->page_url) h = fnv(h, o->page_url, strlen(o->page_url));
  for (const char* p = s; p < e;) {
    const char* q = (const char*)memchr(p, '<', (size_t)(e - p));
    if (!q) break;
    // Script bodies are stepped over, so a "<style" inside a script string does not change the
    // key.
    if (e - q > 7 && !ci_ncmp(q, "<script", 7) && !html_alnum((unsigned char)q[7])) {
      const char* c = find_close(q + 7, e, "script");
      p = c < e ? c + 2 : e;
      continue;
    }
    if (e - q > 6 && !ci_ncmp(q, "<style", 6) && !html_alnum((unsigned char)q[6])) {
      const char* c = find_close(q + 6, e, "style");
      // Starts just after the '<', so the tag's attributes, such as media, count as well as the
      // rules up to the end tag.
      h = fnv(h, q + 1, (size_t)(c - q - 1));
      p = c < e ? c + 2 : e;
      continue;
    }
    if (e - q > 5 && (!ci_ncmp(q, "<link", 5) || !ci_ncmp(q, "<base", 5)) && !html_alnum((unsigned char)q[5])) {
      const char* g = skip_to_gt(q, e);
      // A base tag counts because it changes what the sheet links after it resolve to.
      h = fnv(h, q, (size_t)(g - q));
      p = g;
      continue;
    }
    p = q + 1;
  }
  return h;
}

// ---------------------------------------------------------------------------------------------------------------
// The page-name scan: names a page can be matched by, for the sheet's name filter.

bool name_char(unsigned char c) { return html_alnum(c) || c == '-' || c == '.' || c == '_'; }

// Works on raw bytes without building tokens: a '<' before a letter starts a tag name, and each
// '=' is read backwards for the attribute name and forwards for the value. Text or script that
// looks like an attribute therefore adds names as well. Names carry a prefix by sort: '<' for
// tags, '@' for data and aria attributes, none for classes and ids.
void scan_names(CssSheet* sheet, const char* s, const char* e) {
  char buf[128];
  for (const char* p = s; p < e; p++) {
    if (*p == '<' && p + 1 < e && html_alpha((unsigned char)p[1])) {
      const char* q = p + 1;
      size_t n = 0;
      bool dash = false;
      buf[n++] = '<';
      while (q < e && name_char((unsigned char)*q)) {
        // Keeps the '<' and up to 96 characters; the rest of a longer name is read but dropped.
        if (n < 97) {
          char c = *q;
          if (c >= 'A' && c <= 'Z') c += 32;
          buf[n++] = c;
        }
        dash |= *q == '-';
        q++;
      }
      // Only tag names with a dash are noted, so "<my-card" goes in and "<div" does not.
      if (dash && n <= 97) css_filter_add(sheet, buf, (int)n);
      continue;
    }
    if (*p != '=') continue;
    // Steps back over spaces first, so class = "a" is found like class="a".
    const char* ne = p;
    while (ne > s && html_space((unsigned char)ne[-1])) ne--;
    const char* ns = ne;
    while (ns > s && (html_alnum((unsigned char)ns[-1]) || ns[-1] == '-' || ns[-1] == '_')) ns--;
    const size_t nl = (size_t)(ne - ns);
    // The character before the name is read next, so a name that touches the start of the range is
    // passed over.
    if (!nl || ns == s) continue;
    const char before = ns[-1];
    const char* v = p + 1;
    while (v < e && html_space((unsigned char)*v)) v++;
    const char* ve;
    if (v < e && (*v == '"' || *v == '\'')) {
      const char* c = (const char*)memchr(v + 1, *v, (size_t)(e - v - 1));
      // A value whose quote is never closed runs to the end of the source.
      ve = c ? c : e;
      v++;
    } else {
      ve = v;
      while (ve < e && !html_space((unsigned char)*ve) && *ve != '>') ve++;
    }
    // A quote may stand directly before the name, as in title="x"class="y".
    const bool ws_or_quote = html_space((unsigned char)before) || before == '"' || before == '\'';
    if (ieq_n(ns, nl, "class") && ws_or_quote) {
      for (const char* w = v; w < ve;) {
        while (w < ve && html_space((unsigned char)*w)) w++;
        size_t n = 0;
        while (w < ve && !html_space((unsigned char)*w)) {
          // Only this entity is undone here: class="a&amp;b c" adds "a&b" and "c". Each name is
          // cut at 96 bytes.
          if (ve - w >= 5 && !memcmp(w, "&amp;", 5)) {
            if (n < 96) buf[n++] = '&';
            w += 5;
            continue;
          }
          if (n < 96) buf[n++] = *w;
          w++;
        }
        if (n) css_filter_add(sheet, buf, (int)n);
      }
    } else if (ieq_n(ns, nl, "id") && ws_or_quote) {
      size_t n = (size_t)(ve - v);
      if (n) css_filter_add(sheet, v, (int)(n > 96 ? 96 : n));
    } else if (nl >= 6 && nl <= 46 && html_space((unsigned char)before) &&
               (!ci_ncmp(ns, "data-", 5) || !ci_ncmp(ns, "aria-", 5))) {
      size_t n = 0;
      buf[n++] = '@';
      for (size_t i = 0; i < nl; i++) {
        char c = ns[i];
        buf[n++] = (c >= 'A' && c <= 'Z') ? char(c + 32) : c;
      }
      css_filter_add(sheet, buf, (int)n);
      const size_t vl = (size_t)(ve - v);
      // data-state="open" adds "@data-state" and then "@data-state=open", 11 + 1 + 4 = 16 bytes.
      // With a value of 36 bytes the sum is 48, and only the name goes in.
      if (vl < 40 && n + 1 + vl < 48) {
        buf[n++] = '=';
        memcpy(buf + n, v, vl);
        css_filter_add(sheet, buf, (int)(n + vl));
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Targets a page may write: on a network page only web targets and fragments; the browser's own link formats
// and commands are never taken from a page.

bool scheme_is(const char* u, const char* s) { return !ci_ncmp(u, s, strlen(s)); }

}  // namespace

// Returns nonzero when a target may be used. The order of tests matters: the browser's own formats
// are refused even without a page URL, whereas other schemes are limited only once page_ok is set.
// So "mailto:x" passes on a page without a URL and is refused on one with it.
int safe_target(ParseState* ps, const char* url) {
  if (!url) return 0;
  // The browser's own pages are built from escaped values: their links and commands are its own.
  if (ps->opts && ps->opts->own_page) return 1;
  while (*url == ' ' || *url == '\t' || *url == '\n' || *url == '\r') url++;
  if (scheme_is(url, "korvane-")) return 0;
  if (scheme_is(url, "about:")) {
    const char* a = url + 6;
    if (strchr(a, '?') || scheme_is(a, "set") || scheme_is(a, "passwords") || scheme_is(a, "history")) return 0;
  }
  if (!ps->page_ok || url[0] == '#' || !url[0]) return 1;
  // A written scheme on a network page must be a web one; a reference without one resolves to the page's.
  const char* c = url;
  while (html_alnum((unsigned char)*c) || *c == '+' || *c == '-' || *c == '.') c++;
  // No colon right after the leading scheme characters means a relative reference: in "a/b:c" the
  // scan stops at the slash, so the target is accepted.
  if (*c != ':' || c == url) return 1;
  return scheme_is(url, "http:") || scheme_is(url, "https:") || scheme_is(url, "ftp:") || scheme_is(url, "data:");
}

namespace {

// ---------------------------------------------------------------------------------------------------------------
// Pre-scan: title, base, refresh and style sheets, before the pass.

void prescan(ParseState* ps, const char* s, const char* e) {
  // Handles the elements in source order, so rules from style blocks and linked sheets reach the
  // sheet in the order in which the cascade ranks them.
  Document* d = ps->doc;
  const HtmlParseOpts* o = ps->opts;
  for (const char* p = s; p < e;) {
    const char* q = (const char*)memchr(p, '<', (size_t)(e - p));
    if (!q || q + 1 >= e) break;
    // Skipped whole, so sheets and titles that are commented out have no effect.
    if (e - q >= 4 && !memcmp(q, "<!--", 4)) {
      p = skip_comment(q, e);
      continue;
    }
    if (!html_alpha((unsigned char)q[1])) {
      p = q + 1;
      continue;
    }
    HtmlToken t;
    memset(&t, 0, sizeof t);
    const char* n = q + 1;
    size_t nl = 0;
    while (n < e && (html_alnum((unsigned char)*n) || *n == '-' || *n == ':')) {
      // The token was zeroed and at most 63 characters are stored, so the name stays terminated
      // even when cut.
      if (nl < 63) t.name[nl++] = (char)(*n >= 'A' && *n <= 'Z' ? *n + 32 : *n);
      n++;
    }
    const char* gt = skip_to_gt(n, e);
    t.attr = n;
    t.attr_end = gt > n && gt[-1] == '>' ? gt - 1 : gt;
    p = gt;
    if (is(t.name, "script")) {
      const char* c = find_close(gt, e, "script");
      // Notes where the raw content lies, for the first 64 script and style elements together.
      // Later ones are skipped over just the same, only without an entry.
      if (ps->n_raw < 64) {
        ps->raw_script[ps->n_raw] = 1;
        ps->raw_s[ps->n_raw] = gt;
        ps->raw_e[ps->n_raw++] = c;
      }
      p = c < e ? skip_to_gt(c, e) : e;
      continue;
    }
    if (is(t.name, "title")) {
      const char* c = find_close(gt, e, "title");
      // The first title that leaves any text wins; an empty one lets a later one fill it.
      if (!d->title[0]) {
        char tmp[256];
        attr_decode(gt, (size_t)(c - gt), tmp, sizeof tmp, ps, 0);
        size_t k = 0;
        bool sp = false;
        for (const char* r = tmp; *r && k < 127; r++) {
          if (html_space((unsigned char)*r) || (unsigned char)*r == 0xa0) {
            // Remembers a blank instead of writing it, so runs shrink to one space and blanks at
            // either end vanish: "  A \n B " becomes "A B".
            sp = k > 0;
            continue;
          }
          if (sp && k < 126) d->title[k++] = ' ';
          sp = false;
          d->title[k++] = *r;
        }
        d->title[k] = 0;
      }
      p = c < e ? skip_to_gt(c, e) : e;
      continue;
    }
    if (is(t.name, "base")) {
      char href[1200], out[1024];
      if (get_attr(ps, &t, "href", href, sizeof href, 1) && href[0]) {
        if (ps->page_ok) resolve(ps, href, out, sizeof out);
        else if (snprintf(out, sizeof out, "%s", href) >= (int)sizeof out) out[0] = 0;  // a cut URL is no base
        UrlParts u;
        // A base that does not parse leaves the page URL in force.
        if (safe_target(ps, href) && url_parse(out, &u) &&
            (!strcmp(u.scheme, "http") || !strcmp(u.scheme, "https") || !strcmp(u.scheme, "ftp"))) {
          snprintf(d->base_url, sizeof d->base_url, "%s", out);
          // From here on the base stands in for the page URL, so references after the tag resolve
          // against it. Setting page_ok also puts the scheme limits of safe_target in force on a
          // page that had no URL.
          ps->page = u;
          ps->page_ok = 1;
        }
      }
      continue;
    }
    // Closed once a target is stored, so the first usable refresh wins. For "5; url='next.html'"
    // the delay is 5 and the target next.html; a bare "30" has no separator and stores nothing.
    if (is(t.name, "meta") && !d->refresh_url[0]) {
      char he[32], content[1400];
      if (get_attr(ps, &t, "http-equiv", he, sizeof he, 1) && !ci_ncmp(he, "refresh", 8) &&
          get_attr(ps, &t, "content", content, sizeof content, 1)) {
        int delay = atoi(content);
        const char* c = content + strcspn(content, ";,");
        if (*c) {
          while (*c == ';' || *c == ',' || *c == ' ') c++;
          if (!ci_ncmp(c, "url", 3)) {
            c += 3;
            while (*c == ' ') c++;
            if (*c == '=') {
              c++;
              while (*c == ' ') c++;
              if (*c == '"' || *c == '\'') c++;
              char tgt[1200];
              snprintf(tgt, sizeof tgt, "%s", c);
              size_t tl = strlen(tgt);
              while (tl && (tgt[tl - 1] == ' ' || tgt[tl - 1] == '"' || tgt[tl - 1] == '\'')) tgt[--tl] = 0;
              if (tl >= 1 && tl <= 1199 && safe_target(ps, tgt)) {
                char out[1024];
                resolve(ps, tgt, out, sizeof out);
                // Tested again after resolving, because the final URL is what gets stored. A bare
                // fragment is not taken as a refresh.
                if (safe_target(ps, out) && out[0] != '#') {
                  snprintf(d->refresh_url, sizeof d->refresh_url, "%s", out);
                  d->refresh_delay = (uint32_t)(delay < 0 ? 0 : delay);
                }
              }
            }
          }
        }
      }
      continue;
    }
    if (!ps->sheet) continue;
    if (is(t.name, "style")) {
      const char* c = find_close(gt, e, "style");
      if (ps->n_raw < 64) {
        ps->raw_s[ps->n_raw] = gt;
        ps->raw_e[ps->n_raw++] = c;
      }
      char media[256];
      // A reused sheet already holds these rules; parsing them again would add them twice. The raw
      // range above is noted either way.
      if (!ps->sheet_reused &&
          (!get_attr(ps, &t, "media", media, sizeof media, 1) || css_media(ps->sheet, media)))
        css_parse(ps->sheet, gt, (size_t)(c - gt));
      p = c < e ? skip_to_gt(c, e) : e;
      continue;
    }
    // The limit counts sheets handed to the callback, whatever the callback makes of them; 0 means
    // 96.
    if (is(t.name, "link") && o->fetch_css && !ps->sheet_reused && ps->n_sheets < (o->max_sheets ? o->max_sheets : 96)) {
      char rel[128], as[32], onload[256], media[256], href[1200];
      get_attr(ps, &t, "rel", rel, sizeof rel, 1);
      for (char* r = rel; *r; r++)
        if (*r >= 'A' && *r <= 'Z') *r += 32;
      bool sheet = strstr(rel, "stylesheet") != nullptr;
      // Counts the pattern of a preload link whose onload handler turns it into a style sheet,
      // since that handler would otherwise have to run first. Comparing 6 characters includes the
      // terminator, so "as" must be exactly "style".
      if (strstr(rel, "preload") && get_attr(ps, &t, "as", as, sizeof as, 1) && !ci_ncmp(as, "style", 6) &&
          get_attr(ps, &t, "onload", onload, sizeof onload, 1) && strstr(onload, "stylesheet"))
        sheet = true;
      if (!sheet || strstr(rel, "alternate")) continue;
      if (get_attr(ps, &t, "media", media, sizeof media, 1) && !css_media(ps->sheet, media)) continue;
      if (get_attr(ps, &t, "disabled", nullptr, 0, 1)) continue;
      if (!get_attr(ps, &t, "href", href, sizeof href, 1) || !href[0]) continue;
      if (link_again(gt, e, href)) continue;
      char url[1200];
      resolve(ps, href, url, sizeof url);
      const uint64_t hsh = css_hash(url, strlen(url));
      bool seen = false;
      // Compared after resolving, so "a.css" and "./a.css" count as one sheet if they resolve
      // alike. The table holds 96 hashes; sheets past that are counted but not remembered.
      for (int i = 0; i < ps->n_sheets && i < 96; i++) seen |= ps->sheet_hash[i] == hsh;
      if (seen) continue;
      if (ps->n_sheets < 96) ps->sheet_hash[ps->n_sheets] = hsh;
      ps->n_sheets++;
      o->fetch_css(o->cb_ctx, url, ps->sheet);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// The root element's style before the pass.

void root_style(ParseState* ps) {
  // Level 0 and element 0 both stand for the html element. It gets its style here, ahead of the
  // pass, because rem sizes and the root background depend on it.
  ParseLevel* root = &ps->lv[0];
  css_root(&root->cs);
  snprintf(root->tag, sizeof root->tag, "html");
  ElementRecord* el = &ps->el[0];
  css_el_init(el);
  el->tag = css_hash("html", 4);
  snprintf(el->name, sizeof el->name, "html");
  css_apply(ps->opts->ua_sheet, ps->sheet, ps->el, 0, nullptr, nullptr, &root->cs);
  // Sizes from 6 to 64 px are taken as 1rem: a root font of 10 px gives 10, while one of 100 px
  // falls back to 16.
  css_rem_px = root->cs.font_px >= 6 && root->cs.font_px <= 64 ? root->cs.font_px : 16;
  html_root_bg(ps, &root->cs);
  root->fills_vh = root->cs.height_pct >= 100 && !root->cs.height_px;
}

void doctype(const char* s, const char* e, ParseState* ps) {
  css_quirks = 1;
  css_almost = 0;
  const char* lim = e - s > 1024 ? s + 1024 : e;
  for (const char* p = s; p + 9 <= lim; p++) {
    if (p[0] != '<' || p[1] != '!' || ci_ncmp(p + 2, "doctype", 7)) continue;
    char d[200];
    size_t n = 0;
    for (const char* q = p + 2; q < e && *q != '>' && n < 199; q++) d[n++] = (char)(*q >= 'A' && *q <= 'Z' ? *q + 32 : *q);
    d[n] = 0;
    ps->doctype_seen = 1;
    // The match is 13 characters long, so index 13 is the one right after it; a closing quote
    // there means the identifier ends at that point.
    const char* h401 = strstr(d, "html 4.01//en");
    if ((!strstr(d, "public") && strstr(d, "html")) || strstr(d, "xhtml") || strstr(d, "strict") ||
        (h401 && h401[13] == '"' && !strstr(d, "transitional") && !strstr(d, "frameset")) ||
        (strstr(d, "transitional") && strstr(d, "http://")))
      css_quirks = 0;
    if (!css_quirks && (strstr(d, "transitional") || strstr(d, "frameset")) && strstr(d, "public")) css_almost = 1;
    return;
  }
}

// Opens a body for content that comes without the tag. It acts once, and only at the root level;
// body_seen is set before handle_open so that the body is not opened again from within.
void implicit_body(ParseState* ps, const char* at) {
  if (ps->body_seen || ps->depth != 0) return;
  ps->body_seen = 1;
  HtmlToken t;
  memset(&t, 0, sizeof t);
  snprintf(t.name, sizeof t.name, "body");
  // An empty attribute range, so attribute lookups find nothing.
  t.attr = t.attr_end = at;
  handle_open(ps, &t, at, ps->src_end);
}

void emit_text(ParseState* ps, const char* s, const char* e) {
  if (s >= e) return;
  // Blank text, such as line breaks between head tags, does not open the body.
  if (!ps->body_seen && ps->depth == 0 && text_nonspace(s, e)) implicit_body(ps, s);
  text_run(ps, s, e);
}

void main_pass(ParseState* ps) {
  const char* p = ps->src;
  const char* e = ps->src_end;
  // Start of the text not yet handed on, while p is where the search continues. The two part only
  // at a '<' that starts no tag, so "a < b" goes out as one run.
  const char* text = p;
  const bool xml = ps->opts && ps->opts->xml;
  while (p < e && !ps->oom) {
    const char* q = (const char*)memchr(p, '<', (size_t)(e - p));
    if (!q || q + 1 >= e) break;
    if (e - q >= 4 && !memcmp(q, "<!--", 4)) {
      emit_text(ps, text, q);
      p = text = skip_comment(q, e);
      continue;
    }
    if (q[1] == '!' || q[1] == '?') {
      emit_text(ps, text, q);
      p = text = skip_to_gt(q + 1, e);
      continue;
    }
    const bool end_tag = q[1] == '/';
    const char* n = q + 1 + (end_tag ? 1 : 0);
    if (n >= e || !html_alpha((unsigned char)*n)) {
      p = q + 1;
      continue;
    }
    emit_text(ps, text, q);
    if (ps->oom) break;
    HtmlToken t;
    memset(&t, 0, sizeof t);
    size_t nl = 0;
    while (n < e && (html_alnum((unsigned char)*n) || *n == ':' || *n == '-')) {
      if (nl < 63) t.name[nl++] = (char)(*n >= 'A' && *n <= 'Z' ? *n + 32 : *n);
      n++;
    }
    t.name[nl] = 0;
    // "svg:rect" has 8 characters; moving 8 - 3 = 5 bytes brings "rect" and its terminator to the
    // front.
    if (xml && nl > 4 && !memcmp(t.name, "svg:", 4)) memmove(t.name, t.name + 4, nl - 3);
    const char* gt = skip_to_gt(n, e);
    t.attr = n;
    t.attr_end = gt > n && gt[-1] == '>' ? gt - 1 : gt;
    t.end_tag = end_tag;
    const bool slash = t.attr_end > t.attr && t.attr_end[-1] == '/';
    const bool dash = strchr(t.name, '-') != nullptr;
    const int kind = tag_kind(t.name);
    // The slash counts only for kind 1 names without a dash; on others it is ignored here, and in
    // XML it is dealt with after the element is opened.
    if (slash && !dash && kind == 1) t.self_close = 1;
    text = p = gt;
    if (end_tag) {
      // Pending text belongs inside the element, so it has to go out before the level closes.
      flush(ps);
      handle_close(ps, t.name);
      continue;
    }
    if (is(t.name, "body")) ps->body_seen = 1;
    else if (!ps->body_seen && ps->depth == 0 &&
             !in_list(t.name, "html head title meta link style script base noscript template"))
      implicit_body(ps, q);
    if (ps->oom) break;
    const int before = ps->depth;
    // The handler returns where to go on, which may lie beyond the tag when it has consumed the
    // content itself.
    p = text = handle_open(ps, &t, gt, e);
    // In XML a slash ends any element, so the level just opened, before + 1, is closed at once.
    // The depth test matters: if no level was opened, there is nothing to close.
    if (xml && slash && (kind != 1 || dash) && ps->depth > before) {
      flush(ps);
      close_to(ps, before + 1);
      continue;
    }
    if (ps->depth > before) put_before(ps);
  }
  // The rest after the last handled tag, including a lone '<' at the very end, goes out as text.
  if (!ps->oom) {
    if (!ps->body_seen && text_nonspace(text, e)) implicit_body(ps, text);
    emit_text(ps, text, e);
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------

Document* doc_from_text(Zone* zone, const char* title, const char* text, int latin2) {
  // Lays plain text out on the root level alone: no tags, sheet or options. ps->opts stays null on
  // this path, so helpers shared with html_parse must test it. Null text gives an empty document,
  // and null is returned only when the document or the state cannot be allocated.
  Document* doc = doc_new(zone);
  if (!doc) return nullptr;
  ParseState* ps = state_new(zone, doc);
  if (!ps) {
    zone_free(doc);
    return nullptr;
  }
  if (!text) text = "";
  const size_t len = strlen(text);
  ps->charset = cs_detect(nullptr, text, len);
  ps->latin2 = latin2;
  doc->utf8 = ps->charset == CS_UTF8;
  css_root(&ps->lv[0].cs);
  ps->lv[0].cs.white_space = 1;
  ps->lv[0].cs.mono = 1;
  snprintf(ps->lv[0].tag, sizeof ps->lv[0].tag, "html");
  dyn_reset();
  reserve_ts0(ps);
  bsid(ps, kNoBg, 0, 0, 1);
  if (title) snprintf(doc->title, sizeof doc->title, "%.127s", title);
  const char* p = text;
  const char* end = text + len;
  while (p < end && !ps->oom) put_char(ps, cs_next(ps->charset, &p, end));
  flush(ps);
  zone_free(ps);
  return doc;
}

Document* html_parse(Zone* zone, const char* src, size_t len, const HtmlParseOpts* opts) {
  // Static because the state keeps a pointer to it. Its zero style_budget means a parse without a
  // style sheet.
  static const HtmlParseOpts kNone = {};
  if (!opts) opts = &kNone;
  Document* doc = doc_new(zone);
  if (!doc) return nullptr;
  hasm_clear();
  css_attr_cache_clear();
  ParseState* ps = state_new(zone, doc);
  if (!ps) {
    zone_free(doc);
    return nullptr;
  }
  ps->opts = opts;
  g_la_ps = ps;
  ps->abl = (CssAbl*)zone_calloc(zone, HTML_LEVELS, sizeof(CssAbl));
  ps->reserve = (LayoutItem*)zone_calloc(zone, 256, sizeof(LayoutItem));
  // If the block could not be had, the count is 0 and the parse goes on without a reserve.
  ps->n_reserve = ps->reserve ? 256 : 0;
  dyn_reset();
  if (!src) len = 0;
  const char* s = src ? src : "";
  const char* e = s + len;
  ps->src = s;
  ps->src_end = e;
  html_src_start_cur = s;
  ps->has_kvbx = find_ci(s, e, "data-kvbx=\"") != nullptr;
  // Has to come before sheet_key and any rule parsing, since css_quirks is part of the key.
  doctype(s, e, ps);
  if (opts->page_url) {
    const char* h = strchr(opts->page_url, '#');
    // "page#top" gives the hash of "top"; a bare '#' leaves it at 0.
    if (h && h[1]) ps->target_hash = css_hash(h + 1, strlen(h + 1));
  }
  ps->charset = cs_detect(opts->charset, s, len);
  ps->latin2 = (int)opts->latin2;
  doc->utf8 = ps->charset == CS_UTF8;
  doc->page_bg = 0xffffff;
  doc->page_fg = 0;
  if (opts->page_url) ps->page_ok = url_parse(opts->page_url, &ps->page);
  bsid(ps, kNoBg, 0, 0, 1);
  reserve_ts0(ps);
  // Moves only the start of the parsed source past the byte order mark; charset detection above
  // has still seen it.
  if (len >= 3 && !memcmp(s, "\xef\xbb\xbf", 3)) ps->src = s + 3;
  Zone* css_zone = nullptr;
  if (opts->style_budget) {
    uint32_t key = 0;
    if (opts->css_keep) {
      key = sheet_key(ps, ps->src, e);
      if (g_kept.sheet && g_kept.key == key) {
        // An equal key is not enough, because text outside the style tags may bring new class or
        // tag names. The page is scanned against the kept sheet, and a single miss leads to a
        // rebuild.
        css_filter_chk = g_kept.sheet;
        css_filter_miss = 0;
        scan_names(g_kept.sheet, ps->src, e);
        css_filter_chk = nullptr;
        if (!css_filter_miss) {
          ps->sheet = g_kept.sheet;
          css_zone = g_kept.zone;
          ps->sheet_reused = 1;
          css_hover_cnt = g_kept.hover_cnt;
          css_sheet_reuse();
        }
      }
    }
    if (!ps->sheet_reused) {
      // Frees the old sheet before the new zone is created, so the two do not take up memory at
      // the same time.
      kept_drop();
      const int vw = opts->viewport_w > 0 ? opts->viewport_w : 640;
      css_zone = zone_create("css", opts->style_budget + 32768);
      if (css_zone) ps->sheet = css_new(css_zone, vw, opts->style_budget);
      if (!ps->sheet && css_zone) {
        zone_destroy(css_zone);
        css_zone = nullptr;
      }
      // The root_style of an earlier page may have left its own size here; until the new root font
      // is known, 16 applies.
      css_rem_px = 16;
      if (ps->sheet) {
        if (opts->css_keep && opts->style_budget >= (1u << 20)) css_sheet_track(ps->sheet);
        // The names must be in before any rules arrive, because the filter decides by them.
        scan_names(ps->sheet, ps->src, e);
        if (opts->hide_css_cb) opts->hide_css_cb(opts->cb_ctx, ps->sheet);
        // Goes over the inline style blocks once ahead of prescan, so a variable defined in a
        // later block is known when an earlier one is parsed.
        for (const char* p = ps->src; p < e;) {
          const char* q = find_ci(p, e, "<style");
          if (!q) break;
          if (q + 6 < e && (q[6] == '>' || q[6] == ' ')) {
            const char* gt = skip_to_gt(q + 6, e);
            const char* c = find_close(gt, e, "style");
            css_prescan_vars(ps->sheet, gt, (size_t)(c - gt));
            p = c;
          } else {
            p = q + 6;
          }
        }
      }
    }
    if (ps->sheet) g_kept.key = key;
  }
  // Runs with a reused sheet or none as well, since title, base, refresh and the raw ranges belong
  // to this page.
  prescan(ps, ps->src, e);
  if (ps->sheet) {
    doc->n_rules = (uint32_t)css_rules(ps->sheet);
    doc->n_breakpoints = (uint32_t)css_breakpoints(ps->sheet, doc->breakpoints, 64);
    doc->style_w = (uint32_t)ps->sheet->viewport_w;
    doc->style_bytes = css_bytes(ps->sheet);
  }
  // Measured after the sheet is complete and before the first element is styled. If the pass
  // raises it from, say, 400000 to 400064 bytes, the sheet is not kept.
  const uint64_t css_used = css_zone ? zone_used(css_zone) : 0;
  root_style(ps);
  root_box_start(ps);
  main_pass(ps);
  if (!ps->oom) {
    flush(ps);
    vbar_emit(ps);
  }
  flush(ps);
  // Closes what the page left open down to the root, which root_box_end finishes below. Text is
  // flushed first so that it stays inside its element.
  close_to(ps, 1);
  for (int i = 0; i < 3; i++)
    if (g_dyn_set[i]) doc->dyn_sizes[i] = g_dyn_px[i];
  root_box_end(ps);
  if (ps->m_pos > 0 && ps->m_content && !ps->oom) {
    ps->m_pending = 1;
    pending_break(ps);
  }
  if (ps->oom) balance(ps);
  // The sheet is kept only when this parse left it as it was built: what the pass adds to its zone (custom
  // property lists of elements) belongs to this page.
  const bool keep = opts->css_keep && ps->sheet && !ps->oom && zone_used(css_zone) == css_used;
  if (keep) {
    g_kept.zone = css_zone;
    g_kept.sheet = ps->sheet;
    g_kept.hover_cnt = css_hover_cnt;
  } else {
    // When the reused sheet is given up, the record must be cleared before its zone is destroyed,
    // or the next kept_drop would destroy it again.
    if (css_zone == g_kept.zone) g_kept = {};
    if (css_zone) zone_destroy(css_zone);
  }
  // These globals refer to data of this parse and are cleared before the state is freed.
  css_set_abl(nullptr, nullptr);
  css_has_sub = nullptr;
  css_hover_el = nullptr;
  g_la_ps = nullptr;
  for (ParseLevel& lv : ps->lv)
    if (lv.kid_more) zone_free(lv.kid_more);
  zone_free(ps->abl);
  if (ps->n_reserve == 256) zone_free(ps->reserve);  // untouched: nothing of it is in the list
  zone_free(ps);
  return doc;
}

// Lets markup from outside the page source add its names by the same rules; a null sheet or an
// empty range does nothing.
void html_scan_names(CssSheet* sheet, const char* start, const char* end) {
  if (sheet && start && end > start) scan_names(sheet, start, end);
}
