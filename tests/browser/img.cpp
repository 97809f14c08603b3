// Page images and icons against nginx serving pictures made at test time by ImageMagick, cwebp and icotool, a
// Python peer that cuts a body short, and pixels checked by PIL and rsvg-convert.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/governor.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "image/favicon.h"
#include "image/img.h"
#include "net/cache.h"
#include "net/http.h"
#include "support/kvtest.h"
#include "support/peers.h"

namespace {

// The answer promises 5000 bytes, sends a short PNG opening plus 100 filler bytes, then closes the
// socket, so the client sees a good status line and a body that ends early. The path line puts the
// script's own directory first, which is where peerlib is looked up.
const char* k_cut = R"PY(
import sys
sys.path.insert(0, sys.argv[0].rsplit('/', 1)[0])
from peerlib import serve_forever, read_request
port = int(sys.argv[1])
def handler(c):
    if read_request(c, b'') is None: return
    c.sendall(b'HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000\r\n\r\n' +
              bytes.fromhex('89504e470d0a1a0a0000000d49484452000000100000001008060000001ff3ff61') + b'x' * 100)
    c.close()
serve_forever(port, handler)
)PY";

// Prints the mean absolute difference per colour byte, from 0 for equal pictures up to 255, or -1
// when the sizes differ. Alpha is dropped by the RGB conversion, so this script says nothing about
// transparency.
const char* k_pixels = R"PY(
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert('RGB')
b = Image.open(sys.argv[2]).convert('RGB')
if a.size != b.size: print(-1); sys.exit()
pa, pb = a.tobytes(), b.tobytes()
print(sum(abs(x - y) for x, y in zip(pa, pb)) / len(pa))
)PY";

// Writes eight hex digits per pixel, alpha included, row by row. It uses write and not print
// because the output is compared as a whole string, where a trailing newline would count as a
// difference.
const char* k_rgba = R"PY(
import sys
from PIL import Image
sys.stdout.write(Image.open(sys.argv[1]).convert('RGBA').tobytes().hex())
)PY";

// Takes a picture and a colour of six hex digits. The first number counts pixels that are not
// fully transparent and differ from the colour by more than 2 in some channel; the second counts
// such painted pixels in the right half, whatever their colour.
const char* k_tinted = R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert('RGBA')
w, h = im.size
r, g, b = int(sys.argv[2][0:2], 16), int(sys.argv[2][2:4], 16), int(sys.argv[2][4:6], 16)
bad = right = 0
for y in range(h):
    for x in range(w):
        p = im.getpixel((x, y))
        if p[3] and max(abs(p[0] - r), abs(p[1] - g), abs(p[2] - b)) > 2: bad += 1
        if x >= w // 2 and p[3]: right += 1
print(bad, right)
)PY";

// Text width depends on the byte count alone, 8 pixels a byte, so layouts come out the same on
// machines with different fonts. At the view width of 640 a line holds 80 bytes.
int32_t fixed_measure(const char*, int32_t len, uint16_t, void*) { return len * 8; }

// Runs a tool and returns what it printed. A failing command is recorded against the test but does
// not stop it, so the caller goes on with whatever output there was.
std::string sh(const std::vector<std::string>& argv) {
  std::string out;
  EXPECT_EQ(kvt::run(argv, &out), 0) << argv[0];
  return out;
}

// The servers, ports and generated files are static and shared by the whole suite, while
// googletest builds a new fixture, and so a new Browser, for each test. The access log and the
// disk cache directory are not emptied between tests here; tests therefore use distinct paths or
// compare counts taken before and after.
class Img : public ::testing::Test {
 protected:
  // Runs once before the first test. An ASSERT that fails here returns at once, so later steps
  // such as writing the Python scripts are skipped.
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
    nd_ = kvt::tmpdir("imgpeer");
    www_ = nd_ + "/www";
    // The empty name comes first because it creates the web root itself, without which the two
    // subdirectories could not be made.
    for (const char* d : {"", "/max", "/nostore"}) mkdir((www_ + d).c_str(), 0755);
    const std::string w = www_ + "/";
    // The sample pictures have different sizes, so comparing width and height also notices when
    // one file is taken for another.
    sh({"convert", "-size", "37x23", "xc:red", w + "a.png"});
    sh({"convert", "-size", "41x29", "gradient:yellow-blue", w + "b.jpg"});
    sh({"convert", "-size", "13x11", "xc:green", w + "c.gif"});
    sh({"convert", "-size", "19x17", "xc:orange", w + "d.png"});
    // Made from d.png, so the WebP picture is expected to be 19 x 17 as well.
    sh({"cwebp", "-quiet", w + "d.png", "-o", w + "d.webp"});
    kvt::write_file(w + "e.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30\" height=\"20\">"
                                 "<rect width=\"30\" height=\"20\" fill=\"blue\"/></svg>");
    kvt::write_file(w + "icons.svg",
                    "<svg xmlns=\"http://www.w3.org/2000/svg\"><symbol id=\"close\" viewBox=\"0 0 10 10\">"
                    "<path d=\"M0 0L10 10\" stroke=\"#000\"/></symbol>"
                    "<symbol id=\"menu\" viewBox=\"0 0 24 24\"><rect x=\"2\" y=\"4\" width=\"20\" height=\"3\"/>"
                    "<rect x=\"2\" y=\"11\" width=\"20\" height=\"3\"/><rect x=\"2\" y=\"18\" width=\"20\" "
                    "height=\"3\"/></symbol></svg>");
    // This file names the sprite by a relative address and close.svg by one from the root. Both
    // resolve to the same icons.svg, which lets the sprite test expect a single request for it.
    kvt::write_file(w + "menu.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\">"
                                    "<use href=\"icons.svg#menu\"/></svg>");
    kvt::write_file(w + "close.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                                     "<use href=\"/icons.svg#close\"/></svg>");
    // The server picks the type by file extension, so this text goes out as image/png with status
    // 200. The failure has to come from looking at the bytes.
    kvt::write_file(w + "notimg.png", "this is plain text, not a picture at all");
    // Noise hardly compresses: 300 x 200 pixels at three bytes are 180000 bytes, which keeps the
    // file far above the 16 KB limit set in the failure test.
    sh({"convert", "-size", "300x200", "xc:", "+noise", "Random", w + "big.png"});
    for (int i = 0; i < 4; i++) sh({"convert", "-size", "10x10", "xc:gray", w + "p" + std::to_string(i) + ".png"});
    sh({"convert", "-size", "12x12", "xc:navy", w + "max/k.png"});
    sh({"convert", "-size", "12x12", "xc:teal", w + "max/priv.png"});
    sh({"convert", "-size", "12x12", "xc:pink", w + "nostore/n.png"});
    // PNG32 forces an alpha channel, so the icon has a transparent surround that the byte-for-byte
    // icon comparison covers too.
    sh({"convert", "-size", "16x16", "xc:none", "-fill", "#c02040", "-draw", "circle 8,8 8,2", "PNG32:" + w + "fav.png"});
    sh({"icotool", "-c", "-o", w + "f.ico", w + "fav.png"});

