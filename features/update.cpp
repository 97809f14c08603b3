// Self-update. The version file only says that something newer exists; what gets installed is decided by the
// signed manifest: its signature is checked against the maker's public key before the download starts, and the
// package's size and SHA-256 must match it again when the installer reads the file.
#include "features/update.h"
#include "features/update_int.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <mbedtls/ecp.h>
#include <mbedtls/pk.h>

#include "base/crypto.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "image/png.h"
#include "net/http.h"

// Finds, downloads and installs a newer release in a fixed order: upd_check, upd_start, upd_step
// until it ends, then upd_install. upd_check records the versions in g_checked, which the signed
// manifest read by upd_start has to match. upd_step compares the finished file with that manifest
// and records it in g_verified, without which upd_install refuses the package. A zip is unpacked
// to ".new" files first and swapped in only when the whole archive was good; a plain program is
// renamed into place.
const char* upd_version_url = "https://korvane.example/korvane/version-aros-rpi64";
const char* upd_default_package = "https://korvane.example/korvane/Korvane-aros-rpi64.zip";

namespace {

// The maker's signing key (public half).
constexpr char kMakerKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEz2KVJP0Qi4IEepTvE5ddq6Xj+cWn\n"
    "erXxDO5oghW6QvqCD2Td1G8u9w9HWM3tdjTVLAyedDGUBTygOTZE1WFV5Q==\n"
    "-----END PUBLIC KEY-----\n";

constexpr uint64_t kVersionMax = 4096;
constexpr uint64_t kManifestMax = 4096;
constexpr uint64_t kSigMax = 512;
// The installer reads the package whole; 64 entries of at most 16 MiB each.
constexpr int64_t kPackageMax = 128ll << 20;
// Sizes the arrays in Install; one file more fails the installation before anything is replaced.
constexpr int kMaxFiles = 64;
constexpr uint64_t kEntryMax = 16u << 20;
constexpr uint64_t kProgressMax = 8u << 20;

char g_test_key[1024];

// What the last upd_check found newer than the running version.
struct Checked {
  // Cleared when a check starts and set only when it found a newer version; fetch_manifest accepts
  // no manifest without it.
  bool valid = false;
  char version[24] = "";
  char current[24] = "";
} g_checked;

// The package upd_step completed and found matching its verified manifest.
struct Verified {
  // Good for one upd_install call, which clears it before looking at the file; upd_start clears it
  // as well.
  bool valid = false;
  char path[256] = "";
  int64_t size = 0;
  uint8_t sha[32] = {};
} g_verified;

bool https(const char* url) { return url && !strncmp(url, "https://", 8); }

void set_err(char* err, size_t size, const char* text) {
  if (err && size) snprintf(err, size, "%s", text);
}

// A GET over HTTPS of at most max bytes, answered 200 from an https address after any redirects. The body
// (in zone) is for the caller to free.
bool fetch(Zone* zone, const char* url, uint64_t max, FetchResult* res, char* err, size_t err_size) {
  // A zeroed result lets the caller read status 0 after an early refusal; fetch_manifest looks at
  // it for 404.
  memset(res, 0, sizeof *res);
  if (!https(url)) {
    set_err(err, err_size, TR("aktualizacja tylko przez https"));
    return false;
  }
  if (!http_get(zone, url, res, max, nullptr, nullptr)) {
    set_err(err, err_size, res->error[0] ? res->error : TR("serwer nie odpowiada"));
    return false;
  }
  bool ok = true;
  if (res->status != 200) {
    set_err(err, err_size, TR("serwer nie odpowiada"));
    ok = false;
  } else if (!https(res->url)) {
    // A redirect may have led away from https, so the address that finally answered is tested as
    // well.
    set_err(err, err_size, TR("aktualizacja tylko przez https"));
    ok = false;
  } else if (res->truncated || !res->body) {
    set_err(err, err_size, TR("serwer nie odpowiada"));
    ok = false;
  }
  if (!ok) {
    zone_free(res->body);
    res->body = nullptr;
  }
  return ok;
}

bool verify_signature(const void* msg, size_t n, const void* sig, size_t sig_len) {
  const char* pem = g_test_key[0] ? g_test_key : kMakerKey;
  mbedtls_pk_context pk;
  mbedtls_pk_init(&pk);
  // The length counts the final NUL, which mbedtls needs to recognise PEM text. A key that is not
  // elliptic-curve on P-256 is refused even if it parses.
  bool ok = mbedtls_pk_parse_public_key(&pk, reinterpret_cast<const unsigned char*>(pem), strlen(pem) + 1) == 0 &&
            mbedtls_pk_get_type(&pk) == MBEDTLS_PK_ECKEY &&
            mbedtls_ecp_keypair_get_group_id(mbedtls_pk_ec(pk)) == MBEDTLS_ECP_DP_SECP256R1;
  uint8_t hash[32];
  sha256(msg, n, hash);
  // Runs only with an accepted key; sha256 has made the digest because mbedtls_pk_verify takes a
  // hash, not the message.
  ok = ok && mbedtls_pk_verify(&pk, MBEDTLS_MD_SHA256, hash, 32, static_cast<const unsigned char*>(sig), sig_len) == 0;
  mbedtls_pk_free(&pk);
  return ok;
}

struct Manifest {
  char version[24];
  char url[1536];
  int64_t size;
  uint8_t sha[32];
};

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value of the line "key value" at p (up to the line feed) into out; p moves past the line.
bool manifest_line(const char*& p, const char* end, const char* key, char* out, size_t size) {
  const size_t k = strlen(key);
  const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
  const char* e = nl ? nl : end;
  if (size_t(e - p) <= k + 1 || memcmp(p, key, k) != 0 || p[k] != ' ' || size_t(e - p - k - 1) >= size) return false;
  memcpy(out, p + k + 1, size_t(e - p) - k - 1);
  out[e - p - k - 1] = 0;
  // A NUL inside the value would hide its tail from the string comparisons that follow.
  if (memchr(out, 0, size_t(e - p) - k - 1)) return false;
  p = nl ? nl + 1 : end;
  return true;
}

bool parse_manifest(const char* text, size_t len, Manifest* m) {
  const char* p = text;
  const char* end = text + len;
  char magic[8], size[24], sha[72];
  // The five lines must come in this order, and the last check of p against end allows nothing
  // after them.
  if (!manifest_line(p, end, "korvane-update", magic, sizeof magic) || strcmp(magic, "1") != 0) return false;
  if (!manifest_line(p, end, "version", m->version, sizeof m->version)) return false;
  if (!manifest_line(p, end, "url", m->url, sizeof m->url)) return false;
  if (!manifest_line(p, end, "size", size, sizeof size)) return false;
  if (!manifest_line(p, end, "sha256", sha, sizeof sha) || p != end) return false;
  m->size = 0;
  for (const char* s = size; *s; s++) {
    // The bound is tested before multiplying, so the number cannot overflow however many digits
    // came: it stays below ten times the maximum plus ten.
    if (!isdigit(static_cast<unsigned char>(*s)) || m->size > kPackageMax) return false;
    m->size = m->size * 10 + (*s - '0');
  }
  if (!size[0] || m->size < 1 || m->size > kPackageMax || strlen(sha) != 64) return false;
  for (int i = 0; i < 32; i++) {
    const int hi = hexval(sha[2 * i]), lo = hexval(sha[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    m->sha[i] = uint8_t(hi << 4 | lo);
  }
  return true;
}

// The signed manifest of the package at url, checked against what upd_check found.
bool fetch_manifest(Zone* zone, const char* url, Manifest* m, char* err, size_t err_size) {
  char addr[1600];
  FetchResult man, sig;
  // A package without its manifest or signature is as good as unsigned.
  auto missing = [&](const FetchResult& r) {
    if (r.status == 404) set_err(err, err_size, TR("brak podpisu paczki"));
    return false;
  };
  if (snprintf(addr, sizeof addr, "%s.manifest", url) >= int(sizeof addr)) {
    set_err(err, err_size, TR("brak podpisu paczki"));
    return false;
  }
  if (!fetch(zone, addr, kManifestMax, &man, err, err_size)) return missing(man);
  snprintf(addr, sizeof addr, "%s.manifest.sig", url);
  if (!fetch(zone, addr, kSigMax, &sig, err, err_size)) {
    zone_free(man.body);
    return missing(sig);
  }
  // The signature covers the raw bytes, so it is verified first and parse_manifest sees only
  // signed text.
  const bool signed_ok = verify_signature(man.body, man.length, sig.body, sig.length) &&
                         parse_manifest(man.body, man.length, m);
  zone_free(man.body);
  zone_free(sig.body);
  if (!signed_ok) {
    set_err(err, err_size, TR("zly podpis paczki"));
    return false;
  }
  // A good signature alone is not enough: the manifest must name this very address and the version
  // upd_check reported, and that version must be newer than the running one. This keeps a signed
  // manifest of an older or different package from being accepted.
  if (strcmp(m->url, url) != 0 || !g_checked.valid || strcmp(m->version, g_checked.version) != 0 ||
      upd_cmp(m->version, g_checked.current) != 1) {
    set_err(err, err_size, TR("paczka nie jest nowsza wersja"));
    return false;
  }
  return true;
}

}  // namespace

// One running download. It comes zeroed from zone_calloc, and upd_step or upd_abort frees it, so
// the pointer is dead once upd_step returned 0 or -1.
struct UpdDownload {
  Zone* zone;
  HttpRequest* request;
  PlatFile out;
  int64_t received;
  int64_t total;
  char path[256];
  uint8_t buf[4096];
  int64_t want_size;
  uint8_t want_sha[32];
  Sha256Ctx sha;
};

// The first non-blank line is the version, the second may be the package address, and the
// remainder is notes. "v1.10", then "Fixes", gives version 1.10, the default package and the notes
// "Fixes".
int upd_parse(const char* text, size_t len, UpdateInfo* info) {
  memset(info, 0, sizeof *info);
  if (!text) return 0;
  if (len > kVersionMax) len = kVersionMax;
  const char* p = text;
  const char* end = text + len;
  auto line_end = [&](const char* s) {
    while (s < end && *s != '\r' && *s != '\n') s++;
    return s;
  };
  auto next_line = [&](const char* s) {
    if (s < end && *s == '\r') s++;
    else if (s < end && *s == '\n') return s + 1;
    if (s < end && *s == '\n') s++;
    return s;
  };
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')) p++;
  const char* e = line_end(p);
  const char* t = e;
  while (t > p && (t[-1] == ' ' || t[-1] == '\t')) t--;
  const char* v = p;
  if (t - v > 1 && (*v == 'v' || *v == 'V')) v++;
  const size_t n = size_t(t - v);
  // 23 characters and a NUL are what the version fields of Checked and Manifest hold.
  if (n < 1 || n > 23 || !isdigit(static_cast<unsigned char>(*v))) return 0;
  for (const char* s = v; s < t; s++)
    if (!isdigit(static_cast<unsigned char>(*s)) && *s != '.') return 0;
  UpdateInfo r{};
  memcpy(r.version, v, n);
  p = next_line(e);
  e = line_end(p);
  t = e;
  while (t > p && (t[-1] == ' ' || t[-1] == '\t')) t--;
  const size_t un = size_t(t - p);
  // The lower-case prefix is needed. Plain http is accepted here but refused later by upd_start.
  // When the line is no address p is not moved, so the line becomes the start of the notes.
  if (un >= 8 && un <= 1535 && (!strncmp(p, "http://", 7) || !strncmp(p, "https://", 8)) && !memchr(p, 0, un)) {
    memcpy(r.url, p, un);
    p = next_line(e);
  } else {
    snprintf(r.url, sizeof r.url, "%s", upd_default_package);
  }
  while (p < end && (*p == '\r' || *p == '\n')) p++;
  size_t nn = size_t(end - p) < 399 ? size_t(end - p) : 399;
  while (nn > 0 && (p[nn - 1] == ' ' || p[nn - 1] == '\r' || p[nn - 1] == '\n')) nn--;
  memcpy(r.notes, p, nn);
  *info = r;
  return 1;
}

// Compares number by number: 1.10 is newer than 1.9, and 1.2 equals 1.2.0 because a missing part
// reads as 0. The result 0 also stands for null or unreadable input, so callers that want "newer"
// must test for 1.
int upd_cmp(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (;;) {
    if (!*a && !*b) return 0;
    uint64_t x = 0, y = 0;
    // Digits stop counting once the value passes 10^12, which keeps the 64-bit sum from
    // overflowing.
    for (; isdigit(static_cast<unsigned char>(*a)); a++) x = x > 1000000000000ull ? x : x * 10 + uint64_t(*a - '0');
    for (; isdigit(static_cast<unsigned char>(*b)); b++) y = y > 1000000000000ull ? y : y * 10 + uint64_t(*b - '0');
    if (x != y) return x > y ? 1 : -1;
    if (*a == '.') a++;
    if (*b == '.') b++;
    // After the optional dot only a digit or the end may follow; this also makes sure that each
    // round moves forward.
    if ((*a && !isdigit(static_cast<unsigned char>(*a))) || (*b && !isdigit(static_cast<unsigned char>(*b)))) return 0;
  }
}

int upd_check(Zone* zone, const char* url, const char* current_version, UpdateInfo* info, char* err,
              size_t err_size) {
  set_err(err, err_size, "");
  memset(info, 0, sizeof *info);
  // Cleared before the request, so a failed check cannot leave an older result for upd_start.
  g_checked.valid = false;
  FetchResult res;
  if (!fetch(zone, url, kVersionMax, &res, err, err_size)) return 0;
  const int ok = upd_parse(res.body, res.length, info);
  zone_free(res.body);
  if (!ok) {
    set_err(err, err_size, TR("zly plik wersji"));
    return 0;
  }
  // Returns 0 with an empty err: nothing newer is no error.
  if (!current_version || upd_cmp(info->version, current_version) != 1) return 0;
  g_checked.valid = true;
  snprintf(g_checked.version, sizeof g_checked.version, "%s", info->version);
  snprintf(g_checked.current, sizeof g_checked.current, "%s", current_version);
  return 1;
}

UpdDownload* upd_start(Zone* zone, const char* url, const char* path, char* err, size_t err_size) {
  set_err(err, err_size, "");
  g_verified.valid = false;
  if (!https(url)) {
    set_err(err, err_size, TR("aktualizacja tylko przez https"));
    return nullptr;
  }
  // A cut path could not be matched by upd_install, which compares the whole string.
  if (!path || strlen(path) >= sizeof UpdDownload::path) {
    if (err && err_size) snprintf(err, err_size, TR("nie moge zapisac %s"), path ? path : "");
    return nullptr;
  }
  Manifest m;
  if (!fetch_manifest(zone, url, &m, err, err_size)) return nullptr;
  UpdDownload* h = static_cast<UpdDownload*>(zone_calloc(zone, 1, sizeof(UpdDownload)));
  HttpInfo* info = static_cast<HttpInfo*>(zone_calloc(zone, 1, sizeof(HttpInfo)));
  if (!h || !info) {
    zone_free(h);
    zone_free(info);
    set_err(err, err_size, TR("za malo pamieci"));
    return nullptr;
  }
  const int saved_gzip = http_no_gzip;
  http_no_gzip = 1;  // the size and hash are of the file as stored
  h->request = http_open(zone, url, info);
  http_no_gzip = saved_gzip;
  bool ok = false;
  // The file is opened last, so an answer refused for its status, address or length leaves the
  // file at path as it was.
  if (!h->request) {
    set_err(err, err_size, info->error[0] ? info->error : TR("brak polaczenia"));
  } else if (info->status != 200) {
    if (err && err_size) snprintf(err, err_size, "serwer: blad %d", int(info->status));
  } else if (!https(info->url)) {
    set_err(err, err_size, TR("aktualizacja tylko przez https"));
  } else if (info->content_length >= 0 && info->content_length != m.size) {
    set_err(err, err_size, TR("paczka niezgodna z podpisem"));
  } else if (!(h->out = plat_fopen_w(path))) {
    if (err && err_size) snprintf(err, err_size, TR("nie moge zapisac %s"), path);
  } else {
    ok = true;
  }
  if (!ok) {
    http_close(h->request);
    zone_free(info);
    zone_free(h);
    return nullptr;
  }
  h->zone = zone;
  h->total = info->content_length;
  snprintf(h->path, sizeof h->path, "%s", path);
  h->want_size = m.size;
  memcpy(h->want_sha, m.sha, 32);
  sha256_init(&h->sha);
  zone_free(info);
  return h;
}

namespace {

void close_download(UpdDownload* h, bool remove) {
  http_close(h->request);
  plat_fclose(h->out);
  if (remove) plat_fdelete(h->path);
  wipe(&h->sha, sizeof h->sha);
  zone_free(h);
}

}  // namespace

// Returns 1 while data comes, 0 when the file is complete and matches, -1 on failure. In the last
// two cases the handle is gone, and on failure the file is deleted too.
int upd_step(UpdDownload* h, int64_t* received, int64_t* total) {
  if (!h) return -1;
  const int n = http_read(h->request, h->buf, sizeof h->buf);
  if (n > 0) {
    // The size is tested with each block, so a longer reply is stopped within one 4096-byte buffer
    // of the signed size.
    if (plat_fwrite(h->out, h->buf, n) != n || h->received + n > h->want_size) {
      close_download(h, true);
      return -1;
    }
    sha256_update(&h->sha, h->buf, size_t(n));
    h->received += n;
  }
  if (received) *received = h->received;
  if (total) *total = h->total;
  if (n > 0) return 1;
  uint8_t sha[32];
  sha256_final(&h->sha, sha);
  // A read error gives n below 0 and fails here even if the bytes happen to match. The announced
  // length, if there was one, the signed size and the hash must then all agree.
  const bool ok = n == 0 && h->received > 0 && (h->total < 0 || h->total == h->received) &&
                  h->received == h->want_size && ct_equal(sha, h->want_sha, 32);
  if (ok) {
    g_verified.valid = true;
    snprintf(g_verified.path, sizeof g_verified.path, "%s", h->path);
    g_verified.size = h->received;
    memcpy(g_verified.sha, sha, 32);
  }
  close_download(h, !ok);
  return ok ? 0 : -1;
}

int upd_ready(UpdDownload* h) { return h ? http_ready(h->request) : 0; }

NetConn* upd_conn(UpdDownload* h) { return h ? http_conn(h->request) : nullptr; }

void upd_abort(UpdDownload* h) {
  if (h) close_download(h, true);
}

void upd_test_key(const char* pem) { snprintf(g_test_key, sizeof g_test_key, "%s", pem ? pem : ""); }

namespace {

// Zip fields are little-endian and unaligned, hence the bytewise reads; the caller checks the
// bounds.
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool exe_hdr_ok(const uint8_t* p, uint64_t n) {
  // Either an ELF file or an Amiga hunk file, whose first long word is 0x000003F3.
  return n >= 4 && ((p[0] == 0x7F && p[1] == 'E' && p[2] == 'L' && p[3] == 'F') ||
                    (p[0] == 0 && p[1] == 0 && p[2] == 0x03 && p[3] == 0xF3));
}

void progress_at(UpdProgressFn fn, void* ctx, int64_t done, int64_t total, const char* name) {
  if (fn) fn(ctx, done, total, name);
}

// The program icon keeps the place the user gave the one it replaces.
void keep_icon_pos(const char* target, uint8_t* data, uint64_t n) {
  uint8_t old[80];
  // Both icons must have the 0xE310 mark and the 78-byte fixed header, whose two 32-bit
  // coordinates lie at offset 58; otherwise the new icon is left as packed.
  if (n < 78 || data[0] != 0xE3 || data[1] != 0x10) return;
  const int64_t got = plat_read_file(target, old, sizeof old);
  if (got < 78 || old[0] != 0xE3 || old[1] != 0x10) return;
  memcpy(data + 58, old + 58, 8);
}

// A name as it will be written under the program directory: no volume or parent references, no empty, "." or
// ".." component, no backslash and no control bytes.
bool safe_name(const char* s) {
  // Accepts "C/tool" and refuses "../x", "a//b" and "Work:x". A closing slash leaves an empty
  // component and is refused, so the caller cuts it off first.
  if (!*s || *s == '/') return false;
  const char* comp = s;
  for (const char* p = s;; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '/' || c == 0) {
      const size_t n = size_t(p - comp);
      if (n == 0 || (n == 1 && comp[0] == '.') || (n == 2 && comp[0] == '.' && comp[1] == '.')) return false;
      if (c == 0) return true;
      comp = p + 1;
    } else if (c < 0x20 || c == 0x7F || c == ':' || c == '\\') {
      return false;
    }
  }
}

// Amiga file systems ignore letter case, so names differing only in it are one file.
bool same_nocase(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// had_old and placed record how far replace_all came with this file, and the rollback undoes just
// those steps.
struct Target {
  char path[320];
  bool exe;
  bool had_old;  // the file it replaces was renamed to ".old"
  bool placed;   // the ".new" file is in place
};

bool suffixed(char* out, size_t size, const char* path, const char* suffix) {
  return snprintf(out, size, "%s%s", path, suffix) < int(size);
}

struct Install {
  const char* program;
  char name[64];
  char dir[300];
  Target targets[kMaxFiles];
  // Covers only targets whose ".new" file was fully written.
  int count = 0;
  char dirs[kMaxFiles * 2][320];  // created here, deleted again when the installation fails
  int ndirs = 0;
};

void drop_new_files(Install& in) {
  char p[330];
  for (int i = 0; i < in.count; i++)
    if (suffixed(p, sizeof p, in.targets[i].path, ".new")) plat_fdelete(p);
  // Last made goes first, since an inner directory is noted after its parent and a directory must
  // be empty to be deleted.
  for (int i = in.ndirs - 1; i >= 0; i--) plat_fdelete(in.dirs[i]);
}

// Creates the directories of name (relative, safe) under the program directory, noting those made.
bool make_dirs(Install& in, const char* name) {
  const char* slash = strrchr(name, '/');
  if (!slash) return true;
  // "Docs/pl/a.txt" makes "Docs" and then "Docs/pl"; the file part after the last slash is left
  // out.
  for (const char* p = name; p <= slash; p++) {
    if (*p != '/') continue;
    char rel[300], full[320];
    if (snprintf(rel, sizeof rel, "%.*s", int(p - name), name) >= int(sizeof rel)) return false;
    plat_join(full, sizeof full, in.dir, rel);
    // A directory that was there before is not noted, so a failed installation leaves it.
    if (plat_exists(full)) continue;
    if (!plat_mkdir(full) || in.ndirs >= int(sizeof in.dirs / sizeof in.dirs[0])) return false;
    snprintf(in.dirs[in.ndirs++], sizeof in.dirs[0], "%s", full);
  }
  return true;
}

// Puts every ".new" file in place: first each replaced file goes to ".old", then each ".new" to its name. Any
// failure puts back every file as it was.
bool replace_all(Install& in, char* err, size_t err_size) {
  char old[330], fresh[330];
  bool ok = true;
  for (int i = 0; ok && i < in.count; i++) {
    Target& t = in.targets[i];
    suffixed(old, sizeof old, t.path, ".old");
    // A leftover ".old" from an earlier update would make the rename fail.
    if (plat_exists(old)) plat_fdelete(old);
    if (!plat_exists(t.path)) continue;
    if (!plat_rename(t.path, old)) {
      if (err && err_size) snprintf(err, err_size, TR("nie moge zmienic nazwy %s"), t.path);
      ok = false;
    } else {
      t.had_old = true;
    }
  }
  // Starts only when the first loop moved all the old files, so the target names are free.
  for (int i = 0; ok && i < in.count; i++) {
    Target& t = in.targets[i];
    suffixed(fresh, sizeof fresh, t.path, ".new");
    if (!plat_rename(fresh, t.path)) {
      if (err && err_size) snprintf(err, err_size, TR("nie moge zapisac %s"), t.path);
      ok = false;
    } else {
      t.placed = true;
    }
  }
  if (ok) {
    for (int i = 0; i < in.count; i++) {
      const Target& t = in.targets[i];
      // The running program may still be held open: its old file stays for the next start to find.
      if (t.had_old && !t.exe && suffixed(old, sizeof old, t.path, ".old")) plat_fdelete(old);
    }
    return true;
  }
  for (int i = in.count - 1; i >= 0; i--) {
    Target& t = in.targets[i];
    suffixed(old, sizeof old, t.path, ".old");
    suffixed(fresh, sizeof fresh, t.path, ".new");
    // Back to ".new", where drop_new_files deletes it; if that rename fails it is deleted at once,
    // because the old file needs the name.
    if (t.placed && !plat_rename(t.path, fresh)) plat_fdelete(t.path);
    if (t.had_old) plat_rename(old, t.path);
  }
  drop_new_files(in);
  return false;
}

}  // namespace

// Signature and hash are not looked at here; upd_install settles them before it calls. Every file
// is first unpacked to ".new", so up to replace_all a failure costs the installed files nothing.
int upd_install_zip(const uint8_t* z, uint64_t size, const char* program, Zone* zone, UpdProgressFn progress,
                    void* ctx, char* err, size_t err_size) {
  static Install in_store;  // large; one installation at a time
  Install& in = in_store;
  in = Install{};
  in.program = program;
  const char* slash = strrchr(program, '/');
  const char* colon = strrchr(program, ':');
  const char* base = slash && (!colon || slash > colon) ? slash + 1 : colon ? colon + 1 : program;
  snprintf(in.name, sizeof in.name, "%s", base);
  // "Work:Apps/Korvane" gives the directory "Work:Apps"; "Work:Korvane" keeps the colon and gives
  // "Work:".
  size_t dn = slash ? size_t(slash - program) : colon ? size_t(colon - program) + 1 : 0;
  if (dn > 299) dn = 299;
  memcpy(in.dir, program, dn);
  in.dir[dn] = 0;
  // When the program runs under another file name, the new program and its icon take that name
  // instead of the packed one.
  const bool renamed_program = strcmp(in.name, "Korvane") != 0 && strcmp(in.name, "Korvane.000") != 0;

  auto corrupt = [&]() {
    set_err(err, err_size, TR("uszkodzona paczka zip"));
    return 0;
  };
  if (size < 22) return corrupt();
  // The end record is 22 bytes long and sits last when the zip has no comment. Otherwise it is
  // searched backwards over at most 65535 bytes of comment, and 65535 + 22 = 65557.
  uint64_t eocd = size - 22;
  if (le32(z + eocd) != 0x06054B50) {
    const uint64_t lowest = size > 65557 ? size - 65557 : 0;
    bool found = false;
    for (uint64_t at = size - 22; at-- > lowest;)
      if (le32(z + at) == 0x06054B50) {
        eocd = at;
        found = true;
        break;
      }
    if (!found) return corrupt();
  }
  const int entries = le16(z + eocd + 10);
  const uint64_t cd = le32(z + eocd + 16);

  // First pass: the directory's bounds and the progress total.
  int64_t total = 0;
  // Each header is 46 fixed bytes plus name, extra field and comment. This pass proves that the
  // headers lie within the data, and the second pass relies on it and reads them unchecked.
  for (uint64_t off = cd, i = 0; i < uint64_t(entries); i++) {
    if (off + 46 > size || le32(z + off) != 0x02014B50) return corrupt();
    const uint64_t next = off + 46 + le16(z + off + 28) + le16(z + off + 30) + le16(z + off + 32);
    if (next > size) return corrupt();
    const uint32_t usize = le32(z + off + 24);
    if (usize <= kProgressMax) total += usize;
    off = next;
  }
  // 1600 bytes to unpack give 1701, so the last stretch remains for the replacing, and an empty
  // package has a total above 0.
  total = total + total / 16 + 1;
  progress_at(progress, ctx, 0, total, nullptr);

  int64_t done = 0;
  bool failed = false;
  for (uint64_t off = cd, i = 0; !failed && i < uint64_t(entries); i++) {
    const uint8_t* e = z + off;
    const uint16_t method = le16(e + 10);
    const uint32_t crc = le32(e + 16), csize = le32(e + 20), usize = le32(e + 24);
    const uint16_t nlen = le16(e + 28);
    const uint64_t local = le32(e + 42);
    // Moved on before the first continue, or a skipped entry would be read again.
    off += 46 + nlen + le16(e + 30) + le16(e + 32);
    if (nlen >= 256) continue;
    char raw[256];
    memcpy(raw, e + 46, nlen);
    raw[nlen] = 0;
    if (memchr(raw, 0, nlen)) {
      if (err && err_size) snprintf(err, err_size, TR("niedozwolona nazwa w paczce: %s"), raw);
      failed = true;
      break;
    }
    // The archive's top directory is taken off: "Korvane/Docs/a.txt" becomes "Docs/a.txt", and the
    // entry of the directory itself becomes empty and is skipped.
    const char* first = strchr(raw, '/');
    char name[256];
    snprintf(name, sizeof name, "%s", first ? first + 1 : raw);
    const size_t len = strlen(name);
    if (len == 0) continue;
    char check[256];
    snprintf(check, sizeof check, "%s", name);
    if (check[len - 1] == '/') check[len - 1] = 0;
    if (!safe_name(check)) {
      if (err && err_size) snprintf(err, err_size, TR("niedozwolona nazwa w paczce: %s"), name);
      failed = true;
      break;
    }
    if (name[len - 1] == '/') continue;
    if (len > 5 && !strcmp(name + len - 5, ".info") && strcmp(name, "Korvane.info") != 0 &&
        strcmp(name, "Korvane.000.info") != 0)
      continue;
    if (in.count >= kMaxFiles) {
      set_err(err, err_size, TR("za duzo plikow w paczce"));
      failed = true;
      break;
    }
    if (local + 30 > size || le32(z + local) != 0x04034B50) {
      corrupt();
      failed = true;
      break;
    }
    // The name and extra lengths come from the local header, since its extra field may differ from
    // the directory's.
    const uint64_t data = local + 30 + le16(z + local + 26) + le16(z + local + 28);
    // data is compared with size first, so size - data cannot wrap.
    if (usize > kEntryMax || data > size || csize > size - data) {
      corrupt();
      failed = true;
      break;
    }
    progress_at(progress, ctx, done, total, name);
    uint8_t* out = static_cast<uint8_t*>(zone_alloc(zone, usize ? usize : 1));
    if (!out) {
      set_err(err, err_size, TR("za malo pamieci na rozpakowanie"));
      failed = true;
      break;
    }
    bool unpacked = false;
    if (method == 0 && csize == usize) {
      memcpy(out, z + data, usize);
      unpacked = true;
    } else if (method == 8) {
      // The stream must yield exactly the announced size; methods other than 0 and 8 leave
      // unpacked false.
      unpacked = inflate_raw(z + data, csize, out, usize) == int64_t(usize);
    }
    const bool exe = !strcmp(name, "Korvane") || !strcmp(name, "Korvane.000");
    Target& t = in.targets[in.count];
    t = Target{};
    t.exe = exe;
    bool ok = true;
    if (!unpacked) {
      if (err && err_size) snprintf(err, err_size, TR("nie moge rozpakowac %s"), name);
      ok = false;
    }
    if (ok) progress_at(progress, ctx, done + usize / 2, total, name);
    if (ok && png_crc32(out, usize, 0) != crc) {
      if (err && err_size) snprintf(err, err_size, TR("blad sumy kontrolnej: %s"), name);
      ok = false;
    }
    if (ok) {
      int fit;
      if (renamed_program && !strcmp(name, "Korvane")) {
        fit = suffixed(t.path, sizeof t.path, program, "");
      } else if (renamed_program && !strcmp(name, "Korvane.info")) {
        fit = suffixed(t.path, sizeof t.path, program, ".info");
      } else {
        fit = strlen(in.dir) + 1 + len < sizeof t.path - 8;
        if (fit) plat_join(t.path, sizeof t.path, in.dir, name);
      }
      // "Readme" and "README" would share one ".new" file. The test also finds an entry that meets
      // the renamed program's path.
      for (int k = 0; fit && k < in.count; k++)
        if (same_nocase(in.targets[k].path, t.path)) {
          if (err && err_size) snprintf(err, err_size, TR("powtorzona nazwa w paczce: %s"), name);
          ok = false;
        }
      if (ok && !fit) {
        if (err && err_size) snprintf(err, err_size, TR("niedozwolona nazwa w paczce: %s"), name);
        ok = false;
      }
    }
    if (ok && !(renamed_program && (!strcmp(name, "Korvane") || !strcmp(name, "Korvane.info"))) &&
        !make_dirs(in, name)) {
      if (err && err_size) snprintf(err, err_size, TR("nie moge zapisac %s"), name);
      ok = false;
    }
    if (ok && (!strcmp(name, "Korvane.info") || !strcmp(name, "Korvane.000.info"))) keep_icon_pos(t.path, out, usize);
    if (ok && exe && (usize < 4096 || !exe_hdr_ok(out, usize))) {
      set_err(err, err_size, TR("Korvane w paczce nie jest programem Amigi"));
      ok = false;
    }
    if (ok) {
      char fresh[330];
      suffixed(fresh, sizeof fresh, t.path, ".new");
      PlatFile fh = plat_fopen_w(fresh);
      const bool written = fh && plat_fwrite(fh, out, usize) == int64_t(usize);
      plat_fclose(fh);
      if (!written) {
        // Not yet counted, so drop_new_files would miss it.
        plat_fdelete(fresh);
        if (err && err_size) snprintf(err, err_size, TR("nie moge zapisac %s"), fresh);
        ok = false;
      } else {
        in.count++;
        done += usize;
        progress_at(progress, ctx, done, total, name);
      }
    }
    zone_free(out);
    if (!ok) failed = true;
  }
  if (failed) {
    drop_new_files(in);
    return 0;
  }
  if (in.count == 0) {
    drop_new_files(in);
    set_err(err, err_size, TR("pusta paczka"));
    return 0;
  }
  if (!replace_all(in, err, err_size)) {
    if (err && err_size && !err[0]) set_err(err, err_size, TR("nie wszystkie pliki podmieniono"));
    return 0;
  }
  progress_at(progress, ctx, total, total, nullptr);
  return 1;
}

namespace {

int install_bin(const char* package, const char* program, const uint8_t* data, uint64_t size, char* err,
                size_t err_size) {
  if (size < 4096 || !exe_hdr_ok(data, size)) {
    plat_fdelete(package);
    set_err(err, err_size, TR("pobrany plik nie jest programem Amigi"));
    return 0;
  }
  char old[330];
  // The old program is kept as ".old" and comes back under its name if the package cannot be
  // renamed. A rename stays on one volume, so package and program must share it.
  if (!suffixed(old, sizeof old, program, ".old")) {
    if (err && err_size) snprintf(err, err_size, TR("nie moge zmienic nazwy %s"), program);
    return 0;
  }
  if (plat_exists(old)) plat_fdelete(old);
  if (!plat_rename(program, old)) {
    if (err && err_size) snprintf(err, err_size, TR("nie moge zmienic nazwy %s"), program);
    return 0;
  }
  if (!plat_rename(package, program)) {
    plat_rename(old, program);
    if (err && err_size) snprintf(err, err_size, TR("nie moge zapisac %s"), program);
    return 0;
  }
  return 1;
}

}  // namespace

int upd_install(const char* package, const char* program, UpdProgressFn progress, void* ctx, char* err,
                size_t err_size) {
  set_err(err, err_size, "");
  if (!package || !program) return 0;
  progress_at(progress, ctx, 0, 1, nullptr);
  const bool known = g_verified.valid && !strcmp(g_verified.path, package);
  // Copied and cleared at once: a package gets one attempt, and after a failure it must be
  // downloaded again.
  const Verified v = g_verified;
  g_verified.valid = false;
  const int64_t size = plat_file_size(package);
  if (!known || size != v.size) {
    plat_fdelete(package);
    set_err(err, err_size, TR("paczka niezgodna z podpisem"));
    return 0;
  }
  // 128 MiB for the package and 32 MiB for unpacking entries of at most 16 MiB, which are freed
  // one by one.
  Zone* zone = zone_create("aktualizacja", uint64_t(kPackageMax) + 2 * kEntryMax);
  uint8_t* data = zone ? static_cast<uint8_t*>(zone_alloc(zone, uint64_t(size))) : nullptr;
  if (!data) {
    zone_destroy(zone);
    set_err(err, err_size, TR("za malo pamieci"));
    return 0;
  }
  int result = 0;
  uint8_t sha[32];
  // The file is read whole and hashed in memory, and the zip branch unpacks from that same buffer.
  if (plat_read_file(package, data, size) != size) {
    set_err(err, err_size, TR("nie moge czytac paczki"));
  } else if (sha256(data, uint64_t(size), sha), !ct_equal(sha, v.sha, 32)) {
    plat_fdelete(package);
    set_err(err, err_size, TR("paczka niezgodna z podpisem"));
  } else if (size >= 22 && le32(data) == 0x04034B50) {
    result = upd_install_zip(data, uint64_t(size), program, zone, progress, ctx, err, err_size);
    plat_fdelete(package);
  } else {
    result = install_bin(package, program, data, uint64_t(size), err, err_size);
    if (result) progress_at(progress, ctx, 1, 1, nullptr);
  }
  zone_destroy(zone);
  return result;
}
