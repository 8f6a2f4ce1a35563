// Guest address dispatch: maps guest addresses to generated functions, BIOS call
// vectors, overlay variants and the fallbacks; the game executable's lookups.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

// The dispatch loop's state, one record; only dispatch.cpp and its callers' slots write it.
struct PsxDispatchState {
  int depth = 0;            // nesting depth of the dispatch loop
  int call_unit_depth = 0;  // native overlay call units in progress (kept by the native loader)
  uint64_t bail_first = 0, bail_resolved = 0, bail_flattened = 0;
};
extern PsxDispatchState g_psx_dispatch;
extern uint64_t g_dispatch_static_hits;  // functions run from the BIOS table
extern uint32_t psx_ov_found_entry;      // overlay entry index of the last successful lookup

// The dispatch nesting depth set to `depth`; returns the depth it replaces (a guest
// exception handler runs as a dispatch of its own from depth 0).
int psx_dispatch_depth_exchange(int depth);
int psx_dispatch_depth();
int psx_dispatch_call_unit_depth();
void psx_dispatch_set_call_unit_depth(int depth);
// The interpreter's call bails: a first bail of a call, one it resolved.
void psx_dispatch_note_bail_first();
void psx_dispatch_note_bail_resolved();
// The bail counters and the BIOS-table hits as other threads may read them (relaxed).
struct PsxDispatchCounts {
  uint64_t bail_first, bail_resolved, bail_flattened, static_hits;
};
PsxDispatchCounts psx_dispatch_counts();
// The BIOS module's slots read these by address.
int *psx_dispatch_depth_slot();
uint64_t *psx_dispatch_static_hits_slot();
uint64_t *psx_dispatch_bail_flattened_slot();
// The bail counters' words, which native modules reach through their service table.
uint64_t *psx_dispatch_bail_first_slot();
// The call-unit depth's word, read on the native loader's interrupt-check path.
const int *psx_dispatch_call_unit_depth_slot();
uint64_t *psx_dispatch_bail_resolved_slot();
// Set while a guest call that did not return is being unwound (hot readers keep the
// reference): the interpreter's calls set it, the levels that end the unwinding clear
// it, a render pass puts its own back.
const int &psx_dispatch_call_bail();
void psx_dispatch_set_call_bail(int bail);
// Clears a pending call bail; 1 when one was pending.
int psx_dispatch_call_bail_take();

// The services the function-entry trace passes each dispatch to, one bit each: a
// dispatch with no bit set passes them all by with one test. A bit may stay set while
// its service has nothing to do (the service clears it when it sees so, then looks
// again), but is never clear while it has. Set and cleared from any thread.
enum : uint32_t {
  PSX_WATCH_MODS = 1u,        // the mod plan waits for its trigger address
  PSX_WATCH_TRANSLATE = 2u,   // text translation applies tables or captures
  PSX_WATCH_PARITY = 4u,      // the parity trace is armed
  PSX_WATCH_GAME_START = 8u,  // the game's start is not seen yet
  PSX_WATCH_ALL = 16u         // services replaced (tests): every one is called
};
const uint32_t &psx_dispatch_watch();  // the trace keeps the reference
void psx_dispatch_watch_set(uint32_t bits);
void psx_dispatch_watch_clear(uint32_t bits);

// Runs guest code from pc through the active BIOS backend (nothing without one).
void psx_dispatch(CPUState *cpu, uint32_t pc);
// Calls a guest function and comes back when it returns to return_pc.
void psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc);

// The game executable's text window (physical, 32 KiB granules).
int psx_game_address_in_text(uint32_t address);
int psx_game_text_native_ok_full(uint32_t address);
// 1 when the address has a game record (function entry or resumable point).
int psx_game_is_function_entry(uint32_t address);
// Runs the translated game function for the address; 0 when none may run natively.
int psx_dispatch_game_compiled(CPUState *cpu, uint32_t address);
// 1 when the program links a generated game unit.
int psx_game_unit_linked();
// The dispatcher forgets how it served game text (a game unit registers).
void psx_dispatch_forget_game_routes();
// A 32-bit identity of the generated code in use: CRC-32 of the game unit's tables and
// the active BIOS backend's kernel tables (states name the code they resume into).
uint32_t psx_game_codegen_identity();

// The game unit's overlay tables (none for null), with the counters and last hits cleared.
void overlay_static_register(const PsxGameDispatchUnit *unit);
// The CRC-32 of the RAM bytes of the ranges (physical addresses, folded by the RAM mask);
// *inside 0 for no ranges, more than 4,096 or a range outside RAM. A variant matches when
// it equals the variant's CRC (the native loader keeps verdicts, hooks.h).
uint32_t psx_overlay_static_ranges_crc(const PsxCodeRange *ranges, uint32_t count, int *inside);
// Statically translated overlay variants, matched by the code bytes now in RAM.
const PsxOverlayVariant *psx_overlay_static_find_variant(uint32_t address);
int psx_overlay_static_can_dispatch(uint32_t address);
// Whether any overlay variant is translated for the entry address (resident or not): the
// answer holds while the game's tables do.
int psx_overlay_static_has_entry(uint32_t address);
// Runs the matching variant (pc must be 0); 0 when none matches.
int psx_overlay_dispatch(CPUState *cpu, uint32_t address);
void psx_overlay_static_get_stats(uint64_t *checks, uint64_t *hits, uint64_t *variant_misses,
                                  uint64_t *address_misses);
uint32_t psx_overlay_static_entry_count();
int psx_overlay_static_entry_stats(uint32_t index, uint32_t *address, uint32_t *variant_count, uint64_t *hits);
