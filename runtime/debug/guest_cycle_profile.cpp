// Guest cycle profile: owns the sample rings and the period: 524,288 records (20 MiB of
// bss) while the diagnostics are armed, else the latest 32,768 (1.25 MiB) for the freeze
// watchdog. A sample is filled before the count moves past it, so a reader on another
// thread sees a new count only with its sample written.
#include "runtime/debug/guest_cycle_profile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/support/diag_stamp.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/ring.h"

static PsxRing<CycleSample, kCycleProfileSize> s_samples;
static PsxRing<CycleSample, kCycleProfileRecentSize> s_recent;
static uint32_t s_period = 0;

// f(ring) on the ring in use.
template <typename F>
static auto with_ring(F &&f) {
  return diag_armed() ? f(s_samples) : f(s_recent);
}

// The sampling period the developer switch gives: a number in any C base; unset, empty
// or not a number gives the default (the last said so on standard error).
static uint32_t switch_period() {
  const char *text = psx_switch_given(PSX_SW_GCP_PERIOD);
  if (!text) return kCycleProfileDefaultPeriod;
  char *end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (end == text || *end || errno == ERANGE || v > 0xFFFFFFFFull || text[0] == '-') {
    psx_log_err("PSX_GCP_PERIOD=\"%s\" is not a number of cycles; sampling every %u\n", text,
                kCycleProfileDefaultPeriod);
    return kCycleProfileDefaultPeriod;
  }
  return (uint32_t)v;
}

uint32_t guest_cycle_profile_install() {
  s_period = switch_period();
  timing_set_sample_hook(s_period, guest_cycle_profile_record);
  return s_period;
}

void guest_cycle_profile_remove() {
  s_period = 0;
  timing_set_sample_hook(0, nullptr);
}

void guest_cycle_profile_record(uint64_t cycle, uint32_t weight) {
  with_ring([&](auto &ring) {
    ring.append([&](CycleSample &s, uint64_t) {
      s = CycleSample{cycle,
                      diag_frame(),
                      0,
                      g_psx_last_fn_entry,
                      debug_guest_ra(),
                      0,
                      memory_current_function(),
                      weight,
                      (uint8_t)psx_exec_phase(),
                      (uint8_t)(psx_get_in_exception() ? 1 : 0)};
    });
  });
}

uint32_t guest_cycle_profile_period() { return s_period; }
uint64_t guest_cycle_profile_total() {
  return with_ring([](auto &ring) { return ring.total(); });
}
uint32_t guest_cycle_profile_capacity() { return diag_armed() ? kCycleProfileSize : kCycleProfileRecentSize; }

uint64_t guest_cycle_profile_oldest() {
  return with_ring([](auto &ring) { return ring.first_of_newest(ring.kCapacity); });
}

int guest_cycle_profile_get(uint64_t seq, CycleSample *out) {
  return with_ring([&](auto &ring) { return ring.get(seq, out) ? 1 : 0; });
}

int guest_cycle_profile_write_csv(FILE *out, uint64_t frame_lo, uint64_t frame_hi, uint64_t *rows,
                                  uint64_t *weight_sum) {
  std::string text = "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp\n";
  uint64_t n = 0, weights = 0;
  char line[160];
  with_ring([&](auto &ring) {
    ring.for_newest(ring.kCapacity, [&](uint64_t seq, const CycleSample &s) {
      if (s.frame < frame_lo || s.frame > frame_hi) return;
      std::snprintf(line, sizeof line, "%" PRIu64 ",%" PRIu64 ",%u,%u,%u,%u,%08X,%08X,%08X,%08X,%08X\n", seq,
                    s.cycle, s.frame, s.weight, (unsigned)s.phase, (unsigned)s.flags, s.block, s.fn, s.ra, s.native,
                    s.disp);
      text += line;
      n++;
      weights += s.weight;
    });
  });
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) return 0;
  if (rows) *rows = n;
  if (weight_sum) *weight_sum = weights;
  return 1;
}
