// Radio stream routines. Every input here comes from a server or a page, so all scanning is bounded by the
// given lengths and every copy by its field.
#include "features/radio.h"

#include <cstdio>
#include <cstring>

namespace {

// Folds ASCII letters only and leaves other bytes alone. The comparison helpers below fold just
// the scanned text, so the needle, prefix or name passed to them must already be lower-case.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Whether s holds needle anywhere, in any letter case.
bool has_nocase(const char* s, const char* needle) {
  const size_t n = strlen(needle);
  for (; *s; s++) {
    size_t i = 0;
    while (i < n && s[i] && lower(s[i]) == needle[i]) i++;
    if (i == n) return true;
  }
  return false;
}

bool eq_nocase(const char* a, size_t alen, const char* b) {
  if (alen != strlen(b)) return false;
  for (size_t i = 0; i < alen; i++)
    if (lower(a[i]) != b[i]) return false;
  return true;
}

bool starts_nocase(const char* s, size_t len, const char* prefix) {
  const size_t n = strlen(prefix);
  if (len < n) return false;
  for (size_t i = 0; i < n; i++)
    if (lower(s[i]) != prefix[i]) return false;
  return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Rank of a page link: the player's best formats first; HLS and unknown addresses are no stream links.
int link_rank(int kind) {
  switch (kind) {
    case RADIO_KIND_MP3: return 4;
    case RADIO_KIND_PLS:
    case RADIO_KIND_M3U: return 3;
    case RADIO_KIND_AAC: return 2;
    case RADIO_KIND_OGG: return 1;
    default: return 0;
  }
}

// The length of a link scheme at p: "http://", "https://" or either with "\/\/" for "//" (JSON); else 0.
size_t link_scheme(const char* p, size_t left) {
  size_t n = 0;
  // The longer word is tested first: "https" also begins with "http", and taking that shorter
  // match would leave an "s" where "://" is expected.
  if (left >= 5 && !memcmp(p, "https", 5)) n = 5;
  else if (left >= 4 && !memcmp(p, "http", 4)) n = 4;
  else return 0;
  if (left >= n + 3 && !memcmp(p + n, "://", 3)) return n + 3;
  if (left >= n + 5 && !memcmp(p + n, ":\\/\\/", 5)) return n + 5;
  return 0;
}

bool link_starter(char c) { return c == ' ' || c == '"' || c == '\'' || c == '(' || c == '=' || c == '>'; }
bool link_end(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == ')' || c == '<' ||
         c == '>';
}

constexpr size_t kLinkMax = 511;

// A number as atoi reads it, bounded so that long digit runs cannot overflow.
int64_t read_num(const char* s, const char* end) {
  while (s < end && blank(*s)) s++;
  bool neg = false;
  if (s < end && (*s == '+' || *s == '-')) neg = *s++ == '-';
  // Once v reaches 10^12 further digits are skipped, so the result never exceeds 9999999999999,
  // while the loop still runs to the end of the digits.
  int64_t v = 0;
  for (; s < end && *s >= '0' && *s <= '9'; s++)
    if (v < 1000000000000LL) v = v * 10 + (*s - '0');
  return neg ? -v : v;
}

void put_text(char* dst, size_t cap, const char* s, const char* e) {
  while (s < e && blank(*s)) s++;
  while (e > s && (blank(e[-1]) || e[-1] == '\r')) e--;
  size_t n = size_t(e - s);
  if (n > cap - 1) n = cap - 1;
  memcpy(dst, s, n);
  dst[n] = 0;
}

int32_t clamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Needs st->meta to be zero-terminated. A block without StreamTitle keeps the former title; an
// empty one replaces it.
void icy_title(IcyState* st) {
  const char* t = strstr(st->meta, "StreamTitle='");
  if (!t) return;
  t += 13;
  // The end is sought as quote plus semicolon, so an apostrophe inside survives:
  // StreamTitle='Don't Stop'; gives Don't Stop. Without that pair the last quote ends the title,
  // and failing that the end of the block.
  const char* e = strstr(t, "';");
  if (!e) e = strrchr(t, '\'');
  if (!e) e = t + strlen(t);
  char title[sizeof st->title];
  size_t n = size_t(e - t);
  if (n > sizeof title - 1) n = sizeof title - 1;
  memcpy(title, t, n);
  title[n] = 0;
  // The comparison uses the already shortened copy, so an overlong title sent again equals the
  // stored one and does not raise changed twice.
  if (strcmp(title, st->title) != 0) {
    memcpy(st->title, title, n + 1);
    st->changed = 1;
  }
}

}  // namespace

int radio_ctype_kind(const char* ct) {
  if (!ct || !*ct) return RADIO_KIND_NONE;
  // Must come before the MP3 test, because "audio/mpegurl" contains "audio/mpeg" and a playlist
  // would otherwise pass for a stream.
  if (has_nocase(ct, "mpegurl"))
    return has_nocase(ct, "vnd.apple") || has_nocase(ct, "application/x-mpegurl") ? RADIO_KIND_HLS : RADIO_KIND_M3U;
  if (has_nocase(ct, "scpls") || has_nocase(ct, "pls+xml")) return RADIO_KIND_PLS;
  if (has_nocase(ct, "audio/mpeg") || has_nocase(ct, "audio/mp3") || has_nocase(ct, "audio/x-mpeg") ||
      has_nocase(ct, "audio/mpg"))
    return RADIO_KIND_MP3;
  if (has_nocase(ct, "aac") || has_nocase(ct, "audio/mp4") || has_nocase(ct, "audio/x-m4a")) return RADIO_KIND_AAC;
  if (has_nocase(ct, "ogg") || has_nocase(ct, "opus")) return RADIO_KIND_OGG;
  return RADIO_KIND_NONE;
}

int radio_url_kind(const char* url) {
  if (!url) return RADIO_KIND_NONE;
  const char* path = url;
  if (const char* sep = strstr(url, "://")) {
    // The authority ends at the first "/", "?" or "#"; without a "/" there the address has no path.
    path = sep + 3 + strcspn(sep + 3, "/?#");
    if (*path != '/') return RADIO_KIND_NONE;
  }
  // Only the last dot of the last path segment counts, and the query is left out:
  // "/v1.2/live.MP3?x=1" yields ".MP3" and so MP3, while "/v1.mp3/live" has no dot in its last
  // segment and yields NONE.
  const size_t end = strcspn(path, "?#");
  const char* seg = path;
  for (size_t i = 0; i < end; i++)
    if (path[i] == '/') seg = path + i + 1;
  const char* dot = nullptr;
  for (const char* p = seg; p < path + end; p++)
    if (*p == '.') dot = p;
  if (!dot) return RADIO_KIND_NONE;
  const size_t n = size_t(path + end - dot);
  if (eq_nocase(dot, n, ".mp3")) return RADIO_KIND_MP3;
  if (eq_nocase(dot, n, ".pls")) return RADIO_KIND_PLS;
  if (eq_nocase(dot, n, ".m3u")) return RADIO_KIND_M3U;
  if (eq_nocase(dot, n, ".m3u8")) return RADIO_KIND_HLS;
  if (eq_nocase(dot, n, ".aac") || eq_nocase(dot, n, ".m4a")) return RADIO_KIND_AAC;
  if (eq_nocase(dot, n, ".ogg") || eq_nocase(dot, n, ".opus")) return RADIO_KIND_OGG;
  return RADIO_KIND_NONE;
}

// Picks the best ranked link in the text and returns 1, or returns 0 with out empty. Each
// candidate is unescaped into a local buffer, classified by radio_url_kind and weighed by
// link_rank.
int radio_find_stream(const char* text, size_t len, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!text || !out || size < 2 || len < 9) return 0;
  int best = 0;
  // The scan moves on by one character even after a link, so an address inside another one's
  // query, following "=", is considered as well.
  for (size_t i = 0; i < len; i++) {
    if (i > 0 && !link_starter(text[i - 1])) continue;
    if (!link_scheme(text + i, len - i)) continue;
    char link[kLinkMax + 1];
    size_t n = 0;
    size_t j = i;
    bool overlong = false;
    for (; j < len && !link_end(text[j]); j++) {
      // Drops the backslash of a JSON "\/"; the slash itself is copied in the next round.
      if (text[j] == '\\' && j + 1 < len && text[j + 1] == '/') continue;
      if (n == kLinkMax) {
        overlong = true;  // a cut address would name another resource
        break;
      }
      link[n++] = text[j];
    }
    if (overlong) continue;
    link[n] = 0;
    const int kind = radio_url_kind(link);
    const int rank = link_rank(kind);
    // Strictly greater, so the first of equally ranked links stays. A link that does not fit out
    // leaves best alone, and a later, lower ranked one can still be chosen.
    if (rank > best && n < size) {
      memcpy(out, link, n + 1);
      best = rank;
      // MP3 has the highest rank, so nothing further on could replace it.
      if (kind == RADIO_KIND_MP3) break;
    }
  }
  return best > 0 ? 1 : 0;
}

