// The diagnostic stamps' sources, reading zero until the diagnostics install the core's.
#include "runtime/support/diag_stamp.h"

#include "runtime/support/psx_switch.h"

static const uint64_t kZero64 = 0;
static const uint32_t kZero32 = 0;
static const int kZeroInt = 0;

static constexpr PsxDiagSources kNone = {&kZero64, &kZero32, &kZero32, &kZero32,
                                         &kZero32, &kZero32, &kZero32, &kZeroInt};

PsxDiagSources g_diag_sources = kNone;

template <typename T>
static const T *or_zero(const T *given, const T *zero) {
  return given ? given : zero;
}

void diag_set_sources(const PsxDiagSources *s) {
  if (!s) {
    g_diag_sources = kNone;
    return;
  }
  g_diag_sources = {or_zero(s->cycle, &kZero64),    or_zero(s->batch, &kZero32),        or_zero(s->frame, &kZero32),
                    or_zero(s->store_pc, &kZero32), or_zero(s->function, &kZero32),     or_zero(s->istat, &kZero32),
                    or_zero(s->imask, &kZero32),    or_zero(s->interpreting, &kZeroInt)};
}

std::atomic<int> g_diag_armed{-1};
static std::atomic<bool> s_armed_by_call{false};

bool diag_armed_slow() {
  int undecided = -1;
  g_diag_armed.compare_exchange_strong(undecided, psx_switch_on(PSX_SW_DIAG_RECORD) ? 1 : 0,
                                       std::memory_order_relaxed);
  return g_diag_armed.load(std::memory_order_relaxed) > 0;
}

void diag_arm() {
  s_armed_by_call.store(true, std::memory_order_relaxed);
  g_diag_armed.store(1, std::memory_order_relaxed);
}

void diag_read_switch() {
  const bool on = s_armed_by_call.load(std::memory_order_relaxed) || psx_switch_on(PSX_SW_DIAG_RECORD);
  g_diag_armed.store(on ? 1 : 0, std::memory_order_relaxed);
}
