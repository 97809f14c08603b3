// Brimlox running pages from real loopback servers: the test plays the browser, fetching the page and its
// scripts with the browser's HTTP client and serving the add-on's network requests with it too.
#include <gtest/gtest.h>
#include <proto/exec.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/zone.h"
#include "host/src/dos_internal.h"
#include "net/http.h"
#include "support/addon_driver.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// The parameter picks which server a test talks to. Both serve the same directory and are started
// once, so each test runs against Python's http.server and nginx with identical files.
class AddonPages : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    www_ = new std::string(kvt::tmpdir("www"));
    const std::string& w = *www_;
    kvt::run({"/bin/mkdir", "-p", w + "/js", w + "/mod/lib"});
    // The load listener joins the log, so its alert shows the order in which the scripts ran.
    kvt::write_file(w + "/index.html",
                    "<html><head><script>var log = ['inline'];"
                    "addEventListener('load', function () { alert(log.join()) })</script>\n"
                    "<script src=\"js/ext1.js\"></script>\n<script type=\"module\" src=\"mod/m.js\"></script>\n"
                    "<script src=\"/js/ext2.js\"></script></head>\n<body><p>strona</p>"
                    "<script type=\"module\">import { a } from './mod/lib/a.js'; log.push('inline module:' + a)"
                    "</script></body></html>\n");
    kvt::write_file(w + "/js/ext1.js", "log.push('ext1');\n");
    kvt::write_file(w + "/js/ext2.js", "log.push('ext2');\n");
    // The query and fragment make this a different address from the one the inline module in
    // index.html imports, though both lead to the same file.
    kvt::write_file(w + "/mod/m.js", "import { a } from './lib/a.js?v=2#x';\nlog.push('m:' + a);\n");
    kvt::write_file(w + "/mod/lib/a.js", "import { b } from '../b.js';\nexport const a = 'a' + b;\n");
    kvt::write_file(w + "/mod/b.js", "export const b = 'b';\n");
    // No nope.js is ever written, so both servers answer the import with 404.
    kvt::write_file(w + "/missing.html", "<script type=module>import { x } from './nope.js';</script>\n");
    // The high bytes are not valid UTF-8, so any recoding on the way through the add-on would
    // change them.
    kvt::write_file(w + "/latin1.html",
                    "<html><body><p>Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1</p>"
                    "<script>document.write('<b>ok</b>')</script></body></html>\n");
    // The synchronous request comes before the endless loop, which gives the test a moment to act
    // while the script is running.
    kvt::write_file(w + "/loop.html",
                    "<script>var x = new XMLHttpRequest(); x.open('GET', 'js/ext1.js', false); x.send(); for (;;) {}"
                    "</script>\n");

    // preact and its string renderer as ES modules (tests/fixtures/addon/preact-gen makes them).
    kvt::run({"/bin/cp", "-r", kvt::src("tests/fixtures/addon/preact"), w + "/preact"});
    // The content of xmp is raw text, so the rendered markup is not parsed into elements and can
    // be compared as a string.
    kvt::write_file(w + "/preact.html",
                    "<html><body><script type=\"module\">import { page } from './preact/app.mjs';"
                    "document.write('<xmp>' + page() + '</xmp>')</script></body></html>");
    py_port_ = kvt::free_port();
    py_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_server(*py_, {kvt::python(), "-m", "http.server", std::to_string(py_port_), "--bind",
                                         "127.0.0.1", "--directory", w},
                                  py_port_));
    ng_port_ = kvt::free_port();
    ng_ = new kvt::Proc();
    const std::string nd = kvt::tmpdir("nginx");
    // The text closes one block more than it opens, so it has to follow an opening part that
    // spawn_nginx puts in front.
    ASSERT_TRUE(kvt::spawn_nginx(*ng_, nd,
                                 "types { text/html html; text/javascript js; }\n"
                                 "server { listen 127.0.0.1:" + std::to_string(ng_port_) + "; root " + w + "; } }\n",
                                 ng_port_));
    ASSERT_NE(kvt::addon_start(), nullptr);
  }
  static void TearDownTestSuite() {
    EXPECT_TRUE(kvt::addon_quit());
    http_pool_flush();
    delete py_;
    delete ng_;
    delete www_;
  }
  void SetUp() override { zone_ = zone_create("strona", 0); }
  void TearDown() override {
    // fetch notes each body it returns, and they are given back before the zone they came from is
    // destroyed.
    for (auto& b : bodies_) zone_free(b);
    zone_destroy(zone_);
  }

  std::string base() const {
    return "http://127.0.0.1:" + std::to_string(std::string(GetParam()) == "nginx" ? ng_port_ : py_port_);
  }

  // The browser's fetch of a page or script.
  std::string fetch(const std::string& url) {
    FetchResult fr;
    memset(&fr, 0, sizeof fr);
    // Anything but a 200 with a body gives an empty string, so a script that is not found becomes
    // an empty text. serve differs and passes the status on.
    if (http_get(zone_, url.c_str(), &fr, 8 << 20, nullptr, nullptr) != 1 || fr.status != 200 || !fr.body) return {};
    bodies_.push_back(fr.body);
    return std::string(fr.body, fr.length);
  }

  // Serves the add-on's network requests the way the browser does: GETs through the HTTP client.
  static void serve(JsNetRequest& nr) {
    // The zone lives for one request, so the body has to be copied before it is destroyed.
    Zone* z = zone_create("js-net", 0);
    FetchResult fr;
    memset(&fr, 0, sizeof fr);
    // Other methods and failed transfers leave nr as it came. A 404 counts as a completed
    // transfer: ok is 1 and the status tells the add-on, which the missing module test relies on.
    if (!strcmp(nr.method, "GET") && http_get(z, nr.url, &fr, 8 << 20, nullptr, nullptr) == 1) {
      nr.ok = 1;
      nr.status = fr.status;
      snprintf(nr.ctype, sizeof nr.ctype, "%s", fr.content_type);
      if (fr.body) {
        // The reply is a separate exec allocation that nothing here frees; it goes to the receiver
        // with nr. The extra byte holds a terminating zero that reply_len does not count.
        nr.reply_body = static_cast<char*>(AllocVec(ULONG(fr.length + 1), MEMF_ANY));
        memcpy(nr.reply_body, fr.body, fr.length);
        nr.reply_body[fr.length] = '\0';
        nr.reply_len = fr.length;
      }
    }
    zone_destroy(z);
  }

  // The request owns none of the page data. It points into html, refs, texts and the members url_
  // and srcs_, so the caller keeps its three alive until the send is over, and a second call may
  // come only when the first request is finished.
  JsRequest* run_page(const std::string& path, const std::string& html, const std::vector<std::string>& srcs,
                      std::vector<ScriptRef>& refs, std::vector<std::string>& texts) {
    texts.clear();
    refs.clear();
    // The names are copied into a member because srcs may be a temporary that dies when this call
    // returns, while the references still point at the names.
    srcs_ = srcs;
    // A leading slash means the server's root. Other names are joined to the root too, which is
    // right because the pages used here lie in it.
    for (const auto& s : srcs_) texts.push_back(fetch(s[0] == '/' ? base() + s : base() + "/" + s));
    // A second loop, run once texts is complete: growing the vector moves its strings, and
    // pointers taken earlier could then dangle.
    for (size_t i = 0; i < srcs_.size(); i++)
      refs.push_back({srcs_[i].c_str(), texts[i].c_str(), int64_t(texts[i].size())});
    url_ = base() + path;
    JsRequest* rq = kvt::addon_request(JS_CMD_RUN);
    rq->html = html.c_str();
    rq->html_len = html.size();
    rq->url = url_.c_str();
    // Taken after the last push_back, since growing refs would move the array.
    rq->scripts = refs.data();
    rq->script_count = int32_t(refs.size());
    rq->config.mem_limit = 32 << 20;
    rq->config.time_limit = 90000;
    return rq;
  }

  static std::string* www_;
  static int py_port_, ng_port_;
  static kvt::Proc *py_, *ng_;
  Zone* zone_ = nullptr;
  std::vector<char*> bodies_;
  std::string url_;
  std::vector<std::string> srcs_;  // what the script references point at
};

