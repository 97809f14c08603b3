// The start page's outside inputs from arbitrary bytes: a weather answer's numbers stay in their ranges, a message
// file gives a text that fits and is trimmed, and the user files read back hold no byte that would break a line.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/browser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const std::string text = all.substr(0, all.find('\0'));

  // Numbers of an answer: every key of the text, read as a number and as array elements.
  for (const char* key : {"temperature_2m", "weather_code", "a", ""}) {
    int32_t v = 0;
    if (wx_num(text.c_str(), key, &v) && (v < -10000 || v > 10000)) abort();
    for (int i = 0; i < 3; i++)
      if (wx_arr(text.c_str(), key, i, &v) && (v < -10000 || v > 10000)) abort();
  }

  // The message file.
  memset(&motd, 0, sizeof motd);
  motd_pick(text.c_str());
  const size_t n = strlen(motd.text);
  if (n > 2046) abort();
  if (n && (motd.text[0] == '\n' || motd.text[n - 1] == '\n' || motd.text[n - 1] == ' ')) abort();

  // A stored field never holds a byte that would end or split a line.
  char field[48];
  home_field(field, sizeof field, text.data(), text.size());
  for (const char* p = field; *p; p++)
    if ((unsigned char)*p < 32 || *p == 127) abort();
  return 0;
}
