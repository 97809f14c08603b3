// TLS against real servers on loopback: a test CA and server certificates made with openssl at test time,
// served by openssl s_server (TLS 1.2, and TLS 1.3 with session tickets) and nginx. A good chain works; a
// certificate for another host, one from an unknown CA and an expired one are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/lang.h"
#include "base/zone.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "net/tls_aros.h"
#include "support/kvtest.h"
#include "support/peers.h"

#include <mbedtls/x509_crt.h>

namespace {

std::string g_dir;

bool ssl(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"openssl"};
  a.insert(a.end(), args.begin(), args.end());
  return kvt::run(a) == 0;
}

// A key and a certificate for name, signed by the CA in ca_stem (or self-signed when empty).
bool make_cert(const std::string& stem, const std::string& san, const std::string& ca_stem) {
  const std::string d = g_dir + "/";
  kvt::write_file(d + stem + ".ext", "subjectAltName=" + san + "\n");
  if (!ssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
            d + stem + ".key", "-out", d + stem + ".csr", "-subj", "/CN=" + stem}))
    return false;
  if (ca_stem.empty())
    return ssl({"x509", "-req", "-in", d + stem + ".csr", "-signkey", d + stem + ".key", "-days", "30",
                "-extfile", d + stem + ".ext", "-out", d + stem + ".crt"});
  return ssl({"x509", "-req", "-in", d + stem + ".csr", "-CA", d + ca_stem + ".crt", "-CAkey", d + ca_stem + ".key",
              "-CAcreateserial", "-days", "30", "-extfile", d + stem + ".ext", "-out", d + stem + ".crt"});
}

bool make_ca(const std::string& stem) {
  const std::string d = g_dir + "/";
  return ssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              d + stem + ".key", "-out", d + stem + ".crt", "-days", "30", "-subj", "/CN=Korvane Test " + stem});
}

// A certificate for localhost from the CA whose validity ended years ago.
bool make_expired() {
  const std::string d = g_dir + "/";
  kvt::write_file(d + "index.txt", "");
  kvt::write_file(d + "serial", "1000\n");
  kvt::write_file(d + "ca.cnf", "[ca]\ndefault_ca=d\n[d]\ndatabase=" + d + "index.txt\nnew_certs_dir=" + g_dir +
                                    "\nserial=" + d + "serial\ndefault_md=sha256\npolicy=p\nunique_subject=no\n"
                                    "[p]\ncommonName=supplied\n");
  kvt::write_file(d + "expired.ext", "subjectAltName=DNS:localhost\n");
  return ssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              d + "expired.key", "-out", d + "expired.csr", "-subj", "/CN=expired"}) &&
         ssl({"ca", "-batch", "-config", d + "ca.cnf", "-cert", d + "ca.crt", "-keyfile", d + "ca.key", "-in",
              d + "expired.csr", "-out", d + "expired.crt", "-startdate", "20200101000000Z", "-enddate",
              "20200201000000Z", "-extfile", d + "expired.ext"});
}

std::string page() {
  std::string s = "<html><body>";
  for (int i = 0; i < 5000; i++) s += char(' ' + (i * 7919) % 95);
  return s + "</body></html>\n";
}

