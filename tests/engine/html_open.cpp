// The start-tag handler's adjustments and the open element: content widths against headless Chromium
// (tests/fixtures/html/gen_html_widths.py), stacked grid cells, heights from the parent, background colours from
// images, centring, flex-row gaps, negative indents, viewport-high boxes, display contents and the root box.
#include <map>

#include "engine/html_test.h"

namespace {

using kvhtml::Page;

// The first item of a kind whose text (for text items) is `text`, or the first of the kind after it.
LayoutItem* text_item(Document* d, const char* text) {
  for (LayoutItem* it = d->first; it; it = it->next)
    if (it->kind == IT_TEXT && !strcmp((const char*)it->data, text)) return it;
  return nullptr;
}

LayoutItem* before(Document* d, LayoutItem* target, int kind) {
  LayoutItem* found = nullptr;
  for (LayoutItem* it = d->first; it && it != target; it = it->next)
    if (it->kind == kind) found = it;
  return found;
}

const BlockStyle& bs_of(Document* d, const LayoutItem* it) { return d->bs[it->style]; }

TEST(HtmlOpen, ContentWidthsAgainstChromium) {
  std::string src, tsv;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/html/widths.html"), src));
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/html/widths.tsv"), tsv));
  // Where the estimate differs from Chromium by design: a percentage width counts as the whole box, padding
  // included (Chromium adds the padding outside a content-box width).
  const std::map<std::string, int> differ = {{"pad1", -20}};
  Page p;
  p.parse(src);
  ASSERT_EQ(p.check(), "");
  int n = 0;
  for (size_t a = 0; a < tsv.size();) {
    size_t b = tsv.find('\n', a);
    std::string line = tsv.substr(a, b - a);
    a = b == std::string::npos ? tsv.size() : b + 1;
    if (line.empty() || line[0] == '#') continue;
    const std::string name = line.substr(0, line.find('\t'));
    int want = atoi(line.c_str() + line.find('\t') + 1);
    if (differ.count(name)) want += differ.at(name);
    LayoutItem* it = text_item(p.doc, name.c_str());
    ASSERT_TRUE(it) << name;
    // Every box of the fixture stands at the body's content edge (indent 8): the rest is the paragraph's margin,
    // half its container's content width.
    EXPECT_NEAR(it->indent - 8, want, 1) << name;
    n++;
  }
  EXPECT_EQ(n, 14);
}

TEST(HtmlOpen, StackedGridCellsOverlayTheFirst) {
  struct Case {
    const char* grid;   // extra style of the grid
    const char* child;  // style of the second child
    int top, bottom, left, right;
  } cases[] = {
      {"", "", 0, -32000, 0, 0},                                     // stretched across
      {"", "align-self:end", -32000, 0, 0, 0},                       // at the bottom
      {"align-items:end", "", -32000, 0, 0, 0},                      // the grid's end alignment
      {"", "justify-self:end;width:50px", 0, -32000, -32000, 0},     // pushed right
      {"", "justify-self:center", 0, -32000, 0, -32000},             // aligned, not stretched
      {"", "width:50px", 0, -32000, 0, -32000},                      // a width of its own
      {"justify-items:center", "", 0, -32000, 0, -32000},            // the grid justifies its items
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(std::string("<div style='display:grid;height:80px;") + c.grid +
            "'><div style='grid-area:1/1'>first</div><div style='grid-area:1/1;" + c.child +
            "'>second</div><div>third</div></div>");
    ASSERT_EQ(p.check(), "") << c.child;
    LayoutItem* first = text_item(p.doc, "first");
    LayoutItem* second = text_item(p.doc, "second");
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(before(p.doc, first, IT_BOX)) << "the first child flows";
    LayoutItem* box = before(p.doc, second, IT_BOX);
    ASSERT_TRUE(box) << c.grid << c.child;
    EXPECT_EQ(box->amount, 3u);
    const BoxAttrs* b = (const BoxAttrs*)box->data;
    ASSERT_TRUE(b);
    EXPECT_EQ(b->top, c.top) << c.grid << c.child;
    EXPECT_EQ(b->bottom, c.bottom) << c.grid << c.child;
    EXPECT_EQ(b->left, c.left) << c.grid << c.child;
    EXPECT_EQ(b->right, c.right) << c.grid << " " << c.child;
    EXPECT_FALSE(before(p.doc, text_item(p.doc, "third"), IT_BOX) != box) << "a child not placed flows";
    // The grid is the overlays' containing block.
    LayoutItem* grid = before(p.doc, first, IT_BLOCK);
    ASSERT_TRUE(grid);
    EXPECT_EQ(bs_of(p.doc, grid).pos_ctx, 1);
  }
}

TEST(HtmlOpen, HeightsFromTheParent) {
  struct Case {
    const char* parent;
    const char* child;
    int h, h_zero, h_pct_d;
  } cases[] = {
      {"height:200px", "height:calc(50% + 20px)", 120, 0, 0},
      {"height:200px", "height:calc(100% - 30px);padding-top:5px", 170, 0, 0},
      {"height:200px", "height:calc(10% - 30px)", 0, 1, 0},
      {"height:3000px", "height:calc(100% + 2000px)", 4000, 0, 0},
      {"height:200px", "height:calc(50% + 20px);position:relative", 120, 0, 0},
      {"", "height:calc(50% + 20px)", 0, 0, 0},  // no parent height: nothing to take a share of
      {"position:absolute;top:0;bottom:10px;width:100px", "height:40%", 0, 0, 40},
      {"position:absolute;top:0;width:100px", "height:40%", 0, 0, 0},  // not stretched
      {"position:absolute;top:0;bottom:0;height:50px", "height:40%", 20, 0, 0},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(std::string("<div style='") + c.parent + "'><div style='background:#eee;" + c.child +
            "'>x</div></div>");
    ASSERT_EQ(p.check(), "") << c.child;
    LayoutItem* b = before(p.doc, text_item(p.doc, "x"), IT_BLOCK);
    ASSERT_TRUE(b) << c.parent << " " << c.child;
    const BlockStyle& s = bs_of(p.doc, b);
    EXPECT_EQ(s.h, c.h) << c.parent << " " << c.child;
    EXPECT_EQ(s.h_zero, c.h_zero) << c.parent << " " << c.child;
    EXPECT_EQ(s.h_pct_d, c.h_pct_d) << c.parent << " " << c.child;
  }
  // The derived share carries down: half of 40 %.
  Page d;
  d.parse("<div style='position:absolute;top:0;bottom:0'><div style='height:40%'><div style='height:50%;"
          "background:#eee'>x</div></div></div>");
  LayoutItem* b = before(d.doc, text_item(d.doc, "x"), IT_BLOCK);
  ASSERT_TRUE(b);
  EXPECT_EQ(bs_of(d.doc, b).h_pct_d, 20);
  // Images keep their own percentage.
  Page i;
  i.parse("<div style='height:200px'><img src=a.png style='height:calc(50% + 1px)'></div>");
  ASSERT_TRUE(i.doc->images);
  EXPECT_EQ(i.doc->images->h, 0);
}

struct BgCall {
  std::string url;
  uint32_t code;
  uint64_t cur;
};
std::vector<BgCall> g_bg;
uint64_t g_bg_answer = 0x336699;
uint64_t g_bg_band = 0;

uint64_t bg_answer(void*, const char* url, uint32_t code, uint64_t cur, uint64_t* band) {
  g_bg.push_back({url, code, cur});
  *band = g_bg_band;
  return g_bg_answer;
}

TEST(HtmlOpen, BackgroundColoursFromImages) {
  constexpr uint32_t kNotAsked = 0xffffffffu;
  struct Case {
    const char* style;
    const char* body;
    uint32_t code;  // kNotAsked: the browser is not asked
    uint64_t cur;
  } cases[] = {
      {"width:10px;height:12px;background:#f00 url(i.png)", "", 1, 0xff0000},
      {"width:40px;height:20px;background:url(s.png) 0 -40px", "", 41 * 65536 + 20, 0xff000000ull},
      {"width:40px;line-height:18px;background:url(s.png) 0 -40px", "x", 41 * 65536 + 18, 0xff000000ull},
      {"width:40px;background:url(s.png) 0 -40px", "x", 41 * 65536 + 24, 0xff000000ull},
      {"width:20px;height:20px;background:url(s.png) 0 -40px", "", kNotAsked, 0},  // too narrow for a strip
      {"width:40px;height:20px;background:url(s.png) 0 -40px;background-size:10px 10px", "", kNotAsked, 0},
      {"width:100px;height:30px;background:url(b.png)", "text", 0x1ffff, 0xff000000ull},
      {"width:25%;height:30px;background:url(b.png)", "text", 0x1ffff, 0xff000000ull},
      // Nothing to read: only the kept repeated image is asked about, with its own code.
      {"width:100px;height:30px;background:url(b.png)", "<!-- -->", 0, 0xff000000ull},
      {"width:100px;height:30px;background:url(b.png) 0 0", "text", kNotAsked, 0},  // placed in a small box
      {"display:inline-block;width:10px;height:10px;background:#0f0 url(i.png)", "", 1, 0x00ff00},
  };
  for (const Case& c : cases) {
    g_bg.clear();
    Page p;
    p.o.bg_color_cb = bg_answer;
    p.parse(std::string("<div style='") + c.style + "'>" + c.body + "</div>");
    ASSERT_EQ(p.check(), "") << c.style;
    if (c.code == kNotAsked) {
      EXPECT_TRUE(g_bg.empty()) << c.style << " " << g_bg[0].url << " " << g_bg[0].code;
      continue;
    }
    ASSERT_FALSE(g_bg.empty()) << c.style;
    EXPECT_EQ(g_bg[0].url.substr(0, 23), "http://example.org/dir/") << c.style;
    EXPECT_EQ(g_bg[0].code, c.code) << c.style;
    EXPECT_EQ(g_bg[0].cur, c.cur) << c.style;
  }
  // The colour replaces the background; when the picture is drawn all the same, it keeps the colour it gave and
  // the block the page's own.
  g_bg.clear();
  Page p;
  p.o.bg_color_cb = bg_answer;
  p.parse("<div style='width:100px;height:30px;background:url(b.png)'>text</div>");
  LayoutItem* b = before(p.doc, text_item(p.doc, "text"), IT_BLOCK);
  ASSERT_TRUE(b);
  const BlockStyle& s = bs_of(p.doc, b);
  ASSERT_TRUE(s.bg_img);
  EXPECT_EQ(s.bg, 0xff000000ull);
  EXPECT_EQ(s.bg_img->grad_bg, 0x336699ull | 1ull << 31);
  // A horizontal band with an edge line: the line becomes the top border, taken out of the top padding.
  g_bg.clear();
  g_bg_band = 3ull << 24 | 0x112233;
  Page band;
  band.o.bg_color_cb = bg_answer;
  band.parse("<div style='height:40px;padding-top:10px;background:url(band.png) repeat-x'>x</div>");
  g_bg_band = 0;
  ASSERT_FALSE(g_bg.empty());
  EXPECT_NE(g_bg.back().url.find("band.png"), std::string::npos);
  LayoutItem* bb = before(band.doc, text_item(band.doc, "x"), IT_BLOCK);
  ASSERT_TRUE(bb);
  EXPECT_EQ(bs_of(band.doc, bb).bw[0], 3);
  EXPECT_EQ(bs_of(band.doc, bb).bc[0], 0x112233u);
  EXPECT_EQ(bs_of(band.doc, bb).pad_t, 7);
  // Without the callback nothing is asked and nothing changes.
  g_bg.clear();
  Page none;
  none.parse("<div style='width:10px;height:12px;background:#f00 url(i.png)'></div>");
  EXPECT_TRUE(g_bg.empty());
}

// A run lying on its box's drawn picture has no background colour of its own, whether the picture's colour
// stood in for the box's or the page gave one under the picture; a run on a plain colour keeps that colour, and
// an inline element without a background of its own has none.
TEST(HtmlOpen, RunsOverABackgroundPictureHaveNoBackground) {
  struct Case {
    const char* style;
    uint64_t bg;
  } cases[] = {
      {"height:60px;background:url(pic.png) repeat-x", 0xfe000000ull},
      {"width:100px;height:30px;background:url(b.png)", 0xfe000000ull},
      {"height:60px;background:#ffcc00 url(pic.png) repeat-x", 0xfe000000ull},
      {"height:60px;background:linear-gradient(#f00,#00f)", 0x7f007full},  // drawn as its mean colour
      {"height:60px;background:#ffcc00", 0xffcc00ull},
      {"height:60px", 0xfe000000ull},
  };
  for (const Case& c : cases) {
    g_bg.clear();
    Page p;
    p.o.bg_color_cb = bg_answer;
    p.parse(std::string("<div style='") + c.style + "'>text<b>bold</b></div><p style='background:#0a0a0a'>own</p>");
    ASSERT_EQ(p.check(), "") << c.style;
    LayoutItem* text = text_item(p.doc, "text");
    LayoutItem* bold = text_item(p.doc, "bold");
    ASSERT_TRUE(text && bold) << c.style;
    ASSERT_LT(text->style, p.doc->n_ts);
    EXPECT_EQ(p.doc->ts[text->style].bg, c.bg) << c.style;
    EXPECT_EQ(p.doc->ts[bold->style].bg, 0xfe000000ull) << c.style;
    LayoutItem* own = text_item(p.doc, "own");
    ASSERT_TRUE(own);
    EXPECT_EQ(p.doc->ts[own->style].bg, 0x0a0a0aull) << c.style;
  }
}

TEST(HtmlOpen, CentringAndGaps) {
  // A column centring its items centres a child with a width as a box; the child's text keeps the column's own
  // alignment, the unsized paragraph stays centred text.
  Page c;
  c.parse("<div style='display:flex;flex-direction:column;align-items:center'><div style='width:200px;"
          "background:#aaa'>box</div><div style='max-width:300px;background:#bbb'>max</div>"
          "<p style='background:#ccc'>text</p></div>");
  ASSERT_EQ(c.check(), "");
  for (const char* t : {"box", "max"}) {
    LayoutItem* b = before(c.doc, text_item(c.doc, t), IT_BLOCK);
    ASSERT_TRUE(b) << t;
    EXPECT_EQ(bs_of(c.doc, b).sized, 1) << t;
    EXPECT_EQ(bs_of(c.doc, b).align, 0) << t;
  }
  LayoutItem* para = before(c.doc, text_item(c.doc, "text"), IT_BLOCK);
  ASSERT_TRUE(para);
  EXPECT_EQ(bs_of(c.doc, para).sized, 0);
  // An inline flex row spaces its inline children by its gap; a block row's children take it as a margin.
  Page g;
  g.parse("<p>a <span style='display:inline-flex;gap:12px'><b>one</b><i>two</i></span> z</p>");
  ASSERT_EQ(g.check(), "");
  LayoutItem* two = text_item(g.doc, "two");
  ASSERT_TRUE(two);
  LayoutItem* sp = before(g.doc, two, IT_IBLOCK);
  ASSERT_TRUE(sp && sp->data);
  EXPECT_EQ(((const BoxAttrs*)sp->data)->w, 12);
  EXPECT_NE(before(g.doc, text_item(g.doc, "one"), IT_IBLOCK), sp) << "no gap before the first child";
}

TEST(HtmlOpen, NegativeIndents) {
  Page p;
  p.parse("<div style='margin-left:30px'><div style='margin-left:-50px;background:#999'>neg</div>"
          "<div style='margin-left:-20px;background:#888'>within</div></div>");
  ASSERT_EQ(p.check(), "");
  LayoutItem* neg = text_item(p.doc, "neg");
  ASSERT_TRUE(neg);
  const BlockStyle& a = bs_of(p.doc, before(p.doc, neg, IT_BLOCK));
  EXPECT_EQ(a.neg_ml, 50);
  EXPECT_EQ(a.neg_ind, 12);  // 8 + 30 - 50: twelve past the page's edge
  EXPECT_EQ(neg->indent, 0);
  LayoutItem* within = text_item(p.doc, "within");
  const BlockStyle& b = bs_of(p.doc, before(p.doc, within, IT_BLOCK));
  EXPECT_EQ(b.neg_ml, 20);
  EXPECT_EQ(b.neg_ind, 0);
  EXPECT_EQ(within->indent, 18);
}

TEST(HtmlOpen, ViewportHighBoxes) {
  const int saved = css_vh;
  css_vh = 700;
  struct Case {
    const char* sheet;
    const char* style;
    int h;
  } cases[] = {
      {"html,body{height:100%}", "height:100%", 700},
      {"html,body{height:100%}", "min-height:100vh", 700},
      {"html,body{height:100%}", "height:50%", 350},       // a share of the filled body
      {"html{height:100%}", "height:100%", 0},              // the body does not fill it
      {"", "height:100%", 0},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(std::string("<style>") + c.sheet + "</style><div style='background:#eee;" + c.style + "'>x</div>");
    ASSERT_EQ(p.check(), "") << c.sheet << c.style;
    LayoutItem* b = before(p.doc, text_item(p.doc, "x"), IT_BLOCK);
    ASSERT_TRUE(b);
    if (c.h) EXPECT_EQ(bs_of(p.doc, b).h, c.h) << c.sheet << " " << c.style;
    else EXPECT_NE(bs_of(p.doc, b).h, 700) << c.sheet << " " << c.style;
  }
  // An absolute box stretched between top and bottom fills it too, for its own children.
  Page a;
  a.parse("<style>html,body{height:100%}</style><div style='position:absolute;top:0;bottom:0'>"
          "<div style='height:100%;background:#eee'>x</div></div>");
  LayoutItem* b = before(a.doc, text_item(a.doc, "x"), IT_BLOCK);
  ASSERT_TRUE(b);
  EXPECT_EQ(bs_of(a.doc, b).h, 700);
  css_vh = saved;
}

TEST(HtmlOpen, DisplayContentsInAContainer) {
  Page p;
  p.parse("<div style='display:grid;grid-template-columns:repeat(3,1fr)'><div style='display:contents'>"
          "<div>c1</div><div>c2</div></div><div>c3</div><div>c4</div></div>");
  ASSERT_EQ(p.check(), "");
  // The contents' children are the grid's cells: three in the first row, the fourth in the next.
  std::string rows;
  for (LayoutItem* it = p.doc->first; it; it = it->next) {
    if (it->kind == IT_ROW) rows += "[";
    if (it->kind == IT_ROW_END) rows += "]";
    if (it->kind == IT_CELL) rows += "c";
  }
  EXPECT_EQ(rows, "[ccc][c]");
  int containers = 0, ends = 0;
  for (LayoutItem* it = p.doc->first; it; it = it->next) {
    containers += it->kind == IT_CONTAINER;
    ends += it->kind == IT_CONTAINER_END;
  }
  EXPECT_EQ(containers, 1);
  EXPECT_EQ(ends, 1);
}

TEST(HtmlOpen, RootBox) {
  Page p;
  p.parse("<!DOCTYPE html><html style='margin:10px;border:2px solid #123;padding:4px'><body><p>x</p></body></html>");
  ASSERT_EQ(p.check(), "");
  EXPECT_EQ(p.doc->page_inset, 8 + 1 + 16);
  LayoutItem* first_block = nullptr;
  for (LayoutItem* it = p.doc->first; it && !first_block; it = it->next)
    if (it->kind == IT_BLOCK) first_block = it;
  ASSERT_TRUE(first_block);
  EXPECT_EQ(bs_of(p.doc, first_block).bw[0], 2);
  EXPECT_EQ(p.doc->last->kind, IT_GAP);  // the root's bottom margin closes the page
  // A plain root has no box of its own.
  Page plain;
  plain.parse("<!DOCTYPE html><html><body><p>x</p></body></html>");
  EXPECT_EQ(plain.doc->page_inset, 9);
  for (LayoutItem* it = plain.doc->first; it; it = it->next) EXPECT_NE(it->kind, IT_BLOCK);
}

}  // namespace

