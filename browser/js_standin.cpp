// Stand-ins the page scripts use until the site features' script rules and scanner and the form submission are
// built: weak definitions, so that the real ones replace them wherever they are linked.
#include <cstdio>
#include <cstring>
#include <string_view>
#include <strings.h>

#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

const char* find_ci(const char* p, const char* end, const char* what) {
  const size_t n = strlen(what);
  for (; p + n <= end; p++)
    if (strncasecmp(p, what, n) == 0) return p;
  return nullptr;
}

// The value of attribute name inside a start tag [p, gt); false when the tag has none.
bool attr(const char* p, const char* gt, const char* name, char* out, size_t size) {
  const size_t n = strlen(name);
  out[0] = 0;
  for (const char* q = p; q + n < gt; q++) {
    if (!space(q[-1]) || strncasecmp(q, name, n) != 0) continue;
    const char* v = q + n;
    while (v < gt && space(*v)) v++;
    if (v >= gt || *v != '=') {
      if (v >= gt || space(q[n]) || q[n] == '>' || q[n] == '/') return true;
      continue;
    }
    v++;
    while (v < gt && space(*v)) v++;
    const char quote = v < gt && (*v == '"' || *v == '\'') ? *v++ : 0;
    size_t k = 0;
    while (v < gt && (quote ? *v != quote : !space(*v)) && k + 1 < size) out[k++] = *v++;
    out[k] = 0;
    return true;
  }
  return false;
}

}  // namespace

__attribute__((weak)) int js_scan_external(const char* html, size_t length, char* text, size_t text_size,
                                           const char** urls, int max) {
  int n = 0;
  size_t used = 0;
  const char* end = html + length;
  for (const char* p = html; p && p < end && n < max;) {
    const char* lt = static_cast<const char*>(memchr(p, '<', size_t(end - p)));
    if (!lt) break;
    if (end - lt >= 4 && !strncmp(lt, "<!--", 4)) {
      const char* c = find_ci(lt + 4, end, "-->");
      p = c ? c + 3 : end;
      continue;
    }
    if (end - lt < 8 || strncasecmp(lt, "<script", 7) != 0 || !(lt[7] == '>' || space(lt[7]))) {
      p = lt + 1;
      continue;
    }
    const char* gt = static_cast<const char*>(memchr(lt, '>', size_t(end - lt)));
    if (!gt) break;
    char type[64], src[1024];
    const bool typed = attr(lt + 7, gt, "type", type, sizeof type);
    const bool runs = !typed || !type[0] || strcasestr(type, "javascript") || strcasestr(type, "ecmascript") ||
                      !strcmp(type, "module");
    if (runs && attr(lt + 7, gt, "src", src, sizeof src) && src[0]) {
      const size_t k = strlen(src);
      if (used + k + 1 > text_size) break;
      memcpy(text + used, src, k + 1);
      urls[n++] = text + used;
      used += k + 1;
    }
    const char* close = find_ci(gt, end, "</script");
    p = close ? close + 8 : end;
  }
  return n;
}

// Libraries the add-on carries a replacement for, by their file name.
__attribute__((weak)) int js_shimmed(const char* src) {
  if (!src) return 0;
  const size_t end = strcspn(src, "?#");
  size_t start = end;
  while (start > 0 && src[start - 1] != '/') start--;
  const std::string_view file(src + start, end - start);
  auto is = [&](const char* name) { return file.size() == strlen(name) && !strncasecmp(file.data(), name, file.size()); };
  if (is("ace.min.js") || is("ace.js")) return 1;
  return is("rocket-loader.min.js") && strstr(src, "cloudflare-static") ? 1 : 0;
}
__attribute__((weak)) int plug_js_allowed(const char*) { return 1; }
__attribute__((weak)) int plug_js_skip(const char*) { return 0; }
__attribute__((weak)) int plug_js_site(const char*) { return 0; }

__attribute__((weak)) Form* form_by_ev(Tab* tab, int ev) {
  if (!tab || !tab->doc || ev <= 0) return nullptr;
  for (Form* f = tab->doc->forms; f; f = f->next)
    if (f->ev == ev) return f;
  return nullptr;
}

__attribute__((weak)) int submit_plain(Browser* br, Tab* tab, Form* form, FormField*) {
  if (!tab || !tab->doc || !form) return 0;
  char body[BR_URL];
  size_t o = 0;
  body[0] = 0;
  for (const FormField* f = tab->doc->fields; f; f = f->next) {
    if (f->form != form || !f->name || !f->name[0] || f->type == FT_SUBMIT || f->type == FT_BUTTON) continue;
    if ((f->type == FT_CHECKBOX || f->type == FT_RADIO) && !f->checked) continue;
    const char* v = f->value ? f->value : "";
    if (f->type == FT_SELECT && f->opt_values && f->sel >= 0 && f->sel < f->n_opts && f->opt_values[f->sel])
      v = f->opt_values[f->sel];
    char n[512], e[512];
    url_enc(f->name, n, sizeof n);
    url_enc(v, e, sizeof e);
    const int k = snprintf(body + o, sizeof body - o, "%s%s=%s", o ? "&" : "", n, e);
    if (k < 0 || o + size_t(k) >= sizeof body) return 0;
    o += size_t(k);
  }
  const char* action = form->action && form->action[0] ? form->action : tab->url;
  char target[BR_URL];
  if (form->post) {
    br->post_body = zone_strdup(br->zone, body);
    snprintf(target, sizeof target, "%s", action);
  } else {
    const size_t q = strcspn(action, "?#");
    if (snprintf(target, sizeof target, "%.*s?%s", int(q), action, body) >= int(sizeof target)) return 0;
  }
  return br_navigate(br, tab, target, 1);
}
