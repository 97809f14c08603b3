// Per-process dos state, errors, time, path texts, variables and the running program's name and folder.
#define KVHOST_DOS_PRIVATE
#include <proto/exec.h>
#include <proto/dos.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos_internal.h"
#include "internal.h"

using namespace kvdos;

namespace {

// A new process starts in its creator's current directory and with its streams; the directory lock is its
// own and goes with it, the streams only when it was started to own them.
void on_process_init(struct Process* child, struct Process* parent) {
  child->pr_CurrentDir = DupLock(parent->pr_CurrentDir);
  // The duplicate is remembered apart from pr_CurrentDir because a program may switch its current
  // directory while it runs; exit releases the lock made here, whatever is current by then.
  proc_data(child)->owned_dir = child->pr_CurrentDir;
  child->pr_CIS = parent->pr_CIS;
  child->pr_COS = parent->pr_COS;
  child->pr_CES = parent->pr_CES;
}

void on_process_exit(struct Process* pr) {
  if (kvh_process_flags(pr) & KVH_PF_CLOSE_STREAMS) {
    if (pr->pr_CIS) Close(pr->pr_CIS);
    // Input and output may be one and the same handle, which must be closed only once.
    if (pr->pr_COS && pr->pr_COS != pr->pr_CIS) Close(pr->pr_COS);
    pr->pr_CIS = pr->pr_COS = 0;
  }
  // pr_HostDos is read directly, because proc_data would create a record here just to have it
  // deleted.
  if (ProcData* d = static_cast<ProcData*>(pr->pr_HostDos)) {
    UnLock(d->owned_dir);
    UnLock(d->home);
    delete d;
    // Cleared so that a later proc_data call makes a new record instead of using the deleted one.
    pr->pr_HostDos = nullptr;
  }
}

// The constructor of the global g_install sets both hooks during static initialisation, so no
// start-up code has to call anything for them to be in place.
struct InstallHooks {
  InstallHooks() {
    kvh_process_init_hook = on_process_init;
    kvh_process_exit_hook = on_process_exit;
  }
} g_install;

// Makes the key under which local variables are stored and looked up, so "Path" and "PATH" are one
// variable. The cast matters because toupper is undefined for negative char values.
std::string upper(const char* s) {
  std::string u = s;
  for (char& c : u) c = char(toupper(static_cast<unsigned char>(c)));
  return u;
}

// Refuses a missing or empty name and one with a colon, which would read as a volume once var_host
// puts "ENV:" in front. Local variables obey the same rule, and "/" is allowed.
bool var_name_ok(CONST_STRPTR name) {
  if (!name || !*name || strchr(name, ':')) {
    set_err(ERROR_BAD_TEMPLATE);
    return false;
  }
  return true;
}

// Goes through the normal path resolver, so an existing variable file is found whatever the case
// of the name. On failure the resolver has already set the error.
bool var_host(const char* vol, CONST_STRPTR name, std::string& out) {
  char p[kPath], h[kPath];
  snprintf(p, sizeof p, "%s:%s", vol, name);
  if (!kvh_dos_host_path(p, h, sizeof h)) return false;
  out = h;
  return true;
}

bool read_host(const std::string& path, std::string& out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A folder can be opened for reading too, so a name such as "Dir" that only holds other
  // variables has to be turned away here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return false;
  }
  out.clear();
  char buf[4096];
  ssize_t k;
  while ((k = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(k));
  close(fd);
  // The loop ends with 0 at the end of the file and a negative count on a read error; in the
  // second case the text gathered so far must not be used.
  return k == 0;
}

// Whole: a reader never sees half a value.
bool write_host(const std::string& path, const char* data, size_t n) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    // Variables named "Dir/Name" live in folders of ENV:.
    std::string dir = path.substr(0, slash);
    // Makes each leading folder in turn: "/r/ENV/Dir" tries "/r", "/r/ENV" and "/r/ENV/Dir".
    // Results are ignored because most already exist; a real failure shows when the file is opened
    // below.
    for (size_t i = 1; i <= dir.size(); i++)
      if (i == dir.size() || dir[i] == '/') mkdir(dir.substr(0, i).c_str(), 0755);
  }
  // One name per write: tasks of this process setting the same variable must not share a temporary file.
  static std::atomic<unsigned> serial{0};
  // The temporary file sits in the target's own folder, so the rename stays within one file system
  // and replaces the old value in one step.
  const std::string tmp = path + ".kvtmp" + std::to_string(getpid()) + "." + std::to_string(serial++);
  const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    set_err(err_from_errno(errno));
    return false;
  }
  size_t done = 0;
  // write may take fewer bytes than asked, so the loop carries on from where it stopped.
  while (done < n) {
    const ssize_t k = write(fd, data + done, n - done);
    if (k <= 0) break;
    done += size_t(k);
  }
  // The order matters: the file is closed in every case, and the rename happens only once all n
  // bytes are written. Until then the old value stays in place.
  const bool ok = close(fd) == 0 && done == n && rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    // errno is turned into a dos error before unlink, which could change it.
    set_err(err_from_errno(errno));
    unlink(tmp.c_str());
  }
  return ok;
}

