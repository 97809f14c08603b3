// Name filter, sheet reuse and the declaration checks' tables.
#include "engine/css_int.h"
#include "base/zone.h"

using namespace cssi;

// Decides whether selector names and declarations are worth further work. css_filter_add hashes
// the names a sheet uses into a small two-bit filter, and css_filter_has then answers whether a
// name may occur. With tracking on, refused names are noted in a second bitmap; a later run of
// css_filter_add with css_filter_chk set compares new names with it and raises css_filter_miss if
// one may have been refused before. Apart from that, css_decl_ok test-compiles a property and
// value on a private sheet and falls back on a list of known names and a syntax check.
int css_filter_disabled = 0;
// While set, css_filter_add checks names against this sheet and adds nothing, whatever sheet it is
// passed.
CssSheet* css_filter_chk = nullptr;
// Raised by css_filter_add in check mode and not lowered there, so whoever starts a check must
// clear it first and read it after the last name.
int css_filter_miss = 0;

// Takes two 14-bit indexes from separate parts of the hash, bits 0 to 13 and bits 14 to 27. A hash
// of 32773, which is 2 * 16384 + 5, gives b1 = 5 and b2 = 2. Adding and testing must both go
// through here, or names that were added would not be found.
static void filt_bits(uint64_t h, unsigned* b1, unsigned* b2) {
  *b1 = (unsigned)(h % 16384);
  *b2 = (unsigned)((h >> 14) % 16384);
}

// Both bits must be set. Other names may have set them, so a yes means "perhaps", while a no is
// certain for a name that was never added to this filter.
static bool in_filter(const CssSheet* s, uint64_t h) {
  unsigned b1, b2;
  filt_bits(h, &b1, &b2);
  return (s->name_filter[b1 >> 3] >> (b1 & 7) & 1) && (s->name_filter[b2 >> 3] >> (b2 & 7) & 1);
}

// Three indexes below 524288, one for each bit a refused name sets in the 65536-byte bitmap (65536
// * 8 = 524288). The larger map and the third bit make chance matches rarer than in the name
// filter.
static void dropped_bits(uint64_t h, uint32_t d[3]) {
  uint32_t lo = (uint32_t)h;
  d[0] = (uint32_t)(h % 524288);
  // The 32-bit product wraps on purpose; shifting it right by 13 leaves its top 19 bits, which
  // gives the same range of 0 to 524287 as the two remainders.
  d[1] = (uint32_t)(lo * 0x9E3779B1u) >> 13;
  // Mixes in the upper hash bits, so two names whose low 32 bits agree can still differ in this
  // index.
  d[2] = (uint32_t)(((h >> 16) ^ (uint64_t)(uint32_t)(lo * 0xF1BBCD88u)) % 524288);
}

namespace cssi {
// Answers the filter question and, on a no, records the name as refused. The sheet is const, but
// the bitmap behind its pointer is written to, so a lookup is not free of side effects once
// tracking is on.
int filt_has(const CssSheet* s, uint64_t h) {
  if (in_filter(s, h)) return 1;
  if (s->dropped) {
    uint32_t d[3];
    dropped_bits(h, d);
    for (uint32_t b : d) s->dropped[b >> 3] |= (uint8_t)(1u << (b & 7));
  }
  return 0;
}
}  // namespace cssi

// Works in two modes. Normally it sets the name's two bits in the sheet. With css_filter_chk set
// it only tests the name against that sheet, to learn whether an earlier refusal has become wrong.
// Empty names are ignored in both.
void css_filter_add(CssSheet* sheet, const char* name, int len) {
  if (len <= 0 || !name) return;
  uint64_t h = css_hash(name, (size_t)len);
  if (css_filter_chk) {
    // The old filter already let this name through, so no lookup can have lost it.
    if (in_filter(css_filter_chk, h)) return;
    // Stays true when the sheet has no bitmap: without a record of refusals, any name new to the
    // filter has to count as a miss. With a bitmap, one clear bit among the three proves that the
    // name was not refused since tracking began. A chance match only reports a miss that did not
    // happen.
    bool all = true;
    if (css_filter_chk->dropped) {
      uint32_t d[3];
      dropped_bits(h, d);
      for (uint32_t b : d) all = all && (css_filter_chk->dropped[b >> 3] >> (b & 7) & 1);
    }
    if (all) css_filter_miss = 1;
    return;
  }
  if (!sheet || css_filter_disabled) return;
  unsigned b1, b2;
  filt_bits(h, &b1, &b2);
  sheet->name_filter[b1 >> 3] |= (uint8_t)(1u << (b1 & 7));
  sheet->name_filter[b2 >> 3] |= (uint8_t)(1u << (b2 & 7));
  // Marks the filter as filled. Until then css_filter_has lets everything through, since an
  // all-zero filter would otherwise refuse every name.
  sheet->filter_on = 1;
}

