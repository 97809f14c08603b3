// Re-rendering a page from its kept source when a control its style sheets test changes state.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "base/zone.h"
#include "browser/browser.h"
#include "image/img.h"
#include "engine/css.h"
#include "engine/html.h"

namespace {

// Whether a field's state is one the page's style sheets may test.
bool tested(const Document* d, const FormField* f) {
  return d->checked_css && (f->type == FT_CHECKBOX || f->type == FT_RADIO);
}

}  // namespace

int label_reparse(Browser* br, Tab* tab) {
  Document* old = tab->doc;
  if (!old || !old->src || !tab->page_zone) return 0;
  Zone* zone = br_page_zone(br, tab);
  if (!zone) return 0;
  const uint64_t cap = old->src_len + 592;
  char* buf = static_cast<char*>(zone_alloc(zone, cap + 1));
  if (!buf) {
    zone_destroy(zone);
    return 0;
  }
  memcpy(buf, old->src, old->src_len);
  buf[old->src_len] = 0;
  uint64_t len = old->src_len;
  for (const FormField* f = old->fields; f; f = f->next)
    if (tested(old, f)) src_set_checked(buf, &len, cap, f, f->checked);
  br_net_for(br, tab);
  g_css_keep = 1;
  Document* d = parse_html(br, zone, buf, len, old->src_charset[0] ? old->src_charset : nullptr, tab->url, 1);
  g_css_keep = 0;
  if (!d) {
    zone_destroy(zone);
    return 0;
  }
  d->keep_src = 1;
  d->src = buf;
  d->src_len = len;
  snprintf(d->src_charset, sizeof d->src_charset, "%s", old->src_charset);
  // Field states carry over pairwise while kinds and names agree.
  for (FormField *a = old->fields, *b = d->fields; a && b; a = a->next, b = b->next) {
    if (a->type != b->type) break;
    const bool names = (!a->name && !b->name) || (a->name && b->name && strcmp(a->name, b->name) == 0);
    if (!names) break;
    b->checked = a->checked;
    b->sel = a->sel;
    if ((a->type == FT_TEXT || a->type == FT_PASSWORD || a->type == FT_TEXTAREA) && a->value && b->value &&
        int32_t(strlen(a->value)) < b->cap)
      snprintf(b->value, size_t(b->cap), "%s", a->value);
  }
  // Decoded pictures would be carried over by the page-image pipeline once it is built.
  tab->images_done = 0;
  tab_set_page(tab, zone, d);
  br_relayout(br, tab);
  return 1;
}

int br_cssh_changed(Browser* br, Tab* tab, const FormField* field) {
  if (!tab || !tab->doc || !field || !tested(tab->doc, field) || !tab->doc->src) return 0;
  return label_reparse(br, tab);
}
