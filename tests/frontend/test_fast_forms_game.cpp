// The sample game's boot and first frames with the fast forms (translated blocks' timed
// forms, polling loops charged whole, the interpreter's block engine) against every
// instruction through the ordinary helpers: guest time, the registers, RAM and the
// displayed picture come out the same, translated and interpreted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interp_internal.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/pgxp.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

namespace {

struct GameOutcome {
  uint64_t cycles = 0, interpreted = 0;
  uint64_t checks = 0;  // quiet interrupt checks: one a block edge, whichever form ran
  uint64_t chains = 0;  // runs of the interpreter's blocks
  uint32_t gpr[32] = {};
  std::vector<uint8_t> ram;
  FrontendPicture picture;
};

GameOutcome run_game(bool fast_forms, bool interpreted, bool geometry, uint64_t frames) {
  static CPUState cpu;
  psx_switch_override(PSX_SW_FAST_FORMS, fast_forms ? "1" : "0");
  psx_switch_override(PSX_SW_FORCE_INTERP, interpreted ? "1" : "0");
  GameOutcome o;
  const uint64_t before = interp_insns_run();
  // The machine reset reads both switches.
  psx_test_boot_sample_with(&cpu, psx_test_sample_disc(), [&](SessionSetup &setup) {
    setup.video.geometry_correction = geometry;
    setup.video.pgxp_cpu_mode = geometry;
  });
  EXPECT_EQ(pgxp_active(), geometry ? 1 : 0);
  const uint64_t chains = g_interp_block_chains;
  const uint64_t checks = g_psx_irq_quiet_checks;
  EXPECT_EQ(headless_run_frames(&cpu, frames), frames);
  o.cycles = psx_get_cycle_count();
  o.interpreted = interp_insns_run() - before;
  o.chains = g_interp_block_chains - chains;
  o.checks = g_psx_irq_quiet_checks - checks;
  std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
  o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
  headless_capture_display(&o.picture);
  session_release_cpu();
  psx_switch_restore(PSX_SW_FORCE_INTERP);
  psx_switch_restore(PSX_SW_FAST_FORMS);
  psx_pgxp_session_arm(PGXPSessionConfig());
  return o;
}

}  // namespace

// With the idle detector off the quiet checks count alike too; with it on (waits run
// whole) the detector closes the quiet path, which each form then counts its own way.
// The last run has precise geometry follow the interpreted game, as the sample game's
// configuration has it: the interpreter's blocks run with its hooks.
TEST(FastFormsGame, SameTimeStateAndPictureAsTheOrdinaryForms) {
  PSX_TEST_NEED_DISPLAY();
  const uint64_t kFrames = 90;
  for (int run = 0; run < 5; run++) {
    const bool geometry = run == 4;
    const int wait_loops = geometry ? 0 : run / 2;
    const bool interpreted = geometry || run % 2;
    SCOPED_TRACE(std::string(interpreted ? "interpreted" : "translated") + (wait_loops ? ", waits run whole" : "") +
                 (geometry ? ", precise geometry" : ""));
    g_idle_skip.wait_loops = wait_loops;
    const GameOutcome fast = run_game(true, interpreted, geometry, kFrames);
    const GameOutcome ordinary = run_game(false, interpreted, geometry, kFrames);
    g_idle_skip.wait_loops = -1;
    EXPECT_EQ(fast.cycles, ordinary.cycles);
    if (!wait_loops) {
      EXPECT_EQ(fast.checks, ordinary.checks);
    }
    EXPECT_GT(fast.checks, 1000u);
    EXPECT_EQ(0, std::memcmp(fast.gpr, ordinary.gpr, sizeof fast.gpr));
    EXPECT_TRUE(fast.ram == ordinary.ram);
    EXPECT_EQ(fast.picture.width, ordinary.picture.width);
    EXPECT_TRUE(fast.picture.argb == ordinary.picture.argb);
    EXPECT_FALSE(fast.picture.argb.empty());
    if (interpreted) {
      EXPECT_GT(fast.interpreted, 100000u) << "the game ran interpreted";
      EXPECT_GT(fast.chains, 1000u) << "in the interpreter's blocks";
      EXPECT_EQ(ordinary.chains, 0u) << "one instruction at a time";
    }
  }
}

