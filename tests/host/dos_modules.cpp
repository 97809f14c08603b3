// Commands naming a program module start it on a process of this machine: "Run >NIL: <NIL: "path"" in the
// background, the plain command waiting for its return code.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <string>
#include <unistd.h>

#include "host/src/dos_internal.h"
#include "host/src/internal.h"
#include "pelvaron/pelvaron.h"
#include "support/kvtest.h"

namespace {

struct MsgPort* find_port(const char* name) {
  Forbid();
  struct MsgPort* p = FindPort(name);
  Permit();
  return p;
}

// Up to 60 s: a loaded machine loads the module copy slowly.
struct MsgPort* await_port(const char* name, bool want) {
  for (int i = 0; i < 6000; i++) {
    struct MsgPort* p = find_port(name);
    if ((p != nullptr) == want) return p;
    kvh_wait_fds(0, nullptr, 0, 10000, nullptr);
  }
  return find_port(name);
}

TEST(DosModules, RunStartsTheModuleInTheBackground) {
  kvt::root();
  const std::string host = std::string(KV_PROGDIR) + "/Plugins/Pelvaron";
  if (access(host.c_str(), R_OK) != 0) GTEST_SKIP() << "Pelvaron is not built";
  char name[4096];
  ASSERT_TRUE(kvh_dos_amiga_name(host.c_str(), name, sizeof name));  // the program's full name, as NameFromLock gives
  ASSERT_EQ(find_port(RADIO_PORT_NAME), nullptr);

  // The browser's way: NIL: streams, background, a stack asked for.
  BPTR in = Open("NIL:", MODE_OLDFILE), out = Open("NIL:", MODE_NEWFILE);
  struct TagItem tags[] = {{SYS_Input, in}, {SYS_Output, out}, {SYS_Asynch, TRUE}, {NP_StackSize, 65536},
                           {TAG_DONE, 0}};
  const std::string run = std::string("Run >NIL: <NIL: \"") + name + "\"";
  ASSERT_EQ(SystemTagList(run.c_str(), tags), 0);
  struct MsgPort* port = await_port(RADIO_PORT_NAME, true);
  ASSERT_NE(port, nullptr);
  EXPECT_STREQ(static_cast<struct Task*>(port->mp_SigTask)->tc_Node.ln_Name, "Pelvaron");

  // Started in the foreground, a second copy refuses and its return code comes back.
  const std::string fg = std::string("\"") + name + "\"";
  EXPECT_EQ(SystemTagList(fg.c_str(), nullptr), 5);
  EXPECT_EQ(find_port(RADIO_PORT_NAME), port);

  RadioRequest* rq = static_cast<RadioRequest*>(AllocVec(sizeof(RadioRequest), MEMF_PUBLIC | MEMF_CLEAR));
  ASSERT_NE(rq, nullptr);
  struct MsgPort* reply = CreateMsgPort();
  rq->msg.mn_Node.ln_Type = NT_MESSAGE;
  rq->msg.mn_ReplyPort = reply;
  rq->msg.mn_Length = sizeof *rq;
  rq->command = RADIO_CMD_QUIT;
  Forbid();
  struct MsgPort* p = FindPort(RADIO_PORT_NAME);
  if (p) PutMsg(p, &rq->msg);
  Permit();
  ASSERT_NE(p, nullptr);
  WaitPort(reply);
  GetMsg(reply);
  DeleteMsgPort(reply);
  FreeVec(rq);
  EXPECT_EQ(await_port(RADIO_PORT_NAME, false), nullptr);
}

}  // namespace
