// Compiling declarations: CSS-wide keywords, text, font, colour and display, as a table of declarations and the
// records they compile to ("OP_NAME:kind:value", unit after a slash for lengths). A CSS-wide keyword is one kind 5
// record per op of the property (value 1 inherit, 2 initial, 3 unset, 4 revert).
#include "engine/css.h"
#include "engine/css_int.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Pins how compile_decl turns one CSS declaration into CssDecl records. compiled() runs it and
// prints the records, in order, as one string, so a table row checks the count, order, op, kind
// and value of the output at once, and an empty string means that no record came out. Some results
// depend on globals that must be set before the call: the viewport and container widths, and
// cssi::decl_sheet for grid area tables and content text. Tests that set decl_sheet clear it again
// before they destroy its zone.
std::string compiled(const char* name, const char* value, int imp = 0) {
  CssDecl d[CSS_DECL_OUT_MAX];
  int n = compile_decl(name, (int)strlen(name), value, (int)strlen(value), imp, d);
  std::string s;
  for (int i = 0; i < n; i++) {
    if (i) s += " ";
    s += std::string(css_op_name(d[i].op)) + ":" + std::to_string(d[i].kind) + ":";
    // For this op the value is a pointer to a zero-terminated string, so the text is printed in
    // place of the address. The sheet's zone must still exist at this point.
    if (d[i].op == OP_CONTENT) s += std::string("'") + (const char*)(intptr_t)d[i].value + "'";
    else if (d[i].kind == 2 || d[i].op == OP_FILL || d[i].op == OP_TEXT_SHADOW) {
      // Hex keeps the top byte readable, where markers and alpha sit: currentColor prints as
      // fd000000, and blue at half alpha as 7f0000ff, since 255 * 50 / 100 is 127. There is no
      // zero padding, so opaque blue is just ff.
      char b[24];
      snprintf(b, sizeof b, "%llx", (unsigned long long)d[i].value);
      s += b;
    } else s += std::to_string(d[i].value);
    // The unit byte is printed for kind 1 lengths. Other ops can use it too, as font-weight does,
    // but these strings don't show it, which is why the weight has a test of its own at the end.
    if (d[i].kind == 1) s += "/" + std::to_string(d[i].unit);
    // A shadow keeps data in the unit byte although its kind is 0. A shadow value of 0 means none,
    // so no unit is printed for it.
    if (d[i].op == OP_TEXT_SHADOW && d[i].value) s += "/" + std::to_string(d[i].unit);
    // The marker appears in no expected string, so any record that drops the important flag makes
    // the comparison fail.
    if (imp && !d[i].important) s += "!lost";
  }
  return s;
}

