// H.264 decoding against ffmpeg: streams made at test time by libx264, demuxed by our MP4 reader, and every
// output picture's cropped planes hashed and compared with ffmpeg's framemd5, picture for picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/kvtest.h"
#include "tests/video/video_test.h"
#include "video/h264.h"
#include "video/h264_int.h"
#include "video/h264tab.h"
#include "video/mp4.h"

namespace {

// Puts the decoder through two kinds of stream: clips read from an MP4 file as the encoder wrote
// them, and Annex B streams that are parsed, altered in their headers or slices and given in the
// altered form to both decoders. Where a case names a feature, ffmpeg's header trace or x264's
// options text must show it, so the case cannot pass on a stream without it. The code tables, the
// bit reader, the refusal texts and the CABAC context coverage have tests of their own. Tests that
// run ffmpeg ask env() first and skip when the tools are absent.
struct Env {
  std::string dir;
  bool tools = false;
};

// The empty dir marks the first call, so the temporary directory is made and the tools are looked
// up once. tools needs both ffmpeg and ffprobe.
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
  // The arguments follow -i, so ffmpeg takes them as output options, and -y lets a name be used
  // again. An empty string means that the encoder failed; callers test for it.
  std::string out = env().dir + "/" + name + ".mp4";
  std::vector<std::string> cmd = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", src};
  cmd.insert(cmd.end(), args.begin(), args.end());
  cmd.push_back(out);
  if (kvt::run(cmd) != 0) return "";
  return out;
}

std::vector<std::string> reference(const std::string& file) {
  std::string out;
  // passthrough stops ffmpeg from repeating or dropping pictures to keep a constant rate, so there
  // is one hash for each picture it outputs.
  kvt::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-i", file, "-fps_mode", "passthrough", "-pix_fmt",
            "yuv420p", "-f", "framemd5", "-"},
           &out);
  return vidt::framemd5_hashes(out);
}

// Hashes Y, then Cb, then Cr without the stride padding, which is the byte order of ffmpeg's
// yuv420p pictures. Chroma sizes round up: a width of 5 has 3 chroma samples.
std::string frame_md5(const H264Frame& f) {
  vidt::Md5 m;
  for (int y = 0; y < f.height; y++) m.add(f.y + (size_t)y * f.ystride, (size_t)f.width);
  int cw = (f.width + 1) / 2, ch = (f.height + 1) / 2;
  for (int y = 0; y < ch; y++) m.add(f.cb + (size_t)y * f.cstride, (size_t)cw);
  for (int y = 0; y < ch; y++) m.add(f.cr + (size_t)y * f.cstride, (size_t)cw);
  return m.hex();
}

// info holds the text of the first error or, when errors is 0, what the decoder says of the stream
// at the end. opened stays false when the input or its configuration gave no decoder.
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
  // Pictures held back for reordering come out only after the flush; without it the last ones
  // would be missing from the list.
  h264_flush(d);
  while (h264_frame(d, &f)) r.md5.push_back(frame_md5(f));
  if (!r.errors) r.info = h264_info(d);
  h264_close(d);
  mp4_free(t);
  return r;
}

// Uses EXPECT and plain returns because ASSERT cannot stand in a function that returns a value.
// Gives back the file, or an empty string if encoding failed, so that the caller can go on to
// expect_proof().
std::string expect_matches(const std::string& name, const std::string& src, std::vector<std::string> args) {
  std::string f = make_clip(name, src, args);
  EXPECT_FALSE(f.empty()) << name;
  if (f.empty()) return f;
  std::vector<std::string> want = reference(f);
  EXPECT_FALSE(want.empty());
  Decoded got = decode_file(f);
  EXPECT_TRUE(got.opened);
  EXPECT_EQ(got.errors, 0) << name << ": " << got.info;
  EXPECT_EQ(got.md5.size(), want.size()) << name;
  // Compares as far as both lists go, the sizes having been checked above, and stops at the first
  // difference: later pictures may be predicted from the wrong one and would only repeat the
  // report.
  for (size_t i = 0; i < want.size() && i < got.md5.size(); i++)
    if (got.md5[i] != want[i]) {
      ADD_FAILURE() << name << ": picture " << i << " differs";
      break;
    }
  return f;
}


std::vector<std::string> baseline(const std::string& params, const std::string& dur = "1.2") {
  return {"-t", dur, "-c:v", "libx264", "-profile:v", "baseline", "-x264-params", "cabac=0:bframes=0:" + params};
}

// name is both the clip's file name and the end of the test's name, so it must be unique and use
// only letters, digits and underscores.
struct Case {
  const char* name;
  const char* src;
  const char* params;
  const char* dur;
  // Proof that the stream has the feature: fields of the headers as ffmpeg's trace_headers reads them
  // ("name=value"), and settings in x264's own options text inside the stream.
  std::vector<std::string> trace;
  std::vector<std::string> x264;
};

// Some proofs follow from the picture size. 320x240 is 20x15 macroblocks, so first_mb_in_slice=220
// is the start of row 11, where a slice begins only if the picture is split. For "cropped", 27
// macroblocks are 432 columns and an offset of 3 removes 2 * 3 of them in 4:2:0, leaving 426.
const Case kCases[] = {
    {"ref1", "testsrc2=size=320x240:rate=25", "ref=1:keyint=12", "1.2", {"max_num_ref_frames=1", "idr_pic_id=1"}, {"ref=1"}},
    {"ref16", "testsrc2=size=320x240:rate=25", "ref=16", "1.2", {"max_num_ref_frames=16"}, {"ref=16"}},
    {"slices4", "testsrc2=size=320x240:rate=25", "slices=4", "0.8", {"first_mb_in_slice=220"}, {"slices=4"}},
    {"partitions", "testsrc2=size=320x240:rate=25", "partitions=all:subme=9", "0.8", {}, {"analyse=0x1:0x131"}},
    {"intra_refresh", "testsrc2=size=320x240:rate=25", "constrained-intra=1:intra-refresh=1:keyint=10", "1.2",
     {"constrained_intra_pred_flag=1"}, {"constrained_intra=1", "intra_refresh=1"}},
    {"deblock_m3p3", "testsrc2=size=320x240:rate=25", "deblock=-3,3", "0.8",
     {"slice_alpha_c0_offset_div2=-3", "slice_beta_offset_div2=3"}, {"deblock=1:-3:3"}},
    {"deblock_off", "testsrc2=size=320x240:rate=25", "no-deblock=1", "0.8", {"disable_deblocking_filter_idc=1"},
     {"deblock=0:0:0"}},
    {"aq2", "testsrc2=size=320x240:rate=25", "aq-mode=2", "0.8", {}, {"aq=2:1.00"}},
    {"leaving", "testsrc2=size=320x240:rate=25,scroll=h=0.031:v=-0.023", "me=umh:merange=64", "0.8", {},
     {"me=umh", "me_range=64"}},
    {"cropped", "testsrc2=size=427x241:rate=25", "ref=3", "0.6", {"frame_cropping_flag=1", "frame_crop_right_offset=3"},
     {}},
    {"qp_low", "testsrc2=size=176x144:rate=25", "qp=4", "0.3", {}, {"qp=4"}},
    {"qp_high", "testsrc2=size=176x144:rate=25", "qp=51", "0.6", {}, {"qp=51"}},
};

