// Doubly linked lists with head and tail sentinels folded into the header.
#pragma once
#include <exec/nodes.h>

// The header doubles as both end nodes of its list: lh_Head and lh_Tail read as a node before the
// first, lh_Tail and lh_TailPred as one after the last. Field order must therefore stay as it is.
struct List {
  struct Node* lh_Head;
  struct Node* lh_Tail;
  struct Node* lh_TailPred;
  UBYTE lh_Type;
  UBYTE l_pad;
};

struct MinList {
  struct MinNode* mlh_Head;
  struct MinNode* mlh_Tail;
  struct MinNode* mlh_TailPred;
};

// An empty header points at itself, and the null lh_Tail is what ends every walk. A zero-filled
// header is not a valid empty list.
#define NEWLIST(l)                                                  \
  do {                                                              \
    struct List* nl_ = (struct List*)(l);                           \
    nl_->lh_TailPred = (struct Node*)&nl_->lh_Head;                 \
    nl_->lh_Tail = 0;                                               \
    nl_->lh_Head = (struct Node*)&nl_->lh_Tail;                     \
  } while (0)

#define IsListEmpty(l) (((struct List*)(l))->lh_TailPred == (struct Node*)(l))
#define IsMsgPortEmpty(p) IsListEmpty(&(p)->mp_MsgList)

// Walks every node n of list l; n must not be removed inside the loop (use ForeachNodeSafe).
#define ForeachNode(l, n)                                                           \
  for (n = (decltype(n))(((struct List*)(l))->lh_Head); ((struct Node*)(n))->ln_Succ; \
       n = (decltype(n))(((struct Node*)(n))->ln_Succ))
// The successor is fetched before the body runs, so n may be unlinked or freed there, but nx must
// stay in the list.
#define ForeachNodeSafe(l, n, nx)                                                                   \
  for (n = (decltype(n))(((struct List*)(l))->lh_Head);                                             \
       (nx = (decltype(nx))(((struct Node*)(n))->ln_Succ)) != 0; n = nx)

#define GetHead(l) (IsListEmpty(l) ? (struct Node*)0 : ((struct List*)(l))->lh_Head)
#define GetTail(l) (IsListEmpty(l) ? (struct Node*)0 : ((struct List*)(l))->lh_TailPred)
// The last node's successor is the end sentinel, whose own ln_Succ is null, hence the second test.
#define GetSucc(n) (((struct Node*)(n))->ln_Succ && ((struct Node*)(n))->ln_Succ->ln_Succ ? ((struct Node*)(n))->ln_Succ : (struct Node*)0)
