// Forms and their fields against headless Chromium's `new FormData(form)` and `form.elements` over the fixture
// forms (tests/fixtures/html/gen_html_forms.py), and the form-control edge cases: sizes, options, captions,
// hidden inputs, hidden checkboxes.
#include <map>
#include <sstream>

#include "base/lang.h"
#include "engine/html_test.h"

namespace {

using kvhtml::Page;

// JSON.stringify of display text (Latin-1) as Chromium writes strings.
std::string json(const char* s) {
  std::string o = "\"";
  for (const unsigned char* p = (const unsigned char*)(s ? s : ""); *p; p++) {
    if (*p == '"' || *p == '\\') o += '\\', o += char(*p);
    else if (*p == '\n') o += "\\n";
    else if (*p < 0x20) { char b[8]; snprintf(b, sizeof b, "\\u%04x", *p); o += b; }
    else if (*p >= 0x80) o += char(0xc0 | (*p >> 6)), o += char(0x80 | (*p & 0x3f));
    else o += char(*p);
  }
  return o + "\"";
}

const char* chromium_type(const FormField* f) {
  static const char* const k[] = {"text", "password", "hidden", "submit", "button", "checkbox", "radio",
                                  "select-one", "textarea", "range"};
  return f->type < 10 ? k[f->type] : "?";
}

// Each form of a Document as Chromium's FormData and form.elements lines, forms in document order.
std::vector<std::string> form_lines(Document* doc) {
  std::vector<Form*> forms;
  for (Form* f = doc->forms; f; f = f->next) forms.insert(forms.begin(), f);
  std::vector<std::string> got;
  for (Form* form : forms) {
    std::string data, els;
    for (FormField* f = doc->fields; f; f = f->next) {
      if (f->form != form) continue;
      const char* name = f->name ? f->name : "";
      // form.elements: Chromium's types, with the types the browser does not tell apart read as theirs.
      std::string state = f->type == FT_CHECKBOX || f->type == FT_RADIO ? (f->checked ? "checked" : "-")
                          : f->type == FT_SELECT ? std::to_string(f->sel)
                                                 : std::string();
      els += (els.empty() ? "" : " ") + json(name) + ":" + json(chromium_type(f)) + ":" +
             (state.empty() ? json(f->value) : json(state.c_str()));
      // FormData without a submitter: named controls that are not buttons, checked boxes only.
      if (!f->name || f->type == FT_SUBMIT || f->type == FT_BUTTON) continue;
      if ((f->type == FT_CHECKBOX || f->type == FT_RADIO) && !f->checked) continue;
      const char* v = f->type == FT_SELECT ? (f->n_opts ? f->opt_values[f->sel] : "") : f->value;
      data += (data.empty() ? "" : " ") + json(name) + "=" + json(v);
    }
    got.push_back("data\t" + data);
    got.push_back("elements\t" + els);
  }
  return got;
}

// Where the parser reads differently, by design: input types it shows as text fields are text; buttons and
// resets are one kind (button), submits and images another; leading blanks of attribute values are dropped.
std::string expected(std::string line) {
  static const std::vector<std::pair<std::string, std::string>> differ = {
      {"\"number\"", "\"text\""}, {"\"email\"", "\"text\""}, {"\"reset\"", "\"button\""},
      {"\"  spaced  \"", "\"spaced  \""}, {"\"  v  \"", "\"v  \""}};
  for (auto& d : differ)
    for (size_t k; (k = line.find(d.first)) != std::string::npos;) line.replace(k, d.first.size(), d.second);
  return line;
}

TEST(HtmlForms, AgainstChromium) {
  std::string src, table;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/html/forms.html"), src));
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/html/forms.tsv"), table));
  Page p;
  p.parse(src);
  ASSERT_EQ(p.check(), "");
  const std::vector<std::string> got = form_lines(p.doc);
  std::istringstream in(table);
  std::string line;
  size_t i = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    ASSERT_LT(i, got.size());
    EXPECT_EQ(got[i], expected(line));
    i++;
  }
  EXPECT_EQ(i, got.size());
  EXPECT_EQ(i, 6u);
}

