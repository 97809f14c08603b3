// HLS playlists and MPEG-TS audio extraction: playlists by hand and from ffmpeg, transport streams from ffmpeg
// checked against ffmpeg's own copy of the audio.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pelvaron/hls.h"
#include "support/kvtest.h"

namespace {

// Runs the playlist parser and the transport stream demuxer on data held in memory, with no
// network. Playlist texts go through hls_master and hls_media, and the chosen or queued addresses
// are compared with written-out ones. The media tests keep one HlsList over several loads, because
// its last sequence number and its queue decide what the next load adds. Packets built by hand,
// and later whole streams from ffmpeg, are cut into chunks by feed, after ts_init has reset the
// demuxer, and the joined output must equal the expected audio.
std::string master(const std::string& body, const char* base = "http://h/live/index.m3u8") {
  char out[1024] = "untouched";
  return hls_master(body.data(), body.size(), base, out, sizeof out) ? out : "NONE";
}

TEST(HlsMaster, ChoosesTheLowestAudioOnlyVariant) {
  // Relative addresses resolve against the default base: a.m3u8 lands in /live/, while /lo.m3u8
  // starts at the host's root. The string NONE stands for a return of 0, when no variant can be
  // used.
  struct Case {
    const char* body;
    const char* want;
  } cases[] = {
      // AAC only at 128k beats AAC with video at 64k.
      {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.2,avc1.64000b\"\nv.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\na.m3u8\n",
       "http://h/live/a.m3u8"},
      // A comment between the tag and its address; the lowest bandwidth wins, the first of equals stays.
      {"#EXT-X-STREAM-INF:BANDWIDTH=96000\n# note\n\nhi.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=48000\n/lo.m3u8\n"
       "#EXT-X-STREAM-INF:BANDWIDTH=48000\nsame.m3u8\n",
       "http://h/lo.m3u8"},
      // A later tag before any address replaces the pending variant.
      {"#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"avc1.4d401e\"\n#EXT-X-STREAM-INF:BANDWIDTH=2\nhttps://o/x.m3u8\n",
       "https://o/x.m3u8"},
      // AVERAGE-BANDWIDTH is not the bandwidth; no BANDWIDTH counts as 0.
      {"#EXT-X-STREAM-INF:AVERAGE-BANDWIDTH=10,BANDWIDTH=900\nb.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=500\nc.m3u8\n",
       "http://h/live/c.m3u8"},
      {"#EXT-X-STREAM-INF:BANDWIDTH=500\nc.m3u8\n#EXT-X-STREAM-INF:CODECS=\"mp4a.40.5\"\nd.m3u8\n",
       "http://h/live/d.m3u8"},
      {"#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"\"\na.m3u8\n", "NONE"},
      {"#EXT-X-STREAM-INF:BANDWIDTH=1,CODECS=\"opus\"\na.m3u8\n#EXT-X-STREAM-INF:CODECS=\"mp4a.40.2,ec-3\"\nb\n",
       "NONE"},
      {"#EXTM3U\n#EXTINF:2,\nseg0.ts\n", "NONE"},  // a media playlist
  };
  for (const Case& c : cases) EXPECT_EQ(master(c.body), c.want) << c.body;
}

// Numbers run upwards from seq, so live(100, 6) names seg100 to seg105. The segment lines end in
// CRLF and the header lines in LF, so both line ends get parsed.
std::string live(int64_t seq, int n, bool end = false) {
  std::string s = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                  std::to_string(seq) + "\n";
  for (int i = 0; i < n; i++) s += "#EXTINF:2.000,\r\nseg" + std::to_string(seq + i) + ".ts\r\n";
  return end ? s + "#EXT-X-ENDLIST\n" : s;
}

// Taking an address removes it, so the next load in a test starts with an empty queue and its
// return value can be checked alone.
std::vector<std::string> drain(HlsList* h) {
  std::vector<std::string> v;
  char out[1024];
  while (hls_next(h, out, sizeof out)) v.push_back(out);
  return v;
}

struct HlsMedia : ::testing::Test {
  void SetUp() override {
    memset(&h, 0, sizeof h);
    // 0 is a valid sequence number, so a list that has queued nothing yet is marked by -1.
    h.last_seq = -1;
  }
  int load(const std::string& body) { return hls_media(&h, body.data(), body.size(), "http://h/r/list.m3u8"); }
  HlsList h;
};

TEST_F(HlsMedia, LiveStartsThreeBeforeTheEdgeAndReloadsQueueOnlyNewSegments) {
  EXPECT_EQ(load(live(100, 6)), 3);
  EXPECT_EQ(h.target, 2);
  EXPECT_EQ(h.end, 0);
  EXPECT_EQ(drain(&h), (std::vector<std::string>{"http://h/r/seg103.ts", "http://h/r/seg104.ts",
                                                  "http://h/r/seg105.ts"}));
  // The list now names 101 to 106 and 105 was the last one queued, so just 106 is new.
  EXPECT_EQ(load(live(101, 6)), 1);
  EXPECT_EQ(drain(&h), std::vector<std::string>{"http://h/r/seg106.ts"});
  EXPECT_EQ(load(live(101, 6)), 0);  // nothing new yet
}

TEST_F(HlsMedia, ShortLiveListsAndEndedListsStartAtTheirFirstSegment) {
  EXPECT_EQ(load(live(7, 3)), 3);
  EXPECT_EQ(drain(&h).front(), "http://h/r/seg7.ts");
  // Clears the queue and last_seq, so that the ended list is loaded as a fresh one.
  SetUp();
  EXPECT_EQ(load(live(0, 40, true)), 16);  // at most 16 at a time
  EXPECT_EQ(h.end, 1);
  EXPECT_EQ(h.last_seq, 15);
  EXPECT_EQ(drain(&h).back(), "http://h/r/seg15.ts");
  EXPECT_EQ(load(live(0, 40, true)), 16);  // the next load queues the rest
  EXPECT_EQ(drain(&h).front(), "http://h/r/seg16.ts");
}

TEST_F(HlsMedia, RestartedSequenceIsQueuedFromTheLiveEdge) {
  EXPECT_EQ(load(live(500, 6)), 3);
  drain(&h);
  // The encoder restarted: its numbers begin again below the last queued one.
  EXPECT_EQ(load(live(0, 5)), 3);
  EXPECT_EQ(drain(&h), (std::vector<std::string>{"http://h/r/seg2.ts", "http://h/r/seg3.ts",
                                                  "http://h/r/seg4.ts"}));
  EXPECT_EQ(load(live(1, 5)), 1);
}

TEST_F(HlsMedia, QueueIsARing) {
  EXPECT_EQ(load(live(0, 10, true)), 10);
  char out[8];
  // Nine of ten entries are taken, which leaves seg9 at the head. The next load has room for 15
  // more, seg10 to seg24, and has to reuse places already read.
  for (int i = 0; i < 9; i++) ASSERT_EQ(hls_next(&h, out, sizeof out), 1);
  // Seven characters and the terminating zero fill the 8 bytes. A cut address still returns 1 and
  // still leaves the queue.
  EXPECT_STREQ(out, "http://");  // cut to the size
  EXPECT_EQ(load(live(0, 30, true)), 15);
  EXPECT_EQ(h.count, 16);
  const std::vector<std::string> v = drain(&h);
  ASSERT_EQ(v.size(), 16u);
  EXPECT_EQ(v[0], "http://h/r/seg9.ts");
  EXPECT_EQ(v[15], "http://h/r/seg24.ts");
  EXPECT_EQ(hls_next(&h, out, sizeof out), 0);
}

// ---- Transport streams ----

std::vector<uint8_t> packet(int pid, bool unit, const std::vector<uint8_t>& payload, int cc = 0, bool tei = false) {
  std::vector<uint8_t> p(188, 0xFF);
  p[0] = 0x47;
  p[1] = uint8_t((tei ? 0x80 : 0) | (unit ? 0x40 : 0) | (pid >> 8));
  p[2] = uint8_t(pid);
  // The payload may hold at most 184 bytes, since a longer one would wrap this unsigned
  // difference. Shorter ones are pushed to the packet's end by an adaptation field of fill bytes.
  const size_t fill = 184 - payload.size();
  if (fill == 0) {
    p[3] = uint8_t(0x10 | (cc & 15));
    memcpy(&p[4], payload.data(), 184);
  } else {
    p[3] = uint8_t(0x30 | (cc & 15));
    // The length byte does not count itself. A payload of 64 bytes gives fill 120, a length of 119
    // and a payload from byte 124 to the end at 188. With fill 1 the length is 0 and there is no
    // flags byte to clear.
    p[4] = uint8_t(fill - 1);
    if (fill > 1) p[5] = 0;
    memcpy(&p[4 + fill], payload.data(), payload.size());
  }
  return p;
}

std::vector<uint8_t> pes(uint8_t sid, int hdr_data, const std::vector<uint8_t>& es) {
  // The packet length is left 0, meaning unspecified, so the demuxer can't take the end from it.
  // The audio starts at byte 9 + hdr_data, which is 14 for a header data length of 5.
  std::vector<uint8_t> v = {0, 0, 1, sid, 0, 0, 0x80, 0x80, uint8_t(hdr_data)};
  v.insert(v.end(), size_t(hdr_data), 0x21);
  v.insert(v.end(), es.begin(), es.end());
  return v;
}

std::vector<uint8_t> feed(TsDemux* d, const std::vector<uint8_t>& in, size_t step) {
  // A chunk can complete a packet begun in earlier chunks, so the output may exceed the input.
  // With a step of 1, the last byte of a packet can release up to 184 bytes.
  std::vector<uint8_t> out, buf(step + 184);
  for (size_t i = 0; i < in.size(); i += step) {
    const size_t n = std::min(step, in.size() - i);
    const size_t got = ts_feed(d, in.data() + i, n, buf.data());
    out.insert(out.end(), buf.begin(), buf.begin() + long(got));
  }
  return out;
}

TEST(Ts, AudioWithoutTablesAfterJunkAndErrors) {
  std::vector<uint8_t> es1(100, 0xA1), es2(184, 0xA2), es3(50, 0xA3);
  std::vector<uint8_t> in = {1, 2, 3, 0x11};  // junk before the first sync byte
  auto add = [&](const std::vector<uint8_t>& p) { in.insert(in.end(), p.begin(), p.end()); };
  add(packet(0x44, true, pes(0xE0, 0, std::vector<uint8_t>(50, 0xEE))));  // video PES: not audio
  add(packet(0x101, true, pes(0xC0, 5, es1)));
  add(packet(0x101, false, es2, 1, true));  // transport error: dropped
  // The same audio again with the next counter, so it must appear once in the output. The gap in
  // the counter left by the dropped packet must not cost this one too.
  add(packet(0x101, false, es2, 2));
  add(packet(0x44, false, std::vector<uint8_t>(184, 0xEE), 1));
  add(packet(0x101, true, pes(0xC0, 0, es3), 3));
  std::vector<uint8_t> want = es1;
  want.insert(want.end(), es2.begin(), es2.end());
  want.insert(want.end(), es3.begin(), es3.end());
  // A step of 1 splits each header, 187 moves the cut by one byte per packet, and 1000 brings
  // several packets in one call.
  for (size_t step : {size_t(1), size_t(187), size_t(188), size_t(1000)}) {
    TsDemux d;
    ts_init(&d);
    EXPECT_EQ(feed(&d, in, step), want) << step;
    EXPECT_EQ(d.audio_pid, 0x101);
    EXPECT_EQ(d.kind, TS_KIND_UNKNOWN);
  }
}

TEST(Ts, PesHeaderReachingIntoTheNextPacketIsSkipped) {
  // A header data length of 180 puts the audio 1 + 9 + 180 - 184 = 6 bytes into the next packet.
  std::vector<uint8_t> first = pes(0xC0, 180, {});
  // The whole header is 9 + 180 = 189 bytes and this packet carries 180 of them, so 9 bytes are
  // left for the next packet.
  first.resize(184 - 4, 0x21);  // the header fills this packet from byte 8 on
  std::vector<uint8_t> in = packet(0x100, true, first);
  std::vector<uint8_t> next(184, 0x21);
  // From byte 9 on each byte holds its own index, so the first byte of the output tells where the
  // demuxer began to copy.
  for (size_t i = 0; i < 184; i++) next[i] = i < 9 ? 0x21 : uint8_t(i);
  std::vector<uint8_t> p2 = packet(0x100, false, next, 1);
  in.insert(in.end(), p2.begin(), p2.end());
  TsDemux d;
  ts_init(&d);
  const std::vector<uint8_t> got = feed(&d, in, 4096);
  ASSERT_EQ(got.size(), 184u - 9);
  EXPECT_EQ(got.front(), 9);
}

// A transport stream from ffmpeg and ffmpeg's own copy of its audio.
struct FfmpegTs {
  std::string ts, audio;
};

bool make_ts(const std::string& name, const std::vector<std::string>& codec, const char* fmt, FfmpegTs* out) {
  const std::string d = kvt::tmpdir("ts_" + name);
  std::vector<std::string> a = {"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                "sine=frequency=440:duration=6:sample_rate=44100", "-f", "lavfi", "-i",
                                "testsrc=size=64x48:rate=5:duration=6"};
  a.insert(a.end(), codec.begin(), codec.end());
  a.insert(a.end(), {"-c:v", "mpeg2video", "-f", "mpegts", d + "/x.ts"});
  if (kvt::run(a) != 0) return false;
  // The audio is copied and not encoded again, so its bytes can be compared one for one with the
  // demuxer's output.
  if (kvt::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", d + "/x.ts", "-map", "0:a", "-c", "copy", "-f",
                fmt, d + "/x.out"}) != 0)
    return false;
  return kvt::read_file(d + "/x.ts", out->ts) && kvt::read_file(d + "/x.out", out->audio);
}

