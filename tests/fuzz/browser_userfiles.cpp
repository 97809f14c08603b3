// Bookmark exports to import, and Bookmarks.txt and History.txt as found on disk, from arbitrary bytes: no crash,
// imported lines only of page addresses in UTF-8 within the file's limit, and list pages that stay in their buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/charset.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"

namespace {

// Temporary directory created on the first run; the host paths used here and both KVHOST variables
// derive from it, so a file put under /Progdir is the one named PROGDIR: in the browser calls.
std::string g_root;

// True only if every byte was written and the close succeeded; fclose comes first in the return
// expression so that a short write still closes the file.
bool put(const std::string& host_path, const uint8_t* data, size_t size) {
  FILE* f = fopen(host_path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

std::string get(const std::string& host_path) {
  std::string s;
  FILE* f = fopen(host_path.c_str(), "rb");
  if (!f) return s;
  char b[65536];
  for (size_t n; (n = fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
  fclose(f);
  return s;
}

// Builds one about: page in a heap block of exactly the capacity reported for that URL, so a
// memory checker sees any write past it. The length must stay below the capacity because the
// terminating NUL needs a byte too.
void page(Browser* br, const char* url) {
  const uint64_t cap = about_capacity(url);
  char* buf = static_cast<char*>(malloc(cap));
  StrBuf sb{buf, 0, cap};
  buf[0] = 0;
  about_page(br, url, &sb, nullptr);
  if (sb.len >= cap || buf[sb.len] != 0) abort();
  free(buf);
}

}  // namespace

// Bit 0 of the first byte selects latin2 and bit 1 the route: 3 reads the remaining bytes as the
// stored user files with latin2 on, 1 imports them as bookmarks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Browser br;
  static bool init = [] {
    char tmpl[] = "/tmp/kvfuzz.XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", g_root.c_str(), 1);
    setenv("KVHOST_PROGDIR", (g_root + "/Progdir").c_str(), 1);
    mkdir((g_root + "/Progdir").c_str(), 0755);
    mkdir((g_root + "/Progdir/User").c_str(), 0755);
    br.zone = zone_create("interfejs", 0);
    br.hist_days2 = 30;
    hist_config("PROGDIR:User/History.txt");
    return true;
  }();
  (void)init;
  if (!size) return 0;
  const std::string bm = g_root + "/Progdir/User/Bookmarks.txt";
  br.latin2 = data[0] & 1;
  if (data[0] & 2) {
    // The user files as found on disk.
    put(bm, data + 1, size - 1);
    put(g_root + "/Progdir/User/History.txt", data + 1, size - 1);
    hist_config("PROGDIR:User/History.txt");
    page(&br, "about:bookmarks");
    page(&br, "about:history");
    page(&br, "about:history?q=a");
    BookmarkItem items[64];
    br_bookmarks(items, 64);
    br_bookmark_move(0, 1);
    return 0;
  }
  // The folder outlives each run, so bookmarks left by an earlier input must go before the import,
  // or the checks below would cover them too.
  unlink(bm.c_str());
  put(g_root + "/Progdir/in.txt", data + 1, size - 1);
  br_bookmarks_import(&br, "PROGDIR:in.txt");
  const std::string f = get(bm);
  if (f.size() > size_t(BM_TEXT)) abort();
  for (size_t p = 0; p < f.size();) {
    const size_t nl = f.find('\n', p), tab = f.find('\t', p);
    // Each line is address, tab, title, newline. The tab search can run on into a later line,
    // hence the test that the tab comes before this newline.
    if (nl == std::string::npos || tab == std::string::npos || tab > nl) abort();
    const std::string url = f.substr(p, tab - p);
    // rfind with position 0 gives 0 only for a matching prefix, so the condition holds when no
    // scheme matches.
    if (url.rfind("http://", 0) && url.rfind("https://", 0) && url.rfind("ftp://", 0) && url.rfind("gemini://", 0))
      abort();
    if (!valid_utf8(url.data(), url.size()) || url.size() >= 255) abort();
    for (size_t i = p; i < nl; i++)
      if ((unsigned char)f[i] < 32 && i != tab) abort();
    p = nl + 1;
  }
  page(&br, "about:bookmarks");
  return 0;
}
