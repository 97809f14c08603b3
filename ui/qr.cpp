/*
 * Turns a text string into a grid of QR modules at error correction level M, choosing the smallest
 * version from 1 to 20 that fits. The encoder packs the text into codewords, splits them into
 * blocks, adds Reed-Solomon remainders and interleaves the result. It then draws the fixed
 * patterns, threads the bits through the remaining cells and keeps the mask with the lowest
 * penalty. All stages share global buffers, so a new encode overwrites the previous symbol, and
 * fixed patterns must be drawn before data or masks are applied.
 */
#include "ui/qr.h"

#include <cstring>

// Modules per side, or 0 when the last text did not fit. Rows in both grids are QR_MAX_SIZE apart,
// whatever this value is.
int qr_size;
uint8_t qr_mod[QR_MAX_SIZE * QR_MAX_SIZE];
// Nonzero marks a cell owned by a fixed pattern or format bits; data placement and masking skip
// it.
uint8_t qr_fn[QR_MAX_SIZE * QR_MAX_SIZE];

namespace {

// Level M, versions 1 to 20: error correction codewords per block and number of blocks.
constexpr uint8_t qr_ecc_m[21] = {0, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26};
constexpr uint8_t qr_blk_m[21] = {0, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16};

// Sized for version 20: 1,085 raw codewords, at most 16 blocks of at most 160 bytes.
uint8_t qr_data[1100];
uint8_t qr_inter[1400];
uint8_t qr_gen[32];
uint8_t qr_rem[32];
uint8_t qr_blocks[16][160];

// Writes the highest bit first and only ever sets bits, so the buffer must be zeroed beforehand.
void put_bits(uint8_t* buf, int* pos, uint32_t value, int n) {
  for (int i = n - 1; i >= 0; i--) {
    if ((value >> i) & 1) buf[*pos >> 3] |= uint8_t(0x80 >> (*pos & 7));
    (*pos)++;
  }
}

int get_bit(uint32_t v, int i) { return int((v >> i) & 1); }

// Remainder of data (n bytes) divided by the generator of degree e (coefficients highest first, leading 1 implied).
void rs_remainder(const uint8_t* data, int n, int e) {
  memset(qr_rem, 0, sizeof qr_rem);
  for (int i = 0; i < n; i++) {
    // The factor is the coefficient about to shift out; adding that multiple of the generator
    // cancels it. qr_gen must already hold the generator for the same e.
    uint8_t factor = uint8_t(data[i] ^ qr_rem[0]);
    memmove(qr_rem, qr_rem + 1, size_t(e - 1));
    qr_rem[e - 1] = 0;
    for (int j = 0; j < e; j++) qr_rem[j] ^= qr_gmul(qr_gen[j], factor);
  }
}

// The generator with roots 2^0 .. 2^(e-1), as its e lower coefficients from the highest down.
void rs_generator(int e) {
  memset(qr_gen, 0, sizeof qr_gen);
  // Starts from the polynomial 1 and multiplies by (x + root) each round; the leading 1 finally
  // falls off the top. For e = 2 the array goes 0,1 then 1,1 then 3,2.
  qr_gen[e - 1] = 1;
  uint8_t root = 1;
  for (int i = 0; i < e; i++) {
    for (int j = 0; j < e; j++) {
      qr_gen[j] = qr_gmul(qr_gen[j], root);
      if (j + 1 < e) qr_gen[j] ^= qr_gen[j + 1];
    }
    root = qr_gmul(root, 2);
  }
}

// Walks two-column strips from the right edge, alternately up and down. Free cells left once nbits
// run out stay 0 but are still masked.
void place_data(int nbits) {
  int i = 0;
  int size = qr_size;
  for (int right = size - 1; right >= 1; right -= 2) {
    // Column 6 holds the vertical timing pattern, so the strips shift left by one to step over it.
    if (right == 6) right = 5;
    for (int vert = 0; vert < size; vert++) {
      for (int j = 0; j < 2; j++) {
        int x = right - j;
        bool upward = ((right + 1) & 2) == 0;
        int y = upward ? size - 1 - vert : vert;
        if (!qr_fn[y * QR_MAX_SIZE + x] && i < nbits) {
          qr_mod[y * QR_MAX_SIZE + x] = uint8_t((qr_inter[i >> 3] >> (7 - (i & 7))) & 1);
          i++;
        }
      }
    }
  }
}

}  // namespace

// Counts cells left for codewords after the fixed patterns. Version 1 gives 208, or 26 codewords;
// from version 7 two 18-bit version blocks also come off.
int qr_raw_modules(int v) {
  int r = (16 * v + 128) * v + 64;
  if (v >= 2) {
    int a = v / 7 + 2;
    r -= (25 * a - 10) * a - 55;
    if (v >= 7) r -= 36;
  }
  return r;
}

int qr_data_cw(int v) { return qr_raw_modules(v) / 8 - qr_blk_m[v] * qr_ecc_m[v]; }

