// Scrolling panes and their bars, multi-column balancing and the ellipsis at a right edge.
#include "engine/layout_test.h"

using namespace kvlay;

namespace {

// The tests find a painted box by its background colour, so these must equal the bar colours the
// layout paints, and each box a test looks up needs a colour of its own.
constexpr uint64_t THUMB = 0x9a9a9a, TRACK = 0xe4e4e4;

// A block of the given height that scrolls, holding `lines` lines of text.
void scroller(DocB& d, int lines, int h = 100) {
  BlockStyle b = plain_block();
  // The fixed height is what lets content overflow: lines are 16 px high, so a pane of 100 px
  // overflows from the seventh line on.
  b.h = (int16_t)h, b.h_fixed = 1, b.scroll_ctx = 1, b.bg = 0x000010;
  d.block(b);
  for (int i = 0; i < lines; i++) {
    d.text("line" + std::to_string(i));
    d.add(IT_BREAK);
  }
  d.end();
  // This text shows how much room the block takes in the flow: its own height, whatever the
  // content inside measures.
  d.text("after");
}

TEST(LayoutClip, ScrollingPanesKeepWhatTheyShow) {
  {
    DocB d;
    scroller(d, 25);  // 400 px of content in 100
    ASSERT_TRUE(d.layout(metrics(400)));
    ASSERT_EQ(d.lay.npanes, 1);
    const PaneRecord& p = d.lay.panes[0];
    EXPECT_EQ(p.content_h, 400);
    EXPECT_EQ(p.scroll, 0);
    EXPECT_EQ(p.y0, 0);
    EXPECT_EQ(p.y1, 100);
    EXPECT_NE(d.frag("line0"), nullptr);
    EXPECT_NE(d.frag("line5"), nullptr);
    // line7 would start at 7 × 16 = 112, past the pane's bottom at 100, while line5 ends at 96.
    // line6 straddles the edge and is left unchecked.
    EXPECT_EQ(d.frag("line7"), nullptr) << "below the pane";
    EXPECT_EQ(d.frag("after")->y, 100);
    const Box *thumb = d.box(THUMB), *track = d.box(TRACK);
    ASSERT_TRUE(thumb && track);
    // The thumb takes the visible share of the track: 100 × 100 / 400 = 25.
    EXPECT_EQ(thumb->y1 - thumb->y0, 25);
    EXPECT_EQ(thumb->y0, 0);
    // x1 is the last pixel inside the box, so 394 to 399 is a bar 6 px wide; y1 is one past the
    // last row, so heights need no + 1.
    EXPECT_EQ(track->x1, 399);
    EXPECT_EQ(track->x0, 394);
  }
  {
    // The tab's pane-scroll table moves the pane's content up.
    DocB d;
    scroller(d, 25);
    // Entries go by pane index; 300 is the furthest useful scroll, 400 of content less the 100
    // shown.
    int16_t table[1] = {300};
    FontMetrics fm = metrics(400);
    fm.pane_scroll = table, fm.pane_scroll_n = 1;
    ASSERT_TRUE(d.layout(fm));
    EXPECT_EQ(d.lay.panes[0].scroll, 300);
    EXPECT_EQ(d.frag("line0"), nullptr);
    ASSERT_NE(d.frag("line20"), nullptr);
    EXPECT_EQ(d.frag("line20")->y, 20 * 16 - 300);
    EXPECT_EQ(d.box(THUMB)->y0, 75) << "the thumb at the end of its track";
  }
  {
    // A tall content gives the thumb its least height of 12.
    DocB d;
    scroller(d, 625);
    ASSERT_TRUE(d.layout(metrics(400)));
    // 625 lines × 16 px. A proportional thumb would be 100 × 100 / 10000 = 1 px, hence the
    // minimum.
    EXPECT_EQ(d.lay.panes[0].content_h, 10000);
    EXPECT_EQ(d.box(THUMB)->y1 - d.box(THUMB)->y0, 12);
  }
  {
    // Content that fits makes no pane.
    DocB d;
    // 5 × 16 = 80 px, under the height of 100.
    scroller(d, 5);
    ASSERT_TRUE(d.layout(metrics(400)));
    EXPECT_EQ(d.lay.npanes, 0);
  }
}

TEST(LayoutClip, APositionedBoxScrolledToTheEnd) {
  DocB d;
  d.bs.push_back(plain_block());
  d.bs.back().bg = 0x01;
  LayoutItem* it = d.add(IT_BOX);
  it->amount = 3;
  it->style = (uint16_t)(d.bs.size() - 1);
  BoxAttrs* a = (BoxAttrs*)zone_calloc(d.zone, 1, sizeof(BoxAttrs));
  a->left = a->top = 0, a->right = a->bottom = -32000;
  // No pane-scroll table is passed in this test, so the scroll of 300 checked below comes from the
  // -1 here: 25 × 16 - 100.
  a->w = 200, a->h = 100, a->edges = 1, a->scroll = 1, a->scroll_top = -1;
  it->data = a;
  for (int i = 0; i < 25; i++) {
    d.text("row" + std::to_string(i));
    d.add(IT_BREAK);
  }
  d.add(IT_BOX_END);
  ASSERT_TRUE(d.layout(metrics(400)));
  ASSERT_EQ(d.lay.npanes, 1);
  EXPECT_EQ(d.lay.panes[0].scroll, 300);
  EXPECT_EQ(d.frag("row0"), nullptr);
  ASSERT_NE(d.frag("row24"), nullptr);
  // 384 - 300 = 84, so the last line ends exactly at the box's bottom edge of 100.
  EXPECT_EQ(d.frag("row24")->y, 24 * 16 - 300);
}

TEST(LayoutClip, ACellOfAGivenHeightScrollsItsScrollingContent) {
  DocB d;
  d.bs.push_back(plain_block());
  LayoutItem* t = d.add(IT_CONTAINER);
  t->style = (uint16_t)(d.bs.size() - 1);
  d.add(IT_ROW);
  d.bs.push_back(plain_block());
  d.bs.back().bg = 0x02;
  LayoutItem* cell = d.add(IT_CELL);
  cell->style = (uint16_t)(d.bs.size() - 1);
  cell->amount = 1;
  BoxAttrs* a = (BoxAttrs*)zone_calloc(d.zone, 1, sizeof(BoxAttrs));
  a->h = 150;
  cell->data = a;
  BlockStyle sc = plain_block();
  // The scrolling block has no height of its own; its 20 lines need 320 px and the pane is bounded
  // by the cell's 150.
  sc.scroll_ctx = 1;
  d.block(sc);
  for (int i = 0; i < 20; i++) {
    d.text("item" + std::to_string(i));
    d.add(IT_BREAK);
  }
  d.end();
  d.add(IT_CELL_END);
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  d.text("after");
  ASSERT_TRUE(d.layout(metrics(400)));
  ASSERT_EQ(d.lay.npanes, 1);
  EXPECT_EQ(d.lay.panes[0].y1 - d.lay.panes[0].y0, 150);
  EXPECT_NE(d.frag("item0"), nullptr);
  EXPECT_EQ(d.frag("item19"), nullptr);
  const Box* c = d.box(0x02);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->y1 - c->y0, 150) << "the row takes the cell's height";
  EXPECT_GE(d.frag("after")->y, c->y1);
}

