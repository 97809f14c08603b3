// The patched engine on the add-on's pool: the engine's own test scripts, the throw hook, frame names,
// backtraces without the add-on's frames and the throw log.
#include <gtest/gtest.h>
#include <proto/dos.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "addon/jsrun.h"
#include "host/src/dos_internal.h"
#include "qjs_runner.h"
#include "support/kvtest.h"

namespace {

// The engine's tests build large arrays and strings: give the stand-in machine room for them.
const bool g_mem = [] { return setenv("KVHOST_MEM", "2g", 0) == 0; }();

// A hook that checks what the engine promises: no exception pending while it runs, and an error's stack known.
struct HookCheck {
  // Keeps adding up across all runtimes of one test, so a test that wants the share of a single
  // script has to compare it with a snapshot.
  int seen = 0;
  int pending = 0;
  // Counts only Error objects that have no own "stack" property when the hook runs. Other thrown
  // values, such as 5 or {k: 1}, are not held to this.
  int without_stack = 0;
  std::vector<std::string> kinds;
  // Off by default, so the engine's own test scripts, which throw on purpose, only move the
  // counters and collect no strings.
  bool record = false;
};
// The callback receives nothing but the context and the value, so its results have to travel
// through this global. SetUp replaces it with a fresh one for each test.
HookCheck g_check;

// Borrows the thrown value and must not free it. Properties are looked up as own-property
// descriptors, which reads them without calling a getter.
void check_hook(JSContext* ctx, JSValueConst v) {
  g_check.seen++;
  if (JS_HasException(ctx)) g_check.pending++;
  if (JS_IsError(ctx, v)) {
    JSAtom a = JS_NewAtom(ctx, "stack");
    JSPropertyDescriptor d;
    // Positive means the property exists and d is filled, 0 means it is absent, and negative means
    // the lookup itself threw. Only in the first case does d hold anything to free.
    const int r = JS_GetOwnProperty(ctx, &d, v, a);
    JS_FreeAtom(ctx, a);
    if (r <= 0) g_check.without_stack++;
    if (r > 0) {
      // The descriptor owns a reference to each of its three parts. For a plain data property the
      // getter and setter are undefined, and freeing those does nothing.
      JS_FreeValue(ctx, d.value);
      JS_FreeValue(ctx, d.getter);
      JS_FreeValue(ctx, d.setter);
    }
  }
  if (g_check.record) {
    JSAtom a = JS_NewAtom(ctx, "message");
    JSPropertyDescriptor d;
    std::string k = JS_IsError(ctx, v) ? "error" : JS_IsObject(v) ? "object" : "value";
    // An error with an own message is recorded as "error:a0", say; one without stays plain
    // "error".
    if (JS_IsError(ctx, v) && JS_GetOwnProperty(ctx, &d, v, a) > 0) {
      const char* m = JS_ToCString(ctx, d.value);
      // The conversion can fail and give null, which must not reach std::string. JS_FreeCString
      // accepts null.
      k += std::string(":") + (m ? m : "");
      JS_FreeCString(ctx, m);
      JS_FreeValue(ctx, d.value);
      JS_FreeValue(ctx, d.getter);
      JS_FreeValue(ctx, d.setter);
    }
    JS_FreeAtom(ctx, a);
    g_check.kinds.push_back(k);
  }
  // Throwing inside the hook must not disturb the engine.
  JS_ThrowTypeError(ctx, "inside the hook");
}

// Installs the hook for the length of one test. Each Runner is local to its test body and so is
// gone before TearDown clears the pointer.
class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    g_check = HookCheck{};
    js_kv_throw_cb = check_hook;
  }
  void TearDown() override { js_kv_throw_cb = nullptr; }
};

// Uses EXPECT because a function that returns a value cannot use ASSERT. If the read fails, the
// test is marked failed but still goes on with whatever text there is.
std::string read_test(const char* name) {
  std::string text;
  EXPECT_TRUE(kvt::read_file(std::string(KV_QUICKJS_TESTS) + "/" + name, text)) << name;
  return text;
}

