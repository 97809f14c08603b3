// HLS playlists and MPEG-TS audio extraction. Malformed input yields nothing rather than an error: unknown
// lines are ignored, unparseable packets dropped.
#include "pelvaron/hls.h"

#include <cstdio>
#include <cstring>

#include "base/url.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The next line of [*p, end) without its surrounding blanks, the line ends after it skipped; 0 at the end.
int line(const char** p, const char* end, const char** s, const char** e) {
  const char* q = *p;
  if (q >= end) return 0;
  const char* a = q;
  while (q < end && *q != '\r' && *q != '\n') q++;
  const char* b = q;
  while (q < end && (*q == '\r' || *q == '\n')) q++;
  while (a < b && blank(*a)) a++;
  while (b > a && blank(b[-1])) b--;
  *s = a;
  *e = b;
  *p = q;
  return 1;
}

bool pfx(const char* s, const char* e, const char* prefix) {
  const size_t n = strlen(prefix);
  return size_t(e - s) >= n && !memcmp(s, prefix, n);
}

// The first occurrence of needle in [s, e), or null.
const char* find(const char* s, const char* e, const char* needle) {
  const size_t n = strlen(needle);
  for (; size_t(e - s) >= n; s++)
    if (!memcmp(s, needle, n)) return s;
  return nullptr;
}

// The value of an attribute of a tag line: the name must start the attribute list or follow a ",", so that
// "AVERAGE-BANDWIDTH=" is not taken for "BANDWIDTH=".
const char* attr(const char* s, const char* e, const char* name) {
  const size_t n = strlen(name);
  for (const char* p = s; (p = find(p, e, name)); p++)
    if (p == s || p[-1] == ':' || p[-1] == ',') return p + n;
  return nullptr;
}

int64_t number(const char* s, const char* e) {
  int64_t v = 0;
  for (; s < e && *s >= '0' && *s <= '9'; s++)
    if (v < 1000000000000000LL) v = v * 10 + (*s - '0');
  return v;
}

void resolve(const char* base, const char* s, const char* e, char* out, size_t size) {
  if (!size) return;
  char ref[1024];
  size_t n = size_t(e - s);
  if (n > sizeof ref - 1) n = sizeof ref - 1;
  memcpy(ref, s, n);
  ref[n] = 0;
  UrlParts u;
  if (base && url_parse(base, &u) && url_resolve(&u, ref, out, size)) return;
  snprintf(out, size, "%s", ref);
}

bool is_uri(const char* s, const char* e) { return s < e && *s != '#'; }

// A variant whose codecs are known must carry AAC and nothing a radio player cannot play.
bool audio_only(const char* s, const char* e) {
  const char* c = attr(s, e, "CODECS=");
  if (!c) return true;
  if (!find(c, e, "mp4a")) return false;
  static const char* const kBad[] = {"avc", "hvc", "opus", "ac-3", "ec-3"};
  for (const char* bad : kBad)
    if (find(c, e, bad)) return false;
  return true;
}

}  // namespace

int hls_master(const char* body, size_t len, const char* base, char* out, size_t size) {
  if (!body) return 0;
  bool pending = false, ok = false, chosen = false;
  int64_t bw = 0, best = 0;
  const char* p = body;
  const char* end = body + len;
  const char *s, *e;
  while (line(&p, end, &s, &e)) {
    if (pfx(s, e, "#EXT-X-STREAM-INF:")) {
      pending = true;
      const char* b = attr(s + 18, e, "BANDWIDTH=");
      bw = b ? number(b, e) : 0;
      ok = audio_only(s + 18, e);
    } else if (pending && is_uri(s, e)) {
      pending = false;
      if (ok && (!chosen || bw < best)) {
        if (out && size) resolve(base, s, e, out, size);
        chosen = true;
        best = bw;
      }
    }
  }
  return chosen ? 1 : 0;
}

int hls_media(HlsList* h, const char* body, size_t len, const char* base) {
  if (!h || !body) return 0;
  const char* end = body + len;
  const char *s, *e;
  int64_t n = 0, seq0 = 0;
  for (const char* p = body; line(&p, end, &s, &e);) {
    if (is_uri(s, e)) n++;
    else if (pfx(s, e, "#EXT-X-MEDIA-SEQUENCE:")) seq0 = number(s + 22, e);
    else if (pfx(s, e, "#EXT-X-TARGETDURATION:")) {
      const int64_t t = number(s + 22, e);
      h->target = int32_t(t > 86400 ? 86400 : t);
    }
    else if (pfx(s, e, "#EXT-X-ENDLIST")) h->end = 1;
  }
  // A live stream that restarted numbers its segments below the last one queued: start over from its edge
  // rather than wait for the old numbers to come round again.
  const bool fresh = h->last_seq < 0 || (n > 0 && seq0 + n - 1 < h->last_seq);
  int64_t first;
  if (!fresh) first = h->last_seq + 1;
  else if (!h->end && n >= 4) first = seq0 + n - 3;
  else first = seq0;
  int queued = 0;
  int64_t k = 0;
  for (const char* p = body; line(&p, end, &s, &e);) {
    if (!is_uri(s, e)) continue;
    const int64_t seq = seq0 + k++;
    if (seq < first) continue;
    if (h->count >= HLS_QUEUE) break;
    resolve(base, s, e, h->queue[(h->head + h->count) % HLS_QUEUE], sizeof h->queue[0]);
    h->count++;
    h->last_seq = seq;
    queued++;
  }
  return queued;
}

