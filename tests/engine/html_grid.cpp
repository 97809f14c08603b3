// Grids whose cells do not follow the source: explicit lines, row spans, `order` and column auto-flow rebuild the
// grid's items as rows of cells (nested where cells span rows), and the laid-out cells stand where Chromium puts
// them.
#include "engine/layout_test.h"

namespace {

using kvhtml::Page;

// The grid's structure: rows in brackets, cells by their text (or "_" when empty) with their column span, nested
// containers in braces.
std::string shape(const Document* d) {
  std::string s;
  for (const LayoutItem* it = d->first; it; it = it->next) {
    switch (it->kind) {
      case IT_CONTAINER: s += "{"; break;
      case IT_CONTAINER_END: s += "}"; break;
      case IT_ROW: s += "["; break;
      case IT_ROW_END: s += "]"; break;
      case IT_CELL: {
        const LayoutItem* n = it->next;
        while (n && n->kind == IT_GAP) n = n->next;
        s += n && n->kind == IT_TEXT ? std::string((const char*)n->data) : n && n->kind == IT_CELL_END ? "_" : "";
        if (it->amount > 1) s += "*" + std::to_string(it->amount);
        s += " ";
        break;
      }
      default: break;
    }
  }
  return s;
}

TEST(HtmlGrid, PlacedCellsAreRebuiltAsRows) {
  const std::string three = "display:grid;grid-template-columns:1fr 1fr 1fr";
  struct Case {
    const char* what;
    std::string html;
    const char* shape;
  } cases[] = {
      {"seven cells in three columns: 3, 3 and 1, the last row filled",
       "<div style='" + three + "'><div style='grid-column:1'>1</div><div>2</div><div>3</div><div>4</div>"
       "<div>5</div><div>6</div><div>7</div></div>",
       "{[1 2 3 ][4 5 6 ][7 _ _ ]}"},
      {"columns out of source order",
       "<div style='" + three + "'><div style='grid-column:3'>x</div><div style='grid-column:1'>y</div></div>",
       "{[y _ x ]}"},
      {"a cell over two rows beside four: one row, the others in a nested grid of two rows",
       "<div style='" + three + "'><div style='grid-row:1/3'>tall</div><div>a</div><div>b</div><div>c</div>"
       "<div>d</div></div>",
       "{[tall *2 {[a b ][c d ]}]}"},
      {"a row span without a start line: auto-placed, spanning its rows beside the others",
       "<div style='" + three + "'><div>a</div><div style='grid-row:span 2'>tall</div><div>b</div><div>c</div>"
       "<div>d</div></div>",
       "{[ {[a ][c ]}tall  {[b ][d ]}]}"},
      {"the span from the end line alone: the others in a nested grid beside it",
       "<div style='" + three + "'><div style='grid-row-end:span 2'>tall</div><div>a</div><div>b</div>"
       "<div>c</div><div>d</div></div>",
       "{[tall *2 {[a b ][c d ]}]}"},
      {"a row span at the last column: the next cell wraps under the first",
       "<div style='" + three + "'><div>a</div><div>b</div><div style='grid-row:span 2'>tall</div><div>c</div>"
       "</div>",
       "{[*2 {[a b ][c _ ]}tall ]}"},
      {"a row span taller than the grid can hold: the grid as written, nothing lost",
       "<div style='" + three + "'><div>a</div><div style='grid-row:span 50'>tall</div><div>b</div></div>",
       "{[a tall b ]}"},
      {"an explicit row first, then the others in source order",
       "<div style='" + three + "'><div>a</div><div style='grid-row:2;grid-column:2'>r2</div><div>b</div></div>",
       "{[a b _ ][_ r2 _ ]}"},
      {"order moves a cell to the end",
       "<div style='" + three + "'><div style='order:1'>o</div><div>p</div><div>q</div><div>r</div></div>",
       "{[p q r ][o _ _ ]}"},
      {"column auto-flow over two rows",
       "<div style='display:grid;grid-template-rows:1fr 1fr;grid-auto-flow:column'><div>1</div><div>2</div>"
       "<div>3</div><div>4</div></div>",
       "{[1 3 ][2 4 ]}"},
      {"column auto-flow without rows: the cells past the columns go on in the first row, none dropped",
       "<div style='display:grid;grid-template-columns:1fr 1fr;grid-auto-flow:column'><div>1</div><div>2</div>"
       "<div>3</div><div>4</div></div>",
       "{[1 2 3 4 ]}"},
      {"column auto-flow without rows, as many cells as columns: as written",
       "<div style='display:grid;grid-template-columns:1fr 1fr;grid-auto-flow:column'><div>1</div><div>2</div>"
       "</div>",
       "{[1 2 ]}"},
      {"no placement: the grid as written", "<div style='" + three + "'><div>a</div><div>b</div></div>",
       "{[a b ]}"},
  };
  for (const Case& k : cases) {
    Page p;
    p.parse(k.html);
    ASSERT_EQ(p.check(), "") << k.what;
    EXPECT_EQ(shape(p.doc), k.shape) << k.what;
  }
}

TEST(HtmlGrid, ATooBigGridStaysAsWritten) {
  // 97 cells are more than a rebuild takes: the grid keeps every cell in source order.
  std::string html = "<div style='display:grid;grid-template-columns:1fr 1fr'><div style='grid-column:2'>first</div>";
  for (int i = 0; i < 96; i++) html += "<div>c</div>";
  html += "</div>";
  Page p;
  p.parse(html);
  ASSERT_EQ(p.check(), "");
  int cells = 0;
  for (LayoutItem* it = p.doc->first; it; it = it->next) cells += it->kind == IT_CELL;
  EXPECT_EQ(cells, 97);
  EXPECT_EQ(shape(p.doc).substr(0, 9), "{[first c");
}

// Laid out with the fixed-advance font in an 800 px viewport: three columns of 264 px (800 less the page's 8 px
// insets, split by three); the tall cell beside two rows of two.
TEST(HtmlGrid, RebuiltCellsStandWhereChromiumPutsThem) {
  Page p;
  p.parse("<body style='margin:0'><div style='display:grid;grid-template-columns:1fr 1fr 1fr'>"
          "<div style='grid-row:1/3'>tall</div><div>a</div><div>b</div><div>c</div><div>d</div></div>");
  ASSERT_EQ(p.check(), "");
  Layout lay{};
  FontMetrics fm = kvlay::metrics();
  ASSERT_TRUE(layout_doc(p.zone, p.doc, &fm, &lay));
  auto at = [&](const char* t) {
    for (int i = 0; i < lay.nfrags; i++)
      if (lay.frags[i].text && std::string(lay.frags[i].text, lay.frags[i].len) == t)
        return std::make_pair(lay.frags[i].x, lay.frags[i].y);
    return std::make_pair(-1, -1);
  };
  const auto tall = at("tall"), a = at("a"), b = at("b"), c = at("c"), d = at("d");
  EXPECT_EQ(tall.second, a.second);
  EXPECT_EQ(a.second, b.second);
  EXPECT_EQ(c.second, d.second);
  EXPECT_GT(c.second, a.second);
  EXPECT_EQ(a.first, c.first);
  EXPECT_EQ(b.first, d.first);
  EXPECT_NEAR(a.first - tall.first, 266, 2);
  EXPECT_NEAR(b.first - a.first, 266, 2);
  layout_free(&lay);
}

}  // namespace

