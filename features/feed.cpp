// Feeds: a tolerant scanner over RSS 2.0, RSS 1.0 and Atom that looks for tags by name, the feed page, the
// start page's text lines and feed links in HTML pages.
#include "features/feed.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "base/charset.h"
#include "base/lang.h"
#include "base/zone.h"
#include "features/svc_text.h"

namespace {

constexpr size_t kContentMax = 32768;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_delim(char c) { return is_ws(c) || c == '/' || c == '>'; }

const char* find(const char* from, const char* end, const char* what) {
  const size_t n = strlen(what);
  if (!from || end < from || size_t(end - from) < n) return nullptr;
  return static_cast<const char*>(memmem(from, size_t(end - from), what, n));
}

// "<" + name followed by a delimiter, within [from, end).
const char* tag(const char* from, const char* end, const char* name) {
  const size_t n = strlen(name);
  for (const char* p = from; p && p < end;) {
    p = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
    if (!p || size_t(end - p) < n + 2) return nullptr;
    if (memcmp(p + 1, name, n) == 0 && is_delim(p[1 + n])) return p;
    p++;
  }
  return nullptr;
}

// The end tag "</name" followed by '>' or white space.
const char* end_tag(const char* from, const char* end, const char* name) {
  const size_t n = strlen(name);
  for (const char* p = from; p && p < end;) {
    p = find(p, end, "</");
    if (!p || size_t(end - p) < n + 3) return nullptr;
    if (memcmp(p + 2, name, n) == 0 && (p[2 + n] == '>' || is_ws(p[2 + n]))) return p;
    p += 2;
  }
  return nullptr;
}

// Decodes the five XML entities and numeric references in place; returns the new length. A reference can never
// be shorter than its UTF-8 form, so the text only shrinks.
size_t unent(char* s, size_t n) {
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    if (s[i] != '&') {
      s[o++] = s[i++];
      continue;
    }
    size_t j = i + 1;
    while (j < n && j - i - 1 < 10 && s[j] != ';' && s[j] != '&') j++;
    const size_t k = j - i - 1;  // characters between '&' and ';'
    if (j >= n || s[j] != ';' || k == 0 || k > 9) {
      s[o++] = s[i++];
      continue;
    }
    const char* e = s + i + 1;
    char rep[4];
    int rn = 0;
    if (k == 2 && !memcmp(e, "lt", 2)) rep[rn++] = '<';
    else if (k == 2 && !memcmp(e, "gt", 2)) rep[rn++] = '>';
    else if (k == 3 && !memcmp(e, "amp", 3)) rep[rn++] = '&';
    else if (k == 4 && !memcmp(e, "quot", 4)) rep[rn++] = '"';
    else if (k == 4 && !memcmp(e, "apos", 4)) rep[rn++] = '\'';
    else if (e[0] == '#' && k >= 2) {
      const bool hex = e[1] == 'x' || e[1] == 'X';
      size_t d = hex ? 2 : 1;
      uint32_t v = 0;
      bool ok = d < k;
      for (; ok && d < k; d++) {
        const char c = e[d];
        int dv;
        if (c >= '0' && c <= '9') dv = c - '0';
        else if (hex && c >= 'a' && c <= 'f') dv = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') dv = c - 'A' + 10;
        else {
          ok = false;
          break;
        }
        v = v * (hex ? 16 : 10) + uint32_t(dv);
      }
      if (ok && v) rn = svc_utf8(v, rep);
    }
    if (!rn) {
      s[o++] = s[i++];
      continue;
    }
    memcpy(s + o, rep, size_t(rn));
    o += size_t(rn);
    i = j + 1;
  }
  return o;
}

struct Text {
  char* p;  // in the zone, NUL-terminated; null when absent
  size_t n;
};

void drop(Text* t) {
  zone_free(t->p);
  t->p = nullptr;
  t->n = 0;
}

