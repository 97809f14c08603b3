// Diagnostics: the style engine's class-name filter checked at start, the layout dump of a page and the problem
// report that gathers the page's saved source, its style sheets and that dump into one file to send.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "image/img.h"
#include "engine/css.h"
#include "engine/html.h"
#include "net/http.h"

// Writes a page's layout as a TAB-separated file, bundles it with the saved HTML and CSS into a
// problem report, and builds the self-test page. write_dump turns the tab's Layout into records,
// dump_layout puts them on disk, and br_report calls that before copying the result. scan_check
// tests the class-name filter both at start, where a failure switches the filter off, and on the
// self-test page. selftest_page resets two shared counters, runs the st_ groups in turn and prints
// the totals st_line has collected. Files are written under a temporary name and moved into place
// once complete.
extern char last_saved_url[1536];

namespace {

constexpr const char* kDumpPath = "PROGDIR:Log/Korvane.layout.tsv";
constexpr const char* kReportPath = "PROGDIR:Log/Korvane-report.txt";
// A text record holds at most 200 bytes of text plus a few numbers, so it stays well below this
// size.
constexpr int kLine = 640;  // a dump line and its NUL
constexpr int kDumpText = 200;

// The bitmap font class of each text-size class, as the page painter picks its fonts.
constexpr int kSizeFontClass[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3};

// At most 200 bytes of text with TAB, CR and LF as spaces: the dump is TAB-separated, one record a line.
void dump_text(char* out, size_t size, const char* text, size_t len) {
  // Two limits apply: 200 bytes and the room in out less its NUL. size must be at least 1, since
  // size - 1 would wrap on 0. A NUL byte inside the text also becomes a space, so the record is
  // not cut short there.
  size_t n = len < size_t(kDumpText) ? len : size_t(kDumpText);
  if (n >= size) n = size - 1;
  for (size_t i = 0; i < n; i++) {
    const char c = text ? text[i] : ' ';
    out[i] = (c == '\t' || c == '\r' || c == '\n' || c == 0) ? ' ' : c;
  }
  out[n] = 0;
}

// n is the result of snprintf: negative means a format error, and kLine or more means the text was
// cut. In the second case the buffer holds kLine - 1 characters, so n is clamped to that before
// the write.
bool put_line(PlatFile f, const char* line, int n) {
  if (n < 0) return false;
  if (n >= kLine) n = kLine - 1;
  return plat_fwrite(f, line, n) == n && plat_fwrite(f, "\n", 1) == 1;
}

bool write_dump(PlatFile f, const Browser* br, const Tab* tab) {
  const Layout& lay = tab->layout;
  const Document* doc = tab->doc;
  char line[kLine], text[kDumpText + 1];
  bool ok = put_line(f, line,
                     snprintf(line, sizeof line, "P\t%d\t%d\t%06llx", br->metrics.view_w, lay.height,
                              (unsigned long long)(doc->page_bg & 0xffffff)));
  for (int i = 0; ok && i < lay.nboxes; i++) {
    const Box& b = lay.boxes[i];
    // color doubles as a marker here. These two values are not colours, and masking them to 24
    // bits would put boxes in the dump that have no fill of their own.
    if (b.color == BOX_IMAGE_ONLY || b.color == BOX_CLIP) continue;
    ok = put_line(f, line,
                  snprintf(line, sizeof line, "B\t%d\t%d\t%d\t%d\t%06llx", b.x0, b.y0, b.x1, b.y1,
                           (unsigned long long)(b.color & 0xffffff)));
  }
  for (int i = 0; ok && i < lay.nfrags; i++) {
    const Frag& fr = lay.frags[i];
    int n;
    // The flags are tested in a fixed order, so a fragment with several of them set is recorded as
    // the first kind that matches; text is what remains.
    if (fr.flags & FR_RULE) {
      n = snprintf(line, sizeof line, "H\t%d\t%d\t%d", fr.x, fr.y, fr.w);
    } else if (fr.flags & FR_FIELD) {
      n = snprintf(line, sizeof line, "F\t%d\t%d\t%d\t%d", fr.x, fr.y, fr.w, fr.h);
    } else if (fr.flags & FR_IMAGE) {
      const char* u = fr.img && fr.img->url ? fr.img->url : "";
      dump_text(text, sizeof text, u, strlen(u));
      n = snprintf(line, sizeof line, "I\t%d\t%d\t%d\t%d\t%s", fr.x, fr.y, fr.w, fr.h, text);
    } else {
      dump_text(text, sizeof text, fr.text, fr.text ? fr.len : 0);
      // tsid indexes the Document's text styles; an index outside the table is written as colour
      // 000000 instead of being read. The y in the T record is fr.y + fr.base, the baseline and
      // not the top of the fragment.
      const uint64_t colour = fr.tsid < doc->n_ts ? doc->ts[fr.tsid].color & 0xffffff : 0;
      n = snprintf(line, sizeof line, "T\t%d\t%d\t%d\t%u\t%d\t%06llx\t%s", fr.x, fr.y + fr.base,
                   kSizeFontClass[tf_size_class(fr.flags)], unsigned(fr.flags & 0xff), fr.w,
                   (unsigned long long)colour, text);
    }
    ok = put_line(f, line, n);
  }
  return ok;
}

// Compares two addresses without their fragments: "page#top" and "page" both measure 4 up to the
// "#", and those 4 bytes match. The lengths are compared first, so "page" does not match "page2".
bool same_page(const char* a, const char* b) {
  const size_t n = strcspn(a, "#"), m = strcspn(b, "#");
  return n == m && !strncmp(a, b, n);
}

// Appends one whole file under its heading, or a note that it is missing.
bool rep_add(PlatFile out, const char* label, const char* path) {
  // The heading is written with the length snprintf returns, so label and path together must fit
  // in this buffer; the callers pass short constants.
  char head[200];
  const int n = snprintf(head, sizeof head, "\n\n===== Korvane-report: %s (%s) =====\n", label, path);
  bool ok = plat_fwrite(out, head, n) == n;
  PlatFile in = plat_fopen_r(path);
  // A missing file still counts as success, so one absent section does not cost the user the whole
  // report. 13 is the byte length of the note with its newline.
  if (!in) return ok && plat_fwrite(out, "(brak pliku)\n", 13) == 13;
  char buf[8192];
  int64_t got;
  while (ok && (got = plat_fread(in, buf, sizeof buf)) > 0) ok = plat_fwrite(out, buf, got) == got;
  plat_fclose(in);
  return ok;
}

}  // namespace

