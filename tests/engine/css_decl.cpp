// Declaration blocks: importance, comments, custom properties, var() and attr() substitution.
#include "engine/css.h"
#include "engine/css_int.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Decl : ::testing::Test {
  Zone* zone = nullptr;
  CssSheet* s = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    s = css_new(zone, 1024, 4u << 20);
  }
  void TearDown() override { zone_destroy(zone); }
  std::vector<std::string> parse(const std::string& body, int max = 64, std::vector<int>* imp = nullptr) {
    CssDecl d[128];
    int n = parse_decls(s, body.data(), (int)body.size(), d, max);
    std::vector<std::string> v;
    for (int i = 0; i < n; i++) {
      if (d[i].kind != 3 && d[i].kind != 4) {
        v.push_back("#" + std::to_string(d[i].op) + "=" + std::to_string(d[i].value));
      } else {
        const char* t = (const char*)(intptr_t)d[i].value;
        v.push_back(std::string(d[i].kind == 4 ? "4 " : "") + t + ":" + (t + strlen(t) + 1));
      }
      if (imp) imp->push_back(d[i].important);
    }
    return v;
  }
};

TEST_F(Decl, ImportanceCommentsAndPrefixes) {
  std::vector<int> imp;
  auto v = parse("color: red !important; z-index: 2 ! important; order: 1; z-index: 1 !ie", 64, &imp);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0], "#2=16711680");
  EXPECT_EQ(v[1], "#97=2");
  EXPECT_EQ(v[2], "#85=1");
  EXPECT_EQ(imp, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(parse("z-index: 1 /* order: 2; */; order: /* x */ 3"), (std::vector<std::string>{"#97=1", "#85=3"}));
  // "/*" inside a string opens no comment.
  EXPECT_EQ(parse("font-family: \"a/*b\"; z-index: 1 /* c */; order: 2").back(), "#85=2");
  EXPECT_EQ(parse("font-family: 'a/*b'; z-index: 1 /* c */").back(), "#97=1");
  // An escaped quote does not close its string.
  EXPECT_EQ(parse("font-family: \"a\\\"b\"; z-index: 1").back(), "#97=1");
  EXPECT_EQ(parse("font-family: 'a\\'/*b'; z-index: 1 /* c */").back(), "#97=1");
  EXPECT_EQ(parse("-moz-appearance: none; -webkit-line-clamp: 3"), (std::vector<std::string>{"#118=3"}));
  auto all = parse("all: unset");
  ASSERT_GT(all.size(), 25u);  // shorthands such as margin and border write several records each
  EXPECT_EQ(all[0], "#119=0");
  EXPECT_EQ(all[1], "#1=0");
  EXPECT_EQ(all[2], "#14=0");
  EXPECT_EQ(all.back(), "#108=100");  // flex: 0 1 auto ends with the shrink record
  EXPECT_EQ(parse("all: unset", 3).size(), 3u);
  // A ';' inside parentheses does not end the value.
  auto paren = parse("background-image: url(a;b.png); z-index: 1");
  ASSERT_GE(paren.size(), 2u);
  EXPECT_EQ(paren.back(), "#97=1");
  std::string many;
  for (int i = 0; i < 70; i++) many += "z-index:" + std::to_string(i) + ";";
  EXPECT_EQ(parse(many, 64).size(), 64u);
}

// Only a '!' outside strings and parentheses is a priority; one there without "important" drops the declaration.
TEST_F(Decl, OnlyATopLevelBangIsAPriority) {
  struct {
    const char* body;
    int op;  // the first record's op, -1 when the declaration is dropped
    int important;
  } rows[] = {
      {"content: '!'", OP_CONTENT, 0},
      {"content: \"a!b\"", OP_CONTENT, 0},
      {"content: \"!important\"", OP_CONTENT, 0},
      {"content: 'wow!' !important", OP_CONTENT, 1},
      {"content: 'a!b' ! important", OP_CONTENT, 1},
      {"font-family: 'open!", OP_FONT_MONO, 0},  // a string left open at the end holds its '!'
      {"background-image: url(a!b.png)", OP_BG_IMAGE, 0},
      {"background: #0a0 url('x!.png') no-repeat !important", OP_BG_IMAGE, 1},
      {"color: red!IMPORTANT", OP_COLOR, 1},
      {"color: red !ie", -1, 0},
      {"color: red !", -1, 0},
      {"content: 'a' !x", -1, 0},
  };
  for (auto& r : rows) {
    CssDecl d[16];
    int n = parse_decls(s, r.body, (int)strlen(r.body), d, 16);
    if (r.op < 0) {
      EXPECT_EQ(n, 0) << r.body;
      continue;
    }
    ASSERT_GT(n, 0) << r.body;
    int i = 0;
    while (i < n && d[i].op != r.op) i++;
    ASSERT_LT(i, n) << r.body;
    EXPECT_EQ(d[i].important, r.important) << r.body;
  }
  // The text a string holds stays whole.
  CssDecl d[4];
  ASSERT_EQ(parse_decls(s, "content: 'x!y'", 14, d, 4), 1);
  EXPECT_STREQ((const char*)(intptr_t)d[0].value, "x!y");
}

