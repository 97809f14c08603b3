// bsdsocket.library (version 4): TCP sockets numbered per task (below 64), BSD error numbers, and WaitSelect,
// which waits on sockets, the task's signals and a time-out together.
//
// Name lookup reads the file "hosts" at the top of the host root first (lines "address name..."; IPv6
// addresses give AF_INET6 entries), then numeric addresses, then the host's resolver (IPv4 only).
#pragma once
#include <exec/types.h>
#include <exec/libraries.h>
#include <bsdsocket/socket.h>

#define BSDSOCKETNAME "bsdsocket.library"

extern "C" {

// The calls whose names the host C library also uses are reached through the macros below.
LONG kvbsd_socket(LONG domain, LONG type, LONG protocol);
LONG kvbsd_connect(LONG s, const struct sockaddr* name, LONG namelen);
LONG kvbsd_send(LONG s, const void* msg, LONG len, LONG flags);
LONG kvbsd_recv(LONG s, void* buf, LONG len, LONG flags);
LONG kvbsd_setsockopt(LONG s, LONG level, LONG optname, const void* optval, LONG optlen);
LONG kvbsd_getsockopt(LONG s, LONG level, LONG optname, void* optval, LONG* optlen);
struct hostent* kvbsd_gethostbyname(const char* name);

LONG CloseSocket(LONG s);
LONG IoctlSocket(LONG s, ULONG request, char* argp);
// Waits until a socket of the sets is ready, a signal of *sigmask arrives or the time-out (null: none) passes.
// Returns the number of ready sockets (the sets then hold them), 0 after a signal (received bits in *sigmask,
// cleared from the task) or the time-out, -1 on error. *sigmask is 0 unless a signal ended the wait.
LONG WaitSelect(LONG nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, struct timeval* timeout,
                ULONG* sigmask);
// The calling task's last error (BSD numbers).
LONG Errno(void);

}  // extern "C"

#define socket(d, t, p) kvbsd_socket((d), (t), (p))
#define connect(s, n, l) kvbsd_connect((s), (n), (l))
#define send(s, m, l, f) kvbsd_send((s), (m), (l), (f))
#define recv(s, b, l, f) kvbsd_recv((s), (b), (l), (f))
#define setsockopt(s, l, n, v, len) kvbsd_setsockopt((s), (l), (n), (v), (len))
#define getsockopt(s, l, n, v, len) kvbsd_getsockopt((s), (l), (n), (v), (len))
#define gethostbyname(n) kvbsd_gethostbyname(n)