struct FaultText {
  LONG code;
  const char* text;
};
// Fault searches this table by code. A code without an entry, such as ERROR_TOO_MANY_LEVELS, is
// shown as a number instead.
constexpr FaultText kFaults[] = {
    {ERROR_NO_FREE_STORE, "not enough memory available"},
    {ERROR_BAD_TEMPLATE, "bad template"},
    {ERROR_BAD_NUMBER, "bad number"},
    {ERROR_REQUIRED_ARG_MISSING, "required argument missing"},
    {ERROR_KEY_NEEDS_ARG, "value after keyword missing"},
    {ERROR_TOO_MANY_ARGS, "wrong number of arguments"},
    {ERROR_UNMATCHED_QUOTES, "unmatched quotes"},
    {ERROR_LINE_TOO_LONG, "argument line invalid or too long"},
    {ERROR_FILE_NOT_OBJECT, "file is not executable"},
    {ERROR_OBJECT_IN_USE, "object in use"},
    {ERROR_OBJECT_EXISTS, "object already exists"},
    {ERROR_DIR_NOT_FOUND, "directory not found"},
    {ERROR_OBJECT_NOT_FOUND, "object not found"},
    {ERROR_ACTION_NOT_KNOWN, "packet request type unknown"},
    {ERROR_INVALID_COMPONENT_NAME, "object name invalid"},
    {ERROR_INVALID_LOCK, "invalid object lock"},
    {ERROR_OBJECT_WRONG_TYPE, "object is not of required type"},
    {ERROR_DISK_WRITE_PROTECTED, "disk is write-protected"},
    {ERROR_RENAME_ACROSS_DEVICES, "rename across devices attempted"},
    {ERROR_DIRECTORY_NOT_EMPTY, "directory not empty"},
    {ERROR_DEVICE_NOT_MOUNTED, "device (or volume) is not mounted"},
    {ERROR_SEEK_ERROR, "seek failure"},
    {ERROR_DISK_FULL, "disk is full"},
    {ERROR_DELETE_PROTECTED, "file is protected from deletion"},
    {ERROR_WRITE_PROTECTED, "file is write protected"},
    {ERROR_READ_PROTECTED, "file is read protected"},
    {ERROR_NO_MORE_ENTRIES, "no more entries in directory"},
    {ERROR_NOT_IMPLEMENTED, "function not implemented"},
    {ERROR_BREAK, "***Break"},
    {ERROR_NOT_EXECUTABLE, "file is not executable"},
};

}  // namespace

