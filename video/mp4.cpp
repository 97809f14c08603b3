// Box walking follows ISO/IEC 14496-12; every field read is checked against its box's payload first.
#include "video/mp4.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns MP4 boxes held in memory into flat sample tables with offset, size, times and key flag,
// for at most one video and one sound track. mp4_parse_ext descends from moov to the trak boxes;
// trak collects the table boxes through walk, reads the codec entry and has build expand the
// tables. A track whose sample count is 0 is marked fragmented and gets its samples from later
// mp4_moof calls. The config pointers refer into the caller's buffer, which must outlive them,
// while the sample arrays are heap memory released by mp4_free.
constexpr int64_t kMaxSamples = 2000000;
// Limit for one run; a trun claiming more ends mp4_moof, which keeps the samples of earlier runs.
constexpr int64_t kMaxTrun = 100000;

inline uint32_t be16(const uint8_t* p) { return (uint32_t)p[0] << 8 | p[1]; }
// Built from single bytes, so p needs no alignment and host byte order does not matter: 00 00 01
// 02 gives 258.
inline uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }
inline uint64_t be64(const uint8_t* p) { return (uint64_t)be32(p) << 32 | be32(p + 4); }

struct Box {
  char type[5];
  const uint8_t* payload;
  int64_t size;  // payload size
};

// Reads the box at *cur (before end); moves *cur past it. 0 ends the walk of this level.
int box(const uint8_t** cur, const uint8_t* end, Box* b) {
  int64_t left = end - *cur;
  if (left < 8) return 0;
  const uint8_t* p = *cur;
  uint64_t size = be32(p);
  int64_t hdr = 8;
  memcpy(b->type, p + 4, 4);
  b->type[4] = 0;
  if (size == 0) {
    size = (uint64_t)left;
  } else if (size == 1) {
    // Size 1 means a 64-bit size follows the type, making the header 16 bytes. Sizes that need
    // more than 32 bits are refused.
    if (left < 16) return 0;
    uint64_t big = be64(p + 8);
    if (big >> 32) return 0;
    size = big;
    hdr = 16;
    if (size < 16) return 0;
  } else if (size < 8) {
    return 0;
  }
  // size is already at least hdr, so with this check the payload length cannot be negative and the
  // payload stays inside the enclosing level. Size 24 gives a payload of 16.
  if (size > (uint64_t)left) return 0;
  b->payload = p + hdr;
  b->size = (int64_t)size - hdr;
  *cur = p + size;
  return 1;
}

inline bool is(const Box& b, const char* t) { return memcmp(b.type, t, 4) == 0; }

struct Span {
  const uint8_t* p = nullptr;
  int64_t n = 0;
};

struct SampleBoxSet {
  Span stsz, stco, co64, stsc, stts, ctts, stss, stsd;
  char handler[5] = {0, 0, 0, 0, 0};
  int64_t timescale = 0, duration = 0;
};

// Records where the table boxes lie without decoding them; if a box type repeats, the later one
// wins. Recursion ends because a nested payload is at least 8 bytes shorter than its parent.
void walk(const uint8_t* p, int64_t len, SampleBoxSet* s) {
  const uint8_t* cur = p;
  const uint8_t* end = p + len;
  Box b;
  while (box(&cur, end, &b)) {
    Span sp{b.payload, b.size};
    if (is(b, "mdia") || is(b, "minf") || is(b, "stbl")) {
      walk(b.payload, b.size, s);
    } else if (is(b, "hdlr")) {
      if (b.size >= 12) memcpy(s->handler, b.payload + 8, 4);
    } else if (is(b, "mdhd")) {
      if (b.size >= 24) {
        // Version 1 stores creation and modification times in 8 bytes rather than 4, which moves
        // the timescale from offset 12 to 20 and widens the duration.
        if (b.payload[0] == 1 && b.size >= 32) {
          s->timescale = be32(b.payload + 20);
          // The whole 64-bit duration; a value past the signed range is clamped.
          uint64_t d = be64(b.payload + 24);
          s->duration = d > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)d;
        } else {
          s->timescale = be32(b.payload + 12);
          s->duration = be32(b.payload + 16);
        }
      }
    } else if (is(b, "stsd")) {
      s->stsd = sp;
    } else if (is(b, "stsz")) {
      s->stsz = sp;
    } else if (is(b, "stco")) {
      s->stco = sp;
    } else if (is(b, "co64")) {
      s->co64 = sp;
    } else if (is(b, "stsc")) {
      s->stsc = sp;
    } else if (is(b, "stts")) {
      s->stts = sp;
    } else if (is(b, "ctts")) {
      s->ctts = sp;
    } else if (is(b, "stss")) {
      s->stss = sp;
    }
  }
}

