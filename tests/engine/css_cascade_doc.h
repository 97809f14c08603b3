// A generated page of many elements with the class names of real frameworks, for the cascade's real-sheet test
// and its benchmark.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kvcss {

// Builds a repeatable HTML page for cascade tests: make_doc draws tags and class names from the
// two tables with a fixed-seed generator, so a given n yields the same text on each run. Open tags
// wait on a stack and are closed in reverse order, which keeps the markup balanced. A caller that
// passes names also receives the class names and the ids used, but not the tag names.
inline const char* const kDocClasses[] = {
    "container", "row", "col", "col-md-6", "col-lg-4", "d-flex", "d-none", "d-block", "btn", "btn-primary",
    "card", "card-body", "card-title", "text-center", "fw-bold", "mt-3", "mb-2", "p-2", "px-4", "py-2", "navbar",
    "nav-link", "list-group", "list-group-item", "alert", "alert-warning", "badge", "table", "form-control",
    "flex", "items-center", "hidden", "text-sm", "font-bold", "bg-white", "grid", "grid-cols-3", "gap-4",
    "rounded", "shadow", "columns", "column", "is-half", "button", "is-primary", "title", "subtitle", "box",
    "notification", "is-hidden", "level", "media", "content", "hero", "section", "footer", "tag", "field"};
inline const char* const kDocTags[] = {"div", "p", "span", "a", "ul", "li", "section", "h2", "button", "em",
                                       "strong", "small", "article", "nav", "header", "footer", "table", "td"};

// n elements under <body>, nested up to 10 deep; some carry style="" text.
inline std::string make_doc(int n, std::vector<std::string>* names = nullptr) {
  uint32_t r = 12345;
  auto rnd = [&](uint32_t m) {
    r = r * 1103515245u + 12345u;
    return (r >> 8) % m;
  };
  std::string h = "<html><head><title>doc</title></head><body>";
  std::vector<const char*> open;
  const int nc = (int)(sizeof kDocClasses / sizeof *kDocClasses), nt = (int)(sizeof kDocTags / sizeof *kDocTags);
  if (names)
    for (const char* c : kDocClasses) names->push_back(c);
  for (int i = 0; i < n; i++) {
    // The size test comes first, so a full stack of 10 pops without a draw, while below that each
    // pop needs a one-in-three draw. An added or removed draw changes the rest of the page.
    while (!open.empty() && (open.size() >= 10 || rnd(3) == 0)) {
      h += "</" + std::string(open.back()) + ">";
      open.pop_back();
    }
    const char* tag = kDocTags[rnd((uint32_t)nt)];
    h += "<" + std::string(tag) + " class=\"" + kDocClasses[rnd((uint32_t)nc)] + " ";
    h += std::string(kDocClasses[rnd((uint32_t)nc)]) + "\"";
    if (i % 97 == 0) {
      h += " id=\"e" + std::to_string(i) + "\"";
      if (names) names->push_back("e" + std::to_string(i));
    }
    // For i = 13 this writes margin-top:13px;color:#113. The colour number stays within 100 to
    // 899, so it is a valid three-digit hex colour.
    if (i % 13 == 0)
      h += " style=\"margin-top:" + std::to_string(i % 20) + "px;color:#" + std::to_string(100 + i % 800) + "\"";
    h += ">t";
    open.push_back(tag);
  }
  while (!open.empty()) {
    h += "</" + std::string(open.back()) + ">";
    open.pop_back();
  }
  return h + "</body></html>";
}

}  // namespace kvcss
