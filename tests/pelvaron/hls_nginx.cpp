// HLS streams made by ffmpeg and served by nginx on loopback: a live list (started near its edge, reloaded every
// half target duration, the ring kept fed), lists that end (longer than the queue), MP3 in MPEG-TS, raw ADTS
// segments, master playlists from ffmpeg and by hand, and a reloaded list cut at the player's buffer.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/kvtest.h"
#include "support/peers.h"
#include "tests/pelvaron/player.h"

extern char** environ;

namespace {

const char* kNoise = "anoisesrc=c=pink:r=44100:a=0.4:seed=3";

bool ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> a = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"};
  a.insert(a.end(), args.begin(), args.end());
  return kvt::run(a) == 0;
}

class Hls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pvt::start("RAM:pelvaron.raw");
    www_ = new std::string(kvt::tmpdir("hls"));
    const std::string& w = *www_;
    for (const char* d : {"live", "vod", "mp3", "raw", "var", "cut"}) mkdir((w + "/" + d).c_str(), 0755);
    // The live encoder runs from the start, so that its list is full when the live test comes.
    live_ = new kvt::Proc();
    std::vector<std::string> live = {"ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                                     std::string(kNoise) + ":d=300", "-c:a", "aac", "-b:a", "64k", "-f", "hls",
                                     "-hls_time", "2", "-hls_list_size", "6", "-hls_flags", "delete_segments",
                                     w + "/live/index.m3u8"};
    std::vector<char*> av;
    for (auto& s : live) av.push_back(s.data());
    av.push_back(nullptr);
    ASSERT_EQ(posix_spawnp(&live_->pid, av[0], nullptr, nullptr, av.data(), environ), 0);

    const std::string in40 = std::string(kNoise) + ":d=40";
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", in40, "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2",
                        "-hls_playlist_type", "vod", w + "/vod/index.m3u8"}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string(kNoise) + ":d=12", "-c:a", "libmp3lame", "-b:a", "128k",
                        "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod", w + "/mp3/index.m3u8"}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string(kNoise) + ":d=12", "-c:a", "aac", "-b:a", "64k", "-f",
                        "segment", "-segment_format", "adts", "-segment_time", "2", "-segment_list_type", "m3u8",
                        "-segment_list", w + "/raw/index.m3u8", w + "/raw/seg%03d.aac"}));
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", std::string(kNoise) + ":d=8", "-f", "lavfi", "-i",
                        "sine=frequency=330:d=8", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:d=8", "-map",
                        "0:a", "-map", "1:a", "-map", "2:v", "-c:a", "aac", "-b:a", "64k", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                        "-profile:v", "high", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                        "-master_pl_name", "m.m3u8", "-var_stream_map", "a:0 a:1,v:0", w + "/var/out_%v.m3u8"}));
    // By hand: the audio-only variant at the higher bandwidth wins over audio with video.
    kvt::write_file(w + "/hand.m3u8",
                    "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2,avc1.4d401e\"\nvar/out_1.m3u8\n"
                    "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\n# audio\nraw/index.m3u8\n");
    // A live list that grows past the reload buffer: its one segment address there is cut at byte 32767.
    std::string cut = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n../vod/index0.ts\n";
    while (cut.size() < 32767 - 20) cut += "#" + std::string(98, 'x') + "\n";
    cut.resize(32767 - 20);
    cut += "\n#EXTINF:2,\n";
    cut += "../vod/index1.ts\n" + std::string(100, '#') + "\n";
    kvt::write_file(w + "/cut/index.m3u8", cut);

    port_ = kvt::free_port();
    nginx_ = new kvt::Proc();
    ASSERT_TRUE(kvt::spawn_nginx(*nginx_, w,
                                 "types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; audio/aac aac; }\n"
                                 "log_format uri '$uri $status';\n"
                                 "server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + w +
                                     "; access_log " + w + "/access.log uri; } }\n",
                                 port_));
  }
  static void TearDownTestSuite() {
    stream_close();
    delete live_;
    delete nginx_;
  }
  static std::string url(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  static std::vector<std::string> access() {
    std::string log;
    kvt::read_file(*www_ + "/access.log", log);
    std::vector<std::string> v;
    std::istringstream is(log);
    for (std::string l; std::getline(is, l);) v.push_back(l);
    return v;
  }
  // What ffmpeg copies out of a list's segments as ADTS (or, for MP3, as raw data).
  static std::string ffmpeg_audio(const std::string& list, const char* fmt) {
    const std::string out = *www_ + "/ref.out";
    EXPECT_TRUE(ffmpeg({"-i", *www_ + "/" + list, "-map", "0:a", "-c", "copy", "-f", fmt, out}));
    std::string s;
    kvt::read_file(out, s);
    return s;
  }

  static std::string* www_;
  static int port_;
  static kvt::Proc *nginx_, *live_;
};
std::string* Hls::www_;
int Hls::port_;
kvt::Proc* Hls::nginx_;
kvt::Proc* Hls::live_;

