// Keyboard, mouse and the editors as a user drives them: IDCMP messages injected into the headless window and
// handled as the main loop hands them on; the clipboard's FTXT checked by Python's IFF reader and made by it;
// pages, links and forms fetched from a loopback HTTP server whose request lines show what was sent.
#include <libraries/iffparse.h>
#include <proto/iffparse.h>

#include <fstream>
#include <sstream>

#include "base/plat_amiga.h"
#include "engine/html.h"
#include "features/vault.h"
#include "shell_fixture.h"
#include "ui_golden.h"

namespace {

// The initializer calls kvt::root() while the program's globals are set up, ahead of the fixture
// and the tests. The stored 0 only gives that call a place to run.
const int g_env = [] {
  kvt::root();
  return 0;
}();

// A loopback HTTP server that logs its request lines to a file the tests read.
struct LogServer {
  kvt::Proc proc;
  // Stays 0 unless spawn_server reported success, so a test's ASSERT_GT(s.port, 0) is the check
  // that the server really runs.
  int port = 0;
  std::string dir, log;
  LogServer() {
    // One directory holds the script, the log and the served pages, so a page written here by
    // put() can be fetched at once.
    dir = kvt::tmpdir("served");
    log = dir + "/requests.log";
    // Arguments are the port, the log file and the served directory. Python's handler calls
    // log_message for a response, and here that appends the raw request line. A POST first appends
    // "BODY " and its form data, then swaps its own path for /done.html and answers through
    // do_GET. That is no redirect, so the browser's address remains the form's action.
    const std::string py =
        "import http.server,sys\n"
        "class H(http.server.SimpleHTTPRequestHandler):\n"
        "  def log_message(self, *a):\n"
        "    open(sys.argv[2],'a').write(self.requestline+'\\n')\n"
        "  def do_POST(self):\n"
        "    n=int(self.headers.get('Content-Length','0'))\n"
        "    open(sys.argv[2],'a').write('BODY '+self.rfile.read(n).decode()+'\\n')\n"
        "    self.path='/done.html'\n"
        "    return self.do_GET()\n"
        "http.server.ThreadingHTTPServer.allow_reuse_address=True\n"
        "s=http.server.ThreadingHTTPServer(('127.0.0.1',int(sys.argv[1])),"
        "lambda *a,**k:H(*a,directory=sys.argv[3],**k))\n"
        "s.serve_forever()\n";
    kvt::write_file(dir + "/srv.py", py);
    kvt::write_file(dir + "/done.html", "<p>done</p>");
    // The port has to be chosen before the spawn because the script takes it as an argument; it is
    // copied to the member only once the server is up.
    const int p = kvt::free_port();
    if (kvt::spawn_server(proc, {kvt::python(), dir + "/srv.py", std::to_string(p), log, dir}, p)) port = p;
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port) + "/" + name; }
  std::string put(const std::string& name, const std::string& html) {
    kvt::write_file(dir + "/" + name, html);
    return url(name);
  }
  // Returns the whole log since the server started. The log is not cleared between tests, so a
  // check looks for a line that its own page name makes distinct and does not compare the whole
  // text.
  std::string requests() const {
    std::string s;
    kvt::read_file(log, s);
    return s;
  }
};

// A function-local static: the Python process starts at the first call and is then shared, so a
// run of tests that need no pages does not start it.
LogServer& server() {
  static LogServer s;
  return s;
}

// Googletest builds a new Input for each test, so shell and quit start afresh. The focus, drag and
// keymap state lives outside the object and would carry over, which is why SetUp and TearDown
// reset it. Tests inject input through key() and click(), which drain the window's port with
// pump() before returning, so results can be checked on the next line.
class Input : public ::testing::Test {
 protected:
  kvui::Shell shell{32};
  // Sum of what the pump() calls returned; 1 means that exactly one handler asked for the program
  // to end.
  int quit = 0;

  void SetUp() override {
    ASSERT_TRUE(shell.ok);
    // Intuition delivers only the message classes a window asks for, and pointer moves also need
    // WFLG_REPORTMOUSE; without these the injected input would not reach pump().
    win->IDCMPFlags |= IDCMP_VANILLAKEY | IDCMP_RAWKEY | IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE;
    win->Flags |= WFLG_REPORTMOUSE;
    kvi_set_keymap(0);
    // Long enough for clicks injected one after the other to count as a series. The address field
    // test sets 0 for a moment to force separate clicks.
    kvi_set_double_click(500000);
    url_focus = 0;
    url_drag = fld_drag = sel_drag = 0;
    press_id = 0;
    pg_focus = nullptr;
    // With the old clipboard file gone, clip_file() is empty until the test itself copies
    // something.
    remove(kvh_clip_path());
  }
  // pg_focus may point into a FieldBox on the test's stack or into a page's field, also after an
  // ASSERT left the test early, so it is dropped before shell is destroyed.
  void TearDown() override {
    kvi_set_keymap(0);
    pg_focus = nullptr;
    url_focus = 0;
  }

  // Handles what the window's port holds as the main loop does; the number of handlers that asked to quit.
  int pump() {
    int q = 0;
    while (auto* m = reinterpret_cast<struct IntuiMessage*>(GetMsg(win->UserPort))) {
      const ULONG cls = m->Class;
      UWORD code = m->Code;
      const UWORD qual = m->Qualifier;
      const int32_t x = m->MouseX, y = m->MouseY;
      // The handlers take no time argument, so the message's time stamp is left in these globals
      // before one of them runs.
      ev_sec = m->Seconds;
      ev_mic = m->Micros;
      int32_t wheel_y = 0;
      if (cls == IDCMP_EXTENDEDMOUSE && m->IAddress)
        wheel_y = static_cast<const struct IntuiWheelData*>(m->IAddress)->WheelY;
      // After the reply the message belongs to its sender again. The class, code, position, time
      // and the wheel data behind IAddress are therefore all read above this line.
      ReplyMsg(&m->ExecMessage);
      // A message that no branch takes, such as an extended mouse event without vertical movement,
      // keeps 1 and so does not count as a request to quit.
      int r = 1;
      // Wheel events are turned into the raw key codes 0x7b for a positive step and 0x7a for a
      // negative one, so both kinds of wheel input end in handle_rawkey. A select button passes 0
      // as its last argument when pressed and 1 when released.
      if (cls == IDCMP_VANILLAKEY) r = handle_vanilla(code, qual);
      else if (cls == IDCMP_RAWKEY) r = handle_rawkey(code, qual);
      else if (cls == IDCMP_EXTENDEDMOUSE && wheel_y) r = handle_rawkey(wheel_y > 0 ? 0x7b : 0x7a, qual);
      else if (cls == IDCMP_MOUSEMOVE) r = handle_move(x, y, qual);
      else if (cls == IDCMP_MOUSEBUTTONS && code == SELECTDOWN) r = handle_click(x, y, qual, 0);
      else if (cls == IDCMP_MOUSEBUTTONS && code == SELECTUP) r = handle_click(x, y, qual, 1);
      else if (cls == IDCMP_MOUSEBUTTONS && code == MENUDOWN) r = handle_rclick(x, y, qual);
      // A handler returns 0 to ask for the end of the program. Counting instead of stopping lets
      // the rest of the queue be handled and shows a request made twice.
      q += r == 0;
    }
    quit += q;
    return q;
  }
  void key(UWORD raw, UWORD qual = 0) {
    kvi_key(win, raw, qual);
    pump();
  }
  // Calls the handler directly and does not go through the port, so neither the keymap nor pump()
  // takes part and the handler's result does not reach quit. The unsigned char keeps bytes above
  // 127 from turning negative.
  void type(const std::string& text) {
    for (unsigned char c : text) {
      ASSERT_TRUE(win->IDCMPFlags & IDCMP_VANILLAKEY);
      handle_vanilla(c, 0);  // as the keymap's translation arrives
    }
  }
  // The move comes first so that the press lands on the point. Press and release are queued
  // together and one pump() handles them in order; both are needed, since buttons and close boxes
  // act on the release.
  void click(int32_t x, int32_t y, UWORD qual = 0) {
    kvi_move(win, WORD(x), WORD(y));
    kvi_button(win, IECODE_LBUTTON, TRUE, qual);
    kvi_button(win, IECODE_LBUTTON, FALSE, qual);
    pump();
  }
  // Gives the raw bytes of the IFF file, headers included; paste_clip is the way to the text
  // alone.
  static std::string clip_file() {
    std::string s;
    kvt::read_file(kvh_clip_path(), s);
    return s;
  }
};

