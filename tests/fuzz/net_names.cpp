// Host names from arbitrary bytes: the public-suffix lookup, the TLS host parser and the certificate name
// match never crash, and their answers hold together (a name equal to the host always matches it; a wildcard
// never matches a host with fewer labels than it has).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/psl.h"
#include "net/tls_int.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  const size_t nl = in.find('\n');
  const std::string pattern = in.substr(0, nl);
  const std::string host = nl == std::string::npos ? std::string() : in.substr(nl + 1);
  psl_is_suffix(pattern.c_str());
  psl_is_suffix(host.c_str());
  TlsHost h;
  if (tls_host_parse(host.c_str(), &h)) {
    const int m = tls_dns_match(pattern.data(), pattern.size(), h.name);
    if (strlen(h.name) && strchr(h.name, '*') == nullptr &&
        tls_dns_match(h.name, strlen(h.name), h.name) != 1)
      abort();
    if (m && pattern.size() > 1 && pattern[0] == '*') {
      int lp = 0, lh = 0;  // a trailing dot of either name is dropped before the match
      for (char c : pattern) lp += c == '.';
      if (pattern.back() == '.') lp--;
      for (const char* p = h.name; *p; p++) lh += *p == '.';
      if (lh < lp) abort();
    }
  }
  return 0;
}
