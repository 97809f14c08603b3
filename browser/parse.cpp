// Page parsing: the parse options of a page, the style sheets the parser asks for (linked and imported,
// parsed at rule boundaries as they arrive, through the disk cache), and laying a tab's page out.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/css.h"
#include "engine/html.h"
#include "features/filter.h"
#include "features/plugin.h"
#include "image/gif.h"
#include "image/png.h"
#include "image/webp.h"
#include "net/cache.h"
#include "net/http.h"

// Holds for one parse: parse_html copies it into the options and sets it back to 0, so it has to
// be set again before the next page that needs it.
int g_doc_xml = 0;
int g_css_keep = 0;
uint64_t br_ms_parse, br_ms_net, br_ms_css, br_ms_bg, br_ms_log, br_ms_layout, br_n_layout;
int br_ms_new;

namespace {

constexpr int kMaxSheets = 96;
constexpr int kImports = 32;
constexpr size_t kBufStart = 49152;
// Tested before doubling, so the largest buffer lies above it: 49152, 98304, 196608, then 393216,
// where growth stops.
constexpr size_t kBufGrowLimit = 262144;

// State of one parse, on the stack of parse_html and handed to the callbacks as void*. The import
// hook holds its address too, which is why parse_html takes the hook out before it returns.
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
    // http_xhdr is a global and here points into this stack frame, so the old value goes back
    // right after the open, whether it worked or not.
    http_xhdr = range;
  }
  const int64_t t0 = plat_ms();
  s.req = http_open(zone, url, &s.info);
  br_ms_net += uint64_t(plat_ms() - t0);
  http_xhdr = old;
  if (!s.req) return false;
  // A resumed reply must be a 206 that starts exactly at from. A server ignoring the range answers
  // 200 with the whole sheet, and appending that would repeat bytes already read.
  const bool ok = from ? (s.info.status == 206 && s.info.range_start == int64_t(from) && !s.info.gzip)
                       : s.info.status == 200;
  if (!ok) {
    http_close(s.req);
    s.req = nullptr;
  }
  return ok;
}