// Returns 1 with the first address that fits out, 0 when there is none, and -1 for an HLS
// playlist. With a null out it still detects HLS.
int radio_playlist_first(const char* body, size_t len, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!body) return 0;
  bool found = false;
  const char* p = body;
  const char* end = body + len;
  while (p < end) {
    const char* s = p;
    while (p < end && *p != '\r' && *p != '\n') p++;
    const char* e = p;
    while (p < end && (*p == '\r' || *p == '\n')) p++;
    while (s < e && (blank(*s) || *s == '\xEF' || *s == '\xBB' || *s == '\xBF')) s++;
    while (e > s && blank(e[-1])) e--;
    if (e - s >= 7 && !memcmp(s, "#EXT-X-", 7)) {  // HLS wins over any address
      if (out && size) out[0] = 0;
      return -1;
    }
    // The loop goes on after a hit, since an HLS tag further down must still cancel the address
    // found.
    if (found || !out) continue;
    if (starts_nocase(s, size_t(e - s), "file")) {
      const char* q = s + 4;
      const char* d = q;
      while (d < e && *d >= '0' && *d <= '9') d++;
      // Strips a PLS key such as "File1=". Without a digit and "=" the line stays whole and then
      // fails the scheme test.
      if (d > q && d < e && *d == '=') {
        s = d + 1;
        while (s < e && blank(*s)) s++;
      }
    }
    const size_t n = size_t(e - s);
    const bool http = n > 7 && starts_nocase(s, n, "http://");
    const bool https = n > 8 && starts_nocase(s, n, "https://");
    if ((http || https) && n < size) {
      memcpy(out, s, n);
      out[n] = 0;
      found = true;
    }
  }
  return found ? 1 : 0;
}

