// Layout: one Document into the display list of a tab (y-sorted Frags, coloured Boxes in paint layers, link
// regions, named anchors and a few page-wide values), and the hit tests over that list.
//
// Pure computation on the browser task: layout reads the Document's item list and its style tables, measures
// text through the renderer's FontMetrics and allocates its arrays in the zone it is given. Module state makes
// it non-re-entrant: one layout_doc at a time.
#pragma once
#include <cstdint>

struct Zone;
struct Document;
struct PageImage;
struct FormField;
struct ElementPath;

// The width in pixels of `len` bytes of display-charset text under a text-flag word.
using MeasureFn = int32_t (*)(const char* text, int32_t len, uint16_t flags, void* ud);

// Font metrics of the renderer, copied by layout at the start of every run.
struct FontMetrics {
  int32_t view_w;        // viewport width in pixels
  int32_t inset;         // page inset (a Document's own inset overrides it)
  int32_t line_h[16];    // line height per size class
  int32_t ascent[16];    // baseline distance per size class
  int32_t mono_h;
  int32_t mono_ascent;
  int32_t mono_tt;       // the monospace face is a TrueType strike
  int32_t line_gap;      // 1 with bitmap fonts: an extra pixel of line spacing in standards mode
  MeasureFn measure;
  void* measure_ud;
  int16_t* pane_scroll;  // the tab's pane-scroll table, set around one layout
  int32_t pane_scroll_n;
  int32_t keep_y;
};

// Frag flag bits beyond the text flags of the item.
enum : uint16_t { FR_RULE = 1u << 6, FR_IMAGE = 1u << 7, FR_FIELD = 1u << 11, FR_HIDDEN = 1u << 13 };

struct Frag {
  int32_t x, y;
  int16_t w, h;          // h is the line-box height for text
  uint16_t len;          // text bytes; for an image the vertical-alignment mode (0 baseline, 1 top, 2 middle, 3 bottom)
  uint16_t flags;
  uint16_t tsid;
  int16_t base;          // baseline offset from y
  uint8_t layer;
  uint16_t box_id;       // data-kvbx number of the measured inline element the text or image belongs to, 0 none
  union {
    const char* text;
    PageImage* img;
    FormField* field;
  };
  const char* href;
  ElementPath* path;
};

// Box colour markers.
constexpr uint64_t BOX_IMAGE_ONLY = 0xfb000000ull;
constexpr uint64_t BOX_CLIP = 0xfc000000ull;
constexpr uint64_t BOX_TRANSPARENT = 0xfe000000ull;

enum BoxShape : uint8_t {
  BS_RECT = 0, BS_TOP_SIDE = 1, BS_BOTTOM_SIDE = 2, BS_ELLIPSE = 3, BS_PILL = 4, BS_RING = 6, BS_DIAG_DOWN = 7,
  BS_DIAG_UP = 8, BS_DIAMOND = 9, BS_TRI_RIGHT = 10, BS_TRI_LEFT = 11, BS_TRI_DOWN = 12, BS_TRI_UP = 13,
};

struct Box {
  int32_t x0, y0, x1, y1;  // x0..x1 inclusive; rows y0 up to y1 (y1 not painted)
  uint64_t color;          // 0xRRGGBB or a marker above
  uint8_t layer;
  uint8_t shape;           // BoxShape
  int16_t p1, p2;
  PageImage* bgimg;
  uint8_t bg_dx, bg_dy;    // left and top border widths: the background image starts inside them
  uint8_t translucent;
  uint8_t hpct;            // keep only this percentage of the height at the end of layout, 0 none
  uint8_t radius;
  uint8_t early;           // painted before all other boxes
};

struct LinkRegion {
  int32_t x0, y0, x1, y1;  // while layout runs x0 holds the Box index
  const char* href;
  uint8_t z;
  uint16_t box_id;
  int32_t extent;
};

struct Anchor {
  const char* name;
  int32_t y;
};

struct ClipPane {
  int32_t box;
  uint8_t layer;
};

struct PaneRecord {
  int32_t box;             // its clip Box, -1 none
  int32_t x0, y0, x1, y1;
  int32_t content_h;
  int32_t scroll;
};

constexpr int LAYOUT_ANCHORS = 80;
constexpr int LAYOUT_CLIPS = 24;
constexpr int LAYOUT_PANES = 16;

struct Layout {
  Frag* frags;
  int32_t nfrags, frag_cap;
  Box* boxes;
  int32_t nboxes, box_cap;
  int32_t height;          // lowest bottom reached + 8
  int32_t width;           // largest right edge of a visible Frag within 16,000
  int32_t max_frag_h;      // tallest line met
  int32_t oom;             // the Frag array could not grow
  int32_t unsized_images;
  int32_t truncated;       // a nested structure was skipped for lack of stack, or the page reached its height limit
  int32_t content_bottom;
  int32_t early_boxes;
  int32_t target_y;        // y of the :target anchor, -1 none
  Anchor anchors[LAYOUT_ANCHORS];
  int32_t nanchors;
  ClipPane clips[LAYOUT_CLIPS];
  int32_t nclips;
  LinkRegion* links;
  int32_t nlinks, link_cap;
  PaneRecord panes[LAYOUT_PANES];
  int32_t npanes;
  int32_t dropped;         // Boxes and link regions refused for lack of memory
};

// The lowest y layout places content at; content past it is not laid out (truncated is set).
constexpr int32_t LAYOUT_MAX_Y = (1 << 23) - 1;

// Lays the Document out, replacing what the Layout held. False when the Frag array ran out of memory; the
// Layout then holds what was laid out. A null Document gives an empty Layout.
bool layout_doc(Zone* zone, const Document* doc, const FontMetrics* fm, Layout* lay);
void layout_free(Layout* lay);
// y of the first anchor named exactly `name`, -1 when none.
int32_t layout_anchor(const Layout* lay, const char* name);

// Hit tests (read-only on a finished Layout).
int32_t layout_first_visible(const Layout* lay, int32_t y);
const Frag* layout_hit(const Layout* lay, int32_t x, int32_t y);
const char* layout_hit_href(const Layout* lay, int32_t x, int32_t y);
bool hit_covered(const Layout* lay, int32_t x, int32_t y, int layer);

// Measure-cache counters of the last layout_doc.
extern uint64_t tmc_gen_hits, tmc_gen_miss;