// The 32-bit FNV-1a hash: XOR the byte in first, then multiply, with overflow wrapping. Empty
// input gives the start value 0x811C9DC5. st_net compares these sums to tell whether two downloads
// carried the same data.
uint32_t st_fnv(const void* data, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < len; i++) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

// A null address, or no page saved yet, gives 0; otherwise the fragment is ignored by same_page.
int last_is(const char* url) { return url && last_saved_url[0] && same_page(url, last_saved_url); }

// Scans a small page into a fresh sheet's filter and asks for each name the page holds. Returns 1
// when all are found, else 0 with the missing ones in out, such as "c1 q - missing". Running out
// of memory also returns 1, so that it does not make br_scan_selfcheck switch the filter off.
int scan_check(char* out, size_t size) {
  // The names come in the forms a scanner must cope with: unquoted, double-quoted and
  // single-quoted values, several classes in one attribute, nested elements, an id and a data
  // attribute. The last is looked up with a leading "@". A name added here needs its entry in
  // kNames.
  static const char kPage[] =
      "<p><span class=c1>a</span><span class=\"c2a c2b\">b</span><span class=p3><b><span class=c3>c</span></b>"
      "</span><span id=i5>d</span><div class='q w e'>e</div><i data-x=5>f</i></p>";
  static const char* const kNames[] = {"c1", "c2a", "c2b", "p3", "c3", "i5", "q", "w", "e", "@data-x"};
  if (size) out[0] = 0;
  Zone* z = zone_create("selftest-scan", 1u << 20);
  CssSheet* sheet = z ? css_new(z, 1024, 64u * 1024) : nullptr;
  if (!sheet) {
    if (size) snprintf(out, size, "no memory");
    if (z) zone_destroy(z);
    return 1;
  }
  // The filter is enabled for the scan even if start-up has switched it off, so the self-test page
  // still tests the filter itself. The old setting comes back right after the scan.
  const int was = css_filter_disabled;
  css_filter_disabled = 0;
  html_scan_names(sheet, kPage, kPage + sizeof kPage - 1);
  css_filter_disabled = was;
  int ok = 1;
  size_t o = 0;
  for (const char* name : kNames) {
    if (css_filter_has(sheet, css_hash(name, strlen(name)))) continue;
    ok = 0;
    const int n = snprintf(out + o, size > o ? size - o : 0, "%s ", name);
    // snprintf returns the length it wanted, which may exceed the room left. o is therefore held
    // at size - 1, so that size - o cannot wrap in the next round.
    if (n > 0) o = o + size_t(n) < size ? o + size_t(n) : (size ? size - 1 : 0);
  }
  if (!ok && o < size) snprintf(out + o, size - o, "- missing");
  zone_destroy(z);
  return ok;
}

// One missing name is enough to switch the filter off, since a filter that misses a name could
// drop rules the page needs. st_scan later mentions the fallback on the self-test page.
void br_scan_selfcheck() {
  char why[200];
  if (!scan_check(why, sizeof why)) css_filter_disabled = 1;
}

