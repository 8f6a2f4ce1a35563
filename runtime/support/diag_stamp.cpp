// The diagnostic stamps' sources, reading zero until the diagnostics install the core's.
#include "runtime/support/diag_stamp.h"

#include <atomic>

#include "runtime/support/psx_switch.h"

// Gives the recorders one place to read guest state from, and decides whether they record at all.
// The source record starts out pointing at static zeros and is kept free of null pointers, which
// is why the getters dereference without checks. The armed flag is settled lazily from the switch
// or set by an explicit call.
static const uint64_t kZero64 = 0;
static const uint32_t kZero32 = 0;
static const int kZeroInt = 0;

static constexpr PsxDiagSources kNone = {&kZero64, &kZero32, &kZero32, &kZero32,
                                         &kZero32, &kZero32, &kZero32, &kZeroInt};

static PsxDiagSources s_sources = kNone;

template <typename T>
static const T *or_zero(const T *given, const T *zero) {
  return given ? given : zero;
}

void diag_set_sources(const PsxDiagSources *s) {
  if (!s) {
    s_sources = kNone;
    return;
  }
  // Slots are filled one by one: with only a cycle pointer given, diag_guest_cycle returns that
  // count plus a zero batch.
  s_sources = {or_zero(s->cycle, &kZero64),    or_zero(s->batch, &kZero32),        or_zero(s->frame, &kZero32),
                    or_zero(s->store_pc, &kZero32), or_zero(s->function, &kZero32),     or_zero(s->istat, &kZero32),
                    or_zero(s->imask, &kZero32),    or_zero(s->interpreting, &kZeroInt)};
}

const PsxDiagSources &diag_sources() { return s_sources; }
// The 32-bit batch is widened before the addition, so the sum does not wrap at 32 bits.
uint64_t diag_guest_cycle() { return *s_sources.cycle + *s_sources.batch; }
uint64_t diag_committed_cycle() { return *s_sources.cycle; }
uint32_t diag_frame() { return *s_sources.frame; }

static std::atomic<int> s_armed{-1};  // 1 armed, 0 not, -1 not decided (the switch is read at the first ask)
static std::atomic<bool> s_armed_by_call{false};

bool diag_armed() {
  const int armed = s_armed.load(std::memory_order_relaxed);
  if (armed >= 0) return armed > 0;
  int undecided = -1;
  // The exchange succeeds only while the flag is still -1. If diag_arm stores 1 after the load
  // above, that value survives, and the reload below returns it.
  s_armed.compare_exchange_strong(undecided, psx_switch_on(PSX_SW_DIAG_RECORD) ? 1 : 0, std::memory_order_relaxed);
  return s_armed.load(std::memory_order_relaxed) > 0;
}

void diag_arm() {
  s_armed_by_call.store(true, std::memory_order_relaxed);
  s_armed.store(1, std::memory_order_relaxed);
}

void diag_read_switch() {
  // Without the by-call flag, rereading an unset switch would disarm recorders that diag_arm had
  // turned on.
  const bool on = s_armed_by_call.load(std::memory_order_relaxed) || psx_switch_on(PSX_SW_DIAG_RECORD);
  s_armed.store(on ? 1 : 0, std::memory_order_relaxed);
}
