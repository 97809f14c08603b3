// Page translation against a loopback HTTPS stand-in of the endpoint (Python's http.server over ssl with a test
// CA made by openssl) that records every batch and answers a fixed translation; Documents come from the
// project's HTML parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/governor.h"
#include "base/zone.h"
#include "engine/css.h"
#include "engine/css_cascade_ua.h"
#include "engine/html.h"
#include "features/translate.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// The translation: "ŻÓŁW " and the text in capitals. Modes: strings, pairs (the other reply shape), short (the
// last answer missing), none, 500, stall (never answers), escapes (a lone surrogate and a pair).
const char* k_service = R"PY(import sys, ssl, json, re, time, urllib.parse
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
port, d = int(sys.argv[1]), sys.argv[2]

class H(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *a):
        pass
    def do_POST(self):
        raw = self.rfile.read(int(self.headers['Content-Length'])).decode('ascii')
        qs = [urllib.parse.unquote_plus(p[2:], encoding='utf-8', errors='strict') for p in raw.split('&')]
        good = bool(re.fullmatch(r'q=[A-Za-z0-9._~+%-]*(&q=[A-Za-z0-9._~+%-]*)*', raw)) and \
            not re.search(r'%[0-9A-F]?[a-f]', raw)
        with open(d + '/log', 'a') as f:
            f.write(json.dumps({'path': self.path, 'type': self.headers['Content-Type'], 'n': len(qs),
                                'bytes': sum(len(q.encode()) for q in qs), 'encoded': good, 'q': qs}) + '\n')
        mode = open(d + '/mode').read().strip()
        out = ['ŻÓŁW ' + q.upper() for q in qs]
        if mode == 'stall':
            while self.connection.recv(1):
                pass
            return
        if mode == '500':
            body = b'{}'
            self.send_response(500)
        else:
            if mode == 'pairs':
                out = [[t, 'en'] for t in out]
            elif mode == 'short':
                out = out[:-1]
            elif mode == 'none':
                out = [1, None]
            elif mode == 'escapes':
                out = ['a\ud800b \U0001F600'] * len(qs)
            body = json.dumps(out, ensure_ascii=True).encode()
            if mode == 'escapes':
                body = body.replace(b'\\ud800', b'\\uD800')
            self.send_response(200)
        self.send_header('Content-Type', 'application/json; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + '/svc.crt', d + '/svc.key')
srv = ThreadingHTTPServer(('127.0.0.1', port), H)
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
srv.serve_forever()
)PY";

// One request as the endpoint logged it. bytes counts the texts as UTF-8 before percent encoding,
// n is the number of q fields, and encoded tells whether the raw body kept to the allowed
// characters and to capital hex digits.
struct Batch {
  std::string path, type;
  int n, bytes;
  bool encoded;
  std::vector<std::string> q;
};

