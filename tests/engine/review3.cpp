// Selector matching over the test tree: :is() inside :not(), combinators, structural and attribute edge cases.
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <vector>

namespace {

struct Review3 : ::testing::Test {
  Zone* zone = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    css_hover_on = 0;
    css_hover_el = nullptr;
    want_pseudo = 0;
  }
  void TearDown() override { zone_destroy(zone); }
  CssSheet* sheet(const std::string& css) {
    CssSheet* s = css_new(zone, 1024, 4u << 20);
    css_parse(s, css.data(), css.size());
    return s;
  }
  // One character per element inside <body>, in document order: 1 when some rule of the sheet applies.
  std::string table(CssSheet* s, const std::string& html) {
    return csstree::match_bits(s, html);
  }
};


// Computed style of the element with id `want` (no user-agent sheet), the author sheet parsed whole.
ComputedStyle styled(Zone* zone, const std::string& css, const std::string& html, const char* want, int vw = 640) {
  CssSheet* author = css_new(zone, vw, 4u << 20);
  css_parse_all(author, css.data(), css.size());
  std::vector<ComputedStyle> stack(64);
  ComputedStyle found{};
  bool got = false;
  csstree::Walker w;
  w.run(html, [&](ElementRecord* st, int i) {
    ComputedStyle s;
    if (i == 0) css_root(&s);
    else css_inherit(&stack[(size_t)i - 1], &s);
    csstree::Tag t;
    t.attr = st[i].attr;
    t.attr_end = st[i].attr_end;
    std::string style, id;
    bool has_style = csstree::Walker::attr_get(t, "style", &style);
    csstree::Walker::attr_get(t, "id", &id);
    css_apply(nullptr, author, st, i, nullptr, has_style ? style.c_str() : nullptr, &s);
    stack[(size_t)i] = s;
    if (id == want) found = s, got = true;
  });
  EXPECT_TRUE(got) << want;
  return found;
}

struct Row {
  const char* sel;
  const char* want;
};

// Each row's selector styles the elements of `html` it should; `whole`: the row is a whole style sheet.
void check_rows(Review3* t, const char* html, const Row* rows, size_t n, bool whole = false) {
  for (size_t i = 0; i < n; i++) {
    SCOPED_TRACE(rows[i].sel);
    CssSheet* s = t->sheet(whole ? std::string(rows[i].sel) : std::string(rows[i].sel) + " { color: red }");
    EXPECT_EQ(t->table(s, html), rows[i].want);
  }
}

// Elements: p.a, p.b, p.a.b, span.c, div.a
const char* kFlat = "<html><body><p class=a></p><p class=b></p><p class='a b'></p><span class=c></span>"
                    "<div class=a></div></body></html>";

TEST_F(Review3, IsInsideNotNegatesEveryArgument) {
  static const Row rows[] = {
      {":not(:is(.a, .b))", "00010"},
      {"p:not(:is(.a, .b))", "00000"},
      {"p:not(:where(.a))", "01000"},
      {"div:not(:is(p))", "00001"},
      {"*:not(:is(p, span))", "00001"},
      {":not(:is(.a)):not(.c)", "01000"},
      {":is(p, span):not(:is(.a, .c))", "01000"},
      {":has(:is(.a, .b))", "00000"},
      {":not(.c,:is(p))", "00001"},
      {":not(.b,:is(p) .x)", "00000"},  // :not(p .x) is refused, so the whole selector is
  };
  check_rows(this, kFlat, rows, sizeof rows / sizeof rows[0]);
  // One rule each; :where() inside :not() still adds nothing of its own.
  struct Spec {
    const char* sel;
    uint16_t spec;
  };
  static const Spec specs[] = {{":not(:where(.a))", 0}, {":not(:is(.a))", 1 << 5}, {":not(:is(.a, .b))", 2 << 5}};
  for (const Spec& t : specs) {
    SCOPED_TRACE(t.sel);
    CssSheet* s = sheet(std::string(t.sel) + " { color: red }");
    ASSERT_EQ(css_rules(s), 1);
    ASSERT_NE(s->universal, nullptr);
    EXPECT_EQ(s->universal->specificity, t.spec);
  }
}


