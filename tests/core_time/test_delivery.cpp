// Exception delivery through hand-written generated-form code: a pending enabled
// interrupt taken at a block exit, the handler run as a nested dispatch, its RFE returning
// through the long jump with the interrupted registers restored; the handler address
// forms, the gates and the cooldown, the sentinel return, nesting, the context-restore
// escape, the delivery ring and the outcome reports.
#include <algorithm>
#include <vector>

#include "runtime/core/bios_registry.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timing.h"
#include "runtime/support/event_ring.h"
#include "tests/core_time/irq_unit.h"
#include "tests/core_time/time_fakes.h"

namespace {

enum : uint32_t { at = 1, v0 = 2, a0 = 4, t0 = 8, s0 = 16, s1 = 17, k0 = 26, k1 = 27, sp = 29, ra = 31 };
constexpr uint32_t kCd = 1u << PSX_IRQ_CDROM;
constexpr uint32_t kLui_k0_8001 = 0x3C1A8001, kAddiu_k0_k0_m1234 = 0x275AEDCC;

class Delivery : public TimeTest {
 protected:
  void SetUp() override {
    TimeTest::SetUp();
    g_idle_skip.wait_loops = 0;  // the quiet check these tests count is open only with the idle detector off
    ASSERT_EQ(psx_bios_activate(&IrqUnit_psx_bios_backend), 1);
    g_handler = HandlerControl{};
    g_resumed_runs = 0;
    cpu.cop0[PSX_COP0_SR] = 0x401;  // IEc and IM2, BEV clear
    set_vector(kLui_k0_8001, kAddiu_k0_k0_m1234);
    psx_devices_service_to_now();
    i_mask = kCd;
  }
  void TearDown() override {
    g_handler = HandlerControl{};
    g_idle_skip.wait_loops = -1;
    TimeTest::TearDown();
  }
  static void set_vector(uint32_t w0, uint32_t w1) {
    psx_write_word(0x80000080, w0);
    psx_write_word(0x80000084, w1);
  }
  static const PsxIrqCtxRecord &last_record() { return irq_bookkeeping_ring().at(irq_bookkeeping_ring().total() - 1); }
  static uint64_t cooldown_left() {
    uint64_t left = 0;
    psx_get_freeze_diag(nullptr, nullptr, nullptr, &left, nullptr, nullptr);
    return left;
  }
  // A delivery of the CD-ROM line at a check for 0x80006010, acknowledged by the handler.
  void deliver_once() {
    g_handler.ack = kCd;
    interrupts_irq_raise(PSX_IRQ_CDROM, 0);
    psx_check_interrupts_at(&cpu, 0x80006010);
  }
};

}  // namespace

TEST_F(Delivery, PendingInterruptAtABranchRunsTheHandlerAndRestoresTheRegisters) {
  g_handler.ack = kCd;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  ASSERT_TRUE(cpu.cop0[PSX_COP0_CAUSE] & 0x400);
  cpu.gpr[k0] = 0x1234;
  cpu.gpr[ra] = 0;
  const uint64_t deliveries = exception_delivery_counts().irq_deliveries, seq = irq_bookkeeping_ring().total();
  psx_dispatch(&cpu, 0x80006000);

  EXPECT_EQ(g_handler.runs, 1);
  EXPECT_EQ(g_handler.entry, 0x8000EDCCu);  // from the vector's LUI + ADDIU
  EXPECT_EQ(g_handler.k0, 0x8000EDCCu);     // set as the two instructions would
  EXPECT_EQ(g_handler.epc, 0x80006010u);
  EXPECT_EQ(g_handler.sr, 0x404u);  // mode stack pushed
  EXPECT_EQ(g_handler.in_exception, 1u);
  // The interrupted code resumed with its own registers.
  EXPECT_EQ(g_resumed_runs, 1);
  EXPECT_EQ(cpu.gpr[s0], 0x11u);
  EXPECT_EQ(cpu.gpr[s1], 0x12u);
  EXPECT_EQ(cpu.gpr[v0], 0x22u);
  EXPECT_EQ(cpu.gpr[a0], 0x33u);
  EXPECT_EQ(cpu.gpr[at], 0u);
  EXPECT_EQ(cpu.gpr[t0], 0u);
  EXPECT_EQ(cpu.gpr[k0], 0x1234u);
  EXPECT_EQ(cpu.gpr[k1], 0u);
  EXPECT_EQ(cpu.pc, 0u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);  // RFE popped it
  EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x47C, 0u);
  EXPECT_EQ(i_stat, 0u);
  EXPECT_EQ(psx_get_in_exception(), 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
  EXPECT_EQ(g_psx_dispatch.depth, 0);
  EXPECT_EQ(exception_delivery_counts().irq_deliveries, deliveries + 1);
  EXPECT_EQ(exception_delivery_stats().src_deliveries[PSX_IRQ_CDROM], 1u);

  ASSERT_EQ(irq_bookkeeping_ring().total(), seq + 1);
  const PsxIrqCtxRecord &r = last_record();
  EXPECT_EQ(r.seq, seq);
  EXPECT_EQ(r.i_stat, kCd);
  EXPECT_EQ(r.i_mask, kCd);
  EXPECT_EQ(r.sr, 0x401u);
  EXPECT_EQ(r.candidate_pc, 0x80006010u);
  EXPECT_EQ(r.epc, 0x80006010u);
  EXPECT_EQ(r.exit_pc, 0x80006010u);
  EXPECT_EQ(r.exit_reason, 1u);
  EXPECT_EQ(r.same_thread, 1u);
  EXPECT_EQ(r.restored, 1u);
  EXPECT_EQ(r.v0_exit, 0x5Bu);
  EXPECT_EQ(r.v0_saved, 0x22u);
  EXPECT_GT(r.exit_cycle, r.entry_cycle);
  const uint64_t left = cooldown_left();  // it acknowledged its line
  EXPECT_GT(left, 0u);
  EXPECT_LE(left, 128u);
}