int css_filter_has(const CssSheet* sheet, uint64_t hash) {
  // No sheet or an unfilled filter means nothing is known, and the answer must then be yes. These
  // lookups also leave no trace in the bitmap of refused names.
  if (!sheet || !sheet->filter_on) return 1;
  return filt_has(sheet, hash);
}

// The dropped-name bitmap is not charged to the sheet's budget.
void css_sheet_track(CssSheet* sheet) {
  // A second call changes nothing, so refusals recorded so far are kept.
  if (!sheet || sheet->dropped) return;
  uint8_t* d = (uint8_t*)zone_alloc(sheet->zone, 65536);
  // Without memory the sheet simply stays untracked, and css_filter_add then treats unknown names
  // as misses.
  if (!d) return;
  memset(d, 0, 65536);
  sheet->dropped = d;
}

// Cached match results may come from an earlier use of the sheet, so they are dropped before it
// serves again.
void css_sheet_reuse() { match_caches_clear(); }

int css_has_checked(const CssSheet* sheet) { return sheet && sheet->has_checked ? 1 : 0; }

// Returns 0 both without a sheet and with fewer than 200 feature rules, so callers see no feature
// class until there are enough rules: 199 gives 0, 200 gives the stored hash.
uint64_t css_feature_class(const CssSheet* sheet) {
  return sheet && sheet->n_feature_rules >= 200 ? sheet->feature_class : 0;
}

