// What dos offers the other host parts, and what dos's own files share.
#pragma once
#include <exec/types.h>
#include <stddef.h>

extern "C" {
// Host path of an AmigaDOS path, resolved for the calling process (its current directory and PROGDIR:), with
// each missing component matched case-insensitively. "NIL:" gives "/dev/null". 1 on success, else 0 with
// IoErr set.
int kvh_dos_host_path(const char* amiga_path, char* out, size_t n);
// The AmigaDOS name of a host path ("Work:Dir/a", "Host:usr/bin"), as NameFromLock gives it. 1 on success.
int kvh_dos_amiga_name(const char* host_path, char* out, size_t n);
}

#ifdef KVHOST_DOS_PRIVATE
#include <dos/dos.h>
#include <dos/dosextens.h>
#include <dos/rdargs.h>

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kvdos {

constexpr size_t kPath = 4096;

enum class Kind { File, Nil, Console };

// A resolved AmigaDOS path.
struct Resolved {
  Kind kind = Kind::File;
  char host[kPath] = "";
};
// false with IoErr set when the path cannot name anything (unknown volume, bad component, above a root).
bool resolve(const char* amiga_path, Resolved& r);

// True for the name of a volume or assign this machine knows ("Work", "PROGDIR", "NIL").
bool volume_known(const std::string& vol);

// The host root and its standard folders, created on first use.
const char* host_root();

struct Process* self_process();
void set_err(LONG code);
LONG err_from_errno(int e);

// Object locks: a shared count or one exclusive holder per file or directory (device, inode).
struct ObjKey {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator<(const ObjKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
bool obj_acquire(const ObjKey& k, LONG type);  // false (IoErr ERROR_OBJECT_IN_USE) on a conflict
void obj_release(const ObjKey& k, LONG type);
bool obj_in_use(const ObjKey& k);

// File handles and locks are numbers never reused, so a stale BPTR finds nothing.
struct File {
  Kind kind = Kind::File;
  int fd = -1;
  bool close_fd = true;  // console handles share the host's descriptors
  bool permanent = false;
  bool has_obj = false;
  ObjKey key;
  LONG lock_type = SHARED_LOCK;
  std::string host;
  std::vector<unsigned char> rbuf;  // read-ahead of FGets and FGetC
  size_t rpos = 0;
  long long fault_left = -1;  // bytes a faulted file still takes; -1 no fault
};
struct LockRec {
  std::string host;
  ObjKey key;
  LONG type = SHARED_LOCK;
  std::vector<std::string> entries;  // directory snapshot taken by Examine, walked by ExNext
  size_t next = 0;
  bool listed = false;
};
File* file_of(BPTR fh);  // null for an unknown handle
BPTR file_add(File* f);
LockRec* lock_of(BPTR lock);
BPTR lock_add(LockRec* l);
LockRec* lock_take(BPTR lock);  // removes it from the registry; the caller frees it
BPTR console_handle();
// A second handle on the same stream (own descriptor, same position); NIL and console handles stay themselves
// in kind. 0 on failure.
BPTR dup_handle(BPTR fh);
// Host descriptor behind a handle for a host process: the file's, /dev/null for NIL:, 0/1 for the console.
int handle_fd(BPTR fh, bool output);
// Drops read-ahead so the descriptor's position is the stream's.
void sync_pos(File* f);

// Host path of the process's current directory (the lock's, or the host's working directory for 0).
std::string current_dir_host();

// Fills a FileInfoBlock from a host path; name is the entry's file name.
bool fill_fib(const char* host, const char* name, struct FileInfoBlock* fib);

// Unix seconds <-> DateStamp in local time.
void unix_to_datestamp(int64_t secs, int64_t usec, struct DateStamp* ds);
int64_t datestamp_to_unix(const struct DateStamp* ds);

// Per-process state of dos (behind pr_HostDos).
struct ProcData {
  std::map<std::string, std::string> vars;  // local variables, keys in upper case
  BPTR owned_dir = 0;                       // the current directory given at the start
  BPTR home = 0;                            // GetProgramDir's lock
};
ProcData* proc_data(struct Process* pr);

// Frees what ReadArgs stored in an RDArgs, not the record itself.
void rdargs_free_storage(struct RDArgs* args);

// What the command interpreter reads from one line, with nothing found, opened or started: the command word,
// its redirections, and the argument vector a host program would get. false when the line does not parse.
struct CmdWords {
  std::string name, in_file, out_file;
  std::vector<std::string> argv;
};
bool shell_words(const std::string& line, CmdWords& w);

// The character that "*" followed by e stands for inside quotes (*N, *E, *", **), appended to out; any other e
// keeps the star.
void star_escape(char e, std::string& out);

// Counted faults and crashes of single dos calls, for tests of interrupted saves (kvhost/dos_fault.h).
enum class DosCall { Write, Rename, DeleteFile };
// True when this call is the one KVHOST_FAIL names; it then fails with the call's usual error.
bool call_fails(DosCall call);
// Kills the program at once when the call just done is the one KVHOST_KILL names.
void call_done(DosCall call);

}  // namespace kvdos
#endif
