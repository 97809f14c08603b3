// The window's data services: Web Storage and what the browser saves of it, Base64 and the text encodings,
// random values, Blob and FileReader, and the small Intl against Node's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "addon/page_session.h"

namespace {

// Keeps empty lines, including one after a final newline: "a\n" gives "a" and "", and an empty
// text gives one empty line. The Intl test below counts on this when it pairs up lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t a = 0;
  // The bound includes the text's end so that the last piece is added too; after it a is one past
  // the end and the loop stops.
  while (a <= text.size()) {
    size_t e = text.find('\n', a);
    if (e == std::string::npos) e = text.size();
    out.push_back(text.substr(a, e - a));
    a = e + 1;
  }
  return out;
}

// Runs checks: each row of ROWS is [name, function]; the output holds "name=value" lines (value JSON).
std::string page_of(const std::string& rows) {
  // The rows are script source pasted into an array and called in order within one page, so a row
  // sees what earlier rows changed. A throwing row becomes a value such as "threw TypeError:
  // Illegal constructor" and does not stop the rows after it.
  return "<p id=out></p><script>var ROWS = [" + rows +
         "];\nvar lines = ROWS.map(function (r) { var v; try { v = r[1](); } catch (e) { v = 'threw ' + e.name + "
         "': ' + e.message; } return r[0] + '=' + JSON.stringify(v); });\n"
         "document.getElementById('out').textContent = lines.join('\\n');</script>";
}

// Runs the rows and returns the text of the out element. A failed run is only recorded, since this
// function returns a value and so cannot use ASSERT; the caller's comparison then fails as well.
std::string rows_out(kvt::PageSession& p, const std::string& rows, const char* ls = nullptr) {
  // Has to be set before the run, as the page's scripts read the store while they run. Null stands
  // for a page without a saved store.
  p.cfg.local_storage = ls;
  EXPECT_TRUE(p.run(page_of(rows)));
  return p.out();
}

TEST(Storage, PropertyAccessMembersAndThePagesSavedStore) {
  kvt::PageSession p;
  // The rows build on one another. After the seed's n and s, assign adds a and memberKey adds key,
  // so deleting a leaves 3 items. The order row uses the key '1' because a plain script object
  // would list it before 'z', while the store must keep the order of insertion.
  const std::string out = rows_out(p, R"JS(
    ['seed', function () { return [localStorage.n, localStorage.getItem('s'), localStorage.length]; }],
    ['assign', function () { localStorage.a = 5; return [localStorage.getItem('a'), typeof localStorage.a]; }],
    ['member', function () { return typeof localStorage.getItem; }],
    ['memberKey', function () { localStorage.setItem('key', 'k'); return [localStorage.key, Storage.prototype.key.call(localStorage, 0)]; }],
    ['absent', function () { return [localStorage.nope === undefined, localStorage.getItem('nope')]; }],
    ['in', function () { return ['a' in localStorage, 'b' in localStorage]; }],
    ['delete', function () { delete localStorage.a; return [localStorage.getItem('a'), localStorage.length]; }],
    ['keys', function () { return Object.keys(localStorage); }],
    ['define', function () { Object.defineProperty(localStorage, 'd', {value: 1}); return localStorage.getItem('d'); }],
    ['order', function () { sessionStorage.setItem('z', 1); sessionStorage.setItem('1', 2);
                            return [sessionStorage.key(0), sessionStorage.key(1), sessionStorage.key(2)]; }],
    ['session', function () { return [sessionStorage.length, localStorage.getItem('z')]; }],
    ['ctor', function () { new Storage(); }],
    ['invoke', function () { Storage.prototype.getItem.call({}, 'a'); }],
    ['instance', function () { return localStorage instanceof Storage; }]
  )JS",
                                   R"({"n": 1, "s": "t"})");
  // Values are JSON, so text can be told from numbers: the seed's number 1 comes back as "1", and
  // 5 assigned as a property reads as "5".
  const std::vector<std::string> want = {
      R"(seed=["1","t",2])",
      R"(assign=["5","string"])",
      R"(member="function")",
      R"(memberKey=["k","n"])",
      R"(absent=[true,null])",
      R"(in=[true,false])",
      R"(delete=[null,3])",
      R"(keys=["n","s","key"])",
      R"(define="1")",
      R"(order=["z","1",null])",
      R"(session=[2,null])",
      R"(ctor="threw TypeError: Illegal constructor")",
      R"(invoke="threw TypeError: Illegal invocation")",
      R"(instance=true)",
  };
  // Comparing whole vectors also catches a missing or extra row.
  EXPECT_EQ(split_lines(out), want);
  // A fatal check, because the next line reads the string.
  ASSERT_NE(p.r.local_storage, nullptr);
  // The saved text holds the final state: a is gone, d came in through defineProperty, values are
  // strings, items stand in order of insertion, and the session's z and 1 are not part of it.
  EXPECT_STREQ(p.r.local_storage, R"({"n":"1","s":"t","key":"k","d":"1"})");
  // Nothing changed since: the next step saves nothing.
  p.event(-2);
  EXPECT_EQ(p.ev.local_storage, nullptr);
}

