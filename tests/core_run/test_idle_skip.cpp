// Idle skip: the detector fed pass by pass (a spinning loop, a register counting down, a
// memory counter at an audited site, a loop polling a device register, loops that must
// never be skipped) and the unit's idle loop run with and without skipping to the same
// guest-visible end.
#include <cstring>
#include <vector>

#include "runtime/core/device.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/timing.h"
#include "runtime/gpu/gpu.h"
#include "runtime/support/psx_switch.h"
#include "tests/core_run/unit/run_support.h"
#include "runtime/core/ls_lockstep.h"

namespace {

constexpr uint32_t kLoop = 0x80012000, kOther = 0x80012100, kCounter = 0x80009000;

class IdleSkip : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    g_idle_skip.enabled = 1;
    g_idle_skip.ext = 0;
    psx_idle_skip_set_host_writer(nullptr);
    psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
    psx_idle_skip_set_store_counter_sites(nullptr, 0);
    psx_devices_service_to_now();
    psx_idle_wait_arm();  // as a device event or a poll leaves it in a wait
  }
  void TearDown() override {
    g_idle_skip.enabled = 0;
    g_idle_skip.ext = 0;
    psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
    RunTest::TearDown();
  }
  // `cycles` of the loop body, the devices caught up, then a pass through `pc`.
  void pass(uint32_t pc, uint32_t cycles) {
    psx_advance_cycles(cycles);
    psx_devices_service_to_now();
    psx_idle_note_check(&cpu, pc);
  }
  static uint64_t now() { return psx_get_cycle_count(); }
};

}  // namespace

// What the interrupt checks ask of the detector, for every setting of the two switches,
// the self-check and the wait watch: the skip is on with its switch, the detector with
// either, it wants the checks while skipping or armed in the exact form, and it closes the
// quiet path while armed; the self-check turns all of it off.
TEST_F(IdleSkip, TheDetectorsAnswersFollowTheSwitchesTheSelfCheckAndTheWatch) {
  static int selfcheck = 0;
  PsxStateHooks hooks = psx_hooks_state();
  const PsxStateHooks saved = hooks;
  const int waits = g_idle_skip.wait_loops;
  hooks.selfcheck_enabled = [] { return selfcheck; };
  psx_hooks_set_state(&hooks);
  struct Case {
    int skip, waits, check, armed;
    int enabled, on, wants, closes;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 1, 0, 0}, {0, 1, 0, 1, 0, 1, 1, 1}, {1, 0, 0, 0, 1, 1, 1, 0},
      {1, 0, 0, 1, 1, 1, 1, 1}, {1, 1, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 0, 0, 0}, {0, 1, 1, 1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.skip << c.waits << c.check << c.armed);
    g_idle_skip.enabled = c.skip;
    g_idle_skip.wait_loops = c.waits;
    selfcheck = 0;
    psx_idle_snapshot_restore(nullptr, 0);  // not armed
    if (c.armed) psx_idle_wait_arm();
    selfcheck = c.check;
    EXPECT_EQ(psx_idle_skip_is_enabled() != 0, c.enabled != 0);
    EXPECT_EQ(psx_idle_detector_on() != 0, c.on != 0);
    EXPECT_EQ(psx_idle_detector_wants_checks() != 0, c.wants != 0);
    EXPECT_EQ(psx_idle_detector_closes_quiet_path() != 0, c.closes != 0);
  }
  selfcheck = 0;
  psx_hooks_set_state(&saved);
  g_idle_skip.wait_loops = waits;
}

// A wait armed before anything read the switches arms as one armed after: the order in
// which start-up first asks them changes nothing.
TEST_F(IdleSkip, AWaitArmedBeforeTheSwitchesAreReadArmsAsAfter) {
  const int waits = g_idle_skip.wait_loops;
  psx_switch_override(PSX_SW_WAIT_LOOPS, "1");
  g_idle_skip.enabled = 0;
  g_idle_skip.wait_loops = -1;
  psx_idle_snapshot_restore(nullptr, 0);  // not armed
  psx_idle_wait_arm();
  EXPECT_NE(psx_idle_detector_closes_quiet_path(), 0);
  EXPECT_EQ(g_idle_skip.wait_loops, 1);
  psx_switch_restore(PSX_SW_WAIT_LOOPS);
  g_idle_skip.wait_loops = waits;
}

TEST_F(IdleSkip, ASpinLoopIsSkippedToTheNextEventAtItsSixthPass) {
  const uint64_t skips = psx_idle_skip_stats().count;
  for (int i = 1; i <= 5; i++) pass(kLoop, 12);
  EXPECT_EQ(psx_idle_skip_stats().count, skips);
  psx_advance_cycles(12);
  psx_devices_service_to_now();
  const uint64_t at = now(), event = at + interrupts_cycles_to_vblank();
  psx_idle_note_check(&cpu, kLoop);
  EXPECT_EQ(psx_idle_skip_stats().count, skips + 1);
  EXPECT_EQ(g_idle_skip.last_pc, kLoop);
  EXPECT_EQ(g_idle_skip.last_quantum, 12u);
  // Whole iterations up to the first pass at or after the event.
  EXPECT_GE(now(), event);
  EXPECT_LT(now(), event + 12);
  EXPECT_EQ((now() - at) % 12, 0u);
  EXPECT_EQ(i_stat & 1, 1u);  // the VBlank is due
  // Then at every fourth pass.
  for (int i = 1; i <= 3; i++) pass(kLoop, 12);
  EXPECT_EQ(psx_idle_skip_stats().count, skips + 1);
  pass(kLoop, 12);
  EXPECT_EQ(psx_idle_skip_stats().count, skips + 2);
}

