// The SPU's sample event as the device scheduler runs it: the host audio pump every 768
// guest cycles while the SPU is on, after the interrupt controller's events.
#include <gtest/gtest.h>

#include "tests/spu/spu_test_util.h"
#include "tests/support/test_support.h"

namespace {

int g_pumps = 0;
void count_pump() { g_pumps++; }

class SpuSampleEvent : public ::testing::Test {
 protected:
  void SetUp() override {
    spu_test_reset();
    g_pumps = 0;
  }
  void TearDown() override { interrupts_set_midframe_audio_pump(nullptr); }
};

TEST_F(SpuSampleEvent, Every768CyclesWhileTheSpuRuns) {
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // no audio pump
  interrupts_set_midframe_audio_pump(count_pump);
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);  // SPU control bit 6 clear
  spu_test_w(0x1AA, 0x40);
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);  // on a boundary: the next one
  psx_cycle_count = 100;
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 668u);
  psx_cycle_count = 0;
  psx_devices_service_to_now();
  EXPECT_EQ(psx_next_service_cycle, 768u);
  psx_cycle_count = 2000;
  psx_devices_service_to_now();
  EXPECT_EQ(g_pumps, 2);  // at 768 and 1536
  PsxSpuSampleEventDiag diag;
  psx_spu_sample_event_diag(&diag);
  EXPECT_EQ(diag.services, 2u);
  EXPECT_EQ(diag.disagreements, 0u);
  EXPECT_EQ(diag.pump_rejects, 1u);
  EXPECT_GT(diag.ctrl_rejects, 0u);
}

// An idle guest that enabled the SPU interrupt is woken for the sample event only.
TEST_F(SpuSampleEvent, WakesAnIdleGuestOnlyWithTheSpuInterruptEnabled) {
  interrupts_set_midframe_audio_pump(count_pump);
  spu_test_w(0x1AA, 0x40);
  psx_cycle_count = 68;
  EXPECT_EQ(psx_device_cycles_to_idle_wake(1u << PSX_IRQ_SPU), 700u);
  EXPECT_EQ(psx_device_cycles_to_idle_wake(0), 0xFFFFFFFFu);
}

// The switch is read at the machine reset, and the default is back after the next one.
TEST_F(SpuSampleEvent, SwitchedOffAtTheResetItSchedulesNothing) {
  interrupts_set_midframe_audio_pump(count_pump);
  {
    MachineSwitch off(PSX_SW_SPU_SAMPLE_EVENTS, "0");
    spu_test_w(0x1AA, 0x40);
    EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 0xFFFFFFFFu);
    psx_cycle_count = 2000;
    psx_devices_service_to_now();
    EXPECT_EQ(g_pumps, 0);
    PsxSpuSampleEventDiag diag;
    psx_spu_sample_event_diag(&diag);
    EXPECT_GT(diag.mode_rejects, 0u);
  }
  spu_test_w(0x1AA, 0x40);
  EXPECT_EQ(psx_spu_sample_event_cycles_to_next(), 768u);
}

TEST_F(SpuSampleEvent, TheMachineResetClearsItsCounts) {
  interrupts_set_midframe_audio_pump(count_pump);
  psx_spu_sample_event_cycles_to_next();
  psx_machine_reset();
  PsxSpuSampleEventDiag diag;
  psx_spu_sample_event_diag(&diag);
  EXPECT_EQ(diag.queries, 0u);
  EXPECT_EQ(diag.ctrl_rejects, 0u);
}

}  // namespace
