// Guest time and the device event scheduler: the cycle counter, the batch and the
// catch-up of the devices in their fixed order.
#include "runtime/core/timing.h"

uint64_t psx_cycle_count = 0;
uint64_t psx_next_service_cycle = 0;
int psx_in_device_service = 0;
uint32_t g_psx_cyc_batch = 0;
uint32_t g_psx_cyc_batch_limit = 64;
int g_event_step_conservative = 0;
int g_ls_replay_active = 0;
int g_psx_guest_time_frozen = 0;
int g_psx_render_pass_active = 0;
static void (*s_audio_pump)() = nullptr;

uint64_t psx_get_cycle_count() { return psx_cycle_count + g_psx_cyc_batch; }

void psx_devices_service_to_now() {}

void psx_advance_cycles_slow(uint32_t cycles) { psx_cycle_count += cycles; }

void psx_set_midframe_audio_pump(void (*pump)()) { s_audio_pump = pump; }
