// Selector compiling and matching on the test tree builder, against headless Chromium's el.matches() and the
// npm specificity package (tests/fixtures/engine/gen_css_match.cjs).
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <vector>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

// Matching rules per element of <body>, in document order.
std::string counts(CssSheet* s, const std::string& html) {
  std::string counts;
  for (const auto& m : csstree::body_matches(s, html)) counts += char('0' + m.size());
  return counts;
}

struct Match : ::testing::Test {
  Zone* zone = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    css_hover_on = 0;
    css_hover_el = nullptr;
    want_pseudo = 0;
  }
  void TearDown() override { zone_destroy(zone); }

  // Per element of <body> (document order): does some rule of the sheet apply?
  std::string table(CssSheet* s, const std::string& html, std::vector<uint16_t>* specs = nullptr) {
    std::string bits;
    for (const auto& m : csstree::body_matches(s, html)) {
      bits += m.empty() ? '0' : '1';
      if (specs)
        for (const CssMatch& k : m) specs->push_back(k.rule->specificity);
    }
    return bits;
  }
  CssSheet* sheet(const std::string& css) {
    CssSheet* s = css_new(zone, 1024, 4u << 20);
    css_parse(s, css.data(), css.size());
    return s;
  }
};

TEST_F(Match, AgainstChromium) {
  std::string html, data;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_tree.html"), html));
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_match.tsv"), data));
  // Refused on purpose: nothing here matches what Chromium calls them.
  const std::set<std::string> refused = {};
  // Answered otherwise on purpose, with the reason.
  const std::map<std::string, std::string> deviations = {
      {":link", "a link carrying the browser's visited marker (data-kvvisited) is :visited, not :link"},
      {"a:link", "the same visited marker"},
      {"div:has(div p)", "a :has() argument of several compounds keeps only its subject: any p below"},
  };
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  int rows = 0, spec_rows = 0;
  while (std::getline(in, line)) {
    size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    std::string sel = line.substr(0, t1), sp = line.substr(t1 + 1, t2 - t1 - 1), want = line.substr(t2 + 1);
    CssSheet* s = sheet(sel + " { z-index: 1 }");
    if (refused.count(sel)) {
      EXPECT_EQ(css_rules(s), 0) << sel;
      continue;
    }
    EXPECT_GT(css_rules(s), 0) << sel << " did not compile";
    std::vector<uint16_t> specs;
    std::string got = table(s, html, &specs);
    rows++;
    if (!deviations.count(sel)) EXPECT_EQ(got, want) << sel;
    bool plain = sel.find(":is(") == std::string::npos && sel.find(":not(") == std::string::npos &&
                 sel.find(":has(") == std::string::npos;
    if (plain && sp != "-" && css_rules(s) == 1 && !specs.empty()) {
      int a, b, c;
      ASSERT_EQ(sscanf(sp.c_str(), "%d,%d,%d", &a, &b, &c), 3);
      EXPECT_EQ(specs[0], (uint16_t)(a << 10 | b << 5 | c)) << sel << " specificity";
      spec_rows++;
    }
  }
  EXPECT_GE(rows, 150);
  EXPECT_GE(spec_rows, 100);
}


// The builder's records with a sheet of several rules: returns the bits of one selector as table() does.
std::string bits_of(Match* t, const std::string& sel, const std::string& html) {
  CssSheet* s = t->sheet(sel + "{z-index:1}");
  return t->table(s, html);
}

