// TLS sessions over Mbed TLS 3. Verification is always required: a session exists only for a peer whose
// chain leads to the CA bundle, whose certificate names the host in its subjectAltName, and whose CAs may issue
// it (name constraints, extendedKeyUsage). TLS 1.3 and ECDHE with AEAD suites only; sessions are resumed per
// host from memory.
#include "net/tls_aros.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__aarch64__) && defined(__linux__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/oid.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>
#include <proto/bsdsocket.h>
#include <proto/exec.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "net/mbedtls_entropy_aros.h"
#include "net/tls_int.h"

struct TlsSession {
  mbedtls_ssl_context ssl;
  int32_t sock;
  int32_t eof;     // the peer closed the TCP connection
  int32_t reason;  // why our own checks refused the chain (kWrongHost, kNotForHost), else 0
  int32_t priv;    // made for a private tab
  int32_t port;
  TlsHost host;
  const mbedtls_x509_crt* constrained[8];  // CAs of the chain with name constraints, seen before the leaf
  int32_t n_constrained;
};

namespace {

mbedtls_entropy_context g_entropy;
mbedtls_ctr_drbg_context g_drbg;
mbedtls_x509_crt g_ca;
mbedtls_ssl_config g_conf;
int g_ready;
int g_inited;

const char* const kBundles[] = {"ENVARC:SYS/Certificates/ca-bundle.crt", "PROGDIR:ca-bundle.crt"};

// What a browser offers today: TLS 1.3, and for TLS 1.2 forward-secret ECDHE with AEAD ciphers only. AES-GCM
// leads where the processor has AES instructions; without them ChaCha20-Poly1305 is several times faster in
// software and leads instead.
const int kSuitesAes[] = {
    MBEDTLS_TLS1_3_AES_128_GCM_SHA256,
    MBEDTLS_TLS1_3_AES_256_GCM_SHA384,
    MBEDTLS_TLS1_3_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    0,
};
const int kSuitesChacha[] = {
    MBEDTLS_TLS1_3_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS1_3_AES_128_GCM_SHA256,
    MBEDTLS_TLS1_3_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    MBEDTLS_TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
    MBEDTLS_TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384,
    0,
};
const char* kAlpn[] = {"http/1.1", nullptr};

enum { kWrongHost = 1, kNotForHost, kUnknownCa, kExpired, kWeak, kProtocol };
int g_failure;

// Sessions to resume, per host, in memory only; a private tab's are kept apart and forgotten when it closes.
struct Kept {
  char host[256];
  int32_t port;
  int32_t priv;
  int64_t used;
  mbedtls_ssl_session session;
  int32_t valid;
};
Kept g_kept[16];
int g_private;
int g_next_port;

Kept* kept_find(const char* host, int port, int priv) {
  for (Kept& k : g_kept)
    if (k.valid && k.priv == priv && k.port == port && strcmp(k.host, host) == 0) return &k;
  return nullptr;
}

void kept_drop(Kept& k) {
  if (k.valid) mbedtls_ssl_session_free(&k.session);
  memset(&k, 0, sizeof k);
}

// Takes the session of s (after its handshake, or a new ticket) for the next connection to its host.
void keep_session(TlsSession* s) {
  Kept* k = kept_find(s->host.name, s->port, s->priv);
  if (!k) {
    k = &g_kept[0];
    for (Kept& e : g_kept) {
      if (!e.valid) {
        k = &e;
        break;
      }
      if (e.used < k->used) k = &e;
    }
  }
  kept_drop(*k);
  mbedtls_ssl_session_init(&k->session);
  if (mbedtls_ssl_get_session(&s->ssl, &k->session) != 0) {
    mbedtls_ssl_session_free(&k->session);
    memset(k, 0, sizeof *k);
    return;
  }
  snprintf(k->host, sizeof k->host, "%s", s->host.name);
  k->port = s->port;
  k->priv = s->priv;
  k->used = plat_ms();
  k->valid = 1;
}

// Our rules on top of the library's, for each certificate of the chain from the trust anchor down.
int verify_cb(void* ctx, mbedtls_x509_crt* crt, int depth, uint32_t* flags) {
  TlsSession* s = static_cast<TlsSession*>(ctx);
  if (depth > 0) {
    if (!tls_ca_may_serve(crt)) {
      *flags |= MBEDTLS_X509_BADCERT_EXT_KEY_USAGE;
      s->reason = kNotForHost;
    }
    if (mbedtls_x509_crt_has_ext_type(crt, MBEDTLS_X509_EXT_NAME_CONSTRAINTS)) {
      if (s->n_constrained < 8)
        s->constrained[s->n_constrained++] = crt;
      else
        *flags |= MBEDTLS_X509_BADCERT_OTHER;
    }
    return 0;
  }
  // The library's own name check falls back to the common name: ours decides.
  *flags &= ~uint32_t(MBEDTLS_X509_BADCERT_CN_MISMATCH);
  if (!tls_cert_names_host(crt, &s->host)) {
    *flags |= MBEDTLS_X509_BADCERT_CN_MISMATCH;
    s->reason = kWrongHost;
  }
  for (int i = 0; i < s->n_constrained; i++) {
    if (!tls_names_allowed(s->constrained[i], crt)) {
      *flags |= MBEDTLS_X509_BADCERT_OTHER;
      if (!s->reason) s->reason = kNotForHost;
    }
  }
  return 0;
}

int failure_of(const TlsSession* s, int r) {
  if (r != MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) {
    if (r == MBEDTLS_ERR_SSL_BAD_CERTIFICATE || r == MBEDTLS_ERR_X509_FEATURE_UNAVAILABLE) return kUnknownCa;
    return kProtocol;
  }
  const uint32_t f = mbedtls_ssl_get_verify_result(&s->ssl);
  if (f & (MBEDTLS_X509_BADCERT_NOT_TRUSTED | MBEDTLS_X509_BADCERT_MISSING | MBEDTLS_X509_BADCERT_SKIP_VERIFY))
    return kUnknownCa;
  if (f & (MBEDTLS_X509_BADCERT_EXPIRED | MBEDTLS_X509_BADCERT_FUTURE)) return kExpired;
  if (f & (MBEDTLS_X509_BADCERT_BAD_MD | MBEDTLS_X509_BADCERT_BAD_PK | MBEDTLS_X509_BADCERT_BAD_KEY)) return kWeak;
  if (s->reason) return s->reason;
  if (f & MBEDTLS_X509_BADCERT_CN_MISMATCH) return kWrongHost;
  return kUnknownCa;
}

int send_cb(void* ctx, const unsigned char* buf, size_t len) {
  TlsSession* s = static_cast<TlsSession*>(ctx);
  const LONG n = send(s->sock, buf, LONG(len > 0x7fffffff ? 0x7fffffff : len), 0);
  return n < 0 ? MBEDTLS_ERR_NET_SEND_FAILED : int(n);
}

int recv_cb(void* ctx, unsigned char* buf, size_t len) {
  TlsSession* s = static_cast<TlsSession*>(ctx);
  if (tls_recv_gate && !tls_recv_gate(s->sock)) return MBEDTLS_ERR_SSL_TIMEOUT;
  const LONG n = recv(s->sock, buf, LONG(len > 0x7fffffff ? 0x7fffffff : len), 0);
  if (n == 0) s->eof = 1;
  return n < 0 ? MBEDTLS_ERR_NET_RECV_FAILED : int(n);
}

// The hardware poll as an entropy source of its own, so the random generator is seeded from the system's
// entropy resource whatever platform sources the library was built with.
int entropy_source(void* data, unsigned char* out, size_t len, size_t* olen) {
  return mbedtls_hardware_poll(data, out, len, olen);
}

void free_all() {
  if (g_inited) {
    mbedtls_ssl_config_free(&g_conf);
    mbedtls_x509_crt_free(&g_ca);
    mbedtls_ctr_drbg_free(&g_drbg);
    mbedtls_entropy_free(&g_entropy);
    mbedtls_psa_crypto_free();
  }
  g_inited = 0;
  g_ready = 0;
}

}  // namespace

