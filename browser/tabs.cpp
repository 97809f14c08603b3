// The browser record, its tabs, their back lists and page zones, and the status line.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/governor.h"
#include "base/lang.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "image/img.h"
#include "engine/css.h"
#include "engine/html.h"
#include "features/anubis.h"
#include "features/plugin.h"
#include "features/vault.h"
#include "net/areq.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/download.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "net/ws.h"

// Keeps the browser's tab array consistent while tabs open, close, move and fall asleep. A new tab
// is linked into the array, activated and only then navigated; closing undoes this, letting go of
// the session, sockets, requests and page before the record itself. Page zones carry state 0 for
// the current tab and 1 for the others, and a tab whose page was unloaded is loaded again when it
// is activated. Tab records and back-list strings come from `br->zone`, so br_init must succeed
// first and br_shutdown closes the tabs before destroying that zone.
int32_t g_net_priv = 0;
// Id of the tab whose page owns the radio, 0 for none; tab ids start at 1, so 0 never matches a
// tab.
int32_t radio_page_tab = 0;

namespace {

// The built-in user-agent style sheet.
const char kUaSheet[] =
    "html,body,div,p,h1,h2,h3,h4,h5,h6,ul,ol,dl,dt,dd,blockquote,pre,address,center,section,article,header,footer,"
    "nav,main,aside,form,fieldset,figure,figcaption,details,summary,hgroup,menu,dir,legend,listing,xmp,noscript,"
    "search{display:block}"
    "li{display:list-item}"
    "mark{background-color:yellow;color:black}"
    "table{display:table;border-spacing:2px}"
    "tr{display:table-row}"
    "thead,tbody,tfoot{display:table-row-group}"
    "td,th{display:table-cell;padding-left:1px}"
    "caption{display:table-caption;text-align:center}"
    "head,script,style,title,meta,link,base,template,area,datalist,noembed,noframes,param,source,track,dialog,rp"
    "{display:none}"
    "body{margin:8px}"
    "p,dl,blockquote,figure,ul,ol,pre,menu{margin-top:1em;margin-bottom:1em}"
    "li ul,li ol{margin-top:0;margin-bottom:0}"
    "h1{font-size:2em;margin-top:.67em;margin-bottom:.67em;font-weight:bold}"
    "h2{font-size:1.5em;margin-top:.83em;margin-bottom:.83em;font-weight:bold}"
    "h3{font-size:1.17em;margin-top:1em;margin-bottom:1em;font-weight:bold}"
    "h4{margin-top:1.33em;margin-bottom:1.33em;font-weight:bold}"
    "h5{font-size:.83em;margin-top:1.67em;margin-bottom:1.67em;font-weight:bold}"
    "h6{font-size:.67em;margin-top:2.33em;margin-bottom:2.33em;font-weight:bold}"
    "b,strong,th{font-weight:bold}"
    "i,em,cite,var,dfn,address{font-style:italic}"
    "u,ins{text-decoration:underline}"
    "a:link{color:#0000EE;text-decoration:underline}"
    "small{font-size:smaller}"
    "big{font-size:larger}"
    "sub,sup{font-size:smaller}"
    "pre,code,kbd,samp,tt,listing,xmp{font-family:monospace}"
    "pre,listing,xmp{white-space:pre}"
    "center{text-align:center}"
    "th{text-align:center}"
    "blockquote{margin-left:40px}"
    "ul,ol,menu,dir{padding-left:40px}"
    "dd{margin-left:40px}"
    "button,select,input[type=button],input[type=submit],input[type=reset]{box-sizing:border-box}"
    "hr{display:block}";

}  // namespace

// Null for a sleeping tab as well as for a null one, since on_unload clears the document.
Document* br_tab_doc(Tab* tab) { return tab ? tab->doc : nullptr; }
Layout* br_tab_layout(Tab* tab) { return tab ? &tab->layout : nullptr; }
int32_t br_tab_scroll(Tab* tab) { return tab ? tab->scroll_y : 0; }

// Answers the selection in document order whichever way it was dragged: an anchor at fragment 5,
// offset 3 and an end at fragment 2, offset 7 give (2,7)-(5,3). The outputs are written only when
// the result is 1.
int br_sel_range(Tab* tab, int32_t* f0, int32_t* o0, int32_t* f1, int32_t* o1) {
  if (!tab || !tab->sel[0] || !tab->layout.frags) return 0;
  int32_t a = tab->sel[1], ao = tab->sel[2], b = tab->sel[3], bo = tab->sel[4];
  // tab_set_page clears the layout but leaves `sel` alone, so the indexes may belong to an earlier
  // layout and are checked against the present one.
  if (a < 0 || b < 0 || a >= tab->layout.nfrags || b >= tab->layout.nfrags) return 0;
  if (b < a || (a == b && bo < ao)) {
    int32_t t = a, to = ao;
    a = b, ao = bo, b = t, bo = to;
  }
  if (a == b && ao == bo) return 0;
  *f0 = a, *o0 = ao, *f1 = b, *o1 = bo;
  return 1;
}

