// Charsets against glibc iconv and Python's UTF-8 decoder.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "base/charset.h"
#include "support/kvtest.h"

namespace {

// iconv's reading of one byte as a code point, or -1 when the charset has no character there.
long iconv_byte(const char* charset, unsigned char b) {
  iconv_t cd = iconv_open("UTF-32LE", charset);
  EXPECT_NE(cd, (iconv_t)-1) << charset;
  char in[1] = {char(b)};
  unsigned char out[8];
  char* ip = in;
  char* op = reinterpret_cast<char*>(out);
  size_t il = 1, ol = sizeof out;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  iconv_close(cd);
  if (r == size_t(-1) || ol != 4) return -1;
  return long(out[0] | out[1] << 8 | out[2] << 16 | uint32_t(out[3]) << 24);
}

uint32_t one(int cs, unsigned char b) {
  const char buf[1] = {char(b)};
  const char* p = buf;
  const uint32_t cp = cs_next(cs, &p, buf + 1);
  EXPECT_EQ(p, buf + 1);
  return cp;
}

TEST(Charset, EightBitTablesMatchIconv) {
  struct Case {
    const char* iconv_name;
    int id;
  } cases[] = {{"ISO-8859-1", CS_LATIN1}, {"ISO-8859-2", CS_LATIN2}, {"WINDOWS-1250", CS_CP1250},
               {"WINDOWS-1252", CS_LATIN1}};
  for (auto& c : cases) {
    std::string diffs;
    for (int b = 0x80; b <= 0xFF; b++) {
      const long want = iconv_byte(c.iconv_name, (unsigned char)b);
      const uint32_t got = one(c.id, (unsigned char)b);
      if (want >= 0 && uint32_t(want) == got) continue;
      char d[32];
      snprintf(d, sizeof d, "%02X:%04X ", b, got);
      diffs += d;
    }
    const std::string name = c.iconv_name;
    if (name == "ISO-8859-1") {
      // ISO-8859-1 pages are read as Windows-1252: only the bytes 0x80..0x9F it defines differ.
      std::string want;
      for (int b = 0x80; b <= 0x9F; b++) {
        char d[32];
        snprintf(d, sizeof d, "%02X:%04X ", b, one(CS_LATIN1, (unsigned char)b));
        if (iconv_byte("WINDOWS-1252", (unsigned char)b) >= 0) want += d;
      }
      EXPECT_EQ(diffs, want);
    } else if (name == "ISO-8859-2") {
      EXPECT_EQ(diffs, "");
    } else if (name == "WINDOWS-1250") {
      // Bytes Windows-1250 leaves undefined.
      EXPECT_EQ(diffs, "81:0081 83:0192 88:02C6 90:0090 98:02DC ");
    } else {
      EXPECT_EQ(diffs, "81:0081 8D:008D 8F:008F 90:0090 9D:009D ");
    }
  }
  for (int b = 0; b < 0x80; b++)
    for (int cs : {int(CS_LATIN1), int(CS_LATIN2), int(CS_CP1250), 7}) ASSERT_EQ(one(cs, (unsigned char)b), uint32_t(b));
  EXPECT_EQ(one(7, 0x99), 0x99u);  // an unknown charset: bytes are themselves
  EXPECT_EQ(one(CS_LATIN2, 0x99), 0x99u);
}

TEST(Charset, DisplayBytesNeverShowAWrongLetter) {
  // Every Latin-2 character comes back as its own byte on a Latin-2 screen or as a readable substitute, and
  // every Latin-1 character as its own byte on a Latin-1 screen.
  for (int b = 0xA0; b <= 0xFF; b++) {
    const long cp = iconv_byte("ISO-8859-2", (unsigned char)b);
    char out[4];
    const int n = cs_out(uint32_t(cp), 1, out);
    if (n == 1 && (unsigned char)out[0] >= 0x80) EXPECT_EQ((unsigned char)out[0], b) << std::hex << cp;
    if (cp >= 0x100 || (cp >= 0xA0 && cp != 0xAD)) EXPECT_GE(n, 1) << std::hex << cp;
    const int m = cs_out(uint32_t(b), 0, out);
    if (b == 0xAD) {
      EXPECT_EQ(m, 0);
    } else {
      EXPECT_EQ(m, 1);
      EXPECT_EQ((unsigned char)out[0], b);
    }
  }
  struct Case {
    uint32_t cp;
    int latin2;
    const char* out;
  } cases[] = {
      {'A', 0, "A"},          {0xA0, 1, "\xA0"},     {0xAD, 0, ""},         {0x0105, 1, "\xB1"},
      {0x0105, 0, "a"},       {0x0141, 0, "L"},      {0x0171, 1, "\xFB"},   {0xE9, 0, "\xE9"},
      {0xE9, 1, "\xE9"},      {0xE0, 0, "\xE0"},     {0xE0, 1, "a"},        {0xF8, 1, "o"},
      {0xD7, 1, "\xD7"},      {0x2715, 0, "\xD7"},   {0xA9, 0, "\xA9"},     {0xA9, 1, "(C)"},
      {0xAB, 1, "<<"},        {0xBB, 1, ">>"},       {0xAE, 1, "(R)"},      {0x2122, 0, "(TM)"},
      {0xB7, 0, "\xB7"},      {0xB7, 1, "*"},        {0x2022, 0, "\xB7"},   {0x25CF, 1, "*"},
      {0x2003, 0, " "},       {0x2013, 0, "-"},      {0x2212, 1, "-"},      {0x2014, 0, "--"},
      {0x2019, 0, "'"},       {0x201E, 1, "\""},     {0x2026, 0, "..."},    {0x2039, 0, "<"},
      {0x276F, 0, ">"},       {0x20AC, 1, "EUR"},    {0x2190, 0, "<-"},     {0x2191, 0, "^"},
      {0x2192, 0, "->"},      {0x2193, 0, "v"},      {0x2714, 1, "v"},      {0x200B, 0, ""},
      {0xFEFF, 1, ""},        {0x1F600, 0, ""},      {0x2600, 0, ""},       {0xFE0F, 0, ""},
      {0xE0041, 0, ""},       {0x20E3, 0, ""},       {0x4E2D, 0, "?"},      {0x0100, 1, "?"},
      {0x80, 0, "\x80"},      {0x80, 1, "?"},        {0x10FFFF, 0, "?"},
  };
  for (auto& c : cases) {
    char out[4];
    const int n = cs_out(c.cp, c.latin2, out);
    EXPECT_EQ(std::string(out, size_t(n)), c.out) << std::hex << c.cp << " latin2=" << c.latin2;
  }
}

std::vector<uint32_t> decode(const std::string& s) {
  std::vector<uint32_t> v;
  const char* p = s.data();
  const char* end = p + s.size();
  while (p < end) v.push_back(cs_next(CS_UTF8, &p, end));
  return v;
}

// Python decodes with surrogateescape; each byte it cannot decode is read by our rule for stray bytes:
// a lead byte stands for itself (a Latin-1 letter), other bytes from 0xA0 too, the rest is "?".
const char* kPyDecode = R"(
import sys
for line in sys.stdin.read().split('\n')[:-1]:
    data = bytes.fromhex(line)
    out = []
    for ch in data.decode('utf-8', 'surrogateescape'):
        c = ord(ch)
        if 0xDC80 <= c <= 0xDCFF:
            b = c - 0xDC00
            c = b if b >= 0xA0 else 0x3F
        out.append('%X' % c)
    print(' '.join(out))
)";

