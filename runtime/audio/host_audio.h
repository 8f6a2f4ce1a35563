// Host audio output: the sound processor's output moved to the host device. The pump
// takes the SPU output ring at every VBlank (and at sample boundaries while SPU
// interrupts are on) and hands it, faded in and scaled by the host volume, to the
// rate-adaptive ring that the device's pull callback reads (or, in the legacy push mode,
// straight into the device's queue). A gate set by the frontend mutes the output or
// drains it unplayed (turbo sink). Emulation thread, except the pull callback.
#pragma once
#include <cstdint>

#include "runtime/audio/rab.h"

// Gate values: output heard, muted (nothing pumped or mixed into the output ring),
// turbo sink (pumped and discarded).
enum HostAudioGate { HOST_AUDIO_OPEN = 0, HOST_AUDIO_MUTED = 1, HOST_AUDIO_SINK = 2 };
// Frames of the fade-in armed when sound resumes (40 ms at 44.1 kHz).
#define HOST_AUDIO_FADE_FRAMES 1764
#define HOST_AUDIO_PUMP_FRAMES 2048

struct HostAudioSetup {
  bool open_device = true;  // false: headless, nothing is opened
  int32_t rate = 44100;     // the device rate asked for
  double buffer_ms = 180;   // the ring's target latency
};
// Start-up: the audio trace, the device and its ring (when asked and available), the
// mid-frame pump registered with the core, then one pump unless the gate is muted. A
// missing device leaves the game running silent.
void host_audio_start(const HostAudioSetup &setup);
// Clears and closes the device, then frees the ring.
void host_audio_stop();

// The legacy push mode ("PSXVARN_AUDIO_LEGACY" set, not empty, not beginning with "0"),
// decided once per process.
bool host_audio_legacy_mode();

// Moves pending SPU output (at most 2,048 frames) to the host; turbo: drained unplayed.
void host_audio_pump(int turbo);
// The core's mid-frame pump: nothing while muted, else a pump (turbo in sink mode).
void host_audio_pump_midframe();
// The device's pull callback: frames from the ring, silence without one.
void host_audio_drc_callback(void *userdata, uint8_t *buffer, int bytes);
// The armed fade-in, then the host volume, over frames on their way to the device (both
// truncate toward zero).
void host_audio_shape(int16_t *frames, int n);
// Hands already popped frames to the output path as the pump does (the legacy queue, or
// the ring under the stream lock); nothing without a device.
void host_audio_deliver(const int16_t *frames, int n);

void host_audio_set_gate(int gate);
int host_audio_gate();
// Frames of fade-in still to apply; setting it arms a fade-in.
void host_audio_set_fadein(int frames);
int host_audio_fadein_left();
// The next pump discards what the SPU buffered (after a pause, menu, state load, rewind).
void host_audio_request_resync();
// The next pull-mode pump takes the ring's underrun count as its baseline.
void host_audio_request_unmute_resync();
// Pauses or resumes the device (menus and pause loops).
void host_audio_set_paused(bool paused);
// Where the host volume (0..100) comes from; none: 100.
void host_audio_set_volume_source(int (*volume)());

struct HostAudioStats {
  uint32_t device;     // 0 without a device
  int32_t host_rate;   // the device's rate
  int32_t ring_ready;  // the ring is in use (pull mode)
  int32_t legacy;      // push mode
  RabStats ring;       // taken under the stream lock
  uint64_t legacy_underruns;
  uint64_t sink_frames;  // frames discarded in turbo sink mode
  double target_ms;      // the ring's target latency (pull mode)
};
void host_audio_stats(HostAudioStats *out);
