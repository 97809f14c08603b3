// WebSocket client sockets of page scripts. The handshake blocks for at most the short connect and an 8 s
// reply wait; afterwards frames are read only when the main loop finds the socket readable. A host:port that
// failed is refused for a minute so that a page cannot keep the browser hanging in connect attempts.
#include "net/ws.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <mbedtls/sha1.h>

#include "base/plat_amiga.h"
#include "base/url.h"
#include "net/http.h"
#include "net/net_amiga.h"

char ws_origin[200];

namespace {

constexpr int kSockets = 8;
constexpr size_t kFrameMax = 1048576;        // one frame's payload
constexpr size_t kFragMax = 1048576;         // one message assembled from fragments
constexpr size_t kQueueBytesMax = 4194304;   // messages waiting for the add-on's poll
constexpr int kQueueCountMax = 1024;
constexpr int64_t kFailMs = 60000;
constexpr int kFragCountMax = 1024;          // frames of one message, empty ones included
constexpr size_t kOutMax = 65536;            // answers waiting for a peer that does not read
constexpr int64_t kSendMs = 10000;           // how long such a peer may leave them waiting

struct WsMsg {
  WsMsg* next;
  int32_t op;
  size_t len;
  unsigned char data[1];  // payload and a NUL
};

struct WsSocket {
  int32_t used;
  int32_t id;
  int32_t owner;
  int32_t state;  // 1 open, 2 closed (not reported), 3 closed and reported
  NetConn* conn;
  unsigned char* buf;
  size_t len, cap;
  unsigned char* frag;
  size_t frag_len;
  int32_t frag_op;
  int32_t frag_count;
  unsigned char* out;  // control answers not yet taken by the peer, sent without waiting
  size_t out_len;
  int64_t out_since;   // plat_ms when out stopped being empty
  WsMsg* q_head;
  WsMsg* q_tail;
  size_t q_bytes;
  int32_t q_count;
  int32_t code;
};

struct WsFail {
  char where[136];  // host:port, whole
  int64_t ms;
};

WsSocket g_ws[kSockets];
WsFail g_fail[8];
int32_t g_next_id = 1;

WsSocket* find(int id) {
  if (id <= 0) return nullptr;
  for (WsSocket& s : g_ws)
    if (s.used && s.id == id) return &s;
  return nullptr;
}

bool mine(const WsSocket& s, int owner) { return s.used && (owner < 0 || s.owner == owner); }

void note_failure(const char* where) {
  WsFail* e = nullptr;
  for (WsFail& f : g_fail)
    if (f.where[0] && strcmp(f.where, where) == 0) e = &f;
  if (!e)
    for (WsFail& f : g_fail)
      if (!f.where[0]) {
        e = &f;
        break;
      }
  if (!e) {
    e = &g_fail[0];
    for (WsFail& f : g_fail)
      if (f.ms < e->ms) e = &f;
  }
  snprintf(e->where, sizeof e->where, "%s", where);
  e->ms = plat_ms();
}

bool failed_recently(const char* where) {
  const int64_t now = plat_ms();
  for (const WsFail& f : g_fail)
    if (f.where[0] && strcmp(f.where, where) == 0 && now - f.ms < kFailMs && now >= f.ms) return true;
  return false;
}

int write_all(NetConn* c, const void* data, size_t n) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    const int k = net_write(c, p, n > 65536 ? 65536 : int(n));
    if (k <= 0) return 0;
    p += k;
    n -= size_t(k);
  }
  return 1;
}

// One frame, final and masked with a fresh unpredictable key, into f (room for len + 14 bytes): its length, or 0
// without entropy.
size_t make_frame(unsigned char* f, int op, const void* data, size_t len) {
  unsigned char key[4];
  if (plat_entropy(key, 4) != 4) return 0;
  const size_t head = len <= 125 ? 6 : len <= 65535 ? 8 : 14;
  f[0] = static_cast<unsigned char>(0x80 | op);
  size_t at = 2;
  if (len <= 125) {
    f[1] = static_cast<unsigned char>(0x80 | len);
  } else if (len <= 65535) {
    f[1] = 0x80 | 126;
    f[2] = static_cast<unsigned char>(len >> 8);
    f[3] = static_cast<unsigned char>(len);
    at = 4;
  } else {
    f[1] = 0x80 | 127;
    const uint64_t l = uint64_t(len) & 0xffffffffu;
    for (int i = 0; i < 8; i++) f[2 + i] = static_cast<unsigned char>(l >> (56 - 8 * i));
    at = 10;
  }
  memcpy(f + at, key, 4);
  at += 4;
  const unsigned char* src = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len; i++) f[at + i] = src[i] ^ key[i & 3];
  return head + len;
}

