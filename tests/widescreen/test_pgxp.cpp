// Precise geometry's shadows: address mapping and mirrors, the generation stamp and its
// wrap, the CPU instructions' rules on encoded MIPS words, the accept windows of the
// vertex query (the 0.6-pixel depth-only case), MVMVA in CPU mode, the session switch
// matrix, nested checkpoint rollback, and the reports the CPU leaves out where they would
// change nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "psx_cpu.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/gte_state.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/snap_io.h"
#include "runtime/widescreen/pgxp.h"

namespace {

uint32_t r_type(uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa, uint32_t fn) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | fn;
}
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
uint32_t mfc2(uint32_t rt, uint32_t rd) { return 0x12u << 26 | 0u << 21 | rt << 16 | rd << 11; }

constexpr int32_t kFix = 65536;

struct Shadow {
  int live = 0;
  uint32_t value = 0, flags = 0, z = 0;
  int32_t x = 0, y = 0;
};

Shadow reg(uint32_t r) {
  Shadow s;
  EXPECT_EQ(pgxp_debug_shadow(1, r, &s.live, &s.value, &s.flags, &s.x, &s.y, &s.z), 1);
  return s;
}

Shadow word(uint32_t a) {
  Shadow s;
  EXPECT_EQ(pgxp_debug_shadow(0, a, &s.live, &s.value, &s.flags, &s.x, &s.y, &s.z), 1);
  return s;
}

class Pgxp : public ::testing::Test {
 protected:
  void SetUp() override {
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
    pgxp_set_preserve_projection(0);
    pgxp_invalidate_all();
  }
  void TearDown() override {
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
  }
  // Register r holds the vertex (x, y) (in pixels, 16.16 precise) with depth z, as MFC2
  // of SXY2 after a perspective transform leaves it.
  uint32_t vertex_in(uint32_t r, double x, double y, uint16_t z = 1000) {
    const int32_t x16 = (int32_t)(x * kFix), y16 = (int32_t)(y * kFix);
    const uint32_t sxy = (uint32_t)(uint16_t)(x16 >> 16) | (uint32_t)(y16 >> 16) << 16;
    pgxp_gte_push_sxy(x16, y16, z, sxy);
    psx_pgxp_cop2(mfc2(r, 14), sxy, 0);
    return sxy;
  }
};

// A RAM word, its KSEG0/KSEG1 and 2 MiB mirrors, and the scratchpad in every segment
// reach the same shadow; an I/O address has none.
TEST_F(Pgxp, AddressesAndTheirMirrorsShareOneShadow) {
  const uint32_t ram[] = {0x00001230, 0x80001230, 0xA0001230, 0x00201230, 0x80601230};
  for (uint32_t a : ram) EXPECT_EQ(pgxp_ptr(a), pgxp_ptr(0x00001230)) << std::hex << a;
  const uint32_t scratch[] = {0x1F800010, 0x9F800010, 0xBF800010};
  for (uint32_t a : scratch) EXPECT_EQ(pgxp_ptr(a), pgxp_ptr(0x1F800010)) << std::hex << a;
  EXPECT_NE(pgxp_ptr(0x1F800010), pgxp_ptr(0x00000010));
  EXPECT_NE(pgxp_ptr(0x00800010), pgxp_ptr(0x00000010)) << "the mod arena has shadows of its own";
  EXPECT_NE(pgxp_ptr(0x1F000010), nullptr);
  EXPECT_EQ(pgxp_ptr(0x1F801070), nullptr);
  EXPECT_EQ(pgxp_ptr(0x1FC00000), nullptr);
}

// An invalidation leaves every shadow stale without touching it; the generation's wrap
// clears the tables and starts again at 1.
TEST_F(Pgxp, InvalidationAndGenerationWrap) {
  vertex_in(8, 10.25, 20.5);
  psx_pgxp_store(i_type(0x2B, 29, 8, 0x10), 0x801FFF10, reg(8).value);
  EXPECT_EQ(word(0x801FFF10).live, 1);
  pgxp_invalidate_all();
  EXPECT_EQ(word(0x801FFF10).live, 0);
  EXPECT_EQ(reg(8).live, 0);

  vertex_in(8, 10.25, 20.5);
  pgxp_test_set_generation(0xFFFFFFFFu);
  vertex_in(9, 30.75, 40.5);
  EXPECT_EQ(reg(9).live, 1);
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_test_generation(), 1u);
  const Shadow s = reg(9);
  EXPECT_EQ(s.flags, 0u) << "cleared, not just stale";
  EXPECT_EQ(s.x, 0);
}

// Every failed precise-word lookup lands in the miss ring with its reason; a followed
// store lands in the store ring with the shadow it left.
TEST_F(Pgxp, MissAndStoreRingsRecordWhatTheEngineSaw) {
  const uint64_t misses = pgxp_miss_total();
  const PgxpStoreRecord *ring = nullptr;
  uint32_t capacity = 0;
  const uint64_t stores = pgxp_store_ring(&ring, &capacity);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(capacity, 262144u);
  const uint32_t sxy = vertex_in(8, 10.25, 20.5, 0);
  psx_pgxp_store(i_type(0x2B, 29, 8, 0x10), 0x801FFF10, sxy);
  ASSERT_EQ(pgxp_store_ring(nullptr, nullptr), stores + 1);
  const PgxpStoreRecord &st = ring[stores % capacity];
  EXPECT_EQ(st.address, 0x801FFF10u);
  EXPECT_EQ(st.value, sxy);
  EXPECT_EQ(st.op, 0x2B);
  EXPECT_EQ(st.reg, 8);
  EXPECT_EQ(st.src_live, 1);
  EXPECT_EQ(st.dst_flags & 3, 3);
  EXPECT_EQ(st.x16, (int32_t)(10.25 * 65536));

  int32_t x = 0, y = 0;
  uint16_t z = 0;
  // Untracked (nothing stored there), mismatch (another word), no depth (stored without one).
  EXPECT_EQ(pgxp_load_precise_word(0x801FFF20, 0x12345678, &x, &y, &z), 0);
  EXPECT_EQ(pgxp_load_precise_word(0x801FFF10, sxy ^ 1, &x, &y, &z), 0);
  EXPECT_EQ(pgxp_load_precise_word(0x801FFF10, sxy, &x, &y, &z), 0);
  ASSERT_EQ(pgxp_miss_total(), misses + 3);
  const uint8_t reasons[] = {1, 2, 4};
  for (uint64_t i = 0; i < 3; i++) {
    PgxpMissRecord r;
    ASSERT_TRUE(pgxp_miss_get(misses + i, &r));
    EXPECT_EQ(r.seq, misses + i);
    EXPECT_EQ(r.reason, reasons[i]) << i;
    EXPECT_EQ(r.packet, 0xFFFFFFFFu) << "no packet is being drawn";
  }
  PgxpMissRecord last;
  ASSERT_TRUE(pgxp_miss_get(misses + 2, &last));
  EXPECT_EQ(last.address, 0x801FFF10u);
  EXPECT_EQ(last.shadow, sxy);
  EXPECT_EQ(last.live, 1);
  EXPECT_FALSE(pgxp_miss_get(misses + 3, &last));
}

