// Layout boxes through the add-on program with the browser's own side: each output is parsed, installed and laid
// out by the browser's code, which then answers the add-on's box fetch. Measurements equal the browser's boxes,
// observers on fixed-size boxes report what headless Chromium reports (tests/fixtures/addon/boxes, generator
// beside it), and pointer moves and clicks find their elements by those boxes.
#include <gtest/gtest.h>

#include <proto/exec.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/governor.h"
#include "browser/browser.h"
#include "engine/layout.h"
#include "features/plugin.h"
#include "net/http.h"
#include "support/addon_driver.h"
#include "support/kvtest.h"

namespace {

using kvt::addon_free;
using kvt::addon_request;

const std::string kDir = KV_SOURCE_DIR "/tests/fixtures/addon/boxes/";

std::string fixture(const std::string& name) {
  std::string s;
  EXPECT_TRUE(kvt::read_file(kDir + name, s)) << name;
  return s;
}

// The non-empty lines of a text.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> r;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);)
    if (!l.empty()) r.push_back(l);
  return r;
}

int32_t fixed_measure(const char*, int32_t len, uint16_t, void*) { return len * 8; }

// The text of the element with the given id in an output, as written (the tests' texts need no entities).
std::string text_of(const std::string& html, const std::string& id) {
  const size_t at = html.find(" id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  const size_t g = html.find('>', at);
  return html.substr(g + 1, html.find("</", g) - g - 1);
}

// The value of an element's data-kvbx in an output, 0 when it has none.
int box_number(const std::string& html, const std::string& id) {
  const size_t at = html.find(" id=\"" + id + "\"");
  if (at == std::string::npos) return 0;
  const size_t s = html.rfind('<', at), e = html.find('>', at);
  const std::string tag = html.substr(s, e - s);
  const size_t k = tag.find("data-kvbx=\"");
  return k == std::string::npos ? 0 : atoi(tag.c_str() + k + 11);
}

class LayoutBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    gov_init(nullptr);
    plug_reset();
    ASSERT_EQ(br_init(&br_, 1), 1);
    br_.metrics.view_w = 640;
    br_.metrics.measure = fixed_measure;
    for (int i = 0; i < 16; i++) br_.metrics.line_h[i] = 16, br_.metrics.ascent[i] = 12;
    br_.metrics.mono_h = 16;
    br_.metrics.mono_ascent = 12;
    tab_ = br_new_tab(&br_, "about:blank");
    ASSERT_NE(tab_, nullptr);
    snprintf(tab_->url, sizeof tab_->url, "http://127.0.0.1/boxes/page.html");
    br_.script_owner = tab_->id;
    ASSERT_NE(kvt::addon_start(), nullptr);
    driver_ = new kvt::AddonDriver([this](JsNetRequest& nr) {
      char* out = nullptr;
      uint64_t n = 0;
      if (!strcmp(nr.method, "KV-BOXES")) fetches_++;
      nr.ok = br_js_net(&br_, nr.method, nr.url, nr.body, nr.body_len, "", &nr.status, nr.ctype,
                        int(sizeof nr.ctype), &out, &n);
      nr.reply_body = out;
      nr.reply_len = n;
    });
  }
  void TearDown() override {
    if (session_) {
      JsRequest* close = addon_request(JS_CMD_CLOSE);
      close->session = session_;
      driver_->send(close);
      addon_free(close);
    }
    delete driver_;
    EXPECT_TRUE(kvt::addon_quit());
    br_shutdown(&br_);
    http_pool_flush();
  }
  void config(JsRequest* rq) {
    rq->config.time_limit = 20000;
    rq->config.vw = 640;
    rq->config.vh = 400;
  }
  // What the browser does with a step's result: a new page is parsed, installed and laid out.
  void take(JsRequest* rq) {
    ASSERT_TRUE(rq->ok);
    alerts_ = rq->result.alerts;
    if (rq->result.html) {
      html_.assign(rq->result.html, rq->result.html_len);
      Zone* zone = br_page_zone(&br_, tab_);
      ASSERT_NE(zone, nullptr);
      Document* d = parse_html(&br_, zone, html_.data(), html_.size(), nullptr, tab_->url, 1);
      ASSERT_NE(d, nullptr);
      tab_set_page(tab_, zone, d);
      br_relayout(&br_, tab_);
    }
    addon_free(rq);
  }
  void run(const std::string& page) {
    page_ = page;
    JsRequest* rq = addon_request(JS_CMD_RUN);
    rq->html = page_.c_str();
    rq->html_len = page_.size();
    rq->url = tab_->url;
    config(rq);
    ASSERT_TRUE(driver_->send(rq));
    session_ = rq->session;
    take(rq);
  }
  // An event the way the browser sends it: the page's scroll offset always, a point or a pointer path when given.
  void event(int id, int scroll = 0, const char* xy = nullptr, const char* path = nullptr) {
    const std::string sy = std::to_string(scroll);
    std::vector<JsEventField> f = {{nullptr, "__kvsy", sy.c_str(), -1, 0}};
    if (xy) f.push_back({nullptr, "__kvxy", xy, -1, 0});
    if (path) f.push_back({nullptr, "__kvmv", path, -1, 0});
    JsRequest* rq = addon_request(JS_CMD_EVENT);
    rq->session = session_;
    rq->event_id = id;
    rq->fields = f.data();
    rq->field_count = int(f.size());
    config(rq);
    ASSERT_TRUE(driver_->send(rq));
    take(rq);
  }
  // The rectangle around the layout's regions of a box number.
  std::string layout_box(int n) {
    int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
    for (int i = 0; i < tab_->layout.nlinks; i++) {
      const LinkRegion& r = tab_->layout.links[i];
      if (r.box_id != n) continue;
      x0 = std::min(x0, r.x0), y0 = std::min(y0, r.y0), x1 = std::max(x1, r.x1 + 1), y1 = std::max(y1, r.y1);
    }
    if (x0 == INT32_MAX) return "none";
    return std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1 - x0) + "x" +
           std::to_string(y1 - y0);
  }

  Browser br_{};
  Tab* tab_ = nullptr;
  kvt::AddonDriver* driver_ = nullptr;
  uint64_t session_ = 0;
  std::string page_, html_, alerts_;
  int fetches_ = 0;
};

