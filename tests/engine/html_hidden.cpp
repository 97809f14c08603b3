// Start tags with the computed style at hand: page furniture that is hidden, hidden ranges feeding page menus
// and folds, the visible path's clears, docked bars and positioned widths, floated void elements and the space
// around inline blocks.
#include "engine/html_test.h"

namespace {

using kvhtml::Page;

// The item kinds without gaps, texts in quotes and amounts of clears and boxes after a colon.
std::string seq(Page& p) {
  std::string s;
  for (LayoutItem* it = p.doc->first; it; it = it->next) {
    if (it->kind == IT_GAP) continue;
    if (!s.empty()) s += ' ';
    s += kvhtml::kind_name(it->kind);
    if (it->kind == IT_TEXT) s += "'" + std::string((const char*)it->data) + "'";
    if (it->kind == IT_CLEAR || it->kind == IT_BOX || it->kind == IT_FOLD) s += ":" + std::to_string(it->amount);
  }
  return s;
}

LayoutItem* first_of(Page& p, int kind, int nth = 0) {
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == kind && nth-- == 0) return it;
  return nullptr;
}

TEST(HtmlHidden, PageFurnitureIsSkipped) {
  struct Case {
    const char* html;
    const char* want;
  } cases[] = {
      // A flex item collapsed to nothing, and the same item given a width back by its padding.
      {"<div style='display:flex'><div style='width:0;overflow:hidden'>gone</div><div>kept</div></div>",
       "cont row cell text'kept' /cell /row /cont"},
      {"<div style='display:flex'><div style='width:0;overflow:hidden;padding-left:4px'>shown</div></div>",
       "cont row cell block text'shown' /block /cell /row /cont"},
      // An off-canvas menu inside a fixed box, and a skip link moved out of view.
      {"<div style='position:fixed;top:0;left:0'><div style='position:absolute;top:0;transform:translateY(-100%)'>"
       "menu</div></div><p>page",
       "box:3 /box text'page'"},
      {"<a href='#main' style='position:absolute;top:-40px;transform:translateY(-100%)'>Skip</a>"
       "<a href='/x' style='position:absolute;top:-40px;transform:translateY(-100%)'>Other</a>",
       "box:3 text'Other' /box"},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    EXPECT_EQ(seq(p), c.want) << c.html;
    EXPECT_EQ(p.check(), "") << c.html;
  }
}

TEST(HtmlHidden, ClearsDockedBarsAndPositionedWidths) {
  Page p;
  p.parse("<p>a</p><div style='clear:both'>b</div><div style='float:left;clear:left'>c</div>"
          "<div style='position:fixed;left:0;right:0;bottom:0'>docked</div>"
          "<div style='position:fixed;top:85%;left:0'>low</div>"
          "<div style='position:absolute;left:10px;right:10px;margin-left:auto;max-width:300px'>pos</div>"
          "<span style='float:left;display:table-cell'>cell</span>");
  EXPECT_EQ(seq(p), "text'a' clear:3 text'b' clear:65 box:1 text'c' /box text'docked' text'low' "
                    "box:3 text'pos' /box box:1 text'cell' /box");
  BoxAttrs* pos = (BoxAttrs*)first_of(p, IT_BOX, 1)->data;
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->left, -32000);
  EXPECT_EQ(pos->right, 10);
  EXPECT_EQ(pos->w, 300);
  EXPECT_EQ(p.check(), "");
}

