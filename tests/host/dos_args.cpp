// ReadArgs templates (the browser's own and the required/multiple forms), and environment variables.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/kvtest.h"

namespace {

// The parsed array as text: "NAME=value", "NAME=[a|b]", "NAME=#n", "NAME" for a switch; unset items left out.
std::string show(const char* tmpl, const IPTR* a, int count) {
  std::string out, t = tmpl;
  size_t p = 0;
  for (int i = 0; i < count; i++) {
    size_t q = t.find(',', p);
    if (q == std::string::npos) q = t.size();
    const std::string item = t.substr(p, q - p);
    p = q + 1;
    const std::string name = item.substr(0, item.find_first_of("/="));
    if (!a[i]) continue;
    if (!out.empty()) out += ' ';
    out += name;
    const bool m = item.find("/M") != std::string::npos, n = item.find("/N") != std::string::npos;
    if (item.find("/S") != std::string::npos) continue;
    out += '=';
    if (m) {
      out += '[';
      for (STRPTR* s = reinterpret_cast<STRPTR*>(a[i]); *s; s++) out += std::string(*s) + (s[1] ? "|" : "");
      out += ']';
    } else if (n) {
      out += "#" + std::to_string(*reinterpret_cast<LONG*>(a[i]));
    } else {
      out += reinterpret_cast<const char*>(a[i]);
    }
  }
  return out;
}

// "!<error>" when parsing fails.
std::string parse(const char* tmpl, int count, const std::string& line) {
  IPTR a[16] = {};
  struct RDArgs* rd = static_cast<struct RDArgs*>(AllocDosObject(DOS_RDARGS, nullptr));
  std::string buf = line + "\n";
  rd->RDA_Source.CS_Buffer = buf.data();
  rd->RDA_Source.CS_Length = LONG(buf.size());
  rd->RDA_Flags = RDAF_NOPROMPT;
  std::string r;
  if (ReadArgs(tmpl, a, rd)) {
    r = show(tmpl, a, count);
    FreeArgs(rd);
  } else {
    r = "!" + std::to_string(IoErr());
  }
  FreeDosObject(DOS_RDARGS, rd);
  return r;
}

constexpr const char* kBrowser = "URL/M,LATIN2/S,FONT/K,SIZE/N,NOCSS/S,NOIMG/S,DEBUG/S,SCREENMODE/S,SAFEMODE/S";

TEST(DosArgs, BrowserTemplate) {
  struct Case {
    const char* line;
    const char* want;
  } cases[] = {
      {"", ""},
      {"http://a.pl/", "URL=[http://a.pl/]"},
      {"a.pl b.pl   c.pl", "URL=[a.pl|b.pl|c.pl]"},
      {"\"Work:My Pages/x.html\" b", "URL=[Work:My Pages/x.html|b]"},
      {"FONT=topaz.font SIZE=11", "FONT=topaz.font SIZE=#11"},
      {"font topaz.font size 11", "FONT=topaz.font SIZE=#11"},  // keywords in any case, value after a blank
      {"FONT=\"My Font\" url=http://x/?a=b", "URL=[http://x/?a=b] FONT=My Font"},
      {"http://x/?size=3", "URL=[http://x/?size=3]"},  // not a keyword: the word stays whole
      {"\"FONT\" x", "URL=[FONT|x]"},                    // a quoted keyword is a plain word
      {"\"say *\"hi*\" ** *N\"", "URL=[say \"hi\" * \n]"},
      {"a*\"b", "URL=[a*\"b]"},  // the star escapes only inside quotes
      {"SAFEMODE debug LATIN2 screenmode NOIMG nocss",
       "LATIN2 NOCSS NOIMG DEBUG SCREENMODE SAFEMODE"},
      {"SIZE -5 u", "URL=[u] SIZE=#-5"},
      {"NOCSS=1", "URL=[NOCSS=1]"},  // a switch takes no value
      {"a;b $(id) `id` |x", "URL=[a;b|$(id)|`id`||x]"},
      {"SIZE=abc", "!115"},      // ERROR_BAD_NUMBER
      {"SIZE 99999999999", "!115"},
      {"FONT", "!117"},          // ERROR_KEY_NEEDS_ARG
      {"FONT= x", "!117"},
      {"\"open", "!119"},        // ERROR_UNMATCHED_QUOTES
  };
  for (const Case& c : cases) EXPECT_EQ(parse(kBrowser, 9, c.line), c.want) << c.line;
}

TEST(DosArgs, RequiredMultipleAndRestOfLine) {
  struct Case {
    const char* tmpl;
    int count;
    const char* line;
    const char* want;
  } cases[] = {
      {"FROM/M/A,TO/A", 2, "a b c", "FROM=[a|b] TO=c"},  // a required item after /M takes its last word
      {"FROM/M/A,TO/A", 2, "a", "!116"},                 // ERROR_REQUIRED_ARG_MISSING
      {"FROM/M/A,TO/A", 2, "", "!116"},
      {"NAME/A,COUNT/N", 2, "x 3", "NAME=x COUNT=#3"},
      {"NAME/A,COUNT/N", 2, "x 3 4", "!118"},  // ERROR_TOO_MANY_ARGS
      {"NAME/A,COUNT/N", 2, "COUNT=2", "!116"},
      {"NAME/A/K", 2, "x", "!118"},            // a /K item is never filled by position
      {"N=NAME/K", 1, "n=x", "N=x"},           // aliases
      {"N=NAME/K", 1, "NAME x", "N=x"},
      {"CMD/A,ARGS/F", 2, "run >NIL: \"a b\"  c ", "CMD=run ARGS=>NIL: \"a b\"  c"},
      {"A/Q", 1, "x", "!114"},  // ERROR_BAD_TEMPLATE
      {"A,,B", 2, "x", "!114"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.tmpl, c.count, c.line), c.want) << c.tmpl << " / " << c.line;

  // A multiple number item gives a list of pointers to numbers.
  IPTR a[1] = {};
  struct RDArgs* rd = static_cast<struct RDArgs*>(AllocDosObject(DOS_RDARGS, nullptr));
  char line[] = "1 -2 30\n";
  rd->RDA_Source.CS_Buffer = line;
  rd->RDA_Source.CS_Length = LONG(strlen(line));
  ASSERT_TRUE(ReadArgs("NUMS/M/N", a, rd));
  LONG** nums = reinterpret_cast<LONG**>(a[0]);
  ASSERT_TRUE(nums[0] && nums[1] && nums[2]);
  EXPECT_EQ(*nums[0], 1);
  EXPECT_EQ(*nums[1], -2);
  EXPECT_EQ(*nums[2], 30);
  EXPECT_EQ(nums[3], nullptr);
  FreeArgs(rd);
  FreeDosObject(DOS_RDARGS, rd);
  EXPECT_EQ(FindArg(kBrowser, "size"), 3);
  EXPECT_EQ(FindArg(kBrowser, "nothing"), -1);
}

TEST(DosArgs, ProcessArgumentsDefaultsAndPrompt) {
  kvt::root();
  struct Process* pr = reinterpret_cast<struct Process*>(FindTask(nullptr));
  STRPTR saved = pr->pr_Arguments;

  // The process's own argument line; items not given keep the caller's defaults.
  char line[] = "SIZE 12 \"http://a b/\"\n";
  pr->pr_Arguments = line;
  IPTR a[9] = {};
  const char* dflt = "helvetica.font";
  a[2] = reinterpret_cast<IPTR>(dflt);
  struct RDArgs* rd = ReadArgs(kBrowser, a, nullptr);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(show(kBrowser, a, 9), "URL=[http://a b/] FONT=helvetica.font SIZE=#12");
  FreeArgs(rd);

  // "?" shows the template and reads the line anew from the input.
  BPTR in = Open("RAM:args-in", MODE_NEWFILE);
  Write(in, "NOCSS x\n", 8);
  Seek(in, 0, OFFSET_BEGINNING);
  BPTR out = Open("RAM:args-out", MODE_NEWFILE);
  BPTR oi = SelectInput(in), oo = SelectOutput(out);
  char q[] = "?\n";
  pr->pr_Arguments = q;
  IPTR b[9] = {};
  rd = ReadArgs(kBrowser, b, nullptr);
  SelectInput(oi);
  SelectOutput(oo);
  ASSERT_NE(rd, nullptr);
  EXPECT_EQ(show(kBrowser, b, 9), "URL=[x] NOCSS");
  FreeArgs(rd);
  Close(in);
  Seek(out, 0, OFFSET_BEGINNING);
  char shown[200] = {};
  Read(out, shown, sizeof shown - 1);
  Close(out);
  EXPECT_EQ(std::string(shown), std::string(kBrowser) + ": ");
  pr->pr_Arguments = saved;
}

TEST(DosArgs, VariablesLocalAndGlobal) {
  kvt::root();
  char buf[64];
  EXPECT_EQ(GetVar("KVDosTestVar", buf, sizeof buf, 0), -1);
  EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND);

