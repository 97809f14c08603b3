// Forms against a loopback Python server that records what arrives: the bytes of each submission compared with
// headless Chromium's (tests/fixtures/forms/chromium.tsv) and with Node's URLSearchParams, labels and the
// kept-source re-render, and the trust of a form's command address.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/charset.h"
#include "base/lang.h"
#include "addon/js_plugin_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "net/http.h"
#include "support/peers.h"
#include "tests/browser/user_pages.h"

namespace {

// Pages come from the fixture folder or the test's own folder; every other request is recorded, and /last
// answers the last one as "METHOD target\tbody", /lasthead with its head.
const char* k_peer = R"PY(
import sys, os
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
port, fixtures, own = int(sys.argv[1]), sys.argv[2], sys.argv[3]
last = [b'', b'']
def page(body, ctype='text/html'):
    return b'HTTP/1.1 200 OK\r\nContent-Type: ' + ctype.encode() + b'\r\nContent-Length: ' + \
        str(len(body)).encode() + b'\r\n\r\n' + body
def answer(head, body):
    method, target = head.split(b' ')[0:2]
    t = target.decode()
    for prefix, d in (('/page/', fixtures), ('/own/', own)):
        if t.startswith(prefix):
            try: return page(open(os.path.join(d, t[len(prefix):]), 'rb').read())
            except OSError: return b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n'
    if t == '/last': return page(last[0], 'text/plain')
    if t == '/lasthead': return page(last[1], 'text/plain')
    last[0] = method + b' ' + target + b'\t' + body
    last[1] = head
    return page(b'<title>Sent</title><p>received</p>')
def handler(c):
    buf = b''
    try:
        while True:
            r = read_request(c, buf)
            if r is None: return
            head, raw, buf = r
            body = raw[len(head) + 4:]
            c.sendall(answer(head, body))
    except OSError:
        pass
serve_forever(port, handler)
)PY";

// Builds 28-byte lines of 19 characters until the text holds at least 20,000 bytes, far more than
// 4,000 characters, then cuts it by character count. The result is 210 whole lines and ten more
// characters, 5,896 bytes.
std::string polish4000() {
  std::string s;
  while (s.size() < 20000) s += "Zażółć gęślą jaźń.\n";
  // 4,000 characters, not bytes
  size_t chars = 0, i = 0;
  // Only bytes that begin a character are counted, so this stops just after the first byte of the
  // 4,000th. That character is the two-byte ś, and the loop below takes its second byte; without
  // it the text would end in broken UTF-8.
  for (; i < s.size() && chars < 4000; i++)
    if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80) chars++;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xc0) == 0x80) i++;
  return s.substr(0, i);
}

// Decodes the %XX escapes of the case file, where actions are separated by blanks and split at ':'
// and '=', so those characters have to be escaped inside a name. A plus sign stays a plus sign.
std::string unpct(const std::string& s) {
  std::string o;
  for (size_t i = 0; i < s.size(); i++) {
    // An escape needs two more characters: in "%41" i is 0 and 0 + 2 < 3 holds, while a "%4" at
    // the end is copied as it stands. Characters that are not hex digits make stoi throw.
    if (s[i] == '%' && i + 2 < s.size()) {
      o += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      o += s[i];
    }
  }
  return o;
}

// UTF-8 text in the display charset.
std::string display(const std::string& u8, int latin2) {
  std::string o;
  const char* p = u8.data();
  const char* end = p + u8.size();
  while (p < end) {
    char tmp[8];
    // cs_next moves p past the character it reads, and nothing else advances the loop. The bytes
    // in tmp are appended by their count, not as a terminated string.
    const int n = cs_out(cs_next(CS_UTF8, &p, end), latin2, tmp);
    o.append(tmp, size_t(n));
  }
  return o;
}

// Reads a fixture into rows of columns, leaving out empty lines and those that begin with '#'. A
// file that cannot be opened gives no rows.
std::vector<std::vector<std::string>> tsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    std::stringstream ss(line);
    std::string c;
    while (std::getline(ss, c, '\t')) cols.push_back(c);
    // getline yields nothing after a final tab, so a row ending in an empty column would come out
    // one short. A GET has an empty body as its last column; without this its row would have two
    // columns and be left out of the expected submissions.
    if (!line.empty() && line.back() == '\t') cols.push_back("");
    rows.push_back(cols);
  }
  return rows;
}