TEST_F(Engine, OwnTestsPassOnThePatchedEngineOverThePool) {
  for (const char* name : {"test_builtin.js", "test_language.js", "test_closure.js", "test_loop.js",
                           "test_bigint.js"}) {
    SCOPED_TRACE(name);
    const int before = g_check.seen;
    // Each script gets its own runtime, so globals or changed built-ins of one cannot influence
    // the next.
    qjst::Runner r(true);
    ASSERT_TRUE(r.ok());
    std::string err;
    EXPECT_TRUE(r.run(read_test(name), name, &err)) << err << "\n" << r.out;
    EXPECT_GT(g_check.seen, before) << "the tests throw and catch on purpose";
  }
  // These totals cover all the scripts of the loop. Since the hook ends by throwing, a leftover
  // exception of its own would be counted as pending at the next throw.
  EXPECT_EQ(g_check.pending, 0);
  EXPECT_EQ(g_check.without_stack, 0);
}

TEST_F(Engine, TheHookSeesEachThrownValueOnce) {
  qjst::Runner r(true);
  // Switched on only after the Runner exists, so anything thrown while it is being built stays out
  // of the list.
  g_check.record = true;
  const std::string code = R"(
    for (var i = 0; i < 3; i++) try { throw new Error('a' + i) } catch (e) {}
    try { null.x } catch (e) {}
    try { throw 5 } catch (e) {}
    try { throw {k: 1} } catch (e) {}
    try { try { throw new Error('r') } catch (e) { throw e } } catch (e) {}
    try { [1].map(function () { missing() }) } catch (e) {}
    try { JSON.parse('{') } catch (e) {}
    function deep(k) { if (k == 0) throw new RangeError('d'); deep(k - 1) }
    try { deep(5) } catch (e) {}
    var bare = new Error('bare'); delete bare.stack;
    try { throw bare } catch (e) { if (typeof e.stack != 'string') throw 'no stack' }
    async function later() { throw new Error('async') }
    later().catch(function () {});
  )";
  std::string err;
  ASSERT_TRUE(r.run(code, "page.js", &err)) << err;
  // "error:r" comes twice because "throw e" in a catch block is a new throw, while deep(5) unwinds
  // six frames and still gives a single "error:d". The TypeError that the hook throws itself is
  // absent, so a throw from inside the hook must not call it again.
  const std::vector<std::string> want = {
      "error:a0", "error:a1", "error:a2", "error:cannot read property 'x' of null", "value", "object",
      "error:r", "error:r", "error:'missing' is not defined", "error:expecting property name", "error:d",
      "error:bare", "error:async"};
  EXPECT_EQ(g_check.kinds, want);
  EXPECT_EQ(g_check.pending, 0);
  EXPECT_EQ(g_check.without_stack, 0);

  // An uncaught throw is seen once as well, and the exception the caller gets is the page's own.
  g_check.kinds.clear();
  // The caller must get "TypeError: oben", 15 characters, and not the hook's own TypeError "inside
  // the hook".
  EXPECT_FALSE(r.run("throw new TypeError('oben')", "page.js", &err));
  EXPECT_EQ(g_check.kinds, std::vector<std::string>{"error:oben"});
  EXPECT_EQ(err.substr(0, 15), "TypeError: oben");
}

// Runs code as page code and returns the text the script leaves in `out`.
std::string page_out(qjst::Runner& r, const std::string& korvane, const std::string& page) {
  std::string err;
  if (!korvane.empty()) {
    EXPECT_TRUE(r.run(korvane, "<korvane>", &err)) << err;
  }
  // Runs second because the page may call functions that the first script defined, such as __k and
  // __thrower.
  EXPECT_TRUE(r.run(page, "https://example.org/js/page.js", &err)) << err;
  JSValue g = JS_GetGlobalObject(r.ctx);
  // If the script never sets it, the result is the text "undefined" rather than an empty string.
  JSValue v = JS_GetPropertyStr(r.ctx, g, "out");
  const char* s = JS_ToCString(r.ctx, v);
  std::string text = s ? s : "";
  JS_FreeCString(r.ctx, s);
  JS_FreeValue(r.ctx, v);
  JS_FreeValue(r.ctx, g);
  return text;
}

