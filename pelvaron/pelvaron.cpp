// Pelvaron, the radio player: owns the public port, answers every request with its full status from inside the
// stream pump, and turns a play request into compressed audio in the ring (direct streams with ICY metadata,
// PLS and M3U playlists, HLS with MPEG-TS or raw segments).
#include "pelvaron/pelvaron.h"

#include <kvhost/program.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "net/net_amiga.h"

struct MsgPort* port;
RadioStatus st;
char g_url[1024];
RadioOpts g_opts;
int32_t g_paula_only;
int g_play_req, g_stop, g_quit;

NetConn* conn;
int net_eof = 1;
uint8_t* ring;
int64_t ring_cap, ring_used, ring_r, ring_w;
int64_t prebuf;
int g_aac;
int g_hls, hls_done;
HlsList hls;
int64_t hls_reload_at;
TsDemux tsd;
int seg_raw = -1;
IcyState icy;
int g_hdr;

// The player shows no texts itself: the browser translates the status message for display.
const char* TR(const char* text) { return text; }

namespace {

constexpr int kBuf = 8192;  // header and body buffers, reads
constexpr int kReloadBuf = 32768;
constexpr const char* kStreamRequest =
    "GET %s HTTP/1.0\r\nHost: %s\r\nUser-Agent: Korvane Pelvaron/1.0 (Amiga)\r\nAccept: */*\r\n"
    "Icy-MetaData: 1\r\nConnection: close\r\n\r\n";
constexpr const char* kHlsRequest =
    "GET %s HTTP/1.0\r\nHost: %s\r\nUser-Agent: Korvane Pelvaron/1.3 (Amiga)\r\nAccept: */*\r\n"
    "Connection: close\r\n\r\n";

PlatFile g_dump, g_log;
int port_removed;  // the idle exit took the port off the public list already
int64_t g_recv_carry;  // received bytes below a whole KiB

int stop_poll(void*) { return g_stop || g_quit || (SetSignal(0, 0) & SIGBREAKF_CTRL_C) ? 1 : 0; }

void set_text(char* dst, size_t cap, const char* src) { snprintf(dst, cap, "%s", src ? src : ""); }

void count_received(int64_t n) {
  g_recv_carry += n;
  st.received_kb += uint64_t(g_recv_carry / 1024);
  g_recv_carry %= 1024;
}

int64_t reload_delay_ms() { return (hls.target < 3 ? 1 : hls.target / 2) * int64_t(1000); }

// A playlist cut at its buffer keeps only its complete lines, so that a cut address is never followed.
void keep_whole_lines(char* buf, int* len) {
  int n = *len;
  while (n > 0 && buf[n - 1] != '\n' && buf[n - 1] != '\r') n--;
  *len = n;
  buf[n] = 0;
}

// Reads the rest of a body into buf (at most cap-1 bytes, kept NUL-terminated) until the server closes, the
// buffer fills, a stop comes or 100 waits of 100 ms bring nothing. Waits go through the pump, or watch only the
// connection when the pump itself is the caller. 1 when the server closed it cleanly (the body is whole).
int read_body(char* buf, int* len, int cap, bool through_pump) {
  int idle = 0;
  while (*len < cap - 1) {
    if (g_stop) break;
    if (!net_readable(conn)) {
      if (idle++ >= 100) break;
      if (through_pump) {
        g_hdr++;
        pump(100, 0);
        g_hdr--;
      } else {
        NetConn* w[1] = {conn};
        net_wait(w, 1, 0, 100);
      }
      continue;
    }
    const int n = net_read(conn, buf + *len, cap - 1 - *len);
    if (n <= 0) {
      buf[*len] = 0;
      return n == 0;  // a broken connection may have cut the last line
    }
    *len += n;
    idle = 0;
  }
  buf[*len] = 0;
  return 0;
}

// One request: connect, send, read and parse the headers. 1 with conn open; 0 when the connection failed (err
// holds why) or no response came (err empty).
int request(const UrlParts& u, const char* fmt, char* hbuf, char* body, int* body_len, RadioHeaders* h, char* err,
            size_t err_size) {
  err[0] = 0;
  *body_len = 0;
  stream_close();
  conn = net_open(u.host, u.port, !strcmp(u.scheme, "https"), err, err_size);
  if (!conn) {
    if (!err[0]) snprintf(err, err_size, "%s", TR("Brak pamieci"));
    return 0;
  }
  net_eof = 0;  // the header read's waits wake on it; the pump reads nothing while a header read runs
  // The Host line names a port that is not the scheme's own: servers build playlist addresses from it.
  char host[160];
  url_hostport(&u, host, sizeof host);
  char req[1800];
  const int n = snprintf(req, sizeof req, fmt, u.path, host);
  int hl = 0;
  if (n < 0 || n >= int(sizeof req) || !send_all(req) || !read_headers(hbuf, &hl, body, body_len) ||
      !radio_parse_headers(hbuf, size_t(hl), h)) {
    stream_close();
    return 0;
  }
  return 1;
}

// A redirect's next address, resolved against the current one; 0 when it does not resolve.
int redirect(const UrlParts& u, const RadioHeaders& h, char* url, size_t size) {
  char next[1024];
  if (!url_resolve(&u, h.location, next, sizeof next)) return 0;
  snprintf(url, size, "%s", next);
  return 1;
}

// The ring for a new stream: kept when its size stays, else allocated anew. 0 (with the message) without memory.
int ring_setup(int64_t size, int64_t pre) {
  if (!ring || ring_cap != size) {
    if (ring) FreeVec(ring);
    ring = static_cast<uint8_t*>(AllocVec(ULONG(size), MEMF_ANY));
    ring_cap = ring ? size : 0;
    if (!ring) {
      set_err("Brak pamieci na bufor");
      return 0;
    }
  }
  ring_used = ring_r = ring_w = 0;
  prebuf = pre < 0 ? 0 : pre;
  return 1;
}

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int64_t buffer_seconds() { return clamp64(g_opts.buffer_s, 1, 3600); }

int ring_direct(int32_t icy_br) {
  const int64_t b = buffer_seconds();
  const int64_t r = icy_br >= 1 && icy_br <= 512 ? icy_br : 128;
  const int64_t size = clamp64(b * r * 250, 65536, 524288);
  const int64_t pre = b * r * 125 < size - 16384 ? b * r * 125 : size - 16384;
  return ring_setup(size, pre);
}

int ring_hls() {
  const int64_t b = buffer_seconds();
  const int64_t size = clamp64(b * 32000, 131072, 524288);
  const int64_t pre = b * 16000 < size - 65536 ? b * 16000 : size - 65536;
  return ring_setup(size, pre);
}

// The first bytes of a segment decide whether it is a transport stream; then they go into the ring.
void segment_bytes(const uint8_t* data, int n) {
  if (n <= 0) return;
  if (seg_raw < 0) seg_raw = data[0] == 0x47 ? 0 : 1;
  if (seg_raw) {
    ring_put(data, n);
  } else {
    static uint8_t out[kBuf + TS_PACKET];
    ring_put(out, int64_t(ts_feed(&tsd, data, size_t(n), out)));
  }
}

// After a playlist's headers: the HLS media playlist in body becomes the stream. 1 when audio was found.
int start_hls(const char* url, const char* body, int len) {
  memset(&hls, 0, sizeof hls);
  set_text(hls.url, sizeof hls.url, url);
  hls.last_seq = -1;
  if (!hls_media(&hls, body, size_t(len), url)) {
    set_err("Pusta playlista HLS");
    return 0;
  }
  g_hls = 1;
  hls_done = 0;
  seg_raw = -1;
  ts_init(&tsd);
  hls_reload_at = plat_ms() + reload_delay_ms();
  if (!st.station[0]) set_text(st.station, sizeof st.station, "HLS");
  if (!ring_hls()) return 0;
  icy_init(&icy, 0);
  net_eof = 1;
  for (int i = 0; i < 150 && !g_stop; i++) {
    if (tsd.audio_pid >= 0 || seg_raw == 1) break;
    if (hls_done && (!conn || net_eof)) break;
    pump(100, 0);
  }
  if (!g_stop && (tsd.audio_pid >= 0 || seg_raw == 1)) {
    g_aac = seg_raw == 1 || tsd.kind != TS_KIND_MPEG;
    return 1;
  }
  if (!g_stop) set_err("HLS: brak dzwieku w kawalkach strumienia");
  stream_close();
  return 0;
}

}  // namespace

