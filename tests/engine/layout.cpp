// Layout with a fixed-advance MeasureFn: the driver, block flow, inline lines and hit testing, case by case.
#include "engine/layout_test.h"
#include "engine/css.h"
#include "engine/layout_int.h"

#include <proto/exec.h>

using namespace kvlay;

namespace {

// Sets the two global mode flags and puts the old values back in its destructor, so an ASSERT that
// leaves a test early cannot pass a changed mode on to the next one.
struct QuirksScope {
  int q, a;
  QuirksScope(int quirks, int almost) : q(css_quirks), a(css_almost) { css_quirks = quirks, css_almost = almost; }
  ~QuirksScope() { css_quirks = q, css_almost = a; }
};

}  // namespace

TEST(LayoutDriver, NullDocumentIsEmptyWithHeight8) {
  Layout lay{};
  FontMetrics fm = metrics();
  Zone* z = kvhtml::page_zone();
  EXPECT_TRUE(layout_doc(z, nullptr, &fm, &lay));
  EXPECT_EQ(lay.nfrags, 0);
  // The layout adds 8 pixels below the content's bottom, so an empty page is 0 + 8 high. A
  // target_y of -1 means no target was found.
  EXPECT_EQ(lay.height, 8);
  EXPECT_EQ(lay.target_y, -1);
  EXPECT_EQ(layout_first_visible(&lay, 0), 0);
  EXPECT_EQ(layout_hit(&lay, 0, 0), nullptr);
  EXPECT_EQ(layout_hit_href(&lay, 0, 0), nullptr);
  layout_free(&lay);
  zone_destroy(z);
}

TEST(LayoutDriver, RelayoutReplacesTheResult) {
  DocB d;
  d.text("one two");
  ASSERT_TRUE(d.layout());
  ASSERT_EQ(d.lay.nfrags, 1);
  // Laying out into the same Layout again must start from nothing: appending would give two Frags.
  // The width is that of the text, 7 characters of 8 pixels.
  ASSERT_TRUE(d.layout());
  EXPECT_EQ(d.lay.nfrags, 1);
  EXPECT_EQ(d.lay.height, 16 + 8);
  EXPECT_EQ(d.lay.width, 56);
}

// The table of anchors holds 80 entries. The repeated "a" uses up one of them although the first
// position wins, so "a", "a", "t" and n0 to n76 fill it, 3 + 77 = 80.
TEST(LayoutDriver, AnchorsFirstNameWinsAndTheLimitHolds) {
  DocB d;
  d.anchor("a");
  d.text("x");
  d.add(IT_BREAK);
  d.anchor("a");
  // The second argument marks this anchor as the one the page was opened at; it stands after one
  // line, so target_y is 16.
  d.anchor("t", 1);
  for (int i = 0; i < 80; i++) d.anchor(("n" + std::to_string(i)).c_str());
  ASSERT_TRUE(d.layout());
  EXPECT_EQ(layout_anchor(&d.lay, "a"), 0);
  EXPECT_EQ(layout_anchor(&d.lay, "t"), 16);
  EXPECT_EQ(d.lay.target_y, 16);
  EXPECT_EQ(d.lay.nanchors, 80);
  EXPECT_EQ(layout_anchor(&d.lay, "n76"), 16);   // the 80th anchor
  EXPECT_EQ(layout_anchor(&d.lay, "n77"), -1);  // the 81st is ignored
  EXPECT_EQ(layout_anchor(&d.lay, "A"), -1);
}

TEST(LayoutDriver, WidthCountsVisibleFragsWithin16000) {
  for (auto [w, want] : {std::pair{16000, 16000}, std::pair{16001, 0}}) {
    DocB d;
    // One pixel per character makes the width equal the string length, and the 20,000 pixel column
    // keeps it on one line. At 16,001 the Frag no longer counts and the page width stays 0. The
    // advance is static, so it goes back to 8 before the checks.
    Fixed::adv = 1;
    d.text(std::string((size_t)w, 'x'), TF_NOWRAP);
    FontMetrics fm = metrics(20000);
    d.layout(fm);
    Fixed::adv = 8;
    EXPECT_EQ(d.lay.width, want) << w;
  }
}

// A radius of 10 is half of the 20 pixel side in all three cases. Nearly square sides, 21 by 20,
// give an ellipse, a wide box a pill, and a tall one stays a rectangle.
TEST(LayoutDriver, RoundedBoxesBecomeEllipsesAndPills) {
  struct Case {
    int w, h;
    uint8_t shape;
  } cases[] = {{21, 20, BS_ELLIPSE}, {100, 20, BS_PILL}, {20, 100, BS_RECT}};
  for (const Case& k : cases) {
    DocB d;
    BlockStyle b = plain_block();
    b.bg = 0x112233;
    b.w = (int16_t)k.w, b.h = (int16_t)k.h, b.h_fixed = 1, b.radius_px = 10;
    d.block(b);
    d.end();
    d.layout();
    ASSERT_EQ(d.lay.nboxes, 1);
    const Box& bx = d.lay.boxes[0];
    // A Box's x1 is its last column and y1 the row after its last one, so the width needs + 1 and
    // the height does not. Later expectations depend on this.
    EXPECT_EQ(bx.x1 - bx.x0 + 1, k.w);
    EXPECT_EQ(bx.y1 - bx.y0, k.h);
    EXPECT_EQ(bx.shape, k.shape) << k.w << "x" << k.h;
  }
}

TEST(LayoutDriver, BoxesAreOrderedByLayerStably) {
  DocB d;
  BlockStyle lo = plain_block(), hi = plain_block();
  lo.bg = 0x000001;
  hi.bg = 0x000002, hi.pos_ctx = 1, hi.z = 1;
  const uint64_t cols[4] = {0x10, 0x20, 0x30, 0x40};
  for (int i = 0; i < 4; i++) {
    // Blocks 0 and 2 are positioned with z 1 and land on layer 100, blocks 1 and 3 on layer 0.
    // Sorting by layer gives 0x20, 0x40, 0x10, 0x30: source order survives within a layer, which
    // paint order relies on.
    BlockStyle b = (i % 2 == 0) ? hi : lo;
    b.bg = cols[i];
    d.block(b);
    d.text("x");
    d.end();
  }
  d.layout();
  ASSERT_EQ(d.lay.nboxes, 4);
  EXPECT_EQ(d.lay.boxes[0].color, 0x20u);
  EXPECT_EQ(d.lay.boxes[1].color, 0x40u);
  EXPECT_EQ(d.lay.boxes[2].color, 0x10u);
  EXPECT_EQ(d.lay.boxes[3].color, 0x30u);
  EXPECT_EQ(d.lay.boxes[0].layer, 0);
  EXPECT_EQ(d.lay.boxes[2].layer, 100);
}

// Drives finish() on a hand-built context, so that the pane, its Frags and its link have exact
// edges. A Frag lying wholly within a pane of a higher layer is dropped; one pixel outside is
// enough to keep it.
TEST(LayoutDriver, ClipPanesHideWhatLiesWhollyUnderThem) {
  DocB d;
  d.layout();
  Layout& lay = d.lay;
  lyi::Ctx c{};
  c.lay = &lay;
  c.zone = d.zone;
  // The index of the canvas Box is global and may still be set from an earlier layout, so it is
  // reset to none before Boxes are pushed by hand.
  lyi::canvas_bx = -1;
  const int32_t b = lyi::push_box(&c, 100, 100, 299, 0x1);
  // The pane covers columns 100 to 299 and rows 100 to 299. The last Frag of the table ends at 284
  // + 16 = 300, exactly the exclusive bottom, and is hidden; the one starting at 285 ends at 301
  // and stays.
  lay.boxes[b].y1 = 300;
  lay.boxes[b].layer = 120;
  lay.clips[0] = ClipPane{b, 120};
  lay.nclips = 1;
  struct F {
    int x, y, w, h;
    uint8_t layer;
  } fs[] = {{100, 100, 200, 200, 0}, {100, 100, 201, 16, 0}, {99, 120, 10, 16, 0}, {150, 150, 10, 16, 120},
            {150, 285, 10, 16, 0}, {150, 284, 10, 16, 0}};
  for (const F& f : fs) {
    Frag* p = lyi::push(&c);
    p->x = f.x, p->y = f.y, p->w = (int16_t)f.w, p->h = (int16_t)f.h, p->layer = f.layer;
  }
  lay.panes[0] = PaneRecord{b, 0, 0, 0, 0, 500, 0};
  // This record names Box 7, which does not exist, so its rectangle must come back as zeros and
  // not as whatever lies past the array.
  lay.panes[1] = PaneRecord{7, 1, 1, 1, 1, 0, 0};
  lay.npanes = 2;
  // The link is given by Box index, and the region takes its rectangle and layer from that Box.
  lyi::hit_add(&c, b, "l.html", 0, 0);
  lyi::finish(&c, 400);
  // the first lies wholly inside; the second sticks out a pixel to the right, the third to the left; the
  // fourth is on the pane's own layer; the fifth reaches a pixel below
  ASSERT_EQ(lay.nfrags, 4);
  EXPECT_EQ(lay.frags[0].w, 201);
  EXPECT_EQ(lay.frags[1].x, 99);
  EXPECT_EQ(lay.frags[2].layer, 120);
  EXPECT_EQ(lay.frags[3].y, 285);
  EXPECT_EQ(lay.panes[0].x1, 299);
  EXPECT_EQ(lay.panes[0].y1, 300);
  EXPECT_EQ(lay.panes[1].x0, 0);  // no such Box
  ASSERT_EQ(lay.nlinks, 1);
  EXPECT_EQ(lay.links[0].x0, 100);
  EXPECT_EQ(lay.links[0].y1, 300);
  EXPECT_EQ(lay.links[0].z, 120);
  EXPECT_EQ(lay.height, 408);
}

