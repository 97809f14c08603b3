// The page viewport on headless windows: blit scrolling against full repaints on deep and palette screens, the
// content clip, overlays, the scroll bar's geometry and knob, sideways scrolling, repaint after a new size and the
// hand pointer.
#include "shell_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/html.h"

namespace {

using kvui::Shell;

// A long page of coloured bands, bordered boxes, text lines and a wide row.
std::string long_page() {
  std::string p =
      "<html><head><title>Dluga</title><style>"
      "body{background:rgb(245,245,235);margin:8px} .b{border:3px solid rgb(20,40,160);padding:6px;margin:10px}"
      "h2{color:rgb(160,20,20)} .band{height:23px;margin:0}</style></head><body>";
  for (int i = 0; i < 60; i++) {
    char part[600];
    snprintf(part, sizeof part,
             "<h2>Rozdzial %d</h2><p>Linia tekstu numer %d z <b>pogrubieniem</b> i <i>kursywa</i>, "
             "<a href='/x%d'>odnosnik</a>.</p>"
             "<div class='band' style='background:rgb(%d,%d,%d)'></div>"
             "<div class='b'>Ramka %d z tekstem, ktory zawija sie w kilku wierszach okna, jesli jest dosc dlugi, "
             "a ten jest.</div>",
             i, i, i, (i * 41) % 256, (i * 97) % 256, (i * 13 + 100) % 256, i);
    p += part;
  }
  return p + "</body></html>";
}

void full_repaint() {
  scr_tab = nullptr;  // forget what the window shows
  draw_content_frame();
}

class Scrolling : public ::testing::TestWithParam<int> {};

TEST_P(Scrolling, BlitScrollingEqualsAFullRepaint) {
  const int depth = GetParam();
  Shell s(depth);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open(long_page());
  ASSERT_NE(t, nullptr);
  ASSERT_STREQ(t->title, "Dluga");
  const int32_t h = cnt_y1 - cnt_y0 + 1;
  ASSERT_GT(max_scroll(t), 4 * h);
  EXPECT_EQ(fr_render(cnt_y0, cnt_y1), depth > 8 ? 1 : 0);  // off-screen only on deep screens
  // Small and large steps both ways, exactly a screenful, past both ends.
  const int32_t steps[] = {1, 7, 48, 200, h - 1, -3, -(h - 1), h, -h, 13, -1, 100000, -17, -100000, 5};
  int n = 0;
  for (int32_t dy : steps) {
    const int32_t before = t->scroll_y;
    scroll_by(dy);
    EXPECT_EQ(t->scroll_y, std::clamp(before + dy, 0, max_scroll(t))) << dy;
    const auto scrolled = s.content();
    if (n == 4) s.save("ui_viewport_scrolled_" + std::to_string(depth) + ".png");
    full_repaint();
    if (n == 4) s.save("ui_viewport_full_" + std::to_string(depth) + ".png");
    ASSERT_EQ(scrolled, s.content()) << "step " << n << " by " << dy << " to " << t->scroll_y;
    n++;
  }
  // An open panel: rows are repainted directly around it and the panel is drawn again over them.
  scroll_by(-100000);
  panel = px_kind = 1;
  px0 = cnt_x1 - 200;
  py0 = cnt_y0;
  px1 = cnt_x1;
  py1 = cnt_y0 + 150;
  draw_overlays();
  for (int32_t dy : {30, h / 2, -10}) {
    scroll_by(dy);
    const auto scrolled = s.content();
    EXPECT_EQ(s.at(px0 + 10, py0 + 10), s.shown(1));
    full_repaint();
    EXPECT_EQ(scrolled, s.content()) << dy;
  }
  // The scroll bar stops under a panel reaching into its column from the top.
  px1 = R;
  box(6, sb_x0, cnt_y0, R, py1);
  draw_scrollbar();
  EXPECT_EQ(s.at(R - 1, py1), s.shown(6));
  EXPECT_EQ(s.at(R - 1, py1 + 1), s.shown(9));
}

INSTANTIATE_TEST_SUITE_P(Depths, Scrolling, ::testing::Values(32, 16, 8));

TEST(Viewport, ThePageStaysInsideTheContentArea) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  // Red everywhere, wider and taller than the window.
  const std::string page = "<title>Czerwona</title><body style='background:rgb(255,0,0);margin:0'>"
                           "<p style='white-space:nowrap;color:rgb(255,0,0)'>" +
                           std::string(400, 'W') + "</p><div style='height:3000px;background:rgb(255,0,0)'></div>";
  Tab* t = s.open(page);
  ASSERT_NE(t, nullptr);
  const uint32_t red = 0xFF0000;
  ASSERT_EQ(s.at(cnt_x0 + 50, cnt_y0 + 50), red);
  auto no_red_outside = [&](const char* what) {
    EXPECT_EQ(s.count(L, tab_y0, R, cnt_y0 - 1, red), 0) << what;
    EXPECT_EQ(s.count(L, cnt_y1 + 1, R, B, red), 0) << what;
    EXPECT_EQ(s.count(cnt_x1 + 1, cnt_y0, R, cnt_y1, red), 0) << what;
    EXPECT_EQ(s.count(cnt_x0, cnt_y0, cnt_x1, cnt_y1, red), (cnt_x1 - cnt_x0 + 1) * (cnt_y1 - cnt_y0 + 1)) << what;
  };
  no_red_outside("frame");
  hscroll_by(500);
  EXPECT_EQ(t->scroll_x, 500);
  scroll_by(333);
  no_red_outside("scrolled");
  // Directly in bands, as on palette screens or while the suggestion list is open.
  nsug = 1;
  draw_content_rows(cnt_y0, cnt_y1);
  nsug = 0;
  no_red_outside("bands");
}

