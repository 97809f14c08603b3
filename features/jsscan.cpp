// The script scanner: a byte walk over the page that skips comments and finds "<script" start tags, the same
// walk in the browser (to fetch external scripts) and in the add-on (to run them), so that the n-th address
// the browser fetched is the n-th external script the add-on meets.
#include "features/jsscan.h"

#include <cstring>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

bool same_ci(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool contains_ci(const char* text, const char* what) {
  const size_t n = strlen(what), len = strlen(text);
  for (size_t i = 0; i + n <= len; i++)
    if (same_ci(text + i, what, n)) return true;
  return false;
}

// One element at offset i ("<script" and a space or ">" known); false when the start tag never ends.
bool read_element(const char* h, size_t len, size_t i, JsScanEntry* e, char* src, size_t src_size) {
  const char* gt = static_cast<const char*>(memchr(h + i, '>', len - i));
  if (!gt) return false;
  e->start = i;
  e->cstart = uint64_t(gt - h) + 1;
  e->cend = len;
  // The closing tag must end before the page does, or the text runs to the end.
  for (size_t k = size_t(e->cstart); k + 8 < len; k++)
    if (h[k] == '<' && same_ci(h + k, "</script", 8)) {
      e->cend = k;
      break;
    }
  const char* end = e->cend < len ? static_cast<const char*>(memchr(h + e->cend, '>', len - e->cend)) : nullptr;
  e->end = end ? uint64_t(end - h) + 1 : len;
  char type[64];
  const bool has_type = tag_attr(h + i, gt + 1, "type", type, sizeof type);
  e->module = has_type && strcmp(type, "module") == 0;
  e->runnable =
      !has_type || !type[0] || contains_ci(type, "javascript") || contains_ci(type, "ecmascript") || e->module;
  src[0] = 0;
  e->state = e->runnable && tag_attr(h + i, gt + 1, "src", src, src_size) && src[0] ? JS_EXTERNAL : JS_INLINE;
  return true;
}

// The walk shared by both entry points; each external element is handed to ext with its address.
template <typename OnExternal>
int walk(const char* h, size_t len, JsScanEntry* out, OnExternal ext) {
  if (!h) return 0;
  int n = 0;
  char src[1024];
  for (size_t pos = 0; n < JS_SCAN_MAX && len - pos >= 8;) {
    const char* lt = static_cast<const char*>(memchr(h + pos, '<', len - pos));
    if (!lt) break;
    const size_t i = size_t(lt - h);
    if (len - i >= 5 && memcmp(h + i, "<!--", 4) == 0) {
      const char* c = nullptr;
      for (size_t k = i + 4; k + 3 <= len; k++)
        if (h[k] == '-' && h[k + 1] == '-' && h[k + 2] == '>') {
          c = h + k;
          break;
        }
      if (!c) break;
      pos = size_t(c - h) + 3;
      continue;
    }
    if (len - i >= 8 && same_ci(h + i, "<script", 7) && (h[i + 7] == '>' || is_space(h[i + 7]))) {
      JsScanEntry e;
      if (!read_element(h, len, i, &e, src, sizeof src)) break;
      if (e.state == JS_EXTERNAL) ext(&e, src);
      if (out) out[n] = e;
      n++;
      pos = size_t(e.end);
      continue;
    }
    pos = i + 1;
  }
  return n;
}

}  // namespace

int tag_attr(const char* tag, const char* end, const char* name, char* out, size_t out_size) {
  if (!tag || !end || !name || !out || !out_size) return 0;
  const size_t n = strlen(name);
  for (const char* p = tag; p + n <= end; p++) {
    if (!(p == tag || is_space(p[-1])) || !same_ci(p, name, n)) continue;
    const char* q = p + n;
    while (q < end && is_space(*q)) q++;
    // A name without "=" (a bare attribute, or a longer name) is passed over.
    if (q >= end || *q != '=') continue;
    q++;
    while (q < end && is_space(*q)) q++;
    const char* v = q;
    const char* ve;
    if (q < end && (*q == '"' || *q == '\'')) {
      const char quote = *q;
      v = q + 1;
      ve = v;
      while (ve < end && *ve != quote) ve++;
    } else {
      ve = v;
      while (ve < end && !is_space(*ve) && *ve != '>') ve++;
    }
    const size_t len = size_t(ve - v) < out_size - 1 ? size_t(ve - v) : out_size - 1;
    memcpy(out, v, len);
    out[len] = 0;
    return 1;
  }
  return 0;
}

int scan(const char* html, size_t len, JsScanEntry* out) {
  return walk(html, len, out, [](JsScanEntry*, const char*) {});
}

int js_scan_external(const char* html, size_t len, char* textbuf, size_t textsize, const char** urls, int max) {
  if (!urls || max <= 0) return 0;
  int count = 0;
  size_t used = 0;
  walk(html, len, nullptr, [&](JsScanEntry* e, const char* src) {
    if (count >= max) return;
    const size_t n = strlen(src) + 1;
    if (textbuf && n <= textsize - used && used <= textsize) {
      memcpy(textbuf + used, src, n);
      urls[count++] = textbuf + used;
      used += n;
    } else {
      // Keeps its place so that later addresses stay with their own elements.
      e->state = JS_NO_ROOM;
      urls[count++] = nullptr;
    }
  });
  return count;
}

const char* js_shim(const char* src) {
  if (!src) return nullptr;
  size_t end = strcspn(src, "?#");
  size_t start = end;
  while (start > 0 && src[start - 1] != '/') start--;
  const char* name = src + start;
  const size_t n = end - start;
  auto is = [&](const char* file) { return n == strlen(file) && same_ci(name, file, n); };
  if (is("rocket-loader.min.js") && strstr(src, "cloudflare-static")) return "void 0";
  if (is("ace.min.js") || is("ace.js")) return "__aceShim()";
  return nullptr;
}

int js_shimmed(const char* src) { return js_shim(src) ? 1 : 0; }
