// HTTPS streams from nginx with a test CA made by openssl at test time: a chain to the player's CA bundle
// plays, a certificate from an unknown CA is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "support/kvtest.h"
#include "support/peers.h"
#include "tests/pelvaron/player.h"

namespace {

// Serves one file over HTTPS from two local nginx ports whose certificates come from two different
// test CAs, and checks that the player accepts just the one whose CA is in its bundle. The suite's
// setup runs once and its order matters: g_dir comes first because the openssl helpers write
// there, then the CAs, the certificates they sign, the bundle and the server. Both tests then
// share that server.
std::string g_dir;

bool ssl(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"openssl"};
  a.insert(a.end(), args.begin(), args.end());
  return kvt::run(a) == 0;
}

bool make_ca(const std::string& stem) {
  const std::string d = g_dir + "/";
  return ssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              d + stem + ".key", "-out", d + stem + ".crt", "-days", "30", "-subj", "/CN=Pelvaron Test " + stem});
}

// Signs with the key of ca, so make_ca must have run for that stem. The name localhost goes into
// subjectAltName, matching the host in the test addresses.
bool make_cert(const std::string& stem, const std::string& ca) {
  const std::string d = g_dir + "/";
  kvt::write_file(d + stem + ".ext", "subjectAltName=DNS:localhost\n");
  return ssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              d + stem + ".key", "-out", d + stem + ".csr", "-subj", "/CN=" + stem}) &&
         ssl({"x509", "-req", "-in", d + stem + ".csr", "-CA", d + ca + ".crt", "-CAkey", d + ca + ".key",
              "-CAcreateserial", "-days", "30", "-extfile", d + stem + ".ext", "-out", d + stem + ".crt"});
}

class Https : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pvt::start();
    g_dir = kvt::tmpdir("https");
    ASSERT_TRUE(make_ca("ca") && make_ca("other"));
    // Both certificates name localhost and differ in their issuer, so a refusal can't come from a
    // wrong host name.
    ASSERT_TRUE(make_cert("good", "ca") && make_cert("unknown", "other"));
    const std::string certs = kvt::root() + "/ENVARC/SYS/Certificates";
    ASSERT_EQ(system(("mkdir -p '" + certs + "'").c_str()), 0);
    std::string ca;
    ASSERT_TRUE(kvt::read_file(g_dir + "/ca.crt", ca));
    kvt::write_file(certs + "/ca-bundle.crt", ca);
    mkdir((g_dir + "/www").c_str(), 0755);
    // The product wraps at 32 bits and its top byte is kept, so i = 1 gives 0x9E. The bytes are
    // the same in each run, and lost or shifted data would show in the comparison.
    for (int i = 0; i < 60000; i++) body_ += char((i * 2654435761u) >> 24);
    kvt::write_file(g_dir + "/www/s.mp3", body_);
    good_ = kvt::free_port();
    unknown_ = kvt::free_port();
    auto server = [](int port, const char* stem) {
      return "server { listen 127.0.0.1:" + std::to_string(port) + " ssl; ssl_certificate " + g_dir + "/" + stem +
             ".crt; ssl_certificate_key " + g_dir + "/" + stem + ".key; root " + g_dir + "/www; }\n";
    };
    nginx_ = new kvt::Proc();
    // The last brace closes a block that this text does not open itself.
    ASSERT_TRUE(kvt::spawn_nginx(*nginx_, g_dir, "types { audio/mpeg mp3; }\n" + server(good_, "good") +
                                                     server(unknown_, "unknown") + "}\n",
                                 good_));
  }
  static void TearDownTestSuite() {
    stream_close();
    delete nginx_;
  }
  static std::string body_;
  static int good_, unknown_;
  static kvt::Proc* nginx_;
};
std::string Https::body_;
int Https::good_;
int Https::unknown_;
kvt::Proc* Https::nginx_;

TEST_F(Https, VerifiedStreamPlays) {
  ASSERT_EQ(pvt::open("https://localhost:" + std::to_string(good_) + "/s.mp3"), 1) << st.message;
  std::string got;
  ASSERT_TRUE(pvt::drain(&got, 600));
  EXPECT_TRUE(got == body_) << got.size();
}

TEST_F(Https, UnknownCaIsRefused) {
  EXPECT_EQ(pvt::open("https://localhost:" + std::to_string(unknown_) + "/s.mp3"), 0);
  EXPECT_EQ(st.state, RADIO_ERROR);
  // The message names the issuer as the reason, so a server that was merely unreachable would not
  // pass.
  EXPECT_STREQ(st.message, "Nieznany wystawca certyfikatu serwera localhost");
}

}  // namespace
