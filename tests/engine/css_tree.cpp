// The test tree builder itself: positions, the sibling ring and the look-ahead answers it gives the matcher.
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Plain values copied out of one record during its visit. Walker reuses its stack slots for later
// elements, so a kept pointer would end up describing another element.
struct Seen {
  std::string name;
  int nth, nth_type, last, last_type, after;
  bool has_prev;
  int prev_nth;
};

std::vector<Seen> walk(const std::string& html) {
  std::vector<Seen> v;
  csstree::Walker w;
  w.run(html, [&](ElementRecord* st, int i) {
    ElementRecord* e = &st[i];
    // The look-ahead calls belong inside the visit, while Walker::current still points at w and
    // its child counts. The initialiser is positional, so it must follow the field order of Seen.
    v.push_back({e->name, e->nth, e->nth_type, e->is_last(e), e->is_last_type(e), e->n_after(e), e->prev != nullptr,
                 e->prev ? e->prev->nth : 0});
  });
  return v;
}

TEST(CssTree, PositionsAndLookAhead) {
  auto v = walk("<ul><li>a</li><!-- c --><li><b>x</b></li>text<p></p><li/><br><li>e</li> <!-- end --></ul>");
  ASSERT_EQ(v.size(), 8u);
  EXPECT_EQ(v[1].name, "li");
  EXPECT_EQ(v[1].nth, 1);
  // The ul has six element children (li, li, p, li, br, li), so 6 - 1 leaves five after the first.
  EXPECT_EQ(v[1].after, 5);
  EXPECT_EQ(v[1].last, 0);
  EXPECT_EQ(v[3].name, "b");
  EXPECT_EQ(v[3].last, 1);  // followed only by its parent's end tag
  EXPECT_EQ(v[4].name, "p");
  EXPECT_EQ(v[4].nth, 3);
  EXPECT_EQ(v[4].nth_type, 1);
  EXPECT_EQ(v[4].last_type, 1);
  EXPECT_EQ(v[5].nth_type, 3);  // the self-closed li
  EXPECT_EQ(v[7].last, 1);      // text and comments after it do not count
  EXPECT_EQ(v[7].last_type, 1);
  EXPECT_EQ(v[7].after, 0);
  EXPECT_EQ(v[7].prev_nth, 5);
  EXPECT_FALSE(v[1].has_prev);
}

TEST(CssTree, RingHoldsEightPreviousSiblings) {
  std::string html = "<div>";
  for (int i = 0; i < 20; i++) html += "<i></i>";
  html += "</div>";
  csstree::Walker w;
  w.run(html, [&](ElementRecord* st, int i) {
    ElementRecord* e = &st[i];
    if (strcmp(e->name, "i")) return;
    int steps = 0;
    // Ring slots are reused, so the chain ends by wrapping, not by null. For the 20th i it runs
    // from 19 down to 12, whose prev slot holds 19 again; the falling nth test stops there, as
    // does the step limit.
    for (ElementRecord* p = e->prev; p && p->nth < e->nth - steps && steps < 8; p = p->prev) {
      EXPECT_EQ(p->nth, e->nth - steps - 1);
      steps++;
    }
    EXPECT_EQ(steps, std::min(8, e->nth - 1));
  });
}

TEST(CssTree, HasLookAhead) {
  std::string html = "<div id=\"d\"><p class=\"x y\">a<span id=\"s\"></span></p></div><em class=\"z\"></em>";
  csstree::Walker w;
  int checked = 0;
  w.run(html, [&](ElementRecord* st, int i) {
    ElementRecord* e = &st[i];
    if (!strcmp(e->name, "div")) {
      EXPECT_EQ(csstree::elem_has_sub(e, css_hash("p", 1), 0, 0, 1), 1);
      // The span is a grandchild, so child mode misses it.
      EXPECT_EQ(csstree::elem_has_sub(e, css_hash("span", 4), 0, 0, 1), 0);
      EXPECT_EQ(csstree::elem_has_sub(e, 0, 0, css_hash("s", 1), 0), 1);
      EXPECT_EQ(csstree::elem_has_sub(e, 0, css_hash("y", 1), 0, 0), 1);
      // The em lies past the div's end tag, outside the descendant scan.
      EXPECT_EQ(csstree::elem_has_sub(e, 0, css_hash("z", 1), 0, 0), 0);
      EXPECT_EQ(csstree::elem_has_sub(e, css_hash("em", 2), css_hash("z", 1), 0, 2), 1);
      checked++;
    }
  });
  // Without this count the test would pass even if the div were never visited.
  EXPECT_EQ(checked, 1);
}

}  // namespace
