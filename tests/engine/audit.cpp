// A kept sheet styling a new parse of a page: css_sheet_reuse drops what the matcher remembered of the last
// document, so attribute tests read the new document's attributes even where its text lies at the same
// addresses as the old one's. A rule block keeps 2048 declarations and drops the rest.
#include "engine/css.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// Matching rules per element of <body>, in document order.
std::string table(CssSheet* s, const std::string& html) {
  std::string counts;
  for (const auto& m : csstree::body_matches(s, html)) counts += char('0' + m.size());
  return counts;
}

TEST(SheetReuse, NewParseAtTheSameAddressesIsMatchedAfresh) {
  Zone* zone = csstree::test_zone();
  CssSheet* s = css_new(zone, 1024, 4u << 20);
  const char css[] = "[title=aaaa]{z-index:1} [title^=bb]{z-index:2} p[lang|=en] span{z-index:3}";
  css_parse(s, css, sizeof css - 1);
  std::string html = "<html><body><p title=aaaa lang=en><span></span></p><p title=cccc></p></body></html>";
  EXPECT_EQ(table(s, html), "110");
  // The script changed the page; the parser writes the new source into the same buffer.
  auto put = [&](const char* from, const char* to) { html.replace(html.find(from), strlen(to), to); };
  put("title=aaaa lang=en", "lang=en title=bbbb");
  put("title=cccc", "title=aaaa");
  css_sheet_reuse();
  EXPECT_EQ(table(s, html), "111");
  zone_destroy(zone);
}

TEST(RuleBlock, Keeps2048Declarations) {
  Zone* zone = csstree::test_zone();
  for (int n : {2048, 2049, 2100}) {
    SCOPED_TRACE(n);
    CssSheet* s = css_new(zone, 1024, 8u << 20);
    std::string css = "#k{";
    for (int i = 0; i < n; i++) css += "z-index:" + std::to_string(i) + ";";
    css += "}";
    css_parse(s, css.data(), css.size());
    ASSERT_EQ(css_rules(s), 1);
    const CssRule* r = nullptr;
    for (CssRule* l : s->by_id)
      if (l) r = l;
    ASSERT_TRUE(r && r->decls);
    ASSERT_EQ(r->decls->count, 2048);
    EXPECT_EQ(r->decls->d[0].value, 0);
    EXPECT_EQ(r->decls->d[2047].value, 2047);
  }
  zone_destroy(zone);
}

}  // namespace
