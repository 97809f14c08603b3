// The display service. With KVHOST_DISPLAY=sdl (the default when X11 or Wayland is there) every screen that
// holds a window is shown in an SDL2 window of its own, refreshed from its framebuffer, and SDL's pointer, wheel
// and keys reach the window under the pointer as intuition's messages (raw key codes and qualifiers). With
// KVHOST_DISPLAY=none screens stay headless. In both, KVHOST_CONTROL names a Unix socket on which a driving
// program sends input lines, and kvi_idle reports a quiet window (a PNG of it and "Gotowe: <path>").
#include <kvhost/display.h>
#include <proto/exec.h>
#include <proto/intuition.h>
#include <proto/wb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <csignal>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#ifdef KVHOST_HAVE_SDL
#include <SDL.h>
#endif

#include "display_service.h"
#include "dos_internal.h"
#include "internal.h"

namespace {

std::mutex& mx() {
  static auto* m = new std::mutex;
  return *m;
}

struct Shown {
  struct KvdScreen* host;
  struct Screen* owner;
  void* sdl_window = nullptr;  // SDL_Window, made and destroyed on the display thread only
  bool gone = false;
  bool failed = false;  // SDL refused its window once (told on stderr), tried again each round
};
std::vector<Shown>& shown_list() {
  static auto* v = new std::vector<Shown>;
  return *v;
}

int g_mode = -1;  // 0 headless, 1 SDL

// Windows are looked up and sent input under intuition's lock, so none closes in between.
template <class F>
void with_windows(F f) {
  kvintui::locked([](void* a) { (*static_cast<F*>(a))(); }, &f);
}

int mode() {
  std::lock_guard<std::mutex> g(mx());
  if (g_mode < 0) {
    const char* e = getenv("KVHOST_DISPLAY");
    bool want = e ? strcmp(e, "sdl") == 0 : (getenv("DISPLAY") && *getenv("DISPLAY")) ||
                                                (getenv("WAYLAND_DISPLAY") && *getenv("WAYLAND_DISPLAY"));
#ifndef KVHOST_HAVE_SDL
    want = false;
#endif
    g_mode = want ? 1 : 0;
  }
  return g_mode;
}

// The window a screen point falls in: the active one when it holds the point, else the frontmost that does.
struct Window* window_at(struct Screen* s, LONG x, LONG y) {
  if (!s) return nullptr;
  auto inside = [&](struct Window* w) {
    return x >= w->LeftEdge && y >= w->TopEdge && x < w->LeftEdge + w->Width && y < w->TopEdge + w->Height;
  };
  struct Window* a = IntuitionBase->ActiveWindow;
  if (a && a->WScreen == s && inside(a)) return a;
  for (struct Window* w = s->FirstWindow; w; w = w->NextWindow)
    if (inside(w)) return w;
  return nullptr;
}

// ---- Idle reports --------------------------------------------------------------------------------------------

std::mutex g_rmx;
std::condition_variable g_rcv;
uint64_t g_reports = 0;
uint64_t g_sync_base = 0;  // reports made before the last input line was sent
std::string g_last_shot;

std::string shot_path() {
  if (const char* e = getenv("KVHOST_SHOT"); e && *e) return e;
  char out[4096];
  if (kvh_dos_host_path("T:Korvane-window.png", out, sizeof out)) return out;
  return "Korvane-window.png";
}

// ---- The control socket --------------------------------------------------------------------------------------

UWORD button_code(const char* b) {
  return *b == 'r' ? IECODE_RBUTTON : *b == 'm' ? IECODE_MBUTTON : IECODE_LBUTTON;
}

// One command line: "move X Y", "down B [QUAL]", "up B [QUAL]" (B is l, r or m), "key RAW [QUAL]", "wheel DY",
// "close", "resize W H", "save PATH", "sync" (answers once the program reported itself idle after this line),
// "appicon" (opens the newest application icon on the Workbench, as a double-click on it does).
// Coordinates are relative to the active window. Numbers may be hex (0x..). The answer is "ok N" with the number
// of messages sent (or the PNG path for sync), else "err".
std::string act(struct Window* w, const char* verb, const char* rest);

std::string command(const std::string& line) {
  char verb[16] = {0};
  const int got = sscanf(line.c_str(), "%15s", verb);
  if (got != 1) return "err";
  const char* rest = line.c_str() + strlen(verb);
  if (strcmp(verb, "sync") == 0) {
    std::unique_lock<std::mutex> g(g_rmx);
    if (!g_rcv.wait_for(g, std::chrono::seconds(120), [&] { return g_reports > g_sync_base; })) return "err";
    g_sync_base = g_reports;
    return "ok " + g_last_shot;
  }
  if (strcmp(verb, "appicon") == 0) return kvwb_open_appicon() ? "ok 1" : "err";  // no window needed
  // Sent and counted under the report lock: a report after this one saw the port with these messages taken.
  std::lock_guard<std::mutex> g(g_rmx);
  std::string answer = "err";
  with_windows([&] {
    struct Window* w = IntuitionBase->ActiveWindow;
    if (w) answer = act(w, verb, rest);
  });
  g_sync_base = g_reports;
  return answer;
}

std::string act(struct Window* w, const char* verb, const char* rest) {
  char a[4096] = {0};
  long n1 = 0, n2 = 0;
  int sent = 0;
  if (strcmp(verb, "move") == 0 && sscanf(rest, "%li %li", &n1, &n2) == 2) {
    sent = kvi_move(w, WORD(n1), WORD(n2));
  } else if ((strcmp(verb, "down") == 0 || strcmp(verb, "up") == 0) && sscanf(rest, "%4095s %li", a, &n1) >= 1) {
    sent = kvi_button(w, button_code(a), verb[0] == 'd', UWORD(n1));
  } else if (strcmp(verb, "key") == 0 && sscanf(rest, "%li %li", &n1, &n2) >= 1) {
    sent = kvi_key(w, UWORD(n1), UWORD(n2));
  } else if (strcmp(verb, "wheel") == 0 && sscanf(rest, "%li", &n1) == 1) {
    sent = kvi_wheel(w, WORD(n1));
  } else if (strcmp(verb, "close") == 0) {
    sent = kvi_close_gadget(w);
  } else if (strcmp(verb, "resize") == 0 && sscanf(rest, "%li %li", &n1, &n2) == 2) {
    sent = kvi_resize(w, WORD(n1), WORD(n2));
  } else if (strcmp(verb, "save") == 0 && sscanf(rest, "%4095s", a) == 1) {
    return kvi_save_png(w, a) == 0 ? "ok 0" : "err";
  } else {
    return "err";
  }
  return "ok " + std::to_string(sent);
}

void serve_client(int fd) {
  std::string buf;
  char chunk[512];
  for (;;) {
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    buf.append(chunk, size_t(n));
    for (size_t nl; (nl = buf.find('\n')) != std::string::npos;) {
      std::string line = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string answer = command(line) + "\n";
      if (write(fd, answer.data(), answer.size()) != ssize_t(answer.size())) {
        close(fd);
        return;
      }
    }
  }
  close(fd);
}

#ifdef KVHOST_HAVE_SDL
// ---- SDL ---------------------------------------------------------------------------------------------------

UWORD raw_of(SDL_Scancode sc) {
  if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return UWORD(0x01 + (sc - SDL_SCANCODE_1));
  if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return UWORD(0x50 + (sc - SDL_SCANCODE_F1));
  if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_9) {
    static const UWORD kp[9] = {0x1D, 0x1E, 0x1F, 0x2D, 0x2E, 0x2F, 0x3D, 0x3E, 0x3F};
    return kp[sc - SDL_SCANCODE_KP_1];
  }
  static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
  static const UWORD letter_raw[26] = {0x20, 0x35, 0x33, 0x22, 0x12, 0x23, 0x24, 0x25, 0x17, 0x26, 0x27, 0x28, 0x37,
                                       0x36, 0x18, 0x19, 0x10, 0x13, 0x21, 0x14, 0x16, 0x34, 0x11, 0x32, 0x15, 0x31};
  if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letter_raw[sc - SDL_SCANCODE_A];
  (void)letters;
  switch (sc) {
    case SDL_SCANCODE_GRAVE: return RAWKEY_TILDE;
    case SDL_SCANCODE_0: return RAWKEY_0;
    case SDL_SCANCODE_MINUS: return RAWKEY_MINUS;
    case SDL_SCANCODE_EQUALS: return RAWKEY_EQUAL;
    case SDL_SCANCODE_BACKSLASH: return RAWKEY_BACKSLASH;
    case SDL_SCANCODE_KP_0: return RAWKEY_KP_0;
    case SDL_SCANCODE_LEFTBRACKET: return RAWKEY_LBRACKET;
    case SDL_SCANCODE_RIGHTBRACKET: return RAWKEY_RBRACKET;
    case SDL_SCANCODE_SEMICOLON: return RAWKEY_SEMICOLON;
    case SDL_SCANCODE_APOSTROPHE: return RAWKEY_QUOTE;
    case SDL_SCANCODE_NONUSBACKSLASH: return RAWKEY_LESSGREATER;
    case SDL_SCANCODE_COMMA: return RAWKEY_COMMA;
    case SDL_SCANCODE_PERIOD: return RAWKEY_PERIOD;
    case SDL_SCANCODE_SLASH: return RAWKEY_SLASH;
    case SDL_SCANCODE_KP_PERIOD: return RAWKEY_KP_DECIMAL;
    case SDL_SCANCODE_SPACE: return RAWKEY_SPACE;
    case SDL_SCANCODE_BACKSPACE: return RAWKEY_BACKSPACE;
    case SDL_SCANCODE_TAB: return RAWKEY_TAB;
    case SDL_SCANCODE_KP_ENTER: return RAWKEY_KP_ENTER;
    case SDL_SCANCODE_RETURN: return RAWKEY_RETURN;
    case SDL_SCANCODE_ESCAPE: return RAWKEY_ESC;
    case SDL_SCANCODE_DELETE: return RAWKEY_DEL;
    case SDL_SCANCODE_INSERT: return RAWKEY_INSERT;
    case SDL_SCANCODE_PAGEUP: return RAWKEY_PAGEUP;
    case SDL_SCANCODE_PAGEDOWN: return RAWKEY_PAGEDOWN;
    case SDL_SCANCODE_KP_MINUS: return RAWKEY_KP_MINUS;
    case SDL_SCANCODE_F11: return RAWKEY_F11;
    case SDL_SCANCODE_F12: return RAWKEY_F12;
    case SDL_SCANCODE_UP: return RAWKEY_UP;
    case SDL_SCANCODE_DOWN: return RAWKEY_DOWN;
    case SDL_SCANCODE_RIGHT: return RAWKEY_RIGHT;
    case SDL_SCANCODE_LEFT: return RAWKEY_LEFT;
    case SDL_SCANCODE_KP_DIVIDE: return RAWKEY_KP_DIVIDE;
    case SDL_SCANCODE_KP_MULTIPLY: return RAWKEY_KP_MULTIPLY;
    case SDL_SCANCODE_KP_PLUS: return RAWKEY_KP_PLUS;
    case SDL_SCANCODE_HELP: return RAWKEY_HELP;
    case SDL_SCANCODE_HOME: return RAWKEY_HOME;
    case SDL_SCANCODE_END: return RAWKEY_END;
    default: return 0xffff;
  }
}

