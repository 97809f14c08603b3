// MP4 sample tables against ffprobe: files written by ffmpeg at test time in the layouts it can make
// (moov last, faststart, fragments with implicit and explicit bases, negative composition offsets, two video
// tracks, one kind of track only, and a co64 copy), compared packet for packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/kvtest.h"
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
    e.dir = kvt::tmpdir("mp4");
    e.tools = kvt::have("ffmpeg") && kvt::have("ffprobe");
  }
  return e;
}

struct Packet {
  int64_t pts, dts, size, pos;
  int key;
  bool operator==(const Packet& o) const {
    return pts == o.pts && dts == o.dts && size == o.size && pos == o.pos && key == o.key;
  }
};

std::ostream& operator<<(std::ostream& os, const Packet& p) {
  return os << "{pts " << p.pts << " dts " << p.dts << " size " << p.size << " pos " << p.pos << " key " << p.key << "}";
}

std::vector<Packet> probe_packets(const std::string& file, int stream) {
  std::string out;
  kvt::run({"ffprobe", "-v", "error", "-ignore_editlist", "1", "-select_streams", std::to_string(stream), "-show_entries",
            "packet=pos,size,dts,pts,flags", "-of", "csv", file},
           &out);
  std::vector<Packet> v;
  size_t at = 0;
  while (at < out.size()) {
    size_t e = out.find('\n', at);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(at, e - at);
    at = e + 1;
    Packet p{};
    char flags[8] = {0};
    long long a, b, c, d;
    if (sscanf(line.c_str(), "packet,%lld,%lld,%lld,%lld,%7s", &a, &b, &c, &d, flags) == 5) {
      p = {a, b, c, d, flags[0] == 'K'};
      v.push_back(p);
    }
  }
  return v;
}

struct StreamInfo {
  std::string type;
  int64_t timescale = 0, duration = -1;
  std::vector<uint8_t> extradata;
};

std::vector<StreamInfo> probe_streams(const std::string& file) {
  std::string out;
  kvt::run({"ffprobe", "-v", "error", "-ignore_editlist", "1", "-show_streams", "-show_data", file}, &out);
  std::vector<StreamInfo> v;
  size_t at = 0;
  bool in_data = false;
  while (at < out.size()) {
    size_t e = out.find('\n', at);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(at, e - at);
    at = e + 1;
    if (line == "[STREAM]") {
      v.push_back({});
      continue;
    }
    if (v.empty()) continue;
    StreamInfo& s = v.back();
    if (line.rfind("extradata=", 0) == 0) {
      in_data = true;
      continue;
    }
    if (in_data && line.size() > 10 && line[8] == ':') {
      // "00000000: 0164 000b ...  text": up to 16 bytes in 8 groups.
      std::string hex = line.substr(10, 40);
      for (size_t i = 0; i + 1 < hex.size(); i++) {
        if (hex[i] == ' ') continue;
        s.extradata.push_back((uint8_t)strtol(hex.substr(i, 2).c_str(), nullptr, 16));
        i++;
      }
      continue;
    }
    in_data = false;
    if (line.rfind("codec_type=", 0) == 0) s.type = line.substr(11);
    if (line.rfind("time_base=1/", 0) == 0) s.timescale = atoll(line.c_str() + 12);
    if (line.rfind("duration_ts=", 0) == 0 && line != "duration_ts=N/A") s.duration = atoll(line.c_str() + 12);
  }
  return v;
}

// Our table in ffprobe's terms: with negative composition offsets ffmpeg moves every decode time down by the
// most negative offset, so that no picture is shown before it is decoded.
std::vector<Packet> ours(const Mp4Track& t) {
  std::vector<Packet> v;
  int64_t shift = 0;
  for (int64_t i = 0; i < t.count; i++) shift = std::max(shift, t.samples[i].dts - t.samples[i].cts);
  for (int64_t i = 0; i < t.count; i++) {
    const Mp4Sample& s = t.samples[i];
    v.push_back({s.cts, s.dts - shift, s.size, s.offset, s.key});
  }
  return v;
}

// Parses the file's moov, then every top-level moof in order.
void parse_file(const std::string& data, Mp4Track t[2], int64_t file_size = -1) {
  const uint8_t* b = (const uint8_t*)data.data();
  int64_t len = (int64_t)data.size();
  mp4_parse_ext(b, len, file_size < 0 ? len : file_size, t);
  int64_t at = 0;
  while (at + 8 <= len) {
    int64_t size = (int64_t)b[at] << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
    if (size < 8 || at + size > len) break;
    if (memcmp(b + at + 4, "moof", 4) == 0) {
      for (int k = 0; k < 2; k++) {
        if (t[k].fragmented) {
          EXPECT_GE(mp4_moof(b + at, len - at, at, &t[k]), 0);
        }
      }
    }
    at += size;
  }
}

