// Compiling declarations: CSS-wide keywords, text, font, colour and display, as a table of declarations and the
// records they compile to ("op:kind:value", unit after a slash for lengths). A CSS-wide keyword is one kind 5
// record per op of the property (value 1 inherit, 2 initial, 3 unset, 4 revert).
#include "engine/css.h"
#include "engine/css_int.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>

namespace {

std::string compiled(const char* name, const char* value, int imp = 0) {
  CssDecl d[CSS_DECL_OUT_MAX];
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
      {"color", "inherit", "2:5:1"},
      {"color", "currentColor", "2:2:fd000000"},
      {"color", "unset", "2:5:3"},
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
      {"font-weight", "initial", "5:5:2"},
      {"font-weight", "inherit", "5:0:2"},
      {"font-style", "oblique 10deg", "6:0:1"},
      {"font-family", "\"Courier New\", monospace", "7:0:1 127:0:0 154:0:0"},
      {"font-family", "Georgia, serif", "7:0:0 127:0:1 154:0:0"},
      {"font-family", "'Material Icons'", "7:0:0 127:0:0 154:0:1"},
      {"font", "italic bold 12px/1.5 Georgia, serif", "5:0:1 6:0:1 7:0:0 127:0:1 4:1:1200/0 83:0:-150"},
      {"font", "16px Arial", "5:0:0 6:0:0 7:0:0 127:0:0 4:1:1600/0 83:0:0"},
      {"font", "inherit", "5:5:1 6:5:1 7:5:1 127:5:1 4:5:1 83:5:1"},
      {"font", "200px x", "5:0:0 6:0:0 7:0:0 127:0:0 83:0:0"},
      {"line-height", "1.5", "83:0:-150"},
      {"line-height", "20px", "83:1:2000/0"},
      {"letter-spacing", "normal", "106:0:0"},
      {"letter-spacing", "2px", "106:1:200/0"},
      {"letter-spacing", "10%", ""},
      {"text-decoration", "underline dotted", "8:0:1"},
      {"text-decoration", "none", "8:0:0"},
      {"text-decoration", "inherit", "8:5:1"},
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
      {"visibility", "unset", "20:5:3"},
      {"float", "left", "29:0:1"},
      {"float", "inherit", "29:5:1"},
      {"float", "initial", "29:5:2"},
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
      {"display", "unset", "119:5:3 1:5:3"},
      {"width", "inherit", "133:5:1 24:5:1 56:5:1"},
      {"color", "var(--x)", ""},
      {"color", "", ""},
      {"float", "revert", "29:5:4"},
  };
  for (auto& r : rows) EXPECT_EQ(compiled(r.name, r.value), r.want) << r.name << ": " << r.value;
  EXPECT_EQ(compiled("color", "red", 1), "2:2:ff0000");
}

