// The add-on's script engine side: page sessions on QuickJS, the engine's memory pool, the script log and the
// throw log.
#pragma once
#include <quickjs.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "addon/js_plugin_amiga.h"

// ---- Engine memory pool ----------------------------------------------------------------------------------
// All engine memory of one session; dropping the pool frees the session without walking the engine's objects.
// Chunks and large blocks are taken with AllocVec, so sessions count against the machine's free memory.

struct JsPoolBig {  // the header of a block above 512 bytes
  JsPoolBig* next;
  JsPoolBig* prev;
  uint64_t size;  // requested size
};
static_assert(sizeof(JsPoolBig) == 24);

struct JsPool {
  void* free_lists[32];  // classes 16, 32, ..., 512; a free block's first word links to the next
  void* chunks;          // 64 KB chunks, linked through their first word
  char* cursor;          // next free byte of the current chunk
  uint64_t remaining;
  JsPoolBig big;         // sentinel of the ring of large blocks, set up on first use
  JSMallocState* state;  // the engine's count, as last seen
};

extern const JSMallocFunctions pa_funcs;  // the engine's hooks; the opaque pointer is the pool
extern uint64_t pa_used;                  // counted bytes of the pool that changed last
extern uint64_t g_mem_limit;              // the active session's memory limit, 0 = none

JsPool* pa_create();
void pa_destroy(JsPool* pool);
void* pa_get(JsPool* pool, size_t size);
void pa_put(JsPool* pool, void* block);
void big_link(JsPool* pool, JsPoolBig* block);
void* pa_malloc(JSMallocState* s, size_t size);
void pa_free(JSMallocState* s, void* block);
void* pa_realloc(JSMallocState* s, void* block, size_t size);
size_t pa_size(const void* block);
bool kv_mem_tight();

// ---- Script log --------------------------------------------------------------------------------------------
// Lines appended to the script log the browser writes too, opened and closed for each line, capped at 4 MB.

constexpr int64_t kJsLogCap = 4194304;

void js_log_set(const char* path, JsClockFn clock);
bool js_log_on();
void js_logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void jslog_v(const char* path, uint64_t ms, const char* fmt, va_list ap) __attribute__((format(printf, 3, 0)));
// An address for the log: without its query and fragment (logs are shared when reporting faults).
const char* js_log_url(const char* url, char* buf, size_t size);

// ---- Throw log ---------------------------------------------------------------------------------------------

extern int g_throw_n;  // values seen since the run began
void kv_throw_log(JSContext* ctx, JSValueConst val);

// ---- Page sessions -------------------------------------------------------------------------------------------

struct JsSession;

// The memory limit a run's session gets: the configuration's, else KVJSMEM, else 256 MB.
uint64_t js_mem_limit(const JsConfig* cfg);
uint64_t js_stack_limit();

// Runs a page; null when it has no script or its session could not be set up (result zero-filled first).
JsSession* js_session(const char* html, uint64_t len, const char* url, const ScriptRef* scripts, int nscripts,
                      const JsConfig* cfg, JsResult* out);
// Delivers one event; 1 when it ran, 0 for a null session.
int js_event(JsSession* s, int id, const JsEventField* fields, int nfields, const JsConfig* cfg, JsResult* out);
void js_session_free(JsSession* s);
// Runs a page and frees its session at once; true unless the run was aborted.
bool js_run(const char* html, uint64_t len, const char* url, const ScriptRef* scripts, int nscripts,
            const JsConfig* cfg, JsResult* out);
// Frees the result's own html and local storage text (heap buffers of the add-on).
void js_result_free(JsResult* r);