namespace {

TEST(HtmlOpen, PseudoElementsThatAddNothingOrPaint) {
  // In a flex row a blank ::before would take a place among the items; in a block it is plain text.
  Page f;
  f.parse("<style>.r::before{content:' ';display:block} .r::after{content:'*'}</style>"
          "<div class=r style='display:flex'><div>a</div></div>");
  ASSERT_EQ(f.check(), "");
  EXPECT_EQ(f.texts(), "a\n*\n");
  int cells = 0;
  for (LayoutItem* it = f.doc->first; it; it = it->next) cells += it->kind == IT_CELL;
  EXPECT_EQ(cells, 2);
  // An empty positioned ::before covering its element is the element's background.
  Page p;
  p.parse("<style>.c{position:relative} .c::before{content:'';position:absolute;inset:0;background:#3a3;"
          "border-radius:50%}</style><div class=c style='width:40px;height:40px'>x</div>");
  ASSERT_EQ(p.check(), "");
  LayoutItem* b = before(p.doc, text_item(p.doc, "x"), IT_BLOCK);
  ASSERT_TRUE(b);
  EXPECT_EQ(bs_of(p.doc, b).bg, 0x33aa33u);
  EXPECT_FALSE(before(p.doc, text_item(p.doc, "x"), IT_BOX)) << "the pseudo-element is dropped";
  // Not over an element with a background of its own, and not with content.
  Page k;
  k.parse("<style>.c{position:relative;background:#fff} .c::before{content:'';position:absolute;inset:0;"
          "background:#3a3}</style><div class=c>x</div>");
  EXPECT_TRUE(before(k.doc, text_item(k.doc, "x"), IT_BOX));
}

TEST(HtmlOpen, PseudoElementIcons) {
  // An empty pseudo-element with a background picture is that picture, once, at its box size.
  struct Case {
    const char* rule;
    int w, h, sprite;
    uint64_t mask;
  } cases[] = {
      {"display:inline-block;width:16px;height:12px;background:url(i.png)", 16, 12, 0, 0},
      {"display:inline-block;width:16px;height:12px;background:url(i.png) -16px 0", 16, 12, 1, 0},
      {"display:inline-block;width:20px;height:20px;mask:url(m.svg);mask-size:10px 10px;background:#f00", 10, 10,
       0, 0x1ff0000},
  };
  for (const Case& c : cases) {
    Page p;
    p.o.bg_color_cb = bg_answer;
    p.parse(std::string("<style>.i::before{content:'';") + c.rule + "}</style><a href=x.html class=i>link</a>");
    ASSERT_EQ(p.check(), "") << c.rule;
    LayoutItem* img = before(p.doc, text_item(p.doc, "link"), IT_IMAGE);
    ASSERT_TRUE(img) << c.rule;
    const PageImage* pi = (const PageImage*)img->data;
    EXPECT_EQ(pi->w, c.w) << c.rule;
    EXPECT_EQ(pi->h, c.h) << c.rule;
    EXPECT_EQ(pi->bg_flag, c.sprite) << c.rule;
    EXPECT_EQ(pi->mask_color, c.mask) << c.rule;
    EXPECT_STREQ(img->link, "http://example.org/dir/x.html");
    LayoutItem* box = before(p.doc, img, IT_IBLOCK);
    ASSERT_TRUE(box);
    EXPECT_FALSE(p.doc->bs[box->style].bg_img) << "not drawn twice: " << c.rule;
  }
  // Too large for an icon: nothing.
  Page big;
  big.parse("<style>.i::before{content:'';display:inline-block;width:2000px;height:12px;background:url(i.png)}"
            "</style><span class=i>x</span>");
  EXPECT_FALSE(before(big.doc, text_item(big.doc, "x"), IT_IMAGE));
}

TEST(HtmlOpen, BlockDetails) {
  // A relative offset in percent of a parent of known height; the horizontal percentages go to layout.
  Page r;
  r.parse("<div style='height:200px'><div style='position:relative;top:10%;left:50%;transform:translateX(-50%);"
          "width:100px'>x</div></div>");
  ASSERT_EQ(r.check(), "");
  const BlockStyle& rs = bs_of(r.doc, before(r.doc, text_item(r.doc, "x"), IT_BLOCK));
  EXPECT_EQ(rs.rel[1], 20);
  EXPECT_EQ(rs.rel[2], 5000);
  EXPECT_EQ(rs.rel[3], -50);
  // A growing flex basis gives the item no fixed width.
  Page g;
  g.parse("<div style='display:flex'><div style='flex:1 1 200px;background:#eee'>grow</div>"
          "<div style='flex:0 0 150px;background:#ddd'>fixed</div></div>");
  ASSERT_EQ(g.check(), "");
  EXPECT_EQ(bs_of(g.doc, before(g.doc, text_item(g.doc, "grow"), IT_BLOCK)).w, 0);
  // A fixed one is sized by its cell, which carries the width so the element inside does not apply it again.
  EXPECT_EQ(bs_of(g.doc, before(g.doc, text_item(g.doc, "fixed"), IT_BLOCK)).w, 0);
  const LayoutItem* fixed_cell = before(g.doc, text_item(g.doc, "fixed"), IT_CELL);
  ASSERT_TRUE(fixed_cell && fixed_cell->data);
  EXPECT_EQ(static_cast<const BoxAttrs*>(fixed_cell->data)->w, 150);
  // Items of a column share its height by their grow; the column places its content by its main alignment.
  Page c;
  c.parse("<div style='display:flex;flex-direction:column;justify-content:center;height:300px;background:#eee'>"
          "<div style='flex:1'>one</div><div style='flex-grow:2'>two</div><div>rest</div></div>");
  ASSERT_EQ(c.check(), "");
  LayoutItem* one_item = before(c.doc, text_item(c.doc, "one"), IT_BLOCK);
  ASSERT_TRUE(one_item);
  const BlockStyle& one = bs_of(c.doc, one_item);
  const BlockStyle& two = bs_of(c.doc, before(c.doc, text_item(c.doc, "two"), IT_BLOCK));
  EXPECT_EQ(one.grow, 100);
  EXPECT_EQ(one.grow_col, 1);
  EXPECT_EQ(two.grow, 200);
  const BlockStyle& col = bs_of(c.doc, before(c.doc, one_item, IT_BLOCK));
  EXPECT_EQ(col.flex_col, 1);
  EXPECT_EQ(col.col_align, 1);
  // The aspect ratio gives a width, but not to a positioned box placed by nothing.
  Page a;
  a.parse("<div style='aspect-ratio:2/1;height:100px;background:#eee'>ratio</div>"
          "<div style='position:absolute;aspect-ratio:2/1;height:100px;background:#eee'>abs</div>");
  EXPECT_EQ(bs_of(a.doc, before(a.doc, text_item(a.doc, "ratio"), IT_BLOCK)).w, 200);
  LayoutItem* abs = before(a.doc, text_item(a.doc, "abs"), IT_BOX);
  ASSERT_TRUE(abs && abs->data);
  EXPECT_EQ(((const BoxAttrs*)abs->data)->w, 0);
}

}  // namespace

