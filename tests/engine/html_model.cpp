// The Document model: style interning and its limits, text flags, text-size classes, the item allocator, plain
// text documents, and the dump tool's invariant check on hand-built Documents.
#include "engine/html_test.h"

namespace {

using kvhtml::State;

ComputedStyle root_style() {
  ComputedStyle cs;
  css_root(&cs);
  return cs;
}

TEST(HtmlModel, TextStylesInternAndStopAt1024WithANeutralEntryZero) {
  State s;
  ComputedStyle cs = root_style();
  EXPECT_EQ(tsid(s.ps, &cs), 0);  // the neutral entry: black text, no background
  cs.color = 0xffffff;            // a first run with white text, as a dark header has
  cs.bg = cs.bg_eff = 0x202020;
  const uint16_t first = tsid(s.ps, &cs);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(tsid(s.ps, &cs), first);
  for (int i = 0; i < 1100; i++) {
    cs.color = 0x10000 + (uint64_t)i;
    uint16_t k = tsid(s.ps, &cs);
    if (i < 1022) EXPECT_EQ(k, i + 2);
    else EXPECT_EQ(k, 0) << i;
  }
  Document* d = s.doc();
  EXPECT_EQ(d->n_ts, 1024u);
  EXPECT_EQ(d->ts[0].color, 0u);
  EXPECT_EQ(d->ts[0].bg, 0xfe000000ull);
  EXPECT_EQ(d->ts[0].ibg, 0xff000000ull);
}

TEST(HtmlModel, BlockStylesInternByteForByteAndStopAt1024) {
  State s;
  EXPECT_EQ(s.doc()->n_bs, 1u);
  BlockStyle b;
  memset(&b, 0, sizeof b);
  b.bg = 0xff000000ull;
  EXPECT_EQ(bsid_full(s.ps, &b), 0);  // the all-zero style with no background
  b.w = 300;
  uint16_t k = bsid_full(s.ps, &b);
  EXPECT_EQ(k, 1);
  BlockStyle c = b;
  EXPECT_EQ(bsid_full(s.ps, &c), k);
  c.kids = 1;
  EXPECT_EQ(bsid_full(s.ps, &c), 2);
  for (int i = 0; i < 1100; i++) {
    c.w = (int16_t)(1000 + i);
    bsid_full(s.ps, &c);
  }
  EXPECT_EQ(s.doc()->n_bs, 1024u);
  c.w = 5000;
  EXPECT_EQ(bsid_full(s.ps, &c), 0);
  EXPECT_EQ(bsid_s(s.ps, 0xff0000, 1, 2, 1), 0);  // full: the empty style
}

TEST(HtmlModel, LineHeights) {
  State s;
  ComputedStyle cs = root_style();
  struct Case {
    int font, line_px, line_pct, lh, lh16;
  } cases[] = {
      {48, 0, 0, 55, 0},     // large text without a line height: 115 %
      {40, 0, 0, 0, 0},      // below 41 px: normal
      {16, 20, 0, 20, 0},    // pixels
      {15, 0, 150, 22, 8},   // 150 % of 15 = 22.5
      {13, 0, 120, 15, 9},   // 15.6 -> 15 and 9/16
  };
  for (const Case& c : cases) {
    cs.font_px = (int16_t)c.font;
    cs.line_px = (int16_t)c.line_px;
    cs.line_pct = (uint16_t)c.line_pct;
    cs.color = (uint64_t)c.font * 7 + (uint64_t)c.line_pct;
    uint16_t k = tsid(s.ps, &cs);
    ASSERT_LT(k, s.doc()->n_ts);
    EXPECT_EQ(s.doc()->ts[k].lh, c.lh) << c.font << " " << c.line_pct;
    EXPECT_EQ(s.doc()->ts[k].lh16, c.lh16) << c.font << " " << c.line_pct;
  }
}

TEST(HtmlModel, RunsTakeTheirBlocksLineHeight) {
  State s;
  ParseState* ps = s.ps;
  ps->depth = 2;
  css_root(&ps->lv[1].cs);
  ps->lv[1].cs.line_px = 30;  // a block with a tall line
  css_inherit(&ps->lv[1].cs, &ps->lv[2].cs);
  ps->lv[2].cs.display = 0;   // an inline span inside it
  ps->lv[2].cs.line_px = 18;
  uint16_t k = tsid(ps, &ps->lv[2].cs);
  EXPECT_EQ(s.doc()->ts[k].lh, 30);
  ps->lv[2].cs.line_px = 40;
  k = tsid(ps, &ps->lv[2].cs);
  EXPECT_EQ(s.doc()->ts[k].lh, 40);
}

TEST(HtmlModel, InlineDecorationOfTheNearestDecoratedInline) {
  State s;
  ParseState* ps = s.ps;
  ps->depth = 3;
  css_root(&ps->lv[1].cs);  // a block
  css_inherit(&ps->lv[1].cs, &ps->lv[2].cs);
  ComputedStyle& span = ps->lv[2].cs;  // a decorated inline
  span.bg = 0xffff00;
  span.border_w[0] = 2;
  span.border_color[0] = 0x00ff00;
  span.border_w[3] = 12;  // too wide: not taken
  span.border_color[3] = 0x0000ff;
  span.padding_left = 4;
  span.padding_right = 50;
  css_inherit(&span, &ps->lv[3].cs);  // a plain inline inside it, without the span's own box properties
  memset(ps->lv[3].cs.border_w, 0, 4);
  ps->lv[3].cs.padding_left = ps->lv[3].cs.padding_right = 0;
  InlineDec dec;
  inline_dec(ps, &dec);
  EXPECT_EQ(dec.bg, 0xffff00u);
  EXPECT_EQ(dec.bw[0], 2);
  EXPECT_EQ(dec.bc[0], 0x00ff00u);
  EXPECT_EQ(dec.bw[3], 0);
  EXPECT_EQ(dec.pad[0], 4);
  EXPECT_EQ(dec.pad[1], 0);
  ps->lv[2].has_block = 1;  // a level with a box of its own stops the walk
  inline_dec(ps, &dec);
  EXPECT_EQ(dec.bg, 0xff000000ull);
}

TEST(HtmlModel, SizeClasses) {
  struct Case {
    int px, cls;
  } fixed[] = {{6, 0}, {9, 0}, {10, 1}, {11, 2}, {12, 3}, {13, 4}, {14, 5}, {15, 6}, {16, 7}, {17, 8}, {18, 9},
               {19, 9}, {20, 10}, {21, 10}, {24, 12}, {26, 12}, {27, 13}, {28, 13}, {30, 13}};
  for (const Case& c : fixed) {
    dyn_reset();
    g_dyn_set[0] = g_dyn_set[1] = 1;  // dynamic classes taken: only the fixed ones are left below 31 px
    g_dyn_px[0] = 32, g_dyn_px[1] = 40;
    EXPECT_EQ(size_class(c.px), c.cls) << c.px;
  }
  dyn_reset();
  EXPECT_EQ(size_class(22), 14);  // free dynamic classes take sizes the fixed table lacks
  EXPECT_EQ(size_class(22), 14);
  EXPECT_EQ(size_class(23), 12);  // one small dynamic size is enough
  EXPECT_EQ(size_class(48), 15);
  EXPECT_EQ(size_class(50), 15);  // within 50 / 12
  EXPECT_EQ(size_class(64), 11);
  EXPECT_EQ(size_class(200), 11);  // capped at 128: nearest taken class (64) is 64 away, not below 100
  EXPECT_EQ(g_dyn_px[0], 22);
  EXPECT_EQ(g_dyn_px[1], 48);
  EXPECT_EQ(g_dyn_px[2], 64);
  EXPECT_EQ(size_class(33), 13);  // all taken, nothing near: the 28 px class
  dyn_reset();
  EXPECT_EQ(size_class(31), 14);
  EXPECT_EQ(size_class(33), 14);  // within 2 px
  EXPECT_EQ(size_class(65), 15);  // 68 after rounding to a multiple of 4
  EXPECT_EQ(g_dyn_px[1], 68);
}

TEST(HtmlModel, AdjustableSizesReachTheSharedTable) {
  st_si_doc(nullptr);
  const uint32_t g0 = st_si_gen;
  st_si_doc(nullptr);
  EXPECT_EQ(st_si_gen, g0);  // nothing changed
  State s;
  Document* d = s.doc();
  d->dyn_sizes[0] = 22;
  d->dyn_sizes[2] = 64;
  st_si_doc(d);
  EXPECT_EQ(st_si_gen, g0 + 1);
  EXPECT_EQ(st_si_px[14], 22);
  EXPECT_EQ(st_si_px[15], 40);
  EXPECT_EQ(st_si_px[11], 64);
  st_si_doc(nullptr);
  EXPECT_EQ(st_si_gen, g0 + 2);
  EXPECT_EQ(st_si_px[14], 32);
  EXPECT_EQ(st_si_px[15], 40);
  EXPECT_EQ(st_si_px[11], 48);
}

TEST(HtmlModel, TextFlags) {
  dyn_reset();
  ComputedStyle cs = root_style();
  cs.bold = 1;
  cs.underline = 1;
  cs.white_space = 2;
  EXPECT_EQ(style_bits(&cs, "http://a/"), TF_BOLD | TF_UNDERLINE | TF_LINK | TF_NOWRAP | tf_class_bits(7));
  cs = root_style();
  cs.italic = 1;
  cs.white_space = 3;
  cs.mono = 1;
  cs.serif = 1;  // monospace wins
  cs.font_px = 12;
  EXPECT_EQ(style_bits(&cs, nullptr), TF_ITALIC | TF_PRE | TF_MONO | tf_class_bits(3));
  cs = root_style();
  cs.serif = 1;
  cs.text_invisible = 1;
  cs.font_px = 40;
  uint16_t f = style_bits(&cs, nullptr);
  EXPECT_EQ(f & (TF_SERIF | TF_HIDDEN), TF_SERIF | TF_HIDDEN);
  EXPECT_EQ(tf_size_class(f), size_class(40));
  EXPECT_GE(tf_size_class(f), 8);  // bit 15 carries the high bit of the class
  EXPECT_TRUE(f & 0x8000);
  cs.bg_clip_text = 1;  // transparent text over a background clipped to it is painted
  EXPECT_FALSE(style_bits(&cs, nullptr) & TF_HIDDEN);
}

TEST(HtmlModel, ItemsAndOutOfMemory) {
  State s(256 * 1024);
  ParseState* ps = s.ps;
  ps->lv[0].indent = 40;
  LayoutItem* a = add(ps, IT_BREAK);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->indent, 40);
  EXPECT_EQ(s.doc()->first, a);
  int n = 1;
  while (add(ps, IT_RULE)) n++;
  EXPECT_TRUE(ps->oom);
  EXPECT_EQ(s.doc()->oom, 1u);
  EXPECT_EQ(s.doc()->n_items, (uint64_t)n);
  EXPECT_EQ(add(ps, IT_BREAK), nullptr);
  EXPECT_EQ(kvhtml::check(s.doc()), "");
}