// Covers text, font, colour and display properties. Names and keywords match in any case, as
// COLOR: Blue shows. An unknown word, an empty value or an unresolved var() produces no record, so
// it can't override an earlier declaration.
TEST(CssCompile, Table) {
  // Lengths are hundredths with a unit code: 20px is 2000/0 and 1.5em is 150/1. Relative sizes
  // without a unit are negative hundredths of kind 0, so line-height 1.5 is -150 and font-size
  // larger is -120, and neither can be taken for a length. Some values shrink to a few classes:
  // opacity 0.01, 0.3, 0.9 and 0.96 give 1, 2, 3 and 0.
  struct {
    // A shorthand also resets what it does not mention: font: 16px Arial writes zero for weight,
    // style and line height. A font size of 200px in the shorthand is left out while the other
    // resets remain. Display writes OP_OLD_BOX first, which only -webkit-box sets to 1 in these
    // rows, and an unsupported ruby leaves just that reset. Display values add up from bits: grid
    // is 72, and inline-grid is 72 + 128 = 200.
    const char *name, *value, *want;
  } rows[] = {
      {"color", "transparent", "OP_COLOR:2:fe000000"},
      {"color", "red", "OP_COLOR:2:ff0000"},
      {"color", "rgba(0,0,255,0.5)", "OP_COLOR:2:7f0000ff"},
      {"color", "rgba(0,0,255,0.97)", "OP_COLOR:2:ff"},
      {"color", "inherit", "OP_COLOR:5:1"},
      {"color", "currentColor", "OP_COLOR:2:fd000000"},
      {"color", "unset", "OP_COLOR:5:3"},
      {"color", "bogus", ""},
      {"COLOR", "Blue", "OP_COLOR:2:ff"},
      {"font-size", "inherit", "OP_FONT_SIZE:0:-100"},
      {"font-size", "larger", "OP_FONT_SIZE:0:-120"},
      {"font-size", "x-small", "OP_FONT_SIZE:0:10"},
      {"font-size", "1.5em", "OP_FONT_SIZE:1:150/1"},
      {"font-size", "auto", ""},
      {"font-weight", "550", "OP_FONT_WEIGHT:0:0"},
      {"font-weight", "600", "OP_FONT_WEIGHT:0:1"},
      {"font-weight", "bolder", "OP_FONT_WEIGHT:0:1"},
      {"font-weight", "initial", "OP_FONT_WEIGHT:5:2"},
      {"font-weight", "inherit", "OP_FONT_WEIGHT:0:2"},
      {"font-style", "oblique 10deg", "OP_FONT_STYLE:0:1"},
      {"font-family", "\"Courier New\", monospace", "OP_FONT_MONO:0:1 OP_FONT_SERIF:0:0 OP_ICON_FONT:0:0"},
      {"font-family", "Georgia, serif", "OP_FONT_MONO:0:0 OP_FONT_SERIF:0:1 OP_ICON_FONT:0:0"},
      {"font-family", "'Material Icons'", "OP_FONT_MONO:0:0 OP_FONT_SERIF:0:0 OP_ICON_FONT:0:1"},
      {"font", "italic bold 12px/1.5 Georgia, serif",
         "OP_FONT_WEIGHT:0:1 OP_FONT_STYLE:0:1 OP_FONT_MONO:0:0 OP_FONT_SERIF:0:1 OP_FONT_SIZE:1:1200/0 "
         "OP_LINE_HEIGHT:0:-150"},
      {"font", "16px Arial",
         "OP_FONT_WEIGHT:0:0 OP_FONT_STYLE:0:0 OP_FONT_MONO:0:0 OP_FONT_SERIF:0:0 OP_FONT_SIZE:1:1600/0 "
         "OP_LINE_HEIGHT:0:0"},
      {"font", "inherit",
         "OP_FONT_WEIGHT:5:1 OP_FONT_STYLE:5:1 OP_FONT_MONO:5:1 OP_FONT_SERIF:5:1 OP_FONT_SIZE:5:1 OP_LINE_HEIGHT:5:1"},
      {"font", "200px x", "OP_FONT_WEIGHT:0:0 OP_FONT_STYLE:0:0 OP_FONT_MONO:0:0 OP_FONT_SERIF:0:0 OP_LINE_HEIGHT:0:0"},
      {"line-height", "1.5", "OP_LINE_HEIGHT:0:-150"},
      {"line-height", "20px", "OP_LINE_HEIGHT:1:2000/0"},
      {"letter-spacing", "normal", "OP_LETTER_SPACING:0:0"},
      {"letter-spacing", "2px", "OP_LETTER_SPACING:1:200/0"},
      {"letter-spacing", "10%", ""},
      {"text-decoration", "underline dotted", "OP_UNDERLINE:0:1"},
      {"text-decoration", "none", "OP_UNDERLINE:0:0"},
      {"text-decoration", "inherit", "OP_UNDERLINE:5:1"},
      {"text-align", "justify", "OP_TEXT_ALIGN:0:0"},
      {"text-align", "-webkit-center", "OP_TEXT_ALIGN:0:1"},
      {"text-align", "end", "OP_TEXT_ALIGN:0:2"},
      {"text-transform", "uppercase", "OP_TEXT_TRANSFORM:0:1"},
      {"text-indent", "-9999px", "OP_TEXT_INDENT:0:1"},
      {"text-indent", "-50%", "OP_TEXT_INDENT:0:1"},
      {"text-indent", "2em", "OP_TEXT_INDENT:0:0"},
      {"text-shadow", "1px 1px 3px black", "OP_TEXT_SHADOW:0:0"},
      {"text-shadow", "1px 1px 2px black", "OP_TEXT_SHADOW:0:81000000/129"},
      {"text-shadow", "none", "OP_TEXT_SHADOW:0:0"},
      {"text-shadow", "0 0 red", "OP_TEXT_SHADOW:0:0"},
      {"white-space", "pre-wrap", "OP_WHITE_SPACE:0:3"},
      {"white-space", "pre-line", "OP_WHITE_SPACE:0:0"},
      {"white-space", "pre", "OP_WHITE_SPACE:0:1"},
      {"white-space", "nowrap", "OP_WHITE_SPACE:0:2"},
      {"text-wrap", "wrap", ""},
      {"text-wrap", "nowrap", "OP_WHITE_SPACE:0:2"},
      {"writing-mode", "vertical-rl", "OP_WRITING_MODE:0:1"},
      {"vertical-align", "middle", "OP_VALIGN_PX:0:0 OP_VERTICAL_ALIGN:0:32"},
      {"vertical-align", "text-top", "OP_VALIGN_PX:0:0 OP_VERTICAL_ALIGN:0:17"},
      {"vertical-align", "bottom", "OP_VALIGN_PX:0:0 OP_VERTICAL_ALIGN:0:50"},
      {"vertical-align", "baseline", "OP_VALIGN_PX:0:0 OP_VERTICAL_ALIGN:0:1"},
      {"vertical-align", "-2px", "OP_VALIGN_PX:1:-200/0 OP_VERTICAL_ALIGN:0:1"},
      {"list-style", "none", "OP_LIST_NONE:0:1 OP_LIST_NUMBERED:0:0"},
      {"list-style-type", "decimal", "OP_LIST_NONE:0:0 OP_LIST_NUMBERED:0:1"},
      {"list-style-type", "lower-roman", "OP_LIST_NONE:0:0"},
      {"visibility", "hidden", "OP_VISIBILITY:0:1"},
      {"visibility", "unset", "OP_VISIBILITY:5:3"},
      {"float", "left", "OP_FLOAT:0:1"},
      {"float", "inherit", "OP_FLOAT:5:1"},
      {"float", "initial", "OP_FLOAT:5:2"},
      {"clear", "both", "OP_CLEAR:0:3"},
      {"opacity", "0.01", "OP_FADE:0:1"},
      {"opacity", "0.3", "OP_FADE:0:2"},
      {"opacity", "0.9", "OP_FADE:0:3"},
      {"opacity", "0.96", "OP_FADE:0:0"},
      {"opacity", "x", ""},
      {"-webkit-line-clamp", "3", "OP_LINE_CLAMP:0:3"},
      {"line-clamp", "99", "OP_LINE_CLAMP:0:20"},
      {"appearance", "none", "OP_APPEARANCE:0:1"},
      {"animation", "fade 1s forwards", "OP_ANIMATED:0:1"},
      {"animation", "spin 1s infinite both", "OP_ANIMATED:0:0"},
      {"transition", "opacity .2s", "OP_FADES_IN:0:1"},
      {"fill", "currentColor", "OP_FILL:0:fd000000"},
      {"fill", "none", "OP_FILL:0:fc000000"},
      {"fill", "#00f", "OP_FILL:0:ff"},
      {"fill", "transparent", ""},
      {"display", "flow-root", "OP_OLD_BOX:0:0 OP_DISPLAY:0:1 OP_CLIPS:0:1"},
      {"display", "inline list-item", "OP_OLD_BOX:0:0 OP_DISPLAY:0:0"},
      {"display", "list-item", "OP_OLD_BOX:0:0 OP_DISPLAY:0:2"},
      {"display", "-webkit-box", "OP_OLD_BOX:0:1 OP_DISPLAY:0:1"},
      {"display", "-ms-inline-flexbox", "OP_OLD_BOX:0:0 OP_DISPLAY:0:136"},
      {"display", "grid", "OP_OLD_BOX:0:0 OP_DISPLAY:0:72"},
      {"display", "inline-grid", "OP_OLD_BOX:0:0 OP_DISPLAY:0:200"},
      {"display", "contents", "OP_OLD_BOX:0:0 OP_DISPLAY:0:512"},
      {"display", "table-caption", "OP_OLD_BOX:0:0 OP_DISPLAY:0:257"},
      {"display", "none", "OP_OLD_BOX:0:0 OP_DISPLAY:0:3"},
      {"display", "block flow", "OP_OLD_BOX:0:0 OP_DISPLAY:0:1"},
      {"display", "ruby", "OP_OLD_BOX:0:0"},
      {"display", "inherit", "OP_DISPLAY:0:1024"},
      {"display", "unset", "OP_OLD_BOX:5:3 OP_DISPLAY:5:3"},
      {"width", "inherit", "OP_WIDTH_CONTENT:5:1 OP_WIDTH:5:1 OP_WIDTH_CALC_PX:5:1"},
      {"color", "var(--x)", ""},
      {"color", "", ""},
      {"float", "revert", "OP_FLOAT:5:4"},
  };
  // Name and value are added to the message because every row fails at this same line.
  for (auto& r : rows) EXPECT_EQ(compiled(r.name, r.value), r.want) << r.name << ": " << r.value;
  // The same output as without important is expected, since the flag lives in its own field and
  // shows up here only when it is lost.
  EXPECT_EQ(compiled("color", "red", 1), "OP_COLOR:2:ff0000");
}