// Returns 1 only when a new dump is in place. It needs br->debug and a parsed Document. The
// passwords address is compared by its first 15 characters, so an address with something after
// that name is refused too.
int dump_layout(Browser* br, Tab* tab) {
  if (!br || !br->debug || !tab || !tab->doc) return 0;
  // A private tab's page and the passwords list never reach a file.
  if (tab->priv || !strncmp(tab->url, "about:passwords", 15)) return 0;
  plat_mkdir("PROGDIR:Log");
  char tmp[160];
  // Writing to a second name keeps the previous dump intact until the new one is complete. The
  // file is closed before plat_replace, and on failure the temporary file is deleted.
  snprintf(tmp, sizeof tmp, "%s.tmp", kDumpPath);
  PlatFile f = plat_fopen_w(tmp);
  if (!f) return 0;
  const bool ok = write_dump(f, br, tab);
  plat_fclose(f);
  if (!ok || !plat_replace(tmp, kDumpPath)) {
    plat_fdelete(tmp);
    return 0;
  }
  return 1;
}

// Dumps only when the tab shows the page whose source was saved last, so that the dump and the
// saved HTML describe the same page.
void br_page_dump(Browser* br, Tab* tab) {
  if (tab && tab->doc && last_is(tab->url)) dump_layout(br, tab);
}

int br_report(Browser* br, Tab* tab) {
  if (!br || !tab || !tab->doc) {
    status(br, "Nie moge zapisac zgloszenia", nullptr);
    return 0;
  }
  // Must come before rep_add copies kDumpPath further down. The result is not checked, because a
  // report without a layout is still worth sending.
  dump_layout(br, tab);
  plat_mkdir("PROGDIR:Log");
  char tmp[160];
  snprintf(tmp, sizeof tmp, "%s.tmp", kReportPath);
  PlatFile f = plat_fopen_w(tmp);
  bool ok = f != PlatFile(0);
  if (ok) {
    // Sized for a full address plus the fixed text, because n is used as the write length.
    char head[BR_URL + 256];
    const int n = snprintf(head, sizeof head,
                           "Korvane %s - zgloszenie strony\nAdres: %s\nSzerokosc strony: %d px, wysokosc ukladu: %d px\n",
                           BR_VERSION, tab->url, br->metrics.view_w, tab->layout.height);
    ok = n > 0 && plat_fwrite(f, head, n) == n;
    // Each step runs only if the ones before it succeeded, so a failed write skips the remaining
    // sections and the move. The file is closed either way, and a failure deletes the temporary
    // copy.
    ok = ok && rep_add(f, "HTML", "PROGDIR:Log/Korvane.last.html");
    ok = ok && rep_add(f, "CSS", "PROGDIR:Log/Korvane.last.css");
    ok = ok && rep_add(f, "uklad", kDumpPath);
    plat_fclose(f);
    ok = ok && plat_replace(tmp, kReportPath);
    if (!ok) plat_fdelete(tmp);
  }
  if (!ok) {
    status(br, "Nie moge zapisac zgloszenia", nullptr);
    return 0;
  }
  status(br, "Zgloszenie zapisane: %s - wyslij ten plik", kReportPath);
  return 1;
}

// ---- The self-test page ----

