// The password manager's flows over the vault: filling logins, offering to save them after a submit, and the
// commands of about:passwords. Logins are kept under the page's origin, so a login never crosses schemes or
// ports; every copy of a secret is wiped on every path.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crypto.h"
#include "base/url.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "features/vault.h"

int32_t pw_show = -1;

namespace {

constexpr size_t kSecret = 128;

// The login put aside between a submit and the end of the navigation it caused.
struct Pending {
  int32_t set;
  char site[kSecret];
  char user[kSecret];
  char password[kSecret];
};
Pending pending;

void pending_wipe() { wipe(&pending, sizeof pending); }

// The entry copies wipe themselves.
struct Entry {
  VaultEntry e{};
  ~Entry() { wipe(&e, sizeof e); }
};

bool feature_on() { return plug_on("passwords") != 0; }

// The first password field, restricted to one form when form is given, and the last text field before it when
// that belongs to the same form.
FormField* pw_fields(const Document* d, const Form* form, FormField** user) {
  *user = nullptr;
  FormField* last_text = nullptr;
  for (FormField* f = d ? d->fields : nullptr; f; f = f->next) {
    if (form && f->form != form) continue;
    if (f->type == FT_TEXT) {
      last_text = f;
    } else if (f->type == FT_PASSWORD) {
      if (last_text && last_text->form == f->form) *user = last_text;
      return f;
    }
  }
  return nullptr;
}

// The host of an https origin, the key older vaults kept its logins under; 0 for other origins.
int bare_host(const char* site, char* out, size_t size) {
  if (strncmp(site, "https://", 8) != 0) return 0;
  // A cut host would be another site's key.
  if (snprintf(out, size, "%s", site + 8) >= int(size)) return 0;
  if (char* colon = strchr(out, ':')) *colon = 0;
  return out[0] != 0;
}

// The n-th login for the origin: its own entries first, then, for https, those kept under the bare host.
int find_login(const char* site, int n, VaultEntry* out) {
  int own = 0;
  while (vault_find(site, own, out)) {
    if (own == n) return 1;
    own++;
  }
  char host[kSecret];
  return bare_host(site, host, sizeof host) ? vault_find(host, n - own, out) : 0;
}

// The never-mark of the origin, or of its host as older vaults kept it.
bool never_for(const char* site) {
  char host[kSecret];
  return vault_is_never(site) || (bare_host(site, host, sizeof host) && vault_is_never(host));
}

bool same_origin(const char* url, const char* site) {
  char o[kSecret];
  return pw_site(url, o, sizeof o) && strcmp(o, site) == 0;
}

// Where the form sends its values: its action, or the page itself.
const char* form_target(const Tab* tab, const FormField* pw) {
  return pw->form && pw->form->action && pw->form->action[0] ? pw->form->action : tab->url;
}

void put(FormField* f, const char* text) {
  if (f && f->value && f->cap >= 2) snprintf(f->value, size_t(f->cap), "%s", text);
}

enum class Fill { kNone, kDone, kAskClick };

// Fills the tab's first login form. With own_origin only when that form posts to the page's own origin; else
// at least never a login of an https origin into a form that does not post over https.
Fill fill(Browser* br, Tab* tab, bool own_origin) {
  char site[kSecret];
  if (!tab || !tab->doc || !pw_site(tab->url, site, sizeof site)) return Fill::kNone;
  FormField* user = nullptr;
  FormField* pw = pw_fields(tab->doc, nullptr, &user);
  if (!pw || never_for(site)) return Fill::kNone;
  Entry e;
  if (!find_login(site, 0, &e.e)) return Fill::kNone;
  const char* target = form_target(tab, pw);
  if (own_origin && !same_origin(target, site)) return Fill::kAskClick;
  if (strncmp(site, "https:", 6) == 0 && strncmp(target, "https:", 6) != 0) return Fill::kNone;
  if (user && (!user->value[0] || (user->initial && strcmp(user->value, user->initial) == 0))) put(user, e.e.user);
  if (!pw->value[0] && (!user || strcmp(user->value, e.e.user) == 0 || !e.e.user[0])) put(pw, e.e.password);
  status(br, "Menadzer hasel: wypelniono logowanie dla %s", site);
  return Fill::kDone;
}

}  // namespace

