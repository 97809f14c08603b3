// Hostile declaration blocks: substitution work stays bounded.
#include "engine/css.h"
#include "engine/css_int.h"
#include "engine/css_tree.h"
#include <gtest/gtest.h>
#include <chrono>
#include <string>

namespace {

// Twelve custom properties, each naming the next many times: substitution fans out without producing text.
std::string fan_out_block() {
  std::string b;
  for (int i = 0; i < 11; i++) {
    b += "--v" + std::to_string(i) + ":";
    for (int k = 0; k < 40; k++) b += "var(--v" + std::to_string(i + 1) + ")";
    b += ";";
  }
  b += "--v11:;color:var(--v0) red;";
  return b;
}

TEST(ReviewCascade, VarFanOutEndsQuickly) {
  std::string b = fan_out_block();
  CssDecl d[64];
  auto t0 = std::chrono::steady_clock::now();
  parse_decls(nullptr, b.data(), (int)b.size(), d, 64);
  double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_LT(ms, 2000.0);
}

}  // namespace
