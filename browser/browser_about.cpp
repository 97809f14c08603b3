// Generated pages: the string builder every built-in page is written with, the form routines that give the
// settings-like pages one look, and the dispatcher from an about: address to the routine that builds its page.
#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/about_int.h"
#include "browser/browser.h"

// Builds the HTML of the built-in pages in a caller's StrBuf of fixed size. Text is appended
// through put, which cuts what does not fit, so page code can write without checking for room; the
// sb_ routines over it choose between raw, translated and escaped text. Form tables are written in
// the order pf_begin, pf_sec, rows, pf_close, with pf_first carrying state from the table's start
// to its first section. about_capacity gives the buffer size for an address and about_page picks
// its builder, so a new page may need an entry in both.
uint8_t pf_first = 0;
// Read by lang_dir_cb for each file name it accepts: nonzero writes choices with the current
// language marked, zero writes plain links under another key. It must be set before
// lang_list_extra starts the scan, since the callback's data pointer carries only the StrBuf.
uint8_t lang_pf = 0;

namespace {

struct LangFlag {
  const char* code;
  const char* picture;
};
constexpr LangFlag kLangFlags[] = {
#include "browser/lang_flags.inc"
};

struct LangName {
  const char* code;
  const char* name;
};
// Names are ready HTML with entities for accented letters, so lang_opt writes them raw; escaping
// them would show the entity text itself. A code with no row here is shown as the bare code.
constexpr LangName kLangNames[] = {{"de", "Deutsch"},  {"fr", "Fran&ccedil;ais"}, {"it", "Italiano"},
                                   {"es", "Espa&ntilde;ol"}, {"cs", "Cestina"},   {"nl", "Nederlands"}};

constexpr const char* kZoneStates[] = {"aktywna", "w tle", "uspiona", "przypieta"};

struct TocRow {
  const char* anchor;
  const char* label;
};
// Each anchor has to equal one passed to pf_sec on the same page, or its link leads nowhere.
// Labels are translated when written, anchors are not.
constexpr TocRow kToc[] = {{"ogolne", "Ogolne"},   {"wyglad", "Wyglad"},           {"ekran", "Ekran"},
                           {"strony", "Szybkosc"}, {"cache", "Pamiec podreczna"}, {"prywatnosc", "Prywatnosc"},
                           {"system", "System"}};

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Keeps the buffer terminated and len below cap. With cap 8 and len 5, room is 2: two bytes go to
// indexes 5 and 6, the terminator to 7, and the rest is dropped without a signal. The first test
// also stops the subtraction from wrapping once the buffer is full.
void put(StrBuf* sb, const char* text, size_t n) {
  if (!sb || !sb->buf || sb->cap == 0 || sb->len + 1 >= sb->cap) return;
  const uint64_t room = sb->cap - sb->len - 1;
  if (n > room) n = size_t(room);
  memcpy(sb->buf + sb->len, text, n);
  sb->len += n;
  sb->buf[sb->len] = 0;
}

// The entity of one of the four HTML characters, or null.
const char* entity(unsigned char c) {
  switch (c) {
    case '"': return "&quot;";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    default: return nullptr;
  }
}

const char hexd[] = "0123456789ABCDEF";

bool alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

void sb_raw(StrBuf* sb, const char* text) {
  if (text) put(sb, text, strlen(text));
}

// Translates but does not escape, so the text may carry markup. Text from outside the program goes
// through sb_esc instead.
void sb_add(StrBuf* sb, const char* text) { sb_raw(sb, TR(text)); }

// For R&D the loop writes the run R and then the entity, and the last line writes the remaining
// run D.
void sb_esc(StrBuf* sb, const char* text) {
  if (!text) return;
  // Runs between the escaped characters go in whole; the entities go in raw, so no translation can undo them.
  const char* run = text;
  for (const char* p = text; *p; p++) {
    const char* e = entity((unsigned char)*p);
    if (!e) continue;
    put(sb, run, size_t(p - run));
    sb_raw(sb, e);
    run = p + 1;
  }
  sb_raw(sb, run);
}

// Takes text in a one-byte character set and writes UTF-8, escaping the HTML characters on the
// way. Bytes below 128 are the same in both encodings and skip the conversion.
void sb_esc_cs(StrBuf* sb, const char* text, int latin2) {
  if (!text) return;
  const char* end = text + strlen(text);
  for (const char* p = text; *p;) {
    const unsigned char c = (unsigned char)*p;
    if (c < 128) {
      const char* e = entity(c);
      if (e) sb_raw(sb, e);
      else put(sb, p, 1);
      p++;
      continue;
    }
    // cs_next moves p past the character it reads, which is why the loop header has no step of its
    // own.
    const uint32_t cp = cs_next(latin2 ? CS_LATIN2 : CS_LATIN1, &p, end);
    char u[4];
    const size_t n = size_t(cs_utf8(cp, u));
    // A character is appended whole or not at all.
    if (sb && sb->len + n < sb->cap) put(sb, u, n);
    else break;
  }
}

// Percent-encodes for use inside a link but leaves slash and colon alone, so a whole address keeps
// its structure. A percent sign is encoded too, so text that is already encoded would be encoded
// twice.
void sb_pct(StrBuf* sb, const char* text) {
  if (!text) return;
  for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
    if (alnum(*p) || *p == '-' || *p == '.' || *p == '/' || *p == ':' || *p == '_') {
      put(sb, (const char*)p, 1);
    } else {
      // Three bytes and the terminator must fit, or the output ends here: with cap 10, len 6 still
      // passes and len 7 stops. This keeps put from cutting a sequence in half.
      if (!sb || sb->len + 3 >= sb->cap) break;
      const char e[3] = {'%', hexd[*p >> 4], hexd[*p & 15]};
      put(sb, e, 3);
    }
  }
}