// "name=value" of every header field in ffmpeg's trace of the file.
std::vector<std::string> trace_fields(const std::string& file) {
  std::string out;
  // trace_headers logs to stderr at the default log level, hence the 2>&1 through a shell and no
  // -loglevel here. -c copy passes the stream on without encoding it again. The path stands in
  // single quotes, so it must not contain one.
  kvt::run({"sh", "-c", "ffmpeg -nostdin -hide_banner -i '" + file + "' -c copy -bsf:v trace_headers -f null - 2>&1"}, &out);
  std::vector<std::string> v;
  size_t at = 0;
  while (at < out.size()) {
    size_t e = out.find('\n', at);
    if (e == std::string::npos) e = out.size();
    std::string line = out.substr(at, e - at);
    at = e + 1;
    size_t b = line.find("] ");
    size_t eq = line.rfind(" = ");
    // A field line has the form "[trace_headers @ ...] 8  name  bits = value". Headings have no "
    // = " and other log lines have another prefix, so both are passed over.
    if (line.rfind("[trace_headers", 0) != 0 || b == std::string::npos || eq == std::string::npos) continue;
    char name[128];
    int pos;
    // Position and name are read from behind the prefix; 127 characters and the terminator fill
    // name exactly. The value is what follows the last " = ".
    if (sscanf(line.c_str() + b + 2, "%d %127s", &pos, name) != 2) continue;
    v.push_back(std::string(name) + "=" + line.substr(eq + 3));
  }
  return v;
}

void expect_proof(const std::string& file, const std::vector<std::string>& trace, const std::vector<std::string>& x264) {
  if (!trace.empty()) {
    std::vector<std::string> have = trace_fields(file);
    for (const std::string& t : trace)
      EXPECT_NE(std::find(have.begin(), have.end(), t), have.end()) << file << ": no " << t;
  }
  if (!x264.empty()) {
    std::string data;
    ASSERT_TRUE(kvt::read_file(file, data));
    size_t o = data.find("options: ");
    ASSERT_NE(o, std::string::npos);
    // x264 writes its settings into the stream as text ended by a zero byte; 9 is the length of
    // "options: ". The spaces put round the text and round each setting keep "ref=1" from matching
    // inside "ref=16".
    std::string opts = " " + data.substr(o + 9, data.find('\0', o) - o - 9) + " ";
    for (const std::string& t : x264) EXPECT_NE(opts.find(" " + t + " "), std::string::npos) << file << ": no " << t;
  }
}

class Stream : public ::testing::TestWithParam<Case> {};

TEST_P(Stream, MatchesFfmpegPictureForPicture) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  const Case& c = GetParam();
  std::string f = expect_matches(c.name, c.src, baseline(c.params, c.dur));
  if (!f.empty()) expect_proof(f, c.trace, c.x264);
}

INSTANTIATE_TEST_SUITE_P(Baseline, Stream, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// 119 + 1 and 67 + 1 macroblocks are 1920x1088. One more macroblock row, 1920x1104, is refused in
// RefusesWhatItDoesNotDecode.
TEST(H264, LargestPictureDecodes) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  std::string f = expect_matches("hd", "testsrc2=size=1920x1088:rate=25", baseline("keyint=3", "0.2"));
  if (!f.empty()) expect_proof(f, {"pic_width_in_mbs_minus1=119", "pic_height_in_map_units_minus1=67"}, {});
}

}  // namespace

namespace {

// Writes bit strings into a byte buffer followed by zero bytes, as the RBSP reader expects.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint64_t n = 0;
  // Appends the low len bits of v, highest first, so put(1, 3) writes 001. A new byte starts as 0,
  // so only the 1 bits have to be set.
  void put(uint32_t v, int len) {
    for (int i = len - 1; i >= 0; i--) {
      if (n / 8 >= bytes.size()) bytes.push_back(0);
      if ((v >> i) & 1) bytes[n / 8] |= (uint8_t)(0x80 >> (n % 8));
      n++;
    }
  }
  // The reader points into bytes, so this writer must outlive it and take no more bits that could
  // move the buffer. The written bit count n goes in as the end, which leaves the 24 added bytes
  // outside the data.
  H264Bits reader() {
    bytes.resize(bytes.size() + 24, 0);
    return H264Bits{bytes.data(), 0, n, n};
  }
};

struct CodeList {
  std::string name;
  const H264Vlc* vlc;
  std::vector<std::pair<int, int>> codes;  // (length, bits)
  std::vector<int> values;
};

// Puts the length and bits tables into flat lists beside the lookup tables to be tested. A length
// of 0 marks a place without a code.
std::vector<CodeList> code_lists() {
  EXPECT_TRUE(h264_tables_init());
  const H264Tables* t = g_h264_tab;
  std::vector<CodeList> out;
  for (int k = 0; k < 4; k++) {
    CodeList c{"coeff_token " + std::to_string(k), &t->coeff_token[k], {}, {}};
    for (int tc = 0; tc <= 16; tc++)
      for (int t1 = 0; t1 < 4; t1++)
        if (h264_coeff_token_len[k][tc][t1]) {
          c.codes.push_back({h264_coeff_token_len[k][tc][t1], h264_coeff_token_bits[k][tc][t1]});
          // The two counts are packed as the lookup table returns them: 5 coefficients with 3
          // trailing ones give 5 * 4 + 3 = 23.
          c.values.push_back(tc * 4 + t1);
        }
    out.push_back(c);
  }
  for (int k = 0; k < 15; k++) {
    CodeList c{"total_zeros " + std::to_string(k + 1), &t->tz[k], {}, {}};
    for (int z = 0; z < 16; z++)
      if (h264_tz_len[k][z]) c.codes.push_back({h264_tz_len[k][z], h264_tz_bits[k][z]}), c.values.push_back(z);
    out.push_back(c);
  }
  for (int k = 0; k < 3; k++) {
    CodeList c{"total_zeros chroma DC " + std::to_string(k + 1), &t->tzc[k], {}, {}};
    for (int z = 0; z < 4; z++)
      if (h264_tzc_len[k][z]) c.codes.push_back({h264_tzc_len[k][z], h264_tzc_bits[k][z]}), c.values.push_back(z);
    out.push_back(c);
  }
  for (int k = 0; k < 7; k++) {
    CodeList c{"run_before " + std::to_string(k + 1), &t->rb[k], {}, {}};
    for (int r = 0; r < 15; r++)
      if (h264_rb_len[k][r]) c.codes.push_back({h264_rb_len[k][r], h264_rb_bits[k][r]}), c.values.push_back(r);
    out.push_back(c);
  }
  return out;
}

