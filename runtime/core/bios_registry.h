// BIOS backend registry: the translated BIOSes linked in or loaded as modules, and the
// one that is active.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

#define PSX_BIOS_REGISTRY_MAX 8

extern PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];  // registration order
extern uint32_t psx_bios_registry_count;
extern PsxBiosBackend *psx_bios_builtin_registry[PSX_BIOS_REGISTRY_MAX];  // linked into the program
extern uint32_t psx_bios_builtin_registry_count;
extern PsxBiosBackend *psx_bios_active;  // null before activation
// The active image's description and kernel tables (copies made at activation).
extern PsxBiosImage psx_bios_image;
extern const PsxKernelBody *psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxKernelPatchRange *psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// 1 when registered or already registered; 0 for null, no image, or a full registry.
int psx_bios_register(PsxBiosBackend *backend);
// The first backend whose image id equals `name` exactly; null for a null name.
PsxBiosBackend *psx_bios_find(const char *name);
// The first backend with a bundled image.
PsxBiosBackend *psx_bios_bundled();
// 1 when a backend made from a user's BIOS image is registered.
int psx_bios_has_selectable();
uint32_t psx_bios_registry_seeded_count();
// Seeds the registry from the linked-in backends (run by a static constructor; every
// operation above also seeds first).
void psx_bios_registry_ctor();
// Makes the backend active and publishes its image and kernel tables; 0 for null or no image.
int psx_bios_activate(PsxBiosBackend *backend);
