// The cascade on the test tree builder: the built-in user-agent sheet with author sheets, style="" and hints,
// custom properties and the derived layout facts.
#include "engine/css.h"
#include "engine/css_int.h"
#include "engine/css_tree.h"
#include "engine/css_cascade_ua.h"
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Pairs one element's computed style with the two keys the tests look it up by. An element without
// an id attribute keeps an empty id string.
struct Styled {
  std::string name, id;
  ComputedStyle s;
};

// Shared fixture: each test gets its own zone, and the built-in sheet and the author sheets are
// created from it, so no CssSheet pointer may outlive TearDown. The member ua is what run() passes
// as the user-agent origin, so a test can swap it to try another sheet.
struct Cascade : ::testing::Test {
  Zone* zone = nullptr;
  CssSheet* ua = nullptr;
  void SetUp() override {
    zone = csstree::test_zone();
    // css_quirks and want_pseudo are globals that outlive a test, so they are set before anything
    // is parsed. Otherwise the result would depend on which test ran before.
    css_quirks = 0;
    want_pseudo = 0;
    ua = css_new(zone, 640, 49152);
    // A fatal assertion, because the parse below and nearly every test would use the null sheet.
    ASSERT_NE(ua, nullptr);
    std::string t = kvcss::ua_sheet();
    css_parse(ua, t.data(), t.size());
  }
  void TearDown() override {
    // CutSubstitutionLeavesNoHalfValue turns quirks on and relies on this line to turn them off
    // again for whatever runs next in the process.
    css_quirks = 0;
    zone_destroy(zone);
  }
  // Author sheets get 4 MiB, against 49152 bytes for the built-in one, and the same default width
  // of 640, so both origins resolve against one viewport.
  CssSheet* sheet(const std::string& css, int vw = 640) {
    CssSheet* s = css_new(zone, vw, 4u << 20);
    css_parse_all(s, css.data(), css.size());
    return s;
  }
  // Every element's computed style in document order; hints come from a data-hint attribute.
  std::vector<Styled> run(const std::string& html, CssSheet* author) {
    std::vector<Styled> out;
    // One slot per nesting depth, holding the latest computed style at that depth. The index is
    // not checked, so a test page must nest less than 64 elements deep.
    std::vector<ComputedStyle> stack(64);
    csstree::Walker w;
    w.run(html, [&](ElementRecord* st, int i) {
      ComputedStyle s;
      // Elements arrive in document order, so slot i - 1 holds the parent's finished style when a
      // child is reached. The root has no parent and starts from css_root instead.
      if (i == 0) css_root(&s);
      else css_inherit(&stack[(size_t)i - 1], &s);
      csstree::Tag t;
      t.attr = st[i].attr;
      t.attr_end = st[i].attr_end;
      std::string style, hint, id;
      bool has_style = csstree::Walker::attr_get(t, "style", &style);
      bool has_hint = csstree::Walker::attr_get(t, "data-hint", &hint);
      csstree::Walker::attr_get(t, "id", &id);
      // An absent attribute is passed as null and an empty one as an empty string, so the two
      // cases stay distinct for css_apply.
      css_apply(ua, author, st, i, has_hint ? hint.c_str() : nullptr, has_style ? style.c_str() : nullptr, &s);
      // Stored after css_apply, because children must inherit the computed values and not the
      // starting ones. A later sibling overwrites the slot, which is fine since the earlier one's
      // subtree is finished by then.
      stack[(size_t)i] = s;
      out.push_back({st[i].name, id, s});
    });
    return out;
  }
  // Returns the first element with that id. A missing id records a failure without stopping the
  // test, and the value-initialised style returned then usually brings further failed
  // expectations, so read the "no element" message first.
  ComputedStyle by_id(const std::vector<Styled>& v, const std::string& id) {
    for (auto& e : v)
      if (e.id == id) return e.s;
    ADD_FAILURE() << "no element #" << id;
    return {};
  }
};

TEST_F(Cascade, UserAgentSheetParsesWhole) {
  // Comparing with the count the sheet itself reports catches a rule lost in parsing. The two
  // checks after it show that the sheet also fits its 49152 bytes with room left.
  EXPECT_EQ(css_rules(ua), kvcss::ua_rule_count());
  EXPECT_FALSE(ua->full);
  EXPECT_LT(css_bytes(ua), 49152u);
  auto v = run("<html><head><title>t</title></head><body><h1 id=h>x</h1><p id=p>t <b id=b>b</b> <a id=a href=x>l</a>"
               "</p><ul id=ul><li id=li><ul id=ul2></ul></li></ul><pre id=pre>x</pre><table id=tb><tr id=tr>"
               "<td id=td>c</td></tr></table><span id=sp>s</span><small id=sm>s</small></body></html>",
               nullptr);
  // Guards the direct indexing below: html is 0, head 1 and title 2 in document order.
  ASSERT_GE(v.size(), 4u);
  EXPECT_EQ(v[0].s.display, 1);  // html
  EXPECT_EQ(v[2].s.display, 3);  // title
  ComputedStyle h = by_id(v, "h"), p = by_id(v, "p"), b = by_id(v, "b"), a = by_id(v, "a");
  EXPECT_EQ(h.font_px, 32);
  EXPECT_EQ(h.margin_top, 21);  // .67em of 32 px, truncated
  EXPECT_EQ(h.bold, 1);
  EXPECT_EQ(p.display, 1);
  EXPECT_EQ(p.margin_top, 16);
  EXPECT_EQ(p.margin_bottom, 16);
  EXPECT_EQ(b.display, 0);
  EXPECT_EQ(b.bold, 1);
  // Only the low 32 bits are compared here, as the colour field may carry more above them.
  EXPECT_EQ(a.color & 0xffffffff, 0x0000eeu);
  EXPECT_EQ(a.underline, 1);
  ComputedStyle ul = by_id(v, "ul"), li = by_id(v, "li"), ul2 = by_id(v, "ul2");
  EXPECT_EQ(ul.padding_left, 40);
  EXPECT_EQ(li.display, 2);
  // A list nested in another list loses its vertical margin, unlike the outer one.
  EXPECT_EQ(ul2.margin_top, 0);
  EXPECT_EQ(by_id(v, "pre").white_space, 1);
  EXPECT_EQ(by_id(v, "pre").mono, 1);
  EXPECT_EQ(by_id(v, "tb").display, 5);
  EXPECT_EQ(by_id(v, "tb").spacing_px1, 3);
  EXPECT_EQ(by_id(v, "tr").display, 6);
  EXPECT_EQ(by_id(v, "td").display, 4);
  EXPECT_EQ(by_id(v, "sp").display, 0);
  EXPECT_EQ(by_id(v, "sm").font_px, 13);  // smaller: 83 % of 16
}