// The detector in a save state: an image taken anywhere on a loop's way to its skip and
// restored after the watch was lost goes on to the skip at the same pass, armed as it
// was; the check a loaded state resumes with (the same point at the same instant as the
// last look) changes nothing.
TEST_F(IdleSkip, AnImageOfTheWatchGoesOnToTheSameSkip) {
  for (int taken = 0; taken <= 5; taken++) {
    SCOPED_TRACE(taken);
    psx_idle_skip_reset_watch();
    const uint64_t skips = psx_idle_skip_stats().count;
    for (int i = 1; i <= taken; i++) pass(kLoop, 12);
    psx_idle_wait_arm();
    const int armed = psx_idle_detector_closes_quiet_path();
    std::vector<uint8_t> image(psx_idle_snapshot_bytes());
    psx_idle_snapshot_write(image.data());
    EXPECT_EQ(psx_idle_snapshot_problem(image.data(), (uint32_t)image.size()), nullptr);
    psx_idle_snapshot_restore(nullptr, 0);  // what an image without the detector leaves
    EXPECT_EQ(psx_idle_detector_closes_quiet_path(), 0);
    psx_idle_snapshot_restore(image.data(), (uint32_t)image.size());
    EXPECT_EQ(psx_idle_detector_closes_quiet_path(), armed);
    if (taken) psx_idle_note_check(&cpu, kLoop);
    int passes = taken;
    while (psx_idle_skip_stats().count == skips && passes < 20) {
      pass(kLoop, 12);
      passes++;
    }
    EXPECT_EQ(passes, 6);
  }
}

TEST_F(IdleSkip, ARegisterCountingDownStopsBeforeItsLastIteration) {
  cpu.gpr[8] = 100;
  const uint64_t skips = psx_idle_skip_stats().count;
  for (int i = 1; i <= 6; i++) {
    cpu.gpr[8]--;
    pass(kLoop, 12);
  }
  EXPECT_EQ(psx_idle_skip_stats().count, skips + 1);
  EXPECT_EQ(cpu.gpr[8], 1u);  // 93 iterations skipped from 94
  EXPECT_EQ(psx_idle_skip_stats().cycles % 12, 0u);
}

TEST_F(IdleSkip, AMemoryCounterAtAnAuditedSiteWithAnEdge) {
  g_idle_skip.ext = 1;
  psx_idle_skip_set_host_writer(psx_host_write_word);
  memory_connect_idle_skip();
  const uint32_t sites[] = {kLoop};
  psx_idle_skip_set_store_counter_sites(sites, 1);
  uint32_t v = 100000;
  pass(kLoop, 12);
  uint64_t at = 0, event = 0;
  const uint64_t skips = psx_idle_skip_stats().count;
  for (int i = 1; i <= 5; i++) {
    psx_write_word(kCounter, --v);
    cpu.gpr[8] = v;
    pass(kOther, 6);  // another check point inside the iteration
    psx_advance_cycles(6);
    psx_devices_service_to_now();
    at = now();
    event = at + interrupts_cycles_to_vblank();
    psx_idle_note_check(&cpu, kLoop);
    if (i < 5) {
      EXPECT_EQ(psx_idle_skip_stats().count, skips) << i;
    }
  }
  ASSERT_EQ(psx_idle_skip_stats().count, skips + 1);
  const uint64_t n = (event - at - 1) / 12;  // stops short of the event
  EXPECT_EQ(now(), at + 12 * n);
  EXPECT_EQ(cpu.gpr[8], v - n);
  EXPECT_EQ(psx_read_word(kCounter), v - n);
  EXPECT_EQ(g_psx_track_last_store, 1);
}

// The bus's store tracking follows the store-counter switch from look to look, both ways
// and again, whatever the tracker was last told.
TEST_F(IdleSkip, TheStoreTrackingFollowsTheSwitchAtEveryLook) {
  psx_idle_skip_set_host_writer(psx_host_write_word);
  memory_connect_idle_skip();
  for (int on : {1, 0, 1, 1, 0, 0, 1}) {
    SCOPED_TRACE(on);
    g_idle_skip.ext = on;
    pass(kLoop, 12);
    EXPECT_EQ(g_psx_track_last_store, on);
  }
  g_idle_skip.ext = 0;
  pass(kLoop, 12);
}

