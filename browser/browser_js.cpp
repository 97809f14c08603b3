// Page scripts, browser side: when a page's scripts run, its external scripts fetched, the page handed to the
// script add-on before parsing, what comes back taken over (HTML, cookies, local storage, messages, a navigation,
// the live state), and the events of the shown page sent and their pages installed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "addon/js_plugin_amiga.h"
#include "base/charset.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/css.h"
#include "engine/html.h"
#include "features/jsscan.h"
#include "features/plugin.h"
#include "image/img.h"
#include "net/areq.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"
#include "net/ws.h"
#include "pelvaron/pelvaron.h"

// Takes a page through two stages of scripting that share one result format. Before parsing,
// run_js gathers the external scripts, lets the js_exec hook rewrite the HTML and hands a session
// to the caller; afterwards js_fire sends events to the tab's session and installs any page that
// comes back. Both load cookies and local storage into br before the hook and write the returned
// ones back after it. The br_js functions are entry points to js_fire that choose the event and
// silence the status line for background ones. radio_host keeps the site that last started the
// radio and is what lets that site start it again without a click.
char radio_host[128];

namespace {

// Size of both the refs and srcs arrays in run_js, so the scan is told this limit and count cannot
// pass it.
constexpr int kMaxScripts = 40;
constexpr size_t kScanText = 8192;
constexpr const char* kVersion = "0.9.598";

bool starts(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }

Tab* tab_by_id(Browser* br, int id) {
  for (int i = 0; i < br->tab_count; i++)
    if (br->tabs[i] && br->tabs[i]->id == id) return br->tabs[i];
  return nullptr;
}

// Work is charged to the tab in script_owner; when no open tab has that id, for example after it
// was closed, the current tab takes its place.
Tab* owner_or_current(Browser* br) {
  Tab* t = tab_by_id(br, br->script_owner);
  return t ? t : br_cur(br);
}

void alerts_out(Browser* br, const char* alerts) {
  if (!alerts[0]) return;
  if (br->hooks.js_alert) br->hooks.js_alert(br, alerts);
  else status(br, "%s", alerts);
}

// A radio command plays only a web stream, and only from a click or from the page that started the radio.
void radio_cmd(Browser* br, Tab* tab, const char* cmd, bool click) {
  // These two commands carry no stream address, so they skip the address and origin test below.
  const bool control = !strcmp(cmd, "stop") || starts(cmd, "nofmt:");
  if (!control) {
    const bool web = !strncasecmp(cmd, "http://", 7) || !strncasecmp(cmd, "https://", 8);
    char host[128] = "";
    if (tab) url_host_of(tab->url, host);
    const bool own = radio_host[0] && !strcmp(host, radio_host);
    if (!web || !(click || own)) {
      status(br, "Radio: pominieto polecenie skryptu strony", nullptr);
      return;
    }
  }
  radio_from_page(br, tab, cmd);
}

// A field value of the display charset as UTF-8 (heap), or null when it has no 8-bit byte.
char* val_u8(const char* v, int latin2) {
  size_t n = strlen(v), high = 0;
  // The comparison adds 0 or 1 per byte, so plain ASCII ends with high at 0 and the caller goes on
  // using its own string without a copy.
  for (size_t i = 0; i < n; i++) high += (unsigned char)v[i] >= 0x80;
  if (!high) return nullptr;
  // Each input byte becomes at most three UTF-8 bytes, hence n * 3 plus the terminator. In Latin-1
  // the byte E9 becomes C3 A9, two bytes. The caller releases the result with free, not zone_free.
  char* out = static_cast<char*>(malloc(n * 3 + 1));
  if (!out) return nullptr;
  size_t o = 0;
  const char* p = v;
  const char* end = v + n;
  while (p < end) o += size_t(cs_utf8(cs_next(latin2 ? CS_LATIN2 : CS_LATIN1, &p, end), out + o));
  out[o] = 0;
  return out;
}

// The navigation of a result percent-encoded into out; empty when it does not fit, since a cut or raw address
// would ask for another page.
void nav_out(const char* nav, char* out, size_t size) {
  out[0] = 0;
  // The length is tested before copying because snprintf would cut the address silently. Encoding
  // then works in place and can grow the text, so nav_enc gets the size too.
  if (strlen(nav) >= size) return;
  snprintf(out, size, "%s", nav);
  if (!nav_enc(out, size)) out[0] = 0;
}

}  // namespace