// `format` goes through TR first, so a translation has to keep the same %s. Text beyond 255 bytes
// is cut.
void status(Browser* br, const char* format, const char* arg) {
  if (!br || !br->hooks.set_status || !format) return;
  char buf[256];
  snprintf(buf, sizeof buf, TR(format), arg ? arg : "");
  br->hooks.set_status(br, buf);
}

// Answers 0 only when the interface zone cannot be created; the record is zeroed by then, so
// br_shutdown on it returns at once.
int br_init(Browser* br, int latin2) {
  memset(br, 0, sizeof *br);
  http_lang = lang_get();
  br->load = -1;
  br->fast_cpu = 1;
  br->current = -1;
  br->latin2 = latin2 ? 1 : 0;
  br->zone = zone_create("interfejs", 524288);
  if (!br->zone) return 0;
  zone_set_state(br->zone, 3);
  br->dl.zone = br->zone;
  // A proof-of-work search asks the shell's Stop as page loads do.
  anubis_stop_fn = [](void* ud) {
    Browser* b = static_cast<Browser*>(ud);
    return b->hooks.poll_stop && b->hooks.poll_stop(b) ? 1 : 0;
  };
  anubis_stop_ud = br;
  br->ua_sheet = css_new(br->zone, 640, 49152);
  // A failed css_new is tolerated: `ua_sheet` stays null and start-up goes on. The length leaves
  // out the terminating NUL.
  if (br->ua_sheet) css_parse(br->ua_sheet, kUaSheet, sizeof kUaSheet - 1);
  br->css = br->images = br->css_ext = br->prefetch = 1;
  br->img_max = 512;
  snprintf(br->dl.dl_dir, sizeof br->dl.dl_dir, "PROGDIR:Downloads");
  snprintf(br->cache_dir, sizeof br->cache_dir, "PROGDIR:Cache");
  snprintf(br->dl.video_player, sizeof br->dl.video_player, "MPlayer");
  br->drag2 = 2;
  br->cache = 1;
  br->cache_mb = 16;
  br->png_own = br->update = br->favicons2 = br->bmbtn = br->qr = br->round = br->url_sug = br->blank_tab = 1;
  br->hover2 = 1;
  br->hist_days2 = 30;
  br->win_mem = br->page_tt = br->page_aa = br->src_hl = 1;
  svc_load(SVC_FILE);
  // Comes after the defaults above and before hist_expire, which takes `hist_days2` as it stands
  // once the preferences are loaded.
  br_prefs_load(br);
  cookie_load("PROGDIR:User/Cookies.txt");
  vault_config("PROGDIR:User/Passwords.vault");
  lang_dir("PROGDIR:Languages");
  hist_config("PROGDIR:User/History.txt");
  hist_expire(br->hist_days2);
  dl_list_load(&br->dl, "PROGDIR:User/Downloads.txt");
  return 1;
}

void br_shutdown(Browser* br) {
  if (!br->zone) return;
  dl_suspend_all(&br->dl);
  vault_lock();
  hist_save();
  // Must precede cookie_clear below, or an emptied store would be written.
  if (cookie_enabled()) cookie_save("PROGDIR:User/Cookies.txt");
  // This block belongs to the C heap, so destroying the zone would not release it.
  free(br->local_storage);
  br->local_storage = nullptr;
  cookie_clear();
  // Runs from the end because br_close_tab closes the gap: counting upwards over three tabs would
  // close the first and third and leave the second.
  for (int i = br->tab_count - 1; i >= 0; i--) br_close_tab(br, i);
  // The downloads' records live in the interface zone and go with it.
  for (int i = 0; i < br->dl.dl_count; i++) br->dl.downloads[i] = nullptr;
  br->dl.dl_count = 0;
  br->dl.zone = nullptr;
  zone_destroy(br->zone);
  br->zone = nullptr;
  br->ua_sheet = nullptr;
  http_pool_flush();
  net_cleanup();
}

// The zone is not attached to the tab here; tab_set_page does that once the page is ready.
Zone* br_page_zone(Browser* br, Tab* tab) {
  char name[32];
  snprintf(name, sizeof name, "karta %d", tab->id);
  Zone* z = zone_create(name, 0);
  if (!z) return nullptr;
  // The unloader keeps the raw tab pointer, so the zone must go before the tab record does, as
  // br_close_tab arranges.
  zone_set_unloader(z, on_unload, tab);
  // The image purgers join here once the page-image pipeline is built.
  zone_set_state(z, br->current >= 0 && br->current < br->tab_count && br->tabs[br->current] == tab ? 0 : 1);
  return z;
}