int hls_next(HlsList* h, char* out, size_t size) {
  if (!h || h->count <= 0) return 0;
  if (out && size) snprintf(out, size, "%s", h->queue[h->head]);
  h->head = (h->head + 1) % HLS_QUEUE;
  h->count--;
  return 1;
}

void ts_init(TsDemux* d) {
  memset(d, 0, sizeof *d);
  d->pmt_pid = -1;
  d->audio_pid = -1;
}

size_t ts_packet(TsDemux* d, const uint8_t* pkt, uint8_t* out) {
  if (pkt[1] & 0x80) return 0;  // transport error
  const int afc = (pkt[3] >> 4) & 3;
  if (!(afc & 1)) return 0;  // no payload
  const int start = afc == 3 ? 5 + pkt[4] : 4;
  if (start > TS_PACKET - 1) return 0;
  const int pid = ((pkt[1] & 0x1F) << 8) | pkt[2];
  const bool unit = pkt[1] & 0x40;

  if (pid != 0 && (pid != d->pmt_pid || d->audio_pid >= 0)) {
    if (d->audio_pid < 0) {
      // No table named the audio yet: take the first PID that starts an MPEG audio PES.
      if (!unit || start > 184 || pkt[start] || pkt[start + 1] || pkt[start + 2] != 1 || pkt[start + 3] < 0xC0 ||
          pkt[start + 3] > 0xDF)
        return 0;
      d->audio_pid = pid;
    }
    if (pid != d->audio_pid) return 0;
    int a = start;
    if (unit) {
      if (start > 179 || pkt[start] || pkt[start + 1] || pkt[start + 2] != 1) return 0;
      a = start + 9 + pkt[start + 8];
      d->skip = 0;
      if (a > TS_PACKET) {
        d->skip = a - TS_PACKET;
        return 0;
      }
    } else if (d->skip > 0) {
      const int drop = d->skip < TS_PACKET - a ? d->skip : TS_PACKET - a;
      a += drop;
      d->skip -= drop;
    }
    memcpy(out, pkt + a, size_t(TS_PACKET - a));
    return size_t(TS_PACKET - a);
  }

  if (!unit) return 0;
  const int p = start + 1 + pkt[start];  // after the pointer field
  if (p > 180) return 0;
  const int sec_len = ((pkt[p + 1] & 0x0F) << 8) | pkt[p + 2];
  int end = p + 3 + sec_len - 4;
  if (end > TS_PACKET) end = TS_PACKET;
  if (pid == 0) {
    for (int i = p + 8; i + 4 <= end; i += 4) {
      const int prog = (pkt[i] << 8) | pkt[i + 1];
      if (prog) {
        d->pmt_pid = ((pkt[i + 2] & 0x1F) << 8) | pkt[i + 3];
        break;
      }
    }
    return 0;
  }
  if (p + 12 > end) return 0;
  const int info = ((pkt[p + 10] & 0x0F) << 8) | pkt[p + 11];
  for (int i = p + 12 + info; i + 5 <= end;) {
    const int type = pkt[i];
    const int es = ((pkt[i + 1] & 0x1F) << 8) | pkt[i + 2];
    if (type == 0x03 || type == 0x04 || type == 0x0F) {
      d->audio_pid = es;
      d->kind = type == 0x0F ? TS_KIND_AAC : TS_KIND_MPEG;
      break;
    }
    i += 5 + (((pkt[i + 3] & 0x0F) << 8) | pkt[i + 4]);
  }
  return 0;
}

size_t ts_feed(TsDemux* d, const uint8_t* data, size_t len, uint8_t* out) {
  size_t w = 0, i = 0;
  while (i < len) {
    if (d->fill == 0) {
      const void* sync = memchr(data + i, 0x47, len - i);
      if (!sync) return w;
      i = size_t(static_cast<const uint8_t*>(sync) - data);
    }
    size_t n = size_t(TS_PACKET - d->fill);
    if (n > len - i) n = len - i;
    memcpy(d->packet + d->fill, data + i, n);
    d->fill += int32_t(n);
    i += n;
    if (d->fill == TS_PACKET) {
      w += ts_packet(d, d->packet, out + w);
      d->fill = 0;
    }
  }
  return w;
}
