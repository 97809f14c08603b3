// C stdio on AmigaDOS names ("T:video1.mp4"). The platform's C library opens such names itself, so there this
// header is plain <cstdio>; here fopen and remove map the name to the host's file first. Include it after the
// standard headers: the two names are macros from here on.
#pragma once
#include <cstdio>

extern "C" {
// fopen and remove of the file an AmigaDOS name resolves to for the calling process; null (or -1) with errno
// set when the name cannot be resolved.
FILE* kvh_fopen(const char* name, const char* mode);
int kvh_remove(const char* name);
}

#define fopen kvh_fopen
#define remove kvh_remove
