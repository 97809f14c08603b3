// The start page's news feeds: up to six RSS or Atom feeds kept with their newest items in
// "PROGDIR:User/Feeds.txt", fetched with discovery of the feed an ordinary page advertises, their commands and
// their section of the start page.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/about_int.h"
#include "browser/browser.h"
#include "features/feed.h"
#include "net/http.h"

// Keeps the start page's list of news feeds, stores it as TAB-separated lines, fetches new items
// and draws the section. feeds_load must run before the list is used; it fills the shared array
// and count once, and feeds_save writes them back. feed_set_cmd carries out the commands behind
// the page's links and saves after a change. feed_fetch downloads one feed, following the feed
// link of an ordinary page if needed. home_feeds draws from the array and fetches nothing itself.
// A list that could not be read blocks both changes and saving.
Feed feeds[FEED_MAX];
// -1 means that feeds_load has not run yet; 0 is a loaded but empty list.
int32_t nfeeds = -1;

namespace {

constexpr const char* kFeedFile = "PROGDIR:User/Feeds.txt";
constexpr int64_t kFeedRead = 16623;

// A suggestion for the edit view; its name also becomes the feed's title when that address is
// added.
struct FeedDef {
  const char* url;
  const char* name;
};
constexpr FeedDef kFeedDefs[] = {
    {"https://www.ppa.pl/rss/news.xml", "PPA.pl"},
    {"https://www.amiga-news.de/en/backend/news/index.rss", "amiga-news.de"},
    {"https://www.amigaportal.cz/rss.xml", "AmigaPortal.cz"},
    {"https://eab.abime.net/external.php?type=RSS2", "English Amiga Board"},
    {"https://www.amigafuture.de/rss.php", "Amiga Future"},
    {"https://www.generationamiga.com/feed/", "Generation Amiga"},
};

// The feed file exists but could not be read whole: it is never written over in this run.
bool g_bad = false;

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }
// Decides what may become a link or a feed address. The comparison is case-sensitive, so other
// spellings of the scheme are refused.
bool is_http(const char* s) { return starts(s, "http://") || starts(s, "https://"); }

// Splits a line at TABs into at most n fields; the number found.
int split(char* line, char** f, int n) {
  // Cuts in place, so the fields point into the caller's line. An empty line gives one empty
  // field, and once n fields are found, further TABs stay inside the last one.
  int k = 0;
  f[k++] = line;
  for (char* p = line; *p && k < n; p++)
    if (*p == '\t') {
      *p = 0;
      f[k++] = p + 1;
    }
  return k;
}

void set(char* out, size_t size, const char* text) { home_field(out, size, text, strlen(text)); }

// Removes a "sid=" query parameter: with more parameters after it, the parameter and its "&", else the "?" or "&"
// before it and everything after.
void drop_sid(char* url) {
  // "?sid=1&b=2" becomes "?b=2" and "?a=1&sid=9" becomes "?a=1". A match inside a longer name,
  // such as "xsid=", is passed over and the search goes on.
  for (char* p = strstr(url, "sid="); p; p = strstr(p + 1, "sid=")) {
    if (p == url || (p[-1] != '?' && p[-1] != '&')) continue;
    char* amp = strchr(p, '&');
    if (amp) memmove(p, amp + 1, strlen(amp + 1) + 1);
    else p[-1] = 0;
    return;
  }
}

// Cuts a site name that the titles share: "News A | Site" and "News B | Site" become "News A" and
// "News B". The first loop checks the titles before the second shortens them, so either the whole
// list changes or none of it. A title that is nothing but the suffix stops it, as it would end up
// empty.
void common_suffix(Feed* f) {
  if (f->count < 2) return;
  const char* first = f->items[0].title;
  const char* bar = strrchr(first, '|');
  if (!bar || bar == first) return;
  const size_t n = strlen(bar);
  if (n >= 30) return;
  char suffix[32];
  memcpy(suffix, bar, n + 1);
  for (int i = 1; i < f->count; i++) {
    const size_t len = strlen(f->items[i].title);
    if (len <= n || strcmp(f->items[i].title + len - n, suffix) != 0) return;
  }
  for (int i = 0; i < f->count; i++) {
    char* t = f->items[i].title;
    size_t len = strlen(t) - n;
    while (len && t[len - 1] == ' ') len--;
    t[len] = 0;
  }
}