TEST_F(Delivery, AtAFunctionExitTheDispatcherResumesTheInterruptedCode) {
  g_handler.ack = kCd;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0x80006100);
  EXPECT_EQ(g_handler.runs, 1);
  EXPECT_EQ(g_handler.epc, 0x80006010u);
  EXPECT_EQ(g_resumed_runs, 1);
  EXPECT_EQ(cpu.gpr[s1], 0x12u);
  EXPECT_EQ(cpu.gpr[v0], 0x22u);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(Delivery, MaskedOrDisabledInterruptsWaitAndSoftwareLinesAreTaken) {
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  const uint32_t closed[] = {0x001, 0x400, 0x000};
  for (uint32_t sr : closed) {
    cpu.cop0[PSX_COP0_SR] = sr;
    psx_check_interrupts_at(&cpu, 0x80006010);
  }
  cpu.cop0[PSX_COP0_SR] = 0x401;
  i_mask = 0;
  psx_check_interrupts_at(&cpu, 0x80006010);
  EXPECT_EQ(g_handler.runs, 0);

  i_stat = 0;
  cpu.cop0[PSX_COP0_CAUSE] = 0x100;  // software line 0, enabled by SR bit 8
  cpu.cop0[PSX_COP0_SR] = 0x100;
  psx_check_interrupts_at(&cpu, 0x80006010);
  EXPECT_EQ(g_handler.runs, 0);
  cpu.cop0[PSX_COP0_SR] = 0x101;
  psx_check_interrupts_at(&cpu, 0x80006010);
  EXPECT_EQ(g_handler.runs, 1);
  EXPECT_EQ(exception_delivery_stats().src_deliveries[11], 1u);
}

TEST_F(Delivery, HandlerAddressForms) {
  struct Case {
    uint32_t sr, w0, w1, handler, k0, k1;
  };
  const Case cases[] = {
      {0x00400401, 0, 0, 0xBFC00180, 0x77, 0x88},                                    // BEV
      {0x401, kLui_k0_8001, kAddiu_k0_k0_m1234, 0x8000EDCC, 0x8000EDCC, 0x88},       // lui + addiu
      {0x401, 0x3C1A8000, 0x375AEDCC, 0x8000EDCC, 0x8000EDCC, 0x88},                 // lui + ori
      {0x401, 0x3C1B8001, 0x277AEDCC, 0x8000EDCC, 0x8000EDCC, 0x80010000},           // lui k1 + addiu k0,k1
      {0x401, 0x08003B73, 0, 0x80000080, 0x77, 0x88},                                // j: not decoded
      {0x401, kLui_k0_8001, 0x0340D021, 0x80000080, 0x77, 0x88},                     // lui + addu
      {0x401, kLui_k0_8001, 0x277AEDCC, 0x80000080, 0x77, 0x88},                     // addiu from another register
  };
  for (const Case &c : cases) {
    cpu.cop0[PSX_COP0_SR] = c.sr;
    set_vector(c.w0, c.w1);
    cpu.gpr[k0] = 0x77;
    cpu.gpr[k1] = 0x88;
    g_handler.entry = 0;
    deliver_once();
    EXPECT_EQ(g_handler.entry, c.handler) << std::hex << c.w0 << " " << c.w1;
    EXPECT_EQ(g_handler.k0, c.k0) << std::hex << c.w0 << " " << c.w1;
    EXPECT_EQ(cpu.gpr[k0], 0x77u);  // restored afterwards
    psx_advance_cycles(1000);
  }
  EXPECT_EQ(g_handler.runs, 7);
}