std::string make(const std::string& name, const std::vector<std::string>& args) {
  std::string out = env().dir + "/" + name + ".mp4";
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                  "-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25",
                                  "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
                                  "-f", "lavfi", "-i", "testsrc=size=96x64:rate=10"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  cmd.push_back(out);
  return kvt::run(cmd) == 0 ? out : "";
}

struct Layout {
  const char* name;
  std::vector<std::string> args;
};

class Layouts : public ::testing::TestWithParam<Layout> {};

TEST_P(Layouts, TablesEqualFfprobe) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  const Layout& l = GetParam();
  std::string f = make(l.name, l.args);
  ASSERT_FALSE(f.empty());
  std::string data;
  ASSERT_TRUE(kvt::read_file(f, data));
  Mp4Track t[2];
  parse_file(data, t);
  std::vector<StreamInfo> si = probe_streams(f);
  const char* kinds[2] = {"video", "audio"};
  for (int k = 0; k < 2; k++) {
    int idx = -1;
    for (size_t i = 0; i < si.size() && idx < 0; i++)
      if (si[i].type == kinds[k]) idx = (int)i;
    ASSERT_EQ(t[k].present != 0, idx >= 0) << kinds[k];
    if (idx < 0) continue;
    const StreamInfo& s = si[(size_t)idx];
    EXPECT_EQ(t[k].timescale, s.timescale) << kinds[k];
    if (!t[k].fragmented && s.duration >= 0) {
      EXPECT_EQ(t[k].duration, s.duration) << kinds[k];
    }
    EXPECT_EQ(std::vector<uint8_t>(t[k].config, t[k].config + t[k].config_len), s.extradata) << kinds[k];
    std::vector<Packet> want = probe_packets(f, idx);
    ASSERT_FALSE(want.empty());
    std::vector<Packet> got = ours(t[k]);
    ASSERT_EQ(got.size(), want.size()) << kinds[k];
    for (size_t i = 0; i < want.size(); i++) ASSERT_EQ(got[i], want[i]) << kinds[k] << " sample " << i;
  }
  if (t[0].present) {
    EXPECT_STREQ(t[0].entry, "avc1");
    EXPECT_EQ(t[0].width, 160);
    EXPECT_EQ(t[0].height, 120);
  }
  if (t[1].present) {
    EXPECT_STREQ(t[1].entry, "mp4a");
    EXPECT_EQ(t[1].rate, 44100);
    EXPECT_EQ(t[1].channels, 2);  // the entry's own field, which ffmpeg always writes as 2
  }
  mp4_free(t);
}

const std::vector<std::string> kAv = {"-map", "0:v", "-map", "1:a", "-t", "2", "-c:v", "libx264", "-g", "12", "-c:a", "aac"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, Layouts,
    ::testing::Values(Layout{"moov_last", kAv}, Layout{"faststart", with(kAv, {"-movflags", "+faststart"})},
                      Layout{"fragments", with(kAv, {"-movflags", "frag_keyframe+empty_moov+default_base_moof"})},
                      Layout{"explicit_bases", with(kAv, {"-movflags", "frag_keyframe+empty_moov"})},
                      Layout{"negative_cts", with(kAv, {"-movflags", "+negative_cts_offsets"})},
                      Layout{"two_video", {"-map", "0:v", "-map", "2:v", "-t", "1", "-c:v", "libx264"}},
                      Layout{"video_only", with(kAv, {"-an"})}, Layout{"sound_only", with(kAv, {"-vn"})}),
    [](const ::testing::TestParamInfo<Layout>& i) { return std::string(i.param.name); });

// Rewrites every stco box of a moov-last file as co64 with 2^32 added to each offset (the moov grows, the
// media data before it stays where it was).
const char* kCo64Py = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
def boxes(b):
    i = 0
    while i + 8 <= len(b):
        n, t = struct.unpack('>I4s', b[i:i+8])
        yield t, b[i+8:i+n]
        i += n
def rewrite(t, p):
    if t in (b'moov', b'trak', b'mdia', b'minf', b'stbl'):
        p = b''.join(rewrite(ct, cp) for ct, cp in boxes(p))
    elif t == b'stco':
        n = struct.unpack('>I', p[4:8])[0]
        offs = struct.unpack('>%dI' % n, p[8:8+4*n])
        t, p = b'co64', p[:8] + b''.join(struct.pack('>Q', o + (1 << 32)) for o in offs)
    return struct.pack('>I4s', len(p) + 8, t) + p
open(sys.argv[2], 'wb').write(b''.join(rewrite(t, p) for t, p in boxes(data)))
)PY";