TEST(Viewport, OverlaysAreCutOutOfDirectPaintsAndFramesFollowThem) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  ASSERT_NE(s.open(long_page()), nullptr);
  // A panel and a context menu: a fill through the band region leaves both alone.
  panel = px_kind = 2;
  px0 = cnt_x0 + 100, py0 = cnt_y0 + 20, px1 = cnt_x0 + 300, py1 = cnt_y0 + 200;
  ctx_open = 1;
  cx0 = cnt_x0 + 400, cy0 = cnt_y0 + 100, cx1 = cnt_x0 + 500, cy1 = cnt_y0 + 180;
  draw_overlays();
  struct Region* old = InstallClipRegion(win->WLayer, band_region(L, cnt_y0, R, cnt_y1));
  box(6, L, cnt_y0, R, cnt_y1);
  InstallClipRegion(win->WLayer, old);
  EXPECT_EQ(s.at(px0 + 5, py0 + 5), s.slot(1));
  EXPECT_EQ(s.at(cx1 - 5, cy1 - 5), s.slot(1));
  EXPECT_EQ(s.at(px0 - 1, py0 + 5), s.slot(6));
  EXPECT_EQ(s.at(cnt_x1, cnt_y1), s.slot(6));
  EXPECT_NE(s.at(cnt_x1 + 1, cnt_y1), s.slot(6));  // x clamped to the content columns
  // Without fr_panel no off-screen rendering; with it the panel is drawn into the frame too.
  EXPECT_EQ(fr_render(cnt_y0, cnt_y1), 0);
  draw_content_rows(cnt_y0, cnt_y1);
  EXPECT_EQ(s.at(px0 + 5, py0 + 5), s.slot(1));
  EXPECT_EQ(s.at(cx0 + 5, cy0 + 5), s.slot(1));
  // A panel belonging to another panel number does not count.
  px_kind = 3;
  ctx_open = 0;
  EXPECT_EQ(fr_render(cnt_y0, cnt_y1), 1);
  // The open suggestion list and the tab preview stop off-screen rendering too.
  nsug = 2;
  EXPECT_EQ(fr_render(cnt_y0, cnt_y1), 0);
  nsug = 0;
  prev_tab = 0;
  EXPECT_EQ(fr_render(cnt_y0, cnt_y1), 0);
  prev_tab = -1;
}

