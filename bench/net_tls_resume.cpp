// 100 sequential fetches of a small page from nginx over HTTPS, each on a connection of its own: with session
// resumption (the second and later fetches resume the first one's session) and without (every fetch pays a full
// handshake). One benchmark iteration is the 100 fetches.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "base/zone.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "net/tls_aros.h"

#include "bench/bench_proc.h"

namespace {

using kvbench::free_port;
using kvbench::listening;
using kvbench::run;
using kvbench::spawn;
using kvbench::write_file;

// The benchmarks time connection set-up by making many small fetches from a local nginx, which a
// static Peer starts on first use and stops at process exit. Peer first builds a temporary
// directory with a hosts file, a throwaway CA and a server certificate, then waits for the port to
// open. fetches() closes pooled connections after each fetch and controls resumption only by when
// it calls tls_forget_sessions(). Both variants share the same server and page.
constexpr int kFetches = 100;

struct Peer {
  std::string dir;
  int port = 0;
  pid_t nginx = -1;
  bool ok = false;

  Peer() {
    // mkdtemp() rewrites the X characters in place, so the template must be a writable array.
    char tmpl[] = "/tmp/kvbench.XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", dir.c_str(), 1);
    write_file(dir + "/hosts", "127.0.0.1 localhost\n");
    const std::string d = dir + "/";
    mkdir((d + "www").c_str(), 0755);
    mkdir((d + "ENVARC").c_str(), 0755);
    mkdir((d + "ENVARC/SYS").c_str(), 0755);
    mkdir((d + "ENVARC/SYS/Certificates").c_str(), 0755);
    write_file(d + "www/index.html", "<!DOCTYPE html><title>small</title><p>" + std::string(2000, 'x') + "</p>\n");
    // The URL names localhost, so the certificate must too. openssl x509 -req does not by default
    // copy extensions from the request, hence the separate file.
    write_file(d + "san.ext", "subjectAltName=DNS:localhost\n");
    const std::string ca = d + "ca.crt";
    // The order matters: the CA signs the server request in the last step. The first failure
    // returns with ok still false and nginx at -1, and the destructor still removes the directory.
    if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "ca.key", "-out", ca, "-days", "3", "-subj", "/CN=Bench CA"}) != 0 ||
        run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "srv.key", "-out", d + "srv.csr", "-subj", "/CN=localhost"}) != 0 ||
        run({"openssl", "x509", "-req", "-in", d + "srv.csr", "-CA", ca, "-CAkey", d + "ca.key", "-CAcreateserial",
             "-days", "3", "-extfile", d + "san.ext", "-out", d + "srv.crt"}) != 0)
      return;
    run({"cp", ca, d + "ENVARC/SYS/Certificates/ca-bundle.crt"});
    port = free_port();
    // nginx resumes TLS 1.3 sessions by tickets, TLS 1.2 ones by tickets or its session cache.
    write_file(d + "nginx.conf",
               "daemon off; master_process off; worker_processes 1; pid " + d + "nginx.pid;\nerror_log " + d +
                   "error.log;\nevents { worker_connections 64; }\nhttp { access_log off;\n"
                   "client_body_temp_path " + d + "b; proxy_temp_path " + d + "p; fastcgi_temp_path " + d +
                   "f; uwsgi_temp_path " + d + "u; scgi_temp_path " + d + "s;\n"
                   "server { listen 127.0.0.1:" + std::to_string(port) + " ssl; ssl_certificate " + d +
                   "srv.crt; ssl_certificate_key " + d + "srv.key; ssl_session_cache shared:s:1m; root " + d +
                   "www; } }\n");
    // With daemon and master_process off, nginx stays in the spawned process, so this pid is the
    // one to signal and wait for.
    nginx = spawn({"/usr/sbin/nginx", "-p", dir, "-c", d + "nginx.conf"});
    // Polls every 20 ms for up to about 4 s and stops as soon as the port answers.
    for (int i = 0; i < 200 && !listening(port); i++) usleep(20000);
    ok = listening(port);
  }
  ~Peer() {
    // The guard is essential: kill() with pid -1 would signal every process the user may signal.
    // Waiting for the exit also keeps nginx from using the directory while it is removed.
    if (nginx > 0) {
      kill(nginx, SIGTERM);
      waitpid(nginx, nullptr, 0);
    }
    run({"rm", "-rf", dir});
  }
};

Peer& peer() {
  static Peer p;
  return p;
}

void fetches(benchmark::State& st, bool resume) {
  Peer& p = peer();
  if (!p.ok) {
    st.SkipWithError("no nginx peer");
    return;
  }
  Zone* z = zone_create("bench", 0);
  const std::string url = "https://localhost:" + std::to_string(p.port) + "/";
  for (auto _ : st) {
    // Every iteration starts without a session, so the resumed variant makes one full handshake
    // and can resume for the other 99.
    tls_forget_sessions();
    for (int i = 0; i < kFetches; i++) {
      if (!resume) tls_forget_sessions();
      FetchResult r;
      if (!http_get(z, url.c_str(), &r, 0, nullptr, nullptr) || r.status != 200) {
        st.SkipWithError(r.error[0] ? r.error : "fetch failed");
        break;
      }
      // The body was allocated from z; freeing it here keeps the pages from piling up over 300
      // fetches.
      zone_free(r.body);
      http_pool_flush();  // a new connection, and so a new handshake, for every fetch
    }
  }
  // A rate over wall time, because of UseRealTime() below: 300 fetches in 1.5 s would show as 200
  // per second.
  st.counters["fetches"] = benchmark::Counter(double(kFetches) * double(st.iterations()), benchmark::Counter::kIsRate);
  zone_destroy(z);
}

void BM_HundredFetchesResumed(benchmark::State& st) { fetches(st, true); }
void BM_HundredFetchesFullHandshakes(benchmark::State& st) { fetches(st, false); }

BENCHMARK(BM_HundredFetchesResumed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_HundredFetchesFullHandshakes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
