// dos.library: files and locks on AmigaDOS paths, dates and delays, argument parsing, variables, the program's
// streams and directory, and commands (SystemTagList).
#pragma once
#include <exec/types.h>
#include <dos/dos.h>
#include <dos/dosextens.h>
#include <dos/dostags.h>
#include <dos/rdargs.h>
#include <dos/var.h>
#include <utility/tagitem.h>

#include <type_traits>

extern "C" {

// Files. A handle is an opaque BPTR; 0 means none. Read and Write give the bytes moved, 0 at the end of a file,
// -1 on error; Seek gives the old position or -1.
BPTR Open(CONST_STRPTR name, LONG accessMode);
BOOL Close(BPTR file);
LONG Read(BPTR file, APTR buffer, LONG length);
LONG Write(BPTR file, CONST_APTR buffer, LONG length);
LONG Seek(BPTR file, LONG position, LONG mode);
LONG Flush(BPTR file);
LONG FGetC(BPTR file);
LONG FPutC(BPTR file, LONG ch);
LONG UnGetC(BPTR file, LONG character);
STRPTR FGets(BPTR file, STRPTR buffer, ULONG length);
LONG FPuts(BPTR file, CONST_STRPTR string);
LONG PutStr(CONST_STRPTR string);
LONG FRead(BPTR file, APTR block, ULONG blocklen, ULONG number);
LONG FWrite(BPTR file, CONST_APTR block, ULONG blocklen, ULONG number);
// RawDoFmt-style formats (%s %ld %lu %lx %c, widths, '-' and '0'); every argument is one IPTR.
LONG VFPrintf(BPTR file, CONST_STRPTR format, const IPTR* argarray);
LONG VPrintf(CONST_STRPTR format, const IPTR* argarray);
BOOL ExamineFH(BPTR fh, struct FileInfoBlock* fib);
BOOL NameFromFH(BPTR fh, STRPTR buffer, LONG length);

// The process's streams: Input and Output are the console unless the process was given others.
BPTR Input(void);
BPTR Output(void);
BPTR SelectInput(BPTR fh);
BPTR SelectOutput(BPTR fh);

// Locks and directories.
BPTR Lock(CONST_STRPTR name, LONG type);
void UnLock(BPTR lock);
BPTR DupLock(BPTR lock);
BPTR DupLockFromFH(BPTR fh);
BPTR ParentDir(BPTR lock);
LONG SameLock(BPTR lock1, BPTR lock2);
BOOL Examine(BPTR lock, struct FileInfoBlock* fib);
BOOL ExNext(BPTR lock, struct FileInfoBlock* fib);
BOOL NameFromLock(BPTR lock, STRPTR buffer, LONG length);
BPTR CurrentDir(BPTR lock);
BPTR CreateDir(CONST_STRPTR name);
BOOL DeleteFile(CONST_STRPTR name);
BOOL Rename(CONST_STRPTR oldName, CONST_STRPTR newName);
BOOL SetProtection(CONST_STRPTR name, ULONG protect);
BOOL SetFileDate(CONST_STRPTR name, const struct DateStamp* date);
APTR AllocDosObject(ULONG type, const struct TagItem* tags);
void FreeDosObject(ULONG type, APTR ptr);

// Path texts.
BOOL AddPart(STRPTR dirname, CONST_STRPTR filename, ULONG size);
STRPTR FilePart(CONST_STRPTR path);
STRPTR PathPart(CONST_STRPTR path);

// Errors.
LONG IoErr(void);
LONG SetIoErr(LONG result);
BOOL Fault(LONG code, CONST_STRPTR header, STRPTR buffer, LONG len);
BOOL PrintFault(LONG code, CONST_STRPTR header);

// Time.
struct DateStamp* DateStamp(struct DateStamp* date);
void Delay(ULONG timeout);  // in ticks of 1/50 s

// Arguments. The array holds one IPTR per template item; only the items given are written.
struct RDArgs* ReadArgs(CONST_STRPTR arg_template, IPTR* array, struct RDArgs* args);
void FreeArgs(struct RDArgs* args);
LONG FindArg(CONST_STRPTR arg_template, CONST_STRPTR keyword);

// Environment variables.
LONG GetVar(CONST_STRPTR name, STRPTR buffer, LONG size, LONG flags);
BOOL SetVar(CONST_STRPTR name, CONST_STRPTR buffer, LONG size, LONG flags);
BOOL DeleteVar(CONST_STRPTR name, ULONG flags);

// The running program.
BOOL GetProgramName(STRPTR buf, LONG len);
BPTR GetProgramDir(void);  // a lock owned by the process: never unlock it
STRPTR GetArgStr(void);

// Commands: a small AmigaDOS command interpreter (Run, Execute, Wait, redirections). -1 when nothing started,
// else the command's return code (0 for one started asynchronously).
LONG SystemTagList(CONST_STRPTR command, const struct TagItem* tags);
BOOL Execute(CONST_STRPTR command, BPTR input, BPTR output);

}  // extern "C"

namespace kvdos_detail {
template <class T>
inline IPTR arg(T v) {
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<IPTR>(v);
  else if constexpr (std::is_signed_v<T>)
    return static_cast<IPTR>(static_cast<SIPTR>(v));
  else
    return static_cast<IPTR>(v);
}
}  // namespace kvdos_detail

template <class... A>
inline LONG Printf(CONST_STRPTR format, A... a) {
  const IPTR args[sizeof...(A) + 1] = {kvdos_detail::arg(a)..., 0};
  return VPrintf(format, args);
}

template <class... A>
inline LONG FPrintf(BPTR fh, CONST_STRPTR format, A... a) {
  const IPTR args[sizeof...(A) + 1] = {kvdos_detail::arg(a)..., 0};
  return VFPrintf(fh, format, args);
}

// SystemTags(cmd, SYS_Asynch, TRUE, ..., TAG_DONE)
template <class... A>
inline LONG SystemTags(CONST_STRPTR command, A... a) {
  const IPTR v[sizeof...(A) + 1] = {kvdos_detail::arg(a)..., TAG_DONE};
  struct TagItem tags[sizeof...(A) / 2 + 1] = {};
  for (size_t i = 0; i + 1 < sizeof...(A) + 1; i += 2) {
    tags[i / 2].ti_Tag = static_cast<Tag>(v[i]);
    tags[i / 2].ti_Data = v[i + 1];
  }
  return SystemTagList(command, tags);
}
