// A 100 MB transfer over loopback from nginx, plain and TLS, read by the HTTP client and by curl.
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

#include "bench/bench_proc.h"

namespace {

using kvbench::free_port;
using kvbench::listening;
using kvbench::run;
using kvbench::spawn;
using kvbench::write_file;

// The benchmarks measure bulk download speed by pulling one generated file from a local nginx that
// serves it on a plain port and a TLS port. A static Peer creates the file, certificates and
// configuration on first use, and its destructor stops the server and deletes the directory.
// korvane() reads the body in this process and checks its length, while curl() starts a program
// for every transfer, so its time includes process start. Both report bytes per second from kSize,
// which must equal the size of the file written.
constexpr uint64_t kSize = 100ull * 1000 * 1000;

struct Peer {
  std::string dir, ca;
  int plain = 0, tls = 0;
  pid_t nginx = -1;
  bool ok = false;

  Peer() {
    char tmpl[] = "/tmp/kvbench.XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", dir.c_str(), 1);
    write_file(dir + "/hosts", "127.0.0.1 localhost\n");
    const std::string d = dir + "/";
    mkdir((d + "www").c_str(), 0755);
    mkdir((d + "ENVARC").c_str(), 0755);
    mkdir((d + "ENVARC/SYS").c_str(), 0755);
    mkdir((d + "ENVARC/SYS/Certificates").c_str(), 0755);
    {
      std::string block(1 << 20, 0);
      uint32_t x = 12345;
      for (char& c : block) c = char((x = x * 1103515245u + 12345u) >> 24);
      FILE* f = fopen((d + "www/data.bin").c_str(), "wb");
      // The 1 MiB block is repeated and the last write is cut to fit: 95 whole blocks make
      // 99614720 bytes, and the 96th write adds the remaining 385280.
      for (uint64_t n = 0; n < kSize; n += block.size()) fwrite(block.data(), 1, std::min<uint64_t>(block.size(), kSize - n), f);
      fclose(f);
    }
    write_file(d + "san.ext", "subjectAltName=DNS:localhost\n");
    ca = d + "ca.crt";
    // Each step uses files from the ones before it, and -nodes leaves the keys without a
    // passphrase so that nginx can start unattended. A failure leaves ok false.
    if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "ca.key", "-out", ca, "-days", "3", "-subj", "/CN=Bench CA"}) != 0 ||
        run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", d + "srv.key", "-out", d + "srv.csr", "-subj", "/CN=localhost"}) != 0 ||
        run({"openssl", "x509", "-req", "-in", d + "srv.csr", "-CA", ca, "-CAkey", d + "ca.key", "-CAcreateserial",
             "-days", "3", "-extfile", d + "san.ext", "-out", d + "srv.crt"}) != 0)
      return;
    run({"cp", ca, d + "ENVARC/SYS/Certificates/ca-bundle.crt"});
    plain = free_port();
    // Nothing has bound the first port yet, so free_port() may return it again; the two servers
    // need different ones.
    do tls = free_port();
    while (tls == plain);
    // Both servers have the same root, so the plain and TLS runs fetch the same file.
    write_file(d + "nginx.conf",
               "daemon off; master_process off; worker_processes 1; pid " + d + "nginx.pid;\nerror_log " + d +
                   "error.log;\nevents { worker_connections 64; }\nhttp { access_log off; sendfile on;\n"
                   "client_body_temp_path " + d + "b; proxy_temp_path " + d + "p; fastcgi_temp_path " + d +
                   "f; uwsgi_temp_path " + d + "u; scgi_temp_path " + d + "s;\n"
                   "server { listen 127.0.0.1:" + std::to_string(plain) + "; root " + d + "www; }\n"
                   "server { listen 127.0.0.1:" + std::to_string(tls) + " ssl; ssl_certificate " + d +
                   "srv.crt; ssl_certificate_key " + d + "srv.key; root " + d + "www; } }\n");
    nginx = spawn({"/usr/sbin/nginx", "-p", dir, "-c", d + "nginx.conf"}, true);
    // Both ports must answer before the wait ends early; after 200 tries of 20 ms it gives up and
    // ok becomes false.
    for (int i = 0; i < 200 && !(listening(plain) && listening(tls)); i++) usleep(20000);
    ok = listening(plain) && listening(tls);
  }
  ~Peer() {
    // nginx is -1 when set-up failed early, and kill() with -1 would reach far more than this
    // server.
    if (nginx > 0) {
      kill(nginx, SIGTERM);
      waitpid(nginx, nullptr, 0);
    }
    run({"rm", "-rf", dir});
  }
  std::string url(bool secure) const {
    return std::string(secure ? "https" : "http") + "://localhost:" + std::to_string(secure ? tls : plain) +
           "/data.bin";
  }
};

Peer& peer() {
  static Peer p;
  return p;
}

void korvane(benchmark::State& st, bool secure) {
  Peer& p = peer();
  if (!p.ok) {
    st.SkipWithError("no nginx peer");
    return;
  }
  Zone* z = zone_create("bench", 0);
  static char buf[65536];
  for (auto _ : st) {
    HttpInfo info;
    // This global is raised only around http_open(), so it does not stay set for other requests.
    http_no_gzip = 1;
    HttpRequest* r = http_open(z, p.url(secure).c_str(), &info);
    http_no_gzip = 0;
    if (!r) {
      st.SkipWithError(info.error);
      break;
    }
    uint64_t got = 0;
    // Both end of data and a negative result end the loop, so only the length check below tells a
    // complete transfer from a broken one.
    for (int k; (k = http_read(r, buf, sizeof buf)) > 0;) got += uint64_t(k);
    http_close(r);
    if (got != kSize) {
      st.SkipWithError("short body");
      break;
    }
  }
  st.SetBytesProcessed(int64_t(st.iterations() * kSize));
  // The pool is flushed only after the loop, so later iterations may find an open connection,
  // whereas curl connects afresh each time. Flushing here keeps connections from carrying over
  // into the next benchmark.
  http_pool_flush();
  zone_destroy(z);
}

void curl(benchmark::State& st, bool secure) {
  Peer& p = peer();
  if (!p.ok) {
    st.SkipWithError("no nginx peer");
    return;
  }
  for (auto _ : st) {
    std::vector<std::string> a = {"curl", "-s", "-o", "/dev/null"};
    // The CA exists only in the temporary directory, so curl must be told about it or it would
    // reject the server.
    if (secure) a.insert(a.end(), {"--cacert", p.ca});
    a.push_back(p.url(secure));
    if (run(a) != 0) {
      st.SkipWithError("curl failed");
      break;
    }
  }
  st.SetBytesProcessed(int64_t(st.iterations() * kSize));
}

void BM_KorvanePlain(benchmark::State& st) { korvane(st, false); }
void BM_CurlPlain(benchmark::State& st) { curl(st, false); }
void BM_KorvaneTls(benchmark::State& st) { korvane(st, true); }
void BM_CurlTls(benchmark::State& st) { curl(st, true); }

// Wall time is used because nginx, and curl in its own runs, work in other processes whose
// processor time would not be counted here. Five iterations move 500 MB.
BENCHMARK(BM_KorvanePlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlPlain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_KorvaneTls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CurlTls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