extern "C" {

LONG IoErr(void) { return self_process()->pr_Result2; }

// Hands back the previous value so that a caller can save the error and restore it later, as
// PrintFault does.
LONG SetIoErr(LONG result) {
  struct Process* pr = self_process();
  const LONG old = pr->pr_Result2;
  pr->pr_Result2 = result;
  return old;
}

// Returns the length of the text actually stored, after any cut to len, and 0 when there is no
// room to write at all.
BOOL Fault(LONG code, CONST_STRPTR header, STRPTR buffer, LONG len) {
  if (!buffer || len <= 0) return DOSFALSE;
  const char* text = nullptr;
  for (const FaultText& f : kFaults)
    if (f.code == code) text = f.text;
  // num is declared outside the if because text may point into it until the final snprintf.
  char num[32];
  if (!text) {
    snprintf(num, sizeof num, "Error %ld", long(code));
    text = num;
  }
  if (header && *header)
    snprintf(buffer, size_t(len), "%s: %s", header, text);
  else
    snprintf(buffer, size_t(len), "%s", text);
  return LONG(strlen(buffer));
}

BOOL PrintFault(LONG code, CONST_STRPTR header) {
  char buf[256];
  Fault(code, header, buf, sizeof buf);
  // The caller's error is kept across the output calls, so IoErr() reads the same before and after
  // printing.
  const LONG old = IoErr();
  FPuts(Output(), buf);
  FPuts(Output(), "\n");
  SetIoErr(old);
  return DOSTRUE;
}

struct DateStamp* DateStamp(struct DateStamp* ds) {
  if (!ds) return ds;
  int64_t us = kvh_clock_amiga_us();
  // Division and remainder of a negative time would give negative fields, so such a clock reads as
  // zero.
  if (us < 0) us = 0;
  const int64_t day_us = int64_t(86400) * 1000000;
  ds->ds_Days = LONG(us / day_us);
  const int64_t in_day = us % day_us;
  ds->ds_Minute = LONG(in_day / 60000000);
  // A tick is 20000 microseconds, 50 to the second. For 90061500000 us the result is day 1, minute
  // 61 and tick 75: 1.5 seconds are left after the whole minutes.
  ds->ds_Tick = LONG(in_day % 60000000 / 20000);
  return ds;
}

void Delay(ULONG ticks) {
  if (ticks == 0) return;
  // Sleeps until a fixed point in time; 50 ticks make one second. The count is widened first so
  // that a large one does not overflow in the multiplication.
  kvh_sleep_until_us(kvh_clock_us() + int64_t(ticks) * 20000);
}

// Joins in place. size is the whole buffer with its final zero, and it is checked before anything
// is written, so dir is unchanged on failure. "Work:a" and "b" give "Work:a/b", which needs a size
// of 9.
BOOL AddPart(STRPTR dir, CONST_STRPTR file, ULONG size) {
  if (!dir || !file) return DOSFALSE;
  const size_t dl = strlen(dir), fl = strlen(file);
  if (strchr(file, ':')) {  // an absolute name replaces the directory
    if (fl + 1 > size) {
      set_err(ERROR_LINE_TOO_LONG);
      return DOSFALSE;
    }
    // memmove, because file may point into the same buffer as dir.
    memmove(dir, file, fl + 1);
    return DOSTRUE;
  }
  // No "/" is added after a volume or an existing "/", where it would mean the parent, nor when
  // either part is empty.
  const bool sep = dl > 0 && dir[dl - 1] != ':' && dir[dl - 1] != '/' && fl > 0;
  if (dl + (sep ? 1 : 0) + fl + 1 > size) {
    set_err(ERROR_LINE_TOO_LONG);
    return DOSFALSE;
  }
  if (sep) dir[dl] = '/';
  memcpy(dir + dl + (sep ? 1 : 0), file, fl + 1);
  return DOSTRUE;
}

// Points into the given text and copies nothing. "Work:a/b" gives "b"; a path ending in ":" or "/"
// gives the empty text at its end.
STRPTR FilePart(CONST_STRPTR path) {
  if (!path) return nullptr;
  const char* p = path;
  for (const char* s = path; *s; s++)
    if (*s == '/' || *s == ':') p = s + 1;
  return const_cast<STRPTR>(p);
}

// Points at the place where a zero byte would leave only the directory: at the "/" in "Work:a/b",
// but after the colon in "Work:a", since the colon belongs to the volume name.
STRPTR PathPart(CONST_STRPTR path) {
  if (!path) return nullptr;
  const char* p = path;
  for (const char* s = path; *s; s++) {
    if (*s == ':') p = s + 1;
    else if (*s == '/') p = s;
  }
  return const_cast<STRPTR>(p);
}

BOOL GetProgramName(STRPTR buf, LONG len) {
  if (!buf || len <= 0) return DOSFALSE;
  const char* prog = kvh_process_program(self_process());
  const char* slash = strrchr(prog, '/');
  const char* name = slash ? slash + 1 : prog;
  // A name that does not fit is refused, not cut. "Tool" needs a len of 5, with the final zero.
  if (strlen(name) >= size_t(len)) {
    buf[0] = 0;
    set_err(ERROR_LINE_TOO_LONG);
    return DOSFALSE;
  }
  snprintf(buf, size_t(len), "%s", name);
  return DOSTRUE;
}

BPTR GetProgramDir(void) {
  ProcData* d = proc_data(self_process());
  // Locked on first use and kept for the life of the process. on_process_exit releases it, so
  // callers must not unlock what they get.
  if (!d->home) d->home = Lock("PROGDIR:", SHARED_LOCK);
  return d->home;
}

STRPTR GetArgStr(void) { return self_process()->pr_Arguments; }

// Looks at the process's own variables first and then at the file in ENV:, unless a flag rules one
// of them out. Returns the number of bytes copied, or -1 when nothing is found.
LONG GetVar(CONST_STRPTR name, STRPTR buffer, LONG size, LONG flags) {
  if (!var_name_ok(name)) return -1;
  std::string value;
  bool found = false;
  if (!(flags & GVF_GLOBAL_ONLY)) {
    ProcData* d = proc_data(self_process());
    auto it = d->vars.find(upper(name));
    if (it != d->vars.end()) {
      value = it->second;
      found = true;
    }
  }
  if (!found && !(flags & GVF_LOCAL_ONLY)) {
    std::string host;
    found = var_host("ENV", name, host) && read_host(host, value);
  }
  if (!found) {
    set_err(ERROR_OBJECT_NOT_FOUND);
    return -1;
  }
  if (!(flags & GVF_BINARY_VAR)) {
    const size_t nl = value.find('\n');
    if (nl != std::string::npos) value.resize(nl);
  }
  // Without a buffer only the length is reported, through IoErr().
  if (!buffer || size <= 0) {
    set_err(LONG(value.size()));
    return 0;
  }
  const bool term = !(flags & GVF_DONT_NULL_TERM);
  size_t n = value.size();
  // One byte is set aside for the final zero. A value of 10 characters with size 5 gives 4
  // characters and the zero, returns 4 and leaves 10 in IoErr(), which tells the caller that it
  // was cut.
  const size_t room = size_t(size) - (term ? 1 : 0);
  if (n > room) n = room;
  memcpy(buffer, value.data(), n);
  if (term) buffer[n] = 0;
  set_err(LONG(value.size()));
  return LONG(n);
}

// A null buffer deletes the variable, and a negative size means that the text ends at its zero
// byte. Without GVF_GLOBAL_ONLY just this process's copy is set and no file is touched.
BOOL SetVar(CONST_STRPTR name, CONST_STRPTR buffer, LONG size, LONG flags) {
  if (!var_name_ok(name)) return DOSFALSE;
  if (!buffer) return DeleteVar(name, ULONG(flags));
  const size_t n = size < 0 ? strlen(buffer) : size_t(size);
  if (!(flags & GVF_GLOBAL_ONLY)) {
    proc_data(self_process())->vars[upper(name)] = std::string(buffer, n);
    return DOSTRUE;
  }
  std::string host;
  if (!var_host("ENV", name, host) || !write_host(host, buffer, n)) return DOSFALSE;
  // The saved copy is written second, so a failure here is reported with the ENV: value already
  // changed.
  if (flags & GVF_SAVE_VAR) {
    if (!var_host("ENVARC", name, host) || !write_host(host, buffer, n)) return DOSFALSE;
  }
  return DOSTRUE;
}

BOOL DeleteVar(CONST_STRPTR name, ULONG flags) {
  if (!var_name_ok(name)) return DOSFALSE;
  if (!(flags & GVF_GLOBAL_ONLY)) {
    ProcData* d = proc_data(self_process());
    // A local variable hides a global one of the same name, so only the local one goes; a second
    // call would reach the file in ENV:.
    if (d->vars.erase(upper(name))) return DOSTRUE;
    if (flags & GVF_LOCAL_ONLY) {
      set_err(ERROR_OBJECT_NOT_FOUND);
      return DOSFALSE;
    }
  }
  std::string host;
  if (!var_host("ENV", name, host) || unlink(host.c_str()) != 0) {
    set_err(ERROR_OBJECT_NOT_FOUND);
    return DOSFALSE;
  }
  // The result is ignored, because a variable need not have a saved copy.
  if ((flags & GVF_SAVE_VAR) && var_host("ENVARC", name, host)) unlink(host.c_str());
  return DOSTRUE;
}

}  // extern "C"
