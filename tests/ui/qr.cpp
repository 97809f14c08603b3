// The QR encoder: zbarimg reads every symbol back at the panel's module sizes with a 4-module quiet zone, and
// python3-qrcode with the same mask forced builds the same matrix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/zone.h"
#include "image/pngw.h"
#include "support/kvtest.h"
#include "ui/qr.h"

namespace {

// Byte-mode capacity at level M of versions 1 to 20 (ISO/IEC 18004 table 7).
constexpr int kCapacity[21] = {0,   14,  26,  42,  62,  84,  106, 122, 152, 180, 213,
                               251, 287, 331, 362, 412, 450, 504, 560, 624, 666};

std::string text_of(size_t n, unsigned seed) {
  static const char alpha[] = "abcdefghijklmnopqrstuvwxyz0123456789/.-_?=&%ABCXYZ";
  std::string s = "https://";
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += alpha[(seed >> 16) % (sizeof alpha - 1)];
  }
  s.resize(n);
  return s;
}

int module_px(int size) { return size < 34 ? 5 : size < 58 ? 4 : 3; }

std::string symbol_png(Zone* z) {
  int m = module_px(qr_size), side = (qr_size + 8) * m;
  std::vector<uint8_t> rgb((size_t)side * side * 3, 255);
  for (int y = 0; y < qr_size; y++)
    for (int x = 0; x < qr_size; x++)
      if (qr_mod[y * QR_MAX_SIZE + x])
        for (int py = 0; py < m; py++)
          for (int px = 0; px < m; px++) {
            size_t o = ((size_t)(y + 4) * m + py) * side + (size_t)(x + 4) * m + px;
            rgb[o * 3] = rgb[o * 3 + 1] = rgb[o * 3 + 2] = 0;
          }
  uint64_t len = 0;
  uint8_t* f = png_encode_rgb(z, rgb.data(), side, side, &len);
  if (!f) return {};
  std::string s((const char*)f, len);
  zone_free(f);
  return s;
}

// The mask number held in the first copy of the format information.
int symbol_mask() {
  int bits = 0;
  for (int i = 10; i < 15; i++) bits |= qr_mod[8 * QR_MAX_SIZE + (14 - i)] << i;
  return ((bits ^ 0x5412) >> 10) & 7;
}

std::string matrix_text() {
  std::string s;
  for (int y = 0; y < qr_size; y++) {
    for (int x = 0; x < qr_size; x++) s += qr_mod[y * QR_MAX_SIZE + x] ? '1' : '0';
    s += '\n';
  }
  return s;
}

struct Sample {
  std::string text;
  int version;
};

std::vector<Sample> samples() {
  std::vector<Sample> v;
  for (int ver = 1; ver <= 20; ver++) {
    v.push_back({text_of(kCapacity[ver], ver), ver});
    if (ver > 1) v.push_back({text_of(kCapacity[ver - 1] + 1, ver * 7), ver});
  }
  v.push_back({"", 1});
  v.push_back({"x", 1});
  v.push_back({"https://zażółć.pl/gęślą?jaźń=1", 3});  // UTF-8 bytes as they are
  return v;
}

TEST(QrEncode, VersionFollowsLength) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.text.size());
    ASSERT_EQ(qr_encode(s.text.c_str()), 1);
    EXPECT_EQ(qr_size, 4 * s.version + 17);
  }
  EXPECT_EQ(qr_encode(text_of(667, 1).c_str()), 0);
  EXPECT_EQ(qr_size, 0);
  EXPECT_EQ(qr_encode(text_of(3000, 1).c_str()), 0);
}

TEST(QrEncode, TablesAndArithmetic) {
  EXPECT_EQ(qr_raw_modules(1), 208);
  EXPECT_EQ(qr_raw_modules(7), 1568);
  EXPECT_EQ(qr_raw_modules(20), 8683);
  EXPECT_EQ(qr_data_cw(1), 16);
  EXPECT_EQ(qr_data_cw(20), 669);
  EXPECT_EQ(qr_gmul(0x80, 2), 0x1D);
  EXPECT_EQ(qr_gmul(0x53, 0xCA), 0x8F);  // 0x11D field (AES's 0x11B gives 0x01)
  int pos[7];
  ASSERT_EQ(qr_align_pos(1, pos), 0);
  ASSERT_EQ(qr_align_pos(7, pos), 3);
  EXPECT_EQ(pos[1], 22);
  EXPECT_EQ(pos[2], 38);
  ASSERT_EQ(qr_align_pos(20, pos), 4);
  EXPECT_EQ(pos[1], 34);
  EXPECT_EQ(pos[2], 62);
  EXPECT_EQ(pos[3], 90);
}

TEST(QrEncode, ZbarimgReadsEverySymbol) {
  ASSERT_TRUE(kvt::have("zbarimg"));
  kvt::root();
  std::string d = kvt::tmpdir("qr");
  Zone* z = zone_create("qr test", 64u << 20);
  for (const Sample& s : samples()) {
    if (s.text.empty()) continue;  // zbar reports nothing for an empty symbol
    SCOPED_TRACE(s.text.size());
    ASSERT_EQ(qr_encode(s.text.c_str()), 1);
    std::string png = symbol_png(z), path = d + "/s.png", out;
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(kvt::write_file(path, png));
    ASSERT_EQ(kvt::run({"zbarimg", "-q", "--raw", "-Sbinary", path}, &out), 0);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    EXPECT_EQ(out, s.text);
  }
  zone_destroy(z);
}

// python3-qrcode places the same bits when told the version and the mask; every mask of a spread of versions is
// compared, which checks blocks, interleaving, placement, format and version areas bit for bit.
TEST(QrEncode, ForcedMasksMatchPythonQrcode) {
  kvt::root();
  std::string d = kvt::tmpdir("qrpy");
  static const char script[] =
      "import sys, qrcode\n"
      "from qrcode.util import QRData, MODE_8BIT_BYTE\n"
      "data = open(sys.argv[1], 'rb').read()\n"
      "for mask in range(8):\n"
      "    q = qrcode.QRCode(version=int(sys.argv[2]), error_correction=qrcode.constants.ERROR_CORRECT_M,"
      " mask_pattern=mask, border=0)\n"
      "    q.add_data(QRData(data, MODE_8BIT_BYTE, check_data=False), optimize=0)\n"
      "    q.make(fit=False)\n"
      "    for row in q.modules:\n"
      "        sys.stdout.write(''.join('1' if c else '0' for c in row) + '\\n')\n";
  ASSERT_TRUE(kvt::write_file(d + "/gen.py", script));
  for (const Sample& s : samples()) {
    if (s.text.empty()) continue;
    SCOPED_TRACE(s.text.size());
    ASSERT_TRUE(kvt::write_file(d + "/in.txt", s.text));
    std::string want;
    ASSERT_EQ(kvt::run({kvt::python(), d + "/gen.py", d + "/in.txt", std::to_string(s.version)}, &want), 0);
    ASSERT_EQ(qr_encode(s.text.c_str()), 1);
    int chosen = symbol_mask();
    std::string got;
    for (int m = 0; m < 8; m++) {
      qr_apply_mask(chosen);
      qr_apply_mask(m);
      qr_format(m);
      chosen = m;
      got += matrix_text();
    }
    EXPECT_EQ(got, want);
  }
}

}  // namespace