    std::string page = "<p>";
    for (const char* f : {"a.png", "b.jpg", "c.gif", "d.webp", "e.svg", "menu.svg", "close.svg"})
      page += std::string("<img src=\"") + f + "\">";
    // The gradient background has no file behind it, yet it joins the page's image list under a
    // korvane-grad: address and is loaded like the others.
    page += "</p><div style=\"width:60px;height:40px;background:linear-gradient(90deg,#ff0000,#0000ff)\">g</div>";
    kvt::write_file(w + "all.html", page);
    std::string tall;
    for (int i = 0; i < 4; i++)
      tall += "<img src=\"p" + std::to_string(i) + ".png?k=QQ\" width=10 height=10><div style=\"height:1000px\"></div>";
    // Writes one page per prefetch setting, with QQ replaced by the setting: tall1.html asks for
    // p0.png?k=1. The server sends the same file for each query, but the addresses differ, so a
    // copy cached for one page cannot serve the next and the log counts stay apart. The loop ends
    // because the digit put in never contains QQ.
    for (int k = 0; k < 3; k++) {
      std::string t = tall;
      for (size_t at; (at = t.find("QQ")) != std::string::npos;) t.replace(at, 2, std::to_string(k));
      kvt::write_file(w + "tall" + std::to_string(k) + ".html", t);
    }
    kvt::write_file(w + "c.html", "<img src=\"max/k.png\"><img src=\"nostore/n.png\">");
    kvt::write_file(w + "priv.html", "<img src=\"max/priv.png\">");
    kvt::write_file(w + "icon.html", "<html><head><link rel=\"icon\" href=\"f.ico\"></head><body>x</body></html>");

