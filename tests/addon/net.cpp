// Requests of page scripts through the browser's own network service and real loopback peers: XMLHttpRequest on
// its synchronous, timed and background paths, fetch, binary and form bodies, what another origin lets a page
// read and which requests carry cookies, and WebSocket.
#include <gtest/gtest.h>

#include <proto/exec.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "addon/js_plugin_amiga.h"
#include "base/governor.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/areq.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"
#include "net/ws.h"
#include "support/addon_driver.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// Every request head goes to argv[2]; paths: /head (the head back), /frame (a page that posts to its parent what
// it can reach: its origin, its cookies, its own site and the page's), /setck, /bin (bytes 0..255 repeated to
// 1 MB), /form (the multipart fields as parsed by the email parser), /stall (3 s late), /cors[?o=origin][&c=1]
// (Access-Control-Allow-Origin and -Credentials as asked; the body is the Cookie line), /raw?b=text[&t=type]
// [&o=origin] (the percent-encoded text, or with f=name the file the test wrote beside the log, as that type,
// text/html by default), /file/<name> (a page the test wrote
// beside the log), 404 otherwise.
const char* k_peer = R"PY(
import sys, time, email.parser, email.policy, urllib.parse
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
port, logp = int(sys.argv[1]), sys.argv[2]
def page(body, ctype='text/plain', extra=b'', status=b'200 OK'):
    return (b'HTTP/1.1 ' + status + b'\r\nContent-Type: ' + ctype.encode() + b'\r\nContent-Length: ' +
            str(len(body)).encode() + b'\r\n' + extra + b'\r\n', body)
def header(head, name):
    for l in head.split(b'\r\n')[1:]:
        k, _, v = l.partition(b':')
        if k.strip().lower() == name: return v.strip()
    return b'-'
def answer(method, path, head, body):
    if path == '/head': return page(head)
    if path.startswith('/frame'):
        return page(b'<!DOCTYPE html><p>ramka</p><script>function get(u) { var x = new XMLHttpRequest();'
                    b' try { x.open("GET", u, false); x.send(); return x.status; } catch (e) { return e.name; } }'
                    b' parent.postMessage({origin: location.origin, cookie: document.cookie, own: get("/head"),'
                    b' page: get(new URLSearchParams(location.search).get("page") + "/head")}, "*")</script>', 'text/html')
    if path == '/setck':
        return page(b'ok', extra=b'Set-Cookie: plain=1; Path=/\r\nSet-Cookie: hidden=2; Path=/; HttpOnly\r\n')
    if path == '/bin': return page(bytes(range(256)) * 4096, 'application/octet-stream')
    if path == '/xml': return page(b'<?xml version="1.0"?><r><i>1</i></r>', 'application/xml')
    if path == '/form':
        ct = header(head, b'content-type')
        msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(b'Content-Type: ' + ct + b'\r\n\r\n' + body)
        return page('|'.join(p.get_param('name', header='content-disposition') + '=' + p.get_payload(decode=True).decode('utf-8')
                             for p in msg.iter_parts()).encode())
    if path == '/stall':
        time.sleep(3)
        return page(b'late')
    if path.startswith('/file/') and '/' not in path[6:] and '..' not in path:
        try:
            with open(logp.rsplit('/', 1)[0] + '/' + path[6:], 'rb') as f: return page(f.read(), 'text/html')
        except OSError:
            return page(b'nie ma', status=b'404 Not Found')
    if path.startswith('/raw?'):
        q = urllib.parse.parse_qs(path.partition('?')[2])
        extra = b'Access-Control-Allow-Origin: ' + q['o'][0].encode() + b'\r\n' if 'o' in q else b''
        if 'f' in q and '/' not in q['f'][0]:
            with open(logp.rsplit('/', 1)[0] + '/' + q['f'][0], 'rb') as f: body = f.read()
        else:
            body = q['b'][0].encode()
        return page(body, q.get('t', ['text/html'])[0], extra)
    if path.startswith('/cors'):
        q = dict(kv.split('=', 1) for kv in path.partition('?')[2].split('&') if '=' in kv)
        extra = b''
        if 'o' in q: extra += b'Access-Control-Allow-Origin: ' + q['o'].encode() + b'\r\n'
        if 'c' in q: extra += b'Access-Control-Allow-Credentials: true\r\n'
        if method == 'OPTIONS':
            return page(b'', extra=extra + b'Access-Control-Allow-Headers: x-test\r\n', status=b'204 No Content')
        return page(b'cookie ' + header(head, b'cookie'), extra=extra)
    return page(b'nie ma', status=b'404 Not Found')
