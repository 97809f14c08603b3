// QR Code symbols (byte mode, error correction level M, versions 1 to 20) for the page-address panel.
#pragma once
#include <cstdint>

enum { QR_MAX_SIZE = 97 };

// The last symbol encoded: its side in modules (0 when nothing is encoded) and its modules row by row (1 dark).
extern int qr_size;
extern uint8_t qr_mod[QR_MAX_SIZE * QR_MAX_SIZE];
// Function modules (finders, separators, timing, alignment, format and version areas, the dark module).
extern uint8_t qr_fn[QR_MAX_SIZE * QR_MAX_SIZE];

// 1 when the text was encoded, 0 when it does not fit version 20 (the size becomes 0).
int qr_encode(const char* text);

int qr_data_cw(int version);
int qr_raw_modules(int version);
uint8_t qr_gmul(uint8_t a, uint8_t b);
void qr_set(int x, int y, int dark);
void qr_finder(int cx, int cy);
int qr_align_pos(int version, int* out);
void qr_patterns(int version);
void qr_format(int mask);
int qr_mask_bit(int mask, int x, int y);
void qr_apply_mask(int mask);
int qr_penalty();