TEST_F(Hls, EndedListPlaysEverySegmentAndEnds) {
  ASSERT_EQ(pvt::open(url("/vod/index.m3u8")), 1) << st.message;
  EXPECT_EQ(g_hls, 1);
  EXPECT_EQ(g_aac, 1);
  EXPECT_STREQ(st.station, "HLS");
  EXPECT_EQ(ring_cap, 131072);
  EXPECT_EQ(prebuf, 64000);
  EXPECT_EQ(tsd.kind, TS_KIND_AAC);
  std::string got;
  ASSERT_TRUE(pvt::drain(&got, 3000));
  EXPECT_EQ(hls_done, 1);
  // Every segment, though the list names more than the queue holds at once.
  std::string list;
  ASSERT_TRUE(kvt::read_file(*www_ + "/vod/index.m3u8", list));
  int listed = 0, segs = 0;
  for (size_t p = 0; (p = list.find("#EXTINF", p)) != std::string::npos; p++) listed++;
  for (const std::string& l : access()) segs += l.find("/vod/index") == 0 && l.find(".ts 200") != std::string::npos;
  EXPECT_GT(listed, HLS_QUEUE);
  EXPECT_EQ(segs, listed);
  EXPECT_TRUE(got == ffmpeg_audio("vod/index.m3u8", "adts")) << got.size();

  // The diagnostic log has a line per segment opened, stamped with the time of day.
  std::string log;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/RAM/pelvaron.raw.log", log));
  size_t opened = 0;
  for (size_t p = 0; (p = log.find(" HLS: kawalek otwarty, ring ", p)) != std::string::npos; p++) opened++;
  EXPECT_EQ(opened, size_t(listed));
  EXPECT_TRUE(log[0] >= '0' && log[0] <= '9' && log.find('.') < log.find(' ')) << log.substr(0, 80);
  EXPECT_TRUE(kvt::read_file(kvt::root() + "/RAM/pelvaron.raw", log));  // the sample dump exists
}

TEST_F(Hls, Mp3InTransportStream) {
  ASSERT_EQ(pvt::open(url("/mp3/index.m3u8")), 1) << st.message;
  EXPECT_EQ(g_aac, 0);
  EXPECT_EQ(tsd.kind, TS_KIND_MPEG);
  std::string got;
  ASSERT_TRUE(pvt::drain(&got, 3000));
  EXPECT_TRUE(got == ffmpeg_audio("mp3/index.m3u8", "data")) << got.size();
}

TEST_F(Hls, RawAdtsSegments) {
  ASSERT_EQ(pvt::open(url("/raw/index.m3u8")), 1) << st.message;
  EXPECT_EQ(seg_raw, 1);
  EXPECT_EQ(g_aac, 1);
  std::string got;
  ASSERT_TRUE(pvt::drain(&got, 3000));
  std::string list, want;
  ASSERT_TRUE(kvt::read_file(*www_ + "/raw/index.m3u8", list));
  std::istringstream is(list);
  for (std::string l; std::getline(is, l);) {
    if (l.empty() || l[0] == '#') continue;
    std::string seg;
    ASSERT_TRUE(kvt::read_file(*www_ + "/raw/" + l, seg)) << l;
    want += seg;
  }
  EXPECT_TRUE(got == want) << got.size() << " " << want.size();
}

