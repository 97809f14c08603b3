// MP4 demuxer: the header box (moov) and movie fragments (moof, sidx) of an MP4 file, turned into sample
// tables of its first video and first sound track. Works on buffers already in memory; no state between calls.
#pragma once
#include <cstdint>

struct Mp4Sample {
  int64_t offset;  // byte offset in the file
  int64_t size;
  int64_t dts;     // decode time, track timescale
  int64_t cts;     // composition time: dts plus the composition offset
  int32_t key;     // 1 for a sync sample
};

struct Mp4Track {
  int32_t present;
  int64_t timescale;  // never below 1
  int64_t duration;
  Mp4Sample* samples;  // general heap, owned by the track
  int64_t count;
  const uint8_t* config;  // avcC payload or AAC DecoderSpecificInfo; borrows the caller's buffer
  int64_t config_len;
  char entry[5];  // sample entry code ("avc1", "mp4a" ...)
  int32_t width, height;
  int32_t channels, rate;
  int32_t fragmented;
  int64_t capacity;
  int64_t track_id;
  int64_t default_duration, default_size, default_flags;
};

// tracks[0] video, tracks[1] sound. Returns 1 when either is present.
int mp4_parse_ext(const uint8_t* buf, int64_t len, int64_t file_size, Mp4Track tracks[2]);
int mp4_parse(const uint8_t* buf, int64_t len, Mp4Track tracks[2]);
// Appends the samples of one moof box (at file offset moof_offset) for track. Returns the count appended,
// 0 when buf is no moof or the track is not fragmented, -1 when the table cannot grow.
int64_t mp4_moof(const uint8_t* buf, int64_t len, int64_t moof_offset, Mp4Track* track);
// Sum of a sidx box's subsegment durations in timescale units; 0 when not a usable sidx.
int64_t mp4_sidx_dur(const uint8_t* buf, int64_t len, int64_t timescale);
void mp4_free(Mp4Track tracks[2]);
