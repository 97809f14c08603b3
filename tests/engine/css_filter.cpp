// The document-name filter, sheet reuse checks and the declaration checks' tables (property names against npm
// known-css-properties, tests/fixtures/engine/gen_css_props.cjs).
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Filter : ::testing::Test {
  Zone* zone = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    css_filter_disabled = 0;
    css_filter_chk = nullptr;
    css_filter_miss = 0;
  }
  void TearDown() override { zone_destroy(zone); }
  CssSheet* sheet(std::initializer_list<const char*> names) {
    CssSheet* s = css_new(zone, 1024, 4u << 20);
    for (const char* n : names) css_filter_add(s, n, (int)strlen(n));
    return s;
  }
  static int rules(CssSheet* s, const std::string& css) {
    css_parse(s, css.data(), css.size());
    return css_rules(s);
  }
};

TEST_F(Filter, DropsRulesForAbsentNames) {
  CssSheet* none = sheet({});
  EXPECT_EQ(rules(none, ".a{z-index:1} .b{z-index:1}"), 2);  // no key entered: no filtering
  EXPECT_EQ(css_filter_has(none, css_hash("zz", 2)), 1);
  CssSheet* one = sheet({"a"});
  EXPECT_EQ(rules(one, ".a{z-index:1} .b{z-index:1} .a .b{z-index:1} #i{z-index:1} p{z-index:1}"), 2);
  EXPECT_EQ(css_filter_has(one, css_hash("a", 1)), 1);
  EXPECT_EQ(css_filter_has(nullptr, 5), 1);
  // The feature class is exempt on the compound that introduced it.
  CssSheet* f = sheet({"x"});
  EXPECT_EQ(rules(f, "html.js-grid .x{z-index:1}"), 1);
  // data- attribute conditions with an operator: a short pair must occur as such, a long one only by name;
  // a presence test is not looked up.
  CssSheet* d = sheet({"@data-k", "@data-k=v"});
  EXPECT_EQ(rules(d, "[data-k=v]{z-index:1} [data-k=w]{z-index:1} [data-q]{z-index:1} [data-q^=a]{z-index:1}"), 2);
  std::string lng(45, 'w');
  EXPECT_EQ(rules(d, "[data-k=\"" + lng + "\"]{z-index:1}"), 3);
  // Custom elements by "<" and the lower-case name.
  CssSheet* c = sheet({"<my-el"});
  EXPECT_EQ(rules(c, "my-el{z-index:1} other-el{z-index:1} MY-EL.q{z-index:1}"), 1);
  css_filter_disabled = 1;
  CssSheet* off = sheet({"a"});
  EXPECT_EQ(off->filter_on, 0);
  css_filter_disabled = 0;
}

TEST_F(Filter, KeptSheetReuseCheck) {
  CssSheet* s = sheet({"a"});
  css_sheet_track(s);
  ASSERT_NE(s->dropped, nullptr);
  rules(s, ".a{z-index:1} .gone{z-index:1}");
  css_filter_chk = s;
  css_filter_add(nullptr, "a", 1);
  EXPECT_EQ(css_filter_miss, 0);
  css_filter_add(nullptr, "other", 5);  // never looked up: the kept sheet still serves
  EXPECT_EQ(css_filter_miss, 0);
  css_filter_add(nullptr, "gone", 4);  // looked up and missed: the kept sheet cannot serve
  EXPECT_EQ(css_filter_miss, 1);
  css_filter_chk = nullptr;
}

TEST_F(Filter, FeatureClassAndChecked) {
  std::string css;
  for (int i = 0; i < 199; i++) css += "html.flexbox .c" + std::to_string(i) + "{z-index:1}";
  CssSheet* s = css_new(zone, 1024, 8u << 20);
  rules(s, css);
  EXPECT_EQ(css_feature_class(s), 0u);
  rules(s, "html.flexbox p{z-index:1} html.no-flexbox p{z-index:1}");
  EXPECT_EQ(css_feature_class(s), css_hash("flexbox", 7));
  EXPECT_EQ(css_feature_class(nullptr), 0u);
  EXPECT_EQ(css_has_checked(s), 0);
  rules(s, "input:checked + label{z-index:1}");
  EXPECT_EQ(css_has_checked(s), 1);
  EXPECT_EQ(css_has_checked(nullptr), 0);
}

TEST_F(Filter, KnownPropertiesAndSanity) {
  std::string data;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_props.txt"), data));
  std::istringstream in(data);
  std::string n;
  int known = 0, total = 0;
  while (std::getline(in, n)) {
    if (n.empty() || n[0] == '#') continue;
    total++;
    known += css_prop_known(n.c_str());
  }
  // The table's names that npm does not list (drafts and proposals).
  const char* extra[] = {"align-tracks", "background-position-block", "background-position-inline",
                         "background-repeat-block", "background-repeat-inline", "border-shape", "copy-into",
                         "corner-shape", "corners", "justify-tracks", "link-parameters", "pointer-timeline",
                         "pointer-timeline-axis", "pointer-timeline-name", "shape-padding"};
  for (const char* e : extra) EXPECT_TRUE(css_prop_known(e)) << e;
  EXPECT_EQ(known + (int)(sizeof extra / sizeof extra[0]), 640);
  EXPECT_GT(total, 750);
  EXPECT_FALSE(css_prop_known("Color"));
  EXPECT_FALSE(css_prop_known("-webkit-box-flex"));
  EXPECT_FALSE(css_prop_known(nullptr));
  EXPECT_TRUE(css_value_sane("1px solid red"));
  EXPECT_TRUE(css_value_sane("url(\"a;b\") calc((1px))"));
  for (const char* bad : {"", "   ", "red;", "a{", "x}", "1 !important", "(", "a)(", "\"open"})
    EXPECT_FALSE(css_value_sane(bad)) << bad;
}

TEST_F(Filter, DeclarationCheck) {
  EXPECT_EQ(css_decl_ok("--x", "anything at all {"), 1);
  EXPECT_EQ(css_decl_ok("", "1"), 0);
  EXPECT_EQ(css_decl_ok(nullptr, "1"), 0);
  EXPECT_EQ(css_decl_ok("color", "red"), 1);
  EXPECT_EQ(css_decl_ok("color", "nonsense"), 1);  // refused by the compiler, but a known property with a sane value
  EXPECT_EQ(css_decl_ok("color", "red;"), 0);
  EXPECT_EQ(css_decl_ok("display", nullptr), 1);
  EXPECT_EQ(css_decl_ok("width", "var(--w)"), 1);
  EXPECT_EQ(css_decl_ok("cursor", "pointer"), 1);  // not compiled: the table and a sane value
  EXPECT_EQ(css_decl_ok("cursor", "a;b"), 0);
  EXPECT_EQ(css_decl_ok("no-such-prop", "1"), 0);
  EXPECT_EQ(css_decl_ok("no-such-prop", nullptr), 0);
  // Many checks stay within a bounded sheet that is made anew.
  for (int i = 0; i < 20000; i++) css_decl_ok("content", "'some generated text that is copied'");
  EXPECT_EQ(css_decl_ok("content", "'x'"), 1);
}

}  // namespace