// Suppression defers an invalidation to the outermost end, which advances once.
TEST_F(Pgxp, SuppressionDefersInvalidation) {
  const uint32_t gen = pgxp_test_generation();
  pgxp_suppress_begin();
  pgxp_suppress_begin();
  EXPECT_EQ(pgxp_active(), 0);
  pgxp_invalidate_all();
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_test_generation(), gen);
  EXPECT_EQ(pgxp_suppress_end(), 1);
  EXPECT_EQ(pgxp_suppress_end(), 1) << "the outermost end answers the active state";
  EXPECT_EQ(pgxp_test_generation(), gen + 1);
  EXPECT_EQ(pgxp_suppress_end(), 0) << "unbalanced ends are ignored";
}

struct InsnCase {
  const char *name;
  bool cpu_mode;
  // Runs the instruction(s) on register 8 holding vertex (100.25, 50.5) and answers the
  // destination register.
  uint32_t (*run)(uint32_t sxy);
  uint32_t flags;   // expected X/Y flags of the destination (low two bits)
  double x, y;      // expected precise halves where valid
};

const InsnCase kInsns[] = {
    {"ORI 0x8000 keeps x, moved by the 16-bit change", false,
     [](uint32_t v) {
       psx_pgxp_alu(i_type(0x0D, 8, 9, 0x8000), v | 0x8000, v, 0);
       return 9u;
     },
     3, 100.25 - 32768.0, 50.5},
    {"ORI 0x0400 changes the coordinate: x gone", false,
     [](uint32_t v) {
       psx_pgxp_alu(i_type(0x0D, 8, 9, 0x0400), v | 0x0400, v, 0);
       return 9u;
     },
     2, 0, 50.5},
    {"LUI then ORI is exact", false,
     [](uint32_t) {
       psx_pgxp_alu(i_type(0x0F, 0, 10, 0x0030), 0x00300000, 0, 0);
       psx_pgxp_alu(i_type(0x0D, 10, 10, 0x0014), 0x00300014, 0x00300000, 0);
       return 10u;
     },
     3, 20.0, 48.0},
    {"ADDU of two coordinates without CPU mode: cleared", false,
     [](uint32_t v) {
       psx_pgxp_alu(r_type(8, 8, 9, 0, 0x21), v + v, v, v);
       return 9u;
     },
     0, 0, 0},
    {"ADDU with register 0 copies", false,
     [](uint32_t v) {
       psx_pgxp_alu(r_type(8, 0, 9, 0, 0x21), v, v, 0);
       return 9u;
     },
     3, 100.25, 50.5},
    {"ADDU of register 0 and a coordinate copies", false,
     [](uint32_t v) {
       psx_pgxp_alu(r_type(0, 8, 9, 0, 0x21), v, 0, v);
       return 9u;
     },
     3, 100.25, 50.5},
    {"SUBU of register 0 copies", false,
     [](uint32_t v) {
       psx_pgxp_alu(r_type(8, 0, 9, 0, 0x23), v, v, 0);
       return 9u;
     },
     3, 100.25, 50.5},
    {"SUBU from register 0 negates: cleared", false,
     [](uint32_t v) {
       psx_pgxp_alu(r_type(0, 8, 9, 0, 0x23), 0u - v, 0, v);
       return 9u;
     },
     0, 0, 0},
    {"SLTIU without CPU mode: cleared", false,
     [](uint32_t v) {
       psx_pgxp_alu(i_type(0x0B, 8, 9, 5), 0, v, 0);
       return 9u;
     },
     0, 0, 0},
    {"AND with an all-ones mask without CPU mode keeps both halves", false,
     [](uint32_t v) {
       psx_pgxp_alu(r_type(8, 10, 9, 0, 0x24), v, v, 0xFFFFFFFFu);
       return 9u;
     },
     3, 100.25, 50.5},
    {"ADDIU 5 without CPU mode: cleared", false,
     [](uint32_t v) {
       psx_pgxp_alu(i_type(0x09, 8, 9, 5), v + 5, v, 0);
       return 9u;
     },
     0, 0, 0},
    {"SLT without CPU mode: cleared", false,
     [](uint32_t v) {
       psx_pgxp_alu(r_type(8, 8, 9, 0, 0x2A), 0, v, v);
       return 9u;
     },
     0, 0, 0},
    {"CPU mode: ADDIU 0x10 on low half 0xFFF8 carries: cleared", true,
     [](uint32_t) {
       const uint32_t v = 0x0032FFF8;
       pgxp_gte_push_sxy(-8 * kFix + 0x4000, 50 * kFix, 1000, v);
       psx_pgxp_cop2(mfc2(8, 14), v, 0);
       psx_pgxp_alu(i_type(0x09, 8, 9, 0x10), v + 0x10, v, 0);
       return 9u;
     },
     0, 0, 0},
    {"CPU mode: ADDIU 5 moves x", true,
     [](uint32_t v) {
       psx_pgxp_alu(i_type(0x09, 8, 9, 5), v + 5, v, 0);
       return 9u;
     },
     3, 105.25, 50.5},
    {"CPU mode: SLL 16 moves x into y", true,
     [](uint32_t v) {
       psx_pgxp_alu(r_type(0, 8, 9, 16, 0x00), v << 16, v, 16);
       return 9u;
     },
     3, 0, 100.25},
    {"ANDI 0 of a register without a shadow: both zero halves known", false,
     [](uint32_t) {
       psx_pgxp_alu(i_type(0x0C, 12, 9, 0), 0, 0x00341234, 0);
       return 9u;
     },
     3, 0, 0},
    {"ANDI 0xFF of a register without a shadow: the zero high half known", false,
     [](uint32_t) {
       psx_pgxp_alu(i_type(0x0C, 12, 9, 0xFF), 0x34, 0x00341234, 0);
       return 9u;
     },
     2, 0, 0},
    {"LH of the high half takes y as x", false,
     [](uint32_t v) {
       psx_pgxp_store(i_type(0x2B, 29, 8, 0), 0x80100000, v);
       psx_pgxp_load(i_type(0x21, 29, 9, 2), 0x80100002, (uint32_t)(int32_t)(int16_t)(v >> 16));
       return 9u;
     },
     3, 50.5, 0},
    {"SB over the low half: LW keeps only the high half", false,
     [](uint32_t v) {
       psx_pgxp_store(i_type(0x2B, 29, 8, 0), 0x80100000, v);
       psx_pgxp_store(i_type(0x28, 29, 0, 0), 0x80100000, 0);
       psx_pgxp_load(i_type(0x23, 29, 9, 0), 0x80100000, v & 0xFFFFFF00u);
       return 9u;
     },
     2, 0, 50.5},
    {"SW then LW of the same word keeps the vertex", false,
     [](uint32_t v) {
       psx_pgxp_store(i_type(0x2B, 29, 8, 0), 0x80100000, v);
       psx_pgxp_load(i_type(0x23, 29, 9, 0), 0x80100000, v);
       return 9u;
     },
     3, 100.25, 50.5},
};

