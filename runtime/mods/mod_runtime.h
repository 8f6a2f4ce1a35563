// The mod runtime as the rest of the system calls it: VBlank hooks and texture banks.
// Guest-function replacements and function-entry and instruction hooks reach the core
// through its mod hooks, and the committed plan's disc additions reach the disc reader
// through its record (iso_set_disc_additions); none is installed until mods are built.
#pragma once
#include <stdint.h>

// Every guest address the dispatcher takes up (from the function trace, first thing):
// applies a committed plan on the first dispatch of the game's start address.
void mod_runtime_on_dispatch(uint32_t address);
// Counts VBlanks and runs the plugins' VBlank hooks.
void mod_runtime_on_vblank();
// The mod texture bank id of a gouraud textured triangle packet lying in a bank arena, else 0.
int mod_texture_packet_bank(uint32_t address, const uint32_t *words, int count);
// The precision trailer of a bank packet: three weights and six screen coordinates; 0 when absent.
int mod_texture_packet_precision(uint32_t address, float w[3], float xy[6]);
