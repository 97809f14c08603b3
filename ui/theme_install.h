// Browser-theme archives (.xpi) turned into theme files: the installer, its ZIP and JSON readers, and the
// answers of the public theme catalogue.
#pragma once
#include <cstdint>

struct Zone;

// Installs a WebExtension static theme archive as dir/<id>.theme. 1 with id and name filled (msg empty or naming
// skipped images); 0 with the reason in msg. The file is written under a temporary name and put in place whole, so
// a failed reinstall keeps the installed theme. Member names are only compared; nothing else is ever written.
int theme_install(Zone* zone, const uint8_t* archive, uint64_t len, const char* dir, const char* hint, char* id_out,
                  int id_size, char* name_out, int name_size, char* msg, int msg_size);
// RGBA in the zone from two renderings over black and white (sizes 1..4,096, 4,194,304 pixels at most), or null.
uint8_t* svg_rgba(Zone* zone, const char* svg, uint32_t len, int w, int h);

// The uncompressed bytes of an archive member (malloc'd, one NUL byte after the data, size in *size_out), or null
// when it is missing, damaged (CRC-32 included), larger than 8 MiB or compressed other than stored or deflated.
// Member names are only compared ("./" and "/" prefixes ignored), never used as paths.
uint8_t* zip_get(const uint8_t* zip, uint64_t len, const char* name, uint64_t* size_out);

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The file id of a theme name: lower-case ASCII letters and digits, other runs as one "-", 24 characters at most.
void theme_make_id(const char* name, char* out, int size);
// Alignments from a CSS-like position text ("right top", "center bottom"): 0 left/top, 1 centre, 2 right/bottom.
void word_pos(const char* text, int* ax, int* ay);
// Cuts an RGBA image to the maximum size as its layer is aligned and tiled: the same buffer when nothing was cut,
// else a new one (malloc'd; the caller still owns and frees the old one) with *w and *h updated; null when short
// of memory.
uint8_t* crop(uint8_t* rgba, int* w, int* h, int ax, int ay, int tile, int max_w, int max_h);
// A manifest colour (#RRGGBBAA, rgba(...), or any CSS colour) as 0xRRGGBBAA; 0 when it is not a colour.
int parse_color(const char* text, uint64_t* out);

// JSON over a text range: each reader stops at end and returns null when the value is absent or cut.
const char* ws(const char* p, const char* end);
const char* skip_str(const char* p, const char* end);
const char* skip_val(const char* p, const char* end);
const char* jget(const char* obj, const char* end, const char* key);
const char* jitem(const char* arr, const char* end, int i);
// 1 when the value is a string, decoded as Latin-1 into at most size - 1 bytes.
int jstr(const char* v, const char* end, char* out, int size);
// A catalogue name: a string, or of a localised object its "_default" member, "en-US", else the first non-empty
// string of a key not starting with "_" (96 bytes with the NUL).
int jtrans(const char* v, const char* end, char out[96]);

inline uint64_t rgba_of(uint64_t rgb, uint32_t alpha) { return rgb * 256 + alpha; }

// The catalogue's host name (a setting; "addons.mozilla.org" until set).
void theme_amo_host(const char* host);
// A theme page of the catalogue: 1 with its interface address and slug.
int theme_amo_api(const char* page, char* api, int api_size, char* slug, int slug_size);
typedef void (*ThemeAmoFn)(void* data, const char* slug, const char* name, const char* file_url,
                           const char* thumb_url, long users);
// A search answer: each theme with a slug and an http(s) download address to fn; the number passed. *total gets
// the answer's "count" when asked for.
int theme_amo_list(const char* json, uint64_t len, ThemeAmoFn fn, void* data, long* total);
// An add-on answer: 1 with the archive's download address.
int theme_amo_file(const char* json, uint64_t len, char* out, int size);
