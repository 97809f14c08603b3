// dos files and paths on the host: volume mapping, open modes, locks, listing, renames, deletes and dates.
#include <gtest/gtest.h>
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstring>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>

#include "host/src/dos_internal.h"
#include "support/kvtest.h"

namespace {

// Checks the dos calls against the real directory tree under kvt::root(). Tests change objects
// through dos names and look at the result with host calls such as stat, or prepare a state with
// chmod or utimensat and read it back through dos. The helpers put and get go through dos, while
// exists asks the host directly. Work: and its Dir folder are made once for the suite and nothing
// is cleaned up between tests, so a file name written by one test must not clash with what another
// expects.
std::string R() { return kvt::root(); }

// The object need not exist: the mapping alone decides between a host path and "<fail>".
std::string host_of(const char* amiga) {
  char buf[4096];
  return kvh_dos_host_path(amiga, buf, sizeof buf) ? std::string(buf) : std::string("<fail>");
}

// Replaces what the file held before. A failed ASSERT leaves only this helper, not the test that
// called it.
void put(const char* amiga, const std::string& data) {
  BPTR fh = Open(amiga, MODE_NEWFILE);
  ASSERT_NE(fh, 0u) << amiga;
  ASSERT_EQ(Write(fh, data.data(), LONG(data.size())), LONG(data.size()));
  Close(fh);
}

std::string get(const char* amiga) {
  BPTR fh = Open(amiga, MODE_OLDFILE);
  if (!fh) return "<none>";
  std::string s;
  char buf[256];
  // Signed, because Read returns -1 on an error; both that and 0 at the end of the file stop the
  // loop.
  LONG k;
  while ((k = Read(fh, buf, sizeof buf)) > 0) s.append(buf, size_t(k));
  Close(fh);
  return s;
}

// Takes a path relative to the root and skips the dos name lookup, so letter case counts as it
// does on the host.
bool exists(const std::string& rel) {
  struct stat st;
  return stat((R() + "/" + rel).c_str(), &st) == 0;
}

// The zone a test asks for, and the one it was run in again afterwards, however the test ends.
struct ZoneFor {
  std::string old;
  // Tells an unset TZ from one set to an empty text, so that the destructor can bring back either
  // state.
  bool had;
  explicit ZoneFor(const char* tz) {
    const char* e = getenv("TZ");
    had = e != nullptr;
    // Copied before setenv, which may invalidate the pointer getenv gave.
    if (had) old = e;
    setenv("TZ", tz, 1);
    // localtime_r need not look at TZ by itself, so the new zone is loaded explicitly.
    tzset();
  }
  ~ZoneFor() {
    if (had)
      setenv("TZ", old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

class DosFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    R();
    // The results are not checked, as a folder that is already there serves as well. Parents have
    // to come before their children.
    mkdir((R() + "/Work").c_str(), 0755);
    mkdir((R() + "/Work/Dir").c_str(), 0755);
    mkdir((R() + "/Work/Dir/Sub").c_str(), 0755);
    kvt::write_file(R() + "/Work/Dir/MixedCase.txt", "m");
  }
};

TEST_F(DosFiles, PathMappingTable) {
  const std::string r = R();
  struct Case {
    const char* amiga;
    std::string host;
  } cases[] = {
      {"PROGDIR:Cache", r + "/Progdir/Cache"},
      {"progdir:", r + "/Progdir"},
      {"Work:Dir/a", r + "/Work/Dir/a"},
      {"WORK:dir/SUB", r + "/Work/Dir/Sub"},               // volume and names without regard to case
      {"Work:Dir/mixedcase.TXT", r + "/Work/Dir/MixedCase.txt"},
      {"Work:Dir/Sub/", r + "/Work/Dir/Sub"},              // a trailing slash names the directory
      {"Work:Dir/Sub//a", r + "/Work/Dir/a"},              // "/" after a name climbs to the parent
      {"Work:Dir/Sub///x", r + "/Work/x"},
      {"Work:Dir/Sub////x", "<fail>"},                     // above the volume's root
      {"Work:/", "<fail>"},
      {"ENV:Korvane.prefs", r + "/ENV/Korvane.prefs"},
      {"ENVARC:Korvane.prefs", r + "/ENVARC/Korvane.prefs"},
      {"T:Korvane_restart", r + "/RAM/T/Korvane_restart"},
      {"RAM:x", r + "/RAM/x"},
      {"SYS:Utilities/MultiView", r + "/SYS/Utilities/MultiView"},
      {"LIBS:x.library", r + "/SYS/Libs/x.library"},
      {"S:Startup-Sequence", r + "/SYS/S/Startup-Sequence"},
      {"NIL:", "/dev/null"},
      {"Nosuchvolume:x", "<fail>"},
      {"Work:Dir/../x", "<fail>"},                          // host link names never pass through
      {"Work:./x", "<fail>"},
  };
  // Most of the names mapped here need not exist. Where an object does exist, its own spelling
  // wins: "WORK:dir/SUB" gives Work/Dir/Sub.
  for (const Case& c : cases) EXPECT_EQ(host_of(c.amiga), c.host) << c.amiga;

  struct stat st;
  ASSERT_EQ(stat((r + "/RAM").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the temporary folder is private
}

TEST_F(DosFiles, RelativeNamesFollowTheCurrentDirectory) {
  BPTR dir = Lock("Work:Dir/Sub", SHARED_LOCK);
  ASSERT_NE(dir, 0u);
  // CurrentDir returns the lock that was current. It is put back before dir is unlocked, so the
  // process is not left with a released lock as its directory.
  BPTR old = CurrentDir(dir);
  EXPECT_EQ(host_of("file"), R() + "/Work/Dir/Sub/file");
  // One leading slash climbs one level, from Work:Dir/Sub to Work:Dir.
  EXPECT_EQ(host_of("/MixedCase.txt"), R() + "/Work/Dir/MixedCase.txt");
  EXPECT_EQ(host_of(":Dir"), R() + "/Work/Dir");  // the current volume's root
  char name[256];
  ASSERT_TRUE(NameFromLock(dir, name, sizeof name));
  EXPECT_STREQ(name, "Work:Dir/Sub");
  CurrentDir(old);
  UnLock(dir);

  BPTR pd = Lock("PROGDIR:", SHARED_LOCK);
  ASSERT_TRUE(NameFromLock(pd, name, sizeof name));
  EXPECT_STREQ(name, "Progdir:");  // a name valid in every program, unlike PROGDIR:
  // "Progdir:" takes 8 characters and a terminating zero, so 5 bytes cannot hold it and the call
  // fails instead of cutting the name.
  EXPECT_FALSE(NameFromLock(pd, name, 5));
  EXPECT_EQ(IoErr(), ERROR_LINE_TOO_LONG);
  UnLock(pd);
}

TEST_F(DosFiles, OpenModes) {
  put("Work:modes.txt", "hello world");
  // READWRITE opens without truncating, creates when missing.
  BPTR fh = Open("Work:modes.txt", MODE_READWRITE);
  ASSERT_NE(fh, 0u);
  // Seek returns the position before the move: 0 here although the file has 11 bytes, and 12 below
  // once "!" has been added.
  EXPECT_EQ(Seek(fh, 0, OFFSET_END), 0);
  EXPECT_EQ(Write(fh, "!", 1), 1);
  EXPECT_EQ(Seek(fh, 0, OFFSET_BEGINNING), 12);  // the old position
  char buf[32] = {};
  EXPECT_EQ(Read(fh, buf, sizeof buf), 12);
  EXPECT_EQ(Read(fh, buf, sizeof buf), 0);  // at the end
  EXPECT_EQ(Seek(fh, 1, OFFSET_END), -1);   // no seeking past the end
  EXPECT_EQ(IoErr(), ERROR_SEEK_ERROR);
  Close(fh);
  EXPECT_EQ(get("Work:modes.txt"), "hello world!");

  fh = Open("Work:created.txt", MODE_READWRITE);
  ASSERT_NE(fh, 0u);
  Close(fh);
  EXPECT_EQ(get("Work:created.txt"), "");

  // OLDFILE needs the file; NEWFILE truncates.
  EXPECT_EQ(Open("Work:missing.txt", MODE_OLDFILE), 0u);
  EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND);
  put("Work:modes.txt", "new");
  EXPECT_EQ(get("Work:modes.txt"), "new");
  // A folder can be locked but not opened as a file.
  EXPECT_EQ(Open("Work:Dir", MODE_OLDFILE), 0u);
  EXPECT_EQ(IoErr(), ERROR_OBJECT_WRONG_TYPE);

  // NIL: swallows writes and reads as empty.
  fh = Open("NIL:", MODE_NEWFILE);
  ASSERT_NE(fh, 0u);
  EXPECT_EQ(Write(fh, "abc", 3), 3);
  EXPECT_EQ(Read(fh, buf, 3), 0);
  Close(fh);

  // Lines and characters.
  put("Work:lines.txt", "one\ntwo\nlast");
  fh = Open("Work:lines.txt", MODE_OLDFILE);
  EXPECT_STREQ(FGets(fh, buf, sizeof buf), "one\n");
  EXPECT_EQ(FGetC(fh), 't');
  // -1 pushes back the character read last, here the 't', so the next FGets sees the whole line
  // "two\n".
  UnGetC(fh, -1);
  EXPECT_STREQ(FGets(fh, buf, sizeof buf), "two\n");
  EXPECT_EQ(Read(fh, buf, 2), 2);  // the read-ahead is given out first
  EXPECT_EQ(std::string(buf, 2), "la");
  // "last" is split between Read and FGets, which shows that both take from the same buffer. The
  // line has no newline, so FGets ends at the end of the file, and the next call gives nullptr.
  EXPECT_STREQ(FGets(fh, buf, sizeof buf), "st");
  EXPECT_EQ(FGets(fh, buf, sizeof buf), nullptr);
  Close(fh);
  EXPECT_EQ(Read(fh, buf, 1), -1);  // a closed handle
}

TEST_F(DosFiles, ExclusiveLocksConflict) {
  put("Work:locked.txt", "x");
  BPTR ex = Lock("Work:locked.txt", EXCLUSIVE_LOCK);
  ASSERT_NE(ex, 0u);
  EXPECT_EQ(Lock("Work:locked.txt", SHARED_LOCK), 0u);
  EXPECT_EQ(IoErr(), ERROR_OBJECT_IN_USE);
  // The lock holds the object, not a spelling of its name, so another case is refused too.
  EXPECT_EQ(Open("work:LOCKED.txt", MODE_OLDFILE), 0u);
  // An exclusive lock cannot be duplicated, since the copy would be a second holder.
  EXPECT_EQ(DupLock(ex), 0u);
  EXPECT_FALSE(DeleteFile("Work:locked.txt"));
  EXPECT_EQ(IoErr(), ERROR_OBJECT_IN_USE);
  UnLock(ex);

  BPTR a = Lock("Work:locked.txt", SHARED_LOCK);
  BPTR b = Lock("Work:locked.txt", SHARED_LOCK);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(Lock("Work:locked.txt", EXCLUSIVE_LOCK), 0u);
  // The refusal has to come before the file is truncated, which the next line checks by reading
  // "x" back.
  EXPECT_EQ(Open("Work:locked.txt", MODE_NEWFILE), 0u);  // a new file needs the object alone
  EXPECT_EQ(get("Work:locked.txt"), "x");                // and left it whole
  BPTR c = DupLock(a);
  EXPECT_NE(c, 0u);
  // 0 means that both locks refer to the same object.
  EXPECT_EQ(SameLock(a, c), 0);
  UnLock(a);
  UnLock(b);
  UnLock(c);
  UnLock(c);  // a stale lock is ignored
  // Succeeds only if all three shared locks are gone, so it also shows that the second UnLock of c
  // left the bookkeeping intact.
  BPTR e = Lock("Work:locked.txt", EXCLUSIVE_LOCK);
  EXPECT_NE(e, 0u);
  UnLock(e);
}

TEST_F(DosFiles, ExamineAndExNextList) {
  BPTR d = CreateDir("Work:List");
  ASSERT_NE(d, 0u);
  // CreateDir hands over a lock on the new folder, which the caller must release.
  UnLock(d);
  EXPECT_EQ(CreateDir("Work:List"), 0u);
  EXPECT_EQ(IoErr(), ERROR_OBJECT_EXISTS);
  put("Work:List/b.dat", "12345");
  put("Work:List/a.txt", "");
  UnLock(CreateDir("Work:List/Sub"));

  BPTR lock = Lock("Work:List", SHARED_LOCK);
  struct FileInfoBlock* fib = static_cast<struct FileInfoBlock*>(AllocDosObject(DOS_FIB, nullptr));
  ASSERT_NE(fib, nullptr);
  // Examine has to come before the first ExNext: it fills the block with the folder itself and
  // sets the starting point of the listing.
  ASSERT_TRUE(Examine(lock, fib));
  EXPECT_GT(fib->fib_DirEntryType, 0);
  EXPECT_STREQ(fib->fib_FileName, "List");
  std::string seen;
  // The sign of fib_DirEntryType tells files (negative) from folders (positive). After the last
  // entry ExNext returns false, and IoErr tells this normal end from a real error.
  while (ExNext(lock, fib)) {
    seen += std::string(fib->fib_FileName) + (fib->fib_DirEntryType < 0 ? ":f" : ":d") +
            std::to_string(fib->fib_Size) + " ";
  }
  EXPECT_EQ(IoErr(), ERROR_NO_MORE_ENTRIES);
  // The entries were made as b.dat, a.txt, Sub, so the expected order is not that of creation.
  EXPECT_EQ(seen, "Sub:d0 a.txt:f0 b.dat:f5 ");

  // The entry's date is its modification time in local time; protection mirrors the owner's rights.
  BPTR f = Lock("Work:List/b.dat", SHARED_LOCK);
  ASSERT_TRUE(Examine(f, fib));
  struct stat st;
  stat((R() + "/Work/List/b.dat").c_str(), &st);
  struct tm tm;
  localtime_r(&st.st_mtime, &tm);
  // Adding tm_gmtoff turns UTC seconds into local ones. 2922 is the number of days from 1970-01-01
  // to 1978-01-01, where dos dates begin: 8 * 365 plus the leap days of 1972 and 1976.
  const int64_t local = int64_t(st.st_mtime) + tm.tm_gmtoff - int64_t(2922) * 86400;
  EXPECT_EQ(fib->fib_Date.ds_Days, local / 86400);
  EXPECT_EQ(fib->fib_Date.ds_Minute, local % 86400 / 60);
  // There are 50 ticks to a second, and the division drops the fraction.
  EXPECT_EQ(fib->fib_Date.ds_Tick / 50, local % 60);
  // A set bit here denies the right, so zero means that the owner may read, write and delete.
  EXPECT_EQ(fib->fib_Protection & (FIBF_READ | FIBF_WRITE | FIBF_DELETE), 0);
  UnLock(f);

  // The volume's own folder is a root.
  BPTR root = Lock("Work:", SHARED_LOCK);
  ASSERT_TRUE(Examine(root, fib));
  EXPECT_EQ(fib->fib_DirEntryType, ST_ROOT);
  // A volume's root has no parent, so the result is 0 and there is no lock to release.
  EXPECT_EQ(ParentDir(root), 0u);
  UnLock(root);
  BPTR parent = ParentDir(lock);
  char name[128];
  ASSERT_TRUE(NameFromLock(parent, name, sizeof name));
  EXPECT_STREQ(name, "Work:");
  UnLock(parent);
  FreeDosObject(DOS_FIB, fib);
  UnLock(lock);
}

TEST_F(DosFiles, RenameNeverReplaces) {
  put("Work:r1.txt", "one");
  put("Work:r2.txt", "two");
  EXPECT_FALSE(Rename("Work:r1.txt", "Work:r2.txt"));
  EXPECT_EQ(IoErr(), ERROR_OBJECT_EXISTS);
  // Differs from the rename to R2.txt further down: here another object holds the name, so
  // ignoring case makes it a clash.
  EXPECT_FALSE(Rename("Work:r1.txt", "work:R2.TXT"));  // the same name in another case
  EXPECT_EQ(get("Work:r2.txt"), "two");
  EXPECT_TRUE(Rename("Work:r1.txt", "Work:Dir/r3.txt"));
  EXPECT_EQ(get("Work:Dir/r3.txt"), "one");
  EXPECT_EQ(get("Work:r1.txt"), "<none>");
  EXPECT_FALSE(Rename("Work:r1.txt", "Work:r4.txt"));
  EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND);
  // A new case of the same name is a rename of the object itself.
  EXPECT_TRUE(Rename("Work:r2.txt", "Work:R2.txt"));
  struct stat st;
  // Asked of the host, because a dos lookup ignores case and would find the file under either
  // spelling.
  EXPECT_EQ(stat((R() + "/Work/R2.txt").c_str(), &st), 0);
  EXPECT_NE(stat((R() + "/Work/r2.txt").c_str(), &st), 0);
}

TEST_F(DosFiles, DeleteFilesAndEmptyDirectoriesOnly) {
  UnLock(CreateDir("Work:Del"));
  put("Work:Del/f", "x");
  EXPECT_FALSE(DeleteFile("Work:Del"));
  EXPECT_EQ(IoErr(), ERROR_DIRECTORY_NOT_EMPTY);
  // A delete-protected file stays until its protection is cleared.
  ASSERT_TRUE(SetProtection("Work:Del/f", FIBF_DELETE | FIBF_WRITE));
  EXPECT_FALSE(DeleteFile("Work:Del/f"));
  EXPECT_EQ(IoErr(), ERROR_DELETE_PROTECTED);
  EXPECT_EQ(Open("Work:Del/f", MODE_NEWFILE), 0u);
  EXPECT_EQ(IoErr(), ERROR_WRITE_PROTECTED);
  EXPECT_EQ(get("Work:Del/f"), "x");
  ASSERT_TRUE(SetProtection("Work:Del/f", 0));
  EXPECT_TRUE(DeleteFile("Work:Del/f"));
  EXPECT_TRUE(DeleteFile("Work:Del"));
  EXPECT_FALSE(DeleteFile("Work:Del"));
  EXPECT_EQ(IoErr(), ERROR_OBJECT_NOT_FOUND);
}

TEST_F(DosFiles, SetFileDateAndDateStamp) {
  put("Work:dated", "d");
  struct DateStamp ds = {16000, 600, 25 * 50 + 10};  // 2021-10-22 10:00:25.2 local
  ASSERT_TRUE(SetFileDate("Work:dated", &ds));
  BPTR l = Lock("Work:dated", SHARED_LOCK);
  struct FileInfoBlock fib;
  ASSERT_TRUE(Examine(l, &fib));
  UnLock(l);
  EXPECT_EQ(fib.fib_Date.ds_Days, 16000);
  EXPECT_EQ(fib.fib_Date.ds_Minute, 600);
  // The tick is 1260: 25 full seconds and 10 ticks, or 0.2 s. An exact match shows that the
  // fraction of a second survives being stored in the file's time.
  EXPECT_EQ(fib.fib_Date.ds_Tick, 25 * 50 + 10);

  // Now against the host's local time: days since 1978-01-01, minutes of the day, ticks of 1/50 s.
  for (int tries = 0; tries < 3; tries++) {
    // time() reads a coarse clock that may lag the precise one across a second boundary.
    struct timespec t0, t1;
    clock_gettime(CLOCK_REALTIME, &t0);
    struct DateStamp now;
    DateStamp(&now);
    clock_gettime(CLOCK_REALTIME, &t1);
    // The second changed between the two readings, so the stamp could belong to either one. Try
    // again rather than compare with the wrong second.
    if (t1.tv_sec != t0.tv_sec) continue;
    const time_t before = t0.tv_sec;
    struct tm tm;
    localtime_r(&before, &tm);
    struct tm epoch = {};
    epoch.tm_year = 78;
    epoch.tm_mday = 1;
    // timegm reads the fields as if they were UTC. Used on the local date and on 1978-01-01 alike,
    // it gives a difference free of zone and daylight saving shifts, and the division by 86400
    // drops the time of day.
    const time_t e = timegm(&epoch);
    struct tm day = tm;
    const int64_t days = (timegm(&day) - e) / 86400;
    EXPECT_EQ(now.ds_Days, days);
    EXPECT_EQ(now.ds_Minute, tm.tm_hour * 60 + tm.tm_min);
    EXPECT_EQ(now.ds_Tick / 50, tm.tm_sec);
    EXPECT_GE(now.ds_Tick, 0);
    // A minute has 60 * 50 = 3000 ticks, so 2999 is the highest value.
    EXPECT_LT(now.ds_Tick, 3000);
    break;
  }
}

TEST_F(DosFiles, PathTexts) {
  struct Case {
    const char* dir;
    const char* file;
    const char* out;
  } cases[] = {
      {"PROGDIR:", "Cache", "PROGDIR:Cache"}, {"Work:Dir/", "a", "Work:Dir/a"}, {"Work:Dir", "a", "Work:Dir/a"},
      {"", "a", "a"},                         {"Work:Dir", "RAM:x", "RAM:x"},
  };
  for (const Case& c : cases) {
    char buf[64];
    snprintf(buf, sizeof buf, "%s", c.dir);
    // AddPart works in place, so buf must hold the folder on entry and have room for the joined
    // name. A file part with its own volume, as "RAM:x", replaces the folder altogether.
    ASSERT_TRUE(AddPart(buf, c.file, sizeof buf));
    EXPECT_STREQ(buf, c.out);
  }
  char small[8] = "Work:";
  // "Work:toolong" needs 13 bytes with its terminating zero, but small has 8.
  EXPECT_FALSE(AddPart(small, "toolong", sizeof small));
  EXPECT_STREQ(FilePart("Work:Dir/a.txt"), "a.txt");
  EXPECT_STREQ(FilePart("Work:a.txt"), "a.txt");
  // The result points at the end of the folder part: at the slash if there is one, otherwise just
  // after the colon.
  EXPECT_STREQ(PathPart("Work:Dir/a.txt"), "/a.txt");
  EXPECT_STREQ(PathPart("Work:a.txt"), "a.txt");
}

TEST_F(DosFiles, FormattedOutputAndTheProgram) {
  BPTR out = Open("RAM:printf.txt", MODE_NEWFILE);
  ASSERT_NE(out, 0u);
  struct Case {
    const char* fmt;
    std::string want;
  } cases[] = {
      {"%s-%ld", "abc--7"},          {"[%5ld|%-5ld|%05ld]", "[   42|42   |00042]"},
      {"%lu KB %lx %lX", "4096 KB ff FF"}, {"%c%%%s", "x%(end)"}, {"%.2s", "ab"},
  };
  // One row for each entry of cases, in the same order. Every value fills a whole IPTR slot, and
  // -7 goes through SIPTR to keep its sign at that width; unused slots are 0.
  const IPTR args[][3] = {
      {IPTR("abc"), IPTR(SIPTR(-7)), 0}, {42, 42, 42}, {4096, 255, 255}, {'x', IPTR("(end)"), 0}, {IPTR("abc"), 0, 0},
  };
  std::string all;
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    // The return value is the number of characters written, for example 6 for "abc--7".
    EXPECT_EQ(VFPrintf(out, cases[i].fmt, args[i]), LONG(cases[i].want.size())) << cases[i].fmt;
    all += cases[i].want;
  }
  FPrintf(out, " %s %ld\n", "typed", -3);
  Close(out);
  EXPECT_EQ(get("RAM:printf.txt"), all + " typed -3\n");

