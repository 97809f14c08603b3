// The throw log: every exception of a run, caught or not, as one script-log line. It runs inside the engine's
// throw, so it reads only own data properties of error objects and never calls page code (no conversions of
// objects, no getters).
#include <cstring>

#include "addon/jsrun.h"

int g_throw_n;

namespace {

constexpr int kMaxPerRun = 400;

// A C string of obj's own data property holding a string, or null; never runs a getter or a proxy trap.
const char* own_text(JSContext* ctx, JSValueConst obj, const char* name) {
  JSAtom atom = JS_NewAtom(ctx, name);
  if (atom == JS_ATOM_NULL) return nullptr;
  JSPropertyDescriptor d;
  const int r = JS_GetOwnProperty(ctx, &d, obj, atom);
  JS_FreeAtom(ctx, atom);
  if (r <= 0) return nullptr;
  const char* s = nullptr;
  if (!(d.flags & JS_PROP_GETSET) && JS_IsString(d.value)) s = JS_ToCString(ctx, d.value);
  JS_FreeValue(ctx, d.value);
  JS_FreeValue(ctx, d.getter);
  JS_FreeValue(ctx, d.setter);
  return s;
}

// Stack text with line feeds as "|" and every "(http..." address cut to its last path segment (at most 40
// characters of it).
void shorten(const char* stack, char* out, size_t size) {
  size_t o = 0;
  for (size_t i = 0; stack[i] && o + 1 < size;) {
    if (strncmp(stack + i, "(http", 5) == 0) {
      const char* close = strchr(stack + i, ')');
      const size_t end = close ? size_t(close - stack) : strlen(stack);
      size_t from = i + 1;
      for (size_t k = i; k < end; k++)
        if (stack[k] == '/') from = k + 1;
      if (end - from > 40) from = end - 40;
      out[o++] = '(';
      while (from < end && o + 1 < size) out[o++] = stack[from++];
      i = end;
      continue;
    }
    const char c = stack[i++];
    out[o++] = c == '\n' ? '|' : c;
  }
  out[o] = '\0';
}

// Up to five frames of the current call stack, each as " < name file:line" after its last "/".
void frames(JSContext* ctx, char* out, size_t size) {
  size_t used = 0;
  out[0] = '\0';
  for (int n = 0; n < 5 && used < size - 8; n++) {
    char f[600];
    if (!JS_KvFrameName(JS_GetRuntime(ctx), n, f, sizeof f)) break;
    const char* slash = strrchr(f, '/');
    const char* tail = slash && slash[1] ? slash + 1 : f;
    const int k = snprintf(out + used, size - used, " < %.70s", tail);
    if (k < 0) break;
    used += size_t(k) < size - used ? size_t(k) : size - used - 1;
  }
}

}  // namespace

void kv_throw_log(JSContext* ctx, JSValueConst val) {
  if (++g_throw_n > kMaxPerRun) return;
  if (!JS_IsObject(val) || kv_mem_tight()) return;
  const bool is_error = JS_IsError(ctx, val);
  const char* msg = is_error ? own_text(ctx, val, "message") : nullptr;
  const char* stack = is_error ? own_text(ctx, val, "stack") : nullptr;
  char where[400] = "";
  if (!stack || !*stack) frames(ctx, where, sizeof where);
  static char shortened[1200];
  shorten(stack ? stack : "", shortened, sizeof shortened);
  js_logf("  WYJATEK: %.200s | %s%s", msg ? msg : "?", shortened, where);
  JS_FreeCString(ctx, msg);
  JS_FreeCString(ctx, stack);
  JS_FreeValue(ctx, JS_GetException(ctx));
}
