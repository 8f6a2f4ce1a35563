// Parity, device and memory-card traces: what each records, when it stops, and that
// guest stores reach them through the core exactly while they are armed.
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/debug/card_trace.h"
#include "runtime/debug/device_trace.h"
#include "runtime/debug/parity_trace.h"
#include "tests/debug/debug_fixture.h"

using Traces = DebugTest;

static uint32_t read_guest(CPUState *, uint32_t address) { return psx_read_word(address); }

// Thread tables as the kernel keeps them: 0x108 points at the current-thread word.
static void set_current_thread(uint32_t tcb) {
  psx_host_write_word(0x108, 0x80001000);
  psx_host_write_word(0x80001000, tcb);
}

TEST_F(Traces, ParityRecordsDispatchesUntilTheTriggerFreezesIt) {
  const uint32_t tcb = 0x800E0000, trigger = 0x80015000;
  const uint32_t watches[] = {0x80040000, 0x80040010, 0};
  set_current_thread(tcb);
  psx_host_write_word(tcb + 136, 0x80017777);  // saved EPC
  psx_host_write_word(tcb, 0x4000);            // state
  psx_host_write_word(0x80040000, 0x1234);
  parity_trace_config(tcb, trigger, 136, 0, watches, 3);
  parity_trace_arm(1);
  EXPECT_TRUE(g_debug_store_watch_armed);
  g_debug_last_store_pc = 0x80019990;
  psx_write_word(0x80040000, 0x5678);  // a guest store to a watched word
  frame = 12;
  parity_trace_record(PSX_PARITY_YIELD, 0x80012000, 0x80010008, 0x801FFF00, 0x80013000, read_guest, &cpu);
  parity_trace_record(PSX_PARITY_DISPATCH, trigger, 0x80010008, 0x801FFF00, trigger, read_guest, &cpu);
  EXPECT_TRUE(parity_trace_is_frozen());
  EXPECT_FALSE(g_debug_store_watch_armed);  // frozen: stores go their fast way again
  g_debug_last_store_pc = 0x80019994;
  psx_write_word(0x80040000, 0x9999);
  parity_trace_note_write(0x00040000, 4, 0x80019998);
  parity_trace_record(PSX_PARITY_DISPATCH, 0x80016000, 0, 0, 0x80016000, read_guest, &cpu);
  ASSERT_EQ(parity_trace_total(), 2u);
  ParityRecord r[4];
  ASSERT_EQ(parity_trace_get(r, 4), 2u);
  EXPECT_STREQ(parity_kind_str(r[0].kind), "yield");
  EXPECT_STREQ(parity_kind_str(r[1].kind), "trigger");
  EXPECT_EQ(r[0].seq, 0u);
  EXPECT_EQ(r[0].frame, 12u);
  EXPECT_EQ(r[0].thread, tcb);
  EXPECT_EQ(r[0].field_a, 0x80017777u);
  EXPECT_EQ(r[0].field_b, 0x4000u);
  EXPECT_EQ(r[0].value, 0x80012000u);
  EXPECT_EQ(r[0].target, 0x80013000u);
  EXPECT_EQ(r[0].watch_value[0], 0x5678u);
  EXPECT_EQ(r[0].watch_pc[0], 0x80019990u);
  EXPECT_EQ(r[0].watch_thread[0], 0u);  // no event had read the current thread before that store
  EXPECT_EQ(r[0].watch_pc[1], 0u);
  EXPECT_EQ(r[1].watch_pc[0], 0x80019990u);  // the stores after the freeze are not noted
  parity_trace_reset();
  EXPECT_FALSE(parity_trace_is_frozen());
  EXPECT_EQ(parity_trace_total(), 0u);
  EXPECT_EQ(parity_trace_get(r, 4), 0u);
  EXPECT_EQ(parity_trace_get(nullptr, 4), 0u);
}

TEST_F(Traces, AnotherThreadIsNotRecordedButBecomesTheStoresThread) {
  const uint32_t watches[] = {0x80040000};
  parity_trace_config(0x800E0000, 0, 136, 0, watches, 1);
  parity_trace_arm(1);
  set_current_thread(0x800F0000);
  parity_trace_record(PSX_PARITY_YIELD, 1, 2, 3, 4, read_guest, &cpu);
  EXPECT_EQ(parity_trace_total(), 0u);
  parity_trace_note_write(0x00040000, 4, 0x80011110);
  set_current_thread(0x800E0000);
  parity_trace_record(PSX_PARITY_YIELD, 1, 2, 3, 4, read_guest, &cpu);
  ParityRecord r;
  ASSERT_EQ(parity_trace_get(&r, 1), 1u);
  EXPECT_EQ(r.watch_thread[0], 0x800F0000u);
  EXPECT_EQ(r.watch_pc[0], 0x80011110u);
  parity_trace_record(PSX_PARITY_YIELD, 1, 2, 3, 4, nullptr, &cpu);  // no reader: nothing
  EXPECT_EQ(parity_trace_total(), 1u);
}

