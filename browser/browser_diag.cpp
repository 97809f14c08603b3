// Diagnostics: the style engine's class-name filter checked at start, the layout dump of a page and the problem
// report that gathers the page's saved source, its style sheets and that dump into one file to send.
#include <cstdio>
#include <cstring>

#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/css.h"
#include "engine/html.h"

extern char last_saved_url[1536];

namespace {

constexpr const char* kDumpPath = "PROGDIR:Log/Korvane.layout.tsv";
constexpr const char* kReportPath = "PROGDIR:Log/Korvane-report.txt";
constexpr int kLine = 640;  // a dump line and its NUL
constexpr int kDumpText = 200;

// The bitmap font class of each text-size class, as the page painter picks its fonts.
constexpr int kSizeFontClass[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 3, 3, 3};

// At most 200 bytes of text with TAB, CR and LF as spaces: the dump is TAB-separated, one record a line.
void dump_text(char* out, size_t size, const char* text, size_t len) {
  size_t n = len < size_t(kDumpText) ? len : size_t(kDumpText);
  if (n >= size) n = size - 1;
  for (size_t i = 0; i < n; i++) {
    const char c = text ? text[i] : ' ';
    out[i] = (c == '\t' || c == '\r' || c == '\n' || c == 0) ? ' ' : c;
  }
  out[n] = 0;
}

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
    if (b.color == BOX_IMAGE_ONLY || b.color == BOX_CLIP) continue;
    ok = put_line(f, line,
                  snprintf(line, sizeof line, "B\t%d\t%d\t%d\t%d\t%06llx", b.x0, b.y0, b.x1, b.y1,
                           (unsigned long long)(b.color & 0xffffff)));
  }
  for (int i = 0; ok && i < lay.nfrags; i++) {
    const Frag& fr = lay.frags[i];
    int n;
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
      const uint64_t colour = fr.tsid < doc->n_ts ? doc->ts[fr.tsid].color & 0xffffff : 0;
      n = snprintf(line, sizeof line, "T\t%d\t%d\t%d\t%u\t%d\t%06llx\t%s", fr.x, fr.y + fr.base,
                   kSizeFontClass[tf_size_class(fr.flags)], unsigned(fr.flags & 0xff), fr.w,
                   (unsigned long long)colour, text);
    }
    ok = put_line(f, line, n);
  }
  return ok;
}

bool same_page(const char* a, const char* b) {
  const size_t n = strcspn(a, "#"), m = strcspn(b, "#");
  return n == m && !strncmp(a, b, n);
}

// Appends one whole file under its heading, or a note that it is missing.
bool rep_add(PlatFile out, const char* label, const char* path) {
  char head[200];
  const int n = snprintf(head, sizeof head, "\n\n===== Korvane-report: %s (%s) =====\n", label, path);
  bool ok = plat_fwrite(out, head, n) == n;
  PlatFile in = plat_fopen_r(path);
  if (!in) return ok && plat_fwrite(out, "(brak pliku)\n", 13) == 13;
  char buf[8192];
  int64_t got;
  while (ok && (got = plat_fread(in, buf, sizeof buf)) > 0) ok = plat_fwrite(out, buf, got) == got;
  plat_fclose(in);
  return ok;
}

}  // namespace

uint32_t st_fnv(const void* data, size_t len) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  uint32_t h = 0x811C9DC5u;
  for (size_t i = 0; i < len; i++) h = (h ^ p[i]) * 0x01000193u;
  return h;
}

int last_is(const char* url) { return url && last_saved_url[0] && same_page(url, last_saved_url); }

int scan_check(char* out, size_t size) {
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
    if (n > 0) o = o + size_t(n) < size ? o + size_t(n) : (size ? size - 1 : 0);
  }
  if (!ok && o < size) snprintf(out + o, size - o, "- missing");
  zone_destroy(z);
  return ok;
}

void br_scan_selfcheck() {
  char why[200];
  if (!scan_check(why, sizeof why)) css_filter_disabled = 1;
}

int dump_layout(Browser* br, Tab* tab) {
  if (!br || !br->debug || !tab || !tab->doc) return 0;
  // A private tab's page and the passwords list never reach a file.
  if (tab->priv || !strncmp(tab->url, "about:passwords", 15)) return 0;
  plat_mkdir("PROGDIR:Log");
  char tmp[160];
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

void br_page_dump(Browser* br, Tab* tab) {
  if (tab && tab->doc && last_is(tab->url)) dump_layout(br, tab);
}

int br_report(Browser* br, Tab* tab) {
  if (!br || !tab || !tab->doc) {
    status(br, "Nie moge zapisac zgloszenia", nullptr);
    return 0;
  }
  dump_layout(br, tab);
  plat_mkdir("PROGDIR:Log");
  char tmp[160];
  snprintf(tmp, sizeof tmp, "%s.tmp", kReportPath);
  PlatFile f = plat_fopen_w(tmp);
  bool ok = f != PlatFile(0);
  if (ok) {
    char head[BR_URL + 256];
    const int n = snprintf(head, sizeof head,
                           "Korvane %s - zgloszenie strony\nAdres: %s\nSzerokosc strony: %d px, wysokosc ukladu: %d px\n",
                           BR_VERSION, tab->url, br->metrics.view_w, tab->layout.height);
    ok = n > 0 && plat_fwrite(f, head, n) == n;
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
