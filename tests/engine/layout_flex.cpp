// Flex rows and grids: flexible lengths on one line, free space and justification, percentage grids, template
// track sizing, and flex rows too narrow for their items.
#include "engine/layout_test.h"
#include "engine/layout_int.h"

using namespace kvlay;
using namespace lyi;

namespace {

// Cells of one row, each in its own column, with the given content minimum and maximum.
std::vector<Cell> row_cells(const std::vector<std::pair<int, int>>& minmax) {
  std::vector<Cell> v(minmax.size());
  for (size_t i = 0; i < v.size(); i++) {
    memset(&v[i], 0, sizeof(Cell));
    v[i].col = (int32_t)i, v[i].span = 1;
    v[i].mn = minmax[i].first, v[i].mx = minmax[i].second;
    v[i].fshrink = 100;
  }
  return v;
}

std::vector<int32_t> mins(const std::vector<Cell>& v) {
  std::vector<int32_t> m;
  for (const Cell& k : v) m.push_back(k.mn);
  return m;
}
std::vector<int32_t> maxs(const std::vector<Cell>& v) {
  std::vector<int32_t> m;
  for (const Cell& k : v) m.push_back(k.mx);
  return m;
}

std::vector<int32_t> flex(std::vector<Cell>& v, int32_t W) {
  std::vector<int32_t> out(v.size(), -1);
  const std::vector<int32_t> mn = mins(v), mx = maxs(v);
  EXPECT_TRUE(flex_spec(v.data(), (int32_t)v.size(), W, W, mn.data(), mx.data(), out.data()));
  return out;
}

TEST(LayoutFlex, FlexibleLengthsGrowAndShrinkByTheirFactors) {
  using V = std::vector<int32_t>;
  {
    // 400 px of free space over grow factors 1, 1, 2.
    auto v = row_cells({{10, 100}, {10, 100}, {10, 100}});
    v[0].fgrow = v[1].fgrow = 100, v[2].fgrow = 200;
    EXPECT_EQ(flex(v, 700), (V{200, 200, 300}));
  }
  {
    // Factors summing to 0.5 use only half of the free space.
    auto v = row_cells({{10, 100}, {10, 100}});
    v[0].fgrow = v[1].fgrow = 25;
    EXPECT_EQ(flex(v, 600), (V{200, 200}));
  }
  {
    // A grown item stops at its outer maximum; the rest goes to the others.
    auto v = row_cells({{10, 100}, {10, 100}});
    v[0].fgrow = v[1].fgrow = 100;
    v[0].max_outer = 150;
    EXPECT_EQ(flex(v, 600), (V{150, 450}));
  }
  {
    // Shrinking by factor × base; an item that would go below its minimum is frozen there.
    auto v = row_cells({{50, 300}, {50, 300}});
    EXPECT_EQ(flex(v, 400), (V{200, 200}));
    v[0].mn = 250;
    EXPECT_EQ(flex(v, 400), (V{250, 150}));
  }
  {
    // No grow factor: the items keep their hypothetical sizes; a pixel width is the base.
    auto v = row_cells({{10, 100}, {10, 100}});
    v[1].px = 40;
    EXPECT_EQ(flex(v, 600), (V{100, 40}));
  }
  {
    // A flex-basis keyword starts from the outer extra alone.
    auto v = row_cells({{0, 100}, {0, 100}});
    v[0].basis_kw = 1, v[0].outer = 20, v[0].fgrow = 100;
    EXPECT_EQ(flex(v, 300), (V{200, 100}));
  }
  // Not one item per column: not resolved here.
  auto v = row_cells({{10, 100}, {10, 100}});
  v[1].col = 0;
  int32_t out[2], mn[2] = {10, 10}, mx[2] = {100, 100};
  EXPECT_FALSE(flex_spec(v.data(), 2, 300, 300, mn, mx, out));
}

TEST(LayoutFlex, JustifySpaceSharesFreeSpace) {
  struct Case {
    int mode, n, free;
    std::vector<int32_t> extra;
    int32_t lead;
  } cases[] = {
      {3, 3, 90, {45, 45, 0}, 0},   // between
      {4, 3, 90, {30, 30, 0}, 15},  // around
      {5, 3, 80, {20, 20, 0}, 20},  // evenly
      {3, 1, 90, {0}, 0},           // between with one column: nothing
  };
  for (const Case& k : cases) {
    std::vector<int32_t> extra(k.n, 0);
    int32_t lead = 0;
    justify_space(k.mode, k.n, k.free, extra.data(), &lead);
    EXPECT_EQ(extra, k.extra) << "mode " << k.mode;
    EXPECT_EQ(lead, k.lead) << "mode " << k.mode;
  }
}

TEST(LayoutFlex, PercentageGridsTakeTheirShareOrStepAside) {
  auto grid = [](std::vector<int> pcts, int32_t W, std::vector<int32_t> min, std::vector<int32_t>* out) {
    std::vector<Cell> v = row_cells(std::vector<std::pair<int, int>>(pcts.size(), {0, 0}));
    for (size_t i = 0; i < v.size(); i++) v[i].pct = pcts[i];
    out->assign(v.size(), -1);
    return grid_pct(v.data(), (int32_t)v.size(), (int32_t)v.size(), W, min.data(), out->data());
  };
  std::vector<int32_t> w;
  ASSERT_TRUE(grid({25, 25, 50}, 400, {0, 0, 0}, &w));
  EXPECT_EQ(w, (std::vector<int32_t>{100, 100, 200}));
  EXPECT_TRUE(grid({34, 34, 34}, 300, {0, 0, 0}, &w)) << "2 % over is still taken";
  EXPECT_FALSE(grid({35, 34, 34}, 300, {0, 0, 0}, &w)) << "103 %";
  // A column below its minimum is raised; the other gives up what it has over its own.
  ASSERT_TRUE(grid({50, 50}, 200, {150, 20}, &w));
  EXPECT_EQ(w, (std::vector<int32_t>{150, 50}));
  // A column without a percentage leaves the grid to the other rules.
  std::vector<Cell> v = row_cells({{0, 0}, {0, 0}});
  v[0].pct = 50;
  int32_t mn[2] = {}, out[2];
  EXPECT_FALSE(grid_pct(v.data(), 2, 2, 200, mn, out));
}

// A template track list: "px" fixed, "fr" weights in hundredths, "a" auto, "%" in hundredths.
struct Track {
  int px, fr, pct, kind, fixed, max;
};
CssTracks tracks(std::initializer_list<Track> list) {
  CssTracks t{};
  for (const Track& k : list) {
    const int i = t.n_tracks++;
    t.min_px[i] = (uint16_t)k.px, t.fr[i] = (uint16_t)k.fr, t.pct[i] = (uint16_t)k.pct;
    t.track_kind[i] = (uint16_t)k.kind, t.fixed[i] = (uint16_t)k.fixed, t.max_px[i] = (uint16_t)k.max;
  }
  return t;
}
const Track PX100{100, 0, 0, 0, 1, 0}, FR1{0, 100, 0, 1, 0, 0}, FR2{0, 200, 0, 1, 0, 0}, AUTO{0, 0, 0, 3, 0, 0},
    PCT25{0, 0, 2500, 0, 0, 0}, MINMAX100_FR1{100, 100, 0, 0x10, 0, 0};

TEST(LayoutFlex, TemplateTracksAreSized) {
  struct Case {
    const char* what;
    CssTracks tr;
    std::vector<std::pair<int, int>> items;
    int32_t W;
    std::vector<int32_t> widths;
    int32_t leftover;
  } cases[] = {
      {"fixed and fr", tracks({PX100, FR1, FR2}), {{0, 0}, {0, 0}, {0, 0}}, 700, {100, 200, 400}, 0},
      {"auto tracks grow to their content", tracks({AUTO, AUTO}), {{50, 100}, {60, 200}}, 500, {100, 200}, 200},
      {"auto tracks share a narrow width", tracks({AUTO, AUTO}), {{50, 300}, {50, 300}}, 300, {150, 150}, 0},
      {"percentage", tracks({PCT25, FR1}), {{0, 0}, {0, 0}}, 400, {100, 300}, 0},
      {"a minmax minimum beats its fr share", tracks({MINMAX100_FR1, FR1}), {{0, 0}, {0, 0}}, 150, {100, 50}, 0},
      {"fr floor is the content minimum", tracks({FR1, FR1}), {{250, 250}, {0, 0}}, 300, {250, 50}, 0},
  };
  for (Case& k : cases) {
    std::vector<Cell> v = row_cells(k.items);
    std::vector<int32_t> out(v.size(), -1);
    int32_t left = -1;
    ASSERT_TRUE(grid_spec(&k.tr, v.data(), (int32_t)v.size(), (int32_t)v.size(), k.W, out.data(), &left)) << k.what;
    EXPECT_EQ(out, k.widths) << k.what;
    EXPECT_EQ(left, k.leftover) << k.what;
  }
  // 25 tracks, a zero width or a track it cannot classify: not sized.
  CssTracks many{};
  many.n_tracks = 25;
  std::vector<Cell> v = row_cells(std::vector<std::pair<int, int>>(25, {0, 0}));
  int32_t out[32], left, mn[32] = {}, before[32];
  for (int i = 0; i < 25; i++) out[i] = before[i] = 7;
  EXPECT_FALSE(grid_spec(&many, v.data(), 25, 25, 500, out, &left));
  grid_tracks(&many, v.data(), 0, 25, 500, mn, out);
  EXPECT_EQ(0, memcmp(out, before, 25 * sizeof(int32_t)));
  CssTracks two = tracks({PX100, FR1});
  EXPECT_FALSE(grid_spec(&two, v.data(), 2, 2, 0, out, &left));
  CssTracks odd = tracks({{0, 0, 0, 0x10, 0, 0}, FR1});
  EXPECT_FALSE(grid_spec(&odd, v.data(), 2, 2, 300, out, &left));
}

TEST(LayoutFlex, SpanningItemsWidenTheirTracks) {
  // One item over both auto tracks wants 300; a single item in the first wants 100.
  CssTracks tr = tracks({AUTO, AUTO});
  std::vector<Cell> v = row_cells({{100, 100}, {300, 300}});
  v[1].col = 0, v[1].span = 2, v[1].row = 1;
  int32_t out[2], left;
  ASSERT_TRUE(grid_spec(&tr, v.data(), 2, 2, 400, out, &left));
  EXPECT_EQ(out[0] + out[1], 300);
  EXPECT_GE(out[0], 100);
  EXPECT_EQ(left, 100);
  // The simpler sizing: a fixed track and two fr tracks over a row whose first cell spans two columns.
  CssTracks t3 = tracks({PX100, FR1, FR1});
  std::vector<Cell> c3 = row_cells({{0, 0}, {0, 0}});
  c3[0].span = 2, c3[1].col = 2;
  int32_t mn[3] = {}, w3[3] = {0, 0, 0};
  grid_tracks(&t3, c3.data(), 2, 3, 500, mn, w3);
  EXPECT_EQ(w3[0], 100);
  EXPECT_EQ(w3[1], 200);
  EXPECT_EQ(w3[2], 200);
}

// Containers of hand-built Documents.
struct FlexDoc : DocB {
  BoxAttrs* attrs(LayoutItem* it) {
    BoxAttrs* a = (BoxAttrs*)zone_calloc(zone, 1, sizeof(BoxAttrs));
    it->data = a;
    return a;
  }
  BoxAttrs* container(bool grid = false) {
    LayoutItem* it = add(IT_CONTAINER);
    bs.push_back(plain_block());
    it->style = (uint16_t)(bs.size() - 1);
    BoxAttrs* a = attrs(it);
    a->w_pct = 100, a->row = 1, a->grid = grid;
    add(IT_ROW);
    return a;
  }
  BoxAttrs* cell(const std::string& text, uint64_t bg) {
    BlockStyle b = plain_block();
    b.bg = bg;
    bs.push_back(b);
    LayoutItem* it = add(IT_CELL);
    it->style = (uint16_t)(bs.size() - 1);
    it->amount = 1;
    BoxAttrs* a = attrs(it);
    if (!text.empty()) this->text(text);
    add(IT_CELL_END);
    return a;
  }
  void close() {
    add(IT_ROW_END);
    add(IT_CONTAINER_END);
  }
  int32_t width(uint64_t bg) const {
    const Box* b = box(bg);
    return b ? b->x1 - b->x0 + 1 : -1;
  }
};

TEST(LayoutFlex, FlexRowsGrowJustifyAndCentre) {
  {
    // Two growing items share the row after their content (8 px a byte).
    FlexDoc d;
    d.container();
    d.cell("aaaa", 0x01)->grow = 1;
    d.cell("bbbbbbbb", 0x02)->flex_grow = 300;
    d.close();
    ASSERT_TRUE(d.layout(metrics(400)));
    // 32 and 64 px of content, 304 px free at 1 : 3.
    EXPECT_EQ(d.box(0x01)->x0, 0);
    EXPECT_EQ(d.width(0x01), 32 + 76);
    EXPECT_EQ(d.box(0x02)->x0, 32 + 76);
    EXPECT_EQ(d.width(0x02), 64 + 228);
  }
  {
    // Space around three fixed items, and the same row with the column gap.
    FlexDoc d;
    BoxAttrs* a = d.container();
    a->align = 4;
    for (uint64_t bg : {0x01, 0x02, 0x03}) d.cell("", bg)->w = 100;
    d.close();
    ASSERT_TRUE(d.layout(metrics(390)));
    // 90 px free: 30 after the first two columns, 15 before the first.
    EXPECT_EQ(d.box(0x01)->x0, 15);
    EXPECT_EQ(d.box(0x02)->x0, 145);
    EXPECT_EQ(d.box(0x03)->x0, 275);
    EXPECT_EQ(d.width(0x02), 100);
  }
  {
    // An item with both margins auto takes half of the free space before it.
    FlexDoc d;
    d.container();
    d.cell("", 0x01)->w = 100;
    BoxAttrs* m = d.cell("", 0x02);
    m->w = 100, m->auto_m = 2;
    d.close();
    ASSERT_TRUE(d.layout(metrics(400)));
    EXPECT_EQ(d.box(0x02)->x0, 100 + 100);
  }
}

TEST(LayoutFlex, ASqueezedFlexRowStacksItsItems) {
  // Three unbreakable 120 px words leave 40 px to an item that wants 300: every item gets a row of its own.
  FlexDoc d;
  d.container();
  for (uint64_t bg : {0x01, 0x02, 0x03}) d.cell("aaaaaaaaaaaaaa", bg);
  std::string words;
  for (int i = 0; i < 18; i++) words += "bb ";
  d.cell(words, 0x04);
  d.close();
  ASSERT_TRUE(d.layout(metrics(400)));
  int32_t y = -1;
  for (uint64_t bg : {0x01, 0x02, 0x03, 0x04}) {
    const Box* b = d.box(bg);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->x0, 0);
    EXPECT_EQ(b->x1 - b->x0 + 1, 400);
    EXPECT_GT(b->y0, y);
    y = b->y0;
  }
}

