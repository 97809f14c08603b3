// Proof-of-work challenges against a loopback stand-in of the scheme (Python's hashlib checks the pass, sets the
// cookie and redirects back), and the hook's refusals, limits, Stop and time limit.
#include <gtest/gtest.h>

#include <proto/dos.h>

#include <cstring>
#include <string>

#include "base/crypto.h"
#include "base/lang.h"
#include "base/zone.h"
#include "features/anubis.h"
#include "features/plugin.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

extern "C" void kvh_clock_set_virtual(int on);

namespace {

const char* k_service = R"PY(import sys, hashlib, secrets, urllib.parse
from peerlib import serve_forever, read_head
port, d = int(sys.argv[1]), sys.argv[2]
challenges, passed = {}, {}
ENDPOINT = '/.within.website/x/cmd/anubis/api/pass-challenge'
easy = {}

def easy_random(diff):
    # Random data with an answer among the first 65,536 nonces, so a hard challenge's search is short however
    # loaded the machine is; found once per difficulty.
    while diff not in easy:
        rnd = secrets.token_hex(32)
        base = hashlib.sha256(rnd.encode())
        for n in range(65536):
            h = base.copy()
            h.update(b'%d' % n)
            if h.hexdigest().startswith('0' * diff):
                easy[diff] = rnd
                break
    return easy[diff]

def send(c, status, body, extra=''):
    c.sendall(('HTTP/1.1 %d X\r\nContent-Type: text/html\r\nContent-Length: %d\r\nConnection: close\r\n%s\r\n'
               % (status, len(body), extra)).encode() + body)

def handler(c):
    got = read_head(c)
    if got is None:
        c.close()
        return
    lines = got[0].decode('latin-1').split('\r\n')
    target = lines[0].split(' ')[1]
    cookie = ''
    for l in lines[1:]:
        if l.lower().startswith('cookie:'):
            cookie = l.split(':', 1)[1].strip()
    u = urllib.parse.urlsplit(target)
    q = urllib.parse.parse_qs(u.query)
    if u.path.endswith(ENDPOINT):
        with open(d + '/pass.log', 'a') as f:
            f.write(target + '\n')
        ch = challenges.get(q['id'][0])
        resp, nonce, redir = q['response'][0], q['nonce'][0], q['redir'][0]
        want = hashlib.sha256((ch['random'] + nonce).encode()).hexdigest() if ch else ''
        back = urllib.parse.urlsplit(redir)
        if ch and resp == want and want.startswith('0' * ch['d']) and u.path == ch['prefix'] + ENDPOINT \
                and int(q['elapsedTime'][0]) >= 1 and back.path + ('?' + back.query if back.query else '') == ch['target']:
            passed[ch['token']] = ch['target']
            send(c, 302, b'', 'Set-Cookie: anubis-auth=%s; Path=/\r\nLocation: %s\r\n' % (ch['token'], redir))
        else:
            send(c, 403, b'refused')
    elif 'anubis-auth=' in cookie and passed.get(cookie.split('anubis-auth=')[1].split(';')[0]) == target:
        send(c, 200, ('<html><body>real page %s</body></html>' % target).encode())
    else:
        parts = u.path.split('/')
        diff = int(parts[-1][1:]) if parts[-1].startswith('d') else 0
        prefix = '/sub' if parts[1] == 'sub' else ''
        cid, rnd = secrets.token_hex(8), secrets.token_hex(32)
        if diff >= 5:
            rnd = easy_random(diff)
        challenges[cid] = {'random': rnd, 'd': diff, 'prefix': prefix, 'token': secrets.token_hex(8), 'target': target}
        page = ('<!doctype html><html><head><title>Making sure you&#39;re not a bot!</title>'
                '<script id="anubis_version" type="application/json">"1.20.0"</script>'
                '<script id="anubis_challenge" type="application/json">{"rules":{"algorithm":"fast",'
                '"difficulty":%d,"report_as":%d},"challenge":{"id":"%s","randomData":"%s","issuedAt":"x"}}'
                '</script><script id="anubis_base_prefix" type="application/json">"%s"</script></head>'
                '<body><h1>Checking</h1></body></html>') % (diff, diff, cid, rnd, prefix)
        send(c, 200, page.encode())
    c.close()

serve_forever(port, handler)
)PY";

