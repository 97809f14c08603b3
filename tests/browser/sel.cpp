// Selection, find, copying, folds, panes and the translation commands over pages laid out from nginx, with
// Debian's ninja-build manual checked against the text Python's html.parser extracts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/governor.h"
#include "base/lang.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "features/translate.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

const char* k_manual = "/usr/share/doc/ninja-build/manual.html";

// The text of a page's body as a reader sees it: script and style contents dropped, block elements apart, ordered
// list items numbered.
const char* k_extract = R"PY(
import sys, re
from html.parser import HTMLParser
BLOCK = set('p div h1 h2 h3 h4 h5 h6 li ul ol dl dt dd pre table tr td th br hr blockquote body section header '
            'footer nav article aside tbody thead tfoot caption figure main form'.split())
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out, self.skip, self.body, self.lists = [], 0, False, []
    def handle_starttag(self, tag, attrs):
        if tag in ('ol', 'ul'): self.lists.append([tag, int(dict(attrs).get('start') or 1) - 1])
        if tag == 'li' and self.lists and self.lists[-1][0] == 'ol':
            self.lists[-1][1] += 1
            self.out.append(' %d. ' % self.lists[-1][1])
        if tag in ('script', 'style', 'title', 'head'): self.skip += 1
        if tag == 'body': self.body = True
        if tag in BLOCK: self.out.append(' ')
    def handle_endtag(self, tag):
        if tag in ('script', 'style', 'title', 'head'): self.skip -= 1
        if tag in ('ol', 'ul') and self.lists: self.lists.pop()
        if tag in BLOCK: self.out.append(' ')
    def handle_data(self, d):
        if not self.skip and self.body: self.out.append(d)
p = P()
p.feed(open(sys.argv[1], encoding='utf-8').read())
# Words of letters and digits: characters the display charset spells differently drop out on both sides.
sys.stdout.write(' '.join(re.findall(r'[A-Za-z0-9]+', ''.join(p.out).encode('ascii', 'replace').decode())))
)PY";

int32_t fixed_measure(const char*, int32_t len, uint16_t, void*) { return len * 8; }

std::vector<std::string> g_status;
void rec_status(Browser*, const char* t) { g_status.push_back(t); }
int g_stop_after = -1, g_polls = 0;
int poll_stop(Browser*) { return g_stop_after >= 0 && ++g_polls > g_stop_after; }

// The page translator as a test double: text items whose words are in the table are rewritten, two items a
// batch, asking the progress callback before each batch and at the end as the translation service does.
std::map<std::string, std::string> g_table;
std::vector<std::string> g_sent;
std::string g_lang;
int fake_tr(Zone* zone, Document* doc, int, const char* lang, TrWantFn want, TrProgressFn progress, void* ctx,
            char* err, size_t err_size) {
  g_lang = lang;
  std::vector<LayoutItem*> items;
  for (LayoutItem* it = doc->first; it; it = it->next)
    if (it->kind == IT_TEXT && it->amount && g_table.count(std::string(static_cast<char*>(it->data), it->amount)) &&
        (!want || want(it, ctx)))
      items.push_back(it);
  const int total = int(items.size() + 1) / 2;
  int done = 0;
  for (int b = 0; b < total; b++) {
    if (progress && !progress(b, total, ctx)) {
      snprintf(err, err_size, "przerwano");
      return done ? done : -1;
    }
    for (size_t k = size_t(b) * 2; k < items.size() && k < size_t(b) * 2 + 2; k++) {
      const std::string from(static_cast<char*>(items[k]->data), items[k]->amount);
      g_sent.push_back(from);
      const std::string& to = g_table[from];
      items[k]->data = zone_strdup(zone, to.c_str());
      items[k]->amount = uint16_t(to.size());
      done++;
    }
  }
  if (progress) progress(total, total, ctx);
  return done;
}

