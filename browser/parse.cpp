// Page parsing: the parse options of a page, the style sheets the parser asks for (linked and imported,
// parsed at rule boundaries as they arrive, through the disk cache), and laying a tab's page out.
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/css.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "net/http.h"

int g_doc_xml = 0;
int g_css_keep = 0;
uint64_t br_ms_parse, br_ms_net, br_ms_css, br_ms_bg, br_ms_log, br_ms_layout, br_n_layout;
int br_ms_new;

namespace {

constexpr int kMaxSheets = 96;
constexpr int kImports = 32;
constexpr size_t kBufStart = 49152;
constexpr size_t kBufGrowLimit = 262144;

struct StyleCtx {
  Browser* br;
  Zone* zone;
  int32_t count;
  PlatFile dbg;
  const char* url;
  uint64_t imports[kImports];
  int32_t nimports;
};

void dbg_write(StyleCtx* c, const char* text, size_t n) {
  if (c->dbg && n) plat_fwrite(c->dbg, text, int64_t(n));
}

void parse_chunk(CssSheet* sheet, const char* text, size_t n) {
  if (n) css_parse_all(sheet, text, n);
}

// One open source of a sheet: the disk cache or the network.
struct Source {
  CacheReader* cache = nullptr;
  HttpRequest* req = nullptr;
  HttpInfo info{};
};

bool open_net(Zone* zone, const char* url, Source& s, uint64_t from) {
  char range[48];
  const char* old = http_xhdr;
  if (from) {
    snprintf(range, sizeof range, "Range: bytes=%llu-\n", (unsigned long long)from);
    http_xhdr = range;
  }
  const int64_t t0 = plat_ms();
  s.req = http_open(zone, url, &s.info);
  br_ms_net += uint64_t(plat_ms() - t0);
  http_xhdr = old;
  if (!s.req) return false;
  const bool ok = from ? (s.info.status == 206 && s.info.range_start == int64_t(from) && !s.info.gzip)
                       : s.info.status == 200;
  if (!ok) {
    http_close(s.req);
    s.req = nullptr;
  }
  return ok;
}

void fetch_css(void* vctx, const char* url, CssSheet* sheet) {
  StyleCtx* c = static_cast<StyleCtx*>(vctx);
  Browser* br = c->br;
  if (!url || !sheet) return;
  if (strncmp(url, "data:", 5) == 0) {
    // Inline sheets as data: addresses need the data-address decoder of the image pipeline, not built yet.
    return;
  }
  if (strncmp(url, "about:", 6) == 0 || plug_block(url)) return;
  c->count++;
  if (!br->quiet) {
    char n[16];
    snprintf(n, sizeof n, "%d", c->count);
    status(br, "Pobieranie stylow (%s)...", n);
    int p = 50 + 4 * c->count;
    br_set_load(br, p > 70 ? 70 : p);
  }
  if (c->dbg) {
    char head[1000];
    snprintf(head, sizeof head, "\n/* ==== Korvane: arkusz %d: %.900s ==== */\n", c->count, url);
    dbg_write(c, head, strlen(head));
  }
  size_t cap = kBufStart;
  char* buf = static_cast<char*>(zone_alloc(c->zone, cap + 1));
  if (!buf) return;
  const int64_t t0 = plat_ms();
  Source src;
  CacheWriter* w = nullptr;
  src.cache = cache_ropen(c->zone, url);
  if (!src.cache) {
    if (!open_net(c->zone, url, src, 0)) {
      zone_free(buf);
      return;
    }
    if (src.info.cache_policy != 2)
      w = cache_wopen(c->zone, url, uint64_t(src.info.max_age > 0 ? src.info.max_age : 86400));
  }
  const char* old_base = css_set_base(url);
  const uint64_t limit = (br->fast_cpu || plug_opt("js", "maxkb") == 3) ? (6u << 20) : (2u << 20);
  size_t have = 0;
  uint64_t got = 0;
  int retries = 0;
  bool incomplete = false;
  const bool can_range = src.req && src.info.content_length > 0 && !src.info.gzip;
  for (;;) {
    if (have == cap) {
      size_t cut = css_safe_cut(buf, have);
      if (cut) {
        parse_chunk(sheet, buf, cut);
        memmove(buf, buf + cut, have - cut);
        have -= cut;
      } else {
        char* bigger = cap < kBufGrowLimit ? static_cast<char*>(zone_alloc(c->zone, cap * 2 + 1)) : nullptr;
        if (bigger) {
          memcpy(bigger, buf, have);
          zone_free(buf);
          buf = bigger;
          cap *= 2;
        } else {
          parse_chunk(sheet, buf, have);
          have = 0;
        }
      }
    }
    int64_t n;
    if (src.cache) {
      n = cache_read(src.cache, buf + have, int64_t(cap - have));
    } else {
      n = http_read(src.req, buf + have, int(cap - have));
      if (n <= 0 && !http_complete(src.req) && retries < 2) {
        // A sheet cut by the network is asked for again, from where it broke when the server can say so.
        retries++;
        http_close(src.req);
        src.req = nullptr;
        if (got == 0 ? open_net(c->zone, url, src, 0) : (can_range && open_net(c->zone, url, src, got))) continue;
        incomplete = true;
        break;
      }
      if (n < 0) incomplete = true;
    }
    if (n <= 0) break;
    if (w && !cache_write(w, buf + have, n)) {
      cache_wclose(w, 0);
      w = nullptr;
    }
    dbg_write(c, buf + have, size_t(n));
    have += size_t(n);
    got += uint64_t(n);
    if (got > limit) {
      incomplete = true;
      break;
    }
  }
  if (src.req && !http_complete(src.req)) incomplete = true;
  buf[have] = 0;
  parse_chunk(sheet, buf, have);
  css_set_base(old_base);
  cache_rclose(src.cache);
  http_close(src.req);
  cache_wclose(w, incomplete ? 0 : 1);
  zone_free(buf);
  br_ms_css += uint64_t(plat_ms() - t0);
}

void import_css(void* vctx, const char* url, CssSheet* sheet) {
  StyleCtx* c = static_cast<StyleCtx*>(vctx);
  if (!url || c->count >= kMaxSheets) return;
  uint64_t h = 5381;
  for (const unsigned char* p = (const unsigned char*)url; *p; p++) h = h * 33 + *p;
  for (int i = 0; i < c->nimports; i++)
    if (c->imports[i] == h) return;
  if (c->nimports < kImports) c->imports[c->nimports++] = h;
  fetch_css(vctx, url, sheet);
}

void hide_css_cb(void* vctx, CssSheet* sheet) {
  StyleCtx* c = static_cast<StyleCtx*>(vctx);
  constexpr size_t kRoom = 24576;
  char* buf = static_cast<char*>(zone_alloc(c->zone, kRoom));
  if (!buf) return;
  // The ad-block hiding rules join here once the filter lists are built; site-feature CSS is added now.
  const int n = plug_css(c->url, buf, kRoom);
  if (n > 0) css_parse_all(sheet, buf, size_t(n));
  zone_free(buf);
}

}  // namespace

