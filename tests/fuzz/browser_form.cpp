// Form values from arbitrary bytes: the urlencoded text holds only its own alphabet and decodes back to the value
// (as UTF-8 on UTF-8 pages, line breaks as CR LF); the kept-source rewrite stays inside its buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"

namespace {

bool allowed(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
         c == '.' || c == '_' || c == '+' || c == '%';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int utf8 = data[0] & 1, latin2 = (data[0] >> 1) & 1, checked = (data[0] >> 2) & 1;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string value = rest.substr(0, rest.find('\0'));

  // Encode and decode.
  std::string buf(value.size() * 9 + 16, '\0');
  QueryBuf q{buf.data(), 0, buf.size()};
  q_pair(&q, "v", value.c_str(), utf8, latin2);
  if (q.len >= q.cap || strlen(q.text) != q.len || strncmp(q.text, "v=", 2) != 0) abort();
  for (uint64_t i = 2; i < q.len; i++)
    if (!allowed(q.text[i])) abort();
  std::string want;
  for (size_t i = 0; i < value.size(); i++) {
    const char c = value[i];
    if (c == '\r' || c == '\n') {
      want += "\r\n";
      if (c == '\r' && i + 1 < value.size() && value[i + 1] == '\n') i++;
    } else {
      want += c;
    }
  }
  if (utf8) {
    Browser br{};
    br.zone = zone_create("fuzz", 0);
    const char* u = js_val_u8(&br, want.c_str(), latin2);
    want = u ? u : "";
    zone_destroy(br.zone);
  }
  char* got = form_val(q.text, "v");
  // The decoder stops at a NUL, which no escape of a value makes.
  if (!got || want != got) abort();
  free(got);

  // The rewrite: an id from the start of the rest, the source after it.
  const size_t cut = rest.find('\0');
  if (cut == std::string::npos) return 0;
  const std::string id = rest.substr(0, cut), src = rest.substr(cut + 1);
  const uint64_t cap = src.size() + 9;
  char* s = static_cast<char*>(malloc(cap + 1));
  memcpy(s, src.data(), src.size());
  s[src.size()] = 0;
  uint64_t len = src.size();
  FormField f{};
  f.type = FT_RADIO;
  if (id.size() % 2) f.id = id.c_str();
  else f.name = id.c_str();
  char v[] = "on";
  f.value = v;
  src_set_checked(s, &len, cap, &f, checked);
  if (len > cap || s[len] != 0) abort();
  free(s);
  return 0;
}
