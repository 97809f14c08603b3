// layers.library: layers on a bitmap (windows, off-screen frames). A layer's RastPort draws into its bounds,
// minus the layers in front of it, cut to its installed clip region. A LAYERSMART layer keeps the pixels a
// front layer covers, also what is drawn there while covered, and gets them back when they come into view again
// (reads of a covered part see what covers it). Whatever else comes into view again (a simple refresh layer, a layer moved or sized, whole) is added to
// the layer's DamageList (layer coordinates) with LAYERREFRESH set; between BeginUpdate and EndUpdate drawing is
// cut to the damage, and EndUpdate(l, TRUE) clears it.
#pragma once
#include <graphics/clip.h>
#include <graphics/layers.h>
#include <graphics/regions.h>

#define LAYERSNAME "layers.library"

extern "C" {

struct Layer_Info* NewLayerInfo(void);
void DisposeLayerInfo(struct Layer_Info* li);
struct Layer* CreateUpfrontLayer(struct Layer_Info* li, struct BitMap* bm, LONG x0, LONG y0, LONG x1, LONG y1,
                                 LONG flags, struct BitMap* superBitMap);
struct Layer* CreateBehindLayer(struct Layer_Info* li, struct BitMap* bm, LONG x0, LONG y0, LONG x1, LONG y1,
                                LONG flags, struct BitMap* superBitMap);
BOOL DeleteLayer(LONG dummy, struct Layer* layer);
// Installs the region (layer coordinates; null: none) and answers the one installed before.
struct Region* InstallClipRegion(struct Layer* layer, const struct Region* region);
BOOL MoveLayer(LONG dummy, struct Layer* layer, LONG dx, LONG dy);
BOOL SizeLayer(LONG dummy, struct Layer* layer, LONG dx, LONG dy);
BOOL MoveSizeLayer(struct Layer* layer, LONG dx, LONG dy, LONG dw, LONG dh);
BOOL UpfrontLayer(LONG dummy, struct Layer* layer);
BOOL BehindLayer(LONG dummy, struct Layer* layer);
void LockLayer(LONG dummy, struct Layer* layer);
void UnlockLayer(struct Layer* layer);
void LockLayerInfo(struct Layer_Info* li);
void UnlockLayerInfo(struct Layer_Info* li);
BOOL BeginUpdate(struct Layer* layer);
void EndUpdate(struct Layer* layer, UWORD flag);
struct Layer* WhichLayer(struct Layer_Info* li, LONG x, LONG y);

}  // extern "C"
