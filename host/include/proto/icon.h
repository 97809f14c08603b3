// icon.library: classic icon files (".info": magic 0xE310, planar pictures in the four Workbench colours).
//
// The stand-in reads the files through dos. The version it reports is a switch (kvicon_set_version): 44 and up
// offer GetIconTagList and DrawIconStateA, older ones only GetDiskObject and the pictures for DrawImage, and 0
// takes the library away. A picture prepared for a screen (ICONGETA_Screen) is drawn in the Workbench colours
// (grey, black, white, blue, then the four of an eight-colour icon) with the screen's best pens.
#pragma once
#include <workbench/icon.h>
#include <workbench/workbench.h>

#include <intuition/intuition.h>

extern "C" {

extern struct Library* IconBase;

// name without ".info"; null when the file is missing or not an icon.
struct DiskObject* GetDiskObject(CONST_STRPTR name);
struct DiskObject* GetIconTagList(CONST_STRPTR name, const struct TagItem* tags);
// The default icon of a type (WBTOOL, WBPROJECT), for a file without one of its own.
struct DiskObject* GetDefDiskObject(LONG type);
void FreeDiskObject(struct DiskObject* icon);
// The first tooltype "NAME" or "NAME=value" of a list: its value ("" without one), or null.
char* FindToolType(char* const* toolTypes, CONST_STRPTR name);
// Draws the icon's picture for the state at (left, top); label, when given, is written below it.
void DrawIconStateA(struct RastPort* rp, const struct DiskObject* icon, CONST_STRPTR label, LONG left, LONG top,
                    ULONG state, const struct TagItem* tags);

// ---- Host calls ----
// The version icon.library reports (default 44); 0: the library cannot be opened.
void kvicon_set_version(UWORD version);

}  // extern "C"

template <class... A>
inline struct DiskObject* GetIconTags(CONST_STRPTR name, A... a) {
  const IPTR v[] = {IPTR(a)..., TAG_DONE};
  struct TagItem t[sizeof...(A) / 2 + 1] = {};
  for (size_t i = 0; i + 1 < sizeof v / sizeof v[0]; i += 2) t[i / 2] = {Tag(v[i]), v[i + 1]};
  return GetIconTagList(name, t);
}
template <class... A>
inline void DrawIconState(struct RastPort* rp, const struct DiskObject* icon, CONST_STRPTR label, LONG left,
                          LONG top, ULONG state, A... a) {
  const IPTR v[] = {IPTR(a)..., TAG_DONE};
  struct TagItem t[sizeof...(A) / 2 + 1] = {};
  for (size_t i = 0; i + 1 < sizeof v / sizeof v[0]; i += 2) t[i / 2] = {Tag(v[i]), v[i + 1]};
  DrawIconStateA(rp, icon, label, left, top, state, t);
}
