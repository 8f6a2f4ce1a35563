// BIOS high-level emulation: the dispatcher's hook and its configuration.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

typedef int (*PsxBiosHleHook)(CPUState *cpu, uint32_t phys);
// Set while a tier of BIOS emulation is on; non-zero from it means the service ran.
extern PsxBiosHleHook g_psx_bios_hle_hook;

// Turns BIOS call emulation and boot skip on or off for the active image.
void psx_bios_hle_configure(int call, int boot_skip);