TEST_F(IdleSkip, LoopsThatAreNeverSkipped) {
  const uint64_t skips = psx_idle_skip_stats().count;
  // A word counted down in memory at a site nobody audited.
  g_idle_skip.ext = 1;
  psx_idle_skip_set_host_writer(psx_host_write_word);
  memory_connect_idle_skip();
  for (uint32_t v = 50; v > 30; v--) {
    psx_write_word(kCounter, v);
    cpu.gpr[8] = v;
    pass(kLoop, 12);
  }
  // A loop reading a device register every pass that is no quiet poll (a root counter).
  for (int i = 0; i < 20; i++) {
    psx_read_word(0x1F801100);
    pass(kLoop + 8, 12);
  }
  // A skip longer than 1,200,000 cycles.
  const uint32_t period = g_psx_video_timing.vblank_cycles;
  g_psx_video_timing.vblank_cycles = 3000000;
  for (int i = 0; i < 20; i++) pass(kLoop + 16, 1000);
  g_psx_video_timing.vblank_cycles = period;
  // A register counting down beside one that changes too, and one counting up.
  cpu.gpr[8] = 1000;
  for (int i = 0; i < 20; i++) {
    cpu.gpr[8]--;
    cpu.gpr[9] += 2;
    pass(kLoop + 32, 12);
  }
  for (int i = 0; i < 20; i++) {
    cpu.gpr[10]++;
    pass(kLoop + 40, 12);
  }
  // Inside an exception handler, or with the switch off.
  g_idle_skip.enabled = 0;
  for (int i = 0; i < 20; i++) pass(kLoop + 24, 12);
  EXPECT_EQ(psx_idle_skip_stats().count, skips);
}

TEST_F(IdleSkip, APassDuringACallBailOrAPreciseSliceStartsTheWatchAfresh) {
  void (*const conditions[])(int) = {psx_dispatch_set_call_bail, psx_precise_set_mode};
  for (auto set_condition : conditions) {
    psx_idle_skip_reset_watch();
    const uint64_t skips = psx_idle_skip_stats().count;
    for (int i = 1; i <= 5; i++) pass(kLoop, 12);
    set_condition(1);
    pass(kLoop, 12);  // would have been the skipping sixth pass
    set_condition(0);
    for (int i = 1; i <= 5; i++) pass(kLoop, 12);
    EXPECT_EQ(psx_idle_skip_stats().count, skips);
    pass(kLoop, 12);  // the sixth pass of the fresh watch
    EXPECT_EQ(psx_idle_skip_stats().count, skips + 1);
  }
}

// The quiet path answers for a check elsewhere only where the detector would count the
// pass over: during a call bail, a precise slice or lockstep recording or replay the
// detector forgets its watch, so the check goes to it.
TEST_F(IdleSkip, TheQuietPathLeavesChecksDuringABailSliceOrLockstepToTheDetector) {
  struct Case {
    const char *what;
    void (*set)(int on);
    PsxIdleQuietAnswer answer;
  };
  const Case cases[] = {
      {"nothing under way", [](int) {}, PSX_IDLE_PASSED},
      {"a call bail", psx_dispatch_set_call_bail, PSX_IDLE_LOOK},
      {"a precise slice", psx_precise_set_mode, PSX_IDLE_LOOK},
      {"lockstep recording", [](int on) { ls_set_mode(on); }, PSX_IDLE_LOOK},
      {"a lockstep replay", [](int on) { timing_set_replay_active(on); }, PSX_IDLE_LOOK},
  };
  for (const Case &c : cases) {
    psx_idle_skip_reset_watch();
    pass(kLoop, 12);  // the loop's point is watched
    c.set(1);
    const PsxIdleQuietAnswer answer = psx_idle_skip_quiet_check(&cpu, kOther);
    c.set(0);
    EXPECT_EQ(answer, c.answer) << c.what;
  }
}