// #inner writes margin-left before font-size in the same block, yet both em lengths must use the
// final size: 2em of the inherited 20 is 40, so 1em is 40 and not 20.
TEST_F(Cascade, InheritanceAndFontSizeFirst) {
  CssSheet* a = sheet("#outer{font-size:20px;color:#102030;background:#ffff00}"
                      "#inner{margin-left:1em;font-size:2em;padding-left:1em}");
  auto v = run("<html><body><div id=outer><div id=inner><span id=s>x</span></div></div></body></html>", a);
  ComputedStyle in = by_id(v, "inner"), s = by_id(v, "s");
  EXPECT_EQ(in.font_px, 40);
  EXPECT_EQ(in.margin_left, 40);
  EXPECT_EQ(in.padding_left, 40);
  EXPECT_EQ(in.color, 0x102030u);
  // 0xff000000 is the code for no background of its own; ours_code below maps the same value to
  // "none".
  EXPECT_EQ(in.bg, 0xff000000u);      // backgrounds do not inherit
  EXPECT_EQ(in.bg_eff, 0xffff00u);    // but are seen under the child
  EXPECT_EQ(s.display, 0);            // no rule: inline, inherited values
  EXPECT_EQ(s.font_px, 40);
  EXPECT_EQ(s.margin_left, 0);
}

TEST_F(Cascade, ImportanceAndOrigins) {
  // The user-agent sheet's !important loses against the author's !important; a normal author rule loses to both.
  CssSheet* ua2 = css_new(zone, 640, 49152);
  // The bold here is a normal declaration, so the author's font-weight:normal removes it, while
  // the important red survives the author's normal green.
  std::string t = "p{color:red!important;font-weight:bold}";
  css_parse(ua2, t.data(), t.size());
  CssSheet* a = sheet("p{color:green}#q{color:blue!important}p{font-weight:normal}");
  CssSheet* saved = ua;
  // run() reads the member ua, so the small sheet is swapped in for one call and the built-in one
  // is put back before the hint cases below.
  ua = ua2;
  auto v = run("<html><body><p id=p>a</p><p id=q>b</p></body></html>", a);
  ua = saved;
  EXPECT_EQ(by_id(v, "p").color, 0xff0000u);
  EXPECT_EQ(by_id(v, "q").color, 0x0000ffu);
  EXPECT_EQ(by_id(v, "p").bold, 0);
  // Hints lose to author rules; style="" wins over both.
  CssSheet* b = sheet("#h{color:#010101}");
  v = run("<html><body><p id=h data-hint='color:#020202;text-align:center' style='margin-top:3px'>x</p>"
          "<p id=i data-hint='color:#020202' style='color:#030303'>y</p></body></html>",
          b);
  // The hint's colour loses to the #h rule, but its text-align has no author rival and so still
  // applies: a hint is beaten per property, not as a whole.
  EXPECT_EQ(by_id(v, "h").color, 0x010101u);
  EXPECT_EQ(by_id(v, "h").text_align, 1);
  EXPECT_EQ(by_id(v, "h").margin_top, 3);
  EXPECT_EQ(by_id(v, "i").color, 0x030303u);
}

