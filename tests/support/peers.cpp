#include "support/peers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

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

def tls_get(ctx, c):
    try:
        s = ctx.wrap_socket(c, server_side=True)
    except Exception:
        c.close(); return None
    got = read_head(s)
    if got is None:
        s.close(); return None
    return s, got[0].decode('latin-1').split(' ')[1]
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


namespace {

std::string ice_secret() {
  std::string s;
  read_file("/proc/sys/kernel/random/uuid", s);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.size() >= 13 ? s.substr(0, 8) + s.substr(9, 4) : "kvtest";
}

}  // namespace

Icecast::~Icecast() {
  feeds.clear();
  server.stop();
  if (!logdir.empty()) run({"rm", "-rf", logdir});
}

bool Icecast::start() {
  dir = tmpdir("icecast");
  // icecast2 refuses to run as root unless it changes owner; its log folder must then be the new owner's too.
  char tmpl[] = "/tmp/kv-icecast-XXXXXX";
  if (!mkdtemp(tmpl)) return false;
  logdir = tmpl;
  chmod(tmpl, 0777);
  src_pw = ice_secret();
  admin_pw = ice_secret();
  const bool root = getuid() == 0;
  // A port can be taken between its choice and icecast2's bind: such a start is tried again on another.
  for (int attempt = 0; attempt < 3; attempt++) {
    port = free_port();
    const std::string config =
        "<icecast><limits><clients>20</clients><sources>4</sources><burst-size>65535</burst-size></limits>"
        "<authentication><source-password>" + src_pw + "</source-password><admin-user>admin</admin-user>"
        "<admin-password>" + admin_pw + "</admin-password></authentication><hostname>localhost</hostname>"
        "<listen-socket><port>" + std::to_string(port) + "</port><bind-address>127.0.0.1</bind-address>"
        "</listen-socket><paths><basedir>/usr/share/icecast2</basedir><logdir>" + logdir + "</logdir>"
        "<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>"
        "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>3</loglevel>"
        "</logging><security><chroot>0</chroot>" +
        std::string(root ? "<changeowner><user>nobody</user><group>nogroup</group></changeowner>" : "") +
        "</security></icecast>\n";
    if (!write_file(dir + "/icecast.xml", config)) return false;
    if (spawn_server(server, {"icecast2", "-c", dir + "/icecast.xml"}, port)) return true;
    std::string log;
    read_file(logdir + "/error.log", log);
    fprintf(stderr, "icecast2 did not start on %d:\n%s\n", port, log.c_str());
  }
  return false;
}

