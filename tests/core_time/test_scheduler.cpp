// The device scheduler: catch-up in the fixed device order in chunks that end on device
// events, the deadline and its caps, the batch limit, the catch-up before every
// register access, conservative stepping, the profiler's sample points, and the freeze,
// uncharged and replay windows.
#include <vector>

#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/mmio.h"
#include "runtime/core/timing.h"
#include "runtime/core/video_timing.h"
#include "tests/core_time/time_fakes.h"

namespace {

std::vector<TimeCall> concat(std::initializer_list<std::vector<TimeCall>> parts) {
  std::vector<TimeCall> all;
  for (const auto &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class Scheduler : public TimeTest {};

std::vector<std::pair<uint64_t, uint32_t>> g_samples;
void note_sample(uint64_t cycle, uint32_t periods) { g_samples.push_back({cycle, periods}); }

std::vector<uint64_t> g_overruns;
void note_overrun(uint64_t budget) { g_overruns.push_back(budget); }

}  // namespace

TEST_F(Scheduler, CatchUpChunksEndExactlyOnDeviceEvents) {
  g_fakes.events[FAKE_TIMERS].next = 10;
  g_fakes.record = true;
  psx_cycle_count = 100;
  psx_devices_service_to_now();
  // The chunk that ends on the event is split so that its last cycle is a step of its own.
  EXPECT_EQ(g_fakes.calls, concat({chunk_calls(9, 9), chunk_calls(1, 10), chunk_calls(90, 100)}));
  EXPECT_EQ(psx_cycle_count, 100u);
  EXPECT_EQ(psx_next_service_cycle, 100u + PSX_DEVICE_DEADLINE_MAX);  // nothing within 0x4000 cycles
  EXPECT_EQ(interrupts_get_cycles_since_vblank(), 100u);
}

// The events a catch-up crosses are what they are, wherever the catch-ups before it
// stopped (a loaded state, or the profiler's samples, place them afresh): what counts
// them (the idle detector's arming and its watch) must see the same count. A catch-up
// of one cycle counts an event only where there is one.
TEST_F(Scheduler, TheEventStepsCountedDoNotDependOnWhereCatchUpsStop) {
  const std::vector<std::vector<uint64_t>> stops = {
      {100}, {50, 51, 100}, {99, 100}, {9, 10, 11, 12, 100}, {10, 11, 100}, {1, 2, 3, 100}, {30, 31, 32, 33, 34, 100}};
  for (const std::vector<uint64_t> &at : stops) {
    SCOPED_TRACE(testing::Message() << at.size() << " catch-ups, the second at " << (at.size() > 1 ? at[1] : 0));
    g_fakes = TimeFakes{};
    g_fakes.events[FAKE_TIMERS] = {10, 40};  // at 10, 50 and 90
    timing_restore_counter(0);
    const uint64_t before = timing_event_steps();
    for (const uint64_t t : at) {
      psx_cycle_count = t;
      psx_devices_service_to_now();
    }
    EXPECT_EQ(timing_event_steps() - before, 3u);
  }
}

TEST_F(Scheduler, ChargesReachTheDeadlineAndServiceExactlyThere) {
  g_fakes.events[FAKE_CDROM] = {20, 1000};
  psx_devices_service_to_now();
  ASSERT_EQ(psx_next_service_cycle, 20u);
  g_fakes.record = true;
  for (int i = 0; i < 25; i++) psx_cyc_charge(1);
  EXPECT_EQ(g_fakes.calls, concat({chunk_calls(19, 19), chunk_calls(1, 20)}));
  EXPECT_EQ(psx_cycle_count, 20u);
  EXPECT_EQ(g_psx_cyc_batch, 5u);
  EXPECT_EQ(psx_next_service_cycle, 1020u);  // the next event of the repeating device
}

// A catch-up that stops short of an event puts the deadline on it from the answer its
// last step had, whichever device holds the event and however many events came before.
TEST_F(Scheduler, ACatchUpThatStopsShortOfAnEventSetsTheDeadlineOnIt) {
  g_fakes.events[FAKE_TIMERS] = {10, 40};  // at 10, 50, 90, ...
  g_fakes.events[FAKE_SIO].next = 75;
  // The count runs for the life of the process: the tests before this one added to it.
  const uint64_t before = timing_event_steps();
  for (const uint64_t t : {30u, 49u}) {
    psx_cycle_count = t;
    psx_devices_service_to_now();
    EXPECT_EQ(psx_next_service_cycle, 50u) << "after a catch-up to " << t;
  }
  psx_cycle_count = 51;  // past the repeat, short of the serial port's event
  psx_devices_service_to_now();
  EXPECT_EQ(psx_next_service_cycle, 75u);
  timing_devices_mmio_sync();  // caught up already: asked afresh, the same
  EXPECT_EQ(psx_next_service_cycle, 75u);
  g_fakes.events[FAKE_SIO].next = ~0ull;
  psx_cycle_count = 80;
  psx_devices_service_to_now();
  EXPECT_EQ(psx_next_service_cycle, 90u);
  EXPECT_EQ(timing_event_steps() - before, 2u);
}

TEST_F(Scheduler, DeadlineIsTheNearestOfTheDevicesQueries) {
  g_fakes.events[FAKE_SIO].next = 900;
  g_fakes.events[FAKE_DMA].next = 300;
  EXPECT_EQ(timing_recompute_deadline(), 300u);
  EXPECT_EQ(psx_next_service_cycle, 300u);
  g_fakes.events[FAKE_DMA].next = 0;  // due now: at least one cycle ahead
  EXPECT_EQ(timing_recompute_deadline(), 1u);
  g_fakes.events[FAKE_DMA].next = ~0ull;
  g_psx_video_timing.vblank_cycles = 700;
  EXPECT_EQ(timing_recompute_deadline(), 700u);
}

TEST_F(Scheduler, BatchLimitFollowsTheDeadline) {
  g_fakes.events[FAKE_SIO].next = 1000;
  psx_devices_service_to_now();
  psx_cyc_charge(63);
  EXPECT_EQ(g_psx_cyc_batch, 63u);  // one cycle below the limit of 64 stays in the batch
  psx_cyc_charge(1);                // reaching it flushes at once
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 64u);

  psx_cycle_count = 990;  // ten cycles before the deadline: the limit is 10
  psx_cyc_charge(9);
  EXPECT_EQ(g_psx_cyc_batch, 9u);
  psx_cyc_charge(1);
  EXPECT_EQ(psx_cycle_count, 1000u);
  EXPECT_EQ(g_psx_cyc_batch, 0u);

  g_psx_cyc_bb_defer = 1;  // inside generated code the batch grows until the next branch
  for (int i = 0; i < 300; i++) psx_cyc_step(&cpu, 0);
  EXPECT_EQ(g_psx_cyc_batch, 300u);
  psx_cyc_batch_flush();
  EXPECT_EQ(psx_cycle_count, 1300u);
  g_psx_cyc_bb_defer = 0;
}

TEST_F(Scheduler, BatchOverflowChargesTheOldBatchFirst) {
  psx_devices_service_to_now();
  g_psx_cyc_bb_defer = 1;
  psx_cyc_charge(0xFFFFFFF0u);
  psx_cyc_charge(0x20);
  EXPECT_EQ(psx_get_cycle_count(), 0xFFFFFFF0ull + 0x20);
  g_psx_cyc_bb_defer = 0;
}

TEST_F(Scheduler, EveryRegisterAccessCatchesTheDevicesUpFirst) {
  psx_devices_service_to_now();
  g_psx_cyc_bb_defer = 1;
  for (int i = 0; i < 30; i++) psx_cyc_step(&cpu, 0);
  g_fakes.record = true;
  mmio_read32(0x1F801104);
  mmio_read32(0x1F801108);  // same cycle: nothing left to catch up
  for (int i = 0; i < 7; i++) psx_cyc_step(&cpu, 0);
  mmio_write32(0x1F801070, 0xFFFFFFFF);
  mmio_read16(0x1F801100);
  g_psx_cyc_bb_defer = 0;
  std::vector<TimeCall> want = chunk_calls(30, 30);
  want.push_back({"timers_read", 0x1F801104, 30});
  want.push_back({"timers_read", 0x1F801108, 30});
  for (const TimeCall &c : chunk_calls(7, 37)) want.push_back(c);
  want.push_back({"timers_read", 0x1F801100, 37});
  EXPECT_EQ(g_fakes.calls, want);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Scheduler, ConservativeSteppingAdvancesOneCycleAtATime) {
  psx_devices_service_to_now();
  timing_set_event_step_conservative(1);
  g_fakes.record = true;
  psx_advance_cycles(2);
  psx_cyc_charge(1);
  EXPECT_EQ(g_fakes.calls, concat({chunk_calls(1, 1), chunk_calls(1, 2), chunk_calls(1, 3)}));
  EXPECT_EQ(psx_next_service_cycle, 0u);  // the next ordinary charge services
  timing_set_event_step_conservative(0);
  g_fakes.calls.clear();
  psx_cyc_charge(4);
  EXPECT_EQ(g_fakes.calls, chunk_calls(4, 7));
  EXPECT_EQ(psx_next_service_cycle, 7u + PSX_DEVICE_DEADLINE_MAX);
}

// "PSX_EVENT_STEP_CONSERVATIVE" is read at the machine reset.
TEST_F(Scheduler, ConservativeSteppingFollowsItsSwitchAtTheMachineReset) {
  {
    MachineSwitch conservative(PSX_SW_EVENT_STEP_CONSERVATIVE, "1");
    EXPECT_EQ(g_event_step_conservative, 1);
    psx_devices_service_to_now();
    g_fakes.record = true;
    psx_cyc_charge(2);
    EXPECT_EQ(g_fakes.calls, concat({chunk_calls(1, 1), chunk_calls(1, 2)}));
    g_fakes.record = false;
  }
  EXPECT_EQ(g_event_step_conservative, 0);
}

TEST_F(Scheduler, ProfilerSamplePointsBoundTheDeadline) {
  g_samples.clear();
  timing_set_sample_hook(4096, note_sample);
  psx_devices_service_to_now();
  EXPECT_EQ(psx_next_service_cycle, 4096u);  // below the 0x4000 cap
  EXPECT_TRUE(g_samples.empty());
  psx_advance_cycles(4096);
  ASSERT_EQ(g_samples.size(), 1u);
  EXPECT_EQ(g_samples[0], std::make_pair(uint64_t{4096}, 1u));
  psx_cycle_count += 3 * 4096 + 5;  // several periods at once
  psx_devices_service_to_now();
  ASSERT_EQ(g_samples.size(), 2u);
  EXPECT_EQ(g_samples[1], std::make_pair(uint64_t{4 * 4096 + 5}, 3u));
  EXPECT_EQ(psx_next_service_cycle, 5u * 4096);
}

TEST_F(Scheduler, FreezeWindowStopsTheDevicesAndRestoresTime) {
  psx_devices_service_to_now();
  psx_advance_cycles(10);
  psx_cyc_charge(3);
  g_overruns.clear();
  g_fakes.record = true;
  PsxCycleWindowRecord rec, other;
  ASSERT_EQ(psx_cycle_freeze_begin(&rec, 100, note_overrun), 1);
  EXPECT_EQ(psx_cycle_freeze_begin(&other, 100, note_overrun), 0);  // already frozen
  EXPECT_EQ(psx_cycle_freeze_begin(nullptr, 0, nullptr), 0);
  EXPECT_EQ(g_psx_render_pass_active, 1);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_next_service_cycle, 10u + PSX_DEVICE_DEADLINE_MAX);
  psx_advance_cycles(50);
  timing_devices_mmio_sync();
  EXPECT_TRUE(g_overruns.empty());
  psx_advance_cycles(60);  // past the budget
  timing_devices_mmio_sync();
  timing_devices_mmio_sync();
  EXPECT_EQ(g_overruns, std::vector<uint64_t>{100});  // once
  psx_advance_cycles(PSX_DEVICE_DEADLINE_MAX);       // the deadline moves on without devices
  EXPECT_TRUE(g_fakes.calls.empty());
  psx_cycle_freeze_end(&rec);
  EXPECT_EQ(g_psx_guest_time_frozen, 0);
  EXPECT_EQ(g_psx_render_pass_active, 0);
  EXPECT_EQ(psx_cycle_count, 10u);
  EXPECT_EQ(g_psx_cyc_batch, 3u);
  EXPECT_EQ(psx_next_service_cycle, rec.next_service_cycle);
}