// True means the command must stop: the list is incomplete, and changing it could cost the user
// the feeds still in the file.
bool refuse(Browser* br) {
  if (feeds_load()) return false;
  status(br, "Kanaly: nie moge przeczytac pliku %s", kFeedFile);
  return true;
}

// A suggestion is present when a feed's address equals it from "://" on.
bool present(const char* url) {
  // Starting at "://" makes the http and https forms of one address count as the same feed.
  const char* a = strstr(url, "://");
  for (int i = 0; i < nfeeds && a; i++) {
    const char* b = strstr(feeds[i].url, "://");
    if (b && strcmp(a, b) == 0) return true;
  }
  return false;
}

void feed_cell(Browser* br, StrBuf* sb, const Feed& f, int index, int edit, int cols) {
  char b[200];
  snprintf(b, sizeof b, "<td width=%d%% bgcolor=#F0F0F4 align=left valign=top><b>", cols == 2 ? 50 : 100);
  sb_raw(sb, b);
  char id[12];
  // feed_icon also fills id, so it has to run before id is written into the image's address.
  if (br->favicons2 && feed_icon(f.url, id)) {
    sb_raw(sb, "<img src=\"korvane-icon:");
    sb_raw(sb, id);
    sb_raw(sb, "\" width=16 height=16 alt=\"\"> ");
  }
  sb_esc(sb, f.title[0] ? f.title : f.url);
  sb_raw(sb, "</b>");
  if (edit) {
    snprintf(b, sizeof b,
             " <small><a href=\"about:set?feed_up=%d\">&lt;</a> <a href=\"about:set?feed_del=%d\">x</a> "
             "<a href=\"about:set?feed_down=%d\">&gt;</a></small>",
             index, index, index);
    sb_raw(sb, b);
  }
  // The two messages appear only without items. A feed whose last fetch failed keeps its older
  // items, and those are shown instead.
  if (!f.count) {
    sb_raw(sb, "<br><font color=#5B5B66><small>");
    sb_add(sb, f.failed ? "Nie udalo sie pobrac - sprawdz adres." : "Brak wpisow - kliknij Odswiez.");
    sb_raw(sb, "</small></font>");
  }
  for (int i = 0; i < f.count && i < 5; i++) {
    const FeedItem& it = f.items[i];
    sb_raw(sb, "<br>");
    // The page's links count as the user's own: only web addresses become links.
    const bool link = is_http(it.link);
    if (link) {
      sb_raw(sb, "<a href=\"");
      sb_esc(sb, it.link);
      sb_raw(sb, "\">");
    }
    sb_esc(sb, it.title);
    if (link) sb_raw(sb, "</a>");
    if (it.date[0]) {
      sb_raw(sb, " <font color=#5B5B66><small>");
      sb_esc(sb, it.date);
      sb_raw(sb, "</small></font>");
    }
  }
  sb_raw(sb, "</td>");
}

