// The mod runtime as the rest of the system calls it: guest-function replacements on the
// dispatch path, VBlank hooks and texture banks. The committed plan's disc additions reach
// the disc reader through its hook record (iso_set_disc_additions).
#pragma once
#include <stdint.h>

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

// Published sizes of the active function-entry and instruction hook tables; the
// interpreter calls the hooks below only while they are non-zero.
extern uint32_t g_psx_mod_function_entry_hooks;
extern uint32_t g_psx_mod_instruction_hooks;
// 1 when a hook skipped the guest function at `address` (pc then holds r31).
int psx_mod_function_entry(CPUState *cpu, uint32_t address);
// Before the interpreter executes the word fetched at `pc`.
void psx_mod_instruction(CPUState *cpu, uint32_t pc, uint32_t word);
// The effective address of a load or store at `pc` (the hook may redirect it).
uint32_t psx_mod_memory_address(CPUState *cpu, uint32_t pc, uint32_t word, uint32_t address);
