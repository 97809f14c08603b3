// Set-Cookie values, dates and Cookies.txt lines from arbitrary bytes: no crash, no control byte ever stored,
// jars within their bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/cookie.h"

// Splits the input into a host, a path and a remainder, gives each line of the remainder to both
// the header and the script setter, then builds both kinds of cookie header and walks the jar for
// control bytes. The jar outlives the call, so cookies from earlier inputs take part until it
// passes 300 entries and is cleared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    cookie_enable(1);
    return true;
  }();
  (void)init;
  std::string in(reinterpret_cast<const char*>(data), size);
  // "host\npath\nvalue\nvalue..." with the first byte choosing a secure request and a server date.
  const int secure = size && (data[0] & 1);
  cookie_server_date = size && (data[0] & 2) ? 1700000000u : 0;
  std::string parts[3];
  size_t at = size ? 1 : 0;
  // Without a line feed the rest goes to the current part and the later ones stay empty.
  for (int i = 0; i < 2; i++) {
    const size_t nl = in.find('\n', at);
    parts[i] = in.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    at = nl == std::string::npos ? in.size() : nl + 1;
  }
  parts[2] = in.substr(at);
  cookie_parse_date(parts[2].c_str());
  size_t p = 0;
  // The end position counts too, so an empty remainder still sets one empty value, and "a\n" gives
  // "a" and then "".
  while (p <= parts[2].size()) {
    size_t nl = parts[2].find('\n', p);
    if (nl == std::string::npos) nl = parts[2].size();
    const std::string v = parts[2].substr(p, nl - p);
    cookie_set(parts[0].c_str(), parts[1].c_str(), secure, v.c_str());
    cookie_script_set(parts[0].c_str(), parts[1].c_str(), secure, v.c_str());
    p = nl + 1;
  }
  char out[4096];
  cookie_header(parts[0].c_str(), parts[1].c_str(), secure, out, sizeof out);
  cookie_script_header(parts[0].c_str(), parts[1].c_str(), secure, out, sizeof out);
  const CookieJar* j = cookie_jar();
  if (j->count < 0 || j->count > COOKIE_JAR_MAX) abort();
  for (int i = 0; i < j->count; i++)
    for (const char* s : {j->slot[i].name, j->slot[i].value, j->slot[i].path, j->slot[i].domain})
      for (; *s; s++)
        if (static_cast<unsigned char>(*s) < 0x20 || *s == 0x7f) abort();
  if (j->count > 300) cookie_clear();
  cookie_server_date = 0;
  return 0;
}
