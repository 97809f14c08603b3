// The process record: a task with the state dos keeps for it.
#pragma once
#include <exec/ports.h>
#include <exec/tasks.h>

struct Process {
  struct Task pr_Task;
  struct MsgPort pr_MsgPort;
  BPTR pr_CurrentDir;
  LONG pr_Result2;
  BPTR pr_CIS;
  BPTR pr_COS;
  BPTR pr_CES;
  STRPTR pr_Arguments;
  BPTR pr_HomeDir;
  APTR pr_HostDos;  // dos's private per-process data
  APTR pr_WindowPtr;  // where dos puts its requesters; (APTR)-1: none (the stand-in shows none anyway)
};