TEST_F(Cascade, HiddenAndPositionedBoxes) {
  CssSheet* a = sheet(".off{position:absolute;left:-9999px}.clip{position:absolute;clip:rect(0 0 0 0)}"
                      ".tiny{position:absolute;width:1px;height:1px}.col{display:flex;flex-direction:column}"
                      ".rel{position:relative;left:10px;top:-5px}.abs{position:absolute;left:5px;top:10%}"
                      ".row{display:flex}.inl{display:inline-flex}");
  auto v = run("<html><body><div id=a class=off>x</div><div id=b class=clip>x</div><div id=c class=tiny></div>"
               "<div id=d class=col>x</div><div id=e style='opacity:0'>x</div>"
               "<div id=f style='opacity:0;pointer-events:none'>x</div><div id=g class=rel>x</div>"
               "<div id=h class=abs>x</div><div id=i class=row>x</div><div id=j class=inl>x</div>"
               "<div id=k class=abs style='opacity:0'>x</div></body></html>",
               a);
  // Three ways pages hide text visually end up as display 3, the code for none: moved far off to
  // the left, clipped to an empty rectangle, and shrunk to a 1 by 1 px absolute box.
  EXPECT_EQ(by_id(v, "a").display, 3);
  EXPECT_EQ(by_id(v, "b").display, 3);
  EXPECT_EQ(by_id(v, "c").display, 3);
  EXPECT_EQ(by_id(v, "d").display, 1);
  // Zero opacity alone does not hide a box in normal flow, since a script may fade it in. Together
  // with pointer-events:none, as on f, it does.
  EXPECT_EQ(by_id(v, "e").hidden, 0);
  EXPECT_EQ(by_id(v, "f").hidden, 1);
  ComputedStyle g = by_id(v, "g"), h = by_id(v, "h");
  EXPECT_EQ(g.rel_kind, 1);
  EXPECT_EQ(g.rel_x, 10);
  EXPECT_EQ(g.rel_y, -5);
  EXPECT_EQ(h.pos_kind, 1);
  EXPECT_EQ(h.pos_left, 5);
  EXPECT_EQ(h.pos_top, 10);
  // Says which offsets are percentages. Here the value 2 marks top, so pos_top 10 means 10 %,
  // while pos_left 5 stays in pixels.
  EXPECT_EQ(h.pos_pct_bits, 2);
  // -32000 stands for an offset that was not given, which keeps it apart from a real right:0 as
  // tested in the next test.
  EXPECT_EQ(h.pos_right, -32000);
  EXPECT_EQ(by_id(v, "i").display, 8);
  EXPECT_EQ(by_id(v, "j").display, 9);
  EXPECT_EQ(by_id(v, "k").hidden, 1);  // the neutralised inline opacity still hides a positioned box
}

TEST_F(Cascade, GridAndFlexSimplified) {
  CssSheet* a = sheet(".g3{display:grid;grid-template-columns:1fr 1fr;grid-template-areas:\"a b c\" \"d e f\"}"
                      ".g1{display:grid}.g1c{display:grid;align-items:center}"
                      ".fw{display:flex;flex-wrap:wrap}.fx{display:flex;flex-direction:column;align-items:center}"
                      ".sx{overflow-x:auto;white-space:nowrap}.fix{position:fixed;right:0;top:0;width:100px}"
                      ".fixout{position:fixed;right:-200px;top:0;width:100px}");
  auto v = run("<html><body><div id=a class=g3></div><div id=b class=g1></div><div id=c class=g1c></div>"
               "<div id=d class=fw></div><div id=e class=fx></div><div id=f class=sx></div>"
               "<div id=g class=fix></div><div id=h class=fixout></div></body></html>",
               a);
  EXPECT_EQ(by_id(v, "a").display, 8);
  EXPECT_EQ(by_id(v, "a").grid_cols, 3);  // widened to the area table
  EXPECT_EQ(by_id(v, "b").display, 1);
  // Records that the block came from a simplified grid, as display 1 by itself no longer shows it.
  EXPECT_EQ(by_id(v, "b").flex_to_block, 1);
  EXPECT_EQ(by_id(v, "c").display, 1);  // a centred column, which then lays out as a centring block
  EXPECT_EQ(by_id(v, "c").text_align, 1);
  EXPECT_EQ(by_id(v, "d").display, 1);  // a wrapping row lays out as a block
  EXPECT_EQ(by_id(v, "d").flex_item_fix, 1);
  EXPECT_EQ(by_id(v, "e").display, 1);
  EXPECT_EQ(by_id(v, "e").text_align, 1);
  // In a box that scrolls sideways the nowrap is dropped, so its text wraps.
  EXPECT_EQ(by_id(v, "f").white_space, 0);
  EXPECT_EQ(by_id(v, "g").display, 1);
  EXPECT_EQ(by_id(v, "g").pos_kind, 2);
  EXPECT_EQ(by_id(v, "g").pos_right, 0);
  // With right:-200px and a width of 100 px the box's left edge still lies 100 px beyond the
  // container's right edge, so nothing of it can show. The box g at right:0 stays visible.
  EXPECT_EQ(by_id(v, "h").display, 3);  // pushed out by more than its width
}

// The value is compared with the parent's and not with a fixed code, and the caption field is
// checked as well: a table caption is described by more than display, so inherit must carry both.
TEST_F(Cascade, DisplayInheritTakesTheParents) {
  CssSheet* a = sheet(".p{display:table-caption}.c{display:inherit}.blk{display:block}");
  auto v = run("<html><body><div id=p class=p><span id=c class=c></span><span id=n></span></div>"
               "<div class=blk><i id=i class=c></i></div></body></html>",
               a);
  EXPECT_EQ(by_id(v, "c").display, by_id(v, "p").display);
  EXPECT_EQ(by_id(v, "c").caption, by_id(v, "p").caption);
  EXPECT_EQ(by_id(v, "i").display, 1);  // the block parent's
  EXPECT_NE(by_id(v, "n").display, by_id(v, "p").display);  // a plain span keeps its own
}

TEST_F(Cascade, LineHeightCalcMixesEmAndPx) {
  CssSheet* a = sheet("#a{line-height:calc(1em + 4px)}#b{font-size:20px;line-height:calc(1.5em - 3px)}"
                      "#c{line-height:1.5}#d{line-height:150%}#e{line-height:24px}");
  auto v = run("<html><body><p id=a>x</p><p id=b>x</p><p id=c>x</p><p id=d>x</p><p id=e>x</p></body></html>", a);
  // 1em is 16 px here, so 16 + 4 gives 20. For #b the element's own 20 px counts: 1.5 * 20 - 3 =
  // 27, although both parts sit in one calc().
  EXPECT_EQ(by_id(v, "a").line_px, 20);
  EXPECT_EQ(by_id(v, "b").line_px, 27);
  // A plain number stays a ratio and leaves line_px at 0, while the 150% of #d is turned into
  // pixels at once: 1.5 * 16 = 24.
  EXPECT_EQ(by_id(v, "c").line_pct, 150);
  EXPECT_EQ(by_id(v, "c").line_px, 0);
  EXPECT_EQ(by_id(v, "d").line_px, 24);
  EXPECT_EQ(by_id(v, "e").line_px, 24);
}

