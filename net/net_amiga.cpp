// The socket layer. Waits are cut into 50 ms slices so that the user's Stop is noticed within 100 ms while
// connecting, during the TLS handshake and while a server is slow to answer.
#include "net/net_amiga.h"

#include <cstdio>
#include <cstring>

#include <devices/timer.h>
#include <proto/bsdsocket.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "net/tls_aros.h"

// Opens TCP connections, runs a TLS handshake over them when asked, and reads, writes and waits on
// the resulting NetConn, which holds a socket and, with TLS, a session. net_open brings up the
// socket library and the TLS table on demand. Waits for a Stop come down to short select_one polls
// with net_stopped asked in between. A read inside TLS cannot be sliced from outside, so a Gate
// leaves a deadline in file-wide state for the gate callback; one gated operation runs at a time.
// Connections must be closed before net_cleanup, because net_close still needs the socket library.
struct Library* SocketBase;
const TlsOps* tls;
char tls_info[160];
int32_t net_timeout_s = 20;
int (*net_stop_fn)(void* ud);
void* net_stop_ud;

namespace {

struct MsgPort* g_timer_port;
struct timerequest* g_timer_req;
int g_timer_state;  // 0 not tried, 1 open, -1 unusable

// At 50000 microseconds a slice, one second holds 20 slices.
constexpr int kSliceUs = 50000;
constexpr int kSlicesPerSecond = 1000000 / kSliceUs;

int select_one(int32_t sock, bool for_write, int32_t us);

// The deadline the TLS layer's socket reads are held to while a bounded read or the handshake runs, and why
// the last one was cut.
bool g_gated;
// In plat_ms milliseconds, like the deadlines passed to net_read_by.
int64_t g_gate_until;
int g_gate_why;

// One wait of at most left milliseconds: a short slice when there is a Stop to look at, else all of it.
int32_t slice_us(int64_t left) {
  // With a Stop function, 3000 ms left gives 50000 us and 20 ms left gives 20000. Without one the
  // whole 3000000 us is waited; the cap keeps the product within int32_t.
  const int64_t us = left * 1000;
  if (net_stop_fn && us > kSliceUs) return kSliceUs;
  return us > 2000000000 ? 2000000000 : int32_t(us);
}

// Waits for c to have something to read: 1, else NET_TIMEOUT or NET_STOPPED.
int wait_readable(NetConn* c, int64_t until) {
  for (;;) {
    // Bytes TLS has already decrypted no longer show on the socket, so select alone could wait for
    // data that is already here.
    if (c->ssl && tls->pending(c->ssl) > 0) return 1;
    const int64_t left = until - plat_ms();
    // At the deadline one last poll without waiting lets data that has already arrived win over
    // the timeout. A deadline in the past therefore works as a plain check.
    if (left <= 0) return select_one(c->sock, false, 0) ? 1 : NET_TIMEOUT;
    if (select_one(c->sock, false, slice_us(left))) return 1;
    if (net_stopped()) return NET_STOPPED;
  }
}

// Called by the TLS layer before it receives: 1 lets the read go on, 0 cuts it and leaves the
// reason in g_gate_why. Outside a Gate it lets reads through, so the hook can stay installed.
int gate(int32_t sock) {
  if (!g_gated) return 1;
  for (;;) {
    const int64_t left = g_gate_until - plat_ms();
    if (left <= 0 && !select_one(sock, false, 0)) {
      g_gate_why = NET_TIMEOUT;
      return 0;
    }
    if (select_one(sock, false, left > 0 ? slice_us(left) : 0)) return 1;
    if (net_stopped()) {
      g_gate_why = NET_STOPPED;
      return 0;
    }
  }
}

// Holds the TLS reads inside one call to a deadline.
struct Gate {
  // Clears the reason of the previous operation, so a nonzero g_gate_why afterwards belongs to
  // this one. Gates must not be nested: the inner destructor would end the outer deadline too.
  explicit Gate(int64_t until) {
    g_gated = true;
    g_gate_until = until;
    g_gate_why = 0;
    tls_recv_gate = gate;
  }
  ~Gate() { g_gated = false; }
};

void set_rcvtimeo(int32_t sock, int32_t secs) {
  // A zero time means no receive timeout to the socket, so secs of 0 or less lets a recv block
  // indefinitely.
  struct timeval tv;
  tv.tv_sec = secs > 0 ? secs : 0;
  tv.tv_usec = 0;
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void set_nbio(int32_t sock, LONG on) { IoctlSocket(sock, FIONBIO, reinterpret_cast<char*>(&on)); }

// One slice of waiting for the socket: 1 ready, 0 nothing yet.
int select_one(int32_t sock, bool for_write, int32_t us) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(sock, &set);
  struct timeval tv;
  tv.tv_sec = us / 1000000;
  tv.tv_usec = us % 1000000;
  // A failed WaitSelect counts as not ready, just like an elapsed slice; callers find real errors
  // in the recv or send that follows.
  return WaitSelect(sock + 1, for_write ? nullptr : &set, for_write ? &set : nullptr, nullptr, &tv, nullptr) > 0;
}

// The device is closed before its request is freed, and the port goes last because the request
// replies to it. g_timer_state is left to the caller: 0 allows another try, -1 gives the timer up.
void timer_close() {
  if (g_timer_req) {
    if (g_timer_state == 1) CloseDevice(&g_timer_req->tr_node);
    DeleteIORequest(g_timer_req);
  }
  if (g_timer_port) DeleteMsgPort(g_timer_port);
  g_timer_req = nullptr;
  g_timer_port = nullptr;
}

// Returns the signals of mask that are set and clears them in the same step, so each arrival is
// reported once.
ULONG pending_signals(ULONG mask) { return SetSignal(0, mask) & mask; }

// Waits up to ms for a signal of mask and returns those that came, 0 when the time ran out. The
// timer is opened at the first real wait; without it the wait is made of Delay ticks.
ULONG wait_ms(ULONG mask, int32_t ms) {
  if (ms <= 0) return pending_signals(mask);
  if (g_timer_state == 0) {
    g_timer_port = CreateMsgPort();
    if (g_timer_port)
      g_timer_req = reinterpret_cast<struct timerequest*>(CreateIORequest(g_timer_port, sizeof(struct timerequest)));
    if (g_timer_req && OpenDevice(TIMERNAME, UNIT_MICROHZ, &g_timer_req->tr_node, 0) == 0) {
      g_timer_state = 1;
    } else {
      timer_close();
      g_timer_state = -1;
    }
  }
  if (g_timer_state == 1) {
    const ULONG tbit = 1UL << g_timer_port->mp_SigBit;
    const int64_t start = plat_ms();
    g_timer_req->tr_node.io_Command = TR_ADDREQUEST;
    g_timer_req->tr_time.tv_secs = ms / 1000;
    g_timer_req->tr_time.tv_micro = (ms % 1000) * 1000;
    SendIO(&g_timer_req->tr_node);
    const ULONG got = Wait(tbit | mask);
    // Still running means a signal from mask ended the wait. The request must be aborted and
    // collected before it can be sent again, and the timer's signal bit cleared so the next Wait
    // does not return early.
    if (!CheckIO(&g_timer_req->tr_node)) {
      AbortIO(&g_timer_req->tr_node);
      WaitIO(&g_timer_req->tr_node);
      SetSignal(0, tbit);
      // A timer that kept us waiting far past its time is not trusted again.
      if (plat_ms() - start > int64_t(ms) + 2000) {
        timer_close();
        g_timer_state = -1;
      }
    } else {
      // The finished request still lies on the port; WaitIO takes it off so it can be reused.
      WaitIO(&g_timer_req->tr_node);
      SetSignal(0, tbit);
    }
    return got & mask;
  }
  // A tick is 20 ms and the count is rounded up: 50 ms gives 3 ticks. SetSignal(0, 0) only looks;
  // the signals are cleared by pending_signals at the end.
  for (int i = 0; i < (ms + 19) / 20; i++) {
    if (SetSignal(0, 0) & mask) break;
    Delay(1);
  }
  return pending_signals(mask);
}

}  // namespace

