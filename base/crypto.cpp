// SHA-256 (FIPS 180-4), HMAC-SHA256 (RFC 2104), PBKDF2-HMAC-SHA256 (RFC 8018) and ChaCha20 (RFC 8439).
#include "base/crypto.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace {

// The processor-specific routines load these four at a time from kK + 4 * g, so the words must
// stay contiguous and in round order.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t kH0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must be 1 to 31 in both rotations; 0 would shift a 32-bit value by 32, which is undefined.
inline uint32_t ror(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Takes w from the scope of the caller and writes only d and h. The arguments are evaluated
// several times, so they must be plain variables.
#define SHA_ROUND(a, b, c, d, e, f, g, h, i)                                                            \
  do {                                                                                                  \
    const uint32_t t1 = h + (ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)) + ((e & f) ^ (~e & g)) + kK[i] + w[i]; \
    const uint32_t t2 = (ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));          \
    d += t1;                                                                                            \
    h = t1 + t2;                                                                                        \
  } while (0)

// Processes n whole 64-byte blocks; the message schedule is wiped once at the end.
void sha_blocks_soft(Sha256Ctx* c, const uint8_t* p, size_t n) {
  uint32_t w[64];
  uint32_t h0[8];
  // Works on a local 32-bit copy, so the sums wrap modulo 2^32 as the algorithm needs, and the
  // context is written once after the last block.
  for (int i = 0; i < 8; i++) h0[i] = uint32_t(c->state[i]);
  for (; n > 0; n--, p += 64) {
    for (int i = 0; i < 16; i++) w[i] = be32(p + 4 * i);
    for (int i = 16; i < 64; i++) {
      const uint32_t s0 = ror(w[i - 15], 7) ^ ror(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = ror(w[i - 2], 17) ^ ror(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h0[0], b = h0[1], cc = h0[2], d = h0[3], e = h0[4], f = h0[5], g = h0[6], h = h0[7];
    // Eight rounds per pass with the variables renamed instead of moved.
    for (int i = 0; i < 64; i += 8) {
      // A round leaves the new a in h and the new e in d, so the next call passes the same
      // variables shifted by one place. After eight calls the names are back in their first
      // positions, which is why the loop steps by eight.
      SHA_ROUND(a, b, cc, d, e, f, g, h, i);
      SHA_ROUND(h, a, b, cc, d, e, f, g, i + 1);
      SHA_ROUND(g, h, a, b, cc, d, e, f, i + 2);
      SHA_ROUND(f, g, h, a, b, cc, d, e, i + 3);
      SHA_ROUND(e, f, g, h, a, b, cc, d, i + 4);
      SHA_ROUND(d, e, f, g, h, a, b, cc, i + 5);
      SHA_ROUND(cc, d, e, f, g, h, a, b, i + 6);
      SHA_ROUND(b, cc, d, e, f, g, h, a, i + 7);
    }
    // Adding the block's result to the state before it chains the blocks together.
    h0[0] += a, h0[1] += b, h0[2] += cc, h0[3] += d, h0[4] += e, h0[5] += f, h0[6] += g, h0[7] += h;
  }
  for (int i = 0; i < 8; i++) c->state[i] = h0[i];
  wipe(w, sizeof w);
  wipe(h0, sizeof h0);
}

// The processors' own SHA-256 rounds, several times the portable code's speed; chosen once at run time so one
// build runs on machines with and without them. Both keep the state as 32-bit words in place.
#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#define KV_SHA_X86 1
// Reads and writes st in the usual order a to h, but works on two registers holding ABEF and CDGH,
// the layout the SHA instructions expect. May run only after sha_hw_present has returned true.
__attribute__((target("sha,sse4.1"))) void sha_blocks_x86(uint32_t st[8], const uint8_t* p, size_t n) {
  // Reverses the bytes inside each 32-bit lane, because the message words are big-endian.
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st)), 0xB1);      // CDAB
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(st + 4)), 0x1B); // EFGH
  __m128i s0 = _mm_alignr_epi8(t, s1, 8);                                                          // ABEF
  s1 = _mm_blend_epi16(s1, t, 0xF0);                                                               // CDGH
  for (; n > 0; n--, p += 64) {
    const __m128i save0 = s0, save1 = s1;
    __m128i w[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; g++) {
      // The 64 schedule words live in a ring of four vectors. From the fifth group on, cur still
      // holds the words of 16 rounds ago, the oldest ones the recurrence needs, and is overwritten
      // with the new ones.
      __m128i& cur = w[g & 3];
      if (g < 4) {
        cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), mask);
      } else {
        const __m128i prev = w[(g + 3) & 3];
        cur = _mm_sha256msg1_epu32(cur, w[(g + 1) & 3]);
        // Adds the words of seven rounds ago, which straddle two vectors: three from w[(g + 2) &
        // 3] and the first of prev.
        cur = _mm_add_epi32(cur, _mm_alignr_epi8(prev, w[(g + 2) & 3], 4));
        cur = _mm_sha256msg2_epu32(cur, prev);
      }
      __m128i k = _mm_add_epi32(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kK + 4 * g)));
      // Each instruction does two rounds with the two low words of k; the shuffle below brings
      // down the upper two. The registers swap roles after each pair of rounds, so after both
      // calls s0 is ABEF and s1 is CDGH again.
      s1 = _mm_sha256rnds2_epu32(s1, s0, k);
      s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(k, 0x0E));
    }
    s0 = _mm_add_epi32(s0, save0);
    s1 = _mm_add_epi32(s1, save1);
  }
  // Undoes the packing done at the start, so st is again in the order a to h.
  t = _mm_shuffle_epi32(s0, 0x1B);   // FEBA
  s1 = _mm_shuffle_epi32(s1, 0xB1);  // DCHG
  _mm_storeu_si128(reinterpret_cast<__m128i*>(st), _mm_blend_epi16(t, s1, 0xF0));     // DCBA
  _mm_storeu_si128(reinterpret_cast<__m128i*>(st + 4), _mm_alignr_epi8(s1, t, 8));   // HGFE
}

