// Between the session, its natives and the bytecode cache.
#pragma once
#include "addon/jsrun.h"
#include "features/jsscan.h"  // tag_attr and the script scanner

struct JsSession {
  JSRuntime* rt;
  JSContext* ctx;
  // interrupt state of the current request
  uint64_t start;
  uint64_t limit;
  JsClockFn clock;
  const int32_t* abort;
  int32_t logged;
  int32_t eight_bit;
  JsPool* pool;
  JsNetFn net;
  JsRequest* net_ctx;
  JSContext* realms[8];
  int32_t realm_count;
  // Frame realms: their own copy of dom_js (its entry record) and the origin their bridge is bound to.
  bool realm_frame[8];
  JSValue realm_entry[8];
  char realm_origin[8][200];
  // The browser's background requests (AX-*) and sockets (WS-*) a frame realm started, and the poll lines the
  // browser gave while another realm asked, kept for the realm they belong to (index 0 the page, 1 + a frame).
  int32_t net_id[64];
  int8_t net_realm[64];
  bool net_ws[64];
  int32_t net_count;
  char* net_kept[2][9];
  uint64_t mem_limit;
  JsResult* result;  // of the current request
  JSValue entry;     // the record of entry functions dom_js gave back
  uint8_t rnd_key[32];
  uint64_t rnd_counter;
};

// Module state of the session code.
extern bool g_jsdbg;
extern char g_bcdir[300];
extern bool g_quiet;
extern bool g_producing;
extern JsSession* g_tclk;

uint64_t tnow();
void note_err(JSContext* ctx, JsResult* r);
void run_jobs(JSContext* ctx, JsResult* r);

bool valid_utf8(const char* data, uint64_t len);
char* to_u8(const char* data, uint64_t len, uint64_t* out_len);
uint64_t from_u8(char* text, uint64_t len);
char* fix_utf8(const char* text, uint64_t len, uint64_t* out_len);
bool ci_eq(const char* a, const char* b, size_t n);
void url_abs(const char* base, const char* ref, char* out);

// Evaluation of page code: a success counts in the result's scripts, an exception is recorded.
void eval_code(JSContext* ctx, const char* code, uint64_t len, const char* name, JsResult* r);
void eval_raw(JSContext* ctx, const char* code, uint64_t len, const char* name, JsResult* r);
void eval_module(JSContext* ctx, const char* code, uint64_t len, const char* name, JsResult* r);
JSModuleDef* mod_loader(JSContext* ctx, const char* name, void* opaque);
void install_natives(JsSession* s, bool with_net);
void install_realm_natives(JsSession* s, JSContext* ctx);

// The bytecode cache. bc_check: the offset of the bytecode in a cache file when its header names this engine
// build and this source and the bytecode hashes as the header says, else 0.
int bc_check(const uint8_t* file, size_t n, const uint8_t src_sha[32], size_t* bc_len);
void eval_bc(JSContext* ctx, const char* code, uint64_t len, const char* name, JsResult* r, const char* dir);
JSValue eval_as_bc(JSContext* ctx, const char* code, uint64_t len, const char* name);
// The compiled function only (not run), from the cache or compiled and written.
JSValue eval_bc_function(JSContext* ctx, const char* code, uint64_t len, const char* name, const char* dir,
                         bool* compiled);
// The compiled dom_js: evaluated through the cache when a directory is given.
JSValue eval_bc_value(JSContext* ctx, const char* code, uint64_t len, const char* name, const char* dir,
                      bool* compiled);
