// The compiled declaration operations: one list, from which the op names and their printed names are made.
// An op names the field (or small group of fields) of ComputedStyle or ApplyState that apply_one sets; several
// properties may share one op (a logical property and its physical twin, a shorthand and its longhand). The
// numbers are stored in every compiled record, so they never change.
#pragma once
#include <cstdint>

// X(number, name)
#define CSS_OPS(X)                                                                                                    \
  X(1, OP_DISPLAY)                /* display bits, or 0x400 for the parent's */                                      \
  X(2, OP_COLOR)                  /* color; 0xfe000000 marks invisible text */                                       \
  X(3, OP_BACKGROUND_COLOR)       /* background-color, the colour part of background */                              \
  X(4, OP_FONT_SIZE)              /* font-size, font */                                                              \
  X(5, OP_FONT_WEIGHT)            /* font-weight, font */                                                            \
  X(6, OP_FONT_STYLE)             /* font-style (italic), font */                                                    \
  X(7, OP_FONT_MONO)              /* font-family: monospace */                                                       \
  X(8, OP_UNDERLINE)              /* text-decoration(-line): underline */                                            \
  X(9, OP_TEXT_ALIGN)                                                                                                \
  X(10, OP_WHITE_SPACE)           /* white-space, text-wrap, text-wrap-mode */                                       \
  X(11, OP_TEXT_TRANSFORM)                                                                                           \
  X(12, OP_LIST_NONE)             /* list-style(-type) containing none */                                            \
  X(13, OP_LIST_NUMBERED)         /* list-style(-type) decimal */                                                    \
  X(14, OP_MARGIN_TOP)            /* margin-top, margin-block-start */                                               \
  X(15, OP_MARGIN_BOTTOM)         /* margin-bottom, margin-block-end */                                              \
  X(16, OP_MARGIN_LEFT)           /* margin-left, margin-inline-start */                                             \
  X(17, OP_PADDING_LEFT)          /* padding-left, padding-inline-start */                                           \
  X(18, OP_PADDING_TOP)           /* padding-top, padding-block-start */                                             \
  X(19, OP_PADDING_BOTTOM)        /* padding-bottom, padding-block-end */                                            \
  X(20, OP_VISIBILITY)            /* hidden */                                                                       \
  X(21, OP_POSITION)                                                                                                 \
  X(22, OP_LEFT)                  /* left, inset-inline-start */                                                     \
  X(23, OP_TOP)                   /* top, inset-block-start */                                                       \
  X(24, OP_WIDTH)                 /* width, inline-size */                                                           \
  X(25, OP_HEIGHT)                /* height, block-size */                                                           \
  X(26, OP_CLIPPED)               /* clip, clip-path rect or inset: clipped */                                       \
  X(27, OP_VERTICAL_ALIGN)        /* vertical-align keyword */                                                       \
  X(28, OP_FADE)                  /* opacity, transform scale(0) */                                                  \
  X(29, OP_FLOAT)                                                                                                    \
  X(30, OP_CLEAR)                                                                                                    \
  X(31, OP_FLEX_DIRECTION)        /* flex-direction, flex-flow */                                                    \
  X(32, OP_MARGIN_RIGHT)          /* margin-right, margin-inline-end */                                              \
  X(33, OP_PADDING_RIGHT)         /* padding-right, padding-inline-end */                                            \
  X(34, OP_MAX_WIDTH)             /* max-width, max-inline-size */                                                   \
  X(35, OP_MIN_WIDTH)             /* min-width, min-inline-size */                                                   \
  X(36, OP_TABLE_LAYOUT)          /* table_fixed */                                                                  \
  X(37, OP_FLEX_GROW)                                                                                                \
  X(38, OP_FLEX_SHRINK_KW)                                                                                           \
  X(39, OP_FILL)                                                                                                     \
  X(40, OP_RADIUS_KIND)           /* border-radius: circle or ellipse */                                             \
  X(41, OP_BG_BAND)               /* background: gradient band */                                                    \
  X(42, OP_BG_IMAGE)              /* background-image, background: text pointer */                                   \
  X(43, OP_MASK_IMAGE)            /* mask, mask-image: text pointer */                                               \
  X(44, OP_AREAS_SLOT)            /* grid-template-areas: one slot */                                                \
  X(45, OP_GRID_COLS_N)           /* grid-template-columns: track count */                                           \
  X(46, OP_GRID_AREA)             /* grid-area: area number */                                                       \
  X(47, OP_JUSTIFY_CONTENT)       /* justify-content, place-content */                                               \
  X(48, OP_FLEX_WRAP)             /* flex-wrap, flex-flow */                                                         \
  X(49, OP_SCROLL_X)              /* overflow-x, overflow */                                                         \
  X(50, OP_MAX_HEIGHT)            /* max-height, max-block-size */                                                   \
  X(51, OP_GRID_COLS)             /* grid-template-columns, grid-template, grid: track summary */                    \
  X(52, OP_GRID_COL_SPAN)         /* grid-area, grid-column(-start/-end): span */                                    \
  X(53, OP_GRID_ROW)              /* grid-area, grid-row, grid-row-start */                                          \
  X(54, OP_GRID_COL)              /* grid-area, grid-column, grid-column-start */                                    \
  X(55, OP_FLEX_BASIS)            /* flex-basis, flex: a length */                                                   \
  X(56, OP_WIDTH_CALC_PX)         /* width calc(): pixel part */                                                     \
  X(57, OP_BASIS_CALC_PX)         /* flex-basis calc(): pixel part */                                                \
  X(58, OP_MIN_WIDTH_CALC_PX)     /* min-width calc(): pixel part */                                                 \
  X(59, OP_MAX_WIDTH_CALC_PX)     /* max-width calc(): pixel part */                                                 \
  X(60, OP_TEXT_INDENT)           /* text_indent_flag */                                                             \
  X(61, OP_ALIGN_SELF)            /* align-self, place-self */                                                       \
  X(62, OP_ALIGN_ITEMS)           /* align-items, place-items */                                                     \
  X(63, OP_CONTENT)               /* content: read by the pseudo-element query, never applied */                     \
  X(64, OP_GAP_COL)               /* column-gap, grid-column-gap, gap, grid-gap */                                   \
  X(65, OP_BORDER_WIDTH_TOP)                                                                                         \
  X(66, OP_BORDER_WIDTH_RIGHT)                                                                                       \
  X(67, OP_BORDER_WIDTH_BOTTOM)                                                                                      \
  X(68, OP_BORDER_WIDTH_LEFT)                                                                                        \
  X(69, OP_BORDER_COLOR_TOP)                                                                                         \
  X(70, OP_BORDER_COLOR_RIGHT)                                                                                       \
  X(71, OP_BORDER_COLOR_BOTTOM)                                                                                      \
  X(72, OP_BORDER_COLOR_LEFT)                                                                                        \
  X(73, OP_BORDER_STYLE_TOP)                                                                                         \
  X(74, OP_BORDER_STYLE_RIGHT)                                                                                       \
  X(75, OP_BORDER_STYLE_BOTTOM)                                                                                      \
  X(76, OP_BORDER_STYLE_LEFT)                                                                                        \
  X(77, OP_BOX_SIZING)            /* border_box */                                                                   \
  X(78, OP_CLIPS)                 /* overflow hidden, display flow-root */                                           \
  X(79, OP_BG_IMAGE2)             /* a data: background image; unit byte: repeat-x */                                \
  X(80, OP_RIGHT)                 /* right, inset-inline-end */                                                      \
  X(81, OP_BOTTOM)                /* bottom, inset-block-end */                                                      \
  X(82, OP_ASPECT_RATIO)                                                                                             \
  X(83, OP_LINE_HEIGHT)           /* line-height, font */                                                            \
  X(84, OP_MIN_HEIGHT)            /* min-height, min-block-size */                                                   \
  X(85, OP_ORDER)                                                                                                    \
  X(86, OP_JUSTIFY_ITEMS)         /* justify-items, justify-self */                                                  \
  X(87, OP_PLACE_KW)              /* place-items, place-content, place-self */                                       \
  X(88, OP_ALIGN_CONTENT)                                                                                            \
  X(89, OP_GAP_ROW)               /* row-gap, grid-row-gap, gap, grid-gap */                                         \
  X(90, OP_GRID_AUTO_FLOW)                                                                                           \
  X(91, OP_GRID_ROWS_N)           /* grid-template-rows: track count */                                              \
  X(92, OP_ROW_PX_0)              /* grid-template-rows: the first four rows */                                      \
  X(93, OP_ROW_PX_1)                                                                                                 \
  X(94, OP_ROW_PX_2)                                                                                                 \
  X(95, OP_ROW_PX_3)                                                                                                 \
  X(96, OP_GRID_AUTO_ROWS)                                                                                           \
  X(97, OP_Z_INDEX)                                                                                                  \
  X(98, OP_BG_POS_X)              /* background-position x */                                                        \
  X(99, OP_BG_POS_Y)              /* background-position y */                                                        \
  X(100, OP_BG_SIZE_W)            /* background-size width */                                                        \
  X(101, OP_BG_SIZE_H)            /* background-size height */                                                       \
  X(102, OP_BG_SIZE_KW)           /* background-size contain or cover */                                             \
  X(103, OP_SCROLL_Y)             /* overflow-y, overflow */                                                         \
  X(104, OP_GRID_AREAS)           /* grid-template-areas: the area table */                                          \
  X(105, OP_TRACK_LIST)           /* grid-template-columns: the track list */                                        \
  X(106, OP_LETTER_SPACING)                                                                                          \
  X(107, OP_GAP_INHERIT)          /* gaps from the parent (inherit, subgrid) */                                      \
  X(108, OP_FLEX_SHRINK)                                                                                             \
  X(109, OP_BASIS_KW)             /* flex-basis keyword */                                                           \
  X(110, OP_COLUMN_COUNT)         /* column-count, columns */                                                        \
  X(111, OP_COLUMN_WIDTH)         /* column-width, columns */                                                        \
  X(112, OP_WRITING_MODE)         /* vertical_text */                                                                \
  X(113, OP_TRANSFORM_BITS)       /* transform */                                                                    \
  X(114, OP_GRID_LINE_NAME)       /* grid-column line names */                                                       \
  X(115, OP_GRID_ROW_END)                                                                                            \
  X(116, OP_TRANSLATE_X)                                                                                             \
  X(117, OP_TRANSLATE_Y)                                                                                             \
  X(118, OP_LINE_CLAMP)           /* line-clamp, -webkit-line-clamp */                                               \
  X(119, OP_OLD_BOX)              /* display: -webkit-box */                                                         \
  X(120, OP_ROTATED)              /* transform rotate */                                                             \
  X(121, OP_TRANSFORMED)          /* transform: a diagonal rotation */                                               \
  X(122, OP_RADIUS_PX)            /* border-radius in pixels */                                                      \
  X(123, OP_BORDER_SPACING)                                                                                          \
  X(124, OP_BORDER_COLLAPSE)                                                                                         \
  X(125, OP_CELLPADDING)          /* x-kv-cellpadding */                                                             \
  X(126, OP_OVERFLOW_Y_HIDDEN)                                                                                       \
  X(127, OP_FONT_SERIF)           /* font-family: serif */                                                           \
  X(128, OP_ITEMS_BASELINE)       /* align-items baseline */                                                         \
  X(129, OP_MASK_SIZE_W)          /* mask-size width (also sets the height) */                                       \
  X(130, OP_MASK_SIZE_H)                                                                                             \
  X(131, OP_BLUR)                 /* filter blur */                                                                  \
  X(132, OP_ANIMATED)             /* animation, animation-fill-mode */                                               \
  X(133, OP_WIDTH_CONTENT)        /* width fit/min/max-content */                                                    \
  X(134, OP_EDGE_CALC_PX)         /* left, top, right, bottom calc(): pixel part */                                  \
  X(135, OP_HEIGHT_CALC)          /* height, block-size calc() */                                                    \
  X(136, OP_BG_REPEAT)                                                                                               \
  X(137, OP_BG_FIXED)             /* background-attachment */                                                        \
  X(138, OP_VALIGN_PX)            /* vertical-align length */                                                        \
  X(139, OP_TEXT_SHADOW)                                                                                             \
  X(140, OP_BG_CLIP_TEXT)         /* background-clip: text */                                                        \
  X(141, OP_CONTAINER_TYPE)                                                                                          \
  X(142, OP_CONTAINER_NAME)                                                                                          \
  X(143, OP_TRANSFORM_ORIGIN)     /* origin_bottom_left */                                                           \
  X(144, OP_GRID_AUTO_COLS)       /* grid-auto-columns */                                                            \
  X(145, OP_ROWS_COLLAPSED)       /* grid-template-rows: a first track of 0fr */                                     \
  X(146, OP_CONTENT_VISIBILITY)   /* cv_hidden */                                                                    \
  X(147, OP_GRID_COL_END)         /* grid-column-end */                                                              \
  X(148, OP_OBJECT_FIT)                                                                                              \
  X(149, OP_FADES_IN)             /* transition, transition-property */                                              \
  X(150, OP_HEIGHT_CONTENT)       /* height fit/min/max-content */                                                   \
  X(151, OP_APPEARANCE)           /* appearance, -webkit-appearance */                                               \
  X(152, OP_BOX_SHADOW)                                                                                              \
  X(153, OP_BOX_SHADOW_COLOR)                                                                                        \
  X(154, OP_ICON_FONT)            /* font-family: an icon font */                                                    \
  X(155, OP_CONTAINER_NAME2)      /* container-name, container: the second name */

enum CssOp : uint8_t {
  OP_NONE = 0,  // a custom-property definition (kind 4)
#define CSS_OP_ENUM(n, name) name = n,
  CSS_OPS(CSS_OP_ENUM)
#undef CSS_OP_ENUM
};
constexpr int CSS_OP_MAX = 155;

namespace cssi {
struct CssOpName {
  int op;
  const char* name;
};
constexpr CssOpName kCssOpNames[] = {
#define CSS_OP_NAME(n, name) {n, #name},
    CSS_OPS(CSS_OP_NAME)
#undef CSS_OP_NAME
};
// The list is complete and in order, so an op indexes it directly.
constexpr bool css_ops_dense() {
  int i = 1;
  for (const CssOpName& e : kCssOpNames)
    if (e.op != i++) return false;
  return i == CSS_OP_MAX + 1;
}
static_assert(css_ops_dense(), "the op list holds 1..155 in order");
}  // namespace cssi

// The op's name ("OP_MARGIN_TOP"); "OP_NONE" for 0, "OP_?" for a number outside the list.
constexpr const char* css_op_name(int op) {
  return op == 0 ? "OP_NONE" : op >= 1 && op <= CSS_OP_MAX ? cssi::kCssOpNames[op - 1].name : "OP_?";
}
