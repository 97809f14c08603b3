// A page's images as a whole: recognising them, the size they are laid out at, releasing and carrying decoded
// images, the memory-pressure purgers, data: URLs and the CSS background and sprite geometry.
#include "image/img.h"

#include <cstring>

#include "base/zone.h"
#include "engine/html.h"
#include "image/svg.h"

// Reads image sizes from raw header bytes, turns them into layout sizes, and moves each image
// through its states: 0 without usable data, 1 undecoded, 2 decoded with a platform part, 3
// failed. Releasing or purging steps an image back down, and carrying lifts a fresh list's images
// from state 0 with what an old list holds. A platform part has one owner, and its bytes stay
// charged to that owner's zone until release or transfer. The geometry functions at the end only
// compute, in 64-bit products, from fields already set.
void (*img_plat_free)(PageImage* image) = nullptr;

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le24(const uint8_t* p) { return le16(p) | uint32_t(p[2]) << 16; }
uint32_t le32(const uint8_t* p) { return le24(p) | uint32_t(p[3]) << 24; }

// Drops the saturation result on purpose: an oversized side is stored as 32767 and left for the
// decoder to refuse.
void fit(uint64_t w, uint64_t h, int32_t* ow, int32_t* oh) {
  img_side_fit(w, ow);
  img_side_fit(h, oh);
}

// Walks the marker segments from just after the two-byte start marker until a frame header gives
// the size. The loop bound keeps d[i + 8], the last byte read, inside the data; when no frame
// header is reached the type is still returned, with size 0.
int probe_jpeg(const uint8_t* d, uint64_t n, int32_t* w, int32_t* h) {
  if (n < 12) return IMG_JPEG;
  uint64_t i = 2;
  while (i + 9 < n) {
    if (d[i] != 0xff) {
      i++;
      continue;
    }
    // A second 0xff is a fill byte, so only one byte is passed and the next one is tried as the
    // marker code.
    const uint8_t m = d[i + 1];
    if (m == 0xff) {
      i++;
    } else if (m == 0x01 || m == 0xd8 || (m >= 0xd0 && m <= 0xd7)) {
      // These markers stand alone without a length field; reading one here would jump to an
      // arbitrary place.
      i += 2;
    } else if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) {
      // Frame headers hold the height before the width. C4, C8 and CC lie in the same code range
      // but are not frame headers, hence their exclusion above.
      fit(be16(d + i + 7), be16(d + i + 5), w, h);
      break;
    } else {
      i += be16(d + i + 2) + 2;
    }
  }
  return IMG_JPEG;
}

// Needs n >= 12, which the caller checks, so that n - i cannot wrap; the step test keeps i at or
// below n for the same reason.
int probe_ilbm(const uint8_t* d, uint64_t n, int32_t* w, int32_t* h) {
  uint64_t i = 12;
  while (n - i >= 12) {
    const uint64_t size = be32(d + i + 4);
    if (!memcmp(d + i, "BMHD", 4)) {
      fit(be16(d + i + 8), be16(d + i + 10), w, h);
      break;
    }
    // Chunks are padded to an even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
    const uint64_t step = 8 + size + (size & 1);
    if (step > n - i) break;
    i += step;
  }
  return IMG_ILBM;
}

}  // namespace

