// A frame's window as its scripts and the page see it: its name from the frame element, and location's
// ancestorOrigins (none above the page; the page's origin above a frame of the same site or of another).
#include <gtest/gtest.h>

#include <string>

#include "addon/file_bridge.h"
#include "addon/page_session.h"

namespace {

// A page script collects lines in a log array, finish() joins them into the out element, and the
// test compares that text with one expected string. The file bridge ignores the port when it picks
// a file, so named.html under this directory serves as both the same-origin frame and the one at
// port 8002.
const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/framewin";

// The script is pasted inside a script element, so it must not contain a closing script tag, and
// it must reach finish() or its log never gets to the out element.
std::string run(kvt::PageSession& p, const std::string& script) {
  // The directory is static state shared with other users of the bridge, so it is set before the
  // page runs.
  kvt::FileBridge::dir = kDir;
  p.cfg.net = kvt::FileBridge::serve;
  EXPECT_TRUE(p.run("<!DOCTYPE html><html><body><pre id=out></pre><script>var log = [];"
                    "function finish() { document.getElementById('out').textContent = log.join('\\n'); }\n" +
                    script + "</script></body></html>"));
  return p.out();
}

TEST(FrameWindow, NamesAndAncestorOrigins) {
  kvt::PageSession p;
  // Frame loads arrive after the script has ended, so the "no address" line precedes "same". The
  // second frame is created in the first one's load handler and its message calls finish(), which
  // fixes the order of the rest.
  const std::string out = run(p, R"JS(
    log.push('page ' + JSON.stringify(location.ancestorOrigins) + ' ' + JSON.stringify(window.name));
    var same = document.createElement('iframe');
    same.name = 'tu';
    same.src = '/named.html?a=1#h';
    same.onload = function () {
      var w = same.contentWindow, l = w.location;
      log.push('same ' + [w.name, l.href, l.origin, l.pathname, l.search, l.hash, String(l),
        JSON.stringify(l.ancestorOrigins), w.location === location, w.location === l].join(' '));
      w.name = 'nowa';
      log.push('renamed ' + same.contentWindow.name + ', page still ' + JSON.stringify(window.name));
      var other = document.createElement('iframe');
      other.setAttribute('name', 'tam');
      other.src = 'http://127.0.0.1:8002/named.html';
      window.addEventListener('message', function (e) {
        log.push('other ' + JSON.stringify(e.data));
        finish();
      });
      document.body.appendChild(other);
    };
    document.body.appendChild(same);
    var bare = document.createElement('iframe');
    document.body.appendChild(bare);
    log.push('no address ' + JSON.stringify(bare.contentWindow.name) + ' ' + bare.contentWindow.location.href + ' ' +
      JSON.stringify(bare.contentWindow.location.ancestorOrigins));
  )JS");
  // The "false true" pair shows that the frame has a location object of its own and returns the
  // same one on each read.
  EXPECT_EQ(out,
            "page [] \"\"\n"
            "no address \"\" about:blank [\"http://127.0.0.1\"]\n"
            "same tu http://127.0.0.1/named.html?a=1#h http://127.0.0.1 /named.html ?a=1 #h "
            "http://127.0.0.1/named.html?a=1#h [\"http://127.0.0.1\"] false true\n"
            "renamed nowa, page still \"\"\n"
            "other {\"name\":\"tam\",\"ancestors\":[\"http://127.0.0.1\"],"
            "\"href\":\"http://127.0.0.1:8002/named.html\"}");
}

}  // namespace