namespace {

// Totals for one run: st_line adds to them and selftest_page prints them.
int st_ok, st_bad;
// Operands kept in memory so that the compiler cannot fold the checks.
volatile uint64_t st_v[8] = {0x12345678, 0x9ABCDEF0, 7, 13, 0xFFFFFFFF, 0xF4243, 0x80000000, 3};
// Negative operands check the sign rules of C++: division truncates toward zero and a remainder
// takes the sign of the dividend.
volatile int64_t st_sv[4] = {-1000, 77, -5, 123456789};

// Adds one table row and counts it in st_ok or st_bad, so a check is called once per result. Name
// and detail are escaped, since details can contain addresses; a null detail leaves the cell
// empty.
void st_line(StrBuf* sb, const char* name, bool ok, const char* detail) {
  (ok ? st_ok : st_bad)++;
  sb_raw(sb, "<tr><td>");
  sb_esc(sb, name);
  sb_raw(sb, ok ? "</td><td><b><font color=#008000>OK</font></b></td><td><small>"
                : "</td><td><b><font color=#D00000>ERROR</font></b></td><td><small>");
  if (detail) sb_esc(sb, detail);
  sb_raw(sb, "</small></td></tr>\n");
}

void st_cpu(StrBuf* sb) {
  char d[200];
  // Both operands are cut to 32 bits and the unsigned product wraps, leaving its low half,
  // 0x242D2080.
  const uint32_t mul = uint32_t(st_v[0]) * uint32_t(st_v[1]);
  snprintf(d, sizeof d, "0x12345678*0x9ABCDEF0 = %08lx", (unsigned long)mul);
  st_line(sb, "CPU: 32-bit multiply", mul == 0x242D2080u, d);

  // Expected values: 4294967295 / 1000003 = 4294, 123456789 % 77 = 71, -1000 / -5 = 200, and -1000
  // % 77 = -76 because 12 * 77 = 924 leaves 76 with the dividend's sign.
  const uint64_t q = st_v[4] / st_v[5];
  const int64_t m1 = st_sv[3] % st_sv[1], q2 = st_sv[0] / st_sv[2], m2 = st_sv[0] % st_sv[1];
  snprintf(d, sizeof d, "%lu, %ld, %ld", (unsigned long)q, (long)m1, (long)q2);
  st_line(sb, "CPU: divide / modulo", q == 4294 && m1 == 71 && q2 == 200 && m2 == -76, d);

  // The left shift by 7 must lose the bits above 32: 0x12345678 becomes 0x1A2B3C00. The rotation
  // moves the low byte 78 to the top, giving 0x78123456. -1000 is a multiple of 8, so clearing its
  // low three bits must leave it unchanged, which also shows that the mask is sign-extended.
  const uint32_t a = uint32_t(st_v[0]), sh = uint32_t(a << st_v[2]);
  const uint64_t r1 = st_v[1] >> st_v[3];
  const int64_t cleared = st_sv[0] & ~int64_t(7);
  const uint64_t top = st_v[6] >> 31;
  const uint32_t rot = (a >> 8) | (a << 24);
  st_line(sb, "CPU: shifts / rotate",
          sh == 0x1A2B3C00u && r1 == 0x4D5E6 && cleared == -1000 && top == 1 && rot == 0x78123456u, nullptr);

  // Treats the words as a set of 256 bits, 32 used in each. The first x ends in byte 0xB1 = 177,
  // so it sets bit 17 of word 5.
  uint64_t words[8] = {};
  uint64_t x = 0;
  for (int i = 0; i < 64; i++) {
    x += 0x9E3779B1ull;
    words[(x / 32) % 8] |= 1ull << (x % 32);
  }
  bool all = true;
  // The second pass starts again from 0 to visit the same positions and find each bit set. It
  // cannot notice extra bits; the sum of the words is there for that.
  x = 0;
  for (int i = 0; i < 64; i++) {
    x += 0x9E3779B1ull;
    if (!(words[(x / 32) % 8] & (1ull << (x % 32)))) all = false;
  }
  uint32_t sum = 0;
  for (uint64_t w : words) sum += uint32_t(w);
  snprintf(d, sizeof d, "sum %08lx", (unsigned long)sum);
  st_line(sb, "CPU: bit sets (bloom filter)", all && sum == 0xFFFFFFFEu, d);

  // A modulus that is a power of two keeps the low bits: 1000003 % 512 = 67, and 0x12345678 %
  // 65536 = 0x5678.
  const unsigned f1 = unsigned((st_v[7] + 4) % 8), f2 = unsigned(st_v[5] % 512), f3 = unsigned(st_v[3] % 16),
                 f4 = unsigned(st_v[0] % 65536);
  snprintf(d, sizeof d, "%u %u %u %u", f1, f2, f3, f4);
  st_line(sb, "CPU: bit fields", f1 == 7 && f2 == 67 && f3 == 13 && f4 == 0x5678, d);

  unsigned char lib[64], loop[64];
  for (int i = 0; i < 64; i++) lib[i] = loop[i] = (unsigned char)(i * 7 + 1);
  // Source and destination overlap in both moves. The comparison loop runs downward when bytes
  // move up and upward when they move down; the opposite direction would overwrite bytes before
  // they are copied.
  memmove(lib + 3, lib, 40);
  for (int i = 39; i >= 0; i--) loop[i + 3] = loop[i];
  memmove(lib, lib + 5, 30);
  for (int i = 0; i < 30; i++) loop[i] = loop[i + 5];
  unsigned char copy[64];
  memcpy(copy, lib, sizeof copy);
  st_line(sb, "C library: memmove / memcpy / strcmp",
          !memcmp(lib, loop, sizeof lib) && !memcmp(copy, loop, sizeof copy) && strcmp("abc", "abd") < 0, nullptr);

  // Stays within 0 to 127, where the expected answers follow from the ASCII ranges; upper and
  // lower case lie 32 apart.
  bool ctype = true;
  for (int c = 0; c < 128; c++) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool alnum = upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (tolower(c) != (upper ? c + 32 : c) || (isalnum(c) != 0) != alnum) ctype = false;
  }
  st_line(sb, "C library: tolower / isalnum", ctype, nullptr);

