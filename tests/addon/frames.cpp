// Frame elements: same-origin documents loaded into them (HTML with its scripts left unrun, SVG and XHTML as
// XML, ill-formed XML left empty, other types as empty pages), their load and error events and windows, and
// frames of other sites, which the page never reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "addon/file_bridge.h"
#include "addon/page_session.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon";

// Runs a page on http://127.0.0.1/p/index.html over the fixture files; its log is written once finish() ran.
std::string run(kvt::PageSession& p, const std::string& script, const std::string& body = "") {
  kvt::FileBridge::dir = kDir;
  kvt::FileBridge::gets.clear();
  p.cfg.net = kvt::FileBridge::serve;
  EXPECT_TRUE(p.run("<!DOCTYPE html><html><body>" + body + "<pre id=out></pre><script>var log = [];"
                    "function L(s) { log.push(s); }"
                    "function finish() { document.getElementById('out').textContent = log.join('\\n'); }"
                    "function frame(tag, attr, addr, then) {"
                    "  var f = document.createElement(tag); f.setAttribute(attr, addr);"
                    "  f.onload = function () { L(addr + ' load'); then(f); };"
                    "  f.onerror = function () { L(addr + ' error'); then(f); };"
                    "  document.body.appendChild(f); return f; }\n" +
                    script + "</script></body></html>"));
  return p.out();
}

TEST(Frames, SameOriginDocumentsByType) {
  kvt::PageSession p;
  const std::string out = run(p, R"JS(
    var steps = [
      ['iframe', 'src', '/frames/doc.html', function (f) {
        var d = f.contentDocument;
        L('title ' + d.title + ', text ' + d.getElementById('hello').textContent + ', ran ' + window.frameRan +
          ', view ' + (f.contentWindow.document === d) + ' ' + (d.defaultView === f.contentWindow));
      }],
      ['object', 'data', '/frames/pic.svg', function (f) {
        var r = f.contentDocument.documentElement;
        L('root ' + r.localName + ', circles ' + f.contentDocument.getElementsByTagName('circle').length);
      }],
      ['object', 'data', '/frames/bad.svg', function (f) { L('bad root ' + f.contentDocument.documentElement); }],
      ['iframe', 'src', '/frames/page.xhtml', function (f) {
        L('xhtml ' + f.contentDocument.documentElement.localName + ', ran ' + window.xhtmlRan);
      }],
      ['iframe', 'src', '/frames/data.bin', function (f) {
        var d = f.contentDocument;
        L('binary ' + d.documentElement.localName + ' ' + d.body.childNodes.length);
      }],
      ['iframe', 'src', '/frames/missing.html', function (f) {}]
    ];
    (function next() {
      var s = steps.shift();
      if (!s) { finish(); return; }
      frame(s[0], s[1], s[2], function (f) { s[3](f); setTimeout(next, 0); });
    })();
  )JS");
  EXPECT_EQ(out,
            "/frames/doc.html load\ntitle Ramka, text Witaj ramko, ran undefined, view true true\n"
            "/frames/pic.svg load\nroot svg, circles 1\n"
            "/frames/bad.svg load\nbad root null\n"
            "/frames/page.xhtml load\nxhtml html, ran 1\n"
            "/frames/data.bin load\nbinary html 0\n"
            "/frames/missing.html error");
}

// A frame of another site is never fetched into the page (nor one the page's markup holds); the page sees
// only the members a page may use across origins.
TEST(Frames, OtherSitesStayClosed) {
  kvt::PageSession p;
  const std::string out = run(p, R"JS(
    var own = document.getElementById('own');
    var f = document.createElement('iframe');
    f.src = 'http://127.0.0.2/widget.html';
    document.body.appendChild(f);
    var w = f.contentWindow;
    L('markup ' + own.contentDocument + ', inserted ' + f.contentDocument);
    L('members ' + Object.keys(w).sort().join());
    L('document ' + w.document + ', parent ' + (w.parent === window) + ', self ' + (w.self === w));
    try { w.name = 'x'; L('name ' + w.name); } catch (e) { L('write ' + e.name); }
    f.src = '/frames/doc.html';
    f.onload = function () { L('now same origin ' + f.contentDocument.title); finish(); };
  )JS",
                              "<iframe id=own src=\"http://127.0.0.2/ad.html\"></iframe>");
  EXPECT_EQ(out,
            "markup null, inserted null\n"
            "members closed,frames,length,opener,parent,postMessage,self,top,window\n"
            "document undefined, parent true, self true\nname undefined\n"
            "now same origin Ramka");
  for (const std::string& g : kvt::FileBridge::gets) EXPECT_EQ(g.find("127.0.0.2"), std::string::npos) << g;
}

}  // namespace
