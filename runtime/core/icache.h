// Instruction cache model: tags and valid bits of the R3000's 4 KiB instruction cache,
// whose only output is the cycles a fetch miss costs; stores made with the cache
// isolated update the tags (that is how the BIOS flushes it).
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// g_psx_icache_tv (psx_cpu.h): one entry per cached word (index (address & 0xFFC) / 4),
// the full guest address of the word, with bit 1 set while it is not valid (so an invalid
// entry matches no fetch). g_psx_icache_active: -1 until the first reset takes the
// switch, then 1 when the model is on. psx_icache_fetch_inline (psx_cpu.h) is the hit path.
// The epoch changes whenever any entry may have: a look-up that hit stays a hit while it
// holds its value (the interpreter keeps the reference, fetched once at start-up).
const uint64_t &psx_icache_epoch();

// The "PSX_ICACHE" switch (on by default).
int psx_icache_enabled();
// Every write of g_psx_icache_active goes through here: the timed forms' gates follow it.
void psx_icache_set_active(int active);
// Every line invalid again; the active flag takes the switch's value (the machine reset
// passes here).
void psx_icache_reset();
// The 1,024 entries from a state image (g_psx_icache_tv is what a state saves).
void psx_icache_restore_tags(const uint32_t tags[1024]);
// psx_icache_fetch_miss (psx_cpu.h) is the model itself: a hit costs nothing, a miss
// refills the line and charges its cycles. psx_icache_fetch_fn is the fetch out of line,
// for natively built modules: 1 when it stalled the pipeline (the load shadow's credit
// is gone and the shadow register is 0), which a module keeping the scoreboard in locals
// must know.
int psx_icache_fetch_fn(CPUState *cpu, uint32_t address);
// A store made while SR.IsC isolates the cache.
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);

// Shadow execution: record_begin saves the tags; replay_begin swaps them in for a re-run
// that must see the same cache; replay_end and abort put the live tags back.
int psx_icache_shadow_record_begin();
int psx_icache_shadow_replay_begin();
void psx_icache_shadow_replay_end();
void psx_icache_shadow_abort();
// A shadow replay runs with its own tags: fetches are modelled during that replay.
int psx_icache_shadow_replaying();
