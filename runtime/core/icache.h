// Instruction cache model: fetch costs and stores made with the cache isolated.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Every line invalid again (boot).
void psx_icache_reset();
// A store made while SR.IsC isolates the cache.
void psx_icache_isc_store(uint32_t cache_ctrl, uint32_t address, uint32_t value);