    port_ = kvt::free_port();
    cut_port_ = kvt::free_port();
    nginx_ = new kvt::Proc;
    // The text closes one brace more than it opens; the last one ends a block opened outside this
    // string. The extension table matters because the pictures' Content-Type comes from it, and
    // the two locations supply the caching headers that the cache test relies on.
    ASSERT_TRUE(kvt::spawn_nginx(
        *nginx_, nd_,
        "types { image/png png; image/jpeg jpg; image/gif gif; image/webp webp; image/svg+xml svg; "
        "image/x-icon ico; text/html html; }\n"
        "server { listen 127.0.0.1:" + std::to_string(port_) + "; root " + www_ + "; access_log " + nd_ +
            "/access.log;\n location /max/ { add_header Cache-Control \"max-age=3600\"; }\n"
            " location /nostore/ { add_header Cache-Control no-store; } } }\n",
        port_));
    cut_ = new kvt::Proc;
    ASSERT_TRUE(kvt::spawn_script(*cut_, kvt::tmpdir("cutpeer"), "cut.py", k_cut, cut_port_));
    kvt::write_file(nd_ + "/pixels.py", k_pixels);
    kvt::write_file(nd_ + "/rgba.py", k_rgba);
    kvt::write_file(nd_ + "/tinted.py", k_tinted);
  }
  static void TearDownTestSuite() {
    // The pool is flushed while both servers still exist. If the set-up stopped early, a server
    // pointer may still be null, and deleting null does nothing.
    http_pool_flush();
    delete nginx_;
    delete cut_;
  }
  // Fixed metrics stand in for real fonts: 16 pixel lines with a 12 pixel ascent for all 16
  // entries and for the monospaced font. Image positions, and with them the prefetch bands, depend
  // on these numbers.
  void SetUp() override {
    plug_reset();
    ASSERT_EQ(br_init(&b_, 1), 1);
    b_.metrics.view_w = 640;
    b_.metrics.measure = fixed_measure;
    for (int i = 0; i < 16; i++) b_.metrics.line_h[i] = 16, b_.metrics.ascent[i] = 12;
    b_.metrics.mono_h = 16;
    b_.metrics.mono_ascent = 12;
    b_.bg_grad = 1;
    // This is the directory cache_files counts under the test root. It is shared by the tests, so
    // a file cached by one test can still be there for the next.
    cache_config("PROGDIR:Cache", 64u << 20, 1);
  }
  void TearDown() override { br_shutdown(&b_); }

  static std::string u(const std::string& path) { return "http://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  // Requests nginx answered for the path so far.
  static int hits(const std::string& path) {
    // The log covers the whole suite, so counts add up over tests. The pattern takes in the
    // opening quote and the space before HTTP, so the path must be complete with its query: p0.png
    // does not match a request for p0.png?k=1.
    std::string log;
    kvt::read_file(nd_ + "/access.log", log);
    int n = 0;
    for (size_t at = 0; (at = log.find("\"GET /" + path + " HTTP", at)) != std::string::npos; at++) n++;
    return n;
  }
  // nginx writes a request's log line after the answer has gone out: waits (up to 10 s) for the count to reach want.
  static int hits_reach(const std::string& path, int want) {
    int n = hits(path);
    // Stops as soon as the count reaches want and returns the real count, which may be higher;
    // callers therefore compare the result with want themselves. With want 0 the log is read once,
    // without waiting.
    for (int i = 0; i < 200 && n < want; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      n = hits(path);
    }
    return n;
  }
  // Loads every image of the band the way the painter does, one per call; the number of calls.
  int load_all(Tab* t, int32_t top, int32_t bottom) {
    int n = 0;
    // The limit turns an image that is offered again and again into a count of 101 instead of an
    // endless loop. A nonzero result from br_img_fetch asks for a new layout before the next pick,
    // since an image's real size can move the ones after it.
    while (PageImage* im = br_img_next(&b_, t, top, bottom)) {
      if (++n > 100) break;
      if (br_img_fetch(&b_, t, im)) br_relayout(&b_, t);
    }
    return n;
  }
  // The page's image whose URL ends in "/" and the name.
  static PageImage* by_url(Tab* t, const std::string& name) {
    // The slash makes the whole last path segment match, so n.png does not find an address ending
    // in /an.png. An address with a query does not match its bare file name.
    const std::string tail = "/" + name;
    for (PageImage* im = t->doc->images; im; im = im->next) {
      const std::string url = im->url;
      if (url.size() >= tail.size() && url.compare(url.size() - tail.size(), tail.size(), tail) == 0) return im;
    }
    return nullptr;
  }
  static std::string save(const std::string& name, const void* d, size_t n) {
    const std::string p = nd_ + "/" + name;
    kvt::write_file(p, std::string(static_cast<const char*>(d), n));
    return p;
  }
  static double mean_diff(const std::string& a, const std::string& b) {
    // Output that is not a number would become 0.0, which reads as equal pictures, but in that
    // case sh has already recorded the failed command.
    return atof(sh({kvt::python(), nd_ + "/pixels.py", a, b}).c_str());
  }
  static int cache_files() {
    int n = 0;
    // A directory that cannot be opened counts as 0 files. Names with a leading dot are left out,
    // which also drops the entries for the directory itself and its parent.
    if (DIR* d = opendir((kvt::root() + "/Progdir/Cache").c_str())) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }

  static std::string nd_, www_;
  static int port_, cut_port_;
  static kvt::Proc *nginx_, *cut_;
  Browser b_;
};
std::string Img::nd_, Img::www_;
int Img::port_, Img::cut_port_;
kvt::Proc *Img::nginx_, *Img::cut_;

TEST_F(Img, EveryImageOfAPageLoadsOnePerCallWithTheReferenceSizes) {
  // With setting 2 images far below the window load too, as the prefetch test shows, so the result
  // does not depend on where the layout puts them.
  b_.prefetch = 2;
  Tab* t = br_new_tab(&b_, u("all.html").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->doc, nullptr);
  const int calls = load_all(t, 0, 480);
  int n = 0, grads = 0;
  for (PageImage* im = t->doc->images; im; im = im->next) {
    n++;
    EXPECT_EQ(im->state, 1) << im->url << " error " << int(im->err);
    // The 13 is the length of korvane-grad: with its colon, so this compares the prefix alone.
    grads += strncmp(im->url, "korvane-grad:", 13) == 0;
  }
  EXPECT_EQ(grads, 1);
  // One call per image: a repeated or skipped image would make the two counts differ.
  EXPECT_EQ(calls, n);
  EXPECT_EQ(t->images_done, n);
  const struct {
    const char* file;
    int type;
  } kinds[] = {{"a.png", IMG_PNG}, {"b.jpg", IMG_JPEG}, {"c.gif", IMG_GIF}, {"d.webp", IMG_WEBP}, {"e.svg", IMG_SVG}};
  for (const auto& k : kinds) {
    PageImage* im = by_url(t, k.file);
    ASSERT_NE(im, nullptr) << k.file;
    EXPECT_EQ(im->type, k.type) << k.file;
    // ImageMagick reads the size from the file itself, so the expected value, such as 37 23 for
    // a.png, does not come from the browser's own decoder.
    const std::string id = sh({"identify", "-format", "%w %h", www_ + "/" + k.file});
    EXPECT_EQ(std::to_string(im->iw) + " " + std::to_string(im->ih), id) << k.file;
    EXPECT_EQ(im->http_status, 200);
  }
  // Nothing is fetched twice: a further call finds nothing to load.
  EXPECT_EQ(br_img_next(&b_, t, 0, 480), nullptr);
}

