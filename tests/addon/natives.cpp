// The natives the built-in script uses, called as it calls them: in a session's context before the closure
// takes them off the global object.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "addon/jsrun_int.h"
#include "support/kvtest.h"

namespace {

// Each test gets its own pool, runtime and context, so a global that one `eval` declares is still
// there for the next `eval` of the same test but not for another test.
class Natives : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    s = static_cast<JsSession*>(calloc(1, sizeof(JsSession)));
    s->pool = pa_create();
    // The runtime allocates through `pa_funcs` with the pool as their opaque argument, so the pool
    // has to exist before the runtime does.
    s->rt = JS_NewRuntime2(&pa_funcs, s->pool);
    s->ctx = JS_NewContext(s->rt);
    JS_SetContextOpaque(s->ctx, s);
    g_bcdir[0] = '\0';
    install_natives(s, false);
  }
  void TearDown() override { js_session_free(s); }
  // The value of an expression as text, or "throws: <text>".
  std::string eval(const std::string& code) {
    // Global evaluation keeps `var` declarations on the global object, which lets a test reuse `r`
    // in later calls. QuickJS also wants a terminating zero after the given length, and `c_str()`
    // supplies it.
    JSValue v = JS_Eval(s->ctx, code.c_str(), code.size(), "<korvane>", JS_EVAL_TYPE_GLOBAL);
    std::string out;
    if (JS_IsException(v)) {
      // Taking the exception clears it from the context, so the next `eval` starts without a
      // pending one; the caller owns the value and frees it.
      JSValue e = JS_GetException(s->ctx);
      const char* t = JS_ToCString(s->ctx, e);
      out = std::string("throws: ") + (t ? t : "?");
      JS_FreeCString(s->ctx, t);
      JS_FreeValue(s->ctx, e);
    } else {
      const char* t = JS_ToCString(s->ctx, v);
      out = t ? t : "?";
      JS_FreeCString(s->ctx, t);
    }
    JS_FreeValue(s->ctx, v);
    return out;
  }
  JsSession* s = nullptr;
};

TEST_F(Natives, RealmsAreCappedAtEightAndEvaluateInTheirOwnGlobal) {
  EXPECT_EQ(eval("var r = __realm(); __realmEval(r, 'var inRealm = 7; this.seen = typeof __cssok', 'ramka.js');"
                 "[r.inRealm, r.seen, typeof inRealm, r.Array === Array].join()"),
            "7,undefined,undefined,false");
  // `r` from the previous evaluation is the first realm, so `n` starts at 1: seven more calls
  // succeed and the next returns null, leaving 8.
  EXPECT_EQ(eval("var n = 1; while (__realm()) n++; n"), "8") << "eight realms, then null";
  EXPECT_EQ(eval("__realmEval({}, '1')"), "throws: TypeError: realm");
  EXPECT_EQ(eval("__realmEval(r, 'throw new RangeError(\"w ramce\")')"), "throws: RangeError: w ramce");
  EXPECT_EQ(eval("String(__realmEval(r))"), "undefined");
}

TEST_F(Natives, EvaluationUnderANameAndModules) {
  EXPECT_EQ(eval("__evalAs('1 + 2', 'dynamiczny.js')"), "3");
  EXPECT_EQ(eval("try { __evalAs('throw new Error(\"x\")', 'dyn.js') } catch (e) { e.stack.indexOf('dyn.js') >= 0 }"),
            "true");
  EXPECT_EQ(eval("String(__evalAs())"), "undefined");
  // `import.meta` parses only in a module, and reading `fromModule` right after the call shows the
  // body has already run when `__evalMod` returns.
  EXPECT_EQ(eval("__evalMod('globalThis.fromModule = import.meta !== undefined', 'm.js'); fromModule"), "true");
  EXPECT_EQ(eval("__evalMod('throw new TypeError(\"odrzucone\")', 'm2.js')"), "throws: TypeError: odrzucone");
  // 19 is the length of "throws: SyntaxError"; the parser's own wording after it is left open.
  EXPECT_EQ(eval("__evalMod('syntax error here', 'm3.js')").substr(0, 19), "throws: SyntaxError");
}