// An image marked as canvas covers the full column and the page height whatever its block's size,
// while an ordinary background image belongs to its own block.
TEST(LayoutDriver, BackgroundBandsAndCanvas) {
  DocB d;
  PageImage* canvas = (PageImage*)zone_calloc(d.zone, 1, sizeof(PageImage));
  canvas->canvas = 1;
  PageImage* img = (PageImage*)zone_calloc(d.zone, 1, sizeof(PageImage));
  BlockStyle a = plain_block();
  a.bg_img = canvas;
  d.block(a);
  BlockStyle b = plain_block();
  b.bg = 0x2, b.bg_band = 50, b.bg_img = img, b.bw[0] = 3, b.bw[3] = 4;
  for (auto& col : b.bc) col = 0x9;
  d.block(b);
  for (int i = 0; i < 4; i++) {
    d.text("line");
    d.add(IT_BREAK);
  }
  d.end();
  d.end();
  d.layout(metrics(640));
  const Box* canvas_box = nullptr;
  const Box* band = nullptr;
  for (int i = 0; i < d.lay.nboxes; i++) {
    if (d.lay.boxes[i].bgimg == canvas) canvas_box = &d.lay.boxes[i];
    if (d.lay.boxes[i].color == 0x2) band = &d.lay.boxes[i];
  }
  ASSERT_NE(canvas_box, nullptr);
  // The outer block has no background colour, so its Box exists for the image alone and carries a
  // special colour value that says so.
  EXPECT_EQ(canvas_box->color, BOX_IMAGE_ONLY);
  EXPECT_EQ(canvas_box->x1, 639);
  // Top border 3, four lines of 16 and the page's closing 8 make 75.
  EXPECT_EQ(canvas_box->y1, 3 + 64 + 8);
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->bgimg, img);
  // The image starts inside the borders, offset by the left border of 4 and the top border of 3.
  EXPECT_EQ(band->bg_dx, 4);
  EXPECT_EQ(band->bg_dy, 3);
  // A band of 50 colours half of the block's 67 pixels, rounded down to 33.
  EXPECT_EQ(band->y1 - band->y0, (3 + 64) / 2);
}

TEST(LayoutDriver, BlockLinksBecomeRegions) {
  DocB d;
  BlockStyle b = plain_block();
  b.bg = 0x3;
  b.w = 200;
  LayoutItem* it = d.block(b);
  it->link = "card.html";
  d.text("x");
  d.end();
  d.layout();
  ASSERT_EQ(d.lay.nlinks, 1);
  EXPECT_EQ(d.lay.links[0].x1, 199);
  // Column 150 is far right of the one 8 pixel letter, so the hit comes from the block's region.
  // That region spans columns 0 to 199 and rows 0 to 15, which is why row 16 misses.
  EXPECT_STREQ(layout_hit_href(&d.lay, 150, 8), "card.html");
  EXPECT_STREQ(layout_hit_href(&d.lay, 199, 8), "card.html");
  EXPECT_EQ(layout_hit_href(&d.lay, 150, 16), nullptr);
}

// A block a page script measures reports its box with or without a background, and is no link for it.
TEST(LayoutDriver, MeasuredBlocksBecomeRegions) {
  for (const uint64_t bg : {0xff000000ull, 0x3ull}) {
    DocB d;
    BlockStyle b = plain_block();
    b.bg = bg;
    b.w = 200;
    d.text("above");
    d.add(IT_BREAK);
    LayoutItem* it = d.block(b);
    it->box_id = 7;
    d.text("x");
    d.end();
    d.layout();
    // The region must exist for both backgrounds: a script that measures the block needs its
    // position even when nothing is painted. It starts at 16, below the line "above".
    ASSERT_EQ(d.lay.nlinks, 1) << bg;
    EXPECT_EQ(d.lay.links[0].box_id, 7);
    EXPECT_EQ(d.lay.links[0].href, nullptr);
    EXPECT_EQ(d.lay.links[0].x1, 199);
    EXPECT_EQ(d.lay.links[0].y0, 16);
    // The point lies inside the region, but without an href it must not act as a link.
    EXPECT_EQ(layout_hit_href(&d.lay, 150, 20), nullptr);
  }
}

// A measured inline element's texts make one region per line: the span of its fragments on that line.
TEST(LayoutDriver, MeasuredInlineTextBecomesOneRegionPerLine) {
  // The number sits on the text items, and two neighbouring items share 3. Regions are cut where
  // the line ends and not where an item ends.
  DocB d;
  d.text("ab ");
  d.text("cdef gh ")->box_id = 3;
  d.text("ijk")->box_id = 3;
  d.text(" lm");
  d.add(IT_BREAK);
  d.text("no")->box_id = 4;
  ASSERT_TRUE(d.layout(metrics(96)));  // twelve characters a line
  std::vector<std::string> got;
  for (int i = 0; i < d.lay.nlinks; i++) {
    const LinkRegion& r = d.lay.links[i];
    EXPECT_EQ(r.href, nullptr);
    got.push_back(std::to_string(r.box_id) + " " + std::to_string(r.x0) + "," + std::to_string(r.y0) + " " +
                  std::to_string(r.x1 - r.x0 + 1) + "x" + std::to_string(r.y1 - r.y0));
  }
  // Line 1 "ab cdef gh" and line 2 "ijk lm": number 3 from "cdef" to "gh" (the space ending the line takes no
  // room), then "ijk".
  const std::vector<std::string> want = {"3 24,0 56x16", "3 0,16 24x16", "4 0,32 16x16"};
  EXPECT_EQ(got, want);
}

TEST(LayoutDriver, FragsAreSortedByYThenX) {
  DocB d;
  d.text("first line");
  d.add(IT_BREAK);
  d.text("second");
  d.layout();
  for (int i = 1; i < d.lay.nfrags; i++) {
    const Frag &a = d.lay.frags[i - 1], &b = d.lay.frags[i];
    // Equal x is allowed because zero-width Frags or overlaps can share a position. Finding the
    // first visible Frag by y relies on this order.
    EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x <= b.x));
  }
}

TEST(LayoutDriver, OutOfMemoryKeepsWhatWasLaidOut) {
  DocB d;
  for (int i = 0; i < 4000; i++) {
    d.text("w" + std::to_string(i));
    d.add(IT_BREAK);
  }
  // Leave only a little room for the Frag array.
  Zone* z = d.zone;
  // The limit is set relative to what the items already use, so the 40,000 bytes left are for the
  // layout's own arrays and run out partway through.
  zone_set_limit(z, zone_used(z) + 40000);
  EXPECT_FALSE(d.layout());
  EXPECT_EQ(d.lay.oom, 1);
  ASSERT_GT(d.lay.nfrags, 100);
  EXPECT_LT(d.lay.nfrags, 4000);
  // What survives must be an unbroken start of the document: the i-th Frag still holds the i-th
  // word. The height is then taken from the last Frag kept.
  for (int i = 0; i < d.lay.nfrags; i++) EXPECT_EQ(d.frag_text(i), "w" + std::to_string(i));
  EXPECT_EQ(d.lay.height, d.lay.frags[d.lay.nfrags - 1].y + 16 + 8);
}

