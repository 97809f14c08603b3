// Sockets over bsdsocket.library: plain and TLS connections with a bounded, abortable connect, reads and
// writes, and the main loop's one blocking wait on connections, Exec signals and a time-out together.
#pragma once
#include <cstddef>
#include <cstdint>

struct Library;
struct TlsOps;
struct TlsSession;

struct NetConn {
  int32_t sock;
  TlsSession* ssl;  // null for a plain connection
};

extern struct Library* SocketBase;
extern const TlsOps* tls;       // the TLS table once TLS has started
extern char tls_info[160];      // network status text of the start page
extern int32_t net_timeout_s;   // receive time-out in seconds
extern int (*net_stop_fn)(void* ud);
extern void* net_stop_ud;

int net_init(int32_t* tls_ok);
int net_ready();
const char* net_tls_info();
int net_start_failed();
void net_cleanup();

NetConn* net_open(const char* host, int port, int use_tls, char* err, size_t size);
int net_read(NetConn* c, void* buf, int n);
int net_write(NetConn* c, const void* buf, int n);
// What the deadline-bound calls return besides bytes and 0 at the end of the stream.
enum { NET_ERROR = -1, NET_TIMEOUT = -2, NET_STOPPED = -3 };
// net_read held to a deadline (a plat_ms time; 0 means the receive time-out from now): the wait is cut into
// short slices that look at Stop, and a TLS record arriving piecemeal is held to the same deadline.
int net_read_by(NetConn* c, void* buf, int n, int64_t deadline);
// Writes what the connection takes at once, never waiting: bytes written (0 when none), NET_ERROR on error.
int net_write_now(NetConn* c, const void* buf, int n);
void net_close(NetConn* c);
int net_readable(NetConn* c);
int net_wait_in(NetConn* c);
uint32_t net_wait(NetConn** conns, int n, uint32_t mask, int32_t ms);
int net_stopped();
