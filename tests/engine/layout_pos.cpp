// Positioned boxes: offsets against their containing block, widths, boxes placed by their bottom once their
// block ends, fixed boxes, diamonds and the paint layers of positioned content.
#include "engine/layout_test.h"
#include "engine/layout_int.h"

using namespace kvlay;

namespace {

struct PosDoc : DocB {
  // A positioned box start with a background colour; every offset auto.
  BoxAttrs* pbox(uint64_t bg) {
    BlockStyle b = plain_block();
    b.bg = bg;
    bs.push_back(b);
    LayoutItem* it = add(IT_BOX);
    it->amount = 3;
    it->style = (uint16_t)(bs.size() - 1);
    BoxAttrs* a = (BoxAttrs*)zone_calloc(zone, 1, sizeof(BoxAttrs));
    a->left = a->top = a->right = a->bottom = -32000;
    it->data = a;
    return a;
  }
  LayoutItem* box_end() { return add(IT_BOX_END); }
  LayoutItem* cb_block(uint64_t bg = 0xff000000ull) {
    BlockStyle b = plain_block();
    b.bg = bg, b.pos_ctx = 1;
    return block(b);
  }
  const Box& at(uint64_t bg) const {
    static const Box none{};
    const Box* b = DocB::box(bg);
    EXPECT_NE(b, nullptr) << std::hex << bg;
    return b ? *b : none;
  }
};

TEST(LayoutPos, OffsetsResolveAgainstTheReference) {
  struct Case {
    int32_t value;
    bool pct;
    int32_t ref, px, hundredths;
    bool given;
    int32_t out;
  } cases[] = {
      {-32000, false, 300, 0, 0, false, 0},  // auto
      {17, false, 300, 5, 0, true, 17},      // pixels as they are
      {50, true, 300, 0, 0, true, 150},
      {12, true, 100, 0, 50, true, 13},      // 12.5 % of 100 rounds away from zero
      {-12, true, 100, 0, -50, true, -13},
      {10, true, 200, 7, 0, true, 27},       // with a calc() pixel part
  };
  for (const Case& k : cases) {
    bool given = !k.given;
    EXPECT_EQ(lyi::aoff(k.value, k.pct, k.ref, &given, k.px, k.hundredths), k.out) << k.value;
    EXPECT_EQ(given, k.given) << k.value;
  }
}

TEST(LayoutPos, BoxesTakeTheirPlaceInTheContainingBlock) {
  PosDoc d;
  d.text("before");
  d.cb_block(0x000010);
  d.text("one two three");
  {
    // Left and top from the containing block's content corner, a given width.
    BoxAttrs* a = d.pbox(0x01);
    a->left = 30, a->top = 5, a->w = 100;
    d.text("x");
    d.box_end();
  }
  {
    // Left and right both given: the width between them.
    BoxAttrs* a = d.pbox(0x02);
    a->left = 10, a->right = 20;
    d.text("y");
    d.box_end();
  }
  {
    // Right given alone; 25 % from the top of a block without a height is 0.
    BoxAttrs* a = d.pbox(0x03);
    a->right = 0, a->w = 50;
    d.text("z");
    d.box_end();
  }
  d.end();
  d.text("after");
  ASSERT_TRUE(d.layout(metrics(400)));
  const Box& blk = d.at(0x10);
  const Box &a = d.at(0x01), &b = d.at(0x02), &r = d.at(0x03);
  EXPECT_EQ(a.x0, 30);
  EXPECT_EQ(a.y0, blk.y0 + 5);
  EXPECT_EQ(a.x1 - a.x0 + 1, 100);
  EXPECT_EQ(a.y1 - a.y0, 16);
  EXPECT_EQ(b.x0, 10);
  EXPECT_EQ(b.x1, 400 - 20 - 1);
  EXPECT_EQ(r.x1, 399);
  EXPECT_EQ(r.x1 - r.x0 + 1, 50);
  // Out of the flow: the block holds one line, and the text after follows it.
  EXPECT_EQ(blk.y1 - blk.y0, 16);
  EXPECT_EQ(d.frag("after")->y, blk.y1);
  // Positioned content paints above the flow, later boxes above earlier ones.
  EXPECT_GT(a.layer, blk.layer);
  EXPECT_GT(b.layer, a.layer);
  EXPECT_EQ(d.frag("x")->x, 30);
  EXPECT_EQ(d.frag("x")->layer, a.layer);
  EXPECT_EQ(d.frag("x")->y, a.y0) << "the line after the box leaves its content in place";
}

TEST(LayoutPos, ABottomOffsetWaitsForTheBlockToEnd) {
  PosDoc d;
  d.cb_block(0x000010);
  BoxAttrs* a = d.pbox(0x01);
  a->bottom = 0, a->left = 0;
  d.text("pinned");
  d.box_end();
  d.text("line one");
  d.add(IT_BREAK);
  d.text("line two");
  d.end();
  ASSERT_TRUE(d.layout(metrics(400)));
  const Box &blk = d.at(0x10), &p = d.at(0x01);
  EXPECT_EQ(p.y1, blk.y1) << "its bottom at the block's bottom";
  EXPECT_EQ(p.y1 - p.y0, 16);
  EXPECT_EQ(d.frag("pinned")->y, p.y0);
  // A fixed box with bottom 0 on the page goes 4 px below the page content.
  PosDoc f;
  f.text("content");
  f.add(IT_BREAK);
  f.text("more");
  BoxAttrs* x = f.pbox(0x02);
  x->bottom = 0, x->fixed_pos = 1;
  f.text("bar");
  f.box_end();
  ASSERT_TRUE(f.layout(metrics(400)));
  const int32_t page_bottom = f.frag("more")->y + 16;
  EXPECT_EQ(f.at(0x02).y0, page_bottom + 4);
  EXPECT_EQ(f.frag("bar")->y, page_bottom + 4);
  EXPECT_GE(f.lay.content_bottom, page_bottom + 4 + 16);
}

TEST(LayoutPos, ShapesAndLayers) {
  {
    // A 20 x 20 box turned by 45 degrees becomes a diamond of half-diagonal 14 around the same centre.
    PosDoc d;
    d.cb_block();
    BoxAttrs* a = d.pbox(0x01);
    a->left = 100, a->top = 100, a->w = 20, a->h = 20, a->edges = 1, a->transformed = 1;
    d.box_end();
    d.end();
    ASSERT_TRUE(d.layout(metrics(400)));
    const Box& b = d.at(0x01);
    EXPECT_EQ(b.shape, BS_DIAMOND);
    EXPECT_EQ(b.x0, 110 - 14);
    EXPECT_EQ(b.y0, 110 - 14);
    EXPECT_EQ(b.x1, 110 + 14 - 1);
    EXPECT_EQ(b.y1, 110 + 14);
  }
  {
    // z-index -1 in the flow's layer: its layer-0 Boxes paint before every other Box.
    PosDoc d;
    d.cb_block(0x000010);
    BoxAttrs* a = d.pbox(0x01);
    a->left = 0, a->top = 0, a->w = 50, a->z = -1;
    d.text("under");
    d.box_end();
    d.text("over");
    d.end();
    ASSERT_TRUE(d.layout(metrics(400)));
    EXPECT_EQ(d.at(0x01).layer, 0);
    EXPECT_EQ(d.at(0x01).early, 1);
    EXPECT_EQ(d.at(0x10).early, 0);
    EXPECT_EQ(d.lay.early_boxes, 1);
  }
  {
    // A positive z-index takes its band's layer.
    PosDoc d;
    BoxAttrs* a = d.pbox(0x01);
    a->left = 0, a->top = 0, a->z = 5;
    d.text("z");
    d.box_end();
    ASSERT_TRUE(d.layout(metrics(400)));
    EXPECT_EQ(d.at(0x01).layer, lyi::z_layer(5));
    EXPECT_EQ(lyi::z_layer(5), 108);
  }
}

TEST(LayoutPos, APositionedChildOfAFlexRowIsLaidOut) {
  PosDoc d;
  d.bs.push_back(plain_block());
  LayoutItem* ct = d.add(IT_CONTAINER);
  ct->style = (uint16_t)(d.bs.size() - 1);
  BoxAttrs* ta = (BoxAttrs*)zone_calloc(d.zone, 1, sizeof(BoxAttrs));
  ta->row = 1, ta->w_pct = 100;
  ct->data = ta;
  d.add(IT_ROW);
  d.add(IT_CELL);
  d.text("cell");
  d.add(IT_CELL_END);
  BoxAttrs* a = d.pbox(0x01);
  a->right = 0, a->top = 0, a->w = 60;
  d.text("badge");
  d.box_end();
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  ASSERT_TRUE(d.layout(metrics(400)));
  ASSERT_NE(d.frag("badge"), nullptr);
  EXPECT_EQ(d.at(0x01).x1, 399);
  EXPECT_EQ(d.frag("badge")->x, 340);
  EXPECT_NE(d.frag("cell"), nullptr);
}

TEST(LayoutPos, ShrinkToFitAndInlinePosition) {
  // Without a width the box shrinks to its content; on a line with text it starts at the pen.
  PosDoc d;
  d.text("abc ");
  BoxAttrs* a = d.pbox(0x01);
  (void)a;
  d.text("hello world");
  d.box_end();
  d.text("def");
  ASSERT_TRUE(d.layout(metrics(400)));
  const Box& b = d.at(0x01);
  EXPECT_EQ(b.x1 - b.x0 + 1, 88);
  EXPECT_EQ(b.x0, 32);
  EXPECT_EQ(b.y0, 0);
  // The text after the box continues where the box began: the box takes no room.
  EXPECT_EQ(d.frag("def")->x, 32);
}

}  // namespace

