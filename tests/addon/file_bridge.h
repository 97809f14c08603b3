// A bridge of the test's own serving a fixture directory at http://127.0.0.1/ (and at any port of that host), as
// the generators' loopback servers serve it to jsdom: GETs of files (404 "nie ma" for anything else), typed by
// their extension. Background requests (the ones a page watches for progress) are answered the way the browser's
// request bridge answers them: started, ready at once, their result lines handed out by the next poll.
#pragma once
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addon/js_plugin_amiga.h"
#include "support/kvtest.h"

namespace kvt {

struct FileBridge {
  static inline std::string dir;                // the directory served
  static inline std::vector<std::string> gets;  // every GET's address, served or refused
  static inline std::vector<std::string> heads;  // the header lines of each GET
  static inline std::vector<std::string> ready;  // background results not yet polled, one line each
  static inline int last_id = 0;

  static std::string b64(const std::string& s) {
    static const char kAl[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string r;
    for (size_t i = 0; i < s.size(); i += 3) {
      const uint32_t v = uint32_t(uint8_t(s[i])) << 16 | (i + 1 < s.size() ? uint32_t(uint8_t(s[i + 1])) << 8 : 0) |
                         (i + 2 < s.size() ? uint8_t(s[i + 2]) : 0);
      r += kAl[v >> 18];
      r += kAl[(v >> 12) & 63];
      r += i + 1 < s.size() ? kAl[(v >> 6) & 63] : '=';
      r += i + 2 < s.size() ? kAl[v & 63] : '=';
    }
    return r;
  }
  static bool reply(const std::string& body, int* status, char* ctype, int ctype_size, char** out, uint64_t* len) {
    *status = 200;
    snprintf(ctype, size_t(ctype_size), "text/plain");
    *out = static_cast<char*>(malloc(body.size() + 1));
    memcpy(*out, body.data(), body.size() + 1);
    *len = body.size();
    return true;
  }
  // The bridge's background methods: a start serves the request at once (its method the first header line).
  static bool background(JsRequest* rq, const char* method, const char* url, const char* hdrs, int* status,
                         char* ctype, int ctype_size, char** out, uint64_t* len) {
    if (!strcmp(method, "AX-START")) {
      const std::string h = hdrs ? hdrs : "", m = h.substr(0, h.find('\n'));
      int st = 0;
      char type[128] = "";
      char* body = nullptr;
      uint64_t n = 0;
      serve(rq, m.c_str(), url, "", 0, "", &st, type, int(sizeof type), &body, &n);
      const std::string id = std::to_string(++last_id);
      ready.push_back(id + " " + std::to_string(st) + " " + b64(type) + " " + b64(std::string(body, n)) + " " +
                      std::to_string(n));
      free(body);
      return reply(id, status, ctype, ctype_size, out, len);
    }
    if (!strcmp(method, "AX-WAIT")) return reply(ready.empty() ? "0" : "1", status, ctype, ctype_size, out, len);
    std::string lines;
    if (!strcmp(method, "AX-POLL")) {
      for (const std::string& l : ready) lines += l + "\n";
      ready.clear();
    }
    return reply(lines, status, ctype, ctype_size, out, len);
  }

  static bool serve(JsRequest*, const char* method, const char* url, const char*, uint64_t, const char* hdrs,
                    int* status, char* ctype, int ctype_size, char** out, uint64_t* len) {
    if (!strncmp(method, "AX-", 3)) return background(nullptr, method, url, hdrs, status, ctype, ctype_size, out, len);
    static const char kHost[] = "http://127.0.0.1";
    std::string body = "nie ma", type = "text/plain";
    *status = 404;
    if (!strcmp(method, "GET")) {
      gets.push_back(url);
      heads.push_back(hdrs ? hdrs : "");
    }
    const char* at = !strncmp(url, kHost, sizeof kHost - 1) ? url + sizeof kHost - 1 : nullptr;
    if (at && *at == ':') at += strspn(at + 1, "0123456789") + 1;
    if (!strcmp(method, "GET") && at && *at == '/') {
      std::string path = at;
      path = path.substr(0, path.find_first_of("?#"));
      std::string text;
      if (path.find("..") == std::string::npos && read_file(dir + path, text)) {
        body = text;
        *status = 200;
        const size_t dot = path.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
        type = ext == "js" ? "text/javascript" : ext == "css" ? "text/css" : ext == "html" ? "text/html"
             : ext == "svg" ? "image/svg+xml" : ext == "xml" ? "application/xml"
             : ext == "xhtml" ? "application/xhtml+xml" : "application/octet-stream";
      }
    }
    snprintf(ctype, size_t(ctype_size), "%s", type.c_str());
    *out = static_cast<char*>(malloc(body.size() + 1));
    memcpy(*out, body.data(), body.size() + 1);
    *len = body.size();
    return true;
  }
};

}  // namespace kvt