  ASSERT_TRUE(SetVar("KVDosTestVar", "global\nsecond line", -1, GVF_GLOBAL_ONLY | GVF_SAVE_VAR));
  std::string file;
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/ENV/KVDosTestVar", file));
  EXPECT_EQ(file, "global\nsecond line");
  ASSERT_TRUE(kvt::read_file(kvt::root() + "/ENVARC/KVDosTestVar", file));
  EXPECT_EQ(GetVar("kvdostestvar", buf, sizeof buf, 0), 6);  // a text variable ends at its first line
  EXPECT_STREQ(buf, "global");
  EXPECT_EQ(GetVar("KVDosTestVar", buf, sizeof buf, GVF_BINARY_VAR), 18);
  EXPECT_EQ(GetVar("KVDosTestVar", buf, 4, 0), 3);  // cut to the buffer
  EXPECT_STREQ(buf, "glo");
  EXPECT_EQ(IoErr(), 6);                             // with the whole length in IoErr

  // A local variable hides the global one unless only global ones are asked for.
  ASSERT_TRUE(SetVar("KVDosTestVar", "local", -1, 0));
  EXPECT_EQ(GetVar("KVDosTestVar", buf, sizeof buf, 0), 5);
  EXPECT_STREQ(buf, "local");
  EXPECT_EQ(GetVar("KVDosTestVar", buf, sizeof buf, GVF_GLOBAL_ONLY), 6);
  EXPECT_TRUE(DeleteVar("KVDosTestVar", GVF_LOCAL_ONLY));
  EXPECT_TRUE(DeleteVar("KVDosTestVar", GVF_GLOBAL_ONLY));
  EXPECT_EQ(GetVar("KVDosTestVar", buf, sizeof buf, 0), -1);

