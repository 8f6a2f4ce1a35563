// The headless run of a game session: the guest run for a number of presented frames
// (the VBlank callback counts them) and the displayed picture, written as a PNG file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "psx_cpu.h"

// Runs the guest in the run loop until `frames` frames were presented (the headless
// VBlank callback counts them; 0 = no limit) or the guest stops; the frames presented.
uint64_t frontend_run_frames(CPUState *cpu, uint64_t frames);

// The displayed picture: `height` rows of `width` pixels 0xAARRGGBB (alpha 0xFF).
struct FrontendPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};
// Reads the picture the display shows now (black while the display is off).
void frontend_capture_display(FrontendPicture *out);
// Writes the picture as a PNG file (atomically); 0 with the reason on failure.
int frontend_write_png(const std::string &path, const FrontendPicture &picture, std::string *err);
