// Diagnostic state the runtime writes and the debug tools read.
#pragma once
#include <cstdint>

// Presented-frame counter: 0 at boot, +1 per VBlank presentation; stamps diagnostic records.
extern uint64_t s_frame_count;