TEST(HtmlHidden, FloatedVoidElements) {
  Page p;
  p.parse("<p><img src=a.png style='float:left;width:40%' height=20>"
          "<form><input style='float:right;width:50%'></form>"
          "<img src=b.png width=30 height=30 style='float:right;margin:5px 300px 6px 7px'>"
          "<img src=c.png width=30 height=30 style='position:absolute;left:5px;top:6px;width:25%'>"
          "<img src=d.png width=30 height=30 hspace=9 vspace=4>");
  EXPECT_EQ(seq(p), "box:1 img /box box:2 field /box box:2 img /box box:3 img /box img");
  LayoutItem* b1 = first_of(p, IT_BOX, 0);
  ASSERT_TRUE(b1->data);
  EXPECT_EQ(((BoxAttrs*)b1->data)->w_pct, 40);
  EXPECT_EQ(((PageImage*)b1->next->data)->w_pct, 100);
  LayoutItem* b2 = first_of(p, IT_BOX, 1);
  ASSERT_TRUE(b2->data);
  EXPECT_EQ(((BoxAttrs*)b2->data)->w_pct, 50);
  EXPECT_EQ(((FormField*)b2->next->data)->w_pct, 100);
  BoxAttrs* m = (BoxAttrs*)first_of(p, IT_BOX, 2)->data;
  ASSERT_TRUE(m);
  EXPECT_EQ(m->ml, 7);
  EXPECT_EQ(m->mr, 0);  // 300 is beyond what a float's margin keeps
  EXPECT_EQ(m->mt, 5);
  EXPECT_EQ(m->mb, 6);
  BoxAttrs* a = (BoxAttrs*)first_of(p, IT_BOX, 3)->data;
  ASSERT_TRUE(a);
  EXPECT_EQ(a->left, 5);
  EXPECT_EQ(a->top, 6);
  EXPECT_EQ(a->w_pct, 25);
  PageImage* d = (PageImage*)first_of(p, IT_IMAGE, 3)->data;
  EXPECT_EQ(d->left_extra, 9);
  EXPECT_EQ(d->right_extra, 9);
  EXPECT_EQ(d->top_margin, 4);
  EXPECT_EQ(p.check(), "");
}

// Hidden elements with more than 8 bytes of content are kept, the newest six.
TEST(HtmlHidden, HiddenRangesRing) {
  kvhtml::State st;
  ParseState* ps = st.ps;
  const std::string eight = ">12345678</div>", nine = ">123456789</div>";
  hidden_range_add(ps, eight.data() + 1, eight.data() + eight.size(), 2);
  EXPECT_EQ(ps->n_hidden, 0);
  hidden_range_add(ps, nine.data() + 1, nine.data() + nine.size(), 2);
  ASSERT_EQ(ps->n_hidden, 1);
  EXPECT_EQ(ps->hidden[0].end - ps->hidden[0].start, 9);
  for (int d = 3; d <= 8; d++) hidden_range_add(ps, nine.data() + 1, nine.data() + nine.size(), d);
  ASSERT_EQ(ps->n_hidden, 6);
  EXPECT_EQ(ps->hidden[0].depth, 3);
  EXPECT_EQ(ps->hidden[5].depth, 8);
}

// A blank after an inline block separates it from the next word, as one before it does.
TEST(HtmlHidden, BlanksAroundInlineBlocks) {
  Page p;
  p.parse("<p>a <span style='display:inline-block'>x</span> b<span style='display:inline-block'>y</span>c</p>");
  EXPECT_EQ(seq(p), "text'a' text' ' iblock text'x' /iblock text' b' iblock text'y' /iblock text'c'");
}

// A tall placeholder left empty for content a script would fill (at most a small positioned label in it) is
// dropped; one that paints, holds text, has a height or stands in a grid cell stays.
TEST(HtmlHidden, EmptyPlaceholdersAreDropped) {
  struct Case {
    const char* box;
    bool kept;
  } cases[] = {
      {"<div style='min-height:250px'></div>", false},
      {"<div style='min-height:250px'><div style='position:absolute;top:0'>Advertisement</div></div>", false},
      {"<div style='min-height:250px'><div style='position:absolute'>a label of more than twenty-four</div></div>",
       true},
      {"<div style='min-height:250px;background:#eee'></div>", true},
      {"<div style='min-height:250px'>text</div>", true},
      {"<div style='min-height:99px'></div>", true},
      {"<div style='min-height:250px;height:300px'></div>", true},
      {"<div style='display:grid;grid-template-columns:1fr 1fr'><div style='min-height:250px'></div><div>x</div>"
       "</div>", true},
  };
  for (const Case& k : cases) {
    Page p;
    p.parse(std::string("<p>before</p>") + k.box + "<p>after</p>");
    ASSERT_EQ(p.check(), "") << k.box;
    bool tall = false;
    for (LayoutItem* it = p.doc->first; it; it = it->next)
      if ((it->kind == IT_BLOCK || it->kind == IT_CELL) && it->style < p.doc->n_bs && p.doc->bs[it->style].h >= 99)
        tall = true;
    EXPECT_EQ(tall, k.kept) << k.box;
    EXPECT_NE(seq(p).find("text'after'"), std::string::npos) << k.box;
  }
}

}  // namespace
