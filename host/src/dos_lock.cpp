// Locks, directory listing, and the calls that change files and directories.
#define KVHOST_DOS_PRIVATE
#include <proto/exec.h>
#include <proto/dos.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos_internal.h"
#include "internal.h"

namespace kvdos {
namespace {

// 2922 days lie between 1970-01-01 and 1978-01-01.
constexpr int64_t kEpochShift = int64_t(2922) * 86400;

// "/a/b" gives "b", and "/" gives "Host" because nothing follows its slash. The result may point
// into host, which must outlive it.
const char* base_name(const std::string& host) {
  const size_t slash = host.rfind('/');
  const char* b = slash == std::string::npos ? host.c_str() : host.c_str() + slash + 1;
  return *b ? b : "Host";
}

// All locks are made here. The path is kept for later lookups, while the device and inode identify
// the object, so two names of one file conflict as they should.
BPTR lock_host(const std::string& host, LONG type) {
  struct stat st;
  if (stat(host.c_str(), &st) != 0) {
    set_err(errno == ENOTDIR ? ERROR_DIR_NOT_FOUND : err_from_errno(errno));
    return 0;
  }
  const ObjKey key{st.st_dev, st.st_ino};
  // Any value other than EXCLUSIVE_LOCK counts as shared, so the type stored for the release is
  // one of the two.
  if (type != EXCLUSIVE_LOCK) type = SHARED_LOCK;
  if (!obj_acquire(key, type)) return 0;
  LockRec* l = new LockRec;
  l->host = host;
  l->key = key;
  l->type = type;
  return lock_add(l);
}

// For calls that need a real file or directory: NIL: and the console are refused as the wrong
// type.
bool resolve_file(CONST_STRPTR name, Resolved& r) {
  if (!resolve(name, r)) return false;
  if (r.kind != Kind::File) {
    set_err(ERROR_OBJECT_WRONG_TYPE);
    return false;
  }
  return true;
}

// A volume's own folder (or the host's "/"): it stays where it is as long as the volume is mounted.
bool volume_root(const char* host) {
  const std::string h = host;
  const std::string pre = std::string(host_root()) + "/";
  // With a host root of "/r", "/r/Work" is a volume's folder, while "/r" and "/r/Work/a" are not.
  return h == "/" || (h.compare(0, pre.size(), pre) == 0 && h.size() > pre.size() &&
                      h.find('/', pre.size()) == std::string::npos);
}

// "/a/b" gives "/a"; "/a" and a name without a slash give "/".
std::string parent_of(const std::string& h) {
  const size_t slash = h.rfind('/');
  return slash == 0 || slash == std::string::npos ? std::string("/") : h.substr(0, slash);
}

}  // namespace

void unix_to_datestamp(int64_t secs, int64_t usec, struct DateStamp* ds) {
  time_t t = time_t(secs);
  struct tm tm;
  localtime_r(&t, &tm);
  // The stamp counts local time, so the zone's offset is added before the shift to 1978. With no
  // offset, 3661 seconds into 1978 become day 0, minute 61, tick 50.
  int64_t local = secs + tm.tm_gmtoff - kEpochShift;
  // A DateStamp cannot show times before 1978; they become its very first moment.
  if (local < 0) local = 0, usec = 0;
  ds->ds_Days = LONG(local / 86400);
  ds->ds_Minute = LONG(local % 86400 / 60);
  ds->ds_Tick = LONG(local % 60 * TICKS_PER_SECOND + usec / 20000);
}

int64_t datestamp_to_unix(const struct DateStamp* ds) {
  const int64_t local = int64_t(ds->ds_Days) * 86400 + int64_t(ds->ds_Minute) * 60 + ds->ds_Tick / TICKS_PER_SECOND;
  time_t t = time_t(local + kEpochShift);
  struct tm tm;
  // The stamp is local time, so gmtime_r only splits it into date fields without shifting it.
  // mktime then reads those fields as local time, and -1 lets it work out daylight saving for that
  // date.
  gmtime_r(&t, &tm);
  tm.tm_isdst = -1;
  return int64_t(mktime(&tm));
}

bool fill_fib(const char* host, const char* name, struct FileInfoBlock* fib) {
  struct stat st;
  // A link whose target is gone fails stat; lstat then describes the link itself, so it still
  // shows up in listings.
  if (stat(host, &st) != 0 && lstat(host, &st) != 0) {
    set_err(err_from_errno(errno));
    return false;
  }
  memset(fib, 0, sizeof *fib);
  fib->fib_DiskKey = LONG(st.st_ino);
  const bool dir = S_ISDIR(st.st_mode);
  if (dir) {
    // A volume's own folder is its root.
    const std::string h = host;
    const std::string pre = std::string(host_root()) + "/";
    const bool root = h == "/" || (h.compare(0, pre.size(), pre) == 0 && h.find('/', pre.size()) == std::string::npos);
    fib->fib_DirEntryType = root ? ST_ROOT : ST_USERDIR;
  } else {
    fib->fib_DirEntryType = ST_FILE;
  }
  fib->fib_EntryType = fib->fib_DirEntryType;
  snprintf(fib->fib_FileName, sizeof fib->fib_FileName, "%s", name);
  // A set bit here denies the right, so each bit is set when the owner lacks the host permission.
  // A missing write permission also denies deletion.
  LONG prot = 0;
  if (!(st.st_mode & S_IRUSR)) prot |= FIBF_READ;
  if (!(st.st_mode & S_IWUSR)) prot |= FIBF_WRITE | FIBF_DELETE;
  if (!(st.st_mode & S_IXUSR)) prot |= FIBF_EXECUTE;
  fib->fib_Protection = prot;
  if (!dir) {
    // The field is a signed 32-bit number, so larger files show the greatest value it can hold.
    fib->fib_Size = st.st_size > 0x7fffffff ? 0x7fffffff : LONG(st.st_size);
    // Rounds up to 512-byte blocks: 513 bytes give 1024 / 512 = 2, and an empty file gives 0.
    fib->fib_NumBlocks = LONG((uint64_t(fib->fib_Size) + 511) / 512);
  }
  unix_to_datestamp(st.st_mtim.tv_sec, st.st_mtim.tv_nsec / 1000, &fib->fib_Date);
  fib->fib_OwnerUID = UWORD(st.st_uid);
  fib->fib_OwnerGID = UWORD(st.st_gid);
  return true;
}

}  // namespace kvdos

