// html_dump: parses HTML files with the built-in user-agent sheet and prints each Document readably, or with
// --check only whether its invariants hold.
//   html_dump [--check] [--url URL] [--xml] [--width PX] [--css-dir DIR] [--zone-kb N] FILE...
// Linked style sheets are read from DIR by the path of their URL; without --css-dir pages get no author styles
// beyond their own <style> elements.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include "engine/css_cascade_ua.h"
#include "engine/html.h"
#include "support/html_dump.h"
#include "support/plug_double.h"

namespace {

std::string g_css_dir;

bool slurp(const char* path, std::string& out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char b[65536];
  size_t n;
  while ((n = fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
  fclose(f);
  return true;
}

void fetch_css(void*, const char* url, CssSheet* sheet) {
  if (g_css_dir.empty()) return;
  const char* p = strstr(url, "://");
  p = p ? strchr(p + 3, '/') : url;
  if (!p) return;
  std::string path = g_css_dir + p;
  size_t qm = path.find_first_of("?#");
  if (qm != std::string::npos) path.resize(qm);
  if (path.find("/../") != std::string::npos) return;
  std::string text;
  if (slurp(path.c_str(), text)) css_parse_all(sheet, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
  bool check = false;
  HtmlParseOpts o{};
  o.viewport_w = 800;
  o.max_sheets = 96;
  uint64_t zone_kb = 256 * 1024;
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; i++) {
    std::string a = argv[i];
    if (a == "--check") check = true;
    else if (a == "--xml") o.xml = 1;
    else if (a == "--url" && i + 1 < argc) o.page_url = argv[++i];
    else if (a == "--width" && i + 1 < argc) o.viewport_w = atoi(argv[++i]);
    else if (a == "--css-dir" && i + 1 < argc) g_css_dir = argv[++i];
    else if (a == "--zone-kb" && i + 1 < argc) zone_kb = strtoull(argv[++i], nullptr, 10);
    else {
      fprintf(stderr, "usage: html_dump [--check] [--url URL] [--xml] [--width PX] [--css-dir DIR] [--zone-kb N] FILE...\n");
      return 2;
    }
  }
  if (i >= argc) {
    fprintf(stderr, "html_dump: no file\n");
    return 2;
  }
  GovConfig cfg = {524288, 0};
  gov_init(&cfg);
  Zone* ua = zone_create("ua", 8u << 20);
  CssSheet* ua_sheet = css_new(ua, o.viewport_w, 4u << 20);
  const std::string ua_text = kvcss::ua_sheet();
  css_parse_all(ua_sheet, ua_text.data(), ua_text.size());
  o.ua_sheet = ua_sheet;
  o.style_budget = 6u << 20;
  o.fetch_css = fetch_css;
  int bad = 0;
  for (; i < argc; i++) {
    std::string src;
    if (!slurp(argv[i], src)) {
      fprintf(stderr, "%s: cannot read\n", argv[i]);
      bad++;
      continue;
    }
    Zone* z = zone_create("page", zone_kb * 1024);
    Document* d = html_parse(z, src.data(), src.size(), &o);
    std::string e = kvhtml::check(d, src.data(), src.size(), o.page_url != nullptr);
    if (check) {
      if (!e.empty()) {
        printf("%s: %s\n", argv[i], e.c_str());
        bad++;
      }
    } else {
      fputs(kvhtml::dump(d).c_str(), stdout);
      if (!e.empty()) {
        printf("CHECK FAILED: %s\n", e.c_str());
        bad++;
      }
    }
    zone_destroy(z);
  }
  zone_destroy(ua);
  return bad ? 1 : 0;
}
