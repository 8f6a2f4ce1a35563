// The guest cycle scale: the divisor's reciprocal and the carried fraction in the charge
// helpers, the batch profile, the mod gate, the guest-RAM predicates evaluated at VBlank,
// the snapshot record and the freeze window's restore.
#include "runtime/core/guest_cycle_scale.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/core/video_timing.h"
#include "tests/core_time/time_fakes.h"

namespace {

class CycleScale : public TimeTest {
 protected:
  void SetUp() override {
    TimeTest::SetUp();
    psx_devices_service_to_now();
    psx_guest_cycle_scale_set_ram_reader(guest_cycle_scale_gate_read_ram);
  }
  void TearDown() override {
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_gate_open(0);
    psx_guest_cycle_scale_set(1);
    guest_cycle_scale_set_batch(0);
    TimeTest::TearDown();
  }
};

}  // namespace

TEST_F(CycleScale, ReciprocalOfTheDivisor) {
  const uint32_t cases[][2] = {{0, 0x10000}, {1, 0x10000}, {2, 0x8000}, {3, 0x5555}, {7, 0x2492}, {64, 0x400}, {200, 0x400}};
  for (const auto &c : cases) {
    psx_guest_cycle_scale_set(c[0]);
    EXPECT_EQ(g_psx_gcs_recip_q16, c[1]) << c[0];
  }
  EXPECT_EQ(psx_guest_cycle_scale(), 64u);
  EXPECT_EQ(psx_guest_cycle_scale_config(), 64u);
}

TEST_F(CycleScale, FractionCarriesBetweenCharges) {
  psx_guest_cycle_scale_set(3);
  uint64_t trace[4];
  uint32_t fracs[4];
  for (int i = 0; i < 4; i++) {
    const uint64_t before = psx_get_cycle_count();
    psx_cyc_charge(1);
    trace[i] = psx_get_cycle_count() - before;
    fracs[i] = g_psx_gcs_frac;
  }
  EXPECT_EQ(trace[0] + trace[1] + trace[2], 0u);
  EXPECT_EQ(trace[3], 1u);
  EXPECT_EQ(fracs[0], 0x5555u);
  EXPECT_EQ(fracs[1], 0xAAAAu);
  EXPECT_EQ(fracs[2], 0xFFFFu);
  EXPECT_EQ(fracs[3], 0x5554u);
  psx_guest_cycle_scale_set(3);  // unchanged divisor: the fraction stays
  EXPECT_EQ(g_psx_gcs_frac, 0x5554u);
  psx_guest_cycle_scale_set(4);  // a new divisor starts from a clean fraction
  EXPECT_EQ(g_psx_gcs_frac, 0u);
}

TEST_F(CycleScale, LatenciesScaleButTheirStallsDoNot) {
  psx_guest_cycle_scale_set(2);
  CPUState c{};
  psx_muldiv_set(&c, 37);
  EXPECT_EQ(c.hilo_ready_cycle, psx_cycle_count + 18);  // 37 / 2, the half carried
  EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
  const uint64_t before = psx_cycle_count;
  psx_muldiv_stall(&c);
  EXPECT_EQ(psx_cycle_count - before, 18u);
  psx_advance_cycles(10);  // unscaled
  EXPECT_EQ(psx_cycle_count - before, 28u);
}

TEST_F(CycleScale, BatchProfileKeepsScaledChargesBatched) {
  psx_guest_cycle_scale_set(2);
  psx_cyc_charge(10);  // without the profile every charge reaches the counter at once
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 5u);
  guest_cycle_scale_set_batch(1);
  psx_cyc_charge(10);
  EXPECT_EQ(g_psx_cyc_batch, 5u);
  psx_cyc_charge(200);  // past the limit: flushed
  EXPECT_EQ(g_psx_cyc_batch, 0u);
  EXPECT_EQ(psx_cycle_count, 110u);
}

TEST_F(CycleScale, GatedDivisorAppliesOnlyWhileTheGateIsOpen) {
  psx_guest_cycle_scale_set(4);
  psx_guest_cycle_scale_set_gated(1);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
  EXPECT_EQ(g_psx_gcs_recip_q16, 0x10000u);
  EXPECT_EQ(psx_mod_set_guest_cycle_scale_gate(1), 0);
  EXPECT_EQ(psx_mod_guest_cycle_scale(), 4u);
  psx_guest_cycle_scale_gate_open(0);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
  ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80002000, 4, 0xFFFFFFFF, 0), 1);
  psx_guest_cycle_scale_vblank();  // the predicate holds, the gate is still closed
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
}

