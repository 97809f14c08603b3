// Boxes of start tags: float and positioned box records, inline blocks made from styled inline elements and
// buttons, and the cells of flex and grid items.
#include <algorithm>

#include "engine/html_test.h"

namespace {

using kvhtml::Page;

std::vector<LayoutItem*> items(Page& p, int kind) {
  std::vector<LayoutItem*> v;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == kind) v.push_back(it);
  return v;
}

TEST(HtmlBoxes, StyledInlineElementsAndButtonsBecomeInlineBlocks) {
  const std::string long_text(300, 'x');
  struct Case {
    std::string html;
    size_t iblocks;
    const char* link;  // of the first inline block
  } cases[] = {
      {"<style>p{}</style><span style='background:#eee;border-radius:8px'>ten bytes.</span>", 1, nullptr},
      {"<style>p{}</style><span style='background:#eee;border-radius:8px'>" + long_text + "</span>", 0, nullptr},
      {"<style>p{}</style><code style='background:#eee;border:1px solid'>x</code>", 1, nullptr},
      {"<style>p{}</style><button style='background:#ccc' data-kvev=6>Go</button>", 1, "korvane-js:6"},
      {"<style>p{}</style><button style='background:#ccc' data-kvev=6 aria-controls=x>Go</button>", 1,
       "korvane-js:6"},
      {"<style>.t{}</style><button class=t role=tab>Tab</button>", 0, nullptr},
      // A block as wide as its content shrinks to it, unless it is a list or a table or sits in a flex row.
      {"<div style='width:fit-content'>x</div>", 1, nullptr},
      {"<ul style='width:fit-content'><li>x</ul>", 0, nullptr},
      {"<div style='width:fit-content;float:left'>x</div>", 0, nullptr},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    ASSERT_EQ(p.check(), "") << c.html;
    auto ib = items(p, IT_IBLOCK);
    ASSERT_EQ(ib.size(), c.iblocks) << c.html;
    if (c.iblocks) EXPECT_STREQ(ib[0]->link, c.link) << c.html;
    EXPECT_EQ(p.doc->fields, nullptr) << c.html;
  }
}

TEST(HtmlBoxes, FloatAndPositionedBoxRecords) {
  Page p;
  p.parse("<div style='float:left;width:calc(50% + 10px);max-width:80%;min-height:30px;border-radius:6px'>f</div>"
          "<p>text <span style='position:absolute;top:5px' data-kvln='2,7'>in line</span></p>"
          "<div style='position:relative;left:4px;top:3px;float:right'>r</div>"
          "<div style='position:absolute;height:100px;overflow:auto' data-kvst=40000>pane</div>"
          "<div style='position:absolute;display:flex;align-items:center'>centred</div>");
  ASSERT_EQ(p.check(), "");
  auto boxes = items(p, IT_BOX);
  ASSERT_EQ(boxes.size(), 5u);
  const BoxAttrs* f = (const BoxAttrs*)boxes[0]->data;
  ASSERT_TRUE(f);
  EXPECT_EQ(f->w_pct, 50);
  EXPECT_EQ(f->w_px, 10);
  EXPECT_EQ(f->max_w_pct, 80);
  EXPECT_EQ(f->box_min_h, 30);
  EXPECT_EQ(f->radius_px, 6);
  const BoxAttrs* a = (const BoxAttrs*)boxes[1]->data;
  ASSERT_TRUE(a);
  EXPECT_EQ(a->in_flow, 1);  // the line has text before it
  EXPECT_EQ(a->ln_kind, 2);
  EXPECT_EQ(a->ln_n, 7);
  const BoxAttrs* r = (const BoxAttrs*)boxes[2]->data;
  ASSERT_TRUE(r);
  EXPECT_EQ(r->rel_off[0], 4);
  EXPECT_EQ(r->rel_off[1], 3);
  const BoxAttrs* s = (const BoxAttrs*)boxes[3]->data;
  ASSERT_TRUE(s);
  EXPECT_EQ(s->scroll, 1);
  EXPECT_EQ(s->scroll_top, 30000);
  const BoxAttrs* c = (const BoxAttrs*)boxes[4]->data;
  ASSERT_TRUE(c);
  EXPECT_EQ(c->centre, 1);
}