namespace {

// An item aligned to the centre or the end of its grid cell without a width shrinks to its content there, as its
// background shows; one without alignment fills its cell.
TEST(HtmlGrid, SelfAlignedItemsShrinkInTheirCells) {
  struct Case {
    const char* align;
    int x0, x1;  // the background from the page's left, two 400 px columns, text 16 px wide
  } cases[] = {
      {"justify-self:center", 192, 208},
      {"justify-self:end", 384, 400},
      {"", 0, 400},
  };
  for (const auto& k : cases) {
    Page p;
    p.parse(std::string("<body style='margin:0'><div style='display:grid;grid-template-columns:1fr 1fr'>"
                        "<div style='background:#f00;") + k.align + "'>ab</div><div>cd</div></div>");
    ASSERT_EQ(p.check(), "") << k.align;
    Layout lay{};
    FontMetrics fm = kvlay::metrics();
    ASSERT_TRUE(layout_doc(p.zone, p.doc, &fm, &lay));
    const Box* red = nullptr;
    for (int i = 0; i < lay.nboxes; i++)
      if ((lay.boxes[i].color & 0xffffff) == 0xff0000) red = &lay.boxes[i];
    ASSERT_TRUE(red) << k.align;
    EXPECT_NEAR(red->x0, k.x0, 3) << k.align;
    EXPECT_NEAR(red->x1 + 1, k.x1, 3) << k.align;
    layout_free(&lay);
  }
}

}  // namespace
