// Message ports and the message header that starts every record passed between tasks and programs.
#pragma once
#include <exec/lists.h>

struct MsgPort {
  struct Node mp_Node;
  UBYTE mp_Flags;
  UBYTE mp_SigBit;
  void* mp_SigTask;
  struct List mp_MsgList;
};

#define mp_SoftInt mp_SigTask

// mp_Flags
#define PF_ACTION 3
#define PA_SIGNAL 0
#define PA_SOFTINT 1
#define PA_IGNORE 2

struct Message {
  struct Node mn_Node;
  struct MsgPort* mn_ReplyPort;
  UWORD mn_Length;
};

static_assert(offsetof(struct Message, mn_Node) == 0, "mn_Node");
static_assert(offsetof(struct Message, mn_ReplyPort) == 32, "mn_ReplyPort");
static_assert(offsetof(struct Message, mn_Length) == 40, "mn_Length");
static_assert(sizeof(struct Message) == 48, "Message size");