// ---- The server ----

void set_err(const char* text) {
  snprintf(st.message, sizeof st.message, "%.119s", text ? text : "");
  st.state = RADIO_ERROR;
}

void dump_write(const void* data, int64_t n) {
  if (g_dump && n > 0) plat_fwrite(g_dump, data, n);
}

void received_reset() { g_recv_carry = 0; }

void dlog(const char* fmt, long a, long b) {
  if (!g_log) return;
  struct DateStamp ds;
  DateStamp(&ds);
  char line[160];
  int n = snprintf(line, sizeof line, "%ld.%02ld ", long(ds.ds_Minute) * 60 + ds.ds_Tick / 50,
                   long(ds.ds_Tick % 50) * 2);
  if (n < 0) return;
  const int m = snprintf(line + n, sizeof line - size_t(n), fmt, a, b);
  if (m > 0) n = n + m < int(sizeof line) - 1 ? n + m : int(sizeof line) - 1;
  line[n++] = '\n';
  plat_fwrite(g_log, line, n);
}

void poll_msgs() {
  if (!port) return;
  while (struct Message* m = GetMsg(port)) {
    RadioRequest* rq = reinterpret_cast<RadioRequest*>(m);
    switch (rq->command) {
      case RADIO_CMD_PLAY:
        snprintf(g_url, sizeof g_url, "%.*s", int(sizeof rq->url - 1), rq->url);
        g_opts = rq->opts;
        g_paula_only = rq->paula_only;
        g_play_req = 1;
        g_stop = 1;
        st.state = RADIO_CONNECTING;
        st.message[0] = st.title[0] = st.station[0] = 0;
        set_text(st.url, sizeof st.url, g_url);
        break;
      case RADIO_CMD_STOP:
        g_stop = 1;
        g_play_req = 0;
        break;
      case RADIO_CMD_VOLUME: {
        const int32_t v = rq->opts.volume;
        g_opts.volume = v < 0 ? 0 : v > 100 ? 100 : v;
        break;
      }
      case RADIO_CMD_QUIT:
        g_stop = 1;
        g_quit = 1;
        g_play_req = 0;
        break;
      default:  // a status poll, or a command this player does not know
        break;
    }
    st.volume = g_opts.volume;
    if (ring && ring_cap > 0) st.buffer_fill = int32_t(ring_used * 100 / ring_cap);
    rq->status = st;
    ReplyMsg(m);
  }
}

