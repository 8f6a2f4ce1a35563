// Audio trace: PCM taps and a ring of audio-path events (diagnostics only).
#pragma once
#include <cstdint>

// Appends an audio-path event; kinds 8 and 11 are SPU DMA writes and reads (words, address).
void audio_trace_event(uint16_t kind, uint32_t a, uint32_t b);
