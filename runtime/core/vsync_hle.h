// VSync-wait high-level emulation: the game's VSync query routine (called with a0 = -1,
// it returns the frame count the game keeps) performed by host code with exactly the
// routine's guest-visible work, and, while the CD-ROM loads and the call comes from a
// registered call site, guest time first moved on to the next device event.
#pragma once
#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

// What the event-horizon skip asks of the CD-ROM (installed by the program entry; without
// it nothing is skipped).
struct PsxVsyncLoadHooks {
  int (*load_in_progress)();                   // a load the game waits for is under way
  uint32_t (*cycles_to_irq)(uint32_t i_mask);  // the controller's next interrupt
};
void psx_vsync_query_hle_set_load_hooks(const PsxVsyncLoadHooks *hooks);

// The replaced routine and the guest addresses of its four variables (all set together;
// func 0 = not configured).
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
// 1 when the routine at `pc` was emulated (the translated function must not run).
int psx_vsync_query_hle_try(CPUState *cpu, uint32_t pc);
// The replaced routine's address (0 = none): every dispatch of a translated function
// compares, so the reference is fetched once.
const uint32_t &psx_vsync_query_hle_func();
// 0: declined (the translated routine runs); 1: emulated, pc holds the return address.
int psx_vsync_query_hle_enter(CPUState *cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr, uint32_t timer1_ptr,
                              uint32_t timer1_cache);

// Each stores flag != 0 and returns it.
int psx_vsync_query_hle_set_enabled(int flag);
int psx_vsync_query_hle_set_horizon_enabled(int flag);
int psx_vsync_query_hle_set_extra_horizon_enabled(int flag);
int psx_vsync_query_hle_set_horizon_any(int flag);
// Call sites (return addresses) where the skip applies; 0, duplicates and entries past
// the 48th are ignored.
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra);

// The statistics as JSON fields without braces; the characters written.
int psx_vsync_query_hle_stats_json(char *buffer, size_t size);
// Hits and skipped cycles of both site lists together (either output may be null).
void psx_vsync_query_hle_horizon_totals(uint64_t *hits, uint64_t *cycles);
// Power-on: not configured, every switch at its default, no sites, counters zero.
void psx_vsync_query_hle_reset();