UWORD qualifiers(Uint16 mod, bool keypad) {
  UWORD q = 0;
  if (mod & KMOD_LSHIFT) q |= IEQUALIFIER_LSHIFT;
  if (mod & KMOD_RSHIFT) q |= IEQUALIFIER_RSHIFT;
  if (mod & KMOD_CAPS) q |= IEQUALIFIER_CAPSLOCK;
  if (mod & KMOD_CTRL) q |= IEQUALIFIER_CONTROL;
  if (mod & KMOD_LALT) q |= IEQUALIFIER_LALT;
  if (mod & KMOD_RALT) q |= IEQUALIFIER_RALT;
  if (mod & KMOD_LGUI) q |= IEQUALIFIER_LCOMMAND;
  if (mod & KMOD_RGUI) q |= IEQUALIFIER_RCOMMAND;
  if (keypad) q |= IEQUALIFIER_NUMERICPAD;
  return q;
}

// The Latin-2 code of a character, -1 when it has none.
int latin2_of(uint32_t cp) {
  static const uint16_t hi[96] = {
      0x00A0, 0x0104, 0x02D8, 0x0141, 0x00A4, 0x013D, 0x015A, 0x00A7, 0x00A8, 0x0160, 0x015E, 0x0164, 0x0179,
      0x00AD, 0x017D, 0x017B, 0x00B0, 0x0105, 0x02DB, 0x0142, 0x00B4, 0x013E, 0x015B, 0x02C7, 0x00B8, 0x0161,
      0x015F, 0x0165, 0x017A, 0x02DD, 0x017E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106,
      0x00C7, 0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
      0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, 0x0155,
      0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED,
      0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, 0x0159, 0x016F, 0x00FA,
      0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};
  for (int i = 0; i < 96; i++)
    if (hi[i] == cp) return 0xA0 + i;
  return -1;
}

