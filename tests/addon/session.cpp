// Page sessions in the add-on's own process: the scan, page order, 8-bit pages, the produced page, limits,
// internal names out of the page's reach, modules over the network, base64 and the bytecode cache.
#include <gtest/gtest.h>
#include <proto/dos.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>

#include "addon/jsrun.h"
#include "host/src/dos_internal.h"
#include "support/kvtest.h"

namespace {

// Looked up by the full address, so a relative import has to be resolved before it can be found
// here.
std::map<std::string, std::pair<int, std::string>> g_files;  // url -> (status, body)
int g_requests;

// Stands in for the network. The return value says that an answer came, and a missing file is such
// an answer: true with status 404. The body is allocated with malloc or strdup and passes to the
// caller. The content type is JavaScript in both cases, also for the 404 text.
bool fake_net(JsRequest*, const char* method, const char* url, const char*, uint64_t, const char*, int* status,
              char* ctype, int ctype_size, char** body_out, uint64_t* len_out) {
  g_requests++;
  *status = 0;
  *body_out = nullptr;
  *len_out = 0;
  snprintf(ctype, size_t(ctype_size), "text/javascript");
  auto it = g_files.find(url);
  // strcmp gives non-zero for a different text, so a method other than GET gets the 404 as well.
  if (strcmp(method, "GET") || it == g_files.end()) {
    *status = 404;
    *body_out = strdup("not found");
    *len_out = 9;
    return true;
  }
  *status = it->second.first;
  *body_out = static_cast<char*>(malloc(it->second.second.size() + 1));
  // The copy takes the NUL along, while the length reported next leaves it out.
  memcpy(*body_out, it->second.second.c_str(), it->second.second.size() + 1);
  *len_out = it->second.second.size();
  return true;
}

// A steady clock never goes back, so a time limit measured with it is not upset when the machine's
// time is set. Its start is arbitrary: differences mean something, single values don't.
uint64_t steady_ms() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Holds one configuration, one result and one session for the test. run() replaces the result and
// the session, TearDown frees the last ones, and a test that needs a second result beside them has
// to free that itself.
class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    g_files.clear();
    g_requests = 0;
    // Clearing first leaves the fields a test doesn't set, such as abort and bcdir, as null, which
    // means no abort word and no cache directory.
    memset(&cfg, 0, sizeof cfg);
    cfg.mem_limit = 64 << 20;
    cfg.time_limit = 60000;
    cfg.clock = steady_ms;
    cfg.net = fake_net;
    log_host = kvt::tmpdir("session") + "/Korvane-js.log";
    ASSERT_TRUE(kvh_dos_amiga_name(log_host.c_str(), log_name, sizeof log_name));
    // Points into the fixture itself, so the name stays valid for the whole test, TearDown
    // included.
    cfg.log_path = log_name;
  }
  void TearDown() override {
    js_session_free(s);
    js_result_free(&r);
    // The log setting is not tied to a session, so it is cleared on its own.
    js_log_set(nullptr, nullptr);
  }
  // Runs a page; the result stays in r, the session in s.
  void run(const std::string& page, const char* url = "http://127.0.0.1/p/index.html",
           const std::vector<ScriptRef>& refs = {}) {
    // Both calls must accept the starting state too, a null session and an all-zero result. The
    // page is often a temporary that is gone when run() returns, so an event sent later can build
    // on the session alone.
    js_session_free(s);
    js_result_free(&r);
    s = js_session(page.data(), page.size(), url, refs.data(), int(refs.size()), &cfg, &r);
  }
  // A run without a produced page gives "(null)", which keeps it apart from an empty page in a
  // failed comparison.
  std::string html() const { return r.html ? std::string(r.html, r.html_len) : std::string("(null)"); }
  // The log grows over the runs of a test, so callers look at how a count has changed and not at
  // the last run by itself.
  std::string log() {
    std::string t;
    kvt::read_file(log_host, t);
    return t;
  }
  // The search goes on one character after each hit, so overlapping hits count: "aa" is found
  // twice in "aaa".
  static int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  JsConfig cfg;
  JsResult r{};
  JsSession* s = nullptr;
  std::string log_host;
  char log_name[4096];
};