// The text of the first element of that name in [from, end).
Text text_of(Zone* zone, const char* from, const char* end, const char* name) {
  Text t{nullptr, 0};
  const char* p = tag(from, end, name);
  if (!p) return t;
  const char* gt = static_cast<const char*>(memchr(p, '>', size_t(end - p)));
  if (!gt || gt[-1] == '/') return t;
  const char* s = gt + 1;
  const char* close = end_tag(s, end, name);
  if (!close) close = end;
  while (s < close && is_ws(*s)) s++;
  const char* e = close;
  bool cdata = false;
  if (size_t(close - s) >= 9 && !memcmp(s, "<![CDATA[", 9)) {
    s += 9;
    const char* ce = find(s, end, "]]>");
    e = ce ? ce : close;
    cdata = true;
  }
  if (e < s) e = s;
  t.p = static_cast<char*>(zone_alloc(zone, uint64_t(e - s) + 1));
  if (!t.p) return t;
  memcpy(t.p, s, size_t(e - s));
  t.n = cdata ? size_t(e - s) : unent(t.p, size_t(e - s));
  while (t.n && is_ws(t.p[t.n - 1])) t.n--;
  t.p[t.n] = 0;
  return t;
}

Text text_first(Zone* zone, const char* from, const char* end, const char* a, const char* b, const char* c) {
  for (const char* name : {a, b, c}) {
    if (!name) break;
    Text t = text_of(zone, from, end, name);
    if (t.p && t.n) return t;
    drop(&t);
  }
  return Text{nullptr, 0};
}

// The value of name="..." within the tag at p (up to its '>'), entities decoded; 0 when absent.
int attr(const char* p, const char* end, const char* name, char* out, size_t size) {
  if (!size) return 0;
  out[0] = 0;
  const char* gt = static_cast<const char*>(memchr(p, '>', size_t(end - p)));
  if (!gt) gt = end;
  const size_t n = strlen(name);
  for (const char* q = p; q + n + 3 <= gt; q++) {
    if (!is_ws(*q) || memcmp(q + 1, name, n) != 0 || q[1 + n] != '=' || q[2 + n] != '"') continue;
    const char* v = q + n + 3;
    const char* ve = static_cast<const char*>(memchr(v, '"', size_t(gt - v)));
    if (!ve) ve = gt;
    size_t k = size_t(ve - v);
    if (k > size - 1) k = size - 1;
    memcpy(out, v, k);
    k = unent(out, k);
    out[k] = 0;
    return 1;
  }
  return 0;
}

bool has(const char* s, const char* what) { return s && strstr(s, what) != nullptr; }

// The "encoding" of an XML declaration at the very start (after a byte order mark), searched in 200 bytes.
void xml_encoding(const char* body, size_t len, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  size_t start = len >= 3 && !memcmp(body, "\xEF\xBB\xBF", 3) ? 3 : 0;
  if (len < start + 5 || memcmp(body + start, "<?xml", 5) != 0) return;
  const char* end = body + (len < 200 ? len : 200);
  const char* e = find(body, end, "encoding=");
  if (!e) return;
  e += 9;
  if (e < end && (*e == '"' || *e == '\'')) e++;
  size_t k = 0;
  while (e + k < end && e[k] != '"' && e[k] != '\'' && e[k] != '?' && k + 1 < size) k++;
  memcpy(out, e, k);
  out[k] = 0;
}

bool detect(const char* body, size_t len, const char* content_type) {
  if (is_feed(body, len)) return true;
  return content_type && (has(content_type, "rss+xml") || has(content_type, "atom+xml")) &&
         memmem(body, len, "<item", 5) != nullptr;
}

// The feed's document in UTF-8: the body itself, or a converted copy in the zone.
struct Doc {
  const char* p;
  const char* end;
  char* owned;
  bool atom;
};