TEST_F(Pgxp, InstructionRules) {
  for (const InsnCase &c : kInsns) {
    SCOPED_TRACE(c.name);
    pgxp_invalidate_all();
    pgxp_set_cpu_mode(c.cpu_mode);
    const uint32_t sxy = vertex_in(8, 100.25, 50.5);
    const Shadow s = reg(c.run(sxy));
    EXPECT_EQ(s.live, 1);
    EXPECT_EQ(s.flags & 3, c.flags);
    if (c.flags & 1) {
      EXPECT_DOUBLE_EQ(s.x / 65536.0, c.x);
    }
    if (c.flags & 2) {
      EXPECT_DOUBLE_EQ(s.y / 65536.0, c.y);
    }
  }
}

// The reports a CPU leaves out (psx_pgxp_*_report, by the summary of where data may be)
// are those that would change no shadow: a random program of computations, loads and
// stores over a few registers and words, with vertices moved in from the GTE and CPU mode
// switched on and off, leaves every register's and word's shadow (and CPU mode's numbers)
// as the same program reporting every instruction does; but for a word stored without
// data, which may stay as old as it was, and the halves of a word's number that its
// shadow holds no data for (no rule tells those apart), unless a debug client reads the
// store ring (every store then reports).
TEST_F(Pgxp, QuietReportsLeaveTheShadowsAsEveryReportDoes) {
  pgxp_install();  // the GPU's wishes (none yet) switch tracking off
  gte_geometry_correction_set(1);
  pgxp_set_enabled(1);
  struct Restore {
    ~Restore() {
      pgxp_set_trace_sources(nullptr, nullptr);
      gte_geometry_correction_set(0);
    }
  } restore;
  ASSERT_EQ(pgxp_test_active(), 1);
  struct Seen {
    int live, scalar;
    uint32_t flags, z, value;
    int32_t x, y, number;
    double precise;
    bool operator==(const Seen &) const = default;
  };
  bool strict = true;  // a word's age counts
  const auto seen = [&strict](int space, uint32_t key) {
    Seen v{};
    pgxp_debug_shadow(space, key, &v.live, &v.value, &v.flags, &v.x, &v.y, &v.z);
    // What no rule reads: a stale shadow, the number of one without data, the halves and
    // depth it holds none for.
    if (!v.live) v.flags = 0;
    if (!v.flags) v.value = 0;
    if (!(v.flags & PGXP_X_VALID)) v.x = 0;
    if (!(v.flags & PGXP_Y_VALID)) v.y = 0;
    if (!(v.flags & PGXP_Z_VALID)) v.z = 0;
    if (space == 0 && !strict) {
      if (!v.flags) v.live = 0;
      v.value &= (v.flags & PGXP_X_VALID ? 0xFFFFu : 0) | (v.flags & PGXP_Y_VALID ? 0xFFFF0000u : 0);
    }
    if (space == 1) v.scalar = pgxp_test_gpr_scalar(key, &v.precise, &v.number);
    return v;
  };
  constexpr uint32_t kBase = 0x1000, kWords = 8, kSteps = 20000;
  const auto run = [&](bool every) {
    pgxp_invalidate_all();
    pgxp_set_cpu_mode(0);
    std::mt19937 rng(117);
    const auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    const uint32_t values[] = {0, 1, 0x10, 0xFFFF, 0x10000, 0x7FFF8000, 0x12340000, 0xFFFFFFFF, 0x00050003};
    const auto value = [&]() { return pick(3) ? values[pick(9)] : (uint32_t)rng(); };
    CPUState cpu{};
    uint32_t mem[kWords];
    for (uint32_t &m : mem) m = value();
    for (uint32_t r = 1; r < 8; r++) cpu.gpr[r] = value();
    std::vector<Seen> out;
    for (uint32_t step = 0; step < kSteps; step++) {
      if (step % 4000 == 2000) pgxp_set_cpu_mode(!pgxp_cpu_mode());
      const uint32_t rs = pick(8), rt = pick(8), rd = pick(8), k = pick(kWords), kind = pick(24);
      uint32_t *r = cpu.gpr;
      if (kind == 0) {  // a vertex from the GTE
        if (rt) r[rt] = vertex_in(rt, pick(640) / 4.0 - 20, pick(480) / 4.0 - 20, (uint16_t)pick(3));
      } else if (kind <= 13) {  // computations
        static const uint32_t special[] = {0x21, 0x23, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B,
                                           0x00, 0x02, 0x03, 0x04, 0x06, 0x07, 0x10, 0x11, 0x12, 0x13};
        static const uint32_t immediate[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
        static const uint32_t imms[] = {0, 1, 0x10, 0xFFFF, 0x8000, 0xFF00, 0x1234};
        static const uint32_t amounts[] = {0, 1, 16, 24};
        uint32_t word, result = 0, dest;
        const uint32_t a = r[rs], b = r[rt];
        if (pick(2)) {
          const uint32_t fn = special[pick(18)], sa = amounts[pick(4)];
          word = r_type(rs, rt, rd, sa, fn);
          const uint32_t by = fn & 4 ? a & 31 : sa;
          switch (fn) {
            case 0x21: result = a + b; break;
            case 0x23: result = a - b; break;
            case 0x24: result = a & b; break;
            case 0x25: result = a | b; break;
            case 0x26: result = a ^ b; break;
            case 0x27: result = ~(a | b); break;
            case 0x2A: result = (int32_t)a < (int32_t)b; break;
            case 0x2B: result = a < b; break;
            case 0x00: case 0x04: result = b << by; break;
            case 0x02: case 0x06: result = b >> by; break;
            case 0x03: case 0x07: result = (uint32_t)((int32_t)b >> by); break;
            case 0x10: result = cpu.hi; break;
            case 0x12: result = cpu.lo; break;
            default: result = a; break;  // MTHI, MTLO
          }
          dest = fn == 0x11 ? 32 : fn == 0x13 ? 33 : rd;
        } else {
          const uint32_t op = immediate[pick(7)], imm = imms[pick(7)];
          word = i_type(op, rs, rt, imm);
          const uint32_t simm = (uint32_t)(int32_t)(int16_t)imm;
          switch (op) {
            case 0x09: result = a + simm; break;
            case 0x0A: result = (int32_t)a < (int32_t)simm; break;
            case 0x0B: result = a < simm; break;
            case 0x0C: result = a & imm; break;
            case 0x0D: result = a | imm; break;
            case 0x0E: result = a ^ imm; break;
            default: result = imm << 16; break;
          }
          dest = rt;
        }
        if (every) psx_geometry_alu_insn(&cpu, word);
        else psx_pgxp_alu_report(&cpu, word);
        if (dest == 32) cpu.hi = result;
        else if (dest == 33) cpu.lo = result;
        else if (dest) r[dest] = result;
      } else {  // loads and stores
        static const uint32_t ops[] = {0x23, 0x21, 0x25, 0x20, 0x24, 0x2B, 0x29, 0x28};
        const uint32_t op = ops[pick(8)];
        const uint32_t width = op == 0x23 || op == 0x2B ? 4 : op == 0x21 || op == 0x25 || op == 0x29 ? 2 : 1;
        const uint32_t address = kBase + 4 * k + (width == 4 ? 0 : width == 2 ? 2 * pick(2) : pick(4));
        const uint32_t word = i_type(op, 0, rt, address), shift = (address & 3) * 8;
        uint32_t &m = mem[k];
        if (op >= 0x28) {
          const uint32_t keep = width == 4 ? 0 : ~(((1u << (8 * width)) - 1) << shift);
          m = (m & keep) | ((r[rt] << shift) & ~keep);
          if (every) psx_geometry_store_insn(&cpu, word, address);
          else psx_pgxp_store_report(&cpu, word, address);
        } else {
          const uint32_t raw = m >> shift;
          const uint32_t v = op == 0x23 ? m
                             : op == 0x21 ? (uint32_t)(int32_t)(int16_t)raw
                             : op == 0x25 ? raw & 0xFFFF
                             : op == 0x20 ? (uint32_t)(int32_t)(int8_t)raw
                                          : raw & 0xFF;
          if (rt) r[rt] = v;
          if (every) psx_geometry_load_insn(&cpu, word, address);
          else psx_pgxp_load_report(&cpu, word, address);
        }
      }
      for (uint32_t reg = 0; reg < 34; reg++) out.push_back(seen(1, reg));
      for (uint32_t w = 0; w < kWords; w++) out.push_back(seen(0, kBase + 4 * w));
    }
    return out;
  };
  const uint32_t trace_pc = 0x80010000u, trace_frame = 1;
  for (int traced = 0; traced < 2; traced++) {
    SCOPED_TRACE(traced ? "stores traced" : "stores not traced");
    strict = traced;
    pgxp_set_trace_sources(traced ? &trace_pc : nullptr, traced ? &trace_frame : nullptr);
    const std::vector<Seen> every = run(true), quiet = run(false);
    ASSERT_EQ(every.size(), quiet.size());
    size_t data = 0;
    for (size_t i = 0; i < every.size(); i++) {
      data += every[i].flags != 0;
      ASSERT_TRUE(every[i] == quiet[i]) << "step " << i / 42 << ", " << (i % 42 < 34 ? "register " : "word ")
                                        << (i % 42 < 34 ? i % 42 : i % 42 - 34);
    }
    EXPECT_GT(data, every.size() / 10) << "the program should keep data in its shadows";
  }
}

// CPU mode: MULT of a precise coordinate gives LO a precise number, which MFLO and SW
// hand on to memory; a divide by a register whose precise value is 0 leaves LO without one.
TEST_F(Pgxp, MultiplyAndDivideScalars) {
  pgxp_set_cpu_mode(1);
  vertex_in(8, 100.25, 0);  // x 100.25 in a 16-bit register
  psx_pgxp_alu(i_type(0x09, 0, 9, 3), 3, 0, 0);
  psx_pgxp_muldiv(r_type(8, 9, 0, 0, 0x18), 0, 300, 100, 3);
  psx_pgxp_alu(r_type(0, 0, 10, 0, 0x12), 300, 0, 0);
  psx_pgxp_store(i_type(0x2B, 29, 10, 0), 0x80100100, 300);
  EXPECT_EQ(word(0x80100100).flags & 3, 3u);
  EXPECT_DOUBLE_EQ(word(0x80100100).x / 65536.0, 300.75);

  psx_pgxp_alu(i_type(0x09, 0, 11, 0), 0, 0, 0);
  psx_pgxp_muldiv(r_type(8, 11, 0, 0, 0x1A), 0, 0, 100, 0);
  psx_pgxp_alu(r_type(0, 0, 10, 0, 0x12), 0, 0, 0);
  psx_pgxp_store(i_type(0x2B, 29, 10, 0), 0x80100100, 0);
  EXPECT_EQ(word(0x80100100).flags, 0u) << "no precise quotient";
}

// The vertex query: an accepted vertex, a rewritten word with the same value, extra bits
// in 11..15, the distance measured from the integer (a loose half's from its interval),
// the depth-only case and a negative tolerance.
TEST_F(Pgxp, PreciseVertexAcceptWindows) {
  const uint32_t a = 0x80100040;
  auto seed = [&](double x, double y, uint16_t z) {
    const uint32_t sxy = vertex_in(8, x, y, z);
    psx_pgxp_store(i_type(0x2B, 29, 8, 0), a, sxy);
    return sxy;
  };
  int32_t x16, y16;
  uint16_t z;
  uint32_t v = seed(100.25, 50.5, 900);
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 2);
  EXPECT_EQ(x16, (int32_t)(100.25 * kFix));
  EXPECT_EQ(z, 900);
  psx_pgxp_store(i_type(0x2B, 29, 8, 0), a, v);  // the same value again
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 2);
  EXPECT_EQ(pgxp_get_precise_vertex(a, v + 1, 101, 50, &x16, &y16, &z), 0) << "another value";

  // Bits 11..15 set on x (0x0800 | 100): drawn at 11-bit 100 - 2048 ... the GPU reads -1948.
  const uint32_t flagged = v | 0x0800;
  psx_pgxp_alu(i_type(0x0D, 8, 9, 0x0800), flagged, v, 0);
  psx_pgxp_store(i_type(0x2B, 29, 9, 0), a, flagged);
  const int32_t gx = (int32_t)(flagged << 21) >> 21;
  ASSERT_EQ(pgxp_get_precise_vertex(a, flagged, gx, 50, &x16, &y16, &z), 2);
  EXPECT_EQ(x16, (int32_t)((gx + 0.25) * kFix));

  // 0.6 pixel right of its integer is more than the tolerance of 0.5: the integer
  // position, but the depth kept.
  v = seed(100.6, 50.0, 700);
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 0);
  EXPECT_EQ(x16, 100 * kFix);
  EXPECT_EQ(z, 700);
  pgxp_set_tolerance(0.75f);
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 2);
  pgxp_set_tolerance(0.5f);

  // Preserve projection lets a drawable half lie within (-4, +5) pixels of its integer;
  // 1.6 pixels is more than the tolerance: the integer position, but the depth kept.
  pgxp_set_preserve_projection(1);
  v = 50u << 16 | 100u;
  pgxp_gte_push_sxy((int32_t)(101.6 * kFix), 50 * kFix, 700, v);
  psx_pgxp_cop2(mfc2(8, 14), v, 0);
  psx_pgxp_store(i_type(0x2B, 29, 8, 0), a, v);
  PGXPStats before{}, after{};
  pgxp_get_stats(&before);
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 0);
  EXPECT_EQ(x16, 100 * kFix);
  EXPECT_EQ(z, 700) << "the depth is kept";
  pgxp_get_stats(&after);
  EXPECT_EQ(after.depth_only, before.depth_only + 1);
  EXPECT_EQ(after.tolerance_reject, before.tolerance_reject + 1);
  pgxp_set_tolerance(-1.0f);
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 2) << "no distance test";
  pgxp_set_preserve_projection(0);
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 0) << "its floor is not the integer";
  EXPECT_EQ(pgxp_probe_precise_vertex(a, v, 100, 50), 0) << "the probe answers alike";
  pgxp_set_preserve_projection(1);
  pgxp_set_tolerance(0.5f);
  EXPECT_EQ(pgxp_probe_precise_vertex(a, v, 100, 50), 0);
  pgxp_set_tolerance(1.5f);
  EXPECT_EQ(pgxp_probe_precise_vertex(a, v, 100, 50), 0);
  pgxp_set_tolerance(1.75f);
  EXPECT_EQ(pgxp_probe_precise_vertex(a, v, 100, 50), 2);
  pgxp_set_tolerance(0.5f);
}

