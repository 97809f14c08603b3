// Element records, element paths, implicit closes and the look-ahead over the raw source, the last against
// headless Chromium's el.matches (tests/fixtures/html/gen_html_lookahead.py).
#include <sstream>

#include "engine/html_test.h"

namespace {

using kvhtml::State;
using kvhtml::Tok;

// Records for every element inside <body> of a well-formed source, in document order, as the start-tag handler
// fills them: name, child index and the source position after the start tag.
struct RawElements {
  // The order matters: the fixture table has one character per element, matched by index. Each
  // record points into the source string, which must outlive the records.
  std::vector<ElementRecord> els;
  // Walks from one < to the next. The source must contain a plain <body> tag, since the scan
  // starts right after those six characters, and its end tags must balance.
  void build(const std::string& src) {
    const char* s = src.data();
    const char* end = s + src.size();
    const char* p = strstr(s, "<body>") + 6;
    // One child counter per open element, the last one for the current parent; the first belongs
    // to body. For <p><b></b></p><i> the p gets 1, the b inside it 1 from a fresh counter, and the
    // i 2 because both inner counters are gone by then.
    std::vector<int> kids(1, 0);
    while (p < end) {
      const char* q = (const char*)memchr(p, '<', (size_t)(end - p));
      if (!q) break;
      // Comments are tested first, or tags written inside them would become elements.
      if (!strncmp(q, "<!--", 4)) {
        p = skip_comment(q, end);
        continue;
      }
      if (q[1] == '/') {
        // The end of body stops the scan before its own counter is popped.
        if (!strncmp(q, "</body>", 7)) break;
        kids.pop_back();
        p = skip_to_gt(q, end);
        continue;
      }
      char nm[64];
      size_t n = 0;
      // Names are copied without changing case and cut at 63 characters, which leaves room for the
      // terminator.
      for (const char* r = q + 1; html_alnum((unsigned char)*r) && n < 63; r++) nm[n++] = *r;
      nm[n] = 0;
      const char* gt = skip_to_gt(q + 1 + n, end);
      // A script or style is skipped up to its end tag, since its text may contain <. It gets no
      // record and does not raise the parent's counter, so it does not shift the index of later
      // siblings.
      if (is(nm, "script") || is(nm, "style")) {
        p = skip_to_gt(find_close(gt, end, nm), end);
        continue;
      }
      ElementRecord el;
      css_el_init(&el);
      snprintf(el.name, sizeof el.name, "%s", nm);
      el.tag = css_hash(nm, n);
      el.nth = (int16_t)++kids.back();
      // The look-ahead starts behind the start tag, at the element's content, and may read up to
      // src_end.
      el.src = gt;
      el.src_end = end;
      els.push_back(el);
      // A void element has no end tag to pop a counter, so none is pushed; otherwise its later
      // siblings would count as its children.
      if (!is_void_name(nm)) kids.push_back(0);
      p = gt;
    }
  }
};

uint64_t h(const char* s) { return css_hash(s, strlen(s)); }

// Each selector of the table through the routine that answers it for the matcher.
int answer(const std::string& sel, ElementRecord* el) {
  if (sel == ":last-child" || sel == ":nth-last-child(1)") return elem_is_last(el);
  if (sel == ":nth-last-child(2)") return elem_n_after(el) == 1;
  if (sel == ":nth-last-child(3)") return elem_n_after(el) == 2;
  if (sel == ":last-of-type") return elem_is_last_type(el);
  if (sel == ":has(.c)") return elem_has_sub(el, 0, h("c"), 0, 0);
  if (sel == ":has(#x)") return elem_has_sub(el, 0, 0, h("x"), 0);
  if (sel == ":has(#deep)") return elem_has_sub(el, 0, 0, h("deep"), 0);
  if (sel == ":has(p)") return elem_has_sub(el, h("p"), 0, 0, 0);
  if (sel == ":has(> p)") return elem_has_sub(el, h("p"), 0, 0, 1);
  if (sel == ":has(> span)") return elem_has_sub(el, h("span"), 0, 0, 1);
  if (sel == ":has(+ p)") return elem_has_sub(el, h("p"), 0, 0, 2);
  if (sel == ":has(+ div)") return elem_has_sub(el, h("div"), 0, 0, 2);
  if (sel == ":has(span.c)") return elem_has_sub(el, h("span"), h("c"), 0, 0);
  return -1;
}

TEST(HtmlLookahead, AgainstChromium) {
  std::string src, table;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/html/lookahead.html"), src));
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/html/lookahead.tsv"), table));
  // Twice: the second round answers from the caches (the :has() cache and the class and id index).
  for (int round = 0; round < 2; round++) {
    hasm_clear();
    html_src_start_cur = src.data();
    RawElements raw;
    raw.build(src);
    std::istringstream in(table);
    std::string line;
    int rows = 0;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t tab = line.find('\t');
      // A row is a selector, a tab, and a string of 0 and 1 with one character per element.
      std::string sel = line.substr(0, tab), want = line.substr(tab + 1);
      ASSERT_EQ(want.size(), raw.els.size()) << "element lists differ";
      std::string got;
      for (ElementRecord& el : raw.els) {
        int a = answer(sel, &el);
        // This must come before the conversion below, where -1 would count as a match.
        ASSERT_GE(a, 0) << "no routine for " << sel;
        got += a ? '1' : '0';
      }
      EXPECT_EQ(got, want) << sel << " round " << round;
      rows++;
    }
    // One row for each selector that answer() knows. Without the count, an empty or shortened
    // table would pass with little or nothing compared.
    EXPECT_EQ(rows, 14);
  }
  hasm_clear();
}

