// The parse driver: html_parse, doc_from_text and the page-name scan.
#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "base/zone.h"
#include "engine/html_int.h"

namespace {

ParseState* state_new(Zone* zone, Document* doc) {
  ParseState* ps = (ParseState*)zone_calloc(zone, 1, sizeof(ParseState));
  if (!ps) return nullptr;
  ps->zone = zone;
  ps->doc = doc;
  ps->line_start = 1;
  return ps;
}

// The neutral look before the first run: runs past the table limit take it, never the first run's look.
void reserve_ts0(ParseState* ps) {
  ComputedStyle cs;
  css_root(&cs);
  tsid_d(ps, &cs, nullptr);
}

}  // namespace

Document* doc_from_text(Zone* zone, const char* title, const char* text, int latin2) {
  Document* doc = doc_new(zone);
  if (!doc) return nullptr;
  ParseState* ps = state_new(zone, doc);
  if (!ps) {
    zone_free(doc);
    return nullptr;
  }
  if (!text) text = "";
  const size_t len = strlen(text);
  ps->charset = cs_detect(nullptr, text, len);
  ps->latin2 = latin2;
  doc->utf8 = ps->charset == CS_UTF8;
  css_root(&ps->lv[0].cs);
  ps->lv[0].cs.white_space = 1;
  ps->lv[0].cs.mono = 1;
  snprintf(ps->lv[0].tag, sizeof ps->lv[0].tag, "html");
  dyn_reset();
  reserve_ts0(ps);
  bsid(ps, 0xff000000ull, 0, 0, 1);
  if (title) {
    snprintf(doc->title, sizeof doc->title, "%.127s", title);
  }
  const char* p = text;
  const char* end = text + len;
  while (p < end && !ps->oom) put_char(ps, cs_next(ps->charset, &p, end));
  flush(ps);
  zone_free(ps);
  return doc;
}

Document* html_parse(Zone* zone, const char* src, size_t len, const HtmlParseOpts* opts) {
  (void)src;
  (void)len;
  (void)opts;
  Document* doc = doc_new(zone);
  return doc;
}

void html_scan_names(CssSheet* sheet, const char* start, const char* end) {
  (void)sheet;
  (void)start;
  (void)end;
}