TEST_F(Scheduler, UnchargedWindowVanishesWithinItsBudgetAndThawsPastIt) {
  psx_devices_service_to_now();
  psx_advance_cycles(40);
  PsxCycleWindowRecord rec;
  ASSERT_EQ(psx_cycle_uncharged_begin(&rec, 1000), 1);
  EXPECT_EQ(g_psx_render_pass_active, 0);
  psx_advance_cycles(500);
  EXPECT_EQ(psx_cycle_uncharged_counted(), 500u);
  EXPECT_EQ(psx_cycle_uncharged_end(&rec), 1);
  EXPECT_EQ(psx_cycle_count, 40u);
  EXPECT_EQ(psx_cycle_uncharged_counted(), 0u);

  ASSERT_EQ(psx_cycle_uncharged_begin(&rec, 1000), 1);
  psx_advance_cycles(2000);
  timing_devices_mmio_sync();  // over budget: thaws
  EXPECT_EQ(g_psx_guest_time_frozen, 0);
  g_fakes.record = true;
  psx_advance_cycles(100);  // time counts again: the devices run, from where they were left
  EXPECT_EQ(g_fakes.calls, chunk_calls(2140, 2140));
  EXPECT_EQ(psx_cycle_uncharged_end(&rec), 0);
  EXPECT_EQ(psx_cycle_count, 2140u);
}