// Covers margins, padding, sizes, borders, position and transforms. The order of the sides is part
// of each expected string and differs by property: margin and padding write top, bottom, left,
// right, while inset and border write top, right, bottom, left.
TEST(CssCompile, BoxBordersPositionTransforms) {
  // Some calc() values with a percentage are resolved against this global during compilation, so
  // it is set before the loop. Padding calc(10% + 4px) becomes 64 + 4 = 68px, or 6800/0, and
  // margin-left calc(50% - 20px) becomes 320 - 20 = 300px. Width keeps its percentage instead, as
  // 5000/3 with the 10 pixels in a separate record.
  g_vw = 640;
  // One bad part rejects a whole box shorthand: margin: 1px bogus and a list of five values give
  // nothing. Negative lengths pass for margin but not for padding. A width of -5px still writes
  // OP_WIDTH_CONTENT as 0, though no width follows.
  struct {
    // A border shorthand fills in the parts it was not given: border-top: none still writes the
    // 3px medium width and the colour ff000000. Styles reduce to 0 for none, 1 for a drawn line
    // and 2 for hidden. With the three values none hidden dotted, left copies right, as in any CSS
    // box list, and so gets 2.
    const char *name, *value, *want;
  } rows[] = {
      {"padding", "-5px", ""},
      {"margin", "-5px",
         "OP_MARGIN_TOP:1:-500/0 OP_MARGIN_BOTTOM:1:-500/0 OP_MARGIN_LEFT:1:-500/0 OP_MARGIN_RIGHT:1:-500/0"},
      {"margin", "1px 2px 3px",
         "OP_MARGIN_TOP:1:100/0 OP_MARGIN_BOTTOM:1:300/0 OP_MARGIN_LEFT:1:200/0 OP_MARGIN_RIGHT:1:200/0"},
      {"margin", "1px 2px 3px 4px",
         "OP_MARGIN_TOP:1:100/0 OP_MARGIN_BOTTOM:1:300/0 OP_MARGIN_LEFT:1:400/0 OP_MARGIN_RIGHT:1:200/0"},
      {"margin", "0 auto", "OP_MARGIN_TOP:1:0/0 OP_MARGIN_BOTTOM:1:0/0 OP_MARGIN_LEFT:1:0/5 OP_MARGIN_RIGHT:1:0/5"},
      {"padding", "1px 2px",
         "OP_PADDING_TOP:1:100/0 OP_PADDING_BOTTOM:1:100/0 OP_PADDING_LEFT:1:200/0 OP_PADDING_RIGHT:1:200/0"},
      {"padding", "calc(10% + 4px)",
         "OP_PADDING_TOP:1:6800/0 OP_PADDING_BOTTOM:1:6800/0 OP_PADDING_LEFT:1:6800/0 OP_PADDING_RIGHT:1:6800/0"},
      {"margin", "1px 2px 3px 4px 5px", ""},
      {"margin", "1px bogus", ""},
      {"width", "calc(50% + 10px)", "OP_WIDTH_CONTENT:0:0 OP_WIDTH:1:5000/3 OP_WIDTH_CALC_PX:0:10"},
      {"width", "fit-content", "OP_WIDTH_CONTENT:0:1"},
      {"width", "-5px", "OP_WIDTH_CONTENT:0:0"},
      {"width", "100px", "OP_WIDTH_CONTENT:0:0 OP_WIDTH:1:10000/0 OP_WIDTH_CALC_PX:0:0"},
      {"height", "calc(100% - 20px)", "OP_HEIGHT_CONTENT:0:0 OP_HEIGHT:1:10000/3 OP_HEIGHT_CALC:0:6619116"},
      {"height", "max-content", "OP_HEIGHT_CONTENT:0:1"},
      {"max-width", "none", "OP_MAX_WIDTH:1:0/5 OP_MAX_WIDTH_CALC_PX:0:0"},
      {"min-width", "calc(50% - 8px)", "OP_MIN_WIDTH:1:5000/3 OP_MIN_WIDTH_CALC_PX:0:-8"},
      {"min-height", "auto", "OP_MIN_HEIGHT:1:0/0"},
      {"margin-left", "calc(50% - 20px)", "OP_MARGIN_LEFT:1:30000/0"},
      {"top", "10px", "OP_TOP:1:1000/0 OP_EDGE_CALC_PX:0:65536"},
      {"left", "calc(50% - 2px)", "OP_LEFT:1:5000/3 OP_EDGE_CALC_PX:0:65534"},
      {"inset", "1px 2px", "OP_TOP:1:100/0 OP_RIGHT:1:200/0 OP_BOTTOM:1:100/0 OP_LEFT:1:200/0"},
      {"inset-inline", "5%", "OP_LEFT:1:500/3 OP_RIGHT:1:500/3"},
      {"margin-block", "1px 2px", "OP_MARGIN_TOP:1:100/0 OP_MARGIN_BOTTOM:1:200/0"},
      {"padding-inline", "-1px", ""},
      {"padding-top", "-1px", ""},
      {"margin-top", "-1em", "OP_MARGIN_TOP:1:-100/1"},
      {"border", "1px solid red",
       "OP_BORDER_WIDTH_TOP:1:100/0 OP_BORDER_COLOR_TOP:2:ff0000 OP_BORDER_STYLE_TOP:0:1 OP_BORDER_WIDTH_RIGHT:1:100/0 "
       "OP_BORDER_COLOR_RIGHT:2:ff0000 OP_BORDER_STYLE_RIGHT:0:1 OP_BORDER_WIDTH_BOTTOM:1:100/0 "
       "OP_BORDER_COLOR_BOTTOM:2:ff0000 OP_BORDER_STYLE_BOTTOM:0:1 OP_BORDER_WIDTH_LEFT:1:100/0 "
       "OP_BORDER_COLOR_LEFT:2:ff0000 OP_BORDER_STYLE_LEFT:0:1"},
      {"border-top", "none", "OP_BORDER_WIDTH_TOP:1:300/0 OP_BORDER_COLOR_TOP:2:ff000000 OP_BORDER_STYLE_TOP:0:0"},
      {"border-left", "hidden",
         "OP_BORDER_WIDTH_LEFT:1:300/0 OP_BORDER_COLOR_LEFT:2:ff000000 OP_BORDER_STYLE_LEFT:0:2"},
      {"border-bottom", "thick dashed transparent",
         "OP_BORDER_WIDTH_BOTTOM:1:500/0 OP_BORDER_COLOR_BOTTOM:2:fe000000 OP_BORDER_STYLE_BOTTOM:0:1"},
      {"border-right", "10% solid", ""},
      {"border-width", "1px 2px",
         "OP_BORDER_WIDTH_TOP:1:100/0 OP_BORDER_WIDTH_RIGHT:1:200/0 OP_BORDER_WIDTH_BOTTOM:1:100/0 "
         "OP_BORDER_WIDTH_LEFT:1:200/0"},
      {"border-top-width", "thin", "OP_BORDER_WIDTH_TOP:1:100/0"},
      {"border-color", "red blue",
         "OP_BORDER_COLOR_TOP:2:ff0000 OP_BORDER_COLOR_RIGHT:2:ff OP_BORDER_COLOR_BOTTOM:2:ff0000 "
         "OP_BORDER_COLOR_LEFT:2:ff"},
      {"border-left-color", "inherit", "OP_BORDER_COLOR_LEFT:5:1"},
      {"border-style", "none hidden dotted",
         "OP_BORDER_STYLE_TOP:0:0 OP_BORDER_STYLE_RIGHT:0:2 OP_BORDER_STYLE_BOTTOM:0:1 OP_BORDER_STYLE_LEFT:0:2"},
      {"border-top-left-radius", "4px", ""},
      {"position", "sticky", "OP_POSITION:0:3"},
      {"position", "-webkit-sticky", "OP_POSITION:0:3"},
      {"position", "bogus", ""},
      {"box-sizing", "border-box", "OP_BOX_SIZING:0:1"},
      {"box-sizing", "inherit", "OP_BOX_SIZING:5:1"},
      {"clip", "rect(0 0 0 0)", "OP_CLIPPED:0:1"},
      {"clip-path", "circle(50%)", ""},
      {"transform-origin", "left bottom", "OP_TRANSFORM_ORIGIN:0:1"},
      {"transform-origin", "center", "OP_TRANSFORM_ORIGIN:0:0"},
      {"transform", "rotate(180deg)", "OP_ROTATED:0:1 OP_TRANSFORMED:0:0 OP_TRANSLATE_X:0:0 OP_TRANSLATE_Y:0:0"},
      {"transform", "rotate(45deg)", "OP_ROTATED:0:0 OP_TRANSFORMED:0:1 OP_TRANSLATE_X:0:0 OP_TRANSLATE_Y:0:0"},
      {"transform", "translateX(-200%)", "OP_TRANSFORM_BITS:0:1 OP_TRANSLATE_X:0:-399 OP_TRANSLATE_Y:0:0"},
      {"transform", "translate(-50%, -50%)", "OP_TRANSLATE_X:0:-99 OP_TRANSLATE_Y:0:-99"},
      {"transform", "translate(0, 10px)", "OP_TRANSFORM_BITS:0:0 OP_TRANSLATE_X:0:0 OP_TRANSLATE_Y:0:20"},
      {"transform", "translateY(100%)", "OP_TRANSFORM_BITS:0:8 OP_TRANSLATE_X:0:0 OP_TRANSLATE_Y:0:201"},
      {"transform", "translate3d(-99999px, 0, 0)", "OP_TRANSFORM_BITS:0:16 OP_TRANSLATE_X:0:-32000 OP_TRANSLATE_Y:0:0"},
      {"transform", "scale(0)", "OP_FADE:0:1 OP_TRANSLATE_X:0:0 OP_TRANSLATE_Y:0:0"},
      {"transform", "none",
         "OP_ROTATED:0:0 OP_TRANSFORMED:0:0 OP_TRANSFORM_BITS:0:0 OP_TRANSLATE_X:0:0 OP_TRANSLATE_Y:0:0"},
      {"rotate", "90deg", "OP_ROTATED:0:2 OP_TRANSFORMED:0:0 OP_TRANSLATE_X:0:0 OP_TRANSLATE_Y:0:0"},
      {"translate", "10px 20px", "OP_TRANSLATE_X:0:20 OP_TRANSLATE_Y:0:40"},
      {"scale", "none", ""},
  };
  // Translations hold twice the number, plus 1 for a percentage, so the low bit tells the units
  // apart: 10px is 20, -50% is -99 and 100% is 201. Far pixel offsets stop at -32000. Packed calc
  // records use the low 16 bits for signed pixels: 6619116 is 100 << 16 with -20 below it, and
  // 65534 for left is -2 with an edge index of 0, where top has index 1.
  for (auto& r : rows) EXPECT_EQ(compiled(r.name, r.value), r.want) << r.name << ": " << r.value;
}

