// Bookmarks: one text file of lines "address TAB title", reread before every operation and written whole; the
// import of other browsers' bookmark exports; and the site icons bookmarks, tiles and feeds share.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/charset.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/about_int.h"
#include "browser/browser.h"
#include "image/favicon.h"
#include "image/png.h"
#include "net/http.h"
#include "net/net_amiga.h"

// Shared working text for every bookmark operation, NUL-terminated. bm_load refills it from disk,
// so unsaved edits and pointers from bm_line do not outlive the next load.
char bm_buf[65536];
// Raised by every bm_save call, even one that is refused or fails, so a new value means a save was
// tried, not that the text changed.
int32_t br_bm_ver = 1;
// When non-zero, favicon_fetch tries again even though a ".no" marker records an earlier failure.
int32_t fav_force = 0;

namespace {

// Read limit for the file, 1600 bytes below sizeof bm_buf, so the terminator bm_load puts after
// the text stays inside the buffer.
constexpr int64_t kRead = 63936;
char g_path[256] = "PROGDIR:User/Bookmarks.txt";
char g_icons[256] = "PROGDIR:Icons";
// The last bm_load found a file it could not read whole: nothing may be written over it.
bool g_bad = false;

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Bytes are compared unsigned, so those from 0x80 up pass. A tab or line break inside an address
// would split its line in the file.
bool has_control(const char* s) {
  for (const unsigned char* p = (const unsigned char*)s; *p; p++)
    if (*p < 32 || *p == 127) return true;
  return false;
}

// Loads the text for a change; false (with the status said) when the file may not be written.
bool load_for_change(Browser* br) {
  // An empty text gives 0 and counts as loaded, so a first bookmark can be added to it.
  if (bm_load() >= 0) return true;
  if (br) status(br, "Zakladki: nie moge przeczytac pliku %s", g_path);
  return false;
}

bool save_said(Browser* br, uint64_t n) {
  if (bm_save(n)) return true;
  if (br) status(br, "Zakladki: nie moge zapisac pliku", nullptr);
  return false;
}

// The file name is the address hash plus ext, so an address's ".png" and its ".no" marker share
// one stem.
void icon_path(const char* url, const char* ext, char* out, size_t size) {
  char id[12], name[24];
  icon_id(url, id);
  snprintf(name, sizeof name, "%s%s", id, ext);
  plat_join(out, size, g_icons, name);
}

// Encodes into the caller's scratch buffer and writes the result under the bookmark's address, not
// the icon's own, because br_bm_icon looks it up by the former. Nothing on disk is touched when
// the encoder returns 0.
bool write_icon(const char* url, const uint8_t* rgba, int w, int h, uint8_t* buf, uint32_t cap) {
  const uint32_t n = fav_png(rgba, w, h, buf, cap);
  if (!n) return false;
  if (!plat_exists(g_icons)) plat_mkdir(g_icons);
  char path[300];
  icon_path(url, ".png", path, sizeof path);
  return uf_write(path, reinterpret_cast<const char*>(buf), n) != 0;
}

// ---- Import ----------------------------------------------------------------------------------------------------

struct Out {
  char* p;
  // size is the capacity of p and len the bytes written so far; the text is terminated only at the
  // end of bmi_text.
  size_t size, len;
  bool name;    // a name: written in the display charset
  int latin2;
};

void out_cp(Out& o, uint32_t cp) {
  // Tabs and line breaks separate fields and lines in the bookmark file, so inside a name or
  // address they become spaces; other control characters are dropped.
  if (cp == '\t' || cp == '\n' || cp == '\r') cp = ' ';
  else if (cp < 32 || cp == 127) return;
  // Needs 9 free bytes before writing a character, which also leaves room for the final NUL. With
  // a 200-byte buffer the last write starts at len 191; at 192 the character is dropped whole,
  // never cut in the middle.
  if (o.size - o.len < 9) return;
  if (o.name) {
    o.len += size_t(cs_out(cp, o.latin2, o.p + o.len));
  } else {
    o.len += size_t(cs_utf8(cp, o.p + o.len));
  }
}

// A code point an encoded reference may stand for; others become U+FFFD.
uint32_t valid_cp(uint64_t cp) {
  // Zero would end the text early, surrogate halves are not characters by themselves, and nothing
  // exists above 0x10FFFF.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
  return uint32_t(cp);
}

int hexv(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An HTML entity at p ('&'); its code point and length, or 0 when it is none to decode.
size_t html_entity(const char* p, const char* end, uint32_t* cp) {
  const char* semi = nullptr;
  // The semicolon must come within 10 characters of the ampersand, so a plain "&" in running text
  // does not pair with a distant one.
  for (const char* q = p + 1; q < end && q <= p + 10; q++)
    if (*q == ';') {
      semi = q;
      break;
    }
  if (!semi) return 0;
  const size_t n = size_t(semi - p - 1);
  const char* s = p + 1;
  static const struct {
    const char* name;
    uint32_t cp;
  } kNamed[] = {{"amp", '&'}, {"quot", '"'}, {"apos", '\''}, {"nbsp", ' '}, {"lt", '<'}, {"gt", '>'}};
  for (const auto& e : kNamed)
    if (strlen(e.name) == n && strncmp(s, e.name, n) == 0) {
      *cp = e.cp;
      // The length covers the body plus "&" and ";": "&amp;" has n = 3 and returns 5.
      return n + 2;
    }
  // A numeric reference needs at least "#" and one more character.
  if (n < 2 || s[0] != '#') return 0;
  uint64_t v = 0;
  const bool hex = s[1] == 'x' || s[1] == 'X';
  const char* d = s + (hex ? 2 : 1);
  // "&#x;" has no digits after the prefix and is left as plain text.
  if (d >= semi) return 0;
  for (; d < semi; d++) {
    const int k = hex ? hexv(*d) : (*d >= '0' && *d <= '9' ? *d - '0' : -1);
    if (k < 0) return 0;
    v = v * (hex ? 16 : 10) + uint64_t(k);
    // Holds an oversized value just above the Unicode range while the remaining digits are still
    // checked; valid_cp then turns it into U+FFFD.
    if (v > 0x10FFFF) v = 0x110000;
  }
  // An ampersand stays written as its reference.
  if (v == 38) return 0;
  *cp = valid_cp(v);
  return n + 2;
}

// Decodes a name or address of the export; json selects the JSON string escapes.
void bmi_text(const char* p, const char* end, bool json, Out& o) {
  // Resetting the length lets the import loops reuse one Out for every entry.
  o.len = 0;
  while (p < end) {
    const unsigned char c = (unsigned char)*p;
    if (json && c == '\\' && p + 1 < end) {
      const char e = p[1];
      if (e == 'u' && end - p >= 6 && hexv(p[2]) >= 0 && hexv(p[3]) >= 0 && hexv(p[4]) >= 0 && hexv(p[5]) >= 0) {
        uint32_t u = uint32_t(hexv(p[2]) << 12 | hexv(p[3]) << 8 | hexv(p[4]) << 4 | hexv(p[5]));
        p += 6;
        // Characters above U+FFFF are written in JSON as two escapes, a high surrogate followed by
        // a low one.
        if (u >= 0xD800 && u <= 0xDBFF && end - p >= 6 && p[0] == '\\' && p[1] == 'u' && hexv(p[2]) >= 0 &&
            hexv(p[3]) >= 0 && hexv(p[4]) >= 0 && hexv(p[5]) >= 0) {
          const uint32_t lo = uint32_t(hexv(p[2]) << 12 | hexv(p[3]) << 8 | hexv(p[4]) << 4 | hexv(p[5]));
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            // Each half carries 10 bits. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // If the second escape is no low surrogate it is not consumed; the first becomes
            // U+FFFD and the second is decoded on its own.
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
            p += 6;
          }
        }
        out_cp(o, valid_cp(u));
        continue;
      }
      // Escaped line breaks and tabs become a space; an escaped quote, backslash or slash stands
      // for itself.
      out_cp(o, e == 'n' || e == 'r' || e == 't' ? ' ' : uint32_t((unsigned char)e));
      p += 2;
      continue;
    }
    if (!json && c == '&') {
      uint32_t cp;
      const size_t n = html_entity(p, end, &cp);
      // With 0 the ampersand falls through and is copied as an ordinary character.
      if (n) {
        out_cp(o, cp);
        p += n;
        continue;
      }
    }
    if (c < 0x80) {
      out_cp(o, c);
      p++;
      continue;
    }
    out_cp(o, cs_next(CS_UTF8, &p, end));
  }
  while (o.len && o.p[o.len - 1] == ' ') o.len--;
  o.p[o.len] = 0;
}

struct Import {
  // Must match the terminated text in bm_buf, because bmi_add appends at this offset.
  size_t len;  // bytes of bm_buf in use
  // dups also counts an address repeated within the export, since its first copy is already in
  // bm_buf when the second arrives.
  int added = 0, dups = 0;
  // Set by the first line that does not fit; from then on nothing more is added, not even a
  // shorter line.
  bool full = false;
  int latin2;
};

void bmi_add(Import& im, const char* url, const char* name) {
  if (im.full) return;
  // The scheme test is case-sensitive. Script links, browser-internal entries and addresses of 255
  // bytes or more are passed over without being counted.
  if (!(starts(url, "http://") || starts(url, "https://") || starts(url, "ftp://") || starts(url, "gemini://")) ||
      strlen(url) >= 255)
    return;
  if (bm_line(url)) {
    im.dups++;
    return;
  }
  // The longest line is 254 + tab + 120 + newline + NUL = 377 bytes, so snprintf never cuts it
  // here.
  char line[600];
  // An entry without a name gets its address as the title, cut to 120 bytes like any other.
  const int n = snprintf(line, sizeof line, "%s\t%.120s\n", url, name[0] ? name : url);
  if (n < 0 || im.len + size_t(n) > size_t(BM_TEXT)) {
    im.full = true;
    return;
  }
  // The NUL is copied too, so the next bm_line search ends after this new line.
  memcpy(bm_buf + im.len, line, size_t(n) + 1);
  im.len += size_t(n);
  im.added++;
}

// The end of a JSON string whose text starts at p (after its opening quote).
const char* str_end(const char* p, const char* end) {
  while (p < end && *p != '"') p += (*p == '\\' && p + 1 < end) ? 2 : 1;
  return p;
}

// Finds each "url" key by plain text search, then looks around it for the object's "name", without
// building a tree. The search relies on the NUL that br_bookmarks_import puts after the text.
void import_json(Import& im, const char* text, const char* end) {
  char url[512], name[200];
  Out ou{url, sizeof url, 0, false, 0}, on{name, sizeof name, 0, true, im.latin2};
  for (const char* k = strstr(text, "\"url\""); k && k < end; k = strstr(k + 5, "\"url\"")) {
    const char* v = k + 5;
    while (v < end && (*v == ' ' || *v == '\t' || *v == ':' || *v == '\n' || *v == '\r')) v++;
    // Passes over the word "url" used as a value, which is followed by a comma or brace, and keys
    // whose value is not a string.
    if (v >= end || *v != '"') continue;
    const char* ve = str_end(v + 1, end);
    bmi_text(v + 1, ve, true, ou);
    // The object holding the key, and its own "name" at its level.
    int depth = 0;
    const char* open = nullptr;
    // Walks back to the brace that opens this object. A nested object before the key is met as
    // "}", raising depth to 1, and its "{" brings it back to 0; the next "{" is the one wanted.
    for (const char* b = k - 1; b >= text; b--) {
      if (*b == '}') depth++;
      else if (*b == '{' && depth-- == 0) {
        open = b;
        break;
      }
    }
    // Cleared for each entry, or one without a name would take the previous entry's.
    name[0] = 0;
    if (open) {
      depth = 1;
      // Strings are jumped over whole, so braces in them do not change depth. Only a "name" at
      // depth 1 counts; one inside a nested object is ignored.
      for (const char* q = open + 1; q < end && depth > 0; q++) {
        if (*q == '{' || *q == '[') depth++;
        else if (*q == '}' || *q == ']') depth--;
        else if (*q == '"') {
          const char* se = str_end(q + 1, end);
          if (depth == 1 && se - q - 1 == 4 && strncmp(q + 1, "name", 4) == 0) {
            const char* nv = se + 1;
            while (nv < end && (*nv == ' ' || *nv == '\t' || *nv == ':' || *nv == '\n' || *nv == '\r')) nv++;
            // A separator must stand between the two strings for the first to be taken as a key.
            if (nv < end && *nv == '"' && nv > se + 1) {
              bmi_text(nv + 1, str_end(nv + 1, end), true, on);
              break;
            }
          }
          // Leaves q on the closing quote; the loop's increment steps past it.
          q = se;
        }
      }
    }
    bmi_add(im, url, name);
    if (im.full) return;
  }
}

const char* find_ci(const char* p, const char* end, const char* needle) {
  const size_t n = strlen(needle);
  for (; p + n <= end; p++)
    if (strncasecmp(p, needle, n) == 0) return p;
  return nullptr;
}

// Exact match over a bounded range; unlike a string search it does not stop at a NUL in the data.
const char* find_cs(const char* p, const char* end, const char* needle) {
  const size_t n = strlen(needle);
  for (; p + n <= end; p++)
    if (memcmp(p, needle, n) == 0) return p;
  return nullptr;
}

// Scans for link tags of one letter case per call: "<A " with the attribute in any case, or "<a "
// with lower-case "href=". The caller picks the pass through lower.
void import_html(Import& im, const char* text, const char* end, bool lower) {
  char url[512], name[200];
  Out ou{url, sizeof url, 0, false, 0}, on{name, sizeof name, 0, true, im.latin2};
  const char* open = lower ? "<a " : "<A ";
  for (const char* a = find_cs(text, end, open); a; a = find_cs(a + 3, end, open)) {
    const char* gt = static_cast<const char*>(memchr(a, '>', size_t(end - a)));
    if (!gt) return;
    const char* h = lower ? find_cs(a, gt, "href=") : find_ci(a, gt, "href=");
    // Only a double-quoted address is read; other links are skipped and the scan goes on.
    if (!h || h + 5 >= gt || h[5] != '"') continue;
    const char* vs = h + 6;
    const char* ve = static_cast<const char*>(memchr(vs, '"', size_t(gt - vs)));
    if (!ve) continue;
    bmi_text(vs, ve, false, ou);
    const char* close = lower ? find_cs(gt + 1, end, "</a>") : nullptr;
    if (!lower) {
      const char* c1 = find_cs(gt + 1, end, "</A>");
      const char* c2 = find_cs(gt + 1, end, "</a>");
      // The upper-case pass accepts either closing tag and takes the nearer one.
      close = c1 && (!c2 || c1 < c2) ? c1 : c2;
    }
    const char* ne = close ? close : end;
    // The name ends at the first tag inside the link: "News <B>today</B>" gives "News", the
    // trailing space being trimmed by bmi_text.
    const char* lt = static_cast<const char*>(memchr(gt + 1, '<', size_t(ne - gt - 1)));
    if (lt) ne = lt;
    bmi_text(gt + 1, ne, false, on);
    bmi_add(im, url, name);
    if (im.full) return;
  }
}

}  // namespace

