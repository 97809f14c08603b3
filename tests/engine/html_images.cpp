// Images of start tags: sources, srcset choice, placeholders and tracking pixels, shared images, picture
// sources, video posters, inline SVG, object images, frames, embedded videos and radio links.
#include "base/lang.h"
#include "engine/html_test.h"

namespace {

using kvhtml::Page;

// Gathers pointers to image records in document order, one entry for each image item. Two items
// may point to the same record, so the vector can be longer than the document's n_images.
// Comparing two entries therefore tells whether a record is shared.
std::vector<PageImage*> images(Page& p) {
  std::vector<PageImage*> v;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == IT_IMAGE) v.push_back((PageImage*)it->data);
  return v;
}

// The standard's choice for w descriptors at density 1: the smallest candidate at least the needed width, else
// the largest.
TEST(HtmlImages, SrcsetChoice) {
  struct Case {
    const char* set;
    int need;
    const char* pick;
  } cases[] = {
      {"a.png 400w, b.png 800w", 500, "b.png"},
      {"a.png 400w, b.png 800w", 400, "a.png"},
      {"a.png 400w, b.png 800w", 900, "b.png"},
      {"b.png 800w, a.png 400w, c.png 1200w", 300, "a.png"},
      {"a.png 400w,b.png 800w", 401, "b.png"},
      {"x.png", 100, "x.png"},
      {"x.png 1x, y.png 2x", 100, "x.png"},
      {"  a,b.png 100w , c.png 200w", 150, "c.png"},
  };
  // Both sides of a boundary are asked: a need of 400 is met by the 400w candidate, 401 moves on
  // to 800w, and 900 exceeds both, so the largest is taken. Order in the set does not matter: b,
  // a, c with a need of 300 still gives a.png. A comma inside an address does not split it, so
  // "a,b.png 100w" is one candidate, too small for 150, and c.png wins. Without w descriptors the
  // first address is expected.
  for (const Case& c : cases) {
    char out[256];
    ASSERT_TRUE(srcset_pick(c.set, c.need, out, sizeof out, false)) << c.set;
    EXPECT_STREQ(out, c.pick) << c.set << " for " << c.need;
  }
  char out[64];
  // With the last argument true, a set that has no w descriptor is refused; with false, such sets
  // are accepted above.
  EXPECT_FALSE(srcset_pick("x.png 1x", 100, out, sizeof out, true));
}

TEST(HtmlImages, SourcesPlaceholdersAndTrackingPixels) {
  Page p;
  // Nine img tags give seven items. The inline GIF gives way to data-src, the 300 by 200 tag
  // without a source becomes a placeholder, and the 20 by 20 one without a source and the 1 by 1
  // picture leave no item.
  p.parse("<img src='data:image/gif;base64,R0lGODlhAQABAIAAAP' data-src=real.png>"
          "<img width=300 height=200><img width=20 height=20><img src=t.gif width=1 height=1>"
          "<img src=a.png width=50 height=40><img src=a.png width=50 height=40>"
          "<img src=b.png width=500 srcset='b4.png 400w, b8.png 800w'>"
          "<img src=c.png width=500 srcset='http://cdn.example/c8.png 800w'>"
          "<img srcset='first.png 100w, second.png 200w'>");
  auto v = images(p);
  ASSERT_EQ(v.size(), 7u);
  EXPECT_STREQ(v[0]->url, "http://example.org/dir/real.png");
  EXPECT_STREQ(v[1]->url, "about:noimage");
  EXPECT_STREQ(v[2]->url, "http://example.org/dir/a.png");
  EXPECT_EQ(v[2], v[3]);  // shared
  // The tag is 500 wide, so 400w is too small and the 800w candidate replaces src.
  EXPECT_STREQ(v[4]->url, "http://example.org/dir/b8.png");
  EXPECT_STREQ(v[5]->url, "http://example.org/dir/c.png");  // another host: src stays
  // With neither src nor width, the first candidate is expected, not the larger one.
  EXPECT_STREQ(v[6]->url, "http://example.org/dir/first.png");
  // Seven items but six records, since the two a.png tags use one.
  EXPECT_EQ(p.doc->n_images, 6u);
  EXPECT_EQ(p.check(), "");
}