// A page that fails at once (nothing listens on port 1) leaves a fixed HTTP address in the field.
const char* const k_site = "http://127.0.0.1:1/strona.html";

// The address field with the rows around it, against its golden (KV_UI_GOLDEN=1 writes it).
void check_url_field(const std::string& name) {
  kvgold::ui_check(win, name, url_x0 - 2, nav_y0, url_x1 + 2, nav_y1 + 1);
}

// ---- Keys ----

TEST_F(Input, AmigaWClosesTheTabWhateverTheKeymapSaysAndTheLastTabQuits) {
  shell.open("<p>one</p>");
  shell.open("<p>two</p>");
  ASSERT_EQ(br.tab_count, 2);
  kvi_set_keymap(1);  // French: this key gives "z"
  ASSERT_EQ(kvi_keymap(0x11, 0), 'z');
  key(0x11, IEQUALIFIER_LCOMMAND);
  // The raw code decides here: the key at 0x11 closes one tab although it types "z" on this
  // keymap. One tab is left, so nothing may ask to quit.
  EXPECT_EQ(br.tab_count, 1);
  EXPECT_EQ(quit, 0);
  // A VANILLAKEY "z" sent beside the raw key must not close anything else (Amiga+Z is no command).
  kvi_set_amiga_vanilla(1);
  key(0x31, IEQUALIFIER_LCOMMAND);  // "w" on the French map: Amiga+W by letter, but the raw key is Z's
  kvi_set_amiga_vanilla(0);
  EXPECT_EQ(br.tab_count, 0);
  // Exactly 1 matters. The raw key and the letter message are drained together, and if both had
  // closed a tab or asked to quit the count would be 2.
  EXPECT_EQ(quit, 1);
}

TEST_F(Input, ControlWOnTheOnlyTabEndsTheProgram) {
  shell.open("<p>only</p>");
  key(0x11, IEQUALIFIER_CONTROL);
  EXPECT_EQ(quit, 1);
  EXPECT_EQ(br.tab_count, 0);
}

TEST_F(Input, ControlAGoesToTheFocusedEditorNotThePage) {
  Tab* t = shell.open("<p>text</p>");
  ASSERT_TRUE(t);
  key(RAWKEY_L, IEQUALIFIER_CONTROL);
  ASSERT_TRUE(url_focus);
  key(RAWKEY_END);  // drop the select-all of focusing
  EXPECT_FALSE(url_selall);
  key(RAWKEY_A, IEQUALIFIER_CONTROL);
  EXPECT_TRUE(url_selall);
  EXPECT_EQ(t->sel[0], 0) << "the page's text stays unselected";
  // Esc takes the focus out of the address field, so the same Ctrl+A that selected the address
  // before now reaches the page.
  key(RAWKEY_ESC);
  EXPECT_FALSE(url_focus);
  key(RAWKEY_A, IEQUALIFIER_CONTROL);
  EXPECT_NE(t->sel[0], 0) << "the page's text is selected";
}

TEST_F(Input, EscStopsALivePageFirstThenClearsTheSelection) {
  Tab* t = shell.open("<p>live</p>");
  ASSERT_TRUE(t);
  // The live state, its timer and a selection are set by hand. The first Esc must clear live and
  // timer_due but leave sel[0] at 1, which proves that one press does one thing.
  t->live = 1;
  t->timer_due = 12345;
  t->sel[0] = 1;
  key(RAWKEY_ESC);
  EXPECT_EQ(t->live, 0);
  EXPECT_EQ(t->timer_due, 0u);
  EXPECT_EQ(t->sel[0], 1);
  EXPECT_NE(strstr(status_msg, "JavaScript"), nullptr) << status_msg;
  key(RAWKEY_ESC);
  EXPECT_EQ(t->sel[0], 0);
}

TEST_F(Input, TheFindQueryStopsAt63CharactersAndShiftF3NeedsAQuery) {
  Tab* t = shell.open("<p>find me</p><p>and find me again</p>");
  ASSERT_TRUE(t);
  key(0x52, IEQUALIFIER_LSHIFT);
  EXPECT_FALSE(find_on);
  EXPECT_EQ(t->sel[0], 0) << "no query, no search";
  key(0x23, IEQUALIFIER_CONTROL);  // Ctrl+F
  ASSERT_TRUE(find_on);
  // Seven of the 70 letters are dropped at the limit. The Backspace after them removes the 63rd at
  // once, so the surplus was not kept anywhere.
  type(std::string(70, 'q'));
  EXPECT_EQ(strlen(find_q), 63u);
  key(RAWKEY_BACKSPACE);
  EXPECT_EQ(strlen(find_q), 62u);
  key(RAWKEY_ESC);
  EXPECT_FALSE(find_on);
  // Shift+F3 searches backwards: from no match yet it takes the last one.
  key(0x23, IEQUALIFIER_CONTROL);
  while (find_q[0]) key(RAWKEY_BACKSPACE);  // the last query is kept
  type("find");
  key(0x52, IEQUALIFIER_LSHIFT);
  // The text occurs twice, and a backward search with no current match wraps to the end, so the
  // position is 2 of 2.
  EXPECT_EQ(find_n, 2);
  EXPECT_EQ(find_tot, 2);
}

