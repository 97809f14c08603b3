// Layout against headless Chromium: the pages of tests/fixtures/layout/corpus, parsed and laid out with the
// fixed-advance test font's metrics, give the element boxes and word positions Chromium gave them
// (chromium.tsv, made by gen_chromium.py) within 1 px.
//
// Deliberate divergences, kept out of the corpus and asserted below:
// - A word longer than 8 bytes that is wider than an empty line is cut at the line's right edge; Chromium lets
//   it overflow.
// - A line break on an empty line makes a line of the 16 px class strut whatever the font size around it.
// - Font sizes come in 16 classes; sizes between two classes take one of them.
// - Inline padding and borders take no room on the line here (the parser's spacer inline blocks give it, which
//   the plain flow passes over); their decoration Boxes are drawn around the text.
// - Lines that end exactly at the right edge: Chromium's run widths carry 1/64 px more and break them. The
//   viewport is 804 px wide so that the fixed advance never fills a line exactly.
// - Line edges keep 6 px away from floats; Chromium lets text touch them (the corpus gives its floats a 6 px
//   margin toward the text).
// - A float pushed below earlier floats takes the flow down with it; Chromium starts the text beside the
//   earlier ones.
// - A table cell without padding of its own is padded by 2 px; Chromium's default is 1 px (the corpus pads
//   its cells).
// Worked around in the corpus (the Document's side): a collapsed space between runs of two sizes belongs to
// the run after it, 48 px text gets a line height of 1.15 em, and the test sheet gives blockquote no right margin;
// the parser does not yet give `clear` an item nor keep the space after an inline block, so the floats page
// passes its floats with text and writes no space after its inline blocks.
#include "engine/layout_test.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "support/kvtest.h"

