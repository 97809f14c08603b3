// The script scanner on small pages of its edge cases and on the add-on's page corpus against jsdom's list of
// runnable external scripts (tests/fixtures/features/jsscan/gen.js), and the built-in library replacements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "features/jsscan.h"
#include "support/kvtest.h"

namespace {

std::vector<std::string> externals(const std::string& html, size_t textsize = 8192, int max = 40) {
  std::vector<char> buf(textsize ? textsize : 1);
  const char* urls[64] = {};
  const int n = js_scan_external(html.data(), html.size(), textsize ? buf.data() : nullptr, textsize, urls, max);
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back(urls[i] ? urls[i] : "<null>");
  return out;
}

TEST(JsScan, ElementsKindsAndAddresses) {
  struct Case {
    const char* html;
    std::vector<std::string> urls;
    int elements;
  } cases[] = {
      {"<p><script src=a.js></script><script>x()</script><SCRIPT SRC='b.js'></SCRIPT>", {"a.js", "b.js"}, 3},
      {"<script type=\"text/javascript\" src=\"c.js\"></script>", {"c.js"}, 1},
      {"<script type=module src=m.js></script><script type=\"Module\" src=n.js></script>", {"m.js"}, 2},
      {"<script type=application/ecmascript src=e.js></script><script type=text/json src=j.js></script>", {"e.js"}, 2},
      {"<script type=\"\" src=\"t.js\"></script><script src=\"\"></script><script src></script>", {"t.js"}, 3},
      // Attribute names only count at the tag's start or after white space, and need "=".
      {"<script data-src=x.js></script><script async src = \"y.js\" defer></script>", {"y.js"}, 2},
      {"<script\tsrc=tab.js></script><scripts src=no.js></scripts><script-x src=no2.js>", {"tab.js"}, 1},
      // Comments hide scripts; an unclosed comment ends the walk.
      {"<!-- <script src=hidden.js></script> --><script src=shown.js></script>", {"shown.js"}, 1},
      {"<script src=one.js></script><!-- <script src=never.js></script>", {"one.js"}, 1},
      // A script's text runs to its closing tag, whatever it holds.
      {"<script>var s='<script src=inner.js>';</script><script src=after.js></script>", {"after.js"}, 2},
      {"<script src=open.js>never closed <script src=b.js></script>", {"open.js"}, 1},
      {"<script src=\"unterminated.js", {}, 0},
      {"", {}, 0},
      {"<script", {}, 0},  // fewer than 8 bytes left
      {"<script>", {}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(externals(c.html), c.urls) << c.html;
    JsScanEntry e[JS_SCAN_MAX];
    EXPECT_EQ(scan(c.html, strlen(c.html), e), c.elements) << c.html;
  }
}

TEST(JsScan, EntryOffsets) {
  const std::string h = "ab<script type=module>x<y</SCRIPT >cd<script src=z.js>";
  JsScanEntry e[JS_SCAN_MAX];
  ASSERT_EQ(scan(h.data(), h.size(), e), 2);
  EXPECT_EQ(h.substr(e[0].start, e[0].end - e[0].start), "<script type=module>x<y</SCRIPT >");
  EXPECT_EQ(h.substr(e[0].cstart, e[0].cend - e[0].cstart), "x<y");
  EXPECT_TRUE(e[0].runnable && e[0].module);
  EXPECT_EQ(e[0].state, JS_INLINE);
  EXPECT_EQ(e[1].state, JS_EXTERNAL);
  EXPECT_EQ(e[1].cend, h.size());
  EXPECT_EQ(e[1].end, h.size());
}

TEST(JsScan, LimitsKeepAddressesWithTheirElements) {
  std::string page;
  for (int i = 0; i < 50; i++) page += "<script src=s" + std::to_string(i) + ".js></script>";
  // The 49th element is not looked at; max bounds the list.
  EXPECT_EQ(externals(page, 8192, 64).size(), 48u);
  EXPECT_EQ(externals(page, 8192, 40).size(), 40u);
  JsScanEntry e[JS_SCAN_MAX];
  EXPECT_EQ(scan(page.data(), page.size(), e), 48);

  // An address that does not fit takes its place as a null entry; a shorter later one still fits.
  const std::string long_src(100, 'L');
  const std::string p2 = "<script src=a.js></script><script src=" + long_src + "></script><script src=b.js></script>";
  EXPECT_EQ(externals(p2, 16), (std::vector<std::string>{"a.js", "<null>", "b.js"}));
  EXPECT_EQ(externals(p2, 0), (std::vector<std::string>{"<null>", "<null>", "<null>"}));
  EXPECT_EQ(externals(p2, 5), (std::vector<std::string>{"a.js", "<null>", "<null>"}));  // exactly with its NUL

  // Attribute values are cut to their buffers: src at 1,023 bytes, type at 63.
  const std::string huge(1500, 'h');
  EXPECT_EQ(externals("<script src=" + huge + "></script>", 4096), (std::vector<std::string>{huge.substr(0, 1023)}));
  const std::string type = "text/" + std::string(70, 'x') + "javascript";
  EXPECT_TRUE(externals("<script type=" + type + " src=a.js></script>").empty());
}

TEST(JsScan, TagAttr) {
  struct Case {
    const char* tag;
    const char* name;
    const char* value;  // null: not found
  } cases[] = {
      {"<script src=a.js>", "src", "a.js"},
      {"<script SRC=\"a b.js\">", "src", "a b.js"},
      {"<script src='q\"x'>", "src", "q\"x"},
      {"<script src =  x>", "src", "x"},
      {"<script srcdoc=1 src=2>", "src", "2"},
      {"<script nosrc=1>", "src", nullptr},
      {"<script src>", "src", nullptr},
      {"<script src=\"unclosed>", "src", "unclosed>"},
      {"<script type=>", "type", ""},
  };
  for (const Case& c : cases) {
    char out[32] = "?";
    const char* end = c.tag + strlen(c.tag);
    EXPECT_EQ(tag_attr(c.tag, end, c.name, out, sizeof out), c.value ? 1 : 0) << c.tag;
    if (c.value) {
      EXPECT_STREQ(out, c.value) << c.tag;
    }
  }
  char small[4];
  const char* t = "<x src=abcdef>";
  EXPECT_EQ(tag_attr(t, t + strlen(t), "src", small, sizeof small), 1);
  EXPECT_STREQ(small, "abc");
}

TEST(JsScan, BuiltInReplacements) {
  struct Case {
    const char* src;
    const char* shim;
  } cases[] = {
      {"https://ajax.cloudflare.com/cdn-cgi/scripts/7d0fa10a/cloudflare-static/rocket-loader.min.js", "void 0"},
      {"/cloudflare-static/ROCKET-LOADER.MIN.JS?v=2", "void 0"},
      {"https://cdn.example.com/rocket-loader.min.js", nullptr},
      {"https://cdn.example.com/ace/1.4/ace.js", "__aceShim()"},
      {"ace.min.js#x", "__aceShim()"},
      {"/js/Ace.Min.Js?ver=1.2/x", "__aceShim()"},
      {"/js/ace.js/other.js", nullptr},
      {"/js/brace-ace.js", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    const char* s = js_shim(c.src);
    if (c.shim) {
      ASSERT_NE(s, nullptr) << c.src;
      EXPECT_STREQ(s, c.shim) << c.src;
    } else {
      EXPECT_EQ(s, nullptr) << c.src;
    }
    EXPECT_EQ(js_shimmed(c.src), c.shim ? 1 : 0) << c.src;
  }
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t a = 0;
  for (size_t b; (b = s.find(sep, a)) != std::string::npos; a = b + 1) out.push_back(s.substr(a, b - a));
  out.push_back(s.substr(a));
  return out;
}

std::string hex_sha256(const std::string& s) {
  uint8_t d[32];
  sha256(s.data(), s.size(), d);
  char h[65];
  for (int i = 0; i < 32; i++) snprintf(h + 2 * i, 3, "%02x", d[i]);
  return h;
}

// The add-on's page corpus and Debian's documentation pages: the same addresses as jsdom's runnable external
// scripts, entry by entry.
TEST(JsScan, PagesAsJsdomSeesThem) {
  std::string table;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/features/jsscan/expected.tsv"), table));
  int checked = 0, scripts = 0, moved = 0;
  for (const std::string& line : split(table, '\n')) {
    if (line.empty()) continue;
    const std::vector<std::string> f = split(line, '\t');
    ASSERT_EQ(f.size(), 3u) << line;
    std::string page;
    const std::string file = f[0][0] == '/' ? f[0] : kvt::src(f[0]);
    if (!kvt::read_file(file, page) || hex_sha256(page) != f[1]) {
      // A Debian page of another package version; the committed pages must always be there.
      EXPECT_EQ(f[0][0], '/') << f[0];
      moved++;
      continue;
    }
    std::vector<std::string> want;
    if (!f[2].empty()) want = split(f[2], '\x01');
    EXPECT_EQ(externals(page), want) << f[0];
    checked++;
    scripts += int(want.size());
  }
  EXPECT_GE(checked, 8);
  EXPECT_GT(scripts, 20);
  RecordProperty("pages", checked);
  RecordProperty("pages_changed", moved);
}

}  // namespace
