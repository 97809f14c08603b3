// The host's display: screens as framebuffers, the display database listing their modes, beam waits, PNG saves,
// and the switches shared by the graphics calls.
#include <kvhost/display.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/layers.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "display_service.h"
#include "gfx_internal.h"
#include "internal.h"

// Keeps screens as bitmaps in memory and derives the display modes, RGB reads and PNG files from
// them. kvd_open builds the colour map, bitmap, layer info and RastPort, then enters the screen in
// screens() and its size in sizes(), both guarded by g_mx. Mode IDs are made from positions in
// sizes(), and the database calls decode them again. kvd_read_rgb supplies the pixels for both the
// PNG writer and kvd_snapshot. kvd_close takes a screen off the list before freeing it, because
// kvd_of and kvd_snapshot trust what they find there.
struct KvdScreen {
  uint32_t magic;
  int kind;
  LONG w, h, depth;
  struct BitMap* bm;
  struct ColorMap* cm;
  struct ViewPort vp;
  struct RastPort rp;
  struct Layer_Info* li;
  struct TextAttr font;
  char fontname[64];
  ULONG modeid;
  APTR owner;
};

namespace kvg {

// Steps through a tag list with the caller's pointer as the cursor: it is left after the returned
// tag, or null at the end, so further calls keep returning null.
const struct TagItem* next_tag(const struct TagItem** list) {
  while (*list) {
    const struct TagItem* t = *list;
    switch (t->ti_Tag) {
      case TAG_DONE: *list = nullptr; return nullptr;
      case TAG_IGNORE: (*list)++; break;
      // A null continuation makes the loop condition fail and ends the walk.
      case TAG_MORE: *list = reinterpret_cast<const struct TagItem*>(t->ti_Data); break;
      // Passes the skip tag itself plus ti_Data more: a value of 2 moves on by three items.
      case TAG_SKIP: *list = t + 1 + t->ti_Data; break;
      default: (*list)++; return t;
    }
  }
  return nullptr;
}

const struct TagItem* find_tag(ULONG tag, const struct TagItem* list) {
  // Only the local copy of list moves, so a search starts at the head and the first match wins.
  while (const struct TagItem* t = next_tag(&list))
    if (t->ti_Tag == tag) return t;
  return nullptr;
}

IPTR tag_data(ULONG tag, IPTR dflt, const struct TagItem* list) {
  const struct TagItem* t = find_tag(tag, list);
  return t ? t->ti_Data : dflt;
}

namespace {
// -1 means undecided: the first query reads the environment and stores 0 or 1, and the kvd_set
// calls overwrite that.
std::atomic<int> g_chip{-1};
std::atomic<int> g_latin2{-1};
}  // namespace

bool chip_bitmaps() {
  int v = g_chip.load();
  if (v < 0) {
    const char* e = getenv("KVHOST_CHIPBM");
    // Only the first character is looked at.
    v = e && *e == '1';
    g_chip.store(v);
  }
  return v == 1;
}

int font_latin2() {
  int v = g_latin2.load();
  if (v < 0) {
    const char* e = getenv("KVHOST_CHARSET");
    v = e && (strcasecmp(e, "ISO-8859-2") == 0 || strcasecmp(e, "latin2") == 0 || strcasecmp(e, "iso8859-2") == 0);
    g_latin2.store(v);
  }
  return v;
}

}  // namespace kvg

using namespace kvg;