bool is_keypad(SDL_Scancode sc) { return sc >= SDL_SCANCODE_KP_DIVIDE && sc <= SDL_SCANCODE_KP_PERIOD; }

struct Screen* screen_of_sdl(Uint32 window_id) {
  std::lock_guard<std::mutex> g(mx());
  for (Shown& s : shown_list())
    if (s.sdl_window && SDL_GetWindowID(static_cast<SDL_Window*>(s.sdl_window)) == window_id && !s.gone)
      return s.owner;
  return nullptr;
}

struct Window* g_grab = nullptr;  // the window a held button belongs to: it gets the moves and the release

bool window_alive(struct Window* w) {
  if (!w) return false;
  for (struct Screen* s = IntuitionBase->FirstScreen; s; s = s->NextScreen)
    for (struct Window* x = s->FirstWindow; x; x = x->NextWindow)
      if (x == w) return true;
  return false;
}

// The size gadget (the window's bottom right corner) is intuition's own: dragging it sizes the window on release.
struct SizeDrag {
  struct Window* w = nullptr;
  LONG x = 0, y = 0;
} g_size;

bool in_size_gadget(struct Window* w, LONG wx, LONG wy) {
  return (w->Flags & WFLG_SIZEGADGET) && wx >= w->Width - 18 && wy >= w->Height - std::max<int>(w->BorderBottom, 10);
}

