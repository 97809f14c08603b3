// The natives the window-and-DOM script uses, the module loader, the evaluation routines for page code and the
// text helpers of the session.
#include <proto/entropy.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "addon/jsrun_int.h"
#include "base/crypto.h"
#include "engine/css.h"

// Registers C++ functions on a context's global object so that dom_js can evaluate code, reach
// other realms, use the network, convert base64 and draw random bytes. natives_on does the
// registering, once for the page and again for a frame realm, and a native that needs the session
// takes it from the context's opaque pointer, so that pointer has to be set before script runs.
// js_net and its helpers share the session's table of frame-owned requests and sockets, which
// decides who may act on an id and who gets its poll lines. The exported eval routines take page
// code from the session side, repair its encoding and count successes and errors in the result.
extern const char dom_js[];
extern const unsigned long dom_js_len;

namespace {

// Gives null when no session was set as the context's opaque pointer; js_realm and frame_realm set
// it right after creating a context.
JsSession* session_of(JSContext* ctx) { return static_cast<JsSession*>(JS_GetContextOpaque(ctx)); }

// With one argument, or an undefined second one, value stays null and the property name is checked
// alone. JS_FreeCString accepts null, so both strings can be released the same way at the end.
JSValue js_cssok(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_FALSE;
  const char* prop = JS_ToCString(ctx, argv[0]);
  if (!prop) return JS_EXCEPTION;
  const char* value = nullptr;
  if (argc > 1 && !JS_IsUndefined(argv[1])) {
    value = JS_ToCString(ctx, argv[1]);
    if (!value) {
      JS_FreeCString(ctx, prop);
      return JS_EXCEPTION;
    }
  }
  const bool ok = css_decl_ok(prop, value) != 0;
  JS_FreeCString(ctx, prop);
  JS_FreeCString(ctx, value);
  return JS_NewBool(ctx, ok);
}

// The scheme, host and port of an address ("" when it has no "://").
void origin_of(const char* url, char* out, size_t size) {
  out[0] = 0;
  const char* p = url ? strstr(url, "://") : nullptr;
  if (!p) return;
  // n runs from the start of the address to the first '/', '?' or '#' after "://". With a 5-letter
  // scheme and a 9-character host it is 8 + 9 = 17, so the result has no path and no trailing
  // slash.
  const size_t n = size_t(p + 3 - url) + strcspn(p + 3, "/?#");
  snprintf(out, size, "%.*s", int(n < size ? n : size - 1), url);
}

// The frame realm a context is, or -1.
int frame_index(const JsSession* s, JSContext* ctx) {
  // frame_realm sets realm_frame, while js_realm's plain branch leaves it alone. A plain realm
  // therefore gives -1 just as the page does, and js_net treats both as realm 0.
  for (int i = 0; i < s->realm_count; i++)
    if (s->realms[i] == ctx && s->realm_frame[i]) return i;
  return -1;
}

// A frame of another site: a realm running its own copy of dom_js on an empty document of the frame's address,
// its bridge bound to that address's origin. Only its number crosses to the caller; dom_js's entries in it are
// reached through __realmCall.
JSValue frame_realm(JSContext* ctx, JsSession* s, int argc, JSValueConst* argv) {
  const char* url = JS_ToCString(ctx, argv[0]);
  if (!url) return JS_EXCEPTION;
  char origin[200];
  origin_of(url, origin, sizeof origin);
  // These sizes also replace a width or height that is zero or negative further down.
  int32_t vw = 300, vh = 150;
  if (argc > 1) JS_ToInt32(ctx, &vw, argv[1]);
  if (argc > 2) JS_ToInt32(ctx, &vh, argv[2]);
  const char* ua = argc > 3 ? JS_ToCString(ctx, argv[3]) : nullptr;
  const char* parent = argc > 4 ? JS_ToCString(ctx, argv[4]) : nullptr;
  // An address without "://" leaves origin empty, so no context is created and the caller gets
  // null, not an exception.
  JSContext* r = origin[0] ? JS_NewContext(s->rt) : nullptr;
  JSValue ret = JS_NULL;
  if (r) {
    JS_SetContextOpaque(r, s);
    // The slot is filled in before dom_js is evaluated, because natives called during that run
    // look the context up through frame_index and read its origin. The index is in range because
    // js_realm has already refused a ninth realm.
    const int i = s->realm_count++;
    s->realms[i] = r;
    s->realm_frame[i] = true;
    // Undefined marks a realm without usable entries. It stays that way if dom_js fails to start,
    // and js_realm_call then throws for that number.
    s->realm_entry[i] = JS_UNDEFINED;
    snprintf(s->realm_origin[i], sizeof s->realm_origin[i], "%s", origin);
    JSValue g = JS_GetGlobalObject(r);
    // These globals are set before eval_bc_value runs dom_js, so they are there from its first
    // statement. JS_SetPropertyStr takes over each value passed to it, so none is freed here.
    JS_SetPropertyStr(r, g, "__H", JS_NewString(r, ""));
    JS_SetPropertyStr(r, g, "__URL", JS_NewString(r, url));
    JS_SetPropertyStr(r, g, "__CK", JS_NewString(r, ""));
    JS_SetPropertyStr(r, g, "__LS", JS_NewString(r, ""));
    JS_SetPropertyStr(r, g, "__NOCV", JS_TRUE);
    JS_SetPropertyStr(r, g, "__VW", JS_NewInt32(r, vw > 0 ? vw : 300));
    JS_SetPropertyStr(r, g, "__VH", JS_NewInt32(r, vh > 0 ? vh : 150));
    JS_SetPropertyStr(r, g, "__SCR", JS_NewArray(r));
    JS_SetPropertyStr(r, g, "__VER", JS_NewString(r, "1"));
    JS_SetPropertyStr(r, g, "__UA", JS_NewString(r, ua ? ua : ""));
    JS_SetPropertyStr(r, g, "__FRAME", JS_NewString(r, parent ? parent : ""));
    JS_FreeValue(r, g);
    install_realm_natives(s, r);
    bool compiled = false;
    // The completion value of dom_js has to be an object, the record of entry functions that
    // js_realm_call looks names up in. The realm's natives are already installed at this point.
    JSValue ent = eval_bc_value(r, dom_js, dom_js_len, "<korvane>", g_bcdir, &compiled);
    if (JS_IsException(ent) || !JS_IsObject(ent)) {
      // The engine keeps a pending exception per runtime, not per context, so it is cleared here;
      // otherwise the failure would show up in the calling page.
      JS_FreeValue(r, JS_GetException(r));
      JS_FreeValue(r, ent);
      js_logf("ramka: wbudowany skrypt nie wystartowal");
    } else {
      s->realm_entry[i] = ent;
      // Frame numbers start at 1, leaving 0 for the page in the network table; js_realm_call
      // subtracts the 1 again.
      ret = JS_NewInt32(ctx, i + 1);
    }
  }
  JS_FreeCString(ctx, url);
  JS_FreeCString(ctx, ua);
  JS_FreeCString(ctx, parent);
  return ret;
}

// A string as first argument asks for a frame realm and gives back a number. Without one a plain
// realm is made and its global object itself is returned, with no natives installed on it. Both
// kinds share the eight slots of the session, and null means that no slot or no context was to be
// had.
JSValue js_realm(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  JsSession* s = session_of(ctx);
  if (!s || s->realm_count >= 8) return JS_NULL;
  if (argc > 0 && JS_IsString(argv[0])) return frame_realm(ctx, s, argc, argv);
  JSContext* r = JS_NewContext(s->rt);
  if (!r) return JS_NULL;
  JS_SetContextOpaque(r, s);
  s->realms[s->realm_count++] = r;
  return JS_GetGlobalObject(r);
}

// A value crossing between realms: strings, numbers and booleans only, anything else as undefined.
JSValue plain_copy(JSContext* from, JSContext* to, JSValueConst v) {
  // Nothing that refers to an object passes through here, so neither side gets hold of the other
  // realm's prototypes or functions. The string is copied by length, not up to a terminator.
  if (JS_IsString(v)) {
    size_t n = 0;
    const char* t = JS_ToCStringLen(from, &n, v);
    if (!t) return JS_UNDEFINED;
    JSValue c = JS_NewStringLen(to, t, n);
    JS_FreeCString(from, t);
    return c;
  }
  if (JS_IsNumber(v)) {
    double d = 0;
    JS_ToFloat64(from, &d, v);
    return JS_NewFloat64(to, d);
  }
  if (JS_IsBool(v)) return JS_NewBool(to, JS_ToBool(from, v) > 0);
  return JS_UNDEFINED;
}

// __realmCall(frame number, entry name, arguments...): calls an entry of a frame realm's dom_js with copies of
// the plain arguments; its plain result comes back, its exception as an Error holding only its text.
JSValue js_realm_call(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  JsSession* s = session_of(ctx);
  int32_t n = 0;
  if (!s || argc < 2 || !JS_IsNumber(argv[0]) || JS_ToInt32(ctx, &n, argv[0])) return JS_UNDEFINED;
  // Beyond the range check this turns away plain realms, which have no entries to call, and frames
  // whose dom_js did not start.
  if (n < 1 || n > s->realm_count || !s->realm_frame[n - 1] || !JS_IsObject(s->realm_entry[n - 1]))
    return JS_ThrowTypeError(ctx, "realm");
  JSContext* r = s->realms[n - 1];
  const char* name = JS_ToCString(ctx, argv[1]);
  if (!name) return JS_EXCEPTION;
  JSValue fn = JS_GetPropertyStr(r, s->realm_entry[n - 1], name);
  JS_FreeCString(ctx, name);
  if (!JS_IsFunction(r, fn)) {
    JS_FreeValue(r, fn);
    return JS_UNDEFINED;
  }
  JSValue args[4];
  int na = 0;
  // At most four arguments are passed on: with argc 7, argv[2] to argv[5] go through and argv[6]
  // is dropped.
  for (int i = 2; i < argc && na < 4; i++) args[na++] = plain_copy(ctx, r, argv[i]);
  JSValue v = JS_Call(r, fn, JS_UNDEFINED, na, args);
  // JS_Call borrows its arguments, so the copies are still owned here and are released whether or
  // not the call threw.
  for (int i = 0; i < na; i++) JS_FreeValue(r, args[i]);
  JS_FreeValue(r, fn);
  if (JS_IsException(v)) {
    JSValue e = JS_GetException(r);
    const char* t = JS_ToCString(r, e);
    // The new Error is made in the caller's context, so it has the caller's prototype. If turning
    // the thrown value into text fails, t is null and the message is "?".
    JSValue err = JS_NewError(ctx);
    JS_SetPropertyStr(ctx, err, "message", JS_NewString(ctx, t ? t : "?"));
    JS_FreeCString(r, t);
    JS_FreeValue(r, e);
    return JS_Throw(ctx, err);
  }
  JSValue out = plain_copy(r, ctx, v);
  JS_FreeValue(r, v);
  return out;
}

JSValue js_realm_eval(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  JsSession* s = session_of(ctx);
  if (argc < 2 || !s || !JS_IsObject(argv[0])) return JS_UNDEFINED;
  JSContext* realm = nullptr;
  // The realm is found by identity: the argument has to be the very global object js_realm
  // returned. JS_GetGlobalObject gives a new reference on each pass, hence the release inside the
  // loop.
  for (int i = 0; i < s->realm_count && !realm; i++) {
    JSValue g = JS_GetGlobalObject(s->realms[i]);
    if (JS_VALUE_GET_PTR(g) == JS_VALUE_GET_PTR(argv[0])) realm = s->realms[i];
    JS_FreeValue(ctx, g);
  }
  if (!realm) return JS_ThrowTypeError(ctx, "realm");
  size_t n = 0;
  const char* code = JS_ToCStringLen(ctx, &n, argv[1]);
  if (!code) return JS_EXCEPTION;
  const char* name = argc > 2 ? JS_ToCString(ctx, argv[2]) : nullptr;
  JSValue v = JS_Eval(realm, code, n, name && *name ? name : "<ramka>", JS_EVAL_TYPE_GLOBAL);
  JS_FreeCString(ctx, code);
  JS_FreeCString(ctx, name);
  if (JS_IsException(v)) {
    // The realm's error object stays in the realm: its name and message cross as text.
    JSValue e = JS_GetException(realm);
    // A thrown value need not be an object. For a thrown 5, nm is undefined and the name becomes
    // "Error", while ms is the value itself and the message becomes "5".
    JSValue nm = JS_IsObject(e) ? JS_GetPropertyStr(realm, e, "name") : JS_UNDEFINED;
    JSValue ms = JS_IsObject(e) ? JS_GetPropertyStr(realm, e, "message") : JS_DupValue(realm, e);
    const char* nt = JS_IsString(nm) ? JS_ToCString(realm, nm) : nullptr;
    const char* mt = JS_ToCString(realm, ms);
    JSValue err = JS_NewError(ctx);
    JS_SetPropertyStr(ctx, err, "name", JS_NewString(ctx, nt ? nt : "Error"));
    JS_SetPropertyStr(ctx, err, "message", JS_NewString(ctx, mt ? mt : ""));
    JS_FreeCString(realm, nt);
    JS_FreeCString(realm, mt);
    JS_FreeValue(realm, nm);
    JS_FreeValue(realm, ms);
    JS_FreeValue(realm, e);
    return JS_Throw(ctx, err);
  }
  // The completion value is dropped, so an object of the realm does not reach the caller by this
  // way.
  JS_FreeValue(realm, v);
  return JS_UNDEFINED;
}

JSValue js_eval_as(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_UNDEFINED;
  size_t n = 0;
  const char* code = JS_ToCStringLen(ctx, &n, argv[0]);
  if (!code) return JS_EXCEPTION;
  const char* name = argc > 1 && !JS_IsUndefined(argv[1]) ? JS_ToCString(ctx, argv[1]) : nullptr;
  JSValue v;
  // The bytecode cache is used for named code of at least 4096 bytes when a cache directory is
  // set. The number matches the cache's own minimum, below which it would compile without a file
  // anyway. An exception is handed back as it is and so becomes a throw in the calling script.
  if (name && *name && g_bcdir[0] && n >= 4096) {
    v = eval_as_bc(ctx, code, n, name);
  } else {
    v = JS_Eval(ctx, code, n, name && *name ? name : "<input>", JS_EVAL_TYPE_GLOBAL);
  }
  JS_FreeCString(ctx, code);
  JS_FreeCString(ctx, name);
  return v;
}

// Evaluates a module and turns a rejected evaluation into a throw.
JSValue module_value(JSContext* ctx, const char* code, size_t n, const char* name) {
  JSValue v = JS_Eval(ctx, code, n, name, JS_EVAL_TYPE_MODULE);
  if (JS_IsException(v)) return v;
  // A module evaluates to a promise, so a throw in its body shows as a rejection and not as an
  // exception value. A promise still pending, as with a top-level await, is returned unchanged and
  // counts as success for the callers.
  if (JS_IsObject(v) && JS_PromiseState(ctx, v) == JS_PROMISE_REJECTED) {
    JSValue reason = JS_PromiseResult(ctx, v);
    JS_FreeValue(ctx, v);
    // reason is a reference of its own, so it outlives the promise released above, and JS_Throw
    // takes it over.
    return JS_Throw(ctx, reason);
  }
  return v;
}

JSValue js_eval_mod(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_UNDEFINED;
  size_t n = 0;
  const char* code = JS_ToCStringLen(ctx, &n, argv[0]);
  if (!code) return JS_EXCEPTION;
  const char* name = argc > 1 && !JS_IsUndefined(argv[1]) ? JS_ToCString(ctx, argv[1]) : nullptr;
  JSValue v = module_value(ctx, code, n, name && *name ? name : "<module>");
  JS_FreeCString(ctx, code);
  JS_FreeCString(ctx, name);
  if (JS_IsException(v)) return v;
  // The promise is not handed to the script: success is undefined, failure is the throw made by
  // module_value.
  JS_FreeValue(ctx, v);
  return JS_UNDEFINED;
}

// The position of a character is its 6-bit value. js_btoa indexes this directly, and the decoding
// table is derived from it.
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its 6-bit value, or to -1 when it is not a base64 character. It is built at
// compile time and has 256 entries, so any unsigned char is a valid index. '-' and '_' get the
// same values as '+' and '/', which makes js_atob accept the URL alphabet too.
struct B64Table {
  signed char v[256];
  constexpr B64Table() : v() {
    for (int i = 0; i < 256; i++) v[i] = -1;
    for (int i = 0; i < 64; i++) v[static_cast<unsigned char>(kB64[i])] = static_cast<signed char>(i);
    v[int('-')] = 62;
    v[int('_')] = 63;
  }
};
constexpr B64Table kB64Dec;

// Bad input gives null, not an exception; exceptions are left for a failed string conversion and
// for lack of memory.
JSValue js_atob(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_NULL;
  JSValue str = JS_ToString(ctx, argv[0]);
  if (JS_IsException(str)) return str;
  size_t n = 0;
  const char* s = JS_ToCStringLen(ctx, &n, str);
  JS_FreeValue(ctx, str);
  if (!s) return JS_EXCEPTION;
  // The text is UTF-8 here; every character outside the table (ASCII) ends the decoding.
  uint8_t* out = static_cast<uint8_t*>(malloc(n / 4 * 3 + 3));
  if (!out) {
    JS_FreeCString(ctx, s);
    return JS_ThrowOutOfMemory(ctx);
  }
  size_t o = 0, sig = 0;
  uint32_t acc = 0;
  int bits = 0;
  bool bad = false;
  for (size_t i = 0; i < n && !bad; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // White space and '=' are skipped wherever they stand and are not counted in sig, so padding
    // is neither required nor checked.
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
    const int v = kB64Dec.v[c];
    if (v < 0) {
      bad = true;
      break;
    }
    sig++;
    // acc collects 6 bits per character and gives up a byte whenever 8 are waiting. For "TW" the
    // values 19 and 22 make 1238 with 12 bits; 1238 >> 4 is 77, the letter M, and 4 bits wait for
    // the next character. Older bits shift out at the top, and the cast keeps the low 8.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = uint8_t(acc >> bits);
    }
  }
  JS_FreeCString(ctx, s);
  JSValue r = JS_NULL;
  // One character left over holds 6 bits, too few for a byte, so a count such as 5 is refused. Two
  // or three left over are fine: "QQ" gives the single byte 65 and its 4 spare bits are dropped.
  if (!bad && sig % 4 != 1) {
    // Each byte is one character (Latin-1): build it as UTF-8 for the engine.
    char* u = static_cast<char*>(malloc(o * 2 + 1));
    if (!u) {
      free(out);
      return JS_ThrowOutOfMemory(ctx);
    }
    size_t k = 0;
    for (size_t i = 0; i < o; i++) {
      // Bytes from 0x80 take two bytes of UTF-8, which is why the buffer is twice as long as the
      // data: 0xE9 becomes 0xC3 0xA9.
      if (out[i] < 0x80) {
        u[k++] = char(out[i]);
      } else {
        u[k++] = char(0xC0 | (out[i] >> 6));
        u[k++] = char(0x80 | (out[i] & 0x3F));
      }
    }
    r = JS_NewStringLen(ctx, u, k);
    free(u);
  }
  free(out);
  return r;
}

