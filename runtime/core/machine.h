// The machine as a whole: the count of presented frames that stamps diagnostic records,
// the registered guest context, and the one reset that puts the core and every
// registered device back to power-on.
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Presented frames of the current session: the frontend's present path advances it once
// per presented frame; records that note "the frame" read it.
extern uint32_t s_frame_count;
// The guest context, once the program entry registered it (null before).
extern CPUState *debug_cpu_ptr;
