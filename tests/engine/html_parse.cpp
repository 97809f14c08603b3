// The parse driver and item emission: document types, implicit elements, comments, the pre-scan, white space,
// margins, closing rules, XML self-closing, links a page may write, out of memory, and the kept style sheet.
#include "engine/html_test.h"

namespace {

using kvhtml::Page;

// The parse leaves its mode in the globals css_quirks and css_almost, so the expectations read
// them straight after parse, before another Page is parsed. The table shows that a Transitional
// 4.01 type is almost-standards with its system URL and full quirks without it, and that no type
// at all means quirks.
TEST(HtmlParse, DocumentTypes) {
  struct Case {
    const char* head;
    int quirks, almost;
  } cases[] = {
      {"<!DOCTYPE html>", 0, 0},
      {"<!doctype HTML>", 0, 0},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">", 0, 1},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", 1, 0},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">", 0, 0},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">", 0, 0},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 3.2 Final//EN\">", 1, 0},
      {"", 1, 0},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(std::string(c.head) + "<p>x");
    EXPECT_EQ(css_quirks, c.quirks) << c.head;
    EXPECT_EQ(css_almost, c.almost) << c.head;
  }
  // With 1,100 characters of comment ahead of it the document type no longer counts, and the page
  // is parsed in quirks mode as if it had none.
  Page late;
  late.parse("<!--" + std::string(1100, 'x') + "--><!DOCTYPE html><p>x");
  EXPECT_EQ(css_quirks, 1);
}

TEST(HtmlParse, TextRunsAndWhiteSpace) {
  Page p;
  // White space folds to one space in the p but is kept in the pre, where the newline becomes a br
  // item and the tab four spaces.
  p.parse("<p>two  words</p><pre>a  b\nc\td</pre>");
  EXPECT_EQ(p.texts(), "two words\na  b\nc    d\n");
  EXPECT_EQ(p.kinds(), "gap text gap text br text gap");  // the p's margins join the body's, the last closes the page
  // A text item holds at most 511 bytes, so 600 letters without a break become runs of 511 and 89
  // with nothing lost between them.
  Page l;
  l.parse("<p>" + std::string(600, 'w') + "</p>");
  ASSERT_EQ(l.texts(), std::string(511, 'w') + "\n" + std::string(89, 'w') + "\n");
  Page t;
  // The space before the b element moves to the start of the next run, giving " bold". The known
  // entity becomes the single byte 0xe9, the unknown one stays as written, and the spaces on both
  // sides of the comment fold into one.
  t.parse("Hello <b>bold</b> &amp; caf&eacute; &unknown; <!-- c --> end");
  EXPECT_EQ(t.texts(), "Hello\n bold\n & caf\xe9 &unknown; end\n");
  EXPECT_EQ(t.check(), "");
}

TEST(HtmlParse, CommentsAndOtherMarkup) {
  Page p;
  // Both the four-dash form and the short form "<!-->" are complete comments, so the text after
  // them survives. A "<" followed by a space opens no tag and stays text.
  p.parse("<p>a<!---->b<!--- hidden -- text -->c<!-->d<?php x ?>e<!x>f< g</p>");
  EXPECT_EQ(p.texts(), "abcdef< g\n");
  Page u;
  u.parse("<p>a<!-- never closed <b>x</b>");
  EXPECT_EQ(u.texts(), "a\n");
}

TEST(HtmlParse, ImplicitBody) {
  Page p;
  // White space ahead of the first text yields no item of its own: the list starts with the body's
  // gap although no body tag was written.
  p.parse("  \n text first <p>then");
  EXPECT_EQ(p.texts(), "text first\nthen\n");
  EXPECT_EQ(p.doc->first->kind, IT_GAP);  // the body's top margin
  EXPECT_EQ(p.doc->first->style, 1);
  Page h;
  h.parse("<title>T</title><meta charset=utf-8><div>d</div>");
  EXPECT_STREQ(h.doc->title, "T");
  EXPECT_EQ(h.texts(), "d\n");
}