// Covers flex, alignment, columns, grid and assorted box properties. Many numbers are capped:
// order 99999 becomes 999, z-index 99999 becomes 30000 and column-count 20 becomes 12. A change to
// a cap has to be made in these rows as well.
TEST(CssCompile, FlexAlignmentGridPlacement) {
  // A flex basis of 0 and one of auto both store the length 0/0, so OP_BASIS_KW tells them apart
  // with 1 and 0. Grow and shrink are hundredths, and a shrink of 0 also sets OP_FLEX_SHRINK_KW.
  // The aspect ratio is stored as height in percent of width, cut to an integer: 16 / 9 gives 900
  // / 16 = 56. Cell padding is stored plus one, so 4 becomes 5, and -1 becomes 0.
  struct {
    // Grid placement packs the start line into the low byte and the span into the next one. Column
    // 2 / 4 starts at 2 and spans 2, which is 2 * 256 + 2 = 514, and grid-row: 2 spans 1, which is
    // 258. A bare span 3 has start 0, so it is 768. The area 1 / 2 / 3 / 4 lists row start, column
    // start, row end and column end, hence 513 for the row and 514 for the column.
    const char *name, *value, *want;
  } rows[] = {
      {"box-shadow", "0 0 0 2px #333", "OP_BOX_SHADOW:0:2 OP_BOX_SHADOW_COLOR:2:333333"},
      {"box-shadow", "2px 2px 4px #333", ""},
      {"box-shadow", "none", "OP_BOX_SHADOW:0:0"},
      {"border-radius", "50%", "OP_RADIUS_KIND:0:1 OP_RADIUS_PX:0:0"},
      {"border-radius", "4px", "OP_RADIUS_KIND:0:0 OP_RADIUS_PX:0:4"},
      {"border-radius", "999px", "OP_RADIUS_KIND:0:2 OP_RADIUS_PX:0:0"},
      {"filter", "blur(10px)", "OP_BLUR:0:10"},
      {"filter", "blur(2px)", "OP_BLUR:0:0"},
      {"overflow", "hidden", "OP_SCROLL_X:0:0 OP_CLIPS:0:2 OP_SCROLL_Y:0:0"},
      {"overflow", "auto", "OP_SCROLL_X:0:1 OP_CLIPS:0:1 OP_SCROLL_Y:0:1"},
      {"overflow", "visible scroll", "OP_SCROLL_X:0:0 OP_CLIPS:0:0 OP_SCROLL_Y:0:1"},
      {"overflow-x", "hidden", "OP_SCROLL_X:0:0 OP_CLIPS:0:2"},
      {"overflow-y", "hidden", "OP_SCROLL_Y:0:0 OP_OVERFLOW_Y_HIDDEN:0:2"},
      {"flex-direction", "column-reverse", "OP_FLEX_DIRECTION:0:3"},
      {"flex-direction", "sideways", ""},
      {"flex-flow", "row wrap", "OP_FLEX_DIRECTION:0:0 OP_FLEX_WRAP:0:1"},
      {"flex-wrap", "nowrap", "OP_FLEX_WRAP:0:0"},
      {"flex-grow", "2", "OP_FLEX_GROW:0:200"},
      {"flex-shrink", "0", "OP_FLEX_SHRINK_KW:0:1 OP_FLEX_SHRINK:0:0"},
      {"flex-basis", "auto", "OP_BASIS_KW:0:0 OP_FLEX_BASIS:1:0/0 OP_BASIS_CALC_PX:0:0"},
      {"flex-basis", "0", "OP_BASIS_KW:0:1 OP_FLEX_BASIS:1:0/0 OP_BASIS_CALC_PX:0:0"},
      {"flex-basis", "25%", "OP_FLEX_BASIS:1:2500/3 OP_BASIS_CALC_PX:0:0 OP_BASIS_KW:0:0"},
      {"flex", "1",
         "OP_BASIS_KW:0:1 OP_FLEX_BASIS:1:0/0 OP_BASIS_CALC_PX:0:0 OP_FLEX_GROW:0:100 OP_FLEX_SHRINK_KW:0:0 "
         "OP_FLEX_SHRINK:0:100"},
      {"flex", "none",
         "OP_FLEX_BASIS:1:0/0 OP_BASIS_CALC_PX:0:0 OP_BASIS_KW:0:0 OP_FLEX_GROW:0:0 OP_FLEX_SHRINK_KW:0:1 "
         "OP_FLEX_SHRINK:0:0"},
      {"flex", "auto",
         "OP_FLEX_BASIS:1:0/0 OP_BASIS_CALC_PX:0:0 OP_BASIS_KW:0:0 OP_FLEX_GROW:0:100 OP_FLEX_SHRINK_KW:0:0 "
         "OP_FLEX_SHRINK:0:100"},
      {"flex", "1 1 200px",
         "OP_FLEX_BASIS:1:20000/0 OP_BASIS_CALC_PX:0:0 OP_BASIS_KW:0:0 OP_FLEX_GROW:0:100 OP_FLEX_SHRINK_KW:0:0 "
         "OP_FLEX_SHRINK:0:100"},
      {"flex", "0 0 0%",
         "OP_BASIS_KW:0:1 OP_FLEX_BASIS:1:0/0 OP_BASIS_CALC_PX:0:0 OP_FLEX_GROW:0:0 OP_FLEX_SHRINK_KW:0:1 "
         "OP_FLEX_SHRINK:0:0"},
      {"order", "-5", "OP_ORDER:0:-5"},
      {"order", "99999", "OP_ORDER:0:999"},
      {"justify-content", "space-between", "OP_JUSTIFY_CONTENT:0:3"},
      {"justify-content", "flex-end", "OP_JUSTIFY_CONTENT:0:2"},
      {"justify-content", "right", "OP_JUSTIFY_CONTENT:0:18"},
      {"align-items", "baseline", "OP_ALIGN_ITEMS:0:3 OP_ITEMS_BASELINE:0:1"},
      {"align-items", "center", "OP_ALIGN_ITEMS:0:1 OP_ITEMS_BASELINE:0:0"},
      {"align-self", "stretch", "OP_ALIGN_SELF:0:1"},
      {"align-content", "normal", "OP_ALIGN_CONTENT:0:0"},
      {"align-content", "space-between", "OP_ALIGN_CONTENT:0:2"},
      {"justify-self", "end", "OP_JUSTIFY_ITEMS:0:3"},
      {"place-items", "center", "OP_ALIGN_ITEMS:0:1 OP_ITEMS_BASELINE:0:0 OP_PLACE_KW:0:2"},
      {"place-content", "center space-between", "OP_ALIGN_CONTENT:0:1 OP_JUSTIFY_CONTENT:0:3"},
      {"place-self", "start end", "OP_ALIGN_SELF:0:1 OP_JUSTIFY_ITEMS:0:3"},
      {"gap", "1px 2px", "OP_GAP_COL:1:200/0 OP_GAP_ROW:1:100/0"},
      {"gap", "1rem", "OP_GAP_COL:1:100/2 OP_GAP_ROW:1:100/2"},
      {"column-gap", "5px", "OP_GAP_COL:1:500/0"},
      {"row-gap", "normal", ""},
      {"gap", "inherit", "OP_GAP_COL:5:1 OP_GAP_ROW:5:1"},
      {"column-count", "20", "OP_COLUMN_COUNT:0:12"},
      {"columns", "3 200px", "OP_COLUMN_COUNT:0:3 OP_COLUMN_WIDTH:1:20000/0"},
      {"columns", "auto", "OP_COLUMN_COUNT:0:0 OP_COLUMN_WIDTH:0:0"},
      {"table-layout", "fixed", "OP_TABLE_LAYOUT:0:1"},
      {"border-collapse", "collapse", "OP_BORDER_COLLAPSE:0:1"},
      {"border-spacing", "2px 4px", "OP_BORDER_SPACING:1:200/0"},
      {"x-kv-cellpadding", "-1", "OP_CELLPADDING:0:0"},
      {"x-kv-cellpadding", "4", "OP_CELLPADDING:0:5"},
      {"z-index", "99999", "OP_Z_INDEX:0:30000"},
      {"z-index", "auto", "OP_Z_INDEX:0:0"},
      {"container-type", "inline-size", "OP_CONTAINER_TYPE:0:1"},
      {"content-visibility", "hidden", "OP_CONTENT_VISIBILITY:0:1"},
      {"object-fit", "scale-down", "OP_OBJECT_FIT:0:1"},
      {"aspect-ratio", "16 / 9", "OP_ASPECT_RATIO:0:56"},
      {"aspect-ratio", "2/1", "OP_ASPECT_RATIO:0:50"},
      {"aspect-ratio", "2", "OP_ASPECT_RATIO:0:50"},  // a single number is that number over 1
      {"aspect-ratio", "0.5", "OP_ASPECT_RATIO:0:200"},
      {"aspect-ratio", " 4 ", "OP_ASPECT_RATIO:0:25"},
      {"aspect-ratio", "0", ""},
      {"aspect-ratio", "/ 2", ""},
      {"aspect-ratio", "2 /", ""},
      {"aspect-ratio", "2px", ""},
      {"aspect-ratio", "auto", ""},
      {"grid-auto-flow", "column dense", "OP_GRID_AUTO_FLOW:0:1"},
      {"grid-auto-rows", "minmax(100px, auto)", "OP_GRID_AUTO_ROWS:1:10000/0"},
      {"grid-area", "auto", "OP_GRID_AREA:0:0"},
      {"grid-area", "1 / 2 / 3 / 4", "OP_GRID_ROW:0:513 OP_GRID_COL:0:514 OP_GRID_COL_SPAN:0:2"},
      {"grid-column", "1 / -1", "OP_GRID_LINE_NAME:0:0 OP_GRID_COL_SPAN:0:255 OP_GRID_COL:0:15617"},
      {"grid-column", "span 3", "OP_GRID_LINE_NAME:0:0 OP_GRID_COL_SPAN:0:3 OP_GRID_COL:0:768"},
      {"grid-column", "2 / 4", "OP_GRID_LINE_NAME:0:0 OP_GRID_COL_SPAN:0:2 OP_GRID_COL:0:514"},
      {"grid-column-start", "span 2", "OP_GRID_LINE_NAME:0:0 OP_GRID_COL_SPAN:0:2 OP_GRID_COL:0:66048"},
      {"grid-row", "2", "OP_GRID_ROW:0:258"},
      {"grid-row-end", "span 2", "OP_GRID_ROW_END:0:258"},
      {"grid-column-end", "-1", "OP_GRID_COL_END:0:101"},
      {"grid-template-rows", "0fr",
         "OP_ROWS_COLLAPSED:0:1 OP_GRID_ROWS_N:0:1 OP_ROW_PX_0:0:0 OP_ROW_PX_1:0:0 OP_ROW_PX_2:0:0 OP_ROW_PX_3:0:0"},
      {"grid-template-rows", "100px [a] 1fr repeat(2, 50px)",
         "OP_ROWS_COLLAPSED:0:0 OP_GRID_ROWS_N:0:4 OP_ROW_PX_0:1:10000/0 OP_ROW_PX_1:0:0 OP_ROW_PX_2:1:5000/0 "
         "OP_ROW_PX_3:1:5000/0"},
      {"grid-template-rows", "subgrid",
         "OP_ROWS_COLLAPSED:0:0 OP_GAP_INHERIT:0:6 OP_GRID_ROWS_N:0:0 OP_ROW_PX_0:0:0 OP_ROW_PX_1:0:0 OP_ROW_PX_2:0:0 "
         "OP_ROW_PX_3:0:0"},
      {"grid-template-rows", "none",
         "OP_ROWS_COLLAPSED:0:0 OP_GRID_ROWS_N:0:0 OP_ROW_PX_0:0:0 OP_ROW_PX_1:0:0 OP_ROW_PX_2:0:0 OP_ROW_PX_3:0:0"},
      {"mask-size", "24px 12px", "OP_MASK_SIZE_W:1:2400/0 OP_MASK_SIZE_H:1:1200/0"},
      {"mask-size", "50%", ""},
      {"background-attachment", "fixed", "OP_BG_FIXED:0:1"},
      {"-webkit-background-clip", "text", "OP_BG_CLIP_TEXT:0:1"},
      {"background-size", "cover", "OP_BG_SIZE_KW:0:2"},
      {"background-size", "10px auto", "OP_BG_SIZE_KW:0:0 OP_BG_SIZE_W:1:1000/0 OP_BG_SIZE_H:1:0/5"},
      {"grid-template-columns", "repeat(auto-fill, minmax(200px, 1fr))", "OP_GRID_COLS:0:102656"},
      {"grid-template-columns", "1fr 1fr 1fr", "OP_GRID_COLS:0:259 OP_GRID_COLS_N:0:7"},
      {"grid-template-columns", "200px 1fr", "OP_GRID_COLS:0:2 OP_GRID_COLS_N:0:2"},
      {"grid-template-columns", "repeat(3, minmax(0, 1fr))", "OP_GRID_COLS:0:387 OP_GRID_COLS_N:0:7"},
      {"grid-template-columns", "repeat(auto-fit, minmax(calc(20% + 10px), 1fr))", "OP_GRID_COLS:0:83963136"},
      {"grid-template", "auto / 1fr 1fr", "OP_GRID_COLS:0:258 OP_GRID_COLS_N:0:3"},
  };
  // In the plain column lists, the low byte of OP_GRID_COLS is the track count and OP_GRID_COLS_N
  // has one bit per fr track: 200px 1fr gives 2 and binary 10, three 1fr tracks give 259 and
  // binary 111. Rows expand repeat() and skip line names, so 100px [a] 1fr repeat(2, 50px) counts
  // four tracks, and the fr row stores 0 pixels.
  for (auto& r : rows) EXPECT_EQ(compiled(r.name, r.value), r.want) << r.name << ": " << r.value;
  // Names are hashed with the name hash.
  EXPECT_EQ(compiled("grid-area", "main"),
            "OP_GRID_AREA:0:" + std::to_string(0x10000 | (css_hash("main", 4) & 0xffff)));
  // Here the full 64-bit hash is kept. The cast to signed matches how compiled() prints the value,
  // as a hash with its top bit set comes out negative. With one name given, the second name record
  // is 0.
  EXPECT_EQ(compiled("container-name", "card"),
            "OP_CONTAINER_NAME:0:" + std::to_string((int64_t)css_hash("card", 4)) + " OP_CONTAINER_NAME2:0:0");
}

