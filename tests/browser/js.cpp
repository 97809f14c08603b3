// Page scripts on the browser side, against nginx on loopback: first with a scripted add-on behind the js_exec,
// js_event, js_free and js_close slots (what reaches it, what it gives back and how that is taken over), then
// with the real add-on program serving the page the way the shell hands requests to it.
#include <gtest/gtest.h>

#include <proto/exec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "addon/js_plugin_amiga.h"
#include "base/governor.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "image/img.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"
#include "pelvaron/pelvaron.h"
#include "support/addon_driver.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// Every byte is 8 pixels wide whatever the style, so line breaks in the 640 pixel view do not
// depend on a font.
int32_t fixed_measure(const char*, int32_t len, uint16_t, void*) { return len * 8; }

// Both lists grow during a test and are emptied in SetUp.
std::vector<std::string> g_status, g_alerts;
struct RadioCall {
  int cmd;
  std::string url;
};
std::vector<RadioCall> g_radio;

void rec_status(Browser*, const char* t) { g_status.push_back(t); }
void rec_alert(Browser*, const char* t) { g_alerts.push_back(t); }
// Records the call and reports success without playing anything. A null address is kept as an
// empty string, so a command without one can be recorded too.
int rec_radio(Browser*, int cmd, const char* url, const RadioOpts*, int, RadioStatus*) {
  g_radio.push_back({cmd, url ? url : ""});
  return 1;
}
// Searches the whole status history since SetUp (or the last clear), not just the latest text, so
// a message from an earlier step of the same test also counts.
bool said(const std::string& part) {
  for (const std::string& s : g_status)
    if (s.find(part) != std::string::npos) return true;
  return false;
}

// Joins the laid out text pieces with single spaces and leaves out images and form fields. A
// paragraph that wraps therefore comes back with a space at each break, also inside a long word.
std::string text_of(const Tab* t) {
  std::string s;
  for (int i = 0; i < t->layout.nfrags; i++) {
    const Frag& f = t->layout.frags[i];
    if (f.flags & (FR_IMAGE | FR_FIELD) || !f.text) continue;
    if (!s.empty()) s += ' ';
    s.append(f.text, size_t(f.len));
  }
  return s;
}

// ---- The scripted add-on -------------------------------------------------------------------------------------

struct Seen {
  std::string html, url, cookies, storage;
  std::vector<std::string> scripts;  // "url|data" with "-" for none
  std::vector<std::string> fields;   // "id|name|value|checked|element"
  int id = 0, kind = 0;
};

// State of the scripted add-on, replaced as a whole in SetUp. With answer false the run and event
// hooks still record what they were given, then return 0 without touching the result.
struct Fake {
  int runs = 0, events = 0, closes = 0, frees = 0;
  std::vector<Seen> seen;
  bool answer = true;
  std::function<void(Browser*, JsResult*)> reply;  // fills the result of a run or an event
} g_fake;

// Starts from a zeroed result, so a reply sets just what it wants to change: html stays null, live
// stays 0 and no timer is asked for (-1). Without a reply the page is left as it came.
void fill(Browser* br, JsResult* out) {
  memset(out, 0, sizeof *out);
  out->next_timer = -1;
  if (g_fake.reply) g_fake.reply(br, out);
}

// Copies what the browser passed in, including the cookie and storage text as they stood at the
// moment of the call, because the browser may change or release those buffers afterwards. The
// record is made before the answer is decided, so refused runs can be inspected as well.
int fake_exec(Browser* br, const char* html, size_t len, const char* url, const ScriptRef* s, int n, JsResult* out,
              JsSession** session) {
  g_fake.runs++;
  Seen v;
  v.html.assign(html, len);
  v.url = url ? url : "";
  v.cookies = br->cookie_text;
  v.storage = br->local_storage ? br->local_storage : "-";
  // A null address and null data both turn into "-", which lets a test tell a script without text
  // from an empty one: "x.js|-" against "x.js|".
  for (int i = 0; i < n; i++)
    v.scripts.push_back(std::string(s[i].url ? s[i].url : "-") + "|" +
                        (s[i].data ? std::string(s[i].data, size_t(s[i].length)) : "-"));
  g_fake.seen.push_back(v);
  if (!g_fake.answer) return 0;
  // The session handed out is a made-up number, 0x1000 plus the run count (0x1001 for the first
  // run). It is not null, differs from run to run and is not dereferenced by these hooks.
  fill(br, out);
  *session = reinterpret_cast<JsSession*>(uintptr_t(0x1000 + g_fake.runs));
  return 1;
}

// Ignores the session and flattens each field to one string, so that a test can compare a whole
// field at once. Scripts, page and storage stay empty in this record.
int fake_event(Browser* br, JsSession*, int id, int kind, const JsEventField* f, int n, JsResult* out) {
  g_fake.events++;
  Seen v;
  v.id = id;
  v.kind = kind;
  v.cookies = br->cookie_text;
  for (int i = 0; i < n; i++)
    v.fields.push_back(std::string(f[i].id ? f[i].id : "-") + "|" + (f[i].name ? f[i].name : "-") + "|" +
                       (f[i].value ? f[i].value : "-") + "|" + std::to_string(f[i].checked) + "|" +
                       std::to_string(f[i].element));
  g_fake.seen.push_back(v);
  if (!g_fake.answer) return 0;
  fill(br, out);
  return 1;
}

// Releases what the replies made with strdup, hence free. The pointers are nulled so that a second
// call on the same result does no harm.
void fake_free(Browser*, JsResult* r) {
  g_fake.frees++;
  free(r->html);
  free(r->local_storage);
  r->html = r->local_storage = nullptr;
}
void fake_close(Browser*, JsSession*) { g_fake.closes++; }

// The copy is made with strdup, which stops at a zero byte, while the length comes from the
// string. The text must therefore hold no zero bytes for the two to agree.
void set_html(JsResult* r, const std::string& h) {
  r->html = strdup(h.c_str());
  r->html_len = h.size();
}

int g_blocks = 0;
// Stands in for the ad blocker's decision. Just the refused addresses are counted, so the count
// shows that the browser asked before fetching.
int block_blocked(const char* url) {
  if (!strstr(url, "/blocked/")) return 0;
  g_blocks++;
  return 1;
}

