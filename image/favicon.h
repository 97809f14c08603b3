// Page icons: the best icon link of a page's head, icon files of every supported kind decoded into a square
// RGBA picture, and the small uncompressed PNG writer the browser keeps icons with.
#pragma once
#include <cstdint>

struct Zone;

// Nonzero when an icon link precedes the end of the head; out receives its href, unresolved.
int fav_link(const char* html, int len, char* out, int size);

// size x size RGBA (size 8..128) from PNG, GIF, ICO/CUR, WebP or SVG data; transparent where the icon does not
// reach. Null on failure.
uint8_t* fav_rgba(Zone* z, const uint8_t* data, uint32_t len, int size);

// RGBA of the best entry of an ICO or CUR file.
uint8_t* ico_decode_rgba(Zone* z, const uint8_t* data, uint32_t len, int* w, int* h);

// Writes w x h RGBA as a PNG with stored deflate blocks into buf; the byte count, or 0 when a size is not
// positive or the file does not fit cap.
uint32_t fav_png(const uint8_t* rgba, int w, int h, uint8_t* buf, uint32_t cap);