// A double-click on the backdrop, handed to the Workbench once intuition's lock is let go (the Workbench takes
// its own lock first, then intuition's).
struct BackdropClick {
  struct Screen* s = nullptr;
  LONG x = 0, y = 0;
} g_backdrop_click;

void pointer_event(struct Screen* s, LONG x, LONG y, int kind, UWORD button, bool down, int clicks = 1) {
  if (!window_alive(g_grab)) g_grab = nullptr;
  if (!window_alive(g_size.w)) g_size.w = nullptr;
  if (g_size.w) {
    if (kind == 1 && !down && button == IECODE_LBUTTON) {
      struct Window* w = g_size.w;
      g_size.w = nullptr;
      kvi_resize(w, WORD(w->Width + (x - g_size.x)), WORD(w->Height + (y - g_size.y)));
    }
    return;
  }
  struct Window* w = g_grab ? g_grab : window_at(s, x, y);
  if (!w) {
    // The backdrop: a double-click there may open an application icon.
    if (kind == 1 && down && button == IECODE_LBUTTON && clicks >= 2) g_backdrop_click = {s, x, y};
    return;
  }
  const WORD wx = WORD(x - w->LeftEdge), wy = WORD(y - w->TopEdge);
  if (kind == 0) {
    kvi_move(w, wx, wy);
  } else {
    if (down && button == IECODE_LBUTTON && !g_grab && in_size_gadget(w, wx, wy)) {
      if (IntuitionBase->ActiveWindow != w) ActivateWindow(w);
      g_size = {w, x, y};
      return;
    }
    if (w->MouseX != wx || w->MouseY != wy) kvi_move(w, wx, wy);
    kvi_button(w, button, down ? TRUE : FALSE, qualifiers(SDL_GetModState(), false));
    g_grab = down ? w : nullptr;
  }
}

