// Context menus: the fixed tables of rows, the page's own drop-down menus and the hidden bookmarks, drawing and hit
// testing, which rows can be chosen and what some of them say, and what each row does.
#include <proto/graphics.h>
#include <proto/intuition.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "net/download.h"
#include "ui/ui_int.h"

// Holds one context menu at a time as global state: which table of rows it shows (ctx_kind), what
// it was opened on (ctx_idx) and its rectangle (cx0, cy0, cx1, cy1). open_ctx() sets these,
// measures the rows and draws them; ctx_row_at() and ctx_hover_move() turn mouse positions into
// rows, and ctx_action() runs a row. Drawing, hit testing, enabling and running all fetch the rows
// through ctx_items(), so a row index means the same in each. The things a row acts on, such as
// ctx_url, ctx_imgp and ctx_el, have to be set before it is run.
const ElementPath* ctx_el;
PageImage* ctx_imgp;
char ctx_url[1536];
// ctx_idx counts in the list that belongs to ctx_kind: tabs for kind 5, bookmarks for kind 8,
// downloads for the default table. ctx_hover is -1 when no row is lit. ctx_bm and ctx_js are taken
// once in open_ctx().
int ctx_kind, ctx_idx, ctx_hover = -1, ctx_bm, ctx_js;
CtxRow ctx_doc[CTX_DOC_MAX];
int nctx_doc;
// Chooses how a row of ctx_doc is opened: 1 for the hidden bookmarks, 0 for the entries of a
// page's menu.
int ctx_doc_user;
// Runs parallel to ctx_doc: the row with action 1000 + k opens entry k.
char ctx_doc_url[CTX_DOC_MAX][1536];

