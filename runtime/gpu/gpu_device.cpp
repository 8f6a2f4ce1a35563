// The GPU as a device of the core's table: the two 32-bit ports (GP0 writes tagged with
// where their word came from), the VBlank tick, the reset, the snapshot and the deferred
// present that a state restore drops.
#include "runtime/core/device.h"
#include "runtime/core/mmio.h"
#include "runtime/gpu/gpu.h"

enum : uint32_t { kGp0 = 0x1F801810, kGp1 = 0x1F801814 };

// Only whole words at the two port addresses.
static int gpu_bus_read(uint32_t address, uint32_t width, uint32_t *value) {
  if (width != 4 || (address != kGp0 && address != kGp1)) return 0;
  *value = address == kGp0 ? gpu_read_gpuread() : gpu_read_gpustat();
  return 1;
}

static int gpu_bus_write(uint32_t address, uint32_t value, uint32_t width) {
  if (width != 4 || (address != kGp0 && address != kGp1)) return 0;
  if (address == kGp0) {
    gpu_set_gp0_source(mmio_gp0_source());
    gpu_write_gp0(value);
  } else {
    gpu_write_gp1(value);
  }
  return 1;
}

void gpu_device_register() {
  static PsxDevice d = {};
  d.name = "gpu";
  d.first = 0x1F801810;
  d.last = 0x1F801817;
  d.reset = gpu_init;
  d.read = gpu_bus_read;
  d.write = gpu_bus_write;
  d.vblank_tick = gpu_vblank_tick;
  d.resync_after_restore = gpu_vblank_clear_deferred_present;
  d.snapshot_bytes = gpu_snapshot_bytes;
  d.snapshot_write = gpu_snapshot_write;
  d.snapshot_validate = gpu_snapshot_validate;
  d.snapshot_read = gpu_snapshot_read;
  psx_device_register(&d);
}