// A null argument keeps the current setting.
void bm_config(const char* path, const char* icons_dir) {
  if (path) snprintf(g_path, sizeof g_path, "%s", path);
  if (icons_dir) snprintf(g_icons, sizeof g_icons, "%s", icons_dir);
}

int bm_load() {
  int64_t got = 0;
  const int r = uf_read(g_path, bm_buf, kRead, &got);
  // The buffer is terminated even after a failed read, so a later search finds an empty text and
  // not stale bytes.
  bm_buf[r > 0 ? got : 0] = 0;
  // Every operation reads the text up to its first NUL, so a file holding one would be saved cut.
  g_bad = r < 0 || strlen(bm_buf) != size_t(r > 0 ? got : 0);
  return g_bad ? -1 : int(strlen(bm_buf));
}

// Returns the start of the first line for this address, pointing into bm_buf, or null.
char* bm_line(const char* url) {
  if (!url || !url[0]) return nullptr;
  const size_t n = strlen(url);
  for (char* p = bm_buf; *p;) {
    // The byte after the match must end the address field, so an address that is only the
    // beginning of a longer one does not match it.
    if (strncmp(p, url, n) == 0 && (p[n] == '\t' || p[n] == '\r' || p[n] == '\n' || p[n] == 0)) return p;
    char* nl = strchr(p, '\n');
    if (!nl) break;
    p = nl + 1;
  }
  return nullptr;
}