int img_probe(const uint8_t* d, uint64_t n, int32_t* w, int32_t* h) {
  *w = *h = 0;
  if (!d) return IMG_NONE;
  static const uint8_t png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 24 && !memcmp(d, png_sig, 8)) {
    fit(be32(d + 16), be32(d + 20), w, h);
    return IMG_PNG;
  }
  if (n >= 10 && (!memcmp(d, "GIF87a", 6) || !memcmp(d, "GIF89a", 6))) {
    fit(le16(d + 6), le16(d + 8), w, h);
    return IMG_GIF;
  }
  if (n >= 26 && d[0] == 'B' && d[1] == 'M') {
    // Signed 32-bit sides; a negative height is a top-down picture of that many rows.
    const int32_t bw = int32_t(le32(d + 18)), bh = int32_t(le32(d + 22));
    // Widening before negating matters for the lowest 32-bit value, whose negation does not fit 32
    // bits.
    const uint64_t ah = bh < 0 ? uint64_t(-int64_t(bh)) : uint64_t(bh);
    if (bw > 0) fit(uint64_t(bw), ah, w, h);
    return IMG_BMP;
  }
  if (n >= 30 && !memcmp(d, "RIFF", 4) && !memcmp(d + 8, "WEBP", 4)) {
    if (!memcmp(d + 12, "VP8X", 4)) {
      // The extended header stores each side minus one in 24 bits, so a stored 99 means 100.
      fit(uint64_t(le24(d + 24)) + 1, uint64_t(le24(d + 27)) + 1, w, h);
    } else if (!memcmp(d + 12, "VP8 ", 4)) {
      // Only the low 14 bits are the side; the top two bits are a scaling hint.
      fit(le16(d + 26) & 0x3fff, le16(d + 28) & 0x3fff, w, h);
    } else if (!memcmp(d + 12, "VP8L", 4)) {
      // Both sides are packed as 14-bit values minus one, width in the lowest bits, after the
      // signature byte at offset 20.
      const uint32_t v = le32(d + 21);
      fit((v & 0x3fff) + 1, ((v >> 14) & 0x3fff) + 1, w, h);
    }
    return IMG_WEBP;
  }
  if (n >= 12 && !memcmp(d, "FORM", 4) && !memcmp(d + 8, "ILBM", 4)) return probe_ilbm(d, n, w, h);
  if (n >= 4 && d[0] == 0xff && d[1] == 0xd8) return probe_jpeg(d, n, w, h);
  if (n >= 5) {
    // SVG has no fixed signature, so it is tried last, and the tag is looked for only near the
    // start because a prolog or comments may precede it.
    const uint64_t last = n - 4 < 1024 ? n - 4 : 1024;
    for (uint64_t i = 0; i < last; i++) {
      if (!memcmp(d + i, "<svg", 4)) {
        int sw = 0, sh = 0;
        if (svg_size((const char*)d, n > 0xffffffffu ? 0xffffffffu : uint32_t(n), &sw, &sh)) fit(sw, sh, w, h);
        return IMG_SVG;
      }
    }
  }
  return IMG_NONE;
}

void img_display_size(const PageImage* im, int32_t avail, int32_t* ow, int32_t* oh) {
  *ow = *oh = 0;
  if (!im) return;
  auto side = [](int64_t v) { return int32_t(v > img_max_side ? img_max_side : v); };
  int64_t A = avail;
  // A percentage width wins over fixed sizes and returns before the maximum limits below. A
  // negative paired_h is a height in percent of the width: W = 400 with -56 gives 224.
  if (A >= 8 && im->w_pct) {
    const int64_t W = A * im->w_pct / 100;
    int64_t H = 0;
    if (im->paired_h > 0)
      H = im->paired_h;
    else if (im->paired_h < 0)
      H = W * -im->paired_h < 100 ? 1 : W * -im->paired_h / 100;
    else if (im->iw > 0 && im->ih > 0)
      H = W * im->ih / im->iw < 1 ? 1 : W * im->ih / im->iw;
    else
      return;
    *ow = side(W), *oh = side(H);
    return;
  }
  int64_t W, H;
  const bool known = im->iw > 0 && im->ih > 0;
  if (im->w > 0 && im->h > 0) {
    if (im->aspect_mode == 1 && known)
      W = int64_t(im->h) * im->iw / im->ih, H = im->h;
    else if (im->aspect_mode == 2 && known)
      W = im->w, H = int64_t(im->w) * im->ih / im->iw;
    else
      W = im->w, H = im->h;
  } else if (im->w > 0) {
    // With an unknown intrinsic width a lone width reserves a square; a lone height without an
    // intrinsic height ends with H below 1 and takes no room.
    if (im->iw > 0)
      W = im->w, H = int64_t(im->w) * im->ih / im->iw;
    else
      W = H = im->w;
  } else if (im->h > 0) {
    if (im->ih > 0)
      H = im->h, W = int64_t(im->h) * im->iw / im->ih;
    else
      W = im->iw, H = im->ih;
  } else {
    W = im->iw, H = im->ih;
  }
  if (W < 1 || H < 1) return;
  // A percentage maximum only narrows the available width: 600 at 50 percent becomes 300.
  if (A > 16 && im->max_w_pct) A = A * im->max_w_pct / 100 < A ? A * im->max_w_pct / 100 : A;
  if (A > 16 && W > A) {
    // H must be computed before W is overwritten. For 800 x 600 in 400 this gives H = 600 * 400 /
    // 800 = 300.
    H = H * A / W, W = A;
  } else if (A <= 16 && W > A && A >= 4 && im->view_box) {
    H = H * A / W, W = A;
  }
  if (im->max_w > 0 && W > im->max_w) H = H * im->max_w / W, W = im->max_w;
  if (im->max_h > 0 && H > im->max_h) W = W * im->max_h / H, H = im->max_h;
  // Scaling a very flat or narrow picture can truncate a side to 0; it still takes one pixel.
  W = W < 1 ? 1 : W, H = H < 1 ? 1 : H;
  if (im->err == 7 && !im->data && !im->plat && !im->w && !im->h && !im->w_pct && H > 48) H = 48;
  *ow = side(W), *oh = side(H);
}