TEST(CssCompile, BoxBordersPositionTransforms) {
  g_vw = 640;
  struct {
    const char *name, *value, *want;
  } rows[] = {
      {"padding", "-5px", ""},
      {"margin", "-5px", "14:1:-500/0 15:1:-500/0 16:1:-500/0 32:1:-500/0"},
      {"margin", "1px 2px 3px", "14:1:100/0 15:1:300/0 16:1:200/0 32:1:200/0"},
      {"margin", "1px 2px 3px 4px", "14:1:100/0 15:1:300/0 16:1:400/0 32:1:200/0"},
      {"margin", "0 auto", "14:1:0/0 15:1:0/0 16:1:0/5 32:1:0/5"},
      {"padding", "1px 2px", "18:1:100/0 19:1:100/0 17:1:200/0 33:1:200/0"},
      {"padding", "calc(10% + 4px)", "18:1:6800/0 19:1:6800/0 17:1:6800/0 33:1:6800/0"},
      {"margin", "1px 2px 3px 4px 5px", ""},
      {"margin", "1px bogus", ""},
      {"width", "calc(50% + 10px)", "133:0:0 24:1:5000/3 56:0:10"},
      {"width", "fit-content", "133:0:1"},
      {"width", "-5px", "133:0:0"},
      {"width", "100px", "133:0:0 24:1:10000/0 56:0:0"},
      {"height", "calc(100% - 20px)", "150:0:0 25:1:10000/3 135:0:6619116"},
      {"height", "max-content", "150:0:1"},
      {"max-width", "none", "34:1:0/5 59:0:0"},
      {"min-width", "calc(50% - 8px)", "35:1:5000/3 58:0:-8"},
      {"min-height", "auto", "84:1:0/0"},
      {"margin-left", "calc(50% - 20px)", "16:1:30000/0"},
      {"top", "10px", "23:1:1000/0 134:0:65536"},
      {"left", "calc(50% - 2px)", "22:1:5000/3 134:0:65534"},
      {"inset", "1px 2px", "23:1:100/0 80:1:200/0 81:1:100/0 22:1:200/0"},
      {"inset-inline", "5%", "22:1:500/3 80:1:500/3"},
      {"margin-block", "1px 2px", "14:1:100/0 15:1:200/0"},
      {"padding-inline", "-1px", ""},
      {"padding-top", "-1px", ""},
      {"margin-top", "-1em", "14:1:-100/1"},
      {"border", "1px solid red",
       "65:1:100/0 69:2:ff0000 73:0:1 66:1:100/0 70:2:ff0000 74:0:1 67:1:100/0 71:2:ff0000 75:0:1 68:1:100/0 "
       "72:2:ff0000 76:0:1"},
      {"border-top", "none", "65:1:300/0 69:2:ff000000 73:0:0"},
      {"border-left", "hidden", "68:1:300/0 72:2:ff000000 76:0:2"},
      {"border-bottom", "thick dashed transparent", "67:1:500/0 71:2:fe000000 75:0:1"},
      {"border-right", "10% solid", ""},
      {"border-width", "1px 2px", "65:1:100/0 66:1:200/0 67:1:100/0 68:1:200/0"},
      {"border-top-width", "thin", "65:1:100/0"},
      {"border-color", "red blue", "69:2:ff0000 70:2:ff 71:2:ff0000 72:2:ff"},
      {"border-left-color", "inherit", "72:5:1"},
      {"border-style", "none hidden dotted", "73:0:0 74:0:2 75:0:1 76:0:2"},
      {"border-top-left-radius", "4px", ""},
      {"position", "sticky", "21:0:3"},
      {"position", "-webkit-sticky", "21:0:3"},
      {"position", "bogus", ""},
      {"box-sizing", "border-box", "77:0:1"},
      {"box-sizing", "inherit", "77:5:1"},
      {"clip", "rect(0 0 0 0)", "26:0:1"},
      {"clip-path", "circle(50%)", ""},
      {"transform-origin", "left bottom", "143:0:1"},
      {"transform-origin", "center", "143:0:0"},
      {"transform", "rotate(180deg)", "120:0:1 121:0:0 116:0:0 117:0:0"},
      {"transform", "rotate(45deg)", "120:0:0 121:0:1 116:0:0 117:0:0"},
      {"transform", "translateX(-200%)", "113:0:1 116:0:-399 117:0:0"},
      {"transform", "translate(-50%, -50%)", "116:0:-99 117:0:-99"},
      {"transform", "translate(0, 10px)", "113:0:0 116:0:0 117:0:20"},
      {"transform", "translateY(100%)", "113:0:8 116:0:0 117:0:201"},
      {"transform", "translate3d(-99999px, 0, 0)", "113:0:16 116:0:-32000 117:0:0"},
      {"transform", "scale(0)", "28:0:1 116:0:0 117:0:0"},
      {"transform", "none", "120:0:0 121:0:0 113:0:0 116:0:0 117:0:0"},
      {"rotate", "90deg", "120:0:2 121:0:0 116:0:0 117:0:0"},
      {"translate", "10px 20px", "116:0:20 117:0:40"},
      {"scale", "none", ""},
  };
  for (auto& r : rows) EXPECT_EQ(compiled(r.name, r.value), r.want) << r.name << ": " << r.value;
}