// Succeeds as soon as the socket library is open; TLS is tried only when tls_ok is given, and its
// failure shows there and in tls_info, not in the result.
int net_init(int32_t* tls_ok) {
  if (tls_ok) *tls_ok = 0;
  if (!SocketBase) SocketBase = OpenLibrary("bsdsocket.library", 4);
  if (!SocketBase) {
    snprintf(tls_info, sizeof tls_info, "brak bsdsocket.library (stos TCP/IP nie uruchomiony)");
    return 0;
  }
  tls_info[0] = 0;
  if (tls_ok) {
    if (!tls) {
      char desc[80] = "";
      if (tls_v.open(SocketBase, nullptr, desc, sizeof desc)) {
        tls = &tls_v;
        snprintf(tls_info, sizeof tls_info, "%s", desc);
      } else {
        snprintf(tls_info, sizeof tls_info, "%s; %s", desc, "");
      }
    }
    *tls_ok = tls ? 1 : 0;
  }
  return 1;
}

int net_ready() { return SocketBase ? 1 : net_init(nullptr); }

const char* net_tls_info() { return tls_info; }

// tls_info is emptied once the socket library opens, so text without a TLS table means that the
// library or TLS failed to open.
int net_start_failed() { return !tls && tls_info[0] != 0; }

void net_cleanup() {
  timer_close();
  g_timer_state = 0;
  // TLS was opened with SocketBase, so it is cleaned up while the library is still open.
  if (tls) tls->cleanup();
  tls = nullptr;
  if (SocketBase) CloseLibrary(SocketBase);
  SocketBase = nullptr;
}

