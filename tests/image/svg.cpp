// SVG against librsvg (rsvg-convert -w -h -b white) on flat shapes, arcs, strokes, transforms, use and styles:
// flat interiors exact, coverage IoU at least 0.97 at a 50% threshold, mean absolute difference at most 4/255.
// Then svg_size on a table of sizes and viewBoxes, and the renderer's own rules one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "image/svg.h"
#include "support/kvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

Zone* zone() {
  static Zone* z = nullptr;
  if (!z) {
    kvt::root();
    z = zone_create("svg-test", 256ull << 20);
  }
  return z;
}

struct Pic {
  int w = 0, h = 0;
  Bytes rgb;
  uint32_t at(int x, int y) const {
    const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
    return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
  }
};

Pic render(const std::string& svg, int w, int h, uint32_t bg = 0xffffff) {
  Pic p;
  uint8_t* px = svg_render(zone(), svg.data(), (uint32_t)svg.size(), bg, w, h);
  if (!px) return p;
  p.w = w;
  p.h = h;
  p.rgb.assign(px, px + (size_t)w * h * 3);
  zone_free(px);
  return p;
}

Pic reference(const std::string& svg, int w, int h, const char* bg = "white") {
  Pic p;
  static int n = 0;
  std::string dir = kvt::tmpdir("svg" + std::to_string(n++));
  std::string in = dir + "/a.svg", out = dir + "/a.png";
  kvt::write_file(in, svg);
  if (kvt::run({"rsvg-convert", "-w", std::to_string(w), "-h", std::to_string(h), "-b", bg, in, "-o", out}))
    return p;
  std::string raw;
  kvt::run({"/usr/bin/convert", out, "-depth", "8", "rgb:-"}, &raw);
  if (raw.size() != (size_t)w * h * 3) return p;
  p.w = w;
  p.h = h;
  p.rgb.assign(raw.begin(), raw.end());
  return p;
}

struct Compare {
  double iou, mad;
  size_t interior, interior_bad;
};

// Coverage: a pixel differs from the white background by at least half in some channel.
Compare compare(const Pic& a, const Pic& ref) {
  Compare c = {0, 0, 0, 0};
  size_t inter = 0, uni = 0;
  double sum = 0;
  for (int y = 0; y < ref.h; y++)
    for (int x = 0; x < ref.w; x++) {
      const uint8_t* p = &a.rgb[((size_t)y * a.w + x) * 3];
      const uint8_t* q = &ref.rgb[((size_t)y * ref.w + x) * 3];
      bool ca = false, cr = false;
      for (int k = 0; k < 3; k++) {
        sum += std::abs(p[k] - q[k]);
        ca |= 255 - p[k] >= 128;
        cr |= 255 - q[k] >= 128;
      }
      inter += ca && cr;
      uni += ca || cr;
      // Interior: the reference is flat over the 5x5 neighbourhood.
      if (x >= 2 && y >= 2 && x < ref.w - 2 && y < ref.h - 2) {
        bool flat = true;
        uint32_t v = ref.at(x, y);
        for (int dy = -2; dy <= 2 && flat; dy++)
          for (int dx = -2; dx <= 2; dx++)
            if (ref.at(x + dx, y + dy) != v) {
              flat = false;
              break;
            }
        if (flat) {
          c.interior++;
          if (a.at(x, y) != v) c.interior_bad++;
        }
      }
    }
  c.iou = uni ? (double)inter / (double)uni : 1;
  c.mad = sum / ((double)ref.w * ref.h * 3);
  return c;
}

struct Doc {
  const char* name;
  const char* svg;
};