namespace {

TEST(HtmlOpen, EntryEdgeCases) {
  // A second html tag and every head tag change nothing.
  Page h;
  h.parse("<!DOCTYPE html><html style='background:#eeeeee'><head style='background:#f00'></head><body>"
          "<html style='background:#00f;font-size:30px'>x</body>");
  EXPECT_EQ(h.doc->page_bg, 0xeeeeeeu);
  EXPECT_EQ(css_rem_px, 16);
  // A root font size outside 6..64 px is 16; inside, it is the rem.
  struct Root {
    const char* size;
    int rem;
  } roots[] = {{"80px", 16}, {"20px", 20}, {"65px", 16}};
  for (const Root& r : roots) {
    Page p;
    p.parse(std::string("<!DOCTYPE html><html style='font-size:") + r.size + "'><p style='width:2rem;"
            "background:#eee'>x</p>");
    EXPECT_EQ(css_rem_px, r.rem) << r.size;
    LayoutItem* b = before(p.doc, text_item(p.doc, "x"), IT_BLOCK);
    ASSERT_TRUE(b) << r.size;
    EXPECT_EQ(bs_of(p.doc, b).w, 2 * r.rem) << r.size;
  }
  // body is the second child of html for sibling selectors.
  Page n;
  n.parse("<style>body:nth-child(2) p{color:#123456} head + body p{font-weight:bold}</style><p>x</p>");
  LayoutItem* x = text_item(n.doc, "x");
  ASSERT_TRUE(x);
  EXPECT_EQ(n.doc->ts[x->style].color, 0x123456u);
  EXPECT_TRUE(x->flags & TF_BOLD);
  // A th takes its row's align unless it has its own, or a style attribute (then it is centred as th are).
  Page t;
  t.parse("<table><tr align=right><th>plain</th><th align=left>own</th><th style='color:red'>styled</th>"
          "<td>data</td></tr></table>");
  ASSERT_EQ(t.check(), "");
  struct Cell {
    const char* text;
    int align;
  } cells[] = {{"plain", 2}, {"own", 0}, {"styled", 1}, {"data", 2}};
  for (const Cell& c : cells) {
    LayoutItem* cell = before(t.doc, text_item(t.doc, c.text), IT_CELL);
    ASSERT_TRUE(cell) << c.text;
    EXPECT_EQ(bs_of(t.doc, cell).align, c.align) << c.text;
  }
  // An image keeps the size the page gave it: no width from the aspect ratio.
  Page i;
  i.parse("<img src=a.png style='aspect-ratio:2/1;height:100px'>");
  ASSERT_TRUE(i.doc->images);
  EXPECT_EQ(i.doc->images->w, 0);
}

}  // namespace