TEST(H264Tables, EveryCodeDecodesToItsValueAndListsArePrefixFree) {
  int total = 0;
  for (const CodeList& c : code_lists()) {
    ASSERT_FALSE(c.codes.empty()) << c.name;
    for (size_t i = 0; i < c.codes.size(); i++) {
      for (size_t j = 0; j < c.codes.size(); j++) {
        if (i == j) continue;
        int li = c.codes[i].first, lj = c.codes[j].first;
        // Only a code at least as long as code i can begin with it. Equal lengths are compared
        // too, which catches two identical codes.
        if (li > lj) continue;
        EXPECT_NE(c.codes[j].second >> (lj - li), c.codes[i].second)
            << c.name << ": code " << i << " is a prefix of code " << j;
      }
      // Followed by ones and by zeros: the reader must stop after the code either way.
      for (uint32_t pad : {0u, 0xffffu}) {
        BitWriter w;
        w.put((uint32_t)c.codes[i].second, c.codes[i].first);
        w.put(pad, 16);
        H264Bits b = w.reader();
        EXPECT_EQ(h264_vlc_get(&b, c.vlc), c.values[i]) << c.name << " code " << i;
        EXPECT_EQ(b.pos, (uint64_t)c.codes[i].first) << c.name << " code " << i;
      }
      total++;
    }
  }
  // coeff_token has 1 + 2 + 3 + 14 * 4 = 62 codes in each of three tables and 14 for chroma DC;
  // total_zeros has 16 + 15 + ... + 2 = 135, and 4 + 3 + 2 = 9 for chroma DC; run_before has 42.
  EXPECT_EQ(total, 62 * 3 + 14 + 135 + 9 + 42);  // every entry of Tables 9-5 (nC below 8 and -1), 9-7 to 9-10
}

TEST(H264Tables, MappingsArePermutations) {
  std::vector<int> seen(64, 0);
  // The value 1 marks numbers met in the intra table and 2 those in the inter table. With 48
  // entries for 48 numbers, a 3 everywhere means that each table has every number exactly once.
  for (int i = 0; i < 48; i++) seen[h264_cbp_intra[i]] |= 1, seen[h264_cbp_inter[i]] |= 2;
  for (int v = 0; v < 48; v++) EXPECT_EQ(seen[v], 3) << v;
  std::vector<int> z4(16, 0), z8(64, 0);
  for (int i = 0; i < 16; i++) z4[h264_zz4[i]]++;
  for (int i = 0; i < 64; i++) z8[h264_zz8[i]]++;
  for (int v : z4) EXPECT_EQ(v, 1);
  for (int v : z8) EXPECT_EQ(v, 1);
  for (int b = 0; b < 16; b++) EXPECT_EQ(h264_zidx[h264_blky[b]][h264_blkx[b]], b);
  EXPECT_EQ(h264_qpc[29], 29);
  EXPECT_EQ(h264_qpc[51], 39);
}

// An Exp-Golomb code has as many zeros in front as bits after its first 1, and its value is one
// less than the number they spell: 00111 is 7 - 1 = 6. The odd codeNum 3 read as signed is +(3 +
// 1) / 2 = 2.
TEST(H264Bits, ExpGolombAndReadsPastTheEnd) {
  BitWriter w;
  w.put(1, 1);         // ue 0
  w.put(0b010, 3);     // ue 1
  w.put(0b00111, 5);   // ue 6
  w.put(0b00100, 5);   // codeNum 3: se 2
  H264Bits b = w.reader();
  EXPECT_EQ(h264_ue(&b), 0u);
  EXPECT_EQ(h264_ue(&b), 1u);
  EXPECT_EQ(h264_ue(&b), 6u);
  EXPECT_EQ(h264_se(&b), 2);  // codeNum 3
  EXPECT_FALSE(h264_more(&b));
  // Past the end every bit is 0 and a code of 31 or more zeros reads as 0.
  EXPECT_EQ(h264_u(&b, 32), 0u);
  EXPECT_EQ(h264_ue(&b), 0u);
}

// Streams the decoder must refuse, with the text it gives.
struct Refusal {
  const char* name;
  std::vector<std::string> args;
  const char* text;
};

// The refusal comes while decoding, not from h264_open(), so opened must be true and no picture
// may come out, not even at the flush.
TEST(H264, RefusesWhatItDoesNotDecode) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  const char* src = "testsrc2=size=176x144:rate=25";
  // Lossless x264 output is still 4:2:0 with 8 bits, so its text names an ordinary format; it is
  // the profile that differs.
  std::vector<Refusal> cases = {
      {"too_big", {"-t", "0.08", "-c:v", "libx264", "-profile:v", "baseline", "-vf", "scale=1920:1104"},
       "obraz za duzy (1920x1104)"},
      {"interlaced", {"-t", "0.2", "-c:v", "libx264", "-x264-params", "cabac=0:bframes=0:interlaced=1"},
       "wideo z przeplotem nieobslugiwane"},
      {"fake_interlaced", {"-t", "0.2", "-c:v", "libx264", "-x264-params", "cabac=0:bframes=0:fake-interlaced=1"},
       "wideo z przeplotem nieobslugiwane"},
      {"yuv444", {"-t", "0.2", "-pix_fmt", "yuv444p", "-c:v", "libx264"}, "format nieobslugiwany (chroma 3, 8 bit)"},
      {"yuv420p10", {"-t", "0.2", "-pix_fmt", "yuv420p10le", "-c:v", "libx264"},
       "format nieobslugiwany (chroma 1, 10 bit)"},
      {"lossless", {"-t", "0.2", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-qp", "0"},
       "format nieobslugiwany (chroma 1, 8 bit)"},
  };
  for (const Refusal& r : cases) {
    std::string f = make_clip(r.name, src, r.args);
    ASSERT_FALSE(f.empty()) << r.name;
    Decoded got = decode_file(f);
    ASSERT_TRUE(got.opened) << r.name;
    EXPECT_GT(got.errors, 0) << r.name;
    EXPECT_EQ(got.info, r.text) << r.name;
    EXPECT_TRUE(got.md5.empty()) << r.name;
  }
}

}  // namespace

#include "support/h264_rewrite.h"

namespace {

namespace rw = kvt::h264rw;

// A libx264 stream as Annex B, Baseline (CAVLC) or Main (CABAC): no IDR after the first and, unless the
// parameters ask for B pictures, one reference and every picture a reference.
bool base_stream(const std::string& name, const std::string& params, rw::Stream* s, bool main = false) {
  std::string f = env().dir + "/" + name + ".h264";
  // With keyint=1000 and no scene cuts, the 25 pictures have a single IDR. params come last, so
  // bframes=2 from a caller wins over the bframes=0 here.
  std::string p = main ? "bframes=0:keyint=1000:scenecut=0:" : "cabac=0:bframes=0:keyint=1000:scenecut=0:";
  if (kvt::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                "testsrc2=size=176x144:rate=25", "-t", "1", "-c:v", "libx264", "-profile:v", main ? "main" : "baseline",
                "-x264-params", p + params, "-f", "h264", f}) != 0)
    return false;
  std::string data;
  return kvt::read_file(f, data) && rw::parse(data, s);
}