TEST(LayoutDriver, LongDocumentsSaturateInsteadOfWrapping) {
  DocB d;
  for (int i = 0; i < 3000; i++) {
    d.text("line");
    d.add(IT_BREAK);
  }
  // Subtype 2 gaps do not collapse into each other, so 200 of them add up to 13,107,000 pixels.
  // Plain margins would count once and never reach the limit.
  for (int i = 0; i < 200; i++) d.gap(65535, 2);  // 13 million pixels of padding
  d.text("after");
  // Hitting the height limit is not a failure: the call returns true and reports the loss through
  // truncated, unlike running out of memory.
  ASSERT_TRUE(d.layout());
  EXPECT_EQ(d.lay.frags[2999].y, 2999 * 16);  // past 32,767 without wrapping
  EXPECT_EQ(d.lay.nfrags, 3000);             // the text past the height limit is not laid out
  EXPECT_EQ(d.lay.truncated, 1);
  EXPECT_GT(d.lay.height, 0);
  EXPECT_LE(d.lay.height, LAYOUT_MAX_Y + 8);
}

TEST(LayoutDriver, WideMeasuresSaturateAt16Bits) {
  DocB d;
  Fixed::adv = 1000;
  // The true width is 100,000 pixels, but a Frag's w has 16 bits. It must stop at 32,767, as
  // wrapping could make it negative and so hide the text.
  d.text(std::string(100, 'x'), TF_NOWRAP);
  d.layout();
  Fixed::adv = 8;
  ASSERT_EQ(d.lay.nfrags, 1);
  EXPECT_EQ(d.lay.frags[0].w, 32767);
}

// An inline block is laid out by recursion, so the layout checks the task's stack first and gives
// up the nesting, not the content.
TEST(LayoutDriver, NestedBoxesNeedStack) {
  DocB d;
  d.text("a");
  LayoutItem* box = d.add(IT_IBLOCK);
  d.text("b");
  d.add(IT_IBLOCK_END);
  (void)box;
  ASSERT_TRUE(d.layout());
  EXPECT_EQ(d.lay.truncated, 0);
  // With little stack left the inline block's start is skipped and its content stays in the flow.
  Task* me = FindTask(nullptr);
  ASSERT_NE(me, nullptr);
  void* save = me->tc_SPLower;
  // Raising the lower stack bound to 4 KB below this frame makes the task look nearly out of
  // stack. It has to be put back right after the call, before other code looks at the bound.
  me->tc_SPLower = (char*)__builtin_frame_address(0) - 0x1000;
  const bool ok = d.layout();
  me->tc_SPLower = save;
  EXPECT_TRUE(ok);
  EXPECT_EQ(d.lay.truncated, 1);
  EXPECT_EQ(d.frags(), "a@0,0,8 b@8,0,8");
}

// Adjoining margins give the largest amount less the largest negative part: 20 and 12 with -8 make
// 20 - 8 = 12. Padding counts in full and separates the margins around it, 10 + 10 + 5 = 25,
// whereas a forced 10 absorbs the 5 after it, 10 + 10 = 20.
TEST(LayoutBlock, MarginsCollapse) {
  struct Case {
    std::vector<std::array<int, 3>> gaps;  // amount, subtype, negative
    int y;
  } cases[] = {
      {{{20, 0, 0}, {12, 0, 0}}, 20},
      {{{20, 0, 0}, {0, 0, 8}}, 12},
      {{{20, 0, 0}, {12, 0, 8}}, 12},
      {{{20, 0, 0}, {0, 0, 8}, {0, 0, 5}}, 12},  // the most negative margin counts once
      {{{10, 0, 0}, {10, 2, 0}, {5, 0, 0}}, 25},  // padding stops collapsing
      {{{10, 0, 0}, {10, 3, 0}, {5, 0, 0}}, 20},  // a forced gap counts as the collapsed margin
  };
  for (const Case& k : cases) {
    DocB d;
    d.text("a");
    for (auto& g : k.gaps) d.gap((uint16_t)g[0], (uint16_t)g[1], (uint16_t)g[2]);
    d.text("b");
    d.layout();
    ASSERT_EQ(d.lay.nfrags, 2);
    // The 16 is the height of the line holding "a"; the collapsed gap follows it.
    EXPECT_EQ(d.lay.frags[1].y, 16 + k.y) << k.gaps.size();
  }
}

// Right padding widens the Box before it is centred: 300 + 10 = 310, and (600 - 310) / 2 = 145, so
// it ends at column 454. Pushed right, the Box starts at 600 - 300 = 300.
TEST(LayoutBlock, WidthsAndCentring) {
  struct Case {
    int col, w, sized, pad_r, x0, x1;
  } cases[] = {
      {200, 300, 0, 0, 0, 199},     // too wide for the column: the column
      {600, 300, 1, 0, 150, 449},   // centred
      {600, 300, 1, 10, 145, 454},  // centred less half the right padding
      {600, 300, 2, 0, 300, 599},   // pushed right
      {600, 0, 1, 0, 0, 599},       // no width: the column
  };
  for (const Case& k : cases) {
    DocB d;
    BlockStyle b = plain_block();
    b.bg = 0x445566;
    b.w = (int16_t)k.w, b.sized = (uint8_t)k.sized, b.pad_r = (int16_t)k.pad_r;
    d.block(b);
    d.text("x");
    d.end();
    d.layout(metrics(k.col));
    ASSERT_EQ(d.lay.nboxes, 1);
    EXPECT_EQ(d.lay.boxes[0].x0, k.x0) << k.col << " " << k.w << " " << k.sized;
    EXPECT_EQ(d.lay.boxes[0].x1, k.x1) << k.col << " " << k.w << " " << k.sized;
  }
}

TEST(LayoutBlock, MaxAndMinWidths) {
  struct Case {
    int16_t max_w, min_w;
    uint8_t max_pct, w_pct;
    int right;  // content right edge seen by text packing
  } cases[] = {{100, 0, 0, 0, 96}, {0, 0, 50, 0, 400}, {0, 0, 0, 25, 200}, {100, 300, 0, 0, 296}};
  for (const Case& k : cases) {
    DocB d;
    BlockStyle b = plain_block();
    b.max_w = k.max_w, b.min_w = k.min_w, b.max_w_pct = k.max_pct, b.w_pct = k.w_pct;
    d.block(b);
    // A word of 1,600 pixels fits none of the widths, so it is cut and its first piece shows the
    // room there was. With a limit of 100 that is 12 letters, 96 pixels. When maximum and minimum
    // conflict the minimum of 300 wins: 37 letters, 296 pixels.
    d.text(std::string(200, 'x') + " y", 0);
    d.end();
    d.layout();
    // The long word is cut at the last whole byte inside the block's right edge.
    EXPECT_EQ(d.lay.frags[0].w, k.right) << k.max_w << " " << (int)k.max_pct;
  }
}

TEST(LayoutBlock, BordersAndBackgroundBox) {
  DocB d;
  BlockStyle b = plain_block();
  b.bg = 0xabcdef;
  b.w = 100;
  // Border widths and colours run top, right, bottom, left. The Boxes come out in another order,
  // background, left, right, top, bottom, which is why colour 0x4 is expected directly after the
  // background.
  b.bw[0] = 2, b.bw[1] = 3, b.bw[2] = 4, b.bw[3] = 5;
  b.bc[0] = 0x1, b.bc[1] = 0x2, b.bc[2] = 0x3, b.bc[3] = 0x4;
  b.pad_l = 5;
  d.gap(10);
  d.block(b, 10);
  d.text("x", 0, 0, 10);
  d.end();
  d.layout();
  ASSERT_EQ(d.lay.nboxes, 5);
  const Box* bx = d.lay.boxes;
  EXPECT_EQ(bx[0].color, 0xabcdefu);
  EXPECT_EQ(bx[0].x0, 0);
  EXPECT_EQ(bx[0].y0, 10);
  // Gap 10, top border 2, one line of 16 and bottom border 4 put the bottom at 32. The background
  // lies under the borders, so its Box starts at the border edge, 10, and the text at 12.
  EXPECT_EQ(bx[0].y1, 10 + 2 + 16 + 4);
  // left, right, top and bottom strips follow the background in paint order
  EXPECT_EQ(bx[1].color, 0x4u);
  EXPECT_EQ(bx[1].x1 - bx[1].x0 + 1, 5);
  EXPECT_EQ(bx[2].color, 0x2u);
  EXPECT_EQ(bx[2].x1, bx[0].x1);
  EXPECT_EQ(bx[3].color, 0x1u);
  EXPECT_EQ(bx[3].y1 - bx[3].y0, 2);
  EXPECT_EQ(bx[3].shape, BS_TOP_SIDE);
  EXPECT_EQ(bx[3].p1, 5);
  EXPECT_EQ(bx[4].color, 0x3u);
  EXPECT_EQ(bx[4].y1, bx[0].y1);
  EXPECT_EQ(bx[4].y1 - bx[4].y0, 4);
  EXPECT_EQ(d.lay.frags[0].y, 12);
}

