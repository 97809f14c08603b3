// TLS against real servers on loopback: a test PKI made with openssl at test time (EC and RSA chains, sub-CAs
// with name constraints and key usages), served by openssl s_server (TLS 1.2 and 1.3, session tickets), nginx
// and small Python servers. Each chain rule a browser applies is a case with its accept or refuse and error text;
// sessions resume per host; Stop ends a slow handshake; a close without close notify is no end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/lang.h"
#include "base/zone.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "net/tls_aros.h"
#include "net/tls_int.h"
#include "support/kvtest.h"
#include "support/peers.h"

#include <mbedtls/gcm.h>
#include <mbedtls/ssl_ciphersuites.h>
#include <mbedtls/x509_crt.h>

namespace {

// Folder shared by the helpers below, which read and write the keys, certificates and extension
// files by stem name in it. The fixture sets it once in its suite set-up, before the first helper
// runs. The bundle test at the end points it at a folder of its own, so that test must not rely on
// files the fixture made, such as good.crt.
std::string g_dir;

// The argument list goes to the program as it is, so subjects with spaces need no quoting. A
// result of 0 from kvt::run becomes true, which lets callers chain steps with && and wrap them in
// ASSERT_TRUE.
bool ssl(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"openssl"};
  a.insert(a.end(), args.begin(), args.end());
  return kvt::run(a) == 0;
}

// A key and a certificate for name, signed by the CA in ca_stem (or self-signed when empty).
bool make_cert(const std::string& stem, const std::string& san, const std::string& ca_stem) {
  const std::string d = g_dir + "/";
  // The extensions go into a file because openssl x509 -req does not take them over from the
  // request by default; without -extfile the certificate would come out with no subjectAltName.
  kvt::write_file(d + stem + ".ext", "subjectAltName=" + san + "\n");
  // The common name is the stem, for example "good", and not the host. A certificate from here can
  // therefore match localhost through its subjectAltName alone.
  if (!ssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            d + stem + ".key", "-out", d + stem + ".csr", "-subj", "/CN=" + stem}))
    return false;
  if (ca_stem.empty())
    return ssl({"x509", "-req", "-in", d + stem + ".csr", "-signkey", d + stem + ".key", "-days", "30",
                "-extfile", d + stem + ".ext", "-out", d + stem + ".crt"});
  return ssl({"x509", "-req", "-in", d + stem + ".csr", "-CA", d + ca_stem + ".crt", "-CAkey", d + ca_stem + ".key",
              "-CAcreateserial", "-days", "30", "-extfile", d + stem + ".ext", "-out", d + stem + ".crt"});
}

// The root is made and self-signed in one step. No extension file is passed, unlike the CAs built
// by make() with kCaExt, so its extensions are those openssl's own configuration adds.
bool make_ca(const std::string& stem) {
  const std::string d = g_dir + "/";
  return ssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              d + stem + ".key", "-out", d + stem + ".crt", "-days", "30", "-subj", "/CN=Korvane Test " + stem});
}

// A certificate for localhost from the CA whose validity ended years ago.
bool make_expired() {
  const std::string d = g_dir + "/";
  // openssl ca keeps its state in these two files and refuses to work without them. Writing them
  // here starts from an empty database and a known serial number.
  kvt::write_file(d + "index.txt", "");
  kvt::write_file(d + "serial", "1000\n");
  // The policy asks for a common name and nothing else, because the request's subject has just
  // that.
  kvt::write_file(d + "ca.cnf", "[ca]\ndefault_ca=d\n[d]\ndatabase=" + d + "index.txt\nnew_certs_dir=" + g_dir +
                                    "\nserial=" + d + "serial\ndefault_md=sha256\npolicy=p\nunique_subject=no\n"
                                    "[p]\ncommonName=supplied\n");
  kvt::write_file(d + "expired.ext", "subjectAltName=DNS:localhost\n");
  // This goes through openssl ca because it takes explicit start and end times, where the other
  // helpers use -days and so count from now. Both ends lie in the past while the host name and the
  // issuer are right, which leaves the validity period as the reason to refuse.
  return ssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              d + "expired.key", "-out", d + "expired.csr", "-subj", "/CN=expired"}) &&
         ssl({"ca", "-batch", "-config", d + "ca.cnf", "-cert", d + "ca.crt", "-keyfile", d + "ca.key", "-in",
              d + "expired.csr", "-out", d + "expired.crt", "-startdate", "20200101000000Z", "-enddate",
              "20200201000000Z", "-extfile", d + "expired.ext"});
}

