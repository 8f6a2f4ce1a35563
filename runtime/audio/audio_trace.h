// Audio trace: four PCM taps with level statistics, and a ring of audio-path events with
// the host pump's counters (calls, skips, underruns, mutes, queue levels). Recording
// happens on the emulation thread, except tap 2 in pull mode, which the host audio
// callback records under the audio stream lock; readers may see a slightly stale state.
#pragma once
#include <cstdint>

// Event kinds.
enum AudioTraceKind {
  AUDIO_TRACE_REG = 1,       // SPU register write: address, value
  AUDIO_TRACE_RENDER = 2,    // host pump that moved frames: frames, queue level
  AUDIO_TRACE_SKIP = 3,      // host pump with a full queue (push mode): bytes queued
  AUDIO_TRACE_UNDERRUN = 4,  // host pump: underruns seen, 0 push / 1 pull
  AUDIO_TRACE_MUTE = 5,      // frontend mute fade: frames, 0 or 2
  AUDIO_TRACE_UNMUTE = 6,    // frontend unmute: fade-in frames, 0 or 2
  AUDIO_TRACE_CD_PUSH = 7,   // CD-audio push: low 32 bits of the guest cycle, CD frames held
  AUDIO_TRACE_DMA_WRITE = 8,  // SPU DMA from RAM: words, start address
  AUDIO_TRACE_CD_ZERO_RUN = 9,  // a run of silent CD frames: LBA, length and start
  AUDIO_TRACE_TURBO_SINK = 10,  // host pump discarding in turbo-sink mode: frames
  AUDIO_TRACE_DMA_READ = 11,    // SPU DMA to RAM: words, start address
};

// PCM taps: the mixed output, the CD-audio input, the blocks handed to the host device
// and the voice sum before CD audio and reverb.
enum AudioTraceTap {
  AUDIO_TAP_SPU_OUT = 0,
  AUDIO_TAP_CD_IN = 1,
  AUDIO_TAP_HOST = 2,
  AUDIO_TAP_VOICE_SUM = 3,
};

constexpr uint32_t AUDIO_TRACE_EVENT_ENTRIES = 524288;

// One event (32 bytes): its sequence number, the frames tap 0 had seen, the frame last
// noted by the frontend, the kind and its two values.
struct AudioTraceEvent {
  uint64_t seq;
  uint64_t spu_frames;
  uint32_t frame;
  uint16_t kind, reserved;
  uint32_t a, b;
};

struct AudioTraceStats {
  uint64_t frames[4], nonzero_frames[4], audible_frames[4];
  int32_t peak[4];
  uint64_t pump_calls, pump_skips, underruns;
  uint32_t queue_high_water, queue_low_water;  // low water 0 while unset
  uint64_t mutes, unmutes, events;
};

// Zeroes the taps, the event ring's count, the noted frame, the counters and the high
// water mark; the low water mark becomes unset. Tap rates stay.
void audio_trace_init();
// The rate of tap 0..3 (44,100 until set; a zero rate is ignored); 44,100 for any other tap.
void audio_trace_set_tap_rate(int tap, uint32_t rate);
uint32_t audio_trace_tap_rate(int tap);
// The frame number stamped into later events.
void audio_trace_note_frame(uint32_t frame);
// Accounts n interleaved stereo frames on a tap (ignored for a bad tap, null frames or
// n <= 0): per frame the larger channel magnitude counts as nonzero, as audible above
// 256, and keeps the tap's peak.
void audio_trace_pcm(int tap, const int16_t *frames, int n);
// Accounts n silent frames on a tap, as audio_trace_pcm does n frames of zeros.
void audio_trace_silence(int tap, int n);
// Appends an event (the oldest is overwritten) and updates the counters of its kind.
void audio_trace_event(int kind, uint32_t a, uint32_t b);
// Fills the statistics (nothing for null).
void audio_trace_get_stats(AudioTraceStats *out);
// Frames seen on tap 0..3, else 0.
uint64_t audio_trace_tap_total(int tap);
uint64_t audio_trace_events_total();
// The newest min(n, logged, ring size) events, oldest first; the count.
uint32_t audio_trace_events_get(AudioTraceEvent *out, uint32_t n);