TEST_F(Img, FailuresKeepTheirCodeAndAreNotTriedAgain) {
  const std::string cut = "http://127.0.0.1:" + std::to_string(cut_port_) + "/cut.png";
  // Nothing is started on this free port, so the connection fails before any answer, which is why
  // the table expects status 0 with error 2.
  const std::string closed = "http://127.0.0.1:" + std::to_string(kvt::free_port()) + "/x.png";
  b_.img_max = 16;  // KB: big.png is far larger
  kvt::write_file(www_ + "/fail.html", "<img src=\"missing.png\"><img src=\"big.png\"><img src=\"notimg.png\"><img src=\"" +
                                           cut + "\"><img src=\"" + closed + "\"><img src=\"blocked.png\">");
  SiteFeature* f = plug_find("adblock");
  ASSERT_NE(f, nullptr);
  // plug_find hands out a pointer to a shared entry, so its contents are copied here and put back
  // after the loop.
  const SiteFeature saved = *f;
  f->ready = f->on = 1;
  f->block = [](const char* url) { return strstr(url, "blocked") ? 1 : 0; };
  Tab* t = br_new_tab(&b_, u("fail.html").c_str());
  ASSERT_NE(t, nullptr);
  // The status is kept apart from the error: an answer that arrived keeps its 200 even when its
  // body is too large, is no picture or ends early. Status 0 means there was no answer at all,
  // either because the connection failed or because the request was never sent.
  const struct {
    std::string url;
    int err, status;
  } cases[] = {{"missing.png", 1, 404}, {"big.png", 7, 200}, {"notimg.png", 3, 200},
               {"cut.png", 2, 200},     {"x.png", 2, 0},     {"blocked.png", 9, 0}};
  for (const auto& c : cases) {
    PageImage* im = by_url(t, c.url);
    ASSERT_NE(im, nullptr) << c.url;
    const int hits_before = hits(c.url);
    // A failed load still returns 1, which makes load_all lay the page out again. The blocked
    // image returns 0, and the unchanged log count below shows that no request went out for it.
    EXPECT_EQ(br_img_fetch(&b_, t, im), c.err == 9 ? 0 : 1) << c.url;
    EXPECT_EQ(im->state, 3) << c.url;
    EXPECT_EQ(im->err, c.err) << c.url;
    EXPECT_EQ(im->http_status, c.status) << c.url;
    EXPECT_EQ(im->data, nullptr) << c.url;
    if (c.err == 9) {
      EXPECT_EQ(hits(c.url), hits_before);
    }
  }
  *f = saved;
  // The picture larger than the limit still gets its real size, so its box can be reserved.
  PageImage* big = by_url(t, "big.png");
  EXPECT_EQ(std::to_string(big->iw) + " " + std::to_string(big->ih), "300 200");
  // The images are now in state 3, and the band of 4000 rows is wide enough for this short page,
  // so a null result means that failed images are not offered again.
  EXPECT_EQ(br_img_next(&b_, t, 0, 4000), nullptr);
}

TEST_F(Img, PrefetchFetchesExactlyItsBand) {
  // Images at rows 0, ~1010, ~2020 and ~3030; the window shows rows 0..600.
  const int want[3][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 1}};
  // Setting 0 keeps to the window. Setting 1 adds about one window below it: row 1010 lies inside
  // 600 to 1200, row 2020 does not. Setting 2 is not simply two windows, which would end at 1800,
  // since the image at row 3030 is expected as well.
  for (int k = 0; k < 3; k++) {
    b_.prefetch = k;
    Tab* t = br_new_tab(&b_, u("tall" + std::to_string(k) + ".html").c_str());
    ASSERT_NE(t, nullptr);
    // Guards the set-up: if the spacers collapsed, all four images would lie in the window and the
    // counts would say nothing about bands.
    ASSERT_GT(t->layout.height, 3000);
    load_all(t, 0, 600);
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(hits_reach("p" + std::to_string(i) + ".png?k=" + std::to_string(k), want[k][i]), want[k][i])
          << "prefetch " << k << " image " << i;
  }
}

TEST_F(Img, CachedImagesAreNotFetchedTwiceAndPrivateTabsWriteNoCache) {
  // Each round opens a new tab, so the second can reuse an image only through the cache. k.png is
  // sent with a max-age and is requested once; n.png is sent with no-store and is requested in
  // both rounds.
  for (int round = 0; round < 2; round++) {
    Tab* t = br_new_tab(&b_, u("c.html").c_str());
    ASSERT_NE(t, nullptr);
    load_all(t, 0, 480);
    EXPECT_EQ(by_url(t, "k.png")->state, 1);
    EXPECT_EQ(by_url(t, "n.png")->state, 1);
  }
  EXPECT_EQ(hits_reach("max/k.png", 1), 1);
  EXPECT_EQ(hits_reach("nostore/n.png", 2), 2);
  Zone* z = zone_create("cmp", 0);
  char* d = nullptr;
  uint64_t n = 0;
  // The cached entry must hold the body alone, byte for byte as on the server's disk, with no
  // headers mixed in.
  ASSERT_EQ(cache_get(z, u("max/k.png").c_str(), &d, &n), 1);
  std::string served;
  kvt::read_file(www_ + "/max/k.png", served);
  EXPECT_EQ(std::string(d, n), served);
  zone_free(d);

  const int files = cache_files();
  Tab* p = br_new_private_tab(&b_, u("priv.html").c_str());
  ASSERT_NE(p, nullptr);
  // A tab loaded later leaves the network in its normal mode: the private tab's images must not use it.
  ASSERT_NE(br_new_tab(&b_, u("c.html").c_str()), nullptr);
  // Counted after both pages have loaded, so a difference after load_all can come only from the
  // private tab's images.
  const int before_images = cache_files();
  load_all(p, 0, 480);
  EXPECT_EQ(by_url(p, "priv.png")->state, 1);
  EXPECT_EQ(cache_files(), before_images);
  EXPECT_GE(before_images, files);
  // The last fetches ran for the private tab, so the network mode is set again, for no tab, before
  // the lookup. The miss then tells about the cache contents and not about the private mode.
  br_net_for(&b_, nullptr);
  EXPECT_EQ(cache_get(z, u("max/priv.png").c_str(), &d, &n), 0);
  zone_destroy(z);
}