// A blank beside an inline picture or drawing stays on its side of it, once; a line start, a float, a
// positioned or a block picture keeps no blank of its own.
TEST(HtmlImages, BlanksBesideInlinePictures) {
  struct Case {
    const char* html;
    const char* runs;
  } cases[] = {
      {"<p>PNG <img src=a.png> JPEG <img src=b.jpg> GIF <img src=c.gif></p>", "PNG|\n |\n JPEG|\n |\n GIF|\n |\n"},
      {"<p>a<img src=a.png>b</p>", "a|\nb|\n"},
      {"<p>a <img src=a.png> <img src=b.png> b</p>", "a|\n |\n |\n b|\n"},
      {"<p>a\n  <img src=a.png>\n b</p>", "a|\n |\n b|\n"},
      {"<p> <img src=a.png> b</p>", " b|\n"},
      {"<p>a <span>x </span><img src=a.png></p>", "a|\n x|\n |\n"},
      {"<p>a <img src=a.png style='float:left'> b</p>", "a|\n b|\n"},
      {"<p>a <img src=a.png style='float:left'>b</p>", "a|\n b|\n"},
      {"<p>a <img src=a.png style='position:absolute'> b</p>", "a|\n b|\n"},
      {"<p>a <img src=a.png style='display:block'> b</p>", "a|\n b|\n"},
      {"<pre>a <img src=a.png> b</pre>", "a |\n b|\n"},
      {"<p>icon <svg width=16 height=16><circle r=7/></svg> text</p>", "icon |\n text|\n"},
      {"<p>a <svg width=16 height=16 style='position:absolute'></svg> b</p>", "a|\n b|\n"},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    // The bar and newline after each run make a run of a single blank visible and show where the
    // text was split. Pictures add nothing to the string, so "a|", " |", " b|" means that the
    // blank before the picture is a run of its own and the one after it leads the next text.
    std::string runs;
    for (LayoutItem* it = p.doc->first; it; it = it->next)
      if (it->kind == IT_TEXT) runs += std::string((const char*)it->data) + "|\n";
    EXPECT_EQ(runs, c.runs) << c.html;
    EXPECT_EQ(p.check(), "") << c.html;
  }
}

TEST(HtmlImages, PictureSourcesAndPosters) {
  Page p;
  p.parse("<picture><source type=image/avif srcset=x.avif><source media='(max-width: 100px)' srcset=small.png>"
          "<source srcset='m.png 600w, l.png 1200w' width=100 height=50><img src=fallback.png width=200></picture>"
          "<img src=after.png><video poster=poster.jpg src=v.mp4 width=320></video><video src=v.mp4></video>");
  // The AVIF source is passed over for its type and the second for its media condition, which
  // leaves the third. The video without a poster gives no image, hence three entries.
  auto v = images(p);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_STREQ(v[0]->url, "http://example.org/dir/l.png");
  // The img is 200 wide and the chosen source is 100 by 50, so the height is 200 * 50 / 100 = 100.
  EXPECT_EQ(v[0]->h, 100);  // the source's ratio
  // The sources end with their picture element: the next img keeps its own src.
  EXPECT_STREQ(v[1]->url, "http://example.org/dir/after.png");
  EXPECT_STREQ(v[2]->url, "http://example.org/dir/poster.jpg");
}

TEST(HtmlImages, LongDataPicturesAreCopies) {
  std::string data = "data:image/png;base64," + std::string(3000, 'A');
  Page p;
  p.parse("<img src='" + data + "' width=10 height=10>");
  auto v = images(p);
  ASSERT_EQ(v.size(), 1u);
  // The address is 3022 characters long, and comparing it whole shows any cut made on the way.
  EXPECT_EQ(std::string(v[0]->url), data);
  EXPECT_EQ(p.check(), "");  // a copy in the page zone, not the source's bytes
}

