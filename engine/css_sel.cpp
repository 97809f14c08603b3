// Selector compiling: :is()/:where() expansion and the compiled selector records.
#include "engine/css_int.h"

using namespace cssi;

// While this is 0, do_pseudo refuses :hover and the selector holding it is not built.
int css_hover_on = 0;
// Goes up as each :hover is read, so one in a selector that is refused further on has been counted
// as well.
int css_hover_cnt = 0;

// ---------------------------------------------------------------------------------------------------------------
// Expansion of :is(), :where() and their aliases.

namespace {
// One generation of selector variants. adj is the specificity to take off a variant and add the
// amount to put on, both packed as in spec_add; n is the number of slots in use.
struct Gen {
  char text[CSS_EXP_MAX][CSS_SEL_MAX + 1];
  int len[CSS_EXP_MAX];
  uint16_t adj[CSS_EXP_MAX];
  uint16_t add[CSS_EXP_MAX];
  int n;
};
// sel_expand reads one and writes the other, then swaps them after each round. They are static, so
// only one expansion can run at a time.
Gen g_gen[2];
Gen g_join;  // the merged arguments of an :is() inside :not()
// The finished variants, end to end with a zero byte after each. The next sel_expand overwrites
// them, so text pointers from css_exp_get last only until then.
char g_exp_text[4096];
int g_exp_off[CSS_EXP_MAX], g_exp_len[CSS_EXP_MAX];
uint16_t g_exp_adj[CSS_EXP_MAX], g_exp_add[CSS_EXP_MAX];
int g_exp_n = 0;

// Each name includes its parenthesis, so the argument starts strlen(name) bytes on. sel_expand
// knows :where() by the 'w' at index 1, which a new name starting with w would share.
const char* const kIsNames[] = {":is(", ":where(", ":matches(", ":-webkit-any(", ":-moz-any("};
}  // namespace

// Adds two packed specificities: ids from bit 10, classes in bits 5 to 9, types in bits 0 to 4.
// Each field stops at its own maximum, so 20 + 15 classes give 31 and do not carry into the ids.
static uint16_t spec_add(uint16_t a, uint16_t b) {
  int ids = (a >> 10) + (b >> 10), cls = ((a >> 5) & 31) + ((b >> 5) & 31), typ = (a & 31) + (b & 31);
  if (ids > 15) ids = 15;
  if (cls > 31) cls = 31;
  if (typ > 31) typ = 31;
  return (uint16_t)(ids << 10 | cls << 5 | typ);
}

// Estimates a packed specificity from the text alone, without compiling it. For "ul li.x:hover" it
// finds two types and two classes: 2 << 5 | 2 = 66.
uint16_t sel_spec_est(const char* text, int len) {
  int ids = 0, cls = 0, typ = 0;
  const char* p = text;
  const char* e = text + len;
  // Bytes from 0x80 up count as name characters, so a name in UTF-8 is stepped over whole.
  auto name_at = [&](const char* q) { return q < e && (is_alnum(*q) || *q == '-' || *q == '_' || (unsigned char)*q >= 0x80); };
  while (p < e) {
    char c = *p;
    if (c == '#' && name_at(p + 1)) {
      ids++;
      p++;
      while (name_at(p)) p++;
    } else if (c == '.' && name_at(p + 1)) {
      cls++;
      p++;
      while (name_at(p)) p++;
    } else if (c == '[') {
      const char* q = (const char*)memchr(p, ']', e - p);
      if (q) cls++;
      p = q ? q + 1 : e;
    } else if (c == ':' && p + 1 < e && p[1] == ':') {
      typ++;
      p += 2;
      while (name_at(p)) p++;
    } else if (c == ':') {
      p++;
      if (name_at(p)) cls++;
      while (name_at(p)) p++;
      // The argument is stepped over uncounted, so :nth-child(2n) adds one class and no more.
      if (p < e && *p == '(') {
        int d = 0;
        for (; p < e; p++) {
          if (*p == '(') d++;
          else if (*p == ')' && --d == 0) {
            p++;
            break;
          }
        }
      }
    } else if (is_alpha(c) && (p == text || is_ws(p[-1]) || p[-1] == '>' || p[-1] == '+' || p[-1] == '~')) {
      // A letter starts a type name only at the start of a compound, that is at the start of the
      // text or after white space or a combinator.
      typ++;
      while (name_at(p)) p++;
    } else {
      p++;
    }
  }
  if (ids > 15) ids = 15;
  if (cls > 31) cls = 31;
  if (typ > 31) typ = 31;
  return (uint16_t)(ids << 10 | cls << 5 | typ);
}

// The largest specificity among the comma-separated selectors of [p, e) (a leading combinator of a relative
// selector skipped).
static uint16_t list_spec_max(const char* p, const char* e) {
  // Packed values compare as plain numbers because ids hold the highest bits: for ".a, #b p" the
  // candidates are 32 and 1025, and 1025 wins.
  uint16_t best = 0;
  int d = 0;
  const char* s = p;
  for (const char* r = p; r <= e; r++) {
    if (r < e && (*r == '(' || *r == '[')) d++;
    else if (r < e && (*r == ')' || *r == ']')) d--;
    else if (r < e && (*r == '"' || *r == '\\' || *r == '\'')) {
      r = skip_lit(r, e);
      continue;
    }
    if (!(r == e || (*r == ',' && d == 0))) continue;
    const char* a = s;
    const char* ae = r;
    s = r + 1;
    trim(&a, &ae);
    if (a < ae && (*a == '>' || *a == '+' || *a == '~')) a++;
    uint16_t v = sel_spec_est(a, (int)(ae - a));
    if (v > best) best = v;
  }
  return best;
}

// Position of the last combinator (space, >, +, ~; with `comma` also a list comma) outside parentheses and
// brackets, or null.
static const char* last_comb(const char* p, const char* e, bool comma = false) {
  // For "ul > li" this yields the space before li, so the last compound starts one byte after the
  // result. Null means that the text is a single compound.
  int depth = 0;
  const char* last = nullptr;
  for (const char* q = p; q < e; q++) {
    if (*q == '(' || *q == '[') depth++;
    else if (*q == ')' || *q == ']') depth--;
    else if (depth == 0 && (*q == ' ' || *q == '>' || *q == '+' || *q == '~' || *q == '\t' || *q == '\n' ||
                            (comma && *q == ',')))
      last = q;
  }
  return last;
}

// After the innermost parenthesis of [p, e) that is still open at e, or null when all are closed.
static const char* open_paren_end(const char* p, const char* e) {
  // Holds the start of the argument of each open parenthesis. For "a:not(.b" the result points at
  // ".b"; when more than 16 are open at e, the result is null.
  const char* st[16];
  int d = 0;
  for (const char* q = p; q < e; q++) {
    if (*q == '"' || *q == '\'' || *q == '[') {  // parentheses in strings and attribute tests do not count
      char end = *q == '[' ? ']' : *q;
      while (q + 1 < e && q[1] != end) q++;
      q++;
      if (q >= e) break;
    } else if (*q == '(') {
      if (d < 16) st[d] = q + 1;
      d++;
    } else if (*q == ')' && d > 0) {
      d--;
    }
  }
  return d > 0 && d <= 16 ? st[d - 1] : nullptr;
}