void feeds_edit(Browser* br, StrBuf* sb) {
  char b[200];
  sb_raw(sb, "<a name=\"kanaly\"></a><center><h3>");
  sb_add(sb, "Kanaly wiadomosci (RSS)");
  sb_raw(sb, "</h3><form method=get action=\"about:set\"><input type=text name=feed_add size=36> "
             "<input type=submit value=\"");
  sb_esc(sb, TR("Dodaj kanal"));
  sb_raw(sb, "\"></form><small>");
  sb_add(sb, "Adres kanalu RSS/Atom albo zwyklej strony (kanal zostanie znaleziony). Najwyzej 6 kanalow.");
  sb_raw(sb, "</small><br>");
  sb_add(sb, "Odswiezaj przy starcie:");
  // The link carries the opposite of the current setting, so following it toggles the option.
  snprintf(b, sizeof b, " <a href=\"about:set?feed_auto=%d\">", br->feeds_auto ? 0 : 1);
  sb_raw(sb, b);
  sb_add(sb, br->feeds_auto ? "[x] tak" : "[ ] nie");
  sb_raw(sb, "</a><br>");
  sb_add(sb, "Szybko dodaj:");
  for (const FeedDef& d : kFeedDefs) {
    if (present(d.url)) continue;
    sb_raw(sb, " <a href=\"about:set?feed_add=");
    // The address travels as a query value, so it is percent-encoded; a plain "?" or "&" in it
    // could be taken for part of the command.
    sb_pct(sb, d.url);
    sb_raw(sb, "\">");
    sb_esc(sb, d.name);
    sb_raw(sb, "</a>");
  }
  sb_raw(sb, "</center>");
}

}  // namespace

// Reads the file on the first call and afterwards repeats the same verdict: 0 if it could not be
// read, else 1. A zero result from uf_read is no error and leaves the list empty.
int feeds_load() {
  if (nfeeds >= 0) return g_bad ? 0 : 1;
  // Set before the read, so a failure is not tried again on later calls.
  nfeeds = 0;
  memset(feeds, 0, sizeof feeds);
  // One byte longer than the read limit, for the NUL that ends the text.
  static char buf[kFeedRead + 1];
  int64_t got = 0;
  const int r = uf_read(kFeedFile, buf, kFeedRead, &got);
  g_bad = r < 0;
  if (r <= 0) return g_bad ? 0 : 1;
  buf[got] = 0;
  Feed* last = nullptr;
  for (char* line = buf; line && *line;) {
    char* end = strchr(line, '\n');
    if (end) *end = 0;
    char* next = end ? end + 1 : nullptr;
    char* f[4];
    const int n = split(line, f, 4);
    // "F" starts a feed with address, title and fetch time; the "I" lines after it are its items.
    // The header line matches neither and is skipped. An item before the first feed has no owner
    // and is dropped.
    if (strcmp(f[0], "F") == 0 && n >= 3) {
      if (nfeeds < FEED_MAX) {
        last = &feeds[nfeeds++];
        set(last->url, sizeof last->url, f[1]);
        set(last->title, sizeof last->title, f[2]);
        last->fetched = n >= 4 ? strtoull(f[3], nullptr, 10) : 0;
      }
    } else if (strcmp(f[0], "I") == 0 && n >= 3 && last && last->count < 5) {
      FeedItem& it = last->items[last->count++];
      set(it.title, sizeof it.title, f[1]);
      set(it.link, sizeof it.link, f[2]);
      set(it.date, sizeof it.date, n >= 4 ? f[3] : "");
    }
    line = next;
  }
  return 1;
}

int feeds_save() {
  // Saving before a load, or after a failed one, would replace the user's list with an empty or
  // partial one.
  if (g_bad || nfeeds < 0) return 0;
  static char out[kFeedRead + 4096];
  // The line format must match what feeds_load splits: fields parted by TABs, one record a line,
  // items after their feed.
  size_t o = size_t(snprintf(out, sizeof out, "#feeds 1\n"));
  for (int i = 0; i < nfeeds; i++) {
    const Feed& f = feeds[i];
    o += size_t(snprintf(out + o, sizeof out - o, "F\t%s\t%s\t%llu\n", f.url, f.title, (unsigned long long)f.fetched));
    for (int k = 0; k < f.count && k < 5; k++)
      o += size_t(snprintf(out + o, sizeof out - o, "I\t%s\t%s\t%s\n", f.items[k].title, f.items[k].link,
                           f.items[k].date));
  }
  if (!plat_exists("PROGDIR:User")) plat_mkdir("PROGDIR:User");
  return uf_write(kFeedFile, out, o);
}

