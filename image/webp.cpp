// WebP decoding: the RIFF container, VP8 key frames (boolean entropy decoder, intra prediction, inverse
// transforms, loop filter), YUV 4:2:0 to RGBA, the ALPH plane and the lossless VP8L format.
#include "image/webp.h"

#include <cstring>

#include "base/zone.h"
#include "image/img.h"
#include "image/png.h"

// Turns WebP bytes into RGBA, or into RGB blended over a background. webp_decode calls
// webp_decode_rgba, which walks the RIFF chunks and sends a lossy body through vp8_decode,
// yuv_to_rgba and apply_alpha, a lossless one through vp8l_decode and decode_stream. The lossy
// path rebuilds the macroblocks from unfiltered neighbours and filters the planes afterwards; the
// lossless path reads prefix-coded pixels and then undoes its transforms in reverse. Working
// memory comes from the caller's Zone. g_quick, set by webp_decode for one decode, makes the lossy
// path skip the loop filter and repeat chroma samples instead of blending them.
int g_quick = 0;

namespace {

// ---------------------------------------------------------------------------------------------------
// Constant tables of the VP8 format.

static constexpr uint8_t kBmodeProb[900] = {
  231, 120, 48, 89, 115, 113, 120, 152, 112, 152, 179, 64, 126, 170, 118, 46, 70, 95, 175, 69,
  143, 80, 85, 82, 72, 155, 103, 56, 58, 10, 171, 218, 189, 17, 13, 152, 144, 71, 10, 38,
  171, 213, 144, 34, 26, 114, 26, 17, 163, 44, 195, 21, 10, 173, 121, 24, 80, 195, 26, 62,
  44, 64, 85, 170, 46, 55, 19, 136, 160, 33, 206, 71, 63, 20, 8, 114, 114, 208, 12, 9,
  226, 81, 40, 11, 96, 182, 84, 29, 16, 36, 134, 183, 89, 137, 98, 101, 106, 165, 148, 72,
  187, 100, 130, 157, 111, 32, 75, 80, 66, 102, 167, 99, 74, 62, 40, 234, 128, 41, 53, 9,
  178, 241, 141, 26, 8, 107, 104, 79, 12, 27, 217, 255, 87, 17, 7, 74, 43, 26, 146, 73,
  166, 49, 23, 157, 65, 38, 105, 160, 51, 52, 31, 115, 128, 87, 68, 71, 44, 114, 51, 15,
  186, 23, 47, 41, 14, 110, 182, 183, 21, 17, 194, 66, 45, 25, 102, 197, 189, 23, 18, 22,
  88, 88, 147, 150, 42, 46, 45, 196, 205, 43, 97, 183, 117, 85, 38, 35, 179, 61, 39, 53,
  200, 87, 26, 21, 43, 232, 171, 56, 34, 51, 104, 114, 102, 29, 93, 77, 107, 54, 32, 26,
  51, 1, 81, 43, 31, 39, 28, 85, 171, 58, 165, 90, 98, 64, 34, 22, 116, 206, 23, 34,
  43, 166, 73, 68, 25, 106, 22, 64, 171, 36, 225, 114, 34, 19, 21, 102, 132, 188, 16, 76,
  124, 62, 18, 78, 95, 85, 57, 50, 48, 51, 193, 101, 35, 159, 215, 111, 89, 46, 111, 60,
  148, 31, 172, 219, 228, 21, 18, 111, 112, 113, 77, 85, 179, 255, 38, 120, 114, 40, 42, 1,
  196, 245, 209, 10, 25, 109, 100, 80, 8, 43, 154, 1, 51, 26, 71, 88, 43, 29, 140, 166,
  213, 37, 43, 154, 61, 63, 30, 155, 67, 45, 68, 1, 209, 142, 78, 78, 16, 255, 128, 34,
  197, 171, 41, 40, 5, 102, 211, 183, 4, 1, 221, 51, 50, 17, 168, 209, 192, 23, 25, 82,
  125, 98, 42, 88, 104, 85, 117, 175, 82, 95, 84, 53, 89, 128, 100, 113, 101, 45, 75, 79,
  123, 47, 51, 128, 81, 171, 1, 57, 17, 5, 71, 102, 57, 53, 41, 49, 115, 21, 2, 10,
  102, 255, 166, 23, 6, 38, 33, 13, 121, 57, 73, 26, 1, 85, 41, 10, 67, 138, 77, 110,
  90, 47, 114, 101, 29, 16, 10, 85, 128, 101, 196, 26, 57, 18, 10, 102, 102, 213, 34, 20,
  43, 117, 20, 15, 36, 163, 128, 68, 1, 26, 138, 31, 36, 171, 27, 166, 38, 44, 229, 67,
  87, 58, 169, 82, 115, 26, 59, 179, 63, 59, 90, 180, 59, 166, 93, 73, 154, 40, 40, 21,
  116, 143, 209, 34, 39, 175, 57, 46, 22, 24, 128, 1, 54, 17, 37, 47, 15, 16, 183, 34,
  223, 49, 45, 183, 46, 17, 33, 183, 6, 98, 15, 32, 183, 65, 32, 73, 115, 28, 128, 23,
  128, 205, 40, 3, 9, 115, 51, 192, 18, 6, 223, 87, 37, 9, 115, 59, 77, 64, 21, 47,
  104, 55, 44, 218, 9, 54, 53, 130, 226, 64, 90, 70, 205, 40, 41, 23, 26, 57, 54, 57,
  112, 184, 5, 41, 38, 166, 213, 30, 34, 26, 133, 152, 116, 10, 32, 134, 75, 32, 12, 51,
  192, 255, 160, 43, 51, 39, 19, 53, 221, 26, 114, 32, 73, 255, 31, 9, 65, 234, 2, 15,
  1, 118, 73, 88, 31, 35, 67, 102, 85, 55, 186, 85, 56, 21, 23, 111, 59, 205, 45, 37,
  192, 55, 38, 70, 124, 73, 102, 1, 34, 98, 102, 61, 71, 37, 34, 53, 31, 243, 192, 69,
  60, 71, 38, 73, 119, 28, 222, 37, 68, 45, 128, 34, 1, 47, 11, 245, 171, 62, 17, 19,
  70, 146, 85, 55, 62, 70, 75, 15, 9, 9, 64, 255, 184, 119, 16, 37, 43, 37, 154, 100,
  163, 85, 160, 1, 63, 9, 92, 136, 28, 64, 32, 201, 85, 86, 6, 28, 5, 64, 255, 25,
  248, 1, 56, 8, 17, 132, 137, 255, 55, 116, 128, 58, 15, 20, 82, 135, 57, 26, 121, 40,
  164, 50, 31, 137, 154, 133, 25, 35, 218, 51, 103, 44, 131, 131, 123, 31, 6, 158, 86, 40,
  64, 135, 148, 224, 45, 183, 128, 22, 26, 17, 131, 240, 154, 14, 1, 209, 83, 12, 13, 54,
  192, 255, 68, 47, 28, 45, 16, 21, 91, 64, 222, 7, 1, 197, 56, 21, 39, 155, 60, 138,
  23, 102, 213, 85, 26, 85, 85, 128, 128, 32, 146, 171, 18, 11, 7, 63, 144, 171, 4, 4,
  246, 35, 27, 10, 146, 174, 171, 12, 26, 128, 190, 80, 35, 99, 180, 80, 126, 54, 45, 85,
  126, 47, 87, 176, 51, 41, 20, 32, 101, 75, 128, 139, 118, 146, 116, 128, 85, 56, 41, 15,
  176, 236, 85, 37, 9, 62, 146, 36, 19, 30, 171, 255, 97, 27, 20, 71, 30, 17, 119, 118,
  255, 17, 18, 138, 101, 38, 60, 138, 55, 70, 43, 26, 142, 138, 45, 61, 62, 219, 1, 81,
  188, 64, 32, 41, 20, 117, 151, 142, 20, 21, 163, 112, 19, 12, 61, 195, 128, 48, 4, 24,
};
// Chance, in 256ths, that the coefficient probability at the same index is left as it is;
// flattened from [4][8][3][11], so 1056 = 4 * 8 * 3 * 11. vp8_decode reads one flag per entry in
// this order, and a wrong entry would put the decoder out of step for the rest of the header.
static constexpr uint8_t kCoefUpdate[1056] = {
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 176, 246, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 223, 241, 252, 255, 255, 255, 255, 255, 255, 255, 255, 249, 253, 253, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 244, 252, 255, 255, 255, 255, 255, 255, 255, 255, 234, 254, 254,
  255, 255, 255, 255, 255, 255, 255, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  246, 254, 255, 255, 255, 255, 255, 255, 255, 255, 239, 253, 254, 255, 255, 255, 255, 255, 255, 255,
  255, 254, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 248, 254, 255, 255, 255, 255, 255,
  255, 255, 255, 251, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255, 251, 254, 254, 255,
  255, 255, 255, 255, 255, 255, 255, 254, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 254,
  253, 255, 254, 255, 255, 255, 255, 255, 255, 250, 255, 254, 255, 254, 255, 255, 255, 255, 255, 255,
  254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 217, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 225, 252, 241, 253, 255,
  255, 254, 255, 255, 255, 255, 234, 250, 241, 250, 253, 255, 253, 254, 255, 255, 255, 255, 254, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 223, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 238,
  253, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 248, 254, 255, 255, 255, 255, 255, 255, 255,
  255, 249, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 247, 254, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 253, 254, 255,
  255, 255, 255, 255, 255, 255, 255, 252, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255,
  253, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 254, 253, 255, 255, 255, 255, 255, 255, 255, 255, 250, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 186, 251, 250, 255, 255, 255, 255, 255, 255, 255, 255, 234,
  251, 244, 254, 255, 255, 255, 255, 255, 255, 255, 251, 251, 243, 253, 254, 255, 254, 255, 255, 255,
  255, 255, 253, 254, 255, 255, 255, 255, 255, 255, 255, 255, 236, 253, 254, 255, 255, 255, 255, 255,
  255, 255, 255, 251, 253, 253, 254, 254, 255, 255, 255, 255, 255, 255, 255, 254, 254, 255, 255, 255,
  255, 255, 255, 255, 255, 254, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 254, 254,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 248, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 250, 254, 252, 254, 255, 255, 255, 255, 255, 255, 255, 248, 254, 249, 253, 255, 255,
  255, 255, 255, 255, 255, 255, 253, 253, 255, 255, 255, 255, 255, 255, 255, 255, 246, 253, 253, 255,
  255, 255, 255, 255, 255, 255, 255, 252, 254, 251, 254, 254, 255, 255, 255, 255, 255, 255, 255, 254,
  252, 255, 255, 255, 255, 255, 255, 255, 255, 248, 254, 253, 255, 255, 255, 255, 255, 255, 255, 255,
  253, 255, 254, 254, 255, 255, 255, 255, 255, 255, 255, 255, 251, 254, 255, 255, 255, 255, 255, 255,
  255, 255, 245, 251, 254, 255, 255, 255, 255, 255, 255, 255, 255, 253, 253, 254, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 251, 253, 255, 255, 255, 255, 255, 255, 255, 255, 252, 253, 254, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 252, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 249, 255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 254, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 253, 255, 255, 255, 255, 255, 255, 255,
  255, 250, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 254, 255, 255, 255, 255, 255,
  255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};
// Starting coefficient probabilities in the layout of Vp8Ctx::coef, because vp8_decode copies them
// there with one memcpy. The first index is the block kind as decode_mb uses it: 0 luma without
// its DC, 1 the Y2 block, 2 chroma, 3 luma with its DC.
static constexpr uint8_t kCoefDefault[1056] = {
  128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
  128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 253, 136, 254, 255, 228, 219, 128,
  128, 128, 128, 128, 189, 129, 242, 255, 227, 213, 255, 219, 128, 128, 128, 106, 126, 227, 252, 214,
  209, 255, 255, 128, 128, 128, 1, 98, 248, 255, 236, 226, 255, 255, 128, 128, 128, 181, 133, 238,
  254, 221, 234, 255, 154, 128, 128, 128, 78, 134, 202, 247, 198, 180, 255, 219, 128, 128, 128, 1,
  185, 249, 255, 243, 255, 128, 128, 128, 128, 128, 184, 150, 247, 255, 236, 224, 128, 128, 128, 128,
  128, 77, 110, 216, 255, 236, 230, 128, 128, 128, 128, 128, 1, 101, 251, 255, 241, 255, 128, 128,
  128, 128, 128, 170, 139, 241, 252, 236, 209, 255, 255, 128, 128, 128, 37, 116, 196, 243, 228, 255,
  255, 255, 128, 128, 128, 1, 204, 254, 255, 245, 255, 128, 128, 128, 128, 128, 207, 160, 250, 255,
  238, 128, 128, 128, 128, 128, 128, 102, 103, 231, 255, 211, 171, 128, 128, 128, 128, 128, 1, 152,
  252, 255, 240, 255, 128, 128, 128, 128, 128, 177, 135, 243, 255, 234, 225, 128, 128, 128, 128, 128,
  80, 129, 211, 255, 194, 224, 128, 128, 128, 128, 128, 1, 1, 255, 128, 128, 128, 128, 128, 128,
  128, 128, 246, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128, 255, 128, 128, 128, 128, 128, 128,
  128, 128, 128, 128, 198, 35, 237, 223, 193, 187, 162, 160, 145, 155, 62, 131, 45, 198, 221, 172,
  176, 220, 157, 252, 221, 1, 68, 47, 146, 208, 149, 167, 221, 162, 255, 223, 128, 1, 149, 241,
  255, 221, 224, 255, 255, 128, 128, 128, 184, 141, 234, 253, 222, 220, 255, 199, 128, 128, 128, 81,
  99, 181, 242, 176, 190, 249, 202, 255, 255, 128, 1, 129, 232, 253, 214, 197, 242, 196, 255, 255,
  128, 99, 121, 210, 250, 201, 198, 255, 202, 128, 128, 128, 23, 91, 163, 242, 170, 187, 247, 210,
  255, 255, 128, 1, 200, 246, 255, 234, 255, 128, 128, 128, 128, 128, 109, 178, 241, 255, 231, 245,
  255, 255, 128, 128, 128, 44, 130, 201, 253, 205, 192, 255, 255, 128, 128, 128, 1, 132, 239, 251,
  219, 209, 255, 165, 128, 128, 128, 94, 136, 225, 251, 218, 190, 255, 255, 128, 128, 128, 22, 100,
  174, 245, 186, 161, 255, 199, 128, 128, 128, 1, 182, 249, 255, 232, 235, 128, 128, 128, 128, 128,
  124, 143, 241, 255, 227, 234, 128, 128, 128, 128, 128, 35, 77, 181, 251, 193, 211, 255, 205, 128,
  128, 128, 1, 157, 247, 255, 236, 231, 255, 255, 128, 128, 128, 121, 141, 235, 255, 225, 227, 255,
  255, 128, 128, 128, 45, 99, 188, 251, 195, 217, 255, 224, 128, 128, 128, 1, 1, 251, 255, 213,
  255, 128, 128, 128, 128, 128, 203, 1, 248, 255, 255, 128, 128, 128, 128, 128, 128, 137, 1, 177,
  255, 224, 255, 128, 128, 128, 128, 128, 253, 9, 248, 251, 207, 208, 255, 192, 128, 128, 128, 175,
  13, 224, 243, 193, 185, 249, 198, 255, 255, 128, 73, 17, 171, 221, 161, 179, 236, 167, 255, 234,
  128, 1, 95, 247, 253, 212, 183, 255, 255, 128, 128, 128, 239, 90, 244, 250, 211, 209, 255, 255,
  128, 128, 128, 155, 77, 195, 248, 188, 195, 255, 255, 128, 128, 128, 1, 24, 239, 251, 218, 219,
  255, 205, 128, 128, 128, 201, 51, 219, 255, 196, 186, 128, 128, 128, 128, 128, 69, 46, 190, 239,
  201, 218, 255, 228, 128, 128, 128, 1, 191, 251, 255, 255, 128, 128, 128, 128, 128, 128, 223, 165,
  249, 255, 213, 255, 128, 128, 128, 128, 128, 141, 124, 248, 255, 255, 128, 128, 128, 128, 128, 128,
  1, 16, 248, 255, 255, 128, 128, 128, 128, 128, 128, 190, 36, 230, 255, 236, 255, 128, 128, 128,
  128, 128, 149, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128, 1, 226, 255, 128, 128, 128, 128,
  128, 128, 128, 128, 247, 192, 255, 128, 128, 128, 128, 128, 128, 128, 128, 240, 128, 255, 128, 128,
  128, 128, 128, 128, 128, 128, 1, 134, 252, 255, 255, 128, 128, 128, 128, 128, 128, 213, 62, 250,
  255, 255, 128, 128, 128, 128, 128, 128, 55, 93, 255, 128, 128, 128, 128, 128, 128, 128, 128, 128,
  128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
  128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 202, 24, 213, 235, 186, 191, 220, 160,
  240, 175, 255, 126, 38, 182, 232, 169, 184, 228, 174, 255, 187, 128, 61, 46, 138, 219, 151, 178,
  240, 170, 255, 216, 128, 1, 112, 230, 250, 199, 191, 247, 159, 255, 255, 128, 166, 109, 228, 252,
  211, 215, 255, 174, 128, 128, 128, 39, 77, 162, 232, 172, 180, 245, 178, 255, 255, 128, 1, 52,
  220, 246, 198, 199, 249, 220, 255, 255, 128, 124, 74, 191, 243, 183, 193, 250, 221, 255, 255, 128,
  24, 71, 130, 219, 154, 170, 243, 182, 255, 255, 128, 1, 182, 225, 249, 219, 240, 255, 224, 128,
  128, 128, 149, 150, 226, 252, 216, 205, 255, 171, 128, 128, 128, 28, 108, 170, 242, 183, 194, 254,
  223, 255, 255, 128, 1, 81, 230, 252, 204, 203, 255, 192, 128, 128, 128, 123, 102, 209, 247, 188,
  196, 255, 233, 128, 128, 128, 20, 95, 153, 243, 164, 173, 255, 203, 128, 128, 128, 1, 222, 248,
  255, 216, 213, 128, 128, 128, 128, 128, 168, 175, 246, 252, 235, 205, 255, 255, 128, 128, 128, 47,
  116, 215, 255, 211, 212, 255, 255, 128, 128, 128, 1, 121, 236, 253, 212, 214, 255, 255, 128, 128,
  128, 141, 84, 213, 252, 201, 202, 255, 219, 128, 128, 128, 42, 80, 160, 240, 162, 185, 255, 205,
  128, 128, 128, 1, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128, 244, 1, 255, 128, 128, 128,
  128, 128, 128, 128, 128, 238, 1, 255, 128, 128, 128, 128, 128, 128, 128, 128,
};
// DC step by quantiser index 0..127. read_quant clamps the index before each lookup, since a base
// plus a delta can leave the table at either end.
static constexpr int16_t kDcQ[128] = {
  4, 5, 6, 7, 8, 9, 10, 10, 11, 12, 13, 14, 15, 16, 17, 17, 18, 19, 20, 20,
  21, 21, 22, 22, 23, 23, 24, 25, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36,
  37, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 46, 47, 48, 49, 50, 51, 52, 53, 54,
  55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74,
  75, 76, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 93, 95, 96,
  98, 100, 101, 102, 104, 106, 108, 110, 112, 114, 116, 118, 122, 124, 126, 128, 130, 132, 134, 136,
  138, 140, 143, 145, 148, 151, 154, 157,
};
// AC step by the same index. It grows faster towards the end: index 127 gives 284 here against 157
// in kDcQ.
static constexpr int16_t kAcQ[128] = {
  4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
  24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43,
  44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 62, 64, 66, 68,
  70, 72, 74, 76, 78, 80, 82, 84, 86, 88, 90, 92, 94, 96, 98, 100, 102, 104, 106, 108,
  110, 112, 114, 116, 119, 122, 125, 128, 131, 134, 137, 140, 143, 146, 149, 152, 155, 158, 161, 164,
  167, 170, 173, 177, 181, 185, 189, 193, 197, 201, 205, 209, 213, 217, 221, 225, 229, 234, 239, 245,
  249, 254, 259, 264, 269, 274, 279, 284,
};

// Coded position to raster position in a 4x4 block: the third coefficient read, n = 2, lands at
// index 4, the start of the second row.
constexpr uint8_t kZigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Coefficient position to probability band, the first index into the table that read_coeffs is
// given. Positions 7 to 14 share band 6 with position 4.
constexpr uint8_t kBands[17] = {0, 1, 2, 3, 6, 4, 5, 6, 6, 6, 6, 6, 6, 6, 6, 7, 0};
// Probabilities of the extra bits of the large value classes, most significant bit first. The
// closing 0 ends the loop in read_coeffs, so no real entry may be 0.
constexpr uint8_t kCat3[] = {173, 148, 140, 0};
constexpr uint8_t kCat4[] = {176, 155, 140, 135, 0};
constexpr uint8_t kCat5[] = {180, 157, 141, 134, 130, 0};
constexpr uint8_t kCat6[] = {254, 254, 243, 230, 196, 177, 153, 140, 133, 130, 129, 0};
constexpr const uint8_t* kCatProb[4] = {kCat3, kCat4, kCat5, kCat6};
// Smallest value of each class. With 3, 4, 5 and 11 extra bits the ranges join up: 11..18, 19..34,
// 35..66 and 67..2114.
constexpr int kCatBase[4] = {11, 19, 35, 67};

// Sub-block modes; the whole-block modes share the first four numbers so that they double as contexts.
enum { B_DC = 0, B_TM, B_VE, B_HE, B_LD, B_RD, B_VR, B_VL, B_HD, B_HU };
// M_B means that each 4x4 block has a mode of its own. It is not stored as a context, because
// decode_mb then stores the sub-block modes themselves.
enum { M_DC = 0, M_TM = 1, M_V = 2, M_H = 3, M_B = 4 };

inline uint8_t clamp255(int v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v); }

