// Canvas drawing in the built-in script: the 2D context's members, what a drawing becomes in the page output
// (positioned link boxes the browser paints), clicks on those boxes, and the switch that turns canvases off.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

using kvt::ScriptCase;

// One box of a drawing as the output writes it.
struct CvBox {
  // The number in the link's #kvev- address; passing it to PageSession::event clicks the box.
  int ev;
  // ln is the data-kvln value, empty for a box without one; style is the raw attribute text; inner
  // is the HTML between the link's tags.
  std::string ln, style, inner;
};

// The boxes of the drawings in the output, in order.
std::vector<CvBox> boxes_of(const std::string& html) {
  // Works by plain text search and relies on the exact order href, data-kvln if present, style. If
  // the output changes that order, boxes are silently skipped and the counts in the tests fall.
  std::vector<CvBox> r;
  const std::string open = "<a href=\"#kvev-";
  for (size_t a = html.find(open); a != std::string::npos; a = html.find(open, a + 1)) {
    CvBox b;
    // atoi stops at the quote that closes the address.
    b.ev = atoi(html.c_str() + a + open.size());
    size_t q = html.find('"', a + open.size());
    const std::string ln = " data-kvln=\"";
    // Compared right at the position after the closing quote, so an attribute of a later element
    // can't be picked up by mistake.
    if (html.compare(q + 1, ln.size(), ln) == 0) {
      const size_t e = html.find('"', q + 1 + ln.size());
      b.ln = html.substr(q + 1 + ln.size(), e - q - 1 - ln.size());
      // Moves on to the quote that ends data-kvln, so the style check below works the same with
      // and without it.
      q = e;
    }
    const std::string st = " style=\"";
    // A link without a style right after these attributes is not a drawing box, such as an
    // ordinary link with an event number.
    if (html.compare(q + 1, st.size(), st) != 0) continue;
    const size_t s0 = q + 1 + st.size(), s1 = html.find('"', s0);
    b.style = html.substr(s0, s1 - s0);
    const size_t end = html.find("</a>", s1);
    // The 2 skips the quote and the bracket that end the opening tag, so style has to be its last
    // attribute.
    b.inner = html.substr(s1 + 2, end - s1 - 2);
    r.push_back(b);
  }
  return r;
}

// A page with one canvas (attributes canvas_attrs) drawn on by the script; its output.
std::string drawn(const std::string& script, const std::string& canvas_attrs = "", kvt::PageSession* keep = nullptr) {
  // Without keep the session ends with this function. Tests that click, read p.out() or set cfg
  // beforehand pass their own.
  kvt::PageSession own;
  kvt::PageSession& p = keep ? *keep : own;
  // canvas_attrs follows id=c directly, so it has to start with a space, or with a bracket that
  // closes the tag. The script can use c for the canvas and x for its context.
  EXPECT_TRUE(p.run("<!DOCTYPE html><html><body><canvas id=c" + canvas_attrs +
                    "></canvas><script>var c = document.getElementById('c'), x = c.getContext('2d');" + script +
                    "</script></body></html>"));
  // An error in the script fails the test but doesn't stop it; the script is printed because many
  // cases share this helper.
  EXPECT_STREQ(p.r.message, "") << script;
  return p.html();
}

// Writes one line per box, with the line data and the content only where there are some. Comparing
// this text checks number, order and looks of the boxes at once; no boxes give an empty string.
std::string styles(const std::vector<CvBox>& b) {
  std::string s;
  for (const CvBox& x : b) {
    s += x.style;
    if (!x.ln.empty()) s += " ln=" + x.ln;
    if (!x.inner.empty()) s += " [" + x.inner + "]";
    s += "\n";
  }
  return s;
}

const std::string kBox = "position:absolute;display:block;";

// Builds the start of the style that a box at this place must have. %g writes 40 and 49.5 without
// trailing zeros, as the page does.
std::string at(double l, double t, double w, double h) {
  auto n = [](double v) {
    char b[32];
    snprintf(b, sizeof b, "%g", v);
    return std::string(b);
  };
  return kBox + "left:" + n(l) + "px;top:" + n(t) + "px;width:" + n(w) + "px;height:" + n(h) +
         "px;text-decoration:none;";
}

