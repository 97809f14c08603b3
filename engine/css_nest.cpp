// CSS nesting and @scope: nested rules are rewritten into flat CSS text and parsed again.
#include "engine/css_int.h"
#include "base/zone.h"
#include <cstdlib>

using namespace cssi;

namespace {

// A growing, zero-terminated text buffer taken from a zone. Failure sticks: once fail is set,
// further appends do nothing, so callers append without checks and test fail once at the end. text
// stays null until the first append, so a reader must look at len first.
struct NBuf {
  char* text;
  size_t len, cap;
  int fail;
  Zone* zone;
};

void nb_add(NBuf* b, const char* s, size_t n) {
  if (b->fail) return;
  // The extra byte is for the terminator: with cap 4096 and len 4000, adding 96 bytes needs 4097
  // and moves the text to a block of 8192.
  if (b->len + n + 1 > b->cap) {
    size_t cap = b->cap ? b->cap : 4096;
    while (cap < b->len + n + 1) cap *= 2;
    // Limits a buffer to 2 MiB. The old block stays in place when this test or the allocation
    // fails, so nb_free is needed on a failed buffer too.
    if (cap > 0x200000) {
      b->fail = 1;
      return;
    }
    char* t = (char*)zone_alloc(b->zone, cap);
    if (!t) {
      b->fail = 1;
      return;
    }
    if (b->text) {
      memcpy(t, b->text, b->len);
      zone_free(b->text);
    }
    b->text = t;
    b->cap = cap;
  }
  memcpy(b->text + b->len, s, n);
  b->len += n;
  b->text[b->len] = 0;
}
void nb_add(NBuf* b, const char* s) { nb_add(b, s, strlen(s)); }
void nb_free(NBuf* b) {
  if (b->text) zone_free(b->text);
  b->text = nullptr;
  b->len = b->cap = 0;
}

// Blocks at depth 0 to 6 are written and deeper ones are dropped. Together with kMaxCombos this
// bounds the work, since each level can multiply the selector list.
constexpr int kNestDepth = 7;
constexpr int kMaxCombos = 48;

}  // namespace

// Skips white space and comments.
static size_t nest_ws(const char* t, size_t pos, size_t end) {
  for (;;) {
    while (pos < end && is_ws(t[pos])) pos++;
    if (pos + 1 < end && t[pos] == '/' && t[pos + 1] == '*') {
      pos = skip_comment(t, pos, end);
      continue;
    }
    return pos;
  }
}

// The end of one item: the position of its ";", "{" or "}" at bracket depth 0, or end.
static size_t nest_stop(const char* t, size_t from, size_t end) {
  int depth = 0;
  size_t i = from;
  while (i < end) {
    char c = t[i];
    if (c == '"' || c == '\'') {
      i = skip_string(t, i, end);
      continue;
    }
    if (c == '/' && i + 1 < end && t[i + 1] == '*') {
      i = skip_comment(t, i, end);
      continue;
    }
    if (c == '\\') {
      // This may step past end after a final backslash; the loop then stops and end is returned.
      i += 2;
      continue;
    }
    // A stray closing bracket takes depth below 0, and the test for depth <= 0 still finds the end
    // of the item. Inside brackets a semicolon is plain text, as in url(data:a;b).
    if (c == '(' || c == '[') depth++;
    else if (c == ')' || c == ']') depth--;
    else if (depth <= 0 && (c == ';' || c == '{' || c == '}')) return i;
    i++;
  }
  return end;
}

static bool has_nested(const char* t, size_t bs, size_t be) {
  // Without a brace there is no block, so the item walk is spared. A brace may also sit in a
  // string or a comment, so finding one proves nothing yet.
  if (!memchr(t + bs, '{', be - bs)) return false;
  size_t i = bs;
  while (i < be) {
    i = nest_ws(t, i, be);
    if (i >= be) return false;
    size_t s = nest_stop(t, i, be);
    if (s < be && t[s] == '{') return !(be - i >= 2 && t[i] == '-' && t[i + 1] == '-');
    i = s + 1;
  }
  return false;
}

