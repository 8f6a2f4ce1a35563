// Guest programs run translated and interpreted must leave the same registers and
// memory. The interpreter serves guest code that no translation covers (the dirty-RAM
// path); until it exists these tests skip with that reason.
#include <cstring>

#include "cg_calls_decls.h"
#include "cg_isa_decls.h"
#include "cg_isa_hot_decls.h"
#include "cg_long_decls.h"
#include "cg_loop_decls.h"
#include "cg_timing_decls.h"
#include "runtime/core/memory.h"
#include "tests/codegen/codegen_fixture.h"

struct CompareCase {
  const char *program;
  const PsxGameDispatchUnit *(*unit)();
  const char *name = nullptr;  // the case's name where the program has two units
};

void PrintTo(const CompareCase &c, std::ostream *os) { *os << (c.name ? c.name : c.program); }

class CompareTest : public TranslatedTest, public ::testing::WithParamInterface<CompareCase> {
 protected:
  struct Snapshot {
    uint32_t gpr[32], hi, lo;
    std::vector<uint8_t> ram;
  };

  Snapshot run_once(const GuestProgram &p, const PsxGameDispatchUnit *unit) {
    std::memset(memory_get_ram_ptr(), 0, memory_get_ram_bytes());
    std::memset(cpu.gpr, 0, sizeof cpu.gpr);
    load(p, unit);
    run(p);
    Snapshot s;
    std::memcpy(s.gpr, cpu.gpr, sizeof s.gpr);
    s.hi = cpu.hi;
    s.lo = cpu.lo;
    s.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    return s;
  }
};

TEST_P(CompareTest, TranslatedAgreesWithInterpreted) {
  const CompareCase &c = GetParam();
  GuestProgram p = guest_program(c.program);
  Snapshot translated = run_once(p, c.unit());
  Snapshot interpreted = run_once(p, nullptr);
  for (int r = 0; r < 32; r++) EXPECT_EQ(translated.gpr[r], interpreted.gpr[r]) << "r" << r;
  EXPECT_EQ(translated.hi, interpreted.hi);
  EXPECT_EQ(translated.lo, interpreted.lo);
  ASSERT_EQ(translated.ram.size(), interpreted.ram.size());
  if (std::string(c.program) == "cg_isa") {
    // The one difference by design: RFE in translated code clears SR bits 5-4, the
    // interpreter keeps them as the R3000 does (isa.S's result word 100).
    const size_t at = (p.symbol("results") & 0x1FFFFFFF) + 4 * 100;
    uint32_t t, i;
    std::memcpy(&t, &translated.ram[at], 4);
    std::memcpy(&i, &interpreted.ram[at], 4);
    EXPECT_EQ(i, t | 0x30u);
    std::memcpy(&interpreted.ram[at], &t, 4);
  }
  for (size_t i = 0; i < translated.ram.size(); i += 4)
    if (std::memcmp(&translated.ram[i], &interpreted.ram[i], 4) != 0) {
      ADD_FAILURE() << "RAM differs first at 0x" << std::hex << i;
      break;
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, CompareTest,
                         ::testing::Values(CompareCase{"cg_isa", cg_isa_game_dispatch_unit},
                                           CompareCase{"cg_isa", cg_isa_hot_game_dispatch_unit, "cg_isa_hot"},
                                           CompareCase{"cg_calls", cg_calls_game_dispatch_unit},
                                           CompareCase{"cg_loop", cg_loop_game_dispatch_unit},
                                           CompareCase{"cg_timing", cg_timing_game_dispatch_unit},
                                           CompareCase{"cg_long", cg_long_game_dispatch_unit}),
                         [](const ::testing::TestParamInfo<CompareCase> &i) {
                           return std::string(i.param.name ? i.param.name : i.param.program);
                         });