def handler(c):
    buf = b''
    try:
        while True:
            r = read_request(c, buf)
            if r is None: return
            head, raw, buf = r
            with open(logp, 'ab') as f: f.write(head + b'\n\n')
            parts = head.split(b' ')
            h, body = answer(parts[0].decode(), parts[1].decode(), head, raw.split(b'\r\n\r\n', 1)[1])
            c.sendall(h + (b'' if parts[0] == b'HEAD' else body))
    except OSError:
        pass
serve_forever(port, handler)
)PY";

// Echoes text and binary messages; on /bare it answers a close frame that carries no code, on /origin it sends
// the handshake's Origin.
const char* k_ws = R"PY(
import asyncio, sys, websockets
async def handler(ws, path):
    if path == '/origin':
        await ws.send(ws.request_headers.get('Origin', '-'))
        await asyncio.sleep(5)
        return
    if path == '/bare':
        await ws.recv()
        await ws.write_frame(True, 8, b'')
        await asyncio.sleep(1)
        return
    async for m in ws:
        await ws.send(m)
async def main():
    async with websockets.serve(handler, '127.0.0.1', int(sys.argv[1])):
        await asyncio.Future()
asyncio.run(main())
)PY";

int32_t fixed_measure(const char*, int32_t len, uint16_t, void*) { return len * 8; }

// The browser's side of the bridge as the shell serves it while it waits for the add-on (the credentials line
// of a page's request is the browser's own to consume).
void browser_net(Browser* br, JsNetRequest& nr) {
  char* out = nullptr;
  uint64_t n = 0;
  nr.ok = br_js_net(br, nr.method, nr.url, nr.body, nr.body_len, nr.headers ? nr.headers : "", &nr.status,
                    nr.ctype, int(sizeof nr.ctype), &out, &n);
  nr.reply_body = out;
  nr.reply_len = n;
}

// The text of the element with id "out" in a page output.
std::string out_of(const JsRequest* rq) {
  if (!rq->result.html) return "";
  const std::string h(rq->result.html, rq->result.html_len);
  const size_t at = h.find(" id=\"out\""), g = at == std::string::npos ? at : h.find('>', at);
  if (g == std::string::npos) return "";
  std::string s = h.substr(g + 1, h.find("</", g) - g - 1), o;
  static const char* const names[][2] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}};
  for (size_t i = 0; i < s.size(); i++) {
    bool hit = false;
    for (const auto& nm : names)
      if (s.compare(i, strlen(nm[0]), nm[0]) == 0) {
        o += nm[1];
        i += strlen(nm[0]) - 1;
        hit = true;
        break;
      }
    if (!hit) o += s[i];
  }
  return o;
}

class Net : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
    dir_ = kvt::tmpdir("addon_net");
    a_ = kvt::free_port();
    b_ = kvt::free_port();
    w_ = kvt::free_port();
    pa_ = new kvt::Proc;
    pw_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*pw_, dir_, "ws.py", k_ws, w_));
    pb_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*pa_, dir_, "a.py", k_peer, a_, {dir_ + "/a.log"}));
    ASSERT_TRUE(kvt::spawn_script(*pb_, dir_, "b.py", k_peer, b_, {dir_ + "/b.log"}));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete pa_;
    delete pb_;
    delete pw_;
  }
  void SetUp() override {
    plug_reset();
    ASSERT_EQ(br_init(&br_, 1), 1);
    br_.metrics.view_w = 640;
    br_.metrics.measure = fixed_measure;
    for (int i = 0; i < 16; i++) br_.metrics.line_h[i] = 16, br_.metrics.ascent[i] = 12;
    cache_config("PROGDIR:Cache", 64u << 20, 1);
    cache_clear();
    cookie_enable(1);
    tab_ = br_new_tab(&br_, "about:blank");
    ASSERT_NE(tab_, nullptr);
    snprintf(tab_->url, sizeof tab_->url, "%s", a("/page").c_str());
    br_.script_owner = tab_->id;
    ASSERT_NE(kvt::addon_start(), nullptr);
    driver_ = new kvt::AddonDriver([this](JsNetRequest& nr) { browser_net(&br_, nr); });
  }
  void TearDown() override {
    delete driver_;
    EXPECT_TRUE(kvt::addon_quit());
    ws_close_owner(tab_->id);
    areq_close_owner(tab_->id);
    br_shutdown(&br_);
  }
  static std::string a(const std::string& p) { return "http://127.0.0.1:" + std::to_string(a_) + p; }
  static std::string b(const std::string& p) { return "http://127.0.0.1:" + std::to_string(b_) + p; }
  static std::string log_of(const char* name) {
    std::string s;
    kvt::read_file(dir_ + "/" + name, s);
    return s;
  }
  // Runs the page on origin a, then live steps until its output starts with "done" (or a generous deadline).
  // The page's origin is site_a and the second server's site_b (two host names of the loopback address, so
  // that each keeps cookies of its own), or both 127.0.0.1 by default.
  std::string page(const std::string& script, const std::string& site_a = "", const std::string& site_b = "") {
    const std::string pa = site_a.empty() ? a("") : "http://" + site_a + ":" + std::to_string(a_);
    const std::string pb = site_b.empty() ? b("") : "http://" + site_b + ":" + std::to_string(b_);
    html_ = "<p id=out></p><script>var A = '" + pa + "', B = '" + pb + "', W = 'ws://127.0.0.1:" +
            std::to_string(w_) + "';\n" + script + "</script>";
    url_ = pa + "/page";
    snprintf(tab_->url, sizeof tab_->url, "%s", url_.c_str());
    JsRequest* run = kvt::addon_request(JS_CMD_RUN);
    run->html = html_.c_str();
    run->html_len = html_.size();
    run->url = url_.c_str();
    run->config.mem_limit = 64 << 20;
    run->config.time_limit = 60000;
    run->config.vw = 800;
    EXPECT_TRUE(driver_->send(run));
    std::string out = out_of(run);
    msgs_ = run->result.message;
    const uint64_t session = run->session;
    for (int i = 0; i < 600 && out.rfind("done", 0) != 0 && session; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      JsRequest* ev = kvt::addon_request(JS_CMD_EVENT);
      ev->session = session;
      ev->event_id = JS_EVENT_LIVE;
      ev->config.time_limit = 30000;
      EXPECT_TRUE(driver_->send(ev));
      if (ev->result.html) out = out_of(ev);
      msgs_ += std::string("\n") + ev->result.message;
      kvt::addon_free(ev);
    }
    if (session) {
      JsRequest* close = kvt::addon_request(JS_CMD_CLOSE);
      close->session = session;
      driver_->send(close);
      kvt::addon_free(close);
    }
    kvt::addon_free(run);
    return out;
  }
  static inline std::string dir_;
  static inline int a_ = 0, b_ = 0, w_ = 0;
  static inline kvt::Proc *pa_ = nullptr, *pb_ = nullptr, *pw_ = nullptr;
  Browser br_{};
  Tab* tab_ = nullptr;
  kvt::AddonDriver* driver_ = nullptr;
  std::string html_, url_;
  std::string msgs_;  // the script messages of the last page's run and steps
};