// Reads a length of 7 bits per byte, where a set high bit announces another byte, up to four
// bytes. 0x81 0x05 gives 1 * 128 + 5 = 133. Returns 0 if the data runs out.
int desc_len(const uint8_t** p, const uint8_t* end, int64_t* out) {
  int64_t v = 0;
  for (int i = 0; i < 4; i++) {
    if (*p >= end) return 0;
    uint8_t c = *(*p)++;
    v = v << 7 | (c & 0x7f);
    if (!(c & 0x80)) break;
  }
  *out = v;
  return 1;
}

// Finds the decoder configuration, tag 5, nested in tag 4 inside tag 3. Instead of recursing it
// moves cur into the descriptor and shrinks end to its limit; other tags are stepped over by
// length.
void esds_cfg(const uint8_t* p, int64_t len, Mp4Track* t) {
  if (len < 4) return;
  const uint8_t* cur = p + 4;
  const uint8_t* end = p + len;
  while (end - cur >= 2) {
    uint8_t tag = *cur++;
    int64_t n;
    if (!desc_len(&cur, end, &n) || n > end - cur) return;
    if (tag == 3) {
      if (n < 3) return;
      const uint8_t* q = cur;
      const uint8_t* dend = cur + n;
      uint8_t flags = q[2];
      q += 3;
      // The flags announce optional fields in this order: two bytes, a length-prefixed string, two
      // bytes. A string of length 5 moves q by 6.
      if (flags & 0x80) q += 2;
      if (flags & 0x40) {
        if (q >= dend) return;
        q += 1 + *q;
      }
      if (flags & 0x20) q += 2;
      if (q > dend) return;
      cur = q;
      end = dend;
    } else if (tag == 4) {
      if (n < 13) return;
      end = cur + n;
      cur += 13;
    } else if (tag == 5) {
      t->config = cur;
      t->config_len = n;
      return;
    } else {
      cur += n;
    }
  }
}

