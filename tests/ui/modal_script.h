// A test's script for the shell's modal loops: each time a loop is about to wait on a window's port, the next
// step gives that window its input.
#pragma once
#include <proto/intuition.h>

#include <functional>
#include <string>
#include <vector>

namespace kvmodal {

// Steps the waits of modal loops run one by one. A loop that waits for more than the script gives is closed
// (close gadget and Esc) and the overrun counted.
struct Script {
  std::vector<std::function<void(struct Window*)>> steps;
  size_t next = 0;
  int overrun = 0;
  std::vector<struct Window*> windows;
  static int run(struct Window* w, void* arg) {
    auto* s = static_cast<Script*>(arg);
    s->windows.push_back(w);
    if (s->next < s->steps.size()) {
      s->steps[s->next++](w);
      return 1;
    }
    s->overrun++;
    kvi_close_gadget(w);
    kvi_key(w, 0x45, 0);
    return s->overrun < 8;
  }
  Script& then(std::function<void(struct Window*)> f) {
    steps.push_back(std::move(f));
    return *this;
  }
  void start() { kvi_set_script(run, this); }
};

inline void type(struct Window* w, const std::string& text) {
  for (char c : text) kvi_char(w, UBYTE(c), 0);
}
// A left click at a point inside the window's borders.
inline void click(struct Window* w, int32_t x, int32_t y) {
  kvi_move(w, WORD(x + w->BorderLeft), WORD(y + w->BorderTop));
  kvi_button(w, IECODE_LBUTTON, TRUE, 0);
  kvi_button(w, IECODE_LBUTTON, FALSE, 0);
}

}  // namespace kvmodal