// Each paragraph covers one way a var() finds its value: from the root, from the nearest ancestor,
// through a cycle, from the fallback, and from the element's own style attribute.
TEST_F(Cascade, CustomProperties) {
  CssSheet* a = sheet(":root{--gap:12px}"
                      ".t{--c:#00ff00}.t p{color:var(--c);margin-top:var(--gap)}"
                      ".u{--c:#0000ff}"
                      ".cy{--a:var(--b);--b:var(--a)}.cy p{width:var(--a);height:20px}"
                      ".fb p{width:var(--w, 10px)}"
                      ".over{--o:#ff0000}.over .in{--o:#123456}.over p{color:var(--o)}");
  auto v = run("<html><body><div class=t><p id=p1>x</p><div class=u><p id=p2>y</p></div></div>"
               "<div class=cy><p id=p3>z</p></div><div class=fb><p id=p4>w</p></div>"
               "<div class=over><div class=in><p id=p5>v</p></div><p id=p6>u</p></div>"
               "<p id=p7 style='--s:7px;margin-left:var(--s)'>s</p></body></html>",
               a);
  EXPECT_EQ(by_id(v, "p1").color, 0x00ff00u);
  EXPECT_EQ(by_id(v, "p1").margin_top, 12);
  EXPECT_EQ(by_id(v, "p2").color, 0x0000ffu);  // the nearer definition wins
  ComputedStyle p3 = by_id(v, "p3");
  EXPECT_EQ(p3.width_px, 0);  // the cycle stops at the depth limit: no width at all
  // The height stands next to the failed width in the same rule, so this shows that a bad var()
  // costs its own declaration and not the whole block.
  EXPECT_EQ(p3.height_px, 20);
  EXPECT_EQ(by_id(v, "p4").width_px, 10);
  // One rule, .over p, colours both p5 and p6. The results differ because var() is resolved for
  // each matched element, and p5 sees the redefinition on .in.
  EXPECT_EQ(by_id(v, "p5").color, 0x123456u);
  EXPECT_EQ(by_id(v, "p6").color, 0xff0000u);
  EXPECT_EQ(by_id(v, "p7").margin_left, 7);
}

TEST_F(Cascade, FontShorthandThroughVarSetsTheSizeFirst) {
  // A font shorthand whose value comes from a custom property an element may redefine is compiled per element;
  // its size still comes before every em length of the element, and its other parts keep their rule's priority.
  CssSheet* a = sheet(".f{--f:bold 20px serif}"
                      ".f p{padding-left:1em;font:var(--f);margin-left:2em}.f .lh{line-height:1.5em}"
                      ".f .w{font-weight:normal}.f p.w{font:var(--f)}"
                      ".f .n{font:var(--f)}.f p.n{font-weight:normal}");
  auto v = run("<html><body><div class=f><p id=p>x</p><p id=lh class=lh>y</p><p id=w class=w>z</p>"
               "<p id=n class=n>n</p></div></body></html>",
               a);
  ComputedStyle p = by_id(v, "p");
  EXPECT_EQ(p.font_px, 20);
  // padding-left comes before the font shorthand in the rule and still gets 1em = 20 px; the 2em
  // margin after it gives 40.
  EXPECT_EQ(p.padding_left, 20);
  EXPECT_EQ(p.margin_left, 40);
  EXPECT_EQ(p.bold, 1);
  // The line height comes from another rule than the font: 1.5 * 20 = 30.
  EXPECT_EQ(by_id(v, "lh").line_px, 30);
  EXPECT_EQ(by_id(v, "w").bold, 1);  // the more specific shorthand's weight wins over the plain font-weight
  EXPECT_EQ(by_id(v, "w").font_px, 20);
  // The mirror image of w: the plain font-weight has the higher specificity here, so it overrides
  // the shorthand's bold, while the shorthand's 20 px size is kept.
  EXPECT_EQ(by_id(v, "n").bold, 0);
  EXPECT_EQ(by_id(v, "n").font_px, 20);
  // The same through attr(), and from style="".
  CssSheet* b = sheet(".g p{padding-left:1em;font-weight:normal}.g p.a{font:attr(data-f)}");
  auto u = run("<html><body><div class=g><p id=q class=a data-f='bold 24px serif'>x</p>"
               "<p id=k class=a data-f='bold 24px serif' style='font:bold 18px serif'>y</p>"
               "<p id=s style='--s:bold 30px serif;padding-left:1em;font:var(--s)'>z</p></div></body></html>",
               b);
  EXPECT_EQ(by_id(u, "q").font_px, 24);
  EXPECT_EQ(by_id(u, "q").padding_left, 24);
  EXPECT_EQ(by_id(u, "q").bold, 1);
  // The style attribute's shorthand beats the one read from data-f, and the sheet's 1em padding
  // follows the winner: 18, not 24.
  EXPECT_EQ(by_id(u, "k").font_px, 18);
  EXPECT_EQ(by_id(u, "k").padding_left, 18);
  EXPECT_EQ(by_id(u, "s").font_px, 30);
  EXPECT_EQ(by_id(u, "s").padding_left, 30);
}

