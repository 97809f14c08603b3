// Platform layer over exec.library and dos.library.
#include "base/plat_amiga.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <dos/dos.h>
#include <dos/dostags.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/timer.h>
#include <utility/tagitem.h>

// The entropy source of the TLS layer, in the network library. Weak so that programs and tests without the
// network still link; without it there is no entropy.
extern "C" int mbedtls_hardware_poll(void* data, unsigned char* output, size_t len, size_t* olen)
    __attribute__((weak));

namespace {

uint64_t g_ticks;

int64_t stamp_seconds(const struct DateStamp& ds) {
  return int64_t(ds.ds_Days) * 86400 + int64_t(ds.ds_Minute) * 60 + ds.ds_Tick / TICKS_PER_SECOND;
}

}  // namespace

PlatPool* plat_pool_create(uint32_t puddle) {
  if (puddle == 0) puddle = 16384;
  PlatPool* p = static_cast<PlatPool*>(AllocVec(sizeof(PlatPool), MEMF_ANY | MEMF_CLEAR));
  if (!p) return nullptr;
  const ULONG thresh = puddle < 4096 ? puddle : 4096;
  p->pool = CreatePool(MEMF_ANY, puddle, thresh);
  if (!p->pool) {
    FreeVec(p);
    return nullptr;
  }
  p->puddle = puddle;
  return p;
}

void plat_pool_destroy(PlatPool* p) {
  if (!p) return;
  DeletePool(p->pool);
  FreeVec(p);
}

void* plat_pool_alloc(PlatPool* p, uint64_t size) {
  if (!p || size == 0 || size > 0xFFFFFFFFull) return nullptr;
  return AllocPooled(p->pool, ULONG(size));
}

void plat_pool_free(PlatPool* p, void* block, uint64_t size) {
  if (p && block) FreePooled(p->pool, block, ULONG(size));
}

uint64_t plat_avail_mem() { return AvailMem(MEMF_ANY); }

uint64_t plat_ticks() { return ++g_ticks; }

int64_t plat_ms() {
  struct DateStamp ds;
  DateStamp(&ds);
  return (int64_t(ds.ds_Days) * 86400 + int64_t(ds.ds_Minute) * 60) * 1000 + int64_t(ds.ds_Tick) * 20;
}

int64_t plat_mono_ms() {
  struct EClockVal ev;
  const uint64_t hz = ReadEClock(&ev);
  if (!hz) return 0;
  const uint64_t ticks = uint64_t(ev.ev_hi) << 32 | ev.ev_lo;
  return int64_t(ticks / hz * 1000 + ticks % hz * 1000 / hz);
}

int64_t plat_time() {
  struct DateStamp ds;
  DateStamp(&ds);
  return stamp_seconds(ds);
}

// 2922 days lie between 1970-01-01 and 1978-01-01.
uint64_t hist_now() { return uint64_t(plat_time()) + 252460800ull; }

PlatFile plat_fopen_w(const char* path) { return PlatFile(Open(path, MODE_NEWFILE)); }

PlatFile plat_fopen_a(const char* path) {
  BPTR fh = Open(path, MODE_READWRITE);
  if (fh) Seek(fh, 0, OFFSET_END);
  return PlatFile(fh);
}

PlatFile plat_fopen_r(const char* path) { return PlatFile(Open(path, MODE_OLDFILE)); }

int64_t plat_fread(PlatFile fh, void* buf, int64_t n) {
  if (!fh || n < 0) return -1;
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  return Read(BPTR(fh), buf, LONG(n));
}

int64_t plat_fwrite(PlatFile fh, const void* buf, int64_t n) {
  if (!fh || n < 0) return -1;
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  return Write(BPTR(fh), const_cast<void*>(buf), LONG(n));
}

void plat_fclose(PlatFile fh) {
  if (fh) Close(BPTR(fh));
}

int plat_fdelete(const char* path) {
  if (DeleteFile(path)) return 1;
  SetProtection(path, 0);
  return DeleteFile(path) ? 1 : 0;
}

int plat_rename(const char* from, const char* to) { return Rename(from, to) ? 1 : 0; }

namespace {

// path with a suffix; false when it does not fit.
bool suffixed(char* out, size_t size, const char* path, const char* suffix) {
  return snprintf(out, size, "%s%s", path, suffix) < int(size);
}

// Asks the file system to put the file's contents on the disk before it is renamed.
bool flush_file(const char* path) {
  BPTR fh = Open(path, MODE_OLDFILE);
  if (!fh) return false;
  const bool ok = Flush(fh) != DOSFALSE;
  return Close(fh) != DOSFALSE && ok;
}

int recover(const char* path, bool drop_tmp) {
  char old[512], fresh[512], tmp[512];
  if (!suffixed(old, sizeof old, path, ".old") || !suffixed(fresh, sizeof fresh, path, ".new") ||
      !suffixed(tmp, sizeof tmp, path, ".tmp"))
    return 0;
  int done = 0;
  if (plat_exists(fresh)) {
    // The save got as far as a complete new copy: finish it.
    if (plat_exists(path)) {
      if (plat_exists(old)) plat_fdelete(old);
      if (plat_rename(path, old) && plat_rename(fresh, path)) done = 1;
    } else if (plat_rename(fresh, path)) {
      done = 1;
    }
  } else if (!plat_exists(path) && plat_exists(old)) {
    // Only the copy from before the save is whole.
    if (plat_rename(old, path)) done = 1;
  }
  if (plat_exists(path)) {
    if (plat_exists(old)) plat_fdelete(old);
    // A ".tmp" beside a whole file is a save cut while it was written.
    if (drop_tmp && plat_exists(tmp)) plat_fdelete(tmp);
  }
  return done;
}

}  // namespace