TEST_F(Session, ScriptsRunInPageOrderAndOnlyTheFirst48AreFound) {
  std::string page = "<html><body><!-- <script>order += 'x'</script> --><script>var order = '';"
                     "addEventListener('load', function () { alert(order) })</script>";
  page += "<script type=\"text/template\">{{tpl}}</script>";
  // There are 61 script elements outside the comment: the first one, the template and these 59.
  // The first 48 entries are then the first script, the template and 46 of these, which gives 47
  // scripts run and a text of 46 digits ending in 5. The script in the comment takes no entry.
  for (int i = 0; i < 59; i++) page += "<script>order += '" + std::to_string(i % 10) + "'</script>";
  page += "</body></html>";
  run(page);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(r.scripts, 47) << "48 entries, one of them a template";
  EXPECT_EQ(std::string(r.alerts), "0123456789012345678901234567890123456789012345");
  EXPECT_EQ(count(html(), "<script"), 0) << "the output carries no scripts, run or not";
  EXPECT_EQ(html().find("{{tpl}}"), std::string::npos);
  EXPECT_EQ(html().find("<!--"), std::string::npos) << "nor comments";
}

TEST_F(Session, AOneShotRunFreesItsSession) {
  const std::string page = "<script>document.write('<b>raz</b>')</script>";
  EXPECT_TRUE(js_run(page.data(), page.size(), "http://127.0.0.1/", nullptr, 0, &cfg, &r));
  // The script stands in the implied head, and what it writes lands there as well, in front of the
  // script's own place.
  EXPECT_EQ(html(), "<html><head><b>raz</b></head><body></body></html>") << "written before its script";
  // Short, because the endless loop below uses up the whole limit before js_run can return false.
  cfg.time_limit = 200;
  const std::string loop = "<script>for (;;) {}</script><script>1</script>";
  js_result_free(&r);
  EXPECT_FALSE(js_run(loop.data(), loop.size(), "http://127.0.0.1/", nullptr, 0, &cfg, &r));
}

TEST_F(Session, PageCodeReachesNoneOfTheAddOnsInternalNames) {
  // typeof on a name that doesn't exist gives "undefined" instead of throwing, so one expression
  // can probe the whole list. document and localStorage at the end show that the probe does find
  // names that are there.
  run("<script>addEventListener('load', function () { alert([typeof __net, typeof __H, typeof __out,"
      " typeof __cssok, typeof __nav, typeof __SC, typeof __tick, typeof __evalAs, typeof __rand,"
      " typeof document, typeof localStorage].join()) })</script>");
  EXPECT_STREQ(r.alerts, "undefined,undefined,undefined,undefined,undefined,undefined,undefined,undefined,"
                          "undefined,object,object");
}

TEST_F(Session, ExternalAndModuleScriptsRunInPageOrder) {
  // Each import is resolved against the module that holds it: './lib/a.js' in /p/m.js is
  // /p/lib/a.js, and '../b.js' in that one is /p/b.js. So b is 'b', a is 'ab', and m.js logs
  // "m:ab".
  g_files["http://127.0.0.1/p/lib/a.js"] = {200, "import { b } from '../b.js'; export const a = 'a' + b;"};
  g_files["http://127.0.0.1/p/b.js"] = {200, "export const b = 'b';"};
  g_files["http://127.0.0.1/p/m.js"] = {200, "import { a } from './lib/a.js'; globalThis.log.push('m:' + a);"};
  // The refs below hold pointers to these texts, so they need names of their own and can't be
  // temporaries.
  const std::string ext1 = "log.push('ext1')", ext2 = "log.push('ext2')";
  std::vector<ScriptRef> refs = {{"ext1.js", ext1.c_str(), int64_t(ext1.size())},
                                 {"m.js", g_files["http://127.0.0.1/p/m.js"].second.c_str(),
                                  int64_t(g_files["http://127.0.0.1/p/m.js"].second.size())},
                                 {"ext2.js", ext2.c_str(), int64_t(ext2.size())}};
  // Modules run at their place in the page, between the two external scripts, and are not put off
  // to the end as a browser would do. none.js has no text among the refs: it is passed over, and
  // the error count stays 0.
  run("<script>var log = ['inline']</script><script src=ext1.js></script>"
      "<script type=module src='m.js'></script><script src=\"ext2.js\"></script><script src=none.js></script>"
      "<script type=module>import { a } from './lib/a.js'; log.push('inline module:' + a)</script>"
      "<script>addEventListener('load', function () { alert(log.join()) })</script>",
      "http://127.0.0.1/p/index.html", refs);
  EXPECT_STREQ(r.alerts, "inline,ext1,m:ab,ext2,inline module:ab");
  EXPECT_EQ(r.errors, 0);
}