  char name[64];
  ASSERT_TRUE(GetProgramName(name, sizeof name));
  // This is the name of the test executable, so renaming that means changing this line.
  EXPECT_STREQ(name, "t_host_dos_files");
  char dir[256];
  // The lock from GetProgramDir belongs to the process and must not be unlocked here.
  ASSERT_TRUE(NameFromLock(GetProgramDir(), dir, sizeof dir));
  EXPECT_STREQ(dir, "Progdir:");
  char fault[80];
  Fault(ERROR_OBJECT_NOT_FOUND, "Open", fault, sizeof fault);
  EXPECT_STREQ(fault, "Open: object not found");
}

TEST_F(DosFiles, FlushPutsBufferedBytesInTheFile) {
  kvt::root();
  BPTR fh = Open("RAM:flushed.txt", MODE_NEWFILE);
  ASSERT_NE(fh, 0u);
  // The two calls report success differently: FPuts with 0, FPutC with the character it wrote.
  ASSERT_EQ(FPuts(fh, "first line\n"), 0);
  ASSERT_EQ(FPutC(fh, 'x'), 'x');
  EXPECT_EQ(Flush(fh), DOSTRUE);
  char host[1024];
  ASSERT_EQ(kvh_dos_host_path("RAM:flushed.txt", host, sizeof host), 1);
  std::string seen;
  ASSERT_TRUE(kvt::read_file(host, seen));
  EXPECT_EQ(seen, "first line\nx");  // there before the close
  // Reading on after a Flush starts where the writes ended.
  EXPECT_EQ(Write(fh, "yz", 2), 2);
  Close(fh);
  ASSERT_TRUE(kvt::read_file(host, seen));
  EXPECT_EQ(seen, "first line\nxyz");
}

TEST_F(DosFiles, VolumeRootsAreNeitherDeletedNorMoved) {
  // A folder directly under the root acts as a volume, so this makes Empty:. It has no contents,
  // so the refusal below cannot be put down to a folder that is not empty.
  mkdir((kvt::root() + "/Empty").c_str(), 0755);
  EXPECT_FALSE(DeleteFile("Empty:"));
  EXPECT_EQ(IoErr(), ERROR_OBJECT_WRONG_TYPE);
  EXPECT_FALSE(Rename("Empty:", "Work:Moved"));
  EXPECT_EQ(IoErr(), ERROR_OBJECT_WRONG_TYPE);
  EXPECT_TRUE(exists("Empty"));
  EXPECT_FALSE(exists("Work/Moved"));
  // Folders inside a volume still go.
  BPTR l = CreateDir("Empty:Sub");
  ASSERT_NE(l, 0u);
  // Released before the delete, because a locked object is refused as being in use.
  UnLock(l);
  EXPECT_TRUE(DeleteFile("Empty:Sub"));
}

TEST_F(DosFiles, WritingAFileOpenedReadOnlyIsWriteProtected) {
  BPTR fh = Open("Work:ro", MODE_NEWFILE);
  ASSERT_NE(fh, 0u);
  Close(fh);
  // Set through the host after the file is closed. Opening with MODE_OLDFILE still succeeds, and
  // the missing right only shows at the first Write.
  chmod((kvt::root() + "/Work/ro").c_str(), 0444);
  fh = Open("Work:ro", MODE_OLDFILE);
  ASSERT_NE(fh, 0u);
  EXPECT_EQ(Write(fh, "x", 1), -1);
  EXPECT_EQ(IoErr(), ERROR_WRITE_PROTECTED);
  Close(fh);
}

// File dates in local time on both sides of the spring and autumn changes, and back again.
TEST_F(DosFiles, DatesAcrossDaylightSavingChanges) {
  // Lives until the end of the test, so the old zone comes back even when an ASSERT returns early.
  ZoneFor berlin("Europe/Berlin");
  BPTR fh = Open("Work:dst", MODE_NEWFILE);
  ASSERT_NE(fh, 0u);
  Close(fh);
  const std::string h = kvt::root() + "/Work/dst";
  struct Case {
    time_t t;
    // Local days since 1978-01-01 and minutes of that day. In the first two cases one real hour
    // moves the minute from 90 to 210, since the clock skips from 02:00 to 03:00.
    LONG days, minute;
  } cases[] = {
      {1774744200, 17619, 90},           // 2026-03-29 01:30 CET
      {1774747800, 17619, 210},          // an hour later: 03:30 CEST
      {1792881000 - 3600, 17828, 1410},  // 2026-10-24 23:30 CEST
      {1792881000, 17829, 30},           // an hour later, past midnight: 00:30 CEST
  };
  for (const Case& c : cases) {
    struct timespec ts[2] = {{c.t, 0}, {c.t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, h.c_str(), ts, 0), 0);
    struct FileInfoBlock fib;
    BPTR l = Lock("Work:dst", SHARED_LOCK);
    ASSERT_TRUE(Examine(l, &fib));
    UnLock(l);
    EXPECT_EQ(fib.fib_Date.ds_Days, c.days) << c.t;
    EXPECT_EQ(fib.fib_Date.ds_Minute, c.minute) << c.t;
    // Writes back the date just read. The way back to UTC must use the offset in force on that
    // date, or the time would come out an hour off in some of the cases.
    EXPECT_TRUE(SetFileDate("Work:dst", &fib.fib_Date));
    struct stat st;
    ASSERT_EQ(stat(h.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, c.t);
  }
}

}  // namespace
