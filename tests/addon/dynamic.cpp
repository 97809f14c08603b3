// Script elements that scripts insert: insertion order, currentScript, what they write, load and error events,
// against jsdom 27.4.0 loading the same scripts from a loopback server (expected logs made by
// tests/fixtures/addon/dynamic/gen.js); data:, blob: and failing sources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "addon/page_session.h"
#include "addon/file_bridge.h"
#include "addon/script_cases.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/dynamic";
const auto read = kvt::read_fixture;

// The page as both sides run it (keep in step with page() in gen.js).
std::string page(const std::string& name) {
  return "<!DOCTYPE html><html><head><script>" + read(kDir + "/prelude.js") + "</script></head><body>" +
         read(kDir + "/pages/" + name + ".html") + "<pre id=out></pre></body></html>";
}

// Where these rules differ from jsdom: jsdom's lines, found in its log, stand for ours.
struct Differ {
  const char* page;
  const char* jsdom;
  const char* ours;
  const char* rule;
};
const Differ kDiffer[] = {
    {"order",
     "after inline append, x=0, current script\na runs, current ea, x=0\nload ea\ninline runs, current in1\n",
     "inline runs, current in1\nafter inline append, x=1, current script\na runs, current ea, x=1\nload ea\n",
     "an inline script a script inserts runs during the insertion (jsdom runs it after the earlier external one)"},
    {"write",
     "writer done, nothing yet: false\nload wr\nwritten inline, current script\nbody order script,wr,script,w2,w1\n",
     "writer done, nothing yet: true\nwritten inline, current script\nload wr\nbody order script,w1,script,w2,wr\n",
     "what a dynamic script writes is parsed once it ended and placed before it, in the order written (jsdom "
     "inserts each write after the script as it is made; a browser drops it)"},
};

class DynamicPage : public ::testing::TestWithParam<const char*> {};

TEST_P(DynamicPage, EqualsJsdom) {
  const std::string name = GetParam();
  kvt::PageSession p;
  kvt::FileBridge::dir = kDir;
  p.cfg.net = kvt::FileBridge::serve;
  ASSERT_TRUE(p.run(page(name), ("http://127.0.0.1/pages/" + name + ".html").c_str()));
  std::string want = read(kDir + "/expected/" + name + ".txt");
  for (const Differ& d : kDiffer) {
    if (name != d.page) continue;
    const size_t at = want.find(d.jsdom);
    ASSERT_NE(at, std::string::npos) << d.rule;
    want.replace(at, strlen(d.jsdom), d.ours);
  }
  EXPECT_EQ(p.out() + "\n", want);
}

INSTANTIATE_TEST_SUITE_P(Pages, DynamicPage, ::testing::Values("errors", "order", "types", "write"));

}  // namespace

namespace {

// Sources jsdom has no part in: a blob: script, a module script with an import, a table written in pieces
// (parsed once, as one table), a page script moved by a script (never run again) and the errors a dynamic
// script's run reports.
TEST(DynamicScripts, BlobSourcesTablesInPiecesAndMovedPageScripts) {
  kvt::PageSession p;
  kvt::FileBridge::dir = kDir;
  p.cfg.net = kvt::FileBridge::serve;
  ASSERT_TRUE(p.run("<!DOCTYPE html><html><head><script>" + read(kDir + "/prelude.js") +
                    "</script></head><body><div id=d></div><script id=own>L('own script');</script><script>"
                    "var d = document.getElementById('d');"
                    "add(d, {}, \"for (var i = 0; i < 3; i++) document.write(i ? '<tr><td>' + i + '</td></tr>' : "
                    "'<table id=t>'); document.write('</table>'); L('rows before end ' + document.querySelectorAll('td').length)\");"
                    "L('tables ' + document.querySelectorAll('table').length + ', rows ' + document.querySelectorAll('#t tr').length);"
                    "d.appendChild(document.getElementById('own'));"
                    "add(d, {src: URL.createObjectURL(new Blob([\"L('blob ran, current ' + cur()); null.x\"])), id: 'bl'});"
                    "add(d, {src: 'blob:http://127.0.0.1/gone', id: 'gone'});"
                    "add(d, {src: '../js/mod.js', type: 'module', id: 'mod'});"
                    "add(d, {src: '../js/end.js'});"
                    "</script><pre id=out></pre></body></html>",
                    "http://127.0.0.1/pages/x.html"));
  EXPECT_EQ(p.out(),
            "own script\nrows before end 0\ntables 1, rows 2\nblob ran, current bl\nload bl\nerror gone\n"
            "module imported\nload mod\nend runs, current end.js\nload end.js");
  EXPECT_NE(std::string(p.r.message).find("JS: "), std::string::npos) << p.r.message;  // the blob's null.x
}

}  // namespace