int bm_save(uint64_t n) {
  br_bm_ver++;
  // Never over a file that could not be read whole.
  if (g_bad) return 0;
  // Removing the last bookmark deletes the file; a file already absent counts as success.
  if (n == 0) return !plat_exists(g_path) || plat_fdelete(g_path);
  return uf_write(g_path, bm_buf, size_t(n));
}

bool br_bookmark_has(const char* url) {
  if (!url || !url[0]) return false;
  return bm_load() > 0 && bm_line(url) != nullptr;
}

int br_bookmark_add(Browser* br, Tab* tab) {
  if (!tab || !tab->url[0] || starts(tab->url, "about:")) return 0;
  if (has_control(tab->url)) return 0;
  if (!load_for_change(br)) return 0;
  if (bm_line(tab->url)) {
    status(br, "Strona jest juz w zakladkach", nullptr);
    return 0;
  }
  // Taken after the load and used as the append position.
  size_t len = strlen(bm_buf);
  char title[121];
  size_t k = 0;
  for (const char* p = tab->title; *p && k < 120; p++) title[k++] = (*p == '\t' || *p == '\r' || *p == '\n') ? ' ' : *p;
  title[k] = 0;
  // A file may lack its final line break; without adding one, the new address would run into the
  // last title.
  const bool lf = len && bm_buf[len - 1] != '\n';
  // For a 20-byte address and 5-byte title this is 20 + 1 + 5 + 1 = 27, or 28 when the missing
  // line break is added. The limit is checked before the buffer is touched.
  const size_t need = (lf ? 1 : 0) + strlen(tab->url) + 1 + k + 1;
  if (len + need > size_t(BM_TEXT)) {
    status(br, "Za duzo zakladek", nullptr);
    return 0;
  }
  if (lf) bm_buf[len++] = '\n';
  len += size_t(snprintf(bm_buf + len, sizeof bm_buf - len, "%s\t%s\n", tab->url, title));
  if (!save_said(br, len)) return 0;
  // The icon is stored only once the bookmark is on disk, and a failure here does not undo the
  // bookmark.
  if (tab->icon_state == 2 && tab->icon && tab->icon_size > 0 && tab->icon_size <= 32) {
    const uint32_t cap = uint32_t(tab->icon_size * tab->icon_size * 4 + 1024);
    uint8_t* png = static_cast<uint8_t*>(zone_alloc(br->zone, cap));
    if (png) {
      write_icon(tab->url, static_cast<const uint8_t*>(tab->icon), tab->icon_size, tab->icon_size, png, cap);
      zone_free(png);
    }
  }
  status(br, "Dodano do zakladek: %s", title);
  return 1;
}