TEST(HtmlParse, PrescanTitleBaseRefresh) {
  Page p;
  // The base is itself relative and resolves against the page URL first; the refresh target and
  // the link then resolve against the result, which is why both land under /other/. The title is
  // decoded, trimmed and has its white space folded.
  p.parse("<head><title>\n  A  &amp;\tB </title><base href='/other/'>"
          "<meta http-equiv=Refresh content=\"0; URL='next.html' \"></head><a href=x.html>x</a>");
  EXPECT_STREQ(p.doc->title, "A & B");
  EXPECT_STREQ(p.doc->base_url, "http://example.org/other/");
  EXPECT_STREQ(p.doc->refresh_url, "http://example.org/other/next.html");
  EXPECT_EQ(p.doc->refresh_delay, 0u);
  LayoutItem* a = nullptr;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == IT_TEXT) a = it;
  ASSERT_TRUE(a);
  EXPECT_STREQ(a->link, "http://example.org/other/x.html");
  Page d;
  // The second refresh supplies the target, and its delay of -3 comes out as 0.
  d.parse("<meta http-equiv=refresh content=\"5\"><meta http-equiv=refresh content=\"-3;url=a\">");
  EXPECT_STREQ(d.doc->refresh_url, "http://example.org/dir/a");  // a refresh without a target is passed over
  EXPECT_EQ(d.doc->refresh_delay, 0u);
  Page n;
  n.parse("<meta http-equiv=refresh content='5'>");
  EXPECT_STREQ(n.doc->refresh_url, "");
  // A base that does not parse leaves the page URL in force.
  Page b;
  b.parse("<base href='mailto:x@y'><a href=z.html>z</a>");
  EXPECT_STREQ(b.doc->base_url, "");
  EXPECT_NE(b.dump().find("-> \"http://example.org/dir/z.html\""), std::string::npos);
}

TEST(HtmlParse, LinkedSheetsFetchedOnceForTheLaterLink) {
  // Both lists are static and shared by every Page, so fetches of earlier tests must be dropped
  // here, and the sheets emptied again at the end.
  Page::fetched.clear();
  Page::sheets = {{"http://example.org/s.css", "p { font-weight: bold }"}};
  Page p;
  // Six links lead to two fetches. The first two name the same URL once resolved; the alternate,
  // disabled and print ones are passed over; the preload counts because its onload turns it into a
  // style sheet.
  p.parse("<link rel=stylesheet href=/s.css><link rel=stylesheet href='http://example.org/s.css'>"
          "<link rel='alternate stylesheet' href=/alt.css><link rel=stylesheet href=/d.css disabled>"
          "<link rel=stylesheet media=print href=/print.css><link rel=preload as=style onload=\"this.rel='stylesheet'\" "
          "href=/pre.css><p>x");
  EXPECT_EQ(Page::fetched, (std::vector<std::string>{"http://example.org/s.css", "http://example.org/pre.css"}));
  EXPECT_NE(p.dump().find("[b,c7] \"x\""), std::string::npos) << p.dump();
  Page::sheets.clear();
}

TEST(HtmlParse, EndTags) {
  Page p;
  // The stray br end tag makes a line break, and the body and html end tags do not close the div:
  // "c" is still emitted, as a run of its own.
  p.parse("<div>a</br>b</body></html>c</div>");
  EXPECT_EQ(p.kinds(), "gap text br text text gap");
  // A cell end without an open cell does not end the table; a div end inside a cell does not end the div
  // outside the table.
  Page t;
  t.parse("<div id=o><table><tr><td>1</div>2</td></tr></table>3</div>after");
  EXPECT_EQ(t.texts(), "1\n2\n3\nafter\n");  // every end tag ends the run
  EXPECT_EQ(t.check(), "");
  Page u;
  // End tags that match nothing open split the text into two runs but add no gap between them, so
  // the paragraph stays open for "y".
  u.parse("<p>x</span></li></td>y");
  EXPECT_EQ(u.texts(), "x\ny\n");
  EXPECT_EQ(u.kinds(), "gap text text gap");
  EXPECT_EQ(u.doc->first->amount, 16);
}

TEST(HtmlParse, MarginsCollapse) {
  Page p;
  p.parse("<body style='margin:0'><div style='margin-bottom:20px'>a</div><div style='margin-top:30px'>b</div>"
          "<div style='margin-bottom:20px'>c</div><div style='margin-top:-5px'>d</div>");
  std::string gaps;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == IT_GAP) gaps += std::to_string(it->amount) + "/" + std::to_string(it->flags) + " ";
  // Printed as amount/flags: 20 and 30 collapse to 30, two zero margins give 0, and 20 against -5
  // stays 20/5. The negative part travels separately in flags and is subtracted by the layout, not
  // here.
  EXPECT_EQ(gaps, "30/0 0/0 20/5 ");
  // A first child's margin raises the gap before its parent's block.
  Page f;
  f.parse("<body style='margin:0'><p style='margin:0'>x</p><div style='background:red;margin-top:10px'>"
          "<p style='margin-top:25px'>y</p></div>");
  // The larger of 10 and 25 ends up before the block and nothing is left inside it at the top,
  // while the inner paragraph's default bottom margin of 16 stays ahead of the block's end.
  std::string k;
  for (LayoutItem* it = f.doc->first; it; it = it->next) {
    k += kvhtml::kind_name(it->kind);
    if (it->kind == IT_GAP) k += std::to_string(it->amount);
    k += " ";
  }
  EXPECT_EQ(k, "text gap25 block text gap16 /block ");
}