// ---------------------------------------------------------------------------------------------------
// Boolean entropy decoder. `value` keeps the unread bits; the window compared with a split sits at bit
// position `bits`. Reading past the end supplies zeros.

struct BoolDec {
  // The next byte to load, not the next to decode: bytes already loaded into value lie behind it.
  const uint8_t* p;
  const uint8_t* end;
  uint64_t value;
  // The shift in bd_get can take this down to -7 at the lowest, so even a load of a single byte
  // brings it back to 0 or above.
  int bits;
  // Stays within 128..255 between calls, thanks to the shift at the end of bd_get.
  uint32_t range;
};

// Appends new bits below the unread ones. Seven bytes fit at once, because a refill happens with
// at most 7 unread bits left in value, and 56 + 7 stays below 64.
inline void bd_load(BoolDec* d) {
  if (d->end - d->p >= 7) {
    uint64_t v = 0;
    for (int i = 0; i < 7; i++) v = (v << 8) | d->p[i];
    d->p += 7;
    d->value = (d->value << 56) | v;
    d->bits += 56;
  } else if (d->p < d->end) {
    // The last six bytes or fewer go in one at a time, so nothing beyond end is read.
    d->value = (d->value << 8) | *d->p++;
    d->bits += 8;
  } else {
    // Shifting in zeros lets a cut partition decode on to its last macroblock; no error is
    // reported.
    d->value <<= 8;
    d->bits += 8;
  }
}

void bd_init(BoolDec* d, const uint8_t* p, const uint8_t* end) {
  d->p = p;
  d->end = end;
  d->value = 0;
  // At -8 the window still lacks its whole first byte. The load below raises this to 48 when seven
  // bytes are there, otherwise to 0.
  d->bits = -8;
  d->range = 255;
  bd_load(d);
}

// Decodes one bit; prob is the chance of a 0 in 256ths. With range 255 and prob 128 the split is 1
// + (254 * 128 >> 8) = 128: window values from 128 up decode as 1 and leave range 127, which the
// closing shift turns into 254.
inline int bd_get(BoolDec* d, int prob) {
  if (d->bits < 0) bd_load(d);
  // For a prob up to 255 the split lies in 1..range - 1, so range is not 0 after either outcome.
  // __builtin_clz below needs that, being undefined for 0.
  uint32_t split = 1 + (((d->range - 1) * (uint32_t)prob) >> 8);
  uint64_t big = (uint64_t)split << d->bits;
  int bit;
  if (d->value >= big) {
    d->range -= split;
    d->value -= big;
    bit = 1;
  } else {
    d->range = split;
    bit = 0;
  }
  // The shift that brings the top set bit of range back to bit 7. value itself is not shifted;
  // lowering bits moves the window down instead.
  int shift = 7 - (31 - __builtin_clz(d->range));
  d->range <<= shift;
  d->bits -= shift;
  return bit;
}

// Reads n bits, most significant first, each at even odds.
inline uint32_t bd_lit(BoolDec* d, int n) {
  uint32_t v = 0;
  while (n-- > 0) v = (v << 1) | (uint32_t)bd_get(d, 128);
  return v;
}

// An optional signed field: a presence flag, n bits of magnitude, a sign bit.
inline int bd_opt_signed(BoolDec* d, int n) {
  // An absent field reads as 0, so a segment value that is not sent is set to 0 rather than left
  // alone.
  if (!bd_get(d, 128)) return 0;
  int v = (int)bd_lit(d, n);
  return bd_get(d, 128) ? -v : v;
}

// ---------------------------------------------------------------------------------------------------
// VP8 decoder context.

struct SegQuant {
  // Index 0 serves coefficient position 0 and index 1 the later ones; read_coeffs chooses with n >
  // 0.
  int y1[2], y2[2], uv[2];  // DC and AC factors
};

struct FilterParam {
  // Fits a byte: the highest level gives 2 * 63 + 63 = 189, and filter_mb adds its 4 in an int.
  uint8_t limit;   // edge limit inside a macroblock, 0 = no filtering
  uint8_t ilevel;  // interior limit
  uint8_t hev;     // high-edge-variance threshold
};

// What filter_mb needs to know of a macroblock once its pixels are done. The array is allocated
// uncleared, so decode_mb has to set all three fields.
struct MbInfo {
  uint8_t seg;
  uint8_t is4x4;
  uint8_t inner;  // inner edges are filtered
};

// State of one frame. vp8_decode allocates it zeroed, and read_header relies on that: filter
// deltas and segment values that the stream does not send stay 0.
struct Vp8Ctx {
  int width, height, mbw, mbh;
  // Indexed by block kind, band, context and node of the token tree.
  uint8_t coef[4][8][3][11];
  int seg_enabled, seg_map_update, seg_absolute;
  int seg_quant[4], seg_filter[4];
  uint8_t seg_prob[3];
  int filter_type, filter_level, sharpness;
  int lf_delta_on;
  int ref_delta[4], mode_delta[4];
  int skip_on, skip_prob;
  SegQuant q[4];
  // Indexed by segment and by MbInfo::is4x4.
  FilterParam fp[4][2];
  // A power of two from 1 to 8, so decode_mb can choose a row's partition with a mask.
  int nparts;
  BoolDec part[8];
  BoolDec hdr;
  // contexts
  uint8_t* top_modes;  // 4 per macroblock column
  uint8_t* top_nz;     // 9 per macroblock column: 4 Y, 2 U, 2 V, Y2
  MbInfo* mbs;
  uint8_t* ybuf;
  uint8_t* ubuf;
  uint8_t* vbuf;
  // Row strides, equal to the plane widths in whole macroblocks. The planes have no border, so
  // decode_mb makes up the samples outside the picture.
  int ys, cs;
};

// Reads the header up to the filter deltas. The fields carry no markers, so every bit must be
// taken in this order, ignored ones included; vp8_decode goes on with the partition count from the
// same decoder.
void read_header(Vp8Ctx* c) {
  BoolDec* d = &c->hdr;
  bd_lit(d, 1);  // colour space
  bd_lit(d, 1);  // clamping type
  c->seg_enabled = (int)bd_lit(d, 1);
  c->seg_map_update = 0;
  c->seg_prob[0] = c->seg_prob[1] = c->seg_prob[2] = 255;
  if (c->seg_enabled) {
    c->seg_map_update = (int)bd_lit(d, 1);
    int feature_update = (int)bd_lit(d, 1);
    if (feature_update) {
      // Absolute values replace the frame's base quantiser and filter level, relative ones are
      // added to them; read_quant and setup_filter apply this.
      c->seg_absolute = (int)bd_lit(d, 1);
      for (int i = 0; i < 4; i++) c->seg_quant[i] = bd_opt_signed(d, 7);
      for (int i = 0; i < 4; i++) c->seg_filter[i] = bd_opt_signed(d, 6);
    }
    if (c->seg_map_update)
      for (int i = 0; i < 3; i++) c->seg_prob[i] = bd_lit(d, 1) ? (uint8_t)bd_lit(d, 8) : 255;
  }
  c->filter_type = (int)bd_lit(d, 1);
  c->filter_level = (int)bd_lit(d, 6);
  c->sharpness = (int)bd_lit(d, 3);
  c->lf_delta_on = (int)bd_lit(d, 1);
  // The second bit tells whether deltas follow. The parsing must match it exactly, because the
  // next header field starts right after the last delta.
  if (c->lf_delta_on && bd_lit(d, 1)) {
    for (int i = 0; i < 4; i++)
      if (bd_lit(d, 1)) {
        int v = (int)bd_lit(d, 6);
        c->ref_delta[i] = bd_lit(d, 1) ? -v : v;
      }
    for (int i = 0; i < 4; i++)
      if (bd_lit(d, 1)) {
        int v = (int)bd_lit(d, 6);
        c->mode_delta[i] = bd_lit(d, 1) ? -v : v;
      }
  }
}

inline int clampq(int v, int hi) { return v < 0 ? 0 : v > hi ? hi : v; }

