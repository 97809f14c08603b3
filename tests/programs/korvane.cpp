// The browser executable starts and ends, logging both into its start-up log, which rotates at each start.
#include <gtest/gtest.h>

#include <string>

#include "support/kvtest.h"

namespace {

TEST(Korvane, StartsAndEndsWithItsLogLines) {
  const std::string prog = kvt::root() + "/Progdir";
  const std::string exe = std::string(KV_PROGDIR) + "/Korvane";
  ASSERT_EQ(kvt::run({exe, "http://example.com/"}), 0);
  std::string log;
  ASSERT_TRUE(kvt::read_file(prog + "/Log/Korvane-start.log", log));
  EXPECT_EQ(log, "Korvane 0.9.598 start (Shell)\nzamykanie: koniec\n");

  ASSERT_EQ(kvt::run({exe}), 0);
  std::string old;
  ASSERT_TRUE(kvt::read_file(prog + "/Log/Korvane-start.old.log", old));
  EXPECT_EQ(old, log);
  ASSERT_TRUE(kvt::read_file(prog + "/Log/Korvane-start.log", log));
  EXPECT_EQ(log, "Korvane 0.9.598 start (Shell)\nzamykanie: koniec\n");
}

}  // namespace