TEST(Viewport, ScrollBarGeometryKnobAndSideways) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open("<title>k</title><p>krotka");
  ASSERT_NE(t, nullptr);
  const int32_t h = cnt_y1 - cnt_y0 + 1, w = cnt_x1 - cnt_x0 + 1;
  struct G {
    int setting;
    int32_t top, bottom, up, down;  // -1: no button
  } cases[] = {{0, cnt_y0, cnt_y1, -1, -1},
               {1, cnt_y0 + 13, cnt_y1 - 13, cnt_y0, cnt_y1 - 12},
               {2, cnt_y0, cnt_y1 - 26, cnt_y1 - 25, cnt_y1 - 12},
               {3, cnt_y0 + 26, cnt_y1, cnt_y0, cnt_y0 + 13}};
  for (const G& c : cases) {
    br.sb_btn = c.setting;
    int32_t top, bottom, up, down;
    sb_geom(&top, &bottom, &up, &down);
    EXPECT_EQ(top, c.top) << c.setting;
    EXPECT_EQ(bottom, c.bottom) << c.setting;
    EXPECT_EQ(up, c.up) << c.setting;
    EXPECT_EQ(down, c.down) << c.setting;
    EXPECT_EQ(sb_bh(), c.setting ? 13 : 0);
  }
  // Held buttons look pressed.
  br.sb_btn = 1;
  sb_hold_k = 1;
  draw_scrollbar();
  EXPECT_EQ(s.at(sb_x0, cnt_y1 - 6), s.slot(11));
  sb_hold_k = 0;
  draw_scrollbar();
  EXPECT_EQ(s.at(sb_x0, cnt_y1 - 6), s.slot(9));

  // The knob: proportional, never shorter than 12 rows, at the ends of the track at both scroll ends.
  br.sb_btn = 0;
  for (int32_t page_h : {h * 2, h * 10, h * 1000}) {
    t->layout.height = page_h;
    t->scroll_y = 0;
    int32_t k0, k1;
    thumb(t, &k0, &k1);
    EXPECT_EQ(k0, cnt_y0) << page_h;
    EXPECT_EQ(k1 - k0 + 1, std::max<int32_t>(12, h * h / page_h)) << page_h;
    t->scroll_y = max_scroll(t);
    thumb(t, &k0, &k1);
    EXPECT_EQ(k1, cnt_y1) << page_h;
  }
  t->layout.height = h / 2;
  int32_t k0, k1;
  thumb(t, &k0, &k1);
  EXPECT_EQ(k0, cnt_y0);
  EXPECT_EQ(k1, cnt_y1);
  EXPECT_EQ(max_scroll(t), 0);

  // Sideways only once the page is more than 16 pixels wider than the content.
  struct H {
    int32_t extra, max;
  } wide[] = {{-50, 0}, {0, 0}, {16, 0}, {17, 25}, {300, 308}};
  for (const H& c : wide) {
    t->layout.width = w + c.extra;
    EXPECT_EQ(max_hscroll(t), c.max) << c.extra;
  }
  t->layout.width = w + 16;
  t->scroll_x = 0;
  hscroll_by(10);
  EXPECT_EQ(t->scroll_x, 0);
  t->layout.width = w + 100;
  hscroll_by(500);
  EXPECT_EQ(t->scroll_x, 108);
  EXPECT_EQ(pgx0(), cnt_x0 - 108);
  t->layout.width = w;  // the page became narrower: the position is clamped when next used
  EXPECT_EQ(pgx0(), cnt_x0);
  EXPECT_EQ(t->scroll_x, 0);
}

TEST(Viewport, ShortContentAreasHideTheArrowButtons) {
  Shell s(32, 640, 130);
  ASSERT_TRUE(s.ok);
  ASSERT_LT(cnt_y1 - cnt_y0 + 1, 50);
  for (int setting : {1, 2, 3}) {
    br.sb_btn = setting;
    int32_t top, bottom, up, down;
    sb_geom(&top, &bottom, &up, &down);
    EXPECT_EQ(up, -1) << setting;
    EXPECT_EQ(down, -1) << setting;
    EXPECT_EQ(top, cnt_y0);
    EXPECT_EQ(bottom, cnt_y1);
  }
}

