// timer.device: timed requests and the system time on the one clock.
#pragma once
#include <exec/io.h>
#include <sys/time.h>

// The record is the host's own struct timeval, whose fields the platform's names reach.
#define tv_secs tv_sec
#define tv_micro tv_usec

#define TIMERNAME "timer.device"

#define UNIT_MICROHZ 0
#define UNIT_VBLANK 1
#define UNIT_ECLOCK 2
#define UNIT_WAITUNTIL 3
#define UNIT_WAITECLOCK 4

#define TR_ADDREQUEST (CMD_NONSTD)
#define TR_GETSYSTIME (CMD_NONSTD + 1)
#define TR_SETSYSTIME (CMD_NONSTD + 2)

struct timerequest {
  struct IORequest tr_node;
  struct timeval tr_time;
};

struct EClockVal {
  ULONG ev_hi;
  ULONG ev_lo;
};