// Through the interrupt check itself: passes through points the detector is not watching
// are counted as quiet checks without it, loops through two points are never skipped, and
// a loop through one point it was not watching is still found and skipped to the event.
TEST_F(IdleSkip, ChecksAtUnwatchedPointsAreCountedQuietAndALoopIsStillFound) {
  i_mask = 1u << PSX_IRQ_VBLANK;
  psx_idle_skip_reset_watch();
  const auto check = [&](uint32_t pc) {
    psx_advance_cycles(12);
    psx_devices_service_to_now();
    psx_check_interrupts_at(&cpu, pc);
  };
  const uint64_t skips = psx_idle_skip_stats().count, quiet = g_psx_irq_quiet_checks;
  uint64_t entries0 = 0, fast_none0 = 0, entries = 0, fast_none = 0;
  exception_delivery_check_path_diag(&entries0, nullptr, &fast_none0, nullptr, nullptr, nullptr);
  const uint64_t ticks = psx_interrupt_fast_maintenance();
  uint64_t loop_cycle = 0;
  for (int i = 0; i < 40; i++) {
    check(i & 1 ? kOther : kLoop);
    if (!(i & 1)) loop_cycle = now();
  }
  EXPECT_EQ(psx_idle_skip_stats().count, skips);
  EXPECT_GT(g_psx_irq_quiet_checks, quiet + 20);
  // Every check counted once, as one that found nothing pending; the looks at the watched
  // point (each only watching it afresh after the pass elsewhere) recorded as evaluations.
  exception_delivery_check_path_diag(&entries, nullptr, &fast_none, nullptr, nullptr, nullptr);
  EXPECT_EQ(entries - entries0, 40u);
  EXPECT_EQ(fast_none - fast_none0, 40u);
  EXPECT_EQ(psx_interrupt_fast_maintenance() - ticks, 40u);
  EXPECT_EQ(psx_last_irq_check_pc(), kLoop);
  EXPECT_EQ(psx_last_irq_check_cycle(), loop_cycle);
  int passes = 0;
  uint64_t event = 0;
  while (psx_idle_skip_stats().count == skips && passes < 40) {
    psx_advance_cycles(12);
    psx_devices_service_to_now();
    event = now() + interrupts_cycles_to_vblank();
    psx_check_interrupts_at(&cpu, kLoop + 0x40);
    passes++;
  }
  EXPECT_EQ(psx_idle_skip_stats().count, skips + 1);
  EXPECT_EQ(g_idle_skip.last_pc, kLoop + 0x40);
  EXPECT_LE(passes, 16);  // within the detector's look-again distance and its six passes
  EXPECT_GE(now(), event);
  EXPECT_LT(now(), event + 12);
}

namespace {

// A device whose register reads are polls it calls quiet or not, with its next event
// at a set cycle: its register reads 1 from then on. It is told of I_STAT reads, and
// calls them quiet or not alike.
constexpr uint32_t kProbe = 0x1F801700, kIStat = 0x1F801070;
int s_probe_quiet = 1;
uint64_t s_probe_event = 0;

int probe_read(uint32_t, uint32_t, uint32_t *value) {
  *value = psx_get_cycle_count() >= s_probe_event;
  return 1;
}
int probe_quiet(uint32_t, uint32_t, int, uint32_t) { return s_probe_quiet; }
void probe_istat_read() {}
int probe_istat_quiet() { return s_probe_quiet; }
uint32_t probe_to_event() {
  const uint64_t now = psx_get_cycle_count();
  return s_probe_event > now ? (uint32_t)(s_probe_event - now) : 0;
}

void register_probe() {
  static PsxDevice d = {};
  d.name = "poll-probe";
  d.first = kProbe;
  d.last = kProbe + 3;
  d.read = probe_read;
  d.poll_quiet = probe_quiet;
  d.istat_read = probe_istat_read;
  d.istat_read_quiet = probe_istat_quiet;
  d.cycles_to_event = probe_to_event;
  psx_device_register(&d);
}

}  // namespace

// A loop polling a register between two check points, counting a register down: skipped
// when the device calls its reads quiet, short of the device's next event (which may
// change what it reads) rather than of the next interrupt; never when it does not. The
// same for a loop polling I_STAT, while no device told of the read would change anything.
TEST_F(IdleSkip, APollingLoopIsSkippedShortOfTheNextDeviceEvent) {
  register_probe();
  for (int run = 0; run < 4; run++) {
    const int quiet = run % 2 == 0;
    const uint32_t polled = run < 2 ? kProbe : kIStat;
    SCOPED_TRACE(testing::Message() << std::hex << polled << (quiet ? " quiet" : " not quiet"));
    psx_idle_skip_reset_watch();
    s_probe_quiet = quiet;
    s_probe_event = now() + 50000;  // well before the VBlank
    ASSERT_LT(s_probe_event, now() + interrupts_cycles_to_vblank());
    cpu.gpr[8] = 100000;
    const uint64_t skips = psx_idle_skip_stats().count;
    uint64_t at = 0;
    for (int i = 1; i <= 4; i++) {
      psx_read_word(polled);
      pass(kOther, 6);  // another check point inside the iteration
      cpu.gpr[8]--;
      psx_advance_cycles(6);
      psx_devices_service_to_now();
      at = now();
      psx_idle_note_check(&cpu, kLoop);
    }
    if (!quiet) {
      EXPECT_EQ(psx_idle_skip_stats().count, skips);
      continue;
    }
    ASSERT_EQ(psx_idle_skip_stats().count, skips + 1);
    const uint64_t n = (s_probe_event - at - 1) / 12;
    EXPECT_EQ(now(), at + 12 * n);
    EXPECT_LT(now(), s_probe_event);
    EXPECT_EQ(cpu.gpr[8], 100000u - 4 - n);
  }
}

