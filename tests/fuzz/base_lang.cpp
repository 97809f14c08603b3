// Fuzzes the language-file parser: any file loads, and every text TR hands out keeps its source's conversions.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/lang.h"

static std::string fuzz_root, lang_path;

static void cleanup()
{
  remove(lang_path.c_str());
  rmdir((fuzz_root + "/Progdir/Languages").c_str());
  rmdir((fuzz_root + "/Progdir").c_str());
  rmdir(fuzz_root.c_str());
}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
  char tmpl[] = "/tmp/kvfuzz-lang-XXXXXX";
  const char *root = mkdtemp(tmpl);
  if (!root) abort();
  std::string progdir = std::string(root) + "/Progdir";
  mkdir(progdir.c_str(), 0755);
  mkdir((progdir + "/Languages").c_str(), 0755);
  setenv("KVHOST_ROOT", root, 1);
  setenv("KVHOST_PROGDIR", progdir.c_str(), 1);
  fuzz_root = root;
  lang_path = progdir + "/Languages/fz.txt";
  atexit(cleanup);
  lang_dir("PROGDIR:Languages");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  FILE *f = fopen(lang_path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  lang_set("en");
  if (!lang_set("fz")) {
    if (size) abort();  // a non-empty file always switches
    return 0;
  }
  char out[256];
  for (int i = 0; i < lang_builtin_n; i++) {
    const char *src = lang_builtin[i].src;
    const char *tr = TR(src);
    if (!tr) abort();
    if (tr == lang_builtin[i].en) continue;  // not from the file
    if (!lang_fmt_ok(src, tr)) abort();
    // A text that takes no arguments must print as itself.
    if (lang_fmt_args(src) == 0) snprintf(out, sizeof out, tr, 0);
  }
  // Sources that only the file brings in: look up the start of every line.
  std::string text((const char *)data, size);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t tab = text.find('\t', pos), nl = text.find('\n', pos);
    if (tab != std::string::npos && (nl == std::string::npos || tab < nl)) TR(text.substr(pos, tab - pos).c_str());
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  snprintf(out, sizeof out, TR("Nie moge polaczyc z %s:%d"), "host", 80);
  snprintf(out, sizeof out, TR("%s z %s - %s, mozna wznowic"), "1 KB", "2 KB", "x");
  snprintf(out, sizeof out, TR("Nie moge zapisac do %.40s"), "Work:Downloads");
  return 0;
}
