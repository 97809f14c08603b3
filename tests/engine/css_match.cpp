// Selector compiling and matching on the test tree builder, against headless Chromium's el.matches() and the
// npm specificity package (tests/fixtures/engine/gen_css_match.cjs).
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace {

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

}  // namespace
