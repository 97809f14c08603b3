// Test doubles of what the renderer asks of the browser core, the shell and the site features, with a record of
// every call. Include in exactly one source file of a program.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/html.h"
#include "engine/layout.h"
#include "render/amiga_page_int.h"

// The browser core's tab as far as the painter reads it.
struct Tab {
  Document* doc = nullptr;
  Layout lay{};
  int32_t scroll = 0;
  // Selection ends (fragment, byte offset); s_f0 < 0: none.
  int32_t s_f0 = -1, s_o0 = 0, s_f1 = -1, s_o1 = 0;
};

namespace kvpg {
inline std::vector<std::string> slog;  // am_slog lines
inline int dark = 0;                   // the "dark" site feature is on
inline int dark_calls = 0;
inline int sel_calls = 0;
}  // namespace kvpg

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

uint64_t br_ms_parse = 0, br_ms_net = 0, br_ms_css = 0, br_ms_bg = 0, br_ms_log = 0, br_ms_layout = 0,
         br_n_layout = 0;
int br_ms_new = 0;

void am_slog(const char* text) { kvpg::slog.push_back(text ? text : ""); }

int plug_dark_on() {
  kvpg::dark_calls++;
  return kvpg::dark;
}
