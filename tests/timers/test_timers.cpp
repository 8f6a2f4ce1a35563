// Root counters: interrupt cycles for each source and mode, the reached flags, the
// interrupt line, the scheduler query and the snapshot arrays.
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/timing.h"
#include "runtime/core/video_timing.h"
#include "runtime/devices/device_set.h"
#include "runtime/devices/timers.h"
#include "tests/support/test_support.h"

namespace {
// The three counters sit 16 bytes apart, with counter, mode and target at offsets 0, 4 and 8, so
// MODE(1) is 0x1F801114 and TARGET(2) is 0x1F801128.
constexpr uint32_t COUNTER(int n) { return 0x1F801100 + 16 * n; }
constexpr uint32_t MODE(int n) { return 0x1F801104 + 16 * n; }
constexpr uint32_t TARGET(int n) { return 0x1F801108 + 16 * n; }

constexpr uint32_t RESET = 1u << 3, IRQ_TARGET = 1u << 4, IRQ_WRAP = 1u << 5, REPEAT = 1u << 6, TOGGLE = 1u << 7;
// The clock select bit depends on the counter: bit 8 picks the dot clock or horizontal blank for
// counters 0 and 1, bit 9 the divided clock for counter 2. LINE and the two HIT bits are status
// that the device reports, not settings.
constexpr uint32_t SRC_01 = 1u << 8, SRC_2 = 1u << 9, LINE = 1u << 10, HIT_TARGET = 1u << 11, HIT_WRAP = 1u << 12;

// State needed to resume the counters, including what the registers do not show directly: the
// toggle state and the cycles held towards the next count.
struct Snap {
  uint16_t counters[3];
  uint32_t modes[3];
  uint16_t targets[3];
  uint32_t toggles[3];
  uint32_t fractions[3];
  bool operator==(const Snap &o) const {
    for (int n = 0; n < 3; ++n)
      if (counters[n] != o.counters[n] || modes[n] != o.modes[n] || targets[n] != o.targets[n] ||
          toggles[n] != o.toggles[n] || fractions[n] != o.fractions[n])
        return false;
    return true;
  }
};

Snap snapshot() {
  Snap s;
  timers_get_snapshot(s.counters, s.modes, s.targets, s.toggles, s.fractions);
  return s;
}
}  // namespace

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    psx_device_set_install();
    psx_machine_reset();
  }
  // The mode goes last because writing it restarts the count at 0 with the flags clear, while the
  // target survives that write.
  static void setup_counter(int n, uint32_t target, uint32_t mode) {
    timers_write(TARGET(n), target);
    timers_write(MODE(n), mode);
  }
  // Guest time as the device scheduler runs it, collecting the cycles at which counter n's
  // interrupt line was raised.
  static std::vector<uint64_t> irq_cycles(int n, uint64_t cycles) {
    std::vector<uint64_t> at;
    uint32_t bit = 1u << (4 + n);
    while (cycles) {
      // Asks for the nearest interrupt of any counter and jumps there. With none pending the
      // answer is 0xFFFFFFFF, which the next line cuts to the time left.
      uint64_t step = timers_cycles_to_irq(0xFFFFFFFF);
      if (step > cycles) step = cycles;
      // A zero step would leave the remaining cycles unchanged and loop forever.
      if (step == 0) step = 1;
      psx_cycle_count += step;
      timers_advance((uint32_t)step);
      cycles -= step;
      // The query can stop at an event that raises nothing, as in toggle mode, so the status bit
      // decides whether the cycle is recorded.
      if (i_stat & bit) at.push_back(psx_cycle_count);
      // Cleared so that the next raise shows up as a new one.
      i_stat = 0;
    }
    return at;
  }
};