class Anubis : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    dir_ = new std::string(kvt::tmpdir("anubis"));
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost anubis.test\n");
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*server_, *dir_, "anubis.py", k_service, port_, {*dir_}));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete server_;
    net_cleanup();
  }
  void SetUp() override {
    zone_ = zone_create("anubis", 0);
    plug_reset();
    anubis_forget();
    anubis_msg[0] = 0;
    anubis_stop_fn = nullptr;
  }
  void TearDown() override {
    anubis_stop_fn = nullptr;
    zone_destroy(zone_);
  }
  static std::string url(const std::string& path) { return "http://anubis.test:" + std::to_string(port_) + path; }
  std::string get(const std::string& u, FetchResult* r) {
    EXPECT_EQ(http_get(zone_, u.c_str(), r, 1 << 20, nullptr, nullptr), 1) << u << ": " << r->error;
    std::string body = r->body ? std::string(r->body, r->length) : "";
    zone_free(r->body);
    return body;
  }
  // Loads the page, answers its challenge and follows the pass; the page's text when the site let us in.
  std::string through(const std::string& path, std::string* pass = nullptr) {
    FetchResult r;
    const std::string page = url(path);
    const std::string body = get(page, &r);
    char out[2048] = "", post[64] = "x";
    if (!anubis_fallback(page.c_str(), body.data(), body.size(), out, sizeof out, post, sizeof post)) return "";
    EXPECT_STREQ(post, "");
    if (pass) *pass = out;
    const std::string after = get(out, &r);
    EXPECT_EQ(r.url, page);
    return after;
  }
  static std::string page_of(int difficulty, const char* random = "ab12", const char* extra = "") {
    return std::string("<html><head><script id=\"anubis_challenge\" type=\"application/json\">{\"rules\":{") +
           "\"difficulty\": " + std::to_string(difficulty) + "},\"challenge\":{\"id\":\"c1\",\"randomData\":\"" +
           random + "\"}}</script>" + extra + "</head><body>" + std::string(40, '.') + "</body></html>";
  }
  static int solve(const std::string& url, const std::string& body, std::string* out = nullptr) {
    char buf[2048];
    const int r = anubis_fallback(url.c_str(), body.data(), body.size(), buf, sizeof buf, nullptr, 0);
    if (out) *out = r ? buf : "";
    return r;
  }

  Zone* zone_ = nullptr;
  static std::string* dir_;
  static int port_;
  static kvt::Proc* server_;
};
std::string* Anubis::dir_;
int Anubis::port_;
kvt::Proc* Anubis::server_;

TEST_F(Anubis, DifficultiesUpToTheLimitPassAtTheSite) {
  plug_opt_set("anubis", "maxd", 1);  // a limit of 4
  for (int d = 0; d <= 4; d++) {
    const std::string path = "/forum/d" + std::to_string(d) + "?t=1&u=2";
    std::string pass;
    EXPECT_EQ(through(path, &pass), "<html><body>real page " + path + "</body></html>") << d;
    EXPECT_EQ(pass.rfind(url("/.within.website/x/cmd/anubis/api/pass-challenge?id="), 0), 0u) << pass;
    unsigned long ms = 0, tries = 0;
    ASSERT_EQ(sscanf(anubis_msg, "Anubis: weryfikacja %lu ms (%lu prob)", &ms, &tries), 2) << anubis_msg;
    EXPECT_GE(ms, 1u);
    EXPECT_EQ(std::to_string(tries - 1), pass.substr(pass.find("&nonce=") + 7, pass.find("&redir") - pass.find("&nonce=") - 7));
    if (d == 0) {
      EXPECT_EQ(tries, 1u);
    }
  }
  // A base prefix of the site's own path leads the pass there.
  std::string pass;
  EXPECT_EQ(through("/sub/d2", &pass), "<html><body>real page /sub/d2</body></html>");
  EXPECT_EQ(pass.rfind(url("/sub/.within.website/"), 0), 0u) << pass;
}

