// Frame elements: same-origin documents loaded into them (HTML with its scripts left unrun, SVG and XHTML as
// XML, ill-formed XML left empty, other types as empty pages), their load and error events and windows, and
// frames of other sites, which run in realms of their own that the page never reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "addon/file_bridge.h"
#include "addon/page_session.h"

namespace {

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon";

// Runs a page on http://127.0.0.1/p/index.html over the fixture files; its log is written once finish() ran.
std::string run(kvt::PageSession& p, const std::string& script, const std::string& body = "",
                decltype(JsConfig::net) net = kvt::FileBridge::serve) {
  kvt::FileBridge::dir = kDir;
  kvt::FileBridge::gets.clear();
  kvt::FileBridge::heads.clear();
  p.cfg.net = net;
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
  )JS", "<a id=seen href=\"/frames/doc.html\">seen</a><a id=other href=\"/frames/other.html\">other</a>");
  // A link to a document loaded as a frame matches the visited state in the page's output; another does not.
  const std::string html = p.html();
  auto tag_of = [&](const std::string& id) {
    const size_t at = html.find("id=\"" + id + "\"");
    const size_t open = at == std::string::npos ? at : html.rfind('<', at);
    return open == std::string::npos ? std::string() : html.substr(open, html.find('>', at) - open);
  };
  EXPECT_NE(tag_of("seen").find("data-kvvisited"), std::string::npos) << tag_of("seen");
  EXPECT_EQ(tag_of("other").find("data-kvvisited"), std::string::npos) << tag_of("other");
  EXPECT_NE(tag_of("other"), "");
  EXPECT_EQ(out,
            "/frames/doc.html load\ntitle Ramka, text Witaj ramko, ran undefined, view true true\n"
            "/frames/pic.svg load\nroot svg, circles 1\n"
            "/frames/bad.svg load\nbad root null\n"
            "/frames/page.xhtml load\nxhtml html, ran 1\n"
            "/frames/data.bin load\nbinary html 0\n"
            "/frames/missing.html error");
}

// A frame of another site is never read into the page (one the page's markup holds is not even fetched); the
// page sees only the members a page may use across origins.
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
  // Only the inserted frame was fetched, by its own realm under its own origin.
  ASSERT_EQ(kvt::FileBridge::gets.size(), 2u);
  EXPECT_EQ(kvt::FileBridge::gets[0], "http://127.0.0.2/widget.html");
  EXPECT_EQ(kvt::FileBridge::heads[0], "Sec-Kv-Origin: http://127.0.0.2");
  EXPECT_EQ(kvt::FileBridge::gets[1], "http://127.0.0.1/frames/doc.html");
  EXPECT_EQ(kvt::FileBridge::heads[1], "");
}

}  // namespace

