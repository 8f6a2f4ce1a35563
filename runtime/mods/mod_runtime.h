// The mod runtime's hooks on the dispatch path.
#pragma once
#include <cstdint>
#include "psx_cpu.h"

// Number of registered guest-function replacements; the dispatcher asks only when set.
extern uint32_t g_psx_mod_guest_functions;

// Runs the plugin function that replaces the guest function at `address`, if one is
// registered: pc then holds r31 and the result is 1; else 0.
int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address);

// Counts VBlanks and runs the plugins' VBlank hooks.
void mod_runtime_on_vblank();
// The mod texture bank id of a gouraud textured triangle packet lying in a bank arena, else 0.
int mod_texture_packet_bank(uint32_t address, const uint32_t *words, int count);
// The precision trailer of a bank packet: three weights and six screen coordinates; 0 when absent.
int mod_texture_packet_precision(uint32_t address, float w[3], float xy[6]);

// The function-entry context (active entry and current entry pointer) as a 32-byte
// record: interrupt delivery keeps it across a handler that leaves by a long jump.
void mod_runtime_function_entry_context_save(uint8_t out[32]);
void mod_runtime_function_entry_context_restore(const uint8_t record[32]);
// Non-zero while a mod function-entry hook runs (save states are refused then).
int psx_mod_function_entry_active();
// Non-zero while a mod's host output scope is open: mod calls must not change guest timing.
int psx_mod_host_output_scope();
