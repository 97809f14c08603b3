// graphics.library colour maps and shared pens.
#include <proto/graphics.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "gfx_internal.h"

// Stores colour maps and shares out their pens. ColorTable holds three 32-bit values per pen, and
// a map made for sharing also carries this bookkeeping in PalExtra, without which the pen calls
// return failure. A pen is free while its ref, excl and system entries are all zero.
// ObtainBestPenA shares a used pen or claims a free one, ObtainPen claims only free ones, and
// ReleasePen gives either kind of claim back.
struct PaletteExtra {
  UWORD ref[256];      // sharers of a pen
  UBYTE excl[256];     // held exclusively
  UBYTE system[256];   // the system's own pens: never free
};

namespace {

// One lock for all colour maps. The obtain and release calls hold it across both search and claim,
// so two callers cannot take the same free pen.
std::mutex g_pen_mx;

// Distances look at the top 8 bits only: 0x80000000 and 0x80ffffff count as equal.
inline int c8(ULONG v) { return int(v >> 24); }

// The largest difference of a single channel, which is what the precision limit is compared with;
// dist_sq instead ranks candidates.
int dist_max(const ULONG* c, ULONG r, ULONG g, ULONG b) {
  int d = abs(c8(c[0]) - c8(r));
  d = std::max(d, abs(c8(c[1]) - c8(g)));
  return std::max(d, abs(c8(c[2]) - c8(b)));
}

int64_t dist_sq(const ULONG* c, ULONG r, ULONG g, ULONG b) {
  const int64_t dr = c8(c[0]) - c8(r), dg = c8(c[1]) - c8(g), db = c8(c[2]) - c8(b);
  return dr * dr + dg * dg + db * db;
}

void set_colour(struct ColorMap* cm, ULONG n, ULONG r, ULONG g, ULONG b) {
  ULONG* c = cm->ColorTable + n * 3;
  c[0] = r;
  c[1] = g;
  c[2] = b;
}

bool is_free(const PaletteExtra* pe, ULONG n) { return !pe->ref[n] && !pe->excl[n] && !pe->system[n]; }

}  // namespace

namespace kvg {
struct ColorMap* new_colormap(ULONG entries, bool shared) {
  // The upper limit matches the 256-entry arrays of PaletteExtra. It also catches negative counts
  // from GetColorMap, which become huge when cast to ULONG.
  if (entries < 1 || entries > 256) return nullptr;
  auto* cm = static_cast<struct ColorMap*>(calloc(1, sizeof(struct ColorMap)));
  if (!cm) return nullptr;
  cm->Count = UWORD(entries);
  cm->ColorTable = static_cast<ULONG*>(calloc(entries * 3, sizeof(ULONG)));
  if (shared) cm->PalExtra = static_cast<PaletteExtra*>(calloc(1, sizeof(PaletteExtra)));
  if (!cm->ColorTable || (shared && !cm->PalExtra)) {
    free(cm->ColorTable);
    free(cm->PalExtra);
    free(cm);
    return nullptr;
  }
  return cm;
}

void reserve_pen(struct ColorMap* cm, ULONG n) {
  if (cm && cm->PalExtra && n < cm->Count) {
    cm->PalExtra->system[n] = 1;
    // The count of 1 lets ObtainBestPenA share the pen, and ReleasePen never takes a system pen
    // below it.
    cm->PalExtra->ref[n] = 1;
  }
}
}  // namespace kvg