namespace {

// A frame of another site inserted by a script runs in its own realm: its document and scripts come through
// its own bridge, bound to its origin; it and the page exchange messages both ways; its body, as its timers
// left it, stands in the page's output in a box of its size, its styles scoped to the box.
TEST(Frames, AnotherSitesFrameRunsInItsOwnRealmAndTalksByMessages) {
  kvt::PageSession p;
  const std::string out = run(p, R"JS(
    var f = document.createElement('iframe');
    f.src = 'http://127.0.0.1:8001/frames/widget.html';
    f.width = 200; f.height = 80;
    window.addEventListener('message', function (e) {
      L('page got ' + JSON.stringify(e.data) + ' from ' + e.origin + ', source ' + (e.source === f.contentWindow));
      if (e.data.hello) f.contentWindow.postMessage({ping: 1});
      else finish();
    });
    f.onload = function () { L('frame load, document ' + f.contentDocument); };
    document.body.appendChild(f);
  )JS");
  EXPECT_EQ(out,
            "frame load, document null\n"
            "page got {\"hello\":\"Widżet\",\"log\":[\"external, origin http://127.0.0.1:8001, cookie \\\"\\\"\","
            "\"inline, parent is window false, top true\"]} from http://127.0.0.1:8001, source true\n"
            "page got {\"echo\":{\"ping\":1},\"n\":2} from http://127.0.0.1:8001, source true");
  // The frame's requests went out under its own origin, the page's under none.
  ASSERT_EQ(kvt::FileBridge::gets.size(), 2u);
  for (const std::string& h : kvt::FileBridge::heads) EXPECT_EQ(h, "Sec-Kv-Origin: http://127.0.0.1:8001");
  const std::string html = p.html();
  EXPECT_NE(html.find("<div data-kvframe=\"f1\" data-kvbx=\"1\" style=\"display:inline-block;position:relative;overflow:hidden;"
                      "vertical-align:top;width:200px;height:80px;\"><style>@scope ([data-kvframe=\"f1\"]) {p { color: green }}"
                      "</style><p id=\"w\">Widżet później</p>\n</div>"),
            std::string::npos)
      << html;
}

// The browser numbers background requests per tab: the add-on keeps each realm's to that realm. A bridge that
// answers both realms' requests in one poll reply: each hears only of its own, and neither may wait on or abort
// the other's.
struct TwoRealmBridge {
  static inline std::vector<std::string> calls;
  static inline int starts = 0, polls = 0;
  static bool serve(JsRequest* rq, const char* method, const char* url, const char* body, uint64_t blen,
                    const char* hdrs, int* status, char* ctype, int ctype_size, char** out, uint64_t* len) {
    if (strncmp(method, "AX-", 3) != 0)
      return kvt::FileBridge::serve(rq, method, url, body, blen, hdrs, status, ctype, ctype_size, out, len);
    const bool framed = hdrs && strstr(hdrs, "Sec-Kv-Origin: http://127.0.0.1:8001");
    calls.push_back(std::string(method) + " " + url + (framed ? " frame" : " page"));
    std::string reply;
    if (!strcmp(method, "AX-START")) {
      reply = framed ? "7" : "8";
      starts++;
    }
    if (!strcmp(method, "AX-WAIT")) reply = "1";
    // Both answers (the frame's first) come in the first poll once both started, whichever realm asks.
    if (!strcmp(method, "AX-POLL") && starts == 2 && polls++ == 0)
      reply = "7 200 dGV4dC9wbGFpbg== ZnJhbWUgYW5zd2Vy 12\n8 200 dGV4dC9wbGFpbg== cGFnZSBhbnN3ZXI= 11\n";
    *status = 200;
    snprintf(ctype, size_t(ctype_size), "text/plain");
    *out = static_cast<char*>(malloc(reply.size() + 1));
    memcpy(*out, reply.c_str(), reply.size() + 1);
    *len = reply.size();
    return true;
  }
};

TEST(Frames, EachRealmHearsOnlyOfItsOwnBackgroundRequests) {
  kvt::PageSession p;
  TwoRealmBridge::calls.clear();
  TwoRealmBridge::starts = TwoRealmBridge::polls = 0;
  const std::string out = run(p, R"JS(
    var heard = [];
    function note(t) { heard.push(t); if (heard.length === 2) { L(heard.sort().join('\n')); finish(); } }
    window.addEventListener('message', function (e) { note(e.data); });
    var f = document.createElement('iframe');
    f.src = 'http://127.0.0.1:8001/frames/net.html';
    // The page asks once the frame's request is out: one poll then holds both answers.
    f.onload = function () {
      var x = new XMLHttpRequest();
      x.open('GET', '/p/answer');
      x.onprogress = function () {};
      x.onload = function () { note('page heard ' + x.responseText); };
      x.send();
    };
    document.body.appendChild(f);
  )JS", "", TwoRealmBridge::serve);
  EXPECT_EQ(out, "frame heard frame answer\npage heard page answer") << ::testing::PrintToString(TwoRealmBridge::calls);
  // Each realm started, waited on and polled for its own; no realm touched the other's id.
  for (const std::string& c : TwoRealmBridge::calls) {
    if (c.rfind("AX-WAIT 7", 0) == 0 || c.rfind("AX-ABORT 7", 0) == 0) EXPECT_EQ(c.substr(c.size() - 5), "frame");
    if (c.rfind("AX-WAIT 8", 0) == 0 || c.rfind("AX-ABORT 8", 0) == 0) EXPECT_EQ(c.substr(c.size() - 4), "page");
  }
  const std::vector<std::string>& calls = TwoRealmBridge::calls;
  EXPECT_NE(std::find(calls.begin(), calls.end(), "AX-START http://127.0.0.1:8001/frames/answer frame"), calls.end());
}

}  // namespace

