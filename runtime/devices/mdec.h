// MDEC video decoder registers.
#pragma once
#include <cstdint>

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
