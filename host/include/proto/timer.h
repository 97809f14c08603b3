// timer.device's library calls.
#pragma once
#include <devices/timer.h>

extern "C" {
// The system time: seconds and microseconds since 1978-01-01 00:00 local time.
void GetSysTime(struct timeval* dest);
void AddTime(struct timeval* dest, const struct timeval* src);
void SubTime(struct timeval* dest, const struct timeval* src);
LONG CmpTime(const struct timeval* dest, const struct timeval* src);
// The E-clock's count into dest, monotonic (it ignores changes of the date and time); returns its frequency in
// Hz (a fifth of the colour clock's: PAL 709379, else 715909).
ULONG ReadEClock(struct EClockVal* dest);
}
