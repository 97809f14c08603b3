// A tab's image work, one piece per main-loop turn: the first image of the band whose data has arrived, then a
// background image of the band, else the next fetch of the browser core.
#include "browser/browser.h"
#include "engine/html.h"
#include "engine/layout.h"
#include "render/amiga_page_int.h"

namespace {

constexpr uint64_t kBgMaxPixels = 2000000;

void set_limit(const Browser* br) {
  pg::max_pixels = br->img_max == 0 ? 16000000 : br->img_max < 1024 ? 1500000 : 4000000;
}

bool holds(const Box& b, int64_t cx, int64_t cy) { return b.x0 <= cx && cx <= b.x1 && b.y0 <= cy && cy < b.y1; }
bool marker(uint64_t c) { return c == BOX_IMAGE_ONLY || c == BOX_CLIP; }

// The first image fragment from row top to row bottom whose data waits for decoding.
const Frag* find_frag(const Layout* lay, int32_t top, int32_t bottom, bool whole) {
  for (int32_t i = layout_first_visible(lay, top); i < lay->nfrags; i++) {
    const Frag& f = lay->frags[i];
    if (f.y > bottom) break;
    if (!(f.flags & FR_IMAGE) || (f.flags & FR_HIDDEN) || f.w < 1 || !f.img) continue;
    if (f.img->state == 1 && !(whole && f.img->purged)) return &f;
  }
  return nullptr;
}

// The first plain box overlapping the band whose background image waits for decoding, or -1.
int32_t find_box(const Layout* lay, int32_t top, int32_t bottom) {
  for (int32_t i = 0; i < lay->nboxes; i++) {
    const Box& b = lay->boxes[i];
    if (b.shape == BS_RECT && b.bgimg && b.bgimg->state == 1 && b.y1 > top && b.y0 <= bottom) return i;
  }
  return -1;
}

const Frag* pending_frag(const Browser* br, const Layout* lay, int32_t top, int32_t bottom) {
  const Frag* f = find_frag(lay, top, bottom, false);
  if (!f && br->prefetch == 2) f = find_frag(lay, 0, lay->height, true);
  return f;
}

// The colour under a fragment's image: the page, its text's own background, else the topmost box holding its
// centre that is plain or large.
uint64_t frag_background(const Document* doc, const Layout* lay, const Frag& f) {
  uint64_t bg = doc->page_bg;
  if (!f.img->bg_flag && f.tsid < doc->n_ts) {
    const uint64_t c = doc->ts[f.tsid].bg;
    if (c != 0xfe000000ull && c != 0xff000000ull) bg = c;
  }
  const int64_t cx = int64_t(f.x) + f.w / 2, cy = int64_t(f.y) + f.h / 2;
  for (int32_t i = lay->nboxes - 1; i >= 0; i--) {
    const Box& b = lay->boxes[i];
    if (marker(b.color) || !holds(b, cx, cy)) continue;
    if (b.shape == BS_RECT || (b.x1 - b.x0 > 20 && b.y1 - b.y0 > 20)) return b.color;
  }
  return bg;
}

// The size an image fragment is decoded at.
void frag_size(const Frag& f, int32_t* w, int32_t* h) {
  const PageImage* im = f.img;
  *w = f.w, *h = f.h;
  if (im->iw <= 0 || im->ih <= 0) return;
  if (im->bg_flag) {
    int32_t sx, sy;
    img_sprite_geom(im, w, h, &sx, &sy);
  } else if (im->partly_shown) {
    const int64_t fh = int64_t(f.w) * im->ih / im->iw;
    *h = int32_t(fh > f.h ? (fh > INT32_MAX ? INT32_MAX : fh) : f.h);
  } else if (im->paired_h && int64_t(f.w) * im->ih / im->iw < f.h) {
    const int64_t fw = int64_t(f.h) * im->iw / im->ih;
    *w = int32_t(fw > INT32_MAX ? INT32_MAX : fw);
  }
}

void decode_on(Tab* tab, PageImage* im, int32_t w, int32_t h, uint64_t bg) {
  g_key = bg & 0xffffff;
  im->painter_value = bg;
  decode(tab, im, w, h, uint32_t(bg & 0xffffff));
  g_key = 0xff000000ull;
  pg_decoded = im;
}

}  // namespace

int pg_img_step(Browser* br, Tab* tab, int32_t top, int32_t bottom, int* relayout) {
  br_net_for(br, tab);
  if (relayout) *relayout = 0;
  pg_decoded = nullptr;
  Document* doc = br_tab_doc(tab);
  const Layout* lay = br_tab_layout(tab);
  if (!br || !doc || !lay || lay->nfrags <= 0) return 0;
  if (const Frag* f = pending_frag(br, lay, top, bottom)) {
    set_limit(br);
    int32_t w, h;
    frag_size(*f, &w, &h);
    decode_on(tab, f->img, w, h, frag_background(doc, lay, *f));
    return 1;
  }
  const int32_t bi = find_box(lay, top, bottom);
  if (bi >= 0) {
    const Box& b = lay->boxes[bi];
    PageImage* im = b.bgimg;
    set_limit(br);
    uint64_t bg = b.color;
    if (marker(bg)) {
      bg = doc->page_bg;
      const int64_t cx = (int64_t(b.x0) + b.x1) / 2, cy = (int64_t(b.y0) + b.y1) / 2;
      for (int32_t i = bi - 1; i >= 0; i--) {
        const Box& u = lay->boxes[i];
        if (!marker(u.color) && u.shape == BS_RECT && holds(u, cx, cy)) {
          bg = u.color;
          break;
        }
      }
    }
    int32_t tw, th, ox, oy;
    img_bg_geom(im, b.x1 - b.x0 - b.bg_dx + 1, b.y1 - b.y0 - b.bg_dy, &tw, &th, &ox, &oy);
    if (uint64_t(tw) * uint64_t(th) <= kBgMaxPixels) {
      decode_on(tab, im, tw, th, bg);
    } else {
      im->state = 4;
      im->err = 7;
    }
    return 1;
  }
  PageImage* next = br_img_next(br, tab, top, bottom);
  if (!next) return 0;
  const int r = br_img_fetch(br, tab, next);
  if (relayout) *relayout = r;
  return 1;
}

int pg_img_work(Browser* br, Tab* tab, int32_t top, int32_t bottom) {
  const Document* doc = br_tab_doc(tab);
  const Layout* lay = br_tab_layout(tab);
  if (!br || !doc || !lay || lay->nfrags <= 0) return 0;
  if (pending_frag(br, lay, top, bottom) || find_box(lay, top, bottom) >= 0) return 1;
  return br_img_next(br, tab, top, bottom) ? 1 : 0;
}
