#include "support/peers.h"

#include <algorithm>
#include <filesystem>

namespace kvt {

namespace {

const char* k_peerlib = R"PY(import fcntl, os, socket, struct, termios, threading, time

def serve_forever(port, handler, backlog=16, with_addr=False):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(('127.0.0.1', port))
    s.listen(backlog)
    while True:
        c, a = s.accept()
        threading.Thread(target=handler, args=(c, a) if with_addr else (c,), daemon=True).start()

def read_head(c, buf=b'', step=65536):
    while b'\r\n\r\n' not in buf:
        d = c.recv(step)
        if not d:
            return None
        buf += d
    head, _, rest = buf.partition(b'\r\n\r\n')
    return head, rest

def read_request(c, buf):
    got = read_head(c, buf)
    if got is None:
        return None
    head, rest = got
    n = 0
    for line in head.split(b'\r\n')[1:]:
        k, _, v = line.partition(b':')
        if k.strip().lower() == b'content-length':
            n = int(v.strip())
    while len(rest) < n:
        d = c.recv(65536)
        if not d:
            return None
        rest += d
    return head, head + b'\r\n\r\n' + rest[:n], rest[n:]

def drained(c):
    while struct.unpack('i', fcntl.ioctl(c, termios.TIOCOUTQ, b'\0\0\0\0'))[0]:
        time.sleep(0.001)

def mark(path, text=''):
    with open(path + '.tmp', 'w') as f:
        f.write(text)
    os.rename(path + '.tmp', path)
)PY";

}  // namespace

bool spawn_nginx(Proc& p, const std::string& dir, const std::string& http_rest, int port) {
  const std::string& nd = dir;
  if (!write_file(nd + "/nginx.conf",
                  "daemon off; master_process off; worker_processes 1; pid " + nd + "/nginx.pid;\n"
                  "error_log " + nd + "/error.log;\nevents { worker_connections 64; }\n"
                  "http { access_log off; client_body_temp_path " + nd + "/b; proxy_temp_path " + nd + "/p;\n"
                  "fastcgi_temp_path " + nd + "/f; uwsgi_temp_path " + nd + "/u; scgi_temp_path " + nd + "/s;\n" +
                  http_rest))
    return false;
  return spawn_server(p, {"/usr/sbin/nginx", "-p", nd, "-c", nd + "/nginx.conf"}, port);
}

bool spawn_script(Proc& p, const std::string& dir, const std::string& name, const char* script, int port,
                  const std::vector<std::string>& extra) {
  const std::string path = dir + "/" + name;
  if (!write_file(path, script) || !write_file(dir + "/peerlib.py", k_peerlib)) return false;
  std::vector<std::string> argv = {python(), path, std::to_string(port)};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return spawn_server(p, argv, port);
}

bool test_cert(const std::string& dir, const std::string& cn, const std::string& host, const std::string& stem) {
  const std::string d = dir + "/", k = d + stem, first = host.substr(0, host.find(','));
  std::string san;
  for (size_t a = 0; a < host.size();) {
    const size_t e = std::min(host.find(',', a), host.size());
    san += (san.empty() ? "DNS:" : ",DNS:") + host.substr(a, e - a);
    a = e + 1;
  }
  write_file(k + ".ext", "subjectAltName=" + san + "\n");
  return run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", d + "ca.key", "-out", d + "ca.crt", "-days", "30", "-subj", "/CN=" + cn}) == 0 &&
         run({"openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
              "-keyout", k + ".key", "-out", k + ".csr", "-subj", "/CN=" + first}) == 0 &&
         run({"openssl", "x509", "-req", "-in", k + ".csr", "-CA", d + "ca.crt", "-CAkey", d + "ca.key",
              "-CAcreateserial", "-days", "30", "-extfile", k + ".ext", "-out", k + ".crt"}) == 0;
}

bool localhost_tls(const std::string& dir, const std::string& cn) {
  const std::string& d = dir;
  write_file(root() + "/hosts", "127.0.0.1 localhost\n");
  if (!test_cert(dir, cn, "localhost", "srv")) return false;
  std::string ca;
  if (!read_file(d + "/ca.crt", ca)) return false;
  std::error_code ec;
  std::filesystem::create_directories(root() + "/ENVARC/SYS/Certificates", ec);
  return write_file(root() + "/ENVARC/SYS/Certificates/ca-bundle.crt", ca);
}

}  // namespace kvt