namespace {

// kvd_open stamps this into the screen and kvd_close does nothing without it.
constexpr uint32_t kScreenMagic = 0x4b565331;  // "KVS1"

// Guards screens() and sizes(). It is not recursive, so functions that take it must not be called
// with it held.
std::mutex g_mx;
std::vector<KvdScreen*>& screens() {
  // Never deleted, so the list stays usable while static objects are destroyed at exit.
  static auto* v = new std::vector<KvdScreen*>;
  return *v;
}

// Display modes: a group per kind of pixels, one mode per known size.
struct Res {
  UWORD w, h;
};
// A size's index is part of its mode ID, so entries may only be appended; removing or reordering
// them would change IDs already given out.
std::vector<Res>& sizes() {
  static auto* v = new std::vector<Res>{{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
  return *v;
}
constexpr ULONG kModeBase = 0x4b100000;
constexpr int kGroups = 5;  // palette (up to 8 planes), RTG 15, 16, 24, 32
constexpr UWORD kGroupDepth[kGroups] = {8, 15, 16, 24, 32};

int group_of(int kind, LONG depth) {
  if (kind != KVD_RTG) return 0;
  return depth == 15 ? 1 : depth == 16 ? 2 : depth == 24 ? 3 : 4;
}

// Finds or adds the size and packs group and index into an ID. 1024x768 as 32 bit RTG is group 4,
// index 2, giving 0x4b104020. The caller must hold g_mx, since sizes() may grow here.
ULONG mode_for(int kind, LONG depth, LONG w, LONG h) {
  auto& sz = sizes();
  size_t i = 0;
  for (; i < sz.size(); i++)
    if (sz[i].w == w && sz[i].h == h) break;
  if (i == sz.size()) {
    // Keeps index times 0x10 below 0x1000, so it cannot spill into the group. A screen opened
    // beyond that still works, but carries INVALID_ID.
    if (sz.size() >= 255) return INVALID_ID;
    sz.push_back(Res{UWORD(w), UWORD(h)});
  }
  return kModeBase + ULONG(group_of(kind, depth)) * 0x1000 + ULONG(i) * 0x10;
}

// Undoes mode_for, rejecting IDs outside the groups, with low bits set, or with an index not yet
// in use. It locks g_mx itself.
bool mode_parts(ULONG id, int& group, Res& r) {
  if (id < kModeBase || id >= kModeBase + kGroups * 0x1000 || (id & 0xf)) return false;
  group = int((id - kModeBase) / 0x1000);
  const size_t i = ((id - kModeBase) % 0x1000) / 0x10;
  std::lock_guard<std::mutex> lk(g_mx);
  if (i >= sizes().size()) return false;
  r = sizes()[i];
  return true;
}

constexpr ULONG kWbPens[4][3] = {{0xaa, 0xaa, 0xaa}, {0x00, 0x00, 0x00}, {0xff, 0xff, 0xff}, {0x66, 0x88, 0xbb}};
constexpr ULONG kTopPens[4][3] = {{0x99, 0x99, 0x99}, {0xbb, 0xbb, 0xbb}, {0xbb, 0xaa, 0x99}, {0xff, 0xaa, 0x22}};

// Repeats the byte through all 32 bits: 0xaa becomes 0xaaaaaaaa, and 0xff reaches full scale.
inline ULONG x32(ULONG v8) { return v8 * 0x01010101u; }

void parse_font(KvdScreen* s) {
  snprintf(s->fontname, sizeof s->fontname, "topaz.font");
  UWORD size = 8;
  if (const char* e = getenv("KVHOST_SCREENFONT")) {
    // The setting reads as name/size, split at the last slash: "foo.font/13" gives foo.font at 13.
    // Without a slash, or with an empty or overlong name, the default stays.
    const char* sl = strrchr(e, '/');
    if (sl && sl > e && size_t(sl - e) < sizeof s->fontname) {
      snprintf(s->fontname, sizeof s->fontname, "%.*s", int(sl - e), e);
      const long v = strtol(sl + 1, nullptr, 10);
      // A size out of range leaves 8 in place, though the name is still used.
      if (v >= 4 && v <= 200) size = UWORD(v);
    }
  }
  // Points into the screen itself, so the font description is valid only as long as the screen.
  s->font.ta_Name = s->fontname;
  s->font.ta_YSize = size;
}

// PNG: signature, IHDR, one zlib IDAT of filter-0 rows, IEND.
void chunk(std::string& out, const char* type, const std::string& data) {
  auto be32 = [&](uint32_t v) {
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
  };
  be32(uint32_t(data.size()));
  // The checksum covers type and data but not the length, so its start is noted after the length
  // is written.
  const size_t at = out.size();
  out.append(type, 4);
  out += data;
  be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(out.data() + at), uInt(out.size() - at))));
}