TEST(Mp4, Co64OffsetsKeepAll64Bits) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  std::string f = make("co64_src", kAv);
  ASSERT_FALSE(f.empty());
  std::string py = env().dir + "/co64.py", out = env().dir + "/co64.mp4";
  ASSERT_TRUE(kvt::write_file(py, kCo64Py));
  ASSERT_EQ(kvt::run({kvt::python(), py, f, out}), 0);
  std::string data;
  ASSERT_TRUE(kvt::read_file(out, data));
  ASSERT_NE(data.find("co64"), std::string::npos);
  std::vector<Packet> want = probe_packets(f, 0);
  Mp4Track t[2];
  // As if 4 GiB of other data preceded the media: every sample lies above 2^32.
  parse_file(data, t, (int64_t)data.size() + (1ll << 32));
  ASSERT_TRUE(t[0].present);
  std::vector<Packet> got = ours(t[0]);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    want[i].pos += 1ll << 32;
    ASSERT_EQ(got[i], want[i]) << i;
  }
  mp4_free(t);
  // With the real file size every sample lies past the end: the tables are cut to nothing.
  ASSERT_EQ(mp4_parse((const uint8_t*)data.data(), (int64_t)data.size(), t), 0);
  EXPECT_FALSE(t[0].present);
  mp4_free(t);
}

}  // namespace