// The steps, each a rename the file system does whole: tmp (flushed) becomes path.new, so a ".new" is always a
// complete copy; path becomes path.old; path.new becomes path; path.old goes. A crash between any two steps
// leaves a state plat_recover completes.
int plat_replace(const char* tmp, const char* path) {
  char old[512], fresh[512];
  if (!suffixed(old, sizeof old, path, ".old") || !suffixed(fresh, sizeof fresh, path, ".new")) return 0;
  if (!plat_exists(tmp) || !flush_file(tmp)) return 0;
  // A ".new" left over from an interrupted earlier save is put in place first: it may be the only whole copy.
  recover(path, false);
  if (!plat_rename(tmp, fresh)) return 0;
  const bool had = plat_exists(path) != 0;
  if (had) {
    if (plat_exists(old)) plat_fdelete(old);
    if (!plat_rename(path, old)) {
      plat_rename(fresh, tmp);
      return 0;
    }
  }
  if (!plat_rename(fresh, path)) {
    if (had) plat_rename(old, path);
    plat_rename(fresh, tmp);
    return 0;
  }
  if (had) plat_fdelete(old);
  // The renames themselves reach the disk with the folder.
  flush_file(path);
  return 1;
}

int plat_recover(const char* path) { return recover(path, true); }

int plat_replaced_name(const char* path, char* out, size_t size) {
  plat_recover(path);
  // Where the folder cannot be changed, the whole copies are read where they are.
  for (const char* suffix : {"", ".new", ".old"}) {
    if (!suffixed(out, size, path, suffix)) break;
    if (plat_exists(out)) return 1;
  }
  if (size) out[0] = 0;
  return 0;
}

int plat_exists(const char* path) {
  BPTR lock = Lock(path, SHARED_LOCK);
  // An object another handle holds alone (a file being written) is there all the same.
  if (!lock) return IoErr() == ERROR_OBJECT_IN_USE ? 1 : 0;
  UnLock(lock);
  return 1;
}

int plat_mkdir(const char* path) {
  if (plat_exists(path)) return 1;
  BPTR lock = CreateDir(path);
  if (!lock) return 0;
  UnLock(lock);
  return 1;
}

void plat_join(char* out, size_t size, const char* dir, const char* name) {
  if (!out || size == 0) return;
  const size_t n = strlen(dir);
  const char* sep = (n == 0 || dir[n - 1] == '/' || dir[n - 1] == ':') ? "" : "/";
  snprintf(out, size, "%s%s%s", dir, sep, name);
}

int64_t plat_read_file(const char* path, void* buf, int64_t n) {
  BPTR fh = Open(path, MODE_OLDFILE);
  if (!fh) return -1;
  if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
  const LONG got = n > 0 ? Read(fh, buf, LONG(n)) : 0;
  Close(fh);
  return got;
}

int64_t plat_file_size(const char* path) {
  BPTR lock = Lock(path, SHARED_LOCK);
  if (!lock) return -1;
  int64_t size = -1;
  FileInfoBlock* fib = static_cast<FileInfoBlock*>(AllocDosObject(DOS_FIB, nullptr));
  if (fib) {
    if (Examine(lock, fib)) size = fib->fib_Size;
    FreeDosObject(DOS_FIB, fib);
  }
  UnLock(lock);
  return size;
}

int plat_touch(const char* path) {
  struct DateStamp ds;
  DateStamp(&ds);
  return SetFileDate(path, &ds) ? 1 : 0;
}

int plat_dir_scan(const char* dir, DirScanFn fn, void* data) {
  BPTR lock = Lock(dir, SHARED_LOCK);
  if (!lock) return 0;
  FileInfoBlock* fib = static_cast<FileInfoBlock*>(AllocDosObject(DOS_FIB, nullptr));
  if (fib) {
    if (Examine(lock, fib)) {
      while (ExNext(lock, fib)) {
        if (fib->fib_DirEntryType < 0 && fn)
          fn(fib->fib_FileName, fib->fib_Size, uint64_t(stamp_seconds(fib->fib_Date)), data);
      }
    }
    FreeDosObject(DOS_FIB, fib);
  }
  UnLock(lock);
  return 1;
}

uint64_t plat_stack_left() {
  Task* me = FindTask(nullptr);
  if (!me || !me->tc_SPLower) return 0;
  // The frame address, not a local's: a sanitizer may keep locals on a separate fake stack.
  const uintptr_t sp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const uintptr_t lower = reinterpret_cast<uintptr_t>(me->tc_SPLower);
  return sp > lower ? sp - lower : 0;
}

int plat_entropy(void* buf, int n) {
  if (n < 1 || !buf || !mbedtls_hardware_poll) return 0;
  size_t got = 0;
  if (mbedtls_hardware_poll(nullptr, static_cast<unsigned char*>(buf), size_t(n), &got) != 0) return 0;
  return int(got);
}

int plat_run_async(const char* command) {
  BPTR in = Open("NIL:", MODE_OLDFILE);
  BPTR out = Open("NIL:", MODE_NEWFILE);
  if (!in || !out) {
    if (in) Close(in);
    if (out) Close(out);
    return 0;
  }
  TagItem tags[] = {
      {SYS_Input, IPTR(in)},
      {SYS_Output, IPTR(out)},
      {SYS_Asynch, TRUE},
      {NP_StackSize, 65536},
      {TAG_DONE, 0},
  };
  if (SystemTagList(command, tags) == -1) {
    Close(in);
    Close(out);
    return 0;
  }
  return 1;
}