// Length of the type name that starts a compound: 3 for "div.a", and 0 for ".a", "#a" or "*".
static int type_len(const char* p, const char* e) {
  const char* q = p;
  while (q < e && (is_alnum(*q) || *q == '-')) q++;
  if (q > p && !is_alpha(*p)) return 0;
  return (int)(q - p);
}

// Joins the parts into the next free slot of g. False means that g is full or the text too long,
// and then nothing was added. The parts must not point into the slot being filled; the callers
// take them from the other generation or from a local buffer.
static bool gen_push(Gen& g, const char* parts[], const int lens[], int nparts, uint16_t adj, uint16_t add) {
  if (g.n >= CSS_EXP_MAX) return false;
  int total = 0;
  for (int i = 0; i < nparts; i++) total += lens[i];
  if (total > CSS_SEL_MAX) return false;
  char* o = g.text[g.n];
  int k = 0;
  for (int i = 0; i < nparts; i++) {
    memcpy(o + k, parts[i], (size_t)lens[i]);
    k += lens[i];
  }
  o[k] = 0;
  g.len[g.n] = k;
  g.adj[g.n] = adj;
  g.add[g.n] = add;
  g.n++;
  return true;
}

// Rewrites the selector into variants without :is() or its aliases and returns their number.
// "a:is(.x, .y) b" becomes "a.x b" and "a.y b". The results are read back through css_exp_get and
// css_exp_add.
int sel_expand(const char* text, int len) {
  g_exp_n = 0;
  if (len < 0 || len > CSS_SEL_MAX) return 0;
  Gen* cur = &g_gen[0];
  Gen* nxt = &g_gen[1];
  cur->n = 0;
  memcpy(cur->text[0], text, (size_t)len);
  cur->text[0][len] = 0;
  cur->len[0] = len;
  cur->adj[0] = 0;
  cur->add[0] = 0;
  cur->n = 1;
  // Each round replaces the leftmost such function in every variant, so :is(.a,.b):is(.c,.d) takes
  // two rounds and gives four. What is left after four rounds stays in the text, and do_pseudo
  // refuses it at compile time.
  for (int round = 0; round < 4; round++) {
    bool changed = false;
    nxt->n = 0;
    for (int m = 0; m < cur->n; m++) {
      const char* t = cur->text[m];
      const char* te = t + cur->len[m];
      const char* best = nullptr;
      const char* bname = nullptr;
      for (const char* nm : kIsNames) {
        const char* f = ifind(t, te, nm);
        if (f && (!best || f < best)) best = f, bname = nm;
      }
      if (!best) {
        // A variant with nothing to expand is copied on, because the generations are swapped and
        // only the new one survives.
        const char* parts[1] = {t};
        int lens[1] = {cur->len[m]};
        gen_push(*nxt, parts, lens, 1, cur->adj[m], cur->add[m]);
        continue;
      }
      changed = true;
      const char* as = best + strlen(bname);
      int depth = 1;
      const char* q = as;
      for (; q < te; q++) {
        if (*q == '(') depth++;
        else if (*q == ')' && --depth == 0) break;
      }
      if (q >= te) continue;  // unclosed: yields nothing
      const char* P = t;
      const char* Pe = best;
      const char* S = q + 1;
      const char* Se = te;
      // Inside another functional pseudo-class the compound to merge with starts after its parenthesis. Inside
      // :not() the arguments must all stay in that one :not(): not(a or b) is not(a) and not(b), so they are
      // joined into a list there (not_list splits it) instead of becoming selectors of their own.
      const char* in = open_paren_end(P, Pe);
      // The length test comes first so that the five bytes before the argument can be read.
      bool in_not = in && in - P >= 5 && strncasecmp(in - 5, ":not(", 5) == 0;
      const char* Ne = nullptr;
      if (in_not) {
        int dn = 1;
        for (Ne = S; Ne < Se; Ne++) {
          if (*Ne == '(') dn++;
          else if (*Ne == ')' && --dn == 0) break;
        }
        if (Ne >= Se) continue;  // the :not() does not close: yields nothing
      }
      Gen* into = nxt;
      if (in_not) {
        g_join.n = 0;
        into = &g_join;
      }
      const char* P0 = P;
      // Inside :not() the merging sees only the argument of that :not(). P0 keeps the full prefix,
      // from which the selector is put together again below.
      if (in_not) P = in, Se = Ne;
      // C is the start of the compound that :is() is attached to. A comma also ends the search,
      // since the text may be one member of a :not() list.
      const char* lc = last_comb(in ? in : P, Pe, true);
      const char* C = lc ? lc + 1 : (in ? in : P);
      bool is_where = bname[1] == 'w';
      // :is() counts as its most specific argument, whichever matched: each variant takes off its own
      // argument's specificity and adds the largest (inside :not(), the :not() itself counts the largest).
      uint16_t most = 0;
      if (!is_where && !in_not) most = list_spec_max(as, q);
      // Each argument.
      bool lost = false;  // an argument dropped from a :not() list would widen it
      int d2 = 0;
      const char* s = as;
      for (const char* r = as; r <= q; r++) {
        if (r < q && (*r == '(' || *r == '[')) d2++;
        else if (r < q && (*r == ')' || *r == ']')) d2--;
        if (!(r == q || (*r == ',' && d2 == 0))) continue;
        const char* A = s;
        const char* Ae = r;
        s = r + 1;
        trim(&A, &Ae);
        if (A == Ae) continue;
        // With ":is(#a, .b) p" the variant ".b p" gets adj 32 and add 1024: 33 - 32 + 1024 = 1025,
        // the same weight as "#a p". For :where() only adj grows, so its argument weighs nothing.
        uint16_t own = sel_spec_est(A, (int)(Ae - A));
        uint16_t adj = is_where || (!in_not) ? spec_add(cur->adj[m], own) : cur->adj[m];
        uint16_t add = is_where || in_not ? cur->add[m] : spec_add(cur->add[m], most);
        const char* a2c = last_comb(A, Ae);
        const char* A2 = a2c ? a2c + 1 : A;
        int cl = (int)(Pe - C);
        // Nothing to merge with, or an argument that can simply follow the compound: "a" and ".x"
        // make "a.x".
        if (cl == 0 || (!a2c && !is_alpha(*A))) {
          const char* parts[3] = {P, A, S};
          int lens[3] = {(int)(Pe - P), (int)(Ae - A), (int)(Se - S)};
          if (!gen_push(*into, parts, lens, 3, adj, add)) lost = true;
        } else if (!a2c) {
          // The argument begins with a type name, which has to lead its compound, so it goes
          // before the rest: ".x:is(p)" becomes "p.x".
          int at = type_len(A, Ae);
          int ct = type_len(C, Pe);
          const char* crest = C;
          if (ct) {
            // Two different type names can never hold for one element, so "a:is(p)" yields no
            // variant. For equal names the one in the compound is dropped: "a:is(a.y)" becomes
            // "a.y".
            if (ct != at || strncasecmp(C, A, (size_t)at) != 0) continue;
            crest = C + ct;
          } else if (*C == '*') {
            crest = C + 1;
          }
          const char* parts[4] = {P, A, crest, S};
          int lens[4] = {(int)(C - P), (int)(Ae - A), (int)(Pe - crest), (int)(Se - S)};
          if (!gen_push(*into, parts, lens, 4, adj, add)) lost = true;
        } else {
          // The argument has a combinator, so only its last compound merges with C and the part
          // before it goes in front: ".x:is(ul li)" becomes "ul li.x".
          int ct = type_len(C, Pe);
          int at = type_len(A2, Ae);
          bool c_star = *C == '*';
          bool a_star = A2 < Ae && *A2 == '*';
          if ((ct || c_star) && (at || a_star)) {
            int cn = c_star ? 0 : ct, an = a_star ? 0 : at;
            if (cn != an || strncasecmp(C, A2, (size_t)cn) != 0) continue;
          }
          // Here the compound has the type name and the argument has none, so C comes first:
          // "a:is(.m .n)" becomes ".m a.n".
          if ((ct || c_star) && !(at || a_star)) {
            const char* parts[5] = {P, A, C, A2, S};
            int lens[5] = {(int)(C - P), (int)(A2 - A), (int)(Pe - C), (int)(Ae - A2), (int)(Se - S)};
            if (!gen_push(*into, parts, lens, 5, adj, add)) lost = true;
          } else {
            const char* crest = C + (c_star ? 1 : ct);
            const char* parts[5] = {P, A, A2, crest, S};
            int lens[5] = {(int)(C - P), (int)(A2 - A), (int)(Ae - A2), (int)(Pe - crest), (int)(Se - S)};
            if (!gen_push(*into, parts, lens, 5, adj, add)) lost = true;
          }
        }
      }
      // For "a:not(:is(.x,.y))" g_join holds ".x" and ".y", and the result is "a:not(.x,.y)". If
      // an argument was lost or the joined list does not fit, the whole variant is dropped,
      // because a shorter list would match more elements.
      if (in_not && g_join.n && !lost) {
        // P up to the :not( parenthesis, the merged arguments separated by commas, then the rest after it.
        char buf[2 * (CSS_SEL_MAX + 1)];
        int k = 0;
        bool fits = true;
        for (int a = 0; a < g_join.n && fits; a++) {
          if (k + g_join.len[a] + 1 > CSS_SEL_MAX) fits = false;
          else {
            if (a) buf[k++] = ',';
            memcpy(buf + k, g_join.text[a], (size_t)g_join.len[a]);
            k += g_join.len[a];
          }
        }
        if (fits) {
          uint16_t jadj = 0;  // :where() adjusts as it did for a single argument
          for (int a = 0; a < g_join.n; a++)
            if (g_join.adj[a] > jadj) jadj = g_join.adj[a];
          const char* parts[3] = {P0, buf, Ne};
          int lens[3] = {(int)(in - P0), k, (int)(te - Ne)};
          gen_push(*nxt, parts, lens, 3, jadj, cur->add[m]);
        }
      }
    }
    Gen* t = cur;
    cur = nxt;
    nxt = t;
    // When no variant changed, cur is a plain copy of the last generation and further rounds would
    // do the same again.
    if (!changed) break;
  }
  int off = 0;
  for (int m = 0; m < cur->n; m++) {
    // Variants that no longer fit in the text are left off the end, and the count returned covers
    // only the stored ones.
    if (off + cur->len[m] + 1 > (int)sizeof g_exp_text) break;
    memcpy(g_exp_text + off, cur->text[m], (size_t)cur->len[m]);
    g_exp_text[off + cur->len[m]] = 0;
    g_exp_off[g_exp_n] = off;
    g_exp_len[g_exp_n] = cur->len[m];
    g_exp_adj[g_exp_n] = cur->adj[m];
    g_exp_add[g_exp_n] = cur->add[m];
    g_exp_n++;
    off += cur->len[m] + 1;
  }
  return g_exp_n;
}

