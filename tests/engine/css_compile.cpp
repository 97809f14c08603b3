// Compiling declarations: CSS-wide keywords, text, font, colour and display, as a table of declarations and the
// records they compile to ("op:kind:value", unit after a slash for lengths).
#include "engine/css.h"
#include "engine/css_int.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>

namespace {

std::string compiled(const char* name, const char* value, int imp = 0) {
  CssDecl d[16];
  int n = compile_decl(name, (int)strlen(name), value, (int)strlen(value), imp, d);
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i) s += " ";
    s += std::to_string(d[i].op) + ":" + std::to_string(d[i].kind) + ":";
    if (d[i].op == 63) s += std::string("'") + (const char*)(intptr_t)d[i].value + "'";
    else if (d[i].kind == 2 || d[i].op == 39 || d[i].op == 139) {
      char b[24];
      snprintf(b, sizeof b, "%llx", (unsigned long long)d[i].value);
      s += b;
    } else s += std::to_string(d[i].value);
    if (d[i].kind == 1) s += "/" + std::to_string(d[i].unit);
    if (d[i].op == 139 && d[i].value) s += "/" + std::to_string(d[i].unit);
    if (imp && !d[i].important) s += "!lost";
  }
  return s;
}

TEST(CssCompile, Table) {
  struct {
    const char *name, *value, *want;
  } rows[] = {
      {"color", "transparent", "2:2:fe000000"},
      {"color", "red", "2:2:ff0000"},
      {"color", "rgba(0,0,255,0.5)", "2:2:7f0000ff"},
      {"color", "rgba(0,0,255,0.97)", "2:2:ff"},
      {"color", "inherit", "2:2:fd000000"},
      {"color", "currentColor", "2:2:fd000000"},
      {"color", "unset", "2:2:fd000000"},
      {"color", "bogus", ""},
      {"COLOR", "Blue", "2:2:ff"},
      {"font-size", "inherit", "4:0:-100"},
      {"font-size", "larger", "4:0:-120"},
      {"font-size", "x-small", "4:0:10"},
      {"font-size", "1.5em", "4:1:150/1"},
      {"font-size", "auto", ""},
      {"font-weight", "550", "5:0:0"},
      {"font-weight", "600", "5:0:1"},
      {"font-weight", "bolder", "5:0:1"},
      {"font-weight", "initial", "5:0:0"},
      {"font-weight", "inherit", "5:0:2"},
      {"font-style", "oblique 10deg", "6:0:1"},
      {"font-family", "\"Courier New\", monospace", "7:0:1 127:0:0 154:0:0"},
      {"font-family", "Georgia, serif", "7:0:0 127:0:1 154:0:0"},
      {"font-family", "'Material Icons'", "7:0:0 127:0:0 154:0:1"},
      {"font", "italic bold 12px/1.5 Georgia, serif", "5:0:1 6:0:1 7:0:0 127:0:1 4:1:1200/0 83:0:-150"},
      {"font", "16px Arial", "5:0:0 6:0:0 7:0:0 127:0:0 4:1:1600/0 83:0:0"},
      {"font", "inherit", "4:0:-100 5:0:2 6:0:2"},
      {"font", "200px x", "5:0:0 6:0:0 7:0:0 127:0:0 83:0:0"},
      {"line-height", "1.5", "83:0:-150"},
      {"line-height", "20px", "83:1:2000/0"},
      {"letter-spacing", "normal", "106:0:0"},
      {"letter-spacing", "2px", "106:1:200/0"},
      {"letter-spacing", "10%", ""},
      {"text-decoration", "underline dotted", "8:0:1"},
      {"text-decoration", "none", "8:0:0"},
      {"text-decoration", "inherit", "8:0:2"},
      {"text-align", "justify", "9:0:0"},
      {"text-align", "-webkit-center", "9:0:1"},
      {"text-align", "end", "9:0:2"},
      {"text-transform", "uppercase", "11:0:1"},
      {"text-indent", "-9999px", "60:0:1"},
      {"text-indent", "-50%", "60:0:1"},
      {"text-indent", "2em", "60:0:0"},
      {"text-shadow", "1px 1px 3px black", "139:0:0"},
      {"text-shadow", "1px 1px 2px black", "139:0:81000000/129"},
      {"text-shadow", "none", "139:0:0"},
      {"text-shadow", "0 0 red", "139:0:0"},
      {"white-space", "pre-wrap", "10:0:3"},
      {"white-space", "pre-line", "10:0:0"},
      {"white-space", "pre", "10:0:1"},
      {"white-space", "nowrap", "10:0:2"},
      {"text-wrap", "wrap", ""},
      {"text-wrap", "nowrap", "10:0:2"},
      {"writing-mode", "vertical-rl", "112:0:1"},
      {"vertical-align", "middle", "138:0:0 27:0:32"},
      {"vertical-align", "text-top", "138:0:0 27:0:17"},
      {"vertical-align", "bottom", "138:0:0 27:0:50"},
      {"vertical-align", "baseline", "138:0:0 27:0:1"},
      {"vertical-align", "-2px", "138:1:-200/0 27:0:1"},
      {"list-style", "none", "12:0:1 13:0:0"},
      {"list-style-type", "decimal", "12:0:0 13:0:1"},
      {"list-style-type", "lower-roman", "12:0:0"},
      {"visibility", "hidden", "20:0:1"},
      {"visibility", "unset", "20:0:2"},
      {"float", "left", "29:0:1"},
      {"float", "inherit", "29:0:255"},
      {"float", "initial", "29:0:0"},
      {"clear", "both", "30:0:3"},
      {"opacity", "0.01", "28:0:1"},
      {"opacity", "0.3", "28:0:2"},
      {"opacity", "0.9", "28:0:3"},
      {"opacity", "0.96", "28:0:0"},
      {"opacity", "x", ""},
      {"-webkit-line-clamp", "3", "118:0:3"},
      {"line-clamp", "99", "118:0:20"},
      {"appearance", "none", "151:0:1"},
      {"animation", "fade 1s forwards", "132:0:1"},
      {"animation", "spin 1s infinite both", "132:0:0"},
      {"transition", "opacity .2s", "149:0:1"},
      {"fill", "currentColor", "39:0:fd000000"},
      {"fill", "none", "39:0:fc000000"},
      {"fill", "#00f", "39:0:ff"},
      {"fill", "transparent", ""},
      {"display", "flow-root", "119:0:0 1:0:1 78:0:1"},
      {"display", "inline list-item", "119:0:0 1:0:0"},
      {"display", "list-item", "119:0:0 1:0:2"},
      {"display", "-webkit-box", "119:0:1 1:0:1"},
      {"display", "-ms-inline-flexbox", "119:0:0 1:0:136"},
      {"display", "grid", "119:0:0 1:0:72"},
      {"display", "inline-grid", "119:0:0 1:0:200"},
      {"display", "contents", "119:0:0 1:0:512"},
      {"display", "table-caption", "119:0:0 1:0:257"},
      {"display", "none", "119:0:0 1:0:3"},
      {"display", "block flow", "119:0:0 1:0:1"},
      {"display", "ruby", "119:0:0"},
      {"display", "inherit", "1:0:1024"},
      {"display", "unset", "1:0:0"},
      {"width", "inherit", ""},
      {"color", "var(--x)", ""},
      {"color", "", ""},
      {"float", "revert", "29:0:0"},
  };
  for (auto& r : rows) EXPECT_EQ(compiled(r.name, r.value), r.want) << r.name << ": " << r.value;
  EXPECT_EQ(compiled("color", "red", 1), "2:2:ff0000");
}

TEST(CssCompile, ContentNeedsASheet) {
  EXPECT_EQ(compiled("content", "'x'"), "");
  Zone* z = csstree::test_zone();
  CssSheet* s = css_new(z, 640, 1u << 20);
  cssi::decl_sheet = s;
  EXPECT_EQ(compiled("content", "'a' \"b\""), "63:0:'ab'");
  EXPECT_EQ(compiled("content", "counter(x)"), "");
  cssi::decl_sheet = nullptr;
  zone_destroy(z);
}

}  // namespace