const Doc kDocs[] = {
    {"flat",
     R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="160" viewBox="0 0 100 80">
<rect x="5" y="5" width="40" height="30" fill="#ff0000"/>
<circle cx="70" cy="20" r="15" fill="blue"/>
<ellipse cx="25" cy="60" rx="20" ry="12" fill="rgb(0,128,0)"/>
<polygon points="60,45 95,50 80,75" fill="#800080"/>
<rect x="50" y="38" width="12" height="30" rx="4" fill="#008080"/>
</svg>)SVG"},
    {"arcs",
     R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="240" height="180">
<path d="M20 90 A 50 40 0 0 1 120 90 Z" fill="#c00000"/>
<path d="M130,20 a40,40 0 1,0 60,50 l-20 -10z" fill="navy"/>
<path d="m30 120 h60 v40 h-60 z M45 130 q15 -20 30 0 t30 0 l0 20 z" fill="#006400" fill-rule="evenodd"/>
<path d="M140 110 C 160 90, 200 90, 220 110 S 200 170, 140 170 Z" fill="#ff8c00"/>
<path d="M150,60a10,10 0 1120,0 10,10 0 11-20,0" fill="black"/>
</svg>)SVG"},
    {"strokes",
     R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="160">
<line x1="10" y1="10" x2="190" y2="40" stroke="red" stroke-width="8"/>
<polyline points="20,60 80,60 80,120 140,120" fill="none" stroke="#0000c0" stroke-width="10" stroke-linejoin="round"/>
<rect x="120" y="60" width="60" height="40" fill="#ffd700" stroke="black" stroke-width="6" stroke-linejoin="round"/>
<circle cx="40" cy="130" r="20" fill="none" stroke="green" stroke-width="7"/>
</svg>)SVG"},
    {"transforms",
     R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200">
<g transform="translate(100 100) rotate(30)"><rect x="-40" y="-20" width="80" height="40" fill="#b00000"/></g>
<g transform="scale(2,1.5)"><circle cx="20" cy="20" r="12" fill="blue"/></g>
<rect x="120" y="10" width="40" height="40" fill="#008000" transform="skewX(20)"/>
<g transform="matrix(1 0.3 -0.2 1 20 130)"><rect width="50" height="40" fill="purple"/></g>
<path d="M0 0 L30 0 L15 25 Z" fill="#ff6600" transform="translate(150 140) rotate(-45 15 12) scale(1.5)"/>
</svg>)SVG"},
    {"use",
     R"SVG(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="200" height="160">
<defs><rect id="r" width="30" height="20" fill="#c00000"/>
<g id="pair"><circle cx="10" cy="10" r="8" fill="blue"/><circle cx="30" cy="10" r="8" fill="#008000"/></g></defs>
<symbol id="s" viewBox="0 0 10 10"><path d="M0 0 L10 0 L5 10 Z" fill="#800080"/></symbol>
<use href="#r" x="10" y="10"/>
<use xlink:href="#r" x="60" y="10" transform="rotate(10 75 20)"/>
<use href="#pair" x="110" y="10"/>
<use href="#s" x="10" y="60" width="80" height="80"/>
<use href="#s" x="110" y="60" width="80" height="40"/>
</svg>)SVG"},
    {"styles",
     R"SVG(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="160">
<style><![CDATA[
  /* rules by type, class, id and type.class */
  rect { fill: #0000b0 }
  .warm { fill: #e00000; stroke: black; stroke-width: 4 }
  #special { fill: #008000 !important }
  circle.big { fill: orange }
  @media print { rect { fill: yellow } }
]]></style>
<rect x="10" y="10" width="50" height="40"/>
<rect x="70" y="10" width="50" height="40" class="a warm"/>
<rect x="130" y="10" width="50" height="40" class="warm" id="special"/>
<circle cx="40" cy="110" r="30" class="big" fill="red"/>
<g fill="#800080" color="#008080"><rect x="90" y="80" width="40" height="60" style="fill:currentColor; stroke:none"/>
<rect x="140" y="80" width="40" height="60" opacity="0.5" style="stroke:none"/></g>
</svg>)SVG"},
};

TEST(SvgVsRsvg, DocumentsMatchLibrsvg) {
  if (!kvt::have("rsvg-convert") || !kvt::have("/usr/bin/convert")) GTEST_SKIP() << "rsvg-convert not installed";
  for (const Doc& d : kDocs) {
    int w, h;
    ASSERT_EQ(svg_size(d.svg, (uint32_t)strlen(d.svg), &w, &h), 1) << d.name;
    Pic ref = reference(d.svg, w, h);
    ASSERT_EQ(ref.w, w) << d.name;
    Pic got = render(d.svg, w, h);
    ASSERT_EQ(got.w, w) << d.name;
    Compare c = compare(got, ref);
    EXPECT_GE(c.iou, 0.97) << d.name;
    EXPECT_LE(c.mad, 4.0) << d.name;
    EXPECT_GT(c.interior, (size_t)(w * h / 4)) << d.name;
    EXPECT_EQ(c.interior_bad, 0u) << d.name;
  }
}

// Gradients are painted flat, as the mean of their stops; translucent and transparent stops give that mean its
// alpha, so over a coloured background the shape's colour is librsvg's mean over the same shape.
TEST(SvgVsRsvg, TranslucentGradientsKeepTheirMeanAndAlpha) {
  if (!kvt::have("rsvg-convert") || !kvt::have("/usr/bin/convert")) GTEST_SKIP() << "rsvg-convert not installed";
  const char* stops[] = {
      "<stop stop-color='white'/><stop offset='1' stop-color='transparent'/>",
      "<stop stop-color='#ff0000'/><stop offset='1' stop-color='#00ff00' stop-opacity='0'/>",
      "<stop style='stop-color:#ffcc00;stop-opacity:.5'/><stop offset='1' stop-color='rgba(0,0,255,.5)'/>",
      "<stop stop-color='#f00' stop-opacity='0'/><stop offset='1' stop-color='#00f' stop-opacity='0'/>",
      "<stop stop-color='#ffffff'/><stop offset='1' stop-color='#336699'/>",
  };
  for (const char* st : stops) {
    const std::string svg = std::string("<svg xmlns='http://www.w3.org/2000/svg' width='40' height='40'>") +
                            "<linearGradient id='g'>" + st + "</linearGradient>" +
                            "<rect width='40' height='40' fill='url(#g)'/></svg>";
    Pic ours = render(svg, 40, 40, 0x2040c0), ref = reference(svg, 40, 40, "#2040c0");
    ASSERT_EQ(ref.w, 40) << st;
    ASSERT_EQ(ours.w, 40) << st;
    for (int c = 0; c < 3; c++) {
      double a = 0, b = 0;
      for (size_t i = (size_t)c; i < ref.rgb.size(); i += 3) a += ours.rgb[i], b += ref.rgb[i];
      EXPECT_NEAR(a / 1600, b / 1600, 6) << st << " channel " << c;
    }
  }
}

TEST(SvgSize, TableOfSizesAndViewBoxes) {
  struct Case {
    const char* svg;
    int res, w, h;
  } cases[] = {
      {"<svg width='50%' viewBox='0 0 24 24'>", 2, 24, 24},
      {"<svg width='100'>", 1, 100, 150},
      {"<svg height='40'>", 1, 300, 40},
      {"<svg>", 1, 300, 150},
      {"<svg viewBox='0 0 48 32'/>", 2, 48, 32},
      {"<svg width='10' viewBox='0 0 40 20'>", 1, 10, 5},
      {"<svg height='30' viewBox='0,0,40,20'>", 1, 60, 30},
      {"<svg width='2in' height='12pt'>", 1, 192, 16},
      {"<svg width='1e2' height='2.5em'>", 1, 100, 40},
      {"<svg width='99999' height='0.2'>", 1, 4096, 1},
      {"<svg viewBox='0 0 -5 10'>", 1, 300, 150},
      {"<?xml version='1.0'?><!-- <svg width='1'> --><svg:svg width='33.6' height='7.4'>", 1, 34, 7},
      {"<html><body>no picture</body></html>", 0, 0, 0},
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    int r = svg_size(c.svg, (uint32_t)strlen(c.svg), &w, &h);
    EXPECT_EQ(r, c.res) << c.svg;
    if (r) {
      EXPECT_EQ(w, c.w) << c.svg;
      EXPECT_EQ(h, c.h) << c.svg;
    }
  }
}

// Bounding box of the pixels that are not the background.
void bbox(const Pic& p, int* x0, int* y0, int* x1, int* y1, uint32_t bg = 0xffffff) {
  *x0 = p.w;
  *y0 = p.h;
  *x1 = -1;
  *y1 = -1;
  for (int y = 0; y < p.h; y++)
    for (int x = 0; x < p.w; x++)
      if (p.at(x, y) != bg) {
        if (x < *x0) *x0 = x;
        if (y < *y0) *y0 = y;
        if (x > *x1) *x1 = x;
        if (y > *y1) *y1 = y;
      }
}

TEST(SvgRender, ViewportFitting) {
  const char* meet = "<svg viewBox='0 0 100 50'><rect width='100' height='50' fill='red'/></svg>";
  Pic p = render(meet, 200, 200);
  int x0, y0, x1, y1;
  bbox(p, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(y0, 50);
  EXPECT_EQ(x1, 199);
  EXPECT_EQ(y1, 149);
  // Slice, centred: scale 4, offset -100 horizontally; the left quarter of the box is cut.
  const char* slice =
      "<svg viewBox='0 0 100 50' preserveAspectRatio='xMidYMid slice'><rect width='25' height='50' fill='red'/>"
      "<rect x='25' width='75' height='50' fill='blue'/></svg>";
  p = render(slice, 200, 200);
  EXPECT_EQ(p.at(0, 100), 0x0000ffu);
  EXPECT_EQ(p.at(199, 199), 0x0000ffu);
  const char* slice2 = "<svg viewBox='0 0 100 50' preserveAspectRatio='xMidYMid slice'>"
                       "<rect x='25' width='1' height='50' fill='red'/></svg>";
  p = render(slice2, 200, 200);
  bbox(p, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 3);
  // none stretches; xMin/YMax align.
  p = render("<svg viewBox='0 0 100 50' preserveAspectRatio='none'><rect width='100' height='50'/></svg>", 60, 90);
  bbox(p, &x0, &y0, &x1, &y1);
  EXPECT_EQ(x1 - x0 + 1, 60);
  EXPECT_EQ(y1 - y0 + 1, 90);
  p = render("<svg viewBox='0 0 100 50' preserveAspectRatio='xMinYMax'><rect width='100' height='50'/></svg>", 200,
             200);
  bbox(p, &x0, &y0, &x1, &y1);
  EXPECT_EQ(y0, 100);
  EXPECT_EQ(y1, 199);
  // Without a viewBox the intrinsic size maps onto the canvas.
  p = render("<svg width='10' height='10'><rect width='5' height='10' fill='#00ff00'/></svg>", 40, 20);
  bbox(p, &x0, &y0, &x1, &y1, 0xffffff);
  EXPECT_EQ(x1, 19);
  EXPECT_EQ(y1, 19);
}

TEST(SvgRender, StylePrecedence) {
  auto px = [](const std::string& body) {
    std::string s = "<svg width='10' height='10'>" + body + "</svg>";
    return render(s, 10, 10).at(5, 5);
  };
  EXPECT_EQ(px("<rect width='10' height='10' fill='red' style='fill:blue'/>"), 0x0000ffu);
  EXPECT_EQ(px("<style>.c{fill:#00ff00}</style><rect width='10' height='10' class='a c' fill='red'/>"), 0x00ff00u);
  EXPECT_EQ(px("<style>.c{fill:#00ff00 !important}</style><rect width='10' height='10' class='c' "
               "style='fill:#0000ff'/>"),
            0x0000ffu);
  EXPECT_EQ(px("<style>rect.c{fill:#00ff00} g rect{fill:red} [x]{fill:red} *{stroke:none}</style>"
               "<rect width='10' height='10' class='c'/>"),
            0x00ff00u);
  EXPECT_EQ(px("<linearGradient id='g'><stop stop-color='black'/><stop offset='1' stop-color='white'/>"
               "</linearGradient><rect width='10' height='10' fill='url(#g)'/>"),
            0x7f7f7fu);
  EXPECT_EQ(px("<linearGradient id='h' href='#g'/><linearGradient id='g'><stop style='stop-color:#ff0000'/>"
               "</linearGradient><rect width='10' height='10' fill='url(\"#h\")'/>"),
            0xff0000u);
  EXPECT_EQ(px("<rect width='10' height='10' fill='url(#missing)'/>"), 0x808080u);
  // Group opacity multiplies: 0.25 of black over white.
  uint32_t c = px("<g opacity='0.5'><rect width='10' height='10' opacity='50%'/></g>");
  EXPECT_EQ(c, 0xbfbfbfu);
  EXPECT_EQ(px("<rect width='10' height='10' fill='transparent'/>"), 0xffffffu);
  EXPECT_EQ(px("<rect width='10' height='10' display='none'/>"), 0xffffffu);
  EXPECT_EQ(px("<g visibility='hidden'><rect width='10' height='10' visibility='visible'/></g>"), 0xffffffu);
  // currentColor takes the colour as it stands: the element's own color attribute comes later.
  EXPECT_EQ(px("<g color='#00ff00'><rect width='10' height='10' fill='currentColor' color='red'/></g>"), 0x00ff00u);
  EXPECT_EQ(px("<text x='0' y='10'>Hi</text>"), 0xffffffu);
  EXPECT_EQ(px("<defs><rect width='10' height='10'/></defs>"), 0xffffffu);
  EXPECT_EQ(px("<defs><rect id='d' width='10' height='10' fill='#0000ff'/></defs><use href='#d'/>"), 0x0000ffu);
  EXPECT_EQ(px("<svg><rect width='1' height='1'/></svg><rect width='10' height='10' fill='#00ff00'/>"), 0x00ff00u);
  // use inside use, four deep at most.
  EXPECT_EQ(px("<defs><g id='a'><rect width='10' height='10' fill='#00ff00'/></g><g id='b'><use href='#a'/></g>"
               "<g id='c'><use href='#b'/></g><g id='d'><use href='#c'/></g><g id='e'><use href='#d'/></g></defs>"
               "<use href='#d'/>"),
            0x00ff00u);
  EXPECT_EQ(px("<defs><g id='a'><rect width='10' height='10' fill='#00ff00'/></g><g id='b'><use href='#a'/></g>"
               "<g id='c'><use href='#b'/></g><g id='d'><use href='#c'/></g><g id='e'><use href='#d'/></g></defs>"
               "<use href='#e'/>"),
            0xffffffu);
  EXPECT_EQ(px("<g id='loop'><use href='#loop'/></g>"), 0xffffffu);
}

TEST(SvgRender, ShapesAndPaths) {
  auto pic = [](const std::string& body, int w = 60, int h = 60) {
    return render("<svg width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'>" + body + "</svg>", w, h);
  };
  // rx alone gives circular corners; a huge rx is limited to half the sides.
  Pic p = pic("<rect x='10' y='10' width='40' height='20' rx='5' fill='black'/>");
  EXPECT_EQ(p.at(10, 10), 0xffffffu);
  EXPECT_EQ(p.at(12, 20), 0u);
  p = pic("<rect x='10' y='10' width='40' height='20' rx='100' fill='black'/>");
  EXPECT_EQ(p.at(30, 20), 0u);
  EXPECT_EQ(p.at(12, 11), 0xffffffu);
  EXPECT_EQ(p.at(30, 11), 0u);
  // A relative move after Z starts from the closed subpath's start.
  p = pic("<path d='M10 10 h10 v10 h-10 z m5 5 h10 v10 h-10 z' fill='black' fill-rule='evenodd'/>");
  EXPECT_EQ(p.at(12, 12), 0u);
  EXPECT_EQ(p.at(17, 17), 0xffffffu);
  EXPECT_EQ(p.at(22, 22), 0u);
  // Arc flags without separators; a zero radius draws a straight line.
  p = pic("<path d='M10 30a20 20 0 1130 0z' fill='black'/>");
  EXPECT_EQ(p.at(25, 20), 0u);
  p = pic("<path d='M10 10 A0 5 0 0 1 50 50 L10 50 z' fill='black'/>");
  EXPECT_EQ(p.at(15, 45), 0u);
  EXPECT_EQ(p.at(45, 15), 0xffffffu);
  // A polyline fills as if closed; line does not fill.
  p = pic("<polyline points='10,10 50,10 50,50' fill='black'/><line x1='0' y1='55' x2='60' y2='55' fill='red'/>");
  EXPECT_EQ(p.at(45, 20), 0u);
  EXPECT_EQ(p.at(30, 55), 0xffffffu);
  // Figure eight: even-odd leaves the overlap empty, non-zero fills it when both loops turn alike.
  const char* eight = "points='10,10 40,10 40,40 20,40 20,20 50,20 50,50 10,50'";
  p = pic(std::string("<polygon ") + eight + " fill='black' fill-rule='evenodd'/>");
  EXPECT_EQ(p.at(30, 30), 0xffffffu);
  EXPECT_EQ(p.at(15, 15), 0u);
  p = pic(std::string("<polygon ") + eight + " fill='black'/>");
  EXPECT_EQ(p.at(30, 30), 0u);
  // Half a pixel wide: coverage 128 of 256.
  p = pic("<rect x='10.25' y='0' width='0.5' height='60' fill='black'/>");
  EXPECT_EQ(p.at(10, 30), 0x7f7f7fu);
  // Hairline: width 0.2 at scale 1 is 0.7 px wide (30.15 to 30.85: two of the four sub-scanlines of row 30)
  // at factor 73 of 256 instead of 256: a = 128 * 73 >> 8 = 36.
  p = pic("<line x1='0' y1='30.5' x2='60' y2='30.5' stroke='black' stroke-width='0.2'/>");
  EXPECT_EQ(p.at(30, 30), 0xdbdbdbu);  // (220 * 255) >> 8
  EXPECT_EQ(p.at(30, 29), 0xffffffu);
  // Malformed path data draws what came before.
  p = pic("<path d='M10 10 L50 10 L50 50 L10 50 X 0 0' fill='black'/>");
  EXPECT_EQ(p.at(30, 30), 0u);
  // Hostile numbers stay in range: huge, tiny and NaN-prone values draw or skip without trouble.
  p = pic("<rect x='-1e30' y='-1e30' width='1e30' height='1e31' fill='black' transform='scale(1e30) rotate(1e30)'/>"
          "<path d='M1e38 1e38 L-1e38 0 L0 1e-45 Z' stroke='red' stroke-width='1e30'/>"
          "<circle r='1e-30' cx='1e30'/><path d='M0 0 A1e-10 1e30 1e30 1 1 1e30 -1e30'/>"
          "<g transform='matrix(1e30 1e30 1e30 1e30 1e30 1e30) skewX(90)'><rect width='5' height='5'/></g>");
  EXPECT_EQ(p.w, 60);
}

TEST(SvgRender, PointLimitStopsTheDrawing) {
  std::string big = "<svg width='40' height='40'><rect width='20' height='40' fill='#0000ff'/><polygon points='";
  for (int i = 0; i < 17000; i++) big += std::to_string(20 + (i % 20)) + "," + std::to_string(i % 40) + " ";
  big += "' fill='red'/><rect x='20' width='20' height='40' fill='#00ff00'/></svg>";
  Pic p = render(big, 40, 40);
  EXPECT_EQ(p.at(5, 5), 0x0000ffu);
  EXPECT_EQ(p.at(30, 5), 0xffffffu);  // nothing after the failing shape
  EXPECT_EQ(render("<svg/>", 0, 5).w, 0);
  EXPECT_EQ(render("<html/>", 5, 5).w, 0);
  // A background other than white.
  EXPECT_EQ(render("<svg/>", 3, 3, 0x123456).at(1, 1), 0x123456u);
}

// Each level of groups uses the level below 128 times: four nested references would be followed 128^3 times,
// each rescanning the document. The drawing stops after a bounded number of references; what was drawn stays.
TEST(SvgRender, UseFanOutIsBounded) {
  std::string d = "<svg width='64' height='64'><defs><rect id='l0' width='8' height='8' fill='#0000ff'/>";
  for (int lv = 1; lv <= 3; lv++) {
    d += "<g id='l" + std::to_string(lv) + "'>";
    for (int i = 0; i < 128; i++) d += "<use href='#l" + std::to_string(lv - 1) + "'/>";
    d += "</g>";
  }
  d += "</defs><use href='#l3'/></svg>";
  Pic p = render(d, 64, 64);
  ASSERT_EQ(p.w, 64);
  EXPECT_EQ(p.at(4, 4), 0x0000ffu);
  EXPECT_EQ(p.at(40, 40), 0xffffffu);
  // An ordinary picture with a few hundred references draws them all.
  std::string row = "<svg width='200' height='4'><defs><rect id='c' width='1' height='4' fill='#00ff00'/></defs>";
  for (int i = 0; i < 200; i++) row += "<use href='#c' x='" + std::to_string(i) + "'/>";
  row += "</svg>";
  p = render(row, 200, 4);
  ASSERT_EQ(p.w, 200);
  for (int x = 0; x < 200; x++) EXPECT_EQ(p.at(x, 2), 0x00ff00u) << x;
}

uint32_t svg_px(const std::string& body, int x = 4, int y = 4, int w = 8, int h = 8) {
  std::string d = "<svg width='" + std::to_string(w) + "' height='" + std::to_string(h) + "'>" + body + "</svg>";
  uint8_t* px = svg_render(zone(), d.data(), (uint32_t)d.size(), 0xffffff, w, h);
  if (!px) return 0xdeadbeef;
  const uint8_t* q = px + ((size_t)y * w + x) * 3;
  uint32_t c = (uint32_t)q[0] << 16 | q[1] << 8 | q[2];
  zone_free(px);
  return c;
}

TEST(SvgRender, RulesGradientsAndGroups) {
  const std::string rect = "<rect width='8' height='8'";
  // The 96th rule applies, the 97th is ignored (the fill stays black).
  std::string sheet = "<style>";
  for (int r = 0; r < 97; r++) sheet += ".c" + std::to_string(r) + "{fill:#00ff00}";
  sheet += "</style>";
  EXPECT_EQ(svg_px(sheet + rect + " class='c95'/>"), 0x00ff00u);
  EXPECT_EQ(svg_px(sheet + rect + " class='c96'/>"), 0u);
  // The 48th gradient paints its colour; the 49th is unknown, hence grey.
  std::string grads;
  for (int g = 0; g < 49; g++)
    grads += "<linearGradient id='g" + std::to_string(g) + "'><stop stop-color='#0000ff'/></linearGradient>";
  EXPECT_EQ(svg_px(grads + rect + " fill='url(#g47)'/>"), 0x0000ffu);
  EXPECT_EQ(svg_px(grads + rect + " fill='url(#g48)'/>"), 0x808080u);
  // 32 nested groups are drawn, a 33rd is not; what follows the deep group is drawn again.
  for (int depth : {32, 33}) {
    SCOPED_TRACE(depth);
    std::string d;
    for (int i = 0; i < depth; i++) d += "<g>";
    d += "<rect width='4' height='8' fill='#ff0000'/>";
    for (int i = 0; i < depth; i++) d += "</g>";
    d += "<rect x='4' width='4' height='8' fill='#0000ff'/>";
    EXPECT_EQ(svg_px(d, 1, 4), depth == 32 ? 0xff0000u : 0xffffffu);
    EXPECT_EQ(svg_px(d, 6, 4), 0x0000ffu);
  }
  EXPECT_EQ(zone_used(zone()), 0u);
}

// A stroked zigzag of n points makes about ten edges a point (a box per segment, an octagon per joint) while
// staying far below the point limit: past 32,768 edges the drawing stops, the shape before it stays.
TEST(SvgRender, EdgeLimitStopsTheDrawing) {
  for (int n : {2500, 5000}) {
    SCOPED_TRACE(n);
    std::string d = "<rect width='10' height='40' fill='#0000ff'/><polyline fill='none' stroke='black' "
                    "stroke-width='3' points='";
    for (int i = 0; i < n; i++) d += std::to_string(12 + (i % 2) * 6) + "," + std::to_string(i * 40.0 / n) + " ";
    d += "'/><rect x='30' width='10' height='40' fill='#00ff00'/>";
    EXPECT_EQ(svg_px(d, 5, 20, 40, 40), 0x0000ffu);
    EXPECT_EQ(svg_px(d, 35, 20, 40, 40), n < 3000 ? 0x00ff00u : 0xffffffu);
  }
  EXPECT_EQ(zone_used(zone()), 0u);
}

uint32_t pixel_at(const uint8_t* px, int w, int x, int y) {
  const uint8_t* p = px + ((size_t)y * w + x) * 3;
  return (uint32_t)p[0] << 16 | p[1] << 8 | p[2];
}

TEST(SvgRender, WhatReferencesDrawIsBounded) {
  // A group of 500 shapes referenced 1000 times would draw half a million shapes (minutes for a 40 KB file on a
  // larger canvas). The drawing stops as at a list limit; what was drawn stays.
  std::string d = "<svg width='16' height='16'><defs><g id='a'><rect width='1' height='1' fill='#0000ff'/>";
  for (int i = 0; i < 499; i++) d += "<rect width='1' height='1' fill='none'/>";
  d += "</g></defs>";
  for (int i = 0; i < 1000; i++) d += "<use href='#a'/>";
  d += "<rect x='8' y='8' width='8' height='8' fill='#00ff00'/></svg>";
  uint8_t* px = svg_render(zone(), d.data(), (uint32_t)d.size(), 0xffffff, 16, 16);
  ASSERT_TRUE(px);
  EXPECT_EQ(pixel_at(px, 16, 0, 0), 0x0000ffu);
  EXPECT_EQ(pixel_at(px, 16, 12, 12), 0xffffffu);
  zone_free(px);
  // A symbol of some 6 KB referenced a hundred times draws every copy.
  std::string s = "<svg width='100' height='4'><defs><symbol id='s'><rect width='1' height='4' fill='#00ff00'/>";
  for (int i = 0; i < 150; i++) s += "<rect width='1' height='1' fill='none'/>";
  s += "</symbol></defs>";
  for (int i = 0; i < 100; i++) s += "<use href='#s' x='" + std::to_string(i) + "'/>";
  s += "</svg>";
  px = svg_render(zone(), s.data(), (uint32_t)s.size(), 0xffffff, 100, 4);
  ASSERT_TRUE(px);
  for (int x = 0; x < 100; x++) EXPECT_EQ(pixel_at(px, 100, x, 2), 0x00ff00u) << x;
  zone_free(px);
  EXPECT_EQ(zone_used(zone()), 0u);
}

TEST(SvgRender, SelectorListsAreBounded) {
  // Each element is tried against every selector of the sheet: 650 KB of selector lists over 2000 shapes took 23
  // seconds. A rule past 1024 selectors (or 16 KB of selector text) is left out like a rule past the 96th.
  std::string list;
  for (int i = 0; i < 2000; i++) list += (i ? ",.x" : ".x") + std::to_string(i);
  std::string d = "<svg width='8' height='8'><style>.a{fill:#0000ff}</style><style>" + list +
                  "{fill:#ff0000}</style><rect class='a x1999' width='8' height='8'/></svg>";
  uint8_t* px = svg_render(zone(), d.data(), (uint32_t)d.size(), 0xffffff, 8, 8);
  ASSERT_TRUE(px);
  EXPECT_EQ(pixel_at(px, 8, 4, 4), 0x0000ffu);
  zone_free(px);
  // 96 rules of ten selectors each all apply.
  std::string sheet;
  for (int r = 0; r < 96; r++) {
    for (int k = 0; k < 10; k++) sheet += (k ? ",.c" : ".c") + std::to_string(r * 10 + k);
    sheet += "{fill:#" + std::string(r == 95 ? "00ff00" : "ff0000") + "}";
  }
  d = "<svg width='8' height='8'><style>" + sheet + "</style><rect class='c959' width='8' height='8'/></svg>";
  px = svg_render(zone(), d.data(), (uint32_t)d.size(), 0xffffff, 8, 8);
  ASSERT_TRUE(px);
  EXPECT_EQ(pixel_at(px, 8, 4, 4), 0x00ff00u);
  zone_free(px);
  EXPECT_EQ(zone_used(zone()), 0u);
}

}  // namespace
