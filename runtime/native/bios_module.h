// Native BIOS modules: a user's retail BIOS image translated and built on this machine
// into a backend the registry can activate. This build cannot make them yet: the
// queries answer so and the callers take their built-in-BIOS paths. What is known
// without building anything, the retail images a module could be made from, is the
// known-image table.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_dispatch.h"
#include "runtime/config/known_bios.h"

// Whether modules can be built and loaded for the program in `folder`: 0 here.
int psx_bios_module_supported(const char *folder);
// The label of the known retail image with this CRC-32 and length ("SCPH-5501"); null
// for any other image.
const char *psx_bios_module_known_id(uint32_t crc, uint64_t length);
// Whether a module built from the image at `path` is cached for `folder`: 0 here.
int psx_bios_module_is_cached(const char *path, const char *folder);
// A backend for the image at `path`, built when `allow_build`: null here, with the
// reason in `error` (at most `error_size` bytes, terminated).
PsxBiosBackend *psx_bios_module_acquire(const char *path, const char *folder, int allow_build, char *error,
                                        size_t error_size);
// The callback that receives build progress as (user data, fraction 0..1, text); null
// removes it.
typedef void (*PsxBiosModuleProgress)(void *user, float fraction, const char *text);
void psx_bios_module_set_progress(PsxBiosModuleProgress callback, void *user);
