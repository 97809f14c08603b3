// Tables: rows and columns, column widths from the cells' content, spacing, row heights, vertical alignment
// and the limits on columns and nesting.
#include "engine/layout_test.h"

using namespace kvlay;

namespace {

// Builds tables as a flat item list: table() opens a container that the test closes itself, rows
// are added by hand, and cell() adds a whole cell.
struct TableDoc : DocB {
  // Gives an item a fresh zeroed struct and replaces the one it had. Calling it twice for one
  // item, or after table() with a spacing, loses the earlier values; keep the returned pointer to
  // set several fields.
  BoxAttrs* attrs(LayoutItem* it) {
    BoxAttrs* a = (BoxAttrs*)zone_calloc(zone, 1, sizeof(BoxAttrs));
    it->data = a;
    return a;
  }
  // Leaves the container open. A `spacing1` of 1 means no spacing, while 0 keeps the default 2 px
  // edges and gaps, so attributes are attached only when it is set.
  LayoutItem* table(uint64_t bg = 0xff000000ull, int spacing1 = 0) {
    BlockStyle b = plain_block();
    b.bg = bg;
    bs.push_back(b);
    LayoutItem* it = add(IT_CONTAINER);
    it->style = (uint16_t)(bs.size() - 1);
    if (spacing1) attrs(it)->spacing1 = (int16_t)spacing1;
    return it;
  }
  // Adds a closed cell and returns its start item, so attributes can still be attached before
  // layout. `valign` is 0 for middle, 1 for top, 2 for bottom and 3 for stretching the content;
  // `span` goes into the item's amount.
  LayoutItem* cell(const std::string& text, uint64_t bg, uint8_t valign = 1, uint16_t span = 1) {
    BlockStyle b = plain_block();
    b.bg = bg, b.valign = valign;
    bs.push_back(b);
    LayoutItem* it = add(IT_CELL);
    it->style = (uint16_t)(bs.size() - 1);
    it->amount = span;
    if (!text.empty()) this->text(text);
    add(IT_CELL_END);
    return it;
  }
};

TEST(LayoutTable, CellsSitInColumnsWithSpacingAndAlignInTheirRow) {
  TableDoc d;
  d.table(0x000010);
  d.add(IT_ROW);
  d.cell("ab", 0x01);
  d.cell("abcd abcd abcd", 0x02, 2);  // bottom aligned
  d.add(IT_ROW_END);
  d.add(IT_ROW);
  d.cell("x", 0x03, 0);  // middle
  LayoutItem* tall = d.cell("y", 0x04);
  // The given 60 px are the cell's whole height, paddings included, and they set the height of the
  // row for its neighbour too.
  d.attrs(tall)->h = 60;
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  d.text("after");
  ASSERT_TRUE(d.layout(metrics(800)));
  const Box *t = d.box(0x10), *a = d.box(0x01), *b = d.box(0x02), *x = d.box(0x03), *yb = d.box(0x04);
  ASSERT_TRUE(t && a && b && x && yb);
  // Edge 2, gap 2, padding 2: column 0 is 2 + 16 + 2 wide, column 1 2 + 112 + 2.
  EXPECT_EQ(a->x0, 2);
  EXPECT_EQ(a->x1 - a->x0 + 1, 20);
  EXPECT_EQ(b->x0, 2 + 20 + 2);
  EXPECT_EQ(b->x1 - b->x0 + 1, 116);
  EXPECT_EQ(t->x1 - t->x0 + 1, 2 + 20 + 2 + 116 + 2);
  EXPECT_EQ(a->y0, 2);
  // One 16 px line and 2 px of padding above and below.
  EXPECT_EQ(a->y1 - a->y0, 20);
  EXPECT_EQ(d.frag("abcd")->x, b->x0 + 2);
  // Second row: 60 px high; the middle cell's text moves down by half the spare height.
  EXPECT_EQ(x->y0, a->y1 + 2);
  EXPECT_EQ(yb->y1 - yb->y0, 60);
  EXPECT_EQ(x->y1, yb->y1);
  // The cell needs 20 px of the row's 60, so its text moves down by 20 from the top padding.
  EXPECT_EQ(d.frag("x")->y, x->y0 + 2 + (60 - 20) / 2);
  EXPECT_EQ(d.frag("y")->y, yb->y0 + 2);
  EXPECT_EQ(t->y1, yb->y1 + 2);
  EXPECT_GE(d.frag("after")->y, t->y1);
}

// The table's 200 px lie between the columns' minimum sum of 100 and maximum sum of 380. Each
// column gets its minimum, its longest word, and a share of the other 100 px: 20 for the first and
// 80 for the second.
TEST(LayoutTable, UnspecifiedColumnsShareBetweenMinimumAndMaximum) {
  TableDoc d;
  BoxAttrs* ta = d.attrs(d.table());
  ta->spacing1 = 1;  // spacing 0: no gap, no edge
  ta->w = 200;
  d.add(IT_ROW);
  // 1 px paddings: minima 48 + 2, maxima 104 + 2 and 272 + 2.
  for (const char* t : {"aaaaaa aaaaaa", "bbbbbb bbbbbb bbbbbb bbbbbb bbbbbb"}) {
    BoxAttrs* a = d.attrs(d.cell(t, std::string(t)[0] == 'a' ? 0x01 : 0x02));
    // `own_pad` makes the cell use its own paddings in place of the table's 2 px; these two add 1
    // px each to the width.
    a->own_pad = 1, a->pad[0] = a->pad[1] = 1;
  }
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  ASSERT_TRUE(d.layout(metrics(800)));
  const Box *a = d.box(0x01), *b = d.box(0x02);
  ASSERT_TRUE(a && b);
  // 200 px shared in proportion to max − min: 50 + 56 × 100 / 280 and 50 + 224 × 100 / 280.
  EXPECT_EQ(a->x0, 0);
  EXPECT_EQ(a->x1 - a->x0 + 1, 70);
  EXPECT_EQ(b->x0, 70);
  EXPECT_EQ(b->x1 - b->x0 + 1, 130);
  EXPECT_EQ(a->y0, 0);
}

TEST(LayoutTable, LimitsKeepTheContent) {
  // 40 cells in a row: 32 columns; the rest are laid out in the flow below the table.
  TableDoc d;
  d.table();
  d.add(IT_ROW);
  // The letter tells the cells that get a column ("c") from those past the limit ("o"); the
  // colours number them from 0x100.
  for (int i = 0; i < 40; i++) d.cell(i < 32 ? "c" : "o", 0x100 + i);
  d.add(IT_CONTAINER_END);  // no row end: the container end closes the row
  ASSERT_TRUE(d.layout(metrics(2000)));
  int32_t cells = 0, over = 0, bottom = 0;
  // Leaves `bottom` at the lower edge of the last cell found, which the overflow text must not
  // start above.
  for (int32_t i = 0; i < d.lay.nboxes; i++)
    if (d.lay.boxes[i].color >= 0x100 && d.lay.boxes[i].color < 0x100 + 32) cells++, bottom = d.lay.boxes[i].y1;
  for (int32_t i = 0; i < d.lay.nfrags; i++)
    if (d.lay.frags[i].len == 1 && d.lay.frags[i].text[0] == 'o') {
      over++;
      EXPECT_GE(d.lay.frags[i].y, bottom);
    }
  EXPECT_EQ(cells, 32);
  EXPECT_EQ(over, 8);
  // A cell height from 4000 on does not raise the row.
  TableDoc h;
  h.table();
  h.add(IT_ROW);
  // The height is ignored, not cut to a maximum: the cell keeps the 20 px of its line and
  // paddings.
  h.attrs(h.cell("z", 0x01))->h = 5000;
  h.add(IT_ROW_END);
  h.add(IT_CONTAINER_END);
  ASSERT_TRUE(h.layout());
  EXPECT_EQ(h.box(0x01)->y1 - h.box(0x01)->y0, 20);
}

// Fourteen tables, each in the cell of the one before. Twelve are laid out as tables, and each
// moves the text right by a 2 px edge and a 2 px padding, 48 px in all. The inner two add nothing,
// but their text must survive.
TEST(LayoutTable, DeepNestingLeavesTheInnerContentInTheFlow) {
  TableDoc d;
  for (int i = 0; i < 14; i++) {
    d.table();
    d.add(IT_ROW);
    // Added directly because cell() would close the cell at once and leave no place for the next
    // table.
    d.add(IT_CELL);
  }
  d.text("deep");
  // The ends come in the reverse order of the starts, once for each level.
  for (int i = 0; i < 14; i++) {
    d.add(IT_CELL_END);
    d.add(IT_ROW_END);
    d.add(IT_CONTAINER_END);
  }
  d.text("after");
  ASSERT_TRUE(d.layout());
  const Frag *deep = d.frag("deep"), *after = d.frag("after");
  ASSERT_TRUE(deep && after);
  EXPECT_EQ(deep->x, 12 * 4) << "inside twelve tables' edges and paddings, the rest left to the flow";
  EXPECT_GT(after->y, deep->y);
}

TEST(LayoutTable, ANestedTableGivesItsOwnWidthsToShrinkToFit) {
  // A float sized by its content holds a two-column table: the float is as wide as the table's columns.
  TableDoc d;
  d.bs.push_back(plain_block());
  d.bs.back().bg = 0x000020;
  LayoutItem* f = d.add(IT_BOX);
  // Amount 1 makes the box a left float. It gets no attributes and so no width, which leaves its
  // size to the table inside.
  f->amount = 1;
  f->style = (uint16_t)(d.bs.size() - 1);
  d.table();
  d.add(IT_ROW);
  d.cell("aaaa", 0x01);
  d.cell("bbbbbbbb", 0x02);
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  d.add(IT_BOX_END);
  ASSERT_TRUE(d.layout(metrics(800)));
  const Box *fl = d.box(0x20), *a = d.box(0x01), *b = d.box(0x02);
  ASSERT_TRUE(fl && a && b);
  // Edges 2, gap 2, paddings 2: 2 + 36 + 2 + 68 + 2, and 2 for the text.
  EXPECT_EQ(fl->x1 - fl->x0 + 1, 110 + 2);
  EXPECT_EQ(a->x1 - a->x0 + 1, 36);
  EXPECT_EQ(b->x0, a->x1 + 1 + 2);
  EXPECT_EQ(b->y0, a->y0) << "one row";
}

// Three cells of 150 px need 450 in a line of 400. In this mode they keep their widths and the
// excess is cut off, instead of the cells shrinking to fit.
TEST(LayoutTable, AHorizontallyScrollingRowIsCutAtTheLineEnd) {
  TableDoc d;
  BoxAttrs* ta = d.attrs(d.table());
  ta->row = 1, ta->clip_mode = 1, ta->w_pct = 100;
  d.add(IT_ROW);
  for (int i = 0; i < 3; i++) d.attrs(d.cell("cccc", 0x01 + i))->w = 150;
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  ASSERT_TRUE(d.layout(metrics(400)));
  // The third cell starts at 300 and is cut at 400; nothing reaches past the line.
  const Box* third = d.box(0x03);
  ASSERT_NE(third, nullptr);
  for (int32_t i = 0; i < d.lay.nfrags; i++) EXPECT_LE(d.lay.frags[i].x + d.lay.frags[i].w, 400);
  for (int32_t i = 0; i < d.lay.nboxes; i++)
    if (d.lay.boxes[i].color != 0xfc000000ull) EXPECT_LE(d.lay.boxes[i].x1, 399);
}

// The first column asks for half the table but needs just 8 px, while the second needs 104. The
// table grows until both hold: 104 must be the other 50 %, so the first column gets 104 as well.
TEST(LayoutTable, PercentageColumnsWidenANarrowTableAndOffsetCellsMove) {
  TableDoc d;
  BoxAttrs* ta = d.attrs(d.table());
  ta->spacing1 = 1;  // no gap, no edge
  d.add(IT_ROW);
  BoxAttrs* half = d.attrs(d.cell("a", 0x01));
  // `own_pad` with the zeroed paddings removes the default 2 px, so the column widths are the bare
  // text widths.
  half->w_pct = 50, half->own_pad = 1;
  BoxAttrs* other = d.attrs(d.cell("bbbbbbbbbbbbb", 0x02));  // 104 px
  other->own_pad = 1;
  d.add(IT_ROW_END);
  d.add(IT_ROW);
  LayoutItem* moved = d.cell("m", 0x03);
  // Relative offsets of a cell come from its style, not its attributes: 5 px right and 7 px down.
  d.bs[moved->style].rel[0] = 5, d.bs[moved->style].rel[1] = 7;
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  ASSERT_TRUE(d.layout(metrics(800)));
  // The other column's 104 px must be the other half: the table is 208 wide.
  const Box *a = d.box(0x01), *b = d.box(0x02), *m = d.box(0x03);
  ASSERT_TRUE(a && b && m);
  EXPECT_EQ(a->x1 - a->x0 + 1, 104);
  EXPECT_EQ(b->x1 - b->x0 + 1, 104);
  EXPECT_EQ(m->x0, 5);
  EXPECT_EQ(m->y0, a->y1 + 7);
  // A cell moved by offsets paints above the cells that stay in place.
  EXPECT_GT(m->layer, a->layer);
  EXPECT_EQ(d.frag("m")->x, 5 + 2);
}

// With nothing to show in its cells the whole table collapses. Otherwise the default edges and
// paddings would push "below" further down than the one 16 px line.
TEST(LayoutTable, EmptyUndecoratedCellsTakeNoRoom) {
  TableDoc d;
  d.text("above");
  d.table();
  d.add(IT_ROW);
  d.cell("", 0xff000000ull);
  d.cell("", 0xff000000ull);
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  d.text("below");
  ASSERT_TRUE(d.layout());
  EXPECT_EQ(d.frag("below")->y, d.frag("above")->y + 16) << "no edges or paddings between the lines";
}

TEST(LayoutTable, AContainerWithoutCellsKeepsItsContent) {
  TableDoc d;
  d.table();
  d.add(IT_ROW);
  // Text directly in a row, with no cell around it, has no column to go to and must still be laid
  // out.
  d.text("loose");
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  ASSERT_TRUE(d.layout());
  EXPECT_NE(d.frag("loose"), nullptr);
}

}  // namespace