// Saving depends on whether the content changed, not on whether a method was called: setting a to
// the '1' it already has saves nothing, while clearing a store that held an item does. Text that
// is not JSON is taken as an empty store, without an error.
TEST(Storage, UnchangedAndEmptyStoresAreNotSaved) {
  struct Case {
    const char* seed;
    const char* script;
    // Whether the result must carry a store to save; null there means there is nothing to write.
    bool saved;
  } cases[] = {
      {nullptr, "localStorage.clear()", false},
      {"{}", "localStorage.clear(); localStorage.removeItem('x')", false},
      {R"({"a":"1"})", "localStorage.setItem('a', '1')", false},
      {R"({"a":"1"})", "sessionStorage.setItem('a', '2')", false},
      {"not json", "localStorage.getItem('a')", false},
      {"[1,2]", "localStorage.x = localStorage.length", true},
      {R"({"a":"1"})", "localStorage.clear()", true},
  };
  // A new session for each case, so no store is carried over from the case before.
  for (const Case& c : cases) {
    kvt::PageSession p;
    p.cfg.local_storage = c.seed;
    ASSERT_TRUE(p.run(std::string("<script>") + c.script + "</script>"));
    EXPECT_EQ(p.r.local_storage != nullptr, c.saved) << c.script;
  }
  // Runs the array seed once more to see what is saved. The length is read before x is added, so
  // the value "0" shows that the array's elements did not become items.
  kvt::PageSession p;
  p.cfg.local_storage = "[1,2]";
  ASSERT_TRUE(p.run("<script>localStorage.x = localStorage.length</script>"));
  EXPECT_STREQ(p.r.local_storage, R"({"x":"0"})");
}

TEST(DataTypes, Base64RandomValuesBlobsAndReaders) {
  kvt::PageSession p;
  const std::string out = rows_out(p, R"JS(
    ['atobUrlSafe', function () { return atob('-_8'); }],
    ['atobFive', function () { atob('abcde'); }],
    ['btoaWide', function () { btoa('\u0101'); }],
    ['rand', function () { var a = new Uint32Array(300); crypto.getRandomValues(a);
                           return [a.length, a.some(function (x) { return x !== 0; })]; }],
    ['randBad', function () { crypto.getRandomValues(); }],
    ['uuid', function () { var u = crypto.randomUUID(), v = crypto.randomUUID();
                           return [/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(u), u !== v]; }],
    ['blob', function () { var b = new Blob(['ab', new Blob(['cd'])], {type: 'text/x'});
                           return [b.size, b.type, b.slice(1, 3).size]; }],
    ['blobBin', function () { var b = new Blob(['\u00e9', new Uint8Array([0, 200, 255])]);
                              return [b.size, b._bin]; }],
    ['file', function () { var f = new File(['x'], 'a.txt'); return [f.name, f.size, f instanceof Blob,
                                                                      typeof f.lastModified]; }],
    ['imageData', function () { var d = new ImageData(3, 2), e = new ImageData(new Uint8ClampedArray(24), 2);
                                return [d.data.length, e.height]; }],
    ['transfer', function () { var t = new DataTransfer(); t.setData('text', 'v');
                               return [t.types, t.getData('text'), t.getData('url'), t.files.length]; }],
    ['perf', function () { return [performance.timing.navigationStart === performance.timeOrigin,
                                   performance.navigation.type, performance.getEntries().length]; }],
    ['digest', function () { return typeof crypto.subtle.digest('SHA-256', new Uint8Array(1)).then; }],
    ['notUtf8', function () { return [[0xC0, 0x80], [0xED, 0xA0, 0x80], [0xF4, 0x90, 0x80, 0x80], [0xE2, 0x82], [0x80],
                                      [0x41, 0xFF]].map(function (b) {
                                        return new TextDecoder().decode(new Uint8Array(b)).length; }); }],
    ['win1252', function () { var t = new TextDecoder('Windows-1252'); return [t.encoding, t.decode(new Uint8Array([0x80, 0x9f])).charCodeAt(1)]; }]
  )JS");
  // The first entry is an ordinary literal because it needs hex escapes: '-_8' decodes to the
  // bytes FB and FF, which the script holds as two characters and the output writes as two bytes
  // each in UTF-8.
  const std::vector<std::string> want = {
      "atobUrlSafe=\"\xC3\xBB\xC3\xBF\"",
      R"(atobFive="threw InvalidCharacterError: Invalid character")",
      R"(btoaWide="threw InvalidCharacterError: Invalid character")",
      R"(rand=[300,true])",
      R"(randBad="threw TypeError: getRandomValues")",
      R"(uuid=[true,true])",
      R"(blob=[4,"text/x",2])",
      R"(blobBin=[5,true])",
      R"(file=["a.txt",1,true,"number"])",
      R"(imageData=[24,3])",
      R"(transfer=[["text"],"v","",0])",
      R"(perf=[true,0,0])",
      R"(digest="function")",
      R"(notUtf8=[2,3,4,2,1,2])",
      R"(win1252=["windows-1252",159])",
  };
  EXPECT_EQ(split_lines(out), want);
}

