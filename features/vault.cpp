// The password vault. The file is "KVPW", a version byte, the PBKDF2 iteration count, salt, nonce and length,
// then the ChaCha20 ciphertext and an HMAC-SHA256 over everything before it (encrypt-then-MAC). Version 2 keys
// are HKDF-expanded from one PBKDF2 block, so a guess costs an attacker as much as the owner; version 1 files
// (both keys from two PBKDF2 blocks) still open and are written as version 2 at their next save.
#include "features/vault.h"

#include <cstdio>
#include <cstring>

#include "base/plat_amiga.h"
#include "base/zone.h"
#include "net/mbedtls_entropy_aros.h"

namespace {

// plat_entropy reads the source the TLS layer keeps; the vault cannot work without it, so it is linked in here
// also where nothing else uses TLS.
[[gnu::used]] int (*const k_entropy_source)(void*, unsigned char*, size_t, size_t*) = mbedtls_hardware_poll;

constexpr size_t kField = 128;
constexpr size_t kHead = 41;
constexpr size_t kMac = 32;
constexpr size_t kOverhead = kHead + kMac;
constexpr int64_t kMaxFile = 4194304;
constexpr size_t kMaxText = size_t(kMaxFile) - kOverhead;
constexpr uint8_t kVersionOld = 1;
constexpr uint8_t kVersion = 2;
constexpr uint64_t kMaxIterations = 50000000;
// Measured counts stay in this range; below the floor a guess would be cheap on any machine.
constexpr uint64_t kMinMeasured = 100000;
constexpr uint64_t kMaxMeasured = 2000000;
// Salts and nonces are made only once this much platform entropy is in the pool: without it a restart would
// repeat the generator's output, and so nonces under one key.
constexpr uint64_t kEntropyNeeded = 32;
constexpr char kCipherLabel[] = "Korvane vault cipher key";
constexpr char kMacLabel[] = "Korvane vault MAC key";
constexpr char kNeverUser = 0x01;

struct Vault {
  char path[256] = "Passwords.vault";
  bool open = false;
  uint8_t cipher_key[32] = {};
  uint8_t mac_key[32] = {};
  uint8_t salt[16] = {};
  uint64_t iterations = 0;
  uint64_t test_iterations = 0;
  Zone* zone = nullptr;
  char* text = nullptr;  // always NUL-terminated while open
  size_t len = 0;
  size_t cap = 0;
  uint8_t pool[32] = {};
  uint64_t ring[16] = {};
  uint32_t ring_pos = 0;
  uint64_t out_counter = 0;
  uint64_t entropy_in = 0;
};
Vault g;

Zone* vzone() {
  if (!g.zone) g.zone = zone_create("hasla", 2 * uint64_t(kMaxFile) + 65536);
  return g.zone;
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}
uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void le64(uint8_t out[8], uint64_t v) {
  for (int i = 0; i < 8; i++) out[i] = uint8_t(v >> (8 * i));
}

// 1 with n bytes of output; 0 (nothing written) while the pool has not yet had enough platform entropy.
int rnd_bytes(uint8_t* out, size_t n) {
  uint8_t ent[64];
  const int got = plat_entropy(ent, sizeof ent);
  Sha256Ctx c;
  if (got > 0) {
    sha256_init(&c);
    sha256_update(&c, g.pool, 32);
    sha256_update(&c, ent, size_t(got));
    sha256_final(&c, g.pool);
    g.entropy_in += uint64_t(got);
  }
  wipe(ent, sizeof ent);
  uint8_t ring[128];
  for (int i = 0; i < 16; i++) le64(ring + 8 * i, g.ring[i]);
  sha256_init(&c);
  sha256_update(&c, g.pool, 32);
  sha256_update(&c, ring, sizeof ring);
  sha256_final(&c, g.pool);
  wipe(ring, sizeof ring);
  if (g.entropy_in < kEntropyNeeded) return 0;
  uint8_t block[32], ctr[8];
  while (n > 0) {
    le64(ctr, ++g.out_counter);
    sha256_init(&c);
    sha256_update(&c, g.pool, 32);
    sha256_update(&c, ctr, 8);
    sha256_update(&c, "out", 3);
    sha256_final(&c, block);
    const size_t take = n < 32 ? n : 32;
    memcpy(out, block, take);
    out += take;
    n -= take;
    sha256_init(&c);
    sha256_update(&c, g.pool, 32);
    sha256_update(&c, ctr, 8);
    sha256_final(&c, g.pool);
  }
  wipe(block, sizeof block);
  return 1;
}

uint64_t calibrate() {
  if (g.test_iterations) return g.test_iterations;
  const uint8_t in = 'k';
  uint8_t out[32];
  uint64_t count = 32;
  int64_t ms = 0;
  for (;;) {
    const int64_t t0 = plat_mono_ms();
    pbkdf2_sha256(&in, 1, "pomiarczas", 10, count, out, sizeof out, nullptr, nullptr);
    ms = plat_mono_ms() - t0;
    if (ms >= 200 || count > 3999999) break;
    count *= 2;
  }
  wipe(out, sizeof out);
  double r = ms > 0 ? double(count) * 1000.0 / double(ms) : double(count) * 4.0;
  if (r < double(kMinMeasured)) r = double(kMinMeasured);
  if (r > double(kMaxMeasured)) r = double(kMaxMeasured);
  return uint64_t(r);
}

// The two keys of a file version; prk (when given) receives the first PBKDF2 block, which is version 2's key
// material for the same salt and count.
void derive(const char* master, const uint8_t salt[16], uint64_t iterations, int version, Pbkdf2ProgressFn progress,
            void* ctx, uint8_t cipher[32], uint8_t mac[32], uint8_t* prk = nullptr) {
  uint8_t dk[64];
  if (version == kVersionOld) {
    pbkdf2_sha256(master, strlen(master), salt, 16, iterations, dk, 64, progress, ctx);
    memcpy(cipher, dk, 32);
    memcpy(mac, dk + 32, 32);
    if (prk) memcpy(prk, dk, 32);
  } else {
    pbkdf2_sha256(master, strlen(master), salt, 16, iterations, dk, 32, progress, ctx);
    hkdf_sha256_expand(dk, 32, kCipherLabel, sizeof kCipherLabel - 1, cipher, 32);
    hkdf_sha256_expand(dk, 32, kMacLabel, sizeof kMacLabel - 1, mac, 32);
    if (prk) memcpy(prk, dk, 32);
  }
  wipe(dk, sizeof dk);
}

void keys_from_prk(const uint8_t prk[32], uint8_t cipher[32], uint8_t mac[32]) {
  hkdf_sha256_expand(prk, 32, kCipherLabel, sizeof kCipherLabel - 1, cipher, 32);
  hkdf_sha256_expand(prk, 32, kMacLabel, sizeof kMacLabel - 1, mac, 32);
}

void wipe_keys() {
  wipe(g.cipher_key, 32);
  wipe(g.mac_key, 32);
}

void free_text() {
  if (g.text) {
    wipe(g.text, g.cap);
    zone_free(g.text);
  }
  g.text = nullptr;
  g.len = g.cap = 0;
}

// Room for need bytes of text and its NUL; 0 when memory runs out (the old text stays).
int reserve(size_t need) {
  if (g.text && need + 1 <= g.cap) return 1;
  size_t cap = g.cap < 2048 ? 2048 : g.cap;
  while (cap <= need + 1) cap *= 2;
  char* p = static_cast<char*>(zone_alloc(vzone(), cap));
  if (!p) return 0;
  if (g.text) memcpy(p, g.text, g.len);
  p[g.len] = 0;
  if (g.text) {
    wipe(g.text, g.cap);
    zone_free(g.text);
  }
  g.text = p;
  g.cap = cap;
  return 1;
}

int save() {
  if (!g.open) return -1;
  uint8_t nonce[12];
  if (!rnd_bytes(nonce, sizeof nonce)) return -1;
  const size_t total = kOverhead + g.len;
  uint8_t* buf = static_cast<uint8_t*>(zone_alloc(vzone(), total));
  if (!buf) return -1;
  memcpy(buf, "KVPW", 4);
  buf[4] = kVersion;
  put32(buf + 5, uint32_t(g.iterations));
  memcpy(buf + 9, g.salt, 16);
  memcpy(buf + 25, nonce, 12);
  put32(buf + 37, uint32_t(g.len));
  chacha20_xor(g.cipher_key, nonce, 1, g.text, buf + kHead, g.len);
  hmac_sha256(g.mac_key, 32, buf, kHead + g.len, buf + kHead + g.len);
  char tmp[270];
  snprintf(tmp, sizeof tmp, "%s.tmp", g.path);
  int ok = 0;
  if (PlatFile fh = plat_fopen_w(tmp)) {
    ok = plat_fwrite(fh, buf, int64_t(total)) == int64_t(total);
    plat_fclose(fh);
    if (ok) ok = plat_replace(tmp, g.path);
  }
  zone_free(buf);
  if (!ok) {
    plat_fdelete(tmp);
    return -1;
  }
  return 1;
}

// Field k of the line [p, end): the text between its k-th and (k+1)-th tab, cut to 127 bytes.
void field(const char* p, const char* end, int k, char out[kField]) {
  for (; k > 0 && p < end; k--) {
    const char* t = static_cast<const char*>(memchr(p, '\t', size_t(end - p)));
    p = t ? t + 1 : end;
  }
  const char* t = static_cast<const char*>(memchr(p, '\t', size_t(end - p)));
  size_t n = size_t((t ? t : end) - p);
  if (n > kField - 1) n = kField - 1;
  memcpy(out, p, n);
  out[n] = 0;
}

// One parsed line of the plaintext.
struct Line {
  size_t start = 0, end = 0;  // end includes the line feed when there is one
  VaultEntry e;
  bool never = false;
  ~Line() { wipe(&e, sizeof e); }
};

// The line at offset pos (pos < g.len).
void read_line(size_t pos, Line& l) {
  const char* p = g.text + pos;
  const char* lim = g.text + g.len;
  const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(lim - p)));
  const char* end = nl ? nl : lim;
  field(p, end, 0, l.e.site);
  field(p, end, 1, l.e.user);
  field(p, end, 2, l.e.password);
  l.never = l.e.user[0] == kNeverUser && l.e.user[1] == 0 && l.e.password[0] == 0;
  l.start = pos;
  l.end = size_t(end - g.text) + (nl ? 1 : 0);
}