// The cell of a flex or grid item: its vertical code from the item and the container, and a record only when
// the item has sizes or flex factors.
TEST(HtmlBoxes, CellsOfFlexItems) {
  struct Case {
    const char* container;
    const char* item;
    int valign;
    bool attrs;
  } cases[] = {
      {"display:flex", "", 3, false},
      {"display:flex;align-items:center", "", 0, false},
      {"display:flex;align-items:flex-end", "", 2, false},
      {"display:flex", "align-self:center", 0, false},
      {"display:flex", "align-self:flex-end", 2, false},
      {"display:flex", "flex-grow:1", 3, true},
      {"display:flex", "flex-shrink:0", 3, true},
      {"display:flex", "min-width:20px", 3, true},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(std::string("<div style='") + c.container + "'><div style='" + c.item + "'>x</div></div>");
    ASSERT_EQ(p.check(), "") << c.container << " " << c.item;
    auto cells = items(p, IT_CELL);
    ASSERT_EQ(cells.size(), 1u) << c.container << " " << c.item;
    EXPECT_EQ(p.doc->bs[cells[0]->style].valign, c.valign) << c.container << " " << c.item;
    EXPECT_EQ(cells[0]->data != nullptr, c.attrs) << c.container << " " << c.item;
  }
  Page w;
  w.parse("<div style='display:flex'><div style='width:100px;margin:0 5px'>x</div></div>");
  const BoxAttrs* b = (const BoxAttrs*)items(w, IT_CELL)[0]->data;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->w, 110);  // widened by its margins, and no longer the inner block's
  EXPECT_TRUE(items(w, IT_BLOCK).empty() || !w.doc->bs[items(w, IT_BLOCK)[0]->style].w);
}

// Cells of grid items: widths from the template tracks.
TEST(HtmlBoxes, GridCellWidthsFromTracks) {
  Page p;
  p.parse("<div style='display:grid;grid-template-columns:100px 1fr 20%;gap:10px'>"
          "<div>a</div><div>b</div><div>c</div><div style='grid-column:span 2'>d</div><div>e</div></div>");
  ASSERT_EQ(p.check(), "");
  auto cells = items(p, IT_CELL);
  ASSERT_EQ(cells.size(), 5u);
  const BoxAttrs* a = (const BoxAttrs*)cells[0]->data;
  ASSERT_TRUE(a);
  EXPECT_EQ(a->w, 100);
  EXPECT_EQ(a->trk_fixed, 1);
  const BoxAttrs* b = (const BoxAttrs*)cells[1]->data;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->grow, 1);
  const BoxAttrs* c = (const BoxAttrs*)cells[2]->data;
  ASSERT_TRUE(c);
  EXPECT_EQ(c->w_pct, 20);
  EXPECT_EQ(c->w_from_trk, 1);
  const BoxAttrs* d = (const BoxAttrs*)cells[3]->data;
  ASSERT_TRUE(d);
  EXPECT_EQ(d->min_w, 110);  // 100 px and the gap; the fr track adds no minimum
  EXPECT_EQ(d->w, 0);
}

// A void element among the parts of a table made by CSS stands in an anonymous cell with the stray text after it.
TEST(HtmlBoxes, AnonymousCellsOfCssTables) {
  Page p;
  p.parse("<div style='display:table'><img src=a.png width=10 height=10> text "
          "<div style='display:table-cell'>c</div></div>");
  ASSERT_EQ(p.check(), "");
  EXPECT_EQ(p.kinds(), "gap cont cell img text /cell cell text /cell /cont gap");
  auto cells = items(p, IT_CELL);
  ASSERT_TRUE(cells[0]->data);
  EXPECT_EQ(((BoxAttrs*)cells[0]->data)->cell_pad, 1);
}