// Looks for "<script" in any letter case and stops at the first hit, so run_js can leave pages
// without scripts alone cheaply. The text needs no terminator, since length bounds the search.
int has_script(const char* html, size_t length) {
  if (!html) return 0;
  for (size_t i = 0; i + 7 <= length; i++) {
    const char* p = static_cast<const char*>(memchr(html + i, '<', length - i));
    if (!p) return 0;
    // Jumping to the found bracket lets the loop's own increment continue just after it, so no
    // byte is searched twice.
    i = size_t(p - html);
    if (i + 7 <= length && strncasecmp(p + 1, "script", 6) == 0) return 1;
  }
  return 0;
}

// Prepares what a script will read as its cookies and local storage. It has to run before the
// hook, and after br_net_for has selected the tab.
void js_cookies_in(Browser* br, const char* url) {
  // Emptied before the address is looked at, so an address that does not parse leaves no cookies
  // of an earlier page behind.
  br->cookie_text[0] = 0;
  UrlParts u{};
  if (!url || !url_parse(url, &u)) return;
  ls_in(br, &u);
  if (!cookie_script_header(u.host, u.path, !strcmp(u.scheme, "https"), br->cookie_text, sizeof br->cookie_text))
    br->cookie_text[0] = 0;
}

// Stores the cookies a script set, given one per line. Host, path and the secure flag come from
// the page's address, not from the script's text.
void js_cookies_out(const char* url, const char* lines) {
  UrlParts u{};
  if (!url || !lines || !lines[0] || !url_parse(url, &u)) return;
  const int secure = !strcmp(u.scheme, "https");
  for (const char* p = lines; *p;) {
    const size_t n = strcspn(p, "\n");
    // Blank lines and lines over 1023 bytes are skipped whole; a cookie cut to fit the buffer
    // would be stored with a wrong value.
    if (n >= 1 && n <= 1023) {
      char line[1024];
      memcpy(line, p, n);
      line[n] = 0;
      cookie_script_set(u.host, u.path, secure, line);
    }
    p += n;
    if (*p == '\n') p++;
  }
}