// Reads what the window's port holds and answers the classes seen.
ULONG drain() {
  ULONG classes = 0;
  while (struct IntuiMessage* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(win->UserPort))) {
    classes |= m->Class;
    ReplyMsg(&m->ExecMessage);
  }
  return classes;
}

TEST(Viewport, ANewSizeRepaintsAsAWindowOpenedAtThatSize) {
  const std::string page = long_page();
  std::vector<uint8_t> resized;
  int32_t rx1, ry1;
  {
    Shell s(32, 800, 600);
    ASSERT_TRUE(s.ok);
    ASSERT_NE(s.open(page, "resize.html"), nullptr);
    scroll_by(250);
    kvi_resize(win, 640, 480);
    ASSERT_TRUE(drain() & IDCMP_NEWSIZE);
    geometry();
    relayout(br_cur(&br));
    draw_all();
    s.save("ui_viewport_resized.png");
    rx1 = R;
    ry1 = cnt_y1;
    resized = s.pixels(L, tab_y0, R, cnt_y1);
  }
  Shell s(32, 640, 480);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open(page, "resize.html");
  ASSERT_NE(t, nullptr);
  scroll_by(250);
  ASSERT_EQ(R, rx1);
  ASSERT_EQ(cnt_y1, ry1);
  EXPECT_EQ(s.pixels(L, tab_y0, R, cnt_y1), resized);
}

TEST(Viewport, HandPointerFollowsTheDesignSettingAndWaitsForLoads) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  br.cur_set = 0;
  hand_set(1);
  ASSERT_NE(kvi_pointer(win), nullptr);
  EXPECT_EQ(kvi_pointer(win), hand_ptr);
  EXPECT_EQ(hand_built, 0);
  APTR first = hand_ptr;
  hand_set(1);  // no change
  EXPECT_EQ(hand_ptr, first);
  hand_set(0);
  EXPECT_EQ(kvi_pointer(win), nullptr);
  // Another design is built afresh; values above 2 count as design 0.
  br.cur_set = 1;
  hand_set(1);
  EXPECT_EQ(hand_built, 1);
  hand_set(0);
  br.cur_set = 7;
  hand_set(1);
  EXPECT_EQ(hand_built, 0);
  hand_set(0);
  // While a page loads the busy pointer stays.
  loading = 1;
  hand_set(1);
  EXPECT_EQ(kvi_pointer(win), nullptr);
  EXPECT_EQ(hand_on, 0);
  loading = 0;
  hand_set(1);
  hand_free();
  EXPECT_EQ(kvi_pointer(win), nullptr);
  EXPECT_EQ(hand_ptr, nullptr);
  EXPECT_EQ(hand_bm, nullptr);
  EXPECT_EQ(hand_on, 0);
}

TEST(Viewport, PageChangeRedrawsTitleOnlyWhenItChanged) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open("<title>Pierwszy</title><p>tekst");
  ASSERT_NE(t, nullptr);
  draw_page_change();
  EXPECT_STREQ(reinterpret_cast<const char*>(win->Title), "Pierwszy - Korvane by Vardek");
  snprintf(t->title, sizeof t->title, "Drugi");
  draw_page_change();
  EXPECT_STREQ(reinterpret_cast<const char*>(win->Title), "Drugi - Korvane by Vardek");
  // A title holding conversions is shown as it is.
  snprintf(t->title, sizeof t->title, "%%s%%n%%d");
  draw_page_change();
  EXPECT_STREQ(reinterpret_cast<const char*>(win->Title), "%s%n%d - Korvane by Vardek");
}

}  // namespace