// A logger for requests: every event of a request (and of its upload) with its state, then "done" and the log.
const char* const kLog = R"JS(
var log = [];
// Without progress listeners unless asked: one would send the request the background way.
function track(x, name, progress) {
  ['readystatechange', 'loadstart', 'load', 'loadend', 'error', 'abort', 'timeout'].concat(progress ? ['progress'] : []).forEach(function (t) {
    x.addEventListener(t, function (e) { log.push(name + ':' + (t === 'readystatechange' ? 'rs' + x.readyState : t)); });
  });
  return x;
}
function finish(extra) { document.getElementById('out').textContent = 'done\n' + log.join(' ') + (extra ? '\n' + extra : ''); }
)JS";

TEST_F(Net, EventOrderOfSynchronousAsynchronousAndBackgroundRequests) {
  const std::string out = page(std::string(kLog) + R"JS(
    var s = track(new XMLHttpRequest(), 's', true);
    s.open('GET', A + '/head', false);
    s.send();
    log.push('s:sent ' + s.status + ' ' + (s.responseText.indexOf('GET /head') === 0));
    var q = track(new XMLHttpRequest(), 'q');
    q.open('GET', A + '/nope');
    q.send();
    log.push('q:sent ' + q.readyState);
    var bg = track(new XMLHttpRequest(), 'b', true), ended = 0;
    bg.open('GET', A + '/head');
    function end() { if (++ended === 2) finish(q.status + ' ' + q.responseText + '|' + bg.status + ' ' + bg.getAllResponseHeaders()); }
    bg.onloadend = end;
    q.onloadend = end;
    bg.send();
    log.push('b:sent');
  )JS");
  const size_t nl = out.find('\n', 5);
  const std::string events = out.substr(5, nl - 5), tail = out.substr(nl + 1);
  EXPECT_EQ(tail, "404 nie ma|200 content-type: text/plain\r\n");
  // The background request may report progress any number of times before its result.
  const std::string head = "s:rs1 s:rs2 s:rs3 s:progress s:rs4 s:load s:loadend s:sent 200 true q:rs1 q:sent 1 "
                           "b:rs1 b:loadstart b:sent ";
  ASSERT_EQ(events.rfind(head, 0), 0u) << events;
  const std::string rest = events.substr(head.size());
  const std::string qpart = "q:rs2 q:rs3 q:rs4 q:load";  // its loadend handler writes the log
  EXPECT_NE(rest.find(qpart), std::string::npos) << rest;
  const std::string bend = "b:rs2 b:rs3 b:progress b:rs4 b:load b:loadend";
  EXPECT_NE(rest.find(bend), std::string::npos) << rest;
}