int br_bookmark_rename(Browser* br, const char* url, const char* title) {
  if (!url || !url[0] || !load_for_change(br)) return 0;
  char t[121];
  size_t k = 0;
  // Control characters turn into spaces and trailing ones are trimmed. An empty title is allowed;
  // br_bookmarks then shows the host or address.
  for (const char* p = title ? title : ""; *p && k < 120; p++) t[k++] = (unsigned char)*p <= 32 ? ' ' : *p;
  while (k && t[k - 1] == ' ') k--;
  t[k] = 0;
  char* line = bm_line(url);
  if (!line) return 0;
  char* nl = strchr(line, '\n');
  const char* rest = nl ? nl + 1 : line + strlen(line);
  // Bytes before the line, bytes after it, and the length of the rewritten line with its tab and
  // newline.
  const size_t head = size_t(line - bm_buf), tail = strlen(rest), mid = strlen(url) + 1 + k + 1;
  if (head + mid + tail > size_t(BM_TEXT)) return 0;
  // The rest must move before the line is written, or a longer title would overwrite the next
  // bookmark. The ranges can overlap, hence memmove; the extra byte carries the NUL.
  memmove(line + mid, rest, tail + 1);
  memcpy(line, url, strlen(url));
  line[strlen(url)] = '\t';
  memcpy(line + strlen(url) + 1, t, k);
  // With a 10-byte address and 3-byte title mid is 15: tab at 10, title at 11 to 13, newline at
  // 14.
  line[mid - 1] = '\n';
  if (!save_said(br, head + mid + tail)) return 0;
  status(br, "Zmieniono nazwe zakladki: %s", t[0] ? t : url);
  return 1;
}