TEST_F(Input, TheWheelTriesThePaneUnderThePointerThenScrollsThePageSixLinesOnBothPaths) {
  std::string body;
  // Two hundred paragraphs make the page tall enough for a six-line scroll not to be cut short at
  // its end.
  for (int i = 0; i < 200; i++) body += "<p>line " + std::to_string(i) + "</p>";
  Tab* t = shell.open(body);
  ASSERT_TRUE(t);
  const int32_t lh = pg_line_h();
  for (UWORD version : {UWORD(50), UWORD(40)}) {
    kvi_set_version(version, 1);
    // Clears the extended mouse flag and sets it again only for version 50, so that the second
    // round has to reach the same result without IDCMP_EXTENDEDMOUSE.
    win->IDCMPFlags = (win->IDCMPFlags & ~ULONG(IDCMP_EXTENDEDMOUSE)) | (version >= 50 ? IDCMP_EXTENDEDMOUSE : 0);
    t->scroll_y = 0;
    kvi_move(win, WORD((cnt_x0 + cnt_x1) / 2), WORD((cnt_y0 + cnt_y1) / 2));
    kvi_wheel(win, 1);
    pump();
    // The wheel only adds to wheel_pend; scroll_y changes when wheel_flush() applies it, so the
    // two are checked one after the other.
    EXPECT_EQ(wheel_pend, 6 * lh) << version;  // no pane under the pointer: the page takes it
    wheel_flush();
    EXPECT_EQ(t->scroll_y, 6 * lh);
    // The pointer is over the tab strip now, yet the page still scrolls back: six lines down and
    // six up give 0.
    kvi_move(win, WORD((cnt_x0 + cnt_x1) / 2), WORD((tab_y0 + tab_y1) / 2));
    kvi_wheel(win, -1);
    pump();
    wheel_flush();
    EXPECT_EQ(t->scroll_y, 0);
  }
  kvi_set_version(50, 1);
}

// ---- Chrome buttons ----

TEST_F(Input, BackActsOnReleaseOverItOnly) {
  Tab* t = shell.open("<p>first</p>");
  ASSERT_TRUE(t);
  // Copied into a string because t->url is overwritten by the navigation that follows.
  const std::string first = t->url;
  br_navigate(&br, t, kvui::data_url("<p>second</p>").c_str(), 1);
  draw_all();
  const std::string second = t->url;
  ASSERT_NE(first, second);
  const int32_t bx = btn_x(0) + btn_w / 2, by = (nav_y0 + nav_y1) / 2;
  ASSERT_EQ(btn_at(bx, by), 10);
  // Pressed, moved off, released outside: nothing.
  kvi_move(win, WORD(bx), WORD(by));
  kvi_button(win, IECODE_LBUTTON, TRUE, 0);
  pump();
  EXPECT_EQ(press_k, 10);
  // Leaving the button with the mouse button still held disarms it: press_k goes from 10 to -1,
  // and the release over the page then finds nothing to do.
  kvi_move(win, WORD(bx), WORD(cnt_y0 + 40));
  pump();
  EXPECT_EQ(press_k, -1);
  kvi_button(win, IECODE_LBUTTON, FALSE, 0);
  pump();
  EXPECT_EQ(std::string(t->url), second);
  // Pressed, off and back on, released: back.
  kvi_move(win, WORD(bx), WORD(by));
  kvi_button(win, IECODE_LBUTTON, TRUE, 0);
  // Coming back while the button is still held arms it again, so press_k is 10 once more and the
  // release goes back.
  kvi_move(win, WORD(bx), WORD(cnt_y0 + 40));
  kvi_move(win, WORD(bx), WORD(by));
  pump();
  EXPECT_EQ(press_k, 10);
  kvi_button(win, IECODE_LBUTTON, FALSE, 0);
  pump();
  EXPECT_EQ(press_k, -1);
  EXPECT_EQ(std::string(t->url), first);
}

TEST_F(Input, TabSlotsTheNewTabButtonAndTheCloseBox) {
  for (int i = 0; i < 3; i++) shell.open("<p>t</p>");
  // Slot i starts at L + 6 + i * (w + 2), with a gap of two pixels between slots.
  const int32_t w = tab_width(), y = (tab_y0 + tab_y1) / 2, x1 = L + 6 + w + 2;
  // With w = 100, offset 0 of the first slot is the tab itself, as is 81; 82 and 97 hit the close
  // box, and 100 is in the gap and hits nothing. The new-tab button begins where a fourth slot
  // would, and ui_fh + 11 pixels further right is already past it.
  struct {
    int32_t x;
    int tab, close, plus;
  } cases[] = {
      {L + 6, 0, 0, 0},          {L + 6 + w - 19, 0, 0, 0}, {L + 6 + w - 18, 0, 1, 0}, {L + 6 + w - 3, 0, 1, 0},
      {L + 6 + w, -1, 0, 0},     {x1, 1, 0, 0},             {L + 6 + 3 * (w + 2), -1, 0, 1},
      {L + 6 + 3 * (w + 2) + ui_fh + 11, -1, 0, 0},
  };
  for (const auto& c : cases) {
    int close = 0, plus = 0;
    EXPECT_EQ(hit_tab(c.x, y, &close, &plus), c.tab) << c.x - L;
    EXPECT_EQ(close, c.close) << c.x - L;
    EXPECT_EQ(plus, c.plus) << c.x - L;
  }
  // A position at the right edge gives the last tab, not an index past the end.
  EXPECT_EQ(tab_index_at(R), 2);
  EXPECT_EQ(last_shown_tab(), 2);
  // The close box closes on release; closing them all ends the program.
  click(L + 6 + w - 10, y);
  EXPECT_EQ(br.tab_count, 2);
  click(L + 6 + w - 10, y);
  click(L + 6 + w - 10, y);
  EXPECT_EQ(br.tab_count, 0);
  EXPECT_EQ(quit, 1);
}

TEST_F(Input, ADraggedTabFloatsWithinTheStripAndReorders) {
  br.drag2 = 2;
  Tab* a = shell.open("<p>a</p>");
  Tab* b = shell.open("<p>b</p>");
  Tab* c = shell.open("<p>c</p>");
  const int32_t w = tab_width(), y = (tab_y0 + tab_y1) / 2;
  kvi_move(win, WORD(L + 6 + 10), WORD(y));
  kvi_button(win, IECODE_LBUTTON, TRUE, 0);
  pump();
  // The press alone activates the tab and starts the drag, with dtab holding the index of the
  // dragged slot.
  ASSERT_EQ(br.tabs[br.current], a);
  ASSERT_EQ(dtab, 0);
  kvi_move(win, WORD(R - 2), WORD(y));
  pump();
  // The pointer is far to the right, but the floating tab stops at the left edge of slot 2: with w
  // = 100 that is L + 210. The order is already b, c, a while the button is still down.
  EXPECT_EQ(dtab_fx, L + 6 + 2 * (w + 2));  // held in the last shown slot
  EXPECT_EQ(br.tabs[2], a);
  EXPECT_EQ(br.tabs[0], b);
  EXPECT_EQ(br.tabs[1], c);
  kvgold::ui_check(win, "tab_dragged", L, tab_y0, R, tab_y1 + 1);
  kvi_button(win, IECODE_LBUTTON, FALSE, 0);
  pump();
  // The release ends the drag, and -1 in both variables means that no tab is being dragged.
  EXPECT_EQ(dtab, -1);
  EXPECT_EQ(dtab_fx, -1);
  br.drag2 = 0;
}

