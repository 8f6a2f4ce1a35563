// The lockstep comparison over the sample disc's boot: every translated segment of the
// sample game that runs in a few hundred frames is re-run by the interpreter from the
// same registers against the recorded bus trace. The game's own translation agrees with
// the interpreter everywhere; a translation with one wrong store is caught at that store.
#include <string>

#include "psx_dispatch.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "game_fault.h"
#include "runtime/frontend/session.h"
#include "tests/support/sample_session.h"
#include "tests/support/test_support.h"

const PsxGameDispatchUnit *pellacort_game_dispatch_unit();
const PsxGameDispatchUnit *game_fault_game_dispatch_unit();

static const uint64_t kFrames = 300;

struct LockstepRun {
  LsDivergence div;
  LsFuncCounts counts;
  std::string json;
};

// Boots the sample disc with `unit` as the game's translation and runs it with every
// frame inside the comparison window.
static LockstepRun run_sample(const PsxGameDispatchUnit *unit, const char *plugin = nullptr) {
  static CPUState cpu;
  LockstepRun run{};
  ls_reset();
  psx_game_dispatch_register(unit);
  psx_test_boot_sample(&cpu, psx_test_sample_disc());
  if (plugin) mod_runtime_activate_plugins({plugin});
  ls_func_set_window(0, 0xFFFFFFFFu);
  EXPECT_EQ(headless_run_frames(&cpu, kFrames), kFrames);
  ls_func_divergence(&run.div, &run.counts);
  char json[8192];
  run.json.assign(json, (size_t)ls_get_func_json(json, sizeof json));
  ls_reset();
  if (plugin) mod_runtime_activate_plugins({});
  session_release_cpu();
  psx_game_dispatch_register(pellacort_game_dispatch_unit());
  return run;
}

TEST(LockstepSample, TranslatedGameAgreesWithTheInterpreter) {
  LockstepRun run = run_sample(pellacort_game_dispatch_unit());
  EXPECT_EQ(run.div.found, 0u) << run.json;
  // Every frame's drawing code and its call of the wait were compared; only the
  // interrupt handler's calls into the game were left out.
  EXPECT_GE(run.counts.segments_checked, 2 * kFrames) << run.json;
  EXPECT_LE(run.counts.skipped_irq, kFrames + 10) << run.json;
  EXPECT_EQ(run.counts.skipped_overflow, 0u) << run.json;
}

TEST(LockstepSample, WrongTranslatedStoreIsReportedAtItsAddress) {
  LockstepRun run = run_sample(game_fault_game_dispatch_unit());
  ASSERT_EQ(run.div.found, 1u) << run.json;
  EXPECT_EQ(run.div.kind, (uint32_t)LSF_WRITE_VAL) << run.json;
  EXPECT_EQ(run.div.pc, GAME_FAULT_PC) << run.json;
  EXPECT_EQ(run.div.expected, GAME_FAULT_STORED_VALUE) << "what the interpreter stored";
  EXPECT_EQ(run.div.actual, 0u) << "what the wrong translation stored";
  char pc[16];
  std::snprintf(pc, sizeof pc, "0x%08X", GAME_FAULT_PC);
  EXPECT_NE(run.json.find(std::string("\"kind\":\"write-val\"")), std::string::npos) << run.json;
  EXPECT_NE(run.json.find(std::string("\"pc\":\"") + pc + "\""), std::string::npos) << run.json;
}

// A function-entry hook on the cube-drawing function (game.toml lists it for hooks) that
// reads guest memory and changes the function's argument: it runs before the compared
// segment, so the translation still agrees with the interpreter everywhere.
static int g_cube_entries = 0;
static void hold_the_cube(CPUState *cpu, uint32_t address) {
  g_cube_entries++;
  cpu->gpr[5] = cpu->read_word(address);
  cpu->gpr[4] = 7;
}

TEST(LockstepSample, TranslationAgreesWithAFunctionEntryHookOn) {
  ASSERT_EQ(psx_mod_register_function_entry_plugin("test.lockstep-hook", 0x80011100u, hold_the_cube), 1);
  LockstepRun run = run_sample(pellacort_game_dispatch_unit(), "test.lockstep-hook");
  EXPECT_GE(g_cube_entries, (int)kFrames / 2) << "the hook ran in every drawn frame";
  EXPECT_EQ(run.div.found, 0u) << run.json;
  EXPECT_GE(run.counts.segments_checked, 2 * kFrames) << run.json;
}
