// Floats and inline blocks: placement beside earlier floats and on the current line, narrowing, shrink-to-fit
// widths, clearance and baselines.
#include "engine/layout_test.h"

using namespace kvlay;

namespace {

// A float of the given side and width holding `text`, with a coloured background so its Box can be found.
struct FloatDoc : DocB {
  // The BoxAttrs of the floats and inline blocks in the order they were added, so a test can
  // change attrs.back() between adding a box and calling layout(). The structs live in the zone;
  // the vector holds plain pointers to them, which stay good when it grows.
  std::vector<BoxAttrs*> attrs;
  // Adds a complete float, start to end item. A zero `w` or `h` leaves that size to the content; a
  // given height also sets `edges`. The colour is the key that box() finds the result by, so each
  // float that a test looks up needs its own.
  LayoutItem* fl(bool right, int w, int h, const std::string& text, uint64_t color) {
    BlockStyle b = plain_block();
    b.bg = color;
    bs.push_back(b);
    LayoutItem* it = add(IT_BOX);
    it->amount = right ? 2 : 1;
    // The style is an index into `bs`, so it is taken after the push_back; the item would
    // otherwise point one entry too low.
    it->style = (uint16_t)(bs.size() - 1);
    BoxAttrs* a = (BoxAttrs*)zone_calloc(zone, 1, sizeof(BoxAttrs));
    a->w = (int16_t)w;
    if (h) a->h = (int16_t)h, a->edges = 1;
    it->data = a;
    attrs.push_back(a);
    if (!text.empty()) this->text(text);
    add(IT_BOX_END);
    return it;
  }
  // Adds a complete inline block in the same way as fl(), with optional left and right margins.
  // Zero sizes again mean fitting the content, and the attributes go into the same `attrs` list.
  LayoutItem* ib(int w, int h, const std::string& text, uint64_t color, int ml = 0, int mr = 0) {
    BlockStyle b = plain_block();
    b.bg = color;
    bs.push_back(b);
    LayoutItem* it = add(IT_IBLOCK);
    it->style = (uint16_t)(bs.size() - 1);
    BoxAttrs* a = (BoxAttrs*)zone_calloc(zone, 1, sizeof(BoxAttrs));
    a->w = (int16_t)w, a->h = (int16_t)h, a->ml = (int16_t)ml, a->mr = (int16_t)mr;
    it->data = a;
    attrs.push_back(a);
    if (!text.empty()) this->text(text);
    add(IT_IBLOCK_END);
    return it;
  }
};

// Two floats take 400 of the 500 px. The third needs 200 where 100 remain, too little even with
// the narrowing of fixed widths, so it has to move down.
TEST(LayoutFloat, LeftFloatsSitSideBySideAndTheThirdDropsToTheirBottom) {
  FloatDoc d;
  d.fl(false, 200, 40, "", 0x01);
  d.fl(false, 200, 40, "", 0x02);
  d.text("beside");
  d.fl(false, 200, 40, "", 0x03);
  ASSERT_TRUE(d.layout(metrics(500)));
  const Box *a = d.box(0x01), *b = d.box(0x02), *c = d.box(0x03);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->x0, 0);
  EXPECT_EQ(b->x0, 200);
  EXPECT_EQ(a->y0, b->y0);
  // Vertical extents are half open (y1 - y0 is the height), while x1 is the last pixel column, so
  // widths are x1 - x0 + 1. The checks here all depend on this difference.
  EXPECT_EQ(a->y1 - a->y0, 40);
  const Frag* t = d.frag("beside");
  ASSERT_TRUE(t);
  // The two floats end at 400, and text keeps a 6 px gap from a float.
  EXPECT_EQ(t->x, 406);
  EXPECT_EQ(c->x0, 0);
  EXPECT_EQ(c->y0, a->y1) << "the third float starts at the others' bottom";
  // Floats paint above the flow's backgrounds: an odd layer.
  EXPECT_EQ(a->layer & 1, 1);
}