TEST_F(Img, GradientsMatchTheSvgRendererAndMirror) {
  Zone* z = zone_create("grad", 0);
  // Each gradient beside the same stops drawn as an SVG gradient over a 96 x 96 square.
  const struct {
    // A letter and an angle, then stops split by semicolons: colour, opacity in thousandths,
    // position in percent. The pairs below show the directions: L180 runs from top to bottom, L90
    // from left to right, L45 from the bottom left to the top right. For R0 the radius 0.7071 is
    // the distance from the centre to a corner in units of the box, the root of 0.5² + 0.5².
    const char* spec;
    const char* svg_grad;
    const char *c0, *c1;
  } cases[] = {
      {"L180;ff0000,1000,0;0000ff,1000,100", "<linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">",
       "ff0000", "0000ff"},
      {"L90;00ff00,1000,0;ff00ff,1000,100", "<linearGradient id=\"g\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"0\">",
       "00ff00", "ff00ff"},
      {"L45;ffffff,1000,0;000000,1000,100", "<linearGradient id=\"g\" x1=\"0\" y1=\"1\" x2=\"1\" y2=\"0\">",
       "ffffff", "000000"},
      {"R0;ffff00,1000,0;0000ff,1000,100", "<radialGradient id=\"g\" cx=\"0.5\" cy=\"0.5\" r=\"0.7071\">",
       "ffff00", "0000ff"},
  };
  for (const auto& c : cases) {
    uint64_t len = 0;
    uint8_t* png = grad_png(z, c.spec, &len);
    ASSERT_NE(png, nullptr) << c.spec;
    const std::string ours = save("grad.png", png, len);
    zone_free(png);
    EXPECT_EQ(kvt::run({"pngcheck", "-q", ours}), 0) << c.spec;
    // Character 1 follows the opening bracket, so it tells linear from radial and gives the name
    // for the closing tag.
    const std::string kind = c.svg_grad[1] == 'l' ? "linearGradient" : "radialGradient";
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\"><defs>" +
                            std::string(c.svg_grad) + "<stop offset=\"0\" stop-color=\"#" + std::string(c.c0) +
                            "\"/><stop offset=\"1\" stop-color=\"#" + std::string(c.c1) + "\"/></" + kind +
                            "></defs><rect width=\"96\" height=\"96\" fill=\"url(#g)\"/></svg>";
    kvt::write_file(nd_ + "/grad.svg", svg);
    sh({"rsvg-convert", "-o", nd_ + "/ref.png", nd_ + "/grad.svg"});
    const double e = mean_diff(ours, nd_ + "/ref.png");
    // A size mismatch gives -1, which would pass the upper limit, so this check also proves that
    // the picture is 96 x 96.
    EXPECT_GE(e, 0) << c.spec;
    EXPECT_LT(e, 4.0) << c.spec << "\n" << svg;
  }
  // 0 and 180 degrees are mirror images, row for row.
  uint64_t l0 = 0, l180 = 0;
  uint8_t* a = grad_png(z, "L0;ff0000,1000,0;0000ff,1000,100", &l0);
  uint8_t* b = grad_png(z, "L180;ff0000,1000,0;0000ff,1000,100", &l180);
  ASSERT_TRUE(a && b);
  const std::string pa = save("g0.png", a, l0), pb = save("g180.png", b, l180);
  sh({"convert", pb, "-flip", nd_ + "/g180f.png"});
  EXPECT_EQ(mean_diff(pa, nd_ + "/g180f.png"), 0.0);
  // Half-opaque red over the white background the parser appended.
  uint64_t lh = 0;
  // Half of 255 is 127.5, so green and blue may come out as 127 or 128. Against the reference
  // value 127, being one off in two of three channels gives a mean of 0.67, just under the limit
  // of 0.7.
  uint8_t* h = grad_png(z, "L90;ff0000,500,0;ff0000,500,100,ffffff,#1", &lh);
  ASSERT_NE(h, nullptr);
  const std::string ph = save("half.png", h, lh);
  sh({"convert", "-size", "96x96", "xc:#ff7f7f", nd_ + "/halfref.png"});
  EXPECT_LE(mean_diff(ph, nd_ + "/halfref.png"), 0.7);
  uint64_t l1 = 0;
  // A gradient needs at least two stops; with one or none the result is null.
  EXPECT_EQ(grad_png(z, "L90;ff0000,1000,0", &l1), nullptr);
  EXPECT_EQ(grad_png(z, "L90", &l1), nullptr);
  zone_destroy(z);
}

TEST_F(Img, SineApproximation) {
  // The result is scaled so that 1024 stands for 1.0, giving 512 for 30 degrees. Angles outside 0
  // to 359 wrap round: 450 acts as 90 and -90 as 270.
  const int32_t cases[][2] = {{0, 0}, {90, 1024}, {180, 0}, {270, -1024}, {360, 0}, {-90, -1024}, {450, 1024}, {30, 512}};
  for (const auto& c : cases) EXPECT_EQ(isin1024(c[0]), c[1]) << c[0];
  for (int d = 0; d < 360; d++) EXPECT_NEAR(isin1024(d), 1024 * sin(d * M_PI / 180), 3.0) << d;
}