// The page's script as the add-on would answer submits and changes: default prevented and a form asked for.
struct ScriptAnswer {
  // prevented stops the browser's own action. submit is 0 for no form, otherwise the form's
  // data-kvev number plus one: 8 asks for the form marked 7, and 5 for the one marked 4.
  int prevented, submit;
};
ScriptAnswer g_answer;
std::vector<std::pair<int, int>> g_events;  // event id and kind, as delivered
// Takes the place of the add-on's event hook: it notes each event in g_events and answers with
// whatever the test last put in g_answer. It allocates nothing, so js_free can be an empty
// function.
int scripted_event(Browser*, JsSession*, int id, int kind, const JsEventField*, int, JsResult* out) {
  g_events.emplace_back(id, kind);
  out->default_prevented = g_answer.prevented;
  out->submit = g_answer.submit;
  out->next_timer = -1;
  return 1;
}

// One peer process and one page folder serve the whole suite. Tests write pages through open(),
// act on the fields of the loaded document and read back with fetch("/last") what the peer
// recorded. Loading a page from /own/ or /page/ is not recorded, so it never overwrites a
// submission.
class Forms : public up::BrowserTest {
 protected:
  static void SetUpTestSuite() {
    up::BrowserTest::SetUpTestSuite();
    own_ = new std::string(kvt::tmpdir("own"));
    port_ = kvt::free_port();
    server_ = new kvt::Proc;
    // The peer reads its arguments by position: the port, the fixture folder, then the test's own
    // folder.
    ASSERT_TRUE(kvt::spawn_script(*server_, kvt::tmpdir("peer"), "peer.py", k_peer, port_,
                                  {kvt::src("tests/fixtures/forms"), *own_}));
  }
  static void TearDownTestSuite() {
    // The pooled connections lead to this peer, so they are dropped before its process object
    // goes.
    http_pool_flush();
    delete server_;
    server_ = nullptr;
    delete own_;
  }
  void SetUp() override {
    up::BrowserTest::SetUp();
    // The peer records this request like any submission. A test that then reads "GET
    // /reset-marker" from /last knows that nothing was sent in between.
    fetch("/reset-marker");
  }
  static std::string u(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Uses the browser's own HTTP client with a zone that lives for this one request. Asking for
  // /last or /lasthead leaves the record alone, so both can be read after one submission.
  static std::string fetch(const std::string& path) {
    Zone* z = zone_create("fetch", 0);
    FetchResult r{};
    http_get(z, u(path).c_str(), &r, 0, nullptr, nullptr);
    // The body is copied before its zone is destroyed. A request that brings no body gives an
    // empty string.
    std::string s = r.body ? std::string(r.body, size_t(r.length)) : "";
    zone_destroy(z);
    return s;
  }
  // A page of the test's own, loaded in a new tab.
  Tab* open(const std::string& name, const std::string& html) {
    // The peer opens the file at each request, so it has to be written before the tab loads it.
    kvt::write_file(*own_ + "/" + name, html);
    Tab* t = br_new_tab(&b_, u("/own/" + name).c_str());
    return t && t->doc ? t : nullptr;
  }
  // Returns the first field of that name. The inputs of a radio group share a name, so a value is
  // needed to tell them apart.
  static FormField* field(Tab* t, const std::string& name, const char* value = nullptr) {
    for (FormField* f = t->doc->fields; f; f = f->next)
      if (f->name && name == f->name && (!value || (f->value && !strcmp(f->value, value)))) return f;
    return nullptr;
  }
  static FormField* by_id(Tab* t, const char* id) {
    for (FormField* f = t->doc->fields; f; f = f->next)
      if (f->id && !strcmp(f->id, id)) return f;
    return nullptr;
  }
  // A click on a box or button, as the page click does it.
  static void click_box(Tab* t, FormField* f) {
    if (f->type == FT_CHECKBOX) {
      f->checked = !f->checked;
      return;
    }
    // Clears the group, f included, before f is set below. A group is the radios of one form with
    // the same name; a radio without a name clears no other.
    for (FormField* o = t->doc->fields; o; o = o->next)
      if (o->type == FT_RADIO && o->form == f->form && o->name && f->name && !strcmp(o->name, f->name))
        o->checked = 0;
    f->checked = 1;
  }
  // Node's WHATWG serializer over the pairs of a query: what it writes for them again.
  static std::string node_reserialized(const std::string& query) {
    // The query goes in on standard input, so its length is not bound by the limits on command
    // arguments. Needs node on the path.
    std::string out;
    kvt::run({"node", "-e",
              "let s='';process.stdin.on('data',d=>s+=d).on('end',()=>"
              "process.stdout.write(new URLSearchParams(s).toString()))"},
             &out, query);
    return out;
  }
  static int port_;
  static kvt::Proc* server_;
  static std::string* own_;
};
int Forms::port_;
kvt::Proc* Forms::server_;
std::string* Forms::own_;

TEST_F(Forms, SubmissionsSendTheBytesChromiumSends) {
  std::map<std::string, std::string> want;
  // Keyed by case name and joined as the peer writes /last: method and target, a tab, the body.
  for (const auto& r : tsv(kvt::src("tests/fixtures/forms/chromium.tsv")))
    if (r.size() >= 3) want[r[0]] = r[1] + "\t" + r[2];
  const auto cases = tsv(kvt::src("tests/fixtures/forms/cases.tsv"));
  ASSERT_FALSE(cases.empty());
  for (const auto& c : cases) {
    ASSERT_EQ(c.size(), 4u);
    SCOPED_TRACE(c[0]);
    const int latin2 = c[2] == "1";
    // The display charset is an argument of br_init, so each case starts the browser anew, and the
    // status hook and the view's measures are set again after it.
    br_shutdown(&b_);
    ASSERT_EQ(br_init(&b_, latin2), 1);
    b_.hooks.set_status = up::rec_status;
    b_.metrics.view_w = 640;
    b_.metrics.measure = up::fixed_measure;
    Tab* t = br_new_tab(&b_, u("/page/" + c[1]).c_str());
    ASSERT_TRUE(t && t->doc);
    std::stringstream acts(c[3]);
    std::string act;
    int sent = -1;
    while (acts >> act) {
      // An action reads kind:name=value, as in "check:r=b", which ticks the r input whose value is
      // b. The colon is required: without one the substr on the next line throws.
      const std::string kind = act.substr(0, act.find(':'));
      std::string rest = act.substr(kind.size() + 1), value;
      const size_t eq = rest.find('=');
      // The first '=' divides name from value, and any later one belongs to the value. The value
      // is taken before rest is shortened, as it is cut from the same string.
      if (eq != std::string::npos) value = rest.substr(eq + 1), rest = rest.substr(0, eq);
      // Decoded only after the split, so an escaped '=' stays in the name. The document holds
      // names in the display charset, hence the conversion before the lookup.
      const std::string name = display(unpct(rest), latin2);
      value = value == "@polish4000" ? polish4000() : unpct(value);
      // "click:#id" finds the button by its id, for buttons a name cannot pick out. An unknown id
      // passes null, which br_submit answers with 0, and the check on sent fails.
      if (kind == "click" && name[0] == '#') {
        sent = br_submit(&b_, t, nullptr, by_id(t, name.c_str() + 1));
        continue;
      }
      // Only "check" uses the value to choose the field. For "set" and "pick" it is the new
      // content, which the field does not have yet.
      FormField* f = field(t, name, kind == "check" && eq != std::string::npos ? value.c_str() : nullptr);
      ASSERT_NE(f, nullptr) << act;
      if (kind == "set") br_field_set(f, display(value, latin2).c_str());
      else if (kind == "check") click_box(t, f);
      else if (kind == "pick") f->sel = std::stoi(value);
      else if (kind == "enter") sent = br_submit(&b_, t, f, nullptr);
      else if (kind == "click") sent = br_submit(&b_, t, nullptr, f);
    }
    // Holds the result of the last submitting action, and stays -1 when the case has none.
    EXPECT_EQ(sent, 1);
    const std::string got = fetch("/last");
    EXPECT_EQ(got, want[c[0]]);
    // The page the server answered is shown.
    EXPECT_STREQ(t->title, "Sent");
    // The WHATWG serializer writes the same pairs the same way.
    const std::string q = got.substr(got.find('\t') + 1).empty() && got.find('?') != std::string::npos
                              ? got.substr(got.find('?') + 1, got.find('\t') - got.find('?') - 1)
                              : got.substr(got.find('\t') + 1);
    // q is the query between '?' and the tab for a GET, otherwise the body. URLSearchParams
    // escapes text as UTF-8, so only the cases on this page are compared with it.
    if (c[1] == "u8.html") {
      EXPECT_EQ(node_reserialized(q), q);
    }
  }
}

TEST_F(Forms, PolishTextAreaArrivesWholeAndTheOriginCarriesThePort) {
  // Every character two UTF-8 bytes, each escaped: six bytes a character, twice what a 3-byte estimate holds.
  std::string z;
  for (int i = 0; i < 4000; i++) z += "ż";
  Tab* t = open("ta.html", "<meta charset=utf-8><form method=post action=/ta><textarea name=ta></textarea>"
                           "<input type=submit name=ok value=ok></form>");
  ASSERT_TRUE(t);
  // The field holds display bytes, one for each ż, and the submission has to turn them back into
  // the two UTF-8 bytes the page asks for.
  br_field_set(field(t, "ta"), display(z, 1).c_str());
  // Submitted from the field, as Enter does, with no button named. The form's submit button is
  // still sent, which is where ok=ok comes from.
  ASSERT_EQ(br_submit(&b_, t, field(t, "ta"), nullptr), 1);
  std::string want = "POST /ta\tta=";
  for (int i = 0; i < 4000; i++) want += "%C5%BC";
  EXPECT_EQ(fetch("/last"), want + "&ok=ok");
  // The first nine characters are "POST /ta" and the tab; the body begins after them.
  EXPECT_EQ(node_reserialized(want.substr(9) + "&ok=ok"), want.substr(9) + "&ok=ok");
  const std::string head = fetch("/lasthead");
  EXPECT_NE(head.find("Origin: http://127.0.0.1:" + std::to_string(port_) + "\r\n"), std::string::npos) << head;
  // The origin and the body belong to one request. Both pointers are null again afterwards, so a
  // later request cannot pick them up.
  EXPECT_EQ(http_origin, nullptr);
  EXPECT_EQ(b_.post_body, nullptr);
}

TEST_F(Forms, AGetAddressTooLongForItsBufferIsNeverSentCut) {
  std::string v(2000, 'a');
  Tab* t = open("long.html", "<form action=/long><textarea name=ta></textarea><input type=submit></form>");
  ASSERT_TRUE(t);
  const std::string before = t->url;
  // With a five-digit port the address is 31 characters plus the text: 1,431 fits, while 1,731 and
  // 6,031 are refused.
  for (size_t n : {size_t(1400), size_t(1700), size_t(6000)}) {
    SCOPED_TRACE(n);
    // The 1,400 case leaves its own request as the last one recorded, so the marker is set again
    // for each size.
    fetch("/reset-marker");
    br_field_set(field(t, "ta"), std::string(n, 'a').c_str());
    up::g_status.clear();
    const int r = br_submit(&b_, t, field(t, "ta"), nullptr);
    if (n == 1400) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(fetch("/last"), "GET /long?ta=" + std::string(n, 'a') + "\t");
      // Returns to the form page, since the next size looks up its text area in the tab's current
      // document.
      ASSERT_EQ(br_back(&b_, t), 1);
      continue;
    }
    // A refusal is complete: no request, the same address in the tab, and a message on the status
    // line.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(fetch("/last"), "GET /reset-marker\t");
    EXPECT_EQ(std::string(t->url), before);
    ASSERT_FALSE(up::g_status.empty());
    EXPECT_EQ(up::g_status.back(), TR("Adres za dlugi"));
  }
}