// ---- The address field ----

TEST_F(Input, TypedAddressAndEnterLoadTheLoopbackPageAndALinkClickGoesAndBackspaceReturns) {
  LogServer& s = server();
  ASSERT_GT(s.port, 0);
  const std::string target = s.put("target.html", "<p>arrived</p>");
  const std::string start = s.put("start.html", "<p><a href=\"target.html\">go there with a long link text</a></p>");
  Tab* t = shell.open("<p>blank</p>");
  ASSERT_TRUE(t);
  key(RAWKEY_L, IEQUALIFIER_CONTROL);
  ASSERT_TRUE(url_focus);
  // Ctrl+L selected the whole address, so the typed text replaces it and is not appended to it.
  type(start);
  key(RAWKEY_RETURN);
  EXPECT_FALSE(url_focus);
  EXPECT_EQ(std::string(t->url), start);
  EXPECT_NE(s.requests().find("GET /start.html"), std::string::npos);
  // The link.
  const Layout* lay = br_tab_layout(t);
  ASSERT_TRUE(lay);
  const Frag* link = nullptr;
  for (int32_t i = 0; i < lay->nfrags && !link; i++)
    if (lay->frags[i].href) link = &lay->frags[i];
  ASSERT_TRUE(link);
  // Fragment positions are relative to the page: pgx0() and cnt_y0 move them into the window and
  // scroll_y is taken off. Two pixels in and half the height down is inside the link's text.
  click(pgx0() + link->x + 2, cnt_y0 + link->y - t->scroll_y + link->h / 2);
  EXPECT_EQ(std::string(br_cur(&br)->url), target);
  EXPECT_NE(s.requests().find("GET /target.html"), std::string::npos);
  // With no editor focused, Backspace goes back in the tab's history and does not delete a
  // character.
  key(RAWKEY_BACKSPACE);
  EXPECT_EQ(std::string(br_cur(&br)->url), start);
}

TEST_F(Input, AShiftClickedLinkOpensANewTabThatStaysPrivate) {
  LogServer& s = server();
  ASSERT_GT(s.port, 0);
  s.put("p2.html", "<p>second</p>");
  const std::string page = s.put("p1.html", "<p><a href=\"p2.html\">next page link</a></p>");
  Tab* t = br_new_private_tab(&br, page.c_str());
  ASSERT_TRUE(t);
  // A new tab is added at the end, so the last index is the one to activate.
  br_activate(&br, br.tab_count - 1);
  draw_all();
  const Layout* lay = br_tab_layout(t);
  const Frag* link = nullptr;
  for (int32_t i = 0; lay && i < lay->nfrags && !link; i++)
    if (lay->frags[i].href) link = &lay->frags[i];
  ASSERT_TRUE(link);
  const int before = br.tab_count;
  click(pgx0() + link->x + 2, cnt_y0 + link->y - t->scroll_y + link->h / 2, IEQUALIFIER_LSHIFT);
  ASSERT_EQ(br.tab_count, before + 1);
  Tab* n = br.tabs[br.tab_count - 1];
  // The new tab must take over the private state of the tab the link was clicked in.
  EXPECT_TRUE(n->priv);
  EXPECT_NE(std::string(n->url).find("/p2.html"), std::string::npos);
  EXPECT_NE(s.requests().find("GET /p2.html"), std::string::npos);
}

// The first fragment of the tab's layout that `pick` accepts.
template <class F>
const Frag* frag_where(Tab* t, F pick) {
  // The result points into the tab's layout, so its coordinates are used before the page changes.
  // It is null when there is no layout or no fragment is accepted.
  const Layout* lay = br_tab_layout(t);
  for (int32_t i = 0; lay && i < lay->nfrags; i++)
    if (pick(lay->frags[i])) return &lay->frags[i];
  return nullptr;
}

