// Guest cycle profile: a sampling profiler of guest time. Every period of guest cycles
// the core's scheduler calls the sample hook, and each sample records which function,
// block and execution phase the cycles were spent in, with the number of periods it
// stands for. Read by the debug commands (tail and CSV export) and by the freeze
// watchdog's spin detection from its own thread.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr uint32_t kCycleProfileSize = 524288;
// Unarmed (no debug server), the samples go to a small ring instead: the freeze
// watchdog's spin check reads the latest ones, and a long run's memory stays flat.
constexpr uint32_t kCycleProfileRecentSize = 32768;
constexpr uint32_t kCycleProfileDefaultPeriod = 4096;

struct CycleSample {
  uint64_t cycle;   // guest cycles at the sample
  uint32_t frame;   // presented frames, low 32 bits
  uint32_t block;   // last guest block entered (0: generated code does not publish it)
  uint32_t fn;      // last guest function entered
  uint32_t ra;      // the registered context's ra (0 without one)
  uint32_t native;  // native overlay code in progress (0: none)
  uint32_t disp;    // the dispatcher's current function
  uint32_t weight;  // sampling periods this sample stands for
  uint8_t phase;    // the core's execution phase
  uint8_t flags;    // bit 0: taken while the guest was in an exception
};

// Stores the period and the sample hook in the scheduler's slots; returns the period
// (0: sampling off). Remove empties the slots again.
uint32_t guest_cycle_profile_install();
void guest_cycle_profile_remove();
// The sample hook: one sample at guest cycle `cycle` standing for `weight` periods.
void guest_cycle_profile_record(uint64_t cycle, uint32_t weight);
uint32_t guest_cycle_profile_period();
uint64_t guest_cycle_profile_total();
uint32_t guest_cycle_profile_capacity();
uint64_t guest_cycle_profile_oldest();
// Sample `seq` while kept (1), else 0.
int guest_cycle_profile_get(uint64_t seq, CycleSample *out);
// Writes the kept samples whose frame lies in [frame_lo, frame_hi], oldest first, as
// CSV to `out` (the caller closes it); 1, or 0 when it cannot be written. The outputs
// (each may be null) receive the rows written and the sum of their weights.
int guest_cycle_profile_write_csv(FILE *out, uint64_t frame_lo, uint64_t frame_hi, uint64_t *rows,
                                  uint64_t *weight_sum);