bool Icecast::feed(const std::string& file, const std::string& mount, const std::vector<std::string>& codec,
                   const std::string& type, const std::string& name) {
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", file};
  argv.insert(argv.end(), codec.begin(), codec.end());
  const std::string ice = "icecast://source:" + src_pw + "@127.0.0.1:" + std::to_string(port) + mount;
  for (const std::string& a : {std::string("-content_type"), type, std::string("-ice_name"), name, ice})
    argv.push_back(a);
  feeds.emplace_back();
  Proc& p = feeds.back();
  std::vector<char*> av;
  for (std::string& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  p.pid = fork();
  if (p.pid == 0) {
    execvp(av[0], av.data());
    _exit(127);
  }
  if (p.pid < 0) return false;
  for (int i = 0; i < 600; i++) {
    std::string status;
    run({"curl", "-s", url("/status-json.xsl")}, &status);
    if (status.find(mount + "\"") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool Icecast::set_title(const std::string& mount, const std::string& song_query) const {
  std::string out;
  run({"curl", "-s", "-u", "admin:" + admin_pw,
       url("/admin/metadata?mount=" + mount + "&mode=updinfo&song=" + song_query)},
      &out);
  return out.find("successful") != std::string::npos;
}

namespace {

// The packer behind UpdateSite::zip: argv[1] the output, argv[2] the description.
const char* k_zipper = R"PY(import sys, zipfile, warnings, struct
warnings.simplefilter('ignore')
out, desc = sys.argv[1], open(sys.argv[2]).read().split('\n')
def content(c, name):
    if c.startswith('exe:'):
        n = int(c[4:]); return (b'\x7fELF' + name.encode() + b'-' * n)[:n]
    if c.startswith('hunk:'):
        n = int(c[5:]); return (b'\x00\x00\x03\xf3' + b'h' * n)[:n]
    if c.startswith('icon:'):
        b = bytearray(b'\xe3\x10' + bytes(78)); b[58:66] = c[5:].encode()[:8].ljust(8, b'.'); return bytes(b)
    if c.startswith('data:'):
        return bytes((i * 7) & 255 for i in range(int(c[5:])))
    return c.encode()
badcrc, cut = False, None
with zipfile.ZipFile(out, 'w') as z:
    for line in desc:
        if not line: continue
        if line == 'badcrc': badcrc = True; continue
        if line.startswith('cut:'): cut = int(line[4:]); continue
        m, name, c = line.split('\t')
        zi = zipfile.ZipInfo(name)
        zi.compress_type = zipfile.ZIP_DEFLATED if m == 'd' else zipfile.ZIP_STORED
        z.writestr(zi, b'' if name.endswith('/') else content(c, name))
data = bytearray(open(out, 'rb').read())
if badcrc:
    cd = data.rfind(b'PK\x01\x02')
    data[cd + 16] ^= 0xFF
if cut is not None:
    data = data[:cut]
open(out, 'wb').write(bytes(data))
)PY";

}  // namespace


bool UpdateSite::start(const std::string& https_locations, int plain_port) {
  dir = tmpdir("update");
  const std::string d = dir + "/";
  if (!test_cert(dir, "Korvane Test CA", "localhost", "svc")) return false;
  for (const char* k : {"sign", "other"}) {
    if (run({"openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", d + k + ".key"}) != 0 ||
        run({"openssl", "ec", "-in", d + k + ".key", "-pubout", "-out", d + k + ".pub"}) != 0)
      return false;
  }
  if (!read_file(d + "sign.pub", sign_pub)) return false;
  const std::string certs = root() + "/ENVARC/SYS/Certificates";
  if (run({"mkdir", "-p", certs, d + "www/r"}) != 0) return false;
  std::string ca;
  if (!read_file(d + "ca.crt", ca) || !write_file(certs + "/ca-bundle.crt", ca)) return false;
  if (!write_file(d + "zipper.py", k_zipper)) return false;
  port = free_port();
  plain = plain_port ? plain_port : free_port();
  const std::string p = std::to_string(port), q = std::to_string(plain);
  if (!spawn_nginx(server, tmpdir("nginx"),
                   "types { application/zip zip; }\n default_type application/octet-stream;\n"
                   "server { listen 127.0.0.1:" + p + " ssl; ssl_certificate " + d + "svc.crt; ssl_certificate_key " +
                       d + "svc.key; root " + d + "www;\n" + https_locations + "}\n"
                       "server { listen 127.0.0.1:" + q + "; root " + d + "www; } }\n",
                   port))
    return false;
  base = "https://localhost:" + p;
  return true;
}

std::string UpdateSite::zip(const std::string& name, const std::string& desc) const {
  const std::string d = dir + "/";
  write_file(d + "desc", desc);
  std::string s;
  if (run({python(), d + "zipper.py", d + "www/" + name, d + "desc"}) != 0) return s;
  read_file(d + "www/" + name, s);
  return s;
}

bool UpdateSite::sign(const std::string& name, const std::string& version, const std::string& key,
                      const std::string& url) const {
  const std::string d = dir + "/", file = d + "www/" + name;
  std::string pkg, sum;
  if (!read_file(file, pkg) || run({"openssl", "dgst", "-sha256", "-r", file}, &sum) != 0 || sum.size() < 64)
    return false;
  const std::string man = "korvane-update 1\nversion " + version + "\nurl " + (url.empty() ? base + "/" + name : url) +
                          "\nsize " + std::to_string(pkg.size()) + "\nsha256 " + sum.substr(0, 64) + "\n";
  return write_file(file + ".manifest", man) &&
         run({"openssl", "dgst", "-sha256", "-sign", d + key + ".key", "-out", file + ".manifest.sig",
              file + ".manifest"}) == 0;
}

std::string UpdateSite::version_file(const std::string& name, const std::string& version,
                                     const std::string& pkg) const {
  write_file(dir + "/www/" + name, version + "\n" + pkg + "\nZmiany\n");
  return base + "/" + name;
}

}  // namespace kvt