const int* tls_suites(int aes_hw) { return aes_hw ? kSuitesAes : kSuitesChacha; }

int tls_cpu_aes() {
#if defined(__aarch64__) && defined(__linux__)
  return (getauxval(AT_HWCAP) & HWCAP_AES) != 0;
#elif defined(__aarch64__)
  return 1;  // no way to ask here: the build assumes the crypto extensions, as Mbed TLS's AES does
#elif (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("aes") ? 1 : 0;
#else
  return 0;
#endif
}

int tls_read_ca(const char* path, void* chain) {
  const int64_t size = plat_file_size(path);
  if (size < 1 || size > 4194303) return -1;
  PlatFile f = plat_fopen_r(path);
  if (!f) return -1;
  unsigned char* buf = static_cast<unsigned char*>(malloc(size_t(size) + 1));
  if (!buf) {
    plat_fclose(f);
    return -1;
  }
  int64_t got = 0;
  while (got < size) {
    const int64_t k = plat_fread(f, buf + got, size - got);
    if (k <= 0) break;
    got += k;
  }
  plat_fclose(f);
  if (got != size) {
    free(buf);
    return -1;
  }
  buf[size] = 0;
  const int r = mbedtls_x509_crt_parse(static_cast<mbedtls_x509_crt*>(chain), buf, size_t(size) + 1);
  free(buf);
  return r;
}