// One endpoint serves the whole suite, while each test gets a fresh zone. The tests steer the
// endpoint through two files in dir_: it reads mode on every request, so a change works without a
// restart, and it appends each request to log.
class Translate : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    // The error texts the tests compare, such as "przerwano", are the Polish ones.
    lang_set("pl");
    dir_ = new std::string(kvt::tmpdir("translate"));
    const std::string d = *dir_ + "/";
    // The test name leads to the loopback address, so the host in the URL is the name the
    // certificate is made for.
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost translate.test\n");
    ASSERT_TRUE(kvt::test_cert(*dir_, "Korvane Test CA", "translate.test", "svc"));
    const std::string certs = kvt::root() + "/ENVARC/SYS/Certificates";
    ASSERT_EQ(system(("mkdir -p '" + certs + "'").c_str()), 0);
    std::string ca;
    ASSERT_TRUE(kvt::read_file(d + "ca.crt", ca));
    // The test CA becomes the bundle in the test root, so that the endpoint's certificate can be
    // verified.
    kvt::write_file(certs + "/ca-bundle.crt", ca);
    kvt::write_file(d + "mode", "strings");
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*server_, *dir_, "endpoint.py", k_service, port_, {*dir_}));
    base_ = new std::string("https://translate.test:" + std::to_string(port_));
    // tr_base only points into the string, so base_ has to live as long as translations run.
    tr_base = base_->c_str();
  }
  static void TearDownTestSuite() {
    // Pooled connections are dropped first, while the endpoint at their other end still runs.
    http_pool_flush();
    delete server_;
    net_cleanup();
  }
  void SetUp() override {
    zone_ = zone_create("karta 1", 0);
    mode("strings");
    // Emptied for each test, so that batches() counts only the requests of the test that is
    // running.
    kvt::write_file(*dir_ + "/log", "");
  }
  // Documents from parse() live in this zone and must not be used after the test.
  void TearDown() override { zone_destroy(zone_); }
  static void mode(const char* m) { kvt::write_file(*dir_ + "/mode", m); }

  // Parses UTF-8 html into the test's zone; latin2 picks the display charset of the resulting
  // text, not that of the input.
  Document* parse(const std::string& html, int latin2 = 1) {
    // The browser style sheet is built once, on the first call. It gets a zone of its own because
    // zone_ goes away after each test while later documents still need the sheet.
    static CssSheet* ua = [] {
      CssSheet* sh = css_new(zone_create("ua", 8u << 20), 800, 4u << 20);
      const std::string t = kvcss::ua_sheet();
      css_parse_all(sh, t.data(), t.size());
      return sh;
    }();
    HtmlParseOpts o{};
    o.ua_sheet = ua;
    o.charset = "utf-8";
    o.latin2 = uint32_t(latin2);
    o.viewport_w = 800;
    Document* d = html_parse(zone_, html.data(), html.size(), &o);
    EXPECT_NE(d, nullptr);
    return d;
  }
  // Collects the text items in page order. Items of length 0 are left out, so the items a
  // translated link has emptied do not appear in the expected lists.
  static std::vector<std::string> texts(const Document* d) {
    std::vector<std::string> v;
    for (const LayoutItem* it = d->first; it; it = it->next)
      if (it->kind == IT_TEXT && it->amount) v.emplace_back(static_cast<const char*>(it->data), it->amount);
    return v;
  }
  // Reads the log back as batches, in the order they arrived. Python decodes the JSON and prints
  // one line for each request, with tabs between the fields and byte 1 between the texts, which
  // leaves only simple splitting to do here.
  static std::vector<Batch> batches() {
    std::string log;
    kvt::read_file(*dir_ + "/log", log);
    std::string out;
    const std::string script =
        "import json,sys\nfor l in open(sys.argv[1]):\n r=json.loads(l)\n"
        " print('%s\\t%s\\t%d\\t%d\\t%d\\t%s' % (r['path'], r['type'], r['n'], r['bytes'], r['encoded'],"
        " '\\x01'.join(r['q'])))\n";
    kvt::write_file(*dir_ + "/read_log.py", script);
    EXPECT_EQ(kvt::run({kvt::python(), *dir_ + "/read_log.py", *dir_ + "/log"}, &out), 0);
    std::vector<Batch> v;
    for (size_t at = 0; at < out.size();) {
      const size_t nl = out.find('\n', at);
      std::vector<std::string> f;
      // Running up to and including nl keeps an empty last field; f[5] below must exist even when
      // the texts are empty.
      for (size_t s = at; s <= nl;) {
        const size_t t = std::min(out.find('\t', s), nl);
        f.push_back(out.substr(s, t - s));
        s = t + 1;
      }
      Batch b{f[0], f[1], atoi(f[2].c_str()), atoi(f[3].c_str()), f[4] == "1", {}};
      for (size_t s = 0; s <= f[5].size();) {
        const size_t t = std::min(f[5].find('\x01', s), f[5].size());
        b.q.push_back(f[5].substr(s, t - s));
        s = t + 1;
      }
      v.push_back(b);
      at = nl + 1;
    }
    return v;
  }
  // Progress is told before each batch and asked again while a batch waits on the network (as often as the
  // wait takes); calls holds each distinct (done, total) in order.
  struct Progress {
    std::vector<std::pair<int, int>> calls;
    int stop_done = -1, stop_nth = 1;  // answers 0 at the nth call with that done count
    int nth = 0;
  };
  // Repeated calls with the same pair are stored once, while nth counts them from the moment the
  // pair changes. With stop_done 1 and stop_nth 1, the first call that reports one finished batch
  // returns 0, which means stop. The default stop_done of -1 matches no count.
  static int progress(int done, int total, void* ctx) {
    Progress* p = static_cast<Progress*>(ctx);
    if (p->calls.empty() || p->calls.back() != std::make_pair(done, total)) {
      p->calls.emplace_back(done, total);
      p->nth = 0;
    }
    return done == p->stop_done && ++p->nth == p->stop_nth ? 0 : 1;
  }
  // Translates d and returns the count of translated runs, or -1 when it failed with none done.
  // err must have room for 160 bytes, the size passed on below.
  int run(Document* d, char* err, Progress* p = nullptr, int latin2 = 1, const char* lang = "en",
          TrWant want = nullptr) {
    // Shared by the calls that do not look at progress; it keeps pairs from earlier tests, so
    // nothing may be checked against it.
    static Progress none;
    Progress* pp = p ? p : &none;
    return tr_doc(zone_, d, latin2, lang, want, progress, pp, err, 160);
  }

  Zone* zone_ = nullptr;
  static std::string* dir_;
  static std::string* base_;
  static int port_;
  static kvt::Proc* server_;
};
std::string* Translate::dir_;
std::string* Translate::base_;
int Translate::port_;
kvt::Proc* Translate::server_;