// Follows a grid-template-areas value into its records and into the cell table the last one points
// to. The table needs a current sheet, so decl_sheet is set before compile_decl is called.
TEST(CssCompile, GridAreas) {
  Zone* z = csstree::test_zone();
  CssSheet* s = css_new(z, 640, 1u << 20);
  cssi::decl_sheet = s;
  CssDecl d[CSS_DECL_OUT_MAX];
  // Three rows of two columns, with both quote styles and a dot for an empty cell. Repeated names
  // are what make an area span cells.
  const char* v = "\"head head\" \". main\" 'foot foot'";
  int n = compile_decl("grid-template-areas", 19, v, (int)strlen(v), 0, d);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(d[0].op, OP_AREAS_SLOT);
  EXPECT_EQ(d[0].value, (int64_t)(css_hash("head", 4) & 0xffff));
  // The slot index sits above the 16-bit name: this record has index 1 and the one before it index
  // 0, both with the hash of head.
  EXPECT_EQ(d[1].value, (int64_t)(1 << 16 | (css_hash("head", 4) & 0xffff)));
  EXPECT_EQ(d[2].op, OP_GRID_AREAS);
  // The record carries the table's address, not its contents, so the checks on t come before
  // zone_destroy.
  const uint16_t* t = (const uint16_t*)(intptr_t)d[2].value;
  EXPECT_EQ(t[0], 3);
  EXPECT_EQ(t[1], 2);
  // Cells start after the two counts, with 16 entries per row whatever the number of columns. Row
  // 1, column 0 is therefore at 2 + 16, and main in the next column is one further.
  EXPECT_EQ(t[2 + 16], 0);  // "."
  EXPECT_EQ(t[2 + 16 + 1], css_hash("main", 4) & 0xffff);
  // Left set, this global would point into a destroyed zone, and the content test below starts by
  // expecting that no sheet is current.
  cssi::decl_sheet = nullptr;
  // The same text now yields only the two slot records, which hold their values directly and need
  // no storage. The third, with the table pointer, is dropped.
  EXPECT_EQ(compile_decl("grid-template-areas", 19, v, (int)strlen(v), 0, d), 2);  // no table without a sheet
  zone_destroy(z);
}