TEST(CssCompile, FlexAlignmentGridPlacement) {
  struct {
    const char *name, *value, *want;
  } rows[] = {
      {"box-shadow", "0 0 0 2px #333", "152:0:2 153:2:333333"},
      {"box-shadow", "2px 2px 4px #333", ""},
      {"box-shadow", "none", "152:0:0"},
      {"border-radius", "50%", "40:0:1 122:0:0"},
      {"border-radius", "4px", "40:0:0 122:0:4"},
      {"border-radius", "999px", "40:0:2 122:0:0"},
      {"filter", "blur(10px)", "131:0:10"},
      {"filter", "blur(2px)", "131:0:0"},
      {"overflow", "hidden", "49:0:0 78:0:2 103:0:0"},
      {"overflow", "auto", "49:0:1 78:0:1 103:0:1"},
      {"overflow", "visible scroll", "49:0:0 78:0:0 103:0:1"},
      {"overflow-x", "hidden", "49:0:0 78:0:2"},
      {"overflow-y", "hidden", "103:0:0 126:0:2"},
      {"flex-direction", "column-reverse", "31:0:3"},
      {"flex-direction", "sideways", ""},
      {"flex-flow", "row wrap", "31:0:0 48:0:1"},
      {"flex-wrap", "nowrap", "48:0:0"},
      {"flex-grow", "2", "37:0:200"},
      {"flex-shrink", "0", "38:0:1 108:0:0"},
      {"flex-basis", "auto", "109:0:0 55:1:0/0 57:0:0"},
      {"flex-basis", "0", "109:0:1 55:1:0/0 57:0:0"},
      {"flex-basis", "25%", "55:1:2500/3 57:0:0 109:0:0"},
      {"flex", "1", "109:0:1 55:1:0/0 57:0:0 37:0:100 38:0:0 108:0:100"},
      {"flex", "none", "55:1:0/0 57:0:0 109:0:0 37:0:0 38:0:1 108:0:0"},
      {"flex", "auto", "55:1:0/0 57:0:0 109:0:0 37:0:100 38:0:0 108:0:100"},
      {"flex", "1 1 200px", "55:1:20000/0 57:0:0 109:0:0 37:0:100 38:0:0 108:0:100"},
      {"flex", "0 0 0%", "109:0:1 55:1:0/0 57:0:0 37:0:0 38:0:1 108:0:0"},
      {"order", "-5", "85:0:-5"},
      {"order", "99999", "85:0:999"},
      {"justify-content", "space-between", "47:0:3"},
      {"justify-content", "flex-end", "47:0:2"},
      {"justify-content", "right", "47:0:18"},
      {"align-items", "baseline", "62:0:3 128:0:1"},
      {"align-items", "center", "62:0:1 128:0:0"},
      {"align-self", "stretch", "61:0:1"},
      {"align-content", "normal", "88:0:0"},
      {"align-content", "space-between", "88:0:2"},
      {"justify-self", "end", "86:0:3"},
      {"place-items", "center", "62:0:1 128:0:0 87:0:2"},
      {"place-content", "center space-between", "88:0:1 47:0:3"},
      {"place-self", "start end", "61:0:1 86:0:3"},
      {"gap", "1px 2px", "64:1:200/0 89:1:100/0"},
      {"gap", "1rem", "64:1:100/2 89:1:100/2"},
      {"column-gap", "5px", "64:1:500/0"},
      {"row-gap", "normal", ""},
      {"gap", "inherit", "64:5:1 89:5:1"},
      {"column-count", "20", "110:0:12"},
      {"columns", "3 200px", "110:0:3 111:1:20000/0"},
      {"columns", "auto", "110:0:0 111:0:0"},
      {"table-layout", "fixed", "36:0:1"},
      {"border-collapse", "collapse", "124:0:1"},
      {"border-spacing", "2px 4px", "123:1:200/0"},
      {"x-kv-cellpadding", "-1", "125:0:0"},
      {"x-kv-cellpadding", "4", "125:0:5"},
      {"z-index", "99999", "97:0:30000"},
      {"z-index", "auto", "97:0:0"},
      {"container-type", "inline-size", "141:0:1"},
      {"content-visibility", "hidden", "146:0:1"},
      {"object-fit", "scale-down", "148:0:1"},
      {"aspect-ratio", "16 / 9", "82:0:56"},
      {"grid-auto-flow", "column dense", "90:0:1"},
      {"grid-auto-rows", "minmax(100px, auto)", "96:1:10000/0"},
      {"grid-area", "auto", "46:0:0"},
      {"grid-area", "1 / 2 / 3 / 4", "53:0:513 54:0:514 52:0:2"},
      {"grid-column", "1 / -1", "114:0:0 52:0:255 54:0:15617"},
      {"grid-column", "span 3", "114:0:0 52:0:3 54:0:768"},
      {"grid-column", "2 / 4", "114:0:0 52:0:2 54:0:514"},
      {"grid-column-start", "span 2", "114:0:0 52:0:2 54:0:66048"},
      {"grid-row", "2", "53:0:258"},
      {"grid-row-end", "span 2", "115:0:258"},
      {"grid-column-end", "-1", "147:0:101"},
      {"grid-template-rows", "0fr", "145:0:1 91:0:1 92:0:0 93:0:0 94:0:0 95:0:0"},
      {"grid-template-rows", "100px [a] 1fr repeat(2, 50px)", "145:0:0 91:0:4 92:1:10000/0 93:0:0 94:1:5000/0 95:1:5000/0"},
      {"grid-template-rows", "subgrid", "145:0:0 107:0:6 91:0:0 92:0:0 93:0:0 94:0:0 95:0:0"},
      {"grid-template-rows", "none", "145:0:0 91:0:0 92:0:0 93:0:0 94:0:0 95:0:0"},
      {"mask-size", "24px 12px", "129:1:2400/0 130:1:1200/0"},
      {"mask-size", "50%", ""},
      {"background-attachment", "fixed", "137:0:1"},
      {"-webkit-background-clip", "text", "140:0:1"},
      {"background-size", "cover", "102:0:2"},
      {"background-size", "10px auto", "102:0:0 100:1:1000/0 101:1:0/5"},
      {"grid-template-columns", "repeat(auto-fill, minmax(200px, 1fr))", "51:0:102656"},
      {"grid-template-columns", "1fr 1fr 1fr", "51:0:259 45:0:7"},
      {"grid-template-columns", "200px 1fr", "51:0:2 45:0:2"},
      {"grid-template-columns", "repeat(3, minmax(0, 1fr))", "51:0:387 45:0:7"},
      {"grid-template-columns", "repeat(auto-fit, minmax(calc(20% + 10px), 1fr))", "51:0:83963136"},
      {"grid-template", "auto / 1fr 1fr", "51:0:258 45:0:3"},
  };
  for (auto& r : rows) EXPECT_EQ(compiled(r.name, r.value), r.want) << r.name << ": " << r.value;
  // Names are hashed with the name hash.
  EXPECT_EQ(compiled("grid-area", "main"), "46:0:" + std::to_string(0x10000 | (css_hash("main", 4) & 0xffff)));
  EXPECT_EQ(compiled("container-name", "card"), "142:0:" + std::to_string((int64_t)css_hash("card", 4)) + " 155:0:0");
}