// All three features are needed: besides the SHA rounds the routine uses the SSSE3 byte shuffle
// and align and the SSE4.1 blend.
bool sha_hw_present() {
  unsigned a, b, c, d;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d) || !(b & (1u << 29))) return false;  // SHA
  return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 19)) && (c & (1u << 9));       // SSE4.1, SSSE3
}
#elif defined(__aarch64__) && (defined(__ARM_FEATURE_SHA2) || !defined(__clang__))
// gcc gives the instructions to one function; clang's header hides them unless the whole build targets them.
#define KV_SHA_A64 1
#ifdef __clang__
#define KV_SHA_A64_TARGET
#else
#define KV_SHA_A64_TARGET __attribute__((target("+crypto")))
#endif
// The same ring of four schedule vectors as in the x86 routine, but the Arm instructions take the
// state as abcd and efgh, so it needs no repacking.
KV_SHA_A64_TARGET void sha_blocks_a64(uint32_t st[8], const uint8_t* p, size_t n) {
  uint32x4_t abcd = vld1q_u32(st), efgh = vld1q_u32(st + 4);
  for (; n > 0; n--, p += 64) {
    const uint32x4_t save0 = abcd, save1 = efgh;
    uint32x4_t w[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; g++) {
      uint32x4_t& cur = w[g & 3];
      if (g < 4)
        cur = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 16 * g)));
      else
        cur = vsha256su1q_u32(vsha256su0q_u32(cur, w[(g + 1) & 3]), w[(g + 2) & 3], w[(g + 3) & 3]);
      const uint32x4_t k = vaddq_u32(cur, vld1q_u32(kK + 4 * g));
      // The first instruction replaces abcd, while the second still needs its value from before
      // these four rounds.
      const uint32x4_t a0 = abcd;
      abcd = vsha256hq_u32(abcd, efgh, k);
      efgh = vsha256h2q_u32(efgh, a0, k);
    }
    abcd = vaddq_u32(abcd, save0);
    efgh = vaddq_u32(efgh, save1);
  }
  vst1q_u32(st, abcd);
  vst1q_u32(st + 4, efgh);
}

