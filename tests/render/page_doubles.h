// Test doubles of what the renderer asks of the browser core, the shell and the site features, with a record of
// every call: the tab is the painter's view of one. Include in exactly one source file of a program.
#pragma once
#include <utility>

#include "page_host.h"

// The browser core's tab as far as the painter reads it.
struct Tab {
  Document* doc = nullptr;
  Layout lay{};
  int32_t scroll = 0;
  // Selection ends (fragment, byte offset); s_f0 < 0: none.
  int32_t s_f0 = -1, s_o0 = 0, s_f1 = -1, s_o1 = 0;
};

Document* br_tab_doc(Tab* tab) { return tab ? tab->doc : nullptr; }
Layout* br_tab_layout(Tab* tab) { return tab ? &tab->lay : nullptr; }
int32_t br_tab_scroll(Tab* tab) { return tab ? tab->scroll : 0; }

// The browser core's rule: both ends inside the fragment array, written ordered; 0 for no or an empty selection.
int br_sel_range(Tab* tab, int32_t* f0, int32_t* o0, int32_t* f1, int32_t* o1) {
  kvpg::sel_calls++;
  if (!tab || !tab->lay.frags || tab->s_f0 < 0 || tab->s_f1 < 0) return 0;
  if (tab->s_f0 >= tab->lay.nfrags || tab->s_f1 >= tab->lay.nfrags) return 0;
  int32_t a = tab->s_f0, ao = tab->s_o0, b = tab->s_f1, bo = tab->s_o1;
  if (b < a || (a == b && bo < ao)) {
    std::swap(a, b);
    std::swap(ao, bo);
  }
  *f0 = a, *o0 = ao, *f1 = b, *o1 = bo;
  return a == b && ao == bo ? 0 : 1;
}

namespace kvpg {

// A page parsed with the user-agent sheet and laid out with the renderer's metrics into a tab.
struct Page {
  Zone* z = nullptr;
  std::string src;
  Tab tab;
  explicit Page(const std::string& html, const FontMetrics& fm) : src(html) {
    z = zone("page");
    tab.doc = parse(z, src, fm);
    layout_doc(z, tab.doc, &fm, &tab.lay);
  }
  ~Page() {
    layout_free(&tab.lay);
    zone_destroy(z);
  }
};

}  // namespace kvpg
