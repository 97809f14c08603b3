// workbench.library: opening files and folders the Workbench way, application icons.
//
// The stand-in opens nothing on Linux: OpenWorkbenchObjectA records the name it was asked for (kvwb_last_opened)
// and answers TRUE, unless a test switched it to refuse (kvwb_set_refuse), as a Workbench without a handler for
// the file does. Application icons are listed, and a test opens one as a double-click would (kvwb_open_appicon).
#pragma once
#include <workbench/workbench.h>

extern "C" {

extern struct Library* WorkbenchBase;

BOOL OpenWorkbenchObjectA(CONST_STRPTR name, const struct TagItem* tags);
// The icon sends an AppMessage (am_Type AMTYPE_APPICON, am_ID id, am_UserData userdata) to port when opened.
struct AppIcon* AddAppIconA(ULONG id, ULONG userdata, CONST_STRPTR text, struct MsgPort* port, BPTR lock,
                            struct DiskObject* diskobj, const struct TagItem* tags);
BOOL RemoveAppIcon(struct AppIcon* appIcon);

// ---- Host calls ----
void kvwb_set_refuse(int on);
// The name the last OpenWorkbenchObjectA was given ("" none), and how many calls there were.
const char* kvwb_last_opened(void);
int kvwb_open_count(void);
// The application icons on the Workbench now, and the text of the last one added.
int kvwb_appicons(void);
const char* kvwb_appicon_text(void);
// Opens the newest application icon: its AppMessage goes to its port. 0 when there is none.
int kvwb_open_appicon(void);

}  // extern "C"

inline BOOL OpenWorkbenchObject(CONST_STRPTR name) { return OpenWorkbenchObjectA(name, nullptr); }
template <class... A>
inline struct AppIcon* AddAppIcon(ULONG id, ULONG userdata, CONST_STRPTR text, struct MsgPort* port, BPTR lock,
                                  struct DiskObject* diskobj, A... a) {
  const IPTR v[] = {IPTR(a)..., TAG_DONE};
  struct TagItem t[sizeof...(A) / 2 + 1] = {};
  for (size_t i = 0; i + 1 < sizeof v / sizeof v[0]; i += 2) t[i / 2] = {Tag(v[i]), v[i + 1]};
  return AddAppIconA(id, userdata, text, port, lock, diskobj, t);
}