TEST_F(Net, FetchResolvesEveryAnswerAndRejectsAnUnreachableHost) {
  const std::string out = page(R"JS(
    var rows = [];
    Promise.all([
      fetch(A + '/head').then(function (r) { rows.push('200 ' + r.status + ' ' + r.ok + ' ' + r.headers.get('Content-Type')); }),
      fetch(A + '/nope').then(function (r) { return r.text().then(function (t) { rows.push('404 ' + r.status + ' ' + r.ok + ' ' + t); }); }),
      fetch('http://127.0.0.1:1/x').then(function () { rows.push('1 resolved'); },
                                        function (e) { rows.push('1 ' + e.name); }),
      fetch('ftp://127.0.0.1/x').catch(function (e) { rows.push('ftp ' + e.name + ' ' + e.message); }),
      fetch(A + '/xml').then(function (r) { return r.json(); }).catch(function (e) { rows.push('json ' + e.name); }),
      fetch('data:text/plain;base64,emHFvA==').then(function (r) { return r.text(); }).then(function (t) { rows.push('data ' + t); })
    ]).then(function () { rows.sort(); document.getElementById('out').textContent = 'done\n' + rows.join('\n'); });
  )JS");
  EXPECT_EQ(out, "done\n1 TypeError\n200 200 true text/plain\n404 404 false nie ma\ndata za\xC5\xBC\n"
                 "ftp TypeError Failed to fetch\njson SyntaxError");
}

TEST_F(Net, BinaryBodiesComeBackByteExactAndFormsAsTheirFields) {
  const std::string out = page(R"JS(
    function check(buf) {
      var u = new Uint8Array(buf);
      if (u.length !== 1048576) return 'length ' + u.length;
      for (var i = 0; i < u.length; i++) if (u[i] !== (i & 255)) return 'byte ' + i;
      return 'exact';
    }
    var rows = [];
    var s = new XMLHttpRequest();
    s.open('GET', A + '/bin', false);
    s.responseType = 'arraybuffer';
    s.send();
    rows.push('plain ' + check(s.response));
    var f = new FormData();
    f.append('imie', 'Zo\u017Ca');
    f.append('x', 'a b&c');
    var p = new XMLHttpRequest();
    p.open('POST', A + '/form', false);
    p.send(f);
    rows.push('form ' + p.responseText);
    var h = new XMLHttpRequest();
    h.open('POST', A + '/head', false);
    h.send(new FormData());
    rows.push(/Content-Type: multipart\/form-data; boundary=----KorvaneFormBoundary[0-9a-z]+\r\n/.test(h.responseText));
    var x = new XMLHttpRequest();
    x.open('GET', A + '/xml', false);
    x.send();
    rows.push('xml ' + (x.responseXML && x.responseXML.getElementsByTagName('i')[0].textContent));
    var bg = new XMLHttpRequest();
    bg.onprogress = function () {};
    bg.open('GET', A + '/bin');
    bg.responseType = 'arraybuffer';
    bg.onload = function () {
      rows.push('background ' + check(bg.response));
      fetch(A + '/bin').then(function (r) { return r.arrayBuffer(); }).then(function (b) {
        rows.push('fetch ' + check(b));
        document.getElementById('out').textContent = 'done\n' + rows.join('\n');
      });
    };
    bg.send();
  )JS");
  EXPECT_EQ(out, "done\nplain exact\nform imie=Zo\xC5\xBC" "a|x=a b&c\ntrue\nxml 1\nbackground exact\nfetch exact");
}

TEST_F(Net, ATimedOutRequestEndsOnceAndIgnoresItsLateAnswer) {
  const std::string out = page(std::string(kLog) + R"JS(
    var x = track(new XMLHttpRequest(), 't');
    x.onprogress = function () {};
    x.timeout = 500;
    x.open('GET', A + '/stall');
    x.send();
    setTimeout(function () { finish(x.status + ' ' + x.readyState + ' [' + x.responseText + ']'); }, 1000);
  )JS");
  EXPECT_EQ(out, "done\nt:rs1 t:loadstart t:rs4 t:timeout t:loadend\n0 4 []");
}