std::string demux(const std::string& ts, size_t step, TsDemux* d) {
  ts_init(d);
  std::vector<uint8_t> in(ts.begin(), ts.end());
  const std::vector<uint8_t> out = feed(d, in, step);
  return std::string(out.begin(), out.end());
}

TEST(Ts, AacEqualsFfmpegsCopy) {
  FfmpegTs f;
  ASSERT_TRUE(make_ts("aac", {"-c:a", "aac", "-b:a", "96k"}, "adts", &f));
  // Two empty strings would compare equal, so a minimum size is required first.
  ASSERT_GT(f.audio.size(), 10000u);
  for (size_t step : {size_t(8192), size_t(1), size_t(1000)}) {
    TsDemux d;
    EXPECT_TRUE(demux(f.ts, step, &d) == f.audio) << step;
    EXPECT_EQ(d.kind, TS_KIND_AAC);
  }
}

TEST(Ts, Mp3EqualsFfmpegsCopy) {
  FfmpegTs f;
  // The data format writes the bare MP3 frames, without the tags and info frame that ffmpeg's mp3
  // format may add.
  ASSERT_TRUE(make_ts("mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}, "data", &f));
  ASSERT_GT(f.audio.size(), 10000u);
  TsDemux d;
  EXPECT_TRUE(demux(f.ts, 8192, &d) == f.audio);
  EXPECT_EQ(d.kind, TS_KIND_MPEG);
}

}  // namespace
