// Dirty-RAM dispatch: guest addresses translated code cannot serve as they stand. Each
// entry is offered to the faster owners (translated game function, static overlay
// variant, native overlay module, mod function-entry hooks) and otherwise interpreted
// until control reaches code that may run natively again.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// The pump state: whether the dispatcher or slicing is interpreting, the site code of the
// pump now running, and the safe-resume latch (where execution continues if a pump
// delivers an exception). Fibers and render-pass checkpoints save and restore it whole.
struct DirtyRamPumpState {
  int interp_active;
  int pump_site;
  uint32_t safe_resume_pc;
};
DirtyRamPumpState dirty_ram_pump_state();
void dirty_ram_set_pump_state(const DirtyRamPumpState &state);
int dirty_ram_interp_is_active();
// The interpreting flag for readers polling it from another thread (the diagnostics stamp).
const int *dirty_ram_interp_active_flag();
int dirty_ram_pump_site();
// The safe-resume latch (0: none); the interrupt check keeps the reference.
const uint32_t &dirty_ram_safe_resume_pc();
// The interpreting flag and the safe-resume latch set to a new value; each returns the
// value it replaces (a guest exception handler starts without either).
int dirty_ram_interp_active_exchange(int active);
uint32_t dirty_ram_safe_resume_exchange(uint32_t pc);
// Where the last dispatch handed off or stopped.
uint32_t dirty_ram_interp_chain_target();
// The dispatcher's counters, each read relaxed (the freeze watchdog reads them from its
// own thread).
struct DirtyRamDispatchCounts {
  uint64_t blocks_run, window_dispatches, guard_yields, native_handoffs, pump_count, pump_max_gap_insns, sentinel_reach,
      async_rfe_fires;
};
DirtyRamDispatchCounts dirty_ram_dispatch_counts();
// A deferred return from exception fired (precise slicing counts its own with the dispatcher's).
void dirty_ram_note_async_rfe_fire();
// The last run stopped by an unsupported instruction or the instruction guard: its
// block's entry with ra and sp there, the instructions it ran, the stopping instruction
// and why (midblock: how many such stops came inside a block).
struct DirtyRamUnsupportedNote {
  uint64_t midblock;
  uint32_t entry, entry_ra, entry_sp;
  uint64_t insns;
  uint32_t pc, insn;
  const char *reason;  // null before the first stop
};
DirtyRamUnsupportedNote dirty_ram_last_unsupported();
// The first dispatch that ended with pc 0 (count: all of them).
struct DirtyRamPcZero {
  uint64_t count;
  uint32_t addr, ra, in_exc, dirty_safe;
};
DirtyRamPcZero dirty_ram_pc_zero();
int dirty_ram_pc_zero_latched();
// One bit per RAM word that was a dispatch entry, over all segments and per segment
// (0 KUSEG, 1 KSEG0, 2 KSEG1), 65,536 words each; the entry at `address` is marked in both.
const uint32_t *dirty_ram_dispatch_pc_bitmap();
const uint32_t *dirty_ram_dispatch_seg_bitmap(int segment);
void dirty_ram_note_dispatch_entry(uint32_t address);

// Per-entry statistics (one slot per distinct physical entry address).
struct DirtyRamPcEntry {
  uint32_t phys;  // 0 = free
  uint64_t dispatches, insns, nonchained;
  uint32_t overlay_crc;
  uint8_t crc_valid;
  uint32_t last_ra;
};
// The slot of a physical entry address, or null when it was never recorded.
const DirtyRamPcEntry *dirty_ram_pc_entry(uint32_t address);
// The whole table in slot order, its size in *size (free slots have phys 0).
const DirtyRamPcEntry *dirty_ram_pc_table(uint32_t *size);

// Reads "PSX_RECURSION_LIMIT" and "PSX_DIRTY_ENTRY_POLL" (the machine reset does).
void dirty_ram_dispatch_read_switches();
// 1 when handled (pc holds the next address); 0 when nothing here can run it. `stop`
// is an address at which interpretation ends (0 = none).
int dirty_ram_dispatch(CPUState *cpu, uint32_t address, uint32_t stop);
// The same for game text the BIOS table does not list at an address that is neither a
// probe site nor the exception sentinel (nearly every dispatch): its translated function
// on a short path.
int dirty_ram_dispatch_plain_text(CPUState *cpu, uint32_t address, uint32_t stop);
// Pumps interrupts at `pc` with a site code: 1 when a call bail is active or the pump
// moved pc to another physical address, else 0 with cpu->pc = pc.
int dirty_ram_pump_boundary(CPUState *cpu, uint32_t pc, int site);
// The raw pump (no already-examined test, no result rule); sites 4, 6 and 7 leave the
// latch cleared instead of restored.
void dirty_ram_pump(CPUState *cpu, uint32_t pc, int site);
void dirty_ram_irq_ambient_resync_after_restore();
// The interpreter's interrupt pacing, which a save state carries: the interpreted
// dispatches counted toward the next entry poll (of 64) and the instructions interpreted
// since the last pump (at most the 4,096 that make the end-of-dispatch pump due).
struct DirtyRamPacing {
  uint32_t entries, since_pump;
};
DirtyRamPacing dirty_ram_pacing();
// Whether `pacing` is one the interpreter can be at (a save state's is checked before it
// is applied).
bool dirty_ram_pacing_in_range(const DirtyRamPacing &pacing);
// Applied once the core has been resynchronised from a state (the entries modulo 64, the
// instructions at most 4,096).
void dirty_ram_restore_pacing(const DirtyRamPacing &pacing);
// Game text is being interpreted in place of its translation (1), else 0.
int dirty_ram_interpreting_text();
// Instruction words worth interpreting as the start of a callee.
int dirty_ram_word_looks_decodable(uint32_t word);
// Physical address above the kernel area whose page is dirty.
int is_local_dirty_target(uint32_t address);

// The executed-code and dispatch bitmaps: cleared at boot, per page on a store into a
// page the interpreter ran, and per range before a captured DMA.
void dirty_ram_exec_bitmaps_reset();
void dirty_ram_exec_bitmaps_note_store(uint32_t phys);
void dirty_ram_exec_bitmaps_clear_range(uint32_t phys, uint32_t length);
