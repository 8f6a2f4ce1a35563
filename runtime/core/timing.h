// Guest time: the one cycle counter of the system and the device scheduler's state.
#pragma once
#include <cstdint>

#define PSX_CPU_CLOCK_HZ 33868800u

extern uint64_t psx_cycle_count;        // guest CPU cycles; only the core's charge functions advance it
extern uint64_t psx_next_service_cycle; // cycle of the next device service, 0 = none
extern int psx_in_device_service;       // 1 inside psx_devices_service_to_now
extern uint32_t g_psx_cyc_batch;        // cycles charged by generated code, not yet in psx_cycle_count
extern uint32_t g_psx_cyc_batch_limit;
extern int g_event_step_conservative;
extern int g_ls_replay_active;
extern int g_psx_guest_time_frozen;
extern int g_psx_render_pass_active;

// The current guest cycle count including the open batch; no side effects.
uint64_t psx_get_cycle_count();
// Catches every device up to the current cycle count, event by event.
void psx_devices_service_to_now();
// Advances guest time by `cycles`, stepping the devices at every event boundary.
void psx_advance_cycles_slow(uint32_t cycles);
// Host audio pump hook called after each VBlank interrupt and at SPU sample events.
void psx_set_midframe_audio_pump(void (*pump)());

// Before every register-window access: flushes the batch and catches the devices up.
void psx_devices_mmio_sync();