void handle_locked(const SDL_Event& e);

void handle(const SDL_Event& e) {
  with_windows([&] { handle_locked(e); });
  if (g_backdrop_click.s) {
    kvwb_click(g_backdrop_click.s, g_backdrop_click.x, g_backdrop_click.y);
    g_backdrop_click = {};
  }
}

void handle_locked(const SDL_Event& e) {
  switch (e.type) {
    case SDL_MOUSEMOTION: {
      struct Screen* s = screen_of_sdl(e.motion.windowID);
      if (s) pointer_event(s, e.motion.x, e.motion.y, 0, 0, false);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      struct Screen* s = screen_of_sdl(e.button.windowID);
      const UWORD b = e.button.button == SDL_BUTTON_RIGHT    ? IECODE_RBUTTON
                      : e.button.button == SDL_BUTTON_MIDDLE ? IECODE_MBUTTON
                                                             : IECODE_LBUTTON;
      if (s) pointer_event(s, e.button.x, e.button.y, 1, b, e.type == SDL_MOUSEBUTTONDOWN, e.button.clicks);
      break;
    }
    case SDL_MOUSEWHEEL: {
      struct Screen* s = screen_of_sdl(e.wheel.windowID);
      int mx_ = 0, my_ = 0;
      SDL_GetMouseState(&mx_, &my_);
      struct Window* w = s ? window_at(s, mx_, my_) : nullptr;
      if (!w) w = IntuitionBase->ActiveWindow;
      const int dy = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? e.wheel.y : -e.wheel.y;
      if (w && dy) kvi_wheel(w, WORD(dy));
      break;
    }
    case SDL_KEYDOWN: {
      const UWORD raw = raw_of(e.key.keysym.scancode);
      if (raw == 0xffff) break;
      struct Window* w = IntuitionBase->ActiveWindow;
      if (!w) break;
      UWORD q = qualifiers(e.key.keysym.mod, is_keypad(e.key.keysym.scancode));
      if (e.key.repeat) q |= IEQUALIFIER_REPEAT;
      kvi_key(w, raw, q);
      break;
    }
    case SDL_TEXTINPUT: {
      // Plain keys arrive as key presses; only what the keymap has no key for comes as text.
      struct Window* w = IntuitionBase->ActiveWindow;
      if (!w) break;
      const unsigned char* u = reinterpret_cast<const unsigned char*>(e.text.text);
      for (size_t i = 0; u[i];) {
        uint32_t cp = u[i];
        size_t n = 1;
        if (cp >= 0xF0) { cp &= 0x07; n = 4; }
        else if (cp >= 0xE0) { cp &= 0x0F; n = 3; }
        else if (cp >= 0xC0) { cp &= 0x1F; n = 2; }
        for (size_t k = 1; k < n && u[i + k]; k++) cp = cp << 6 | (u[i + k] & 0x3F);
        for (size_t k = 0; k < n && u[i]; k++) i++;
        if (cp < 0x80) continue;
        const int code = kvd_font_charset() ? latin2_of(cp) : cp <= 0xFF ? int(cp) : -1;
        if (code >= 0xA0) kvi_char(w, UBYTE(code), 0);
      }
      break;
    }
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        struct Screen* s = screen_of_sdl(e.window.windowID);
        struct Window* w = IntuitionBase->ActiveWindow;
        if (!w || w->WScreen != s) w = s ? s->FirstWindow : nullptr;
        if (w) kvi_close_gadget(w);
      }
      break;
    default: break;
  }
}