int idle_exit() {
  Forbid();
  const bool empty = port->mp_MsgList.lh_Head->ln_Succ == nullptr;
  if (empty) {
    RemPort(port);
    port_removed = 1;
  }
  Permit();
  return empty;
}

int player_start() {
  Forbid();
  if (FindPort(RADIO_PORT_NAME)) {  // one instance only
    Permit();
    return 5;
  }
  port = CreateMsgPort();
  if (!port) {
    Permit();
    return 20;
  }
  port->mp_Node.ln_Name = const_cast<char*>(RADIO_PORT_NAME);
  port->mp_Node.ln_Pri = 0;
  AddPort(port);
  Permit();

  memset(&st, 0, sizeof st);
  g_play_req = g_stop = g_quit = 0;
  net_stop_fn = stop_poll;
  int32_t tls_ok = 0;
  if (!net_init(&tls_ok)) set_err("Brak stosu TCP/IP (bsdsocket.library)");

  char dump[201];
  if (GetVar("PelvaronDump", dump, sizeof dump, 0) > 0 && dump[0]) {
    g_dump = plat_fopen_w(dump);
    char log[210];
    snprintf(log, sizeof log, "%s.log", dump);
    g_log = plat_fopen_w(log);
  }
  g_opts = RadioOpts{0, 1, 0, 2, 4, 80};
  st.volume = g_opts.volume;
  return 0;
}

