// Style sheets: the parser, at-rules, layers, the rule store, budgets, imports, chunked parsing of real sheets.
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Sheet : ::testing::Test {
  Zone* zone = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    css_rem_px = 16;
    css_prefers_dark = 0;
  }
  void TearDown() override { zone_destroy(zone); }
  CssSheet* parse(const std::string& css, int vw = 1024, uint64_t budget = 64u << 20) {
    CssSheet* s = css_new(zone, vw, budget);
    EXPECT_NE(s, nullptr);
    css_parse(s, css.data(), css.size());
    return s;
  }
  std::vector<CssRule*> all(CssSheet* s) {
    std::vector<CssRule*> v;
    auto add = [&](CssRule* r) {
      for (; r; r = r->next) v.push_back(r);
    };
    for (CssRule* r : s->by_id) add(r);
    for (CssRule* r : s->by_class) add(r);
    for (CssRule* r : s->by_tag) add(r);
    for (CssRule* r : s->by_attr) add(r);
    add(s->universal);
    std::sort(v.begin(), v.end(), [](CssRule* a, CssRule* b) { return a->order < b->order; });
    return v;
  }
  static std::string decl(const CssRule* r, int i) {
    const CssDecl& d = r->decls->d[i];
    if (d.kind != 3 && d.kind != 4) return "#" + std::to_string(d.op) + "=" + std::to_string(d.value);
    const char* t = (const char*)(intptr_t)d.value;
    return std::string(t) + ":" + (t + strlen(t) + 1);
  }
};

TEST_F(Sheet, SelectorListsAndBodies) {
  CssSheet* s = parse(".a, p:focus { color: red } .e {} div { z-index: 1 !important; order: 2 }");
  auto r = all(s);
  ASSERT_EQ(r.size(), 2u);  // :focus drops its selector alone; the empty body yields nothing
  EXPECT_EQ(r[0]->selector->compounds[0].classes[0], css_hash("a", 1));
  EXPECT_EQ(decl(r[0], 0), "#2=16711680");
  EXPECT_EQ(r[1]->decls->count, 2);
  EXPECT_EQ(r[1]->decls->flags & CSS_DB_IMPORTANT, CSS_DB_IMPORTANT);
  EXPECT_EQ(r[1]->decls->d[0].important, 1);
  EXPECT_EQ(decl(r[1], 0), "#97=1");
  // Bucket choice by the subject compound.
  CssSheet* t = parse("#i{z-index:1} .c{z-index:1} p{z-index:1} [data-x]{z-index:1} *{z-index:1} .x #i2 {z-index:1}");
  EXPECT_NE(t->by_id[css_hash("i", 1) % 128], nullptr);
  EXPECT_NE(t->by_class[css_hash("c", 1) % 512], nullptr);
  EXPECT_NE(t->by_tag[css_hash("p", 1) % 64], nullptr);
  CssRule* a = t->by_attr[css_hash("data-x", 6) % 64];
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->attr_key, css_hash("data-x", 6));
  EXPECT_NE(t->universal, nullptr);
  EXPECT_EQ(css_rules(t), 6);
}

TEST_F(Sheet, OrderStopsAt65535) {
  std::string css;
  for (int i = 0; i < 65540; i++) css += "a{z-index:1}";
  CssSheet* s = parse(css, 1024, 256u << 20);
  ASSERT_EQ(css_rules(s), 65540);
  auto r = all(s);
  EXPECT_EQ(r[65534]->order, 65534);
  EXPECT_EQ(r[65535]->order, 65535);
  EXPECT_EQ(r.back()->order, 65535);
}

TEST_F(Sheet, Layers) {
  CssSheet* s = parse("@layer a, b; @layer b { .x{flex-grow:1} } @layer a { .y{flex-grow:1} } .z{flex-grow:1} @layer { .w{flex-grow:1} }");
  auto r = all(s);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]->layer, 2);  // b
  EXPECT_EQ(r[1]->layer, 1);  // a
  EXPECT_EQ(r[2]->layer, 0);
  EXPECT_EQ(r[3]->layer, 3);  // anonymous
  std::string css;
  for (int i = 0; i < 70; i++) css += "@layer l" + std::to_string(i) + " { .c" + std::to_string(i) + "{flex-shrink:1} }";
  CssSheet* t = parse(css);
  auto v = all(t);
  ASSERT_EQ(v.size(), 70u);
  EXPECT_EQ(v[62]->layer, 63);
  EXPECT_EQ(v[63]->layer, 63);
  EXPECT_EQ(v[69]->layer, 63);
}