// Derives the dequantisation factors of all four segments. With segments off the four entries are
// equal, and decode_mb uses entry 0.
void read_quant(Vp8Ctx* c) {
  BoolDec* d = &c->hdr;
  int base = (int)bd_lit(d, 7);
  int dy1dc = bd_opt_signed(d, 4);
  int dy2dc = bd_opt_signed(d, 4);
  int dy2ac = bd_opt_signed(d, 4);
  int duvdc = bd_opt_signed(d, 4);
  int duvac = bd_opt_signed(d, 4);
  for (int s = 0; s < 4; s++) {
    int q = base;
    // With base 60 and a segment value of -10, a relative frame uses index 50, while an absolute
    // one asks for -10, which clampq turns into 0.
    if (c->seg_enabled) q = c->seg_absolute ? c->seg_quant[s] : base + c->seg_quant[s];
    SegQuant* m = &c->q[s];
    m->y1[0] = kDcQ[clampq(q + dy1dc, 127)];
    m->y1[1] = kAcQ[clampq(q, 127)];
    m->y2[0] = kDcQ[clampq(q + dy2dc, 127)] * 2;
    // Multiplies by 1.55 in 16-bit fixed point, 101581 / 65536. The smallest AC step, 4, becomes
    // 6, which the next line raises to the floor of 8.
    m->y2[1] = (kAcQ[clampq(q + dy2ac, 127)] * 101581) >> 16;
    if (m->y2[1] < 8) m->y2[1] = 8;
    // The chroma DC index stops at 117, so this step does not exceed 132.
    m->uv[0] = kDcQ[clampq(q + duvdc, 117)];
    m->uv[1] = kAcQ[clampq(q + duvac, 127)];
  }
}

// Works out the filter limits for each segment and prediction kind. It has to run after
// read_header, whose level, sharpness, deltas and segment values it combines.
void setup_filter(Vp8Ctx* c) {
  for (int s = 0; s < 4; s++) {
    int base = c->filter_level;
    if (c->seg_enabled) base = c->seg_absolute ? c->seg_filter[s] : base + c->seg_filter[s];
    for (int i4 = 0; i4 < 2; i4++) {
      int level = base;
      if (c->lf_delta_on) {
        // A key frame has one kind of reference, hence entry 0; the mode delta is added for
        // macroblocks with 4x4 prediction alone.
        level += c->ref_delta[0];
        if (i4) level += c->mode_delta[0];
      }
      level = level < 0 ? 0 : level > 63 ? 63 : level;
      FilterParam* f = &c->fp[s][i4];
      if (level <= 0) {
        // A limit of 0 is the signal on which filter_mb leaves the macroblock alone.
        f->limit = 0;
        f->ilevel = 0;
        f->hev = 0;
        continue;
      }
      int il = level;
      // Sharpness lowers the interior limit. Level 32 with sharpness 5 gives 32 >> 2 = 8, then the
      // cap 9 - 5 = 4, and so an edge limit of 2 * 32 + 4 = 68.
      if (c->sharpness > 0) {
        il >>= (c->sharpness > 4) ? 2 : 1;
        if (il > 9 - c->sharpness) il = 9 - c->sharpness;
      }
      // Level 1 with any sharpness shifts down to 0 and is lifted back to 1 here.
      if (il < 1) il = 1;
      f->ilevel = (uint8_t)il;
      f->limit = (uint8_t)(2 * level + il);
      f->hev = (uint8_t)(level >= 40 ? 2 : level > 14 ? 1 : 0);
    }
  }
}

// Reads the tokens of one 4x4 block into out (dequantised, raster order). Returns the position after the
// last token that was not a zero, or 16.
int read_coeffs(BoolDec* bd, const uint8_t (*prob)[3][11], int ctx, int first, const int* dq, int16_t* out) {
  // A local copy of the decoder stays in registers: stores to out cannot touch it.
  BoolDec local = *bd;
  BoolDec* d = &local;
  int n = first;
  int result = 16;
  // ctx, 0 to 2, counts the upper and left neighbour blocks that had tokens. For later positions
  // the previous token takes its place: 0 after a zero, 1 after a one, 2 after anything larger.
  const uint8_t* p = prob[kBands[n]][ctx];
  while (n < 16) {
    // The end-of-block test is made at the start and after a non-zero value. The loop below leaves
    // it out after a zero, since the format does not end a block there.
    if (!bd_get(d, p[0])) {
      result = n;
      break;
    }
    bool end = false;
    while (!bd_get(d, p[1])) {
      // A run of zeros that reaches position 16 leaves result at 16, so the caller treats the
      // block as a full one.
      if (++n == 16) {
        end = true;
        break;
      }
      p = prob[kBands[n]][0];
    }
    if (end) break;
    int v, nctx;
    if (!bd_get(d, p[2])) {
      v = 1;
      nctx = 1;
    } else {
      if (!bd_get(d, p[3])) {
        if (!bd_get(d, p[4]))
          v = 2;
        else
          v = 3 + bd_get(d, p[5]);
      } else if (!bd_get(d, p[6])) {
        // One bit gives 5..6, two bits give 7..10. The probabilities 159, 165 and 145 are fixed
        // and not part of the frame's tables.
        if (!bd_get(d, p[7]))
          v = 5 + bd_get(d, 159);
        else {
          v = 7 + 2 * bd_get(d, 165);
          v += bd_get(d, 145);
        }
      } else {
        // Two bits choose among the four large classes. Class 1 with the extra bits 0110 gives 6 +
        // 19 = 25.
        int b1 = bd_get(d, p[8]);
        int b0 = bd_get(d, p[9 + b1]);
        int cat = 2 * b1 + b0;
        v = 0;
        for (const uint8_t* t = kCatProb[cat]; *t; t++) v = 2 * v + bd_get(d, *t);
        v += kCatBase[cat];
      }
      nctx = 2;
    }
    int s = bd_get(d, 128) ? -v : v;
    // Only non-zero values are stored, so the caller must pass a cleared block.
    out[kZigzag[n]] = (int16_t)(s * dq[n > 0]);
    if (++n == 16) break;
    p = prob[kBands[n]][nctx];
  }
  *bd = local;
  // A block that starts at position 1 and ends at once returns 1, not 0, which is why decode_mb
  // compares the result with first.
  return result;
}

// Inverse Walsh-Hadamard transform of the Y2 block. The sixteen results go 16 apart, into the DC
// slots of the luma blocks in decode_mb's coefficient array, so this has to run before those
// blocks are classified and added.
void inv_wht(const int16_t* in, int16_t* out) {
  int t[16];
  for (int i = 0; i < 4; i++) {
    int a1 = in[i] + in[12 + i];
    int b1 = in[4 + i] + in[8 + i];
    int c1 = in[4 + i] - in[8 + i];
    int d1 = in[i] - in[12 + i];
    t[i] = a1 + b1;
    t[4 + i] = c1 + d1;
    t[8 + i] = a1 - b1;
    t[12 + i] = d1 - c1;
  }
  for (int i = 0; i < 4; i++) {
    const int* r = t + 4 * i;
    int a1 = r[0] + r[3];
    int b1 = r[1] + r[2];
    int c1 = r[1] - r[2];
    int d1 = r[0] - r[3];
    // Adds 3 before dividing by 8. The shortcut for a lone DC in decode_mb rounds the same way, so
    // both routes agree.
    out[16 * (4 * i + 0)] = (int16_t)((a1 + b1 + 3) >> 3);
    out[16 * (4 * i + 1)] = (int16_t)((c1 + d1 + 3) >> 3);
    out[16 * (4 * i + 2)] = (int16_t)((a1 - b1 + 3) >> 3);
    out[16 * (4 * i + 3)] = (int16_t)((d1 - c1 + 3) >> 3);
  }
}

// Products wrap in unsigned 32 bits: the same as plain products for every real stream, and defined for the
// hostile coefficients that push intermediate sums past what a signed product may hold.
inline int mul1(int a) { return a + ((int32_t)((uint32_t)a * 20091u) >> 16); }
inline int mul2(int a) { return (int32_t)((uint32_t)a * 35468u) >> 16; }

// Inverse DCT of one block added to the prediction in place.
void idct_add(const int16_t* in, uint8_t* dst, int stride) {
  int t[16];
  // Columns first, without rounding; then rows, divided by 8 with 4 added. Swapping the passes
  // would move the truncation inside mul1 and mul2 and change some pixels.
  for (int i = 0; i < 4; i++) {
    int a1 = in[i] + in[8 + i];
    int b1 = in[i] - in[8 + i];
    int c1 = mul2(in[4 + i]) - mul1(in[12 + i]);
    int d1 = mul1(in[4 + i]) + mul2(in[12 + i]);
    t[i] = a1 + d1;
    t[12 + i] = a1 - d1;
    t[4 + i] = b1 + c1;
    t[8 + i] = b1 - c1;
  }
  for (int i = 0; i < 4; i++) {
    const int* r = t + 4 * i;
    int a1 = r[0] + r[2];
    int b1 = r[0] - r[2];
    int c1 = mul2(r[1]) - mul1(r[3]);
    int d1 = mul1(r[1]) + mul2(r[3]);
    uint8_t* o = dst + i * stride;
    o[0] = clamp255(o[0] + ((a1 + d1 + 4) >> 3));
    o[3] = clamp255(o[3] + ((a1 - d1 + 4) >> 3));
    o[1] = clamp255(o[1] + ((b1 + c1 + 4) >> 3));
    o[2] = clamp255(o[2] + ((b1 - c1 + 4) >> 3));
  }
}

// Equals idct_add when only position 0 is set, where every output is (dc + 4) >> 3. A dc of 20
// adds 3 to all sixteen pixels.
void dc_add(int dc, uint8_t* dst, int stride) {
  int v = (dc + 4) >> 3;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) dst[y * stride + x] = clamp255(dst[y * stride + x] + v);
}

// Adds a block's residual by its kind: 0 nothing, 1 only the DC, 2 the whole transform.
inline void add_block(const int16_t* in, int kind, uint8_t* dst, int stride) {
  if (kind == 2)
    idct_add(in, dst, stride);
  else if (kind == 1)
    dc_add(in[0], dst, stride);
}

// Weights 1, 2, 1 with rounding: 10, 11, 11 gives (10 + 22 + 11 + 2) >> 2 = 11.
inline uint8_t avg3(int a, int b, int c) { return (uint8_t)((a + 2 * b + c + 2) >> 2); }
inline uint8_t avg2(int a, int b) { return (uint8_t)((a + b + 1) >> 1); }

// Whole-block prediction of an n x n block (16 luma, 8 chroma). top[-1] is the corner.
void predict_block(uint8_t* dst, int stride, int n, int mode, const uint8_t* top, const uint8_t* left,
                   bool has_top, bool has_left) {
  // For the average of both sides, 2 * n samples: division by 32 or by 16.
  int shift = n == 16 ? 5 : 4;
  switch (mode) {
    case M_DC: {
      int v;
      // DC prediction leaves out a side that lies outside the picture, although decode_mb has put
      // fill values there; the other modes do use those fill values.
      if (has_top && has_left) {
        int s = 0;
        for (int i = 0; i < n; i++) s += top[i] + left[i];
        v = (s + (n)) >> shift;
      } else if (has_top) {
        int s = 0;
        for (int i = 0; i < n; i++) s += top[i];
        v = (s + n / 2) >> (shift - 1);
      } else if (has_left) {
        int s = 0;
        for (int i = 0; i < n; i++) s += left[i];
        v = (s + n / 2) >> (shift - 1);
      } else {
        // Only the first macroblock of the picture has neither side.
        v = 128;
      }
      for (int y = 0; y < n; y++) memset(dst + y * stride, v, n);
      break;
    }
    case M_V:
      for (int y = 0; y < n; y++) memcpy(dst + y * stride, top, n);
      break;
    case M_H:
      for (int y = 0; y < n; y++) memset(dst + y * stride, left[y], n);
      break;
    default: {  // TM
      // Each pixel is left + top - corner. Left 200, top 100 and corner 40 make 260, which is
      // limited to 255.
      int p = top[-1];
      for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) dst[y * stride + x] = clamp255(left[y] + top[x] - p);
      break;
    }
  }
}

// 4x4 prediction; A[-1] is the corner, A[0..7] above and above-right, L[0..3] left.
void predict_sub(uint8_t* dst, int s, int mode, const uint8_t* A, const uint8_t* L) {
  // The edge as one line, from the bottom of the left side over the corner at E[4] to the fourth
  // sample above, so the diagonal modes can cross the corner without a special case.
  uint8_t E[9] = {L[3], L[2], L[1], L[0], A[-1], A[0], A[1], A[2], A[3]};
  auto B = [&](int r, int c) -> uint8_t& { return dst[r * s + c]; };
  switch (mode) {
    case B_DC: {
      // Starting at 4 rounds the division of the eight samples' sum by 8.
      int v = 4;
      for (int i = 0; i < 4; i++) v += A[i] + L[i];
      v >>= 3;
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) B(r, c) = (uint8_t)v;
      break;
    }
    case B_TM:
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) B(r, c) = clamp255(L[r] + A[c] - A[-1]);
      break;
    case B_VE:
      for (int c = 0; c < 4; c++) {
        // Unlike M_V, which copies the row above, this mode smooths it first and so also needs the
        // corner and A[4].
        uint8_t v = avg3(A[c - 1], A[c], A[c + 1]);
        B(0, c) = B(1, c) = B(2, c) = B(3, c) = v;
      }
      break;
    case B_HE: {
      // The last row has nothing below L[3] and counts it twice.
      uint8_t r0 = avg3(A[-1], L[0], L[1]), r1 = avg3(L[0], L[1], L[2]), r2 = avg3(L[1], L[2], L[3]),
              r3 = avg3(L[2], L[3], L[3]);
      for (int c = 0; c < 4; c++) {
        B(0, c) = r0;
        B(1, c) = r1;
        B(2, c) = r2;
        B(3, c) = r3;
      }
      break;
    }
    case B_LD:
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
          int i = r + c;
          // Pixels with equal r + c share a value. The last one, i = 6, would need A[8], so A[7]
          // is counted twice.
          B(r, c) = i < 6 ? avg3(A[i], A[i + 1], A[i + 2]) : avg3(A[6], A[7], A[7]);
        }
      break;
    case B_RD:
      for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
          // i is the centre of the smoothing on the edge line: 4, the corner, on the main
          // diagonal, 1 at the bottom left and 7 at the top right.
          int i = 4 - r + c;
          B(r, c) = avg3(E[i - 1], E[i], E[i + 1]);
        }
      break;
    case B_VR:
      // Rows 2 and 3 repeat rows 0 and 1 one pixel further right; their first column comes from
      // further down the edge line.
      B(3, 0) = avg3(E[1], E[2], E[3]);
      B(2, 0) = avg3(E[2], E[3], E[4]);
      B(3, 1) = B(1, 0) = avg3(E[3], E[4], E[5]);
      B(2, 1) = B(0, 0) = avg2(E[4], E[5]);
      B(3, 2) = B(1, 1) = avg3(E[4], E[5], E[6]);
      B(2, 2) = B(0, 1) = avg2(E[5], E[6]);
      B(3, 3) = B(1, 2) = avg3(E[5], E[6], E[7]);
      B(2, 3) = B(0, 2) = avg2(E[6], E[7]);
      B(1, 3) = avg3(E[6], E[7], E[8]);
      B(0, 3) = avg2(E[7], E[8]);
      break;
    case B_VL:
      // Leans the other way and reads only samples above. Rows 2 and 3 repeat rows 0 and 1 one
      // pixel further left, so their last column has no source and gets formulas of its own.
      B(0, 0) = avg2(A[0], A[1]);
      B(1, 0) = avg3(A[0], A[1], A[2]);
      B(2, 0) = B(0, 1) = avg2(A[1], A[2]);
      B(1, 1) = B(3, 0) = avg3(A[1], A[2], A[3]);
      B(2, 1) = B(0, 2) = avg2(A[2], A[3]);
      B(3, 1) = B(1, 2) = avg3(A[2], A[3], A[4]);
      B(2, 2) = B(0, 3) = avg2(A[3], A[4]);
      B(3, 2) = B(1, 3) = avg3(A[3], A[4], A[5]);
      B(2, 3) = avg3(A[4], A[5], A[6]);
      B(3, 3) = avg3(A[5], A[6], A[7]);
      break;
    case B_HD:
      // Each row repeats the one above it two pixels further right, and its two new pixels come
      // from further down the left side.
      B(3, 0) = avg2(E[0], E[1]);
      B(3, 1) = avg3(E[0], E[1], E[2]);
      B(2, 0) = B(3, 2) = avg2(E[1], E[2]);
      B(2, 1) = B(3, 3) = avg3(E[1], E[2], E[3]);
      B(2, 2) = B(1, 0) = avg2(E[2], E[3]);
      B(2, 3) = B(1, 1) = avg3(E[2], E[3], E[4]);
      B(1, 2) = B(0, 0) = avg2(E[3], E[4]);
      B(1, 3) = B(0, 1) = avg3(E[3], E[4], E[5]);
      B(0, 2) = avg3(E[4], E[5], E[6]);
      B(0, 3) = avg3(E[5], E[6], E[7]);
      break;
    default:  // HU
      // Reads the left side alone; where the direction runs past L[3], the rest is filled with
      // L[3].
      B(0, 0) = avg2(L[0], L[1]);
      B(0, 1) = avg3(L[0], L[1], L[2]);
      B(0, 2) = B(1, 0) = avg2(L[1], L[2]);
      B(0, 3) = B(1, 1) = avg3(L[1], L[2], L[3]);
      B(1, 2) = B(2, 0) = avg2(L[2], L[3]);
      B(1, 3) = B(2, 1) = avg3(L[2], L[3], L[3]);
      B(2, 2) = B(2, 3) = B(3, 0) = B(3, 1) = B(3, 2) = B(3, 3) = L[3];
      break;
  }
}

