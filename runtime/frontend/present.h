// The frontend's count of presented frames, the frame stamp of diagnostics records.
#pragma once
#include <cstdint>

extern uint64_t s_frame_count;