struct IrqCase {
  const char *name;
  int counter;
  uint32_t target, mode;
  // Left empty when the mode must never interrupt.
  std::vector<uint64_t> expected;  // interrupt cycles within the first 200,000
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the raw bytes.
void PrintTo(const IrqCase &c, std::ostream *os) { *os << c.name; }

// Interrupts every `period` cycles within the first 200,000.
std::vector<uint64_t> every(uint64_t period) {
  std::vector<uint64_t> at;
  // The end is included: every(100) finishes with 200000 itself.
  for (uint64_t c = period; c <= 200000; c += period) at.push_back(c);
  return at;
}

class TimersIrqTest : public TimersTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(TimersIrqTest, RaisesAtTheExactCycles) {
  const IrqCase &c = GetParam();
  setup_counter(c.counter, c.target, c.mode);
  // The query is exact for the first event (toggle mode may skip raising on some events).
  uint32_t first = c.expected.empty() ? 0xFFFFFFFF : (uint32_t)c.expected[0];
  // Asked before any time passes, so the answer is the distance from cycle 0 and equals the first
  // expected cycle.
  EXPECT_EQ(timers_cycles_to_irq(1u << (4 + c.counter)), first);
  EXPECT_EQ(irq_cycles(c.counter, 200000), c.expected);
}

// Expected cycles are target counts times cycles per count: the dot clock gives 10 * 5 = 50, the
// divided clock 5000 * 8 = 40000, and 30 lines of 2146 cycles give 64380. Without RESET the count
// runs past its target to 65536, so a target of 0x8000 with both interrupts alternates target and
// wrap. Toggle mode raises on every second event, hence 20000 and then 60000. A target of 0 with
// RESET takes the full 65536 counts.
INSTANTIATE_TEST_SUITE_P(
    Modes, TimersIrqTest,
    ::testing::Values(
        IrqCase{"SystemClockTargetRepeat", 0, 100, RESET | IRQ_TARGET | REPEAT, every(100)},
        IrqCase{"DotClock", 0, 10, SRC_01 | RESET | IRQ_TARGET | REPEAT, every(50)},
        IrqCase{"HorizontalBlank", 1, 30, SRC_01 | RESET | IRQ_TARGET | REPEAT, {64380, 128760, 193140}},
        IrqCase{"Counter1SystemClock", 1, 50000, RESET | IRQ_TARGET | REPEAT, {50000, 100000, 150000, 200000}},
        IrqCase{"SystemClockDiv8", 2, 5000, SRC_2 | RESET | IRQ_TARGET | REPEAT, {40000, 80000, 120000, 160000, 200000}},
        IrqCase{"WrapOnly", 2, 100, IRQ_WRAP | REPEAT, {65536, 131072, 196608}},
        IrqCase{"TargetAndWrapWithoutReset", 0, 0x8000, IRQ_TARGET | IRQ_WRAP | REPEAT,
                {0x8000, 0x10000, 0x18000, 0x20000, 0x28000, 0x30000}},
        IrqCase{"OneShot", 0, 30000, RESET | IRQ_TARGET, {30000}},
        IrqCase{"ToggleRepeat", 1, 20000, RESET | IRQ_TARGET | REPEAT | TOGGLE, {20000, 60000, 100000, 140000, 180000}},
        IrqCase{"TargetZeroWithReset", 2, 0, RESET | IRQ_TARGET | REPEAT, {65536, 131072, 196608}},
        IrqCase{"NoInterruptEnabled", 0, 100, RESET | REPEAT, {}}),
    [](const ::testing::TestParamInfo<IrqCase> &info) { return std::string(info.param.name); });

TEST_F(TimersTest, DividedClocksKeepTheirRemainder) {
  setup_counter(2, 0, SRC_2);
  timers_advance(7);
  EXPECT_EQ(timers_read(COUNTER(2)), 0u);
  timers_advance(1);
  EXPECT_EQ(timers_read(COUNTER(2)), 1u);
  EXPECT_EQ(snapshot().fractions[2], 0u);

  setup_counter(0, 0, SRC_01);
  timers_advance(12);
  EXPECT_EQ(timers_read(COUNTER(0)), 2u);
  // 12 cycles at 5 per count make 2 counts and leave 2 cycles held.
  EXPECT_EQ(snapshot().fractions[0], 2u);
  // Writing the mode again drops the 2 held cycles, so the 3 advanced next are all that is held.
  setup_counter(0, 10, SRC_01 | IRQ_TARGET);
  timers_advance(3);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 47u) << "10 counts of 5 cycles less the 3 held";
}

TEST_F(TimersTest, PulseLineReadsHighBetweenEvents) {
  setup_counter(0, 0x100, RESET | IRQ_TARGET | REPEAT);
  EXPECT_TRUE(timers_read(MODE(0)) & LINE);
  timers_advance(0x100);
  EXPECT_EQ(i_stat, 1u << 4);
  EXPECT_EQ(timers_read(COUNTER(0)), 0u) << "back to 0 at the target";
  uint32_t mode = timers_read(MODE(0));
  EXPECT_TRUE(mode & LINE);
  EXPECT_TRUE(mode & HIT_TARGET);
  timers_advance(0x80);
  EXPECT_EQ(timers_read(COUNTER(0)), 0x80u);
}

