// Frame latency ring: owns the 4,096 records, the frame count, the backend name and the
// present mode. Marks are raw monotonic-clock ticks; every field is one aligned word and
// readers check each record's sequence number, so a record being rewritten is skipped
// rather than misread.
#include "runtime/support/latency_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/platform/plat_clock.h"
#include "runtime/support/ring.h"

struct LatencyRecord {
  std::atomic<uint64_t> marks[4];  // ticks, 0 = not stamped
  std::atomic<uint64_t> seq;
};

static constexpr double kTicksPerUs = 1000.0;  // the monotonic clock counts nanoseconds

static PsxRing<LatencyRecord, kLatencyRingSize> s_ring;
static char s_backend[16] = "?";
static int s_present_mode = 1;

static uint64_t ticks() { return plat_monotonic_ns(); }

void latency_ring_frame_begin() {
  uint64_t seq;
  LatencyRecord &r = s_ring.push(&seq);
  for (auto &m : r.marks) m.store(0, std::memory_order_relaxed);
  r.seq.store(seq, std::memory_order_relaxed);
  r.marks[LAT_INPUT].store(ticks(), std::memory_order_relaxed);
}

static void stamp_newest(unsigned mark) {
  const uint64_t total = s_ring.total();
  if (total) s_ring.at(total - 1).marks[mark].store(ticks(), std::memory_order_relaxed);
}

void latency_ring_mark(unsigned mark) {
  if (mark >= LAT_PACED && mark <= LAT_SWAP_END) stamp_newest(mark);
}

void latency_ring_restamp_input() { stamp_newest(LAT_INPUT); }

void latency_ring_set_backend(const char *name) {
  if (!name) return;
  std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

uint64_t latency_ring_total() { return s_ring.total(); }

LatencyStats latency_stats(double *samples, int n) {
  LatencyStats st{};
  if (n <= 0) return st;
  std::sort(samples, samples + n);
  double sum = 0;
  for (int i = 0; i < n; i++) sum += samples[i];
  st.mean = sum / n;
  st.min = samples[0];
  st.max = samples[n - 1];
  st.p50 = samples[(int)(n * 0.5)];
  st.p95 = samples[(int)(n * 0.95)];
  st.n = n;
  return st;
}

// The marks of frame i when its record still holds it.
static bool frame_marks(uint64_t i, uint64_t out[4]) {
  const LatencyRecord &r = s_ring.at(i);
  if (r.seq.load(std::memory_order_relaxed) != i) return false;
  for (int m = 0; m < 4; m++) out[m] = r.marks[m].load(std::memory_order_relaxed);
  return r.seq.load(std::memory_order_relaxed) == i;
}

static double ticks_to_us(uint64_t t) { return (double)t / kTicksPerUs; }
static double ticks_between_us(uint64_t from, uint64_t to) {
  return to >= from ? ticks_to_us(to - from) : -ticks_to_us(from - to);
}

// The statistic between marks `from` and `to` over frames [first, total); from == to
// means the frame period (input of frame i minus input of frame i - 1).
static LatencyStats collect(uint64_t first, uint64_t total, unsigned from, unsigned to) {
  static double s_scratch[kLatencyRingSize];  // readers run on the emulation thread
  int n = 0;
  for (uint64_t i = first; i < total && n < (int)kLatencyRingSize; i++) {
    uint64_t m[4];
    if (!frame_marks(i, m)) continue;
    uint64_t a = m[from], b = m[to];
    if (from == to) {
      uint64_t prev[4];
      if (i == 0 || !frame_marks(i - 1, prev)) continue;
      a = prev[from];
    }
    if (!a || !b || b < a) continue;
    s_scratch[n++] = ticks_to_us(b - a);
  }
  return latency_stats(s_scratch, n);
}

// Appends printf-style text when it fits; false when it did not.
template <typename... Args>
static bool append(char *buf, int size, int *len, const char *fmt, Args... args) {
  if (*len >= size) return false;
  const int l = std::snprintf(buf + *len, (size_t)(size - *len), fmt, args...);
  if (l < 0 || l >= size - *len) return false;
  *len += l;
  return true;
}

// The frames [*first, *total) of a window of the last n (n <= 0: `fallback`); false when
// there is no buffer to write into (else it starts empty).
static bool json_window(char *buf, int size, int n, int fallback, uint64_t *first, uint64_t *total) {
  if (!buf || size <= 0) return false;
  buf[0] = 0;
  const uint64_t want = (uint64_t)(n > 0 ? n : fallback);
  *total = s_ring.total();
  *first = *total > want ? *total - want : 0;
  return true;
}

int latency_ring_summary_json(char *buf, int size, int n) {
  uint64_t first, total;
  if (!json_window(buf, size, n, 240, &first, &total)) return 0;
  static const struct {
    const char *name;
    unsigned from, to;
  } kStats[] = {{"frame_period", LAT_INPUT, LAT_INPUT},
                {"input_to_swap", LAT_INPUT, LAT_SWAP_BEGIN},
                {"swap_block", LAT_SWAP_BEGIN, LAT_SWAP_END},
                {"input_to_paced", LAT_INPUT, LAT_PACED}};
  int len = 0;
  bool ok = append(buf, size, &len, "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                   s_present_mode, (unsigned long long)total);
  for (size_t k = 0; ok && k < sizeof kStats / sizeof kStats[0]; k++) {
    const LatencyStats st = collect(first, total, kStats[k].from, kStats[k].to);
    ok = append(buf, size, &len,
                "%s\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,\"n\":%d}",
                k ? "," : "", kStats[k].name, st.mean, st.min, st.max, st.p50, st.p95, st.n);
  }
  if (ok) append(buf, size, &len, "}");
  return len;
}

int latency_ring_dump_json(char *buf, int size, int n) {
  uint64_t first, total;
  if (!json_window(buf, size, n, 120, &first, &total)) return 0;
  int len = 0;
  if (!append(buf, size, &len, "[")) return 0;
  uint64_t base = 0;
  bool any = false;
  for (uint64_t i = first; i < total && size - len >= 128; i++) {
    uint64_t m[4];
    if (!frame_marks(i, m)) continue;
    if (!any) base = m[LAT_INPUT];
    double t[4];
    for (int k = 0; k < 4; k++) t[k] = m[k] ? ticks_between_us(base, m[k]) : -1.0;
    append(buf, size, &len, "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
           any ? "," : "", (unsigned long long)i, t[0], t[1], t[2], t[3]);
    any = true;
  }
  append(buf, size, &len, "]");
  return len;
}
