// The list pages: the password vault, bookmarks with their rename form, history with its search, and downloads.
// They only show;
// every action is a link to a command address the navigation carries out. Every outside text is escaped for its
// place, and an outside address is linked only when it is a page address: links on these pages count as the
// user's own.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/crypto.h"
#include "base/lang.h"
#include "base/url.h"
#include "base/zone.h"
#include "browser/about_int.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "features/vault.h"
#include "net/download.h"

namespace {

// The match is case-sensitive and anchored at the first character; a prefix longer than the text
// simply fails to match.
bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// An address a list may link: a page of the network, never a command or another scheme.
bool linkable(const char* url) {
  return starts(url, "http://") || starts(url, "https://") || starts(url, "ftp://") || starts(url, "gemini://");
}

// A row is built here first and goes into the page whole or not at all.
struct Row {
  char text[32768];  // an address of 1,023 characters escaped three times over
  // Points into the text array of the same object, so a Row must not be copied: the copy would go
  // on writing into the first one's buffer.
  StrBuf sb;
  Row() : sb{text, 0, sizeof text} { text[0] = 0; }
  // Both steps are needed: the length puts the next append at the front, and the zero makes a row
  // with nothing added read as empty.
  void reset() {
    sb.len = 0;
    text[0] = 0;
  }
};

// False means nothing was added to the page, and the callers then end their list. The row's own
// limit is strict: with a capacity of 32,768 a length of 32,767 counts as cut, as a full buffer
// can't be told from an overflowing one. The extra 1 in the page check is room for the closing
// zero.
bool put_row(StrBuf* sb, const Row& r) {
  // A row that filled its own buffer was cut.
  if (r.sb.len + 1 >= r.sb.cap || sb->len + r.sb.len + 1 > sb->cap) return false;
  sb_raw(sb, r.text);
  return true;
}

// A link to an outside address showing the given text, or the text alone when the address may not be linked.
void out_link(StrBuf* sb, const char* url, const char* shown, int latin2, bool shown_cs) {
  // Decided once, so that the opening and the closing tag are written together or not at all.
  const bool link = linkable(url);
  if (link) {
    sb_raw(sb, "<a href=\"");
    sb_esc(sb, url);
    sb_raw(sb, "\">");
  }
  // Titles take the variant that is given the page's character set flag; an address used as its
  // own label goes through the plain escape.
  if (shown_cs) sb_esc_cs(sb, shown, latin2);
  else sb_esc(sb, shown);
  if (link) sb_raw(sb, "</a>");
}

void grey_small(StrBuf* sb, const char* text) {
  sb_raw(sb, "<br><small><font color=#8F8F9D>");
  sb_esc(sb, text);
  sb_raw(sb, "</font></small>");
}

void host_or_url(const char* url, char* out, size_t size) {
  UrlParts u{};
  // Falls back to the whole address when it doesn't parse or has no host, so the grey line under a
  // title is not blank. Either text is cut to the given size.
  if (url_parse(url, &u) && u.host[0]) snprintf(out, size, "%s", u.host);
  else snprintf(out, size, "%s", url);
}

void big_grey(StrBuf* sb, const char* text) {
  sb_raw(sb, "<p align=center><br><font size=+2 color=#8F8F9D>");
  sb_add(sb, text);
  sb_raw(sb, "</font></p>");
}

void cmd_link(StrBuf* sb, const char* prefix, const char* arg, const char* label, bool del) {
  sb_raw(sb, del ? "<a class=del href=\"" : "<a href=\"");
  sb_raw(sb, prefix);
  // The argument is itself an address placed inside a command address, so it is percent-coded
  // here; about_bm_edit undoes that with pct_decode.
  sb_pct(sb, arg);
  sb_raw(sb, "\">");
  sb_add(sb, label);
  sb_raw(sb, "</a>");
}

// The format must hold exactly one %d. The longest one used here, "about:downloads?resume=%d",
// needs at most 34 characters with its number, well within the buffer.
void num_link(StrBuf* sb, const char* fmt, int n, const char* label, bool del) {
  char href[80];
  snprintf(href, sizeof href, fmt, n);
  sb_raw(sb, del ? "<a class=del href=\"" : "<a href=\"");
  sb_raw(sb, href);
  sb_raw(sb, "\">");
  sb_add(sb, label);
  sb_raw(sb, "</a>");
}

// The format is looked up in the translations first, so a translated text must keep the single %d.
void subtitle(char* out, size_t size, const char* fmt, int n) { snprintf(out, size, TR(fmt), n); }

constexpr const char kStyle[] = "<style>a{text-decoration:none}a.del{color:#8F8F9D;font-size:90%}</style>";

}  // namespace