TEST_F(TimersTest, ToggleLineFollowsTheEvents) {
  setup_counter(1, 10, RESET | IRQ_TARGET | REPEAT | TOGGLE);
  timers_advance(10);
  EXPECT_EQ(i_stat, 1u << 5);
  EXPECT_FALSE(timers_read(MODE(1)) & LINE) << "low after the first event";
  // Cleared so that the second event, which returns the line to high, can be seen to raise
  // nothing.
  i_stat = 0;
  timers_advance(10);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_TRUE(timers_read(MODE(1)) & LINE) << "high after the second";
  timers_advance(10);
  EXPECT_EQ(i_stat, 1u << 5);
}

TEST_F(TimersTest, OneShotDisablesFurtherInterrupts) {
  setup_counter(0, 10, RESET | IRQ_TARGET);
  timers_advance(10);
  EXPECT_EQ(i_stat, 1u << 4);
  uint32_t mode = timers_read(MODE(0));
  // The one-shot event itself clears the enable and repeat bits, which is why the query further
  // down finds no interrupt ahead.
  EXPECT_EQ(mode & (IRQ_TARGET | IRQ_WRAP | REPEAT), 0u);
  i_stat = 0;
  // RESET took the count back to 0, so 10 more cycles reach the target again. The mode read above
  // cleared HIT_TARGET, so finding it set below proves this second hit, while the event count
  // stays at 1.
  timers_advance(10);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_TRUE(timers_read(MODE(0)) & HIT_TARGET) << "the target is still reached";
  EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 0xFFFFFFFFu);
  uint64_t events = 0;
  timers_get_debug(0, nullptr, nullptr, nullptr, &events);
  EXPECT_EQ(events, 1u);
}

TEST_F(TimersTest, ReadingTheModeAcknowledgesReachedFlags) {
  setup_counter(2, 0, RESET);  // target 0 with reset: every wrap is a target event as well
  timers_advance(0x10000);
  uint32_t first = timers_read(MODE(2));
  EXPECT_EQ(first & (HIT_TARGET | HIT_WRAP), HIT_TARGET | HIT_WRAP);
  EXPECT_EQ(timers_read(MODE(2)) & (HIT_TARGET | HIT_WRAP), 0u);
  // Reading clears just the two reached flags; the setting and the line level were reported
  // unchanged beside them.
  EXPECT_EQ(first & ~(HIT_TARGET | HIT_WRAP), RESET | LINE);
}

TEST_F(TimersTest, ModeWriteRestartsTheCounter) {
  setup_counter(1, 100, RESET | IRQ_TARGET | REPEAT | TOGGLE);
  // One event at 100 flips the toggle state and leaves the count at 50, so the mode write has
  // something to clear.
  timers_advance(150);
  ASSERT_NE(snapshot().toggles[1], 0u);
  timers_write(MODE(1), 0xFFFFFFFF);
  Snap s = snapshot();
  EXPECT_EQ(s.counters[1], 0u);
  EXPECT_EQ(s.toggles[1], 0u);
  EXPECT_EQ(s.fractions[1], 0u);
  EXPECT_EQ(s.modes[1], 0x7FFu) << "bits 0-9 as written, line high, flags clear";
  // Counters are 16 bits wide, so the upper part of the value is dropped.
  timers_write(COUNTER(1), 0x12345);
  EXPECT_EQ(timers_read(COUNTER(1)), 0x2345u);
  EXPECT_EQ(timers_read(TARGET(1)), 100u);
}

TEST_F(TimersTest, AddressesOutsideTheRegistersAreIgnored) {
  setup_counter(0, 7, 0);
  // In order: the gap after counter 0's target, where a fourth counter would be, just below the
  // block, and between two registers.
  for (uint32_t a : {0x1F80110Cu, 0x1F801130u, 0x1F8010FCu, 0x1F801102u}) {
    timers_write(a, 0x55);
    EXPECT_EQ(timers_read(a), 0u) << std::hex << a;
  }
  EXPECT_EQ(timers_read(TARGET(0)), 7u);
  EXPECT_EQ(timers_read(0xBF801108), 7u) << "the KSEG1 form decodes the same";
}

TEST_F(TimersTest, QueryOnlyCountsUnmaskedEnabledCounters) {
  setup_counter(0, 1000, IRQ_TARGET);
  setup_counter(1, 300, RESET);  // no interrupt enabled
  setup_counter(2, 500, IRQ_TARGET | IRQ_WRAP);
  // Counter 1 would reach its target first, at 300, but has no interrupt enabled, so counter 2's
  // 500 is the nearest.
  EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 500u);
  EXPECT_EQ(timers_cycles_to_irq(1u << 4), 1000u);
  EXPECT_EQ(timers_cycles_to_irq(1u << 5), 0xFFFFFFFFu);
  EXPECT_EQ(timers_cycles_to_irq(0), 0xFFFFFFFFu);
  // The count is already past the target of 500, which comes round again only after the wrap 0x10
  // cycles away.
  timers_write(COUNTER(2), 0xFFF0);
  EXPECT_EQ(timers_cycles_to_irq(1u << 6), 0x10u) << "the wrap comes before the target";
}