  static const char* const kNames[] = {"dock-sr",   "ppa-user-dock", "hidden-sm",
                                       "a",         "MixedCase",     "verylongclassname-with-dashes_and_123"};
  for (const char* n : kNames) {
    // css_hash has to equal FNV-1a over the lower-cased name. "MixedCase" is in the list to prove
    // the folding, and the long name to cover more than a few bytes.
    uint32_t want = 0x811C9DC5u;
    for (const char* p = n; *p; p++) want = (want ^ uint32_t(tolower((unsigned char)*p))) * 0x01000193u;
    const uint32_t got = uint32_t(css_hash(n, strlen(n)));
    snprintf(d, sizeof d, "%s -> %08lx (expected %08lx)", n, (unsigned long)got, (unsigned long)want);
    st_line(sb, "CSS: name hash", got == want, d);
  }
}

void st_mem(StrBuf* sb) {
  char d[300];
  Zone* z = zone_create("selftest-mem", 4u << 20);
  void* a = z ? zone_alloc(z, 64) : nullptr;
  void* b = z ? zone_alloc(z, 4096) : nullptr;
  void* c = z ? zone_alloc(z, 2u << 20) : nullptr;
  void* h = malloc(64);
  // Zero-initialised, so the row shows zeros when the zone could not be created.
  ZoneStats zs{};
  if (z) zone_stats(z, &zs);
  snprintf(d, sizeof d, "free %lu KB, tab limit %lu KB, zone limit %lu KB, used %lu, failed %lu",
           (unsigned long)(plat_avail_mem() / 1024), (unsigned long)(gov_default_tab_limit() / 1024),
           (unsigned long)(zs.limit / 1024), (unsigned long)zs.used, (unsigned long)zs.failures);
  st_line(sb, "Memory: limits", a && b && c && zs.limit >= (3u << 20), d);
  snprintf(d, sizeof d, "zone 64 B %p, 4 KB %p, 2 MB %p, malloc %p", a, b, c, h);
  st_line(sb, "Memory: addresses", a && b && c && h, d);
  free(h);
  if (z) {
    // The blocks go back to the zone before the style sheet below is built in it.
    zone_free(a);
    zone_free(b);
    zone_free(c);
  }

  // These counters run on across sheets, so the values before the test are kept and the row shows
  // differences. Budget, used and need are printed as they stand.
  const uint64_t added = css_dbg_rules, bfull = css_dbg_bfull, zfail = css_dbg_zfail;
  CssSheet* sheet = z ? css_new(z, 1024, 1u << 20) : nullptr;
  unsigned rules = 0;
  if (sheet) {
    char r[40];
    // The rules go into one sheet through 50 separate css_parse calls, so the count also shows
    // that a later call adds to the earlier rules. The sheet lives in the zone and goes with it.
    for (int i = 0; i < 50; i++) {
      const int n = snprintf(r, sizeof r, ".k%d{display:none}", i);
      css_parse(sheet, r, size_t(n));
    }
    rules = unsigned(sheet->rule_count);
  }
  snprintf(d, sizeof d, "50 rules -> %u (added %lu, budget refused %lu, zone refused %lu, budget %lu, used %lu, need %lu)",
           rules, (unsigned long)(css_dbg_rules - added), (unsigned long)(css_dbg_bfull - bfull),
           (unsigned long)(css_dbg_zfail - zfail), (unsigned long)css_dbg_budget, (unsigned long)css_dbg_bytes,
           (unsigned long)css_dbg_n);
  st_line(sb, "CSS: stylesheet memory (50 rules)", rules == 50, d);
  if (z) zone_destroy(z);
}

void st_scan(StrBuf* sb) {
  static const char kPage[] = "<p a=1 b=2><span c=\"3\" d='4'>x=y</span><i e=5 f=6 g=7></i></p>";
  int by_memchr = 0, by_loop = 0;
  // The length shrinks as p moves on, so the search ends before the terminating NUL. p++ steps
  // past the hit; without it the same "=" would be found again for ever.
  for (const char* p = kPage; (p = static_cast<const char*>(memchr(p, '=', size_t(kPage + sizeof kPage - 1 - p))));
       p++)
    by_memchr++;
  for (const char* p = kPage; *p; p++) by_loop += *p == '=';
  char d[200];
  snprintf(d, sizeof d, "memchr found %d of %d", by_memchr, by_loop);
  // The fixed count of 8 guards the comparison itself: two methods that both found nothing would
  // otherwise agree.
  st_line(sb, "C library: memchr", by_memchr == by_loop && by_loop == 8, d);
  bool space = true;
  for (int c = 0; c < 128; c++)
    if ((isspace(c) != 0) != ((c >= 9 && c <= 13) || c == 32)) space = false;
  st_line(sb, "C library: isspace", space, nullptr);
  char why[200];
  // Memory shortage counts as a pass here too, and the detail is shown only on failure.
  const int ok = scan_check(why, sizeof why);
  st_line(sb, "CSS: page class scan (filter)", ok, ok ? nullptr : why);
  if (css_filter_disabled)
    st_line(sb, "CSS: class filter switched off at start (fallback)", true,
            "the start-up check failed - all CSS rules are kept");
}