std::string* AddonPages::www_;
int AddonPages::py_port_, AddonPages::ng_port_;
kvt::Proc *AddonPages::py_, *AddonPages::ng_;

TEST_P(AddonPages, InlineExternalAndModuleScriptsRunInPageOrder) {
  kvt::AddonDriver d(serve);
  const std::string html = fetch(base() + "/index.html");
  ASSERT_FALSE(html.empty());
  std::vector<ScriptRef> refs;
  std::vector<std::string> texts;
  JsRequest* rq = run_page("/index.html", html, {"js/ext1.js", "mod/m.js", "/js/ext2.js"}, refs, texts);
  ASSERT_TRUE(d.send(rq));
  EXPECT_EQ(rq->ok, 1);
  // Modules run at their place in the page here: m comes before ext2 and is not put off until the
  // document is parsed. The ab is the a of lib/a.js joined to the b of b.js.
  EXPECT_STREQ(rq->result.alerts, "inline,ext1,m:ab,ext2,inline module:ab");
  EXPECT_EQ(rq->result.errors, 0);
  // Two inline scripts, two external ones and mod/m.js; imported modules are not counted.
  EXPECT_EQ(rq->result.scripts, 5);
  // lib/a.js is fetched twice, since its two addresses differ by the query, and b.js once, because
  // both copies resolve it to the same address. mod/m.js came with the request.
  EXPECT_EQ(d.served(), 3) << "the imports came through the service port";
  ASSERT_NE(rq->result.html, nullptr);
  EXPECT_NE(strstr(rq->result.html, "<p>strona</p>"), nullptr);
  kvt::addon_free(rq);
}