// The page has three forms: a locked vault offers unlocking, a missing one offers creation, and
// only an unlocked one lists its entries. It is drawn even when the add-on is off, with a notice
// on top.
int about_passwords(Browser* br, StrBuf* sb) {
  (void)br;
  sb_add(sb, "<title>Hasla</title><h1>Menadzer hasel</h1>");
  if (!plug_on("passwords"))
    sb_add(sb, "<p><b>Dodatek wylaczony</b> - wlacz go w panelu dodatkow (puzzel obok menu).</p>");
  sb_raw(sb, "<p>");
  if (!vault_unlocked() && vault_exists()) {
    sb_add(sb, "Sejf jest zablokowany.");
    sb_raw(sb, " <a href=\"about:passwords?unlock\">");
    sb_add(sb, "Odblokuj");
    sb_raw(sb, "</a></p>");
  } else if (!vault_unlocked()) {
    sb_add(sb, "Brak sejfu. Zostanie utworzony przy pierwszym zapisie hasla (albo: ");
    sb_raw(sb, "<a href=\"about:passwords?unlock\">");
    sb_add(sb, "utworz teraz");
    sb_raw(sb, "</a>).</p>");
  } else {
    sb_raw(sb, "<a href=\"about:passwords?lock\">");
    sb_add(sb, "Zablokuj sejf");
    sb_raw(sb, "</a> &nbsp; <a href=\"about:passwords?master\">");
    sb_add(sb, "Zmien haslo glowne");
    sb_raw(sb, "</a></p><table cellpadding=4 cellspacing=0><tr><th align=left>");
    sb_add(sb, "Strona");
    sb_raw(sb, "</th><th align=left>");
    sb_add(sb, "Uzytkownik");
    sb_raw(sb, "</th><th align=left>");
    sb_add(sb, "Haslo");
    sb_raw(sb, "</th><th></th></tr>");
    // Rows go in whole; the row buffer and the entry hold a password, so both are wiped after the list.
    static Row row;
    VaultEntry e;
    int n = 0;
    // The counter is also the entry's number in the show and del commands, so whatever carries
    // them out must count entries in the same order as vault_get.
    for (; vault_get(n, &e) == 1; n++) {
      row.reset();
      StrBuf* r = &row.sb;
      sb_raw(r, n % 2 ? "<tr bgcolor=#F7F7FA><td>" : "<tr><td>");
      sb_esc(r, e.site);
      sb_raw(r, "</td><td>");
      sb_esc(r, e.user[0] ? e.user : "-");
      sb_raw(r, "</td><td>");
      // At most one entry is shown in clear, the one whose number equals pw_show. Its link keeps
      // the same show=N address and only the label changes, so telling show from hide is left to
      // the command.
      if (n == pw_show) sb_esc(r, e.password);
      else sb_raw(r, "********");
      sb_raw(r, "</td><td>[");
      num_link(r, "about:passwords?show=%d", n, n == pw_show ? "ukryj" : "pokaz", false);
      sb_raw(r, "] ");
      num_link(r, "about:passwords?del=%d", n, "[usun]", true);
      sb_raw(r, "</td></tr>");
      if (!put_row(sb, row)) break;
    }
    wipe(&e, sizeof e);
    // The row is static and outlives the call, and reset clears only its first byte, so the whole
    // array is wiped. Leaving the loop early still passes through here.
    wipe(row.text, sizeof row.text);
    if (!n) {
      sb_raw(sb, "<tr><td colspan=4>");
      sb_add(sb, "Brak zapisanych hasel");
      sb_raw(sb, "</td></tr>");
    }
    sb_raw(sb, "</table>");
  }
  char it[160];
  // The translated text must keep one %lu, which is what the cast matches.
  snprintf(it, sizeof it, TR("szyfrowany (ChaCha20, PBKDF2-SHA256 %lu iteracji, HMAC)."),
           (unsigned long)vault_iterations());
  sb_raw(sb, "<p><small><font color=#8F8F9D>PROGDIR:User/Passwords.vault - ");
  sb_esc(sb, it);
  sb_raw(sb, " ");
  sb_add(sb, "Hasla glownego nie da sie odzyskac.");
  sb_raw(sb, "</font></small></p>");
  return 1;
}