// During a parse the structural pseudo-classes that look ahead are answered from counts of the parent's children,
// made on the first question. Each case hides what it selects; the text left is compared.
TEST(HtmlLookahead, CountsDuringTheParse) {
  std::string many;  // nine distinct tags before the p's: more than the inline per-tag table holds
  // Each of these tags occurs once, holding its own number, so the expected text shows directly
  // which element was hidden.
  for (int i = 1; i <= 9; i++) many += "<x" + std::to_string(i) + ">" + std::to_string(i) + "</x" + std::to_string(i) + ">";
  std::string list;
  for (int i = 1; i <= 10; i++) list += "<li>" + std::to_string(i) + "</li>";
  struct Case {
    const char* sel;
    std::string body, shown;
  } cases[] = {
      {"li:nth-last-child(3n)", "<ul>" + list + "</ul>", "1 3 4 6 7 9 10"},
      {"li:nth-last-child(2) + li", "<ul>" + list + "</ul>", "1 2 3 4 5 6 7 8 9"},
      {"li:last-child", "<ul>" + list + "</ul><ol><li>a</li><li>b</li></ol>", "1 2 3 4 5 6 7 8 9 a"},
      {"p:last-of-type", "<div><p>a</p><span>b</span><p>c</p><span>d</span></div>", "a b d"},
      {"span:last-child", "<div><p>a</p><span>b</span><p>c</p><span>d</span></div>", "a b c"},
      {"p:only-child", "<div><p>a</p></div><div><p>b</p><p>c</p></div>", "b c"},
      {"li:last-child b", "<ul><li><b>a</b></li><li><b>b</b>c</li></ul>", "a c"},
      {"p:nth-of-type(2)", "<div>" + many + "<p>a</p><p>b</p><p>c</p></div>", "1 2 3 4 5 6 7 8 9 a c"},
      {"p:last-of-type", "<div>" + many + "<p>a</p><p>b</p><p>c</p></div>", "1 2 3 4 5 6 7 8 9 a b"},
      {"x9:last-of-type, x1:nth-last-child(12)", "<div>" + many + "<p>a</p><p>b</p><p>c</p></div>", "2 3 4 5 6 7 8 a b c"},
      {"li:nth-last-child(1)", "<ul><li>a</li><!-- <li>x</li> --><li>b</li>\n</ul>", "a"},
  };
  // For :nth-last-child(3n) over ten items, the third, sixth and ninth from the end go, which are
  // 8, 5 and 2. In the x1 case nine x tags and three p's make twelve children, so x1 is twelfth
  // from the end, and x9 is last of its type as the only one. An li inside a comment does not
  // count, so b is still the last item.
  for (const Case& c : cases) {
    kvhtml::Page p;
    p.parse(std::string("<!DOCTYPE html><style>") + c.sel + "{display:none}</style><body>" + c.body);
    std::string got;
    std::istringstream in(p.texts());
    // The case texts must therefore be words that start with a letter or digit and do not end in a
    // dot.
    for (std::string w; in >> w;)  // list markers (bullets, "1.") left out
      if (html_alnum((unsigned char)w[0]) && w.back() != '.') got += (got.empty() ? "" : " ") + w;
    EXPECT_EQ(got, c.shown) << c.sel << " over " << c.body;
    EXPECT_EQ(p.check(), "");
  }
}

