// The bytecode cache: compiled scripts of 4 KB or more in files of the browser's cache directory. The engine
// does not verify bytecode, so a file is only handed to it after its header matched this engine build, the
// source being run and the bytecode's own hash.
#include <proto/dos.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "addon/jsrun_int.h"
#include "base/crypto.h"

#ifndef KV_QUICKJS_BUILD
#define KV_QUICKJS_BUILD "quickjs"
#endif

extern const char dom_js[];

namespace {

constexpr uint64_t kMinCached = 4096;
const char kTag[] = "Brimlox QuickJS 2025 bc2";
const char kTagAs[] = "Brimlox QuickJS 2025 bc2 evalAs3";
const char kMagic[8] = {'K', 'V', 'Q', 'B', 'C', '1', 0, 0};

struct BcHeader {
  char magic[8];
  char build[64];  // engine version, patch-set hash, pointer width
  uint64_t bc_len;
  uint8_t src_sha[32];
  uint8_t bc_sha[32];
};
static_assert(sizeof(BcHeader) == 144);

const char* build_id() {
  static char id[64];
  if (!id[0]) snprintf(id, sizeof id, "%s/%d", KV_QUICKJS_BUILD, int(sizeof(void*) * 8));
  return id;
}

struct Key {
  char file[33];       // the first 32 hex digits of the key
  uint8_t src_sha[32]; // of the code alone
};

void put_len(Sha256Ctx* c, uint64_t n) {
  uint8_t b[8];
  for (int i = 0; i < 8; i++) b[i] = uint8_t(n >> (8 * i));
  sha256_update(c, b, 8);
}

// The key covers the code through its SHA-256, so the code is hashed once.
Key make_key(const char* tag, const char* name, const char* code, uint64_t len) {
  Key k;
  sha256(code, len, k.src_sha);
  Sha256Ctx c;
  sha256_init(&c);
  sha256_update(&c, tag, strlen(tag));
  const size_t nl = strlen(name);
  put_len(&c, nl);
  sha256_update(&c, name, nl);
  put_len(&c, len);
  sha256_update(&c, k.src_sha, sizeof k.src_sha);
  uint8_t h[32];
  sha256_final(&c, h);
  for (int i = 0; i < 16; i++) snprintf(k.file + 2 * i, 3, "%02x", h[i]);
  return k;
}

// The built-in script is the same for the whole process: its key is made once.
Key key_for(const char* tag, const char* name, const char* code, uint64_t len) {
  if (code == dom_js && tag == kTag) {
    static Key k = make_key(tag, name, code, len);
    return k;
  }
  return make_key(tag, name, code, len);
}

void path_of(const char* dir, const char* file, const char* ext, char* out, size_t size) {
  const size_t n = strlen(dir);
  const bool sep = n && dir[n - 1] != '/' && dir[n - 1] != ':';
  snprintf(out, size, "%s%s%s%s", dir, sep ? "/" : "", file, ext);
}

}  // namespace

int bc_check(const uint8_t* file, size_t n, const uint8_t src_sha[32], size_t* bc_len) {
  BcHeader h;
  if (n < sizeof h) return 0;
  memcpy(&h, file, sizeof h);
  if (memcmp(h.magic, kMagic, sizeof kMagic) || strncmp(h.build, build_id(), sizeof h.build) ||
      memcmp(h.src_sha, src_sha, 32) || h.bc_len == 0 || h.bc_len != n - sizeof h)
    return 0;
  uint8_t sha[32];
  sha256(file + sizeof h, h.bc_len, sha);
  if (memcmp(sha, h.bc_sha, 32)) return 0;
  *bc_len = h.bc_len;
  return int(sizeof h);
}

namespace {

constexpr size_t kMaxFile = 64u << 20;

// The cached function, or undefined when the file is missing or does not hold this very code.
JSValue read_cached(JSContext* ctx, const char* path, const Key& k) {
  BPTR fh = Open(path, MODE_OLDFILE);
  if (!fh) return JS_UNDEFINED;
  JSValue fn = JS_UNDEFINED;
  Seek(fh, 0, OFFSET_END);
  const LONG size = Seek(fh, 0, OFFSET_BEGINNING);
  uint8_t* file = size > 0 && size_t(size) < kMaxFile ? static_cast<uint8_t*>(malloc(size_t(size))) : nullptr;
  size_t bc_len = 0;
  if (file && Read(fh, file, size) == size) {
    const int at = bc_check(file, size_t(size), k.src_sha, &bc_len);
    if (at) {
      fn = JS_ReadObject(ctx, file + at, bc_len, JS_READ_OBJ_BYTECODE);
      if (JS_IsException(fn)) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        fn = JS_UNDEFINED;
      }
    }
  }
  free(file);
  Close(fh);
  return fn;
}

