// The mod runtime as the rest of the system calls it: guest-function replacements on the
// dispatch path and the committed plan's disc additions (data extents appended after the
// image, sector patches, a replacement CD-audio track layout). VBlank hooks and texture
// banks reach the GPU model through its mod hooks (gpu_hooks.h).
#pragma once
#include <stdint.h>

#include "psx_cpu.h"

// Number of registered guest-function replacements; the dispatcher asks only when set.
extern uint32_t g_psx_mod_guest_functions;

// Runs the plugin function that replaces the guest function at `address`, if one is
// registered: pc then holds r31 and the result is 1; else 0.
int psx_mod_dispatch_guest_function(CPUState *cpu, uint32_t address);

// The function-entry context (active entry and current entry pointer) as a 32-byte
// record: interrupt delivery keeps it across a handler that leaves by a long jump.
void mod_runtime_function_entry_context_save(uint8_t out[32]);
void mod_runtime_function_entry_context_restore(const uint8_t record[32]);
// Non-zero while a mod function-entry hook runs (save states are refused then).
int psx_mod_function_entry_active();
// Non-zero while a mod's host output scope is open: mod calls must not change guest timing.
int psx_mod_host_output_scope();

// Flat C functions: the disc reader functions and plugins reach them by name.
#ifdef __cplusplus
extern "C" {
#endif

// First LBA of the appended extents; 0 when nothing is appended.
uint32_t mod_runtime_disc_extent_start();
// The larger of base_count and the end of the last appended extent; else base_count.
uint32_t mod_runtime_disc_sector_count(uint32_t base_count);
// 1 when lba lies in an appended extent and the sector (2352 bytes raw, else the 2048
// bytes of user data) was written to out; else 0.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t *out, uint32_t length);
// Applies the plan's sector patches to a sector just read (length 2352 raw, 2048 cooked).
int mod_runtime_patch_disc_sector(int lba, int raw, uint8_t *buffer, int length);
// Tracks of the CD-audio layout counting data track 1; 0 when there is no layout.
int mod_runtime_cdda_track_count();
// Index 0: the layout's lead-out; index n >= 2: the start of layout track n; else 0.
uint32_t mod_runtime_cdda_track_start(int index);
// 1: the layout's own 2352 bytes were copied to out; 2: read image sector *redirect
// instead; 0: not a layout sector (or bad arguments).
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t *out, uint32_t length, int32_t *redirect);

#ifdef __cplusplus
}
#endif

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
