// Attributes read from the raw tag text, character references, link resolution, the tag table and the small
// scanners the parser's passes share.
#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "base/zone.h"
#include "engine/html_int.h"

// ---------------------------------------------------------------------------------------------------------------
// Scanners.

const char* skip_to_gt(const char* p, const char* end) {
  // Holds the last byte that was not a space, so a quote opens a value only when an equals sign
  // precedes it, with or without spaces between. An apostrophe anywhere else in the tag is an
  // ordinary byte and cannot hide the closing bracket.
  char prev = 0;
  while (p < end) {
    char c = *p;
    if (c == '>') return p + 1;
    if ((c == '"' || c == '\'') && prev == '=') {
      const char* q = (const char*)memchr(p + 1, c, (size_t)(end - p - 1));
      // An unclosed quote swallows the rest of the text. The result is then end, as when no
      // bracket is found, so a caller that cares has to look at the byte before the returned
      // pointer, as link_again does.
      if (!q) return end;
      p = q + 1;
      prev = c;
      continue;
    }
    if (!html_space((unsigned char)c)) prev = c;
    p++;
  }
  return end;
}

// Folds ASCII letters only and orders like strncmp. It stops at the first difference or at a NUL
// both sides share, so a terminated string shorter than n is not read past its terminator.
int ci_ncmp(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    unsigned char x = (unsigned char)a[i], y = (unsigned char)b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

// The lengths are compared first, so a mere prefix does not match, and a need not be terminated.
int ieq_n(const char* a, size_t alen, const char* b) { return strlen(b) == alen && !ci_ncmp(a, b, alen); }

int is(const char* a, const char* b) { return !strcmp(a, b); }

int in_list(const char* word, const char* list) {
  const size_t n = strlen(word);
  // Without this an empty word would match the empty stretch after a trailing space in the list.
  if (!n) return 0;
  for (const char* p = list; *p;) {
    while (*p == ' ') p++;
    const char* q = p;
    while (*q && *q != ' ') q++;
    // Whole words only, and case counts: "tab" is not found in a list that holds "table".
    if ((size_t)(q - p) == n && !memcmp(p, word, n)) return 1;
    p = q;
  }
  return 0;
}

int text_nonspace(const char* p, const char* end) {
  for (; p < end; p++)
    if (!html_space((unsigned char)*p)) return 1;
  return 0;
}

const char* find_ci(const char* p, const char* end, const char* needle) {
  const size_t n = strlen(needle);
  if (!n) return p;
  const unsigned char f = (unsigned char)needle[0];
  // Only the first letter's upper-case form is prepared, as a cheap filter before the full
  // comparison. A needle should therefore start in lower case; one starting with a capital finds
  // only text with that same capital.
  const unsigned char fu = (f >= 'a' && f <= 'z') ? f - 32 : f;
  for (; p + n <= end; p++) {
    unsigned char c = (unsigned char)*p;
    if ((c == f || c == fu) && !ci_ncmp(p, needle, n)) return p;
  }
  return nullptr;
}

const char* skip_comment(const char* p, const char* end) {
  // The end may begin two bytes after the opening, so "<!---->" is a whole comment.
  for (const char* q = p + 2; q + 3 <= end; q++) {
    // Jumps from dash to dash. After a failed test the loop moves on by a single byte, so a run of
    // three dashes before the bracket still closes the comment at its last two.
    q = (const char*)memchr(q, '-', (size_t)(end - q));
    if (!q || q + 3 > end) break;
    if (q[1] == '-' && q[2] == '>') return q + 3;
  }
  // A comment that is never closed takes all the remaining text.
  return end;
}

// Returns the position of the closing tag's opening bracket, not the byte after the tag, or end
// when there is none.
const char* find_close(const char* p, const char* end, const char* name) {
  const size_t n = strlen(name);
  while (p < end) {
    const char* q = (const char*)memchr(p, '<', (size_t)(end - p));
    if (!q) return end;
    // The length test comes first so the name is compared only inside the buffer. The byte after
    // the name must not be alphanumeric, or a search for "b" would stop at the closing tag of
    // "body".
    if (q + 2 + n <= end && q[1] == '/' && !ci_ncmp(q + 2, name, n) &&
        (q + 2 + n == end || !html_alnum((unsigned char)q[2 + n])))
      return q;
    p = q + 1;
  }
  return end;
}

// ---------------------------------------------------------------------------------------------------------------
// The tag table: void elements (1) and elements whose content is raw or skipped (2).

namespace {

// A name has room for twelve characters and the terminator. An empty name marks a free slot, and
// kind is a set of bits.
struct TagSlot {
  char name[13];
  uint8_t kind;
};
// The size must stay a power of two, because slots are picked with "& 127", and the static zero
// fill is what makes every slot start out free.
TagSlot g_tags[128];
bool g_tags_ready = false;

uint32_t djb2(const char* s) {
  uint32_t h = 5381;
  for (; *s; s++) h = h * 33 + (unsigned char)*s;
  return h;
}

// Open addressing with linear probing: a collision moves on to the next slot, wrapping at 127. A
// name added twice keeps one slot with both kinds combined, and after 128 occupied slots a new
// name is dropped.
void tag_add(const char* name, uint8_t kind) {
  const size_t len = strlen(name);
  if (len >= sizeof g_tags[0].name) return;  // a cut name would match another tag
  uint32_t i = djb2(name) & 127;
  for (int n = 0; n < 128; n++, i = (i + 1) & 127) {
    if (!g_tags[i].name[0]) {
      memcpy(g_tags[i].name, name, len + 1);
      g_tags[i].kind = kind;
      return;
    }
    if (!strcmp(g_tags[i].name, name)) {
      g_tags[i].kind |= kind;
      return;
    }
  }
}

void tags_fill() {
  const char* lists[2] = {"br img hr input meta link base area col embed param source track wbr keygen",
                          "script style template svg math canvas video audio noembed noframes head title datalist "
                          "iframe"};
  for (int k = 0; k < 2; k++) {
    const char* p = lists[k];
    while (*p) {
      char w[16];
      int n = 0;
      while (*p && *p != ' ') {
        // Clips to 15 characters, which is still over the 12 that tag_add accepts, so an overlong
        // word is rejected there and not stored in a cut form.
        if (n < 15) w[n++] = *p;
        p++;
      }
      w[n] = 0;
      while (*p == ' ') p++;
      // The list's position gives the kind: list 0 stores 1, list 1 stores 2.
      tag_add(w, (uint8_t)(k + 1));
    }
  }
  g_tags_ready = true;
}

}  // namespace

uint32_t name_hash(const char* name) { return djb2(name); }

// Returns 0 for a name in neither list. The comparison is exact, so the name has to be in lower
// case like the lists; the first call fills the table.
int tag_kind(const char* name) {
  if (!g_tags_ready) tags_fill();
  if (strlen(name) > 12) return 0;
  uint32_t i = djb2(name) & 127;
  for (int n = 0; n < 128; n++, i = (i + 1) & 127) {
    // Entries are never removed, so a free slot proves that the name was not stored further along
    // the probe.
    if (!g_tags[i].name[0]) return 0;
    if (!strcmp(g_tags[i].name, name)) return g_tags[i].kind;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------------------------
// Attribute index and lookup.

namespace {

// The cursor moves past one attribute per next_attr call, while end stays fixed.
struct AttrWalk {
  const char* p;
  const char* end;
};

// The next attribute of a tag's text: 1 with its name and value ranges, 0 at the end.
int next_attr(AttrWalk* w, const char** ns, size_t* nl, const char** vs, const char** ve) {
  const char* p = w->p;
  const char* end = w->end;
  while (p < end && (html_space((unsigned char)*p) || *p == '/')) p++;
  if (p >= end) {
    w->p = p;
    return 0;
  }
  const char* n0 = p;
  while (p < end && !html_space((unsigned char)*p) && *p != '/' && *p != '=' && *p != '>') p++;
  // Taking one byte here also guarantees progress; otherwise callers would loop on the same
  // position for ever.
  if (p == n0) p++;  // a stray '=' or '>' as a name of one byte
  *ns = n0;
  *nl = (size_t)(p - n0);
  // Looks ahead with q and leaves p at the end of the name. Thus "a = b" is one attribute with a
  // value, while in "a b" the next call starts again after "a" and finds "b".
  const char* q = p;
  while (q < end && html_space((unsigned char)*q)) q++;
  if (q < end && *q == '=') {
    q++;
    while (q < end && html_space((unsigned char)*q)) q++;
    if (q < end && (*q == '"' || *q == '\'')) {
      const char* e = (const char*)memchr(q + 1, *q, (size_t)(end - q - 1));
      // An unclosed quote makes the value run to the end of the tag's text.
      if (!e) e = end;
      *vs = q + 1;
      *ve = e;
      p = e < end ? e + 1 : end;
    } else {
      // An unquoted value ends at a space or a closing bracket but not at a slash, so href=/a/b
      // stays whole.
      const char* s = q;
      while (q < end && !html_space((unsigned char)*q) && *q != '>') q++;
      *vs = s;
      *ve = q;
      p = q;
    }
  } else {
    *vs = *ve = p;
  }
  w->p = p;
  return 1;
}

}  // namespace

void attr_index(HtmlToken* t) {
  // n_idx is 0 before indexing, 1 plus the attribute count after it, and 255 when the tag did not
  // fit. The offset lets a tag without attributes count as indexed.
  if (t->n_idx) return;
  AttrWalk w = {t->attr, t->attr_end};
  int n = 0;
  const char *ns, *vs, *ve;
  size_t nl;
  if (!t->attr) {
    t->n_idx = 1;
    return;
  }
  while (next_attr(&w, &ns, &nl, &vs, &ve)) {
    // Lengths are stored in one byte, so a name of 256 bytes or more cannot be indexed. One such
    // name, or too many attributes, gives up the index for the whole tag, and find_attr walks the
    // text instead.
    if (n >= HTML_MAX_ATTRS || nl >= 256) {
      t->n_idx = 255;
      return;
    }
    t->name_len[n] = (uint8_t)nl;
    t->name_at[n] = ns;
    t->val_at[n] = vs;
    t->val_end[n] = ve;
    n++;
  }
  // For the count not to be mistaken for the 255 mark, HTML_MAX_ATTRS has to stay at 253 or less.
  t->n_idx = (uint8_t)(1 + n);
}

namespace {

// With duplicates the first attribute wins, on both the indexed and the walking path.
int find_attr(HtmlToken* t, const char* name, const char** vs, const char** ve) {
  attr_index(t);
  const size_t n = strlen(name);
  if (t->n_idx != 255) {
    for (int i = 0; i + 1 < t->n_idx; i++)
      if (t->name_len[i] == n && !ci_ncmp(t->name_at[i], name, n)) {
        *vs = t->val_at[i];
        *ve = t->val_end[i];
        return 1;
      }
    return 0;
  }
  AttrWalk w = {t->attr, t->attr_end};
  const char* ns;
  size_t nl;
  // The walk writes each attribute's range through vs and ve, so after a result of 0 they may hold
  // some other attribute's value and must not be used.
  while (next_attr(&w, &ns, &nl, vs, ve))
    if (nl == n && !ci_ncmp(ns, name, n)) return 1;
  return 0;
}

}  // namespace

// The result tells presence, not content: an attribute with an empty value still gives 1. With a
// null out it is a pure presence test, and an absent attribute leaves an empty string.
int get_attr(ParseState* ps, HtmlToken* t, const char* name, char* out, size_t size, int mode) {
  const char *vs = nullptr, *ve = nullptr;
  int found = find_attr(t, name, &vs, &ve);
  if (out && size) {
    out[0] = 0;
    if (found) attr_decode(vs, (size_t)(ve - vs), out, size, ps, mode);
  }
  return found;
}

// The copy lives in the parser's zone. Null means either that the attribute is absent or that
// memory ran out, and only the latter calls set_oom.
char* get_attr_dup(ParseState* ps, HtmlToken* t, const char* name) {
  const char *vs, *ve;
  if (!find_attr(t, name, &vs, &ve)) return nullptr;
  // One source byte can become four display bytes ("(TM)").
  const size_t len = (size_t)(ve - vs);
  // A 10-byte value gets 48 bytes. The extra 8 cover the terminator and keep the request above
  // zero for an empty value.
  const size_t cap = 4 * len + 8;
  char* out = (char*)zone_alloc(ps->zone, cap);
  if (!out) {
    set_oom(ps);
    return nullptr;
  }
  attr_decode(vs, len, out, cap, ps, 0);
  return out;
}

// Mode 1 copies raw bytes, drops tabs, line breaks and NULs, and trims trailing spaces. Other
// modes convert through the page's charset and trim leading spaces. Both terminate out and return
// its length, except that size 0 writes nothing.
int attr_decode(const char* v, size_t len, char* out, size_t size, ParseState* ps, int mode) {
  if (!size) return 0;
  const char* p = v;
  const char* end = v + len;
  size_t n = 0;
  if (mode == 1) {
    // Mode 1 keeps 8 bytes in reserve: a 1024-byte buffer takes at most 1016 characters, and one
    // of 8 bytes or less yields an empty string.
    const size_t lim = size > 8 ? size - 8 : 0;
    while (p < end && n < lim) {
      if (*p == '&') {
        size_t used = 0;
        // A zero result means the ampersand starts no known reference, and it is then copied as a
        // plain character below.
        uint32_t cp = entity(p, end, &used);
        if (cp) {
          out[n++] = cp < 128 ? (char)cp : '?';
          p += used;
          continue;
        }
      }
      if (*p != '\t' && *p != '\n' && *p != '\r' && *p) out[n++] = *p;
      p++;
    }
    while (n > 0 && out[n - 1] == ' ') n--;
    out[n] = 0;
    return (int)n;
  }
  const int cs = ps ? ps->charset : CS_UTF8;
  const int l2 = ps ? ps->latin2 : 0;
  while (p < end) {
    uint32_t cp;
    size_t used = 0;
    if (*p == '&' && (cp = entity(p, end, &used)) != 0) {
      p += used;
    } else {
      cp = cs_next(cs, &p, end);
    }
    char tmp[8];
    int k = cp ? cs_out(cp, l2, tmp) : 0;
    // Stops before a character that does not fit whole, so no multi-byte sequence is cut, and the
    // strict limit leaves room for the terminator.
    if (n + (size_t)k >= size) break;
    memcpy(out + n, tmp, (size_t)k);
    n += (size_t)k;
  }
  out[n] = 0;
  size_t lead = 0;
  while (lead < n && out[lead] == ' ') lead++;
  if (lead) {
    // The added one moves the terminator along with the text.
    memmove(out, out + lead, n - lead + 1);
    n -= lead;
  }
  return (int)n;
}

// ---------------------------------------------------------------------------------------------------------------
// Character references.

namespace {

struct Named {
  const char* name;
  uint32_t cp;
};

// Names are case-sensitive, and entity searches this table before kLatin1. Several symbols map to
// a plain ASCII substitute, such as "infin" to the digit 8 and "dagger" to a plus sign.
constexpr Named kNamed[] = {
    {"amp", 0x26},      {"lt", 0x3c},       {"gt", 0x3e},       {"quot", 0x22},     {"apos", 0x27},
    {"nbsp", 0xa0},     {"copy", 0xa9},     {"reg", 0xae},      {"mdash", 0x2014},  {"ndash", 0x2013},
    {"hellip", 0x2026}, {"laquo", 0xab},    {"raquo", 0xbb},    {"bull", 0x2022},   {"middot", 0xb7},
    {"rsquo", 0x2019},  {"lsquo", 0x2018},  {"ldquo", 0x201c},  {"rdquo", 0x201d},  {"bdquo", 0x201e},
    {"euro", 0x20ac},   {"trade", 0x2122},  {"deg", 0xb0},      {"times", 0xd7},    {"shy", 0xad},
    {"sect", 0xa7},     {"auml", 0xe4},     {"ouml", 0xf6},     {"uuml", 0xfc},     {"Auml", 0xc4},
    {"Ouml", 0xd6},     {"Uuml", 0xdc},     {"szlig", 0xdf},    {"eacute", 0xe9},   {"oacute", 0xf3},
    {"Oacute", 0xd3},   {"aacute", 0xe1},   {"rarr", 0x2192},   {"larr", 0x2190},   {"uarr", 0x2191},
    {"darr", 0x2193},   {"thinsp", 0x2009}, {"ensp", 0x2002},   {"emsp", 0x2003},   {"zwnj", 0x200c},
    {"zwj", 0x200d},    {"cent", 0xa2},     {"pound", 0xa3},    {"yen", 0xa5},      {"frac12", 0xbd},
    {"plusmn", 0xb1},   {"micro", 0xb5},    {"para", 0xb6},     {"iexcl", 0xa1},    {"iquest", 0xbf},
    {"bullet", 0x2022}, {"lsaquo", 0x2039}, {"rsaquo", 0x203a}, {"dagger", 0x2b},   {"permil", 0x25},
    {"prime", 0x27},    {"minus", 0x2d},    {"le", 0x3c},       {"ge", 0x3e},       {"ne", 0x23},
    {"infin", 0x38},    {"hearts", 0x2a},   {"check", 0x76},    {"star", 0x2a},     {"starf", 0x2a},
    {"rArr", 0x2192},   {"hArr", 0x2194},   {"harr", 0x2194},   {"nbhy", 0x2011},   {"NewLine", 0xa},
    {"Tab", 0x9},       {"lowbar", 0x5f},   {"colon", 0x3a},    {"comma", 0x2c},    {"period", 0x2e},
    {"excl", 0x21},     {"quest", 0x3f},    {"num", 0x23},      {"dollar", 0x24},   {"percnt", 0x25},
    {"lpar", 0x28},     {"rpar", 0x29},     {"ast", 0x2a},      {"plus", 0x2b},     {"sol", 0x2f},
    {"semi", 0x3b},     {"equals", 0x3d},   {"commat", 0x40},   {"lsqb", 0x5b},     {"rsqb", 0x5d},
    {"lcub", 0x7b},     {"rcub", 0x7d},     {"vert", 0x7c},     {"bsol", 0x5c},     {"Zdot", 0x17b},
    {"zdot", 0x17c},    {"Lstrok", 0x141},  {"lstrok", 0x142},  {"Sacute", 0x15a},  {"sacute", 0x15b},
    {"Cacute", 0x106},  {"cacute", 0x107},  {"Nacute", 0x143},  {"nacute", 0x144},  {"Zacute", 0x179},
    {"zacute", 0x17a},  {"Aogon", 0x104},   {"aogon", 0x105},   {"Eogon", 0x118},   {"eogon", 0x119},
};
static_assert(sizeof kNamed / sizeof kNamed[0] == 115, "the named references");

// U+00A0..U+00FF in code-point order.
constexpr const char* kLatin1[96] = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
    "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
    "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
    "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
    "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
    "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// Windows-1252 for numeric references 0x80..0x9F; 0 marks the five holes.
constexpr uint16_t kWin1252[32] = {
    0x20ac, 0,      0x201a, 0x192,  0x201e, 0x2026, 0x2020, 0x2021, 0x2c6, 0x2030, 0x160,
    0x2039, 0x152,  0,      0x17d,  0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x2dc,  0x2122, 0x161,  0x203a, 0x153,  0,      0x17e, 0x178,
};

}  // namespace

// Returns the code point and sets consumed to the reference's length, or returns 0 with consumed 0
// when there is none. The semicolon is optional and counted if present: "amp" takes 5 bytes with
// it and 4 without.
uint32_t entity(const char* p, const char* end, size_t* consumed) {
  *consumed = 0;
  if (p >= end || *p != '&') return 0;
  const char* q = p + 1;
  if (q < end && *q == '#') {
    q++;
    int base = 10;
    if (q < end && (*q == 'x' || *q == 'X')) {
      base = 16;
      q++;
    }
    uint32_t v = 0;
    int digits = 0;
    // Eight digits are the most that fit 32 bits in hexadecimal, so v cannot overflow. Further
    // digits are left as text.
    while (q < end && digits < 8) {
      int d = hexv((unsigned char)*q);
      if (d < 0 || d >= base) break;
      v = v * (uint32_t)base + (uint32_t)d;
      digits++;
      q++;
    }
    if (!digits) return 0;
    if (q < end && *q == ';') q++;
    *consumed = (size_t)(q - p);
    // Numeric reference 150 is 0x96, which picks entry 22, the en dash 0x2013.
    if (v >= 0x80 && v <= 0x9f) v = kWin1252[v - 0x80];
    // Reached by reference 0 and by the table's holes, such as 129. It cannot return 0, which
    // would mean that no reference was found.
    if (v == 0) return '?';
    // Numbers no character has, and lone surrogates, become the replacement character.
    if (v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0xfffd;
    return v;
  }
  char name[11];
  int n = 0;
  while (q < end && n < 10 && html_alnum((unsigned char)*q)) name[n++] = *q++;
  name[n] = 0;
  if (!n) return 0;
  uint32_t cp = 0;
  for (const Named& e : kNamed)
    if (!strcmp(e.name, name)) {
      cp = e.cp;
      break;
    }
  if (!cp)
    for (int i = 0; i < 96; i++)
      if (!strcmp(kLatin1[i], name)) {
        // The index is the offset from 0xa0: "curren" is entry 4 and gives 0xa4.
        cp = 0xa0 + (uint32_t)i;
        break;
      }
  if (!cp) return 0;
  if (q < end && *q == ';') q++;
  *consumed = (size_t)(q - p);
  return cp;
}

// ---------------------------------------------------------------------------------------------------------------
// Links.

void resolve(ParseState* ps, const char* url, char* out, size_t size) {
  if (!size) return;
  out[0] = 0;
  if (!url) return;
  // The link is copied as written, cut to size if need be, when it has one of these two schemes,
  // when the page has no usable address, or when resolving fails.
  if (!ci_ncmp(url, "data:", 5) || !ci_ncmp(url, "kvdu:", 5) || !ps->page_ok ||
      !url_resolve(&ps->page, url, out, size)) {
    snprintf(out, size, "%s", url);
  }
}

const char* url_noscheme(const char* text, size_t* len) {
  const char* e = text + *len;
  const char* s = text;
  if (*len >= 2 && text[0] == '/' && text[1] == '/') {
    s = text + 2;
  } else {
    for (const char* p = text; p + 2 < e; p++) {
      // A scheme can only come before the path, query or fragment, so an address embedded in a
      // query is not mistaken for the link's own.
      if (*p == '/' || *p == '?' || *p == '#') break;
      if (p[0] == ':' && p[1] == '/' && p[2] == '/') {
        s = p + 3;
        break;
      }
    }
  }
  *len = (size_t)(e - s);
  return s;
}

int link_again(const char* p, const char* end, const char* href) {
  size_t hl = strlen(href);
  const char* h = url_noscheme(href, &hl);
  // Only the next 262144 bytes are searched for link tags, but a tag that starts within them is
  // read up to the real end.
  const char* lim = end - p > 262144 ? p + 262144 : end;
  while (p < lim) {
    const char* q = find_ci(p, lim, "<link");
    if (!q) return 0;
    // Rejects longer tag names that merely begin with "link".
    if (q + 5 < lim && html_alnum((unsigned char)q[5])) {
      p = q + 5;
      continue;
    }
    const char* gt = skip_to_gt(q + 5, end);
    HtmlToken t;
    // Zeroing sets n_idx to 0, which makes attr_index read this temporary token's range.
    memset(&t, 0, sizeof t);
    t.attr = q + 5;
    t.attr_end = gt > q + 5 && gt[-1] == '>' ? gt - 1 : gt;
    char v[1024];
    if (get_attr(nullptr, &t, "href", v, sizeof v, 1) && v[0]) {
      size_t vl = strlen(v);
      const char* vv = url_noscheme(v, &vl);
      // Both sides have lost their scheme, so links that differ only in http against https count
      // as the same. The rest must match byte for byte, including case.
      if (vl == hl && !memcmp(vv, h, hl)) return 1;
    }
    p = gt;
  }
  return 0;
}
