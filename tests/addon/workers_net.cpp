// Workers and their imported scripts loaded over the browser's own network service from nginx: what a worker of
// the page's origin runs, what a missing script or another origin's gives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "addon/js_plugin_amiga.h"
#include "base/governor.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"
#include "support/addon_driver.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// The text of the element with id "out" in a page output (the page writes no markup characters).
std::string out_of(const JsRequest* rq) {
  if (!rq->result.html) return "";
  const std::string h(rq->result.html, rq->result.html_len);
  const size_t at = h.find(" id=\"out\""), g = at == std::string::npos ? at : h.find('>', at);
  return g == std::string::npos ? "" : h.substr(g + 1, h.find("</", g) - g - 1);
}

class WorkerNet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
    const std::string d = kvt::tmpdir("workers_net");
    ASSERT_EQ(mkdir((d + "/www").c_str(), 0755), 0);
    // OTHER is the page's global, read through the worker's scope.
    ASSERT_TRUE(kvt::write_file(d + "/www/w.js", R"JS(importScripts('lib.js');
postMessage('lib ' + libValue + ' from ' + location.href.slice(location.href.lastIndexOf('/')));
try { importScripts('gone.js'); } catch (e) { postMessage('gone.js ' + e.name); }
try { importScripts(OTHER + '/theirs.js'); postMessage('other ' + theirValue); } catch (e) { postMessage('other ' + e.name); }
onmessage = function (e) { postMessage('echo ' + e.data); };
)JS"));
    ASSERT_TRUE(kvt::write_file(d + "/www/lib.js", "var libValue = 'ok';\n"));
    ASSERT_TRUE(kvt::write_file(d + "/www/theirs.js", "var theirValue = 'theirs';\n"));
    a_ = kvt::free_port();
    b_ = kvt::free_port();
    ng_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_nginx(*ng_, d,
                                 "types { application/javascript js; }\n"
                                 "server { listen 127.0.0.1:" + std::to_string(a_) + "; root " + d + "/www; }\n"
                                 "server { listen 127.0.0.1:" + std::to_string(b_) + "; root " + d + "/www; } }\n",
                                 a_));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete ng_;
  }
  void SetUp() override {
    plug_reset();
    ASSERT_EQ(br_init(&br_, 1), 1);
    cache_config("PROGDIR:Cache", 64u << 20, 1);
    cache_clear();
    cookie_enable(1);
    tab_ = br_new_tab(&br_, "about:blank");
    ASSERT_NE(tab_, nullptr);
    snprintf(tab_->url, sizeof tab_->url, "%s", a("/page").c_str());
    br_.script_owner = tab_->id;
    ASSERT_NE(kvt::addon_start(), nullptr);
    driver_ = new kvt::AddonDriver([this](JsNetRequest& nr) {
      char* out = nullptr;
      uint64_t n = 0;
      nr.ok = br_js_net(&br_, nr.method, nr.url, nr.body, nr.body_len, nr.headers ? nr.headers : "", &nr.status,
                        nr.ctype, int(sizeof nr.ctype), &out, &n);
      nr.reply_body = out;
      nr.reply_len = n;
    });
  }
  void TearDown() override {
    delete driver_;
    EXPECT_TRUE(kvt::addon_quit());
    br_shutdown(&br_);
  }
  static std::string a(const std::string& p) { return "http://127.0.0.1:" + std::to_string(a_) + p; }
  static std::string b(const std::string& p) { return "http://127.0.0.1:" + std::to_string(b_) + p; }
  // Runs a page of origin a through the add-on program; its #out after the page's timers.
  std::string page(const std::string& script) {
    const std::string html = "<p id=out></p><script>var A = '" + a("") + "', B = '" + b("") + "', log = [];\n" +
                             script +
                             "\nsetTimeout(function () { document.getElementById('out').textContent = log.join('|'); },"
                             " 1500);</script>";
    const std::string url = a("/page");
    JsRequest* run = kvt::addon_request(JS_CMD_RUN);
    run->html = html.c_str();
    run->html_len = html.size();
    run->url = url.c_str();
    run->config.mem_limit = 64 << 20;
    run->config.time_limit = 60000;
    run->config.vw = 800;
    EXPECT_TRUE(driver_->send(run));
    const std::string out = out_of(run);
    kvt::addon_free(run);
    return out;
  }
  static inline int a_ = 0, b_ = 0;
  static inline kvt::Proc* ng_ = nullptr;
  Browser br_{};
  Tab* tab_ = nullptr;
  kvt::AddonDriver* driver_ = nullptr;
};

// Workers of the page's origin load; another site's worker fails, while another site's script a worker imports
// runs in it, as browsers do.
TEST_F(WorkerNet, ScriptsOfThePagesOriginLoadOtherSitesImportsRunAndTheirWorkersFail) {
  const std::string out = page(R"JS(
    var OTHER = B;
    var w = new Worker('/w.js');
    w.onmessage = function (e) { log.push(e.data); if (/^other/.test(e.data)) w.postMessage('hi'); };
    w.onerror = function (e) { log.push('error ' + e.message); };
    var missing = new Worker(A + '/none.js');
    missing.onerror = function (e) { log.push('none.js ' + e.type); };
    var foreign = new Worker(B + '/w.js');
    foreign.onerror = function (e) { log.push('foreign ' + e.type); };
    foreign.onmessage = function (e) { log.push('foreign ran ' + e.data); };
  )JS");
  EXPECT_EQ(out, "none.js error|foreign error|lib ok from /w.js|gone.js NetworkError|other theirs|echo hi");
}

}  // namespace