// The waits the idle detector's exact form recognises run whole up to the next device
// event: the sample game reaches the same guest time, registers, RAM and picture as with
// every wait run instruction by instruction, translated and interpreted. Idle skip passes
// over them to the next interrupt and shows the same picture; its last skip may take the
// run past the frame's stop point (within that frame).
TEST(FastFormsGame, SkippedAndWholeWaitsLeaveTheGameAsRunningThem) {
  PSX_TEST_NEED_DISPLAY();
  const uint64_t kFrames = 90, kFrameCycles = 564480;
  for (int interpreted = 0; interpreted < 2; interpreted++) {
    SCOPED_TRACE(interpreted ? "interpreted" : "translated");
    g_idle_skip.enabled = 0;
    g_idle_skip.wait_loops = 0;
    const GameOutcome run = run_game(true, interpreted, false, kFrames);
    g_idle_skip.wait_loops = 1;
    const uint64_t wholes = psx_idle_skip_stats().waits_run_whole;
    const GameOutcome whole = run_game(true, interpreted, false, kFrames);
    EXPECT_GT(psx_idle_skip_stats().waits_run_whole, wholes + 100) << "waits were run whole";
    g_idle_skip.enabled = 1;
    const uint64_t skips = psx_idle_skip_stats().count;
    const GameOutcome skipped = run_game(true, interpreted, false, kFrames);
    EXPECT_GT(psx_idle_skip_stats().count, skips + 20) << "waits were skipped";
    g_idle_skip.enabled = -1;
    g_idle_skip.wait_loops = -1;
    EXPECT_EQ(whole.cycles, run.cycles);
    EXPECT_EQ(0, std::memcmp(whole.gpr, run.gpr, sizeof run.gpr));
    EXPECT_TRUE(whole.ram == run.ram);
    EXPECT_TRUE(whole.picture.argb == run.picture.argb);
    EXPECT_GE(skipped.cycles, run.cycles);
    EXPECT_LT(skipped.cycles, run.cycles + kFrameCycles);
    EXPECT_TRUE(skipped.picture.argb == run.picture.argb);
  }
}

namespace {

// Where the run is some frames after a point, and what the idle detector did on the way
// (waits skipped, or run whole with idle skip off).
struct GoneOn {
  uint64_t cycles = 0, skips = 0, skipped = 0;
  uint32_t gpr[32] = {};
  std::vector<uint8_t> ram;
  FrontendPicture picture;
};

GoneOn go_on(CPUState *cpu, uint64_t frames) {
  const PsxIdleSkipStats before = psx_idle_skip_stats();
  EXPECT_EQ(headless_run_frames(cpu, frames), frames);
  GoneOn g;
  const PsxIdleSkipStats after = psx_idle_skip_stats();
  g.cycles = psx_get_cycle_count();
  g.skips = after.count - before.count + after.waits_run_whole - before.waits_run_whole;
  g.skipped = after.cycles - before.cycles + after.wait_cycles - before.wait_cycles;
  std::memcpy(g.gpr, cpu->gpr, sizeof g.gpr);
  g.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
  headless_capture_display(&g.picture);
  return g;
}

// The idle detector's settings for a test, back to the configured ones (-1) when it
// ends, however it ends.
struct IdleSettings {
  IdleSettings(int skip, int wait_loops) {
    g_idle_skip.enabled = skip;
    g_idle_skip.wait_loops = wait_loops;
  }
  ~IdleSettings() {
    g_idle_skip.enabled = -1;
    g_idle_skip.wait_loops = -1;
  }
};

// Runs whole frames until `done` says so (at most 60).
template <class Done>
void serve(CPUState *cpu, Done done) {
  for (int i = 0; i < 60 && !done(); i++) headless_run_frames(cpu, 1);
}

// Saves a state to slot 1 here and goes on `go` frames (`saved`), runs `away` frames
// more, then loads the state and goes on `go` frames again (`loaded`).
void save_go_on_and_load(CPUState *cpu, uint64_t go, uint64_t away, GoneOn *saved, GoneOn *loaded) {
  ASSERT_EQ(savestate_request_save(1), 1);
  serve(cpu, [] { return !savestate_pending(); });
  ASSERT_EQ(savestate_take_save_failed(), 0);
  *saved = go_on(cpu, go);
  headless_run_frames(cpu, away);
  ASSERT_EQ(savestate_request_load(1), 1);
  serve(cpu, [] { return savestate_take_load_completed() != 0; });
  *loaded = go_on(cpu, go);
}

}  // namespace

// A state saved with idle skip on goes on after a load as the run it was saved from:
// the same skips, guest time, registers, RAM and picture, wherever the run that loads it
// had been (here further on, the detector's watch and the checks' count elsewhere). So
// does one saved with it off, where only what the guest sees must match: its waits run
// whole may be cut at other points (they also stop at host-side marks a load places
// afresh, such as the cycle profiler's samples).
TEST(FastFormsGame, AStateSavedWithIdleSkipOnGoesOnAsTheRunItCameFrom) {
  PSX_TEST_NEED_DISPLAY();
  static CPUState cpu;
  TempDir dir;
  for (const int idle_skip : {1, 0}) {
    SCOPED_TRACE(idle_skip ? "idle skip on" : "idle skip off");
    const IdleSettings idle(idle_skip, 1);
    psx_test_boot_sample(&cpu, psx_test_sample_disc());
    savestate_configure(dir.path().c_str(), memory_get_bios_checksum(), 0x80010000, "openbios",
                        psx_bios_active_image().image_wordsum);
    for (const uint64_t at : {60u, 7u, 13u, 3u, 29u, 5u, 17u, 2u, 9u, 1u, 4u, 6u}) {
      SCOPED_TRACE(at);
      ASSERT_EQ(headless_run_frames(&cpu, at), at);
      GoneOn saved, loaded;
      ASSERT_NO_FATAL_FAILURE(save_go_on_and_load(&cpu, 40, 25, &saved, &loaded));
      EXPECT_GT(saved.skips, 20u) << "waits were skipped or run whole";
      EXPECT_EQ(loaded.cycles, saved.cycles);
      if (idle_skip) {
        EXPECT_EQ(loaded.skips, saved.skips);
        EXPECT_EQ(loaded.skipped, saved.skipped);
      }
      EXPECT_EQ(0, std::memcmp(loaded.gpr, saved.gpr, sizeof saved.gpr));
      EXPECT_TRUE(loaded.ram == saved.ram);
      EXPECT_TRUE(loaded.picture.argb == saved.picture.argb);
    }
    session_release_cpu();
  }
}

