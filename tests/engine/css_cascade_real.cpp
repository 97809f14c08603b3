// Real style sheets (Bootstrap 5, Bulma, the Tailwind 4 build of the fixtures, open custom properties) styling a
// generated page of 10,000 elements: no crash, sane values, and a report of what each sheet kept.
#include "engine/css.h"
#include "engine/css_cascade_doc.h"
#include "engine/css_cascade_ua.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Runs whole style sheets through the parser and the cascade, on top of the built-in sheet. Both
// tests parse the user-agent text and an author sheet into a zone, then let a csstree::Walker
// visit the HTML. For each element the callback starts from css_root or from the parent's stored
// style, calls css_apply and stores the result at its depth. That store must happen before the
// children are visited, as they inherit from it. A sheet file that can't be read is skipped.
TEST(CascadeReal, TenThousandElements) {
  Zone* zone = csstree::test_zone();
  css_filter_disabled = 0;
  CssSheet* ua = css_new(zone, 1024, 49152);
  std::string uat = kvcss::ua_sheet();
  css_parse(ua, uat.data(), uat.size());
  struct Src {
    const char* name;
    std::string path;
  } srcs[] = {{"bootstrap5", "/usr/share/javascript/bootstrap5/css/bootstrap.css"},
              {"bulma", "/usr/share/bulma/css/bulma.css"},
              {"tailwind4", kvt::src("tests/fixtures/engine/tailwind4.css")}};
  std::vector<std::string> names;
  std::string html = kvcss::make_doc(10000, &names);
  int done = 0;
  for (auto& src : srcs) {
    // Each sheet runs twice: first with no names added, then with the page's classes and ids added
    // before css_parse_all. The two printed lines can then be compared for the same page.
    for (int filtered = 0; filtered < 2; filtered++) {
      std::string css;
      if (!kvt::read_file(src.path, css)) continue;
      CssSheet* s = css_new(zone, 1024, 64u << 20);
      if (filtered)
        for (auto& n : names) css_filter_add(s, n.data(), (int)n.size());
      css_parse_all(s, css.data(), css.size());
      // A global count, cleared here so that the printed figure belongs to this run.
      g_hit_over = 0;
      // Indexed by depth. make_doc keeps at most 10 elements open below html and body, so 11 is
      // the deepest index and 64 slots are enough.
      std::vector<ComputedStyle> stack(64);
      int elements = 0, shown = 0, bad = 0;
      csstree::Walker w;
      w.run(html, [&](ElementRecord* st, int i) {
        ComputedStyle c;
        if (i == 0) css_root(&c);
        else css_inherit(&stack[(size_t)i - 1], &c);
        csstree::Tag t;
        t.attr = st[i].attr;
        t.attr_end = st[i].attr_end;
        std::string style;
        bool has = csstree::Walker::attr_get(t, "style", &style);
        css_apply(ua, s, st, i, nullptr, has ? style.c_str() : nullptr, &c);
        if (c.font_px < 6 || c.font_px > 400 || c.display > 9) bad++;
        // Display 3 is none, as the d-none check below shows, so this counts elements whose own
        // display is something else.
        shown += c.display != 3;
        elements++;
        stack[(size_t)i] = c;
      });
      EXPECT_EQ(bad, 0) << src.name;
      EXPECT_GE(elements, 10000);
      EXPECT_GT(shown, 1000) << src.name;
      printf("%s%s: %d rules, %llu bytes, %d elements (%d displayed), %llu matches dropped past %d\n", src.name,
             filtered ? " (name filter)" : "", css_rules(s), (unsigned long long)css_bytes(s), elements, shown,
             (unsigned long long)g_hit_over, (int)CSS_MAX_MATCH);
      done++;
    }
  }
  // One readable sheet counts twice, so the Tailwind fixture alone reaches 2 and the two system
  // sheets stay optional.
  EXPECT_GE(done, 2) << "tailwind4.css is a fixture; Bootstrap and Bulma come from libjs-bootstrap5 and "
                        "sass-stylesheets-bulma";
  zone_destroy(zone);
}

// Framework classes of Bootstrap come out as the framework means them.
TEST(CascadeReal, BootstrapUtilities) {
  std::string css;
  if (!kvt::read_file("/usr/share/javascript/bootstrap5/css/bootstrap.css", css)) GTEST_SKIP() << "libjs-bootstrap5";
  Zone* zone = csstree::test_zone();
  CssSheet* ua = css_new(zone, 1024, 49152);
  std::string uat = kvcss::ua_sheet();
  css_parse(ua, uat.data(), uat.size());
  CssSheet* s = css_new(zone, 1024, 64u << 20);
  css_parse_all(s, css.data(), css.size());
  std::vector<ComputedStyle> stack(64);
  std::vector<std::pair<std::string, ComputedStyle>> out;
  csstree::Walker w;
  w.run("<html><body><div class=d-none id=a></div><p class='fw-bold text-center mt-3' id=b>x</p>"
        "<div class='d-flex flex-column' id=c></div><span class='d-block p-2' id=d></span>"
        "<a class='btn btn-primary' id=e href=x>b</a></body></html>",
        [&](ElementRecord* st, int i) {
          ComputedStyle c;
          if (i == 0) css_root(&c);
          else css_inherit(&stack[(size_t)i - 1], &c);
          css_apply(ua, s, st, i, nullptr, nullptr, &c);
          stack[(size_t)i] = c;
          out.push_back({st[i].name, c});
        });
  // These are html, body and the five elements with ids, in document order: out[2] is a and out[6]
  // is e.
  ASSERT_EQ(out.size(), 7u);
  EXPECT_EQ(out[0].second.font_px, 16);
  EXPECT_EQ(out[2].second.display, 3);       // d-none (!important)
  EXPECT_EQ(out[3].second.bold, 1);          // fw-bold
  EXPECT_EQ(out[3].second.text_align, 1);    // text-center
  EXPECT_EQ(out[3].second.margin_top, 16);   // mt-3 is 1rem
  EXPECT_EQ(out[4].second.display, 1);       // a column flex container lays out as a block
  EXPECT_EQ(out[5].second.display, 1);
  EXPECT_EQ(out[5].second.padding_left, 8);  // p-2 is .5rem
  EXPECT_EQ(out[6].second.display, 9);       // .btn is inline-block
  // The built-in a:link rule colours links #0000EE, so white here means the author sheet's colour
  // won. The mask compares the RGB bytes alone.
  EXPECT_EQ(out[6].second.color & 0xffffff, 0xffffffu);
  zone_destroy(zone);
}

}  // namespace
