// H.264 decoding against ffmpeg: streams made at test time by libx264, demuxed by our MP4 reader, and every
// output picture's cropped planes hashed and compared with ffmpeg's framemd5, picture for picture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/kvtest.h"
#include "tests/video/video_test.h"
#include "video/h264.h"
#include "video/h264_int.h"
#include "video/h264tab.h"
#include "video/mp4.h"

namespace {

struct Env {
  std::string dir;
  bool tools = false;
};

Env& env() {
  static Env e;
  if (e.dir.empty()) {
    kvt::root();
    e.dir = kvt::tmpdir("h264");
    e.tools = kvt::have("ffmpeg") && kvt::have("ffprobe");
  }
  return e;
}

// Encodes a clip with libx264; extra arguments go before the output name.
std::string make_clip(const std::string& name, const std::string& src, const std::vector<std::string>& args) {
  std::string out = env().dir + "/" + name + ".mp4";
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", src};
  cmd.insert(cmd.end(), args.begin(), args.end());
  cmd.push_back(out);
  if (kvt::run(cmd) != 0) return "";
  return out;
}

std::vector<std::string> reference(const std::string& file) {
  std::string out;
  kvt::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", file, "-fps_mode", "passthrough", "-pix_fmt",
            "yuv420p", "-f", "framemd5", "-"},
           &out);
  return vidt::framemd5_hashes(out);
}

std::string frame_md5(const H264Frame& f) {
  vidt::Md5 m;
  for (int y = 0; y < f.height; y++) m.add(f.y + (size_t)y * f.ystride, (size_t)f.width);
  int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
  for (int y = 0; y < ch; y++) m.add(f.cb + (size_t)y * f.cstride, (size_t)cw);
  for (int y = 0; y < ch; y++) m.add(f.cr + (size_t)y * f.cstride, (size_t)cw);
  return m.hex();
}

struct Decoded {
  std::vector<std::string> md5;
  int errors = 0;
  std::string info;
  bool opened = false;
};

Decoded decode_file(const std::string& file) {
  Decoded r;
  std::string data;
  if (!kvt::read_file(file, data)) return r;
  const uint8_t* buf = (const uint8_t*)data.data();
  Mp4Track t[2];
  if (!mp4_parse(buf, (int64_t)data.size(), t) || !t[0].present) return r;
  H264Decoder* d = h264_open(t[0].config, (int)t[0].config_len);
  if (!d) {
    mp4_free(t);
    return r;
  }
  r.opened = true;
  H264Frame f;
  for (int64_t i = 0; i < t[0].count; i++) {
    const Mp4Sample& s = t[0].samples[i];
    if (h264_decode(d, buf + s.offset, (int)s.size) < 0) {
      r.errors++;
      if (r.info.empty()) r.info = h264_info(d);
    }
    while (h264_frame(d, &f)) r.md5.push_back(frame_md5(f));
  }
  h264_flush(d);
  while (h264_frame(d, &f)) r.md5.push_back(frame_md5(f));
  if (!r.errors) r.info = h264_info(d);
  h264_close(d);
  mp4_free(t);
  return r;
}

void expect_matches(const std::string& name, const std::string& src, std::vector<std::string> args) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  std::string f = make_clip(name, src, args);
  ASSERT_FALSE(f.empty()) << name;
  std::vector<std::string> want = reference(f);
  ASSERT_FALSE(want.empty());
  Decoded got = decode_file(f);
  ASSERT_TRUE(got.opened);
  EXPECT_EQ(got.errors, 0) << name << ": " << got.info;
  ASSERT_EQ(got.md5.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got.md5[i], want[i]) << name << " picture " << i;
}


std::vector<std::string> baseline(const std::string& params, const std::string& dur = "1.2") {
  return {"-t", dur, "-c:v", "libx264", "-profile:v", "baseline", "-x264-params", "cabac=0:bframes=0:" + params};
}

struct Case {
  const char* name;
  const char* src;
  const char* params;
  const char* dur;
};

const Case kCases[] = {
    {"ref1", "testsrc2=size=320x240:rate=25", "ref=1:keyint=12", "1.2"},
    {"ref16", "testsrc2=size=320x240:rate=25", "ref=16", "1.2"},
    {"slices4", "testsrc2=size=320x240:rate=25", "slices=4", "0.8"},
    {"partitions", "testsrc2=size=320x240:rate=25", "partitions=all:subme=9", "0.8"},
    {"intra_refresh", "testsrc2=size=320x240:rate=25", "constrained-intra=1:intra-refresh=1:keyint=10", "1.2"},
    {"deblock_m3p3", "testsrc2=size=320x240:rate=25", "deblock=-3,3", "0.8"},
    {"deblock_off", "testsrc2=size=320x240:rate=25", "no-deblock=1", "0.8"},
    {"aq2", "testsrc2=size=320x240:rate=25", "aq-mode=2", "0.8"},
    {"leaving", "testsrc2=size=320x240:rate=25,scroll=h=0.031:v=-0.023", "me=umh:merange=64", "0.8"},
    {"cropped", "testsrc2=size=427x241:rate=25", "ref=3", "0.6"},
    {"qp_low", "testsrc2=size=176x144:rate=25", "qp=4", "0.3"},
    {"qp_high", "testsrc2=size=176x144:rate=25", "qp=51", "0.6"},
};

class Stream : public ::testing::TestWithParam<Case> {};

TEST_P(Stream, MatchesFfmpegPictureForPicture) {
  const Case& c = GetParam();
  expect_matches(c.name, c.src, baseline(c.params, c.dur));
}

INSTANTIATE_TEST_SUITE_P(Baseline, Stream, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(H264, LargestPictureDecodes) {
  expect_matches("hd", "testsrc2=size=1920x1088:rate=25", baseline("keyint=3", "0.2"));
}

}  // namespace