JSValue js_btoa(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_NULL;
  size_t n = 0;
  const char* s = JS_ToCStringLen(ctx, &n, argv[0]);
  if (!s) return JS_EXCEPTION;
  // Back from UTF-8 to the characters 0-255; anything above is refused.
  uint8_t* bytes = static_cast<uint8_t*>(malloc(n + 1));
  char* out = static_cast<char*>(malloc(n / 3 * 4 + 8));
  // free accepts null, so one path covers either allocation having failed.
  if (!bytes || !out) {
    free(bytes);
    free(out);
    JS_FreeCString(ctx, s);
    return JS_ThrowOutOfMemory(ctx);
  }
  size_t b = 0;
  bool bad = false;
  for (size_t i = 0; i < n && !bad; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      bytes[b++] = c;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < n) {
      // The lead bytes 0xC2 and 0xC3 cover exactly the characters 0x80 to 0xFF: 0xC3 0xA9 gives 3
      // << 6 | 0x29 = 0xE9. Any higher character has another lead byte and makes the result null.
      bytes[b++] = uint8_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
      i++;
    } else {
      bad = true;
    }
  }
  JS_FreeCString(ctx, s);
  JSValue r = JS_NULL;
  if (!bad) {
    size_t o = 0;
    for (size_t i = 0; i < b; i += 3) {
      // Three bytes form 24 bits, read as four 6-bit values; missing bytes count as zero and their
      // places become '='. A lone 65 gives v = 0x410000, the values 16 and 16, and so "QQ==".
      const uint32_t v = uint32_t(bytes[i]) << 16 | (i + 1 < b ? uint32_t(bytes[i + 1]) << 8 : 0) |
                         (i + 2 < b ? bytes[i + 2] : 0);
      out[o++] = kB64[v >> 18 & 63];
      out[o++] = kB64[v >> 12 & 63];
      out[o++] = i + 1 < b ? kB64[v >> 6 & 63] : '=';
      out[o++] = i + 2 < b ? kB64[v & 63] : '=';
    }
    r = JS_NewStringLen(ctx, out, o);
  }
  free(bytes);
  free(out);
  return r;
}

