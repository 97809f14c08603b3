// CSS order in flex containers: the children's item stretches are re-sequenced when the container closes.
#include <gtest/gtest.h>

#include "engine/html_test.h"
#include "engine/html_int.h"

using kvhtml::Page;

namespace {

TEST(HtmlOrder, ChildrenFollowTheirOrder) {
  struct Case {
    const char* what;
    const char* html;
    const char* texts;
  } cases[] = {
      {"order 2, 1, 1: the second, the third, the first",
       "<div style='display:flex'><div style='order:2'>A</div><div style='order:1'>B</div>"
       "<div style='order:1'>C</div></div><p>after</p>",
       "B\nC\nA\nafter\n"},
      {"no order: source order",
       "<div style='display:flex'><div>A</div><div>B</div></div><p>after</p>", "A\nB\nafter\n"},
      {"a negative order comes first",
       "<div style='display:flex'><div>A</div><div>B</div><div style='order:-1'>C</div></div>", "C\nA\nB\n"},
      {"a reversed row reverses its children",
       "<div style='display:flex;flex-direction:row-reverse'><div>A</div><div>B</div><div>C</div></div>",
       "C\nB\nA\n"},
      {"a container inside an ordered child keeps its own order",
       "<div style='display:flex'><div style='order:1'>A</div><div><div style='display:flex'>"
       "<span style='order:3'>x</span><span style='order:2'>y</span></div></div></div>",
       "y\nx\nA\n"},
      {"order outside a flex container changes nothing",
       "<div><div style='order:2'>A</div><div style='order:1'>B</div></div>", "A\nB\n"},
  };
  for (const Case& k : cases) {
    Page p;
    ASSERT_NE(p.parse(k.html), nullptr) << k.what;
    EXPECT_EQ(p.texts(), k.texts) << k.what;
    EXPECT_EQ(p.check(), "") << k.what;
    // The list still ends at the Document's last item.
    LayoutItem* last = nullptr;
    uint64_t n = 0;
    for (LayoutItem* it = p.doc->first; it; it = it->next) last = it, n++;
    EXPECT_EQ(last, p.doc->last) << k.what;
    EXPECT_EQ(n, p.doc->n_items) << k.what;
  }
}

TEST(HtmlOrder, TranslucentGradientStops) {
  struct Case {
    const char* v;
    bool translucent;
  } cases[] = {
      {"korvane-grad:L180;ff0000,1000,0;0000ff,1000,100", false},
      {"korvane-grad:L180;ff0000,1000,0;0000ff,500,100", true},
      {"korvane-grad:R1;ffffff,0,0;000000,1000,100", true},
      {"korvane-grid:10,1,000000", false},
      {"korvane-grad:L90", false},
  };
  for (const Case& k : cases) EXPECT_EQ(grad_translucent(k.v), k.translucent) << k.v;
}

// Through a whole parse: a positioned box leaves a gradient with a translucent stop unpainted; an opaque one, or
// a translucent one on a box in the flow, is painted.
TEST(HtmlOrder, PositionedBoxesSkipTranslucentGradients) {
  struct Case {
    const char* style;
    bool painted;
  } cases[] = {
      {"position:absolute;background:linear-gradient(rgba(0,0,0,0.5),#fff)", false},
      {"position:absolute;background:linear-gradient(#000,#fff)", true},
      {"background:linear-gradient(rgba(0,0,0,0.5),#fff)", true},
  };
  css_grad_on = 1;
  for (const Case& k : cases) {
    Page p;
    p.o.bg_color_cb = [](void*, const char*, uint32_t, uint64_t, uint64_t* band) -> uint64_t {
      *band = 0;
      return 0xff000000ull;
    };
    p.parse(std::string("<div style='height:40px;") + k.style + "'>x</div>");
    ASSERT_EQ(p.check(), "") << k.style;
    bool grad = false;
    for (PageImage* i = p.doc->images; i; i = i->next) grad |= !strncmp(i->url, "korvane-grad:", 13);
    EXPECT_EQ(grad, k.painted) << k.style;
  }
  css_grad_on = 0;
}

// A void item (a picture) is a cell of its own and moves by its order like the others.
TEST(HtmlOrder, VoidItemsFollowTheirOrder) {
  Page p;
  p.parse("<div style='display:flex'><div>A</div><img src=p.png style='order:-1'><div>B</div></div>");
  ASSERT_EQ(p.check(), "");
  std::string seq;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == IT_IMAGE) seq += "img ";
    else if (it->kind == IT_TEXT) seq += std::string((const char*)it->data) + " ";
  EXPECT_EQ(seq, "img A B ");
}

}  // namespace