// Expands the table boxes into one entry per sample and returns 1 if a usable sample remains. It
// can fail after allocating, so the caller must free t->samples on 0.
int build(const SampleBoxSet& s, int64_t file_size, Mp4Track* t) {
  if (!s.stsz.p || !(s.stco.p || s.co64.p) || !s.stsc.p || !s.stts.p || s.stsz.n < 12) return 0;
  uint32_t common = be32(s.stsz.p + 4);
  int64_t count = be32(s.stsz.p + 8);
  if (count < 1 || count > kMaxSamples) return 0;
  if (common == 0 && s.stsz.n < 12 + count * 4) return 0;
  bool wide = !s.stco.p;
  const Span& co = wide ? s.co64 : s.stco;
  if (co.n < 8) return 0;
  int64_t chunks = be32(co.p + 4);
  int64_t esz = wide ? 8 : 4;
  if (chunks < 1 || co.n < 8 + chunks * esz) return 0;
  Mp4Sample* sm = (Mp4Sample*)calloc((size_t)count, sizeof(Mp4Sample));
  if (!sm) return 0;
  t->samples = sm;
  for (int64_t i = 0; i < count; i++) sm[i].size = common ? common : be32(s.stsz.p + 12 + i * 4);
  if (s.stsc.n < 8) return 0;
  int64_t entries = be32(s.stsc.p + 4);
  if (s.stsc.n < 8 + entries * 12) return 0;
  int64_t next = 0;  // samples given an offset so far
  for (int64_t e = 0; e < entries && next < count; e++) {
    const uint8_t* ep = s.stsc.p + 8 + e * 12;
    int64_t first = be32(ep);
    int64_t per = be32(ep + 4);
    // An entry holds until the chunk before the next entry's first, the final one until the last
    // chunk. With 5 chunks, entries (1, 3) and (4, 2) give 3 * 3 + 2 * 2 = 13 samples.
    int64_t last = e + 1 < entries ? (int64_t)be32(ep + 12) - 1 : chunks;
    if (first < 1 || first > chunks || last < first) continue;
    if (last > chunks) last = chunks;
    for (int64_t c = first; c <= last && next < count; c++) {
      // Chunk offsets keep all 64 bits of a co64 entry.
      int64_t off = wide ? (int64_t)(be64(co.p + 8 + (c - 1) * 8) & 0x7fffffffffffffffull) : (int64_t)be32(co.p + 8 + (c - 1) * 4);
      for (int64_t k = 0; k < per && next < count; k++) {
        // Samples of a chunk lie back to back: a chunk at 1000 with sizes 200 and 300 gives
        // offsets 1000 and 1200.
        sm[next].offset = off;
        off += sm[next].size;
        next++;
      }
    }
  }
  // Samples that no chunk covers have no offset and are dropped; the later loops rely on this
  // smaller count.
  count = next;
  int64_t time = 0, i = 0;
  if (s.stts.n >= 8) {
    int64_t n = be32(s.stts.p + 4);
    for (int64_t e = 0; e < n && 8 + (e + 1) * 8 <= s.stts.n && i < count; e++) {
      int64_t c = be32(s.stts.p + 8 + e * 8);
      int64_t delta = be32(s.stts.p + 12 + e * 8);
      // Entries are run lengths: (2, 512) then (1, 1024) give decode times 0, 512 and 1024, and
      // time ends at 2048.
      for (int64_t k = 0; k < c && i < count; k++, i++) {
        sm[i].dts = sm[i].cts = time;
        time += delta;
      }
    }
  }
  for (; i < count; i++) sm[i].dts = sm[i].cts = time;
  if (s.ctts.p && s.ctts.n >= 8) {
    // The version byte decides the sign: raw 0xFFFFFE00 is -512 when it is non-zero and 4294966784
    // when it is 0.
    bool sgn = s.ctts.p[0] != 0;
    int64_t n = be32(s.ctts.p + 4);
    i = 0;
    for (int64_t e = 0; e < n && 8 + (e + 1) * 8 <= s.ctts.n && i < count; e++) {
      int64_t c = be32(s.ctts.p + 8 + e * 8);
      uint32_t raw = be32(s.ctts.p + 12 + e * 8);
      int64_t off = sgn ? (int64_t)(int32_t)raw : (int64_t)raw;
      for (int64_t k = 0; k < c && i < count; k++, i++) sm[i].cts += off;
    }
  }
  if (s.stss.p && s.stss.n >= 8) {
    int64_t n = be32(s.stss.p + 4);
    for (int64_t e = 0; e < n && 8 + (e + 1) * 4 <= s.stss.n; e++) {
      int64_t k = be32(s.stss.p + 8 + e * 4);
      if (k >= 1 && k <= count) sm[k - 1].key = 1;
    }
  } else {
    for (i = 0; i < count; i++) sm[i].key = 1;
  }
  // Cuts the table at the first sample reaching past the file, even if later ones would fit.
  // Subtracting avoids overflow in offset + size: with file_size 5000 and size 300, offset 4800
  // exceeds 4700 and stops the loop.
  for (i = 0; i < count; i++) {
    if (sm[i].offset < 0 || sm[i].size < 0 || sm[i].offset > file_size - sm[i].size) break;
  }
  t->count = i;
  t->timescale = s.timescale > 1 ? s.timescale : 1;
  t->duration = s.duration;
  return t->count > 0;
}

