// The paste service: files gathered into one text (the tail of a growing log, the head of a saved page) and the
// text sent to up to four paste services in turn until one answers with a link.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "net/http.h"

// Collects the form's text, log files and named files into one heap buffer, then posts it to the
// services in table order until an answer holds a usable link. paste_page writes the form and
// result pages; paste_send reads the posted form, calls paste_file for each source and
// paste_upload once for the whole. An accepted link travels through paste_link, which paste_upload
// fills and paste_page shows after the navigation to the "ok" page. A failure travels instead as
// percent-encoded text in the "err=" query.
char paste_link[300];

namespace {

// A non-null prefix means a form body with the text percent-encoded behind it. A null one means
// raw text, so the header has to state its type.
struct PasteSvc {
  Svc svc;
  const char* prefix;  // null: the text is sent as it is
  const char* header;
};
// The order here is the order of trying: an entry is used only when those before it were skipped
// or failed.
constexpr PasteSvc kServices[4] = {
    {Svc::paste1, "format=url&expires=2592000&content=", nullptr},
    {Svc::paste2, "expiry=1month&raw=", nullptr},
    {Svc::paste3, "paste=", nullptr},
    {Svc::paste4, nullptr, "Content-Type: text/plain; charset=utf-8"},
};

// Keeps letters, digits and "-._~"; every other byte as "%XX".
size_t pct_body(char* out, const char* text, size_t len) {
  static const char kHex[] = "0123456789ABCDEF";
  size_t o = 0;
  for (size_t i = 0; i < len; i++) {
    // Unsigned, because isalnum is undefined for negative values and a byte above 127 would
    // otherwise index kHex below zero.
    const unsigned char c = (unsigned char)text[i];
    if (isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out[o++] = char(c);
    } else {
      // A space is 0x20, so the shift gives '2' and the mask gives '0', written as "%20". One byte
      // can become three, so the caller must provide 3 * len + 1 bytes.
      out[o++] = '%';
      out[o++] = kHex[c >> 4];
      out[o++] = kHex[c & 15];
    }
  }
  out[o] = 0;
  return o;
}

// The answer's text without tags, runs of control characters as one space, at most 44 characters.
void answer_text(const char* body, size_t len, char* out, size_t size) {
  size_t o = 0;
  bool tag = false, gap = false;
  // "<p>Too\n\nbig</p>" gives "Too big", while "a<br>b" gives "ab", since a tag leaves no gap.
  for (size_t i = 0; i < len && o + 1 < size && o < 44; i++) {
    const unsigned char c = (unsigned char)body[i];
    if (c == '<') tag = true;
    if (tag) {
      if (c == '>') tag = false;
      continue;
    }
    if (c < 32 || c == 127) {
      gap = true;
      continue;
    }
    if (gap && o) out[o++] = ' ';
    gap = false;
    // The limits are tested again because the gap's space may have taken the last free place.
    if (o + 1 < size && o < 44) out[o++] = char(c);
  }
  out[o] = 0;
}

// The first https:// (else http://) address of the answer, to a space, a control character, '"' or '<'.
bool find_link(const char* body, size_t len, char* out, size_t size, const char** after) {
  const char* s = nullptr;
  for (const char* scheme : {"https://", "http://"}) {
    const size_t n = strlen(scheme);
    for (size_t i = 0; !s && i + n <= len; i++)
      if (!memcmp(body + i, scheme, n)) s = body + i;
    if (s) break;
  }
  if (!s) return false;
  const char* e = s;
  while (e < body + len && (unsigned char)*e > 32 && *e != 127 && *e != '"' && *e != '<') e++;
  const size_t n = size_t(e - s);
  // Only 13 to 299 characters count as a link; outside that the search fails without trying the
  // next address.
  if (n < 13 || n > 299) return false;
  if (!strncmp(s, "http://", 7))
    snprintf(out, size, "https://%.*s", int(n - 7), s + 7);
  else
    snprintf(out, size, "%.*s", int(n), s);
  *after = e;
  return true;
}

// Compares by length, so the range from p to e needs no terminator; a range shorter than the word
// gives false.
bool has_word(const char* p, const char* e, const char* word) {
  const size_t n = strlen(word);
  for (; p + n <= e; p++)
    if (!memcmp(p, word, n)) return true;
  return false;
}

}  // namespace

