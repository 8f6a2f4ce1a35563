// Root counters: the three timers, their clock sources and dividers, target and wrap
// events with pulse/toggle and one-shot/repeat interrupts, and the scheduler's query.
// Counting jumps from event to event, so a call costs the events it crosses, not cycles.
// Also the counters' snapshot image.
#include "runtime/devices/timers.h"

#include "runtime/core/device.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/video_timing.h"
#include "runtime/support/event_ring.h"
#include "runtime/support/snap_io.h"

// The line timing, read on every step: the references are fetched once.
static const uint32_t &s_hblank_cycles = psx_video_timing_hblank_cycles();
static const uint32_t &s_lines_per_frame = psx_video_timing_lines_per_frame();

struct RootCounter {
  uint16_t counter;
  uint32_t mode;
  uint16_t target;
  uint32_t toggle;  // the IRQ line state in toggle mode
};

static RootCounter timers[3];
static uint32_t timer_frac[3];  // cycles of a divided clock not yet turned into counts
static uint64_t g_timer_irq_fired[3];
static const int timer_irq[3] = {PSX_IRQ_TIMER0, PSX_IRQ_TIMER1, PSX_IRQ_TIMER2};

static constexpr uint32_t TIMERS_BASE = 0x1F801100;
static constexpr uint32_t MODE_RESET_AT_TARGET = 1u << 3;
static constexpr uint32_t MODE_IRQ_TARGET = 1u << 4;
static constexpr uint32_t MODE_IRQ_WRAP = 1u << 5;
static constexpr uint32_t MODE_REPEAT = 1u << 6;
static constexpr uint32_t MODE_TOGGLE = 1u << 7;
static constexpr uint32_t MODE_CLOCK_01 = 1u << 8;
static constexpr uint32_t MODE_CLOCK_2 = 1u << 9;
static constexpr uint32_t MODE_IRQ_LINE = 1u << 10;  // 1 = high, no request
static constexpr uint32_t MODE_REACHED_TARGET = 1u << 11;
static constexpr uint32_t MODE_REACHED_WRAP = 1u << 12;
static constexpr uint32_t DOT_CLOCK_CYCLES = 5;
static constexpr uint32_t SYSCLOCK_DIV8 = 8;

void timers_init() {
  for (int n = 0; n < 3; ++n) {
    timers[n] = {};
    timer_frac[n] = 0;
    g_timer_irq_fired[n] = 0;
  }
}

// Guest cycles per count of the counter's current source.
static inline __attribute__((always_inline)) uint32_t cycles_per_count(int n) {
  uint32_t mode = timers[n].mode;
  switch (n) {
    case 0: return (mode & MODE_CLOCK_01) ? DOT_CLOCK_CYCLES : 1;
    case 1: return (mode & MODE_CLOCK_01) ? (s_hblank_cycles ? s_hblank_cycles : 1) : 1;
    default: return (mode & MODE_CLOCK_2) ? SYSCLOCK_DIV8 : 1;
  }
}

// Counters 0 and 1 select with bit 8, counter 2 with bit 9; clear means the system clock.
static bool on_system_clock(int n) { return !(timers[n].mode & (n < 2 ? MODE_CLOCK_01 : MODE_CLOCK_2)); }

// Counter n and the register at offset 0, 4 or 8 for an address of the window, else -1.
static int decode(uint32_t address, uint32_t *offset) {
  uint32_t a = (address & 0x1FFFFFFF) - TIMERS_BASE;
  if (a >= 0x30) return -1;
  *offset = a & 0xF;
  return (int)(a >> 4);
}

uint32_t timers_read(uint32_t address) {
  uint32_t offset;
  int n = decode(address, &offset);
  if (n < 0) return 0;
  RootCounter &t = timers[n];
  switch (offset) {
    case 0x0: return t.counter;
    case 0x4: {
      uint32_t mode = t.mode;
      t.mode &= ~(MODE_REACHED_TARGET | MODE_REACHED_WRAP);  // reading acknowledges
      return mode;
    }
    case 0x8: return t.target;
    default: return 0;
  }
}

void timers_write(uint32_t address, uint32_t value) {
  uint32_t offset;
  int n = decode(address, &offset);
  if (n < 0) return;
  RootCounter &t = timers[n];
  switch (offset) {
    case 0x0: t.counter = (uint16_t)value; break;
    case 0x4:
      t.mode = (value & 0x3FF) | MODE_IRQ_LINE;
      t.counter = 0;
      t.toggle = 0;
      timer_frac[n] = 0;
      event_ring_record_aux(PSX_EV_ENQ, (uint8_t)(24 + n), t.target);
      break;
    case 0x8: t.target = (uint16_t)value; break;
    default: break;
  }
}