TEST_F(Input, FormsOnALoopbackPageAreSentWithEnter) {
  LogServer& s = server();
  ASSERT_GT(s.port, 0);
  s.put("sent.html", "<p>got it</p>");
  // The GET form puts its data in the request line, with blanks sent as "+". The POST form's data
  // shows in the server's BODY line, preset field first: a=1, then the typed b.
  const struct {
    const char* page;
    const char* field;  // the field clicked and typed into
    const char* want;   // in the server's log
  } cases[] = {
      {"<form action=\"sent.html\"><input name=q size=20></form>", "q", "GET /sent.html?q=kot+i+pies HTTP"},
      {"<form method=post action=\"sent.html\"><input name=a value=1><input name=b size=20></form>", "b",
       "BODY a=1&b=kot+i+pies"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // n gives form0.html and form1.html, so that each form is loaded from an address of its own.
    const std::string page = s.put("form" + std::to_string(n++) + ".html", c.page);
    Tab* t = br_new_tab(&br, page.c_str());
    ASSERT_TRUE(t);
    br_activate(&br, br.tab_count - 1);
    draw_all();
    const Frag* f = frag_where(t, [&](const Frag& fr) {
      return (fr.flags & FR_FIELD) && fr.field && fr.field->name && !strcmp(fr.field->name, c.field);
    });
    ASSERT_TRUE(f) << c.page;
    click(pgx0() + f->x + 3, cnt_y0 + f->y - t->scroll_y + f->h / 2);
    ASSERT_TRUE(pg_focus) << c.page;
    type("kot i pies");
    key(RAWKEY_RETURN);
    EXPECT_NE(s.requests().find(c.want), std::string::npos) << s.requests();
    EXPECT_NE(std::string(br_cur(&br)->url).find("/sent.html"), std::string::npos) << br_cur(&br)->url;
    // The focus belongs to a field of the page just left and must not be carried to the next case.
    pg_focus = nullptr;
  }
}

TEST_F(Input, ADoubleClickedWordOnThePageIsCopiedWithCtrlC) {
  Tab* t = shell.open("<p>alpha bravo charlie</p>");
  ASSERT_TRUE(t);
  // The text goes with a length, so len is checked before five bytes are compared. Field and image
  // fragments are skipped because the test needs plain page text.
  const Frag* f = frag_where(t, [](const Frag& fr) {
    return !(fr.flags & (FR_FIELD | FR_IMAGE)) && fr.text && fr.len >= 5 && !memcmp(fr.text, "alpha", 5);
  });
  ASSERT_TRUE(f);
  // Inside the first word whatever the fragment holds after it.
  const int32_t x = pgx0() + f->x + 3, y = cnt_y0 + f->y - t->scroll_y + f->h / 2;
  click(x, y);
  click(x, y);
  key(0x33, IEQUALIFIER_CONTROL);  // Ctrl+C
  char out[64] = "";
  EXPECT_EQ(paste_clip(out, sizeof out), 5);
  EXPECT_STREQ(out, "alpha");
}

TEST_F(Input, AddressClicksSelectWordsAroundPercentEscapesAndSingleSeparators) {
  shell.open("<p>x</p>");
  url_focus_on();
  snprintf(url_edit, sizeof url_edit, "http://h/a%%20b/c");
  url_cur = 0;
  url_off = 0;
  url_selall = 0;
  draw_url();
  // The text starts 8 pixels inside the field; the width of the i characters before gives the left
  // edge of character i, and one pixel more is inside it. This holds only with url_off at 0, as
  // set above.
  auto x_of = [](int i) { return url_x0 + 8 + TextLength(rp, reinterpret_cast<CONST_STRPTR>(url_edit), ULONG(i)) + 1; };
  struct {
    int at;
    int32_t a, b;
  } cases[] = {
      {10, 9, 14},  // inside "a%20b"
      {8, 8, 9},    // "/" alone
      {0, 0, 4},    // "http"
  };
  auto late_click = [&](int32_t x) {  // too late for a series: one click, a caret
    kvi_set_double_click(0);
    click(x, (nav_y0 + nav_y1) / 2);
    kvi_set_double_click(500000);
  };
  // Each round walks through a whole series: one late click sets a caret, the second click selects
  // the word, the third the whole address, and another late click drops the selection.
  for (const auto& c : cases) {
    late_click(x_of(c.at));
    click(x_of(c.at), (nav_y0 + nav_y1) / 2);
    int32_t a = 0, b = 0;
    ASSERT_TRUE(url_rng(&a, &b)) << c.at;
    EXPECT_EQ(a, c.a) << c.at;
    EXPECT_EQ(b, c.b) << c.at;
    click(x_of(c.at), (nav_y0 + nav_y1) / 2);  // the third click selects everything
    EXPECT_TRUE(url_selall);
    late_click(x_of(c.at));
    EXPECT_FALSE(url_rng(&a, &b));
  }
  // Four pixels away is no double click.
  late_click(x_of(10));
  click(x_of(10) + 4, (nav_y0 + nav_y1) / 2);
  int32_t a = 0, b = 0;
  EXPECT_FALSE(url_rng(&a, &b));
}

TEST_F(Input, FocusingOnTheStartPageShowsAnEmptyFieldAndAddressFieldLooks) {
  br_new_tab(&br, "about:home");
  br_activate(&br, br.tab_count - 1);
  br.load = -1;  // as the main loop leaves it after the load
  draw_all();
  check_url_field("url_empty_unfocused");
  url_focus_on();
  EXPECT_EQ(url_edit[0], 0);
  EXPECT_EQ(url_cur, 0);
  check_url_field("url_empty_focused");
  type("example.org/a%20b");
  key(RAWKEY_LEFT, IEQUALIFIER_LSHIFT);
  key(RAWKEY_LEFT, IEQUALIFIER_LSHIFT);
  int32_t a = 0, b = 0;
  ASSERT_TRUE(url_rng(&a, &b));
  // The caret was at the end, so two Shift+Left presses select the last two characters, "0b".
  EXPECT_EQ(b - a, 2);
  check_url_field("url_typed_selection");
  // The focused field's border is the accent; the selection box slot 11 inside it.
  EXPECT_EQ(shell.at(url_x0, (nav_y0 + nav_y1) / 2), shell.shown(8));
  EXPECT_GT(shell.count(url_x0 + 8, nav_y0 + 7, url_x1 - 8, nav_y1 - 7, shell.shown(11)), 10);
}

TEST_F(Input, ShiftBackspaceEmptiesTheAddressAndPasteJoinsLines) {
  shell.open("<p>x</p>");
  url_focus_on();
  key(RAWKEY_BACKSPACE, IEQUALIFIER_LSHIFT);
  EXPECT_EQ(url_edit[0], 0);
  // Text put on the clipboard with line breaks and trailing blanks pastes as one line.
  copy_clip("one\ntwo\r\nthree \t \n");
  key(0x34, IEQUALIFIER_CONTROL);  // Ctrl+V
  EXPECT_STREQ(url_edit, "one two  three");
  // Typing stops at 1,534 characters.
  std::string long_text(1600, 'x');
  url_edit[0] = 0;
  url_cur = 0;
  // Of the 1,600 letters the last 66 are refused.
  type(long_text);
  EXPECT_EQ(strlen(url_edit), 1534u);
}

// ---- Page fields ----

struct FieldBox {
  char value[64] = "";
  FormField f{};
  Form form{};
  // f points at the value and form members of the same object, so a FieldBox must not be copied,
  // and pg_focus must be cleared before it goes out of scope. Without in_form the form pointer
  // stays null, which stands for a field outside any form.
  explicit FieldBox(uint8_t type, int rows = 1, bool in_form = true) {
    f.type = type;
    f.value = value;
    f.cap = sizeof value;
    f.rows = int16_t(rows);
    f.form = in_form ? &form : nullptr;
    f.name = "f";
  }
};

TEST_F(Input, EnterSubmitsFromAOneRowTextAreaAndBreaksTheLineInALongerOne) {
  Tab* t = shell.open("<p>x</p>");
  ASSERT_TRUE(t);
  // Enter submits only where there is a form and a single row. A one-row text area outside a form
  // has nothing to send, so it gets the line break like the three-row one.
  struct {
    uint8_t type;
    int rows;
    bool in_form;
    bool submits;
    const char* value;
  } cases[] = {
      {FT_TEXTAREA, 1, true, true, "ab"},
      {FT_TEXTAREA, 3, true, false, "ab\n"},
      {FT_TEXTAREA, 1, false, false, "ab\n"},
      {FT_TEXT, 1, true, true, "ab"},
  };
  int n = 0;
  for (const auto& c : cases) {
    FieldBox fb(c.type, c.rows, c.in_form);
    // Each form sends to a page of its own, so that the tab's address tells whether it was sent.
    char action[32];
    snprintf(action, sizeof action, "about:sent%d", n++);
    fb.form.action = action;
    field_focus(&fb.f);
    type("ab");
    key(RAWKEY_RETURN);
    // Only the beginning is compared, because the address may carry the form's data after the
    // action.
    EXPECT_EQ(strncmp(t->url, action, strlen(action)) == 0, c.submits) << int(c.type) << " " << c.rows;
    EXPECT_STREQ(fb.value, c.value);
    EXPECT_EQ(pg_focus != nullptr, !c.submits);
    pg_focus = nullptr;
  }
}

TEST_F(Input, CopyingFromAPasswordFieldPutsEmptyTextOnTheClipboard) {
  shell.open("<p>x</p>");
  FieldBox pw(FT_PASSWORD), tx(FT_TEXT);
  snprintf(pw.value, sizeof pw.value, "secret");
  snprintf(tx.value, sizeof tx.value, "plain words");
  char out[64];
  field_focus(&tx.f);
  key(0x33, IEQUALIFIER_CONTROL);
  // Nothing was selected by hand: Ctrl+C straight after field_focus copies the whole value, 11
  // characters.
  EXPECT_EQ(paste_clip(out, sizeof out), 11);
  EXPECT_STREQ(out, "plain words");
  field_focus(&pw.f);
  key(RAWKEY_A, IEQUALIFIER_CONTROL);
  key(0x33, IEQUALIFIER_CONTROL);
  // The earlier "plain words" must be gone as well; the copy replaces the clipboard with empty
  // text and does not leave the old text there.
  EXPECT_EQ(paste_clip(out, sizeof out), 0);
  EXPECT_EQ(clip_file().find("secret"), std::string::npos);
  // Cut from a text field: the selection goes to the clipboard and out of the value.
  field_focus(&tx.f);
  key(0x70);  // Home
  // From the start of the value, five steps to the right with Shift select "plain", which leaves "
  // words" after the cut.
  for (int i = 0; i < 5; i++) key(RAWKEY_RIGHT, IEQUALIFIER_LSHIFT);
  key(0x32, IEQUALIFIER_CONTROL);  // Ctrl+X
  EXPECT_STREQ(tx.value, " words");
  paste_clip(out, sizeof out);
  EXPECT_STREQ(out, "plain");
  pg_focus = nullptr;
}

TEST_F(Input, ARangeClickIsKeptWithinItsMinimumAndMaximum) {
  Tab* t = shell.open("<p>x</p>");
  // Halfway along a width of 100, the range 0 to 10 gives 5, while offsets 4 and 100 give its
  // ends. A maximum below the minimum gives the minimum, 5. The widest range spans 65,535 steps,
  // more than 16 signed bits hold. A width of 16 is too narrow to click in, so the value is left
  // as it was.
  struct {
    int16_t lo, hi;
    int32_t offset, width;
    uint8_t look;
    const char* value;
  } cases[] = {
      {0, 10, 4, 100, 0, "0"},    {0, 10, 100, 100, 0, "10"}, {0, 10, 50, 100, 0, "5"},
      {0, 10, 0, 100, 3, "0"},    {5, 2, 60, 100, 0, "5"},    {-32768, 32767, 99, 100, 0, "32767"},
      {0, 10, 50, 16, 0, "keep"},
  };
  for (const auto& c : cases) {
    FieldBox fb(FT_RANGE);
    snprintf(fb.value, sizeof fb.value, "keep");
    fb.f.rmin = c.lo;
    fb.f.rmax = c.hi;
    fb.f.radius_kind = c.look;
    // field_click takes no position; the offset within the control and the control's width reach
    // it through these two variables, which go back to -1 after the call.
    range_fx = c.offset;
    range_fw = c.width;
    field_click(t, &fb.f);
    range_fx = range_fw = -1;
    EXPECT_STREQ(fb.value, c.value) << c.lo << ".." << c.hi << " at " << c.offset;
  }
}

TEST_F(Input, CheckBoxesToggleAndRadioButtonsOfOneNameExcludeEachOther) {
  Tab* t = shell.open("<p>x</p>");
  FieldBox cb(FT_CHECKBOX);
  field_click(t, &cb.f);
  EXPECT_EQ(cb.f.checked, 1);
  field_click(t, &cb.f);
  EXPECT_EQ(cb.f.checked, 0);
  // A select whose list is cancelled keeps its option and reports nothing.
  FieldBox sel(FT_SELECT);
  sel.f.n_opts = 2;
  sel.f.sel = 1;
  // Queued before the click because the list takes its keys from the window's port while
  // field_click is still running; pump() has no part in it.
  kvi_key(win, 0x45, 0);  // Esc, for the list
  field_click(t, &sel.f);
  EXPECT_EQ(kvi_pending(win), 0);  // the list took it
  EXPECT_EQ(sel.f.sel, 1);
  // Another option chosen there is the control's now.
  kvi_key(win, 0x4C, 0);
  kvi_key(win, 0x44, 0);
  field_click(t, &sel.f);
  EXPECT_EQ(kvi_pending(win), 0);
  EXPECT_EQ(sel.f.sel, 0);
}

TEST_F(Input, AClickOnAnEmptyPasswordFieldFillsTheSavedLoginOnceTheVaultOpens) {
  LogServer& s = server();
  ASSERT_GT(s.port, 0);
  Tab* t = br_new_tab(&br, s.put("login.html", "<form action=/login method=post><input name=user>"
                                               "<input type=password name=pass></form>").c_str());
  ASSERT_TRUE(t && t->doc && t->doc->fields && t->doc->fields->next);
  br_activate(&br, br.tab_count - 1);
  vault_test_iterations(200);
  // The directory must exist and an old vault file must not, so that the unlock below starts with
  // an empty vault under this master password.
  plat_mkdir("PROGDIR:User");
  plat_fdelete("PROGDIR:User/Passwords.vault");
  ASSERT_EQ(vault_unlock("master", nullptr, nullptr), 1);
  char site[128];
  // The entry is stored under the site name derived from the tab's own address, so it matches
  // although the server's port differs from run to run.
  ASSERT_EQ(pw_site(t->url, site, sizeof site), 1);
  ASSERT_EQ(vault_set(site, "ala", "kot"), 1);
  // Locked again so that the click has to ask for the master password.
  vault_lock();
  // Static so that the lambda can count without a capture; the value would survive a repeated run,
  // so it is set to 0 separately.
  static int asked;
  asked = 0;
  auto saved = br.hooks.pw_master;
  br.hooks.pw_master = [](Browser*, int, int, char* buf, size_t size) {
    asked++;
    snprintf(buf, size, "master");
    return 1;
  };
  FormField* user = t->doc->fields;
  FormField* pass = user->next;
  // One click on the empty password field fills both fields, and the field does not take the
  // focus.
  field_click(t, pass);
  EXPECT_EQ(asked, 1);
  EXPECT_STREQ(user->value, "ala");
  EXPECT_STREQ(pass->value, "kot");
  EXPECT_EQ(pg_focus, nullptr);
  // A filled field is only focused.
  field_click(t, pass);
  // The field now has a value, so the second click only focuses it and the master password is not
  // asked for again.
  EXPECT_EQ(pg_focus, pass);
  EXPECT_EQ(asked, 1);
  pg_focus = nullptr;
  br.hooks.pw_master = saved;
  vault_lock();
  plat_fdelete("PROGDIR:User/Passwords.vault");
}

// ---- Links of the browser's own schemes ----

TEST_F(Input, CopyLinksWriteTheClipboardOnlyFromTheBrowsersOwnPages) {
  Tab* t = shell.open("<p>web</p>");
  ASSERT_TRUE(t);
  open_link("korvane-copy:from the web", 0);
  EXPECT_TRUE(clip_file().empty());
  // Changing only the tab's address makes the same kind of link work, so the permission goes by
  // that address and not by the page's content.
  snprintf(t->url, sizeof t->url, "about:paste");
  open_link("korvane-copy:from our page", 0);
  char out[64];
  EXPECT_EQ(paste_clip(out, sizeof out), 13);
  EXPECT_STREQ(out, "from our page");
}

TEST_F(Input, AWebPagesLinkCannotRunACommandAddressButTypingItCan) {
  Tab* t = shell.open("<p>web</p>");
  ASSERT_TRUE(t);
  const int32_t css = br.css;
  // Chosen as the opposite of the present setting, so that an accepted command would always show
  // as a change.
  const char* flip = css ? "about:set?css=0" : "about:set?css=1";
  open_link(flip, 0);
  EXPECT_EQ(br.css, css);
  open_link(flip, 1);
  EXPECT_EQ(br.css, css);
  // go() is the route of a typed address, which may run the command that a page's link may not.
  go(flip);
  EXPECT_NE(br.css, css);
  br.css = css;
}

TEST_F(Input, MenuAndSubmitNumbersAreCheckedForOverflow) {
  LogServer& s = server();
  ASSERT_GT(s.port, 0);
  s.put("after.html", "<p>after</p>");
  Tab* t = br_new_tab(&br, s.put("menus.html", "<p>menus</p>").c_str());
  ASSERT_TRUE(t);
  br_activate(&br, br.tab_count - 1);
  const std::string before = t->url;
  // Twenty nines exceed even an unsigned 64-bit number, so a wrapped value could name a real form
  // or menu; the tab's address must not change.
  open_link("korvane-submit:99999999999999999999", 0);
  open_link("korvane-menu:99999999999999999999", 0);
  open_link("korvane-menu:7", 0);  // no such menu and nothing after the number: nothing
  EXPECT_EQ(std::string(t->url), before);
  // No menu 3 here, but a link after the blank: that link opens.
  open_link("korvane-menu:3 after.html", 0);
  // The text after the blank is an ordinary link, resolved against the address of the page it is
  // on.
  EXPECT_EQ(std::string(br_cur(&br)->url), s.url("after.html"));
  EXPECT_NE(s.requests().find("GET /after.html"), std::string::npos);
}

// ---- The clipboard ----

TEST_F(Input, CopiedTextIsAnFtxtThatPythonsIffReaderParses) {
  copy_clip("odd");  // three bytes: a pad byte follows
  const std::string py =
      "import chunk,sys\n"
      "f=open(sys.argv[1],'rb')\n"
      "c=chunk.Chunk(f,align=True)\n"
      "assert c.getname()==b'FORM', c.getname()\n"
      "assert c.read(4)==b'FTXT'\n"
      "s=chunk.Chunk(c,align=True)\n"
      "print(s.getname().decode(), s.getsize(), s.read().decode(), c.getsize())\n";
  const std::string script = kvt::tmpdir("iff") + "/read.py";
  kvt::write_file(script, py);
  std::string out;
  ASSERT_EQ(kvt::run({kvt::python(), script, kvh_clip_path()}, &out), 0) << out;
  // The FORM size is 4 for "FTXT", 8 for the CHRS header, 3 for the text and 1 for the pad byte:
  // 16. The CHRS size counts only the text. With FORM's own 8-byte header the file has 24 bytes.
  EXPECT_EQ(out, "CHRS 3 odd 16\n");
  EXPECT_EQ(clip_file().size(), 24u);
}

TEST_F(Input, FtxtMadeByPythonPastesItsFirstTextChunk) {
  const std::string gen = kvt::tmpdir("iffgen") + "/make.py";
  // ck() builds a chunk with a big-endian length and pads odd data. "fons" puts another chunk
  // before the text, "two" has two texts, "nul" has a zero byte inside, "short" announces 100
  // bytes but holds 3, and any other kind ends in blanks and a tab.
  kvt::write_file(gen,
                  "import struct,sys\n"
                  "def ck(i,d): return i+struct.pack('>I',len(d))+d+(b'\\0' if len(d)%2 else b'')\n"
                  "kind=sys.argv[2]\n"
                  "if kind=='fons': body=ck(b'FONS',b'\\0\\0\\0\\0topaz\\0')+ck(b'CHRS',b'abc')\n"
                  "elif kind=='two': body=ck(b'CHRS',b'first')+ck(b'CHRS',b'second')\n"
                  "elif kind=='nul': body=ck(b'CHRS',b'ab\\0cd')\n"
                  "elif kind=='short': body=b'CHRS'+struct.pack('>I',100)+b'abc'\n"
                  "else: body=ck(b'CHRS',b'tail  \\t')\n"
                  "open(sys.argv[1],'wb').write(b'FORM'+struct.pack('>I',4+len(body))+b'FTXT'+body)\n");
  struct {
    const char* kind;
    const char* text;
  } cases[] = {{"fons", "abc"}, {"two", "first"}, {"nul", "ab"}, {"short", ""}, {"pad", "tail"}};
  for (const auto& c : cases) {
    ASSERT_EQ(kvt::run({kvt::python(), gen, kvh_clip_path(), c.kind}), 0);
    // The buffer starts filled, so the cut-off file must yield an explicit empty string and not
    // merely leave the buffer alone.
    char out[64] = "unchanged";
    EXPECT_EQ(paste_clip(out, sizeof out), int(strlen(c.text))) << c.kind;
    EXPECT_STREQ(out, c.text) << c.kind;
  }
  // A buffer smaller than the chunk takes its first size - 1 bytes.
  ASSERT_EQ(kvt::run({kvt::python(), gen, kvh_clip_path(), "two"}), 0);
  char small[4];
  // Four bytes hold three letters and the terminating zero.
  EXPECT_EQ(paste_clip(small, sizeof small), 3);
  EXPECT_STREQ(small, "fir");
}

// ---- Typing writes no start-up log ----

TEST_F(Input, TypingAddsNoStartUpLogLines) {
  shell.open("<p>x</p>");
  const std::string log_path = kvt::root() + "/Progdir/Log/Korvane-start.log";
  std::string before;
  kvt::read_file(log_path, before);
  url_focus_on();
  type(std::string(100, 'k'));
  std::string after;
  kvt::read_file(log_path, after);
  EXPECT_EQ(after, before);
}

}  // namespace