// The same with idle skip on at 70 points, each a pseudo-random number of frames after the
// last one's load (from frame 60 on: a load hurries the drive's start-up reads on purpose):
// the interpreter's own checks (its entry polls, its pumps, game text interpreted where
// the saved run stayed in the translation, and that text's calls) and the detector's
// edges fall alike.
TEST(FastFormsGame, StatesSavedAtManyPointsGoOnAsTheRunsTheyCameFrom) {
  PSX_TEST_NEED_DISPLAY();
  static CPUState cpu;
  TempDir dir;
  const IdleSettings idle(1, 1);
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  savestate_configure(dir.path().c_str(), memory_get_bios_checksum(), 0x80010000, "openbios",
                      psx_bios_active_image().image_wordsum);
  ASSERT_EQ(headless_run_frames(&cpu, 60), 60u);
  const uint64_t kGoOn = 40, kAway = 24;
  uint32_t x = 999999;
  int diverged = 0;
  for (int point = 0; point < 70; point++) {
    x = x * 1103515245u + 12345u;
    const uint64_t at = 1 + (x >> 16) % 23;
    SCOPED_TRACE(point);
    ASSERT_EQ(headless_run_frames(&cpu, at), at);
    GoneOn saved, loaded;
    ASSERT_NO_FATAL_FAILURE(save_go_on_and_load(&cpu, kGoOn, kAway, &saved, &loaded));
    EXPECT_GT(saved.skips, 20u) << "waits were skipped";
    const bool same = loaded.cycles == saved.cycles && loaded.skips == saved.skips &&
                      loaded.skipped == saved.skipped && !std::memcmp(loaded.gpr, saved.gpr, sizeof saved.gpr) &&
                      loaded.ram == saved.ram && loaded.picture.argb == saved.picture.argb;
    EXPECT_TRUE(same) << "cycles " << loaded.cycles << " / " << saved.cycles << ", skipped " << loaded.skipped
                      << " / " << saved.skipped;
    diverged += !same;
  }
  EXPECT_EQ(diverged, 0);
  session_release_cpu();
}

// Rewind replays the snapshots it keeps: a run taken back to one of them, idle skip on,
// goes on as it did after that snapshot was taken, at points a pseudo-random number of
// frames apart, each rewind from further on than the last one's.
TEST(FastFormsGame, ARewoundRunGoesOnAsItDidFromItsSnapshot) {
  PSX_TEST_NEED_DISPLAY();
  static CPUState cpu;
  const IdleSettings idle(1, 1);
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  psx_test_rewind_afresh();
  ASSERT_EQ(headless_run_frames(&cpu, 60), 60u);
  const auto newest = [] { return psx_rewind_tick_at(psx_rewind_snap_count() - 1); };
  uint32_t x = 54321;
  for (int point = 0; point < 16; point++) {
    x = x * 1103515245u + 12345u;
    SCOPED_TRACE(point);
    ASSERT_EQ(headless_run_frames(&cpu, 1 + (x >> 16) % 7), 1 + (x >> 16) % 7);
    // On to the frame a snapshot is taken in.
    const uint32_t last = newest();
    for (int i = 0; i < 8 && newest() == last; i++) headless_run_frames(&cpu, 1);
    const uint32_t tick = newest();
    ASSERT_NE(tick, last);
    const GoneOn taken = go_on(&cpu, 40);
    headless_run_frames(&cpu, 10);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    int at = psx_rewind_snap_count() - 1;
    while (at > 0 && psx_rewind_tick_at(at) != tick) at--;
    ASSERT_EQ(psx_rewind_tick_at(at), tick);
    psx_rewind_move(at - psx_rewind_selected());
    psx_rewind_nav_held(0, 0, 0, 0, 0.0);  // what was held as it opened, released
    psx_rewind_nav_held(0, 0, 1, 0, 0.0);  // accept
    serve(&cpu, [&] { return newest() == tick; });
    const GoneOn rewound = go_on(&cpu, 40);
    EXPECT_GT(taken.skips, 20u) << "waits were skipped";
    EXPECT_EQ(rewound.cycles, taken.cycles);
    EXPECT_EQ(rewound.skips, taken.skips);
    EXPECT_EQ(rewound.skipped, taken.skipped);
    EXPECT_EQ(0, std::memcmp(rewound.gpr, taken.gpr, sizeof taken.gpr));
    EXPECT_TRUE(rewound.ram == taken.ram);
    EXPECT_TRUE(rewound.picture.argb == taken.picture.argb);
  }
  psx_rewind_shutdown();
  session_release_cpu();
}