TEST(HtmlImages, InlineSvg) {
  Page p;
  p.parse("<p style='color:#123456'>a<svg width=1.5em height=24 viewBox='0 0 10 10'><path d='M0 0h10' "
          "fill='#f00'/></svg>b<svg width=100><g/></svg><svg width=2 height=2></svg><svg><g/></svg></p>");
  auto v = images(p);
  // Two of the four drawings become images: the 2 by 2 one and the one without any size leave no
  // item.
  ASSERT_EQ(v.size(), 2u);
  // 1.5em at a font size of 16 px is 24 px.
  EXPECT_EQ(v[0]->w, 24);
  EXPECT_EQ(v[0]->h, 24);
  const std::string u = v[0]->url;
  // The drawing becomes a document of its own inside a data URL, where it cannot inherit from the
  // paragraph, so the inherited color is written into the svg tag. Its # must be %23, because a
  // bare # would start the fragment and end the data there. The fill below is escaped for the same
  // reason.
  EXPECT_EQ(u.rfind("data:image/svg+xml,<svg style=\"color:%23123456\" width=1.5em", 0), 0u) << u;
  EXPECT_NE(u.find("fill='%23f00'"), std::string::npos);
  EXPECT_EQ(v[1]->w, 100);  // the default height; an svg with no size at all shows nothing
  EXPECT_EQ(v[1]->h, 150);
  EXPECT_EQ(p.texts(), "a\nb\n");
  // With a null second argument em counts as 16 px, like rem here. A percentage and the oversized
  // 5000 both give 0, meaning no usable pixel size.
  EXPECT_EQ(svg_attr_px("1.5em", nullptr), 24);
  EXPECT_EQ(svg_attr_px("2rem", nullptr), 32);
  EXPECT_EQ(svg_attr_px("50%", nullptr), 0);
  EXPECT_EQ(svg_attr_px("5000", nullptr), 0);
  // An svg at the very start of the source.
  Page s;
  s.parse("<svg width=10 height=10></svg>");
  EXPECT_EQ(images(s).size(), 1u);
}

// Sizes from the boxes around an inline svg, quarter turns, and symbols defined elsewhere in the page.
TEST(HtmlImages, InlineSvgSizesTurnsAndSymbols) {
  Page p;
  p.parse("<svg style='display:none'><symbol id=star viewBox='0 0 10 10'><path d='M0 0'/></symbol></svg>"
          "<div style='width:200px'><svg style='width:50%' viewBox='0 0 20 10'><use href='#star'/></svg></div>"
          "<div style='width:30px;height:20px'><svg viewBox='0 0 8 8'></svg></div>"
          "<div style='height:120px'><div style='height:50%'><svg style='height:50%' viewBox='0 0 10 10'></svg>"
          "</div></div>"
          "<svg width=40 height=20 viewBox='0 0 40 20' style='transform:rotate(90deg)'><rect width=4 height=4/></svg>"
          "<svg width=12 height=12><use xlink:href='#local'/><g id=\"local\"/><use href='#nowhere'/></svg>");
  auto v = images(p);
  // Six svg tags, five images: the hidden one only defines the symbol.
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0]->w, 100);  // half of the 200 px box
  EXPECT_EQ(v[0]->h, 50);   // from the svg's own ratio
  EXPECT_EQ(v[0]->w_pct, 50);
  // A negative paired_h is a height in percent of the width: the viewBox is 20 by 10, so -50.
  EXPECT_EQ(v[0]->paired_h, -50);
  const std::string u0 = v[0]->url;
  // The symbol lives in another svg of the page, which the data URL cannot reach, so its source is
  // copied into a defs element before the closing tag.
  EXPECT_NE(u0.find("<defs><symbol id=star viewBox='0 0 10 10'><path d='M0 0'/></symbol></defs></svg>"),
            std::string::npos) << u0;
  // The box is 30 by 20 and wins over the square viewBox.
  EXPECT_EQ(v[1]->w, 30);  // a small box's own size
  EXPECT_EQ(v[1]->h, 20);
  EXPECT_EQ(v[2]->h, 30);  // 50 % of 50 % of 120 px
  EXPECT_EQ(v[2]->w, 30);
  EXPECT_EQ(v[3]->w, 20);  // turned a quarter: the sides swap
  EXPECT_EQ(v[3]->h, 40);
  const std::string u3 = v[3]->url;
  // The swapped size is written ahead of the original attributes, which stay in the tag.
  EXPECT_NE(u3.find(" viewBox=\"0 0 20 40\" width=\"20\" height=\"40\" width=40"), std::string::npos) << u3;
  // The group turns the content to match: rotate(90) takes (x, y) to (-y, x), and the shift by 20
  // brings it back into view. The corner (40, 20) ends at (0, 40), inside the 20 by 40 viewBox.
  EXPECT_NE(u3.find("'0 0 40 20' style='transform:rotate(90deg)'><g transform=\"translate(20 0) rotate(90)\">"
                    "<rect width=4 height=4/></g></svg>"),
            std::string::npos)
      << u3;
  EXPECT_EQ(std::string(v[4]->url).find("<defs>"), std::string::npos);  // defined inside, or nowhere
  EXPECT_EQ(p.check(), "");
}

