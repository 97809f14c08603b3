// Hashes, key derivation and the stream cipher against published vectors, openssl and Python's hashlib.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "support/kvtest.h"

namespace {

// Each byte becomes two lowercase digits, high nibble first, so 0x4a gives "4a". The expected
// strings in these tests are lowercase too, so results can be compared as plain text.
std::string hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

std::string sha_hex(const std::string& s) {
  uint8_t out[32];
  sha256(s.data(), s.size(), out);
  return hex(out, 32);
}

// Keeps the low eight bits of each draw, so the result can hold zero bytes and newlines and its
// length must travel with it. The generator is taken by reference: every call moves it on, and
// with the fixed seeds used here the same inputs come back on each run.
std::string random_bytes(std::mt19937& rng, size_t n) {
  std::string s(n, 0);
  for (auto& c : s) c = char(rng());
  return s;
}

// The last word of a tool's output line: openssl prints "NAME(stdin)= <hex>".
std::string last_word(const std::string& out) {
  std::string s = out;
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  // With no space in the text, rfind gives npos and npos + 1 wraps to 0, so the whole text is
  // returned.
  return s.substr(s.rfind(' ') + 1);
}

TEST(Crypto, Sha256Vectors) {
  EXPECT_EQ(sha_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes leave no room for the 0x80 byte and the 8-byte length in one 64-byte block (56
  // + 1 + 8 = 65), so the padding spills into a second block.
  EXPECT_EQ(sha_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes is exactly 15625 blocks, so the padding gets a block of its own after a long
  // run of full ones.
  EXPECT_EQ(sha_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  std::string t4;
  for (int i = 0; i < 10; i++) t4 += "0123456701234567012345670123456701234567012345670123456701234567";
  EXPECT_EQ(sha_hex(t4), "594847328451bdfa85056225462cc1d867d877fb388df0ce35f25ab5562bfbb5");
}

// Both the processor's rounds (where it has them) and the portable ones.
class Sha256Paths : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // sha256_hw takes the wanted mode and returns the one in effect; a mismatch means the request
    // for the processor's rounds was not met. Skipping in SetUp keeps the body from running, so
    // the portable code is not tested twice under the wrong label.
    if (sha256_hw(GetParam()) != GetParam()) GTEST_SKIP() << "no SHA-256 instructions on this processor";
  }
  // The mode outlives the test, so the processor's rounds are asked for again here. gtest calls
  // TearDown after a skip or a failure as well, so later tests don't inherit the portable mode.
  void TearDown() override { sha256_hw(1); }
};

TEST_P(Sha256Paths, AgainstOpensslInPieces) {
  std::mt19937 rng(42);
  // Lengths sit on both sides of the padding limits: 55 + 1 + 8 fills one block exactly while 56
  // needs a second, and 119 and 120 do the same one block later. 63 to 65 and 127 to 128 cover the
  // block edge itself.
  const size_t lens[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000, 4095, 65537};
  std::vector<size_t> all(std::begin(lens), std::end(lens));
  for (int i = 0; i < 10; i++) all.push_back(rng() % 20000);
  for (size_t len : all) {
    const std::string data = random_bytes(rng, len);
    std::string out;
    // The data goes in through standard input, so it may hold any byte. ASSERT stops here when
    // openssl fails, since there would be nothing to compare with.
    ASSERT_EQ(kvt::run({"openssl", "dgst", "-sha256"}, &out, data), 0);
    const std::string want = last_word(out);
    EXPECT_EQ(sha_hex(data), want) << len;
    // Fed in pieces of 1, 63, 64 and 65 bytes, and in random pieces.
    for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(0)}) {
      // A fresh context for each piece size; all of them must reach the digest that openssl gave
      // for the whole input. For length 0 the loop below makes no update call, so init followed
      // directly by final is covered too.
      Sha256Ctx c;
      sha256_init(&c);
      for (size_t at = 0; at < len;) {
        // A piece size of 0 stands for random pieces of 1 to 200 bytes, drawn anew each time, so
        // the buffered part of a block is left at varying fill levels.
        size_t n = piece ? piece : 1 + rng() % 200;
        // The last piece is cut to what remains: 1000 bytes in pieces of 63 end with one of 55.
        if (n > len - at) n = len - at;
        sha256_update(&c, data.data() + at, n);
        at += n;
      }
      uint8_t d[32];
      sha256_final(&c, d);
      EXPECT_EQ(hex(d, 32), want) << len << " in pieces of " << piece;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Crypto, Sha256Paths, ::testing::Values(1, 0));

// The Arm rounds, built by the cross compiler and run under emulation, against this machine's hashes.
TEST(Crypto, Sha256ArmRoundsUnderEmulation) {
  // Both tools are needed, one to build and one to run, so a machine lacking either skips the test
  // instead of failing it.
  if (!kvt::have("aarch64-linux-gnu-g++") || !kvt::have("qemu-aarch64")) GTEST_SKIP() << "no Arm cross tools";
  const std::string dir = kvt::tmpdir("sha_a64");
  const std::string main_src = dir + "/main.cpp", exe = dir + "/sha";
  FILE* f = fopen(main_src.c_str(), "w");
  ASSERT_TRUE(f);
  // The generated program prints one digest per line and takes its mode from argc: any argument
  // asks for the processor's rounds, none for the portable ones. If sha256_hw doesn't grant the
  // mode it exits with 3, so a silent fallback can't pass as a hardware run.
  fputs("#include <cstdio>\n#include \"base/crypto.h\"\n"
        "int main(int argc, char** argv) {\n"
        "  if (sha256_hw(argc > 1) != (argc > 1)) return 3;\n"
        "  static unsigned char d[70000]; for (unsigned i = 0; i < sizeof d; i++) d[i] = (unsigned char)(i * 131 + i / 251);\n"
        "  for (unsigned n = 0; n <= sizeof d; n = n < 300 ? n + 1 : n * 3) {\n"
        "    unsigned char o[32]; sha256(d, n, o);\n"
        "    for (int i = 0; i < 32; i++) printf(\"%02x\", o[i]);\n"
        "    printf(\"\\n\"); }\n  return 0; }\n", f);
  fclose(f);
  // Static linking lets the emulator run the program without Arm shared libraries on this machine.
  // The include path is the source root, so that "base/crypto.h" resolves from the temporary
  // directory.
  ASSERT_EQ(kvt::run({"aarch64-linux-gnu-g++", "-std=c++20", "-O2", "-static", "-I", KV_SOURCE_DIR, main_src,
                      std::string(KV_SOURCE_DIR) + "/base/crypto.cpp", "-o", exe}),
            0);
  std::string want;
  {
    static unsigned char d[70000];
    // Must stay the same formula as in the generated source, or every non-empty digest differs. i
    // * 131 alone repeats every 256 bytes; the i / 251 term shifts the pattern so that later
    // blocks are not plain copies.
    for (unsigned i = 0; i < sizeof d; i++) d[i] = (unsigned char)(i * 131 + i / 251);
    // Also a twin of the generated loop. It takes each length from 0 to 300, then 900, 2700, 8100
    // and 24300; the next, 72900, is past the buffer. That makes 305 lines, compared as one
    // string, so order and line ends count.
    for (unsigned n = 0; n <= sizeof d; n = n < 300 ? n + 1 : n * 3) {
      uint8_t o[32];
      sha256(d, n, o);
      want += hex(o, 32) + "\n";
    }
  }
  std::string hw, soft;
  ASSERT_EQ(kvt::run({"qemu-aarch64", "-cpu", "max", exe, "hw"}, &hw), 0);
  ASSERT_EQ(kvt::run({"qemu-aarch64", "-cpu", "max", exe}, &soft), 0);
  EXPECT_EQ(hw, want);
  EXPECT_EQ(soft, want);
}

// The full 32-byte code is computed each time; n only limits how many leading bytes are shown,
// which serves the truncated vector.
std::string hmac_hex(const std::vector<uint8_t>& key, const std::string& data, size_t n = 32) {
  uint8_t out[32];
  hmac_sha256(key.data(), key.size(), data.data(), data.size(), out);
  return hex(out, n);
}

TEST(Crypto, HmacRfc4231AndOpenssl) {
  EXPECT_EQ(hmac_hex(std::vector<uint8_t>(20, 0x0b), "Hi There"),
            "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
  EXPECT_EQ(hmac_hex({'J', 'e', 'f', 'e'}, "what do ya want for nothing?"),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hmac_hex(std::vector<uint8_t>(20, 0xaa), std::string(50, '\xdd')),
            "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe");
  std::vector<uint8_t> k4;
  for (int i = 1; i <= 25; i++) k4.push_back(uint8_t(i));
  EXPECT_EQ(hmac_hex(k4, std::string(50, '\xcd')), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b");
  EXPECT_EQ(hmac_hex(std::vector<uint8_t>(20, 0x0c), "Test With Truncation", 16), "a3b6167473100ee06e0c796c2955552b");
  // A key of 131 bytes is longer than the 64-byte block, so HMAC replaces it with its SHA-256
  // digest before padding.
  EXPECT_EQ(hmac_hex(std::vector<uint8_t>(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First"),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(hmac_hex(std::vector<uint8_t>(131, 0xaa),
                     "This is a test using a larger than block-size key and a larger than block-size data. The key "
                     "needs to be hashed before being used by the HMAC algorithm."),
            "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2");
  std::mt19937 rng(7);
  // 64 is the longest key used as it is and 65 the shortest that gets hashed first.
  for (size_t klen : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(200)}) {
    const std::string key = random_bytes(rng, klen), data = random_bytes(rng, rng() % 3000);
    std::string out;
    if (klen == 0) continue;  // openssl wants a key
    // The key is passed in hex because its random bytes may include zero, which a command-line
    // argument can't carry.
    ASSERT_EQ(kvt::run({"openssl", "dgst", "-sha256", "-mac", "HMAC", "-macopt",
                        "hexkey:" + hex(reinterpret_cast<const uint8_t*>(key.data()), klen)},
                       &out, data),
              0);
    EXPECT_EQ(hmac_hex(std::vector<uint8_t>(key.begin(), key.end()), data), last_word(out)) << klen;
  }
}

// The two null pointers at the end are the progress callback and its argument, so these runs
// report nothing.
std::string pbkdf2_hex(const std::string& pw, const std::string& salt, uint64_t iter, size_t n) {
  std::vector<uint8_t> out(n);
  pbkdf2_sha256(pw.data(), pw.size(), salt.data(), salt.size(), iter, out.data(), n, nullptr, nullptr);
  return hex(out.data(), n);
}

TEST(Crypto, Pbkdf2Rfc7914AndPython) {
  EXPECT_EQ(pbkdf2_hex("passwd", "salt", 1, 64),
            "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
            "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
  EXPECT_EQ(pbkdf2_hex("Password", "NaCl", 80000, 64),
            "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
            "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
  struct Case {
    std::string pw, salt;
    uint64_t iter;
    size_t n;
  };
  std::mt19937 rng(99);
  // Output lengths that are not multiples of 32 check the cut of the last block: 33 takes one byte
  // of the second, 100 takes four of the fourth. Passwords of 64 and 65 bytes lie on either side
  // of the HMAC block size, and the empty and non-ASCII ones check that only bytes and lengths
  // matter.
  std::vector<Case> cases = {{"", "", 1, 32},           {"x", "y", 2, 1},
                             {std::string(100, 'p'), "salt", 100, 33}, {"hasło", "sól", 1000, 100},
                             {random_bytes(rng, 64), random_bytes(rng, 16), 65, 64},
                             {random_bytes(rng, 65), random_bytes(rng, 70), 129, 31}};
  // One Python process handles all cases and prints one line for each, in order. Passwords and
  // salts go in as hex, so no byte needs quoting in the script.
  std::string script = "import hashlib\n";
  for (auto& c : cases)
    script += "print(hashlib.pbkdf2_hmac('sha256', bytes.fromhex('" +
              hex(reinterpret_cast<const uint8_t*>(c.pw.data()), c.pw.size()) + "'), bytes.fromhex('" +
              hex(reinterpret_cast<const uint8_t*>(c.salt.data()), c.salt.size()) + "'), " +
              std::to_string(c.iter) + ", " + std::to_string(c.n) + ").hex())\n";
  std::string out;
  ASSERT_EQ(kvt::run({kvt::python(), "-c", script}, &out), 0);
  size_t at = 0;
  for (auto& c : cases) {
    // The n-th output line belongs to the n-th case; a missing line stops the test before substr
    // could use npos.
    const size_t nl = out.find('\n', at);
    ASSERT_NE(nl, std::string::npos);
    EXPECT_EQ(pbkdf2_hex(c.pw, c.salt, c.iter, c.n), out.substr(at, nl - at)) << c.iter << " " << c.n;
    at = nl + 1;
  }
}

TEST(Crypto, Pbkdf2Progress) {
  struct Seen {
    int calls = 0;
    uint64_t done = 0, total = 0;
  } seen;
  // The lambda captures nothing, which lets it convert to a plain function pointer; its state
  // comes through the void pointer instead.
  auto fn = [](uint64_t done, uint64_t total, void* d) {
    Seen* s = static_cast<Seen*>(d);
    s->calls++;
    // Progress must rise strictly, and since the count starts at 0 the first report must already
    // be above 0.
    EXPECT_GT(done, s->done);
    s->done = done;
    s->total = total;
  };
  uint8_t out[64];
  pbkdf2_sha256("pw", 2, "salt", 4, 10000, out, 32, fn, &seen);
  // Reports come every 64 iterations: 10000 / 64 gives 156 whole steps, and 156 * 64 = 9984. There
  // is no closing report at 10000, so a caller can't wait for done to equal total.
  EXPECT_EQ(seen.calls, 156);
  EXPECT_EQ(seen.done, 9984u);
  EXPECT_EQ(seen.total, 10000u);
  // Two blocks: counted over both, against twice the iterations.
  seen = Seen();
  // 40 bytes need two blocks of 1000 iterations. The 31 calls expected show that the count runs on
  // across blocks; starting again for each would give 15 + 15 = 30.
  pbkdf2_sha256("pw", 2, "salt", 4, 1000, out, 40, fn, &seen);
  EXPECT_EQ(seen.calls, 1998 / 64);
  EXPECT_EQ(seen.total, 2000u);
}

TEST(Crypto, HkdfExpandRfc5869AndOpenssl) {
  auto expand = [](const std::string& prk, const std::string& info, size_t n) {
    // At least one byte is allocated so that data() points at real storage even for n = 0. The
    // 0xEE fill makes output bytes that were never written show up in the comparison.
    std::vector<uint8_t> out(n ? n : 1, 0xEE);
    const int ok = hkdf_sha256_expand(prk.data(), prk.size(), info.data(), info.size(), out.data(), n);
    return ok ? hex(out.data(), n) : std::string("refused");
  };
  auto unhex = [](const char* h) {
    std::string s;
    for (; h[0] && h[1]; h += 2) s += char(std::stoi(std::string(h, 2), nullptr, 16));
    return s;
  };
  // RFC 5869 cases 1 and 3 (the expand step from their PRK).
  EXPECT_EQ(expand(unhex("077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5"),
                   unhex("f0f1f2f3f4f5f6f7f8f9"), 42),
            "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  EXPECT_EQ(expand(unhex("19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04"), "", 42),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  EXPECT_EQ(expand("k", "", 0), "refused");
  // HKDF numbers its blocks with a single byte, so 255 * 32 = 8160 bytes is the most it can give.
  // 8161 must be refused, while the loop below asks for exactly 8160.
  EXPECT_EQ(expand("k", "", 255 * 32 + 1), "refused");
  std::mt19937 rng(11);
  for (size_t n : {size_t(1), size_t(31), size_t(32), size_t(33), size_t(64), size_t(255 * 32)}) {
    const std::string prk = random_bytes(rng, 1 + rng() % 80), info = random_bytes(rng, rng() % 100);
    std::string out;
    std::vector<std::string> argv = {"openssl", "kdf", "-keylen", std::to_string(n), "-kdfopt", "digest:SHA256",
                                     "-kdfopt", "mode:EXPAND_ONLY", "-kdfopt",
                                     "hexkey:" + hex(reinterpret_cast<const uint8_t*>(prk.data()), prk.size())};
    // An empty info is expressed by leaving the option out.
    if (!info.empty()) {
      argv.push_back("-kdfopt");
      argv.push_back("hexinfo:" + hex(reinterpret_cast<const uint8_t*>(info.data()), info.size()));
    }
    argv.push_back("HKDF");
    ASSERT_EQ(kvt::run(argv, &out), 0);
    std::string want;
    // Keeps just the hex digits, in lowercase, so separators and line ends in the tool's output
    // don't affect the comparison.
    for (char c : out)
      if (isxdigit(static_cast<unsigned char>(c))) want += char(tolower(c));
    EXPECT_EQ(expand(prk, info, n), want) << n;
  }
}

TEST(Crypto, ChaCha20Rfc8439) {
  uint8_t key[32];
  for (int i = 0; i < 32; i++) key[i] = uint8_t(i);
  // 2.3.2: the key stream of one block.
  const uint8_t n1[12] = {0, 0, 0, 9, 0, 0, 0, 0x4a, 0, 0, 0, 0};
  uint8_t zero[64] = {0}, ks[64];
  // XOR with zeros leaves the key stream itself in ks. The third argument is the starting block
  // counter, 1 here.
  chacha20_xor(key, n1, 1, zero, ks, 64);
  EXPECT_EQ(hex(ks, 64),
            "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
            "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e");
  // 2.4.2: the sunscreen text, in place.
  const uint8_t n2[12] = {0, 0, 0, 0, 0, 0, 0, 0x4a, 0, 0, 0, 0};
  std::string text =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
      "be it.";
  std::vector<uint8_t> buf(text.begin(), text.end());
  // Input and output are the same buffer, so each byte must be read before it is overwritten. The
  // text has 114 bytes, one full block and 50 bytes of the next.
  chacha20_xor(key, n2, 1, buf.data(), buf.data(), buf.size());
  EXPECT_EQ(hex(buf.data(), buf.size()),
            "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
            "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
            "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
            "5af90bbf74a35be6b40b8eedf2785e42874d");
  // Encrypting again with the same key, nonce and counter XORs the same stream a second time and
  // brings the text back.
  chacha20_xor(key, n2, 1, buf.data(), buf.data(), buf.size());
  EXPECT_EQ(std::string(buf.begin(), buf.end()), text);
  // A.2 #1: the all-zero key and nonce, counter 0.
  uint8_t k0[32] = {0}, nz[12] = {0};
  chacha20_xor(k0, nz, 0, zero, ks, 64);
  EXPECT_EQ(hex(ks, 64),
            "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
            "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");
}

TEST(Crypto, ChaCha20AgainstOpenssl) {
  // openssl's IV is the 32-bit counter (little-endian) followed by the 96-bit nonce.
  std::mt19937 rng(5);
  for (size_t len : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(1000), size_t(4097)}) {
    const std::string k = random_bytes(rng, 32), nonce = random_bytes(rng, 12), data = random_bytes(rng, len);
    const uint32_t counter = rng() % 1000;
    // Lowest byte first: a counter of 999 (0x3e7) becomes e7 03 00 00. With the 12 nonce bytes
    // after it this makes the 16 bytes passed as -iv.
    const uint8_t ctr[4] = {uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16), uint8_t(counter >> 24)};
    std::string out;
    ASSERT_EQ(kvt::run({"openssl", "enc", "-chacha20", "-K", hex(reinterpret_cast<const uint8_t*>(k.data()), 32),
                        "-iv", hex(ctr, 4) + hex(reinterpret_cast<const uint8_t*>(nonce.data()), 12)},
                       &out, data),
              0);
    std::string ours(len, 0);
    chacha20_xor(reinterpret_cast<const uint8_t*>(k.data()), reinterpret_cast<const uint8_t*>(nonce.data()), counter,
                 data.data(), ours.data(), len);
    EXPECT_EQ(ours, out) << len;
  }
}

TEST(Crypto, ConstantTimeEqualAndWipe) {
  EXPECT_EQ(ct_equal("", "", 0), 1);
  // With length 0 nothing is compared, so different contents still count as equal.
  EXPECT_EQ(ct_equal("abc", "xyz", 0), 1);
  EXPECT_EQ(ct_equal("abcdef", "abcdef", 6), 1);
  // This pair differs in the last byte and the next one in the first, so a comparison that skips
  // either end is caught.
  EXPECT_EQ(ct_equal("abcdef", "abcdeF", 6), 0);
  EXPECT_EQ(ct_equal("Abcdef", "abcdef", 6), 0);
  // The only difference is the top bit, which would be lost if the collected difference were
  // narrowed or treated as signed the wrong way.
  EXPECT_EQ(ct_equal("\x80", "\x00", 1), 0);
  char secret[40];
  memset(secret, 'k', sizeof secret);
  // One byte less than the array, so the last 'k' shows that wipe stops at the given length.
  wipe(secret, 39);
  for (int i = 0; i < 39; i++) ASSERT_EQ(secret[i], 0);
  EXPECT_EQ(secret[39], 'k');
  wipe(nullptr, 0);
  // The final step leaves nothing of the state behind.
  Sha256Ctx c;
  sha256_init(&c);
  sha256_update(&c, "secret", 6);
  uint8_t d[32];
  sha256_final(&c, d);
  const Sha256Ctx zero = {};
  // Compares every byte of the context, buffered input included. After sha256_final it therefore
  // needs sha256_init before another use.
  EXPECT_EQ(memcmp(&c, &zero, sizeof c), 0);
}

// An empty piece may come without a buffer (an empty field of a record), also in the middle of a block.
TEST(Crypto, Sha256EmptyPiecesWithoutABuffer) {
  static const uint8_t kAbc[32] = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40,
                                   0xde, 0x5d, 0xae, 0x22, 0x23, 0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17,
                                   0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
  Sha256Ctx c;
  sha256_init(&c);
  sha256_update(&c, nullptr, 0);
  sha256_update(&c, "ab", 2);
  // Two bytes are waiting in the block at this point; the empty update must neither touch them nor
  // read the null pointer, or the digest would not be that of "abc".
  sha256_update(&c, nullptr, 0);
  sha256_update(&c, "c", 1);
  uint8_t out[32];
  sha256_final(&c, out);
  EXPECT_EQ(memcmp(out, kAbc, 32), 0);
}

}  // namespace