TEST_F(Match, ExpansionAndRefusal) {
  auto n = [&](const char* css) { return css_rules(sheet(css)); };
  EXPECT_EQ(n("a:is(.x, .y) b{z-index:1}"), 2);
  EXPECT_EQ(n("p:is(span){z-index:1}"), 0);
  EXPECT_EQ(n("*:is(p){z-index:1}"), 1);
  for (const char* bad : {".a.b.c.d", "div[a][b][c]", "a b c d e f g h i", ":hover", "p::first-line", "a:focus",
                          ":nth-child(2 of .x)", ":not(.a .b)", ":has(.a + .b)", ":has(img.x.y)", ":lang(en)",
                          ":nth-last-of-type(1)", ":only-of-type", ":first-child:last-child", "p::before span",
                          ":nth-child(40000)", ":nth-child(99999n+1)"})
    EXPECT_EQ(n((std::string(bad) + "{z-index:1}").c_str()), 0) << bad;
  // Over-long selectors and attribute values are refused, not cut to something that matches otherwise.
  std::string lng = "." + std::string(330, 'a');
  EXPECT_EQ(n((lng + "{z-index:1}").c_str()), 0);
  EXPECT_EQ(n((std::string("[title=\"") + std::string(48, 'v') + "\"]{z-index:1}").c_str()), 0);
  EXPECT_EQ(n((std::string("[title=\"") + std::string(47, 'v') + "\"]{z-index:1}").c_str()), 1);
  CssSheet* s = sheet("[data-x=one i]{z-index:1} [title=a\\41 b]{z-index:1}");
  ASSERT_EQ(css_rules(s), 2);
  CssRule* r = s->by_attr[css_hash("title", 5) % 64];
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r->selector->compounds[0].conds[0].value, "aAb");
  CssRule* d = s->by_attr[css_hash("data-x", 6) % 64];
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->selector->compounds[0].conds[0].icase, 1);
  CssSheet* w = sheet(":where(.x) p{z-index:1} :root{z-index:1} ul > li:nth-child(2n+1){z-index:1}");
  EXPECT_EQ(w->by_tag[css_hash("p", 1) % 64]->specificity, 1);
  EXPECT_EQ(w->by_tag[css_hash("html", 4) % 64]->specificity, 1);
  const CssCompound& li = w->by_tag[css_hash("li", 2) % 64]->selector->compounds[0];
  EXPECT_EQ(li.nth_a, 2);
  EXPECT_EQ(li.nth_b, 1);
  css_hover_on = 1;
  css_hover_cnt = 0;
  EXPECT_EQ(n("a:hover{z-index:1} b:hover{z-index:1}"), 2);
  EXPECT_EQ(css_hover_cnt, 2);
  css_hover_on = 0;
}

TEST_F(Match, SiblingsHoverAndLimits) {
  std::string html = "<html><body><div>";
  for (int i = 1; i <= 12; i++) html += "<i class=\"s" + std::to_string(i) + "\"></i>";
  html += "</div></body></html>";
  auto bit = [&](const std::string& sel, int el) { return bits_of(this, sel, html)[el + 1] == '1'; };
  EXPECT_TRUE(bit(".s2 ~ .s10", 9));   // the 8th previous sibling
  EXPECT_FALSE(bit(".s1 ~ .s10", 9));  // the 9th is out of the ring
  EXPECT_FALSE(bit(".s10 ~ .s10", 9));  // never the element itself
  EXPECT_FALSE(bit("i ~ .s1", 0));
  EXPECT_TRUE(bit(".s9 + .s10", 9));
  EXPECT_FALSE(bit(".s8 + .s10", 9));
  EXPECT_TRUE(bit(".s3 ~ .s5 ~ .s9", 8));
  EXPECT_FALSE(bit(".s1 ~ .s2 ~ .s12", 11));  // chains never wrap round the ring onto newer siblings
  EXPECT_EQ(bits_of(this, "i:nth-child(-n+3)", html).substr(1), "111000000000");
  EXPECT_EQ(bits_of(this, "i:nth-child(2n)", html).substr(1), "010101010101");
  EXPECT_EQ(bits_of(this, "i:nth-child(0n+0)", html).substr(1), "000000000000");
  EXPECT_EQ(bits_of(this, "i:nth-last-child(3n+1)", html).substr(1), "001001001001");
  EXPECT_EQ(bits_of(this, "i:last-of-type", html).substr(1), "000000000001");
  // :hover applies only to the hover element.
  css_hover_on = 1;
  CssSheet* s = sheet(".s3:hover{z-index:1}");
  std::string bits;
  csstree::Walker wk;
  wk.run(html, [&](ElementRecord* st, int i) {
    if (!strcmp(st[i].name, "i")) {
      css_hover_el = (st[i].cls[0] == css_hash("s3", 2)) ? &st[i] : nullptr;
      CssMatch m[CSS_MAX_MATCH];
      int n = 0;
      css_collect_all(s, st, i, 1, m, &n);
      bits += n ? '1' : '0';
    }
  });
  EXPECT_EQ(bits, "001000000000");
  css_hover_el = nullptr;
  css_hover_on = 0;
  // 60 matching rules: the first 48 found are kept.
  std::string css;
  for (int i = 0; i < 60; i++) css += ".s1{z-index:" + std::to_string(i) + "}";
  CssSheet* many = sheet(css);
  int got = 0;
  uint64_t over = g_hit_over;
  wk.run(html, [&](ElementRecord* st, int i) {
    if (!strcmp(st[i].name, "i") && st[i].nth == 1) {
      CssMatch m[CSS_MAX_MATCH];
      int n = 0;
      css_collect_all(many, st, i, 1, m, &n);
      got = n;
      EXPECT_EQ(m[0].rule->order, 59);  // latest first
    }
  });
  EXPECT_EQ(got, 48);
  EXPECT_GT(g_hit_over, over);
}