// Walks the mode tree with nine probabilities chosen by the modes above and to the left. The tests
// follow the stream's tree, not the order of the enum: B_LD comes after B_RD and B_VR.
int read_bmode(BoolDec* d, const uint8_t* p) {
  if (!bd_get(d, p[0])) return B_DC;
  if (!bd_get(d, p[1])) return B_TM;
  if (!bd_get(d, p[2])) return B_VE;
  if (!bd_get(d, p[3])) {
    if (!bd_get(d, p[4])) return B_HE;
    return bd_get(d, p[5]) ? B_VR : B_RD;
  }
  if (!bd_get(d, p[6])) return B_LD;
  if (!bd_get(d, p[7])) return B_VL;
  return bd_get(d, p[8]) ? B_HU : B_HD;
}

// Decodes one macroblock: modes from the first partition, tokens from its row's partition, prediction and
// reconstruction straight into the planes (which hold unfiltered pixels until the filter pass).
void decode_mb(Vp8Ctx* c, int mbx, int mby, uint8_t* left_modes, uint8_t* left_nz) {
  BoolDec* d = &c->hdr;
  MbInfo* mb = &c->mbs[mby * c->mbw + mbx];
  int seg = 0;
  // The first bit picks the pair 0..1 or 2..3, the second the member. Without a map each
  // macroblock belongs to segment 0.
  if (c->seg_map_update) seg = !bd_get(d, c->seg_prob[0]) ? bd_get(d, c->seg_prob[1]) : 2 + bd_get(d, c->seg_prob[2]);
  // A set flag means that the token partition holds nothing for this macroblock, so its decoder
  // must not be advanced.
  int skip = c->skip_on ? bd_get(d, c->skip_prob) : 0;
  int ymode;
  uint8_t bmodes[16];
  uint8_t* tm = c->top_modes + 4 * mbx;
  if (!bd_get(d, 145)) {
    ymode = M_B;
    for (int by = 0; by < 4; by++) {
      int l = left_modes[by];
      for (int bx = 0; bx < 4; bx++) {
        // tm holds the modes above and l the mode to the left; the new mode replaces both, so the
        // blocks to the right and below see it. Above 2 and left 3 start at (2 * 10 + 3) * 9 =
        // 207.
        int m = read_bmode(d, kBmodeProb + (tm[bx] * 10 + l) * 9);
        bmodes[by * 4 + bx] = (uint8_t)m;
        tm[bx] = (uint8_t)m;
        l = m;
      }
      left_modes[by] = (uint8_t)l;
    }
  } else {
    if (!bd_get(d, 156))
      ymode = bd_get(d, 163) ? M_V : M_DC;
    else
      ymode = bd_get(d, 128) ? M_TM : M_H;
    // A whole-block mode is recorded as if each sub-block along the edges had it, because a later
    // macroblock with 4x4 modes uses these entries as contexts.
    memset(tm, ymode, 4);
    memset(left_modes, ymode, 4);
  }
  int uvmode = !bd_get(d, 142) ? M_DC : !bd_get(d, 114) ? M_V : bd_get(d, 183) ? M_TM : M_H;

  mb->seg = (uint8_t)seg;
  mb->is4x4 = ymode == M_B;

  // Residuals.
  alignas(16) int16_t coef[24 * 16];
  uint8_t kind[24];  // per block: 0 empty, 1 DC only, 2 full
  // Blocks 0..15 are luma, then four U from coefficient 256 and four V from 320. The clearing is
  // needed because read_coeffs writes non-zero values only.
  memset(coef, 0, sizeof(coef));
  memset(kind, 0, sizeof(kind));
  uint8_t* tnz = c->top_nz + 9 * mbx;
  bool any = false;
  if (!skip) {
    // Rows take the partitions in turn: with four, rows 0, 4 and 8 use the first. Each decoder
    // carries on where the previous row of its partition stopped, so rows must be decoded in
    // order.
    BoolDec* t = &c->part[mby & (c->nparts - 1)];
    const SegQuant* q = &c->q[seg];
    int first = 0;
    const uint8_t(*yprob)[3][11] = c->coef[3];
    if (ymode != M_B) {
      int16_t dc[16] = {0};
      // With a whole-block mode the sixteen luma DC values form a block of their own, the Y2
      // block, whose context lives in slot 8.
      int n = read_coeffs(t, c->coef[1], tnz[8] + left_nz[8], 0, q->y2, dc);
      tnz[8] = left_nz[8] = n > 0;
      if (n > 1) {
        inv_wht(dc, coef);
      } else {
        // With at most position 0 present, inv_wht would give this same value sixteen times.
        int16_t v = (int16_t)((dc[0] + 3) >> 3);
        for (int i = 0; i < 16; i++) coef[16 * i] = v;
      }
      // The DC slots are filled already, so the luma blocks begin at position 1 and use the
      // probabilities of that kind.
      first = 1;
      yprob = c->coef[0];
    }
    for (int by = 0; by < 4; by++)
      for (int bx = 0; bx < 4; bx++) {
        int16_t* b = coef + 16 * (by * 4 + bx);
        int n = read_coeffs(t, yprob, tnz[bx] + left_nz[by], first, q->y1, b);
        // With first = 1 a block that ends at once counts as empty for its neighbours, even if
        // inv_wht gave it a DC.
        int nz = n > first;
        tnz[bx] = left_nz[by] = (uint8_t)nz;
        // A result above 1 means that AC positions may be set. Otherwise the DC alone decides,
        // whether read here or left by inv_wht.
        kind[by * 4 + bx] = (uint8_t)(n > 1 ? 2 : b[0] ? 1 : 0);
        if (n > 1 || b[0]) any = true;
      }
    for (int p = 0; p < 2; p++)
      for (int by = 0; by < 2; by++)
        for (int bx = 0; bx < 2; bx++) {
          // The contexts for U are slots 4 and 5, those for V slots 6 and 7, in the top and left
          // arrays alike.
          int16_t* b = coef + 256 + 64 * p + 16 * (by * 2 + bx);
          int n = read_coeffs(t, c->coef[2], tnz[4 + 2 * p + bx] + left_nz[4 + 2 * p + by], 0, q->uv, b);
          tnz[4 + 2 * p + bx] = left_nz[4 + 2 * p + by] = n > 0;
          kind[16 + 4 * p + by * 2 + bx] = (uint8_t)(n > 1 ? 2 : b[0] ? 1 : 0);
          if (n > 0) any = true;
        }
  } else {
    // A skipped macroblock counts as empty for its neighbours. With M_B there is no Y2 block, so
    // slot 8 keeps the state of the last macroblock that had one.
    for (int i = 0; i < 8; i++) tnz[i] = left_nz[i] = 0;
    if (ymode != M_B) tnz[8] = left_nz[8] = 0;
  }
  // Inner edges stay unfiltered only where one prediction covers the whole macroblock and no
  // residual was found.
  mb->inner = (uint8_t)(mb->is4x4 || any);

  // Luma.
  int ys = c->ys;
  uint8_t* yd = c->ybuf + (mby * 16) * ys + mbx * 16;
  // The corner, sixteen samples above and four above to the right, gathered here because the
  // planes have no border to read from.
  uint8_t topb[1 + 16 + 4];
  uint8_t leftb[16];
  uint8_t* top = topb + 1;
  if (mby > 0) {
    const uint8_t* above = yd - ys;
    // Outside the picture the left side reads as 129 and the row above as 127. The corner follows
    // the row above in the first macroblock row and the left side in the first column below it.
    top[-1] = mbx > 0 ? above[-1] : 129;
    memcpy(top, above, 16);
    // The last column has no macroblock above to the right and repeats its last sample above
    // instead.
    if (mbx < c->mbw - 1)
      memcpy(top + 16, above + 16, 4);
    else
      memset(top + 16, above[15], 4);
  } else {
    memset(topb, 127, sizeof(topb));
  }
  for (int i = 0; i < 16; i++) leftb[i] = mbx > 0 ? yd[i * ys - 1] : 129;
  if (ymode == M_B) {
    for (int by = 0; by < 4; by++)
      for (int bx = 0; bx < 4; bx++) {
        uint8_t A[9];  // A[0] is the corner
        uint8_t L[4];
        uint8_t* dst = yd + by * 4 * ys + bx * 4;
        if (by == 0) {
          memcpy(A, top + 4 * bx - 1, 9);
        } else {
          A[0] = bx > 0 ? dst[-ys - 1] : leftb[4 * by - 1];
          memcpy(A + 1, dst - ys, 4);
          // Samples above to the right come from the sub-blocks just decoded. In the right column
          // they would belong to a macroblock not decoded yet, so rows 1 to 3 reuse the four
          // samples from above the macroblock.
          if (bx < 3)
            memcpy(A + 5, dst - ys + 4, 4);
          else
            memcpy(A + 5, top + 16, 4);
        }
        for (int i = 0; i < 4; i++) L[i] = bx > 0 ? dst[i * ys - 1] : leftb[4 * by + i];
        predict_sub(dst, ys, bmodes[by * 4 + bx], A + 1, L);
        // The residual goes in at once, because the next sub-block predicts from these finished
        // pixels.
        add_block(coef + 16 * (by * 4 + bx), kind[by * 4 + bx], dst, ys);
      }
  } else {
    predict_block(yd, ys, 16, ymode, top, leftb, mby > 0, mbx > 0);
    // Here the residuals can wait until all 256 pixels are predicted, as the prediction reads only
    // samples outside the macroblock.
    for (int i = 0; i < 16; i++) add_block(coef + 16 * i, kind[i], yd + (i >> 2) * 4 * ys + (i & 3) * 4, ys);
  }

  // Chroma.
  int cs = c->cs;
  for (int p = 0; p < 2; p++) {
    uint8_t* cd = (p ? c->vbuf : c->ubuf) + (mby * 8) * cs + mbx * 8;
    uint8_t ct[9];
    uint8_t cl[8];
    if (mby > 0) {
      ct[0] = mbx > 0 ? cd[-cs - 1] : 129;
      memcpy(ct + 1, cd - cs, 8);
    } else {
      memset(ct, 127, 9);
    }
    for (int i = 0; i < 8; i++) cl[i] = mbx > 0 ? cd[i * cs - 1] : 129;
    predict_block(cd, cs, 8, uvmode, ct + 1, cl, mby > 0, mbx > 0);
    for (int i = 0; i < 4; i++)
      add_block(coef + 256 + 64 * p + 16 * i, kind[16 + 4 * p + i], cd + (i >> 1) * 4 * cs + (i & 1) * 4, cs);
  }
}

// ---------------------------------------------------------------------------------------------------
// Loop filters, eight edge positions at a time in 16-bit lanes (the compiler maps these onto the
// processor's vector unit where there is one). A horizontal edge has its positions side by side in the
// rows above and below it; a vertical edge is transposed into a small buffer first. Every lane computes
// all variants of the filter and keeps the one that applies.

typedef int16_t v8 __attribute__((vector_size(16)));
typedef uint8_t b8 __attribute__((vector_size(8)));

inline v8 splat(int v) { return (v8){} + (int16_t)v; }
// memcpy needs no alignment, and widening to 16 bits leaves room for differences and for products
// such as 27 * 128.
inline v8 ld8(const uint8_t* p) {
  b8 b;
  memcpy(&b, p, 8);
  return __builtin_convertvector(b, v8);
}
// Narrowing keeps the low byte, so lanes must be within 0..255 already: they are either loaded
// pixels or results of c255.
inline void st8(uint8_t* p, v8 v) {
  b8 b = __builtin_convertvector(v, b8);
  memcpy(p, &b, 8);
}
// m is -1 in negative lanes and 0 elsewhere, and (x ^ -1) + 1 is -x.
inline v8 vabs(v8 x) {
  v8 m = x >> 15;
  return (x ^ m) - m;
}
// Each lane of m must be all ones or all zeros, which is what vector comparisons deliver.
inline v8 vsel(v8 m, v8 a, v8 b) { return (a & m) | (b & ~m); }
inline v8 vclamp(v8 x, int lo, int hi) {
  v8 l = splat(lo), h = splat(hi);
  x = vsel(x < l, l, x);
  return vsel(x > h, h, x);
}
// Limits to the signed byte range at fixed points of the filter arithmetic. Merging or moving
// these calls would change results near the limits.
inline v8 sc8(v8 x) { return vclamp(x, -128, 127); }
inline v8 c255(v8 x) { return vclamp(x, 0, 255); }

// F_SIMPLE changes one pixel on each side of the edge, F_INNER up to two, F_MB up to three.
enum { F_SIMPLE = 0, F_MB = 1, F_INNER = 2 };