TEST_F(Cascade, CutSubstitutionLeavesNoHalfValue) {
  // A substitution that outgrows its buffer is dropped whole: a quirks-mode reader must not see its first digits.
  // The declaration is then invalid at computed-value time, so the margin is unset (0), not the earlier 5px.
  css_quirks = 1;
  // Each var(--big) expands to 2 + 390 + 1 = 393 characters, so the three with their two
  // separating spaces come to 1181. A copy cut short would still begin with "12", which quirks
  // mode could take for a length without a unit.
  std::string pad(390, ' ');
  CssSheet* a = sheet(".q{--big:12" + pad + "0}.q .r{--two:var(--big) var(--big) var(--big)}"
                      ".q p{margin-top:5px;margin-top:var(--two)}");
  auto v = run("<html><body><div class=q><div class=r><p id=p>x</p></div></div></body></html>", a);
  EXPECT_EQ(by_id(v, "p").margin_top, 0);
}

TEST_F(Cascade, PseudoElements) {
  CssSheet* a = sheet("p::before{content:\"A\";padding-top:30%;padding-bottom:10%}#q::before{content:\"B\"}"
                      "p::after{color:#00ff00;font-size:2em}p{color:#ff0000}");
  std::vector<std::string> before;
  std::vector<int> pct;
  std::vector<ComputedStyle> after;
  csstree::Walker w;
  w.run("<html><body><p id=p>x</p><p id=q>y</p><div>z</div></body></html>", [&](ElementRecord* st, int i) {
    // Starts at -1 so that the 0 expected for the div proves css_pseudo writes the result even
    // when no rule matches.
    int p = -1;
    const char* t = css_pseudo(a, st, i, 1, &p);
    before.push_back(t ? t : "-");
    pct.push_back(p);
    ComputedStyle s;
    // Starts from the root style and not from the element's own, so the red of p cannot leak in
    // and 2em is 2 * 16 = 32. For the div, with no ::after rule, the colour stays at the root's 0.
    css_root(&s);
    css_pseudo_apply(a, st, i, 2, &s);
    after.push_back(s);
  });
  // The order is html, body, #p, #q, div, so the indexes 2, 3 and 4 below are the last three.
  ASSERT_EQ(before.size(), 5u);
  EXPECT_EQ(before[2], "A");
  // The vertical paddings of ::before are returned as one sum: 30 + 10.
  EXPECT_EQ(pct[2], 40);
  EXPECT_EQ(before[3], "B");  // the id rule wins; its paddings still come from p::before
  EXPECT_EQ(before[4], "-");
  EXPECT_EQ(pct[4], 0);
  EXPECT_EQ(after[2].color, 0x00ff00u);
  EXPECT_EQ(after[2].font_px, 32);
  EXPECT_EQ(after[4].color, 0u);  // no ::after rule for div
}

TEST_F(Cascade, UnknownPropertiesAreDropped) {
  // Only element-dependent values stay raw for the cascade; a property the compiler does not know is gone.
  CssSheet* s = sheet("");
  CssDecl d[8];
  const char* t = "x: 1; zoom: 2; color: red; width: attr(data-w px)";
  // Of the four declarations x and zoom leave no record at all, so the two that remain move up to
  // d[0] and d[1]. The width depends on an attribute and is kept unresolved, which kind 3 marks.
  ASSERT_EQ(parse_decls(s, t, (int)strlen(t), d, 8), 2);
  EXPECT_EQ(d[0].op, OP_COLOR);
  EXPECT_EQ(d[1].kind, 3);
  CssSheet* a = sheet("p{x:1}p{zoom:2}p{color:red}");
  auto v = run("<html><body><p id=p data-w=30 style='width:attr(data-w px);height:attr(data-h px, 4px)'>x</p>"
               "</body></html>", a);
  EXPECT_EQ(by_id(v, "p").color, 0xff0000u);
  EXPECT_EQ(by_id(v, "p").width_px, 30);
  // The element has no data-h attribute, so attr() takes its fallback of 4px, while data-w=30
  // gives 30 px above.
  EXPECT_EQ(by_id(v, "p").height_px, 4);
}

// Computed style of the element with id `want` (no user-agent sheet), the author sheet parsed whole.
ComputedStyle styled(Zone* zone, const std::string& css, const std::string& html, const char* want, int vw = 640) {
  CssSheet* author = css_new(zone, vw, 4u << 20);
  css_parse_all(author, css.data(), css.size());
  std::vector<ComputedStyle> stack(64);
  // Value-initialised because the failure below is not fatal: a missing id still returns a defined
  // style to the caller.
  ComputedStyle found{};
  bool got = false;
  csstree::Walker w;
  w.run(html, [&](ElementRecord* st, int i) {
    ComputedStyle s;
    if (i == 0) css_root(&s);
    else css_inherit(&stack[(size_t)i - 1], &s);
    csstree::Tag t;
    t.attr = st[i].attr;
    t.attr_end = st[i].attr_end;
    std::string style, id;
    bool has_style = csstree::Walker::attr_get(t, "style", &style);
    csstree::Walker::attr_get(t, "id", &id);
    // Null for the sheet and the hint leaves just the author sheet and style="" in the cascade, so
    // built-in margins cannot disturb the expected numbers.
    css_apply(nullptr, author, st, i, nullptr, has_style ? style.c_str() : nullptr, &s);
    stack[(size_t)i] = s;
    if (id == want) found = s, got = true;
  });
  EXPECT_TRUE(got) << want;
  return found;
}