// The forms of Debian's documentation pages, parsed with the built-in sheet (with the pages' own sheets the
// narrow-screen search form is hidden content, of which only hidden inputs are kept).
TEST(HtmlForms, DebianPagesAgainstChromium) {
  std::string table;
  ASSERT_TRUE(kvt::read_file(kvt::src("tests/fixtures/html/forms_debian.tsv"), table));
  std::map<std::string, std::vector<std::string>> want;
  std::vector<std::string> order;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    std::string page = line.substr(0, tab);
    if (!want.count(page)) order.push_back(page);
    want[page].push_back(expected(line.substr(tab + 1)));
  }
  ASSERT_GE(order.size(), 5u);
  for (const std::string& page : order) {
    std::string src;
    ASSERT_TRUE(kvt::read_file(page, src)) << page << ": python3-doc is not installed";
    Page p;
    p.o.style_budget = 0;
    p.o.page_url = "http://docs.test/page.html";
    p.parse(src);
    EXPECT_EQ(form_lines(p.doc), want[page]) << page;
  }
}

FormField* field(Page& p, int n) {
  FormField* f = p.doc->fields;
  while (f && n--) f = f->next;
  return f;
}

TEST(HtmlForms, FieldsAndTheirLimits) {
  Page p;
  p.parse("<form><input size=200><input size=0><input value=init><input type=password value=init>"
          "<textarea rows=100 cols=0>x</textarea><textarea>y</textarea><input type=checkbox>"
          "<input type=file name=f><input type=range min=50 max=10></form>");
  ASSERT_EQ(p.check(), "");
  EXPECT_EQ(field(p, 0)->size, 80);
  EXPECT_EQ(field(p, 1)->size, 20);
  EXPECT_STREQ(field(p, 2)->initial, "init");
  EXPECT_EQ(field(p, 3)->initial, nullptr);
  EXPECT_GE(field(p, 3)->cap, 5);
  EXPECT_EQ(field(p, 4)->rows, 60);
  EXPECT_EQ(field(p, 4)->size, 40);
  EXPECT_EQ(field(p, 5)->rows, 2);
  EXPECT_STREQ(field(p, 6)->value, "on");
  FormField* r = field(p, 7);  // the file input makes nothing
  ASSERT_TRUE(r);
  EXPECT_EQ(r->type, FT_RANGE);
  EXPECT_EQ(r->rmin, 50);
  EXPECT_EQ(r->rmax, 150);
  EXPECT_STREQ(r->value, "100");
  std::string opts = "<select name=s>";
  for (int i = 0; i < 600; i++) opts += "<option value=v" + std::to_string(i) + ">o" + std::to_string(i);
  Page s;
  s.parse(opts + "</select>");
  ASSERT_TRUE(s.doc->fields);
  EXPECT_EQ(s.doc->fields->n_opts, 512);
  EXPECT_STREQ(s.doc->fields->opt_values[511], "v511");
  EXPECT_EQ(s.check(), "");
}

TEST(HtmlForms, ButtonCaptions) {
  // Captions the parser makes up are interface texts, in the interface's language.
  struct Case {
    const char* html;
    const char* label;
  } cases[] = {
      {"<form><button>Send <b>it</b></button></form>", "Send it"},
      {"<form><button><svg><text>x</text></svg> <span class=sr-only>hidden</span>Go</button></form>", "Go"},
      {"<form><button title='Open the navigation'></button></form>", "Menu"},
      {"<form><button aria-label='Twenty characters!!'></button></form>", "Twenty charact.."},
      {"<form><button style='position:absolute' title='Watch later'></button></form>", "*"},
      {"<form><button style='position:absolute' title='Subscribe'></button></form>", "Subsc."},
      {"<form><button title='Print: this page'></button></form>", "Print"},
      {"<form><button></button></form>", TR("Wyslij")},
      {"<form><button type=button></button></form>", "..."},
      {"<form><input type=submit></form>", TR("Wyslij")},
      {"<form><input type=reset></form>", TR("Przycisk")},
      {"<form><input type=image alt='A very long description of the image'></form>", "A very long..."},
      {"<form><button style='text-transform:uppercase'>caf&eacute;</button></form>", "CAF\xc9"},
      // With an author sheet the direct children are styled: one not displayed is left out, and a font size of
      // 0 leaves the caption to the button's title; sibling selectors see the children in order.
      {"<style>.off{display:none}</style><form><button><span class=off>Menu</span><span>Go</span></button></form>",
       "Go"},
      {"<style>span:first-child{display:none}</style><form><button><span>A</span> <span>B</span></button></form>",
       "B"},
      {"<style>span:last-child{display:none}</style><form><button><span>A</span> <span>B</span></button></form>",
       "A"},
      {"<style>i+i{display:none}</style><form><button><i>one</i><i>two</i> three</button></form>", "one three"},
      {"<style>.t{font-size:0}</style><form><button type=button title='Find'><span class=t>x</span></button></form>", "Find"},
      {"<style>b{display:none}</style><form><button><i>kept <b>in a child</b></i></button></form>", "kept in a child"},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    ASSERT_TRUE(p.doc->fields) << c.html;
    EXPECT_STREQ(p.doc->fields->label, c.label) << c.html;
  }
  Page l2;
  l2.o.latin2 = 1;
  l2.parse("<form><button style='text-transform:uppercase'>\xc4\x85\xc5\x82\xc2\xb4</button></form>");
  ASSERT_TRUE(l2.doc->fields);
  EXPECT_STREQ(l2.doc->fields->label, "\xa1\xa3\xb4");  // a-ogonek and l-stroke up; the acute accent stays
}