TEST_F(Traces, StoreNotesOverlapTheWatchedWordByPhysicalAddress) {
  const uint32_t watches[] = {0x80040004};
  parity_trace_config(0, 0, 0, 0, watches, 1);
  parity_trace_arm(1);
  const struct {
    uint32_t address;
    unsigned size;
    bool noted;
  } cases[] = {{0x00040006, 2, true},  {0x00040002, 2, false}, {0x00040000, 4, false}, {0x00040003, 2, true},
               {0x00040008, 1, false}, {0x00040007, 0, true},  {0x00040008, 0, false}, {0xA0040004, 1, true}};
  uint32_t pc = 0x80010000;
  for (const auto &c : cases) {
    ++pc;
    parity_trace_note_write(c.address, c.size, pc);
    parity_trace_record(PSX_PARITY_YIELD, 0, 0, 0, 0, read_guest, &cpu);
    ParityRecord r;
    ASSERT_EQ(parity_trace_get(&r, 1), 1u);
    EXPECT_EQ(r.watch_pc[0] == pc, c.noted) << std::hex << c.address << " size " << c.size;
  }
  const uint32_t many[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  parity_trace_config(0, 0, 0, 0, many, 9);  // clamped to 6
  parity_trace_record(
      PSX_PARITY_YIELD, 0, 0, 0, 0, [](CPUState *, uint32_t a) { return a * 10; }, &cpu);
  ParityRecord r;
  ASSERT_EQ(parity_trace_get(&r, 1), 1u);
  EXPECT_EQ(r.watch_value[5], 60u);
}

TEST_F(Traces, DeviceTraceLogsRaisedInterruptsWhileArmed) {
  interrupts_irq_raise(PSX_IRQ_CDROM, 7);
  EXPECT_EQ(device_trace_total(), 0u);
  device_trace_arm(1);
  frame = 3;
  interrupts_irq_raise(PSX_IRQ_CDROM, 7);
  interrupts_irq_raise(PSX_IRQ_DMA, 2);
  DeviceRecord r[8];
  ASSERT_EQ(device_trace_get(r, 8), 2u);
  EXPECT_STREQ(device_source_str(r[0].source), "cdrom");
  EXPECT_EQ(r[0].value, 7u);
  EXPECT_EQ(r[0].frame, 3u);
  EXPECT_STREQ(device_source_str(r[1].source), "dma");
  EXPECT_EQ(r[1].seq, 1u);
  EXPECT_EQ(device_trace_get(r, 1), 1u);
  EXPECT_EQ(r[0].seq, 1u);  // the newest
  EXPECT_STREQ(device_source_str(10), "pio");
  EXPECT_STREQ(device_source_str(11), "?");
  device_trace_reset();
  EXPECT_EQ(device_trace_total(), 0u);
}

TEST_F(Traces, CardReadSummaryKeepsTheFirst32) {
  uint8_t data[128];
  for (int i = 0; i < 128; i++) data[i] = (uint8_t)i;
  for (int i = 0; i < 40; i++) card_read_summary_record(0, 'R', (uint16_t)i, 0x5A, 128, data);
  const CardReadSummary *ring = nullptr;
  ASSERT_EQ(card_read_summary_get(&ring), 32u);
  EXPECT_EQ(ring[31].sector, 31);
  EXPECT_EQ(ring[31].seq, 31u);
  EXPECT_EQ(ring[0].data[15], 15);
  EXPECT_EQ(ring[0].command, 'R');
  card_read_summary_reset();
  card_read_summary_record(1, 'R', 99, 0, 128, data);
  ASSERT_EQ(card_read_summary_get(&ring), 1u);
  EXPECT_EQ(ring[0].seq, 0u);
  EXPECT_EQ(ring[0].slot, 1);
}

TEST_F(Traces, CardDataWatchCatchesTheFirstStoreOfTheArmedByte) {
  EXPECT_FALSE(g_debug_store_watch_armed);
  psx_hooks_debug().card_data_writes_arm(0xA7, 10, 5, 0);
  EXPECT_TRUE(g_debug_store_watch_armed);
  g_debug_last_store_pc = 0x80018000;
  psx_write_byte(0x80050000, 0x11);  // another byte
  psx_write_byte(0x80050001, 0xA7);
  psx_write_byte(0x80050002, 0xA7);  // the watch disarmed after the first
  EXPECT_FALSE(g_debug_store_watch_armed);
  const CardDataWrite *ring = nullptr;
  uint64_t count = 0;
  int head = -1;
  ASSERT_EQ(card_data_writes_get(&ring, &count, &head), 1u);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(head, 1);
  EXPECT_EQ(ring[0].address, 0x00050001u);
  EXPECT_EQ(ring[0].value, 0xA7u);
  EXPECT_EQ(ring[0].size, 1);
  EXPECT_EQ(ring[0].data_index, 5);
  EXPECT_EQ(ring[0].state, 10);
  EXPECT_EQ(ring[0].store_pc, 0x80018000u);
  card_data_writes_arm(0x34, 11, 0, 1);
  EXPECT_EQ(card_data_writes_check(0x100, 0x1234, 2), 1);  // the low byte matches
  card_data_writes_reset();
  EXPECT_EQ(card_data_writes_get(&ring, &count, &head), 0u);
  EXPECT_EQ(card_data_writes_check(0x100, 0x34, 1), 0);
}