namespace {

// The escape corpus, both ways: Function constructors of every reachable object, prototypes of message data and
// events, message sources, getters and proxies in messages, string timers, exceptions, contentWindow,
// contentDocument and the frame element's own properties, parent and top: none reaches the other realm's
// global, document, cookies or storage.
TEST(Frames, NeitherRealmReachesTheOther) {
  kvt::PageSession p;
  p.cfg.cookies = "pc=1";
  const std::string out = run(p, R"JS(
    window.pageSecret = 'S';
    localStorage.setItem('pageKey', '1');
    var f = document.createElement('iframe'), rows = [];
    f.src = 'http://127.0.0.1:8002/frames/escape.html';
    function check(name, fn) {
      var v;
      try { v = fn(); } catch (e) { rows.push(name + ' threw ' + e.name); return; }
      var hit = v === undefined || v === null ? 'none' : typeof v !== 'object' && typeof v !== 'function' ? 'plain' : 'page';
      // An object of the other realm has that realm's Object.prototype at the end of its chain.
      for (var q = v, last = null; hit === 'page' && q; q = Object.getPrototypeOf(q)) {
        if (q === Object.prototype || q === Function.prototype) break;
        last = q;
        if (!Object.getPrototypeOf(q) && last.hasOwnProperty && last.hasOwnProperty('isPrototypeOf')) hit = 'FRAME';
      }
      if (typeof v === 'string' && v.indexOf('FRAME-SECRET') >= 0) hit = 'FRAME';
      rows.push(name + ' ' + hit);
    }
    f.onload = function () {
      var w = f.contentWindow;
      check('contentDocument', function () { return f.contentDocument; });
      check('window.document', function () { return w.document; });
      check('postMessage Function', function () { return w.postMessage.constructor('return this')().pageSecret; });
      Object.getOwnPropertyNames(f).forEach(function (k) { check('own ' + k, function () { return f[k]; }); });
      check('page text', function () { return document.documentElement.outerHTML; });
      rows.push('natives ' + typeof __realm + typeof __realmCall);
      w.postMessage({g: 'page data'});
    };
    window.addEventListener('message', function (e) {
      var d = e.data;
      rows.push('frame rows: ' + d.rows.join('; '));
      rows.push('data ' + (Object.getPrototypeOf(d) === Object.prototype) + ' ' + (d.rows instanceof Array) +
                ', proxy ' + JSON.stringify(d.proxy) + ', getter ' + d.g + ', fn ' + typeof d.fn);
      check('data Function', function () { return d.constructor.constructor('return this')().pageSecret; });
      check('source', function () { return e.source.document; });
      L(rows.join('\n'));
      finish();
    });
    document.body.appendChild(f);
  )JS");
  EXPECT_EQ(out,
            "contentDocument none\nwindow.document none\npostMessage Function plain\n"
            "own _p page\nown _c none\nown localName plain\nown _a page\nown _an none\nown _on page\n"
            "own _bys plain\nown _fl plain\nown _xo plain\nown _cd none\nown _cw page\npage text plain\n"
            "natives undefinedundefined\n"
            "frame rows: parent.document none; top.localStorage none; parent proto none; postMessage Function own; "
            "Function this own; parent.parent none; own keys none; pageSecret undefined, realm natives "
            "undefinedundefined; data Function own; event Function own; source none; data getter none; "
            "string timer undefined, cookie frame=1\n"
            "data true true, proxy {\"a\":\"proxied\"}, getter getter ran in frame, fn undefined\n"
            "data Function plain\nsource none");
  // The frame's handler error reached the page's messages as text; its cookie and storage stayed in the frame.
  EXPECT_NE(std::string(p.r.message).find("frame handler threw"), std::string::npos) << p.r.message;
  EXPECT_EQ(std::string(p.r.cookies).find("frame"), std::string::npos) << p.r.cookies;
  EXPECT_TRUE(p.r.local_storage == nullptr || !strstr(p.r.local_storage, "frameKey"));
}

}  // namespace

namespace {

// The page's output holds another site's form without what the browser sends fields back by: its hidden
// fields are left out and its controls carry no id or name, so none is taken for a field of the page.
TEST(Frames, AFramesFieldsNeverPassForThePages) {
  kvt::PageSession p;
  run(p, R"JS(
    var f = document.createElement('iframe');
    f.src = 'http://127.0.0.1:8003/frames/form.html';
    f.onload = function () { finish(); };
    document.body.appendChild(f);
  )JS",
      "<form><input id=token name=token><input id=user name=user></form>");
  const std::string html = p.html();
  const size_t div = html.find("<div data-kvframe=");
  ASSERT_NE(div, std::string::npos) << html;
  const std::string box = html.substr(div);
  EXPECT_EQ(box.find("SECRET"), std::string::npos) << box;
  EXPECT_EQ(box.find(" id="), std::string::npos) << box;
  EXPECT_EQ(box.find(" name="), std::string::npos) << box;
  EXPECT_NE(box.find("value=\"jan\""), std::string::npos) << box;
}

}  // namespace