TEST(HtmlParse, XmlSelfClosing) {
  Page h;
  // The background is there to make the div show up in the item list, since a plain div emits no
  // block items. HTML ignores the slash and keeps the div open until its end tag; with xml set the
  // block closes at once.
  h.parse("<div style='background:#eee'/>inside</div>after");
  Page x;
  x.o.xml = 1;
  x.parse("<div style='background:#eee'/>outside<svg:rect/>after");
  EXPECT_EQ(h.kinds(), "gap block text /block gap text gap");
  EXPECT_EQ(x.kinds(), "gap block /block text text gap");
}

TEST(HtmlParse, LongNamesAndDeepNesting) {
  Page p;
  std::string name(70, 'q');
  p.parse("<" + name + " class=c>x</" + name + ">");
  EXPECT_EQ(p.check(), "");
  // Elements beyond the nesting limit are not pushed; their end tags close nothing that was pushed.
  std::string deep = "<div style='background:#eee'>";
  for (int i = 0; i < 60; i++) deep += "<div>";
  deep += "deep";
  for (int i = 0; i < 60; i++) deep += "</div>";
  deep += "inner</div>outer";
  Page d;
  d.parse(deep);
  EXPECT_EQ(d.check(), "");
  EXPECT_EQ(d.texts(), "deep\ninner\nouter\n");
  // The 60 inner divs emit no block items, so the one pair belongs to the coloured div. "inner"
  // before its end and "outer" after it show that the surplus end tags popped nothing they should
  // not.
  EXPECT_EQ(d.kinds(), "gap block text gap text /block gap text gap");
}

TEST(HtmlParse, LinksAPageMayWrite) {
  struct Case {
    const char* href;
    const char* link;  // null: none
  } cases[] = {
      {"http://a.example/", "http://a.example/"},
      {"ftp://f.example/x", "ftp://f.example/x"},
      {"rel.html", "http://example.org/dir/rel.html"},
      {"#frag", "http://example.org/dir/page.html#frag"},
      {"#", nullptr},
      {"javascript:alert(1)", nullptr},
      {"korvane-js:3", nullptr},
      {"korvane-menu:0", nullptr},
      {"about:blank", nullptr},
      {"about:set?x=1", nullptr},
      {"about:history?clear", nullptr},
      {"about:passwords", nullptr},
      {"file:///etc/passwd", nullptr},
      {"mailto:x@y", nullptr},
      {"data:text/html,x", "data:text/html,x"},
      {"#kvev-12", "korvane-js:12"},
  };
  // Relative links come out absolute and refused ones leave the text without a link. The
  // "#kvev-12" form is the way a page gets a korvane-js link, as the scheme written out directly
  // is refused.
  for (const Case& c : cases) {
    Page p;
    p.parse(std::string("<a href='") + c.href + "'>x</a>");
    const LayoutItem* t = nullptr;
    for (LayoutItem* it = p.doc->first; it; it = it->next)
      if (it->kind == IT_TEXT) t = it;
    ASSERT_TRUE(t) << c.href;
    if (c.link) EXPECT_STREQ(t->link, c.link) << c.href;
    else EXPECT_EQ(t->link, nullptr) << c.href << " " << t->link;
  }
  Page r;
  // Refresh targets and form actions go through the same refusal as links, but end up as an empty
  // string where a link would be null.
  r.parse("<meta http-equiv=refresh content='0;url=korvane-js:1'><form action='about:set?a=b'></form>");
  EXPECT_STREQ(r.doc->refresh_url, "");
  ASSERT_TRUE(r.doc->forms);
  EXPECT_STREQ(r.doc->forms->action, "");
  Page f;
  // The Document's form list is newest first: its head is the form with action /go, and next is
  // the earlier one, which has no action and therefore posts to the page URL.
  f.parse("<form method=Post><input></form><form action=/go></form>");
  ASSERT_TRUE(f.doc->forms && f.doc->forms->next);
  EXPECT_STREQ(f.doc->forms->action, "http://example.org/go");
  EXPECT_EQ(f.doc->forms->next->post, 1u);
  EXPECT_STREQ(f.doc->forms->next->action, "http://example.org/dir/page.html");
  Page n;
  // One link is recorded for a new window: the target name is compared without regard to case,
  // _self does not count, and a script link is left out even with _blank.
  n.parse("<a href=/a target=_BLANK>1</a><a href=/b target=_self>2</a><a href='#kvev-1' target=_blank>3</a>");
  ASSERT_EQ(n.doc->n_nw_links, 1);
  EXPECT_STREQ(n.doc->nw_links[0], "http://example.org/a");
  Page s;
  s.parse("<div><a href=/in>link <a href='javascript:x'>none</a> after</a>");
  EXPECT_EQ(s.check(), "");
}

