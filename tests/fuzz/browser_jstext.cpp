// Page text and LocalStorage.txt reach the script side as any bytes: the script test, the external-script scan,
// the storage line search and the address helpers read nothing out of bounds, and every address the scan lists
// lies inside its text buffer, NUL-terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/browser.h"
#include "features/jsscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the bytes given, so a read past the end is seen.
  char* html = static_cast<char*>(malloc(size ? size : 1));
  if (!html) return 0;
  memcpy(html, data, size);
  has_script(html, size);
  char text[512];
  const char* urls[8];
  const int n = js_scan_external(html, size, text, sizeof text, urls, 8);
  if (n < 0 || n > 8) __builtin_trap();
  for (int i = 0; i < n; i++)
    if (urls[i] && (urls[i] < text || urls[i] + strlen(urls[i]) >= text + sizeof text)) __builtin_trap();
  free(html);

  const std::string s(reinterpret_cast<const char*>(data), size);
  const std::string origin = s.substr(0, s.find('\t') == std::string::npos ? 0 : s.find('\t'));
  size_t len = 0;
  if (const char* line = ls_find(s.c_str(), origin.c_str(), &len))
    if (line < s.c_str() || line + len > s.c_str() + s.size()) __builtin_trap();
  char host[128];
  url_host_of(s.c_str(), host);
  char logged[64];
  log_url(s.c_str(), logged, sizeof logged);
  hdr_auth(s.c_str());
  return 0;
}