// Builds a page of n equal paragraphs. Each becomes one run, so n is also the count a full
// translation returns.
std::string paragraphs(int n, const char* word = "slowo") {
  std::string s = "<html><body>";
  for (int i = 0; i < n; i++) s += std::string("<p>") + word + "</p>";
  return s + "</body></html>";
}

// 49 runs are one more than a batch holds, which gives requests of 48 and 1. err starts as "x" so
// that the empty string proves success clears it.
TEST_F(Translate, RunsGoInBatchesOfAtMost48AndBackIntoThePage) {
  Document* d = parse(paragraphs(49));
  char err[160] = "x";
  Progress p;
  EXPECT_EQ(run(d, err, &p), 49);
  EXPECT_STREQ(err, "");
  const std::vector<Batch> b = batches();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].n, 48);
  EXPECT_EQ(b[1].n, 1);
  EXPECT_EQ(b[0].path, "/translate_a/t?client=gtx&sl=auto&format=text&tl=en");
  EXPECT_EQ(b[0].type, "application/x-www-form-urlencoded");
  EXPECT_EQ(b[1].q, std::vector<std::string>{"slowo"});
  // The total is known before the first request, and one more call reports the end after the last.
  EXPECT_EQ(p.calls, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}}));
  // The answer in the display charset (Latin-2).
  EXPECT_EQ(texts(d), std::vector<std::string>(49, "\xAF\xD3\xA3W SLOWO"));
}

TEST_F(Translate, BatchesStayBelow1800BytesAndALongRunGoesAlone) {
  std::string prose;
  while (prose.size() < 2000) prose += "dlugie zdanie ";
  // Taking off the last blank leaves 143 x 14 - 1 = 2,001 bytes, the exact length the endpoint
  // should count for this paragraph.
  prose.pop_back();
  std::string many = "<html><body>";
  for (int i = 0; i < 30; i++) many += "<p>" + std::string(90, 'x') + " dwa</p>";
  many += "<p>" + prose + "</p><p>po nim</p></body></html>";
  Document* d = parse(many);
  char err[160];
  // 30 short paragraphs, the long one and the one after it make 32 runs.
  EXPECT_EQ(run(d, err), 32);
  const std::vector<Batch> b = batches();
  ASSERT_EQ(b.size(), 4u);
  // A twentieth run would bring the batch to 1,880 bytes, over the limit of 1,800.
  EXPECT_EQ(b[0].n, 19);  // 19 runs of 94 bytes: 1,786
  // The other 11 short runs go out when the long one comes up, since it cannot join them. Nor does
  // "po nim" join the long run; it opens a batch of its own.
  EXPECT_EQ(b[1].n, 11);
  EXPECT_EQ(b[2].n, 1);
  EXPECT_EQ(b[2].bytes, int(prose.size()));
  EXPECT_EQ(b[3].q, std::vector<std::string>{"po nim"});
  for (const Batch& x : b) {
    EXPECT_TRUE(x.bytes <= 1800 || x.n == 1) << x.bytes;
    EXPECT_TRUE(x.encoded);
  }
}

// Numbers, file names, identifiers, addresses and single letters stay as they are, while a short
// word such as "ok" goes out. Digits do not rule out a run that also has words: "Hello world 2025"
// is sent.
TEST_F(Translate, OnlyProseIsSent) {
  struct Case {
    const char* text;
    bool sent;
  } cases[] = {
      {"2025", false},          {"foo_bar.txt", false},   {"camelCase", false},    {"http://a.example/", false},
      {"jan@a.example", false}, {"a", false},             {"Hello", true},         {"ok", true},
      {"Hello world 2025", true}, {"index.html", false},  {"Koniec.", true},       {"a1 b", true},
      {"zażółć", true},         {"  x  ", false},
  };
  for (const Case& c : cases) {
    // SetUp empties the log only once for the test, so each row has to do it again before counting
    // requests.
    kvt::write_file(*dir_ + "/log", "");
    Document* d = parse(std::string("<html><body><p>") + c.text + "</p></body></html>");
    char err[160] = "x";
    // Nothing to send is no failure: the result is 0 with an empty error text, not -1.
    EXPECT_EQ(run(d, err), c.sent ? 1 : 0) << c.text;
    EXPECT_STREQ(err, "") << c.text;
    EXPECT_EQ(batches().size(), c.sent ? 1u : 0u) << c.text;
  }
  // Preformatted text never goes, and a page of nothing worth it sends no request at all.
  kvt::write_file(*dir_ + "/log", "");
  Document* d = parse("<html><body><pre>int main() { return 0; }\nzwykly tekst w pre</pre><p>12:30</p>"
                      "<p>v1.2.3</p><p>README.md</p></body></html>");
  char err[160] = "x";
  EXPECT_EQ(run(d, err), 0);
  EXPECT_EQ(batches().size(), 0u);
}

