// The settings file, the services file and the gallery's query from arbitrary bytes: no crash, every service row
// holds an address it accepts, and the settings, add-on and gallery pages stay whole in their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "features/plugin.h"

namespace {

std::string g_root;

void put(const std::string& host_path, const uint8_t* data, size_t size) {
  if (FILE* f = fopen(host_path.c_str(), "wb")) {
    fwrite(data, 1, size, f);
    fclose(f);
  }
}

void page(Browser* br, const std::string& url) {
  const uint64_t cap = about_capacity(url.c_str());
  char* buf = static_cast<char*>(malloc(cap));
  StrBuf sb{buf, 0, cap};
  buf[0] = 0;
  about_page(br, url.c_str(), &sb, nullptr);
  if (sb.len >= cap || buf[sb.len] != 0) abort();
  free(buf);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Browser br;
  static bool init = [] {
    char tmpl[] = "/tmp/kvfuzz.XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", g_root.c_str(), 1);
    setenv("KVHOST_PROGDIR", (g_root + "/Progdir").c_str(), 1);
    for (const char* d : {"/Progdir", "/Progdir/User", "/ENV", "/ENV/Korvane", "/ENVARC"})
      mkdir((g_root + d).c_str(), 0755);
    br.zone = zone_create("interfejs", 0);
    br.safe_mode = 1;  // the settings file under test is never written back
    return true;
  }();
  (void)init;
  if (!size) return 0;
  const uint8_t* body = data + 1;
  const size_t n = size - 1;
  switch (data[0] % 3) {
    case 0: {
      put(g_root + "/ENV/Korvane/services", body, n);
      svc_load(SVC_FILE);
      for (int i = 0; i < int(Svc::count); i++)
        if (!svc_valid(Svc(i), svc_url(Svc(i)))) abort();
      break;
    }
    case 1: {
      plug_reset();
      put(g_root + "/ENVARC/Korvane.prefs", body, n);
      br_prefs_load(&br);
      page(&br, "about:preferences");
      page(&br, "about:addons");
      for (const char* id : {"js", "video", "radio"}) page(&br, std::string("about:addon?id=") + id);
      break;
    }
    default: {
      // No catalogue: the gallery is built without asking the network.
      svc_set(Svc::themes, "");
      std::string q(reinterpret_cast<const char*>(body), n);
      q = q.substr(0, strnlen(q.c_str(), q.size()));
      if (q.size() > 1500) q.resize(1500);
      page(&br, "about:themes?" + q);
      break;
    }
  }
  return 0;
}