// An object marked this way behaves as document.all does: typeof says "undefined" and it compares
// loosely equal to null. Other values pass through untouched. The result is a new reference
// because a native has to return a value it owns.
JSValue js_htmldda(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_UNDEFINED;
  if (JS_IsObject(argv[0])) JS_SetIsHTMLDDA(ctx, argv[0]);
  return JS_DupValue(ctx, argv[0]);
}

JSValue js_dbg(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_UNDEFINED;
  const char* t = JS_ToCString(ctx, argv[0]);
  if (!t) return JS_EXCEPTION;
  js_logf("  %.500s", t);
  if (g_jsdbg) fprintf(stderr, "KVJS: %s\n", t);
  JS_FreeCString(ctx, t);
  // An error's text does not include its stack, so for an object the stack is logged on a line of
  // its own.
  if (JS_IsObject(argv[0])) {
    JSValue st = JS_GetPropertyStr(ctx, argv[0], "stack");
    if (JS_IsString(st)) {
      const char* s = JS_ToCString(ctx, st);
      if (s) {
        js_logf("  stos: %.500s", s);
        if (g_jsdbg) fprintf(stderr, "%s\n", s);
      }
      JS_FreeCString(ctx, s);
    }
    JS_FreeValue(ctx, st);
    // Reading "stack" may run a getter that throws; the exception is dropped so that logging does
    // not change what the script does.
    JS_FreeValue(ctx, JS_GetException(ctx));
  }
  return JS_UNDEFINED;
}