namespace {

// Hand-built boxes for the cases ffmpeg does not write.
using Bytes = std::vector<uint8_t>;

void be32(Bytes& b, uint32_t v) {
  for (int k = 3; k >= 0; k--) b.push_back((uint8_t)(v >> (8 * k)));
}

Bytes box(const char* type, const Bytes& payload) {
  Bytes b;
  be32(b, (uint32_t)(payload.size() + 8));
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes words(std::initializer_list<uint32_t> v) {
  Bytes b;
  for (uint32_t x : v) be32(b, x);
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

struct Tables {
  Bytes stsz, stco, stsc, stts, ctts, stss;
};

// A moov with one video track of the given sample tables (mdhd timescale 1000, duration 5000).
Bytes moov(const Tables& t) {
  Bytes entry(78, 0);  // visual sample entry fields after the 8-byte header
  entry[24] = 0, entry[25] = 64, entry[26] = 0, entry[27] = 48;  // width 64, height 48 at entry offsets 32, 34
  Bytes avc1 = box("avc1", cat({entry, box("avcC", {1, 66, 0, 30, 0xff, 0xe0, 0})}));
  Bytes stbl = cat({box("stsd", cat({words({0, 1}), avc1})), t.stsz, t.stco, t.stsc, t.stts, t.ctts, t.stss});
  Bytes mdia = cat({box("mdhd", words({0, 0, 0, 1000, 5000, 0})), box("hdlr", words({0, 0, 0x76696465, 0, 0, 0})),
                    box("minf", box("stbl", stbl))});
  return box("moov", box("trak", box("mdia", mdia)));
}

Tables simple(int n) {
  Tables t;
  Bytes sz = words({0, 0, (uint32_t)n});
  for (int i = 0; i < n; i++) be32(sz, 100 + (uint32_t)i);
  t.stsz = box("stsz", sz);
  t.stco = box("stco", words({0, 1, 1000}));
  t.stsc = box("stsc", words({0, 1, 1, (uint32_t)n, 1}));
  t.stts = box("stts", words({0, 1, (uint32_t)n, 10}));
  return t;
}

TEST(Mp4Boxes, TableEdges) {
  Mp4Track tr[2];
  // No stss: every sample is key; an stss entry of 0 or past the count is ignored.
  Tables t = simple(4);
  Bytes m = moov(t);
  ASSERT_EQ(mp4_parse_ext(m.data(), (int64_t)m.size(), 1 << 20, tr), 1);
  ASSERT_EQ(tr[0].count, 4);
  for (int i = 0; i < 4; i++) EXPECT_EQ(tr[0].samples[i].key, 1);
  EXPECT_EQ(tr[0].samples[3].offset, 1000 + 100 + 101 + 102);
  EXPECT_EQ(tr[0].width, 64);
  EXPECT_EQ(tr[0].height, 48);
  mp4_free(tr);
  t.stss = box("stss", words({0, 3, 0, 2, 9}));
  m = moov(t);
  ASSERT_EQ(mp4_parse_ext(m.data(), (int64_t)m.size(), 1 << 20, tr), 1);
  EXPECT_EQ(tr[0].samples[0].key, 0);
  EXPECT_EQ(tr[0].samples[1].key, 1);
  EXPECT_EQ(tr[0].samples[2].key, 0);
  mp4_free(tr);
  // An stsc covering fewer samples than stsz cuts the table; an stts shorter than the count gives the rest the
  // final running time; a version-0 ctts offset is unsigned, a version-1 one signed.
  t = simple(4);
  t.stsc = box("stsc", words({0, 1, 1, 3, 1}));
  t.stts = box("stts", words({0, 1, 1, 10}));
  t.ctts = box("ctts", words({0x01000000, 1, 1, 0xffffffff}));
  m = moov(t);
  ASSERT_EQ(mp4_parse_ext(m.data(), (int64_t)m.size(), 1 << 20, tr), 1);
  ASSERT_EQ(tr[0].count, 3);
  EXPECT_EQ(tr[0].samples[0].cts, -1);
  EXPECT_EQ(tr[0].samples[1].dts, 10);
  EXPECT_EQ(tr[0].samples[2].dts, 10);
  mp4_free(tr);
  t.ctts = box("ctts", words({0, 1, 1, 0xffffffff}));
  m = moov(t);
  ASSERT_EQ(mp4_parse_ext(m.data(), (int64_t)m.size(), 1 << 20, tr), 1);
  EXPECT_EQ(tr[0].samples[0].cts, 4294967295ll);
  mp4_free(tr);
  // A file size that ends inside the third sample keeps the first two, whatever would fit later.
  t = simple(4);
  t.stco = box("stco", words({0, 2, 1000, 10}));
  t.stsc = box("stsc", words({0, 2, 1, 3, 1, 2, 1, 1}));
  m = moov(t);
  ASSERT_EQ(mp4_parse_ext(m.data(), (int64_t)m.size(), 1000 + 100 + 101 + 50, tr), 1);
  EXPECT_EQ(tr[0].count, 2);
  mp4_free(tr);
  // A box of size 1 whose 64-bit size has a non-zero upper half ends the walk of its level.
  Bytes big = cat({words({1}), Bytes{'f', 'r', 'e', 'e'}, words({1, 16})});
  Bytes file = cat({big, moov(simple(2))});
  EXPECT_EQ(mp4_parse(file.data(), (int64_t)file.size(), tr), 0);
  mp4_free(tr);
  // A handler other than vide or soun is no track.
  Bytes hint = moov(simple(2));
  size_t at = std::string((const char*)hint.data(), hint.size()).find("vide");
  memcpy(&hint[at], "hint", 4);
  EXPECT_EQ(mp4_parse(hint.data(), (int64_t)hint.size(), tr), 0);
  mp4_free(tr);
}

TEST(Mp4Boxes, FragmentRuns) {
  Tables t = simple(1);
  t.stsz = box("stsz", words({0, 0, 0}));
  Bytes m = cat({moov(t)});
  Mp4Track tr[2];
  ASSERT_EQ(mp4_parse(m.data(), (int64_t)m.size(), tr), 1);
  ASSERT_TRUE(tr[0].fragmented);
  EXPECT_EQ(tr[0].count, 0);
  tr[0].default_duration = 7;
  tr[0].default_size = 20;
  // A version-0 trun without a data offset: the samples start at the moof itself; offsets are unsigned.
  Bytes trun0 = box("trun", words({0x000800, 2, 0xffffffff, 0}));
  Bytes moof = box("moof", box("traf", cat({box("tfhd", words({0, 1})), trun0})));
  EXPECT_EQ(mp4_moof(moof.data(), (int64_t)moof.size(), 5000, &tr[0]), 2);
  ASSERT_EQ(tr[0].count, 2);
  EXPECT_EQ(tr[0].samples[0].offset, 5000);
  EXPECT_EQ(tr[0].samples[1].offset, 5020);
  EXPECT_EQ(tr[0].samples[0].cts, 4294967295ll);
  EXPECT_EQ(tr[0].samples[1].dts, 7);
  // A version-1 trun subtracts; the decode time continues after the last sample; another track's traf adds
  // nothing.
  tr[0].track_id = 1;
  Bytes trun1 = box("trun", words({0x01000800, 1, 0xffffffff}));
  Bytes other = box("traf", cat({box("tfhd", words({0, 2})), trun1}));
  moof = box("moof", cat({box("traf", cat({box("tfhd", words({0, 1})), trun1})), other}));
  EXPECT_EQ(mp4_moof(moof.data(), (int64_t)moof.size(), 9000, &tr[0]), 1);
  ASSERT_EQ(tr[0].count, 3);
  EXPECT_EQ(tr[0].samples[2].dts, 14);
  EXPECT_EQ(tr[0].samples[2].cts, 13);
  mp4_free(tr);
}

TEST(Mp4Boxes, SidxDuration) {
  Bytes sidx = box("sidx", cat({words({0, 1, 90000, 0, 0}), Bytes{0, 0, 0, 2}, words({100, 45000, 0}),
                                words({100, 90000, 0})}));
  EXPECT_EQ(mp4_sidx_dur(sidx.data(), (int64_t)sidx.size(), 1000), 1500);
  EXPECT_EQ(mp4_sidx_dur(sidx.data(), 20, 1000), 0);
}

}  // namespace