TEST_P(AddonPages, TheSecondRunOfAPageLoadsTheCachedBytecode) {
  const std::string dir = kvt::tmpdir(std::string("bc-") + GetParam()), log = dir + "/Korvane-js.log";
  char bcdir[4096], logname[4096];
  // The add-on takes Amiga path names, so the host paths are converted first.
  ASSERT_TRUE(kvh_dos_amiga_name(dir.c_str(), bcdir, sizeof bcdir));
  ASSERT_TRUE(kvh_dos_amiga_name(log.c_str(), logname, sizeof logname));
  kvt::AddonDriver d(serve);
  const std::string html = fetch(base() + "/index.html");
  std::vector<ScriptRef> refs;
  std::vector<std::string> texts;
  // Counts the word in the whole log from its start, and a log that cannot be read counts as 0.
  // Both rounds write to the same log, so a total that stays at 1 after the second means the
  // cached bytecode was used.
  auto compiles = [&] {
    std::string t;
    kvt::read_file(log, t);
    int n = 0;
    for (size_t at = t.find("kompilacja"); at != std::string::npos; at = t.find("kompilacja", at + 1)) n++;
    return n;
  };
  for (int round = 0; round < 2; round++) {
    JsRequest* rq = run_page("/index.html", html, {"js/ext1.js", "mod/m.js", "/js/ext2.js"}, refs, texts);
    rq->config.bcdir = bcdir;
    rq->config.log_path = logname;
    ASSERT_TRUE(d.send(rq));
    EXPECT_STREQ(rq->result.alerts, "inline,ext1,m:ab,ext2,inline module:ab");
    EXPECT_EQ(compiles(), 1) << "round " << round << ": only the first run compiles the built-in script";
    kvt::addon_free(rq);
  }
  std::string t;
  kvt::read_file(log, t);
  EXPECT_NE(t.find("  modul: " + base() + "/mod/lib/a.js, "), std::string::npos) << t;
  // The import written with ?v=2#x was logged in both rounds, so its query would show up here if
  // it were kept.
  EXPECT_EQ(t.find("v=2"), std::string::npos) << "module addresses are logged without query and fragment";
}

