// SystemTagList: host programs with redirections and quoting, Run and Execute in the background, Wait on the
// one clock, and no host shell anywhere.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <chrono>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "host/src/internal.h"
#include "support/kvtest.h"

namespace {

// Waits of the interpreter must follow the virtual clock like every other wait.
const int g_virtual = (kvh_clock_set_virtual(1), 0);

class DosShell : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    (void)g_virtual;
    mkdir((kvt::root() + "/Work").c_str(), 0755);
  }
  static std::string file(const char* name) {
    std::string s;
    return kvt::read_file(kvt::root() + "/Work/" + name, s) ? s : std::string("<none>");
  }
};

TEST_F(DosShell, HostProgramWithRedirectionAndQuoting) {
  ASSERT_TRUE(kvt::have("echo") && kvt::have("cat"));
  EXPECT_EQ(SystemTagList("echo >Work:out.txt \"say *\"hi*\" **\" plain", nullptr), 0);
  EXPECT_EQ(file("out.txt"), "say \"hi\" * plain\n");
  EXPECT_EQ(SystemTagList("echo >>Work:out.txt more", nullptr), 0);
  EXPECT_EQ(file("out.txt"), "say \"hi\" * plain\nmore\n");
  // Input redirection, and a volume path as an argument reaches the host program as its host path.
  EXPECT_EQ(SystemTagList("cat <Work:out.txt >Work:copy1.txt", nullptr), 0);
  EXPECT_EQ(file("copy1.txt"), file("out.txt"));
  EXPECT_EQ(SystemTagList("cat >Work:copy2.txt work:OUT.txt", nullptr), 0);
  EXPECT_EQ(file("copy2.txt"), file("out.txt"));

  // The output handle of the tags.
  BPTR out = Open("Work:tagged.txt", MODE_NEWFILE);
  struct TagItem tags[] = {{SYS_Output, out}, {TAG_DONE, 0}};
  EXPECT_EQ(SystemTagList("echo tagged", tags), 0);
  Close(out);
  EXPECT_EQ(file("tagged.txt"), "tagged\n");

  // The program's exit code is the result.
  ASSERT_TRUE(kvt::have("false"));
  EXPECT_EQ(SystemTagList("false", nullptr), 1);
}

TEST_F(DosShell, NeverAShell) {
  EXPECT_EQ(SystemTagList("echo >Work:lit.txt $(id) ; exit 3 && false | x `id` *\"", nullptr), 0);
  EXPECT_EQ(file("lit.txt"), "$(id) ; exit 3 && false | x `id` *\"\n");
  EXPECT_EQ(SystemTagList("echo >Work:lit2.txt a;touch b", nullptr), 0);
  EXPECT_EQ(file("lit2.txt"), "a;touch b\n");
  // A line a host shell would run as two commands is one unknown command here.
  EXPECT_EQ(SystemTagList("true;echo >Work:pwned x", nullptr), -1);
  EXPECT_EQ(file("pwned"), "<none>");
}

TEST_F(DosShell, NothingStartedGivesMinusOne) {
  const char* lines[] = {
      "no-such-command-kv",  "Run >NIL: <NIL: \"Work:no such program\"", "Execute Work:no-such-script",
      "",                    "Run",                                       "echo \"unterminated",
      "cat <Work:missing-input",
  };
  for (const char* l : lines) EXPECT_EQ(SystemTagList(l, nullptr), -1) << l;
  // A file that is neither a program module nor executable starts nothing either.
  kvt::write_file(kvt::root() + "/Work/plain.txt", "text");
  EXPECT_EQ(SystemTagList("Work:plain.txt", nullptr), -1);
}

TEST_F(DosShell, RunReturnsAtOnce) {
  ASSERT_TRUE(kvt::have("sleep"));
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(SystemTagList("Run >NIL: <NIL: sleep 10", nullptr), 0);
  // The browser's way: NIL: streams handed over with SYS_Asynch.
  BPTR in = Open("NIL:", MODE_OLDFILE), out = Open("NIL:", MODE_NEWFILE);
  struct TagItem tags[] = {{SYS_Input, in}, {SYS_Output, out}, {SYS_Asynch, TRUE}, {NP_StackSize, 65536},
                           {TAG_DONE, 0}};
  EXPECT_EQ(SystemTagList("sleep 10", tags), 0);
  EXPECT_EQ(Write(out, "x", 1), -1);  // the started command took them
  // Far below the sleeps, with room for a loaded machine's slow starts.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(8));
}