// Parses the sheet in pieces while it arrives, from the disk cache or else the network, and copies
// network data into the cache on the way. It serves both linked sheets and import_css.
void fetch_css(void* vctx, const char* url, CssSheet* sheet) {
  StyleCtx* c = static_cast<StyleCtx*>(vctx);
  Browser* br = c->br;
  if (!url || !sheet) return;
  if (strncmp(url, "data:", 5) == 0) {
    if (!strstr(url, "css")) return;
    size_t n = 0;
    char* text = br_data_payload(c->zone, url, &n);
    if (text) css_parse_all(sheet, text, n);
    zone_free(text);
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
  // Relative addresses in a sheet resolve against its own url. The old base is put back at the
  // end, because an import can run this function while the outer sheet is still being parsed.
  const char* old_base = css_set_base(url);
  const uint64_t limit = (br->fast_cpu || plug_opt("js", "maxkb") == 3) ? (6u << 20) : (2u << 20);
  size_t have = 0;
  uint64_t got = 0;
  int retries = 0;
  bool incomplete = false;
  // Taken from the first reply, since a retry overwrites src.info. Resuming needs got to match an
  // offset in the file as sent, which unpacked gzip data would not give.
  const bool can_range = src.req && src.info.content_length > 0 && !src.info.gzip;
  for (;;) {
    if (have == cap) {
      // A full buffer is parsed up to a safe cut and the tail moves to the front: with 49152 bytes
      // and a cut at 49000, the last 152 stay and wait for more.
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
          // With no cut and no bigger buffer everything is parsed as it stands, since the next
          // read needs room to make progress.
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
        // With nothing received yet the request simply starts over. Otherwise only a range from
        // got will do, as the earlier bytes may already be parsed.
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
    // Past 2 or 6 MB reading stops. What came is still parsed, but it is marked incomplete so the
    // cache entry is not closed as a whole sheet.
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

// An address is recorded before its fetch, so sheets that import each other stop at the repeat.
// Once the table of 32 is full, repeats are no longer noticed and kMaxSheets ends the chain.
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

struct BgEntry {
  uint64_t key, colour, band;
};
BgEntry bgc[48];
int nbgc = 0;

// Above the highest 0xRRGGBB value, so black, which is 0, stays a real colour.
constexpr uint64_t kNoColour = 0xff000000ull;

// The decoded payload of a data: address, in the zone.
uint8_t* data_bytes(Zone* zone, const char* url, uint64_t* len) {
  size_t n = 0;
  char* p = br_data_payload(zone, url, &n);
  *len = n;
  return reinterpret_cast<uint8_t*>(p);
}

// Average colour of an image as 0xRRGGBB, remembered for the page. A rows value of 0 means the
// whole image, up to 65535 at most the top 24 rows. Above that it names a strip: the high half is
// the first row plus one, the low half the row count, so 0x0003000A is ten rows starting at row 2.
uint64_t bg_color_cb(void* vctx, const char* url, uint32_t rows, uint64_t under, uint64_t* band) {
  StyleCtx* c = static_cast<StyleCtx*>(vctx);
  Browser* br = c->br;
  *band = 0;
  if (!br->images || !url || !(strncmp(url, "http", 4) == 0 || strncmp(url, "data:image/", 11) == 0))
    return kNoColour;
  const uint64_t key = css_hash(url, strlen(url)) ^ (uint64_t(rows) * 0x9E3779B1ull);
  for (int i = 0; i < nbgc; i++)
    if (bgc[i].key == key) {
      *band = bgc[i].band;
      return bgc[i].colour;
    }
  if (nbgc >= 48) return kNoColour;
  const int64_t t0 = plat_ms();
  const bool strip = rows > 65535;
  uint8_t* body = nullptr;
  uint64_t len = 0;
  if (strncmp(url, "data:", 5) == 0) {
    body = data_bytes(c->zone, url, &len);
  } else {
    char* cached = nullptr;
    if (cache_get(c->zone, url, &cached, &len)) {
      body = reinterpret_cast<uint8_t*>(cached);
    } else {
      FetchResult* fr = static_cast<FetchResult*>(zone_calloc(c->zone, 1, sizeof(FetchResult)));
      if (fr) {
        const int ok = http_get(c->zone, url, fr, strip ? 65536 : 16384, nullptr, nullptr);
        if (ok && fr->status == 200 && !fr->truncated && fr->body) {
          body = reinterpret_cast<uint8_t*>(fr->body);
          len = fr->length;
          cache_put(url, body, len, 604800);
        } else {
          zone_free(fr->body);
        }
        zone_free(fr);
      }
    }
    br_ms_net += uint64_t(plat_ms() - t0);
  }
  uint64_t colour = kNoColour, bandv = 0;
  int w = 0, h = 0;
  uint8_t* px = nullptr;
  if (body && len > 8) {
    if (memcmp(body, "GIF8", 4) == 0)
      px = gif_decode_rgba(c->zone, body, len, &w, &h);
    else if (memcmp(body, "\x89PNG", 4) == 0)
      px = png_decode_rgba(c->zone, body, len, &w, &h);
    else if (len >= 13 && memcmp(body, "RIFF", 4) == 0 && memcmp(body + 8, "WEBP", 4) == 0)
      px = webp_decode_rgba(c->zone, body, uint32_t(len), &w, &h);
  }
  zone_free(body);
  if (px && w > 0 && h > 0) {
    const uint64_t u = under == kNoColour ? 0xffffff : under;
    const int ur = int(u >> 16 & 255), ug = int(u >> 8 & 255), ub = int(u & 255);
    int y0 = 0, ny = h;
    if (strip) {
      y0 = int(rows / 65536) - 1;
      ny = int(rows % 65536);
      if (y0 >= h) ny = 0;
      else if (y0 + ny > h) ny = h - y0;
    } else if (rows) {
      ny = h < 24 ? h : 24;
    }
    // Bounds the work to about 4096 samples on wide images: 24 rows of 1000 pixels give 24000 /
    // 4096 + 1 = 6, every sixth pixel of each row.
    const int step = int(uint64_t(ny) * uint64_t(w) / 4096 + 1);
    uint64_t sr = 0, sg = 0, sb = 0, n = 0, opaque = 0;
    bool hard = true;
    uint64_t orr = 0, og = 0, ob = 0, on = 0;
    // Per-row averages for band detection.
    uint64_t rowc[24][3] = {};
    for (int y = y0; y < y0 + ny; y++) {
      uint64_t rr = 0, rg = 0, rb = 0, rn = 0;
      for (int x = 0; x < w; x += step) {
        const uint8_t* p = px + (size_t(y) * size_t(w) + size_t(x)) * 4;
        const int a = p[3];
        const uint64_t cr = uint64_t((p[0] * a + ur * (255 - a)) / 255), cg = uint64_t((p[1] * a + ug * (255 - a)) / 255),
                       cb = uint64_t((p[2] * a + ub * (255 - a)) / 255);
        sr += cr, sg += cg, sb += cb, n++;
        rr += cr, rg += cg, rb += cb, rn++;
        if (a > 199) opaque++;
        if (a != 0 && a != 255) hard = false;
        if (a == 255) orr += p[0], og += p[1], ob += p[2], on++;
      }
      if (rn && y - y0 < 24) rowc[y - y0][0] = rr / rn, rowc[y - y0][1] = rg / rn, rowc[y - y0][2] = rb / rn;
    }
    // A strip needs nine samples in ten nearly opaque: with 89 of 100 it gives no colour, with 90
    // it does.
    if (n && !(strip && opaque * 10 < n * 9)) {
      colour = (sr / n) << 16 | (sg / n) << 8 | (sb / n);
      // Looks for a differently coloured band at the top. Rows count while their summed channel
      // difference from the average of the lower half exceeds 59, up to a third of the rows and at
      // most 6. Three rows of 0x102030 are returned as 0x03102030, and the main colour becomes
      // that of the lower half.
      if (!strip && rows && ny >= 6) {
        uint64_t lr = 0, lg = 0, lb = 0, ln = 0;
        for (int r = ny / 2; r < ny; r++) lr += rowc[r][0], lg += rowc[r][1], lb += rowc[r][2], ln++;
        lr /= ln, lg /= ln, lb /= ln;
        const int lim = ny / 3 < 6 ? ny / 3 : 6;
        int count = 0;
        uint64_t br_ = 0, bg_ = 0, bb_ = 0;
        while (count < lim) {
          const uint64_t* rc = rowc[count];
          const int64_t d = llabs(int64_t(rc[0]) - int64_t(lr)) + llabs(int64_t(rc[1]) - int64_t(lg)) +
                            llabs(int64_t(rc[2]) - int64_t(lb));
          if (d <= 59) break;
          br_ += rc[0], bg_ += rc[1], bb_ += rc[2];
          count++;
        }
        if (count) {
          bandv = uint64_t(count) << 24 | (br_ / count) << 16 | (bg_ / count) << 8 | (bb_ / count);
          colour = lr << 16 | lg << 8 | lb;
        }
      }
      // Tiny patterns with only clear and solid pixels take the colour of the solid ones,
      // unblended. One red pixel in a 2x2 image gives 0xff0000, where blending over white would
      // give 0xffbfbf.
      if (uint64_t(w) * uint64_t(h) <= 16 && hard && on) colour = (orr / on) << 16 | (og / on) << 8 | (ob / on);
    }
  }
  zone_free(px);
  // Failures are stored as well, so a missing or undecodable image is tried once per page.
  bgc[nbgc++] = BgEntry{key, colour, bandv};
  *band = bandv;
  br_ms_bg += uint64_t(plat_ms() - t0);
  return colour;
}

// Whether the page's sheet may hold the class or id name of this hash.
int flt_has_cb(void* sheet, uint64_t hash) { return css_filter_has(static_cast<const CssSheet*>(sheet), hash); }

// Filter rules and plugin styles share one buffer, the second behind the first, and are parsed
// together into the page's sheet. A negative length counts as nothing.
void hide_css_cb(void* vctx, CssSheet* sheet) {
  StyleCtx* c = static_cast<StyleCtx*>(vctx);
  constexpr size_t kRoom = 24576;
  char* buf = static_cast<char*>(zone_alloc(c->zone, kRoom));
  if (!buf) return;
  char host[256];
  url_host(c->url, host);
  int n = plug_on("adblock") ? flt_css(host, flt_has_cb, sheet, buf, kRoom) : 0;
  if (n < 0) n = 0;
  const int m = plug_css(c->url, buf + n, kRoom - size_t(n));
  if (m > 0) n += m;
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
    // The larger of a sixteenth of free memory and a fifth of the zone's limit, at most 6 MB. With
    // 64 MB free and a 10 MB zone that is 4 MB against 2, so 4.
    uint64_t a = plat_avail_mem() / 16, b = zs.limit / 5;
    uint64_t budget = a > b ? a : b;
    o.style_budget = budget > 6291456 ? 6291456 : budget;
  }
  o.fetch_css = styled && br->css_ext ? fetch_css : nullptr;
  o.cb_ctx = &ctx;
  o.max_sheets = kMaxSheets;
  o.xml = g_doc_xml;
  g_doc_xml = 0;
  o.bg_color_cb = styled ? bg_color_cb : nullptr;
  o.hide_css_cb = styled && (plug_on("adblock") || plug_any_css()) ? hide_css_cb : nullptr;
  o.adblock = plug_on("adblock");
  o.css_keep = g_css_keep && !br->debug;
  o.video = nullptr;
  o.own_page = !network && url && strncmp(url, "about:", 6) == 0;
  css_hover_on = br->hover2;
  css_grid_on = br->bg_grid;
  css_grad_on = br->bg_grad;
  css_hover_cnt = 0;
  css_prefers_dark = br->theme_file[0] ? br->theme_dark : (br->theme == 1 ? 1 : 0);
  css_set_import(o.fetch_css ? import_css : nullptr, &ctx, url);
  if (plug_on("adblock")) flt_need(br);
  if (o.fetch_css && !g_net_priv && url && br->debug) {
    ctx.dbg = plat_fopen_w("PROGDIR:Log/Korvane.last.css");
    if (ctx.dbg) {
      char head[1000];
      snprintf(head, sizeof head, "/* Korvane: arkusze CSS strony %.900s */\n", url);
      plat_fwrite(ctx.dbg, head, int64_t(strlen(head)));
    }
  }
  nbgc = 0;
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
      // sel[0] says whether there is a selection; sel[1] and sel[2] are the fragment and offset of
      // one end, sel[3] and sel[4] of the other.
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
  // The metrics outlive this call and are shared by the tabs, so no pointer into this tab may stay
  // in them.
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
    // An empty or unknown anchor gives a negative y and leaves the scroll position alone; the
    // request is used up either way.
    const int32_t y = h && h[1] ? layout_anchor(&tab->layout, h + 1) : -1;
    if (y >= 0) tab->scroll_y = y;
    tab->frag_pending = 0;
  }
  br_ms_layout = uint64_t(plat_ms() - t0);
  br_n_layout++;
}