TEST_F(Session, AModuleThatCannotBeLoadedThrows) {
  // The 404 from fake_net is what makes the import fail. The message names the resolved address,
  // /p/missing.js, and not the text written in the import.
  run("<script type=module>import { x } from './missing.js';</script>");
  EXPECT_STREQ(r.message, "JS: ReferenceError: could not load module 'http://127.0.0.1/p/missing.js'");
  EXPECT_EQ(r.errors, 1);
}

TEST_F(Session, ALatin1PageComesBackByteIdentical) {
  const std::string page = "<html><body><p>Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1</p>"
                           "<script>document.write('<b>\\u00e9\\u0100</b>')</script></body></html>";
  run(page, "http://127.0.0.1/latin1.html");
  EXPECT_EQ(html(), "<html><head></head><body><p>Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1</p><b>\xe9?</b></body></html>");
}

TEST_F(Session, TheProducedPageDropsNoscriptAndKeepsThePagesOwnMarkerBytes) {
  // The literal is split after \x01 because a hex escape in C++ takes as many digits as follow,
  // and the 0 would become part of it. The first noscript is closed in capitals, which has to
  // count as its end.
  run("<body>a\x01" "0\x02z<noscript><p>bez JS</p></NOSCRIPT><script>1</script>b<noscript>otwarty</body>");
  EXPECT_EQ(html(), "<html><head></head><body>a\x01" "0\x02zb</body></html>")
      << "an unclosed noscript takes the rest of the page as its text";
}

TEST_F(Session, CookiesThatDoNotFitAreDroppedWholeAndALongNavigationIsRefused) {
  // The large cookie is 1,104 characters long and stands between two small ones, so the test also
  // shows that dropping it doesn't end the list. The address is 1,117 characters long, and
  // refusing it leaves nav empty instead of cut off.
  run("<script>document.cookie = 'a=1'; document.cookie = 'big=' + 'x'.repeat(1100); document.cookie = 'b=2';"
      "location.href = 'http://127.0.0.1/' + 'y'.repeat(1100);</script>");
  EXPECT_STREQ(r.cookies, "a=1\nb=2");
  EXPECT_STREQ(r.nav, "");
  EXPECT_NE(strstr(r.message, "adres przejscia za dlugi"), nullptr) << r.message;
  // The two timers are set for 1,500 and 250 milliseconds. Both are done when the run returns, so
  // no timer is left that would keep the page live.
  run("<script>location.href = 'http://127.0.0.1/next'; alert('raz'); alert('dwa');"
      "localStorage.setItem('k', 'v'); setTimeout(function () {}, 1500); setTimeout(function () {}, 250)</script>");
  EXPECT_STREQ(r.nav, "http://127.0.0.1/next");
  EXPECT_STREQ(r.alerts, "raz\ndwa");
  ASSERT_NE(r.local_storage, nullptr);
  EXPECT_STREQ(r.local_storage, "{\"k\":\"v\"}");
  EXPECT_EQ(r.live, 0) << "timers ran within the request";
}

