// The add-on's message protocol: records that cross between the browser and the add-on in place. Both programs
// are built separately, so every offset and size below is part of the wire format (64-bit pointers,
// little-endian, padding zero).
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

enum {
  JS_EVENT_MOVE = 999998,    // a pointer movement, no target
  JS_EVENT_SCROLL = 999999,  // a scroll report, no target
  JS_EVENT_LIVE = -2,        // a live tick
};

enum {
  JS_KIND_CLICK = 0,
  JS_KIND_SUBMIT = 1,
  JS_KIND_CHANGE = 2,
};

struct JsRequest;

// The add-on's clock (milliseconds) and network function, stored into its working copy of the configuration.
typedef uint64_t (*JsClockFn)(void);
typedef bool (*JsNetFn)(JsRequest* rq, const char* method, const char* url, const char* body, uint64_t body_len,
                        const char* headers, int* status, char* ctype, int ctype_size, char** body_out,
                        uint64_t* len_out);

// One external script of the page, in page order (owned by the browser).
struct ScriptRef {
  const char* url;   // as the page wrote it, or null
  const char* data;  // null when not fetched
  int64_t length;
};

// One form field or pseudo field sent with an event (owned by the browser).
struct JsEventField {
  const char* id;
  const char* name;
  const char* value;
  int32_t checked;  // 0 or 1 for check boxes and radio buttons, else -1
  int32_t element;  // counted from 1; 0 = none
};

// Settings of a request; the four fields marked "add-on" stay zero from the browser.
struct JsConfig {
  uint64_t mem_limit;  // bytes; 0 = the add-on's default
  uint64_t time_limit; // ms; 0 = 8000
  int32_t vw, vh;      // 0 = 640 x 400
  JsClockFn clock;     // add-on
  const char* cookies;
  const char* local_storage;
  int32_t canvas_off;
  int32_t event_kind;  // JS_KIND_*
  const char* version;
  const char* user_agent;
  JsNetFn net;         // add-on
  const char* bcdir;
  const int32_t* abort;  // add-on: the request's abort word
  JsRequest* net_ctx;    // add-on
  const char* log_path;
};

// What the add-on gives back; texts are cut at their size minus one.
struct JsResult {
  char* html;  // AllocVec'd by the add-on, NUL-terminated; null = page unchanged
  uint64_t html_len;
  char nav[1024];
  char message[512];
  char alerts[512];
  int32_t scripts;
  int32_t errors;
  int32_t aborted;
  int32_t default_prevented;
  int32_t submit;  // form number + 1
  char cookies[1024];
  int32_t pad_;
  char* local_storage;  // AllocVec'd by the add-on, or null
  uint64_t memory;
  int32_t live;
  int32_t next_timer;  // ms, -1 = none
};

// The browser's request (zero-filled by the browser, which frees it after the reply).
struct JsRequest {
  struct Message msg;
  int32_t command;
  int32_t pad0_;
  const char* html;  // NUL after the last byte
  uint64_t html_len;
  const char* url;   // or null
  const ScriptRef* scripts;
  int32_t script_count;
  int32_t pad1_;
  JsConfig config;
  JsResult result;
  int32_t ok;
  int32_t pad2_;
  uint64_t session;  // the add-on's handle for the page session: an opaque number, never an address
  int32_t event_id;
  int32_t pad3_;
  const JsEventField* fields;
  int32_t field_count;
  int32_t pad4_;
  struct MsgPort* service;  // the browser's port for JsNetRequests, or null
  int32_t abort;            // set by the browser while pending; read with an atomic load
  int32_t pad5_;
};

// A network request of the add-on to the browser (lives in the add-on's memory for one exchange).
struct JsNetRequest {
  struct Message msg;
  const char* method;
  const char* url;
  const char* body;
  const char* headers;
  uint64_t body_len;
  int32_t status;  // reply
  int32_t ok;      // reply: nonzero = served
  char ctype[128]; // reply
  char* reply_body;  // reply: AllocVec'd by the browser, length + 1 bytes
  uint64_t reply_len;
};

