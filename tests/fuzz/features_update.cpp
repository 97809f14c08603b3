// The update's archive installer on arbitrary archives over a small program folder: no crash, nothing written
// outside the program folder, no ".new" file left behind (but for one the archive names), and progress that never
// passes its total.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "base/zone.h"
#include "features/update_int.h"

namespace {

std::string g_root, g_prog;
std::set<std::string>* g_seen;

int collect(const char* path, const struct stat*, int, struct FTW*) {
  g_seen->insert(path);
  return 0;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

std::set<std::string> tree() {
  std::set<std::string> s;
  g_seen = &s;
  nftw(g_root.c_str(), collect, 16, FTW_PHYS);
  return s;
}

void put(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

void fresh_program() {
  nftw(g_prog.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
  mkdir(g_prog.c_str(), 0755);
  put(g_prog + "/Korvane", "\x7f" "ELF" + std::string(4096, 'k'));
  put(g_prog + "/Korvane.info", "\xe3\x10" + std::string(78, 'i'));
}

void progress(void*, int64_t done, int64_t total, const char*) {
  if (done < 0 || done > total) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::set<std::string> outside;
  if (g_root.empty()) {
    char tmpl[] = "/tmp/kvfuzz-update.XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", g_root.c_str(), 1);
    setenv("KVHOST_PROGDIR", (g_root + "/Progdir").c_str(), 1);
    mkdir((g_root + "/Progdir").c_str(), 0755);
    g_prog = g_root + "/Progdir/p";
    fresh_program();
    outside = tree();
  }
  if (size > (1u << 20)) return 0;
  Zone* zone = zone_create("aktualizacja", 64u << 20);
  char err[160];
  const int r = upd_install_zip(data, size, "PROGDIR:p/Korvane", zone, progress, nullptr, err, sizeof err);
  zone_destroy(zone);
  if (r != 0 && r != 1) abort();
  if (!r && !err[0]) abort();
  for (const std::string& p : tree()) {
    // A ".new" file is a half-written one left behind, unless the archive itself names a file so.
    const std::string base = p.substr(p.rfind('/') + 1);
    if (p.size() >= 4 && !p.compare(p.size() - 4, 4, ".new") &&
        !memmem(data, size, base.data(), base.size()))
      abort();
    if (p.compare(0, g_prog.size() + 1, g_prog + "/") != 0 && !outside.count(p)) abort();
  }
  fresh_program();
  return 0;
}