TEST_F(Translate, ALinkSpanningStylesIsOneRun) {
  Document* d = parse("<html><body><p>Przed <a href=\"/x\">kliknij <b>tutaj</b> teraz</a> po</p></body></html>");
  const std::vector<std::string> before = texts(d);
  // At least four items before the run show that the bold part really splits the link, so that
  // joining it is put to the test.
  ASSERT_GE(before.size(), 4u);
  char err[160];
  EXPECT_EQ(run(d, err), 3);  // before the link, the link, after it
  const std::vector<Batch> b = batches();
  ASSERT_EQ(b.size(), 1u);
  // The link goes out as one text, so the words around the bold part are translated together. The
  // blanks at the ends of each run are not sent.
  EXPECT_EQ(b[0].q, (std::vector<std::string>{"Przed", "kliknij tutaj teraz", "po"}));
  // The link's text lands in its first item (with its blanks kept); the other items are emptied.
  EXPECT_EQ(texts(d), (std::vector<std::string>{"\xAF\xD3\xA3W PRZED", " \xAF\xD3\xA3W KLIKNIJ TUTAJ TERAZ",
                                                " \xAF\xD3\xA3W PO"}));
}

// The first page is shown in Latin-2 and the second in Latin-1; both must reach the endpoint as
// the same UTF-8 letters. The soft hyphen leaves no trace in the text sent.
TEST_F(Translate, CharsetsBothWays) {
  // Latin-2 display text goes out as UTF-8; the answer comes back in Latin-1 with ASCII for what it lacks.
  Document* d = parse("<html><body><p>Zażółć gęślą&nbsp;jaźń&shy;x</p></body></html>", 1);
  char err[160];
  EXPECT_EQ(run(d, err, nullptr, 1), 1);
  Document* e = parse("<html><body><p>Café über</p></body></html>", 0);
  EXPECT_EQ(run(e, err, nullptr, 0), 1);
  const std::vector<Batch> b = batches();
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].q, std::vector<std::string>{"Zażółć gęślą jaźńx"});
  EXPECT_EQ(b[1].q, std::vector<std::string>{"Café über"});
  EXPECT_TRUE(b[0].encoded && b[1].encoded);
  // Latin-1 has no Ż or Ł, which become Z and L, while Ó, É and Ü keep their own codes. The
  // literal is split after \xDC because the B and E that follow would be read as more hex digits.
  EXPECT_EQ(texts(e), std::vector<std::string>{"Z\xD3LW CAF\xC9 \xDC" "BER"});
}

TEST_F(Translate, ReplyShapesAndEscapes) {
  // Each answer is now an array of the text and a language code; only the text may reach the page.
  mode("pairs");
  Document* d = parse(paragraphs(3, "raz dwa"));
  char err[160];
  EXPECT_EQ(run(d, err), 3);
  EXPECT_EQ(texts(d), std::vector<std::string>(3, "\xAF\xD3\xA3W RAZ DWA"));
  // A lone surrogate is U+FFFD (shown as "?"), a pair one character (dropped by the display charset).
  mode("escapes");
  Document* e = parse(paragraphs(1, "raz dwa"));
  EXPECT_EQ(run(e, err), 1);
  // The blank at the end is the one that stood before the dropped character. The endpoint writes
  // the lone surrogate with a capital D and the pair in lower case, so both forms of hex digits
  // are read.
  EXPECT_EQ(texts(e), std::vector<std::string>{"a?b "});
}