TEST_F(Img, GridCellsEqualDrawnRectangles) {
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->page_zone, nullptr);
  // Zeroed and not linked into the page's list, so the image goes straight to br_img_fetch. The
  // box size set below decides the size of the generated picture.
  PageImage* im = static_cast<PageImage*>(zone_calloc(t->page_zone, 1, sizeof(PageImage)));
  im->url = "korvane-grid:2,3,ff0000,500,ffffff";
  im->box_w = 20, im->box_h = 10;
  EXPECT_EQ(br_img_fetch(&b_, t, im), 1);
  ASSERT_EQ(im->state, 1);
  EXPECT_EQ(im->type, IMG_PNG);
  EXPECT_EQ(im->iw, 20);
  EXPECT_EQ(im->ih, 10);
  const std::string ours = save("grid.png", im->data, im->data_len);
  sh({"convert", "-size", "20x10", "xc:#ffffff", "-fill", "#ff8080", "-draw", "rectangle 0,0 19,1", "-draw",
      "rectangle 0,0 2,9", nd_ + "/gridref.png"});
  EXPECT_EQ(mean_diff(ours, nd_ + "/gridref.png"), 0.0);
  // Cells outside 4..256 and short descriptions give nothing.
  const struct {
    const char* url;
    int w, h;
  } bad[] = {{"korvane-grid:2,3,ff0000,500,ffffff", 3, 10}, {"korvane-grid:2,3,ff0000,500,ffffff", 20, 257},
             {"korvane-grid:2,3,ff0000,500", 20, 10}};
  for (const auto& c : bad) {
    // The first two cases miss the size range by one, with a width of 3 and a height of 257; the
    // third has a good size but lacks the last colour.
    PageImage* g = static_cast<PageImage*>(zone_calloc(t->page_zone, 1, sizeof(PageImage)));
    g->url = c.url;
    g->box_w = int16_t(c.w), g->box_h = int16_t(c.h);
    br_img_fetch(&b_, t, g);
    EXPECT_EQ(g->state, 3) << c.url << " " << c.w << "x" << c.h;
  }
}

TEST_F(Img, SpriteUseIsInlinedAndTheSpriteFetchedOnce) {
  b_.prefetch = 2;
  Tab* t = br_new_tab(&b_, u("all.html").c_str());
  ASSERT_NE(t, nullptr);
  load_all(t, 0, 480);
  PageImage* menu = by_url(t, "menu.svg");
  PageImage* close = by_url(t, "close.svg");
  ASSERT_TRUE(menu && close);
  ASSERT_EQ(menu->state, 1);
  ASSERT_EQ(close->state, 1);
  // A loaded SVG image keeps its text in data, so the result of the inlining can be read directly.
  const std::string got(reinterpret_cast<char*>(menu->data), menu->data_len);
  EXPECT_EQ(got.find("<use"), std::string::npos) << got;
  EXPECT_NE(got.find("viewBox=\"0 0 24 24\""), std::string::npos) << got;
  // Two images use the sprite, yet one request is expected. The log spans the suite, so loads of
  // all.html by an earlier test in the same run are included in that count.
  EXPECT_EQ(hits_reach("icons.svg", 1), 1);
  // The menu symbol inlined by hand, with its viewBox moved to the outer element. Both versions
  // are rendered and compared as pixels, so the order of attributes or spacing in the browser's
  // text does not matter.
  const std::string inl = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">"
                          "<rect x=\"2\" y=\"4\" width=\"20\" height=\"3\"/><rect x=\"2\" y=\"11\" width=\"20\" "
                          "height=\"3\"/><rect x=\"2\" y=\"18\" width=\"20\" height=\"3\"/></svg>";
  kvt::write_file(nd_ + "/inl.svg", inl);
  save("got.svg", got.data(), got.size());
  sh({"rsvg-convert", "-o", nd_ + "/inl.png", nd_ + "/inl.svg"});
  sh({"rsvg-convert", "-o", nd_ + "/got.png", nd_ + "/got.svg"});
  EXPECT_EQ(mean_diff(nd_ + "/inl.png", nd_ + "/got.png"), 0.0);
  // Only http(s) sprites are fetched: a file: reference is left alone.
  PageImage* f = static_cast<PageImage*>(zone_calloc(t->page_zone, 1, sizeof(PageImage)));
  const char* local = "<svg width=\"4\" height=\"4\"><use href=\"file:///etc/passwd#x\"/></svg>";
  f->data = reinterpret_cast<uint8_t*>(zone_strdup(t->page_zone, local));
  f->data_len = strlen(local);
  svg_use_resolve(&b_, t, f);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(f->data), f->data_len), local);
}