// A block end's interrupt check follows the block's flush and skips its own, unless the
// first left the devices due: a window the block's charge thaws catches them up in the
// same check, at a branch's end and at a function's exit alike.
TEST_F(Scheduler, ABlockEndWhoseFlushThawsAWindowCatchesTheDevicesUp) {
  g_idle_skip.wait_loops = 0;  // the detector off: the checks keep their quiet path
  psx_check_interrupts_at(&cpu, 0x80006010);  // the first check reads the idle-skip switch in full
  ASSERT_TRUE(psx_check_interrupts_quiet(&cpu));
  for (const bool exit : {false, true}) {
    SCOPED_TRACE(exit ? "function exit" : "branch end");
    psx_devices_service_to_now();
    const uint64_t start = psx_cycle_count;
    PsxCycleWindowRecord rec;
    ASSERT_EQ(psx_cycle_uncharged_begin(&rec, 1000), 1);
    g_psx_cyc_batch = PSX_DEVICE_DEADLINE_MAX;  // the block's charge: past the budget and the deadline
    g_fakes.record = true;
    g_fakes.calls.clear();
    if (exit)
      psx_fn_exit(&cpu, 0x80006010);
    else
      psx_flush_check_cold(&cpu, 0x80006010);
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
    EXPECT_EQ(psx_cycle_count, start + PSX_DEVICE_DEADLINE_MAX);
    EXPECT_EQ(timing_devices_synced_cycle(), psx_cycle_count);
    EXPECT_FALSE(g_fakes.calls.empty());
    EXPECT_FALSE(psx_cyc_deadline_reached());
    g_fakes.record = false;
    EXPECT_EQ(psx_cycle_uncharged_end(&rec), 0);
  }
  g_idle_skip.wait_loops = -1;
}