// The web server and its files are made once for the suite and shared; the browser, the settings
// and the recorded calls are made anew for each test. Tests that write pages add them to the same
// server directory.
class PageJs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
    nd_ = kvt::tmpdir("pagejs");
    www_ = nd_ + "/www/";
    mkdir(www_.c_str(), 0755);
    mkdir((www_ + "max").c_str(), 0755);
    mkdir((www_ + "lib").c_str(), 0755);
    const std::string words(500, 'w');
    // Names are relative to the server root. The lambda needs no capture because www_ is a static
    // member.
    auto put = [](const std::string& name, const std::string& body) { kvt::write_file(www_ + name, body); };
    // The cut-off tag is a near miss: a search for less than the full "<script" would send this
    // page to the add-on.
    put("plain.html", "<p>no scripts here</p><scrip>");
    put("upper.html", "<p>x</p><SCRIPT>1</SCRIPT>");
    // 614400 letters and 25 bytes of markup, which puts the page just over 600 KB.
    put("big.html", "<script>1</script><p>" + std::string(600 * 1024, 'b') + "</p>");
    // Each tag takes a different road: fetched, inline data, blocked, answered by a built-in
    // replacement, skipped for its type, too large, and missing with a query string.
    put("ext.html",
        "<script src=\"max/a.js\"></script><script src=\"data:text/javascript,var%20d%3D1\"></script>"
        "<script src=\"blocked/x.js\"></script><script src=\"lib/ace.min.js\"></script>"
        "<script type=\"text/template\" src=\"t.js\"></script><script src=\"cut.js\"></script>"
        "<script src=\"missing.js?secret=1\"></script><p>external</p>");
    put("max/a.js", "var a = 1;");
    // 1200 KB of blanks ahead of a single statement: a valid script that fails on its size alone.
    put("cut.js", std::string(1200 * 1024, ' ') + "1");
    // The 500 letters give the page enough text for a result of a single "x" to count as emptied.
    put("words.html", "<script>1</script><p>" + words + "</p>");
    put("nav.html", "<script>1</script><p>navigating</p>");
    put("next.html", "<p>next page</p>");
    put("a b.html", "<p>spaced page</p>");
    // The controls carry data-kvid 0, 1 and 2, which the browser reports back as elements 1, 2 and
    // 3. The last input has neither a name nor an id.
    put("form.html",
        "<meta charset=utf-8><script>1</script><form><input id=a value=\"zażółć\" data-kvid=\"0\">"
        "<input type=checkbox name=b checked data-kvid=\"1\"><select id=s data-kvid=\"2\"><option>one"
        "<option selected>two</select><input type=hidden></form><p>" +
            words + "</p><img src=\"max/i.png\" width=4 height=4>");
    // A 1 x 1 PNG.
    const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0x0d, 0x49, 0x48, 0x44,
                                 0x52, 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0x1f, 0x15, 0xc4, 0x89, 0, 0, 0,
                                 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x60, 0xf8, 0xcf, 0xc0, 0, 0, 0,
                                 3, 1, 1, 0, 0x18, 0xdd, 0x8d, 0xb0, 0, 0, 0, 0, 0x49, 0x45, 0x4e, 0x44, 0xae,
                                 0x42, 0x60, 0x82};
    put("max/i.png", std::string(reinterpret_cast<const char*>(png), sizeof png));
    put("ck.html", "<script>1</script><p>cookies</p>");
    port_ = kvt::free_port();
    nginx_ = new kvt::Proc;
    // Files under /max/ may be cached for an hour, which the cache checks rely on. ck.html sets
    // one ordinary and one HttpOnly cookie. The last closing brace has no partner in this text: it
    // ends a block opened around it by spawn_nginx.
    ASSERT_TRUE(kvt::spawn_nginx(
        *nginx_, nd_,
        "types { text/html html; application/javascript js; image/png png; }\n"
        "server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + www_ + "; access_log " + nd_ +
            "/access.log;\n location /max/ { add_header Cache-Control \"max-age=3600\"; }\n"
            " location = /ck.html { add_header Set-Cookie \"plain=1; Path=/\"; "
            "add_header Set-Cookie \"hidden=2; Path=/; HttpOnly\"; } } }\n",
        port_));
  }
  static void TearDownTestSuite() {
    // Pooled connections lead to this server, so they are dropped before it goes.
    http_pool_flush();
    delete nginx_;
  }
  void SetUp() override {
    plug_reset();
    plat_mkdir("PROGDIR:User");
    plat_mkdir("PROGDIR:Log");
    plat_mkdir("PROGDIR:Cache");
    // The files go before ls_reset and start, so the browser cannot load storage or find log lines
    // left by the test before.
    plat_fdelete("PROGDIR:User/LocalStorage.txt");
    plat_fdelete("PROGDIR:Log/Korvane-js.log");
    ls_reset();
    g_status.clear();
    g_alerts.clear();
    g_radio.clear();
    // Also drops the reply of the previous test. Replies may capture locals of their test by
    // reference, so one must not be called once that test is over.
    g_fake = Fake{};
    start();
    cache_config("PROGDIR:Cache", 64u << 20, 1);
    cache_clear();
    cookie_enable(1);
    cookie_clear();
    // Comes after plug_reset, which would undo the switch.
    plug_find("js")->on = 1;
    br_js_log_path("PROGDIR:Log/Korvane-js.log");
    plug_opt_set("js", "log", 1);
  }
  // Kept apart from SetUp because the restart test calls it again. It installs the scripted hooks
  // each time, so a test with the real add-on has to call real() afterwards.
  void start() {
    ASSERT_EQ(br_init(&b_, 1), 1);
    // Messages are compared with their Polish wording, so the language is fixed here.
    ASSERT_EQ(lang_set("pl"), 1);
    b_.hooks.set_status = rec_status;
    b_.hooks.js_alert = rec_alert;
    b_.hooks.js_exec = fake_exec;
    b_.hooks.js_event = fake_event;
    b_.hooks.js_free = fake_free;
    b_.hooks.js_close = fake_close;
    b_.metrics.view_w = 640;
    b_.metrics.measure = fixed_measure;
    // The same height for all 16 entries keeps the layout independent of text style.
    for (int i = 0; i < 16; i++) b_.metrics.line_h[i] = 16, b_.metrics.ascent[i] = 12;
    b_.metrics.mono_h = 16;
    b_.metrics.mono_ascent = 12;
    // A slow processor selects the default page limit of 512 KB that the size test expects.
    b_.fast_cpu = 0;
  }
  void TearDown() override {
    // The log path is cleared after the shutdown, so whatever the shutdown logs still goes to the
    // test's file.
    br_shutdown(&b_);
    br_js_log_path(nullptr);
  }
  static std::string u(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  // The browser writes to PROGDIR:Log; this is the same file seen from the host side.
  static std::string jslog() {
    std::string s;
    kvt::read_file(kvt::root() + "/Progdir/Log/Korvane-js.log", s);
    return s;
  }
  // Requests nginx answered for the path so far, once at least `least` of them are in its log (nginx writes a
  // line after it answered).
  static int served(const std::string& path, int least = 0) {
    // The space after the path makes the match exact: "a.js " does not count "a.js?x". It looks up
    // to 3000 times with 10 ms between, about 30 seconds, and then returns whatever count it has.
    // With least at 0 the first reading is final.
    int n = 0;
    for (int tries = 0; tries < 3000; tries++) {
      std::string log;
      kvt::read_file(nd_ + "/access.log", log);
      n = 0;
      for (size_t at = 0; (at = log.find("GET /" + path + " ", at)) != std::string::npos; at++) n++;
      if (n >= least) break;
      usleep(10000);
    }
    return n;
  }
  // The page is loaded and its scripts are run by the time br_new_tab returns, so tests check
  // results at once. EXPECT is used because ASSERT cannot stand in a function that returns a
  // value.
  Tab* open(const std::string& path) {
    Tab* t = br_new_tab(&b_, u(path).c_str());
    EXPECT_NE(t, nullptr);
    return t;
  }

  static inline std::string nd_, www_;
  static inline int port_ = 0;
  static inline kvt::Proc* nginx_ = nullptr;
  Browser b_{};
};