// Unlike sb_pct this encodes slash and colon as well, so the result can stand as a single value in
// a query. A space, 0x20, becomes %20 and not a plus sign.
void url_enc(const char* text, char* out, size_t size) {
  if (!out || !size) return;
  size_t o = 0;
  // One step writes at most three bytes, so starting it with five or more left always leaves room
  // for the terminator. A size below 5 therefore yields an empty string.
  for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p && size - o >= 5; p++) {
    if (alnum(*p) || *p == '-' || *p == '.' || *p == '_' || *p == '~') {
      out[o++] = char(*p);
    } else {
      out[o++] = '%';
      out[o++] = hexd[*p >> 4];
      out[o++] = hexd[*p & 15];
    }
  }
  out[o] = 0;
}

// The translated title is used twice, as the document title and as the heading; the subtitle goes
// in untranslated. Neither is escaped here.
void pf_title(StrBuf* sb, const char* title, const char* subtitle) {
  char t[400];
  const char* tt = TR(title);
  snprintf(t, sizeof t,
           "<title>%s</title><table width=100%% cellpadding=8 cellspacing=0><tr><td bgcolor=#0060DF><font "
           "color=#FFFFFF size=+2><b>%s</b></font> &nbsp; <font color=#FFFFFF>%s</font></td></tr></table>",
           tt, tt, subtitle ? subtitle : "");
  sb_raw(sb, t);
}

// The empty first row sets the column widths: in a fixed table layout the first row decides them,
// so later rows spanning both columns cannot shift the 42 to 58 split.
void pf_begin(StrBuf* sb) {
  pf_first = 1;
  sb_raw(sb,
         "<table width=100% cellpadding=5 cellspacing=0 style=\"table-layout:fixed\"><tr><td width=42%></td>"
         "<td width=58%></td></tr>");
}

void pf_sec(StrBuf* sb, const char* anchor, const char* title) {
  // The spacer separates a section from the one before it, so the first section after pf_begin
  // goes without.
  if (!pf_first) sb_raw(sb, "<tr><td colspan=2>&nbsp;</td></tr>");
  char t[240];
  snprintf(t, sizeof t, "<tr><td colspan=2 bgcolor=#E3E3E8><a name=\"%s\"></a><b>%s</b></td></tr>",
           anchor ? anchor : "", TR(title));
  sb_raw(sb, t);
  pf_first = 0;
}

