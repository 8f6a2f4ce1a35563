// Text translation: the dispatch hook and the VRAM patches applied after CPU-to-VRAM
// uploads.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Every guest address the dispatcher takes up, before its code runs: a translation hook
// at that address may rewrite a0-a3 and guest RAM.
void text_xlate_on_dispatch(CPUState *cpu, uint32_t address);

// Applies the loaded translation patches matching the uploaded rectangle; returns the count.
int text_xlate_vram_upload(int x, int y, int w, int h);
