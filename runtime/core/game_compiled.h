// Running the game's translated functions from a dispatch: the records that may run, by
// address, and the run itself. Inline because every dispatch of game text takes them (the
// dirty-RAM path's plain route and psx_dispatch_game_compiled); the remembered records
// and the references the run reads are game_dispatch.cpp's, fetched once.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/vsync_hle.h"

// A record that may run at `address`, found from the page bits alone: the answer stands
// while the code generation is still `gen` (any change of the dirty or modified pages, of
// the text image or of the switches that force interpretation steps it). Registering a
// game unit forgets every one.
struct PsxGameRunnable {
  uint32_t address = 1;  // unaligned: no record, no dispatch of one
  uint32_t gen = 0;
  const PsxGameDispatchEntry *rec = nullptr;
};
enum : uint32_t { kPsxGameRunnableSlots = 4096 };
PsxGameRunnable *psx_game_runnable_slots();
// The record that may run at an address not remembered at this generation (null: none);
// remembers it when the answer holds until the generation steps.
const PsxGameDispatchEntry *psx_game_runnable_find(uint32_t address);

inline PsxGameRunnable *const psx_game_runnable_ref = psx_game_runnable_slots();
inline const uint32_t &psx_game_code_gen_ref = dirty_ram_code_gen();
inline const uint32_t &psx_game_compare_window_end_ref = ls_func_window_end();
inline const uint32_t &psx_game_vsync_hle_func_ref = psx_vsync_query_hle_func();

// The translated function that may run natively at `address` (null: none may).
inline const PsxGameDispatchEntry *psx_game_runnable(uint32_t address) {
  const PsxGameRunnable &slot = psx_game_runnable_ref[(address >> 2) & (kPsxGameRunnableSlots - 1)];
  if (slot.address == address && slot.gen == psx_game_code_gen_ref) return slot.rec;
  return psx_game_runnable_find(address);
}

// The entry of `rec`, the runnable record of `address`: the interrupt check of a function
// entry, then the record's pc.
inline void psx_game_record_enter(CPUState *cpu, uint32_t address, const PsxGameDispatchEntry *rec) {
  psx_check_interrupts_dispatch_entry(cpu, address);
  cpu->pc = rec->resume;
}

// The body of `rec`: the function, or the vsync query's emulation in its place.
inline void psx_game_record_call(CPUState *cpu, uint32_t address, const PsxGameDispatchEntry *rec) {
  if (psx_game_vsync_hle_func_ref != address || !psx_vsync_query_hle_try(cpu, address)) rec->function(cpu);
}

// The run of `rec` while the function comparison has a window (out of line): its segment
// around the run.
void psx_game_run_record_compared(CPUState *cpu, uint32_t address, const PsxGameDispatchEntry *rec);

// Runs `rec`, the runnable record of `address`.
inline void psx_game_run_record(CPUState *cpu, uint32_t address, const PsxGameDispatchEntry *rec) {
  if (psx_game_compare_window_end_ref) return psx_game_run_record_compared(cpu, address, rec);
  psx_game_record_enter(cpu, address, rec);
  psx_game_record_call(cpu, address, rec);
}