TEST_F(DosShell, ScriptInTheBackgroundWaitsOnTheVirtualClock) {
  BPTR s = Open("T:kv_script", MODE_NEWFILE);
  const char* text = "; a comment\nWait 60\nRun >Work:late.txt echo done\n";
  Write(s, text, LONG(strlen(text)));
  Close(s);
  struct DateStamp d0, d1;
  DateStamp(&d0);
  const auto t0 = std::chrono::steady_clock::now();
  BPTR in = Open("NIL:", MODE_OLDFILE), out = Open("NIL:", MODE_NEWFILE);
  EXPECT_EQ(SystemTags("Execute T:kv_script", SYS_Input, in, SYS_Output, out, SYS_Asynch, TRUE, TAG_DONE), 0);
  EXPECT_EQ(file("late.txt"), "<none>");
  Delay(50 * 90);  // the script's minute passes while both tasks wait
  // The echo it ran is a host process in real time.
  for (int i = 0; i < 3000 && file("late.txt") != "done\n"; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(file("late.txt"), "done\n");
  DateStamp(&d1);
  const int64_t passed = (d1.ds_Days - d0.ds_Days) * 86400 + (d1.ds_Minute - d0.ds_Minute) * 60 +
                         (d1.ds_Tick - d0.ds_Tick) / 50;
  EXPECT_GE(passed, 90);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

TEST_F(DosShell, ScriptStopsAtAFailure) {
  BPTR s = Open("T:kv_fail", MODE_NEWFILE);
  const char* text = "echo >Work:s1.txt one\nno-such-command-kv\necho >Work:s2.txt two\n";
  Write(s, text, LONG(strlen(text)));
  Close(s);
  BPTR out = Open("Work:script-out.txt", MODE_NEWFILE);
  struct TagItem tags[] = {{SYS_Output, out}, {TAG_DONE, 0}};
  EXPECT_EQ(SystemTagList("Execute T:kv_fail", tags), RETURN_FAIL);
  Close(out);
  EXPECT_EQ(file("s1.txt"), "one\n");
  EXPECT_EQ(file("s2.txt"), "<none>");
  EXPECT_EQ(file("script-out.txt"), "no-such-command-kv: Unknown command\n");
}

// A restart script: the program that starts it ends at once, the script's wait and command still happen.
void start_restart_script_and_exit() {
  BPTR s = Open("T:kv_restart", MODE_NEWFILE);
  const char* text = "Wait 3\necho >Work:after-exit.txt done\n";
  Write(s, text, LONG(strlen(text)));
  Close(s);
  BPTR in = Open("NIL:", MODE_OLDFILE);
  BPTR out = Open("NIL:", MODE_NEWFILE);
  const LONG rc = SystemTags("Execute T:kv_restart", SYS_Input, in, SYS_Output, out, SYS_Asynch, TRUE, TAG_DONE);
  exit(rc == 0 ? 0 : 1);
}

TEST(DosShellExit, BackgroundScriptOutlivesTheProgramsEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* env = getenv("KVHOST_ROOT");  // the re-run child keeps its parent's root
  const std::string root = env ? std::string(env) : kvt::root();
  mkdir((root + "/Work").c_str(), 0755);
  unlink((root + "/Work/after-exit.txt").c_str());
  EXPECT_EXIT(start_restart_script_and_exit(), ::testing::ExitedWithCode(0), "");
  std::string got;
  EXPECT_TRUE(kvt::read_file(root + "/Work/after-exit.txt", got));
  EXPECT_EQ(got, "done\n");
}

TEST_F(DosShell, InterpreterWordsAndCounts) {
  ASSERT_TRUE(kvt::have("printf"));
  // Each quoted word reaches the host program as one argument, an empty one included.
  EXPECT_EQ(SystemTagList("printf >Work:argv.txt %s| \"a b\" \"c*Nd\" \"\" \"*\"q*\"\" e", nullptr), 0);
  EXPECT_EQ(file("argv.txt"), "a b|c\nd||\"q\"|e|");
  // An executable file that is no program is never handed to a host shell.
  kvt::write_file(kvt::root() + "/Work/noshebang", "touch " + kvt::root() + "/Work/shell-ran\n");
  chmod((kvt::root() + "/Work/noshebang").c_str(), 0755);
  EXPECT_EQ(SystemTagList("Work:noshebang", nullptr), -1);
  struct stat st;
  EXPECT_NE(stat((kvt::root() + "/Work/shell-ran").c_str(), &st), 0);
  // A count too large for any clock is a bad number, not a wait that wraps around.
  for (const char* l : {"Wait 9223372036854775807", "Wait 99999999999999 MINS", "Wait 153722867280913 MINS"}) {
    EXPECT_EQ(SystemTagList(l, nullptr), RETURN_ERROR) << l;
    EXPECT_EQ(IoErr(), ERROR_BAD_NUMBER) << l;
  }
}

}  // namespace
