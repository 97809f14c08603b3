// The browser's side of the script add-on: the request block it hands over, the commands it starts companions
// with, the update of the add-on's program files it completes, and real runs through the Brimlox program installed
// in the test's program folder.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "addon/js_plugin_amiga.h"
#include "base/crypto.h"
#include "base/governor.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/plugin.h"
#include "host/src/dos_internal.h"
#include "support/kvtest.h"
#include "ui/ui_int.h"

__attribute__((weak)) void am_slog(const char*) {}

namespace {

std::string progdir() { return kvt::root() + "/Progdir"; }

std::string hex(const std::string& data) {
  uint8_t h[32];
  sha256(data.data(), data.size(), h);
  static const char* d = "0123456789abcdef";
  std::string s;
  for (uint8_t b : h) {
    s += d[b >> 4];
    s += d[b & 15];
  }
  return s;
}

TEST(AddonCommand, RunLineEscapesThePathAndNeverCutsIt) {
  struct Case {
    const char* path;
    size_t room;
    const char* want;  // null: refused
  } cases[] = {
      {"Work:Korvane/Plugins/Brimlox", 200, "Run >NIL: <NIL: \"Work:Korvane/Plugins/Brimlox\""},
      {"Work:My \"best\" dir/Brimlox", 200, "Run >NIL: <NIL: \"Work:My *\"best*\" dir/Brimlox\""},
      {"Work:a*b/Brimlox", 200, "Run >NIL: <NIL: \"Work:a**b/Brimlox\""},
      {"Work:x\nRun evil", 200, nullptr},
      {"Work:Korvane/Plugins/Brimlox", 30, nullptr},
  };
  for (const Case& c : cases) {
    char out[256];
    const bool ok = run_command(c.path, out, c.room);
    if (!c.want) {
      EXPECT_FALSE(ok) << c.path;
    } else {
      ASSERT_TRUE(ok) << c.path;
      EXPECT_STREQ(out, c.want);
    }
  }
  // Exactly as long as the room allows, then one byte more.
  const std::string p(40, 'p');
  char out[64];
  const size_t need = strlen("Run >NIL: <NIL: \"") + p.size() + 2;
  EXPECT_TRUE(run_command(p.c_str(), out, need));
  EXPECT_FALSE(run_command(p.c_str(), out, need - 1));
}

TEST(AddonCommand, ScriptLogAddressesLoseQueryFragmentAndUserInfo) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://user:secret@example.com/a/b?token=1#x", "https://example.com/a/b"},
      {"http://a@b@host:8080/p", "http://host:8080/p"},
      {"https://example.com/mail@box", "https://example.com/mail@box"},
      {"wss://h/s?k=v", "wss://h/s"},
      {"", ""},
  };
  for (const Case& c : cases) {
    char out[256];
    js_log_addr(c.url, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.url;
  }
}