uint8_t qr_gmul(uint8_t a, uint8_t b) {
  int z = 0;
  for (int i = 7; i >= 0; i--) {
    // Doubles z and folds any overflow back with 0x11D, keeping it within 8 bits: 0x80 times 2
    // becomes 0x1D.
    z = (z << 1) ^ ((z >> 7) * 0x11D);
    z ^= ((b >> i) & 1) * a;
  }
  return uint8_t(z);
}

void qr_set(int x, int y, int dark) {
  qr_mod[y * QR_MAX_SIZE + x] = dark ? 1 : 0;
  qr_fn[y * QR_MAX_SIZE + x] = 1;
}

void qr_finder(int cx, int cy) {
  for (int dy = -4; dy <= 4; dy++) {
    for (int dx = -4; dx <= 4; dx++) {
      int x = cx + dx, y = cy + dy;
      if (x < 0 || y < 0 || x >= qr_size || y >= qr_size) continue;
      int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
      int d = adx > ady ? adx : ady;
      // Rings at distance 2 and 4 are light. The outer one is the separator, which partly falls
      // outside the grid and is clipped above.
      qr_set(x, y, d != 2 && d != 4);
    }
  }
}

int qr_align_pos(int v, int* out) {
  if (v == 1) return 0;
  int a = v / 7 + 2;
  int step = 2 * ((4 * v + 2 * a + 1) / (2 * a - 2));
  out[0] = 6;
  // Fills from the far edge backwards so that any uneven gap lands next to 6. Version 7 yields 6,
  // 22, 38.
  for (int i = a - 1, pos = 4 * v + 10; i >= 1; i--, pos -= step) out[i] = pos;
  return a;
}

void qr_format(int mask) {
  int data = mask;  // level M is 00
  int rem = data;
  // Leaves the 10-bit BCH remainder, which is appended to the five data bits before the fixed XOR.
  for (int i = 0; i < 10; i++) rem = (rem << 1) ^ ((rem >> 9) * 0x537);
  uint32_t bits = uint32_t(((data << 10) | rem) ^ 0x5412);
  int s = qr_size;
  for (int i = 0; i <= 5; i++) qr_set(8, i, get_bit(bits, i));
  qr_set(8, 7, get_bit(bits, 6));
  qr_set(8, 8, get_bit(bits, 7));
  qr_set(7, 8, get_bit(bits, 8));
  for (int i = 9; i < 15; i++) qr_set(14 - i, 8, get_bit(bits, i));
  for (int i = 0; i < 8; i++) qr_set(s - 1 - i, 8, get_bit(bits, i));
  for (int i = 8; i < 15; i++) qr_set(8, s - 15 + i, get_bit(bits, i));
  qr_set(8, s - 8, 1);
}

void qr_patterns(int v) {
  int s = qr_size;
  for (int i = 0; i < s; i++) {
    qr_set(6, i, i % 2 == 0);
    qr_set(i, 6, i % 2 == 0);
  }
  qr_finder(3, 3);
  qr_finder(s - 4, 3);
  qr_finder(3, s - 4);
  int pos[7];
  int n = qr_align_pos(v, pos);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      // These three corners are already occupied by finders.
      if ((i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0)) continue;
      for (int dy = -2; dy <= 2; dy++)
        for (int dx = -2; dx <= 2; dx++) {
          int d = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy) ? (dx < 0 ? -dx : dx) : (dy < 0 ? -dy : dy);
          qr_set(pos[i] + dx, pos[j] + dy, d != 1);
        }
    }
  }
  // Mask 0 is a placeholder: it reserves the format cells so that data placement avoids them.
  qr_format(0);
  if (v >= 7) {
    int rem = v;
    for (int i = 0; i < 12; i++) rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
    uint32_t bits = uint32_t((v << 12) | rem);
    for (int i = 0; i < 18; i++) {
      int a = s - 11 + i % 3, b = i / 3;
      qr_set(a, b, get_bit(bits, i));
      qr_set(b, a, get_bit(bits, i));
    }
  }
}

int qr_mask_bit(int mask, int x, int y) {
  switch (mask) {
    case 0: return (x + y) % 2 == 0;
    case 1: return y % 2 == 0;
    case 2: return x % 3 == 0;
    case 3: return (x + y) % 3 == 0;
    case 4: return (x / 3 + y / 2) % 2 == 0;
    case 5: return x * y % 2 + x * y % 3 == 0;
    case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
    case 7: return ((x + y) % 2 + x * y % 3) % 2 == 0;
  }
  return 0;
}

void qr_apply_mask(int mask) {
  for (int y = 0; y < qr_size; y++)
    for (int x = 0; x < qr_size; x++)
      if (!qr_fn[y * QR_MAX_SIZE + x] && qr_mask_bit(mask, x, y)) qr_mod[y * QR_MAX_SIZE + x] ^= 1;
}