static_assert(sizeof(ScriptRef) == 24);
static_assert(offsetof(ScriptRef, data) == 8);
static_assert(offsetof(ScriptRef, length) == 16);

static_assert(sizeof(JsEventField) == 32);
static_assert(offsetof(JsEventField, name) == 8);
static_assert(offsetof(JsEventField, value) == 16);
static_assert(offsetof(JsEventField, checked) == 24);
static_assert(offsetof(JsEventField, element) == 28);

static_assert(sizeof(JsConfig) == 112);
static_assert(offsetof(JsConfig, time_limit) == 8);
static_assert(offsetof(JsConfig, vw) == 16);
static_assert(offsetof(JsConfig, vh) == 20);
static_assert(offsetof(JsConfig, clock) == 24);
static_assert(offsetof(JsConfig, cookies) == 32);
static_assert(offsetof(JsConfig, local_storage) == 40);
static_assert(offsetof(JsConfig, canvas_off) == 48);
static_assert(offsetof(JsConfig, event_kind) == 52);
static_assert(offsetof(JsConfig, version) == 56);
static_assert(offsetof(JsConfig, user_agent) == 64);
static_assert(offsetof(JsConfig, net) == 72);
static_assert(offsetof(JsConfig, bcdir) == 80);
static_assert(offsetof(JsConfig, abort) == 88);
static_assert(offsetof(JsConfig, net_ctx) == 96);
static_assert(offsetof(JsConfig, log_path) == 104);

static_assert(sizeof(JsResult) == 3136);
static_assert(offsetof(JsResult, html_len) == 8);
static_assert(offsetof(JsResult, nav) == 16);
static_assert(offsetof(JsResult, message) == 1040);
static_assert(offsetof(JsResult, alerts) == 1552);
static_assert(offsetof(JsResult, scripts) == 2064);
static_assert(offsetof(JsResult, errors) == 2068);
static_assert(offsetof(JsResult, aborted) == 2072);
static_assert(offsetof(JsResult, default_prevented) == 2076);
static_assert(offsetof(JsResult, submit) == 2080);
static_assert(offsetof(JsResult, cookies) == 2084);
static_assert(offsetof(JsResult, local_storage) == 3112);
static_assert(offsetof(JsResult, memory) == 3120);
static_assert(offsetof(JsResult, live) == 3128);
static_assert(offsetof(JsResult, next_timer) == 3132);

static_assert(sizeof(JsRequest) == 3400);
static_assert(offsetof(JsRequest, command) == 48);
static_assert(offsetof(JsRequest, html) == 56);
static_assert(offsetof(JsRequest, html_len) == 64);
static_assert(offsetof(JsRequest, url) == 72);
static_assert(offsetof(JsRequest, scripts) == 80);
static_assert(offsetof(JsRequest, script_count) == 88);
static_assert(offsetof(JsRequest, config) == 96);
static_assert(offsetof(JsRequest, result) == 208);
static_assert(offsetof(JsRequest, ok) == 3344);
static_assert(offsetof(JsRequest, session) == 3352);
static_assert(offsetof(JsRequest, event_id) == 3360);
static_assert(offsetof(JsRequest, fields) == 3368);
static_assert(offsetof(JsRequest, field_count) == 3376);
static_assert(offsetof(JsRequest, service) == 3384);
static_assert(offsetof(JsRequest, abort) == 3392);

static_assert(sizeof(JsNetRequest) == 240);
static_assert(offsetof(JsNetRequest, method) == 48);
static_assert(offsetof(JsNetRequest, url) == 56);
static_assert(offsetof(JsNetRequest, body) == 64);
static_assert(offsetof(JsNetRequest, headers) == 72);
static_assert(offsetof(JsNetRequest, body_len) == 80);
static_assert(offsetof(JsNetRequest, status) == 88);
static_assert(offsetof(JsNetRequest, ok) == 92);
static_assert(offsetof(JsNetRequest, ctype) == 96);
static_assert(offsetof(JsNetRequest, reply_body) == 224);
static_assert(offsetof(JsNetRequest, reply_len) == 232);