namespace {

TEST(Viewport, AnImageRepaintTouchesOnlyItsFragments) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open("<title>Obrazki</title><body style='background:rgb(255,255,255)'><p>przed</p>"
                  "<img src='/a.png' width=40 height=30><p>po</p><img src='/a.png' width=40 height=30>");
  ASSERT_NE(t, nullptr);
  // The image's first frame arrives as a picture of one colour.
  PageImage* im = nullptr;
  std::vector<int32_t> frags;
  for (int32_t i = 0; i < t->layout.nfrags; i++)
    if (t->layout.frags[i].flags & FR_IMAGE) {
      im = t->layout.frags[i].img;
      frags.push_back(i);
    }
  ASSERT_NE(im, nullptr);
  ASSERT_EQ(frags.size(), 2u);
  ASSERT_EQ(t->layout.frags[frags[0]].img, t->layout.frags[frags[1]].img);  // one image, two places
  std::vector<uint8_t> rgb(40 * 30 * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 10, rgb[i + 1] = 200, rgb[i + 2] = 90;
  ASSERT_EQ(pg_video_frame(im, rgb.data(), 40, 30), 1);
  const auto before = s.content();
  draw_img_update(t, im);
  s.save("ui_viewport_image.png");
  int32_t inside = 0;
  for (int32_t i : frags) {
    const Frag& f = t->layout.frags[i];
    const int32_t x = cnt_x0 + f.x, y = cnt_y0 + f.y - t->scroll_y;
    EXPECT_EQ(s.at(x + 20, y + 15), 0x0AC85Au) << i;
    inside += f.w * f.h;
  }
  // Nothing else changed.
  const auto after = s.content();
  int32_t changed = 0;
  for (size_t i = 0; i < after.size(); i += 3) changed += memcmp(&after[i], &before[i], 3) != 0;
  EXPECT_GT(changed, 0);
  EXPECT_LE(changed, inside);
  // The same as a full repaint of the page.
  scr_tab = nullptr;
  draw_content_frame();
  EXPECT_EQ(s.content(), after);
  // A context menu over part of one of them keeps its pixels; the rest of the image is drawn.
  const Frag& f0 = t->layout.frags[frags[0]];
  const int32_t ix = cnt_x0 + f0.x, iy = cnt_y0 + f0.y - t->scroll_y;
  open_ctx(3, 0, ix + 20, iy + 15);
  ASSERT_EQ(cx0, ix + 20);
  draw_img_update(t, im);
  EXPECT_EQ(s.at(cx0 + 2, cy0 + 2), s.shown(1));
  EXPECT_EQ(s.at(ix + 5, iy + 5), 0x0AC85Au);
  ctx_open = 0;
  // Another tab's image or no image: nothing drawn.
  draw_img_update(nullptr, im);
  draw_img_update(t, nullptr);
}

TEST(Viewport, TabPreviewShowsTheThumbnailAndGoesAway) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  br.tab_prev = 1;
  ASSERT_NE(s.open("<title>Zielona</title><body style='background:rgb(0,160,0)'><p>z"), nullptr);
  thumb_capture();  // of the green page, before the next tab opens
  ASSERT_NE(s.open("<title>Biala</title><body style='background:rgb(255,255,255)'><p>b"), nullptr);
  preview_show(0);
  ASSERT_EQ(prev_tab, 0);
  s.save("ui_viewport_preview.png");
  EXPECT_EQ(prev_y0, tab_y1 + 2);
  EXPECT_EQ(prev_x0, L + 6);
  const int32_t tw = std::min<int32_t>((cnt_x1 - cnt_x0 + 1) / 4, 280);
  EXPECT_EQ(prev_x1 - prev_x0 + 1, std::max(tab_width(), tw + 8));
  EXPECT_EQ(s.at(prev_x0, prev_y0 + 3), s.shown(7));
  EXPECT_EQ(s.at(prev_x1 - 2, prev_y0 + 3), s.shown(12));
  EXPECT_EQ(s.at(prev_x0 + 4 + tw / 2, prev_y0 + 2 * ui_fh + 8 + 10), 0x00A000u);  // the thumbnail
  // While it shows, nothing renders off-screen and direct paints go around it.
  EXPECT_EQ(fr_render(cnt_y0, cnt_y1), 0);
  draw_content_rows(cnt_y0, cnt_y1);
  EXPECT_EQ(s.at(prev_x0 + 4 + tw / 2, prev_y0 + 2 * ui_fh + 8 + 10), 0x00A000u);
  preview_hide();
  EXPECT_EQ(prev_tab, -1);
  EXPECT_EQ(s.at(prev_x0 + 4 + tw / 2, prev_y0 + 2 * ui_fh + 8 + 10), 0xFFFFFFu);
  // A capture while a preview shows hides it and takes the page as the window shows it then.
  preview_show(0);
  ASSERT_EQ(prev_tab, 0);
  thumb_capture();
  EXPECT_EQ(prev_tab, -1);
  preview_show(1);
  ASSERT_EQ(prev_tab, 1);
  EXPECT_EQ(s.at(prev_x0 + 4 + tw / 2, prev_y0 + 2 * ui_fh + 8 + 10), 0xFFFFFFu);
  EXPECT_EQ(s.at(prev_x0, prev_y0 + 3), s.shown(7));
  preview_hide();
  // Not while a panel is open; dropping a tab's thumbnail leaves the fixed-size preview.
  panel = px_kind = 1;
  preview_show(0);
  EXPECT_EQ(prev_tab, -1);
  panel = px_kind = 0;
  thumb_drop(br.tabs[0]);
  preview_show(0);
  EXPECT_EQ(prev_x1 - prev_x0 + 1, std::max<int32_t>(tab_width(), 240));
  EXPECT_EQ(prev_y1, prev_y0 + 2 * ui_fh + 9);
  preview_hide();
}

}  // namespace

