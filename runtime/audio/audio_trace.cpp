// Audio trace (not recording yet: the sound path calls it, nothing is kept).
#include "runtime/audio/audio_trace.h"

void audio_trace_event(int kind, uint32_t a, uint32_t b) {
  (void)kind;
  (void)a;
  (void)b;
}

void audio_trace_pcm(int tap, const int16_t *frames, int n) {
  (void)tap;
  (void)frames;
  (void)n;
}

void audio_trace_init() {}

void audio_trace_set_tap_rate(int tap, int rate) {
  (void)tap;
  (void)rate;
}

void audio_trace_note_frame(uint32_t frame) { (void)frame; }
