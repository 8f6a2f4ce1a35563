// Audio trace: PCM taps with level statistics and a ring of audio-path events.
#pragma once
#include <cstdint>

// Event kinds the sound processor logs (the audio path and other devices log more).
enum AudioTraceKind {
  AUDIO_TRACE_REG = 1,      // SPU register write: address, value
  AUDIO_TRACE_CD_PUSH = 7,  // CD-audio push: low 32 bits of the guest cycle, CD frames held
  AUDIO_TRACE_DMA_WRITE = 8,  // SPU DMA from RAM: words, start address
  AUDIO_TRACE_DMA_READ = 11,  // SPU DMA to RAM: words, start address
};

// PCM taps: the mixed output, the CD-audio input and the voice sum before CD audio and
// reverb (tap 2 is the host device's).
enum AudioTraceTap {
  AUDIO_TAP_SPU_OUT = 0,
  AUDIO_TAP_CD_IN = 1,
  AUDIO_TAP_VOICE_SUM = 3,
};

// Appends an event to the ring.
void audio_trace_event(int kind, uint32_t a, uint32_t b);
// Accounts n interleaved stereo frames on a tap.
void audio_trace_pcm(int tap, const int16_t *frames, int n);
