// What the image decoders share: the size limits every decoder applies to its own frame header.
#pragma once
#include <cstdint>

struct Zone;

// Intrinsic sizes of a page's images are kept in 16-bit fields: a side above this does not fit.
constexpr int32_t img_max_side = 32767;

// The largest picture any decoder here produces (pixels of the decoded result), checked against the decoder's
// own frame header, not a size read ahead by a probe.
constexpr uint64_t img_max_pixels = 16000000;

// 1 when a frame of w x h pixels fits the records and the pixel limit.
inline int img_size_ok(uint64_t w, uint64_t h) {
  return w >= 1 && h >= 1 && w <= (uint64_t)img_max_side && h <= (uint64_t)img_max_side &&
         w * h <= img_max_pixels;
}

// For probes: the side as it may be stored (saturated at img_max_side); returns 0 when it had to saturate, so
// the caller can refuse the image as too large instead of keeping a wrapped size.
inline int img_side_fit(uint64_t v, int32_t* out) {
  if (v > (uint64_t)img_max_side) {
    *out = img_max_side;
    return 0;
  }
  *out = (int32_t)v;
  return 1;
}

struct PageImage;
struct Document;

// Image type codes of img_probe.
enum ImgType : uint8_t {
  IMG_NONE = 0, IMG_GIF = 1, IMG_PNG = 2, IMG_JPEG = 3, IMG_BMP = 4, IMG_ILBM = 5, IMG_WEBP = 6, IMG_SVG = 7,
};

// Frees an image's platform part; installed by the painter, unset while no renderer is open.
extern void (*img_plat_free)(PageImage* image);

// The type of an image from its first bytes, and its intrinsic size (0 when unknown). A side too large for the
// records comes back as img_max_side: such an image is refused as too large when it is decoded.
int img_probe(const uint8_t* data, uint64_t len, int32_t* w, int32_t* h);

// The laid-out size of an image for an available width; both 0 when it takes no room yet.
void img_display_size(const PageImage* image, int32_t avail, int32_t* w, int32_t* h);

// Dropping the decoded form (state 2 becomes 1), of one image, a list, or a Document's images (doc may be null).
void img_release(PageImage* image);
void img_release_all(PageImage* first);
void doc_release_images(Document* doc);

// Loaded and decoded images of an old Document given to the matching images of its re-parsed successor; the
// number of new images that received something.
int img_carry(PageImage* old_list, PageImage* new_list, Zone* zone);

// Zone purgers (data is the address of the tab's Document pointer): decoded images least recently used first,
// then downloaded data. Each returns the bytes released.
uint64_t img_purge_decoded(Zone* zone, uint64_t wanted, void* data);
uint64_t img_purge_data(Zone* zone, uint64_t wanted, void* data);
// The same in the zone's purger form, for zone_add_purger.
void img_purge_decoded_fn(Zone* zone, uint64_t wanted, void* data);
void img_purge_data_fn(Zone* zone, uint64_t wanted, void* data);

// The payload of a data: URL as a NUL-terminated zone block, or null.
uint8_t* img_data_url(Zone* zone, const char* url, uint64_t* len);

// A sprite drawn into its element's box: the scaled image size and the source offset shown at the box origin.
void img_sprite_geom(const PageImage* image, int32_t* sw, int32_t* sh, int32_t* sx, int32_t* sy);
// A background image in a box of bw x bh: the tile size and the origin of the first tile (all 0 while the
// intrinsic size is unknown).
void img_bg_geom(const PageImage* image, int32_t bw, int32_t bh, int32_t* tw, int32_t* th, int32_t* ox, int32_t* oy);