// Leaves the value cell open: the caller writes its content and then calls pf_rowend.
void pf_row(StrBuf* sb, const char* label) {
  sb_raw(sb, "<tr><td valign=top>");
  sb_add(sb, label);
  sb_raw(sb, "</td><td valign=top>");
}

void pf_rowend(StrBuf* sb) { sb_raw(sb, "</td></tr>"); }

void pf_hint(StrBuf* sb, const char* text) {
  sb_raw(sb, "<tr><td colspan=2><font color=#5B5B66><small>");
  sb_add(sb, text);
  sb_raw(sb, "</small></font></td></tr>");
}

void pf_close(StrBuf* sb) { sb_raw(sb, "</table>"); }

void pf_chn(StrBuf* sb, int selected, const char* link, const char* label) {
  char l[100];
  size_t o = 0;
  // Spaces become no-break entities so that a choice is not split across lines. An entity adds six
  // bytes, so from the last allowed offset, 88, the text ends at 94 and the terminator still fits
  // in 100.
  for (const char* p = label ? label : ""; *p && o < 89; p++) {
    if (*p == ' ') {
      memcpy(l + o, "&nbsp;", 6);
      o += 6;
    } else {
      l[o++] = *p;
    }
  }
  l[o] = 0;
  char t[300];
  if (selected) snprintf(t, sizeof t, "<b>[ %s ]</b> ", l);
  else snprintf(t, sizeof t, "&nbsp;&nbsp;<a href=\"%s\">%s</a>&nbsp;&nbsp; ", link ? link : "", l);
  sb_raw(sb, t);
}

// Translation comes before pf_chn, which would otherwise pass TR a label with its spaces already
// replaced. Call pf_chn directly for labels that must not be translated.
void pf_ch(StrBuf* sb, int selected, const char* link, const char* label) { pf_chn(sb, selected, link, TR(label)); }

// The current value is shown as plain marked text and the other one as a link that sets the key to
// 1 or 0. Any nonzero value counts as yes.
void pf_yn(StrBuf* sb, const char* label, const char* key, int value) {
  char on[160], off[160];
  snprintf(on, sizeof on, "about:set?%s=1", key);
  snprintf(off, sizeof off, "about:set?%s=0", key);
  pf_row(sb, label);
  pf_ch(sb, value != 0, on, "TAK");
  pf_ch(sb, value == 0, off, "NIE");
  pf_rowend(sb);
}

void pf_toc(StrBuf* sb) {
  sb_raw(sb, "<table width=100% cellpadding=6 cellspacing=0><tr><td bgcolor=#F0F0F4>");
  for (size_t i = 0; i < sizeof kToc / sizeof kToc[0]; i++) {
    if (i) sb_raw(sb, " | ");
    sb_raw(sb, "<a href=\"#");
    sb_raw(sb, kToc[i].anchor);
    sb_raw(sb, "\">");
    sb_add(sb, kToc[i].label);
    sb_raw(sb, "</a>");
  }
  sb_raw(sb, "</td></tr></table>");
}

