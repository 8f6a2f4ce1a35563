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