TEST_F(Cascade, ExtremeLengthsInEveryProperty) {
  // The inline top outranks every top in the generated sheets, so the style attribute's path meets
  // an extreme length too.
  const char* html = "<html><body><div id=p><p id=c style='top:1e30px'><span id=g></span></p></div></body></html>";
  std::string big;
  for (const char* v : {"1e308px", "-1e308px", "99999999999999999999", "1e30em", "-1e30%", "calc(1e300px * 1e300)",
                        "calc(-1e300% - 1e300px)", "9223372036854775807px", "-9223372036854775808", "1e-30px",
                        "calc(1e30px / 1e-30)", "max(1e30px, 2e30%)", "clamp(-1e30px, 1e30vw, 1e30rem)", "1e30vh",
                        "1e30pt", "1e30in", "1e30q", "99999999ch", "-1e30ex"})
    for (const char* p : {"margin", "padding", "width", "height", "min-width", "max-width", "min-height", "max-height",
                          "top", "left", "right", "bottom", "inset", "font-size", "line-height", "letter-spacing",
                          "z-index", "order", "flex", "flex-grow", "flex-shrink", "flex-basis", "gap", "border",
                          "border-width", "border-radius", "text-indent", "text-shadow", "box-shadow", "opacity",
                          "grid-column", "grid-row", "grid-template-columns", "grid-template-rows",
                          "grid-auto-rows", "grid-auto-columns", "transform", "translate", "rotate", "scale",
                          "background-position", "background-size", "aspect-ratio", "vertical-align",
                          "column-count", "columns", "column-width", "line-clamp", "filter", "outline",
                          "border-spacing", "margin-left", "padding-top", "background", "font", "inset-inline"}) {
      // Every generated rule is one line ending in "}\n" without inner braces. Both loops below
      // depend on that shape: one cuts at the braces, the other at the line ends.
      big += std::string("#c{") + p + ":" + v + "}\n";
      big += std::string("#c{") + p + ":" + v + " " + v + " " + v + " " + v + "}\n";
      big += std::string("#c{transform:translate(") + v + "," + v + ") rotate(" + v + "deg) scale(" + v + ")}\n";
      big += std::string("#c{grid-column:") + v + "/" + v + ";grid-row:span " + v + "}\n";
    }
  // Every declaration compiles to at most CSS_DECL_OUT_MAX records, none written past them.
  for (size_t at = 0; at < big.size();) {
    const size_t open = big.find('{', at) + 1, close = big.find('}', open);
    // One record more than parse_decls is told about. It is filled with 0x5a bytes, and if op and
    // value still hold that pattern after the call, those fields were not written past the limit.
    CssDecl out[CSS_DECL_OUT_MAX + 1];
    memset(out, 0x5a, sizeof out);
    const int n = parse_decls(nullptr, big.data() + open, int(close - open), out, CSS_DECL_OUT_MAX);
    EXPECT_GE(n, 0) << big.substr(open, close - open);
    EXPECT_LE(n, CSS_DECL_OUT_MAX) << big.substr(open, close - open);
    EXPECT_EQ(out[CSS_DECL_OUT_MAX].op, 0x5a) << big.substr(open, close - open);
    EXPECT_EQ(out[CSS_DECL_OUT_MAX].value, int64_t(0x5a5a5a5a5a5a5a5aull)) << big.substr(open, close - open);
    // Skips the closing brace and the newline, so the search for the next rule starts at its
    // selector.
    at = close + 2;
  }
  // The computed values stay within the ranges their fields and the layout take.
  auto in_range = [](const ComputedStyle& c, const std::string& part) {
    // Cut to 200 characters, since a chunk of forty rules would swamp the failure message.
    SCOPED_TRACE(part.substr(0, 200));
    EXPECT_GE(c.font_px, 6);
    EXPECT_LE(c.font_px, 400);
    // The casts give the braced list one element type, which the range loop needs whatever the
    // widths of the fields are.
    for (int m : {int(c.margin_top), int(c.margin_bottom)}) {
      EXPECT_GE(m, -4000);
      EXPECT_LE(m, 4000);
    }
    EXPECT_GE(c.margin_left, -4000);
    EXPECT_LE(c.margin_left, 1000);
    for (int p : {int(c.padding_left), int(c.padding_top), int(c.padding_bottom)}) {
      EXPECT_GE(p, 0);
      EXPECT_LE(p, 400);
    }
    EXPECT_GE(c.width_px, -32000);
    EXPECT_LE(c.width_px, 4000);
    EXPECT_GE(c.max_width, -32000);
    EXPECT_LE(c.max_width, 4000);
    EXPECT_GE(c.height_px, 0);
    EXPECT_LE(c.height_px, 4000);
    EXPECT_LE(c.min_width, 4000);
    EXPECT_LE(c.min_height, 4000);
    EXPECT_LE(c.max_height_px, 4000);
    EXPECT_LE(c.max_width_pct, 100);
    EXPECT_LE(c.min_width_pct, 100);
    EXPECT_LE(c.max_height_pct, 100);
    EXPECT_LE(c.basis_pct, 100);
    EXPECT_GE(c.basis_px, 0);
    EXPECT_LE(c.basis_px, 4000);
    for (int g : {int(c.gap_col), int(c.gap_row)}) {
      EXPECT_GE(g, -1);  // -1: not set
      EXPECT_LE(g, 200);
    }
    EXPECT_LE(c.flex_grow, 30000);
    EXPECT_LE(c.flex_shrink, 30000);
    EXPECT_GE(c.letter_px, -4);
    EXPECT_LE(c.letter_px, 20);
    EXPECT_GE(c.valign_px, -500);
    EXPECT_LE(c.valign_px, 500);
    for (int r : {int(c.rel_x), int(c.rel_y)}) {  // 400 px at most, the pixel part of a calc() 9999
      EXPECT_GE(r, -9999);
      EXPECT_LE(r, 9999);
    }
    EXPECT_LE(c.grid_cols, 12);
    EXPECT_LE(c.grid_rows_n, 50);
    EXPECT_LE(c.auto_rows_px, 2000);
    EXPECT_LE(c.auto_cols_px, 2000);
    EXPECT_LE(c.col_width_css, 2000);
    EXPECT_LE(c.aspect_pct, 250);
  };
  size_t pos = 0;
  // The rules share one selector, so in a single large sheet the last valid value of each property
  // would hide the earlier ones. Forty lines are four for each of ten properties, which lets far
  // more of the values reach the computed style.
  while (pos < big.size()) {
    std::string part;
    for (int k = 0; k < 40 && pos < big.size(); k++) {
      size_t e = big.find('\n', pos);
      part += big.substr(pos, e + 1 - pos);
      pos = e + 1;
    }
    // Each chunk is laid on three kinds of box: a child of an absolute parent, a relative flex box
    // and a fixed grid, because the derived facts depend on position and display. The extra rule
    // comes last so that it wins over the chunk.
    in_range(styled(zone, part + "#p{position:absolute}", html, "c"), part);
    in_range(styled(zone, part + "#c{position:relative;display:flex}", html, "c"), part);
    in_range(styled(zone, part + "#c{position:fixed;display:grid}", html, "c"), part);
  }
}