// A second call does nothing, since plat is null by then. The hook runs first, while the image's
// fields are still intact, and the charge is returned to the zone that took it.
void img_release(PageImage* im) {
  if (!im || !im->plat) return;
  if (img_plat_free) img_plat_free(im);
  im->plat = nullptr;
  if (im->charged) {
    if (im->zone) zone_uncharge(im->zone, im->charged);
    im->charged = 0;
  }
  if (im->state == 2) im->state = 1;
}

void img_release_all(PageImage* first) {
  for (PageImage* im = first; im; im = im->next) img_release(im);
}

void doc_release_images(Document* doc) {
  if (doc) img_release_all(doc->images);
}

namespace {

bool same_text(const char* a, const char* b) { return a && b && !strcmp(a, b); }

bool matches(const PageImage* n, const PageImage* o) {
  return o->url && !o->bg_flag && same_text(n->url, o->url) && n->w == o->w && n->h == o->h &&
         n->w_pct == o->w_pct && n->paired_h == o->paired_h && n->max_w == o->max_w &&
         n->max_w_pct == o->max_w_pct && n->max_h == o->max_h && n->round == o->round && n->tint == o->tint;
}

// State 0 is what lets the passes of img_carry run in sequence: an image served by one pass is no
// longer a candidate in the next.
bool candidate(const PageImage* n) { return n->state == 0 && n->url && !n->bg_flag; }

// Copies the downloaded bytes but moves the decoded part. If the copy fails the decoded part can
// still move; if nothing succeeds, n stays in state 0.
void carry_one(PageImage* n, PageImage* o, Zone* zone, bool decoded) {
  if (o->data && o->data_len) {
    uint8_t* copy = static_cast<uint8_t*>(zone_alloc(zone, o->data_len));
    if (copy) {
      memcpy(copy, o->data, o->data_len);
      n->data = copy;
      n->data_len = o->data_len;
    }
  }
  n->iw = o->iw;
  n->ih = o->ih;
  n->type = o->type;
  n->err_detail = o->err_detail;
  if (n->data) {
    n->err = 0;
    n->state = 1;
  }
  // The new zone is charged before the old one is credited, so a refused charge leaves the decoded
  // part with o, and n keeps just its data.
  if (decoded && (o->charged == 0 || zone_charge(zone, o->charged))) {
    if (o->charged && o->zone) zone_uncharge(o->zone, o->charged);
    n->plat = o->plat;
    n->charged = o->charged;
    n->painter_value = o->painter_value;
    n->last_use = o->last_use;
    n->zone = zone;
    n->err = 0;
    n->state = 2;
    // Clearing plat and charged here prevents a later release of the old image from freeing the
    // picture or returning the charge twice.
    o->plat = nullptr;
    o->charged = 0;
    o->painter_value = 0;
    o->state = 1;
  }
}

}  // namespace

// Takes decoded pictures first, then plain data, then failures. A decoded picture serves just one
// new image, so a second image with the same URL and sizes gets a copy of the data in the second
// pass.
int img_carry(PageImage* old_list, PageImage* new_list, Zone* zone) {
  int count = 0;
  for (PageImage* n = new_list; n; n = n->next) {
    if (!candidate(n)) continue;
    for (PageImage* o = old_list; o; o = o->next)
      if (o->state == 2 && o->plat && matches(n, o)) {
        carry_one(n, o, zone, true);
        if (n->state) count++;
        break;
      }
  }
  for (PageImage* n = new_list; n; n = n->next) {
    if (!candidate(n)) continue;
    for (PageImage* o = old_list; o; o = o->next)
      if (o->data && matches(n, o)) {
        carry_one(n, o, zone, false);
        if (n->state) count++;
        break;
      }
  }
  for (PageImage* n = new_list; n; n = n->next) {
    if (!candidate(n)) continue;
    for (PageImage* o = old_list; o; o = o->next)
      if (o->state == 3 && o->err != 6 && o->err != 8 && o->err != 10 && matches(n, o)) {
        n->state = 3;
        n->err = o->err;
        n->err_detail = o->err_detail;
        n->iw = o->iw;
        n->ih = o->ih;
        count++;
        break;
      }
  }
  return count;
}