TEST(CssCompile, GridAreas) {
  Zone* z = csstree::test_zone();
  CssSheet* s = css_new(z, 640, 1u << 20);
  cssi::decl_sheet = s;
  CssDecl d[CSS_DECL_OUT_MAX];
  const char* v = "\"head head\" \". main\" 'foot foot'";
  int n = compile_decl("grid-template-areas", 19, v, (int)strlen(v), 0, d);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(d[0].op, 44);
  EXPECT_EQ(d[0].value, (int64_t)(css_hash("head", 4) & 0xffff));
  EXPECT_EQ(d[1].value, (int64_t)(1 << 16 | (css_hash("head", 4) & 0xffff)));
  EXPECT_EQ(d[2].op, 104);
  const uint16_t* t = (const uint16_t*)(intptr_t)d[2].value;
  EXPECT_EQ(t[0], 3);
  EXPECT_EQ(t[1], 2);
  EXPECT_EQ(t[2 + 16], 0);  // "."
  EXPECT_EQ(t[2 + 16 + 1], css_hash("main", 4) & 0xffff);
  cssi::decl_sheet = nullptr;
  EXPECT_EQ(compile_decl("grid-template-areas", 19, v, (int)strlen(v), 0, d), 2);  // no table without a sheet
  zone_destroy(z);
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

namespace {

TEST(CssCompile, ContainerUnitsInFontSizeUseTheContainersWidth) {
  css_cq_n = 1;
  css_cq_wd[0] = 400;
  EXPECT_EQ(compiled("font-size", "5cqw"), "4:1:2000/0");  // 5 % of a 400 px container
  EXPECT_EQ(compiled("font-size", "calc(1rem + 2cqi)"), "4:1:2400/0");
  css_cq_n = 0;
  EXPECT_EQ(compiled("font-size", "5cqw"), "4:1:3200/0");  // no container: the viewport's 640 px
}

}  // namespace

namespace {

// font-weight keeps the weight in the record's unit byte (weight / 5, 201 bolder, 202 lighter) for the cascade's
// relative weights; the value stays the bold flag.
TEST(CssCompile, FontWeightKeepsTheNumber) {
  struct {
    const char *name, *value;
    int flag, unit;
  } rows[] = {{"font-weight", "300", 0, 60},    {"font-weight", "bold", 1, 140}, {"font-weight", "normal", 0, 80},
              {"font-weight", "bolder", 1, 201}, {"font-weight", "lighter", 0, 202}, {"font-weight", "650", 1, 130},
              {"font", "300 12px serif", 0, 60}, {"font", "italic bolder 1em serif", 1, 201},
              {"font", "12px Foo Bold", 0, 80}};
  for (auto& r : rows) {
    CssDecl d[CSS_DECL_OUT_MAX];
    int n = compile_decl(r.name, (int)strlen(r.name), r.value, (int)strlen(r.value), 0, d);
    ASSERT_GE(n, 1) << r.value;
    EXPECT_EQ(d[0].op, 5) << r.value;
    EXPECT_EQ(d[0].value, r.flag) << r.value;
    EXPECT_EQ(d[0].unit, r.unit) << r.value;
  }
  CssDecl d[CSS_DECL_OUT_MAX];
  EXPECT_EQ(compile_decl("font-weight", 11, "heavy", 5, 0, d), 0);
}

}  // namespace
