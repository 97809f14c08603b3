// The video player's downloads and header against real peers: nginx (plain, HTTPS, real 206 ranges) and a
// Python server that ignores ranges, answers 200 mid-way, cuts bodies, stalls or refuses; the header walk with
// the tail fetch, headerless and foreign files, the service's split fragmented streams in 1 MB ranges with
// their client User-Agents; and the film finders over served lists, pages and a stand-in player interface.
#include "tests/video/player_env.h"

#include <cstring>
#include <fstream>

#include "base/zone.h"

namespace {

using vpt::env;

// Works for a bare name too: with no slash, rfind gives npos, and npos + 1 wraps to 0, so the
// whole string comes back.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The empty check comes first because back() on an empty vector is undefined; a play that showed
// no status then compares as an empty text.
std::string last_status(const vpt::Played& r) { return r.statuses.empty() ? "" : r.statuses.back(); }

// Gives the Python server's request log as it stands now. The read's result is not checked here,
// so an unread log shows up in the caller, whose search then finds nothing.
std::string py_log() {
  std::string s;
  kvt::read_file(env().dir + "/py.log", s);
  return s;
}

TEST(VideoOpen, BoxAndSoundRateAreClampedAtOpening) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("small.mp4", vpt::synth("baseline", "320x240", 25, 1, false));
  struct Case {
    int w, h, rate;
    int fw, fh, want;
  };
  // A side that is too small is replaced, not raised to the nearest limit: 50 wide becomes 426 and
  // 30 high becomes 240, while 64x48 stays as it is. Sides that are too large are cut, 2000 to
  // 1280 and 1000 to 720. A rate of 44100 gives 0, the same as asking for no sound, while 22050
  // and 11025 are kept.
  const Case cases[] = {
      {50, 1000, 22050, 426, 720, 22050},
      {2000, 30, 11025, 1280, 240, 11025},
      {640, 360, 44100, 640, 360, 0},
      {64, 48, 0, 64, 48, 0},
  };
  for (const Case& c : cases) {
    char err[128];
    VideoPlayer* p = vp_open(vpt::http_url(name_of(f)).c_str(), vpt::temp_name().c_str(), "", c.w, c.h, 0, c.rate,
                             err, sizeof err);
    ASSERT_NE(p, nullptr) << err;
    int w = 0, h = 0;
    const uint8_t* rgb = vp_rgb(p, &w, &h);
    EXPECT_EQ(w, c.fw);
    EXPECT_EQ(h, c.fh);
    EXPECT_EQ(p->snd_want, c.want);
    // Samples the first and last byte of the frame at three bytes a pixel, so it also touches the
    // far end of a buffer of the clamped size.
    EXPECT_EQ(rgb[0] | rgb[size_t(w) * h * 3 - 1], 0);  // black from creation
    EXPECT_STREQ(vp_status(p), "Wideo: laczenie...");
    // Asking clears the mark: the first call reports the opening status as new, the second finds
    // nothing changed. Swapping or adding calls here would alter both results.
    EXPECT_EQ(vp_status_changed(p), 1);
    EXPECT_EQ(vp_status_changed(p), 0);
    vp_close(p);
  }
  // A null player is a valid argument to these calls: it has an empty status, nothing to step, a
  // wait of 1000 ms and nothing to close.
  EXPECT_STREQ(vp_status(nullptr), "");
  EXPECT_EQ(vp_step(nullptr), 0);
  EXPECT_EQ(vp_next_ms(nullptr), 1000);
  vp_close(nullptr);
}

TEST(VideoOpen, FailuresAtOpeningSayWhy) {
  VPT_NEED_PEERS();
  struct Case {
    std::string url, temp, want;
  };
  // Four ways to fail before a player exists: a 404 from each server, a port from free_port() that
  // should have no listener, and a temporary file on a volume that does not exist.
  const Case cases[] = {
      {vpt::http_url("missing.mp4"), vpt::temp_name(), "Wideo: serwer odpowiada HTTP 404"},
      {vpt::py_url("404", "x.mp4"), vpt::temp_name(), "Wideo: serwer odpowiada HTTP 404"},
      {"http://localhost:" + std::to_string(kvt::free_port()) + "/a.mp4", vpt::temp_name(),
       "Nie moge polaczyc z localhost:"},
      {vpt::http_url("x.mp4"), "NoSuchVolume:video.mp4", "Wideo: nie moge utworzyc pliku tymczasowego"},
  };
  for (const Case& c : cases) {
    char err[128] = "";
    EXPECT_EQ(vp_open(c.url.c_str(), c.temp.c_str(), "", 640, 360, 0, 0, err, sizeof err), nullptr);
    // Compares just the start of the text, because the refused connection names a port chosen at
    // run time, which the table's text leaves out.
    EXPECT_EQ(std::string(err).compare(0, c.want.size(), c.want), 0) << err;
  }
}

