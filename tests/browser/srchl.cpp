// The view-source highlighter: colours per language, a page that loses no byte of the source (read back by
// Python's html.parser over Debian's own sheets, scripts and manual), and comment and string spans that agree with
// pygments' lexers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser/srchl.h"
#include "support/kvtest.h"

namespace {

// Runs the highlighter over src and returns the page without its NUL. With size 0 the buffer gets
// five bytes per source byte, the length of "&amp;", plus a fixed allowance for markup; the tests
// of cut pages pass a size of their own. The returned count must stay below size, because the NUL
// needs a byte too.
std::string hl(const std::string& src, int kind, size_t size = 0) {
  if (!size) size = src.size() * 5 + 8448;
  std::string out(size, '\0');
  const size_t n = src_highlight(src.data(), src.size(), kind, out.data(), size);
  EXPECT_LT(n, size);
  EXPECT_EQ(out[n], '\0');
  out.resize(n);
  return out;
}

// Builds the exact bytes expected for one coloured run. The text goes in as given, so callers
// write it already escaped, "&lt;" for a less-than sign.
std::string span(const char* colour, const char* text) {
  return std::string("<font color=#") + colour + ">" + text + "</font>";
}

// One source snippet with the substrings its page must contain and those it must not. Spans joined
// into one string in has must be adjacent in the page, while separate entries may lie anywhere in
// it.
struct Case {
  const char* what;
  int kind;
  const char* src;
  std::vector<std::string> has;
  std::vector<std::string> lacks;
};

TEST(SrcHighlight, ColoursRunsPerLanguage) {
  // A bare colour in lacks bars that colour from the whole page, which works because the page's
  // own head uses only ffffff and 1e1e1e. For "x.if" the entry 0000c0 therefore means that no word
  // was taken for a keyword. References are escaped as source text: "&amp;" in the source must
  // come out as a coloured "&amp;amp;", whereas a lone ampersand becomes plain "&amp;".
  const Case cases[] = {
      {"css rule", SRC_CSS, "a:hover{color:red}",
       {span("800000", "a:hover") + span("707070", "{") + span("e50000", "color") + span("707070", ":") +
        span("0451a5", "red") + span("707070", "}")},
       {}},
      {"css string and comment", SRC_CSS, "/* c */ a{content:\"x;}\"}",
       {span("236e25", "/* c */"), span("a31515", "\"x;}\""), span("707070", "}")},
       {}},
      {"css string stops at LF", SRC_CSS, "a{b:'x\nc:d}", {span("a31515", "'x"), span("0451a5", "\nc")}, {}},
      {"css escaped quote", SRC_CSS, "a{b:'x\\'y'}", {span("a31515", "'x\\'y'")}, {}},
      {"js member keyword", SRC_JS, "x.if", {}, {"0000c0"}},
      {"js word with digit", SRC_JS, "a1 = 2", {span("098658", "2")}, {span("098658", "1")}},
      {"js keyword and number", SRC_JS, "return 0x1F.5;", {span("0000c0", "return"), span("098658", "0x1F.5")}, {}},
      {"js keyword in word", SRC_JS, "forEach iffy $if", {}, {"0000c0"}},
      {"js line comment", SRC_JS, "a // b <c>\nd", {span("236e25", "// b &lt;c&gt;") + "\nd"}, {}},
      {"js block comment", SRC_JS, "/* a\n b */x", {span("236e25", "/* a\n b */") + "x"}, {}},
      {"js division stays text", SRC_JS, "a / b / c", {"a / b / c"}, {"236e25"}},
      {"js template spans lines", SRC_JS, "`a\nb` c", {span("a31515", "`a\nb`")}, {}},
      {"js quoted string stops at LF", SRC_JS, "'a\nif", {span("a31515", "'a"), span("0000c0", "if")}, {}},
      {"html attribute", SRC_HTML, "<a href=x>",
       {span("707070", "&lt;") + span("881280", "a") + " " + span("994500", "href") + span("707070", "=") +
        span("1a1aa6", "x") + span("707070", "&gt;")},
       {}},
      {"html quoted value and closing tag", SRC_HTML, "<p class='a b'/></p>",
       {span("1a1aa6", "'a b'"), span("707070", "/"), span("707070", "&lt;/") + span("881280", "p")},
       {}},
      {"html references", SRC_HTML, "&amp; & b &#169; &toolongnamexx;",
       {span("c00000", "&amp;amp;"), span("c00000", "&amp;#169;"), " &amp; b "},
       {span("c00000", "&amp;toolongnamexx;")}},
      {"html comment", SRC_HTML, "<!-- <b> -->x", {span("236e25", "&lt;!-- &lt;b&gt; --&gt;") + "x"}, {}},
      {"html bare lt", SRC_HTML, "a < b", {"a &lt; b"}, {"707070"}},
      {"html doctype", SRC_HTML, "<!DOCTYPE html>", {span("881280", "!DOCTYPE")}, {}},
      {"html embedded script ends at capitals", SRC_HTML, "<script>if(a<b)x</SCRIPT><b>if</b>",
       {span("0000c0", "if") + "(a&lt;b)x" + span("707070", "&lt;/") + span("881280", "SCRIPT"),
        span("881280", "b") + span("707070", "&gt;") + "if"},
       {}},
      {"html embedded style", SRC_HTML, "<style>p{c:d}</style>", {span("e50000", "c"), span("0451a5", "d")}, {}},
      {"html unterminated tag", SRC_HTML, "<a href=\"x", {span("1a1aa6", "\"x") + "</pre>"}, {}},
  };
  // The whole page is printed on a failure, since a missing substring alone does not show which
  // run was split or coloured differently.
  for (const Case& c : cases) {
    const std::string out = hl(c.src, c.kind);
    for (const std::string& h : c.has) EXPECT_NE(out.find(h), std::string::npos) << c.what << ": " << out;
    for (const std::string& l : c.lacks) EXPECT_EQ(out.find(l), std::string::npos) << c.what << ": " << out;
  }
}

TEST(SrcHighlight, FrameAndSmallBuffers) {
  static const char kHead[] = "<html><body bgcolor=#ffffff text=#1e1e1e><pre>";
  static const char kTail[] = "</pre></body></html>";
  char out[200];
  // One byte below the minimum gives an empty result, not a partial frame. The head is 46 bytes
  // and the tail 20, so the frame with its NUL takes 67; the limit lies above that.
  EXPECT_EQ(src_highlight("a", 1, SRC_HTML, out, 83), 0u);
  // The smallest buffer holds the head and the tail only, even for a long source.
  const std::string big(1000, 'x');
  const size_t n = src_highlight(big.data(), big.size(), SRC_HTML, out, 84);
  EXPECT_EQ(std::string(out, n), std::string(kHead) + kTail);
  EXPECT_EQ(hl("", SRC_JS), std::string(kHead) + kTail);
  // An overflow never leaves half an entity: the page ends with a whole one, then the tail.
  const std::string amps(100, '&');
  // A hundred ampersands need 500 bytes escaped, so a buffer of 120 must cut them.
  const std::string cut = hl(amps, SRC_HTML, 120);
  // sizeof counts both NULs, making the bound 68 against 66 bytes of bare frame. One entity gives
  // 71 and passes; it also keeps the substr below from starting inside the head.
  ASSERT_GT(cut.size(), sizeof kHead + sizeof kTail);
  // 25 is the five bytes of "&amp;" and the 20 of the tail.
  EXPECT_EQ(cut.substr(cut.size() - 25), std::string("&amp;") + kTail);
}

// html.parser reads the page back: its text (entities decoded) must be the source or a prefix of it, and only
// the highlighter's own elements may appear. Then each pygments Comment and String token of the source must lie
// in a run of the matching colour (JavaScript's regular expressions are not recognised, so for scripts the
// tokens after a regular expression literal on its line are not counted, and a few may differ).
const char kReader[] = R"PY(
import sys, json
from html.parser import HTMLParser
src = open(sys.argv[1], 'rb').read().decode('utf-8', 'surrogateescape')
page = open(sys.argv[2], 'rb').read().decode('utf-8', 'surrogateescape')
kind = int(sys.argv[3])
class R(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.text = []; self.cols = []; self.stack = []; self.bad = []
    def handle_starttag(self, tag, attrs):
        if tag == 'font': self.stack.append(dict(attrs).get('color', ''))
        elif tag not in ('html', 'body', 'pre'): self.bad.append(tag)
    def handle_endtag(self, tag):
        if tag == 'font' and self.stack: self.stack.pop()
        elif tag not in ('html', 'body', 'pre', 'font'): self.bad.append('/' + tag)
    def handle_startendtag(self, tag, attrs): self.bad.append(tag)
    def handle_data(self, d):
        self.text.append(d); self.cols.extend([self.stack[-1] if self.stack else ''] * len(d))
    def handle_comment(self, d): self.bad.append('comment')
    def handle_decl(self, d): self.bad.append('decl')
    def handle_pi(self, d): self.bad.append('pi')
r = R(); r.feed(page); r.close()
text = ''.join(r.text)
res = {'bad': r.bad[:5], 'same': text == src, 'prefix': src.startswith(text), 'len': len(text), 'srclen': len(src)}
from pygments.lexers import CssLexer, JavascriptLexer, HtmlLexer
from pygments.token import Comment, String
lexer = {1: CssLexer, 2: JavascriptLexer}.get(kind, HtmlLexer)(stripnl=False, ensurenl=False)
checked = wrong = 0; pos = 0; regex_line = -1; first = None; nl = 0
for tok, val in lexer.get_tokens(src):
    start = pos; pos += len(val); line = nl; nl += val.count('\n')
    if tok in String.Regex:
        regex_line = line; continue
    if tok in Comment.Preproc: continue
    want = {'#236e25'} if tok in Comment else {'#a31515'} if tok in String else None
    if want is None or not val.strip() or pos > len(text): continue
    if kind == 2 and line == regex_line: continue
    # An HTML attribute value is a string too.
    if kind == 0 and tok in String: want = {'#a31515', '#1a1aa6'}
    checked += 1
    got = set(r.cols[start:pos])
    if not got or not got <= want:
        wrong += 1
        if first is None: first = '%s %r at %d: %s' % (tok, val[:40], start, sorted(got))
res.update(checked=checked, wrong=wrong, first=first)
print(json.dumps(res))
)PY";

// A source file, the language to highlight it as, and how many of each thousand checked tokens may
// disagree with pygments. Zero allows no difference.
struct Fixture {
  const char* path;
  int kind;
  int max_wrong_per_mille;
};

TEST(SrcHighlight, DebianSourcesReadBackWhole) {
  const Fixture fixtures[] = {
      {"/usr/share/javascript/normalize.css/normalize.css", SRC_CSS, 0},
      {"/usr/share/javascript/bootstrap5/css/bootstrap.css", SRC_CSS, 0},
      {"/usr/share/javascript/bootstrap5/js/bootstrap.bundle.js", SRC_JS, 5},
      {"/usr/share/doc/ninja-build/manual.html", SRC_HTML, 0},
  };
  // The reader script is written once; src and page.html are overwritten in every round.
  const std::string dir = kvt::tmpdir("srchl");
  ASSERT_TRUE(kvt::write_file(dir + "/read.py", kReader));
  for (const Fixture& f : fixtures) {
    std::string src;
    ASSERT_TRUE(kvt::read_file(f.path, src)) << f.path;
    // The whole page, then one cut off by a buffer a third of the size the navigation gives.
    for (size_t size : {src.size() * 5 + 8448, src.size() * 5 / 3}) {
      const std::string out = hl(src, f.kind, size);
      ASSERT_TRUE(kvt::write_file(dir + "/src", src));
      ASSERT_TRUE(kvt::write_file(dir + "/page.html", out));
      std::string res;
      // The reader chooses its lexer by number, 1 for CSS, 2 for JavaScript and anything else for
      // HTML, so the SRC_ constants must keep matching those values. A Python error, such as
      // pygments not being installed, shows up as a nonzero exit status.
      ASSERT_EQ(kvt::run({kvt::python(), dir + "/read.py", dir + "/src", dir + "/page.html",
                          std::to_string(f.kind)},
                         &res),
                0)
          << f.path << ": " << res;
      // Adds the path, the buffer size and the reader's JSON, with its first wrong token, to each
      // failure below in this round.
      SCOPED_TRACE(std::string(f.path) + " size " + std::to_string(size) + ": " + res);
      EXPECT_NE(res.find("\"bad\": []"), std::string::npos);
      // Tells the two sizes apart: the full buffer is over five times the source, the small one
      // only about 1.67 times, so twice the source lies between them.
      const bool whole = size > src.size() * 2;
      // The searches depend on the spacing json.dumps uses by default, a space after each colon. A
      // cut page has to be a prefix of the source, so text may be missing only at its end.
      EXPECT_NE(res.find(whole ? "\"same\": true" : "\"prefix\": true"), std::string::npos);
      // Makes sure the small buffer really did cut the page; otherwise the prefix check would be
      // passed by a complete one.
      if (!whole) EXPECT_NE(res.find("\"same\": false"), std::string::npos);
      // The first match is the right one: the reader adds these counts before the field that
      // quotes source text, which might contain the same words.
      const size_t c = res.find("\"checked\": "), w = res.find("\"wrong\": ");
      ASSERT_NE(c, std::string::npos);
      // 11 and 9 are the lengths of the two search strings, so atol starts at the digits and stops
      // at the comma after them.
      const long checked = atol(res.c_str() + c + 11), wrong = atol(res.c_str() + w + 9);
      // With no token compared, the limit below would hold for any colouring. In a cut page,
      // tokens that end beyond its text are not counted.
      EXPECT_GT(checked, 0);
      // Multiplying both sides avoids a rounded division. With a limit of 5, one wrong token in
      // 200 passes, as 1000 <= 1000, but one in 199 fails, as 1000 > 995.
      EXPECT_LE(wrong * 1000, checked * f.max_wrong_per_mille);
    }
  }
}

}  // namespace
