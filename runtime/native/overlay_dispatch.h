// Native overlay dispatch: the services the core calls for overlay code.
#pragma once
#include <cstdint>

#include "psx_dispatch.h"

// Set while natively compiled overlay code runs: the bus calls it before every guest
// store so the module's pending cycles are charged first.
extern void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value);

// Set by psx_native_bad_entry; read by the overlay loader after running a module.
extern int g_native_bad_entry;
extern uint32_t g_native_bad_entry_owner, g_native_bad_entry_address;
extern uint64_t g_native_bad_entry_count;

// 1 when the CRC-32 of the RAM bytes of the ranges (physical addresses, folded by the
// RAM mask) equals `expected`; 0 for no ranges, more than 4,096, a range outside RAM or
// another CRC.
int psx_overlay_static_code_matches(const PsxCodeRange *ranges, uint32_t count, uint32_t expected);

// The native overlay loader (modules built for overlay code). Until modules can be
// loaded none is a candidate and nothing runs natively.
int overlay_loader_is_candidate(uint32_t phys);
// Runs the module function at `address` when one is loaded for the code in RAM: 1 when it ran.
int overlay_loader_dispatch(CPUState *cpu, uint32_t address);
// An interpreted call into a loaded module: 1 when the callee ran.
int overlay_loader_call_native(CPUState *cpu, uint32_t target);
// Code was written into a watched page; then the store that did it.
void overlay_loader_note_code_write();
void overlay_loader_active_write_check(uint32_t address, uint32_t width);
// After RAM was replaced wholesale.
void overlay_loader_resync_validation_after_restore();
// CRC-32 of the static overlay resident at physical `phys`; 0 when none is known.
int psx_overlay_resident_crc_at(uint32_t phys, uint32_t *crc);