// True when some visible text of the Document holds `word` not followed by a digit.
bool visible(const Document* doc, const char* word) {
  const size_t n = strlen(word);
  // Looks inside one text item at a time, by its byte count and not up to a NUL. The digit rule
  // lets a search for "BAD1" pass over "BAD10" to "BAD19". A null Document gives false, so callers
  // must check it first or a failed parse would look like hidden text.
  for (const LayoutItem* it = doc ? doc->first : nullptr; it; it = it->next) {
    if (it->kind != IT_TEXT || (it->flags & TF_HIDDEN) || !it->data) continue;
    const char* t = static_cast<const char*>(it->data);
    for (size_t i = 0; i + n <= it->amount; i++)
      if (!memcmp(t + i, word, n) && (i + n == it->amount || !isdigit((unsigned char)t[i + n]))) return true;
  }
  return false;
}

// One selector test: the rule goes into the page's head and the body holds the text the rule
// should hide.
struct CssCheck {
  const char* name;
  const char* rule;
  const char* body;  // %d: the check's number
};
// The order matters to st_css. The text in a body carries the index plus one, indexes 0 to 13 have
// their rules before the filler rules and 14 to 17 after them, and index 16 is the reverse case
// whose text must stay visible. The last entry brings its own style element inside the body.
constexpr CssCheck kCssChecks[19] = {
    {"class", ".c1{display:none}", "<p class=c1>BAD1</p>"},
    {"two classes", ".c2a.c2b{display:none}", "<p class=\"c2a c2b\">BAD2</p>"},
    {"descendant", ".p3 .c3{display:none}", "<div class=p3><div><p class=c3>BAD3</p></div></div>"},
    {"child", ".p4>.c4{display:none}", "<div class=p4><p class=c4>BAD4</p></div>"},
    {"id", "#i5{display:none}", "<p id=i5>BAD5</p>"},
    {"attribute", "[data-x=\"5\"]{display:none}", "<p data-x=5>BAD6</p>"},
    {":not()", ".c7:not(.zz){display:none}", "<p class=c7>BAD7</p>"},
    {"sibling +", ".a8+.c8{display:none}", "<p class=a8>x</p><p class=c8>BAD8</p>"},
    {"nesting", ".p9{& .c9{display:none}}", "<div class=p9><p class=c9>BAD9</p></div>"},
    {"@media", "@media (min-width:100px){.c10{display:none}}", "<p class=c10>BAD10</p>"},
    {"long class name", ".verylongclassname-with-dashes_and_123{display:none}",
     "<p class=verylongclassname-with-dashes_and_123>BAD11</p>"},
    {"many classes", ".c12{display:none}",
     "<p class=\"x1 x2 x3 x4 x5 x6 x7 x8 x9 x10 x11 x12 x13 x14 c12\">BAD12</p>"},
    {":first-child / :nth-child", ".p13 b:first-child{display:none}.p13 i:nth-child(2){display:none}",
     "<p class=p13><b>BAD13</b><i>BAD13</i></p>"},
    {"MixedCase class", ".MixedCase{display:none}", "<p class=MixedCase>BAD14</p>"},
    {"1500 rules before", ".c15{display:none}", "<p class=c15>BAD15</p>"},
    {"var()", ":root{--dn:none}.c16{display:var(--dn)}", "<p class=c16>BAD16</p>"},
    {":not() must not hide", ".c17:not(.c17){display:none}", "<p class=c17>OK17</p>"},
    {"comment in nesting", ".p18{/* note */& .c18{display:none}}", "<div class=p18><p class=c18>BAD18</p></div>"},
    {"class in <style> after <body>", "", "<style>.c19{display:none}</style><p class=c19>BAD19</p>"},
};

void st_css(Browser* br, StrBuf* sb) {
  // The filler takes at most 29 bytes a rule, about 43 KB for 1500, so the page fits with room to
  // spare.
  constexpr size_t kPageSize = 96 * 1024;
  char* page = static_cast<char*>(malloc(kPageSize));
  if (!page) {
    st_line(sb, "CSS: test page", false, "no memory");
    return;
  }
  size_t o = 0;
  auto add = [&](const char* t) {
    const size_t n = strlen(t);
    // A piece that does not fit is left out whole, and the strict comparison keeps a byte for the
    // NUL set at the end.
    if (o + n < kPageSize) memcpy(page + o, t, n), o += n;
  };
  add("<html><head><style>");
  for (int i = 0; i < 14; i++) add(kCssChecks[i].rule);
  char filler[80];
  // Bulk for the "1500 rules before" check: the rules that follow must still be stored and matched
  // in a large sheet. The filler uses classes that no element of the page has.
  for (int i = 0; i < 1500; i++) {
    snprintf(filler, sizeof filler, ".g%d .h%d{color:#%06x}", i, 7 * i, (977 * i) & 0xffffff);
    add(filler);
  }
  for (int i = 14; i < 18; i++) add(kCssChecks[i].rule);
  add("</style></head><body>");
  for (const CssCheck& c : kCssChecks) add(c.body);
  add("</body></html>");
  page[o] = 0;
  Zone* z = zone_create("selftest-css", 8u << 20);
  Document* doc = z ? parse_html(br, z, page, o, "utf-8", "about:selftest", 1) : nullptr;
  // The Document is still read after this, so it must not point into the page buffer.
  free(page);
  if (!doc) {
    st_line(sb, "CSS: test page", false, "parse failed (memory?)");
  } else {
    char name[80], word[12];
    for (int i = 0; i < 19; i++) {
      snprintf(name, sizeof name, "CSS selector: %s", kCssChecks[i].name);
      // Here success means the text is visible: :not(.c17) on .c17 can match nothing.
      if (i == 16) {
        st_line(sb, name, visible(doc, "OK17"), visible(doc, "OK17") ? nullptr : "element wrongly hidden");
      } else {
        snprintf(word, sizeof word, "BAD%d", i + 1);
        const bool hidden = !visible(doc, word);
        st_line(sb, name, hidden, hidden ? nullptr : "rule not applied - element visible");
      }
    }
  }
  if (z) zone_destroy(z);
  css_sheet_reuse();
}

