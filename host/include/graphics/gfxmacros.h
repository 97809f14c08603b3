// graphics.library macros.
#pragma once
#include <graphics/rastport.h>

// Area pattern of 2^n rows of 16 bits (null: solid).
static inline void SetAfPt(struct RastPort* rp, const UWORD* pattern, BYTE n) {
  rp->AreaPtrn = pattern;
  rp->AreaPtSz = n;
}
static inline void SetDrPt(struct RastPort* rp, UWORD pattern) {
  rp->LinePtrn = pattern;
  rp->linpatcnt = 15;
}
#define SetOPen(rp, pen) ((rp)->AOlPen = (pen))