TEST(HtmlParse, HoverSecondCascadeLeavesNoHoverBehind) {
  // Hover handling is a global switch that is off by default here, so it is turned off again at
  // the end for the tests that follow.
  css_hover_on = 1;
  css_hover_cnt = 0;
  Page p;
  p.parse("<style>.s{background:url(s.png) 0 0} .s:hover{background-position:0 -20px} b:hover{color:red}</style>"
          "<i class=s>x</i><b>y</b>");
  EXPECT_EQ(css_hover_el, nullptr);
  EXPECT_EQ(p.check(), "");
  // The sibling after the hover sprite does not match :hover.
  EXPECT_EQ(p.doc->ts[p.doc->first->next ? p.doc->last->style : 0].color, 0u) << p.dump();
  css_hover_on = 0;
}

TEST(HtmlParse, OutOfMemoryTruncatesBalanced) {
  std::string big;
  for (int i = 0; i < 4000; i++) big += "<div style='border:1px solid red'><p>para " + std::to_string(i) + "</p>";
  // Half a megabyte cannot hold 4,000 nested bordered blocks. The parse must still return a
  // Document, flagged oom, whose open items have been closed so that the dump's check passes.
  Page p(512 * 1024);
  ASSERT_TRUE(p.parse(big));
  EXPECT_EQ(p.doc->oom, 1u);
  EXPECT_GT(p.doc->n_items, 10u);
  EXPECT_EQ(p.check(), "");
}

TEST(HtmlParse, KeptSheetIsReusedAndDoesNotGrow) {
  const std::string page = "<style>p{color:#123456} .x{--c:red;color:var(--c)}</style><p>a</p><p>b</p>";
  uint64_t bytes = 0;
  // Each round has a new Page with a zone of its own, so a sheet that is reused must outlive the
  // Page. The size after round 1, the first reuse, is the baseline that round 2 must match.
  for (int round = 0; round < 3; round++) {
    Page p;
    p.o.css_keep = 1;
    p.parse(page);
    EXPECT_EQ(p.doc->ts[p.last_text()->style].color, 0x123456u);
    if (round == 1) bytes = p.doc->style_bytes;
    if (round == 2) EXPECT_EQ(p.doc->style_bytes, bytes);
  }
  // Custom properties on elements: the sheet is not kept, so it never grows from parse to parse.
  const std::string vars = "<style>.x{--c:red;color:var(--c)}</style><p class=x>a</p>";
  for (int round = 0; round < 3; round++) {
    Page p;
    p.o.css_keep = 1;
    p.parse(vars);
    EXPECT_EQ(p.doc->ts[p.last_text()->style].color, 0xff0000u);
    // The baseline is already round 0 here, because the sheet is rebuilt for each parse instead of
    // being carried over.
    if (round == 0) bytes = p.doc->style_bytes;
    else EXPECT_EQ(p.doc->style_bytes, bytes);
  }
}

TEST(HtmlParse, PlainDocumentsWithoutStyles) {
  Page p;
  // A style budget of 0 turns page styles off: the style element yields no rules and the paragraph
  // keeps colour 0.
  p.o.style_budget = 0;
  p.o.page_url = nullptr;
  p.parse("<style>p{color:red}</style><p>x<a href=rel.html>l</a>");
  EXPECT_EQ(p.doc->n_rules, 0u);
  LayoutItem* x = p.doc->first;
  while (x && x->kind != IT_TEXT) x = x->next;
  ASSERT_TRUE(x);
  EXPECT_EQ(p.doc->ts[x->style].color, 0u);
  EXPECT_STREQ(p.last_text()->link, "rel.html");  // no page URL: left as written
  Zone* z = kvhtml::page_zone();
  // No source, zero length and no options still give a Document that passes the check, not null.
  Document* e = html_parse(z, nullptr, 0, nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(kvhtml::check(e), "");
  zone_destroy(z);
}

}  // namespace