// Returns 1 and replaces the items on success. On failure the old items stay and only the failed
// mark is set. Memory for the download and the parsed text comes from one zone that is destroyed
// at the end, so what is kept is copied into f.
int feed_fetch(Browser* br, Feed* f) {
  Zone* z = zone_create("kanal", 2u << 20);
  if (!z) return 0;
  FetchResult* fr = static_cast<FetchResult*>(zone_calloc(z, 1, sizeof(FetchResult)));
  char* text = static_cast<char*>(zone_alloc(z, 8192));
  if (!fr || !text) {
    zone_destroy(z);
    return 0;
  }
  status(br, "Pobieram kanal %s...", f->title[0] ? f->title : f->url);
  int ok = 0;
  // Two rounds: the first tries the address itself, and if the body is no feed, the second tries
  // the feed that page advertises. A second page that is no feed ends the search, so links are not
  // followed endlessly.
  for (int attempt = 0; attempt < 2; attempt++) {
    memset(fr, 0, sizeof *fr);
    if (!http_get(z, f->url, fr, 512u << 10, nullptr, nullptr) || fr->status != 200 || !fr->body || !fr->length)
      break;
    const int n = feed_items(z, fr->body, size_t(fr->length), fr->content_type, text, 8192, 5);
    // Zero items still means a valid feed; a negative result means the body is something else.
    if (n >= 0) {
      ok = 1;
      break;
    }
    if (attempt) break;
    char link[300], resolved[256];
    UrlParts base{};
    // A relative link is resolved against the address the answer reports, if there is one, since
    // that may differ from the one asked for.
    if (!feed_find_link(fr->body, size_t(fr->length), link, sizeof link) ||
        !url_parse(fr->url[0] ? fr->url : f->url, &base) || !url_resolve(&base, link, resolved, sizeof resolved))
      break;
    drop_sid(resolved);
    // The start page's links count as the user's own: a page may only point at a web feed.
    if (!is_http(resolved)) break;
    set(f->url, sizeof f->url, resolved);
    // Gives the first body back before the second download, as both draw on the same 2 MB zone.
    zone_free(fr->body);
  }
  if (ok) {
    f->count = 0;
    for (char* line = text; line && *line;) {
      char* end = strchr(line, '\n');
      if (end) *end = 0;
      char* next = end ? end + 1 : nullptr;
      char* p[4];
      const int n = split(line, p, 4);
      // The feed's own title is taken only when none is set, so a suggestion's name or a saved
      // title survives a refresh.
      if (strcmp(p[0], "T") == 0 && n >= 2 && !f->title[0]) {
        set(f->title, sizeof f->title, p[1]);
      } else if (strcmp(p[0], "I") == 0 && n == 4 && f->count < 5) {
        FeedItem& it = f->items[f->count++];
        set(it.title, sizeof it.title, p[1]);
        set(it.link, sizeof it.link, p[2]);
        set(it.date, sizeof it.date, p[3]);
      }
      line = next;
    }
    // Needs the complete item list, so it runs after the loop.
    common_suffix(f);
    f->fetched = uint64_t(plat_time());
  }
  f->failed = ok ? 0 : 1;
  zone_destroy(z);
  return ok;
}

void feed_root(const char* url, char out[256]) {
  out[0] = 0;
  const char* s = url ? strstr(url, "://") : nullptr;
  if (!s) return;
  // Keeps scheme and host and drops the path. The cap of 254 leaves room for the slash and the NUL
  // in 256 bytes. An address without "://" gives an empty string.
  size_t n = size_t(s + 3 - url) + strcspn(s + 3, "/");
  if (n > 254) n = 254;
  memcpy(out, url, n);
  out[n] = '/';
  out[n + 1] = 0;
}