// Writes the compiled function under a temporary name and renames it into place.
void write_cached(JSContext* ctx, const char* path, const Key& k, JSValueConst fn) {
  size_t n = 0;
  uint8_t* bc = JS_WriteObject(ctx, &n, fn, JS_WRITE_OBJ_BYTECODE);
  if (!bc) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return;
  }
  BcHeader h;
  memset(&h, 0, sizeof h);
  memcpy(h.magic, kMagic, sizeof kMagic);
  snprintf(h.build, sizeof h.build, "%s", build_id());
  h.bc_len = n;
  memcpy(h.src_sha, k.src_sha, 32);
  sha256(bc, n, h.bc_sha);
  char tmp[400];
  if (size_t(snprintf(tmp, sizeof tmp, "%s.tmp", path)) >= sizeof tmp) {
    js_free(ctx, bc);
    return;
  }
  BPTR fh = Open(tmp, MODE_NEWFILE);
  bool ok = fh != 0;
  if (ok) {
    ok = Write(fh, &h, sizeof h) == LONG(sizeof h) && Write(fh, bc, LONG(n)) == LONG(n);
    ok = Close(fh) && ok;
  }
  if (ok) {
    DeleteFile(path);
    ok = Rename(tmp, path);
  }
  if (!ok) DeleteFile(tmp);
  js_free(ctx, bc);
}

// The compiled function of the code, from the cache file when it holds this code, else compiled and written.
JSValue cached_function(JSContext* ctx, const char* tag, const char* code, uint64_t len, const char* name,
                        const char* dir, bool repair, bool* compiled) {
  *compiled = false;
  uint64_t fixed_len = 0;
  char* fixed = repair ? fix_utf8(code, len, &fixed_len) : nullptr;
  const char* src = fixed ? fixed : code;
  const uint64_t sl = fixed ? fixed_len : len;
  if (!dir || !*dir || sl < kMinCached) {
    char* copy = static_cast<char*>(malloc(sl + 1));
    if (!copy) {
      free(fixed);
      return JS_ThrowOutOfMemory(ctx);
    }
    memcpy(copy, src, sl);
    copy[sl] = '\0';
    free(fixed);
    JSValue v = JS_Eval(ctx, copy, sl, name, JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY);
    free(copy);
    return v;
  }
  const Key k = key_for(tag, name, src, sl);
  char path[360];
  path_of(dir, k.file, ".qbc", path, sizeof path);
  JSValue fn = read_cached(ctx, path, k);
  if (JS_IsUndefined(fn)) {
    char* copy = static_cast<char*>(malloc(sl + 1));
    if (!copy) {
      free(fixed);
      return JS_ThrowOutOfMemory(ctx);
    }
    memcpy(copy, src, sl);
    copy[sl] = '\0';
    js_logf("  kompilacja %lu B (bajtkodu nie ma w pamieci podrecznej)", (unsigned long)sl);
    fn = JS_Eval(ctx, copy, sl, name, JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY);
    free(copy);
    if (JS_IsException(fn)) {
      free(fixed);
      return fn;
    }
    *compiled = true;
    const uint64_t t0 = tnow();
    write_cached(ctx, path, k, fn);
    // Writing the file does not count against the timers' budget.
    if (g_tclk) g_tclk->start += tnow() - t0;
  }
  free(fixed);
  return fn;
}

JSValue cached_eval(JSContext* ctx, const char* tag, const char* code, uint64_t len, const char* name,
                    const char* dir, bool repair, bool* compiled) {
  JSValue fn = cached_function(ctx, tag, code, len, name, dir, repair, compiled);
  return JS_IsException(fn) ? fn : JS_EvalFunction(ctx, fn);
}

}  // namespace

JSValue eval_bc_function(JSContext* ctx, const char* code, uint64_t len, const char* name, const char* dir,
                         bool* compiled) {
  return cached_function(ctx, kTag, code, len, name, dir, true, compiled);
}

JSValue eval_bc_value(JSContext* ctx, const char* code, uint64_t len, const char* name, const char* dir,
                      bool* compiled) {
  return cached_eval(ctx, kTag, code, len, name, dir, true, compiled);
}

void eval_bc(JSContext* ctx, const char* code, uint64_t len, const char* name, JsResult* r, const char* dir) {
  bool compiled = false;
  JSValue v = eval_bc_value(ctx, code, len, name, dir, &compiled);
  if (JS_IsException(v)) {
    note_err(ctx, r);
  } else if (r) {
    r->scripts++;
  }
  JS_FreeValue(ctx, v);
}

JSValue eval_as_bc(JSContext* ctx, const char* code, uint64_t len, const char* name) {
  bool compiled = false;
  return cached_eval(ctx, kTagAs, code, len, name, g_bcdir, false, &compiled);
}
