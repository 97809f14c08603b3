// Hostile and edge-case style sheets: internal addresses, chunk ends, caps, selectors and media queries.
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Review : ::testing::Test {
  Zone* zone = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    css_rem_px = 16;
    css_prefers_dark = 0;
  }
  void TearDown() override { zone_destroy(zone); }
  CssSheet* parse(const std::string& css, int vw = 1024) {
    CssSheet* s = css_new(zone, vw, 64u << 20);
    EXPECT_NE(s, nullptr);
    css_parse(s, css.data(), css.size());
    return s;
  }
};

std::vector<std::string> g_urls;
void record_import(void*, const char* url, CssSheet*) { g_urls.push_back(url); }

// The resolver drops tabs and line breaks inside a reference and blanks or control bytes around it, so an
// internal address hidden by them must be refused just the same.
TEST_F(Review, InternalAddressesHiddenByBlanksAreRefused) {
  g_urls.clear();
  css_set_import(record_import, nullptr, "http://example.com/dir/page.html");
  parse("@import 'kv\tdu://1';"
        "@import \"korv\tane-grad://x\";"
        "@import '\x01kvdu://2';"
        "@import url(\x7f korvane-x://y);"
        "@import 'ok.css';"
        "@import 'k\nvdu://3';");  // last: the quote after the broken string opens one that runs to the end
  css_set_import(nullptr, nullptr, nullptr);
  ASSERT_EQ(g_urls.size(), 1u);
  EXPECT_EQ(g_urls[0], "http://example.com/dir/ok.css");
}

// A backslash with nothing after it is no escape: the name it ends is not the name without it, so a selector
// cut there (as the prelude before an escaped "{" is) must not match the shorter name.
TEST_F(Review, NameEndingInABackslashIsRefused) {
  CssSheet* s = css_new(zone, 1024, 1u << 20);
  uint16_t sp;
  for (const char* t : {".a\\", "#a\\", "a\\", "p.a\\", ".a\\\\"}) {
    SCOPED_TRACE(t);
    int n = (int)strlen(t);
    if (t[n - 2] == '\\' && t[n - 1] == '\\') EXPECT_NE(compile_sel(s, t, n, &sp), nullptr);  // an escaped backslash
    else EXPECT_EQ(compile_sel(s, t, n, &sp), nullptr);
  }
  // The escaped "{" belongs to the name, as in a browser: the rule is for class "a{", never for class "a".
  CssSheet* t = parse(".a\\{ {color: red}");
  ASSERT_EQ(css_rules(t), 1);
  EXPECT_NE(t->by_class[css_hash("a{", 2) % 512], nullptr);
  EXPECT_EQ(t->by_class[css_hash("a", 1) % 512], nullptr);
}

// The rewriting of nested rules separates selectors with byte 0x01 internally; a selector that itself holds
// that byte is invalid and must stay so, never split into valid selectors (nor escape its @scope).
TEST_F(Review, SeparatorByteInANestedSelectorIsRefused) {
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

// A brace inside a comment in a selector list opens nothing: the rules after it are not swallowed, and the
// sheet parses the same whole as in chunks cut where it is safe to.
TEST_F(Review, BraceInACommentOfASelectorListOpensNoBlock) {
  const std::string css = ".a, .x /* { */ .y { color: red } .b { color: blue } .c /* } */ { color: green } .d { color: red }";
  CssSheet* whole = parse(css);
  CssSheet* chunked = css_new(zone, 1024, 64u << 20);
  size_t done = 0;
  for (size_t end = 1; end <= css.size(); end++) {
    size_t cut = css_safe_cut(css.data() + done, end - done);
    if (cut) css_parse(chunked, css.data() + done, cut), done += cut;
  }
  css_parse(chunked, css.data() + done, css.size() - done);
  EXPECT_EQ(css_rules(whole), css_rules(chunked));
  // Every selector stands: the comments read as blanks, as in a browser.
  EXPECT_EQ(css_rules(whole), 5);
}

}  // namespace
