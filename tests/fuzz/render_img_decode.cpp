// The image decode step on arbitrary bytes, on an RTG or an 8-plane screen, as a still or an animation, a sprite
// or a painted tile: every image ends decoded, failed or refused, the zone's charge always equals what the image
// holds, and releasing it leaves nothing charged and no temporary file.
#include <kvhost/display.h>
#include <proto/dos.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/governor.h"
#include "base/zone.h"
#include "engine/html.h"
#include "image/img.h"
#include "render/amiga_page_int.h"

// What the renderer asks of the browser core and the shell, for a tab holding only a Document.
struct Tab {
  Document* doc;
};
Document* br_tab_doc(Tab* tab) { return tab ? tab->doc : nullptr; }
Layout* br_tab_layout(Tab*) { return nullptr; }
int32_t br_tab_scroll(Tab*) { return 0; }
int br_sel_range(Tab*, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
uint64_t br_ms_parse, br_ms_net, br_ms_css, br_ms_bg, br_ms_log, br_ms_layout, br_n_layout;
int br_ms_new;
void am_slog(const char*) {}
int plug_dark_on() { return 0; }

namespace {

KvdScreen* screens[2];
Zone* zone;

void open_on(int which) {
  static int open = -1;
  if (open == which) return;
  if (open >= 0) pg_close();
  pg_open(reinterpret_cast<Screen*>(screens[which]), kvd_rastport(screens[which]), "topaz.font", 8, nullptr);
  open = which;
}

bool temp_left() {
  BPTR lock = Lock("T:", SHARED_LOCK);
  if (!lock) return false;
  FileInfoBlock fib;
  bool any = Examine(lock, &fib) && ExNext(lock, &fib);
  UnLock(lock);
  return any;
}

char root[] = "/tmp/kvfuzz-img-XXXXXX";

void cleanup() {
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(root)) abort();
  setenv("KVHOST_ROOT", root, 1);
  atexit(cleanup);
  GovConfig cfg = {524288, 0};
  gov_init(&cfg);
  screens[0] = kvd_open(KVD_RTG, 64, 64, 24, 0);
  screens[1] = kvd_open(KVD_PALETTE, 64, 64, 8, 0);
  zone = zone_create("karta", 64u << 20);
  if (!screens[0] || !screens[1] || !zone) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 16)) return 0;
  // The first bytes pick the screen, the switches, the size shown and the image's flags; the rest is the file.
  open_on(data[0] & 1);
  pg_gif_anim = (data[0] >> 1) & 1;
  pg_png_own = !((data[0] >> 2) & 1);
  pg::max_pixels = (data[0] & 8) ? 1500000 : 16000000;
  const int32_t w = data[1] % 97, h = data[2] % 97;
  Tab tab = {static_cast<Document*>(zone_calloc(zone, 1, sizeof(Document)))};
  PageImage im{};
  im.url = "http://example.org/x";
  im.data = static_cast<uint8_t*>(zone_alloc(zone, size - 3));
  if (!tab.doc || !im.data) abort();
  memcpy(im.data, data + 3, size - 3);
  im.data_len = size - 3;
  int32_t iw, ih;
  im.type = uint8_t(img_probe(im.data, im.data_len, &iw, &ih));
  im.iw = int16_t(iw), im.ih = int16_t(ih);
  im.state = 1;
  im.zone = zone;
  im.bg_flag = (data[0] >> 4) & 1;
  im.w = int16_t(im.bg_flag ? w / 2 : 0), im.h = int16_t(im.bg_flag ? h / 2 : 0);
  im.pos_x = int16_t(-(data[1] >> 4)), im.pos_y = int16_t(-(data[2] >> 4));
  im.painted = (data[0] >> 5) & 1;
  im.repeat = (data[0] >> 6) & 3;
  decode(&tab, &im, w, h, 0x808080);
  if (im.state != 2 && im.state != 3 && im.state != 4) __builtin_trap();
  if (im.state != 2 && (im.plat || im.charged)) __builtin_trap();
  if (im.state == 2 && !static_cast<PlatImage*>(im.plat)->bm) __builtin_trap();
  if (zone->charged != im.charged) __builtin_trap();
  img_release(&im);
  if (zone->charged != 0 || temp_left()) __builtin_trap();
  zone_free(im.data);
  zone_free(tab.doc);
  return 0;
}
