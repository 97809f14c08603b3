// Records and constants of bsdsocket.library: BSD 4.4 address layouts, socket options and error numbers.
// Error numbers are BSD's; they carry a BSD_ prefix because the host C library's <errno.h> owns the plain
// names with other values.
#pragma once
#include <exec/types.h>
#include <sys/select.h>  // fd_set and FD_ZERO/FD_SET/FD_CLR/FD_ISSET; socket numbers stay below 64
#include <sys/time.h>    // struct timeval

struct in_addr {
  ULONG s_addr;  // network byte order
};

struct sockaddr {
  UBYTE sa_len;
  UBYTE sa_family;
  char sa_data[14];
};

struct sockaddr_in {
  UBYTE sin_len;
  UBYTE sin_family;
  UWORD sin_port;  // network byte order
  struct in_addr sin_addr;
  char sin_zero[8];
};

struct hostent {
  char* h_name;
  char** h_aliases;
  LONG h_addrtype;
  LONG h_length;
  char** h_addr_list;
};
#define h_addr h_addr_list[0]

#define AF_UNSPEC 0
#define AF_INET 2
#define AF_INET6 28
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_TCP 6
#define INADDR_ANY 0UL

#define SOL_SOCKET 0xffff
#define SO_KEEPALIVE 0x0008
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define TCP_NODELAY 0x01

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTWAIT 0x80

#define FIONREAD 0x4004667fUL
#define FIONBIO 0x8004667eUL

#define BSD_EINTR 4
#define BSD_EBADF 9
#define BSD_ENOMEM 12
#define BSD_EINVAL 22
#define BSD_EMFILE 24
#define BSD_EPIPE 32
#define BSD_EWOULDBLOCK 35
#define BSD_EAGAIN BSD_EWOULDBLOCK
#define BSD_EINPROGRESS 36
#define BSD_EALREADY 37
#define BSD_ENOTSOCK 38
#define BSD_ENOPROTOOPT 42
#define BSD_EPROTONOSUPPORT 43
#define BSD_EAFNOSUPPORT 47
#define BSD_EADDRINUSE 48
#define BSD_EADDRNOTAVAIL 49
#define BSD_ENETDOWN 50
#define BSD_ENETUNREACH 51
#define BSD_ECONNABORTED 53
#define BSD_ECONNRESET 54
#define BSD_ENOBUFS 55
#define BSD_EISCONN 56
#define BSD_ENOTCONN 57
#define BSD_ETIMEDOUT 60
#define BSD_ECONNREFUSED 61
#define BSD_EHOSTUNREACH 65

// The machine is little-endian; addresses and ports travel big-endian.
static inline UWORD htons(UWORD v) { return UWORD((v >> 8) | (v << 8)); }
static inline UWORD ntohs(UWORD v) { return htons(v); }
static inline ULONG htonl(ULONG v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}
static inline ULONG ntohl(ULONG v) { return htonl(v); }