bool open_doc(Zone* zone, const char* body, size_t len, Doc* d) {
  char enc[40];
  xml_encoding(body, len, enc, sizeof enc);
  const int cs = cs_detect(enc[0] ? enc : "utf-8", body, len);
  d->owned = nullptr;
  d->p = body;
  d->end = body + len;
  if (cs != CS_UTF8) {
    d->owned = static_cast<char*>(zone_alloc(zone, uint64_t(len) * 3 + 1));
    if (!d->owned) return false;
    size_t o = 0;
    for (const char* s = body; s < body + len;) o += size_t(svc_utf8(cs_next(cs, &s, body + len), d->owned + o));
    d->owned[o] = 0;
    d->p = d->owned;
    d->end = d->owned + o;
  }
  d->atom = tag(d->p, d->end, "feed") && tag(d->p, d->end, "entry");
  return true;
}

const char* item_name(const Doc& d) { return d.atom ? "entry" : "item"; }

// One item's range: from its start tag to its end tag (or the document's end).
const char* item_end(const Doc& d, const char* p) {
  const char* e = find(p, d.end, d.atom ? "</entry>" : "</item>");
  return e ? e : d.end;
}

// The item's link: Atom's first alternate link with an address, RSS's link, else an address in guid.
void item_link(Zone* zone, const Doc& d, const char* p, const char* e, char* out, size_t size) {
  out[0] = 0;
  if (d.atom) {
    char rel[32], href[2048];
    for (const char* l = tag(p, e, "link"); l; l = tag(l + 1, e, "link")) {
      const bool has_rel = attr(l, e, "rel", rel, sizeof rel);
      if (has_rel && strcmp(rel, "alternate") != 0) continue;
      if (attr(l, e, "href", href, sizeof href) && href[0]) {
        snprintf(out, size, "%s", href);
        return;
      }
    }
    return;
  }
  Text t = text_of(zone, p, e, "link");
  if (!t.p || !t.n) {
    drop(&t);
    t = text_of(zone, p, e, "guid");
    if (t.p && strncmp(t.p, "http", 4) != 0) drop(&t);
  }
  if (t.p) snprintf(out, size, "%s", t.p);
  drop(&t);
}

Text item_date(Zone* zone, const Doc& d, const char* p, const char* e) {
  return d.atom ? text_first(zone, p, e, "updated", "published", nullptr)
                : text_first(zone, p, e, "pubDate", "dc:date", nullptr);
}

bool iso_date(const Text& t) { return t.n >= 16 && t.p[4] == '-' && t.p[10] == 'T'; }

// ---- Cleaning item content to inert markup -----------------------------------------------------------------

bool in_list(const char* name, const char* const* list) {
  for (; *list; list++)
    if (strcmp(name, *list) == 0) return true;
  return false;
}

const char* const kKept[] = {"p",     "br",    "a",     "b",     "i",   "em",    "strong", "ul", "ol",
                             "li",    "dl",    "dt",    "dd",    "blockquote", "pre", "code", "img", "h1",
                             "h2",    "h3",    "h4",    "h5",    "h6",  "table", "thead",  "tbody", "tfoot",
                             "tr",    "td",    "th",    "caption", "span", "div", nullptr};
// Elements dropped with everything inside them: their content is script, style, a form's own text or another
// document.
const char* const kDropped[] = {"script", "style",  "iframe",   "object",  "textarea", "select", "button",
                                "title",  "noscript", "template", "xmp",   "noembed",  "noframes", "svg",
                                "math",   "applet", "frameset", nullptr};

bool lower_name(const char* s, size_t n, char* out, size_t size) {
  if (n + 1 > size) return false;
  for (size_t i = 0; i < n; i++) out[i] = char(s[i] >= 'A' && s[i] <= 'Z' ? s[i] + 32 : s[i]);
  out[n] = 0;
  return true;
}