TEST_F(Scheduler, LockstepReplayHoldsTimeOutsideReplayWindows) {
  psx_advance_cycles(5);
  timing_set_replay_active(1);
  psx_advance_cycles(10);
  psx_cyc_charge(7);
  EXPECT_EQ(psx_get_cycle_count(), 5u);
  ASSERT_EQ(psx_cycle_replay_begin(777), 1);
  EXPECT_EQ(psx_cycle_replay_begin(1), 0);
  psx_cyc_charge(3);
  EXPECT_EQ(psx_cycle_count, 780u);
  EXPECT_EQ(psx_cycle_replay_end(), 780u);
  EXPECT_EQ(psx_cycle_count, 5u);
  EXPECT_EQ(psx_cycle_replay_end(), 5u);  // no window: the count is unchanged
  timing_set_replay_active(0);
  EXPECT_EQ(psx_cycle_replay_begin(1), 0);  // only during replay
}

TEST_F(Scheduler, RestoreResyncResetsTheTimingFieldsUnlessTheStateCarriedThem) {
  psx_cycle_count = 5000;
  g_psx_cyc_batch = 9;
  g_psx_cyc_bb_defer = 3;
  cpu.hilo_ready_cycle = 1;
  cpu.gte_ready_cycle = 99999;
  cpu.load_slack[7] = 4;
  cpu.load_slack_reg = 7;
  cpu.load_last_reg = 5;
  cpu.load_pending_reg = 6;
  cpu.load_pending_latency = 5;
  psx_cycles_resync_after_restore(&cpu);
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(psx_next_service_cycle, 0u);
  EXPECT_EQ(cpu.hilo_ready_cycle, 5000u);
  EXPECT_EQ(cpu.gte_ready_cycle, 5000u);
  EXPECT_EQ(cpu.load_slack[7], 0);
  EXPECT_EQ(cpu.load_slack_reg, 0);
  EXPECT_EQ(cpu.load_last_reg, 32);
  EXPECT_EQ(cpu.load_pending_reg, 32);
  EXPECT_EQ(cpu.load_pending_latency, 0u);
  g_fakes.record = true;
  psx_cyc_charge(1);  // the devices go on from the restored count
  EXPECT_EQ(g_fakes.calls, chunk_calls(1, 5001));

  // A state that carried the fields keeps them; indexes out of the table are pulled in.
  psx_timing_set_boot_restored(1);
  cpu.load_slack[3] = 4;
  cpu.load_slack_reg = 0xC3;
  cpu.load_last_reg = 200;
  cpu.load_pending_reg = 33;
  cpu.hilo_ready_cycle = 1;
  psx_cycles_resync_after_restore(&cpu);
  psx_timing_set_boot_restored(0);
  EXPECT_EQ(cpu.hilo_ready_cycle, 1u);
  EXPECT_EQ(cpu.load_slack[3], 4);
  EXPECT_EQ(cpu.load_slack_reg, 3);
  EXPECT_EQ(cpu.load_last_reg, 32);
  EXPECT_EQ(cpu.load_pending_reg, 32);
  psx_cyc_step(&cpu, 0);
  EXPECT_EQ(cpu.load_slack[3], 3);
}