TEST_F(CycleScale, RamPredicatesDecideAtEachVBlank) {
  psx_guest_cycle_scale_set(4);
  ASSERT_EQ(psx_guest_cycle_scale(), 4u);
  ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80002002, 2, 0x1FFFF, 0x12345), 1);
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);  // not known to hold until the next VBlank
  psx_write_half(0x80002002, 0x2345);
  psx_guest_cycle_scale_vblank();
  EXPECT_EQ(psx_guest_cycle_scale(), 4u);  // mask and value were cut to the width
  ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x00002004, 1, 0xF0, 0x30), 1);
  psx_write_byte(0x80002004, 0x3C);
  interrupts_set_cycles_since_vblank(0);
  g_psx_video_timing.vblank_cycles = 100;
  interrupts_advance_cycles(100);  // the VBlank event evaluates them
  EXPECT_EQ(g_fakes.vblank_ticks, 1u);
  EXPECT_EQ(psx_guest_cycle_scale(), 4u);
  psx_write_byte(0x80002004, 0x4C);
  psx_guest_cycle_scale_vblank();
  EXPECT_EQ(psx_guest_cycle_scale(), 1u);
  psx_guest_cycle_scale_ram_gate_clear();
  EXPECT_EQ(psx_guest_cycle_scale(), 4u);
}

TEST_F(CycleScale, PredicateAddressesAndWidths) {
  EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000002, 4, 1, 1), 0);  // misaligned for its width
  EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000002, 2, 1, 1), 1);
  EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80000000, 3, 1, 1), 0);
  EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80800000, 4, 1, 1), 0);  // past main RAM
  for (int i = 0; i < 7; i++) EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x100 + 4 * i, 4, 1, 1), 1);
  EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(0x200, 4, 1, 1), 0);  // a ninth
}

TEST_F(CycleScale, GateReaderReadsLittleEndianInsideRam) {
  psx_write_word(0x80003000, 0xA1B2C3D4);
  EXPECT_EQ(guest_cycle_scale_gate_read_ram(0x3000, 4), 0xA1B2C3D4u);
  EXPECT_EQ(guest_cycle_scale_gate_read_ram(0x80003001, 2), 0xB2C3u);
  EXPECT_EQ(guest_cycle_scale_gate_read_ram(0x3000, 0), 0u);
  EXPECT_EQ(guest_cycle_scale_gate_read_ram(0x003000 + memory_get_ram_bytes(), 1), 0xD4u);  // the RAM size folds the address
}

TEST_F(CycleScale, SnapshotRestoresGatesAndFraction) {
  psx_guest_cycle_scale_set(3);
  psx_cyc_charge(1);
  PsxGcsSnapshot snap;
  psx_guest_cycle_scale_snapshot(&snap);
  EXPECT_EQ(sizeof snap, 12u);
  EXPECT_EQ(snap.frac, 0x5555u);
  psx_cyc_charge(1);
  EXPECT_EQ(psx_guest_cycle_scale_restore(&snap), 0x5555u);
  EXPECT_EQ(g_psx_gcs_frac, 0x5555u);

  psx_guest_cycle_scale_set(1);  // a state saved at divisor 1 carries no fraction
  PsxGcsSnapshot odd = {0x1234, 0, 0};
  EXPECT_EQ(psx_guest_cycle_scale_restore(&odd), 0x10000u);
  EXPECT_EQ(g_psx_gcs_frac, 0u);

  psx_guest_cycle_scale_set(2);
  psx_guest_cycle_scale_set_gated(1);
  PsxGcsSnapshot open = {0x8000, 1, 0};
  EXPECT_EQ(psx_guest_cycle_scale_restore(&open), 0x8000u);
  EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
}

TEST_F(CycleScale, FreezeWindowGivesTheFractionBack) {
  psx_guest_cycle_scale_set(3);
  psx_cyc_charge(1);
  PsxCycleWindowRecord rec;
  ASSERT_EQ(psx_cycle_freeze_begin(&rec, 0, nullptr), 1);
  psx_cyc_charge(1);
  psx_cyc_charge(1);
  psx_cycle_freeze_end(&rec);
  EXPECT_EQ(g_psx_gcs_frac, 0x5555u);
}