int pw_site(const char* url, char* out, size_t size) {
  if (!url || strncmp(url, "http", 4) != 0 || !out || size == 0) return 0;
  UrlParts u{};
  if (!url_parse(url, &u) || !u.host[0]) return 0;
  const bool tls = strcmp(u.scheme, "https") == 0;
  if (!tls && strcmp(u.scheme, "http") != 0) return 0;
  char hp[160];
  url_hostport(&u, hp, sizeof hp);
  const int n = snprintf(out, size, "%s://%s", tls ? "https" : "http", hp);
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int pw_open(Browser* br) {
  if (vault_unlocked()) return 1;
  if (!br->hooks.pw_master) return 0;
  const int fresh = vault_exists() ? 0 : 1;
  char buf[kSecret];
  for (int attempt = 0; attempt < 3; attempt++) {
    buf[0] = 0;
    if (!br->hooks.pw_master(br, fresh, attempt, buf, sizeof buf)) {
      wipe(buf, sizeof buf);
      return 0;
    }
    buf[sizeof buf - 1] = 0;
    status(br, fresh ? "Menadzer hasel: tworzenie sejfu..." : "Menadzer hasel: otwieranie sejfu...", nullptr);
    const int r = vault_unlock(buf, nullptr, nullptr);
    wipe(buf, sizeof buf);
    if (r == 1) return 1;
    if (r < 0) {
      status(br, "Menadzer hasel: blad zapisu/odczytu sejfu", nullptr);
      return 0;
    }
  }
  status(br, "Menadzer hasel: zle haslo glowne", nullptr);
  return 0;
}

void pw_fill_doc(Browser* br, Tab* tab) { fill(br, tab, false); }

int br_pw_fill(Browser* br, Tab* tab) {
  if (!br || !tab || !feature_on() || !vault_exists()) return 0;
  if (!vault_unlocked() && !pw_open(br)) return 0;
  if (fill(br, tab, false) != Fill::kDone) return 0;
  br_relayout(br, tab);
  return 1;
}

void pw_after_load(Browser* br, Tab* tab) {
  if (!br || !tab || !tab->doc || !feature_on()) return;
  FormField* user = nullptr;
  if (!pw_fields(tab->doc, nullptr, &user)) return;
  if (vault_unlocked()) {
    if (fill(br, tab, true) == Fill::kAskClick) status(br, "Menadzer hasel: kliknij pole hasla, aby wypelnic", nullptr);
  } else if (vault_exists()) {
    status(br, "Menadzer hasel: kliknij pole hasla, aby wypelnic", nullptr);
  }
}

void br_pw_lock(Browser* br) {
  vault_lock();
  status(br, "Menadzer hasel: sejf zablokowany", nullptr);
}

int pw_capture(Tab* tab, Form* form) {
  pending_wipe();
  if (!tab || tab->priv || !feature_on() || !plug_opt("passwords", "ask") || !tab->doc) return 0;
  FormField* user = nullptr;
  FormField* pw = pw_fields(tab->doc, form, &user);
  if (!pw || !pw->value || !pw->value[0]) return 0;
  if (!pw_site(tab->url, pending.site, sizeof pending.site)) return 0;
  snprintf(pending.user, sizeof pending.user, "%s", user && user->value ? user->value : "");
  snprintf(pending.password, sizeof pending.password, "%s", pw->value);
  pending.set = 1;
  return 1;
}

void pw_after_submit(Browser* br) {
  if (!pending.set) return;
  pending.set = 0;
  int update = 0;
  bool ask = true;
  if (vault_unlocked()) {
    if (never_for(pending.site)) ask = false;
    Entry e;
    for (int n = 0; ask && find_login(pending.site, n, &e.e); n++) {
      if (strcmp(e.e.user, pending.user) != 0) continue;
      if (strcmp(e.e.password, pending.password) == 0) ask = false;
      else update = 1;
    }
  }
  if (ask && br->hooks.pw_ask_save) {
    const int answer = br->hooks.pw_ask_save(br, pending.site, pending.user, update);
    if (answer && pw_open(br)) {
      const int r = answer == 2 ? vault_never(pending.site) : vault_set(pending.site, pending.user, pending.password);
      if (r < 0) status(br, "Menadzer hasel: nie moge zapisac sejfu", nullptr);
      else if (answer == 2) status(br, "Menadzer hasel: nie bede pytac na %s", pending.site);
      else status(br, "Menadzer hasel: zapisano haslo dla %s", pending.site);
    }
  }
  pending_wipe();
}

void pw_action(Browser* br, const char* arg) {
  if (!arg) return;
  if (strncmp(arg, "show=", 5) == 0) {
    const int n = atoi(arg + 5);
    pw_show = pw_show == n ? -1 : n;
    return;
  }
  pw_show = -1;
  if (strcmp(arg, "lock") == 0) {
    br_pw_lock(br);
  } else if (strcmp(arg, "unlock") == 0) {
    pw_open(br);
  } else if (strcmp(arg, "master") == 0) {
    if (!pw_open(br) || !br->hooks.pw_master) return;
    char buf[kSecret];
    buf[0] = 0;
    const int entered = br->hooks.pw_master(br, 1, 0, buf, sizeof buf);
    buf[sizeof buf - 1] = 0;
    if (entered && buf[0]) {
      status(br, "Menadzer hasel: zmiana hasla glownego...", nullptr);
      if (vault_change_master(buf, nullptr, nullptr) == 1) status(br, "Menadzer hasel: haslo glowne zmienione", nullptr);
      else status(br, "Menadzer hasel: blad zapisu", nullptr);
    }
    wipe(buf, sizeof buf);
  } else if (strncmp(arg, "del=", 4) == 0) {
    if (!vault_unlocked()) return;
    Entry e;
    if (!vault_get(atoi(arg + 4), &e.e)) return;
    const int r = vault_del(e.e.site, e.e.user);
    if (r > 0) status(br, "Menadzer hasel: usunieto %s", e.e.site);
    else if (r < 0) status(br, "Menadzer hasel: nie moge zapisac sejfu", nullptr);
  }
}
