// AmigaDOS paths on the host: volumes and assigns as folders of the host root, "/" as the parent, and names
// matched without regard to case when the exact one is missing.
#define KVHOST_DOS_PRIVATE
#include <proto/exec.h>
#include <proto/dos.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos_internal.h"
#include "internal.h"

namespace kvdos {
namespace {

// Written once inside init_once and only read afterwards, so readers need no lock as long as they
// call init_once first.
std::string g_root;
std::string g_progdir_env;  // KVHOST_PROGDIR, for the main program
std::string g_exe;

bool ieq(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Falls back to the path as given when the host cannot resolve it, for example because it does not
// exist.
std::string real_or(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

// mkdir -p below the host root; mode applies to the folders it makes.
void ensure_dir(const std::string& p, mode_t mode) {
  struct stat st;
  // An existing path is left as it is, mode included.
  if (stat(p.c_str(), &st) == 0) return;
  const size_t slash = p.rfind('/');
  // Parents come first, since mkdir makes one level only; the test for slash > 0 ends the
  // recursion below "/". Just the last folder gets the caller's mode.
  if (slash != std::string::npos && slash > 0) ensure_dir(p.substr(0, slash), 0755);
  mkdir(p.c_str(), mode);
}

// Every function that uses the globals calls this first. call_once makes other threads wait until
// the values are complete.
void init_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::string r;
    const char* e = getenv("KVHOST_ROOT");
    if (e && *e) {
      r = e;
    } else {
      const char* home = getenv("HOME");
      r = std::string(home && *home ? home : "/tmp") + "/.korvane-host";
    }
    while (r.size() > 1 && r.back() == '/') r.pop_back();
    // The folder has to exist before real_or can resolve it. g_root must be in its resolved form
    // because other code compares paths with it as text.
    ensure_dir(r, 0700);
    g_root = real_or(r);
    const char* pd = getenv("KVHOST_PROGDIR");
    if (pd && *pd) g_progdir_env = real_or(pd);
    char exe[PATH_MAX];
    const ssize_t k = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no final zero, which is why one byte was held back; on failure the text
    // becomes empty.
    exe[k > 0 ? k : 0] = 0;
    g_exe = exe;
  });
}

// Standard volumes and assigns: folders under the host root, made on first use.
struct StdVol {
  const char* name;
  const char* sub;
  mode_t mode;
};
// An entry may lie inside another: LIBS is a folder of SYS, so "LIBS:/" climbs to the SYS folder.
// Mode 0700 keeps RAM and T to the user alone.
constexpr StdVol kStdVols[] = {
    {"ENV", "ENV", 0755},        {"ENVARC", "ENVARC", 0755},  {"RAM", "RAM", 0700},
    {"T", "RAM/T", 0700},        {"SYS", "SYS", 0755},        {"LIBS", "SYS/Libs", 0755},
    {"S", "SYS/S", 0755},        {"C", "SYS/C", 0755},
};

std::string progdir_host() {
  init_once();
  const char* prog = kvh_process_program(self_process());
  // The override holds only for a process whose program is the host executable itself; other
  // programs get the folder of their own file.
  if (!g_progdir_env.empty() && g_exe == prog) return g_progdir_env;
  std::string p = prog;
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return current_dir_host();
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

// Built-in names are tried before folders of the host root, so a folder cannot take the place of
// PROGDIR, HOST or a standard volume.
bool volume_host(const std::string& vol, std::string& out) {
  init_once();
  if (ieq(vol, "PROGDIR")) {
    out = progdir_host();
    return true;
  }
  if (ieq(vol, "HOST")) {
    out.assign(1, '/');
    return true;
  }
  for (const StdVol& v : kStdVols) {
    if (!ieq(vol, v.name)) continue;
    out = g_root + "/" + v.sub;
    ensure_dir(out, v.mode);
    // ensure_dir does not touch the mode of a folder that is already there, so private volumes
    // have it set again on each use.
    if (v.mode == 0700) chmod(out.c_str(), 0700);
    return true;
  }
  // These two exist in every folder and would make the host root or its parent a volume.
  if (vol == "." || vol == "..") return false;
  // Any other folder of the host root is a volume of that name.
  std::string exact = g_root + "/" + vol;
  struct stat st;
  if (stat(exact.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    out = exact;
    return true;
  }
  bool found = false;
  if (DIR* d = opendir(g_root.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || strcasecmp(e->d_name, vol.c_str()) != 0) continue;
      std::string p = g_root + "/" + e->d_name;
      // stat follows links, so a link to a folder in the host root works as a volume too.
      if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        out = p;
        found = true;
        break;
      }
    }
    closedir(d);
  }
  return found;
}

// The root a "/" cannot climb above: the volume folder for paths under the host root, else the host's "/".
std::string vol_root_of(const std::string& h) {
  init_once();
  // The closing "/" keeps a sibling such as "/h/rest" from matching the root "/h/r". With that
  // root, "/h/r/SYS/Libs" gives "/h/r/SYS" and "/usr/x" gives "/".
  const std::string pre = g_root + "/";
  if (h.compare(0, pre.size(), pre) == 0 && h.size() > pre.size()) {
    const size_t slash = h.find('/', pre.size());
    return slash == std::string::npos ? h : h.substr(0, slash);
  }
  return "/";
}

// The special case avoids "//name", which would no longer match paths compared as text.
std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// The entry of dir named comp: the exact name, else the first that matches without regard to case, else comp.
std::string child(const std::string& dir, const std::string& comp) {
  std::string p = join(dir, comp);
  struct stat st;
  // lstat, so that a link whose target is gone still counts as an existing entry.
  if (lstat(p.c_str(), &st) == 0) return p;
  std::string found;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      if (strcasecmp(e->d_name, comp.c_str()) == 0) {
        found = e->d_name;
        break;
      }
    }
    closedir(d);
  }
  // A name without a match comes back as typed, which lets a caller create the file under that
  // spelling.
  return found.empty() ? p : join(dir, found);
}

}  // namespace

