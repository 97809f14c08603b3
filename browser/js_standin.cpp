// Stand-ins the page scripts use until the form submission is built: weak definitions, so that the real ones
// replace them wherever they are linked.
#include <cstdio>
#include <cstring>

#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"

// Finds a form by its event number and sends a form as plain name=value pairs through br_navigate.
// The pairs are gathered from the whole document's field list, keeping those that belong to the
// form, and go either into br->post_body or into the address as its query.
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
    // A chosen option's value replaces the field's own, provided the index lies inside the list.
    if (f->type == FT_SELECT && f->opt_values && f->sel >= 0 && f->sel < f->n_opts && f->opt_values[f->sel])
      v = f->opt_values[f->sel];
    char n[512], e[512];
    url_enc(f->name, n, sizeof n);
    url_enc(v, e, sizeof e);
    const int k = snprintf(body + o, sizeof body - o, "%s%s=%s", o ? "&" : "", n, e);
    // A form that does not fit is not sent at all, rather than sent cut.
    if (k < 0 || o + size_t(k) >= sizeof body) return 0;
    o += size_t(k);
  }
  const char* action = form->action && form->action[0] ? form->action : tab->url;
  char target[BR_URL];
  if (form->post) {
    br->post_body = zone_strdup(br->zone, body);
    snprintf(target, sizeof target, "%s", action);
  } else {
    // The action's old query and fragment give way: "/find?a=1#x" with "b=2" becomes "/find?b=2".
    const size_t q = strcspn(action, "?#");
    if (snprintf(target, sizeof target, "%.*s?%s", int(q), action, body) >= int(sizeof target)) return 0;
  }
  return br_navigate(br, tab, target, 1);
}