// The text is 39 characters of 8 px, 312 px in all. It would fit the 400 px line, but not the 294
// px left beside the float and its gap, so the line has to be shortened after its first word is
// already placed.
TEST(LayoutFloat, RightFloatMetMidLineSharesItsRow) {
  FloatDoc d;
  d.text("aaaa ");
  d.fl(true, 100, 30, "", 0x05);
  d.text("bbbb cccc dddd eeee ffff gggg hhhh");
  ASSERT_TRUE(d.layout(metrics(400)));
  const Box* f = d.box(0x05);
  ASSERT_TRUE(f);
  const Frag* a = d.frag("aaaa");
  ASSERT_TRUE(a);
  EXPECT_EQ(f->x0, 300);
  EXPECT_EQ(f->x1, 399);
  EXPECT_EQ(f->y0, a->y) << "the float stays on the line's row";
  // Every word on that row ends at least 6 px left of the float.
  for (int32_t i = 0; i < d.lay.nfrags; i++) {
    const Frag& g = d.lay.frags[i];
    // Empty Frags are skipped. The float is 30 px high and lines are 16 px, so the second line
    // also starts above its bottom and must respect the gap too.
    if (g.len && g.y < f->y1) EXPECT_LE(g.x + g.w, f->x0 - 6) << std::string(g.text, g.len);
  }
}

// 210 + 300 is 510 px in a 500 px line. The missing 10 px are less than a tenth of the float's own
// 300, so it is narrowed to 290 and stays in the first row instead of dropping.
TEST(LayoutFloat, FixedWidthFloatNarrowsToAGapWithinATenth) {
  FloatDoc d;
  d.fl(false, 210, 40, "", 0x07);
  d.fl(false, 300, 40, "", 0x08);  // 290 px remain: 10 px too wide
  ASSERT_TRUE(d.layout(metrics(500)));
  const Box* b = d.box(0x08);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->x0, 210);
  EXPECT_EQ(b->x1 - b->x0 + 1, 290);
  EXPECT_EQ(b->y0, d.box(0x07)->y0);
}

TEST(LayoutFloat, ShrinkToFitTakesTheContentsWidthAndClearGoesBelow) {
  FloatDoc d;
  d.fl(false, 0, 0, "abcd", 0x09);  // 4 × 8 px + 2
  LayoutItem* cl = d.add(IT_CLEAR);
  // Amount 1 clears the left side, where the float is. Without it the text would start beside the
  // float instead of at x 0 below it.
  cl->amount = 1;
  d.text("below");
  ASSERT_TRUE(d.layout(metrics(500)));
  const Box* b = d.box(0x09);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->x1 - b->x0 + 1, 34);
  const Frag* t = d.frag("below");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->x, 0);
  EXPECT_GE(t->y, b->y1);
}

TEST(LayoutFloat, ThirtyThreeFloatsKeepTheirContent) {
  FloatDoc d;
  // At 2000 px high the floats all overlap vertically, so none ends in time to make room for a
  // later one.
  for (int i = 0; i < 40; i++) d.fl(i % 2, 4, 2000, "x", 0x100 + i);
  ASSERT_TRUE(d.layout(metrics(500)));
  int32_t xs = 0;
  // The floats' "x" is the sole text, so each Frag of length 1 stands for one float's content that
  // was kept.
  for (int32_t i = 0; i < d.lay.nfrags; i++) xs += d.lay.frags[i].len == 1;
  EXPECT_EQ(xs, 40) << "floats past the limit lay their content out in the flow";
}

TEST(LayoutInlineBlock, TextInsideSitsOnTheLinesBaseline) {
  FloatDoc d;
  d.text("ab ");
  d.ib(100, 40, "in", 0x11, 4, 6);
  d.text(" cd");
  ASSERT_TRUE(d.layout(metrics(400)));
  const Box* b = d.box(0x11);
  const Frag *ab = d.frag("ab"), *in = d.frag("in"), *cd = d.frag("cd");
  ASSERT_TRUE(b && ab && in && cd);
  EXPECT_EQ(ab->y + ab->base, in->y + in->base) << "one baseline";
  // "ab " is three characters of 8 px, and the left margin adds 4, which puts the box at 28.
  EXPECT_EQ(b->x0, ab->x + 24 + 4);
  EXPECT_EQ(b->x1 - b->x0 + 1, 100);
  EXPECT_EQ(b->y1 - b->y0, 40);
  EXPECT_EQ(in->x, b->x0);
  EXPECT_GE(cd->x, b->x1 + 1 + 6);
  EXPECT_EQ(b->y0, in->y) << "the block's top is its first line's top";
  EXPECT_EQ(b->layer & 1, 1);
}

