// Dirty-RAM dispatch: guest addresses translated code cannot serve as they stand. Each
// entry is offered to the faster owners (translated game function, static overlay
// variant, native overlay module, mod function-entry hooks) and otherwise interpreted
// until control reaches code that may run natively again.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// The safe-resume latch: where execution continues if a pump delivers an exception.
extern uint32_t g_dirty_safe_resume_pc;
extern int g_cosim_dirty_pump_site;          // site code of the pump now running
extern int g_dirty_interp_active;            // the dispatcher or slicing is interpreting
extern uint32_t g_dirty_interp_chain_target; // where the last dispatch handed off or stopped
// The interpreting flag and the safe-resume latch set to a new value; each returns the
// value it replaces (a guest exception handler starts without either).
int dirty_ram_interp_active_exchange(int active);
uint32_t dirty_ram_safe_resume_exchange(uint32_t pc);
extern uint64_t g_dirty_ram_blocks_run, g_dirty_window_dispatches, g_dirty_ram_guard_yields,
    g_dirty_ram_native_handoffs, g_dirty_pump_count, g_dirty_pump_max_gap_insns, g_pczero_count, g_sentinel_reach_dirty,
    g_async_rfe_fire_count;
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
extern const char *g_dirty_ram_last_unsupported_reason;
// The first dispatch that ended with pc 0 (count: all of them).
struct DirtyRamPcZero {
  uint64_t count;
  uint32_t addr, ra, in_exc, dirty_safe;
};
DirtyRamPcZero dirty_ram_pc_zero();
extern int g_pczero_latched;
// One bit per RAM word that was a dispatch entry, over all segments and per segment
// (0 KUSEG, 1 KSEG0, 2 KSEG1).
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];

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
// Pumps interrupts at `pc` with a site code: 1 when a call bail is active or the pump
// moved pc to another physical address, else 0 with cpu->pc = pc.
int dirty_ram_pump_boundary(CPUState *cpu, uint32_t pc, int site);
// The raw pump (no already-examined test, no result rule); sites 4, 6 and 7 leave the
// latch cleared instead of restored.
void dirty_ram_pump(CPUState *cpu, uint32_t pc, int site);
void dirty_ram_irq_ambient_resync_after_restore();
// Instruction words worth interpreting as the start of a callee.
int dirty_ram_word_looks_decodable(uint32_t word);
// Physical address above the kernel area whose page is dirty.
int is_local_dirty_target(uint32_t address);

// The executed-code and dispatch bitmaps: cleared at boot, per page on a store into a
// page the interpreter ran, and per range before a captured DMA.
void dirty_ram_exec_bitmaps_reset();
void dirty_ram_exec_bitmaps_note_store(uint32_t phys);
void dirty_ram_exec_bitmaps_clear_range(uint32_t phys, uint32_t length);