TEST(LayoutClip, MultiColumnBlocksBalanceTheirBands) {
  {
    // Two unbreakable bands of 50 and 60 px in two columns: one band each, 60 px high.
    DocB d;
    BlockStyle mc = plain_block();
    mc.cols = 2, mc.col_gap = 20, mc.bg = 0x000010;
    d.block(mc);
    for (int h : {50, 60}) {
      BlockStyle b = plain_block();
      // The height doubles as the colour, so box(50) and box(60) find the two bands.
      b.h = (int16_t)h, b.h_fixed = 1, b.bg = (uint64_t)h;
      d.block(b);
      d.end();
    }
    d.end();
    d.text("after");
    ASSERT_TRUE(d.layout(metrics(420)));
    const Box *a = d.box(50), *b = d.box(60);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->x0, 0);
    EXPECT_EQ(a->y0, 0);
    EXPECT_EQ(b->x0, 200 + 20) << "the second column";
    EXPECT_EQ(b->y0, 0);
    // Column width is (420 - 20) / 2 = 200.
    EXPECT_EQ(b->x1 - b->x0 + 1, 200);
    EXPECT_EQ(d.frag("after")->y, 60);
  }
  {
    // Ten lines in three columns: four, three and three... balanced to the shortest height that fits.
    DocB d;
    BlockStyle mc = plain_block();
    // Columns fill in order. At 48 px three columns hold nine lines, one too few; at 64 px they
    // take w0 to w3, w4 to w7, then w8 and w9.
    mc.cols = 3, mc.col_gap = 0;
    d.block(mc);
    for (int i = 0; i < 10; i++) {
      d.text("w" + std::to_string(i));
      d.add(IT_BREAK);
    }
    d.end();
    d.text("after");
    ASSERT_TRUE(d.layout(metrics(300)));
    EXPECT_EQ(d.frag("w0")->x, 0);
    EXPECT_EQ(d.frag("w3")->x, 0);
    EXPECT_EQ(d.frag("w4")->x, 100);
    EXPECT_EQ(d.frag("w4")->y, 0);
    EXPECT_EQ(d.frag("w8")->x, 200);
    EXPECT_EQ(d.frag("w9")->y, 16);
    EXPECT_EQ(d.frag("after")->y, 64);
  }
}

// Dots are 2 px wide, every other byte 8.
int32_t narrow_dots(const char* t, int32_t len, uint16_t, void*) {
  int32_t w = 0;
  for (int32_t i = 0; i < len; i++) w += t[i] == '.' ? 2 : 8;
  return w;
}

TEST(LayoutClip, TextCutAtTheRightEdgeEndsInAnEllipsis) {
  struct Case {
    int width;
    const char* text;
    const char* shown;
  } cases[] = {
      {35, "abcdef", "abc..."},   // 8 × 3 + 6 fits in 35, 8 × 4 + 6 does not
      {48, "abcdef", "abcdef"},   // fits: untouched
      {40, "abcdef", "abcd..."},
  };
  for (const Case& k : cases) {
    DocB d;
    BlockStyle b = plain_block();
    // Without nowrap the text could break onto another line instead of being cut at the edge.
    b.w = (int16_t)k.width, b.nowrap_kids = 1;
    d.block(b);
    d.text(k.text);
    d.end();
    FontMetrics fm = metrics(400);
    fm.measure = narrow_dots;
    ASSERT_TRUE(d.layout(fm));
    ASSERT_GE(d.lay.nfrags, 1);
    const Frag& f = d.lay.frags[0];
    EXPECT_EQ(std::string(f.text, f.len), k.shown) << k.width;
    // Untouched text is skipped because the formula counts three trailing dots: "abcd..." is 8 × 4
    // + 6 = 38, within 40.
    if (strcmp(k.shown, k.text) != 0) EXPECT_EQ(f.w, 8 * (int)(strlen(k.shown) - 3) + 6) << k.width;
  }
}

}  // namespace
