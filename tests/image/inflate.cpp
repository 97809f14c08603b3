// Inflate against Python's zlib (every level and strategy, raw and zlib-wrapped), the malformed streams that
// must give -1, and the RGB24 box scaler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/png.h"
#include "support/kvtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes records "u32 wbits, u32 raw length, u32 packed length, raw, packed" for several inputs, every level
// 0-9 and the filtered, Huffman-only, RLE and fixed strategies, raw (wbits -15) and zlib (wbits 15).
const char* k_gen = R"PY(
import zlib, random, struct, sys
random.seed(7)
txt = b" ".join(b"word%d" % (i * 7919 % 1000) for i in range(40000))
inputs = [b"", b"a", bytes(random.getrandbits(8) for _ in range(70000)), txt,
          bytes([0]) * 100000, bytes((i * i) & 255 for i in range(5000)) * 20,
          b"abc" * 30000 + bytes(random.getrandbits(8) for _ in range(3000))]
strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
out = sys.stdout.buffer
for data in inputs:
    for level in range(10):
        for st in strategies:
            for wbits in (-15, 15):
                c = zlib.compressobj(level, zlib.DEFLATED, wbits, 9 if level > 5 else 8, st)
                p = c.compress(data) + c.flush()
                out.write(struct.pack("<iII", wbits, len(data), len(p)) + data + p)
)PY";

uint32_t rd32(const std::string& s, size_t o) {
  uint32_t v;
  memcpy(&v, s.data() + o, 4);
  return v;
}

TEST(Inflate, MatchesZlibOverLevelsAndStrategies) {
  kvt::root();
  std::string all;
  ASSERT_EQ(kvt::run({kvt::python(), "-c", k_gen}, &all), 0);
  size_t o = 0;
  int n = 0;
  while (o + 12 <= all.size()) {
    int32_t wbits = (int32_t)rd32(all, o);
    uint32_t rl = rd32(all, o + 4), pl = rd32(all, o + 8);
    o += 12;
    const uint8_t* raw = (const uint8_t*)all.data() + o;
    const uint8_t* packed = raw + rl;
    o += rl + pl;
    Bytes out(rl + 16, 0xee);
    int64_t r = wbits < 0 ? inflate_raw(packed, pl, out.data(), rl + 16) : png_inflate(packed, pl, out.data(), rl + 16);
    ASSERT_EQ(r, (int64_t)rl) << "record " << n << " wbits " << wbits;
    ASSERT_EQ(memcmp(out.data(), raw, rl), 0) << "record " << n;
    // A smaller buffer gets exactly its capacity of correct bytes.
    if (rl > 10) {
      uint64_t cap = rl / 3;
      Bytes part(cap);
      r = wbits < 0 ? inflate_raw(packed, pl, part.data(), cap) : png_inflate(packed, pl, part.data(), cap);
      ASSERT_EQ(r, (int64_t)cap);
      ASSERT_EQ(memcmp(part.data(), raw, cap), 0);
    }
    n++;
  }
  EXPECT_EQ(n, 7 * 10 * 5 * 2);
}

// Bit writer for hand-made streams, least significant bit first.
struct BitW {
  Bytes b;
  uint32_t acc = 0;
  int n = 0;
  void put(uint32_t v, int bits) {
    for (int i = 0; i < bits; i++) {
      acc |= ((v >> i) & 1) << n;
      if (++n == 8) {
        b.push_back((uint8_t)acc);
        acc = 0;
        n = 0;
      }
    }
  }
  Bytes done() {
    if (n) b.push_back((uint8_t)acc);
    return b;
  }
};

int64_t raw(const Bytes& in, size_t cap = 64) {
  Bytes out(cap);
  return inflate_raw(in.data(), in.size(), out.data(), cap);
}

TEST(Inflate, ZlibHeaderAndStoredBlocks) {
  Bytes ok = {0x78, 0x01, 0x01, 0x03, 0x00, 0x12, 0x34, 'a', 'b', 'c'};  // stored, NLEN not the complement
  Bytes out(8);
  EXPECT_EQ(png_inflate(ok.data(), ok.size(), out.data(), 8), 3);
  EXPECT_EQ(memcmp(out.data(), "abc", 3), 0);
  Bytes bad31 = ok;
  bad31[1] = 0x02;
  EXPECT_EQ(png_inflate(bad31.data(), bad31.size(), out.data(), 8), -1);
  Bytes badcm = {0x79, 0x01 ^ 0x00};  // CM 9
  badcm[1] = (uint8_t)(31 - ((0x79 << 8) % 31));
  EXPECT_EQ(png_inflate(badcm.data(), badcm.size(), out.data(), 8), -1);
  EXPECT_EQ(png_inflate(ok.data(), 1, out.data(), 8), -1);
  // Stored data running past the input, and a header cut short.
  Bytes cut = {0x01, 0x05, 0x00, 0xfa, 0xff, 'a', 'b'};
  EXPECT_EQ(raw(cut), -1);
  Bytes hdr = {0x01, 0x05, 0x00};
  EXPECT_EQ(raw(hdr), -1);
  // Stored block filling the buffer ends with success even though its data runs on.
  Bytes big = {0x01, 0x05, 0x00, 0xfa, 0xff, '1', '2', '3', '4', '5'};
  EXPECT_EQ(raw(big, 2), 2);
}