int about_bookmarks(Browser* br, StrBuf* sb) {
  // A negative result only adds a message further down; the list is still built from whatever
  // bm_buf holds.
  const int got = bm_load();
  int lines = 0;
  for (const char* p = bm_buf; *p; p++)
    if (*p == '\n') lines++;
  char sub[64];
  subtitle(sub, sizeof sub, "%d zapisanych", lines);
  pf_title(sb, "Zakladki", sub);
  sb_raw(sb, kStyle);
  sb_raw(sb, "<table width=100% cellpadding=8 cellspacing=0><tr><td bgcolor=#F0F0F4>");
  sb_add(sb, "Nowa zakladka: prawy przycisk na stronie albo na karcie - Dodaj do zakladek.");
  sb_raw(sb, "</td><td bgcolor=#F0F0F4 align=right><b><a href=\"about:bookmarks?import\">");
  sb_add(sb, "Importuj z pliku...");
  sb_raw(sb, "</a></b><br><small>");
  sb_add(sb, "Chrome, Brave, Firefox: eksport HTML albo plik Bookmarks");
  sb_raw(sb, "</small></td></tr></table>");
  if (got < 0) {
    sb_raw(sb, "<p><b>");
    sb_add(sb, "Zakladki: nie moge przeczytac pliku");
    sb_raw(sb, "</b></p>");
  }
  sb_raw(sb, "<table width=100% cellpadding=6 cellspacing=0>");
  // Static because a Row takes over 32 KB, a lot for a stack. The function therefore must not be
  // entered again while it runs.
  static Row row;
  int rows = 0;
  for (const char* p = bm_buf; *p;) {
    const char* nl = strchr(p, '\n');
    const char* e = nl ? nl : p + strlen(p);
    // The search is limited to this line; otherwise a line without a title would take the tab of a
    // later one.
    const char* tab = static_cast<const char*>(memchr(p, '\t', size_t(e - p)));
    const char* ue = tab ? tab : e;
    while (ue > p && ue[-1] == '\r') ue--;
    char url[1024], title[256];
    snprintf(url, sizeof url, "%.*s", int(ue - p), p);
    title[0] = 0;
    if (tab) {
      // Trimming stops just after the tab, so a title made only of CR characters gives length 0
      // and not a negative one.
      const char* te = e;
      while (te > tab + 1 && te[-1] == '\r') te--;
      snprintf(title, sizeof title, "%.*s", int(te - tab - 1), tab + 1);
    }
    // Moves on before the empty-address test, or a blank line would keep the loop on the same spot
    // forever.
    p = nl ? nl + 1 : e;
    if (!url[0]) continue;
    row.reset();
    StrBuf* r = &row.sb;
    sb_raw(r, rows % 2 ? "<tr bgcolor=#F7F7FA><td valign=top><b>" : "<tr><td valign=top><b>");
    if (title[0]) out_link(r, url, title, br->latin2, true);
    else out_link(r, url, url, br->latin2, false);
    sb_raw(r, "</b>");
    char host[1024];
    host_or_url(url, host, sizeof host);
    grey_small(r, host);
    sb_raw(r, "</td><td align=right valign=top nowrap>");
    // Bookmark commands carry the address and not a row number, so they don't depend on the order
    // of the list.
    cmd_link(r, "about:bookmarks?edit=", url, "Zmien nazwe", false);
    sb_raw(r, " &nbsp; ");
    cmd_link(r, "about:bookmarks?del=", url, "Usun", true);
    sb_raw(r, "</td></tr>");
    if (!put_row(sb, row)) break;
    rows++;
  }
  sb_raw(sb, "</table>");
  if (!rows) big_grey(sb, "Brak zakladek");
  sb_raw(sb, "<p align=right><small><font color=#8F8F9D>PROGDIR:User/Bookmarks.txt</font></small></p>");
  return 1;
}