// User code asks the kernel, which reports the processor's features in the auxiliary vector.
bool sha_hw_present() { return (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0; }
#else
// Lets sha256_hw build everywhere; here it reports 0 whatever is asked.
bool sha_hw_present() { return false; }
#endif

std::atomic<int> g_sha_hw{-1};  // -1 not yet asked, 0 portable, 1 the processor's rounds

void sha_blocks(Sha256Ctx* c, const uint8_t* p, size_t n) {
#if defined(KV_SHA_X86) || defined(KV_SHA_A64)
  // Threads that meet -1 together each ask the processor and get the same answer. Relaxed order is
  // enough, as the flag announces no other data.
  int on = g_sha_hw.load(std::memory_order_relaxed);
  if (on < 0) {
    on = sha_hw_present() ? 1 : 0;
    g_sha_hw.store(on, std::memory_order_relaxed);
  }
  if (on == 1) {
    // The processor routines load the state as eight adjacent 32-bit words, so it is copied out
    // and back whatever the context's own element type is.
    uint32_t st[8];
    for (int i = 0; i < 8; i++) st[i] = uint32_t(c->state[i]);
#ifdef KV_SHA_X86
    sha_blocks_x86(st, p, n);
#else
    sha_blocks_a64(st, p, n);
#endif
    for (int i = 0; i < 8; i++) c->state[i] = st[i];
    wipe(st, sizeof st);
    return;
  }
#endif
  sha_blocks_soft(c, p, n);
}

// Two hash states that have each taken in one 64-byte block of padded key. Copying them saves
// hashing the key again for each message, which counts most in the many rounds of PBKDF2.
struct Hmac {
  Sha256Ctx inner, outer;
};

// A key over 64 bytes is replaced by its 32-byte hash, and a shorter one is filled up with zeros.
// With key_len 0 the key pointer is not used.
void hmac_prep(Hmac* h, const void* key, size_t key_len) {
  uint8_t k[64] = {0};
  if (key_len > 64) sha256(key, key_len, k);
  else if (key_len) memcpy(k, key, key_len);
  uint8_t pad[64];
  for (int i = 0; i < 64; i++) pad[i] = k[i] ^ 0x36;
  sha256_init(&h->inner);
  sha256_update(&h->inner, pad, 64);
  for (int i = 0; i < 64; i++) pad[i] = k[i] ^ 0x5c;
  sha256_init(&h->outer);
  sha256_update(&h->outer, pad, 64);
  wipe(k, sizeof k);
  wipe(pad, sizeof pad);
}

// Hashes d1 and then d2 as one message; a null d2 is left out. h stays unchanged for the next
// message. out may be the same buffer as d1, because it is written only after the input has been
// consumed.
void hmac_run(const Hmac* h, const void* d1, size_t n1, const void* d2, size_t n2, uint8_t out[32]) {
  Sha256Ctx c = h->inner;
  sha256_update(&c, d1, n1);
  if (d2) sha256_update(&c, d2, n2);
  uint8_t inner[32];
  sha256_final(&c, inner);
  c = h->outer;
  sha256_update(&c, inner, 32);
  sha256_final(&c, out);
  wipe(inner, sizeof inner);
}

// A single comma expression, so it can stand as one statement. The four steps depend on each
// other's results and cannot be reordered, and the arguments must be plain lvalues.
#define QR(a, b, c, d)                 \
  a += b, d ^= a, d = rol(d, 16);      \
  c += d, b ^= c, b = rol(b, 12);      \
  a += b, d ^= a, d = rol(d, 8);       \
  c += d, b ^= c, b = rol(b, 7)

}  // namespace

void wipe(void* p, size_t n) {
  if (!p || !n) return;
  memset(p, 0, n);
  // The compiler must assume the cleared bytes are read, so the clearing stays.
  __asm__ __volatile__("" : : "r"(p) : "memory");
}

// Collects the differences of all n bytes and tests them once at the end, so the running time does
// not tell where the first difference is. The volatile reads keep the compiler from stopping
// early. Returns 1 for equal, also when n is 0.
int ct_equal(const void* a, const void* b, size_t n) {
  const volatile uint8_t* x = static_cast<const volatile uint8_t*>(a);
  const volatile uint8_t* y = static_cast<const volatile uint8_t*>(b);
  uint8_t acc = 0;
  for (size_t i = 0; i < n; i++) acc |= uint8_t(x[i] ^ y[i]);
  return acc == 0;
}

// Zero forces the portable code; any other value asks the processor again. The choice holds for
// the whole process, and the return value tells which code is now selected, 1 being the
// processor's.
int sha256_hw(int allow) {
  if (!allow) g_sha_hw.store(0, std::memory_order_relaxed);
  else g_sha_hw.store(sha_hw_present() ? 1 : 0, std::memory_order_relaxed);
  return g_sha_hw.load(std::memory_order_relaxed);
}

// Must run before the first update, and again before a context is reused after sha256_final, which
// clears it.
void sha256_init(Sha256Ctx* c) {
  for (int i = 0; i < 8; i++) c->state[i] = kH0[i];
  c->count_hi = 0;
  c->count_lo = 0;
  c->fill = 0;
}