TEST_F(Forms, AWebPagesFormCannotRunACommandAddressButTheBrowsersOwnPageCan) {
  kvt::write_file(up::user_host("Bookmarks.txt"), "http://a.example/\tOld name\n");
  bm_load();
  Tab* web = open("cmd.html", "<form action=\"about:bookmarks\"><input type=hidden name=ren "
                              "value=\"http://a.example/\"><input name=title value=Evil><input type=submit></form>");
  ASSERT_TRUE(web);
  // The result is not checked, because what counts is the stored title. Sent as a command, this
  // form would rename the bookmark to Evil.
  br_submit(&b_, web, field(web, "title"), nullptr);
  BookmarkItem items[4];
  ASSERT_EQ(br_bookmarks(items, 4), 1);
  EXPECT_STREQ(items[0].title, "Old name");
  // The rename form of the bookmarks page itself.
  b_.trusted = 1;
  ASSERT_EQ(br_navigate(&b_, web, "about:bookmarks?edit=http%3A%2F%2Fa.example%2F", 1), 1);
  FormField* title = field(web, "title");
  ASSERT_TRUE(title);
  br_field_set(title, "Nowa nazwa");
  br_submit(&b_, web, title, nullptr);
  ASSERT_EQ(br_bookmarks(items, 4), 1);
  EXPECT_STREQ(items[0].title, "Nowa nazwa");
  // The flag is 0 again after the submission, so it does not carry over to whatever the tab opens
  // next.
  EXPECT_EQ(b_.trusted, 0);
}