namespace {

// A row of a tall cell (60 px) and a stretching cell holding the given blocks.
struct StretchRow : TableDoc {
  // Builds the whole table. The first cell fixes the row at 60 px, so the second has spare height
  // to give away. With `own_height` each block has a fixed 10 px height.
  explicit StretchRow(int blocks, bool own_height = false) {
    BoxAttrs* ta = attrs(table());
    ta->spacing1 = 1;
    add(IT_ROW);
    LayoutItem* tall = cell("t", 0x01);
    attrs(tall)->h = 60;
    BlockStyle cb = plain_block();
    cb.valign = 3;
    bs.push_back(cb);
    // Opened by hand because cell() takes plain text, while this cell needs blocks inside.
    add(IT_CELL)->style = (uint16_t)(bs.size() - 1);
    for (int i = 0; i < blocks; i++) {
      BlockStyle b = plain_block();
      b.bg = 0x10 + i;
      // Index 2 is the bottom side. The border is drawn as a Box of its own, so its colour lets a
      // test check its place.
      b.bw[2] = 2, b.bc[2] = 0x20;
      if (own_height) b.h = 10;
      block(b);
      text("x");
      end();
    }
    add(IT_CELL_END);
    add(IT_ROW_END);
    add(IT_CONTAINER_END);
  }
};

}  // namespace

