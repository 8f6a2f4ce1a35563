// The frontend's VBlank callback: everything the host does between two guest fields, on
// the emulation thread inside the GPU model's VBlank tick. In order: the guest's video
// standard followed, the frame counted and stamped, host events and the pause loops,
// input into the serial port, the audio update, then (windowed only) the display
// probe, the pacing wait and the present. Headless runs never present or pace.
#pragma once
#include <cstdint>

struct VBlankBodyOutcome {
  int32_t online = 0;      // online play active for this VBlank (never in this system)
  int32_t skipped = 0;     // this VBlank skipped its present
  int32_t admit_slot = -1;  // the online start barrier's slot (never used here)
};

// Windowed runs sample the pads once more after the pacing wait, so the game reads input
// as late as possible (game.toml's and settings.toml's low_latency_input).
void vblank_set_low_latency_input(int32_t v);

// The on-screen notice of a disc image cut short, shown at the first read past its end.
constexpr const char *kDiscPastEndNotice = "Disc image cut short: the game read past its end";

// The GPU model's VBlank callback and its body.
void vblank_sdl_present();
VBlankBodyOutcome vblank_present_body();

// The session ends: the render and present threads stop (the context back on this
// thread) and the next session tries its render thread again.
void vblank_render_thread_session_end();

// A developer limit on the run: once `frames` VBlanks were taken (0 = no limit) the run
// loop is asked to return: at once, or when `resumable` at the next point the following
// run can continue from exactly. Reached: whether the last run ended by the limit.
void vblank_set_frame_limit(uint64_t frames, bool resumable = false);
bool vblank_frame_limit_reached();