// Whether an address may stay in href or src: http(s), or relative (no scheme at all). Leading and trailing
// control characters and blanks go, and so do tabs and line breaks inside, as a browser reads them.
bool safe_address(const char* v, size_t n, char* out, size_t size) {
  size_t o = 0;
  while (n && (unsigned char)v[0] <= 0x20) v++, n--;
  while (n && (unsigned char)v[n - 1] <= 0x20) n--;
  for (size_t i = 0; i < n && o + 1 < size; i++)
    if (v[i] != '\t' && v[i] != '\n' && v[i] != '\r') out[o++] = v[i];
  out[o] = 0;
  const size_t k = strcspn(out, ":/?#");
  if (out[k] != ':') return true;
  return svc_is_http(out, o);
}

// Writes the content with only the kept elements and their href, src, alt and title attributes.
void clean(SvcBuf* b, const char* s, size_t n) {
  size_t i = 0, run = 0;
  auto flush = [&](size_t upto) {
    if (upto > run) svc_put(b, s + run, upto - run);
  };
  while (i < n) {
    if (s[i] == 0) {
      flush(i);
      run = ++i;
      continue;
    }
    if (s[i] != '<') {
      i++;
      continue;
    }
    flush(i);
    run = i;
    const size_t lt = i;
    const char c1 = lt + 1 < n ? s[lt + 1] : 0;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (c1 == '!' || c1 == '?') {  // comments, declarations, CDATA, processing instructions: dropped
      const bool comment = n - lt >= 4 && !memcmp(s + lt, "<!--", 4);
      const char* e = comment ? find(s + lt + 4, s + n, "-->") : find(s + lt, s + n, ">");
      i = e ? size_t(e - s) + (comment ? 3 : 1) : n;
      run = i;
      continue;
    }
    const bool closing = c1 == '/';
    const size_t ns = lt + (closing ? 2 : 1);
    if (ns >= n || !alpha(s[ns])) {
      svc_puts(b, "&lt;");
      run = i = lt + 1;
      continue;
    }
    size_t ne = ns;
    while (ne < n && !is_ws(s[ne]) && s[ne] != '/' && s[ne] != '>') ne++;
    char name[16];
    const bool named = lower_name(s + ns, ne - ns, name, sizeof name);
    // The attributes up to the tag's end, quoted values taken whole as a browser reads them.
    struct Attr {
      size_t ns, nn, vs, vn;
    } attrs[16];
    int na = 0;
    size_t q = ne;
    bool ended = false;
    while (q < n) {
      while (q < n && (is_ws(s[q]) || s[q] == '/')) q++;
      if (q >= n) break;
      if (s[q] == '>') {
        ended = true;
        q++;
        break;
      }
      const size_t an = q;
      q++;
      while (q < n && !is_ws(s[q]) && s[q] != '/' && s[q] != '>' && s[q] != '=') q++;
      Attr a{an, q - an, 0, 0};
      size_t r = q;
      while (r < n && is_ws(s[r])) r++;
      if (r < n && s[r] == '=') {
        r++;
        while (r < n && is_ws(s[r])) r++;
        if (r < n && (s[r] == '"' || s[r] == '\'')) {
          const char quote = s[r];
          const char* e = static_cast<const char*>(memchr(s + r + 1, quote, n - r - 1));
          if (!e) {
            q = n;
            break;
          }
          a.vs = r + 1;
          a.vn = size_t(e - s) - a.vs;
          q = size_t(e - s) + 1;
        } else {
          a.vs = r;
          while (r < n && !is_ws(s[r]) && s[r] != '>') r++;
          a.vn = r - a.vs;
          q = r;
        }
      }
      if (na < 16) attrs[na++] = a;
    }
    if (!ended) {  // a tag cut off by the end: nothing of it is kept
      i = run = n;
      break;
    }
    i = run = q;
    if (!named) continue;
    if (!closing && in_list(name, kDropped)) {
      // Skip to this element's end tag; without one the rest goes too.
      size_t k = i;
      const size_t nl = strlen(name);
      for (;;) {
        const char* e = find(s + k, s + n, "</");
        if (!e) {
          k = n;
          break;
        }
        k = size_t(e - s) + 2;
        if (n - k >= nl && strncasecmp(s + k, name, nl) == 0 && (n - k == nl || is_delim(s[k + nl]))) {
          const char* gt = static_cast<const char*>(memchr(s + k, '>', n - k));
          k = gt ? size_t(gt - s) + 1 : n;
          break;
        }
      }
      i = run = k;
      continue;
    }
    if (!in_list(name, kKept)) continue;
    if (closing) {
      svc_printf(b, "</%s>", name);
      continue;
    }
    svc_printf(b, "<%s", name);
    for (int k = 0; k < na; k++) {
      char an[8];
      if (!lower_name(s + attrs[k].ns, attrs[k].nn, an, sizeof an)) continue;
      const bool address = !strcmp(an, "href") || !strcmp(an, "src");
      if (!address && strcmp(an, "alt") != 0 && strcmp(an, "title") != 0) continue;
      char v[2048];
      size_t vn = attrs[k].vn < sizeof v - 1 ? attrs[k].vn : sizeof v - 1;
      memcpy(v, s + attrs[k].vs, vn);
      vn = unent(v, vn);
      v[vn] = 0;
      char safe[2048];
      if (address) {
        if (!safe_address(v, vn, safe, sizeof safe)) continue;
      } else {
        memcpy(safe, v, vn + 1);
      }
      svc_printf(b, " %s=\"", an);
      svc_esc(b, safe, strlen(safe));
      svc_puts(b, "\"");
    }
    svc_puts(b, ">");
  }
  flush(i < n ? i : n);
}