// Does the work of decode_file() for a stream in memory. The parameter sets reach the decoder
// through the record from avcc(), so changes to s.sps and s.pps count from h264_open() on.
Decoded decode_stream(const rw::Stream& s) {
  Decoded r;
  std::vector<uint8_t> cfg = rw::avcc(s);
  H264Decoder* d = h264_open(cfg.data(), (int)cfg.size());
  if (!d) return r;
  r.opened = true;
  H264Frame f;
  for (const std::vector<uint8_t>& smp : rw::samples(s)) {
    if (h264_decode(d, smp.data(), (int)smp.size()) < 0) {
      r.errors++;
      if (r.info.empty()) r.info = h264_info(d);
    }
    while (h264_frame(d, &f)) r.md5.push_back(frame_md5(f));
  }
  h264_flush(d);
  while (h264_frame(d, &f)) r.md5.push_back(frame_md5(f));
  if (!r.errors) r.info = h264_info(d);
  h264_close(d);
  return r;
}

// Decodes the rewritten stream here and with ffmpeg; returns the file for further proof.
std::string expect_same(const std::string& name, const rw::Stream& s) {
  // The ".rw" keeps the altered stream apart from the encoder's own file, as some tests use one
  // name for both.
  std::string f = env().dir + "/" + name + ".rw.h264";
  EXPECT_TRUE(kvt::write_file(f, rw::annexb(s)));
  std::vector<std::string> want = reference(f);
  EXPECT_FALSE(want.empty()) << name;
  Decoded got = decode_stream(s);
  EXPECT_TRUE(got.opened) << name;
  EXPECT_EQ(got.errors, 0) << name << ": " << got.info;
  EXPECT_EQ(got.md5.size(), want.size()) << name;
  for (size_t i = 0; i < want.size() && i < got.md5.size(); i++)
    if (got.md5[i] != want[i]) {
      ADD_FAILURE() << name << ": picture " << i << " differs";
      break;
    }
  return f;
}

template <class F>
void each_slice(rw::Stream& s, F f) {
  for (size_t a = 0; a < s.aus.size(); a++)
    for (rw::Unit& u : s.aus[a])
      if (u.slice) f((int)a, u);
}

void poc_type1(bool main) {
  for (int always_zero = 0; always_zero < 2; always_zero++) {
    rw::Stream s;
    ASSERT_TRUE(base_stream("poc1", "ref=1", &s, main));
    s.sps.poc_type = 1;
    s.sps.delta_pic_order_always_zero = always_zero;
    s.sps.offset_for_non_ref_pic = -1;
    // Without B pictures the order counts have to rise in decoding order. {1, 3} repeats with a
    // sum of 4 and gives 0, 1, 4, 5, 8; {2} gives 0, 2, 4, 6, 8, and the deltas below add 1 to
    // every third picture: 0, 3, 4, 6, 9.
    s.sps.offset_for_ref_frame = always_zero ? std::vector<int>{1, 3} : std::vector<int>{2};
    each_slice(s, [&](int a, rw::Unit& u) { u.sh.delta_poc[0] = a % 3 == 1 ? 1 : 0; });
    std::string f = expect_same(std::string(main ? "cabac_" : "") + (always_zero ? "poc1_zero" : "poc1"), s);
    expect_proof(f, {"pic_order_cnt_type=1"}, {});
  }
}

TEST(H264Rewritten, PictureOrderType1) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  poc_type1(false);
}

// One reference picture at a time is what the encoder used (always the previous picture at index 0); the
// marking below keeps that picture first in list 0 through every kind of memory operation, long-term
// references and list modifications, so the pictures stay those the encoder meant.
void memory_operations(bool main) {
  rw::Stream s;
  ASSERT_TRUE(base_stream("mmco", "ref=1", &s, main));
  ASSERT_GE(s.aus.size(), 12u);
  // Room for one picture besides the previous one, so that long-term and short-term references can
  // stand side by side.
  s.sps.max_num_ref_frames = 2;
  int max_frame_num = 1 << s.sps.log2_max_frame_num;
  each_slice(s, [&](int a, rw::Unit& u) {
    rw::Slice& h = u.sh;
    // Picture 5 carries operation 5, after which it counts as frame_num 0. Picture 6 therefore has
    // 6 - 5 = 1, and the count goes on from there.
    h.frame_num = (a < 6 ? a : a - 5) % max_frame_num;
    h.adaptive = 0;
    h.mmco.clear();
    // Each mmco entry is an operation and its operands; each mods entry is an idc and its value.
    // Differences of picture numbers are sent less 1, so {1, 1, 0} in picture 2 means 2 - 2 = 0,
    // the short-term picture 0.
    switch (a) {
      case 1:  // becomes long-term 0; picture 0 stays short-term
        h.adaptive = 1;
        // Operation 4 first allows long-term indexes up to 0, since there are none until then;
        // operation 6 gives this picture index 0.
        h.mmco = {{4, 1, 0}, {6, 0, 0}};
        break;
      case 2:  // list 0 starts [0 short, 1 long]: bring 1 to the front; then drop both
        h.mod_flag[0] = 1;
        h.mods[0] = {{2, 0}};
        h.adaptive = 1;
        h.mmco = {{1, 1, 0}, {2, 0, 0}};
        break;
      case 3:  // picture 2 becomes long-term 1
        h.adaptive = 1;
        // Index 1 has to be allowed by operation 4 before operation 3 can assign it. The picture
        // meant is 3 - (0 + 1) = 2.
        h.mmco = {{4, 2, 0}, {3, 0, 1}};
        break;
      case 4:  // list 0 [3 short, 2 long] already right; an explicit no-op modification; drop long-term 1
        h.mod_flag[0] = 1;
        h.mods[0] = {{0, 0}};
        h.adaptive = 1;
        h.mmco = {{2, 1, 0}};
        break;
      case 5:  // everything else goes; this picture restarts frame numbers and order counts
        h.adaptive = 1;
        h.mmco = {{5, 0, 0}};
        break;
      case 7:  // picture number wrapping upwards to the previous picture
        h.mod_flag[0] = 1;
        // idc 1 adds the value plus 1 and wraps. With 16 frame numbers, say, the current 2 gives 2
        // + 15 = 17, and 17 - 16 is 1, the number of picture 6.
        h.mods[0] = {{1, max_frame_num - 2}};
        break;
      default:
        break;
    }
  });
  std::string f = expect_same(main ? "cabac_mmco" : "mmco", s);
  expect_proof(f, {"memory_management_control_operation=5", "memory_management_control_operation=3",
                   "modification_of_pic_nums_idc=2", "modification_of_pic_nums_idc=1"},
               {});
}

TEST(H264Rewritten, LongTermReferencesMemoryOperationsAndListModification) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  memory_operations(false);
}

TEST(H264Rewritten, PcmPictures) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  // The later pictures keep their data and predict from the replaced first one. Whether they still
  // look right does not matter, as ffmpeg decodes the same stream.
  for (int mixed = 0; mixed < 2; mixed++) {
    rw::Stream s;
    ASSERT_TRUE(base_stream("pcm", "ref=1", &s));
    std::vector<rw::Unit>& au = s.aus[0];
    for (rw::Unit& u : au)
      if (u.slice) {
        u = rw::pcm_idr(s, u.sh, u.ref_idc, mixed);
        break;
      }
    expect_same(mixed ? "pcm_mixed" : "pcm", s);
  }
}