class Sel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
    nd_ = kvt::tmpdir("selpeer");
    www_ = nd_ + "/www";
    mkdir(www_.c_str(), 0755);
    std::string manual;
    if (kvt::read_file(k_manual, manual)) kvt::write_file(www_ + "/manual.html", manual);
    kvt::write_file(nd_ + "/extract.py", k_extract);
    port_ = kvt::free_port();
    nginx_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_nginx(*nginx_, nd_,
                                 "types { text/html html; }\nserver { listen 127.0.0.1:" + std::to_string(port_) +
                                     "; root " + www_ + "; charset utf-8; } }\n",
                                 port_));
  }
  static void TearDownTestSuite() {
    http_pool_flush();
    delete nginx_;
  }
  void SetUp() override {
    plug_reset();
    g_status.clear();
    g_sent.clear();
    g_stop_after = -1;
    g_polls = 0;
    ASSERT_EQ(br_init(&b_, 1), 1);
    b_.hooks.set_status = rec_status;
    b_.hooks.poll_stop = poll_stop;
    b_.metrics.view_w = 640;
    b_.metrics.measure = fixed_measure;
    for (int i = 0; i < 16; i++) b_.metrics.line_h[i] = 16, b_.metrics.ascent[i] = 12;
    b_.metrics.mono_h = 16;
    b_.metrics.mono_ascent = 12;
  }
  void TearDown() override {
    br_tr_doc = saved_tr_;
    br_shutdown(&b_);
  }
  Tab* page(const std::string& name, const std::string& html) {
    kvt::write_file(www_ + "/" + name, html);
    Tab* t = br_new_tab(&b_, ("http://127.0.0.1:" + std::to_string(port_) + "/" + name).c_str());
    EXPECT_NE(t, nullptr);
    EXPECT_NE(t ? t->doc : nullptr, nullptr);
    return t;
  }
  // The fragment whose text is exactly s.
  static int32_t frag(Tab* t, const char* s) {
    for (int32_t i = 0; i < t->layout.nfrags; i++) {
      const Frag& f = t->layout.frags[i];
      if (f.text && !(f.flags & FR_IMAGE) && f.len == strlen(s) && !memcmp(f.text, s, f.len)) return i;
    }
    return -1;
  }
  static std::string text(Tab* t) {
    std::vector<char> buf(1 << 20);
    const int n = br_sel_text(t, buf.data(), int32_t(buf.size()));
    return std::string(buf.data(), size_t(n));
  }
  static std::string selected(Tab* t) {
    int32_t f0, o0, f1, o1;
    if (!br_sel_range(t, &f0, &o0, &f1, &o1) || f0 != f1) return "";
    return std::string(t->layout.frags[f0].text + o0, size_t(o1 - o0));
  }

  static std::string nd_, www_;
  static int port_;
  static kvt::Proc* nginx_;
  Browser b_;
  TrDocFn saved_tr_ = br_tr_doc;
};
std::string Sel::nd_, Sel::www_;
int Sel::port_;
kvt::Proc* Sel::nginx_;

TEST_F(Sel, PointsRoundToTheNearerBoundaryAndFallBackAboveAndBelow) {
  Tab* t = page("p.html", "<p>hello world</p><p>second line</p>");
  const int32_t a = frag(t, "hello world"), b = frag(t, "second line");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const Frag& fa = t->layout.frags[a];
  const Frag& fb = t->layout.frags[b];
  const struct {
    int32_t x, y, frag, off;
  } cases[] = {
      {fa.x + 8 * 3 + 3, fa.y + 2, a, 3},         // left half of the fourth letter
      {fa.x + 8 * 3 + 4, fa.y + 2, a, 4},         // its middle rounds up
      {fa.x - 30, fa.y + 2, a, 0},                // left of the line
      {fa.x + fa.w + 200, fb.y + 2, b, 11},       // right of the last line: its end
      {fa.x + 5, fb.y + fb.h + 500, b, 11},       // below all text: the end of the last line above
      {fa.x + 40, fa.y - 100, a, 0},              // above all text: the first character
  };
  for (const auto& c : cases) {
    int32_t f = -1, o = -1;
    ASSERT_EQ(br_sel_point(&b_, t, c.x, c.y, &f, &o), 1);
    EXPECT_EQ(f, c.frag) << c.x << "," << c.y;
    EXPECT_EQ(o, c.off) << c.x << "," << c.y;
  }
  // Bisection gives the answer of measuring each prefix in turn.
  for (int32_t dx = 0; dx < fa.w + 20; dx++) {
    int32_t want = fa.len;
    for (int32_t i = 1; i <= fa.len; i++)
      if (dx < (8 * (i - 1) + 8 * i) / 2) {
        want = i - 1;
        break;
      }
    if (dx < 1) want = 0;
    EXPECT_EQ(sel_char_at(&b_, &fa, dx), want) << dx;
  }
}