// Inline elements among a CSS table's parts, or in one of its rows, stand in an anonymous cell too; a float ends
// the cell.
TEST(HtmlBoxes, InlineContentOfCssTablesStandsInAnonymousCells) {
  struct Case {
    const char* html;
    const char* kinds;
  } cases[] = {
      {"<div style='display:table'><span>in</span> text <div style='display:table-cell'>c</div></div>",
       "gap cont cell text text /cell cell text /cell /cont gap"},
      {"<div style='display:table'><div style='display:table-row'><b>row</b>"
       "<div style='display:table-cell'>c</div></div></div>",
       "gap cont row cell text /cell cell text /cell /row /cont gap"},
      {"<div style='display:table'><div style='display:table-cell'>c</div></div>",
       "gap cont cell text /cell /cont gap"},
  };
  for (const Case& k : cases) {
    Page p;
    p.parse(k.html);
    ASSERT_EQ(p.check(), "") << k.html;
    EXPECT_EQ(p.kinds(), k.kinds) << k.html;
  }
}

// Stray text of a table opens an anonymous cell; a void element after it stays in that cell, which the table's
// close ends (the list stays balanced).
TEST(HtmlBoxes, VoidElementsAfterStrayTableText) {
  for (const char* html : {"<table>x<br>y</table>", "<table>x<img src=a.png></table>", "<table>x<input>",
                           "<table>x<hr><p>after"}) {
    Page p;
    p.parse(html);
    EXPECT_EQ(p.check(), "") << html;
  }
}

// Boxes whose only content is a background or mask picture show it as an icon, once.
TEST(HtmlBoxes, IconsOfEmptyBoxes) {
  struct Case {
    const char* html;
    const char* url;  // of the icon, or null when none is drawn
    int w, h;
  } cases[] = {
      {"<div style='background:url(logo.png);background-size:100px 40px;width:100px;height:40px'></div>",
       "http://example.org/dir/logo.png", 100, 40},
      {"<div style='background:url(logo.png);background-size:100px 40px;width:100px;height:40px'>text</div>",
       nullptr, 0, 0},
      {"<div style='background:url(logo.png);background-size:10px;width:10px;height:10px'></div>", nullptr, 0, 0},
      {"<div style='width:20px;height:16px'><span style='display:block;width:100%;height:100%;"
       "mask-image:url(m.svg);background:#f00'></span></div>",
       "http://example.org/dir/m.svg", 20, 16},
      {"<span style='font-size:0;mask-image:url(m.svg);mask-size:12px 12px'>x</span>",
       "http://example.org/dir/m.svg", 12, 12},
  };
  for (const Case& c : cases) {
    Page p;
    p.o.bg_color_cb = [](void*, const char*, uint32_t, uint64_t, uint64_t* band) -> uint64_t {
      *band = 0;
      return 0x808080;
    };
    p.parse(c.html);
    ASSERT_EQ(p.check(), "") << c.html;
    auto imgs = items(p, IT_IMAGE);
    if (!c.url) {
      EXPECT_TRUE(imgs.empty()) << c.html;
      continue;
    }
    ASSERT_EQ(imgs.size(), 1u) << c.html;
    const PageImage* i = (const PageImage*)imgs[0]->data;
    EXPECT_STREQ(i->url, c.url) << c.html;
    EXPECT_EQ(i->w, c.w) << c.html;
    EXPECT_EQ(i->h, c.h) << c.html;
    // The block's own background no longer shows the picture behind the icon.
    for (LayoutItem* b : items(p, IT_BLOCK)) EXPECT_EQ(p.doc->bs[b->style].bg_img, nullptr) << c.html;
  }
}

