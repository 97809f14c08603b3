// URL parsing, formatting, resolving and the site of arbitrary text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* t = text.c_str();  // cut at the first NUL, as callers' texts are
  UrlParts u;
  char out[2048], again[2048];
  if (url_parse(t, &u)) {
    if (u.path[0] != '/' || u.port < 1 || u.port > 65535 || !u.host[0]) abort();
    for (const char* h = u.host; *h; h++)
      if ((unsigned char)*h <= 0x20 || *h == 0x7F || (*h >= 'A' && *h <= 'Z')) abort();
    if (strchr(u.path, '#')) abort();
    url_format(&u, out, sizeof out);
    // What is written reads back as the same record.
    UrlParts v;
    if (!url_parse(out, &v)) abort();
    if (strcmp(u.scheme, v.scheme) || strcmp(u.host, v.host) || u.port != v.port || strcmp(u.path, v.path)) abort();
    url_resolve(&u, "../x?y#z", again, sizeof again);
  }
  UrlParts base;
  url_parse("https://www.example.co.uk:8443/a/b/c?q=1", &base);
  if (url_resolve(&base, t, out, sizeof out) && strncmp(out, "about:video-yt?", 15)) {
    if (!url_parse(out, &u)) abort();
    // A resolved address is stable: resolving it again gives itself.
    if (!url_resolve(&base, out, again, sizeof again) || strcmp(out, again)) abort();
  }
  url_site(t, out, sizeof out);
  char tiny[5];
  url_site(t, tiny, sizeof tiny);
  url_resolve(&base, t, tiny, sizeof tiny);
  return 0;
}