namespace {

// Shares the number space of the actions, so no real row may use 27.
constexpr int kSep = 27;

// In these tables the number, not the position, decides what a row does, and the same number means
// the same action in each table. A new number needs a case in ctx_action(), and one in
// ctx_enabled() unless the row can always be chosen. Numbers from 1000 up belong to the rows of
// ctx_doc.
constexpr CtxRow ctx_img[] = {{"Otworz obrazek w nowej karcie", 5}, {"", kSep}, {"Zapisz obrazek", 6},
                              {"Kopiuj adres obrazka", 7}, {"", kSep}, {"Zrzut fragmentu...", 38},
                              {"Zablokuj element...", 26}};
constexpr CtxRow ctx_link[] = {{"Otworz odnosnik w nowej karcie", 8}, {"", kSep}, {"Zapisz odnosnik", 9},
                               {"Kopiuj adres odnosnika", 10}, {"", kSep}, {"Zrzut fragmentu...", 38},
                               {"Zablokuj element...", 26}};
// The debug table is the page table with one more row at its end.
constexpr CtxRow ctx_page_dbg[] = {{"Kopiuj", 34},
                                   {"Zaznacz wszystko", 35},
                                   {"", kSep},
                                   {"Wstecz", 11},
                                   {"Dalej", 12},
                                   {"Odswiez", 13},
                                   {"", kSep},
                                   {"Dodaj do zakladek", 21},
                                   {"Pokaz zrodlo strony", 25},
                                   {"Przetlumacz strone", 36},
                                   {"Przetlumacz zaznaczenie", 37},
                                   {"", kSep},
                                   {"Zrzut fragmentu...", 38},
                                   {"Zablokuj element...", 26},
                                   {"", kSep},
                                   {"JavaScript na tej stronie: wlacz", 40},
                                   {"Zglos problem ze strona", 39}};
constexpr CtxRow ctx_urlbar[] = {
    {"Kopiuj", 14}, {"Wklej", 15}, {"Wklej i przejdz", 16}, {"", kSep}, {"Zaznacz wszystko", 17}};
constexpr CtxRow ctx_tab[] = {{"Nowa karta", 18},        {"Odswiez karte", 19},      {"Duplikuj karte", 20},
                              {"", kSep},                {"Dodaj do zakladek", 21},  {"Kopiuj adres", 22},
                              {"", kSep},                {"Zamknij karte", 23},      {"Zamknij inne karty", 24},
                              {"", kSep},                {"Pokaz pasek zakladek", 28}};
constexpr CtxRow ctx_strip[] = {{"Nowa karta", 18}, {"", kSep}, {"Pokaz pasek zakladek", 28}, {"Ustawienia", 29}};
constexpr CtxRow ctx_bmitem[] = {{"Otworz", 30},     {"Otworz w nowej karcie", 31}, {"", kSep},
                                 {"Zmien nazwe", 32}, {"Usun z zakladek", 33},       {"", kSep},
                                 {"Pokaz pasek zakladek", 28}, {"Ustawienia", 29}};
// The first row has no text of its own: ctx_label() fills in the site, and ctx_enabled() refuses
// it, so it serves as a heading.
constexpr CtxRow ctx_site[] = {{"", 43},
                               {"", kSep},
                               {"Wyczysc pamiec podreczna tej strony", 44},
                               {"Usun ciasteczka tej strony", 45},
                               {"", kSep},
                               {"JavaScript na tej stronie: wlacz", 40},
                               {"", kSep},
                               {"Ustawienia", 29}};
constexpr CtxRow ctx_dl[] = {{"Wznow pobieranie", 41}, {"Wstrzymaj", 42},          {"Pokaz w folderze", 0},
                             {"Przejdz do strony pobierania", 1}, {"", kSep}, {"Usun plik z dysku", 2},
                             {"Usun z historii", 3}, {"Wyczysc liste", 4}};

// Labels computed for the site heading and the cookie row.
char lbl80[80];
// Overwritten by the next ctx_label() call for the same kind of row, so a returned label must be
// used before asking again.
char lbl120[120];
// Rows of ctx_doc point into this storage, which is why it outlives the functions that fill it.
char doc_lbl[CTX_DOC_MAX][128];

// The row count comes from the array's type, so a table can grow without a count to keep in step.
template <size_t N>
const CtxRow* rows(const CtxRow (&t)[N], int* n) {
  *n = int(N);
  return t;
}

Tab* cur() { return br_cur(&br); }

// Also called while other menus are open, when ctx_idx may be a tab or bookmark index. The record
// then has nothing to do with the menu, so only the download rows may use it.
Download* ctx_dl_rec() {
  return ctx_idx >= 0 && ctx_idx < br.dl.dl_count ? br.dl.downloads[ctx_idx] : nullptr;
}

// Accepts null and ignores the case of the scheme. about() below does neither, so its callers must
// pass a real string.
bool web(const char* url) {
  return url && (!strncasecmp(url, "http://", 7) || !strncasecmp(url, "https://", 8));
}

bool about(const char* url) { return !strncmp(url, "about:", 6); }

bool has_sel(Tab* t) {
  int32_t a = 0, b = 0, c = 0, d = 0;
  return t && br_sel_range(t, &a, &b, &c, &d);
}

void status_set(const char* text) {
  snprintf(status_msg, sizeof status_msg, "%.*s", int(sizeof status_msg - 1), text);
  hover_href[0] = 0;
  draw_status();
}

// TextLength measures with the RastPort's current font, so the font has to be selected first.
int32_t text_w(const char* s) {
  uifont();
  return int32_t(TextLength(rp, reinterpret_cast<CONST_STRPTR>(s), ULONG(strlen(s))));
}

// The one source of row heights for layout, drawing and hit testing. With ui_fh at 8 a text row is
// 16 pixels high and a separator 7.
int32_t row_h(const CtxRow& r) { return r.action == kSep ? 7 : ui_fh + 8; }

// The wider of a row's two label texts, for the rows whose label flips.
int32_t label_w(const CtxRow& r) {
  // These texts must match the flipped ones in ctx_label(). Measuring both gives the menu the same
  // width in either state.
  const char* alt = r.action == 28 ? "Ukryj pasek zakladek"
                    : r.action == 40 ? "JavaScript na tej stronie: wylacz"
                    : r.action == 21 ? "Usun z zakladek"
                                     : nullptr;
  const int32_t w = text_w(ctx_label(r));
  return alt ? std::max(w, text_w(TR(alt))) : w;
}

// A cut address would be another page: one that does not fit is not opened.
bool copy_url(char (&copy)[1536], const char* url) {
  const size_t n = strlen(url);
  if (n >= sizeof copy) return false;
  memcpy(copy, url, n + 1);
  return true;
}

// Passes on a local copy, since url may point into a tab or menu buffer that opening a page can
// change. An address of 1536 bytes or more, counting its end, is ignored without a message.
void new_tab_on(const char* url) {
  char copy[1536];
  if (!copy_url(copy, url)) return;
  bracketed([&] { br_new_tab(&br, copy); });
}

void navigate(Tab* t, const char* url) {
  char copy[1536];
  if (!t || !copy_url(copy, url)) return;
  bracketed([&] { br_navigate(&br, t, copy, 1); });
}

// The downloads panel opened after a download was started.
void show_downloads() {
  panel = 2;
  after_load();
}

// Compares just the 15 characters of "about:bookmarks", so the page is also reloaded when it is
// open with ?edit= behind it.
void reload_if_bookmarks() {
  Tab* t = cur();
  if (t && !strncmp(t->url, "about:bookmarks", 15)) reload_bracketed(t);
}

// Each turn of the loop offers one element. Answer 2 moves to its parent and asks again, but only
// where there is a parent; answer 1 writes the rule, and any other answer leaves without a change.
void block_element() {
  Tab* t = cur();
  const ElementPath* el = ctx_el;
  while (t && el && el->sel) {
    char text[700];
    snprintf(text, sizeof text,
             TR("Ukryc ten element na tej stronie?\n\n%.300s\n\nWyzej - wiekszy element, ktory go zawiera."), el->sel);
    const int b = ask(TR("Zablokuj element"), "%s", el->parent ? TR("Ukryj|Wyzej|Anuluj") : TR("Ukryj|Anuluj"), text);
    if (b == 2 && el->parent) {
      el = el->parent;
      continue;
    }
    if (b != 1) return;
    char rule[300];
    // The selector is copied out before the reload, and ctx_el is cleared, so nothing afterwards
    // reads the element path of the page being replaced.
    snprintf(rule, sizeof rule, "%s", el->sel);
    ctx_el = nullptr;
    char msg[160];
    if (br_block_element(t, rule)) {
      reload_bracketed(t);
      snprintf(msg, sizeof msg, TR("Zablokowano: %.200s (Filters/custom.txt)"), rule);
    } else {
      snprintf(msg, sizeof msg, "%s", TR("Nie moge zapisac reguly do Filters/custom.txt"));
    }
    status_set(msg);
    return;
  }
}

// An empty clipboard leaves the field and its selection as they were, but with go_after set the
// text already there is still submitted.
void paste_into_url(int go_after) {
  url_focus_on();
  char text[1536];
  if (paste_clip(text, sizeof text) > 0) {
    // A fully selected field is emptied first, with cursor, scroll offset and selection reset, so
    // that the paste replaces the text instead of being inserted into it.
    if (url_selall) {
      url_edit[0] = 0;
      url_cur = 0;
      url_off = 0;
      url_selall = 0;
      url_sa = -1;
    }
    insert_text(url_edit, sizeof url_edit, &url_cur, text);
  }
  if (go_after && url_edit[0]) url_key(13);
  else draw_url();
}

// Allowing scripts for one site also switches the whole "js" feature on if it was off. Forbidding
// them records -1 for the site alone and leaves the feature on. Preferences are saved before the
// page is loaded again.
void js_toggle(Tab* t) {
  if (!t) return;
  char url[1536];
  snprintf(url, sizeof url, "%s", t->url);
  if (!plug_js_allowed(url)) {
    plug_js_site_set(url, 1);
    if (SiteFeature* f = plug_find("js"); f && !f->on) f->on = 1;
  } else {
    plug_js_site_set(url, -1);
  }
  br_prefs_save(&br);
  reload_bracketed(t);
}

// "about:bookmarks?edit=" and the address with every byte but ASCII letters and digits as %XX (596 bytes at most).
void bm_edit_addr(const char* url, char* out, size_t size) {
  size = std::min<size_t>(size, 597);
  int n = snprintf(out, size, "about:bookmarks?edit=");
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p && size_t(n) + 4 <= size; p++) {
    const bool plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
    n += plain ? snprintf(out + n, size - size_t(n), "%c", *p) : snprintf(out + n, size - size_t(n), "%%%02X", *p);
  }
}