// The argument is the percent-coded address from the edit link. If no bookmark read here has that
// address, the form still opens, with an empty name.
int about_bm_edit(Browser* br, const char* arg, StrBuf* sb) {
  char url[BR_URL];
  snprintf(url, sizeof url, "%s", arg);
  // Decoding happens in place, which is why the constant argument is copied first.
  pct_decode(url);
  static BookmarkItem items[64];
  const int n = br_bookmarks(items, 64);
  const char* title = "";
  for (int i = 0; i < n; i++)
    if (strcmp(items[i].url, url) == 0) {
      title = items[i].title;
      break;
    }
  pf_title(sb, "Zmien nazwe zakladki", nullptr);
  // The hidden field carries the address as the key of the bookmark to rename; submitting gives
  // about:bookmarks the fields ren and title.
  sb_raw(sb, "<form action=\"about:bookmarks\" method=get><input type=hidden name=ren value=\"");
  sb_esc(sb, url);
  sb_raw(sb, "\"><table cellpadding=6 cellspacing=0><tr><td>");
  sb_add(sb, "Nazwa");
  sb_raw(sb, "</td><td><input type=text name=title size=48 maxlength=120 value=\"");
  sb_esc_cs(sb, title, br->latin2);
  sb_raw(sb, "\"></td></tr><tr><td></td><td><small><font color=#8F8F9D>");
  sb_esc(sb, url);
  sb_raw(sb, "</font></small></td></tr><tr><td></td><td><input type=submit value=\"");
  sb_esc(sb, TR("Zapisz"));
  sb_raw(sb, "\"> &nbsp; <a href=\"about:bookmarks\">");
  sb_add(sb, "Anuluj");
  sb_raw(sb, "</a></td></tr></table></form>");
  return 1;
}

