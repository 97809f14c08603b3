// List operations. Callers serialise access to their own lists.
#include <proto/exec.h>

#include <cstring>

extern "C" {

void NewList(struct List* list) { NEWLIST(list); }

void AddHead(struct List* list, struct Node* node) {
  node->ln_Succ = list->lh_Head;
  node->ln_Pred = reinterpret_cast<struct Node*>(&list->lh_Head);
  list->lh_Head->ln_Pred = node;
  list->lh_Head = node;
}

void AddTail(struct List* list, struct Node* node) {
  node->ln_Succ = reinterpret_cast<struct Node*>(&list->lh_Tail);
  node->ln_Pred = list->lh_TailPred;
  list->lh_TailPred->ln_Succ = node;
  list->lh_TailPred = node;
}

void Insert(struct List* list, struct Node* node, struct Node* pred) {
  if (!pred) {
    AddHead(list, node);
    return;
  }
  if (!pred->ln_Succ) {  // the list header itself (its tail sentinel)
    AddTail(list, node);
    return;
  }
  node->ln_Succ = pred->ln_Succ;
  node->ln_Pred = pred;
  pred->ln_Succ->ln_Pred = node;
  pred->ln_Succ = node;
}

// Sorted by priority, highest first; a node goes behind those of equal priority.
void Enqueue(struct List* list, struct Node* node) {
  struct Node* n = list->lh_Head;
  while (n->ln_Succ && n->ln_Pri >= node->ln_Pri) n = n->ln_Succ;
  node->ln_Succ = n;
  node->ln_Pred = n->ln_Pred;
  n->ln_Pred->ln_Succ = node;
  n->ln_Pred = node;
}

void Remove(struct Node* node) {
  node->ln_Pred->ln_Succ = node->ln_Succ;
  node->ln_Succ->ln_Pred = node->ln_Pred;
}

struct Node* RemHead(struct List* list) {
  struct Node* n = list->lh_Head;
  if (!n->ln_Succ) return nullptr;
  Remove(n);
  return n;
}

struct Node* RemTail(struct List* list) {
  struct Node* n = list->lh_TailPred;
  if (!n->ln_Pred) return nullptr;
  Remove(n);
  return n;
}

struct Node* FindName(struct List* list, CONST_STRPTR name) {
  if (!name) return nullptr;
  // Searching may continue from a node found before, as the classic idiom passes a node as the list.
  for (struct Node* n = list->lh_Head; n && n->ln_Succ; n = n->ln_Succ)
    if (n->ln_Name && strcmp(n->ln_Name, name) == 0) return n;
  return nullptr;
}

}  // extern "C"
