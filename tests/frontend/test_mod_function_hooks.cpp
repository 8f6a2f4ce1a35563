// A plugin's function-entry hook on the sample game's cube-drawing function, which
// game.toml lists for hooks: it fires in the translated game and in the interpreted one
// alike, seeing the same arguments; a hook that holds the cube's turn freezes the
// picture, and a filter that skips the function returns to its caller with the cube
// left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/interpreter.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/session.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_runtime_state.h"
#include "runtime/support/psx_switch.h"
#include "tests/frontend/headless_sample.h"

using namespace PSXVarnV4;

namespace {

constexpr uint32_t kDrawCube = 0x80011100u;  // game.toml's mod_function_entry_funcs
constexpr const char *kPlugin = "test.cube-hook", *kSkipPlugin = "test.cube-skip";
constexpr size_t kEntries = 40;  // the game draws a frame every second VBlank

enum Mode { kObserve, kHoldTurn, kSkip };
Mode g_mode = kObserve;
std::vector<uint32_t> g_turns;  // the cube's animation step at each entry
int g_wrong_pc = 0;

void on_entry(CPUState *cpu, uint32_t address) {
  if (cpu->pc != address) g_wrong_pc++;
  g_turns.push_back(cpu->gpr[4]);
  if (g_mode == kHoldTurn) cpu->gpr[4] = 0;
}
int skip_filter(CPUState *, uint32_t) { return g_mode == kSkip; }

// The middle of the cube's part of the picture in both display buffers (the two 320 x 240
// halves of VRAM's left columns), before the distant wall: the clouds, the hills and the
// ground around it move on by themselves.
uint64_t vram_hash() {
  uint64_t h = 1469598103934665603ull;
  for (int buffer = 0; buffer < 2; buffer++)
    for (int y = 120; y < 150; y++)
      for (int x = 130; x < 190; x++) h = (h ^ gr_vram_read(x, 240 * buffer + y)) * 1099511628211ull;
  return h;
}

struct HookRun {
  std::vector<uint32_t> turns;
  uint64_t picture[2];  // two frames apart
  uint64_t interpreted;
};

class ModFunctionHooks : public HeadlessSampleTest {
 protected:
  HookRun run(Mode mode, bool interpreted) {
    static const int registered = psx_mod_register_function_entry_plugin(kPlugin, kDrawCube, on_entry) +
                                  psx_mod_register_function_filter_plugin(kSkipPlugin, kDrawCube, skip_filter);
    EXPECT_EQ(registered, 2);
    HookRun r{};
    if (interpreted) psx_switch_override(PSX_SW_FORCE_INTERP, "1");
    RuntimeMods &s = mod_runtime_state();
    s.initialized = true;
    s.plan = ModResolution();
    s.plan.ok = true;
    for (const char *id : {kPlugin, kSkipPlugin}) {
      ModResolution::Plugin p;
      p.id = id;
      s.plan.plugins.push_back(p);
    }
    g_mode = mode;
    g_turns.clear();
    g_wrong_pc = 0;
    const uint64_t insns = interp_insns_run();
    if (boot_headless(false)) {
      mod_runtime_activate_plugins({kPlugin, kSkipPlugin});
      EXPECT_EQ(headless_run_frames(&cpu, 90), 90u);
      r.picture[0] = vram_hash();
      EXPECT_EQ(headless_run_frames(&cpu, 2), 2u);
      r.picture[1] = vram_hash();
    }
    r.interpreted = interp_insns_run() - insns;
    r.turns = g_turns;
    EXPECT_EQ(g_wrong_pc, 0) << "the hook sees the function's entry in pc";
    mod_runtime_activate_plugins({});
    session_release_cpu();
    s.plan = ModResolution();
    psx_switch_restore(PSX_SW_FORCE_INTERP);
    return r;
  }
};

}  // namespace

TEST_F(ModFunctionHooks, EntryHookFiresAlikeTranslatedAndInterpreted) {
  HookRun translated = run(kObserve, false), interpreted = run(kObserve, true);
  EXPECT_GT(interpreted.interpreted, translated.interpreted + 200000) << "the second run was interpreted";
  ASSERT_GE(translated.turns.size(), kEntries);
  ASSERT_GE(interpreted.turns.size(), kEntries);
  for (size_t i = 0; i < kEntries; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(translated.turns[i], (uint32_t)i)
        << "one entry a frame, with the turning step as argument (game.toml's mod_function_entry_funcs and kDrawCube "
           "must name geometry_draw_cube in pellacort.elf)";
    EXPECT_EQ(interpreted.turns[i], translated.turns[i]);
  }
  EXPECT_NE(translated.picture[0], translated.picture[1]) << "the cube turns";
}

TEST_F(ModFunctionHooks, HookHoldingTheTurnFreezesTheCubeInBothRuns) {
  for (bool interpreted : {false, true}) {
    SCOPED_TRACE(interpreted ? "interpreted" : "translated");
    HookRun held = run(kHoldTurn, interpreted);
    ASSERT_GE(held.turns.size(), kEntries);
    EXPECT_EQ(held.turns[kEntries - 1], kEntries - 1) << "the game's own argument still counts on";
    EXPECT_EQ(held.picture[0], held.picture[1]) << "every frame draws the cube at step 0";
  }
}

TEST_F(ModFunctionHooks, SkippingFilterReturnsToTheCallerWithoutTheCube) {
  HookRun held = run(kHoldTurn, false);
  for (bool interpreted : {false, true}) {
    SCOPED_TRACE(interpreted ? "interpreted" : "translated");
    HookRun skipped = run(kSkip, interpreted);
    ASSERT_GE(skipped.turns.size(), kEntries) << "the game goes on frame after frame";
    EXPECT_EQ(skipped.turns[kEntries - 1], kEntries - 1);
    EXPECT_EQ(skipped.picture[0], skipped.picture[1]);
    EXPECT_NE(skipped.picture[0], held.picture[0]) << "no cube is drawn";
  }
}
