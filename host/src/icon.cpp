// icon.library: classic ".info" files read through dos into DiskObjects with their planar pictures, and drawn
// as they are or in the Workbench colours of a screen.
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/graphics.h>
#include <proto/icon.h>
#include <proto/intuition.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "internal.h"

namespace {

// Reads an ".info" file into memory, decodes its big-endian fields into a private record and hands
// out the DiskObject at that record's start. Drawing and freeing cast that pointer back to the
// record and check its magic. If the caller names a screen, loading obtains eight pens from its
// colour map; drawing uses them in place of pixel values and FreeDiskObject gives them back.
// Without a screen, and for GetDefDiskObject's pictures, the pixel values themselves are the pens.
constexpr ULONG kIconMagic = 0x4b564943;  // "KVIC"

// The Workbench's colours of icon pictures, by pixel value.
constexpr uint32_t kWbColours[8] = {0xAAAAAA, 0x000000, 0xFFFFFF, 0x6688BB,
                                    0xEE4444, 0x55DD55, 0x0044DD, 0xEE9900};

// Pointers inside obj lead into img, data, tool and ttp of the same record, so it must not be
// copied or moved, nor its vectors grown, once they are set.
struct IconPriv {
  struct DiskObject obj{};  // first: the record handed out
  ULONG magic = kIconMagic;
  struct Image img[2]{};
  std::vector<UWORD> data[2];
  std::string tool;
  std::vector<std::string> tt;
  std::vector<char*> ttp;
  struct ColorMap* cm = nullptr;
  // -1 marks a colour with no pen: it is not released, and draw_planar uses pens[0] instead.
  LONG pens[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

struct Base {
  struct Library lib{};
  Base() {
    lib.lib_Node.ln_Type = NT_LIBRARY;
    lib.lib_Node.ln_Name = const_cast<char*>(ICONNAME);
    lib.lib_Version = 44;
    kvh_register_library(&lib);
  }
};
Base g_base;

// A read past the end clears ok, returns 0 and leaves at unmoved. Nothing sets ok again, so
// callers read a run of fields and test it once.
struct Reader {
  const std::vector<uint8_t>& d;
  size_t at = 0;
  bool ok = true;
  uint32_t u(int n) {
    if (at + size_t(n) > d.size()) {
      ok = false;
      return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | d[at++];
    return v;
  }
  bool skip(size_t n) {
    if (at + n > d.size()) return ok = false;
    at += n;
    return true;
  }
};

// The size test comes before the append, so once 1 MiB is held reading ends and what is held
// counts as the file. A read error or an empty file gives false.
bool read_file(const char* name, std::vector<uint8_t>& out) {
  std::string path = std::string(name) + ".info";
  BPTR fh = Open(reinterpret_cast<CONST_STRPTR>(path.c_str()), MODE_OLDFILE);
  if (!fh) return false;
  uint8_t buf[4096];
  LONG n;
  while ((n = Read(fh, buf, sizeof buf)) > 0 && out.size() < (1u << 20)) out.insert(out.end(), buf, buf + n);
  Close(fh);
  return n >= 0 && !out.empty();
}

bool read_image(Reader& r, struct Image* img, std::vector<UWORD>& data) {
  img->LeftEdge = WORD(r.u(2));
  img->TopEdge = WORD(r.u(2));
  img->Width = WORD(r.u(2));
  img->Height = WORD(r.u(2));
  img->Depth = WORD(r.u(2));
  const uint32_t has_data = r.u(4);
  img->PlanePick = UBYTE(r.u(1));
  img->PlaneOnOff = UBYTE(r.u(1));
  r.u(4);  // NextImage
  // Checked before the size is worked out, which holds the data to 64 words * 1024 rows * 8 planes
  // whatever the file claims.
  if (!r.ok || img->Width <= 0 || img->Height <= 0 || img->Width > 1024 || img->Height > 1024 || img->Depth < 0 ||
      img->Depth > 8)
    return false;
  img->NextImage = nullptr;
  if (!has_data) {
    img->ImageData = nullptr;
    return true;
  }
  // Rows fill whole 16-bit words: 33 pixels take (33 + 15) / 16 = 3 words.
  const size_t words = size_t((img->Width + 15) / 16) * size_t(img->Height) * size_t(img->Depth);
  data.resize(words);
  for (size_t i = 0; i < words && r.ok; i++) data[i] = UWORD(r.u(2));
  img->ImageData = data.empty() ? nullptr : data.data();
  return r.ok;
}

// A text of the file: its length (the zero included), then the bytes.
bool read_text(Reader& r, std::string& out) {
  const uint32_t n = r.u(4);
  if (!r.ok || n == 0 || n > 65536 || r.at + n > r.d.size()) return false;
  // The last byte is dropped as the terminator: a length of 5 gives 4 characters.
  out.assign(reinterpret_cast<const char*>(r.d.data() + r.at), n - 1);
  r.at += n;
  return true;
}

// After the fixed 78-byte record the optional parts come in a set order: drawer, normal picture,
// selected picture, default tool, tool types. The file's pointer fields serve only as flags for
// which parts are there, so the order of these reads must not change.
IconPriv* parse(const std::vector<uint8_t>& d) {
  Reader r{d};
  if (r.u(2) != WB_DISKMAGIC) return nullptr;
  auto* p = new IconPriv;
  struct DiskObject& o = p->obj;
  o.do_Magic = WB_DISKMAGIC;
  o.do_Version = UWORD(r.u(2));
  struct Gadget& g = o.do_Gadget;
  r.u(4);
  g.LeftEdge = WORD(r.u(2));
  g.TopEdge = WORD(r.u(2));
  g.Width = WORD(r.u(2));
  g.Height = WORD(r.u(2));
  g.Flags = UWORD(r.u(2));
  g.Activation = UWORD(r.u(2));
  g.GadgetType = UWORD(r.u(2));
  const uint32_t render = r.u(4), select = r.u(4);
  r.u(4);  // GadgetText
  g.MutualExclude = LONG(r.u(4));
  r.u(4);  // SpecialInfo
  g.GadgetID = UWORD(r.u(2));
  r.u(4);  // UserData: the revision of the icon format in its low byte
  o.do_Type = UBYTE(r.u(1));
  r.u(1);
  const uint32_t tool = r.u(4), tooltypes = r.u(4);
  o.do_CurrentX = LONG(r.u(4));
  o.do_CurrentY = LONG(r.u(4));
  const uint32_t drawer = r.u(4), toolwin = r.u(4);
  o.do_StackSize = LONG(r.u(4));
  bool ok = r.ok;
  if (ok && drawer) ok = r.skip(56);  // the drawer's window: not kept
  if (ok && render) {
    ok = read_image(r, &p->img[0], p->data[0]);
    g.GadgetRender = &p->img[0];
  }
  if (ok && select) {
    ok = read_image(r, &p->img[1], p->data[1]);
    g.SelectRender = &p->img[1];
  }
  if (ok && tool && read_text(r, p->tool)) o.do_DefaultTool = p->tool.data();
  if (ok && tooltypes) {
    const uint32_t bytes = r.u(4);
    // The table's byte size counts a closing null pointer: 12 bytes are 3 entries, so 2 texts
    // follow.
    const uint32_t n = bytes / 4 > 0 ? bytes / 4 - 1 : 0;
    for (uint32_t i = 0; i < n && i < 256 && r.ok; i++) {
      std::string t;
      if (!read_text(r, t)) break;
      p->tt.push_back(t);
    }
    // Taken only after the last push_back, since a growing vector moves its strings and would
    // leave earlier pointers dangling.
    for (std::string& t : p->tt) p->ttp.push_back(t.data());
    p->ttp.push_back(nullptr);
    o.do_ToolTypes = p->ttp.data();
  }
  (void)toolwin;
  // An icon without a normal picture is refused, so DrawIconStateA can use GadgetRender without a
  // test.
  if (!ok || !g.GadgetRender) {
    delete p;
    return nullptr;
  }
  return p;
}

IconPriv* priv(const struct DiskObject* o) {
  auto* p = reinterpret_cast<IconPriv*>(const_cast<struct DiskObject*>(o));
  return p && p->magic == kIconMagic ? p : nullptr;
}

// Returns the next tag that carries a value and moves the caller's cursor past it. At the end the
// cursor becomes null, so later calls give null too.
const struct TagItem* next_tag(const struct TagItem** list) {
  while (*list) {
    const struct TagItem* t = *list;
    if (t->ti_Tag == TAG_DONE) {
      *list = nullptr;
      return nullptr;
    }
    if (t->ti_Tag == TAG_MORE) {
      *list = reinterpret_cast<const struct TagItem*>(t->ti_Data);
      continue;
    }
    (*list)++;
    if (t->ti_Tag == TAG_IGNORE) continue;
    // The cursor is already past the TAG_SKIP itself: one at index 3 with a count of 2 resumes at
    // index 6.
    if (t->ti_Tag == TAG_SKIP) {
      *list += t->ti_Data;
      continue;
    }
    return t;
  }
  return nullptr;
}

// The picture with its pixel values turned into pens (null: the values are the pens).
void draw_planar(struct RastPort* rp, const struct Image* img, LONG left, LONG top, const LONG* pens) {
  const ULONG fg = rp->FgPen;
  const UBYTE mode = rp->DrawMode;
  SetDrMd(rp, JAM2);
  for (; img; img = img->NextImage) {
    const int words = (img->Width + 15) / 16;
    const size_t plane = size_t(words) * size_t(img->Height);
    for (int y = 0; y < img->Height; y++)
      for (int x = 0; x < img->Width; x++) {
        unsigned v = 0;
        // b is the bit of the pixel value, k the next stored plane, which advances only on picked
        // bits. PlanePick 5 puts planes 0 and 1 into bits 0 and 2; unpicked bits come from
        // PlaneOnOff.
        for (int b = 0, k = 0; b < 8; b++) {
          const unsigned bit = 1u << b;
          if (img->PlanePick & bit) {
            if (img->ImageData && k < img->Depth) {
              // Planes lie one after another. With two words a row, pixel x 17, y 1 is in word 1 *
              // 2 + 1 = 3 of its plane, mask 0x4000.
              const UWORD w = img->ImageData[size_t(k) * plane + size_t(y) * size_t(words) + size_t(x / 16)];
              if (w & (0x8000 >> (x % 16))) v |= bit;
            }
            k++;
          } else if (img->PlaneOnOff & bit) {
            v |= bit;
          }
        }
        LONG pen = LONG(v);
        if (pens) pen = v < 8 && pens[v] >= 0 ? pens[v] : pens[0];
        SetAPen(rp, ULONG(pen < 0 ? 0 : pen));
        WritePixel(rp, left + img->LeftEdge + x, top + img->TopEdge + y);
      }
  }
  SetDrMd(rp, mode);
  SetAPen(rp, fg);
}

}  // namespace

extern "C" {

struct Library* IconBase = &g_base.lib;

struct DiskObject* GetDiskObject(CONST_STRPTR name) { return GetIconTagList(name, nullptr); }

struct DiskObject* GetIconTagList(CONST_STRPTR name, const struct TagItem* tags) {
  struct Screen* scr = nullptr;
  for (const struct TagItem* t; (t = next_tag(&tags));)
    if (t->ti_Tag == ICONGETA_Screen) scr = reinterpret_cast<struct Screen*>(t->ti_Data);
  if (!name) return nullptr;
  std::vector<uint8_t> d;
  if (!read_file(reinterpret_cast<const char*>(name), d)) return nullptr;
  IconPriv* p = parse(d);
  if (!p) return nullptr;
  if (scr) {
    // Kept so that the pens go back to the map they came from; that map has to outlive the icon.
    p->cm = scr->ViewPort.ColorMap;
    for (int i = 0; i < 8; i++) {
      const uint32_t c = kWbColours[i];
      // Spreads 8 bits over the 32 that ObtainBestPen takes: 0x66 becomes 0x66666666.
      auto ch = [](uint32_t v) { return ULONG(v) * 0x01010101UL; };
      p->pens[i] = ObtainBestPen(p->cm, ch((c >> 16) & 255), ch((c >> 8) & 255), ch(c & 255), OBP_Precision,
                                 PRECISION_IMAGE, TAG_DONE);
    }
  }
  return &p->obj;
}

// The Workbench's own picture for a type without an icon file: a window frame with a title bar, in two planes.
struct DiskObject* GetDefDiskObject(LONG type) {
  if (type != WBTOOL && type != WBPROJECT) return nullptr;
  constexpr int w = 32, h = 20, words = (w + 15) / 16;
  auto* p = new IconPriv;
  p->data[0].assign(size_t(words) * h * 2, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1, bar = y < 5;
      const int v = edge ? 1 : bar ? 3 : 2;  // black frame, blue title bar, white inside
      // Bit b of the value goes to plane b: the bar's 3 sets both planes, the inside's 2 only the
      // second.
      for (int b = 0; b < 2; b++)
        if (v & (1 << b)) p->data[0][size_t(b) * words * h + size_t(y) * words + size_t(x / 16)] |= UWORD(0x8000 >> (x % 16));
    }
  struct Image& img = p->img[0];
  img.Width = w;
  img.Height = h;
  img.Depth = 2;
  img.PlanePick = 3;
  img.ImageData = p->data[0].data();
  struct DiskObject& o = p->obj;
  o.do_Magic = WB_DISKMAGIC;
  o.do_Version = WB_DISKVERSION;
  o.do_Type = UBYTE(type);
  o.do_Gadget.Width = w;
  o.do_Gadget.Height = h;
  o.do_Gadget.GadgetRender = &img;
  o.do_CurrentX = o.do_CurrentY = NO_ICON_POSITION;
  return &o;
}

void FreeDiskObject(struct DiskObject* icon) {
  IconPriv* p = priv(icon);
  if (!p) return;
  if (p->cm)
    for (LONG pen : p->pens)
      if (pen >= 0) ReleasePen(p->cm, pen);
  p->magic = 0;
  delete p;
}

// Case is ignored, and the name must be followed by the entry's end or by '='. SIZE finds "size=4"
// and returns "4", finds "SIZE" and returns an empty text, but passes over "SIZES=4". The result
// points into the entry and lives no longer than it.
char* FindToolType(char* const* tt, CONST_STRPTR name) {
  if (!tt || !name) return nullptr;
  const size_t n = strlen(reinterpret_cast<const char*>(name));
  for (; *tt; tt++)
    if (strncasecmp(*tt, reinterpret_cast<const char*>(name), n) == 0 && ((*tt)[n] == 0 || (*tt)[n] == '='))
      return (*tt)[n] == '=' ? *tt + n + 1 : *tt + n;
  return nullptr;
}

void DrawIconStateA(struct RastPort* rp, const struct DiskObject* icon, CONST_STRPTR label, LONG left, LONG top,
                    ULONG state, const struct TagItem* tags) {
  IconPriv* p = priv(icon);
  if (!rp || !p) return;
  bool frameless = false, borderless = false;
  for (const struct TagItem* t; (t = next_tag(&tags));) {
    if (t->ti_Tag == ICONDRAWA_Frameless) frameless = t->ti_Data != 0;
    else if (t->ti_Tag == ICONDRAWA_Borderless) borderless = t->ti_Data != 0;
  }
  const struct Image* img = state == IDS_SELECTED && p->obj.do_Gadget.SelectRender
                                ? static_cast<const struct Image*>(p->obj.do_Gadget.SelectRender)
                                : static_cast<const struct Image*>(p->obj.do_Gadget.GadgetRender);
  const LONG* pens = p->cm ? p->pens : nullptr;
  const LONG b = borderless ? 0 : 2;  // empty pixels between the frame and the picture
  // The size inside the frame, which adds a pixel on each side: a picture 32 wide with its border
  // gives w 36, framed 38.
  const LONG w = img->Width + 2 * b, h = img->Height + 2 * b;
  if (!frameless) {
    const ULONG fg = rp->FgPen;
    // Light lines go up the left side and along the top, then dark ones down the right and back
    // along the bottom. Each Draw starts where the last ended; stopping at left + 1 keeps the
    // corner light.
    SetAPen(rp, ULONG(pens ? (pens[2] >= 0 ? pens[2] : 0) : 2));
    Move(rp, left, top + h + 1);
    Draw(rp, left, top);
    Draw(rp, left + w + 1, top);
    SetAPen(rp, ULONG(pens ? (pens[1] >= 0 ? pens[1] : 0) : 1));
    Draw(rp, left + w + 1, top + h + 1);
    Draw(rp, left + 1, top + h + 1);
    SetAPen(rp, fg);
  }
  const LONG ox = left + (frameless ? 0 : 1) + b, oy = top + (frameless ? 0 : 1) + b;
  struct Image one = *img;
  one.NextImage = nullptr;
  // draw_planar adds the picture's own edges, so they are taken off here to land it exactly at ox,
  // oy.
  draw_planar(rp, &one, ox - img->LeftEdge, oy - img->TopEdge, pens);
  if (label && *label) {
    const LONG len = LONG(strlen(reinterpret_cast<const char*>(label)));
    const LONG tw = TextLength(rp, label, ULONG(len));
    // Centred on the framed width: in 38 pixels a 20 pixel label starts at left + 9. A wider label
    // sticks out on both sides.
    Move(rp, left + (w + (frameless ? 0 : 2) - tw) / 2, top + h + (frameless ? 0 : 2) + 1 + rp->TxBaseline);
    Text(rp, label, ULONG(len));
  }
}

void kvicon_set_version(UWORD version) { g_base.lib.lib_Version = version; }

}  // extern "C"

// intuition's picture drawing: the values are the pens.
extern "C" void DrawImage(struct RastPort* rp, const struct Image* image, LONG left, LONG top) {
  if (rp && image) draw_planar(rp, image, left, top, nullptr);
}
