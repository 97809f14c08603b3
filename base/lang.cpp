// Interface translation: the built-in English table, language files and the TR lookup.
#include "base/lang.h"

#include "base/plat_amiga.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

const LangRow lang_builtin[] = {
#include "base/lang_table.inc"
};
const int lang_builtin_n = (int)(sizeof lang_builtin / sizeof lang_builtin[0]);

namespace {

constexpr int kSlots = 2048;
constexpr int kMaxUsed = kSlots - 1;  // one slot always stays empty so that a probe ends
constexpr int kMaxConv = 32;
constexpr long kMaxFile = 512 * 1024;

char cur_code[8] = "en";
char cur_dir[200] = "Languages";
int chosen;
int built;
const char *slot_src[kSlots];
const char *slot_tr[kSlots];
int used;
char *file_buf;

uint32_t hash(const char *s)
{
  uint32_t h = 5381;
  for (; *s; s++) h = h * 33 + (unsigned char)*s;
  return h;
}

int put(const char *src, const char *tr)
{
  uint32_t i = hash(src) & (kSlots - 1);
  while (slot_src[i]) {
    if (!strcmp(slot_src[i], src)) {
      slot_tr[i] = tr;
      return 1;
    }
    i = (i + 1) & (kSlots - 1);
  }
  if (used >= kMaxUsed) return 0;
  slot_src[i] = src;
  slot_tr[i] = tr;
  used++;
  return 1;
}

// One printf conversion as far as the argument it takes: an integer of a width class, a double, a long double,
// a string (with its precision, -1 for none) or a pointer.
struct Conv {
  char type;
  int prec;
};

struct Scan {
  int n;       // conversions that take an argument
  int bare;    // a "%" that starts no conversion this program uses
  int has_n;   // something printf would take for %n
  Conv cv[kMaxConv];
};

// Whatever glibc would read as the inside of a conversion, so that %n is found behind any flags, widths,
// positions or lengths it accepts.
const char *skip_loose(const char *q)
{
  while (*q && strchr("-+ #0'I123456789.*$hlLqjzZt", *q)) q++;
  return q;
}

int digits(const char **pq, int *val)
{
  int nd = 0, v = 0;
  while (**pq >= '0' && **pq <= '9') {
    if (nd < 5) v = v * 10 + (**pq - '0');
    nd++;
    (*pq)++;
  }
  *val = v;
  return nd;
}

void scan(const char *t, Scan *s)
{
  memset(s, 0, sizeof *s);
  for (const char *p = t; *p; p++)
    if (*p == '%' && *skip_loose(p + 1) == 'n') s->has_n = 1;
  for (const char *p = t; *p; p++) {
    if (*p != '%') continue;
    const char *q = p + 1;
    if (*q == '%') {
      p = q;
      continue;
    }
    int bad = 0, val;
    while (*q && strchr("-+#0 'I", *q)) {
      if (*q == ' ' || *q == '\'' || *q == 'I') bad = 1;
      q++;
    }
    if (*q == '*') {
      bad = 1;
      q++;
    }
    if (digits(&q, &val) > 4) bad = 1;
    if (*q == '$') {
      // Positional arguments never appear in the program's own texts.
      s->bare = 1;
      p = skip_loose(q);
      if (!*p) break;
      continue;
    }
    int prec = -1;
    if (*q == '.') {
      q++;
      if (*q == '*') {
        bad = 1;
        q++;
      }
      if (digits(&q, &val) > 4) bad = 1;
      prec = val;
    }
    char len = 0;  // 0 none, 'H' hh, 'h', 'l', 'q' ll, 'j', 'z', 't', 'L'
    if (q[0] == 'h' && q[1] == 'h') {
      len = 'H';
      q += 2;
    } else if (q[0] == 'l' && q[1] == 'l') {
      len = 'q';
      q += 2;
    } else if (*q && strchr("hljztL", *q)) {
      len = *q++;
    }
    char type = 0;
    switch (*q) {
      case 'd': case 'i': case 'o': case 'u': case 'x': case 'X':
        if (len == 'L') bad = 1;
        type = (!len || len == 'h' || len == 'H') ? 'i' : len;
        break;
      case 'c':
        if (len) bad = 1;
        type = 'i';
        break;
      case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case 'a': case 'A':
        if (len && len != 'l' && len != 'L') bad = 1;
        type = len == 'L' ? 'D' : 'd';
        break;
      case 's':
        if (len) bad = 1;
        type = 's';
        break;
      case 'p':
        if (len) bad = 1;
        type = 'p';
        break;
      default:
        bad = 1;
        break;
    }
    if (bad || !type) {
      // Not a conversion: scanning goes on right after the "%", as the text is no format.
      s->bare = 1;
      continue;
    }
    if (s->n >= kMaxConv) {
      s->bare = 1;
    } else {
      s->cv[s->n].type = type;
      s->cv[s->n].prec = type == 's' ? prec : -1;
      s->n++;
    }
    p = q;
  }
}

}  // namespace