// A key and certificate: kind "ec" (P-256), "rsa" (2048 bits) or "rsa1024"; ext is the extension file's text;
// signed by the CA in ca (self-signed when empty).
bool make(const std::string& stem, const std::string& cn, const std::string& ext, const std::string& ca,
          const std::string& kind = "ec") {
  const std::string d = g_dir + "/";
  // The extension text is taken whole, not just as a list of names as in make_cert. That lets one
  // helper make leaves, sub-CAs with constraints, and certificates without a subjectAltName.
  kvt::write_file(d + stem + ".ext", ext);
  std::vector<std::string> req = {"req", "-new"};
  // A kind other than "ec" and "rsa" ends up with a 1024-bit RSA key, so a misspelt kind gives a
  // weak certificate instead of an error.
  if (kind == "ec") req.insert(req.end(), {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"});
  else req.insert(req.end(), {"-newkey", kind == "rsa" ? "rsa:2048" : "rsa:1024"});
  req.insert(req.end(), {"-nodes", "-keyout", d + stem + ".key", "-out", d + stem + ".csr", "-subj", "/CN=" + cn});
  if (!ssl(req)) return false;
  if (ca.empty())
    return ssl({"x509", "-req", "-in", d + stem + ".csr", "-signkey", d + stem + ".key", "-days", "30", "-extfile",
                d + stem + ".ext", "-out", d + stem + ".crt"});
  return ssl({"x509", "-req", "-in", d + stem + ".csr", "-CA", d + ca + ".crt", "-CAkey", d + ca + ".key",
              "-CAcreateserial", "-days", "30", "-extfile", d + stem + ".ext", "-out", d + stem + ".crt"});
}

// Extensions that let a certificate sign others. The text ends in a newline, so nameConstraints or
// extendedKeyUsage lines can be appended directly.
const char* kCaExt = "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
// Names carry their own type and are joined by commas, as in
// san("DNS:a.allowed.test,DNS:evil.test"), which puts two names on one certificate.
std::string san(const std::string& names) { return "subjectAltName=" + names + "\n"; }

// The text is the same on each call, so tests compare a download with a fresh page() instead of
// keeping a copy. The step gives printable ASCII from 32 to 126: i = 0 is a space, and i = 1 gives
// 7919 % 95 = 34, so 'B' (66). The whole page is 12 + 5000 + 15 = 5027 bytes.
std::string page() {
  std::string s = "<html><body>";
  for (int i = 0; i < 5000; i++) s += char(' ' + (i * 7919) % 95);
  return s + "</body></html>\n";
}

// Certificates, hosts file and CA bundle are made once for the suite because key generation is
// slow, and tests only read them. Servers belong to the single test that starts them, and the zone
// handed to http_get is created and destroyed around each test.
class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    // Error texts are compared literally in Polish, so the language has to be fixed before the
    // first test.
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    g_dir = kvt::tmpdir("tls");
    // Two separate roots: "ca" goes into the client's bundle further down, "other" does not, which
    // makes the certificate "unknown" one from an authority the client has not heard of.
    ASSERT_TRUE(make_ca("ca") && make_ca("other"));
    ASSERT_TRUE(make_cert("good", "DNS:localhost", "ca"));
    ASSERT_TRUE(make_cert("wronghost", "DNS:other.example", "ca"));
    ASSERT_TRUE(make_cert("unknown", "DNS:localhost", "other"));
    ASSERT_TRUE(make_expired());
    // An RSA chain, and everything the rule table needs.
    ASSERT_TRUE(make("rsaca", "Korvane Test RSA", kCaExt, "", "rsa"));
    ASSERT_TRUE(make("rsagood", "rsagood", san("DNS:localhost"), "rsaca", "rsa"));
    ASSERT_TRUE(make("rsaweak", "rsaweak", san("DNS:localhost"), "rsaca", "rsa1024"));
    // The host stands in the common name and there is no subjectAltName at all, so accepting this
    // one would mean falling back to the common name.
    ASSERT_TRUE(make("cnonly", "localhost", "basicConstraints=CA:FALSE\n", "ca"));
    ASSERT_TRUE(make("wildtld", "wildtld", san("DNS:*.test"), "ca"));
    ASSERT_TRUE(make("wild", "wild", san("DNS:*.example.test"), "ca"));
    ASSERT_TRUE(make("dnsip", "dnsip", san("DNS:127.0.0.1"), "ca"));
    ASSERT_TRUE(make("cnip", "127.0.0.1", "basicConstraints=CA:FALSE\n", "ca"));
    ASSERT_TRUE(make("wildip", "wildip", san("DNS:*.0.0.1"), "ca"));
    ASSERT_TRUE(make("ipsan", "ipsan", san("IP:127.0.0.1"), "ca"));
    // The excluded subtree lies inside the permitted one. a.allowed.test is inside, evil.test is
    // outside, and bad.allowed.test is permitted by the first part but taken away by the second.
    const std::string allowed = "permitted;DNS:allowed.test,excluded;DNS:bad.allowed.test";
    ASSERT_TRUE(make("ncsub", "Sub allowed.test", std::string(kCaExt) + "nameConstraints=" + allowed + "\n", "ca"));
    // Same constraints as ncsub, but marked critical, so the table can show that both forms are
    // enforced alike.
    ASSERT_TRUE(make("ncsubc", "Sub allowed.test critical",
                     std::string(kCaExt) + "nameConstraints=critical," + allowed + "\n", "ca"));
    ASSERT_TRUE(make("ncipsub", "Sub 127 net", std::string(kCaExt) + "nameConstraints=critical,permitted;IP:127.0.0.0/255.0.0.0\n", "ca"));
    ASSERT_TRUE(make("ncipx", "Sub not 127.0.0.1",
                     std::string(kCaExt) + "nameConstraints=excluded;IP:127.0.0.1/255.255.255.255\n", "ca"));
    // Here the key usage limit sits on the sub-CA and its leaf has none, so a refusal has to come
    // from looking at the issuer and not just at the server's certificate.
    ASSERT_TRUE(make("ekusub", "Sub clientAuth", std::string(kCaExt) + "extendedKeyUsage=clientAuth\n", "ca"));
    ASSERT_TRUE(make("ekuany", "Sub serverAuth", std::string(kCaExt) + "extendedKeyUsage=serverAuth,clientAuth\n", "ca"));
    // Four leaves under each of the two sub-CAs, named like ncsub_in or ncsubc_mixed; the rule
    // table refers to them by these names. The mixed leaf has one name inside the permitted
    // subtree and one outside.
    for (const char* sub : {"ncsub", "ncsubc"}) {
      ASSERT_TRUE(make(std::string(sub) + "_in", "in", san("DNS:a.allowed.test"), sub));
      ASSERT_TRUE(make(std::string(sub) + "_out", "out", san("DNS:evil.test"), sub));
      ASSERT_TRUE(make(std::string(sub) + "_bad", "bad", san("DNS:bad.allowed.test"), sub));
      ASSERT_TRUE(make(std::string(sub) + "_mixed", "mixed", san("DNS:a.allowed.test,DNS:evil.test"), sub));
    }
    ASSERT_TRUE(make("ncipsub_in", "ipin", san("IP:127.0.0.1"), "ncipsub"));
    ASSERT_TRUE(make("ncipsub_dns", "dnsin", san("DNS:localhost"), "ncipsub"));  // no DNS subtree: free
    ASSERT_TRUE(make("ncipx_in", "ipout", san("IP:127.0.0.1"), "ncipx"));
    ASSERT_TRUE(make("ekusub_leaf", "eku", san("DNS:localhost"), "ekusub"));
    ASSERT_TRUE(make("ekuany_leaf", "eku", san("DNS:localhost"), "ekuany"));
    // The CA bundle where the TLS layer looks first, with a broken entry ahead of the CAs.
    const std::string certs = kvt::root() + "/ENVARC/SYS/Certificates";
    ASSERT_EQ(system(("mkdir -p '" + certs + "'").c_str()), 0);
    std::string ca, rsaca;
    ASSERT_TRUE(kvt::read_file(g_dir + "/ca.crt", ca));
    ASSERT_TRUE(kvt::read_file(g_dir + "/rsaca.crt", rsaca));
    // The bundle holds the two roots and none of the sub-CAs, so a server using a sub-CA has to
    // send it along.
    kvt::write_file(certs + "/ca-bundle.crt",
                    "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n" + ca + rsaca);
    // This replaces the short hosts file written at the start. Each host name in the rule table
    // must be listed here, including "localhost." with its dot, or the case would end in a failed
    // lookup before any certificate is seen.
    kvt::write_file(kvt::root() + "/hosts",
                    "127.0.0.1 localhost localhost. foo.test a.example.test b.a.example.test a.allowed.test "
                    "bad.allowed.test evil.test\n");
    mkdir((g_dir + "/www").c_str(), 0755);
    kvt::write_file(g_dir + "/www/index.html", page());
  }
  static void TearDownTestSuite() { net_cleanup(); }
  void SetUp() override { zone_ = zone_create("tls", 0); }
  void TearDown() override { zone_destroy(zone_); }

  // openssl s_server with cert stem on a fresh port, serving files of the www folder (or, with "-www", a page
  // describing the session); extra arguments (a chain, ciphers) go last.
  bool s_server(kvt::Proc& p, const std::string& stem, const std::string& version, int* port,
                const std::vector<std::string>& extra = {}, const char* mode = "-WWW") {
    *port = kvt::free_port();
    const std::string d = g_dir + "/";
    // With -WWW, openssl serves files relative to the current folder, so the change must come
    // before the spawn. It affects the whole test process and is not undone; later paths still
    // work because they are built from g_dir.
    if (chdir((g_dir + "/www").c_str()) != 0) return false;
    std::vector<std::string> a = {"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(*port),
                                  "-cert", d + stem + ".crt", "-key", d + stem + ".key", version, mode};
    // The extra arguments come after the fixed ones, so a caller can add -cert_chain or -cipher
    // without touching the common part.
    a.insert(a.end(), extra.begin(), extra.end());
    return kvt::spawn_server(p, a, *port);
  }
  Zone* zone_ = nullptr;
};