// Fallback for css_decl_ok when the compiler does not take a declaration. The names are lower case
// and compared exactly. The order carries no meaning for the lookup, which walks the list from the
// start; border-shape, for one, stands outside the alphabet.
static const char* const kKnownProps[] = {
    "accent-color", "align-content", "align-items", "align-self", "align-tracks", "alignment-baseline", "all",
    "anchor-name", "anchor-scope", "animation", "animation-composition", "animation-delay", "animation-direction",
    "animation-duration", "animation-fill-mode", "animation-iteration-count", "animation-name",
    "animation-play-state", "animation-range", "animation-range-end", "animation-range-start", "animation-timeline",
    "animation-timing-function", "appearance", "aspect-ratio", "backdrop-filter", "backface-visibility",
    "background", "background-attachment", "background-blend-mode", "background-clip", "background-color",
    "background-image", "background-origin", "background-position", "background-position-block",
    "background-position-inline", "background-position-x", "background-position-y", "background-repeat",
    "background-repeat-block", "background-repeat-inline", "background-repeat-x", "background-repeat-y",
    "background-size", "baseline-shift", "baseline-source", "block-ellipsis", "block-size", "block-step",
    "block-step-align", "block-step-insert", "block-step-round", "block-step-size", "bookmark-label",
    "bookmark-level", "bookmark-state", "border", "border-block", "border-block-color", "border-block-end",
    "border-block-end-color", "border-block-end-style", "border-block-end-width", "border-block-start",
    "border-block-start-color", "border-block-start-style", "border-block-start-width", "border-block-style",
    "border-block-width", "border-bottom", "border-bottom-color", "border-bottom-left-radius",
    "border-bottom-right-radius", "border-bottom-style", "border-bottom-width", "border-boundary", "border-collapse",
    "border-color", "border-end-end-radius", "border-end-start-radius", "border-image", "border-image-outset",
    "border-image-repeat", "border-image-slice", "border-image-source", "border-image-width", "border-inline",
    "border-inline-color", "border-inline-end", "border-inline-end-color", "border-inline-end-style",
    "border-inline-end-width", "border-inline-start", "border-inline-start-color", "border-inline-start-style",
    "border-inline-start-width", "border-inline-style", "border-inline-width", "border-left", "border-left-color",
    "border-left-style", "border-left-width", "border-radius", "border-right", "border-right-color",
    "border-right-style", "border-right-width", "border-spacing", "border-start-end-radius",
    "border-start-start-radius", "border-style", "border-top", "border-top-color", "border-top-left-radius",
    "border-top-right-radius", "border-top-style", "border-top-width", "border-width", "border-shape", "bottom",
    "box-decoration-break", "box-shadow", "box-sizing", "box-snap", "break-after", "break-before", "break-inside",
    "caption-side", "caret", "caret-animation", "caret-color", "caret-shape", "clear", "clip", "clip-path",
    "clip-rule", "color", "color-adjust", "color-interpolation", "color-interpolation-filters", "color-scheme",
    "column-count", "column-fill", "column-gap", "column-height", "column-rule", "column-rule-color",
    "column-rule-style", "column-rule-width", "column-span", "column-width", "column-wrap", "columns", "contain",
    "contain-intrinsic-block-size", "contain-intrinsic-height", "contain-intrinsic-inline-size",
    "contain-intrinsic-size", "contain-intrinsic-width", "container", "container-name", "container-type", "content",
    "content-visibility", "continue", "copy-into", "corner-shape", "corners", "counter-increment", "counter-reset",
    "counter-set", "cue", "cue-after", "cue-before", "cursor", "cx", "cy", "d", "direction", "display",
    "dominant-baseline", "dynamic-range-limit", "empty-cells", "field-sizing", "fill", "fill-break", "fill-color",
    "fill-image", "fill-opacity", "fill-origin", "fill-position", "fill-repeat", "fill-rule", "fill-size", "filter",
    "flex", "flex-basis", "flex-direction", "flex-flow", "flex-grow", "flex-shrink", "flex-wrap", "float",
    "float-defer", "float-offset", "float-reference", "flood-color", "flood-opacity", "flow-from", "flow-into",
    "font", "font-family", "font-feature-settings", "font-kerning", "font-language-override", "font-optical-sizing",
    "font-palette", "font-size", "font-size-adjust", "font-stretch", "font-style", "font-synthesis",
    "font-synthesis-position", "font-synthesis-small-caps", "font-synthesis-style", "font-synthesis-weight",
    "font-variant", "font-variant-alternates", "font-variant-caps", "font-variant-east-asian", "font-variant-emoji",
    "font-variant-ligatures", "font-variant-numeric", "font-variant-position", "font-variation-settings",
    "font-weight", "font-width", "footnote-display", "footnote-policy", "forced-color-adjust", "gap",
    "glyph-orientation-vertical", "grid", "grid-area", "grid-auto-columns", "grid-auto-flow", "grid-auto-rows",
    "grid-column", "grid-column-end", "grid-column-start", "grid-row", "grid-row-end", "grid-row-start",
    "grid-template", "grid-template-areas", "grid-template-columns", "grid-template-rows", "hanging-punctuation",
    "height", "hyphenate-character", "hyphenate-limit-chars", "hyphenate-limit-last", "hyphenate-limit-lines",
    "hyphenate-limit-zone", "hyphens", "image-orientation", "image-rendering", "image-resolution", "initial-letter",
    "initial-letter-align", "initial-letter-wrap", "inline-size", "inline-sizing", "input-security", "inset",
    "inset-block", "inset-block-end", "inset-block-start", "inset-inline", "inset-inline-end", "inset-inline-start",
    "interactivity", "interpolate-size", "isolation", "item-cross", "item-direction", "item-flow", "item-pack",
    "item-slack", "item-track", "item-wrap", "justify-content", "justify-items", "justify-self", "justify-tracks",
    "left", "letter-spacing", "lighting-color", "line-break", "line-clamp", "line-fit-edge", "line-grid",
    "line-height", "line-height-step", "line-padding", "line-snap", "link-parameters", "list-style",
    "list-style-image", "list-style-position", "list-style-type", "margin", "margin-block", "margin-block-end",
    "margin-block-start", "margin-bottom", "margin-break", "margin-inline", "margin-inline-end",
    "margin-inline-start", "margin-left", "margin-right", "margin-top", "margin-trim", "marker", "marker-end",
    "marker-mid", "marker-side", "marker-start", "mask", "mask-border", "mask-border-mode", "mask-border-outset",
    "mask-border-repeat", "mask-border-slice", "mask-border-source", "mask-border-width", "mask-clip",
    "mask-composite", "mask-image", "mask-mode", "mask-origin", "mask-position", "mask-repeat", "mask-size",
    "mask-type", "math-depth", "math-shift", "math-style", "max-block-size", "max-height", "max-inline-size",
    "max-lines", "max-width", "min-block-size", "min-height", "min-inline-size", "min-intrinsic-sizing", "min-width",
    "mix-blend-mode", "nav-down", "nav-left", "nav-right", "nav-up", "object-fit", "object-position",
    "object-view-box", "offset", "offset-anchor", "offset-distance", "offset-path", "offset-position",
    "offset-rotate", "opacity", "order", "orphans", "outline", "outline-color", "outline-offset", "outline-style",
    "outline-width", "overflow", "overflow-anchor", "overflow-block", "overflow-clip-margin",
    "overflow-clip-margin-block", "overflow-clip-margin-block-end", "overflow-clip-margin-block-start",
    "overflow-clip-margin-bottom", "overflow-clip-margin-inline", "overflow-clip-margin-inline-end",
    "overflow-clip-margin-inline-start", "overflow-clip-margin-left", "overflow-clip-margin-right",
    "overflow-clip-margin-top", "overflow-inline", "overflow-wrap", "overflow-x", "overflow-y", "overlay",
    "overscroll-behavior", "overscroll-behavior-block", "overscroll-behavior-inline", "overscroll-behavior-x",
    "overscroll-behavior-y", "padding", "padding-block", "padding-block-end", "padding-block-start",
    "padding-bottom", "padding-inline", "padding-inline-end", "padding-inline-start", "padding-left",
    "padding-right", "padding-top", "page", "page-break-after", "page-break-before", "page-break-inside",
    "paint-order", "pause", "pause-after", "pause-before", "perspective", "perspective-origin", "place-content",
    "place-items", "place-self", "pointer-events", "pointer-timeline", "pointer-timeline-axis",
    "pointer-timeline-name", "position", "position-anchor", "position-area", "position-try",
    "position-try-fallbacks", "position-try-order", "position-visibility", "print-color-adjust", "quotes", "r",
    "reading-flow", "reading-order", "region-fragment", "resize", "rest", "rest-after", "rest-before", "right",
    "rotate", "row-gap", "row-rule", "row-rule-color", "row-rule-style", "row-rule-width", "ruby-align",
    "ruby-merge", "ruby-overhang", "ruby-position", "rule", "rule-break", "rule-color", "rule-outset",
    "rule-paint-order", "rule-style", "rule-width", "rx", "ry", "scale", "scroll-behavior", "scroll-initial-target",
    "scroll-margin", "scroll-margin-block", "scroll-margin-block-end", "scroll-margin-block-start",
    "scroll-margin-bottom", "scroll-margin-inline", "scroll-margin-inline-end", "scroll-margin-inline-start",
    "scroll-margin-left", "scroll-margin-right", "scroll-margin-top", "scroll-marker-group", "scroll-padding",
    "scroll-padding-block", "scroll-padding-block-end", "scroll-padding-block-start", "scroll-padding-bottom",
    "scroll-padding-inline", "scroll-padding-inline-end", "scroll-padding-inline-start", "scroll-padding-left",
    "scroll-padding-right", "scroll-padding-top", "scroll-snap-align", "scroll-snap-stop", "scroll-snap-type",
    "scroll-start-target", "scroll-target-group", "scroll-timeline", "scroll-timeline-axis", "scroll-timeline-name",
    "scrollbar-color", "scrollbar-gutter", "scrollbar-width", "shape-image-threshold", "shape-inside",
    "shape-margin", "shape-outside", "shape-padding", "shape-rendering", "slider-orientation",
    "spatial-navigation-action", "spatial-navigation-contain", "spatial-navigation-function", "speak", "speak-as",
    "stop-color", "stop-opacity", "string-set", "stroke", "stroke-align", "stroke-alignment", "stroke-break",
    "stroke-color", "stroke-dash-corner", "stroke-dash-justify", "stroke-dashadjust", "stroke-dasharray",
    "stroke-dashcorner", "stroke-dashoffset", "stroke-image", "stroke-linecap", "stroke-linejoin",
    "stroke-miterlimit", "stroke-opacity", "stroke-origin", "stroke-position", "stroke-repeat", "stroke-size",
    "stroke-width", "tab-size", "table-layout", "text-align", "text-align-all", "text-align-last", "text-anchor",
    "text-autospace", "text-box", "text-box-edge", "text-box-trim", "text-combine-upright", "text-decoration",
    "text-decoration-color", "text-decoration-line", "text-decoration-skip", "text-decoration-skip-box",
    "text-decoration-skip-ink", "text-decoration-skip-inset", "text-decoration-skip-self",
    "text-decoration-skip-spaces", "text-decoration-style", "text-decoration-thickness", "text-emphasis",
    "text-emphasis-color", "text-emphasis-position", "text-emphasis-skip", "text-emphasis-style", "text-group-align",
    "text-indent", "text-justify", "text-orientation", "text-overflow", "text-rendering", "text-shadow",
    "text-size-adjust", "text-spacing", "text-spacing-trim", "text-transform", "text-underline-offset",
    "text-underline-position", "text-wrap", "text-wrap-mode", "text-wrap-style", "timeline-scope", "top",
    "transform", "transform-box", "transform-origin", "transform-style", "transition", "transition-behavior",
    "transition-delay", "transition-duration", "transition-property", "transition-timing-function", "translate",
    "unicode-bidi", "user-select", "vector-effect", "vertical-align", "view-timeline", "view-timeline-axis",
    "view-timeline-inset", "view-timeline-name", "view-transition-class", "view-transition-group",
    "view-transition-name", "visibility", "voice-balance", "voice-duration", "voice-family", "voice-pitch",
    "voice-range", "voice-rate", "voice-stress", "voice-volume", "white-space", "white-space-collapse",
    "white-space-trim", "widows", "width", "will-change", "word-break", "word-space-transform", "word-spacing",
    "word-wrap", "wrap-after", "wrap-before", "wrap-flow", "wrap-inside", "wrap-through", "writing-mode", "x", "y",
    "z-index", "zoom",
};
// Catches an entry lost or added by accident, such as two names joined by a missing comma. The
// number has to change together with the list.
static_assert(sizeof(kKnownProps) / sizeof(kKnownProps[0]) == 640, "640 known properties");