int lang_fmt_args(const char *text)
{
  Scan s;
  scan(text, &s);
  if (s.has_n) return -2;
  if (s.bare) return -1;
  return s.n;
}

int lang_fmt_ok(const char *src, const char *tr)
{
  Scan a, b;
  scan(src, &a);
  scan(tr, &b);
  if (a.has_n || b.has_n) return 0;
  if (a.bare) return b.n == 0;
  if (b.bare || a.n != b.n) return 0;
  for (int i = 0; i < a.n; i++) {
    if (a.cv[i].type != b.cv[i].type) return 0;
    // A cut string must stay cut at least as short: the caller may pass a buffer that is not terminated.
    if (a.cv[i].prec >= 0 && (b.cv[i].prec < 0 || b.cv[i].prec > a.cv[i].prec)) return 0;
  }
  return 1;
}

namespace {

// "\n", "\t" and "\\" in place; any other backslash stays.
void unescape(char *s)
{
  char *w = s;
  for (const char *r = s; *r; r++) {
    if (r[0] == '\\' && (r[1] == 'n' || r[1] == 't' || r[1] == '\\')) {
      *w++ = r[1] == 'n' ? '\n' : r[1] == 't' ? '\t' : '\\';
      r++;
    } else {
      *w++ = *r;
    }
  }
  *w = 0;
}

// The pairs of a language file held in file_buf (n bytes, NUL after them). A pair whose conversions do not match
// its source is dropped, so the English text (or the source) stays.
void parse(char *buf, long n)
{
  char *end = buf + n;
  for (char *line = buf; line < end;) {
    char *nl = (char *)memchr(line, '\n', end - line);
    char *stop = nl ? nl : end;
    char *next = nl ? nl + 1 : end;
    if (stop > line && stop[-1] == '\r') stop--;
    *stop = 0;
    if (line[0] != '#') {
      char *tab = (char *)memchr(line, '\t', stop - line);
      if (tab) {
        *tab = 0;
        char *tr = tab + 1;
        unescape(line);
        unescape(tr);
        if (line[0] && tr[0] && lang_fmt_ok(line, tr)) put(line, tr);
      }
    }
    line = next;
  }
}

int valid_code(const char *code)
{
  size_t n = strlen(code);
  if (n < 1 || n > 7) return 0;
  for (size_t i = 0; i < n; i++) {
    char c = code[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return 0;
  }
  return 1;
}

// The file of a language code: "<dir>/<code>.txt" (no "/" after a ":" or "/"), else "<dir><code>.txt".
// 1 when one of them is a non-empty file, with its path.
int lang_file(const char *code, char *path, size_t size)
{
  char name[16];
  snprintf(name, sizeof name, "%s.txt", code);
  plat_join(path, size, cur_dir, name);
  if (plat_file_size(path) > 0) return 1;
  snprintf(path, size, "%s%s", cur_dir, name);
  return plat_file_size(path) > 0;
}

void load_file()
{
  char path[256];
  if (!lang_file(cur_code, path, sizeof path)) return;
  int64_t size = plat_file_size(path);
  if (size < 1 || size > kMaxFile) return;
  char *buf = (char *)malloc((size_t)size + 1);
  if (!buf) return;
  int64_t n = plat_read_file(path, buf, size);
  if (n < 1) {
    free(buf);
    return;
  }
  buf[n] = 0;
  file_buf = buf;
  parse(buf, (long)n);
}

void build()
{
  memset(slot_src, 0, sizeof slot_src);
  memset(slot_tr, 0, sizeof slot_tr);
  used = 0;
  free(file_buf);
  file_buf = nullptr;
  built = 1;
  if (!strcmp(cur_code, "pl")) return;
  for (int i = 0; i < lang_builtin_n; i++) put(lang_builtin[i].src, lang_builtin[i].en);
  if (strcmp(cur_code, "en")) load_file();
}

}  // namespace

const char *TR(const char *text)
{
  if (!text) return nullptr;
  if (!built) build();
  if (!strcmp(cur_code, "pl")) return text;
  uint32_t i = hash(text) & (kSlots - 1);
  while (slot_src[i]) {
    if (!strcmp(slot_src[i], text)) return slot_tr[i];
    i = (i + 1) & (kSlots - 1);
  }
  return text;
}

int lang_set(const char *code)
{
  char path[256];
  if (!code || !valid_code(code)) return 0;
  if (strcmp(code, "en") && strcmp(code, "pl") && !lang_file(code, path, sizeof path)) return 0;
  snprintf(cur_code, sizeof cur_code, "%s", code);
  built = 0;
  return 1;
}

const char *lang_get() { return cur_code; }

void lang_dir(const char *dir)
{
  snprintf(cur_dir, sizeof cur_dir, "%s", dir ? dir : "");
  built = 0;
}

int lang_chosen() { return chosen; }

void lang_mark_chosen(int flag) { chosen = flag; }