// With no spacing the row covers 0 to 60. A lone block grows to 58, inside the padding, and its 2
// px border moves down with it to 56..58. In the other cases the block ends close to its first
// line.
TEST(LayoutTable, TheOnlyBlockOfAStretchingCellReachesTheRowBottom) {
  struct Case {
    const char* what;
    int blocks;
    bool own_height;
    bool grows;
  } cases[] = {
      {"one block: its background and bottom border end at the cell's bottom padding", 1, false, true},
      {"two blocks: neither grows", 2, false, false},
      {"a block of its own height keeps it", 1, true, false},
  };
  for (const Case& k : cases) {
    StretchRow d(k.blocks, k.own_height);
    ASSERT_TRUE(d.layout(metrics(800))) << k.what;
    const Box *row = d.box(0x01), *b = d.box(0x10), *bottom = d.box(0x20);
    ASSERT_TRUE(row && b && bottom) << k.what;
    if (k.grows) {
      // The table's cells have 2 px paddings.
      EXPECT_EQ(b->y1, row->y1 - 2) << k.what;
      EXPECT_EQ(bottom->y1, row->y1 - 2) << k.what;
      EXPECT_EQ(bottom->y0, row->y1 - 4) << k.what;
    } else {
      // An ungrown block ends far above this limit of 40, so the check does not depend on its
      // exact height.
      EXPECT_LT(b->y1, row->y1 - 20) << k.what;
    }
  }
}