TEST(LayoutFlex, GridColumnsOfAFixedWidthKeepItAndTheOthersShareTheRest) {
  FlexDoc d;
  BoxAttrs* g = d.container(true);
  g->row = 0;
  d.cell("x", 0x01)->w = 100;
  d.cell("y", 0x02);
  d.cell("z", 0x03);
  d.close();
  ASSERT_TRUE(d.layout(metrics(400)));
  EXPECT_EQ(d.width(0x01), 100);
  EXPECT_EQ(d.box(0x02)->x0, 100);
  // The others keep the proportions the automatic layout gave them (27 and 29) over the 300 px left.
  EXPECT_EQ(d.width(0x02), 27 * 300 / 56);
  EXPECT_EQ(d.width(0x02) + d.width(0x03), 300);
  EXPECT_EQ(d.box(0x03)->x1, 399);
}

TEST(LayoutFlex, GridTemplateTracksPlaceTheCells) {
  FlexDoc d;
  BoxAttrs* g = d.container(true);
  CssTracks* tr = (CssTracks*)zone_calloc(d.zone, 1, sizeof(CssTracks));
  *tr = tracks({PX100, FR1, FR2});
  g->tracks = tr;
  g->gap = 11;  // 10 px between columns
  for (uint64_t bg : {0x01, 0x02, 0x03}) d.cell("x", bg);
  d.close();
  ASSERT_TRUE(d.layout(metrics(420)));
  // 400 px of tracks after the gaps: 100, 100, 200.
  EXPECT_EQ(d.box(0x01)->x0, 0);
  EXPECT_EQ(d.width(0x01), 100);
  EXPECT_EQ(d.box(0x02)->x0, 110);
  EXPECT_EQ(d.width(0x02), 100);
  EXPECT_EQ(d.box(0x03)->x0, 220);
  EXPECT_EQ(d.width(0x03), 200);
}

}  // namespace

