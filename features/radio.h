// Radio stream routines shared by the browser and the radio player: stream kinds from a content type or an
// address, the stream link of a page, the first entry of a playlist, a stream server's response headers, and the
// ICY metadata stripper that keeps the current title. Pure code: no network, no translation, no site features.
#pragma once
#include <cstddef>
#include <cstdint>

enum RadioKind {
  RADIO_KIND_NONE = 0,
  RADIO_KIND_MP3 = 1,
  RADIO_KIND_AAC = 2,
  RADIO_KIND_OGG = 3,  // Ogg or Opus
  RADIO_KIND_PLS = 4,
  RADIO_KIND_M3U = 5,
  RADIO_KIND_HLS = 6,
};

struct RadioHeaders {
  int32_t status;
  int64_t metaint;         // "icy-metaint"
  int32_t bitrate;         // "icy-br"
  char content_type[64];   // without parameters
  char location[1024];
  char name[80];           // "icy-name"
};

struct IcyState {
  int64_t interval;   // audio bytes between metadata blocks; 0: the stream has none
  int64_t countdown;  // audio bytes before the next block
  int32_t meta_len;   // bytes of the block being gathered; -1 while the next byte is the length byte
  int32_t meta_got;
  char meta[4081];    // the largest block (255 x 16) and a NUL
  char title[160];
  int32_t changed;    // set when the title changed; the reader clears it
};

// The kind named by a content type (case-insensitive); 0 for none or an empty one.
int radio_ctype_kind(const char* content_type);
// The kind named by the extension of the address's last path segment (before "?" or "#", any case); an address
// without "://" is taken as a path; 0 for no path or an unknown extension.
int radio_url_kind(const char* url);
// 1 with the best stream address of a page text in out (at most size-1 bytes): MP3 before playlists before AAC
// before Ogg; JSON-escaped slashes are unescaped. 0 and an empty out when none is found.
int radio_find_stream(const char* text, size_t len, char* out, size_t size);
// 1 with the first stream address of a PLS or M3U playlist, 0 when there is none, -1 for an HLS playlist.
int radio_playlist_first(const char* body, size_t len, char* out, size_t size);
// 1 when data begins an HTTP or ICY response, with hdr filled from its status line and headers; else 0.
int radio_parse_headers(const char* data, size_t len, RadioHeaders* hdr);

// An interval outside 1..999999 means the stream carries no metadata.
void icy_init(IcyState* st, int64_t interval);
// Copies the audio bytes of in to out (room for len bytes) without the metadata blocks; the count written.
size_t icy_feed(IcyState* st, const uint8_t* in, size_t len, uint8_t* out);
