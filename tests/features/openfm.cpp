// The radio directory against a Python HTTPS stand-in under the service's own name (a test CA made by openssl,
// a hosts-file entry): station lists, station streams through the token endpoint and their failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/lang.h"
#include "base/zone.h"
#include "features/openfm.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// These checks work on address strings alone and need neither the fixture nor the server. ofm_site
// looks at scheme and host, while ofm_page also wants a station path with a single slug after it.
// So ".../stacje-muzyczne/kategoria/rock" is on the site (1) but is no station page (0), because
// two segments follow.
TEST(OpenFmAddress, SitesAndStationPages) {
  struct Case {
    const char* url;
    int site;
    const char* slug;  // null: no station page
  } cases[] = {
      {"https://open.fm", 1, nullptr},
      {"http://www.open.fm/?x", 1, nullptr},
      {"https://OPEN.FM/stacje-muzyczne/rock-hity", 1, "rock-hity"},
      {"https://www.open.fm/stacje-radiowe/Radio_1/", 1, "Radio_1"},
      {"https://open.fm/stacje-muzyczne/jazz?play#top", 1, "jazz"},
      {"https://open.fm/stacje-muzyczne/kategoria/rock", 1, nullptr},
      {"https://open.fm/stacje-muzyczne/", 1, nullptr},
      {"https://open.fm/stacje-muzyczne/a.b", 1, nullptr},
      {"https://open.fm/podcasty/x", 1, nullptr},
      {"https://open.fm.example/stacje-muzyczne/x", 0, nullptr},
      {"https://open.fmx/", 0, nullptr},
      {"ftp://open.fm/", 0, nullptr},
      {"https://example.org/?u=open.fm", 0, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ofm_site(c.url), c.site) << c.url;
    char slug[64] = "x";
    EXPECT_EQ(ofm_page(c.url, slug, sizeof slug), c.slug ? 1 : 0) << c.url;
    if (c.slug) {
      EXPECT_STREQ(slug, c.slug) << c.url;
    }
  }
  // Four bytes hold three characters and the NUL. "abc" just fits, while "long" needs five bytes
  // and is refused, since a cut slug would name another station.
  char small[4];
  EXPECT_EQ(ofm_page("https://open.fm/stacje-muzyczne/long", small, sizeof small), 0);
  EXPECT_EQ(ofm_page("https://open.fm/stacje-muzyczne/abc", small, sizeof small), 1);
}

const char* k_service = R"PY(import sys, ssl, json, urllib.parse
from peerlib import serve_forever, read_head
port, d = int(sys.argv[1]), sys.argv[2]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(d + '/svc.crt', d + '/svc.key')

def send(s, status, body):
    s.sendall(b'HTTP/1.1 %d X\r\nContent-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n'
              % (status, len(body)) + body)

def handler(c):
    try:
        s = ctx.wrap_socket(c, server_side=True)
    except Exception:
        c.close()
        return
    got = read_head(s)
    if got is None:
        s.close()
        return
    path = got[0].decode('latin-1').split(' ')[1]
    mode = open(d + '/mode').read().strip()
    if path == '/api/radio/stations':
        if mode == '500':
            send(s, 500, b'')
        elif mode == 'empty':
            send(s, 200, b'{"stations":[]}')
        else:
            send(s, 200, open(d + '/stations.json', 'rb').read())
    elif path.startswith('/api/user/token?'):
        query = path.split('?', 1)[1]
        with open(d + '/token.log', 'a') as f:
            f.write(json.dumps(urllib.parse.parse_qs(query, keep_blank_values=True)) + '\n')
        if mode == 'notoken':
            send(s, 403, b'{"error":"no"}')
        else:
            fp = urllib.parse.parse_qs(query)['fp'][0]
            send(s, 200, json.dumps({'url': fp + ('&' if '?' in fp else '?') + 'token=abc'}).encode())
    else:
        send(s, 404, b'')
    s.close()

serve_forever(port, handler)
)PY";

