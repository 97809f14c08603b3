// exec.library: memory, lists, tasks and signals, message ports, devices, libraries and resources.
#pragma once
#include <exec/types.h>
#include <exec/nodes.h>
#include <exec/lists.h>
#include <exec/ports.h>
#include <exec/tasks.h>
#include <exec/memory.h>
#include <exec/io.h>
#include <exec/errors.h>
#include <exec/libraries.h>
#include <exec/devices.h>
#include <exec/execbase.h>
#include <exec/resident.h>

extern "C" {

// Declares the exec calls on which the other libraries' calls rest. Tasks sleep in Wait until a
// signal bit arrives; a message port ties such a bit to a list of messages, and a device request
// is itself a message that returns to its reply port when done.
extern struct ExecBase* SysBase;

// Memory. Every block counts against the machine's memory size until it is freed.
APTR AllocVec(ULONG byteSize, ULONG requirements);
void FreeVec(APTR memoryBlock);
APTR AllocMem(ULONG byteSize, ULONG requirements);
// byteSize must be the size given to AllocMem, since the block does not record it; AllocVec blocks
// go to FreeVec instead.
void FreeMem(APTR memoryBlock, ULONG byteSize);
ULONG AvailMem(ULONG attributes);
ULONG TypeOfMem(APTR address);
APTR CreatePool(ULONG requirements, ULONG puddleSize, ULONG threshSize);
void DeletePool(APTR poolHeader);
APTR AllocPooled(APTR poolHeader, ULONG memSize);
void FreePooled(APTR poolHeader, APTR memory, ULONG memSize);
APTR AllocVecPooled(APTR poolHeader, ULONG memSize);
void FreeVecPooled(APTR poolHeader, APTR memory);
void CopyMem(CONST_APTR source, APTR dest, ULONG size);
// Needs both addresses longword-aligned and a size divisible by four; CopyMem takes the rest.
void CopyMemQuick(CONST_APTR source, APTR dest, ULONG size);

// Lists.
void NewList(struct List* list);
void AddHead(struct List* list, struct Node* node);
void AddTail(struct List* list, struct Node* node);
void Insert(struct List* list, struct Node* node, struct Node* pred);
// Keeps the list in falling ln_Pri order, equals first in first out: 5 added to 10, 5, 0 lands
// after the old 5.
void Enqueue(struct List* list, struct Node* node);
void Remove(struct Node* node);
struct Node* RemHead(struct List* list);
struct Node* RemTail(struct List* list);
struct Node* FindName(struct List* list, CONST_STRPTR name);
// The stand-in has no resident modules: always null.
struct Resident* FindResident(CONST_STRPTR name);

// Tasks and signals.
struct Task* FindTask(CONST_STRPTR name);
BYTE SetTaskPri(struct Task* task, LONG priority);
// -1 asks for any free bit; the answer is a bit number, or -1 on failure, so test it before
// shifting 1 by it.
BYTE AllocSignal(LONG signalNum);
void FreeSignal(LONG signalNum);
void Signal(struct Task* task, ULONG signalSet);
ULONG Wait(ULONG signalSet);
// Only bits in signalSet change, and the old signals come back: SetSignal(0, 0x1000) clears bit
// 12, SetSignal(0, 0) just reads.
ULONG SetSignal(ULONG newSignals, ULONG signalSet);
void Forbid(void);
void Permit(void);
void Disable(void);
void Enable(void);

// Message ports.
struct MsgPort* CreateMsgPort(void);
void DeleteMsgPort(struct MsgPort* port);
void AddPort(struct MsgPort* port);
void RemPort(struct MsgPort* port);
struct MsgPort* FindPort(CONST_STRPTR name);
void PutMsg(struct MsgPort* port, struct Message* message);
struct Message* GetMsg(struct MsgPort* port);
void ReplyMsg(struct Message* message);
// Leaves the message queued; GetMsg takes it off, in a loop, as one signal can stand for several
// messages.
struct Message* WaitPort(struct MsgPort* port);

// Devices.
struct IORequest* CreateIORequest(struct MsgPort* ioReplyPort, ULONG size);
void DeleteIORequest(APTR ioReq);
BYTE OpenDevice(CONST_STRPTR devName, IPTR unitNumber, struct IORequest* ioRequest, ULONG flags);
void CloseDevice(struct IORequest* ioRequest);
BYTE DoIO(struct IORequest* ioRequest);
void SendIO(struct IORequest* ioRequest);
void BeginIO(struct IORequest* ioRequest);
struct IORequest* CheckIO(struct IORequest* ioRequest);
BYTE WaitIO(struct IORequest* ioRequest);
// Only asks for an early end; WaitIO must still follow before the request is reused or freed.
LONG AbortIO(struct IORequest* ioRequest);

// Libraries and resources.
struct Library* OpenLibrary(CONST_STRPTR libName, ULONG version);
void CloseLibrary(struct Library* library);
APTR OpenResource(CONST_STRPTR resName);

}  // extern "C"
