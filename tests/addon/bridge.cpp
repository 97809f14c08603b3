// The request bridge as the page sees it, on a bridge of the test's own: the header lines that reach it, socket
// close lines, aborts, the body types, and natural image sizes against ImageMagick's identify.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "addon/page_session.h"

namespace {

// It keeps growing across calls, so the tests that count entries clear it first; calls_of scans
// whatever is there.
std::vector<std::string> g_calls;            // "method url [headers]" of every bridge call
// Keys are whole absolute URLs matched exactly; a URL without an entry is answered with 404.
std::map<std::string, std::string> g_files;  // url -> body
std::string g_wspoll;                        // the next WS-POLL answer

// Fills the out parameters of a bridge call. The body goes into a malloc block that nothing here
// keeps or frees, so it passes to the caller. The added zero byte is not counted in len.
bool reply(const std::string& body, int st, const char* type, int* status, char* ctype, int ctype_size,
           char** out, uint64_t* len) {
  *status = st;
  snprintf(ctype, size_t(ctype_size), "%s", type);
  *out = static_cast<char*>(malloc(body.size() + 1));
  // Copied by length, because image bodies can contain zero bytes.
  memcpy(*out, body.data(), body.size());
  (*out)[body.size()] = 0;
  *len = body.size();
  return true;
}

// A server in miniature: files, with byte ranges; sockets that open as "7"; the header lines echoed for /echo.
bool bridge(JsRequest*, const char* method, const char* url, const char*, uint64_t, const char* headers, int* status,
            char* ctype, int ctype_size, char** out, uint64_t* len) {
  // Recorded before any branch, so refused and missing addresses are listed too. headers must not
  // be null here, even when there are none.
  g_calls.push_back(std::string(method) + " " + url + " [" + headers + "]");
  const std::string m = method;
  if (m == "WS-OPEN") return reply(strstr(url, ":1/") ? "-odmowa" : "7", 200, "text/plain", status, ctype, ctype_size, out, len);
  if (m == "WS-POLL") {
    std::string t;
    // The swap hands the prepared lines out once; later polls get an empty body until a test sets
    // new ones.
    t.swap(g_wspoll);
    return reply(t, 200, "text/plain", status, ctype, ctype_size, out, len);
  }
  // Has to follow the WS-OPEN and WS-POLL branches, whose names also start with "WS-".
  if (m.rfind("WS-", 0) == 0 || m.rfind("AX-", 0) == 0) return reply("", 200, "text/plain", status, ctype, ctype_size, out, len);
  if (!strcmp(url, "http://127.0.0.1/echo")) return reply(headers, 200, "text/plain", status, ctype, ctype_size, out, len);
  auto it = g_files.find(url);
  if (it == g_files.end()) return reply("nie ma", 404, "text/plain", status, ctype, ctype_size, out, len);
  // A body of exactly 8192 bytes is still sent whole with 200; from 8193 on, a request for the
  // first block gets 206 and only that block.
  if (strstr(headers, "Range: bytes=0-8191") && it->second.size() > 8192)
    return reply(it->second.substr(0, 8192), 206, "image/x", status, ctype, ctype_size, out, len);
  return reply(it->second, 200, "image/x", status, ctype, ctype_size, out, len);
}

// The space after the method keeps a name from matching a longer one that begins with it. Order of
// the calls is kept.
std::vector<std::string> calls_of(const char* method) {
  std::vector<std::string> r;
  for (const auto& c : g_calls)
    if (c.rfind(std::string(method) + " ", 0) == 0) r.push_back(c);
  return r;
}

// The first POST sets eight headers and the echo returns only X-A, plus the default type for a
// string body. Typed arrays have no default type, hence the empty line in the expected text. A
// content type set by the page replaces the default and keeps its own spelling.
TEST(Bridge, HeadersBodiesAndAbortsAsTheyReachTheBrowser) {
  g_calls.clear();
  kvt::PageSession p;
  // Must be set before run, since the script sends its synchronous requests while the page loads.
  p.cfg.net = bridge;
  ASSERT_TRUE(p.run(R"(<p id=out></p><script>
    var rows = [];
    function sync(body, hdrs) {
      var x = new XMLHttpRequest();
      x.open('POST', '/echo', false);
      (hdrs || []).forEach(function (h) { x.setRequestHeader(h[0], h[1]); });
      x.send(body);
      return x.responseText;
    }
    rows.push(sync('a', [['X-A', '1'], ['Cookie', 'c=1'], ['Host', 'h'], ['Sec-Kv-Credentials', 'include'],
                         ['Proxy-Authorization', 'p'], ['Content-Length', '9'], ['Origin', 'o'], ['Referer', 'r']]));
    rows.push(sync(new URLSearchParams('a=1&b=2')));
    rows.push(sync(new Blob(['b'], {type: 'text/x'})));
    rows.push(sync(new Uint8Array([1])));
    rows.push(sync('t', [['content-type', 'text/own']]));
    var h = new Headers({'X-One': 'a'});
    h.append('x-one', 'b');
    rows.push(h.get('X-ONE') + '|' + h.get('none') + '|' + Array.from(h.keys()).join());
    var q = new XMLHttpRequest(), seen = [];
    q.open('GET', '/echo');
    q.onabort = function () { seen.push('abort ' + q.readyState); };
    q.onload = function () { seen.push('load'); };
    q.send();
    q.abort();
    rows.push(seen.join() + ' ' + q.readyState);
    setTimeout(function () { document.getElementById('out').textContent = rows.join('\n') + '\n' + seen.join(); }, 50);
  </script>)"));
  // In "abort 4 0" the abort handler saw readyState 4, and the state was 0 once abort() had
  // returned. The last line is written 50 ms later and shows that no load event followed.
  EXPECT_EQ(p.out(),
            "X-A: 1\nContent-Type: text/plain;charset=UTF-8\n"
            "Content-Type: application/x-www-form-urlencoded;charset=UTF-8\n"
            "Content-Type: text/x\n"
            "\n"
            "content-type: text/own\n"
            "a, b|null|x-one\n"
            "abort 4 0\n"
            "abort 4");
  EXPECT_TRUE(calls_of("GET").empty());  // the aborted request never went out
}

TEST(Bridge, SocketsCloseOnceAndReadTheBrowsersCloseLines) {
  g_calls.clear();
  kvt::PageSession p;
  p.cfg.net = bridge;
  ASSERT_TRUE(p.run(R"(<p id=out></p><script>
    var log = [];
    function show() { document.getElementById('out').textContent = log.join('\n'); }
    var a = new WebSocket('ws://127.0.0.1/a');
    a.onopen = function () { log.push('open'); a.close(); a.close(); };
    a.onclose = function (e) { log.push('a ' + e.code + ' ' + e.wasClean); show(); };
    var b = new WebSocket('ws://127.0.0.1:1/b');
    b.addEventListener('error', function () { log.push('b error'); });
    b.addEventListener('close', function (e) { log.push('b ' + e.code + ' ' + e.reason); show(); });
  </script>)"));
  // The refused socket reports an error and then close code 1006. Socket a comes last because its
  // close starts only in its open handler.
  EXPECT_EQ(p.out(), "open\nb error\nb 1006 odmowa\na 1000 true");
  // a.close() is called twice but reaches the bridge once, and the refused socket b sends no close
  // at all.
  EXPECT_EQ(calls_of("WS-CLOSE").size(), 1u);

  // A close line without a code, and one with a code: both end their socket with one event.
  g_calls.clear();
  kvt::PageSession q;
  q.cfg.net = bridge;
  ASSERT_TRUE(q.run(R"(<p id=out></p><script>
    var log = [], s = new WebSocket('ws://127.0.0.1/s');
    s.binaryType = 'arraybuffer';
    s.onmessage = function (e) { log.push('m ' + new Uint8Array(e.data).join(',')); };
    s.onclose = function (e) { log.push('close ' + e.code + ' ' + e.wasClean);
                               document.getElementById('out').textContent = log.join('\n'); };
  </script>)"));
  // Set after the load, so that nothing before the loop can use it up. Socket 9 does not exist
  // here, as the bridge opens sockets as 7, so its line is ignored. The second close line finds
  // the socket already closed and adds no event.
  g_wspoll = "9 1 aGk=\n7 2 AQL/\n7 c\n7 c 1000\n";
  // The output of a live step may wait for the next ones.
  for (int i = 0; i < 20 && q.out().empty(); i++) {
    // The clock is static, shared by all sessions, and only moves when told to. Twenty steps give
    // the page at most two seconds.
    kvt::PageSession::clock_ms += 100;
    q.event(-2);
  }
  EXPECT_EQ(q.out(), "m 1,2,255\nclose 1006 false");
}

// The expected sizes are measured, not written down, so the test needs convert and identify on the
// path.
TEST(Bridge, NaturalSizesAreIdentifys) {
  const std::string dir = kvt::tmpdir("imgprobe");
  struct Img {
    // Serves as file name, last part of the URL and label of the row, so it must be unique.
    const char* name;
    const char* make;  // the shell command that makes it in dir
  } imgs[] = {
      {"a.png", "convert -size 37x21 xc:red a.png"},
      {"a.gif", "convert -size 300x7 xc:blue a.gif"},
      {"base.jpg", "convert -size 640x480 plasma:fractal -quality 90 base.jpg"},
      {"prog.jpg", "convert -size 641x479 plasma:fractal -interlace JPEG -quality 90 prog.jpg"},
      {"lossy.webp", "convert -size 101x57 xc:green -quality 80 lossy.webp"},
      {"lossless.webp", "convert -size 1025x3 xc:green -define webp:lossless=true lossless.webp"},
      {"alpha.webp", "convert -size 77x19 xc:'rgba(0,0,255,0.5)' -quality 80 alpha.webp"},
      {"sized.svg", "printf '<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48.6\" height=\"20px\"><rect width=\"1\" "
                    "height=\"1\"/></svg>' > sized.svg"},
      {"box.svg", "printf '<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 120 60\"><rect width=\"1\" "
                  "height=\"1\"/></svg>' > box.svg"},
  };
  g_files.clear();
  // size() reads naturalWidth right after setting src, with no load handler, so the size has to be
  // known synchronously.
  std::string script =
      "<p id=out></p><script>var rows = [];"
      "function size(src, name) { var i = new Image(); i.src = src;"
      "  return (name || src.slice(0, 4)) + ' ' + (i.naturalWidth ? i.naturalWidth + ',' + i.naturalHeight : 'null'); }";
  std::string want;
  for (const Img& im : imgs) {
    // dir goes into the shell command unquoted, so it must not contain spaces or shell characters.
    ASSERT_EQ(system(("cd " + dir + " && " + im.make).c_str()), 0) << im.make;
    std::string bytes;
    ASSERT_TRUE(kvt::read_file(dir + "/" + im.name, bytes));
    g_files[std::string("http://127.0.0.1/") + im.name] = bytes;
    // [0] picks the first frame, which keeps the answer to one line; the quotes stop the shell
    // from treating it as a pattern.
    FILE* f = popen(("identify -format '%w %h' " + dir + "/" + im.name + "'[0]'").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[64] = "";
    ASSERT_NE(fgets(line, sizeof line, f), nullptr);
    pclose(f);
    int w = 0, h = 0;
    ASSERT_EQ(sscanf(line, "%d %d", &w, &h), 2);
    // identify rounds an SVG's fractional size down; the page's size is rounded.
    if (!strcmp(im.name, "sized.svg")) w = 49;
    // want and script grow in the same loop, so their rows stay in the same order.
    want += std::string(im.name) + " " + std::to_string(w) + "," + std::to_string(h) + "\n";
    script += "rows.push(size('http://127.0.0.1/" + std::string(im.name) + "', '" + im.name + "'));";
  }
  // No name is passed, so size() labels this row with the first four characters of the address,
  // "data".
  script += "rows.push(size('data:image/png;base64," +
            std::string("iVBORw0KGgoAAAANSUhEUgAAAAMAAAAFCAIAAADzBuo/AAAAEElEQVR4nGP8z4APMOGVBQA5BAEJn1JQNQAAAABJRU5ErkJggg==") +
            "'));rows.push(size('http://127.0.0.1/none.png', 'missing'));"
            "rows.push(size('data:text/plain,hello', 'text'));"
            "document.getElementById('out').textContent = rows.join('\\n');</script>";
  // The 404 answer and the text address both leave naturalWidth at 0, which size() writes as null.
  want += "data 3,5\nmissing null\ntext null";
  kvt::PageSession p;
  p.cfg.net = bridge;
  ASSERT_TRUE(p.run(script));
  EXPECT_EQ(p.out(), want);
}

}  // namespace
