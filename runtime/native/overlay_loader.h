// Native overlay loader: the services interrupt delivery and the run loop call around
// natively compiled overlay code.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Native overlay call units in progress.
extern int g_call_unit_depth;

// Before every long jump into an exception delivery: ends a shadow run started at or
// before the delivery `epoch` and runs a pending escape callback.
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
// 1 while a thread switch must not happen now (a speculative shadow run is active).
int overlay_loader_shadow_native_thread_switch_bail();
// After a long jump into the run loop: ends any active shadow run.
void overlay_loader_shadow_scheduler_escape_fixup();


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