void open_kind6(int32_t x, int32_t y) {
  if (nctx_doc > 0) open_ctx(6, 0, x, y);
}

}  // namespace

// The tab a menu is about: for a tab's own menu the one it was opened on, which need not be the
// current one, and otherwise the current tab. Null when the index is no longer in range.
Tab* ctx_tabp() {
  if (ctx_kind == 5) return ctx_idx >= 0 && ctx_idx < br.tab_count ? br.tabs[ctx_idx] : nullptr;
  return cur();
}

const CtxRow* ctx_items(int* n) {
  switch (ctx_kind) {
    case 1: return rows(ctx_img, n);
    case 2: return rows(ctx_link, n);
    case 3: {
      const CtxRow* r = rows(ctx_page_dbg, n);
      // Without debug the count drops from 17 to 16 and hides the last row, so the debug row must
      // stay at the end of the table.
      if (!br.debug) (*n)--;
      return r;
    }
    case 4: return rows(ctx_urlbar, n);
    case 5: return rows(ctx_tab, n);
    case 6:
      *n = nctx_doc;
      return ctx_doc;
    case 7: return rows(ctx_strip, n);
    case 8: return rows(ctx_bmitem, n);
    case 9: return rows(ctx_site, n);
    default: return rows(ctx_dl, n);
  }
}