// Drops only what points into the page. The url and `scroll_y` survive, which lets br_activate
// load the page again and return to the same place.
void on_unload(Zone*, void* data) {
  Tab* tab = static_cast<Tab*>(data);
  doc_release_images(tab->doc);
  tab->doc = nullptr;
  memset(&tab->layout, 0, sizeof tab->layout);
  tab->sleeping = 1;
}

// Answers null when the array is full, when memory runs out, or when br_navigate gives 2 and
// leaves no document, in which case the tab is closed again.
Tab* new_tab(Browser* br, const char* url, int priv) {
  if (br->tab_count >= BR_TABS) {
    status(br, "Maksymalnie %s kart", "8");
    return nullptr;
  }
  Tab* t = static_cast<Tab*>(zone_calloc(br->zone, 1, sizeof(Tab)));
  if (!t) return nullptr;
  for (int16_t& p : t->pane_scroll) p = -1;
  t->id = ++br->next_tab_id;
  t->back_index = -1;
  snprintf(t->title, sizeof t->title, "%s", TR(priv ? "Prywatna karta" : "Nowa karta"));
  t->priv = priv ? 1 : 0;
  br->tabs[br->tab_count++] = t;
  // The fresh tab is neither sleeping nor holding a document, so this only makes it current and
  // triggers no load.
  br_activate(br, br->tab_count - 1);
  const int r = br_navigate(br, t, url ? url : (priv ? "about:privatebrowsing" : "about:home"), 1);
  if (r == 2 && !t->doc) {
    for (int i = 0; i < br->tab_count; i++)
      if (br->tabs[i] == t) {
        br_close_tab(br, i);
        break;
      }
    return nullptr;
  }
  return t;
}

Tab* br_new_tab(Browser* br, const char* url) { return new_tab(br, url, 0); }
Tab* br_new_private_tab(Browser* br, const char* url) { return new_tab(br, url, 1); }

void radio_page_gone(Browser* br, Tab* tab) {
  if (!radio_page_tab || !tab || radio_page_tab != tab->id || !br->hooks.radio) return;
  // Cleared before the hook runs, so a nested call finds 0 and does not send a second stop.
  radio_page_tab = 0;
  // The radio options come from the radio pages, which are not built yet: the stop command carries none.
  br->hooks.radio(br, 2, nullptr, nullptr, 0, nullptr);
}

// Takes over `zone`, which must not be the tab's present page zone, as that one is destroyed here.
// Images are released first because they are reached through the old document.
void tab_set_page(Tab* tab, Zone* zone, Document* doc) {
  doc_release_images(tab->doc);
  zone_destroy(tab->page_zone);
  // The style engine's match caches point into the old page's sheet.
  css_sheet_reuse();
  tab->page_zone = zone;
  tab->doc = doc;
  tab->images_total = doc ? int32_t(doc->n_images) : 0;
  memset(&tab->layout, 0, sizeof tab->layout);
}

void br_close_tab(Browser* br, int index) {
  if (index < 0 || index >= br->tab_count) return;
  Tab* t = br->tabs[index];
  radio_page_gone(br, t);
  t->video = nullptr;
  if (t->session) {
    if (br->hooks.js_close) br->hooks.js_close(br, t->session);
    t->session = nullptr;
    t->wants_moves = 0;
  }
  ws_close_owner(t->id);
  areq_close_owner(t->id);
  du_clear(t->id);
  doc_release_images(t->doc);
  zone_destroy(t->page_zone);
  // The style engine's match caches may point into the sheet that went with the zone.
  css_sheet_reuse();
  for (int i = 0; i < t->back_count; i++) zone_free(t->back[i]);
  // Read now because the record is freed on the next line but the private clean-up needs it later.
  const int was_priv = t->priv;
  zone_free(t);
  for (int i = index; i + 1 < br->tab_count; i++) br->tabs[i] = br->tabs[i + 1];
  br->tabs[--br->tab_count] = nullptr;
  // Counted after the tab has left the array, so 0 means that the last private tab has just
  // closed.
  if (was_priv && br_private_count(br) == 0) {
    cookie_private_clear();
    ls_private_clear();
  }
  if (br->tab_count == 0) {
    br->current = -1;
    return;
  }
  // Keeps the same tab current when another one closes: with four tabs and current 2, closing 0
  // gives current 1. When the current tab itself closes, its right neighbour slides into the
  // index, or the new last tab is taken.
  if (br->current >= br->tab_count)
    br->current = br->tab_count - 1;
  else if (index < br->current)
    br->current--;
  if (br->current < 0) br->current = 0;
  br_activate(br, br->current);
}

