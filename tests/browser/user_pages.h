// Shared by the tests of the generated pages and the user files: a browser record on a fresh host root, the
// host paths of the user files, and the html5lib check that outside values stay text on a page.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "support/kvtest.h"

namespace up {

inline std::vector<std::string> g_status;
inline void rec_status(Browser*, const char* t) { g_status.push_back(t); }
inline int32_t fixed_measure(const char*, int32_t len, uint16_t, void*) { return len * 8; }

inline std::string user_host(const std::string& name) { return kvt::root() + "/Progdir/User/" + name; }

// A browser with its user folder, started the way the program starts it.
class BrowserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
  }
  void SetUp() override {
    plat_mkdir("PROGDIR:User");
    plat_fdelete("PROGDIR:User/History.txt");
    plat_fdelete("PROGDIR:User/Bookmarks.txt");
    plat_fdelete("ENVARC:Korvane.prefs");
    plat_fdelete("ENV:Korvane.prefs");
    start();
  }
  void TearDown() override { br_shutdown(&b_); }
  void start() {
    g_status.clear();
    ASSERT_EQ(br_init(&b_, 1), 1);
    b_.hooks.set_status = rec_status;
    b_.metrics.view_w = 640;
    b_.metrics.measure = fixed_measure;
    for (int i = 0; i < 16; i++) b_.metrics.line_h[i] = 16, b_.metrics.ascent[i] = 12;
    b_.metrics.mono_h = 16;
    b_.metrics.mono_ascent = 12;
  }
  void restart() {
    br_shutdown(&b_);
    start();
  }
  // The page an about: address builds, as the navigation would build it; empty when the address is unknown.
  std::string page(const char* url) {
    std::string buf(size_t(about_capacity(url)), '\0');
    StrBuf sb{buf.data(), 0, buf.size()};
    buf[0] = 0;
    if (!about_page(&b_, url, &sb, nullptr)) return "";
    return std::string(sb.buf, size_t(sb.len));
  }
  static std::string text_of(const Tab* t) {
    std::string s;
    for (int i = 0; i < t->layout.nfrags; i++) {
      const Frag& f = t->layout.frags[i];
      if (f.flags & (FR_IMAGE | FR_FIELD) || !f.text) continue;
      s.append(f.text, f.len);
      s += ' ';
    }
    return s;
  }
  Browser b_;
};

// html5lib reads the page. Every value must be found whole as text or attribute value; nothing of the page may
// be an element named "injected", an attribute named "evil" or "onmouseover", or a link whose address is not a
// page address or one of the browser's own list commands. Empty result: all is well; else what failed.
inline std::string html5_check(const std::string& html, const std::vector<std::string>& values) {
  static const char kCheck[] = R"PY(
import sys, json, html5lib
page = open(sys.argv[1], encoding='utf-8', errors='strict').read()
values = json.load(open(sys.argv[2], encoding='utf-8'))
doc = html5lib.parse(page, namespaceHTMLElements=False)
texts, bad = [], []
own = ('about:bookmarks?edit=', 'about:bookmarks?del=', 'about:bookmarks?import', 'about:history?del=',
       'about:history?days=', 'about:history?clear=1', 'about:set?history=1', 'about:downloads?', 'about:passwords?',
       '#')
for el in doc.iter():
    if not isinstance(el.tag, str): continue
    if el.tag == 'injected': bad.append('element injected')
    for k, v in el.attrib.items():
        texts.append(v)
        if k in ('evil', 'onmouseover'): bad.append('attribute ' + k)
    href = el.attrib.get('href')
    if el.tag == 'a' and href is not None:
        if not (href.startswith(('http://', 'https://', 'ftp://', 'gemini://')) or href.startswith(own)
                or href in ('about:history', 'about:bookmarks')):
            bad.append('link ' + href)
    if el.text: texts.append(el.text)
    if el.tail: texts.append(el.tail)
for v in values:
    if not any(v in t for t in texts): bad.append('value not found: ' + v)
print('\n'.join(bad))
)PY";
  const std::string dir = kvt::tmpdir("h5");
  std::string json = "[";
  for (size_t i = 0; i < values.size(); i++) {
    json += i ? ",\"" : "\"";
    for (unsigned char c : values[i]) {
      if (c == '"' || c == '\\') json += '\\', json += char(c);
      else json += char(c);
    }
    json += '"';
  }
  json += "]";
  kvt::write_file(dir + "/check.py", kCheck);
  kvt::write_file(dir + "/page.html", html);
  kvt::write_file(dir + "/values.json", json);
  std::string out;
  const int rc = kvt::run({kvt::python(), dir + "/check.py", dir + "/page.html", dir + "/values.json"}, &out);
  if (rc != 0) return "checker failed to run (" + std::to_string(rc) + "): " + out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace up
