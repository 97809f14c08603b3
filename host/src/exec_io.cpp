// Device I/O, and the registries of libraries, devices and resources the stand-in provides.
#define KVHOST_EXEC_PRIVATE
#include <proto/exec.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "internal.h"

using namespace kvexec;

namespace {

// Keeps the lists of libraries, devices and resources, and carries I/O requests between callers
// and device drivers. OpenDevice ties a request to a registered device; DoIO and SendIO mark it
// pending and pass it through BeginIO to the driver's begin_io. kvh_io_done marks it finished,
// replying to its port unless IOF_QUICK is set, and CheckIO and WaitIO read that state. The lists
// and open counts are guarded by reg_mx(), the message state by g_exec.
struct ExecBase g_sysbase = [] {
  struct ExecBase b{};
  b.LibNode.lib_Node.ln_Type = NT_LIBRARY;
  b.LibNode.lib_Node.ln_Name = const_cast<char*>("exec.library");
  b.LibNode.lib_Version = 50;
  b.VBlankFrequency = 50;
  b.PowerSupplyFrequency = 50;
  return b;
}();

// Registries may be filled from static initialisers of other files, so they are made on first use.
// Never destroyed: threads may still use them while the program ends.
std::mutex& reg_mx() {
  static auto* m = new std::mutex;
  return *m;
}

// Starts out with exec.library, so opening that name hands back the base SysBase points to.
// Callers hold reg_mx() while they use the list.
std::vector<struct Library*>& libraries() {
  static auto* v = new std::vector<struct Library*>{&g_sysbase.LibNode};
  return *v;
}

struct KvDevice {
  struct Device dev;  // first: the base handed out is this record
  const struct KvDeviceOps* ops;
};

std::vector<KvDevice*>& devices() {
  static auto* v = new std::vector<KvDevice*>;
  return *v;
}

struct Resource {
  const char* name;
  APTR base;
};

std::vector<Resource>& resources() {
  static auto* v = new std::vector<Resource>;
  return *v;
}

// "LIBS:foo.library" and "devs/foo.device" name the same thing as "foo.library".
const char* leaf(const char* name) {
  const char* s = strrchr(name, '/');
  const char* c = strrchr(name, ':');
  // The later separator wins: "DEVS:sub/foo.device" is cut after the slash, "a/b:foo" after the
  // colon.
  if (c && (!s || c > s)) s = c;
  return s ? s + 1 : name;
}

bool on_port(struct MsgPort* port, struct Message* m) {
  // The list ends at its tail sentinel, the one node without a successor. The caller must hold
  // g_exec, or the list could change during the walk.
  for (struct Node* n = port->mp_MsgList.lh_Head; n->ln_Succ; n = n->ln_Succ)
    if (n == &m->mn_Node) return true;
  return false;
}

}  // namespace

