// Mod sample banks and private voices: mods add sounds without touching the guest's
// sound RAM. They register ADPCM banks (in sound RAM's 16-byte block format; addresses a
// voice uses with a bank are offsets into it), then redirect a guest voice's next key-on
// into a bank, or play one of 24 private voices the guest cannot see. Every failure
// returns 0 and changes nothing.
#pragma once
#include <cstdint>

#include "runtime/audio/spu.h"

// Installs this module as the SPU's bank hooks (at start-up).
void spu_banks_install();

// Bank 1..31 with a copy of `length` bytes (1..0x80000, a multiple of 16). A bank in use
// is never replaced: registering it again succeeds only with the same bytes.
int spu_register_sample_bank(uint32_t bank, const uint8_t *data, uint32_t length);
// The next key-on of guest voice 0..23 plays from bank 1..31 (one that holds data), or
// from sound RAM with bank 0; the key-on consumes the binding.
int spu_bind_next_voice_bank(uint32_t voice, uint32_t bank);
// Private voice 0..23 plays bank 1..31 (holding data) with its eight registers (a guest
// voice's order: volume left, right, pitch, start, ADSR low, high, level, repeat) and
// mode (bit 0 noise, bit 1 reverb); the private layer turns on.
int spu_private_voice_play(uint32_t voice, uint32_t bank, const uint16_t *registers, uint32_t mode);
// Both volume registers of private voice 0..23 (fixed levels take effect at once, sweeps
// through the voice's volume sweep).
int spu_private_voice_volume(uint32_t voice, uint16_t left, uint16_t right);