// Both texts carry TF_NOWRAP and overflow their 80 px cell with 128 px. The block's own `nowrap`
// decides: with it the text is cut and ends in dots, without it all 16 letters stay.
TEST(LayoutTable, AFlexItemKeepingItsTextOnOneLineEndsItWithAnEllipsis) {
  TableDoc d;
  BoxAttrs* ta = d.attrs(d.table());
  ta->row = 1;
  ta->w = 400;
  d.add(IT_ROW);
  for (bool nowrap : {true, false}) {
    LayoutItem* c = d.add(IT_CELL);
    BoxAttrs* ca = d.attrs(c);
    ca->w = 80;
    BlockStyle b = plain_block();
    b.nowrap = nowrap;
    d.block(b);
    // Upper and lower case let frag() tell the two texts apart by their first letters.
    d.text(nowrap ? "abcdefghijklmnop" : "ABCDEFGHIJKLMNOP", TF_NOWRAP);
    d.end();
    d.add(IT_CELL_END);
  }
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  ASSERT_TRUE(d.layout(metrics(800)));
  // 80 px: seven letters and "..." (10 x 8 px) fit, eight do not.
  const Frag* cut = d.frag("abc");
  ASSERT_TRUE(cut);
  EXPECT_EQ(std::string(cut->text, cut->len), "abcdefg...");
  EXPECT_LE(cut->x + cut->w, cut->x + 80);
  const Frag* whole = d.frag("ABC");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->len, 16);
}

