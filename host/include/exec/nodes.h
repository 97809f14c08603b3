// List nodes; the layout is shared by every message crossing programs.
#pragma once
#include <exec/types.h>

// The link record at the start of ports, messages, tasks and libraries, with ln_Type telling which
// kind a node belongs to. MinNode keeps just the two links, in the same places, so link-walking
// code serves both.
struct Node {
  struct Node* ln_Succ;
  struct Node* ln_Pred;
  UBYTE ln_Type;
  BYTE ln_Pri;
  char* ln_Name;
};

struct MinNode {
  struct MinNode* mln_Succ;
  struct MinNode* mln_Pred;
};

static_assert(offsetof(struct Node, ln_Succ) == 0, "ln_Succ");
static_assert(offsetof(struct Node, ln_Pred) == 8, "ln_Pred");
static_assert(offsetof(struct Node, ln_Type) == 16, "ln_Type");
static_assert(offsetof(struct Node, ln_Pri) == 17, "ln_Pri");
// Six bytes of padding follow ln_Pri, because the 8-byte pointer needs an aligned offset.
static_assert(offsetof(struct Node, ln_Name) == 24, "ln_Name");
static_assert(sizeof(struct Node) == 32, "Node size");

#define NT_UNKNOWN 0
#define NT_TASK 1
#define NT_INTERRUPT 2
#define NT_DEVICE 3
#define NT_MSGPORT 4
#define NT_MESSAGE 5
#define NT_FREEMSG 6
#define NT_REPLYMSG 7
#define NT_RESOURCE 8
#define NT_LIBRARY 9
#define NT_MEMORY 10
#define NT_SOFTINT 11
#define NT_FONT 12
#define NT_PROCESS 13
#define NT_SEMAPHORE 14
#define NT_SIGNALSEM 15
#define NT_BOOTNODE 16
#define NT_KICKMEM 17
#define NT_GRAPHICS 18
#define NT_DEATHMESSAGE 19
#define NT_USER 254
#define NT_EXTENDED 255