namespace {

TEST(HtmlOpen, LabelsAndNewWindowLinks) {
  Page p;
  p.parse("<form><label for=name>Name</label><input id=name name=n><label>One <input name=a></label>"
          "<label>Two <input name=b></label> <input name=after></form>"
          "<a href=new.html target=_BLANK>new</a> <a href=same.html target=_self>same</a> "
          "<a href='#kvev-3' target=_blank>script</a> <a href=other.html target=_new>other</a>");
  ASSERT_EQ(p.check(), "");
  struct Link {
    const char* text;
    const char* link;
  } links[] = {{"Name", "korvane-label:#name"}, {"One", "korvane-label:@2"}, {"Two", "korvane-label:@3"}};
  for (const Link& l : links) {
    LayoutItem* it = text_item(p.doc, l.text);
    ASSERT_TRUE(it) << l.text;
    EXPECT_STREQ(it->link, l.link) << l.text;
  }
  std::map<std::string, int> label_of;
  for (FormField* f = p.doc->fields; f; f = f->next)
    if (f->name) label_of[f->name] = f->label_no;
  EXPECT_EQ(label_of["n"], 0);
  EXPECT_EQ(label_of["a"], 2);
  EXPECT_EQ(label_of["b"], 3);
  EXPECT_EQ(label_of["after"], 0) << "the label ended with its element";
  // Links opening a new window, in document order; the browser's own links never.
  ASSERT_EQ(p.doc->n_nw_links, 2);
  EXPECT_STREQ(p.doc->nw_links[0], "http://example.org/dir/new.html");
  EXPECT_STREQ(p.doc->nw_links[1], "http://example.org/dir/other.html");
}

}  // namespace

