// The host's step ring.
#include "runtime/frontend/host_steps.h"

#include "runtime/support/ring.h"

// Shared by the functions below; once kHostStepCount steps are held, each new one takes the place
// of the oldest.
static PsxRing<HostStep, kHostStepCount> s_steps;

void host_step(HostStep step) { s_steps.push() = step; }

const char *host_step_name(unsigned step) {
  static const char *const kNames[HOST_STEP_KINDS] = {
      "cadence_sync",     "frame_begin",          "events",         "input",
      "latency_begin",    "display_probe",        "pace",           "present",
      "frame_end",        "netplay_shutdown",     "memcard_flush",  "game_options_save",
      "overlay_captures", "presentation_release", "window_destroy", "sdl_quit"};
  return step < HOST_STEP_KINDS ? kNames[step] : "?";
}

// Copies the steps out, so the caller's list stays as it was while later steps are recorded.
std::vector<HostStep> host_steps_recent() {
  std::vector<HostStep> out;
  s_steps.for_newest(kHostStepCount, [&](uint64_t, HostStep step) { out.push_back(step); });
  return out;
}

// Only the count goes back to zero; old entries stay in storage until later pushes overwrite them.
void host_steps_clear() { s_steps.count.store(0, std::memory_order_relaxed); }