extern "C" {

struct ExecBase* SysBase = &g_sysbase;

struct Library* kvh_add_library(const char* name, UWORD version) {
  struct Library* l = new Library();
  l->lib_Node.ln_Type = NT_LIBRARY;
  // The name is copied, so the caller's string may go away. kvh_register_library stores just the
  // pointer it is given, so a base passed there must stay valid.
  l->lib_Node.ln_Name = strdup(name);
  l->lib_Version = version;
  kvh_register_library(l);
  return l;
}

void kvh_register_library(struct Library* base) {
  std::lock_guard<std::mutex> g(reg_mx());
  libraries().push_back(base);
}

void kvh_register_device(const struct KvDeviceOps* ops) {
  KvDevice* d = new KvDevice{};
  d->dev.dd_Library.lib_Node.ln_Type = NT_DEVICE;
  d->dev.dd_Library.lib_Node.ln_Name = const_cast<char*>(ops->name);
  d->dev.dd_Library.lib_Version = 50;
  d->ops = ops;
  std::lock_guard<std::mutex> g(reg_mx());
  devices().push_back(d);
}

void kvh_register_resource(const char* name, APTR base) {
  std::lock_guard<std::mutex> g(reg_mx());
  resources().push_back({name, base});
}

struct Library* OpenLibrary(CONST_STRPTR libName, ULONG version) {
  if (!libName) return nullptr;
  const char* want = leaf(libName);
  std::lock_guard<std::mutex> g(reg_mx());
  for (struct Library* l : libraries())
    if (strcmp(l->lib_Node.ln_Name, want) == 0 && l->lib_Version >= version) {
      l->lib_OpenCnt++;
      return l;
    }
  return nullptr;
}

void CloseLibrary(struct Library* library) {
  if (!library) return;
  std::lock_guard<std::mutex> g(reg_mx());
  // The test keeps an extra close from wrapping the unsigned count below zero. A library stays
  // registered at zero and can be opened again.
  if (library->lib_OpenCnt) library->lib_OpenCnt--;
}

struct Resident* FindResident(CONST_STRPTR) { return nullptr; }

APTR OpenResource(CONST_STRPTR resName) {
  if (!resName) return nullptr;
  std::lock_guard<std::mutex> g(reg_mx());
  for (const Resource& r : resources())
    if (strcmp(r.name, resName) == 0) return r.base;
  return nullptr;
}

struct IORequest* CreateIORequest(struct MsgPort* ioReplyPort, ULONG size) {
  if (!ioReplyPort || size < sizeof(struct IORequest)) return nullptr;
  struct IORequest* r = static_cast<struct IORequest*>(AllocVec(size, MEMF_PUBLIC | MEMF_CLEAR));
  if (!r) return nullptr;
  r->io_Message.mn_Node.ln_Type = NT_REPLYMSG;  // nothing pending: CheckIO answers it as done
  r->io_Message.mn_ReplyPort = ioReplyPort;
  // The length field has 16 bits, so a request of 70000 bytes is recorded as 65535.
  r->io_Message.mn_Length = UWORD(size > 0xFFFF ? 0xFFFF : size);
  return r;
}

void DeleteIORequest(APTR ioReq) { FreeVec(ioReq); }

BYTE OpenDevice(CONST_STRPTR devName, IPTR unitNumber, struct IORequest* ioRequest, ULONG flags) {
  if (!ioRequest) return IOERR_OPENFAIL;
  KvDevice* found = nullptr;
  if (devName) {
    const char* want = leaf(devName);
    std::lock_guard<std::mutex> g(reg_mx());
    for (KvDevice* d : devices())
      if (strcmp(d->ops->name, want) == 0) found = d;
  }
  ioRequest->io_Error = 0;
  if (!found) {
    ioRequest->io_Device = nullptr;
    ioRequest->io_Error = IOERR_OPENFAIL;
    return IOERR_OPENFAIL;
  }
  ioRequest->io_Device = &found->dev;
  // Called without reg_mx(), which is not recursive, so a driver may use the registry from its
  // open hook. io_Device is already set for the hook; on failure it is cleared again, and the open
  // count is left alone.
  const BYTE err = found->ops->open ? found->ops->open(ioRequest, unitNumber, flags) : 0;
  if (err) {
    ioRequest->io_Device = nullptr;
    ioRequest->io_Unit = nullptr;
    ioRequest->io_Error = err;
    return err;
  }
  std::lock_guard<std::mutex> g(reg_mx());
  found->dev.dd_Library.lib_OpenCnt++;
  return 0;
}

void CloseDevice(struct IORequest* ioRequest) {
  if (!ioRequest || !ioRequest->io_Device) return;
  KvDevice* d = reinterpret_cast<KvDevice*>(ioRequest->io_Device);
  if (d->ops->close) d->ops->close(ioRequest);
  {
    std::lock_guard<std::mutex> g(reg_mx());
    if (d->dev.dd_Library.lib_OpenCnt) d->dev.dd_Library.lib_OpenCnt--;
  }
  ioRequest->io_Device = nullptr;
  ioRequest->io_Unit = nullptr;
}

void BeginIO(struct IORequest* ioRequest) {
  if (!ioRequest) return;
  // An unopened request is completed with an error, so a WaitIO that follows returns at once and
  // does not wait for a reply.
  if (!ioRequest->io_Device) {
    ioRequest->io_Error = IOERR_OPENFAIL;
    kvh_io_done(ioRequest);
    return;
  }
  reinterpret_cast<KvDevice*>(ioRequest->io_Device)->ops->begin_io(ioRequest);
}

void kvh_io_done(struct IORequest* ior) {
  std::lock_guard<std::mutex> g(g_exec);
  // A quick request is only marked as done, since its caller looks at the flag and expects no
  // message on the port.
  if (ior->io_Flags & IOF_QUICK) {
    ior->io_Message.mn_Node.ln_Type = NT_REPLYMSG;
    return;
  }
  reply_msg_locked(&ior->io_Message);
}

BYTE DoIO(struct IORequest* ioRequest) {
  // A driver that will finish later has to clear this flag before begin_io returns, because WaitIO
  // takes a request with IOF_QUICK set as complete.
  ioRequest->io_Flags = IOF_QUICK;
  ioRequest->io_Message.mn_Node.ln_Type = NT_MESSAGE;
  BeginIO(ioRequest);
  return WaitIO(ioRequest);
}

void SendIO(struct IORequest* ioRequest) {
  ioRequest->io_Flags = 0;
  // A reused request still carries NT_REPLYMSG from its last run, and CheckIO and WaitIO would
  // take it as finished.
  ioRequest->io_Message.mn_Node.ln_Type = NT_MESSAGE;
  BeginIO(ioRequest);
}

struct IORequest* CheckIO(struct IORequest* ioRequest) {
  if (ioRequest->io_Flags & IOF_QUICK) return ioRequest;
  std::lock_guard<std::mutex> g(g_exec);
  return ioRequest->io_Message.mn_Node.ln_Type == NT_MESSAGE ? nullptr : ioRequest;
}

BYTE WaitIO(struct IORequest* ioRequest) {
  if (ioRequest->io_Flags & IOF_QUICK) return ioRequest->io_Error;
  struct MsgPort* port = ioRequest->io_Message.mn_ReplyPort;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(g_exec);
      if (ioRequest->io_Message.mn_Node.ln_Type != NT_MESSAGE) {
        // Taken off the reply port unless the caller already did so with GetMsg.
        if (port && on_port(port, &ioRequest->io_Message)) Remove(&ioRequest->io_Message.mn_Node);
        break;
      }
    }
    // The signal belongs to the port and may come from another message, so the loop checks the
    // request again. g_exec is released first, since kvh_io_done needs it to reply.
    Wait(1UL << port->mp_SigBit);
  }
  return ioRequest->io_Error;
}

LONG AbortIO(struct IORequest* ioRequest) {
  if (!ioRequest || !ioRequest->io_Device) return -1;
  KvDevice* d = reinterpret_cast<KvDevice*>(ioRequest->io_Device);
  return d->ops->abort_io ? d->ops->abort_io(ioRequest) : -1;
}

}  // extern "C"