// Runs the scripts of a page that has not been parsed yet. On return html and length describe the
// text to parse, either the original or the rewritten one in the same zone. Every early return
// leaves them untouched, so the page is then shown as it was served. nav receives an address to go
// to, or stays empty, and must hold BR_URL bytes.
void run_js(Browser* br, Zone* zone, char** html, uint64_t* length, const char* url, char* nav, JsSession** session,
            char** plain, uint64_t* plain_length) {
  if (nav) nav[0] = 0;
  if (!url) url = "";
  const bool bench = !strcmp(url, "about:benchmark");
  if (bench) {
    // The benchmark page needs the add-on to be ready, not switched on, and it also bypasses the
    // per-site lists below. The size limit still applies to it.
    const SiteFeature* f = plug_find("js");
    if (!f || !f->ready) return;
  } else if (!plug_on("js")) {
    return;
  }
  if (!br->hooks.js_exec || !*html || !*length || !has_script(*html, size_t(*length))) return;
  Tab* owner = owner_or_current(br);
  br_net_for(br, owner);
  char lu[320];
  log_url(url, lu, sizeof lu);
  if (!bench) {
    if (!plug_js_allowed(url)) {
      br_jslog("== %.300s: JavaScript wylaczony dla tej strony (lista stron JS)", lu);
      status(br,
             plug_js_site(url) < 0
                 ? "JavaScript: wylaczony dla tej strony (prawy przycisk - JavaScript na tej stronie)"
                 : "JavaScript: ta strona nie jest na liscie (prawy przycisk - JavaScript na tej stronie)",
             nullptr);
      return;
    }
    if (plug_js_skip(url)) {
      br_jslog("== %.300s: JavaScript pominiety (lista stron dla pelnej przegladarki)", lu);
      status(br, "JavaScript: pominiety na tej stronie (wymaga pelnej przegladarki)", nullptr);
      return;
    }
  }
  const int maxkb = plug_opt("js", "maxkb");
  // The option picks 512 KB, 2048 KB or no limit at all, which is written as 0. Any other value
  // lets the processor decide: 1024 KB on a fast one, else 512 KB, so there a page of 524289 bytes
  // is refused.
  const uint64_t limit_kb = maxkb == 1 ? 512 : maxkb == 2 ? 2048 : maxkb == 3 ? 0 : br->fast_cpu ? 1024 : 512;
  if (limit_kb && *length > limit_kb * 1024) {
    br_jslog("== %.300s: JavaScript pominiety - strona %lu KB, limit %lu KB", lu, (unsigned long)(*length / 1024),
             (unsigned long)limit_kb);
    status(br,
           maxkb >= 1 && maxkb <= 3 ? "JavaScript: pominiety - strona wieksza niz limit (opcja dodatku JS)"
                                    : "JavaScript: pominiety - strona za duza dla tego procesora (opcja dodatku JS)",
           nullptr);
    return;
  }
  char* scan = static_cast<char*>(zone_alloc(zone, kScanText));
  ScriptRef* refs = static_cast<ScriptRef*>(zone_calloc(zone, kMaxScripts, sizeof(ScriptRef)));
  if (!scan || !refs) {
    zone_free(scan);
    zone_free(refs);
    return;
  }
  // The pointers lead into scan, and ScriptRef::url may too, so scan has to outlive the hook call
  // and is released last.
  const char* srcs[kMaxScripts] = {};
  const int found = js_scan_external(*html, size_t(*length), scan, kScanText, srcs, kMaxScripts);
  const int ext = plug_opt("js", "ext");
  br_jslog("== %.300s (Korvane %s, HTML %lu B, skryptow zewnetrznych %d%s, wolna pamiec %lu KB)", lu, kVersion,
           (unsigned long)*length, found, ext ? "" : " - wylaczone w opcjach",
           (unsigned long)(plat_avail_mem() / 1024));
  // With external scripts switched off the count drops to 0, yet the page's inline scripts still
  // run, because the hook is called in either case.
  const int count = ext ? found : 0;
  UrlParts base{};
  const bool base_ok = url_parse(url, &base);
  const bool big = maxkb == 3;
  // Upper limit for one script file: 16 MB with the unlimited option, 4 MB on a fast processor or
  // with option 2, otherwise 1 MB.
  const uint64_t fetch_max = big ? 16u << 20 : (br->fast_cpu || maxkb == 2) ? 4u << 20 : 1u << 20;
  for (int i = 0; i < count; i++) {
    ScriptRef& r = refs[i];
    const char* src = srcs[i];
    const int n = i + 1;
    char sl[320];
    if (!src) {
      // An address the scan had no room for keeps its place, empty.
      br_jslog("skrypt %d: (adres za dlugi) - zablokowany/zly adres", n);
      continue;
    }
    log_url(src, sl, sizeof sl);
    if (starts(src, "data:")) {
      uint64_t dl = 0;
      // The reference keeps the address as the page wrote it, while the resolved one is used for
      // the cache and the network.
      r.url = src;
      r.data = reinterpret_cast<const char*>(img_data_url(zone, src, &dl));
      r.length = r.data ? int64_t(dl) : 0;
      continue;
    }
    char abs[BR_URL];
    // A refused script keeps its slot with a null url and no data, so the remaining scripts keep
    // their positions in the page.
    if (!base_ok || !url_resolve(&base, src, abs, sizeof abs) || plug_block(abs)) {
      br_jslog("skrypt %d: %.250s - zablokowany/zly adres", n, sl);
      continue;
    }
    r.url = src;
    char al[320];
    log_url(abs, al, sizeof al);
    // For these addresses the reference has a url but no data, and nothing is downloaded.
    if (js_shimmed(abs)) {
      br_jslog("skrypt %d: %.250s - wbudowany zamiennik", n, al);
      continue;
    }
    char* data = nullptr;
    uint64_t dl = 0;
    if (cache_get(zone, abs, &data, &dl) && data) {
      br_jslog("skrypt %d: %.250s - z cache, %lu B", n, al, (unsigned long)dl);
      r.data = data;
      r.length = int64_t(dl);
      continue;
    }
    br_jslog("skrypt %d: pobieram %.250s", n, al);
    status(br, "JavaScript: pobieranie %s", abs);
    FetchResult* fr = static_cast<FetchResult*>(zone_calloc(br->zone, 1, sizeof(FetchResult)));
    if (!fr) continue;
    // The body is allocated in the page's zone, while the FetchResult itself comes from br->zone.
    // Each is therefore released separately.
    const int ok = http_get(zone, abs, fr, fetch_max, nullptr, nullptr);
    // A truncated script counts as failed, since half a program would at best stop with a syntax
    // error.
    if (ok && fr->status == 200 && fr->body && !fr->truncated) {
      br_jslog("skrypt %d: pobrany, %lu B", n, (unsigned long)fr->length);
      if (fr->cache_policy == 0)
        cache_put(abs, fr->body, fr->length, fr->max_age > 0 ? uint64_t(fr->max_age) : 86400);
      r.data = fr->body;
      r.length = int64_t(fr->length);
    } else {
      br_jslog("skrypt %d: NIE pobrany (status %d%s)", n, int(fr->status),
               fr->truncated ? ", za duzy - limit w opcjach JS" : "");
      if (fr->truncated) status(br, "JavaScript: skrypt za duzy (limit w opcjach dodatku JS): %s", abs);
      zone_free(fr->body);
    }
    zone_free(fr);
  }

  status(br, "JavaScript: wykonywanie skryptow...", nullptr);
  br_set_load(br, 72);
  JsResult* res = static_cast<JsResult*>(calloc(1, sizeof(JsResult)));
  if (res) {
    js_cookies_in(br, url);
    br_jslog("uruchamiam silnik JS");
    const int64_t t0 = plat_ms();
    JsSession* s = nullptr;
    // The hook may answer nothing. In that case none of the result is used, the HTML stays as it
    // was and js_free is not called.
    const int answered = br->hooks.js_exec(br, *html, size_t(*length), url, refs, count, res, &s);
    char msg[560] = "";
    if (answered && res->message[0]) snprintf(msg, sizeof msg, ", komunikat: %.200s", res->message);
    br_jslog("silnik JS: %s po %lu ms (skryptow %d, bledow %d, HTML %lu B, pamiec silnika %lu KB)%s",
             answered ? "wynik" : "BEZ WYNIKU", (unsigned long)(plat_ms() - t0), res->scripts, res->errors,
             (unsigned long)res->html_len, (unsigned long)(res->memory / 1024), msg);
    if (session) *session = s;
    if (answered) {
      br->script_mem = res->memory;
      br->script_live = res->live;
      br->script_timer = res->next_timer;
      // While the engine ran, its requests could pass through br_js_net, which calls br_net_for
      // itself. The owner is selected again before cookies and storage are written.
      br_net_for(br, owner);
      js_cookies_out(url, res->cookies);
      ls_out(br, url, res->local_storage);
      if (res->html) {
        // res->html belongs to the add-on and goes away with js_free, so the page needs its own
        // terminated copy. If there is no memory for it, the original HTML stays in place.
        char* copy = static_cast<char*>(zone_alloc(zone, res->html_len + 1));
        if (copy) {
          memcpy(copy, res->html, size_t(res->html_len));
          copy[res->html_len] = 0;
          // A caller that passes an empty plain takes over the unscripted HTML along with its
          // length; otherwise the old text is released here, being replaced just below.
          if (plain && plain_length && !*plain) {
            *plain = *html;
            *plain_length = *length;
          } else {
            zone_free(*html);
          }
          *html = copy;
          *length = res->html_len;
        }
      }
      if (starts(res->nav, "korvane-radio:")) {
        const char* rest = res->nav + 14;
        // A page that is merely loading cannot stop the radio; its "stop" is ignored. Passing
        // false for click means a play command needs the radio's own site.
        if (strcmp(rest, "stop") != 0) radio_cmd(br, tab_by_id(br, br->script_owner), rest, false);
      } else if (res->nav[0] && nav) {
        nav_out(res->nav, nav, BR_URL);
      }
      if (res->message[0]) status(br, "%s", res->message);
      alerts_out(br, res->alerts);
      // js_free releases what the add-on put into the result; the structure itself came from
      // calloc above and is freed here.
      if (br->hooks.js_free) br->hooks.js_free(br, res);
    }
    free(res);
  }
  for (int i = 0; i < count; i++) zone_free(const_cast<char*>(refs[i].data));
  zone_free(refs);
  zone_free(scan);
}

