// Audio trace: PCM taps with level statistics and a ring of audio-path events.
#pragma once
#include <cstdint>

// Event kinds the sound processor logs (the audio path and other devices log more).
enum AudioTraceKind {
  AUDIO_TRACE_REG = 1,      // SPU register write: address, value
  AUDIO_TRACE_RENDER = 2,   // host pump moved frames: frames, queue level (bytes, or ring fill in ms)
  AUDIO_TRACE_SKIP = 3,     // push-mode pump found the queue full: bytes queued, 0
  AUDIO_TRACE_UNDERRUN = 4,  // host pump saw the device run dry: underruns (push mode 0), 0 push / 1 pull
  AUDIO_TRACE_MUTE = 5,     // frontend mute: frames, 0 or 2
  AUDIO_TRACE_UNMUTE = 6,   // frontend unmute: frames of fade-in, 0 or 2
  AUDIO_TRACE_CD_PUSH = 7,  // CD-audio push: low 32 bits of the guest cycle, CD frames held
  AUDIO_TRACE_DMA_WRITE = 8,  // SPU DMA from RAM: words, start address
  AUDIO_TRACE_SINK = 10,      // host pump in turbo sink mode: frames discarded, 0
  AUDIO_TRACE_DMA_READ = 11,  // SPU DMA to RAM: words, start address
};

// PCM taps: the mixed output, the CD-audio input, what is handed to the host device and
// the voice sum before CD audio and reverb.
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
// Resets taps, events and counters (tap rates stay).
void audio_trace_init();
// The sample rate recorded for a tap.
void audio_trace_set_tap_rate(int tap, int rate);
// The frame number stamped into later events.
void audio_trace_note_frame(uint32_t frame);