// r[0..7] are the rows p3, p2, p1, p0, q0, q1, q2, q3; off picks the eight positions.
template <int MODE>
void filter8(uint8_t* const* r, int off, int limit, int il, int ht) {
  v8 p1 = ld8(r[2] + off), p0 = ld8(r[3] + off), q0 = ld8(r[4] + off), q1 = ld8(r[5] + off);
  // Filters only where the step across the edge is small; a larger one is left as picture detail.
  // With p1, p0, q0, q1 = 98, 100, 110, 113 the measure is 2 * 10 + (15 >> 1) = 27.
  v8 mask = (splat(2) * vabs(p0 - q0) + (vabs(p1 - q1) >> 1)) <= splat(limit);
  v8 p2 = {}, q2 = {}, hv = splat(-1);
  if (MODE != F_SIMPLE) {
    v8 p3 = ld8(r[0] + off), q3 = ld8(r[7] + off);
    p2 = ld8(r[1] + off);
    q2 = ld8(r[6] + off);
    v8 I = splat(il);
    // The normal filters also need each step between neighbours, on both sides, to stay within the
    // interior limit.
    mask &= (vabs(p3 - p2) <= I) & (vabs(p2 - p1) <= I) & (vabs(p1 - p0) <= I) & (vabs(q3 - q2) <= I) &
            (vabs(q2 - q1) <= I) & (vabs(q1 - q0) <= I);
    v8 T = splat(ht);
    // Marks lanes where the pixels next to the edge already vary strongly; these get the short
    // correction of p0 and q0 alone.
    hv = (vabs(p1 - p0) > T) | (vabs(q1 - q0) > T);
  }
  v8 d = q0 - p0;
  // For 98, 100, 110, 113 this is -15 + 3 * 10 = 15. Then f1 = 19 >> 3 = 2 and f2 = 18 >> 3 = 2,
  // and the edge pixels become 102 and 108.
  v8 a = sc8(sc8(p1 - q1) + splat(3) * d);
  // The roundings differ: with a = 4, q0 moves by 1 and p0 by 0. Exchanging the 4 and the 3 would
  // change the output.
  v8 f1 = sc8(a + splat(4)) >> 3, f2 = sc8(a + splat(3)) >> 3;
  v8 np0 = c255(p0 + f2), nq0 = c255(q0 - f1);
  v8 np1 = p1, nq1 = q1, np2 = p2, nq2 = q2;
  if (MODE == F_MB) {
    // Spreads the correction over three pixels on each side with weights of 27, 18 and 9 in
    // 128ths: a = 30 gives 6, 4 and 2.
    v8 a27 = sc8((splat(27) * a + splat(63)) >> 7);
    v8 a18 = sc8((splat(18) * a + splat(63)) >> 7);
    v8 a9 = sc8((splat(9) * a + splat(63)) >> 7);
    np0 = vsel(hv, np0, c255(p0 + a27));
    nq0 = vsel(hv, nq0, c255(q0 - a27));
    np1 = vsel(hv, p1, c255(p1 + a18));
    nq1 = vsel(hv, q1, c255(q1 - a18));
    np2 = vsel(hv, p2, c255(p2 + a9));
    nq2 = vsel(hv, q2, c255(q2 - a9));
  } else if (MODE == F_INNER) {
    // In lanes without strong variation p1 - q1 stays out of the correction, and p1 and q1 move by
    // half of q0's step, rounded up.
    v8 b = sc8(splat(3) * d);
    v8 g1 = sc8(b + splat(4)) >> 3, g2 = sc8(b + splat(3)) >> 3;
    v8 a3 = (g1 + splat(1)) >> 1;
    np0 = vsel(hv, np0, c255(p0 + g2));
    nq0 = vsel(hv, nq0, c255(q0 - g1));
    np1 = vsel(hv, p1, c255(p1 + a3));
    nq1 = vsel(hv, q1, c255(q1 - a3));
  }
  // Lanes outside the mask write their old pixels back, so eight positions are stored without a
  // branch.
  st8(r[3] + off, vsel(mask, np0, p0));
  st8(r[4] + off, vsel(mask, nq0, q0));
  if (MODE != F_SIMPLE) {
    st8(r[2] + off, vsel(mask, np1, p1));
    st8(r[5] + off, vsel(mask, nq1, q1));
  }
  if (MODE == F_MB) {
    st8(r[1] + off, vsel(mask, np2, p2));
    st8(r[6] + off, vsel(mask, nq2, q2));
  }
}

// A horizontal edge of n (8 or 16) positions starting at p, the first row below the edge.
template <int MODE>
void hedge(uint8_t* p, int stride, int n, int limit, int il, int ht) {
  uint8_t* r[8];
  // r[4] is the row at p, so four rows on either side are touched. filter_mb therefore leaves out
  // edges on the picture's border.
  for (int k = 0; k < 8; k++) r[k] = p + (k - 4) * stride;
  for (int off = 0; off < n; off += 8) filter8<MODE>(r, off, limit, il, ht);
}

// A vertical edge of n rows starting at p, the first pixel right of the edge.
template <int MODE>
void vedge(uint8_t* p, int stride, int n, int limit, int il, int ht) {
  // Columns become rows here, so filter8 serves both directions. For n = 8 only the first half of
  // each row is filled and used.
  uint8_t t[8][16];
  for (int i = 0; i < n; i++) {
    const uint8_t* s = p + i * stride - 4;
    for (int k = 0; k < 8; k++) t[k][i] = s[k];
  }
  uint8_t* r[8];
  for (int k = 0; k < 8; k++) r[k] = t[k];
  for (int off = 0; off < n; off += 8) filter8<MODE>(r, off, limit, il, ht);
  for (int i = 0; i < n; i++) {
    uint8_t* s = p + i * stride - 4;
    for (int k = 0; k < 8; k++) s[k] = t[k][i];
  }
}

// Filters in the order left edge, inner vertical edges, top edge, inner horizontal edges. Each
// step reads pixels that earlier steps and earlier macroblocks changed, so neither this order nor
// the raster order of the calls may change.
void filter_mb(Vp8Ctx* c, int mbx, int mby) {
  const MbInfo* mb = &c->mbs[mby * c->mbw + mbx];
  const FilterParam* f = &c->fp[mb->seg][mb->is4x4];
  if (!f->limit) return;
  int ys = c->ys, cs = c->cs;
  uint8_t* y = c->ybuf + mby * 16 * ys + mbx * 16;
  int lim = f->limit, il = f->ilevel, ht = f->hev;
  // The simple filter works on luma alone; chroma stays as decoded.
  if (c->filter_type == 1) {
    // Edges between macroblocks get 4 more on the limit than inner edges, so larger steps are
    // still smoothed there.
    if (mbx > 0) vedge<F_SIMPLE>(y, ys, 16, lim + 4, il, ht);
    if (mb->inner)
      for (int i = 4; i < 16; i += 4) vedge<F_SIMPLE>(y + i, ys, 16, lim, il, ht);
    if (mby > 0) hedge<F_SIMPLE>(y, ys, 16, lim + 4, il, ht);
    if (mb->inner)
      for (int i = 4; i < 16; i += 4) hedge<F_SIMPLE>(y + i * ys, ys, 16, lim, il, ht);
    return;
  }
  uint8_t* u = c->ubuf + mby * 8 * cs + mbx * 8;
  uint8_t* v = c->vbuf + mby * 8 * cs + mbx * 8;
  if (mbx > 0) {
    vedge<F_MB>(y, ys, 16, lim + 4, il, ht);
    vedge<F_MB>(u, cs, 8, lim + 4, il, ht);
    vedge<F_MB>(v, cs, 8, lim + 4, il, ht);
  }
  if (mb->inner) {
    for (int i = 4; i < 16; i += 4) vedge<F_INNER>(y + i, ys, 16, lim, il, ht);
    // An 8 x 8 chroma block has a single inner edge, at 4.
    vedge<F_INNER>(u + 4, cs, 8, lim, il, ht);
    vedge<F_INNER>(v + 4, cs, 8, lim, il, ht);
  }
  if (mby > 0) {
    hedge<F_MB>(y, ys, 16, lim + 4, il, ht);
    hedge<F_MB>(u, cs, 8, lim + 4, il, ht);
    hedge<F_MB>(v, cs, 8, lim + 4, il, ht);
  }
  if (mb->inner) {
    for (int i = 4; i < 16; i += 4) hedge<F_INNER>(y + i * ys, ys, 16, lim, il, ht);
    hedge<F_INNER>(u + 4 * cs, cs, 8, lim, il, ht);
    hedge<F_INNER>(v + 4 * cs, cs, 8, lim, il, ht);
  }
}

}  // namespace

// Decodes one key frame into planes padded to whole macroblocks. Returns 1 and fills out, after
// which the caller frees out->y; on failure it releases what it allocated, leaves out untouched
// and returns 0.
int vp8_decode(Zone* z, const uint8_t* data, uint32_t len, Vp8Frame* out) {
  if (!data || len < 10) return 0;
  // Three bytes, lowest first: bit 0 marks an inter frame, and the bits from 5 up give the size of
  // the first partition.
  uint32_t tag = data[0] | (data[1] << 8) | (data[2] << 16);
  if (tag & 1) return 0;  // inter frame
  if (data[3] != 0x9d || data[4] != 0x01 || data[5] != 0x2a) return 0;
  // Fourteen bits of size; the two bits above them, a scaling hint for display, are dropped.
  int w = (data[6] | (data[7] << 8)) & 0x3fff;
  int h = (data[8] | (data[9] << 8)) & 0x3fff;
  if (!w || !h) return 0;
  if (!img_size_ok((uint64_t)w, (uint64_t)h)) return 0;
  uint32_t first = tag >> 5;
  // len is at least 10 here, so the subtraction cannot wrap. A first partition longer than the
  // data is refused, whereas short token partitions are accepted further down.
  if (first > len - 10) return 0;

  Vp8Ctx* c = (Vp8Ctx*)zone_calloc(z, 1, sizeof(Vp8Ctx));
  if (!c) return 0;
  c->width = w;
  c->height = h;
  // Rounds up to whole macroblocks: a width of 33 needs (33 + 15) >> 4 = 3.
  c->mbw = (w + 15) >> 4;
  c->mbh = (h + 15) >> 4;
  c->ys = c->mbw * 16;
  c->cs = c->mbw * 8;
  // Has to come before the update loop below, which replaces single entries.
  memcpy(c->coef, kCoefDefault, sizeof(c->coef));
  const uint8_t* end = data + len;
  const uint8_t* p1 = data + 10;
  bd_init(&c->hdr, p1, p1 + first);
  read_header(c);
  c->nparts = 1 << bd_lit(&c->hdr, 2);
  const uint8_t* pt = p1 + first;
  // Three bytes of size for each partition except the last.
  uint32_t table = 3u * (uint32_t)(c->nparts - 1);
  if ((uint32_t)(end - pt) < table) {
    zone_free(c);
    return 0;
  }
  // Every partition is cut at the end of the data; the last one takes what remains.
  const uint8_t* ps = pt + table;
  for (int i = 0; i < c->nparts; i++) {
    const uint8_t* pe = end;
    if (i < c->nparts - 1) {
      uint32_t sz = pt[3 * i] | (pt[3 * i + 1] << 8) | (pt[3 * i + 2] << 16);
      // Compares sizes instead of pointers, so an oversized sz does not form a pointer beyond the
      // data.
      pe = (uint32_t)(end - ps) < sz ? end : ps + sz;
    }
    // A partition may turn out empty; its decoder then supplies zeros.
    bd_init(&c->part[i], ps, pe);
    ps = pe;
  }
  // Has to stand exactly here, since the quantiser fields follow the partition count in the
  // header.
  read_quant(c);
  bd_lit(&c->hdr, 1);  // refresh entropy probabilities: nothing follows this frame
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 8; j++)
      for (int k = 0; k < 3; k++)
        for (int l = 0; l < 11; l++)
          if (bd_get(&c->hdr, kCoefUpdate[((i * 8 + j) * 3 + k) * 11 + l]))
            c->coef[i][j][k][l] = (uint8_t)bd_lit(&c->hdr, 8);
  c->skip_on = (int)bd_lit(&c->hdr, 1);
  c->skip_prob = c->skip_on ? (int)bd_lit(&c->hdr, 8) : 0;
  setup_filter(c);

  uint64_t ysz = (uint64_t)c->ys * c->mbh * 16;
  uint64_t csz = (uint64_t)c->cs * c->mbh * 8;
  uint8_t* planes = (uint8_t*)zone_alloc(z, ysz + 2 * csz);
  // One zeroed block holds both context arrays, 4 + 9 bytes for each column, so only top_modes is
  // freed. For the first row the zeros mean B_DC and no tokens above.
  c->top_modes = (uint8_t*)zone_calloc(z, (uint64_t)c->mbw, 4 + 9);
  c->mbs = (MbInfo*)zone_alloc(z, (uint64_t)c->mbw * c->mbh * sizeof(MbInfo));
  if (!planes || !c->top_modes || !c->mbs) {
    zone_free(planes);
    zone_free(c->top_modes);
    zone_free(c->mbs);
    zone_free(c);
    return 0;
  }
  c->top_nz = c->top_modes + 4 * c->mbw;
  c->ybuf = planes;
  c->ubuf = planes + ysz;
  c->vbuf = planes + ysz + csz;
  for (int mby = 0; mby < c->mbh; mby++) {
    // The left contexts start afresh on each row, again with B_DC and no tokens.
    uint8_t left_modes[4] = {0, 0, 0, 0};
    uint8_t left_nz[9] = {0};
    for (int mbx = 0; mbx < c->mbw; mbx++) decode_mb(c, mbx, mby, left_modes, left_nz);
  }
  // Runs after the whole frame is rebuilt, because decode_mb predicts from unfiltered pixels. A
  // frame level of 0 turns filtering off even if a segment has a level of its own.
  if (c->filter_level && !g_quick)
    for (int mby = 0; mby < c->mbh; mby++)
      for (int mbx = 0; mbx < c->mbw; mbx++) filter_mb(c, mbx, mby);

  out->width = w;
  out->height = h;
  out->mbw = c->mbw;
  out->mbh = c->mbh;
  out->ystride = c->ys;
  out->cstride = c->cs;
  // u and v point into the same block as y, so freeing y releases all three planes.
  out->y = c->ybuf;
  out->u = c->ubuf;
  out->v = c->vbuf;
  zone_free(c->top_modes);
  zone_free(c->mbs);
  zone_free(c);
  return 1;
}

// ---------------------------------------------------------------------------------------------------
// YUV 4:2:0 to RGBA.