extern "C" {

struct ColorMap* GetColorMap(LONG entries) { return kvg::new_colormap(ULONG(entries), false); }

void FreeColorMap(struct ColorMap* cm) {
  if (!cm) return;
  free(cm->ColorTable);
  free(cm->PalExtra);
  free(cm);
}

void GetRGB32(const struct ColorMap* cm, ULONG first, ULONG n, ULONG* table) {
  if (!cm || !table) return;
  for (ULONG i = 0; i < n; i++) {
    const ULONG p = first + i;
    if (p >= cm->Count) {
      // Pens past the end of the map read as black, so the caller's table is filled completely.
      table[i * 3] = table[i * 3 + 1] = table[i * 3 + 2] = 0;
      continue;
    }
    memcpy(table + i * 3, cm->ColorTable + p * 3, 3 * sizeof(ULONG));
  }
}

void SetRGB32CM(struct ColorMap* cm, ULONG n, ULONG r, ULONG g, ULONG b) {
  if (cm && n < cm->Count) set_colour(cm, n, r, g, b);
}

void SetRGB32(struct ViewPort* vp, ULONG n, ULONG r, ULONG g, ULONG b) {
  if (vp) SetRGB32CM(vp->ColorMap, n, r, g, b);
}

void LoadRGB32(struct ViewPort* vp, const ULONG* table) {
  if (!vp || !table) return;
  // Each block starts with a word holding the count in the high half and the first pen in the low
  // half, followed by three values per pen; a zero count ends the list. 0x00020004 sets pens 4 and
  // 5, and the next header is 7 words on.
  while (ULONG count = table[0] >> 16) {
    const ULONG first = table[0] & 0xffff;
    for (ULONG i = 0; i < count; i++)
      SetRGB32(vp, first + i, table[1 + i * 3], table[2 + i * 3], table[3 + i * 3]);
    table += 1 + count * 3;
  }
}

LONG ObtainBestPenA(struct ColorMap* cm, ULONG r, ULONG g, ULONG b, const struct TagItem* tags) {
  if (!cm || !cm->PalExtra) return -1;
  const LONG prec = LONG(kvg::tag_data(OBP_Precision, IPTR(PRECISION_IMAGE), tags));
  const bool fail_bad = kvg::tag_data(OBP_FailIfBad, 0, tags) != 0;
  std::lock_guard<std::mutex> lk(g_pen_mx);
  PaletteExtra* pe = cm->PalExtra;
  // A shared pen close enough.
  LONG best = -1;
  int64_t bd = INT64_MAX;
  for (ULONG n = 0; n < cm->Count; n++) {
    if (!pe->ref[n] || pe->excl[n]) continue;
    const ULONG* c = cm->ColorTable + n * 3;
    // A negative precision asks for an exact match of all 32 bits per channel. Otherwise the first
    // pen within the limit wins, even if a later one is nearer.
    const bool ok = prec < 0 ? (c[0] == r && c[1] == g && c[2] == b) : dist_max(c, r, g, b) <= prec;
    if (ok) {
      pe->ref[n]++;
      return LONG(n);
    }
    const int64_t d = dist_sq(c, r, g, b);
    if (d < bd) bd = d, best = LONG(n);
  }
  // A free pen set to the colour.
  for (ULONG n = 0; n < cm->Count; n++) {
    if (!is_free(pe, n)) continue;
    set_colour(cm, n, r, g, b);
    pe->ref[n] = 1;
    return LONG(n);
  }
  // With no free pen left, the nearest shared pen is taken although it misses the precision,
  // unless OBP_FailIfBad is set. best stays -1 when no pen is shared.
  if (fail_bad || best < 0) return -1;
  pe->ref[best]++;
  return best;
}

LONG ObtainBestPen(struct ColorMap* cm, ULONG r, ULONG g, ULONG b, ...) {
  struct TagItem tags[8];
  va_list ap;
  va_start(ap, b);
  int n = 0;
  // Stops at seven pairs so that the eighth slot can hold the terminator.
  for (; n < 7; n++) {
    tags[n].ti_Tag = ULONG(va_arg(ap, IPTR));  // every tag and value takes one IPTR slot
    if (tags[n].ti_Tag == TAG_DONE) break;
    tags[n].ti_Data = va_arg(ap, IPTR);
  }
  va_end(ap);
  tags[n].ti_Tag = TAG_DONE;
  return ObtainBestPenA(cm, r, g, b, tags);
}

LONG ObtainPen(struct ColorMap* cm, LONG n, ULONG r, ULONG g, ULONG b, ULONG flags) {
  if (!cm || !cm->PalExtra || n >= LONG(cm->Count) || n < -1) return -1;
  std::lock_guard<std::mutex> lk(g_pen_mx);
  PaletteExtra* pe = cm->PalExtra;
  if (n < 0) {
    // -1 asks for whichever pen is free; n turning non-negative ends the search.
    for (ULONG i = 0; i < cm->Count && n < 0; i++)
      if (is_free(pe, i)) n = LONG(i);
    if (n < 0) return -1;
  } else if (!is_free(pe, ULONG(n))) {
    return -1;
  }
  if (!(flags & PEN_NO_SETCOLOR)) set_colour(cm, ULONG(n), r, g, b);
  // An exclusive pen keeps ref at 0, and ObtainBestPenA passes over it.
  if (flags & PEN_EXCLUSIVE) pe->excl[n] = 1;
  else pe->ref[n] = 1;
  return n;
}

void ReleasePen(struct ColorMap* cm, LONG n) {
  if (!cm || !cm->PalExtra || n < 0 || n >= LONG(cm->Count)) return;
  std::lock_guard<std::mutex> lk(g_pen_mx);
  PaletteExtra* pe = cm->PalExtra;
  if (pe->excl[n]) {
    pe->excl[n] = 0;
    return;
  }
  if (pe->ref[n] > (pe->system[n] ? 1 : 0)) pe->ref[n]--;
}

LONG FindColor(struct ColorMap* cm, ULONG r, ULONG g, ULONG b, LONG maxpen) {
  if (!cm) return -1;
  // A negative or too large maxpen means the whole map. On equal distance the lowest pen wins.
  const LONG last = maxpen < 0 || maxpen >= LONG(cm->Count) ? LONG(cm->Count) - 1 : maxpen;
  LONG best = 0;
  int64_t bd = INT64_MAX;
  for (LONG n = 0; n <= last; n++) {
    const int64_t d = dist_sq(cm->ColorTable + n * 3, r, g, b);
    if (d < bd) bd = d, best = n;
  }
  return best;
}

}  // extern "C"