namespace {

// A grid child of an inline flex row keeps its place in the row, its columns side by side within it.
TEST(LayoutFlex, AGridInAFlexRowStaysInTheRow) {
  kvhtml::Page p;
  p.parse("<span style='display:inline-flex'><div style='display:grid;grid-template-columns:1fr 1fr'>"
          "<div>aa</div><div>bb</div></div><div>cc</div></span>");
  ASSERT_EQ(p.check(), "");
  Layout lay{};
  FontMetrics fm = metrics();
  ASSERT_TRUE(layout_doc(p.zone, p.doc, &fm, &lay));
  const Frag *a = nullptr, *b = nullptr, *c = nullptr;
  for (int i = 0; i < lay.nfrags; i++) {
    const std::string t(lay.frags[i].text ? lay.frags[i].text : "", lay.frags[i].len);
    if (t == "aa") a = &lay.frags[i];
    if (t == "bb") b = &lay.frags[i];
    if (t == "cc") c = &lay.frags[i];
  }
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->y, b->y);
  EXPECT_EQ(b->y, c->y);
  EXPECT_LT(a->x, b->x);
  EXPECT_LT(b->x, c->x);
  layout_free(&lay);
}

}  // namespace

namespace {

// The x of each named run of a laid-out page.
std::vector<int> xs_of(const std::string& html, const std::vector<std::string>& texts) {
  kvhtml::Page p;
  p.parse(html);
  EXPECT_EQ(p.check(), "");
  Layout lay{};
  FontMetrics fm = metrics();
  std::vector<int> out(texts.size(), -1);
  if (!layout_doc(p.zone, p.doc, &fm, &lay)) return out;
  for (int i = 0; i < lay.nfrags; i++)
    for (size_t k = 0; k < texts.size(); k++)
      if (lay.frags[i].text && std::string(lay.frags[i].text, lay.frags[i].len) == texts[k]) out[k] = lay.frags[i].x;
  layout_free(&lay);
  return out;
}

// A wrapping flex row of inline blocks shares its width as Chromium does: one growing item beside fixed ones takes
// what they leave; growing items alone share the free space over their contents, or take equal shares from a zero
// basis, gaps included.
TEST(LayoutFlex, WrappingRowsShareTheirWidthEqually) {
  struct Case {
    const char* items;
    std::vector<int> x;  // of aa, bb, cc from the row's left
  } cases[] = {
      {"<div style='flex-grow:1'>aa</div><div style='width:100px'>bb</div>", {0, 500}},
      {"<div style='width:100px'>aa</div><div style='flex-grow:1'>bb</div>", {0, 110}},
      {"<div style='width:100px'>aa</div><div style='flex-grow:1'>bb</div><div style='width:50px'>cc</div>",
       {0, 110, 550}},
      {"<div style='flex-grow:1'>aa</div><div style='flex-grow:1'>bb</div><div style='flex-grow:1'>cc</div>",
       {0, 203, 406}},
      {"<div style='flex-grow:1'>aa</div><div style='flex-grow:1'>bb<b>xxxxxx</b></div><div style='flex-grow:1'>cc</div>",
       {0, 187, 423}},
      {"<div style='flex:1'>aa</div><div style='flex:1'>bb<b>xxxxxx</b></div><div style='flex:1'>cc</div>", {0, 203, 406}},
  };
  for (const Case& k : cases) {
    const std::string html = std::string("<div style='width:600px'><span style='display:inline-flex;flex-wrap:wrap;"
                                         "gap:10px;width:600px'>") + k.items + "</span></div>";
    std::vector<std::string> names = {"aa", "bb", "cc"};
    names.resize(k.x.size());
    std::vector<int> got = xs_of(html, names);
    ASSERT_EQ(got.size(), k.x.size());
    for (size_t i = 0; i < k.x.size(); i++) EXPECT_NEAR(got[i] - got[0], k.x[i], 1) << k.items << " item " << i;
  }
}

}  // namespace

