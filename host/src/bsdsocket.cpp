// bsdsocket.library over POSIX sockets. Every task has its own small socket numbers (below 64, so fd_set
// works as the programs expect) mapped to host descriptors, which are always non-blocking underneath: a
// blocking call waits through exec, so the virtual clock and other tasks see the task as waiting.
//
// This file sees only the host's socket headers; the program-side records (BSD 4.4 layouts, BSD option and
// error numbers) are mirrored here under their own names.
#include <proto/exec.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "internal.h"

namespace {

namespace bsd {
struct in_addr {
  ULONG s_addr;
};
// BSD layout: a length byte comes before a one-byte family, unlike the host's record, so
// kvbsd_connect copies the fields over one at a time instead of casting.
struct sockaddr_in {
  UBYTE sin_len;
  UBYTE sin_family;
  UWORD sin_port;
  in_addr sin_addr;
  char sin_zero[8];
};
struct hostent {
  char* h_name;
  char** h_aliases;
  LONG h_addrtype;
  LONG h_length;
  char** h_addr_list;
};
// These are the numbers the programs use. Some differ from the host's, so they are compared with
// what a program passes in and never handed to a host call.
constexpr LONG kAfInet = 2, kAfInet6 = 28, kSockStream = 1, kSockDgram = 2;
constexpr LONG kSolSocket = 0xffff, kSoKeepAlive = 0x0008, kSoSndTimeo = 0x1005, kSoRcvTimeo = 0x1006,
               kSoError = 0x1007;
constexpr LONG kIpprotoTcp = 6, kTcpNoDelay = 1;
constexpr LONG kMsgOob = 0x1, kMsgPeek = 0x2, kMsgDontWait = 0x80;
constexpr ULONG kFionread = 0x4004667fUL, kFionbio = 0x8004667eUL;
constexpr LONG kEBADF = 9, kEINVAL = 22, kEMFILE = 24, kEWOULDBLOCK = 35, kENOPROTOOPT = 42,
               kEAFNOSUPPORT = 47;
}  // namespace bsd

// Also sizes the poll arrays in WaitSelect, which clamps its nfds to this.
constexpr int kMaxSockets = 64;

// One socket number of a task. An fd of -1 marks it free. Assigning Slot{} also drops the mode and
// time-outs, so the next socket given this number starts with defaults.
struct Slot {
  int fd = -1;
  // The mode the program asked for. The host descriptor is non-blocking either way; this only
  // decides whether a call waits in wait_fd or returns at once.
  bool nbio = false;
  int64_t rcvtimeo_us = 0;  // 0: none
  int64_t sndtimeo_us = 0;
};

// What a task owns: its sockets, last error and the record gethostbyname answers with.
struct TaskNet {
  Slot slot[kMaxSockets];
  LONG err = 0;
  bsd::hostent he{};
  // Backing store for he, whose pointers lead into this same record. addr has room for an IPv6
  // address, and addr_list for one address plus its terminating null.
  char name[256] = {};
  char addr[16] = {};
  char* addr_list[2] = {};
  char* aliases[1] = {};
};

// A task is one thread, so the thread's own record is the task's; sockets a task leaves open close with it.
struct TaskNetHolder {
  TaskNet net;
  ~TaskNetHolder() {
    for (Slot& s : net.slot)
      if (s.fd >= 0) ::close(s.fd);
  }
};

// Built on a thread's first call and destroyed when the thread ends. No other thread reaches the
// record through here, so its users take no lock.
TaskNet* me() {
  thread_local TaskNetHolder h;
  return &h.net;
}

// Turns a host errno into the BSD number a program expects: EAGAIN, 11 on Linux, becomes 35.
// Values that are already BSD numbers must go straight to fail() and not through here.
LONG map_errno(int e) {
  switch (e) {
    case EAGAIN: return 35;
    case EINPROGRESS: return 36;
    case EALREADY: return 37;
    case ENOTSOCK: return 38;
    case EDESTADDRREQ: return 39;
    case EMSGSIZE: return 40;
    case EPROTOTYPE: return 41;
    case ENOPROTOOPT: return 42;
    case EPROTONOSUPPORT: return 43;
    case EOPNOTSUPP: return 45;
    case EAFNOSUPPORT: return 47;
    case EADDRINUSE: return 48;
    case EADDRNOTAVAIL: return 49;
    case ENETDOWN: return 50;
    case ENETUNREACH: return 51;
    case ENETRESET: return 52;
    case ECONNABORTED: return 53;
    case ECONNRESET: return 54;
    case ENOBUFS: return 55;
    case EISCONN: return 56;
    case ENOTCONN: return 57;
    case ESHUTDOWN: return 58;
    case ETIMEDOUT: return 60;
    case ECONNREFUSED: return 61;
    case EHOSTDOWN: return 64;
    case EHOSTUNREACH: return 65;
    default: return e;  // 1..34 are the same numbers on both sides
  }
}

// Records the error for Errno() and gives the -1 that the calls return. Successful calls do not
// reset err, so it means something only after a failure.
LONG fail(TaskNet* n, LONG bsd_err) {
  n->err = bsd_err;
  return -1;
}

// Null for a number out of range or not open, which the callers report as EBADF.
Slot* slot_of(TaskNet* n, LONG s) {
  if (s < 0 || s >= kMaxSockets || n->slot[s].fd < 0) return nullptr;
  return &n->slot[s];
}

// Waits for one descriptor through exec; 1 ready, 0 timed out.
int wait_fd(int fd, short events, int64_t timeout_us) {
  // A time-out of 0 is a slot's "none" and becomes -1, a wait without limit. A negative nready
  // counts as not ready, so callers see it as a time-out.
  struct pollfd p = {fd, events, 0};
  int nready = 0;
  kvh_wait_fds(0, &p, 1, timeout_us > 0 ? timeout_us : -1, &nready);
  return nready > 0;
}

// Time-out option in microseconds, or -1 when it is missing, too short or negative. 2 s and 500000
// us give 2500000; a plain 0 is valid and switches the time-out off.
int64_t tv_us(const void* optval, LONG optlen) {
  if (!optval || optlen < LONG(sizeof(struct timeval))) return -1;
  struct timeval tv;
  memcpy(&tv, optval, sizeof tv);
  if (tv.tv_sec < 0 || tv.tv_usec < 0) return -1;
  return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// An empty KVHOST_ROOT counts as unset. Without HOME the directory is looked for under the current
// one.
std::string host_root() {
  if (const char* r = getenv("KVHOST_ROOT"); r && *r) return r;
  const char* home = getenv("HOME");
  return std::string(home ? home : ".") + "/.korvane-host";
}

// Overwrites the task's single answer, so a hostent returned earlier changes with the next
// successful lookup. addr must point to 4 bytes for AF_INET and to 16 for any other family.
void fill_hostent(TaskNet* n, const char* name, int family, const void* addr) {
  snprintf(n->name, sizeof n->name, "%s", name);
  const size_t len = family == AF_INET ? 4 : 16;
  memcpy(n->addr, addr, len);
  n->addr_list[0] = n->addr;
  n->addr_list[1] = nullptr;
  n->aliases[0] = nullptr;
  n->he.h_name = n->name;
  n->he.h_aliases = n->aliases;
  n->he.h_addrtype = family == AF_INET ? bsd::kAfInet : bsd::kAfInet6;
  n->he.h_length = LONG(len);
  n->he.h_addr_list = n->addr_list;
}

// The hosts file of the host root: "address name name..." lines, '#' comments.
bool lookup_hosts_file(TaskNet* n, const char* name) {
  // A missing file is no error: the caller goes on to its other ways of resolving the name.
  FILE* f = fopen((host_root() + "/hosts").c_str(), "r");
  if (!f) return false;
  char line[512];
  bool found = false;
  while (!found && fgets(line, sizeof line, f)) {
    if (char* c = strchr(line, '#')) *c = 0;
    char* save = nullptr;
    char* addr = strtok_r(line, " \t\r\n", &save);
    if (!addr) continue;
    for (char* h = strtok_r(nullptr, " \t\r\n", &save); h; h = strtok_r(nullptr, " \t\r\n", &save)) {
      // Names match regardless of case, and the answer carries the name as the caller spelled it,
      // not as the file does.
      if (strcasecmp(h, name) != 0) continue;
      unsigned char buf[16];
      if (inet_pton(AF_INET, addr, buf) == 1) {
        fill_hostent(n, name, AF_INET, buf);
        found = true;
      } else if (inet_pton(AF_INET6, addr, buf) == 1) {
        fill_hostent(n, name, AF_INET6, buf);
        found = true;
      }
      // The name was on this line, so its other names no longer matter. If the address could not
      // be parsed, found is still false and the search goes on with the next line.
      break;
    }
  }
  fclose(f);
  return found;
}

// Must stay above g_register: objects in one source file are initialised from top to bottom, so
// the node is filled in before its address is registered.
struct Library g_socket_base = [] {
  struct Library b{};
  b.lib_Node.ln_Type = NT_LIBRARY;
  b.lib_Node.ln_Name = const_cast<char*>("bsdsocket.library");
  b.lib_Version = 4;
  b.lib_Revision = 1;
  return b;
}();

struct Register {
  Register() { kvh_register_library(&g_socket_base); }
} g_register;

}  // namespace

extern "C" {

LONG kvbsd_socket(LONG domain, LONG type, LONG protocol) {
  TaskNet* n = me();
  if (domain != bsd::kAfInet) return fail(n, bsd::kEAFNOSUPPORT);
  // 41 is EPROTOTYPE, as in map_errno.
  if (type != bsd::kSockStream && type != bsd::kSockDgram) return fail(n, 41);
  // Takes the lowest free number, so a closed socket's number is soon used again.
  int s = 0;
  while (s < kMaxSockets && n->slot[s].fd >= 0) s++;
  if (s == kMaxSockets) return fail(n, bsd::kEMFILE);
  const int fd = ::socket(AF_INET, (type == bsd::kSockStream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK |
                                       SOCK_CLOEXEC, protocol);
  if (fd < 0) return fail(n, map_errno(errno));
  n->slot[s] = Slot{};
  n->slot[s].fd = fd;
  return s;
}

LONG CloseSocket(LONG s) {
  TaskNet* n = me();
  Slot* sl = slot_of(n, s);
  if (!sl) return fail(n, bsd::kEBADF);
  ::close(sl->fd);
  *sl = Slot{};
  return 0;
}

LONG kvbsd_connect(LONG s, const struct sockaddr* name, LONG namelen) {
  TaskNet* n = me();
  Slot* sl = slot_of(n, s);
  if (!sl) return fail(n, bsd::kEBADF);
  if (!name || namelen < LONG(sizeof(bsd::sockaddr_in))) return fail(n, bsd::kEINVAL);
  bsd::sockaddr_in in;
  memcpy(&in, name, sizeof in);
  if (in.sin_family != bsd::kAfInet) return fail(n, bsd::kEAFNOSUPPORT);
  // Only the family needs translating. Port and address are in network byte order on both sides
  // and are copied unchanged.
  struct ::sockaddr_in la{};
  la.sin_family = AF_INET;
  la.sin_port = in.sin_port;
  la.sin_addr.s_addr = in.sin_addr.s_addr;
  if (::connect(sl->fd, reinterpret_cast<struct ::sockaddr*>(&la), sizeof la) == 0) return 0;
  const int e = errno;
  // In non-blocking mode the program gets EINPROGRESS (36) and can wait for writability with
  // WaitSelect, then read SO_ERROR. Otherwise that same sequence is carried out here.
  if (e != EINPROGRESS || sl->nbio) return fail(n, map_errno(e));
  // The send time-out also limits connecting; 60 is ETIMEDOUT.
  if (!wait_fd(sl->fd, POLLOUT, sl->sndtimeo_us)) return fail(n, 60);
  // A failed connection makes the descriptor writable too, so only SO_ERROR tells how the attempt
  // ended.
  int soerr = 0;
  socklen_t l = sizeof soerr;
  getsockopt(sl->fd, SOL_SOCKET, SO_ERROR, &soerr, &l);
  return soerr ? fail(n, map_errno(soerr)) : 0;
}

LONG kvbsd_send(LONG s, const void* msg, LONG len, LONG flags) {
  TaskNet* n = me();
  Slot* sl = slot_of(n, s);
  if (!sl) return fail(n, bsd::kEBADF);
  if (len < 0 || (!msg && len > 0)) return fail(n, bsd::kEINVAL);
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE, which
  // by default ends the whole host process. Flags other than the out-of-band one are not passed
  // on.
  const int lf = MSG_NOSIGNAL | MSG_DONTWAIT | ((flags & bsd::kMsgOob) ? MSG_OOB : 0);
  const bool block = !sl->nbio && !(flags & bsd::kMsgDontWait);
  const char* p = static_cast<const char*>(msg);
  LONG done = 0;
  for (;;) {
    ssize_t k = ::send(sl->fd, p + done, size_t(len - done), lf);
    if (k >= 0) {
      done += LONG(k);
      // A blocking send goes on until everything is taken: if the host accepts 600 of 1000 bytes,
      // the next round sends from offset 600. A non-blocking one returns 600.
      if (done == len || !block) return done;
      continue;
    }
    if (errno == EINTR) continue;
    // Once some bytes have gone out, their count is returned instead of the error, and err stays
    // as it was.
    if (errno != EAGAIN || !block) return done ? done : fail(n, map_errno(errno));
    // The time-out applies to each wait, not to the call as a whole, so a slow but steady peer can
    // stretch a send well beyond it.
    if (!wait_fd(sl->fd, POLLOUT, sl->sndtimeo_us)) return done ? done : fail(n, bsd::kEWOULDBLOCK);
  }
}

// Unlike kvbsd_send, this returns with the first bytes that arrive, even fewer than len. On a
// stream socket, 0 for a non-zero len means the peer has closed its side.
LONG kvbsd_recv(LONG s, void* buf, LONG len, LONG flags) {
  TaskNet* n = me();
  Slot* sl = slot_of(n, s);
  if (!sl) return fail(n, bsd::kEBADF);
  if (len < 0 || (!buf && len > 0)) return fail(n, bsd::kEINVAL);
  const int lf = MSG_DONTWAIT | ((flags & bsd::kMsgPeek) ? MSG_PEEK : 0) | ((flags & bsd::kMsgOob) ? MSG_OOB : 0);
  const bool block = !sl->nbio && !(flags & bsd::kMsgDontWait);
  for (;;) {
    ssize_t k = ::recv(sl->fd, buf, size_t(len), lf);
    if (k >= 0) return LONG(k);
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !block) return fail(n, map_errno(errno));
    // An expired receive time-out is reported as EWOULDBLOCK, the same error as an empty
    // non-blocking socket.
    if (!wait_fd(sl->fd, POLLIN, sl->rcvtimeo_us)) return fail(n, bsd::kEWOULDBLOCK);
  }
}

LONG IoctlSocket(LONG s, ULONG request, char* argp) {
  TaskNet* n = me();
  Slot* sl = slot_of(n, s);
  if (!sl) return fail(n, bsd::kEBADF);
  if (!argp) return fail(n, bsd::kEINVAL);
  if (request == bsd::kFionbio) {
    LONG on;
    memcpy(&on, argp, sizeof on);
    // Only the slot changes. The host descriptor must stay non-blocking, or a call would block the
    // thread outside exec.
    sl->nbio = on != 0;
    return 0;
  }
  if (request == bsd::kFionread) {
    int avail = 0;
    if (ioctl(sl->fd, FIONREAD, &avail) < 0) return fail(n, map_errno(errno));
    const LONG v = avail;
    memcpy(argp, &v, sizeof v);
    return 0;
  }
  return fail(n, bsd::kEINVAL);
}

LONG kvbsd_setsockopt(LONG s, LONG level, LONG optname, const void* optval, LONG optlen) {
  TaskNet* n = me();
  Slot* sl = slot_of(n, s);
  if (!sl) return fail(n, bsd::kEBADF);
  // Kept in the slot and not given to the host, whose own time-outs have no effect on non-blocking
  // descriptors; wait_fd applies them instead.
  if (level == bsd::kSolSocket && (optname == bsd::kSoRcvTimeo || optname == bsd::kSoSndTimeo)) {
    const int64_t us = tv_us(optval, optlen);
    if (us < 0) return fail(n, bsd::kEINVAL);
    (optname == bsd::kSoRcvTimeo ? sl->rcvtimeo_us : sl->sndtimeo_us) = us;
    return 0;
  }
  int lvl = 0, name = 0;
  if (level == bsd::kSolSocket && optname == bsd::kSoKeepAlive) {
    lvl = SOL_SOCKET;
    name = SO_KEEPALIVE;
  } else if (level == bsd::kIpprotoTcp && optname == bsd::kTcpNoDelay) {
    lvl = IPPROTO_TCP;
    name = TCP_NODELAY;
  } else {
    return fail(n, bsd::kENOPROTOOPT);
  }
  if (!optval || optlen < LONG(sizeof(LONG))) return fail(n, bsd::kEINVAL);
  LONG v;
  memcpy(&v, optval, sizeof v);
  int iv = v;
  if (::setsockopt(sl->fd, lvl, name, &iv, sizeof iv) < 0) return fail(n, map_errno(errno));
  return 0;
}

LONG kvbsd_getsockopt(LONG s, LONG level, LONG optname, void* optval, LONG* optlen) {
  TaskNet* n = me();
  Slot* sl = slot_of(n, s);
  if (!sl) return fail(n, bsd::kEBADF);
  if (!optval || !optlen) return fail(n, bsd::kEINVAL);
  if (level == bsd::kSolSocket && optname == bsd::kSoError) {
    // optlen holds the buffer size on entry and the size written on return.
    if (*optlen < LONG(sizeof(LONG))) return fail(n, bsd::kEINVAL);
    // Reading SO_ERROR also clears it on the host, so a second query gives 0 unless a new error
    // has come up.
    int soerr = 0;
    socklen_t l = sizeof soerr;
    if (::getsockopt(sl->fd, SOL_SOCKET, SO_ERROR, &soerr, &l) < 0) return fail(n, map_errno(errno));
    const LONG v = soerr ? map_errno(soerr) : 0;
    memcpy(optval, &v, sizeof v);
    *optlen = sizeof v;
    return 0;
  }
  if (level == bsd::kSolSocket && (optname == bsd::kSoRcvTimeo || optname == bsd::kSoSndTimeo)) {
    if (*optlen < LONG(sizeof(struct timeval))) return fail(n, bsd::kEINVAL);
    const int64_t us = optname == bsd::kSoRcvTimeo ? sl->rcvtimeo_us : sl->sndtimeo_us;
    struct timeval tv;
    tv.tv_sec = us / 1000000;
    tv.tv_usec = us % 1000000;
    memcpy(optval, &tv, sizeof tv);
    *optlen = sizeof tv;
    return 0;
  }
  return fail(n, bsd::kENOPROTOOPT);
}

// Tries the hosts file first, so an entry there overrides the resolver, then a numeric address,
// then the host's resolver. Failure gives null and leaves err alone.
struct hostent* kvbsd_gethostbyname(const char* name) {
  TaskNet* n = me();
  if (!name || !*name || strlen(name) >= sizeof n->name) return nullptr;
  if (lookup_hosts_file(n, name)) return reinterpret_cast<struct hostent*>(&n->he);
  unsigned char buf[16];
  if (inet_pton(AF_INET, name, buf) == 1) {
    fill_hostent(n, name, AF_INET, buf);
    return reinterpret_cast<struct hostent*>(&n->he);
  }
  struct addrinfo hints{};
  // Restricting the family makes the sockaddr_in cast below valid. Only the first result is used.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return nullptr;
  const auto* a = reinterpret_cast<const struct ::sockaddr_in*>(res->ai_addr);
  // Copies the address into the task's record, so it must come before freeaddrinfo.
  fill_hostent(n, name, AF_INET, &a->sin_addr);
  freeaddrinfo(res);
  return reinterpret_cast<struct hostent*>(&n->he);
}

LONG Errno(void) { return me()->err; }

// Returns the number of ready sockets, 0 on a time-out or when a signal arrived, and -1 on an
// error. sigmask carries the signals to wait for on entry and those that arrived on return.
LONG WaitSelect(LONG nfds, fd_set* rd, fd_set* wr, fd_set* ex, struct timeval* timeout, ULONG* sigmask) {
  TaskNet* n = me();
  // Read before the clearing below, since the same variable serves as input and output.
  const ULONG mask = sigmask ? *sigmask : 0;
  if (sigmask) *sigmask = 0;
  if (nfds < 0) return fail(n, bsd::kEINVAL);
  if (nfds > kMaxSockets) nfds = kMaxSockets;
  struct pollfd pf[kMaxSockets];
  LONG num[kMaxSockets];
  int np = 0;
  for (LONG s = 0; s < nfds; s++) {
    short ev = 0;
    if (rd && FD_ISSET(s, rd)) ev |= POLLIN;
    if (wr && FD_ISSET(s, wr)) ev |= POLLOUT;
    if (ex && FD_ISSET(s, ex)) ev |= POLLPRI;
    if (!ev) continue;
    Slot* sl = slot_of(n, s);
    if (!sl) return fail(n, bsd::kEBADF);
    // Entries are packed, so num keeps the socket number behind each one: with sockets 2 and 5
    // selected, pf[1] belongs to num[1] = 5.
    pf[np] = {sl->fd, ev, 0};
    num[np++] = s;
  }
  int64_t us = -1;
  if (timeout) us = int64_t(timeout->tv_sec) * 1000000 + timeout->tv_usec;
  if (us < -1) us = 0;
  ULONG got = 0;
  int nready = 0;
  if (us == 0) {
    // A zero time-out is a poll: ready sockets and pending signals, no wait at all.
    got = SetSignal(0, mask) & mask;
    // SetSignal has already cleared the signals it reported, so they must be delivered now; the
    // sockets are left for the next call.
    if (!got && np) nready = poll(pf, nfds_t(np), 0);
  } else {
    got = kvh_wait_fds(mask, pf, np, us, &nready);
  }
  // The requests now live in pf, so the sets can be emptied and reused for the results. An EBADF
  // return above leaves them untouched.
  if (rd) FD_ZERO(rd);
  if (wr) FD_ZERO(wr);
  if (ex) FD_ZERO(ex);
  // Signals take precedence: the sets stay empty even if a socket is ready too, and the program
  // finds it on its next call.
  if (got) {
    if (sigmask) *sigmask = got;
    return 0;
  }
  if (nready < 0) return fail(n, map_errno(errno));
  LONG count = 0;
  for (int i = 0; nready > 0 && i < np; i++) {
    const short re = pf[i].revents;
    // poll reports these conditions without being asked. They count as readable and writable, so
    // the program makes its next call and learns of the error or end there.
    const bool bad = re & (POLLERR | POLLHUP | POLLNVAL);
    bool any = false;
    if (rd && (pf[i].events & POLLIN) && (re & POLLIN || bad)) FD_SET(num[i], rd), any = true;
    if (wr && (pf[i].events & POLLOUT) && (re & POLLOUT || bad)) FD_SET(num[i], wr), any = true;
    if (ex && (pf[i].events & POLLPRI) && (re & POLLPRI)) FD_SET(num[i], ex), any = true;
    // Counts sockets, not set bits: one that is both readable and writable adds 1.
    if (any) count++;
  }
  return count;
}

}  // extern "C"