TEST_F(Decl, CustomPropertiesAndVar) {
  // Outside root rules a custom property stays a kind 4 record, and a value using one that elements may
  // redefine waits for the cascade; inside a root rule it enters the sheet's table.
  EXPECT_EQ(parse("--x: 1px; width: var(--x)"), (std::vector<std::string>{"4 --x:1px", "width:var(--x)"}));
  s->in_root_rule = 1;
  EXPECT_TRUE(parse("--root: 2px; --u: url(a.png)").empty());
  s->in_root_rule = 0;
  CssVarSlot* v = cssi::var_find(s, css_hash("--root", 6));
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->value, "2px");
  // A root definition serves: a later block need not store its own copy.
  EXPECT_EQ(parse("--root: 2px; margin-top: var(--root)"), (std::vector<std::string>{"#14=200"}));
  char out[1024];
  const char* t = "var(--nope, 10px) var(--root)";
  ASSERT_GT(var_subst(s, t, (int)strlen(t), out, sizeof out, 0), 0);
  EXPECT_STREQ(out, " 10px 2px");
  t = "var(--nope)";
  EXPECT_EQ(var_subst(s, t, (int)strlen(t), out, sizeof out, 0), -1);
  t = "var(--root";
  EXPECT_EQ(var_subst(s, t, (int)strlen(t), out, sizeof out, 0), -1);
  t = "var(--root)";
  EXPECT_EQ(var_subst(s, t, (int)strlen(t), out, 3, 0), -1);  // output beyond the capacity fails
  // A reference cycle stops at the depth limit; the declaration keeps its raw text for the cascade.
  auto cyc = parse("--a: var(--b); --b: var(--a); width: var(--a)");
  ASSERT_EQ(cyc.size(), 3u);
  EXPECT_EQ(cyc[2], "width:var(--a)");
  // Values of more than 400 characters are not kept.
  s->in_root_rule = 1;
  parse("--long: " + std::string(401, 'x'));
  s->in_root_rule = 0;
  EXPECT_EQ(cssi::var_find(s, css_hash("--long", 6)), nullptr);
  t = "1px var(--b) var(--root)";
  EXPECT_EQ(uses_vover(s, t, (int)strlen(t)), 1);
  t = "var(--root)";
  EXPECT_EQ(uses_vover(s, t, 11), 0);
}

TEST_F(Decl, AttrSubstitution) {
  std::string html = "<html><body><p data-w=\"12\" title=\"T\"></p></body></html>";
  csstree::Walker w;
  w.run(html, [&](ElementRecord* st, int i) {
    if (strcmp(st[i].name, "p")) return;
    cssi::attr_el = &st[i];
    char out[1024];
    const char* a = "attr(data-w px) attr(title string) attr(none, 5px) xattr(title)";
    ASSERT_GT(attr_subst(a, (int)strlen(a), out), 0);
    EXPECT_STREQ(out, "12px T 5px xattr(title)");
    a = "attr(missing)";
    EXPECT_EQ(attr_subst(a, (int)strlen(a), out), -1);
    cssi::attr_el = nullptr;
  });
}

// Twelve custom properties, each naming the next many times: substitution fans out without producing text.
std::string fan_out_block() {
  std::string b;
  for (int i = 0; i < 11; i++) {
    b += "--v" + std::to_string(i) + ":";
    for (int k = 0; k < 40; k++) b += "var(--v" + std::to_string(i + 1) + ")";
    b += ";";
  }
  b += "--v11:;color:var(--v0) red;";
  return b;
}

TEST_F(Decl, AVarFanOutEndsQuickly) {
  std::string b = fan_out_block();
  CssDecl d[64];
  css_dbg_var_steps = 0;
  parse_decls(nullptr, b.data(), (int)b.size(), d, 64);
  // The expansion budget of one substitution (512) ends it; unbounded it would make 40^11 expansions.
  EXPECT_LE(css_dbg_var_steps, 1024u);
}

}  // namespace