int br_bookmark_del(Browser* br, const char* url) {
  if (!url || !url[0] || !load_for_change(br)) return 0;
  char* line = bm_line(url);
  if (!line) return 0;
  char* nl = strchr(line, '\n');
  const char* rest = nl ? nl + 1 : line + strlen(line);
  // Closes the gap, NUL included. If this was the only line, the length is now 0 and bm_save
  // deletes the file.
  memmove(line, rest, strlen(rest) + 1);
  if (!save_said(br, strlen(bm_buf))) return 0;
  status(br, "Usunieto z zakladek: %s", url);
  return 1;
}

// from and to count item lines only. Lines that are empty or begin with a tab keep their place in
// the file but have no index.
int br_bookmark_move(int from, int to) {
  if (from == to || from < 0 || to < 0) return 0;
  if (bm_load() < 0) return 0;
  struct Span {
    size_t at, n;
  };
  std::vector<Span> lines;
  std::vector<size_t> items;  // indexes into lines of the item lines
  for (size_t at = 0; bm_buf[at];) {
    const char* nl = strchr(bm_buf + at, '\n');
    const size_t n = nl ? size_t(nl - (bm_buf + at)) : strlen(bm_buf + at);
    const char c = bm_buf[at];
    if (c != '\t' && c != '\n' && c != '\r') items.push_back(lines.size());
    lines.push_back({at, n});
    at += n + (nl ? 1 : 0);
  }
  if (size_t(from) >= items.size() || size_t(to) >= items.size()) return 0;
  // The moved line goes where the target item stood; the lines between shift by one, others keep their order.
  std::vector<Span> seq(lines);
  const Span moved = seq[items[size_t(from)]];
  seq.erase(seq.begin() + long(items[size_t(from)]));
  // Inserting at the target's old index after the removal works both ways. With A B C D, moving 0
  // to 2 gives B C A D, and moving 3 to 1 gives A D B C.
  seq.insert(seq.begin() + long(items[size_t(to)]), moved);
  // Built in a separate buffer because the spans still point into bm_buf.
  std::vector<char> text;
  text.reserve(sizeof bm_buf);
  for (const Span& l : seq) {
    text.insert(text.end(), bm_buf + l.at, bm_buf + l.at + l.n);
    // The last line gets a newline even if it had none, so the text can grow by one byte; the size
    // check below allows for that and the NUL.
    text.push_back('\n');
  }
  if (text.size() >= sizeof bm_buf) return 0;
  memcpy(bm_buf, text.data(), text.size());
  bm_buf[text.size()] = 0;
  return bm_save(text.size());
}