// The setter cases assign good and bad values in turn and read the member back after each, so a
// refused value shows as the previous one repeated: lineWidth given 0, -2, 3 and 'x' reads 1, 1,
// 3, 3. A restore without a matching save changes nothing, and neither does a scale by NaN.
TEST(Canvas, ContextMembersKeepOnlyValuesTheyAccept) {
// Opens the block of a case with a fresh canvas and context, so no state carries over from one
// case to the next.
#define MK "var c = document.createElement('canvas'), x = c.getContext('2d');"
  // Matrix case: translate gives e 10 and f 20, scale doubles a and d, and the last transform adds
  // 1 in doubled units, so e is 12, f is 22 and d is 2 * 3 = 6. Text widths are estimates: 0.55 of
  // the font size per character, 0.6 when bold. Four characters at 10px make 22, at bold 20px 48.
  // 12pt counts as 16px, 2em as 32px, weight 600 as bold, and a font without a size as 10px.
  std::vector<ScriptCase> cases = {
      {"one context, any case", "{ var c = document.createElement('canvas'); return c.getContext('2d') === "
                                "c.getContext('2D') && c.getContext('2d').canvas === c; }", "true"},
      {"no webgl", "document.createElement('canvas').getContext('webgl')", "null"},
      {"only canvases draw", "typeof document.createElement('div').getContext", "\"undefined\""},
      {"default size", "{ var c = document.createElement('canvas'); return [c.width, c.height]; }", "[300,150]"},
      {"negative size", "{ var c = document.createElement('canvas'); c.setAttribute('width', '-4');"
                        " c.height = 40; return [c.width, c.height]; }", "[300,40]"},
      {"colours stored trimmed", "{ var r = []; var c = document.createElement('canvas'), x = c.getContext('2d');"
                                 " ['  #AbC ', 'rgb(1, 2, 3)', 'hsla(1, 2%, 3%, .5)', 'Red', '#12345678']"
                                 ".forEach(function (v) { x.fillStyle = v; r.push(x.fillStyle); }); return r; }",
       "[\"#AbC\",\"rgb(1, 2, 3)\",\"hsla(1, 2%, 3%, .5)\",\"Red\",\"#12345678\"]"},
      {"other texts keep the colour", "{ var r = []; var c = document.createElement('canvas'), x = c.getContext('2d');"
                                      " x.strokeStyle = '#010203'; ['url(x)', 'rgb(1,2,3);top:0', '#12', 'two words',"
                                      " 12, null].forEach(function (v) { x.strokeStyle = v; r.push(x.strokeStyle); });"
                                      " return r; }",
       "[\"#010203\",\"#010203\",\"#010203\",\"#010203\",\"#010203\",\"#010203\"]"},
      {"alpha and width ranges", "{" MK
                                     " var r = []; [2, -0.1, 0.5, 'x', 0].forEach(function (v) { x.globalAlpha = v;"
                                     " r.push(x.globalAlpha); }); [0, -2, 3, 'x'].forEach(function (v) { x.lineWidth"
                                     " = v; r.push(x.lineWidth); }); return r; }",
       "[1,1,0.5,0.5,0,1,1,3,3]"},
      {"texts and kept members", "{" MK
                                     " x.font = 'bold 12px serif'; x.textAlign = 'center'; x.textBaseline = 'top';"
                                     " x.lineCap = 'round'; return [x.font, x.textAlign, x.textBaseline, x.lineCap,"
                                     " x.lineJoin, x.globalCompositeOperation]; }",
       "[\"bold 12px serif\",\"center\",\"top\",\"round\",\"miter\",\"source-over\"]"},
      {"save and restore", "{" MK
                               " x.fillStyle = 'red'; x.save(); x.fillStyle = 'blue'; x.translate(5, 5); x.restore();"
                               " x.restore(); return [x.fillStyle, x.getTransform().isIdentity]; }",
       "[\"red\",true]"},
      {"matrix operations", "{" MK
                                " x.translate(10, 20); x.scale(2); x.transform(1, 0, 0, 3, 1, 1); var t ="
                                " x.getTransform(); return [t.a, t.b, t.c, t.d, t.e, t.f, t.is2D, t.isIdentity]; }",
       "[2,0,0,6,12,22,true,false]"},
      {"setTransform forms", "{" MK
                                 " var r = []; x.setTransform(1, 2, 3, 4, 5, 6); r.push(x.getTransform().f);"
                                 " x.setTransform({a: 2, d: 3}); r.push([x.getTransform().a, x.getTransform().d]);"
                                 " x.setTransform(); r.push(x.getTransform().isIdentity); x.scale(NaN, 1);"
                                 " r.push(x.getTransform().isIdentity); return r; }",
       "[6,[2,3],true,true]"},
      {"text metrics", "{" MK
                           " var r = []; ['10px sans-serif', 'bold 20px Arial', '12pt serif', '2em x', '600 10px x',"
                           " 'italic'].forEach(function (f) { x.font = f; var m = x.measureText('abcd');"
                           " r.push([m.width, m.actualBoundingBoxAscent, m.fontBoundingBoxDescent]); }); return r; }",
       "[[22,8,2],[48,16,4],[35.2,12.8,3.2],[70.4,25.6,6.4],[24,8,2],[22,8,2]]"},
      {"image data", "{" MK
                         " return [x.createImageData(2, 3).data.length, x.createImageData(x.createImageData(1, 1))"
                         ".width, x.getImageData(0, 0, 4, 1).data.length, x.getImageData(0, 0, 1, 1).data[0]]; }",
       "[24,1,16,0]"},
      {"nothing to ask", "{" MK
                             " return [x.isPointInPath(1, 1), x.isPointInStroke(1, 1), x.getLineDash(),"
                             " c.toDataURL()]; }",
       "[false,false,[],\"data:,\"]"},
      {"no offscreen transfer", "document.createElement('canvas').transferControlToOffscreen()",
       "threw NotSupportedError: Not supported"},
      {"offscreen canvas", "{ var o = new OffscreenCanvas(20, 10); return [o.localName, o.width, o.height,"
                           " !!o.getContext('2d')]; }", "[\"canvas\",20,10,true]"},
      {"interfaces", "{" MK
                         " return [x instanceof CanvasRenderingContext2D, String(x), typeof new Path2D(),"
                         " x.createLinearGradient(0, 0, 1, 1) instanceof CanvasGradient, String(x.createRadialGradient(0, 0, 1, 1, 1, 1)),"
                         " String(x.createPattern(c, 'repeat'))]; }",
       "[true,\"[object CanvasRenderingContext2D]\",\"object\",true,\"[object CanvasGradient]\","
       "\"[object CanvasPattern]\"]"},
  };
  // Expected values are the results as JSON, so strings keep their quotes; an exception reads
  // "threw", its name and its message.
  kvt::expect_cases("", cases);
#undef MK
}