// Appends one file under a header line and moves *len, keeping buf terminated. Returns 1 when
// appended, else 0 with buf and *len unchanged, because the first write comes after the last
// check. cap_total is the full size of buf.
int paste_file(char* buf, size_t* len, size_t cap_total, const char* path, size_t cap, int head) {
  // A cap of 0 must stop here, since tail mode takes the ring position modulo cap.
  if (!cap) return 0;
  PlatFile f = plat_fopen_r(path);
  if (!f) return 0;
  char* block = static_cast<char*>(malloc(cap));
  if (!block) {
    plat_fclose(f);
    return 0;
  }
  // Tail mode keeps a ring of the last cap bytes; head mode keeps the first cap and only counts the rest.
  int64_t total = 0;
  size_t ring = 0;
  char chunk[8192];
  int64_t got;
  // Both modes read to the end because the header states the full size. A result of zero or less
  // ends the loop, and what was read until then is used.
  while ((got = plat_fread(f, chunk, sizeof chunk)) > 0) {
    for (int64_t i = 0; i < got;) {
      if (head) {
        if (uint64_t(total + i) >= cap) break;
        const size_t n = size_t(got - i) < cap - size_t(total + i) ? size_t(got - i) : cap - size_t(total + i);
        memcpy(block + total + i, chunk + i, n);
        i += int64_t(n);
      } else {
        // A copy stops at the end of the ring and the loop goes round for the rest. With cap 10
        // and a 14-byte file, 10 bytes fill the block and ring returns to 0; bytes 10 to 13 then
        // overwrite places 0 to 3 and ring is 4.
        const size_t n = size_t(got - i) < cap - ring ? size_t(got - i) : cap - ring;
        memcpy(block + ring, chunk + i, n);
        ring = (ring + n) % cap;
        i += int64_t(n);
      }
    }
    total += got;
  }
  plat_fclose(f);
  // A file of exactly cap bytes is not over: it lies in the block in order, though ring is back at
  // 0.
  const bool over = uint64_t(total) > cap;
  const size_t taken = over ? cap : size_t(total);
  char hdr[400];
  const int hn = snprintf(hdr, sizeof hdr, "\n===== %s (%ld B%s) =====\n", path, long(total),
                          over ? (head ? ", poczatek" : ", koniec") : "");
  if (hn < 0 || *len + size_t(hn) + taken + 1 > cap_total) {
    free(block);
    return 0;
  }
  memcpy(buf + *len, hdr, size_t(hn));
  *len += size_t(hn);
  if (head || !over) {
    memcpy(buf + *len, block, taken);
  } else {
    // Once wrapped, the oldest byte lies at ring. In the 14-byte case places 4 to 9 (file bytes 4
    // to 9) go first, then places 0 to 3 (bytes 10 to 13), which restores the file's order.
    memcpy(buf + *len, block + ring, cap - ring);
    memcpy(buf + *len + (cap - ring), block, ring);
  }
  *len += taken;
  buf[*len] = 0;
  free(block);
  return 1;
}