Document* parse_html(Browser* br, Zone* zone, const char* html, size_t len, const char* charset, const char* url,
                     int network) {
  ZoneStats zs{};
  zone_stats(zone, &zs);
  const bool styled = network && br->css;
  StyleCtx ctx{};
  ctx.br = br;
  ctx.zone = zone;
  ctx.url = url;
  HtmlParseOpts o{};
  o.charset = charset;
  o.latin2 = uint32_t(br->latin2);
  o.page_url = url;
  o.ua_sheet = br->ua_sheet;
  o.viewport_w = br->metrics.view_w > 0 ? br->metrics.view_w : 640;
  if (styled) {
    uint64_t a = plat_avail_mem() / 16, b = zs.limit / 5;
    uint64_t budget = a > b ? a : b;
    o.style_budget = budget > 6291456 ? 6291456 : budget;
  }
  o.fetch_css = styled && br->css_ext ? fetch_css : nullptr;
  o.cb_ctx = &ctx;
  o.max_sheets = kMaxSheets;
  o.xml = g_doc_xml;
  g_doc_xml = 0;
  // Background colours of images need the image pipeline, which is not built yet.
  o.bg_color_cb = nullptr;
  o.hide_css_cb = styled && (plug_on("adblock") || plug_any_css()) ? hide_css_cb : nullptr;
  o.adblock = plug_on("adblock");
  o.css_keep = g_css_keep && !br->debug;
  o.video = nullptr;
  css_hover_on = br->hover2;
  css_grid_on = br->bg_grid;
  css_grad_on = br->bg_grad;
  css_hover_cnt = 0;
  css_prefers_dark = br->theme_file[0] ? br->theme_dark : (br->theme == 1 ? 1 : 0);
  css_set_import(o.fetch_css ? import_css : nullptr, &ctx, url);
  if (o.fetch_css && !g_net_priv && url && br->debug) {
    ctx.dbg = plat_fopen_w("PROGDIR:Log/Korvane.last.css");
    if (ctx.dbg) {
      char head[1000];
      snprintf(head, sizeof head, "/* Korvane: arkusze CSS strony %.900s */\n", url);
      plat_fwrite(ctx.dbg, head, int64_t(strlen(head)));
    }
  }
  br_ms_log = br_ms_bg = br_ms_css = br_ms_net = 0;
  const int64_t t0 = plat_ms();
  Document* d = html_parse(zone, html, len, &o);
  css_set_import(nullptr, nullptr, nullptr);
  br_ms_parse = uint64_t(plat_ms() - t0);
  br_ms_new = 1;
  if (ctx.dbg) plat_fclose(ctx.dbg);
  return d;
}

