// intuition.library: public screens, windows and their input messages, requesters, pointers.
//
// The stand-in's windows are layers (LAYERSMART unless simple refresh) on the host screen's bitmap; borders are
// drawn by the host. Input comes from the kvi_* calls below (tests, the headless run): each makes the message
// intuition would, filtered by the window's IDCMP flags, and puts it on the window's UserPort; replied messages
// go back to the host. The reported intuition version is a switch (kvi_set_version) so that callers can be tried
// with and without IDCMP_EXTENDEDMOUSE.
#pragma once
#include <intuition/intuition.h>
#include <intuition/pointerclass.h>
#include <intuition/screens.h>
#include <intuition/windows.h>

#include <cstddef>
#include <type_traits>

extern "C" {

extern struct IntuitionBase* IntuitionBase;

struct Screen* LockPubScreen(CONST_STRPTR name);  // null: the default public screen ("Workbench")
void UnlockPubScreen(CONST_STRPTR name, struct Screen* screen);
struct Screen* OpenScreenTagList(const APTR newScreen, const struct TagItem* tags);
// Makes a screen opened with SA_PubName public (flags without PSNF_PRIVATE) or private again (refused while
// visitors hold it: answers 0); answers the flags before, with PSNF_PRIVATE set when it was private.
UWORD PubScreenStatus(struct Screen* screen, UWORD flags);
// FALSE while windows are open on the screen or a lock is held.
BOOL CloseScreen(struct Screen* screen);
void ScreenToFront(struct Screen* screen);
void ScreenToBack(struct Screen* screen);

struct Window* OpenWindowTagList(const APTR newWindow, const struct TagItem* tags);
void CloseWindow(struct Window* window);
void BeginRefresh(struct Window* window);
void EndRefresh(struct Window* window, BOOL complete);
// ~0 leaves a title as it is.
void SetWindowTitles(struct Window* window, CONST_STRPTR windowTitle, CONST_STRPTR screenTitle);
void ActivateWindow(struct Window* window);
void WindowToFront(struct Window* window);
void WindowToBack(struct Window* window);
void SetWindowPointerA(struct Window* window, const struct TagItem* tags);

// Draws a planar picture with its pixel values as pens, offset by (left, top) and the picture's own edges;
// the pictures chained by NextImage follow.
void DrawImage(struct RastPort* rp, const struct Image* image, LONG left, LONG top);

// Buttons are numbered from the left 1, 2, ... and the rightmost 0. The body is formatted RawDoFmt-style from
// args (one IPTR each); the title and buttons are not formatted here.
LONG EasyRequestArgs(struct Window* window, const struct EasyStruct* easy, ULONG* idcmp, const APTR args);
// TRUE when the second time lies within the double-click interval after the first.
BOOL DoubleClick(ULONG sSeconds, ULONG sMicros, ULONG cSeconds, ULONG cMicros);

APTR NewObjectA(APTR cls, CONST_STRPTR classID, const struct TagItem* tags);
void DisposeObject(APTR object);

// ---- Host calls (tests, the headless run) ----------------------------------------------------------------
// The version the library reports (also set at start by KVHOST_INTUITION=V.R; default 50.1).
void kvi_set_version(UWORD version, UWORD revision);
// Input as intuition would report it, at window-relative (x, y); every call notes the time in the message.
// A move sets the window's mouse position and sends IDCMP_MOUSEMOVE when the window reports mouse moves.
int kvi_move(struct Window* w, WORD x, WORD y);
// button: IECODE_LBUTTON, IECODE_RBUTTON or IECODE_MBUTTON; down or up. Right buttons reach the window
// only when it traps them (WA_RMBTrap).
int kvi_button(struct Window* w, UWORD button, BOOL down, UWORD qualifier);
// A key by its raw code, pressed then released, to w or, when w is null, to the active window. With IDCMP_VANILLAKEY a key the keymap translates comes as
// that character (no release), else as IDCMP_RAWKEY down and up.
int kvi_key(struct Window* w, UWORD rawcode, UWORD qualifier);
// dy > 0: towards the user. With intuition 50 and IDCMP_EXTENDEDMOUSE an extended-mouse message, else
// raw keys NM_WHEEL_UP / NM_WHEEL_DOWN, one per step.
int kvi_wheel(struct Window* w, WORD dy);
int kvi_close_gadget(struct Window* w);
// Sizes the window (outer size, clamped to its limits and the screen); IDCMP_NEWSIZE, and IDCMP_REFRESHWINDOW
// when the layer has damage to repair.
int kvi_resize(struct Window* w, WORD width, WORD height);
// A character the keymap has no key for (an accented letter typed through the desktop's input), as
// IDCMP_VANILLAKEY in the fonts' 8-bit charset; nothing when the window does not take translated keys. A null
// window: the active one.
int kvi_char(struct Window* w, UBYTE code, UWORD qualifier);
// The character the keymap gives a raw key with these qualifiers, or 0.
UBYTE kvi_keymap(UWORD rawcode, UWORD qualifier);
// The keymap: 0 US (the default), 1 French (the letters' keys of an AZERTY keyboard: raw 0x10 "a", 0x11 "z",
// 0x20 "q", 0x29 "m", 0x31 "w").
void kvi_set_keymap(int keymap);
// Keys pressed with an Amiga key come as IDCMP_RAWKEY only, as intuition sends them; with this switch on, also
// as IDCMP_VANILLAKEY first.
void kvi_set_amiga_vanilla(int on);
// The double-click interval DoubleClick tests against (default half a second).
void kvi_set_double_click(ULONG micros);
// Saves the window, borders included, as an RGB PNG. 0 on success, -1 on failure.
int kvi_save_png(const struct Window* w, const char* host_path);
// Answers for the next requesters, used first in first; without one a requester answers 0. The last
// requester's formatted body, title and button labels (as given, "|" between them) are kept, and requesters
// are counted; kvi_reset_requests forgets the answers left, the last requester and the count.
void kvi_answer_requests(const LONG* answers, int count);
const char* kvi_last_request(void);
const char* kvi_last_request_title(void);
const char* kvi_last_request_buttons(void);
int kvi_request_count(void);
void kvi_reset_requests(void);
// A test's script for modal loops: fn runs on a task about to wait on a window's port that holds nothing (the
// active window when the task waits on several), before the task blocks, and gives the window its next input
// with the calls above (or saves it as a picture). An answer of 0 removes the script. Null: no script.
void kvi_set_script(int (*fn)(struct Window* w, void* arg), void* arg);
// The next count windows fail to open (OpenWindowTagList answers null), as when memory runs out.
void kvi_fail_windows(int count);
// The window that takes keys now (the one last activated), or null.
struct Window* kvi_active(void);
// The pointer object set on a window (null: the default pointer), and whether the busy pointer is shown.
APTR kvi_pointer(const struct Window* w);
BOOL kvi_busy_pointer(const struct Window* w);
// The number of messages the window's port holds unreplied.
int kvi_pending(const struct Window* w);
// The program has nothing left to do for now (its page shown, its input handled). Headless, or with
// KVHOST_SHOT set, the window is saved as a PNG (KVHOST_SHOT, else T:Korvane-window.png) and
// "Gotowe: <host path>" printed; a driving program's "sync" on the KVHOST_CONTROL socket is answered.
// 1 when the run should end here: headless and KVHOST_KEEP is not "1".
int kvi_idle(struct Window* w);
// 1 when screens are shown on a display (KVHOST_DISPLAY=sdl), 0 headless.
int kvi_display_shown(void);

}  // extern "C"