// Lines are cut whole. With a height of 40 the third line would span 32 to 48, so two of five are
// shown; in 100 pixels six lines fit, ending at 96. A maximum of 40 still lets three lines
// through, because 48 is within its slack.
TEST(LayoutBlock, DefiniteHeightsAndCuts) {
  struct Case {
    int16_t h;
    uint8_t fixed, clip;
    uint16_t max_h;
    int lines, bottom, shown;
  } cases[] = {
      {100, 0, 0, 0, 2, 100, 2},   // grows to its height
      {40, 0, 1, 0, 5, 40, 2},     // overflow hidden: cut at its height
      {0, 0, 0, 40, 3, 48, 3},     // within the max-height slack: kept whole
      {0, 0, 0, 40, 6, 40, 2},     // past it: cut
      {100, 1, 0, 0, 12, 100, 6},  // a fixed height overflowing by half again is cut
  };
  for (const Case& k : cases) {
    DocB d;
    BlockStyle b = plain_block();
    b.bg = 0x1;
    b.h = k.h, b.h_fixed = k.fixed, b.clip = k.clip, b.max_h = k.max_h;
    d.block(b);
    for (int i = 0; i < k.lines; i++) {
      d.text("line");
      d.add(IT_BREAK);
    }
    d.end();
    d.text("after");
    d.layout();
    EXPECT_EQ(d.lay.boxes[0].y1, k.bottom) << k.h << " " << k.max_h;
    int shown = 0;
    // A Frag of width 0 is not visible, so testing w > 0 keeps lines blanked by a cut out of the
    // count.
    for (int i = 0; i < d.lay.nfrags; i++)
      if (d.lay.frags[i].w > 0 && d.frag_text(i) == "line") shown++;
    EXPECT_EQ(shown, k.shown) << k.h << " " << k.max_h;
    // Text after the block must start at the block's final bottom, so a cut also takes back the
    // height the hidden lines had used.
    for (int i = 0; i < d.lay.nfrags; i++)
      if (d.frag_text(i) == "after") EXPECT_EQ(d.lay.frags[i].y, k.bottom) << k.h << " " << k.max_h;
  }
}

// Aligning moves one 16 pixel line within 100: (100 - 16) / 2 = 42 for the middle and 100 - 16 =
// 84 for the bottom. A clamp of 2 ends the block after two lines at 32, and one of 5 leaves four
// lines as they are.
TEST(LayoutBlock, VerticalAlignmentAndClamp) {
  struct Case {
    uint8_t col_align, clamp;
    int lines;
    std::vector<int> ys;  // y of each shown line
    int bottom;
  } cases[] = {
      {1, 0, 1, {42}, 100},
      {2, 0, 1, {84}, 100},
      {0, 2, 4, {0, 16}, 32},
      {0, 5, 4, {0, 16, 32, 48}, 64},
  };
  for (const Case& k : cases) {
    DocB d;
    BlockStyle b = plain_block();
    b.bg = 0x1;
    b.col_align = k.col_align, b.clamp = k.clamp;
    // Alignment needs free room to distribute, so these cases get a fixed height; the clamp cases
    // keep the height of their content.
    if (k.col_align) b.h = 100, b.h_fixed = 1;
    d.block(b);
    for (int i = 0; i < k.lines; i++) {
      d.text("line");
      d.add(IT_BREAK);
    }
    d.end();
    d.layout();
    std::vector<int> ys;
    for (int i = 0; i < d.lay.nfrags; i++)
      if (d.lay.frags[i].w > 0) ys.push_back(d.lay.frags[i].y);
    EXPECT_EQ(ys, k.ys) << (int)k.col_align << " " << (int)k.clamp;
    EXPECT_EQ(d.lay.boxes[0].y1, k.bottom);
  }
}

// Two children of 16 leave 68 free in 100. Grown 1 to 3 they gain 17 and 51, so the second starts
// at 16 + 17 = 33. With share set the whole 100 is split 1 to 3 and it starts at 25. Spacing three
// children leaves 52, or 26 between neighbours: 0, 42, 84.
TEST(LayoutBlock, ColumnFlexStretchesItsChildren) {
  struct Case {
    const char* what;
    std::vector<int16_t> grow;  // per child: > 0 grow, -1 automatic top margin, 0 none
    uint8_t spaced, share;
    std::vector<int> ys;        // the children's text
  } cases[] = {
      {"grow", {1, 3}, 0, 0, {0, 33}},
      {"share", {1, 3}, 0, 1, {0, 25}},
      {"auto margin", {0, -1}, 0, 0, {0, 84}},
      {"spaced", {0, 0, 0}, 1, 0, {0, 42, 84}},
  };
  for (const Case& k : cases) {
    DocB d;
    BlockStyle p = plain_block();
    p.flex_col = 1, p.h = 100, p.h_fixed = 1, p.col_end = k.spaced;
    d.block(p);
    for (int16_t g : k.grow) {
      BlockStyle b = plain_block();
      // A background makes each child leave a Box whose bottom can be checked. The parent has
      // none, so boxes[1] is the second child.
      b.bg = 0x10 + (uint64_t)d.bs.size();
      if (g > 0) b.grow = g, b.grow_col = k.share;
      if (g < 0) b.in_col = 1;
      d.block(b);
      d.text("x");
      d.end();
    }
    d.end();
    d.text("after");
    d.layout();
    std::vector<int> ys;
    for (int i = 0; i < d.lay.nfrags; i++)
      if (d.frag_text(i) == "x") ys.push_back(d.lay.frags[i].y);
    EXPECT_EQ(ys, k.ys) << k.what;
    EXPECT_EQ(d.lay.frags[d.lay.nfrags - 1].y, 100) << k.what;
    if (k.grow.size() == 2 && k.grow[0] > 0) EXPECT_EQ(d.lay.boxes[1].y1, 100) << k.what;
  }
}

TEST(LayoutBlock, RelativeOffsetMovesTheBlock) {
  DocB d;
  BlockStyle b = plain_block();
  b.bg = 0x1;
  // The offset moves the finished block, text and Box alike, but not the flow: "y" still starts at
  // 16, as if "x" had stayed in place.
  b.rel[0] = 7, b.rel[1] = -3;
  d.block(b);
  d.text("x");
  d.end();
  d.text("y");
  d.layout();
  EXPECT_EQ(d.frags(), "x@7,-3,8 y@0,16,8");
  EXPECT_EQ(d.lay.boxes[0].x0, 7);
}

// A fold is open when the bit of its number is set in open_folds, so 3 needs the bit 1 << 3.
// Number 40 stays closed even with all 64 bits set. A closed fold skips the items up to its end,
// and "after" takes their place at x 0.
TEST(LayoutBlock, FoldsAreSkippedUnlessOpen) {
  for (auto [num, open, shown] : {std::tuple{40, ~0ull, false}, std::tuple{3, 1ull << 3, true},
                                  std::tuple{3, 0ull, false}}) {
    DocB d;
    d.doc->open_folds = open;
    LayoutItem* f = d.add(IT_FOLD);
    f->amount = (uint16_t)num;
    d.text("inside");
    LayoutItem* e = d.add(IT_FOLD_END);
    e->amount = (uint16_t)num;
    d.text("after");
    d.layout();
    EXPECT_EQ(d.frags(), shown ? "inside@0,0,48 after@48,0,40" : "after@0,0,40") << num;
  }
}

