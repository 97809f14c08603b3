// The TLS layer's own certificate rules, applied in its verification callback on top of Mbed TLS's chain
// checks: host names from subjectAltName only, name constraints of the issuing CAs, extendedKeyUsage of CAs.
#pragma once
#include <cstddef>
#include <cstdint>

struct mbedtls_x509_crt;

struct TlsHost {
  char name[256];  // lower case, without a trailing dot
  uint8_t ip[4];
  int32_t is_ip;   // a dotted IPv4 address: it matches IP names only
};

// Fills h from the host of a URL; 0 when it is empty, too long or has an empty label.
int tls_host_parse(const char* host, TlsHost* h);
// Whether a DNS name of a certificate (len bytes, not NUL-terminated) covers the host name: equal in any letter
// case, or a wildcard that is the whole leftmost label of a pattern with at least two labels after it, covering
// exactly one label.
int tls_dns_match(const char* pattern, size_t len, const char* host);
// Whether the certificate's subjectAltName names the host: DNS names for a host name, IP addresses for an IP
// host. The subject's common name is never looked at.
int tls_cert_names_host(const mbedtls_x509_crt* leaf, const TlsHost* h);
// Whether a CA certificate may stand in a server's chain: without extendedKeyUsage, or with serverAuth or
// anyExtendedKeyUsage in it.
int tls_ca_may_serve(const mbedtls_x509_crt* ca);
// Whether every DNS and IP name of the leaf's subjectAltName lies within the CA's nameConstraints (critical or
// not; permitted and excluded subtrees). 1 without the extension; 0 outside, or when it cannot be read.
int tls_names_allowed(const mbedtls_x509_crt* ca, const mbedtls_x509_crt* leaf);

// The cipher suites offered, best first, 0-terminated: AES-GCM first with AES instructions (aes_hw), else
// ChaCha20-Poly1305 first.
const int* tls_suites(int aes_hw);
// Whether this processor has AES instructions.
int tls_cpu_aes();