TEST(H264Rewritten, RedundantSlicesArePassedOver) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  rw::Stream s;
  ASSERT_TRUE(base_stream("redundant", "ref=1", &s));
  s.pps.redundant_pic_cnt_present = 1;
  // Each P picture gets a redundant copy carrying the next picture's slice data: decoding it would show.
  for (size_t a = 1; a + 1 < s.aus.size(); a++) {
    const rw::Unit* next = nullptr;
    for (const rw::Unit& u : s.aus[a + 1])
      if (u.slice) next = &u;
    // Collected apart, because adding to s.aus[a] while walking through it would invalidate the
    // iterators. The copies then go behind the primary slices, where the standard puts them.
    std::vector<rw::Unit> extra;
    for (const rw::Unit& u : s.aus[a])
      if (u.slice && next) {
        rw::Unit r = u;
        r.sh.redundant_pic_cnt = 1;
        r.sh.data = next->sh.data;
        extra.push_back(r);
      }
    s.aus[a].insert(s.aus[a].end(), extra.begin(), extra.end());
  }
  std::string f = expect_same("redundant", s);
  expect_proof(f, {"redundant_pic_cnt=1"}, {});
}

TEST(H264Rewritten, SliceGroupsAndSpSlicesAreRefused) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  rw::Stream s;
  ASSERT_TRUE(base_stream("fmo", "ref=1", &s));
  s.pps.num_slice_groups = 2;
  Decoded got = decode_stream(s);
  EXPECT_GT(got.errors, 0);
  EXPECT_TRUE(got.md5.empty());
  EXPECT_EQ(got.info, "FMO (grupy wycinkow) nieobslugiwane");

  s = rw::Stream();
  ASSERT_TRUE(base_stream("sp", "ref=1", &s));
  each_slice(s, [](int a, rw::Unit& u) {
    // Type 3 is SP. Picture 0 keeps its own type, so exactly one picture comes out.
    if (a > 0) u.sh.slice_type = 3;
  });
  got = decode_stream(s);
  EXPECT_GT(got.errors, 0);
  EXPECT_EQ(got.info, "wycinki SP/SI nieobslugiwane");
  EXPECT_EQ(got.md5.size(), 1u);  // the first picture, an I picture, decodes
}

}  // namespace

namespace {

TEST(H264Rewritten, EachSliceFiltersWithItsOwnSettings) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  rw::Stream s;
  ASSERT_TRUE(base_stream("dbf_slices", "ref=1:slices=4", &s));
  // One column for each of a picture's four slices: filtered in full, filtered but not across
  // slice edges (2), not filtered (1), filtered again. The offsets count in twos, so 3 means 6;
  // with idc 1 none are sent, hence the zeros.
  static const int idc[4] = {0, 2, 1, 0}, a[4] = {0, -2, 0, 3}, b[4] = {0, 3, 0, -1};
  for (auto& au : s.aus) {
    int k = 0;
    for (rw::Unit& u : au) {
      if (!u.slice) continue;
      u.sh.dbf_idc = idc[k % 4];
      u.sh.dbf_a = a[k % 4];
      u.sh.dbf_b = b[k % 4];
      k++;
    }
  }
  std::string f = expect_same("dbf_slices", s);
  expect_proof(f, {"disable_deblocking_filter_idc=2", "disable_deblocking_filter_idc=1", "slice_alpha_c0_offset_div2=3"},
               {});
}

TEST(H264Rewritten, NonReferencePicturesCanBeSkipped) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  rw::Stream s;
  ASSERT_TRUE(base_stream("nonref", "ref=1", &s));
  // The last picture is referenced by nothing: it may as well be a non-reference picture.
  for (rw::Unit& u : s.aus.back())
    if (u.slice) u.ref_idc = 0;
  expect_same("nonref", s);
  std::vector<uint8_t> cfg = rw::avcc(s);
  H264Decoder* d = h264_open(cfg.data(), (int)cfg.size());
  ASSERT_TRUE(d);
  h264_skip_nonref(d, 1);
  std::vector<std::vector<uint8_t>> smp = rw::samples(s);
  int pictures = 0;
  H264Frame f;
  for (size_t i = 0; i < smp.size(); i++) {
    EXPECT_GE(h264_decode(d, smp[i].data(), (int)smp[i].size()), 0);
    EXPECT_EQ(h264_skipped(d), i + 1 == smp.size() ? 1 : 0) << i;
    while (h264_frame(d, &f)) pictures++;
  }
  h264_flush(d);
  while (h264_frame(d, &f)) pictures++;
  EXPECT_EQ(pictures, (int)smp.size() - 1);
  h264_close(d);
}

TEST(H264, ConfigurationRecords) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  rw::Stream s;
  ASSERT_TRUE(base_stream("avcc", "ref=1", &s));
  std::vector<uint8_t> cfg = rw::avcc(s);
  // Six bytes end before the length of the sequence parameter set, which is in bytes 6 and 7.
  EXPECT_EQ(h264_open(cfg.data(), 6), nullptr);
  std::vector<uint8_t> v0 = cfg;
  // Byte 0 is the version of the record, which has to be 1.
  v0[0] = 0;
  EXPECT_EQ(h264_open(v0.data(), (int)v0.size()), nullptr);
  // A sequence parameter set alone: the decoder exists, its first slice fails.
  size_t sps_len = (size_t)cfg[6] << 8 | cfg[7];
  // The set starts at byte 8, after its two length bytes. The 0 put behind it is the number of
  // picture parameter sets, so the record is complete but has none.
  std::vector<uint8_t> only(cfg.begin(), cfg.begin() + 8 + (long)sps_len);
  only.push_back(0);
  H264Decoder* d = h264_open(only.data(), (int)only.size());
  ASSERT_TRUE(d);
  EXPECT_STREQ(h264_info(d), "H.264 profil 66 poziom 11, 176x144, progresywne");
  std::vector<std::vector<uint8_t>> smp = rw::samples(s);
  EXPECT_EQ(h264_decode(d, smp[0].data(), (int)smp[0].size()), -1);
  h264_close(d);
  // A length field of 0 ends the sample: the units before it are decoded, the picture ended.
  d = h264_open(cfg.data(), (int)cfg.size());
  ASSERT_TRUE(d);
  std::vector<uint8_t> cut = smp[0];
  // Four zero bytes are the empty length field. The two after them look like the start of an IDR
  // slice and could cause an error if they were read.
  cut.insert(cut.end(), {0, 0, 0, 0, 0x65, 0x88});
  EXPECT_EQ(h264_decode(d, cut.data(), (int)cut.size()), 1);
  H264Frame f;
  EXPECT_EQ(h264_frame(d, &f), 1);
  EXPECT_EQ(f.width, 176);
  EXPECT_EQ(f.height, 144);
  h264_close(d);
}

}  // namespace

