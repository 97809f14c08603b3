// Stream kinds, page links, playlists, response headers and the ICY stripper.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/radio.h"

namespace {

// Case is ignored and the part before the slash matters: audio/mpegurl is an M3U list, while
// application/vnd.apple.mpegurl is HLS. A match on "mpegurl" alone would mix the two up.
TEST(RadioKind, ContentTypes) {
  struct Case {
    const char* ct;
    int kind;
  } cases[] = {
      {"audio/x-mpegurl", RADIO_KIND_M3U},
      {"audio/mpegurl", RADIO_KIND_M3U},
      {"application/vnd.apple.mpegurl", RADIO_KIND_HLS},
      {"Application/X-MpegURL", RADIO_KIND_HLS},
      {"audio/x-scpls", RADIO_KIND_PLS},
      {"application/pls+xml", RADIO_KIND_PLS},
      {"audio/mpeg", RADIO_KIND_MP3},
      {"AUDIO/MPEG", RADIO_KIND_MP3},
      {"audio/mp3", RADIO_KIND_MP3},
      {"audio/x-mpeg", RADIO_KIND_MP3},
      {"audio/mpg", RADIO_KIND_MP3},
      {"audio/aacp", RADIO_KIND_AAC},
      {"audio/aac", RADIO_KIND_AAC},
      {"audio/mp4", RADIO_KIND_AAC},
      {"audio/x-m4a", RADIO_KIND_AAC},
      {"application/ogg", RADIO_KIND_OGG},
      {"audio/opus", RADIO_KIND_OGG},
      {"text/html", RADIO_KIND_NONE},
      {"", RADIO_KIND_NONE},
  };
  // The type is streamed into the failure message, so a wrong row can be told from the others in
  // the loop.
  for (const Case& c : cases) EXPECT_EQ(radio_ctype_kind(c.ct), c.kind) << c.ct;
  // A null type is accepted and gives the same answer as an empty one.
  EXPECT_EQ(radio_ctype_kind(nullptr), RADIO_KIND_NONE);
}

TEST(RadioKind, Addresses) {
  struct Case {
    const char* url;
    int kind;
  } cases[] = {
      {"http://h/live.MP3?sid=1", RADIO_KIND_MP3},
      {"https://h/a/b/list.m3u8", RADIO_KIND_HLS},
      {"http://h/x.m3u", RADIO_KIND_M3U},
      {"http://h/x.pls#top", RADIO_KIND_PLS},
      {"http://h/x.aac", RADIO_KIND_AAC},
      {"http://h/x.M4A", RADIO_KIND_AAC},
      {"http://h/x.ogg", RADIO_KIND_OGG},
      {"http://h/x.opus", RADIO_KIND_OGG},
      {"http://h", RADIO_KIND_NONE},                 // no path
      {"http://stream.mp3", RADIO_KIND_NONE},        // the host is no path
      {"http://h.mp3?x=/a.mp3", RADIO_KIND_NONE},    // a "/" in the query starts no path
      {"http://h/dir.mp3/stream", RADIO_KIND_NONE},  // only the last segment counts
      {"http://h/x.mp3x", RADIO_KIND_NONE},
      {"http://h/x.", RADIO_KIND_NONE},
      {"/radio/x.pls", RADIO_KIND_PLS},              // no "://": taken whole
      {"x.mp3", RADIO_KIND_MP3},
      {"", RADIO_KIND_NONE},
  };
  for (const Case& c : cases) EXPECT_EQ(radio_url_kind(c.url), c.kind) << c.url;
  EXPECT_EQ(radio_url_kind(nullptr), RADIO_KIND_NONE);
}

// Runs the link search on text with an output of size bytes. The buffer starts full of 'X', so the
// check also proves that a miss writes an empty string and that a hit never leaves one. A miss
// comes back as "NONE".
std::string find(const std::string& text, size_t size = 512) {
  std::vector<char> out(size, 'X');
  const int r = radio_find_stream(text.data(), text.size(), out.data(), size);
  EXPECT_EQ(r == 1, out[0] != 0) << text;
  return r == 1 ? std::string(out.data()) : std::string("NONE");
}

// The rows together fix the ranking: MP3 first, then the playlists (PLS and M3U equal), then AAC,
// then Ogg. In the fourth row the AAC link and then the PLS link each replace the one before, so
// the last address is the answer.
TEST(RadioFindStream, PicksTheBestLink) {
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      // An MP3 link wins over an earlier playlist, and the scan stops there.
      {"<a href=\"http://a/list.m3u\">x</a> <a href='http://b/live.mp3'>y</a> http://c/other.mp3",
       "http://b/live.mp3"},
      {"http://h/only.m3u8 is here", "NONE"},  // HLS is no stream link
      {"{\"u\":\"https:\\/\\/r.example\\/s\\/radio.mp3\"}", "https://r.example/s/radio.mp3"},
      {"src=http://a/x.ogg then (http://a/y.aac) then >http://a/z.pls<", "http://a/z.pls"},
      {"src=http://a/x.aac then http://a/y.ogg", "http://a/x.aac"},  // a lower rank never replaces
      {"src=http://a/x.pls then http://a/y.m3u", "http://a/x.pls"},  // nor does an equal one
      {"xhttp://a/x.mp3 and -http://a/y.mp3", "NONE"},               // not after a delimiter
      {"http://a/x.mp3", "http://a/x.mp3"},                          // the text's start counts
      {"url=http://a/?to=http://b/y.mp3\tmore", "http://b/y.mp3"},   // inner address after "="
      {"go: HTTP://a/x.mp3", "NONE"},
      {"http://a", "NONE"},  // shorter than a link can be
  };
  for (const Case& c : cases) EXPECT_EQ(find(c.text), c.want) << c.text;
}