// A quoted or escaped bracket in one selector of a list leaves the others of the list to apply.
TEST_F(Review3, QuotedOrEscapedBracketsKeepTheListSplit) {
  static const Row rows[] = {
      {"[class=\"a\"]:is(p)", "10000"},
      {"[class=\"(\"]:is(p), [class=\"a\"]:is(p)", "10000"},
      {"[class=\"(\"], p.a", "10100"},
      {"[class=')'], span", "00010"},
      {".x\\(, p.b", "01100"},
      {"[class=\"]\"], div", "00001"},
  };
  check_rows(this, kFlat, rows, sizeof rows / sizeof rows[0]);
  // Nesting splits its parent and nested lists the same way. Elements: div.( p.c div.b p.c
  static const Row nested[] = {
      {"[class=\"(\"], .b { .c { color: red } }", "0101"},
      {".b { [class=')'], .c { color: red } }", "0001"},
      {"@scope (.b) { [class=\"(\"], .c { color: red } }", "0001"},
  };
  check_rows(this, "<html><body><div class=\"(\"><p class=c></p></div><div class=b><p class=c></p></div></body></html>",
             nested, sizeof nested / sizeof nested[0], true);
}

// Elements: 1 div#r.x, 2 p.a, 3 p.b[lang=en-GB], 4 span, 5 p.a.b[title=""], 6 ul, 7 li, 8 section (a comment only),
// 9 div (a space only).
const char* kTree = "<html><body><div id=r class=x><p class=a></p><p class=b lang=en-GB></p><span></span>"
                    "<p class='a b' title=\"\"></p></div><ul><li>x</li></ul><section><!-- c --></section>"
                    "<div> </div></body></html>";

TEST_F(Review3, CombinatorsStructureAndAttributes) {
  static const Row rows[] = {
      {"[title]", "000010000"},
      {"[title=\"\"]", "000010000"},
      {"[title^=\"\"], [title$=\"\"], [title*=\"\"], [title~=\"\"]", "000000000"},
      {"[title|=\"\"]", "000010000"},
      {"[lang|=en]", "001000000"},
      {"[lang|=EN i]", "001000000"},
      {"[lang|=EN]", "000000000"},
      {"[lang=en-gb s]", "000000000"},
      {"[lang=en-gb i]", "001000000"},
      {"[lang$=gb i]", "001000000"},
      {"[lang*=N-g i]", "001000000"},
      {":empty", "011110010"},
      {"p:nth-child(2n+1)", "010000000"},
      {":nth-last-child(1)", "000010101"},
      {":nth-last-child(-n+2)", "000110111"},
      {"p:last-of-type", "000010000"},
      {"p:first-of-type", "010000000"},
      {":only-child", "000000100"},
      {":first-child:nth-last-child(1)", "000000100"},
      {".a ~ .b", "001010000"},
      {".a + .b", "001000000"},
      {"#r > p + span", "000100000"},
      {"div :not(.a, span)", "001000000"},
      {":not(p):not(div)", "000101110"},
      {":has(> li)", "000001000"},
      {"div:has(.b)", "100000000"},
      {":not(:has(p))", "011111111"},
      {"ul:has(~ li)", "000000000"},        // no sibling-after mode: refused, never a descendant test
      {"ul:not(:has(~ li))", "000000000"},
      {"ul:not(:has(+ li))", "000000000"},
      {"ul:not(:has(> li))", "000000000"},
      {"section:not(:has(+ div))", "000000000"},
      {"section:not(:has(~ div))", "000000000"},
      {"div:not(:has(> span))", "000000001"},
      {".x p", "011010000"},
      {"html .x span", "000100000"},
      {"body > div p.b", "001010000"},
      {"ul > li:only-child", "000000100"},
      {"body > :nth-child(3)", "000000010"},
      {"section:empty ~ div", "000000001"},
      {"div ~ *", "000001011"},
  };
  check_rows(this, kTree, rows, sizeof rows / sizeof rows[0]);
}


// Right-to-left matching exactly as written, without the early-out: the reference the matcher must agree with.
ElementRecord* ref_prev(ElementRecord* el) {
  ElementRecord* p = el->prev;
  return p && p->nth < el->nth ? p : nullptr;
}
bool ref_match(const CssSelector* sel, int k, ElementRecord* stack, int n, ElementRecord* el) {
  if (!match_comp(&sel->compounds[k], el)) return false;
  if (k + 1 >= sel->n_compounds) return true;
  switch (sel->compounds[k].comb) {
    case 2: return n > 0 && ref_match(sel, k + 1, stack, n - 1, &stack[n - 1]);
    case 3: {
      ElementRecord* p = ref_prev(el);
      return p && ref_match(sel, k + 1, stack, n, p);
    }
    case 4: {
      ElementRecord* p = ref_prev(el);
      for (int i = 0; p && i < 8; i++, p = ref_prev(p))
        if (ref_match(sel, k + 1, stack, n, p)) return true;
      return false;
    }
    case 1:
      for (int j = n - 1; j >= 0; j--)
        if (ref_match(sel, k + 1, stack, j, &stack[j])) return true;
      return false;
  }
  return false;
}

struct Rng {
  uint32_t s;
  uint32_t next(uint32_t n) {
    s = s * 1103515245u + 12345u;
    return (s >> 8) % n;
  }
};

