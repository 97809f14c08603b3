// Real pages: every HTML file of Debian's documentation packages (python3-doc, debian-reference-en), parsed with
// the built-in style sheet, lays out without running out of memory and with every visible Frag inside the
// document's bounds.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "engine/layout_test.h"
#include "support/doc_corpus.h"

namespace {

TEST(LayoutPages, EveryDocumentationPageLaysOutInsideItsBounds) {
  std::vector<std::string> files;
  for (const char* r : {"/usr/share/doc/python3-doc/html", "/usr/share/doc/debian-reference-en/docs"})
    kvt::walk_html(r, files);
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 500u) << "python3-doc and debian-reference-en (tools/packages.txt) are not installed";
  uint64_t frags = 0, cells = 0;
  for (const std::string& f : files) {
    std::string src;
    ASSERT_TRUE(kvt::read_file(f, src)) << f;
    kvhtml::Page page;
    page.o.viewport_w = 1024;
    page.o.style_budget = 0;
    page.parse(src);
    ASSERT_TRUE(page.doc) << f;
    Layout lay{};
    const FontMetrics fm = kvlay::metrics(1024, 8);
    EXPECT_TRUE(layout_doc(page.zone, page.doc, &fm, &lay)) << f;
    int bad = 0;
    for (int32_t i = 0; i < lay.nfrags && bad < 3; i++) {
      const Frag& g = lay.frags[i];
      if ((g.flags & FR_HIDDEN) || g.w <= 0) continue;
      if (g.x < 0 || g.y < 0 || g.y + g.h > lay.height) {
        ADD_FAILURE() << f << ": frag " << i << " at (" << g.x << "," << g.y << ") h " << g.h << " outside height "
                      << lay.height;
        bad++;
      }
    }
    frags += lay.nfrags;
    for (LayoutItem* it = page.doc->first; it; it = it->next) cells += it->kind == IT_CELL;
    layout_free(&lay);
  }
  EXPECT_GT(frags, 500000u);
  EXPECT_GT(cells, 1000u) << "the pages' tables are laid out";
}

}  // namespace