TEST_F(Engine, StacksHideTheAddOnsFramesAndCallAndApply) {
  qjst::Runner r(true);
  const std::string stack = page_out(r,
                                     "function __k(f) { return f() }\n"
                                     "function __thrower() { throw new Error('z dom') }",
                                     "function handler() { __thrower() }\n"
                                     "try { __k(handler) } catch (e) { out = e.stack }");
  // The real chain is __thrower, handler, __k, <eval>. Only handler and <eval> may remain, and
  // they must keep their own page lines, 1 and 2.
  EXPECT_NE(stack.find("at handler (https://example.org/js/page.js:1"), std::string::npos) << stack;
  EXPECT_NE(stack.find("at <eval> (https://example.org/js/page.js:2"), std::string::npos) << stack;
  EXPECT_EQ(stack.find("korvane"), std::string::npos) << stack;
  EXPECT_EQ(stack.find("__k"), std::string::npos) << stack;

  const std::string via = page_out(r, "",
                                   "function f() { throw new Error('c') }\n"
                                   "function g() { return f.call(null) }\n"
                                   "function h() { return g.apply(null, []) }\n"
                                   "try { h() } catch (e) { out = e.stack }");
  EXPECT_NE(via.find("at f (https://example.org/js/page.js:1"), std::string::npos) << via;
  EXPECT_NE(via.find("at g (https://example.org/js/page.js:2"), std::string::npos) << via;
  EXPECT_NE(via.find("at h (https://example.org/js/page.js:3"), std::string::npos) << via;
  EXPECT_EQ(via.find("at call"), std::string::npos) << via;
  EXPECT_EQ(via.find("at apply"), std::string::npos) << via;
  // Other natives stay.
  const std::string map = page_out(r, "", "try { [1].map(function cb() { null.x }) } catch (e) { out = e.stack }");
  EXPECT_NE(map.find("at map (native)"), std::string::npos) << map;
}

// Native probe: the names of the frames above it, each with the buffer size given.
std::vector<std::string> g_frames;
// Passed on as the buffer size, so it must not exceed the 600 bytes that probe really has.
int g_frame_size = 600;
JSValue probe(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  g_frames.clear();
  for (int n = 0; n < 8; n++) {
    char buf[600];
    // The filling makes a missing terminator visible: a name cut at 10 bytes without one would
    // come back with x's behind it.
    memset(buf, 'x', sizeof buf);
    if (!JS_KvFrameName(JS_GetRuntime(ctx), n, buf, g_frame_size)) break;
    g_frames.push_back(buf);
  }
  return JS_UNDEFINED;
}