// A polling loop that starts after a register access that was no poll is looked at as
// soon as it comes back to its point having only polled, and its first look already
// starts the iteration it measures, which one repeat confirms: through the interrupt
// check it is skipped at its fourth pass, short of the device's event, on a whole
// iteration. Its first iterations may be longer than the rest (its lines still being
// fetched, say): it is run whole only on the period it settled into.
TEST_F(IdleSkip, APollingLoopIsLookedAtFromItsSecondPassAndRunOnARepeatedPeriod) {
  register_probe();
  i_mask = 1u << PSX_IRQ_VBLANK;
  const struct {
    uint32_t polled;
    int slow;
  } cases[] = {{kProbe, 0}, {kIStat, 0}, {kProbe, 1}, {kProbe, 2}, {kIStat, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.polled << std::dec << ", " << c.slow << " slow iterations");
    psx_idle_skip_reset_watch();
    s_probe_event = now() + 50000;
    s_probe_quiet = 0;
    psx_read_word(kProbe);  // not a poll: whatever was watched is over
    s_probe_quiet = 1;
    const uint64_t skips = psx_idle_skip_stats().count;
    int passes = 0;
    uint64_t at = 0;
    while (psx_idle_skip_stats().count == skips && passes < 20) {
      psx_read_word(c.polled);
      psx_advance_cycles(passes < c.slow ? 31 : 12);
      psx_devices_service_to_now();
      at = now();
      psx_check_interrupts_at(&cpu, kLoop);
      passes++;
    }
    ASSERT_EQ(psx_idle_skip_stats().count, skips + 1);
    if (c.slow == 0) {
      EXPECT_EQ(passes, 4);
    }
    EXPECT_GT(passes, c.slow + 1);
    EXPECT_LT(now(), s_probe_event);
    EXPECT_EQ((now() - at) % 12, 0u);
    EXPECT_GT(now() + 12, s_probe_event);
  }
}

// The same loop with an image taken at the check of its edge, in each iteration on its way
// to the skip, and restored after the watch was lost: the check the loaded state resumes
// with (that edge's, at the same instant) is the one the image was taken in, not another
// edge, and the loop is skipped at the same pass as without the image.
TEST_F(IdleSkip, AnImageTakenAtAnEdgesCheckGoesOnToTheSameSkip) {
  register_probe();
  s_probe_quiet = 1;
  for (int taken = 0; taken <= 4; taken++) {
    SCOPED_TRACE(taken);
    psx_idle_skip_reset_watch();
    s_probe_event = now() + 50000;
    cpu.gpr[8] = 100000;
    const uint64_t skips = psx_idle_skip_stats().count;
    int passes = 0;
    while (psx_idle_skip_stats().count == skips && passes < 20) {
      passes++;
      psx_read_word(kProbe);
      pass(kOther, 6);
      if (passes == taken) {
        std::vector<uint8_t> image(psx_idle_snapshot_bytes());
        psx_idle_snapshot_write(image.data());
        psx_idle_skip_reset_watch();
        psx_idle_snapshot_restore(image.data(), (uint32_t)image.size());
        psx_idle_expect_resume(kOther);
        psx_idle_note_check(&cpu, kOther);
      }
      cpu.gpr[8]--;
      psx_advance_cycles(6);
      psx_devices_service_to_now();
      psx_idle_note_check(&cpu, kLoop);
    }
    EXPECT_EQ(passes, 4);
  }
}

// With idle skip off, a spin loop that reads no register still runs as whole
// iterations, counted apart, but only up to the next device event of any kind (here
// one that raises no interrupt, well before the VBlank): what it reads may change there.
// Idle skip passes over that event to the VBlank; with the exact form switched off
// nothing is run whole.
TEST_F(IdleSkip, WithIdleSkipOffAWaitRunsWholeShortOfTheNextDeviceEvent) {
  register_probe();
  struct Case {
    int idle_skip, wait_loops;
    bool skipped, run_whole;
  } const cases[] = {{0, 1, false, true}, {1, 1, true, false}, {0, 0, false, false}};
  for (const Case &c : cases) {
    psx_idle_skip_reset_watch();
    g_idle_skip.enabled = c.idle_skip;
    g_idle_skip.wait_loops = c.wait_loops;
    s_probe_event = now() + 50000;
    ASSERT_LT(s_probe_event, now() + interrupts_cycles_to_vblank());
    const uint64_t skips = psx_idle_skip_stats().count, waits = psx_idle_skip_stats().waits_run_whole;
    for (int i = 1; i <= 5; i++) pass(kLoop, 12);
    psx_advance_cycles(12);
    psx_devices_service_to_now();
    const uint64_t at = now(), vblank = at + interrupts_cycles_to_vblank();
    psx_idle_note_check(&cpu, kLoop);
    EXPECT_EQ(psx_idle_skip_stats().count - skips, c.skipped ? 1u : 0u) << c.idle_skip << c.wait_loops;
    EXPECT_EQ(psx_idle_skip_stats().waits_run_whole - waits, c.run_whole ? 1u : 0u) << c.idle_skip << c.wait_loops;
    const uint64_t end = c.run_whole ? at + 12 * ((s_probe_event - at - 1) / 12) : at;
    if (c.skipped) {
      EXPECT_GE(now(), vblank);
    } else {
      EXPECT_EQ(now(), end) << c.wait_loops;
    }
    s_probe_event = 0;
    psx_devices_service_to_now();
  }
  g_idle_skip.wait_loops = -1;
}