TEST_F(Session, LoopsStopAtTheTimeLimitAndAtTheAbortWord) {
  // Long enough that a loaded machine still sets the session up inside it: the loop is what must hit it.
  cfg.time_limit = 2000;
  // The second script hits the limit, and the third must not run after it; the log says that
  // scripts from number 3 on were skipped.
  run("<script>var t = 1</script><script>for (;;) {}</script><script>t = 2</script>");
  EXPECT_EQ(r.aborted, 1);
  EXPECT_NE(s, nullptr) << "an aborted run keeps its session";
  EXPECT_EQ(r.html, nullptr);
  EXPECT_NE(log().find("PRZERWANE: limit czasu silnika 2000 ms"), std::string::npos);
  EXPECT_NE(log().find("pominiete skrypty od 3 (przerwane)"), std::string::npos);

  // Back to a minute, so that the abort word is what stops the next loop. It is set before the run
  // starts.
  cfg.time_limit = 60000;
  // Static because cfg keeps its address, and TearDown, which frees the session, runs after this
  // body has returned.
  static int32_t abort_word = 1;
  cfg.abort = &abort_word;
  run("<script>for (;;) {}</script>");
  EXPECT_EQ(r.aborted, 1);
  EXPECT_NE(log().find("PRZERWANE: STOP/Esc"), std::string::npos);

  // A page getter that loops while the page is written out is cut as well, and the request is answered.
  abort_word = 0;
  // The click handler replaces a built-in string method with an endless loop. The handler itself
  // ends normally, and the loop is met afterwards, while the answer is being made: the event still
  // returns 1, but without a page and with an error counted.
  run("<button>b</button><script>"
      "document.body.firstChild.addEventListener('click', function () { document.body.id = 'b';"
      "  Object.defineProperty(String.prototype, 'startsWith', {value: function () { for (;;) {} }}); })</script>");
  ASSERT_NE(s, nullptr);
  cfg.time_limit = 2000;  // the event's own limit; the page was set up under the generous one
  // Kept apart from r, which still holds the run's result, so it is freed by hand below.
  JsResult ev{};
  EXPECT_EQ(js_event(s, 0, nullptr, 0, &cfg, &ev), 1);
  EXPECT_EQ(ev.html, nullptr);
  EXPECT_GE(ev.errors, 1);
  js_result_free(&ev);
}

TEST_F(Session, OuterHtmlReplacesTheElementInThePageOutput) {
  // The neighbouring paragraph shows that the replacement touches that one element and not what
  // follows it.
  run("<p id=a>x</p><p>keep</p><script>document.getElementById('a').outerHTML = '<b>y</b>'</script>");
  EXPECT_NE(html().find("<b>y</b>"), std::string::npos) << html();
  EXPECT_NE(html().find("keep"), std::string::npos) << html();
}

TEST_F(Session, Base64MatchesPythonsBothAlphabets) {
  // Every byte value, and lengths that leave each padding case.
  std::string bin;
  for (int i = 0; i < 256; i++) bin += char(i);
  std::string script = "var bin = ''; for (var i = 0; i < 256; i++) bin += String.fromCharCode(i);";
  // 256 and 253 bytes leave one byte over after groups of three and end in ==, 254 leaves two and
  // ends in =, and the empty text gives an empty result.
  script += "var out = [btoa(bin), btoa(bin.slice(0, 254)), btoa(bin.slice(0, 253)), btoa('')];";
  // Turns an exception into null, which join() later writes as an empty entry. The two bad inputs
  // therefore show up as the gap between commas near the end of the expected text.
  script += "function tryAtob(s) { try { return atob(s) } catch (e) { return null } }";
  std::string py;
  ASSERT_EQ(kvt::run({kvt::python(), "-c",
                      "import base64,sys\n"
                      "b=bytes(range(256))\n"
                      "for x in (b, b[:254], b[:253], b''): print(base64.b64encode(x).decode())\n"
                      "print(base64.urlsafe_b64encode(b).decode())\n"},
                     &py),
            0);
  std::vector<std::string> lines;
  // Empty lines are kept on purpose: the encoding of the empty text is the empty fourth line, and
  // the URL alphabet must stay at index 4.
  for (size_t at = 0; at < py.size();) {
    const size_t nl = py.find('\n', at);
    lines.push_back(py.substr(at, nl - at));
    at = nl + 1;
  }
  ASSERT_EQ(lines.size(), 5u);
  script += "var std = '" + lines[0] + "', url = '" + lines[4] + "';";
  // atob takes both alphabets, skips white space and does without padding: QQ holds the bits
  // 010000 010000, whose first eight are 0x41, 'A'. A single Q has six bits, too few for a byte,
  // and * is in neither alphabet. btoa refuses a character above 255.
  script += "addEventListener('load', function () { alert([out[0] === '" + lines[0] + "', out[1] === '" + lines[1] +
            "', out[2] === '" + lines[2] + "', out[3] === '', tryAtob(std) === bin, tryAtob(url) === bin,"
            " tryAtob(' Q Q\\n=') === 'A', tryAtob('QQ') === 'A', tryAtob('Q'), tryAtob('Q*=='),"
            " (function () { try { btoa('\\u0100'); return 'btoa ok' } catch (e) { return 'btoa null' } })()].join()) })";
  run("<script>" + script + "</script>");
  EXPECT_STREQ(r.alerts, "true,true,true,true,true,true,true,true,,,btoa null") << r.alerts;
}