namespace {

// (v * c) >> 8 for a byte v, as the high half of a 16-bit product, which vector units do in one step.
inline uint32_t mulhi8(uint32_t v, uint32_t c) { return ((v << 8) * c) >> 16; }

// s - k, or 0 below 0; then the 14-bit value limited to 16383 and brought to 8 bits.
inline uint8_t sat14(uint32_t s, uint32_t k) {
  // The sum and the offset arrive separately because s - k would wrap around in unsigned
  // arithmetic for dark pixels.
  uint32_t v = s > k ? s - k : 0;
  return (uint8_t)((v > 16383 ? 16383 : v) >> 6);
}

typedef uint16_t u16x8 __attribute__((vector_size(16)));
typedef uint32_t u32x8 __attribute__((vector_size(32)));
typedef uint8_t u8x8 __attribute__((vector_size(8)));
typedef uint8_t u8x16 __attribute__((vector_size(16)));

inline u16x8 vload8(const uint8_t* p) {
  u8x8 b;
  memcpy(&b, p, 8);
  return __builtin_convertvector(b, u16x8);
}
inline u16x8 vmulhi8(u16x8 v, uint32_t c) {
  // Widened to unsigned 32 bits first: the largest product, 65280 * 33050 = 2157504000, would not
  // fit a signed lane.
  u32x8 w = __builtin_convertvector(v << 8, u32x8) * c;
  return __builtin_convertvector(w >> 16, u16x8);
}
inline u8x8 vsat14(u16x8 s, u16x8 k) {
  u16x8 zero = {};
  u16x8 top = zero + (uint16_t)16383;
  u16x8 v = (s > k) ? s - k : zero;
  v = (v > top) ? top : v;
  return __builtin_convertvector(v >> 6, u8x8);
}

// One row from luma and per-pixel chroma: R = 19077 Y/256 + 26149 V/256 - 14234,
// G = 19077 Y/256 - 6419 U/256 - 13320 V/256 + 8708, B = 19077 Y/256 + 33050 U/256 - 17685, each product
// truncated, the sum limited to 0..16383 and shifted down by 6. All sums stay in 16 bits, so eight pixels
// go through 16-bit lanes at a time.
void convert_row(const uint8_t* yr, const uint8_t* ur, const uint8_t* vr, uint8_t* o, int w) {
  int x = 0;
  const u16x8 k0 = (u16x8){} + (uint16_t)14234, k2 = (u16x8){} + (uint16_t)17685;
  const u16x8 g0 = (u16x8){} + (uint16_t)8708;
  const u8x8 alpha = (u8x8){} + (uint8_t)255;
  for (; x + 8 <= w; x += 8) {
    u16x8 y = vload8(yr + x), u = vload8(ur + x), v = vload8(vr + x);
    // At luma 255 this is 19002; with the largest blue term, 32920, the sum is 51922 and still
    // below 65536. For Y 235 and V 128, red is 17512 + 13074 - 14234 = 16352, and 16352 >> 6 =
    // 255.
    u16x8 ty = vmulhi8(y, 19077);
    u8x8 r = vsat14(ty + vmulhi8(v, 26149), k0);
    u8x8 g = vsat14(ty + g0, vmulhi8(u, 6419) + vmulhi8(v, 13320));
    u8x8 b = vsat14(ty + vmulhi8(u, 33050), k2);
    u8x8 bz = b, az = alpha;
    // Interleaves red with green and blue with alpha, then 16-bit pairs of these, so the bytes end
    // up as R, G, B, A for eight pixels.
    u8x16 rg = __builtin_shufflevector(r, g, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    u8x16 ba = __builtin_shufflevector(bz, az, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    u16x8 rg16, ba16;
    memcpy(&rg16, &rg, 16);
    memcpy(&ba16, &ba, 16);
    u16x8 lo = __builtin_shufflevector(rg16, ba16, 0, 8, 1, 9, 2, 10, 3, 11);
    u16x8 hi = __builtin_shufflevector(rg16, ba16, 4, 12, 5, 13, 6, 14, 7, 15);
    memcpy(o + 4 * x, &lo, 16);
    memcpy(o + 4 * x + 16, &hi, 16);
  }
  // The last w % 8 pixels go through the same arithmetic, so they match what the vector loop would
  // give.
  for (; x < w; x++) {
    uint32_t y = yr[x], u = ur[x], v = vr[x];
    uint32_t ty = mulhi8(y, 19077);
    o[4 * x] = sat14(ty + mulhi8(v, 26149), 14234);
    o[4 * x + 1] = sat14(ty + 8708, mulhi8(u, 6419) + mulhi8(v, 13320));
    o[4 * x + 2] = sat14(ty + mulhi8(u, 33050), 17685);
    o[4 * x + 3] = 255;
  }
}

// Chroma blended vertically (3 x nearer + farther), with the row ends repeated one place outwards.
void blend_rows(const uint8_t* __restrict n, const uint8_t* __restrict f, uint16_t* __restrict b, int cw) {
  for (int i = 0; i < cw; i++) b[i] = (uint16_t)(3 * n[i] + f[i]);
  // b needs a writable place before its first and after its last sample; upsample reads both
  // without testing for the ends.
  b[-1] = b[0];
  b[cw] = b[cw - 1];
}

// Each blended sample gives two pixels, weighted 3:1 with its left and its right neighbour.
void upsample(const uint16_t* __restrict b, uint8_t* __restrict out, int cw) {
  for (int i = 0; i < cw; i++) {
    uint32_t c = 3u * b[i];
    // Together with blend_rows this weights the four nearest chroma samples 9, 3, 3 and 1; the 8
    // rounds the division by 16.
    uint32_t even = (c + b[i - 1] + 8) >> 4, odd = (c + b[i + 1] + 8) >> 4;
    uint16_t pair = (uint16_t)(even | odd << 8);  // both pixels in one store (little-endian byte order)
    memcpy(out + 2 * i, &pair, 2);
  }
}

// work holds 4 * (width + 8) bytes.
void yuv_to_rgba(const Vp8Frame* f, uint8_t* rgba, uint8_t* work) {
  int w = f->width, h = f->height;
  int cw = (w + 1) >> 1, chh = (h + 1) >> 1;
  // work holds two byte rows of w + 2, then two rows of 16-bit blends. The byte rows need the
  // spare room because upsample writes pairs, w + 1 bytes for an odd width.
  uint8_t* ru = work;
  uint8_t* rv = work + w + 2;
  // The byte offset 2 * (w + 2) + 2 is even, as 16-bit values need, and the final + 1 leaves the
  // place for bu[-1].
  uint16_t* bu = (uint16_t*)(work + 2 * (w + 2) + 2) + 1;  // blends with the row ends repeated
  uint16_t* bv = bu + cw + 2;
  for (int y = 0; y < h; y++) {
    const uint8_t* yr = f->y + y * f->ystride;
    uint8_t* o = rgba + (size_t)y * w * 4;
    // Quick mode repeats each chroma sample over 2 x 2 pixels and needs none of the blend rows.
    if (g_quick) {
      const uint8_t* ur = f->u + (y >> 1) * f->cstride;
      const uint8_t* vr = f->v + (y >> 1) * f->cstride;
      for (int x = 0; x < w; x++) {
        ru[x] = ur[x >> 1];
        rv[x] = vr[x >> 1];
      }
      convert_row(yr, ru, rv, o, w);
      continue;
    }
    // Row 5 has near 2 and far 3, row 4 has near 2 and far 1. At the top and bottom of the picture
    // far falls back to near.
    int near = y >> 1;
    int far = (y & 1) ? near + 1 : near - 1;
    if (far < 0) far = 0;
    if (far >= chh) far = chh - 1;
    const uint8_t* un = f->u + near * f->cstride;
    const uint8_t* uf = f->u + far * f->cstride;
    const uint8_t* vn = f->v + near * f->cstride;
    const uint8_t* vf = f->v + far * f->cstride;
    blend_rows(un, uf, bu, cw);
    blend_rows(vn, vf, bv, cw);
    upsample(bu, ru, cw);
    upsample(bv, rv, cw);
    convert_row(yr, ru, rv, o, w);
  }
}

// ---------------------------------------------------------------------------------------------------
// WebP lossless.

constexpr int kMaxCacheBits = 11;
// Upper bound on the code groups of one image; decode_stream refuses more, although a group number
// has 16 bits.
constexpr int kMaxGroups = 1000;
// The order in which the lengths of the code length code are sent. A stream may stop early, and
// the symbols not reached keep length 0.
constexpr uint8_t kClOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
// Offsets as {columns, rows} for distance codes 1..120. Code 1 is the pixel above, w back, and
// code 2 the one to the left, 1 back. With w = 100, code 4, {-1, 1}, lies 99 back: above and one
// to the right.
constexpr int8_t kDistMap[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7}};

// Bits are taken from the low end of acc. Filling stops above 56 bits, where another byte would
// not fit. Bits above nbits are 0, which read_sym relies on near the end of the data.
inline void br_fill(Vp8lReader* r) {
  while (r->nbits <= 56 && r->p < r->end) {
    r->acc |= (uint64_t)*r->p++ << r->nbits;
    r->nbits += 8;
  }
}

// Asking for more bits than are left sets eos, which is not cleared again. Emptying acc makes
// later reads give zeros, so callers can test eos after several reads.
inline void br_skip(Vp8lReader* r, int n) {
  if (r->nbits < n) {
    r->eos = 1;
    r->acc = 0;
    r->nbits = 0;
  } else {
    r->acc >>= n;
    r->nbits -= n;
  }
}

// The largest request is 18 bits, by prefix_value for symbol 39, so one refill is enough whenever
// the data lasts.
inline uint32_t br_bits(Vp8lReader* r, int n) {
  if (n == 0) return 0;
  if (r->nbits < n) br_fill(r);
  uint32_t v = (uint32_t)(r->acc & ((1ull << n) - 1));
  br_skip(r, n);
  return v;
}

// A canonical prefix code, filled by build_code and read by read_sym. sorted points into memory of
// the caller, which must live as long as the code.
struct PCode {
  int single;         // the symbol of a code with at most one used symbol, else -1
  uint16_t count[16];
  uint16_t* sorted;
  // A symbol must stay below 4096 to fit beside its length. The largest alphabet has 280 + 2048 =
  // 2328 symbols, from a colour cache of 11 bits.
  uint16_t fast[256];  // length * 4096 + symbol for codes of up to 8 bits, 0 otherwise
};

inline int read_sym(Vp8lReader* r, const PCode* c) {
  // A code with a single symbol takes no bits from the stream.
  if (c->single >= 0) return c->single;
  if (r->nbits < 15) br_fill(r);
  uint32_t e = c->fast[r->acc & 255];
  if (e) {
    br_skip(r, (int)(e >> 12));
    return (int)(e & 4095);
  }
  uint32_t bits = (uint32_t)r->acc;
  // firstc is the first code of the current length and index its place in sorted. With lengths 1,
  // 2, 2 and the bits 1, 0: at length 1 the code 1 is not below the count 1, so index becomes 1
  // and firstc 2; at length 2 the code is 2, and 2 - 2 = 0 selects sorted[1].
  int code = 0, firstc = 0, index = 0;
  for (int len = 1; len <= 15; len++) {
    code |= (bits >> (len - 1)) & 1;
    int cnt = c->count[len];
    if (code - firstc < cnt) {
      br_skip(r, len);
      return c->sorted[index + code - firstc];
    }
    index += cnt;
    firstc = (firstc + cnt) << 1;
    code <<= 1;
  }
  return 0;
}

// Builds a canonical code from its lengths; 0 when the lengths over-subscribe the code space.
int build_code(PCode* c, const uint8_t* lens, int n, uint16_t* sorted) {
  memset(c->count, 0, sizeof(c->count));
  memset(c->fast, 0, sizeof(c->fast));
  c->sorted = sorted;
  int used = 0, last = 0;
  for (int s = 0; s < n; s++)
    if (lens[s]) {
      c->count[lens[s]]++;
      used++;
      last = s;
    }
  c->single = -1;
  // One used symbol needs no bits, whatever length it was given, and a code without symbols yields
  // symbol 0.
  if (used < 2) {
    c->single = used ? last : 0;
    return 1;
  }
  // left counts the codes still free at each length. Three symbols of length 1 give 2 - 3 = -1 and
  // are refused before the tables below are built.
  int left = 1;
  for (int l = 1; l <= 15; l++) {
    left = (left << 1) - c->count[l];
    if (left < 0) return 0;
  }
  uint16_t offs[16];
  offs[1] = 0;
  // offs[l] is where the symbols of length l begin in sorted. Entering symbols in rising order
  // within each length makes the code canonical, which read_sym depends on.
  for (int l = 1; l < 15; l++) offs[l + 1] = (uint16_t)(offs[l] + c->count[l]);
  for (int s = 0; s < n; s++)
    if (lens[s]) sorted[offs[lens[s]]++] = (uint16_t)s;
  int code = 0, k = 0;
  for (int l = 1; l <= 8; l++) {
    for (int i = 0; i < c->count[l]; i++, k++, code++) {
      // The stream gives a code's first bit lowest, so the code is mirrored to serve as an index,
      // and each setting of the unused high bits gets the same entry. Code 10 of length 2 becomes
      // 01 and fills 1, 5, 9 and so on.
      int rev = 0;
      for (int b = 0; b < l; b++) rev |= ((code >> b) & 1) << (l - 1 - b);
      for (int e = rev; e < 256; e += 1 << l) c->fast[e] = (uint16_t)(l * 4096 + sorted[k]);
    }
    code <<= 1;
  }
  return 1;
}

// Reads one code: either one or two symbols named directly, or a list of lengths that is itself
// prefix-coded and run-length coded. lens is scratch space for alpha entries, while c keeps
// sorted. Returns 0 for bad or short data.
int read_code(Vp8lReader* r, PCode* c, int alpha, uint8_t* lens, uint16_t* sorted) {
  memset(lens, 0, (size_t)alpha);
  if (br_bits(r, 1)) {
    int ns = (int)br_bits(r, 1) + 1;
    // A flag decides whether the first symbol has 8 bits or 1; the second has 8. A symbol outside
    // the alphabet is dropped, so it cannot write beyond lens.
    int s0 = (int)br_bits(r, br_bits(r, 1) ? 8 : 1);
    if (s0 < alpha) lens[s0] = 1;
    if (ns == 2) {
      int s1 = (int)br_bits(r, 8);
      if (s1 < alpha) lens[s1] = 1;
    }
  } else {
    uint8_t cl[19] = {0};
    int num = (int)br_bits(r, 4) + 4;
    for (int i = 0; i < num; i++) cl[kClOrder[i]] = (uint8_t)br_bits(r, 3);
    PCode clc;
    uint16_t clsorted[19];
    if (!build_code(&clc, cl, 19, clsorted)) return 0;
    int max_sym = alpha;
    if (br_bits(r, 1)) {
      // Limits how many length codes are read, not how many lengths are set: a repeat counts as
      // one.
      int nb = 2 + 2 * (int)br_bits(r, 3);
      max_sym = 2 + (int)br_bits(r, nb);
      if (max_sym > alpha) return 0;
    }
    // prev is the last non-zero length, taken as 8 until there is one.
    int s = 0, prev = 8;
    while (s < alpha) {
      if (max_sym-- == 0) break;
      int v = read_sym(r, &clc);
      if (r->eos) return 0;
      if (v < 16) {
        lens[s++] = (uint8_t)v;
        if (v) prev = v;
      } else {
        // Code 16 repeats prev 3..6 times, 17 writes 3..10 zeros and 18 writes 11..138. A run past
        // the end of the alphabet is an error, not cut.
        int rep = v == 16 ? 3 + (int)br_bits(r, 2) : v == 17 ? 3 + (int)br_bits(r, 3) : 11 + (int)br_bits(r, 7);
        if (s + rep > alpha) return 0;
        memset(lens + s, v == 16 ? prev : 0, (size_t)rep);
        s += rep;
      }
    }
  }
  if (r->eos) return 0;
  return build_code(c, lens, alpha, sorted);
}

// The codes in use together in one region of the image: green with copy lengths and cache indexes,
// then red, blue, alpha and distance.
struct Group {
  PCode code[5];
};

// Alphabet sizes in the order of Group::code. decode_stream replaces the first by a size that
// includes the colour cache.
constexpr int kAlpha[5] = {280, 256, 256, 256, 40};

inline uint32_t prefix_value(Vp8lReader* r, int sym) {
  // Symbols 0..3 stand for 1..4. Symbol 5 has one extra bit and starts at 3 << 1 = 6, so it gives
  // 7 or 8; length symbol 23 reaches 3072 + 1023 + 1 = 4096.
  if (sym < 4) return (uint32_t)sym + 1;
  int extra = (sym - 2) >> 1;
  uint32_t off = (uint32_t)(2 + (sym & 1)) << extra;
  return off + br_bits(r, extra) + 1;
}

// Number of tiles of 1 << bits that cover v: 100 pixels in tiles of 16 need (100 + 15) >> 4 = 7.
inline int div_up(int v, int bits) { return (v + (1 << bits) - 1) >> bits; }

enum { T_PRED = 0, T_CROSS = 1, T_GREEN = 2, T_INDEX = 3 };

// One transform, kept until the pixels are decoded and it can be undone. data holds a value per
// tile or the colour table, stays null for T_GREEN, and is freed at the end of decode_stream.
struct Transform {
  int type;
  int bits;
  int xsize;  // the width the transform produces
  uint32_t* data;
  int n;  // colour table entries
};

// Average of four bytes at once, rounded down: the common bits plus half of the differing ones.
// The 0xfe mask drops the bits that would slide into the next byte.
inline uint32_t avg2p(uint32_t a, uint32_t b) { return (((a ^ b) & 0xfefefefeu) >> 1) + (a & b); }

// Returns whichever of L and T lies nearer to L + T - TL, with the distance summed over all four
// channels; T wins a tie.
inline uint32_t select_p(uint32_t L, uint32_t T, uint32_t TL) {
  int pl = 0, pt = 0;
  for (int s = 0; s < 32; s += 8) {
    int l = (L >> s) & 255, t = (T >> s) & 255, tl = (TL >> s) & 255;
    int p = l + t - tl;
    pl += p > l ? p - l : l - p;
    pt += p > t ? p - t : t - p;
  }
  return pl < pt ? L : T;
}

inline uint32_t clamp_full(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) {
    int v = (int)((a >> s) & 255) + (int)((b >> s) & 255) - (int)((c >> s) & 255);
    r |= (uint32_t)clamp255(v) << s;
  }
  return r;
}

// Moves from a by half its difference to b. The division truncates towards 0, which a shift would
// not: -3 / 2 is -1, but -3 >> 1 is -2.
inline uint32_t clamp_half(uint32_t a, uint32_t b) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) {
    int x = (int)((a >> s) & 255), y = (int)((b >> s) & 255);
    r |= (uint32_t)clamp255(x + (x - y) / 2) << s;
  }
  return r;
}