// Sends what waits in out as far as the peer takes it now: 0 when the connection failed.
int flush_out(WsSocket* s) {
  while (s->out_len > 0) {
    const int k = net_write_now(s->conn, s->out, s->out_len > 65536 ? 65536 : int(s->out_len));
    if (k < 0) return 0;
    if (k == 0) break;
    memmove(s->out, s->out + k, s->out_len - size_t(k));
    s->out_len -= size_t(k);
  }
  if (s->out_len == 0) s->out_since = 0;
  return 1;
}

// A frame written whole, after the answers still waiting (frames never interleave).
int wr_frame(WsSocket* s, int op, const void* data, size_t len) {
  if (!s->conn) return 0;
  if (s->out_len) {
    if (!write_all(s->conn, s->out, s->out_len)) return 0;
    s->out_len = 0;
    s->out_since = 0;
  }
  unsigned char* f = static_cast<unsigned char*>(malloc(len + 14));
  if (!f) return 0;
  const size_t n = make_frame(f, op, data, len);
  const int ok = n && write_all(s->conn, f, n);
  free(f);
  return ok;
}

// A control answer (at most 125 bytes) queued and sent as far as the peer takes it, never waiting: 0 when the
// connection failed or the peer left too much unread.
int queue_frame(WsSocket* s, int op, const void* data, size_t len) {
  if (!s->conn) return 0;
  if (s->out_len + len + 14 > kOutMax) return 0;
  if (!s->out) {
    s->out = static_cast<unsigned char*>(malloc(kOutMax));
    if (!s->out) return 0;
  }
  const size_t n = make_frame(s->out + s->out_len, op, data, len);
  if (!n) return 0;
  if (s->out_len == 0) s->out_since = plat_ms();
  s->out_len += n;
  return flush_out(s);
}

void free_queue(WsSocket* s) {
  for (WsMsg* m = s->q_head; m;) {
    WsMsg* n = m->next;
    free(m);
    m = n;
  }
  s->q_head = s->q_tail = nullptr;
  s->q_bytes = 0;
  s->q_count = 0;
}

// The peer closed, an error happened or a limit was passed: the connection goes, the add-on hears the code once.
void drop(WsSocket* s, int code) {
  if (s->conn) net_close(s->conn);
  s->conn = nullptr;
  free(s->buf);
  s->buf = nullptr;
  s->len = s->cap = 0;
  free(s->frag);
  s->frag = nullptr;
  s->frag_len = 0;
  s->frag_op = 0;
  s->frag_count = 0;
  free(s->out);
  s->out = nullptr;
  s->out_len = 0;
  s->out_since = 0;
  if (s->state == 1) {
    s->state = 2;
    s->code = code;
  }
}

// A limit was passed: tell the peer why, then drop.
void too_big(WsSocket* s) {
  const unsigned char c[2] = {1009 >> 8, 1009 & 0xff};
  queue_frame(s, 8, c, 2);
  drop(s, 1009);
}

int queue_msg(WsSocket* s, int op, const unsigned char* data, size_t len) {
  if (s->q_count >= kQueueCountMax || s->q_bytes + len > kQueueBytesMax) return 0;
  WsMsg* m = static_cast<WsMsg*>(malloc(sizeof(WsMsg) + len));
  if (!m) return 0;
  m->next = nullptr;
  m->op = op;
  m->len = len;
  if (len) memcpy(m->data, data, len);
  m->data[len] = 0;
  if (s->q_tail) s->q_tail->next = m;
  else s->q_head = m;
  s->q_tail = m;
  s->q_bytes += len;
  s->q_count++;
  return 1;
}

