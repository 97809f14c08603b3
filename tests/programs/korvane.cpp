// The browser executable end to end against a loopback HTTP server: headless it loads the page, saves its window
// as a PNG and ends; driven through the host's control socket its keys, wheel and clicks scroll, follow a link and
// go back; closing the window shuts it down with the whole shutdown log; a crash marker with the setting gives safe
// mode. Under Xvfb the same window is shown through SDL and an X screenshot of it equals the host's own PNG.
#include <gtest/gtest.h>

#include <cerrno>
#include <dirent.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <algorithm>
#include <vector>

#include "support/kvtest.h"
#include "support/peers.h"

namespace {

const char* k_site = R"PY(
import sys
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
port = int(sys.argv[1])
FIRST = (b'<html><head><title>Strona testowa</title><style>body{background:#ffffff;color:#000000}'
         b'h1{color:#cc0000} .b{background:#0033cc;height:60px} .tall{height:3000px}</style></head>'
         b'<body><h1>Naglowek strony</h1><p>Pierwszy akapit tekstu.</p><div class=b></div>'
         b'<p><a href="/second">Druga strona</a></p><div class=tall></div><p>Koniec</p></body></html>')
SCRIPTED = (b'<html><head><title>Skrypt</title><style>body{background:#ffffff} .b{background:#0033cc;height:60px}'
            b'</style></head><body><p id=t>bez skryptu</p>'
            b'<script>document.getElementById("t").className = "b";</script></body></html>')
SECOND = b'<html><head><title>Druga</title><style>body{background:#00aa00}</style></head><body><p>Zielona</p></body></html>'
def handler(c):
    buf = b''
    try:
        while True:
            r = read_request(c, buf)
            if r is None: return
            head, raw, buf = r
            path = head.split(b' ')[1]
            body = FIRST if path == b'/' else SECOND if path == b'/second' else SCRIPTED if path == b'/script' else None
            if body is None:
                c.sendall(b'HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n')
            else:
                c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ' +
                          str(len(body)).encode() + b'\r\n\r\n' + body)
    except OSError:
        pass
serve_forever(port, handler)
)PY";

// Colours of the test pages.
constexpr uint32_t kWhite = 0xFFFFFF, kRed = 0xCC0000, kBlue = 0x0033CC, kGreen = 0x00AA00;

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  uint32_t at(int x, int y) const {
    const size_t i = (size_t(y) * size_t(w) + size_t(x)) * 3;
    return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
  }
};

// Pixels read back by ImageMagick, the reference reader.
bool load_png(const std::string& path, Image& im) {
  std::string dims;
  if (kvt::run({"identify", "-format", "%w %h", path}, &dims) != 0) return false;
  if (sscanf(dims.c_str(), "%d %d", &im.w, &im.h) != 2) return false;
  std::string raw;
  if (kvt::run({"convert", path, "-depth", "8", "rgb:-"}, &raw) != 0) return false;
  if (raw.size() != size_t(im.w) * size_t(im.h) * 3) return false;
  im.rgb.assign(raw.begin(), raw.end());
  return true;
}

struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool empty() const { return x1 < 0; }
};

Box find(const Image& im, uint32_t colour, int y_from = 0, int y_to = -1) {
  Box b;
  if (y_to < 0) y_to = im.h - 1;
  for (int y = y_from; y <= y_to; y++)
    for (int x = 0; x < im.w; x++)
      if (im.at(x, y) == colour) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
      }
  return b;
}

bool same_rows(const Image& a, const Image& b, int y0, int y1) {
  if (a.w != b.w || a.h != b.h) return false;
  const size_t row = size_t(a.w) * 3;
  return memcmp(a.rgb.data() + size_t(y0) * row, b.rgb.data() + size_t(y0) * row, size_t(y1 - y0 + 1) * row) == 0;
}

// The chrome's bands as the window's geometry gives them for an interface font of height fh on a window whose
// title bar is that font's height + 3 and whose bottom border holds the size gadget.
struct Bands {
  int fh, L, R, B, tab_y0, tab_y1, nav_y0, nav_y1, cnt_y0, cnt_y1, st_y0, cnt_x1, btn_w;
  Bands(int font_h, int w, int h) : fh(font_h) {
    L = 4;
    R = w - 4 - 1;
    B = h - 10 - 1;
    tab_y0 = 2 + fh + 1;
    tab_y1 = tab_y0 + fh + 9;
    nav_y0 = tab_y1 + 1;
    nav_y1 = nav_y0 + fh + 12;
    cnt_y0 = nav_y1 + 2;
    st_y0 = B - fh - 3;
    cnt_y1 = B - fh - 4;
    cnt_x1 = R - 10;
    btn_w = fh + 10;
  }
};