TEST(VideoHeader, MoovAtTheEndPlaysAfterExactlyOneTailRange) {
  VPT_NEED_PEERS();
  // No faststart flag is passed, and ffmpeg's MP4 muxer then writes the moov after the media data,
  // which is what forces the player to look at the end.
  const std::string f = vpt::film("moovlast.mp4", vpt::synth("main", "640x360", 25, 6, true, {"-b:v", "1500k"}));
  const int64_t size = vpt::file_size(f);
  // The film must be large enough that the main download is still below half when the tail answer
  // brings the header; a tiny one could arrive whole first.
  ASSERT_GT(size, 1000000);
  char err[128];
  VideoPlayer* p = vp_open(vpt::http_url("moovlast.mp4").c_str(), vpt::temp_name().c_str(),
                           "http://www.site.test/page.html", 640, 360, 0, 0, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  int64_t got_at_header = -1;
  // Steps at the player's own pace and stops as soon as the header is parsed, so that got can be
  // read at that moment. The ended test keeps a failed open from looping for ever. The play()
  // further down carries on with the same player.
  while (!p->header && !p->ended) {
    vp_step(p);
    vpt::sleep_ms(vp_next_ms(p));
  }
  got_at_header = p->got;
  EXPECT_TRUE(p->header);
  EXPECT_LT(got_at_header, size / 2);  // long before the moov itself arrived
  EXPECT_STREQ(vp_status(p), "Wideo: naglowek na koncu pliku - pobieranie konca...");
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(last_status(r), vpt::koniec(vpt::probe_frames(f)));
  EXPECT_EQ(p->dropped + p->skipped, 0);
  vp_close(p);

  const std::vector<std::string> lines = vpt::access_lines("/moovlast.mp4");
  // One plain request for the film and one range for its end; a repeated tail fetch or a restarted
  // download would add a line.
  ASSERT_EQ(lines.size(), 2u);
  int tails = 0;
  for (const std::string& l : lines) {
    // Of the five fields, 1 is the requested range or "-" when there was none, 2 the User-Agent, 3
    // the Referer and 4 the status.
    const std::vector<std::string> f5 = vpt::split(l, '|');
    ASSERT_EQ(f5.size(), 5u) << l;
    EXPECT_EQ(f5[3], "http://www.site.test/page.html");  // both carry the Referer
    if (f5[1] != "-") {
      tails++;
      EXPECT_EQ(f5[4], "206");
      // The range must end on the file's last byte. For a size of 1200000 the last byte is
      // 1199999, seven digits, so the final eight characters have to be "-1199999".
      EXPECT_EQ(f5[1].substr(f5[1].size() - std::to_string(size - 1).size() - 1), "-" + std::to_string(size - 1));
    }
  }
  EXPECT_EQ(tails, 1);
}

TEST(VideoHeader, AFaststartFilePlaysWhileItDownloadsOverHttps) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("fast.mp4", vpt::synth("baseline", "640x360", 25, 6, false,
                                                        {"-b:v", "2000k", "-movflags", "+faststart"}));
  const std::string url = "https://www.site.test:" + std::to_string(env().https) + "/fast.mp4";
  char err[128];
  VideoPlayer* p = vp_open(url.c_str(), vpt::temp_name().c_str(), "", 640, 360, 0, 0, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  // A range of 0 means the body comes in one request, unlike the 1 MiB pieces used for the
  // service's streams.
  EXPECT_EQ(p->range, 0);
  EXPECT_EQ(p->total, vpt::file_size(f));
  while (!p->header && !p->ended) {
    vp_step(p);
    vpt::sleep_ms(vp_next_ms(p));
  }
  // The header has to be found before 384 KiB (393216 bytes) are in. Past that point the player
  // may start showing pictures, and the 20 ms wait checked next would no longer describe a filling
  // buffer.
  ASSERT_LT(p->got, 393216);
  EXPECT_EQ(vp_next_ms(p), 20);  // filling the buffer: no need to be stepped at once
  // Minus one marks "not yet seen", so the callback keeps the byte count of its first call and
  // ignores later ones. That count must lie above the 384 KiB buffer and below half the file,
  // which proves that playing began during the download.
  int64_t got_at_first = -1;
  const vpt::Played r = vpt::play(p, [&](VideoPlayer* vp) {
    if (got_at_first < 0) got_at_first = vp->got;
  });
  EXPECT_GT(got_at_first, 393216);
  EXPECT_LT(got_at_first, vpt::file_size(f) / 2);
  EXPECT_EQ(r.shown, vpt::probe_frames(f));
  EXPECT_EQ(last_status(r), vpt::koniec(r.shown));
  vp_close(p);
}

TEST(VideoHeader, ServerIgnoringRangesDownloadsTheWholeFileFirst) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("moovlast2.mp4", vpt::synth("baseline", "320x240", 25, 4, false, {"-b:v", "800k"}));
  char err[128];
  VideoPlayer* p = vp_open(vpt::py_url("noranges", "moovlast2.mp4").c_str(), vpt::temp_name().c_str(), "", 320, 240,
                           0, 0, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  while (!p->header && !p->ended) {
    vp_step(p);
    vpt::sleep_ms(vp_next_ms(p));
  }
  EXPECT_TRUE(p->header);
  // The tail was asked for once the walk met the media data; this server sent no usable range, so
  // the player had to fall back on the full download.
  EXPECT_TRUE(p->tail_tried);
  EXPECT_EQ(p->got, vpt::file_size(f));  // found only once it had all come
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(last_status(r), vpt::koniec(vpt::probe_frames(f)));
  vp_close(p);
  // Proves that a range request really went out. Without this the test would also pass if the
  // player simply waited for the whole file.
  EXPECT_NE(py_log().find("/noranges/moovlast2.mp4|bytes="), std::string::npos);
}

// Writes the bytes under the web root and hands the name back, so a case table can create its file
// in the same expression that names it.
std::string served(const std::string& name, const std::string& bytes) {
  kvt::write_file(env().www + "/" + name, bytes);
  return name;
}

// MP4 box sizes are 32-bit big-endian: 24 becomes the bytes 00 00 00 18. The braces build the
// string from four characters, so zero bytes are kept and do not end it.
std::string be32s(uint32_t v) {
  return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

TEST(VideoHeader, FilesWithoutAUsableHeaderEndWithTheirText) {
  VPT_NEED_PEERS();
  // Filler that gives the handmade files a body after their first box header.
  const std::string junk(200000, 'x');
  // A sound MP4 container with a codec other than H.264: the header parses, and the refusal comes
  // from the codec check.
  vpt::film("mpeg4.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=1", "-c:v", "mpeg4"});
  vpt::film("soundonly.mp4", {"-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac"});
  struct Case {
    std::string name, want;
  };
  // In an MP4, size 0 means the box runs to the end of the file, so nothing can follow mdat. Size
  // 1 means a 64-bit size comes after the type: here 1 and 16 make 4294967312, far past the end.
  // The badmoov file has correct box sizes, 24 = 8 + 4 + 12 and 16 = 8 + 8, so its moov is
  // reached, but its contents are 0xff bytes.
  const Case cases[] = {
      {served("mdat0.mp4", be32s(0) + "mdat" + junk), "Wideo: plik bez naglowka MP4"},
      {served("page.mp4", "<!DOCTYPE html><html><body>not a film</body></html>\n" + junk),
       "Wideo: plik bez naglowka MP4"},
      {served("big64.mp4", be32s(1) + "mdat" + be32s(1) + be32s(16) + junk), "Wideo: plik bez naglowka MP4"},
      {"mpeg4.mp4", "Wideo: kodek mp4v nieobslugiwany (tylko H.264)"},
      {"soundonly.mp4", "Wideo: nieznany format pliku"},
      {served("badmoov.mp4", be32s(24) + "ftypisom" + std::string(12, '\0') + be32s(16) + "moov" +
                                 std::string(8, '\xff')),
       "Wideo: nieznany format pliku"},
  };
  for (const Case& c : cases) {
    char err[128];
    VideoPlayer* p = vp_open(vpt::http_url(c.name).c_str(), vpt::temp_name().c_str(), "", 320, 240, 0, 0, err,
                             sizeof err);
    ASSERT_NE(p, nullptr) << err;
    const vpt::Played r = vpt::play(p);
    EXPECT_TRUE(r.ended) << c.name;
    EXPECT_EQ(last_status(r), c.want) << c.name;
    // After the end the player is inactive and asks for the same idle wait of 1000 ms as a null
    // one.
    EXPECT_EQ(vp_active(p), 0);
    EXPECT_EQ(vp_next_ms(p), 1000);
    vp_close(p);
  }
}

TEST(VideoHeader, AWalkThatCannotGoOnShowsTheWholeDownloadThenEnds) {
  VPT_NEED_PEERS();
  // The file is 8 + 900000 = 900008 bytes, so the 300000 bytes sent before the hold are 33
  // percent, the figure in the awaited status.
  served("mdat0big.mp4", be32s(0) + "mdat" + std::string(900000, 'y'));
  // The server waits for this file before sending the rest. One left by another test would release
  // the body at once, and the held status might not be seen.
  unlink((env().dir + "/py.log.go").c_str());
  char err[128];
  VideoPlayer* p = vp_open(vpt::py_url("hold", "mdat0big.mp4?at=300000").c_str(), vpt::temp_name().c_str(), "", 320,
                           240, 0, 0, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  // The server holds the body at 300,000 bytes; on a slow machine the status passes smaller shares first.
  const char* held = "Wideo: pobieranie calego pliku (33%) - naglowek na koncu";
  // A limit on the wait, so a status that does not come fails the check below instead of hanging
  // the run.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (strcmp(vp_status(p), held) != 0 && std::chrono::steady_clock::now() < until) {
    vp_step(p);
    vpt::sleep_ms(vp_next_ms(p));
  }
  EXPECT_STREQ(vp_status(p), held);
  EXPECT_EQ(vp_next_ms(p), 20);
  // Creating the file lets the server finish the body; play() then runs to the end, where the
  // missing header is reported.
  kvt::write_file(env().dir + "/py.log.go", "");
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(last_status(r), "Wideo: plik bez naglowka MP4");
  vp_close(p);
}

TEST(VideoHeader, AHeaderAbove64MiBIsRefused) {
  VPT_NEED_PEERS();
  // The stream sits in its own block so that it is flushed and closed before truncate() sets the
  // final length.
  const std::string path = env().www + "/hugemoov.mp4";
  {
    std::ofstream o(path, std::ios::binary);
    // A box size of 64 MiB + 16 = 67108880 includes the 8-byte box header, so the moov's contents
    // are 8 bytes more than 64 MiB.
    o << be32s(24) << "ftypisom" << std::string(12, '\0') << be32s((64u << 20) + 16) << "moov";
  }
  // Extends the file with zeros to 24 + 67108880 = 67108904 bytes, exactly the end of the moov.
  // The refusal is thus due to the header's size and not to a short file.
  ASSERT_EQ(truncate(path.c_str(), 24 + (64 << 20) + 16), 0);
  char err[128];
  VideoPlayer* p =
      vp_open(vpt::http_url("hugemoov.mp4").c_str(), vpt::temp_name().c_str(), "", 320, 240, 0, 0, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  const vpt::Played r = vpt::play(p, nullptr, 0, 240);
  EXPECT_EQ(last_status(r), "Za malo pamieci");
  vp_close(p);
  unlink(path.c_str());
}

TEST(VideoDownload, BrokenDownloadsEndWithTheirErrorNotAsFinished) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("fast.mp4", vpt::synth("baseline", "640x360", 25, 6, false,
                                                        {"-b:v", "2000k", "-movflags", "+faststart"}));
  const int64_t size = vpt::file_size(f);
  // More than 1 MiB is needed so that the ranged download has to make a second request, the one
  // that can be answered with 200 in mid-film.
  ASSERT_GT(size, 1100000);
  struct Case {
    std::string url, want;
  };
  // The first URL carries clen and a media host, so it is fetched in ranges and fails at a later
  // one; the second is a body that ends before its promised length.
  const Case cases[] = {
      {vpt::py_url("mid200", "fast.mp4?clen=" + std::to_string(size), "rr2.media.test"),
       "Wideo: serwer odpowiada HTTP 200"},
      {vpt::py_url("cut", "fast.mp4"), "Polaczenie przerwane"},
  };
  for (const Case& c : cases) {
    char err[128];
    VideoPlayer* p = vp_open(c.url.c_str(), vpt::temp_name().c_str(), "", 640, 360, 0, 0, err, sizeof err);
    ASSERT_NE(p, nullptr) << err;
    const vpt::Played r = vpt::play(p);
    EXPECT_TRUE(r.ended);
    // An ended player looks the same whether the film was complete or not; failed is what tells a
    // broken download from a finished one.
    EXPECT_TRUE(p->failed) << c.url;
    EXPECT_EQ(last_status(r), c.want) << c.url;
    EXPECT_GT(r.shown, 0);  // what had come still played
    vp_close(p);
  }
}

TEST(VideoDownload, AStallMakesNoPictureLate) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("fast.mp4", vpt::synth("baseline", "640x360", 25, 6, false,
                                                        {"-b:v", "2000k", "-movflags", "+faststart"}));
  // Removes the release file first, since a leftover would let the whole film through and there
  // would be no stall to test.
  unlink((env().dir + "/py.log.go").c_str());
  char err[128];
  VideoPlayer* p = vp_open(vpt::py_url("hold", "fast.mp4?at=700000").c_str(), vpt::temp_name().c_str(), "", 640,
                           360, 0, 0, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  // Plays what came, then waits three seconds of its clock for the rest.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Both conditions are needed: the player may stall for a moment while bytes are still arriving,
  // and all 700000 may be in while buffered pictures are still playing. Only together do they mean
  // that nothing more will come until the release.
  while (!(p->stalled && p->got == 700000) && !p->ended && std::chrono::steady_clock::now() < until) {
    vp_step(p);
    vpt::sleep_ms(vp_next_ms(p));
  }
  ASSERT_TRUE(p->stalled);
  // For three seconds of real time each step must show nothing and the position must stay put. If
  // the film's clock ran on, the pictures after the release would be three seconds late and would
  // count as dropped or skipped.
  const int64_t pos = p->position, t0 = plat_mono_ms();
  while (plat_mono_ms() - t0 < 3000) {
    EXPECT_EQ(vp_step(p), 0);
    EXPECT_EQ(vp_next_ms(p), 20);
    vpt::sleep_ms(20);
  }
  EXPECT_EQ(p->position, pos);
  // The 31 characters compared are the fixed start of the text; the amount downloaded that follows
  // is left out.
  EXPECT_EQ(std::string(vp_status(p)).compare(0, 31, "Wideo: buforowanie... (pobrano "), 0) << vp_status(p);
  kvt::write_file(env().dir + "/py.log.go", "");
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(p->dropped, 0);
  EXPECT_EQ(p->skipped, 0);
  EXPECT_EQ(last_status(r), vpt::koniec(vpt::probe_frames(f)));
  vp_close(p);
}

TEST(VideoDownload, AFailingAudioStreamLeavesASilentFilm) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("small.mp4", vpt::synth("baseline", "320x240", 25, 1, false));
  char err[128];
  VideoPlayer* p = vp_open2(vpt::http_url("small.mp4").c_str(), vpt::py_url("404", "a.mp4").c_str(),
                            vpt::temp_name().c_str(), "", 320, 240, 0, 22050, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  // With the sound request refused, the player gives up the separate stream and marks sound as
  // finished, so the end of the film does not wait for it. The rate stays 0 although 22050 was
  // asked for.
  EXPECT_FALSE(p->separate_audio);
  EXPECT_TRUE(p->afinished);
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(last_status(r), vpt::koniec(vpt::probe_frames(f)));
  EXPECT_EQ(p->snd_rate, 0);
  vp_close(p);
}

TEST(VideoDownload, TemporaryFilesGoWithThePlayer) {
  VPT_NEED_PEERS();
  vpt::film("small.mp4", vpt::synth("baseline", "320x240", 25, 1, false));
  char err[128];
  // The sound stream gets a second temporary file, named after the first with ".a" added; both
  // have to be there during play and be gone after closing.
  const std::string t = vpt::temp_name();
  VideoPlayer* p = vp_open2(vpt::http_url("small.mp4").c_str(), vpt::http_url("small.mp4").c_str(), t.c_str(), "",
                            320, 240, 0, 0, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  for (int i = 0; i < 5; i++) vp_step(p);
  EXPECT_EQ(plat_exists(t.c_str()), 1);
  EXPECT_EQ(plat_exists((t + ".a").c_str()), 1);
  vp_close(p);
  EXPECT_EQ(plat_exists(t.c_str()), 0);
  EXPECT_EQ(plat_exists((t + ".a").c_str()), 0);
}

TEST(VideoService, SplitFragmentedStreamsComeInRangesWithTheClientsUserAgents) {
  VPT_NEED_PEERS();
  const std::string src = vpt::film("split_src.mp4", vpt::synth("high", "640x360", 25, 8, true, {"-b:v", "1500k"}));
  // These flags write an almost empty moov and then a fragment at each keyframe, so the sample
  // tables are spread through the file instead of standing at its start.
  const std::string frag = "frag_keyframe+empty_moov+default_base_moof";
  // The service's video streams carry a segment index, whose length is the film's.
  const std::string v = vpt::film("split_v.mp4", {"-i", src, "-an", "-c", "copy", "-movflags", frag + "+global_sidx"});
  const std::string a = vpt::film("split_a.mp4", {"-i", src, "-vn", "-c", "copy", "-movflags", frag});
  const int64_t vs = vpt::file_size(v), as = vpt::file_size(a);
  // With one range or less the splitting below would not be exercised.
  ASSERT_GT(vs, 1048576);
  const std::string base = "https://rr1.media.test:" + std::to_string(env().https) + "/";
  // The c parameter decides which client's User-Agent is sent, and clen gives the stream's full
  // length. Video and sound name different clients here, so a mix-up between the two would show in
  // the access log.
  const std::string vu = base + "split_v.mp4?c=IOS&clen=" + std::to_string(vs);
  const std::string au = base + "split_a.mp4?c=ANDROID_VR&clen=" + std::to_string(as);
  char err[128];
  VideoPlayer* p = vp_open2(vu.c_str(), au.c_str(), vpt::temp_name().c_str(), "http://www.site.test/watch", 640,
                            360, 0, 22050, err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  EXPECT_EQ(p->range, 1048576);
  EXPECT_TRUE(p->separate_audio);
  EXPECT_EQ(p->total, vs);
  EXPECT_EQ(p->atotal, as);
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(last_status(r), vpt::koniec(vpt::probe_frames(v)));
  EXPECT_EQ(p->got, vs);
  EXPECT_EQ(p->agot, as);
  EXPECT_GT(p->tracks[1].count, 0);
  EXPECT_GT(p->snd_rate, 0);
  // The source lasts 8 seconds; the margin of 100 ms allows for rounding in the fragments.
  EXPECT_GT(p->duration, 7900);
  vp_close(p);

  const std::vector<std::string> vl = vpt::access_lines("/split_v.mp4");
  // Rounds up to whole ranges: 1500000 bytes give (1500000 + 1048575) / 1048576 = 2 requests.
  ASSERT_EQ(int64_t(vl.size()), (vs + 1048575) / 1048576);
  for (size_t i = 0; i < vl.size(); i++) {
    const std::vector<std::string> f5 = vpt::split(vl[i], '|');
    ASSERT_EQ(f5.size(), 5u);
    // Range ends are inclusive, so the second is bytes=1048576-2097151. The last one also asks for
    // a full 1 MiB, even where the stream ends earlier.
    EXPECT_EQ(f5[1], "bytes=" + std::to_string(i * 1048576) + "-" + std::to_string(i * 1048576 + 1048575));
    EXPECT_EQ(f5[2], vid_ua_ios);
    EXPECT_EQ(f5[3], "-");  // ranges carry no Referer
    EXPECT_EQ(f5[4], "206");
  }
  const std::vector<std::string> al = vpt::access_lines("/split_a.mp4");
  ASSERT_GE(al.size(), 1u);
  EXPECT_EQ(vpt::split(al[0], '|')[2], vid_ua_android_vr);
}

TEST(VideoService, StreamUrlsAreRecognisedAndCarryTheirLength) {
  struct Case {
    const char* url;
    int64_t clen;
  };
  // The length is found both as a query parameter and as a path element. A clen without digits
  // counts as unknown, -1, just like a URL that has none. No peers are needed, since nothing is
  // fetched.
  const Case cases[] = {
      {"https://rr1.media.test/videoplayback?id=1&clen=123456&c=IOS", 123456},
      {"https://rr1.media.test/videoplayback/id/1/clen/98765/dur/3", 98765},
      {"https://rr1.media.test/videoplayback?clen=", -1},
      {"https://example.org/a.mp4", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(url_clen(c.url), c.clen) << c.url;
  EXPECT_EQ(url_clen(nullptr), -1);
}

// ---- Finding films ------------------------------------------------------------------------------------------

TEST(VideoFind, PagesWithAnEmbeddedMp4) {
  struct Case {
    std::string page;
    const char* base;
    int ok;
    std::string want;
  };
  const Case cases[] = {
      {R"({"a":1,"format":"mp4","videoUrl":"https:\/\/cdn.example.org\/v\/a.mp4?x=1"})", "http://site.example/p",
       1, "https://cdn.example.org/v/a.mp4?x=1"},
      {R"(x "format":"mp4","videoUrl":"\/media\/caf\u00e9\u002fb.mp4" y)", "https://site.example/dir/page", 1,
       "https://site.example/media/caf?/b.mp4"},
      {R"("format":"mp4","videoUrl":"clip.mp4")", "https://site.example/dir/page", 1,
       "https://site.example/dir/clip.mp4"},
      {R"("format":"mp4","videoUrl":"")", "https://site.example/", 0, ""},
      {R"("format":"webm","videoUrl":"a.webm")", "https://site.example/", 0, ""},
      {R"("format":"mp4","videoUrl":"a.mp4")", "", 0, ""},
  };
  for (const Case& c : cases) {
    // Starts with text in it, so the failing cases prove that the output is emptied and not just
    // left alone.
    char out[1600] = "junk";
    EXPECT_EQ(vid_find(c.page.data(), c.page.size(), c.base, out, sizeof out), c.ok) << c.page;
    EXPECT_EQ(std::string(out), c.want) << c.page;
  }
}

TEST(VideoFind, AServedPageLeadsToAFilmThatPlays) {
  VPT_NEED_PEERS();
  const std::string f = vpt::film("small.mp4", vpt::synth("baseline", "320x240", 25, 1, false));
  kvt::run({"mkdir", "-p", env().www + "/films"});
  served("films/page.html",
         "<html><script>var cfg = {\"sources\":[{\"format\":\"hls\",\"videoUrl\":\"x.m3u8\"},"
         "{\"format\":\"mp4\",\"videoUrl\":\"..\\/small.mp4\"}]};</script></html>");
  Zone* z = zone_create("page", 0);
  FetchResult page;
  ASSERT_EQ(http_get(z, vpt::http_url("films/page.html").c_str(), &page, 0, nullptr, nullptr), 1);
  char url[1600];
  // The page's own URL is the base: "../small.mp4" seen from /films/ leads to the web root. The
  // hls entry before it has to be passed over.
  ASSERT_EQ(vid_find(page.body, page.length, page.url, url, sizeof url), 1);
  EXPECT_EQ(std::string(url), vpt::http_url("small.mp4"));
  // The page can go now because the film's URL was written to a local array and does not point
  // into the body.
  zone_free(page.body);
  zone_destroy(z);
  char err[128];
  VideoPlayer* p = vp_open(url, vpt::temp_name().c_str(), vpt::http_url("films/page.html").c_str(), 320, 240, 0, 0,
                           err, sizeof err);
  ASSERT_NE(p, nullptr) << err;
  const vpt::Played r = vpt::play(p);
  EXPECT_EQ(last_status(r), vpt::koniec(vpt::probe_frames(f)));
  vp_close(p);
}

// Gives each test a fresh zone for its requests; the tests check at their end that nothing is left
// allocated in it.
class VideoLists : public ::testing::Test {
 protected:
  void SetUp() override { zone_ = zone_create("vlist", 0); }
  void TearDown() override { zone_destroy(zone_); }
  Zone* zone_ = nullptr;
};

TEST_F(VideoLists, PickTheBestNotAboveTheWantedHeightElseTheLowest) {
  VPT_NEED_PEERS();
  // Mixes what a list may hold: quality as text and as a number, a space after the colon, a
  // quality of 0, an entry without a URL and two entries of 360.
  served("list1.json", R"([{"quality":"1080","videoUrl":"https:\/\/cdn.test\/1080.mp4"},
    {"quality": 720, "videoUrl":"https://cdn.test/720.mp4"},
    {"quality":360,"videoUrl":"https://cdn.test/360.mp4"},
    {"quality":0,"videoUrl":"https://cdn.test/zero.mp4"},
    {"quality":300,"videoUrl":""},
    {"quality":360,"videoUrl":"https://cdn.test/360b.mp4"}])");
  // One entry lacks the quality and the other the URL, so neither can be used and the two must not
  // be joined into one film.
  served("list2.json", R"({"files":[{"videoUrl":"a.mp4"},{"quality":480}]})");
  struct Case {
    const char* list;
    int height;
    int ok;
    std::string url;
    int quality;
    std::string err;
  };
  // For 480 the best that fits is 360, and the first of the two equal entries wins. For 240
  // nothing usable fits, so the lowest is taken: again 360, since the 300 has no URL and the 0
  // does not count.
  const Case cases[] = {
      {"list1.json", 480, 1, "https://cdn.test/360.mp4", 360, ""},
      {"list1.json", 240, 1, "https://cdn.test/360.mp4", 360, ""},
      {"list1.json", 720, 1, "https://cdn.test/720.mp4", 720, ""},
      {"list1.json", 4000, 1, "https://cdn.test/1080.mp4", 1080, ""},
      {"list2.json", 480, 0, "", 0, "Wideo: brak plikow MP4 na liscie"},
      {"nolist.json", 480, 0, "", 0, "Wideo: lista plikow niedostepna (HTTP)"},
  };
  for (const Case& c : cases) {
    char out[1600], err[128] = "";
    // Starts at -1 so that the 0 expected on failure shows the function wrote it.
    int q = -1;
    EXPECT_EQ(vid_pick(zone_, vpt::http_url(c.list).c_str(), c.height, out, sizeof out, &q, err, sizeof err), c.ok);
    EXPECT_EQ(std::string(out), c.url) << c.list << " " << c.height;
    EXPECT_EQ(q, c.quality);
    EXPECT_EQ(std::string(err), c.err);
  }
  EXPECT_EQ(zone_used(zone_), 0u);
}

// A TLS server that picks its answer by the videoId in the request and logs every request it could
// read in full, ended by a line of equals signs. Slashes in the JSON are sent as \/, so the client
// must unescape URLs. All formats carry the same mimeType, so taking 140 as the sound cannot rest
// on that field; those with signatureCipher have no url and cannot be used.
const char* k_player_api = R"PY(import json, os, ssl, sys
from peerlib import serve_forever, read_request
port, cert, key, logpath = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
ctx.load_cert_chain(cert, key)

def fmt(itag, url=True):
    f = {"itag": itag, "mimeType": "video/mp4; codecs=\"avc1.4d401e\"", "bitrate": 1000}
    if url:
        f["url"] = "https://rr1.media.test/videoplayback?itag=%d&c=IOS&clen=1000" % itag
    else:
        f["signatureCipher"] = "s=abc&url=https%3A%2F%2Fx"
    return f

def reply(vid):
    if vid == "refused0001":
        return {"playabilityStatus": {"status": "UNPLAYABLE", "reason": "Film prywatny"}}
    if vid == "refusedNoRe":
        return {"playabilityStatus": {"status": "LOGIN_REQUIRED"}}
    if vid == "nourl000001":
        return {"playabilityStatus": {"status": "OK"},
                "streamingData": {"adaptiveFormats": [fmt(134, False), fmt(160, False), fmt(140, False)]}}
    if vid == "noplayab001":
        return {"streamingData": {"adaptiveFormats": [fmt(133)]}}
    return {"playabilityStatus": {"status": "OK"},
            "streamingData": {"adaptiveFormats": [fmt(160), fmt(140)]}}

def handler(c):
    try:
        s = ctx.wrap_socket(c, server_side=True)
        got = read_request(s, b'')
        if got is None:
            return
        head, raw, _ = got
        body = raw[len(head) + 4:]
        with open(logpath, 'ab') as f:
            f.write(raw + b'\n=====\n')
        vid = json.loads(body.decode())["videoId"]
        out = json.dumps(reply(vid), separators=(',', ':')).replace('/', '\\/').encode()
        s.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n'
                  b'Connection: close\r\n\r\n' % len(out) + out)
        s.close()
    except (OSError, ValueError, KeyError):
        c.close()

serve_forever(port, handler)
)PY";

TEST_F(VideoLists, ThePlayerInterfaceWithBothClientProfiles) {
  VPT_NEED_PEERS();
  const int port = kvt::free_port();
  const std::string log = env().dir + "/api.log";
  kvt::Proc api;
  ASSERT_TRUE(kvt::spawn_script(api, env().dir, "api.py", k_player_api, port,
                                {env().dir + "/srv.crt", env().dir + "/srv.key", log}));
  const std::string host = "www.site.test:" + std::to_string(port);
  // vid_web_host is a plain pointer into host, so host must stay alive and unchanged until the old
  // pointer is put back at the end.
  const char* old_host = vid_web_host;
  vid_web_host = host.c_str();
  struct Case {
    const char* id;
    int height, attempt, ok;
    std::string video, audio, err;
  };
  const std::string stream = "https://rr1.media.test/videoplayback?itag=";
  // Attempt 0 asks as the IOS client and 1 as ANDROID_VR. An answer without a playabilityStatus is
  // accepted, and a film without sound leaves the audio URL empty. A refusal without a reason ends
  // in a bare space. Ids must be 11 characters; the last two are that long but hold a quote or a
  // backslash, which would break the JSON string they are placed in.
  const Case cases[] = {
      {"okvideo0001", 480, 0, 1, stream + "160&c=IOS&clen=1000", stream + "140&c=IOS&clen=1000", ""},
      {"okvideo0001", 200, 1, 1, stream + "160&c=IOS&clen=1000", stream + "140&c=IOS&clen=1000", ""},
      {"noplayab001", 300, 0, 1, stream + "133&c=IOS&clen=1000", "", ""},
      {"refused0001", 480, 0, 0, "", "", "YouTube: film niedostepny Film prywatny"},
      {"refusedNoRe", 480, 1, 0, "", "", "YouTube: film niedostepny "},
      {"nourl000001", 480, 0, 0, "", "", "YouTube: brak strumienia H.264 dla tego filmu"},
      {"short", 480, 0, 0, "", "", "YouTube: zly identyfikator filmu"},
      {"okvideo\"001", 480, 0, 0, "", "", "YouTube: zly identyfikator filmu"},
      {"okvideo\\001", 480, 0, 0, "", "", "YouTube: zly identyfikator filmu"},
  };
  for (const Case& c : cases) {
    // The URL buffers are left unset on purpose of the check: the failing cases expect empty
    // strings, so the function has to write both even when it finds nothing.
    char v[1600], a[1600], err[200] = "";
    EXPECT_EQ(vid_youtube_c(zone_, c.id, c.height, c.attempt, v, sizeof v, a, sizeof a, err, sizeof err), c.ok)
        << c.id;
    EXPECT_EQ(std::string(v), c.video) << c.id;
    EXPECT_EQ(std::string(a), c.audio) << c.id;
    EXPECT_EQ(std::string(err), c.err) << c.id;
  }
  // The call sets its own headers and User-Agent through globals shared with other requests, so
  // both must be back to their former state afterwards.
  EXPECT_EQ(http_xhdr, nullptr);  // put back
  const char* ua = http_user_agent;
  EXPECT_NE(std::string(ua), vid_ua_ios);

  std::string rec;
  ASSERT_TRUE(kvt::read_file(log, rec));
  // Cuts the log at the separator, 7 bytes long with its two newlines; anything after the last
  // separator is not counted as a request.
  const std::vector<std::string> reqs = [&] {
    std::vector<std::string> v;
    size_t at = 0, e;
    while ((e = rec.find("\n=====\n", at)) != std::string::npos) {
      v.push_back(rec.substr(at, e - at));
      at = e + 7;
    }
    return v;
  }();
  // Nine cases less the three bad ids; the order of the log follows the table, so 0 is the IOS
  // request and 1 the ANDROID_VR one.
  ASSERT_EQ(reqs.size(), 6u);  // the bad ids sent nothing
  auto has = [](const std::string& r, const std::string& s) { return r.find(s) != std::string::npos; };
  const std::string& ios = reqs[0];
  EXPECT_TRUE(has(ios, "POST /youtubei/v1/player?prettyPrint=false HTTP/1.1\r\n"));
  EXPECT_TRUE(has(ios, "\r\nHost: " + host + "\r\n"));
  EXPECT_TRUE(has(ios, std::string("\r\nUser-Agent: ") + vid_ua_ios + "\r\n"));
  EXPECT_TRUE(has(ios, "\r\nContent-Type: application/json\r\n"));
  EXPECT_TRUE(has(ios, "\r\nX-YouTube-Client-Name: 5\r\nX-YouTube-Client-Version: 20.10.4\r\n"));
  // The JSON type must replace the form type for a POST, not be sent beside it.
  EXPECT_FALSE(has(ios, "x-www-form-urlencoded"));
  // Starting the match at the blank line ties the JSON to the very beginning of the body.
  EXPECT_TRUE(has(ios, "\r\n\r\n{\"context\":{\"client\":{\"clientName\":\"IOS\",\"clientVersion\":\"20.10.4\","
                       "\"deviceMake\":\"Apple\",\"deviceModel\":\"iPhone16,2\",\"osName\":\"iPhone\",\"osVersion\":"
                       "\"18.3.2.22D82\",\"hl\":\"en\"}},\"videoId\":\"okvideo0001\",\"contentCheckOk\":true,"
                       "\"racyCheckOk\":true}"));
  const std::string& vr = reqs[1];
  EXPECT_TRUE(has(vr, std::string("\r\nUser-Agent: ") + vid_ua_android_vr + "\r\n"));
  EXPECT_TRUE(has(vr, "\r\nX-YouTube-Client-Name: 28\r\nX-YouTube-Client-Version: 1.62.27\r\n"));
  EXPECT_TRUE(has(vr, "\r\n\r\n{\"context\":{\"client\":{\"clientName\":\"ANDROID_VR\",\"clientVersion\":\"1.62.27\","
                      "\"deviceMake\":\"Oculus\",\"deviceModel\":\"Quest 3\",\"androidSdkVersion\":32,\"osName\":"
                      "\"Android\",\"osVersion\":\"12L\",\"hl\":\"en\"}},\"videoId\":\"okvideo0001\","
                      "\"contentCheckOk\":true,\"racyCheckOk\":true}"));

  // No answer at all.
  vid_web_host = "www.site.test:1";
  char v[1600], a[1600], err[200] = "";
  EXPECT_EQ(vid_youtube(zone_, "okvideo0001", 480, v, sizeof v, a, sizeof a, err, sizeof err), 0);
  EXPECT_EQ(std::string(err).compare(0, 29, "YouTube: brak odpowiedzi (Nie"), 0) << err;
  vid_web_host = old_host;
  http_pool_flush();
  EXPECT_EQ(zone_used(zone_), 0u);
}

}  // namespace
