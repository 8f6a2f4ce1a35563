// Mod runtime services the GPU model calls: VBlank hooks and mod texture banks.
#pragma once
#include <cstdint>

// Counts VBlanks and runs the plugins' VBlank hooks.
void mod_runtime_on_vblank();
// The mod texture bank id of a gouraud textured triangle packet lying in a bank arena, else 0.
int mod_texture_packet_bank(uint32_t address, const uint32_t *words, int count);
// The precision trailer of a bank packet: three weights and six screen coordinates; 0 when absent.
int mod_texture_packet_precision(uint32_t address, float w[3], float xy[6]);