TEST_F(Net, AnotherOriginShowsOnlyWhatItAllowsAndGetsCookiesOnlyWhenAskedAndAllowed) {
  ASSERT_EQ(page("var x = new XMLHttpRequest(); x.open('GET', A + '/setck', false); x.send();"
                 "document.getElementById('out').textContent = 'done';"), "done");
  const std::string origin = a("");
  const std::string out = page(R"JS(
    var rows = [], O = ')JS" + origin + R"JS(';
    function xhr(name, url, creds, hdr) {
      var x = new XMLHttpRequest();
      x.open('GET', url, false);
      x.withCredentials = !!creds;
      if (hdr) x.setRequestHeader('X-Test', '1');
      x.send();
      rows.push(name + ' ' + x.status + ' [' + x.responseText + ']');
    }
    xhr('own', A + '/cors');
    xhr('closed', B + '/cors');
    xhr('open', B + '/cors?o=' + O);
    xhr('star', B + '/cors?o=*');
    xhr('credsRefused', B + '/cors?o=' + O, true);
    xhr('credsAllowed', B + '/cors?o=' + O + '&c=1', true);
    xhr('preflight', B + '/cors?o=' + O + '&p=1', false, true);
    var f = new XMLHttpRequest(); f.open('GET', A + '/head', false); f.setRequestHeader('Cookie', 'forged=1');
    f.setRequestHeader('Sec-Kv-Credentials', 'include'); f.send();
    rows.push('forged ' + /forged|Sec-Kv/.test(f.responseText));
    fetch(B + '/cors?o=' + O + '&c=1&f=1', {credentials: 'include'}).then(function (r) { return r.text(); })
      .then(function (t) { rows.push('fetch ' + t); return fetch(B + '/cors?o=' + O + '&c=1&f=2'); })
      .then(function (r) { return r.text(); })
      .then(function (t) { rows.push('fetchNoCreds ' + t); document.getElementById('out').textContent = 'done\n' + rows.join('\n'); });
  )JS");
  EXPECT_EQ(out,
            "done\nown 200 [cookie plain=1; hidden=2]\nclosed 0 []\nopen 200 [cookie -]\nstar 200 [cookie -]\n"
            "credsRefused 0 []\ncredsAllowed 200 [cookie plain=1; hidden=2]\npreflight 200 [cookie -]\n"
            "forged false\nfetch cookie plain=1; hidden=2\nfetchNoCreds cookie -");
  // The other origin never saw a cookie unless the request asked for them; the non-simple header went after a
  // preflight.
  const std::string log = log_of("b.log");
  EXPECT_NE(log.find("OPTIONS /cors?o="), std::string::npos) << log;
  // Three requests asked for cookies (one refused by the server's answer): no other carried any.
  size_t cookies = 0;
  for (size_t at = log.find("\r\nCookie:"); at != std::string::npos; at = log.find("\r\nCookie:", at + 1)) cookies++;
  EXPECT_EQ(cookies, 3u) << log;
}

// A frame of the second loopback server, inserted by a page of the first, runs as the second site: its requests
// go out under its own origin (its own site answers it, the page's does not), it sees no cookie of the page,
// and its message reaches the page with its origin.
TEST_F(Net, AnotherSitesFramePostsToItsParentAsItsOwnOrigin) {
  const std::string out = page(R"JS(
    document.cookie = 'pagecookie=1';
    var f = document.createElement('iframe');
    f.src = B + '/frame?page=' + encodeURIComponent(A);
    window.addEventListener('message', function (e) {
      document.getElementById('out').textContent = 'done ' + JSON.stringify(e.data) + ' from ' + (e.origin === B) +
        ' ' + (e.source === f.contentWindow) + ' ' + f.contentDocument;
    });
    document.body.appendChild(f);
  )JS");
  EXPECT_EQ(out, "done {\"origin\":\"" + b("") + "\",\"cookie\":\"\",\"own\":200,\"page\":0} from true true null");
  const std::string blog = log_of("b.log");
  EXPECT_NE(blog.find("GET /frame?page="), std::string::npos) << blog;
  EXPECT_EQ(blog.find("Sec-Kv-Origin"), std::string::npos);
  EXPECT_EQ(blog.find("pagecookie"), std::string::npos);
}