TEST_F(PageJs, OnlyPagesWithScriptsWithinTheLimitReachTheAddon) {
  // Letter case does not matter, and neither a closing bracket nor an end tag is needed. An
  // escaped "&lt;script" is text and does not count.
  struct Case {
    const char* html;
    int yes;
  } cases[] = {{"<p>x</p>", 0},     {"<scrip>", 0},      {"<SCRIPT>", 1},
               {"a<ScRiPt src=x>", 1}, {"<script", 1},   {"&lt;script", 0}};
  for (const Case& c : cases) EXPECT_EQ(has_script(c.html, strlen(c.html)), c.yes) << c.html;
  // The string has seven characters but the length says six: the search must stop at the length,
  // not at the terminating zero.
  EXPECT_EQ(has_script("<script", 6), 0);

  open("plain.html");
  EXPECT_EQ(g_fake.runs, 0);
  open("upper.html");
  EXPECT_EQ(g_fake.runs, 1);
  plug_find("js")->on = 0;
  open("upper.html");
  EXPECT_EQ(g_fake.runs, 1);
  plug_find("js")->on = 1;

  // The per-site list and the "where" option.
  ASSERT_EQ(plug_js_site_set("127.0.0.1", -1), 1);
  // The entry -1 forbids scripts for this host. The run count checked at the end of this block
  // proves that this load and the next refused one did not reach the add-on.
  open("upper.html");
  EXPECT_TRUE(said("JavaScript: wylaczony dla tej strony (prawy przycisk - JavaScript na tej stronie)"));
  EXPECT_NE(jslog().find(": JavaScript wylaczony dla tej strony (lista stron JS)"), std::string::npos);
  // Setting 0 removes the host from the list. With "where" at 1 an unlisted host is then refused,
  // with a different message from a forbidden one.
  ASSERT_EQ(plug_js_site_set("127.0.0.1", 0), 1);
  ASSERT_EQ(plug_opt_set("js", "where", 1), 1);
  open("upper.html");
  EXPECT_TRUE(said("JavaScript: ta strona nie jest na liscie (prawy przycisk - JavaScript na tej stronie)"));
  ASSERT_EQ(plug_js_site_set("127.0.0.1", 1), 1);
  open("upper.html");
  EXPECT_EQ(g_fake.runs, 2);
  plug_js_site_set("127.0.0.1", 0);
  plug_opt_set("js", "where", 0);
  // Puts the counter back by one, so that below 1 means no further run and 2 means exactly one.
  g_fake.runs = 1;

  // 600 KB on a slow processor: not with the default limit, yes with 2 MB.
  Tab* t = open("big.html");
  EXPECT_EQ(g_fake.runs, 1);
  EXPECT_TRUE(said("JavaScript: pominiety - strona za duza dla tego procesora (opcja dodatku JS)"));
  EXPECT_NE(jslog().find("JavaScript pominiety - strona 600 KB, limit 512 KB"), std::string::npos);
  plug_opt_set("js", "maxkb", 1);
  // A limit chosen by hand still refuses the page, but the message now names the limit instead of
  // the processor.
  br_reload(&b_, t);
  EXPECT_EQ(g_fake.runs, 1);
  EXPECT_TRUE(said("JavaScript: pominiety - strona wieksza niz limit (opcja dodatku JS)"));
  plug_opt_set("js", "maxkb", 2);
  br_reload(&b_, t);
  EXPECT_EQ(g_fake.runs, 2);
  // The 25 bytes are 18 for the script element, 3 for the opening and 4 for the closing paragraph
  // tag: the add-on gets the page uncut.
  EXPECT_EQ(g_fake.seen.back().html.size(), 600u * 1024 + 25);
  // No answer: the page is shown as it came.
  g_fake.answer = false;
  Tab* w = open("words.html");
  // fake_exec returned before setting a session, and the browser must not invent one.
  EXPECT_EQ(w->session, nullptr);
  EXPECT_NE(text_of(w).find("wwww"), std::string::npos);
  EXPECT_NE(jslog().find("silnik JS: BEZ WYNIKU"), std::string::npos);
}

TEST_F(PageJs, ExternalScriptsFetchedCachedBlockedAndCut) {
  SiteFeature* f = plug_find("adblock");
  ASSERT_NE(f, nullptr);
  // The feature entry is shared by the whole program, so its blocking function and ready flag are
  // kept here and put back at the end.
  auto* was = f->block;
  const int ready = f->ready;
  f->block = block_blocked;
  f->ready = 1;
  f->on = 1;
  open("ext.html");
  ASSERT_EQ(g_fake.runs, 1);
  // Entries keep page order, and a script without text keeps its place, so positions still match
  // the tags. The address is given as the page wrote it, the data address is percent-decoded
  // ("var%20d%3D1" becomes "var d=1"), and a blocked script loses its address too. The template
  // script gets no entry.
  const std::vector<std::string> want = {
      "max/a.js|var a = 1;",  "data:text/javascript,var%20d%3D1|var d=1", "-|-", "lib/ace.min.js|-",
      "cut.js|-",             "missing.js?secret=1|-",
  };
  EXPECT_EQ(g_fake.seen[0].scripts, want);
  const std::string log = jslog();
  // Numbers in the log start at 1 and count the entries, not the tags, which is why missing.js is
  // 6 although it is the seventh script element.
  for (const std::string& line : std::vector<std::string>
       {"skrypt 1: pobieram " + u("max/a.js"), std::string("skrypt 1: pobrany, 10 B"),
        "skrypt 3: blocked/x.js - zablokowany/zly adres", "skrypt 4: " + u("lib/ace.min.js") + " - wbudowany zamiennik",
        std::string("skrypt 5: NIE pobrany (status 200, za duzy - limit w opcjach JS)"),
        "skrypt 6: pobieram " + u("missing.js"), std::string("skrypt 6: NIE pobrany (status 404)"),
        std::string("skrypt 1: pobrany")})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  EXPECT_EQ(log.find("secret=1"), std::string::npos) << "queries stay out of the log";
  EXPECT_NE(log.find("skryptow zewnetrznych 6, wolna pamiec"), std::string::npos) << log;
  EXPECT_TRUE(said("JavaScript: skrypt za duzy (limit w opcjach dodatku JS): " + u("cut.js")));

  // The second load must give the add-on the same list, with a.js now taken from the cache. The
  // server's count of one request after two loads confirms it.
  open("ext.html");
  EXPECT_EQ(g_fake.seen[1].scripts, want);
  EXPECT_NE(jslog().find("skrypt 1: " + u("max/a.js") + " - z cache, 10 B"), std::string::npos);
  EXPECT_EQ(served("max/a.js", 1), 1);
  EXPECT_EQ(served("blocked/x.js"), 0);
  EXPECT_EQ(served("t.js"), 0);
  EXPECT_GE(g_blocks, 2);

  // With "ext" off the add-on gets no entries and nothing is fetched.
  plug_opt_set("js", "ext", 0);
  open("ext.html");
  EXPECT_TRUE(g_fake.seen[2].scripts.empty());
  EXPECT_NE(jslog().find(" - wylaczone w opcjach"), std::string::npos);
  // Two requests for two loads: the oversized script was not kept in the cache, and this third
  // load with "ext" off asked for nothing.
  EXPECT_EQ(served("cut.js", 2), 2);
  f->block = was;
  f->ready = ready;
}