using namespace kvdos;

extern "C" {

BPTR Lock(CONST_STRPTR name, LONG type) {
  Resolved r;
  if (!resolve_file(name, r)) return 0;
  return lock_host(r.host, type);
}

// Gives back both the record and the hold on the object. 0 and numbers no longer registered are
// ignored.
void UnLock(BPTR lock) {
  if (!lock) return;
  LockRec* l = lock_take(lock);
  if (!l) return;
  obj_release(l->key, l->type);
  delete l;
}

BPTR DupLock(BPTR lock) {
  if (!lock) return 0;
  LockRec* l = lock_of(lock);
  if (!l) {
    set_err(ERROR_INVALID_LOCK);
    return 0;
  }
  // An exclusive lock cannot have a second holder, so it cannot be copied.
  if (l->type == EXCLUSIVE_LOCK) {
    set_err(ERROR_OBJECT_IN_USE);
    return 0;
  }
  // Looks the path up afresh, so this fails if the object can no longer be found under its stored
  // name.
  return lock_host(l->host, SHARED_LOCK);
}

BPTR DupLockFromFH(BPTR fh) {
  File* f = file_of(fh);
  if (!f || f->kind != Kind::File) {
    set_err(ERROR_OBJECT_WRONG_TYPE);
    return 0;
  }
  if (f->lock_type == EXCLUSIVE_LOCK) {
    set_err(ERROR_OBJECT_IN_USE);
    return 0;
  }
  return lock_host(f->host, SHARED_LOCK);
}

BPTR ParentDir(BPTR lock) {
  LockRec* l = lock_of(lock);
  if (!l) {
    set_err(lock ? ERROR_INVALID_LOCK : 0);
    return 0;
  }
  struct FileInfoBlock fib;
  // A root has no parent. That is an answer rather than an error, so IoErr is cleared along with
  // the 0 result.
  if (!fill_fib(l->host.c_str(), "", &fib) || fib.fib_DirEntryType == ST_ROOT) {
    set_err(0);
    return 0;
  }
  return lock_host(parent_of(l->host), SHARED_LOCK);
}

LONG SameLock(BPTR a, BPTR b) {
  LockRec* la = lock_of(a);
  LockRec* lb = lock_of(b);
  if (!la || !lb) return -1;  // LOCK_DIFFERENT
  if (la->key.dev != lb->key.dev) return -1;
  // Inodes are unique only within one device, which is why the devices are compared first.
  return la->key.ino == lb->key.ino ? 0 : 1;  // LOCK_SAME, LOCK_SAME_VOLUME
}

BOOL Examine(BPTR lock, struct FileInfoBlock* fib) {
  if (!fib) return DOSFALSE;
  LockRec* l = lock_of(lock);
  if (!l) {
    if (lock) {
      set_err(ERROR_INVALID_LOCK);
      return DOSFALSE;
    }
    // Lock 0 stands for the current directory. No record exists to keep a listing in, so only its
    // own entry is filled.
    const std::string cd = current_dir_host();
    return fill_fib(cd.c_str(), base_name(cd), fib) ? DOSTRUE : DOSFALSE;
  }
  if (!fill_fib(l->host.c_str(), base_name(l->host), fib)) return DOSFALSE;
  // A new Examine starts the walk over: ExNext begins again at the first entry of a fresh
  // snapshot.
  l->entries.clear();
  l->next = 0;
  l->listed = false;
  // Directory types are positive and ST_FILE is negative, so this takes both roots and ordinary
  // directories.
  if (fib->fib_DirEntryType > 0) {
    if (DIR* d = opendir(l->host.c_str())) {
      while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        l->entries.emplace_back(e->d_name);
      }
      closedir(d);
    }
    // readdir promises no order; sorting makes the walk the same each time for the same entries.
    std::sort(l->entries.begin(), l->entries.end());
    l->listed = true;
  }
  return DOSTRUE;
}