// A loose half (its integer only bounds it) is measured from the interval [i, i + 1]:
// 1.5 pixels right of i lies 0.5 from it and passes the tolerance of 0.5.
TEST_F(Pgxp, LooseHalfDistanceFromItsInterval) {
  const uint32_t a = 0x80100080;
  PGXPWordShadow r{};
  ASSERT_EQ(pgxp_capture_word_shadow(a, 0, &r), 1);
  const uint32_t v = 50u << 16 | 100u;
  pgxp_checkpoint_begin();
  r.value = v, r.valid = 1, r.x = 100 * kFix + 0x18000, r.y = 50 * kFix, r.z = 0;
  r.flags = PGXP_X_VALID | PGXP_Y_VALID | PGXP_X_LOOSE;
  ASSERT_EQ(pgxp_restore_word_shadow(a, v, &r), 1);
  int32_t x16, y16;
  uint16_t z;
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 2);
  EXPECT_EQ(x16, 100 * kFix + 0x18000);
  pgxp_set_tolerance(0.4f);
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 0);
  pgxp_set_tolerance(0.5f);
  pgxp_checkpoint_rollback();
  EXPECT_EQ(pgxp_get_precise_vertex(a, v, 100, 50, &x16, &y16, &z), 0) << "the rollback undid the restore";
}