TEST_F(LayoutBoxes, MeasurementsAfterTheFirstFetchAreTheBrowsersBoxes) {
  const char* ids[] = {"plain", "sized", "text", "word", "wrapped", "pic", "cell", "abs"};
  run("<button onclick='next()'>measure</button>"
      "<div id=wrap><div id=plain>a plain div</div>"
      "<div id=sized style='width:300px;height:40px;margin-left:20px'>sized</div>"
      "<p id=text>" + std::string(120, 'w') + " " + std::string(30, 'v') + "</p>"
      "<p>before <span id=word>0123456789</span> after</p>"
      "<p style='width:200px'>aaaa <span id=wrapped>bbbbbbbbbb cccccccccc dddddddddd</span> eee</p>"
      "<p>ab <img id=pic src=/boxes/pic.png width=30 height=20> cd</p>"
      "<table><tr><td id=cell>cell text</td></tr></table>"
      "<div id=abs style='position:absolute;left:200px;top:300px;width:50px;height:20px'>abs</div></div>"
      "<pre id=out></pre><script>"
      "var ids = ['plain', 'sized', 'text', 'word', 'wrapped', 'pic', 'cell', 'abs'];"
      "function m() { return ids.map(function (i) { var e = document.getElementById(i), r = e.getBoundingClientRect();"
      " return i + ' ' + e.offsetLeft + ',' + e.offsetTop + ' ' + e.offsetWidth + 'x' + e.offsetHeight + ' ' +"
      " r.x + ','"
      " + r.y + ' ' + r.width + 'x' + r.height; }).join('\\n'); }"
      "alert(m()); function next() { document.getElementById('out').textContent = m(); }</script>");
  // Before the first layout: estimates.
  EXPECT_EQ(alerts_.substr(0, alerts_.find('\n')), "plain 0,100 620x18 0,100 620x18");
  EXPECT_NE(alerts_.find("word 0,100 88x18"), std::string::npos) << alerts_;
  EXPECT_NE(alerts_.find("abs 200,300 50x20"), std::string::npos) << alerts_;
  const std::string first = html_;
  const std::vector<std::string> estimates = lines(alerts_);
  event(0, 0);
  EXPECT_EQ(fetches_, 1);
  const std::vector<std::string> got = lines(text_of(html_, "out"));
  ASSERT_EQ(got.size(), std::size(ids)) << html_;
  for (size_t i = 0; i < got.size(); i++) {
    const int n = box_number(first, ids[i]);
    ASSERT_GT(n, 0) << ids[i];
    const std::string box = layout_box(n);
    EXPECT_NE(box, "none") << ids[i];
    EXPECT_EQ(got[i], std::string(ids[i]) + " " + box + " " + box) << "number " << n;
  }
  // An inline element's box is where its text lies (8 pixels a character here): the word follows "before " on
  // its line; the wrapped span's two lines of 16 pixels united run from the paragraph's left edge (its second
  // line) to the end of "cccccccccc dddddddddd"; the picture is its image after "ab "; the cell holds its text.
  const auto x_of = [](const std::string& b) { return atoi(b.c_str()); };
  const std::string left = layout_box(box_number(first, "plain")), word = layout_box(box_number(first, "word"));
  EXPECT_EQ(x_of(word), x_of(left) + 7 * 8) << word;
  EXPECT_EQ(word.substr(word.find(' ')), " 80x16");
  const std::string wrapped = layout_box(box_number(first, "wrapped"));
  EXPECT_EQ(x_of(wrapped), x_of(left)) << wrapped;
  EXPECT_EQ(wrapped.substr(wrapped.find(' ')), " " + std::to_string(21 * 8) + "x32") << wrapped;
  const std::string pic = layout_box(box_number(first, "pic"));
  EXPECT_EQ(x_of(pic), x_of(left) + 3 * 8) << pic;
  EXPECT_EQ(pic.substr(pic.find(' ')), " 30x20") << pic;
  const std::string cell = layout_box(box_number(first, "cell"));
  EXPECT_GE(atoi(cell.c_str() + cell.find(' ') + 1), 9 * 8) << cell;
  // Scrolled, the client rectangle moves up by the offset; the offsets stay.
  event(0, 50);
  const std::string scrolled = text_of(html_, "out");
  const std::string plain = layout_box(box_number(first, "plain"));
  const int y = atoi(plain.c_str() + plain.find(',') + 1);
  EXPECT_EQ(scrolled.substr(0, scrolled.find('\n')),
            "plain " + plain + " " + plain.substr(0, plain.find(',') + 1) + std::to_string(y - 50) +
                plain.substr(plain.find(' ')));
}

