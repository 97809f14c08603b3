// The self-update's archive installer, for its fuzz target: installs a ZIP archive held in memory over the
// program at path program, without the package checks of upd_install.
#pragma once
#include <cstddef>
#include <cstdint>

#include "features/update.h"

int upd_install_zip(const uint8_t* zip, uint64_t size, const char* program, Zone* zone, UpdProgressFn progress,
                    void* ctx, char* err, size_t err_size);
