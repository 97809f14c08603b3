// Shared set-up of the HTML parser's tests: a page zone, a parser state over a Document, the user-agent sheet,
// Python run as a reference, and parsing a page to its dump.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include "engine/css_cascade_ua.h"
#include "engine/html.h"
#include "engine/html_int.h"
#include "support/html_dump.h"
#include "support/plug_double.h"
#include "support/kvtest.h"

namespace kvhtml {

inline Zone* page_zone(uint64_t limit = 256ull << 20) {
  static bool started = [] {
    kvt::root();
    GovConfig cfg = {524288, 0};
    gov_init(&cfg);
    return true;
  }();
  (void)started;
  return zone_create("page", limit);
}

// A parser state with only the root open, as html_parse makes it before its pass.
struct State {
  Zone* zone = nullptr;
  ParseState* ps = nullptr;
  HtmlParseOpts opts{};
  explicit State(uint64_t limit = 64ull << 20) {
    zone = page_zone(limit);
    ps = (ParseState*)zone_calloc(zone, 1, sizeof(ParseState));
    ps->zone = zone;
    ps->doc = doc_new(zone);
    ps->opts = &opts;
    opts.viewport_w = 800;
    ps->line_start = 1;
    css_root(&ps->lv[0].cs);
    strcpy(ps->lv[0].tag, "html");
    bsid(ps, 0xff000000ull, 0, 0, 1);
    dyn_reset();
  }
  ~State() { zone_destroy(zone); }
  Document* doc() { return ps->doc; }
};

// A token over a tag's attribute text, as the tokenizer makes it.
struct Tok {
  std::string text;
  HtmlToken t{};
  Tok(const char* name, const std::string& attrs) : text(attrs) {
    snprintf(t.name, sizeof t.name, "%s", name);
    t.attr = text.data();
    t.attr_end = text.data() + text.size();
  }
  HtmlToken* operator->() { return &t; }
  HtmlToken* get() { return &t; }
};

// Runs Debian's Python on a script (given on stdin) and returns its output lines.
inline std::vector<std::string> python_lines(const std::string& script) {
  std::string out;
  int rc = kvt::run({kvt::python(), "-"}, &out, script);
  EXPECT_EQ(rc, 0) << script;
  std::vector<std::string> lines;
  size_t a = 0;
  while (a < out.size()) {
    size_t b = out.find('\n', a);
    if (b == std::string::npos) b = out.size();
    lines.push_back(out.substr(a, b - a));
    a = b + 1;
  }
  return lines;
}

// The user-agent sheet in a zone of its own, built once.
inline CssSheet* ua_sheet() {
  static CssSheet* s = [] {
    Zone* z = page_zone(16u << 20);
    CssSheet* sh = css_new(z, 800, 8u << 20);
    std::string t = kvcss::ua_sheet();
    css_parse_all(sh, t.data(), t.size());
    return sh;
  }();
  return s;
}

}  // namespace kvhtml

namespace kvhtml {

// A parse with the user-agent sheet and page styles on; linked sheets come from `css` by URL.
struct Page {
  Zone* zone = nullptr;
  Document* doc = nullptr;
  HtmlParseOpts o{};
  std::string src;
  static inline std::vector<std::string> fetched;
  static inline std::vector<std::pair<std::string, std::string>> sheets;  // URL, text
  static void fetch(void*, const char* url, CssSheet* sheet) {
    fetched.push_back(url);
    for (auto& s : sheets)
      if (s.first == url) css_parse_all(sheet, s.second.data(), s.second.size());
  }
  explicit Page(uint64_t limit = 64ull << 20) {
    zone = page_zone(limit);
    o.ua_sheet = ua_sheet();
    o.viewport_w = 800;
    o.style_budget = 4u << 20;
    o.max_sheets = 96;
    o.fetch_css = fetch;
    o.page_url = "http://example.org/dir/page.html";
  }
  ~Page() { zone_destroy(zone); }
  Document* parse(const std::string& html) {
    src = html;
    doc = html_parse(zone, src.data(), src.size(), &o);
    return doc;
  }
  std::string dump() { return kvhtml::dump(doc); }
  std::string check() { return kvhtml::check(doc, src.data(), src.size()); }
  // The text of the page's runs, one line per run.
  std::string texts() {
    std::string s;
    for (LayoutItem* it = doc->first; it; it = it->next)
      if (it->kind == IT_TEXT) s += std::string((const char*)it->data) + "\n";
    return s;
  }
  // The page's last text item, or null.
  LayoutItem* last_text() {
    LayoutItem* t = nullptr;
    for (LayoutItem* it = doc->first; it; it = it->next)
      if (it->kind == IT_TEXT) t = it;
    return t;
  }
  std::string kinds() {
    std::string s;
    for (LayoutItem* it = doc->first; it; it = it->next) s += std::string(s.empty() ? "" : " ") + kind_name(it->kind);
    return s;
  }
};

}  // namespace kvhtml
