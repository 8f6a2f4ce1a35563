// Text translation: the hook run on every dispatch. No translation can be loaded yet.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Every guest address the dispatcher takes up, before its code runs: a translation hook
// at that address may rewrite a0-a3 and guest RAM.
void text_xlate_on_dispatch(CPUState *cpu, uint32_t address);