TEST(LayoutInlineBlock, EmptyBlockRestsOnTheBaselineAndBlocksWrap) {
  FloatDoc d;
  d.text("ab");
  d.ib(50, 30, "", 0x21);
  // 16 + 50 px are already used, so 300 more cannot fit; alone on the next line the block fills
  // the width exactly.
  d.ib(300, 20, "", 0x22);  // does not fit beside: next line
  ASSERT_TRUE(d.layout(metrics(300)));
  const Box *e = d.box(0x21), *n = d.box(0x22);
  const Frag* ab = d.frag("ab");
  ASSERT_TRUE(e && n && ab);
  EXPECT_EQ(e->y1, ab->y + ab->base) << "an empty inline block's bottom is on the baseline";
  EXPECT_EQ(e->x0, 16);
  EXPECT_EQ(n->x0, 0);
  EXPECT_GE(n->y0, e->y1);
}

TEST(LayoutInlineBlock, ShrinkToFitAndLineLimit) {
  FloatDoc d;
  d.ib(0, 0, "abcde", 0x31);  // 5 × 8 + 2
  // 60 blocks of 2 px and the first of 42 px need 162 of 800 px, so width cannot cause the break.
  // The limit does: 48 blocks on the first line and 13 on the second.
  for (int i = 0; i < 60; i++) d.ib(2, 2, "", 0x40);
  ASSERT_TRUE(d.layout(metrics(800)));
  const Box* b = d.box(0x31);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->x1 - b->x0 + 1, 42);
  // More than 48 inline blocks on one line: the line closes before the 49th.
  int32_t y_first = -1, rows = 0;
  // Counts a row whenever y0 changes from one block to the next. This works because the blocks
  // have equal heights and so equal tops within a line; -1 makes the first one count.
  for (int32_t i = 0; i < d.lay.nboxes; i++)
    if (d.lay.boxes[i].color == 0x40 && d.lay.boxes[i].y0 != y_first) y_first = d.lay.boxes[i].y0, rows++;
  EXPECT_EQ(rows, 2);
}

}  // namespace

namespace {

TEST(LayoutInlineBlock, WrappingFlexItemsFillRowsAndGrow) {
  {
    // 150 px items in a 400 px line: two a row; the row gap between rows.
    FloatDoc d;
    for (uint64_t col : {0x01, 0x02, 0x03}) {
      d.ib(150, 20, "", col);
      d.attrs.back()->in_wrap_row = 1, d.attrs.back()->row_gap = 10;
    }
    ASSERT_TRUE(d.layout(metrics(400)));
    const Box *a = d.box(0x01), *b = d.box(0x02), *c = d.box(0x03);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b->x0, 150);
    EXPECT_EQ(b->y0, a->y0);
    EXPECT_EQ(c->x0, 0);
    EXPECT_EQ(c->y0, a->y1 + 10);
  }
  {
    // Grow weights 1 and 3 share the 200 px left; an item after a grown row starts a new line.
    FloatDoc d;
    // The weights are stored in hundredths. 100 of 400 parts of 200 px is 50, giving 150; 300
    // parts are 150, giving 250.
    for (int g : {100, 300}) {
      d.ib(100, 20, "", 0x10 + g);
      d.attrs.back()->in_wrap_row = 1, d.attrs.back()->ib_grow = (int16_t)g;
    }
    ASSERT_TRUE(d.layout(metrics(400)));
    const Box *a = d.box(0x10 + 100), *b = d.box(0x10 + 300);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->x1 - a->x0 + 1, 150);
    EXPECT_EQ(b->x0, 150);
    EXPECT_EQ(b->x1 - b->x0 + 1, 250);
  }
  {
    // A maximum stops the growth; the rest goes to the other item in the next round.
    FloatDoc d;
    for (int g : {100, 100}) {
      // The size is read before ib() appends its entry, so the colours are 0x20 and 0x21.
      d.ib(100, 20, "", 0x20 + d.attrs.size());
      d.attrs.back()->in_wrap_row = 1, d.attrs.back()->ib_grow = (int16_t)g;
    }
    // Equal shares would make both items 200 wide. The first stops after 20 px, and the other
    // takes the remaining 180 to reach 280.
    d.attrs[0]->max_w = 120;
    ASSERT_TRUE(d.layout(metrics(400)));
    EXPECT_EQ(d.box(0x20)->x1 - d.box(0x20)->x0 + 1, 120);
    EXPECT_EQ(d.box(0x21)->x1 - d.box(0x21)->x0 + 1, 280);
  }
}

}  // namespace

