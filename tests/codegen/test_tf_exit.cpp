// A timed form's side exit (psx_tf_exit): the descriptor the generator writes for the
// place, with the entry values, leaves the scoreboard, the stores and guest time as the
// ordinary helpers would have left them there, and ends the chain.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/include/psx_cpu.h"

namespace {

struct ExitCase {
  const char *name;
  PsxTfExit x;
  uint32_t r, c, first, free, pending, checks;
  std::vector<std::pair<int, uint8_t>> slack;  // entries that change (the rest keep 9)
  uint8_t sr, lr, pr;
  uint32_t latency;
  uint64_t cycles;  // added to the counter
  uint32_t stores, last_store;
};

// Entry state: every scoreboard entry 9, credit register 7, the last load 3, none pending,
// a pending latency above what an entry holds.
void entry(CPUState &cpu) {
  memset(&cpu, 0, sizeof cpu);
  memset(cpu.load_slack, 9, sizeof cpu.load_slack);
  cpu.load_slack_reg = 7;
  cpu.load_last_reg = 3;
  cpu.load_pending_reg = 32;
  cpu.load_pending_latency = 300;
}

PsxTfExit exit_of(uint64_t written, uint32_t cycles, uint32_t stores, uint32_t last, uint16_t steps1, bool phase1,
                  bool latency32, uint8_t sr, uint8_t lr, uint8_t pr, bool loaded,
                  std::vector<std::pair<int, uint8_t>> values) {
  PsxTfExit x{};
  x.written = written;
  x.cycles = cycles;
  x.stores = stores;
  x.last_store = last;
  x.steps1 = steps1;
  x.phase1 = phase1;
  x.latency32 = latency32;
  x.sr = sr;
  x.lr = lr;
  x.pr = pr;
  x.loaded = loaded;
  for (auto [i, v] : values) x.value[i] = v;
  return x;
}

TEST(TfExit, WritesTheStateTheFormReachedAndEndsTheChain) {
  const ExitCase cases[] = {
      // Credit phase, the credit register used at step 2 of 3: its credit is gone; entry 6
      // drained, entry 32 takes the pending latency (capped), one store made.
      {"credit used", exit_of(1ull << 6, 3, 1, 0x80001000u, 3, true, true, 0xFF, 0xFF, 0xFF, false, {}), 4, 5, 2, 2, 7,
       2, {{4, 0}, {6, 0}, {32, 255}}, 7, 3, 32, 300, 7 + 3 - 2, 1, 0x80001000u},
      // Credit phase, the register never used: what 2 steps left of it; entry 5 drained.
      {"credit left", exit_of(1ull << 5, 2, 0, 0, 2, true, false, 0xFF, 0xFF, 0xFF, false, {}), 4, 5, 255, 2, 0, 0,
       {{4, 3}, {5, 0}}, 7, 3, 32, 300, 0, 0, 0},
      // After a load: the credit register's entry 0, the block's writes (one of them on the
      // credit register's entry), the load fields, latency 5.
      {"after a load",
       exit_of(1ull << 2 | 1ull << 4 | 1ull << 11, 14, 2, 0x80002004u, 1, false, false, 2, 32, 11, true, {{2, 5}, {4, 1}}),
       4, 0, 0, 1, 100, 3, {{2, 5}, {4, 1}, {11, 0}}, 2, 32, 11, 5, 100 + 14 - 1, 2, 0x80002004u},
      // Nothing run yet: only the chain's own cycles and checks go out.
      {"nothing run", exit_of(0, 0, 0, 0, 0, true, false, 0xFF, 0xFF, 0xFF, false, {}), 4, 5, 1, 0, 12, 1, {}, 7, 3, 32,
       300, 12, 0, 0},
  };
  for (const ExitCase &k : cases) {
    SCOPED_TRACE(k.name);
    CPUState cpu;
    entry(cpu);
    const uint64_t time = psx_cycle_count, fast = g_psx_irq_fast_checks, quiet = g_psx_irq_quiet_checks;
    const uint64_t stores = g_guest_store_count;
    g_debug_last_store_pc = 0x1234u;
    // A chain that started with room 1,000 and 100 polls and has `pending` cycles and
    // `checks` quiet checks not yet written out.
    const int32_t room0 = g_psx_tf_room0;
    const uint32_t polls0 = g_psx_tf_polls0;
    g_psx_tf_room0 = 1000;
    g_psx_tf_polls0 = 100;
    psx_tf_exit(&cpu, &k.x, k.r, k.c, k.first, k.free, 1000 - (int32_t)k.pending, 100 - k.checks);
    g_psx_tf_room0 = room0;
    g_psx_tf_polls0 = polls0;
    uint8_t want[33];
    memset(want, 9, sizeof want);
    for (auto [i, v] : k.slack) want[i] = v;
    for (int i = 0; i < 33; i++) EXPECT_EQ(cpu.load_slack[i], want[i]) << "entry " << i;
    EXPECT_EQ(cpu.load_slack_reg, k.sr);
    EXPECT_EQ(cpu.load_last_reg, k.lr);
    EXPECT_EQ(cpu.load_pending_reg, k.pr);
    EXPECT_EQ(cpu.load_pending_latency, k.latency);
    EXPECT_EQ(psx_cycle_count - time, k.cycles);
    EXPECT_EQ(g_psx_irq_fast_checks - fast, k.checks);
    EXPECT_EQ(g_psx_irq_quiet_checks - quiet, k.checks);
    EXPECT_EQ(g_guest_store_count - stores, k.stores);
    EXPECT_EQ(g_debug_last_store_pc, k.stores ? k.last_store : 0x1234u);
  }
}

}  // namespace
