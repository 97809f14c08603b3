// layers.library and graphics.library regions: layers clip a RastPort to their bounds minus the layers in front
// of them, cut to the installed clip region; regions are disjoint rectangle lists.
#include <proto/graphics.h>
#include <proto/layers.h>

#include <algorithm>
#include <mutex>

#include "gfx_internal.h"
#include "internal.h"

namespace kvg {

// Generation number behind the cached visible lists: layer_visible rebuilds a layer's list when
// its stored number differs from this one. Region edits and changes to layer order, bounds,
// clipping or update state bump it. It is one global number, so a single bump makes the lists of
// all layers stale. It starts at 1 and a layer's own number at 0, so a new layer is computed on
// its first query.
std::atomic<uint64_t> g_gen{1};

// Cuts c out of each rectangle, leaving up to four pieces: full-width strips above and below the
// overlap, then left and right pieces only as tall as the overlap, so the pieces never overlap.
// Bounds are inclusive, hence the steps of 1: (0,0)-(9,9) minus (3,3)-(5,5) gives (0,0)-(9,2),
// (0,6)-(9,9), (0,3)-(2,5) and (6,3)-(9,5). A rectangle wholly inside c leaves nothing.
void rects_sub(std::vector<Rect32>& rs, const Rect32& c) {
  std::vector<Rect32> out;
  out.reserve(rs.size() + 4);
  for (const Rect32& r : rs) {
    Rect32 i;
    if (!rect_and(r, c, i)) {
      out.push_back(r);
      continue;
    }
    if (r.MinY < i.MinY) out.push_back(Rect32{r.MinX, r.MinY, r.MaxX, i.MinY - 1});
    if (i.MaxY < r.MaxY) out.push_back(Rect32{r.MinX, i.MaxY + 1, r.MaxX, r.MaxY});
    if (r.MinX < i.MinX) out.push_back(Rect32{r.MinX, i.MinY, i.MinX - 1, i.MaxY});
    if (i.MaxX < r.MaxX) out.push_back(Rect32{i.MaxX + 1, i.MinY, r.MaxX, i.MaxY});
  }
  rs.swap(out);
}

// Compacts in place: n never passes the read position, so a write cannot hit an entry that is
// still to be read.
void rects_and(std::vector<Rect32>& rs, const Rect32& c) {
  size_t n = 0;
  for (const Rect32& r : rs) {
    Rect32 i;
    if (rect_and(r, c, i)) rs[n++] = i;
  }
  rs.resize(n);
}

namespace {

constexpr uint32_t kRegionMagic = 0x4b565247;  // "KVRG"

// Callers hold a pointer to pub, and kv_region casts it back to the whole object, so pub has to
// stay the first member. rects is the real content; pub and nodes are rebuilt from it by publish.
struct KvRegion {
  struct Region pub;
  uint32_t magic;
  std::vector<Rect32> rects;
  std::vector<struct RegionRectangle> nodes;
};

// Gives null for a null pointer or a wrong magic. Editing calls then fail or do nothing, and
// region_rects answers with an empty list.
KvRegion* kv_region(const struct Region* r) {
  auto* k = reinterpret_cast<KvRegion*>(const_cast<struct Region*>(r));
  return r && k->magic == kRegionMagic ? k : nullptr;
}

// Clamps instead of wrapping: 40000 becomes 32767, not -25536.
inline WORD w16(LONG v) { return WORD(std::clamp<LONG>(v, -32768, 32767)); }

// The public bounds and rectangle list follow the rectangles after every change.
void publish(KvRegion* k) {
  // A region does not know which layers use it as clip or damage list, so each change to a region
  // has to make the cached visible lists stale.
  g_gen.fetch_add(1, std::memory_order_relaxed);
  // Sized before links are taken, because a resize may move the nodes. For the same reason, node
  // pointers a caller took earlier do not survive the next change.
  k->nodes.resize(k->rects.size());
  if (k->rects.empty()) {
    k->pub.bounds = Rectangle{0, 0, 0, 0};
    k->pub.RegionRectangle = nullptr;
    return;
  }
  Rect32 b = k->rects[0];
  for (const Rect32& r : k->rects) {
    b.MinX = std::min(b.MinX, r.MinX);
    b.MinY = std::min(b.MinY, r.MinY);
    b.MaxX = std::max(b.MaxX, r.MaxX);
    b.MaxY = std::max(b.MaxY, r.MaxY);
  }
  k->pub.bounds = Rectangle{w16(b.MinX), w16(b.MinY), w16(b.MaxX), w16(b.MaxY)};
  for (size_t i = 0; i < k->rects.size(); i++) {
    const Rect32& r = k->rects[i];
    struct RegionRectangle& n = k->nodes[i];
    n.Next = i + 1 < k->rects.size() ? &k->nodes[i + 1] : nullptr;
    n.Prev = i ? &k->nodes[i - 1] : nullptr;
    // Published rectangles are relative to the region's own bounds: (10,20)-(19,29) in a region
    // whose bounds start at (5,20) is stored as (5,0)-(14,9).
    n.bounds = Rectangle{w16(r.MinX - b.MinX), w16(r.MinY - b.MinY), w16(r.MaxX - b.MinX), w16(r.MaxY - b.MinY)};
  }
  k->pub.RegionRectangle = &k->nodes[0];
}

inline Rect32 r32(const struct Rectangle* r) { return Rect32{r->MinX, r->MinY, r->MaxX, r->MaxY}; }

constexpr uint32_t kLayerMagic = 0x4b564c31;  // "KVL1"

// As with KvRegion, pub stays first because kv_layer casts the public pointer back. vis is valid
// only while gen equals g_gen. shadow_of is set only on a shadow layer and points to the layer
// whose kept parts it stands for.
struct KvLayer {
  struct Layer pub;
  uint32_t magic;
  struct RastPort rp;
  uint64_t gen = 0;
  std::vector<Rect32> vis;
  // Smart refresh: what front layers cover is kept here (layer-sized, bitmap coordinates in saved), and
  // drawing there goes through a shadow layer on the store whose visible part is what is kept.
  struct BitMap* store = nullptr;
  std::vector<Rect32> saved;
  KvLayer* shadow = nullptr;
  KvLayer* shadow_of = nullptr;
};

// Hangs off Layer_Info's kv_priv. The mutex is recursive so that a task already holding LockLayer
// can call functions here that lock it again.
struct KvLayerInfo {
  std::recursive_mutex mx;
};

KvLayer* kv_layer(const struct Layer* l) {
  auto* k = reinterpret_cast<KvLayer*>(const_cast<struct Layer*>(l));
  return l && k->magic == kLayerMagic ? k : nullptr;
}

void changed() { g_gen.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

// Returns a RastPort that draws into the kept, covered parts of a smart refresh layer with the
// settings of rp, or null when nothing is kept. There is one per layer, overwritten by each call,
// so the result is good only until the next call for that layer.
struct RastPort* shadow_rp(const struct RastPort* rp) {
  if (!rp || !rp->Layer) return nullptr;
  KvLayer* k = kv_layer(rp->Layer);
  if (!k || k->shadow_of || !(k->pub.Flags & LAYERSMART) || !k->store || k->saved.empty()) return nullptr;
  if (!k->shadow) {
    k->shadow = new (std::nothrow) KvLayer();
    if (!k->shadow) return nullptr;
    k->shadow->magic = kLayerMagic;
    k->shadow->shadow_of = k;
    InitRastPort(&k->shadow->rp);
  }
  struct Layer& sl = k->shadow->pub;
  // The store holds the layer with its corner at 0,0, so a layer at (100,50)-(299,149) gets a
  // shadow at (0,0)-(199,99).
  sl.bounds = Rectangle{0, 0, WORD(k->pub.Width - 1), WORD(k->pub.Height - 1)};
  sl.Width = k->pub.Width;
  sl.Height = k->pub.Height;
  sl.Scroll_X = k->pub.Scroll_X;
  sl.Scroll_Y = k->pub.Scroll_Y;
  // InstallClipRegion does not touch the shadow, so a new clip region is picked up here. Bumping
  // only on a difference keeps repeated drawing from throwing away the cached lists each time.
  if (sl.ClipRegion != k->pub.ClipRegion) {
    sl.ClipRegion = k->pub.ClipRegion;
    changed();
  }
  // The shadow has no damage list, so with LAYERUPDATING set layer_visible would find nothing to
  // draw. Without it, drawing between BeginUpdate and EndUpdate still reaches the kept parts.
  sl.Flags = UWORD(k->pub.Flags & ~(LAYERSMART | LAYERUPDATING));
  struct RastPort& srp = k->shadow->rp;
  // The whole RastPort is copied first, so Layer and BitMap must be redirected after it.
  srp = *rp;
  srp.Layer = &sl;
  srp.BitMap = k->store;
  return &srp;
}

const std::vector<Rect32>& region_rects(const struct Region* rg) {
  static const std::vector<Rect32> none;
  KvRegion* k = kv_region(rg);
  return k ? k->rects : none;
}

// Starts from the layer's bounds, or the kept parts for a shadow, takes off the layers in front,
// then cuts to the clip region and, during an update, to the damage. The result is cached in vis
// and copied to out.
void layer_visible(const struct Layer* l, std::vector<Rect32>& out) {
  KvLayer* k = kv_layer(l);
  if (!k) {
    out.clear();
    return;
  }
  // Read once before the work and stored in gen at the end, so a bump that comes in between leaves
  // the list stale and the next query computes it again.
  const uint64_t g = g_gen.load(std::memory_order_relaxed);
  if (k->gen != g) {
    k->vis.clear();
    if (const KvLayer* o = k->shadow_of) {
      // The kept parts of the layer it shadows, in the store's coordinates.
      for (const Rect32& r : o->saved)
        k->vis.push_back(Rect32{r.MinX - o->pub.bounds.MinX, r.MinY - o->pub.bounds.MinY,
                                r.MaxX - o->pub.bounds.MinX, r.MaxY - o->pub.bounds.MinY});
    } else {
      k->vis.push_back(r32(&l->bounds));
    }
    // A shadow is never linked to other layers, so for it this loop takes nothing off.
    for (const struct Layer* f = l->front; f; f = f->front) rects_sub(k->vis, r32(&f->bounds));
    // An installed but empty region hides the layer completely; only a null ClipRegion means no
    // clipping.
    if (l->ClipRegion) {
      // The clip region is in layer coordinates.
      std::vector<Rect32> cut;
      for (const Rect32& r : region_rects(l->ClipRegion)) {
        // On a layer at (100,50), a clip rectangle (0,0)-(9,9) becomes (100,50)-(109,59).
        const Rect32 t{r.MinX + l->bounds.MinX, r.MinY + l->bounds.MinY, r.MaxX + l->bounds.MinX,
                       r.MaxY + l->bounds.MinY};
        // Both lists are disjoint, so their pairwise overlaps are disjoint too and no pixel is
        // drawn twice.
        for (const Rect32& v : k->vis) {
          Rect32 i;
          if (rect_and(v, t, i)) cut.push_back(i);
        }
      }
      k->vis.swap(cut);
    }
    if (l->Flags & LAYERUPDATING) {
      // Between BeginUpdate and EndUpdate only the damage is drawn.
      std::vector<Rect32> cut;
      // A missing or empty damage list leaves nothing visible for the length of the update.
      for (const Rect32& r : region_rects(l->DamageList)) {
        const Rect32 t{r.MinX + l->bounds.MinX, r.MinY + l->bounds.MinY, r.MaxX + l->bounds.MinX,
                       r.MaxY + l->bounds.MinY};
        for (const Rect32& v : k->vis) {
          Rect32 i;
          if (rect_and(v, t, i)) cut.push_back(i);
        }
      }
      k->vis.swap(cut);
    }
    k->gen = g;
  }
  out = k->vis;
}

}  // namespace kvg

using namespace kvg;

namespace {


// What of each layer is not covered by the layers in front of it (bitmap coordinates).
std::vector<Rect32> uncovered(const struct Layer* l) {
  // Unlike layer_visible, this ignores the clip region and the update state: what is kept or
  // damaged depends only on bounds and stacking.
  std::vector<Rect32> v{r32(&l->bounds)};
  for (const struct Layer* f = l->front; f; f = f->front) rects_sub(v, r32(&f->bounds));
  return v;
}

// What one layer showed before a change. l serves only as a key compared by address, so the entry
// of a layer that has since been unlinked is simply never matched.
struct Snap {
  const struct Layer* l;
  std::vector<Rect32> vis;
};

// Has to be taken before links or bounds change, and under the same lock as the change, since
// rearranged works out the difference from it.
std::vector<Snap> snapshot(const struct Layer_Info* li) {
  std::vector<Snap> v;
  for (const struct Layer* l = li->top_layer; l; l = l->back) v.push_back(Snap{l, uncovered(l)});
  return v;
}

// Takes bitmap coordinates and stores layer coordinates, creating the damage list on first use.
// New damage is added to what is already there, and OrRectRegion keeps overlapping parts from
// being listed twice.
void damage(struct Layer* l, const std::vector<Rect32>& rs) {
  if (rs.empty()) return;
  if (!l->DamageList) l->DamageList = NewRegion();
  if (!l->DamageList) return;
  for (const Rect32& r : rs) {
    const struct Rectangle lr{w16(r.MinX - l->bounds.MinX), w16(r.MinY - l->bounds.MinY),
                              w16(r.MaxX - l->bounds.MinX), w16(r.MaxY - l->bounds.MinY)};
    OrRectRegion(l->DamageList, &lr);
  }
  l->Flags |= LAYERREFRESH;
}

// After layers were made, deleted, moved or restacked (nothing drawn since the snapshot): a smart refresh layer
// keeps what was just covered and puts it back where it comes into view again; anything else that comes into
// view (a simple refresh layer, a part never kept, a moved or sized layer whole) becomes damage (layer
// coordinates) with LAYERREFRESH, for the window system to repaint.
void rearranged(struct Layer_Info* li, const std::vector<Snap>& before, const struct Layer* whole) {
  for (struct Layer* l = li->top_layer; l; l = l->back) {
    KvLayer* k = kv_layer(l);
    const std::vector<Rect32> now = uncovered(l);
    const std::vector<Rect32>* was = nullptr;
    for (const Snap& s : before)
      if (s.l == l) was = &s.vis;
    // A layer without a snapshot entry has just been made, and one passed as whole has new bounds.
    // What was kept under the old bounds no longer fits, so it is dropped.
    if (l == whole || !was) {
      k->saved.clear();
      if (l == whole) {
        FreeBitMap(k->store);  // sized: kept again at the new size when covered
        k->store = nullptr;
      }
      if (l == whole) damage(l, now);
      continue;
    }
    // After the loops, shown is now minus before and hidden is before minus now. If a layer at
    // (0,0)-(9,9) was covered from x = 5 on and is now free, shown is (5,0)-(9,9) and hidden is
    // empty.
    std::vector<Rect32> shown = now, hidden = *was;
    for (const Rect32& r : *was) rects_sub(shown, r);
    for (const Rect32& r : now) rects_sub(hidden, r);
    Surf scr, st;
    const bool smart = (l->Flags & LAYERSMART) && surf_of(l->rp->BitMap, scr);
    // The store is made only when part of the layer is first covered. Without a store, keep is
    // false and whatever comes into view goes to damage instead.
    if (smart && !hidden.empty() && !k->store) {
      k->store = AllocBitMap(ULONG(l->Width), ULONG(l->Height), GetBitMapAttr(l->rp->BitMap, BMA_DEPTH),
                             BMF_MINPLANES, l->rp->BitMap);
    }
    const bool keep = smart && k->store && surf_of(k->store, st);
    const Rect32 whole_store{0, 0, st.w - 1, st.h - 1};
    // Put back what was kept, then keep what was just covered.
    std::vector<Rect32> lost = shown;
    if (keep) {
      for (const Rect32& r : shown)
        for (const Rect32& sv : k->saved) {
          Rect32 i;
          if (!rect_and(r, sv, i)) continue;
          blit_to_rect(st, i.MinX - l->bounds.MinX, i.MinY - l->bounds.MinY, scr, i, i.MinX, i.MinY,
                       int64_t(i.MaxX) - i.MinX + 1, int64_t(i.MaxY) - i.MinY + 1, 0xc0, 0xff);
          // Each piece put back is taken off lost, so what remains was never kept and is damaged
          // below.
          rects_sub(lost, i);
        }
      // Parts back in view are no longer kept; shadow drawing would otherwise still go to them.
      for (const Rect32& r : shown) rects_sub(k->saved, r);
      for (const Rect32& r : hidden) {
        const Rect32 t{r.MinX - l->bounds.MinX, r.MinY - l->bounds.MinY, r.MaxX - l->bounds.MinX,
                       r.MaxY - l->bounds.MinY};
        blit_to_rect(scr, r.MinX, r.MinY, st, whole_store, t.MinX, t.MinY, int64_t(r.MaxX) - r.MinX + 1,
                     int64_t(r.MaxY) - r.MinY + 1, 0xc0, 0xff);
        // Subtracting before adding keeps saved disjoint.
        rects_sub(k->saved, r);
        k->saved.push_back(r);
      }
    }
    damage(l, lost);
  }
  // Bumped once at the end, because the visible lists depend on the links, the bounds and the
  // saved lists changed above.
  changed();
}

// Builds the layer, links it at the front or the back, and lets rearranged settle what it covers.
// The new layer itself gets no damage there, as it is missing from the snapshot.
struct Layer* make_layer(struct Layer_Info* li, struct BitMap* bm, LONG x0, LONG y0, LONG x1, LONG y1, LONG flags,
                         struct BitMap* super, bool front) {
  // Checked before the values are narrowed to WORD. Bounds are inclusive, so x1 equal to x0 is a
  // layer one pixel wide.
  if (!li || !bm || x1 < x0 || y1 < y0 || x0 < -32768 || y0 < -32768 || x1 > 32767 || y1 > 32767) return nullptr;
  auto* k = new (std::nothrow) KvLayer();
  if (!k) return nullptr;
  k->magic = kLayerMagic;
  struct Layer& l = k->pub;
  l.bounds = Rectangle{WORD(x0), WORD(y0), WORD(x1), WORD(y1)};
  l.Width = WORD(x1 - x0 + 1);
  l.Height = WORD(y1 - y0 + 1);
  l.Flags = UWORD(flags);
  l.SuperBitMap = super;
  l.LayerInfo = li;
  InitRastPort(&k->rp);
  k->rp.Layer = &l;
  k->rp.BitMap = bm;
  l.rp = &k->rp;
  std::lock_guard<std::recursive_mutex> g(static_cast<KvLayerInfo*>(li->kv_priv)->mx);
  const std::vector<Snap> before = snapshot(li);
  if (front || !li->top_layer) {
    l.back = li->top_layer;
    if (l.back) l.back->front = &l;
    li->top_layer = &l;
  } else {
    struct Layer* last = li->top_layer;
    while (last->back) last = last->back;
    last->back = &l;
    l.front = last;
  }
  rearranged(li, before, nullptr);
  // A new layer starts without a pending refresh even when the caller's flags contain the bit.
  l.Flags &= UWORD(~LAYERREFRESH);
  if (l.DamageList) ClearRegion(l.DamageList);
  return &l;
}

// Callers hold the lock. Both links are cleared because relinking sets only one of them:
// UpfrontLayer relies on front being null, BehindLayer on back.
void unlink(struct Layer* l) {
  struct Layer_Info* li = l->LayerInfo;
  if (l->front) l->front->back = l->back;
  else li->top_layer = l->back;
  if (l->back) l->back->front = l->front;
  l->front = l->back = nullptr;
}

}  // namespace

extern "C" {

struct Region* NewRegion(void) {
  auto* k = new (std::nothrow) KvRegion();
  if (!k) return nullptr;
  k->magic = kRegionMagic;
  return &k->pub;
}

// Null does nothing, which DeleteLayer relies on for a layer that never had damage.
void DisposeRegion(struct Region* region) {
  KvRegion* k = kv_region(region);
  if (!k) return;
  k->magic = 0;
  changed();
  delete k;
}

void ClearRegion(struct Region* region) {
  if (KvRegion* k = kv_region(region)) {
    k->rects.clear();
    publish(k);
  }
}

// Cutting the new rectangle out of the old ones before appending it keeps the list disjoint:
// (0,0)-(9,9) with (5,5)-(14,14) added becomes (0,0)-(9,4), (0,5)-(4,9) and (5,5)-(14,14). An
// inverted rectangle adds nothing and still succeeds.
BOOL OrRectRegion(struct Region* region, const struct Rectangle* r) {
  KvRegion* k = kv_region(region);
  if (!k || !r) return FALSE;
  if (r->MaxX < r->MinX || r->MaxY < r->MinY) return TRUE;
  rects_sub(k->rects, r32(r));
  k->rects.push_back(r32(r));
  publish(k);
  return TRUE;
}

BOOL AndRectRegion(struct Region* region, const struct Rectangle* r) {
  KvRegion* k = kv_region(region);
  if (!k || !r) return FALSE;
  rects_and(k->rects, r32(r));
  publish(k);
  return TRUE;
}

BOOL ClearRectRegion(struct Region* region, const struct Rectangle* r) {
  KvRegion* k = kv_region(region);
  if (!k || !r) return FALSE;
  if (r->MaxX >= r->MinX && r->MaxY >= r->MinY) rects_sub(k->rects, r32(r));
  publish(k);
  return TRUE;
}

BOOL XorRectRegion(struct Region* region, const struct Rectangle* r) {
  KvRegion* k = kv_region(region);
  if (!k || !r) return FALSE;
  if (r->MaxX < r->MinX || r->MaxY < r->MinY) return TRUE;
  // add, the part of r outside the region, must be found before the region is cut, or it would be
  // the whole of r. A region (0,0)-(9,9) with (5,0)-(14,9) ends as (0,0)-(4,9) and (10,0)-(14,9).
  std::vector<Rect32> add{r32(r)};
  for (const Rect32& e : k->rects) rects_sub(add, e);
  rects_sub(k->rects, r32(r));
  k->rects.insert(k->rects.end(), add.begin(), add.end());
  publish(k);
  return TRUE;
}

BOOL OrRegionRegion(const struct Region* src, struct Region* dst) {
  KvRegion *s = kv_region(src), *d = kv_region(dst);
  if (!s || !d) return FALSE;
  for (const Rect32& r : s->rects) {
    rects_sub(d->rects, r);
    d->rects.push_back(r);
  }
  publish(d);
  return TRUE;
}

BOOL AndRegionRegion(const struct Region* src, struct Region* dst) {
  KvRegion *s = kv_region(src), *d = kv_region(dst);
  if (!s || !d) return FALSE;
  // Built aside, so both lists stay unchanged while they are compared.
  std::vector<Rect32> out;
  for (const Rect32& a : d->rects)
    for (const Rect32& b : s->rects) {
      Rect32 i;
      if (rect_and(a, b, i)) out.push_back(i);
    }
  d->rects.swap(out);
  publish(d);
  return TRUE;
}

struct Layer_Info* NewLayerInfo(void) {
  auto* li = new (std::nothrow) Layer_Info();
  if (!li) return nullptr;
  li->kv_priv = new (std::nothrow) KvLayerInfo();
  if (!li->kv_priv) {
    delete li;
    return nullptr;
  }
  li->Flags = NEWLAYERINFO_CALLED;
  return li;
}

// Layers go first, because DeleteLayer locks the mutex in kv_priv and takes the layer off the
// list.
void DisposeLayerInfo(struct Layer_Info* li) {
  if (!li) return;
  while (li->top_layer) DeleteLayer(0, li->top_layer);
  delete static_cast<KvLayerInfo*>(li->kv_priv);
  delete li;
}

struct Layer* CreateUpfrontLayer(struct Layer_Info* li, struct BitMap* bm, LONG x0, LONG y0, LONG x1, LONG y1,
                                 LONG flags, struct BitMap* superBitMap) {
  return make_layer(li, bm, x0, y0, x1, y1, flags, superBitMap, true);
}

struct Layer* CreateBehindLayer(struct Layer_Info* li, struct BitMap* bm, LONG x0, LONG y0, LONG x1, LONG y1,
                                LONG flags, struct BitMap* superBitMap) {
  return make_layer(li, bm, x0, y0, x1, y1, flags, superBitMap, false);
}

BOOL DeleteLayer(LONG, struct Layer* layer) {
  KvLayer* k = kv_layer(layer);
  if (!k) return FALSE;
  {
    struct Layer_Info* li = layer->LayerInfo;
    std::lock_guard<std::recursive_mutex> g(static_cast<KvLayerInfo*>(li->kv_priv)->mx);
    const std::vector<Snap> before = snapshot(li);
    unlink(layer);
    rearranged(li, before, nullptr);
  }
  // The damage list, store and shadow belong to the layer and go with it. The installed clip
  // region is not freed and stays with whoever installed it.
  DisposeRegion(layer->DamageList);
  FreeBitMap(k->store);
  if (k->shadow) {
    k->shadow->magic = 0;
    delete k->shadow;
  }
  k->magic = 0;
  changed();
  delete k;
  return TRUE;
}

// The pointer is kept, not a copy, so the region must outlive its installation, and later edits to
// it take effect through publish. Null removes the clipping.
struct Region* InstallClipRegion(struct Layer* layer, const struct Region* region) {
  if (!layer) return nullptr;
  struct Region* old = layer->ClipRegion;
  layer->ClipRegion = const_cast<struct Region*>(region);
  changed();
  return old;
}

// dx and dy shift both corners while dw and dh move only the far one: (10,10)-(19,19) with dx 5
// and dw 3 becomes (15,10)-(27,19). A result that is empty or outside the WORD range changes
// nothing and returns FALSE.
BOOL MoveSizeLayer(struct Layer* layer, LONG dx, LONG dy, LONG dw, LONG dh) {
  if (!kv_layer(layer)) return FALSE;
  const LONG x0 = layer->bounds.MinX + dx, y0 = layer->bounds.MinY + dy;
  const LONG x1 = layer->bounds.MaxX + dx + dw, y1 = layer->bounds.MaxY + dy + dh;
  if (x1 < x0 || y1 < y0 || x0 < -32768 || y0 < -32768 || x1 > 32767 || y1 > 32767) return FALSE;
  struct Layer_Info* li = layer->LayerInfo;
  std::lock_guard<std::recursive_mutex> g(static_cast<KvLayerInfo*>(li->kv_priv)->mx);
  const std::vector<Snap> before = snapshot(li);
  layer->bounds = Rectangle{WORD(x0), WORD(y0), WORD(x1), WORD(y1)};
  layer->Width = WORD(x1 - x0 + 1);
  layer->Height = WORD(y1 - y0 + 1);
  // Old damage can go, since passing the layer as whole below damages all of its uncovered part
  // anew.
  if (layer->DamageList) ClearRegion(layer->DamageList);
  rearranged(li, before, layer);
  return TRUE;
}

BOOL MoveLayer(LONG, struct Layer* layer, LONG dx, LONG dy) { return MoveSizeLayer(layer, dx, dy, 0, 0); }
BOOL SizeLayer(LONG, struct Layer* layer, LONG dx, LONG dy) { return MoveSizeLayer(layer, 0, 0, dx, dy); }

BOOL UpfrontLayer(LONG, struct Layer* layer) {
  if (!kv_layer(layer)) return FALSE;
  struct Layer_Info* li = layer->LayerInfo;
  std::lock_guard<std::recursive_mutex> g(static_cast<KvLayerInfo*>(li->kv_priv)->mx);
  const std::vector<Snap> before = snapshot(li);
  unlink(layer);
  layer->back = li->top_layer;
  if (layer->back) layer->back->front = layer;
  li->top_layer = layer;
  rearranged(li, before, nullptr);
  return TRUE;
}

BOOL BehindLayer(LONG, struct Layer* layer) {
  if (!kv_layer(layer)) return FALSE;
  struct Layer_Info* li = layer->LayerInfo;
  std::lock_guard<std::recursive_mutex> g(static_cast<KvLayerInfo*>(li->kv_priv)->mx);
  const std::vector<Snap> before = snapshot(li);
  unlink(layer);
  // True when the layer was the only one, as unlink has just emptied the list.
  if (!li->top_layer) {
    li->top_layer = layer;
  } else {
    struct Layer* last = li->top_layer;
    while (last->back) last = last->back;
    last->back = layer;
    layer->front = last;
  }
  rearranged(li, before, nullptr);
  return TRUE;
}

// Takes the lock of the whole Layer_Info, the same one LockLayerInfo takes, so it holds back the
// other layers as well. Each lock needs its own unlock from the same thread.
void LockLayer(LONG, struct Layer* layer) {
  if (layer && layer->LayerInfo) static_cast<KvLayerInfo*>(layer->LayerInfo->kv_priv)->mx.lock();
}
void UnlockLayer(struct Layer* layer) {
  if (layer && layer->LayerInfo) static_cast<KvLayerInfo*>(layer->LayerInfo->kv_priv)->mx.unlock();
}
void LockLayerInfo(struct Layer_Info* li) {
  if (li) static_cast<KvLayerInfo*>(li->kv_priv)->mx.lock();
}
void UnlockLayerInfo(struct Layer_Info* li) {
  if (li) static_cast<KvLayerInfo*>(li->kv_priv)->mx.unlock();
}

BOOL BeginUpdate(struct Layer* layer) {
  if (!kv_layer(layer)) return FALSE;
  layer->Flags |= LAYERUPDATING;
  // The update flag feeds the cached visible list, so it needs a bump here and again in EndUpdate.
  changed();
  return TRUE;
}

void EndUpdate(struct Layer* layer, UWORD flag) {
  if (!kv_layer(layer)) return;
  layer->Flags &= UWORD(~LAYERUPDATING);
  // With flag zero the damage and LAYERREFRESH stay, so a later BeginUpdate covers the same damage
  // again.
  if (flag) {
    if (layer->DamageList) ClearRegion(layer->DamageList);
    layer->Flags &= UWORD(~LAYERREFRESH);
  }
  changed();
}

// Walks from front to back, so the first hit is the frontmost layer. Only bounds count, in bitmap
// coordinates; a point cut away by a clip region still hits.
struct Layer* WhichLayer(struct Layer_Info* li, LONG x, LONG y) {
  if (!li) return nullptr;
  for (struct Layer* l = li->top_layer; l; l = l->back)
    if (x >= l->bounds.MinX && x <= l->bounds.MaxX && y >= l->bounds.MinY && y <= l->bounds.MaxY) return l;
  return nullptr;
}

}  // extern "C"

namespace {
struct Register {
  Register() { kvh_add_library(LAYERSNAME, 50); }
} g_register;
}  // namespace
