// Nesting and @scope: nested sheets flatten to the same (selector, declaration) pairs as postcss-nested's
// output (tests/fixtures/engine/gen_css_nest.cjs), plus the documented cases.
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

std::string comp_key(const CssCompound& c) {
  char b[200];
  snprintf(b, sizeof b, "[t%llx i%llx c%u", (unsigned long long)c.tag, (unsigned long long)c.id, c.n_classes);
  std::string s = b;
  std::vector<uint64_t> cls(c.classes, c.classes + c.n_classes);
  std::sort(cls.begin(), cls.end());
  for (uint64_t h : cls) s += " " + std::to_string(h);
  snprintf(b, sizeof b, " k%u l%u f%u n%u/%d/%d", c.comb, c.link, c.flags, c.nth_kind, c.nth_a, c.nth_b);
  s += b;
  for (int i = 0; i < c.n_conds; i++)
    s += std::string(" @") + c.conds[i].name + std::to_string(c.conds[i].op) + c.conds[i].value;
  int nsub = (c.flags & CSS_CF_NOT_LIST) ? c.n_sub : (c.sub ? 1 : 0);
  for (int i = 0; i < nsub; i++) s += " (" + comp_key(c.sub[i]) + ")";
  return s + "]";
}

std::multiset<std::string> pairs(const CssSheet* s) {
  std::multiset<std::string> out;
  auto add = [&](CssRule* r) {
    for (; r; r = r->next) {
      std::string k = std::to_string(r->selector->pseudo);
      for (int i = 0; i < r->selector->n_compounds; i++) k += comp_key(r->selector->compounds[i]);
      for (int i = 0; i < r->decls->count; i++) {
        const CssDecl& d = r->decls->d[i];
        if (d.kind != 3 && d.kind != 4) {
          out.insert(k + " #" + std::to_string(d.op) + "=" + std::to_string(d.value));
          continue;
        }
        const char* t = (const char*)(intptr_t)d.value;
        out.insert(k + " " + t + ":" + (t + strlen(t) + 1));
      }
    }
  };
  for (CssRule* r : s->by_id) add(r);
  for (CssRule* r : s->by_class) add(r);
  for (CssRule* r : s->by_tag) add(r);
  for (CssRule* r : s->by_attr) add(r);
  add(s->universal);
  return out;
}

struct Nest : ::testing::Test {
  Zone* zone = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    css_hover_on = 1;
  }
  void TearDown() override {
    css_hover_on = 0;
    zone_destroy(zone);
  }
  CssSheet* parse(const std::string& css, int vw = 1024) {
    CssSheet* s = css_new(zone, vw, 8u << 20);
    css_parse(s, css.data(), css.size());
    return s;
  }
  std::multiset<std::string> of(const std::string& css, int vw = 1024) { return pairs(parse(css, vw)); }
};

TEST_F(Nest, AgainstPostcssNested) {
  std::string data;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_nest.tsv"), data));
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  int rows = 0;
  while (std::getline(in, line)) {
    size_t t = line.find('\t');
    std::string nested = line.substr(0, t), flat = line.substr(t + 1);
    auto got = of(nested), want = of(flat);
    EXPECT_FALSE(want.empty()) << flat;
    EXPECT_EQ(got, want) << nested << "\n  vs " << flat;
    rows++;
  }
  EXPECT_GE(rows, 20);
}