// Sends one event to the tab's session and applies the answer. It returns 0 when no event could be
// delivered, 1 when it was handled and 2 when the script navigated away. prevented and submit are
// optional and are cleared first, so they are defined on each return.
int js_fire(Browser* br, Tab* tab, int id, int kind, int* prevented, int* submit) {
  if (prevented) *prevented = 0;
  if (submit) *submit = 0;
  if (!tab || !tab->session || !br->hooks.js_event || !tab->doc) {
    status(br, "JavaScript: brak skryptu dla tego elementu (wlacz dodatek JS)", nullptr);
    return 0;
  }
  Document* doc = tab->doc;
  int nf = 0;
  for (const FormField* f = doc->fields; f; f = f->next) nf++;
  // Three entries beyond the form fields make room for the scroll position, the click point and
  // the mouse path added below.
  JsEventField* fields = static_cast<JsEventField*>(zone_calloc(br->zone, uint64_t(nf) + 3, sizeof(JsEventField)));
  // Remembers the converted values so they can be freed after the hook; unused places stay null,
  // which free accepts.
  char** conv = static_cast<char**>(zone_calloc(br->zone, uint64_t(nf) + 1, sizeof(char*)));
  if (!fields || !conv) {
    zone_free(fields);
    zone_free(conv);
    return 0;
  }
  int n = 0;
  for (const FormField* f = doc->fields; f; f = f->next) {
    const bool has_id = f->id && f->id[0], has_name = f->name && f->name[0];
    if (!has_id && !has_name && !f->el) continue;
    JsEventField& e = fields[n];
    // The id wins when a field has both, and the name is sent only without one. A field with
    // neither is still sent if it has an element number.
    e.id = has_id ? f->id : nullptr;
    e.name = has_id ? nullptr : f->name;
    const char* v = f->value ? f->value : "";
    // For a selection the label of the chosen option is sent as the value, provided sel lies
    // within the option list.
    if (f->type == FT_SELECT && f->n_opts > 0 && f->sel >= 0 && f->sel < f->n_opts && f->opt_labels)
      v = f->opt_labels[f->sel] ? f->opt_labels[f->sel] : "";
    if (doc->utf8 && (conv[n] = val_u8(v, br->latin2)) != nullptr) v = conv[n];
    e.value = v;
    // Only check boxes and radio buttons report 0 or 1; -1 marks a field that has no checked
    // state.
    e.checked = f->type == FT_CHECKBOX || f->type == FT_RADIO ? (f->checked ? 1 : 0) : -1;
    e.element = f->el;
    n++;
  }
  char sy[16], xy[32];
  // State that is not a form field travels as fields with reserved names, here the vertical scroll
  // position.
  snprintf(sy, sizeof sy, "%d", int(tab->scroll_y));
  fields[n++] = JsEventField{nullptr, "__kvsy", sy, -1, 0};
  if (br->click_valid && kind == 0 && id != JS_EVENT_LIVE) {
    snprintf(xy, sizeof xy, "%d,%d", int(br->click_x), int(br->click_y));
    fields[n++] = JsEventField{nullptr, "__kvxy", xy, -1, 0};
  }
  // Cleared whether or not the point was sent, so one click's position cannot be attached to a
  // later event.
  br->click_valid = 0;
  if (br->mouse_path) fields[n++] = JsEventField{nullptr, "__kvmv", br->mouse_path, -1, 0};

  if (!br->quiet) status(br, "JavaScript...", nullptr);
  br_net_for(br, tab);
  js_cookies_in(br, tab->url);
  // br_js_net finds the tab to charge through script_owner, so it must be set before the hook can
  // make a request.
  br->script_owner = tab->id;
  br->event_kind = kind;
  JsResult* res = static_cast<JsResult*>(calloc(1, sizeof(JsResult)));
  const int answered = res && br->hooks.js_event(br, tab->session, id, kind, fields, n, res);
  br->event_kind = 0;
  for (int i = 0; i < nf; i++) free(conv[i]);
  zone_free(conv);
  zone_free(fields);
  // An add-on that does not answer ends the tab's live state. With live and timer_due at 0,
  // br_js_live_due stops asking for further calls, so this failure is not repeated in the
  // background.
  if (!answered) {
    free(res);
    tab->live = 0;
    tab->timer_due = 0;
    br_jslog("na zywo: koniec - dodatek nie odpowiada");
    status(br, "JavaScript: dodatek nie odpowiada", nullptr);
    return 0;
  }
  br_net_for(br, tab);
  js_cookies_out(tab->url, res->cookies);
  ls_out(br, tab->url, res->local_storage);
  if (res->memory) tab->script_mem = res->memory;
  if (tab->live && !res->live)
    br_jslog("na zywo: koniec - skrypt nie ma juz zadan (timer %d ms, %s)", res->next_timer, res->message);
  tab->live = res->live;
  // The delay becomes a point in time: next_timer 50 at clock 1000 gives 1050. Zero means that no
  // timer is set, which is also the result of a negative delay.
  tab->timer_due = res->live && res->next_timer >= 0 ? uint64_t(plat_ms()) + uint64_t(res->next_timer) : 0;
  if (prevented) *prevented = res->default_prevented;
  if (submit) *submit = res->submit;
  // Remembers where the page stood when a page event changed it. br_js_scrolled compares with this
  // and reports a scroll only if the position has moved since.
  if (id < JS_EVENT_MOVE && id != JS_EVENT_LIVE && res->html) {
    tab->changed_by_event = 1;
    tab->scroll_at_change = tab->scroll_y;
  }
  if (res->html) {
    // The new page is parsed into a zone of its own, so it can be thrown away whole while the old
    // one is still on display.
    Zone* zone = br_page_zone(br, tab);
    Document* d = nullptr;
    if (zone) {
      g_css_keep = 1;
      d = parse_html(br, zone, res->html, size_t(res->html_len), nullptr, tab->url, 1);
      g_css_keep = 0;
    }
    const int fresh = d ? doc_content(d, 3000) : 0;
    // A finished script that leaves almost nothing does not replace a page with content. With 900
    // before and 200 after, 900 exceeds 600 and the old page stays; with 300 after, 900 is not
    // more than 900 and the new one is shown. A live script is exempt, as it may still fill the
    // page in.
    const bool empty = d && !res->live && fresh < 3000 && [&] {
      const int old = doc_content(tab->doc, 1000000);
      return old >= 400 && old > 3 * fresh;
    }();
    if (!d || empty) {
      if (zone) zone_destroy(zone);
      if (empty) status(br, "JavaScript: strona po skrypcie pusta - zostaje poprzednia", nullptr);
    } else {
      const int32_t sy0 = tab->scroll_y;
      Document* old = tab->doc;
      // Images are carried over before tab_set_page, while the old document is still the tab's
      // page.
      tab->images_done = img_carry(old ? old->images : nullptr, d->images, zone);
      tab_set_page(tab, zone, d);
      if (d->title[0]) snprintf(tab->title, sizeof tab->title, "%.127s", d->title);
      tab->scroll_hint = sy0;
      br_relayout(br, tab);
      // The position is written back after the new layout, so the reader stays at the same place.
      tab->scroll_y = sy0;
    }
  }
  if (res->message[0]) status(br, "%s", res->message);
  else if (!br->quiet) status(br, "Gotowe", nullptr);
  alerts_out(br, res->alerts);
  int result = 1;
  if (starts(res->nav, "korvane-radio:")) {
    radio_cmd(br, tab, res->nav + 14, kind == 0 && id < JS_EVENT_MOVE && id != JS_EVENT_LIVE);
  } else if (res->nav[0]) {
    char enc[1024], target[BR_URL];
    nav_out(res->nav, enc, sizeof enc);
    // target is a copy of its own, which matters because res->nav is gone once the result is
    // released, before the navigation starts.
    const bool ok = enc[0] && br_resolve(tab, enc, target, sizeof target);
    if (br->hooks.js_free) br->hooks.js_free(br, res);
    free(res);
    if (!ok) {
      status(br, "JavaScript: zly adres przejscia", nullptr);
      return 1;
    }
    // A page's own navigation: never a command address or a local file.
    br->trusted = 0;
    br_navigate(br, tab, target, 1);
    return 2;
  }
  if (br->hooks.js_free) br->hooks.js_free(br, res);
  free(res);
  return result;
}