// Text for a line: markup removed (titles), charset decoded, white space collapsed, UTF-8 into out.
void to_line(const char* s, size_t n, bool strip, char* out, size_t size) {
  size_t o = 0;
  bool space = true;  // drops leading spaces
  const char* end = s + n;
  for (const char* p = s; p < end && o + 6 <= size;) {
    if (strip && *p == '<') {
      const char* gt = static_cast<const char*>(memchr(p, '>', size_t(end - p)));
      p = gt ? gt + 1 : end;
      continue;
    }
    uint32_t cp = cs_next(CS_UTF8, &p, end);
    if (cp == '\t' || cp == '\n' || cp == '\r') cp = ' ';
    if (cp == ' ') {
      if (space) continue;
      space = true;
    } else {
      space = false;
    }
    o += size_t(svc_utf8(cp, out + o));
  }
  while (o && out[o - 1] == ' ') o--;
  out[o] = 0;
}

}  // namespace

int is_feed(const char* data, size_t len) {
  if (!data) return 0;
  const char* p = data;
  const char* end = data + len;
  if (len >= 3 && !memcmp(p, "\xEF\xBB\xBF", 3)) p += 3;
  for (;;) {
    while (p < end && is_ws(*p)) p++;
    if (end - p >= 2 && p[0] == '<' && (p[1] == '?' || p[1] == '!')) {
      const bool comment = end - p >= 4 && !memcmp(p, "<!--", 4);
      const char* e = comment ? find(p + 4, end, "-->") : static_cast<const char*>(memchr(p, '>', size_t(end - p)));
      if (!e) return 0;
      p = e + (comment ? 3 : 1);
      continue;
    }
    break;
  }
  for (const char* k : {"<rss", "<feed", "<rdf:RDF"}) {
    const size_t n = strlen(k);
    if (size_t(end - p) >= n && !memcmp(p, k, n)) return 1;
  }
  return 0;
}