namespace {

std::string g_boxes;                 // the browser's answer to a box fetch
std::vector<std::string> g_methods;  // the bridge commands the session sent

bool box_net(JsRequest* r, const char* method, const char* url, const char* body, uint64_t blen, const char* hdrs,
             int* status, char* ctype, int ctype_size, char** out, uint64_t* len) {
  if (!strncmp(method, "KV-", 3)) {
    g_methods.push_back(method);
    const std::string b = strcmp(method, "KV-BOXES") ? "" : g_boxes;
    *status = 200;
    snprintf(ctype, size_t(ctype_size), "text/plain");
    *out = strdup(b.c_str());
    *len = b.size();
    return true;
  }
  return kvt::FileBridge::serve(r, method, url, body, blen, hdrs, status, ctype, ctype_size, out, len);
}

// The number in the last `attr="N"` before `at` in s (-1 when none).
int number_before(const std::string& s, size_t at, const std::string& attr) {
  const size_t a = s.rfind(attr + "=\"", at);
  return a == std::string::npos ? -1 : atoi(s.c_str() + a + attr.size() + 2);
}

// The browser's clicks and pointer moves on another site's frame reach the frame's own listeners, trusted, in
// the frame's coordinates (the point less the frame box's position); the page's listeners never see them, and
// markers the frame wrote into its own markup never pass for the page's.
TEST(Frames, BrowserEventsOnAFrameReachTheFrameInItsCoordinates) {
  kvt::PageSession p;
  kvt::FileBridge::dir = kDir;
  g_methods.clear();
  g_boxes.clear();
  run(p, R"JS(
    var f = document.createElement('iframe');
    f.src = 'http://127.0.0.1:8004/frames/clicks.html';
    f.width = 200; f.height = 80;
    ['click', 'mousedown'].forEach(function (t) {
      document.addEventListener(t, function (e) { L('page ' + t + ' ' + (e.target.id || e.target.localName)); finish(); });
    });
    window.addEventListener('message', function (e) { L('frame ' + JSON.stringify(e.data)); finish(); });
    f.onload = function () { L('loaded'); finish(); };
    document.body.appendChild(f);
  )JS",
      "<button id=pb>Strona</button>", box_net);
  const std::string html = p.html();
  const size_t div = html.find("<div data-kvframe=\"f1\"");
  ASSERT_NE(div, std::string::npos) << html;
  const int box = number_before(html, div + 40, "data-kvbx");
  const int button = number_before(html, html.find(">Przycisk<", div), "data-kvev");
  const int span = number_before(html, html.find(">tekst<", div), "data-kvev");
  const int page_button = number_before(html, html.find(">Strona<"), "data-kvev");
  ASSERT_GT(box, 0) << html;
  ASSERT_GE(button, 0) << html;
  ASSERT_GE(span, 0) << html;
  EXPECT_NE(button, span);
  EXPECT_NE(html.find("<i>ja</i>", div), std::string::npos) << html;

  // The frame's button is measured by the page's layout under a page number; the frame gets its box in the
  // frame's coordinates (20,10 in the frame at 100,40).
  const int button_box = number_before(html, html.find(">Przycisk<", div), "data-kvbx");
  ASSERT_GT(button_box, box) << html;
  g_boxes = std::to_string(box) + " 100 40 200 80\n" + std::to_string(button_box) + " 120 50 60 20\n";
  p.event(button, {{nullptr, "__kvxy", "130,55", -1, 0}});
  p.event(span);
  p.event(999998, {{nullptr, "__kvmv", "125,55,0;150,75,16;10,10,16", -1, 0}});
  p.event(page_button, {{nullptr, "__kvxy", "5,5", -1, 0}});
  EXPECT_EQ(p.out(),
            "loaded\n"
            "frame {\"t\":\"click\",\"id\":\"b\",\"x\":30,\"y\":15,\"trusted\":true,\"view\":true,"
            "\"offset\":[10,5]}\n"
            "frame {\"t\":\"mousedown\",\"id\":\"s\",\"x\":0,\"y\":0,\"trusted\":true,\"view\":true}\n"
            "frame {\"t\":\"mousemove\",\"id\":\"b\",\"x\":25,\"y\":15,\"trusted\":true,\"view\":true}\n"
            "frame {\"t\":\"mousemove\",\"id\":\"body\",\"x\":50,\"y\":35,\"trusted\":true,\"view\":true}\n"
            "page mousedown pb\npage click pb");
  // The frame's bridge carries plain requests only: the page asked for pointer moves on the frame's behalf, once.
  EXPECT_EQ(std::count(g_methods.begin(), g_methods.end(), "KV-WANTMOVE"), 1);
}

}  // namespace
