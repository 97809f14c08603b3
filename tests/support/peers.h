// Test support: loopback peers the network tests share.
#pragma once
#include <string>
#include <vector>

#include "support/kvtest.h"

namespace kvt {

// Starts an unprivileged nginx in dir (its pid, error log and temp paths all under dir) listening as http_rest
// says: http_rest is the rest of the http block after the temp paths, with the closing brace.
bool spawn_nginx(Proc& p, const std::string& dir, const std::string& http_rest, int port);

// Writes a Python script to dir/name and starts it as "python3 dir/name <port> extra...", waiting until it
// listens on port. Beside it goes peerlib.py, which the script may import:
//   serve_forever(port, handler, backlog=16, with_addr=False)  accepts on 127.0.0.1:port, a thread per
//       connection running handler(c) (or handler(c, addr)).
//   read_head(c, buf=b'', step=65536)  reads until the blank line ending a head; returns (head, rest) without
//       the blank line, or None when the peer closed first. step=1 never reads past the head.
//   read_request(c, buf)  reads one request with its Content-Length body; returns (head, raw, rest) where raw
//       is the whole request as sent, or None when the peer closed first.
//   drained(c)  returns once the client's side has acknowledged every byte sent on c: they wait in its
//       receive buffer.
//   mark(path, text='')  writes text to path whole (a temporary file, then a rename), for kvt::wait_file.
//   tls_get(ctx, c)  wraps an accepted connection in the server context ctx and reads a request head; returns
//       (the TLS socket, the request path), or None (the connection closed) when either fails.
bool spawn_script(Proc& p, const std::string& dir, const std::string& name, const char* script, int port,
                  const std::vector<std::string>& extra = {});

// A test CA made by openssl in dir (ca.crt, ca.key) and a P-256 server certificate signed by it (<stem>.crt,
// <stem>.key) for the comma-separated host names (the first is its subject). False when openssl failed.
bool test_cert(const std::string& dir, const std::string& cn, const std::string& host, const std::string& stem);

// A test CA made by openssl in dir (ca.crt, ca.key) and a P-256 server certificate for "localhost" signed by it
// (srv.crt, srv.key); the host root's hosts file maps localhost to 127.0.0.1 and the CA becomes the browser's
// bundle (ENVARC:SYS/Certificates/ca-bundle.crt). cn names the CA. False when openssl failed.
bool localhost_tls(const std::string& dir, const std::string& cn);

// icecast2 on a loopback port with source and admin passwords of its own, and mounts fed in real time by ffmpeg.
struct Icecast {
  Proc server;
  std::vector<Proc> feeds;
  int port = 0;
  std::string dir, logdir, src_pw, admin_pw;
  Icecast() = default;
  Icecast(const Icecast&) = delete;
  Icecast& operator=(const Icecast&) = delete;
  ~Icecast();
  // False (with icecast2's error log on stderr) when it never listened.
  bool start();
  // Sends file to mount with the codec arguments (as ffmpeg's after the input), the content type and the
  // station name, and waits until icecast lists the mount.
  bool feed(const std::string& file, const std::string& mount, const std::vector<std::string>& codec,
            const std::string& type, const std::string& name);
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  // The mount's title through the admin interface (song_query: the percent-encoded title, perhaps followed by
  // "&charset=..."); false when icecast did not take it.
  bool set_title(const std::string& mount, const std::string& song_query) const;
};

// Signed updates on loopback: a test CA (ca.crt) made the host root's bundle and a server certificate for
// localhost (svc.crt, svc.key), a P-256 signing key (sign.key; its public half in sign_pub for the updater to
// trust) and another (other.key), and nginx serving dir/www over https on port and plainly on plain.
struct UpdateSite {
  std::string dir, base, sign_pub;
  int port = 0, plain = 0;
  Proc server;
  // https_locations go into the https server block; plain_port 0 picks a free one.
  bool start(const std::string& https_locations = "", int plain_port = 0);
  // www/<name> packed by Python's zipfile from lines "method<TAB>name<TAB>content": method "d" deflated or "s"
  // stored; content text, "exe:N" (an ELF file of N bytes), "hunk:N", "icon:X" (an 80-byte icon at position X)
  // or "data:N"; then optional "badcrc" and "cut:N" lines. Returns the package's bytes.
  std::string zip(const std::string& name, const std::string& desc) const;
  // www/<name>.manifest and its signature by key for the bytes the file has now; url empty: base/name.
  bool sign(const std::string& name, const std::string& version = "0.9.600", const std::string& key = "sign",
            const std::string& url = "") const;
  // www/<name>: a version file offering the package; returns its address.
  std::string version_file(const std::string& name, const std::string& version, const std::string& pkg) const;
};

}  // namespace kvt