void player_end() {
  stream_close();
  play_free();
  if (!port_removed) {
    Forbid();
    RemPort(port);
    Permit();
  }
  port_removed = 0;
  st.state = RADIO_IDLE;
  while (struct Message* m = GetMsg(port)) {
    reinterpret_cast<RadioRequest*>(m)->status = st;
    ReplyMsg(m);
  }
  DeleteMsgPort(port);
  port = nullptr;
  plat_fclose(g_dump);
  plat_fclose(g_log);
  g_dump = g_log = 0;
  if (ring) FreeVec(ring);
  ring = nullptr;
  ring_cap = ring_used = ring_r = ring_w = 0;
  net_stop_fn = nullptr;
  net_cleanup();
}

// ---- The stream ----

void stream_close() {
  if (conn) net_close(conn);
  conn = nullptr;
  net_eof = 1;
}

int send_all(const char* text) {
  const int len = int(strlen(text));
  for (int done = 0; done < len;) {
    const int n = net_write(conn, text + done, len - done);
    if (n <= 0) return 0;
    done += n;
  }
  return 1;
}

int read_headers(char* hbuf, int* hdr_len, char* body, int* body_len) {
  *hdr_len = *body_len = 0;
  hbuf[0] = 0;
  int have = 0, waits = 0;
  for (;;) {
    if (g_stop || !conn) return 0;
    if (!net_readable(conn)) {
      if (waits++ >= 150) return 0;
      g_hdr++;
      pump(100, 0);
      g_hdr--;
      continue;
    }
    const int n = net_read(conn, hbuf + have, kBuf - 1 - have);
    if (n <= 0) return 0;
    have += n;
    hbuf[have] = 0;
    const char* e = strstr(hbuf, "\n\r\n");
    int end = e ? int(e - hbuf) + 3 : -1;
    if (!e && (e = strstr(hbuf, "\n\n"))) end = int(e - hbuf) + 2;
    if (end >= 0) {
      *hdr_len = end;
      *body_len = have - end;
      memcpy(body, hbuf + end, size_t(*body_len));
      body[*body_len] = 0;
      return 1;
    }
    if (have >= kBuf - 1) return 0;
  }
}

int http_get_open(const char* url, char* body, int* body_len, RadioHeaders* h) {
  static char hbuf[kBuf];
  char cur[1024], err[160];
  set_text(cur, sizeof cur, url);
  *body_len = 0;
  for (int hop = 0; hop < 6; hop++) {
    if (g_stop) return 0;
    UrlParts u;
    if (!url_parse(cur, &u) || (strcmp(u.scheme, "http") && strcmp(u.scheme, "https"))) return 0;
    if (!request(u, kHlsRequest, hbuf, body, body_len, h, err, sizeof err)) return 0;
    if (h->status >= 300 && h->status <= 399 && h->location[0]) {
      stream_close();
      if (!redirect(u, *h, cur, sizeof cur)) return 0;
      continue;
    }
    if (h->status != 200) {
      stream_close();
      return 0;
    }
    net_eof = 0;
    return 1;
  }
  return 0;
}