namespace {

// The generated test font's metrics, read from its file as the renderer reads its faces.
struct TestFont {
  int upem = 0, asc = 0, desc = 0, adv = 0;
  bool ok = false;
};

uint16_t be16(const std::string& s, size_t at) {
  return at + 2 <= s.size() ? (uint16_t)(((uint8_t)s[at] << 8) | (uint8_t)s[at + 1]) : 0;
}
uint32_t be32(const std::string& s, size_t at) { return ((uint32_t)be16(s, at) << 16) | be16(s, at + 2); }

TestFont load_font() {
  TestFont f;
  // Each test program makes its own copy: ctest runs the corpus cases as separate programs at once.
  const std::string out = kvt::tmpdir("layoutfont") + "/KVTest.ttf";
  std::string log;
  const std::string script = std::string(KV_SOURCE_DIR) + "/tests/fixtures/layout/make_font.py";
  if (kvt::run({kvt::python(), script.c_str(), out.c_str()}, &log) != 0) return f;
  std::ifstream in(out, std::ios::binary);
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::remove(out.c_str());
  const int n = be16(s, 4);
  size_t head = 0, hhea = 0, hmtx = 0;
  for (int i = 0; i < n; i++) {
    const size_t rec = 12 + (size_t)i * 16;
    const std::string tag = s.substr(rec, 4);
    const size_t off = be32(s, rec + 8);
    if (tag == "head") head = off;
    if (tag == "hhea") hhea = off;
    if (tag == "hmtx") hmtx = off;
  }
  if (!head || !hhea || !hmtx) return f;
  f.upem = be16(s, head + 18);
  f.asc = (int16_t)be16(s, hhea + 4);
  f.desc = -(int16_t)be16(s, hhea + 6);
  f.adv = be16(s, hmtx);
  f.ok = f.upem > 0 && f.adv > 0;
  return f;
}

TestFont g_font;

int32_t font_measure(const char*, int32_t len, uint16_t flags, void*) {
  const int px = st_si_px[tf_size_class(flags)];
  return (int32_t)((int64_t)len * g_font.adv * px / g_font.upem);
}

FontMetrics font_metrics() {
  FontMetrics fm{};
  // 804 px: no line of the fixed-advance font ends exactly at the right edge, where Chromium's 1/64 px
  // rounding of run widths decides otherwise.
  fm.view_w = 804;
  for (int c = 0; c < 16; c++) {
    fm.line_h[c] = (g_font.asc + g_font.desc) * st_si_px[c] / g_font.upem;
    fm.ascent[c] = g_font.asc * st_si_px[c] / g_font.upem;
  }
  fm.mono_tt = 1;  // the monospace face is a TrueType strike: classes keep their own metrics
  fm.mono_h = fm.line_h[7], fm.mono_ascent = fm.ascent[7];
  fm.line_gap = 0;
  fm.measure = font_measure;
  return fm;
}

std::string ascii_key(const std::string& s, bool utf8);

struct Rect {
  std::string key;  // colour or word
  double x0, y0, x1, y1;
};

struct Expect {
  std::map<std::string, std::vector<Rect>> boxes, words;
  std::string version;
};

const Expect& expected() {
  static Expect e = [] {
    Expect x;
    std::ifstream in(std::string(KV_SOURCE_DIR) + "/tests/fixtures/layout/chromium.tsv", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      if (line[0] == '#') {
        x.version = line;
        continue;
      }
      std::vector<std::string> f;
      std::stringstream ss(line);
      std::string cell;
      while (std::getline(ss, cell, '\t')) f.push_back(cell);
      if (f.size() != 7) continue;
      const double a = std::stod(f[3]), b = std::stod(f[4]), c = std::stod(f[5]), d = std::stod(f[6]);
      if (f[1] == "B") x.boxes[f[0]].push_back({f[2], a, b, c, d});
      if (f[1] == "W") x.words[f[0]].push_back({ascii_key(f[2], true), a, b, a + c, b + d});
    }
    return x;
  }();
  return e;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Debian pages as both sides see them: scripts, style elements and linked sheets removed, the normalising
// sheet after <head> (gen_chromium.py does the same).
const char* const kNormalise =
    "<style>h1{font-size:32px}h2{font-size:24px}h3{font-size:20px}h4,h5,h6{font-size:16px}"
    "h1,h2,h3,h4,h5,h6,p,ul,ol,dl,pre,blockquote{margin-top:16px;margin-bottom:16px}"
    "img,form,hr,input,select,textarea,button,svg{display:none}ul,ol{list-style:none}</style>";

std::string lower(std::string s) {
  for (char& c : s) c = (char)tolower((unsigned char)c);
  return s;
}

std::string strip_page(const std::string& src) {
  const std::string low = lower(src);
  std::string out;
  size_t i = 0;
  while (i < src.size()) {
    const size_t lt = low.find('<', i);
    if (lt == std::string::npos) {
      out += src.substr(i);
      break;
    }
    out += src.substr(i, lt - i);
    auto starts = [&](const char* tag) {
      const size_t n = strlen(tag);
      return low.compare(lt + 1, n, tag) == 0 && lt + 1 + n < low.size() && !isalnum((unsigned char)low[lt + 1 + n]);
    };
    bool skipped = false;
    for (const char* tag : {"script", "style"}) {
      if (!starts(tag)) continue;
      size_t end = low.find(std::string("</") + tag, lt);
      end = end != std::string::npos ? low.find('>', end) : end;
      i = end != std::string::npos ? end + 1 : src.size();
      skipped = true;
      break;
    }
    if (skipped) continue;
    if (starts("link")) {
      const size_t end = low.find('>', lt);
      i = end != std::string::npos ? end + 1 : src.size();
    } else {
      out += '<';
      i = lt + 1;
    }
  }
  const size_t at = lower(out).find("<head>");
  return at != std::string::npos ? out.substr(0, at + 6) + kNormalise + out.substr(at + 6) : kNormalise + out;
}

// Words compared as text: characters outside ASCII (UTF-8 on Chromium's side, the display charset on ours)
// count as one '?' each.
std::string ascii_key(const std::string& s, bool utf8) {
  std::string o;
  for (size_t i = 0; i < s.size(); i++) {
    const uint8_t b = (uint8_t)s[i];
    if (b < 0x80) {
      o += (char)b;
    } else if (!utf8 || (b & 0xc0) != 0x80) {
      o += '?';
    }
  }
  return o;
}

// Our words: every text Frag split at spaces, placed by the font's advance.
std::vector<Rect> our_words(const Layout& lay) {
  std::vector<Rect> v;
  for (int i = 0; i < lay.nfrags; i++) {
    const Frag& f = lay.frags[i];
    if (f.flags & (FR_IMAGE | FR_RULE | FR_FIELD | FR_HIDDEN) || f.w <= 0 || !f.text) continue;
    int p = 0;
    while (p < f.len) {
      while (p < f.len && (f.text[p] == ' ' || f.text[p] == '\n' || f.text[p] == '\t')) p++;
      int e = p;
      while (e < f.len && f.text[e] != ' ' && f.text[e] != '\n' && f.text[e] != '\t') e++;
      if (e > p) {
        const double x = f.x + font_measure(f.text, p, f.flags, nullptr);
        const double w = font_measure(f.text + p, e - p, f.flags, nullptr);
        v.push_back({ascii_key(std::string(f.text + p, (size_t)(e - p)), false), x, (double)f.y, x + w, (double)f.y + f.h});
      }
      p = e;
    }
  }
  return v;
}

// Both sides in reading order: by baseline, then x.
void reading_order(std::vector<Rect>* v) {
  std::stable_sort(v->begin(), v->end(), [](const Rect& a, const Rect& b) {
    const double ba = a.y0 + (a.y1 - a.y0) * 0.75, bb = b.y0 + (b.y1 - b.y0) * 0.75;
    if (std::fabs(ba - bb) > 1.5) return ba < bb;
    return a.x0 < b.x0;
  });
}

bool near(double a, double b) { return std::fabs(a - b) <= 1.0; }

std::string show(const Rect& r) {
  char b[160];
  snprintf(b, sizeof b, "%s (%.2f,%.2f)-(%.2f,%.2f)", r.key.c_str(), r.x0, r.y0, r.x1, r.y1);
  return b;
}

struct Laid {
  kvhtml::Page page;
  Layout lay{};
  explicit Laid(const std::string& html) {
    page.o.viewport_w = 804;
    page.parse(html);
    FontMetrics fm = font_metrics();
    EXPECT_NE(page.doc, nullptr);
    EXPECT_TRUE(layout_doc(page.zone, page.doc, &fm, &lay));
  }
  ~Laid() { layout_free(&lay); }
};

void compare_page(const std::string& name, const std::string& html) {
  SCOPED_TRACE(name);
  const Expect& ex = expected();
  ASSERT_TRUE(ex.words.count(name)) << "no Chromium rows for " << name;
  Laid l(html);
  // Element boxes by background colour, n-th of a colour against the n-th.
  std::map<std::string, int> seen;
  if (ex.boxes.count(name))
    for (const Rect& want : ex.boxes.at(name)) {
      const uint64_t col = std::stoull(want.key, nullptr, 16);
      int nth = seen[want.key]++, found = -1;
      for (int i = 0; i < l.lay.nboxes && found < 0; i++)
        if (l.lay.boxes[i].color == col && nth-- == 0) found = i;
      ASSERT_GE(found, 0) << "no box of colour " << want.key;
      const Box& b = l.lay.boxes[found];
      const Rect got{want.key, (double)b.x0, (double)b.y0, (double)b.x1 + 1, (double)b.y1};
      EXPECT_TRUE(near(got.x0, want.x0) && near(got.y0, want.y0) && near(got.x1, want.x1) && near(got.y1, want.y1))
          << "box " << show(got) << " Chromium " << show(want);
    }
  std::vector<Rect> want = ex.words.at(name), got = our_words(l.lay);
  reading_order(&want);
  reading_order(&got);
  std::string a, b;
  for (auto& r : want) a += r.key + " ";
  for (auto& r : got) b += r.key + " ";
  // A character outside ASCII may come out transliterated on our side (an em dash as "-").
  bool same = a.size() == b.size();
  for (size_t i = 0; same && i < a.size(); i++) same = a[i] == b[i] || (a[i] == '?' && b[i] != ' ');
  ASSERT_TRUE(same) << "text order\nours:     " << b << "\nChromium: " << a;
  for (size_t i = 0; i < want.size(); i++)
    EXPECT_TRUE(near(got[i].x0, want[i].x0) && near(got[i].y0, want[i].y0) && near(got[i].x1, want[i].x1) &&
                near(got[i].y1, want[i].y1))
        << "word " << i << " " << show(got[i]) << " Chromium " << show(want[i]);
}

class LayoutChromium : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() {
    if (!g_font.ok) g_font = load_font();
  }
};

}  // namespace