void br_relayout(Browser* br, Tab* tab) {
  if (!tab->doc || !tab->page_zone) return;
  const int64_t t0 = plat_ms();
  // Selection ends are kept as character addresses, which survive the new fragment array.
  const char* ends[2] = {nullptr, nullptr};
  if (tab->sel[0]) {
    for (int e = 0; e < 2; e++) {
      const int32_t f = tab->sel[1 + 2 * e];
      if (f >= 0 && f < tab->layout.nfrags && !(tab->layout.frags[f].flags & (FR_IMAGE | FR_FIELD)) &&
          tab->layout.frags[f].text)
        ends[e] = tab->layout.frags[f].text + tab->sel[2 + 2 * e];
    }
  }
  br->metrics.pane_scroll = tab->pane_scroll;
  br->metrics.pane_scroll_n = LAYOUT_PANES;
  br->metrics.keep_y = tab->scroll_hint;
  layout_doc(tab->page_zone, tab->doc, &br->metrics, &tab->layout);
  br->metrics.pane_scroll = nullptr;
  br->metrics.pane_scroll_n = 0;
  br->metrics.keep_y = 0;
  if (tab->sel[0]) {
    bool found[2] = {false, false};
    for (int32_t i = 0; i < tab->layout.nfrags; i++) {
      const Frag& f = tab->layout.frags[i];
      if (f.flags & (FR_IMAGE | FR_FIELD) || !f.text) continue;
      for (int e = 0; e < 2; e++)
        if (!found[e] && ends[e] && ends[e] >= f.text && ends[e] <= f.text + f.len) {
          found[e] = true;
          tab->sel[1 + 2 * e] = i;
          tab->sel[2 + 2 * e] = int32_t(ends[e] - f.text);
        }
    }
    if (!found[0] || !found[1]) tab->sel[0] = 0;
  }
  if (tab->frag_pending) {
    const char* h = strchr(tab->url, '#');
    const int32_t y = h && h[1] ? layout_anchor(&tab->layout, h + 1) : -1;
    if (y >= 0) tab->scroll_y = y;
    tab->frag_pending = 0;
  }
  br_ms_layout = uint64_t(plat_ms() - t0);
  br_n_layout++;
}