// Fills at most max items from a fresh load and returns how many; 0 covers an empty text and a
// failed load alike.
int br_bookmarks(BookmarkItem* items, int max) {
  if (!items || max <= 0 || bm_load() <= 0) return 0;
  int n = 0;
  for (const char* p = bm_buf; *p && n < max;) {
    const char* nl = strchr(p, '\n');
    const char* e = nl ? nl : p + strlen(p);
    // The search stays within the line, so a line without a tab is all address.
    const char* tab = static_cast<const char*>(memchr(p, '\t', size_t(e - p)));
    const char* ue = tab ? tab : e;
    while (ue > p && (ue[-1] == ' ' || ue[-1] == '\r')) ue--;
    if (ue > p) {
      BookmarkItem& it = items[n++];
      snprintf(it.url, sizeof it.url, "%.*s", int(ue - p), p);
      it.title[0] = 0;
      if (tab) {
        const char* te = e;
        while (te > tab + 1 && te[-1] == '\r') te--;
        snprintf(it.title, sizeof it.title, "%.*s", int(te - tab - 1), tab + 1);
      }
      if (!it.title[0]) {
        UrlParts u{};
        // A bookmark without a title is shown by its host, or by the whole address when no host
        // can be parsed.
        const char* shown = url_parse(it.url, &u) && u.host[0] ? u.host : it.url;
        snprintf(it.title, sizeof it.title, "%.79s", shown);
      }
    }
    if (!nl) break;
    p = nl + 1;
  }
  return n;
}