// Elements a community site's own sheet hides, several deep into it; ids and classes both, as sites use either.
struct RealRow {
  const char* name;
  const char* body;
};
// As in kCssChecks, the number in the text is the index plus one. The fifth row tests a descendant
// rule, so its outer div belongs to the test.
constexpr RealRow kRealRows[6] = {
    {"profile_more", "<div id=profile_more class=profile_more>BAD1</div>"},
    {".hidden (20 KB)", "<div class=hidden>BAD2</div>"},
    {"news_collapsed", "<div id=news_collapsed class=news_collapsed>BAD3</div>"},
    {"loading-modal (90 KB)", "<div id=loading-modal class=loading-modal>BAD4</div>"},
    {".vrel .vthumb-play (124 KB)", "<div class=vrel><span class=vthumb-play>BAD5</span></div>"},
    {"forum_order_btns (131 KB)", "<div id=forum_order_btns class=forum_order_btns>BAD6</div>"},
};

// The page is parsed at the sheet's site, so the sheet is fetched and applied as on that site's own pages.
void st_css_real(Browser* br, StrBuf* sb) {
  const char* sheet = svc_url(Svc::selftest_css);
  // Without a configured sheet the group adds no rows and so no errors.
  if (!sheet[0]) return;
  char site[BR_URL];
  const char* host = strstr(sheet, "://");
  // The first slash after "://" ends the host, so site becomes scheme, host and one slash. An
  // address without a path is taken whole.
  const char* end = host ? strchr(host + 3, '/') : nullptr;
  snprintf(site, sizeof site, "%.*s/", end ? int(end - sheet) : int(strlen(sheet)), sheet);
  char page[4096];
  int o = snprintf(page, sizeof page, "<html><head><link rel=stylesheet href=\"");
  // Stopping at 2000 leaves over half the buffer for the test rows. A character that could end the
  // attribute or start an entity is percent-encoded: "&" becomes "%26".
  for (const char* c = sheet; *c && o < 2000; c++) {
    // The address is a setting, but an attribute must not end early on it.
    if (*c == '"' || *c == '<' || *c == '>' || *c == '&')
      o += snprintf(page + o, sizeof page - size_t(o), "%%%02X", (unsigned char)*c);
    else
      page[o++] = *c;
  }
  o += snprintf(page + o, sizeof page - size_t(o), "\"></head><body><p>OK0</p>");
  for (const RealRow& r : kRealRows) o += snprintf(page + o, sizeof page - size_t(o), "%s", r.body);
  o += snprintf(page + o, sizeof page - size_t(o), "</body></html>");
  Zone* z = zone_create("selftest-css2", 16u << 20);
  Document* doc = z ? parse_html(br, z, page, size_t(o), "utf-8", site, 1) : nullptr;
  char name[80], word[12];
  if (!doc) {
    st_line(sb, "CSS real sheet", false, "parse failed");
  } else {
    // Text that must be visible. Without it, a page that came out empty would pass the six hidden
    // checks.
    const bool text = visible(doc, "OK0");
    for (int i = 0; i < 6; i++) {
      snprintf(name, sizeof name, "CSS real sheet: %s", kRealRows[i].name);
      snprintf(word, sizeof word, "BAD%d", i + 1);
      const bool hidden = !visible(doc, word);
      st_line(sb, name, hidden && text,
              !text ? "page text missing" : hidden ? nullptr : "rule not applied - element visible");
    }
    // Needs the Document, so it comes before the zone that holds it is destroyed.
    doc_release_images(doc);
  }
  if (z) zone_destroy(z);
  // The matcher's caches point into the sheet just freed.
  css_sheet_reuse();
}

