// Test switch of the stand-in dos: makes files under a path prefix fail the way a damaged or full disk does,
// since tests run as root and cannot take rights away. The prefix is compared with the name given to Open and
// with the host path it resolves to.
//
// Counted switches, read from the environment at each call and counted afresh whenever their value changes:
//   KVHOST_FAIL=Rename:3   the third Rename fails (also Write and DeleteFile; several as "Rename:2,Write:1")
//   KVHOST_KILL=Rename:2   the program is killed (SIGKILL, nothing flushed or cleaned up) right after the second
//                          Rename has been done, as by a crash or a power cut at that point
#pragma once

enum KvhDosFault {
  KVH_FAULT_NONE = 0,
  KVH_FAULT_READ = 1,  // Open(MODE_OLDFILE) fails with ERROR_READ_PROTECTED
  KVH_FAULT_FULL = 2,  // a file opened for writing takes after_bytes bytes, then Write fails with ERROR_DISK_FULL
};

// One switch at a time; KVH_FAULT_NONE or a null prefix turns it off.
extern "C" void kvh_dos_fault(const char* prefix, int kind, long after_bytes);
