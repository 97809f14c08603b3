// Saving a link whose server cannot be reached leaves a failed download the user can resume by hand; its
// resume address keeps no password.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/lang.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "net/download.h"
#include "support/kvtest.h"

TEST(DownloadFetchFailure, AFailedOpenKeepsTheRequestedUrlForAResume) {
  kvt::root();
  lang_set("pl");
  kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
  Browser b;
  memset(&b, 0, sizeof b);
  b.zone = zone_create("interfejs", 524288);
  snprintf(b.dl_dir, sizeof b.dl_dir, "PROGDIR:Downloads");
  const std::string port = std::to_string(kvt::free_port());
  Download* d = dl_fetch(&b, ("http://ola:tajne@localhost:" + port + "/f.bin").c_str(), nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->state, 2);
  EXPECT_NE(d->message[0], 0);
  EXPECT_EQ(dl_can_resume(d), 1);
  ASSERT_NE(d->url, nullptr);
  EXPECT_EQ(std::string(d->url).find("tajne"), std::string::npos) << d->url;
  EXPECT_NE(std::string(d->url).find("localhost:" + port + "/f.bin"), std::string::npos) << d->url;
  while (b.dl_count) dl_remove(&b, 0);
  zone_destroy(b.zone);
}
