// Golden grabs of a window rectangle (a panel, a menu) through the shared window goldens (ui_golden.h).
#pragma once
#include <string>

#include "shell_fixture.h"
#include "ui_golden.h"

namespace kvui {

inline void golden(const Shell&, const std::string& name, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  kvgold::ui_check(win, name, x0, y0, x1, y1);
}

}  // namespace kvui