// What resolves or fires later: bytes back from binary blobs, readers, the rejected digest, Cache Storage.
TEST(DataTypes, BlobBytesAndReadersCompleteLater) {
  kvt::PageSession p;
  // Only the last reader calls done, which writes the whole log at once. Anything logged after
  // that would be missing from the output, so a new step must finish before that reader does. The
  // raw string ends at the first closing parenthesis followed by a double quote, so the script has
  // to use single quotes.
  ASSERT_TRUE(p.run(R"(<p id=out></p><script>
    var log = [];
    function done() { document.getElementById('out').textContent = log.join('\n'); }
    var bin = new Blob(['\u00e9', new Uint8Array([0, 200, 255])]);
    bin.arrayBuffer().then(function (b) { log.push('bytes ' + Array.from(new Uint8Array(b)).join(',')); });
    new Blob(['za\u017c']).arrayBuffer().then(function (b) { log.push('utf8 ' + new Uint8Array(b).join(',')); });
    bin.text().then(function (t) { log.push('text ' + (t.charCodeAt(0) === 0xe9 ? 'e-acute' : t.length)); });
    crypto.subtle.digest('SHA-256', new Uint8Array(1)).catch(function (e) { log.push(e.name + ' ' + e.message); });
    var r = new FileReader();
    r.onload = function (e) { log.push('load ' + (e.target === r) + ' ' + r.result); };
    r.addEventListener('loadend', function () { log.push('loadend'); });
    r.readAsText(new Blob(['tekst']));
    log.push('state ' + r.readyState);
    var d = new FileReader();
    d.onload = function () { log.push(d.result); };
    d.readAsDataURL(new Blob(['hi']));
    var e = new FileReader();
    e.onload = function () { log.push(e.result); done(); };
    var cache;
    caches.open('v1').then(function (c) { cache = c; return c.put('/x', new Response('kept', {status: 201})); })
      .then(function () { return caches.match('http://127.0.0.1/x'); })
      .then(function (r) { return r.text().then(function (t) { log.push('cache ' + r.status + ' ' + t); }); })
      .then(function () { return cache.match('/y'); })
      .then(function (r) { log.push('miss ' + r); return cache.keys(); })
      .then(function (k) { log.push('keys ' + k.map(function (q) { return q.url; }).join()); return caches.delete('v1'); })
      .then(function (gone) { return caches.has('v1').then(function (h) { log.push('deleted ' + gone + ' ' + h); }); });
    e.readAsDataURL(new Blob([new Uint8Array([255, 0])], {type: 'image/png'}));
  </script>)"));
  // The order is part of the check: first the line logged while the script runs, then the promise
  // results, then the readers' events. A blob without a type is given as application/octet-stream,
  // and the bytes 255 and 0 become "/wA=". The cache entry was put under a relative path but is
  // found, and listed, by its full address.
  EXPECT_EQ(p.out(),
            "state 2\nbytes 195,169,0,200,255\nutf8 122,97,197,188\ntext 5\nNotSupportedError Not supported\n"
            "cache 201 kept\nmiss undefined\nkeys http://127.0.0.1/x\ndeleted true false\nload true tekst\nloadend\n"
            "data:application/octet-stream;base64,aGk=\ndata:image/png;base64,/wA=");
}

// Node's forms, except the rules this Intl keeps deliberately simple.
TEST(Intl, EncodingsAndFormatsEqualNodesExceptTheListedForms) {
  std::string cases, expected;
  ASSERT_TRUE(kvt::read_file(KV_SOURCE_DIR "/tests/fixtures/addon/intl/cases.js", cases));
  ASSERT_TRUE(kvt::read_file(KV_SOURCE_DIR "/tests/fixtures/addon/intl/expected.txt", expected));
  kvt::PageSession p;
  // The indirect eval runs each case in the global scope, so an expression cannot see the loop's c
  // and v. JSON.stringify escapes newlines, which keeps each case on one line and the rows in step
  // with the expected file. For a case that throws only the error's name is kept.
  ASSERT_TRUE(p.run("<p id=out></p><script>" + cases +
                    "\ndocument.getElementById('out').textContent = CASES.map(function (c) { var v;"
                    " try { v = String((0, eval)(c)); } catch (e) { v = 'threw ' + e.name; }"
                    " return JSON.stringify(v); }).join('\\n');</script>"));
  // The expected file has one leading line, then pairs of lines: the expression and Node's value
  // for it. Our output has just one line per case.
  const std::vector<std::string> got = split_lines(p.out()), want = split_lines(expected);
  // Where the simple forms differ from Node: day and month always two-digit in numeric pl and de dates, no
  // serial comma in English lists, two-digit day and month in English short dates, numbers compared only at the start of a text.
  const std::vector<std::pair<std::string, std::string>> differ = {
      {"new Intl.DateTimeFormat('pl-PL', {timeZone: 'UTC'})", "\"05.03.2024\""},
      {"new Intl.DateTimeFormat('de-DE', {timeZone: 'UTC'})", "\"05.03.2024\""},
      {"new Intl.DateTimeFormat('en-US', {timeZone: 'UTC', dateStyle: 'short'})", "\"03/05/24\""},
      {"new Intl.ListFormat('en').format", "\"a, b and c\""},
      {"new Intl.ListFormat('en', {type: 'disjunction'})", "\"a, b or c\""},
      {"new Intl.Collator('en', {numeric: true}).compare('item 10'", "\"false\""},
  };
  // One pair at least must be there; with an empty file the loop would check nothing.
  ASSERT_GE(want.size(), 3u);
  size_t row = 0;
  // Starts after the leading line and takes two lines at a time. With two pairs and a final
  // newline want has 6 entries, so i is 1 and 3; at 5 there is no partner left and the empty last
  // entry is skipped.
  for (size_t i = 1; i + 1 < want.size(); i += 2, row++) {
    // Stops before reading past our output when it has fewer rows than the expected file has
    // pairs.
    ASSERT_LT(row, got.size());
    const std::string& expr = want[i];
    // Points into differ, which outlives the loop; null means Node's value applies.
    const std::string* ours = nullptr;
    for (const auto& d : differ)
      if (expr.rfind(d.first, 0) == 0) ours = &d.second;
    if (ours) {
      // A listed case is held to its own fixed value, so a change in the simple form is still
      // noticed.
      EXPECT_EQ(got[row], *ours) << expr;
      // Fails once the expected file holds the same value as the list, so that an entry no longer
      // needed gets removed.
      EXPECT_NE(want[i + 1], *ours) << "Node agrees now: " << expr;
    } else {
      EXPECT_EQ(got[row], want[i + 1]) << expr;
    }
  }
  // Catches the opposite mismatch: a case added to cases.js without its pair in the expected file
  // leaves more output rows than were compared.
  EXPECT_EQ(row, got.size());
}

}  // namespace
