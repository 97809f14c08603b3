// A bridge of the test's own serving a fixture directory at http://127.0.0.1/ (and at any port of that host), as
// the generators' loopback servers serve it to jsdom: GETs of files (404 "nie ma" for anything else), typed by
// their extension.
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

  static bool serve(JsRequest*, const char* method, const char* url, const char*, uint64_t, const char* hdrs,
                    int* status, char* ctype, int ctype_size, char** out, uint64_t* len) {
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