// Adds channel by channel modulo 256. Alternate bytes are added apart, so that a carry lands in a
// gap which the mask clears.
inline uint32_t add_px(uint32_t a, uint32_t b) {
  return (((a & 0xff00ff00u) + (b & 0xff00ff00u)) & 0xff00ff00u) | (((a & 0x00ff00ffu) + (b & 0x00ff00ffu)) & 0x00ff00ffu);
}

// Needs pixels to the left and above, so undo_predictor handles the first row and column itself.
// In the last column up[1] is the first pixel of the current row, already restored, as the rows
// lie back to back.
inline uint32_t predict(int mode, const uint32_t* cur, const uint32_t* up) {
  uint32_t L = cur[-1], T = up[0], TR = up[1], TL = up[-1];
  switch (mode) {
    case 1: return L;
    case 2: return T;
    case 3: return TR;
    case 4: return TL;
    case 5: return avg2p(avg2p(L, TR), T);
    case 6: return avg2p(L, TL);
    case 7: return avg2p(L, T);
    case 8: return avg2p(TL, T);
    case 9: return avg2p(T, TR);
    case 10: return avg2p(avg2p(L, TL), avg2p(T, TR));
    case 11: return select_p(L, T, TL);
    case 12: return clamp_full(L, T, TL);
    case 13: return clamp_half(avg2p(L, T), TL);
    // Mode 0, and the values 14 and 15 that the four mode bits can also hold, predict opaque
    // black.
    default: return 0xff000000u;
  }
}

void undo_predictor(const Transform* t, uint32_t* px, int h) {
  int w = t->xsize;
  int tw = div_up(w, t->bits);
  // The first pixel is predicted as opaque black, the rest of row 0 from the left and column 0
  // from above, whatever mode their tile has. Work goes in raster order and in place, since
  // predictions read restored pixels.
  px[0] = add_px(px[0], 0xff000000u);
  for (int x = 1; x < w; x++) px[x] = add_px(px[x], px[x - 1]);
  for (int y = 1; y < h; y++) {
    uint32_t* row = px + (size_t)y * w;
    const uint32_t* up = row - w;
    const uint32_t* modes = t->data + (size_t)(y >> t->bits) * tw;
    row[0] = add_px(row[0], up[0]);
    for (int x = 1; x < w; x++) {
      // The mode sits in the low four bits of the tile pixel's green channel.
      int mode = (int)((modes[x >> t->bits] >> 8) & 15);
      row[x] = add_px(row[x], predict(mode, row + x, up + x));
    }
  }
}

// Both bytes count as signed, and the factor is in 32nds: factor 16 and colour 64 give 1024 >> 5 =
// 32. A colour of 200 counts as -56.
inline int ctd(uint8_t t, uint8_t c) { return ((int)(int8_t)t * (int)(int8_t)c) >> 5; }

void undo_cross(const Transform* t, uint32_t* px, int h) {
  int w = t->xsize;
  int tw = div_up(w, t->bits);
  for (int y = 0; y < h; y++) {
    uint32_t* row = px + (size_t)y * w;
    const uint32_t* m = t->data + (size_t)(y >> t->bits) * tw;
    for (int x = 0; x < w; x++) {
      uint32_t e = m[x >> t->bits];
      uint8_t g2r = (uint8_t)e, g2b = (uint8_t)(e >> 8), r2b = (uint8_t)(e >> 16);
      uint32_t p = row[x];
      uint8_t g = (uint8_t)(p >> 8);
      int r = (int)((p >> 16) & 255) + ctd(g2r, g);
      int b = (int)(p & 255) + ctd(g2b, g);
      // Uses the restored red, reduced to a byte, so red has to be finished before blue.
      b += ctd(r2b, (uint8_t)r);
      row[x] = (p & 0xff00ff00u) | ((uint32_t)(r & 255) << 16) | (uint32_t)(b & 255);
    }
  }
}

// Red and blue are stored as differences from green; adding green modulo 256 restores them.
void undo_green(uint32_t* px, uint64_t n) {
  for (uint64_t i = 0; i < n; i++) {
    uint32_t p = px[i];
    uint32_t g = (p >> 8) & 255;
    px[i] = (p & 0xff00ff00u) | ((((p >> 16) + g) & 255) << 16) | (((p & 255) + g) & 255);
  }
}

// Expands colour indexes (possibly packed several to a coded pixel) through the table.
uint32_t* undo_index(Zone* z, const Transform* t, uint32_t* px, int h, int coded_w) {
  int w = t->xsize;
  uint32_t* out = (uint32_t*)zone_alloc(z, (uint64_t)w * h * 4);
  if (!out) return nullptr;
  int xbits = t->bits;
  // With xbits = 3 an index has one bit and a coded pixel holds eight of them; with 0 an index is
  // a whole byte.
  int bpp = 8 >> xbits;
  uint32_t mask = (1u << bpp) - 1;
  for (int y = 0; y < h; y++) {
    const uint32_t* src = px + (size_t)y * coded_w;
    uint32_t* dst = out + (size_t)y * w;
    for (int x = 0; x < w; x++) {
      uint32_t idx = (src[x >> xbits] >> 8) & 255;
      // The leftmost pixel sits in the lowest bits. With two bits each, x = 6 reads coded pixel 1
      // shifted by (6 & 3) * 2 = 4.
      if (xbits) idx = (idx >> ((x & ((1 << xbits) - 1)) * bpp)) & mask;
      // An index beyond the table gives transparent black.
      dst[x] = (int)idx < t->n ? t->data[idx] : 0;
    }
  }
  return out;
}

// Entropy-coded pixels of one image. ent is the entropy image (null for a single group).
int decode_pixels(Vp8lReader* r, uint32_t* out, int w, int h, Group* groups, int ngroups, const uint32_t* ent,
                  int mbits, int cache_bits, uint32_t* cache) {
  uint64_t total = (uint64_t)w * h, pos = 0;
  int x = 0, y = 0;
  int mw = ent ? div_up(w, mbits) : 0;
  uint32_t mmask = ent ? (1u << mbits) - 1 : 0xffffffffu;
  Group* g = groups;
  // The cache slot is the top cache_bits of a 32-bit product. Without a cache the shift would be
  // 32, so each use below first makes sure that cache is set.
  int cshift = 32 - cache_bits;
  auto pick = [&]() {
    if (!ent) return;
    // The group number takes the red and green bytes of the entropy image's pixel.
    int gi = (int)((ent[(size_t)(y >> mbits) * mw + (x >> mbits)] >> 8) & 0xffff);
    g = groups + (gi < ngroups ? gi : 0);
  };
  pick();
  while (pos < total) {
    // A pixel step can enter another tile only where x is a multiple of the tile size, so the
    // group is looked up there and, further down, after copies.
    if (ent && ((uint32_t)x & mmask) == 0) pick();
    int s = read_sym(r, &g->code[0]);
    // Symbols below 256 are the green value itself; red, blue and alpha follow in the stream's
    // order.
    if (s < 256) {
      int red = read_sym(r, &g->code[1]);
      int blue = read_sym(r, &g->code[2]);
      int alpha = read_sym(r, &g->code[3]);
      uint32_t p = ((uint32_t)alpha << 24) | ((uint32_t)red << 16) | ((uint32_t)s << 8) | (uint32_t)blue;
      out[pos++] = p;
      if (cache) cache[(p * 0x1e35a7bdu) >> cshift] = p;
      if (++x == w) {
        x = 0;
        y++;
      }
    } else if (s < 280) {
      uint32_t len = prefix_value(r, s - 256);
      int ds = read_sym(r, &g->code[4]);
      uint32_t dcode = prefix_value(r, ds);
      int64_t dist;
      if (dcode > 120) {
        dist = (int64_t)dcode - 120;
      } else {
        dist = (int64_t)kDistMap[dcode - 1][1] * w + kDistMap[dcode - 1][0];
        // With w = 1 the entry {-1, 1} would give distance 0, which is raised to 1.
        if (dist < 1) dist = 1;
      }
      // A copy must start within the pixels already written and end within the image.
      if ((uint64_t)dist > pos || len > total - pos) return 0;
      // Copies one pixel at a time, forwards, because source and target may overlap: with distance
      // 1 the last pixel is repeated len times. Copied pixels enter the cache too, as later cache
      // symbols count on them.
      for (uint32_t i = 0; i < len; i++, pos++) {
        uint32_t p = out[pos - (uint64_t)dist];
        out[pos] = p;
        if (cache) cache[(p * 0x1e35a7bdu) >> cshift] = p;
      }
      // x stays below w before this and grows by at most w - 1, so a single wrap is enough.
      x += (int)(len % (uint32_t)w);
      y += (int)(len / (uint32_t)w);
      if (x >= w) {
        x -= w;
        y++;
      }
      if (pos < total) pick();  // a copy that ends the image leaves y below the entropy image
    } else {
      // Symbols from 280 up are slots of the colour cache; without a cache they are an error.
      int ci = s - 280;
      if (!cache || ci >= (1 << cache_bits)) return 0;
      uint32_t p = cache[ci];
      out[pos++] = p;
      cache[(p * 0x1e35a7bdu) >> cshift] = p;
      if (++x == w) {
        x = 0;
        y++;
      }
    }
    // Beyond the data the reader yields zeros, so the loop stops here. The image counts as decoded
    // only if its last pixel has been written.
    if (r->eos) return pos == total;
  }
  return 1;
}

}  // namespace

// Decodes one entropy-coded image, calling itself with top = 0 for tile images and colour tables.
// Those have neither transforms nor an entropy image, so the nesting is one level deep. Returns a
// w x h block that the caller frees, or null. r is left where the image ends, because the next
// part of the stream follows directly.
uint32_t* decode_stream(Vp8lReader* r, int w, int h, int top) {
  Zone* z = r->zone;
  Transform tr[4];
  int ntr = 0;
  unsigned seen = 0;
  int xsize = w;
  uint32_t* result = nullptr;
  uint32_t* ent = nullptr;
  uint32_t* cache = nullptr;
  Group* groups = nullptr;
  uint8_t* lens = nullptr;
  uint16_t* sorted = nullptr;
  uint32_t* px = nullptr;
  int ngroups = 1, mbits = 0, cache_bits = 0;
  bool ok = false;
  if (top) {
    while (br_bits(r, 1)) {
      int type = (int)br_bits(r, 2);
      // Each type may occur once, which is why four entries are enough.
      if (ntr == 4 || (seen & (1u << type))) goto done;
      seen |= 1u << type;
      Transform* t = &tr[ntr++];
      t->type = type;
      t->bits = 0;
      t->xsize = xsize;
      // Set to null before the nested decode, so that the cleanup at done finds no stray pointer
      // if it fails.
      t->data = nullptr;
      t->n = 0;
      if (type == T_PRED || type == T_CROSS) {
        t->bits = (int)br_bits(r, 3) + 2;
        t->data = decode_stream(r, div_up(xsize, t->bits), div_up(h, t->bits), 0);
        if (!t->data) goto done;
      } else if (type == T_INDEX) {
        int n = (int)br_bits(r, 8) + 1;
        t->n = n;
        t->data = decode_stream(r, n, 1, 0);
        if (!t->data) goto done;
        // Table entries are stored as differences from the entry before them.
        for (int i = 1; i < n; i++) t->data[i] = add_px(t->data[i], t->data[i - 1]);
        // Small tables pack 8, 4 or 2 indexes into a coded pixel. From here on xsize is the packed
        // width, which later transforms and the pixel data use, while t->xsize keeps the unpacked
        // one.
        t->bits = n <= 2 ? 3 : n <= 4 ? 2 : n <= 16 ? 1 : 0;
        xsize = div_up(xsize, t->bits);
      }
    }
  }
  if (br_bits(r, 1)) {
    cache_bits = (int)br_bits(r, 4);
    if (cache_bits < 1 || cache_bits > kMaxCacheBits) goto done;
  }
  if (top && br_bits(r, 1)) {
    mbits = (int)br_bits(r, 3) + 2;
    int mw = div_up(xsize, mbits), mh = div_up(h, mbits);
    ent = decode_stream(r, mw, mh, 0);
    if (!ent) goto done;
    int mx = 0;
    // The stream does not give the number of groups; it is the highest number used plus one.
    for (uint64_t i = 0; i < (uint64_t)mw * mh; i++) {
      int gi = (int)((ent[i] >> 8) & 0xffff);
      if (gi > mx) mx = gi;
    }
    ngroups = mx + 1;
    if (ngroups > kMaxGroups) goto done;
  }
  // Stops here on short data, before the buffers below are allocated.
  if (r->eos) goto done;
  {
    // The braces around this part let the earlier jumps to done pass by its initialised locals; in
    // one common scope C++ would forbid the jump.
    int green = 280 + (cache_bits ? 1 << cache_bits : 0);
    // The symbols that one group needs in sorted: its five alphabets end to end. lens is reused
    // for every code, so it has the size of the largest alphabet, green.
    int per = green + 256 * 3 + 40;
    groups = (Group*)zone_alloc(z, sizeof(Group) * (uint64_t)ngroups);
    sorted = (uint16_t*)zone_alloc(z, (uint64_t)per * ngroups * 2);
    lens = (uint8_t*)zone_alloc(z, (uint64_t)green);
    if (!groups || !sorted || !lens) goto done;
    for (int gi = 0; gi < ngroups; gi++) {
      uint16_t* s = sorted + (size_t)per * gi;
      for (int k = 0; k < 5; k++) {
        int a = k == 0 ? green : kAlpha[k];
        if (!read_code(r, &groups[gi].code[k], a, lens, s)) goto done;
        s += a;
      }
    }
    if (cache_bits) {
      cache = (uint32_t*)zone_calloc(z, (uint64_t)1 << cache_bits, 4);
      if (!cache) goto done;
    }
    px = (uint32_t*)zone_alloc(z, (uint64_t)xsize * h * 4);
    if (!px) goto done;
    if (!decode_pixels(r, px, xsize, h, groups, ngroups, ent, mbits, cache_bits, cache)) goto done;
  }
  // The transform read last is undone first, since each was applied to the output of the one
  // before it.
  for (int i = ntr - 1; i >= 0; i--) {
    Transform* t = &tr[i];
    if (t->type == T_INDEX) {
      int coded = div_up(t->xsize, t->bits);
      uint32_t* o = undo_index(z, t, px, h, coded);
      if (!o) goto done;
      zone_free(px);
      px = o;
    } else if (t->type == T_GREEN) {
      undo_green(px, (uint64_t)t->xsize * h);
    } else if (t->type == T_CROSS) {
      undo_cross(t, px, h);
    } else {
      undo_predictor(t, px, h);
    }
  }
  ok = true;
done:
  // Success and failure both arrive here; what was not allocated is still null. Only px survives,
  // and only if ok is set.
  for (int i = 0; i < ntr; i++) zone_free(tr[i].data);
  zone_free(ent);
  zone_free(cache);
  zone_free(groups);
  zone_free(sorted);
  zone_free(lens);
  if (ok) {
    result = px;
  } else {
    zone_free(px);
  }
  return result;
}