// Takes one complete frame from the receive buffer: 1 when one was taken, 0 when more bytes are needed or
// the socket was dropped.
int one_frame(WsSocket* s) {
  if (s->len < 2) return 0;
  const unsigned char* b = s->buf;
  const int fin = b[0] & 0x80;
  const int op = b[0] & 0x0f;
  const int masked = b[1] & 0x80;
  uint64_t plen = b[1] & 0x7f;
  size_t at = 2;
  if (plen == 126) {
    if (s->len < 4) return 0;
    plen = uint64_t(b[2]) << 8 | b[3];
    at = 4;
  } else if (plen == 127) {
    if (s->len < 10) return 0;
    uint64_t l = 0;
    for (int i = 0; i < 8; i++) l = l << 8 | b[2 + i];
    at = 10;
    if (l >> 32) {  // never a length worth believing
      too_big(s);
      return 0;
    }
    plen = l;
  }
  if (masked || (op >= 8 && (plen > 125 || !fin))) {
    // A server never masks its frames (RFC 6455, section 5.1).
    // A control frame no server may send: answering a ping with it would put a bad pong on the wire.
    const unsigned char c[2] = {1002 >> 8, 1002 & 0xff};
    queue_frame(s, 8, c, 2);
    drop(s, 1002);
    return 0;
  }
  if (plen > kFrameMax) {
    too_big(s);
    return 0;
  }
  if (masked) at += 4;
  if (s->len < at + plen) return 0;
  unsigned char* p = s->buf + at;
  if (masked) {
    const unsigned char* key = p - 4;
    for (size_t i = 0; i < plen; i++) p[i] ^= key[i & 3];
  }
  const size_t n = size_t(plen);
  bool gone = false;
  if (op == 8) {
    const int code = n >= 2 ? (p[0] << 8 | p[1]) : 1005;
    unsigned char echo[2] = {0, 0};
    if (n >= 2) memcpy(echo, p, 2);
    queue_frame(s, 8, echo, n >= 2 ? 2 : 0);  // the closing handshake's answer
    drop(s, code);
    return 0;
  } else if (op == 9) {
    if (!queue_frame(s, 10, p, n)) {
      drop(s, 1006);
      return 0;
    }
  } else if (op >= 8) {
    // pong and reserved control frames carry nothing for the page
  } else if ((op == 1 || op == 2) && fin && !s->frag) {
    gone = !queue_msg(s, op, p, n);
  } else if (op == 0 || op == 1 || op == 2) {
    if (s->frag_len + n > kFragMax || ++s->frag_count > kFragCountMax) {
      too_big(s);
      return 0;
    }
    unsigned char* nf = static_cast<unsigned char*>(realloc(s->frag, s->frag_len + n + 1));
    if (!nf) {
      too_big(s);
      return 0;
    }
    s->frag = nf;
    if (n) memcpy(s->frag + s->frag_len, p, n);
    s->frag_len += n;
    if (op) s->frag_op = op;
    if (fin) {
      gone = !queue_msg(s, s->frag_op ? s->frag_op : 1, s->frag, s->frag_len);
      free(s->frag);
      s->frag = nullptr;
      s->frag_len = 0;
      s->frag_op = 0;
      s->frag_count = 0;
    }
  }
  if (gone) {
    too_big(s);
    return 0;
  }
  const size_t used = at + n;
  memmove(s->buf, s->buf + used, s->len - used);
  s->len -= used;
  return 1;
}

void pump(WsSocket* s) {
  if (s->state == 1 && s->conn && s->out_len) {
    if (!flush_out(s)) {
      drop(s, 1006);
      return;
    }
    if (s->out_len && plat_ms() - s->out_since >= kSendMs) {
      drop(s, 1006);
      return;
    }
  }
  for (int round = 0; round < 64 && s->state == 1 && s->conn && net_readable(s->conn); round++) {
    if (s->cap - s->len < 8192) {
      unsigned char* nb = static_cast<unsigned char*>(realloc(s->buf, s->cap + 65536));
      if (!nb) {
        too_big(s);
        return;
      }
      s->buf = nb;
      s->cap += 65536;
    }
    const int k = net_read(s->conn, s->buf + s->len, 8192);
    if (k <= 0) {
      drop(s, 1006);
      return;
    }
    s->len += size_t(k);
    while (s->state == 1 && one_frame(s)) {
    }
  }
}

bool reply_ok(const char* reply, const char* key) {
  if (strncmp(reply, "HTTP/1.1 101", 12) != 0 && strncmp(reply, "HTTP/1.0 101", 12) != 0) return false;
  char v[256];
  if (!http_hdr_value(reply, strlen(reply), "Upgrade", v, sizeof v) || strcasecmp(v, "websocket") != 0) return false;
  if (!http_hdr_value(reply, strlen(reply), "Connection", v, sizeof v) || !http_list_has(v, "Upgrade", 0)) return false;
  if (!http_hdr_value(reply, strlen(reply), "Sec-WebSocket-Accept", v, sizeof v)) return false;
  char in[64 + 40];
  snprintf(in, sizeof in, "%s258EAFA5-E914-47DA-95CA-C5AB0DC85B11", key);
  unsigned char dig[20];
  if (mbedtls_sha1(reinterpret_cast<const unsigned char*>(in), strlen(in), dig) != 0) return false;
  char want[32];
  ws_b64enc(dig, sizeof dig, want);
  return strcmp(v, want) == 0;
}