TEST_F(Sheet, MediaSupportsContainer) {
  CssSheet* s = parse(
      "@media print { .p{z-index:1} } @media screen and (min-width: 0) { .s{z-index:1} } "
      "@supports (display: grid) { .g{z-index:1} } @supports (color: oklch(0 0 0)) { .o{z-index:1} } "
      "@supports not (display: grid) { .n{z-index:1} } @container (min-width: 400px) { .c{z-index:1} } "
      "@container style(--x: 1) { .st{z-index:1} } @font-face { font-family: x } @keyframes k { from { z-index: 1 } }");
  auto r = all(s);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0]->selector->compounds[0].classes[0], css_hash("s", 1));
  EXPECT_EQ(r[1]->selector->compounds[0].classes[0], css_hash("g", 1));
  ASSERT_NE(r[2]->cq_text, nullptr);
  EXPECT_STREQ(r[2]->cq_text, "(min-width: 400px)");
  EXPECT_EQ(r[2]->cq_static, 1);
  CssSheet* t = parse("@container card (min-width: 300px) { .t{z-index:1} }", 200);
  auto v = all(t);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0]->cq_name, css_hash("card", 4));
  EXPECT_EQ(v[0]->cq_static, 0);
}

TEST_F(Sheet, BudgetAndFull) {
  CssSheet* s = css_new(zone, 1024, 40);
  std::string css = ".a{b:c}";
  EXPECT_EQ(css_parse(s, css.data(), css.size()), 0);
  EXPECT_EQ(s->full, 1);
  EXPECT_EQ(css_rules(s), 0);
  EXPECT_EQ(css_parse(s, css.data(), css.size()), 0);
  CssSheet* z = css_new(zone, 1024, 0);
  EXPECT_EQ(css_parse(z, css.data(), css.size()), 0);
  EXPECT_EQ(css_parse(nullptr, css.data(), css.size()), 0);
  EXPECT_EQ(css_rules(nullptr), 0);
  EXPECT_EQ(css_bytes(nullptr), 0u);
}

TEST_F(Sheet, SafeCut) {
  struct {
    const char* s;
    size_t cut;
  } cases[] = {{"a{b:c}d{e", 6},         {"a{b:\"}\"}x{", 8},     {"a{content:'}'", 0},
               {"@import x;b{", 10},     {"/* } */a{}b", 10},      {"a{b{c}}d", 7},
               {"a{b}/* unterminated", 4}, {"}a{}", 4},             {"", 0},
               // Only a ";" that ends an at-rule ends a statement: not one in a selector, nor a stray one.
               {"a{}; .x{} .y", 9},        {"a;b{", 0},             {"@import 'a;b';x", 14},
               {"/**/ @charset x; ;@import y;", 16}};
  for (auto& c : cases) EXPECT_EQ(css_safe_cut(c.s, strlen(c.s)), c.cut) << c.s;
}

TEST_F(Sheet, RootFontSize) {
  parse("html { font-size: 62.5% }");
  EXPECT_EQ(css_rem_px, 10);
  parse(":root { font-size: 100px }");
  EXPECT_EQ(css_rem_px, 10);
  parse(":root, .x { font-size: 20px; line-height: 1 } html { font-size: 1.5em }");
  EXPECT_EQ(css_rem_px, 24);
  parse("html { /* font-size: 10px; */ color: red }");  // commented out
  EXPECT_EQ(css_rem_px, 24);
  parse("html /* root */ { font-size: 20px /* big */ }");
  EXPECT_EQ(css_rem_px, 20);
}