int tls5_open(struct Library*, void*, char* text, int size) {
  if (g_ready) return 1;
  if (text && size > 0) text[0] = 0;
  mbedtls_entropy_init(&g_entropy);
  mbedtls_ctr_drbg_init(&g_drbg);
  mbedtls_x509_crt_init(&g_ca);
  mbedtls_ssl_config_init(&g_conf);
  g_inited = 1;
  int r = int(psa_crypto_init());
  if (r == 0)
    r = mbedtls_entropy_add_source(&g_entropy, entropy_source, nullptr, 32, MBEDTLS_ENTROPY_SOURCE_STRONG);
  if (r == 0)
    r = mbedtls_ctr_drbg_seed(&g_drbg, mbedtls_entropy_func, &g_entropy,
                              reinterpret_cast<const unsigned char*>("Korvane"), 7);
  if (r == 0)
    r = mbedtls_ssl_config_defaults(&g_conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT);
  if (r != 0) {
    if (text && size > 0) snprintf(text, size_t(size), "mbedTLS init %d", r);
    free_all();
    return 0;
  }
  bool loaded = false;
  for (const char* path : kBundles)
    if (tls_read_ca(path, &g_ca) >= 0) {
      loaded = true;
      break;
    }
  if (!loaded) {
    if (text && size > 0) snprintf(text, size_t(size), "mbedTLS: missing ca-bundle.crt");
    free_all();
    return 0;
  }
  mbedtls_ssl_conf_rng(&g_conf, mbedtls_ctr_drbg_random, &g_drbg);
  mbedtls_ssl_conf_ca_chain(&g_conf, &g_ca, nullptr);
  mbedtls_ssl_conf_authmode(&g_conf, MBEDTLS_SSL_VERIFY_REQUIRED);
  mbedtls_ssl_conf_ciphersuites(&g_conf, tls_suites(tls_cpu_aes()));
  mbedtls_ssl_conf_alpn_protocols(&g_conf, kAlpn);
  mbedtls_ssl_conf_session_tickets(&g_conf, MBEDTLS_SSL_SESSION_TICKETS_ENABLED);
  mbedtls_ssl_conf_tls13_enable_signal_new_session_tickets(&g_conf,
                                                          MBEDTLS_SSL_TLS1_3_SIGNAL_NEW_SESSION_TICKETS_ENABLED);
  if (text && size > 0) snprintf(text, size_t(size), "mbedTLS (AROS AArch64)");
  g_ready = 1;
  return 1;
}

void tls5_cleanup() {
  tls_forget_sessions();
  free_all();
}