// Full-precision projection: refused when H >= 2 x SZ3 (the GTE's own result stands);
// accepted within the (-4, +5) pixel window of a drawable half.
TEST_F(Pgxp, PreserveProjectionWindow) {
  int32_t x = 0, y = 0;
  EXPECT_EQ(pgxp_project_precise(50 << 12, 20 << 12, 100 << 12, 12, 50, 20, 100, 200, 0, 0, 1, 1, &x, &y), 0);
  ASSERT_EQ(pgxp_project_precise(50 << 12, 20 << 12, 400 << 12, 12, 50, 20, 400, 300, 160 << 16, 120 << 16, 1, 1, &x,
                                 &y),
            1);
  EXPECT_EQ(x, (int32_t)((160 + 50 * 300.0 / 400) * kFix));
  pgxp_set_preserve_projection(1);
  EXPECT_EQ(pgxp_ppp_accept(x + 3 * kFix, y, (uint32_t)(y >> 16) << 16 | (uint32_t)(x >> 16)), 1);
  EXPECT_EQ(pgxp_ppp_accept(x + 6 * kFix, y, (uint32_t)(y >> 16) << 16 | (uint32_t)(x >> 16)), 0);
  pgxp_set_preserve_projection(0);
  EXPECT_EQ(pgxp_ppp_accept(x + 1 * kFix, y, (uint32_t)(y >> 16) << 16 | (uint32_t)(x >> 16)), 0);
}

// MVMVA in CPU mode: a precise vector component gives MAC1 and IR1 precise scalars.
TEST_F(Pgxp, MvmvaCarriesPreciseInputs) {
  pgxp_set_cpu_mode(1);
  // IR1 holds 100.25 through a register's 16-bit shadow; the rotation matrix is 1.0 on
  // the diagonal (integers), no translation.
  vertex_in(8, 100.25, 0);
  psx_pgxp_cop2(0x12u << 26 | 4u << 21 | 8u << 16 | 9u << 11, 100, 0);  // MTC2 $8 -> IR1
  GteMvmvaRecord m{};
  m.mx = 0, m.v = 3, m.cv = 3, m.shift = 12;
  m.matrix[0] = m.matrix[4] = m.matrix[8] = 4096;
  m.vector[0] = 100;
  m.mac[0] = 100, m.ir[0] = 100;
  pgxp_gte_mvmva(&m);
  double p = 0;
  ASSERT_EQ(pgxp_debug_gte_scalar(25, &p), 1);
  EXPECT_DOUBLE_EQ(p, 100.25);
  ASSERT_EQ(pgxp_debug_gte_scalar(9, &p), 1);
  EXPECT_DOUBLE_EQ(p, 100.25);
  ASSERT_EQ(pgxp_debug_gte_scalar(26, &p), 1);
  EXPECT_EQ(p, 0.0) << "row 2 does not use x";
  m.flag = 1u << 30;  // MAC1 overflowed: no precise MAC1
  pgxp_gte_mvmva(&m);
  EXPECT_EQ(pgxp_debug_gte_scalar(25, &p), 0);
  pgxp_set_cpu_mode(0);
  pgxp_gte_mvmva(&m);
  EXPECT_EQ(pgxp_debug_gte_scalar(25, &p), 0);
}