// Real time for the script's clocks: the session's clock (undefined when the session has none).
JSValue js_now(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  const JsSession* s = session_of(ctx);
  return s && s->clock ? JS_NewFloat64(ctx, double(s->clock())) : JS_UNDEFINED;
}

JSValue js_mem(JSContext* ctx, JSValueConst, int, JSValueConst*) { return JS_NewFloat64(ctx, double(pa_used)); }

// Text that is not valid UTF-8 is turned into one character per byte, 0 to 255, so no byte is
// lost; js_net tells the script so in the fourth element of its reply. The body stays the caller's
// to free.
JSValue body_value(JSContext* ctx, const char* body, uint64_t len) {
  if (!body) return JS_NewString(ctx, "");
  if (valid_utf8(body, len)) return JS_NewStringLen(ctx, body, len);
  uint64_t n = 0;
  char* u = to_u8(body, len, &n);
  if (!u) return JS_ThrowOutOfMemory(ctx);
  JSValue v = JS_NewStringLen(ctx, u, n);
  free(u);
  return v;
}

// Binary strings (one character per byte) back to bytes, in place.
size_t to_bytes(char* s, size_t n) {
  // o never passes i, as each step writes one byte for one or more read, so the text can be
  // rewritten in place. No terminator is written: the returned length is what counts. A sequence
  // of three or more bytes becomes a single '?'.
  size_t o = 0;
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      s[o++] = char(c);
      i++;
    } else if (c >= 0xC0 && c <= 0xDF && i + 1 < n) {
      s[o++] = char(((c & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F)) & 0xFF);
      i += 2;
    } else {
      s[o++] = '?';
      i++;
      while (i < n && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) i++;
    }
  }
  return o;
}

// Poll calls are left out of the log. js_net also uses this test, together with is_net_method, to
// pick the replies that need sorting by realm.
bool quiet_method(const char* m) { return !strncmp(m, "WS-POLL", 7) || !strncmp(m, "AX-POLL", 7); }

// ---- background requests and sockets of frame realms
// The browser numbers them per tab, so the add-on keeps which realm started each: only that realm acts on it or
// hears of it, and another realm's poll lines wait here for it.
bool is_ws_method(const char* m) { return !strncmp(m, "WS-", 3); }
bool is_net_method(const char* m) { return is_ws_method(m) || !strncmp(m, "AX-", 3); }