// The block must reach the row's bottom with either alignment. Its content position depends on its
// height, so moving the bottom edge is not enough: with alignment 2 the line has to end at the new
// bottom, 58, and starts at 42 instead of 2.
TEST(LayoutTable, AStretchingCellsBlockPlacedByItsHeightIsLaidOutAgainAsTallAsTheRow) {
  for (uint8_t col_align : {0, 2}) {
    TableDoc d;
    d.attrs(d.table())->spacing1 = 1;
    d.add(IT_ROW);
    d.attrs(d.cell("t", 0x01))->h = 60;
    BlockStyle cb = plain_block();
    cb.valign = 3;
    d.bs.push_back(cb);
    d.add(IT_CELL)->style = (uint16_t)(d.bs.size() - 1);
    BlockStyle b = plain_block();
    b.bg = 0x10;
    b.flex_col = 1, b.col_align = col_align;  // a column placing its content at its end
    d.block(b);
    d.text("low");
    d.end();
    d.add(IT_CELL_END);
    d.add(IT_ROW_END);
    d.add(IT_CONTAINER_END);
    ASSERT_TRUE(d.layout(metrics(800)));
    const Box *row = d.box(0x01), *blk = d.box(0x10);
    ASSERT_TRUE(row && blk);
    EXPECT_EQ(blk->y1, row->y1 - 2) << int(col_align);
    const Frag* low = d.frag("low");
    ASSERT_TRUE(low);
    if (col_align == 2)
      EXPECT_EQ(low->y + 16, blk->y1) << "its content at the grown block's end";
    else
      EXPECT_EQ(low->y, blk->y0);
    // One Frag each for "t" and "low"; a second layout that kept the first one's output would
    // leave "low" twice.
    EXPECT_EQ(d.lay.nfrags, 2) << "the first pass's Frags are gone";
  }
}