TEST_F(Tls, GoodChainOverTls12AndTls13) {
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    kvt::Proc p;
    int port = 0;
    ASSERT_TRUE(s_server(p, "good", version, &port));
    FetchResult r;
    const std::string u = "https://localhost:" + std::to_string(port) + "/index.html";
    ASSERT_EQ(http_get(zone_, u.c_str(), &r, 0, nullptr, nullptr), 1) << version << ": " << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(std::string(r.body, r.length), page()) << version;
    EXPECT_EQ(r.truncated, 0);  // the server's close notify ends the body
  }
  EXPECT_STREQ(net_tls_info(), "mbedTLS (AROS AArch64)");
  EXPECT_EQ(net_start_failed(), 0);
}

// The suite the server picks from the client's order (openssl's -www page names it): AES-GCM with AES instructions.
// Without them ChaCha20-Poly1305 leads; both orders offer the same suites.
TEST_F(Tls, AesGcmLeadsWithAesInstructionsAndChaChaWithout) {
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    kvt::Proc p;
    int port = 0;
    ASSERT_TRUE(s_server(p, "good", version, &port, {}, "-www"));
    FetchResult r;
    const std::string u = "https://localhost:" + std::to_string(port) + "/";
    ASSERT_EQ(http_get(zone_, u.c_str(), &r, 0, nullptr, nullptr), 1) << version << ": " << r.error;
    const std::string page(r.body, r.length);
    const size_t at = page.find("Cipher is ");
    ASSERT_NE(at, std::string::npos) << page.substr(0, 600);
    // "Cipher is " is 10 characters long, so the name starts at at + 10 and runs to the next line
    // end or tag.
    const std::string chosen = page.substr(at + 10, page.find_first_of("\r\n<", at) - at - 10);
    const bool aes = tls_cpu_aes();
    // version[6] is the last character of "-tls1_2" or "-tls1_3". The TLS 1.2 names contain ECDSA
    // because the certificate "good" has an EC key. The expectation follows the processor the test
    // runs on, so one machine checks one of the two orders over the wire; the lists below cover
    // both.
    const char* want = aes ? (version[6] == '3' ? "TLS_AES_128_GCM_SHA256" : "ECDHE-ECDSA-AES128-GCM-SHA256")
                           : (version[6] == '3' ? "TLS_CHACHA20_POLY1305_SHA256" : "ECDHE-ECDSA-CHACHA20-POLY1305");
    EXPECT_EQ(chosen, want) << version;
  }
  std::vector<int> a, c;
  // The suite lists end with a 0 entry, which stops the loops.
  for (const int* s = tls_suites(1); *s; s++) a.push_back(*s);
  for (const int* s = tls_suites(0); *s; s++) c.push_back(*s);
  EXPECT_EQ(a[0], MBEDTLS_TLS1_3_AES_128_GCM_SHA256);
  EXPECT_EQ(c[0], MBEDTLS_TLS1_3_CHACHA20_POLY1305_SHA256);
  EXPECT_EQ(c[3], MBEDTLS_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256);
  // Sorting removes the order, so equal vectors mean that both lists hold the same suites and
  // neither order drops one.
  std::sort(a.begin(), a.end());
  std::sort(c.begin(), c.end());
  EXPECT_EQ(a, c);
}