// The realm (0 the page, 1 + a frame) that started a request or socket; the page's are never noted.
int net_owner(const JsSession* s, bool ws, int32_t id) {
  // The kind is compared along with the id, so a request and a socket with the same number are
  // kept apart. An id that is not in the table counts as the page's, which is how the page's own
  // are recognised.
  for (int i = 0; i < s->net_count; i++)
    if (s->net_id[i] == id && s->net_ws[i] == ws) return s->net_realm[i];
  return 0;
}

void net_forget(JsSession* s, bool ws, int32_t id) {
  for (int i = 0; i < s->net_count; i++)
    if (s->net_id[i] == id && s->net_ws[i] == ws) {
      // The last entry is moved into the gap, so the order of the table means nothing. The loop
      // has to end here because the count it runs on has changed.
      s->net_count--;
      s->net_id[i] = s->net_id[s->net_count];
      s->net_realm[i] = s->net_realm[s->net_count];
      s->net_ws[i] = s->net_ws[s->net_count];
      return;
    }
}

// A method that names a request or socket by its id in the URL field.
bool names_id(const char* m) {
  // The two start methods are missing because their URL field is an address, and the poll methods
  // because their reply is sorted by owner instead.
  return !strcmp(m, "AX-WAIT") || !strcmp(m, "AX-ABORT") || !strcmp(m, "WS-SEND") || !strcmp(m, "WS-SENDB") ||
         !strcmp(m, "WS-CLOSE");
}

// Appends one line to the text waiting for a realm; kind is 0 for requests and 1 for sockets. A
// null slot is an empty one, and the 2 extra bytes are the newline and the terminator.
void keep_line(JsSession* s, int kind, int realm, const char* line, size_t n) {
  char*& k = s->net_kept[kind][realm];
  const size_t have = k ? strlen(k) : 0;
  // A realm that stopped polling loses further news rather than growing the session without bound.
  if (have + n + 2 > (8u << 20)) return;
  char* grown = static_cast<char*>(realloc(k, have + n + 2));
  // A failed realloc leaves the old block valid and still in the slot, so just the new line is
  // lost.
  if (!grown) return;
  memcpy(grown + have, line, n);
  grown[have + n] = '\n';
  grown[have + n + 1] = 0;
  k = grown;
}

// Sorts the browser's poll reply by realm: the asking realm's lines (with those kept for it) are returned, the
// others' kept.
std::string sort_poll(JsSession* s, bool ws, int realm, const char* text, uint64_t len) {
  const int kind = ws ? 1 : 0;
  std::string mine;
  // Kept lines are older than the reply being sorted, so they go first. The slot is emptied, which
  // makes sure they are delivered once.
  if (char*& k = s->net_kept[kind][realm]) {
    mine = k;
    free(k);
    k = nullptr;
  }
  for (uint64_t a = 0; a < len;) {
    const char* line = text + a;
    const char* nl = static_cast<const char*>(memchr(line, '\n', size_t(len - a)));
    const size_t n = nl ? size_t(nl - line) : size_t(len - a);
    // Steps over the newline. After a last line without one, a becomes len + 1, which ends the
    // loop as well.
    a += n + 1;
    if (!n) continue;
    const int32_t id = int32_t(strtol(line, nullptr, 10));
    // A line that does not start with a positive number goes to the page, as does one whose id no
    // frame has noted.
    const int owner = id > 0 ? net_owner(s, ws, id) : 0;
    // The request's last line (any but progress), or the socket's close.
    const char* sp = static_cast<const char*>(memchr(line, ' ', n));
    // The letter after the first space tells the kind of news. For a request, "12 P" is progress
    // and 12 stays noted, while another letter ends it; for a socket, 'c' alone does.
    const char type = sp && size_t(sp + 1 - line) < n ? sp[1] : 0;
    const bool last = sp && (ws ? type == 'c' : type != 'P');
    if (owner == realm) mine.append(line, n).append("\n");
    else keep_line(s, kind, owner, line, n);
    // Forgetting comes after the line has been sorted by its owner, and it frees the table entry
    // for a later request.
    if (last && owner) net_forget(s, ws, id);
  }
  return mine;
}