// ---- How the chrome looks: goldens of the rectangle around each element (KV_UI_GOLDEN=1 writes them) ----

// The site's tab as the main loop leaves it once the load is over (the progress line gone).
Tab* open_site() {
  // The bookmarks go to a file of their own during the looks tests; the tests that call this set
  // the usual path again at their end.
  bm_config("PROGDIR:Bookmarks-look.txt", nullptr);
  Tab* t = br_new_tab(&br, k_site);
  if (!t) return nullptr;
  br_activate(&br, br.tab_count - 1);
  // Removes a bookmark left by an earlier run, so the star starts out unset.
  br_bookmark_del(&br, k_site);
  br.load = -1;
  draw_all();
  return t;
}

TEST_F(Input, AddressFieldLooks) {
  Tab* t = open_site();
  ASSERT_TRUE(t);
  ASSERT_GT(star_x0, 0);
  ASSERT_GT(site_x1, 0);
  check_url_field("url_unfocused_site_star");
  ASSERT_EQ(br_bookmark_add(&br, t), 1) << status_msg << " " << t->url;
  draw_url();
  check_url_field("url_bookmarked");
  url_focus_on();  // everything selected
  EXPECT_EQ(star_x0, 0) << "no buttons while typing";
  check_url_field("url_focused_all");
  // Right drops the selection and leaves a caret, so this golden shows the same address without
  // the highlight.
  key(RAWKEY_RIGHT);
  check_url_field("url_focused_caret");
  std::string longer = "http://example.org/";
  for (int i = 0; longer.size() < 300; i++) longer += "katalog" + std::to_string(i) + "/";
  type("\x01");  // Ctrl+A, then the typed address replaces everything
  type(longer);
  EXPECT_GT(url_off, 0) << "the field scrolled to its caret";
  check_url_field("url_long_scrolled");
  br_bookmark_del(&br, k_site);
  bm_config("PROGDIR:User/Bookmarks.txt", nullptr);
}

