// BIOS backend registry: up to eight translated BIOSes (the ones linked into the
// program first, then compiled modules registered at run time), and the active one whose
// image description and kernel tables the rest of the core reads.
#include "runtime/core/bios_registry.h"

#include <cstring>

#include "runtime/core/bios_hle.h"

static PsxBiosBackend *psx_bios_registry[PSX_BIOS_REGISTRY_MAX];  // registration order
static uint32_t psx_bios_registry_count = 0;
static PsxBiosBackend *psx_bios_builtin_registry[PSX_BIOS_REGISTRY_MAX];  // linked into the program
static uint32_t psx_bios_builtin_registry_count = 0;
static PsxBiosBackend *psx_bios_active = nullptr;
static PsxBiosImage psx_bios_image;
static const PsxKernelBody *psx_bios_kernel_bodies = nullptr;
static uint32_t psx_bios_kernel_body_count = 0;
static const PsxKernelPatchRange *psx_bios_kernel_patch_ranges = nullptr;
static uint32_t psx_bios_kernel_patch_range_count = 0;
// Everything above is constant-initialised, so BIOS units may add themselves from their
// static constructors in any order relative to this file's.
static bool s_registry_seeded = false;

static void seed() {
  if (s_registry_seeded) return;
  s_registry_seeded = true;
  for (uint32_t i = 0; i < psx_bios_builtin_registry_count && i < PSX_BIOS_REGISTRY_MAX; i++)
    if (psx_bios_builtin_registry[i]) psx_bios_register(psx_bios_builtin_registry[i]);
}

// Seeds the registry before the program entry runs.
static struct RegistrySeeder {
  RegistrySeeder() { psx_bios_registry_ctor(); }
} s_seeder;

void psx_bios_registry_ctor() { seed(); }

int psx_bios_builtin_add(PsxBiosBackend *backend) {
  if (!backend || !backend->image || psx_bios_builtin_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
  psx_bios_builtin_registry[psx_bios_builtin_registry_count++] = backend;
  // A unit constructed after seeding joins the registry directly.
  return s_registry_seeded ? psx_bios_register(backend) : 1;
}

int psx_bios_register(PsxBiosBackend *backend) {
  seed();
  if (!backend || !backend->image) return 0;
  for (uint32_t i = 0; i < psx_bios_registry_count; i++)
    if (psx_bios_registry[i] == backend) return 1;
  if (psx_bios_registry_count >= PSX_BIOS_REGISTRY_MAX) return 0;
  psx_bios_registry[psx_bios_registry_count++] = backend;
  return 1;
}

PsxBiosBackend *psx_bios_find(const char *name) {
  seed();
  if (!name) return nullptr;
  for (uint32_t i = 0; i < psx_bios_registry_count; i++) {
    const PsxBiosImage *img = psx_bios_registry[i]->image;
    if (img->image_id && std::strcmp(img->image_id, name) == 0) return psx_bios_registry[i];
  }
  return nullptr;
}

PsxBiosBackend *psx_bios_bundled() {
  seed();
  for (uint32_t i = 0; i < psx_bios_registry_count; i++)
    if (psx_bios_registry[i]->image->bundled) return psx_bios_registry[i];
  return nullptr;
}

int psx_bios_has_selectable() {
  seed();
  for (uint32_t i = 0; i < psx_bios_registry_count; i++)
    if (!psx_bios_registry[i]->image->bundled) return 1;
  return 0;
}

uint32_t psx_bios_registry_seeded_count() {
  seed();
  return psx_bios_registry_count;
}

PsxBiosBackend *psx_bios_registry_at(uint32_t index) {
  seed();
  return index < psx_bios_registry_count ? psx_bios_registry[index] : nullptr;
}

void psx_bios_registry_truncate(uint32_t count) {
  if (count < psx_bios_registry_count) psx_bios_registry_count = count;
}

PsxBiosBackend *psx_bios_active_backend() { return psx_bios_active; }

const PsxBiosImage &psx_bios_active_image() { return psx_bios_image; }

PsxBiosKernelTables psx_bios_kernel_tables() {
  return {psx_bios_kernel_bodies, psx_bios_kernel_body_count, psx_bios_kernel_patch_ranges,
          psx_bios_kernel_patch_range_count};
}

int psx_bios_activate(PsxBiosBackend *backend) {
  seed();
  if (!backend || !backend->image) return 0;
  psx_bios_active = backend;
  psx_bios_image = *backend->image;
  psx_bios_kernel_bodies = backend->kernel_bodies;
  psx_bios_kernel_body_count = backend->kernel_body_count;
  psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
  psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
  psx_bios_hle_configure(0, 0);
  return 1;
}