namespace {

TEST(Viewport, AnimationStepsVisibleImagesOnly) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  br.gif_anim = 1;
  Tab* t = s.open("<title>Anim</title><body style='background:rgb(255,255,255)'>"
                  "<img src='/a.gif' width=40 height=30><div style='height:3000px'></div><p>koniec");
  ASSERT_NE(t, nullptr);
  int32_t fi = -1;
  for (int32_t i = 0; i < t->layout.nfrags; i++)
    if (t->layout.frags[i].flags & FR_IMAGE) fi = i;
  ASSERT_GE(fi, 0);
  PageImage* im = t->layout.frags[fi].img;
  // Two frames of one colour each, no delay between them.
  auto frame = [](uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> px(40 * 30 * 3);
    for (size_t i = 0; i < px.size(); i += 3) px[i] = r, px[i + 1] = g, px[i + 2] = b;
    return px;
  };
  const auto f0 = frame(200, 30, 30), f1 = frame(30, 30, 200);
  ASSERT_EQ(pg_video_frame(im, f0.data(), 40, 30), 1);
  auto* pi = static_cast<PlatImage*>(im->plat);
  pi->frames = static_cast<struct BitMap**>(AllocVec(64 * sizeof(struct BitMap*), MEMF_CLEAR));
  pi->delays = static_cast<uint16_t*>(AllocVec(64 * sizeof(uint16_t), MEMF_CLEAR));
  ASSERT_TRUE(pi->frames && pi->delays);
  pi->frames[0] = pi->bm;
  pi->frames[1] = rgb_to_bitmap(f1.data(), 40, 30, br.zone);
  ASSERT_NE(pi->frames[1], nullptr);
  pi->own = 0;  // the frames own the bitmaps now
  pi->n_frames = 2;
  draw_content_frame();
  const Frag& f = t->layout.frags[fi];
  const int32_t x = cnt_x0 + f.x + 20, y = cnt_y0 + f.y + 15;
  ASSERT_EQ(s.at(x, y), 0xC81E1Eu);
  EXPECT_EQ(anim_tick(t), 1);
  EXPECT_EQ(s.at(x, y), 0x1E1EC8u);
  EXPECT_EQ(anim_tick(t), 1);
  EXPECT_EQ(s.at(x, y), 0xC81E1Eu);
  // Off, under an open panel, or scrolled out of sight: nothing steps.
  br.gif_anim = 0;
  EXPECT_EQ(anim_tick(t), 0);
  br.gif_anim = 1;
  panel = px_kind = 1;
  EXPECT_EQ(anim_tick(t), 0);
  panel = px_kind = 0;
  EXPECT_EQ(s.at(x, y), 0xC81E1Eu);
  scroll_by(1000);
  EXPECT_EQ(anim_tick(t), 0);
  EXPECT_EQ(pi->cur, 0);
}

}  // namespace