TEST_F(Tls, CloseNotifyReadsAsTheEnd) {
  kvt::Proc p;
  int port = 0;
  ASSERT_TRUE(s_server(p, "good", "-tls1_3", &port));
  char err[128];
  // The third argument 1 asks for TLS on this connection. Going below http_get lets the test see
  // the raw result of the last read.
  NetConn* c = net_open("localhost", port, 1, err, sizeof err);
  ASSERT_NE(c, nullptr) << err;
  const char req[] = "GET /index.html HTTP/1.0\r\n\r\n";
  // sizeof counts the terminating zero, which must not be sent; hence the - 1 in the length and in
  // the expected result.
  ASSERT_EQ(net_write(c, req, int(sizeof req - 1)), int(sizeof req - 1));
  std::string got;
  char buf[4096];
  int k;
  while ((k = net_read(c, buf, sizeof buf)) > 0) got.append(buf, size_t(k));
  EXPECT_EQ(k, 0);  // the peer's close notify, not an error
  // The response headers come first in what was read, so the page is compared with the tail.
  EXPECT_EQ(got.substr(got.size() - page().size()), page());
  net_close(c);
}

// One row of the table: which certificate the server shows, the host the client asks for, and the
// outcome. The error is a printf format whose %s is replaced by the host, so one text serves many
// rows.
struct Rule {
  const char* what;
  const char* cert;
  const char* chain;    // the sub-CA sent with it, or ""
  const char* host;
  const char* version;
  const char* ciphers;  // TLS 1.2 ciphers the server allows, or ""
  const char* error;    // "" when the page must come
};