// Returns 1 if the icon file exists. id is filled even when it does not, which feed_icon_fetch
// relies on; it is empty only when the address has no root.
int feed_icon(const char* url, char id[12]) {
  char root[256];
  feed_root(url, root);
  id[0] = 0;
  if (!root[0]) return 0;
  char name[24], path[300];
  icon_id(root, id);
  snprintf(name, sizeof name, "%s.png", id);
  plat_join(path, sizeof path, "PROGDIR:Icons", name);
  return plat_exists(path) ? 1 : 0;
}

void feed_icon_fetch(Browser* br, const Feed* f) {
  if (!br->favicons2) return;
  char root[256], id[12];
  feed_root(f->url, root);
  // An icon already on disk is not fetched again. If it is missing, id is ready for favicon_fetch.
  if (!root[0] || feed_icon(f->url, id)) return;
  favicon_fetch(br, root, id);
}

void feeds_refresh(Browser* br) {
  for (int i = 0; i < nfeeds; i++) {
    char n[24];
    snprintf(n, sizeof n, "%d/%d", i + 1, int(nfeeds));
    status(br, "Odswiezanie wiadomosci... %s", n);
    // Asked before each feed, so the user can stop between downloads. Feeds already fetched keep
    // their new items, and feed_set_cmd saves them.
    if (br->hooks.poll_stop && br->hooks.poll_stop(br)) return;
    feed_fetch(br, &feeds[i]);
    feed_icon_fetch(br, &feeds[i]);
  }
}

void feed_set_cmd(Browser* br, const char* cmd) {
  if (!cmd || !starts(cmd, "feed")) return;
  const char* eq = strchr(cmd, '=');
  // A missing value gives -1, which the range checks for delete and move refuse. feed_add reads
  // its value as text and ignores this number.
  const int n = eq && eq[1] ? atoi(eq + 1) : -1;
  // Handled before refuse because the switch is a preference, so it can be changed even when the
  // feed file is unreadable.
  if (starts(cmd, "feed_auto=")) {
    br->feeds_auto = n != 0 ? 1 : 0;
    br_prefs_save(br);
    feeds_load();
    feeds_save();
    return;
  }
  // Unknown commands leave here, which is why the last else below can only be a refresh.
  if (!starts(cmd, "feed_add=") && !starts(cmd, "feed_del=") && !starts(cmd, "feed_up=") &&
      !starts(cmd, "feed_down=") && !starts(cmd, "feeds_refresh="))
    return;
  if (refuse(br)) return;
  if (starts(cmd, "feed_add=")) {
    char v[256];
    br_cmd_value(cmd + 9, 255, v, sizeof v);
    // The limit must be checked before the slot after the last feed is used.
    if (!v[0] || nfeeds >= FEED_MAX) return;
    char url[300];
    if (strstr(v, "://")) snprintf(url, sizeof url, "%s", v);
    else snprintf(url, sizeof url, "https://%.240s", v);
    // The new feed is built in the first free slot but not counted until its fetch succeeds; on
    // failure the slot is cleared again.
    Feed& f = feeds[nfeeds];
    memset(&f, 0, sizeof f);
    set(f.url, sizeof f.url, url);
    for (const FeedDef& d : kFeedDefs)
      if (strcmp(d.url, f.url) == 0) set(f.title, sizeof f.title, d.name);
    if (feed_fetch(br, &f)) {
      feed_icon_fetch(br, &f);
      nfeeds++;
    } else {
      status(br, "To nie jest kanal RSS ani strona z kanalem: %s", url);
      memset(&f, 0, sizeof f);
    }
  } else if (starts(cmd, "feed_del=")) {
    if (n >= 0 && n < nfeeds) {
      // Closes the gap: deleting index 2 of 6 moves 3 feeds down, and deleting the last moves
      // none.
      memmove(&feeds[n], &feeds[n + 1], sizeof(Feed) * size_t(nfeeds - n - 1));
      nfeeds--;
    }
  } else if (starts(cmd, "feed_up=") || starts(cmd, "feed_down=")) {
    // The sixth character is "u" for up and "d" for down. Both positions are checked, so moving
    // the first feed up or the last one down does nothing.
    const int m = cmd[5] == 'u' ? n - 1 : n + 1;
    if (n >= 0 && n < nfeeds && m >= 0 && m < nfeeds) {
      const Feed t = feeds[n];
      feeds[n] = feeds[m];
      feeds[m] = t;
    }
  } else {
    feeds_refresh(br);
  }
  if (!feeds_save()) status(br, "Kanaly: nie moge zapisac pliku %s", kFeedFile);
}

