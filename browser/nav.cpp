// Navigation: the one road by which a tab gets a new page. Internal schemes and command addresses first, then
// the page is built in a fresh page zone from view-source, data:, about: pages or the network, parsed, and only
// then installed in the tab, so a failed load never destroys the page on screen.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "browser/srchl.h"
#include "image/img.h"
#include "engine/css.h"
#include "engine/html.h"
#include "features/anubis.h"
#include "features/feed.h"
#include "features/plugin.h"
#include "features/radio.h"
#include "features/youtube.h"
#include "net/areq.h"
#include "net/download.h"
#include "net/ftp.h"
#include "net/http.h"
#include "net/net_amiga.h"
#include "net/ws.h"
#include "video/video.h"

// Loads run through br_navigate. Addresses that act without a new page return early; the others
// reach one branch per kind, which leaves a Document in doc, the address to show in page_url, and
// in produced whether it is the page asked for. One common tail then gives the zone, the document
// and the script session to the tab. Fallbacks, refreshes and some commands call br_navigate
// again, so state meant for one navigation must not linger: br->trusted is cleared at the start,
// and br->post_body is freed once a request has been tried.
char last_saved_url[1536];
// Holds the address of the page being loaded while run_js works on it, and is emptied straight
// afterwards.
char g_js_load_url[1536];