// Combines every parent with every selector of the nested prelude (at most 48), joined by 0x01.
static void nest_sel(NBuf* out, const char* parents, size_t plen, const char* nested, size_t nlen) {
  // With the parents .a and .b and the nested prelude "&:hover, p" the result is .a:hover, .a p,
  // .b:hover and .b p, in that order.
  int combos = 0;
  bool first = true;
  size_t ps = 0;
  while (ps <= plen && combos < kMaxCombos) {
    const char* pe = (const char*)memchr(parents + ps, 1, plen - ps);
    size_t pl = (pe ? (size_t)(pe - parents) : plen) - ps;
    const char* par = parents + ps;
    int depth = 0;
    const char* s = nested;
    const char* e = nested + nlen;
    for (const char* q = nested; q <= e && combos < kMaxCombos; q++) {
      if (q < e && (*q == '"' || *q == '\'' || *q == '\\')) {
        q = skip_lit(q, e);
        continue;
      }
      if (q < e && (*q == '(' || *q == '[')) depth++;
      else if (q < e && (*q == ')' || *q == ']')) depth--;
      if (!(q == e || (*q == ',' && depth == 0))) continue;
      const char* a = s;
      const char* b = q;
      s = q + 1;
      trim(&a, &b);
      if (a == b || memchr(a, 1, (size_t)(b - a))) continue;  // 0x01 is our separator: such a selector is invalid
      // A combination longer than a selector may be is refused by the parser anyway: not written.
      size_t amps = 0;
      for (const char* r = a; r < b; r++) amps += *r == '&';
      // The exact number of bytes the copy below writes. For the parent .card, "&:hover" gives 7 -
      // 1 + 5 = 11 and "p" gives 5 + 1 + 1 = 7.
      size_t total = amps ? (size_t)(b - a) - amps + amps * pl : pl + 1 + (size_t)(b - a);
      if (total > CSS_SEL_MAX) continue;
      if (!first) nb_add(out, "\x01", 1);
      first = false;
      combos++;
      if (amps) {
        for (const char* r = a; r < b; r++) {
          if (*r == '&') nb_add(out, par, pl);
          else nb_add(out, r, 1);
        }
      } else {
        nb_add(out, par, pl);
        nb_add(out, " ", 1);
        nb_add(out, a, (size_t)(b - a));
      }
    }
    if (!pe) break;
    ps = (size_t)(pe - parents) + 1;
  }
}

// The separators become commas only here, when the list is written as CSS. Until then a comma
// inside :is() cannot be mistaken for the end of a parent.
static void write_parents(NBuf* out, const char* parents, size_t plen) {
  for (size_t i = 0; i < plen; i++) nb_add(out, parents[i] == 1 ? "," : parents + i, 1);
}

static void nest_flat(CssSheet* sheet, NBuf* out, const char* parents, size_t plen, const char* t, size_t bs,
                      size_t be, int depth) {
  if (depth >= kNestDepth || out->fail) return;
  // Plain declarations first.
  bool any = false;
  size_t i = bs;
  while (i < be && !out->fail) {
    i = nest_ws(t, i, be);
    if (i >= be) break;
    size_t s = nest_stop(t, i, be);
    if (s < be && t[s] == '{') {
      size_t e = block_end(t, s + 1, be);
      if (be - i >= 2 && t[i] == '-' && t[i + 1] == '-') {
        // A custom property whose value holds braces stays a declaration.
        if (!any) write_parents(out, parents, plen), nb_add(out, "{"), any = true;
        nb_add(out, t + i, (e < be ? e + 1 : be) - i);
        nb_add(out, ";");
      }
      i = e < be ? e + 1 : be;
      continue;
    }
    const char* a = t + i;
    const char* b = t + s;
    trim(&a, &b);
    if (a < b) {
      if (!any) write_parents(out, parents, plen), nb_add(out, "{"), any = true;
      nb_add(out, a, (size_t)(b - a));
      nb_add(out, ";");
    }
    i = s + 1;
  }
  if (any) nb_add(out, "}\n");
  // Then the nested blocks.
  i = bs;
  while (i < be && !out->fail) {
    i = nest_ws(t, i, be);
    if (i >= be) break;
    size_t s = nest_stop(t, i, be);
    if (!(s < be && t[s] == '{')) {
      i = s + 1;
      continue;
    }
    size_t nb = s + 1;
    size_t ne = block_end(t, nb, be);
    const char* ps = t + i;
    const char* pe = t + s;
    trim(&ps, &pe);
    i = ne < be ? ne + 1 : be;
    if (pe - ps >= 2 && ps[0] == '-' && ps[1] == '-') continue;
    if (ps < pe && *ps == '@') {
      // prelude_blank may point ps and pe into the block it returns, so heap is freed only after
      // the conditions have read them.
      char* heap = prelude_blank(&ps, &pe);
      trim(&ps, &pe);
      // An at-rule that none of the tests below knows keeps ok false, and its block is left out.
      bool ok = false;
      if (istarts(ps, pe, "@media")) ok = media_ok(sheet, ps + 6, (int)(pe - ps - 6));
      else if (starts(ps, pe, "@layer")) ok = true;
      else if (starts(ps, pe, "@supports")) {
        const char* c = ps + 9;
        while (c < pe && is_ws(*c)) c++;
        ok = !supports_not(c, (int)(pe - c));
      } else if (starts(ps, pe, "@container")) {
        const char* o = (const char*)memchr(ps, '(', pe - ps);
        ok = o && mq_cond(sheet, o, pe, 0);
      }
      free(heap);
      // The condition is already decided, so the at-rule itself is not written and its body is
      // flattened for the same parents.
      if (ok) nest_flat(sheet, out, parents, plen, t, nb, ne, depth + 1);
      continue;
    }
    NBuf sel{nullptr, 0, 0, 0, out->zone};
    char* heap = prelude_blank(&ps, &pe);
    trim(&ps, &pe);
    nest_sel(&sel, parents, plen, ps, (size_t)(pe - ps));
    free(heap);
    // A failed selector list fails the whole output, so the callers parse nothing rather than a
    // part. sel is freed after the recursion because sel.text serves there as the parents.
    if (sel.fail) out->fail = 1;
    else if (sel.len) nest_flat(sheet, out, sel.text, sel.len, t, nb, ne, depth + 1);
    nb_free(&sel);
  }
}

