// Presented-frame counter (advanced by the frontend's VBlank present path once it exists).
#include "runtime/frontend/present.h"

uint64_t s_frame_count = 0;