TEST_P(LayoutChromium, MatchesWithin1px) {
  ASSERT_TRUE(g_font.ok) << "the test font could not be made (python3-fonttools)";
  ASSERT_NE(expected().version.find("Chromium"), std::string::npos);
  const std::string name = GetParam();
  compare_page(name, read_file(std::string(KV_SOURCE_DIR) + "/tests/fixtures/layout/corpus/" + name + ".html"));
}

// A Debian documentation page: text order and line boxes as Chromium lays it out.
TEST(LayoutChromiumDebian, DocumentationPages) {
  if (!g_font.ok) g_font = load_font();
  ASSERT_TRUE(g_font.ok);
  for (const char* page : {"copyright", "about"}) {
    const std::string path = std::string("/usr/share/doc/python3-doc/html/") + page + ".html";
    const std::string src = read_file(path);
    ASSERT_FALSE(src.empty()) << path << " (python3-doc)";
    compare_page(std::string("debian:") + page, strip_page(src));
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, LayoutChromium,
                         ::testing::Values("block_stack", "margins", "widths", "lines", "inline", "pre", "nesting", "decor",
                                           "floats", "tables", "flex", "grid", "absolute", "columns", "stretch"));

TEST(LayoutChromiumDivergence, LongWordsAreCutAtTheLineEnd) {
  if (!g_font.ok) g_font = load_font();
  ASSERT_TRUE(g_font.ok);
  Laid l("<!DOCTYPE html><div style=\"width:80px\">abcdefghijklmnop</div>");
  std::vector<Rect> w = our_words(l.lay);
  ASSERT_EQ(w.size(), 2u);  // Chromium: one word overflowing to x = 136
  EXPECT_EQ(w[0].key, "abcdefghij");
  EXPECT_EQ(w[1].key, "klmnop");
  EXPECT_GT(w[1].y0, w[0].y0);
}

TEST(LayoutChromiumDivergence, BreakOnAnEmptyLineUsesTheClassStrut) {
  if (!g_font.ok) g_font = load_font();
  ASSERT_TRUE(g_font.ok);
  Laid l("<!DOCTYPE html><div style=\"font-size:40px\">a<br><br>b</div>");
  std::vector<Rect> w = our_words(l.lay);
  ASSERT_EQ(w.size(), 2u);
  // Chromium: 80 px between the two lines (an empty 40 px line); here 40 + the 16 px strut.
  EXPECT_EQ(w[1].y0 - w[0].y0, 40 + 16);
}

// Chromium: the text abuts a float (x = 208); here line edges keep 6 px away from floats.
TEST(LayoutChromiumDivergence, TextKeepsSixPixelsFromFloats) {
  if (!g_font.ok) g_font = load_font();
  ASSERT_TRUE(g_font.ok);
  Laid l("<!DOCTYPE html><div>top</div><div style=\"float:left;width:200px;height:40px;background:#010101\"></div>"
         "<p>beside</p>");
  std::vector<Rect> w = our_words(l.lay);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1].x0, 8 + 200 + 6);
}