// Everything the request points to lands in the one block, so the add-on never reads the caller's memory.
TEST(AddonRequest, BlockHoldsCopiesOfEverythingPointedTo) {
  std::string html = "<p>page</p><script>1</script>", url = "http://h/p", s1 = "var a=1;", cookies = "a=1",
              storage = "{}", fid = "f", fname = "n", fval = "zażółć";
  ScriptRef refs[2] = {{"http://h/a.js", s1.data(), int64_t(s1.size())}, {nullptr, nullptr, 0}};
  JsEventField fields[1] = {{fid.c_str(), fname.c_str(), fval.c_str(), -1, 3}};
  JsRequest rq;
  memset(&rq, 0, sizeof rq);
  rq.command = JS_CMD_RUN;
  rq.html = html.data();
  rq.html_len = html.size();
  rq.url = url.c_str();
  rq.scripts = refs;
  rq.script_count = 2;
  rq.config.cookies = cookies.c_str();
  rq.config.local_storage = storage.c_str();
  rq.config.version = "0.9.598";
  rq.fields = fields;
  rq.field_count = 1;
  JsRequest* m = js_pack(&rq);
  ASSERT_NE(m, nullptr);
  // Wipe the originals: the block must not change.
  for (std::string* s : {&html, &url, &s1, &cookies, &storage, &fid, &fname, &fval}) std::fill(s->begin(), s->end(), 'X');
  EXPECT_EQ(std::string(m->html, m->html_len), "<p>page</p><script>1</script>");
  EXPECT_EQ(m->html[m->html_len], 0);
  EXPECT_STREQ(m->url, "http://h/p");
  ASSERT_EQ(m->script_count, 2);
  EXPECT_NE(m->scripts, refs);
  EXPECT_STREQ(m->scripts[0].url, "http://h/a.js");
  EXPECT_EQ(std::string(m->scripts[0].data, size_t(m->scripts[0].length)), "var a=1;");
  EXPECT_EQ(m->scripts[1].url, nullptr);
  EXPECT_EQ(m->scripts[1].data, nullptr);
  EXPECT_STREQ(m->config.cookies, "a=1");
  EXPECT_STREQ(m->config.local_storage, "{}");
  EXPECT_STREQ(m->config.version, "0.9.598");
  EXPECT_EQ(m->config.user_agent, nullptr);
  ASSERT_NE(m->fields, fields);
  EXPECT_STREQ(m->fields[0].value, "zażółć");
  EXPECT_STREQ(m->fields[0].id, "f");
  EXPECT_EQ(m->fields[0].element, 3);
  EXPECT_EQ(m->fields[0].checked, -1);
  // Every pointer lies inside the block.
  const char* lo = reinterpret_cast<const char*>(m);
  const char* hi = lo + 4096;
  for (const char* p : {m->html, m->url, m->scripts[0].url, m->scripts[0].data, m->config.cookies,
                        reinterpret_cast<const char*>(m->fields), m->fields[0].value})
    EXPECT_TRUE(p > lo && p < hi);
  FreeVec(m);
}

class AddonFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    kvt::root();
    dir_ = kvt::tmpdir("upd");
    file_ = dir_ + "/Brimlox";
    char name[1024];
    ASSERT_TRUE(kvh_dos_amiga_name(file_.c_str(), name, sizeof name));
    amiga_ = name;
  }
  std::string read(const std::string& p) {
    std::string s;
    kvt::read_file(p, s);
    return s;
  }
  std::string dir_, file_, amiga_;
};

TEST_F(AddonFiles, NewProgramPromotedOnlyWhenWholeAndRecorded) {
  const std::string elf = std::string("\x7f" "ELF", 4) + std::string(8000, 'e');
  const std::string hunk = std::string("\0\0\x03\xf3", 4) + std::string(5000, 'h');
  struct Case {
    const char* what;
    std::string fresh;
    std::string record;  // "" none
    int want;            // js_promote's answer
  } cases[] = {
      {"good ELF", elf, hex(elf), 1},
      {"good hunk", hunk, hex(hunk) + "\n", 1},
      {"cut short", elf.substr(0, 4000), hex(elf.substr(0, 4000)), 0},
      {"unrecorded", elf, "", 0},
      {"other hash", elf, hex(hunk), 0},
      {"not a program", std::string(6000, 't'), hex(std::string(6000, 't')), 0},
  };
  for (const Case& c : cases) {
    kvt::write_file(file_, "old program");
    kvt::write_file(file_ + ".new", c.fresh);
    unlink((file_ + ".new.sha256").c_str());
    if (!c.record.empty()) kvt::write_file(file_ + ".new.sha256", c.record);
    EXPECT_EQ(js_promote(amiga_.c_str()), c.want) << c.what;
    EXPECT_EQ(read(file_), c.want == 1 ? c.fresh : "old program") << c.what;
    struct stat st;
    EXPECT_NE(stat((file_ + ".new").c_str(), &st), 0) << c.what << ": the .new stays";
    EXPECT_NE(stat((file_ + ".old").c_str(), &st), 0) << c.what << ": the .old stays";
    EXPECT_NE(stat((file_ + ".new.sha256").c_str(), &st), 0) << c.what;
  }
  EXPECT_EQ(js_promote(amiga_.c_str()), -1);
}