TlsSession* tls5_connect(int32_t sock, const char* host) {
  g_failure = 0;
  if (!g_ready || !host) return nullptr;
  TlsSession* s = static_cast<TlsSession*>(calloc(1, sizeof(TlsSession)));
  if (!s) return nullptr;
  s->sock = sock;
  s->priv = g_private;
  s->port = g_next_port;
  g_next_port = 0;
  if (!tls_host_parse(host, &s->host)) {
    free(s);
    g_failure = kProtocol;
    return nullptr;
  }
  mbedtls_ssl_init(&s->ssl);
  int r = mbedtls_ssl_setup(&s->ssl, &g_conf);
  // No server name for an IP address (RFC 6066, section 3); the certificate check is ours either way.
  if (r == 0) r = mbedtls_ssl_set_hostname(&s->ssl, s->host.is_ip ? nullptr : s->host.name);
  if (r == 0) {
    mbedtls_ssl_set_verify(&s->ssl, verify_cb, s);
    if (const Kept* k = kept_find(s->host.name, s->port, s->priv)) mbedtls_ssl_set_session(&s->ssl, &k->session);
    mbedtls_ssl_set_bio(&s->ssl, s, send_cb, recv_cb, nullptr);
    do r = mbedtls_ssl_handshake(&s->ssl);
    while (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE);
  }
  if (r != 0) {
    g_failure = failure_of(s, r);
    // A kept session the server refused to resume must not be offered again.
    if (Kept* k = kept_find(s->host.name, s->port, s->priv)) kept_drop(*k);
    mbedtls_ssl_free(&s->ssl);
    free(s);
    return nullptr;
  }
  // A TLS 1.3 session is its ticket, which comes after the handshake (see tls5_read).
  if (mbedtls_ssl_get_version_number(&s->ssl) == MBEDTLS_SSL_VERSION_TLS1_2) keep_session(s);
  return s;
}

int tls5_write(TlsSession* s, const void* buf, int n) {
  if (!s || n < 0) return -1;
  int r;
  do r = mbedtls_ssl_write(&s->ssl, static_cast<const unsigned char*>(buf), size_t(n));
  while (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE);
  return r < 0 ? -1 : r;
}

int tls5_read(TlsSession* s, void* buf, int n) {
  if (!s || n < 0) return -1;
  for (;;) {
    const int r = mbedtls_ssl_read(&s->ssl, static_cast<unsigned char*>(buf), size_t(n));
    // The library reads a TCP close without close notify as the end too: that end may have been forged or
    // have cut the data short, so it is an error.
    if (r == 0 && n > 0 && s->eof) return -1;
    if (r >= 0) return r;
    if (r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return 0;
    // TLS 1.3 servers send session tickets after the handshake; they are not data and not an error.
    if (r == MBEDTLS_ERR_SSL_RECEIVED_NEW_SESSION_TICKET) {
      keep_session(s);
      continue;
    }
    if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
    return -1;
  }
}

int tls5_pending(TlsSession* s) { return s ? int(mbedtls_ssl_get_bytes_avail(&s->ssl)) : 0; }

void tls5_close(TlsSession* s) {
  if (!s) return;
  mbedtls_ssl_free(&s->ssl);
  free(s);
}

int (*tls_recv_gate)(int32_t sock);

const char* tls_failure_text() {
  switch (g_failure) {
    case kWrongHost: return TR("Certyfikat serwera nie jest wystawiony dla %s");
    case kNotForHost: return TR("Wystawca certyfikatu nie moze poswiadczac %s");
    case kUnknownCa: return TR("Nieznany wystawca certyfikatu serwera %s");
    case kExpired: return TR("Certyfikat serwera %s wygasl lub nie jest jeszcze wazny");
    case kWeak: return TR("Slaby klucz lub podpis certyfikatu serwera %s");
    case kProtocol: return TR("Blad protokolu TLS z %s");
    default: return "Blad TLS z %s";
  }
}

void tls_private(int on) { g_private = on ? 1 : 0; }

void tls_peer_port(int port) { g_next_port = port; }

void tls_private_clear() {
  for (Kept& k : g_kept)
    if (k.priv) kept_drop(k);
}

void tls_forget_sessions() {
  for (Kept& k : g_kept) kept_drop(k);
}

const TlsOps tls_v = {tls5_open, tls5_cleanup, tls5_connect, tls5_write, tls5_read, tls5_pending, tls5_close};