void sha256_update(Sha256Ctx* c, const void* data, size_t n) {
  if (n == 0) return;  // an empty piece may come without a buffer
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Byte count: the low word modulo 2^32, the high word counting its wraps.
  const uint64_t lo = uint64_t(c->count_lo) + (n & 0xFFFFFFFFu);
  c->count_lo = uint32_t(lo);
  // With count_lo at 0xFFFFFFF0 and n of 0x20, lo is 0x100000010: the low word becomes 0x10 and
  // one carry goes into the high word.
  c->count_hi += (lo >> 32) + (uint64_t(n) >> 32);
  // Between calls fill is 0 to 63. Waiting bytes must be completed to a block first, since they
  // come before the new data in the message.
  if (c->fill) {
    const size_t take = n < 64 - c->fill ? n : 64 - c->fill;
    memcpy(c->buf + c->fill, p, take);
    c->fill += uint32_t(take);
    p += take;
    n -= take;
    if (c->fill < 64) return;
    sha_blocks(c, c->buf, 1);
    c->fill = 0;
  }
  // Whole blocks are hashed straight from the caller's memory, without passing through buf.
  if (n >= 64) {
    sha_blocks(c, p, n / 64);
    p += n / 64 * 64;
    n %= 64;
  }
  if (n) {
    memcpy(c->buf, p, n);
    c->fill = uint32_t(n);
  }
}