namespace {

TEST(HtmlOpen, InlineRunsAndSpacing) {
  // The space between runs of two sizes is written once, at the start of the following run.
  Page s;
  s.parse("<p>small <span style='font-size:48px'>Big</span> small</p>");
  EXPECT_EQ(s.texts(), "small\n Big\n small\n");
  LayoutItem* big = text_item(s.doc, " Big");
  ASSERT_TRUE(big);
  EXPECT_EQ(s.doc->ts[big->style].lh, 55);  // 48 px text without a line height of its own
  // Margins and padding of inline boxes are spaces before and after their content, fewer than 100 px.
  struct Case {
    const char* html;
    int before, after;  // -1: no space item
  } cases[] = {
      {"<p>x <span style='padding:0 10px;margin-left:5px'>in</span> y</p>", 15, 10},
      {"<p>x <span style='margin-right:7px'>in</span> y</p>", -1, 7},
      {"<p>x <span style='padding-left:120px'>in</span> y</p>", -1, -1},
      {"<div style='display:flex'><span style='padding-left:10px;margin-left:4px'>in</span></div>", 4, -1},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    ASSERT_EQ(p.check(), "") << c.html;
    LayoutItem* in = text_item(p.doc, "in");
    if (!in) in = text_item(p.doc, " in");  // no space item took the blank before it
    ASSERT_TRUE(in) << c.html;
    LayoutItem* b = before(p.doc, in, IT_IBLOCK);
    if (c.before < 0) EXPECT_FALSE(b) << c.html;
    else ASSERT_TRUE(b && b->data) << c.html;
    if (b && c.before >= 0) EXPECT_EQ(((const BoxAttrs*)b->data)->w, c.before) << c.html;
    LayoutItem* a = in->next;
    if (c.after < 0) {
      EXPECT_TRUE(!a || a->kind != IT_IBLOCK) << c.html;
    } else {
      ASSERT_TRUE(a && a->kind == IT_IBLOCK && a->data) << c.html;
      EXPECT_EQ(((const BoxAttrs*)a->data)->w, c.after) << c.html;
    }
  }
}

// A blank beside an inline box whose padding becomes a space is kept once, on its own side of the box: the page's
// words read as Chromium's innerText reads them.
TEST(HtmlOpen, BlanksBesidePaddedInlineBoxes) {
  struct Case {
    const char* html;
    const char* text;
  } cases[] = {
      {"clicking on <code><span>&gt;&gt;&gt;</span></code> in", "clicking on >>> in"},
      {"operators <code>+</code>, <code>-</code> and", "operators +, - and"},
      {"in <code>x </code> y", "in x y"},
      {"in <code> z</code>, w", "in z, w"},
      {"a<code>b</code>c", "abc"},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(std::string("<style>code{background:#eee;padding:0 3px}</style><p>") + c.html + "</p>");
    ASSERT_EQ(p.check(), "") << c.html;
    std::string words;
    int spaces = 0;
    for (LayoutItem* it = p.doc->first; it; it = it->next) {
      if (it->kind == IT_TEXT) words += (const char*)it->data;
      if (it->kind == IT_IBLOCK && it->data && ((const BoxAttrs*)it->data)->w == 3) spaces++;
    }
    EXPECT_EQ(words, c.text) << c.html;
    int boxes = 0;  // each box keeps both paddings as spaces
    for (const char* q = c.html; (q = strstr(q, "<code")); q++) boxes++;
    EXPECT_EQ(spaces, 2 * boxes) << c.html;
  }
}

}  // namespace