int net_stopped() { return net_stop_fn && net_stop_fn(net_stop_ud) ? 1 : 0; }

NetConn* net_open(const char* host, int port, int use_tls, char* err, size_t size) {
  if (err && size) err[0] = 0;
  char dummy[4];
  if (!err || !size) {
    // Gives the messages below somewhere to go, so no error path has to test err again.
    err = dummy;
    size = sizeof dummy;
  }
  if (!net_ready()) {
    snprintf(err, size, "%s", TR("Brak stosu TCP/IP (bsdsocket.library)"));
    return nullptr;
  }
  if (use_tls && !tls) {
    char desc[80] = "";
    if (tls_v.open(SocketBase, nullptr, desc, sizeof desc)) {
      tls = &tls_v;
      snprintf(tls_info, sizeof tls_info, "%s", desc);
    } else {
      snprintf(tls_info, sizeof tls_info, "%s; %s", desc, "");
    }
    if (!tls) {
      snprintf(err, size, "HTTPS: %s", tls_info);
      return nullptr;
    }
  }
  struct hostent* he = host ? gethostbyname(host) : nullptr;
  // IPv4 only: the first address is used, and its 4 bytes are what the copy below relies on.
  if (!he || he->h_addrtype != AF_INET || he->h_length != 4 || !he->h_addr_list || !he->h_addr_list[0]) {
    snprintf(err, size, TR("Nie znaleziono serwera %s"), host ? host : "");
    return nullptr;
  }
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_len = sizeof sa;
  sa.sin_family = AF_INET;
  sa.sin_port = htons(UWORD(port));
  memcpy(&sa.sin_addr, he->h_addr_list[0], 4);

  const LONG s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) {
    snprintf(err, size, "%s", TR("socket() nie dziala"));
    return nullptr;
  }
  set_rcvtimeo(s, net_timeout_s);
  // Requests and TLS records go out at once: waiting for the peer's delayed ACK would add 40 ms to every
  // exchange in which two writes follow each other (a handshake's last flight and the request).
  LONG one = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // Non-blocking during connect, so the call returns at once and the wait can be sliced for Stop.
  set_nbio(s, 1);
  bool ok = false;
  if (connect(s, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa) == 0) {
    ok = true;
  } else {
    const LONG e = Errno();
    if (e == BSD_EINPROGRESS || e == BSD_EWOULDBLOCK || e == BSD_EALREADY) {
      const int t = net_timeout_s < 10 ? net_timeout_s : 10;
      // At most 10 s: with net_timeout_s at 20, t is 10 and 200 slices are waited. A timeout below
      // 1 leaves no slices, so a connect still in progress fails.
      const int slices = t < 1 ? 0 : kSlicesPerSecond * t;
      for (int i = 0; i < slices; i++) {
        if (select_one(s, true, kSliceUs)) {
          // A socket also turns writable when its connect failed, so SO_ERROR decides; starting at
          // -1 keeps an unfilled value from passing as success.
          LONG soerr = -1;
          LONG len = sizeof soerr;
          ok = getsockopt(s, SOL_SOCKET, SO_ERROR, &soerr, &len) == 0 && soerr == 0;
          break;
        }
        if (net_stopped()) {
          CloseSocket(s);
          snprintf(err, size, "%s", TR("Przerwano"));
          return nullptr;
        }
      }
    }
  }
  // Back to blocking, which the later plain recv and send calls count on.
  set_nbio(s, 0);
  if (!ok) {
    CloseSocket(s);
    snprintf(err, size, TR("Nie moge polaczyc z %s:%d"), host, port);
    return nullptr;
  }
  // Cleared memory leaves ssl null, which marks a plain connection and lets net_close handle a
  // failed handshake.
  NetConn* c = static_cast<NetConn*>(AllocVec(sizeof(NetConn), MEMF_ANY | MEMF_CLEAR));
  if (!c) {
    CloseSocket(s);
    snprintf(err, size, "%s", TR("Brak pamieci"));
    return nullptr;
  }
  c->sock = s;
  if (use_tls) {
    const int t = net_timeout_s < 10 ? net_timeout_s : 10;
    set_rcvtimeo(s, t);
    int why = 0;
    {
      // The socket timeout bounds a single receive; the Gate bounds the receives of the handshake
      // together and also notices Stop.
      Gate g(plat_ms() + int64_t(t) * 1000);
      tls_peer_port(port);
      c->ssl = (tls->connect)(s, host);
      why = g_gate_why;
    }
    set_rcvtimeo(s, net_timeout_s);
    if (!c->ssl) {
      net_close(c);
      if (why == NET_STOPPED)
        snprintf(err, size, "%s", TR("Przerwano"));
      else if (why == NET_TIMEOUT)
        snprintf(err, size, "%s", TR("Serwer nie odpowiada"));
      else
        snprintf(err, size, tls_failure_text(), host);
      return nullptr;
    }
  }
  return c;
}