void mem_cell(StrBuf* sb, const ZoneStats* zs) {
  const unsigned long used = (unsigned long)(zs->used >> 10), limit = (unsigned long)(zs->limit >> 10),
                      peak = (unsigned long)(zs->peak >> 10);
  // A zone without a limit gets an empty bar instead of a division by zero. Usage over the limit
  // is held at 100 so the bar stays inside its frame.
  unsigned long pct = limit ? used * 100 / limit : 0;
  if (pct > 100) pct = 100;
  // Keeps a sliver visible for small use: 20 KB of 4096 KB divides to 0 and is drawn as 1 percent.
  if (pct < 1 && used > 0 && limit) pct = 1;
  char t[300];
  snprintf(t, sizeof t,
           "<div style=\"height:6px;background:#E3E3E8;margin:3px 0\"><div style=\"height:6px;width:%lu%%;"
           "background:%s\"></div></div>",
           pct, pct >= 90 ? "#D70022" : "#0060DF");
  sb_raw(sb, t);
  // The small and font elements opened here stay open so the optional refusal counts share the
  // grey style; the last line closes them. A translation must keep the four conversions in this
  // order. The remainder keeps the state index inside the table of four words.
  snprintf(t, sizeof t, TR("<small><b>%lu KB</b> z %lu KB &nbsp; <font color=#5B5B66>szczyt %lu KB, %s"), used,
           limit, peak, TR(kZoneStates[uint32_t(zs->state) % 4]));
  sb_raw(sb, t);
  if (zs->failures || zs->unloads) {
    snprintf(t, sizeof t, TR(", odmow %lu, uspien %lu"), (unsigned long)zs->failures, (unsigned long)zs->unloads);
    sb_raw(sb, t);
  }
  sb_raw(sb, "</font></small>");
}

// With mark set, the language in use is shown in brackets without a link and the others get
// spacing; without it each call writes a plain link. A language with no flag simply has no
// picture.
void lang_opt(StrBuf* sb, const char* code, const char* name, const char* key, int mark) {
  char img[600] = "";
  for (const LangFlag& f : kLangFlags)
    if (strcmp(f.code, code) == 0)
      snprintf(img, sizeof img,
               "<img src=\"%s\" width=18 height=12 border=0 alt=\"\" style=\"margin-right:5px;"
               "vertical-align:middle\">",
               f.picture);
  char t[900];
  if (mark && strcmp(code, lang_get()) == 0)
    snprintf(t, sizeof t, "<b>[&nbsp;%s%s ]</b> ", img, name);
  else
    snprintf(t, sizeof t, "&nbsp;&nbsp;<a href=\"about:set?%s=%s\">%s%s</a>%s", key, code, img, name,
             mark ? "&nbsp;&nbsp; " : "");
  sb_raw(sb, t);
}

void lang_list_extra(StrBuf* sb) { plat_dir_scan("PROGDIR:Languages", lang_dir_cb, sb); }

void lang_dir_cb(const char* name, int64_t, uint64_t, void* data) {
  StrBuf* sb = static_cast<StrBuf*>(data);
  const size_t n = strlen(name);
  // The length limits allow a stem of 1 to 8 characters before the extension: de.txt has length 6
  // and gives de. The comparison is case-sensitive, so DE.TXT is passed over.
  if (n < 5 || n > 12 || strcmp(name + n - 4, ".txt") != 0) return;
  char code[16];
  snprintf(code, sizeof code, "%.*s", int(n - 4), name);
  // template.txt has exactly 12 characters and would pass the length test, so it is named here.
  if (strcmp(code, "en") == 0 || strcmp(code, "pl") == 0 || strcmp(code, "template") == 0) return;
  // The stem goes into a link and the page: only a plain code is offered.
  for (const char* p = code; *p; p++)
    if (!alnum((unsigned char)*p) && *p != '-' && *p != '_') return;
  const char* shown = code;
  for (const LangName& l : kLangNames)
    if (strcmp(l.code, code) == 0) shown = l.name;
  if (lang_pf) {
    lang_opt(sb, code, shown, "lang", 1);
  } else {
    sb_raw(sb, " &nbsp; | &nbsp; ");
    lang_opt(sb, code, shown, "langh", 0);
  }
}

// The rule is escaped because it is shown as text, while the link carries only its index; that
// index must still mean the same rule when the link is followed.
void unhide_row(int index, const char* rule, StrBuf* sb) {
  sb_raw(sb, "<tr><td valign=top><small>");
  sb_esc(sb, rule);
  char t[120];
  snprintf(t, sizeof t, "</small></td><td valign=top><a href=\"about:set?popt_adblock_unhide=%d#ukryte\">", index);
  sb_raw(sb, t);
  sb_add(sb, "Przywroc");
  sb_raw(sb, "</a></td></tr>");
}

