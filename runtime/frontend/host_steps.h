// The host's step record: every step of the per-VBlank callback and of the session's
// shutdown notes itself here as it runs, so the order the host works in can be read
// back (diagnostics, tests). The last kHostStepCount steps are kept. Emulation thread
// only; costs two stores per step.
#pragma once
#include <cstdint>
#include <vector>

enum HostStep : uint8_t {
  HOST_STEP_CADENCE_SYNC,   // the guest's video standard followed
  HOST_STEP_FRAME_BEGIN,    // frame counted and stamped
  HOST_STEP_EVENTS,         // host events drained
  HOST_STEP_INPUT,          // pads set in the serial port
  HOST_STEP_RUMBLE,         // rumble and force feedback sent to the host
  HOST_STEP_LATENCY_BEGIN,  // latency record opened
  HOST_STEP_AUDIO,          // turbo loads, movie skip and the audio update decided
  HOST_STEP_DISPLAY_PROBE,  // host display refresh checked
  HOST_STEP_PACE,           // waited on the frame pacer
  HOST_STEP_PRESENT,        // frame presented
  HOST_STEP_FRAME_END,      // body ended
  HOST_STEP_NETPLAY_SHUTDOWN,
  HOST_STEP_MEMCARD_FLUSH,
  HOST_STEP_GAME_OPTIONS_SAVE,
  HOST_STEP_OVERLAY_CAPTURES,
  HOST_STEP_PRESENTATION_RELEASE,
  HOST_STEP_WINDOW_DESTROY,
  HOST_STEP_SDL_QUIT,
  HOST_STEP_KINDS
};
constexpr unsigned kHostStepCount = 256;

void host_step(HostStep step);
// "cadence_sync", "frame_begin", ...
const char *host_step_name(unsigned step);
// The kept steps, oldest first.
std::vector<HostStep> host_steps_recent();
void host_steps_clear();