int about_history(Browser* br, const char* query, StrBuf* sb) {
  char q[200] = "", key[200] = "";
  if (starts(query, "q=")) {
    // Plus signs become spaces before the percent decoding, so a coded plus survives:
    // "C%2B%2B+kurs" turns into "C%2B%2B kurs" and then "C++ kurs". In the other order it would
    // end as "C   kurs".
    snprintf(q, sizeof q, "%s", query + 2);
    for (char* c = q; *c; c++)
      if (*c == '+') *c = ' ';
    pct_decode(q);
    // Builds the lower-case search key; q keeps the typed form for the input field. Both arrays
    // have the same size, so the closing zero always fits. The cast matters because tolower is
    // undefined for negative values.
    for (size_t i = 0; q[i]; i++) key[i] = char(tolower((unsigned char)q[i])), key[i + 1] = 0;
  }
  // One entry is reused for all reads. If the allocation fails, the count stays 0 and the page
  // comes out with no rows.
  HistoryEntry* he = static_cast<HistoryEntry*>(zone_alloc(br->zone, sizeof(HistoryEntry)));
  int count = 0;
  if (he)
    while (hist_get(count, he)) count++;
  char sub[64];
  subtitle(sub, sizeof sub, "%d stron", count);
  pf_title(sb, "Historia", sub);
  sb_raw(sb, kStyle);
  sb_raw(sb, "<table width=100% cellpadding=8 cellspacing=0><tr><td bgcolor=#F0F0F4><form action=\"about:history\" "
             "method=get><input type=text name=q size=28 placeholder=\"");
  sb_esc(sb, TR("Szukaj w historii"));
  sb_raw(sb, "\" value=\"");
  sb_esc_cs(sb, q, br->latin2);
  sb_raw(sb, "\"> <input type=submit value=\"");
  sb_esc(sb, TR("Szukaj"));
  sb_raw(sb, "\">");
  if (key[0]) {
    sb_raw(sb, " &nbsp; <a href=\"about:history\">");
    sb_add(sb, "Pokaz wszystko");
    sb_raw(sb, "</a>");
  }
  sb_raw(sb, "</form></td><td bgcolor=#F0F0F4 align=right>");
  if (count) {
    sb_raw(sb, "<a class=del href=\"about:history?clear=1\">");
    sb_add(sb, "Wyczysc cala historie");
    sb_raw(sb, "</a>");
  }
  sb_raw(sb, "</td></tr></table><table width=100% cellpadding=6 cellspacing=0><tr><td bgcolor=#F7F7FA>");
  sb_add(sb, "Czysc historie starsza niz");
  sb_raw(sb, " ");
  static const struct {
    const char* label;
    int days;
  } kDays[] = {{"1 dzien", 1}, {"Tydzien", 7}, {"30 dni", 30}, {"Nigdy", 0}};
  for (const auto& d : kDays) {
    // The current setting is bold text in brackets and the others are links. A value outside the
    // table leaves all four as links; 0 stands for never cleaning.
    if (br->hist_days2 == d.days) {
      sb_raw(sb, " <b>[");
      sb_add(sb, d.label);
      sb_raw(sb, "]</b> ");
    } else {
      sb_raw(sb, " ");
      num_link(sb, "about:history?days=%d", d.days, d.label, false);
      sb_raw(sb, " ");
    }
  }
  sb_raw(sb, "</td></tr></table>");
  if (!hist_enabled()) {
    sb_raw(sb, "<p><b>");
    sb_add(sb, "Zapamietywanie wylaczone");
    sb_raw(sb, "</b> <a href=\"about:set?history=1\">");
    sb_add(sb, "wlacz");
    sb_raw(sb, "</a></p>");
  }
  sb_raw(sb, "<table width=100% cellpadding=4 cellspacing=0>");
  const int64_t today = hist_day(hist_now());
  // No day yet, so the first row shown gets a heading.
  int64_t day = -1;
  int rows = 0, stripe = 0;
  static Row row;
  // The limit of 300 counts rows shown, so entries skipped by a search don't use it up.
  for (int i = 0; he && i < count && rows < 300; i++) {
    // Ends the list when the page is nearly full. A row may be larger than this margin, so put_row
    // still measures it.
    if (sb->cap - sb->len < 2048) break;
    if (!hist_get(i, he)) break;
    if (key[0]) {
      char lt[128], lu[1024];
      size_t k = 0;
      for (; he->title[k] && k < 127; k++) lt[k] = char(tolower((unsigned char)he->title[k]));
      lt[k] = 0;
      for (k = 0; he->url[k] && k < 1023; k++) lu[k] = char(tolower((unsigned char)he->url[k]));
      lu[k] = 0;
      // An entry stays if either its title or its address contains the key. A skipped one leaves
      // the day and the stripe alone, so a day without matches gets no heading.
      if (!strstr(lt, key) && !strstr(lu, key)) continue;
    }
    row.reset();
    StrBuf* r = &row.sb;
    const int64_t d = hist_day(he->time);
    int next_stripe = stripe;
    // A heading is written whenever the day differs from that of the last row shown. It shares the
    // buffer with its entry, so it can't end up on the page alone.
    if (d != day) {
      sb_raw(r, "<tr><td colspan=3 bgcolor=#E3E3E8><b>");
      if (d == today) {
        sb_add(r, "Dzisiaj");
      } else if (d == today - 1) {
        sb_add(r, "Wczoraj");
      } else {
        char date[24];
        hist_date(he->time, date, sizeof date);
        sb_raw(r, date);
      }
      sb_raw(r, "</b></td></tr>");
      // Striping restarts under each heading: the first entry is plain, the second tinted.
      next_stripe = 0;
    }
    char hm[16];
    hist_hm(he->time, hm, sizeof hm);
    sb_raw(r, next_stripe % 2 ? "<tr bgcolor=#F7F7FA>" : "<tr>");
    sb_raw(r, "<td width=44 valign=top><font color=#8F8F9D>");
    sb_raw(r, hm);
    sb_raw(r, "</font></td><td valign=top>");
    if (he->title[0]) out_link(r, he->url, he->title, br->latin2, true);
    else out_link(r, he->url, he->url, br->latin2, false);
    char host[1024];
    host_or_url(he->url, host, sizeof host);
    grey_small(r, host);
    sb_raw(r, "</td><td align=right valign=top>");
    cmd_link(r, "about:history?del=", he->url, "Usun", true);
    sb_raw(r, "</td></tr>");
    if (!put_row(sb, row)) break;
    day = d;
    stripe = next_stripe + 1;
    rows++;
  }
  sb_raw(sb, "</table>");
  // Every way out of the loop is a break, so the entry is released here once, after its last use.
  zone_free(he);
  if (!rows) big_grey(sb, key[0] ? "Nic nie znaleziono." : "Historia jest pusta.");
  return 1;
}