TEST(RadioFindStream, SizesAndLimits) {
  // The best link that fits the output wins; a longer one does not count.
  const std::string text = "http://example.org/long/stream.mp3 http://e.org/s.pls";
  // The MP3 link has 34 characters and cannot fit in 20 bytes, so the lower ranked playlist link
  // of 18 characters is returned instead.
  EXPECT_EQ(find(text, 20), "http://e.org/s.pls");
  // The closing zero needs room too: 18 characters take 19 bytes, so with 18 neither link fits.
  EXPECT_EQ(find(text, 18), "NONE");
  // An address of 511 characters is read; a longer one would be cut, so it is skipped.
  const std::string p511 = "http://h/" + std::string(511 - 9 - 4, 'a') + ".mp3";
  ASSERT_EQ(p511.size(), 511u);
  EXPECT_EQ(find(p511 + " x", 1024), p511);
  // One more 'a' makes the first address 512 characters long. It is skipped whole, not cut, and
  // the playlist link after it wins although an MP3 ranks higher.
  EXPECT_EQ(find("http://h/a" + p511.substr(9) + " http://h/b.m3u", 1024), "http://h/b.m3u");
  // The buffer starts with text in it, so the check for a zero below shows that a miss empties the
  // output.
  char out[4] = "abc";
  EXPECT_EQ(radio_find_stream("x", 1, out, sizeof out), 0);
  EXPECT_EQ(out[0], 0);
}

// Returns the entry found and puts the result code in r. The text is read up to its closing zero,
// so the parser has to terminate the output even when it finds nothing.
std::string first(const std::string& body, int* r, size_t size = 256) {
  std::vector<char> out(size, 'X');
  *r = radio_playlist_first(body.data(), body.size(), out.data(), size);
  return out.data();
}

