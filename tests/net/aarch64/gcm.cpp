// AES-GCM of our Mbed TLS build on 64-bit Arm, cross-built and run under qemu-aarch64: the published test vectors,
// long cases against OpenSSL's tags (gcm_long.py), and random cases through the eight-block path compared with
// the plain C path (acceleration switched off). Prints each failure; exit status 0 when all pass.
#define MBEDTLS_ALLOW_PRIVATE_ACCESS
#include <mbedtls/gcm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Mbed TLS's cached answer to "has the processor AES": 0 forces the plain C path, 1 the crypto extensions.
extern "C" signed char mbedtls_aesce_has_support_result;
extern "C" int mbedtls_aesce_has_support_impl(void);

namespace {

using Bytes = std::vector<unsigned char>;

int failures = 0;

void fail(const std::string &what) {
  std::fprintf(stderr, "FAIL: %s\n", what.c_str());
  failures++;
}

Bytes hex(const char *s) {
  Bytes b;
  for (size_t i = 0; s[i] && s[i + 1]; i += 2) {
    unsigned v = 0;
    std::sscanf(s + i, "%2x", &v);
    b.push_back(static_cast<unsigned char>(v));
  }
  return b;
}

Bytes pattern(size_t n, unsigned mul, unsigned add) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = static_cast<unsigned char>(i * mul + add);
  return b;
}

struct Rng {
  uint64_t s = 0x9e3779b97f4a7c15u;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 16);
  }
  size_t below(size_t n) { return n ? next() % n : 0; }
  Bytes bytes(size_t n) {
    Bytes b(n);
    for (auto &c : b) c = static_cast<unsigned char>(next());
    return b;
  }
};

// A GCM context on one path; the AES flag is set again before each call because the block cipher reads it on
// every block while GHASH chose its path at setkey.
struct Gcm {
  mbedtls_gcm_context ctx;
  signed char accel;
  Gcm(const Bytes &key, bool accelerated) : accel(accelerated ? 1 : 0) {
    mbedtls_gcm_init(&ctx);
    mbedtls_aesce_has_support_result = accel;
    if (mbedtls_gcm_setkey(&ctx, MBEDTLS_CIPHER_ID_AES, key.data(), static_cast<unsigned>(key.size() * 8)) != 0)
      fail("setkey");
  }
  ~Gcm() { mbedtls_gcm_free(&ctx); }
  Gcm(const Gcm &) = delete;
  Gcm &operator=(const Gcm &) = delete;

  // Runs one message with the data fed in the given pieces (their sum is the data's length); in place when asked.
  bool run(int mode, const Bytes &iv, const Bytes &aad, const Bytes &in, const std::vector<size_t> &pieces,
           bool in_place, Bytes &out, unsigned char tag[16], uint32_t counter_start = 0) {
    mbedtls_aesce_has_support_result = accel;
    if (mbedtls_gcm_starts(&ctx, mode, iv.data(), iv.size()) != 0) return false;
    // Places the 32-bit block counter near its wrap, as a long message from another start value would.
    if (counter_start) {
      ctx.y[12] = static_cast<unsigned char>(counter_start >> 24);
      ctx.y[13] = static_cast<unsigned char>(counter_start >> 16);
      ctx.y[14] = static_cast<unsigned char>(counter_start >> 8);
      ctx.y[15] = static_cast<unsigned char>(counter_start);
    }
    if (mbedtls_gcm_update_ad(&ctx, aad.data(), aad.size()) != 0) return false;
    out = in;
    const unsigned char *src = in_place ? out.data() : in.data();
    size_t at = 0;
    for (size_t n : pieces) {
      size_t olen = 0;
      if (mbedtls_gcm_update(&ctx, src + at, n, out.data() + at, n, &olen) != 0 || olen != n) return false;
      at += n;
    }
    size_t olen = 0;
    return at == in.size() && mbedtls_gcm_finish(&ctx, nullptr, 0, &olen, tag, 16) == 0;
  }
};

std::string hexs(const unsigned char *p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}

const char *const K1 = "feffe9928665731c6d6a8f9467308308";
const char *const P64 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
    "ba637b391aafd255";