char* feed_html(Zone* zone, const char* body, size_t len, const char* content_type, size_t* out_len, char* charset,
                size_t charset_size) {
  if (out_len) *out_len = 0;
  if (charset && charset_size) snprintf(charset, charset_size, "%s", "utf-8");
  if (!zone || !body || !detect(body, len, content_type)) return nullptr;
  Doc d;
  if (!open_doc(zone, body, len, &d)) return nullptr;
  const char* first = tag(d.p, d.end, item_name(d));
  const char* chan_end = first ? first : d.end;
  SvcBuf b;
  svc_init(&b, zone, feed_page_cap, 1);

  Text title = text_of(zone, d.p, chan_end, "title");
  svc_puts(&b, "<html><head><title>");
  svc_esc(&b, title.p ? title.p : "", title.n);
  svc_puts(&b, "</title></head><body><h2>");
  svc_esc(&b, title.p ? title.p : "", title.n);
  svc_puts(&b, "</h2>\n");
  drop(&title);
  Text sub = text_of(zone, d.p, chan_end, d.atom ? "subtitle" : "description");
  if (sub.p && sub.n) {
    svc_puts(&b, "<p><i>");
    svc_esc(&b, sub.p, sub.n);
    svc_puts(&b, "</i></p>\n");
  }
  drop(&sub);

  for (const char* p = first; p && !b.fail;) {
    const char* e = item_end(d, p);
    char link[2048];
    item_link(zone, d, p, e, link, sizeof link);
    Text t = text_of(zone, p, e, "title");
    const char* shown = t.p && t.n ? t.p : TR("(bez tytulu)");
    svc_puts(&b, "<hr><h3>");
    if (link[0] && svc_is_http(link, strlen(link))) {
      svc_puts(&b, "<a href=\"");
      svc_esc(&b, link, strlen(link));
      svc_puts(&b, "\">");
      svc_esc(&b, shown, strlen(shown));
      svc_puts(&b, "</a>");
    } else if (t.p && t.n) {
      svc_esc(&b, t.p, t.n);
    } else if (link[0]) {
      svc_esc(&b, link, strlen(link));  // an address of another scheme, as text
    }
    svc_puts(&b, "</h3>\n");
    drop(&t);

    Text author{nullptr, 0};
    if (d.atom) {
      const char* a = tag(p, e, "author");
      if (a) {
        const char* ae = end_tag(a, e, "author");
        author = text_of(zone, a, ae ? ae : e, "name");
      }
    } else {
      author = text_first(zone, p, e, "dc:creator", "author", nullptr);
    }
    Text date = item_date(zone, d, p, e);
    const bool ha = author.p && author.n, hd = date.p && date.n;
    if (ha || hd) {
      svc_puts(&b, "<p><small>");
      if (ha) svc_esc(&b, author.p, author.n);
      if (ha && hd) svc_puts(&b, " &middot; ");
      if (hd) {
        if (iso_date(date)) {
          date.p[10] = ' ';
          date.n = 16;
        }
        svc_esc(&b, date.p, date.n);
      }
      svc_puts(&b, "</small></p>\n");
    }
    drop(&author);
    drop(&date);

    Text content = d.atom ? text_first(zone, p, e, "content:encoded", "content", "summary")
                          : text_first(zone, p, e, "content:encoded", "description", "summary");
    if (content.p && content.n) {
      svc_puts(&b, "<div>");
      clean(&b, content.p, content.n < kContentMax ? content.n : kContentMax);
      svc_puts(&b, "</div>\n");
    }
    drop(&content);
    p = tag(e, d.end, item_name(d));
  }
  if (!first) {
    svc_puts(&b, "<p>");
    svc_puts(&b, TR("Kanal nie ma wpisow."));
    svc_puts(&b, "</p>");
  }
  svc_puts(&b, "</body></html>\n");
  zone_free(d.owned);
  if (!b.p) return nullptr;
  if (out_len) *out_len = b.len;
  return b.p;
}