namespace {

// The items of an inline flex row stretch to the row's height as Chromium draws them: the shorter item's
// background reaches the taller one's bottom; an item aligned on its own or one with a height keeps its size.
TEST(LayoutFlex, RowItemsStretchToTheRowHeight) {
  struct Case {
    const char* second;  // the style of the one-line item beside a three-line one
    int height;          // of its background
  } cases[] = {
      {"", 60},
      {"align-self:flex-start", 20},
      {"height:30px", 30},
  };
  for (const Case& k : cases) {
    kvhtml::Page p;
    p.parse(std::string("<body style='margin:0'><span style='display:inline-flex'>"
                        "<div style='background:#f00'>a<br>b<br>c</div><div style='background:#00f;") +
            k.second + "'>d</div></span>");
    ASSERT_EQ(p.check(), "") << k.second;
    Layout lay{};
    FontMetrics fm = metrics();
    ASSERT_TRUE(layout_doc(p.zone, p.doc, &fm, &lay));
    const Box *red = nullptr, *blue = nullptr;
    for (int i = 0; i < lay.nboxes; i++) {
      if ((lay.boxes[i].color & 0xffffff) == 0xff0000) red = &lay.boxes[i];
      if ((lay.boxes[i].color & 0xffffff) == 0x0000ff) blue = &lay.boxes[i];
    }
    ASSERT_TRUE(red && blue) << k.second;
    EXPECT_EQ(red->y1 - red->y0, 60) << k.second;
    EXPECT_EQ(blue->y0, red->y0) << k.second;
    EXPECT_EQ(blue->y1 - blue->y0, k.height) << k.second;
    layout_free(&lay);
  }
}

}  // namespace