int write_png(const char* path, const std::vector<uint8_t>& rgb, LONG w, LONG h) {
  std::string raw;
  raw.reserve(size_t(w * 3 + 1) * size_t(h));
  for (LONG y = 0; y < h; y++) {
    // Each row begins with its filter byte, 0 for unfiltered.
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(rgb.data()) + size_t(y) * size_t(w) * 3, size_t(w) * 3);
  }
  // The worst-case size, so compress2 has room enough; it then sets zn to the real size, to which
  // the buffer is cut.
  uLongf zn = compressBound(uLong(raw.size()));
  std::string z(zn, '\0');
  if (compress2(reinterpret_cast<Bytef*>(z.data()), &zn, reinterpret_cast<const Bytef*>(raw.data()),
                uLong(raw.size()), 6) != Z_OK)
    return -1;
  z.resize(zn);
  std::string ihdr;
  for (uint32_t v : {uint32_t(w), uint32_t(h)})
    for (int i = 3; i >= 0; i--) ihdr.push_back(char(v >> (i * 8)));
  // The explicit length is needed because the string contains zero bytes, where a plain C string
  // would end.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string out("\x89PNG\r\n\x1a\n", 8);
  chunk(out, "IHDR", ihdr);
  chunk(out, "IDAT", z);
  chunk(out, "IEND", "");
  // Written beside the target and renamed when complete, so a failed save leaves an existing file
  // at path untouched.
  const std::string tmp = std::string(path) + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return -1;
  const bool ok = fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose stands first so that the file is closed in every case; its result counts because
  // buffered data may fail to be written only then.
  if (fclose(f) != 0 || !ok || rename(tmp.c_str(), path) != 0) {
    remove(tmp.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

struct KvdScreen* kvd_open(int kind, LONG width, LONG height, LONG depth, ULONG flags) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return nullptr;
  Fmt fmt;
  if (kind == KVD_RTG) {
    if (depth != 15 && depth != 16 && depth != 24 && depth != 32) return nullptr;
    fmt = depth == 15 ? F_RGB15 : depth == 16 ? F_RGB16 : depth == 24 ? F_RGB24 : F_ARGB32;
  } else if (kind == KVD_PALETTE || kind == KVD_GREY) {
    if (depth < 1 || depth > 8) return nullptr;
    fmt = F_LUT8;
  } else {
    return nullptr;
  }
  // The parentheses zero the members, so unbuilt parts are null if kvd_close has to clean up.
  auto* s = new (std::nothrow) KvdScreen();
  if (!s) return nullptr;
  s->magic = kScreenMagic;
  s->kind = kind;
  s->w = width;
  s->h = height;
  s->depth = depth;
  const ULONG pens = kind == KVD_RTG ? 256 : 1u << depth;
  // With KVD_NOSHAREDPENS there is no PalExtra, and the reserve_pen calls below have no effect.
  s->cm = new_colormap(pens, !(flags & KVD_NOSHAREDPENS));
  if (!s->cm) {
    delete s;
    return nullptr;
  }
  for (ULONG i = 0; i < pens; i++) {
    ULONG r = 0, g = 0, b = 0;
    if (kind == KVD_GREY) {
      // An even ramp from black to white: with 16 pens, pen 1 gets 255 / 15 = 17.
      r = g = b = pens > 1 ? i * 255 / (pens - 1) : 0;
    } else if (i < 4) {
      // Pens 0 to 3 and, from 8 pens up, the last four get fixed colours; with 8 pens these are
      // exactly 0 to 3 and 4 to 7. Those between stay black and free to obtain.
      r = kWbPens[i][0], g = kWbPens[i][1], b = kWbPens[i][2];
    } else if (pens >= 8 && i >= pens - 4) {
      const ULONG* c = kTopPens[i - (pens - 4)];
      r = c[0], g = c[1], b = c[2];
    }
    if (pens == 2 && i == 1) r = g = b = kind == KVD_GREY ? 255 : 0;
    SetRGB32CM(s->cm, i, x32(r), x32(g), x32(b));
    // A grey screen's pens all stay grey: none is free to be set to another colour.
    const bool sys = kind == KVD_GREY || i < 4 || (pens >= 8 && i >= pens - 4);
    if (sys && !(flags & KVD_NORESERVED)) reserve_pen(s->cm, i);
  }
  s->bm = alloc_bitmap_fmt(ULONG(width), ULONG(height), ULONG(depth), fmt, s->cm, s);
  s->li = NewLayerInfo();
  if (!s->bm || !s->li) {
    // The screen is not on the list yet, so kvd_close finds nothing to take off and goes straight
    // to freeing.
    kvd_close(s);
    return nullptr;
  }
  s->cm->cm_vp = &s->vp;
  s->vp.ColorMap = s->cm;
  s->vp.DWidth = WORD(std::min<LONG>(width, 32767));
  s->vp.DHeight = WORD(std::min<LONG>(height, 32767));
  {
    // mode_for may append a size, so it needs the same lock as the list.
    std::lock_guard<std::mutex> lk(g_mx);
    s->modeid = mode_for(kind, depth, width, height);
    screens().push_back(s);
  }
  s->vp.kv_ModeID = s->modeid;
  parse_font(s);
  InitRastPort(&s->rp);
  // Set after InitRastPort, which resets the structure.
  s->rp.BitMap = s->bm;
  return s;
}

void kvd_close(struct KvdScreen* s) {
  if (!s || s->magic != kScreenMagic) return;
  {
    // Waits for a running kvd_snapshot, which holds the same lock while it reads the bitmap.
    std::lock_guard<std::mutex> lk(g_mx);
    auto& v = screens();
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
  }
  if (s->li) DisposeLayerInfo(s->li);
  FreeBitMap(s->bm);
  FreeColorMap(s->cm);
  s->magic = 0;
  delete s;
}

struct KvdScreen* kvd_workbench(void) {
  // Opened once, on the first call, and shared by all later callers; the language makes concurrent
  // first calls wait.
  static KvdScreen* wb = [] {
    LONG w = 1024, h = 768, d = 32;
    if (const char* e = getenv("KVHOST_SCREEN")) {
      long a = 0, b = 0, c = 0;
      if (sscanf(e, "%ldx%ldx%ld", &a, &b, &c) == 3) w = LONG(a), h = LONG(b), d = LONG(c);
    }
    const char* g = getenv("KVHOST_SCREEN_GREY");
    // The depth picks the kind: "800x600x8" gives a palette or grey screen, anything deeper RTG. A
    // combination kvd_open refuses, such as depth 12, falls back to 1024x768 at 32 bits.
    const int kind = d > 8 ? KVD_RTG : (g && *g == '1') ? KVD_GREY : KVD_PALETTE;
    KvdScreen* s = kvd_open(kind, w, h, d, 0);
    if (!s) s = kvd_open(KVD_RTG, 1024, 768, 32, 0);
    return s;
  }();
  return wb;
}

// These accessors accept null and answer with a neutral value: -1, 0, INVALID_ID or null.
int kvd_kind(const struct KvdScreen* s) { return s ? s->kind : -1; }
LONG kvd_width(const struct KvdScreen* s) { return s ? s->w : 0; }
LONG kvd_height(const struct KvdScreen* s) { return s ? s->h : 0; }
LONG kvd_depth(const struct KvdScreen* s) { return s ? s->depth : 0; }
ULONG kvd_modeid(const struct KvdScreen* s) { return s ? s->modeid : INVALID_ID; }
struct BitMap* kvd_bitmap(struct KvdScreen* s) { return s ? s->bm : nullptr; }
struct ColorMap* kvd_colormap(struct KvdScreen* s) { return s ? s->cm : nullptr; }
struct ViewPort* kvd_viewport(struct KvdScreen* s) { return s ? &s->vp : nullptr; }
struct RastPort* kvd_rastport(struct KvdScreen* s) { return s ? &s->rp : nullptr; }
struct Layer_Info* kvd_layerinfo(struct KvdScreen* s) { return s ? s->li : nullptr; }
const struct TextAttr* kvd_font(const struct KvdScreen* s) { return s ? &s->font : nullptr; }

void kvd_set_owner(struct KvdScreen* s, APTR owner) {
  if (s) s->owner = owner;
}

// Finds a screen by its own address or its owner's. p is only compared, never followed, so a
// pointer to something else simply gives null.
struct KvdScreen* kvd_of(const void* p) {
  if (!p) return nullptr;
  std::lock_guard<std::mutex> lk(g_mx);
  for (KvdScreen* s : screens())
    if (s == p || (s->owner && s->owner == p)) return s;
  return nullptr;
}

struct KvdScreen* kvd_of_bitmap(const struct BitMap* bm) {
  KvBitMap* k = kv_bitmap(bm);
  return k ? k->screen : nullptr;
}

int kvd_read_rgb(const struct BitMap* bm, LONG x, LONG y, LONG w, LONG h, UBYTE* out) {
  Surf s;
  if (!surf_of(bm, s) || !out || w <= 0 || h <= 0) return -1;
  for (LONG j = 0; j < h; j++)
    for (LONG i = 0; i < w; i++) {
      UBYTE* o = out + (size_t(j) * size_t(w) + size_t(i)) * 3;
      const int64_t px = int64_t(x) + i, py = int64_t(y) + j;
      // Pixels outside the bitmap leave their bytes in out as they were, so a caller wanting a
      // background must fill it first.
      if (px < 0 || py < 0 || px >= s.w || py >= s.h) continue;
      const uint32_t c = rgb_of(s, get_px(s, int(px), int(py)));
      o[0] = UBYTE(c >> 16);
      o[1] = UBYTE(c >> 8);
      o[2] = UBYTE(c);
    }
  return 0;
}

int kvd_save_png_rect(const struct BitMap* bm, LONG x, LONG y, LONG w, LONG h, const char* host_path) {
  Surf s;
  if (!surf_of(bm, s) || !host_path) return -1;
  Rect32 r;
  if (w <= 0 || h <= 0 || !rect_and(Rect32{x, y, LONG(int64_t(x) + w - 1), LONG(int64_t(y) + h - 1)},
                                     Rect32{0, 0, s.w - 1, s.h - 1}, r))
    return -1;
  // The image has the clipped size, which can be smaller than requested: x -10 with w 50 on a wide
  // bitmap saves columns 0 to 39.
  const LONG cw = r.MaxX - r.MinX + 1, ch = r.MaxY - r.MinY + 1;
  std::vector<uint8_t> rgb(size_t(cw) * size_t(ch) * 3);
  kvd_read_rgb(bm, r.MinX, r.MinY, cw, ch, rgb.data());
  return write_png(host_path, rgb, cw, ch);
}

int kvd_save_png(const struct BitMap* bm, const char* host_path) {
  Surf s;
  if (!surf_of(bm, s)) return -1;
  return kvd_save_png_rect(bm, 0, 0, s.w, s.h, host_path);
}

int kvd_save_rastport_png(const struct RastPort* rp, const char* host_path) {
  if (!rp) return -1;
  // With a layer, only the part of the bitmap inside its bounds is saved, including whatever
  // covers it there.
  if (const struct Layer* l = rp->Layer)
    return kvd_save_png_rect(rp->BitMap, l->bounds.MinX, l->bounds.MinY, l->bounds.MaxX - l->bounds.MinX + 1,
                             l->bounds.MaxY - l->bounds.MinY + 1, host_path);
  return kvd_save_png(rp->BitMap, host_path);
}

void kvd_set_chip_bitmaps(int on) { g_chip.store(on ? 1 : 0); }
void kvd_set_font_charset(int latin2) { g_latin2.store(latin2 ? 1 : 0); }
int kvd_font_charset(void) { return font_latin2(); }

// ---- Display database ----------------------------------------------------------------------------------

ULONG NextDisplayInfo(ULONG last) {
  // Must come before the lock, because opening the screen takes g_mx as well and would deadlock.
  kvd_workbench();  // its size is one of the modes
  std::lock_guard<std::mutex> lk(g_mx);
  const ULONG n = ULONG(sizes().size());
  ULONG g = 0, i = 0;
  // INVALID_ID both starts the listing and ends it. Sizes run within a group first: with five
  // sizes, 0x4b100040 is followed by 0x4b101000.
  if (last != INVALID_ID) {
    if (last < kModeBase || last >= kModeBase + kGroups * 0x1000) return INVALID_ID;
    g = (last - kModeBase) / 0x1000;
    i = ((last - kModeBase) % 0x1000) / 0x10 + 1;
    if (i >= n) {
      i = 0;
      g++;
    }
  }
  if (g >= kGroups) return INVALID_ID;
  return kModeBase + g * 0x1000 + i * 0x10;
}

DisplayInfoHandle FindDisplayInfo(ULONG id) {
  int g;
  Res r;
  // The handle is the ID itself cast to a pointer, not an address. Valid IDs are never 0, so null
  // can mean unknown.
  return mode_parts(id, g, r) ? reinterpret_cast<DisplayInfoHandle>(uintptr_t(id)) : nullptr;
}

ULONG GetDisplayInfoData(DisplayInfoHandle handle, APTR buf, ULONG size, ULONG tagID, ULONG displayID) {
  // A handle takes precedence over displayID.
  if (handle) displayID = ULONG(reinterpret_cast<uintptr_t>(handle));
  int g;
  Res r;
  if (!buf || !mode_parts(displayID, g, r)) return 0;
  auto head = [&](struct QueryHeader* h, ULONG len) {
    h->StructID = tagID;
    h->DisplayID = displayID;
    h->SkipID = TAG_SKIP;
    // Length counts units of 8 bytes, rounded up: 12 bytes give 2.
    h->Length = (len + 7) / 8;
  };
  auto give = [&](const void* p, ULONG len) {
    // A short buffer gets the leading part, and the return value tells how many bytes were copied.
    const ULONG n = std::min(size, len);
    memcpy(buf, p, n);
    return n;
  };
  switch (tagID) {
    case DTAG_NAME: {
      struct NameInfo ni{};
      head(&ni.Header, sizeof ni);
      char name[48];
      snprintf(name, sizeof name, "%s: %ux%u %u bit", g ? "KVHOST RTG" : "KVHOST", unsigned(r.w), unsigned(r.h),
               unsigned(kGroupDepth[g]));
      snprintf(reinterpret_cast<char*>(ni.Name), sizeof ni.Name, "%.31s", name);
      return give(&ni, sizeof ni);
    }
    case DTAG_DIMS: {
      struct DimensionInfo di{};
      head(&di.Header, sizeof di);
      di.MaxDepth = kGroupDepth[g];
      di.MinRasterWidth = 1;
      di.MinRasterHeight = 1;
      di.MaxRasterWidth = 16384;
      di.MaxRasterHeight = 16384;
      // The corners are inclusive, so a width of 640 gives MaxX 639.
      const struct Rectangle nom{0, 0, WORD(r.w - 1), WORD(r.h - 1)};
      di.Nominal = di.MaxOScan = di.VideoOScan = di.TxtOScan = di.StdOScan = nom;
      return give(&di, sizeof di);
    }
    case DTAG_DISP: {
      struct DisplayInfo d{};
      head(&d.Header, sizeof d);
      d.PropertyFlags = g ? DIPF_IS_FOREIGN : 0;
      d.Resolution = Point{22, 22};
      d.PaletteRange = g ? 4096 : 256;
      d.RedBits = d.GreenBits = d.BlueBits = 8;
      return give(&d, sizeof d);
    }
  }
  return 0;
}

ULONG GetVPModeID(const struct ViewPort* vp) { return vp ? vp->kv_ModeID : INVALID_ID; }

ULONG ModeNotAvailable(ULONG id) { return FindDisplayInfo(id) ? 0 : 1; }

BOOL IsCyberModeID(ULONG id) {
  int g;
  Res r;
  // Group 0 holds the palette modes; the others are RTG.
  return mode_parts(id, g, r) && g > 0;
}

void WaitTOF(void) {
  const int64_t now = kvh_clock_us();
  // Frames are 20000 microseconds long, counted from the clock's zero. At 45000 it sleeps until
  // 60000, and exactly on a boundary it waits a whole frame.
  kvh_sleep_until_us((now / 20000 + 1) * 20000);
}

void WaitBOVP(struct ViewPort* vp) {
  (void)vp;
  WaitTOF();
}

}  // extern "C"

bool kvd_snapshot(struct KvdScreen* s, std::vector<uint8_t>& rgb, LONG& w, LONG& h) {
  // Held while reading, so that the screen cannot be closed under the reader.
  std::lock_guard<std::mutex> lk(g_mx);
  auto& v = screens();
  // s is looked up before it is followed, so a pointer to a screen already closed and off the list
  // gives false.
  if (std::find(v.begin(), v.end(), s) == v.end()) return false;
  w = s->w;
  h = s->h;
  rgb.resize(size_t(w) * size_t(h) * 3);
  return kvd_read_rgb(s->bm, 0, 0, w, h, rgb.data()) == 0;
}