// NCLIP on precise vertices: three points that the integers make collinear wind
// clockwise at sub-pixel precision; with precise culling the GTE's MAC0 says so, without
// it the integer result stands and the disagreement is only counted. A vertex further
// from its integer than the tolerance leaves the integer result.
TEST_F(Pgxp, PreciseNclipCorrectsCulling) {
  pgxp_install();  // the GPU's wishes (none yet) switch tracking off
  gte_geometry_correction_set(1);
  pgxp_set_enabled(1);
  PSXVarn::GTE::GTEState s{};
  const double pts[3][2] = {{10.0, 10.0}, {20.4, 10.0}, {30.0, 10.45}};
  for (int k = 0; k < 3; k++) {
    const int32_t x16 = (int32_t)(pts[k][0] * kFix), y16 = (int32_t)(pts[k][1] * kFix);
    s.SXY[k] = (uint32_t)(uint16_t)(x16 >> 16) | (uint32_t)(y16 >> 16) << 16;
    pgxp_gte_push_sxy(x16, y16, 1000, s.SXY[k]);
  }
  int64_t v = 0;
  ASSERT_EQ(pgxp_gte_nclip_precise(s.SXY[0], s.SXY[1], s.SXY[2], &v), 1);
  EXPECT_GT(v, 0);
  PGXPStats before{}, after{};
  pgxp_get_stats(&before);
  pgxp_set_culling(0);
  EXPECT_EQ(gte_precision_nclip(s, 0), 0) << "integers collinear: 0";
  pgxp_set_culling(1);
  EXPECT_EQ(gte_precision_nclip(s, 0), 5) << "the precise winding in whole units: 0.45 x 10.4";
  pgxp_get_stats(&after);
  EXPECT_EQ(after.nclip_disagree, before.nclip_disagree + 2);
  EXPECT_EQ(after.nclip_corrected, before.nclip_corrected + 1);
  pgxp_set_tolerance(0.25f);
  EXPECT_EQ(pgxp_gte_nclip_precise(s.SXY[0], s.SXY[1], s.SXY[2], &v), 0) << "0.45 from its integer";
  EXPECT_EQ(gte_precision_nclip(s, 0), 0);
  pgxp_set_tolerance(0.5f);
  pgxp_set_culling(0);
  gte_geometry_correction_set(0);
}

// Two nested checkpoints and two rollbacks: the inner changes nothing; the outer restores
// every shadow changed inside either level. A wrap inside one leaves everything stale.
TEST_F(Pgxp, NestedCheckpointRollback) {
  const uint32_t a = 0x80100080, b = 0x1F800020;
  const uint32_t v = vertex_in(8, 10.25, 20.5);
  psx_pgxp_store(i_type(0x2B, 29, 8, 0), a, v);
  pgxp_checkpoint_begin();
  psx_pgxp_store(i_type(0x2B, 29, 0, 0), a, 0);
  pgxp_checkpoint_begin();
  psx_pgxp_store(i_type(0x2B, 29, 8, 0), b, v);
  vertex_in(8, 1.5, 2.5);
  pgxp_checkpoint_rollback();
  EXPECT_EQ(word(a).flags, 0u) << "the inner rollback changes nothing";
  pgxp_checkpoint_rollback();
  EXPECT_EQ(word(a).flags & 3, 3u);
  EXPECT_EQ(word(a).x, (int32_t)(10.25 * kFix));
  EXPECT_EQ(word(b).live, 0);
  EXPECT_EQ(reg(8).x, (int32_t)(10.25 * kFix));

  pgxp_checkpoint_begin();
  pgxp_test_set_generation(0xFFFFFFFFu);
  pgxp_invalidate_all();
  pgxp_checkpoint_rollback();
  EXPECT_EQ(word(a).live, 0);
  EXPECT_EQ(reg(8).live, 0);
}

