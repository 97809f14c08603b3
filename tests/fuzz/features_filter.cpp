// The filter-list parser on arbitrary list bytes: the text is loaded as the one list of a folder, then looked up
// with addresses and hosts taken from its own lines, and every line and selector goes through the parser's
// helpers. The hiding sheet must stay inside its buffer and end at a whole rule.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "features/filter.h"

namespace {

char g_root[64];
std::string g_list;

void cleanup() {
  unlink(g_list.c_str());
  rmdir((std::string(g_root) + "/Progdir/F").c_str());
  rmdir((std::string(g_root) + "/Progdir").c_str());
  rmdir(g_root);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  snprintf(g_root, sizeof g_root, "/tmp/kvfuzz_filter.XXXXXX");
  if (!mkdtemp(g_root)) abort();
  const std::string prog = std::string(g_root) + "/Progdir";
  mkdir(prog.c_str(), 0755);
  mkdir((prog + "/F").c_str(), 0755);
  setenv("KVHOST_ROOT", g_root, 1);
  setenv("KVHOST_PROGDIR", prog.c_str(), 1);
  g_list = prog + "/F/list.txt";
  atexit(cleanup);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  FILE* f = fopen(g_list.c_str(), "wb");
  if (!f) abort();
  fwrite(data, 1, size, f);
  fclose(f);
  if (flt_load("PROGDIR:F") <= 0) abort();  // the built-in rules always load

  for (size_t pos = 0; pos < size;) {
    const char* nl = static_cast<const char*>(memchr(text + pos, '\n', size - pos));
    const size_t end = nl ? size_t(nl - text) : size;
    const std::string line(text + pos, end - pos);
    pos = end + 1;
    flt_line_ok(line.data(), line.size());
    sel_key(line.data(), line.size());
    sel_bad(line.data(), line.size());
    const std::string word = line.substr(0, line.find_first_of(" #$^/|*"));
    flt_block_url(("https://" + line).c_str());
    flt_block_url(("http://a@" + word + "/x/" + line).c_str());
    dom_match(line.c_str(), word.c_str());
    for (size_t cap : {size_t(2), size_t(57), size_t(300)}) {
      std::string out(cap, 'X');
      const int n = flt_css(word.c_str(), nullptr, nullptr, out.data(), cap);
      if (n < 0 || size_t(n) >= cap || out[size_t(n)] != 0) abort();
      if (n && out[size_t(n) - 1] != '\n') abort();
    }
  }
  int network = -1, hiding = -1;
  flt_counts(&network, &hiding);
  if (network < 0 || hiding < 17) abort();
  flt_free();
  return 0;
}