TEST(Charset, Utf8AgainstPython) {
  std::mt19937 rng(1234);
  auto pick = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  auto enc = [](uint32_t cp, std::string& s) {
    if (cp < 0x80) {
      s += char(cp);
    } else if (cp < 0x800) {
      s += char(0xC0 | cp >> 6);
      s += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += char(0xE0 | cp >> 12);
      s += char(0x80 | (cp >> 6 & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    } else {
      s += char(0xF0 | cp >> 18);
      s += char(0x80 | (cp >> 12 & 0x3F));
      s += char(0x80 | (cp >> 6 & 0x3F));
      s += char(0x80 | (cp & 0x3F));
    }
  };
  // Leads whose sequences Python and we both read alike; overlong, surrogate and out-of-range forms are below.
  const unsigned char leads[] = {0xC2, 0xC5, 0xDF, 0xE1, 0xE5, 0xEC, 0xEE, 0xEF, 0xF1, 0xF3};
  std::vector<std::string> inputs;
  for (int t = 0; t < 400; t++) {
    std::string s;
    const int parts = int(pick(1, 12));
    for (int i = 0; i < parts; i++) {
      switch (pick(0, 5)) {
        case 0: s += char(pick(0x20, 0x7E)); break;
        case 1: enc(pick(0x80, 0x7FF), s); break;
        case 2: {
          uint32_t cp = pick(0x800, 0xFFFF);
          if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x800;
          enc(cp, s);
          break;
        }
        case 3: enc(pick(0x10000, 0x10FFFF), s); break;
        case 4: s += char(pick(0x80, 0xBF)); break;  // a stray continuation byte
        default: {                                     // a sequence cut short, then ASCII
          const unsigned char lead = leads[pick(0, sizeof leads - 1)];
          const int need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
          s += char(lead);
          const int have = int(pick(0, uint32_t(need - 1)));
          for (int k = 0; k < have; k++) s += char(pick(lead == 0xE0 ? 0xA0 : 0x80, 0xBF));
          s += 'x';
        }
      }
    }
    inputs.push_back(s);
    // The same text cut at a random point, often inside a sequence.
    inputs.push_back(s.substr(0, pick(0, uint32_t(s.size()))));
  }
  std::string hex;
  for (auto& s : inputs) {
    for (unsigned char c : s) {
      char h[3];
      snprintf(h, sizeof h, "%02x", c);
      hex += h;
    }
    hex += "\n";
  }
  std::string out;
  ASSERT_EQ(kvt::run({kvt::python(), "-c", kPyDecode}, &out, hex), 0);
  std::istringstream is(out);
  for (auto& s : inputs) {
    std::string line;
    ASSERT_TRUE(std::getline(is, line));
    std::string ours;
    for (uint32_t cp : decode(s)) {
      char h[12];
      snprintf(h, sizeof h, ours.empty() ? "%X" : " %X", cp);
      ours += h;
    }
    EXPECT_EQ(ours, line);
  }
}

TEST(Charset, Utf8Forms) {
  EXPECT_EQ(decode("\xC4\x85"), std::vector<uint32_t>{0x105});
  EXPECT_EQ(decode("\xB1"), std::vector<uint32_t>{0xB1});
  EXPECT_EQ(decode("\x85"), std::vector<uint32_t>{'?'});
  EXPECT_EQ(decode("\xF8\xFF"), (std::vector<uint32_t>{0xF8, 0xFF}));
  EXPECT_EQ(decode("\xC4"), std::vector<uint32_t>{0xC4});  // cut by the end
  EXPECT_EQ(decode("\xE2\x82"), (std::vector<uint32_t>{0xE2, '?'}));
  EXPECT_EQ(decode("\xF0\x9F\x98\x80!"), (std::vector<uint32_t>{0x1F600, '!'}));
  // Overlong forms, surrogates and forms past U+10FFFF are not examined.
  EXPECT_EQ(decode("\xC0\xAF"), std::vector<uint32_t>{0x2F});
  EXPECT_EQ(decode("\xED\xA0\x80"), std::vector<uint32_t>{0xD800});
  EXPECT_EQ(decode("\xF7\xBF\xBF\xBF"), std::vector<uint32_t>{0x1FFFFF});

  EXPECT_EQ(valid_utf8("", 0), 1);
  EXPECT_EQ(valid_utf8("abc\xC4\x85", 5), 1);
  EXPECT_EQ(valid_utf8("abc\xE2\x82", 5), 1);  // cut at the very end
  EXPECT_EQ(valid_utf8("abc\xE2\x82x", 6), 0);
  EXPECT_EQ(valid_utf8("\xB1", 1), 0);
  EXPECT_EQ(valid_utf8("\xF8\x80\x80\x80\x80", 5), 0);
  EXPECT_EQ(valid_utf8("\xC0\xAF", 2), 1);
}

TEST(Charset, Detect) {
  auto det = [](const char* name, const std::string& data) { return cs_detect(name, data.data(), data.size()); };
  EXPECT_EQ(det("ISO-8859-2", "zażółć"), CS_LATIN2);
  EXPECT_EQ(det("text/html; charset=UTF-8", "\xB1"), CS_UTF8);
  EXPECT_EQ(det("x-unknown", "<meta charset=\"windows-1250\">"), CS_CP1250);
  EXPECT_EQ(det(nullptr, "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-2\">"),
            CS_LATIN2);
  EXPECT_EQ(det("", "<meta charset='Windows-1252'>\xE9t\xE9"), CS_LATIN1);
  EXPECT_EQ(det(nullptr, "<META CHARSET = latin2 >"), CS_LATIN2);
  // An unknown name in the data does not stop the search.
  EXPECT_EQ(det(nullptr, "charset=koi8-r; <meta charset=utf-8>\xB1"), CS_UTF8);
  // A declaration behind the first 4 KiB is not seen.
  EXPECT_EQ(det(nullptr, std::string(5000, ' ') + "<meta charset=iso-8859-2>"), CS_UTF8);
  EXPECT_EQ(det(nullptr, std::string(4000, ' ') + "<meta charset=iso-8859-2>"), CS_LATIN2);
  // Without a declaration: UTF-8 when it decodes, a cut sequence at the end included.
  EXPECT_EQ(det(nullptr, "za\xC5\xBC\xC3\xB3\xC5\x82\xC4"), CS_UTF8);
  EXPECT_EQ(det(nullptr, "za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1"), CS_LATIN1);
  EXPECT_EQ(det(nullptr, ""), CS_UTF8);
  EXPECT_EQ(det(nullptr, "charset"), CS_UTF8);  // too short to search
  // A UTF-8 byte order mark outranks a declaration.
  EXPECT_EQ(det("iso-8859-2", "\xEF\xBB\xBF<meta charset=iso-8859-2>za\xC5\xBC"), CS_UTF8);
  EXPECT_EQ(det(nullptr, "\xEF\xBB\xBF<meta charset=windows-1250>"), CS_UTF8);

  EXPECT_EQ(by_name("UTF8"), CS_UTF8);
  EXPECT_EQ(by_name("iso-8859-1"), CS_LATIN1);
  EXPECT_EQ(by_name("US-ASCII"), CS_LATIN1);
  EXPECT_EQ(by_name("latin1"), CS_LATIN1);
  EXPECT_EQ(by_name("cp1250"), CS_CP1250);
  EXPECT_EQ(by_name("ISO_8859-2"), CS_LATIN2);
  EXPECT_EQ(by_name("koi8-r"), CS_NONE);
  EXPECT_EQ(by_name(nullptr), CS_NONE);
}

}  // namespace