// An !important font-size is the element's size for every em length of the element, normal or important.
TEST_F(Cascade, ImportantFontSizeSizesEveryEmLength) {
  const char* html = "<html><body><div id=p><p id=c><span id=g></span></p></div></body></html>";
  struct Case {
    const char* css;
    int font, margin_top, padding_left;
  };
  // In the third case the important 10 px beats the later 20 px, so the 2em padding is 20 and the
  // 1em margin 10. In the fourth, 2em of the parent's 20 is 40, and half of that is 20.
  static const Case cases[] = {
      {"#c{margin-top:1em} #c{font-size:30px !important}", 30, 30, 0},
      {"#c{font-size:30px !important; margin-top:1em} #c{font-size:10px}", 30, 30, 0},
      {"#c{padding-left:2em !important; font-size:10px !important} #c{font-size:20px; margin-top:1em}", 10, 10, 20},
      {"#p{font-size:20px} #c{font-size:2em !important; margin-top:0.5em} #c{font-size:8px}", 40, 20, 0},
      {"#c{font-size:12px; margin-top:1em}", 12, 12, 0},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.css);
    ComputedStyle c = styled(zone, t.css, html, "c");
    EXPECT_EQ(c.font_px, t.font);
    EXPECT_EQ(c.margin_top, t.margin_top);
    EXPECT_EQ(c.padding_left, t.padding_left);
  }
  // The style attribute's normal size loses to the sheet's important one, also for its own em lengths.
  ComputedStyle c = styled(zone, "#c{font-size:30px !important}",
                           "<html><body><p id=c style='font-size:10px;margin-top:1em'></p></body></html>", "c");
  EXPECT_EQ(c.font_px, 30);
  // The style attribute's own 1em follows the sheet's important 30 px, not the 10 px written
  // beside it.
  EXPECT_EQ(c.margin_top, 30);
}


}  // namespace

namespace {

// Keeps empty fields, so columns never shift: "a", two tabs and "b" give three fields, and a
// trailing tab gives an empty last one. An empty line gives one empty field.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> f;
  size_t p = 0;
  for (;;) {
    size_t t = line.find('\t', p);
    f.push_back(line.substr(p, t == std::string::npos ? std::string::npos : t - p));
    if (t == std::string::npos) break;
    p = t + 1;
  }
  return f;
}

// Chromium's computed values in this engine's codes.
std::string chrome_code(int col, const std::string& v) {
  // std::stod reads the leading number and ignores the unit, and the cast drops the fraction
  // toward zero. Text without a leading number, such as "auto", makes it throw and fails the test.
  auto px = [&] { return std::to_string((int)std::stod(v)); };
  auto rgb = [&]() -> std::string {
    // Full transparency becomes "none", the word ours_code uses for no background. Any other text
    // that is not rgb() is returned as it is, so the mismatch shows what Chromium said.
    if (v == "rgba(0, 0, 0, 0)") return "none";
    unsigned r, g, b;
    if (sscanf(v.c_str(), "rgb(%u, %u, %u)", &r, &g, &b) != 3) return v;
    char o[16];
    snprintf(o, sizeof o, "%06x", r << 16 | g << 8 | b);
    return o;
  };
  // Several keywords share a code: flex and grid are both 8, and the three inline containers are
  // all 9. The comparison therefore cannot tell the members of such a group apart.
  static const std::map<std::string, std::string> disp = {
      {"inline", "0"}, {"block", "1"}, {"list-item", "2"}, {"none", "3"}, {"table-cell", "4"}, {"table", "5"},
      {"table-row", "6"}, {"table-row-group", "7"}, {"flex", "8"}, {"grid", "8"}, {"inline-block", "9"},
      {"inline-flex", "9"}, {"inline-table", "9"}};
  switch (col) {
    case 1: return disp.count(v) ? disp.at(v) : v;
    // Font sizes are rounded, not cut like the other lengths: 17.55 becomes 18.
    case 2: return std::to_string((int)(std::stod(v) + 0.5));
    case 3: return std::stoi(v) >= 600 ? "1" : "0";
    case 4: return v == "italic" ? "1" : "0";
    case 5: case 6: return rgb();
    case 15: return v == "center" || v == "-webkit-center" ? "1" : v == "right" || v == "end" ? "2" : "0";
    case 16: return v == "pre" ? "1" : v == "nowrap" ? "2" : v == "pre-wrap" ? "3" : "0";
    case 17: return v == "left" ? "1" : v == "right" ? "2" : "0";
    case 18:  // pos_kind / rel_kind
      // Two fields are packed into one text as pos_kind/rel_kind; ours_code must join them in the
      // same order.
      return v == "absolute" ? "1/1" : v == "fixed" ? "2/1" : v == "relative" ? "0/1" : v == "sticky" ? "0/2" : "0/0";
    case 19: return v == "auto" ? "0" : v;
    default: return px();
  }
}