namespace {

struct HiCase {
  const char* name;
  const char* profile;
  const char* src;
  const char* params;
  const char* dur;
  std::vector<std::string> trace;
  std::vector<std::string> x264;
};

const char* kSrc = "testsrc2=size=320x240:rate=25";

// These clips use CABAC unless a case sets cabac=0. slice_type 6 is a B slice, weighted_bipred_idc
// 2 means implicit weights, and b_pyramid 1 is strict and 2 normal. The fade changes the
// brightness from picture to picture, which gives weighted P prediction something to do.
const HiCase kHiCases[] = {
    {"cabac_p", "main", kSrc, "bframes=0", "0.8", {"entropy_coding_mode_flag=1"}, {"cabac=1", "bframes=0"}},
    {"b1", "main", kSrc, "bframes=1:b-pyramid=none", "1.2", {"slice_type=6"}, {"bframes=1"}},
    {"b3_normal", "main", kSrc, "bframes=3:b-pyramid=normal", "1.2", {}, {"bframes=3", "b_pyramid=2"}},
    {"b3_strict", "main", kSrc, "bframes=3:b-pyramid=strict", "1.2", {}, {"b_pyramid=1"}},
    {"b16", "main", kSrc, "bframes=16:b-pyramid=none:b-adapt=0", "1.6", {}, {"bframes=16"}},
    {"direct_spatial", "main", kSrc, "bframes=3:direct=spatial", "1.2", {"direct_spatial_mv_pred_flag=1"}, {"direct=1"}},
    {"direct_temporal", "main", kSrc, "bframes=3:direct=temporal", "1.2", {"direct_spatial_mv_pred_flag=0"}, {"direct=2"}},
    {"direct_auto", "main", kSrc, "bframes=3:direct=auto", "1.2", {}, {"direct=3"}},
    {"weightb", "main", kSrc, "bframes=3:weightb=1", "1.2", {"weighted_bipred_idc=2"}, {"weightb=1"}},
    {"weightp1", "main", "testsrc2=size=320x240:rate=25,fade=in:0:20", "weightp=1:bframes=2", "1.2",
     {"weighted_pred_flag=1"}, {"weightp=1"}},
    {"weightp2", "main", "testsrc2=size=320x240:rate=25,fade=in:0:20", "weightp=2:bframes=2", "1.2",
     {"weighted_pred_flag=1", "ref_pic_list_modification_flag_l0=1"}, {"weightp=2"}},
    {"high_8x8", "high", kSrc, "8x8dct=1:partitions=all", "1.2", {"transform_8x8_mode_flag=1"}, {"8x8dct=1"}},
    {"high_cavlc_8x8", "high", kSrc, "cabac=0:8x8dct=1:partitions=all:bframes=2", "1.2", {"transform_8x8_mode_flag=1"},
     {"cabac=0", "8x8dct=1"}},
    {"cqm_jvt", "high", kSrc, "cqm=jvt:bframes=2", "0.8", {"pic_scaling_matrix_present_flag=1"}, {"cqm=1"}},
    {"idc0", "main", kSrc, "cabac-idc=0:bframes=2", "0.8", {"cabac_init_idc=0"}, {}},
    {"idc1", "main", kSrc, "cabac-idc=1:bframes=2", "0.8", {"cabac_init_idc=1"}, {}},
    {"idc2", "main", kSrc, "cabac-idc=2:bframes=2", "0.8", {"cabac_init_idc=2"}, {}},
    {"aq2_slices", "high", kSrc, "aq-mode=2:slices=4:bframes=3", "0.8", {"first_mb_in_slice=220"}, {"aq=2:1.00"}},
    {"open_gop", "high", kSrc, "open-gop=1:keyint=12:bframes=3", "1.6", {}, {"open_gop=1"}},
    {"deblock_hi", "high", kSrc, "deblock=-2,1:bframes=2", "0.8", {"slice_alpha_c0_offset_div2=-2"}, {"deblock=1:-2:1"}},
    {"hd_ref16", "high", "testsrc2=size=1920x1088:rate=25", "ref=16:bframes=2:keyint=4", "0.28",
     {"max_num_ref_frames=16", "pic_height_in_map_units_minus1=67"}, {"ref=16"}},
    {"leaving_hi", "high", "testsrc2=size=320x240:rate=25,scroll=h=0.031:v=-0.023", "me=umh:merange=64:bframes=3", "1.2",
     {}, {"me=umh"}},
};

class HiStream : public ::testing::TestWithParam<HiCase> {};

TEST_P(HiStream, MatchesFfmpegPictureForPicture) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  const HiCase& c = GetParam();
  std::string f = expect_matches(c.name, c.src,
                                 {"-t", c.dur, "-c:v", "libx264", "-profile:v", c.profile, "-x264-params", c.params});
  if (!f.empty()) expect_proof(f, c.trace, c.x264);
}

INSTANTIATE_TEST_SUITE_P(MainHigh, HiStream, ::testing::ValuesIn(kHiCases),
                         [](const ::testing::TestParamInfo<HiCase>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

TEST(H264High, ScalingMatricesFromAFile) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  // Eight non-flat lists; the values only need to differ from each other and from the defaults.
  std::string cqm;
  const char* names[8] = {"INTRA4X4_LUMA", "INTRA4X4_CHROMAU", "INTRA4X4_CHROMAV", "INTER4X4_LUMA",
                          "INTER4X4_CHROMAU", "INTER4X4_CHROMAV", "INTRA8X8_LUMA", "INTER8X8_LUMA"};
  for (int l = 0; l < 8; l++) {
    int n = l < 6 ? 16 : 64;
    cqm += std::string(names[l]) + " =\n";
    // The values lie between 6 and 45, so none is 0, which a scaling list cannot hold. List 0
    // begins 6, 9, 12 and list 1 begins 11, 15, 19.
    for (int i = 0; i < n; i++) cqm += std::to_string(6 + (i * (l + 3) + l * 5) % 40) + (i + 1 < n ? "," : "\n");
  }
  std::string file = env().dir + "/lists.cqm";
  ASSERT_TRUE(kvt::write_file(file, cqm));
  // x264 separates its parameters with colons, so the path must not contain one.
  std::string f = expect_matches("cqmfile", kSrc,
                                 {"-t", "0.8", "-c:v", "libx264", "-profile:v", "high", "-x264-params",
                                  "bframes=2:8x8dct=1:cqmfile=" + file});
  // x264 sends the Cr lists as copies of the Cb ones (absent, filled from the list before).
  if (!f.empty())
    expect_proof(f,
                 {"pic_scaling_list_present_flag[0]=1", "pic_scaling_list_present_flag[1]=1",
                  "pic_scaling_list_present_flag[2]=0", "pic_scaling_list_present_flag[3]=1",
                  "pic_scaling_list_present_flag[4]=1", "pic_scaling_list_present_flag[6]=1",
                  "pic_scaling_list_present_flag[7]=1"},
                 {"cqm=2"});
}

TEST(H264High, SkippingNonReferencePicturesMatchesFfmpeg) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  std::string f = make_clip("noref", kSrc, {"-t", "2", "-c:v", "libx264", "-profile:v", "main", "-x264-params",
                                            "bframes=3:b-pyramid=none"});
  ASSERT_FALSE(f.empty());
  std::string out;
  kvt::run({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-skip_frame", "noref", "-i", f, "-fps_mode",
            "passthrough", "-pix_fmt", "yuv420p", "-f", "framemd5", "-"},
           &out);
  std::vector<std::string> want = vidt::framemd5_hashes(out);
  std::string data;
  ASSERT_TRUE(kvt::read_file(f, data));
  const uint8_t* buf = (const uint8_t*)data.data();
  Mp4Track t[2];
  ASSERT_TRUE(mp4_parse(buf, (int64_t)data.size(), t));
  H264Decoder* d = h264_open(t[0].config, (int)t[0].config_len);
  ASSERT_TRUE(d);
  h264_skip_nonref(d, 1);
  std::vector<std::string> got;
  int skipped = 0;
  H264Frame fr;
  for (int64_t i = 0; i < t[0].count; i++) {
    EXPECT_GE(h264_decode(d, buf + t[0].samples[i].offset, (int)t[0].samples[i].size), 0);
    skipped += h264_skipped(d);
    while (h264_frame(d, &fr)) got.push_back(frame_md5(fr));
  }
  h264_flush(d);
  while (h264_frame(d, &fr)) got.push_back(frame_md5(fr));
  h264_close(d);
  EXPECT_GT(skipped, 0);
  // Each sample holds one picture, which either comes out or is counted as skipped.
  EXPECT_EQ((int64_t)got.size() + skipped, t[0].count);
  EXPECT_EQ(got, want);
  mp4_free(t);
}

}  // namespace

