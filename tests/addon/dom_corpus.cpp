// Real documents (Debian's Python and handbook pages) and hand-made malformed markup: the tree the built-in script
// builds against jsdom's (expected trees made by tests/fixtures/addon/dom/gen.js), and the untouched page's output
// against its source.
#include <gtest/gtest.h>
#include <proto/dos.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "addon/jsrun.h"
#include "host/src/dos_internal.h"
#include "support/kvtest.h"

namespace {

const char* const kPages[] = {"dh-apt-cache", "dh-pl-apt-get", "dh-workstation", "malformed",
                              "py-index",     "py-introduction", "py-json"};

std::string fixture(const std::string& rel) {
  std::string t;
  EXPECT_TRUE(kvt::read_file(kvt::src("tests/fixtures/addon/dom/" + rel), t)) << rel;
  return t;
}

// A page needs a script to have a session; the generator appends the same one.
std::string page_source(const char* name) {
  std::string src = fixture(std::string("corpus/") + name + ".html");
  if (src.find("<script") == std::string::npos) src += "<script></script>";
  return src;
}

class DomCorpus : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    kvt::root();
    memset(&cfg, 0, sizeof cfg);
    cfg.mem_limit = 256 << 20;
    cfg.time_limit = 60000;
  }
  void TearDown() override {
    unsetenv("KVJSINJECT");
    js_result_free(&r);
  }
  // The page's tree as dump.js writes it.
  std::string tree(const std::string& src, bool bare = false) {
    return injected(src, fixture("dump.js") + "kvShow(kvDump(document, " + (bare ? "true" : "false") + "));");
  }
  // Runs the page with code injected after its scripts; kvShow(text) makes the page's output that text alone.
  std::string injected(const std::string& src, const std::string& code) {
    const std::string host = kvt::tmpdir("dom_corpus") + "/inject.js";
    EXPECT_TRUE(kvt::write_file(host, "function kvShow(t) { var x = document.createElement('xmp'); x.textContent = t;"
                                      " document.documentElement.textContent = '';"
                                      " document.documentElement.appendChild(x); }\n" + code + "\n"));
    char name[4096];
    EXPECT_TRUE(kvh_dos_amiga_name(host.c_str(), name, sizeof name));
    setenv("KVJSINJECT", name, 1);
    js_result_free(&r);
    EXPECT_TRUE(js_run(src.data(), src.size(), "http://127.0.0.1/doc/page.html", nullptr, 0, &cfg, &r));
    unsetenv("KVJSINJECT");
    const std::string out = r.html ? std::string(r.html, r.html_len) : std::string();
    const size_t a = out.find("<xmp>"), b = out.rfind("</xmp>");
    if (a == std::string::npos || b == std::string::npos) return "(no dump) " + out.substr(0, 200);
    return out.substr(a + 5, b - a - 5);
  }
  JsConfig cfg;
  JsResult r{};
};

using DomCorpusCases = DomCorpus;

// Where two dumps part, with some context of each.
std::string first_difference(const std::string& got, const std::string& want) {
  size_t i = 0;
  while (i < got.size() && i < want.size() && got[i] == want[i]) i++;
  if (i == got.size() && i == want.size()) return "";
  const size_t from = i > 120 ? i - 120 : 0;
  return "at " + std::to_string(i) + "\n  ours:  ..." + got.substr(from, 240) + "\n  jsdom: ..." + want.substr(from, 240);
}

TEST_P(DomCorpus, TheTreeIsJsdoms) {
  std::string want = fixture(std::string("expected/") + GetParam() + ".json");
  while (!want.empty() && want.back() == '\n') want.pop_back();
  const std::string got = tree(page_source(GetParam()));
  EXPECT_EQ(first_difference(got, want), "");
}


// The field numbers the output adds.
std::string without_field_markers(std::string s) {
  for (size_t at; (at = s.find(" data-kvid=\"")) != std::string::npos;) s.erase(at, s.find('"', at + 12) + 1 - at);
  return s;
}

// The output of an untouched page, built again, is the page's own tree without its scripts and comments.
TEST_P(DomCorpus, AnUntouchedPagesOutputBuildsItsTreeAgain) {
  const std::string src = page_source(GetParam());
  const std::string want = tree(src, true);
  js_result_free(&r);
  ASSERT_TRUE(js_run(src.data(), src.size(), "http://127.0.0.1/doc/page.html", nullptr, 0, &cfg, &r));
  std::string out = without_field_markers(std::string(r.html, r.html_len));
  out += "<script></script>";
  EXPECT_EQ(first_difference(tree(out, true), want), "");
}