void sha256_final(Sha256Ctx* c, uint8_t out[32]) {
  // The length must be taken before the padding goes through sha256_update, which counts those
  // bytes too.
  const uint64_t bits = ((c->count_hi << 32) | c->count_lo) << 3;
  uint8_t pad[72] = {0x80};
  // The padding ends eight bytes short of a block end, leaving room for the length. A fill of 3
  // gives 53, and 3 + 53 + 8 is 64; a fill of 60 gives 60 and runs on to 128. The largest case, a
  // fill of 56, needs 64 + 8 bytes, exactly the size of pad.
  const size_t padn = (c->fill < 56 ? 56 : 120) - c->fill;
  for (int i = 0; i < 8; i++) pad[padn + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
  sha256_update(c, pad, padn + 8);
  for (int i = 0; i < 8; i++) {
    out[4 * i] = uint8_t(c->state[i] >> 24);
    out[4 * i + 1] = uint8_t(c->state[i] >> 16);
    out[4 * i + 2] = uint8_t(c->state[i] >> 8);
    out[4 * i + 3] = uint8_t(c->state[i]);
  }
  wipe(c, sizeof *c);
}

// The local context needs no wipe here, because sha256_final clears it.
void sha256(const void* data, size_t n, uint8_t out[32]) {
  Sha256Ctx c;
  sha256_init(&c);
  sha256_update(&c, data, n);
  sha256_final(&c, out);
}

void hmac_sha256(const void* key, size_t key_len, const void* data, size_t n, uint8_t out[32]) {
  Hmac h;
  hmac_prep(&h, key, key_len);
  hmac_run(&h, data, n, nullptr, 0, out);
  wipe(&h, sizeof h);
}

// Each 32-byte block of output is the XOR of a chain of HMACs in which each one hashes the result
// before it. Zero iterations count as one. The progress function is called on every 64th
// repetition, counted across blocks, so short runs may never call it.
void pbkdf2_sha256(const void* password, size_t pw_len, const void* salt, size_t salt_len, uint64_t iterations,
                   uint8_t* out, size_t out_len, Pbkdf2ProgressFn progress, void* progress_data) {
  if (!out || out_len == 0) return;
  if (iterations == 0) iterations = 1;
  Hmac h;
  hmac_prep(&h, password, pw_len);
  // Rounds up: 40 bytes of output need two blocks, and the second gives only its first 8 bytes.
  const uint64_t blocks = (out_len + 31) / 32;
  const uint64_t total = blocks * iterations;
  uint64_t done = 0;
  uint8_t u[32], t[32];
  for (uint32_t i = 1; out_len > 0; i++) {
    // The block number starts at 1 and follows the salt as four big-endian bytes; it is what makes
    // the blocks differ.
    const uint8_t idx[4] = {uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
    hmac_run(&h, salt, salt_len, idx, 4, u);
    memcpy(t, u, 32);
    for (uint64_t it = 1; it < iterations; it++) {
      // u is input and output at once, which hmac_run allows.
      hmac_run(&h, u, 32, nullptr, 0, u);
      for (int k = 0; k < 32; k++) t[k] ^= u[k];
      if (++done % 64 == 0 && progress) progress(done, total, progress_data);
    }
    const size_t take = out_len < 32 ? out_len : 32;
    memcpy(out, t, take);
    out += take;
    out_len -= take;
  }
  wipe(u, sizeof u);
  wipe(t, sizeof t);
  wipe(&h, sizeof h);
}

// Returns 0 and writes nothing if out is null or the length is 0 or above 8160 bytes. That limit
// is 255 blocks, the most the one-byte block number can count.
int hkdf_sha256_expand(const void* prk, size_t prk_len, const void* info, size_t info_len, uint8_t* out,
                       size_t out_len) {
  if (!out || out_len == 0 || out_len > 255 * 32) return 0;
  Hmac h;
  hmac_prep(&h, prk, prk_len);
  uint8_t t[32];  // T(i-1), empty for the first block
  uint8_t block[32];
  size_t have = 0;  // bytes of T(i-1) fed into the next block
  for (uint8_t i = 1; out_len > 0; i++) {
    // The HMAC is spelled out here because its message has three pieces, and hmac_run takes two.
    Sha256Ctx c = h.inner;
    // In the first pass have is 0 and the update returns at once, so the unset t is not read.
    sha256_update(&c, t, have);
    sha256_update(&c, info, info_len);
    sha256_update(&c, &i, 1);
    uint8_t inner[32];
    sha256_final(&c, inner);
    c = h.outer;
    sha256_update(&c, inner, 32);
    sha256_final(&c, block);
    wipe(inner, sizeof inner);
    const size_t take = out_len < 32 ? out_len : 32;
    memcpy(out, block, take);
    // The next block is chained on all 32 bytes, even where the caller takes fewer.
    memcpy(t, block, 32);
    have = 32;
    out += take;
    out_len -= take;
  }
  wipe(t, sizeof t);
  wipe(block, sizeof block);
  wipe(&h, sizeof h);
  return 1;
}

// XORs the data with a keystream, so the same call encrypts and decrypts. in and out may be the
// same buffer, as each byte is read before it is written. The rest of a partly used last block is
// thrown away, so a later call can continue the stream only from a multiple of 64 bytes, with the
// counter advanced to match.
void chacha20_xor(const uint8_t key[32], const uint8_t nonce[12], uint32_t counter, const void* in, void* out,
                  size_t n) {
  uint32_t st[16] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};
  for (int i = 0; i < 8; i++) st[4 + i] = le32(key + 4 * i);
  st[12] = counter;
  for (int i = 0; i < 3; i++) st[13 + i] = le32(nonce + 4 * i);
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  uint32_t x[16];
  uint8_t ks[64];
  while (n > 0) {
    memcpy(x, st, sizeof x);
    // Each pass does four quarter rounds on the columns and four on the diagonals, so ten passes
    // make the 20 rounds.
    for (int r = 0; r < 10; r++) {
      QR(x[0], x[4], x[8], x[12]);
      QR(x[1], x[5], x[9], x[13]);
      QR(x[2], x[6], x[10], x[14]);
      QR(x[3], x[7], x[11], x[15]);
      QR(x[0], x[5], x[10], x[15]);
      QR(x[1], x[6], x[11], x[12]);
      QR(x[2], x[7], x[8], x[13]);
      QR(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; i++) {
      // Adding the starting state keeps the rounds from simply being run backwards from the
      // keystream.
      const uint32_t v = x[i] + st[i];
      ks[4 * i] = uint8_t(v);
      ks[4 * i + 1] = uint8_t(v >> 8);
      ks[4 * i + 2] = uint8_t(v >> 16);
      ks[4 * i + 3] = uint8_t(v >> 24);
    }
    const size_t take = n < 64 ? n : 64;
    for (size_t i = 0; i < take; i++) dst[i] = src[i] ^ ks[i];
    src += take;
    dst += take;
    n -= take;
    // Gives the next 64 bytes a new keystream block. The 32-bit word wraps to 0 after 0xFFFFFFFF,
    // and the nonce words stay as they are.
    st[12]++;
  }
  wipe(x, sizeof x);
  wipe(ks, sizeof ks);
  wipe(st, sizeof st);
}