// Decodes a whole lossless body, header included. The caller frees the result, whose pixels are
// 32-bit values with alpha in the top byte, then red, green and blue. w and h are set only on
// success.
uint32_t* vp8l_decode(Zone* z, const uint8_t* data, uint32_t len, int* w, int* h) {
  if (!data || len <= 4 || data[0] != 0x2f) return nullptr;
  // Fourteen bits each of width - 1 and height - 1, lowest bits first, with the version in the top
  // three bits.
  uint32_t hd = data[1] | (data[2] << 8) | (data[3] << 16) | ((uint32_t)data[4] << 24);
  int ww = (int)(hd & 0x3fff) + 1;
  int hh = (int)((hd >> 14) & 0x3fff) + 1;
  if ((hd >> 29) != 0) return nullptr;  // version
  if (!img_size_ok((uint64_t)ww, (uint64_t)hh)) return nullptr;
  Vp8lReader r = {data + 5, data + len, 0, 0, 0, z};
  uint32_t* px = decode_stream(&r, ww, hh, 1);
  if (!px) return nullptr;
  *w = ww;
  *h = hh;
  return px;
}

// ---------------------------------------------------------------------------------------------------
// Alpha plane and the container.

namespace {

// Overwrites the alpha bytes of a picture already converted to RGBA. If the data is short, its
// decoding fails or memory runs out, it returns without a message, and the 255 from convert_row
// stays.
void apply_alpha(Zone* z, const uint8_t* a, uint32_t len, uint8_t* rgba, int w, int h) {
  if (len == 0) return;
  // Bits 0..1 of the first byte give the compression, bits 2..3 the prediction filter.
  int comp = a[0] & 3, filt = (a[0] >> 2) & 3;
  uint64_t n = (uint64_t)w * h;
  uint8_t* plane = (uint8_t*)zone_alloc(z, n);
  if (!plane) return;
  bool ok = false;
  if (comp == 0) {
    if (len - 1 >= n) {
      memcpy(plane, a + 1, n);
      ok = true;
    }
  } else if (comp == 1) {
    // This stream has no signature and no size of its own, so the frame's size is passed in. Its
    // values are carried in the green channel.
    Vp8lReader r = {a + 1, a + len, 0, 0, 0, z};
    uint32_t* px = decode_stream(&r, w, h, 1);
    if (px) {
      for (uint64_t i = 0; i < n; i++) plane[i] = (uint8_t)(px[i] >> 8);
      zone_free(px);
      ok = true;
    }
  }
  if (ok && filt) {
    // Row 0 is predicted from the left and column 0 from above with each filter, because the other
    // neighbours do not exist there. Sums wrap modulo 256.
    for (int x = 1; x < w; x++) plane[x] = (uint8_t)(plane[x] + plane[x - 1]);
    for (int y = 1; y < h; y++) {
      uint8_t* row = plane + (size_t)y * w;
      const uint8_t* up = row - w;
      row[0] = (uint8_t)(row[0] + up[0]);
      for (int x = 1; x < w; x++) {
        int pred;
        if (filt == 1)
          pred = row[x - 1];
        else if (filt == 2)
          pred = up[x];
        else
          pred = clamp255(row[x - 1] + up[x] - up[x - 1]);
        row[x] = (uint8_t)(row[x] + pred);
      }
    }
  }
  if (ok)
    for (uint64_t i = 0; i < n; i++) rgba[4 * i + 3] = plane[i];
  zone_free(plane);
}

// The last byte is made unsigned before the shift, since 128 or more shifted by 24 would overflow
// an int.
inline uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24); }
inline uint32_t le24(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

// An animation's first frame placed at its offset on a transparent canvas of the size webp_info reports (the
// frame clipped to it); frees the frame. A frame that already is the canvas is returned as it is.
uint8_t* on_canvas(Zone* z, uint8_t* frame, int fw, int fh, int cw, int ch, int fx, int fy, int* w, int* h) {
  // cw is 0 when no VP8X chunk gave a canvas; the frame then passes for the whole picture.
  if (!cw || (fx == 0 && fy == 0 && fw == cw && fh == ch)) {
    *w = fw;
    *h = fh;
    return frame;
  }
  uint8_t* c = img_size_ok((uint64_t)cw, (uint64_t)ch) ? (uint8_t*)zone_calloc(z, (uint64_t)cw * ch, 4) : nullptr;
  if (!c) {
    zone_free(frame);
    return nullptr;
  }
  // A frame 100 wide at x = 80 on a canvas 120 wide shows 40 columns; one that starts beyond the
  // right edge shows none.
  const int vis_w = fx >= cw ? 0 : (fx + fw > cw ? cw - fx : fw);
  for (int y = 0; y < fh && fy + y < ch; y++)
    memcpy(c + ((uint64_t)(fy + y) * cw + fx) * 4, frame + (uint64_t)y * fw * 4, (size_t)vis_w * 4);
  zone_free(frame);
  *w = cw;
  *h = ch;
  return c;
}

}  // namespace

// Reads the size from the first chunk without decoding. With 12 bytes of RIFF header and 8 of
// chunk header the body starts at 20, and the 30 bytes asked for cover the furthest read, d[29].
int webp_info(const uint8_t* d, uint32_t len, int* w, int* h) {
  if (!d || len < 30 || memcmp(d, "RIFF", 4) || memcmp(d + 8, "WEBP", 4)) return 0;
  if (!memcmp(d + 12, "VP8X", 4)) {
    *w = (int)le24(d + 24) + 1;
    *h = (int)le24(d + 27) + 1;
    return 1;
  }
  if (!memcmp(d + 12, "VP8L", 4)) {
    // Offset 21 steps over the signature byte at the start of the lossless body.
    uint32_t b = le32(d + 21);
    *w = (int)(b & 0x3fff) + 1;
    *h = (int)((b >> 14) & 0x3fff) + 1;
    return 1;
  }
  if (!memcmp(d + 12, "VP8 ", 4)) {
    int ww = (d[26] | (d[27] << 8)) & 0x3fff;
    int hh = (d[28] | (d[29] << 8)) & 0x3fff;
    if (!ww || !hh) return 0;
    *w = ww;
    *h = hh;
    return 1;
  }
  return 0;
}

// Returns w * h * 4 bytes that the caller frees, or null. The walk ends at the first picture
// chunk, so VP8X, ALPH and ANMF have an effect only if they come before it.
uint8_t* webp_decode_rgba(Zone* z, const uint8_t* data, uint32_t len, int* w, int* h) {
  if (!data || len < 20 || memcmp(data, "RIFF", 4) || memcmp(data + 8, "WEBP", 4)) return nullptr;
  uint64_t riff_end = (uint64_t)le32(data + 4) + 8;
  // Uses the shorter of the RIFF size and the real length: data after the container is ignored,
  // and a cut file is still walked.
  uint32_t end = riff_end < len ? (uint32_t)riff_end : len;
  uint32_t pos = 12;
  const uint8_t* alph = nullptr;
  uint32_t alph_len = 0;
  int canvas_w = 0, canvas_h = 0;
  int anmf = 0, frame_x = 0, frame_y = 0;
  while (pos + 8 <= end) {
    const uint8_t* ch = data + pos;
    uint32_t size = le32(ch + 4);
    uint32_t avail = end - pos - 8;
    // A chunk that claims more than is left is cut, so a truncated picture still reaches its
    // decoder.
    if (size > avail) size = avail;
    const uint8_t* body = ch + 8;
    if (!memcmp(ch, "VP8X", 4)) {
      if (size >= 10) {
        canvas_w = (int)le24(body + 4) + 1;
        canvas_h = (int)le24(body + 7) + 1;
      }
    } else if (!memcmp(ch, "ALPH", 4)) {
      if (!alph) {
        alph = body;
        alph_len = size;
      }
    } else if (!memcmp(ch, "ANMF", 4)) {
      if (size >= 17) {
        anmf = 1;
        // Frame offsets are stored halved, so they come out even.
        frame_x = (int)le24(body) * 2;
        frame_y = (int)le24(body + 3) * 2;
        // Steps over the chunk header and the 16 bytes of frame header only, so the next turn sees
        // the chunks inside the frame. pos - 16 is then the start of the body, from which the new
        // end is counted.
        pos += 8 + 16;
        end = pos - 16 + size;  // the walk stays inside the first frame
        continue;
      }
    } else if (!memcmp(ch, "VP8L", 4)) {
      if (size > 4 && canvas_w) {
        uint32_t b = le32(body + 1);
        // A frame larger than the canvas is refused before any decoding work.
        if ((int)(b & 0x3fff) + 1 > canvas_w || (int)((b >> 14) & 0x3fff) + 1 > canvas_h) return nullptr;
      }
      int ww, hh;
      uint32_t* px = vp8l_decode(z, body, size, &ww, &hh);
      if (!px) return nullptr;
      uint8_t* o = (uint8_t*)px;
      // Reorders in place to the bytes R, G, B, A; p holds the whole pixel before its four bytes
      // are overwritten.
      for (uint64_t i = 0; i < (uint64_t)ww * hh; i++) {
        uint32_t p = px[i];
        o[4 * i] = (uint8_t)(p >> 16);
        o[4 * i + 1] = (uint8_t)(p >> 8);
        o[4 * i + 2] = (uint8_t)p;
        o[4 * i + 3] = (uint8_t)(p >> 24);
      }
      if (anmf) return on_canvas(z, o, ww, hh, canvas_w, canvas_h, frame_x, frame_y, w, h);
      *w = ww;
      *h = hh;
      return o;
    } else if (!memcmp(ch, "VP8 ", 4)) {
      if (size >= 10 && canvas_w) {
        int fw = (body[6] | (body[7] << 8)) & 0x3fff, fh = (body[8] | (body[9] << 8)) & 0x3fff;
        if (fw > canvas_w || fh > canvas_h) return nullptr;
      }
      Vp8Frame f;
      if (!vp8_decode(z, body, size, &f)) return nullptr;
      uint8_t* rgba = (uint8_t*)zone_alloc(z, (uint64_t)f.width * f.height * 4);
      uint8_t* work = (uint8_t*)zone_alloc(z, (uint64_t)(f.width + 8) * 4);
      if (!rgba || !work) {
        zone_free(rgba);
        zone_free(work);
        zone_free(f.y);
        return nullptr;
      }
      yuv_to_rgba(&f, rgba, work);
      zone_free(work);
      zone_free(f.y);
      if (alph) apply_alpha(z, alph, alph_len, rgba, f.width, f.height);
      if (anmf) return on_canvas(z, rgba, f.width, f.height, canvas_w, canvas_h, frame_x, frame_y, w, h);
      *w = f.width;
      *h = f.height;
      return rgba;
    }
    // Chunks are padded to an even length, and the padding byte is not part of size.
    pos += 8 + size + (size & 1);
  }
  return nullptr;
}

// Produces RGB24 over bg in a zone block, scaled when want_w and want_h are above 0 and differ
// from the picture. Unscaled, it returns the RGBA block itself with the RGB pixels packed at its
// front. out_w and out_h are set on success only.
uint8_t* webp_decode(Zone* z, const uint8_t* data, uint32_t len, uint32_t bg, int want_w, int want_h, int* out_w,
                     int* out_h) {
  int iw, ih;
  // Quick mode needs at least twice the wanted size both ways: 800 x 600 qualifies for 400 x 300
  // but not for 401 x 300. webp_info must come before the comparisons, as it sets iw and ih.
  g_quick = want_w > 0 && want_h > 0 && webp_info(data, len, &iw, &ih) && iw >= 2 * want_w && ih >= 2 * want_h;
  int w, h;
  uint8_t* rgba = webp_decode_rgba(z, data, len, &w, &h);
  // Cleared before the result is even checked, so a failed decode does not leave later calls of
  // vp8_decode in quick mode.
  g_quick = 0;
  if (!rgba) return nullptr;
  int br = (bg >> 16) & 255, bgc = (bg >> 8) & 255, bb = bg & 255;
  uint64_t n = (uint64_t)w * h;
  for (uint64_t i = 0; i < n; i++) {
    const uint8_t* s = rgba + 4 * i;
    // Packing in place works because the output at 3 * i does not pass the input at 4 * i, and the
    // pixel is read into locals before it is overwritten.
    uint8_t* o = rgba + 3 * i;
    int a = s[3];
    int r = s[0], g = s[1], b = s[2];
    if (a != 255) {
      // Adding 128 and then t >> 8 divides by 255 with rounding. Red 200 at alpha 128 over 255
      // gives t = 25600 + 32385 + 128 = 58113, and (58113 + 227) >> 8 = 227.
      int t = r * a + br * (255 - a) + 128;
      r = (t + (t >> 8)) >> 8;
      t = g * a + bgc * (255 - a) + 128;
      g = (t + (t >> 8)) >> 8;
      t = b * a + bb * (255 - a) + 128;
      b = (t + (t >> 8)) >> 8;
    }
    o[0] = (uint8_t)r;
    o[1] = (uint8_t)g;
    o[2] = (uint8_t)b;
  }
  if (want_w > 0 && want_h > 0 && (want_w != w || want_h != h)) {
    // The width of the scaled picture comes from rgb_scale_width; the buffer size and out_w both
    // use it, so the caller must take its row length from out_w and not from want_w.
    const int dw = rgb_scale_width(want_w);
    uint8_t* dst = (uint8_t*)zone_alloc(z, (uint64_t)dw * want_h * 3);
    if (!dst) {
      zone_free(rgba);
      return nullptr;
    }
    rgb_scale(rgba, w, h, dst, want_w, want_h);
    zone_free(rgba);
    *out_w = dw;
    *out_h = want_h;
    return dst;
  }
  *out_w = w;
  *out_h = h;
  return rgba;
}