// Returns 1 with paste_link set, or 0 with the reasons in err as "host: reason", joined by "; ".
// If each address is empty, nothing is tried and err stays empty.
int paste_upload(Browser* br, const char* text, size_t len, char* err, size_t err_size) {
  if (err_size) err[0] = 0;
  // Fits both body forms: three bytes for each byte of text, and 64 for prefix and terminator. The
  // longest prefix in the table has 35 characters; a new one must stay within the 64.
  char* body = static_cast<char*>(malloc(len * 3 + 64));
  if (!body) {
    snprintf(err, err_size, "%s", TR("Za malo pamieci"));
    return 0;
  }
  size_t eo = 0;
  int ok = 0;
  for (const PasteSvc& s : kServices) {
    const char* url = svc_url(s.svc);
    if (!url[0]) continue;  // a service the build or the settings leave out
    char host[40] = "";
    {
      const char* h = strstr(url, "://");
      h = h ? h + 3 : url;
      snprintf(host, sizeof host, "%.*s", int(strcspn(h, "/:?#")), h);
    }
    status(br, "Wklejka: wysylanie (%s)...", host);
    size_t blen;
    if (s.prefix) {
      const size_t pl = strlen(s.prefix);
      memcpy(body, s.prefix, pl);
      blen = pl + pct_body(body + pl, text, len);
    } else {
      memcpy(body, text, len);
      body[len] = 0;
      blen = len;
    }
    // Each attempt has its own zone, destroyed before the next one starts. What must outlive it
    // goes into paste_link or reason first.
    Zone* z = zone_create("paste", 1u << 20);
    HttpInfo* info = z ? static_cast<HttpInfo*>(zone_calloc(z, 1, sizeof(HttpInfo))) : nullptr;
    char reason[200];
    // Preset for a zone or info that cannot be had; the other failing paths overwrite it.
    snprintf(reason, sizeof reason, "%s", TR("Za malo pamieci"));
    if (info) {
      // The agent, extra header and body length reach http_open_post through globals. They are put
      // back before the result is tested, so a failed open restores them too and later requests do
      // not inherit them.
      const char* ua = http_user_agent;
      http_user_agent = "Korvane/0.9.598 (AmigaOS; paste)";
      http_xhdr = s.header;
      http_post_len = int64_t(blen);
      HttpRequest* r = http_open_post(z, url, info, body);
      http_post_len = -1;
      http_xhdr = nullptr;
      http_user_agent = ua;
      if (!r) {
        snprintf(reason, sizeof reason, "%s", info->error[0] ? info->error : TR("brak polaczenia"));
      } else {
        FetchResult* fr = static_cast<FetchResult*>(zone_calloc(z, 1, sizeof(FetchResult)));
        const int read = fr && http_read_all(z, r, fr, 4096, nullptr, nullptr);
        const int st = info->status;
        http_close(r);
        const char* a = read && fr->body ? fr->body : "";
        const size_t al = read && fr->body ? size_t(fr->length) : 0;
        char link[300];
        const char* after = nullptr;
        if (!al) {
          snprintf(reason, sizeof reason, "HTTP %d", st);
        } else if (st < 400 && find_link(a, al, link, sizeof link, &after) && !has_word(after, a + al, "EmptyPaste")) {
          // The tests above run in this order because after is set only once find_link has
          // succeeded.
          snprintf(paste_link, sizeof paste_link, "%s", link);
          ok = 1;
        } else {
          char t[48];
          // Status 404 with "<h1>Not Found</h1>" is reported as "HTTP 404 Not Found".
          answer_text(a, al, t, sizeof t);
          snprintf(reason, sizeof reason, "HTTP %d %s", st, t);
        }
      }
    }
    if (z) zone_destroy(z);
    if (ok) break;
    if (eo + 1 < err_size) {
      const int n = snprintf(err + eo, err_size - eo, "%s%s: %s", eo ? "; " : "", host, reason);
      // snprintf returns the length it wanted, so after a cut eo is held at err_size - 1, and the
      // test above then keeps later reasons out.
      if (n > 0) eo = eo + size_t(n) < err_size ? eo + size_t(n) : err_size - 1;
    }
  }
  free(body);
  return ok;
}