// Walks the lines; fn returns true to stop there. Returns whether it stopped.
template <class Fn>
bool each_line(Line& l, Fn fn) {
  if (!g.open || !g.text) return false;
  for (size_t pos = 0; pos < g.len;) {
    read_line(pos, l);
    if (fn(l)) return true;
    pos = l.end;
  }
  return false;
}

void delete_span(size_t start, size_t end) {
  const size_t n = end - start;
  memmove(g.text + start, g.text + end, g.len - end);
  g.len -= n;
  wipe(g.text + g.len, n);
  g.text[g.len] = 0;
}

// The text cleaned for storing: tabs and line ends become spaces, cut to 127 bytes.
void clean(const char* in, char out[kField]) {
  size_t n = 0;
  if (in)
    for (; in[n] && n < kField - 1; n++) out[n] = (in[n] == '\t' || in[n] == '\n' || in[n] == '\r') ? ' ' : in[n];
  out[n] = 0;
}

// Appends one line (grown beforehand by the caller's reserve).
void append(const char* site, const char* user, const char* password) {
  const int n = snprintf(g.text + g.len, g.cap - g.len, "%s\t%s\t%s\n", site, user, password);
  g.len += size_t(n);
}

size_t line_size(const char* site, const char* user, const char* password) {
  return strlen(site) + strlen(user) + strlen(password) + 3;
}