TEST_F(Tls, ChainRulesAsABrowserHasThem) {
  // The two texts separate two kinds of refusal: the certificate does not name the host, or it
  // does but an issuer in the chain was not allowed to vouch for it.
  const char* const wrong = "Certyfikat serwera nie jest wystawiony dla %s";
  const char* const issuer = "Wystawca certyfikatu nie moze poswiadczac %s";
  // Rows mostly differ from an accepted one in a single point, so a failure shows which rule
  // broke. In "one name outside" the host a.allowed.test is itself permitted, yet the certificate
  // also names evil.test, and that alone makes it refused. In "no DNS subtree" the issuer is
  // limited for IP addresses only, so localhost passes. The last three rows limit the server to
  // suites the client must not agree to, so the handshake itself fails.
  const Rule rules[] = {
      {"EC chain", "good", "", "localhost", "-tls1_2", "", ""},
      {"EC chain", "good", "", "localhost", "-tls1_3", "", ""},
      {"RSA chain, PSS-signed key exchange", "rsagood", "", "localhost", "-tls1_2", "", ""},
      {"RSA chain", "rsagood", "", "localhost", "-tls1_3", "", ""},
      {"trailing dot", "good", "", "localhost.", "-tls1_3", "", ""},
      {"another host", "wronghost", "", "localhost", "-tls1_3", "", wrong},
      {"CN only, no subjectAltName", "cnonly", "", "localhost", "-tls1_2", "", wrong},
      {"wildcard over a top-level domain", "wildtld", "", "foo.test", "-tls1_3", "", wrong},
      {"wildcard, one label", "wild", "", "a.example.test", "-tls1_3", "", ""},
      {"wildcard, two labels", "wild", "", "b.a.example.test", "-tls1_3", "", wrong},
      {"IP host, DNS name", "dnsip", "", "127.0.0.1", "-tls1_3", "", wrong},
      {"IP host, CN only", "cnip", "", "127.0.0.1", "-tls1_2", "", wrong},
      {"IP host, wildcard", "wildip", "", "127.0.0.1", "-tls1_3", "", wrong},
      {"IP host, IP name", "ipsan", "", "127.0.0.1", "-tls1_3", "", ""},
      {"name constraints, inside", "ncsub_in", "ncsub", "a.allowed.test", "-tls1_3", "", ""},
      {"name constraints, outside", "ncsub_out", "ncsub", "evil.test", "-tls1_3", "", issuer},
      {"name constraints, excluded", "ncsub_bad", "ncsub", "bad.allowed.test", "-tls1_2", "", issuer},
      {"name constraints, one name outside", "ncsub_mixed", "ncsub", "a.allowed.test", "-tls1_3", "", issuer},
      {"critical name constraints, inside", "ncsubc_in", "ncsubc", "a.allowed.test", "-tls1_3", "", ""},
      {"critical name constraints, outside", "ncsubc_out", "ncsubc", "evil.test", "-tls1_2", "", issuer},
      {"critical name constraints, excluded", "ncsubc_bad", "ncsubc", "bad.allowed.test", "-tls1_3", "", issuer},
      {"IP constraints, inside", "ncipsub_in", "ncipsub", "127.0.0.1", "-tls1_3", "", ""},
      {"IP constraints, no DNS subtree", "ncipsub_dns", "ncipsub", "localhost", "-tls1_3", "", ""},
      {"IP constraints, excluded", "ncipx_in", "ncipx", "127.0.0.1", "-tls1_2", "", issuer},
      {"CA for clients only", "ekusub_leaf", "ekusub", "localhost", "-tls1_3", "", issuer},
      {"CA for servers", "ekuany_leaf", "ekuany", "localhost", "-tls1_2", "", ""},
      {"unknown authority", "unknown", "", "localhost", "-tls1_3", "", "Nieznany wystawca certyfikatu serwera %s"},
      {"expired", "expired", "", "localhost", "-tls1_2", "",
       "Certyfikat serwera %s wygasl lub nie jest jeszcze wazny"},
      {"1024-bit RSA", "rsaweak", "", "localhost", "-tls1_2", "DEFAULT@SECLEVEL=0",
       "Slaby klucz lub podpis certyfikatu serwera %s"},
      {"static RSA only", "rsagood", "", "localhost", "-tls1_2", "AES128-GCM-SHA256", "Blad protokolu TLS z %s"},
      {"DHE only", "rsagood", "", "localhost", "-tls1_2", "DHE-RSA-AES128-GCM-SHA256", "Blad protokolu TLS z %s"},
      {"CCM_8 only", "good", "", "localhost", "-tls1_2", "ECDHE-ECDSA-AES128-CCM8", "Blad protokolu TLS z %s"},
  };
  const std::string d = g_dir + "/";
  for (const Rule& r : rules) {
    SCOPED_TRACE(std::string(r.what) + " (" + r.version + ")");
    std::vector<std::string> extra;
    // Without the sub-CA in the handshake the client could not link the leaf to a root, and the
    // row would fail as an unknown issuer instead of testing its own rule.
    if (r.chain[0]) extra = {"-cert_chain", d + r.chain + ".crt"};
    // -cipher acts on TLS 1.2 and below, so rows that use it run with -tls1_2. The weak key row
    // sets SECLEVEL=0 so that openssl agrees to serve a 1024-bit key; otherwise the server, not
    // the client, would do the refusing.
    if (r.ciphers[0]) extra.insert(extra.end(), {"-cipher", r.ciphers});
    kvt::Proc p;
    int port = 0;
    ASSERT_TRUE(s_server(p, r.cert, r.version, &port, extra));
    FetchResult f;
    const std::string u = std::string("https://") + r.host + ":" + std::to_string(port) + "/index.html";
    const int ok = http_get(zone_, u.c_str(), &f, 0, nullptr, nullptr);
    if (!r.error[0]) {
      EXPECT_EQ(ok, 1) << f.error;
      EXPECT_EQ(f.status, 200);
      EXPECT_TRUE(f.body && std::string(f.body, f.length) == page());
    } else {
      std::string host = r.host;
      if (host.back() == '.') host.pop_back();
      char want[200];
      snprintf(want, sizeof want, r.error, host.c_str());
      EXPECT_EQ(ok, 0);
      EXPECT_STREQ(f.error, want);
    }
    // Drops the connections kept for reuse, so the next row has to make a handshake of its own.
    http_pool_flush();
  }
  // The refusals read in English in the English interface.
  lang_set("en");
  kvt::Proc p;
  int port = 0;
  ASSERT_TRUE(s_server(p, "wronghost", "-tls1_3", &port));
  char err[160];
  EXPECT_EQ(net_open("localhost", port, 1, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "The server's certificate is not issued for localhost");
  // The tests after this one expect Polish texts, and the suite set-up does not run again between
  // them.
  lang_set("pl");
}

// Host names as the check sees them, including what no certificate of the table can show.
TEST(TlsNames, WildcardsAndHostsFollowTheBrowserRules) {
  // Matching ignores case, and a * stands for exactly one whole leftmost label: "*.example.test"
  // takes a.example.test but neither example.test nor a.b.example.test. A star beside other
  // characters, in a later label, or directly over a top-level domain matches nothing.
  const struct {
    const char* pattern;
    const char* host;
    int match;
  } cases[] = {
      {"example.test", "example.test", 1}, {"EXAMPLE.test", "example.TEST", 1},
      {"Example.Test", "example.test", 1}, {"*.example.test", "a.example.test", 1},
      {"*.example.test", "example.test", 0}, {"*.example.test", "a.b.example.test", 0},
      {"*.test", "a.test", 0},             {"a*.example.test", "ab.example.test", 0},
      {"*a.example.test", "ba.example.test", 0}, {"a.*.test", "a.b.test", 0},
      {"*.*.test", "a.b.test", 0},         {"*", "a", 0},
      {"example.test.", "example.test", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tls_dns_match(c.pattern, strlen(c.pattern), c.host), c.match) << c.pattern << " " << c.host;
  TlsHost h;
  // Parsing lowers the case and removes one trailing dot, so later comparisons work on a single
  // form of the name.
  ASSERT_EQ(tls_host_parse("WWW.Example.TEST.", &h), 1);
  EXPECT_STREQ(h.name, "www.example.test");
  EXPECT_EQ(h.is_ip, 0);
  ASSERT_EQ(tls_host_parse("10.0.0.255", &h), 1);
  EXPECT_EQ(h.is_ip, 1);
  EXPECT_EQ(h.ip[3], 255);
  // These parse successfully, but as names: an octet above 255, three parts, five parts and an
  // octet with too many digits. A caller must look at is_ip and not take a result of 1 to mean an
  // address.
  for (const char* not_ip : {"10.0.0.256", "10.0.0", "1.2.3.4.5", "01234.1.1.1"}) {
    ASSERT_EQ(tls_host_parse(not_ip, &h), 1);
    EXPECT_EQ(h.is_ip, 0) << not_ip;
  }
  // Empty labels make parsing fail. "a.." is among them because removing one trailing dot still
  // leaves "a." with an empty label at its end.
  for (const char* bad : {"", ".", "a..b", ".a", "a.."}) EXPECT_EQ(tls_host_parse(bad, &h), 0) << bad;
}

TEST_F(Tls, SessionsResumePerHostAndPrivateOnesGo) {
  for (const char* version : {"-tls1_2", "-tls1_3"}) {
    SCOPED_TRACE(version);
    kvt::Proc p;
    int port = 0;
    ASSERT_TRUE(s_server(p, "good", version, &port, {}, "-www"));
    const std::string u = "https://localhost:" + std::to_string(port) + "/";
    // s_server's page says whether the session was new or reused.
    auto fetch = [&] {
      FetchResult f;
      EXPECT_EQ(http_get(zone_, u.c_str(), &f, 0, nullptr, nullptr), 1) << f.error;
      http_pool_flush();  // the next fetch needs a connection of its own
      const std::string b = f.body ? std::string(f.body, f.length) : "";
      // The leading newline ties the word to the start of a line. A page with neither word gives
      // "?", which fails the comparison instead of passing for a new session.
      return b.find("\nReused, ") != std::string::npos ? "reused" : b.find("\nNew, ") != std::string::npos ? "new" : "?";
    };
    // The first fetch finds nothing stored and makes a full handshake; the next two resume from
    // what was kept before them.
    EXPECT_STREQ(fetch(), "new");
    EXPECT_STREQ(fetch(), "reused");
    EXPECT_STREQ(fetch(), "reused");
    // A private tab's requests resume only their own sessions, which go when it closes.
    tls_private(1);
    // The ordinary session to this same server is still stored at this point, so "new" shows that
    // private requests do not see it.
    EXPECT_STREQ(fetch(), "new");
    EXPECT_STREQ(fetch(), "reused");
    tls_private_clear();
    EXPECT_STREQ(fetch(), "new");
    tls_private(0);
    // Resuming here shows that clearing the private sessions left the ordinary ones alone.
    // tls_forget_sessions then removes those too, so the last fetch is new.
    EXPECT_STREQ(fetch(), "reused");
    tls_forget_sessions();
    EXPECT_STREQ(fetch(), "new");
  }
}

// A Python TLS server: its page names the server name the client sent and the protocol it chose by ALPN;
// /cut ends a body without length by closing the TCP connection without a close notify; /slow never finishes
// the handshake, sending a byte every 4 s.
const char* k_py_tls = R"PY(import socket, ssl, sys, threading, time
from peerlib import read_head, serve_forever
port, cert, key, slow = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)
ctx.set_alpn_protocols(['h2', 'http/1.1'])
seen = {}
def sni(sock, name, c):
    seen[id(sock)] = name
ctx.sni_callback = sni
def handle(c):
    try:
        s = ctx.wrap_socket(c, server_side=True)
        got = read_head(s)
        if got is None:
            return
        path = got[0].split(b' ')[1]
        if path == b'/cut':
            s.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\npart of it')
            socket.socket.shutdown(s, socket.SHUT_RDWR)
            return
        body = ('sni=%s alpn=%s' % (seen.get(id(s)), s.selected_alpn_protocol())).encode()
        s.sendall(b'HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: %d\r\n\r\n' % len(body) + body)
        s.unwrap()
    except (OSError, ssl.SSLError):
        pass
    finally:
        c.close()
def drip(c):
    try:
        c.recv(4096)
        while True:
            c.sendall(b'\x16')
            time.sleep(4)
    except OSError:
        pass
    finally:
        c.close()
threading.Thread(target=serve_forever, args=(slow, drip), daemon=True).start()
time.sleep(0.2)
serve_forever(port, handle)
)PY";

