// TLS sessions over Mbed TLS 3. Verification is always required: a session exists only for a peer whose
// chain leads to the CA bundle and whose certificate names the host.
#include "net/tls_aros.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/error.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>
#include <psa/crypto.h>
#include <proto/bsdsocket.h>
#include <proto/exec.h>

#include "base/plat_amiga.h"
#include "net/mbedtls_entropy_aros.h"

struct TlsSession {
  mbedtls_ssl_context ssl;
  int32_t sock;
};

namespace {

mbedtls_entropy_context g_entropy;
mbedtls_ctr_drbg_context g_drbg;
mbedtls_x509_crt g_ca;
mbedtls_ssl_config g_conf;
int g_ready;
int g_inited;

const char* const kBundles[] = {"ENVARC:SYS/Certificates/ca-bundle.crt", "PROGDIR:ca-bundle.crt"};

int send_cb(void* ctx, const unsigned char* buf, size_t len) {
  TlsSession* s = static_cast<TlsSession*>(ctx);
  const LONG n = send(s->sock, buf, LONG(len > 0x7fffffff ? 0x7fffffff : len), 0);
  return n < 0 ? MBEDTLS_ERR_NET_SEND_FAILED : int(n);
}

int recv_cb(void* ctx, unsigned char* buf, size_t len) {
  TlsSession* s = static_cast<TlsSession*>(ctx);
  if (tls_recv_gate && !tls_recv_gate(s->sock)) return MBEDTLS_ERR_SSL_TIMEOUT;
  const LONG n = recv(s->sock, buf, LONG(len > 0x7fffffff ? 0x7fffffff : len), 0);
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
  if (text && size > 0) snprintf(text, size_t(size), "mbedTLS (AROS AArch64)");
  g_ready = 1;
  return 1;
}

void tls5_cleanup() { free_all(); }

TlsSession* tls5_connect(int32_t sock, const char* host) {
  if (!g_ready || !host) return nullptr;
  TlsSession* s = static_cast<TlsSession*>(calloc(1, sizeof(TlsSession)));
  if (!s) return nullptr;
  s->sock = sock;
  mbedtls_ssl_init(&s->ssl);
  int r = mbedtls_ssl_setup(&s->ssl, &g_conf);
  if (r == 0) r = mbedtls_ssl_set_hostname(&s->ssl, host);
  if (r == 0) {
    mbedtls_ssl_set_bio(&s->ssl, s, send_cb, recv_cb, nullptr);
    do r = mbedtls_ssl_handshake(&s->ssl);
    while (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE);
  }
  if (r != 0) {
    mbedtls_ssl_free(&s->ssl);
    free(s);
    return nullptr;
  }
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
    if (r >= 0) return r;
    if (r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) return 0;
    // TLS 1.3 servers send session tickets after the handshake; they are not data and not an error.
    if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE ||
        r == MBEDTLS_ERR_SSL_RECEIVED_NEW_SESSION_TICKET)
      continue;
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

const TlsOps tls_v = {tls5_open, tls5_cleanup, tls5_connect, tls5_write, tls5_read, tls5_pending, tls5_close};