void home_feeds(Browser* br, StrBuf* sb, int edit) {
  // A width of 0 also gets two columns.
  const int cols = br->metrics.view_w >= 800 || br->metrics.view_w == 0 ? 2 : 1;
  feeds_load();
  // Happens once per run: feeds_boot blocks a repeat, and the refresh is only requested through
  // home_due and home_fi, so drawing the page does not wait for the network.
  if (!edit && !feeds_boot && br->feeds_auto && nfeeds > 0) {
    feeds_boot = 1;
    home_due |= 4;
    home_fi = 0;
  }
  if (nfeeds <= 0 && !edit) {
    sb_raw(sb, "<p align=center><small><a href=\"about:home?edit\">");
    sb_add(sb, "Dodaj kanaly wiadomosci (RSS)");
    sb_raw(sb, "</a></small></p>");
    return;
  }
  if (nfeeds > 0) {
    sb_raw(sb, "<center><table width=92% style=\"max-width:900px\" cellpadding=2 cellspacing=0><tr><td "
               "align=left><b>");
    sb_add(sb, "Wiadomosci");
    sb_raw(sb, "</b></td><td align=right><small><a href=\"about:set?feeds_refresh=1\">");
    sb_add(sb, "Odswiez");
    sb_raw(sb, "</a>");
    uint64_t oldest = 0;
    // Feeds never fetched have time 0 and are left out; otherwise the age would be counted from
    // the epoch.
    for (int i = 0; i < nfeeds; i++)
      if (feeds[i].fetched && (!oldest || feeds[i].fetched < oldest)) oldest = feeds[i].fetched;
    if (oldest) {
      const int64_t now = plat_time();
      // A clock set back to before the last fetch gives age 0 instead of a huge unsigned number.
      const unsigned long age = now > int64_t(oldest) ? (unsigned long)(uint64_t(now) - oldest) : 0;
      char b[80];
      // Units change at two hours and two days: 7199 s shows 119 minutes, 172799 s shows 47 hours
      // and 172800 s shows 2 days.
      if (age < 7200) snprintf(b, sizeof b, TR(" (%lu min temu)"), age / 60);
      else if (age < 172800) snprintf(b, sizeof b, TR(" (%lu godz. temu)"), age / 3600);
      else snprintf(b, sizeof b, TR(" (%lu dni temu)"), age / 86400);
      sb_raw(sb, "<font color=#5B5B66>");
      sb_raw(sb, b);
      sb_raw(sb, "</font>");
    }
    sb_raw(sb, "</small></td></tr></table><table width=92% style=\"max-width:900px\" cellpadding=6 "
               "cellspacing=4>");
    for (int i = 0; i < nfeeds; i++) {
      if (i % cols == 0) sb_raw(sb, "<tr>");
      feed_cell(br, sb, feeds[i], i, edit, cols);
      if (i % cols == cols - 1) sb_raw(sb, "</tr>");
    }
    // With two columns and an odd number of feeds the last row is still open, so an empty cell
    // fills it and closes it.
    if (cols == 2 && nfeeds % 2) sb_raw(sb, "<td></td></tr>");
    sb_raw(sb, "</table></center>");
  }
  if (edit) feeds_edit(br, sb);
}