// The rule stands at 18 and the flow goes on at 26; the break there uses a line of 16, which puts
// "b" at 42. With no float beside it the clear just ends that line, so "c" follows at 58.
TEST(LayoutBlock, RulesBreaksAndClears) {
  DocB d;
  d.text("a");
  d.add(IT_RULE);
  d.add(IT_BREAK);  // on an empty line: a line of the break strut
  d.text("b");
  LayoutItem* cl = d.add(IT_CLEAR);
  cl->amount = 3;
  d.text("c");
  d.layout(metrics(100));
  EXPECT_EQ(d.frags(), "a@0,0,8 [hr]@0,18,100 b@0,42,8 c@0,58,8");
}

// Expected strings read text@x,y,width. A word too long for its line is cut after the last letter
// that fits, 12 of 8 pixels in 100, but a run of no-break spaces overflows instead. "aaaa bbb"
// fills 64 exactly, yet "bbb" moves down because ",x" is glued to it and would stick out.
TEST(LayoutInline, WordPacking) {
  struct Case {
    int col;
    std::vector<std::string> items;
    const char* want;
  } cases[] = {
      {800, {"abc def"}, "abc def@0,0,56"},
      {40, {"abc def"}, "abc@0,0,24 def@0,16,24"},
      {800, {"abc ", "def"}, "abc@0,0,24 def@32,0,24"},  // a trailing space moves the pen only
      {800, {"  lead"}, "lead@0,0,32"},                             // leading spaces of a line drop
      {100, {std::string(30, 'x')}, "xxxxxxxxxxxx@0,0,96 xxxxxxxxxxxx@0,16,96 xxxxxx@0,32,48"},
      {40, {"\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0"}, "\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0@0,0,80"},
      {64, {"aaaa bbb", ",x"}, "aaaa@0,0,32 bbb@0,16,24 ,x@24,16,16"},  // glued text moves with its word
      {80, {"aaaa bbb", ",x"}, "aaaa bbb@0,0,64 ,x@64,0,16"},
  };
  for (const Case& k : cases) {
    DocB d;
    for (auto& s : k.items) d.text(s);
    d.layout(metrics(k.col));
    EXPECT_EQ(d.frags(), k.want) << k.col << " " << k.items[0];
  }
}

// Not every long word is cut: six letters of 10 pixels stay whole in a column of 50 and stick out
// by 10.
TEST(LayoutInline, SixByteWordTenPixelsTooWideOverflows) {
  DocB d;
  Fixed::adv = 10;
  d.text("abcdef");
  d.layout(metrics(50));
  Fixed::adv = 8;
  EXPECT_EQ(d.frags(), "abcdef@0,0,60");
}

TEST(LayoutInline, MeasureRules) {
  DocB d;
  TextStyle sp = plain_text();
  // Letter spacing is added after each letter, the last included: three letters of 8 plus 3 x 2
  // make 30.
  sp.ls = 2;
  const uint16_t s = d.style(sp);
  d.text("\x7f");
  d.text("abc", 0, s);
  d.layout();
  ASSERT_EQ(d.lay.nfrags, 2);
  EXPECT_EQ(d.lay.frags[0].w, 10);  // 4/3 of "n"
  EXPECT_EQ(d.lay.frags[1].w, 24 + 6);
  EXPECT_GT(tmc_gen_hits + tmc_gen_miss, 0u);
}

TEST(LayoutInline, MeasureCacheHitsRepeatedWords) {
  DocB d;
  // Glued text is measured when the word before it is placed and again when it is placed itself.
  d.text("aaaa bbb");
  d.text(",x");
  d.layout(metrics(64));
  const uint64_t miss = tmc_gen_miss;
  d.layout(metrics(64));
  EXPECT_EQ(tmc_gen_miss, miss);  // cleared at each layout: the same lookups again
  EXPECT_GE(tmc_gen_hits, 1u);
}

// After "aaaa " the pen is at 40 and the run needs 64, so it does not fit beside it. Moved to a
// line of its own it fills the 64 pixels exactly, as one Frag.
TEST(LayoutInline, Nowrap) {
  DocB d;
  d.text("aaaa ");
  d.text("bb cc dd", TF_NOWRAP);
  d.layout(metrics(64));
  // The nowrap run may break before its first word (a space precedes it) but not inside.
  EXPECT_EQ(d.frags(), "aaaa@0,0,32 bb cc dd@0,16,64");
}

// Preformatted text keeps its leading spaces and is cut after 10 characters in 80 pixels. With
// pre_wrap it breaks after a space instead, and that space stays in the Frag: "abc def " is 8
// characters, 64 pixels.
TEST(LayoutInline, Preformatted) {
  struct Case {
    const char* src;
    uint8_t pre_wrap;
    const char* want;
  } cases[] = {
      {"0123456789abcdef", 0, "0123456789@0,0,80 abcdef@0,16,48"},
      {"abc def ghij", 1, "abc def @0,0,64 ghij@0,16,32"},
      {"  x", 0, "  x@0,0,24"},
  };
  for (const Case& k : cases) {
    DocB d;
    TextStyle t = plain_text();
    t.pre_wrap = k.pre_wrap;
    const uint16_t s = d.style(t);
    d.text(k.src, TF_PRE, s);
    d.layout(metrics(80));
    EXPECT_EQ(d.frags(), k.want) << k.src;
  }
}

// The line has 96 - 24 = 72 pixels to spare. Centring puts half of it before the text and right
// alignment all of it.
TEST(LayoutInline, Alignment) {
  for (auto [align, x] : {std::pair{0, 0}, std::pair{1, 36}, std::pair{2, 72}}) {
    DocB d;
    BlockStyle b = plain_block();
    b.align = (uint8_t)align;
    d.block(b);
    d.text("abc");
    d.end();
    d.layout(metrics(96));
    EXPECT_EQ(d.lay.frags[0].x, x) << align;
  }
}

// Size class 7 has its baseline at 15 and class 4 at 12, so the smaller text is lowered by 3 to
// share the baseline. The tallest Frag is 20, 15 above the baseline and 5 below.
TEST(LayoutInline, BaselinesOfMixedSizes) {
  DocB d;
  d.text("big ", tf_class_bits(7));
  d.text("small", tf_class_bits(4));
  d.layout();
  ASSERT_EQ(d.lay.nfrags, 2);
  EXPECT_EQ(d.lay.frags[0].y, 0);
  EXPECT_EQ(d.lay.frags[1].y, 15 - 12);
  EXPECT_EQ(d.lay.frags[0].y + d.lay.frags[0].base, d.lay.frags[1].y + d.lay.frags[1].base);
  EXPECT_EQ(d.lay.max_frag_h, 20 - 15 + 15);
}

// A line height of 24 around 16 pixel text leaves 4 above it, and 10 gives (10 - 16) / 2 = -3.
// With 20 and 8 sixteenths a line is 20.5 high: tops at 2, 22.5 and 43 are stored as 2, 22, 43.
// Rounding each line on its own would drift.
TEST(LayoutInline, LineHeights) {
  struct Case {
    int16_t lh;
    uint8_t lh16;
    int gap;
    std::vector<int> ys;
  } cases[] = {
      {0, 0, 0, {0, 16, 32}},
      {0, 0, 1, {0, 17, 34}},
      {24, 0, 1, {4, 28, 52}},     // half the leading above; no gap with an explicit height
      {20, 8, 0, {2, 22, 43}},     // sixteenths carry from line to line
      {10, 0, 0, {-3, 7, 17}},
  };
  for (const Case& k : cases) {
    DocB d;
    TextStyle t = plain_text();
    t.lh = k.lh, t.lh16 = k.lh16;
    const uint16_t s = d.style(t);
    for (int i = 0; i < 3; i++) {
      d.text("x", 0, s);
      d.add(IT_BREAK);
    }
    d.layout(metrics(800, 0, k.gap));
    for (int i = 0; i < 3; i++) EXPECT_EQ(d.lay.frags[i].y, k.ys[(size_t)i]) << k.lh << " line " << i;
  }
}

