// Dispatch-miss ledger (code found only under another segment of the same physical
// address) and game-start tracking.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

struct SegmentMissRecord {
  uint64_t seq;
  uint32_t pc;    // the address dispatched
  uint32_t home;  // the mirror where code exists
  uint32_t ra, sp, frame;
  uint32_t kind;  // 1 BIOS, 0 game
};

// Appends to the ring of the latest 4,096 misses; counts pc (when not 0) in the table of
// distinct addresses.
void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind);
uint64_t psx_segment_miss_total();
uint32_t psx_segment_miss_unique();
// Ring entry n (wrapping).
void psx_segment_miss_get(SegmentMissRecord *out, uint64_t n);

// 1 once the guest has started the game proper.
int fntrace_is_game_started();
// Sets the flag from a restored state, without the start's side effects; returns it.
int segment_ledger_restore_game_started(int flag);

// Records a miss with kind 0 (no caller in this system).
void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame);
// The mirror of `address` where has_code holds, recorded as a game miss; 0 when there is
// no miss (code in the address's own segment, or in none).
uint32_t psx_segment_miss_note(uint32_t address, int (*has_code)(uint32_t), uint32_t ra, uint32_t sp,
                               uint32_t frame);
// The home search alone, without testing the address itself.
uint32_t psx_segment_miss_home(uint32_t address, int (*has_code)(uint32_t));
// "bios" for 1, "game" otherwise.
const char *psx_segment_miss_kind_name(uint32_t kind);
// The n most frequent distinct addresses (count descending, then pc ascending); every
// output array may be null. Returns the number written.
uint32_t psx_segment_miss_summary(uint32_t *pcs, uint32_t *homes, uint64_t *counts, uint32_t *kinds, uint32_t n);
void psx_segment_miss_reset();

// The game executable's entry point for the start test (clears the started flag); the
// range is not used.
void segment_ledger_set_game_range(uint32_t entry, uint32_t range);
// Marks the game as started when pc is its entry point or a translated game function
// valid for the code in RAM; the mark's side effects run once per boot.
void segment_ledger_maybe_mark_game_started(CPUState *cpu, uint32_t pc);
// The mark unconditionally (once).
void segment_ledger_mark_game_started(CPUState *cpu);