int about_downloads(Browser* br, StrBuf* sb) {
  DownloadTable* t = &br->dl;
  char sub[64];
  subtitle(sub, sizeof sub, "%d plikow", t->dl_count);
  pf_title(sb, "Pobrane pliki", sub);
  sb_raw(sb, kStyle);
  // The dir command otherwise takes a slot number; -1 is no slot and stands for the download
  // directory itself.
  sb_raw(sb, "<table width=100% cellpadding=8 cellspacing=0><tr><td bgcolor=#F0F0F4><a href=\"about:downloads?dir=-1\">");
  sb_add(sb, "Otworz katalog pobierania");
  sb_raw(sb, "</a>");
  bool idle = false;
  // One download that is not in state 0 is enough to offer clearing the list.
  for (int i = 0; i < t->dl_count; i++)
    if (t->downloads[i] && t->downloads[i]->state != 0) idle = true;
  if (idle) {
    sb_raw(sb, " &nbsp; | &nbsp; <a class=del href=\"about:downloads?clear=1\">");
    sb_add(sb, "Wyczysc liste");
    sb_raw(sb, "</a>");
  }
  sb_raw(sb, "</td></tr></table><table width=100% cellpadding=6 cellspacing=0>");
  static Row row;
  int rows = 0;
  for (int i = 0; i < t->dl_count; i++) {
    const Download* d = t->downloads[i];
    // Slots can be empty. Links use the slot number and stripes the row count: with slot 1 empty,
    // slot 2 is the second row but its commands still end in 2.
    if (!d) continue;
    if (sb->cap - sb->len < 2048) break;
    row.reset();
    StrBuf* r = &row.sb;
    sb_raw(r, rows % 2 ? "<tr bgcolor=#F7F7FA><td valign=top><b>" : "<tr><td valign=top><b>");
    // Only state 1 makes the name a link that opens the file; the same test below closes the tag.
    if (d->state == 1) {
      char open[64];
      snprintf(open, sizeof open, "<a href=\"about:downloads?open=%d\">", i);
      sb_raw(r, open);
    }
    sb_esc_cs(r, d->name, br->latin2);
    if (d->state == 1) sb_raw(r, "</a>");
    sb_raw(r, "</b><br><small><font color=#8F8F9D>");
    char st[120];
    dl_status_text(d, st, sizeof st);
    sb_esc_cs(r, st, br->latin2);
    if (d->finished) {
      char date[24], hm[16];
      hist_date(d->finished, date, sizeof date);
      hist_hm(d->finished, hm, sizeof hm);
      sb_raw(r, " &nbsp; ");
      sb_raw(r, date);
      sb_raw(r, " ");
      sb_raw(r, hm);
    }
    if (d->referer && d->referer[0]) {
      sb_raw(r, " &nbsp; ");
      // The referring address came from outside, so it follows the same rule as out_link, but
      // behind a fixed label.
      if (linkable(d->referer)) {
        sb_raw(r, "<a href=\"");
        sb_esc(r, d->referer);
        sb_raw(r, "\">");
        sb_add(r, "strona");
        sb_raw(r, "</a>");
      } else {
        sb_esc(r, d->referer);
      }
    }
    sb_raw(r, "</font></small></td><td align=right valign=top nowrap>");
    // State 1 offers the folder and deleting the file, state 0 only pausing. Any other state
    // offers resuming if dl_can_resume agrees. Removal from the list is added for all but state 0,
    // so a running download must be paused or finished first.
    if (d->state == 1) {
      num_link(r, "about:downloads?dir=%d", i, "Katalog", false);
      sb_raw(r, " &nbsp; ");
      num_link(r, "about:downloads?rmfile=%d", i, "Usun plik", true);
    } else if (d->state == 0) {
      num_link(r, "about:downloads?pause=%d", i, "Wstrzymaj", false);
    } else if (dl_can_resume(d)) {
      num_link(r, "about:downloads?resume=%d", i, "Wznow pobieranie", false);
    }
    if (d->state != 0) {
      sb_raw(r, " &nbsp; ");
      num_link(r, "about:downloads?del=%d", i, "Usun z listy", true);
    }
    sb_raw(r, "</td></tr>");
    if (!put_row(sb, row)) break;
    rows++;
  }
  sb_raw(sb, "</table>");
  if (!rows) big_grey(sb, "Brak pobranych plikow");
  return 1;
}