// Sizes are in bytes and include the terminator put keeps. Most tests compare the whole address,
// so url must be non-null and come without a fragment to get its intended size.
uint64_t about_capacity(const char* url) {
  if (starts(url, "about:history")) return 98304;
  // Every bookmark of a full 64 KB file with its links, escaped: a list that showed only its first rows would hide
  // the user's own bookmarks.
  if (strcmp(url, "about:bookmarks") == 0) return 524288;
  // A full themes folder with names that grow when escaped passes 32 KB on the settings page, and a full list of
  // script sites 16 KB on the script add-on's page.
  if (starts(url, "about:themes") || strcmp(url, "about:update") == 0 || starts(url, "about:preferences") ||
      starts(url, "about:addon?id="))
    return 65536;
  // Twenty tiles, the message, the weather and six feeds of five items, every text escaped at its longest.
  if (strcmp(url, "about:home") == 0 || strcmp(url, "about:newtab") == 0 || strcmp(url, "about:home?edit") == 0)
    return 262144;
  // This short prefix also matches about:preferences, so it must stay below the test that gives
  // that page 65536.
  if (starts(url, "about:pref") || strcmp(url, "about:openfm") == 0 || strcmp(url, "about:selftest") == 0)
    return 32768;
  return 16384;
}

// Returns 1 or the builder's own result when an address matches, and 0 when none does. Query
// pointers handed to the builders point into the local url copy and die with this call, so a
// builder that keeps one must copy it.
int about_page(Browser* br, const char* url_in, StrBuf* sb, Tab* cur) {
  char url[BR_URL];
  snprintf(url, sizeof url, "%s", url_in ? url_in : "");
  url[strcspn(url, "#")] = 0;
  // Rows whose pages are not built yet fall through to the unknown page.
  if (about_misc_page(br, url, sb, cur)) return 1;
  if (strcmp(url, "about:radio") == 0 || starts(url, "about:radio?")) {
    // The name is 11 characters long, so index 11 holds either the terminator or the question
    // mark, and the query starts at 12. The other offsets below are counted the same way.
    radio_page(br, sb, url[11] ? url + 12 : nullptr, nullptr);
    return 1;
  }
  if (starts(url, "about:bookmarks?edit=")) return about_bm_edit(br, url + 21, sb);
  if (strcmp(url, "about:bookmarks") == 0) return about_bookmarks(br, sb);
  if (strcmp(url, "about:home") == 0 || strcmp(url, "about:newtab") == 0) return home_page(br, sb, 0);
  if (strcmp(url, "about:home?edit") == 0) return home_page(br, sb, 1);
  if (strcmp(url, "about:passwords") == 0) return about_passwords(br, sb);
  // The check of the next character keeps a longer name that merely begins with about:history from
  // being taken for this page.
  if (starts(url, "about:history") && (url[13] == 0 || url[13] == '?'))
    return about_history(br, url[13] ? url + 14 : "", sb);
  if (strcmp(url, "about:downloads") == 0) return about_downloads(br, sb);
  // Must precede the general add-on test below, which would match this address too and pass paste
  // on as an ordinary id.
  if (strcmp(url, "about:addon?id=paste") == 0) {
    paste_page(br, sb, nullptr);
    return 1;
  }
  if (strcmp(url, "about:paste") == 0 || starts(url, "about:paste?")) {
    paste_page(br, sb, url[11] ? url + 12 : nullptr);
    return 1;
  }
  if (strcmp(url, "about:selftest") == 0) {
    selftest_page(br, sb);
    return 1;
  }
  if (strcmp(url, "about:preferences") == 0) return about_preferences(br, sb);
  if (strcmp(url, "about:addons") == 0) return about_addons(br, sb);
  if (starts(url, "about:addon?id=")) return about_addon(br, url + 15, sb);
  if (starts(url, "about:themes") && (url[12] == 0 || url[12] == '?')) {
    about_themes(br, url[12] ? url + 13 : "", sb);
    return 1;
  }
  return 0;
}