BOOL ExNext(BPTR lock, struct FileInfoBlock* fib) {
  LockRec* l = lock_of(lock);
  if (!l || !fib) {
    set_err(ERROR_INVALID_LOCK);
    return DOSFALSE;
  }
  // ExNext without an Examine before it takes the snapshot itself. If the lock is on a file there
  // is still no list, and the call fails.
  if (!l->listed) {
    struct FileInfoBlock self;
    if (!Examine(lock, &self)) return DOSFALSE;
    if (!l->listed) {
      set_err(ERROR_OBJECT_WRONG_TYPE);
      return DOSFALSE;
    }
  }
  while (l->next < l->entries.size()) {
    // The index moves on before the entry is examined, so one that cannot be read is passed over
    // instead of being tried again.
    const std::string& name = l->entries[l->next++];
    // The host's root already ends in a slash, so a second one is avoided.
    const std::string host = l->host == "/" ? "/" + name : l->host + "/" + name;
    if (fill_fib(host.c_str(), name.c_str(), fib)) return DOSTRUE;  // gone since: skipped
  }
  set_err(ERROR_NO_MORE_ENTRIES);
  return DOSFALSE;
}

BOOL NameFromLock(BPTR lock, STRPTR buffer, LONG length) {
  if (!buffer || length <= 0) return DOSFALSE;
  std::string host;
  if (lock) {
    LockRec* l = lock_of(lock);
    if (!l) {
      set_err(ERROR_INVALID_LOCK);
      return DOSFALSE;
    }
    host = l->host;
  } else {
    host = current_dir_host();
  }
  if (!kvh_dos_amiga_name(host.c_str(), buffer, size_t(length))) {
    set_err(ERROR_LINE_TOO_LONG);
    return DOSFALSE;
  }
  return DOSTRUE;
}

