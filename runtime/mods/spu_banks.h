// Mod sample banks and private voices: ADPCM banks registered by mods and the 24 voices
// only mods can start. The SPU reads them through its bank hooks, which
// spu_banks_install fills with these calls.
#pragma once
#include <cstdint>

#include "runtime/audio/spu.h"

// Installs the calls below as the SPU's bank hooks (at start-up).
void spu_banks_install();
// Frees every bank and turns the private-voice layer off (spu_init).
void spu_banks_reset();
// Data and length of bank 1..SPU_SAMPLE_BANKS-1; null when the bank holds nothing.
const uint8_t *spu_bank_data(uint32_t bank, uint32_t *length);
// 1 while the private-voice layer is on (the mixer then runs all 48 voice records).
int spu_private_layer_on();
// The eight registers of private voice 0..23 (same order as a guest voice's block).
const uint16_t *spu_private_voice_regs(int voice);
// Mode of private voice 0..23: bit 0 noise, bit 1 reverb.
uint8_t spu_private_voice_mode(int voice);
