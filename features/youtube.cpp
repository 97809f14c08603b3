// The video service front-end: a sliding-window scan of the service's page and the page written from it.
#include "features/youtube.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "base/lang.h"
#include "base/zone.h"
#include "features/plugin.h"
#include "features/svc_text.h"

namespace {

// A match is read once this many bytes, counted from the start of its key, are in the buffer, or
// at the final scan with whatever is left. scan() also carries this many bytes over to the next
// round, so yt_window must be larger: otherwise the buffer would still be full after a scan and
// the loop in yt_feed() would never end.
constexpr size_t kRecWin = 6000;
// Size of the description buffer, terminator included. The raw text is also bounded by kRecWin,
// since json_str() stops at the end of the record window.
constexpr size_t kDescSize = 5200;

// Chooses the reader in scan(): K_OG, K_VR and K_LK have their own functions, the rest go to
// fact().
enum Kind { K_OG, K_SD, K_OWN, K_VC, K_PD, K_LS, K_CH, K_VR, K_LK };
// Which pages a key is looked for on: both kinds, watch pages alone, or everything but watch
// pages.
enum When { EVERY, WATCH, OTHER };
struct Key {
  const char* pat;
  Kind kind;
  When when;
};
// Patterns are matched byte for byte, so they carry the page's exact JSON spelling without spaces.
// Those for string values include the opening quote, because json_str() expects to start right
// after it. scan() finishes one key over the whole buffer before taking the next, so the table
// order also decides the order of rows found in the same round.
constexpr Key keys[] = {
    {"<meta property=\"og:title\"", K_OG, EVERY},     {"\"shortDescription\":\"", K_SD, WATCH},
    {"\"ownerChannelName\":\"", K_OWN, WATCH},        {"\"viewCount\":\"", K_VC, WATCH},
    {"\"publishDate\":\"", K_PD, WATCH},              {"\"lengthSeconds\":\"", K_LS, WATCH},
    {"\"channelId\":\"", K_CH, WATCH},                {"\"videoRenderer\":{", K_VR, OTHER},
    {"\"playlistVideoRenderer\":{", K_VR, OTHER},     {"\"lockupViewModel\":{", K_LK, EVERY},
};
// Must stay identical to the K_LK pattern in the table: lockup() uses it to find where the next
// record starts.
constexpr char kLockup[] = "\"lockupViewModel\":{";

// A null or out-of-range start gives null, so the result of one search can be passed on as the
// start of the next. Lengths are explicit because the buffer has no terminator.
const char* find(const char* from, const char* end, const char* what) {
  const size_t n = strlen(what);
  if (!from || end < from || size_t(end - from) < n) return nullptr;
  return static_cast<const char*>(memmem(from, size_t(end - from), what, n));
}

// The end of a search limited to n bytes from p, never past end.
const char* cap(const char* p, size_t n, const char* end) { return size_t(end - p) > n ? p + n : end; }

// The value of a hex digit, or -1. The terminator gives -1 too, which lets query_of() test p[1]
// and then p[2] without reading past the end of the string.
int hexv(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops a UTF-8 sequence cut off at the end of out[0..n).
size_t utf8_trim(const char* out, size_t n) {
  // Steps back over continuation bytes to the lead byte and compares the length it announces with
  // the bytes present. With E2 82 left of a three-byte character, k stops at 1, want is 3 and only
  // 2 bytes are there, so 0 is returned and both are dropped.
  size_t k = n;
  while (k && (static_cast<unsigned char>(out[k - 1]) & 0xC0) == 0x80) k--;
  // Nothing but continuation bytes, or empty input: there is no lead byte to judge by, so the
  // length stays as it is.
  if (!k) return n;
  const unsigned char lead = static_cast<unsigned char>(out[k - 1]);
  if (lead < 0xC0) return n;
  const size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  return n - (k - 1) < want ? k - 1 : n;
}

// A JSON string starting at p (after its opening quote), decoded into out and always terminated.
void json_str(const char* p, const char* end, char* out, size_t size) {
  size_t o = 0;
  bool cut = false;
  while (p < end && *p != '"') {
    char c = *p++;
    if (c == '\\' && p < end) {
      const char e = *p++;
      if (e == 't') {
        c = ' ';
      } else if (e == 'n') {
        c = '\n';
      } else if (e == 'u' && end - p >= 4 && hexv(p[0]) >= 0 && hexv(p[1]) >= 0 && hexv(p[2]) >= 0 &&
                 hexv(p[3]) >= 0) {
        const uint32_t v = uint32_t(hexv(p[0]) << 12 | hexv(p[1]) << 8 | hexv(p[2]) << 4 | hexv(p[3]));
        p += 4;
        if (v == 0xFFFD || (v >= 0xD800 && v <= 0xDFFF)) continue;
        char u[4];
        const int k = svc_utf8(v, u);
        // An encoded character goes in whole or not at all, and one byte stays free for the
        // terminator.
        if (o + size_t(k) >= size) {
          cut = true;
          break;
        }
        memcpy(out + o, u, size_t(k));
        o += size_t(k);
        continue;
      } else {
        c = e;
      }
    }
    if (o + 1 >= size) {
      cut = true;
      break;
    }
    out[o++] = c;
  }
  // Raw UTF-8 is copied byte by byte, so running out of room can split a character; the trim
  // removes the partial one.
  if (cut) o = utf8_trim(out, o);
  out[o] = 0;
}

bool id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Exactly 11 id characters and then the terminator. A shorter string fails at its own terminator,
// which is not an id character, so nothing after it is read.
bool valid_id(const char* s) {
  for (int i = 0; i < 11; i++)
    if (!id_char(s[i])) return false;
  return s[11] == 0;
}

// A channel path is appended to the main host: one leading "/" and path characters only (letters of any
// script included), so it cannot name another host.
bool valid_path(const char* s) {
  if (s[0] != '/' || s[1] == '/' || s[1] == '\\') return false;
  for (const char* c = s; *c; c++)
    if (!id_char(*c) && static_cast<unsigned char>(*c) < 0x80 && !strchr("/.~!$&()*+,;=:@%", *c)) return false;
  return true;
}

// An empty id is refused, and what passes has no character that needs escaping, so watch_part()
// can print it straight into a link.
bool valid_channel(const char* s) {
  if (!*s) return false;
  for (const char* c = s; *c; c++)
    if (!id_char(*c)) return false;
  return true;
}

// Copies with truncation at a character boundary; dst is always terminated, and size must be at
// least 1.
void copy_cut(char* dst, size_t size, const char* src) {
  size_t n = strlen(src);
  if (n >= size) n = utf8_trim(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = 0;
}

// Reserves the next row, with only the id filled in. Null means a malformed id, a full table, the
// video being watched, or an id already listed. The duplicate check also covers a record met twice
// because it lay in the bytes scan() carried over. The count is already raised on return, so a
// caller that rejects the row must lower it again.
YtVideo* new_vid(YtCollector* c, const char* id) {
  if (!valid_id(id) || c->count >= yt_max_videos || !c->videos) return nullptr;
  if (c->watch && strcmp(id, c->vid) == 0) return nullptr;
  for (int i = 0; i < c->count; i++)
    if (strcmp(c->videos[i].id, id) == 0) return nullptr;
  YtVideo* v = &c->videos[c->count++];
  memset(v, 0, sizeof *v);
  memcpy(v->id, id, 12);
  return v;
}

// A string value after the key text pat within [from, end) into out; false when the key is absent.
bool value_of(const char* from, const char* end, const char* pat, char* out, size_t size) {
  const char* p = find(from, end, pat);
  if (!p) return false;
  json_str(p + strlen(pat), end, out, size);
  return true;
}

void video_record(YtCollector* c, const char* at, const char* wend) {
  static const char kVid[] = "\"videoId\":\"";
  // The id has to begin within 80 bytes after the key; the pattern's own length is added so that a
  // match starting at the 80th byte still fits. This keeps an id from deeper in the window from
  // being taken for this record's.
  const char* idp = find(at, cap(at, 80 + sizeof kVid - 1, wend), kVid);
  if (!idp) return;
  // Larger than an id on purpose: a longer value keeps more than 11 characters here and then fails
  // valid_id(), instead of being cut to a valid-looking one.
  char id[16];
  json_str(idp + sizeof kVid - 1, wend, id, sizeof id);
  YtVideo* v = new_vid(c, id);
  if (!v) return;
  // The title comes either as a list of runs, of which the first is taken, or as simple text.
  if (!value_of(at, wend, "\"title\":{\"runs\":[{\"text\":\"", v->title, sizeof v->title))
    value_of(at, wend, "\"title\":{\"simpleText\":\"", v->title, sizeof v->title);
  const char* by = find(at, wend, "\"longBylineText\":{\"runs\":[{\"text\":\"");
  const char* by_pat = "\"longBylineText\":{\"runs\":[{\"text\":\"";
  if (!by) {
    by_pat = "\"shortBylineText\":{\"runs\":[{\"text\":\"";
    by = find(at, wend, by_pat);
  }
  if (by) {
    json_str(by + strlen(by_pat), wend, v->channel, sizeof v->channel);
    // Searched from the byline onward, so the path comes from the text after the channel name and
    // not from something earlier in the record.
    value_of(by, wend, "\"canonicalBaseUrl\":\"", v->path, sizeof v->path);
  }
  if (const char* l = find(at, wend, "\"lengthText\":"))
    value_of(l, wend, "\"simpleText\":\"", v->length, sizeof v->length);
  // The 300-byte limit stops a count without simple text from picking up the simple text of a
  // later field.
  if (const char* vc = find(at, wend, "\"viewCountText\":"))
    value_of(vc, cap(vc, 300, wend), "\"simpleText\":\"", v->views, sizeof v->views);
  value_of(at, wend, "\"publishedTimeText\":{\"simpleText\":\"", v->published, sizeof v->published);
}

// Reads the other record layout. It has no id key to rely on, so the id is cut out of the
// thumbnail address and the remaining fields are found by their order after the title. pos is the
// start of the key, at the first byte after it.
void lockup(YtCollector* c, const char* pos, const char* at, const char* wend) {
  if (c->watch && !plug_opt("youtube", "related")) return;
  // Starting 10 bytes in skips this record's own key. Ending the window at the next record keeps a
  // missing field from being filled with a neighbour's.
  if (const char* next = find(cap(pos, 10, wend), wend, kLockup)) wend = next;
  char host[96];
  snprintf(host, sizeof host, "%s/vi/", plug_yt_img);
  const char* h = find(at, cap(at, 1500, wend), host);
  if (!h) return;
  h += strlen(host);
  char id[12];
  size_t n = 0;
  while (n < 11 && h + n < wend && id_char(h[n])) {
    id[n] = h[n];
    n++;
  }
  id[n] = 0;
  if (n < 11) return;
  YtVideo* v = new_vid(c, id);
  if (!v) return;
  static const char kTitle[] = "\"title\":{\"content\":\"";
  const char* t = find(at, wend, kTitle);
  if (t) json_str(t + sizeof kTitle - 1, wend, v->title, sizeof v->title);
  if (!t || !v->title[0]) {
    c->count--;  // a lockup without a title adds no row
    return;
  }
  static const char kText[] = "\"text\":{\"content\":\"";
  // The first three text items after the title are taken by position as channel, views and
  // publication time. If fewer are found, the remaining fields stay empty.
  char* fields[3] = {v->channel, v->views, v->published};
  const size_t sizes[3] = {sizeof v->channel, sizeof v->views, sizeof v->published};
  const char* q = t + sizeof kTitle - 1;
  for (int i = 0; i < 3; i++) {
    q = find(q, wend, kText);
    if (!q) break;
    q += sizeof kText - 1;
    char tmp[80];
    json_str(q, wend, tmp, sizeof tmp);
    copy_cut(fields[i], sizes[i], tmp);
  }
  // The length is a badge placed before the title, so a match after the title is ignored. It must
  // contain a colon and have at most 8 characters: "12:34:56" passes, while a word badge does not.
  static const char kLen[] = "\"text\":\"";
  const char* l = find(pos, cap(pos, 2000, wend), kLen);
  if (l && l < t) {
    char tmp[16];
    json_str(l + sizeof kLen - 1, wend, tmp, sizeof tmp);
    if (strchr(tmp, ':') && strlen(tmp) < 9) copy_cut(v->length, sizeof v->length, tmp);
  }
}

// Fills the video title on a watch page and the page title elsewhere; the first non-empty one
// stays. The content attribute is looked for inside the tag, up to the next ">", and may use
// either quote character.
void og_title(YtCollector* c, const char* at, const char* wend) {
  char* out = c->watch ? c->title : c->page_title;
  const size_t size = c->watch ? sizeof c->title : sizeof c->page_title;
  if (out[0]) return;
  const char* gt = find(at, wend, ">");
  const char* p = find(at, gt ? gt : wend, "content=");
  if (!p) return;
  p += 8;
  if (p >= wend || (*p != '"' && *p != '\'')) return;
  const char quote = *p++;
  const char* e = static_cast<const char*>(memchr(p, quote, size_t(wend - p)));
  if (!e) e = wend;
  // Each entity is decoded in a single pass and its result is not looked at again, so "&amp;lt;"
  // becomes the text "&lt;" and not "<".
  static const struct {
    const char* ent;
    char c;
  } kEnt[] = {{"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
  size_t o = 0;
  while (p < e && o + 1 < size) {
    bool done = false;
    for (const auto& k : kEnt) {
      const size_t n = strlen(k.ent);
      if (size_t(e - p) >= n && memcmp(p, k.ent, n) == 0) {
        out[o++] = k.c;
        p += n;
        done = true;
        break;
      }
    }
    if (!done) out[o++] = *p++;
  }
  out[utf8_trim(out, o)] = 0;
}

// Stores one watch-page value, keeping the first non-empty one. Later matches, including those
// repeated from carried-over bytes, change nothing.
void fact(YtCollector* c, Kind k, const char* at, const char* wend) {
  switch (k) {
    case K_SD:
      if (!c->desc) {
        c->desc = static_cast<char*>(zone_alloc(c->zone, kDescSize));
        if (c->desc) c->desc[0] = 0;
      }
      if (c->desc && !c->desc[0]) json_str(at, wend, c->desc, kDescSize);
      break;
    case K_OWN:
      if (!c->owner[0]) json_str(at, wend, c->owner, sizeof c->owner);
      break;
    case K_VC:
      if (!c->views[0]) json_str(at, wend, c->views, sizeof c->views);
      break;
    case K_PD:
      if (!c->date[0]) json_str(at, wend, c->date, sizeof c->date);
      break;
    case K_LS:
      if (!c->length[0]) json_str(at, wend, c->length, sizeof c->length);
      break;
    case K_CH:
      if (!c->channel_id[0]) json_str(at, wend, c->channel_id, sizeof c->channel_id);
      break;
    default:
      break;
  }
}

// Runs each applicable key over the buffer. A match with fewer than kRecWin bytes behind it is put
// off unless this is the final scan, and the matches after it have even less, so the loop for that
// key can stop there.
void scan(YtCollector* c, bool final) {
  const char* data = c->buf;
  const char* end = data + c->len;
  for (const Key& k : keys) {
    if ((k.when == WATCH && !c->watch) || (k.when == OTHER && c->watch)) continue;
    const size_t pl = strlen(k.pat);
    for (const char* p = data; (p = find(p, end, k.pat)) != nullptr; p += pl) {
      const char* wend = end;
      if (size_t(end - p) >= kRecWin) wend = p + kRecWin;
      else if (!final) break;  // the next scan sees this one whole
      const char* at = p + pl;
      if (k.kind == K_VR) video_record(c, at, wend);
      else if (k.kind == K_LK) lockup(c, p, at, wend);
      else if (k.kind == K_OG) og_title(c, at, wend);
      else fact(c, k.kind, at, wend);
    }
  }
  if (!final) {
    // The carried-over tail holds each match that was put off, and also a key split by the end of
    // the buffer. Source and destination may overlap, hence memmove.
    const size_t keep = c->len < kRecWin ? size_t(c->len) : kRecWin;
    memmove(c->buf, end - keep, keep);
    c->len = keep;
  }
}

// The decoded search_query parameter of the address.
void query_of(const char* url, char* out, size_t size) {
  out[0] = 0;
  const char* q = strchr(url, '?');
  // p stands on the "?" or "&" before a parameter, so the name is compared from p + 1 and the
  // value starts 14 bytes on. For "?search_query=a+b%26c" the result is "a b&c": an encoded "&"
  // does not end the value, a plain one does.
  for (const char* p = q; p; p = strchr(p + 1, '&')) {
    if (strncmp(p + 1, "search_query=", 13) != 0) continue;
    p += 14;
    size_t o = 0;
    while (*p && *p != '&' && *p != '#' && o + 1 < size) {
      if (*p == '+') {
        out[o++] = ' ';
        p++;
      } else if (*p == '%' && hexv(p[1]) >= 0 && hexv(p[2]) >= 0) {
        out[o++] = char(hexv(p[1]) << 4 | hexv(p[2]));
        p += 3;
      } else {
        out[o++] = *p++;
      }
    }
    out[utf8_trim(out, o)] = 0;
    return;
  }
}

// ---- The page --------------------------------------------------------------------------------------------

void esc(SvcBuf* b, const char* s) { svc_esc(b, s, strlen(s)); }

// Writes plain text as HTML: line feeds become breaks, and web addresses become links whose target
// and label are both escaped. An address ends at white space, a quote, an angle bracket or after
// 599 bytes; the rest continues as ordinary text.
void description(SvcBuf* b, const char* s) {
  for (size_t i = 0; s[i];) {
    const size_t left = strlen(s + i);
    if (svc_is_http(s + i, left)) {
      size_t n = 0;
      while (s[i + n] && n < 599 && !strchr(" \t\r\n\"'<>", s[i + n])) n++;
      svc_puts(b, "<a href=\"");
      svc_esc(b, s + i, n);
      svc_puts(b, "\">");
      svc_esc(b, s + i, n);
      svc_puts(b, "</a>");
      i += n;
      continue;
    }
    if (s[i] == '\n') svc_puts(b, "<br>");
    else svc_esc(b, s + i, 1);
    i++;
  }
}

// Keeps the digits and puts a space wherever the number of digits left is a multiple of three:
// "1234567" gives "1 234 567". At most 23 digits are kept, which with 7 spaces fits in out.
void views_grouped(SvcBuf* b, const char* s) {
  char digits[24];
  size_t n = 0;
  for (const char* c = s; *c && n + 1 < sizeof digits; c++)
    if (*c >= '0' && *c <= '9') digits[n++] = *c;
  char out[40];
  size_t o = 0;
  for (size_t i = 0; i < n; i++) {
    if (i && (n - i) % 3 == 0) out[o++] = ' ';
    out[o++] = digits[i];
  }
  out[o] = 0;
  svc_puts(b, out);
}

// Puts a separator before each item but the first, so items that are absent leave no stray dots.
void dot(SvcBuf* b, bool* first) {
  if (!*first) svc_puts(b, " &middot; ");
  *first = false;
}

// The upper part of a watch page. c->vid is empty when the address had no well-formed id, and then
// the picture, the player link and the address line are left out. It is printed unescaped because
// yt_begin() accepts id characters alone.
void watch_part(SvcBuf* b, const YtCollector* c, bool thumbs, bool video) {
  svc_puts(b, "<h2>");
  esc(b, c->title[0] ? c->title : c->vid);
  svc_puts(b, "</h2>\n");
  if (c->vid[0]) {
    if (thumbs) {
      if (video) svc_printf(b, "<a href=\"about:video-yt?%s\">", c->vid);
      svc_printf(b, "<img src=\"https://%s/vi/%s/hqdefault.jpg\" width=\"480\" height=\"360\" alt=\"\">", plug_yt_img,
                 c->vid);
      if (video) svc_puts(b, "</a>");
      svc_puts(b, "\n");
    }
    if (video) {
      svc_printf(b, "<p><b><big><a href=\"about:video-yt?%s\">&gt;&gt; ", c->vid);
      esc(b, TR("Ogladaj w Korvane"));
      svc_puts(b, "</a></big></b></p>\n");
    } else {
      svc_puts(b, "<p><small>");
      esc(b, TR("Ogladanie: wlacz dodatek Wideo"));
      svc_puts(b, "</small></p>\n");
    }
  }
  svc_puts(b, "<p>");
  bool first = true;
  if (c->owner[0]) {
    dot(b, &first);
    const bool linked = valid_channel(c->channel_id);
    if (linked) svc_printf(b, "<a href=\"https://%s/channel/%s\">", plug_yt_host, c->channel_id);
    svc_puts(b, "<b>");
    esc(b, c->owner);
    svc_puts(b, "</b>");
    if (linked) svc_puts(b, "</a>");
  }
  if (c->views[0]) {
    dot(b, &first);
    views_grouped(b, c->views);
    svc_puts(b, " ");
    esc(b, TR("wyswietlen"));
  }
  if (c->date[0]) {
    dot(b, &first);
    // The first ten characters are the date part of a full ISO timestamp; a shorter value is
    // printed whole.
    svc_esc(b, c->date, strnlen(c->date, 10));
  }
  if (c->length[0]) {
    dot(b, &first);
    const long s = atol(c->length);
    // Minutes are not split into hours: 3725 seconds appear as 62:05.
    svc_printf(b, "%ld:%02ld", s / 60, s % 60);
  }
  svc_puts(b, "</p>\n");
  if (c->desc && c->desc[0]) {
    svc_puts(b, "<p>");
    description(b, c->desc);
    svc_puts(b, "</p>\n");
  }
  if (c->vid[0]) {
    svc_puts(b, "<p><small>");
    esc(b, TR("Adres filmu (do programu odtwarzajacego):"));
    svc_printf(b, " https://%s/watch?v=%s</small></p>\n", plug_yt_host, c->vid);
  }
  if (c->count) {
    svc_puts(b, "<hr><h3>");
    esc(b, TR("Podobne filmy"));
    svc_puts(b, "</h3>\n");
  }
}

// One table row per collected video, with the id standing in for a missing title. Ids go into the
// links as they are, since new_vid() admits valid ones only.
void rows(SvcBuf* b, const YtCollector* c, bool thumbs) {
  svc_puts(b, "<table cellspacing=\"0\">\n");
  for (int i = 0; i < c->count; i++) {
    const YtVideo& v = c->videos[i];
    svc_puts(b, "<tr>");
    if (thumbs)
      svc_printf(b,
                 "<td><a href=\"https://%s/watch?v=%s\"><img src=\"https://%s/vi/%s/mqdefault.jpg\" width=\"160\" "
                 "height=\"90\" alt=\"\"></a></td>",
                 plug_yt_host, v.id, plug_yt_img, v.id);
    svc_printf(b, "<td><a href=\"https://%s/watch?v=%s\"><b>", plug_yt_host, v.id);
    esc(b, v.title[0] ? v.title : v.id);
    svc_puts(b, "</b></a><br><small>");
    bool first = true;
    if (v.channel[0]) {
      dot(b, &first);
      // A path that fails the check leaves the channel name as plain text. An accepted one may
      // still contain "&", so it is escaped when written.
      const bool linked = v.path[0] && valid_path(v.path);
      if (linked) {
        svc_printf(b, "<a href=\"https://%s", plug_yt_host);
        esc(b, v.path);
        svc_puts(b, "\">");
      }
      esc(b, v.channel);
      if (linked) svc_puts(b, "</a>");
    }
    for (const char* f : {v.length, v.views, v.published}) {
      if (!f[0]) continue;
      dot(b, &first);
      esc(b, f);
    }
    svc_puts(b, "</small></td></tr>\n");
  }
  svc_puts(b, "</table>\n");
}

}  // namespace

// The collector and its buffers live in the zone passed in. The caller feeds the page through
// yt_feed() in pieces of any size and ends with yt_finish(), which frees the collector. Null means
// no zone or no memory.
YtCollector* yt_begin(Zone* zone, const char* url) {
  if (!zone) return nullptr;
  YtCollector* c = static_cast<YtCollector*>(zone_calloc(zone, 1, sizeof(YtCollector)));
  if (!c) return nullptr;
  c->zone = zone;
  c->buf = static_cast<char*>(zone_alloc(zone, yt_window + 1));
  c->videos = static_cast<YtVideo*>(zone_calloc(zone, yt_max_videos, sizeof(YtVideo)));
  if (!c->buf || !c->videos) {
    zone_free(c->buf);
    zone_free(c->videos);
    zone_free(c);
    return nullptr;
  }
  if (!url) url = "";
  c->watch = strstr(url, "/watch?") ? 1 : 0;
  query_of(url, c->query, sizeof c->query);
  if (c->watch) {
    const char* q = strchr(url, '?');
    for (const char* p = q; p; p = strchr(p + 1, '&')) {
      if (p[1] != 'v' || p[2] != '=') continue;
      char id[12];
      size_t n = 0;
      while (n < 11 && id_char(p[3 + n])) {
        id[n] = p[3 + n];
        n++;
      }
      id[n] = 0;
      // The id must be exactly 11 characters, so a longer value leaves vid empty instead of being
      // cut. The first "v" parameter settles it either way.
      if (n == 11 && !id_char(p[3 + n])) memcpy(c->vid, id, 12);
      break;
    }
  }
  return c;
}

// Copies as much as fits and scans whenever the window is full; the scan shortens c->len and so
// makes room for the rest. Data that does not fill the window waits for the next call or for
// yt_finish().
void yt_feed(YtCollector* c, const char* data, size_t len) {
  if (!c || !data) return;
  while (len) {
    const size_t room = size_t(yt_window - c->len);
    const size_t k = len < room ? len : room;
    memcpy(c->buf + c->len, data, k);
    c->len += k;
    data += k;
    len -= k;
    if (c->len == yt_window) scan(c, false);
  }
}

// Scans what is left, writes the page and frees the collector, which must not be used afterwards.
// The returned text belongs to the collector's zone; on null, *len stays 0.
char* yt_finish(YtCollector* c, size_t* len) {
  if (len) *len = 0;
  if (!c) return nullptr;
  scan(c, true);
  const bool thumbs = plug_opt("youtube", "thumbs") != 0;
  const bool video = plug_on("video") != 0;
  SvcBuf b;
  svc_init(&b, c->zone, 0, 0);
  // The title points into the collector or at a constant, so the collector can be freed only after
  // the page is written.
  const char* title = c->watch && c->title[0] ? c->title
                      : c->query[0]           ? c->query
                      : c->page_title[0]      ? c->page_title
                                              : "YouTube";
  svc_puts(&b, "<html><head><meta charset=\"utf-8\"><title>");
  esc(&b, title);
  svc_puts(&b, " - YouTube</title><style>td{vertical-align:top;padding:0 8px 10px 0}</style></head><body>\n");
  svc_printf(&b, "<form action=\"https://%s/results\"><b>YouTube</b> &nbsp;", plug_yt_host);
  svc_puts(&b, "<input type=\"text\" name=\"search_query\" size=\"30\" value=\"");
  esc(&b, c->query);
  svc_puts(&b, "\"> <input type=\"submit\" value=\"");
  esc(&b, TR("Szukaj"));
  svc_puts(&b, "\"></form><hr>\n");
  if (c->watch) {
    watch_part(&b, c, thumbs, video);
  } else {
    if (c->page_title[0] && !c->query[0]) {
      svc_puts(&b, "<h2>");
      esc(&b, c->page_title);
      svc_puts(&b, "</h2>\n");
    }
    if (!c->count) {
      svc_puts(&b, "<p>");
      // With neither a query nor a page title the page is treated as a bare start page and asks
      // for a search; otherwise it says that no videos were found.
      esc(&b, !c->query[0] && !c->page_title[0] ? TR("Wpisz, czego szukasz.") : TR("Brak filmow na tej stronie."));
      svc_puts(&b, "</p>\n");
    }
  }
  if (c->count) rows(&b, c, thumbs);
  svc_puts(&b, "</body></html>\n");
  zone_free(c->buf);
  zone_free(c->videos);
  zone_free(c->desc);
  zone_free(c);
  if (SiteFeature* f = plug_find("youtube")) f->hits++;
  if (!b.p) return nullptr;
  if (len) *len = b.len;
  return b.p;
}