TEST(Inflate, MalformedStreamsGiveMinusOne) {
  {  // BTYPE 3
    BitW w;
    w.put(1, 1);
    w.put(3, 2);
    EXPECT_EQ(raw(w.done()), -1);
  }
  auto fixed = [](BitW& w, int code, int len) {  // a fixed code, most significant bit first
    for (int i = len - 1; i >= 0; i--) w.put((code >> i) & 1, 1);
  };
  {  // literal 'a', then length 3 distance 2: reaches before the start
    BitW w;
    w.put(1, 1);
    w.put(1, 2);
    fixed(w, 0x30 + 'a', 8);
    fixed(w, 1, 7);  // symbol 257
    fixed(w, 1, 5);  // distance 2
    fixed(w, 0, 7);
    EXPECT_EQ(raw(w.done()), -1);
  }
  {  // the same with distance 1 repeats the byte
    BitW w;
    w.put(1, 1);
    w.put(1, 2);
    fixed(w, 0x30 + 'a', 8);
    fixed(w, 1, 7);
    fixed(w, 0, 5);
    fixed(w, 0, 7);
    Bytes in = w.done(), out(8);
    EXPECT_EQ(inflate_raw(in.data(), in.size(), out.data(), 8), 4);
    EXPECT_EQ(memcmp(out.data(), "aaaa", 4), 0);
  }
  {  // fixed literal/length symbol 286 and distance symbol 30
    BitW w;
    w.put(1, 1);
    w.put(1, 2);
    fixed(w, 0xc0 + 6, 8);
    EXPECT_EQ(raw(w.done()), -1);
    BitW v;
    v.put(1, 1);
    v.put(1, 2);
    fixed(v, 0x30 + 'a', 8);
    fixed(v, 1, 7);
    fixed(v, 30, 5);
    EXPECT_EQ(raw(v.done()), -1);
  }
  for (int hlit : {30, 31}) {  // 287 or 288 literal/length codes
    BitW w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(hlit, 5);
    w.put(0, 5);
    w.put(15, 4);
    for (int i = 0; i < 19; i++) w.put(4, 3);
    EXPECT_EQ(raw(w.done()), -1);
  }
  {  // code-length code over-subscribed: nineteen codes of length 1
    BitW w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);
    w.put(0, 5);
    w.put(15, 4);
    for (int i = 0; i < 19; i++) w.put(1, 3);
    EXPECT_EQ(raw(w.done()), -1);
  }
  {  // repeat code 16 as the first length: code-length code of 16 and 0 only, both length 1
    BitW w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);
    w.put(0, 5);
    w.put(0, 4);                 // four code lengths: 16, 17, 18, 0
    w.put(1, 3);                 // 16
    w.put(0, 3);                 // 17
    w.put(0, 3);                 // 18
    w.put(1, 3);                 // 0
    w.put(1, 1);                 // symbol 16 (code 1, since 0 < 16 gets code 0)
    w.put(0, 2);
    EXPECT_EQ(raw(w.done()), -1);
  }
  {  // an empty stream and pure garbage end in -1, never past the buffers
    EXPECT_EQ(raw(Bytes{}), -1);
    Bytes g(300);
    for (size_t i = 0; i < g.size(); i++) g[i] = (uint8_t)(i * 37 + 11);
    for (size_t cut = 0; cut < g.size(); cut += 7) {
      Bytes part(g.begin(), g.begin() + (long)cut);
      int64_t r = raw(part, 1000);
      EXPECT_GE(r, -1);
      EXPECT_LE(r, 1000);
    }
  }
}

TEST(RgbScale, BoxesAndRepeats) {
  const uint8_t s3[9] = {10, 20, 30, 100, 100, 100, 201, 51, 0};
  uint8_t d2[6];
  rgb_scale(s3, 3, 1, d2, 2, 1);
  const uint8_t e2[6] = {10, 20, 30, 150, 75, 50};
  EXPECT_EQ(memcmp(d2, e2, 6), 0);

  uint8_t s22[12];
  for (int i = 0; i < 12; i++) s22[i] = (uint8_t)(i * 20);
  uint8_t d44[48];
  rgb_scale(s22, 2, 2, d44, 4, 4);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
      for (int c = 0; c < 3; c++) EXPECT_EQ(d44[(y * 4 + x) * 3 + c], s22[((y / 2) * 2 + x / 2) * 3 + c]);

  // Destination rows are at most 4096 pixels.
  std::vector<uint8_t> src(3 * 10, 7), dst(5000 * 3 * 2, 0xaa);
  rgb_scale(src.data(), 10, 1, dst.data(), 5000, 2);
  EXPECT_EQ(dst[4096 * 3 * 2 - 1], 7);
  EXPECT_EQ(dst[4096 * 3 * 2], 0xaa);

  // Empty sizes write nothing.
  uint8_t z[3] = {1, 2, 3};
  rgb_scale(s3, 0, 1, z, 1, 1);
  rgb_scale(s3, 3, 1, z, 0, 1);
  EXPECT_EQ(z[0], 1);
}

}  // namespace