TEST(HtmlLookahead, WithoutSourcePositionNothingIsLast) {
  ElementRecord el;
  css_el_init(&el);
  snprintf(el.name, sizeof el.name, "p");
  EXPECT_EQ(elem_is_last(&el), 0);
  // Zero is also the count for a real last child, so elem_is_last is the one that tells the two
  // apart.
  EXPECT_EQ(elem_n_after(&el), 0);
  EXPECT_EQ(elem_has_sub(&el, 0, h("c"), 0, 0), 0);
}

TEST(HtmlLookahead, SkipAndContent) {
  const std::string s = "<div>a<div>b</div><br/><script>'</div>'</script></div>tail";
  const char* e = s.data() + s.size();
  // The scan starts five characters in, behind the opening <div>. The inner div has to be counted
  // and the </div> inside the script ignored, or the result would begin too early.
  EXPECT_EQ(std::string(skip_element(s.data() + 5, e, "div")), "tail");
  struct Case {
    const char* html;
    int shows;
  } cases[] = {{"  &nbsp; <span> </span>", 0}, {"<b>x</b>", 1}, {"<img src=a>", 1},
               {"<svg><text>t</text></svg> ", 0}, {"<script>x</script><style>p{}</style>", 0},
               {"<svg>never closed", 0}, {"<!-- hidden --> ", 0}};
  // A picture counts as content, while blanks, &nbsp;, comments, scripts, styles and an svg with
  // its text do not. An svg that never closes must also end the scan with 0.
  for (const Case& c : cases) EXPECT_EQ(subtree_content(c.html, c.html + strlen(c.html)), c.shows) << c.html;
}

TEST(HtmlLookahead, ElementRecords) {
  State s;
  char id[96], cls[1024];
  std::string many;
  // Every fifth name, from 0 to 25, is a hover variant: six of the thirty.
  for (int i = 0; i < 30; i++) many += (i % 5 == 0 ? "hover:bg-" : "c") + std::to_string(i) + " ";
  Tok t("a", " id=main class='" + many + "' href=/x data-kvvisited");
  ElementRecord el;
  elem_of(s.ps, t.get(), &el, id, sizeof id, cls, sizeof cls);
  EXPECT_EQ(el.tag, h("a"));
  EXPECT_EQ(el.id, h("main"));
  EXPECT_EQ(el.link, 2);
  EXPECT_EQ(el.last_c, -1);
  EXPECT_EQ(el.last_t, 0);
  EXPECT_EQ(el.n_after_c, 0);
  // 30 classes: the state variants go, the other 24 stay.
  ASSERT_EQ(el.n_cls, 24);
  // Number 0 is a variant and is dropped, so the list starts with c1; order is otherwise kept.
  EXPECT_EQ(el.cls[0], h("c1"));
  EXPECT_EQ(el.cls[23], h("c29"));
  // The same record is filled again, so this also shows that the id, link and classes of the
  // previous element do not linger. The extra blanks make no empty class.
  Tok few("a", " class=' x  y '");
  elem_of(s.ps, few.get(), &el, id, sizeof id, cls, sizeof cls);
  EXPECT_EQ(el.n_cls, 2);
  EXPECT_EQ(el.link, 0);
  EXPECT_EQ(el.id, 0u);
  // &#120; is the letter x: the entity is decoded before the id is hashed.
  Tok ent("div", " id='&#120;y'");
  elem_of(s.ps, ent.get(), &el, id, sizeof id, cls, sizeof cls);
  EXPECT_EQ(el.id, h("xy"));
}

