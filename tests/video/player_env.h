// Shared by the player tests: films made by ffmpeg at test time, nginx on loopback (HTTP and HTTPS with a test
// CA, the media host names through the host's hosts file), a Python server for misbehaving answers, and the
// step loop the browser's main loop stands for, on the virtual clock.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "support/peers.h"
#include "video/video.h"
#include "video/vplay.h"

// Sets up one shared test environment and drives a player through it. The first call of env() does
// the whole setup, and the path and URL helpers read their folders and ports from its result.
// Films are written into the www folder that nginx and the Python peer both serve, so one file can
// be fetched plainly or with a disturbed answer. play() steps a player and gathers what it showed,
// while the access log tells which requests reached nginx. Tests that need the servers start with
// VPT_NEED_PEERS, because the ports may still be 0 when setup stopped early.
struct pollfd;
extern "C" void kvh_clock_set_virtual(int on);
extern "C" int64_t kvh_clock_us(void);
extern "C" unsigned long kvh_wait_fds(unsigned long sigmask, struct pollfd* fds, int nfds, int64_t timeout_us,
                                      int* nready);

namespace vpt {

inline bool tools() {
  return kvt::have("ffmpeg") && kvt::have("ffprobe") && access("/usr/sbin/nginx", X_OK) == 0 && kvt::have("openssl");
}

// Sleeps on the (virtual) clock.
inline void sleep_ms(int64_t ms) {
  // With no descriptors to watch, the wait can only end by its timeout, given in microseconds: 20
  // ms becomes 20000. Zero or negative times return at once, so callers may pass a computed delay
  // unchecked.
  if (ms > 0) kvh_wait_fds(0, nullptr, 0, ms * 1000, nullptr);
}

// The folder paths are filled in even when tools are missing; ok turns true only after the
// certificates, nginx and the Python peer have all succeeded.
struct Env {
  std::string dir, www, wav;
  int http = 0, https = 0, py = 0;
  kvt::Proc nginx, python;
  bool ok = false;
};

// The first path segment picks the behaviour and the rest names the film. "range" honours Range
// headers; "mid200" does so only from byte 0 and otherwise sends the whole file with status 200.
// "cut" promises the full length but closes after half. "stall" pauses three real seconds, outside
// the virtual clock, and "hold" waits until a file named like the log plus ".go" exists. Both
// first send the bytes given by "at=" in the URL, or a third of the body. Every parsed request is
// logged as path|range before it is answered.
inline const char* k_python_peer = R"PY(import os, sys, time
from peerlib import serve_forever, read_head
port, www, logpath = int(sys.argv[1]), sys.argv[2], sys.argv[3]

def log(line):
    with open(logpath, 'a') as f:
        f.write(line + '\n')

def handler(c):
    try:
        got = read_head(c)
        if got is None:
            return
        head = got[0].decode('latin-1').split('\r\n')
        path = head[0].split(' ')[1]
        rng = ''
        for h in head[1:]:
            k, _, v = h.partition(':')
            if k.strip().lower() == 'range':
                rng = v.strip()
        log(path + '|' + rng)
        kind, _, rest = path[1:].partition('/')
        name = rest.split('?')[0]
        fp = os.path.join(www, name)
        if kind == '404' or not os.path.exists(fp):
            c.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n')
            return
        data = open(fp, 'rb').read()
        start, end = 0, len(data) - 1
        if rng.startswith('bytes='):
            a, _, b = rng[6:].partition('-')
            start = int(a)
            end = min(int(b), len(data) - 1) if b else len(data) - 1
        ranged = rng and kind in ('range', 'mid200')
        if kind == 'mid200' and start > 0:
            ranged = False
        if ranged:
            body = data[start:end + 1]
            c.sendall(('HTTP/1.1 206 Partial Content\r\nContent-Length: %d\r\nContent-Range: bytes %d-%d/%d\r\n'
                       'Connection: close\r\n\r\n' % (len(body), start, end, len(data))).encode())
        else:
            body = data
            c.sendall(('HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n' % len(body)).encode())
        if kind == 'cut':
            c.sendall(body[:len(body) // 2])
            return
        if kind in ('stall', 'hold'):
            first = int(rest.split('at=')[1]) if 'at=' in rest else len(body) // 3
            c.sendall(body[:first])
            if kind == 'stall':
                time.sleep(3)
            else:
                while not os.path.exists(logpath + '.go'):
                    time.sleep(0.01)
            c.sendall(body[first:])
            return
        c.sendall(body)
    except OSError:
        pass
    finally:
        c.close()

serve_forever(port, handler)
)PY";

inline Env& env() {
  static Env e_;  // its servers stop when the program ends
  // The lambda runs once per program. A failed step returns the partly filled Env with ok still
  // false, and later calls get that same object without trying again.
  static Env* e = [] {
    Env* v = &e_;
    kvt::root();
    // koniec() spells out the Polish status text, so the language must be set before a player
    // reports its end.
    lang_set("pl");
    kvh_clock_set_virtual(1);
    v->dir = kvt::tmpdir("player");
    v->wav = v->dir + "/sound.wav";
    setenv("KVHOST_AUDIO", ("wav:" + v->wav).c_str(), 1);
    v->www = v->dir + "/www";
    mkdir(v->www.c_str(), 0755);
    if (!tools()) return v;
    kvt::write_file(kvt::root() + "/hosts",
                    "127.0.0.1 localhost media.test rr1.media.test rr2.media.test www.site.test\n");
    const std::string d = v->dir;
    // These are the names the server certificate is valid for; rr2.media.test is in the hosts file
    // but not in this list.
    kvt::write_file(d + "/ext", "subjectAltName=DNS:localhost,DNS:media.test,DNS:rr1.media.test,DNS:www.site.test\n");
    auto ssl = [](std::vector<std::string> a) {
      a.insert(a.begin(), "openssl");
      return kvt::run(a) == 0;
    };
    // The order matters: the CA signs itself, the server key and request follow, and the last
    // command needs the files of both. The || chain stops at the first failure.
    if (!ssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              d + "/ca.key", "-out", d + "/ca.crt", "-days", "30", "-subj", "/CN=Korvane Test Video CA"}) ||
        !ssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
              d + "/srv.key", "-out", d + "/srv.csr", "-subj", "/CN=media.test"}) ||
        !ssl({"x509", "-req", "-in", d + "/srv.csr", "-CA", d + "/ca.crt", "-CAkey", d + "/ca.key",
              "-CAcreateserial", "-days", "30", "-extfile", d + "/ext", "-out", d + "/srv.crt"}))
      return v;
    const std::string certs = kvt::root() + "/ENVARC/SYS/Certificates";
    kvt::run({"mkdir", "-p", certs});
    std::string ca;
    kvt::read_file(d + "/ca.crt", ca);
    kvt::write_file(certs + "/ca-bundle.crt", ca);
    v->http = kvt::free_port();
    v->https = kvt::free_port();
    const std::string nd = d + "/nginx";
    mkdir(nd.c_str(), 0755);
    // access_lines() hands out lines in this field order, so tests that split them depend on it.
    // nginx writes "-" for a header the request lacked.
    const std::string fmt =
        "log_format v '$request_uri|$http_range|$http_user_agent|$http_referer|$status';\n"
        "types { video/mp4 mp4; application/json json; }\n";
    // The text ends with the brace that closes its server block, so the extra brace after the
    // second server closes a block opened outside this string.
    const std::string both = "root " + v->www + "; access_log " + nd + "/access.log v; }\n";
    if (!kvt::spawn_nginx(v->nginx, nd,
                          fmt + "server { listen 127.0.0.1:" + std::to_string(v->http) + "; " + both +
                              "server { listen 127.0.0.1:" + std::to_string(v->https) + " ssl; ssl_certificate " +
                              d + "/srv.crt; ssl_certificate_key " + d + "/srv.key; " + both + "}\n",
                          v->http))
      return v;
    v->py = kvt::free_port();
    if (!kvt::spawn_script(v->python, d, "peer.py", k_python_peer, v->py, {v->www, d + "/py.log"})) return v;
    vid_media_host = "media.test";
    v->ok = true;
    return v;
  }();
  return *e;
}