// Element ids become anchors for the first 64 elements, and always for the page's target.
TEST(HtmlBoxes, IdAnchorsAreLimited) {
  std::string page;
  for (int i = 1; i <= 70; i++) page += "<p id=a" + std::to_string(i) + ">x</p>";
  Page p;
  p.o.page_url = "http://example.org/dir/page.html#a70";
  p.parse(page);
  auto anchors = items(p, IT_ANCHOR);
  ASSERT_EQ(anchors.size(), 65u);
  EXPECT_STREQ((const char*)anchors[63]->data, "a64");
  EXPECT_STREQ((const char*)anchors[64]->data, "a70");
  EXPECT_EQ(anchors[64]->style, 1);  // the :target anchor
}

// Script events of boxes, row heights, markers of lists without room for them, svg pictures in containers,
// growing text fields.
TEST(HtmlBoxes, BoxDetails) {
  Page p;
  p.parse("<style>p{}</style><div data-kvev=1 style='background:#eee'>a</div>"
          "<div data-kvev=2 style='float:left'>b</div><span data-kvev=3 style='display:inline-block'>c</span>"
          "<form data-kvev=4 style='background:#eee'>d</form>"
          "<table><tr style='height:30px'><td>e</td></tr></table>"
          "<ul style='padding:0;margin:0;overflow:hidden'><li>no marker</li></ul><ul><li>marker</li></ul>"
          "<div style='display:flex'><svg width=10 height=10></svg><input style='flex-grow:1'></div>"
          "<svg width=10 height=10 style='position:absolute;left:3px'></svg>");
  ASSERT_EQ(p.check(), "");
  std::vector<std::string> links;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if ((it->kind == IT_BLOCK || it->kind == IT_BOX || it->kind == IT_IBLOCK) && it->link) links.push_back(it->link);
  EXPECT_EQ(links, (std::vector<std::string>{"korvane-js:1", "korvane-js:2", "korvane-js:3"}));
  const BoxAttrs* row = (const BoxAttrs*)items(p, IT_ROW)[0]->data;
  ASSERT_TRUE(row);
  EXPECT_EQ(row->h, 30);
  const std::string texts = p.texts();
  EXPECT_EQ(std::count(texts.begin(), texts.end(), '\x7f'), 1) << texts;
  EXPECT_NE(texts.find("\x7f\n marker"), std::string::npos) << texts;
  const std::string k = p.kinds();
  EXPECT_NE(k.find("cont row cell img /cell cell field /cell /row /cont"), std::string::npos) << k;
  EXPECT_NE(k.find("box img /box"), std::string::npos) << k;
  FormField* f = p.doc->fields;
  ASSERT_TRUE(f);
  EXPECT_EQ(f->w_pct, 100);
}

// A cell's look: the background of its row or row group, the row's vertical alignment, borders its table
// removes, relative offsets of the cell and its row.
TEST(HtmlBoxes, TableCellLooks) {
  Page p;
  p.parse("<table><tbody style='background:#abcdef'><tr style='vertical-align:bottom;position:relative;top:2px'>"
          "<td style='border:1px solid #f00;position:relative;left:3px'>a</td></tr></tbody></table>"
          "<table style='border-top-style:hidden'><tr><td style='border:2px solid #0f0'>b</td></tr></table>");
  ASSERT_EQ(p.check(), "");
  auto cells = items(p, IT_CELL);
  ASSERT_EQ(cells.size(), 2u);
  const BlockStyle& a = p.doc->bs[cells[0]->style];
  EXPECT_EQ(a.bg, 0xabcdefu);
  EXPECT_EQ(a.valign, p.doc->bs[items(p, IT_ROW)[0]->style].valign);
  EXPECT_NE(a.valign, 0);
  EXPECT_EQ(a.bw[0], 1);
  EXPECT_EQ(a.rel[0], 3);
  EXPECT_EQ(a.rel[1], 2);
  const BlockStyle& b = p.doc->bs[cells[1]->style];
  EXPECT_EQ(b.bw[0], 0);  // the table hides its top borders
  EXPECT_EQ(b.bw[2], 2);
}