TEST_F(Sheet, JunkIsSkipped) {
  CssSheet* s = parse("<!-- .a{order:1} --> ; .lost{order:1} .kept{order:1} } .k2 {order:1} @charset \"x\"; @namespace svg url(x);"
                      " .un { order: 1");
  auto r = all(s);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0]->selector->compounds[0].classes[0], css_hash("a", 1));
  EXPECT_EQ(r[1]->selector->compounds[0].classes[0], css_hash("kept", 4));
  EXPECT_EQ(r[3]->selector->compounds[0].classes[0], css_hash("un", 2));  // unterminated runs to the end
}

// @import: the hook receives absolute URLs; media lists must hold; suffixes, depth and long URLs stop it.
struct ImportLog {
  std::vector<std::string> urls;
  std::string body;
};
void import_hook(void* ud, const char* url, CssSheet* sheet) {
  auto* log = (ImportLog*)ud;
  log->urls.push_back(url);
  css_parse(sheet, log->body.data(), log->body.size());
}

TEST_F(Sheet, Import) {
  ImportLog log;
  css_set_import(import_hook, &log, "http://example.com/dir/page.html");
  parse("@import url(a.css) screen; @import \"b.css\" layer(x); @import 'c.css' print; @import url(\"/d.css\");"
        "@import url(korvane-grad:x); @import 'kvdu:1';");
  ASSERT_EQ(log.urls.size(), 2u);
  EXPECT_EQ(log.urls[0], "http://example.com/dir/a.css");
  EXPECT_EQ(log.urls[1], "http://example.com/d.css");
  // Nesting stops after four levels.
  log.urls.clear();
  log.body = "@import url(self.css); .i{z-index:1}";
  CssSheet* s = parse("@import url(self.css);");
  EXPECT_EQ(log.urls.size(), 4u);
  EXPECT_EQ(css_rules(s), 4);
  // A URL too long for its buffer is skipped, not fetched cut.
  log.urls.clear();
  log.body.clear();
  std::string lng(700, 'x');
  parse("@import url(" + lng + ".css); @import \"" + lng + "\";");
  EXPECT_TRUE(log.urls.empty());
  const char* prev = css_set_base("http://other.org/css/main.css");
  parse("@import 'x.css';");
  ASSERT_EQ(log.urls.size(), 1u);
  EXPECT_EQ(log.urls[0], "http://other.org/css/x.css");
  css_set_base(prev);
  css_set_import(nullptr, nullptr, nullptr);
}

TEST_F(Sheet, PrescanMarksCustomProperties) {
  CssSheet* s = css_new(zone, 1024, 1u << 20);
  std::string css = ".a { --own: 1; color: var(--used, red) } :root { --root: 2 }";
  css_parse_all(s, css.data(), css.size());
  ASSERT_NE(s->vars, nullptr);  // root definitions live in the sheet's table, not in rules
  EXPECT_EQ(s->n_vars, 1);
  auto bit = [](const uint8_t* b, const char* n) {
    unsigned h = (unsigned)(css_hash(n, strlen(n)) & 2047);
    return (b[h >> 3] >> (h & 7)) & 1;
  };
  EXPECT_TRUE(bit(s->var_used, "--used"));
  EXPECT_TRUE(bit(s->var_defined, "--own"));
  EXPECT_EQ(css_rules(s), 1);
  EXPECT_GE(s->seq_last, 3);
}

// 1 MB of nested @media blocks: deeper blocks are skipped whole, the stack stays shallow.
TEST_F(Sheet, DeepNestingIsBounded) {
  std::string open = "@media screen { .d{z-index:1} ", close = "}";
  std::string css;
  size_t levels = (1u << 20) / (open.size() + 1);
  css.reserve(1u << 21);
  for (size_t i = 0; i < levels; i++) css += open;
  for (size_t i = 0; i < levels; i++) css += close;
  css += ".after{z-index:1}";
  CssSheet* s = parse(css);
  EXPECT_EQ(css_rules(s), 32);  // 31 nested levels plus the rule after them
  std::string calc = "calc(";
  for (int i = 0; i < 100000; i++) calc += "(";
  CssDecl d{};
  EXPECT_EQ(parse_len(calc.data(), (int)calc.size(), &d), 0);
}