// Hand-made cases where the tree builder's own rules give another tree than the standard's (jsdom's trees of
// them are in expected/differ.json, in this order).
struct Differ {
  const char* html;
  const char* ours;
  const char* rule;
};
const Differ kDiffer[] = {
    {"<p>a <b>b <i>c</b> d</i> e",
     "[[\"html\",[],[\"head\",[],[\"script\",[]]],[\"body\",[],[\"p\",[],\"a \",[\"b\",[],\"b \",[\"i\",[],\"c\"]],\" d e\"]]]]",
     "an end tag closes its element and all above it; no formatting is reopened"},
    {"<p>&copyc &notin;",
     "[[\"html\",[],[\"head\",[],[\"script\",[]]],[\"body\",[],[\"p\",[],\"&copyc &notin;\"]]]]",
     "a named reference is the whole run of letters and digits, from a table of 58 names"},
    {"<table><div>x</div><tr><td>1</td></tr></table>",
     "[[\"html\",[],[\"head\",[],[\"script\",[]]],[\"body\",[],[\"table\",[],[\"div\",[],\"x\"],[\"tbody\",[],[\"tr\",[],[\"td\",[],\"1\"]]]]]]]",
     "nothing is moved out of a table (no foster parenting)"},
    {"<p>a<p>b<table><tr><td><p>c</table>",
     "[[\"html\",[],[\"head\",[],[\"script\",[]]],[\"body\",[],[\"p\",[],\"a\"],[\"p\",[],\"b\"],[\"table\",[],[\"tbody\",[],[\"tr\",[],[\"td\",[],[\"p\",[],\"c\"]]]]]]]]",
     "a table start tag closes an open p, also without a doctype"},
    {"<h1>a<h2>b</h2></h1>",
     "[[\"html\",[],[\"head\",[],[\"script\",[]]],[\"body\",[],[\"h1\",[],\"a\",[\"h2\",[],\"b\"]]]]]",
     "a heading does not close an open heading"},
    {"<form><form><input></form></form>",
     "[[\"html\",[],[\"head\",[],[\"script\",[]]],[\"body\",[],[\"form\",[]],[\"form\",[],[\"input\",[]]]]]]",
     "a form start tag closes an open form and opens its own, where the standard ignores it"},
};

TEST_F(DomCorpusCases, TheListedCasesDifferFromJsdomByTheirRule) {
  const std::string all = fixture("expected/differ.json");
  size_t at = 0;
  for (const Differ& d : kDiffer) {
    // expected/differ.json is a JSON array of strings, each a dump with its quotes escaped.
    const size_t a = all.find('"', at), b = all.find("]]]]\"", a);
    ASSERT_NE(b, std::string::npos);
    at = b + 5;
    std::string jsdom;
    for (size_t i = a + 1; i < b + 4; i++) {
      if (all[i] == '\\' && i + 1 < b + 4) i++;
      jsdom += all[i];
    }
    const std::string ours = tree(std::string("<script></script>") + d.html);
    EXPECT_EQ(ours, d.ours) << d.html << ": " << d.rule;
    EXPECT_NE(ours, jsdom) << d.html << ": jsdom agrees now, the case no longer differs";
  }
}

TEST_F(DomCorpusCases, MutationRecordsAreJsdoms) {
  std::string want = fixture("expected/mutations.txt");
  while (!want.empty() && want.back() == '\n') want.pop_back();
  const std::string got = injected("<!DOCTYPE html><body><script></script>",
                                   fixture("mutations.js") + "kvMutations(document, MutationObserver, kvShow);");
  EXPECT_EQ(got, want);
}

// htmlparser2's trees of attribute, entity and raw-text fragments (fragments.json; its answers in
// expected/fragments.json) are ours, but for the cases where a rule of the tree builder differs.
TEST_F(DomCorpusCases, FragmentsAreHtmlparser2s) {
  const struct {
    int index;
    const char* rule;
  } differ[] = {
      {18, "textarea text is decoded when read (htmlparser2 keeps it raw)"},
      {21, "noscript content is raw text"},
  };
  const std::string got = injected(
      "<script></script>", fixture("dump.js") + "var cases = " + fixture("fragments.json") +
                               "; var theirs = " + fixture("expected/fragments.json") +
                               "; kvShow(cases.map(function (h, i) { var d = document.createElement('div');"
                               " d.innerHTML = h; var o = kvDumpKids(d);"
                               " return i + (o === theirs[i] ? ' ok' : ' ' + o + ' | ' + theirs[i]) }).join('\\n'));");
  size_t at = 0;
  int i = 0;
  for (size_t nl; at < got.size(); at = nl + 1, i++) {
    nl = got.find('\n', at);
    if (nl == std::string::npos) nl = got.size();
    const std::string line = got.substr(at, nl - at);
    const auto* d = std::find_if(std::begin(differ), std::end(differ), [&](const auto& x) { return x.index == i; });
    if (d == std::end(differ))
      EXPECT_EQ(line, std::to_string(i) + " ok");
    else
      EXPECT_NE(line, std::to_string(i) + " ok") << d->rule << ": the case no longer differs";
  }
  EXPECT_EQ(i, 24);
}

INSTANTIATE_TEST_SUITE_P(Pages, DomCorpus, ::testing::ValuesIn(kPages),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           std::string n = i.param;
                           for (char& c : n)
                             if (c == '-') c = '_';
                           return n;
                         });

}  // namespace
