// Charsets: what pages arrive in, and the 8-bit display charset the screen shows.
#include "base/charset.h"

#include <cstring>

namespace {

// Windows-1252 0x80..0x9F; the undefined bytes stand for themselves.
constexpr uint16_t kCp1252[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// ISO-8859-2 0xA0..0xFF.
constexpr uint16_t kLatin2[96] = {
    0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7,
    0x00A8, 0x0160, 0x015E, 0x0164, 0x0179, 0x00AD, 0x017D, 0x017B,
    0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7,
    0x00B8, 0x0161, 0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

// Windows-1250 0x80..0xFF; 0x81 and 0x90 stand for themselves, 0x83, 0x88 and 0x98 take the Windows-1252 letters.
constexpr uint16_t kCp1250[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

struct Letter {
  // Sixteen bits are enough because the letters in the table all lie below U+0172.
  uint16_t cp;
  uint8_t latin2;
  char ascii;
};

// Polish and Central European letters: their Latin-2 byte, and a plain letter for Latin-1 screens.
constexpr Letter kLetters[32] = {
    {0x0104, 0xA1, 'A'}, {0x0106, 0xC6, 'C'}, {0x0118, 0xCA, 'E'}, {0x0141, 0xA3, 'L'}, {0x0143, 0xD1, 'N'},
    {0x015A, 0xA6, 'S'}, {0x0179, 0xAC, 'Z'}, {0x017B, 0xAF, 'Z'}, {0x0105, 0xB1, 'a'}, {0x0107, 0xE6, 'c'},
    {0x0119, 0xEA, 'e'}, {0x0142, 0xB3, 'l'}, {0x0144, 0xF1, 'n'}, {0x015B, 0xB6, 's'}, {0x017A, 0xBC, 'z'},
    {0x017C, 0xBF, 'z'}, {0x0160, 0xA9, 'S'}, {0x0161, 0xB9, 's'}, {0x017D, 0xAE, 'Z'}, {0x017E, 0xBE, 'z'},
    {0x010C, 0xC8, 'C'}, {0x010D, 0xE8, 'c'}, {0x0158, 0xD8, 'R'}, {0x0159, 0xF8, 'r'}, {0x011A, 0xCC, 'E'},
    {0x011B, 0xEC, 'e'}, {0x016E, 0xD9, 'U'}, {0x016F, 0xF9, 'u'}, {0x0150, 0xD5, 'O'}, {0x0151, 0xF5, 'o'},
    {0x0170, 0xDB, 'U'}, {0x0171, 0xFB, 'u'},
};

// Latin-1 characters that have the same byte in Latin-2.
constexpr uint8_t kSameByte[] = {
    0xA0, 0xA4, 0xA7, 0xA8, 0xAD, 0xB0, 0xB4, 0xB8, 0xC1, 0xC2, 0xC4, 0xC7, 0xC9, 0xCB, 0xCD, 0xCE, 0xD3, 0xD4, 0xD6,
    0xD7, 0xDA, 0xDC, 0xDD, 0xDF, 0xE1, 0xE2, 0xE4, 0xE7, 0xE9, 0xEB, 0xED, 0xEE, 0xF3, 0xF4, 0xF6, 0xF7, 0xFA, 0xFC,
    0xFD,
};

// U+00C0..U+00FF written with ASCII on Latin-2 screens.
constexpr char kFold[65] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTsaaaaaaaceeeeiiiidnooooo/ouuuuyty";

// The text is at most four bytes, as in "(TM)", and that sets the room a caller of cs_out must
// provide.
struct Subst {
  uint32_t cp;
  const char* text;
};

// For code points below U+0100 this table matters only on Latin-2 screens, because cs_out has
// already passed them through on Latin-1. U+00A9 is byte 0xA9 on Latin-1 but "(C)" on Latin-2.
// Arrows and triangles listed here are found before the range test that drops the rest of their
// block.
constexpr Subst kSubst[] = {
    {0x00A9, "(C)"}, {0x00AB, "<<"}, {0x00AE, "(R)"}, {0x00BB, ">>"}, {0x2122, "(TM)"}, {0x00D7, "\xD7"},
    {0x2715, "\xD7"}, {0x2716, "\xD7"}, {0x2002, " "}, {0x2003, " "}, {0x2009, " "}, {0x202F, " "},
    {0x2010, "-"}, {0x2011, "-"}, {0x2012, "-"}, {0x2013, "-"}, {0x2212, "-"}, {0x2014, "--"}, {0x2015, "--"},
    {0x2018, "'"}, {0x2019, "'"}, {0x201A, "'"}, {0x2032, "'"}, {0x201C, "\""}, {0x201D, "\""}, {0x201E, "\""},
    {0x2033, "\""}, {0x2026, "..."}, {0x2039, "<"}, {0x25C0, "<"}, {0x25C2, "<"}, {0x276E, "<"}, {0x203A, ">"},
    {0x25B6, ">"}, {0x25B8, ">"}, {0x276F, ">"}, {0x20AC, "EUR"}, {0x2190, "<-"}, {0x2191, "^"},
    {0x2192, "->"}, {0x2193, "v"}, {0x25BC, "v"}, {0x25BE, "v"}, {0x2713, "v"}, {0x2714, "v"},
};

// Changes ASCII letters only and ignores the locale, so bytes of page data from 0x80 up pass
// through untouched.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// The needle must already be lower case, since only s is folded. An empty s gives false.
bool contains_nocase(const char* s, const char* needle) {
  const size_t n = strlen(needle);
  for (; *s; s++) {
    // The test of s[i] stops the comparison at the terminator, so a needle longer than the rest of
    // s is not read past its end.
    size_t i = 0;
    while (i < n && s[i] && lower(s[i]) == needle[i]) i++;
    if (i == n) return true;
  }
  return false;
}

// The number of continuation bytes that a lead byte announces. It is -1 for anything that cannot
// start a multi-byte sequence, ASCII included, so callers handle bytes below 0x80 first.
int cont_bytes(unsigned char lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 1;
  if (lead >= 0xE0 && lead <= 0xEF) return 2;
  if (lead >= 0xF0 && lead <= 0xF7) return 3;
  return -1;
}

bool is_cont(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

// Writes no terminator; the returned length is the only mark of where the text ends.
int put(char* out, const char* text) {
  const int n = int(strlen(text));
  memcpy(out, text, size_t(n));
  return n;
}

}  // namespace

// Matches by substring, so "windows-1250", "cp1250" and "x-cp1250" give the same result. An
// unknown or null name gives CS_NONE, the only negative id, which cs_detect takes as a sign to
// look further.
int by_name(const char* name) {
  if (!name) return CS_NONE;
  if (contains_nocase(name, "utf-8") || contains_nocase(name, "utf8")) return CS_UTF8;
  if (contains_nocase(name, "8859-2") || contains_nocase(name, "latin2")) return CS_LATIN2;
  if (contains_nocase(name, "1250")) return CS_CP1250;
  if (contains_nocase(name, "1252") || contains_nocase(name, "8859-1") || contains_nocase(name, "latin1") ||
      contains_nocase(name, "ascii"))
    return CS_LATIN1;
  return CS_NONE;
}

// Checks that each lead byte is followed by the right number of continuation bytes. Empty data
// counts as valid.
int valid_utf8(const char* data, size_t len) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  for (size_t i = 0; i < len;) {
    if (p[i] < 0x80) {
      i++;
      continue;
    }
    const int k = cont_bytes(p[i]);
    if (k < 0) return 0;
    for (int j = 1; j <= k; j++) {
      // Data may be just the start of a page, so a last character cut short is no evidence against
      // UTF-8: E2 82 at the very end passes, while E2 41 fails on the second byte.
      if (i + size_t(j) >= len) return 1;  // cut off by the end
      if (!is_cont(p[i + size_t(j)])) return 0;
    }
    i += size_t(k) + 1;
  }
  return 1;
}

// Tries the evidence from strongest to weakest: byte order mark, the given name, a charset word in
// the data, then the bytes themselves. The mark is not skipped here; cs_next decodes it as U+FEFF,
// for which cs_out writes nothing.
int cs_detect(const char* name, const char* data, size_t len) {
  // A UTF-8 byte order mark is unambiguous and outranks any declaration.
  if (data && len >= 3 && !memcmp(data, "\xEF\xBB\xBF", 3)) return CS_UTF8;
  if (name && *name) {
    const int id = by_name(name);
    // A name that by_name does not know is ignored rather than treated as an error, and the search
    // goes on in the data.
    if (id >= 0) return id;
  }
  if (!data) return CS_UTF8;
  const size_t win = len < 4096 ? len : 4096;
  if (win > 8) {
    // Stopping nine bytes before the window's end keeps all seven compared letters inside it and
    // leaves at least two bytes after the word.
    for (size_t i = 0; i + 9 <= win; i++) {
      static const char kWord[] = "charset";
      size_t k = 0;
      while (k < 7 && lower(data[i + k]) == kWord[k]) k++;
      if (k < 7) continue;
      // Steps over the equals sign, quotes and spaces, so charset=utf-8 and charset = "utf-8" read
      // alike. The limit is len, not win, so a value that begins near the window's end is still
      // read whole.
      size_t j = i + 7;
      while (j < len && (data[j] == ' ' || data[j] == '"' || data[j] == '\'' || data[j] == '=')) j++;
      char cs[32];
      size_t n = 0;
      while (j < len && n < 31) {
        const char c = data[j];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
          break;
        cs[n++] = c;
        j++;
      }
      cs[n] = 0;
      if (n) {
        const int id = by_name(cs);
        // A word with no known charset after it, such as one in running text, does not end the
        // search; a later one may still decide.
        if (id >= 0) return id;
      }
    }
  }
  return valid_utf8(data, len) ? CS_UTF8 : CS_LATIN1;
}

// Needs *pos < end, as the first byte is read unchecked. Each call moves *pos by at least one
// byte, so a loop over the data ends even on malformed input.
uint32_t cs_next(int charset, const char** pos, const char* end) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*pos);
  const unsigned char c = *p;
  *pos += 1;
  if (c < 0x80) return c;
  switch (charset) {
    case CS_UTF8: {
      const int k = cont_bytes(c);
      // A byte that cannot start a sequence is shown as its Latin-1 character from 0xA0 up, and as
      // a question mark below that.
      if (k < 0) return c >= 0xA0 ? c : '?';
      // *pos already stands after the lead byte, so this compares the bytes left with those needed
      // before any of them is read.
      if (end - *pos < k) return c;
      // The mask keeps the payload bits of the lead: 5, 4 or 3 of them for k of 1, 2 or 3. E2 82
      // AC starts with 2, becomes 0x82 and ends as 0x20AC.
      uint32_t cp = c & (0x3F >> k);
      for (int j = 1; j <= k; j++) {
        // *pos has moved by one byte only, so after a broken sequence decoding resumes at the byte
        // right after the lead.
        if (!is_cont(p[j])) return c;
        cp = (cp << 6) | (p[j] & 0x3F);
      }
      *pos += k;
      return cp;
    }
    case CS_LATIN1:
      return c < 0xA0 ? kCp1252[c - 0x80] : c;
    case CS_LATIN2:
      return c >= 0xA0 ? kLatin2[c - 0xA0] : c;
    case CS_CP1250:
      // The index cannot be negative, because bytes below 0x80 have returned above.
      return kCp1250[c - 0x80];
    default:
      return c;
  }
}

// Picks the shortest form for the value. U+0142 takes two bytes: 0xC0 | 5 and 0x80 | 2, which is
// C5 82.
int cs_utf8(uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

// Writes zero to four bytes without a terminator and returns their number; zero means the
// character is not shown. The tests run from exact matches to fallbacks, and their order matters.
int cs_out(uint32_t cp, int latin2, char* out) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp == 0xA0) {
    out[0] = char(0xA0);
    return 1;
  }
  // A soft hyphen is only a hint for line breaking, so it leaves no byte.
  if (cp == 0xAD) return 0;
  for (const Letter& l : kLetters)
    if (l.cp == cp) {
      out[0] = latin2 ? char(l.latin2) : l.ascii;
      return 1;
    }
  // On a Latin-1 screen the code point is the byte. On Latin-2 only the values in kSameByte may
  // pass, since the others would show a different character.
  if (cp < 0x100) {
    if (!latin2) {
      out[0] = char(cp);
      return 1;
    }
    for (uint8_t b : kSameByte)
      if (b == cp) {
        out[0] = char(cp);
        return 1;
      }
  }
  // U+00B7 gets here only on Latin-2 screens, which have no middle dot and show an asterisk.
  if (cp == 0xB7 || cp == 0x2022 || cp == 0x25AA || cp == 0x25CF) return put(out, latin2 ? "*" : "\xB7");
  for (const Subst& s : kSubst)
    if (s.cp == cp) return put(out, s.text);
  // Joiners, variation selectors, emoji and leftover symbols vanish instead of filling the line
  // with question marks. This must follow the kSubst search, or U+2192 would be dropped instead of
  // becoming "->".
  if ((cp >= 0x200B && cp <= 0x200D) || cp == 0xFEFF || cp == 0x20E3 || (cp >= 0x1F000 && cp <= 0x1FAFF) ||
      (cp >= 0x2190 && cp <= 0x2BFF) || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0xE0000 && cp <= 0xE007F))
    return 0;
  // Only Latin-2 screens reach this: U+00F1 has index 49 in kFold, which is 'n'.
  if (cp >= 0xC0 && cp <= 0xFF) {
    out[0] = kFold[cp - 0xC0];
    return 1;
  }
  out[0] = '?';
  return 1;
}
