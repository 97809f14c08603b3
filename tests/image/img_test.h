// Shared by the image decoder tests: whole files as bytes, binary PPM/PGM pixels, and a lossless WebP bit writer.
#pragma once
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "support/kvtest.h"

namespace imgt {

using Bytes = std::vector<uint8_t>;

inline Bytes slurp(const std::string& path) {
  std::string s;
  if (!kvt::read_file(path, s)) return {};
  return Bytes(s.begin(), s.end());
}

// Binary PPM or PGM as RGB24.
inline Bytes pnm_rgb(const std::string& s, int* w, int* h) {
  *w = *h = 0;
  if (s.size() < 3 || s[0] != 'P') return {};
  const bool grey = s[1] == '5';
  size_t i = 2;
  int v[3], n = 0;
  while (n < 3 && i < s.size()) {
    while (i < s.size() && isspace((unsigned char)s[i])) i++;
    int x = 0;
    while (i < s.size() && isdigit((unsigned char)s[i])) x = x * 10 + (s[i++] - '0');
    v[n++] = x;
  }
  i++;
  *w = v[0];
  *h = v[1];
  Bytes px((size_t)v[0] * v[1] * 3);
  for (size_t k = 0; k < (size_t)v[0] * v[1]; k++)
    for (int c = 0; c < 3; c++) px[k * 3 + c] = (uint8_t)s[i + (grey ? k : k * 3 + c)];
  return px;
}

// Lossless WebP streams written bit by bit (least significant bit first).
struct Bits {
  Bytes out;
  uint64_t acc = 0;
  int n = 0;
  void put(uint32_t v, int bits) {
    for (int i = 0; i < bits; i++) {
      acc |= (uint64_t)((v >> i) & 1) << n;
      if (++n == 8) {
        out.push_back((uint8_t)acc);
        acc = 0;
        n = 0;
      }
    }
  }
  Bytes done() {
    Bytes b = out;
    if (n) b.push_back((uint8_t)acc);
    return b;
  }
  // A simple code with one symbol written in 8 bits.
  void single8(int sym) {
    put(1, 1);
    put(0, 1);
    put(1, 1);
    put((uint32_t)sym, 8);
  }
  // A simple code with one symbol: 1-bit symbols 0/1 or 8-bit ones.
  void single(int sym) {
    if (sym >= 2) return single8(sym);
    put(1, 1);
    put(0, 1);
    put(0, 1);
    put((uint32_t)sym, 1);
  }
  // The signature and header of a w x h picture without alpha, version 0.
  void head(int w, int h) {
    put(0x2f, 8);
    put((uint32_t)w - 1, 14);
    put((uint32_t)h - 1, 14);
    put(0, 1);
    put(0, 3);
  }
};

}  // namespace imgt