TEST(LayoutInline, ImageLinesInStandardsAndQuirks) {
  for (int quirks : {0, 1}) {
    QuirksScope qs(quirks, 0);
    DocB d;
    PageImage* im = (PageImage*)zone_calloc(d.zone, 1, sizeof(PageImage));
    // The image carries its size, so the layout need not wait for the picture or fall back to
    // alternative text.
    im->w = 30, im->h = 40, im->iw = 30, im->ih = 40, im->state = 2;
    LayoutItem* it = d.add(IT_IMAGE);
    it->data = im;
    d.add(IT_BREAK);
    d.text("x");
    d.layout(metrics(800, 0, 1));
    ASSERT_EQ(d.lay.nfrags, 2);
    EXPECT_EQ(d.lay.frags[0].flags & FR_IMAGE, FR_IMAGE);
    EXPECT_EQ(d.lay.frags[0].y, 0);
    // In standards mode the image stands on the baseline, and below it come the font's 16 - 12 = 4
    // pixels of descent and the line gap of 1, in all 45. In quirks mode the line is just as high
    // as the image.
    EXPECT_EQ(d.lay.frags[1].y, quirks ? 40 : 40 + (16 - 12) + 1) << quirks;
  }
}

// The line gap goes under text lines in both modes; a line holding only an image gets it in standards mode only.
TEST(LayoutInline, LineGapByMode) {
  struct Case {
    int quirks, almost;
    bool image;
    int next_y;
  } cases[] = {{0, 0, false, 17}, {1, 0, false, 17}, {0, 0, true, 45}, {1, 0, true, 40}, {0, 1, true, 45}};
  // The almost-standards case has css_quirks 0 and gives 45 for an image line, the same as full
  // standards mode.
  for (const Case& k : cases) {
    QuirksScope qs(k.quirks, k.almost);
    DocB d;
    if (k.image) {
      PageImage* im = (PageImage*)zone_calloc(d.zone, 1, sizeof(PageImage));
      im->w = 30, im->h = 40, im->iw = 30, im->ih = 40, im->state = 2;
      d.add(IT_IMAGE)->data = im;
    } else {
      d.text("x");
    }
    d.add(IT_BREAK);
    d.text("y");
    d.layout(metrics(800, 0, 1));
    EXPECT_EQ(d.lay.frags[1].y, k.next_y) << k.quirks << k.almost << k.image;
  }
}

TEST(LayoutInline, ImageVerticalModes) {
  struct Case {
    uint16_t mode;
    int y;
  } cases[] = {{0, 0}, {1, 0}, {3, 0}};
  for (const Case& k : cases) {
    DocB d;
    PageImage* im = (PageImage*)zone_calloc(d.zone, 1, sizeof(PageImage));
    im->w = 10, im->h = 40, im->iw = 10, im->ih = 40, im->state = 2;
    d.text("ab ");
    LayoutItem* it = d.add(IT_IMAGE);
    it->data = im;
    it->amount = k.mode;
    d.layout();
    ASSERT_EQ(d.lay.nfrags, 2);
    // Frags are sorted by y and then x, so the image may come before or after the text depending
    // on the mode; it is found by its flag and not by its index.
    const int ii = (d.lay.frags[0].flags & FR_IMAGE) ? 0 : 1;
    const Frag& img = d.lay.frags[ii];
    const Frag& txt = d.lay.frags[1 - ii];
    // An image Frag has no text, and its len holds the vertical mode instead. Code that reads len
    // as a text length must test FR_IMAGE first.
    EXPECT_EQ(img.len, k.mode);
    EXPECT_EQ(img.y, k.y) << k.mode;
    // Text sits on the baseline the image set: at its bottom (baseline), or below its top edge.
    if (k.mode == 0) EXPECT_EQ(txt.y + txt.base, 40);
    if (k.mode == 1) EXPECT_EQ(txt.y, 0);
  }
}

// An image with neither size is counted in unsized_images and leaves two Frags: its alternative
// text in italics, and an image Frag of width 0 that keeps its place in the flow.
TEST(LayoutInline, ImagesWithoutSize) {
  DocB d;
  PageImage* im = (PageImage*)zone_calloc(d.zone, 1, sizeof(PageImage));
  im->alt = "photo";
  LayoutItem* it = d.add(IT_IMAGE);
  it->data = im;
  d.layout();
  EXPECT_EQ(d.lay.unsized_images, 1);
  ASSERT_EQ(d.lay.nfrags, 2);
  EXPECT_EQ(d.frag_text(0), "photo");
  EXPECT_EQ(d.lay.frags[0].flags & TF_ITALIC, TF_ITALIC);
  EXPECT_EQ(d.lay.frags[1].flags & FR_IMAGE, FR_IMAGE);
  EXPECT_EQ(d.lay.frags[1].w, 0);
}

// A text field is 20 characters of 8 pixels plus 10 for its frame, 170 in all. The text after a
// field starts 4 pixels past its right edge, whatever its type.
TEST(LayoutInline, FormFields) {
  struct Case {
    uint8_t type;
    int w, h;
  } cases[] = {{FT_SELECT, 30, 22}, {FT_TEXT, 8 * 20 + 10, 22}, {FT_CHECKBOX, 15, 15}, {FT_RANGE, 129, 15}};
  for (const Case& k : cases) {
    DocB d;
    FormField* ff = (FormField*)zone_calloc(d.zone, 1, sizeof(FormField));
    ff->type = k.type;
    ff->sel = -1;
    LayoutItem* it = d.add(IT_FIELD);
    it->data = ff;
    d.text("z");
    d.layout();
    ASSERT_EQ(d.lay.nfrags, 2);
    EXPECT_EQ(d.lay.frags[0].w, k.w) << (int)k.type;
    EXPECT_EQ(d.lay.frags[0].h, k.h) << (int)k.type;
    EXPECT_EQ(d.lay.frags[1].x, k.w + 4);
  }
}

// Two neighbouring texts of one style share a single decoration. They span 16 to 40; padding of 2
// and a border of 1 on either side widen that by 3, giving columns 13 to 42. Above and below there
// is the border alone, so the rows run from -1 to 17.
TEST(LayoutInline, InlineDecorationBoxes) {
  DocB d;
  TextStyle t = plain_text();
  t.ibg = 0x00ff00;
  t.ibw[0] = t.ibw[1] = t.ibw[2] = t.ibw[3] = 1;
  t.ibc[0] = t.ibc[1] = t.ibc[2] = t.ibc[3] = 0x0000ff;
  t.ipad[0] = t.ipad[1] = 2;
  const uint16_t s = d.style(t);
  d.text("a ");
  d.text("bc", 0, s);
  d.text("d", 0, s);
  d.layout();
  ASSERT_EQ(d.lay.nboxes, 5);  // one run: background and four sides
  EXPECT_EQ(d.lay.boxes[0].color, 0x00ff00u);
  EXPECT_EQ(d.lay.boxes[0].x0, 16 - 3);
  EXPECT_EQ(d.lay.boxes[0].x1, 16 + 24 + 3 - 1);
  EXPECT_EQ(d.lay.boxes[0].y0, -1);
  EXPECT_EQ(d.lay.boxes[0].y1, 17);
}

// A block without width whose borders meet draws a triangle. Giving just the top border a colour
// must yield a single triangle Box pointing down, not a strip for each side.
TEST(LayoutBorders, TriangleAndSlots) {
  DocB d;
  BlockStyle b = plain_block();
  b.w_zero = 1;
  b.bw[0] = 10, b.bw[1] = 10, b.bw[3] = 10;
  b.bc[0] = 0xff0000;
  d.block(b);
  d.end();
  d.layout();
  ASSERT_EQ(d.lay.nboxes, 1);
  EXPECT_EQ(d.lay.boxes[0].shape, BS_TRI_DOWN);
  EXPECT_EQ(d.lay.boxes[0].color, 0xff0000u);
}

// A slot of -1 means no Box was reserved: a transparent side then adds nothing, and a coloured one
// is pushed at the end. Otherwise the Box at the slot is reused and the slot moves on to the next.
TEST(LayoutBorders, SlotReuseAndTransparentSides) {
  DocB d;
  d.layout();
  lyi::Ctx c{};
  c.lay = &d.lay;
  c.zone = d.zone;
  int32_t slot = -1;
  EXPECT_EQ(lyi::bslot(&c, &slot, 0, 0, 9, BOX_TRANSPARENT), -1);
  EXPECT_EQ(d.lay.nboxes, 0);
  const int32_t a = lyi::bslot(&c, &slot, 0, 5, 9, 0x1);
  ASSERT_EQ(a, 0);
  // Leftovers of an earlier use are planted here. Reuse must clear shape and radius and set y1 to
  // the new y0, so that the Box has no height until it is closed.
  d.lay.boxes[a].radius = 3, d.lay.boxes[a].shape = BS_PILL, d.lay.boxes[a].y1 = 50;
  slot = 0;
  EXPECT_EQ(lyi::bslot(&c, &slot, 1, 2, 3, 0x2), 0);
  EXPECT_EQ(slot, 1);
  const Box& bx = d.lay.boxes[0];
  EXPECT_EQ(bx.x0, 1);
  EXPECT_EQ(bx.y1, 2);
  EXPECT_EQ(bx.shape, BS_RECT);
  EXPECT_EQ(bx.radius, 0);
  EXPECT_EQ(bx.color, 0x2u);
}

