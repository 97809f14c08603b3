// Saving a link whose server cannot be reached leaves a failed download the user can resume by hand; its
// resume address keeps no password.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <unistd.h>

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

extern "C" int kvh_dos_host_path(const char* amiga_path, char* out, size_t n);

// A cancelled download has no file any more, so a later download may have taken its name; resuming the
// cancelled one must not write over that file.
TEST(DownloadResumeCancelled, ANameTakenSinceIsNotWrittenOver) {
  kvt::root();
  lang_set("pl");
  kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost\n");
  const std::string www = kvt::tmpdir("dlreview");
  kvt::write_file(www + "/x.bin", "served body");
  const int port = kvt::free_port();
  kvt::Proc server;
  ASSERT_TRUE(kvt::spawn_server(server, {kvt::python(), "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port),
                                         "--directory", www},
                                port));
  char dir[1024];
  ASSERT_TRUE(kvh_dos_host_path("PROGDIR:", dir, sizeof dir));
  kvt::run({"rm", "-rf", std::string(dir) + "/Downloads", std::string(dir) + "/RDownloads.txt"});
  kvt::run({"mkdir", "-p", std::string(dir) + "/Downloads"});
  kvt::write_file(std::string(dir) + "/Downloads/x.bin", "another download");
  kvt::write_file(std::string(dir) + "/RDownloads.txt",
                  "3\tx.bin\tPROGDIR:Downloads/x.bin\tPROGDIR:Downloads\t0\t0\t\thttp://localhost:" +
                      std::to_string(port) + "/x.bin\t0\t\t0\tAnulowano\n");
  Browser b;
  memset(&b, 0, sizeof b);
  b.zone = zone_create("interfejs", 524288);
  snprintf(b.dl_dir, sizeof b.dl_dir, "PROGDIR:Downloads");
  dl_list_load(&b, "PROGDIR:RDownloads.txt");
  ASSERT_EQ(b.dl_count, 1);
  ASSERT_EQ(dl_resume(&b, 0), 1);
  Download* d = b.downloads[0];
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (d->state == 0 && std::chrono::steady_clock::now() < until) {
    dl_step(&b);
    usleep(2000);
  }
  EXPECT_EQ(d->state, 1) << d->message;
  std::string other, mine;
  kvt::read_file(std::string(dir) + "/Downloads/x.bin", other);
  EXPECT_EQ(other, "another download");
  EXPECT_STRNE(d->path, "PROGDIR:Downloads/x.bin");
  char host[1024];
  ASSERT_TRUE(kvh_dos_host_path(d->path, host, sizeof host));
  kvt::read_file(host, mine);
  EXPECT_EQ(mine, "served body");
  while (b.dl_count) dl_remove(&b, 0);
  zone_destroy(b.zone);
}

// A download that was running at a crash and cannot be resumed (no address) leaves no part file behind.
TEST(DownloadListLoad, AnUnresumablePartOfACrashIsDeleted) {
  kvt::root();
  char dir[1024];
  ASSERT_TRUE(kvh_dos_host_path("PROGDIR:", dir, sizeof dir));
  kvt::run({"mkdir", "-p", std::string(dir) + "/Downloads"});
  kvt::write_file(std::string(dir) + "/Downloads/part.bin", "half");
  kvt::write_file(std::string(dir) + "/CDownloads.txt",
                  "0\tpart.bin\tPROGDIR:Downloads/part.bin\tPROGDIR:Downloads\t4\t0\t\t\t10\t\t0\t\n");
  Browser b;
  memset(&b, 0, sizeof b);
  b.zone = zone_create("interfejs", 524288);
  dl_list_load(&b, "PROGDIR:CDownloads.txt");
  ASSERT_EQ(b.dl_count, 1);
  EXPECT_EQ(b.downloads[0]->state, 3);
  EXPECT_NE(access((std::string(dir) + "/Downloads/part.bin").c_str(), F_OK), 0);
  while (b.dl_count) dl_remove(&b, 0);
  zone_destroy(b.zone);
}
