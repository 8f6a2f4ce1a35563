// Mod patch sites: immediate sites patch the instruction the interpreter executes by the
// selector mods chose during activation, only for the word they were written for;
// selectors change only inside activation and not online; clamp sites match address and
// word and clamp (min of the register and the maximum) only inside the game's text;
// over-long tables are cut.
#include <vector>

#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/mod_patch_sites.h"
#include "tests/core/fixtures/core_fixture.h"

class ModPatchSites : public CoreTest {
 protected:
  void TearDown() override {
    psx_mod_immediate_set_sites(nullptr, 0);
    mod_patch_sites_set_clamp_sites(nullptr, 0);
    psx_mod_set_draw_distance_clamp(0);
    psx_mod_immediate_reset();
    CoreTest::TearDown();
  }
};

namespace {

constexpr uint32_t kAddiu = 0x24840010;  // addiu a0, a0, 16
constexpr uint32_t kOri = 0x34840010;    // ori a0, a0, 16

PsxModImmediateSite imm(uint32_t address, uint32_t expected, uint32_t group, std::vector<uint16_t> values) {
  PsxModImmediateSite s{address, expected, group, (uint32_t)values.size(), {}};
  for (size_t i = 0; i < values.size() && i < 15; i++) s.values[i] = values[i];
  return s;
}

}  // namespace

TEST_F(ModPatchSites, ImmediateSitesFollowTheSelectorsOfActivation) {
  const PsxModImmediateSite sites[] = {imm(0xA0012000, kAddiu, 3, {0x20, 0x30}), imm(0x80012000, kOri, 4, {0x7}),
                                       imm(0x80013000, kAddiu, 64, {1}), imm(0x80013004, kAddiu, 1, {})};
  EXPECT_EQ(psx_mod_immediate_set_sites(sites, 4), 2) << "a group past 63 and no values are dropped";
  EXPECT_FALSE(psx_mod_immediate_live()) << "no selector is set";

  EXPECT_EQ(psx_mod_immediate_begin_session(0), 0);
  EXPECT_EQ(psx_mod_set_immediate_selector(3, 2), 0) << "outside activation";
  EXPECT_EQ(psx_mod_immediate_select(3), 0u);
  psx_mod_immediate_begin_activation();
  EXPECT_EQ(psx_mod_set_immediate_selector(64, 1), 0);
  EXPECT_EQ(psx_mod_set_immediate_selector(3, 16), 0);
  EXPECT_EQ(psx_mod_set_immediate_selector(3, 2), 1);
  EXPECT_EQ(psx_mod_set_immediate_selector(4, 3), 1) << "set, though past the site's count";
  psx_mod_immediate_end_activation();
  EXPECT_TRUE(psx_mod_immediate_live());
  EXPECT_EQ(psx_mod_immediate_selector(3), 2u);

  struct Case {
    uint32_t pc, word, want;
  } cases[] = {
      {0x80012000, kAddiu, 0x24840030},  // KSEG0 runs the KSEG1 site's word: value 2
      {0x00012000, kOri, kOri},          // selector 3 > count 1: unchanged
      {0x80012000, 0x24840011, 0x24840011},
      {0x80012004, kAddiu, kAddiu},
  };
  for (const Case &c : cases) EXPECT_EQ(psx_mod_immediate_patch(c.pc, c.word), c.want) << std::hex << c.pc;

  // What the interpreter executes at the site.
  cpu.gpr[4] = 1;
  uint32_t next = 0;
  exec_one_fetched(&cpu, 0x80012000, kAddiu, &next);
  EXPECT_EQ(cpu.gpr[4], 0x31u);

  // Online, a selector is refused and the session marked.
  psx_mod_immediate_begin_session(1);
  EXPECT_FALSE(psx_mod_immediate_live()) << "a new session clears the selectors";
  psx_mod_immediate_begin_activation();
  EXPECT_EQ(psx_mod_set_immediate_selector(3, 1), 0);
  EXPECT_EQ(psx_mod_set_immediate_selector(3, 0), 1);
  psx_mod_immediate_end_activation();
  EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
  psx_mod_immediate_reset();
  EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
}

TEST_F(ModPatchSites, ClampSitesMatchTheirWordAndAreCut) {
  const PsxDrawDistanceClampSite sites[] = {{0x80900000, kAddiu, 4, 100}, {0x80014000, kAddiu, 4, 100}};
  EXPECT_EQ(mod_patch_sites_set_clamp_sites(sites, 2), 2);
  EXPECT_FALSE(psx_mod_draw_distance_clamp_live()) << "the mod switch is off";
  psx_mod_set_draw_distance_clamp(1);
  EXPECT_TRUE(psx_mod_draw_distance_clamp_live());
  EXPECT_NE(psx_draw_distance_clamp_find(0xA0014000, kAddiu), nullptr);
  EXPECT_EQ(psx_draw_distance_clamp_find(0x80014000, kOri), nullptr) << "another overlay's word";
  ASSERT_EQ(psx_game_address_in_text(0x80014000), 1);
  ASSERT_EQ(psx_game_address_in_text(0x80900000), 0);
  struct Case {
    uint32_t pc, word, want;
  } cases[] = {{0x80014000, kAddiu, 116}, {0x80014000, kOri, 5000 | 16}, {0x80900000, kAddiu, 5016}};
  for (const Case &c : cases) {
    cpu.gpr[4] = 5000;
    uint32_t next = 0;
    exec_one_fetched(&cpu, c.pc, c.word, &next);
    EXPECT_EQ(cpu.gpr[4], c.want) << std::hex << c.pc << " " << c.word;
  }
  psx_mod_set_draw_distance_clamp(0);
  EXPECT_FALSE(psx_mod_draw_distance_clamp_live());

  std::vector<PsxModImmediateSite> many(5000, imm(0x80015000, kAddiu, 1, {1}));
  testing::internal::CaptureStderr();
  EXPECT_EQ(psx_mod_immediate_set_sites(many.data(), 5000), 4096);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("[[mod_immediate.sites]] lists 5000 sites; keeping the first 4096"), std::string::npos) << said;
}
