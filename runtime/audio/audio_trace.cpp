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