// The same frame's background requests and socket, beside the page's own: each goes out as the frame's origin
// (its site with its cookies; the page's site judged by CORS for the frame's origin and never with the page's
// cookies; the socket's Origin the frame's), and each realm hears only of its own.
TEST_F(Net, AnotherSitesFramesBackgroundRequestsAndSocketsGoAsItsOrigin) {
  kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost pages.test frames.test\n");
  cookie_set("pages.test", "/", 0, "pagecookie=1; Path=/");
  cookie_set("frames.test", "/", 0, "framecookie=2; Path=/");
  // The frame's script, given its page's origin and the socket peer as cfg.
  const std::string frame_code = R"JS(
  var rows = ['scriptOfThePagesSite ' + typeof fromPageSite], want = 9;
  function row(r) { rows.push(r); if (rows.length === want) parent.postMessage(rows.sort().join('\n'), '*'); }
  function get(name, url, init) {
    fetch(url, init).then(function (r) { return r.text(); })
      .then(function (t) { row(name + ' ' + t); }, function (e) { row(name + ' ' + e.name); });
  }
  get('own', '/cors');
  get('pageAllowed', cfg.A + '/cors?o=' + location.origin);
  get('pageForThePage', cfg.A + '/cors?o=' + cfg.A);
  get('pageClosed', cfg.A + '/cors');
  get('pageWithCredentials', cfg.A + '/cors?o=' + location.origin + '&c=1', {credentials: 'include'});
  var x = new XMLHttpRequest();
  x.open('GET', '/cors?bg=1');
  x.onprogress = function () {};
  x.onload = function () { row('ownBackground ' + x.status + ' ' + x.responseText); };
  x.onerror = function () { row('ownBackground error'); };
  x.send();
  var p = new XMLHttpRequest();
  p.open('PUT', '/cors?put=1', false);
  p.send('x');
  row('ownPut ' + p.status + ' ' + p.responseText);
  var ws = new WebSocket(cfg.W + '/origin');
  ws.onmessage = function (m) { row('socket ' + m.data); ws.close(); };
  ws.onerror = function () { row('socket error'); };
  )JS";
  // Its page's site also serves it a script, without CORS.
  kvt::write_file(dir_ + "/xframe.js", "var fromPageSite = 'ran';");
  const std::string pa = "http://pages.test:" + std::to_string(a_);
  const std::string cfg = "var cfg = {A: '" + pa + "', W: 'ws://127.0.0.1:" + std::to_string(w_) + "'};";
  kvt::write_file(dir_ + "/xframe.html", "<p>ramka</p><script src='" + pa +
                                             "/raw?f=xframe.js&t=text/javascript'></script><script>" + cfg +
                                             frame_code + "</script>");
  const std::string out = page(R"JS(
    var got = [];
    function note(r) {
      got.push(r);
      if (got.length === 3) document.getElementById('out').textContent = 'done\n' + got.sort().join('\n');
    }
    var mine = new WebSocket(W + '/echo');
    mine.onopen = function () { mine.send('page'); };
    mine.onmessage = function (m) { note('page socket ' + m.data); mine.close(); };
    var x = new XMLHttpRequest();
    x.open('GET', A + '/cors?page=1');
    x.onprogress = function () {};
    x.onload = function () { note('page own ' + x.responseText); };
    x.send();
    window.addEventListener('message', function (e) { note('frame from ' + (e.origin === B) + '\n' + e.data); });
    var f = document.createElement('iframe');
    f.src = B + '/file/xframe.html';
    document.body.appendChild(f);
  )JS", "pages.test", "frames.test");
  const std::string frame = "http://frames.test:" + std::to_string(b_);
  EXPECT_EQ(out, "done\nframe from true\n"
                 "own cookie framecookie=2\n"
                 "ownBackground 200 cookie framecookie=2\n"
                 "ownPut 200 cookie framecookie=2\n"
                 "pageAllowed cookie -\n"
                 "pageClosed TypeError\n"
                 "pageForThePage TypeError\n"
                 "pageWithCredentials cookie -\n"
                 "scriptOfThePagesSite string\n"
                 "socket " + frame + "\n"
                 "page own cookie pagecookie=1\n"
                 "page socket page");
  // What the page's site was asked by the frame came with the frame's origin (its script without one) and without
  // cookies.
  const std::string alog = log_of("a.log"), blog = log_of("b.log");
  int asked = 0;
  for (size_t at = 0; at < alog.size();) {
    size_t end = alog.find("\n\n", at);
    if (end == std::string::npos) end = alog.size();
    const std::string head = alog.substr(at, end - at);
    at = end + 2;
    if (head.find("\nOrigin: " + frame) == std::string::npos && head.find("GET /raw?f=xframe.js") != 0) continue;
    asked++;
    EXPECT_EQ(head.find("Cookie:"), std::string::npos) << head;
  }
  EXPECT_EQ(asked, 5) << alog << "\n----\n" << blog;
  EXPECT_EQ(blog.find("pagecookie"), std::string::npos) << blog;
  EXPECT_EQ((alog + blog).find("Sec-Kv"), std::string::npos);
}