int open_stream() {
  static char hbuf[kBuf], body[kBuf];
  char url[1024], err[160];
  set_text(url, sizeof url, g_url);
  g_hls = 0;
  for (int hop = 0; hop < 8; hop++) {
    if (g_stop) return 0;
    UrlParts u;
    if (!url_parse(url, &u) || (strcmp(u.scheme, "http") && strcmp(u.scheme, "https"))) {
      set_err("Zly adres strumienia");
      return 0;
    }
    st.state = RADIO_CONNECTING;
    set_text(st.url, sizeof st.url, url);
    RadioHeaders h;
    int blen = 0;
    if (!request(u, kStreamRequest, hbuf, body, &blen, &h, err, sizeof err)) {
      if (!g_stop) set_err(err[0] ? err : "Serwer nie odpowiada");
      return 0;
    }
    if (h.status >= 300 && h.status <= 399 && h.location[0]) {
      stream_close();
      if (!redirect(u, h, url, sizeof url)) {
        set_err("Zle przekierowanie");
        return 0;
      }
      continue;
    }
    if (h.status != 200) {
      char msg[64];
      snprintf(msg, sizeof msg, "Serwer odpowiedzial: HTTP %d", int(h.status));
      set_err(msg);
      stream_close();
      return 0;
    }
    int kind = radio_ctype_kind(h.content_type);
    if (!kind) kind = radio_url_kind(url);

    if (kind == RADIO_KIND_PLS || kind == RADIO_KIND_M3U || kind == RADIO_KIND_HLS) {
      const int whole = read_body(body, &blen, kBuf, true);
      stream_close();
      if (g_stop) return 0;
      if (!whole) keep_whole_lines(body, &blen);
      char next[1024];
      const int first = kind == RADIO_KIND_HLS ? -1 : radio_playlist_first(body, size_t(blen), next, sizeof next);
      if (first == 1) {
        set_text(url, sizeof url, next);
        continue;
      }
      if (first == 0) {
        set_err("Pusta playlista");
        return 0;
      }
      if (hls_master(body, size_t(blen), url, next, sizeof next)) {
        set_text(url, sizeof url, next);
        continue;
      }
      return start_hls(url, body, blen);
    }

    if (kind == RADIO_KIND_OGG) {
      set_err("Ta stacja nadaje w Ogg/Opus - Pelvaron gra na razie tylko MP3.");
      stream_close();
      return 0;
    }
    if (kind == RADIO_KIND_NONE && !strncmp(h.content_type, "text/", 5)) {
      set_err("To nie jest strumien audio (strona WWW)");
      stream_close();
      return 0;
    }
    g_aac = kind == RADIO_KIND_AAC || radio_url_kind(url) == RADIO_KIND_AAC;
    set_text(st.station, sizeof st.station, h.name);
    st.bitrate = h.bitrate;
    icy_init(&icy, h.metaint);
    if (!ring_direct(h.bitrate)) {
      stream_close();
      return 0;
    }
    net_eof = 0;
    if (blen > 0) {
      const size_t n = icy_feed(&icy, reinterpret_cast<uint8_t*>(body), size_t(blen), reinterpret_cast<uint8_t*>(body));
      ring_put(reinterpret_cast<uint8_t*>(body), int64_t(n));
      count_received(blen);
      if (icy.changed) {
        set_text(st.title, sizeof st.title, icy.title);
        icy.changed = 0;
      }
    }
    return 1;
  }
  if (!g_stop) set_err("Za duzo przekierowan");
  return 0;
}

