// The entropy source of Mbed TLS, the platform layer and the password vault: entropy.resource.
#pragma once
#include <cstddef>

extern "C" {
// Fills output with len bytes in pieces of at most 256; *olen receives the bytes delivered. 0 on success,
// MBEDTLS_ERR_ENTROPY_SOURCE_FAILED when the resource is missing or delivers short.
int mbedtls_hardware_poll(void* data, unsigned char* output, size_t len, size_t* olen);
}