// Result of one download; status 0 means that no request was opened.
struct NetRun {
  int status;
  long bytes;
  uint32_t sum;
};

NetRun st_fetch(StrBuf* sb, const char* kind, const char* url) {
  NetRun r{0, 0, 0};
  char d[BR_URL + 120];
  // A missing address is counted as an error, unlike the missing sheet in st_css_real.
  if (!url[0]) {
    snprintf(d, sizeof d, "no address set");
    st_line(sb, kind, false, d);
    return r;
  }
  Zone* z = zone_create("selftest-net", 1u << 20);
  char* buf = z ? static_cast<char*>(zone_alloc(z, 65536)) : nullptr;
  // Taken before http_open, so the time shown includes opening the request as well as reading.
  const int64_t t0 = plat_mono_ms();
  HttpInfo* info = z ? static_cast<HttpInfo*>(zone_calloc(z, 1, sizeof(HttpInfo))) : nullptr;
  HttpRequest* req = buf && info ? http_open(z, url, info) : nullptr;
  if (req) {
    // Reads until the end or until 64 KB are in the buffer; a longer body is cut there, and the
    // sum covers the part that was read.
    r.status = info->status;
    int n;
    while (r.bytes < 65536 && (n = http_read(req, buf + r.bytes, int(65536 - r.bytes))) > 0) r.bytes += n;
    http_close(req);
    r.sum = st_fnv(buf, size_t(r.bytes));
  }
  snprintf(d, sizeof d, "%s: HTTP %d, %ld B, %lu ms, sum %08lx", url, r.status, r.bytes,
           (unsigned long)(plat_mono_ms() - t0), (unsigned long)r.sum);
  st_line(sb, kind, r.status == 200 && r.bytes > 0, d);
  if (z) zone_destroy(z);
  return r;
}

void st_net(StrBuf* sb) {
  char http[BR_URL], https[BR_URL];
  const char* base = svc_url(Svc::update_http);
  // The path is added only to a configured base, so an unset one stays empty and st_fetch reports
  // it as such.
  snprintf(http, sizeof http, "%s%s", base, base[0] ? "/korvane/version" : "");
  base = svc_url(Svc::selftest_https);
  snprintf(https, sizeof https, "%s%s", base, base[0] ? "/robots.txt" : "");
  // Each address is fetched twice in a row so that the second request can reuse a connection kept
  // open by the first. Equal length and equal sum stand for equal data, and an empty body does not
  // pass.
  const NetRun h1 = st_fetch(sb, "Network: http", http), h2 = st_fetch(sb, "Network: http", http);
  const NetRun s1 = st_fetch(sb, "Network: https", https), s2 = st_fetch(sb, "Network: https", https);
  st_line(sb, "Network: http - same data twice (keep-alive)", h1.bytes > 0 && h1.bytes == h2.bytes && h1.sum == h2.sum,
          nullptr);
  st_line(sb, "Network: https - same data twice (keep-alive)",
          s1.bytes > 0 && s1.bytes == s2.bytes && s1.sum == s2.sum, nullptr);
}

}  // namespace

void selftest_page(Browser* br, StrBuf* sb) {
  // The counters are static, so without this a second visit to the page would add to the first
  // one's totals.
  st_ok = st_bad = 0;
  sb_raw(sb,
         "<title>Korvane selftest</title><h1>Korvane selftest</h1><p>Korvane 0.9.598 - CPU, C library, CSS engine "
         "and network. If something says ERROR, use the right mouse button \"Report a problem with this page\" "
         "(with log) and send the link.</p><table border=1 cellpadding=3 cellspacing=0>\n");
  st_cpu(sb);
  st_mem(sb);
  st_scan(sb);
  // Taken after st_mem, so the memory row below covers just the two CSS test pages.
  const uint64_t added = css_dbg_rules, bfull = css_dbg_bfull, zfail = css_dbg_zfail;
  st_css(br, sb);
  st_css_real(br, sb);
  char d[300];
  snprintf(d, sizeof d, "rules added %lu, budget refused %lu, zone refused %lu (last: budget %lu, used %lu, need %lu)",
           (unsigned long)(css_dbg_rules - added), (unsigned long)(css_dbg_bfull - bfull),
           (unsigned long)(css_dbg_zfail - zfail), (unsigned long)css_dbg_budget, (unsigned long)css_dbg_bytes,
           (unsigned long)css_dbg_n);
  st_line(sb, "CSS: test pages - memory", css_dbg_bfull == bfull && css_dbg_zfail == zfail, d);
  st_net(sb);
  char tail[120];
  // Must be built after the last st_line call, or the totals would leave rows out.
  snprintf(tail, sizeof tail, "</table><h2>%s: %d OK, %d ERROR</h2>", st_bad ? "RESULT" : "ALL OK", st_ok, st_bad);
  sb_raw(sb, tail);
}