TEST_F(Tls, ServerNameAlpnCloseWithoutNotifyAndStop) {
  const int port = kvt::free_port(), slow = kvt::free_port();
  kvt::Proc p;
  ASSERT_TRUE(kvt::spawn_script(p, kvt::tmpdir("pytls"), "tls.py", k_py_tls, port,
                                {g_dir + "/ipsan.crt", g_dir + "/ipsan.key", std::to_string(slow)}));
  // No server name for an IP host, "http/1.1" by ALPN.
  FetchResult f;
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(http_get(zone_, (base + "/").c_str(), &f, 0, nullptr, nullptr), 1) << f.error;
  EXPECT_EQ(std::string(f.body, f.length), "sni=None alpn=http/1.1");
  // A TCP close is no end of the body: without close notify it may be cut anywhere.
  ASSERT_EQ(http_get(zone_, (base + "/cut").c_str(), &f, 0, nullptr, nullptr), 1) << f.error;
  EXPECT_EQ(std::string(f.body, f.length), "part of it");
  // http_get still returns 1 and hands over the bytes that came, so the return value alone does
  // not prove a whole body; truncated and the error text carry that.
  EXPECT_EQ(f.truncated, 1);
  EXPECT_STREQ(f.error, "Polaczenie przerwane");

  // Stop a second into a handshake that crawls ends it within 100 ms.
  using Steady = std::chrono::steady_clock;
  // Static, because a lambda turned into a plain callback pointer cannot capture a local variable.
  // It is assigned separately so that a repeated run starts from the current time.
  static Steady::time_point t0;
  t0 = Steady::now();
  net_stop_fn = [](void*) { return Steady::now() - t0 >= std::chrono::seconds(1) ? 1 : 0; };
  char err[160];
  EXPECT_EQ(net_open("127.0.0.1", slow, 1, err, sizeof err), nullptr);
  // Milliseconds past the moment Stop became true. A negative value would mean that the connect
  // ended for some other reason before it.
  const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - t0).count() - 1000;
  // Once its second has passed this callback keeps answering 1, so leaving it set would abort the
  // connects of later tests.
  net_stop_fn = nullptr;
  EXPECT_STREQ(err, "Przerwano");
  EXPECT_GE(late, 0);
  // The server sends one byte every 4 s, so a handshake that looked at Stop only when data arrived
  // would be far beyond this limit.
  EXPECT_LT(late, 100);
}