// The detector looks at every check only from a register poll or a device event until
// its looks find no loop to skip or run whole (here one that passes another point and
// stores each time round): the checks then keep the inline quiet path, with idle skip on
// as with it off, and the next poll has the detector look again.
TEST_F(IdleSkip, ChecksOutsideAWaitKeepTheQuietPath) {
  register_probe();
  for (const int idle_skip : {0, 1}) {
    SCOPED_TRACE(idle_skip ? "idle skip on" : "idle skip off");
    g_idle_skip.enabled = idle_skip;
    g_idle_skip.wait_loops = 1;
    s_probe_quiet = 1;
    s_probe_event = now() + 1000000;
    psx_read_word(kProbe);
    EXPECT_FALSE(psx_check_interrupts_idle(&cpu));
    int checks = 0;
    while (!psx_check_interrupts_idle(&cpu) && checks < 400) {
      psx_advance_cycles(12);
      psx_write_word(kCounter, (uint32_t)checks);
      psx_check_interrupts_at(&cpu, checks & 1 ? kOther : kLoop);
      checks++;
    }
    EXPECT_GT(checks, 8);
    EXPECT_LT(checks, 400);
    psx_check_interrupts(&cpu);  // a full check outside the wait leaves it open too
    EXPECT_TRUE(psx_check_interrupts_idle(&cpu));
    psx_read_word(kProbe);
    EXPECT_FALSE(psx_check_interrupts_idle(&cpu));
    s_probe_event = 0;
    psx_devices_service_to_now();
  }
  g_idle_skip.wait_loops = -1;
}

// The drive-answer wait's shape, through the interrupt check itself: a check point at the
// down-counter's test before the iteration's poll, the poll, the counter counted down,
// then the check at the loop's head; run after the command's register write until the
// register answers, without the skip and with it (the watch starting at either point),
// and with idle skip off but the wait run whole. Skipped or run whole, it ends at the
// same cycle with the same registers: at the poll the answer falls on, which a skip one
// iteration longer would pass over.
TEST_F(IdleSkip, AWaitWithAPointBeforeItsPollIsSkippedToTheSameEnd) {
  enum : uint32_t { kCounter = 3, kAnswer = 2, kSpins = 4000000 };
  struct Run {
    int skip;
    bool at_head;  // the way in passes the loop's head first
    int wait_loops;
  };
  const Run runs[] = {{0, false, 0}, {1, false, 0}, {1, true, 0}, {0, false, 1}};
  struct End {
    CPUState cpu;
    uint64_t cycle, event, skips;
    uint32_t polls, quantum;
  } ends[4];
  for (int k = 0; k < 4; k++) {
    SetUp();
    psx_idle_skip_reset_watch();
    g_idle_skip.enabled = runs[k].skip;
    g_idle_skip.wait_loops = runs[k].wait_loops;
    register_probe();
    i_mask = 0;
    s_probe_event = now() + 7 + 13 * 4615;  // on a poll, well before the VBlank
    ASSERT_LT(s_probe_event + 100, now() + interrupts_cycles_to_vblank());
    s_probe_quiet = 0;
    psx_read_word(kProbe);  // the command
    s_probe_quiet = 1;
    if (runs[k].at_head) psx_check_interrupts_at(&cpu, kLoop);
    cpu.gpr[kCounter] = kSpins;
    const uint64_t skips = psx_idle_skip_stats().count + psx_idle_skip_stats().waits_run_whole;
    uint32_t polls = 0;
    for (;;) {
      psx_advance_cycles(4);
      psx_check_interrupts_at(&cpu, kOther);  // beq counter, zero, out
      cpu.gpr[kAnswer] = 0;
      psx_advance_cycles(3);
      cpu.gpr[kAnswer] = psx_read_word(kProbe);
      polls++;
      if (cpu.gpr[kAnswer] || polls > 100000) break;
      cpu.gpr[kCounter]--;
      psx_advance_cycles(6);
      psx_check_interrupts_at(&cpu, kLoop);  // the branch back to the test
    }
    End &e = ends[k];
    std::memcpy(&e.cpu, &cpu, sizeof cpu);
    e.cycle = now();
    e.event = s_probe_event;
    e.skips = psx_idle_skip_stats().count + psx_idle_skip_stats().waits_run_whole - skips;
    e.polls = polls;
    e.quantum = g_idle_skip.last_quantum;
  }
  EXPECT_EQ(ends[0].skips, 0u);
  EXPECT_EQ(ends[0].cycle, ends[0].event);  // the poll at the answer reads it
  EXPECT_EQ(ends[0].polls, 4616u);
  EXPECT_EQ(ends[0].cpu.gpr[kAnswer], 1u);
  EXPECT_EQ(ends[0].cpu.gpr[kCounter], kSpins - ends[0].polls + 1);
  g_idle_skip.wait_loops = -1;
  for (int k = 1; k < 4; k++) {
    const End &e = ends[k];
    EXPECT_EQ(e.skips, 1u) << k;
    EXPECT_LT(e.polls, 20u) << k;
    EXPECT_EQ(e.quantum, 13u) << k;  // whole iterations
    EXPECT_EQ(e.event, ends[0].event);
    EXPECT_EQ(e.cycle, ends[0].cycle) << k;
    EXPECT_EQ(std::memcmp(e.cpu.gpr, ends[0].cpu.gpr, sizeof e.cpu.gpr), 0) << k;
    EXPECT_EQ(e.cpu.hi, ends[0].cpu.hi);
    EXPECT_EQ(e.cpu.lo, ends[0].cpu.lo);
  }
}