namespace {

TEST(LayoutPos, UniformRoundedBordersBecomeARing) {
  for (int kind : {0, 1}) {
    PosDoc d;
    BoxAttrs* a = d.pbox(0x01);
    a->left = a->top = 0, a->w = 40, a->h = 40, a->edges = 1, a->radius_kind = (uint8_t)kind;
    for (int s = 0; s < 4; s++) a->bw[s] = 3, a->bc[s] = 0x000099;
    d.box_end();
    ASSERT_TRUE(d.layout(metrics(400)));
    int rings = 0, sides = 0;
    for (int32_t i = 0; i < d.lay.nboxes; i++) {
      const Box& b = d.lay.boxes[i];
      if (b.color != 0x000099) continue;
      if (b.shape == BS_RING) {
        rings++;
        EXPECT_EQ(b.p1, 3);
        EXPECT_EQ(b.x1 - b.x0 + 1, 46);
        EXPECT_EQ(b.y1 - b.y0, 46);
      } else {
        sides++;
      }
    }
    EXPECT_EQ(rings, kind ? 1 : 0);
    EXPECT_EQ(sides, kind ? 0 : 4);
  }
}

}  // namespace

namespace {

TEST(LayoutPos, AnAutomaticTopMarginTakesWhatATallerBoxLeaves) {
  for (uint8_t centre : {0, 1}) {
    PosDoc d;
    BoxAttrs* a = d.pbox(0x01);
    a->left = a->top = 0;
    a->w = 100, a->h = 100, a->edges = 1, a->centre = centre;
    d.text("head");
    BlockStyle b = plain_block();
    b.in_col = 1;
    d.block(b);
    d.text("foot");
    d.end();
    d.box_end();
    ASSERT_TRUE(d.layout(metrics(400)));
    const Box& p = d.at(0x01);
    // 32 px of content in 100: the foot goes to the bottom, or, centred, everything moves by half of 68.
    if (centre) {
      EXPECT_EQ(d.frag("head")->y, p.y0 + 34);
      EXPECT_EQ(d.frag("foot")->y, p.y0 + 50);
    } else {
      EXPECT_EQ(d.frag("head")->y, p.y0);
      EXPECT_EQ(d.frag("foot")->y + 16, p.y1);
    }
  }
}

TEST(LayoutPos, AFixedBoxAtALineStartStaysWhereItIsPutWhenItsCellMoves) {
  PosDoc d;
  BoxAttrs* ta = (BoxAttrs*)zone_calloc(d.zone, 1, sizeof(BoxAttrs));
  ta->spacing1 = 1;
  d.add(IT_CONTAINER)->data = ta;
  d.add(IT_ROW);
  BlockStyle tall = plain_block();
  tall.bg = 0x20;
  d.bs.push_back(tall);
  LayoutItem* t = d.add(IT_CELL);
  t->style = (uint16_t)(d.bs.size() - 1);
  BoxAttrs* th = (BoxAttrs*)zone_calloc(d.zone, 1, sizeof(BoxAttrs));
  th->h = 200;
  t->data = th;
  d.add(IT_CELL_END);
  BlockStyle bottom = plain_block();
  bottom.valign = 2;
  d.bs.push_back(bottom);
  d.add(IT_CELL)->style = (uint16_t)(d.bs.size() - 1);
  BoxAttrs* f = d.pbox(0x02);
  f->fixed_pos = 1, f->top = 0, f->left = 0;
  d.text("fixed");
  d.box_end();
  d.text("moved");
  d.add(IT_CELL_END);
  d.add(IT_ROW_END);
  d.add(IT_CONTAINER_END);
  ASSERT_TRUE(d.layout(metrics(400)));
  EXPECT_EQ(d.at(0x02).y0, 0);
  EXPECT_EQ(d.frag("fixed")->y, 0) << "the fixed box's content keeps its place";
  EXPECT_GT(d.frag("moved")->y, 150) << "the cell's own content goes to its bottom";
}

}  // namespace