// Text boxes are computed from the estimated width and the baseline. 'abcd' centred at 100,50 in
// 10px is 22 wide, so left is 100 - 11 = 89, and top is 50 - 8 = 42, as the ascent is 0.8 of the
// size. Middle takes off half the size (45), bottom all of it (40), hanging a fifth. Under
// scale(2, 3) the font size follows the vertical factor (30px) and the width the horizontal one
// (5.5 * 2 = 11).
TEST(Canvas, DrawingsBecomeBoxesAtTheirPlaces) {
  // Numbers are rounded to one decimal: alpha 0.25 becomes 0.3. The nearly level line from 10,10
  // to 50,10.5 with width 4 has its middle at 10.25, so its box starts at 8.25, written as 8.3.
  // Level and upright lines become filled bars of the line's width; slanted ones become a box with
  // data-kvln, whose first number is 1 for falling and 2 for rising, and whose second is the line
  // width.
  const struct {
    // Shown by SCOPED_TRACE, so a failure names its case.
    const char* name;
    // Shapes are simplified. A curve becomes a straight line to its end point. An arc fills the
    // whole ellipse whatever its angles are. A polygon fills its bounding box: points 200,10,
    // 220,30 and 210,5 give 20 by 25 at 200,5. A subpath without height fills nothing. A rounded
    // rectangle uses the first radius of its list, times the scale, for all corners. A gradient
    // paints in the colour of its first stop and a pattern in #888.
    const char* script;
    // Empty when nothing may be drawn. A box that only touches the canvas edge, such as x -5 with
    // width 5, is dropped, while one reaching a pixel inside is kept at full size. Likewise
    // clearRect removes only boxes that lie wholly inside it.
    std::string want;
  } cases[] = {
      {"filled rectangle", "x.fillStyle = 'red'; x.fillRect(10, 20, 30, 40)", at(10, 20, 30, 40) + "background:red;\n"},
      {"negative size", "x.fillRect(40, 60, -30, -40)", at(10, 20, 30, 40) + "background:#000;\n"},
      {"empty box", "x.fillRect(1, 1, 0, 5); x.fillRect(1, 1, 5, NaN)", ""},
      {"stroked rectangle", "x.lineWidth = 2; x.strokeStyle = 'blue'; x.strokeRect(1, 2, 3, 4)",
       at(1, 2, 3, 4) + "background:transparent;border:2px solid blue;box-sizing:border-box;\n"},
      {"alpha", "x.globalAlpha = 0.25; x.fillRect(0, 0, 5, 5)", at(0, 0, 5, 5) + "opacity:0.3;background:#000;\n"},
      {"centred text", "x.textAlign = 'center'; x.fillText('abcd', 100, 50)",
       at(89, 42, 22, 10) + "width:auto;white-space:nowrap;color:#000;font-size:10px;line-height:10px; [abcd]\n"},
      {"bold serif from the top", "x.font = 'bold 20px Georgia, serif'; x.textBaseline = 'top';"
                                  " x.fillStyle = 'green'; x.fillText('Hi', 0, 0)",
       at(0, 0, 24, 20) + "width:auto;white-space:nowrap;color:green;font-size:20px;line-height:20px;"
                          "font-weight:bold;font-family:serif; [Hi]\n"},
      {"baselines and alignment", "x.textBaseline = 'middle'; x.textAlign = 'right'; x.fillText('ab', 100, 50);"
                                  " x.textBaseline = 'bottom'; x.textAlign = 'end'; x.strokeText('a<', 100, 50);"
                                  " x.textBaseline = 'hanging'; x.textAlign = 'left'; x.fillText('', 1, 1);"
                                  " x.fillText('a', 1, 10)",
       at(89, 45, 11, 10) + "width:auto;white-space:nowrap;color:#000;font-size:10px;line-height:10px; [ab]\n" +
           at(89, 40, 11, 10) + "width:auto;white-space:nowrap;color:#000;font-size:10px;line-height:10px; [a&lt;]\n" +
           at(1, 8, 5.5, 10) + "width:auto;white-space:nowrap;color:#000;font-size:10px;line-height:10px; [a]\n"},
      {"scaled text", "x.scale(2, 3); x.textBaseline = 'top'; x.fillText('a', 10, 10)",
       at(20, 30, 11, 30) + "width:auto;white-space:nowrap;color:#000;font-size:30px;line-height:30px; [a]\n"},
      {"diagonal clipped", "x.beginPath(); x.moveTo(0, 0); x.lineTo(500, 500); x.stroke()",
       at(0, 0, 150, 150) + "background:#000; ln=1,1\n"},
      {"rising line", "x.lineWidth = 3; x.strokeStyle = 'red'; x.beginPath(); x.moveTo(0, 100); x.lineTo(100, 0);"
                      " x.stroke()",
       at(0, 0, 100, 100) + "background:red; ln=2,3\n"},
      {"line outside", "x.beginPath(); x.moveTo(310, 0); x.lineTo(400, 100); x.stroke()", ""},
      {"straight segments", "x.lineWidth = 4; x.beginPath(); x.moveTo(10, 10); x.lineTo(50, 10.5);"
                            " x.lineTo(50, 60); x.stroke()",
       at(10, 8.3, 40, 4) + "background:#000;\n" + at(48, 10.5, 4, 49.5) + "background:#000;\n"},
      {"closed triangle", "x.beginPath(); x.moveTo(0, 0); x.lineTo(10, 0); x.lineTo(0, 10); x.closePath(); x.stroke()",
       at(0, -0.5, 10, 1) + "background:#000;\n" + at(0, 0, 10, 10) + "background:#000; ln=2,1\n" +
           at(-0.5, 0, 1, 10) + "background:#000;\n"},
      {"curves end in lines", "x.beginPath(); x.moveTo(0, 0); x.quadraticCurveTo(50, 0, 20, 20);"
                              " x.bezierCurveTo(0, 0, 0, 0, 40, 40); x.arcTo(0, 0, 60, 60, 5); x.stroke()",
       at(0, 0, 20, 20) + "background:#000; ln=1,1\n" + at(20, 20, 20, 20) + "background:#000; ln=1,1\n" +
           at(40, 40, 20, 20) + "background:#000; ln=1,1\n"},
      {"filled shapes", "x.beginPath(); x.arc(50, 50, 10, 0, 1); x.ellipse(100, 50, 20, 5, 0, 0, 6);"
                        " x.rect(0, 0, 4, 4); x.moveTo(200, 10); x.lineTo(220, 30); x.lineTo(210, 5);"
                        " x.moveTo(5, 5); x.lineTo(9, 5); x.fill()",
       at(40, 40, 20, 20) + "background:#000;border-radius:50%;\n" + at(80, 45, 40, 10) +
           "background:#000;border-radius:50%;\n" + at(0, 0, 4, 4) + "background:#000;\n" + at(200, 5, 20, 25) +
           "background:#000;\n"},
      {"rounded rectangle", "x.scale(2, 2); x.beginPath(); x.roundRect(0, 0, 20, 10, [4, 1]); x.fill(); x.stroke()",
       at(0, 0, 40, 20) + "background:#000;border-radius:8px;\n" + at(0, 0, 40, 20) +
           "background:transparent;border:1px solid #000;box-sizing:border-box;border-radius:8px;\n"},
      {"path objects", "x.beginPath(); x.rect(0, 0, 5, 5); var p = new Path2D(); p.moveTo(0, 0); p.lineTo(10, 0);"
                       " var q = new Path2D(p); q.rect(1, 1, 2, 2); x.translate(10, 10); x.stroke(p); x.fill(q);"
                       " x.fill(new Path2D())",
       at(10, 9.5, 10, 1) + "background:#000;\n" + at(11, 11, 2, 2) + "background:#000;\n"},
      {"rotated", "x.translate(25, 5); x.rotate(Math.PI / 2); x.fillRect(0, 0, 10, 20)",
       at(5, 5, 20, 10) + "background:#000;\n"},
      {"entirely outside", "x.fillRect(300, 10, 5, 5); x.fillRect(-5, 0, 5, 5); x.fillRect(-5, 0, 6, 5)",
       at(-5, 0, 6, 5) + "background:#000;\n"},
      {"partly cleared", "x.fillRect(0, 0, 10, 10); x.fillRect(50, 50, 10, 10); x.fillRect(15, 15, 10, 10);"
                         " x.clearRect(0, 0, 20, 20)",
       at(50, 50, 10, 10) + "background:#000;\n" + at(15, 15, 10, 10) + "background:#000;\n"},
      {"gradient and pattern colours", "var g = x.createLinearGradient(0, 0, 1, 1); g.addColorStop(0, '#123');"
                                       " g.addColorStop(1, '#456'); x.fillStyle = g; x.fillRect(0, 0, 1, 1);"
                                       " x.fillStyle = x.createPattern(c, 'repeat'); x.fillRect(1, 1, 1, 1)",
       at(0, 0, 1, 1) + "background:#123;\n" + at(1, 1, 1, 1) + "background:#888;\n"},
      {"a canvas drawn onto another", "var s = document.createElement('canvas'); s.width = 100; s.height = 100;"
                                      " var y = s.getContext('2d'); y.fillRect(0, 0, 50, 50); y.font = '20px x';"
                                      " y.fillText('t', 60, 30); y.fillRect(90, 0, 10, 10); x.globalAlpha = 0.5;"
                                      " x.drawImage(s, 50, 0, 50, 50, 10, 10, 100, 100)",
       at(30, 38, 22, 40) + "opacity:0.5;width:auto;white-space:nowrap;color:#000;font-size:40px;line-height:40px; "
                             "[t]\n" +
           at(90, 10, 20, 20) + "opacity:0.5;background:#000;\n"},
  };
  // In the canvas-onto-canvas case the 50 by 50 source area is drawn at 100 by 100, so distances
  // double. The text box at 60,14 lands at 10 + 10 * 2 = 30 and 10 + 14 * 2 = 38, with its font
  // doubled to 40px. The rectangle ending at x 50 only touches the source area and is left out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in a page of its own. In the rotated case a quarter turn maps x,y to 25 - y,
    // 5 + x, so a 10 by 20 rectangle comes out 20 wide and 10 high at 5,5.
    EXPECT_EQ(styles(boxes_of(drawn(c.script))), c.want);
  }
}

