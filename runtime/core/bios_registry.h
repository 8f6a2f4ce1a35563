// BIOS backend registry: the translated BIOSes linked in or loaded as modules, and the
// one that is active.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

#define PSX_BIOS_REGISTRY_MAX 8

// The registered backends in registration order (null past the seeded count).
PsxBiosBackend *psx_bios_registry_at(uint32_t index);
// Forgets the backends registered after the first `count` (a caller undoing its own).
void psx_bios_registry_truncate(uint32_t count);
// The active backend, null before activation.
PsxBiosBackend *psx_bios_active_backend();
// The active image's description (a copy made at activation; zero before one).
const PsxBiosImage &psx_bios_active_image();
// The active backend's kernel tables as published at activation.
struct PsxBiosKernelTables {
  const PsxKernelBody *bodies;
  uint32_t body_count;
  const PsxKernelPatchRange *patch_ranges;
  uint32_t patch_range_count;
};
PsxBiosKernelTables psx_bios_kernel_tables();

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