// ---- Against the real add-on program ------------------------------------------------------------------------

std::string g_status_seen;
void rec_status(Browser*, const char* text) { g_status_seen += std::string(text) + "\n"; }

class AddonProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    gov_init(nullptr);
    mkdir((progdir() + "/Plugins").c_str(), 0755);
    // The build's program and the host libraries it loads, where the browser looks for them.
    symlink((std::string(KV_PROGDIR) + "/Libs").c_str(), (progdir() + "/Libs").c_str());
  }
  void SetUp() override {
    plug_reset();
    ASSERT_EQ(br_init(&br, 1), 1);
    lang_set("pl");
    br.hooks.set_status = rec_status;
    js_hooks_install(&br);
    br.metrics.view_w = 640;
    g_status_seen.clear();
    js_hung = 0;
    js_started = 0;
  }
  void TearDown() override {
    js_stop();
    br_shutdown(&br);
    unlink((progdir() + "/Plugins/Brimlox").c_str());
  }
  static void install() {
    unlink((progdir() + "/Plugins/Brimlox").c_str());
    ASSERT_EQ(symlink((std::string(KV_PROGDIR) + "/Plugins/Brimlox").c_str(), (progdir() + "/Plugins/Brimlox").c_str()),
              0);
  }
};

TEST_F(AddonProgram, MissingProgramSaysSoAndPageStaysWithoutScripts) {
  JsResult res;
  JsSession* s = nullptr;
  const char page[] = "<p>x</p><script>document.body.innerHTML='<p>ran</p>'</script>";
  EXPECT_EQ(js_exec_amiga(&br, page, strlen(page), "http://h/", nullptr, 0, &res, &s), 0);
  // The shell's own status line says it.
  const std::string line = status_msg;
  EXPECT_NE(line.find("JavaScript: brak programu"), std::string::npos) << line;
  EXPECT_NE(line.find("Plugins/Brimlox"), std::string::npos) << line;
  EXPECT_EQ(js_started, 0);
}

TEST_F(AddonProgram, RunsThePageEventsCloseAndQuit) {
  install();
  const char page[] =
      "<p id=t>x</p><button id=b onclick=\"document.getElementById('t').textContent='clicked'\">b</button>"
      "<script>document.getElementById('t').textContent='ran';</script>";
  JsResult res;
  memset(&res, 0, sizeof res);
  JsSession* s = nullptr;
  ASSERT_EQ(js_exec_amiga(&br, page, strlen(page), "http://h/", nullptr, 0, &res, &s), 1) << g_status_seen;
  EXPECT_EQ(js_started, 1);
  ASSERT_NE(res.html, nullptr);
  EXPECT_NE(std::string(res.html).find(">ran<"), std::string::npos) << res.html;
  EXPECT_NE(s, nullptr);
  js_free_amiga(&br, &res);
  EXPECT_EQ(res.html, nullptr);
  // The add-on runs at priority -1.
  Forbid();
  struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(JS_PORT_NAME));
  const int pri = p && p->mp_SigTask ? static_cast<struct Task*>(p->mp_SigTask)->tc_Node.ln_Pri : 99;
  Permit();
  EXPECT_EQ(pri, -1);
  // A second page reuses the running add-on.
  JsResult r2;
  JsSession* s2 = nullptr;
  ASSERT_EQ(js_exec_amiga(&br, page, strlen(page), "http://h/2", nullptr, 0, &r2, &s2), 1);
  js_free_amiga(&br, &r2);
  js_close_amiga(&br, s);
  js_close_amiga(&br, s2);
  js_stop();
  EXPECT_EQ(js_started, 0);
  Forbid();
  EXPECT_EQ(FindPort(reinterpret_cast<CONST_STRPTR>(JS_PORT_NAME)), nullptr);
  Permit();
}

}  // namespace