// Both the skip and the assertion return from the enclosing function, so this belongs directly in
// a test body. Missing tools skip the test, while a failed setup with the tools present fails it.
#define VPT_NEED_PEERS()                                                 \
  do {                                                                   \
    if (!vpt::tools()) GTEST_SKIP() << "ffmpeg, nginx or openssl missing"; \
    ASSERT_TRUE(vpt::env().ok);                                          \
  } while (0)

// A film made once per test program by ffmpeg into the served folder; its path.
inline std::string film(const std::string& name, const std::vector<std::string>& args) {
  // Only the name is checked, not the arguments: a second call with the same name and other
  // settings gets the first film.
  const std::string out = env().www + "/" + name;
  if (access(out.c_str(), R_OK) == 0) return out;
  std::vector<std::string> a = {"ffmpeg", "-v", "error", "-y"};
  a.insert(a.end(), args.begin(), args.end());
  a.push_back(out);
  EXPECT_EQ(kvt::run(a), 0) << name;
  return out;
}

// testsrc2 pictures (and a tone sweep) of the given profile, size, rate and length in seconds.
inline std::vector<std::string> synth(const std::string& profile, const std::string& size, int fps, int secs,
                                      bool sound, const std::vector<std::string>& extra = {}) {
  // The key frame limit is two seconds of pictures, so 25 fps gives -g 50. The extra options come
  // last, just before the output path that film() appends.
  std::vector<std::string> a = {"-f", "lavfi", "-i",
                                "testsrc2=size=" + size + ":rate=" + std::to_string(fps) + ":duration=" +
                                    std::to_string(secs)};
  if (sound) {
    // Two tones of 0.45 peak at 0.9, below full scale. The phase (200+150*t)*t makes the sweep's
    // pitch 200+300*t, so it reaches 800 Hz after 2 seconds.
    a.insert(a.end(), {"-f", "lavfi", "-i",
                       "aevalsrc=0.45*sin(2*PI*440*t)+0.45*sin(2*PI*(200+150*t)*t):s=44100:d=" + std::to_string(secs)});
  }
  a.insert(a.end(), {"-c:v", "libx264", "-profile:v", profile, "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g",
                     std::to_string(fps * 2)});
  if (sound) a.insert(a.end(), {"-c:a", "aac", "-b:a", "96k"});
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

inline int64_t file_size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

// Counts by decoding the whole first video stream rather than trusting the header; empty output
// gives 0.
inline int probe_frames(const std::string& file) {
  std::string out;
  kvt::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
            "stream=nb_read_frames", "-of", "csv=p=0", file},
           &out);
  return atoi(out.c_str());
}

