// Requests to another origin whose own header names cannot all be put to the server in one preflight are
// refused before anything is sent: the server must be asked about every name the actual request will carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "net/areq.h"
#include "net/ws.h"
#include "support/kvtest.h"

TEST(AreqPreflightNames, NamesThatDoNotFitThePreflightRefuseTheRequest) {
  kvt::root();
  snprintf(ws_origin, sizeof ws_origin, "http://page.test");
  const std::string url = "http://127.0.0.1:" + std::to_string(kvt::free_port()) + "/r";
  // 33 names: one more than the preflight list holds.
  std::string many;
  for (int i = 0; i < 33; i++) many += "X-H" + std::to_string(100 + i) + ": 1\n";
  // Long names that overflow the list, the last one sorting before the others.
  std::string longer;
  for (char c : std::string("zyxwvu")) longer += "X-" + std::string(100, c) + ": 1\n";
  longer += "A-" + std::string(100, 'a') + ": 1\n";
  // One name longer than the list keeps of a name.
  std::string one = "X-" + std::string(200, 'q') + ": 1\n";
  for (const std::string* h : {&many, &longer, &one}) {
    char err[160] = "";
    EXPECT_EQ(areq_start("GET", url.c_str(), nullptr, 0, h->c_str(), 3, err, sizeof err), 0);
    EXPECT_STREQ(err, "zly naglowek");
  }
  EXPECT_EQ(areq_count(-1), 0);
}