struct Cleaned {
  char site[kField], user[kField], password[kField];
  ~Cleaned() { wipe(this, sizeof *this); }
};

}  // namespace

void vault_config(const char* path) { snprintf(g.path, sizeof g.path, "%s", path ? path : ""); }

int vault_exists() {
  char name[300];
  // Anything there (also an empty or damaged file, or the whole copy of an interrupted save) is not to be
  // replaced by a new vault.
  return plat_replaced_name(g.path, name, sizeof name);
}

int vault_unlocked() { return g.open ? 1 : 0; }

uint64_t vault_iterations() { return g.open ? g.iterations : 0; }

void vault_test_iterations(uint64_t n) { g.test_iterations = n > kMaxIterations ? kMaxIterations : n; }

namespace {

int create(const char* master, Pbkdf2ProgressFn progress, void* ctx) {
  if (!rnd_bytes(g.salt, sizeof g.salt)) return -1;
  g.iterations = calibrate();
  derive(master, g.salt, g.iterations, kVersion, progress, ctx, g.cipher_key, g.mac_key);
  if (!reserve(0)) {
    vault_lock();
    return -1;
  }
  g.len = 0;
  g.text[0] = 0;
  g.open = true;
  if (save() != 1) {
    vault_lock();
    return -1;
  }
  return 1;
}

}  // namespace