TEST_F(Anubis, DifficultyAboveTheLimitIsRefusedUntilTheLimitAllowsIt) {
  plug_opt_set("anubis", "maxd", 1);
  FetchResult r;
  const std::string body = get(url("/d5"), &r);
  EXPECT_EQ(solve(url("/d5"), body), 0);
  EXPECT_STREQ(anubis_msg, "Anubis: trudnosc 5 ponad limit z ustawien dodatku");
  plug_opt_set("anubis", "maxd", 3);
  EXPECT_EQ(through("/d5"), "<html><body>real page /d5</body></html>");
  // Out of range option values count as the lowest limit.
  plug_opt_set("anubis", "maxd", 9);
  EXPECT_EQ(solve(url("/x"), page_of(3)), 0);
  EXPECT_EQ(solve(url("/x"), page_of(2)), 1);
}

TEST_F(Anubis, TheSameChallengeIsNotSolvedTwiceInARow) {
  const std::string page = page_of(1, "feedbeef");
  EXPECT_EQ(solve("https://a.example/p", page), 1);
  EXPECT_EQ(solve("https://a.example/p", page), 0);  // after a failed pass the page comes again
  EXPECT_EQ(solve("https://a.example/p", page_of(1, "other")), 1);
  EXPECT_EQ(solve("https://a.example/p", page), 1);
}

TEST_F(Anubis, PagesThatAreNoChallengeOrCannotBeSolved) {
  struct Case {
    const char* what;
    std::string url, body;
  } cases[] = {
      {"short body", "https://a.example/", "<p id=\"anubis_challenge\">{\"randomData\":\"a\",\"id\":\"b\"}"},
      {"scheme's endpoint", "https://a.example/.within.website/?x", page_of(0)},
      {"no marker", "https://a.example/", page_of(0).replace(page_of(0).find("anubis_challenge"), 6, "other_")},
      {"no random data", "https://a.example/", page_of(0).replace(page_of(0).find("randomData"), 6, "xxxxxx")},
      {"negative", "https://a.example/", page_of(-1)},
      {"no scheme", "a.example/page", page_of(0)},
      {"long origin", "https://" + std::string(200, 'a') + ".example/", page_of(0)},
  };
  for (const Case& c : cases) {
    anubis_forget();
    EXPECT_EQ(solve(c.url, c.body), 0) << c.what;
  }
  char small[40];
  const std::string p = page_of(0);
  EXPECT_EQ(anubis_fallback("https://a.example/", p.data(), p.size(), small, sizeof small, nullptr, 0), 0);
}

TEST_F(Anubis, BasePrefixMustBeAPathOfThePageSite) {
  struct Case {
    const char* prefix;
    int ok;
  } cases[] = {
      {"", 1},           {"/sub", 1},        {"/a/b-c_d.e~f", 1},  {"@evil.host", 0}, {"/@evil.host", 0},
      {"//evil.host", 0}, {"sub", 0},        {"/a\\\\b", 0},       {"/a:b", 0},       {"/a?b", 0},
      {"/a#b", 0},        {"/a b", 0},        {"/a'b", 0},
  };
  for (const Case& c : cases) {
    anubis_forget();
    const std::string extra =
        std::string("<script id=\"anubis_base_prefix\" type=\"application/json\">\"") + c.prefix + "\"</script>";
    std::string out;
    EXPECT_EQ(solve("https://a.example/x", page_of(0, "r", extra.c_str()), &out), c.ok) << c.prefix;
    if (c.ok) {
      EXPECT_EQ(out.rfind(std::string("https://a.example") + c.prefix + "/.within.website/", 0), 0u) << out;
    }
  }
  // A page address whose host part holds '@' keeps its own host: the check reads the host as the client does.
  std::string out;
  EXPECT_EQ(solve("https://user@a.example:8443/x", page_of(0)), 1);
}