const char* ctx_label(const CtxRow& r) {
  // Texts from a page or a bookmark are returned as they stand, without TR.
  if (r.action >= 1000) return r.label;
  switch (r.action) {
    case 21: return TR(ctx_bm ? "Usun z zakladek" : r.label);
    case 40: return TR(ctx_js ? "JavaScript na tej stronie: wylacz" : r.label);
    case 28: return TR(br.bmbar ? "Ukryj pasek zakladek" : r.label);
    // With 3 cookies the label ends in "(3)". With none it stays plain, and ctx_enabled() turns
    // the row off.
    case 45: {
      Tab* t = cur();
      const int n = t ? br_site_cookies(t) : 0;
      if (!n) return TR(r.label);
      snprintf(lbl120, sizeof lbl120, "%s (%d)", TR(r.label), n);
      return lbl120;
    }
    case 43: {
      Tab* t = cur();
      lbl80[0] = 0;
      if (t && !br_site_base(t->url, lbl80, sizeof lbl80)) lbl80[0] = 0;
      return lbl80;
    }
    default: return TR(r.label);
  }
}

// Separators, the site heading and indexes outside the table give 0, and an action without a case
// here gives 1. Rows about a tab's address look at mt, the tab the menu belongs to; those about
// the shown page look at t.
int ctx_enabled(int i) {
  int n = 0;
  const CtxRow* items = ctx_items(&n);
  if (i < 0 || i >= n) return 0;
  const int a = items[i].action;
  Download* d = ctx_dl_rec();
  Tab* t = cur();
  Tab* mt = ctx_tabp();
  // Never null, so the address tests below work without a tab too: an empty address fails them.
  const char* murl = mt ? mt->url : "";
  switch (a) {
    case 0:
    case 2: return d && d->state == 1;
    case 1: return d && d->referer && d->referer[0];
    case 3: return d != nullptr;
    case 4:
      for (int k = 0; k < br.dl.dl_count; k++)
        if (br.dl.downloads[k] && br.dl.downloads[k]->state != 0) return 1;
      return 0;
    case 11: return t && t->back_index > 0;
    // With three entries in the history and back_index 1 both directions are open; at back_index 2
    // the test is 3 > 3, so forward is off.
    case 12: return t && t->back_count > t->back_index + 1;
    case 21: return murl[0] && !about(murl);
    case 22: return murl[0] != 0;
    case 24: return br.tab_count > 1;
    case 25: return web(murl);
    case 26: return ctx_el && plug_on("adblock");
    case 34: return has_sel(t);
    case 35: {
      const Layout* l = t ? br_tab_layout(t) : nullptr;
      return l && l->nfrags > 0;
    }
    case 36: return plug_on("translate") && t && t->doc && !br_translated(t) && !about(t->url);
    case 37: return plug_on("translate") && t && t->doc && has_sel(t);
    case 38: return plug_on("shot") && t && t->doc;
    case 39: return t && t->doc && web(t->url);
    case 40: {
      const SiteFeature* f = plug_find("js");
      return web(murl) && f && f->ready;
    }
    // A download in state 0 with no request but a retry time set can be resumed at once. Row 42 is
    // then enabled as well, since it asks only for state 0.
    case 41: return d && (dl_can_resume(d) || (d->state == 0 && !d->req && d->retry_at));
    case 42: return d && d->state == 0;
    case 43: return 0;
    case 44: return t && cache_enabled() && web(t->url);
    case 45: return t && !t->priv && br_site_cookies(t) > 0;
    case kSep: return 0;
    default: return 1;
  }
}