// Asking about a standard volume also creates its folder, because the question goes through
// volume_host. NIL and CONSOLE have no folder and are answered first.
bool volume_known(const std::string& vol) {
  if (ieq(vol, "NIL") || ieq(vol, "CONSOLE")) return true;
  std::string host;
  return vol.find('/') == std::string::npos && volume_host(vol, host);
}

const char* host_root() {
  init_once();
  return g_root.c_str();
}

// A Process begins with its Task, so the current task's address serves for both. The caller has to
// be a process, not a bare task.
struct Process* self_process() { return reinterpret_cast<struct Process*>(FindTask(nullptr)); }

void set_err(LONG code) { self_process()->pr_Result2 = code; }

// Some host errors share one dos code. Values without a case become ERROR_NOT_IMPLEMENTED, and 0
// stays 0.
LONG err_from_errno(int e) {
  switch (e) {
    case 0: return 0;
    case ENOENT: return ERROR_OBJECT_NOT_FOUND;
    case ENOTDIR: return ERROR_DIR_NOT_FOUND;
    case EEXIST: return ERROR_OBJECT_EXISTS;
    case EACCES:
    case EPERM: return ERROR_WRITE_PROTECTED;
    case EROFS: return ERROR_DISK_WRITE_PROTECTED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIRECTORY_NOT_EMPTY;
    case EISDIR: return ERROR_OBJECT_WRONG_TYPE;
    case ENAMETOOLONG: return ERROR_LINE_TOO_LONG;
    case EXDEV: return ERROR_RENAME_ACROSS_DEVICES;
    case ENOMEM: return ERROR_NO_FREE_STORE;
    case EBUSY: return ERROR_OBJECT_IN_USE;
    case ELOOP: return ERROR_TOO_MANY_LEVELS;
    case EFBIG: return ERROR_OBJECT_TOO_LARGE;
    case ESPIPE:
    case EINVAL: return ERROR_SEEK_ERROR;
    default: return ERROR_NOT_IMPLEMENTED;
  }
}