// Chromium: the paragraph starts at the first floats' top, beside them; here a float pushed below earlier
// floats takes the flow down with it, so the text starts at the third float's top.
TEST(LayoutChromiumDivergence, AFloatPushedDownTakesTheFlowWithIt) {
  if (!g_font.ok) g_font = load_font();
  ASSERT_TRUE(g_font.ok);
  Laid l("<!DOCTYPE html><div>top</div>"
         "<div style=\"float:left;width:300px;height:20px\"></div><div style=\"float:left;width:300px;height:30px\">"
         "</div><div style=\"float:left;width:300px;height:20px;margin-right:6px\"></div><p>beside</p>");
  std::vector<Rect> w = our_words(l.lay);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[1].y0, 24 + 30 + 16);  // Chromium: 24 + 16, at x = 614
  EXPECT_EQ(w[1].x0, 8 + 300 + 6);
}

// Chromium pads a table cell by 1 px by default; here an unpadded cell gets 2 px.
TEST(LayoutChromiumDivergence, DefaultCellPaddingIsTwo) {
  if (!g_font.ok) g_font = load_font();
  ASSERT_TRUE(g_font.ok);
  Laid l("<!DOCTYPE html><table><tr><td>cell</td></tr></table>");
  std::vector<Rect> w = our_words(l.lay);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].x0, 8 + 2 + 2);  // Chromium: 8 + 2 + 1
}
