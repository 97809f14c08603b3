// The video player's record and what its two halves share: the downloads and header tracking (video.cpp) and
// the playing (vplay.cpp: clock, pictures, sound, pause and seek).
#pragma once
#include <cstdint>
#include <cstdio>

#include "video/aac.h"
#include "video/h264.h"
#include "video/mp4.h"
#include "video/video.h"

struct HttpRequest;

constexpr int kVpPending = 40;
constexpr int64_t kVpChunk = 1048576;          // one range of a service stream
constexpr int64_t kVpMaxMoov = 64ll << 20;     // a larger header is refused
constexpr int64_t kVpMaxSample = 8ll << 20;    // a larger sample is skipped as unreadable
constexpr int kVpSndChunk = 8192;
constexpr int kVpMaxW = 1280;                  // the widest box

struct VideoPlayer {
  Zone* zone;
  HttpRequest* req;
  FILE* file;
  char path[300];
  int64_t got, total;
  int32_t finished, failed;
  uint8_t* rbuf;
  // header search
  int64_t scan, moov_off, moov_size;
  int32_t header, header_failed;
  Mp4Track tracks[2];
  uint8_t* avcc;
  int32_t avcc_len;
  H264Decoder* dec;
  int64_t next_sample;
  int64_t first_cts;
  // clock and media times, ms
  int64_t origin, shown_at, held_cts, seek_target, position, duration, stall_at;
  int64_t pend[kVpPending];
  int32_t npend;
  int32_t clock_running, held, shown, dropped, skipped, paused, ended, stalled, drop_nonref;
  H264Frame held_frame;
  uint8_t* sbuf;
  int64_t scap;
  uint8_t* rgb;
  int32_t fw, fh;
  // scaling: the source column of each box column for a picture width, and one gathered row
  int32_t conv_pw, conv_ow;
  int32_t conv_sx[kVpMaxW];
  uint8_t conv_y[kVpMaxW], conv_u[kVpMaxW], conv_v[kVpMaxW];
  char status[128];
  int32_t status_changed;
  int64_t status_at;
  char error[100];
  char url[1600];
  char referer[1100];
  int32_t tail_tried;
  int32_t snd_want, snd_rate;
  AacDecoder* aac;
  uint8_t* asc;
  int32_t asc_len;
  // sound state
  int64_t next_audio, snd_start_ms, snd_queued_ms, rs_in, rs_pos, rs_step;
  int16_t rs_prev;
  int64_t agc_peak, agc_gain;
  int32_t snd_running, snd_discard;
  signed char* chunk;
  int64_t chunk_len;
  int32_t fragmented, first_cts_known;
  // the separate audio stream
  HttpRequest* areq;
  FILE* afile;
  char apath[304];  // path + ".a", never cut (a cut name could be path itself)
  int64_t agot, atotal, ascan;
  int32_t afinished, separate_audio, aheader;
  int64_t range, range_got, arange_got;
  char aurl[1600];
  int32_t snd_opened;  // this player opened the sound output
};

// Status text rule: equal texts are ignored, forced ones are taken at once, others 900 ms after the last.
void vp_status_set(VideoPlayer* p, const char* text, int forced);
// Whether more fragments of the video track are to come.
int vp_frag_more(VideoPlayer* p);
// Reads len bytes at off of the video (audio 0) or audio file (1) into buf: 1 when all were read.
int vp_read_at(VideoPlayer* p, int audio, int64_t off, void* buf, int64_t len);
// The playing phase of a step once the header is parsed: 1 when a new picture is in the RGB frame.
int vplay_step(VideoPlayer* p);
// Stops the sound output of the player (at stalls, pauses, seeks and closing).
void vplay_snd_halt(VideoPlayer* p);
// Media time in ms of a composition time of the video track.
int64_t vplay_cts_ms(const VideoPlayer* p, int64_t cts);