// Rescans the list for the smallest last_use each round; this ends because a release clears plat
// and so removes the image from the next search. Data is the address of the Document pointer, so
// the current Document is looked up at each call.
uint64_t img_purge_decoded(Zone*, uint64_t wanted, void* data) {
  Document* const* docp = static_cast<Document* const*>(data);
  uint64_t total = 0;
  while (total < wanted && docp && *docp) {
    PageImage* pick = nullptr;
    for (PageImage* im = (*docp)->images; im; im = im->next)
      if (im->plat && (!pick || im->last_use < pick->last_use)) pick = im;
    if (!pick) break;
    // Must be read before img_release, which sets charged to 0.
    total += pick->charged;
    pick->purged = 1;
    img_release(pick);
  }
  return total;
}

uint64_t img_purge_data(Zone*, uint64_t wanted, void* data) {
  Document* const* docp = static_cast<Document* const*>(data);
  if (!wanted || !docp || !*docp) return 0;
  uint64_t total = 0;
  for (PageImage* im = (*docp)->images; im && total < wanted; im = im->next) {
    // Data behind a decoded picture is kept; it becomes eligible once the decoded part has been
    // released.
    if (!im->data || im->plat) continue;
    if (im->state == 1) {
      // An image in state 1 loses its data here at most while its count is below 2, which stops an
      // endless cycle of loading and purging.
      if (im->purge_count >= 2) continue;
      im->purge_count++;
    }
    zone_free(im->data);
    if (im->state == 1) im->state = 0;
    total += im->data_len;
    im->data = nullptr;
    im->data_len = 0;
  }
  return total;
}

void img_purge_decoded_fn(Zone* zone, uint64_t wanted, void* data) { img_purge_decoded(zone, wanted, data); }
void img_purge_data_fn(Zone* zone, uint64_t wanted, void* data) { img_purge_data(zone, wanted, data); }