TEST(HtmlModel, PlainTextDocuments) {
  Zone* z = kvhtml::page_zone();
  Document* d = doc_from_text(z, "notes.txt", "first  line\n\tsecond\xc3\xa9\n", 0);
  ASSERT_TRUE(d);
  EXPECT_STREQ(d->title, "notes.txt");
  EXPECT_EQ(d->n_bs, 1u);
  EXPECT_EQ(d->bs[0].bg, 0xff000000ull);
  EXPECT_EQ(d->utf8, 1u);
  EXPECT_EQ(kvhtml::check(d), "");
  EXPECT_EQ(kvhtml::dump(d),
            "document title=\"notes.txt\" items=4 oom=0 bg=ffffff fg=0 inset=0 utf8=1\n"
            "text t0 [pm,c7] \"first  line\"\n"
            "br\n"
            "text t0 [pm,c7] \"    second\\xe9\"\n"
            "br\n"
            "text styles\n"
            "  t0 color=0 bg=nobg\n"
            "block styles\n"
            "  b0 bg=none\n");
  zone_destroy(z);
}

// The check on hand-built Documents: a sound one passes, each broken one names its fault.
TEST(HtmlModel, DumpCheckFindsBrokenDocuments) {
  static const char kSrc[] = "<p>source text</p>";
  struct Case {
    const char* what;
    void (*breakit)(Document*, LayoutItem**);
    const char* error;
  } cases[] = {
      {"sound", [](Document*, LayoutItem**) {}, ""},
      {"unclosed", [](Document* d, LayoutItem** it) { it[4]->kind = IT_BREAK; (void)d; },
       "list ends with open start items"},
      {"crossed", [](Document*, LayoutItem** it) { it[4]->kind = IT_CELL_END; },
       "item 4: end item without its start at this depth"},
      {"length", [](Document*, LayoutItem** it) { it[1]->amount = 3; }, "item 1: text length differs"},
      {"style", [](Document* d, LayoutItem** it) { it[1]->style = (uint16_t)d->n_ts; },
       "item 1: text style out of range"},
      {"block style", [](Document* d, LayoutItem** it) { it[0]->style = (uint16_t)d->n_bs; },
       "item 0: block style out of range"},
      {"relative link", [](Document*, LayoutItem** it) { it[1]->link = "page.html"; },
       "item 1: link neither absolute, internal nor empty"},
      {"into source", [](Document*, LayoutItem** it) { it[1]->data = (void*)(kSrc + 3); it[1]->amount = 15; },
       "item 1: item points into the source"},
      {"count", [](Document* d, LayoutItem**) { d->n_items++; }, "item count differs from the list"},
  };
  for (const Case& c : cases) {
    State s;
    ParseState* ps = s.ps;
    LayoutItem* it[5];
    it[0] = add(ps, IT_BLOCK);
    it[1] = add(ps, IT_TEXT);
    it[1]->data = zone_strdup(s.zone, "hello");
    it[1]->amount = 5;
    it[1]->link = "http://example.org/";
    ComputedStyle cs = root_style();
    it[1]->style = tsid(ps, &cs);
    it[2] = add(ps, IT_ANCHOR);
    it[2]->data = zone_strdup(s.zone, "top");
    it[2]->link = "#top";
    it[3] = add(ps, IT_GAP);
    it[4] = add(ps, IT_BLOCK_END);
    c.breakit(s.doc(), it);
    EXPECT_EQ(kvhtml::check(s.doc(), kSrc, sizeof kSrc), c.error) << c.what;
  }
}

}  // namespace