// RTPS's projection record reaches SXY2's shadow and, stored by SWC2, the word's; a
// FIFO entry and the word answer it for their integers only.
TEST_F(Pgxp, ProjectionRecordOfRtpsTravelsWithSwc2) {
  pgxp_install();
  pgxp_set_enabled(1);
  pgxp_set_projection_tracking(1);
  CPUState cpu;
  psx_cpu_power_on(&cpu);
  const uint32_t regs[][2] = {{0, 0x1000}, {2, 0x1000}, {4, 0x1000}, {24, 160u << 16}, {25, 120u << 16}, {26, 400}};
  for (const auto &r : regs) gte_write_ctrl(&cpu, r[0], r[1]);
  gte_write_data(&cpu, 0, (uint32_t)(uint16_t)100 | (uint32_t)(uint16_t)-30 << 16);
  gte_write_data(&cpu, 1, 400);
  gte_execute(&cpu, 0x01u | 1u << 19);  // RTPS, sf = 1
  const uint32_t sxy = gte_read_data(&cpu, 14);
  float p[4] = {};
  ASSERT_EQ(pgxp_get_gte_projection(2, sxy, p), 1);
  EXPECT_FLOAT_EQ(p[0] / p[2], 260.0f);
  EXPECT_FLOAT_EQ(p[1] / p[2], 90.0f);
  EXPECT_FLOAT_EQ(p[3], 200.0f);
  EXPECT_EQ(pgxp_get_gte_projection(2, sxy + 1, p), 0) << "made for another integer";
  int32_t x16 = 0, y16 = 0;
  ASSERT_EQ(pgxp_get_gte_sxy(2, &x16, &y16), 1);
  EXPECT_EQ(x16 >> 16, 260);
  const uint32_t a = 0x80100100;
  gte_precision_store_word(a, 14);  // SWC2 of SXY2
  float q[4] = {};
  ASSERT_EQ(pgxp_load_projection(a, sxy, q), 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(q[i], p[i]);
  EXPECT_EQ(pgxp_load_projection(a, sxy ^ 0x10000, q), 0);

  // A store that keeps bits 0..10 of both halves but sets flag bits above them keeps the
  // vertex, moved by the same amount.
  const uint32_t flagged = sxy | 0x0800u;
  ASSERT_EQ(pgxp_store_flagged_gte_sxy(a + 4, 14, sxy, flagged), 1);
  EXPECT_EQ(word(a + 4).value, flagged);
  EXPECT_EQ(word(a + 4).x, x16 + 0x0800 * kFix);
  EXPECT_EQ(pgxp_store_flagged_gte_sxy(a + 8, 14, sxy, sxy + 1), 0) << "bit 0 differs";
  EXPECT_EQ(pgxp_store_flagged_gte_sxy(a + 10, 14, sxy, flagged), 0) << "not word-aligned";

  pgxp_set_projection_tracking(0);
  EXPECT_EQ(pgxp_load_projection(a, sxy, q), 0) << "only while projection tracking is on";
}

// A word's shadow captured and put back inside a checkpoint, at its own address or
// relocated (into the mod GPU-DMA arena's words or another RAM word), undone by the
// rollback; refused outside a checkpoint, for another value or another generation.
TEST_F(Pgxp, WordShadowCaptureAndRestore) {
  const uint32_t a = 0x80100140, b = 0x80100180;
  const uint32_t v = vertex_in(8, 10.25, 20.5, 600);
  psx_pgxp_store(i_type(0x2B, 29, 8, 0), a, v);
  PGXPWordShadow r{};
  ASSERT_EQ(pgxp_capture_word_shadow(a | 0x00200000u, v, &r), 1);
  EXPECT_EQ(r.address, a & 0x1FFFFFu) << "the mirror reduced";
  EXPECT_EQ(r.valid, 1u);
  EXPECT_EQ(r.x, (int32_t)(10.25 * kFix));
  EXPECT_EQ(pgxp_capture_word_shadow(a + 2, v, &r), 0);
  EXPECT_EQ(pgxp_capture_word_shadow(0xC0000000u, v, &r), 0);
  PGXPWordShadow other{};
  ASSERT_EQ(pgxp_capture_word_shadow(a, v + 1, &other), 1);
  EXPECT_EQ(other.valid, 0u) << "taken for another integer";
  EXPECT_EQ(pgxp_restore_relocated_word_shadow(b, v, &r), 0) << "no checkpoint";
  pgxp_checkpoint_begin();
  EXPECT_EQ(pgxp_restore_relocated_word_shadow(b, v + 1, &r), 0) << "another value";
  EXPECT_EQ(pgxp_restore_word_shadow(b, v, &r), 0) << "the plain form keeps the address";
  ASSERT_EQ(pgxp_restore_relocated_word_shadow(b, v, &r), 1);
  EXPECT_EQ(word(b).x, (int32_t)(10.25 * kFix));
  EXPECT_EQ(word(b).z, 600u);
  EXPECT_EQ(word(b).live, 1);
  psx_pgxp_store(i_type(0x2B, 29, 0, 0), a, 0);
  ASSERT_EQ(pgxp_restore_word_shadow(a, v, &r), 1);
  EXPECT_EQ(word(a).flags & 3, 3u);
  ASSERT_EQ(pgxp_restore_word_shadow(a, v + 1, &other), 1) << "a record without a shadow empties the word";
  EXPECT_EQ(word(a).live, 0);
  pgxp_checkpoint_rollback();
  EXPECT_EQ(word(b).live, 0) << "the rollback undid the relocation";
  EXPECT_EQ(word(a).x, (int32_t)(10.25 * kFix)) << "and the rest";
  pgxp_invalidate_all();
  pgxp_checkpoint_begin();
  EXPECT_EQ(pgxp_restore_word_shadow(a, v, &r), 0) << "captured in another generation";
  pgxp_checkpoint_rollback();
}

// The mod's request read without taking it; the test hooks write and read a FIFO entry.
TEST_F(Pgxp, ModRequestReadAndFifoTestHooks) {
  pgxp_mod_request(1, 1, 0);
  int cpu = -1, cull = -1;
  EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 1);
  EXPECT_EQ(cpu, 1);
  EXPECT_EQ(cull, 0);
  EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 1) << "still there";
  EXPECT_EQ(pgxp_mod_request_take(nullptr, nullptr), 1);
  EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
  pgxp_test_seed_gte_sxy(1, 0x00320064u, 100 * kFix + 5, 50 * kFix, 0, 1);
  uint32_t value = 0;
  int32_t x16 = 0;
  uint16_t z = 9;
  int live = 0;
  pgxp_test_get_gte_sxy(1, &value, &x16, nullptr, &z, &live);
  EXPECT_EQ(value, 0x00320064u);
  EXPECT_EQ(x16, 100 * kFix + 5);
  EXPECT_EQ(z, 0u);
  EXPECT_EQ(live, 1);
  pgxp_test_seed_gte_sxy(1, 0x00320064u, 0, 0, 0, 0);
  pgxp_test_get_gte_sxy(1, nullptr, nullptr, nullptr, nullptr, &live);
  EXPECT_EQ(live, 0);
  EXPECT_EQ(pgxp_test_active(), pgxp_active());
}

std::vector<uint8_t> shadow_image() {
  std::vector<uint8_t> image(pgxp_snapshot_bytes());
  pgxp_snapshot_write(image.data());
  return image;
}