TEST_F(Sel, WordsAllAndRanges) {
  Tab* t = page("w.html", "<p>alpha beta gamma</p>");
  const int32_t a = frag(t, "alpha beta gamma");
  ASSERT_GE(a, 0);
  EXPECT_EQ(br_sel_word(&b_, t, a, 5), 0);  // the space
  EXPECT_EQ(t->sel[0], 0);
  const struct {
    int32_t off;
    const char* word;
  } cases[] = {{0, "alpha"}, {4, "alpha"}, {7, "beta"}, {15, "gamma"}, {400, "gamma"}};
  for (const auto& c : cases) {
    ASSERT_EQ(br_sel_word(&b_, t, a, c.off), 1) << c.off;
    EXPECT_EQ(selected(t), c.word);
  }
  // The ends come back in page order however the selection was made.
  t->sel[0] = 1, t->sel[1] = a, t->sel[2] = 10, t->sel[3] = a, t->sel[4] = 7;
  EXPECT_EQ(selected(t), "eta");
  t->sel[2] = t->sel[4];
  EXPECT_EQ(br_sel_range(t, &t->sel[1], &t->sel[2], &t->sel[3], &t->sel[4]), 0);
  t->sel[3] = t->layout.nfrags;
  int32_t x[4];
  EXPECT_EQ(br_sel_range(t, &x[0], &x[1], &x[2], &x[3]), 0);
  ASSERT_EQ(br_sel_all(t), 1);
  EXPECT_EQ(text(t), "alpha beta gamma");
}

TEST_F(Sel, FindIgnoresCaseWrapsAndCounts) {
  Tab* t = page("f.html", "<p>abc Abc xABCx</p><p>ab<b>c</b> end</p>");
  int32_t count = -1;
  EXPECT_EQ(br_find(t, "", 0, &count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(t->sel[0], 0);
  ASSERT_EQ(br_find(t, "ABC", 0, &count), 1);
  EXPECT_EQ(count, 3);  // not the word split over two differently styled fragments
  EXPECT_EQ(selected(t), "abc");
  // As typed the current match holds; next moves on and wraps; previous wraps back to the last.
  const struct {
    int dir, number;
    const char* text;
  } steps[] = {{0, 1, "abc"}, {1, 2, "Abc"}, {1, 3, "ABC"}, {1, 1, "abc"}, {-1, 3, "ABC"}, {-1, 2, "Abc"}};
  for (const auto& s : steps) {
    EXPECT_EQ(br_find(t, "abc", s.dir, &count), s.number) << s.dir;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(selected(t), s.text);
  }
  t->sel[0] = 0;
  EXPECT_EQ(br_find(t, "abc", -1, &count), 3);
  EXPECT_EQ(br_find(t, "zzz", 1, &count), 0);
  EXPECT_EQ(count, 0);
  // A word found, selected and copied comes back as the same text.
  ASSERT_EQ(br_find(t, "END", 0, &count), 1);
  EXPECT_EQ(text(t), "end");
}

TEST_F(Sel, CopiedTextSeparators) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"<p>one para</p><p>two para</p>", "one para\n\ntwo para"},
      {"<p>left <b>bold</b> right</p>", "left bold right"},
      {"<p>glued<b>bold</b>on</p>", "gluedboldon"},
      {"<p>line one<br>line two</p>", "line one\nline two"},
      {"<pre>a  b  </pre><p>after</p>", "a  b\n\nafter"},
  };
  int k = 0;
  for (const auto& c : cases) {
    Tab* t = page("s" + std::to_string(k++) + ".html", c.html);
    ASSERT_EQ(br_sel_all(t), 1) << c.html;
    EXPECT_EQ(text(t), c.text) << c.html;
  }
  // The output stops at its size, NUL-terminated.
  Tab* t = page("short.html", "<p>abcdefgh</p>");
  ASSERT_EQ(br_sel_all(t), 1);
  char out[5];
  EXPECT_EQ(br_sel_text(t, out, sizeof out), 4);
  EXPECT_STREQ(out, "abcd");
  EXPECT_EQ(br_sel_text(t, out, 0), 0);
}