TEST_F(Forms, LabelsToggleBoxesAndRadioGroupsAndPressButtons) {
  Tab* t = open("labels.html",
                "<form action=/lab><input type=text name=t>"
                "<label for=c>Box</label><input type=checkbox id=c name=c value=1>"
                "<label><input type=radio name=r value=a checked>A</label>"
                "<label><input type=radio name=r value=b>B</label>"
                "<input type=radio name=other value=x checked>"
                "<label for=go>Send</label><input type=submit id=go name=go value=Go></form>");
  ASSERT_TRUE(t);
  FormField* box = by_id(t, "c");
  FormField *ra = field(t, "r", "a"), *rb = field(t, "r", "b"), *other = field(t, "other");
  ASSERT_TRUE(box && ra && rb && other);
  // A label acts as a link: this address does through br_navigate what br_label_click does with
  // "#c". A '#' is followed by the input's id, and '@' by the label number of an input inside its
  // label.
  ASSERT_EQ(br_navigate(&b_, t, "korvane-label:#c", 1), 1);
  EXPECT_EQ(box->checked, 1);
  EXPECT_EQ(up::g_status.back(), TR("Zaznaczono"));
  EXPECT_EQ(br_label_click(&b_, t, "#c"), 1);
  EXPECT_EQ(box->checked, 0);
  EXPECT_EQ(up::g_status.back(), TR("Odznaczono"));
  // Labels count from 1 in page order: Box is 1, A is 2 and B is 3, hence "@3" below.
  ASSERT_EQ(rb->label_no, 3);
  EXPECT_EQ(br_label_click(&b_, t, "@3"), 1);
  EXPECT_EQ(rb->checked, 1);
  EXPECT_EQ(ra->checked, 0);
  EXPECT_EQ(other->checked, 1);  // another group
  // Unknown targets do nothing.
  for (const char* ref : {"#none", "@99", "@", "@2x", "#", ""}) EXPECT_EQ(br_label_click(&b_, t, ref), 1) << ref;
  EXPECT_EQ(rb->checked, 1);
  // The submit button's label sends the form with that button.
  box->checked = 1;
  // The query lists the fields in page order. The empty text field is sent as "t=", and the button
  // comes along because its label pressed it.
  EXPECT_EQ(br_label_click(&b_, t, "#go"), 1);
  EXPECT_EQ(fetch("/last"), "GET /lab?t=&c=1&r=b&other=x&go=Go\t");
}