// Lengths: Chromium's value truncated (the engine's whole pixels), or rounded when the engine's hundredths of an
// em land on the next pixel.
bool px_column(int col) { return col >= 7 && col <= 14; }

// The column numbers follow the fixture's tab-separated order and must agree with chrome_code: a
// column added or moved there has to change in both functions and in px_column.
std::string ours_code(int col, const ComputedStyle& s) {
  char o[16];
  switch (col) {
    case 1: return std::to_string(s.display);
    case 2: return std::to_string(s.font_px);
    case 3: return std::to_string(s.bold);
    case 4: return std::to_string(s.italic);
    case 5: snprintf(o, sizeof o, "%06llx", (unsigned long long)(s.color & 0xffffff)); return o;
    case 6:
      if (s.bg == 0xff000000u) return "none";
      snprintf(o, sizeof o, "%06llx", (unsigned long long)(s.bg & 0xffffff));
      return o;
    case 7: return std::to_string(s.margin_top);
    case 8: return std::to_string(s.margin_right);
    case 9: return std::to_string(s.margin_bottom);
    case 10: return std::to_string(s.margin_left);
    case 11: return std::to_string(s.padding_top);
    case 12: return std::to_string(s.padding_right);
    case 13: return std::to_string(s.padding_bottom);
    case 14: return std::to_string(s.padding_left);
    case 15: return std::to_string(s.text_align);
    case 16: return std::to_string(s.white_space);
    case 17: return std::to_string(s.float_side);
    case 18: return std::to_string(s.pos_kind) + "/" + std::to_string(s.rel_kind);
    case 19: return std::to_string(s.z_index);
  }
  return "?";
}

}  // namespace

TEST_F(Cascade, AgainstChromium) {
  std::string html, data;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_cascade.html"), html));
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/engine/css_cascade.tsv"), data));
  // 7 is the length of "<style>". The sheet is cut out by hand because run() takes the author
  // rules as a parsed sheet, separate from the page.
  size_t a = html.find("<style>") + 7, b = html.find("</style>");
  CssSheet* author = sheet(html.substr(a, b - a));
  auto v = run(html, author);
  std::map<std::string, ComputedStyle> by;
  // Elements without an id all share the empty key, where the last one wins, so a fixture row
  // needs an id or has to be body.
  for (auto& e : v) by[e.name == "body" ? "body" : e.id] = e.s;
  // Answered otherwise on purpose (id, column), with the reason.
  const std::map<std::pair<std::string, int>, std::string> deviations = {
      {{"h3", 7}, "font sizes are whole pixels before em lengths use them (17.55 px counts as 18)"},
      {{"h3", 9}, "the same whole-pixel font size"},
      {{"sm1", 2}, "font-size: smaller is 83 % of the parent, not Chromium's 1/1.2"},
      {{"bq1", 8}, "the built-in sheet gives blockquote a left margin only"},
      {{"bq2", 8}, "the same built-in blockquote margins"},
  };
  std::istringstream in(data);
  std::string line;
  std::getline(in, line);
  const std::vector<std::string> head = split_tabs(line);
  int rows = 0, seen_dev = 0;
  while (std::getline(in, line)) {
    auto f = split_tabs(line);
    // Skips blank or short rows, which would be indexed out of range below. The row count checked
    // at the end keeps a damaged fixture from passing by being skipped.
    if (f.size() < 20) continue;
    // Must come before the operator[] below, which would quietly insert an empty style for an
    // unknown id.
    ASSERT_TRUE(by.count(f[0])) << f[0];
    const ComputedStyle& s = by[f[0]];
    for (int c = 1; c < 20; c++) {
      std::string want = chrome_code(c, f[c]), got = ours_code(c, s);
      auto d = deviations.find({f[0], c});
      if (d != deviations.end()) {
        // A listed deviation has to go on differing. Once the engine agrees with Chromium the test
        // fails, which forces the outdated entry off the list.
        EXPECT_NE(got, want) << f[0] << " " << head[c] << " now agrees: " << d->second;
        seen_dev++;
        continue;
      }
      // A length that differs from the cut value still passes if it equals the rounded one: for
      // 21.6px both 21 and 22 are accepted. Columns other than margins and paddings get no such
      // leeway.
      if (px_column(c) && got != want && got == std::to_string((int)std::lround(std::stod(f[c])))) continue;
      EXPECT_EQ(got, want) << f[0] << " " << head[c] << " (chromium " << f[c] << ")";
    }
    rows++;
  }
  EXPECT_GE(rows, 40);
  // Catches an entry whose id or column no longer occurs in the fixture, which would otherwise
  // never be looked up.
  EXPECT_EQ(seen_dev, (int)deviations.size());
  EXPECT_EQ(by["inh1"].bg_eff, 0xabcdefu);
}