// Adds up the heights of the rows above i, starting 4 pixels below the menu's top edge.
// ctx_row_at() walks the rows from the same start, and the two must agree or clicks land on the
// wrong row.
int32_t ctx_row_y(int i) {
  int n = 0;
  const CtxRow* items = ctx_items(&n);
  int32_t y = cy0 + 4;
  for (int k = 0; k < i && k < n; k++) y += row_h(items[k]);
  return y;
}

// Expects the font and draw mode to be set by the caller, as draw_ctx() and ctx_hover_move() do.
// An index of -1 draws nothing.
void draw_ctx_row(int i) {
  int n = 0;
  const CtxRow* items = ctx_items(&n);
  if (i < 0 || i >= n) return;
  const int32_t top = ctx_row_y(i);
  const int32_t bottom = top + row_h(items[i]) - 1;
  if (bottom > cy1 - 1) return;  // cut off by the window's edge
  if (items[i].action == kSep) {
    line(7, cx0 + 6, top + 3, cx1 - 6, top + 3);
    return;
  }
  // The background is painted anew each time, which is what removes the highlight when the pointer
  // leaves the row.
  box(1, cx0 + 1, top, cx1 - 1, bottom);
  const int on = ctx_enabled(i);
  if (on && i == ctx_hover) rbox(11, 1, cx0 + 3, top, cx1 - 3, bottom);
  const char* label = ctx_label(items[i]);
  const int len = int(strlen(label));
  // The text starts 12 pixels from the left edge and may run to 4 pixels from the right one, hence
  // the 16.
  text_at(on ? 4 : 10, cx0 + 12, top + ui_base + 4, label, fit(label, len, cx1 - cx0 - 16));
}

void draw_ctx() {
  if (!ctx_open) return;
  uifont();
  SetDrMd(rp, JAM1);
  box(7, cx0, cy0, cx1, cy1);
  // One pixel smaller on each side, so the first box stays visible as a frame.
  box(1, cx0 + 1, cy0 + 1, cx1 - 1, cy1 - 1);
  int n = 0;
  ctx_items(&n);
  for (int i = 0; i < n; i++) draw_ctx_row(i);
}