// Only swaps the value. The previous lock is neither freed nor copied and stays the caller's to
// restore or release.
BPTR CurrentDir(BPTR lock) {
  struct Process* pr = self_process();
  const BPTR old = pr->pr_CurrentDir;
  pr->pr_CurrentDir = lock;
  return old;
}

BPTR CreateDir(CONST_STRPTR name) {
  Resolved r;
  if (!resolve_file(name, r)) return 0;
  if (mkdir(r.host, 0777) != 0) {
    set_err(err_from_errno(errno));
    return 0;
  }
  // The new directory comes back locked exclusively, so other locks on it fail until the caller
  // releases this one.
  return lock_host(r.host, EXCLUSIVE_LOCK);
}

static BOOL delete_obj(CONST_STRPTR name) {
  Resolved r;
  if (!resolve_file(name, r)) return DOSFALSE;
  if (volume_root(r.host)) {
    set_err(ERROR_OBJECT_WRONG_TYPE);
    return DOSFALSE;
  }
  struct stat st;
  // lstat looks at a link itself, because unlink below removes the link and not its target.
  if (lstat(r.host, &st) != 0) {
    set_err(err_from_errno(errno));
    return DOSFALSE;
  }
  // Open handles from Open and locks both register here, so either one prevents the deletion.
  if (obj_in_use(ObjKey{st.st_dev, st.st_ino})) {
    set_err(ERROR_OBJECT_IN_USE);
    return DOSFALSE;
  }
  if (S_ISDIR(st.st_mode)) {
    if (rmdir(r.host) != 0) {
      // Some systems report a filled directory as EEXIST, which would otherwise read as "object
      // exists".
      set_err(errno == EEXIST ? ERROR_DIRECTORY_NOT_EMPTY : err_from_errno(errno));
      return DOSFALSE;
    }
    return DOSTRUE;
  }
  // The host's unlink checks the folder's permissions, not the file's, so the file's own
  // protection is tested here. A link's mode bits say nothing about protection and are skipped.
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    set_err(ERROR_DELETE_PROTECTED);
    return DOSFALSE;
  }
  if (unlink(r.host) != 0) {
    set_err(err_from_errno(errno));
    return DOSFALSE;
  }
  return DOSTRUE;
}

