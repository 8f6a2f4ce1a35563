// The machine as a whole: owns the presented-frame count and the registered guest
// context.
#include "runtime/core/machine.h"

uint32_t s_frame_count = 0;
CPUState *debug_cpu_ptr = nullptr;
