// Native BIOS modules: a user's BIOS image translated and built on this machine (with the
// overlay toolchain beside the program) into a shared object whose backend the registry
// can activate beside the linked one; found in the module cache, loaded, checked and
// registered. The launcher's BIOS checks and preparation and the runtime's BIOS choice
// drive it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_dispatch.h"
#include "psx_module_abi.h"
#include "runtime/config/known_bios.h"

// The module ABI every module's psx_bios_module_abi must answer.
constexpr uint32_t kBiosModuleAbi = PSX_BIOS_MODULE_ABI;
// The hook table handed to psx_bios_module_init: slot 0 holds its size in bytes.
constexpr int kBiosModuleHookSlots = PSX_BIOS_HOOK_COUNT;

// Whether modules can be built and loaded for the program in `folder`: a built-in backend
// and the overlay toolchain with a compiler.
int psx_bios_module_supported(const char *folder);
// The label of the known retail image with this CRC-32 and length ("SCPH-5501"); null
// for any other image.
const char *psx_bios_module_known_id(uint32_t crc, uint64_t length);
// Whether a module built from the image at `path` is cached for `folder`.
int psx_bios_module_is_cached(const char *path, const char *folder);
// A registered backend for the image at `path`: the cached module, or one built now when
// `allow_build`; null with the reason in `error` (at most `error_size` bytes, terminated),
// the registry unchanged.
PsxBiosBackend *psx_bios_module_acquire(const char *path, const char *folder, int allow_build, char *error,
                                        size_t error_size);
// Loads, checks, initialises and registers the module at `path`; null with the reason.
PsxBiosBackend *psx_bios_module_load(const char *path, char *error, size_t error_size);
// The cache file of a module: "<folder>/cache/bios/<arch>/bm<abi>_<codegen hash>_f0/
// <stem>_<CRC>.so"; 0 when it does not fit `size` (or 1400 bytes).
int psx_bios_module_cache_path(const char *folder, const char *stem, uint32_t crc, char *buffer, size_t size);
// The hook table a module's init receives (kBiosModuleHookSlots pointers, psx_module_abi.h).
void psx_bios_module_fill_callbacks(void **table);
// The callback that receives build progress as (user data, fraction 0..1 or -1 for a log
// line, text); null removes it.
typedef void (*PsxBiosModuleProgress)(void *user, float fraction, const char *text);
void psx_bios_module_set_progress(PsxBiosModuleProgress callback, void *user);
// The last note (also printed as "psx_bios_module: ...").
const char *psx_bios_module_last_message();
