// Monotonic time and precise sleeps on the monotonic clock.
#pragma once
#include <cstdint>

// Nanoseconds on CLOCK_MONOTONIC, never going backwards.
uint64_t plat_monotonic_ns();
// Sleeps for at least `ns` nanoseconds; restarts after signals.
void plat_sleep_ns(uint64_t ns);
// Sleeps until the monotonic clock reaches `deadline_ns` (returns at once when past).
void plat_sleep_until_ns(uint64_t deadline_ns);