namespace {

TEST(H264RewrittenCabac, PictureOrderType1) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  poc_type1(true);
}

TEST(H264RewrittenCabac, LongTermReferencesMemoryOperationsAndListModification) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  memory_operations(true);
}

TEST(H264RewrittenCabac, ExplicitBiPredictiveWeights) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  rw::Stream s;
  ASSERT_TRUE(base_stream("wbi", "bframes=2:b-pyramid=none:weightb=0:weightp=0:ref=2", &s, true));
  ASSERT_EQ(s.pps.weighted_bipred_idc, 0);
  // From here on every B slice needs a table in its header, or the bits after it would be misread.
  s.pps.weighted_bipred_idc = 1;
  int bslices = 0;
  each_slice(s, [&](int a, rw::Unit& u) {
    if (u.sh.slice_type % 5 != 1) return;
    std::vector<rw::Weight> l[2];
    for (int k = 0; k < 2; k++)
      for (int i = 0; i < u.sh.num_ref_idx[k]; i++) {
        rw::Weight w;
        w.luma = (a + i + k) % 3 != 0;
        // Over the denominator 2^5 = 32, 40 is 1.25 and 20 is 0.625, together a little below the
        // 2.0 of a plain average.
        w.lw = k ? 20 + i : 40 - 3 * i;
        w.lo = k ? 4 : -3 + i;
        w.chroma = k == 0 || a % 2;
        w.cw[0] = 30 - i, w.cw[1] = 36, w.co[0] = 2, w.co[1] = -1 - k;
        l[k].push_back(w);
      }
    u.sh.weights = rw::weight_table(5, 3, l[0], l[1]);
    bslices++;
  });
  ASSERT_GT(bslices, 0);
  std::string f = expect_same("wbi", s);
  expect_proof(f, {"weighted_bipred_idc=1", "luma_log2_weight_denom=5", "chroma_log2_weight_denom=3"}, {});
}

// The arithmetic encoder of H.264 (clause 9.3.4.2), enough for I_PCM macroblocks: their mb_type bins,
// the flush before the samples, the restart after them, and end_of_slice_flag.
struct CabacWriter {
  std::vector<bool> bits;
  // low holds the start of the interval and range its width, which renorm() brings back to 256 or
  // more after each bin.
  uint32_t low = 0, range = 510;
  // Counts bits that cannot be written yet because a carry may still flip them.
  int outstanding = 0;
  // The first bit put out is only the spare top bit of low and is dropped.
  bool first = true;
  uint8_t ctx[1024] = {};
  // Once a bit is known, the waiting ones are its opposite: with two outstanding, 1 writes 100 and
  // 0 writes 011.
  void put(int b) {
    if (first) {
      first = false;
    } else {
      bits.push_back(b);
    }
    for (; outstanding > 0; outstanding--) bits.push_back(!b);
  }
  // With low below 256 the next bit is surely 0, from 512 on surely 1. In between, 256 is taken
  // off and the bit is left open until put() settles it.
  void renorm() {
    while (range < 256) {
      if (low < 256) {
        put(0);
      } else if (low >= 512) {
        low -= 512;
        put(1);
      } else {
        low -= 256;
        outstanding++;
      }
      range <<= 1;
      low <<= 1;
    }
  }
  // Takes the share of the less probable symbol from the table by state and by bits 6 and 7 of
  // range: 510 >> 6 is 7, so column 3. At state 0 a less probable bin swaps the symbols before the
  // state moves on.
  void decision(int ci, int bin) {
    int p = ctx[ci] >> 1, mps = ctx[ci] & 1;
    uint32_t lps = h264_lps[p][(range >> 6) & 3];
    range -= lps;
    if (bin != mps) {
      low += range;
      range = lps;
      if (p == 0) mps = 1 - mps;
      p = h264_tlps[p];
    } else {
      p = h264_tmps[p];
    }
    ctx[ci] = (uint8_t)(p << 1 | mps);
    renorm();
  }
  // A range of 2 makes renorm() shift 7 times, which pushes out the bits still open in low. The
  // closing 1 serves as the stop bit when the slice ends here.
  void flush() {
    range = 2;
    renorm();
    put((low >> 9) & 1);
    bits.push_back((low >> 8) & 1);
    bits.push_back(1);
  }
  // Bin 1 owns the top 2 of the range whatever the contexts are, and ends the arithmetic code with
  // a flush.
  void terminate(int bin) {
    range -= 2;
    if (bin) {
      low += range;
      flush();
    } else {
      renorm();
    }
  }
  // Starts a new arithmetic code behind the samples. bits and ctx stay, since the contexts live on
  // through an I_PCM macroblock.
  void restart() {
    low = 0;
    range = 510;
    outstanding = 0;
    first = true;
  }
};