// Compares with strcmp, so the caller must pass the name in lower case and without blanks around
// it. A null name counts as unknown.
int css_prop_known(const char* property) {
  if (!property) return 0;
  for (const char* p : kKnownProps)
    if (!strcmp(p, property)) return 1;
  return 0;
}

// A syntax check only: it knows nothing about which values a property takes. It wants some text,
// balanced parentheses, closed quotes, and no character that would end the declaration or the
// block.
int css_value_sane(const char* value) {
  if (!value) return 0;
  const char* p = value;
  while (*p == ' ') p++;
  // A value of nothing but spaces is refused like an empty one.
  if (!*p) return 0;
  int depth = 0;
  char q = 0;
  for (; *p; p++) {
    // Within quotes only the matching quote counts, so "a;b" and "(" pass as strings, and an
    // apostrophe inside double quotes does not open another string.
    if (q) {
      if (*p == q) q = 0;
      continue;
    }
    // Outside quotes, an exclamation mark, semicolon or brace refuses the value at once. A closing
    // parenthesis before its opening one does too: in "a)(" the depth falls to -1 at the second
    // character, although the counts balance in the end.
    if (*p == '"' || *p == '\'') q = *p;
    else if (*p == '!' || *p == ';' || *p == '{' || *p == '}') return 0;
    else if (*p == '(') depth++;
    else if (*p == ')' && --depth < 0) return 0;
  }
  // Catches what is still open at the end: "rgb(0" leaves the depth at 1, and an unclosed quote
  // leaves q set.
  return depth == 0 && !q;
}