// A block's width bounds what its content forces, also when a block without a style sits inside it.
TEST(LayoutMeasure, BlockWidthsBoundTheirContent) {
  DocB d;
  LayoutItem* bare = d.add(IT_BLOCK);
  bare->style = 999;  // no such style
  BlockStyle w = plain_block();
  w.w = 100;
  d.block(w);
  d.text("abcdefghijklmnopqrst uvw");
  d.end();
  d.end();
  d.text("x");
  d.layout();
  lyi::Ctx c{};
  c.lay = &d.lay;
  c.zone = d.zone;
  c.doc = d.doc;
  c.fm = metrics();
  c.right = 800;
  int32_t mn = -1, mx = -1;
  lyi::measure(&c, d.doc->first, nullptr, 0, &mn, &mx);
  EXPECT_EQ(mn, 100);  // the width replaces the 160 px word
  EXPECT_EQ(mx, 100);  // and the 192 px line
}

// The minimum is the widest piece that cannot be broken and the maximum the width on one line.
// "ab" followed by "cd ef" has no space between the items, so "abcd" counts as one word, 32
// pixels, and the line takes 7 x 8 = 56.
TEST(LayoutMeasure, MinAndMax) {
  struct Case {
    std::vector<std::string> items;
    int min, max;
  } cases[] = {
      {{"ab abcd"}, 32, 56},
      {{"ab", "cd ef"}, 32, 56},  // glued words make one unbreakable run
      {{"x y z"}, 8, 40},
  };
  for (const Case& k : cases) {
    DocB d;
    for (auto& s : k.items) d.text(s);
    d.layout();
    // measure() reads the document, the font and the right edge from its context, so a context
    // filled by hand is enough to call it outside a running layout.
    lyi::Ctx c{};
    c.lay = &d.lay;
    c.zone = d.zone;
    c.doc = d.doc;
    c.fm = metrics();
    c.right = 800;
    int32_t mn = -1, mx = -1;
    lyi::measure(&c, d.doc->first, nullptr, 0, &mn, &mx);
    EXPECT_EQ(mn, k.min) << k.items[0];
    EXPECT_EQ(mx, k.max) << k.items[0];
  }
}

// Hit tests over hand-made Layouts.
namespace {

// The vectors own the storage and get() points the Layout at them. Call it after the last
// addition, as a vector that grows may move its elements; for the same reason a reference returned
// by frag() holds only until the next one is added.
struct HitLayout {
  Layout lay{};
  std::vector<Frag> frags;
  std::vector<Box> boxes;
  std::vector<LinkRegion> links;
  Frag& frag(int x, int y, int w, int h, uint16_t flags = 0, uint8_t layer = 0, const char* href = nullptr) {
    Frag f{};
    f.x = x, f.y = y, f.w = (int16_t)w, f.h = (int16_t)h, f.flags = flags, f.layer = layer, f.href = href;
    frags.push_back(f);
    return frags.back();
  }
  void box(int x0, int y0, int x1, int y1, uint8_t layer, uint8_t shape = 0, uint64_t col = 0x1) {
    Box b{};
    b.x0 = x0, b.y0 = y0, b.x1 = x1, b.y1 = y1, b.layer = layer, b.shape = shape, b.color = col;
    boxes.push_back(b);
  }
  void link(int x0, int y0, int x1, int y1, const char* href, uint8_t z = 0) {
    LinkRegion r{};
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1, r.href = href, r.z = z;
    links.push_back(r);
  }
  Layout* get() {
    lay.frags = frags.data(), lay.nfrags = (int32_t)frags.size();
    lay.boxes = boxes.data(), lay.nboxes = (int32_t)boxes.size();
    lay.links = links.data(), lay.nlinks = (int32_t)links.size();
    return &lay;
  }
};

}  // namespace

// The result is the index of the first Frag whose y is greater than the scroll position less the
// look-back, or the count if there is none. At 16 that is 16 - 16 = 0 and gives Frag 1; with
// max_frag_h 40, 60 - 40 = 20 gives Frag 2. A taller Frag therefore cannot be skipped while its
// lower part is still in view.
TEST(LayoutHit, FirstVisible) {
  HitLayout h;
  for (int i = 0; i < 10; i++) h.frag(0, i * 20, 10, 20);
  Layout* l = h.get();
  EXPECT_EQ(layout_first_visible(l, 0), 0);
  EXPECT_EQ(layout_first_visible(l, 16), 1);   // look-back 16 when max_frag_h is 0
  EXPECT_EQ(layout_first_visible(l, 15), 0);
  EXPECT_EQ(layout_first_visible(l, 1000), 10);
  l->max_frag_h = 40;
  EXPECT_EQ(layout_first_visible(l, 60), 2);
}

// Among overlapping Frags of one layer the earlier wins. Hidden text cannot be hit, but a hidden
// field can, and rules count as well. The expected pointers compare equal because the Layout uses
// the vector's own storage.
TEST(LayoutHit, EveryFragKind) {
  HitLayout h;
  h.frag(0, 0, 50, 16, 0, 0, "text-link");         // 0 text
  h.frag(10, 0, 20, 16, 0);                         // 1 overlapping text: the earlier wins
  h.frag(60, 0, 20, 16, FR_IMAGE);                  // 2 image
  h.frag(90, 0, 40, 20, FR_FIELD);                  // 3 form field
  h.frag(100, 0, 10, 20, 0);                        // 4 text under the field
  h.frag(140, 0, 30, 16, FR_HIDDEN);                // 5 hidden text
  h.frag(180, 0, 30, 16, FR_HIDDEN | FR_FIELD);     // 6 hidden field
  h.frag(0, 18, 200, 2, FR_RULE);                   // 7 rule
  Layout* l = h.get();
  EXPECT_EQ(layout_hit(l, 15, 5), &h.frags[0]);
  EXPECT_STREQ(layout_hit_href(l, 15, 5), "text-link");
  EXPECT_EQ(layout_hit(l, 50, 5), nullptr);  // right edge exclusive
  EXPECT_EQ(layout_hit(l, 60, 5), &h.frags[2]);
  EXPECT_EQ(layout_hit(l, 105, 5), &h.frags[3]);
  EXPECT_EQ(layout_hit(l, 150, 5), nullptr);
  EXPECT_EQ(layout_hit(l, 190, 5), &h.frags[6]);
  EXPECT_EQ(layout_hit(l, 5, 19), &h.frags[7]);
}

// A Box on a higher layer blocks the Frags beneath it when it is a painted rectangle. Other shapes
// do not fill their corners, and a clip Box paints nothing, so neither blocks a hit.
TEST(LayoutHit, HigherLayersAndCovers) {
  struct Case {
    uint8_t shape;
    uint64_t col;
    bool covered;
  } cases[] = {{BS_RECT, 0x1, true},   {BS_RECT, BOX_CLIP, false}, {BS_ELLIPSE, 0x1, false},
               {BS_TOP_SIDE, 0x1, false}, {BS_PILL, 0x1, false}};
  for (const Case& k : cases) {
    HitLayout h;
    h.frag(0, 0, 50, 16, 0, 2, "a");
    h.box(0, 0, 100, 100, 5, k.shape, k.col);
    Layout* l = h.get();
    EXPECT_EQ(layout_hit(l, 10, 5) == nullptr, k.covered) << (int)k.shape;
  }
  HitLayout h;
  h.frag(0, 0, 50, 16, 0, 0);
  h.frag(0, 0, 50, 16, 0, 3);  // a later Frag of a higher layer wins
  h.frag(0, 0, 50, 16, 0, 1);
  Layout* l = h.get();
  // Layers 0, 3 and 1 overlap in that order, and the middle one is hit: the layer decides before
  // the order does.
  EXPECT_EQ(layout_hit(l, 10, 5), &h.frags[1]);
}