// Parses a trak into the video or sound slot.
void trak(const uint8_t* p, int64_t len, int64_t file_size, Mp4Track tracks[2]) {
  SampleBoxSet s;
  const uint8_t* cur = p;
  const uint8_t* end = p + len;
  Box b;
  while (box(&cur, end, &b))
    if (is(b, "mdia")) walk(b.payload, b.size, &s);
  if (!s.stsd.p || s.stsd.n < 16) return;
  int slot;
  if (memcmp(s.handler, "vide", 4) == 0) {
    slot = 0;
  } else if (memcmp(s.handler, "soun", 4) == 0) {
    slot = 1;
  } else {
    return;
  }
  Mp4Track* t = &tracks[slot];
  // The first usable track of a kind keeps the slot; later ones are ignored.
  if (t->present) return;
  const uint8_t* e = s.stsd.p + 8;
  int64_t esize = be32(e);
  if (esize < 8 || esize > s.stsd.n - 8) return;
  // Filled in a local copy, so a failed parse leaves the slot empty for a later trak box.
  Mp4Track nt;
  memset(&nt, 0, sizeof nt);
  memcpy(nt.entry, e + 4, 4);
  if (slot == 0) {
    if (esize < 86) return;
    nt.width = (int32_t)be16(e + 32);
    nt.height = (int32_t)be16(e + 34);
    const uint8_t* c = e + 86;
    Box cb;
    while (box(&c, e + esize, &cb)) {
      if (is(cb, "avcC")) {
        nt.config = cb.payload;
        nt.config_len = cb.size;
        break;
      }
    }
  } else {
    if (esize < 36) return;
    nt.channels = (int32_t)be16(e + 24);
    // The rate is 16.16 fixed point and this reads the integer half: BB 80 00 00 gives 48000.
    nt.rate = (int32_t)be16(e + 32);
    const uint8_t* c = e + 36;
    Box cb;
    while (box(&c, e + esize, &cb)) {
      if (is(cb, "esds")) {
        esds_cfg(cb.payload, cb.size, &nt);
        break;
      }
    }
  }
  if (s.stsz.p && s.stsz.n >= 12 && be32(s.stsz.p + 8) == 0) {
    nt.present = 1;
    nt.fragmented = 1;
    nt.timescale = s.timescale > 1 ? s.timescale : 1;
    nt.duration = s.duration;
    *t = nt;
    return;
  }
  if (build(s, file_size, &nt)) {
    nt.present = 1;
    *t = nt;
  } else {
    free(nt.samples);
  }
}

// Version 1 has wider time fields, so the id sits at 20 instead of 12. Without a usable tkhd the
// result is 0, which mp4_moof takes as matching whatever track id it meets.
int64_t tkhd_id(const uint8_t* p, int64_t len) {
  const uint8_t* cur = p;
  Box b;
  while (box(&cur, p + len, &b)) {
    if (is(b, "tkhd") && b.size >= 24) return be32(b.payload + (b.payload[0] == 1 ? 20 : 12));
  }
  return 0;
}

}  // namespace