namespace {

// Counts fallback navigations nested in one another. A new one starts only at 0 or 1, so a chain
// holds two at most.
int g_fallback_depth = 0;
// The same for page refreshes, which start at 0 to 4, so five can follow one another before the
// chain ends.
int g_refresh_depth = 0;

bool starts(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }

// The part of a before '#' equals the tab's URL up to its end or its own '#'.
bool same_page(const char* url, const char* tab_url) {
  const char* h = strchr(url, '#');
  const size_t n = h ? size_t(h - url) : strlen(url);
  const size_t m = strcspn(tab_url, "#");
  return n == m && strncmp(url, tab_url, n) == 0;
}

// Writes text with every character that means something in HTML as an entity.
void esc(char* out, size_t size, const char* text) {
  size_t o = 0;
  if (!size) return;
  for (const char* p = text ? text : ""; *p; p++) {
    const char* e = nullptr;
    switch (*p) {
      case '&': e = "&amp;"; break;
      case '<': e = "&lt;"; break;
      case '>': e = "&gt;"; break;
      case '"': e = "&quot;"; break;
      case '\'': e = "&#39;"; break;
      default: break;
    }
    const size_t n = e ? strlen(e) : 1;
    // An entity goes in whole or the text ends before it, and one byte always stays free for the
    // terminator.
    if (o + n >= size) break;
    if (e)
      memcpy(out + o, e, n);
    else
      out[o] = *p;
    o += n;
  }
  out[o] = 0;
}

// A fetched source as a coloured page: the language from the content type or the address's ending, the charset
// from the reply or a "charset=" near the top of the source.
Document* source_doc(Browser* br, Zone* zone, const FetchResult* fr, const char* target, const char* url,
                     const char* title) {
  const size_t len = size_t(fr->length);
  const size_t tl = strlen(target);
  // Looks at the very end of the address, so "a.css?v=2" is not known by its ending and needs a
  // fitting content type.
  auto ends = [&](const char* suf) {
    const size_t n = strlen(suf);
    return tl >= n && !strcasecmp(target + tl - n, suf);
  };
  int kind = SRC_HTML;
  if (strstr(fr->content_type, "css") || ends(".css"))
    kind = SRC_CSS;
  else if (strstr(fr->content_type, "javascript") || ends(".js"))
    kind = SRC_JS;
  // Five output bytes for each source byte plus a fixed reserve: a source of 10000 bytes gets
  // 58448. The title goes in first and src_highlight is told only what is left.
  const size_t size = len * 5 + 8448;
  char* out = static_cast<char*>(zone_alloc(zone, size));
  if (!out) return nullptr;
  char et[600];
  esc(et, sizeof et, title);
  int head = snprintf(out, size, "<title>%s</title>", et);
  if (head < 0 || size_t(head) >= size) head = 0;
  // A result of 0 leaves d null, and br_navigate then shows the source as plain text instead.
  const size_t n = src_highlight(fr->body, len, kind, out + head, size - size_t(head));
  Document* d = nullptr;
  if (n) {
    char cs[28];
    snprintf(cs, sizeof cs, "%s", fr->charset);
    // The reply's charset wins. Otherwise the first "charset=" within 4096 bytes decides, even if
    // no name follows it; an empty name ends as utf-8.
    if (!cs[0]) {
      const size_t scan = len < 4096 ? len : 4096;
      for (size_t i = 0; i + 8 <= scan; i++) {
        if (strncasecmp(fr->body + i, "charset=", 8)) continue;
        size_t k = i + 8, c = 0;
        if (k < scan && (fr->body[k] == '"' || fr->body[k] == '\'')) k++;
        while (k < scan && c < 23 && (isalnum((unsigned char)fr->body[k]) || fr->body[k] == '_' || fr->body[k] == '-'))
          cs[c++] = fr->body[k++];
        cs[c] = 0;
        break;
      }
    }
    d = parse_html(br, zone, out, size_t(head) + n, cs[0] ? cs : "utf-8", url, 0);
  }
  zone_free(out);
  return d;
}

int b64v(int c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

}  // namespace

// Returns the decoded text after the first comma, ended by a zero byte and allocated in zone; the
// caller frees it. Without a comma or memory it returns null and leaves *len unset.
char* br_data_payload(Zone* zone, const char* url, size_t* len) {
  const char* comma = strchr(url, ',');
  if (!comma) return nullptr;
  // Only ";base64" directly before the comma counts. The distance test comes first so that the
  // comparison cannot start before the string.
  const bool b64 = comma - url >= 7 && strncmp(comma - 7, ";base64", 7) == 0;
  const char* p = comma + 1;
  const size_t n = strlen(p);
  char* out = static_cast<char*>(zone_alloc(zone, n + 1));
  if (!out) return nullptr;
  size_t o = 0;
  if (b64) {
    uint32_t acc = 0;
    int bits = 0;
    for (; *p; p++) {
      const int v = b64v((unsigned char)*p);
      // Characters outside the alphabet, such as '=' padding and line ends, are passed over.
      if (v < 0) continue;
      // Each character adds six bits and a byte leaves as soon as eight are waiting. For "TWFu",
      // 'T' is 19 and 'W' is 22, which makes 1238 in 12 bits; shifted right by 4 that is 77, 'M',
      // and 4 bits wait for the next character.
      acc = (acc << 6) | uint32_t(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out[o++] = char((acc >> bits) & 0xff);
      }
    }
  } else {
    memcpy(out, p, n + 1);
    pct_decode(out);
    // Measured after decoding, so a "%00" ends the text there.
    o = strlen(out);
  }
  out[o] = 0;
  *len = o;
  return out;
}

namespace {

Document* parse_text(Browser* br, Zone* zone, const char* html, const char* url) {
  return parse_html(br, zone, html, strlen(html), "utf-8", url, 0);
}

// Command addresses change state; they run only from the user's own navigation.
bool is_command(const char* url) {
  // Matched as prefixes: "about:history?del=" is held back, while the plain list "about:history"
  // stays open to links. A new address that changes settings or files belongs in this list,
  // because br_navigate refuses only what is found here.
  static const char* const kCmd[] = {"about:set?", "about:downloads?", "about:history?del=", "about:history?clear",
                                     "about:history?days=", "about:passwords?",
                                     "about:bookmarks?import", "about:bookmarks?ren=", "about:bookmarks?del=",
                                     "about:paste-send", "about:paste-dbg?", "about:video-pick",
                                     "about:paste-pick"};
  for (const char* c : kCmd)
    if (starts(url, c)) return true;
  return false;
}

// The page a settings command shows afterwards.
void set_page(const char* cmd, char* page, size_t size) {
  // cmd must still carry its '#' part, since "#addons" at the end overrides whatever page the
  // tests below choose.
  const char* hash = strchr(cmd, '#');
  if (starts(cmd, "langh=") || starts(cmd, "feeds_refresh") || starts(cmd, "weather_") || starts(cmd, "motd_hide"))
    snprintf(page, size, "about:home");
  else if (starts(cmd, "theme_get="))
    snprintf(page, size, "about:themes");
  else if (starts(cmd, "tile_") || starts(cmd, "motd_on") || starts(cmd, "feed_"))
    snprintf(page, size, "about:home?edit");
  else
    snprintf(page, size, "about:preferences");
  if (starts(cmd, "plugin_") || starts(cmd, "popt_")) {
    // Steps over "plugin_" (7) or "popt_" (5), told apart by their second letter.
    // "popt_video_size=2" leaves "video", which ends at the next '_' or '=', and the page is
    // "about:addon?id=video".
    const char* id = cmd + (cmd[1] == 'l' ? 7 : 5);
    size_t n = strcspn(id, "_=");
    if (n > 23) n = 23;
    snprintf(page, size, "about:addon?id=%.*s", int(n), id);
  } else if (starts(cmd, "jssite_")) {
    snprintf(page, size, "about:addon?id=js");
  }
  if (hash && strcmp(hash + 1, "addons") == 0) snprintf(page, size, "about:addons");
}

// "del=", "clear" and "days=" of about:history.
void history_command(Browser* br, const char* c) {
  if (starts(c, "days=")) {
    // A negative number of days counts as 0.
    const int n = atoi(c + 5);
    br->hist_days2 = n < 0 ? 0 : n;
    hist_expire(br->hist_days2);
    br_prefs_save(br);
  }
  // A file that could not be read holds what the user had: nothing is written over it or deleted.
  if (hist_unreadable()) {
    status(br, "Historia: nie moge przeczytac pliku", nullptr);
  } else if (starts(c, "clear")) {
    if (hist_clear()) status(br, "Historia wyczyszczona", nullptr);
    else status(br, "Historia: nie moge usunac pliku", nullptr);
  } else if (starts(c, "del=")) {
    char u[BR_URL];
    snprintf(u, sizeof u, "%s", c + 4);
    pct_decode(u);
    hist_del(u);
  }
}

// "import", "ren=" and "del=" of about:bookmarks.
void bookmark_command(Browser* br, const char* c) {
  if (starts(c, "import")) {
    char path[BR_URL] = "";
    // "import=" with a path reads that file. Bare "import" leaves path empty, and the request goes
    // to the ui_action hook instead.
    if (c[6] == '=') {
      snprintf(path, sizeof path, "%s", c + 7);
      pct_decode(path);
    }
    // A cut path would name another file.
    if (strlen(path) >= 300) status(br, "Zakladki: nie moge przeczytac pliku %s", path);
    else if (path[0]) br_bookmarks_import(br, path);
    else if (br->hooks.ui_action) br->hooks.ui_action(br, "bm_import");
  } else if (starts(c, "ren=")) {
    const char* t = strstr(c + 4, "&title=");
    char u[BR_URL], title[300] = "";
    // Without "&title=" the rest is all address, and the bookmark gets an empty title.
    const size_t n = t ? size_t(t - (c + 4)) : strlen(c + 4);
    snprintf(u, sizeof u, "%.*s", int(n < sizeof u ? n : sizeof u - 1), c + 4);
    // Has to come before pct_decode, or a plus sign coded as "%2B" would turn into a space as
    // well.
    for (char* p = u; *p; p++)
      if (*p == '+') *p = ' ';
    pct_decode(u);
    if (t) br_cmd_value(t + 7, sizeof title, title, sizeof title);
    br_bookmark_rename(br, u, title);
  } else if (starts(c, "del=")) {
    char u[BR_URL];
    snprintf(u, sizeof u, "%s", c + 4);
    pct_decode(u);
    br_bookmark_del(br, u);
  }
}

// Recognises a timeout by its translated wording. The texts here must stay equal to those the
// network code reports, or a timeout would be treated like other failures and replace the page on
// screen.
bool timed_out(const char* err) {
  return err && err[0] && (strcmp(err, TR("Serwer nie odpowiada")) == 0 ||
                           strcmp(err, TR("Serwer przestal wysylac dane")) == 0);
}

}  // namespace

// The value only climbs, so a late or smaller report cannot move the bar back. A negative value
// resets it to -1, which is how a new load can start low again. The hook is called only when
// something changed.
void br_set_load(Browser* br, int v) {
  if (v > 100) v = 100;
  if (v < 0) {
    if (br->load < 0) return;
    br->load = -1;
  } else {
    if (!(br->load < 0 || br->load < v)) return;
    br->load = v;
  }
  if (br->hooks.progress) br->hooks.progress(br);
}

// Download callback; returning 0 ends the transfer, and br->stop tells the caller that the user
// asked for it.
int progress(uint64_t bytes, void* data) {
  Browser* br = static_cast<Browser*>(data);
  const uint64_t kb = bytes / 1024;
  // With a known length the download fills 5 to 50: half of it gives 22 + 5 = 27. With no length
  // the curve flattens instead: 100 KB gives 100 * 45 / 200 = 22, again 27, and it stays below 50
  // however much arrives.
  const uint64_t term = br->expected_len > 0 ? bytes * 45 / uint64_t(br->expected_len) : kb * 45 / (kb + 100);
  br_set_load(br, int(term > 95 ? 95 : term) + 5);
  char n[24];
  snprintf(n, sizeof n, "%llu", (unsigned long long)kb);
  status(br, "Pobieranie... %s KB", n);
  if (br->hooks.poll_stop && br->hooks.poll_stop(br)) {
    br->stop = 1;
    return 0;
  }
  return 1;
}

// Asked while a connection is being opened. Here 1 means stop, the reverse of what progress
// returns.
int net_stop_cb(void* data) {
  Browser* br = static_cast<Browser*>(data);
  if (br->hooks.poll_stop && br->hooks.poll_stop(br)) {
    br->stop = 1;
    return 1;
  }
  return 0;
}

// Builds the error page in the zone of the page being loaded, so it is installed like any other
// document. Returns null when memory runs out. The caller sets tab->error_page.
Document* error_doc(Browser* br, Zone* zone, const char* url, const char* reason) {
  char r[1000], u[3200];
  esc(r, sizeof r, reason);
  esc(u, sizeof u, url);
  char* buf = static_cast<char*>(zone_alloc(zone, 3600));
  if (!buf) return nullptr;
  // The precisions keep reason and address short enough for the 3600 bytes, however long they
  // were.
  snprintf(buf, 3600,
           "<title>Korvane</title><h1>%s</h1><p>%.300s</p><p>%.500s</p><p>AROSTCP / mbedTLS / "
           "ENVARC:SYS/Certificates/ca-bundle.crt</p>",
           strcmp(lang_get(), "pl") == 0 ? "Problem z wczytaniem strony" : "Problem loading page", r, u);
  Document* d = parse_html(br, zone, buf, strlen(buf), "utf-8", nullptr, 0);
  zone_free(buf);
  return d;
}

// Estimates how much a page shows: one for each character that is not white space, 20 for each
// image or form field. Counting stops after the item that reaches limit, so the result can be
// above it.
int doc_content(const Document* doc, int limit) {
  if (!doc || limit <= 0) return 0;
  int total = 0;
  for (const LayoutItem* it = doc->first; it && total < limit; it = it->next) {
    if (it->kind == IT_TEXT) {
      const char* t = static_cast<const char*>(it->data);
      for (int i = 0; t && i < it->amount; i++)
        if (!isspace((unsigned char)t[i])) total++;
    } else if (it->kind == IT_IMAGE || it->kind == IT_FIELD) {
      total += 20;
    }
  }
  return total;
}

// push 1 records the page in the tab's back list. Returns 1 when a page or anchor is shown, 2 when
// a download or player command leaves the tab's page in place, and 0 when the address was refused,
// the load failed or an error page was installed. Some handlers' own results are passed on
// unchanged.
int br_navigate(Browser* br, Tab* tab, const char* url_in, int push) {
  if (!tab || !url_in) return 0;
  static char rewrite[BR_URL];
  const int64_t t0 = plat_ms();
  // Local files open only for the browser's own navigation or from a page that is itself a file.
  // Worked out before the flag is cleared.
  const int file_ok = br->trusted || starts(tab->url, "file:");
  const int trusted = br->trusted;
  // The flag covers this one call. Nested calls below start without it and raise it again where
  // they need it.
  br->trusted = 0;
  br_net_for(br, tab);
  if (strlen(url_in) >= BR_URL) {
    // A cut address would ask for another page.
    status(br, "Adres za dlugi", nullptr);
    return 0;
  }
  // A copy of its own, because the address is rewritten below and url_in may belong to a page that
  // this call replaces.
  char url[BR_URL];
  snprintf(url, sizeof url, "%s", url_in);
  if (!starts(url, "korvane-js:") && !starts(url, "about:radio") && !starts(url, "korvane-radio:"))
    radio_page_gone(br, tab);

  if (starts(url, "korvane-label:")) return br_label_click(br, tab, url + 14);
  if (starts(url, "korvane-js:")) {
    // The form is "korvane-js:12 target": the event number, then optionally the address the link
    // leads to.
    const char* sp = strchr(url, ' ');
    char target[BR_URL] = "", before[BR_URL];
    if (sp) snprintf(target, sizeof target, "%s", sp + 1);
    snprintf(before, sizeof before, "%s", tab->url);
    const int r = br_js_event(br, tab, atoi(url + 11));
    const char* h = strchr(target, '#');
    // The script may have navigated. The jump to the link's anchor follows only if the tab's
    // address is still the one from before the event.
    if (h && h[1] && strcmp(tab->url, before) == 0 && tab->layout.frags && same_page(target, tab->url)) {
      int32_t y = layout_anchor(&tab->layout, h + 1);
      // "top" and "gora" mean the start of the page when no anchor bears that name.
      if (y < 0 && (strcmp(h + 1, "top") == 0 || strcmp(h + 1, "gora") == 0)) y = 0;
      if (y >= 0) {
        tab->scroll_y = y;
        return 1;
      }
    }
    return r;
  }
  // Only a page's media player asks for a stream, through its script's result; as a link or typed it does nothing.
  if (starts(url, "korvane-radio:")) {
    status(br, "Ten adres otwiera tylko odtwarzacz na stronie", nullptr);
    return 0;
  }
  if (starts(url, "about:video?")) {
    const int r = video_go(br, tab, url + 12);
    // A result of 0 falls through, and the address is then handled as an ordinary about: page.
    if (r) return r;
  }
  if (starts(url, "about:video-yt?")) {
    const char* id = url + 15;
    // An identifier of 11 characters opens in a new tab; with another length the address goes on
    // as an about: page.
    if (strlen(id) == 11) {
      char v[40];
      snprintf(v, sizeof v, "video://yt:%s", id);
      br_new_tab(br, v);
      return 1;
    }
  }
  if (starts(url, "korvane-copy:")) return 0;
  // The paste form sends only from the paste page itself; anything else that asks just shows the page.
  if (strcmp(url, "about:paste-send") == 0 && (!trusted || !br->post_body || !starts(tab->url, "about:paste"))) {
    br->trusted = 1;
    return br_navigate(br, tab, "about:paste", 1);
  }
  if (is_command(url) && !trusted) {
    // A page, a refresh, a fallback or a script cannot change settings or user files.
    status(br, "Polecenie dostepne tylko z paska adresu i stron przegladarki", nullptr);
    return 0;
  }
  // Must stay below the two tests above, which let it through only with a post body, from a paste
  // page and by the user's own action.
  if (strcmp(url, "about:paste-send") == 0) return paste_send(br, tab);
  if (strcmp(url, "about:paste-pick") == 0) {
    if (br->hooks.ui_action) br->hooks.ui_action(br, "paste_pick");
    return 0;
  }
  if (starts(url, "about:paste-dbg?")) {
    br->debug = 1;
    char target[BR_URL];
    snprintf(target, sizeof target, "%s", url + 16);
    pct_decode(target);
    // The flag is not raised again here, so a settings command given as the target is refused by
    // the test above.
    return br_navigate(br, tab, target, 0);
  }
  if (strcmp(url, "about:video-pick") == 0) {
    if (br->hooks.ui_action) br->hooks.ui_action(br, "video_pick");
    br->trusted = 1;
    return br_navigate(br, tab, "about:addon?id=video", 0);
  }
  if (starts(url, "korvane-video:")) {
    // Player commands return before the line that closes the tab's video, so they act on it while
    // it plays.
    if (!tab->video) return 2;
    const char* cmd = url + 14;
    if (strcmp(cmd, "pause") == 0) vp_pause(tab->video, -1);
    else if (strcmp(cmd, "back") == 0) vp_seek_rel(tab->video, -10000);
    else if (strcmp(cmd, "fwd") == 0) vp_seek_rel(tab->video, 10000);
    else if (strcmp(cmd, "back60") == 0) vp_seek_rel(tab->video, -60000);
    else if (strcmp(cmd, "fwd60") == 0) vp_seek_rel(tab->video, 60000);
    status(br, "%s", vp_status(tab->video));
    return 2;
  }
  // Whatever gets this far leaves the video, even if the load fails later.
  br_video_close(tab);
  if (starts(url, "video://")) return video_tab(br, tab, url);
  // A page's link or script may look at the radio, not play, tune or change the saved volume.
  if (!trusted && starts(url, "about:radio?") &&
      (starts(url + 12, "play=") || starts(url + 12, "openfm=") || starts(url + 12, "vol=")))
    snprintf(url, sizeof url, "about:radio");

  // rewrite outlives the call and holds the last result. An address equal to it is not offered for
  // rewriting again, so opening or reloading a rewritten address leaves it as it is.
  if (strcmp(url, rewrite) != 0 && plug_rewrite(url, rewrite, sizeof rewrite)) {
    status(br, "Dodatek: %s", rewrite);
    snprintf(url, sizeof url, "%s", rewrite);
  }

  // A fragment of the page already on screen only scrolls and needs no load. An unknown anchor, or
  // a document with fixed_box set, goes on to a full load.
  if (strchr(url, '#') && tab->doc && tab->layout.frags && !tab->doc->fixed_box && same_page(url, tab->url)) {
    const int32_t y = layout_anchor(&tab->layout, strchr(url, '#') + 1);
    if (y >= 0) {
      tab->scroll_y = y;
      snprintf(tab->url, sizeof tab->url, "%s", url);
      if (push) hist_push(br, tab, url);
      return 1;
    }
  }

  // From here the zone belongs to this call until tab_set_page takes it, so each early return
  // below has to destroy it.
  Zone* zone = br_page_zone(br, tab);
  if (!zone) {
    status(br, "Za malo pamieci, zeby otworzyc strone", nullptr);
    return 0;
  }
  char page_url[BR_URL];
  snprintf(page_url, sizeof page_url, "%s", url);
  // The mark is cleared before the outcome is known. Paths that leave the old page standing must
  // put this value back.
  const int was_error = tab->error_page;
  tab->error_page = 0;
  Document* doc = nullptr;
  int produced = 0;  // a page of the source asked for, not an error page
  bool keep_scroll = false;
  char fallback[BR_URL] = "";
  char page_icon[256] = "";
  char fallback_post[600] = "";
  char script_nav[BR_URL] = "";
  JsSession* session = nullptr;

  // Commands that change state and then show a list page.
  char show[BR_URL] = "";
  if (starts(url, "about:set?")) {
    char cmd[BR_URL];
    snprintf(cmd, sizeof cmd, "%s", url + 10);
    char* hash = strchr(cmd, '#');
    // Uses the address with its '#' part, which is cut from cmd only before apply_set.
    set_page(url + 10, show, sizeof show);
    if (hash) *hash = 0;
    apply_set(br, cmd);
    // A setting changed on the page that is shown again keeps the reader's place.
    keep_scroll = same_page(show, tab->url);
  } else if (starts(url, "about:downloads?")) {
    const char* c = url + 16;
    const char* eq = strchr(c, '=');
    // Without '=' the number is -1, which names no download.
    const int n = eq ? atoi(eq + 1) : -1;
    if (starts(c, "clear=")) {
      dl_clear(&br->dl);
    } else if (starts(c, "del=")) {
      dl_remove(&br->dl, n);
    } else if (starts(c, "resume=")) {
      // The range test guards the read of downloads[n] for the message.
      if (!dl_resume(&br->dl, n) && n >= 0 && n < br->dl.dl_count) {
        char t[160];
        dl_status_text(br->dl.downloads[n], t, sizeof t);
        status(br, "Nie powiodlo sie: %s", t);
      }
    } else if (starts(c, "pause=")) {
      dl_pause(&br->dl, n);
    } else if (starts(c, "rmfile=")) {
      if (!dl_delete_file(&br->dl, n)) status(br, "Nie moge usunac pliku", nullptr);
    } else if (starts(c, "open=") || starts(c, "dir=")) {
      char a[32];
      snprintf(a, sizeof a, "%s:%d", starts(c, "open=") ? "dl_open" : "dl_dir", n);
      if (br->hooks.ui_action) br->hooks.ui_action(br, a);
    }
    snprintf(show, sizeof show, "about:downloads");
  } else if (starts(url, "about:history?del=") || starts(url, "about:history?clear") ||
             starts(url, "about:history?days=")) {
    history_command(br, url + 14);
    snprintf(show, sizeof show, "about:history");
  } else if (starts(url, "about:bookmarks?import") || starts(url, "about:bookmarks?ren=") ||
             starts(url, "about:bookmarks?del=")) {
    bookmark_command(br, url + 16);
    snprintf(show, sizeof show, "about:bookmarks");
  } else if (starts(url, "about:passwords?")) {
    pw_action(br, url + 16);
    snprintf(show, sizeof show, "about:passwords");
  } else if (starts(url, "about:bookmarks?edit=")) {
    push = 0;
  } else if ((starts(url, "http://") || starts(url, "https://")) && is_xpi(url)) {
    // The user's own request fetches the archive at once and moves on to the preferences.
    if (trusted) {
      theme_from_url(br, url);
      br_prefs_save(br);
      snprintf(show, sizeof show, "about:preferences");
    } else {
      // A page's link installs nothing by itself: the gallery asks the user to confirm that one archive.
      static char enc[3 * BR_URL];
      url_enc(url, enc, sizeof enc);
      // A cut address would name another archive, so the gallery opens without one.
      if (snprintf(show, sizeof show, "about:themes?install=%s", enc) >= int(sizeof show)) {
        status(br, "Adres za dlugi", nullptr);
        snprintf(show, sizeof show, "about:themes");
      }
    }
  }
  // From here on the list page stands in for the command. The command's address enters neither the
  // back list nor tab->url, so a reload does not run it a second time.
  if (show[0]) {
    push = 0;
    snprintf(url, sizeof url, "%s", show);
    snprintf(page_url, sizeof page_url, "%s", show);
  }

  if (starts(url, "view-source:")) {
    const char* target = url + 12;
    status(br, "Pobieranie zrodla %s...", target);
    // Allocated in the browser's zone, apart from the page zone, so it is freed by hand after use.
    FetchResult* fr = static_cast<FetchResult*>(zone_calloc(br->zone, 1, sizeof(FetchResult)));
    if (!fr) {
      doc = error_doc(br, zone, url, TR("brak pamieci"));
      tab->error_page = 1;
    } else {
      // Raised for this one request and lowered right after it, so that a later request does not
      // inherit the right to read files.
      http_file_ok = file_ok && starts(target, "file:");
      br->stop = 0;
      const int ok = http_get(zone, target, fr, 2u << 20, progress, br);
      http_file_ok = 0;
      if (!ok || !fr->body || !fr->length) {
        doc = error_doc(br, zone, url, fr->error[0] ? fr->error : TR("brak pamieci"));
        tab->error_page = 1;
      } else {
        char title[200];
        snprintf(title, sizeof title, "Zrodlo: %.140s", target);
        // Colouring needs about five times the source: 512 KB already asks for 2629888 bytes.
        // Larger sources, and those that cannot be coloured, are shown as plain text.
        if (br->src_hl && fr->length <= 512u * 1024) doc = source_doc(br, zone, fr, target, url, title);
        if (!doc) doc = doc_from_text(zone, title, fr->body, br->latin2);
        produced = 1;
        if (fr->truncated) status(br, "Zrodlo uciete do 2 MB", nullptr);
      }
      zone_free(fr->body);
      zone_free(fr);
    }
  } else if (starts(url, "data:")) {
    if (starts(url, "data:image/")) {
      const size_t n = strlen(url) * 6 + 256;
      char* buf = static_cast<char*>(zone_alloc(zone, n));
      // Escaping can make six bytes of one, as '"' becomes "&quot;"; one more is for the
      // terminator.
      char* eu = static_cast<char*>(zone_alloc(zone, strlen(url) * 6 + 1));
      if (buf && eu) {
        esc(eu, strlen(url) * 6 + 1, url);
        char t[200];
        esc(t, sizeof t, TR("Obrazek"));
        snprintf(buf, n, "<html><head><title>%s</title></head><body><img src=\"%s\"></body></html>", t, eu);
        doc = parse_text(br, zone, buf, nullptr);
        produced = doc != nullptr;
      }
      zone_free(buf);
      zone_free(eu);
    } else {
      size_t len = 0;
      char* text = br_data_payload(zone, url, &len);
      if (text) {
        doc = starts(url, "data:text/html") ? parse_html(br, zone, text, len, "utf-8", nullptr, 0)
                                             : doc_from_text(zone, "data:", text, br->latin2);
        produced = doc != nullptr;
        zone_free(text);
      }
    }
    if (!doc) {
      doc = error_doc(br, zone, url, TR("brak pamieci"));
      tab->error_page = 1;
    }
  } else if (starts(url, "about:") && strcmp(url, "about:benchmark") != 0) {
    const uint64_t cap = about_capacity(url);
    StrBuf sb{static_cast<char*>(zone_alloc(zone, cap)), 0, cap};
    if (sb.buf) {
      sb.buf[0] = 0;
      if (!about_page(br, url, &sb, br_cur(br)))
        sb_raw(&sb, "<title>Nieznana strona</title><h1>Nie ma takiej strony about:</h1>");
      doc = parse_html(br, zone, sb.buf, size_t(sb.len), "utf-8", url, 0);
      zone_free(sb.buf);
    }
    if (!doc) {
      doc = error_doc(br, zone, url, TR("brak pamieci"));
      tab->error_page = 1;
    }
    produced = !tab->error_page;
    // Drops the command part, so a reload or a step back does not start the station or change the
    // volume again.
    if (starts(url, "about:radio?")) snprintf(page_url, sizeof page_url, "about:radio");
  } else {
    // Both live in the browser's zone, not the page's, so destroying the page zone does not
    // release them.
    HttpInfo* info = static_cast<HttpInfo*>(zone_calloc(br->zone, 1, sizeof(HttpInfo)));
    FetchResult* fr = static_cast<FetchResult*>(zone_calloc(br->zone, 1, sizeof(FetchResult)));
    if (!info || !fr) {
      zone_free(info);
      zone_free(fr);
      zone_destroy(zone);
      tab->error_page = was_error;
      return 0;
    }
    // The reset comes first because br_set_load ignores a value lower than the present one.
    br_set_load(br, -1);
    br_set_load(br, 3);
    status(br, "Laczenie z %s...", url);
    http_file_ok = file_ok && starts(url, "file:");
    if (plug_yt_page(url)) http_no_gzip = 1;
    br->stop = 0;
    // Set only while the connection is opened; during the transfer progress asks about stopping.
    net_stop_fn = net_stop_cb;
    net_stop_ud = br;
    HttpRequest* req = http_open_post(br->zone, url, info, br->post_body);
    net_stop_fn = nullptr;
    net_stop_ud = nullptr;
    http_no_gzip = 0;
    http_file_ok = 0;
    static char ftp_retry[BR_URL];
    // Asks for a login up to three times while the server answers 401. Cancelling the prompt
    // leaves req null, and the error page follows.
    for (int prompts = 0; !req && info->status == 401 && starts(url, "ftp://") && prompts < 3 && br->hooks.login;
         prompts++) {
      UrlParts u{};
      if (!url_parse(url, &u)) break;
      char user[64], pass[64];
      snprintf(user, sizeof user, "%s", u.user);
      pass[0] = 0;
      if (!br->hooks.login(br, u.host, info->error, user, sizeof user, pass, sizeof pass)) break;
      ftp_cred_set(u.host, user, pass);
      memset(pass, 0, sizeof pass);
      snprintf(u.user, sizeof u.user, "%s", user);
      // The password goes only to ftp_cred_set. The retried address, also shown on the status
      // line, carries the user name alone.
      u.password[0] = 0;
      url_format(&u, ftp_retry, sizeof ftp_retry);
      status(br, "Laczenie z %s...", ftp_retry);
      req = http_open_post(br->zone, ftp_retry, info, nullptr);
    }
    zone_free(br->post_body);
    // The body is used up by this request; left in place, it would be sent with the next
    // navigation.
    br->post_body = nullptr;
    bool radio_shown = false;
    if (req && br->hooks.radio && plug_on("radio")) {
      int kind = radio_ctype_kind(info->content_type);
      // The address is consulted only when the content type is missing or merely says
      // octet-stream.
      if (!kind && (!info->content_type[0] || strstr(info->content_type, "octet-stream")))
        kind = radio_url_kind(info->url);
      if (kind) {
        // A radio stream plays in the radio player; the tab shows its control page.
        char stream[BR_URL];
        snprintf(stream, sizeof stream, "%s", info->url[0] ? info->url : url);
        http_close(req);
        req = nullptr;
        StrBuf sb{static_cast<char*>(zone_alloc(zone, 16384)), 0, 16384};
        if (sb.buf) {
          sb.buf[0] = 0;
          radio_page(br, &sb, nullptr, stream);
          doc = parse_html(br, zone, sb.buf, size_t(sb.len), "utf-8", "about:radio", 0);
          zone_free(sb.buf);
        }
        if (!doc) {
          doc = error_doc(br, zone, url, TR("brak pamieci"));
          tab->error_page = 1;
        }
        produced = !tab->error_page;
        snprintf(page_url, sizeof page_url, "about:radio");
        radio_shown = true;
      }
    }
    if (radio_shown) {
      // The page is built.
    } else if (!req) {
      if (timed_out(info->error)) {
        // Nothing came: the old page stays.
        status(br, "%s", info->error);
        zone_free(info);
        zone_free(fr);
        zone_destroy(zone);
        tab->error_page = was_error;
        br_set_load(br, -1);
        return 0;
      }
      doc = error_doc(br, zone, url, br->stop ? TR("Przerwano (Esc / STOP)") : info->error);
      tab->error_page = 1;
    } else if (dl_should_download(info)) {
      char name[108];
      dl_filename(info, name, sizeof name);
      // req is handed over to the download here, so unlike in the other branches it is not closed.
      Download* d = dl_start(&br->dl, req, tab->doc && !was_error ? tab->url : nullptr);
      zone_free(info);
      zone_free(fr);
      zone_destroy(zone);
      tab->error_page = was_error;
      if (d)
        status(br, "Pobieranie: %s", name);
      else
        status(br, "Nie moge zaczac pobierania %s", url);
      br_set_load(br, -1);
      return 2;
    } else if (starts(info->content_type, "image/")) {
      char name[108];
      dl_filename(info, name, sizeof name);
      // The image data is not read here; the page built below names its address in an img tag.
      http_close(req);
      char en[400], eu[3200];
      esc(en, sizeof en, name);
      esc(eu, sizeof eu, info->url);
      // Room for both escaped texts whole, so the page is never cut inside a tag.
      constexpr size_t kPage = sizeof en * 2 + sizeof eu + 160;
      char* buf = static_cast<char*>(zone_alloc(zone, kPage));
      if (buf) {
        snprintf(buf, kPage,
                 "<title>%s</title><body style=\"margin:0;background:#222;text-align:center\"><img src=\"%s\" "
                 "alt=\"%s\"></body>",
                 en, eu, en);
        doc = parse_html(br, zone, buf, strlen(buf), "utf-8", info->url, 0);
        produced = doc != nullptr;
        zone_free(buf);
      }
      snprintf(page_url, sizeof page_url, "%s", info->url);
    } else if (plug_yt_page(info->url)) {
      // The video service's page is rewritten while it streams; only the produced page is parsed.
      YtCollector* c = yt_begin(zone, info->url);
      if (c) {
        static char chunk[8192];
        uint64_t got = 0;
        for (int n; (n = http_read(req, chunk, int(sizeof chunk))) > 0;) {
          yt_feed(c, chunk, size_t(n));
          got += uint64_t(n);
          // A stop ends the reading, but what has arrived is still finished and shown.
          if (!progress(got, br)) break;
        }
      }
      http_close(req);
      size_t n = 0;
      char* page = c ? yt_finish(c, &n) : nullptr;
      doc = page ? parse_html(br, zone, page, n, "utf-8", info->url, 0) : nullptr;
      if (!doc) {
        doc = error_doc(br, zone, url, TR("brak pamieci"));
        tab->error_page = 1;
      } else {
        produced = 1;
      }
      snprintf(page_url, sizeof page_url, "%s", info->url);
    } else {
      // progress divides by this, so it has to be set before the reading starts.
      br->expected_len = info->content_length;
      br_set_load(br, 5);
      http_read_all(zone, req, fr, 0, progress, br);
      const char* fail = http_fail_text(req);
      const bool stalled = timed_out(fail);
      http_close(req);
      // A stalled transfer keeps the old page and drops what came. After a stop by the user the
      // part that arrived is shown.
      if (stalled && !br->stop) {
        status(br, "%s", fail);
        zone_free(fr->body);
        zone_free(info);
        zone_free(fr);
        zone_destroy(zone);
        tab->error_page = was_error;
        br_set_load(br, -1);
        return 0;
      }
      // A feed becomes its own page, which never goes to the script add-on.
      bool feed = false;
      if (fr->body && fr->length &&
          (strstr(fr->content_type, "xml") || strstr(fr->content_type, "rss") ||
           starts(fr->content_type, "text/plain"))) {
        size_t n = 0;
        char cs[sizeof fr->charset];
        char* page = feed_html(zone, fr->body, size_t(fr->length), fr->content_type, &n, cs, sizeof cs);
        if (page) {
          zone_free(fr->body);
          fr->body = page;
          fr->length = n;
          // The type is changed along with the body, so the tests below treat the feed's page as
          // HTML.
          snprintf(fr->content_type, sizeof fr->content_type, "text/html");
          snprintf(fr->charset, sizeof fr->charset, "%s", cs);
          feed = true;
        }
      }
      if (br->stop) status(br, "Zatrzymano - pokazano to, co zdazylo przyjsc", nullptr);
      // The final address after redirects.
      snprintf(page_url, sizeof page_url, "%s", fr->url[0] ? fr->url : info->url);
      // The fragment is carried over from the address asked for, if the final one has none and
      // there is room.
      const char* h = strchr(url, '#');
      if (h && !strchr(page_url, '#') && strlen(page_url) + strlen(h) < sizeof page_url)
        strncat(page_url, h, sizeof page_url - strlen(page_url) - 1);
      status(br, "Przetwarzanie strony...", nullptr);
      br_set_load(br, 50);
      // Pages of private tabs are never written to the log.
      if (br->debug && !tab->priv && fr->body) {
        PlatFile f = plat_fopen_w("PROGDIR:Log/Korvane.last.html");
        if (f) {
          plat_fwrite(f, fr->body, int64_t(fr->length));
          plat_fclose(f);
          snprintf(last_saved_url, sizeof last_saved_url, "%s", page_url);
        }
      }
      const char* body = fr->body ? fr->body : "";
      if (starts(fr->content_type, "text/plain")) {
        doc = doc_from_text(zone, nullptr, body, br->latin2);
      } else {
        // Looks at the source before run_js may change it. The fallback is only noted here and
        // opened after this page is installed.
        if (!plug_fallback(page_url, body, fr->length, fallback, sizeof fallback, fallback_post,
                           sizeof fallback_post))
          fallback[0] = 0;
        br->script_owner = tab->id;
        // The old page's connections and requests for this tab are closed before run_js;
        // afterwards it would cut off those the new scripts have just opened.
        ws_close_owner(tab->id);
        areq_close_owner(tab->id);
        du_clear(tab->id);
        for (int16_t& p : tab->pane_scroll) p = -1;
        tab->wants_moves = 0;
        snprintf(g_js_load_url, sizeof g_js_load_url, "%s", page_url);
        char* plain = nullptr;
        uint64_t plain_len = 0;
        if (fr->body && !feed)
          run_js(br, zone, &fr->body, &fr->length, page_url, script_nav, &session, &plain, &plain_len);
        g_js_load_url[0] = 0;
        // run_js may have exchanged fr->body, so the earlier pointer must not be used any more.
        body = fr->body ? fr->body : "";
        const int xml = strstr(fr->content_type, "xhtml+xml") || starts(fr->content_type, "application/xml");
        const char* cs = fr->charset[0] ? fr->charset : nullptr;
        g_doc_xml = xml;
        doc = parse_html(br, zone, body, fr->length, cs, page_url, 1);
        if (doc && plain) {
          const int with = doc_content(doc, 3000);
          Document* bare = nullptr;
          // A page that already shows 3000 units is full enough, and the second parse is spared.
          if (with < 3000) {
            g_doc_xml = xml;
            bare = parse_html(br, zone, plain, plain_len, cs, page_url, 1);
          }
          const int without = bare ? doc_content(bare, 1000000) : 0;
          // The version without scripts wins only if it has at least 400 units and more than three
          // times as much. Against 100 units, 350 is too little and 420 is enough; against 200,
          // 500 is not, since it must pass 600.
          if (bare && without >= 400 && without > 3 * with) {
            status(br, "JavaScript: strona po skryptach pusta - pokazano wersje bez skryptow", nullptr);
            doc = bare;
            zone_free(fr->body);
            // plain takes the place of the freed body and is released with it below. If it is not
            // chosen, it is freed at once in the other branch.
            fr->body = plain;
            fr->length = plain_len;
            body = plain;
          } else {
            zone_free(plain);
          }
        }
        br_set_load(br, 85);
        icon_from_page(br, body, fr->length, page_url, page_icon);
        if (doc && script_nav[0]) {
          char target[BR_URL];
          UrlParts bu{};
          // An address set by a script becomes a refresh without delay, so it is followed after
          // installation under the same chain limit. One too long for refresh_url is ignored
          // rather than cut.
          if (url_parse(page_url, &bu) && url_resolve(&bu, script_nav, target, sizeof target) &&
              strlen(target) < sizeof doc->refresh_url) {
            snprintf(doc->refresh_url, sizeof doc->refresh_url, "%s", target);
            doc->refresh_delay = 0;
          }
        }
      }
      produced = doc != nullptr;
      if (doc && doc->keep_src && !session && fr->body && fr->length < 524288) {
        // The extra byte takes the terminator along with the text.
        doc->src = static_cast<char*>(zone_alloc(zone, fr->length + 1));
        if (doc->src) {
          memcpy(doc->src, fr->body, fr->length + 1);
          doc->src_len = fr->length;
          // A cut charset name would name another charset: keep none rather than a wrong one.
          if (snprintf(doc->src_charset, sizeof doc->src_charset, "%s", fr->charset) >= int(sizeof doc->src_charset))
            doc->src_charset[0] = 0;
        }
      }
      if (fr->truncated || (doc && doc->oom))
        status(br, "Strona za duza - pokazano tylko poczatek (limit pamieci karty)", nullptr);
      zone_free(fr->body);
    }
    zone_free(info);
    zone_free(fr);
  }

  // Installation.
  if (!doc) {
    zone_destroy(zone);
    if (session && br->hooks.js_close) br->hooks.js_close(br, session);
    tab->error_page = was_error;
    status(br, "Za malo pamieci na te strone", nullptr);
    return 0;
  }
  // The old session is closed only now, when a new document is certain.
  if (tab->session && br->hooks.js_close) br->hooks.js_close(br, tab->session);
  tab->session = session;
  if (session) {
    tab->script_mem = br->script_mem;
    tab->live = br->script_live;
    // 0 means no timer. A delay of 250 ms at time 10000 gives 10250.
    tab->timer_due = br->script_live && br->script_timer >= 0 ? uint64_t(plat_ms()) + uint64_t(br->script_timer) : 0;
  } else {
    tab->live = 0;
    tab->script_mem = 0;
    tab->timer_due = 0;
  }
  br->script_live = 0;
  // The tab takes over the zone and the document. After this line the load can no longer be
  // undone, and the zone must not be destroyed here.
  tab_set_page(tab, zone, doc);
  snprintf(tab->icon_url, sizeof tab->icon_url, "%s", page_icon);
  tab->icon_state = page_icon[0] ? 1 : 0;
  tab->icon = nullptr;
  tab->images_done = 0;
  tab->images_stopped = 0;
  tab->sel[0] = 0;
  tab->sleeping = 0;
  tab->scroll_hint = 0;
  if (!keep_scroll) tab->scroll_y = 0;
  // Only noted, because the anchor's position depends on the layout, which br_relayout builds
  // further down.
  tab->frag_pending = strchr(page_url, '#') != nullptr;
  snprintf(tab->url, sizeof tab->url, "%s", page_url);
  if (doc->title[0]) {
    snprintf(tab->title, sizeof tab->title, "%.127s", doc->title);
  } else {
    UrlParts u{};
    // Without a title the host name serves; addresses without "://", such as about: pages, use the
    // whole address.
    if (url_parse(page_url, &u) && u.host[0] && strstr(page_url, "://"))
      snprintf(tab->title, sizeof tab->title, "%.127s", u.host);
    else
      snprintf(tab->title, sizeof tab->title, "%.127s", page_url);
  }
  // Error pages get no entry at all, and private tabs enter only their own back list.
  if (push && !tab->error_page) {
    hist_push(br, tab, page_url);
    if (produced && !tab->priv) hist_add(page_url, tab->title);
  }
  br_relayout(br, tab);
  if (tab->error_page) return 0;
  if (br->hooks.set_status && !doc->oom) {
    const int64_t ms = plat_ms() - t0;
    char t[48];
    // Whole seconds and tenths, cut and not rounded: 2345 ms gives "2,3 s".
    snprintf(t, sizeof t, "%lu,%lu s", (unsigned long)(ms / 1000), (unsigned long)(ms % 1000 / 100));
    status(br, "Gotowe (%s)", t);
  }
  // After the ready text, so that its request for a click stays on the status line.
  if (produced) pw_after_load(br, tab);
  int result = 1;
  if (fallback[0] && g_fallback_depth <= 1) {
    g_fallback_depth++;
    if (fallback_post[0]) br->post_body = zone_strdup(br->zone, fallback_post);
    if (anubis_msg[0]) {
      status(br, "%s", anubis_msg);
      anubis_msg[0] = 0;
    } else {
      status(br, "Dodatek: %s", fallback);
    }
    result = br_navigate(br, tab, fallback, 1);
    g_fallback_depth--;
    // Returns at once, because the nested call may have replaced the page and doc may be gone with
    // it.
    return result;
  }
  // Waits of up to five seconds are not waited out, longer ones are not followed here, and a page
  // that refreshes to itself is left alone.
  if (doc->refresh_url[0] && doc->refresh_delay <= 5 && strcmp(doc->refresh_url, page_url) != 0 &&
      g_refresh_depth <= 4) {
    g_refresh_depth++;
    // Takes the forwarding page off the end of the back list, so that Back does not land on it and
    // get sent forward again. With A and B in the list and B leading to C, only A remains before C
    // is opened.
    if (tab->back_index >= 0 && tab->back_index < tab->back_count && tab->back_index == tab->back_count - 1 &&
        strcmp(tab->back[tab->back_index], page_url) == 0) {
      zone_free(tab->back[tab->back_index]);
      tab->back[tab->back_index] = nullptr;
      tab->back_count--;
      tab->back_index--;
    }
    char target[1024];
    // Copied first, since refresh_url lies in the document that the nested call replaces.
    snprintf(target, sizeof target, "%s", doc->refresh_url);
    result = br_navigate(br, tab, target, 1);
    g_refresh_depth--;
  }
  return result;
}
