// Proof-of-work challenges solved natively.
#include "features/anubis.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/crypto.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "features/plugin.h"
#include "features/svc_text.h"
#include "net/net_amiga.h"

char anubis_msg[100];
int (*anubis_stop_fn)(void* ud);
void* anubis_stop_ud;

namespace {

constexpr int kLimits[] = {2, 4, 6, 16};
constexpr unsigned kPollMask = 0xFFFF;  // Stop and the clock are looked at every 65,536 tries
constexpr int64_t kMaxMs = 30000;

char g_last[160];  // the random data of the last challenge taken

bool stopped() { return anubis_stop_fn ? anubis_stop_fn(anubis_stop_ud) != 0 : net_stopped() != 0; }

int put_decimal(unsigned long long v, char* out) {
  char tmp[24];
  int n = 0;
  do {
    tmp[n++] = char('0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = 0; i < n; i++) out[i] = tmp[n - 1 - i];
  return n;
}

bool leading_zeros(const unsigned char* d, int digits) {
  const int whole = digits / 2;
  for (int i = 0; i < whole; i++)
    if (d[i]) return false;
  return !(digits & 1) || (d[whole] >> 4) == 0;
}

// The value of "key" in [p, end): a quoted string, or a number of digits and '-'. 0 when absent.
int json_val(const char* p, const char* end, const char* key, char* out, size_t size) {
  char pat[40];
  snprintf(pat, sizeof pat, "\"%s\"", key);
  const size_t pn = strlen(pat);
  for (const char* q = p; q && q < end;) {
    q = static_cast<const char*>(memmem(q, size_t(end - q), pat, pn));
    if (!q) return 0;
    const char* v = q + pn;
    q = v;
    while (v < end && (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r')) v++;
    if (v >= end || *v != ':') continue;
    v++;
    while (v < end && (*v == ' ' || *v == '\t' || *v == '\n' || *v == '\r')) v++;
    size_t n = 0;
    if (v < end && *v == '"') {
      v++;
      while (v + n < end && v[n] != '"') n++;
    } else {
      while (v + n < end && ((v[n] >= '0' && v[n] <= '9') || v[n] == '-')) n++;
      if (!n) continue;
    }
    if (n > size - 1) n = size - 1;
    memcpy(out, v, n);
    out[n] = 0;
    return 1;
  }
  return 0;
}

// A base prefix must be a plain path on the page's own site: it is put between the origin and the scheme's
// endpoint, so anything that could end the host or the path there is refused.
bool plain_path(const char* s) {
  if (!*s) return true;
  if (*s != '/' || strstr(s, "//")) return false;
  for (const char* c = s; *c; c++) {
    const unsigned char u = static_cast<unsigned char>(*c);
    if (u <= 0x20 || u >= 0x7F || strchr("@\\:?#\"'<>`", u)) return false;
  }
  return true;
}

bool same_site(const char* a, const char* b) {
  static UrlParts ua, ub;  // large records; single task
  if (!url_parse(a, &ua) || !url_parse(b, &ub)) return false;
  return strcmp(ua.scheme, ub.scheme) == 0 && strcasecmp(ua.host, ub.host) == 0 && ua.port == ub.port;
}

int install_hook() {
  if (SiteFeature* f = plug_find("anubis")) f->fallback = anubis_fallback;
  return 1;
}
[[maybe_unused]] const int g_hooked = install_hook();

}  // namespace

long long anubis_search(const char* data, size_t n, int difficulty, unsigned long long max_tries,
                        unsigned char out[32]) {
  Sha256Ctx base;
  sha256_init(&base);
  sha256_update(&base, data, n);
  const int64_t t0 = plat_mono_ms();
  for (unsigned long long nonce = 0; nonce < max_tries; nonce++) {
    if (nonce && (nonce & kPollMask) == 0 && (stopped() || plat_mono_ms() - t0 >= kMaxMs)) return -2;
    char digits[24];
    const int k = put_decimal(nonce, digits);
    Sha256Ctx c = base;
    sha256_update(&c, digits, size_t(k));
    sha256_final(&c, out);
    if (leading_zeros(out, difficulty)) return (long long)nonce;
  }
  return -1;
}

void anubis_forget() { g_last[0] = 0; }

int anubis_fallback(const char* url, const char* body, size_t len, char* out, size_t size, char* post,
                    size_t post_size) {
  if (!url || !body || !out || !size || len < 100 || strstr(url, "/.within.website/")) return 0;
  const char* end = body + len;
  static const char kChallenge[] = "id=\"anubis_challenge\"";
  const char* c = static_cast<const char*>(memmem(body, len, kChallenge, sizeof kChallenge - 1));
  if (!c) return 0;
  const char* ce = static_cast<const char*>(memmem(c, size_t(end - c), "</script>", 9));
  if (!ce) ce = end;
  char random[160], id[80], diff[8];
  if (!json_val(c, ce, "randomData", random, sizeof random) || !json_val(c, ce, "id", id, sizeof id) ||
      !json_val(c, ce, "difficulty", diff, sizeof diff))
    return 0;
  const int d = atoi(diff);
  int choice = plug_opt("anubis", "maxd");
  if (choice < 0 || choice > 3) choice = 0;
  const int limit = kLimits[choice];
  if (d < 0 || d > limit || strcmp(random, g_last) == 0) {
    if (d > limit) snprintf(anubis_msg, sizeof anubis_msg, "Anubis: trudnosc %d ponad limit z ustawien dodatku", d);
    return 0;
  }
  snprintf(g_last, sizeof g_last, "%s", random);

  char prefix[64] = "";
  static const char kPrefix[] = "id=\"anubis_base_prefix\"";
  if (const char* bp = static_cast<const char*>(memmem(body, len, kPrefix, sizeof kPrefix - 1))) {
    const char* gt = static_cast<const char*>(memchr(bp, '>', size_t(end - bp)));
    if (gt && gt + 1 < end && gt[1] == '"') {
      const char* v = gt + 2;
      size_t n = 0;
      while (v + n < end && v[n] != '"' && n < sizeof prefix - 1) n++;
      memcpy(prefix, v, n);
      prefix[n] = 0;
    }
  }
  if (!plain_path(prefix)) return 0;

  const char* scheme = strstr(url, "://");
  if (!scheme) return 0;
  const char* slash = strchr(scheme + 3, '/');
  const size_t origin_len = slash ? size_t(slash - url) : strlen(url);
  if (origin_len >= 200) return 0;

  const int64_t t0 = plat_mono_ms();
  unsigned long long tries = 4294967295ull;
  if (d <= 6) tries = 64ull << (4 * d);
  unsigned char digest[32];
  const long long nonce = anubis_search(random, strlen(random), d, tries, digest);
  if (nonce < 0) return 0;
  const unsigned long ms = (unsigned long)(plat_mono_ms() - t0) + 1;

  char response[65];
  for (int i = 0; i < 32; i++) snprintf(response + 2 * i, 3, "%02x", digest[i]);
  char redir[1400];
  svc_pct(url, strlen(url), redir, sizeof redir, 0);
  const int k = snprintf(out, size,
                         "%.*s%s/.within.website/x/cmd/anubis/api/pass-challenge?id=%s&response=%s&nonce=%llu&"
                         "redir=%s&elapsedTime=%lu",
                         int(origin_len), url, prefix, id, response, (unsigned long long)nonce, redir, ms);
  if (k < 0 || size_t(k) >= size || !same_site(out, url)) {
    out[0] = 0;
    return 0;
  }
  if (post && post_size) post[0] = 0;
  snprintf(anubis_msg, sizeof anubis_msg, "Anubis: weryfikacja %lu ms (%llu prob)", ms,
           (unsigned long long)nonce + 1);
  return 1;
}