static void irq_event(int n) {
  RootCounter &t = timers[n];
  ++g_timer_irq_fired[n];
  if (!(t.mode & MODE_TOGGLE)) {
    t.mode &= ~MODE_IRQ_LINE;
    interrupts_irq_raise(timer_irq[n], (uint32_t)n);
    t.mode |= MODE_IRQ_LINE;
  } else {
    t.toggle ^= 1;
    if (t.toggle) {
      t.mode &= ~MODE_IRQ_LINE;
      interrupts_irq_raise(timer_irq[n], (uint32_t)n);
    } else {
      t.mode |= MODE_IRQ_LINE;
    }
  }
  if (!(t.mode & MODE_REPEAT)) t.mode &= ~(MODE_IRQ_TARGET | MODE_IRQ_WRAP | MODE_REPEAT);
  event_ring_record_aux(PSX_EV_DEQ, (uint8_t)(24 + n), t.counter);
}

// Distance in counts from the counter to its target (a full turn when they are equal).
static uint32_t counts_to_target(const RootCounter &t) {
  uint32_t d = (uint32_t)(t.target - t.counter) & 0xFFFF;
  return d ? d : 0x10000;
}

// Advances counter n by `counts`, chunk by chunk from event to event.
static void count_up_across_events(int n, uint64_t counts) {
  RootCounter &t = timers[n];
  while (counts > 0) {
    uint32_t d = counts_to_target(t);
    uint32_t w = 0x10000u - t.counter;
    uint64_t s = counts;
    if (d < s) s = d;
    if (w < s) s = w;
    t.counter = (uint16_t)(t.counter + s);
    if (s == d) {
      t.mode |= MODE_REACHED_TARGET;
      if (t.mode & MODE_IRQ_TARGET) irq_event(n);
      if (t.mode & MODE_RESET_AT_TARGET) t.counter = 0;
    }
    if (s == w) {
      t.mode |= MODE_REACHED_WRAP;
      if (t.mode & MODE_IRQ_WRAP) irq_event(n);
    }
    counts -= s;
  }
}

// Most steps are short of both events: the counter only moves, inline in the step.
static inline __attribute__((always_inline)) void count_up(int n, uint64_t counts) {
  RootCounter &t = timers[n];
  if (counts < counts_to_target(t) && counts < 0x10000u - t.counter) {
    t.counter = (uint16_t)(t.counter + counts);
    return;
  }
  count_up_across_events(n, counts);
}

void timers_advance(uint32_t cycles) {
  if (cycles == 0) return;
#pragma GCC unroll 3  // each counter's clock source is then a constant case
  for (int n = 0; n < 3; ++n) {
    uint32_t div = cycles_per_count(n);
    if (div == 1) {
      count_up(n, cycles);
      continue;
    }
    uint64_t pending = (uint64_t)timer_frac[n] + cycles;
    timer_frac[n] = (uint32_t)(pending % div);
    count_up(n, pending / div);
  }
}

// Counting carries its fractions, so steps of any length reach the same counts; what
// counting shows before an interrupt is read through the register window, which catches up.
static int timers_may_lag() { return 1; }

uint32_t timers_cycles_to_irq(uint32_t i_mask) {
  uint32_t best = 0xFFFFFFFF;
  // The scheduler asks at every event; most of the time no counter may interrupt at all.
  if (!((timers[0].mode | timers[1].mode | timers[2].mode) & (MODE_IRQ_TARGET | MODE_IRQ_WRAP))) return best;
  for (int n = 0; n < 3; ++n) {
    const RootCounter &t = timers[n];
    if (!(i_mask & (1u << timer_irq[n])) || !(t.mode & (MODE_IRQ_TARGET | MODE_IRQ_WRAP))) continue;
    uint32_t counts = 0xFFFFFFFF;
    if (t.mode & MODE_IRQ_TARGET) counts = counts_to_target(t);
    if ((t.mode & MODE_IRQ_WRAP) && 0x10000u - t.counter < counts) counts = 0x10000u - t.counter;
    uint64_t cycles = (uint64_t)counts * cycles_per_count(n);
    cycles = cycles > timer_frac[n] ? cycles - timer_frac[n] : 0;
    if (cycles < best) best = (uint32_t)cycles;  // below best means it fits 32 bits
  }
  return best;
}

void timers_tick(uint32_t cycles) {
  if (timers[1].mode & MODE_CLOCK_01) count_up(1, s_lines_per_frame);
  for (int n = 0; n < 3; ++n) {
    if (n == 2 && (timers[2].mode & MODE_CLOCK_2))
      count_up(2, cycles / SYSCLOCK_DIV8);
    else if (on_system_clock(n))
      count_up(n, cycles);
  }
}