TEST_F(Forms, ALabelReRenderKeepsTypedTextAndMarksOnlyItsInput) {
  // Two inputs whose ids agree in their first 400 characters.
  const std::string stem(400, 'k');
  // If ids were compared or stored by fewer than 401 characters, the two would look the same and a
  // click on Y could mark X.
  const std::string html = "<style>input:checked + span{color:#ff0000}</style><form action=/s>"
                           "<input type=text name=t value=start>"
                           "<label for=\"" + stem + "x\">X</label><input type=checkbox id=\"" + stem + "x\"><span>x</span>"
                           "<label for=\"" + stem + "y\">Y</label><input type=checkbox id=\"" + stem + "y\"><span>y</span>"
                           "</form>";
  Tab* t = open("styled.html", html);
  ASSERT_TRUE(t);
  // The kept source and the parser's mark as pages whose sheets test :checked come with them.
  t->doc->src = zone_strdup(t->page_zone, html.c_str());
  t->doc->src_len = html.size();
  // With this set, a label click parses the kept source again so that the :checked rule can take
  // effect, instead of only changing the field.
  t->doc->checked_css = 1;
  br_field_set(field(t, "t"), "typed words");
  // Kept only to compare addresses. After the click the fields have to be looked up again in the
  // new document.
  Document* before = t->doc;
  ASSERT_EQ(br_label_click(&b_, t, ("#" + stem + "y").c_str()), 1);
  ASSERT_NE(t->doc, before);
  // The state is written into the source itself, as "checked" right after "<input" of the one
  // input that was ticked.
  const std::string src(t->doc->src, size_t(t->doc->src_len));
  EXPECT_NE(src.find("<input checked type=checkbox id=\"" + stem + "y\">"), std::string::npos);
  EXPECT_NE(src.find("<input type=checkbox id=\"" + stem + "x\">"), std::string::npos);
  // The source still says value=start, so typed text has to be carried over from the old fields.
  EXPECT_STREQ(field(t, "t")->value, "typed words");
  EXPECT_EQ(by_id(t, (stem + "y").c_str())->checked, 1);
  EXPECT_EQ(by_id(t, (stem + "x").c_str())->checked, 0);
}