// A state's image of the shadows: the live register and memory shadows come back live with
// their positions whatever the loading engine held; a word without any precise data and a
// stale one do not travel. A damaged image is refused whole and changes nothing.
TEST_F(Pgxp, LiveShadowsTravelInTheStateImage) {
  const uint32_t a = 0x80100080, b = 0x1F800020, plain = 0x80100090, old = 0x801000A0;
  psx_pgxp_store(i_type(0x2B, 29, 0, 0), old, 7);
  pgxp_invalidate_all();
  const uint32_t v = vertex_in(8, 10.25, 20.5);
  psx_pgxp_store(i_type(0x2B, 29, 8, 0), a, v);
  psx_pgxp_store(i_type(0x2B, 29, 8, 0), b, v);
  psx_pgxp_store(i_type(0x2B, 29, 0, 0), plain, 0);
  const uint32_t w = vertex_in(9, 3.5, 4.75);
  const Shadow want_a = word(a), want_9 = reg(9);
  ASSERT_EQ(want_a.flags & 3, 3u);
  EXPECT_EQ(pgxp_snapshot_in_use(), 1);
  const std::vector<uint8_t> image = shadow_image();

  // The loading engine went on: other shadows, other positions.
  vertex_in(9, 100.5, 1.5);
  psx_pgxp_store(i_type(0x2B, 29, 9, 0), a, reg(9).value);
  psx_pgxp_store(i_type(0x2B, 29, 9, 0), 0x80100100, reg(9).value);
  ASSERT_EQ(pgxp_snapshot_problem(image.data(), (uint32_t)image.size()), nullptr);
  ASSERT_EQ(pgxp_snapshot_read(image.data(), (uint32_t)image.size()), 1);
  const Shadow got_a = word(a), got_b = word(b), got_9 = reg(9);
  EXPECT_EQ(got_a.live, 1);
  EXPECT_EQ(got_a.x, want_a.x);
  EXPECT_EQ(got_a.y, want_a.y);
  EXPECT_EQ(got_a.flags, want_a.flags);
  EXPECT_EQ(got_a.value, v);
  EXPECT_EQ(got_b.live, 1) << "the scratchpad's shadows too";
  EXPECT_EQ(got_9.live, 1);
  EXPECT_EQ(got_9.x, want_9.x);
  EXPECT_EQ(got_9.value, w);
  EXPECT_EQ(word(plain).live, 0) << "no precise data: not carried";
  EXPECT_EQ(word(old).live, 0);
  EXPECT_EQ(word(0x80100100).live, 0) << "what the loading engine held is gone";
  EXPECT_EQ(shadow_image(), image);
  int32_t x16 = 0, y16 = 0;
  uint16_t z = 0;
  EXPECT_EQ(pgxp_load_precise_word(a, v, &x16, &y16, &z), 1) << "the GPU finds the vertex";
  EXPECT_EQ(x16, (int32_t)(10.25 * kFix));

  // Damaged images: the version, a register index, the memory count, an order, flags, the length.
  // The memory count, then two entries: index, x, y, z, flags, value (and a valid projection).
  const size_t entry = 20 + ((want_a.flags & PGXP_PROJ_VALID) ? 16 : 0), mem = image.size() - 4 - 2 * entry;
  struct Bad {
    const char *what;
    size_t at;
    uint8_t byte;
    int resize;
  } bad[] = {{"version", 0, 9, 0},           {"register index", 8, 40, 0},
             {"memory count", mem, 0xFF, 0}, {"order", mem + 4 + entry + 2, 0, 0},
             {"flags", mem + 18, 0x80, 0},   {"trailing byte", 0, 1, 1},
             {"cut short", 0, 1, -1}};
  ASSERT_EQ(snap_le32(image.data() + mem), 2u);
  for (const Bad &c : bad) {
    std::vector<uint8_t> d = image;
    if (c.resize)
      d.resize(d.size() + c.resize);
    else
      d[c.at] = c.byte;
    EXPECT_NE(pgxp_snapshot_problem(d.data(), (uint32_t)d.size()), nullptr) << c.what;
    const std::vector<uint8_t> before = shadow_image();
    EXPECT_EQ(pgxp_snapshot_read(d.data(), (uint32_t)d.size()), 0) << c.what;
    EXPECT_EQ(shadow_image(), before) << c.what;
  }
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_snapshot_in_use(), 0) << "an engine that is off keeps no section";
}

// The session's decision from settings, the mod's request and the switches.
struct SessionCase {
  const char *name;
  PGXPSessionConfig config;
  int request;                          // mod request: 0 none, 1 plain, 2 with CPU mode and culling
  const char *gc, *pt, *cpu, *culling;  // switches (null: unset)
  PGXPSessionDecision want;
};

PGXPSessionConfig cfg(bool gc, bool pt, bool cpu, bool mod_only = false, bool online = false) {
  PGXPSessionConfig c;
  c.geometry_correction = gc, c.perspective_texturing = pt, c.cpu_mode = cpu, c.mod_only = mod_only;
  c.online_play = online;
  return c;
}

const SessionCase kSessions[] = {
    {"settings alone", cfg(true, true, true), 0, nullptr, nullptr, nullptr, nullptr, {1, 1, 1, 0}},
    {"nothing asked", cfg(false, false, false), 0, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
    {"mod only without a request", cfg(true, true, true, true), 0, nullptr, nullptr, nullptr, nullptr, {0, 0, 0, 0}},
    {"mod only with the request", cfg(true, false, true, true), 2, nullptr, nullptr, nullptr, nullptr, {1, 1, 1, 1}},
    {"switches beat mod only", cfg(false, false, false, true), 0, "1", "1", "1", nullptr, {1, 1, 1, 0}},
    {"0 forces off", cfg(true, true, true), 0, "0", "0", "0x", nullptr, {0, 0, 0, 0}},
    {"culling needs geometry correction", cfg(false, false, false), 0, nullptr, nullptr, nullptr, "1", {0, 0, 0, 0}},
    {"culling switch", cfg(true, false, false), 0, nullptr, nullptr, nullptr, "1", {1, 0, 0, 1}},
    {"online play: no culling", cfg(true, false, false, false, true), 2, nullptr, nullptr, nullptr, "1",
     {1, 1, 1, 0}},
};

void set_switch(PsxSwitch id, const char *value) {
  if (value) psx_switch_override(id, value);
  else psx_switch_restore(id);
}

TEST(PgxpSession, SwitchMatrix) {
  for (const SessionCase &c : kSessions) {
    SCOPED_TRACE(c.name);
    set_switch(PSX_SW_GEOMETRY_CORRECTION, c.gc);
    set_switch(PSX_SW_PERSPECTIVE_TEXTURING, c.pt);
    set_switch(PSX_SW_PGXP_CPU_MODE, c.cpu);
    set_switch(PSX_SW_PGXP_CULLING, c.culling);
    pgxp_mod_request(c.request != 0, c.request == 2, c.request == 2);
    PGXPSessionTrace t{};
    const PGXPSessionDecision d = psx_pgxp_session_arm(c.config, &t);
    EXPECT_EQ(d.geometry_correction, c.want.geometry_correction);
    EXPECT_EQ(d.perspective_texturing, c.want.perspective_texturing);
    EXPECT_EQ(d.cpu_mode, c.want.cpu_mode);
    EXPECT_EQ(d.culling, c.want.culling);
    EXPECT_EQ(gte_geometry_correction_enabled(), c.want.geometry_correction);
    EXPECT_EQ(pgxp_culling(), c.want.culling);
    EXPECT_EQ(t.mod_request, c.request != 0);
    EXPECT_EQ(pgxp_mod_request_take(nullptr, nullptr), 0) << "the request was taken";
  }
  for (PsxSwitch id : {PSX_SW_GEOMETRY_CORRECTION, PSX_SW_PERSPECTIVE_TEXTURING, PSX_SW_PGXP_CPU_MODE,
                       PSX_SW_PGXP_CULLING})
    psx_switch_restore(id);
  psx_pgxp_session_arm(PGXPSessionConfig());
}

}  // namespace