void timers_get_snapshot(uint16_t counters[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t fractions[3]) {
  for (int n = 0; n < 3; ++n) {
    counters[n] = timers[n].counter;
    modes[n] = timers[n].mode;
    targets[n] = timers[n].target;
    toggles[n] = timers[n].toggle;
    fractions[n] = timer_frac[n];
  }
}

void timers_set_snapshot(const uint16_t counters[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t fractions[3]) {
  for (int n = 0; n < 3; ++n) {
    timers[n] = {counters[n], modes[n], targets[n], toggles[n]};
    // A fraction of a whole count or more cannot be saved; taken as it stands it would put
    // the next interrupt in the past and keep the scheduler stepping one cycle at a time.
    timer_frac[n] = fractions[n] % cycles_per_count(n);
  }
}

// The section of the whole-machine state: the five arrays packed, counters 0, 1, 2 in
// each (48 bytes).
struct TimersImage {
  uint16_t counters[3];
  uint32_t modes[3];
  uint16_t targets[3];
  uint32_t toggles[3];
  uint32_t fractions[3];
};

template <class Io, class I>
static void timers_snap_emit(Io &io, I &t) {
  io.array(t.counters);
  io.array(t.modes);
  io.array(t.targets);
  io.array(t.toggles);
  io.array(t.fractions);
}

static constexpr uint32_t kTimersSnapshotBytes = 48;

uint32_t timers_snapshot_bytes() { return kTimersSnapshotBytes; }

void timers_snapshot_write(uint8_t *buffer) {
  if (!buffer) return;
  TimersImage t;
  timers_get_snapshot(t.counters, t.modes, t.targets, t.toggles, t.fractions);
  SnapCursor c(buffer, kTimersSnapshotBytes);
  timers_snap_emit(c, static_cast<const TimersImage &>(t));
}

// Decodes an image; 1 when every mode holds only bits a mode write and the counting set
// and every toggle state is 0 or 1.
static int timers_snapshot_decode(const uint8_t *data, uint32_t size, TimersImage *t) {
  if (!data || size != kTimersSnapshotBytes) return 0;
  SnapReader r(data, size);
  timers_snap_emit(r, *t);
  for (int n = 0; n < 3; ++n)
    if (t->modes[n] > 0x1FFF || t->toggles[n] > 1) return 0;
  return 1;
}

int timers_snapshot_validate(const uint8_t *data, uint32_t size) {
  TimersImage t;
  return timers_snapshot_decode(data, size, &t);
}

int timers_snapshot_read(const uint8_t *data, uint32_t size) {
  TimersImage t;
  if (!timers_snapshot_decode(data, size, &t)) return 0;
  timers_set_snapshot(t.counters, t.modes, t.targets, t.toggles, t.fractions);
  return 1;
}

void timers_get_debug(uint32_t n, uint16_t *counter, uint16_t *target, uint32_t *mode, uint64_t *irq_events) {
  if (n > 2) return;
  if (counter) *counter = timers[n].counter;
  if (target) *target = timers[n].target;
  if (mode) *mode = timers[n].mode;
  if (irq_events) *irq_events = g_timer_irq_fired[n];
}

// ---- device record

// No byte reads; a byte write merges into the word as read (reading a mode acknowledges
// its reached flags, as on the console's bus).
static int timers_bus_read(uint32_t address, uint32_t width, uint32_t *value) {
  if (width == 1) return 0;
  *value = timers_read(address);
  return 1;
}

static int timers_bus_write(uint32_t address, uint32_t value, uint32_t width) {
  if (width == 4) {
    timers_write(address, value);
  } else if (width == 2) {
    timers_write(address, value & 0xFFFF);
  } else {
    const uint32_t word = address & ~3u, lane = psx_device_lane_mask(address, 1);
    timers_write(word, psx_device_lane_value(value, address, 1) | (~lane & timers_read(word)));
  }
  return 1;
}

static uint32_t timers_cycles_to_event() { return timers_cycles_to_irq(0xFF); }

void timers_device_register() {
  static PsxDevice d = {};
  d.name = "timers";
  d.first = 0x1F801100;
  d.last = 0x1F80112F;
  d.reset = timers_init;
  d.read = timers_bus_read;
  d.write = timers_bus_write;
  d.advance = timers_advance;
  d.may_lag = timers_may_lag;
  d.cycles_to_event = timers_cycles_to_event;
  d.cycles_to_irq = timers_cycles_to_irq;
  d.snapshot_bytes = timers_snapshot_bytes;
  d.snapshot_write = timers_snapshot_write;
  d.snapshot_validate = timers_snapshot_validate;
  d.snapshot_read = timers_snapshot_read;
  psx_device_register(&d);
}