namespace {

// A port with an event every `kTick` cycles, each after the iteration's poll, until its
// answer rises at one of them; the next event after that is far off.
constexpr uint32_t kTickPort = 0x1F801710, kTick = 13, kTickPhase = 10;
uint64_t s_tick_base = 0, s_tick_answer = 0, s_tick_later = 0;

int tick_read(uint32_t, uint32_t, uint32_t *value) {
  *value = psx_get_cycle_count() >= s_tick_answer;
  return 1;
}
int tick_quiet(uint32_t, uint32_t, int, uint32_t) { return 1; }
uint32_t tick_to_event() {
  const uint64_t now = psx_get_cycle_count();
  if (now >= s_tick_answer) return s_tick_later > now ? (uint32_t)(s_tick_later - now) : 0xFFFFFFFFu;
  const uint64_t next = s_tick_base + kTickPhase + ((now - s_tick_base) / kTick) * kTick;
  return (uint32_t)((next > now ? next : next + kTick) - now);
}

void register_tick_port() {
  static PsxDevice d = {};
  d.name = "tick-port";
  d.first = kTickPort;
  d.last = kTickPort + 3;
  d.read = tick_read;
  d.poll_quiet = tick_quiet;
  d.cycles_to_event = tick_to_event;
  psx_device_register(&d);
}

}  // namespace

// A wait whose answer rises after the iteration's poll, at an event that ends a run of
// events too close for a skip, and whose next event is far off: the look after it must
// not skip from the iteration before (its poll read the old answer), or the skip would
// pass over the poll that reads the new one. Plain, run whole and skipped end alike.
TEST_F(IdleSkip, AnAnswerAfterTheIterationsPollIsReadByTheNextPoll) {
  struct Run {
    int skip, wait_loops;
  } const runs[] = {{0, 0}, {0, 1}, {1, 0}};
  uint64_t ends[3] = {}, polls[3] = {};
  for (int k = 0; k < 3; k++) {
    SetUp();
    psx_idle_skip_reset_watch();
    g_idle_skip.enabled = runs[k].skip;
    g_idle_skip.wait_loops = runs[k].wait_loops;
    register_tick_port();
    i_mask = 0;
    s_tick_base = now();
    s_tick_answer = s_tick_base + 40 * kTick + kTickPhase;
    s_tick_later = s_tick_base + 300000;
    ASSERT_LT(s_tick_later, now() + interrupts_cycles_to_vblank());
    psx_devices_service_to_now();
    for (;;) {
      psx_advance_cycles(7);
      const uint32_t answer = psx_read_word(kTickPort);
      polls[k]++;
      if (answer || polls[k] > 100000) break;
      psx_advance_cycles(kTick - 7);
      psx_check_interrupts_at(&cpu, kLoop);
    }
    ends[k] = now() - s_tick_base;
    s_tick_answer = s_tick_later = 0;
  }
  g_idle_skip.wait_loops = -1;
  EXPECT_EQ(polls[0], 42u);
  EXPECT_EQ(ends[0], 41u * kTick + 7);
  for (int k = 1; k < 3; k++) {
    EXPECT_EQ(polls[k], polls[0]) << k;
    EXPECT_EQ(ends[k], ends[0]) << k;
  }
}

namespace {

std::vector<uint64_t> g_samples;
void note_sample(uint64_t cycle, uint32_t) { g_samples.push_back(cycle); }

}  // namespace

// With idle skip off a wait run whole takes the profiler's samples on its way, each at
// the end of the iteration that reaches it, as the loop itself meets them: samples and
// the end (the first iteration end at the device event that ends the wait) stay as run,
// and the run is one, not one per sample.
TEST_F(IdleSkip, AWaitRunWholeMeetsTheProfilerSamplesAsTheLoopDoes) {
  constexpr uint64_t kSpan = 5 * 4096 + 100;
  std::vector<uint64_t> samples[2];
  uint64_t ends[2] = {}, looks[2] = {}, runs[2] = {};
  for (int wait_loops = 0; wait_loops < 2; wait_loops++) {
    SetUp();
    register_probe();
    psx_idle_skip_reset_watch();
    g_idle_skip.enabled = 0;
    g_idle_skip.wait_loops = wait_loops;
    i_mask = 0;
    const uint64_t start = now();
    ASSERT_LT(kSpan + 100, interrupts_cycles_to_vblank());
    s_probe_event = start + kSpan;  // the event that ends the wait
    g_samples.clear();
    timing_set_sample_hook(4096, note_sample);
    psx_idle_wait_arm();
    const uint64_t waits = psx_idle_skip_stats().waits_run_whole;
    while (now() < s_probe_event) {
      pass(kLoop, 12);
      looks[wait_loops]++;
    }
    runs[wait_loops] = psx_idle_skip_stats().waits_run_whole - waits;
    timing_set_sample_hook(0, nullptr);
    samples[wait_loops] = g_samples;
    ends[wait_loops] = now() - start;
    s_probe_event = 0;
    psx_devices_service_to_now();
  }
  g_idle_skip.wait_loops = -1;
  EXPECT_EQ(samples[1], samples[0]);
  EXPECT_EQ(ends[1], ends[0]);
  EXPECT_GE(samples[0].size(), 5u);
  EXPECT_EQ(runs[1], 1u);
  // Learning takes five looks, then the run and the iteration that meets the event.
  EXPECT_LE(looks[1], 5u + 3u) << looks[0];
}