int font_height(const std::string& log) {
  const size_t p = log.find("font interfejsu: ");
  if (p == std::string::npos) return -1;
  const size_t sp = log.find(' ', p + 17);
  return sp == std::string::npos ? -1 : atoi(log.c_str() + sp + 1);
}

// One browser process with its environment, stdout in a file, and the control socket when asked for.
class Browser {
 public:
  Browser(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    out_path_ = kvt::tmpdir("run" + std::to_string(++n_)) + "/stdout";
    const std::string exe = std::string(KV_PROGDIR) + "/Korvane";
    pid_ = fork();
    if (pid_ == 0) {
      for (const std::string& e : env) putenv(strdup(e.c_str()));
      const int fd = open(out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(fd, 1);
      const int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      std::vector<char*> argv{const_cast<char*>(exe.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Browser() {
    if (sock_ >= 0) close(sock_);
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool connect_to(const std::string& path) {
    for (int i = 0; i < 600; i++) {
      sock_ = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
      if (connect(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      close(sock_);
      sock_ = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  // One control line and its answer.
  std::string say(const std::string& line) {
    const std::string l = line + "\n";
    if (write(sock_, l.data(), l.size()) != ssize_t(l.size())) return "";
    std::string answer;
    char c;
    while (read(sock_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }
  // The PNG of the window once the browser is quiet again after the last input.
  std::string settle() {
    const std::string a = say("sync");
    return a.rfind("ok ", 0) == 0 ? a.substr(3) : "";
  }
  void interrupt() { kill(pid_, SIGINT); }
  // Each thread's name, state and kernel wait point, for a failure's report.
  std::string threads() const {
    std::string all;
    const std::string task = "/proc/" + std::to_string(pid_) + "/task";
    DIR* d = opendir(task.c_str());
    if (!d) return "(gone)";
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string comm, stat, wchan;
      kvt::read_file(task + "/" + e->d_name + "/comm", comm);
      kvt::read_file(task + "/" + e->d_name + "/stat", stat);
      kvt::read_file(task + "/" + e->d_name + "/wchan", wchan);
      const size_t p = stat.rfind(')');
      while (!comm.empty() && comm.back() == '\n') comm.pop_back();
      all += comm + " " + (p != std::string::npos && p + 2 < stat.size() ? stat.substr(p + 2, 1) : "?") + " " +
             wchan + "; ";
    }
    closedir(d);
    return all;
  }
  int wait_exit(int timeout_s = 120) {
    for (int i = 0; i < timeout_s * 10; i++) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -2;
  }
  std::string out() const {
    std::string s;
    kvt::read_file(out_path_, s);
    return s;
  }

 private:
  static inline int n_ = 0;
  pid_t pid_ = -1;
  int sock_ = -1;
  bool reaped_ = false;
  std::string out_path_;
};

class Korvane : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    port_ = kvt::free_port();
    server_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*server_, kvt::tmpdir("site"), "site.py", k_site, port_));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    prog_ = kvt::root() + "/Progdir";
    mkdir(prog_.c_str(), 0755);
    remove((prog_ + "/Log/Korvane.running").c_str());
    remove((kvt::root() + "/ENVARC/Korvane.prefs").c_str());
    remove((kvt::root() + "/ENV/Korvane.prefs").c_str());
  }
  static std::string url(const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::string log() const {
    std::string s;
    kvt::read_file(prog_ + "/Log/Korvane-start.log", s);
    return s;
  }
  static std::vector<std::string> base_env() {
    return {"KVHOST_SCREEN=1024x768x32", "ASAN_OPTIONS=detect_leaks=1"};
  }
  std::string prog_;
  static inline int port_ = 0;
  static inline kvt::Proc* server_ = nullptr;
};

const char* const k_shutdown_lines[] = {"zamykanie: JS", "zamykanie: karty i siec", "zamykanie: pamiec",
                                        "zamykanie: strony (fonty, datatypes)", "zamykanie: okno",
                                        "zamykanie: ekran", "zamykanie: koniec"};

void expect_shutdown_log(const std::string& log) {
  size_t at = log.find("gotowe - start zakonczony\n");
  ASSERT_NE(at, std::string::npos) << log;
  std::string want;
  for (const char* l : k_shutdown_lines) want += std::string(l) + "\n";
  EXPECT_EQ(log.substr(at + strlen("gotowe - start zakonczony\n")), want) << log;
}

// The page and the chrome as the first start shows them. The chrome's pens are what the screen gives for the
// palette's colours, so the bands are checked by their lines and text rather than by exact colours.
void check_first_page(const Image& im, const Bands& g) {
  // One separator colour under the navigation bar and over the status bar, from the left edge to the right.
  const uint32_t sep = im.at(g.L + 1, g.nav_y1 + 1);
  EXPECT_NE(sep, kWhite);
  for (int x = g.L; x <= g.R; x += 7) {
    EXPECT_EQ(im.at(x, g.nav_y1 + 1), sep) << x;
    EXPECT_EQ(im.at(x, g.st_y0), sep) << x;
  }
  // The tab's title: text in the strip from 8 pixels into the first tab.
  const uint32_t strip = im.at(g.R - 3, g.tab_y0 + 2);
  Box title;
  for (int y = g.tab_y0; y <= g.tab_y1; y++)
    for (int x = g.L; x < g.L + 220; x++)
      if (im.at(x, y) != strip && im.at(x, y) != kWhite) {
        title.x0 = std::min(title.x0, x), title.x1 = std::max(title.x1, x);
        title.y0 = std::min(title.y0, y), title.y1 = std::max(title.y1, y);
      }
  ASSERT_FALSE(title.empty());
  EXPECT_GE(title.x0, g.L + 6 + 8);
  EXPECT_GT(title.x1 - title.x0, 40);  // "Strona testowa"
  // The page: white content, the red heading above the blue block, which spans the content width less the inset.
  EXPECT_EQ(im.at(g.cnt_x1 - 20, g.cnt_y0 + 2), kWhite);
  const Box blue = find(im, kBlue, g.cnt_y0, g.cnt_y1);
  ASSERT_FALSE(blue.empty());
  EXPECT_EQ(blue.x0, g.L + 8);
  EXPECT_EQ(blue.x1, g.cnt_x1 - 8);
  EXPECT_EQ(blue.y1 - blue.y0 + 1, 60);
  const Box red = find(im, kRed, g.cnt_y0, g.cnt_y1);
  ASSERT_FALSE(red.empty());
  EXPECT_GT(red.y0, g.cnt_y0);
  EXPECT_LT(red.y1, blue.y0);
  EXPECT_GE(red.x0, g.L + 8);
}

TEST_F(Korvane, HeadlessLoadsThePageSavesTheWindowAndEnds) {
  const std::string shot = kvt::tmpdir("headless") + "/w.png";
  auto env = base_env();
  env.push_back("KVHOST_DISPLAY=none");
  env.push_back("KVHOST_SHOT=" + shot);
  Browser b({url()}, env);
  ASSERT_EQ(b.wait_exit(), 0);
  EXPECT_EQ(b.out().substr(b.out().find("Gotowe: ")), "Gotowe: " + shot + "\n");
  Image im;
  ASSERT_TRUE(load_png(shot, im));
  const std::string l = log();
  const int fh = font_height(l);
  ASSERT_GT(fh, 0) << l;
  check_first_page(im, Bands(fh, im.w, im.h));
  EXPECT_NE(l.find("start: " + url() + " -> " + url() + "\n"), std::string::npos) << l;
  EXPECT_NE(l.find("pierwsza strona: " + url() + " (1)\n"), std::string::npos) << l;
  expect_shutdown_log(l);
  std::string marker;
  EXPECT_FALSE(kvt::read_file(prog_ + "/Log/Korvane.running", marker));
}

// The page's script runs in the real add-on program before the page is shown, and the add-on goes at shutdown.
TEST_F(Korvane, HeadlessShowsThePageAfterItsScriptRan) {
  mkdir((prog_ + "/Plugins").c_str(), 0755);
  symlink((std::string(KV_PROGDIR) + "/Libs").c_str(), (prog_ + "/Libs").c_str());
  symlink((std::string(KV_PROGDIR) + "/Plugins/Brimlox").c_str(), (prog_ + "/Plugins/Brimlox").c_str());
  mkdir((kvt::root() + "/ENVARC").c_str(), 0755);
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/ENVARC/Korvane.prefs", "plugin_js=1\n"));
  const std::string shot = kvt::tmpdir("scripted") + "/w.png";
  auto env = base_env();
  env.push_back("KVHOST_DISPLAY=none");
  env.push_back("KVHOST_SHOT=" + shot);
  Browser b({url("/script")}, env);
  ASSERT_EQ(b.wait_exit(), 0);
  Image im;
  ASSERT_TRUE(load_png(shot, im));
  const Bands g(font_height(log()), im.w, im.h);
  const Box blue = find(im, kBlue, g.cnt_y0, g.cnt_y1);
  ASSERT_FALSE(blue.empty()) << log();
  EXPECT_EQ(blue.y1 - blue.y0 + 1, 60);
  expect_shutdown_log(log());
  unlink((prog_ + "/Plugins/Brimlox").c_str());
}

TEST_F(Korvane, KeysWheelAndClicksScrollFollowALinkAndGoBackThenCloseShutsDown) {
  const std::string dir = kvt::tmpdir("driven");
  const std::string sock = dir + "/control";
  auto env = base_env();
  env.push_back("KVHOST_DISPLAY=none");
  env.push_back("KVHOST_KEEP=1");
  env.push_back("KVHOST_SHOT=" + dir + "/w.png");
  env.push_back("KVHOST_CONTROL=" + sock);
  Browser b({url()}, env);
  ASSERT_TRUE(b.connect_to(sock));
  Image first;
  ASSERT_TRUE(load_png(b.settle(), first));
  const Bands g(font_height(log()), first.w, first.h);
  check_first_page(first, g);
  const Box blue0 = find(first, kBlue, g.cnt_y0, g.cnt_y1);

  // Cursor down scrolls by four lines, the wheel by six more; Home goes back to the top, pixel for pixel.
  ASSERT_EQ(b.say("key 0x4d"), "ok 2");
  Image down;
  ASSERT_TRUE(load_png(b.settle(), down));
  const Box blue1 = find(down, kBlue, g.cnt_y0, g.cnt_y1);
  ASSERT_FALSE(blue1.empty());
  const int line = (blue0.y0 - blue1.y0) / 4;
  EXPECT_GT(line, 8);
  EXPECT_EQ(blue0.y0 - blue1.y0, 4 * line);
  ASSERT_EQ(b.say("wheel 1"), "ok 1");
  Image wheeled;
  ASSERT_TRUE(load_png(b.settle(), wheeled));
  const Box blue2 = find(wheeled, kBlue, g.cnt_y0, g.cnt_y1);
  ASSERT_FALSE(blue2.empty());
  EXPECT_EQ(blue1.y1 - blue2.y1, 6 * line);  // its top may have left the view
  ASSERT_EQ(b.say("wheel -1"), "ok 1");  // a wheel turn up comes as the extended mouse's -1
  Image up;
  ASSERT_TRUE(load_png(b.settle(), up));
  EXPECT_TRUE(same_rows(down, up, g.cnt_y0, g.cnt_y1));
  ASSERT_EQ(b.say("key 0x70"), "ok 2");
  Image home;
  ASSERT_TRUE(load_png(b.settle(), home));
  EXPECT_TRUE(same_rows(first, home, g.cnt_y0, g.cnt_y1));

  // A click on the link opens the second page; Backspace goes back to the first.
  const Box link = find(home, 0x0000EE, g.cnt_y0, g.cnt_y1);
  ASSERT_FALSE(link.empty());
  const int lx = (link.x0 + link.x1) / 2, ly = (link.y0 + link.y1) / 2;
  ASSERT_EQ(b.say("move " + std::to_string(lx) + " " + std::to_string(ly)), "ok 1");
  ASSERT_EQ(b.say("down l"), "ok 1");
  ASSERT_EQ(b.say("up l"), "ok 1");
  Image second;
  ASSERT_TRUE(load_png(b.settle(), second));
  EXPECT_EQ(second.at((g.L + g.cnt_x1) / 2, (g.cnt_y0 + g.cnt_y1) / 2), kGreen);
  EXPECT_FALSE(same_rows(first, second, g.tab_y0, g.tab_y1));  // another title in the tab
  ASSERT_EQ(b.say("key 0x41"), "ok 1");
  Image back;
  ASSERT_TRUE(load_png(b.settle(), back));
  EXPECT_TRUE(same_rows(first, back, g.tab_y0, g.tab_y1));
  EXPECT_TRUE(same_rows(first, back, g.cnt_y0, g.cnt_y1));

  // A new size lays the page out again for the narrower content.
  ASSERT_NE(b.say("resize 700 500"), "ok 0");
  Image narrow;
  ASSERT_TRUE(load_png(b.settle(), narrow));
  ASSERT_EQ(narrow.w, 700);
  ASSERT_EQ(narrow.h, 500);
  const Bands n(g.fh, narrow.w, narrow.h);
  const Box nblue = find(narrow, kBlue, n.cnt_y0, n.cnt_y1);
  ASSERT_FALSE(nblue.empty());
  EXPECT_EQ(nblue.x1, n.cnt_x1 - 8);
  EXPECT_EQ(narrow.at(n.L + 1, n.st_y0), narrow.at(n.L + 1, n.nav_y1 + 1));  // the status bar moved up

  // The close gadget ends the program through the whole shutdown.
  ASSERT_EQ(b.say("close"), "ok 1");
  ASSERT_EQ(b.wait_exit(), 0);
  expect_shutdown_log(log());
  std::string marker;
  EXPECT_FALSE(kvt::read_file(prog_ + "/Log/Korvane.running", marker));
}

// Ctrl-C from the terminal ends the program through its shutdown, as the Shell's Ctrl-C does.
TEST_F(Korvane, CtrlCFromTheTerminalShutsDownCleanly) {
  const std::string dir = kvt::tmpdir("ctrlc");
  auto env = base_env();
  env.push_back("KVHOST_DISPLAY=none");
  env.push_back("KVHOST_KEEP=1");
  env.push_back("KVHOST_CTRLC=1");
  env.push_back("KVHOST_SHOT=" + dir + "/w.png");
  env.push_back("KVHOST_CONTROL=" + dir + "/control");
  Browser b({url()}, env);
  ASSERT_TRUE(b.connect_to(dir + "/control"));
  ASSERT_FALSE(b.settle().empty());
  b.interrupt();
  ASSERT_EQ(b.wait_exit(), 0);
  expect_shutdown_log(log());
  std::string marker;
  EXPECT_FALSE(kvt::read_file(prog_ + "/Log/Korvane.running", marker));
}

// Before intuition 50 the wheel comes as raw keys; it scrolls the same.
TEST_F(Korvane, TheWheelScrollsOnOlderIntuitionToo) {
  const std::string dir = kvt::tmpdir("old");
  auto env = base_env();
  env.push_back("KVHOST_DISPLAY=none");
  env.push_back("KVHOST_KEEP=1");
  env.push_back("KVHOST_INTUITION=40.0");
  env.push_back("KVHOST_SHOT=" + dir + "/w.png");
  env.push_back("KVHOST_CONTROL=" + dir + "/control");
  Browser b({url()}, env);
  ASSERT_TRUE(b.connect_to(dir + "/control"));
  Image first;
  ASSERT_TRUE(load_png(b.settle(), first));
  EXPECT_NE(log().find("okno: otwarte (intuition 40.0, kolko: RAWKEY)\n"), std::string::npos) << log();
  const Bands g(font_height(log()), first.w, first.h);
  ASSERT_EQ(b.say("wheel 1"), "ok 1");
  Image wheeled;
  ASSERT_TRUE(load_png(b.settle(), wheeled));
  ASSERT_EQ(b.say("key 0x4d"), "ok 2");
  Image keyed;
  ASSERT_TRUE(load_png(b.settle(), keyed));
  // Six lines of wheel then four of cursor: the heading's bottom moved by ten lines in all, 6:4.
  const Box r0 = find(first, kBlue, g.cnt_y0, g.cnt_y1), r1 = find(wheeled, kBlue, g.cnt_y0, g.cnt_y1),
            r2 = find(keyed, kBlue, g.cnt_y0, g.cnt_y1);
  ASSERT_FALSE(r2.empty());
  EXPECT_GT(r0.y1 - r1.y1, 0);
  EXPECT_EQ((r0.y1 - r1.y1) * 4, (r1.y1 - r2.y1) * 6);
  ASSERT_EQ(b.say("close"), "ok 1");
  EXPECT_EQ(b.wait_exit(), 0);
}

TEST_F(Korvane, ACrashMarkerGivesSafeModeOnlyWithTheSetting) {
  struct Case {
    const char* prefs;
    const char* safe_line;
    const char* font_line;
  } cases[] = {
      {"auto_safe=1\n", "tryb bezpieczny: tak (poprzedni start sie nie zakonczyl)\n", "strony: fonty topaz.font 8,"},
      {"auto_safe=0\n", "tryb bezpieczny: nie (poprzedni start sie nie zakonczyl - opcja wylaczona)\n", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefs);
    mkdir((prog_ + "/Log").c_str(), 0755);
    mkdir((kvt::root() + "/ENVARC").c_str(), 0755);
    ASSERT_TRUE(kvt::write_file(prog_ + "/Log/Korvane.running", "1"));
    const std::string prefs = kvt::root() + "/ENVARC/Korvane.prefs";
    ASSERT_TRUE(kvt::write_file(prefs, c.prefs));
    auto env = base_env();
    env.push_back("KVHOST_DISPLAY=none");
    env.push_back("KVHOST_SHOT=" + kvt::tmpdir("safe") + "/w.png");
    Browser b({url()}, env);
    ASSERT_EQ(b.wait_exit(), 0);
    const std::string l = log();
    EXPECT_NE(l.find(c.safe_line), std::string::npos) << l;
    if (c.font_line) {
      EXPECT_NE(l.find(c.font_line), std::string::npos) << l;
    }
    std::string kept;
    ASSERT_TRUE(kvt::read_file(prefs, kept));
    if (c.font_line) {
      EXPECT_EQ(kept, c.prefs);  // nothing is saved in safe mode
    }
    std::string marker;
    EXPECT_FALSE(kvt::read_file(prog_ + "/Log/Korvane.running", marker));
  }
  // The next start after a clean end is a normal one.
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/ENVARC/Korvane.prefs", "auto_safe=1\n"));
  auto env = base_env();
  env.push_back("KVHOST_DISPLAY=none");
  env.push_back("KVHOST_SHOT=" + kvt::tmpdir("normal") + "/w.png");
  Browser b({url()}, env);
  ASSERT_EQ(b.wait_exit(), 0);
  EXPECT_NE(log().find("tryb bezpieczny: nie\n"), std::string::npos) << log();
}

// The settings' own screen: an 8-plane palette screen of its own, in colour or as a grey ramp; the window fills it
// below its title bar, and the screen closes again at the end.
TEST_F(Korvane, TheOwnScreenOfTheSettingsHoldsTheWindow) {
  struct Case {
    const char* extra;
    bool grey;
  } cases[] = {{"", false}, {"screen_gray=1\n", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra);
    mkdir((kvt::root() + "/ENVARC").c_str(), 0755);
    ASSERT_TRUE(kvt::write_file(kvt::root() + "/ENVARC/Korvane.prefs",
                                std::string("screen=custom\nscreen_id=4b100010\nscreen_w=800\nscreen_h=600\n"
                                            "screen_d=8\n") + c.extra));
    const std::string shot = kvt::tmpdir("own") + "/w.png";
    auto env = base_env();
    env.push_back("KVHOST_DISPLAY=none");
    env.push_back("KVHOST_SHOT=" + shot);
    Browser b({url()}, env);
    ASSERT_EQ(b.wait_exit(), 0);
    const std::string l = log();
    EXPECT_NE(l.find("wlasny ekran: tryb 4b100010 800x600, 8 bit\nekran: wlasny otwarty\n"), std::string::npos) << l;
    if (c.grey) {
      EXPECT_NE(l.find("ekran: odcienie szarosci tak (poziomow "), std::string::npos) << l;
    }
    expect_shutdown_log(l);
    Image im;
    ASSERT_TRUE(load_png(shot, im));
    EXPECT_EQ(im.w, 800);
    EXPECT_GT(im.h, 560);
    EXPECT_LT(im.h, 600);
    const Bands g(font_height(l), im.w, im.h);
    int coloured = 0;
    for (int y = g.cnt_y0; y <= g.cnt_y1; y++)
      for (int x = g.L; x <= g.cnt_x1; x++) {
        const uint32_t p = im.at(x, y);
        coloured += (p >> 16) != (p & 0xff);
      }
    if (c.grey) {
      EXPECT_EQ(coloured, 0);
    } else {
      EXPECT_GT(coloured, 1000);  // the blue block and the red heading keep colour pens
    }
  }
}

// Start arguments and the remembered window: each run's start-up log lines and the window's size.
TEST_F(Korvane, ArgumentsAndTheRememberedWindowShapeTheStart) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* prefs;
    std::vector<std::string> lines;  // in the start-up log
    int w, h;                        // of the window; 0: the default, the screen below its title bar
  };
  const std::string a = url("/"), b2 = url("/second");
  std::vector<std::string> nine;
  for (int i = 0; i < 9; i++) nine.push_back(url("/p" + std::to_string(i)));
  const Case cases[] = {
      {"three addresses open three tabs and show the first", {a, b2, b2}, "", {"pierwsza strona: " + a + " (3)\n"}, 0,
       0},
      {"a ninth address is ignored", nine, "", {"pierwsza strona: " + nine[0] + " (8)\n"}, 0, 0},
      {"switches and the page font", {"NOCSS", "NOIMG", "DEBUG", "FONT", "courier.font", "SIZE", "18", a}, "",
       {"strony: fonty courier.font 18,", "tryb 4b1"}, 0, 0},
      {"a remembered window that fits", {a}, "win=100,50,600,400\n", {"okno: zapamietane 100,50 600x400\n"}, 600, 400},
      {"a remembered window too narrow", {a}, "win=10,20,300,400\n", {}, 0, 0},
      {"a remembered window past the edge", {a}, "win=900,20,400,400\n", {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mkdir((kvt::root() + "/ENVARC").c_str(), 0755);
    ASSERT_TRUE(kvt::write_file(kvt::root() + "/ENVARC/Korvane.prefs", c.prefs));
    remove((kvt::root() + "/ENV/Korvane.prefs").c_str());  // the last run's saved window
    const std::string shot = kvt::tmpdir("args") + "/w.png";
    auto env = base_env();
    env.push_back("KVHOST_DISPLAY=none");
    env.push_back("KVHOST_SHOT=" + shot);
    Browser b(c.args, env);
    ASSERT_EQ(b.wait_exit(), 0);
    const std::string l = log();
    for (const std::string& line : c.lines) EXPECT_NE(l.find(line), std::string::npos) << line << "\n" << l;
    if (c.w == 0) EXPECT_EQ(l.find("okno: zapamietane"), std::string::npos) << l;
    Image im;
    ASSERT_TRUE(load_png(shot, im));
    const Bands g(font_height(l), im.w, im.h);
    EXPECT_EQ(im.w, c.w ? c.w : 1024);
    if (c.h) {
      EXPECT_EQ(im.h, c.h);
    } else {
      EXPECT_GT(im.h, 740);
    }
    // The first address is the page shown; without style sheets its blue block is not drawn.
    const bool css = std::find(c.args.begin(), c.args.end(), "NOCSS") == c.args.end();
    if (c.args[0] == a || c.args.back() == a) {
      EXPECT_EQ(find(im, kBlue, g.cnt_y0, g.cnt_y1).empty(), !css);
    }
  }
}

TEST_F(Korvane, AQuestionMarkShowsTheTemplate) {
  auto env = base_env();
  env.push_back("KVHOST_DISPLAY=none");
  env.push_back("KVHOST_SHOT=" + kvt::tmpdir("template") + "/w.png");
  Browser b({"?"}, env);
  ASSERT_EQ(b.wait_exit(), 0);
  EXPECT_EQ(b.out().rfind("URL/M,LATIN2/S,FONT/K,SIZE/N,NOCSS/S,NOIMG/S,DEBUG/S,SCREENMODE/S,SAFEMODE/S: ", 0), 0u)
      << b.out();
}

// A real window on an X server: the screenshot of the screen shows what the host's PNG of the window holds.
TEST_F(Korvane, UnderXvfbTheWindowOnScreenMatchesTheHostsPng) {
  if (!kvt::have("Xvfb") || !kvt::have("import")) GTEST_SKIP() << "Xvfb or ImageMagick missing";
  // The X server picks a free display itself and tells its number.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  kvt::Proc x;
  x.pid = fork();
  if (x.pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    close(fds[0]);
    execlp("Xvfb", "Xvfb", "-displayfd", std::to_string(fds[1]).c_str(), "-screen", "0", "1024x768x24",
           "-nolisten", "tcp", nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  ASSERT_FALSE(number.empty());
  const std::string display = ":" + number;
  const std::string dir = kvt::tmpdir("xvfb");
  const bool up = kvt::run({"import", "-display", display, "-window", "root", dir + "/probe.png"}) == 0;
  ASSERT_TRUE(up);
  const std::string sock = dir + "/control";
  auto env = base_env();
  env.back() = "ASAN_OPTIONS=detect_leaks=0";  // the X libraries keep their own allocations at exit
  env.push_back("DISPLAY=" + display);
  env.push_back("KVHOST_DISPLAY=sdl");
  env.push_back("SDL_VIDEODRIVER=x11");  // whatever else the machine's session offers
  env.push_back("KVHOST_SHOT=" + dir + "/w.png");
  env.push_back("KVHOST_CONTROL=" + sock);
  Browser b({url()}, env);
  ASSERT_TRUE(b.connect_to(sock));
  const std::string shot = b.settle();
  Image host;
  ASSERT_TRUE(load_png(shot, host));
  const Bands g(font_height(log()), host.w, host.h);
  check_first_page(host, g);

  // The window stands at the Workbench's title bar + 1; the screen's SDL window at the X screen's origin.
  const int wy = 768 - host.h;
  const std::string screen = dir + "/screen.png";
  auto on_screen = [&](const Image& want, int tries) {
    Image x_im;
    for (int i = 0; i < tries; i++) {
      if (kvt::run({"import", "-display", display, "-window", "root", screen}) == 0 && load_png(screen, x_im) &&
          x_im.w == 1024 && x_im.h == 768) {
        bool same = true;
        for (int y = 0; y < want.h && same; y++)
          same = memcmp(x_im.rgb.data() + (size_t(y + wy) * 1024) * 3, want.rgb.data() + size_t(y) * want.w * 3,
                        size_t(want.w) * 3) == 0;
        if (same) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  };
  const bool match = on_screen(host, 300);
  if (!match) {
    // What the X server holds and what the browser's threads are doing tell a window never made from one that
    // shows something else.
    std::string tree;
    if (kvt::have("xwininfo")) kvt::run({"xwininfo", "-display", display, "-root", "-tree"}, &tree);
    ADD_FAILURE() << "the window did not reach the X screen; X windows:\n" << tree << "\nthreads: " << b.threads();
    return;
  }

  // A real key press on the X server reaches the page: Page Down scrolls.
  if (kvt::have("xdotool")) {
    ASSERT_EQ(kvt::run({"env", "DISPLAY=" + display, "xdotool", "key", "Next"}), 0);
    std::string after;
    for (int i = 0; i < 100; i++) {
      Image now;
      after = dir + "/after.png";
      ASSERT_EQ(b.say("save " + after), "ok 0");
      if (load_png(after, now) && !same_rows(host, now, g.cnt_y0, g.cnt_y1)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      after.clear();
    }
    EXPECT_FALSE(after.empty()) << "Page Down through X did not scroll";
  }
  // Typed into the address field through X, an accented letter included, selected and copied: the desktop's
  // clipboard holds it in UTF-8.
  if (kvt::have("xdotool") && kvt::have("xclip") && kvt::have("xmodmap")) {
    // An accented letter as a desktop keyboard has it: on a key of its own. Without one, xdotool maps a spare
    // key for each press and takes it back before the window has read the event.
    ASSERT_EQ(kvt::run({"env", "DISPLAY=" + display, "xmodmap", "-e", "keycode 250 = eacute Eacute"}), 0);
    const std::string typed = "http://caf\xc3\xa9.example/";
    ASSERT_EQ(kvt::run({"env", "DISPLAY=" + display, "xdotool", "key", "ctrl+l"}), 0);
    ASSERT_EQ(kvt::run({"env", "DISPLAY=" + display, "xdotool", "type", "--delay", "30", typed}), 0);
    ASSERT_EQ(kvt::run({"env", "DISPLAY=" + display, "xdotool", "key", "shift+Home", "ctrl+c"}), 0);
    std::string got;
    for (int i = 0; i < 100 && got != typed; i++) {
      got.clear();
      kvt::run({"env", "DISPLAY=" + display, "xclip", "-o", "-selection", "clipboard"}, &got);
      if (got != typed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(got, typed);
    // The typed state on the X screen is the picture the host saves of the window (saved again each try, as the
    // caret blinks).
    bool shown = false;
    for (int i = 0; i < 50 && !shown; i++) {
      Image edited;
      ASSERT_EQ(b.say("save " + dir + "/typed.png"), "ok 0");
      ASSERT_TRUE(load_png(dir + "/typed.png", edited));
      EXPECT_FALSE(same_rows(host, edited, 0, host.h - 1));
      shown = on_screen(edited, 2);
    }
    EXPECT_TRUE(shown);
  }
  ASSERT_EQ(b.say("close"), "ok 1");
  ASSERT_EQ(b.wait_exit(), 0);
  expect_shutdown_log(log());
}

}  // namespace
