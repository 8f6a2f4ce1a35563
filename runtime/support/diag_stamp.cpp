// The diagnostic stamps' sources, reading zero until the diagnostics install the core's.
#include "runtime/support/diag_stamp.h"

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