// The observers of observe.js step by step, against the committed Chromium table.
TEST_F(LayoutBoxes, ObserversReportWhatChromiumReports) {
  std::string page = fixture("observe.html");
  const std::string shared = fixture("observe.js");
  // A button and the log below everything the observers watch: neither moves their boxes.
  const std::string driver =
      "<button onclick='next()'>step</button><pre id=log></pre><script>" + shared +
      "var k = 0, phase = 0;"
      "function next() { document.getElementById('log').textContent = LOG.splice(0).join('\\n');"
      " if (phase === 0) { change(k); phase = 1; } else { phase = 0; k++; } }"
      "document.getElementById('log').textContent = 'steps ' + STEPS.join(' ');</script></body>";
  page.replace(page.find("</body>"), 7, driver);
  run(page);
  const std::string steps = text_of(html_, "log");
  ASSERT_EQ(steps.rfind("steps ", 0), 0u) << html_;
  std::vector<int> offsets;
  std::istringstream in(steps.substr(6));
  for (int y; in >> y;) offsets.push_back(y);
  ASSERT_EQ(offsets.size(), 12u);

  std::map<std::string, std::vector<std::string>> want;  // "<k>s" or "<k>c" -> entries
  for (const std::string& line : lines(fixture("observe.tsv"))) {
    if (line[0] == '#') continue;
    const size_t tab = line.find('\t');
    want[line.substr(0, tab)].push_back(line.substr(tab + 1));
  }
  // Keyed by observer and target: the last state reported.
  auto states = [](const std::vector<std::string>& entries) {
    std::map<std::string, std::string> m;
    for (const std::string& e : entries) {
      const size_t a = e.find(' '), b = e.find(' ', a + 1);
      m[e.substr(0, b)] = e.substr(b + 1);
    }
    return m;
  };
  for (size_t k = 0; k < offsets.size(); k++)
    for (const char* phase : {"s", "c"}) {
      event(0, offsets[k]);
      std::vector<std::string> got = lines(text_of(html_, "log"));
      const std::string key = std::to_string(k) + phase;
      if (key == "0s") {
        // Before the first layout every target counted as visible; what the first layout made of that is
        // Chromium's first report.
        EXPECT_EQ(states(got), states(want[key])) << key;
        continue;
      }
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, want[key]) << key << " at scroll " << offsets[k];
    }
}

TEST_F(LayoutBoxes, PointerMovesFindTheirElementsByTheBoxes) {
  run("<div id=top style='height:100px'>top</div><div id=low style='height:60px'>"
      "<div id=in style='height:20px;margin-left:30px'>in</div></div>"
      "<script>"
      "['top', 'low', 'in'].forEach(function (i) { var e = document.getElementById(i);"
      " e.addEventListener('mousemove', function (ev) { if (ev.target === e) alert('move ' + i + ' ' + ev.offsetX +"
      "  ',' + ev.offsetY + ' ' + ev.clientY); }); });</script>");
  event(JS_EVENT_MOVE, 0);  // the first fetch: the browser has laid out the listeners' elements
  const std::string top = layout_box(box_number(html_, "top")), in = layout_box(box_number(html_, "in"));
  ASSERT_NE(top, "none") << html_;
  ASSERT_NE(in, "none") << html_;
  const int tx = atoi(top.c_str()), ty = atoi(top.c_str() + top.find(',') + 1);
  const int ix = atoi(in.c_str()), iy = atoi(in.c_str() + in.find(',') + 1);
  const std::string path = "20," + std::to_string(ty + 50) + ",0;" + std::to_string(ix + 3) + "," +
                           std::to_string(iy + 4) + ",16";
  event(JS_EVENT_MOVE, 30, nullptr, path.c_str());
  EXPECT_EQ(alerts_, "move top " + std::to_string(20 - tx) + ",50 " + std::to_string(ty + 50 - 30) + "\nmove in 3,4 " +
                         std::to_string(iy + 4 - 30))
      << "the smallest box under the point; client coordinates without the scroll";
}

}  // namespace