namespace {

TEST(Viewport, SpriteHoverShowsTheOtherPartOfTheSprite) {
  Shell s(32);
  ASSERT_TRUE(s.ok);
  Tab* t = s.open("<title>Sprite</title><body style='background:rgb(255,255,255)'>"
                  "<p>a</p><img src='/s.png' width=40 height=30><p>b</p><img src='/t.png' width=40 height=30>");
  ASSERT_NE(t, nullptr);
  std::vector<int32_t> fi;
  for (int32_t i = 0; i < t->layout.nfrags; i++)
    if (t->layout.frags[i].flags & FR_IMAGE) fi.push_back(i);
  ASSERT_EQ(fi.size(), 2u);
  // An 80 x 30 sprite: red on the left, blue on the right; the page shows its left part, hovered its right.
  std::vector<uint8_t> px(80 * 30 * 3);
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 80; x++) {
      uint8_t* p = &px[size_t(y * 80 + x) * 3];
      p[0] = x < 40 ? 220 : 20;
      p[1] = 20;
      p[2] = x < 40 ? 20 : 220;
    }
  PageImage* sp = t->layout.frags[fi[0]].img;
  ASSERT_EQ(pg_video_frame(sp, px.data(), 80, 30), 1);
  sp->iw = 80;
  sp->ih = 30;
  sp->bg_flag = 1;
  sp->pos_x = sp->pos_y = 0;
  sp->hover = 1;
  sp->hover_x = -40;
  sp->hover_y = 0;
  PageImage* plain = t->layout.frags[fi[1]].img;
  ASSERT_EQ(pg_video_frame(plain, px.data(), 80, 30), 1);  // no hover sprite
  draw_content_frame();
  const Frag& f = t->layout.frags[fi[0]];
  const int32_t x = cnt_x0 + f.x + 20, y = cnt_y0 + f.y + 15;
  ASSERT_EQ(s.at(x, y), 0xDC1414u);
  hover_frag_set(t, fi[0]);
  EXPECT_EQ(s.at(x, y), 0x1414DCu);
  EXPECT_EQ(sp->pos_x, 0);  // the offset is back in place after the repaint
  const auto hovered = s.content();
  hover_frag_set(t, fi[1]);  // no hover sprite: counts as none, the first goes back
  EXPECT_EQ(s.at(x, y), 0xDC1414u);
  hover_frag_set(t, fi[0]);
  EXPECT_EQ(s.content(), hovered);
  hover_frag_set(t, -1);
  EXPECT_EQ(s.at(x, y), 0xDC1414u);
  hover_frag_set(t, 100000);  // not a fragment of the page
  EXPECT_EQ(s.at(x, y), 0xDC1414u);
}

}  // namespace

namespace {

TEST(Viewport, AWindowTooSmallForAContentAreaStillDraws) {
  Shell s(32, 100, 60);
  ASSERT_TRUE(s.ok);
  ASSERT_LT(cnt_y1, cnt_y0);  // the bands alone are taller than the window
  Tab* t = s.open("<title>Mala</title><p>tekst</p><div style='height:2000px'></div>");
  ASSERT_NE(t, nullptr);
  draw_all();
  scroll_by(50);
  scroll_by(-20);
  hscroll_by(30);
  draw_page_change();
  thumb_capture();
  preview_show(0);
  EXPECT_EQ(prev_tab, -1);  // no room under the strip
  int32_t k0, k1;
  thumb(t, &k0, &k1);
  EXPECT_EQ(fr_render(cnt_y0, cnt_y1), 1);  // nothing to render is no failure
  s.save("ui_viewport_tiny.png");
}

}  // namespace