TEST_F(Input, SuggestionListsOfOneAndEightRowsLook) {
  // Nine matching entries for a list that shows eight rows, so the limit is tested too.
  for (int i = 1; i <= 9; i++)
    hist_add(("http://przyklad.pl/strona" + std::to_string(i)).c_str(), ("Przyklad " + std::to_string(i)).c_str());
  hist_add("http://jedyny-adres.pl/", "Jedyny wpis");
  shell.open("<p>x</p>");
  br.load = -1;  // as the main loop leaves it after the load
  draw_all();
  struct {
    const char* query;
    int rows, downs;  // rows found, Down presses after them
    const char* golden;
  } cases[] = {{"jedyny", 1, 0, "sug_1_row"}, {"przyklad", 8, 2, "sug_8_rows_second_selected"}};
  for (const auto& c : cases) {
    url_focus_on();
    type(c.query);
    // Called directly so that the rows match the complete query when they are counted.
    sug_update();
    ASSERT_EQ(nsug, c.rows) << c.query;
    for (int i = 0; i < c.downs; i++) key(RAWKEY_DOWN);
    // -1 means no row is selected; the first Down selects row 0, so two presses give 1.
    EXPECT_EQ(sug_sel, c.downs - 1) << c.query;
    kvgold::ui_check(win, c.golden, url_x0 - 2, nav_y0, url_x1 + 2, sug_y1 + 2);
    key(RAWKEY_ESC);  // closes the list
    key(RAWKEY_ESC);  // leaves the field
    EXPECT_EQ(nsug, 0);
  }
  // The history outlasts the test, so its entries are taken out again.
  for (int i = 1; i <= 9; i++) hist_del(("http://przyklad.pl/strona" + std::to_string(i)).c_str());
  hist_del("http://jedyny-adres.pl/");
}

