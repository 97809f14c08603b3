// Shared by the video tests: MD5 of decoded planes (ffmpeg's framemd5 reference) and file helpers.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vidt {

// Hashes bytes into MD5 hex text and picks the hashes out of a framemd5 listing, so that the two
// can be compared as strings. add() collects bytes in a 64-byte buffer and runs block() on it each
// time it is full; hex() pads the message, which runs the last block, and prints the state.
// Because hex() feeds its padding through add(), it uses the object up: take a fresh one for each
// hash.
class Md5 {
 public:
  Md5() { a_ = 0x67452301, b_ = 0xefcdab89, c_ = 0x98badcfe, d_ = 0x10325476; }
  void add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      buf_[len_ % 64] = p[i];
      len_++;
      if (len_ % 64 == 0) block(buf_);
    }
  }
  std::string hex() {
    // Taken before the padding, since add() counts padding bytes in len_ too. For a 3-byte message
    // bits is 24; 0x80 and 52 zeros bring len_ to 56, and the 8 length bytes, low byte first,
    // complete the block.
    uint64_t bits = len_ * 8;
    uint8_t one = 0x80, zero = 0;
    add(&one, 1);
    while (len_ % 64 != 56) add(&zero, 1);
    uint8_t lb[8];
    for (int i = 0; i < 8; i++) lb[i] = (uint8_t)(bits >> (8 * i));
    add(lb, 8);
    char out[33];
    uint32_t v[4] = {a_, b_, c_, d_};
    // Each state word is printed low byte first: 0x67452301 would come out as 01234567.
    for (int i = 0; i < 16; i++) snprintf(out + 2 * i, 3, "%02x", (v[i / 4] >> (8 * (i % 4))) & 0xff);
    return out;
  }

 private:
  static uint32_t rol(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }
  void block(const uint8_t* p) {
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 5, 9,  14, 20, 5, 9,
                              14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              4, 11, 16, 23, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    // Words are built low byte first whatever the host's byte order. The cast keeps a top byte of
    // 0x80 or more out of the sign bit of an int.
    for (int i = 0; i < 16; i++) m[i] = p[4 * i] | p[4 * i + 1] << 8 | p[4 * i + 2] << 16 | (uint32_t)p[4 * i + 3] << 24;
    uint32_t a = a_, b = b_, c = c_, d = d_;
    for (int i = 0; i < 64; i++) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d), g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d, g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d), g = (7 * i) % 16;
      }
      uint32_t t = d;
      d = c;
      c = b;
      b = b + rol(a + f + K[i] + m[g], R[i]);
      a = t;
    }
    a_ += a, b_ += b, c_ += c, d_ += d;
  }
  uint32_t a_, b_, c_, d_;
  uint8_t buf_[64];
  uint64_t len_ = 0;
};

// The hashes of a framemd5 listing, in order.
inline std::vector<std::string> framemd5_hashes(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(at, e - at);
    // After a last line without a newline this passes the end of the text and stops the loop.
    at = e + 1;
    if (line.empty() || line[0] == '#') continue;
    size_t c = line.rfind(',');
    if (c == std::string::npos) continue;
    size_t s = line.find_first_not_of(' ', c + 1);
    out.push_back(line.substr(s));
  }
  return out;
}

}  // namespace vidt
