// Entropy from entropy.resource, held open from the first use.
#include "net/mbedtls_entropy_aros.h"

#include <mbedtls/entropy.h>
#include <proto/entropy.h>
#include <proto/exec.h>

namespace {

// Fills a caller's buffer with random bytes from entropy.resource, whose handle is kept here;
// while it is null, a call looks it up again.
APTR g_res;

}  // namespace

extern "C" int mbedtls_hardware_poll(void*, unsigned char* output, size_t len, size_t* olen) {
  if (olen) *olen = 0;
  if (!g_res) g_res = OpenResource(ENTROPYNAME);
  if (!g_res) return MBEDTLS_ERR_ENTROPY_SOURCE_FAILED;
  size_t done = 0;
  while (done < len) {
    const size_t piece = len - done < 256 ? len - done : 256;
    // A short piece fails the whole call: 600 bytes go as 256, 256 and 88.
    if (ReadEntropy(output + done, ULONG(piece)) != piece) return MBEDTLS_ERR_ENTROPY_SOURCE_FAILED;
    done += piece;
    if (olen) *olen = done;
  }
  return 0;
}
