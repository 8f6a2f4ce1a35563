// The frame pacer: holds the emulation thread to the guest's field rate on the wall
// clock. It sleeps in whole milliseconds through the host clock and spins the last one,
// resynchronises after stalls instead of racing to catch up, and reads the time through
// one seam (FramePacerClock) so its decisions can be replayed on a made-up clock.
#pragma once
#include <cstdint>

// The one field of the pacer: the next deadline in clock ticks (0 = not started).
struct FramePacer {
  uint64_t deadline = 0;
};

// Where the pacer reads time and sleeps: a performance counter, its ticks per second
// (0 = no counter: the pacer never waits) and a millisecond sleep.
struct FramePacerClock {
  uint64_t (*counter)();
  uint64_t (*frequency)();
  void (*sleep_ms)(uint32_t ms);
};
// The host's clock (monotonic nanoseconds, psx_host_sleep_ms).
const FramePacerClock &frame_pacer_host_clock();
// The clock every pacer uses from now on; null gives back the host's.
void frame_pacer_set_clock(const FramePacerClock *clock);

// Whole milliseconds to sleep before `deadline`: 0 when `now` has reached it or the
// frequency is 0; else m = min(deadline - now, max_ticks) x 1000 / frequency, and 0 when
// m is below 2, else m - 1 (the last millisecond is spun).
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks);

// Waits until the pacer's deadline and moves it one period on. First use, or more than
// twelve periods late: the deadline restarts one period from now, no wait. Late by less:
// no wait, the deadline moves on from where it was.
void frame_pacer_wait(FramePacer *pacer, double period_ms);

// The session's pacer (reset for every boot).
FramePacer &frame_pacer_state();