TEST_F(Input, FindBarLooks) {
  shell.open("<p>find me</p><p>and find me again</p>");
  key(0x23, IEQUALIFIER_CONTROL);  // Ctrl+F
  ASSERT_TRUE(find_on);
  struct {
    const char* query;  // typed into an emptied field
    int f3;             // F3 presses after it
    const char* golden;
  } cases[] = {{"", 0, "find_empty"}, {"find", 2, "find_2_of_2"}, {"nothere", 1, "find_none"}};
  for (const auto& c : cases) {
    while (find_q[0]) key(RAWKEY_BACKSPACE);
    type(c.query);
    // With "find" and two presses the bar shows 2 of 2; with a text that is not on the page one
    // press shows the "none" state.
    for (int i = 0; i < c.f3; i++) key(0x52);
    draw_status();
    kvgold::ui_check(win, c.golden, L, st_y0, R, B);
  }
  key(RAWKEY_ESC);
}

TEST_F(Input, PressedButtonsLook) {
  ASSERT_TRUE(open_site());
  const int32_t cy = (nav_y0 + nav_y1) / 2, ty = (tab_y0 + tab_y1 + 3) / 2, w = tab_width();
  // With a single tab open, the new-tab button lies just after slot 0 and its gap.
  const int32_t plus_x = L + 6 + w + 2 + ui_fh / 2;
  // On the light palette the pressed disc's lighter tone shares the bar's white pen; the dark one shows it.
  struct {
    // Each case names the press_k value expected for the held control, the point pressed and the
    // rectangle compared. 100 is the close box of the first tab.
    const char* golden;
    int theme, id;  // the palette, the control held
    int32_t x, y, x0, y0, x1, y1;
  } cases[] = {
      {"pressed_back", 0, 10, btn_x(0) + btn_w / 2, cy, btn_x(0) - 1, nav_y0, btn_x(0) + btn_w, nav_y1},
      {"pressed_reload", 0, 12, btn_x(2) + btn_w / 2, cy, btn_x(2) - 1, nav_y0, btn_x(2) + btn_w, nav_y1},
      {"pressed_star", 0, 13, url_x1 - 12, cy, url_x1 - 40, nav_y0, url_x1 + 2, nav_y1},
      {"pressed_site", 0, 15, url_x0 + 12, cy, url_x0 - 2, nav_y0, url_x0 + 40, nav_y1},
      {"pressed_new_tab", 0, 5, plus_x + 4, ty, plus_x - 8, tab_y0, plus_x + 16, tab_y1 + 1},
      {"pressed_close", 0, 100, L + 6 + w - 10, ty, L + 6 + w - 24, tab_y0, L + 6 + w + 2, tab_y1 + 1},
      {"pressed_reload_dark", 1, 12, btn_x(2) + btn_w / 2, cy, btn_x(2) - 1, nav_y0, btn_x(2) + btn_w, nav_y1},
      {"pressed_menu_dark", 1, 1, R - btn_w / 2 - 2, cy, R - btn_w - 3, nav_y0, R - 1, nav_y1},
  };
  for (const auto& c : cases) {
    // A new palette takes effect only after apply_theme(), and the whole window must be redrawn,
    // or the golden would mix colours of both.
    if (br.theme != c.theme) {
      br.theme = c.theme;
      apply_theme();
      draw_all();
    }
    kvi_move(win, WORD(c.x), WORD(c.y));
    kvi_button(win, IECODE_LBUTTON, TRUE, 0);
    pump();
    EXPECT_EQ(press_k, c.id) << c.golden;
    kvgold::ui_check(win, c.golden, c.x0, c.y0, c.x1, c.y1);
    // Released away from it: nothing happens and the button is drawn up again.
    kvi_move(win, WORD((cnt_x0 + cnt_x1) / 2), WORD((cnt_y0 + cnt_y1) / 2));
    kvi_button(win, IECODE_LBUTTON, FALSE, 0);
    pump();
    EXPECT_EQ(press_k, -1) << c.golden;
    // The cases include the close box and the new-tab button, so an unchanged count shows that
    // neither acted on the release elsewhere.
    EXPECT_EQ(br.tab_count, 1) << c.golden;
    EXPECT_EQ(quit, 0) << c.golden;
  }
  EXPECT_FALSE(br_bookmark_has(k_site)) << "the star acts on release over it only";
  // The palette and the bookmark file go back to their usual settings for the tests that follow.
  br.theme = 0;
  bm_config("PROGDIR:User/Bookmarks.txt", nullptr);
}