// Real sheets parse whole and in chunks cut at css_safe_cut to the same rules.
void chunked(CssSheet* s, const std::string& css, size_t step) {
  std::string pending;
  for (size_t off = 0; off < css.size(); off += step) {
    pending += css.substr(off, step);
    size_t cut = css_safe_cut(pending.data(), pending.size());
    if (cut) {
      css_parse_all(s, pending.data(), cut);
      pending.erase(0, cut);
    }
  }
  if (!pending.empty()) css_parse_all(s, pending.data(), pending.size());
}

TEST_F(Sheet, RealSheetsWholeAndChunked) {
  std::string tw = kvt::src("tests/fixtures/engine/tailwind4.css");
  const char* files[] = {"/usr/share/javascript/bootstrap5/css/bootstrap.css",
                         "/usr/share/javascript/bootstrap5/css/bootstrap.min.css",
                         "/usr/share/nodejs/normalize.css/normalize.css",
                         "/usr/share/bulma/css/bulma.css",
                         "/usr/share/fonts-font-awesome/css/font-awesome.css",
                         tw.c_str()};
  int done = 0;
  for (const char* f : files) {
    std::string css;
    if (!kvt::read_file(f, css)) continue;
    done++;
    CssSheet* whole = css_new(zone, 1024, 64u << 20);
    css_parse_all(whole, css.data(), css.size());
    EXPECT_FALSE(whole->full) << f;
    EXPECT_GT(css_rules(whole), 10) << f;
    // var() is substituted at parse time as far as the definitions seen by each chunk's prescan allow, so a
    // sheet using custom properties compares by its rules; the others compare declaration for declaration.
    bool vars = css.find("var(") != std::string::npos;
    auto want = csstree::dump_rules(whole, true, vars);
    for (size_t step : {4096u, 1000u, 777u}) {
      CssSheet* part = css_new(zone, 1024, 64u << 20);
      chunked(part, css, step);
      EXPECT_EQ(csstree::dump_rules(part, true, vars), want) << f << " step " << step;
    }
  }
  EXPECT_EQ(done, 6) << "libjs-bootstrap5, node-normalize.css, sass-stylesheets-bulma and fonts-font-awesome are in "
                         "tools/packages.txt";
}

