// MPEG audio frame finder over libmpg123. A header counts only when the frame after it starts with a matching
// header (or when it continues frames already in step); the library is given exactly the frames found, plus the
// header after each, which it wants to see before it gives out the first frame.
#include "pelvaron/mp3dec.h"

#include <mpg123.h>

#include <cstring>

namespace {

struct Header {
  int version;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int layer;    // 1-3
  int bitrate;  // kbit/s
  int hz;
  int channels;
  int len;  // frame bytes
  int samples;
};

constexpr int kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr int kRates[3] = {44100, 48000, 32000};

// The fields that stay the same from frame to frame: sync, version, layer and sampling rate.
inline uint32_t fixed_bits(const uint8_t* p) {
  return ((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]) & 0xFFFE0C;
}

// Parses a header; free-format frames (bit rate index 0) are not taken.
bool parse(const uint8_t* p, Header* h) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
  int ver = (p[1] >> 3) & 3, lay = (p[1] >> 1) & 3, bi = p[2] >> 4, si = (p[2] >> 2) & 3;
  if (ver == 1 || lay == 0 || bi == 0 || bi == 15 || si == 3) return false;
  h->version = ver;
  h->layer = 4 - lay;
  const bool v1 = ver == 3;
  h->bitrate = kBitrates[v1 ? 0 : 1][h->layer - 1][bi];
  h->hz = kRates[si] >> (ver == 3 ? 0 : ver == 2 ? 1 : 2);
  h->channels = (p[3] >> 6) == 3 ? 1 : 2;
  const int pad = (p[2] >> 1) & 1;
  if (h->layer == 1) {
    h->len = (12 * h->bitrate * 1000 / h->hz + pad) * 4;
    h->samples = 384;
  } else if (h->layer == 2 || v1) {
    h->len = 144 * h->bitrate * 1000 / h->hz + pad;
    h->samples = 1152;
  } else {
    h->len = 72 * h->bitrate * 1000 / h->hz + pad;
    h->samples = 576;
  }
  return h->len > 4;
}

inline bool follows(const uint8_t* p, uint32_t ref) {
  Header h;
  return parse(p, &h) && fixed_bits(p) == ref;
}

// An ID3v2 tag's whole length from its 10-byte head, or 0 when it is not one.
uint32_t id3_len(const uint8_t* p) {
  if (p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF) return 0;
  for (int i = 6; i < 10; i++)
    if (p[i] & 0x80) return 0;
  uint32_t size = (uint32_t)p[6] << 21 | (uint32_t)p[7] << 14 | (uint32_t)p[8] << 7 | p[9];
  return 10 + size + ((p[5] & 0x10) ? 10 : 0);
}

void open_feed(mp3dec_t* dec) {
  mpg123_close(dec->mh);
  mpg123_open_feed(dec->mh);
  dec->ahead_n = 0;
}

bool make_handle(mp3dec_t* dec) {
  if (dec->mh) return true;
  mpg123_init();  // needed by library versions before 1.27, harmless after
  mpg123_handle* mh = mpg123_new(nullptr, nullptr);
  if (!mh) return false;
  mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);  // every frame's samples, as they come
  mpg123_format_none(mh);
  const long* rates;
  size_t n;
  mpg123_rates(&rates, &n);
  for (size_t i = 0; i < n; i++) mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  dec->mh = mh;
  open_feed(dec);
  return true;
}

// Decodes the frame at data (of h.len bytes, with `bytes` available) through the library.
int decode(mp3dec_t* dec, const uint8_t* data, int bytes, const Header& h, int16_t* pcm) {
  if (!make_handle(dec)) return 0;
  int from = 0;
  if (dec->ahead_n) {
    if (memcmp(dec->ahead, data, (size_t)dec->ahead_n) == 0)
      from = dec->ahead_n;
    else
      open_feed(dec);  // the caller moved on elsewhere: start over in step with this frame
  }
  mpg123_feed(dec->mh, data + from, (size_t)(h.len - from));
  dec->ahead_n = 0;
  if (h.len + 4 <= bytes && follows(data + h.len, dec->ref)) {
    memcpy(dec->ahead, data + h.len, 4);
    dec->ahead_n = 4;
    mpg123_feed(dec->mh, dec->ahead, 4);
  }
  for (int tries = 0; tries < 4; tries++) {
    off_t num;
    unsigned char* audio;
    size_t got = 0;
    int rc = mpg123_decode_frame(dec->mh, &num, &audio, &got);
    if (rc == MPG123_NEW_FORMAT) continue;
    if (rc != MPG123_OK) {
      if (rc != MPG123_NEED_MORE) open_feed(dec);
      return 0;
    }
    long rate;
    int ch, enc;
    if (mpg123_getformat(dec->mh, &rate, &ch, &enc) != MPG123_OK || ch < 1 || ch > 2) return 0;
    size_t samples = got / (2 * (size_t)ch);
    if (samples > (size_t)MP3_MAX_SAMPLES_PER_FRAME) samples = MP3_MAX_SAMPLES_PER_FRAME;
    memcpy(pcm, audio, samples * 2 * (size_t)ch);
    return (int)samples;
  }
  return 0;
}

}  // namespace

void mp3dec_init(mp3dec_t* dec) {
  mpg123_handle_struct* mh = dec->mh;
  memset(dec, 0, sizeof *dec);
  dec->mh = mh;
  if (mh) open_feed(dec);
}

void mp3dec_free(mp3dec_t* dec) {
  if (dec->mh) mpg123_delete(dec->mh);
  memset(dec, 0, sizeof *dec);
}

int mp3dec_decode_frame(mp3dec_t* dec, const uint8_t* data, int bytes, int16_t* pcm, mp3dec_frame_info_t* info) {
  memset(info, 0, sizeof *info);
  if (!data || bytes <= 0) return 0;
  if (dec->skip_left) {
    uint32_t n = dec->skip_left < (uint32_t)bytes ? dec->skip_left : (uint32_t)bytes;
    dec->skip_left -= n;
    info->frame_bytes = (int)n;
    return 0;
  }
  Header h;
  int at = -1;
  if (bytes >= 4 && dec->ref && follows(data, dec->ref)) {
    parse(data, &h);
    at = 0;
  } else {
    for (int i = 0; i + 4 <= bytes; i++) {
      if (data[i] == 'I' && i + 10 <= bytes && id3_len(data + i)) {
        if (i > 0) {
          info->frame_bytes = i;
          return 0;
        }
        uint32_t len = id3_len(data);
        uint32_t n = len < (uint32_t)bytes ? len : (uint32_t)bytes;
        dec->skip_left = len - n;
        info->frame_bytes = (int)n;
        return 0;
      }
      if (!parse(data + i, &h)) continue;
      if (i + h.len + 4 > bytes) {  // cannot tell yet whether a frame follows
        info->frame_bytes = i;
        return 0;
      }
      if (!follows(data + i + h.len, fixed_bits(data + i))) continue;
      if (i > 0) {
        info->frame_bytes = i;
        return 0;
      }
      at = 0;
      break;
    }
    if (at < 0) {
      // Nothing here; keep the last bytes, which may begin a header or a tag.
      info->frame_bytes = bytes > 9 ? bytes - 9 : 0;
      return 0;
    }
    dec->ref = fixed_bits(data);
  }
  if (h.len > bytes) return 0;
  info->frame_bytes = h.len;
  info->channels = h.channels;
  info->hz = h.hz;
  info->layer = h.layer;
  info->bitrate_kbps = h.bitrate;
  return decode(dec, data, bytes, h, pcm);
}