TEST_F(PageJs, RunResultsAreTakenOverAndEmptyResultsRefused) {
  g_fake.reply = [](Browser*, JsResult* r) {
    set_html(r, "<p>after scripts</p>");
    // Cookies come one to a line. The empty line is skipped and the line with a control character
    // is refused, so s=1 is all that reaches the cookie store.
    snprintf(r->cookies, sizeof r->cookies, "s=1; Path=/\n\nbad\x01line");
    r->local_storage = strdup("{\"a\":1}");
    snprintf(r->message, sizeof r->message, "JS: said");
    snprintf(r->alerts, sizeof r->alerts, "hello");
    r->live = 1;
    r->next_timer = 500;
    r->memory = 4096;
  };
  Tab* t = open("nav.html");
  EXPECT_EQ(text_of(t), "after scripts");
  // A live result is taken over field by field: the session, the live flag, the memory figure and
  // a due time worked out from next_timer.
  EXPECT_NE(t->session, nullptr);
  EXPECT_EQ(t->live, 1);
  EXPECT_EQ(t->script_mem, 4096u);
  EXPECT_GT(t->timer_due, 0u);
  EXPECT_TRUE(said("JS: said"));
  EXPECT_EQ(g_alerts, std::vector<std::string>{"hello"});
  // The result is handed back to the add-on once, after its contents were copied or installed.
  EXPECT_EQ(g_fake.frees, 1);
  char ck[256];
  // Asks for the cookies a script may see, which is also the form in which the next run gets them.
  cookie_script_header("127.0.0.1", "/", 0, ck, sizeof ck);
  EXPECT_STREQ(ck, "s=1");
  std::string ls;
  kvt::read_file(kvt::root() + "/Progdir/User/LocalStorage.txt", ls);
  // One line for each origin: scheme, host and port, a tab, then the stored JSON.
  EXPECT_EQ(ls, "http://127.0.0.1:" + std::to_string(port_) + "\t{\"a\":1}\n");
  // The next run gets them back.
  open("nav.html");
  EXPECT_EQ(g_fake.seen[1].cookies, "s=1");
  EXPECT_EQ(g_fake.seen[1].storage, "{\"a\":1}");
  // A session is closed with its page.
  br_navigate(&b_, t, u("plain.html").c_str(), 1);
  // The new page has no script, so no new session replaces the old one. The second nav.html tab is
  // still open, hence a single close.
  EXPECT_EQ(t->session, nullptr);
  EXPECT_EQ(t->live, 0);
  EXPECT_EQ(g_fake.closes, 1);

  // Scripts that empty a page of content: the page without them is shown.
  g_fake.reply = [](Browser*, JsResult* r) { set_html(r, "<p>x</p>"); };
  Tab* e = open("words.html");
  // 500 letters shrink to one "x", which counts as emptied. The short nav.html above was replaced
  // without objection, so it is the loss of content that matters, not a short result.
  EXPECT_NE(text_of(e).find("wwww"), std::string::npos);
  EXPECT_TRUE(said("JavaScript: strona po skryptach pusta - pokazano wersje bez skryptow"));
}

TEST_F(PageJs, ScriptNavigationsAreEncodedAndFollowedAfterInstallation) {
  std::string nav = "next.html";
  g_fake.reply = [&](Browser*, JsResult* r) {
    // For "nav.html?" the run count is appended, so every page of the chain has a new address. The
    // name nav is captured by reference, which lets the test change the target between
    // navigations.
    snprintf(r->nav, sizeof r->nav, "%s%s", nav.c_str(), nav == "nav.html?" ? std::to_string(g_fake.runs).c_str() : "");
  };
  Tab* t = open("nav.html");
  EXPECT_EQ(std::string(t->url), u("next.html"));
  EXPECT_EQ(text_of(t), "next page");
  // The page that navigated away stays reachable through the history.
  ASSERT_GE(t->back_count, 1);
  nav = "a b.html";
  br_navigate(&b_, t, u("nav.html").c_str(), 1);
  EXPECT_EQ(std::string(t->url), u("a%20b.html"));
  EXPECT_EQ(text_of(t), "spaced page");
  // A chain of navigations ends at the refresh depth with the last page installed.
  nav = "nav.html?";
  const int before = g_fake.runs;
  br_navigate(&b_, t, u("nav.html").c_str(), 1);
  // The first page and five followed ones run. Run before+1 asks for "?before+1", and so on; the
  // page "?before+5" makes run before+6, whose request is no longer followed, so its address is
  // the one that stays.
  EXPECT_EQ(g_fake.runs - before, 6);
  EXPECT_EQ(std::string(t->url), u("nav.html?" + std::to_string(before + 5)));
  nav = "nav.html";
  // An address that no longer fits once encoded is not followed.
  nav = std::string(1000, ' ');
  // Each blank becomes three characters, so 1000 blanks grow to 3000.
  br_navigate(&b_, t, u("nav.html").c_str(), 1);
  EXPECT_EQ(std::string(t->url), u("nav.html"));
  // Bytes above 127 are encoded as well: 600 of them grow to 1800 characters, although the text
  // fitted before.
  nav = "x" + std::string(600, '\xc4');
  br_navigate(&b_, t, u("nav.html").c_str(), 1);
  EXPECT_EQ(std::string(t->url), u("nav.html"));
  // A page run may not start the radio for a page that did not.
  b_.hooks.radio = rec_radio;
  nav = "korvane-radio:http://127.0.0.1:1/stream";
  br_navigate(&b_, t, u("nav.html").c_str(), 1);
  // These requests come from the page's own run while it loads, not from a user's click, and that
  // is what decides.
  EXPECT_TRUE(g_radio.empty());
  nav = "korvane-radio:file:///dev/zero";
  br_navigate(&b_, t, u("nav.html").c_str(), 1);
  EXPECT_TRUE(g_radio.empty());
  // Followed as a link or typed, the radio's address leaves the page and the radio alone.
  g_status.clear();
  // The address is remembered to show that a refused navigation, which returns 0, does not alter
  // the tab.
  const std::string was = t->url;
  EXPECT_EQ(br_navigate(&b_, t, "korvane-radio:http://127.0.0.1:1/stream", 1), 0);
  EXPECT_TRUE(g_radio.empty());
  EXPECT_EQ(std::string(t->url), was);
  ASSERT_FALSE(g_status.empty());
  EXPECT_EQ(g_status.back(), TR("Ten adres otwiera tylko odtwarzacz na stronie"));
}

