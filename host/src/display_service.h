// The display service: shows screens in SDL2 windows (KVHOST_DISPLAY=sdl) or keeps them headless, turns host
// input into intuition's messages, and serves the control socket (KVHOST_CONTROL) a driving test talks to.
#pragma once
#include <exec/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct KvdScreen;
struct Screen;

namespace kvdisp {

// 1 when screens are shown on a display.
bool shown();
// Intuition tells which screens hold windows (the ones shown) and which screen record a host screen belongs to.
void screen_used(struct KvdScreen* host, struct Screen* owner);
void screen_gone(struct KvdScreen* host);
// Starts the control socket when KVHOST_CONTROL names one (once per process).
void control_start();
// The desktop clipboard's text (UTF-8) while screens are shown: false when it is empty or cannot be reached.
bool clip_get(std::string& utf8);
bool clip_put(const std::string& utf8);

}  // namespace kvdisp

namespace kvintui {
// Runs fn holding intuition's lock, so that no window opens or closes meanwhile.
void locked(void (*fn)(void*), void* arg);
}  // namespace kvintui

// The screen's pixels as RGB24 while it still exists; false when it was closed.
bool kvd_snapshot(struct KvdScreen* s, std::vector<uint8_t>& rgb, LONG& w, LONG& h);