// Gives null when the request was refused or failed, else an array of status, content type, body
// and a flag for a body that was not UTF-8. Refusals all work the same way: url is set to null,
// which skips the call to the browser.
JSValue js_net(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  JsSession* s = session_of(ctx);
  if (!s || argc < 4 || !s->net) return JS_NULL;
  const char* method = JS_ToCString(ctx, argv[0]);
  // The engine's string is held in url0 because url may be set to null on the way, and the string
  // must still be released.
  const char* const url0 = JS_ToCString(ctx, argv[1]);
  const char* url = url0;
  size_t blen = 0;
  const char* body0 = JS_IsUndefined(argv[2]) || JS_IsNull(argv[2]) ? nullptr : JS_ToCStringLen(ctx, &blen, argv[2]);
  const char* headers = JS_IsUndefined(argv[3]) || JS_IsNull(argv[3]) ? nullptr : JS_ToCString(ctx, argv[3]);
  char* body = nullptr;
  if (body0) {
    body = static_cast<char*>(malloc(blen + 1));
    if (body) {
      // The engine's string may not be altered and to_bytes writes in place, hence the copy; blen
      // + 1 takes the terminator along.
      memcpy(body, body0, blen + 1);
      if (argc > 4 && JS_ToBool(ctx, argv[4]) > 0) blen = to_bytes(body, blen);
    }
  }
  JSValue ret = JS_NULL;
  // A frame realm's requests carry its origin as a line of the add-on's own, which the browser consumes and
  // judges them by; a script's own line of that name (or of the script-element mode) never gets through.
  std::string hdrs;
  // Goes through the headers line by line and compares without regard to case. Both reserved names
  // are 14 characters long with their colon, so one length serves for both.
  for (const char* l = headers ? headers : ""; *l;) {
    const size_t len = strcspn(l, "\n");
    const bool ours = len >= 14 && (!strncasecmp(l, "Sec-Kv-Origin:", 14) || !strncasecmp(l, "Sec-Kv-Script:", 14));
    if (!ours) hdrs.append(l, len).append("\n");
    l += len;
    if (*l == '\n') l++;
  }
  // Each kept line got a newline; the last one is taken off so that the text ends as a header list
  // without an empty line.
  if (!hdrs.empty()) hdrs.pop_back();
  const int fi = frame_index(s, ctx);
  const int realm = fi + 1;
  const bool netm = method && is_net_method(method), wsm = netm && is_ws_method(method);
  if (fi >= 0) {
    // Another site's frame gets requests, background requests and sockets, all judged as its origin's, never the
    // page's queries (boxes, moves, media, data addresses).
    if (method && !strncmp(method, "KV-", 3)) url = nullptr;
    // The origin line goes last: an AX-START's first line is its method.
    hdrs += (hdrs.empty() && !(method && !strcmp(method, "AX-START")) ? "" : "\n");
    // With no headers the origin normally stands first and needs no newline. An AX-START gets one
    // even then, so its first line stays empty and the origin is not read as the method.
    hdrs += std::string("Sec-Kv-Origin: ") + s->realm_origin[fi];
  }
  // Only the realm that started a request or socket acts on it.
  if (method && url && names_id(method) && net_owner(s, wsm, int32_t(atol(url))) != realm) url = nullptr;
  const bool starts_one = method && (!strcmp(method, "AX-START") || !strcmp(method, "WS-OPEN"));
  // A frame's request that found no room in the table could not be told from the page's later, so
  // it is refused before it starts.
  if (starts_one && fi >= 0 && s->net_count >= int32_t(sizeof s->net_id / sizeof s->net_id[0])) url = nullptr;
  if (method && url) {
    char lurl[256];
    const bool log = js_log_on() && !quiet_method(method);
    if (log) js_logf("  siec: %s %.200s", method, js_log_url(url, lurl, sizeof lurl));
    const uint64_t t0 = tnow();
    int status = 0;
    char ctype[128];
    char* rbody = nullptr;
    uint64_t rlen = 0;
    const bool ok = s->net(s->net_ctx, method, url, body ? body : "", body ? blen : 0, hdrs.c_str(), &status,
                           ctype, sizeof ctype, &rbody, &rlen);
    if (log)
      js_logf("  siec: %s, status %d, %lu B, %lu ms", ok ? "ok" : "BLAD", status, (unsigned long)rlen,
              (unsigned long)(tnow() - t0));
    if (ok) {
      std::string sorted;
      const bool poll = netm && quiet_method(method);
      // Sorting happens on each successful poll, even with an empty body, because lines kept from
      // earlier polls may be waiting for this realm.
      if (poll) sorted = sort_poll(s, wsm, realm, rbody ? rbody : "", rbody ? rlen : 0);
      // Nothing more comes of a request aborted or a socket closed (the browser's ids only grow).
      if (fi >= 0 && (!strcmp(method, "AX-ABORT") || !strcmp(method, "WS-CLOSE")))
        net_forget(s, wsm, int32_t(atol(url)));
      // The reply to a start is the new id as text: "17" notes 17 for this realm, while a reply
      // beginning with '-' notes nothing. The page's ids are not stored, as net_owner answers 0
      // for unknown ones.
      if (starts_one && fi >= 0 && rbody && rlen && rbody[0] != '-') {
        const int32_t id = int32_t(strtol(rbody, nullptr, 10));
        if (id > 0) {
          const int i = s->net_count++;
          s->net_id[i] = id;
          s->net_realm[i] = int8_t(realm);
          s->net_ws[i] = wsm;
        }
      }
      ret = JS_NewArray(ctx);
      // JS_SetPropertyUint32 takes over each value, so only the array itself is left to return.
      JS_SetPropertyUint32(ctx, ret, 0, JS_NewInt32(ctx, status));
      JS_SetPropertyUint32(ctx, ret, 1, JS_NewString(ctx, ctype));
      JS_SetPropertyUint32(ctx, ret, 2,
                           poll ? JS_NewStringLen(ctx, sorted.data(), sorted.size()) : body_value(ctx, rbody, rlen));
      // Bytes that are not UTF-8 came as one character each: the script takes them back exactly.
      JS_SetPropertyUint32(ctx, ret, 3, JS_NewBool(ctx, !poll && rbody && rlen && !valid_utf8(rbody, rlen)));
    }
    free(rbody);
  }
  free(body);
  JS_FreeCString(ctx, method);
  JS_FreeCString(ctx, url0);
  JS_FreeCString(ctx, body0);
  JS_FreeCString(ctx, headers);
  return ret;
}

// A classic script of another site, run without its text ever reaching page code: the browser fetches it as a
// script element's (past CORS, with that site's cookies, never as a type that is data), it is evaluated here, its
// completion value dropped and its error muted (the text goes to the log only). For a worker the scope and its
// lookup proxy follow the address: the code runs as the worker's. 1 ran, 0 not loaded, 2 threw.
JSValue js_run_classic(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  JsSession* s = session_of(ctx);
  if (!s || argc < 1 || !s->net) return JS_NewInt32(ctx, 0);
  const char* url = JS_ToCString(ctx, argv[0]);
  if (!url) return JS_EXCEPTION;
  int result = 0;
  // Any other scheme is not fetched and leaves result at 0.
  if (!strncasecmp(url, "http://", 7) || !strncasecmp(url, "https://", 8)) {
    std::string hdrs = "Sec-Kv-Script: classic";
    const int fi = frame_index(s, ctx);
    if (fi >= 0) hdrs += std::string("\nSec-Kv-Origin: ") + s->realm_origin[fi];
    char lurl[256];
    if (js_log_on()) js_logf("  siec: skrypt %.200s", js_log_url(url, lurl, sizeof lurl));
    int status = 0;
    char ctype[128];
    char* rbody = nullptr;
    uint64_t rlen = 0;
    const bool ok = s->net(s->net_ctx, "GET", url, "", 0, hdrs.c_str(), &status, ctype, sizeof ctype, &rbody, &rlen);
    if (ok && status >= 200 && status <= 299) {
      std::string code;
      if (rbody && valid_utf8(rbody, rlen)) {
        code.assign(rbody, size_t(rlen));
      } else if (rbody) {
        uint64_t n = 0;
        char* u = to_u8(rbody, rlen, &n);
        if (u) code.assign(u, size_t(n));
        free(u);
      }
      JSValue v;
      // With both objects given, argv[1] becomes this of the wrapper and argv[2] the object its
      // with statement looks names up in.
      if (argc > 2 && JS_IsObject(argv[1]) && JS_IsObject(argv[2])) {
        // Compiled whole with its wrapper: no page-replaceable constructor ever sees the text.
        const std::string w = "(function (__wkP) { with (__wkP) {\n" + code + "\n}})";
        // The closing brackets stand on a line of their own, so a line comment at the end of the
        // script cannot swallow them. The opening line shifts the script's line numbers in errors
        // up by one.
        JSValue fn = JS_Eval(ctx, w.c_str(), w.size(), url, JS_EVAL_TYPE_GLOBAL);
        if (JS_IsException(fn)) {
          v = fn;
        } else {
          JSValue proxy = JS_DupValue(ctx, argv[2]);
          v = JS_Call(ctx, fn, argv[1], 1, &proxy);
          JS_FreeValue(ctx, proxy);
          JS_FreeValue(ctx, fn);
        }
      } else if (code.size() >= 4096 && g_bcdir[0]) {
        v = eval_as_bc(ctx, code.c_str(), code.size(), url);
      } else {
        v = JS_Eval(ctx, code.c_str(), code.size(), url, JS_EVAL_TYPE_GLOBAL);
      }
      if (JS_IsException(v)) {
        JSValue e = JS_GetException(ctx);
        const char* t = JS_ToCString(ctx, e);
        // Turning the thrown value into text can throw in turn; that second exception is cleared
        // too, so nothing is pending when the native returns its number.
        if (!t) JS_FreeValue(ctx, JS_GetException(ctx));
        js_logf("  skrypt innej witryny: %.300s", t ? t : "?");
        JS_FreeCString(ctx, t);
        JS_FreeValue(ctx, e);
        result = 2;
      } else {
        result = 1;
      }
      JS_FreeValue(ctx, v);
    }
    free(rbody);
  }
  JS_FreeCString(ctx, url);
  return JS_NewInt32(ctx, result);
}