// Generated text is the other value stored by pointer. Without a current sheet the declaration
// compiles to nothing, and with one, adjacent strings are joined into a single text: 'a' "b"
// becomes ab. A counter() is refused even with a sheet.
TEST(CssCompile, ContentNeedsASheet) {
  EXPECT_EQ(compiled("content", "'x'"), "");
  Zone* z = csstree::test_zone();
  CssSheet* s = css_new(z, 640, 1u << 20);
  cssi::decl_sheet = s;
  EXPECT_EQ(compiled("content", "'a' \"b\""), "OP_CONTENT:0:'ab'");
  EXPECT_EQ(compiled("content", "counter(x)"), "");
  cssi::decl_sheet = nullptr;
  zone_destroy(z);
}

}  // namespace

namespace {

// Container units in a font size are resolved to pixels at compile time, so the expected unit is 0
// and the width must be in the globals before compiled() runs.
TEST(CssCompile, ContainerUnitsInFontSizeUseTheContainersWidth) {
  css_cq_n = 1;
  css_cq_wd[0] = 400;
  EXPECT_EQ(compiled("font-size", "5cqw"), "OP_FONT_SIZE:1:2000/0");  // 5 % of a 400 px container
  // One rem counts as 16px here and 2cqi is 2 % of 400, or 8px, so the sum is 24px, stored as
  // 2400.
  EXPECT_EQ(compiled("font-size", "calc(1rem + 2cqi)"), "OP_FONT_SIZE:1:2400/0");
  // A count of 0 turns the container off, whatever css_cq_wd still holds. It also keeps the width
  // from leaking into later tests in the same process.
  css_cq_n = 0;
  EXPECT_EQ(compiled("font-size", "5cqw"), "OP_FONT_SIZE:1:3200/0");  // no container: the viewport's 640 px
}

}  // namespace