int qr_penalty() {
  int s = qr_size;
  int p = 0;
  // Runs of five or more in rows (pass 0) and columns (pass 1).
  for (int pass = 0; pass < 2; pass++) {
    for (int a = 0; a < s; a++) {
      int run = 0, colour = -1;
      for (int b = 0; b <= s; b++) {
        // The value -2 past the end matches no module, so it closes a run that touches the edge.
        int m = -2;
        if (b < s) m = pass == 0 ? qr_mod[a * QR_MAX_SIZE + b] : qr_mod[b * QR_MAX_SIZE + a];
        if (m == colour) {
          run++;
        } else {
          if (run >= 5) p += run - 2;
          colour = m;
          run = 1;
        }
      }
    }
  }
  for (int y = 0; y + 1 < s; y++)
    for (int x = 0; x + 1 < s; x++) {
      uint8_t c = qr_mod[y * QR_MAX_SIZE + x];
      if (c == qr_mod[y * QR_MAX_SIZE + x + 1] && c == qr_mod[(y + 1) * QR_MAX_SIZE + x] &&
          c == qr_mod[(y + 1) * QR_MAX_SIZE + x + 1])
        p += 3;
    }
  long dark = 0, total = long(s) * s;
  for (int y = 0; y < s; y++)
    for (int x = 0; x < s; x++) dark += qr_mod[y * QR_MAX_SIZE + x];
  long diff = 20 * dark - 10 * total;
  if (diff < 0) diff = -diff;
  // Rounds the deviation from half dark up to steps of 5 percent; the first step is free. With 250
  // dark of 441, diff is 590, k is 2 and the cost is 10.
  long k = (diff + total - 1) / total;
  if (k >= 2) p += int(10 * (k - 1));
  return p;
}

int qr_encode(const char* text) {
  int n = int(strnlen(text, 2000));
  int v = 1;
  for (; v <= 20; v++) {
    int c = v <= 9 ? 8 : 16;
    // Needs room for the 4-bit mode, the length field and the bytes. Version 1 has 128 bits, so it
    // takes up to 14 bytes.
    if (qr_data_cw(v) * 8 >= 4 + c + 8 * n) break;
  }
  if (v > 20) {
    qr_size = 0;
    return 0;
  }
  int cap = qr_data_cw(v);
  memset(qr_data, 0, sizeof qr_data);
  int pos = 0;
  put_bits(qr_data, &pos, 4, 4);
  put_bits(qr_data, &pos, uint32_t(n), v <= 9 ? 8 : 16);
  for (int i = 0; i < n; i++) put_bits(qr_data, &pos, uint8_t(text[i]), 8);
  int term = cap * 8 - pos;
  // The terminator is zero bits, already present in the cleared buffer, so only the position
  // moves.
  pos += term < 4 ? term : 4;
  pos = (pos + 7) & ~7;
  for (int i = pos / 8, pad = 0xEC; i < cap; i++, pad ^= 0xEC ^ 0x11) qr_data[i] = uint8_t(pad);

  // Error correction per block, then interleaving.
  int nblk = qr_blk_m[v], e = qr_ecc_m[v];
  int raw = qr_raw_modules(v) / 8;
  // Later blocks carry one extra data byte when the division is uneven. Version 10 has 346
  // codewords in 5 blocks: four with 43 data bytes and one with 44.
  int nshort = nblk - raw % nblk;
  int short_len = raw / nblk;  // data plus error correction of a short block
  rs_generator(e);
  for (int b = 0, k = 0; b < nblk; b++) {
    int dlen = short_len - e + (b < nshort ? 0 : 1);
    memcpy(qr_blocks[b], qr_data + k, size_t(dlen));
    rs_remainder(qr_data + k, dlen, e);
    memcpy(qr_blocks[b] + dlen, qr_rem, size_t(e));
    k += dlen;
  }
  int out = 0;
  for (int i = 0; i < short_len - e + 1; i++)
    for (int b = 0; b < nblk; b++)
      if (i < short_len - e || b >= nshort) qr_inter[out++] = qr_blocks[b][i];
  for (int i = 0; i < e; i++)
    for (int b = 0; b < nblk; b++) qr_inter[out++] = qr_blocks[b][short_len - e + (b < nshort ? 0 : 1) + i];

  qr_size = 4 * v + 17;
  memset(qr_mod, 0, sizeof qr_mod);
  memset(qr_fn, 0, sizeof qr_fn);
  qr_patterns(v);
  place_data(out * 8);

  int best = 0, best_p = -1;
  for (int m = 0; m < 8; m++) {
    qr_apply_mask(m);
    // Format bits depend on the mask and count towards the penalty, so they are redrawn before
    // scoring.
    qr_format(m);
    int p = qr_penalty();
    if (best_p < 0 || p < best_p) {
      best = m;
      best_p = p;
    }
    // Masking is an XOR, so applying it again restores the unmasked data for the next trial.
    qr_apply_mask(m);
  }
  qr_apply_mask(best);
  qr_format(best);
  return 1;
}