TEST(RadioPlaylist, FirstEntry) {
  struct Case {
    const char* body;
    int result;
    const char* want;
  } cases[] = {
      {"[playlist]\r\nNumberOfEntries=2\r\nFile1=http://a/one.mp3\r\nTitle1=x\r\nhttp://a/two.mp3\r\n", 1,
       "http://a/one.mp3"},
      {"\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,Radio\n  https://b/s.aac  \n", 1, "https://b/s.aac"},
      {"file12=  http://c/x\n", 1, "http://c/x"},
      {"http://\nhttps://\nFile=http://no/digits\nhttp://ok/1\n", 1, "http://ok/1"},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:6\nhttp://h/seg1.ts\n", -1, ""},
      {"File1=http://a/x.mp3\n#EXT-X-VERSION:3\n", -1, ""},  // the HLS mark wins
      {"#EXTM3U\n# nothing\n", 0, ""},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    int r = 9;
    const std::string got = first(c.body, &r);
    EXPECT_EQ(r, c.result) << c.body;
    EXPECT_EQ(got, c.want) << c.body;
  }
  int r = 9;
  // An entry too long for the output is passed over for one that fits.
  EXPECT_EQ(first("http://long.example/stream\nhttp://s/x\n", &r, 12), "http://s/x");
  EXPECT_EQ(r, 1);
}

// Header names match in any case, blanks around values go, and the content type ends at its ";".
// Parsing stops at the blank line, so the icy-name in the body must not replace "Test FM".
TEST(RadioHeaders, Parse) {
  const char resp[] =
      "ICY 200 OK\r\n"
      "icy-name:  Test FM \t\r\n"
      "Content-Type: audio/mpeg ; charset=x\r\n"
      "ICY-BR: 128\r\n"
      "icy-metaint:16000\r\n"
      "Location: http://x/y\r\n"
      "\r\n"
      "icy-name: body\r\n";
  RadioHeaders h;
  ASSERT_EQ(radio_parse_headers(resp, sizeof resp - 1, &h), 1);
  EXPECT_EQ(h.status, 200);
  EXPECT_STREQ(h.name, "Test FM");
  EXPECT_STREQ(h.content_type, "audio/mpeg");
  EXPECT_EQ(h.bitrate, 128);
  EXPECT_EQ(h.metaint, 16000);
  EXPECT_STREQ(h.location, "http://x/y");

  // Bare line feeds and a lower case "http" are accepted as well.
  const char lf[] = "http/1.0 302 Found\nlocation: /next\n\n";
  ASSERT_EQ(radio_parse_headers(lf, sizeof lf - 1, &h), 1);
  EXPECT_EQ(h.status, 302);
  EXPECT_STREQ(h.location, "/next");
  // h still held "Test FM" from the parse before, so an empty name shows that each parse starts
  // from cleared fields.
  EXPECT_EQ(h.name[0], 0);

  std::string longname = "HTTP/1.1 200 OK\r\nicy-name: " + std::string(200, 'n') + "\r\n\r\n";
  ASSERT_EQ(radio_parse_headers(longname.data(), longname.size(), &h), 1);
  // A name of 200 characters is cut to the field and still ends with a zero.
  EXPECT_EQ(strlen(h.name), sizeof h.name - 1);

  EXPECT_EQ(radio_parse_headers("HTTP/", 5, &h), 0);
  EXPECT_EQ(radio_parse_headers("<html>200", 9, &h), 0);
  // The last good parse left 200 here; a refused response must not leave that old status behind.
  EXPECT_EQ(h.status, 0);
}

// Builds an ICY stream of audio with a metadata block after every interval bytes.
struct IcyStream {
  std::string audio, wire;
};

// Builds one block as sent: a length byte counting units of 16 bytes, then the text padded with
// zeros to that length. "StreamTitle='It's';" has 19 bytes, is padded to 32 and gets the length
// byte 2, so 33 bytes in all.
std::string meta_block(const std::string& text) {
  std::string m = text;
  m.resize((text.size() + 15) / 16 * 16, '\0');
  return std::string(1, char(m.size() / 16)) + m;
}

// Feeds wire to the stripper in pieces of step bytes and joins the audio that comes out. All
// progress between pieces lives in st. Output never exceeds input, which is why a buffer of step
// bytes is enough; step must not be 0, or the loop would not advance.
std::string strip(IcyState* st, const std::string& wire, size_t step) {
  std::string out;
  std::vector<uint8_t> buf(step);
  for (size_t i = 0; i < wire.size(); i += step) {
    const size_t n = std::min(step, wire.size() - i);
    const size_t got = icy_feed(st, reinterpret_cast<const uint8_t*>(wire.data() + i), n, buf.data());
    EXPECT_LE(got, n);
    out.append(reinterpret_cast<char*>(buf.data()), got);
  }
  return out;
}