TEST_F(Engine, FrameNamesNameFunctionFileAndLine) {
  qjst::Runner r(true);
  JSValue g = JS_GetGlobalObject(r.ctx);
  // JS_SetPropertyStr takes over the reference to the new function, so only the global object is
  // left to free.
  JS_SetPropertyStr(r.ctx, g, "probe", JS_NewCFunction(r.ctx, probe, "probe", 0));
  JS_FreeValue(r.ctx, g);
  std::string err;
  struct Case {
    const char* code;
    int size;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"function inner() {\n  probe()\n}\nfunction outer() { inner() }\nouter()", 600,
       {"$probe", "inner https://example.org/a/app.js:2", "outer https://example.org/a/app.js:4",
        "<eval> https://example.org/a/app.js:5"}},
      {"[1].forEach(function each() { probe() })", 600,
       {"$probe", "each https://example.org/a/app.js:1", "$forEach", "<eval> https://example.org/a/app.js:1"}},
      {"delete probe.name; probe(); Object.defineProperty(probe, 'name', {value: 'probe', configurable: true})", 600,
       {"(native)", "<eval> https://example.org/a/app.js:1"}},
      {"Object.defineProperty(probe, 'name', {value: 'pr\\u00f3ba\\u03a9'}); probe();"
       "Object.defineProperty(probe, 'name', {value: 'probe'})",
       600, {"$pr\xf3" "ba?", "<eval> https://example.org/a/app.js:1"}},
      {"probe()", 10, {"$probe", "<eval> ht"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    g_frame_size = c.size;
    // Without this, a case in which probe never ran could pass on the frames of the case before.
    g_frames.clear();
    ASSERT_TRUE(r.run(c.code, "https://example.org/a/app.js", &err)) << err;
    EXPECT_EQ(g_frames, c.want);
  }
  char buf[64];
  EXPECT_EQ(JS_KvFrameName(r.rt, 0, buf, sizeof buf), 0) << "no script runs now";
}

class ThrowLog : public Engine {
 protected:
  void SetUp() override {
    Engine::SetUp();
    dir = kvt::tmpdir("throwlog");
    path = dir + "/Korvane-js.log";
    ASSERT_TRUE(kvh_dos_amiga_name(path.c_str(), aname, sizeof aname));
    // A fixed clock, in milliseconds since midnight: 47107042, which the log prints as
    // 13:05:07.042.
    js_log_set(aname, [] { return uint64_t(13 * 3600000 + 5 * 60000 + 7 * 1000 + 42); });
    // Has to come after Engine::SetUp, which installs check_hook in the same pointer.
    js_kv_throw_cb = kv_throw_log;
    // The count outlives a test. After the 410 throws of the first one, the log would be past its
    // limit and later tests would find no lines.
    g_throw_n = 0;
  }
  void TearDown() override {
    js_log_set(nullptr, nullptr);
    Engine::TearDown();
  }
  std::vector<std::string> lines() {
    std::string text;
    kvt::read_file(path, text);
    std::vector<std::string> out;
    // A last line without a newline is kept, and a newline at the very end adds no empty line.
    for (size_t at = 0; at < text.size();) {
      size_t nl = text.find('\n', at);
      if (nl == std::string::npos) nl = text.size();
      out.push_back(text.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
  std::string dir, path;
  char aname[4096];
};

TEST_F(ThrowLog, LogsEveryExceptionOfARunUpTo400) {
  qjst::Runner r(true);
  std::string err;
  ASSERT_TRUE(r.run("for (var i = 0; i < 410; i++) try { throw new Error('e' + i) } catch (e) {}", "p.js", &err));
  const auto l = lines();
  ASSERT_EQ(l.size(), 400u);
  EXPECT_EQ(l[0].substr(0, 40), "13:05:07.042 JS   WYJATEK: e0 |     at <");
  EXPECT_EQ(l[399].substr(0, 30), "13:05:07.042 JS   WYJATEK: e39");
  EXPECT_NE(l[399].find("e399 |"), std::string::npos);
  // Counting goes on after the log has stopped at 400 lines.
  EXPECT_EQ(g_throw_n, 410);
}

TEST_F(ThrowLog, ReadsOnlyOwnDataAndShortensWebAddresses) {
  qjst::Runner r(true);
  std::string err;
  const std::string code = R"(
    var touched = [];
    function f() { throw new Error('zly adres') }
    try { f() } catch (e) {}
    var g = new Error('x');
    Object.defineProperty(g, 'message', {get: function () { touched.push('getter'); return 'y' }});
    try { throw g } catch (e) {}
    var t = {toString: function () { touched.push('toString'); return 't' }};
    try { throw t } catch (e) {}
    var p = new Proxy(new Error('p'), {getOwnPropertyDescriptor: function () { touched.push('trap') }});
    try { throw p } catch (e) {}
    if (touched.length) throw new Error('page code ran: ' + touched.join());
  )";
  ASSERT_TRUE(r.run(code, "https://cdn.example.org/assets/js/bundle.min.js?v=3", &err)) << err;
  const auto l = lines();
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[0],
            "13:05:07.042 JS   WYJATEK: zly adres |     at f (bundle.min.js?v=3:3:35)|    at <eval> "
            "(bundle.min.js?v=3:4:12)|");
  EXPECT_NE(l[1].find("WYJATEK: ? |     at <eval> (bundle.min.js?v=3:5:"), std::string::npos) << l[1];
  // Values without a stack name the frames where they were thrown.
  EXPECT_EQ(l[2], "13:05:07.042 JS   WYJATEK: ? |  < bundle.min.js?v=3:9");
  EXPECT_EQ(l[3], "13:05:07.042 JS   WYJATEK: ? |  < bundle.min.js?v=3:11");
}

TEST_F(ThrowLog, StaysSilentWhenThePoolIsTight) {
  qjst::Runner r(true, 8 << 20);
  g_mem_limit = 8 << 20;
  std::string err;
  // The first throw happens while there is still room. The global array "keep" then holds the pool
  // full, so the last throw must leave no line. The result of run is not checked, as the script
  // ends in that uncaught throw.
  r.run("try { throw new Error('pierwszy') } catch (e) {}"
        "var keep = []; try { for (;;) keep.push(new Array(1000).fill(1)) } catch (e) {}"
        "throw new Error('ostatni')",
        "p.js", &err);
  // Lifted before the checks, because a failing ASSERT returns at once and would leave the limit
  // to later tests.
  g_mem_limit = 0;
  const auto l = lines();
  ASSERT_EQ(l.size(), 1u);
  EXPECT_NE(l[0].find("WYJATEK: pierwszy"), std::string::npos);
}

}  // namespace