// buf may hold just the front of the file, so samples are checked against file_size instead of
// len. tracks is overwritten without freeing, so earlier results must go through mp4_free first.
int mp4_parse_ext(const uint8_t* buf, int64_t len, int64_t file_size, Mp4Track tracks[2]) {
  memset(tracks, 0, 2 * sizeof(Mp4Track));
  if (!buf || len <= 0) return 0;
  const uint8_t* cur = buf;
  Box top;
  while (box(&cur, buf + len, &top)) {
    if (!is(top, "moov")) continue;
    const uint8_t* c = top.payload;
    Box b;
    while (box(&c, top.payload + top.size, &b)) {
      if (is(b, "trak")) {
        int had0 = tracks[0].present, had1 = tracks[1].present;
        trak(b.payload, b.size, file_size, tracks);
        if (!had0 && tracks[0].present) tracks[0].track_id = tkhd_id(b.payload, b.size);
        if (!had1 && tracks[1].present) tracks[1].track_id = tkhd_id(b.payload, b.size);
      } else if (is(b, "mvex")) {
        const uint8_t* m = b.payload;
        Box x;
        while (box(&m, b.payload + b.size, &x)) {
          if (!is(x, "trex") || x.size < 24) continue;
          int64_t id = be32(x.payload + 4);
          Mp4Track* t = nullptr;
          for (int k = 0; k < 2 && !t; k++)
            if (tracks[k].present && tracks[k].track_id == id) t = &tracks[k];
          // A trex whose id matches neither track still serves a fragmented track that is the sole
          // one present and has no default duration yet.
          if (!t && tracks[0].fragmented && !tracks[0].default_duration && !tracks[1].present) t = &tracks[0];
          if (!t && tracks[1].fragmented && !tracks[1].default_duration && !tracks[0].present) t = &tracks[1];
          if (!t) continue;
          t->default_duration = be32(x.payload + 12);
          t->default_size = be32(x.payload + 16);
          t->default_flags = be32(x.payload + 20);
        }
      }
    }
  }
  return tracks[0].present || tracks[1].present;
}

int mp4_parse(const uint8_t* buf, int64_t len, Mp4Track tracks[2]) { return mp4_parse_ext(buf, len, len, tracks); }

