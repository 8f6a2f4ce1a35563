// Frame latency ring: per presented frame, four host timestamps (input sampled, pacing
// done, buffer swap begun and ended) and their summary as latency statistics, so input
// lag and stutter can be measured after the fact. Records are opened on the emulation
// thread; the swap marks may come from the render thread.
#pragma once
#include <cstdint>

constexpr uint32_t kLatencyRingSize = 4096;

// Marks of a record: 0 input (stamped when the record opens), 1 paced, 2 swap begin,
// 3 swap end.
enum LatencyMark : unsigned { LAT_INPUT = 0, LAT_PACED = 1, LAT_SWAP_BEGIN = 2, LAT_SWAP_END = 3 };

// Opens the next frame's record and stamps its input mark (once per frame).
void latency_ring_frame_begin();
// Stamps mark 1..3 of the newest record; other marks and an empty ring do nothing.
void latency_ring_mark(unsigned mark);
// Stamps the newest record's input mark again (input sampled once more in the frame).
void latency_ring_restamp_input();
// "software" or "opengl" (at most 15 characters kept; null ignored), and the present mode.
void latency_ring_set_backend(const char *name);
void latency_ring_set_present_mode(int mode);
uint64_t latency_ring_total();

// Statistics of µs samples: mean, min, max, p50 (the sample at n / 2 once sorted), p95
// (at n * 0.95); all 0 without samples.
struct LatencyStats {
  double mean, min, max, p50, p95;
  int n;
};
// Sorts `samples` in place and summarises them.
LatencyStats latency_stats(double *samples, int n);

// Summary of the last n frames (n <= 0: 240): backend, present mode, frame count and the
// statistics "frame_period", "input_to_swap", "swap_block" and "input_to_paced".
int latency_ring_summary_json(char *buf, int size, int n);
// The marks of the last n frames (n <= 0: 120) in µs from the first one's input mark;
// a mark not stamped prints -1.0.
int latency_ring_dump_json(char *buf, int size, int n);
