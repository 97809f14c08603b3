// Pelvaron ends by itself after 301 pumps in a row without a play request, counted on the host's virtual clock.
#include <gtest/gtest.h>

#include <proto/exec.h>

#include <string>

#include "host/src/internal.h"
#include "pelvaron/pelvaron.h"
#include "support/kvtest.h"

namespace {

bool has_port() {
  Forbid();
  const bool p = FindPort(RADIO_PORT_NAME) != nullptr;
  Permit();
  return p;
}

TEST(Idle, PortGoesAbout301SecondsAfterStart) {
  kvt::root();
  kvh_clock_set_virtual(1);
  const std::string pelvaron = std::string(KV_PROGDIR) + "/Plugins/Pelvaron";
  ASSERT_EQ(kvh_module_start(pelvaron.c_str(), "", 0, 0, 0, 1, nullptr), 0);
  for (int i = 0; i < 60000 && !has_port(); i++) kvh_wait_fds(0, nullptr, 0, 1000, nullptr);
  ASSERT_TRUE(has_port());
  const int64_t t0 = kvh_clock_us();
  while (has_port() && kvh_clock_us() - t0 < int64_t(400) * 1000000) kvh_wait_fds(0, nullptr, 0, 250000, nullptr);
  EXPECT_FALSE(has_port());
  const double s = double(kvh_clock_us() - t0) / 1e6;
  EXPECT_GE(s, 299.0);
  EXPECT_LE(s, 303.0);
}

}  // namespace
