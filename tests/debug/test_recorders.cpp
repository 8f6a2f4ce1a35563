// The recorders the runtime writes into and the overrides the control commands set: the
// read watch and its record, unknown dispatches and BIOS calls with their distinct
// tables, the cycle watch, the dirty-RAM break, movie quiet, and input overrides that
// hold for a number of frames and are then released.
#include "runtime/core/hooks.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/debug/capture.h"
#include "runtime/debug/debug_overrides.h"
#include "runtime/debug/debug_recorders.h"
#include "runtime/support/gpu_timeline.h"
#include "runtime/support/present_image_ring.h"
#include "runtime/support/psx_switch.h"
#include "tests/debug/debug_fixture.h"

using Recorders = DebugTest;

TEST_F(Recorders, ReadWatchRecordsTheArmedFrameUntilTheBufferIsFull) {
  debug_read_watch_set(0x100, 0x100);  // lo not below hi: off
  EXPECT_FALSE(g_ram_read_watch_active);
  debug_read_watch_set(0x1000, 0x1010);
  EXPECT_TRUE(g_ram_read_watch_active);
  // Recording needs both the address window and the armed frame: the read in frame 3 hits the
  // window but leaves no record.
  debug_record_frame_arm(4);
  frame = 3;
  psx_read_word(0x80001000);  // another frame
  frame = 4;
  psx_host_write_word(0x80001004, 0xCAFE);
  psx_read_word(0x80001004);
  // The window excludes its upper bound, so 0x1010 is already outside.
  psx_read_word(0x80001010);  // outside the window
  ASSERT_EQ(debug_record_count(), 1u);
  const MemRecord *r = debug_record_get(0);
  EXPECT_EQ(r->kind, MEMREC_RAMR);
  // Records hold the address without its segment bits: 0x80001004 is kept as 0x1004.
  EXPECT_EQ(r->address, 0x1004u);
  EXPECT_EQ(r->value, 0xCAFEu);
  EXPECT_EQ(debug_record_get(1), nullptr);
  // One record is already there, so starting at 1 fills the buffer exactly to its capacity without
  // overflowing.
  for (uint32_t i = 1; i < kMemRecordCapacity; i++) debug_server_trace_ram_read_watch(0x1000, i);
  EXPECT_EQ(debug_record_count(), kMemRecordCapacity);
  EXPECT_EQ(debug_record_overflow(), 0u);
  // A full buffer keeps its old records; a further read only raises the overflow count.
  debug_server_trace_ram_read_watch(0x1000, 0);  // the 400,001st
  EXPECT_EQ(debug_record_count(), kMemRecordCapacity);
  EXPECT_EQ(debug_record_overflow(), 1u);
  // The watch flag is a global, so the test turns it off before leaving.
  debug_record_frame_arm(-1);
  debug_read_watch_set(0, 0);
  EXPECT_FALSE(g_ram_read_watch_active);
}

TEST_F(Recorders, UnknownDispatchesKeepEveryOccurrenceAndCountAddressesOnce) {
  // Baselines keep the checks independent of whatever the process has recorded before.
  const uint64_t before = debug_crash_trace_unknown_seq_get();
  const uint32_t unique = debug_unknown_unique_count();
  // The distinct table is looked up by the second argument, 0x123450. The loop counter goes into
  // a0, which lets a single occurrence be recognised below.
  for (int i = 0; i < 5; i++) psx_hooks_debug().unknown_dispatch_record(0x80123450, 0x123450, 0x80010000, i, 0);
  psx_hooks_debug().unknown_dispatch_record(0, 0, 0, 0, 0);
  psx_hooks_debug().unknown_dispatch_record(0, 0, 0, 0, 0);
  // Five repeats and two records for address 0 all advance the sequence.
  EXPECT_EQ(debug_crash_trace_unknown_seq_get(), before + 7);
  EXPECT_EQ(debug_unknown_unique_count(), unique + 1);  // address 0 is never a distinct one
  EXPECT_EQ(debug_unknown_unique_hits(0x123450), 5u);
  UnknownDispatch u;
  // Sequence numbers start at the baseline itself, so before + 4 is the fifth call, the one with
  // a0 = 4.
  debug_crash_trace_unknown_get(&u, before + 4);
  EXPECT_EQ(u.seq, before + 4);
  EXPECT_EQ(u.a0, 4u);
  // Addresses sharing a home slot probe on; all 1,024 slots full loses only the count.
  for (uint32_t i = 1; i <= 2000; i++) debug_unknown_dispatch_record(0x80000000 + i * 0x1000, i * 0x1000, 0, 0, 0);
  EXPECT_EQ(debug_unknown_unique_count(), 1024u);
  // The 7 earlier records plus 2,000 new ones: the sequence goes on counting after the distinct
  // table is full.
  EXPECT_EQ(debug_crash_trace_unknown_seq_get(), before + 2007);
}