// A deadline reached before any device event (a profiler sample's, the cap's) leaves the
// devices behind when every one of them may stay behind: the next catch-up takes the
// whole stretch in the steps one catch-up would. One device that may not, or an event
// that moved without a register access noting it, makes every such deadline a catch-up.
TEST_F(Scheduler, DeadlinesBeforeAnEventLeaveDevicesThatMayLagBehind) {
  struct Case {
    const char *name;
    int refusing;        // the device that may not lag, or -1
    uint64_t moved_to;   // where the timers' event moves unnoticed after the first deadline (0: stays)
    std::vector<uint64_t> stops;  // the counters charged to
    std::vector<TimeCall> calls;
  };
  const std::vector<Case> cases = {
      {"all may lag", -1, 0, {4096, 8192, 10000}, concat({chunk_calls(9999, 9999), chunk_calls(1, 10000)})},
      {"the DMA may not",
       FAKE_DMA,
       0,
       {4096, 8192, 10000},
       concat({chunk_calls(4096, 4096), chunk_calls(4096, 8192), chunk_calls(1807, 9999), chunk_calls(1, 10000)})},
      {"the event moved",
       -1,
       9000,
       {4096, 8192, 9000},
       concat({chunk_calls(4096, 4096), chunk_calls(4903, 8999), chunk_calls(1, 9000)})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_fakes = TimeFakes{};
    for (bool &lag : g_fakes.may_lag) lag = true;
    if (c.refusing >= 0) g_fakes.may_lag[c.refusing] = false;
    g_fakes.events[FAKE_TIMERS].next = 10000;
    timing_restore_counter(0);
    g_samples.clear();
    timing_set_sample_hook(4096, note_sample);
    psx_devices_service_to_now();
    ASSERT_EQ(psx_next_service_cycle, 4096u);
    if (c.moved_to) g_fakes.events[FAKE_TIMERS].next = c.moved_to;
    g_fakes.record = true;
    for (uint64_t to : c.stops) psx_advance_cycles((uint32_t)(to - psx_cycle_count));
    g_fakes.record = false;
    EXPECT_EQ(g_fakes.calls, c.calls);
    EXPECT_EQ(timing_devices_synced_cycle(), c.stops.back());
    // Every sample is taken where the counter met it, lagging devices or not.
    const std::vector<std::pair<uint64_t, uint32_t>> samples = {{4096, 1u}, {8192, 1u}};
    EXPECT_EQ(g_samples, samples);
  }
}

// Devices left behind by a deadline are settled where its catch-up would have left them,
// and a register access always catches them up to the counter.
TEST_F(Scheduler, DevicesLeftBehindSettleAtTheDeadlineAndCatchUpForAnAccess) {
  for (bool &lag : g_fakes.may_lag) lag = true;
  g_fakes.events[FAKE_TIMERS].next = 100000;
  timing_set_sample_hook(4096, note_sample);
  psx_devices_service_to_now();
  g_fakes.record = true;
  psx_advance_cycles(4096);
  EXPECT_TRUE(g_fakes.calls.empty());
  EXPECT_EQ(timing_devices_synced_cycle(), 0u);
  psx_advance_cycles(100);
  timing_devices_settle_polls();
  EXPECT_EQ(g_fakes.calls, chunk_calls(4096, 4096));
  EXPECT_EQ(psx_cycle_count, 4196u);
  g_fakes.calls.clear();
  psx_advance_cycles(4096);  // past the sample at 8192: behind again
  EXPECT_TRUE(g_fakes.calls.empty());
  timing_devices_mmio_sync();
  EXPECT_EQ(g_fakes.calls, chunk_calls(4196, 8292));
  EXPECT_EQ(timing_devices_synced_cycle(), 8292u);
}