// Comments, strings and escapes in preludes neither end them nor reach the conditions and names read from them,
// as in a browser; each sheet parses to the same rules whole and in chunks cut at css_safe_cut.
TEST_F(Sheet, PreludesSkipCommentsAndStrings) {
  struct {
    const char* css;
    std::vector<std::string> classes;  // subject classes of the stored rules, in order
  } cases[] = {
      {"@media /* { */ screen { .a{z-index:1} } .b{z-index:1}", {"a", "b"}},
      {"@media screen /* ; */ { .a{z-index:1} } .b{z-index:1}", {"a", "b"}},
      {"@media /* print, */ screen { .a{z-index:1} }", {"a"}},
      {"@media print /* { */ { .p{z-index:1} } .b{z-index:1}", {"b"}},
      {"@media screen and (min-width: 0) /* } */ { .a{z-index:1} } .b{z-index:1}", {"a", "b"}},
      {"@supports /* ; */ (display: grid) { .a{z-index:1} } .b{z-index:1}", {"a", "b"}},
      {"@supports (display: grid) /* and (color: oklch(0 0 0)) */ { .a{z-index:1} }", {"a"}},
      {"@layer /* { */ x { .a{z-index:1} } .b{z-index:1}", {"a", "b"}},
      {"@scope /* { */ (.r) { .a{z-index:1} } .b{z-index:1}", {"a", "b"}},
      {"@font-face /* { */ { font-family: \"}\" } .b{z-index:1}", {"b"}},
      {"@unknown \"{\"; .b{z-index:1}", {"b"}},
      {"@unknown '/*'; .b{z-index:1}", {"b"}},
      {"@unknown x\\; y; .b{z-index:1}", {"b"}},
      {"; /* { */ .lost{z-index:1} .b{z-index:1}", {"b"}},
      {"; \"{\" .lost{z-index:1} .b{z-index:1}", {"b"}},
      {".s\\{ {z-index:1} .b{z-index:1}", {"s{", "b"}},
      {".n { @media /* { */ screen { z-index: 1 } } .b{z-index:1}", {"n", "b"}},
      {".n { @media print /* } */ { z-index: 1 } } .b{z-index:1}", {"b"}},
      {".a /* c */ { z-index: 1 } .b, /* legacy */ .c { z-index: 1 }", {"a", "b", "c"}},
      {".p { .q /* c */, /* d */ .r { z-index: 1 } }", {"q", "r"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.css);
    std::string css = c.css;
    CssSheet* whole = css_new(zone, 1024, 1u << 20);
    css_parse_all(whole, css.data(), css.size());
    std::vector<std::string> got;
    for (CssRule* r : all(whole)) {
      const CssCompound& k = r->selector->compounds[0];
      std::string name = "?";
      for (auto& want : c.classes)
        if (k.n_classes && k.classes[0] == css_hash(want.data(), want.size())) name = want;
      got.push_back(name);
    }
    EXPECT_EQ(got, c.classes);
    auto want = csstree::dump_rules(whole);
    for (size_t step = 1; step <= css.size(); step++) {
      CssSheet* part = css_new(zone, 1024, 1u << 20);
      chunked(part, css, step);
      EXPECT_EQ(csstree::dump_rules(part), want) << "step " << step;
    }
  }
  // Layer names and container conditions are read without their comments.
  CssSheet* l = parse("@layer a /* , b */, c; @layer c { .l{z-index:1} }");
  EXPECT_EQ(l->n_layers, 2);
  ASSERT_EQ(all(l).size(), 1u);
  EXPECT_EQ(all(l)[0]->layer, 2);
  CssSheet* q = parse("@container /* { */ card (min-width: 400px) /* ; */ { .q{z-index:1} }");
  ASSERT_EQ(all(q).size(), 1u);
  ASSERT_NE(all(q)[0]->cq_text, nullptr);
  EXPECT_STREQ(all(q)[0]->cq_text, "(min-width: 400px)");
  EXPECT_EQ(all(q)[0]->cq_name, css_hash("card", 4));
  // @import: the URL and the media list come whole.
  ImportLog log;
  css_set_import(import_hook, &log, "http://example.com/dir/page.html");
  parse("@import url(x.css) /* ; */ screen; @import \"a;b.css\"; @import 'p.css' /* ; */ print; "
        "@import url(y.css) /* print */;");
  css_set_import(nullptr, nullptr, nullptr);
  ASSERT_EQ(log.urls.size(), 3u);
  EXPECT_EQ(log.urls[0], "http://example.com/dir/x.css");
  EXPECT_EQ(log.urls[1], "http://example.com/dir/a;b.css");
  EXPECT_EQ(log.urls[2], "http://example.com/dir/y.css");
  // A URL the statement's end cuts short is not fetched in part.
  log.urls.clear();
  css_set_import(import_hook, &log, "http://example.com/dir/page.html");
  parse("@import url(a;b.css);");
  parse("@import url('c;d.css'); @import 'e\n.css''; @import 'f.css';");
  css_set_import(nullptr, nullptr, nullptr);
  ASSERT_EQ(log.urls.size(), 2u);
  EXPECT_EQ(log.urls[0], "http://example.com/dir/c;d.css");
  EXPECT_EQ(log.urls[1], "http://example.com/dir/f.css");
}

// Rule counts explained against css-tree: css-tree's selectors (with their enclosing at-rules) compiled one by
// one add up to the whole sheet's rule count; the rest are refused selectors or skipped blocks.
TEST_F(Sheet, RuleCountsAgainstCssTree) {
  const char* names[][2] = {{"bootstrap", "/usr/share/javascript/bootstrap5/css/bootstrap.css"},
                            {"normalize", "/usr/share/nodejs/normalize.css/normalize.css"},
                            {"fontawesome", "/usr/share/fonts-font-awesome/css/font-awesome.css"}};
  for (auto& nm : names) {
    std::string list, css;
    ASSERT_TRUE(kvt::read_file(kvt::src(std::string("tests/fixtures/engine/css_counts_") + nm[0] + ".tsv"), list));
    if (!kvt::read_file(nm[1], css)) continue;
    CssSheet* whole = css_new(zone, 1024, 64u << 20);
    css_parse_all(whole, css.data(), css.size());
    CssSheet* probe = css_new(zone, 1024, 1u << 20);
    std::istringstream in(list);
    std::string line;
    std::getline(in, line);
    int total = 0, active = 0, kept = 0, kept_custom = 0;
    while (std::getline(in, line)) {
      size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      std::string ctx = line.substr(0, t1), sel = line.substr(t2 + 1);
      std::string dc = line.substr(t1 + 1, t2 - t1 - 1);
      size_t s1 = dc.find('/'), s2 = dc.find('/', s1 + 1);
      int decls = std::stoi(dc), custom = std::stoi(dc.substr(s1 + 1)), prefixed = std::stoi(dc.substr(s2 + 1));
      total++;
      bool on = decls > 0;
      std::istringstream cs(ctx);
      std::string at;
      while (on && std::getline(cs, at, '|')) {
        if (at.rfind("@media ", 0) == 0) on = media_ok(probe, at.data() + 7, (int)at.size() - 7);
        else if (at.rfind("@supports ", 0) == 0) on = !supports_not(at.data() + 10, (int)at.size() - 10);
        else on = false;
      }
      if (!on) continue;
      active++;
      CssSheet* one = css_new(zone, 1024, 1u << 20);
      std::string r = sel + "{z-index:1}";
      css_parse(one, r.data(), r.size());
      // A block of custom properties only may be served by the root definitions and keep no rule; one of
      // vendor-prefixed properties only keeps nothing.
      if (decls == prefixed) continue;
      (decls == custom + prefixed ? kept_custom : kept) += css_rules(one);
    }
    // Blocks whose every declaration compiles to nothing (line-height: inherit, say) keep no rule either;
    // they are rare.
    EXPECT_GE(css_rules(whole), kept - kept / 100 - 1) << nm[0];
    EXPECT_LE(css_rules(whole), kept + kept_custom) << nm[0];
    printf("%s: css-tree %d selectors, %d in blocks that apply at 1024 px, %d compiling alone (%d more in blocks of "
           "custom properties only); the sheet keeps %d rules\n", nm[0], total, active, kept, kept_custom,
           css_rules(whole));
    EXPECT_GT(kept, active / 2) << nm[0];
  }
}

std::vector<std::string> g_urls;
void record_import(void*, const char* url, CssSheet*) { g_urls.push_back(url); }

// The resolver drops tabs and line breaks inside a reference and blanks or control bytes around it, so an
// internal address hidden by them must be refused just the same.
TEST_F(Sheet, InternalAddressesHiddenByBlanksAreRefused) {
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
TEST_F(Sheet, NameEndingInABackslashIsRefused) {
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

// A brace inside a comment in a selector list opens nothing: the rules after it are not swallowed, and the
// sheet parses the same whole as in chunks cut where it is safe to.
TEST_F(Sheet, BraceInACommentOfASelectorListOpensNoBlock) {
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

TEST_F(Sheet, ARuleBlockKeeps2048Declarations) {
  for (int n : {2048, 2049, 2100}) {
    SCOPED_TRACE(n);
    CssSheet* s = css_new(zone, 1024, 8u << 20);
    std::string css = "#k{";
    for (int i = 0; i < n; i++) css += "z-index:" + std::to_string(i) + ";";
    css += "}";
    css_parse(s, css.data(), css.size());
    ASSERT_EQ(css_rules(s), 1);
    const CssRule* r = nullptr;
    for (CssRule* l : s->by_id)
      if (l) r = l;
    ASSERT_TRUE(r && r->decls);
    ASSERT_EQ(r->decls->count, 2048);
    EXPECT_EQ(r->decls->d[0].value, 0);
    EXPECT_EQ(r->decls->d[2047].value, 2047);
  }
}

}  // namespace