int vault_unlock(const char* master, Pbkdf2ProgressFn progress, void* ctx) {
  vault_lock();
  if (!master || !*master) return 0;
  char name[300];
  if (!plat_replaced_name(g.path, name, sizeof name)) return create(master, progress, ctx);
  const int64_t size = plat_file_size(name);
  if (size < int64_t(kOverhead) || size > kMaxFile) return 0;
  uint8_t* buf = static_cast<uint8_t*>(zone_alloc(vzone(), uint64_t(size)));
  if (!buf) return -1;
  int result = 0;
  const int64_t got = plat_read_file(name, buf, size);
  const size_t len = size_t(size) - kOverhead;
  const int version = buf[4];
  const uint64_t iterations = got == size ? get32(buf + 5) : 0;
  if (got == size && !memcmp(buf, "KVPW", 4) && (version == kVersionOld || version == kVersion) && iterations >= 1 &&
      iterations <= kMaxIterations && get32(buf + 37) == len) {
    uint8_t mac[32], prk[32];
    memcpy(g.salt, buf + 9, 16);
    derive(master, g.salt, iterations, version, progress, ctx, g.cipher_key, g.mac_key, prk);
    hmac_sha256(g.mac_key, 32, buf, kHead + len, mac);
    if (!ct_equal(mac, buf + kHead + len, kMac)) {
      wipe_keys();
      wipe(g.salt, sizeof g.salt);
    } else if (!reserve(len)) {
      wipe_keys();
      result = -1;
    } else {
      chacha20_xor(g.cipher_key, buf + 25, 1, buf + kHead, g.text, len);
      g.len = len;
      g.text[len] = 0;
      g.iterations = iterations;
      g.open = true;
      if (version == kVersionOld) {
        // The next save writes version 2: its keys come from the same salt, at least at today's floor.
        const uint64_t want = g.test_iterations ? g.test_iterations : kMinMeasured;
        if (iterations < want) {
          g.iterations = want;
          derive(master, g.salt, want, kVersion, progress, ctx, g.cipher_key, g.mac_key);
        } else {
          keys_from_prk(prk, g.cipher_key, g.mac_key);
        }
      }
      result = 1;
    }
    wipe(mac, sizeof mac);
    wipe(prk, sizeof prk);
  }
  zone_free(buf);
  return result;
}

void vault_lock() {
  wipe_keys();
  wipe(g.salt, sizeof g.salt);
  free_text();
  g.iterations = 0;
  g.open = false;
}