const char* k_stations = R"({"stations":[
 {"slug":"a","name":"jazz","contentType":"RADIO","streamUrl":"http://wrong/"},
 {"slug":"rock-hity","name":"Rock Hity \u0105\u017c","contentType":"RADIO","streamUrl":"https:\/\/s.example\/rock.aac"},
 {"slug" : "jazz", "name":"Jazz \"Klub\"","contentType":"PODCAST","streamUrl":"http://j.example/live?a=1&b=2#x y"},
 {"slug":"cisza","name":"Cisza"},
 {"name":"bez slug","streamUrl":"http://x/"}
]})";

// The server, its certificates and its directory are made once for the suite, while the zone and
// the mode are renewed for each test. Tests talk to the server through the mode file and read its
// log back from the same directory.
class OpenFm : public ::testing::Test {
 protected:
  // The hosts entry, certificates, station list and mode file are in place before the server
  // starts, because it loads its certificate at start and opens the mode file on each request. The
  // language is fixed to Polish because the tests compare whole error messages.
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    dir_ = new std::string(kvt::tmpdir("openfm"));
    const std::string d = *dir_ + "/";
    // The service's own name leads to the loopback address, so the host in the URL agrees with the
    // names in the test certificate.
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost open.fm www.open.fm\n");
    ASSERT_TRUE(kvt::test_cert(*dir_, "Korvane Test CA", "open.fm,www.open.fm", "svc"));
    const std::string certs = kvt::root() + "/ENVARC/SYS/Certificates";
    ASSERT_EQ(system(("mkdir -p '" + certs + "'").c_str()), 0);
    std::string ca;
    ASSERT_TRUE(kvt::read_file(d + "ca.crt", ca));
    kvt::write_file(certs + "/ca-bundle.crt", ca);
    kvt::write_file(d + "stations.json", k_stations);
    kvt::write_file(d + "mode", "list");
    port_ = kvt::free_port();
    server_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_script(*server_, *dir_, "service.py", k_service, port_, {*dir_}));
    // ofm_api keeps a bare pointer into this string, so the string lives on the heap for the whole
    // suite and must not be changed or freed while requests can still be made.
    api_ = new std::string("https://open.fm:" + std::to_string(port_));
    ofm_api = api_->c_str();
  }
  static void TearDownTestSuite() {
    // Pooled connections to the server are closed before its process ends, and the network layer
    // is shut down last.
    http_pool_flush();
    delete server_;
    net_cleanup();
  }
  void SetUp() override {
    zone_ = zone_create("openfm", 0);
    // The mode file outlives a test, so a failure mode left by the one before must be put back
    // here.
    mode("list");
  }
  void TearDown() override { zone_destroy(zone_); }
  static void mode(const char* m) { kvt::write_file(*dir_ + "/mode", m); }

  struct Station {
    std::string slug, name;
    int radio;
    bool operator==(const Station& o) const { return slug == o.slug && name == o.name && radio == o.radio; }
  };
  // ctx is the vector to fill. Slug and name are copied into strings, so the result does not
  // depend on how long the list's body lives.
  static void collect(void* ctx, const char* slug, const char* name, int is_radio) {
    static_cast<std::vector<Station>*>(ctx)->push_back({slug, name, is_radio});
  }

  Zone* zone_ = nullptr;
  static std::string* dir_;
  static std::string* api_;
  static int port_;
  static kvt::Proc* server_;
};
std::string* OpenFm::dir_;
std::string* OpenFm::api_;
int OpenFm::port_;
kvt::Proc* OpenFm::server_;

// Stations arrive in the order of the JSON. "cisza" has no contentType and counts as no radio, and
// its missing stream does not keep it off the list. err starts as "x" to show that success clears
// it.
TEST_F(OpenFm, StationList) {
  std::vector<Station> v;
  char err[160] = "x";
  EXPECT_EQ(ofm_list(zone_, collect, &v, err, sizeof err), 4) << err;
  EXPECT_EQ(err[0], 0);
  EXPECT_EQ(v, (std::vector<Station>{{"a", "jazz", 1},
                                     {"rock-hity", "Rock Hity ąż", 1},
                                     {"jazz", "Jazz \"Klub\"", 0},
                                     {"cisza", "Cisza", 0}}));
  EXPECT_EQ(zone_used(zone_), 0u);  // the list's body is freed
}