namespace {

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int b64val(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

// Percent escapes are resolved before base64, so %2B counts as a plus sign. A malformed escape
// stays literal in plain data.
uint8_t* img_data_url(Zone* zone, const char* url, uint64_t* len) {
  if (len) *len = 0;
  if (!url) return nullptr;
  const char* comma = strchr(url, ',');
  if (!comma) return nullptr;
  bool b64 = false;
  for (const char* p = url; p + 7 <= comma; p++)
    if (!memcmp(p, ";base64", 7)) b64 = true;
  const char* s = comma + 1;
  const uint64_t n = strlen(s);
  // Neither encoding yields more bytes than its text, so n plus room for the terminator is enough.
  uint8_t* out = static_cast<uint8_t*>(zone_alloc(zone, n + 4));
  if (!out) return nullptr;
  uint64_t o = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (uint64_t i = 0; i < n; i++) {
    uint8_t c = uint8_t(s[i]);
    if (c == '%' && i + 2 < n && hexval(s[i + 1]) >= 0 && hexval(s[i + 2]) >= 0) {
      c = uint8_t(hexval(s[i + 1]) << 4 | hexval(s[i + 2]));
      i += 2;
    }
    if (!b64) {
      out[o++] = c;
      continue;
    }
    const int v = b64val(c);
    // Padding, blanks and other foreign characters are skipped, not treated as errors.
    if (v < 0) continue;
    acc = (acc << 6 | uint32_t(v)) & 0xffffff;
    bits += 6;
    // A byte is written once 8 bits are pending. For TWFu, 19 and 22 make 1238 with 12 bits;
    // shifting out 4 gives 77, the letter M. Leftover bits at the end are dropped.
    if (bits >= 8) {
      bits -= 8;
      out[o++] = uint8_t(acc >> bits);
    }
  }
  out[o] = 0;
  if (len) *len = o;
  return out;
}

namespace {

// The scaled side that follows from one fitted side, for contain (smaller ratio) or cover (larger ratio).
void fit_size(int32_t bw, int32_t bh, int32_t iw, int32_t ih, int cover, bool round, int32_t* w, int32_t* h) {
  // Compares bw / iw with bh / ih by cross-multiplying, which avoids fractions. Box 200 x 100 and
  // image 400 x 100 give 20000 and 40000: contain fits the width, making 200 x 50, and cover fits
  // the height, making 400 x 100.
  const int64_t a = int64_t(bw) * ih, b = int64_t(bh) * iw;
  const bool by_w = cover ? a >= b : a <= b;
  // Rounds halves up when asked: 5 / 2 becomes 12 / 4 = 3, against 2 when truncated.
  auto div = [round](int64_t n, int64_t d) { return int32_t(round ? (2 * n + d) / (2 * d) : n / d); };
  if (by_w) {
    *w = bw;
    *h = div(int64_t(ih) * bw, iw);
  } else {
    *h = bh;
    *w = div(int64_t(iw) * bh, ih);
  }
}

void css_size(const PageImage* im, int32_t iw, int32_t ih, bool round, int32_t* w, int32_t* h) {
  // A zero divisor can come from an unsized box standing in for the intrinsic size; the result 0
  // is raised to 1 by the callers.
  auto div = [round](int64_t n, int64_t d) { return int32_t(d <= 0 ? 0 : round ? (2 * n + d) / (2 * d) : n / d); };
  if (im->bg_w > 0 && im->bg_h > 0) {
    *w = im->bg_w;
    *h = im->bg_h;
  } else if (im->bg_w > 0) {
    *w = im->bg_w;
    *h = div(int64_t(im->bg_w) * ih, iw);
  } else if (im->bg_h > 0) {
    *h = im->bg_h;
    *w = div(int64_t(im->bg_h) * iw, ih);
  } else {
    *w = iw;
    *h = ih;
  }
}

}  // namespace

// Offsets count into the scaled image, so pixel positions change sign: pos_x = -20 shows the
// source from 20. With a scaled width of 300, a box of 100 and 50 percent, sx is 100.
void img_sprite_geom(const PageImage* im, int32_t* sw, int32_t* sh, int32_t* sx, int32_t* sy) {
  const int32_t bw = im->w, bh = im->h;
  const int32_t iw = im->iw > 0 ? im->iw : bw, ih = im->ih > 0 ? im->ih : bh;
  if (im->fit == 3) {
    *sw = bw;
    *sh = bh;
  } else if ((im->fit == 1 || im->fit == 2) && im->iw > 0 && im->ih > 0) {
    fit_size(bw, bh, iw, ih, im->fit == 2, false, sw, sh);
  } else {
    css_size(im, iw, ih, false, sw, sh);
  }
  if (*sw < 1) *sw = 1;
  if (*sh < 1) *sh = 1;
  *sx = im->pos_pct_bits & 1 ? int32_t(int64_t(*sw - bw) * im->pos_x / 100) : -im->pos_x;
  *sy = im->pos_pct_bits & 2 ? int32_t(int64_t(*sh - bh) * im->pos_y / 100) : -im->pos_y;
}

// Origins are relative to the box, opposite in sign to the sprite offsets: a tile of 300 in a box
// of 100 at 50 percent starts at -100. Sizes round to nearest here, while sprites truncate.
void img_bg_geom(const PageImage* im, int32_t bw, int32_t bh, int32_t* tw, int32_t* th, int32_t* ox, int32_t* oy) {
  *tw = *th = *ox = *oy = 0;
  if (im->iw <= 0 || im->ih <= 0) return;
  if (bw > 0 && bh > 0 && im->fit == 3) {
    *tw = bw;
    *th = bh;
  } else if (bw > 0 && bh > 0 && (im->fit == 1 || im->fit == 2)) {
    fit_size(bw, bh, im->iw, im->ih, im->fit == 2, true, tw, th);
  } else {
    css_size(im, im->iw, im->ih, true, tw, th);
  }
  if (*tw < 1) *tw = 1;
  if (*th < 1) *th = 1;
  *ox = im->pos_pct_bits & 1 ? int32_t(int64_t(im->pos_x) * (bw - *tw) / 100) : im->pos_x;
  *oy = im->pos_pct_bits & 2 ? int32_t(int64_t(im->pos_y) * (bh - *th) / 100) : im->pos_y;
}
