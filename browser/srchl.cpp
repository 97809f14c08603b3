// The view-source highlighter. Every byte of the source reaches the output (escaped) or the output filled up:
// a writer that runs out of room drops the whole pending write and every later one, so the page's text is always
// a prefix of the source and never holds half an entity or half a character.
#include "browser/srchl.h"

#include <cstring>

namespace {

// The len bytes written are not NUL-terminated until src_highlight finishes. Once over is set, put
// ignores further writes.
struct Out {
  char* buf;
  size_t len, cap;
  bool over;
};

void put(Out* o, const char* s, size_t n) {
  if (o->over) return;
  // The extra byte keeps room for the closing NUL: with cap 100 and len 97, two bytes fit and
  // three are dropped whole.
  if (o->len + n + 1 > o->cap) {
    o->over = true;
    return;
  }
  memcpy(o->buf + o->len, s, n);
  o->len += n;
}
void put(Out* o, const char* s) { put(o, s, strlen(s)); }

void esc(Out* o, const char* s, size_t n) {
  // Bytes that need no escape gather from run onwards and go out in one write. "a<b" becomes three
  // writes: "a", "&lt;" and "b".
  size_t run = 0;
  for (size_t i = 0; i < n && !o->over; i++) {
    const char* e = nullptr;
    switch (s[i]) {
      case '<': e = "&lt;"; break;
      case '>': e = "&gt;"; break;
      case '&': e = "&amp;"; break;
      default: continue;
    }
    put(o, s + run, i - run);
    put(o, e);
    run = i + 1;
  }
  if (run < n) put(o, s + run, n - run);
}

// Colours are 6 hexadecimal digits.
constexpr const char* C_COMMENT = "236e25";
constexpr const char* C_STRING = "a31515";
constexpr const char* C_SELECTOR = "800000";
constexpr const char* C_PROP = "e50000";
constexpr const char* C_VALUE = "0451a5";
constexpr const char* C_PUNCT = "707070";
constexpr const char* C_NUMBER = "098658";
constexpr const char* C_KEYWORD = "0000c0";
constexpr const char* C_TAG = "881280";
constexpr const char* C_ATTR = "994500";
constexpr const char* C_ATTRVAL = "1a1aa6";
constexpr const char* C_ENTITY = "c00000";

void col(Out* o, const char* colour, const char* s, size_t n) {
  // Callers flush without checking whether anything is pending, so an empty run must not leave an
  // empty font element behind.
  if (!n) return;
  put(o, "<font color=#", 13);
  put(o, colour, 6);
  put(o, ">", 1);
  esc(o, s, n);
  put(o, "</font>", 7);
}

// These tests take unsigned char, so bytes from 0x80 up stay positive, and they know ASCII only,
// whatever the locale.
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_alnum(unsigned char c) { return is_alpha(c) || is_digit(c); }
inline bool is_ws(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
inline int lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }
// Bytes of a JavaScript word; bytes above ASCII belong to identifiers.
inline bool is_word(unsigned char c) { return is_alnum(c) || c == '_' || c == '$' || c >= 0x80; }

constexpr const char* kKeywords[] = {
    "var",   "let",     "const",  "function", "return",  "if",         "else", "for",   "while",  "do",     "switch",
    "case",  "break",   "continue", "new",    "this",    "typeof",     "instanceof", "in", "of",  "try",    "catch",
    "finally", "throw", "class",  "extends",  "super",   "import",     "export", "default", "async", "await", "yield",
    "delete", "void",   "null",   "undefined", "true",   "false",      "static", "get",   "set"};

bool is_kw(const char* s, size_t n) {
  for (const char* k : kKeywords)
    if (strlen(k) == n && !memcmp(k, s, n)) return true;
  return false;
}

// Case-insensitive prefix test against a lower-case word.
bool ci_pre(const char* p, const char* e, const char* word) {
  const size_t n = strlen(word);
  if ((size_t)(e - p) < n) return false;
  for (size_t i = 0; i < n; i++)
    if (lower((unsigned char)p[i]) != word[i]) return false;
  return true;
}

// The first "</" followed by `name` (lower case) in any case, or `e`.
const char* find_end_tag(const char* p, const char* e, const char* name) {
  for (; p + 1 < e; p++) {
    p = static_cast<const char*>(memchr(p, '<', (size_t)(e - p)));
    // With no end tag, the rest of the source belongs to the script or style sheet.
    if (!p) return e;
    if (p + 1 < e && p[1] == '/' && ci_pre(p + 2, e, name)) return p;
  }
  return e;
}

// The end of a quoted run starting at `p` (on the quote): past the matching quote, else before a LF when
// `stop_lf`, else `e`. A backslash skips the next byte.
const char* quoted_end(const char* p, const char* e, bool stop_lf) {
  const char q = *p++;
  while (p < e) {
    if (*p == '\\') {
      // The skipped byte may be a LF, so a string continued by a backslash at the line's end goes
      // on even with stop_lf.
      p += 2;
      continue;
    }
    if (*p == q) return p + 1;
    if (stop_lf && *p == '\n') return p;
    p++;
  }
  // Returns e and not p, because a backslash as the last byte steps p beyond e.
  return e;
}

const char* comment_end(const char* p, const char* e, const char* close, size_t n) {
  for (; p < e; p++) {
    p = static_cast<const char*>(memchr(p, close[0], (size_t)(e - p)));
    if (!p) return e;
    if ((size_t)(e - p) >= n && !memcmp(p, close, n)) return p + n;
  }
  return e;
}

void css(Out* o, const char* s, size_t n) {
  // A ':' is punctuation only inside braces. In "a:hover{color:red}" the whole "a:hover" is a
  // selector, '{' starts a name, the next ':' starts the value "red", and '}' returns to OUTSIDE.
  enum { OUTSIDE, NAME, VALUE } state = OUTSIDE;
  const char* p = s;
  const char* e = s + n;
  const char* run = p;
  // The colour comes from the current state, so a pending run must be flushed before state
  // changes.
  auto flush = [&](const char* at) {
    col(o, state == OUTSIDE ? C_SELECTOR : state == NAME ? C_PROP : C_VALUE, run, (size_t)(at - run));
  };
  while (p < e && !o->over) {
    const char c = *p;
    if (c == '"' || c == '\'') {
      flush(p);
      const char* q = quoted_end(p, e, true);
      col(o, C_STRING, p, (size_t)(q - p));
      p = run = q;
    } else if (c == '/' && p + 1 < e && p[1] == '*') {
      flush(p);
      const char* q = comment_end(p + 2, e, "*/", 2);
      col(o, C_COMMENT, p, (size_t)(q - p));
      p = run = q;
    } else if (c == '{' || c == '}' || (state != OUTSIDE && (c == ':' || c == ';'))) {
      flush(p);
      col(o, C_PUNCT, p, 1);
      state = c == '}' ? OUTSIDE : c == ':' ? VALUE : NAME;
      p = run = p + 1;
    } else {
      p++;
    }
  }
  flush(p);
}

// Plain code stays in the run between run and p until a coloured token needs it flushed. Each
// branch moves p forward by at least one byte, which guarantees that the loop ends.
void js(Out* o, const char* s, size_t n) {
  const char* p = s;
  const char* e = s + n;
  const char* run = p;
  auto flush = [&](const char* at) { esc(o, run, (size_t)(at - run)); };
  while (p < e && !o->over) {
    const unsigned char c = (unsigned char)*p;
    // Bytes above ASCII are stepped over singly, so the byte before p tells whether a digit or
    // letter continues an identifier. A digit after such a byte is not coloured as a number.
    const unsigned char prev = p > s ? (unsigned char)p[-1] : 0;
    if (c == '"' || c == '\'' || c == '`') {
      flush(p);
      // Only a backtick string may span lines. An unclosed single or double quote stops at the LF,
      // so it cannot colour the rest of the script.
      const char* q = quoted_end(p, e, c != '`');
      col(o, C_STRING, p, (size_t)(q - p));
      p = run = q;
    } else if (c == '/' && p + 1 < e && (p[1] == '/' || p[1] == '*')) {
      flush(p);
      const char* q;
      if (p[1] == '/') {
        // The LF stays out of the comment and begins the next plain run.
        q = static_cast<const char*>(memchr(p, '\n', (size_t)(e - p)));
        if (!q) q = e;
      } else {
        q = comment_end(p + 2, e, "*/", 2);
      }
      col(o, C_COMMENT, p, (size_t)(q - p));
      p = run = q;
    } else if (is_digit(c) && !is_word(prev)) {
      flush(p);
      const char* q = p + 1;
      while (q < e && (is_alnum((unsigned char)*q) || *q == '.')) q++;
      // Letters and dots belong to the number, so "0xFF", "1.5e3" and "10n" are each one token.
      col(o, C_NUMBER, p, (size_t)(q - p));
      p = run = q;
    } else if ((is_alpha(c) || c == '_' || c == '$') && !is_word(prev)) {
      const char* q = p + 1;
      while (q < e && is_word((unsigned char)*q)) q++;
      // A word after a dot is a property name: "delete" in "x.delete(y)" stays plain. For such
      // words p moves on but run does not, so they go out with the code around them.
      if (prev != '.' && is_kw(p, (size_t)(q - p))) {
        flush(p);
        col(o, C_KEYWORD, p, (size_t)(q - p));
        run = q;
      }
      p = q;
    } else {
      p++;
    }
  }
  flush(p);
}

inline bool is_tag_char(unsigned char c) { return is_alnum(c) || c == '!' || c == '-' || c == ':'; }

// One tag from just past its name to past its ">" (or the end).
const char* tag_body(Out* o, const char* p, const char* e) {
  // Set only directly after '=', to tell an unquoted value from an attribute name.
  bool after_eq = false;
  while (p < e && !o->over) {
    const unsigned char c = (unsigned char)*p;
    if (c == '>') {
      col(o, C_PUNCT, p, 1);
      return p + 1;
    }
    if (is_ws(c)) {
      const char* q = p + 1;
      while (q < e && is_ws((unsigned char)*q)) q++;
      put(o, p, (size_t)(q - p));
      p = q;
      after_eq = false;
    } else if (c == '"' || c == '\'') {
      // HTML has no backslash escapes, so the next same quote ends the value. A '>' inside the
      // quotes does not end the tag.
      const char* q = static_cast<const char*>(memchr(p + 1, c, (size_t)(e - p - 1)));
      q = q ? q + 1 : e;
      col(o, C_ATTRVAL, p, (size_t)(q - p));
      p = q;
      after_eq = false;
    } else if (c == '/' || c == '=') {
      col(o, C_PUNCT, p, 1);
      after_eq = c == '=';
      p++;
    } else {
      // An unquoted value may contain '/' and '=', while a name ends at them. In "href=a/b?x=1"
      // the value is all of "a/b?x=1".
      const char* q = p + 1;
      if (after_eq) {
        while (q < e && !is_ws((unsigned char)*q) && *q != '>') q++;
      } else {
        while (q < e && !is_ws((unsigned char)*q) && *q != '/' && *q != '=' && *q != '>') q++;
      }
      col(o, after_eq ? C_ATTRVAL : C_ATTR, p, (size_t)(q - p));
      p = q;
      after_eq = false;
    }
  }
  return e;
}

void html(Out* o, const char* s, size_t n) {
  const char* p = s;
  const char* e = s + n;
  const char* run = p;
  auto flush = [&](const char* at) { esc(o, run, (size_t)(at - run)); };
  while (p < e && !o->over) {
    const char c = *p;
    if (c == '&') {
      const char* q = p + 1;
      while (q < e && q - p <= 10 && (is_alnum((unsigned char)*q) || *q == '#')) q++;
      // Up to 10 letters, digits or hashes may stand between '&' and ';'. "&amp;" is coloured as 5
      // bytes; the '&' in "a & b" stays in the plain run and is escaped there.
      if (q > p + 1 && q < e && *q == ';') {
        flush(p);
        col(o, C_ENTITY, p, (size_t)(q + 1 - p));
        p = run = q + 1;
      } else {
        p++;
      }
    } else if (c == '<' && (size_t)(e - p) >= 4 && !memcmp(p, "<!--", 4)) {
      // This branch must come before the tag branch, because '!' and '-' are tag characters and
      // "<!--" would otherwise be read as a tag name.
      flush(p);
      const char* q = comment_end(p + 4, e, "-->", 3);
      col(o, C_COMMENT, p, (size_t)(q - p));
      p = run = q;
    } else if (c == '<') {
      const char* name = p + 1;
      const bool closing = name < e && *name == '/';
      if (closing) name++;
      const char* ne = name;
      while (ne < e && is_tag_char((unsigned char)*ne)) ne++;
      // No name follows, as in "a < b", so the '<' is text and stays in the run.
      if (ne == name) {
        p++;
        continue;
      }
      flush(p);
      col(o, C_PUNCT, p, (size_t)(name - p));
      col(o, C_TAG, name, (size_t)(ne - name));
      // Holds 11 letters and a NUL. A longer name is cut, but what remains is still longer than
      // "script" or "style" and cannot match them by mistake.
      char low[12];
      size_t ln = 0;
      for (const char* k = name; k < ne && ln < 11; k++) low[ln++] = (char)lower((unsigned char)*k);
      low[ln] = 0;
      p = run = tag_body(o, ne, e);
      if (!closing && (!strcmp(low, "script") || !strcmp(low, "style"))) {
        const bool script = low[1] == 'c';
        // The content goes to js or css whole, so a '<' in a script does not open a tag. It stops
        // before the "</", which the next round colours as an ordinary closing tag.
        const char* end = find_end_tag(p, e, script ? "script" : "style");
        if (script)
          js(o, p, (size_t)(end - p));
        else
          css(o, p, (size_t)(end - p));
        p = run = end;
      }
    } else {
      const char* q = p + 1;
      while (q < e && *q != '&' && *q != '<') q++;
      p = q;
    }
  }
  flush(p);
}

constexpr char kHead[] = "<html><body bgcolor=#ffffff text=#1e1e1e><pre>";
constexpr char kTail[] = "</pre></body></html>";
static_assert(sizeof kTail == 21, "the tail and its NUL fill the room kept back for them");

}  // namespace

size_t src_highlight(const char* src, size_t len, int kind, char* out, size_t size) {
  // With the smallest size, 84, the cap below is 63, enough for the 46 bytes of kHead and a NUL. A
  // refused call leaves out untouched.
  if (!out || size < 84) return 0;
  // The cap holds back 21 bytes, so the tail fits however much of the source was dropped.
  Out o{out, 0, size - sizeof kTail, false};
  put(&o, kHead, sizeof kHead - 1);
  if (src) {
    if (kind == SRC_CSS)
      css(&o, src, len);
    else if (kind == SRC_JS)
      js(&o, src, len);
    else
      html(&o, src, len);
  }
  // Restores the full size and clears the overflow mark; otherwise put would drop the tail after a
  // source that filled the buffer.
  o.cap = size;
  o.over = false;
  put(&o, kTail, sizeof kTail - 1);
  out[o.len] = 0;
  return o.len;
}
