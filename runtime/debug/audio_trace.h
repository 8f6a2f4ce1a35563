// Audio trace: PCM taps with level statistics and a ring of audio-path events.
#pragma once
#include <cstdint>

enum AudioTraceKind {
  AUDIO_TRACE_REG = 1,      // SPU register write: address, value
  AUDIO_TRACE_RENDER = 2,
  AUDIO_TRACE_SKIP = 3,
  AUDIO_TRACE_UNDERRUN = 4,
  AUDIO_TRACE_MUTE = 5,
  AUDIO_TRACE_UNMUTE = 6,
  AUDIO_TRACE_CD_PUSH = 7,  // CD-audio push: low 32 bits of the guest cycle, CD frames held
  AUDIO_TRACE_DMA = 8,
};

enum AudioTraceTap {
  AUDIO_TAP_SPU_OUT = 0,
  AUDIO_TAP_CD_IN = 1,
  AUDIO_TAP_HOST = 2,
  AUDIO_TAP_VOICE_SUM = 3,
};

// Appends an event to the ring.
void audio_trace_event(int kind, uint32_t a, uint32_t b);
// Accounts n interleaved stereo frames on a tap.
void audio_trace_pcm(int tap, const int16_t *frames, int n);