inline std::string http_url(const std::string& name) {
  return "http://localhost:" + std::to_string(env().http) + "/" + name;
}
inline std::string py_url(const std::string& kind, const std::string& name, const std::string& host = "localhost") {
  return "http://" + host + ":" + std::to_string(env().py) + "/" + kind + "/" + name;
}

// A temporary AmigaDOS name for one player.
inline std::string temp_name() {
  // The counter never repeats a name within a program, so players alive together do not share a
  // file.
  static int n = 0;
  return "T:video" + std::to_string(++n) + ".mp4";
}

struct Played {
  int shown = 0;
  int steps = 0;
  std::vector<std::string> statuses;  // every status text, in order, repeats folded
  bool ended = false;
};

// Steps the player as the main loop does, sleeping what vp_next_ms answers plus extra_ms after every step
// (decoding that takes time), until it ends; on_frame sees each new picture.
inline Played play(VideoPlayer* p, const std::function<void(VideoPlayer*)>& on_frame = nullptr, int extra_ms = 0,
                   int real_seconds = 120) {
  Played r;
  // The limit is in real time because virtual time says nothing about a hung player. When it
  // expires, ended stays false in the result, so callers should check it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(real_seconds);
  while (!p->ended && std::chrono::steady_clock::now() < until) {
    const int k = vp_step(p);
    r.steps++;
    if (k) {
      r.shown++;
      if (on_frame) on_frame(p);
    }
    // Only neighbouring repeats are folded: A, A, B, A is kept as A, B, A.
    if (vp_status_changed(p) && (r.statuses.empty() || r.statuses.back() != vp_status(p)))
      r.statuses.push_back(vp_status(p));
    sleep_ms(vp_next_ms(p) + extra_ms);
  }
  r.ended = p->ended;
  return r;
}

inline std::string koniec(int n) { return "Wideo: koniec (" + std::to_string(n) + " klatek)"; }

// Lines of nginx's access log ("uri|range|user-agent|referer|status") whose uri begins with prefix.
inline std::vector<std::string> access_lines(const std::string& prefix) {
  // The log covers the whole program run, so requests of earlier tests for the same film show up
  // too. The prefix "/a" also matches "/ab.mp4"; ending it with "|" pins the exact uri.
  std::string log;
  kvt::read_file(env().dir + "/nginx/access.log", log);
  std::vector<std::string> v;
  size_t at = 0;
  while (at < log.size()) {
    size_t e = log.find('\n', at);
    if (e == std::string::npos) e = log.size();
    const std::string line = log.substr(at, e - at);
    if (line.compare(0, prefix.size(), prefix) == 0) v.push_back(line);
    at = e + 1;
  }
  return v;
}

// Empty fields are kept, so n separators give n+1 parts: "a||b" yields "a", "" and "b", and an
// empty string yields one empty part.
inline std::vector<std::string> split(const std::string& s, char c) {
  std::vector<std::string> v;
  size_t at = 0;
  for (;;) {
    const size_t e = s.find(c, at);
    v.push_back(s.substr(at, e == std::string::npos ? std::string::npos : e - at));
    if (e == std::string::npos) return v;
    at = e + 1;
  }
}

}  // namespace vpt