// Uses the host's working directory when the process has no current lock or its lock has no
// record, and "/" if even that cannot be read.
std::string current_dir_host() {
  const BPTR cd = self_process()->pr_CurrentDir;
  if (cd) {
    if (LockRec* l = lock_of(cd)) return l->host;
  }
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// Builds the host path one component at a time as text. The final object need not exist, so the
// result can also name a file about to be created.
bool resolve(const char* path, Resolved& r) {
  // Set before any failure can return, since kvh_dos_host_path looks at r.kind even when this
  // function fails.
  r.kind = Kind::File;
  r.host[0] = 0;
  if (!path) {
    set_err(ERROR_REQUIRED_ARG_MISSING);
    return false;
  }
  if (strcmp(path, "*") == 0) {
    r.kind = Kind::Console;
    return true;
  }
  std::string cur, rest;
  if (const char* colon = strchr(path, ':')) {
    const std::string vol(path, size_t(colon - path));
    rest = colon + 1;
    if (vol.find('/') != std::string::npos) {
      set_err(ERROR_INVALID_COMPONENT_NAME);
      return false;
    }
    if (vol.empty()) {
      // A bare ":" means the root of the volume that holds the current directory.
      cur = vol_root_of(current_dir_host());
    } else if (ieq(vol, "NIL")) {
      r.kind = Kind::Nil;
      snprintf(r.host, sizeof r.host, "/dev/null");
      return true;
    } else if (ieq(vol, "CONSOLE")) {
      r.kind = Kind::Console;
      return true;
    } else if (!volume_host(vol, cur)) {
      set_err(ERROR_DEVICE_NOT_MOUNTED);
      return false;
    }
  } else {
    cur = current_dir_host();
    rest = path;
  }
  const size_t n = rest.size();
  // Each pass takes the text up to the next "/". For "SYS:Libs//x" the components are "Libs", an
  // empty one that climbs back to SYS, and "x", giving the SYS folder plus "x".
  for (size_t i = 0;;) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) j = n;
    const std::string comp = rest.substr(i, j - i);
    if (comp.empty()) {
      if (j == n) break;  // a trailing "/" names the directory itself
      if (cur == vol_root_of(cur)) {
        set_err(ERROR_OBJECT_NOT_FOUND);
        return false;
      }
      const size_t slash = cur.rfind('/');
      cur = slash == 0 ? std::string("/") : cur.substr(0, slash);
    } else {
      // "." and ".." are plain names here; the host would read them as links.
      if (comp == "." || comp == ".." || comp.find(':') != std::string::npos) {
        set_err(ERROR_INVALID_COMPONENT_NAME);
        return false;
      }
      // Matching runs against the folder reached so far, so every component may differ in case,
      // not just the last.
      cur = child(cur, comp);
    }
    if (j == n) break;
    i = j + 1;
  }
  if (cur.size() >= sizeof r.host) {
    set_err(ERROR_LINE_TOO_LONG);
    return false;
  }
  snprintf(r.host, sizeof r.host, "%s", cur.c_str());
  return true;
}

// Made on first use and owned by the process; on_process_exit deletes it.
ProcData* proc_data(struct Process* pr) {
  if (!pr->pr_HostDos) pr->pr_HostDos = new ProcData;
  return static_cast<ProcData*>(pr->pr_HostDos);
}

}  // namespace kvdos

using namespace kvdos;

extern "C" {

int kvh_dos_host_path(const char* amiga_path, char* out, size_t n) {
  Resolved r;
  if (!resolve(amiga_path, r) || r.kind == Kind::Console) {
    // Console is only set when resolve succeeds, so this cannot overwrite an error that it has
    // reported. NIL passes and gives "/dev/null".
    if (r.kind == Kind::Console) set_err(ERROR_OBJECT_WRONG_TYPE);
    return 0;
  }
  if (!out || strlen(r.host) >= n) {
    set_err(ERROR_LINE_TOO_LONG);
    return 0;
  }
  snprintf(out, n, "%s", r.host);
  return 1;
}

// The reverse of kvh_dos_host_path. With the root "/h/r", "/h/r/SYS/Libs" becomes "SYS:Libs",
// "/h/r/SYS" becomes "SYS:" and "/usr/bin" becomes "Host:usr/bin". Returns 0 on failure without
// setting an error.
int kvh_dos_amiga_name(const char* host_path, char* out, size_t n) {
  if (!host_path || !out || n == 0) return 0;
  std::string h = host_path;
  while (h.size() > 1 && h.back() == '/') h.pop_back();
  const std::string root = host_root();
  const std::string pre = root + "/";
  int k;
  if (h.compare(0, pre.size(), pre) == 0 && h.size() > pre.size()) {
    const std::string rest = h.substr(pre.size());
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
      k = snprintf(out, n, "%s:", rest.c_str());
    else
      k = snprintf(out, n, "%s:%s", rest.substr(0, slash).c_str(), rest.c_str() + slash + 1);
  } else {
    k = snprintf(out, n, "Host:%s", h.c_str() + (h[0] == '/' ? 1 : 0));
  }
  // snprintf returns the length it wanted, so k >= n means the name was cut. The output is emptied
  // to keep half a name from being used.
  if (k < 0 || size_t(k) >= n) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

}  // extern "C"