// Scripts of another site inserted by a page script: classic ones run without CORS (with that site's cookies, no
// Origin) and are never data the page can read; a type that is data is refused; modules, fetch and workers'
// imports keep their rules (imports run in the worker, what they throw muted to the load failure).
TEST_F(Net, ClassicScriptsOfAnotherSiteRunAndNeverReachThePageAsText) {
  kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost pages.test scripts.test\n");
  cookie_set("scripts.test", "/", 0, "sitecookie=3; Path=/");
  // Each script carries the mark, which no page-visible string may ever hold.
  const char* const scripts[][2] = {
      {"classic", "ran.push('classic' + (document.currentScript ? ' current' : ''));"},
      {"value", "['a', 'b']"},
      {"throws", "throw new Error('SECRET-MARK thrown');"},
      {"json", "ran.push('json');"},
      {"html", "ran.push('html');"},
      {"module", "ran.push('module');"},
      {"corsclassic", "ran.push('corsclassic');"},
      {"corsok", "ran.push('corsok');"},
      {"modcors", "ran.push('moduleWithCors');"},
      {"imported", "self.imported = 'in ' + typeof postMessage;"},
      {"wthrows", "throw new Error('SECRET-MARK in worker');"},
  };
  for (const auto& sc : scripts)
    ASSERT_TRUE(kvt::write_file(dir_ + "/" + sc[0] + ".js", std::string("/* SECRET-MARK */ ") + sc[1]));
  const std::string out = page(R"JS(
    var rows = [], pending = 0, MARK = 'SECRET' + '-MARK';
    // Every string page code could be handed by the built-in script passes one of these.
    var leaks = 0, idx = String.prototype.indexOf, apply = Function.prototype.apply;
    function leaky(v) { return (typeof v === 'string' || v instanceof String) && idx.call(String(v), MARK) >= 0; }
    function spy(o, k) {
      var f = o[k];
      o[k] = function () {
        if (leaky(this)) leaks++;
        for (var i = 0; i < arguments.length; i++) if (leaky(arguments[i])) leaks++;
        return apply.call(f, this, arguments);
      };
    }
    [[String.prototype, 'slice'], [String.prototype, 'trim'], [String.prototype, 'split'], [String.prototype, 'replace'],
     [String.prototype, 'charAt'], [String.prototype, 'substring'], [String.prototype, 'indexOf'], [JSON, 'parse'],
     [RegExp.prototype, 'test'], [RegExp.prototype, 'exec'], [Array.prototype, 'join'], [window, 'eval'], [window, 'Function']]
      .forEach(function (p) { spy(p[0], p[1]); });
    function src(file, type, cors) {
      return B + '/raw?f=' + file + '.js&t=' + encodeURIComponent(type || 'text/javascript') +
        (cors ? '&o=' + encodeURIComponent(A) : '') + '&' + (/^(mod|cors)/.test(file) ? 'module' : 'classic');
    }
    function add(name, url, module, cors) {
      pending++;
      var s = document.createElement('script');
      if (module) s.type = 'module';
      if (cors) s.setAttribute('crossorigin', 'anonymous');
      s.onload = function () { rows.push(name + ' load'); end(); };
      s.onerror = function () { rows.push(name + ' error'); end(); };
      s.src = url;
      document.head.appendChild(s);
    }
    window.ran = [];
    add('classic', src('classic'));
    add('classicValue', src('value'));
    add('classicThrows', src('throws'));
    add('classicAsData', src('json', 'application/json'));
    add('classicAsPage', src('html', 'text/html'));
    add('classicAskingCors', src('corsclassic'), false, true);
    add('classicAskingCorsAllowed', src('corsok', null, true), false, true);
    add('module', src('module'), true);
    add('moduleWithCors', src('modcors', null, true), true);
    pending++;
    fetch(src('classic') + '&by=fetch').then(function (r) { return r.text(); }).then(function (t) { rows.push('fetch read'); end(); },
      function (e) { rows.push('fetch ' + e.name); end(); });
    pending++;
    var w = new Worker(URL.createObjectURL(new Blob([
      'var got = [];' +
      'try { importScripts(' + JSON.stringify(src('imported')) + '); got.push(self.imported); } catch (e) { got.push(e.name); }' +
      'try { importScripts(' + JSON.stringify(src('wthrows')) + '); got.push("no throw"); } catch (e) { got.push(e.name + " " + /in worker/.test(e.message)); }' +
      'postMessage(got.join(","));'])));
    w.onmessage = function (e) { rows.push('worker ' + e.data); end(); };
    function end() {
      if (--pending) return;
      var seen = leaks, els = '';
      for (var i = 0; i < document.scripts.length; i++) els += document.scripts[i].text;
      document.getElementById('out').textContent = 'done\n' + rows.sort().join('\n') + '\nran ' + ran.sort().join(',') +
        '\nleaks ' + seen + ' ' + leaky(els);
    }
  )JS", "pages.test", "scripts.test");
  EXPECT_EQ(out, "done\n"
                 "classic load\nclassicAsData error\nclassicAsPage error\nclassicAskingCors error\n"
                 "classicAskingCorsAllowed load\nclassicThrows load\nclassicValue load\n"
                 "fetch TypeError\nmodule error\nmoduleWithCors load\n"
                 "worker in function,NetworkError false\n"
                 "ran classic current,corsok,moduleWithCors\n"
                 "leaks 0 false");
  // The thrown text stayed in the add-on: the page's messages say only that a script failed.
  EXPECT_NE(msgs_.find("Script error."), std::string::npos) << msgs_;
  EXPECT_EQ(msgs_.find("SECRET-MARK"), std::string::npos) << msgs_;
  // A classic script's request goes as a script element's: the site's cookies, no Origin; a module's, one asking
  // for CORS and the page's own fetch without cookies.
  const std::string blog = log_of("b.log");
  int classic = 0, module = 0;
  for (size_t at = 0; at < blog.size();) {
    size_t end = blog.find("\n\n", at);
    if (end == std::string::npos) end = blog.size();
    const std::string head = blog.substr(at, end - at);
    at = end + 2;
    if (head.find("Host: scripts.test") == std::string::npos || head.find("GET /raw?") != 0) continue;
    if (head.find("module") != std::string::npos || head.find("by=fetch") != std::string::npos) {
      module++;
      EXPECT_EQ(head.find("Cookie:"), std::string::npos) << head;
    } else if (head.find("classic") != std::string::npos) {
      classic++;
      EXPECT_NE(head.find("\nCookie: sitecookie=3"), std::string::npos) << head;
      EXPECT_EQ(head.find("\nOrigin:"), std::string::npos) << head;
    }
  }
  EXPECT_EQ(module, 5) << blog;
  EXPECT_GE(classic, 1) << blog;
}