// A small box is drawn first, then the whole canvas is filled. If the fill counts as covering, the
// small box is dropped from the list and one box is left; otherwise both must stay, because the
// first could show through.
TEST(Canvas, OpaqueFillsCoverWhatLiesUnderThemAndOthersDoNot) {
  const struct {
    const char* fill;
    // The hex colours mark the border: #0008 and #00000080 cover, #0007 and #0000007f do not. An
    // rgba() alpha of 0.5 does not cover either.
    size_t kept;
  } cases[] = {
      {"'#fff'", 1},          {"'rgb(0, 0, 0)'", 1},     {"'rgba(0, 0, 0, 1)'", 1},    {"'#0008'", 1},
      {"'#00000080'", 1},     {"'transparent'", 2},      {"'rgba(0,0,0,0.5)'", 2},     {"'rgba(0, 0, 0, .5)'", 2},
      {"'rgba(0, 0, 0, 0)'", 2}, {"'rgb(0 0 0 / 40%)'", 2}, {"'hsla(0, 0%, 0%, 0.2)'", 2}, {"'#0007'", 2},
      {"'#0000007f'", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fill);
    EXPECT_EQ(boxes_of(drawn(std::string("x.fillRect(10, 10, 5, 5); x.fillStyle = ") + c.fill +
                             "; x.fillRect(0, 0, 300, 150)"))
                  .size(),
              c.kept);
  }
  // The fill colour is opaque here, but globalAlpha alone is enough to keep the box beneath.
  EXPECT_EQ(boxes_of(drawn("x.fillRect(10, 10, 5, 5); x.globalAlpha = 0.9; x.fillRect(0, 0, 300, 150)")).size(), 2u);
  // A frame that repaints its whole background leaves only its own commands.
  const std::vector<CvBox> b = boxes_of(drawn(
      "for (var f = 0; f < 50; f++) { x.fillStyle = '#eee'; x.fillRect(0, 0, 300, 150); x.fillStyle = 'red';"
      " x.fillRect(f, 10, 5, 5); x.fillText('f' + f, 10, 100); }"));
  // Fifty frames issue 150 commands; the background, square and text of the last frame are left.
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(b[2].inner, "f49");
}