// Image sizes from the boxes around: both percentages of a box sized both ways, paired heights of a box's
// height or aspect ratio, and max-height percentages through percentage chains.
TEST(HtmlImages, SizesFromAncestors) {
  struct Case {
    const char* html;
    // Zero in w and h means that no pixel size is known yet. pct is the width in percent; paired
    // is a height that goes with it, in pixels when positive and in percent of the width when
    // negative.
    int w, h, pct, paired, max_h;
  } cases[] = {
      {"<div style='width:300px;height:200px'><img src=a.png style='width:50%;height:25%'></div>", 150, 50, 50, 0,
       0},
      {"<div style='width:300px;height:200px;margin-right:3px'><img src=a.png style='width:50%;height:50%'></div>",
       144, 94, 50, 0, 0},
      {"<div style='width:300px'><img src=a.png width=10 height=10 style='width:50%;height:50%'></div>", 0, 0, 50,
       0, 0},
      {"<div style='height:200px'><img src=a.png style='width:100%;height:50%'></div>", 0, 0, 100, 100, 0},
      {"<div style='aspect-ratio:2/1'><img src=a.png style='width:100%;height:100%'></div>", 0, 0, 100, -50, 0},
      {"<div style='height:400px'><div style='height:50%'><img src=a.png width=10 height=10 "
       "style='max-height:10%'></div></div>",
       10, 10, 0, 0, 20},
      {"<div style='height:60px'><img src=a.png width=10 height=10 style='max-height:10%'></div>", 10, 10, 0, 0,
       0},
  };
  // In the first case 50% of 300 and 25% of 200 give 150 by 50. With only a height of 200 known,
  // the width stays a percentage and the height is paired as 100 px; a 2:1 box gives -50 instead.
  // The nested max-height is 400 * 50% * 10% = 20, while 10% of the single 60 px box records no
  // limit.
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    auto v = images(p);
    ASSERT_EQ(v.size(), 1u) << c.html;
    EXPECT_EQ(v[0]->w, c.w) << c.html;
    EXPECT_EQ(v[0]->h, c.h) << c.html;
    EXPECT_EQ(v[0]->w_pct, c.pct) << c.html;
    EXPECT_EQ(v[0]->paired_h, c.paired) << c.html;
    EXPECT_EQ(v[0]->max_h, c.max_h) << c.html;
  }
}