class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
    g_dir = kvt::tmpdir("tls");
    ASSERT_TRUE(make_ca("ca") && make_ca("other"));
    ASSERT_TRUE(make_cert("good", "DNS:localhost", "ca"));
    ASSERT_TRUE(make_cert("wronghost", "DNS:other.example", "ca"));
    ASSERT_TRUE(make_cert("unknown", "DNS:localhost", "other"));
    ASSERT_TRUE(make_expired());
    // The CA bundle where the TLS layer looks first, with a broken entry ahead of the CA.
    const std::string certs = kvt::root() + "/ENVARC/SYS/Certificates";
    ASSERT_EQ(system(("mkdir -p '" + certs + "'").c_str()), 0);
    std::string ca;
    ASSERT_TRUE(kvt::read_file(g_dir + "/ca.crt", ca));
    kvt::write_file(certs + "/ca-bundle.crt",
                    "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n" + ca);
    mkdir((g_dir + "/www").c_str(), 0755);
    kvt::write_file(g_dir + "/www/index.html", page());
  }
  static void TearDownTestSuite() { net_cleanup(); }
  void SetUp() override { zone_ = zone_create("tls", 0); }
  void TearDown() override { zone_destroy(zone_); }

  // openssl s_server with cert stem on a fresh port, serving files of the www folder.
  bool s_server(kvt::Proc& p, const std::string& stem, const std::string& version, int* port) {
    *port = kvt::free_port();
    const std::string d = g_dir + "/";
    if (chdir((g_dir + "/www").c_str()) != 0) return false;
    return kvt::spawn_server(p, {"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(*port),
                                 "-cert", d + stem + ".crt", "-key", d + stem + ".key", version, "-WWW"},
                             *port);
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

TEST_F(Tls, CloseNotifyReadsAsTheEnd) {
  kvt::Proc p;
  int port = 0;
  ASSERT_TRUE(s_server(p, "good", "-tls1_3", &port));
  char err[128];
  NetConn* c = net_open("localhost", port, 1, err, sizeof err);
  ASSERT_NE(c, nullptr) << err;
  const char req[] = "GET /index.html HTTP/1.0\r\n\r\n";
  ASSERT_EQ(net_write(c, req, int(sizeof req - 1)), int(sizeof req - 1));
  std::string got;
  char buf[4096];
  int k;
  while ((k = net_read(c, buf, sizeof buf)) > 0) got.append(buf, size_t(k));
  EXPECT_EQ(k, 0);  // the peer's close notify, not an error
  EXPECT_EQ(got.substr(got.size() - page().size()), page());
  net_close(c);
}

TEST_F(Tls, BadCertificatesAreRefused) {
  for (const char* stem : {"wronghost", "unknown", "expired"}) {
    kvt::Proc p;
    int port = 0;
    ASSERT_TRUE(s_server(p, stem, "-tls1_3", &port));
    char err[128];
    EXPECT_EQ(net_open("localhost", port, 1, err, sizeof err), nullptr) << stem;
    EXPECT_STREQ(err, "Blad TLS z localhost") << stem;
    FetchResult r;
    const std::string u = "https://localhost:" + std::to_string(port) + "/index.html";
    EXPECT_EQ(http_get(zone_, u.c_str(), &r, 0, nullptr, nullptr), 0) << stem;
    EXPECT_STREQ(r.error, "Blad TLS z localhost") << stem;
  }
}

TEST_F(Tls, NginxServesTheRootPage) {
  if (!kvt::have("nginx") && access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx missing";
  const std::string nd = kvt::tmpdir("nginx");
  const int port = kvt::free_port();
  const std::string d = g_dir + "/";
  kvt::Proc p;
  ASSERT_TRUE(kvt::spawn_nginx(p, nd,
                               "types { text/html html; }\n"
                               "server { listen 127.0.0.1:" + std::to_string(port) + " ssl; ssl_certificate " + d +
                                   "good.crt; ssl_certificate_key " + d + "good.key; root " + g_dir + "/www; } }\n",
                               port));
  const std::string u = "https://localhost:" + std::to_string(port) + "/";
  for (int i = 0; i < 2; i++) {
    FetchResult r;
    ASSERT_EQ(http_get(zone_, u.c_str(), &r, 0, nullptr, nullptr), 1) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_STREQ(r.content_type, "text/html");
    EXPECT_EQ(std::string(r.body, r.length), page());
  }
  http_pool_flush();
}

TEST(TlsBundle, SizesAndBrokenEntries) {
  kvt::root();
  const std::string d = kvt::tmpdir("bundles");
  ASSERT_EQ(system(("mkdir -p '" + kvt::root() + "/ENVARC'").c_str()), 0);
  mbedtls_x509_crt chain;
  mbedtls_x509_crt_init(&chain);
  kvt::write_file(kvt::root() + "/ENVARC/empty.crt", "");
  EXPECT_LT(tls_read_ca("ENVARC:empty.crt", &chain), 0);
  kvt::write_file(kvt::root() + "/ENVARC/huge.crt", std::string(4194304, 'x'));
  EXPECT_LT(tls_read_ca("ENVARC:huge.crt", &chain), 0);
  EXPECT_LT(tls_read_ca("ENVARC:missing.crt", &chain), 0);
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