int net_read(NetConn* c, void* buf, int n) {
  if (!c) return -1;
  if (c->ssl) return tls->read(c->ssl, buf, n);
  return recv(c->sock, buf, n, 0);
}

int net_write(NetConn* c, const void* buf, int n) {
  if (!c) return -1;
  if (c->ssl) return tls->write(c->ssl, buf, n);
  return send(c->sock, buf, n, 0);
}

// Deadline is a plat_ms time, 0 standing for net_timeout_s from now. Returns the byte count, 0 at
// the peer's close of a plain connection, or one of the NET_ codes.
int net_read_by(NetConn* c, void* buf, int n, int64_t deadline) {
  if (!c) return NET_ERROR;
  if (deadline == 0) deadline = plat_ms() + int64_t(net_timeout_s) * 1000;
  const int w = wait_readable(c, deadline);
  if (w != 1) return w;
  if (!c->ssl) {
    const int k = recv(c->sock, buf, n, 0);
    return k < 0 ? NET_ERROR : k;
  }
  // A readable socket may hold just part of a TLS record, so the read can need more bytes; the
  // Gate holds those to the same deadline.
  Gate g(deadline);
  const int k = tls->read(c->ssl, buf, n);
  if (k < 0) return g_gate_why ? g_gate_why : NET_ERROR;
  return k;
}

// Sends what fits without waiting: the count may be less than n, and 0 means no room yet, so the
// caller tries again later.
int net_write_now(NetConn* c, const void* buf, int n) {
  if (!c) return NET_ERROR;
  if (n <= 0) return 0;
  if (!c->ssl) {
    const int k = send(c->sock, buf, n, MSG_DONTWAIT);
    if (k >= 0) return k;
    const LONG e = Errno();
    return e == BSD_EWOULDBLOCK || e == BSD_EINPROGRESS ? 0 : NET_ERROR;
  }
  // A TLS record cannot be taken back half written: it goes only when the socket has room, and the small
  // records sent this way fit the room a writable socket has.
  if (!select_one(c->sock, true, 0)) return 0;
  const int k = tls->write(c->ssl, buf, n);
  return k < 0 ? NET_ERROR : k;
}

void net_close(NetConn* c) {
  if (!c) return;
  if (c->ssl && tls) tls->close(c->ssl);
  CloseSocket(c->sock);
  FreeVec(c);
}

int net_readable(NetConn* c) {
  if (!c) return 0;
  if (c->ssl && tls->pending(c->ssl) > 0) return 1;
  return select_one(c->sock, false, 0);
}

// Without a Stop function it returns 1 at once and leaves the waiting to the read. Otherwise 0
// covers both Stop and the timeout, 400 slices at 20 s.
int net_wait_in(NetConn* c) {
  if (!net_stop_fn) return 1;
  if (!c) return 0;
  for (int i = 0; i < net_timeout_s * kSlicesPerSecond; i++) {
    if (c->ssl && tls->pending(c->ssl) > 0) return 1;
    if (select_one(c->sock, false, kSliceUs)) return 1;
    if (net_stopped()) return 0;
  }
  return 0;
}

// Waits for input on one of the connections or a signal of mask, and returns just the signals. A 0
// can mean input or an elapsed time, so the caller checks its connections itself.
uint32_t net_wait(NetConn** conns, int n, uint32_t mask, int32_t ms) {
  fd_set set;
  FD_ZERO(&set);
  LONG top = -1;
  for (int i = 0; conns && i < n; i++) {
    NetConn* c = conns[i];
    // Sockets outside 0 to 63 are left out of the wait; if none remains, it becomes a pure signal
    // and timer wait.
    if (!c || c->sock < 0 || c->sock > 63) continue;
    if (c->ssl && tls && tls->pending(c->ssl) > 0) return 0;
    FD_SET(c->sock, &set);
    if (c->sock > top) top = c->sock;
  }
  if (top < 0) return wait_ms(mask, ms);
  struct timeval tv;
  if (ms < 0) ms = 0;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  // WaitSelect takes the signals to wake for here and overwrites them with those that arrived.
  ULONG sig = mask;
  if (WaitSelect(top + 1, &set, nullptr, nullptr, &tv, &sig) < 0) return pending_signals(mask);
  return sig & mask;
}
