// Form controls: every control in every state against golden grabs on RTG and an 8-plane palette, and the
// editing behaviour the shell relies on (clicks into the caret, scrolling, wrapping and the line table).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_doubles.h"
#include "page_golden.h"
#include "render/amiga_page.h"
#include "support/kvtest.h"

namespace {

const int g_root = [] {
  kvt::root();
  return 0;
}();

using kvpg::Canvas;

struct Field {
  FormField ff{};
  std::string value;
  Frag f{};
  Field(uint8_t type, int32_t x, int32_t y, int16_t w, int16_t h, const std::string& v = "") : value(v) {
    ff.type = type;
    ff.bg = ff.fg = ff.bc = 0xff000000ull;
    f.x = x, f.y = y, f.w = w, f.h = h, f.base = int16_t(h / 2 + 4), f.flags = FR_FIELD | tf_class_bits(4);
    f.field = &ff;
  }
  void draw() {
    ff.value = value.data();
    draw_field(&f, f.x, f.y);
  }
};

void reset_focus() {
  pg_focus = nullptr;
  pg_focus_cur = 0;
  pg_focus_sa = -1;
  pg_ta_click_y = -1;
  pg_ta_field = nullptr;
  pg_ta_free = 0;
  pg_ta_top = 0;
}

const char* kOpts[] = {"Pierwsza", "Druga"};

// Every control kind and state, laid out on a 400 x 300 canvas.
void all_controls() {
  std::vector<Field*> fs;
  auto add = [&](Field* f) {
    fs.push_back(f);
    return f;
  };
  // Buttons: native, page-styled square with border, rounded with background, menu button.
  Field* b = add(new Field(FT_SUBMIT, 8, 8, 80, 22));
  b->ff.label = "Wyslij";
  Field* sb = add(new Field(FT_BUTTON, 96, 8, 80, 22));
  sb->ff.label = "Styl";
  sb->ff.styled = 1, sb->ff.bw = 2, sb->ff.bc = 0xaa2200, sb->ff.fg = 0xaa2200;
  Field* rb = add(new Field(FT_BUTTON, 184, 8, 80, 22));
  rb->ff.label = "Okragly";
  rb->ff.styled = 1, rb->ff.bw = 1, rb->ff.bc = 0x004488, rb->ff.bg = 0x88bbee, rb->ff.fg = 0x002244,
  rb->ff.radius_kind = 1;
  Field* mb = add(new Field(FT_BUTTON, 272, 8, 100, 22));
  mb->ff.label = "Menu";
  mb->ff.styled = 2, mb->ff.bw = 1, mb->ff.bc = 0x333333, mb->ff.bg = 0xf0e0c0;
  // Selects with and without options.
  Field* s1 = add(new Field(FT_SELECT, 8, 38, 110, 22));
  s1->ff.opt_labels = kOpts, s1->ff.n_opts = 2, s1->ff.sel = 1;
  add(new Field(FT_SELECT, 126, 38, 60, 22));
  // Checkboxes and radios: native off and on, styled off and on.
  int32_t x = 8;
  for (uint8_t type : {FT_CHECKBOX, FT_RADIO})
    for (int styled = 0; styled < 2; styled++)
      for (int on = 0; on < 2; on++) {
        Field* c = add(new Field(type, x, 68, 16, 16));
        c->ff.checked = uint8_t(on);
        if (styled) c->ff.styled = 1, c->ff.bw = 1, c->ff.bc = 0x118833, c->ff.bg = 0xddffdd;
        x += 24;
      }
  // Ranges: native, min == max, styled 3 (nothing).
  Field* r1 = add(new Field(FT_RANGE, 8, 92, 120, 16, "30"));
  r1->ff.rmin = 0, r1->ff.rmax = 100;
  Field* r2 = add(new Field(FT_RANGE, 136, 92, 120, 16, "5"));
  r2->ff.rmin = 5, r2->ff.rmax = 5;
  Field* r3 = add(new Field(FT_RANGE, 264, 92, 120, 16, "5"));
  r3->ff.styled = 3;
  // Text inputs: placeholder, value, password, styled, focused with caret, focused with selection.
  Field* t1 = add(new Field(FT_TEXT, 8, 116, 120, 22));
  t1->ff.placeholder = "Szukaj w sieci i dalej";
  add(new Field(FT_TEXT, 136, 116, 120, 22, "Wartosc pola"));
  add(new Field(FT_PASSWORD, 264, 116, 120, 22, "sekret"));
  Field* t4 = add(new Field(FT_TEXT, 8, 146, 120, 22, "Styl strony"));
  t4->ff.styled = 1, t4->ff.bg = 0x202040, t4->ff.fg = 0xffffc0, t4->ff.bw = 1, t4->ff.bc = 0xffcc00;
  Field* t5 = add(new Field(FT_TEXT, 136, 146, 120, 22, "Kursor tutaj"));
  Field* t6 = add(new Field(FT_TEXT, 264, 146, 120, 22, "Zaznaczenie"));
  // Text areas: native with placeholder, focused with a scroll thumb and a selection.
  Field* a1 = add(new Field(FT_TEXTAREA, 8, 176, 180, 60));
  a1->ff.placeholder = "Napisz cos";
  Field* a2 = add(new Field(FT_TEXTAREA, 196, 176, 190, 60,
                            "Pierwszy wiersz tekstu, ktory sie zawija w polu.\nDrugi\n\tTrzeci z tabulatorem\n"
                            "Czwarty\nPiaty\nSzosty na koncu"));
  Field* a3 = add(new Field(FT_TEXTAREA, 8, 244, 180, 48, "Styl strony\nw polu"));
  a3->ff.styled = 1, a3->ff.bg = 0xfff0f0, a3->ff.bw = 2, a3->ff.bc = 0x990000;
  for (Field* f : fs) {
    if (f == t5) {
      pg_focus = &f->ff, pg_focus_cur = 6, pg_focus_sa = -1;
    } else if (f == t6) {
      pg_focus = &f->ff, pg_focus_cur = 9, pg_focus_sa = 2;
    } else if (f == a2) {
      pg_focus = &f->ff, pg_focus_cur = 60, pg_focus_sa = 52;
    } else {
      pg_focus = nullptr;
    }
    f->draw();
    delete f;
  }
  reset_focus();
}

TEST(FieldGolden, EveryControlInEveryState) {
  for (auto [kind, depth, name] : {std::tuple{KVD_RTG, 32, "fields_rtg32"}, std::tuple{KVD_PALETTE, 8, "fields_pal8"}}) {
    Canvas c(kind, 400, 300, depth);
    ASSERT_NE(c.s, nullptr);
    c.clear(0xf4f4f4);
    all_controls();
    kvgold::check(c, name);
  }
}

struct Fields : ::testing::Test {
  Canvas c{KVD_RTG, 2000, 120, 32};
  void SetUp() override {
    ASSERT_NE(c.s, nullptr);
    c.clear(0xffffff);
    reset_focus();
  }
  void TearDown() override { reset_focus(); }
  int rightmost(uint32_t col, int y0, int y1) {
    int r = -1;
    for (int y = y0; y <= y1; y++)
      for (int x = 0; x < 2000; x++)
        if (c.at(x, y) == col) r = std::max(r, x);
    return r;
  }
};

TEST_F(Fields, PasswordShowsAtMost259Stars) {
  Field p(FT_PASSWORD, 0, 0, 1990, 22, std::string(300, 'x'));
  p.draw();
  const std::string stars(259, '*');
  const int32_t w = TextLength(c.rp(), reinterpret_cast<CONST_STRPTR>(stars.data()), 259);
  const int r = rightmost(0x15141a, 3, 18);
  EXPECT_GT(r, 4 + w - 8);
  EXPECT_LE(r, 4 + w);
}

TEST_F(Fields, SelectWithoutOptionsShowsOnlyTheArrow) {
  Field s(FT_SELECT, 0, 0, 60, 22);
  s.draw();
  EXPECT_EQ(rightmost(0x15141a, 1, 20), 60 - 7);  // only the arrow's top row reaches there
  for (int x = 2; x < 40; x++)
    for (int y = 2; y < 20; y++) ASSERT_EQ(c.at(x, y), 0xffffffu) << x << "," << y;
}

TEST_F(Fields, ClickLeftOfTheTextMovesTheCaretOneLeftWhenScrolled) {
  Field t(FT_TEXT, 0, 0, 80, 22, std::string(60, 'w'));
  pg_focus = &t.ff;
  pg_focus_cur = 60;
  t.draw();  // scrolls so that the caret is visible
  pg_ta_click_x = 1, pg_ta_click_y = 10;
  pg_focus_sa = -2;
  t.draw();
  EXPECT_GT(pg_focus_cur, 1);
  EXPECT_LT(pg_focus_cur, 60);
  EXPECT_EQ(pg_focus_sa, pg_focus_cur);
  EXPECT_EQ(pg_ta_click_y, -1);
  const int32_t after = pg_focus_cur;
  pg_ta_click_x = 1, pg_ta_click_y = 10;
  t.draw();
  EXPECT_EQ(pg_focus_cur, after - 1);
  // A click inside the text lands between the characters under it.
  Field u(FT_TEXT, 0, 30, 300, 22, "abcdef");
  pg_focus = &u.ff;
  pg_focus_cur = 0;
  pg_ta_click_x = 4 + TextLength(c.rp(), reinterpret_cast<CONST_STRPTR>("abc"), 3), pg_ta_click_y = 40;
  u.draw();
  EXPECT_EQ(pg_focus_cur, 3);
}

TEST_F(Fields, TextAreaWrapsAtSpacesAndTheWidth) {
  Field a(FT_TEXTAREA, 0, 0, 78, 100, "aaaa bbbb cccc dddd\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
  pg_focus = &a.ff;
  pg_focus_cur = 0;
  a.draw();
  ASSERT_GE(pg_ta_lines, 3);
  const int32_t W = 60;
  for (int i = 0; i < pg_ta_lines; i++) {
    const int32_t s = pg_ta_line[i], e = i + 1 < pg_ta_lines ? pg_ta_line[i + 1] : int32_t(a.value.size());
    std::string line = a.value.substr(size_t(s), size_t(e - s));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_LE(TextLength(c.rp(), reinterpret_cast<CONST_STRPTR>(line.data()), ULONG(line.size())), W) << line;
  }
  EXPECT_EQ(a.value[size_t(pg_ta_line[1]) - 1], ' ');  // the first line breaks after a space
  // A character wider than the area still advances one byte a line.
  Field n(FT_TEXTAREA, 0, 0, 19, 100, "WWW");
  pg_focus = &n.ff;
  n.draw();
  EXPECT_EQ(pg_ta_lines, 3);
  EXPECT_EQ(pg_ta_line[1], 1);
  EXPECT_EQ(pg_ta_line[2], 2);
}

TEST_F(Fields, TextAreaLineTableStopsAt2048AndShowsTheThumbAndCaret) {
  std::string v;
  for (int i = 0; i < 3000; i++) v += "l\n";
  Field a(FT_TEXTAREA, 0, 0, 200, 100, v);
  pg_focus = &a.ff;
  pg_focus_cur = 10;
  a.draw();
  EXPECT_EQ(pg_ta_lines, 2048);
  EXPECT_EQ(pg_ta_field, &a.ff);
  EXPECT_GT(pg_ta_vis, 1);
  int thumb = 0;
  for (int y = 0; y < 100; y++) thumb += c.at(200 - 5, y) == 0xc8c8d0u;
  EXPECT_GE(thumb, 6);
  // The caret of line 5 in the text colour.
  const int32_t lh = c.rp()->TxHeight + 1;
  const int32_t cx = 4 + TextLength(c.rp(), reinterpret_cast<CONST_STRPTR>(""), 0);
  EXPECT_EQ(c.at(cx, 3 + 5 * lh + 1), 0x15141au);
  // Below the visible rows the top line follows the caret.
  pg_focus_cur = 2 * 40;
  a.draw();
  EXPECT_EQ(pg_ta_top, 40 - pg_ta_vis + 1);
}

TEST_F(Fields, RangeWithEqualBoundsUsesASpanOfAHundred) {
  Field r(FT_RANGE, 0, 0, 108, 16, "7");
  r.ff.rmin = 7, r.ff.rmax = 7;
  r.draw();
  EXPECT_EQ(c.at(1, 8), 0x0061e0u);  // knob at the start: x + 0
  EXPECT_EQ(c.at(7, 8), 0x0061e0u);
  EXPECT_EQ(c.at(50, 8), 0x8f8f9du);
  c.clear(0xffffff);
  Field q(FT_RANGE, 0, 0, 108, 16, "150");
  q.ff.rmin = 0, q.ff.rmax = 100;  // clamped to the maximum
  q.draw();
  EXPECT_EQ(c.at(100 + 7, 8) == 0x0061e0u || c.at(100 + 6, 8) == 0x0061e0u, true);
}

}  // namespace