TEST_F(Delivery, CooldownAfterAHandler) {
  // Nothing acknowledged: the next delivery waits 8,192 cycles.
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  psx_check_interrupts_at(&cpu, 0x80006010);
  ASSERT_EQ(g_handler.runs, 1);
  EXPECT_EQ(cooldown_left(), 8192u);
  psx_advance_cycles(8191);
  psx_check_interrupts_at(&cpu, 0x80006010);
  EXPECT_EQ(g_handler.runs, 1);
  psx_advance_cycles(1);
  psx_check_interrupts_at(&cpu, 0x80006010);
  EXPECT_EQ(g_handler.runs, 2);

  // Its line acknowledged: 128 cycles.
  psx_advance_cycles(8192);
  deliver_once();
  EXPECT_EQ(cooldown_left(), 128u);

  // The serial port's line pending or acknowledged: none.
  psx_advance_cycles(200);
  i_mask = kCd | 0x80;
  interrupts_irq_raise(PSX_IRQ_SIO, 0);
  deliver_once();
  EXPECT_EQ(cooldown_left(), 0u);
  g_handler.ack = kCd | 0x80;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  psx_check_interrupts_at(&cpu, 0x80006010);
  EXPECT_EQ(cooldown_left(), 0u);
  EXPECT_EQ(g_handler.runs, 5);
}