// A styled button filling a block with a top or left border is framed by that block: it draws no frame, height,
// width or background of its own; a pill-shaped one, or one in a plain block, keeps its own look.
TEST(HtmlForms, ButtonsFramedByTheirBlock) {
  struct Case {
    const char* block;
    const char* button;
    bool noframe;
  } cases[] = {
      {"border:1px solid #000", "background:#eee;border:2px solid #00f;height:30px", true},
      {"border-left:3px solid #000", "background:#eee", true},
      {"", "background:#eee;border:2px solid #00f", false},
      {"border:1px solid #000", "background:#eee;border-radius:9999px", false},
  };
  for (const Case& k : cases) {
    Page p;
    p.parse(std::string("<form><div style='") + k.block + "'><button style='" + k.button +
            "'>Go</button></div></form>");
    ASSERT_TRUE(p.doc->fields) << k.button;
    const FormField* f = p.doc->fields;
    EXPECT_EQ(f->noframe, k.noframe) << k.block << " / " << k.button;
    if (k.noframe) {
      EXPECT_EQ(f->bw, 0);
      EXPECT_EQ(f->css_h, 0);
      EXPECT_EQ(f->bg, 0xff000000ull);
    } else {
      EXPECT_EQ(f->bg, 0xeeeeeeull) << k.button;
    }
  }
}

// Buttons outside forms: plain ones are controls; styled, icon and tab buttons show their content, linked to
// their script event; a button that controls a panel is a control again.
TEST(HtmlForms, ButtonsOutsideForms) {
  struct Case {
    const char* html;
    const char* label;  // the field's caption, or null when no field is made
    const char* link;   // the link of the first text or image item, or null
  } cases[] = {
      {"<button data-kvev=3>Go</button>", "Go", nullptr},
      {"<style>.b{color:red}</style><button class=b data-kvev=3>Go</button>", nullptr, "korvane-js:3"},
      {"<style>p{margin:0}</style><button style='background:#ccc' data-kvev=5>Go</button>", nullptr,
       "korvane-js:5"},
      {"<button data-kvev=4><img src=i.png width=20 height=20></button>", nullptr, "korvane-js:4"},
      {"<button role=tab>Tab</button>", nullptr, nullptr},
      {"<button role=tab></button>", "...", nullptr},
      {"<button aria-controls=m aria-expanded=false><img src=i.png width=20 height=20></button>", "...", nullptr},
      {"<style>.b{color:red}</style><button class=b></button>", "...", nullptr},
  };
  for (const Case& c : cases) {
    Page p;
    p.parse(c.html);
    ASSERT_EQ(p.check(), "") << c.html;
    if (c.label) {
      ASSERT_TRUE(p.doc->fields) << c.html;
      EXPECT_STREQ(p.doc->fields->label, c.label) << c.html;
    } else {
      EXPECT_EQ(p.doc->fields, nullptr) << c.html;
    }
    const char* link = nullptr;
    for (LayoutItem* it = p.doc->first; it && !link; it = it->next)
      if (it->kind == IT_TEXT || it->kind == IT_IMAGE) link = it->link ? it->link : "";
    if (c.link) EXPECT_STREQ(link, c.link) << c.html;
    else if (!c.label) EXPECT_STREQ(link, "") << c.html;
  }
}

