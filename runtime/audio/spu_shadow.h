// High-quality shadow mixer: a verified floating-point voice mix that may replace the
// exact mix in the output.
#pragma once
#include <cstdint>

// 0 or 1: whether the mixer records taps for the float mix.
int spu_shadow_enabled();
// Resets the verifier and status (spu_init).
void spu_shadow_reset();
// Called after each batch of n exact interleaved stereo frames; may overwrite them.
void spu_shadow_process(int16_t *batch, int n);