TEST_F(PageJs, EventsSendFieldsAndInstallTheirPages) {
  Tab* t = open("form.html");
  ASSERT_NE(t->session, nullptr);
  while (PageImage* im = br_img_next(&b_, t, 0, 100000)) br_img_fetch(&b_, t, im);
  // Waits for the log line of the first fetch, so that a later count of 1 really means no second
  // request.
  ASSERT_EQ(served("max/i.png", 1), 1);
  // Gives the event something to report: a scroll position of 7 and a click point that is marked
  // as not yet used.
  t->scroll_y = 7;
  b_.click_x = 3;
  b_.click_y = 4;
  b_.click_valid = 1;
  std::string body = "<p>new page</p><img src=\"max/i.png\" width=4 height=4>";
  // Captures body by reference, so later steps change just the text. It also says live, which is
  // why the short pages below are installed and not refused as empty.
  g_fake.reply = [&](Browser*, JsResult* r) {
    set_html(r, body);
    r->live = 1;
    r->next_timer = -1;
    r->default_prevented = 1;
  };
  int prevented = 0, submit = 0;
  // The result is 0 when there is no session or no answer, 1 when the event was answered, and 2
  // when it led to another page.
  EXPECT_EQ(js_fire(&b_, t, 5, JS_KIND_CLICK, &prevented, &submit), 1);
  // A reference into the list of records: it holds until the next event adds one, so the checks on
  // it come before the next js_fire.
  const Seen& ev = g_fake.seen.back();
  EXPECT_EQ(ev.id, 5);
  // Order is id, name, value, checked and element. Checked is -1 for a control that cannot be
  // ticked, a select sends the text of its chosen option, and text goes out as UTF-8.
  const std::vector<std::string> want = {
      "a|-|za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87|-1|1", "-|b|on|1|2", "s|-|two|-1|3", "-|-|7|-1|0",
  };
  ASSERT_GE(ev.fields.size(), 3u);
  EXPECT_EQ(ev.fields[0], want[0]);
  EXPECT_EQ(ev.fields[1], want[1]);
  EXPECT_EQ(ev.fields[2], want[2]);
  // Fields made up by the browser follow the page's own and carry element 0: first the scroll
  // position, then the click point.
  EXPECT_EQ(ev.fields[ev.fields.size() - 2], "-|__kvsy|7|-1|0");
  EXPECT_EQ(ev.fields.back(), "-|__kvxy|3,4|-1|0");
  EXPECT_EQ(b_.click_valid, 0);
  EXPECT_EQ(prevented, 1);
  EXPECT_EQ(text_of(t), "new page");
  EXPECT_EQ(t->live, 1);
  EXPECT_EQ(t->changed_by_event, 1);
  EXPECT_EQ(t->scroll_y, 7);
  // Nothing called br_img_fetch for the new document, so its picture data can only have come from
  // the old one.
  ASSERT_NE(t->doc->images, nullptr);
  EXPECT_NE(t->doc->images->data, nullptr);  // carried over, not fetched again
  EXPECT_EQ(served("max/i.png"), 1);
  EXPECT_TRUE(said("Gotowe"));

  // The click point goes once; a scroll after the change is reported once.
  js_fire(&b_, t, 5, JS_KIND_CLICK, nullptr, nullptr);
  // The click point was used up by the first event, so the scroll position is the last field
  // again.
  EXPECT_EQ(g_fake.seen.back().fields.back(), "-|__kvsy|7|-1|0");
  const int events = g_fake.events;
  EXPECT_EQ(br_js_scrolled(&b_, t), 0);  // not moved since
  // A moved page sends one scroll event. The new position is then remembered, so the next call
  // returns 0 until it moves again.
  t->scroll_y = 40;
  body = "<p>scrolled</p>";
  EXPECT_EQ(br_js_scrolled(&b_, t), 1);
  EXPECT_EQ(g_fake.seen.back().id, JS_EVENT_SCROLL);
  EXPECT_EQ(br_js_scrolled(&b_, t), 0);
  EXPECT_EQ(g_fake.events, events + 1);

  // Pointer paths: only once asked for, the last 16 points.
  std::vector<int16_t> pts;
  // Each point is three numbers, so point 5 is 5, 10, 10.
  for (int i = 0; i < 20; i++) pts.insert(pts.end(), {int16_t(i), int16_t(2 * i), int16_t(10)});
  // The page has not asked for pointer movement, so the path is dropped without an event.
  EXPECT_EQ(br_js_mouse(&b_, t, pts.data(), 20), 0);
  EXPECT_EQ(g_fake.events, events + 1);
  t->wants_moves = 1;
  body = "<p>moved</p>";
  EXPECT_EQ(br_js_mouse(&b_, t, pts.data(), 20), 1);
  std::string path;
  // Of the 20 points, 4 to 19 remain: "4,8,10;5,10,10;" and so on up to "19,38,10". The newest are
  // kept because they say where the pointer ended.
  for (int i = 4; i < 20; i++) path += (i > 4 ? ";" : "") + std::to_string(i) + "," + std::to_string(2 * i) + ",10";
  EXPECT_EQ(g_fake.seen.back().fields.back(), "-|__kvmv|" + path + "|-1|0");
  EXPECT_EQ(g_fake.seen.back().id, JS_EVENT_MOVE);
  // The path is lent to the event and must not be left behind for the next one.
  EXPECT_EQ(b_.mouse_path, nullptr);

  // Live: due by its timer; a tick runs quietly.
  g_fake.reply = [](Browser*, JsResult* r) {
    r->live = 1;
    r->next_timer = 0;
  };
  // next_timer 0 makes the following tick due at once, while 3600000 further down puts it far
  // enough ahead not to be due.
  EXPECT_EQ(br_js_live(&b_, t), 1);
  EXPECT_EQ(g_fake.seen.back().id, JS_EVENT_LIVE);
  EXPECT_EQ(br_js_live_due(&b_, t), 1);
  g_fake.reply = [](Browser*, JsResult* r) {
    r->live = 1;
    r->next_timer = 3600000;
  };
  br_js_live(&b_, t);
  EXPECT_EQ(br_js_live_due(&b_, t), 0);

  // A page the event empties is refused while the script is not live.
  br_navigate(&b_, t, u("form.html").c_str(), 1);
  g_fake.reply = [](Browser*, JsResult* r) { set_html(r, "<p>x</p>"); };
  // The reply leaves live at 0, so an emptied page is refused. Comparing the pointer shows that
  // the old document was kept and not rebuilt; the event itself still counts as answered.
  const Document* kept = t->doc;
  EXPECT_EQ(js_fire(&b_, t, 5, JS_KIND_CLICK, nullptr, nullptr), 1);
  EXPECT_EQ(t->doc, kept);
  EXPECT_TRUE(said("JavaScript: strona po skrypcie pusta - zostaje poprzednia"));

  // A navigation of an event is followed at once, a click may start the radio, and no answer ends live work.
  auto to_next = [](Browser*, JsResult* r) { snprintf(r->nav, sizeof r->nav, "next.html"); };
  g_fake.reply = to_next;
  EXPECT_EQ(js_fire(&b_, t, 5, JS_KIND_CLICK, nullptr, nullptr), 2);
  EXPECT_EQ(std::string(t->url), u("next.html"));
  // The same reply serves page runs. Left in place, it would send form.html on to next.html as
  // soon as it loaded, before any click.
  g_fake.reply = nullptr;
  br_navigate(&b_, t, u("form.html").c_str(), 1);
  g_fake.reply = to_next;
  // A link with this scheme fires the event with the number after the colon instead of loading an
  // address.
  EXPECT_EQ(br_navigate(&b_, t, "korvane-js:5", 1), 1);
  EXPECT_EQ(std::string(t->url), u("next.html"));
  g_fake.reply = nullptr;
  br_navigate(&b_, t, u("form.html").c_str(), 1);
  b_.hooks.radio = rec_radio;
  g_fake.reply = [](Browser*, JsResult* r) { snprintf(r->nav, sizeof r->nav, "korvane-radio:http://127.0.0.1:1/s"); };
  // The result is 1 and not 2, because starting the radio does not leave the page.
  EXPECT_EQ(js_fire(&b_, t, 5, JS_KIND_CLICK, nullptr, nullptr), 1);
  ASSERT_EQ(g_radio.size(), 1u);
  EXPECT_EQ(g_radio[0].cmd, 1);
  EXPECT_EQ(g_radio[0].url, "http://127.0.0.1:1/s");
  // The host of the page that started the radio is remembered in a global, which is emptied again
  // for the tests that follow.
  EXPECT_EQ(std::string(radio_host), "127.0.0.1:" + std::to_string(port_));
  radio_host[0] = 0;
  t->live = 1;
  g_fake.answer = false;
  EXPECT_EQ(js_fire(&b_, t, 5, JS_KIND_CLICK, nullptr, nullptr), 0);
  EXPECT_EQ(t->live, 0);
  EXPECT_TRUE(said("JavaScript: dodatek nie odpowiada"));
  // The session can be dropped by hand because the scripted one is a plain number with nothing
  // behind it.
  t->session = nullptr;
  EXPECT_EQ(js_fire(&b_, t, 5, JS_KIND_CLICK, nullptr, nullptr), 0);
  EXPECT_TRUE(said("JavaScript: brak skryptu dla tego elementu (wlacz dodatek JS)"));
}