TEST_F(Match, AttributesEmptyAndFilter) {
  std::string html =
      "<html><body><p lang=\"en\"></p><p lang=\"en-GB\"> </p><p lang=\"english\"><!-- x --></p>"
      "<p class=\"ab c\"><br></p><div class=\"k\"><span class=\"q\"></span></div></body></html>";
  EXPECT_EQ(bits_of(this, "[lang|=en]", html).substr(0, 4), "1100");
  EXPECT_EQ(bits_of(this, "[class~=a]", html), std::string(7, '0'));
  EXPECT_EQ(bits_of(this, "p:empty", html).substr(0, 4), "1010");
  EXPECT_EQ(bits_of(this, "br:empty", html)[4], '1');
  // With filters installed, an ancestor the filter lacks rules the selector out before any stack walk.
  CssSheet* s = sheet(".k .q{z-index:1}");
  csstree::Walker wk;
  int with = -1, without = -1;
  wk.run(html, [&](ElementRecord* st, int i) {
    if (st[i].cls[0] != css_hash("q", 1)) return;
    CssMatch m[CSS_MAX_MATCH];
    int n = 0;
    css_collect_all(s, st, i, 1, m, &n);
    with = n;
    memset(&wk.filters[i], 0, sizeof wk.filters[i]);  // a filter that says no ancestor has .k
    n = 0;
    css_collect_all(s, st, i, 1, m, &n);
    without = n;
  });
  EXPECT_EQ(with, 1);
  EXPECT_EQ(without, 0);
}

TEST_F(Match, ContainerRules) {
  CssSheet* s = sheet("@container card (min-width: 300px) { .c{z-index:1} } @container (max-width: 100px) { .d{z-index:1} }");
  ElementRecord st[3];
  for (auto& e : st) css_el_init(&e);
  st[2].cls[0] = css_hash("c", 1);
  st[2].n_cls = 1;
  st[2].nth = 1;
  auto hits = [&]() {
    CssMatch m[CSS_MAX_MATCH];
    int n = 0;
    css_collect_all(s, st, 2, 1, m, &n);
    return n;
  };
  css_cq_n = 0;
  EXPECT_EQ(hits(), 0);
  css_cq_n = 2;
  css_cq_nm[0] = css_hash("other", 5), css_cq_nm2[0] = 0, css_cq_wd[0] = 800;
  css_cq_nm[1] = css_hash("card", 4), css_cq_nm2[1] = 0, css_cq_wd[1] = 299;
  EXPECT_EQ(hits(), 0);
  css_cq_wd[1] = 300;
  EXPECT_EQ(hits(), 1);
  css_cq_nm2[0] = css_hash("card", 4);  // the first container by either name wins
  css_cq_wd[0] = 100;
  EXPECT_EQ(hits(), 0);
  st[2].cls[0] = css_hash("d", 1);
  EXPECT_EQ(hits(), 1);
  css_cq_n = 0;
}

// Selectors built to explode naive backtracking finish at once on a deep page with many siblings.
TEST_F(Match, NoExponentialBacktracking) {
  std::string html = "<html><body>";
  for (int i = 0; i < 45; i++) html += "<div class=\"a\">";
  for (int i = 0; i < 40; i++) html += "<b></b>";
  html += "<p></p>";
  for (int i = 0; i < 45; i++) html += "</div>";
  html += "</body></html>";
  CssSheet* s = sheet(".a .a .a .a .a .a .x p{z-index:1} div div div div div div div span{z-index:1}"
                      "b ~ b ~ b ~ b ~ b ~ b ~ b ~ i{z-index:1} .a b ~ b ~ .a b ~ .a b ~ p{z-index:1}");
  ASSERT_EQ(css_rules(s), 4);
  int matched = 0;
  csstree::Walker wk;
  memset(wk.filters, 0, sizeof wk.filters);
  wk.run(html, [&](ElementRecord* st, int i) {
    css_set_abl(nullptr, nullptr);  // no filter: the matcher alone must cope
    for (int rep = 0; rep < 20; rep++) {
      CssMatch m[CSS_MAX_MATCH];
      int n = 0;
      css_collect_all(s, st, i, 1, m, &n);
      matched += n;
    }
  });
  EXPECT_EQ(matched, 0);
}

struct Row {
  const char* sel;
  const char* want;
};