namespace {

// Blocks of 50 px in an 800 px line leave 650 px free with three blocks and 750 with one. Each
// case lists the left edge expected for each block. An automatic margin takes the free space
// before spreading or centring can: its first case sets all three.
TEST(LayoutInlineBlock, FreeSpaceOfALineGoesToAutoMarginsSpreadingOrCentring) {
  struct Case {
    const char* what;
    int n;
    uint8_t row_end, kids;
    // Mode 1 is the left margin, 2 the right and 3 both. With both on block 1, 325 px go to each
    // side: it lands at 50 + 325 and the next block at 100 + 650.
    int auto_at, auto_mode;  // the inline block with an automatic margin (-1 none) and its mode
    std::vector<int> x;
  } cases[] = {
      {"nothing asks: the line stays at the left", 3, 0, 0, -1, 0, {0, 50, 100}},
      {"spread: block i moves by i x 650 / 2", 3, 1, 0, -1, 0, {0, 375, 750}},
      {"spread needs two blocks: one stays", 1, 1, 0, -1, 0, {0}},
      {"children mark 2 centres every line", 3, 0, 2, -1, 0, {325, 375, 425}},
      {"children mark 1 leaves a line of three", 3, 0, 1, -1, 0, {0, 50, 100}},
      {"children mark 1 centres a line of one", 1, 0, 1, -1, 0, {375}},
      {"a left auto margin moves its block and what follows", 3, 1, 2, 1, 1, {0, 700, 750}},
      {"a right auto margin moves what follows its block", 3, 0, 0, 0, 2, {0, 700, 750}},
      {"both margins automatic: centred in the space, what follows after it", 3, 0, 0, 1, 3, {0, 375, 750}},
  };
  for (const Case& k : cases) {
    FloatDoc d;
    BlockStyle b = plain_block();
    // Spreading and centring are set on the enclosing block's style; automatic margins belong to
    // the inline block's own attributes.
    b.row_end = k.row_end, b.kids = k.kids;
    d.block(b);
    for (int i = 0; i < k.n; i++) {
      d.ib(50, 20, "", 0x40 + i);
      if (i == k.auto_at && k.auto_mode != 2) d.attrs.back()->auto_m = 1;
      if (i == k.auto_at && k.auto_mode != 1) d.attrs.back()->auto_mr = 1;
    }
    d.end();
    ASSERT_TRUE(d.layout(metrics(800))) << k.what;
    for (int i = 0; i < k.n; i++) {
      const Box* bx = d.box(0x40 + i);
      ASSERT_TRUE(bx) << k.what;
      EXPECT_EQ(bx->x0, k.x[i]) << k.what << ", block " << i;
    }
  }
}

TEST(LayoutInlineBlock, ALineClampKeepsTheFirstLines) {
  FloatDoc d;
  BlockStyle b = plain_block();
  b.bg = 0x51;
  b.clamp = 2;
  // Built by hand because ib() closes its block after a single text and gives no access to the
  // clamp before that.
  d.bs.push_back(b);
  LayoutItem* it = d.add(IT_IBLOCK);
  it->style = (uint16_t)(d.bs.size() - 1);
  BoxAttrs* a = (BoxAttrs*)zone_calloc(d.zone, 1, sizeof(BoxAttrs));
  a->w = 100;
  it->data = a;
  for (const char* t : {"one", "two", "three", "four"}) {
    d.text(t);
    d.add(IT_BREAK);
  }
  d.add(IT_IBLOCK_END);
  d.text("after");
  ASSERT_TRUE(d.layout(metrics(800)));
  const Box* bx = d.box(0x51);
  ASSERT_TRUE(bx);
  EXPECT_EQ(bx->y1 - bx->y0, 32) << "two lines of 16 px";
  EXPECT_GT(d.frag("two")->w, 0);
  // Lines past the clamp leave no Frag at all, rather than hidden ones.
  EXPECT_EQ(d.frag("three"), nullptr);
  EXPECT_EQ(d.frag("four"), nullptr);
}

TEST(LayoutFloat, RelativeOffsetsMoveTheFloatAndPercentHeightsSizeIt) {
  FloatDoc d;
  BlockStyle cb = plain_block();
  cb.h = 200;
  cb.pos_ctx = 1;
  d.block(cb);
  d.fl(false, 100, 0, "x", 0x61);
  BoxAttrs* a = d.attrs.back();
  // fl() got no height and so left `edges` unset; the percentage height is set here by hand along
  // with it.
  a->edges = 1;
  a->rel = 1;
  a->left = 10, a->top = 5;
  // -32000 means automatic. The zeroed struct would otherwise ask for real offsets of 0 on these
  // sides.
  a->right = a->bottom = -32000;
  a->h_pct = 50;
  d.text("beside");
  d.end();
  ASSERT_TRUE(d.layout(metrics(500)));
  const Box* f = d.box(0x61);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->x0, 10);
  EXPECT_EQ(f->y0, 5);
  EXPECT_EQ(f->y1 - f->y0, 100) << "half of the containing block's 200 px";
  EXPECT_EQ(d.frag("x")->x, 10);
  // The flow keeps the float's room where it was before the offsets.
  EXPECT_EQ(d.frag("beside")->x, 106);
}

}  // namespace

