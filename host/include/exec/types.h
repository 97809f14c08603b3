// Basic types of the platform: fixed widths, 64-bit pointers.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef uint8_t UBYTE;
typedef int8_t BYTE;
typedef uint16_t UWORD;
typedef int16_t WORD;
typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint64_t UQUAD;
typedef int64_t QUAD;
typedef uintptr_t IPTR;
typedef intptr_t SIPTR;
typedef void* APTR;
typedef const void* CONST_APTR;
typedef char* STRPTR;
typedef const char* CONST_STRPTR;
typedef unsigned char TEXT;
typedef short BOOL;
typedef IPTR BPTR;
typedef IPTR BSTR;
typedef float FLOAT;
typedef double DOUBLE;

#ifndef VOID
#define VOID void
#endif
#ifndef CONST
#define CONST const
#endif
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Word-aligned addresses are handed out as-is on this platform.
#define MKBADDR(a) ((BPTR)(a))
#define BADDR(b) ((APTR)(b))

#define LIBRARIES_INTERFACE_VERSION 1