  // A folder of ENV: holds "Dir/Name" variables; names never leave ENV:.
  ASSERT_TRUE(SetVar("Korvane/Test", "1", -1, GVF_GLOBAL_ONLY));
  EXPECT_EQ(GetVar("Korvane/Test", buf, sizeof buf, GVF_GLOBAL_ONLY), 1);
  EXPECT_FALSE(SetVar("../escape", "x", -1, GVF_GLOBAL_ONLY));
  EXPECT_FALSE(SetVar("SYS:escape", "x", -1, GVF_GLOBAL_ONLY));
}

TEST(DosVars, GlobalVariablesSetByManyTasksAtOnce) {
  std::atomic<int> fails{0};
  std::vector<std::string> values;
  for (int t = 0; t < 4; t++) values.emplace_back(size_t(10 + t * 50), char('a' + t));
  std::vector<std::thread> tasks;
  for (int t = 0; t < 4; t++)
    tasks.emplace_back([&, t] {
      for (int i = 0; i < 100; i++)
        if (!SetVar("Race", values[size_t(t)].c_str(), -1, GVF_GLOBAL_ONLY)) fails++;
    });
  for (std::thread& t : tasks) t.join();
  EXPECT_EQ(fails.load(), 0);
  char buf[256];
  ASSERT_GT(GetVar("Race", buf, sizeof buf, GVF_GLOBAL_ONLY), 0);
  bool whole = false;
  for (const std::string& v : values) whole = whole || v == buf;
  EXPECT_TRUE(whole) << buf;
}

}  // namespace