// ---- The real add-on -----------------------------------------------------------------------------------------

Browser* g_br = nullptr;

void serve_net(JsNetRequest& nr);

// The browser's side of the port: the request goes out from the browser's own task, which serves the add-on's
// network requests while it waits (sockets belong to the task that opened them).
struct Port {
  struct MsgPort* reply = nullptr;
  struct MsgPort* service = nullptr;
  // CreateMsgPort takes a signal bit from the calling task, so the ports must be made, waited on
  // and deleted by the same task.
  Port() : reply(CreateMsgPort()), service(CreateMsgPort()) {}
  ~Port() {
    DeleteMsgPort(service);
    DeleteMsgPort(reply);
  }
  // Sends one request and blocks until it comes back, so pointers in it to the caller's data stay
  // valid for the add-on. False means that the message was not sent and still belongs to the
  // caller.
  bool send(JsRequest* rq) {
    rq->msg.mn_Node.ln_Type = NT_MESSAGE;
    rq->msg.mn_ReplyPort = reply;
    rq->msg.mn_Length = sizeof(JsRequest);
    rq->service = service;
    // Task switching is held off between finding the port and posting to it; otherwise the add-on
    // could quit and remove its port in between.
    Forbid();
    struct MsgPort* p = FindPort(JS_PORT_NAME);
    if (p) PutMsg(p, &rq->msg);
    Permit();
    if (!p) return false;
    for (;;) {
      // Waiting for the reply alone would lock both sides: a script's network request makes the
      // add-on wait for the browser, which would be waiting for the add-on.
      Wait((1UL << reply->mp_SigBit) | (1UL << service->mp_SigBit));
      // One signal can stand for several messages, so the port is emptied before waiting again.
      while (struct Message* m = GetMsg(service)) {
        serve_net(*reinterpret_cast<JsNetRequest*>(m));
        ReplyMsg(m);
      }
      // Just one request is under way at a time, so any message here is the answer. After a
      // wake-up for network work it is null and the loop goes on.
      if (GetMsg(reply)) return true;
    }
  }
};
Port* g_drv = nullptr;

// Carries out a script's request with the browser's own network code and writes the outcome into
// the message. The locals start as zero and null, and the body is passed on by pointer without
// being freed here.
void serve_net(JsNetRequest& nr) {
  char* body = nullptr;
  uint64_t n = 0;
  int st = 0;
  nr.ok = br_js_net(g_br, nr.method, nr.url, nr.body, nr.body_len, nr.headers, &st, nr.ctype, sizeof nr.ctype,
                    &body, &n);
  nr.status = st;
  nr.reply_body = body;
  nr.reply_len = n;
}

// The cookie and storage texts are lent, not copied. That works because send does not return
// before the add-on is done with the request.
void config(Browser* br, JsConfig* c) {
  c->time_limit = 30000;
  c->vw = 640;
  c->vh = 400;
  c->cookies = br->cookie_text;
  c->local_storage = br->local_storage;
  c->version = "0.9.598";
  c->log_path = nullptr;
}

// Follows the same contract as fake_exec: 0 without an answer, otherwise a filled result and a
// session. Here the session is the add-on's own handle carried as a number.
int real_exec(Browser* br, const char* html, size_t len, const char* url, const ScriptRef* s, int n, JsResult* out,
              JsSession** session) {
  JsRequest* rq = kvt::addon_request(JS_CMD_RUN);
  rq->html = html;
  rq->html_len = len;
  rq->url = url;
  rq->scripts = s;
  rq->script_count = n;
  config(br, &rq->config);
  if (!g_drv->send(rq) || !rq->ok) {
    kvt::addon_free(rq);
    return 0;
  }
  // The result is copied flat, so its html and storage now belong to out and are released later by
  // real_free. Hence FreeVec on the request alone; addon_free is kept for the failed case, where
  // nobody takes the result over.
  memcpy(out, &rq->result, sizeof *out);
  *session = reinterpret_cast<JsSession*>(uintptr_t(rq->session));
  FreeVec(rq);
  return 1;
}