// Returns -1 for separators and disabled rows too, so a row found here can be both lit and run.
int ctx_row_at(int32_t x, int32_t y) {
  if (!ctx_open || x < cx0 || x > cx1 || y < cy0 || y > cy1) return -1;
  int n = 0;
  const CtxRow* items = ctx_items(&n);
  int32_t top = cy0 + 4;
  for (int i = 0; i < n; i++) {
    const int32_t h = row_h(items[i]);
    // A row that draw_ctx_row() leaves out at the bottom must not be hit either. With cy0 20, cy1
    // 60 and rows of 16 pixels, the third spans 56 to 71, which is past 59, so it gives -1.
    if (y >= top && y < top + h) return top + h - 1 <= cy1 - 1 && ctx_enabled(i) ? i : -1;
    top += h;
  }
  return -1;
}

void ctx_hover_move(int32_t x, int32_t y) {
  const int row = ctx_row_at(x, y);
  if (row == ctx_hover) return;
  const int old = ctx_hover;
  // Has to change before the two redraws, because draw_ctx_row() compares against it: the old row
  // then loses its highlight and the new one gets it.
  ctx_hover = row;
  uifont();
  SetDrMd(rp, JAM1);
  draw_ctx_row(old);
  draw_ctx_row(row);
}

// The order matters: ctx_tabp() and ctx_items() read the kind and index, and the labels measured
// below read ctx_bm and ctx_js. An empty table returns before the menu is marked open.
void open_ctx(int kind, int index, int32_t x, int32_t y) {
  ctx_kind = kind;
  ctx_idx = index;
  Tab* t = ctx_tabp();
  // Looked up only for kinds 3 and 5, whose tables hold the bookmark row.
  ctx_bm = t && (kind == 3 || kind == 5) ? br_bookmark_has(t->url) : 0;
  ctx_js = t ? plug_js_allowed(t->url) : 0;
  int n = 0;
  const CtxRow* items = ctx_items(&n);
  if (n <= 0) return;
  // The 8 is 4 pixels of margin above the rows and 4 below. The address bar's menu, four text rows
  // of 16 and a separator of 7, comes to 79.
  int32_t w = 0, h = 8;
  for (int i = 0; i < n; i++) {
    w = std::max(w, label_w(items[i]));
    h += row_h(items[i]);
  }
  w += 30;
  // Kept inside the window: moved left and up at its right and bottom edges, never past its left and top, and
  // cut at the bottom when taller than the window.
  w = std::min(w, R - L - 2);
  // With L 0, R 320, a width of 120 and a click at x 300, the menu starts at 198 and ends at 318.
  cx0 = std::max(L, std::min(x, R - 2 - w));
  cy0 = std::max(tab_y0, std::min(y, B - 2 - h));
  cx1 = cx0 + w;
  cy1 = std::min(cy0 + h, B - 2);
  ctx_hover = -1;
  ctx_open = 1;
  draw_ctx();
}

// Does nothing if the page has no such menu; the test for a negative number must come before the
// unsigned comparison. Entries beyond CTX_DOC_MAX are left out, and a missing label or address
// becomes an empty string.
void open_docmenu(int menu, int32_t x, int32_t y) {
  (void)x;
  (void)y;
  Tab* t = cur();
  Document* d = t ? t->doc : nullptr;
  if (!d || menu < 0 || uint32_t(menu) >= d->n_menus || !d->menus[menu]) return;
  const PageMenu* m = d->menus[menu];
  // Labels and addresses are copied into static arrays, so the open menu does not read the
  // document's memory.
  nctx_doc = 0;
  for (int k = 0; k < m->n && k < CTX_DOC_MAX; k++) {
    snprintf(doc_lbl[k], sizeof doc_lbl[k], "%s", m->label[k] ? m->label[k] : "");
    snprintf(ctx_doc_url[k], sizeof ctx_doc_url[k], "%s", m->href[k] ? m->href[k] : "");
    ctx_doc[k] = {doc_lbl[k], 1000 + k};
    nctx_doc++;
  }
  ctx_doc_user = 0;
  // Placed by the last recorded mouse position, 4 pixels below it, and not by the x and y passed
  // in.
  open_kind6(last_mx, last_my + 4);
}