void pump(int32_t wait_ms, uint32_t extra) {
  const ULONG mask = (port ? 1UL << port->mp_SigBit : 0) | SIGBREAKF_CTRL_C | extra;
  if (g_hls && (!conn || net_eof) && !g_hdr && !hls_done && ring_cap - ring_used >= 65536) hls_advance();
  const bool can_read = conn && !net_eof && !g_hdr && ring_cap - ring_used >= kBuf;
  bool readable = can_read && net_readable(conn);
  ULONG sig;
  if (readable) {
    sig = SetSignal(0, mask) & mask;
  } else {
    // A header read in progress wakes on its connection too, though the pump leaves the reading to it.
    NetConn* w[1] = {conn};
    const bool watch = conn && !net_eof && (can_read || g_hdr);
    sig = net_wait(w, watch ? 1 : 0, mask, wait_ms);
    readable = can_read && net_readable(conn);
  }
  if (sig & SIGBREAKF_CTRL_C) {
    g_stop = 1;
    g_quit = 1;
    g_play_req = 0;
  }
  if (readable) {
    static uint8_t in[kBuf];
    const int n = net_read(conn, in, kBuf);
    if (n <= 0) {
      net_eof = 1;
    } else {
      count_received(n);
      if (g_hls) {
        segment_bytes(in, n);
      } else {
        ring_put(in, int64_t(icy_feed(&icy, in, size_t(n), in)));
        if (icy.changed) {
          set_text(st.title, sizeof st.title, icy.title);
          icy.changed = 0;
        }
      }
    }
  }
  poll_msgs();
}

void ring_put(const uint8_t* data, int64_t n) {
  if (!ring || n <= 0) return;
  if (n > ring_cap - ring_used) n = ring_cap - ring_used;  // never happens: callers put only what is free
  const int64_t first = n < ring_cap - ring_w ? n : ring_cap - ring_w;
  memcpy(ring + ring_w, data, size_t(first));
  memcpy(ring, data + first, size_t(n - first));
  ring_w = (ring_w + n) % ring_cap;
  ring_used += n;
}

int64_t ring_get(uint8_t* out, int64_t n) {
  if (!ring || n <= 0) return 0;
  if (n > ring_used) n = ring_used;
  const int64_t first = n < ring_cap - ring_r ? n : ring_cap - ring_r;
  memcpy(out, ring + ring_r, size_t(first));
  memcpy(out + first, ring, size_t(n - first));
  ring_r = (ring_r + n) % ring_cap;
  ring_used -= n;
  return n;
}

int hls_reload() {
  static char buf[kReloadBuf];
  RadioHeaders h;
  int len = 0;
  if (!http_get_open(hls.url, buf, &len, &h)) return 0;
  const int whole = read_body(buf, &len, kReloadBuf, false);
  stream_close();
  if (!whole) keep_whole_lines(buf, &len);
  hls_media(&hls, buf, size_t(len), hls.url);
  return 1;
}

void hls_advance() {
  stream_close();
  char next[1024];
  if (!hls_next(&hls, next, sizeof next)) {
    if (hls.end) {
      // An ended list longer than the queue comes in parts: ask again before calling it done.
      if (!hls_reload() || !hls_next(&hls, next, sizeof next)) {
        hls_done = 1;
        return;
      }
    } else {
      if (plat_ms() < hls_reload_at) return;
      hls_reload_at = plat_ms() + reload_delay_ms();
      hls_reload();
      if (!hls_next(&hls, next, sizeof next)) return;
    }
  }
  static char body[kBuf];
  RadioHeaders h;
  int blen = 0;
  if (!http_get_open(next, body, &blen, &h)) {
    dlog("HLS: kawalek nie otwarty", 0, 0);
    return;
  }
  dlog("HLS: kawalek otwarty, ring %ld, kolejka %ld", long(ring_used), long(hls.count));
  seg_raw = -1;
  count_received(blen);
  segment_bytes(reinterpret_cast<uint8_t*>(body), blen);
}

KV_PROGRAM_MAIN {
  if (const int rc = player_start()) return rc;
  int idle = 0;
  while (!g_quit) {
    if (g_play_req) {
      idle = 0;
      play();
      continue;
    }
    pump(1000, 0);
    if (g_play_req || g_quit) continue;
    if (idle >= 300) {
      if (idle_exit()) break;
      continue;  // the request that came last is answered by the next pump
    }
    idle++;
  }
  player_end();
  return 0;
}