TEST_F(Delivery, WithoutAResumePcTheHandlerReturnsToTheSentinel) {
  psx_write_word(0x80000048, 0xDEADBEEF);
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  g_handler.ack = kCd;
  cpu.gpr[s0] = 0x11;
  cpu.gpr[v0] = 0x22;
  psx_check_interrupts(&cpu);  // no check site: no resume PC
  EXPECT_EQ(g_handler.runs, 1);
  EXPECT_EQ(g_handler.epc, PSX_EXCEPTION_SENTINEL);
  EXPECT_EQ(psx_read_word(0x80000048), 0u);  // a NOP to return to
  EXPECT_EQ(cpu.gpr[s0], 0x11u);
  EXPECT_EQ(cpu.gpr[v0], 0x22u);
  EXPECT_EQ(last_record().exit_reason, 3u);
  EXPECT_EQ(last_record().restored, 1u);
  EXPECT_EQ(psx_get_in_exception(), 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

namespace {
// Inside the handler: interrupts open again and another line pending.
void nest_hook(CPUState *cpu) {
  cpu->cop0[PSX_COP0_SR] |= 0x401;
  if (g_handler.active == 1) {
    interrupts_irq_raise(PSX_IRQ_TIMER0, 0);
    psx_check_interrupts_at(cpu, 0x8000EE00);
  } else {
    interrupts_irq_raise(PSX_IRQ_DMA, 0);  // a third level is never taken
    psx_check_interrupts_at(cpu, 0x8000EE04);
  }
}
}  // namespace

TEST_F(Delivery, OneNestedDeliveryAtMost) {
  i_mask = kCd | 0x10 | 0x08;
  g_handler.ack = kCd | 0x10;
  g_handler.hook = nest_hook;
  const uint64_t blocks = exception_delivery_counts().reentry_blocks, depth_gate = exception_delivery_stats().nestgate_depth;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0x80006000);
  EXPECT_EQ(g_handler.runs, 2);
  EXPECT_EQ(g_handler.max_active, 2);
  EXPECT_GT(exception_delivery_stats().nestgate_depth, depth_gate);
  EXPECT_GT(exception_delivery_counts().reentry_blocks, blocks);
  EXPECT_EQ(i_stat, 0x08u);  // the third line is still pending
  // The outer handler's own return decides its restore: the interrupted code goes on
  // with its registers.
  EXPECT_EQ(cpu.gpr[s1], 0x12u);
  EXPECT_EQ(cpu.gpr[v0], 0x22u);
  EXPECT_EQ(psx_get_in_exception(), 0);
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

namespace {
// A guest context restore inside the handler: it goes on at 8000EF00 (rfe / jr k1).
void restore_hook(CPUState *cpu) {
  cpu->pc = 0x8000EF00;
  psx_restore_state_escape();
}
}  // namespace

TEST_F(Delivery, ContextRestoreEscapeContinuesTheHandlerFromTheRestoredPc) {
  psx_restore_state_escape();  // outside a handler: returns at once
  g_handler.ack = kCd;
  g_handler.hook = restore_hook;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  cpu.gpr[ra] = 0;
  psx_dispatch(&cpu, 0x80006000);
  EXPECT_EQ(g_handler.runs, 1);
  EXPECT_EQ(last_record().restore_escapes, 1u);
  EXPECT_EQ(last_record().restored, 1u);
  EXPECT_EQ(cpu.gpr[s1], 0x12u);
  EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x401u);
  // The abandoned handler frame's nesting count did not stay behind.
  EXPECT_EQ(g_psx_cyc_bb_defer, 0);
}

TEST_F(Delivery, DeliveryRingWraps) {
  const uint64_t first = irq_bookkeeping_ring().total();
  for (int i = 0; i < 5000; i++) {
    deliver_once();
    psx_advance_cycles(200);
  }
  const uint64_t n = irq_bookkeeping_ring().total();
  ASSERT_EQ(n, first + 5000);
  uint64_t oldest = ~0ull;
  for (const PsxIrqCtxRecord &r : irq_bookkeeping_ring().slots) oldest = std::min(oldest, r.seq);
  EXPECT_EQ(oldest, n - PSX_IRQCTX_RING_SIZE);  // 904 of 0-4,999
  for (uint64_t s = n - PSX_IRQCTX_RING_SIZE; s < n; s++)
    ASSERT_EQ(irq_bookkeeping_ring().at(s).seq, s);
  EXPECT_EQ(g_handler.runs, 5000);
}

TEST_F(Delivery, RefusalsAreReportedWhenTheOutcomeChanges) {
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);  // not acknowledged: a cooldown follows
  g_fakes.ring.clear();
  for (int round = 0; round < 2; round++) {
    psx_check_interrupts_at(&cpu, 0x80006010);  // delivered
    psx_check_interrupts_at(&cpu, 0x80006020);  // cooldown
    psx_check_interrupts_at(&cpu, 0x80006030);  // cooldown again: not reported
    psx_advance_cycles(8192);
  }
  std::vector<RingEvent> outcomes;
  for (const RingEvent &e : g_fakes.ring)
    if (e.kind == PSX_EV_IRQ_DELIVER || e.kind == PSX_EV_IRQ_GATE) outcomes.push_back(e);
  // Each handler's own exit check is refused too: its RFE is pending (a nested refusal, 1).
  const std::vector<RingEvent> want = {{PSX_EV_IRQ_DELIVER, 0, 0x80006010}, {PSX_EV_IRQ_GATE, 1, 0},
                                       {PSX_EV_IRQ_GATE, 2, 0},             {PSX_EV_IRQ_DELIVER, 0, 0x80006010},
                                       {PSX_EV_IRQ_GATE, 1, 0},             {PSX_EV_IRQ_GATE, 2, 0}};
  EXPECT_EQ(outcomes, want);
}

TEST_F(Delivery, DeliveryNeededPredictsTheCheck) {
  EXPECT_EQ(exception_delivery_needed(&cpu), 0);  // nothing pending
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  EXPECT_EQ(exception_delivery_needed(&cpu), 1);
  cpu.cop0[PSX_COP0_SR] = 0x400;
  EXPECT_EQ(exception_delivery_needed(&cpu), 0);
  cpu.cop0[PSX_COP0_SR] = 0x401;
  psx_check_interrupts_at(&cpu, 0x80006010);  // not acknowledged: cooldown
  EXPECT_EQ(exception_delivery_needed(&cpu), 0);
  uint64_t need_irq = 0, skip_none = 0, skip_sr = 0, skip_cooldown = 0;
  exception_delivery_diag(nullptr, &need_irq, &skip_none, &skip_sr, &skip_cooldown, nullptr);
  EXPECT_GE(need_irq, 1u);
  EXPECT_GE(skip_none, 1u);
  EXPECT_GE(skip_sr, 1u);
  EXPECT_GE(skip_cooldown, 1u);
}