TEST_F(TimersTest, OneLongAdvanceEqualsManyShortOnes) {
  auto configure = [] {
    setup_counter(0, 777, SRC_01 | RESET | IRQ_TARGET | REPEAT | TOGGLE);
    setup_counter(1, 3, SRC_01 | IRQ_TARGET | IRQ_WRAP | REPEAT);
    setup_counter(2, 0x1234, SRC_2 | IRQ_WRAP | REPEAT);
  };
  configure();
  // Counter 0 passes its target 257 times in this one call (777 * 5 = 3885 cycles each), an odd
  // number, so the toggle state must be right as well as the count.
  timers_advance(1000003);
  Snap whole = snapshot();
  uint64_t irq_whole = i_stat;
  // Resets the machine so that the second run starts from the same state as the first.
  SetUp();
  configure();
  // 1000 is not a multiple of the 2146-cycle line, so counter 1 must carry its remainder from call
  // to call. i_stat is not cleared in between and gathers the raised bits for the comparison.
  for (int i = 0; i < 1000; ++i) timers_advance(1000);
  timers_advance(3);
  EXPECT_TRUE(snapshot() == whole);
  EXPECT_EQ(i_stat, irq_whole);
}

TEST_F(TimersTest, SnapshotArraysRoundTrip) {
  setup_counter(0, 10, SRC_01 | IRQ_TARGET);
  setup_counter(2, 99, SRC_2 | TOGGLE | IRQ_TARGET | REPEAT);
  // Leaves counter 2 at 1543 counts with 1 cycle held and its target passed once, so the saved
  // state has a fraction and a flipped toggle to restore.
  timers_advance(12345);
  Snap saved = snapshot();
  timers_advance(777);
  Snap later = snapshot();
  timers_set_snapshot(saved.counters, saved.modes, saved.targets, saved.toggles, saved.fractions);
  EXPECT_TRUE(snapshot() == saved);
  // Replaying the same 777 cycles shows that the restored state also runs on identically, held
  // cycles included.
  timers_advance(777);
  EXPECT_TRUE(snapshot() == later);
}

TEST_F(TimersTest, RestoredFractionStaysBelowItsDivisor) {
  setup_counter(2, 100, SRC_2 | IRQ_TARGET);  // counts every 8 cycles
  Snap s = snapshot();
  s.fractions[2] = 8 * 200 + 5;  // no save holds a whole count or more
  timers_set_snapshot(s.counters, s.modes, s.targets, s.toggles, s.fractions);
  // 1605 modulo 8 is 5: the 200 whole counts are discarded and not added to the counter.
  EXPECT_EQ(snapshot().fractions[2], 5u);
  EXPECT_EQ(timers_cycles_to_irq(0xFFFFFFFF), 100u * 8 - 5);  // the next interrupt is ahead, not due now
}

TEST_F(TimersTest, DebugViewSkipsNullOutputs) {
  setup_counter(1, 42, IRQ_TARGET);
  timers_advance(42);
  uint16_t counter = 1, target = 0;
  uint32_t mode = 0;
  uint64_t events = 0;
  timers_get_debug(1, &counter, &target, &mode, &events);
  EXPECT_EQ(counter, 42u);
  EXPECT_EQ(target, 42u);
  EXPECT_TRUE(mode & HIT_TARGET);
  EXPECT_EQ(events, 1u);
  counter = 5;
  // There is no counter 3, so the output keeps the 5 set above.
  timers_get_debug(3, &counter, nullptr, nullptr, nullptr);
  EXPECT_EQ(counter, 5u);
  timers_get_debug(1, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(TimersTest, TickStepsAFrame) {
  setup_counter(0, 0, 0);
  setup_counter(1, 0, SRC_01);
  setup_counter(2, 0, SRC_2);
  timers_tick(1000);
  EXPECT_EQ(timers_read(COUNTER(0)), 1000u);
  // A tick moves the horizontal blank counter by a whole frame of lines whatever the cycle
  // argument, here less than one line's worth. The other two count the 1000 cycles, divided by 8
  // for counter 2.
  EXPECT_EQ(timers_read(COUNTER(1)), g_psx_video_timing.lines_per_frame);
  EXPECT_EQ(timers_read(COUNTER(2)), 125u);
}