TEST(HtmlImages, ObjectsFramesAndRadio) {
  kvplug::reset();
  Page p;
  p.parse("<object data='pics/A.PNG?x=1' width=40 height=40></object>"
          "<object data=movie.swf type=application/x-shockwave-flash>fallback</object>"
          "<iframe src='//frames.example/page' width=300 height=150></iframe>"
          "<iframe src=small.html width=50 height=30></iframe><iframe src='javascript:x'></iframe>");
  auto v = images(p);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_STREQ(v[0]->url, "http://example.org/dir/pics/A.PNG?x=1");
  // The Flash object shows its fallback and the large frame a label without the scheme. The 50 by
  // 30 frame and the javascript: one leave no text.
  EXPECT_EQ(p.texts(), "fallback\n[ramka: frames.example/page]\n");
  // These settings must be in place before the second page is parsed, since its links are made
  // during the parse.
  kvplug::on = {"radio"};
  kvplug::embed_thumb = "http://img.example/t.jpg";
  kvplug::embed_link = "http://video.example/watch?v=x";
  Page r;
  r.parse("<audio src='http://radio.example/live.mp3?a=1&b=2'></audio><iframe src='http://v.example/embed/x'></iframe>"
          "<audio><source src=\"s.ogg\"></audio>");
  std::string links;
  for (LayoutItem* it = r.doc->first; it; it = it->next)
    if (it->link) links += std::string(it->link) + "\n";
  // The stream address is itself a query value, so its ? and & are escaped as %3F and %26;
  // otherwise the & would start a new parameter. The embedded video gives two items with the same
  // link.
  EXPECT_EQ(links,
            "about:radio?play=http://radio.example/live.mp3%3Fa=1%26b=2\n"
            "http://video.example/watch?v=x\nhttp://video.example/watch?v=x\n"
            "about:radio?play=http://example.org/dir/s.ogg\n");
  EXPECT_NE(std::find(kvplug::calls.begin(), kvplug::calls.end(), "embed http://v.example/embed/x"),
            kvplug::calls.end());
  kvplug::reset();
}

TEST(HtmlImages, VideoBarsAskTheSiteFeaturesOnce) {
  kvplug::reset();
  kvplug::video_label = "[ Wideo 240p ]";
  kvplug::video_url = "about:video?a=dl";
  Page p;
  p.o.video = "vid";
  p.parse("<h1>one</h1><h1>two</h1>");
  EXPECT_EQ(p.texts(), "[ Wideo 240p ] (0)\n[ Wideo 240p ] (1)\none\ntwo\n");
  int asked = 0;
  // rfind from position 0 is a prefix test, and its result adds 0 or 1 to the count.
  for (auto& c : kvplug::calls) asked += c.rfind("video_link", 0) == 0;
  EXPECT_EQ(asked, 2);  // mode 0 and mode 1, before the first heading only
  kvplug::reset();
}

}  // namespace

namespace {

TEST(HtmlImages, RadioBarsOfBody) {
  kvplug::reset();
  kvplug::on = {"radio"};
  kvhtml::Page p;
  p.parse("<script>var a='http://s.example/a.ogg'; var b=\"http://s.example/live/stream.mp3?x=1\";</script>"
          "<body><p>page</p>");
  ASSERT_EQ(p.check(), "");
  ASSERT_TRUE(p.doc->first);
  // The bar is expected to be the first text item, ahead of the page's own text.
  const LayoutItem* bar = nullptr;
  for (LayoutItem* it = p.doc->first; it && !bar; it = it->next)
    if (it->kind == IT_TEXT) bar = it;
  ASSERT_TRUE(bar);
  // Of the two addresses in the script the bar takes the second, stream.mp3. The label goes
  // through TR here too, so the test holds in whichever language is active.
  EXPECT_EQ(std::string((const char*)bar->data), std::string(TR("[ Sluchaj radia ]")) + " stream.mp3");
  EXPECT_STREQ(bar->link, "about:radio?play=http://s.example/live/stream.mp3%3Fx=1");
  kvplug::on = {"radio", "js"};  // with page scripts on, the scripts play the radio themselves
  kvhtml::Page q;
  q.parse("<script>var b='http://s.example/stream.mp3';</script><body><p>page</p>");
  EXPECT_EQ(q.texts(), "page\n");
  kvplug::reset();
}

}  // namespace