int br_bookmarks_import(Browser* br, const char* path) {
  const int64_t size = path ? plat_file_size(path) : -1;
  // Accepts 1 byte to 8 MiB; the extra byte holds the terminator.
  char* text = size >= 1 && size <= (8 << 20) ? static_cast<char*>(malloc(size_t(size) + 1)) : nullptr;
  if (!text || plat_read_file(path, text, size) != size) {
    free(text);
    status(br, "Zakladki: nie moge przeczytac pliku %s", path ? path : "");
    return 0;
  }
  text[size] = 0;
  const char* end = text + size;
  if (!load_for_change(br)) {
    free(text);
    return 0;
  }
  Import im;
  im.len = strlen(bm_buf);
  im.latin2 = br->latin2;
  // Length before a line break may be added below, so the text can be put back if nothing is
  // imported.
  const size_t before = im.len;
  if (im.len && bm_buf[im.len - 1] != '\n' && im.len < size_t(BM_TEXT)) {
    bm_buf[im.len++] = '\n';
    bm_buf[im.len] = 0;
  }
  const char* p = text;
  // A byte-order mark is EF BB BF: its last two bytes lie below 0xEF, so it is skipped whole.
  while (p < end) {
    if (end - p >= 3 && memcmp(p, "\xef\xbb\xbf", 3) == 0) p += 3;
    else if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || (unsigned char)*p >= 0xEF) p++;
    else break;
  }
  if (p < end && *p == '{') {
    import_json(im, text, end);
  } else {
    import_html(im, text, end, false);
    // The lower-case pass runs only if the first found neither new bookmarks nor repeats, so a
    // file imported a second time is not scanned again.
    if (!im.added && !im.dups) import_html(im, text, end, true);
  }
  free(text);
  // An import that found only repeats does not rewrite the file, yet still reports and returns 1.
  if (im.added && !save_said(br, im.len)) return 0;
  if (!im.added) bm_buf[before] = 0;
  if (im.added || im.dups) {
    char a[16], d[16], msg[200];
    snprintf(a, sizeof a, "%d", im.added);
    snprintf(d, sizeof d, "%d", im.dups);
    snprintf(msg, sizeof msg,
             TR(im.full ? "Zaimportowano zakladek: %d (pominiete powtorki: %d) - limit pliku, reszta pominieta"
                        : "Zaimportowano zakladek: %d (pominiete powtorki: %d)"),
             im.added, im.dups);
    // The counts are formatted already; the status routine gets them as its text.
    status(br, "%s", msg);
    return 1;
  }
  status(br, "Zakladki: w pliku nie znaleziono zakladek (eksport HTML z przegladarki albo plik Bookmarks)", nullptr);
  return 0;
}

// Multiply-by-33 hash in 32 bits, wrapping on overflow, printed as 8 hex digits. "a" gives 5381 *
// 33 + 97 = 177670, or "0002b606". Saved icon files depend on it: changing the formula would
// orphan them.
void icon_id(const char* url, char out[12]) {
  uint32_t h = 5381;
  for (const unsigned char* p = (const unsigned char*)(url ? url : ""); *p; p++) h = h * 33 + *p;
  snprintf(out, 12, "%08lx", (unsigned long)h);
}

// On success the pixels in *out come from zone and are the caller's to free; on failure *out is
// null.
bool br_bm_icon(Zone* zone, const char* url, uint32_t bg, int size, uint8_t** out) {
  *out = nullptr;
  char path[300];
  icon_path(url, ".png", path, sizeof path);
  const int64_t n = plat_file_size(path);
  if (n < 1 || n > 65536) return false;
  uint8_t* data = static_cast<uint8_t*>(zone_alloc(zone, size_t(n)));
  if (!data) return false;
  bool ok = false;
  if (plat_read_file(path, data, n) == n) {
    int w = 0, h = 0;
    uint8_t* rgb = png_decode(zone, data, uint64_t(n), bg, size, size, &w, &h);
    // Only an image of exactly the requested size is handed out, as the caller gets no dimensions
    // back.
    if (rgb && w == size && h == size) {
      *out = rgb;
      ok = true;
    } else if (rgb) {
      zone_free(rgb);
    }
  }
  zone_free(data);
  return ok;
}

