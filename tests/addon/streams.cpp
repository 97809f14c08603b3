// Readable, writable and transform streams against Node's WHATWG streams (the order in which their promises
// settle), the text encoding streams, and response bodies as streams.
#include <gtest/gtest.h>

#include <string>

#include "addon/page_session.h"
#include "addon/script_cases.h"

namespace {

// Runs scripts in a page session and compares what they print or return with fixed text. The
// scenario test hands a fixture directory to a shared runner. The body test is one long promise
// chain whose steps append to a log, and the last step writes that log to the element the test
// reads. The misuse test gives a table of expressions to the case runner, which compares each
// result or thrown error as text.
TEST(Streams, ScenariosSettleInNodesOrder) {
  kvt::PageSession p;
  kvt::expect_node_scenarios(p, KV_SOURCE_DIR "/tests/fixtures/addon/streams");
}

// Response bodies are streams: one stream per response, used up by reading, and a stream can be a body.
TEST(Streams, ResponseBodies) {
  kvt::PageSession p;
  // Each step returns the promise the next one waits for, so the log has one possible order. The
  // source hands out '{"a":' on the first pull and '[1,2]}' on the second, then closes, so a body
  // must be joined across chunks before it is parsed. The original and its clone are read
  // together, and both must see the whole text. The rejection handler stands before the last step,
  // so a failure still reaches the output as a 'failed' line.
  ASSERT_TRUE(p.run(R"(<pre id=out></pre><script>
    var log = [];
    function bytes(x) { return x.done ? 'done' : Array.prototype.join.call(x.value, ','); }
    var r = new Response('h\u00e9');
    log.push('stream ' + (r.body instanceof ReadableStream) + ', same ' + (r.body === r.body) + ', used ' + r.bodyUsed);
    var rd = r.body.getReader();
    rd.read().then(function (x) {
      log.push('chunk ' + bytes(x) + ', used ' + r.bodyUsed);
      return rd.read();
    }).then(function (x) {
      log.push('then ' + bytes(x));
      return r.text().then(function () { log.push('text after reading'); },
        function (e) { log.push('text ' + e.name); });
    }).then(function () {
      var n = 0, body = new ReadableStream({pull: function (c) {
        if (++n <= 2) c.enqueue(new TextEncoder().encode(n === 1 ? '{"a":' : '[1,2]}')); else c.close();
      }});
      var made = new Response(body, {status: 201}), copy = made.clone();
      return Promise.all([made.json(), copy.text()]).then(function (v) {
        log.push('from a stream ' + JSON.stringify(v[0]) + ' ' + v[1] + ' ' + made.status + ' used ' + made.bodyUsed);
      });
    }).then(function () {
      return new Response(new ReadableStream({start: function (c) { c.enqueue('text'); c.close(); }})).text()
        .then(null, function (e) { log.push('a chunk that is no bytes ' + e.name); });
    }).then(function () {
      return fetch('data:text/plain,abc');
    }).then(function (f) {
      return f.body.getReader().read();
    }).then(function (x) {
      log.push('fetched ' + bytes(x) + ', empty 204 ' + new Response(null, {status: 204}).body);
    }).then(null, function (e) { log.push('failed ' + e); }).then(function () {
      document.getElementById('out').textContent = log.join('\n');
    });
  </script>)"));
  // The chunk is the UTF-8 form of the two characters: 104 for h, then 195 and 169 for U+00E9.
  // Reading through the reader marks the response used, so text() afterwards rejects. A string
  // chunk rejects too, because a body stream has to deliver bytes.
  EXPECT_EQ(p.out(),
            "stream true, same true, used false\n"
            "chunk 104,195,169, used true\n"
            "then done\n"
            "text TypeError\n"
            "from a stream {\"a\":[1,2]} {\"a\":[1,2]} 201 used true\n"
            "a chunk that is no bytes TypeError\n"
            "fetched 97,98,99, empty 204 null");
  EXPECT_STREQ(p.r.message, "");
}

// The streams' own checks of their callers, beyond what the scenarios show.
TEST(Streams, MisuseIsRefused) {
  // A result is compared as JSON, while an uncaught error appears as an unquoted 'threw'. That is
  // why the start case, which catches the error itself, expects quotes. In the pipeThrough case,
  // taking a writer locks the writable side, and the error must come from the call itself rather
  // than from a later promise. Byte streams are refused, yet their interface names must still
  // exist as functions.
  kvt::expect_cases("", {
      {"byte streams", "new ReadableStream({type: 'bytes'})", "threw RangeError: Byte streams are not supported"},
      {"byob reader", "new ReadableStream().getReader({mode: 'byob'})",
       "threw TypeError: Byte streams are not supported"},
      {"without new", "ReadableStream()",
       "threw TypeError: Failed to construct 'ReadableStream': Please use the 'new' operator."},
      {"controller", "new ReadableStreamDefaultController()", "threw TypeError: Illegal constructor"},
      {"interfaces", "[typeof ReadableStreamBYOBReader, typeof ReadableByteStreamController,"
                     " typeof WritableStreamDefaultController, new ReadableStream().getReader() instanceof"
                     " ReadableStreamDefaultReader,"
                     " new WritableStream().getWriter() instanceof WritableStreamDefaultWriter]",
       "[\"function\",\"function\",\"function\",true,true]"},
      {"locked getter", "Object.getOwnPropertyDescriptor(ReadableStream.prototype, 'locked').get.call({})",
       "threw TypeError: Illegal invocation"},
      {"start throws", "{ try { new ReadableStream({start: function () { throw new Error('u'); }}); } catch (e) {"
                       " return 'threw ' + e.message; } }", "\"threw u\""},
      {"pipeThrough locked", "{ var t = new TransformStream(); t.writable.getWriter();"
                             " try { new ReadableStream().pipeThrough(t); } catch (e) { return e.message; } }",
       "\"WritableStream is locked\""},
      {"writer state", "{ var w = new WritableStream().getWriter(); var a = w.desiredSize; w.close();"
                       " return [a, w.desiredSize]; }", "[1,0]"},
      {"tags", "[new ReadableStream(), new TransformStream(), new TextDecoderStream()].map(function (x) {"
               " return Object.prototype.toString.call(x); })",
       "[\"[object ReadableStream]\",\"[object TransformStream]\",\"[object TextDecoderStream]\"]"},
  });
}

}  // namespace