static BOOL rename_obj(CONST_STRPTR oldName, CONST_STRPTR newName) {
  Resolved from, to;
  if (!resolve_file(oldName, from) || !resolve_file(newName, to)) return DOSFALSE;
  if (volume_root(from.host)) {
    set_err(ERROR_OBJECT_WRONG_TYPE);
    return DOSFALSE;
  }
  struct stat sf, stt;
  if (lstat(from.host, &sf) != 0) {
    set_err(err_from_errno(errno));
    return DOSFALSE;
  }
  std::string target = to.host;
  // Names are matched without regard to case, so renaming "readme" to "ReadMe" can resolve to the
  // source itself. Only a different object counts as already existing.
  if (lstat(to.host, &stt) == 0) {
    if (stt.st_dev != sf.st_dev || stt.st_ino != sf.st_ino) {
      set_err(ERROR_OBJECT_EXISTS);
      return DOSFALSE;
    }
    // The same object under another case of its name: rename to the name as written.
    target = parent_of(to.host) + "/" + FilePart(newName);
    // The name is already written this way, so there is nothing to do.
    if (target == from.host) return DOSTRUE;
  }
  // The kernel refuses an existing target in the same step, so a file that appears after the check
  // above is not overwritten.
  if (renameat2(AT_FDCWD, from.host, AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return DOSTRUE;
  // Directories cannot be hard linked, so for them the original error stands.
  if ((errno == EINVAL || errno == ENOSYS) && !S_ISDIR(sf.st_mode)) {
    // File systems without no-replace renames: a new link fails when the target exists.
    if (link(from.host, target.c_str()) == 0) {
      unlink(from.host);
      return DOSTRUE;
    }
  }
  set_err(errno == EEXIST ? ERROR_OBJECT_EXISTS : err_from_errno(errno));
  return DOSFALSE;
}

BOOL DeleteFile(CONST_STRPTR name) {
  // Counted before the name is looked at, so an attempt on a missing file also uses up an ordinal.
  if (call_fails(DosCall::DeleteFile)) {
    set_err(ERROR_DELETE_PROTECTED);
    return DOSFALSE;
  }
  const BOOL ok = delete_obj(name);
  // Only a deletion that really happened counts here, and the program then stops with it already
  // done.
  if (ok) call_done(DosCall::DeleteFile);
  return ok;
}

BOOL Rename(CONST_STRPTR oldName, CONST_STRPTR newName) {
  if (call_fails(DosCall::Rename)) {
    set_err(ERROR_OBJECT_IN_USE);
    return DOSFALSE;
  }
  const BOOL ok = rename_obj(oldName, newName);
  if (ok) call_done(DosCall::Rename);
  return ok;
}

BOOL SetProtection(CONST_STRPTR name, ULONG protect) {
  Resolved r;
  if (!resolve_file(name, r)) return DOSFALSE;
  struct stat st;
  if (stat(r.host, &st) != 0) {
    set_err(err_from_errno(errno));
    return DOSFALSE;
  }
  // Clears the owner's three bits and keeps the rest. For a file of mode 0644 with only FIBF_WRITE
  // given, 0044 remains, then read and execute are added, giving 0544.
  mode_t m = st.st_mode & 07077;
  if (!(protect & FIBF_READ)) m |= S_IRUSR;
  // The host has no separate delete right: a file that may not be deleted may not be written either.
  if (!(protect & (FIBF_WRITE | FIBF_DELETE))) m |= S_IWUSR;
  // A directory keeps its execute bit whatever was asked, as the host needs it to enter the
  // directory.
  if (S_ISDIR(st.st_mode))
    m |= st.st_mode & S_IXUSR;
  else if (!(protect & FIBF_EXECUTE))
    m |= S_IXUSR;
  if (chmod(r.host, m) != 0) {
    set_err(err_from_errno(errno));
    return DOSFALSE;
  }
  return DOSTRUE;
}

BOOL SetFileDate(CONST_STRPTR name, const struct DateStamp* date) {
  Resolved r;
  if (!date || !resolve_file(name, r)) return DOSFALSE;
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  // Leaves the access time as it is; only the modification time is set.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = time_t(datestamp_to_unix(date));
  // datestamp_to_unix drops the part below a second, so it is added here at 20 ms a tick: 75 ticks
  // give one second there and 25 * 20 = 500 ms here.
  ts[1].tv_nsec = long(date->ds_Tick % TICKS_PER_SECOND) * 20000000L;
  if (utimensat(AT_FDCWD, r.host, ts, 0) != 0) {
    set_err(err_from_errno(errno));
    return DOSFALSE;
  }
  return DOSTRUE;
}

APTR AllocDosObject(ULONG type, const struct TagItem* tags) {
  (void)tags;
  size_t size = 0;
  switch (type) {
    case DOS_FIB: size = sizeof(struct FileInfoBlock); break;
    case DOS_RDARGS: size = sizeof(struct RDArgs); break;
    default:
      set_err(ERROR_NOT_IMPLEMENTED);
      return nullptr;
  }
  // Cleared memory gives the caller an object whose fields all start at zero. It must go back
  // through FreeDosObject.
  APTR p = AllocVec(ULONG(size), MEMF_CLEAR);
  if (!p) set_err(ERROR_NO_FREE_STORE);
  return p;
}

void FreeDosObject(ULONG type, APTR ptr) {
  if (!ptr) return;
  // The type must be the one used for the allocation, since it decides whether the ReadArgs
  // storage is freed. That has to come first, while the record pointing to it still exists.
  if (type == DOS_RDARGS) rdargs_free_storage(static_cast<struct RDArgs*>(ptr));
  FreeVec(ptr);
}

}  // extern "C"