// The callback gets a null ctx here, so the test also relies on no station being reported when the
// list is empty or fails: collect would write through that null.
TEST_F(OpenFm, ListFailures) {
  char err[160];
  mode("empty");
  EXPECT_EQ(ofm_list(zone_, collect, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "Open FM: lista stacji pusta");
  mode("500");
  EXPECT_EQ(ofm_list(zone_, collect, nullptr, err, sizeof err), 0);
  EXPECT_STREQ(err, "Open FM: lista stacji niedostepna (HTTP)");
  // The dead address is a local string, so the shared pointer must be restored before the test
  // returns. Nothing listens on the fresh port and the connection fails; the reason in the
  // parentheses may vary, so the test checks the prefix and that the reason is not empty.
  const char* saved = ofm_api;
  const std::string dead = "https://open.fm:" + std::to_string(kvt::free_port());
  ofm_api = dead.c_str();
  EXPECT_EQ(ofm_list(zone_, collect, nullptr, err, sizeof err), 0);
  EXPECT_EQ(std::string(err).rfind("Open FM: lista stacji niedostepna (", 0), 0u) << err;
  EXPECT_GT(strlen(err), strlen("Open FM: lista stacji niedostepna ()"));
  ofm_api = saved;
}

// The slug is looked up in the station list, then that station's address goes to the token
// endpoint, whose reply becomes the result.
TEST_F(OpenFm, StreamThroughTheTokenEndpoint) {
  char name[96], url[512], err[160];
  ASSERT_EQ(ofm_stream(zone_, "rock-hity", name, sizeof name, url, sizeof url, err, sizeof err), 1) << err;
  EXPECT_STREQ(name, "Rock Hity ąż");
  EXPECT_STREQ(url, "https://s.example/rock.aac?token=abc");

  // The address reaches the endpoint as one query value, whatever it holds.
  ASSERT_TRUE(kvt::write_file(*dir_ + "/token.log", ""));
  // The log was emptied first, as the request for "rock-hity" had already added a line. The single
  // key "fp" shows that "&", "#" and the space were escaped: a bare "&" would have given a second
  // key "b".
  ASSERT_EQ(ofm_stream(zone_, "jazz", name, sizeof name, url, sizeof url, err, sizeof err), 1) << err;
  EXPECT_STREQ(name, "Jazz \"Klub\"");
  EXPECT_STREQ(url, "http://j.example/live?a=1&b=2#x y&token=abc");
  std::string log;
  ASSERT_TRUE(kvt::read_file(*dir_ + "/token.log", log));
  EXPECT_EQ(log, "{\"fp\": [\"http://j.example/live?a=1&b=2#x y\"]}\n");

  mode("notoken");  // the endpoint's failure still gives the plain address
  ASSERT_EQ(ofm_stream(zone_, "jazz", name, sizeof name, url, sizeof url, err, sizeof err), 1) << err;
  EXPECT_STREQ(url, "http://j.example/live?a=1&b=2#x y");
  EXPECT_EQ(zone_used(zone_), 0u);
}

// name and url start non-empty to show that a failure clears both, so a caller cannot take up a
// stale address. The last case fails at the list itself, before the slug matters.
TEST_F(OpenFm, StreamFailures) {
  struct Case {
    const char* slug;
    const char* mode;
    const char* err;
  } cases[] = {
      {"nic", "list", "Open FM: nie znam stacji nic"},
      {"Cisza", "list", "Open FM: nie znam stacji Cisza"},  // a name is no slug
      {"cisza", "list", "Open FM: stacja cisza bez strumienia"},
      {"jazz", "500", "Open FM: lista stacji niedostepna (HTTP)"},
  };
  for (const Case& c : cases) {
    mode(c.mode);
    char name[96] = "n", url[512] = "u", err[160];
    EXPECT_EQ(ofm_stream(zone_, c.slug, name, sizeof name, url, sizeof url, err, sizeof err), 0) << c.slug;
    EXPECT_STREQ(err, c.err);
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(url[0], 0);
  }
}

}  // namespace
