// Sound processor: registers, voices, mixing into the output ring, reverb.
#pragma once
#include <cstdint>

uint32_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint32_t value);
uint16_t spu_ctrl_read();