namespace {

// head picks the part kept of a file larger than cap: 1 the beginning, 0 the end. field is both
// the checkbox name paste_page writes and the key paste_send looks up.
struct PasteLog {
  const char* field;
  const char* file;
  const char* old_file;  // the previous run's, or null
  size_t cap;
  int head;
  const char* label;
};
// paste_page relies on this order: entries 0 to 2 are offered whenever the form is shown, 3 to 5
// only for a reported page that is saved. Its loop also repeats the count 6.
constexpr PasteLog kLogs[6] = {
    {"l_start", "PROGDIR:Log/Korvane-start.log", "PROGDIR:Log/Korvane-start.old.log", 49152, 0,
     "Dziennik startu (tez poprzedniego uruchomienia - po zawieszeniu)"},
    {"l_js", "PROGDIR:Log/Korvane-js.log", "PROGDIR:Log/Korvane-js.old.log", 49152, 0, "Dziennik JavaScript"},
    {"l_dbg", "PROGDIR:Log/Korvane.log", nullptr, 49152, 0,
     "Dziennik diagnostyczny (Ustawienia: Dziennik diagnostyczny)"},
    {"l_html", "PROGDIR:Log/Korvane.last.html", nullptr, 131072, 1, "Zrodlo strony (HTML)"},
    {"l_css", "PROGDIR:Log/Korvane.last.css", nullptr, 65536, 1, "Arkusze CSS strony"},
    {"l_lay", "PROGDIR:Log/Korvane.layout.tsv", nullptr, 49152, 1, "Uklad strony (pozycje tekstu i ramek)"},
};
constexpr int kMaxFiles = 8;
constexpr size_t kFileCap = 65536;

// The user's own data never leaves in a paste: a session cookie or a vault in it would be published.
bool private_file(const char* name) {
  static const char* const kPrefs[] = {"ENV:Korvane.prefs", "ENVARC:Korvane.prefs", "PROGDIR:User"};
  for (const char* p : kPrefs)
    if (!strcasecmp(name, p)) return true;
  // 13 is the length of "PROGDIR:User/" with its slash, so the folder's contents match but
  // "PROGDIR:UserGuide" does not.
  return !strncasecmp(name, "PROGDIR:User/", 13);
}

bool add_note(char* buf, size_t* len, size_t cap, const char* name, const char* note) {
  const int n = snprintf(buf + *len, cap - *len, "\n===== %s: %s =====\n", name, note);
  // A note that does not fit is taken back whole: the terminator returns to the old end and *len
  // stays.
  if (n < 0 || *len + size_t(n) >= cap) {
    buf[*len] = 0;
    return false;
  }
  *len += size_t(n);
  return true;
}

void go_err(Browser* br, Tab* tab, const char* text) {
  char buf[1200];
  StrBuf sb{buf, 0, sizeof buf};
  buf[0] = 0;
  sb_raw(&sb, "about:paste?err=");
  sb_pct(&sb, text);
  br->trusted = 1;
  br_navigate(br, tab, buf, 0);
}

}  // namespace