// Regions are compared by z and then by order, the later one winning. Column 40 belongs to "low"
// as its inclusive edge, but both z 3 regions cover it too. At column 47 the Box of layer 4 lies
// above them and no link is returned.
TEST(LayoutHit, LinkRegions) {
  HitLayout h;
  h.frag(0, 0, 10, 10);
  h.link(20, 0, 40, 30, "low", 0);
  h.link(30, 0, 50, 30, "high", 3);
  h.link(30, 0, 50, 30, "high-later", 3);
  h.box(45, 0, 60, 60, 4);
  Layout* l = h.get();
  EXPECT_STREQ(layout_hit_href(l, 25, 5), "low");
  EXPECT_STREQ(layout_hit_href(l, 40, 5), "high-later");  // ties go to the later region
  EXPECT_EQ(layout_hit_href(l, 40, 30), nullptr);         // row y1 is outside
  EXPECT_STREQ(layout_hit_href(l, 20, 29), "low");        // column x1 inclusive: 40
  EXPECT_STREQ(layout_hit_href(l, 40, 29), "high-later");
  EXPECT_EQ(layout_hit_href(l, 47, 5), nullptr);  // under a higher box
  EXPECT_EQ(layout_hit_href(l, 5, 5), nullptr);   // a Frag without a link
}

TEST(LayoutFlow, ParsedPageLaysOut) {
  kvhtml::Page p;
  p.parse("<!DOCTYPE html><html><body><h1>Title</h1><p>Some <b>bold</b> words and "
          "<a href=\"x.html\">a link</a>.</p><ul><li>one<li>two</ul></body></html>");
  ASSERT_NE(p.doc, nullptr);
  Layout lay{};
  FontMetrics fm = metrics();
  ASSERT_TRUE(layout_doc(p.zone, p.doc, &fm, &lay));
  std::string all;
  for (int i = 0; i < lay.nfrags; i++)
    if (!(lay.frags[i].flags & (FR_IMAGE | FR_RULE | FR_FIELD))) all += std::string(lay.frags[i].text, lay.frags[i].len) + "|";
  // The bar after each text marks where a Frag ends, so "Title|" also shows that nothing was
  // appended to the heading's run.
  EXPECT_NE(all.find("Title|"), std::string::npos) << all;
  EXPECT_NE(all.find("a link"), std::string::npos) << all;
  EXPECT_NE(all.find("two"), std::string::npos) << all;
  bool link = false;
  for (int i = 0; i < lay.nfrags; i++)
    if (lay.frags[i].href) {
      link = true;
      // One pixel in from its corner, every linked Frag must lead to its own target, so no other
      // Frag or Box may cover it there.
      EXPECT_STREQ(layout_hit_href(&lay, lay.frags[i].x + 1, lay.frags[i].y + 1), lay.frags[i].href);
    }
  EXPECT_TRUE(link);
  layout_free(&lay);
}

TEST(LayoutFlow, AClippingNowrapBoxOfBlocksKeepsItsFirstLine) {
  struct Case {
    const char* html;
    bool second_shown;
  } cases[] = {
      {"<div style='white-space:nowrap;overflow:hidden;width:300px'><div>first words</div><div>second words</div>"
       "</div><p>after</p>",
       false},
      {"<div style='white-space:nowrap;overflow:hidden;width:300px'><h2>first words</h2><p>second words</p>"
       "</div><p>after</p>",
       false},
      // Without blocks in its source, or without clipping, the box keeps everything.
      {"<div style='white-space:nowrap;overflow:hidden;width:300px'>first words<span>second words</span></div>"
       "<p>after</p>",
       true},
      {"<div style='white-space:nowrap;width:300px'><div>first words</div><div>second words</div></div><p>after</p>",
       true},
  };
  for (const Case& k : cases) {
    kvhtml::Page p;
    p.parse(k.html);
    ASSERT_NE(p.doc, nullptr);
    Layout lay{};
    FontMetrics fm = metrics();
    ASSERT_TRUE(layout_doc(p.zone, p.doc, &fm, &lay));
    // Compares by prefix at the start of a Frag, because Frag text has a length and need not end
    // there. The span starts a run of its own, so "second" is found at a Frag's start in the
    // unblocked case too.
    auto shown = [&](const char* t) {
      for (int i = 0; i < lay.nfrags; i++)
        if (lay.frags[i].len && lay.frags[i].w > 0 && !strncmp(lay.frags[i].text, t, strlen(t))) return true;
      return false;
    };
    EXPECT_TRUE(shown("first")) << k.html;
    EXPECT_EQ(shown("second"), k.second_shown) << k.html;
    EXPECT_TRUE(shown("after")) << k.html;
    layout_free(&lay);
  }
}

// Both blocks take the width of their text plus 2 pixels. Automatic margins centre the first at
// (800 - 34) / 2 = 383, and the second without them stays at the left.
TEST(LayoutFlow, AFitContentBlockShrinksAndAutoMarginsCentreIt) {
  kvhtml::Page p;
  p.parse("<body style='margin:0'><div style='width:fit-content;margin:0 auto;background:#123456'>abcd</div>"
          "<div style='width:fit-content;background:#654321'>ef</div><p>after</p>");
  ASSERT_NE(p.doc, nullptr);
  Layout lay{};
  FontMetrics fm = metrics(800);
  ASSERT_TRUE(layout_doc(p.zone, p.doc, &fm, &lay));
  const Box *a = nullptr, *b = nullptr;
  for (int i = 0; i < lay.nboxes; i++) {
    if (lay.boxes[i].color == 0x123456) a = &lay.boxes[i];
    if (lay.boxes[i].color == 0x654321) b = &lay.boxes[i];
  }
  ASSERT_TRUE(a && b);
  // 4 x 8 px of text + 2: 34 px, centred in 800.
  EXPECT_EQ(a->x1 - a->x0 + 1, 34);
  EXPECT_EQ(a->x0, (800 - 34) / 2);
  EXPECT_EQ(b->x0, 0);
  EXPECT_EQ(b->x1 - b->x0 + 1, 18);
  EXPECT_GE(b->y0, a->y1) << "each on a line of its own";
  layout_free(&lay);
}

// A framed table is wrapped in an inline block, which shrinks to its content and so carries the
// borders close around it. The kinds show whether that wrapper was made; the geometry is checked
// just for the cases that have it.
TEST(LayoutFlow, ABorderedTablesFrameHugsTheTable) {
  struct Case {
    const char* html;
    bool framed;
  } cases[] = {
      {"<table style='border:3px solid #ff0000'><tr><td>abcd</td></tr></table><p>after</p>", true},
      {"<div><table style='border-top:1px solid #00ff00'><tr><td>abcd</td></tr></table></div><p>after</p>", true},
      // Centred or of a percentage width: the block keeps the borders.
      {"<table align=center style='border:3px solid #ff0000'><tr><td>abcd</td></tr></table>", false},
      {"<table style='border:3px solid #ff0000;width:50%'><tr><td>abcd</td></tr></table>", false},
  };
  for (const Case& k : cases) {
    kvhtml::Page p;
    p.parse(k.html);
    ASSERT_NE(p.doc, nullptr);
    ASSERT_EQ(p.check(), "") << k.html;
    EXPECT_EQ(p.kinds().find("iblock") != std::string::npos, k.framed) << k.html << ": " << p.kinds();
    if (!k.framed) continue;
    Layout lay{};
    FontMetrics fm = metrics(800);
    ASSERT_TRUE(layout_doc(p.zone, p.doc, &fm, &lay));
    // The frame's border strips are the page's only Boxes: they end a few pixels after the cell's text, far
    // short of the line's end.
    const Frag* t = nullptr;
    for (int i = 0; i < lay.nfrags; i++)
      if (lay.frags[i].len == 4 && !strncmp(lay.frags[i].text, "abcd", 4)) t = &lay.frags[i];
    ASSERT_TRUE(t) << k.html;
    int32_t right = -1;
    // The rightmost edge of any border strip stands for the frame's right side. It works for the
    // table with a top border alone too, since that strip runs across the full frame.
    for (int i = 0; i < lay.nboxes; i++) right = std::max(right, lay.boxes[i].x1);
    EXPECT_GT(right, t->x + t->w) << k.html;
    EXPECT_LT(right, t->x + t->w + 20) << k.html;
    layout_free(&lay);
  }
}