// A flex row or a table that floats opens its container inside its box; a grid of columns too.
TEST(HtmlBoxes, ContainersInsideFloats) {
  struct Case {
    const char* html;
    const char* kinds;
  } cases[] = {
      {"<div style='float:left;display:flex'><span>a</span><span>b</span></div>",
       "gap box cont row cell text /cell cell text /cell /row /cont /box gap"},
      {"<div style='float:right;display:table;width:50%'><div style='display:table-cell'>c</div></div>",
       "gap box cont cell text /cell /cont /box gap"},
      {"<div style='float:left;display:grid;grid-template-columns:1fr 1fr'><div>d</div><div>e</div></div>",
       "gap box cont row cell text /cell cell gap text /cell /row /cont /box gap"},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    ASSERT_EQ(p.check(), "") << c.html;
    EXPECT_EQ(p.kinds(), c.kinds) << c.html;
  }
}

// A relative block with a small background picture at a pixel position shows it as an icon in a positioned
// box at that position, and no longer as its background.
TEST(HtmlBoxes, SmallBackgroundOfARelativeBlock) {
  Page p;
  p.o.bg_color_cb = [](void*, const char*, uint32_t, uint64_t, uint64_t* band) -> uint64_t {
    *band = 0;
    return 0x808080;
  };
  p.parse("<style>p{}</style><div style='position:relative;background:url(dot.png) no-repeat;background-position:4px 50%;"
          "background-size:16px;padding-left:24px'>label</div>");
  ASSERT_EQ(p.check(), "");
  EXPECT_EQ(p.kinds(), "gap block box img /box text /block gap");
  const BoxAttrs* b = (const BoxAttrs*)items(p, IT_BOX)[0]->data;
  ASSERT_TRUE(b);
  EXPECT_EQ(b->left, 4);
  EXPECT_EQ(b->top, -32000);
  EXPECT_EQ(b->vcentre, 1);
  const PageImage* i = (const PageImage*)items(p, IT_IMAGE)[0]->data;
  EXPECT_EQ(i->w, 16);
  EXPECT_EQ(i->h, 16);
  EXPECT_EQ(p.doc->bs[items(p, IT_BLOCK)[0]->style].bg_img, nullptr);
}

// A flex row's record: its least height, and how it clips its content.
TEST(HtmlBoxes, FlexRowRecords) {
  struct Case {
    const char* html;
    int min_h, clip;
  } cases[] = {
      {"<div style='display:flex;height:40px;min-height:30px'><span>a</span></div>", 40, 0},
      {"<div style='display:flex;overflow-x:auto'><span>a</span></div>", 0, 1},
      {"<div style='overflow:hidden'><div style='display:flex'><span>a</span></div></div>", 0, 2},
      {"<div><div style='display:flex'><span>a</span></div></div>", 0, 0},
      // An item that will not shrink, held in by the clipping parent: the row is cut at its edge.
      {"<div style='overflow:hidden'><div style='display:flex'><span style='flex-shrink:0'>a</span></div></div>", 0, 3},
      {"<div style='overflow:hidden'><div style='display:flex'><p><b style='flex:none'>a</b></p></div></div>", 0, 3},
      {"<div><div style='display:flex'><span style='flex-shrink:0'>a</span></div></div>", 0, 0},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    ASSERT_EQ(p.check(), "") << c.html;
    auto conts = items(p, IT_CONTAINER);
    ASSERT_EQ(conts.size(), 1u) << c.html;
    const BoxAttrs* b = (const BoxAttrs*)conts[0]->data;
    ASSERT_TRUE(b) << c.html;
    EXPECT_EQ(b->min_h, c.min_h) << c.html;
    EXPECT_EQ(b->clip_mode, c.clip) << c.html;
  }
}

}  // namespace