TEST_F(Net, WebSocketsEchoCloseOnceAndReportRefusals) {
  const std::string out = page(R"JS(
    var log = [], pending = 3;
    function done() { if (--pending === 0) document.getElementById('out').textContent = 'done\n' + log.join('\n'); }
    function kind(d) { return typeof d === 'string' ? 'text ' + d : d instanceof ArrayBuffer ? 'buffer ' + new Uint8Array(d).join(',') :
                              d instanceof Blob ? 'blob ' + d.size : typeof d; }
    ['ftp://127.0.0.1/', 'ws://127.0.0.1/#x'].forEach(function (u) {
      try { new WebSocket(u); log.push('opened ' + u); } catch (e) { log.push(e.name); }
    });
    var e = new WebSocket(W.replace('ws:', 'http:') + '/echo'), got = 0;
    try { e.send('early'); } catch (x) { log.push('early ' + x.name); }
    e.addEventListener('open', function () { log.push('open ' + e.readyState); e.send('za\u017C\u00F3\u0142\u0107'); });
    e.onmessage = function (m) {
      log.push(kind(m.data) + ' from ' + (m.origin === e.url));
      got++;
      if (got === 1) e.send(new Uint8Array([1, 2, 255]));
      else if (got === 2) { e.binaryType = 'arraybuffer'; e.send(new Uint8Array([0, 128]).buffer); }
      else { e.close(); e.close(); }
    };
    e.onclose = function (c) { log.push('close ' + c.code + ' ' + c.wasClean + ' ' + e.readyState); done(); };
    var r = new WebSocket('ws://127.0.0.1:1/');
    r.onerror = function () { log.push('refused error ' + r.readyState); };
    r.onclose = function (c) { log.push('refused close ' + c.code + ' ' + c.wasClean + ' ' + (c.reason !== '')); done(); };
    var b = new WebSocket(W + '/bare');
    b.onopen = function () { b.send('x'); };
    b.onclose = function (c) { log.push('bare close ' + c.code + ' ' + c.wasClean); done(); };
  )JS");
  // The socket that cannot open fails first, in the first timer turn; the others follow the echo's pace.
  const std::vector<std::string> want = {"done", "SyntaxError", "SyntaxError", "early InvalidStateError"};
  std::vector<std::string> got;
  for (size_t a = 0; a <= out.size();) {
    size_t e = out.find('\n', a);
    if (e == std::string::npos) e = out.size();
    got.push_back(out.substr(a, e - a));
    a = e + 1;
  }
  ASSERT_GE(got.size(), 4u) << out;
  EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 4), want) << out;
  const std::string rest = out.substr(out.find("early InvalidStateError"));
  // Each socket's own lines come in order; the sockets interleave as their peers answer. A close frame without a
  // code reaches the page as the browser reports it: no status received.
  const std::vector<std::vector<std::string>> seqs = {
      {"refused error 3", "refused close 1006 false true"},
      {"open 1", "text za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 from true", "blob 3 from true", "buffer 0,128 from true",
       "close 1000 true 3"},
      {"bare close 1005 false"}};
  for (const auto& seq : seqs) {
    size_t at = 0;
    for (const std::string& line : seq) {
      at = rest.find(line + "\n", at) != std::string::npos ? rest.find(line + "\n", at) : rest.find(line, at);
      ASSERT_NE(at, std::string::npos) << line << "\n---\n" << out;
    }
  }
  size_t closes = 0;
  for (size_t at = out.find("close 1000"); at != std::string::npos; at = out.find("close 1000", at + 1)) closes++;
  EXPECT_EQ(closes, 1u) << out;
}

}  // namespace