// Appends the samples of one fragment to t. buf must start at the moof box, and moof_offset is
// that box's position in the file. Returns the number added, or -1 when the sample limit or memory
// is exhausted; samples appended before that stay in t.
int64_t mp4_moof(const uint8_t* buf, int64_t len, int64_t moof_offset, Mp4Track* t) {
  if (!t->fragmented || !buf) return 0;
  const uint8_t* cur = buf;
  Box moof;
  if (!box(&cur, buf + len, &moof) || !is(moof, "moof")) return 0;
  int64_t added = 0;
  const uint8_t* c = moof.payload;
  Box traf;
  while (box(&c, moof.payload + moof.size, &traf)) {
    if (!is(traf, "traf")) continue;
    // Reset for each traf, so values from one tfhd do not leak into the next.
    int64_t ddur = t->default_duration, dsize = t->default_size, dflags = t->default_flags;
    int64_t base = moof_offset;
    int64_t time = -1;
    const uint8_t* q = traf.payload;
    Box b;
    bool skip = false;
    while (!skip && box(&q, traf.payload + traf.size, &b)) {
      const uint8_t* p = b.payload;
      int64_t n = b.size;
      if (is(b, "tfhd")) {
        if (n < 8) continue;
        uint32_t flags = be32(p) & 0xffffff;
        if (t->track_id && be32(p + 4) != (uint64_t)t->track_id) {
          skip = true;
          continue;
        }
        int64_t o = 8;
        if (flags & 0x1) {
          if (o + 8 > n) continue;
          uint64_t v = be64(p + o);
          if (v >> 32) {
            skip = true;
            continue;
          }
          base = (int64_t)v;
          o += 8;
        }
        if (flags & 0x2) o += 4;
        if (flags & 0x8) {
          if (o + 4 <= n) ddur = be32(p + o);
          o += 4;
        }
        if (flags & 0x10) {
          if (o + 4 <= n) dsize = be32(p + o);
          o += 4;
        }
        if (flags & 0x20) {
          if (o + 4 <= n) dflags = be32(p + o);
          o += 4;
        }
      } else if (is(b, "tfdt")) {
        if (n < 8) continue;
        if (p[0] == 1) {
          if (n >= 12) {
            uint64_t v = be64(p + 4);
            time = (v >> 32) ? -1 : (int64_t)v;
          }
        } else {
          time = be32(p + 4);
        }
      } else if (is(b, "trun")) {
        if (n < 8) continue;
        uint32_t flags = be32(p) & 0xffffff;
        int version = p[0];
        int64_t cnt = be32(p + 4);
        int64_t o = 8;
        int64_t data = base;
        uint32_t first_flags = 0;
        if (flags & 0x1) {
          if (o + 4 > n) continue;
          // The offset is signed and relative to base: a moof at 10000 with offset 616 puts the
          // first sample at 10616.
          data = base + (int32_t)be32(p + o);
          o += 4;
        }
        if (flags & 0x4) {
          if (o + 4 > n) continue;
          first_flags = be32(p + o);
          o += 4;
        }
        if (cnt > kMaxTrun) return added;
        if (t->count + cnt > kMaxSamples) return -1;
        if (t->count + cnt > t->capacity) {
          int64_t cap = t->capacity ? t->capacity : 1024;
          while (cap < t->count + cnt) cap *= 2;
          // Capacity doubles from 1024, so 3000 samples get 4096. The array moves, which
          // invalidates pointers into the old one.
          Mp4Sample* ns = (Mp4Sample*)malloc((size_t)cap * sizeof(Mp4Sample));
          if (!ns) return -1;
          if (t->count) memcpy(ns, t->samples, (size_t)t->count * sizeof(Mp4Sample));
          free(t->samples);
          t->samples = ns;
          t->capacity = cap;
        }
        // Without a tfdt time the run continues after the last stored sample; a second trun in the
        // same traf carries on from time.
        if (time < 0) time = t->count ? t->samples[t->count - 1].dts + ddur : 0;
        for (int64_t i = 0; i < cnt; i++) {
          int64_t need = ((flags & 0x100) ? 4 : 0) + ((flags & 0x200) ? 4 : 0) + ((flags & 0x400) ? 4 : 0) +
                         ((flags & 0x800) ? 4 : 0);
          // A record cut off by the end of the box ends the run, and the complete ones before it
          // are kept.
          if (o + need > n) break;
          // first_flags replaces the default for sample 0, and per-sample flags read below
          // override both.
          int64_t dur = ddur, size = dsize, sflags = (i == 0 && (flags & 0x4)) ? first_flags : dflags, comp = 0;
          if (flags & 0x100) dur = be32(p + o), o += 4;
          if (flags & 0x200) size = be32(p + o), o += 4;
          if (flags & 0x400) sflags = be32(p + o), o += 4;
          if (flags & 0x800) {
            uint32_t raw = be32(p + o);
            comp = version ? (int64_t)(int32_t)raw : (int64_t)raw;
            o += 4;
          }
          Mp4Sample* s = &t->samples[t->count++];
          s->offset = data;
          s->size = size;
          s->dts = time;
          s->cts = time + comp;
          s->key = (sflags & 0x10000) ? 0 : 1;
          data += size;
          time += dur;
          added++;
        }
      }
    }
  }
  return added;
}

// Adds up the reference durations of a sidx box, header included in buf, and converts the sum to
// timescale units. References cut off by len are left out of the sum.
int64_t mp4_sidx_dur(const uint8_t* buf, int64_t len, int64_t timescale) {
  if (!buf || len < 32 || memcmp(buf + 4, "sidx", 4) != 0) return 0;
  int version = buf[8];
  int64_t ts = be32(buf + 16);
  if (ts == 0) return 0;
  int64_t cnt_at = version ? 38 : 30, refs = version ? 40 : 32;
  if (cnt_at + 2 > len) return 0;
  int64_t cnt = be16(buf + cnt_at);
  uint64_t sum = 0;
  for (int64_t i = 0; i < cnt && refs + (i + 1) * 12 <= len; i++) sum += be32(buf + refs + i * 12 + 4);
  // The 128-bit product avoids overflow before the division: 180000 units at 90000 per second with
  // timescale 1000 give 2000.
  return (int64_t)((unsigned __int128)sum * (uint64_t)timescale / (uint64_t)ts);
}

// Zeroing the tracks clears the freed pointers, so a second call does no harm.
void mp4_free(Mp4Track tracks[2]) {
  for (int k = 0; k < 2; k++) free(tracks[k].samples);
  memset(tracks, 0, 2 * sizeof(Mp4Track));
}