// Lists the bookmarks from index first on, until they or the CTX_DOC_MAX places run out. One
// without a title shows its address.
void open_bm_more(int first, int32_t x, int32_t y) {
  nctx_doc = 0;
  for (int i = first; i < nbmb && nctx_doc < CTX_DOC_MAX; i++) {
    const int k = nctx_doc++;
    snprintf(doc_lbl[k], sizeof doc_lbl[k], "%s", bmb[i].title[0] ? bmb[i].title : bmb[i].url);
    snprintf(ctx_doc_url[k], sizeof ctx_doc_url[k], "%s", bmb[i].url);
    ctx_doc[k] = {doc_lbl[k], 1000 + k};
  }
  ctx_doc_user = 1;
  open_kind6(x, y);
}

// Does not ask ctx_enabled() again: callers are expected to pass a row found by ctx_row_at(). The
// cases still test their tab, record or index where they need one. The result is 1 except for
// closing a tab, which hands back what close_tab() returns.
int ctx_action(int i) {
  int n = 0;
  const CtxRow* items = ctx_items(&n);
  if (i < 0 || i >= n) return 1;
  const int a = items[i].action;
  Tab* t = cur();
  Tab* mt = ctx_tabp();
  Download* d = ctx_dl_rec();
  char buf[1600];
  switch (a) {
    case 0:
      if (d) open_dir(d->dir[0] ? d->dir : br.dl.dl_dir);
      break;
    case 1:
      if (d && d->referer) {
        panel = 0;
        snprintf(buf, 1536, "%s", d->referer);
        navigate(t, buf);
      }
      break;
    case 2:
      if (d && !dl_delete_file(&br.dl, ctx_idx)) {
        snprintf(buf, sizeof buf, TR("Nie moge usunac pliku:\n%s"), d->path);
        msg_box(TR("Pobrane pliki"), buf, "OK");
      }
      break;
    case 3:
      if (d) dl_remove(&br.dl, ctx_idx);
      break;
    case 4: dl_clear(&br.dl); break;
    case 5:
    case 8: new_tab_on(ctx_url); break;
    case 6: {
      const char* ref = t ? t->url : "";
      // Image bytes already in memory are saved directly; the address is fetched only when there
      // are none.
      if (ctx_imgp && ctx_imgp->data && ctx_imgp->data_len)
        dl_save_mem(&br.dl, ctx_url, ctx_imgp->data, ctx_imgp->data_len, ref);
      else {
        busy(1);
        dl_fetch(&br.dl, ctx_url, ref);
        uifont();
        busy(0);
      }
      show_downloads();
      break;
    }
    case 7:
    case 10: copy_clip(ctx_url); break;
    case 9:
      busy(1);
      dl_fetch(&br.dl, ctx_url, t ? t->url : "");
      uifont();
      busy(0);
      show_downloads();
      break;
    case 11:
    case 12:
      if (t) bracketed([&] { a == 11 ? br_back(&br, t) : br_forward(&br, t); });
      break;
    case 13:
      if (t) reload_bracketed(t);
      break;
    // While the address field has the focus its edited text is copied, which may differ from the
    // tab's address.
    case 14: copy_clip(url_focus ? url_edit : t ? t->url : ""); break;
    case 15:
    case 16: paste_into_url(a == 16); break;
    case 17:
      url_focus_on();
      url_selall = 1;
      draw_url();
      break;
    case 18: new_tab(); break;
    case 19:
      if (ctx_idx >= 0 && ctx_idx < br.tab_count) {
        // The tab must become current first, since cur() then picks the one to reload.
        switch_tab(ctx_idx);
        if (Tab* c = cur()) reload_bracketed(c);
      }
      break;
    case 20:
      if (mt && mt->url[0]) new_tab_on(mt->url);
      break;
    case 21:
      if (mt) {
        // Goes by the state found when the menu opened, so the action agrees with the label that
        // was shown.
        if (ctx_bm) br_bookmark_del(&br, mt->url);
        else br_bookmark_add(&br, mt);
        reload_if_bookmarks();
        draw_nav();
        if (br.bmbar) draw_bmbar();
      }
      break;
    case 22:
      if (mt) copy_clip(mt->url);
      break;
    case 23: return close_tab(ctx_idx);
    case 24:
      if (ctx_idx >= 0 && ctx_idx < br.tab_count) {
        // Runs from the last tab down, so that closing one cannot move those still to be visited.
        // With four tabs and ctx_idx 1 it closes 3, 2 and 0. The thumbnail is dropped while the
        // tab's pointer is still valid.
        for (int k = br.tab_count - 1; k >= 0; k--)
          if (k != ctx_idx) {
            thumb_drop(br.tabs[k]);
            br_close_tab(&br, k);
          }
        after_load();
      }
      break;
    case 25:
      if (mt) {
        snprintf(buf, 1552, "view-source:%s", mt->url);
        new_tab_on(buf);
      }
      break;
    case 26: block_element(); break;
    case 28: bmbar_switch(); break;
    case 29: new_tab_on("about:preferences#wyglad"); break;
    case 30:
    case 31:
    case 32:
    case 33:
      if (ctx_idx >= 0 && ctx_idx < nbmb) {
        char url[256];
        // A copy, because deleting a bookmark and bmb_reload() change the list this address comes
        // from.
        snprintf(url, sizeof url, "%s", bmb[ctx_idx].url);
        if (a == 30) navigate(t, url);
        else if (a == 31) new_tab_on(url);
        else if (a == 32) {
          bm_edit_addr(url, buf, sizeof buf);
          navigate(t, buf);
        } else {
          br_bookmark_del(&br, url);
          reload_if_bookmarks();
          bmb_reload();
          draw_all();
        }
      }
      break;
    case 34: copy_sel(); break;
    case 35: sel_all(); break;
    case 36:
    case 37:
      if (t) bracketed([&] { a == 36 ? br_translate(&br, t, nullptr) : br_translate_sel(&br, t, nullptr); });
      break;
    case 38:
      draw_all();
      shot_select();
      break;
    case 39:
      if (t) {
        br_page_dump(&br, t);
        snprintf(buf, 1568, "about:paste?report=%s", t->url);
        new_tab_on(buf);
      }
      break;
    case 40: js_toggle(mt); break;
    case 41:
      if (d) {
        busy(1);
        const int ok = dl_resume(&br.dl, ctx_idx);
        uifont();
        busy(0);
        if (!ok) {
          snprintf(buf, 160, TR("Nie powiodlo sie: %s"), d->message);
          status_set(buf);
        }
        panel = 2;
        draw_all();
      }
      break;
    case 42:
      if (d) dl_pause(&br.dl, ctx_idx);
      break;
    case 44:
      if (t) {
        br_site_clear_cache(t);
        reload_bracketed(t);
        status_set(TR("Pamiec podreczna strony wyczyszczona"));
      }
      break;
    case 45:
      if (t) {
        snprintf(buf, 160, TR("Usunieto ciasteczka strony: %d"), br_site_clear_cookies(t));
        status_set(buf);
      }
      break;
    default:
      // The count is checked again before the row number is used as an index: action 1002 reads
      // entry 2 and needs at least three entries.
      if (a >= 1000 && a - 1000 < nctx_doc && t) {
        char url[1536];
        snprintf(url, sizeof url, "%s", ctx_doc_url[a - 1000]);
        // Hidden bookmarks are the user's own addresses; a page's menu entries are its links.
        if (ctx_doc_user) bracketed([&] {
            // Set for the length of this one navigation only, so later ones do not inherit it.
            // Entries from a page go through br_follow_link() without it.
            br.trusted = 1;
            br_navigate(&br, t, url, 1);
            br.trusted = 0;
          });
        else bracketed([&] { br_follow_link(&br, t, url); });
      }
      break;
  }
  return 1;
}
