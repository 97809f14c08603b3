// entropy.resource: random bytes from the machine's entropy source.
#pragma once
#include <exec/types.h>

#define ENTROPYNAME "entropy.resource"

extern "C" {
// Fills buffer with length random bytes; returns how many it delivered (length, or less on failure).
ULONG ReadEntropy(APTR buffer, ULONG length);
}
