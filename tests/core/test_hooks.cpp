// The core's hook records: an installed slot is called where its library expects it,
// with what it needs, and its answer is used; an empty slot keeps the neutral path.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "tests/core/fixtures/core_fixture.h"

namespace {

std::vector<std::string> s_calls;

void note(const char *what, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  char line[96];
  std::snprintf(line, sizeof line, "%s %X %X %X", what, a, b, c);
  s_calls.push_back(line);
}

class Hooks : public CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    s_calls.clear();
  }
  void TearDown() override {
    psx_hooks_set_debug(nullptr);
    psx_hooks_set_mod(nullptr);
    psx_hooks_set_state(nullptr);
    psx_hooks_set_render_pass(nullptr);
    psx_hooks_publish_guest_functions(0);
    timing_set_render_pass_active(0);
    CoreTest::TearDown();
  }
};

}  // namespace

TEST_F(Hooks, DispatchTellsTheTraceFirstAndAsksTheModRuntime) {
  PsxDebugHooks debug = {};
  debug.fntrace_record = [](CPUState *c, uint32_t a) { note("fntrace", a, c->gpr[31]); };
  debug.trace_dispatch = [](uint32_t a) { note("bios", a); };
  psx_hooks_set_debug(&debug);
  PsxModHooks mods = {};
  mods.dispatch_guest_function = [](CPUState *c, uint32_t a) {
    note("mod", a);
    if (a != 0x5C4) return 0;
    c->gpr[3] = 0x77;  // the replacement ran instead of the kernel body
    c->pc = c->gpr[31];
    return 1;
  };
  psx_hooks_set_mod(&mods);

  // Without a published guest function the mod runtime is not asked.
  cpu.gpr[31] = 0;
  psx_dispatch(&cpu, 0x5C4);
  EXPECT_EQ(cpu.gpr[18], 1u);
  ASSERT_GE(s_calls.size(), 2u);
  EXPECT_EQ(s_calls[0], "fntrace 5C4 0 0");
  EXPECT_EQ(s_calls[1], "bios 5C4 0 0");

  s_calls.clear();
  cpu.gpr[18] = 0;
  psx_hooks_publish_guest_functions(1);
  psx_dispatch(&cpu, 0x5C4);
  EXPECT_EQ(cpu.gpr[3], 0x77u);
  EXPECT_EQ(cpu.gpr[18], 0u);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"fntrace 5C4 0 0", "mod 5C4 0 0"}));
}

// While the store watch is armed the bus's store path tells the watches of every RAM
// store (the armed flag also sends guest stores of generated code down that path); while
// it is not, the watches are not called.
TEST_F(Hooks, BusStoresReachTheStoreWatches) {
  PsxDebugHooks debug = {};
  debug.parity_trace_note_write = [](uint32_t a, unsigned size, uint32_t pc) { note("parity", a, size, pc); };
  debug.card_data_writes_check = [](uint32_t a, uint32_t v, uint8_t size) {
    note("card", a, v, size);
    return 0;
  };
  psx_hooks_set_debug(&debug);
  g_debug_last_store_pc = 0x80010040;
  psx_write_byte(0x80001230, 6);
  EXPECT_TRUE(s_calls.empty());
  memory_set_store_watch(1);
  EXPECT_TRUE(g_debug_store_watch_armed);
  psx_write_byte(0x80001234, 7);
  memory_set_store_watch(0);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"parity 1234 1 80010040", "card 1234 7 1"}));
  EXPECT_EQ(psx_read_byte(0x80001234), 7u);
  EXPECT_EQ(psx_read_byte(0x80001230), 6u);
}

TEST_F(Hooks, RenderPassStoresAndReadsFollowThePolicy) {
  const uint64_t dropped2 = memory_render_pass_dropped_writes(2), dropped5 = memory_render_pass_dropped_writes(5);
  timing_set_render_pass_active(1);
  psx_write_word(0x80001000, 5);  // no policy: dropped, unclassified
  EXPECT_EQ(memory_render_pass_dropped_writes(5), dropped5 + 1);
  EXPECT_EQ(psx_read_word(0x80001000), 0u);

  PsxRenderPassHooks pass = {};
  pass.store_to = [](const RenderPassStoreContext *ctx, uint32_t a, uint32_t v, uint32_t width) {
    note("store", a, v, width);
    if (a != 0x80001000) return 2;
    std::memcpy(ctx->ram + (a & 0x1FFFFF), &v, 4);
    return -1;
  };
  pass.mmio_read_allowed = [](uint32_t a, uint32_t width) {
    note("read", a, width);
    return 0;
  };
  psx_hooks_set_render_pass(&pass);
  psx_write_word(0x80001000, 6);
  psx_write_word(0x80001004, 9);
  EXPECT_EQ(psx_read_word(0x1F801814), 0u);
  timing_set_render_pass_active(0);
  EXPECT_EQ(psx_read_word(0x80001000), 6u);
  EXPECT_EQ(psx_read_word(0x80001004), 0u);
  EXPECT_EQ(memory_render_pass_dropped_writes(2), dropped2 + 1);
  EXPECT_EQ(memory_render_pass_dropped_writes(5), dropped5 + 1);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"store 80001000 6 4", "store 80001004 9 4", "read 1F801814 4 0"}));
}

TEST_F(Hooks, SafePointPollsRunWithTheResumePc) {
  PsxStateHooks state = {};
  state.savestate_poll = [](CPUState *, uint32_t pc) { note("save", pc); };
  state.netplay_poll_snap = [](CPUState *, uint32_t pc) { note("net", pc); };
  state.selfcheck_poll = [](CPUState *, uint32_t pc) {
    note("self", pc);
    return 0;
  };
  state.rewind_poll = [](CPUState *, uint32_t pc) { note("rewind", pc); };
  psx_hooks_set_state(&state);
  PsxDebugHooks debug = {};
  debug.poll = [] { note("debug", 0); };
  psx_hooks_set_debug(&debug);
  // Nothing pending: the fast path runs the polls on every 16,384th check.
  for (uint32_t i = 0; i < PSX_IRQ_POLL_EVERY; i++) psx_check_interrupts_at(&cpu, 0x80010020);
  EXPECT_EQ(s_calls, (std::vector<std::string>{"save 80010020 0 0", "net 80010020 0 0", "self 80010020 0 0",
                                               "rewind 80010020 0 0", "debug 0 0 0"}));
}
