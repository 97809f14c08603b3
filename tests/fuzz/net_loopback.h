// Loopback listeners for the network fuzz targets (which do not link the test support library).
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

// A listening socket on 127.0.0.1 at a port the system picks; the port goes to *port.
inline int fuzz_listener(int* port) {
  int ls = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(ls, 16);
  socklen_t l = sizeof a;
  getsockname(ls, reinterpret_cast<sockaddr*>(&a), &l);
  *port = ntohs(a.sin_port);
  return ls;
}
