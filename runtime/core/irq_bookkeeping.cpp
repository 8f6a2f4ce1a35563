// Interrupt bookkeeping: owns the delivery ring and the outcome reports to the event ring,
// and decides whether a save state may be taken at the current safe point.
#include <cstdio>
#include <cstring>

#include "runtime/config/store_filters.h"
#include "runtime/core/dirty_ram_dispatch.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/irq_internal.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/timing.h"
#include "runtime/support/event_ring.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxModHooks &s_mod_hooks = psx_hooks_mod();

static PsxRing<PsxIrqCtxRecord, PSX_IRQCTX_RING_SIZE> s_irqctx_ring;
const PsxRing<PsxIrqCtxRecord, PSX_IRQCTX_RING_SIZE> &irq_bookkeeping_ring() { return s_irqctx_ring; }

static uint16_t s_last_outcome = IRQ_OUTCOME_NOTHING;

void irq_record_outcome(uint16_t outcome, uint32_t resume_pc) {
  if (outcome == IRQ_OUTCOME_DELIVERED) {
    event_ring_record_aux(PSX_EV_IRQ_DELIVER, 0, resume_pc);
  } else if (outcome != IRQ_OUTCOME_NOTHING && outcome != s_last_outcome) {
    event_ring_record(PSX_EV_IRQ_GATE, (uint8_t)outcome);
  }
  s_last_outcome = outcome;
}

PsxIrqCtxRecord *irq_ring_enter(CPUState *cpu) {
  uint64_t seq = 0;
  PsxIrqCtxRecord *r = &s_irqctx_ring.push(&seq);
  std::memset(r, 0, sizeof *r);
  r->seq = seq;
  r->entry_cycle = psx_get_cycle_count();
  r->frame = psx_machine_frame();
  r->i_stat = i_stat;
  r->i_mask = i_mask;
  r->sr = cpu->cop0[PSX_COP0_SR];
  r->game_word = cpu->read_word(0x80000000u | kPsxWatchedGameWord);
  r->cdrom_dma_active = (uint32_t)interrupts_cdrom_dma_active();
  r->vblank_pending = i_stat & i_mask & 1;
  r->dma_depth = (uint32_t)memory_dma_exec_depth();
  r->sp = cpu->gpr[29];
  r->pump_site = (uint32_t)dirty_ram_pump_site();
  return r;
}

void interrupts_log_last_vblank_irqctx(const char *tag) {
  const uint64_t total = s_irqctx_ring.total(), n = s_irqctx_ring.kept();
  for (uint64_t i = 1; i <= n; i++) {
    const PsxIrqCtxRecord &r = s_irqctx_ring.at(total - i);
    if (!r.vblank_pending) continue;
    std::fprintf(stderr,
                 "psxvarn: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x epc=%08x "
                 "v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                 tag ? tag : "?", (unsigned long long)r.seq, (unsigned long long)r.entry_cycle, r.restored,
                 r.same_thread, r.exit_reason, r.exit_pc, r.epc, r.v0_exit, r.v0_saved, r.v1_exit, r.v1_saved);
    std::fflush(stderr);
    return;
  }
}

// ---- snapshot sites -------------------------------------------------------------------

int psx_irq_resume_context_snapshot_site() { return dirty_ram_pump_site(); }

uint32_t psx_irq_resume_context_snapshot_pc() { return dirty_ram_safe_resume_pc(); }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
  if ((s_mod_hooks.function_entry_active && s_mod_hooks.function_entry_active()) ||
      psx_snapshot_host_call_depth())
    return 0;
  const int site = dirty_ram_pump_site();
  if (site == 0) return 1;
  if (psx_get_in_exception() || psx_dispatch_call_unit_depth() > 0 || psx_dispatch_depth() > 1 || pc == 0 || (pc & 3)) return 0;
  const uint32_t safe = dirty_ram_safe_resume_pc();
  if (safe == 0 || ((safe ^ pc) & 0x1FFFFFFF) || site < 1 || site >= 7) return 0;
  // A pump on the return from an interpreted call into native code is the one unsafe
  // site: the native caller's host frames are still live.
  static const uint8_t kSiteSafe[6] = {1, 1, 1, 1, 0, 1};
  return kSiteSafe[site - 1];
}

int psx_irq_resume_context_snapshot_safe() {
  return psx_irq_resume_context_snapshot_safe_at(dirty_ram_safe_resume_pc());
}