void present(Shown& s, std::vector<uint8_t>& rgb) {
  LONG w = 0, h = 0;
  if (!kvd_snapshot(s.host, rgb, w, h)) return;
  auto* win = static_cast<SDL_Window*>(s.sdl_window);
  SDL_Surface* dst = SDL_GetWindowSurface(win);
  if (!dst) {
    static bool told = false;
    if (!told) fprintf(stderr, "kvhost: no surface for a window (%s)\n", SDL_GetError());
    told = true;
    return;
  }
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(rgb.data(), w, h, 24, w * 3, SDL_PIXELFORMAT_RGB24);
  if (!src) return;
  SDL_BlitSurface(src, nullptr, dst, nullptr);
  SDL_FreeSurface(src);
  SDL_UpdateWindowSurface(win);
}

// Clipboard requests for the display thread, which owns SDL's video side.
struct ClipReq {
  std::mutex m;
  std::condition_variable cv;
  int kind = 0;  // 0 none, 1 get, 2 put
  bool done = false, ok = false;
  std::string text;
} g_clip;

void clip_serve() {
  std::lock_guard<std::mutex> g(g_clip.m);
  if (!g_clip.kind || g_clip.done) return;
  if (g_clip.kind == 1) {
    char* t = SDL_HasClipboardText() ? SDL_GetClipboardText() : nullptr;
    g_clip.ok = t && t[0];
    g_clip.text = t ? t : "";
    SDL_free(t);
  } else {
    g_clip.ok = SDL_SetClipboardText(g_clip.text.c_str()) == 0;
  }
  g_clip.done = true;
  g_clip.cv.notify_all();
}

// Without a session bus named, libdbus inside SDL's start-up would start one by forking this threaded process, and
// the child can hang before its exec on a lock another thread held at the fork, leaving the display thread waiting
// for it for ever. A window needs no bus started for it: name none (at load time, before any thread runs).
const bool g_no_bus_autolaunch = [] {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kvhost-no-session-bus", 0);
  return true;
}();

void sdl_thread() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // Frames are copied from a framebuffer, so SDL's plain window surface is all that is needed: a GL renderer
  // would start a software rasteriser's threads and shader cache behind every window for nothing.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    fprintf(stderr, "kvhost: no display (%s), screens stay headless\n", SDL_GetError());
    return;
  }
  std::vector<uint8_t> rgb;
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handle(e);
    clip_serve();
    {
      // Windows for new screens, none for closed ones; SDL's windows belong to this thread.
      std::lock_guard<std::mutex> g(mx());
      auto& v = shown_list();
      for (auto it = v.begin(); it != v.end();) {
        if (it->gone) {
          if (it->sdl_window) SDL_DestroyWindow(static_cast<SDL_Window*>(it->sdl_window));
          it = v.erase(it);
          continue;
        }
        if (!it->sdl_window) {
          const char* title = it->owner && it->owner->Title ? reinterpret_cast<const char*>(it->owner->Title) : "";
          it->sdl_window = SDL_CreateWindow(title, 0, 0, kvd_width(it->host), kvd_height(it->host),
                                            SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
          if (it->sdl_window) {
            SDL_RaiseWindow(static_cast<SDL_Window*>(it->sdl_window));
          } else if (!it->failed) {
            fprintf(stderr, "kvhost: no window for a screen (%s)\n", SDL_GetError());
            it->failed = true;
          }
        }
        ++it;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= next) {
      std::vector<Shown> copy;
      {
        std::lock_guard<std::mutex> g(mx());
        copy = shown_list();
      }
      for (Shown& s : copy)
        if (s.sdl_window && !s.gone) present(s, rgb);
      next = now + std::chrono::milliseconds(33);
    }
    SDL_WaitEventTimeout(nullptr, 10);
  }
}
#endif

void start_sdl_once() {
#ifdef KVHOST_HAVE_SDL
  static std::once_flag once;
  std::call_once(once, [] { std::thread(sdl_thread).detach(); });
#endif
}

// ---- Ctrl-C from the terminal -------------------------------------------------------------------------------
// The first SIGINT becomes the Shell's Ctrl-C for the program's main task, so that it ends through its shutdown;
// a second one ends the process at once.

int g_int_pipe[2] = {-1, -1};
struct Task* g_main_task = nullptr;

void on_sigint(int) {
  const char c = 1;
  if (write(g_int_pipe[1], &c, 1) < 0) _exit(130);
  signal(SIGINT, SIG_DFL);
}