TEST_F(Nest, DocumentedCases) {
  EXPECT_EQ(of(".a { color: red; .b & { color: blue } }"), of(".a{color:red} .b .a{color:blue}"));
  EXPECT_EQ(of(".a { .b { z-index: 1 } }"), of(".a .b{z-index:1}"));
  EXPECT_EQ(of(".a, .b { & > .c { z-index: 1 } }"), of(".a > .c{z-index:1} .b > .c{z-index:1}"));
  EXPECT_EQ(of(".a { @media (min-width: 0) { z-index: 1 } }"), of(".a{z-index:1}"));
  EXPECT_TRUE(of(".a { @media print { z-index: 1 } }").empty());
  EXPECT_TRUE(of(".a { @font-face { z-index: 1 } }").empty());
  // A custom property whose value holds braces is no nesting.
  CssSheet* s = parse(".a { --x: { y }; color: red }");
  EXPECT_EQ(css_rules(s), 1);
  EXPECT_EQ(of("@scope (.card) { .title { z-index: 1 } }"), of(".card .title{z-index:1}"));
  EXPECT_EQ(of("@scope (.card) { :scope { z-index: 1 } }"), of(".card{z-index:1}"));
  EXPECT_EQ(of("@scope (.a, .b) to (.c) { :scope > p { z-index: 1 } }"), of(".a > p{z-index:1} .b > p{z-index:1}"));
  EXPECT_EQ(of("@scope { .t { z-index: 1 } }"), of(".t{z-index:1}"));
  EXPECT_TRUE(of("@scope (.card { .t { z-index: 1 } }").empty());
  // @container and @supports inside a rule are decided against the sheet at once.
  EXPECT_EQ(of(".a { @container (min-width: 500px) { z-index: 1 } @supports (display: grid) { order: 2 } }", 800),
            of(".a{z-index:1;order:2}"));
}

TEST_F(Nest, Bounds) {
  // Seven levels are written; deeper ones are not.
  std::string css, close;
  for (int i = 0; i < 10; i++) {
    css += ".l" + std::to_string(i) + " { z-index: " + std::to_string(i) + "; ";
    close += "}";
  }
  CssSheet* s = parse(css + close);
  EXPECT_EQ(css_rules(s), 7);
  // At most 48 selector combinations per nested rule.
  std::string par, kid;
  for (int i = 0; i < 10; i++) par += (i ? ", .p" : ".p") + std::to_string(i);
  for (int i = 0; i < 10; i++) kid += (i ? ", .k" : ".k") + std::to_string(i);
  CssSheet* t = parse(par + " { " + kid + " { z-index: 1 } }");
  EXPECT_EQ(css_rules(t), 48);
  // Deep nesting of at-rules inside a rule stays bounded too.
  std::string deep = ".a { ";
  for (int i = 0; i < 5000; i++) deep += "@media screen { ";
  deep += "x: 1 ";
  for (int i = 0; i < 5000; i++) deep += "} ";
  deep += "}";
  CssSheet* u = parse(deep);
  EXPECT_EQ(css_rules(u), 0);
}

// Malformed nesting (unbalanced braces and quotes) flattens once; the flattened text is never rewritten again,
// so it cannot grow on itself level after level.
TEST_F(Nest, MalformedNestingFlattensOnce) {
  std::string css;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fuzz/corpus/engine_css_parse/regrow.css"), css));
  CssSheet* s = parse(css);
  EXPECT_LT(css_bytes(s), 64000u);
  std::string twice = ".a { .b { z-index: 1 } } .c { & .d { order: 2 }";
  CssSheet* t = parse(twice);
  EXPECT_EQ(css_rules(t), 2);
}

// The rewriting of nested rules separates selectors with byte 0x01 internally; a selector that itself holds
// that byte is invalid and must stay so, never split into valid selectors (nor escape its @scope).
TEST_F(Nest, SeparatorByteInANestedSelectorIsRefused) {
  const char* sheets[] = {
      ".a\x01.b { color: red; .c { color: blue } }",
      ".p { .a\x01.b { color: blue } }",
      ".p { .a\x01.b { color: blue; .c { color: green } } }",
      "@scope (.a\x01.b) { .c { color: blue } }",
      "@scope (.card) { .x\x01.y { color: blue } }",
  };
  for (const char* css : sheets) {
    SCOPED_TRACE(css);
    EXPECT_EQ(css_rules(parse(css)), 0);
  }
  EXPECT_EQ(css_rules(parse(".p { .a, .b { color: blue } }")), 2);
}

}  // namespace