// Submit buttons drawn as pictures: the picture submits, the field is still the form's.
TEST(HtmlForms, PictureSubmitButtons) {
  Page p;
  p.parse("<style>.i{background:url(s.png);width:20px;height:20px}.g{background:url(g.png);width:24px;height:24px}"
          ".s svg{width:10px}</style>"
          "<form><input type=image name=go src=go.png alt=Go width=30 height=20>"
          "<input type=submit value='' class=i>"
          "<button class=s><svg width=10 height=10></svg></button></form>"
          "<button class=g data-kvev=9></button>");
  ASSERT_EQ(p.check(), "");
  std::vector<std::string> got;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == IT_IMAGE)
      got.push_back(std::string(((PageImage*)it->data)->url).substr(0, 30) + " " + (it->link ? it->link : "-"));
    else if (it->kind == IT_FIELD) got.push_back("field");
  EXPECT_EQ(got, (std::vector<std::string>{"http://example.org/dir/go.png korvane-submit:0",
                                            "http://example.org/dir/s.png korvane-submit:1",
                                            "data:image/svg+xml,<svg style= korvane-submit:2",
                                            "http://example.org/dir/g.png korvane-js:9"}));
  int n = 0;
  for (FormField* f = p.doc->fields; f; f = f->next, n++) {
    EXPECT_EQ(f->type, FT_SUBMIT);
    EXPECT_TRUE(f->form);
    if (n == 2) EXPECT_EQ(f->label, nullptr);  // a caption only its picture gives
  }
  EXPECT_EQ(n, 3);
}

TEST(HtmlForms, HiddenInputsOfSkippedContent) {
  Page p;
  p.parse("<form><div style='display:none'><input type=hidden name=a value=1><input name=text>"
          "<!-- <input type=hidden name=c value=3> --><script>'<input type=hidden name=d value=4>'</script>"
          "<input type=checkbox name=b checked></div></form>");
  std::string names;
  for (FormField* f = p.doc->fields; f; f = f->next) names += std::string(f->name) + "/" + std::to_string(f->type) + " ";
  EXPECT_EQ(names, "a/2 b/2 ");
  EXPECT_STREQ(field(p, 1)->value, "on");
}

// A hidden value is kept whole (session states run to kilobytes); option labels lose their blanks at both ends.
TEST(HtmlForms, LongHiddenValuesAndOptionLabels) {
  const std::string state(5000, 'S');
  Page p;
  p.parse("<form><input type=hidden name=state value='" + state + "'><select name=s><option>  padded  "
          "<option value=v> two</select></form>");
  ASSERT_TRUE(p.doc->fields && p.doc->fields->next);
  EXPECT_EQ(std::string(p.doc->fields->value), state);
  FormField* sel = p.doc->fields->next;
  ASSERT_EQ(sel->n_opts, 2);
  EXPECT_STREQ(sel->opt_labels[0], "padded");
  EXPECT_STREQ(sel->opt_values[0], "padded");
  EXPECT_STREQ(sel->opt_labels[1], "two");
}

TEST(HtmlForms, CheckboxesThePageHides) {
  const char* hidden = "<form><label><input type=checkbox name=c style='display:none' checked>x</label></form>";
  Page with;
  with.parse(std::string("<style>input:checked + span{color:red}</style>") + hidden);
  ASSERT_TRUE(with.doc->fields);
  EXPECT_EQ(with.doc->fields->hidden_ctl, 1);
  EXPECT_EQ(with.doc->fields->checked, 1);
  EXPECT_EQ(with.doc->checked_css, 1);
  for (LayoutItem* it = with.doc->first; it; it = it->next) EXPECT_NE(it->kind, IT_FIELD);
  Page without;
  without.parse(hidden);
  ASSERT_TRUE(without.doc->fields);
  EXPECT_EQ(without.doc->fields->hidden_ctl, 0);
  bool item = false;
  for (LayoutItem* it = without.doc->first; it; it = it->next) item |= it->kind == IT_FIELD;
  EXPECT_TRUE(item);  // shown as a normal checkbox
}

// A shown checked box whose state the page's :checked rules style is marked, when a label holds it or it has
// an id; the Document is marked with it.
TEST(HtmlForms, CheckedBoxesStyledByThePage) {
  struct Case {
    const char* html;
    int marked;
  } cases[] = {
      {"<style>:checked{outline:1px solid}</style><form><label><input type=checkbox checked>x</label></form>", 1},
      {"<style>:checked{outline:1px solid}</style><form><input type=radio id=r checked></form>", 1},
      {"<style>:checked{outline:1px solid}</style><form><input type=checkbox checked></form>", 0},
      {"<style>:checked{outline:1px solid}</style><form><input type=checkbox id=u></form>", 0},
      {"<style>p{}</style><form><input type=checkbox id=c checked></form>", 0},
  };
  for (const Case& k : cases) {
    Page p;
    p.parse(k.html);
    ASSERT_TRUE(p.doc->fields) << k.html;
    EXPECT_EQ(p.doc->fields->checked_css, k.marked) << k.html;
    EXPECT_EQ(p.doc->checked_css, k.marked) << k.html;
  }
}

}  // namespace