void ctrl_c_start() {
  if (getpid() != pid_t(syscall(SYS_gettid))) return;  // only a program's own main thread stands for it
  static std::once_flag once;
  std::call_once(once, [] {
    if (pipe(g_int_pipe) != 0) return;
    g_main_task = FindTask(nullptr);
    std::thread([] {
      char c;
      while (read(g_int_pipe[0], &c, 1) == 1) Signal(g_main_task, SIGBREAKF_CTRL_C);
    }).detach();
    struct sigaction sa{};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
  });
}

}  // namespace

namespace kvdisp {

bool shown() { return mode() == 1; }

void screen_used(struct KvdScreen* host, struct Screen* owner) {
  control_start();
  if (const char* e = getenv("KVHOST_CTRLC"); e && *e == '1') ctrl_c_start();
  if (!shown()) return;
  {
    std::lock_guard<std::mutex> g(mx());
    for (Shown& s : shown_list())
      if (s.host == host && !s.gone) return;
    shown_list().push_back(Shown{host, owner});
  }
  start_sdl_once();
}

void screen_gone(struct KvdScreen* host) {
  std::lock_guard<std::mutex> g(mx());
  for (Shown& s : shown_list())
    if (s.host == host) s.gone = true;
}

void control_start() {
  static std::once_flag once;
  std::call_once(once, [] {
    const char* path = getenv("KVHOST_CONTROL");
    if (!path || !*path) return;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (fd < 0 || strlen(path) >= sizeof a.sun_path) {
      if (fd >= 0) close(fd);
      return;
    }
    strcpy(a.sun_path, path);
    unlink(path);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0) {
      close(fd);
      return;
    }
    std::thread([fd] {
      for (;;) {
        const int c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) continue;
        std::thread(serve_client, c).detach();
      }
    }).detach();
  });
}

#ifdef KVHOST_HAVE_SDL
namespace {

// Hands a clipboard request (1 read, 2 write) to the SDL thread, which owns the clipboard, and waits for it.
bool clip_ask(int kind, std::string& utf8) {
  if (!shown()) return false;
  std::unique_lock<std::mutex> g(g_clip.m);
  g_clip.cv.wait_for(g, std::chrono::seconds(2), [] { return g_clip.kind == 0; });
  if (g_clip.kind) return false;
  g_clip.kind = kind;
  g_clip.done = false;
  if (kind == 2) g_clip.text = utf8;
  const bool got = g_clip.cv.wait_for(g, std::chrono::seconds(2), [] { return g_clip.done; });
  const bool ok = got && g_clip.ok;
  if (ok && kind == 1) utf8 = g_clip.text;
  g_clip.kind = 0;
  g_clip.cv.notify_all();
  return ok;
}

}  // namespace
#endif

bool clip_get(std::string& utf8) {
#ifdef KVHOST_HAVE_SDL
  return clip_ask(1, utf8);
#else
  (void)utf8;
  return false;
#endif
}

bool clip_put(const std::string& utf8) {
#ifdef KVHOST_HAVE_SDL
  std::string text = utf8;
  return clip_ask(2, text);
#else
  (void)utf8;
  return false;
#endif
}

}  // namespace kvdisp

extern "C" {

int kvi_idle(struct Window* w) {
  if (!w) return 0;
  const bool headless = !kvdisp::shown();
  const char* shot = getenv("KVHOST_SHOT");
  if (!headless && !(shot && *shot)) return 0;
  const std::string path = shot_path();
  {
    // Input still queued: the program is not quiet after all, and comes back once it has taken it.
    std::lock_guard<std::mutex> g(g_rmx);
    if (kvi_pending(w) > 0) return 0;
    if (kvi_save_png(w, path.c_str()) == 0) {
      printf("Gotowe: %s\n", path.c_str());
      fflush(stdout);
    }
    g_reports++;
    g_last_shot = path;
  }
  g_rcv.notify_all();
  const char* keep = getenv("KVHOST_KEEP");
  return headless && !(keep && *keep == '1');
}

int kvi_display_shown(void) { return kvdisp::shown() ? 1 : 0; }

}  // extern "C"