// Delivers a click. If the script asked for a form to be submitted and did not navigate itself,
// the form goes out; a result of 2 skips the submission because the tab is already on its way
// elsewhere.
int br_js_event(Browser* br, Tab* tab, int n) {
  int submit = 0;
  const int r = js_fire(br, tab, n, 0, nullptr, &submit);
  if (r == 1 && submit)
    if (Form* form = form_by_ev(tab, submit)) return submit_plain(br, tab, form, nullptr);
  return r ? 1 : 0;
}

// Gives a live page its turn in the background. quiet is raised just around the call so that
// timers do not keep overwriting the status line.
int br_js_live(Browser* br, Tab* tab) {
  if (!tab || !tab->session || !tab->live || !br->hooks.js_event) return 0;
  br->quiet = 1;
  const int r = js_fire(br, tab, JS_EVENT_LIVE, 0, nullptr, nullptr);
  br->quiet = 0;
  return r;
}

// Tells whether br_js_live has something to do: data waiting for this tab's sockets or requests,
// or a timer that has come due.
int br_js_live_due(Browser*, Tab* tab) {
  if (!tab || !tab->live || !tab->session) return 0;
  if (ws_pending(tab->id) || areq_pending(tab->id)) return 1;
  return tab->timer_due && uint64_t(plat_ms()) >= tab->timer_due ? 1 : 0;
}

