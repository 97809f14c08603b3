// The browser core as the image step sees it, on its own records (Browser, Tab): the tab readers, the private-mode
// switch, and an image fetcher that serves the files of a host directory by the last part of each image's URL.
// Include in exactly one source file of a program.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "image/img.h"
#include "page_host.h"

namespace kvimg {
inline std::string dir;                 // where br_img_fetch finds the files
inline std::vector<std::string> fetched;  // URLs fetched, in order
inline int net_for_calls = 0;
inline const Tab* net_for_tab = nullptr;
}  // namespace kvimg

Document* br_tab_doc(Tab* tab) { return tab ? tab->doc : nullptr; }
Layout* br_tab_layout(Tab* tab) { return tab ? &tab->layout : nullptr; }
int32_t br_tab_scroll(Tab* tab) { return tab ? tab->scroll_y : 0; }
int br_sel_range(Tab*, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }

void br_net_for(Browser*, const Tab* tab) {
  kvimg::net_for_calls++;
  kvimg::net_for_tab = tab;
}

namespace kvimg {

inline bool unfetched(const PageImage* im) {
  return im && im->state == 0 && im->url && strcmp(im->url, "about:vframe") != 0;
}

inline PageImage* next_in(const Layout* lay, int32_t top, int32_t bottom) {
  for (int32_t i = layout_first_visible(lay, top > 0 ? top : 0); i < lay->nfrags && lay->frags[i].y < bottom; i++)
    if ((lay->frags[i].flags & FR_IMAGE) && unfetched(lay->frags[i].img)) return lay->frags[i].img;
  for (int32_t i = 0; i < lay->nboxes; i++) {
    const Box& b = lay->boxes[i];
    if (unfetched(b.bgimg) && b.y1 > top && b.y0 < bottom) return b.bgimg;
  }
  return nullptr;
}

}  // namespace kvimg

PageImage* br_img_next(Browser* br, Tab* tab, int32_t top, int32_t bottom) {
  if (!br || !br->images || !tab || !tab->doc) return nullptr;
  PageImage* im = kvimg::next_in(&tab->layout, top, bottom);
  if (!im && br->prefetch == 2) im = kvimg::next_in(&tab->layout, 0, tab->layout.height + 1);
  return im;
}

// The file named by the URL's last part into the page zone: type, intrinsic size and state 1; state 3 with
// error 2 when there is no such file, error 3 when it is no image. 1 when the laid-out size changed.
int br_img_fetch(Browser*, Tab* tab, PageImage* im) {
  kvimg::fetched.push_back(im->url);
  int32_t w0, h0, w1, h1;
  img_display_size(im, 4096, &w0, &h0);
  const char* slash = strrchr(im->url, '/');
  std::string bytes;
  if (!kvt::read_file(kvimg::dir + "/" + (slash ? slash + 1 : im->url), bytes) || bytes.empty()) {
    im->state = 3;
    im->err = 2;
    return 1;
  }
  Zone* z = zone_of(tab->doc);
  im->data = static_cast<uint8_t*>(zone_alloc(z, bytes.size()));
  if (!im->data) {
    im->state = 3;
    im->err = 2;
    return 1;
  }
  memcpy(im->data, bytes.data(), bytes.size());
  im->data_len = bytes.size();
  int32_t w = 0, h = 0;
  im->type = uint8_t(img_probe(im->data, im->data_len, &w, &h));
  if (!im->type) {
    zone_free(im->data);
    im->data = nullptr;
    im->data_len = 0;
    im->state = 3;
    im->err = 3;
    return 1;
  }
  im->iw = int16_t(w), im->ih = int16_t(h);
  im->state = 1;
  img_display_size(im, 4096, &w1, &h1);
  return !im->bg_flag && (w0 != w1 || h0 != h1);
}

namespace kvimg {

// The browser core's sampled colour of a background image: none known.
inline uint64_t no_colour(void*, const char*, uint32_t, uint64_t, uint64_t* band) {
  if (band) *band = 0;
  return 0xff000000ull;
}

// A browser record with images on, and a tab holding a page parsed into its own zone and laid out.
struct Page {
  std::unique_ptr<Browser> br = std::make_unique<Browser>();
  std::unique_ptr<Tab> tab = std::make_unique<Tab>();
  FontMetrics fm;
  std::string src;
  Page(const std::string& html, const FontMetrics& metrics, uint64_t limit = 256ull << 20,
       HtmlBgColorFn bg = no_colour)
      : fm(metrics), src(html) {
    br->images = 1;
    br->img_max = 0;
    br->prefetch = 0;
    tab->page_zone = kvpg::zone("karta", limit);
    tab->doc = kvpg::parse(tab->page_zone, src, fm, bg);
    relayout();
  }
  ~Page() {
    doc_release_images(tab->doc);
    layout_free(&tab->layout);
    zone_destroy(tab->page_zone);
  }
  void relayout() { layout_doc(tab->page_zone, tab->doc, &fm, &tab->layout); }
  Tab* t() { return tab.get(); }
  // Steps until nothing is left (at most limit steps); the number of steps that did something.
  int run(int32_t top, int32_t bottom, int limit = 200) {
    int n = 0, relayout_flag = 0;
    while (n < limit && pg_img_step(br.get(), tab.get(), top, bottom, &relayout_flag)) {
      n++;
      if (relayout_flag) relayout();
    }
    return n;
  }
};

}  // namespace kvimg
