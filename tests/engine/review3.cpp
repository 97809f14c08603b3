// Selector matching over the test tree: :is() inside :not(), combinators, structural and attribute edge cases.
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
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
    std::string bits;
    bool in_body = false;
    csstree::Walker w;
    w.run(html, [&](ElementRecord* st, int i) {
      if (!in_body) {
        in_body = !strcmp(st[i].name, "body");
        return;
      }
      CssMatch m[CSS_MAX_MATCH];
      int n = 0;
      css_collect_all(s, st, i, 1, m, &n);
      bits += n ? '1' : '0';
    });
    return bits;
  }
};

struct Row {
  const char* sel;
  const char* want;
};

void check_rows(Review3* t, const char* html, const Row* rows, size_t n) {
  for (size_t i = 0; i < n; i++) {
    SCOPED_TRACE(rows[i].sel);
    CssSheet* s = t->sheet(std::string(rows[i].sel) + " { color: red }");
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
  };
  check_rows(this, kFlat, rows, sizeof rows / sizeof rows[0]);
}

}  // namespace