TEST(Canvas, TheNewest6000CommandsAreKept) {
  // The 7,000 squares all have different places, so none covers another and only the cap can
  // remove any.
  const std::vector<CvBox> b = boxes_of(
      drawn("for (var i = 0; i < 7000; i++) x.fillRect(i % 300, Math.floor(i / 300) % 150, 1, 1)"));
  ASSERT_EQ(b.size(), 6000u);
  EXPECT_EQ(b[0].style, at(100, 3, 1, 1) + "background:#000;");  // command 1,000
  // The last command, 6,999, falls in row 23, as 6999 / 300 is 23.33.
  EXPECT_EQ(b.back().style, at(6999 % 300, 23, 1, 1) + "background:#000;");
  // Commands covered in place still count until they go: the cap then drops the oldest of those left.
  const std::vector<CvBox> c = boxes_of(
      drawn("for (var i = 0; i < 6000; i++) x.fillRect(i % 300, Math.floor(i / 300), 1, 1);"
            "x.fillStyle = 'red'; for (i = 0; i < 100; i++) x.fillRect(i, 0, 1, 1);"
            "x.fillRect(0, 100, 1, 1); x.fillStyle = 'blue'; x.fillRect(1, 0, 1, 1)"));
  // The 100 red squares replace the black ones beneath them, so the list stays at 6,000. The red
  // one at 0,100 covers nothing and makes 6,001, which pushes out the oldest black square, at
  // 100,0. The blue one replaces the red one at 1,0 and leaves the count as it was.
  ASSERT_EQ(c.size(), 6000u);
  EXPECT_EQ(c[0].style, at(101, 0, 1, 1) + "background:#000;");
  // Of the 6,000 black squares 100 were covered and one was dropped, so 5,899 are left, at 0 to
  // 5,898.
  EXPECT_EQ(c[5898].style, at(299, 19, 1, 1) + "background:#000;");
  EXPECT_EQ(c[5899].style, at(0, 0, 1, 1) + "background:red;");
  // The red square at 1,0 is gone, so 2,0 comes right after 0,0.
  EXPECT_EQ(c[5900].style, at(2, 0, 1, 1) + "background:red;");
  EXPECT_EQ(c[5998].style, at(0, 100, 1, 1) + "background:red;");
  // The blue square goes to the end of the list and not into the place of the one it covered,
  // because order is paint order.
  EXPECT_EQ(c[5999].style, at(1, 0, 1, 1) + "background:blue;");
}

