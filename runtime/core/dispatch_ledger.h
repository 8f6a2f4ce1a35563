// Dispatch-miss ledger (code found only under another segment of the same physical
// address) and game-start tracking.
#pragma once
#include <cstdint>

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
int fntrace_restore_game_started(int flag);
