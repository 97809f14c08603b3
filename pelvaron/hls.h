// The radio player's HLS toolkit: an audio variant chosen from a master playlist, a queue of segment addresses
// kept across media-playlist reloads, and the audio elementary stream pulled out of MPEG transport streams.
#pragma once
#include <cstddef>
#include <cstdint>

enum { HLS_QUEUE = 16 };

struct HlsList {
  char url[1024];                 // the media playlist, the base of relative segment addresses
  char queue[HLS_QUEUE][1024];    // segment addresses waiting, a ring
  int32_t count;
  int32_t head;
  int64_t last_seq;               // media sequence of the last queued segment; -1 before the first load
  int32_t target;                 // "#EXT-X-TARGETDURATION:" in seconds
  int32_t end;                    // "#EXT-X-ENDLIST" seen
};

enum { TS_KIND_UNKNOWN = 0, TS_KIND_AAC = 1, TS_KIND_MPEG = 2 };
enum { TS_PACKET = 188 };

struct TsDemux {
  uint8_t packet[TS_PACKET];
  int32_t fill;
  int32_t pmt_pid;    // -1 unknown
  int32_t audio_pid;  // -1 unknown
  int32_t skip;       // PES header bytes still to drop at the start of the next audio packet
  int32_t kind;       // TS_KIND_*
};

// 1 with the absolute address of the lowest-bandwidth audio-only variant in out; 0 when the body offers none
// (it is then a media playlist).
int hls_master(const char* body, size_t len, const char* base, char* out, size_t size);
// Queues the segments after the last queued one (on a first load, or after the stream restarted its sequence
// numbers, from near the live edge); the number queued.
int hls_media(HlsList* h, const char* body, size_t len, const char* base);
// 1 with the next segment address (cut to size-1), taken off the queue; 0 when the queue is empty.
int hls_next(HlsList* h, char* out, size_t size);

void ts_init(TsDemux* d);
// Consumes transport-stream bytes and writes the audio payload to out, which must hold len + 184 bytes: a packet
// begun in an earlier call may complete here. Over a whole stream it never writes more than it took in.
size_t ts_feed(TsDemux* d, const uint8_t* data, size_t len, uint8_t* out);
// One complete packet; the payload bytes written (at most 184).
size_t ts_packet(TsDemux* d, const uint8_t* pkt, uint8_t* out);