TEST_F(Session, RandomValuesPassAChiSquareByteTest) {
  // 2^20 bytes give 4,096 expected hits for each value. With 255 degrees of freedom the sum is
  // about 255 for a fair source, with a standard deviation near 22.6, so 360 lies more than four
  // and a half deviations out: chance hardly gets there, and a clear bias goes far beyond. The
  // second array rules out a small request that is left at zero.
  run("<script>addEventListener('load', function () {"
      "  var a = new Uint8Array(1 << 20); crypto.getRandomValues(a);"
      "  var c = new Array(256).fill(0); for (var i = 0; i < a.length; i++) c[a[i]]++;"
      "  var e = a.length / 256, chi = 0; for (var k = 0; k < 256; k++) chi += (c[k] - e) * (c[k] - e) / e;"
      "  var b = new Uint8Array(16); crypto.getRandomValues(b);"
      "  alert((chi < 360) + ' ' + (b.join() !== new Uint8Array(16).join())) })</script>");
  EXPECT_STREQ(r.alerts, "true true");
}

// A session whose entropy source gives less than a key's worth has no random source: getRandomValues throws
// instead of handing out weak bytes; a later session with a working source has one again.
TEST_F(Session, RandomValuesThrowWithoutEntropy) {
  const char* page = "<script>addEventListener('load', function () {"
                     "  try { crypto.getRandomValues(new Uint8Array(8)); alert('bytes') } catch (e) { alert('threw') }"
                     "})</script>";
  for (const char* mode : {"fail", "short:31"}) {
    // Set before the run because a session gets its random source when it is made, and removed
    // right after so that the last run sees the normal source.
    setenv("KVHOST_ENTROPY", mode, 1);
    run(page);
    unsetenv("KVHOST_ENTROPY");
    EXPECT_STREQ(r.alerts, "threw") << mode;
  }
  run(page);
  EXPECT_STREQ(r.alerts, "bytes");
}

