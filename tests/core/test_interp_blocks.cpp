// A block's timing taken whole (worked out when it is built, charged in one go by the
// chain, quick and repeat tiers) leaves guest time and the scoreboard as its
// instructions' steps one by one leave them, from every entry it is charged from: no load
// pending, no credit in entry 0 or the slack register, anything in the other entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/interp_blocks.h"

namespace {

struct BlockCase {
  const char *name;
  std::vector<uint32_t> words;  // from 0x80010100, ending with a transfer and its slot
};

const BlockCase kCases[] = {
    {"a load in the slot", {0x2508FFFF, 0x1500FFFE, 0x8C890000}},                            // addiu; bne; lw
    {"a load used after a nop", {0x8C630000, 0x00000000, 0x00431026, 0x1487FFEF, 0x24A50004}},  // lw; nop; xor; bne
    {"no loads", {0x00451021, 0x08004000, 0x00000000}},                                        // addu; j; nop
    {"a word in two halves", {0x88890003, 0x98890000, 0x03E00008, 0x00000000}},               // lwl; lwr; jr
    {"two loads then their use", {0x8C890000, 0x8C8A0004, 0x012A5821, 0x1000FFFC, 0x00000000}},
    {"a load just before the transfer", {0x00451021, 0x8C890000, 0x1520FFFD, 0x00000000}},  // addu; lw; bnez
};

// An entry the block's timing is charged from, its other scoreboard entries from `seed`.
CPUState entry_state(uint32_t seed, uint8_t slack_reg) {
  CPUState s;
  std::memset(&s, 0, sizeof s);
  uint32_t x = seed * 2654435761u + 1;
  for (int r = 1; r < 32; r++) {
    x = x * 1103515245u + 12345u;
    s.load_slack[r] = (uint8_t)(x >> 24) % 4;  // credit 0-3 in registers the block may meet
  }
  s.load_slack_reg = slack_reg;
  s.load_slack[slack_reg] = 0;
  s.load_slack[0] = 0;
  s.load_pending_latency = seed % 3;
  s.load_slack[32] = (uint8_t)s.load_pending_latency;
  s.load_last_reg = 32;
  s.load_pending_reg = 32;
  return s;
}

void expect_same_scoreboard(const CPUState &a, const CPUState &b) {
  EXPECT_EQ(0, std::memcmp(a.load_slack, b.load_slack, sizeof a.load_slack));
  EXPECT_EQ(a.load_slack_reg, b.load_slack_reg);
  EXPECT_EQ(a.load_last_reg, b.load_last_reg);
  EXPECT_EQ(a.load_pending_reg, b.load_pending_reg);
  EXPECT_EQ(a.load_pending_latency, b.load_pending_latency);
}

TEST(InterpBlocks, TimingTakenWholeLeavesWhatTheStepsLeave) {
  for (const BlockCase &c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> page(4096, 0);
    const uint32_t pc = 0x80010100;
    std::memcpy(&page[pc & 0xFFF], c.words.data(), 4 * c.words.size());
    EngineBlock b;
    engine_block_build(b, pc, page.data());
    ASSERT_EQ(b.count, c.words.size());
    ASSERT_TRUE(b.transfer);
    ASSERT_TRUE(b.timed) << "its timing does not depend on the entry";
    EXPECT_EQ(b.insn[b.count].kind, kBlockEnd) << "threaded code ends after the slot";
    for (uint32_t seed = 0; seed < 8; seed++)
      for (uint8_t slack_reg : {0, 5, 9, 31}) {
        SCOPED_TRACE(testing::Message() << "entry " << seed << ", slack register " << (int)slack_reg);
        // The steps one by one.
        CPUState stepped = entry_state(seed, slack_reg);
        EngineTime steps{};
        steps.retire_quiet = true;
        uint32_t target = 0;
        for (uint32_t i = 0, at = pc; i < b.count; i++, at += 4) {
          if (b.insn[i].kind >= kBranch) engine_transfer<kModeScore>(steps, &stepped, at, b.insn[i], &target);
          else engine_exec<kModeScore>(steps, &stepped, at, b.insn[i]);
        }
        // The timing taken whole.
        CPUState whole = entry_state(seed, slack_reg);
        EngineTime charge{};
        charge.retire_quiet = true;
        engine_block_charge_scoreboard(charge, &whole, b);
        EXPECT_EQ(b.cycles, steps.batch);
        EXPECT_EQ(charge.retire_quiet, steps.retire_quiet);
        expect_same_scoreboard(stepped, whole);
        // What the quick tier skips after the block's charge holds.
        if (b.clear_after) {
          EXPECT_TRUE(charge.retire_quiet);
          EXPECT_EQ(whole.load_slack[0], 0);
          EXPECT_EQ(whole.load_slack[whole.load_slack_reg], 0);
        }
      }
  }
}

}  // namespace