// Sends the fields and the session back to the add-on. Ownership of the result passes as in
// real_exec.
int real_event(Browser* br, JsSession* s, int id, int kind, const JsEventField* f, int n, JsResult* out) {
  JsRequest* rq = kvt::addon_request(JS_CMD_EVENT);
  rq->session = uint64_t(reinterpret_cast<uintptr_t>(s));
  rq->event_id = id;
  rq->fields = f;
  rq->field_count = n;
  config(br, &rq->config);
  rq->config.event_kind = kind;
  if (!g_drv->send(rq) || !rq->ok) {
    kvt::addon_free(rq);
    return 0;
  }
  memcpy(out, &rq->result, sizeof *out);
  FreeVec(rq);
  return 1;
}

// These strings come from the add-on through the system allocator, so they need FreeVec and not
// free as in fake_free.
void real_free(Browser*, JsResult* r) {
  FreeVec(r->html);
  FreeVec(r->local_storage);
  r->html = r->local_storage = nullptr;
}

// There is no result to keep, so the whole request is freed whether or not it could be sent; send
// has returned, so the add-on no longer holds it.
void real_close(Browser*, JsSession* s) {
  JsRequest* rq = kvt::addon_request(JS_CMD_CLOSE);
  rq->session = uint64_t(reinterpret_cast<uintptr_t>(s));
  g_drv->send(rq);
  kvt::addon_free(rq);
}

// Runs the same browser setup, then swaps the scripted hooks for ones that talk to the running
// add-on program.
class RealAddon : public PageJs {
 protected:
  void SetUp() override {
    // Must come first: it installs the scripted hooks, which real() then replaces.
    PageJs::SetUp();
    ASSERT_NE(kvt::addon_start(), nullptr);
    g_drv = new Port;
    ASSERT_NE(g_drv->reply, nullptr);
    real();
  }
  void real() {
    g_br = &b_;
    b_.hooks.js_exec = real_exec;
    b_.hooks.js_event = real_event;
    b_.hooks.js_free = real_free;
    b_.hooks.js_close = real_close;
  }
  void TearDown() override {
    // The browser goes down first, because closing its sessions goes through real_close, which
    // needs g_drv. The add-on is told to quit last.
    PageJs::TearDown();
    delete g_drv;
    g_drv = nullptr;
    EXPECT_TRUE(kvt::addon_quit());
  }
  // A page of the server with this script.
  Tab* page(const std::string& name, const std::string& script) {
    // The paragraph stands before the script, so the script can already find it by its id while
    // the page is being read.
    kvt::write_file(www_ + name, "<p id=out>-</p><script>" + script + "</script>");
    return open(name);
  }
};

TEST_F(RealAddon, HttpOnlyCookiesStayHiddenAndUnchanged) {
  open("ck.html");  // the server's two cookies
  // The script reads the cookies before it writes, so the first visit shows just what the server
  // set for scripts to see. It then tries to overwrite the hidden cookie.
  Tab* t = page("ckread.html",
                "document.getElementById('out').textContent = 'seen[' + document.cookie + ']';"
                "document.cookie = 'hidden=evil; path=/'; document.cookie = 'mine=3; path=/';");
  EXPECT_EQ(text_of(t), "seen[plain=1]");
  open("ckread.html");
  EXPECT_EQ(text_of(br_cur(&b_)), "seen[plain=1; mine=3]");
  char all[512];
  // This is the header meant for the server, which includes HttpOnly cookies. It shows that the
  // hidden one still exists with its old value.
  cookie_header("127.0.0.1", "/", 0, all, sizeof all);
  EXPECT_NE(strstr(all, "hidden=2"), nullptr) << all;
  EXPECT_EQ(strstr(all, "evil"), nullptr) << all;
  EXPECT_NE(strstr(all, "mine=3"), nullptr) << all;
}

TEST_F(RealAddon, LocalStorageOutlivesARestartButNotAPrivateTab) {
  page("lsw.html", "localStorage.setItem('k', 'kept value');");
  std::string file;
  kvt::read_file(kvt::root() + "/Progdir/User/LocalStorage.txt", file);
  EXPECT_NE(file.find("\t{\"k\":\"kept value\"}\n"), std::string::npos) << file;
  // A private tab's storage stays in memory.
  kvt::write_file(www_ + "lsp.html", "<p id=out>-</p><script>localStorage.setItem('k', 'private');"
                                     "document.getElementById('out').textContent = localStorage.getItem('k');"
                                     "</script>");
  Tab* p = br_new_private_tab(&b_, u("lsp.html").c_str());
  ASSERT_NE(p, nullptr);
  // The private tab can read back its own value; that the file has not changed is checked
  // separately below.
  EXPECT_EQ(text_of(p), "private");
  std::string after;
  kvt::read_file(kvt::root() + "/Progdir/User/LocalStorage.txt", after);
  EXPECT_EQ(after, file);

  // Shutdown and ls_reset drop what is held in memory, so the value read afterwards must come from
  // the file.
  br_shutdown(&b_);
  ls_reset();
  ASSERT_EQ(br_init(&b_, 1), 1);
  start();
  // start() has just put the scripted hooks back, so the real ones are installed again.
  real();
  Tab* t = page("lsr.html", "document.getElementById('out').textContent = 'got ' + localStorage.getItem('k');");
  EXPECT_EQ(text_of(t), "got kept value");
}

