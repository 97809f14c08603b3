// MPEG audio frames (layers I-III of MPEG-1, MPEG-2 and MPEG-2.5) for the radio player: the frame finder is our
// own, each whole frame is decoded by libmpg123 in feed mode.
#pragma once
#include <cstdint>

// Most samples per channel of one frame.
constexpr int MP3_MAX_SAMPLES_PER_FRAME = 1152;

struct mp3dec_frame_info_t {
  int frame_bytes;  // bytes consumed by the call: a frame, or junk skipped before one
  int channels;
  int hz;
  int layer;
  int bitrate_kbps;
};

struct mpg123_handle_struct;

struct mp3dec_t {
  mpg123_handle_struct* mh;
  uint32_t ref;        // fixed header fields of the frames we are in step with; 0 before the first frame
  uint32_t skip_left;  // bytes of a tag still to skip
  uint8_t ahead[4];    // the next frame's header, already given to the library
  int ahead_n;
};

// Starts a new stream. The record is zero-filled before its first use; mp3dec_free releases the library state.
void mp3dec_init(mp3dec_t* dec);
void mp3dec_free(mp3dec_t* dec);

// Decodes the frame at the start of the data into pcm (interleaved, room for MP3_MAX_SAMPLES_PER_FRAME x 2) and
// returns its samples per channel. Junk or a tag before the next frame is reported as info->frame_bytes with 0
// samples; info->frame_bytes 0 means more data is needed.
int mp3dec_decode_frame(mp3dec_t* dec, const uint8_t* data, int bytes, int16_t* pcm, mp3dec_frame_info_t* info);