TEST_F(Translate, FailuresKeepWhatWasTranslated) {
  char err[160];
  mode("short");
  Document* d = parse(paragraphs(3, "raz dwa"));
  // Two answers for three runs: both are used, the third paragraph keeps its own text, and err
  // gives the two counts. A positive result can therefore come with an error text.
  EXPECT_EQ(run(d, err), 2);
  EXPECT_STREQ(err, "odpowiedz: 2 z 3");
  EXPECT_EQ(texts(d), (std::vector<std::string>{"\xAF\xD3\xA3W RAZ DWA", "\xAF\xD3\xA3W RAZ DWA", "raz dwa"}));
  mode("none");
  // The reply holds a number and a null, so no text can be used and the result is -1.
  EXPECT_EQ(run(parse(paragraphs(3, "raz dwa")), err), -1);
  EXPECT_STREQ(err, "odpowiedz: 0 z 3");
  mode("500");
  EXPECT_EQ(run(parse(paragraphs(2, "raz dwa")), err), -1);
  EXPECT_STREQ(err, "HTTP 500");
  // A failure in the second batch keeps the first batch's runs.
  mode("strings");
  Document* e = parse(paragraphs(50, "raz dwa"));
  kvt::write_file(*dir_ + "/log", "");
  struct Flip {
    // Called with done 1 after the first batch and before the second, so the switch to 500 hits
    // only the second request.
    static int at(int done, int total, void* ctx) {
      if (done == 1) kvt::write_file(*static_cast<std::string*>(ctx) + "/mode", "500");
      (void)total;
      return 1;
    }
  };
  // 50 runs make batches of 48 and 2, and the first stays in the page when the second fails.
  EXPECT_EQ(tr_doc(zone_, e, 1, "en", nullptr, Flip::at, dir_, err, sizeof err), 48);
  EXPECT_STREQ(err, "HTTP 500");
  // Plain HTTP is never used for the endpoint.
  const std::string plain = "http://translate.test:" + std::to_string(port_);
  tr_base = plain.c_str();
  kvt::write_file(*dir_ + "/log", "");
  EXPECT_EQ(run(parse(paragraphs(1, "raz dwa")), err), -1);
  EXPECT_STREQ(err, "brak polaczenia");
  // tr_base points into the local plain until here; without this line the next test would follow a
  // dead pointer.
  tr_base = base_->c_str();
  EXPECT_EQ(batches().size(), 0u);
}

// The result tells the two stops apart: 48 when one batch was already done, -1 when the only batch
// was still waiting. Both give the same error text.
TEST_F(Translate, StopBetweenAndDuringBatches) {
  char err[160];
  Document* d = parse(paragraphs(100, "raz dwa"));
  Progress p;
  p.stop_done = 1;  // before the second batch
  // 100 runs would need three batches; stopping at the first call with done 1 means the second is
  // never sent.
  EXPECT_EQ(run(d, err, &p), 48);
  EXPECT_STREQ(err, "przerwano");
  EXPECT_EQ(batches().size(), 1u);
  // The endpoint never answers: Stop is seen while the batch waits.
  mode("stall");
  kvt::write_file(*dir_ + "/log", "");
  // Stop is pressed once the endpoint holds the request.
  struct Held {
    // The endpoint writes its log line before it looks at the mode, so a log that is not empty
    // proves the request has arrived. Until then the poll lets the translation go on.
    static int poll(int, int, void* ctx) {
      std::string log;
      kvt::read_file(*static_cast<std::string*>(ctx) + "/log", log);
      return log.empty() ? 1 : 0;
    }
  };
  EXPECT_EQ(tr_doc(zone_, parse(paragraphs(2, "raz dwa")), 1, "en", nullptr, Held::poll, dir_, err, sizeof err), -1);
  EXPECT_STREQ(err, "przerwano");
  EXPECT_EQ(batches().size(), 1u);  // the request was sent
}

// The want callback is asked about layout items, and only runs it accepts are sent and counted.
// The captureless lambda turns into the plain function pointer tr_doc takes.
TEST_F(Translate, SelectionTranslatesOnlyChosenRuns) {
  Document* d = parse("<html><body><p>pierwszy akapit</p><p>wybrany akapit</p><p>trzeci akapit</p></body></html>");
  char err[160];
  EXPECT_EQ(run(d, err, nullptr, 1, "de",
                [](const LayoutItem* it, void*) {
                  return int(strstr(static_cast<const char*>(it->data), "wybrany") != nullptr);
                }),
            1);
  const std::vector<Batch> b = batches();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].q, std::vector<std::string>{"wybrany akapit"});
  // The target language passed to run() ends the request path; six characters cover "&tl=de".
  EXPECT_EQ(b[0].path.substr(b[0].path.size() - 6), "&tl=de");
}

}  // namespace