void release(WsSocket* s) {
  drop(s, 1006);
  free_queue(s);
  memset(s, 0, sizeof *s);
}

}  // namespace

size_t ws_b64enc(const void* data, size_t len, char* out) {
  static const char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t o = 0, i = 0;
  for (; i + 2 < len; i += 3) {
    const uint32_t v = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
    out[o++] = a[v >> 18];
    out[o++] = a[(v >> 12) & 63];
    out[o++] = a[(v >> 6) & 63];
    out[o++] = a[v & 63];
  }
  if (i < len) {
    const uint32_t v = uint32_t(p[i]) << 16 | (i + 1 < len ? uint32_t(p[i + 1]) << 8 : 0);
    out[o++] = a[v >> 18];
    out[o++] = a[(v >> 12) & 63];
    out[o++] = i + 1 < len ? a[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  out[o] = 0;
  return o;
}

size_t ws_b64dec(const char* text, void* out) {
  unsigned char* o = static_cast<unsigned char*>(out);
  size_t n = 0;
  uint32_t acc = 0;
  int bits = 0;
  for (const char* p = text; p && *p; p++) {
    const char c = *p;
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    acc = (acc << 6 | uint32_t(v)) & 0xffffff;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      o[n++] = static_cast<unsigned char>(acc >> bits);
    }
  }
  return n;
}

int ws_open(const char* url, int owner, char* err, size_t size) {
  char dummy[4];
  if (!err || !size) {
    err = dummy;
    size = sizeof dummy;
  }
  err[0] = 0;
  if (!url) {
    snprintf(err, size, "zly adres");
    return 0;
  }
  char mapped[2048];
  if (strncasecmp(url, "ws://", 5) == 0) snprintf(mapped, sizeof mapped, "http://%s", url + 5);
  else if (strncasecmp(url, "wss://", 6) == 0) snprintf(mapped, sizeof mapped, "https://%s", url + 6);
  else snprintf(mapped, sizeof mapped, "%s", url);
  UrlParts u;
  if (!url_parse(mapped, &u) || (strcmp(u.scheme, "http") != 0 && strcmp(u.scheme, "https") != 0)) {
    snprintf(err, size, "zly adres");
    return 0;
  }
  const int tls = strcmp(u.scheme, "https") == 0;
  char where[136];  // host:port, whole
  snprintf(where, sizeof where, "%s:%d", u.host, int(u.port));
  if (failed_recently(where)) {
    snprintf(err, size, "niedawno nieudane polaczenie z %s", where);
    return 0;
  }
  WsSocket* s = nullptr;
  for (WsSocket& w : g_ws)
    if (!w.used) {
      s = &w;
      break;
    }
  if (!s) {
    // Nothing was tried: the server must not be taken for a failing one when a slot frees up.
    snprintf(err, size, "za duzo polaczen");
    return 0;
  }
  const int32_t keep = net_timeout_s;
  if (net_timeout_s > 6) net_timeout_s = 6;
  NetConn* c = net_open(u.host, u.port, tls, err, size);
  net_timeout_s = keep;
  if (!c) {
    note_failure(where);
    return 0;
  }

  unsigned char raw[16];
  char key[32];
  if (plat_entropy(raw, 16) != 16) {
    net_close(c);
    snprintf(err, size, "blad zapisu");
    note_failure(where);
    return 0;
  }
  ws_b64enc(raw, 16, key);
  char hostport[160];
  url_hostport(&u, hostport, sizeof hostport);
  static char req[2400];
  const int n = snprintf(req, sizeof req,
                         "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nUpgrade: websocket\r\nConnection: "
                         "Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: %s\r\n\r\n",
                         u.path, hostport, http_user_agent ? http_user_agent : "", key,
                         ws_origin[0] ? ws_origin : "null");
  if (n <= 0 || size_t(n) >= sizeof req || !write_all(c, req, size_t(n))) {
    net_close(c);
    snprintf(err, size, "blad zapisu");
    note_failure(where);
    return 0;
  }

  // The reply is read byte by byte so that no frame that follows it is taken in with it.
  char reply[4096];
  size_t got = 0;
  const int64_t until = plat_ms() + 8000;
  while (got < sizeof reply - 1) {
    if (!net_readable(c)) {
      const int64_t left = until - plat_ms();
      if (left <= 0) break;
      net_wait(&c, 1, 0, int32_t(left > 250 ? 250 : left));
      continue;
    }
    if (net_read(c, reply + got, 1) != 1) break;
    got++;
    if (got >= 4 && memcmp(reply + got - 4, "\r\n\r\n", 4) == 0) break;
  }
  reply[got] = 0;
  if (!reply_ok(reply, key)) {
    net_close(c);
    char shown[64];
    size_t k = 0;
    for (size_t i = 0; i < got && k < 60; i++) shown[k++] = (reply[i] == '\r' || reply[i] == '\n') ? ' ' : reply[i];
    shown[k] = 0;
    snprintf(err, size, "serwer odmowil: %.60s", shown);
    note_failure(where);
    return 0;
  }
  memset(s, 0, sizeof *s);
  s->used = 1;
  s->id = g_next_id++;
  if (g_next_id <= 0) g_next_id = 1;
  s->owner = owner;
  s->state = 1;
  s->conn = c;
  return s->id;
}

int ws_send(int id, int binary, const void* data, size_t len) {
  WsSocket* s = find(id);
  if (!s || s->state != 1 || !s->conn) return 0;
  if (wr_frame(s, binary ? 2 : 1, data ? data : "", data ? len : 0)) return 1;
  drop(s, 1006);
  return 0;
}

void ws_close(int id) {
  WsSocket* s = find(id);
  if (!s) return;
  if (s->state == 1 && s->conn) {
    // Sent as far as the peer takes it: closing never waits on a peer that does not read.
    const unsigned char c[2] = {1000 >> 8, 1000 & 0xff};
    queue_frame(s, 8, c, 2);
  }
  release(s);
}

void ws_close_owner(int owner) {
  for (WsSocket& s : g_ws)
    if (s.used && s.owner == owner) ws_close(s.id);
}

int ws_pending(int owner) {
  for (WsSocket& s : g_ws) {
    if (!mine(s, owner)) continue;
    if (s.q_head || s.state == 2) return 1;
    if (s.state == 1 && s.conn && net_readable(s.conn)) return 1;
  }
  return 0;
}

char* ws_poll(int owner, size_t* len_out) {
  if (len_out) *len_out = 0;
  size_t cap = 256, len = 0;
  char* out = static_cast<char*>(malloc(cap));
  if (!out) return nullptr;
  out[0] = 0;
  bool full = false;
  for (WsSocket& s : g_ws) {
    if (!mine(s, owner)) continue;
    pump(&s);
    while (!full && s.q_head) {
      WsMsg* m = s.q_head;
      const size_t need = len + 32 + 4 * ((m->len + 2) / 3) + 2;
      if (need > cap) {
        size_t nc = cap;
        while (nc < need) nc *= 2;
        char* no = static_cast<char*>(realloc(out, nc));
        if (!no) {
          full = true;
          break;
        }
        out = no;
        cap = nc;
      }
      len += size_t(snprintf(out + len, cap - len, "%d %d ", s.id, m->op));
      len += ws_b64enc(m->data, m->len, out + len);
      out[len++] = '\n';
      out[len] = 0;
      s.q_head = m->next;
      if (!s.q_head) s.q_tail = nullptr;
      s.q_bytes -= m->len;
      s.q_count--;
      free(m);
    }
    if (!full && !s.q_head && s.state == 2) {
      if (len + 32 > cap) {
        char* no = static_cast<char*>(realloc(out, cap * 2));
        if (!no) {
          full = true;
          continue;
        }
        out = no;
        cap *= 2;
      }
      len += size_t(snprintf(out + len, cap - len, "%d c %d\n", s.id, s.code));
      s.state = 3;
    }
  }
  if (len_out) *len_out = len;
  return out;
}

int ws_conns(int owner, NetConn** out, int max) {
  int n = 0;
  for (WsSocket& s : g_ws)
    if (n < max && mine(s, owner) && s.state == 1 && s.conn) out[n++] = s.conn;
  return n;
}

int ws_count(int owner) {
  int n = 0;
  for (WsSocket& s : g_ws)
    if (mine(s, owner)) n++;
  return n;
}