// The start of the query picks the page: "ok" shows the link and returns, "err=" puts a message
// above the form, "report=" fills the form in for an address, and anything else gives the empty
// form.
void paste_page(Browser* br, StrBuf* sb, const char* query) {
  (void)br;
  const char* q = query ? query : "";
  sb_raw(sb, "<title>");
  sb_add(sb, "Wklej tekst albo dzienniki");
  sb_raw(sb, "</title><table width=100% cellpadding=12><tr><td><h2>");
  sb_add(sb, "Wklej tekst albo dzienniki");
  sb_raw(sb, "</h2>");
  if (!plug_on("paste")) {
    sb_raw(sb, "<p>");
    sb_add(sb, "Dodatek Wklejka jest wylaczony.");
    sb_raw(sb, " <a href=\"about:addons\">");
    sb_add(sb, "Dodatki");
    sb_raw(sb, "</a></p></td></tr></table>");
    return;
  }
  if (!strncmp(q, "ok", 2)) {
    sb_raw(sb, "<p>");
    sb_add(sb, "Gotowe. Wyslij ten link (np. na forum albo do autora):");
    // Only a web link is shown as one: the service's answer is outside input.
    const bool web = !strncmp(paste_link, "https://", 8) || !strncmp(paste_link, "http://", 7);
    sb_raw(sb, "</p><h3>");
    if (web) {
      sb_raw(sb, "<a href=\"");
      sb_esc(sb, paste_link);
      sb_raw(sb, "\">");
      sb_esc(sb, paste_link);
      sb_raw(sb, "</a></h3><p><b><a href=\"korvane-copy:");
      sb_esc(sb, paste_link);
      sb_raw(sb, "\">");
      sb_add(sb, "[ Skopiuj link do schowka ]");
      sb_raw(sb, "</a></b></p>");
    } else {
      sb_raw(sb, "</h3>");
    }
    sb_raw(sb, "<p><a href=\"about:paste\">");
    sb_add(sb, "Nowa wklejka");
    sb_raw(sb, "</a></p></td></tr></table>");
    return;
  }
  if (!strncmp(q, "err=", 4)) {
    char e[500];
    snprintf(e, sizeof e, "%s", q + 4);
    pct_decode(e);
    sb_raw(sb, "<p><b><font color=#C00000>");
    sb_esc(sb, e);
    sb_raw(sb, "</font></b></p>");
  }
  sb_raw(sb, "<p>");
  sb_add(sb,
         "Tekst i zaznaczone dzienniki trafia do publicznego serwisu wklejek (z trzema zapasowymi); dostaniesz link "
         "do wyslania. Wklejka jest publiczna przez 30 dni - nie wklejaj hasel ani danych osobowych.");
  sb_raw(sb, "</p>");
  const bool report = !strncmp(q, "report=", 7);
  char page[BR_URL] = "";
  if (report) {
    snprintf(page, sizeof page, "%s", q + 7);
    pct_decode(page);
  }
  // The three page files are offered only when this is set; a report without it gets the red note
  // and a reload link instead.
  const bool saved = report && last_is(page);
  sb_raw(sb, "<form method=post action=\"about:paste-send\"><textarea name=text rows=14 cols=72>");
  if (report) {
    sb_esc(sb, "Korvane 0.9.598 - problem ze strona / page problem:\n");
    sb_esc(sb, page);
    sb_raw(sb, "\n\n");
    sb_esc(sb, TR("Opis problemu (co jest zle, co powinno byc):"));
    sb_raw(sb, "\n");
  }
  sb_raw(sb, "</textarea><br>");
  for (int i = 0; i < 6; i++) {
    if (i >= 3 && !saved) continue;
    sb_raw(sb, "<input type=checkbox name=");
    sb_raw(sb, kLogs[i].field);
    sb_raw(sb, report ? " value=1 checked> " : " value=1> ");
    sb_add(sb, kLogs[i].label);
    sb_raw(sb, "<br>");
  }
  if (report && !saved) {
    sb_raw(sb, "<p><b><font color=#C00000>");
    sb_add(sb, br->debug ? "Ta strona nie zostala zapisana - wczytaj ja ponownie i jeszcze raz wybierz \"Zglos problem "
                           "ze strona\"."
                         : "Bez dziennika diagnostycznego zgloszenie nie zawiera samej strony (HTML, CSS, uklad).");
    sb_raw(sb, "</font></b> <b><a href=\"about:paste-dbg?");
    sb_pct(sb, page);
    sb_raw(sb, "\">");
    sb_add(sb, br->debug ? "[ Wczytaj strone ponownie ]" : "[ Wlacz dziennik i wczytaj strone ponownie ]");
    sb_raw(sb, "</a></b></p>");
  }
  sb_raw(sb, "<p>");
  sb_add(sb, "Pliki tekstowe do dolaczenia (sciezki oddzielone spacja, np. S:Startup-Sequence S:User-Startup):");
  sb_raw(sb, "<br><textarea name=files rows=3 cols=72></textarea> <b><a href=\"about:paste-pick\">");
  sb_add(sb, "[ Wybierz pliki... ]");
  sb_raw(sb, "</a></b></p><input type=submit value=\"");
  sb_esc(sb, TR("Wyslij i pokaz link"));
  sb_raw(sb, "\"></form></td></tr></table>");
}

