// The radio player's message protocol: records that cross between the browser and the player in place.
#pragma once
#include <exec/ports.h>
#include <cstddef>
#include <cstdint>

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