int vault_change_master(const char* master, Pbkdf2ProgressFn progress, void* ctx) {
  if (!g.open || !master || !*master) return -1;
  uint8_t salt[16];
  if (!rnd_bytes(salt, sizeof salt)) return -1;
  struct Saved {
    uint8_t cipher[32], mac[32], salt[16];
    uint64_t iterations;
    ~Saved() { wipe(this, sizeof *this); }
  } old;
  memcpy(old.cipher, g.cipher_key, 32);
  memcpy(old.mac, g.mac_key, 32);
  memcpy(old.salt, g.salt, 16);
  old.iterations = g.iterations;
  memcpy(g.salt, salt, 16);
  g.iterations = calibrate();
  derive(master, g.salt, g.iterations, kVersion, progress, ctx, g.cipher_key, g.mac_key);
  const int r = save();
  if (r != 1) {
    // The file still holds the old master password; so must the open vault, or a later save would change it
    // behind the user's back.
    memcpy(g.cipher_key, old.cipher, 32);
    memcpy(g.mac_key, old.mac, 32);
    memcpy(g.salt, old.salt, 16);
    g.iterations = old.iterations;
  }
  return r;
}

int vault_count() {
  int n = 0;
  Line l;
  each_line(l, [&](const Line& x) {
    if (!x.never) n++;
    return false;
  });
  return n;
}

namespace {

int nth(const char* site, int n, VaultEntry* entry) {
  if (n < 0 || !entry) return 0;
  Line l;
  const bool found = each_line(l, [&](const Line& x) {
    if (x.never || (site && strcmp(x.e.site, site) != 0)) return false;
    return n-- == 0;
  });
  if (!found) return 0;
  memcpy(entry, &l.e, sizeof *entry);
  return 1;
}

// The line holding site's never-mark, or the login with this site and user.
bool find_never(const char* site, Line& l) {
  return each_line(l, [&](const Line& x) { return x.never && !strcmp(x.e.site, site); });
}
bool find_login(const char* site, const char* user, Line& l) {
  return each_line(l, [&](const Line& x) { return !x.never && !strcmp(x.e.site, site) && !strcmp(x.e.user, user); });
}

}  // namespace

int vault_get(int n, VaultEntry* entry) { return nth(nullptr, n, entry); }

int vault_find(const char* site, int n, VaultEntry* entry) { return site ? nth(site, n, entry) : 0; }

int vault_is_never(const char* site) {
  if (!site) return 0;
  Line l;
  return find_never(site, l) ? 1 : 0;
}

int vault_set(const char* site, const char* user, const char* password) {
  if (!g.open) return -1;
  Cleaned c;
  clean(site, c.site);
  clean(user, c.user);
  clean(password, c.password);
  if (!c.site[0] || !c.password[0] || c.user[0] == kNeverUser) return 0;
  Line l;
  const bool had = find_login(c.site, c.user, l);
  if (had && !strcmp(l.e.password, c.password)) return 0;
  const size_t add = line_size(c.site, c.user, c.password);
  if (g.len + add > kMaxText) return -1;
  if (!reserve(g.len + add)) return -1;
  if (had) delete_span(l.start, l.end);
  if (find_never(c.site, l)) delete_span(l.start, l.end);
  append(c.site, c.user, c.password);
  return save();
}

int vault_never(const char* site) {
  if (!g.open) return -1;
  Cleaned c;
  clean(site, c.site);
  if (!c.site[0]) return 0;
  Line l;
  if (find_never(c.site, l)) return 0;
  const char user[2] = {kNeverUser, 0};
  const size_t add = line_size(c.site, user, "");
  if (g.len + add > kMaxText || !reserve(g.len + add)) return -1;
  append(c.site, user, "");
  return save();
}

int vault_del(const char* site, const char* user) {
  if (!g.open || !site || !user) return 0;
  Line l;
  if (!find_login(site, user, l)) return 0;
  delete_span(l.start, l.end);
  return save();
}

void rnd_event(uint64_t a, uint64_t b) {
  uint64_t& w = g.ring[g.ring_pos % 16];
  w = (b * 0x9E3779B1ull) ^ a ^ ((w << 7) | (w >> 25));
  g.ring_pos++;
}