void br_activate(Browser* br, int index) {
  if (index < 0 || index >= br->tab_count) return;
  for (int i = 0; i < br->tab_count; i++)
    if (i != index && br->tabs[i]->page_zone) zone_set_state(br->tabs[i]->page_zone, 1);
  Tab* t = br->tabs[index];
  if (t->page_zone) zone_set_state(t->page_zone, 0);
  br->current = index;
  if (!t->sleeping) {
    br_check_viewport(br, t);
    return;
  }
  // Saved across the reload, since navigation may reset the scroll position.
  const int32_t y = t->scroll_y;
  status(br, "Karta byla uspiona (brak RAM) - wczytuje ponownie...", nullptr);
  // A local copy, so the argument does not alias the tab's own url field while br_navigate works
  // on that tab.
  char url[BR_URL];
  snprintf(url, sizeof url, "%s", t->url);
  br_navigate(br, t, url, 0);
  t->scroll_y = y;
}

// Null when no tab is open, as br_init and the closing of the last tab set `current` to -1.
Tab* br_cur(Browser* br) {
  return br->current >= 0 && br->current < br->tab_count ? br->tabs[br->current] : nullptr;
}

// The switches are global and stay as last set, so this has to run before work on behalf of
// another tab. A null tab counts as not private.
void br_net_for(Browser*, const Tab* tab) {
  const int p = tab && tab->priv ? 1 : 0;
  cookie_private(p);
  cache_private(p);
  g_net_priv = p;
}

int br_private_count(Browser* br) {
  int n = 0;
  for (int i = 0; i < br->tab_count; i++) n += br->tabs[i]->priv ? 1 : 0;
  return n;
}

// `to` is the tab's final index: moving 0 to 2 in A B C D gives B C A D.
void br_tab_move(Browser* br, int from, int to) {
  if (from == to || from < 0 || to < 0 || from >= br->tab_count || to >= br->tab_count) return;
  Tab* t = br->tabs[from];
  if (from < to)
    for (int i = from; i < to; i++) br->tabs[i] = br->tabs[i + 1];
  else
    for (int i = from; i > to; i--) br->tabs[i] = br->tabs[i - 1];
  br->tabs[to] = t;
  // The same tab stays current: in that example B goes from 1 to 0, the moved A from 0 to 2, and D
  // stays at 3.
  int& c = br->current;
  if (c == from)
    c = to;
  else if (from < c && c <= to)
    c--;
  else if (to <= c && c < from)
    c++;
}

// Answers 1 when it started a reload, which happens only if the width change crossed one of the
// page's breakpoints.
int br_check_viewport(Browser* br, Tab* tab) {
  if (!tab || !tab->doc || tab->error_page) return 0;
  const Document* d = tab->doc;
  const int32_t was = int32_t(d->style_w), now = br->metrics.view_w;
  const int32_t lo = was < now ? was : now, hi = was < now ? now : was;
  // At 64 entries the list may be incomplete, so any change of width reloads.
  bool reload = d->n_breakpoints >= 64 && was != now;
  // A breakpoint counts when it lies above the smaller width and up to the larger. With one at
  // 600, going from 640 to 500 reloads, while 600 to 640 does not, as both widths are on its upper
  // side.
  for (uint32_t i = 0; i < d->n_breakpoints && i < 64 && !reload; i++)
    if (lo < d->breakpoints[i] && d->breakpoints[i] <= hi) reload = true;
  if (!reload) return 0;
  status(br, "Zmiana szerokosci okna - przeliczam style strony...", nullptr);
  br_reload(br, tab);
  return 1;
}

// `url` must not point at an entry of this back list, because entries are freed before it is
// copied. Pushing the address already current changes nothing and keeps the forward entries.
void hist_push(Browser* br, Tab* tab, const char* url) {
  if (tab->back_index >= 0 && tab->back_index < tab->back_count && strcmp(tab->back[tab->back_index], url) == 0)
    return;
  // A new visit discards the forward entries: with A B C and the index back on A, pushing D leaves
  // A D.
  for (int i = tab->back_index + 1; i < tab->back_count; i++) {
    zone_free(tab->back[i]);
    tab->back[i] = nullptr;
  }
  tab->back_count = tab->back_index + 1;
  // Drops the oldest entry of a full list, so the write below lands in the last slot instead of
  // past the array.
  if (tab->back_count >= BR_BACK) {
    zone_free(tab->back[0]);
    for (int i = 1; i < tab->back_count; i++) tab->back[i - 1] = tab->back[i];
    tab->back_count = BR_BACK - 1;
    tab->back[tab->back_count] = nullptr;
  }
  // Taken from the interface zone, not the page's, so entries outlive the pages they name.
  char* copy = zone_strdup(br->zone, url);
  if (!copy) {
    // Without memory the visit goes unrecorded, and the index rests on the last kept entry, or -1
    // when there is none.
    tab->back_index = tab->back_count - 1;
    return;
  }
  tab->back[tab->back_count++] = copy;
  tab->back_index = tab->back_count - 1;
}