TEST_F(Delivery, DispatchEntryCheckSkipsAnEvaluationAlreadyMadeHere) {
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  cpu.cop0[PSX_COP0_SR] = 0x401;
  psx_check_interrupts_at(&cpu, 0x80006010);  // delivered
  psx_check_interrupts_at(&cpu, 0x80006010);  // refused (cooldown): a full evaluation
  const uint64_t checks = psx_interrupt_total_checks();
  EXPECT_EQ(exception_delivery_checked_at_current_cycle(0xA0006010), 1);  // low 29 bits compared
  psx_check_interrupts_dispatch_entry(&cpu, 0x80006010);
  EXPECT_EQ(psx_interrupt_total_checks(), checks);
  psx_check_interrupts_dispatch_entry(&cpu, 0x80006014);
  EXPECT_EQ(psx_interrupt_total_checks(), checks + 1);
  EXPECT_EQ(psx_last_irq_check_pc(), 0x80006014u);
}

TEST_F(Delivery, LastVBlankDeliveryIsLogged) {
  testing::internal::CaptureStderr();
  interrupts_log_last_vblank_irqctx("none");
  i_mask = 1;
  g_handler.ack = 1;
  interrupts_irq_raise(PSX_IRQ_VBLANK, 0);
  psx_check_interrupts_at(&cpu, 0x80006010);
  interrupts_log_last_vblank_irqctx(nullptr);
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string want = "psxvarn: rb irqctx ? vb seq=" + std::to_string(irq_bookkeeping_ring().total() - 1) + " ";
  EXPECT_EQ(out.rfind(want, 0), 0u) << out;
  EXPECT_NE(out.find("restored=1 same_thr=1 reason=1 exit_pc=80006010 epc=80006010"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
}

namespace {
int g_site_safe = -1;
void snapshot_site_hook(CPUState *) { g_site_safe = psx_irq_resume_context_snapshot_safe_at(0x80006010); }
void set_pump_site(int site) {
  DirtyRamPumpState state = dirty_ram_pump_state();
  state.pump_site = site;
  dirty_ram_set_pump_state(state);
}
}  // namespace

TEST_F(Delivery, SnapshotSites) {
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(0), 1);  // outside interpreter pumps
  g_handler.hook = snapshot_site_hook;
  deliver_once();
  EXPECT_EQ(g_site_safe, 1);  // even inside a handler

  struct Case {
    int site;
    uint32_t safe_pc, pc;
    int want;
  };
  const Case cases[] = {{1, 0x80006010, 0x80006010, 1}, {4, 0x80006010, 0xA0006010, 1}, {6, 0x80006010, 0x80006010, 1},
                        {5, 0x80006010, 0x80006010, 0}, {7, 0x80006010, 0x80006010, 0}, {1, 0x80006014, 0x80006010, 0},
                        {1, 0, 0x80006010, 0},          {1, 0x80006012, 0x80006012, 0}};
  for (const Case &c : cases) {
    set_pump_site(c.site);
    dirty_ram_safe_resume_exchange(c.safe_pc);
    EXPECT_EQ(psx_irq_resume_context_snapshot_safe_at(c.pc), c.want) << c.site << " " << std::hex << c.pc;
  }
  set_pump_site(1);
  dirty_ram_safe_resume_exchange(0x80006010);
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 1);
  EXPECT_EQ(psx_irq_resume_context_snapshot_site(), 1);
  EXPECT_EQ(psx_irq_resume_context_snapshot_pc(), 0x80006010u);
  psx_snapshot_host_call_begin();  // a host call into guest code is never a safe point
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 0);
  set_pump_site(0);
  EXPECT_EQ(psx_irq_resume_context_snapshot_safe(), 0);
  EXPECT_EQ(psx_snapshot_host_call_end(), 0u);
  EXPECT_EQ(psx_snapshot_host_call_end(), 0u);  // not below 0
  EXPECT_EQ(psx_snapshot_host_call_depth(), 0u);
  dirty_ram_safe_resume_exchange(0);
}

namespace {
uint32_t g_latch_seen = 0;
void note_latch(CPUState *) { g_latch_seen = dirty_ram_safe_resume_pc(); }
}  // namespace

