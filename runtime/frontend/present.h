// The present dispatch of a VBlank: the displayed frame read out of the GPU model into
// the presentation's pixel buffer and shown through the presentation in use, or one
// black frame while the display is off. The read-out is the one the headless picture
// uses, so a window shows exactly what a headless run captures.
#pragma once
#include <cstdint>

#include "runtime/gpu/gpu.h"

// The displayed 4:3 frame of `info` as opaque 0xFFRRGGBB rows of scale x width pixels,
// scale x height rows (24-bit pictures at scale 1 always).
void present_assemble_frame(const GpuDisplayInfo &info, uint32_t *out, int scale);

// Presents the displayed frame (every windowed VBlank that is not skipped).
void present_dispatch();

// The blank-frame upkeep: a black frame is shown once per period with the display off,
// and once more after a state load.
extern int32_t s_disabled_frame_presented;
extern int32_t s_force_present_after_load;