namespace {

// font-weight keeps the weight in the record's unit byte (weight / 5, 201 bolder, 202 lighter) for the cascade's
// relative weights; the value stays the bold flag.
TEST(CssCompile, FontWeightKeepsTheNumber) {
  struct {
    const char *name, *value;
    // The unit is the weight divided by 5, so it fits in a byte: 300 gives 60, bold as 700 gives
    // 140 and 650 gives 130. The top CSS weight of 1000 would give 200, which leaves 201 and 202
    // free for the relative keywords. In 12px Foo Bold the last word belongs to the family name,
    // as it follows the size, so the weight stays at 400 / 5 = 80.
    int flag, unit;
  } rows[] = {{"font-weight", "300", 0, 60},    {"font-weight", "bold", 1, 140}, {"font-weight", "normal", 0, 80},
              {"font-weight", "bolder", 1, 201}, {"font-weight", "lighter", 0, 202}, {"font-weight", "650", 1, 130},
              {"font", "300 12px serif", 0, 60}, {"font", "italic bolder 1em serif", 1, 201},
              {"font", "12px Foo Bold", 0, 80}};
  for (auto& r : rows) {
    CssDecl d[CSS_DECL_OUT_MAX];
    int n = compile_decl(r.name, (int)strlen(r.name), r.value, (int)strlen(r.value), 0, d);
    ASSERT_GE(n, 1) << r.value;
    // The font shorthand writes the weight before its other records, so d[0] is the right one to
    // check for both properties.
    EXPECT_EQ(d[0].op, OP_FONT_WEIGHT) << r.value;
    EXPECT_EQ(d[0].value, r.flag) << r.value;
    EXPECT_EQ(d[0].unit, r.unit) << r.value;
  }
  CssDecl d[CSS_DECL_OUT_MAX];
  // An unknown weight word returns 0 records, so the contents of d must not be read after such a
  // call.
  EXPECT_EQ(compile_decl("font-weight", 11, "heavy", 5, 0, d), 0);
}

}  // namespace