// Adds a fresh bytecode directory to the session fixture and fills it with the built-in script.
// The tests therefore start with one file in the directory and one "kompilacja" line in the log,
// and their counts go up from there.
class Cache : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    dir_host = kvt::tmpdir("bc");
    ASSERT_TRUE(kvh_dos_amiga_name(dir_host.c_str(), dir_name, sizeof dir_name));
    cfg.bcdir = dir_name;
    // The built-in script goes to the cache with the first page; the tests count what comes after it.
    run("<script>1</script>");
    base_files = files().size();
    EXPECT_EQ(base_files, 1u);
    EXPECT_EQ(count(log(), "kompilacja"), 1);
    run("<script>1</script>");
    EXPECT_EQ(count(log(), "kompilacja"), 1) << "the built-in script is read from the cache";
  }
  size_t base_files = 0;
  // A 5 KB script that leaves a value the page reports.
  static std::string big(const std::string& value) {
    // The opening is 14 characters and each item 29, so the loop stops after 172 items at 5,002.
    // The size matters: the tiny inline scripts of these tests add neither a file nor a compile
    // line. The value stands at the end, so big("a") and big("b") have the same length and differ
    // in one byte.
    std::string code = "var filler = [";
    while (code.size() < 5000) code += "'abcdefghijklmnopqrstuvwxyz',";
    return code + "]; var value = '" + value + "';";
  }
  void run_big(const std::string& code) {
    // The ref carries the full address while the page says big.js; the two meet once the src is
    // resolved against the page's address. The ref points into the code, which has to live until
    // run() returns.
    std::vector<ScriptRef> refs = {{"http://127.0.0.1/big.js", code.c_str(), int64_t(code.size())}};
    run("<script src=big.js></script><script>addEventListener('load', function () { alert(value) })</script>",
        "http://127.0.0.1/", refs);
  }
  // Gives bare file names without the directory, so a caller that wants to open one has to put
  // dir_host in front.
  std::vector<std::string> files() {
    std::vector<std::string> out;
    std::string listing;
    kvt::run({"/bin/ls", dir_host}, &listing);
    for (size_t at = 0; at < listing.size();) {
      const size_t nl = listing.find('\n', at);
      out.push_back(listing.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
  std::string dir_host;
  char dir_name[4096];
};

TEST_F(Cache, ASecondRunCompilesNothing) {
  const std::string code = big("pierwszy");
  run_big(code);
  EXPECT_STREQ(r.alerts, "pierwszy");
  // One for the built-in script in SetUp and one for this code.
  EXPECT_EQ(count(log(), "kompilacja"), 2);
  auto f = files();
  ASSERT_EQ(f.size(), base_files + 1);
  for (const auto& name : f) {
    EXPECT_EQ(name.size(), 36u);
    EXPECT_EQ(name.substr(32), ".qbc");
  }
  run_big(code);
  EXPECT_STREQ(r.alerts, "pierwszy");
  EXPECT_EQ(count(log(), "kompilacja"), 2) << "the second run loads the bytecode";
  // The address is the same as before and just the code differs, yet it is compiled and gets a
  // file of its own. So the content decides which file belongs to a script, not its address alone.
  run_big(big("drugi"));
  EXPECT_STREQ(r.alerts, "drugi");
  EXPECT_EQ(count(log(), "kompilacja"), 3);
  EXPECT_EQ(files().size(), base_files + 2);
  cfg.bcdir = nullptr;
  run_big(big("trzeci"));
  EXPECT_EQ(files().size(), base_files + 2) << "no directory: nothing written";
}

TEST_F(Cache, DamagedOrForeignFilesAreCompiledAgainNeverRead) {
  const std::string a = big("a"), b = big("b");
  const auto before = files();
  run_big(a);
  // The file names can't be told in advance, so the file a run made is found as the one that
  // wasn't listed before it.
  std::string file_a;
  for (const auto& f : files())
    if (std::find(before.begin(), before.end(), f) == before.end()) file_a = dir_host + "/" + f;
  ASSERT_FALSE(file_a.empty());
  std::string good;
  ASSERT_TRUE(kvt::read_file(file_a, good));
  const auto with_a = files();
  run_big(b);
  std::string file_b;
  for (const auto& f : files())
    if (std::find(with_a.begin(), with_a.end(), f) == with_a.end()) file_b = dir_host + "/" + f;
  ASSERT_FALSE(file_b.empty());
  // Three at this point: the built-in script, a and b. The five damaged files bring it to eight
  // and the planted one to nine.
  int compiles = count(log(), "kompilacja");
  struct Damage {
    const char* what;
    std::string bytes;
  };
  // Each copy differs from the good file in a single bit, in three different regions, so each case
  // tests one check of the loader by itself.
  std::string other_build = good, flipped_head = good, flipped_body = good;
  other_build[8] ^= 1;                       // the engine build id
  flipped_head[100] ^= 0x10;                 // the source hash
  flipped_body[good.size() - 20] ^= 0x01;    // the bytecode
  const Damage cases[] = {{"another build", other_build}, {"flipped header byte", flipped_head},
                          {"flipped body byte", flipped_body}, {"truncated", good.substr(0, good.size() / 2)},
                          {"ten bytes", good.substr(0, 10)}};
  // Each damaged file must cost exactly one compilation, still give the right value and be
  // replaced. The comparison with the first file's bytes also needs compiling the same source
  // twice to give the same bytes.
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    ASSERT_TRUE(kvt::write_file(file_a, d.bytes));
    run_big(a);
    EXPECT_STREQ(r.alerts, "a");
    EXPECT_EQ(count(log(), "kompilacja"), ++compiles);
    std::string now;
    ASSERT_TRUE(kvt::read_file(file_a, now));
    EXPECT_EQ(now, good) << "the file is written whole again";
  }
  // B's bytecode planted under A's name is refused: it is not A's code.
  std::string bad;
  // This file is whole and was made by the same engine, so damage checks alone would let it pass.
  // Just the source it was compiled from is wrong for this name, and running it would make the
  // page report "b".
  ASSERT_TRUE(kvt::read_file(file_b, bad));
  ASSERT_TRUE(kvt::write_file(file_a, bad));
  run_big(a);
  EXPECT_STREQ(r.alerts, "a");
  EXPECT_EQ(count(log(), "kompilacja"), ++compiles);
}

}  // namespace