TEST_F(Forms, AFormWithoutAnAddressItMayUseSendsNothing) {
  Tab* t = open("js.html", "<form action=\"javascript:alert(1)\"><input name=a value=1><input type=submit></form>");
  ASSERT_TRUE(t && t->doc->forms);
  const std::string before = t->url;
  // The script address is refused inside br_submit: the tab stays on its page, with no request and
  // no error page.
  EXPECT_EQ(br_submit(&b_, t, field(t, "a"), nullptr), 0);
  EXPECT_EQ(std::string(t->url), before);
  EXPECT_EQ(fetch("/last"), "GET /reset-marker\t");
  EXPECT_EQ(t->error_page, 0);
  // Nothing to submit without a field or a button.
  EXPECT_EQ(br_submit(&b_, t, nullptr, nullptr), 0);
}

TEST_F(Forms, PageScriptsSeeSubmitsAndChangesFirst) {
  // data-kvev carries the event number of a form or control, and data-kvch that of a field's
  // change. These numbers come back in g_events.
  const char* page = "<form data-kvev=4 action=/a><input name=t value=x data-kvch=2>"
                     "<input type=submit name=b value=B></form>"
                     "<form data-kvev=7 action=/other><input name=o value=y></form>";
  // Only its address is used, as a session that is not null. It is static so that it outlives
  // every tab pointing to it, and the empty js_close hook leaves it alone.
  static int session;
  b_.hooks.js_event = scripted_event;
  b_.hooks.js_close = [](Browser*, JsSession*) {};
  b_.hooks.js_free = [](Browser*, JsResult*) {};
  struct {
    bool change;  // a change of the text field, else Enter in it
    ScriptAnswer answer;
    int result;
    const char* sent;  // what reaches the server, null: nothing
  } cases[] = {
      {false, {1, 0}, 1, nullptr},          // handled by the script
      {false, {0, 0}, 1, "GET /a?t=x&b=B"},  // then sent as usual, with its button
      {false, {0, 8}, 1, "GET /other?o=y"},  // the script asks for the other form: without the button
      {false, {1, 8}, 1, "GET /other?o=y"},
      {true, {0, 5}, 1, "GET /a?t=x"},       // a change that submits sends no button
      {true, {0, 0}, 1, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent ? c.sent : "nothing");
    Tab* t = open("scripted.html", page);
    ASSERT_TRUE(t && t->doc->forms);
    t->session = reinterpret_cast<JsSession*>(&session);
    g_answer = {0, 0};
    // A trial event shows whether scripts are linked in. If not, the session is cleared before the
    // skip, so that closing the tab does not meet the false pointer.
    if (js_fire(&b_, t, 99, 0, nullptr, nullptr) == 0) {
      t->session = nullptr;
      GTEST_SKIP() << "the page scripts are not linked into this build";
    }
    fetch("/reset-marker");
    // Removes the trial event 99, which would otherwise break the count of one below.
    g_events.clear();
    g_answer = c.answer;
    const std::string before = t->url;
    FormField* f = field(t, "t");
    EXPECT_EQ(c.change ? br_field_changed(&b_, t, f) : br_submit(&b_, t, f, nullptr), c.result);
    ASSERT_EQ(g_events.size(), 1u);
    // A change brings the field's data-kvch and kind 2; Enter brings the form's data-kvev and kind
    // 1. A form sent at the script's request raises no second event.
    EXPECT_EQ(g_events[0], c.change ? std::make_pair(2, 2) : std::make_pair(4, 1));
    // When nothing is to be sent, the marker is still the last request.
    EXPECT_EQ(fetch("/last"), std::string(c.sent ? c.sent : "GET /reset-marker") + "\t");
    if (!c.sent) {
      EXPECT_EQ(std::string(t->url), before);
    }
    br_close_tab(&b_, b_.tab_count - 1);
  }
  // A label of a control with a click handler hands the click to the script and leaves the box to it.
  Tab* t = open("scripted-label.html", "<form action=/l><label for=c>C</label><input type=checkbox id=c data-kvev=9>"
                                       "</form>");
  ASSERT_TRUE(t);
  t->session = reinterpret_cast<JsSession*>(&session);
  g_events.clear();
  g_answer = {0, 0};
  // The script does not prevent the default here, yet the box stays unticked: once the click is
  // delivered as kind 0, the label changes nothing itself.
  EXPECT_EQ(br_label_click(&b_, t, "#c"), 1);
  EXPECT_EQ(g_events, (std::vector<std::pair<int, int>>{{9, 0}}));
  EXPECT_EQ(by_id(t, "c")->checked, 0);
}