namespace kvintui_detail {
template <class T>
inline IPTR arg(T v) {
  if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
    return reinterpret_cast<IPTR>(v);
  else if constexpr (std::is_signed_v<T>)
    return static_cast<IPTR>(static_cast<SIPTR>(v));
  else
    return static_cast<IPTR>(v);
}
template <size_t N>
struct Tags {
  struct TagItem t[N / 2 + 1];
};
template <class... A>
inline Tags<sizeof...(A) + 1> tags(A... a) {
  const IPTR v[sizeof...(A) + 1] = {arg(a)..., TAG_DONE};
  Tags<sizeof...(A) + 1> r{};
  for (size_t i = 0; i + 1 < sizeof...(A) + 1; i += 2) {
    r.t[i / 2].ti_Tag = static_cast<Tag>(v[i]);
    r.t[i / 2].ti_Data = v[i + 1];
  }
  return r;
}
}  // namespace kvintui_detail

template <class... A>
inline struct Screen* OpenScreenTags(const APTR ns, A... a) {
  auto t = kvintui_detail::tags(a...);
  return OpenScreenTagList(ns, t.t);
}
template <class... A>
inline struct Window* OpenWindowTags(const APTR nw, A... a) {
  auto t = kvintui_detail::tags(a...);
  return OpenWindowTagList(nw, t.t);
}
template <class... A>
inline void SetWindowPointer(struct Window* w, A... a) {
  auto t = kvintui_detail::tags(a...);
  SetWindowPointerA(w, t.t);
}
template <class... A>
inline APTR NewObject(APTR cls, CONST_STRPTR classID, A... a) {
  auto t = kvintui_detail::tags(a...);
  return NewObjectA(cls, classID, t.t);
}