int feed_items(Zone* zone, const char* body, size_t len, const char* content_type, char* out, size_t size, int max) {
  if (!out || size < 8) return -1;
  out[0] = 0;
  if (!zone || !body || !detect(body, len, content_type)) return -1;
  Doc d;
  if (!open_doc(zone, body, len, &d)) return 0;
  const char* first = tag(d.p, d.end, item_name(d));
  size_t used = 0;
  Text title = text_of(zone, d.p, first ? first : d.end, "title");
  if (title.p && title.n) {
    char t[120];
    to_line(title.p, title.n, true, t, sizeof t);
    const int k = snprintf(out, size, "T\t%s\n", t);
    used = k > 0 && size_t(k) < size ? size_t(k) : 0;
    out[used] = 0;
  }
  drop(&title);
  int count = 0;
  for (const char* p = first; p && count < max && size - used > 8;) {
    const char* e = item_end(d, p);
    char link[512];
    item_link(zone, d, p, e, link, sizeof link);
    link[strcspn(link, " \t\r\n")] = 0;
    // Only web addresses go to the start page as links.
    if (!svc_is_http(link, strlen(link))) link[0] = 0;
    Text t = text_of(zone, p, e, "title");
    char shown[400];
    to_line(t.p ? t.p : "", t.n, true, shown, sizeof shown);
    drop(&t);
    if (!shown[0]) to_line(link, strlen(link), false, shown, sizeof shown);
    if (shown[0] || link[0]) {
      Text dt = item_date(zone, d, p, e);
      char date[40] = "";
      if (dt.p && dt.n) {
        if (iso_date(dt)) snprintf(date, sizeof date, "%.10s %.5s", dt.p, dt.p + 11);
        else if (dt.n >= 22 && dt.p[3] == ',') snprintf(date, sizeof date, "%.11s %.5s", dt.p + 5, dt.p + 17);
        else snprintf(date, sizeof date, "%.30s", dt.p);
        for (char* c = date; *c; c++)
          if (*c == '\t' || *c == '\n' || *c == '\r') *c = ' ';
      }
      drop(&dt);
      char line[1024];
      const int k = snprintf(line, sizeof line, "I\t%s\t%s\t%s\n", shown, link, date);
      if (k <= 0 || size_t(k) >= size - used) break;
      memcpy(out + used, line, size_t(k) + 1);
      used += size_t(k);
      count++;
    }
    p = tag(e, d.end, item_name(d));
  }
  zone_free(d.owned);
  return count;
}

int feed_find_link(const char* html, size_t len, char* out, size_t size) {
  if (!html || !out || !size) return 0;
  out[0] = 0;
  const char* end = html + len;
  for (const char* p = html; (p = find(p, end, "<link")) != nullptr; p += 5) {
    if (size_t(end - p) > 5 && !is_delim(p[5])) continue;
    if (!memchr(p, '>', size_t(end - p))) break;
    char type[64], rel[32];
    attr(p, end, "type", type, sizeof type);
    attr(p, end, "rel", rel, sizeof rel);
    if (!(has(type, "rss+xml") || has(type, "atom+xml")) || !has(rel, "alternate")) continue;
    if (attr(p, end, "href", out, size) && out[0]) return 1;
  }
  out[0] = 0;
  for (const char* p = html; (p = find(p, end, "href=")) != nullptr; p += 5) {
    if (p + 5 >= end || (p[5] != '"' && p[5] != '\'')) continue;
    const char* v = p + 6;
    const char* ve = static_cast<const char*>(memchr(v, p[5], size_t(end - v)));
    if (!ve) break;
    const size_t n = size_t(ve - v);
    if (n >= size || n > 300) continue;
    char val[301];
    memcpy(val, v, n);
    val[n] = 0;
    if (!(has(val, "/rss") || has(val, ".rss") || has(val, "rss.xml") || has(val, "/feed")) || has(val, "comments"))
      continue;
    memcpy(out, val, n + 1);
    return 1;
  }
  return 0;
}
