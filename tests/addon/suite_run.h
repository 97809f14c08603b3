// The library suite's pages as the browser runs them, for the suite's tests and its benchmark: the page with the
// suite's prelude, its external scripts fetched beforehand and handed over in page order, the fixture directory
// served to its requests.
#pragma once
#include <regex>
#include <string>
#include <vector>

#include "addon/file_bridge.h"
#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace kvt {

inline const std::string kSuiteDir = KV_SOURCE_DIR "/tests/fixtures/addon/suite";

// The page as both sides run it (keep in step with page() in the suite's gen.js).
inline std::string suite_page(const std::string& name) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>" + read_fixture(kSuiteDir + "/prelude.js") +
         "</script></head><body>" + read_fixture(kSuiteDir + "/pages/" + name + ".html") +
         "<pre id=out></pre></body></html>";
}

// One page run; its session is kept for events until the record goes.
struct SuiteRun {
  JsConfig cfg{};
  JsResult r{};
  JsSession* s = nullptr;
  std::vector<std::string> urls, texts;
  std::vector<ScriptRef> refs;
  ~SuiteRun() {
    js_session_free(s);
    js_result_free(&r);
  }
  std::string out() const {
    if (!r.html) return "";
    const std::string h(r.html, r.html_len);
    const size_t a = h.find(" id=\"out\""), g = a == std::string::npos ? a : h.find('>', a);
    return g == std::string::npos ? "" : kvt::page_detail::unescape(h.substr(g + 1, h.find("</pre>", g) - g - 1));
  }
  bool run(const std::string& name, const char* bcdir = nullptr) {
    kvt::FileBridge::dir = kSuiteDir;
    cfg.mem_limit = 256 << 20;
    cfg.time_limit = 60000;
    cfg.clock = kvt::page_detail::test_clock;
    cfg.net = kvt::FileBridge::serve;
    cfg.bcdir = bcdir;
    const std::string html = suite_page(name);
    const std::regex src("<script src=\"\\.\\./([^\"]+)\"></script>");
    for (std::sregex_iterator it(html.begin(), html.end(), src), end; it != end; ++it) {
      urls.push_back("../" + (*it)[1].str());
      texts.push_back(read_fixture(kSuiteDir + "/" + (*it)[1].str()));
    }
    for (size_t i = 0; i < urls.size(); i++) refs.push_back({urls[i].c_str(), texts[i].c_str(), int64_t(texts[i].size())});
    const std::string url = "http://127.0.0.1/pages/" + name + ".html";
    s = js_session(html.data(), html.size(), url.c_str(), refs.data(), int(refs.size()), &cfg, &r);
    return s != nullptr;
  }
};

}  // namespace kvt