// Takes the same index as css_exp_get and gives 0 outside the range.
uint16_t cssi::css_exp_add(int i) { return i >= 0 && i < g_exp_n ? g_exp_add[i] : 0; }

// The outputs are written only when 1 is returned.
int css_exp_get(int i, const char** text, int* len, uint16_t* adj) {
  if (i < 0 || i >= g_exp_n) return 0;
  *text = g_exp_text + g_exp_off[i];
  *len = g_exp_len[i];
  *adj = g_exp_adj[i];
  return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Small readers.

int not_list(const char* text, int len, char* out) {
  // Splits each :not() list into single ones: ":not(.a, .b)" becomes ":not(.a):not(.b)". Returns
  // the new length, or 0 when there was no list to split, the parentheses do not balance or the
  // result is too long; the caller then keeps its own text. out must hold 512 bytes, the
  // terminator included.
  int o = 0;
  bool rewrote = false;
  const char* p = text;
  const char* e = text + len;
  while (p < e) {
    if (istarts(p, e, ":not(")) {
      const char* a = p + 5;
      int depth = 1;
      const char* q = a;
      bool comma = false;
      for (; q < e; q++) {
        if (*q == '(') depth++;
        else if (*q == ')' && --depth == 0) break;
        else if (*q == ',' && depth == 1) comma = true;
      }
      if (q >= e) return 0;
      if (comma) {
        rewrote = true;
        int d = 0;
        const char* s = a;
        for (const char* r = a; r <= q; r++) {
          if (r < q && *r == '(') d++;
          else if (r < q && *r == ')') d--;
          if (!(r == q || (*r == ',' && d == 0))) continue;
          const char* x = s;
          const char* xe = r;
          s = r + 1;
          trim(&x, &xe);
          // The bytes of one ":not(x)": for ".a" that is 5 + 2 + 1 = 8.
          int need = 5 + (int)(xe - x) + 1;
          if (o + need > 511) return 0;
          memcpy(out + o, ":not(", 5);
          memcpy(out + o + 5, x, (size_t)(xe - x));
          out[o + need - 1] = ')';
          o += need;
        }
        p = q + 1;
        continue;
      }
      int n = (int)(q + 1 - p);
      if (o + n > 511) return 0;
      memcpy(out + o, p, (size_t)n);
      o += n;
      p = q + 1;
      continue;
    }
    if (*p == '(' || *p == ')') {
      // parentheses outside :not() must balance too
    }
    if (o + 1 > 511) return 0;
    out[o++] = *p++;
  }
  int depth = 0;
  for (int i = 0; i < o; i++) {
    if (out[i] == '(') depth++;
    else if (out[i] == ')' && --depth < 0) return 0;
  }
  if (depth || !rewrote) return 0;
  out[o] = 0;
  return o;
}

// Reads the an+b argument of the :nth functions: "odd" gives 2 and 1, "-n + 3" gives -1 and 3, "5"
// gives 0 and 5. White space is dropped first, and more than 23 other characters are refused. a
// and b are written only on success.
int parse_nth(const char* text, int len, int* a, int* b) {
  char s[24];
  int n = 0;
  for (int i = 0; i < len; i++) {
    if (is_ws(text[i])) continue;
    if (n >= 23) return 0;
    s[n++] = (char)lower((unsigned char)text[i]);
  }
  s[n] = 0;
  if (!n) return 0;
  if (!strcmp(s, "odd")) {
    *a = 2, *b = 1;
    return 1;
  }
  if (!strcmp(s, "even")) {
    *a = 2, *b = 0;
    return 1;
  }
  auto read_int = [](const char* p, const char* e, long* v) -> bool {
    bool neg = false;
    if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
    if (p >= e) return false;
    long r = 0;
    for (; p < e; p++) {
      if (!is_digit(*p)) return false;
      // Digits stop being added once r has reached 100000. That keeps long input from overflowing,
      // and such a value is still outside the range tested at the end.
      if (r < 100000) r = r * 10 + (*p - '0');
    }
    *v = neg ? -r : r;
    return true;
  };
  const char* np = strchr(s, 'n');
  long av, bv = 0;
  if (!np) {
    for (int i = 0; i < n; i++)
      if (!strchr("+-0123456789", s[i])) return 0;
    if (!read_int(s, s + n, &bv)) return 0;
    av = 0;
  } else {
    // A missing number before the n means 1, or -1 after a minus sign.
    if (np == s || (np == s + 1 && s[0] == '+')) av = 1;
    else if (np == s + 1 && s[0] == '-') av = -1;
    else if (!read_int(s, np, &av)) return 0;
    if (np[1] && !read_int(np + 1, s + n, &bv)) return 0;
    // The second number needs its sign, so "2n1" is refused.
    if (np[1] && np[1] != '+' && np[1] != '-') return 0;
  }
  // Values outside the record's range are refused, not wrapped.
  if (av < -32768 || av > 32767 || bv < -32768 || bv > 32767) return 0;
  *a = (int)av;
  *b = (int)bv;
  return 1;
}

// Tells whether a class name looks like a browser feature flag. Names starting with "no" do not
// count, so "no-flexbox" is out while "flexbox" is in. The upper length limit keeps the copy and
// its terminator within s.
int feat_name(const char* text, int len) {
  if (len < 4 || len > 63) return 0;
  char s[64];
  for (int i = 0; i < len; i++) s[i] = (char)lower((unsigned char)text[i]);
  s[len] = 0;
  if (s[0] == 'n' && s[1] == 'o') return 0;
  return strstr(s, "support") || strstr(s, "grid") || strstr(s, "flexbox");
}

// ---------------------------------------------------------------------------------------------------------------
// Compiling.

namespace {

// One compound while it is being read. The conditions and :not() arguments sit in fixed arrays
// here, and compile0 moves them to the sheet's storage once the whole selector is accepted. The
// array sizes are the limits that do_attr and do_pseudo enforce.
struct PComp {
  CssCompound c;
  CssCondition conds[2];
  CssCompound nots[6];
  int n_nots;
  bool has_has;
  CssCompound has;
  // Set for parts that may leave no trace in c, such as "*" or :enabled, so that the compound is
  // not refused as empty.
  bool nonempty;
  // Hash of "<" and the lower-case tag name, set when the name holds a dash. Only filter_ok reads
  // it.
  uint64_t ce_key;          // custom-element filter key
  // filter_ok lets this class pass even when the sheet's filter does not have it.
  uint64_t feat_class;      // feature class introduced here
};

// State shared by the compounds of one selector. ids, cls and typ are raw counts that compile0
// clamps at the end; pseudo is 1 for ::before and 2 for ::after. filter is off for :not() and
// :has() arguments: a class that is absent is exactly what lets a :not() match.
struct Ctx {
  CssSheet* sheet;
  int ids, cls, typ;
  int pseudo;
  int depth;
  bool filter;
};

bool name_start(int c) { return is_alpha(c) || c == '_' || c == '-' || c >= 0x80 || c == '\\'; }
bool name_char(int c) { return is_alnum(c) || c == '_' || c == '-' || c >= 0x80; }

// Reads a name with escapes into out (at most 96 bytes kept); returns its length (1..95) or 0.
int read_name(const char** pp, const char* e, char* out) {
  // Moves *pp past the name. out needs room for 96 bytes.
  const char* p = *pp;
  int n = 0;
  while (p < e) {
    int c = (unsigned char)*p;
    if (c == '\\') {
      p++;
      if (p >= e) return 0;  // no byte to escape: the text was cut here, so the name is not this one
      if (hexv((unsigned char)*p) >= 0) {
        uint32_t cp = 0;
        // Up to six hex digits form one character, and a single white space after them belongs to
        // the escape: "\31 0" reads as "10".
        for (int k = 0; k < 6 && p < e && hexv((unsigned char)*p) >= 0; k++) cp = cp * 16 + hexv(*p++);
        if (p < e && is_ws(*p)) p++;
        c = cp > 255 ? '?' : (int)cp;
      } else {
        c = (unsigned char)*p++;
      }
      if (n < 96) out[n] = (char)c;
      // Counting goes on past the space in out, so an overlong name is refused below instead of
      // being cut into a different one.
      n++;
      continue;
    }
    if (!name_char(c)) break;
    if (n < 96) out[n] = (char)c;
    n++;
    p++;
  }
  *pp = p;
  if (n < 1 || n > 95) return 0;
  out[n] = 0;
  return n;
}

// open must point at the parenthesis itself. Null means that it is not closed before e.
const char* close_of(const char* open, const char* e) {
  int depth = 0;
  for (const char* q = open; q < e; q++) {
    if (*q == '(') depth++;
    else if (*q == ')' && --depth == 0) return q;
  }
  return nullptr;
}

// Declared early because the two call each other: compile0 reads pseudo-classes through do_pseudo,
// which compiles their arguments with compile0.
CssSelector* compile0(Ctx& x, const char* p, const char* e, uint16_t* spec);

// Compiles a :not()/:has() argument that must be one compound; null when it is not.
const CssCompound* one_compound(Ctx& x, const char* p, const char* e, int* n_out) {
  // The argument gets a context of its own, so its counts do not reach x; do_pseudo adds the
  // weight through count_args. The result is the rightmost compound, and n_out lets the caller
  // refuse an argument that has more than one.
  if (x.depth >= 4) return nullptr;
  Ctx sub{x.sheet, 0, 0, 0, 0, x.depth + 1, false};
  uint16_t sp;
  CssSelector* s = compile0(sub, p, e, &sp);
  if (!s || s->pseudo) return nullptr;
  if (n_out) *n_out = s->n_compounds;
  return &s->compounds[0];
}

bool simple_has_comp(const CssCompound* c) {
  // A :has() argument may be tested by tag, id and at most one class. Anything else it could carry
  // would go untested, so it is refused.
  if (c->n_conds || c->nth_kind || c->sub || c->n_classes > 1 || c->link || (c->flags & CSS_CF_HOVER)) return false;
  return c->tag || c->id || c->n_classes == 1;
}

bool do_has(Ctx& x, PComp& pc, const char* a, const char* ae) {
  if (pc.has_has && !(pc.c.flags & CSS_CF_HAS_NOT)) return true;  // a second :has() is accepted and ignored
  if (pc.has_has || pc.n_nots > 1) return false;
  trim(&a, &ae);
  if (a < ae && *a == '~') return false;  // there is no later-sibling search; compiled, it would test descendants
  uint8_t fl = CSS_CF_HAS;
  if (a < ae && *a == '>') fl |= CSS_CF_HAS_CHILD, a++;
  else if (a < ae && *a == '+') fl |= CSS_CF_HAS_NEXT, a++;
  if (x.depth >= 4) return false;
  Ctx sub{x.sheet, 0, 0, 0, 0, x.depth + 1, false};
  uint16_t sp;
  CssSelector* s = compile0(sub, a, ae, &sp);
  if (!s || s->pseudo) return false;
  // Of several compounds only the rightmost is kept. In ":has(> ul li)" the ">" belongs to ul, so
  // the child flag has to go and li is looked for among the descendants.
  if (s->n_compounds > 1) {
    if (fl & CSS_CF_HAS_NEXT) return false;
    for (int k = 0; k + 1 < s->n_compounds; k++)
      if (s->compounds[k].comb != 1 && s->compounds[k].comb != 2) return false;
    fl &= (uint8_t)~CSS_CF_HAS_CHILD;
  }
  const CssCompound* c = &s->compounds[0];
  if (!simple_has_comp(c)) return false;
  pc.has = *c;
  // The compound now stands alone, without a neighbour for comb to refer to.
  pc.has.comb = 0;
  pc.has_has = true;
  pc.c.flags |= fl;
  return true;
}

// Reads one pseudo-class or pseudo-element at *pp, records it in pc or x and moves *pp past it.
// False makes compile0 give up the whole selector, so a part that cannot be tested never turns
// into a wider match.
bool do_pseudo(Ctx& x, PComp& pc, const char** pp, const char* e) {
  const char* p = *pp;
  bool dbl = p + 1 < e && p[1] == ':';
  p += dbl ? 2 : 1;
  const char* ns = p;
  while (p < e && (is_alnum(*p) || *p == '-')) p++;
  int nl = (int)(p - ns);
  if (!nl) return false;
  auto is = [&](const char* w) { return ieq(ns, nl, w); };
  if (is("before") || is("after")) {
    x.pseudo = is("before") ? 1 : 2;
    // Only white space may follow ::before or ::after, which end the selector.
    const char* q = p;
    while (q < e && is_ws(*q)) q++;
    if (q != e) return false;
    *pp = p;
    return true;
  }
  if (dbl) return false;
  bool paren = p < e && *p == '(';
  const char* arg = nullptr;
  const char* arg_end = nullptr;
  if (paren) {
    const char* c = close_of(p, e);
    if (!c) return false;
    arg = p + 1;
    arg_end = c;
  }
  // A compound has room for one structural test. The exception is :first-child followed by
  // :nth-last-child(), which share a kind of their own: the first part always has a = 0 and b = 1,
  // so only the second part's numbers are stored. Every other second test is refused.
  auto structural = [&](int kind, int a, int b) -> bool {
    if (pc.c.nth_kind) {
      if (kind == CSS_NTH_LAST && pc.c.nth_kind == CSS_NTH_CHILD && pc.c.nth_a == 0 && pc.c.nth_b == 1) {
        pc.c.nth_kind = CSS_NTH_FIRST_LAST;
        pc.c.nth_a = (int16_t)a, pc.c.nth_b = (int16_t)b;
        return true;
      }
      return false;
    }
    pc.c.nth_kind = (uint8_t)kind;
    pc.c.nth_a = (int16_t)a, pc.c.nth_b = (int16_t)b;
    return true;
  };
  bool ok = true;
  if (!paren) {
    if (is("link")) pc.c.link = 1, x.cls++;
    else if (is("visited")) pc.c.link = 2, x.cls++;
    else if (is("any-link")) pc.c.link = 3, x.cls++;
    else if (is("root")) pc.c.tag = css_hash("html", 4), x.typ++;
    else if (is("first-child")) ok = structural(CSS_NTH_CHILD, 0, 1), x.cls++;
    else if (is("first-of-type")) ok = structural(CSS_NTH_TYPE, 0, 1), x.cls++;
    else if (is("enabled")) {
    } else if (is("checked") || is("disabled")) {
      // :checked and :disabled become tests for an attribute of that name. memset leaves op at 0,
      // which stands for presence, and the entry takes one of the two condition slots that do_attr
      // also fills.
      if (pc.c.n_conds >= 2) return false;
      CssCondition& c = pc.conds[pc.c.n_conds++];
      memset(&c, 0, sizeof c);
      const char* w = is("checked") ? "checked" : "disabled";
      c.name_len = (uint8_t)strlen(w);
      memcpy(c.name, w, c.name_len);
      c.name_hash = css_hash(w, c.name_len);
      if (is("checked") && x.sheet) x.sheet->has_checked = 1;
      x.cls++;
    } else if (is("hover")) {
      if (!css_hover_on) return false;
      pc.c.flags |= CSS_CF_HOVER;
      css_hover_cnt++;
      x.cls++;
    } else if (is("empty")) ok = structural(CSS_NTH_EMPTY, 0, 0), x.cls++;
    else if (is("last-of-type")) ok = structural(CSS_NTH_LAST_TYPE, 0, 0), x.cls++;
    else if (is("last-child")) ok = structural(CSS_NTH_LAST_CHILD, 0, 0), x.cls++;
    else if (is("only-child")) ok = structural(CSS_NTH_ONLY_CHILD, 0, 0), x.cls++;
    else return false;
    *pp = p;
    pc.nonempty = true;
    return ok;
  }
  *pp = arg_end + 1;
  // Set before the early returns below, so a compound made of :not(:hover) alone is not taken for
  // an empty one.
  pc.nonempty = true;
  if (is("nth-child") || is("nth-of-type") || is("nth-last-child")) {
    // The "of" form, as in "2n of .x", is refused. The word must stand at the start or after white
    // space or a digit, and be followed by white space or the end.
    for (const char* q = arg; q + 1 < arg_end; q++)
      if (lower(q[0]) == 'o' && lower(q[1]) == 'f' && (q == arg || is_ws(q[-1]) || is_digit(q[-1])) &&
          (q + 2 == arg_end || is_ws(q[2])))
        return false;
    int a, b;
    if (!parse_nth(arg, (int)(arg_end - arg), &a, &b)) return false;
    x.cls++;
    return structural(is("nth-child") ? CSS_NTH_CHILD : is("nth-of-type") ? CSS_NTH_TYPE : CSS_NTH_LAST, a, b);
  }
  // :not() and :has() count as their most specific argument.
  auto count_args = [&]() {
    uint16_t v = list_spec_max(arg, arg_end);
    x.ids += v >> 10, x.cls += v >> 5 & 31, x.typ += v & 31;
  };
  if (is("has")) {
    count_args();
    if (memchr(arg, '(', arg_end - arg)) return false;
    if (pc.n_nots > 1) return false;
    return do_has(x, pc, arg, arg_end);
  }
  if (is("not")) {
    // Counted first, so a :not() that is accepted below without storing a test still adds its
    // weight.
    count_args();
    for (const char* w : {":focus", ":hover", ":active", ":checked"})
      if (ifind(arg, arg_end, w)) return true;  // always true
    const char* a = arg;
    const char* ae = arg_end;
    trim(&a, &ae);
    // :not(:has(x)) is stored as the compound's :has() with CSS_CF_HAS_NOT set. Nothing may follow
    // the inner :has(), and the compound may have no other :has() and no earlier :not().
    if (istarts(a, ae, ":has(")) {
      const char* ho = a + 4;
      const char* hc = close_of(ho, ae);
      if (!hc) return false;
      const char* rest = hc + 1;
      while (rest < ae && is_ws(*rest)) rest++;
      if (rest != ae) return false;
      if (hc - a >= 9 && ifind(a, hc, ":checked")) return true;
      const char* ha = ho + 1;
      const char* he = hc;
      if (memchr(ha, '(', he - ha) || memchr(ha, ')', he - ha)) return false;
      if (pc.has_has || pc.n_nots) return false;
      trim(&ha, &he);
      uint8_t fl = CSS_CF_HAS | CSS_CF_HAS_NOT;
      if (ha < he && *ha == '>') fl |= CSS_CF_HAS_CHILD, ha++;
      else if (ha < he && (*ha == '+' || *ha == '~')) return false;  // a sibling test is not a descendant test
      int n = 0;
      const CssCompound* c = one_compound(x, ha, he, &n);
      if (!c || n != 1 || !simple_has_comp(c)) return false;
      pc.has = *c;
      pc.has_has = true;
      pc.c.flags |= fl;
      return true;
    }
    int n = 0;
    const CssCompound* c = one_compound(x, a, ae, &n);
    if (!c || n != 1) return false;
    if (pc.n_nots == 0) {
      pc.nots[0] = *c;
      pc.n_nots = 1;
      return true;
    }
    // A compound has one sub pointer. A single :not() can hang below a :has(), but a list of them
    // needs the pointer itself, so a second :not() cannot join a :has().
    if (pc.has_has || pc.n_nots >= 6) return false;
    pc.nots[pc.n_nots++] = *c;
    return true;
  }
  return false;
}

// Reads one [name], or [name op value] with an optional i or s flag, starting at the bracket. The
// third test in one compound is refused.
bool do_attr(Ctx& x, PComp& pc, const char** pp, const char* e) {
  const char* p = *pp + 1;
  if (pc.c.n_conds >= 2) return false;
  CssCondition c;
  memset(&c, 0, sizeof c);
  while (p < e && is_ws(*p)) p++;
  const char* ns = p;
  int nl = 0;
  while (p < e && (is_alnum(*p) || *p == '-' || *p == '_' || *p == ':')) {
    // Only 23 bytes of the name are kept and name_long records the cut; the hash below still
    // covers the full name.
    if (nl < 23) c.name[nl++] = (char)lower((unsigned char)*p);
    else c.name_long = 1;
    p++;
  }
  if (p == ns) return false;
  c.name_len = (uint8_t)nl;
  c.name_hash = css_hash(ns, (size_t)(p - ns));
  while (p < e && is_ws(*p)) p++;
  if (p >= e) return false;
  if (*p == ']') {
    c.op = 0;
    p++;
  } else {
    const char* ops = "=~|^$*";
    const char* o = strchr(ops, *p);
    // strchr also finds the terminator of ops, so a zero byte in the text needs its own test.
    if (!o || !*p) return false;
    // The position in ops plus one: "=" is 1, "~=" is 2 and so on up to "*=" at 6. 0 is left for a
    // bare [name].
    c.op = (uint8_t)(o - ops + 1);
    p++;
    if (c.op != 1) {
      if (p >= e || *p != '=') return false;
      p++;
    }
    while (p < e && is_ws(*p)) p++;
    char val[256];
    int vl = 0;
    if (p < e && (*p == '"' || *p == '\'')) {
      char q = *p++;
      while (p < e && *p != q) {
        // vl keeps counting after val is full, so the length test further down sees the true
        // length.
        if (vl < 255) val[vl] = *p;
        vl++;
        p++;
      }
      if (p >= e) return false;
      p++;
    } else {
      while (p < e && !is_ws(*p) && *p != ']') {
        int ch = (unsigned char)*p;
        if (ch == '\\' && p + 1 < e) {
          p++;
          if (hexv((unsigned char)*p) >= 0) {
            uint32_t cp = 0;
            for (int k = 0; k < 6 && p < e && hexv((unsigned char)*p) >= 0; k++) cp = cp * 16 + hexv(*p++);
            if (p < e && is_ws(*p)) p++;
            ch = cp > 255 ? '?' : (int)cp;
          } else {
            ch = (unsigned char)*p++;
          }
        } else {
          p++;
        }
        if (vl < 255) val[vl] = (char)ch;
        vl++;
      }
    }
    if (vl > 47) return false;  // refused: a cut value would match the wrong elements
    memcpy(c.value, val, (size_t)vl);
    c.value_len = (uint8_t)vl;
    while (p < e && is_ws(*p)) p++;
    if (p < e && (*p == 'i' || *p == 'I')) c.icase = 1, p++;
    else if (p < e && (*p == 's' || *p == 'S')) p++;
    while (p < e && is_ws(*p)) p++;
    if (p >= e || *p != ']') return false;
    p++;
  }
  pc.conds[pc.c.n_conds++] = c;
  x.cls++;
  pc.nonempty = true;
  *pp = p;
  return true;
}

// False when the sheet's filter lacks a name that this compound requires: its id, a dashed tag, a
// class, or a data- or aria- attribute. The arguments of :not() and :has() are not looked at.
bool filter_ok(const CssSheet* s, const PComp& pc) {
  if (pc.c.id && !filt_has(s, pc.c.id)) return false;
  if (pc.ce_key && !filt_has(s, pc.ce_key)) return false;
  for (int i = 0; i < pc.c.n_classes; i++)
    if (pc.c.classes[i] != pc.feat_class && !filt_has(s, pc.c.classes[i])) return false;
  for (int i = 0; i < pc.c.n_conds; i++) {
    const CssCondition& c = pc.conds[i];
    // Shorter names cannot hold "data-" or "aria-" plus one more character, and a cut name would
    // give the wrong key.
    if (c.op == 0 || c.name_long || c.name_len < 6) continue;
    if (memcmp(c.name, "data-", 5) != 0 && memcmp(c.name, "aria-", 5) != 0) continue;
    char key[128];
    key[0] = '@';
    memcpy(key + 1, c.name, c.name_len);
    if (!filt_has(s, css_hash(key, (size_t)c.name_len + 1))) return false;
    // An exact, case-sensitive value is looked up as well: [data-x=on] asks for "@data-x" and then
    // for "@data-x=on". With other operators or long values the name alone decides.
    if (c.op == 1 && !c.icase && c.value_len >= 1 && c.value_len <= 39) {
      int kl = 1 + c.name_len + 1 + c.value_len;
      if (kl < 48) {
        key[1 + c.name_len] = '=';
        memcpy(key + 2 + c.name_len, c.value, c.value_len);
        if (!filt_has(s, css_hash(key, (size_t)kl))) return false;
      }
    }
  }
  return true;
}

// Reads the selector from left to right into comps, then builds the stored record from right to
// left. Null means refused or out of memory, and spec is written only on success.
CssSelector* compile0(Ctx& x, const char* p, const char* e, uint16_t* spec) {
  if (e - p > 511) return nullptr;
  char rewritten[512];
  if (memchr(p, ',', e - p)) {
    int n = not_list(p, (int)(e - p), rewritten);
    // p and e now point into a local buffer. That is fine because names are hashed or copied, and
    // the record keeps no pointer into the text.
    if (n > 0) p = rewritten, e = rewritten + n;
  }
  PComp comps[8];
  // The combinator to the left of each compound: 0 for none, 1 for white space, 2 for ">", 3 for
  // "+" and 4 for "~".
  int rel[8] = {0};
  int n = 0;
  int pending = 0;
  bool in_comp = false;
  uint64_t sel_feat = 0;
  while (p < e) {
    int c = (unsigned char)*p;
    if (is_ws(c) || c == '>' || c == '+' || c == '~') {
      if (in_comp) in_comp = false;
      // White space sets pending only if nothing is there yet, so the spaces around the sign in "a
      // > b" neither hide nor replace the 2.
      if (c == '>') pending = 2;
      else if (c == '+') pending = 3;
      else if (c == '~') pending = 4;
      else if (!pending) pending = 1;
      p++;
      continue;
    }
    if (x.pseudo) return nullptr;  // nothing may follow ::before / ::after
    if (!in_comp) {
      if (n == 8) return nullptr;
      memset(&comps[n], 0, sizeof comps[n]);
      rel[n] = n ? pending : 0;
      n++;
      pending = 0;
      in_comp = true;
    }
    PComp& pc = comps[n - 1];
    char name[97];
    if (c == '*') {
      p++;
      pc.nonempty = true;
    } else if ((name_start(c) && c != '-') || (c == '-' && p + 1 < e && name_start((unsigned char)p[1]))) {
      int l = read_name(&p, e, name);
      if (!l) return nullptr;
      pc.c.tag = css_hash(name, (size_t)l);
      x.typ++;
      if (memchr(name, '-', (size_t)l)) {
        char k[98];
        // The "<" keeps tag keys apart from class and id names in the same filter.
        k[0] = '<';
        for (int i = 0; i < l; i++) k[i + 1] = (char)lower((unsigned char)name[i]);
        pc.ce_key = css_hash(k, (size_t)l + 1);
      }
      pc.nonempty = true;
    } else if (c == '#') {
      p++;
      int l = read_name(&p, e, name);
      if (!l) return nullptr;
      pc.c.id = css_hash(name, (size_t)l);
      x.ids++;
      pc.nonempty = true;
    } else if (c == '.') {
      p++;
      int l = read_name(&p, e, name);
      // A fourth class is refused, since leaving it out would widen the match.
      if (!l || pc.c.n_classes >= 3) return nullptr;
      uint64_t h = css_hash(name, (size_t)l);
      pc.c.classes[pc.c.n_classes++] = h;
      x.cls++;
      // Looks for a feature class on html in the leftmost compound, as in "html.flexbox .menu".
      // Only the first one in a selector is taken, and html must have been read before it.
      if (n == 1 && pc.c.tag == css_hash("html", 4) && !sel_feat && feat_name(name, l)) {
        sel_feat = h;
        pc.feat_class = h;
      }
      pc.nonempty = true;
    } else if (c == '[') {
      if (!do_attr(x, pc, &p, e)) return nullptr;
    } else if (c == ':') {
      if (!do_pseudo(x, pc, &p, e)) return nullptr;
    } else {
      return nullptr;
    }
  }
  if (n == 0) return nullptr;
  for (int i = 0; i < n; i++)
    if (!comps[i].nonempty && !comps[i].c.tag && !comps[i].c.n_classes && !comps[i].c.id) return nullptr;
  CssSheet* s = x.sheet;
  // This comes before the record is allocated, so a selector that fails the filter takes no space
  // for one.
  if (x.filter && s && s->filter_on)
    for (int i = 0; i < n; i++)
      if (!filter_ok(s, comps[i])) return nullptr;
  // CssSelector already contains one compound, hence n - 1 more.
  CssSelector* sel = (CssSelector*)salloc(s, sizeof(CssSelector) + sizeof(CssCompound) * (size_t)(n - 1));
  if (!sel) return nullptr;
  memset(sel, 0, sizeof(CssSelector) + sizeof(CssCompound) * (size_t)(n - 1));
  sel->n_compounds = (uint8_t)n;
  sel->pseudo = (uint8_t)x.pseudo;
  for (int k = 0; k < n; k++) {
    // The stored order is reversed, so compounds[0] is the rightmost. "ul > li a" is stored as a
    // with comb 1, li with comb 2 and ul with comb 0: comb links a compound to the next one in the
    // array.
    PComp& pc = comps[n - 1 - k];
    CssCompound c = pc.c;
    c.comb = k + 1 < n ? (uint8_t)rel[n - 1 - k] : 0;
    if (c.n_conds) {
      CssCondition* cc = (CssCondition*)salloc(s, sizeof(CssCondition) * c.n_conds);
      if (!cc) return nullptr;
      memcpy(cc, pc.conds, sizeof(CssCondition) * c.n_conds);
      c.conds = cc;
    }
    CssCompound* not_sub = nullptr;
    if (pc.n_nots) {
      not_sub = (CssCompound*)salloc(s, sizeof(CssCompound) * (size_t)pc.n_nots);
      if (!not_sub) return nullptr;
      memcpy(not_sub, pc.nots, sizeof(CssCompound) * (size_t)pc.n_nots);
      if (pc.n_nots > 1) c.flags |= CSS_CF_NOT_LIST, c.n_sub = (uint8_t)pc.n_nots;
    }
    if (pc.has_has) {
      CssCompound* h = (CssCompound*)salloc(s, sizeof(CssCompound));
      if (!h) return nullptr;
      *h = pc.has;
      // With both present, the :has() takes the sub pointer and the single :not() hangs below it.
      // The flag tells the two apart from a :not() that belongs to the :has() argument.
      if (not_sub && pc.n_nots == 1) {
        h->sub = not_sub;
        c.flags |= CSS_CF_HAS_SUBNOT;
      }
      c.sub = h;
    } else {
      c.sub = not_sub;
    }
    sel->compounds[k] = c;
  }
  // Clamped before packing, so a large count cannot spill into the next field: "#a .b.c p" gives 1
  // << 10 | 2 << 5 | 1 = 1089.
  int ids = x.ids > 15 ? 15 : x.ids, cls = x.cls > 31 ? 31 : x.cls, typ = x.typ > 31 ? 31 : x.typ;
  *spec = (uint16_t)(ids << 10 | cls << 5 | typ);
  // A sheet tracks one feature class, the first to arrive here, and counts only the rules that use
  // it.
  if (sel_feat && s && (!s->feature_class || s->feature_class == sel_feat)) {
    s->feature_class = sel_feat;
    s->n_feature_rules++;
  }
  return sel;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Validity of a selector as a browser judges it: a list holding one invalid selector is dropped whole, while
// a valid selector this engine does not build only drops itself.

namespace {
// Names valid without parentheses, whether or not do_pseudo can build them. A name missing here
// makes sel_invalid condemn the whole list. before, after, first-line and first-letter are present
// for their spelling with one colon.
const char* const kPseudoClasses[] = {
    "active", "any-link", "autofill", "blank", "checked", "closed", "current", "default", "defined", "disabled",
    "empty", "enabled", "first", "first-child", "first-of-type", "focus", "focus-visible", "focus-within",
    "fullscreen", "future", "hover", "in-range", "indeterminate", "invalid", "last-child", "last-of-type", "left",
    "link", "local-link", "modal", "muted", "only-child", "only-of-type", "open", "optional", "out-of-range",
    "past", "paused", "picture-in-picture", "placeholder-shown", "playing", "popover-open", "read-only",
    "read-write", "required", "right", "root", "scope", "seeking", "stalled", "target", "target-within",
    "user-invalid", "user-valid", "valid", "visited", "volume-locked", "xr-overlay", "buffering", "horizontal",
    "vertical", "decrement", "increment", "start", "end", "double-button", "single-button", "no-button",
    "corner-present", "window-inactive", "host", "has-slotted", "before", "after", "first-line", "first-letter"};
const char* const kPseudoFunctions[] = {"not", "is", "where", "has", "matches", "nth-child", "nth-last-child",
                                        "nth-of-type", "nth-last-of-type", "lang", "dir", "host", "host-context",
                                        "state", "current", "past", "future", "active-view-transition-type"};
const char* const kPseudoElements[] = {
    "before", "after", "first-line", "first-letter", "marker", "placeholder", "selection", "backdrop",
    "file-selector-button", "cue", "cue-region", "spelling-error", "grammar-error", "target-text",
    "view-transition", "details-content", "scroll-marker", "scroll-marker-group", "scroll-button", "checkmark",
    "picker-icon", "column", "search-text"};
const char* const kPseudoElementFunctions[] = {"part", "slotted", "highlight", "cue", "cue-region",
                                               "view-transition-group", "view-transition-image-pair",
                                               "view-transition-old", "view-transition-new", "picker",
                                               "scroll-button"};

bool in_list(const char* n, int nl, const char* const* list, size_t count) {
  for (size_t i = 0; i < count; i++)
    if (ieq(n, nl, list[i])) return true;
  return false;
}
}  // namespace

// Answers a different question from compile_sel: a selector can be valid here and still not be
// built. It checks that brackets balance, that pseudo names are known and that no combinator or
// comma ends the text. Empty text is invalid.
bool cssi::sel_invalid(const char* p, const char* e) {
  trim(&p, &e);
  if (p == e) return true;
  int depth = 0, brackets = 0;
  for (const char* q = p; q < e; q++) {
    char c = *q;
    if (c == '\\' || c == '"' || c == '\'') {
      q = skip_lit(q, e);
      continue;
    }
    // Square brackets are counted separately, so that the colon in [xml:lang] is not read as a
    // pseudo-class.
    if (c == '[') brackets++;
    else if (c == ']') brackets--;
    if (c == '(' || c == '[') depth++;
    else if (c == ')' || c == ']') {
      if (--depth < 0) return true;
    } else if (c == ':' && brackets == 0) {  // :not() and :has() arguments are not forgiving
      bool elem = q + 1 < e && q[1] == ':';
      const char* n = q + (elem ? 2 : 1);
      const char* ne = n;
      while (ne < e && (is_alnum(*ne) || *ne == '-' || *ne == '_')) ne++;
      int nl = (int)(ne - n);
      if (!nl) return true;
      bool fn = ne < e && *ne == '(';
      // Vendor names: the ones this engine's peers take are the -webkit- ones.
      if (istarts(n, ne, "-webkit-")) {
        q = ne - 1;
        if (fn && istarts(n, ne, "-webkit-any")) {  // a forgiving list
          const char* c2 = close_of(ne, e);
          if (!c2) return true;
          q = c2;
        }
        continue;
      }
      if (*n == '-') return true;
      // The form picks the list, so ":not" without parentheses and ":hover(" with one are both
      // unknown.
      bool known = elem ? in_list(n, nl, fn ? kPseudoElementFunctions : kPseudoElements,
                                  fn ? sizeof kPseudoElementFunctions / sizeof *kPseudoElementFunctions
                                     : sizeof kPseudoElements / sizeof *kPseudoElements)
                        : in_list(n, nl, fn ? kPseudoFunctions : kPseudoClasses,
                                  fn ? sizeof kPseudoFunctions / sizeof *kPseudoFunctions
                                     : sizeof kPseudoClasses / sizeof *kPseudoClasses);
      if (!known) return true;
      // Back to the last letter, because the loop adds one. The parenthesis is then seen by the
      // depth count, and the arguments of :not() and :has() go through the same checks.
      q = ne - 1;
      if (fn && (ieq(n, nl, "is") || ieq(n, nl, "where") || ieq(n, nl, "matches"))) {
        const char* c2 = close_of(ne, e);  // forgiving: what is inside cannot spoil the list
        if (!c2) return true;
        q = c2;
      }
    }
  }
  if (depth != 0) return true;
  // A combinator with nothing after it.
  const char* t = e - 1;
  return *t == '>' || *t == '+' || *t == '~' || *t == ',';
}

// Compiles a single selector; a comma outside a :not() list makes it fail, so lists must be split
// beforehand. text needs no terminator, and specificity may be null and is left alone on failure.
CssSelector* compile_sel(CssSheet* sheet, const char* text, int len, uint16_t* specificity) {
  if (!sheet || !text || len <= 0) return nullptr;
  Ctx x{sheet, 0, 0, 0, 0, 0, true};
  const char* p = text;
  const char* e = text + len;
  trim(&p, &e);
  uint16_t sp = 0;
  CssSelector* s = compile0(x, p, e, &sp);
  if (s && specificity) *specificity = sp;
  return s;
}
