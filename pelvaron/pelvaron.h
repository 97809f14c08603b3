// The radio player: its message protocol (records that cross between the browser and the player in place), its
// server, and the stream side that turns a play request into compressed audio in the ring.
#pragma once
#include <exec/ports.h>
#include <cstddef>
#include <cstdint>

#include "features/radio.h"
#include "pelvaron/hls.h"

struct NetConn;

#define RADIO_PORT_NAME "KORVANE.RADIO.2"

enum {
  RADIO_CMD_PLAY = 1,
  RADIO_CMD_STOP = 2,
  RADIO_CMD_STATUS = 3,
  RADIO_CMD_VOLUME = 4,
  RADIO_CMD_QUIT = 5,
};

enum {
  RADIO_IDLE = 0,
  RADIO_CONNECTING = 1,
  RADIO_BUFFERING = 2,
  RADIO_PLAYING = 3,
  RADIO_ERROR = 4,
};

struct RadioOpts {
  int32_t ahi_unit;
  int32_t freq_div;
  int32_t mono;
  int32_t quality;
  int32_t buffer_s;
  int32_t volume;
};

// The player's full status, copied into every reply.
struct RadioStatus {
  int32_t state;
  int32_t bitrate;
  uint64_t out_rate;
  int32_t out_channels;
  int32_t buffer_fill;
  int32_t volume;
  int32_t layer;
  uint64_t received_kb;
  uint64_t played_s;
  uint64_t rebuffers;
  char station[80];
  char title[160];
  char message[120];
  char url[1024];
};

// One request message, owned by the browser and reused for every request.
struct RadioRequest {
  struct Message msg;
  int32_t command;
  char url[1024];
  RadioOpts opts;
  int32_t paula_only;
  RadioStatus status;
};

static_assert(sizeof(RadioOpts) == 24);
static_assert(offsetof(RadioStatus, out_rate) == 8);
static_assert(offsetof(RadioStatus, received_kb) == 32);
static_assert(offsetof(RadioStatus, station) == 56);
static_assert(offsetof(RadioStatus, title) == 136);
static_assert(offsetof(RadioStatus, message) == 296);
static_assert(offsetof(RadioStatus, url) == 416);
static_assert(sizeof(RadioStatus) == 1440);
static_assert(offsetof(RadioRequest, command) == 48);
static_assert(offsetof(RadioRequest, url) == 52);
static_assert(offsetof(RadioRequest, opts) == 1076);
static_assert(offsetof(RadioRequest, paula_only) == 1100);
static_assert(offsetof(RadioRequest, status) == 1104);
static_assert(sizeof(RadioRequest) == 2544);

// ---- The server ----
extern struct MsgPort* port;
extern RadioStatus st;
extern char g_url[1024];  // the address of the last play request
extern RadioOpts g_opts;
extern int32_t g_paula_only;
extern int g_play_req, g_stop, g_quit;

// Start steps: the one public port, the network, the diagnostic files, the default options. 0 when the player
// may run, 5 when another one owns the port, 20 without a port.
int player_start();
// Removes the port, answers what is still queued with state 0 and releases everything.
void player_end();
void poll_msgs();
// The idle end: the port leaves the public list only when, under Forbid, it holds no request, so that one put
// after the last pump (a play among them) is still handled. 1 when the player may end.
int idle_exit();
void set_err(const char* text);  // state 4 with the text
void dlog(const char* fmt, long a, long b);
void dump_write(const void* data, int64_t n);  // raw output samples into the PelvaronDump file, when open

// ---- The stream ----
extern NetConn* conn;  // the current stream or segment
extern int net_eof;    // conn ended, or there is none to read
extern uint8_t* ring;
extern int64_t ring_cap, ring_used, ring_r, ring_w;
extern int64_t prebuf;  // bytes to collect before playback starts
extern int g_aac;       // ADTS AAC rather than MP3
extern int g_hls, hls_done;
extern HlsList hls;
extern int64_t hls_reload_at;  // milliseconds (plat_ms) of the next media-playlist reload
extern TsDemux tsd;
extern int seg_raw;  // the current segment: -1 undecided, 0 MPEG-TS, 1 raw audio
extern IcyState icy;
extern int g_hdr;    // header reads in progress: the pump reads no stream data meanwhile

// Opens g_url through redirects and playlists: 1 when audio can be read, 0 after an error (state 4) or a stop.
int open_stream();
// A GET through up to 6 redirects that leaves conn open: 1 with status 200 and the first body bytes in body.
int http_get_open(const char* url, char* body, int* body_len, RadioHeaders* hdr);
int send_all(const char* text);
int read_headers(char* hdr, int* hdr_len, char* body, int* body_len);
// One round of waiting (up to wait_ms, also on extra signals), reading into the ring and answering requests.
void pump(int32_t wait_ms, uint32_t extra);
void ring_put(const uint8_t* data, int64_t n);
int64_t ring_get(uint8_t* out, int64_t n);
void hls_advance();
int hls_reload();
void stream_close();
void received_reset();  // the received-KiB counter starts again for a new play request

// ---- Playback ----
struct AHIRequest;
struct IOAudio;

extern struct MsgPort* out_port;  // replies of the sound requests
extern int out_ahi, out_open_ok, ahi_bad, pa_started;
extern struct AHIRequest* ahi_req[2];
extern struct IOAudio* pa_ctl;      // the allocated channel pair
extern struct IOAudio* pa_req[2][2];  // per output buffer, the left and the right channel's request
extern int64_t pa_clock;            // Hz
extern int32_t out_freq, out_ch, out_frames;
extern int16_t* pcmbuf[2];
extern int8_t* chipbuf[2][2];
extern int busy[2];

// Plays g_url with g_opts until stopped or finished, reconnecting up to 3 times when a stream ends.
void play();
// Decodes the open stream (MP3 or ADTS AAC) from the ring to the output until it ends, fails or a stop comes.
void play_dec(int mp3);
// Waits until the ring holds need bytes again: 1, or 0 when the stream ended or a stop came.
int rebuffer(int64_t need);
int out_open();
int out_setup(int32_t rate, int32_t channels);
void out_play(int b, int32_t frames, int prev);
void out_wait(int b);
void out_close();
void play_free();  // the output and the decoders, at the program's end
// The period of an output rate on the Paula clock, rounded to the nearest.
int32_t pa_period(int32_t rate);