// Takes over br->post_body: the pointer is cleared at once, and each way out releases the form
// with zone_free and its values with free.
int paste_send(Browser* br, Tab* tab) {
  char* form = br->post_body;
  br->post_body = nullptr;
  char* text = form ? form_val(form, "text") : nullptr;
  char* files = form ? form_val(form, "files") : nullptr;
  size_t cap = (text ? strlen(text) : 0) + 256;
  // Every source is counted at its largest, with 300 bytes for each header. Without text the sum
  // is 256 + 444168 for the logs + 526688 for eight files + 64, or 971176 bytes.
  for (const PasteLog& l : kLogs) cap += l.cap + (l.old_file ? 24576 : 0) + 300;
  cap += size_t(kMaxFiles) * (kFileCap + 300) + 64;
  char* buf = static_cast<char*>(malloc(cap));
  if (!buf) {
    free(text);
    free(files);
    zone_free(form);
    go_err(br, tab, TR("Za malo pamieci"));
    return 0;
  }
  size_t len = 0;
  buf[0] = 0;
  if (text && text[0]) {
    len = strlen(text);
    memcpy(buf, text, len + 1);
  }
  for (const PasteLog& l : kLogs) {
    // A form does not send an unticked box, so null means not chosen. The results of paste_file
    // are ignored here: a missing log leaves no note, unlike a missing named file.
    char* on = form ? form_val(form, l.field) : nullptr;
    if (on) {
      paste_file(buf, &len, cap, l.file, l.cap, l.head);
      if (l.old_file) paste_file(buf, &len, cap, l.old_file, 24576, 0);
    }
    free(on);
  }
  // At most eight names, split at spaces, line ends, commas or semicolons; a name in quotes may hold spaces.
  const char* p = files ? files : "";
  for (int n = 0; n < kMaxFiles;) {
    while (*p && strchr(" \n\r,;\t", *p)) p++;
    if (!*p) break;
    char name[256];
    size_t k = 0;
    if (*p == '"') {
      for (p++; *p && *p != '"'; p++)
        if (k + 1 < sizeof name) name[k++] = *p;
      if (*p == '"') p++;
    } else {
      // *p is tested first because strchr also finds the terminator of its list. Characters beyond
      // 255 are dropped but still read past, so p reaches the separator.
      for (; *p && !strchr(" \n\r,;\t", *p); p++)
        if (k + 1 < sizeof name) name[k++] = *p;
    }
    name[k] = 0;
    // An empty pair of quotes does not use up one of the eight places; private, unreadable and
    // binary files do.
    if (!k) continue;
    n++;
    if (private_file(name)) {
      add_note(buf, &len, cap, name, TR("plik prywatny - pominiety"));
      continue;
    }
    // Taken before the header is appended, so a rejected file leaves together with its header.
    const size_t at = len;
    if (!paste_file(buf, &len, cap, name, kFileCap, 0)) {
      add_note(buf, &len, cap, name, TR("nie moge otworzyc pliku"));
      continue;
    }
    int nul = 0;
    for (size_t i = at; i < len; i++) nul += buf[i] == 0;
    // Four zero bytes are tolerated; the fifth makes the file count as binary.
    if (nul > 4) {
      len = at;
      buf[len] = 0;
      add_note(buf, &len, cap, name, TR("plik binarny - pominiety"));
    }
  }
  free(text);
  free(files);
  zone_free(form);
  if (!len) {
    free(buf);
    go_err(br, tab, TR("Pusto - wpisz tekst albo zaznacz dziennik"));
    return 0;
  }
  char head[40];
  const int hn = snprintf(head, sizeof head, "Korvane %s\n", BR_VERSION);
  char* all = static_cast<char*>(malloc(len + size_t(hn) + 1));
  int ok = 0;
  char err[400] = "";
  if (all) {
    memcpy(all, head, size_t(hn));
    // Copied and sent by length, because the files may bring zero bytes at which a string copy
    // would stop.
    memcpy(all + hn, buf, len);
    all[size_t(hn) + len] = 0;
    ok = paste_upload(br, all, size_t(hn) + len, err, sizeof err);
    free(all);
  } else {
    snprintf(err, sizeof err, "%s", TR("Za malo pamieci"));
  }
  free(buf);
  if (ok) {
    status(br, "Wklejka: %s", paste_link);
    br->trusted = 1;
    br_navigate(br, tab, "about:paste?ok", 0);
    return 1;
  }
  char msg[600];
  snprintf(msg, sizeof msg, "%s %s", TR("Zaden serwis nie przyjal tekstu:"), err);
  go_err(br, tab, msg);
  return 0;
}