TEST(FormValues, UrlencodedLookupAndUtf8Copies) {
  struct {
    const char* query;
    const char* name;
    const char* want;  // null: absent
  } cases[] = {
      {"a=1&b=x+y%26z&bb=2", "b", "x y&z"}, {"a=1&b=x+y%26z&bb=2", "bb", "2"}, {"bb=2", "b", nullptr},
      {"a=1&b=", "b", ""},                  {"a", "a", nullptr},               {"a=%C5%BC&a=2", "a", "\xc5\xbc"},
      {"", "a", nullptr},
  };
  for (const auto& c : cases) {
    // The returned string is the caller's to free. Null means absent, also for a bare "a" without
    // '='; "b=" gives an empty string. Names match whole, so "bb" is not "b", and the first of two
    // equal names wins.
    char* v = form_val(c.query, c.name);
    if (!c.want) {
      EXPECT_EQ(v, nullptr) << c.query;
    } else {
      ASSERT_NE(v, nullptr) << c.query;
      EXPECT_STREQ(v, c.want) << c.query;
    }
    free(v);
  }
  Browser br{};
  br.zone = zone_create("u8", 0);
  const char plain[] = "plain text";
  // Compares pointers, not text: plain ASCII comes back as the same string, without a copy.
  EXPECT_EQ(js_val_u8(&br, plain, 1), plain);
  EXPECT_EQ(js_val_u8(&br, nullptr, 1), nullptr);
  // The last argument picks the source charset, 1 for Latin-2 and 0 for Latin-1: byte B1 is U+0105
  // here, which is C4 85 in UTF-8.
  EXPECT_STREQ(js_val_u8(&br, "\xb1\xe6", 1), "\xc4\x85\xc4\x87");  // Latin-2 ą ć
  EXPECT_STREQ(js_val_u8(&br, "caf\xe9", 0), "caf\xc3\xa9");
  zone_destroy(br.zone);
  // A field keeps what fits and stays terminated.
  char buf[4];
  FormField f{};
  f.value = buf;
  // The capacity includes the terminator, so four bytes hold three letters.
  f.cap = sizeof buf;
  br_field_set(&f, "abcdef");
  EXPECT_STREQ(buf, "abc");
}

}  // namespace
