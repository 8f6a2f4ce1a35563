// Instruction cache model: tags and valid bits of the R3000's 4 KiB instruction cache,
// whose only output is the cycles a fetch miss costs; stores made with the cache
// isolated update the tags (that is how the BIOS flushes it).
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// One entry per cached word (index (address & 0xFFC) / 4): the full guest address of the
// word, with bit 1 set while it is not valid (so an invalid entry matches no fetch).
extern uint32_t g_psx_icache_tv[1024];
// -1 until the switch is read, then 1 when the model is on.
extern int g_psx_icache_active;

// "PSX_ICACHE": on unless set and starting with "0"; read once.
int psx_icache_enabled();
// Every line invalid again; the active flag takes the switch's value.
void psx_icache_reset();
// The model itself: a hit costs nothing, a miss refills the line and charges its cycles.
void psx_icache_fetch_miss(CPUState *cpu, uint32_t address);
// The same model out of line, for natively built modules.
void psx_icache_fetch_fn(CPUState *cpu, uint32_t address);
// A store made while SR.IsC isolates the cache.
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);

// Shadow execution: record_begin saves the tags; replay_begin swaps them in for a re-run
// that must see the same cache; replay_end and abort put the live tags back.
int psx_icache_shadow_record_begin();
int psx_icache_shadow_replay_begin();
void psx_icache_shadow_replay_end();
void psx_icache_shadow_abort();

// The interpreter's per-instruction look: a single tag compare on a hit.
static inline void psx_icache_fetch_inline(CPUState *cpu, uint32_t address) {
  if (g_psx_icache_active < 0) psx_icache_fetch(cpu, address);
  else if (g_psx_icache_active && g_psx_icache_tv[(address & 0xFFC) >> 2] != address)
    psx_icache_fetch_miss(cpu, address);
}