const char *const P60 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
    "ba637b39";
const char *const A20 = "feedfacedeadbeeffeedfacedeadbeefabaddad2";

struct Vector {
  const char *name, *key, *iv, *aad, *pt, *ct, *tag;
};

// McGrew and Viega's test cases 1-4 of each key size, and 5-6 (short and long IVs).
const Vector kVectors[] = {
    {"1", "00000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "58e2fccefa7e3061367f1d57a4e7455a"},
    {"2", "00000000000000000000000000000000", "000000000000000000000000", "", "00000000000000000000000000000000",
     "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {"3", K1, "cafebabefacedbaddecaf888", "", P64,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac"
     "973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
    {"4", K1, "cafebabefacedbaddecaf888", A20, P60,
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac"
     "973d58e091",
     "5bc94fbc3221a5db94fae95ae7121a47"},
    {"5", K1, "cafebabefacedbad", A20, P60,
     "61353b4c2806934a777ff51fa22a4755699b2a714fcdc6f83766e5f97b6c742373806900e49f24b22b097544d4896b424989b5e1ebac0f"
     "07c23f4598",
     "3612d2e79e3b0785561be14aaca2fccb"},
    {"6", K1,
     "9313225df88406e555909c5aff5269aa6a7a9538534f7da1e4c303d2a318a728c3c0c95156809539fcf0e2429a6b525416aedbf5a0de6a"
     "57a637b39b",
     A20, P60,
     "8ce24998625615b603a033aca13fb894be9112a5c3a211a8ba262a3cca7e2ca701e4a9a4fba43c90ccdcb281d48c7c6fd62875d2aca417"
     "034c34aee5",
     "619cc5aefffe0bfa462af43c1699d050"},
    {"7", "000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
     "cd33b28ac773f74ba00ed1f312572435"},
    {"8", "000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "00000000000000000000000000000000", "98e7247c07f0fe411c267e4384b0f600", "2ff58d80033927ab8ef4d4587514f0fb"},
    {"9", "feffe9928665731c6d6a8f9467308308feffe9928665731c", "cafebabefacedbaddecaf888", "", P64,
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe324"
     "d9ccda2710acade256",
     "9924a7c8587336bfb118024db8674a14"},
    {"10", "feffe9928665731c6d6a8f9467308308feffe9928665731c", "cafebabefacedbaddecaf888", A20, P60,
     "3980ca0b3c00e841eb06fac4872a2757859e1ceaa6efd984628593b40ca1e19c7d773d00c144c525ac619d18c84a3f4718e2448b2fe324"
     "d9ccda2710",
     "2519498e80f1478f37ba55bd6d27618c"},
    {"13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
     "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
     "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"15", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", "", P64,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
     "0abcc9f662898015ad",
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888", A20, P60,
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a"
     "0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// Tags by OpenSSL (gcm_long.py) of lengths that reach the eight-block path, whole or with a tail.
struct Long {
  unsigned bits;
  size_t len;
  const char *tag;
};
const Long kLong[] = {
    {128, 128, "6f72b89f4990502ba85b2c2a2fd1be70"},  {128, 129, "7f6da3fe795ec1aa10d1cfa412eb818c"},
    {128, 255, "3ee87232ddfafd35af69acbfcb860895"},  {128, 1031, "d65f3ae65cfcbe41755b43707bfb941e"},
    {128, 4095, "70d43377482f46d808875d0c77cae521"}, {128, 4096, "ed78fb3e35880ab390f213b3c7131968"},
    {192, 128, "81bac41cc6754155d07dcb9d7ea1bca0"},  {192, 129, "a4ced06735fd9b0d539fefb4fdc49dcd"},
    {192, 255, "abb17cf2150948d007e15f32bbd37581"},  {192, 1031, "db55b94bfa73e1b2abd82ecc07c0962c"},
    {192, 4095, "bd6b85e953f8e862a5929179138c7c4f"}, {192, 4096, "30628db05904bacb06fdf934cda2fa40"},
    {256, 128, "011831d2b558a7b6b9ed72aa72993633"},  {256, 129, "d47ccb3047e6240cde6e150441026f8b"},
    {256, 255, "866b14b623b518fb1f341fd4ab669c6b"},  {256, 1031, "e0d67e45a8319640592315708ec635ab"},
    {256, 4095, "feafe23a6798b6b43fbf61342bfeccdc"}, {256, 4096, "d4996197bb3cb142060c0bb842b416a5"},
};

// Pieces of n bytes: whole, or cut at random points (some pieces empty, some shorter than a block).
std::vector<size_t> cut(Rng &rng, size_t n, size_t parts) {
  std::vector<size_t> v;
  size_t left = n;
  for (size_t i = 1; i < parts; i++) {
    size_t k = rng.below(left + 1);
    if (rng.below(3) == 0) k = rng.below(left < 17 ? left + 1 : 17);
    v.push_back(k);
    left -= k;
  }
  v.push_back(left);
  return v;
}

// Both directions of one message on one path: ciphertext and tag as given, and back again.
void check_known(const std::string &name, const Bytes &key, const Bytes &iv, const Bytes &aad, const Bytes &pt,
                 const Bytes *ct, const Bytes &tag, bool accel, const std::vector<size_t> &pieces) {
  Gcm g(key, accel);
  Bytes out, back;
  unsigned char t[16], t2[16];
  std::string where = name + (accel ? " (crypto extensions)" : " (plain)");
  if (!g.run(MBEDTLS_GCM_ENCRYPT, iv, aad, pt, pieces, false, out, t)) return fail(where + ": encrypt refused");
  if (ct && out != *ct) fail(where + ": ciphertext " + hexs(out.data(), out.size()));
  if (std::memcmp(t, tag.data(), tag.size()) != 0) fail(where + ": tag " + hexs(t, 16));
  if (!g.run(MBEDTLS_GCM_DECRYPT, iv, aad, out, pieces, true, back, t2)) return fail(where + ": decrypt refused");
  if (back != pt) fail(where + ": decrypted text differs");
  if (std::memcmp(t2, tag.data(), tag.size()) != 0) fail(where + ": decrypt tag " + hexs(t2, 16));
  // The one-call decryption checks the tag, and refuses a flipped bit in it.
  Bytes tagged = tag;
  mbedtls_aesce_has_support_result = g.accel;
  if (mbedtls_gcm_auth_decrypt(&g.ctx, out.size(), iv.data(), iv.size(), aad.data(), aad.size(), tagged.data(), 16,
                               out.data(), back.data()) != 0)
    fail(where + ": authentic message refused");
  tagged[15] ^= 1;
  if (mbedtls_gcm_auth_decrypt(&g.ctx, out.size(), iv.data(), iv.size(), aad.data(), aad.size(), tagged.data(), 16,
                               out.data(), back.data()) != MBEDTLS_ERR_GCM_AUTH_FAILED)
    fail(where + ": forged tag accepted");
}

}  // namespace

int main() {
#if !defined(MBEDTLS_AESCE_C) || !defined(MBEDTLS_AESNI_C)
  fail("our Mbed TLS configuration lacks MBEDTLS_AESCE_C or MBEDTLS_AESNI_C");
#endif
  // The crypto extensions must be seen (qemu -cpu max), or nothing below tests them.
  mbedtls_aesce_has_support_result = -1;
  if (mbedtls_aesce_has_support_impl() != 1) fail("the processor reports no AES instructions");
  Rng rng;
  for (const Vector &v : kVectors) {
    Bytes pt = hex(v.pt), ct = hex(v.ct);
    for (bool accel : {true, false}) {
      check_known(std::string("vector ") + v.name, hex(v.key), hex(v.iv), hex(v.aad), pt, &ct, hex(v.tag), accel,
                  {pt.size()});
      check_known(std::string("vector ") + v.name + " in pieces", hex(v.key), hex(v.iv), hex(v.aad), pt, &ct,
                  hex(v.tag), accel, cut(rng, pt.size(), 4));
    }
  }
  for (const Long &l : kLong) {
    Bytes key = pattern(l.bits / 8, 11, l.bits / 8), iv = pattern(12, 3, l.len & 0xFF);
    Bytes aad = pattern(l.len % 37, 5, 1), pt = pattern(l.len, 7, 3);
    std::string name = "long " + std::to_string(l.bits) + "/" + std::to_string(l.len);
    for (bool accel : {true, false}) {
      check_known(name, key, iv, aad, pt, nullptr, hex(l.tag), accel, {pt.size()});
      check_known(name + " in pieces", key, iv, aad, pt, nullptr, hex(l.tag), accel, cut(rng, pt.size(), 3));
    }
  }

  // The eight-block path is the one taken from 128 bytes on: with H^2..H^8 spoiled, 112 bytes still come out
  // right and 128 do not.
  {
    Bytes key = pattern(16, 11, 16), iv = pattern(12, 3, 0), pt = pattern(128, 7, 3);
    Gcm good(key, true), spoiled(key, true);
    for (int i = 1; i < 8; i++) spoiled.ctx.H[MBEDTLS_GCM_HTABLE_SIZE / 2 + i][0] ^= 0x5a;
    for (size_t n : {size_t(112), size_t(128)}) {
      Bytes in(pt.begin(), pt.begin() + static_cast<long>(n)), a, b;
      unsigned char ta[16], tb[16];
      if (!good.run(MBEDTLS_GCM_ENCRYPT, iv, {}, in, {n}, false, a, ta) ||
          !spoiled.run(MBEDTLS_GCM_ENCRYPT, iv, {}, in, {n}, false, b, tb)) {
        fail("probe refused");
        continue;
      }
      bool same = std::memcmp(ta, tb, 16) == 0;
      if (n == 112 && !same) fail("the eight-block path ran for 112 bytes");
      if (n == 128 && same) fail("the eight-block path did not run for 128 bytes (not built, or AES or PMULL unseen)");
    }
  }

  // Random messages through both paths: lengths 0..4096, any IV length, data in pieces, in place or not, and now
  // and then the block counter close to its 32-bit wrap.
  for (int round = 0; round < 400; round++) {
    static const size_t kKeys[] = {16, 24, 32};
    Bytes key = rng.bytes(kKeys[rng.below(3)]);
    Bytes iv = rng.bytes(rng.below(4) ? 12 : 1 + rng.below(40));
    Bytes aad = rng.bytes(rng.below(4) ? rng.below(40) : 0);
    size_t len = rng.below(8) == 0 ? 128 * (1 + rng.below(32)) : rng.below(4097);
    Bytes pt = rng.bytes(len);
    uint32_t counter = rng.below(5) == 0 ? 0xffffffffu - static_cast<uint32_t>(rng.below(24)) : 0;
    bool in_place = rng.below(2);
    std::vector<size_t> pa = cut(rng, len, 1 + rng.below(4)), pb = cut(rng, len, 1 + rng.below(4));
    Gcm fast(key, true), plain(key, false);
    Bytes cf, cp, back;
    unsigned char tf[16], tp[16], tback[16];
    std::string name = "random " + std::to_string(round) + " (key " + std::to_string(key.size() * 8) + ", " +
                       std::to_string(len) + " bytes)";
    if (!fast.run(MBEDTLS_GCM_ENCRYPT, iv, aad, pt, pa, in_place, cf, tf, counter) ||
        !plain.run(MBEDTLS_GCM_ENCRYPT, iv, aad, pt, pb, false, cp, tp, counter)) {
      fail(name + ": refused");
      continue;
    }
    if (cf != cp) fail(name + ": ciphertexts differ");
    if (std::memcmp(tf, tp, 16) != 0) fail(name + ": tags differ");
    if (!fast.run(MBEDTLS_GCM_DECRYPT, iv, aad, cp, pb, !in_place, back, tback, counter)) {
      fail(name + ": decrypt refused");
      continue;
    }
    if (back != pt) fail(name + ": decrypted text differs");
    if (std::memcmp(tback, tp, 16) != 0) fail(name + ": decrypt tag differs");
  }
  if (failures) {
    std::fprintf(stderr, "%d failures\n", failures);
    return 1;
  }
  std::printf("AES-GCM on aarch64: all cases pass\n");
  return 0;
}