TEST_F(Recorders, BiosCallsAreRingedAndCountedPerTableAndIndex) {
  const uint64_t before = debug_bioscall_total();
  const uint32_t unique = debug_bioscall_unique_count();
  debug_bioscall_record(0xA0, 0x3F, 0xBFC01000, 1, 2, 3, 4, 0x80010000);
  debug_bioscall_record(0xA0, 0x3F, 0xBFC01000, 5, 6, 7, 8, 0x80010000);
  // The same index in another table is a separate entry, so three calls add two distinct ones.
  debug_bioscall_record(0xB0, 0x3F, 0xBFC02000, 0, 0, 0, 0, 0x80010000);
  EXPECT_EQ(debug_bioscall_total(), before + 3);
  EXPECT_EQ(debug_bioscall_unique_count(), unique + 2);
  EXPECT_EQ(debug_bioscall_unique_hits(0xA0, 0x3F), 2u);
  EXPECT_EQ(debug_bioscall_unique_hits(0xB0, 0x3F), 1u);
  EXPECT_EQ(debug_bioscall_unique_hits(0xC0, 0x3F), 0u);
  BiosCallRecord r;
  // Totals count from zero, so before + 1 is the second call, recognised by its a0 of 5.
  ASSERT_EQ(debug_bioscall_get(before + 1, &r), 1);
  EXPECT_EQ(r.a0, 5u);
  EXPECT_EQ(r.function, 0xBFC01000u);
}

TEST_F(Recorders, CycleWatchCountsOneHitPerAddressAndCycle) {
  // An end address of 0 selects plain hits, here limited to three.
  debug_cycle_watch_arm(0x80012000, 0, 3);
  debug_server_dirty_break_maybe_pause(0x80012000, &cpu);
  debug_server_dirty_break_maybe_pause(0x00012000, &cpu);  // same physical address, same cycle
  EXPECT_EQ(debug_cycle_watch_hit_count(), 1u);
  // Time has to move before the address can count again; 0xA0012000 is the uncached mirror of the
  // same physical address.
  psx_advance_cycles(100);
  debug_server_dirty_break_maybe_pause(0xA0012000, &cpu);
  psx_advance_cycles(100);
  debug_server_dirty_break_maybe_pause(0x80012000, &cpu);
  EXPECT_EQ(debug_cycle_watch_hit_count(), 3u);
  EXPECT_FALSE(debug_cycle_watch_armed());  // the limit reached
  EXPECT_EQ(debug_cycle_watch_hit(2)->index, 2u);
  EXPECT_EQ(debug_cycle_watch_hit(3), nullptr);

  // Arming again drops the three earlier hits. With an end address, passing the anchor only starts
  // the measurement and reaching the end completes one hit, so the count below is 1 and the limit
  // of 2 leaves the watch armed.
  debug_cycle_watch_arm(0x80012000, 0x80012100, 2);  // regions anchor to end
  const uint64_t t0 = psx_get_cycle_count();
  debug_server_dirty_break_maybe_pause(0x80012000, &cpu);
  psx_advance_cycles(250);
  debug_server_dirty_break_maybe_pause(0x80012100, &cpu);
  ASSERT_EQ(debug_cycle_watch_hit_count(), 1u);
  // The duration is compared with the clock's own difference instead of a literal 250.
  EXPECT_EQ(debug_cycle_watch_hit(0)->cycles, psx_get_cycle_count() - t0);
  EXPECT_TRUE(debug_cycle_watch_armed());
}

TEST_F(Recorders, DirtyBreakHitsOnceWithTheRegisters) {
  debug_dirty_break_set(0x80030000, 0x80031000);
  // Registers 4, 29 and 31 are a0, sp and ra in the MIPS calling convention.
  cpu.gpr[4] = 0x44, cpu.gpr[29] = 0x801FFF00, cpu.gpr[31] = 0x80010008;
  frame = 77;
  // The upper bound is exclusive, so this call neither hits nor uses up the single shot.
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80031000, &cpu), 0);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030010, &cpu), 1);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030010, &cpu), 0);  // one-shot
  DirtyBreakState b;
  debug_dirty_break_state(&b);
  EXPECT_FALSE(b.active);
  EXPECT_EQ(b.hits, 1u);
  EXPECT_EQ(b.target, 0x80030010u);
  EXPECT_EQ(b.a0, 0x44u);
  EXPECT_EQ(b.ra, 0x80010008u);
  EXPECT_EQ(b.frame, 77u);
  // The hit above disarmed the break, so it has to be set again.
  debug_dirty_break_set(0x80030000, 0x80031000);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80030000, nullptr), 1);
  debug_dirty_break_state(&b);
  EXPECT_EQ(b.sp, 0u);  // no context: zero registers
}