TEST(Canvas, CoveredCommandsLeaveTheListAsAPlainFilterWouldLeaveIt) {
  // Random fills (opaque or not, small or spanning many cells) and clears against a list filtered naively and
  // cut to the newest 6,000: few commands; many more than the cap; and frames each starting with a fill of the
  // whole canvas.
  struct Case {
    int count, frame;  // commands drawn; a whole-canvas fill before every frame-th command, 0 none
  } cases[] = {{1500, 0}, {9000, 0}, {9000, 700}};
  for (const Case& k : cases) {
    kvt::PageSession p;
    // The script draws and keeps the naive list ref side by side, from the same numbers. The fixed
    // seed gives the same sequence on each run. Of 20 values of k, one clears, five draw half
    // transparent and the others opaque. Widths reach 219 and heights 109, and positions are
    // chosen to fit, so no box is dropped for lying outside. One command adds at most one entry,
    // so a single shift is enough to hold the cap.
    const std::vector<CvBox> b = boxes_of(drawn(
        "var seed = 7, ref = [], count = " + std::to_string(k.count) + ", frame = " + std::to_string(k.frame) + ";"
        "function rnd(n) { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; }"
        "function inside(a, o) { return a[0] >= o[0] && a[1] >= o[1] && a[0] + a[2] <= o[0] + o[2] &&"
        " a[1] + a[3] <= o[1] + o[3]; }"
        "for (var i = 0; i < count; i++) {"
        " if (frame && i % frame === 0) { x.fillStyle = '#fff'; x.fillRect(0, 0, 300, 150); ref = [[0, 0, 300, 150]]; }"
        " var big = rnd(10) === 0, w = big ? 20 + rnd(200) : 1 + rnd(12), h = big ? 10 + rnd(100) : 1 + rnd(12);"
        " var r = [rnd(300 - w), rnd(150 - h), w, h], k = rnd(20);"
        " if (k === 0) { x.clearRect(r[0], r[1], w, h); ref = ref.filter(function (o) { return !inside(o, r); }); }"
        " else { var opaque = k > 5; x.fillStyle = opaque ? '#123' : 'rgba(1, 2, 3, 0.5)';"
        "  x.fillRect(r[0], r[1], w, h);"
        "  if (opaque) ref = ref.filter(function (o) { return !inside(o, r); }); ref.push(r); }"
        " if (ref.length > 6000) ref.shift();"
        "}"
        "var o = document.createElement('p'); o.id = 'out'; document.body.appendChild(o);"
        "o.textContent = ref.map(function (r) { return r.join(','); }).join(' ');",
        "", &p));
    std::string got;
    for (const CvBox& x : b) {
      // If the style doesn't have the expected form, the values not read stay 0 and the comparison
      // below fails.
      double l = 0, t = 0, w = 0, h = 0;
      sscanf(x.style.c_str(), "position:absolute;display:block;left:%lfpx;top:%lfpx;width:%lfpx;height:%lfpx", &l, &t,
             &w, &h);
      char one[64];
      // Writes left, top, width and height in the form of the script's own list, with a space
      // between entries, so the two texts can be compared directly.
      snprintf(one, sizeof one, "%s%g,%g,%g,%g", got.empty() ? "" : " ", l, t, w, h);
      got += one;
    }
    // Guards against two lists that agree only because hardly anything was drawn.
    EXPECT_GT(b.size(), 100u) << k.count;
    EXPECT_EQ(got, p.out()) << k.count << " " << k.frame;
  }
}

TEST(Canvas, TheCanvasBecomesASpanOfItsShownSize) {
  kvt::PageSession p;
  // The canvas measures 100 by 50 inside but is shown at 200 by 100, so coordinates and line
  // widths double on their way to the output.
  std::string h = drawn("x.fillRect(10, 10, 10, 10); x.lineWidth = 2; x.beginPath(); x.moveTo(0, 0);"
                        " x.lineTo(100, 50); x.stroke(); c.addEventListener('click', function () {})",
                        " width=100 height=50 class=k style=\"width:200px;height:100px;border:1px solid\"", &p);
  // The page's own style comes first and the added declarations after it, so the added ones win in
  // CSS where both set the same property. data-kvev is there because the canvas has a click
  // listener.
  const size_t s = h.find("<span style=\"width:200px;height:100px;border:1px solid;display:inline-block;"
                          "position:relative;overflow:hidden;vertical-align:top;width:200px;height:100px;\" id=\"c\""
                          " width=\"100\" height=\"50\" class=\"k\" data-kvev=\"");
  EXPECT_NE(s, std::string::npos) << h;
  EXPECT_EQ(h.find("<canvas"), std::string::npos);
  const std::vector<CvBox> b = boxes_of(h);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].style, at(20, 20, 20, 20) + "background:#000;");
  EXPECT_EQ(b[1].style, at(0, 0, 200, 100) + "background:#000;");
  // A falling line, with its width of 2 doubled to 4.
  EXPECT_EQ(b[1].ln, "1,4");
  // An absolutely placed canvas keeps its own positioning.
  h = drawn("x.fillRect(0, 0, 1, 1)", " style=\"position: absolute;left:4px\"");
  // No position:relative is added here, as it would override the page's absolute. Without size
  // attributes the span takes the default 300 by 150.
  EXPECT_NE(h.find("<span style=\"position: absolute;left:4px;display:inline-block;overflow:hidden;vertical-align:top;"
                   "width:300px;height:150px;\" id=\"c\"><a "),
            std::string::npos)
      << h;
}

// A span replaces the canvas only while there are commands to show; with an empty list the element
// is written out as it is.
TEST(Canvas, ANewSizeOrNoDrawingLeavesAnOrdinaryCanvas) {
  // Setting the width empties the drawing and resets the context's state, so fillStyle reads #000
  // again, not red.
  std::string h = drawn("x.fillStyle = 'red'; x.fillRect(0, 0, 5, 5); c.width = 200; document.body.insertAdjacentHTML("
                        "'beforeend', '<p id=out>' + x.fillStyle + '</p>')");
  EXPECT_NE(h.find("<canvas id=\"c\" width=\"200\"></canvas>"), std::string::npos) << h;
  EXPECT_NE(h.find("<p id=\"out\">#000</p>"), std::string::npos) << h;
  // The clear covers both boxes completely, which empties the list.
  h = drawn("x.fillRect(0, 0, 5, 5); x.fillRect(50, 50, 5, 5); x.clearRect(0, 0, 300, 150)");
  EXPECT_NE(h.find("<canvas id=\"c\"></canvas>"), std::string::npos) << h;
  // Switched off, a page gets no context and its canvas stays as it was.
  kvt::PageSession p;
  // Has to be set before the page runs, because the script asks for its context during the load.
  p.cfg.canvas_off = 1;
  // The attribute text closes the canvas tag early to give it fallback content, and opens an i
  // element that takes up the rest of the helper's markup. x is null here, which the script writes
  // out as text.
  h = drawn("document.body.insertAdjacentHTML('beforeend', '<p id=out>' + x + '</p>')", ">fallback</canvas><i", &p);
  EXPECT_EQ(p.out(), "null");
  EXPECT_NE(h.find("<canvas id=\"c\">fallback</canvas>"), std::string::npos) << h;
}

