// The companions as program modules: one instance each, a quit ends it, the next start begins afresh.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "addon/js_plugin_amiga.h"
#include "host/src/dos_internal.h"
#include "host/src/internal.h"
#include "pelvaron/pelvaron.h"
#include "support/kvtest.h"

namespace {

// The companion programs these rows talk to: the real ones, or with KV_COMPANIONS=stand-ins the test stand-ins,
// installed under the programs' own names.
const bool kStandIns = getenv("KV_COMPANIONS") && strcmp(getenv("KV_COMPANIONS"), "stand-ins") == 0;

std::string companion(const char* name, const char* stand_in) {
  if (!kStandIns) return std::string(KV_PROGDIR) + "/Plugins/" + name;
  const std::string dir = kvt::root() + "/Stand-ins";
  mkdir(dir.c_str(), 0755);
  symlink((std::string(KV_PROGDIR) + "/Libs").c_str(), (dir + "/Libs").c_str());
  mkdir((dir + "/Plugins").c_str(), 0755);
  const std::string path = dir + "/Plugins/" + name;
  symlink((std::string(KV_BINARY_DIR) + "/fakes/" + stand_in).c_str(), path.c_str());
  return path;
}
const std::string kBrimlox = companion("Brimlox", "fake_addon");
const std::string kPelvaron = companion("Pelvaron", "fake_radio");

struct MsgPort* find_port(const char* name) {
  Forbid();
  struct MsgPort* p = FindPort(name);
  Permit();
  return p;
}

// Waits (up to 60 s: a loaded machine loads the module copies slowly) until the port is there (want) or gone
// (!want).
struct MsgPort* await_port(const char* name, bool want) {
  for (int i = 0; i < 6000; i++) {
    struct MsgPort* p = find_port(name);
    if ((p != nullptr) == want) return p;
    kvh_wait_fds(0, nullptr, 0, 10000, nullptr);
  }
  return find_port(name);
}

// Sends a request to a public port and waits for its reply.
bool exchange(const char* port_name, struct Message* m, UWORD len) {
  struct MsgPort* reply = CreateMsgPort();
  if (!reply) return false;
  m->mn_Node.ln_Type = NT_MESSAGE;
  m->mn_ReplyPort = reply;
  m->mn_Length = len;
  Forbid();
  struct MsgPort* p = FindPort(port_name);
  if (p) PutMsg(p, m);
  Permit();
  if (p) {
    WaitPort(reply);
    GetMsg(reply);
  }
  DeleteMsgPort(reply);
  return p != nullptr;
}

// Starts a command line the way the browser starts its companions: asynchronously, on NIL: streams.
LONG run_async(const std::string& line) {
  BPTR in = Open("NIL:", MODE_OLDFILE), out = Open("NIL:", MODE_NEWFILE);
  if (!in || !out) return -1;
  const LONG r = SystemTags(line.c_str(), SYS_Input, in, SYS_Output, out, SYS_Asynch, TRUE, NP_StackSize, 65536);
  if (r == -1) {
    Close(in);
    Close(out);
  }
  return r;
}

// Processes named Brimlox that have started and not yet ended, seen through the process hooks.
std::atomic<int> g_brimlox{0};
void (*g_prev_init)(struct Process*, struct Process*);
void (*g_prev_exit)(struct Process*);

bool is_brimlox(struct Process* pr) { return strcmp(pr->pr_Task.tc_Node.ln_Name, "Brimlox") == 0; }

void count_init(struct Process* child, struct Process* parent) {
  if (is_brimlox(child)) g_brimlox++;
  if (g_prev_init) g_prev_init(child, parent);
}

void count_exit(struct Process* pr) {
  if (is_brimlox(pr)) g_brimlox--;
  if (g_prev_exit) g_prev_exit(pr);
}

bool await_brimlox(int n) {
  for (int i = 0; i < 6000 && g_brimlox.load() != n; i++) kvh_wait_fds(0, nullptr, 0, 10000, nullptr);
  return g_brimlox.load() == n;
}

class Programs : public ::testing::Test {
 protected:
  void SetUp() override { kvt::root(); }
};

TEST_F(Programs, OnlyModulesWithTheEntryAreModules) {
  EXPECT_TRUE(kvh_is_module(kBrimlox.c_str()));
  EXPECT_TRUE(kvh_is_module(kPelvaron.c_str()));
  EXPECT_FALSE(kvh_is_module((std::string(KV_PROGDIR) + "/Korvane").c_str()));
  EXPECT_FALSE(kvh_is_module((std::string(KV_PROGDIR) + "/Libs/libkvhost.so").c_str()));
  EXPECT_FALSE(kvh_is_module((std::string(KV_PROGDIR) + "/nothing").c_str()));
  LONG rc = 99;
  EXPECT_EQ(kvh_module_start((std::string(KV_PROGDIR) + "/Korvane").c_str(), "", 0, 0, 0, 0, &rc), -1);
  EXPECT_EQ(rc, 99);
}

TEST_F(Programs, RunOfBrimloxStartsOnceQuitsAndStartsAfresh) {
  ASSERT_EQ(find_port(JS_PORT_NAME), nullptr);
  g_prev_init = kvh_process_init_hook;
  g_prev_exit = kvh_process_exit_hook;
  kvh_process_init_hook = count_init;
  kvh_process_exit_hook = count_exit;
  char name[4096];
  ASSERT_TRUE(kvh_dos_amiga_name(kBrimlox.c_str(), name, sizeof name));
  const std::string run = std::string("Run >NIL: <NIL: \"") + name + "\"";
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(run_async(run), 0);
    struct MsgPort* first = await_port(JS_PORT_NAME, true);
    ASSERT_NE(first, nullptr);
    struct Task* owner = static_cast<struct Task*>(first->mp_SigTask);
    EXPECT_STREQ(owner->tc_Node.ln_Name, "Brimlox");
    EXPECT_GE(IPTR(owner->tc_SPUpper) - IPTR(owner->tc_SPLower), IPTR(2) << 20);

    // A second start ends at once with 0 and leaves the first alone.
    ASSERT_EQ(run_async(run), 0);
    EXPECT_EQ(SystemTags((std::string("\"") + name + "\"").c_str(), TAG_DONE), 0);
    LONG rc = -1;
    ASSERT_EQ(kvh_module_start(kBrimlox.c_str(), "", 0, 0, 0, 0, &rc), 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(find_port(JS_PORT_NAME), first);
    // The second start in the background must have found the first before it quits, or it would take over.
    ASSERT_TRUE(await_brimlox(1));

    JsRequest* rq = static_cast<JsRequest*>(AllocVec(sizeof(JsRequest), MEMF_PUBLIC | MEMF_CLEAR));
    ASSERT_NE(rq, nullptr);
    rq->command = JS_CMD_CLOSE;
    ASSERT_TRUE(exchange(JS_PORT_NAME, &rq->msg, sizeof *rq));
    EXPECT_EQ(rq->ok, 1);
    memset(rq, 0, sizeof *rq);
    rq->command = JS_CMD_QUIT;
    ASSERT_TRUE(exchange(JS_PORT_NAME, &rq->msg, sizeof *rq));
    EXPECT_EQ(rq->ok, 1);
    FreeVec(rq);
    EXPECT_EQ(await_port(JS_PORT_NAME, false), nullptr);
    EXPECT_TRUE(await_brimlox(0));
  }
  kvh_process_init_hook = g_prev_init;
  kvh_process_exit_hook = g_prev_exit;
}

TEST_F(Programs, PelvaronRefusesASecondStartAndAnswersWithItsStatus) {
  ASSERT_EQ(kvh_module_start(kPelvaron.c_str(), "", 0, 0, 0, 1, nullptr), 0);
  ASSERT_NE(await_port(RADIO_PORT_NAME, true), nullptr);
  LONG rc = -1;
  ASSERT_EQ(kvh_module_start(kPelvaron.c_str(), "", 0, 0, 0, 0, &rc), 0);
  EXPECT_EQ(rc, 5);

  RadioRequest* rq = static_cast<RadioRequest*>(AllocVec(sizeof(RadioRequest), MEMF_PUBLIC | MEMF_CLEAR));
  ASSERT_NE(rq, nullptr);
  rq->command = RADIO_CMD_STATUS;
  ASSERT_TRUE(exchange(RADIO_PORT_NAME, &rq->msg, sizeof *rq));
  EXPECT_EQ(rq->status.state, RADIO_IDLE);
  EXPECT_STREQ(rq->status.url, "");
  // The volume is the real player's own (the stand-in keeps none).
  if (!kStandIns) {
    EXPECT_EQ(rq->status.volume, 80);
    for (auto [asked, got] : {std::pair{150, 100}, {-5, 0}, {42, 42}}) {
      rq->command = RADIO_CMD_VOLUME;
      rq->opts.volume = asked;
      ASSERT_TRUE(exchange(RADIO_PORT_NAME, &rq->msg, sizeof *rq));
      EXPECT_EQ(rq->status.volume, got) << asked;
    }
  }
  rq->command = RADIO_CMD_QUIT;
  ASSERT_TRUE(exchange(RADIO_PORT_NAME, &rq->msg, sizeof *rq));
  FreeVec(rq);
  EXPECT_EQ(await_port(RADIO_PORT_NAME, false), nullptr);
}

}  // namespace