TEST_F(Img, TintRewritesFillsAndStrokes) {
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  const struct {
    // The cases cover an attribute beside an inline style, the values none and empty, which stay
    // as they are, an unquoted value inside nested svg elements, each of which gets the tint, and
    // a style sheet. fill-opacity must survive although its name starts with fill.
    const char* in;
    const char* out;
  } cases[] = {
      {"<svg width=\"4\"><rect fill=\"red\" style=\"stroke:blue;fill-opacity:1\"/></svg>",
       "<svg fill=\"#00ff00\" color=\"#00ff00\" width=\"4\"><rect fill=\"#00ff00\" "
       "style=\"stroke:#00ff00;fill-opacity:1\"/></svg>"},
      {"<svg><path fill=\"none\" stroke=\"\" d=\"M0 0\"/></svg>",
       "<svg fill=\"#00ff00\" color=\"#00ff00\"><path fill=\"none\" stroke=\"\" d=\"M0 0\"/></svg>"},
      {"<svg><svg><svg><g fill=red></g></svg></svg></svg>",
       "<svg fill=\"#00ff00\" color=\"#00ff00\"><svg fill=\"#00ff00\" color=\"#00ff00\"><svg fill=\"#00ff00\" "
       "color=\"#00ff00\"><g fill=#00ff00></g></svg></svg></svg>"},
      {"<svg><style>.a{fill:#123456}</style></svg>",
       "<svg fill=\"#00ff00\" color=\"#00ff00\"><style>.a{fill:#00ff00}</style></svg>"},
  };
  for (const auto& c : cases) {
    PageImage im{};
    im.tint = 0x00ff00;
    im.data = reinterpret_cast<uint8_t*>(zone_strdup(t->page_zone, c.in));
    im.data_len = strlen(c.in);
    // The text grows, since each svg tag gains two attributes, so the result is read and freed
    // through im.data and not through a pointer kept from before the call.
    svg_tint(t, &im);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(im.data), im.data_len), c.out);
    zone_free(im.data);
  }
  // Rendered, the icon shows only the tint; the part filled with none stays unpainted.
  const char* icon = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                     "<rect width=\"6\" height=\"10\" fill=\"red\"/><rect x=\"6\" width=\"4\" height=\"10\" "
                     "style=\"fill:blue\"/><rect x=\"10\" width=\"10\" height=\"10\" fill=\"none\"/></svg>";
  PageImage im{};
  im.tint = 0x3366cc;
  im.data = reinterpret_cast<uint8_t*>(zone_strdup(t->page_zone, icon));
  im.data_len = strlen(icon);
  svg_tint(t, &im);
  save("tint.svg", im.data, im.data_len);
  sh({"rsvg-convert", "-o", nd_ + "/tint.png", nd_ + "/tint.svg"});
  // The first 0 means that both the red and the blue rectangle took the tint. The second means
  // that columns 10 to 19, under the rectangle filled with none, are still transparent.
  EXPECT_EQ(sh({kvt::python(), nd_ + "/tinted.py", nd_ + "/tint.png", "3366cc"}), "0 0\n");
  zone_free(im.data);
}

TEST_F(Img, DataAddressTable) {
  const int32_t owner = 7001, other = 7002;
  // Number 0, a null text and a length of 0 are each refused.
  EXPECT_EQ(du_put(owner, 0, "x", 1), 0);
  EXPECT_EQ(du_put(owner, 1, nullptr, 1), 0);
  EXPECT_EQ(du_put(owner, 1, "x", 0), 0);
  ASSERT_EQ(du_put(owner, 1, "data:a", 6), 1);
  ASSERT_EQ(du_put(owner, 1, "data:b", 6), 1);
  EXPECT_STREQ(du_get(owner, 1), "data:b");
  EXPECT_EQ(du_get(other, 1), nullptr);
  // The owner already holds number 1, so this fills the table to 256 entries. The table is shared:
  // another owner cannot add even its first text until some are cleared.
  for (int n = 2; n <= 256; n++) ASSERT_EQ(du_put(owner, n, "d", 1), 1) << n;
  EXPECT_EQ(du_put(owner, 257, "d", 1), 0);
  EXPECT_EQ(du_put(other, 1, "d", 1), 0);  // the table is full
  du_clear(owner);
  EXPECT_EQ(du_get(owner, 1), nullptr);
  // Sizes: one text at most 2 MB, one owner at most half of the table's 16 MB.
  std::string mb2(2097152, 'a'), over(2097153, 'a');
  EXPECT_EQ(du_put(owner, 1, over.data(), over.size()), 0);
  // Four texts of 2 MB are exactly the 8 MB one owner may hold, so the fifth is refused.
  for (int n = 1; n <= 4; n++) EXPECT_EQ(du_put(owner, n, mb2.data(), mb2.size()), 1) << n;
  EXPECT_EQ(du_put(owner, 5, mb2.data(), mb2.size()), 0);
  // Counted together with the old text, the total would be 8 MB plus 5 bytes and the call would
  // fail.
  EXPECT_EQ(du_put(owner, 4, "small", 5), 1);  // a replacement is counted without the text it replaces
  EXPECT_EQ(du_put(other, 1, mb2.data(), mb2.size()), 1);
  // Clearing one owner must leave the other's text intact. The table outlives the test's Browser,
  // so each owner used here is cleared in the end.
  du_clear(owner);
  EXPECT_STREQ(du_get(other, 1), mb2.c_str());
  du_clear(other);

  // A page's script data address loads as an image; a missing one fails without data.
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  const char* png = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAIAAAA2iEnWAAAAEUlEQVR4nGP4z8DAwMDAAAAN/QH/"
                    "w0hiiwAAAABJRU5ErkJggg==";
  // Entries are stored under the tab's id, and kvdu:3 on that tab finds number 3. Number 4 is
  // never stored, so the second image has to fail.
  ASSERT_EQ(du_put(t->id, 3, png, strlen(png)), 1);
  PageImage a{}, b{};
  a.url = "kvdu:3";
  b.url = "kvdu:4";
  br_img_fetch(&b_, t, &a);
  br_img_fetch(&b_, t, &b);
  EXPECT_EQ(a.state, 1);
  EXPECT_EQ(a.iw, 2);
  EXPECT_EQ(a.ih, 3);
  EXPECT_EQ(b.state, 3);
  zone_free(a.data);
  du_clear(t->id);
}