TEST_F(Sel, WholeManualCopiesTheTextHtmlParserExtracts) {
  std::string probe;
  ASSERT_TRUE(kvt::read_file(k_manual, probe)) << "ninja-build's manual";
  b_.metrics.view_w = 4000;
  Tab* t = br_new_tab(&b_, ("http://127.0.0.1:" + std::to_string(port_) + "/manual.html").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(br_sel_all(t), 1);
  const std::string got = text(t);
  std::string collapsed;
  for (size_t i = 0; i < got.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(got[i]);
    if (c < 0x80 && isalnum(c)) {
      collapsed += char(c);
    } else if (!collapsed.empty() && collapsed.back() != ' ') {
      collapsed += ' ';
    }
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  std::string want;
  ASSERT_EQ(kvt::run({kvt::python(), nd_ + "/extract.py", k_manual}, &want), 0);
  ASSERT_GT(want.size(), 10000u);
  size_t i = 0;
  while (i < want.size() && i < collapsed.size() && want[i] == collapsed[i]) i++;
  EXPECT_EQ(collapsed.size(), want.size());
  EXPECT_EQ(i, want.size()) << "differs at " << i << ":\n ours: " << collapsed.substr(i > 40 ? i - 40 : 0, 120)
                            << "\n html.parser: " << want.substr(i > 40 ? i - 40 : 0, 120);
}

TEST_F(Sel, FoldsAndPanes) {
  Tab* t = page("fold.html", "<p>folded page</p>");
  t->doc->n_folds = 32;
  EXPECT_EQ(br_fold(&b_, t, 0), 0);
  EXPECT_EQ(br_fold(&b_, t, 33), 0);
  EXPECT_EQ(br_fold(&b_, t, 32), 1);
  EXPECT_EQ(t->doc->open_folds, uint64_t(1) << 31);
  EXPECT_EQ(br_fold(&b_, t, 1), 1);
  EXPECT_EQ(br_fold(&b_, t, 32), 1);
  EXPECT_EQ(t->doc->open_folds, 1u);
  t->doc->n_folds = 3;
  EXPECT_EQ(br_fold(&b_, t, 4), 0);
  EXPECT_GT(t->layout.nfrags, 0);  // laid out again each time

  // An outer pane and a nested one inside it, both taller inside than shown; a third that fits.
  auto panes = [&] {
    Layout& L = t->layout;
    L.npanes = 3;
    L.panes[0] = PaneRecord{-1, 0, 0, 400, 400, 1000, 0};
    L.panes[1] = PaneRecord{-1, 50, 50, 150, 150, 300, 180};
    L.panes[2] = PaneRecord{-1, 60, 60, 100, 100, 30, 0};
  };
  const struct {
    int32_t x, y, delta, result, pane, scroll;
  } cases[] = {
      {70, 70, 10, 1, 1, 190},    // the innermost scrollable pane takes it (the fitting one does not count)
      {70, 70, 100, 1, 1, 200},   // clamped at its bottom
      {10, 10, 50, 1, 0, 50},     // outside the nested one
      {10, 10, -50, 1, -1, 0},    // at the top already: taken, nothing stored
      {500, 10, 50, 0, -1, 0},    // no pane there
      {150, 150, 5, 1, 0, 5},     // the nested pane's bottom row belongs to the outer one
  };
  for (const auto& c : cases) {
    for (int16_t& p : t->pane_scroll) p = -1;
    panes();
    EXPECT_EQ(br_pane_wheel(&b_, t, c.x, c.y, c.delta), c.result) << c.x << "," << c.y << " " << c.delta;
    for (int i = 0; i < 3; i++) EXPECT_EQ(t->pane_scroll[i], i == c.pane ? c.scroll : -1) << c.x << "," << c.y;
  }
}

TEST_F(Sel, TranslationKeepsBatchesDoneBeforeStopAndObeysTheSelection) {
  lang_set("pl");
  br_tr_doc = fake_tr;
  g_table = {{"jeden", "one"}, {"dwa", "two"}, {"trzy", "three"}, {"cztery", "four"}, {"piec", "five"}};
  const std::string html = "<p>jeden</p><p>dwa</p><p>trzy</p><p>cztery</p><p>piec</p><p>zostaje</p>";
  const struct {
    int stop_after;  // progress answers before Stop, -1 never
    int result;
    const char* status;
    bool translated;
    const char* text;
  } cases[] = {
      {-1, 5, "Strona przetlumaczona (oryginal: Odswiez) ", true, "one two three four five zostaje"},
      {2, 4, "Strona przetlumaczona (oryginal: Odswiez) przerwano", true, "one two three four piec zostaje"},
      {0, -1, "Tlumaczenie nie powiodlo sie: przerwano", false, "jeden dwa trzy cztery piec zostaje"},
  };
  int k = 0;
  for (const auto& c : cases) {
    Tab* t = page("tr" + std::to_string(k++) + ".html", html);
    g_status.clear();
    g_stop_after = c.stop_after;
    g_polls = 0;
    EXPECT_EQ(br_translate(&b_, t, nullptr), c.result);
    ASSERT_FALSE(g_status.empty());
    EXPECT_EQ(g_status.back(), c.status);
    EXPECT_EQ(br_translated(t), c.translated ? 1 : 0);
    EXPECT_EQ(g_lang, "pl");  // the option at 0 follows the interface language
    ASSERT_EQ(br_sel_all(t), 1);
    std::string s = text(t);
    for (char& ch : s) ch = ch == '\n' ? ' ' : ch;
    for (size_t at; (at = s.find("  ")) != std::string::npos;) s.erase(at, 1);
    EXPECT_EQ(s, c.text);
  }
  EXPECT_EQ(b_.load, 100);

  // Selection mode: nothing without a selection; with one only its items are sent, and the page stays open to a
  // whole translation.
  Tab* t = page("trsel.html", html);
  g_status.clear();
  g_stop_after = -1;
  EXPECT_EQ(br_translate_sel(&b_, t, "de"), 0);
  EXPECT_TRUE(g_status.empty());
  const int32_t a = frag(t, "dwa"), b = frag(t, "trzy");
  ASSERT_TRUE(a >= 0 && b >= 0);
  t->sel[0] = 1, t->sel[1] = b, t->sel[2] = 2, t->sel[3] = a, t->sel[4] = 1;
  g_sent.clear();
  EXPECT_EQ(br_translate_sel(&b_, t, "de"), 2);
  EXPECT_EQ(g_sent, (std::vector<std::string>{"dwa", "trzy"}));
  EXPECT_EQ(g_lang, "de");
  EXPECT_EQ(br_translated(t), 0);
  EXPECT_EQ(t->sel[0], 0);
  // Nothing worth translating leaves the page as it was.
  Tab* n = page("trnone.html", "<p>zostaje</p>");
  EXPECT_EQ(br_translate(&b_, n, "en"), 0);
  EXPECT_EQ(g_status.back(), "Nic do tlumaczenia na tej stronie");
  EXPECT_EQ(br_translated(n), 0);
  // The real translation service unreachable (a closed loopback port): the failure is reported.
  br_tr_doc = saved_tr_;
  const char* base = tr_base;
  tr_base = "https://127.0.0.1:1";
  EXPECT_EQ(br_translate(&b_, n, "en"), -1);
  tr_base = base;
  EXPECT_EQ(g_status.back().rfind("Tlumaczenie nie powiodlo sie: ", 0), 0u);
  Tab none{};
  EXPECT_EQ(br_translate(&b_, &none, "en"), -1);
}

}  // namespace