namespace {

// The second block has 32 px of content and is stretched to its 100 px neighbour. With an
// automatic top margin the lower line moves down by the spare 68 px; without one it stays directly
// under the first line.
TEST(LayoutInlineBlock, AStretchedItemMovesWhatFollowsAnAutomaticTopMargin) {
  for (bool auto_top : {true, false}) {
    FloatDoc d;
    d.ib(50, 100, "t", 0x71);
    d.ib(50, 0, "", 0x72);
    d.attrs.back()->fill_h = 1;
    BlockStyle b = plain_block();
    b.in_col = auto_top;
    // The second item's content, in place of its end: a line, then a block with an automatic top margin.
    LayoutItem* start = d.doc->first->next->next->next;
    ASSERT_EQ(start->kind, IT_IBLOCK);
    LayoutItem* prev = start;
    // Cutting the list here drops the end item that ib() added, so the following items become the
    // block's content and a new end item closes it.
    d.doc->last = prev;
    prev->next = nullptr;
    d.text("top");
    d.block(b);
    d.text("low");
    d.end();
    d.add(IT_IBLOCK_END);
    ASSERT_TRUE(d.layout(metrics(800)));
    const Box *tall = d.box(0x71), *s = d.box(0x72);
    ASSERT_TRUE(tall && s);
    EXPECT_EQ(s->y1, tall->y1) << "stretched to the line";
    const Frag *top = d.frag("top"), *low = d.frag("low");
    ASSERT_TRUE(top && low);
    EXPECT_EQ(top->y, s->y0);
    if (auto_top)
      EXPECT_EQ(low->y + 16, s->y1) << "the content after the margin ends at the bottom";
    else
      EXPECT_EQ(low->y, top->y + 16);
  }
}

}  // namespace