bool favicon_fetch(Browser* br, const char* url, char id_out[12]) {
  if (!url || starts(url, "about:")) return false;
  char marker[300];
  icon_path(url, ".no", marker, sizeof marker);
  if (plat_exists(marker) && !fav_force) return false;
  // Everything fetched and decoded lives in this 1 MiB zone and goes with it at the end.
  Zone* z = zone_create("ikonka", 1u << 20);
  if (!z) return false;
  // A global setting, shortened for these requests; every path from here runs through the line
  // that sets it to 20.
  net_timeout_s = 5;
  status(br, "Pobieram ikonke %s...", url);
  char icon_url[1536] = "";
  UrlParts base{};
  FetchResult* fr = static_cast<FetchResult*>(zone_calloc(z, 1, sizeof(FetchResult)));
  bool ok = false;
  if (fr) {
    const int got = http_get(z, url, fr, 256u << 10, nullptr, nullptr);
    char link[1024] = "";
    // After a redirect, relative icon links are resolved against the final address.
    if (got && fr->status == 200 && fr->body && url_parse(fr->url[0] ? fr->url : url, &base)) {
      if (!fav_link(fr->body, int(fr->length), link, sizeof link) || !url_resolve(&base, link, icon_url, sizeof icon_url))
        url_resolve(&base, "/favicon.ico", icon_url, sizeof icon_url);
    } else if (url_parse(url, &base)) {
      // Even when the page cannot be fetched, the host's default icon is tried.
      url_resolve(&base, "/favicon.ico", icon_url, sizeof icon_url);
    }
    // The page is released before the icon is fetched, as both draw on the same zone.
    zone_free(fr->body);
    // At most two tries: the chosen icon address, then /favicon.ico on that address's host. The
    // second is skipped when both are the same.
    for (int attempt = 0; attempt < 2 && icon_url[0] && !ok; attempt++) {
      memset(fr, 0, sizeof *fr);
      if (http_get(z, icon_url, fr, 256u << 10, nullptr, nullptr) && fr->status == 200 && fr->body) {
        uint8_t* rgba = fav_rgba(z, reinterpret_cast<const uint8_t*>(fr->body), uint32_t(fr->length), 32);
        if (rgba) {
          // 32 * 32 * 4 = 4096 bytes of raw pixels plus 200 spare.
          uint8_t* png = static_cast<uint8_t*>(zone_alloc(z, 4296));
          if (png && write_icon(url, rgba, 32, 32, png, 4296)) ok = true;
          zone_free(png);
          zone_free(rgba);
        }
      }
      zone_free(fr->body);
      if (ok || attempt) break;
      // Once more at the icon host's own /favicon.ico.
      UrlParts iu{};
      char again[1536];
      if (!url_parse(icon_url, &iu) || !url_resolve(&iu, "/favicon.ico", again, sizeof again) ||
          strcmp(again, icon_url) == 0)
        break;
      snprintf(icon_url, sizeof icon_url, "%s", again);
    }
    zone_free(fr);
  }
  net_timeout_s = 20;
  zone_destroy(z);
  if (ok) {
    icon_id(url, id_out);
    // A forced retry may succeed where an earlier one failed; the old marker would block later
    // fetches.
    plat_fdelete(marker);
    status(br, "Ikonka zapisana", nullptr);
    return true;
  }
  if (!plat_exists(g_icons)) plat_mkdir(g_icons);
  // The empty marker's existence is the whole record: the next call for this address returns at
  // once unless fav_force is set.
  PlatFile mf = plat_fopen_w(marker);
  plat_fclose(mf);
  status(br, "Brak ikonki - kafelek z litera", nullptr);
  return false;
}

// Runs only with favicons2 on and for addresses beginning with "http". The id is dropped, since
// br_bm_icon works it out again from the address.
bool br_bm_icon_fetch(Browser* br, const char* url) {
  if (!br->favicons2 || !url || !starts(url, "http")) return false;
  char id[12];
  return favicon_fetch(br, url, id);
}