void gen_tree(Rng& r, std::string& out, int depth) {
  static const char* const tags[] = {"div", "p", "span"};
  static const char* const cls[] = {"", " class=a", " class=b", " class='a b'", " class=c"};
  int kids = depth >= 6 ? 0 : (int)r.next(depth < 2 ? 12 : 5);
  for (int i = 0; i < kids; i++) {
    const char* t = tags[r.next(3)];
    out += std::string("<") + t + cls[r.next(5)] + ">";
    gen_tree(r, out, depth + 1);
    out += std::string("</") + t + ">";
  }
}

std::string gen_sel(Rng& r) {
  static const char* const simple[] = {"div", "p", "span", ".a", ".b", ".c", "*", ".a.b", ":first-child",
                                       ":nth-child(2n)", "p.a", ":not(.a)", ":not(p)"};
  static const char* const comb[] = {" ", " > ", " + ", " ~ "};
  int n = 1 + (int)r.next(5);
  std::string t;
  for (int i = 0; i < n; i++) {
    if (i) t += comb[r.next(4)];
    t += simple[r.next(13)];
  }
  return t;
}

// Random trees (parents with more than 8 children, so the sibling ring wraps) and random selectors of up to five
// compounds: the matcher with its early-out, and the ancestor filter in front of it, agree with plain matching.
TEST_F(Review3, EarlyOutAndFilterAgreeWithPlainMatching) {
  Rng r{12345};
  int checked = 0, matched = 0;
  for (int round = 0; round < 12; round++) {
    std::string html = "<html><body>";
    gen_tree(r, html, 0);
    html += "</body></html>";
    std::vector<std::string> sels;
    for (int i = 0; i < 60; i++) sels.push_back(gen_sel(r));
    CssSheet* s = css_new(zone, 1024, 4u << 20);
    std::vector<CssSelector*> comp;
    for (auto& t : sels) {
      uint16_t sp;
      comp.push_back(compile_sel(s, t.data(), (int)t.size(), &sp));
    }
    csstree::Walker w;
    w.run(html, [&](ElementRecord* st, int i) {
      for (size_t k = 0; k < comp.size(); k++) {
        if (!comp[k]) continue;
        bool want = ref_match(comp[k], 0, st, i, &st[i]);
        bool got = match_from(comp[k], 0, st, i, &st[i]) != 0;
        CssRule rule{};
        rule.selector = comp[k];
        CssMatch m[CSS_MAX_MATCH];
        int n = 0;
        collect(&rule, 0, 0, st, i, 1, m, &n);  // with the ancestor filter of this stack
        checked++;
        matched += want;
        if (want != got || want != (n == 1)) {
          ADD_FAILURE() << sels[k] << " at depth " << i << " nth " << st[i].nth << ": plain " << want
                        << ", matcher " << got << ", with filter " << n << "\n" << html;
          return;
        }
      }
    });
    if (HasFailure()) break;
  }
  EXPECT_GT(matched, 20000);
  EXPECT_GT(checked, 300000);
}

// Lengths at and beyond every range, in every property with a length and in every box kind: the cascade converts
// them without an overflow (the sanitizers watch).
TEST_F(Review3, ExtremeLengthsInEveryProperty) {
  const char* html = "<html><body><div id=p><p id=c style='top:1e30px'><span id=g></span></p></div></body></html>";
  std::string big;
  for (const char* v : {"1e308px", "-1e308px", "99999999999999999999", "1e30em", "-1e30%", "calc(1e300px * 1e300)",
                        "calc(-1e300% - 1e300px)", "9223372036854775807px", "-9223372036854775808", "1e-30px",
                        "calc(1e30px / 1e-30)", "max(1e30px, 2e30%)", "clamp(-1e30px, 1e30vw, 1e30rem)", "1e30vh",
                        "1e30pt", "1e30in", "1e30q", "99999999ch", "-1e30ex"})
    for (const char* p : {"margin", "padding", "width", "height", "min-width", "max-width", "min-height", "max-height",
                          "top", "left", "right", "bottom", "inset", "font-size", "line-height", "letter-spacing",
                          "z-index", "order", "flex", "flex-grow", "flex-shrink", "flex-basis", "gap", "border",
                          "border-width", "border-radius", "text-indent", "text-shadow", "box-shadow", "opacity",
                          "grid-column", "grid-row", "grid-template-columns", "grid-template-rows",
                          "grid-auto-rows", "grid-auto-columns", "transform", "translate", "rotate", "scale",
                          "background-position", "background-size", "aspect-ratio", "vertical-align",
                          "column-count", "columns", "column-width", "line-clamp", "filter", "outline",
                          "border-spacing", "margin-left", "padding-top", "background", "font", "inset-inline"}) {
      big += std::string("#c{") + p + ":" + v + "}\n";
      big += std::string("#c{") + p + ":" + v + " " + v + " " + v + " " + v + "}\n";
      big += std::string("#c{transform:translate(") + v + "," + v + ") rotate(" + v + "deg) scale(" + v + ")}\n";
      big += std::string("#c{grid-column:") + v + "/" + v + ";grid-row:span " + v + "}\n";
    }
  size_t pos = 0;
  while (pos < big.size()) {
    std::string part;
    for (int k = 0; k < 40 && pos < big.size(); k++) {
      size_t e = big.find('\n', pos);
      part += big.substr(pos, e + 1 - pos);
      pos = e + 1;
    }
    ComputedStyle c = styled(zone, part + "#p{position:absolute}", html, "c");
    (void)c;
    ComputedStyle d = styled(zone, part + "#c{position:relative;display:flex}", html, "c");
    (void)d;
    ComputedStyle e = styled(zone, part + "#c{position:fixed;display:grid}", html, "c");
    (void)e;
  }
}