TEST_F(Recorders, MovieQuietIsRefusedWhenItsSwitchIsOff) {
  ScopedSwitch off(PSX_SW_DEBUG_FMV_QUIET, "0");
  EXPECT_EQ(debug_server_set_fmv_quiet(1), 0);
  EXPECT_EQ(debug_server_fmv_quiet(), 0);
}

TEST_F(Recorders, MovieQuietAndTheLastFunctionEntered) {
  // The setter returns the resulting state, not success: 0 is the normal answer when turning quiet
  // off, and also the answer when turning it on is refused.
  EXPECT_EQ(debug_server_set_fmv_quiet(1), 1);
  EXPECT_EQ(debug_server_fmv_quiet(), 1);
  EXPECT_EQ(debug_server_check_watchpoints(), 1);
  EXPECT_EQ(debug_server_set_fmv_quiet(0), 0);
  EXPECT_EQ(debug_server_fmv_quiet(), 0);
  debug_server_log_call_entry_fn(0x80017000);
  EXPECT_EQ(g_psx_last_fn_entry, 0x80017000u);
  char buf[512];
  // The returned length excludes the terminator. The function entry logged just above does not
  // appear in this profile: cur_entries is still 0, and cur_frame is the all-ones 32-bit value.
  const int n = debug_ce_profile_json(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, (size_t)n),
            "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
            "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
}