TEST_P(AddonPages, AModuleAnswered404Throws) {
  kvt::AddonDriver d(serve);
  const std::string html = fetch(base() + "/missing.html");
  std::vector<ScriptRef> refs;
  std::vector<std::string> texts;
  JsRequest* rq = run_page("/missing.html", html, {}, refs, texts);
  ASSERT_TRUE(d.send(rq));
  // The relative import is resolved against the page's address, and the message carries the full
  // result.
  EXPECT_EQ(std::string(rq->result.message), "JS: ReferenceError: could not load module '" + base() + "/nope.js'");
  kvt::addon_free(rq);
}

TEST_P(AddonPages, ALatin1PageComesBackByteIdentical) {
  kvt::AddonDriver d(serve);
  const std::string html = fetch(base() + "/latin1.html");
  std::vector<ScriptRef> refs;
  std::vector<std::string> texts;
  JsRequest* rq = run_page("/latin1.html", html, {}, refs, texts);
  ASSERT_TRUE(d.send(rq));
  ASSERT_NE(rq->result.html, nullptr);
  // Built from pointer and length so that the whole reply is compared. The parser adds the head,
  // the script gives way to what it wrote, and the newline after the closing html tag ends up
  // inside the body.
  EXPECT_EQ(std::string(rq->result.html, rq->result.html_len),
            "<html><head></head><body><p>Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1</p><b>ok</b>\n</body></html>");
  kvt::addon_free(rq);
}

TEST_P(AddonPages, ALoopStopsAtTheTimeLimitAndAtTheAbortWord) {
  const std::string html = fetch(base() + "/loop.html");
  std::vector<ScriptRef> refs;
  std::vector<std::string> texts;
  {
    kvt::AddonDriver d(serve);
    JsRequest* rq = run_page("/loop.html", html, {}, refs, texts);
    // Replaces the 90000 set by run_page, so the endless loop is ended by the time limit with no
    // abort word set.
    rq->config.time_limit = 500;
    ASSERT_TRUE(d.send(rq));
    EXPECT_EQ(rq->ok, 0);
    EXPECT_EQ(rq->result.aborted, 1);
    kvt::addon_free(rq);
  }
  // Made before the driver because the callback needs rq. This run keeps the long limit, so it is
  // the abort word that ends it.
  JsRequest* rq = run_page("/loop.html", html, {}, refs, texts);
  kvt::AddonDriver d([&](JsNetRequest& nr) {
    // The reply is filled in first, so the script gets its answer and goes on to the loop. The
    // word is stored atomically because the add-on reads it while this side writes.
    serve(nr);
    __atomic_store_n(&rq->abort, 1, __ATOMIC_RELAXED);  // Stop pressed while the page runs
  });
  ASSERT_TRUE(d.send(rq));
  EXPECT_EQ(rq->ok, 0);
  EXPECT_EQ(rq->result.aborted, 1);
  kvt::addon_free(rq);
}

TEST_P(AddonPages, PreactRendersTheStringNodeRenders) {
  kvt::AddonDriver d(serve);
  const std::string html = fetch(base() + "/preact.html");
  std::vector<ScriptRef> refs;
  std::vector<std::string> texts;
  JsRequest* rq = run_page("/preact.html", html, {}, refs, texts);
  ASSERT_TRUE(d.send(rq));
  EXPECT_EQ(rq->result.errors, 0) << rq->result.message;
  ASSERT_NE(rq->result.html, nullptr);
  const std::string out(rq->result.html, rq->result.html_len);
  // Raw text comes back byte for byte.
  const size_t a = out.find("<xmp>"), b = out.find("</xmp>");
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  std::string want;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/addon/preact/expected.html"), want));
  // The 5 skips the opening tag itself. Taking the first xmp works because the script, whose
  // source also contains the tag, is not part of the returned page.
  EXPECT_EQ(out.substr(a + 5, b - a - 5), want);
  EXPECT_EQ(d.served(), 3) << "app, preact and the renderer came as modules";
  kvt::addon_free(rq);
}

INSTANTIATE_TEST_SUITE_P(Servers, AddonPages, ::testing::Values("python", "nginx"));

}  // namespace
