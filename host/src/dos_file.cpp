// File handles: Open modes, Read/Write/Seek on host descriptors, NIL: and the console, buffered character
// reads, and formatted output.
#define KVHOST_DOS_PRIVATE
#include <proto/exec.h>
#include <proto/dos.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos_internal.h"
#include "internal.h"
#include "kvhost/dos_fault.h"

namespace kvdos {
namespace {

// Never destroyed: tasks may still close handles while the program ends.
std::mutex& reg_mutex() {
  // Guards the registries, the object table, the fault settings and the counted switches. It is
  // not recursive, so code holding it must not call the functions below that take it themselves.
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<BPTR, File*>& files() {
  static auto* m = new std::unordered_map<BPTR, File*>;
  return *m;
}
std::unordered_map<BPTR, LockRec*>& locks() {
  static auto* m = new std::unordered_map<BPTR, LockRec*>;
  return *m;
}
// How one file or directory is held at present. An entry exists only while somebody holds the
// object, which is what obj_in_use relies on.
struct ObjState {
  int shared = 0;
  bool exclusive = false;
};
std::map<ObjKey, ObjState>& objects() {
  static auto* m = new std::map<ObjKey, ObjState>;
  return *m;
}
// Shared by file handles and locks, so a lock's number is not found among the files. The first
// number handed out is 0x10004, and 0 stays free to mean "no handle".
BPTR g_next = 0x10000;

// The caller must hold reg_mutex, as the counter has no guard of its own.
BPTR next_id() {
  g_next += 4;
  return g_next;
}

// The one record behind console_handle. It is permanent, so Close leaves it alone, and its fd
// stays -1 because read_fd and write_fd choose 0 or 1 by kind.
File* console() {
  static File* c = [] {
    File* f = new File;
    f->kind = Kind::Console;
    f->close_fd = false;
    f->permanent = true;
    return f;
  }();
  return c;
}
BPTR g_console = 0;

// Repeats write until all n bytes are out, since one call may take fewer. On -1, errno is that of
// the failing write and part of the data may already be written.
ssize_t write_all(int fd, const void* buf, size_t n) {
  const char* p = static_cast<const char*>(buf);
  size_t done = 0;
  while (done < n) {
    const ssize_t k = write(fd, p + done, n - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += size_t(k);
  }
  return ssize_t(done);
}

// Only for files and the console: a NIL: record has no descriptor, so callers must deal with that
// kind first.
int read_fd(const File* f) { return f->kind == Kind::Console ? 0 : f->fd; }
int write_fd(const File* f) { return f->kind == Kind::Console ? 1 : f->fd; }

// Fills the read-ahead; false at the end or on an error (IoErr tells them apart).
bool refill(File* f) {
  f->rbuf.resize(4096);
  f->rpos = 0;
  ssize_t k;
  do {
    k = read(read_fd(f), f->rbuf.data(), f->rbuf.size());
  } while (k < 0 && errno == EINTR);
  if (k <= 0) {
    f->rbuf.clear();
    // End of file sets IoErr to 0, so a caller that gets -1 from FGetC can tell it from a failed
    // read.
    set_err(k < 0 ? err_from_errno(errno) : 0);
    return false;
  }
  f->rbuf.resize(size_t(k));
  return true;
}

}  // namespace

// The registry lock covers the lookup only. The pointer is valid until Close deletes the record,
// so a handle must not be closed while another call still works with it.
File* file_of(BPTR fh) {
  if (!fh) return nullptr;
  std::lock_guard<std::mutex> g(reg_mutex());
  auto it = files().find(fh);
  return it == files().end() ? nullptr : it->second;
}

// The registry owns f from here on; Close takes it out and deletes it.
BPTR file_add(File* f) {
  std::lock_guard<std::mutex> g(reg_mutex());
  const BPTR id = next_id();
  files()[id] = f;
  return id;
}

LockRec* lock_of(BPTR lock) {
  if (!lock) return nullptr;
  std::lock_guard<std::mutex> g(reg_mutex());
  auto it = locks().find(lock);
  return it == locks().end() ? nullptr : it->second;
}

BPTR lock_add(LockRec* l) {
  std::lock_guard<std::mutex> g(reg_mutex());
  const BPTR id = next_id();
  locks()[id] = l;
  return id;
}

// Lookup and removal happen under one lock, so of two tasks freeing the same lock only one gets
// the record.
LockRec* lock_take(BPTR lock) {
  std::lock_guard<std::mutex> g(reg_mutex());
  auto it = locks().find(lock);
  if (it == locks().end()) return nullptr;
  LockRec* l = it->second;
  locks().erase(it);
  return l;
}

// Any number of shared holders may coexist, while an exclusive one needs the object to itself.
// With two readers, an exclusive request fails and a third shared one brings the count to 3. Each
// success must be paired with one obj_release of the same type.
bool obj_acquire(const ObjKey& k, LONG type) {
  std::lock_guard<std::mutex> g(reg_mutex());
  ObjState& s = objects()[k];
  if (s.exclusive || (type == EXCLUSIVE_LOCK && s.shared > 0)) {
    if (!s.exclusive && s.shared == 0) objects().erase(k);
    set_err(ERROR_OBJECT_IN_USE);
    return false;
  }
  if (type == EXCLUSIVE_LOCK)
    s.exclusive = true;
  else
    s.shared++;
  return true;
}

void obj_release(const ObjKey& k, LONG type) {
  std::lock_guard<std::mutex> g(reg_mutex());
  auto it = objects().find(k);
  if (it == objects().end()) return;
  if (type == EXCLUSIVE_LOCK)
    it->second.exclusive = false;
  else if (it->second.shared > 0)
    it->second.shared--;
  // The last holder removes the entry; if it stayed, obj_in_use would report the object as held
  // for good.
  if (!it->second.exclusive && it->second.shared == 0) objects().erase(it);
}

bool obj_in_use(const ObjKey& k) {
  std::lock_guard<std::mutex> g(reg_mutex());
  return objects().count(k) != 0;
}

// Moves the descriptor back over bytes read ahead but not yet consumed: after a 4096-byte refill
// and 10 characters taken, it seeks back by 4086. The console cannot seek, so its buffered input
// is kept.
void sync_pos(File* f) {
  if (f->kind != Kind::File) return;
  const size_t unread = f->rbuf.size() - f->rpos;
  if (unread) lseek(f->fd, -off_t(unread), SEEK_CUR);
  f->rbuf.clear();
  f->rpos = 0;
}

// The copy holds no object lock and no fault budget, so closing it releases neither the original's
// lock nor anything but its own descriptor.
BPTR dup_handle(BPTR fh) {
  File* src = file_of(fh);
  if (!src) return 0;
  File* f = new File;
  f->kind = src->kind;
  if (src->kind == Kind::File) {
    // Both descriptors will share one file offset, so unread bytes must be given back first; the
    // copy would otherwise start past them.
    sync_pos(src);
    f->fd = fcntl(src->fd, F_DUPFD_CLOEXEC, 0);
    if (f->fd < 0) {
      delete f;
      set_err(err_from_errno(errno));
      return 0;
    }
    f->host = src->host;
  } else {
    f->close_fd = false;
  }
  return file_add(f);
}

// The descriptor is only lent: the handle still owns it and Close ends it. NIL: and unknown
// handles give -1.
int handle_fd(BPTR fh, bool output) {
  File* f = file_of(fh);
  if (!f || f->kind == Kind::Nil) return -1;
  if (f->kind == Kind::Console) return output ? 1 : 0;
  sync_pos(f);
  return f->fd;
}

// The single fault set by kvh_dos_fault: the name prefix it applies to, its kind, and the bytes a
// file accepts before it counts as full.
struct Fault {
  std::string prefix;
  int kind = KVH_FAULT_NONE;
  long long after = 0;
};
Fault& fault() {
  static auto* f = new Fault;
  return *f;
}

// The fault kind that applies to a file, or none.
int fault_for(const char* name, const char* host) {
  std::lock_guard<std::mutex> g(reg_mutex());
  const Fault& f = fault();
  if (f.kind == KVH_FAULT_NONE || f.prefix.empty()) return KVH_FAULT_NONE;
  // The prefix may match either the name as the program wrote it or the resolved host path, so
  // both spellings can select a file.
  if (strncmp(name, f.prefix.c_str(), f.prefix.size()) == 0 || strncmp(host, f.prefix.c_str(), f.prefix.size()) == 0)
    return f.kind;
  return KVH_FAULT_NONE;
}

// One counted switch: the call and ordinal its value names, and the calls seen since the value was read.
struct Counted {
  std::string value;
  int want[3] = {0, 0, 0};
  int seen[3] = {0, 0, 0};
};

// Whether this call is the one the variable names; counts it.
bool counted_hit(Counted& c, const char* var, DosCall call) {
  // The value is a comma-separated list such as "Write:2,DeleteFile:1", which names the second
  // Write and the first DeleteFile.
  const char* e = getenv(var);
  std::lock_guard<std::mutex> g(reg_mutex());
  if (!e || !*e) {
    // Forgetting the value makes a later setting count from the start again, even if it has the
    // same text.
    c.value.clear();
    return false;
  }
  // Parsed only when the text changes, and a change also resets the calls seen.
  if (c.value != e) {
    c = Counted{};
    c.value = e;
    // The order must match DosCall, whose value is used as the index into want and seen.
    static const char* const names[] = {"Write", "Rename", "DeleteFile"};
    for (const char* p = e; *p;) {
      const char* colon = strchr(p, ':');
      if (!colon) break;
      for (int i = 0; i < 3; i++)
        if (size_t(colon - p) == strlen(names[i]) && !strncmp(p, names[i], size_t(colon - p)))
          c.want[i] = atoi(colon + 1);
      const char* comma = strchr(colon, ',');
      if (!comma) break;
      p = comma + 1;
    }
  }
  const int i = int(call);
  // Hits exactly once per value: with "Write:2" the counter goes 1, 2, 3 and only 2 matches. A
  // call that is not named keeps want at 0 and is not counted.
  return c.want[i] > 0 && ++c.seen[i] == c.want[i];
}

// Registers the shared console record on first use. Later calls give the same number.
BPTR console_handle() {
  std::lock_guard<std::mutex> g(reg_mutex());
  if (!g_console) {
    g_console = next_id();
    files()[g_console] = console();
  }
  return g_console;
}

// Has its own counter, apart from call_done's. This one counts attempts, including those that fail
// later for other reasons.
bool call_fails(DosCall call) {
  static auto* c = new Counted;
  return counted_hit(*c, "KVHOST_FAIL", call);
}

// Callers come here only after a success, so the ordinal counts completed calls. SIGKILL cannot be
// caught, so no exit handler or destructor runs.
void call_done(DosCall call) {
  static auto* c = new Counted;
  if (counted_hit(*c, "KVHOST_KILL", call)) kill(getpid(), SIGKILL);
}

}  // namespace kvdos

using namespace kvdos;

extern "C" {

// A null prefix or KVH_FAULT_NONE switches the fault off. Files already open keep the byte budget
// they got in Open.
void kvh_dos_fault(const char* prefix, int kind, long after_bytes) {
  std::lock_guard<std::mutex> g(reg_mutex());
  fault().prefix = prefix && kind != KVH_FAULT_NONE ? prefix : "";
  fault().kind = prefix ? kind : KVH_FAULT_NONE;
  fault().after = after_bytes < 0 ? 0 : after_bytes;
}

BPTR Open(CONST_STRPTR name, LONG mode) {
  if (mode != MODE_OLDFILE && mode != MODE_NEWFILE && mode != MODE_READWRITE) {
    set_err(ERROR_ACTION_NOT_KNOWN);
    return 0;
  }
  Resolved r;
  if (!resolve(name, r)) return 0;
  if (r.kind != Kind::File) {
    // NIL: and an opened console get a record of their own without a descriptor. Unlike the shared
    // console it is not permanent, so Close frees it.
    File* f = new File;
    f->kind = r.kind;
    f->close_fd = false;
    f->host = r.host;
    return file_add(f);
  }
  const int fk = fault_for(name, r.host);
  if (fk == KVH_FAULT_READ && mode == MODE_OLDFILE) {
    set_err(ERROR_READ_PROTECTED);
    return 0;
  }
  struct stat st;
  const bool exists = stat(r.host, &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    set_err(ERROR_OBJECT_WRONG_TYPE);
    return 0;
  }
  if (!exists && mode == MODE_OLDFILE) {
    set_err(errno == ENOTDIR ? ERROR_DIR_NOT_FOUND : ERROR_OBJECT_NOT_FOUND);
    return 0;
  }
  // When stat failed, st holds nothing, so the existence test must come first.
  const bool writable = !exists || (st.st_mode & S_IWUSR);
  if (mode != MODE_OLDFILE && !writable) {
    set_err(ERROR_WRITE_PROTECTED);
    return 0;
  }
  // An existing file that is write protected can still be opened as an old file, just for reading;
  // Write then reports the protection.
  int flags = O_CLOEXEC | (writable ? O_RDWR : O_RDONLY);
  if (mode != MODE_OLDFILE) flags |= O_CREAT;
  int fd = open(r.host, flags, 0666);
  // The owner's write bit does not prove that this user may write, so an old file refused for read
  // and write gets a second try for reading.
  if (fd < 0 && mode == MODE_OLDFILE && errno == EACCES) fd = open(r.host, O_CLOEXEC | O_RDONLY);
  if (fd < 0) {
    set_err(err_from_errno(errno));
    return 0;
  }
  // Asked again through the descriptor, because the file may only just have been created and the
  // lock key needs its device and inode.
  fstat(fd, &st);
  File* f = new File;
  f->fd = fd;
  f->host = r.host;
  f->key = ObjKey{st.st_dev, st.st_ino};
  // Only MODE_NEWFILE shuts others out; the other two modes share the file.
  f->lock_type = mode == MODE_NEWFILE ? EXCLUSIVE_LOCK : SHARED_LOCK;
  if (!obj_acquire(f->key, f->lock_type)) {
    close(fd);
    delete f;
    return 0;
  }
  f->has_obj = true;
  if (fk == KVH_FAULT_FULL && mode != MODE_OLDFILE) {
    std::lock_guard<std::mutex> g(reg_mutex());
    f->fault_left = fault().after;
  }
  // Truncated only once the exclusive lock is ours, so a file in use keeps its contents.
  if (mode == MODE_NEWFILE && ftruncate(fd, 0) != 0) {
    set_err(err_from_errno(errno));
    obj_release(f->key, f->lock_type);
    close(fd);
    delete f;
    return 0;
  }
  return file_add(f);
}

// The record leaves the registry before anything is released, so a second Close of the same number
// finds nothing and returns DOSFALSE.
BOOL Close(BPTR fh) {
  File* f = nullptr;
  {
    std::lock_guard<std::mutex> g(reg_mutex());
    auto it = files().find(fh);
    if (it == files().end()) return DOSFALSE;
    if (it->second->permanent) return DOSTRUE;
    f = it->second;
    files().erase(it);
  }
  bool ok = true;
  // Must stay outside the block above, as obj_release takes reg_mutex itself and would deadlock on
  // it.
  if (f->has_obj) obj_release(f->key, f->lock_type);
  if (f->close_fd && f->fd >= 0 && close(f->fd) != 0) ok = false;
  delete f;
  return ok ? DOSTRUE : DOSFALSE;
}

LONG Read(BPTR fh, APTR buffer, LONG length) {
  File* f = file_of(fh);
  if (!f || length < 0 || (length > 0 && !buffer)) {
    set_err(f ? ERROR_BAD_NUMBER : ERROR_OBJECT_WRONG_TYPE);
    return -1;
  }
  if (f->kind == Kind::Nil || length == 0) return 0;
  char* out = static_cast<char*>(buffer);
  size_t done = 0;
  const size_t want = size_t(length);
  // Bytes that FGetC or FGets read ahead come first in the stream, so they are handed out before
  // the descriptor is read again.
  const size_t buffered = f->rbuf.size() - f->rpos;
  if (buffered) {
    const size_t k = buffered < want ? buffered : want;
    memcpy(out, f->rbuf.data() + f->rpos, k);
    f->rpos += k;
    done = k;
    if (f->rpos == f->rbuf.size()) {
      f->rbuf.clear();
      f->rpos = 0;
    }
  }
  // A file fills the whole buffer unless it ends; the console gives what one read brings.
  while (done < want) {
    const ssize_t k = read(read_fd(f), out + done, want - done);
    if (k < 0) {
      if (errno == EINTR) continue;
      // An error after some data returns the bytes already gathered, which would otherwise be lost
      // to the caller.
      if (done) break;
      set_err(err_from_errno(errno));
      return -1;
    }
    if (k == 0) break;
    done += size_t(k);
    if (f->kind == Kind::Console) break;
  }
  return LONG(done);
}

// Write after the counted switch.
static LONG write_handle(File* f, CONST_APTR buffer, LONG length) {
  // Unread look-ahead has left the descriptor too far on; without this the data would land behind
  // the place the program has reached.
  sync_pos(f);
  // With a budget of 100, a first write of 60 succeeds and leaves 40. A second of 60 stores 40 and
  // returns 40 with ERROR_DISK_FULL, and a third stores nothing and returns -1.
  if (f->fault_left >= 0) {
    const long long room = f->fault_left;
    const size_t n = size_t(room < length ? room : length);
    if (n && write_all(write_fd(f), buffer, n) < 0) {
      set_err(err_from_errno(errno));
      return -1;
    }
    f->fault_left -= (long long)n;
    if (n < size_t(length)) {
      set_err(ERROR_DISK_FULL);
      return n ? LONG(n) : -1;
    }
    return length;
  }
  if (write_all(write_fd(f), buffer, size_t(length)) < 0) {
    // A file without write permission was opened for reading only.
    set_err(errno == EBADF ? ERROR_WRITE_PROTECTED : err_from_errno(errno));
    return -1;
  }
  return length;
}

LONG Write(BPTR fh, CONST_APTR buffer, LONG length) {
  File* f = file_of(fh);
  if (!f || length < 0 || (length > 0 && !buffer)) {
    set_err(f ? ERROR_BAD_NUMBER : ERROR_OBJECT_WRONG_TYPE);
    return -1;
  }
  // NIL: swallows the data and reports it all as written.
  if (f->kind == Kind::Nil || length == 0) return length;
  // Console output bypasses the counted switches, so messages do not shift the ordinal of a file
  // write.
  if (f->kind != Kind::File) return write_handle(f, buffer, length);
  if (call_fails(DosCall::Write)) {
    set_err(ERROR_DISK_FULL);
    return -1;
  }
  const LONG done = write_handle(f, buffer, length);
  if (done >= 0) call_done(DosCall::Write);
  return done;
}

// Returns the position before the move, not the new one. In a 100-byte file at 40, OFFSET_CURRENT
// with 10 moves to 50 and returns 40; OFFSET_END with -10 moves to 90.
LONG Seek(BPTR fh, LONG position, LONG mode) {
  File* f = file_of(fh);
  if (!f || f->kind != Kind::File) {
    set_err(f ? ERROR_SEEK_ERROR : ERROR_OBJECT_WRONG_TYPE);
    return -1;
  }
  sync_pos(f);
  const off_t old = lseek(f->fd, 0, SEEK_CUR);
  struct stat st;
  if (old < 0 || fstat(f->fd, &st) != 0) {
    set_err(ERROR_SEEK_ERROR);
    return -1;
  }
  off_t to;
  switch (mode) {
    case OFFSET_BEGINNING: to = position; break;
    case OFFSET_CURRENT: to = old + position; break;
    case OFFSET_END: to = st.st_size + position; break;
    default:
      set_err(ERROR_SEEK_ERROR);
      return -1;
  }
  // Like the disk handlers, no seeking outside the file.
  if (to < 0 || to > st.st_size || lseek(f->fd, to, SEEK_SET) < 0) {
    set_err(ERROR_SEEK_ERROR);
    return -1;
  }
  return LONG(old);
}

// Like a disk handler told to write out what it holds: the file's data and its folder's entries reach the
// disk, so a rename made before stands after a power cut.
LONG Flush(BPTR fh) {
  File* f = file_of(fh);
  if (!f) return DOSFALSE;
  sync_pos(f);
  if (f->kind != Kind::File || f->fd < 0) return DOSTRUE;
  // EINVAL and EROFS mean the descriptor cannot be synced or its file system is read-only, which
  // does not count as a failed flush.
  if (fsync(f->fd) != 0 && errno != EINVAL && errno != EROFS) {
    set_err(err_from_errno(errno));
    return DOSFALSE;
  }
  const size_t slash = f->host.rfind('/');
  if (slash != std::string::npos) {
    // "/a/b" gives "/a", and "/b" gives "/", where the cut would leave an empty path.
    const std::string dir = slash == 0 ? "/" : f->host.substr(0, slash);
    const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      fsync(dfd);
      close(dfd);
    }
  }
  return DOSTRUE;
}

LONG FGetC(BPTR fh) {
  File* f = file_of(fh);
  if (!f) {
    set_err(ERROR_OBJECT_WRONG_TYPE);
    return -1;
  }
  if (f->kind == Kind::Nil) return -1;
  if (f->rpos >= f->rbuf.size() && !refill(f)) return -1;
  // The buffer holds unsigned bytes, so characters come back as 0 to 255 and cannot be mistaken
  // for -1.
  return f->rbuf[f->rpos++];
}

LONG UnGetC(BPTR fh, LONG ch) {
  File* f = file_of(fh);
  if (!f || f->kind == Kind::Nil) return 0;
  if (ch == -1) {  // the last character read
    // Stepping back needs a consumed byte still in the buffer. A Read or sync_pos that emptied it
    // leaves nothing to return to.
    if (f->rpos == 0) return 0;
    f->rpos--;
    return DOSTRUE;
  }
  // The slot of a byte already consumed is reused; only at the very front must the buffer grow.
  if (f->rpos > 0) {
    f->rbuf[--f->rpos] = static_cast<unsigned char>(ch);
  } else {
    f->rbuf.insert(f->rbuf.begin(), static_cast<unsigned char>(ch));
  }
  // Pushing back a zero character returns -1, since 0 would mean failure.
  return ch ? ch : -1;
}

STRPTR FGets(BPTR fh, STRPTR buffer, ULONG length) {
  if (!buffer || length == 0) return nullptr;
  ULONG n = 0;
  // One byte is kept for the terminator, so a length of 5 takes at most 4 characters. The newline
  // is stored too.
  while (n + 1 < length) {
    const LONG c = FGetC(fh);
    if (c < 0) break;
    buffer[n++] = char(c);
    if (c == '\n') break;
  }
  buffer[n] = 0;
  // Null means that no character was stored, at the end, on an error, or with a length of 1.
  return n ? buffer : nullptr;
}

LONG FPutC(BPTR fh, LONG ch) {
  const char c = char(ch);
  return Write(fh, &c, 1) == 1 ? ch : -1;
}

LONG FPuts(BPTR fh, CONST_STRPTR s) {
  if (!s) return 0;
  const LONG n = LONG(strlen(s));
  return Write(fh, s, n) == n ? 0 : -1;
}

LONG PutStr(CONST_STRPTR s) { return FPuts(Output(), s); }

LONG FRead(BPTR fh, APTR block, ULONG blocklen, ULONG number) {
  if (blocklen == 0 || number == 0) return 0;
  // Multiplied in 64 bits, so a product too large for Read's LONG is refused instead of wrapping
  // round.
  const uint64_t total = uint64_t(blocklen) * number;
  if (total > 0x7fffffff) return -1;
  const LONG k = Read(fh, block, LONG(total));
  // Only whole blocks count: 20 bytes read in blocks of 8 return 2, though the stream has moved on
  // by all 20.
  return k < 0 ? -1 : LONG(ULONG(k) / blocklen);
}

LONG FWrite(BPTR fh, CONST_APTR block, ULONG blocklen, ULONG number) {
  if (blocklen == 0 || number == 0) return 0;
  const uint64_t total = uint64_t(blocklen) * number;
  if (total > 0x7fffffff) return -1;
  const LONG k = Write(fh, block, LONG(total));
  return k < 0 ? -1 : LONG(ULONG(k) / blocklen);
}

LONG VFPrintf(BPTR fh, CONST_STRPTR fmt, const IPTR* args) {
  if (!fmt) return -1;
  std::string out;
  // Each conversion uses one IPTR slot whatever its size, even an unknown one; "%%" uses none.
  size_t ai = 0;
  for (const char* p = fmt; *p; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    p++;
    if (*p == '%') {
      out += '%';
      continue;
    }
    bool left = false, zero = false;
    for (; *p == '-' || *p == '0'; p++) (*p == '-' ? left : zero) = true;
    int width = 0, prec = -1;
    for (; *p >= '0' && *p <= '9'; p++) width = width * 10 + (*p - '0');
    if (*p == '.') {
      prec = 0;
      for (p++; *p >= '0' && *p <= '9'; p++) prec = prec * 10 + (*p - '0');
    }
    // "l" counts 1, "L" and "q" count 2. From 2 on the argument is taken in full, so "%ld" prints
    // 32 bits and "%lld" the whole slot.
    int longs = 0;
    for (; *p == 'l' || *p == 'L' || *p == 'q'; p++) longs += *p == 'l' ? 1 : 2;
    if (!*p) break;
    const IPTR v = args ? args[ai++] : 0;
    std::string item;
    char num[32];
    switch (*p) {
      case 'd':
      case 'i':
        snprintf(num, sizeof num, "%lld", longs >= 2 ? (long long)SIPTR(v) : (long long)LONG(v));
        item = num;
        break;
      case 'u':
        snprintf(num, sizeof num, "%llu", longs >= 2 ? (unsigned long long)v : (unsigned long long)ULONG(v));
        item = num;
        break;
      case 'x':
      case 'X':
        snprintf(num, sizeof num, *p == 'x' ? "%llx" : "%llX",
                 longs >= 2 ? (unsigned long long)v : (unsigned long long)ULONG(v));
        item = num;
        break;
      case 'p':
        snprintf(num, sizeof num, "%llx", (unsigned long long)v);
        item = num;
        break;
      case 'c':
        item = char(v);
        break;
      case 's':
      case 'b': {
        const char* s = reinterpret_cast<const char*>(v);
        item = s ? s : "";
        if (prec >= 0 && item.size() > size_t(prec)) item.resize(size_t(prec));
        break;
      }
      default:
        item = *p;
        break;
    }
    // Zeros go between the sign and the digits: "%05ld" with -42 turns "-42" into "-0042". Left
    // alignment and strings are padded with blanks.
    if (int(item.size()) < width) {
      const std::string pad(size_t(width) - item.size(), zero && !left && *p != 's' ? '0' : ' ');
      if (left)
        item += pad;
      else if (zero && !item.empty() && item[0] == '-' && *p != 's')
        item = "-" + pad + item.substr(1);
      else
        item = pad + item;
    }
    out += item;
  }
  const LONG n = LONG(out.size());
  // The text goes out in one Write, so a formatted line counts as a single call for the counted
  // switches.
  return Write(fh, out.data(), n) == n ? n : -1;
}

LONG VPrintf(CONST_STRPTR fmt, const IPTR* args) { return VFPrintf(Output(), fmt, args); }

BPTR Input(void) {
  struct Process* pr = self_process();
  // An unset stream falls back to the shared console, so callers get a usable handle either way.
  return pr->pr_CIS ? pr->pr_CIS : console_handle();
}

BPTR Output(void) {
  struct Process* pr = self_process();
  return pr->pr_COS ? pr->pr_COS : console_handle();
}

// Swaps the handle without closing either. The old value may be 0, meaning the console, and can be
// passed back to restore it.
BPTR SelectInput(BPTR fh) {
  struct Process* pr = self_process();
  const BPTR old = pr->pr_CIS;
  pr->pr_CIS = fh;
  return old;
}

BPTR SelectOutput(BPTR fh) {
  struct Process* pr = self_process();
  const BPTR old = pr->pr_COS;
  pr->pr_COS = fh;
  return old;
}

BOOL ExamineFH(BPTR fh, struct FileInfoBlock* fib) {
  File* f = file_of(fh);
  if (!f || !fib || f->kind != Kind::File) {
    set_err(ERROR_OBJECT_WRONG_TYPE);
    return DOSFALSE;
  }
  const char* slash = strrchr(f->host.c_str(), '/');
  return fill_fib(f->host.c_str(), slash ? slash + 1 : f->host.c_str(), fib) ? DOSTRUE : DOSFALSE;
}

BOOL NameFromFH(BPTR fh, STRPTR buffer, LONG length) {
  File* f = file_of(fh);
  if (!f || !buffer || length <= 0) {
    set_err(ERROR_OBJECT_WRONG_TYPE);
    return DOSFALSE;
  }
  if (f->kind != Kind::File) {
    const int k = snprintf(buffer, size_t(length), "%s", f->kind == Kind::Nil ? "NIL:" : "CONSOLE:");
    // snprintf returns the length it needed without the terminator, so "NIL:" fits in 5 bytes but
    // not in 4.
    if (k >= length) {
      set_err(ERROR_LINE_TOO_LONG);
      return DOSFALSE;
    }
    return DOSTRUE;
  }
  if (!kvh_dos_amiga_name(f->host.c_str(), buffer, size_t(length))) {
    set_err(ERROR_LINE_TOO_LONG);
    return DOSFALSE;
  }
  return DOSTRUE;
}

}  // extern "C"