TEST_F(Natives, StyleChecksDocumentAllAndBase64Edges) {
  EXPECT_EQ(eval("[__cssok('margin', '1px 2px'), __cssok('', 'red'), __cssok(), __cssok(''),"
                 " __cssok('border', undefined) === __cssok('border')].join()"),
            "true,false,false,false,true");
  EXPECT_EQ(eval("var all = __htmldda({length: 3}); [typeof all, !all, all == null, all.length].join()"),
            "undefined,true,true,3");
  // `map(String)` keeps null apart from the empty string, since `join` renders both as nothing. In
  // `_-8` the URL-safe digits 63, 62 and 60 give the bytes FF EF, which print as two-byte UTF-8
  // characters.
  EXPECT_EQ(eval("[__atob('QQ'), __atob('QQ=='), __atob(' Q\\tQ\\n'), __atob('Q'), __atob('Q!Q='), __atob('_-8'),"
                 " __btoa(''), __btoa('\\u0100'), __btoa('\\u00ff\\u00fe'), __atob.name, __btoa.name].map(String).join()"),
            "A,A,A,null,null,\xc3\xbf\xc3\xaf,,null,//4=,atob,btoa");
}

TEST_F(Natives, UrlJoinerForModuleAddresses) {
  char out[1024];
  struct Case {
    const char *base, *ref, *want;
  } cases[] = {
      {"https://a.example/dir/page.html?q=1#f", "m.js", "https://a.example/dir/m.js"},
      {"https://a.example/dir/page.html", "/root.js", "https://a.example/root.js"},
      {"https://a.example/dir/page.html", "//cdn.example/x.js", "https://cdn.example/x.js"},
      {"https://a.example", "m.js", "https://a.example/m.js"},
      {"https://a.example/dir/", "../up.js", "https://a.example/dir/../up.js"},
      {"https://a.example/p?x=/y/z", "m.js", "https://a.example/m.js"},
      {"", "m.js", "m.js"},
      {"about:blank", "m.js", "m.js"},
      {"https://a.example/", "http://b.example/abs.js", "http://b.example/abs.js"},
  };
  for (const Case& c : cases) {
    url_abs(c.base, c.ref, out);
    EXPECT_STREQ(out, c.want) << c.base << " + " << c.ref;
  }
  // The reference exceeds the 1024-byte buffer, so the result is cut to 1023 characters plus the
  // terminator.
  std::string long_ref(2000, 'x');
  url_abs("https://a.example/", long_ref.c_str(), out);
  EXPECT_EQ(strlen(out), 1023u);
}

TEST(Utf8, ValidityAndTheLatin1RoundTrip) {
  EXPECT_TRUE(valid_utf8("za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87", 10));
  EXPECT_FALSE(valid_utf8("caf\xe9", 4));
  EXPECT_FALSE(valid_utf8("\xc5", 1)) << "a sequence cut by the end";
  EXPECT_FALSE(valid_utf8("\xe2\x82", 2));
  EXPECT_FALSE(valid_utf8("\xf8\x80\x80\x80\x80", 5));
  EXPECT_TRUE(valid_utf8("\xc0\x80", 2)) << "overlong forms are not checked";
  uint64_t n = 0;
  // Each byte from 0x80 up becomes two, so these 6 bytes grow to 8. The buffer belongs to the
  // caller, who frees it.
  char* u = to_u8("caf\xe9 \xff", 6, &n);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(std::string(u, n), "caf\xc3\xa9 \xc3\xbf");
  std::string back = std::string(u, n) + "\xe2\x82\xac!";  // plus a euro sign, beyond 8 bits
  // The conversion works in place: 12 bytes shrink to 8, with the euro sign turned into one `?`.
  // `back.size()` stays 12, so the next check reads up to the terminator instead.
  EXPECT_EQ(from_u8(back.data(), back.size()), 8u);
  EXPECT_EQ(std::string(back.c_str()), "caf\xe9 \xff?!");
  free(u);
  // Null here means the text was already valid and no new buffer was made.
  EXPECT_EQ(fix_utf8("ok", 2, &n), nullptr);
}

}  // namespace