// Random bytes for crypto.getRandomValues: ChaCha20 keyed per session from the entropy source.
JSValue js_rand(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
  JsSession* s = session_of(ctx);
  int64_t n = 0;
  // A negative count, one above 65536 or one that is not a number gives null, not an exception.
  if (!s || argc < 1 || JS_ToInt64(ctx, &n, argv[0]) || n < 0 || n > 65536) return JS_NULL;
  // The buffer starts as zeros, so XOR with the key stream leaves the key stream itself. The extra
  // byte keeps the size above zero when n is 0.
  uint8_t* buf = static_cast<uint8_t*>(calloc(1, size_t(n) + 1));
  if (!buf) return JS_ThrowOutOfMemory(ctx);
  uint8_t nonce[12] = {};
  // The counter fills the first 8 of the 12 nonce bytes and the rest stay zero. It goes up with
  // each call, since the same key and nonce would give the same bytes again. Key and counter
  // belong to the session and are shared by its realms.
  memcpy(nonce, &s->rnd_counter, sizeof s->rnd_counter);
  s->rnd_counter++;
  chacha20_xor(s->rnd_key, nonce, 0, buf, buf, size_t(n));
  JSValue v = JS_NewArrayBufferCopy(ctx, buf, size_t(n));
  wipe(buf, size_t(n));
  free(buf);
  return v;
}

// global is the property the script calls, fname the function's own name, which is how __atob
// shows as "atob". argc is the function's declared length and no check on a call, so natives test
// the count they get.
void add_fn(JSContext* ctx, JSValueConst g, const char* global, const char* fname, JSCFunction* fn, int argc) {
  JS_SetPropertyStr(ctx, g, global, JS_NewCFunction(ctx, fn, fname, argc));
}

JSValue compile_module(JSContext* ctx, const char* name, const char* code, uint64_t len) {
  uint64_t n = 0;
  char* fixed = fix_utf8(code, len, &n);
  JSValue m = JS_Eval(ctx, fixed ? fixed : code, fixed ? n : len, name, JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  free(fixed);
  return m;
}

}  // namespace

// Compares exactly n characters and does not stop at a terminator, so both texts must have n
// readable ones. Case is folded for A to Z alone.
bool ci_eq(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Checks the shape: a lead byte followed by the right number of continuation bytes. A sequence cut
// off at the end fails: 0xC3 alone has i + more = 1, which is not below len 1. Empty text is
// valid.
bool valid_utf8(const char* data, uint64_t len) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  for (uint64_t i = 0; i < len;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    const uint64_t more = c >= 0xC0 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF7 ? 3 : 0;
    if (!more || i + more >= len) return false;
    for (uint64_t k = 1; k <= more; k++)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

// Reads each byte as one character of 0 to 255. The buffer allows for every byte doubling plus a
// terminator, which out_len does not count. The caller frees it; on null, out_len is left unset.
char* to_u8(const char* data, uint64_t len, uint64_t* out_len) {
  char* out = static_cast<char*>(malloc(len * 2 + 1));
  if (!out) return nullptr;
  uint64_t o = 0;
  for (uint64_t i = 0; i < len; i++) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if (c < 0x80) {
      out[o++] = char(c);
    } else {
      out[o++] = char(0xC0 | (c >> 6));
      out[o++] = char(0x80 | (c & 0x3F));
    }
  }
  out[o] = '\0';
  *out_len = o;
  return out;
}

// The reverse of to_u8, in place: 0xC3 0xA9 becomes 0xE9, and a character above 255 becomes one
// '?'. The terminator can land at text[len], so the buffer needs len + 1 bytes.
uint64_t from_u8(char* text, uint64_t len) {
  uint64_t o = 0;
  for (uint64_t i = 0; i < len;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      text[o++] = char(c);
      i++;
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < len) {
      text[o++] = char((c << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F));
      i += 2;
    } else {
      text[o++] = '?';
      i++;
      while (i < len && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) i++;
    }
  }
  text[o] = '\0';
  return o;
}

// Null means that the caller should go on with its own text and length, either because that is
// valid already or because memory ran out. out_len is set only together with a result.
char* fix_utf8(const char* text, uint64_t len, uint64_t* out_len) {
  if (valid_utf8(text, len)) return nullptr;
  return to_u8(text, len, out_len);
}

// out must hold 1024 bytes, and longer results are cut. A reference with "://" is taken as it is,
// as is any reference when the base is empty or has no scheme.
void url_abs(const char* base, const char* ref, char* out) {
  const size_t size = 1024;
  const char* sch = strstr(base, "://");
  if (strstr(ref, "://") || !*base || !sch) {
    snprintf(out, size, "%s", ref);
    return;
  }
  if (ref[0] == '/' && ref[1] == '/') {
    snprintf(out, size, "%.*s:%s", int(sch - base), base, ref);
    return;
  }
  const char* path = strchr(sch + 3, '/');
  if (ref[0] == '/') {
    snprintf(out, size, "%.*s%s", int(path ? path - base : int(strlen(base))), base, ref);
    return;
  }
  if (!path) {
    snprintf(out, size, "%s/%s", base, ref);
    return;
  }
  // The query and fragment are left out first, because a '/' inside them must not count as a
  // directory. For a base path of "/a/b?q/r" and the reference "c", cut ends behind "/a/" and the
  // result is "/a/c".
  const size_t stop = size_t(path - base) + strcspn(path, "?#");
  size_t cut = size_t(path - base);
  for (size_t i = cut; i < stop; i++)
    if (base[i] == '/') cut = i + 1;
  snprintf(out, size, "%.*s%s", int(cut), base, ref);
}