int br_js_scrolled(Browser* br, Tab* tab) {
  if (!tab || !tab->changed_by_event || !tab->session || !br->hooks.js_event) return 0;
  if (tab->scroll_y == tab->scroll_at_change) return 0;
  tab->changed_by_event = 0;
  const Document* before = tab->doc;
  br->quiet = 1;
  js_fire(br, tab, JS_EVENT_SCROLL, 0, nullptr, nullptr);
  br->quiet = 0;
  // js_fire may have raised the flag again while applying this event; dropping it keeps one scroll
  // report from leading to the next.
  tab->changed_by_event = 0;
  return tab->doc != before;
}

// Reports recent mouse movement as "x,y,t" style triples joined by semicolons, and returns 1 if
// the page was replaced. The tab takes part only after its script asked for moves through
// KV-WANTMOVE.
int br_js_mouse(Browser* br, Tab* tab, const int16_t* points, int count) {
  if (!tab || !tab->wants_moves || !tab->session || count <= 0 || !points || !br->hooks.js_event) return 0;
  // Just the newest 16 points are sent: of 20, the loop takes numbers 4 to 19.
  const int first = count > 16 ? count - 16 : 0;
  // Three 16-bit numbers need at most 18 characters, plus two commas and a semicolon: 21, within
  // the 22 reserved for each point.
  char path[16 * 22 + 1];
  size_t o = 0;
  path[0] = 0;
  for (int i = first; i < count; i++) {
    const int16_t* p = points + 3 * i;
    o += size_t(snprintf(path + o, sizeof path - o, "%s%d,%d,%d", i > first ? ";" : "", p[0], p[1], p[2]));
  }
  const Document* before = tab->doc;
  br->mouse_path = path;
  br->quiet = 1;
  js_fire(br, tab, JS_EVENT_MOVE, 0, nullptr, nullptr);
  br->quiet = 0;
  // path lives on this stack frame, so the pointer must not outlast the call.
  br->mouse_path = nullptr;
  return tab->doc != before;
}