TEST_F(Recorders, InputOverridesHoldForTheirFramesThenRelease) {
  EXPECT_EQ(debug_server_get_input_override(), -1);
  debug_override_set_input(0, 0xFFBF, 3);  // cross held for three frames
  debug_override_set_input(1, 0xEFFF, 0);  // port 2: until cleared
  std::vector<int> port1, port2;
  for (int i = 0; i < 5; i++) {
    // Reading an override uses up one of its frames. The fixture's frame number does not change in
    // this loop; the count runs by calls, so an extra query per frame would shorten the hold.
    port1.push_back(debug_server_get_input_override());
    port2.push_back(debug_server_get_input_override_port2());
  }
  EXPECT_EQ(port1, std::vector<int>({0xFFBF, 0xFFBF, 0xFFBF, -1, -1}));
  EXPECT_EQ(port2, std::vector<int>(5, 0xEFFF));
  // A word of -1 removes an override, which is why -1 also means that none is set.
  debug_override_set_input(1, -1, 0);
  EXPECT_EQ(debug_server_get_input_override_port2(), -1);

  // A route: two frames of one word, one of another, from frame 10; it beats the port
  // override while it runs and stops after its last step.
  debug_override_set_input(0, 0x1111, 0);
  debug_input_route_clear();
  ASSERT_EQ(debug_input_route_append(2, 0xAAAA), 1);
  ASSERT_EQ(debug_input_route_append(1, 0xBBBB), 1);
  debug_input_route_start(10);
  // Before its start frame the route answers nothing and spends no step, so the port override is
  // still seen.
  frame = 9;
  EXPECT_EQ(debug_server_get_input_override(), 0x1111);
  frame = 10;
  std::vector<int> seen;
  for (int i = 0; i < 5; i++) seen.push_back(debug_server_get_input_override());
  // Steps are also spent per call: two reads of 0xAAAA and one of 0xBBBB, then the port override
  // returns although frame is still 10.
  EXPECT_EQ(seen, std::vector<int>({0xAAAA, 0xAAAA, 0xBBBB, 0x1111, 0x1111}));
  InputRouteStatus st;
  debug_input_route_status(&st);
  EXPECT_FALSE(st.active);
  // A step of 0 frames holds its word without advancing.
  debug_input_route_clear();
  debug_input_route_append(0, 0xCCCC);
  // The current frame is already past 0, so the route runs at once.
  debug_input_route_start(0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(debug_server_get_input_override(), 0xCCCC);
  debug_input_route_stop();
  // The 0x1111 override has been waiting under the route and would answer again if it were not
  // removed.
  debug_override_set_input(0, -1, 0);
  EXPECT_EQ(debug_server_get_input_override(), -1);
  // An append beyond the capacity does not raise the count.
  for (uint32_t i = 0; i < kInputRouteSteps + 1; i++) debug_input_route_append(1, 0);
  debug_input_route_status(&st);
  EXPECT_EQ(st.count, kInputRouteSteps);
  debug_input_route_clear();
}

TEST_F(Recorders, PadOverridesAnswerWhileSet) {
  uint8_t axes[4] = {0, 0, 0, 0};
  EXPECT_EQ(debug_server_get_axis_override(axes), 0);
  const uint8_t held[4] = {0x00, 0xFF, 0x80, 0x40};
  debug_override_set_axes(1, held);
  ASSERT_EQ(debug_server_get_axis_override(axes), 1);
  EXPECT_EQ(axes[1], 0xFF);
  // Releasing needs no axis values, so a null pointer is accepted here.
  debug_override_set_axes(0, nullptr);
  EXPECT_EQ(debug_server_get_axis_override(axes), 0);
  int lt = -1, rt = -1;
  EXPECT_EQ(debug_server_get_trigger_override(&lt, &rt), 0);
  // Trigger values are clamped to a byte: 300 becomes 255.
  debug_override_set_triggers(1, 300, 12);
  ASSERT_EQ(debug_server_get_trigger_override(&lt, &rt), 1);
  EXPECT_EQ(lt, 255);
  EXPECT_EQ(rt, 12);
  debug_override_set_triggers(0, 0, 0);
  EXPECT_EQ(debug_server_get_pad_type_override(), -1);
  debug_override_set_pad_type(2);
  EXPECT_EQ(debug_server_get_pad_type_override(), 2);
  debug_override_set_pad_type(-1);
  EXPECT_EQ(debug_server_get_pad_connected_override(0), -1);
  // Zero is a real answer here, forcing the pad to read as unplugged, whereas -1 leaves the port
  // alone.
  debug_override_set_pad_connected(1, 0);
  EXPECT_EQ(debug_server_get_pad_connected_override(1), 0);
  EXPECT_EQ(debug_server_get_pad_connected_override(2), -1);
  debug_override_set_pad_connected(1, -1);
  uint16_t buttons = 0;
  EXPECT_EQ(debug_server_get_host_pad(&buttons, nullptr, nullptr, nullptr), 0);
  debug_override_set_host_pad(1, 0xFFFE, held, 9, 10);
  uint8_t rtrig = 0;
  // Each output pointer may be null, so a caller can ask for just the fields it needs.
  ASSERT_EQ(debug_server_get_host_pad(&buttons, nullptr, nullptr, &rtrig), 1);
  EXPECT_EQ(buttons, 0xFFFE);
  EXPECT_EQ(rtrig, 10);
  debug_override_set_host_pad(0, 0xFFFF, nullptr, 0, 0);
  EXPECT_EQ(debug_server_turbo_enabled(), 0);
  debug_override_set_turbo(1);
  EXPECT_EQ(debug_server_turbo_enabled(), 1);
  debug_override_set_turbo(0);
}

TEST_F(Recorders, WidePictureNeedsNativeWideAndTheMarkFreezesOnce) {
  int w = -1, h = -1;
  // Failure is a returned reason text; the sizes keep their -1 and no file is created.
  const char *why = capture_write_wide_png("never.png", &w, &h);
  ASSERT_NE(why, nullptr);
  EXPECT_STREQ(why, "native-wide not engaged (extra=0; need a wide game frame)");
  EXPECT_EQ(w, -1);
  EXPECT_FALSE(std::filesystem::exists("never.png"));
  frame = 31;
  // Taken before the mark, so the equality below shows both that marking adds no event and that a
  // later note is dropped while frozen.
  const uint64_t timeline = gpu_timeline_total();
  debug_server_capture_mark();
  CaptureMarkState m;
  capture_mark_state(&m);
  EXPECT_TRUE(m.frozen);
  EXPECT_EQ(m.frame, 31u);
  EXPECT_EQ(m.count, 1u);
  // The name is formed from the marked frame even though no wide picture could be written.
  EXPECT_EQ(m.wide_path, "capture_mark_31_wide.png");
  EXPECT_FALSE(m.wide_written);
  EXPECT_TRUE(present_image_ring_frozen());
  gpu_timeline_note(GPU_TL_VBLANK, 0, 0);
  EXPECT_EQ(gpu_timeline_total(), timeline);
  frame = 32;
  debug_server_capture_mark();  // already frozen: nothing
  capture_mark_state(&m);
  EXPECT_EQ(m.count, 1u);
  EXPECT_EQ(m.frame, 31u);
  // The mark froze both the image ring and the timeline. Each must be released separately, or
  // later tests in the process could store nothing in them.
  present_image_ring_set_frozen(0);
  gpu_timeline_set_frozen(0);
}