TEST_F(Img, OwnIconsOnlyOnTheBrowsersPagesAndByTheirIds) {
  mkdir((kvt::root() + "/Progdir/Icons").c_str(), 0755);
  std::string png;
  kvt::read_file(www_ + "/a.png", png);
  kvt::write_file(kvt::root() + "/Progdir/Icons/0123abcd.png", png);
  // The file with the upper-case name exists as well, so its refusal comes from the form of the id
  // and not from a missing file.
  kvt::write_file(kvt::root() + "/Progdir/Icons/0123ABCD.png", png);
  Tab* about = br_new_tab(&b_, "about:blank");
  Tab* web = br_new_tab(&b_, u("c.html").c_str());
  ASSERT_TRUE(about && web);
  // The accepted id has eight lower-case hex digits. The path with two dots would lead to an
  // existing file and is still refused, as is an id of nine digits; ffffffff has the right form
  // but no file. The web page is refused even with a valid id.
  const struct {
    Tab* tab;
    const char* url;
    int state;
  } cases[] = {{about, "korvane-icon:0123abcd", 1}, {web, "korvane-icon:0123abcd", 3},
               {about, "korvane-icon:0123ABCD", 3}, {about, "korvane-icon:../Icons/0123abcd", 3},
               {about, "korvane-icon:0123abcd0", 3}, {about, "korvane-icon:ffffffff", 3}};
  for (const auto& c : cases) {
    PageImage im{};
    im.url = c.url;
    br_img_fetch(&b_, c.tab, &im);
    EXPECT_EQ(im.state, c.state) << c.url;
    if (c.state == 1) {
      EXPECT_EQ(im.http_status, 200);
    }
    zone_free(im.data);
  }
}

TEST_F(Img, LocalFilesOnlyForTheImageTheTabShows) {
  std::string png;
  kvt::read_file(www_ + "/a.png", png);
  kvt::write_file(kvt::root() + "/Progdir/shot.png", png);
  kvt::write_file(kvt::root() + "/Progdir/other.png", png);
  Tab* t = br_new_tab(&b_, "about:blank");
  ASSERT_NE(t, nullptr);
  // Sets the shown address directly, without loading it, because br_img_fetch compares the image's
  // address with that of the tab. other.png exists too, so its failure is due to the address
  // alone.
  snprintf(t->url, sizeof t->url, "file:///PROGDIR:shot.png");
  PageImage same{}, other{};
  same.url = "file:///PROGDIR:shot.png";
  other.url = "file:///PROGDIR:other.png";
  br_img_fetch(&b_, t, &same);
  br_img_fetch(&b_, t, &other);
  EXPECT_EQ(same.state, 1);
  EXPECT_EQ(same.iw, 37);
  EXPECT_EQ(other.state, 3);
  EXPECT_EQ(other.err, 2);
  // This flag is global, so it has to be back at 0 after both the allowed and the refused fetch;
  // left set, it would carry over to later requests.
  EXPECT_EQ(http_file_ok, 0);
  // Local files are never copied into the disk cache.
  Zone* z = zone_create("cmp", 0);
  char* d = nullptr;
  uint64_t n = 0;
  EXPECT_EQ(cache_get(z, same.url, &d, &n), 0);
  zone_destroy(z);
  zone_free(same.data);
}

TEST_F(Img, TabIconDecodesLikeTheReferenceAndPrivateTabsCacheNone) {
  sh({"icotool", "-x", "-o", nd_ + "/icox.png", www_ + "/f.ico"});
  const std::string want = sh({kvt::python(), nd_ + "/rgba.py", nd_ + "/icox.png"});
  // 16 x 16 pixels of 4 bytes, two hex digits each, make 2048 characters. A different length would
  // mean that the reference itself went wrong.
  ASSERT_EQ(want.size(), 16u * 16 * 4 * 2);
  for (int priv = 0; priv < 2; priv++) {
    Tab* t = priv ? br_new_private_tab(&b_, u("icon.html?p").c_str()) : br_new_tab(&b_, u("icon.html").c_str());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::string(t->icon_url), u("f.ico"));
    ASSERT_EQ(t->icon_state, 1);
    if (priv) {
      br_net_for(&b_, nullptr);
      // The normal round left f.ico in the cache. It is dropped so that the private round has to
      // fetch it again, and only then does an unchanged file count show that nothing was stored.
      cache_drop(u("f.ico").c_str());
    }
    const int files = cache_files();
    ASSERT_EQ(br_tab_icon(&b_, t, 16), 1);
    EXPECT_EQ(t->icon_state, 2);
    EXPECT_EQ(t->icon_size, 16);
    std::string hex;
    const uint8_t* p = static_cast<const uint8_t*>(t->icon);
    // Builds the same lower-case hex form that rgba.py writes, so colour order, alpha and row
    // order are all compared at once.
    for (int i = 0; i < 16 * 16 * 4; i++) {
      char two[3];
      snprintf(two, sizeof two, "%02x", p[i]);
      hex += two;
    }
    EXPECT_EQ(hex, want);
    // The normal round adds exactly one file, the icon; the page itself was loaded before the
    // count was taken.
    EXPECT_EQ(cache_files(), priv ? files : files + 1);
    EXPECT_EQ(br_tab_icon(&b_, t, 16), 0);  // tried once per page
  }
  char out[256];
  b_.favicons2 = 1;
  // The 7 is the length of the text, which names no icon. With favicons2 on, the fallback is
  // /favicon.ico at the root of the page's host, dropping /a/b.html. about:blank has no host, so
  // it gives 0 and an empty address, and with the setting off there is no fallback.
  EXPECT_EQ(icon_from_page(&b_, "<p>none", 7, "https://h.example/a/b.html", out), 1);
  EXPECT_STREQ(out, "https://h.example/favicon.ico");
  EXPECT_EQ(icon_from_page(&b_, "<p>none", 7, "about:blank", out), 0);
  EXPECT_STREQ(out, "");
  b_.favicons2 = 0;
  EXPECT_EQ(icon_from_page(&b_, "<p>none", 7, "https://h.example/", out), 0);
}

}  // namespace
