// Memory attributes and requirement flags.
#pragma once
#include <exec/nodes.h>

// Flags describing the memory a caller wants, combined with OR; MEMF_ANY is 0 and so asks for
// nothing in particular.
#define MEMF_ANY 0UL
#define MEMF_PUBLIC (1UL << 0)
#define MEMF_CHIP (1UL << 1)
#define MEMF_FAST (1UL << 2)
#define MEMF_LOCAL (1UL << 8)
#define MEMF_24BITDMA (1UL << 9)
#define MEMF_KICK (1UL << 10)
#define MEMF_CLEAR (1UL << 16)
#define MEMF_LARGEST (1UL << 17)
#define MEMF_REVERSE (1UL << 18)
#define MEMF_TOTAL (1UL << 19)
#define MEMF_SEM_PROTECTED (1UL << 20)
#define MEMF_NO_EXPUNGE (1UL << 31)

#define MEM_BLOCKSIZE 16
// Rounds sizes to whole blocks: (20 + 15) & ~15 is 32.
#define MEM_BLOCKMASK (MEM_BLOCKSIZE - 1)