// The declaration check of the script add-on. Its private sheet is made anew once it has used 96 KB, so a
// long run of checks keeps a bounded footprint.
namespace {
// Owns the memory of ok_sheet. The two are set and cleared together, since the sheet lives inside
// the zone and is gone when the zone is destroyed.
Zone* ok_zone = nullptr;
CssSheet* ok_sheet = nullptr;
}  // namespace

// Returns 1 if the compiler makes at least one record from the pair, or else if the property is in
// the known list and the value passes css_value_sane. A null value asks about the property alone.
// The second way lets through properties that the engine does not lay out or paint but that are
// valid names.
int css_decl_ok(const char* property, const char* value) {
  Zone*& zone = ok_zone;
  CssSheet*& sheet = ok_sheet;
  if (!property || !*property) return 0;
  // Custom properties accept any value here, so they need neither the sheet nor a compile.
  if (property[0] == '-' && property[1] == '-') return 1;
  // 0x18000 bytes is the 96 KB limit. The check comes before the compile, so one call may go past
  // it and the next call starts afresh.
  if (sheet && sheet->bytes_used > 0x18000) {
    zone_destroy(zone);
    zone = nullptr;
    sheet = nullptr;
  }
  if (!zone) {
    zone = zone_create("cssok", 0x40000);
    if (!zone) return 0;
    sheet = css_new(zone, 1024, 0x20000);
    // The zone goes too, so that a later call does not find a zone without a sheet and skip the
    // setup.
    if (!sheet) {
      zone_destroy(zone);
      zone = nullptr;
      return 0;
    }
  }
  // The compiler reads its sheet and viewport width from globals. Both are saved and put back
  // because a check may come while another sheet is in use; no return may be added between here
  // and the restore.
  CssSheet* saved = decl_sheet;
  decl_sheet = sheet;
  int saved_vw = g_vw;
  g_vw = sheet->viewport_w;
  int nl = (int)strlen(property);
  // The records are thrown away; only their number matters.
  CssDecl out[CSS_DECL_OUT_MAX];
  int ok = 0;
  bool compile = true;
  if (!value) {
    // With no value given, the property counts as supported if it takes one of these samples,
    // which cover numbers, lengths, colours, keywords, an image and some shorthands. For example,
    // "color" fails on "0" but can succeed at "red". The loop stops at the first success.
    static const char* const kProbe[] = {"0",    "1",     "auto",   "none",   "1px",           "red",  "normal",
                                         "block", "left", "center", "solid",  "1px solid red", "bold", "italic",
                                         "hidden", "nowrap", "1 1 0", "url(a.png)", "0 0"};
    for (const char* p : kProbe)
      if (compile_decl(property, nl, p, (int)strlen(p), 0, out) > 0) {
        ok = 1;
        break;
      }
  } else {
    size_t vl = strlen(value);
    // Very long values and those with var() are accepted untested, the latter because their final
    // text depends on the element. An empty value is not compiled and then fails in
    // css_value_sane, so the answer is 0.
    if (vl > 899 || strstr(value, "var(")) ok = 1;
    else if (vl == 0) compile = false;
    else ok = compile_decl(property, nl, value, (int)vl, 0, out) > 0;
  }
  (void)compile;
  decl_sheet = saved;
  g_vw = saved_vw;
  if (ok) return 1;
  // With a null value the name alone decides, as there is no text to check.
  return css_prop_known(property) && (!value || css_value_sane(value));
}

// Frees the private sheet with its zone. Clearing both pointers makes a second call harmless and
// lets the next css_decl_ok build a new pair.
void css_decl_ok_end() {
  if (ok_zone) zone_destroy(ok_zone);
  ok_zone = nullptr;
  ok_sheet = nullptr;
}
