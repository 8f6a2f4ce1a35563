// A session's run for a number of frames, in process (tests, benchmarks, tools), and the
// displayed picture read out and written as a PNG file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"

// Runs the guest in the run loop with the frontend's VBlank callback until `frames`
// VBlanks were taken (0 = no limit) or the guest stops; the VBlanks taken. Headless
// unless the session's host set-up opened a window, which then presents and paces. A run
// ended by its limit stops where the next call continues it: N frames in several calls
// leave the machine as one call of N frames does.
uint64_t headless_run_frames(CPUState *cpu, uint64_t frames);

// The displayed picture: `height` rows of `width` pixels 0xAARRGGBB (alpha 0xFF).
struct FrontendPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};
// Reads the picture the display shows now (black while the display is off).
void headless_capture_display(FrontendPicture *out);
// Writes the picture as a PNG file (atomically); 0 with the reason on failure.
int headless_write_png(const std::string &path, const FrontendPicture &picture, std::string *err);