// An !important font-size is the element's size for every em length of the element, normal or important.
TEST_F(Review3, ImportantFontSizeSizesEveryEmLength) {
  const char* html = "<html><body><div id=p><p id=c><span id=g></span></p></div></body></html>";
  struct Case {
    const char* css;
    int font, margin_top, padding_left;
  };
  static const Case cases[] = {
      {"#c{margin-top:1em} #c{font-size:30px !important}", 30, 30, 0},
      {"#c{font-size:30px !important; margin-top:1em} #c{font-size:10px}", 30, 30, 0},
      {"#c{padding-left:2em !important; font-size:10px !important} #c{font-size:20px; margin-top:1em}", 10, 10, 20},
      {"#p{font-size:20px} #c{font-size:2em !important; margin-top:0.5em} #c{font-size:8px}", 40, 20, 0},
      {"#c{font-size:12px; margin-top:1em}", 12, 12, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.css);
    ComputedStyle c = styled(zone, t.css, html, "c");
    EXPECT_EQ(c.font_px, t.font);
    EXPECT_EQ(c.margin_top, t.margin_top);
    EXPECT_EQ(c.padding_left, t.padding_left);
  }
  // The style attribute's normal size loses to the sheet's important one, also for its own em lengths.
  ComputedStyle c = styled(zone, "#c{font-size:30px !important}",
                           "<html><body><p id=c style='font-size:10px;margin-top:1em'></p></body></html>", "c");
  EXPECT_EQ(c.font_px, 30);
  EXPECT_EQ(c.margin_top, 30);
}


// Rules testing an attribute of some ancestor, on a deep page whose elements have long attribute texts: every
// candidate rule walks the whole stack, which must find the ancestors' attributes cached rather than scan them again
// (this took over a minute).
TEST_F(Review3, AncestorAttributeTestsOnLongAttributesStayQuick) {
  std::string val(20000, 'x');
  std::string html = "<html><body>";
  for (int i = 0; i < 45; i++) html += "<div class=z title=\"" + val + "\" data-k=" + std::to_string(i) + ">";
  for (int i = 0; i < 45; i++) html += "</div>";
  html += "</body></html>";
  std::string css;
  for (int i = 0; i < 300; i++) css += "[data-q" + std::to_string(i) + "] .z{color:red}";
  css += "[data-k=\"40\"] > .z{color:red}";
  CssSheet* s = sheet(css);
  auto t0 = std::chrono::steady_clock::now();
  std::string bits = table(s, html);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_EQ(bits, std::string(41, '0') + "1000");
  EXPECT_LT(ms, 8000.0);
}


// *= on a long attribute value, with and without the i flag, for many rules: each test is linear in the value
// (trying every position took over two minutes here).
TEST_F(Review3, SubstringTestsOnLongValuesStayQuick) {
  std::string html = "<html><body><p title=\"" + std::string(65000, 'x') + "Yz\"></p><p title=xyz></p></body></html>";
  for (const char* flag : {"", " i"}) {
    SCOPED_TRACE(flag);
    std::string css;
    for (int i = 0; i < 1000; i++) css += "[title*=\"" + std::string(46, 'x') + std::to_string(i % 10) + "\"" + flag + "]{color:red}";
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(table(sheet(css), html), "00");
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 8000.0);
    EXPECT_EQ(table(sheet(css + "[title*=\"xxY\"" + flag + "]{color:red}"), html), "10");
    EXPECT_EQ(table(sheet(css + "[title*=\"XY\"" + flag + "]{color:red}"), html), *flag ? "11" : "00");
    EXPECT_EQ(table(sheet(css + "[title*=\"xYz\"" + flag + "]{color:red}"), html), *flag ? "11" : "10");
  }
}

}  // namespace
