// Certificate rules the browser holds servers to beyond Mbed TLS's chain checks, as browsers do.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <mbedtls/asn1.h>
#include <mbedtls/oid.h>
#include <mbedtls/x509_crt.h>

#include "net/tls_int.h"

namespace {

constexpr unsigned char kDnsTag = MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_X509_SAN_DNS_NAME;
constexpr unsigned char kIpTag = MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_X509_SAN_IP_ADDRESS;

bool parse_ipv4(const char* s, uint8_t out[4]) {
  for (int i = 0; i < 4; i++) {
    if (!isdigit(static_cast<unsigned char>(*s))) return false;
    int v = 0, digits = 0;
    while (isdigit(static_cast<unsigned char>(*s))) {
      v = v * 10 + (*s++ - '0');
      if (++digits > 3 || v > 255) return false;
    }
    out[i] = uint8_t(v);
    if (i < 3 && *s++ != '.') return false;
  }
  return *s == 0;
}

bool ieq(const char* a, size_t an, const char* b, size_t bn) { return an == bn && strncasecmp(a, b, an) == 0; }

// Whether name (n bytes) lies in the DNS subtree base (b bytes): the base itself or a name below it; a base with
// a leading dot only names below it, and an empty base every name.
bool in_dns_subtree(const char* name, size_t n, const char* base, size_t b) {
  if (b == 0) return true;
  if (base[0] == '.') return n > b && strncasecmp(name + n - b, base, b) == 0;
  if (ieq(name, n, base, b)) return true;
  return n > b && name[n - b - 1] == '.' && strncasecmp(name + n - b, base, b) == 0;
}

// A wildcard name "*.r" stands for every name one label below r. It lies in a permitted subtree when all those
// names do (as any one of them, "a.r", does), and meets an excluded subtree when any of them could: when "a.r"
// does, or when the subtree is itself one name the wildcard covers.
bool dns_within(const char* name, size_t n, const char* base, size_t b, bool excluded) {
  if (n < 2 || name[0] != '*' || name[1] != '.') return in_dns_subtree(name, n, base, b);
  char one[260];
  if (n + 1 > sizeof one) return excluded;
  one[0] = 'a';
  memcpy(one + 1, name + 1, n - 1);
  if (in_dns_subtree(one, n, base, b)) return true;
  if (!excluded || b == 0 || base[0] == '.') return false;
  const char* dot = static_cast<const char*>(memchr(base, '.', b));
  return dot && dot > base && ieq(dot + 1, b - size_t(dot + 1 - base), name + 2, n - 2);
}

bool ip_within(const unsigned char* ip, size_t n, const unsigned char* base, size_t b) {
  if (b != 2 * n) return false;  // an IPv4 subtree never holds an IPv6 address and the other way round
  for (size_t i = 0; i < n; i++)
    if ((ip[i] & base[n + i]) != (base[i] & base[n + i])) return false;
  return true;
}

struct Subtrees {
  const unsigned char* p;  // the GeneralSubtrees contents, or null
  size_t len;
};

// Whether one name of the leaf (tag kDnsTag or kIpTag) passes the constraints.
bool name_passes(unsigned char tag, const unsigned char* name, size_t n, const Subtrees& permitted,
                 const Subtrees& excluded, bool* bad) {
  for (int pass = 0; pass < 2; pass++) {
    const Subtrees& t = pass == 0 ? permitted : excluded;
    if (!t.p) continue;
    bool any_of_type = false, inside = false;
    unsigned char* p = const_cast<unsigned char*>(t.p);
    const unsigned char* end = t.p + t.len;
    while (p < end) {
      size_t sl;
      if (mbedtls_asn1_get_tag(&p, end, &sl, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0) {
        *bad = true;
        return false;
      }
      const unsigned char* sub_end = p + sl;
      if (sl < 2) {
        *bad = true;
        return false;
      }
      const unsigned char btag = *p;
      unsigned char* q = p + 1;
      size_t bl;
      if (mbedtls_asn1_get_len(&q, sub_end, &bl) != 0) {
        *bad = true;
        return false;
      }
      if (btag == tag) {
        any_of_type = true;
        const bool in = tag == kDnsTag ? dns_within(reinterpret_cast<const char*>(name), n,
                                                    reinterpret_cast<const char*>(q), bl, pass == 1)
                                       : ip_within(name, n, q, bl);
        if (in) inside = true;
      }
      p = const_cast<unsigned char*>(sub_end);
    }
    if (pass == 0 && any_of_type && !inside) return false;
    if (pass == 1 && inside) return false;
  }
  return true;
}

// The nameConstraints of a certificate: 1 found (subtrees filled), 0 none, -1 unreadable.
int find_constraints(const mbedtls_x509_crt* ca, Subtrees* permitted, Subtrees* excluded) {
  *permitted = Subtrees{nullptr, 0};
  *excluded = Subtrees{nullptr, 0};
  if (!mbedtls_x509_crt_has_ext_type(ca, MBEDTLS_X509_EXT_NAME_CONSTRAINTS) || !ca->v3_ext.p) return 0;
  unsigned char* p = ca->v3_ext.p;
  const unsigned char* end = p + ca->v3_ext.len;
  size_t len;
  if (mbedtls_asn1_get_tag(&p, end, &len, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0) return -1;
  end = p + len;
  while (p < end) {
    size_t el;
    if (mbedtls_asn1_get_tag(&p, end, &el, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0) return -1;
    unsigned char* ext_end = p + el;
    mbedtls_x509_buf oid;
    oid.tag = MBEDTLS_ASN1_OID;
    if (mbedtls_asn1_get_tag(&p, ext_end, &oid.len, MBEDTLS_ASN1_OID) != 0) return -1;
    oid.p = p;
    p += oid.len;
    int critical = 0;
    if (mbedtls_asn1_get_bool(&p, ext_end, &critical) != 0 && p < ext_end && *p == MBEDTLS_ASN1_BOOLEAN) return -1;
    size_t vl;
    if (mbedtls_asn1_get_tag(&p, ext_end, &vl, MBEDTLS_ASN1_OCTET_STRING) != 0) return -1;
    if (MBEDTLS_OID_CMP(MBEDTLS_OID_NAME_CONSTRAINTS, &oid) != 0) {
      p = ext_end;
      continue;
    }
    // NameConstraints ::= SEQUENCE { permittedSubtrees [0] OPTIONAL, excludedSubtrees [1] OPTIONAL }
    const unsigned char* vend = p + vl;
    size_t nl;
    if (mbedtls_asn1_get_tag(&p, vend, &nl, MBEDTLS_ASN1_CONSTRUCTED | MBEDTLS_ASN1_SEQUENCE) != 0) return -1;
    const unsigned char* nend = p + nl;
    while (p < nend) {
      const unsigned char t = *p;
      size_t tl;
      if (mbedtls_asn1_get_tag(&p, nend, &tl, t) != 0) return -1;
      if (t == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | 0))
        *permitted = Subtrees{p, tl};
      else if (t == (MBEDTLS_ASN1_CONTEXT_SPECIFIC | MBEDTLS_ASN1_CONSTRUCTED | 1))
        *excluded = Subtrees{p, tl};
      else
        return -1;
      p += tl;
    }
    return 1;
  }
  return -1;  // flagged as there but not found
}

}  // namespace

int tls_host_parse(const char* host, TlsHost* h) {
  memset(h, 0, sizeof *h);
  if (!host) return 0;
  size_t n = strlen(host);
  if (n && host[n - 1] == '.') n--;
  if (n == 0 || n >= sizeof h->name || host[0] == '.') return 0;
  for (size_t i = 0; i < n; i++) {
    if (host[i] == '.' && host[i + 1] == '.') return 0;  // an empty label names no host
    h->name[i] = char(tolower(static_cast<unsigned char>(host[i])));
  }
  h->name[n] = 0;
  h->is_ip = parse_ipv4(h->name, h->ip) ? 1 : 0;
  return 1;
}

int tls_dns_match(const char* pattern, size_t len, const char* host) {
  if (!pattern || !host || len == 0) return 0;
  if (len && pattern[len - 1] == '.') len--;
  const size_t hl = strlen(host);
  if (pattern[0] != '*') return memchr(pattern, '*', len) == nullptr && ieq(pattern, len, host, hl);
  // "*." and at least two labels after it: "*.example.test", never "*.test".
  if (len < 3 || pattern[1] != '.') return 0;
  const char* rest = pattern + 2;
  const size_t rl = len - 2;
  if (memchr(rest, '*', rl) || !memchr(rest, '.', rl) || rest[0] == '.' || rest[rl - 1] == '.') return 0;
  const char* dot = strchr(host, '.');
  if (!dot || dot == host) return 0;
  return ieq(dot + 1, hl - size_t(dot + 1 - host), rest, rl) ? 1 : 0;
}

int tls_cert_names_host(const mbedtls_x509_crt* leaf, const TlsHost* h) {
  if (!leaf || !h) return 0;
  for (const mbedtls_x509_sequence* s = &leaf->subject_alt_names; s && s->buf.p; s = s->next) {
    if (h->is_ip) {
      if (s->buf.tag == kIpTag && s->buf.len == 4 && memcmp(s->buf.p, h->ip, 4) == 0) return 1;
    } else if (s->buf.tag == kDnsTag &&
               tls_dns_match(reinterpret_cast<const char*>(s->buf.p), s->buf.len, h->name)) {
      return 1;
    }
  }
  return 0;
}

int tls_ca_may_serve(const mbedtls_x509_crt* ca) {
  if (!ca) return 0;
  if (!mbedtls_x509_crt_has_ext_type(ca, MBEDTLS_X509_EXT_EXTENDED_KEY_USAGE)) return 1;
  // The library's check also takes anyExtendedKeyUsage.
  return mbedtls_x509_crt_check_extended_key_usage(ca, MBEDTLS_OID_SERVER_AUTH,
                                                   MBEDTLS_OID_SIZE(MBEDTLS_OID_SERVER_AUTH)) == 0
             ? 1
             : 0;
}

int tls_names_allowed(const mbedtls_x509_crt* ca, const mbedtls_x509_crt* leaf) {
  if (!ca || !leaf) return 0;
  Subtrees permitted, excluded;
  const int found = find_constraints(ca, &permitted, &excluded);
  if (found == 0) return 1;
  if (found < 0) return 0;
  bool bad = false;
  for (const mbedtls_x509_sequence* s = &leaf->subject_alt_names; s && s->buf.p; s = s->next) {
    if (s->buf.tag != kDnsTag && s->buf.tag != kIpTag) continue;
    if (!name_passes(static_cast<unsigned char>(s->buf.tag), s->buf.p, s->buf.len, permitted, excluded, &bad))
      return 0;
    if (bad) return 0;
  }
  return 1;
}
