// An in-process page session for the built-in script's tests: a page run on a clock the test moves, its
// events and live steps, and what each gives back.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "addon/jsrun.h"
#include "support/kvtest.h"

namespace kvt {

class PageSession {
 public:
  PageSession();
  ~PageSession();
  PageSession(const PageSession&) = delete;
  PageSession& operator=(const PageSession&) = delete;

  // Runs a page at url; false when no session came of it.
  bool run(const std::string& page, const char* url = "http://127.0.0.1/p/index.html");
  // One browser event (an event number, or -2 for a live step) with its fields; the step's result is in ev.
  void event(int id, const std::vector<JsEventField>& fields = {}, int kind = JS_KIND_CLICK);
  // The text content of the element with id "out" in the latest output that had one.
  std::string out() const { return out_; }
  std::string html() const;

  static inline uint64_t clock_ms = 1000000;  // the session's real time, moved by the test
  JsConfig cfg;
  JsResult r{};   // of the page run
  JsResult ev{};  // of the latest event
  JsSession* s = nullptr;

 private:
  void take(const JsResult& res);
  std::string out_;
};


namespace page_detail {

inline uint64_t test_clock() { return PageSession::clock_ms; }

// Text of an element's content as the page output writes it, entities of the serialiser decoded.
inline std::string unescape(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '&') {
      o += s[i];
      continue;
    }
    static const char* const names[][2] = {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""},
                                           {"&nbsp;", "\xc2\xa0"}};
    bool hit = false;
    for (const auto& n : names)
      if (s.compare(i, strlen(n[0]), n[0]) == 0) {
        o += n[1];
        i += strlen(n[0]) - 1;
        hit = true;
        break;
      }
    if (!hit) o += '&';
  }
  return o;
}

}  // namespace page_detail

inline PageSession::PageSession() {
  root();
  memset(&cfg, 0, sizeof cfg);
  cfg.mem_limit = 256 << 20;
  cfg.time_limit = 60000;
  cfg.clock = page_detail::test_clock;
}

inline PageSession::~PageSession() {
  js_session_free(s);
  js_result_free(&r);
  js_result_free(&ev);
}

inline void PageSession::take(const JsResult& res) {
  if (!res.html) return;
  const std::string h(res.html, res.html_len);
  const size_t a = h.find(" id=\"out\""), g = a == std::string::npos ? a : h.find('>', a);
  if (g == std::string::npos) return;
  const size_t e = h.find("</", g);
  out_ = page_detail::unescape(h.substr(g + 1, e - g - 1));
}

inline bool PageSession::run(const std::string& page, const char* url) {
  js_session_free(s);
  js_result_free(&r);
  out_.clear();
  s = js_session(page.data(), page.size(), url, nullptr, 0, &cfg, &r);
  take(r);
  return s != nullptr;
}

inline void PageSession::event(int id, const std::vector<JsEventField>& fields, int kind) {
  js_result_free(&ev);
  cfg.event_kind = kind;
  js_event(s, id, fields.empty() ? nullptr : fields.data(), int(fields.size()), &cfg, &ev);
  take(ev);
}

inline std::string PageSession::html() const { return r.html ? std::string(r.html, r.html_len) : std::string(); }

}  // namespace kvt