namespace {

// What the guest can see at the end of a run.
struct GuestView {
  CPUState cpu;
  uint64_t cycles;
  uint32_t flag, handler_runs, last_epc, i_stat;
};

}  // namespace

TEST_F(IdleSkip, SkippingTheUnitsIdleLoopChangesNothingTheGuestSees) {
  GuestView views[2];
  uint64_t skipped[2];
  for (int skip = 0; skip < 2; skip++) {
    SetUp();
    g_idle_skip.enabled = skip;
    g_idle_skip.wait_loops = 0;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1u << PSX_IRQ_VBLANK;
    const uint64_t skips = psx_idle_skip_stats().count;
    boot(kRunScenarioIdle);
    skipped[skip] = psx_idle_skip_stats().count - skips;
    GuestView &v = views[skip];
    std::memcpy(&v.cpu, &cpu, sizeof cpu);
    v.cycles = psx_get_cycle_count();
    v.flag = word(kRunFlag);
    v.handler_runs = word(kRunHandlerRuns);
    v.last_epc = word(kRunLastEpc);
    v.i_stat = i_stat;
  }
  EXPECT_EQ(skipped[0], 0u);
  EXPECT_EQ(skipped[1], 1u);
  EXPECT_EQ(views[1].handler_runs, 1u);
  EXPECT_EQ(views[1].last_epc, (uint32_t)kRunIdleCheck);
  EXPECT_EQ(views[1].cpu.gpr[18], 1u);  // s2: the loop ended after the one handler run
  EXPECT_EQ(views[0].cycles, views[1].cycles);
  EXPECT_EQ(views[0].flag, views[1].flag);
  EXPECT_EQ(views[0].handler_runs, views[1].handler_runs);
  EXPECT_EQ(views[0].last_epc, views[1].last_epc);
  EXPECT_EQ(views[0].i_stat, views[1].i_stat);
  EXPECT_EQ(std::memcmp(views[0].cpu.gpr, views[1].cpu.gpr, sizeof views[0].cpu.gpr), 0);
  EXPECT_EQ(std::memcmp(views[0].cpu.cop0, views[1].cpu.cop0, sizeof views[0].cpu.cop0), 0);
  EXPECT_EQ(views[0].cpu.hi, views[1].cpu.hi);
  EXPECT_EQ(views[0].cpu.lo, views[1].cpu.lo);
  g_idle_skip.wait_loops = -1;
}

// The unit's idle loop with idle skip off, run instruction by instruction and with its
// wait run whole: the same end, cycle for cycle.
TEST_F(IdleSkip, RunningTheUnitsIdleLoopWholeChangesNothingTheGuestSees) {
  GuestView views[2];
  uint64_t waits[2];
  for (int whole = 0; whole < 2; whole++) {
    SetUp();
    g_idle_skip.enabled = 0;
    g_idle_skip.wait_loops = whole;
    cpu.cop0[PSX_COP0_SR] = 0x401;
    i_mask = 1u << PSX_IRQ_VBLANK;
    const uint64_t before = psx_idle_skip_stats().waits_run_whole;
    boot(kRunScenarioIdle);
    waits[whole] = psx_idle_skip_stats().waits_run_whole - before;
    GuestView &v = views[whole];
    std::memcpy(&v.cpu, &cpu, sizeof cpu);
    v.cycles = psx_get_cycle_count();
    v.flag = word(kRunFlag);
    v.handler_runs = word(kRunHandlerRuns);
    v.i_stat = i_stat;
  }
  g_idle_skip.wait_loops = -1;
  EXPECT_EQ(waits[0], 0u);
  EXPECT_GE(waits[1], 1u);
  EXPECT_EQ(views[1].handler_runs, 1u);
  EXPECT_EQ(views[0].cycles, views[1].cycles);
  EXPECT_EQ(views[0].flag, views[1].flag);
  EXPECT_EQ(views[0].handler_runs, views[1].handler_runs);
  EXPECT_EQ(views[0].i_stat, views[1].i_stat);
  EXPECT_EQ(std::memcmp(views[0].cpu.gpr, views[1].cpu.gpr, sizeof views[0].cpu.gpr), 0);
  EXPECT_EQ(std::memcmp(views[0].cpu.cop0, views[1].cpu.cop0, sizeof views[0].cpu.cop0), 0);
}
