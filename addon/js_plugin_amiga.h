// The add-on's message protocol: records that cross between the browser and the add-on in place.
#pragma once
#include <exec/ports.h>
#include <cstddef>
#include <cstdint>

#define JS_PORT_NAME "KORVANE.JS.4.ARM64"

enum {
  JS_CMD_RUN = 1,
  JS_CMD_QUIT = 2,
  JS_CMD_EVENT = 3,
  JS_CMD_CLOSE = 4,
};

// The browser's request (3400 bytes, zero-filled by the browser, which frees it after the reply).
struct JsRequest {
  struct Message msg;
  int32_t command;
  uint8_t body_[3344 - 52];  // page, scripts, configuration and result: filled in with the script session
  int32_t ok;                // 1 success, 0 failure; written by the add-on
  uint8_t tail_[3400 - 3348];
};

static_assert(offsetof(JsRequest, command) == 48);
static_assert(offsetof(JsRequest, ok) == 3344);
static_assert(sizeof(JsRequest) == 3400);
