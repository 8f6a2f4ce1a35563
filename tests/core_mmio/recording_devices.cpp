// The recorders behind the linker-wrapped device entry points: each call is logged with
// its address and value; reads answer g_device_read_value.
#include "tests/core_mmio/recording_devices.h"

#include <type_traits>

#include "runtime/audio/spu.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/dma.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"

// The wrapped symbols below are the mangled names of these signatures: a changed signature
// must fail here rather than silently escape the wrapping.
static_assert(std::is_same_v<decltype(&sio_read), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&sio_write), void (*)(uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&sio_tick), void (*)(int32_t)>);
static_assert(std::is_same_v<decltype(&sio_card_handoff_on_imask), void (*)(uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&dma_read), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&dma_write), void (*)(uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&dma_write_masked), void (*)(uint32_t, uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&timers_read), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&timers_write), void (*)(uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&cdrom_read), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&cdrom_write), void (*)(uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&mdec_read), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&mdec_write), void (*)(uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&spu_read), uint32_t (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&spu_write), void (*)(uint32_t, uint32_t)>);
static_assert(std::is_same_v<decltype(&gpu_write_gp0), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&gpu_write_gp1), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&gpu_set_gp0_source), void (*)(uint32_t)>);
static_assert(std::is_same_v<decltype(&gpu_read_gpuread), uint32_t (*)()>);
static_assert(std::is_same_v<decltype(&gpu_read_gpustat), uint32_t (*)()>);

std::vector<DeviceCall> g_device_calls;
uint32_t g_device_read_value = 0;
bool g_record_syncs = false;

static uint32_t record(const char *fn, uint32_t address, uint32_t value, uint32_t mask = 0) {
  g_device_calls.push_back({fn, address, value, mask});
  return g_device_read_value;
}

#define RECORD_READ(sym, name) \
  extern "C" uint32_t __wrap_##sym(uint32_t a) { return record(name, a, 0); }
#define RECORD_WRITE(sym, name) \
  extern "C" void __wrap_##sym(uint32_t a, uint32_t v) { record(name, a, v); }
#define RECORD_PORT(sym, name) \
  extern "C" void __wrap_##sym(uint32_t v) { record(name, 0, v); }

RECORD_READ(_Z8sio_readj, "sio_read")
RECORD_WRITE(_Z9sio_writejj, "sio_write")
extern "C" void __wrap__Z8sio_ticki(int32_t c) { record("sio_tick", 0, (uint32_t)c); }
RECORD_WRITE(_Z25sio_card_handoff_on_imaskjj, "sio_card_handoff_on_imask")
RECORD_READ(_Z8dma_readj, "dma_read")
RECORD_WRITE(_Z9dma_writejj, "dma_write")
RECORD_READ(_Z11timers_readj, "timers_read")
RECORD_WRITE(_Z12timers_writejj, "timers_write")
RECORD_READ(_Z10cdrom_readj, "cdrom_read")
RECORD_WRITE(_Z11cdrom_writejj, "cdrom_write")
RECORD_READ(_Z9mdec_readj, "mdec_read")
RECORD_WRITE(_Z10mdec_writejj, "mdec_write")
RECORD_READ(_Z8spu_readj, "spu_read")
RECORD_WRITE(_Z9spu_writejj, "spu_write")
RECORD_PORT(_Z13gpu_write_gp0j, "gpu_write_gp0")
RECORD_PORT(_Z13gpu_write_gp1j, "gpu_write_gp1")
RECORD_PORT(_Z18gpu_set_gp0_sourcej, "gpu_set_gp0_source")

extern "C" void __wrap__Z16dma_write_maskedjjj(uint32_t a, uint32_t v, uint32_t m) {
  record("dma_write_masked", a, v, m);
}
extern "C" uint32_t __wrap__Z16gpu_read_gpureadv() { return record("gpu_read_gpuread", 0, 0); }
extern "C" uint32_t __wrap__Z16gpu_read_gpustatv() { return record("gpu_read_gpustat", 0, 0); }
extern "C" void __wrap__Z21psx_devices_mmio_syncv() {
  if (g_record_syncs) record("sync", 0, 0);
}
