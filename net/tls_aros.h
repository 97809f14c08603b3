// TLS client over Mbed TLS: one shared configuration with certificate verification always required, the CA
// bundle read from a file, one session per connected socket. The socket layer reaches it only through tls_v.
#pragma once
#include <cstddef>
#include <cstdint>

struct Library;
struct TlsSession;

// Slot order: open, cleanup, connect, write, read, pending, close.
struct TlsOps {
  int (*open)(struct Library* socket_base, void* unused, char* text, int size);
  void (*cleanup)();
  TlsSession* (*connect)(int32_t sock, const char* host);
  int (*write)(TlsSession* s, const void* buf, int n);
  int (*read)(TlsSession* s, void* buf, int n);  // 0 at the peer's close notify, -1 on error
  int (*pending)(TlsSession* s);
  void (*close)(TlsSession* s);
};

extern const TlsOps tls_v;

// When set, asked before each read of a session's socket: 0 ends that read as a failure (a deadline passed or
// the user pressed Stop), so a server trickling a record cannot hold a read or the handshake.
extern int (*tls_recv_gate)(int32_t sock);

int tls5_open(struct Library* socket_base, void* unused, char* text, int size);
void tls5_cleanup();
TlsSession* tls5_connect(int32_t sock, const char* host);
int tls5_write(TlsSession* s, const void* buf, int n);
int tls5_read(TlsSession* s, void* buf, int n);
int tls5_pending(TlsSession* s);
void tls5_close(TlsSession* s);

// Why the last connect gave no session, as a format with one %s for the host: an unknown issuer, a certificate
// expired or not yet valid, one for another host, one its issuer may not give, a weak key or signature, or a
// protocol or handshake failure. Translated.
const char* tls_failure_text();

// Sessions for resumption are kept per host in memory. Those made while private is on (a private tab's
// requests) are kept apart and go with tls_private_clear, when the private tab closes.
void tls_private(int on);
void tls_private_clear();
void tls_forget_sessions();
// The server port of the next connect: sessions are kept per host and port.
void tls_peer_port(int port);

// Loads one CA bundle file into the chain being built (exposed for tests): the parser's result (0 all
// parsed, a positive count of certificates that failed), or negative when the file is missing, empty,
// 4 MiB or larger, or holds nothing parsable.
int tls_read_ca(const char* path, void* x509_crt);
