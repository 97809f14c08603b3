// Floats: placement beside earlier floats and the current line, narrowing, shrink-to-fit widths and clearance.
#include "engine/layout_test.h"

using namespace kvlay;

namespace {

// A float of the given side and width holding `text`, with a coloured background so its Box can be found.
struct FloatDoc : DocB {
  std::vector<BoxAttrs*> attrs;
  LayoutItem* fl(bool right, int w, int h, const std::string& text, uint64_t color) {
    BlockStyle b = plain_block();
    b.bg = color;
    bs.push_back(b);
    LayoutItem* it = add(IT_BOX);
    it->amount = right ? 2 : 1;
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
  const Box* box(uint64_t color) const {
    for (int32_t i = 0; i < lay.nboxes; i++)
      if (lay.boxes[i].color == color) return &lay.boxes[i];
    return nullptr;
  }
  const Frag* frag(const char* t) const {
    for (int32_t i = 0; i < lay.nfrags; i++)
      if (lay.frags[i].len && strncmp(lay.frags[i].text, t, strlen(t)) == 0) return &lay.frags[i];
    return nullptr;
  }
};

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
  EXPECT_EQ(a->y1 - a->y0, 40);
  const Frag* t = d.frag("beside");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->x, 406);
  EXPECT_EQ(c->x0, 0);
  EXPECT_EQ(c->y0, a->y1) << "the third float starts at the others' bottom";
  // Floats paint above the flow's backgrounds: an odd layer.
  EXPECT_EQ(a->layer & 1, 1);
}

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
    if (g.len && g.y < f->y1) EXPECT_LE(g.x + g.w, f->x0 - 6) << std::string(g.text, g.len);
  }
}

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
  for (int i = 0; i < 40; i++) d.fl(i % 2, 4, 2000, "x", 0x100 + i);
  ASSERT_TRUE(d.layout(metrics(500)));
  int32_t xs = 0;
  for (int32_t i = 0; i < d.lay.nfrags; i++) xs += d.lay.frags[i].len == 1;
  EXPECT_EQ(xs, 40) << "floats past the limit lay their content out in the flow";
}

}  // namespace