// Carries out a radio command without checking who sent it; for page scripts that check is made in
// radio_cmd.
void radio_from_page(Browser* br, Tab* tab, const char* cmd) {
  if (!br->hooks.radio) {
    status(br, "Radio gra tylko na Amidze (program Plugins/Pelvaron).", nullptr);
    return;
  }
  RadioOpts opts;
  int paula = 0;
  radio_opts(&opts, &paula);
  RadioStatus st;
  memset(&st, 0, sizeof st);
  if (!strcmp(cmd, "stop")) {
    br->hooks.radio(br, RADIO_CMD_STOP, nullptr, &opts, paula, &st);
    radio_page_tab = 0;
    status(br, "Radio: zatrzymane", nullptr);
    return;
  }
  if (starts(cmd, "nofmt:")) {
    status(br, "Radio: ta stacja nadaje w formacie %s - Pelvaron odtwarza MP3 i AAC", cmd + 6);
    return;
  }
  if (br->hooks.radio(br, RADIO_CMD_PLAY, cmd, &opts, paula, &st)) {
    // The tab and its host are recorded only after the player accepted the stream, so a failed
    // start gives the page no claim to the radio.
    radio_page_tab = tab ? tab->id : 0;
    if (tab) url_host_of(tab->url, radio_host);
    else radio_host[0] = 0;
    status(br, "Radio: odtwarzanie %s (sterowanie: about:radio)", cmd);
  } else {
    status(br, "Nie moge uruchomic programu Plugins/Pelvaron.", nullptr);
  }
}