// The handler runs with the interrupted code's safe-resume latch cleared, unless
// "PSX_EXC_CLEAR_RESUME_LATCH" (read at the machine reset) is 0; either way the
// interrupted code has it back.
TEST_F(Delivery, TheHandlerRunsWithTheResumeLatchClearedUnlessSwitchedOff) {
  for (const char *value : {"1", "0"}) {
    MachineSwitch latch(PSX_SW_EXC_CLEAR_RESUME_LATCH, value);
    i_mask = kCd;
    g_handler.hook = note_latch;
    g_latch_seen = 0xFFFFFFFF;
    dirty_ram_safe_resume_exchange(0x80006010);
    deliver_once();
    EXPECT_EQ(g_handler.runs, 1) << value;
    EXPECT_EQ(g_latch_seen, value[0] == '1' ? 0u : 0x80006010u) << value;
    EXPECT_EQ(dirty_ram_safe_resume_pc(), 0x80006010u) << value;
    dirty_ram_safe_resume_exchange(0);
    g_handler = HandlerControl{};
  }
}

// The check's inline quiet path counts itself as the full check does, hands over to it as
// soon as anything is pending (or a handler runs, or the polls are due), and leaves the
// deliveries to it; so does the check at a game function's dispatch entry, which takes
// that path first.
TEST_F(Delivery, QuietChecksCountAsTheFullCheckDoes) {
  struct Counts {
    uint64_t entries, fast_sr, fast_none, full, evaluations, deliveries, fast_maintenance;
  };
  auto counts = [] {
    Counts c;
    exception_delivery_check_path_diag(&c.entries, &c.fast_sr, &c.fast_none, &c.full, &c.evaluations, &c.deliveries);
    c.fast_maintenance = psx_interrupt_fast_maintenance();
    return c;
  };
  i_mask = 0;  // nothing can be pending
  // The first check reads the idle-skip switch in full; from then on the quiet path runs.
  psx_check_interrupts_at(&cpu, 0x80006010);
  enum { kFull, kInline, kDispatchEntry };
  for (int inline_check : {kFull, kInline, kDispatchEntry}) {
    const Counts before = counts();
    for (int k = 0; k < 100; k++) {
      if (inline_check == kInline) {
        psx_cyc_batch_flush();
        psx_check_interrupts_at_inline(&cpu, 0x80006010);
      } else if (inline_check == kDispatchEntry) {
        psx_cyc_charge(1);  // a step since the last check: not one made at this cycle
        psx_check_interrupts_dispatch_entry(&cpu, 0x80006010);
        EXPECT_EQ(g_psx_cyc_batch, 0u);
      } else {
        psx_check_interrupts_at(&cpu, 0x80006010);
      }
    }
    const Counts after = counts();
    EXPECT_EQ(after.entries - before.entries, 100u) << inline_check;
    EXPECT_EQ(after.fast_none - before.fast_none, 100u) << inline_check;
    EXPECT_EQ(after.fast_maintenance - before.fast_maintenance, 100u) << inline_check;
    EXPECT_EQ(after.full, before.full) << inline_check;
    EXPECT_EQ(after.evaluations, before.evaluations) << inline_check;
  }
  EXPECT_TRUE(psx_check_interrupts_quiet(&cpu));

  i_mask = kCd;
  interrupts_irq_raise(PSX_IRQ_CDROM, 0);
  EXPECT_FALSE(psx_check_interrupts_quiet(&cpu));
  g_handler.ack = kCd;
  psx_check_interrupts_at_inline(&cpu, 0x80006010);
  EXPECT_EQ(g_handler.runs, 1);

  // A software line pending and enabled, with I_STAT clear, is no quiet check either.
  cpu.cop0[PSX_COP0_CAUSE] = 0x100;
  cpu.cop0[PSX_COP0_SR] = 0x501;
  EXPECT_FALSE(psx_check_interrupts_quiet(&cpu));
  cpu.cop0[PSX_COP0_CAUSE] = 0;
  // Frozen time: the check does nothing at all.
  g_psx_guest_time_frozen = 1;
  EXPECT_FALSE(psx_check_interrupts_quiet(&cpu));
  g_psx_guest_time_frozen = 0;
  // The polls' turn: every 16,384th fast check takes the full check.
  const uint64_t to_poll = PSX_IRQ_POLL_EVERY - (psx_interrupt_fast_maintenance() + 1) % PSX_IRQ_POLL_EVERY;
  for (uint64_t k = 0; k < to_poll; k++) ASSERT_TRUE(psx_check_interrupts_quiet(&cpu));
  EXPECT_FALSE(psx_check_interrupts_quiet(&cpu));
  psx_check_interrupts_at(&cpu, 0x80006010);
  EXPECT_EQ(psx_interrupt_fast_maintenance() % PSX_IRQ_POLL_EVERY, 0u);
}