TEST_F(Tls, NginxServesTheRootPage) {
  // nginx often sits in /usr/sbin, which need not be in an ordinary user's PATH, so that place is
  // tried too. A machine without it skips the test instead of failing.
  if (!kvt::have("nginx") && access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx missing";
  const std::string nd = kvt::tmpdir("nginx");
  const int port = kvt::free_port();
  const std::string d = g_dir + "/";
  kvt::Proc p;
  // The text opens one server block but ends with two closing braces; the second closes a block
  // that spawn_nginx opens around it.
  ASSERT_TRUE(kvt::spawn_nginx(p, nd,
                               "types { text/html html; }\n"
                               "server { listen 127.0.0.1:" + std::to_string(port) + " ssl; ssl_certificate " + d +
                                   "good.crt; ssl_certificate_key " + d + "good.key; root " + g_dir + "/www; } }\n",
                               port));
  const std::string u = "https://localhost:" + std::to_string(port) + "/";
  // The pool is not flushed between the two rounds, so the second request may go over the
  // connection the first one left and must give the same page.
  for (int i = 0; i < 2; i++) {
    FetchResult r;
    ASSERT_EQ(http_get(zone_, u.c_str(), &r, 0, nullptr, nullptr), 1) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_STREQ(r.content_type, "text/html");
    EXPECT_EQ(std::string(r.body, r.length), page());
  }
  http_pool_flush();
}

TEST_F(Tls, NginxWithRsaAndTls12OnlyServesThePage) {
  if (!kvt::have("nginx") && access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx missing";
  const std::string nd = kvt::tmpdir("nginx12");
  const int port = kvt::free_port();
  const std::string d = g_dir + "/";
  kvt::Proc p;
  // Allowing only TLS 1.2 together with the RSA certificate makes this server take the RSA-signed
  // key exchange, which the previous test with its EC key does not reach.
  ASSERT_TRUE(kvt::spawn_nginx(p, nd,
                               "types { text/html html; }\n"
                               "server { listen 127.0.0.1:" + std::to_string(port) + " ssl; ssl_protocols TLSv1.2; "
                                   "ssl_certificate " + d + "rsagood.crt; ssl_certificate_key " + d +
                                   "rsagood.key; root " + g_dir + "/www; } }\n",
                               port));
  FetchResult r;
  ASSERT_EQ(http_get(zone_, ("https://localhost:" + std::to_string(port) + "/").c_str(), &r, 0, nullptr, nullptr), 1)
      << r.error;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(std::string(r.body, r.length), page());
  http_pool_flush();
}

// AES-GCM as the records use it: one call over a whole buffer takes the library's eight-block path where the
// processor has AES-NI, sixteen bytes a call never does; both, and OpenSSL through Python, must give the same
// ciphertext and tag, and decryption must take the tag back.
TEST(TlsGcm, BulkPathAgreesWithBlockByBlockAndOpenssl) {
  ASSERT_EQ(mbedtls_gcm_self_test(0), 0);
  std::string script =
      "import sys\nfrom cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
      "k, iv, aad, pt = (bytes.fromhex(a) for a in sys.stdin.read().split(','))\n"
      "print(AESGCM(k).encrypt(iv, pt, aad).hex())\n";
  // The comparison with OpenSSL needs Python's cryptography module. Without it that part is left
  // out, and the two library paths are still compared with each other.
  const bool have_py = kvt::run({kvt::python(), "-c", "import cryptography"}) == 0;
  // A fixed seed makes every run use the same keys and data, so a failure can be repeated. The
  // product wraps at 32 bits and each byte comes from bits 16 to 23: the first step from 99 gives
  // 1873839200, and so the byte 0xb0.
  uint32_t seed = 99;
  auto rnd = [&](size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = (uint8_t)((seed = seed * 1103515245 + 12345) >> 16);
    return v;
  };
  auto hex = [](const std::vector<uint8_t>& v) {
    std::string h;
    char b[3];
    for (uint8_t c : v) {
      snprintf(b, sizeof b, "%02x", c);
      h += b;
    }
    return h;
  };
  // The lengths sit on and beside the edges of a 16-byte block and of eight blocks (128 bytes),
  // where a bulk path hands over to the code for the rest. 0 leaves a tag over the additional data
  // alone, and 16384 + 5 goes past the plaintext limit of a TLS record.
  for (int keybits : {128, 256})
    for (size_t len : {0, 15, 16, 127, 128, 129, 255, 256, 1000, 16384 + 5}) {
      SCOPED_TRACE(std::to_string(keybits) + " bits, " + std::to_string(len) + " bytes");
      std::vector<uint8_t> key = rnd(keybits / 8), iv = rnd(12), aad = rnd(13), pt = rnd(len);
      std::vector<uint8_t> whole(len), pieces(len), back(len);
      uint8_t tag1[16], tag2[16];
      mbedtls_gcm_context g;
      mbedtls_gcm_init(&g);
      ASSERT_EQ(mbedtls_gcm_setkey(&g, MBEDTLS_CIPHER_ID_AES, key.data(), (unsigned)keybits), 0);
      ASSERT_EQ(mbedtls_gcm_crypt_and_tag(&g, MBEDTLS_GCM_ENCRYPT, len, iv.data(), 12, aad.data(), aad.size(),
                                          pt.data(), whole.data(), 16, tag1),
                0);
      // starts, update_ad, update and finish must come in this order. The same context and key
      // serve again, since starts begins a new message with the IV it is given.
      ASSERT_EQ(mbedtls_gcm_starts(&g, MBEDTLS_GCM_ENCRYPT, iv.data(), 12), 0);
      ASSERT_EQ(mbedtls_gcm_update_ad(&g, aad.data(), aad.size()), 0);
      for (size_t at = 0; at < len; at += 16) {
        // The last piece may be short: 129 bytes make eight calls of 16 and one of 1. With len 0
        // the loop does not run at all.
        size_t n = len - at < 16 ? len - at : 16, got = 0;
        ASSERT_EQ(mbedtls_gcm_update(&g, pt.data() + at, n, pieces.data() + at, n, &got), 0);
      }
      size_t fin = 0;
      ASSERT_EQ(mbedtls_gcm_finish(&g, nullptr, 0, &fin, tag2, 16), 0);
      EXPECT_EQ(whole, pieces);
      EXPECT_EQ(memcmp(tag1, tag2, 16), 0);
      ASSERT_EQ(mbedtls_gcm_auth_decrypt(&g, len, iv.data(), 12, aad.data(), aad.size(), tag1, 16, whole.data(),
                                         back.data()),
                0);
      EXPECT_EQ(back, pt);
      if (len > 0) {
        // One flipped ciphertext bit must make the tag check fail. The bit is flipped back
        // afterwards because whole is compared with OpenSSL's output below. An empty message has
        // no byte to change.
        whole[len / 2] ^= 1;
        EXPECT_NE(mbedtls_gcm_auth_decrypt(&g, len, iv.data(), 12, aad.data(), aad.size(), tag1, 16, whole.data(),
                                           back.data()),
                  0);
        whole[len / 2] ^= 1;
      }
      mbedtls_gcm_free(&g);
      if (have_py) {
        std::string out;
        // The four values travel as hex separated by commas; an empty plaintext is an empty last
        // field, so the script still unpacks four.
        ASSERT_EQ(kvt::run({kvt::python(), "-c", script}, &out,
                           hex(key) + "," + hex(iv) + "," + hex(aad) + "," + hex(pt)),
                  0);
        // AESGCM returns the ciphertext with the 16-byte tag behind it, so the expected value is
        // joined the same way.
        std::vector<uint8_t> ct = whole;
        ct.insert(ct.end(), tag1, tag1 + 16);
        EXPECT_EQ(out.substr(0, out.find('\n')), hex(ct));
      }
    }
}

TEST(TlsBundle, SizesAndBrokenEntries) {
  kvt::root();
  const std::string d = kvt::tmpdir("bundles");
  ASSERT_EQ(system(("mkdir -p '" + kvt::root() + "/ENVARC'").c_str()), 0);
  mbedtls_x509_crt chain;
  mbedtls_x509_crt_init(&chain);
  kvt::write_file(kvt::root() + "/ENVARC/empty.crt", "");
  // A negative result means the bundle could not be used. Broken entries beside a good one give a
  // positive result instead, as the last case shows, so callers have to test the sign and not
  // compare with 0.
  EXPECT_LT(tls_read_ca("ENVARC:empty.crt", &chain), 0);
  // 4194304 bytes are 4 MiB.
  kvt::write_file(kvt::root() + "/ENVARC/huge.crt", std::string(4194304, 'x'));
  EXPECT_LT(tls_read_ca("ENVARC:huge.crt", &chain), 0);
  EXPECT_LT(tls_read_ca("ENVARC:missing.crt", &chain), 0);
  // make_ca writes into g_dir, so it is pointed at this test's folder first.
  g_dir = d;
  ASSERT_TRUE(make_ca("ca"));
  std::string ca;
  ASSERT_TRUE(kvt::read_file(d + "/ca.crt", ca));
  kvt::write_file(kvt::root() + "/ENVARC/mixed.crt",
                  "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n" + ca);
  EXPECT_EQ(tls_read_ca("ENVARC:mixed.crt", &chain), 1);  // one entry failed, the CA loaded
  mbedtls_x509_crt_free(&chain);
}

}  // namespace