// Lets an address stand inside a double-quoted attribute. The search goes on six characters later,
// just past the inserted entity.
std::string quoted(std::string s) {
  for (size_t i = s.find('"'); i != std::string::npos; i = s.find('"', i + 6)) s.replace(i, 1, "&quot;");
  return s;
}

// The address ends up inside url('...') in a style attribute, so quotes, parentheses, backslashes
// and control characters must arrive percent-encoded, or they could end the value early. In an
// http address the backslash becomes a slash before that; in a data address it stays and is
// written %5C.
TEST(Canvas, ImagesAreDrawnFromAllowedAddressesOnly) {
  const std::string img = "<img id=i width=40 height=20 src=\"";
  const struct {
    const char* src;
    const char* url;  // as written into url('...'), or null when nothing is drawn
  } cases[] = {
      {"http://127.0.0.1/a.png", "http://127.0.0.1/a.png"},
      {"/rel/b.png", "http://127.0.0.1/rel/b.png"},
      {"data:image/png;base64,iVBOR", "data:image/png;base64,iVBOR"},
      {"http://127.0.0.1/a.png?');}body{color:red}x{(", "http://127.0.0.1/a.png?%27%29;}body{color:red}x{%28"},
      {"http://127.0.0.1/q\\\"x", "http://127.0.0.1/q/%22x"},
      {"data:image/svg+xml,a\\b'c\"(d)\x01", "data:image/svg+xml,a%5Cb%27c%22%28d%29%01"},
      {"javascript:alert(1)", nullptr},
      {"file:///etc/passwd", nullptr},
      {"data:text/html,<b>x</b>", nullptr},
      {"about:blank", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    kvt::PageSession p;
    // Three draws: the image at its own size, a part of it enlarged, and one with zero width that
    // must leave no box.
    EXPECT_TRUE(p.run("<canvas id=c></canvas>" + img + quoted(c.src) +
                      "\"><script>var x = document.getElementById('c').getContext('2d');"
                      " var i = document.getElementById('i'); x.drawImage(i, 10, 10);"
                      " x.drawImage(i, 10, 5, 20, 10, 0, 0, 40, 20); x.drawImage(i, 0, 0, 0, 5)</script>"));
    const std::vector<CvBox> b = boxes_of(p.html());
    // A refused address leaves no box at all, not an empty one.
    if (!c.url) {
      EXPECT_TRUE(b.empty()) << p.html();
      continue;
    }
    ASSERT_EQ(b.size(), 2u) << p.html();
    const std::string span = "<span style=\"display:inline-block;vertical-align:top;width:40px;height:20px;"
                             "background-image:url('" + std::string(c.url) + "');background-repeat:no-repeat;"
                             "background-position:";
    EXPECT_EQ(b[0].style, at(10, 10, 40, 20) + "overflow:hidden;");
    EXPECT_EQ(b[0].inner, span + "0px 0px;\"></span>");
    // The 20 by 10 source part is shown at 40 by 20, so its offset 10,5 doubles and turns negative
    // to shift the picture left and up.
    EXPECT_EQ(b[1].inner, span + "-20px -10px;\"></span>");
  }
}

std::vector<std::string> g_handed;  // methods and URLs of the add-on's requests

// A bridge that accepts only KV-DATAURI and answers 404 to other methods, noting each call before
// it answers. The body is a heap copy even though it is empty, as in the bridge of the other
// tests.
bool take_data(JsRequest*, const char* method, const char* url, const char*, uint64_t, const char*, int* status,
               char* ctype, int ctype_size, char** body_out, uint64_t* len_out) {
  g_handed.push_back(std::string(method) + " " + url);
  *status = strcmp(method, "KV-DATAURI") == 0 ? 200 : 404;
  snprintf(ctype, size_t(ctype_size), "text/plain");
  *body_out = strdup("");
  *len_out = 0;
  return true;
}

TEST(Canvas, ALargeInlineImageCrossesToTheBrowserOnce) {
  kvt::PageSession p;
  p.cfg.net = take_data;
  // The list is global, so it is emptied before the page makes its requests.
  g_handed.clear();
  const std::vector<CvBox> b = boxes_of(
      drawn("var i = new Image(8, 8); i.src = 'data:image/png;base64,' + 'A'.repeat(2000);"
            " x.drawImage(i, 0, 0); x.drawImage(i, 20, 0)",
            "", &p));
  ASSERT_EQ(b.size(), 2u);
  // Unlike the short data addresses above, which are written out in full, this long one is
  // replaced by a kvdu: reference. Both boxes carry the same number.
  for (const CvBox& x : b) EXPECT_NE(x.inner.find("background-image:url('kvdu:1');"), std::string::npos) << x.inner;
  // Comparing the whole list also shows that the second draw sent nothing and that no other
  // request went out.
  EXPECT_EQ(g_handed, std::vector<std::string>{"KV-DATAURI 1"});
}

// The sequence of events a page sees, each with its trust and coordinates.
const char* const kClickLog =
    "var log = []; ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'click'].forEach(function (t) {"
    " c.addEventListener(t, function (e) { log.push(t + (e.isTrusted ? '' : '!') + ' ' + e.offsetX + ',' + e.offsetY +"
    " ' ' + e.clientX + ',' + e.clientY + ' ' + e.buttons + (e.pointerType ? ' ' + e.pointerType : ''));"
    " document.getElementById('o').textContent = log.join('|'); }); });"
    "x.fillRect(10, 20, 30, 40); x.fillRect(100, 0, 10, 10);"
    "var o = document.createElement('p'); o.id = 'o'; document.body.appendChild(o);";

// A click on a box becomes the full series of pointer and mouse events on the canvas. The log
// marks an untrusted event with "!", so its absence below is part of the check.
TEST(Canvas, AClickOnABoxReachesTheCanvasAtTheBoxCentre) {
  kvt::PageSession p;
  const std::string h = drawn(kClickLog, "", &p);
  const std::vector<CvBox> b = boxes_of(h);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_NE(b[0].ev, b[1].ev);
  // The 10 is the length of the opening tag searched for. A missing paragraph gives an empty
  // string, which then fails the comparison.
  auto log_of = [](const std::string& html) {
    const size_t a = html.find("<p id=\"o\">");
    return a == std::string::npos ? std::string() : html.substr(a + 10, html.find("</p>", a) - a - 10);
  };
  // The event number alone stands for a click, with no point given.
  p.event(b[0].ev);
  std::string got = log_of(std::string(p.ev.html, p.ev.html_len));
  // The first box is 30 by 40 at 10,20, so its centre is 25,40. Without a click point the client
  // coordinates equal the offsets. buttons is 1 while the button is down and 0 from pointerup on.
  EXPECT_EQ(got, "pointerdown 25,40 25,40 1 mouse|mousedown 25,40 25,40 1|pointerup 25,40 25,40 0 mouse|"
                 "mouseup 25,40 25,40 0|click 25,40 25,40 0");
  // With the browser's click point, the client coordinates are the point's; the offsets stay the box's.
  const std::vector<CvBox> again = boxes_of(std::string(p.ev.html, p.ev.html_len));
  // Read again from the new output, since the event rewrote the page.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1].ev, b[1].ev) << "an unchanged box keeps its number";
  // The __kvxy field carries the browser's click point as "x,y".
  const std::vector<JsEventField> at_point = {{nullptr, "__kvxy", "133,47", -1, 0}};
  p.event(again[1].ev, at_point);
  got = log_of(std::string(p.ev.html, p.ev.html_len));
  // The centre of the second box is 105,5. The search starts with a bar because the log still
  // holds the five events of the first click.
  EXPECT_NE(got.find("|pointerdown 105,5 133,47 1 mouse|mousedown 105,5 133,47 1|pointerup 105,5 133,47 0 mouse|"
                     "mouseup 105,5 133,47 0|click 105,5 133,47 0"),
            std::string::npos)
      << got;
}

// The webgl request returns null, yet it changes how the page is stepped: asking is enough,
// whether or not a context comes back.
TEST(Canvas, AskingForAnyContextMakesADrawingPage) {
  // A drawing page runs one animation frame per live step; others catch up on frames that fell due.
  for (const char* ask : {"", "document.createElement('canvas').getContext('webgl');"}) {
    SCOPED_TRACE(ask);
    kvt::PageSession p;
    // Each frame alerts its number and asks for the next one, so the alerts of a step show how
    // many frames it ran.
    ASSERT_TRUE(p.run(std::string("<script>") + ask +
                      "var n = 0; function f() { n++; alert(n); requestAnimationFrame(f) } requestAnimationFrame(f)"
                      "</script>"));
    // Frames after the first few of the page load wait 3.1 s.
    p.event(JS_EVENT_LIVE);
    // Just over the 3.1 s wait, so that a frame is due when the next live step runs.
    kvt::PageSession::clock_ms += 3200;
    p.event(JS_EVENT_LIVE);
    const std::vector<std::string> ran = kvt::text_lines(p.ev.alerts, kvt::Blank::drop);
    // A non-empty ask is the case that requested a context.
    if (ask[0]) EXPECT_EQ(ran.size(), 1u);
    else EXPECT_GT(ran.size(), 1u);
  }
}

// toBlob is called before 'asked' is pushed, but its callback must not run inside the call. The
// callback is also what writes the output, so it has to come last for the bitmap to appear.
TEST(Canvas, CallbacksOfBlobsAndBitmapsComeLater) {
  kvt::PageSession p;
  ASSERT_TRUE(p.run("<p id=out></p><script>var c = document.createElement('canvas'), r = [];"
                    " c.width = 30; c.toBlob(function (b) { r.push('blob ' + b);"
                    " document.getElementById('out').textContent = r.join(' '); }); r.push('asked');"
                    " createImageBitmap(c).then(function (b) { r.push('bitmap ' + (b.image === c) + ' ' + b.width +"
                    " 'x' + b.height); });</script>"));
  // The promise settles before the blob callback runs. The bitmap keeps a reference to the canvas
  // and its size, 30 as set by 150 as default, and toBlob hands over null.
  EXPECT_EQ(p.out(), "asked bitmap true 30x150 blob null");
}

}  // namespace
