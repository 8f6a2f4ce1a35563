// Native BIOS modules: a user's retail BIOS image translated and built on this machine
// into a backend the registry can activate. This build cannot make them yet: every
// query answers so, and the callers take their built-in-BIOS paths.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_dispatch.h"

// Whether modules can be built and loaded for the program in `folder`: 0 here.
int psx_bios_module_supported(const char *folder);
// The label of the known retail image with this CRC-32 and length; null here.
const char *psx_bios_module_known_id(uint32_t crc, uint64_t length);
// Whether a module built from the image at `path` is cached for `folder`: 0 here.
int psx_bios_module_is_cached(const char *path, const char *folder);
// A backend for the image at `path`, built when `allow_build`: null here, with the
// reason in `error` (at most `error_size` bytes, terminated).
PsxBiosBackend *psx_bios_module_acquire(const char *path, const char *folder, int allow_build, char *error,
                                        size_t error_size);