TEST(H264RewrittenCabac, PcmPictureInACabacSlice) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  rw::Stream s;
  ASSERT_TRUE(base_stream("cabac_pcm", "ref=1", &s, true));
  ASSERT_TRUE(s.pps.cabac);
  rw::Unit* idr = nullptr;
  for (rw::Unit& u : s.aus[0])
    if (u.slice && !idr) idr = &u;
  ASSERT_TRUE(idr);
  rw::Unit u = *idr;
  u.sh.slice_type = 7;
  std::vector<bool> bits = rw::header_bits(s, u);
  // The arithmetic code has to begin on a byte boundary, and the header is joined to it without
  // any padding.
  ASSERT_EQ(bits.size() % 8, 0u);
  CabacWriter w;
  int qp = h264_clip3(0, 51, s.pps.pic_init_qp + u.sh.qp_delta);
  // Only the contexts of the first mb_type bin are needed. pre = 60 becomes state 3 with symbol 0,
  // pre = 70 state 6 with symbol 1.
  for (int i = 3; i <= 5; i++) {
    int pre = h264_clip3(1, 126, ((h264_cabac_init_I[i][0] * qp) >> 4) + h264_cabac_init_I[i][1]);
    w.ctx[i] = pre <= 63 ? (uint8_t)((63 - pre) << 1) : (uint8_t)((pre - 64) << 1 | 1);
  }
  int mw = s.sps.width_mbs, mh = s.sps.height_mbs;
  for (int a = 0; a < mw * mh; a++) {
    int x = a % mw, y = a / mw;
    // The context rises by 1 for each neighbour, left and above, that exists: 3 in the top left
    // corner, 5 away from both edges.
    w.decision(3 + (x > 0) + (y > 0), 1);  // not I_NxN; the neighbours are I_PCM
    w.terminate(1);                          // I_PCM
    // The samples start on a byte boundary of the slice, so the header bits count as well.
    size_t at = bits.size() + w.bits.size();
    while (at % 8) w.bits.push_back(0), at++;
    for (int k = 0; k < 384; k++) {
      // Luma climbs by 2 a column and 3 a row over the whole picture; only the low 8 bits are
      // written, so it wraps. Chroma stays within a byte, with Cr 30 below Cb.
      int v = k < 256 ? (x * 16 + k % 16) * 2 + (y * 16 + k / 16) * 3 : 90 + (k % 8) * 11 - (k >= 320 ? 30 : 0) + x - y;
      for (int b = 7; b >= 0; b--) w.bits.push_back((v >> b) & 1);
    }
    w.restart();
    w.terminate(a + 1 == mw * mh);  // end_of_slice_flag; the last flush ends with the stop bit
  }
  bits.insert(bits.end(), w.bits.begin(), w.bits.end());
  while (bits.size() % 8) bits.push_back(0);
  rw::Unit pcm;
  pcm.ref_idc = idr->ref_idc;
  pcm.type = 5;
  pcm.rbsp.assign(bits.size() / 8, 0);
  for (size_t i = 0; i < bits.size(); i++)
    if (bits[i]) pcm.rbsp[i / 8] |= (uint8_t)(0x80 >> (i % 8));
  *idr = pcm;
  expect_same("cabac_pcm", s);
}

}  // namespace

namespace {

// Every context a progressive 4:2:0 stream can read (ctxIdx 3-69, 73-275, 399-435) is read by some fixture
// under I slices and under each cabac_init_idc, so that no entry of the typed (m, n) table goes unchecked.
TEST(H264Contexts, EveryReadableContextIsRead) {
  if (!env().tools) GTEST_SKIP() << "ffmpeg missing";
  static uint32_t counts[4][1024];
  // static keeps the counts between repeated runs of the test in one process, so they are cleared
  // here.
  memset(counts, 0, sizeof counts);
  struct Fix {
    const char* name;
    const char* src;
    const char* params;
  };
  // Varying QP (aq-mode) reaches every mb_qp_delta bin; partitions=none leaves Intra 16x16 as the only intra
  // type, for its AC blocks; the picture turning to its negative makes intra macroblocks in P and B pictures.
  const char* cut = "testsrc2=size=176x144:rate=25,negate=enable='gte(t,0.6)'";
  const char* moving = "testsrc2=size=176x144:rate=25,scroll=h=0.02";
  const Fix fixes[] = {
      {"ctx_i", "testsrc2=size=176x144:rate=25", "keyint=1:8x8dct=1:crf=8:aq-mode=2"},
      {"ctx_i_low", "testsrc2=size=176x144:rate=25", "keyint=1:8x8dct=1:crf=38:aq-mode=2"},
      {"ctx_i16", "testsrc2=size=176x144:rate=25", "keyint=1:partitions=none:crf=14:aq-mode=2"},
      {"ctx_i16_noise", "testsrc2=size=176x144:rate=25,noise=alls=12:allf=t", "keyint=1:partitions=none:crf=24"},
      {"ctx_idc0", moving, "cabac-idc=0:bframes=3:ref=4:8x8dct=1:partitions=all:crf=12:aq-mode=2"},
      {"ctx_idc1", moving, "cabac-idc=1:bframes=3:ref=4:8x8dct=1:partitions=all:crf=12:aq-mode=2"},
      {"ctx_idc2", moving, "cabac-idc=2:bframes=3:ref=4:8x8dct=1:partitions=all:crf=12:aq-mode=2"},
      {"ctx_idc0_i16", cut, "cabac-idc=0:bframes=3:scenecut=0:partitions=none:crf=16:aq-mode=2"},
      {"ctx_idc1_i16", cut, "cabac-idc=1:bframes=3:scenecut=0:partitions=none:crf=16:aq-mode=2"},
      {"ctx_idc2_i16", cut, "cabac-idc=2:bframes=3:scenecut=0:partitions=none:crf=16:aq-mode=2"},
  };
  for (const Fix& f : fixes) {
    std::string file = make_clip(f.name, f.src, {"-t", "1.2", "-c:v", "libx264", "-profile:v", "high", "-x264-params", f.params});
    ASSERT_FALSE(file.empty()) << f.name;
    std::string data;
    ASSERT_TRUE(kvt::read_file(file, data));
    const uint8_t* buf = (const uint8_t*)data.data();
    Mp4Track t[2];
    ASSERT_TRUE(mp4_parse(buf, (int64_t)data.size(), t));
    H264Decoder* d = h264_open(t[0].config, (int)t[0].config_len);
    ASSERT_TRUE(d);
    // Set before the first sample, and with the same array for each clip, so the counts add up
    // over all of them.
    h264_count_contexts(d, counts);
    H264Frame fr;
    for (int64_t i = 0; i < t[0].count; i++) {
      EXPECT_GE(h264_decode(d, buf + t[0].samples[i].offset, (int)t[0].samples[i].size), 0) << f.name;
      while (h264_frame(d, &fr)) {
      }
    }
    h264_close(d);
    mp4_free(t);
  }
  auto readable = [](int row, int ci) {
    bool common = (ci >= 60 && ci <= 69) || (ci >= 73 && ci <= 275) || (ci >= 399 && ci <= 435);
    return row == 0 ? common || (ci >= 3 && ci <= 10) : common || (ci >= 11 && ci <= 59);
  };
  for (int row = 0; row < 4; row++) {
    std::string missing;
    for (int ci = 0; ci < 1024; ci++) {
      if (readable(row, ci)) {
        if (!counts[row][ci]) missing += " " + std::to_string(ci);
      } else {
        // A read outside the set means that a wrong context was picked, which a clip that decodes
        // without an error would not reveal.
        EXPECT_EQ(counts[row][ci], 0u) << "row " << row << " read ctxIdx " << ci;
      }
    }
    EXPECT_TRUE(missing.empty()) << (row ? "cabac_init_idc " + std::to_string(row - 1) : std::string("I slices"))
                                 << " never read:" << missing;
  }
}

}  // namespace