namespace {

// The members of the selector list p..e, trimmed, joined by the internal 0x01 byte; empty members and members
// that hold that byte themselves are left out.
void join_members(NBuf* out, const char* p, const char* e) {
  int depth = 0;
  const char* s = p;
  bool first = true;
  for (const char* q = p; q <= e; q++) {
    if (q < e && (*q == '"' || *q == '\'' || *q == '\\')) {
      q = skip_lit(q, e);
      continue;
    }
    if (q < e && (*q == '(' || *q == '[')) depth++;
    else if (q < e && (*q == ')' || *q == ']')) depth--;
    if (!(q == e || (*q == ',' && depth == 0))) continue;
    const char* a = s;
    const char* b = q;
    s = q + 1;
    trim(&a, &b);
    if (a == b || memchr(a, 1, (size_t)(b - a))) continue;
    if (!first) nb_add(out, "\x01", 1);
    first = false;
    nb_add(out, a, (size_t)(b - a));
  }
}

}  // namespace

namespace cssi {

// Returns 0, with nothing done, when in_flat is set or the body has no nested block. 1 means the
// block was taken over, even if it gave no text or a buffer failed.
int parse_nested(CssSheet* sheet, const char* ps, const char* pe, const char* text, size_t body_start,
                 size_t body_end) {
  if (in_flat || !has_nested(text, body_start, body_end)) return 0;
  NBuf par{nullptr, 0, 0, 0, sheet->zone};
  NBuf out{nullptr, 0, 0, 0, sheet->zone};
  join_members(&par, ps, pe);
  if (!par.fail && par.len) nest_flat(sheet, &out, par.text, par.len, text, body_start, body_end, 0);
  if (!par.fail && !out.fail && out.len) parse_flat(sheet, out.text, out.len);
  nb_free(&par);
  nb_free(&out);
  return 1;
}

// Treats the scope as nesting: the roots become the parents and :scope becomes "&". So @scope
// (.card){:scope{top:0} p{left:0}} gives .card{top:0;} and .card p{left:0;}. Without a root in
// parentheses, or with in_flat set, the body is parsed as it stands.
void scope_block(CssSheet* sheet, const char* ps, const char* pe, const char* text, size_t body_start,
                 size_t body_end) {
  const char* o = (const char*)memchr(ps, '(', pe - ps);
  if (!o || in_flat) {
    parse_block(sheet, text + body_start, body_end - body_start);
    return;
  }
  int depth = 0;
  const char* c = nullptr;
  for (const char* q = o; q < pe; q++) {
    if (*q == '(') depth++;
    else if (*q == ')' && --depth == 0) {
      c = q;
      break;
    }
  }
  if (!c) return;
  NBuf roots{nullptr, 0, 0, 0, sheet->zone};
  NBuf body{nullptr, 0, 0, 0, sheet->zone};
  NBuf out{nullptr, 0, 0, 0, sheet->zone};
  join_members(&roots, o + 1, c);
  const char* bp = text + body_start;
  const char* bz = text + body_end;
  for (const char* q = bp; q < bz;) {
    // A letter, digit or dash after the six bytes makes it a longer name, which is copied
    // unchanged.
    if (bz - q >= 6 && memcmp(q, ":scope", 6) == 0 &&
        !(q + 6 < bz && (is_alnum(q[6]) || q[6] == '-'))) {
      nb_add(&body, "&", 1);
      q += 6;
      continue;
    }
    // Starting one past q guarantees progress when q is a colon that does not begin :scope.
    const char* n = q + 1;
    while (n < bz && *n != ':') n++;
    nb_add(&body, q, (size_t)(n - q));
    q = n;
  }
  if (!roots.fail && !body.fail && roots.len && body.len)
    nest_flat(sheet, &out, roots.text, roots.len, body.text, 0, body.len, 0);
  if (!roots.fail && !body.fail && !out.fail && out.len) parse_flat(sheet, out.text, out.len);
  nb_free(&roots);
  nb_free(&body);
  nb_free(&out);
}

}  // namespace cssi