TEST_F(Hls, MasterPlaylistsChooseTheAudioOnlyVariant) {
  std::string m;
  ASSERT_TRUE(kvt::read_file(*www_ + "/var/m.m3u8", m));
  EXPECT_NE(m.find("CODECS=\"mp4a.40.2\""), std::string::npos) << m;
  EXPECT_NE(m.find("CODECS=\"mp4a.40.2,avc1.6400"), std::string::npos) << m;
  ASSERT_EQ(pvt::open(url("/var/m.m3u8")), 1) << st.message;
  EXPECT_STREQ(st.url, url("/var/out_0.m3u8").c_str());
  std::string got;
  ASSERT_TRUE(pvt::drain(&got, 3000));
  EXPECT_TRUE(got == ffmpeg_audio("var/out_0.m3u8", "adts"));

  ASSERT_EQ(pvt::open(url("/hand.m3u8")), 1) << st.message;
  EXPECT_STREQ(st.url, url("/raw/index.m3u8").c_str());
  stream_close();
}

TEST_F(Hls, ReloadCutAtItsBufferQueuesNoCutAddress) {
  ASSERT_EQ(pvt::open(url("/cut/index.m3u8")), 1) << st.message;
  int reloads_before = 0;
  for (const std::string& l : access()) reloads_before += l.find("/cut/index.m3u8") == 0;
  std::string got;
  pvt::drain(&got, 600, [&] {
    int n = 0;
    for (const std::string& l : access()) n += l.find("/cut/index.m3u8") == 0;
    return n >= reloads_before + 2;
  });
  for (const std::string& l : access()) EXPECT_EQ(l.find(" 404"), std::string::npos) << l;
  EXPECT_EQ(hls.last_seq, 0);
  stream_close();
}

TEST_F(Hls, LiveStartsNearTheEdgeReloadsAndStaysFed) {
  // The live list is full once it names six segments.
  for (int i = 0; i < 600; i++) {
    std::string l;
    kvt::read_file(*www_ + "/live/index.m3u8", l);
    size_t n = 0;
    for (size_t p = 0; (p = l.find(".ts", p)) != std::string::npos; p++) n++;
    if (n >= 6) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const size_t log_from = access().size();
  ASSERT_EQ(pvt::open(url("/live/index.m3u8")), 1) << st.message;
  EXPECT_EQ(hls.target, 2);
  const int64_t edge = hls.last_seq;
  std::string got;
  std::vector<int> segs;
  int reloads = 0;
  pvt::drain(&got, 1500, [&] {
    const std::vector<std::string> v = access();
    segs.clear();
    reloads = 0;
    for (size_t i = log_from; i < v.size(); i++) {
      if (v[i].find("/live/index.m3u8 200") == 0) reloads++;
      int n = 0;
      if (sscanf(v[i].c_str(), "/live/index%d.ts 200", &n) == 1) segs.push_back(n);
    }
    return segs.size() >= 7;
  });
  EXPECT_EQ(hls_done, 0);
  ASSERT_GE(segs.size(), 7u);
  EXPECT_EQ(segs[0], edge - 2);  // three before the live edge
  for (size_t i = 1; i < segs.size(); i++) EXPECT_EQ(segs[i], segs[i - 1] + 1) << "a segment was skipped";
  EXPECT_GE(reloads, 3);  // the open's fetch and reloads while the queue ran dry
  // The ring was fed with whole ADTS frames throughout.
  ASSERT_GT(got.size(), 20000u);
  EXPECT_EQ(uint8_t(got[0]), 0xFF);
  EXPECT_EQ(uint8_t(got[1]) & 0xF0, 0xF0);
  stream_close();
}

}  // namespace
