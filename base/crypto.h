// SHA-256, HMAC-SHA256, PBKDF2-HMAC-SHA256, HKDF-Expand, ChaCha20, constant-time comparison and wiping of secrets.
#pragma once
#include <cstddef>
#include <cstdint>

struct Sha256Ctx {
  uint64_t state[8];  // low 32 bits used
  uint8_t buf[64];
  uint64_t count_hi;  // incremented when count_lo wraps
  uint32_t count_lo;  // bytes modulo 2^32
  uint32_t fill;
};

typedef void (*Pbkdf2ProgressFn)(uint64_t done, uint64_t total, void* data);

void sha256_init(Sha256Ctx* ctx);
void sha256_update(Sha256Ctx* ctx, const void* data, size_t n);
void sha256_final(Sha256Ctx* ctx, uint8_t out[32]);
void sha256(const void* data, size_t n, uint8_t out[32]);
// Whether the processor's SHA-256 instructions are used (allow 0: the portable rounds, for comparing the two).
int sha256_hw(int allow);
void hmac_sha256(const void* key, size_t key_len, const void* data, size_t n, uint8_t out[32]);
void pbkdf2_sha256(const void* password, size_t pw_len, const void* salt, size_t salt_len, uint64_t iterations,
                   uint8_t* out, size_t out_len, Pbkdf2ProgressFn progress, void* progress_data);
// HKDF-Expand with HMAC-SHA256 (RFC 5869): out_len bytes (at most 255 x 32; 0 otherwise) from a pseudorandom
// key and a label. Returns 1, or 0 for a length it cannot give.
int hkdf_sha256_expand(const void* prk, size_t prk_len, const void* info, size_t info_len, uint8_t* out,
                       size_t out_len);
void chacha20_xor(const uint8_t key[32], const uint8_t nonce[12], uint32_t counter, const void* in, void* out,
                  size_t n);
int ct_equal(const void* a, const void* b, size_t n);
void wipe(void* p, size_t n);