namespace {

// A positioned drawing turned a quarter keeps its box's centre, or its bottom-left corner with that origin.
TEST(HtmlBoxes, AQuarterTurnedPositionedDrawingKeepsItsCentre) {
  struct Case {
    const char* style;
    int left, top;
  } cases[] = {
      {"position:absolute;left:10px;top:10px;transform:rotate(90deg)", 20, 0},
      {"position:absolute;left:10px;top:10px;transform:rotate(90deg);transform-origin:bottom left", 10, -10},
      {"position:absolute;left:10px;top:10px", 10, 10},
      {"position:absolute;left:10%;transform:rotate(90deg)", 10, -32000},
  };
  for (const Case& k : cases) {
    Page p;
    p.parse(std::string("<svg width=40 height=20 viewBox='0 0 40 20' style='") + k.style +
            "'><rect width=4 height=4/></svg>");
    ASSERT_EQ(p.check(), "") << k.style;
    auto boxes = items(p, IT_BOX);
    ASSERT_EQ(boxes.size(), 1u) << k.style;
    const BoxAttrs* b = (const BoxAttrs*)boxes[0]->data;
    ASSERT_TRUE(b) << k.style;
    EXPECT_EQ(b->left, k.left) << k.style;
    EXPECT_EQ(b->top, k.top) << k.style;
  }
}

// A measured element carries its number on the item that makes its box; an inline element has none, so its
// texts and images carry it (the innermost measured inline element's), and a table cell carries its own.
TEST(HtmlBoxes, MeasuredElementsCarryTheirNumbers) {
  struct Case {
    const char* html;
    uint16_t in;      // the number on the text "in"
    uint16_t out;     // the number on the text "out"
    uint16_t cell;    // the number on the first cell, 0 without cells
  } cases[] = {
      {"<p>out <span data-kvbx=\"4\">in</span> out</p>", 4, 0, 0},
      {"<p><a href=x data-kvbx=\"5\"><b>in</b></a>out</p>", 5, 0, 0},
      {"<p><span data-kvbx=\"6\">a<em data-kvbx=\"7\">in</em></span>out</p>", 7, 0, 0},
      {"<div data-kvbx=\"8\">in</div><p>out</p>", 0, 0, 0},
      {"<table><tr><td data-kvbx=\"9\">in</td><td>out</td></tr></table>", 0, 0, 9},
      {"<table><tr><td><span data-kvbx=\"10\">in</span></td></tr></table><p>out</p>", 10, 0, 0},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    ASSERT_EQ(p.check(), "") << c.html;
    int in = -1, out = -1;
    for (LayoutItem* it : items(p, IT_TEXT)) {
      const std::string t(static_cast<const char*>(it->data), it->amount);
      if (t.find("in") != std::string::npos) in = it->box_id;
      if (t.find("out") != std::string::npos && out < 0) out = it->box_id;
    }
    EXPECT_EQ(in, c.in) << c.html;
    EXPECT_EQ(out, c.out) << c.html;
    auto cells = items(p, IT_CELL);
    EXPECT_EQ(cells.empty() ? 0 : cells[0]->box_id, c.cell) << c.html;
  }
  // Pictures: one in a measured span carries the span's number, a measured one in a line its own.
  Page p;
  p.parse("<p><span data-kvbx=\"12\"><img src=a.png width=20 height=10></span> "
          "<img data-kvbx=\"13\" src=b.png width=20 height=10> <img src=c.png width=20 height=10></p>");
  ASSERT_EQ(p.check(), "");
  std::vector<int> got;
  for (LayoutItem* it : items(p, IT_IMAGE)) got.push_back(it->box_id);
  EXPECT_EQ(got, (std::vector<int>{12, 13, 0}));
}

}  // namespace