TEST(Icy, StripsBlocksAtAnySplit) {
  const int interval = 1000;
  std::string audio, wire;
  const char* metas[] = {"StreamTitle='One';StreamUrl='';", "", "StreamTitle='Two';", "StreamUrl='x';",
                         "StreamTitle='Three"};
  for (int k = 0; k < 5; k++) {
    std::string a;
    // The byte values change with position and block, so a lost, doubled or shifted byte shows up
    // in the comparison.
    for (int i = 0; i < interval; i++) a += char((i * 7 + k) & 0xFF);
    audio += a;
    wire += a + (metas[k][0] ? meta_block(metas[k]) : std::string(1, '\0'));
  }
  // Step 1 cuts inside every block, 1000 ends the first piece right before a length byte, 1001
  // right after it, and the last step feeds everything at once.
  for (size_t step : {size_t(1), size_t(7), size_t(1000), size_t(1001), wire.size()}) {
    IcyState st;
    icy_init(&st, interval);
    EXPECT_EQ(strip(&st, wire, step), audio) << step;
    EXPECT_STREQ(st.title, "Three");  // no closing quote: up to the end
  }
}

TEST(Icy, Titles) {
  IcyState st;
  icy_init(&st, 4);
  const std::string wire = "abcd" + meta_block("StreamTitle='It's';") + "efgh" + meta_block("StreamTitle='It's';");
  // The cut after 4 audio bytes and the 33 bytes of the first block lets the flag be looked at
  // between two equal titles.
  std::string out = strip(&st, wire.substr(0, 4 + 33), 64);
  EXPECT_STREQ(st.title, "It's");
  EXPECT_EQ(st.changed, 1);
  // Cleared by hand, since otherwise the check after the second block would read the old 1.
  st.changed = 0;
  out += strip(&st, wire.substr(4 + 33), 64);
  EXPECT_EQ(out, "abcdefgh");
  EXPECT_EQ(st.changed, 0);  // the same title again is no change

  icy_init(&st, 4);
  strip(&st, "abcd" + meta_block("StreamTitle='up to last ' quote"), 64);
  EXPECT_STREQ(st.title, "up to last ");
  icy_init(&st, 4);
  // The largest length byte, 255, announces 4,080 bytes: 13 for "StreamTitle='" and 4,067 of 'x'.
  // The title is cut to 159 characters.
  strip(&st, "abcd" + std::string(1, char(255)) + "StreamTitle='" + std::string(255 * 16 - 13, 'x'), 9999);
  EXPECT_EQ(strlen(st.title), 159u);
}

// A length byte of 0 means no text follows, so "bcd" right after it is audio. Pieces of 4,096
// bytes put that byte in the middle of the fourth piece.
TEST(Icy, ZeroLengthBlockSkipsOneByte) {
  std::string audio(16000, 'a');
  std::string wire = audio + std::string(1, '\0') + "bcd";
  IcyState st;
  icy_init(&st, 16000);
  EXPECT_EQ(strip(&st, wire, 4096), audio + "bcd");
  // The countdown holds the audio bytes left before the next length byte; three were used after
  // the empty block.
  EXPECT_EQ(st.countdown, 16000 - 3);
}

TEST(Icy, NoMetadataOutsideTheRange) {
  // Zero, a negative and a too large interval all turn stripping off. The bytes then pass
  // unchanged, even a leading zero that could be taken for a length byte.
  for (int64_t interval : {int64_t(0), int64_t(-1), int64_t(1000000)}) {
    IcyState st;
    icy_init(&st, interval);
    EXPECT_EQ(st.interval, 0);
    EXPECT_EQ(strip(&st, std::string("\0\1\2abc", 6), 6), std::string("\0\1\2abc", 6));
  }
}

}  // namespace
