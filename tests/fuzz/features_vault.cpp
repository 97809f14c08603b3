// The vault reader on arbitrary files, and the login editing on arbitrary decrypted text. The first byte picks:
// even, the rest is the file as found on disk (an iteration count in range is cut to below 64 so that a run
// stays quick); odd, the rest is a plaintext sealed here into a valid file, opened, read and edited.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "base/crypto.h"
#include "base/plat_amiga.h"
#include "features/vault.h"

namespace {

std::string g_root, g_file;
const char kMaster[] = "fuzz";

bool put(const uint8_t* data, size_t size) {
  FILE* f = fopen(g_file.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(data, 1, size, f) == size;
  return fclose(f) == 0 && ok;
}

void be32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (24 - 8 * i));
}

// A version 2 file holding text, as the vault writes it.
std::string seal(const uint8_t* text, size_t n) {
  std::string f(73 + n, 0);
  uint8_t* p = reinterpret_cast<uint8_t*>(f.data());
  memcpy(p, "KVPW\x02", 5);
  be32(p + 5, 1);
  for (int i = 0; i < 28; i++) p[9 + i] = uint8_t(i * 7 + 1);  // salt and nonce
  be32(p + 37, uint32_t(n));
  uint8_t prk[32], ck[32], mk[32];
  pbkdf2_sha256(kMaster, 4, p + 9, 16, 1, prk, 32, nullptr, nullptr);
  hkdf_sha256_expand(prk, 32, "Korvane vault cipher key", 24, ck, 32);
  hkdf_sha256_expand(prk, 32, "Korvane vault MAC key", 21, mk, 32);
  chacha20_xor(ck, p + 25, 1, text, p + 41, n);
  hmac_sha256(mk, 32, p, 41 + n, p + 41 + n);
  return f;
}

bool terminated(const VaultEntry& e) {
  return memchr(e.site, 0, sizeof e.site) && memchr(e.user, 0, sizeof e.user) &&
         memchr(e.password, 0, sizeof e.password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) {
    char tmpl[] = "/tmp/kvfuzz-vault.XXXXXX";
    g_root = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", g_root.c_str(), 1);
    setenv("KVHOST_PROGDIR", (g_root + "/Progdir").c_str(), 1);
    mkdir((g_root + "/Progdir").c_str(), 0755);
    g_file = g_root + "/Progdir/Passwords.vault";
    vault_config("PROGDIR:Passwords.vault");
    vault_test_iterations(1);
  }
  if (size < 1 || size > 70000) return 0;
  const bool edit = data[0] & 1;
  data++;
  size--;
  if (!edit) {
    std::string f(reinterpret_cast<const char*>(data), size);
    if (size >= 9) {
      uint8_t* p = reinterpret_cast<uint8_t*>(f.data()) + 5;
      const uint32_t it = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
      if (it <= 50000000) be32(p, it % 64);
    }
    if (!put(reinterpret_cast<const uint8_t*>(f.data()), f.size())) abort();
    const int r = vault_unlock(kMaster, nullptr, nullptr);
    if (r < -1 || r > 1 || (size == 0 && r != 0)) abort();
    vault_lock();
    unlink(g_file.c_str());
    return 0;
  }
  const std::string f = seal(data, size);
  if (!put(reinterpret_cast<const uint8_t*>(f.data()), f.size())) abort();
  if (vault_unlock(kMaster, nullptr, nullptr) != 1) abort();
  VaultEntry e;
  const int n = vault_count();
  for (int i = 0; i <= n; i++) {
    const int got = vault_get(i, &e);
    if (got != (i < n) || (got && (!terminated(e) || vault_find(e.site, 0, &e) != 1 || !terminated(e)))) abort();
  }
  if (n > 0 && vault_get(0, &e) == 1) {
    vault_is_never(e.site);
    const std::string site = e.site, user = e.user;
    if (vault_del(site.c_str(), user.c_str()) != 1 || vault_count() != n - 1) abort();
  }
  if (vault_set("fuzz.example", "u\tv", "p") < 0 || vault_never("never.example") < 0) abort();
  const int after = vault_count();
  vault_lock();
  if (vault_unlock(kMaster, nullptr, nullptr) != 1 || vault_count() != after) abort();
  vault_lock();
  unlink(g_file.c_str());
  return 0;
}