// Expects text that is already fit for the engine; eval_code repairs it first. The copy is there
// because JS_Eval wants a zero byte at code[len], which a piece cut from a page need not have. r
// may be null, and then nothing is counted.
void eval_raw(JSContext* ctx, const char* code, uint64_t len, const char* name, JsResult* r) {
  char* copy = static_cast<char*>(malloc(len + 1));
  if (!copy) {
    if (r) r->errors++;
    return;
  }
  memcpy(copy, code, len);
  copy[len] = '\0';
  JSValue v = JS_Eval(ctx, copy, len, name, JS_EVAL_TYPE_GLOBAL);
  free(copy);
  if (JS_IsException(v)) {
    note_err(ctx, r);
  } else if (r) {
    r->scripts++;
  }
  JS_FreeValue(ctx, v);
}

void eval_code(JSContext* ctx, const char* code, uint64_t len, const char* name, JsResult* r) {
  uint64_t n = 0;
  char* fixed = fix_utf8(code, len, &n);
  eval_raw(ctx, fixed ? fixed : code, fixed ? n : len, name, r);
  free(fixed);
}

void eval_module(JSContext* ctx, const char* code, uint64_t len, const char* name, JsResult* r) {
  uint64_t n = 0;
  char* fixed = fix_utf8(code, len, &n);
  const char* src = fixed ? fixed : code;
  const uint64_t sl = fixed ? n : len;
  char* copy = static_cast<char*>(malloc(sl + 1));
  if (!copy) {
    free(fixed);
    if (r) r->errors++;
    return;
  }
  memcpy(copy, src, sl);
  copy[sl] = '\0';
  free(fixed);
  // A module whose promise is already rejected arrives here as an exception and is recorded; one
  // still waiting counts as a script that ran.
  JSValue v = module_value(ctx, copy, sl, name);
  free(copy);
  if (JS_IsException(v)) {
    note_err(ctx, r);
  } else if (r) {
    r->scripts++;
  }
  JS_FreeValue(ctx, v);
}

// Fetches an imported module through the session's network function and compiles it without
// running it. Null tells the engine that the import failed, and an exception is pending each time:
// the ReferenceError made here or the compile error.
JSModuleDef* mod_loader(JSContext* ctx, const char* name, void*) {
  JsSession* s = session_of(ctx);
  int status = 0;
  char ctype[128];
  char* body = nullptr;
  uint64_t len = 0;
  const bool ok = s && s->net && s->net(s->net_ctx, "GET", name, "", 0, "", &status, ctype, sizeof ctype, &body, &len);
  if (!ok || status >= 400 || !body) {
    free(body);
    JS_ThrowReferenceError(ctx, "could not load module '%s'", name);
    return nullptr;
  }
  char lname[256];
  js_logf("  modul: %.200s, %lu B", js_log_url(name, lname, sizeof lname), (unsigned long)len);
  JSValue m = compile_module(ctx, name, body, len);
  free(body);
  if (JS_IsException(m)) return nullptr;
  JSModuleDef* def = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(m));
  // The context keeps its own list of modules, so def stays valid after this reference is dropped.
  JS_FreeValue(ctx, m);
  return def;
}

namespace {

// The natives dom_js has in a context; frame realms get no realms of their own.
void natives_on(JsSession* s, JSContext* ctx, bool page, bool with_net) {
  JSValue g = JS_GetGlobalObject(ctx);
  add_fn(ctx, g, "__cssok", "__cssok", js_cssok, 2);
  if (page) {
    add_fn(ctx, g, "__realm", "__realm", js_realm, 0);
    add_fn(ctx, g, "__realmEval", "__realmEval", js_realm_eval, 3);
    add_fn(ctx, g, "__realmCall", "__realmCall", js_realm_call, 2);
  }
  add_fn(ctx, g, "__evalAs", "__evalAs", js_eval_as, 2);
  add_fn(ctx, g, "__evalMod", "__evalMod", js_eval_mod, 2);
  add_fn(ctx, g, "__atob", "atob", js_atob, 1);
  add_fn(ctx, g, "__htmldda", "__htmldda", js_htmldda, 1);
  add_fn(ctx, g, "__btoa", "btoa", js_btoa, 1);
  add_fn(ctx, g, "__now", "__now", js_now, 0);
  // Added only when its output has somewhere to go, so the log has to be set before the natives
  // are installed.
  if (g_jsdbg || js_log_on()) add_fn(ctx, g, "__dbg", "__dbg", js_dbg, 1);
  if (g_jsdbg) {
    JS_SetPropertyStr(ctx, g, "__dbgMiss", JS_NewInt32(ctx, 1));
    add_fn(ctx, g, "__mem", "__mem", js_mem, 0);
  }
  // Without 32 bytes of entropy the page gets no random source rather than a weak one.
  if (OpenResource(ENTROPYNAME) && ReadEntropy(s->rnd_key, sizeof s->rnd_key) == sizeof s->rnd_key)
    add_fn(ctx, g, "__rand", "__rand", js_rand, 1);
  if (with_net) {
    add_fn(ctx, g, "__net", "__net", js_net, 5);
    add_fn(ctx, g, "__runClassic", "__runClassic", js_run_classic, 3);
    // The loader belongs to the runtime and not to a context, so setting it once with the page
    // serves the frame realms as well. mod_loader finds the session through the context and does
    // not use the pointer passed here.
    if (page) JS_SetModuleLoaderFunc(s->rt, nullptr, mod_loader, s);
  }
  JS_FreeValue(ctx, g);
}

}  // namespace

void install_natives(JsSession* s, bool with_net) { natives_on(s, s->ctx, true, with_net); }

// A frame realm gets the network natives whenever the session has a network function, whereas for
// the page the caller decides.
void install_realm_natives(JsSession* s, JSContext* ctx) { natives_on(s, ctx, false, s->net != nullptr); }