namespace {

// Buttons that control a panel: the menu holds the links of the hidden content before the button and of the
// panel once it comes; a collapsed panel becomes a fold that the button opens.
TEST(HtmlForms, ControlledMenusAndFolds) {
  Page p;
  p.parse("<div><div style='display:none'><a href=/a>A</a><a href='#x'>frag</a><a href=/b>B</a></div>"
          "<button aria-controls=panel aria-expanded=true>More</button></div>"
          "<div id=panel><a href=/c>C</a></div>"
          "<button aria-controls=toc aria-expanded=false>Contents</button><nav id=toc><a href=/t>T</a></nav>");
  ASSERT_EQ(p.check(), "");
  ASSERT_EQ(p.doc->n_menus, 2u);
  PageMenu* m = p.doc->menus[0];
  ASSERT_TRUE(m);
  ASSERT_EQ(m->n, 3);
  EXPECT_STREQ(m->label[0], "A");
  EXPECT_STREQ(m->href[1], "http://example.org/b");
  EXPECT_STREQ(m->label[2], "C");
  FormField* more = p.doc->fields;
  ASSERT_TRUE(more && more->next);
  EXPECT_EQ(more->menu, 1);
  FormField* toc = more->next;
  EXPECT_EQ(toc->fold, 1);
  EXPECT_EQ(toc->menu, 0);
  EXPECT_EQ(p.doc->n_folds, 1u);
  std::string folds;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == IT_FOLD || it->kind == IT_FOLD_END) folds += kvhtml::kind_name(it->kind) + std::to_string(it->amount) + " ";
    else if (it->kind == IT_TEXT && folds.size()) folds += std::string((const char*)it->data) + " ";
  EXPECT_EQ(folds, "fold0 T /fold0 ");
}

// A table of contents that a script would collapse gets its toggle and fold on narrow windows.
TEST(HtmlForms, TableOfContentsToggle) {
  const std::string page = "<html class='client-js'><body><ul class='vector-toc-contents' id=t><li>One</ul>";
  for (int width : {800, 1280}) {
    Page p;
    p.o.viewport_w = width;
    p.parse(page);
    ASSERT_EQ(p.check(), "");
    if (width > 1119) {
      EXPECT_EQ(p.doc->fields, nullptr);
      EXPECT_EQ(p.doc->n_folds, 0u);
      continue;
    }
    ASSERT_TRUE(p.doc->fields);
    EXPECT_STREQ(p.doc->fields->label, TR("Pokaz spis tresci"));
    EXPECT_EQ(p.doc->fields->type, FT_BUTTON);
    EXPECT_EQ(p.doc->fields->fold, 1);
    EXPECT_NE(p.kinds().find("field fold"), std::string::npos) << p.kinds();
  }
}

TEST(HtmlForms, PageMenus) {
  std::string links;
  for (int i = 0; i < 30; i++) links += "<li><a href='/p" + std::to_string(i) + "'>Page <b>" + std::to_string(i) + "</b></a>";
  Page p;
  p.parse("<a aria-haspopup=true data-kvev=7>Open</a>"
          "<ul class='menu top' style='display:none'><li><a href='#frag'>skip</a><li><a href='javascript:x'>js</a>"
          "<li><a href=/first> First  one </a>" + links + "</ul>"
          "<span aria-haspopup=true>Second</span><ul class=menus style='display:none'><li><a href=/x>x</a></ul>");
  ASSERT_EQ(p.check(), "");
  ASSERT_EQ(p.doc->n_menus, 2u);
  PageMenu* m = p.doc->menus[0];
  ASSERT_TRUE(m);
  EXPECT_EQ(m->n, 24);
  EXPECT_STREQ(m->label[0], "First one");
  EXPECT_STREQ(m->href[0], "http://example.org/first");
  EXPECT_STREQ(m->label[1], "Page 0");
  EXPECT_EQ(p.doc->menus[1], nullptr);  // "menus" is not the class "menu"
  std::string opener;
  for (LayoutItem* it = p.doc->first; it; it = it->next)
    if (it->kind == IT_TEXT && it->link) opener += std::string((const char*)it->data) + "=" + it->link + " ";
  EXPECT_EQ(opener, "Open=korvane-menu:0 korvane-js:7 Second=korvane-menu:1 ");
  // The 65th opener gets no menu.
  std::string many;
  for (int i = 0; i < 65; i++) many += "<span aria-haspopup=true>m</span>";
  Page q;
  q.parse(many);
  EXPECT_EQ(q.doc->n_menus, 64u);
  EXPECT_EQ(q.doc->last->link, nullptr);
}

}  // namespace