// Each row's selector styles the elements of `html` it should; `whole`: the row is a whole style sheet.
void check_rows(Match* t, const char* html, const Row* rows, size_t n, bool whole = false) {
  for (size_t i = 0; i < n; i++) {
    SCOPED_TRACE(rows[i].sel);
    CssSheet* s = t->sheet(whole ? std::string(rows[i].sel) : std::string(rows[i].sel) + " { color: red }");
    EXPECT_EQ(t->table(s, html), rows[i].want);
  }
}

// Elements: p.a, p.b, p.a.b, span.c, div.a
const char* kFlat = "<html><body><p class=a></p><p class=b></p><p class='a b'></p><span class=c></span>"
                    "<div class=a></div></body></html>";

TEST_F(Match, IsInsideNotNegatesEveryArgument) {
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
TEST_F(Match, QuotedOrEscapedBracketsKeepTheListSplit) {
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

TEST_F(Match, CombinatorsStructureAndAttributes) {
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
TEST_F(Match, EarlyOutAndFilterAgreeWithPlainMatching) {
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
// Rules testing an attribute of some ancestor, on a deep page whose elements have long attribute texts: every
// candidate rule walks the whole stack, which must find the ancestors' attributes cached rather than scan them again
// (this took over a minute).
TEST_F(Match, AncestorAttributeTestsOnLongAttributesStayQuick) {
  std::string val(20000, 'x');
  std::string html = "<html><body>";
  for (int i = 0; i < 45; i++) html += "<div class=z title=\"" + val + "\" data-k=" + std::to_string(i) + ">";
  for (int i = 0; i < 45; i++) html += "</div>";
  html += "</body></html>";
  std::string css;
  for (int i = 0; i < 300; i++) css += "[data-q" + std::to_string(i) + "] .z{color:red}";
  css += "[data-k=\"40\"] > .z{color:red}";
  CssSheet* s = sheet(css);
  css_dbg_attr_bytes = 0;
  std::string bits = table(s, html);
  EXPECT_EQ(bits, std::string(41, '0') + "1000");
  // Each element's attributes are read once for all 301 rules, not once per rule and ancestor.
  EXPECT_LT(css_dbg_attr_bytes, 2 * 45 * (val.size() + 40));
}


// *= on a long attribute value, with and without the i flag, for many rules: each test is linear in the value
// (trying every position took over two minutes here).
TEST_F(Match, SubstringTestsOnLongValuesStayQuick) {
  std::string html = "<html><body><p title=\"" + std::string(65000, 'x') + "Yz\"></p><p title=xyz></p></body></html>";
  for (const char* flag : {"", " i"}) {
    SCOPED_TRACE(flag);
    std::string css;
    for (int i = 0; i < 1000; i++) css += "[title*=\"" + std::string(46, 'x') + std::to_string(i % 10) + "\"" + flag + "]{color:red}";
    css_dbg_substr_calls = css_dbg_lowered = 0;
    EXPECT_EQ(table(sheet(css), html), "00");
    // One search per rule and element long enough to hold the pattern, and the long value lowered once for all
    // the case-insensitive rules.
    EXPECT_LE(css_dbg_substr_calls, 1000u);
    EXPECT_LE(css_dbg_lowered, *flag ? 65002u : 0u);
    EXPECT_EQ(table(sheet(css + "[title*=\"xxY\"" + flag + "]{color:red}"), html), "10");
    EXPECT_EQ(table(sheet(css + "[title*=\"XY\"" + flag + "]{color:red}"), html), *flag ? "11" : "00");
    EXPECT_EQ(table(sheet(css + "[title*=\"xYz\"" + flag + "]{color:red}"), html), *flag ? "11" : "10");
  }
}

// A kept sheet styling a new parse of a page: css_sheet_reuse drops what the matcher remembered of the last
// document, so attribute tests read the new document's attributes even where its text lies at the same
// addresses as the old one's.
TEST_F(Match, AReusedSheetMatchesANewParseAtTheSameAddressesAfresh) {
  CssSheet* s = css_new(zone, 1024, 4u << 20);
  const char css[] = "[title=aaaa]{z-index:1} [title^=bb]{z-index:2} p[lang|=en] span{z-index:3}";
  css_parse(s, css, sizeof css - 1);
  std::string html = "<html><body><p title=aaaa lang=en><span></span></p><p title=cccc></p></body></html>";
  EXPECT_EQ(counts(s, html), "110");
  // The script changed the page; the parser writes the new source into the same buffer.
  auto put = [&](const char* from, const char* to) { html.replace(html.find(from), strlen(to), to); };
  put("title=aaaa lang=en", "lang=en title=bbbb");
  put("title=cccc", "title=aaaa");
  css_sheet_reuse();
  EXPECT_EQ(counts(s, html), "111");
}

}  // namespace