TEST_F(Anubis, PageAddressIsPercentEncodedInRedir) {
  std::string out;
  ASSERT_EQ(solve("https://a.example/szukaj?q=a b&x=1~2", page_of(0), &out), 1);
  uint8_t digest[32];
  sha256("ab120", 5, digest);
  char hex[65];
  for (int i = 0; i < 32; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  const std::string want = std::string("https://a.example/.within.website/x/cmd/anubis/api/pass-challenge?id=c1") +
                           "&response=" + hex + "&nonce=0&redir=https%3A%2F%2Fa.example%2Fszukaj%3Fq%3Da%20b%26x%3D1~2" +
                           "&elapsedTime=";
  EXPECT_EQ(out.substr(0, want.size()), want);
}

int g_polls;

TEST_F(Anubis, AHardSearchEndsAtStopOrAfterThirtySeconds) {
  plug_opt_set("anubis", "maxd", 3);
  anubis_stop_fn = [](void*) {
    g_polls++;
    return 1;  // Stop was pressed when the search first looks
  };
  g_polls = 0;
  EXPECT_EQ(solve("https://a.example/", page_of(16, "hard1")), 0);
  EXPECT_EQ(g_polls, 1);
  // The network's stop callback stands in while no search callback is set.
  anubis_stop_fn = nullptr;
  net_stop_fn = [](void*) {
    g_polls++;
    return 1;
  };
  EXPECT_EQ(solve("https://a.example/", page_of(16, "hard2")), 0);
  EXPECT_EQ(g_polls, 2);
  net_stop_fn = nullptr;
  // Without Stop the search gives up after 30 s, here of virtual time: ten seconds pass between looks.
  kvh_clock_set_virtual(1);
  anubis_stop_fn = [](void*) {
    g_polls++;
    Delay(10 * 50);
    return 0;
  };
  g_polls = 0;
  EXPECT_EQ(solve("https://a.example/", page_of(16, "hard3")), 0);
  kvh_clock_set_virtual(0);
  EXPECT_EQ(g_polls, 3);
}

TEST_F(Anubis, SearchFindsTheFirstNonce) {
  // Each nonce's digest checked against the one-shot digest: the first with the zeros is the answer.
  for (int d = 1; d <= 3; d++) {
    const char* data = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    unsigned char got[32];
    const long long n = anubis_search(data, strlen(data), d, 1ull << 20, got);
    ASSERT_GE(n, 0) << d;
    for (long long k = 0; k <= n; k++) {
      const std::string in = data + std::to_string(k);
      uint8_t want[32];
      sha256(in.data(), in.size(), want);
      bool zero = true;
      for (int i = 0; i < d; i++) zero = zero && ((want[i / 2] >> (i % 2 ? 0 : 4)) & 15) == 0;
      EXPECT_EQ(zero, k == n) << d << " " << k;
      if (k == n) {
        EXPECT_EQ(memcmp(want, got, 32), 0);
      }
    }
  }
  unsigned char got[32];
  EXPECT_EQ(anubis_search("x", 1, 64, 1000, got), -1);
}

TEST_F(Anubis, HookIsInTheFeatureTable) {
  const std::string page = page_of(0, "table");
  char out[2048], post[8] = "x";
  const uint64_t hits = plug_find("anubis")->hits;
  EXPECT_EQ(plug_fallback("https://a.example/p", page.data(), page.size(), out, sizeof out, post, sizeof post), 1);
  EXPECT_EQ(plug_find("anubis")->hits, hits + 1);
  plug_find("anubis")->on = 0;
  anubis_forget();
  EXPECT_EQ(plug_fallback("https://a.example/p", page.data(), page.size(), out, sizeof out, post, sizeof post), 0);
}

}  // namespace