TEST(HtmlLookahead, ElementPaths) {
  State s;
  s.opts.adblock = 1;
  struct Case {
    const char* id;
    const char* cls;
    const char* sel;  // null: the current level's path
  } cases[] = {
      {"main", nullptr, "div#main"},
      {"a.b:c", nullptr, "div#a\\.b\\:c"},
      {"9lives", "x", "div.x"},
      {"has space", "one two three four", "div.one.two.three"},
      {nullptr, "1st ok", "div.ok"},
      {nullptr, "line\nbreak", "div.line.break"},
      {nullptr, "tab\x01" "ctl", "div.tab\\1 ctl"},
      {nullptr, nullptr, nullptr},
      {nullptr, "", nullptr},
  };
  // An id is preferred, with its dots and colons escaped. One that starts with a digit or contains
  // a space is not used, and up to three classes take its place. A class starting with a digit is
  // skipped, a line break separates classes, and a control character becomes a hex escape, whose
  // closing blank ends the number.
  for (const Case& c : cases) {
    ElementPath* p = make_el(s.ps, "div", c.id, c.cls);
    if (!c.sel) {
      // With nothing to name the element by, no new path is made and the one of the level is
      // returned.
      EXPECT_EQ(p, s.ps->lv[0].path);
      continue;
    }
    ASSERT_TRUE(p) << c.sel;
    EXPECT_STREQ(p->sel, c.sel);
    EXPECT_EQ(p->parent, nullptr);
  }
  // Long classes never overrun the selector: a class that does not fit is dropped.
  std::string big;
  for (int i = 0; i < 3; i++) big += std::string(60, char('a' + i)) + " ";
  ElementPath* p = make_el(s.ps, std::string(63, 't').c_str(), nullptr, big.c_str());
  ASSERT_TRUE(p);
  EXPECT_LT(strlen(p->sel), 300u);
  // The option is read at the time of the call: the same state now makes no path.
  s.opts.adblock = 0;
  EXPECT_EQ(make_el(s.ps, "div", "main", nullptr), nullptr);
}

// Opens a tag as the start-tag handler does (implicit closes first).
void open(State& s, const char* tag) {
  // Closing comes first so that the new element lands beside the one it ends, not inside it: a
  // second li first takes the old li off the stack.
  implicit_close(s.ps, tag);
  Tok t(tag, "");
  handle_open(s.ps, t.get(), nullptr, nullptr);
}

std::string stack(State& s) {
  std::string r;
  // Level 0 lies below body and is left out; depth is the index of the innermost open element.
  for (int d = 1; d <= s.ps->depth; d++) r += std::string(d > 1 ? " " : "") + s.ps->lv[d].tag;
  return r;
}

TEST(HtmlLookahead, ImplicitCloses) {
  struct Case {
    std::vector<const char*> tags;
    const char* stack;
  } cases[] = {
      {{"body", "p", "div"}, "body div"},
      {{"body", "p", "span"}, "body p span"},
      {{"body", "p", "b", "table"}, "body p b table"},  // only a p on top is ended
      {{"body", "ul", "li", "li"}, "body ul li"},
      {{"body", "ul", "li", "ul", "li", "li"}, "body ul li ul li"},
      {{"body", "ol", "li", "div", "li"}, "body ol li"},
      {{"body", "dl", "dt", "dd", "dt"}, "body dl dt"},
      {{"body", "dl", "dd", "dl", "dt"}, "body dl dd dl dt"},
      {{"body", "table", "tr", "td", "tr"}, "body table tr"},
      {{"body", "table", "tr", "td", "th"}, "body table tr th"},
      {{"body", "table", "tr", "td", "table", "tr", "td"}, "body table tr td table tr td"},
      {{"body", "div", "option", "option"}, "body div option"},
      {{"body", "h1", "h2"}, "body h2"},
      {{"body", "h1", "b", "h2"}, "body h1 b h2"},
  };
  // An inner list or table shields the outer one: the last li in ul li ul li li ends its
  // neighbour, not the outer li. Within its own list an li also ends elements left open in
  // between, as the div shows, but a heading ends another only when that is on top, so h1 b h2
  // nests.
  for (const Case& c : cases) {
    State s;
    for (const char* t : c.tags) open(s, t);
    EXPECT_EQ(stack(s), c.stack);
  }
}

}  // namespace