TEST_F(RealAddon, SecondOriginReadOnlyAsCorsAllows) {
  const std::string d = kvt::tmpdir("origin2");
  mkdir((d + "/www").c_str(), 0755);
  kvt::write_file(d + "/www/open.txt", "open data");
  kvt::write_file(d + "/www/closed.txt", "closed data");
  const int p2 = kvt::free_port();
  kvt::Proc other;
  // The second server logs the Cookie header of each request, with "-" when there was none. Just
  // open.txt carries the header that lets other origins read it.
  ASSERT_TRUE(kvt::spawn_nginx(other, d,
                               "types { text/plain txt; }\nlog_format ck '$request cookie=[$http_cookie]';\n"
                               "server { listen 127.0.0.1:" + std::to_string(p2) + "; root " + d +
                                   "/www; access_log " + d + "/access.log ck;\n"
                                   " location = /open.txt { add_header Access-Control-Allow-Origin *; } } }\n",
                               p2));
  open("ck.html");  // cookies of 127.0.0.1, which must not reach the other port
  // Same host but another port: a different origin for scripts, while cookies do not distinguish
  // ports. That is why leaving the cookies out has to be tested.
  const std::string base = "http://127.0.0.1:" + std::to_string(p2) + "/";
  Tab* t = page("cors.html",
                "function get(u) { var x = new XMLHttpRequest(); x.open('GET', u, false); x.send();"
                " return x.status + ':' + x.responseText; }"
                "document.getElementById('out').textContent = get('" + base + "open.txt') + ' / ' + get('" + base +
                    "closed.txt') + ' / ' + get(location.href.replace('cors.html', 'max/a.js'));");
  // The refused answer reads as status 0 with no text, and the script continues. The last part is
  // a read from the page's own origin, which needs no permission.
  EXPECT_EQ(text_of(t), "200:open data / 0: / 200:var a = 1;");
  std::string log;
  // closed.txt is asked for after open.txt, so its line is the one to wait for.
  for (int i = 0; i < 3000 && log.find("closed.txt") == std::string::npos; i++) {
    kvt::read_file(d + "/access.log", log);
    if (log.find("closed.txt") == std::string::npos) usleep(10000);
  }
  // The request did reach the server: the answer is withheld from the script, the fetch is not
  // prevented.
  EXPECT_NE(log.find("GET /closed.txt HTTP/1.1 cookie=[-]"), std::string::npos) << log;
  EXPECT_NE(log.find("GET /open.txt HTTP/1.1 cookie=[-]"), std::string::npos) << log;
  EXPECT_EQ(log.find("GET /max"), std::string::npos);
  // Connections to the second server are dropped before it goes out of scope.
  http_pool_flush();
}

TEST_F(RealAddon, RelativeScriptNavigationAndClickEvents) {
  Tab* t = page("go.html", "location.href = 'next.html';");
  EXPECT_EQ(std::string(t->url), u("next.html"));
  EXPECT_EQ(text_of(t), "next page");
  // A click handler changes the page through the event road.
  kvt::write_file(www_ + "click.html",
                  "<p id=out>before</p><a href=\"#\" id=k onclick=\"document.getElementById('out').textContent="
                  "'clicked ' + document.getElementById('f').value; return false\">go</a>"
                  "<input id=f value=typed><script>1</script>");
  Tab* c = open("click.html");
  ASSERT_NE(c->session, nullptr);
  std::string link;
  // The onclick handler shows up in the document as a link with the korvane-js: prefix, 11
  // characters long. The event number is chosen by the add-on, so the test looks the link up.
  for (const LayoutItem* it = c->doc->first; it && link.empty(); it = it->next)
    if (it->link && !strncmp(it->link, "korvane-js:", 11)) link = it->link;
  ASSERT_FALSE(link.empty());
  // Following the link runs the handler, which also reads the input and so proves that the field
  // values travelled with the event.
  EXPECT_EQ(br_navigate(&b_, c, link.c_str(), 1), 1);
  EXPECT_NE(text_of(c).find("clicked typed"), std::string::npos) << text_of(c);

  // A handler that submits its form sends the values the fields hold now.
  kvt::write_file(www_ + "sub.html", "<p>submitted</p>");
  kvt::write_file(www_ + "form2.html",
                  "<form action=\"sub.html\"><input name=q value=first></form>"
                  "<a href=\"#\" onclick=\"document.forms[0].submit(); return false\">send</a><script>1</script>");
  Tab* f = open("form2.html");
  ASSERT_NE(f->session, nullptr);
  ASSERT_NE(f->doc->fields, nullptr);
  // Writes into the field's buffer as typing would, within its capacity. The page source still
  // says "first", so the address below shows which value was sent.
  snprintf(f->doc->fields->value, size_t(f->doc->fields->cap), "typed now");
  link.clear();
  for (const LayoutItem* it = f->doc->first; it && link.empty(); it = it->next)
    if (it->link && !strncmp(it->link, "korvane-js:", 11)) link = it->link;
  ASSERT_FALSE(link.empty());
  br_navigate(&b_, f, link.c_str(), 1);
  EXPECT_EQ(std::string(f->url), u("sub.html?q=typed+now"));  // form encoding, as Chromium sends it
  EXPECT_EQ(text_of(f), "submitted");
}

// The radio is asked for only by the page's media element, after a click, for a web stream; a page that writes the
// radio's address itself navigates nowhere.
TEST_F(RealAddon, ThePagesRadioPlaysOnlyFromAMediaElementAfterAClick) {
  b_.hooks.radio = rec_radio;
  kvt::write_file(www_ + "max/radio.mp3", std::string(600000, '\x55'));  // longer than a clip: a stream
  kvt::write_file(www_ + "radio.html",
                  "<p id=out>-</p><a href=\"#\" onclick=\"a.play().then(function () { o.textContent = 'playing' });"
                  " return false\">play</a> <a href=\"#\" onclick=\"a.pause(); o.textContent = 'paused'; return false\">"
                  "pause</a><script>var o = document.getElementById('out'), a = new Audio('max/radio.mp3');"
                  "a.play().catch(function (e) { o.textContent = e.name; });</script>");
  Tab* t = open("radio.html");
  ASSERT_NE(t->session, nullptr);
  // Without a click, play() is refused with this error name, 15 characters; the text of the two
  // links follows it.
  EXPECT_EQ(text_of(t).substr(0, 15), "NotAllowedError");
  EXPECT_TRUE(g_radio.empty());
  // Copies are kept because each event may replace the document that holds the links.
  std::vector<std::string> links;
  // One link can be spread over several neighbouring items, so repeats in a row are counted once.
  for (const LayoutItem* it = t->doc->first; it; it = it->next)
    if (it->link && !strncmp(it->link, "korvane-js:", 11) &&
        (links.empty() || links.back() != it->link))
      links.push_back(it->link);
  ASSERT_EQ(links.size(), 2u);
  br_navigate(&b_, t, links[0].c_str(), 1);
  EXPECT_EQ(text_of(t).substr(0, 7), "playing");
  ASSERT_EQ(g_radio.size(), 1u);
  EXPECT_EQ(g_radio[0].cmd, int(RADIO_CMD_PLAY));
  EXPECT_EQ(g_radio[0].url, u("max/radio.mp3"));
  // The radio is started by a navigation request of the event, yet the tab stays on its page.
  EXPECT_EQ(std::string(t->url), u("radio.html"));
  br_navigate(&b_, t, links[1].c_str(), 1);
  ASSERT_EQ(g_radio.size(), 2u);
  EXPECT_EQ(g_radio[1].cmd, int(RADIO_CMD_STOP));

  // Tries the address while the page loads and again from a timer. The count of two below is from
  // the play and pause above, so neither attempt got through.
  Tab* w = page("radiow.html", "location.href = 'korvane-radio:stop'; setTimeout(function () {"
                                " location.assign('korvane-radio:' + location.href); }, 10);");
  EXPECT_EQ(std::string(w->url), u("radiow.html"));
  EXPECT_EQ(g_radio.size(), 2u);
}

}  // namespace