int radio_parse_headers(const char* data, size_t len, RadioHeaders* h) {
  if (!h) return 0;
  memset(h, 0, sizeof *h);
  // h is zeroed before this check, so a rejected input leaves empty fields. Both "HTTP/1.1 200 OK"
  // and "ICY 200 OK" are accepted, and the number after the first space becomes the status.
  if (!data || len <= 5 || !(starts_nocase(data, len, "http/") || starts_nocase(data, len, "icy "))) return 0;
  const char* end = data + len;
  const char* eol = static_cast<const char*>(memchr(data, '\n', len));
  if (!eol) eol = end;
  if (const char* sp = static_cast<const char*>(memchr(data, ' ', size_t(eol - data))))
    h->status = clamp32(read_num(sp + 1, eol));
  for (const char* p = eol < end ? eol + 1 : end; p < end;) {
    const char* le = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    if (!le) le = end;
    const char* ve = le;
    if (ve > p && ve[-1] == '\r') ve--;
    // Stopping here keeps body bytes that follow the headers from being read as fields.
    if (ve == p) break;  // the blank line ending the headers
    if (const char* colon = static_cast<const char*>(memchr(p, ':', size_t(ve - p)))) {
      const char* ne = colon;
      while (ne > p && blank(ne[-1])) ne--;
      const size_t nl = size_t(ne - p);
      const char* v = colon + 1;
      if (eq_nocase(p, nl, "icy-br")) h->bitrate = clamp32(read_num(v, ve));
      else if (eq_nocase(p, nl, "icy-metaint")) h->metaint = read_num(v, ve);
      else if (eq_nocase(p, nl, "location")) put_text(h->location, sizeof h->location, v, ve);
      else if (eq_nocase(p, nl, "icy-name")) put_text(h->name, sizeof h->name, v, ve);
      else if (eq_nocase(p, nl, "content-type")) put_text(h->content_type, sizeof h->content_type, v, ve);
    }
    p = le < end ? le + 1 : end;
  }
  // Cuts parameters and the blanks before them: "audio/mpeg ; x=1" becomes "audio/mpeg".
  if (char* semi = strchr(h->content_type, ';')) {
    *semi = 0;
    put_text(h->content_type, sizeof h->content_type, h->content_type, semi);
  }
  return 1;
}

void icy_init(IcyState* st, int64_t interval) {
  memset(st, 0, sizeof *st);
  // An interval outside 1..999999 becomes 0, which makes icy_feed pass all bytes through.
  st->interval = interval >= 1 && interval <= 999999 ? interval : 0;
  st->countdown = st->interval;
}

// Copies the audio bytes to out, which needs room for len bytes, and returns their count. A
// meta_len of 0 means audio, -1 that the length byte is next, and a positive value that a block is
// being collected. This state lives in st, so a block may be split between calls at any byte.
size_t icy_feed(IcyState* st, const uint8_t* in, size_t len, uint8_t* out) {
  if (!st->interval) {
    if (len) memmove(out, in, len);
    return len;
  }
  // With an interval of 4, eight bytes made of four audio bytes, a zero length byte and three
  // audio bytes return 7 and leave countdown at 1.
  size_t i = 0, w = 0;
  while (i < len) {
    if (st->meta_len < 0) {
      const int l = in[i++];
      if (l == 0) {
        st->meta_len = 0;
        st->countdown = st->interval;
      } else {
        // The length byte counts units of 16: 3 means 48 bytes, and 255 means 4080, for which meta
        // needs 4081 bytes with the terminator.
        st->meta_len = l * 16;
        st->meta_got = 0;
      }
    } else if (st->meta_len > 0) {
      size_t n = size_t(st->meta_len - st->meta_got);
      if (n > len - i) n = len - i;
      memcpy(st->meta + st->meta_got, in + i, n);
      st->meta_got += int32_t(n);
      i += n;
      if (st->meta_got == st->meta_len) {
        st->meta[st->meta_len] = 0;
        icy_title(st);
        st->meta_len = 0;
        st->countdown = st->interval;
      }
    } else {
      size_t n = len - i;
      if (int64_t(n) > st->countdown) n = size_t(st->countdown);
      // w never passes i, so writing over the input buffer itself does not destroy unread bytes.
      memmove(out + w, in + i, n);
      w += n;
      i += n;
      st->countdown -= int64_t(n);
      if (st->countdown == 0) st->meta_len = -1;
    }
  }
  return w;
}
