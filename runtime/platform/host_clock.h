// The host clock every wait of the frontend and the renderers goes through: monotonic
// milliseconds and precise sleeps.
#pragma once
#include <cstdint>

// Milliseconds of a monotonic clock.
uint64_t psx_host_mono_ms();
// Sleeps `us` microseconds (0 returns at once). Should the precise sleep fail, the
// fall-back sleeps whole milliseconds (psx_host_fallback_sleep_ms).
void psx_host_sleep_micros(uint32_t us);
// Sleeps `ms` milliseconds, at most 1,000,000 (1,000 s) per call; 0 returns at once.
void psx_host_sleep_ms(uint32_t ms);
// The microseconds psx_host_sleep_ms(ms) sleeps: ms x 1000, with ms capped at 1,000,000.
uint64_t psx_host_sleep_ms_micros(uint32_t ms);
// What the fall-back sleeps for `us` microseconds: us / 1000 ms, but never 0 (1 ms for
// anything below a millisecond).
uint32_t psx_host_fallback_sleep_ms(uint32_t us);
