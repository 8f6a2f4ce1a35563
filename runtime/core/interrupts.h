// The interrupt controller (I_STAT / I_MASK and CAUSE bit 10), its scheduled VBlank
// event, and the delivery of interrupts as guest exceptions with its bookkeeping.
#pragma once
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/support/ring.h"

enum PsxIrqLine {
  PSX_IRQ_VBLANK = 0, PSX_IRQ_GPU = 1, PSX_IRQ_CDROM = 2, PSX_IRQ_DMA = 3, PSX_IRQ_TIMER0 = 4,
  PSX_IRQ_TIMER1 = 5, PSX_IRQ_TIMER2 = 6, PSX_IRQ_SIO = 7, PSX_IRQ_SIO1 = 8, PSX_IRQ_SPU = 9, PSX_IRQ_PIO = 10
};

extern uint32_t i_stat;  // 11 valid bits
extern uint32_t i_mask;  // 11 valid bits

// ---- controller ---------------------------------------------------------------------

// Sets bit `line` of I_STAT and refreshes CAUSE.IP2; `source` (the device's sub-index)
// goes to the device trace.
void interrupts_irq_raise(int line, uint32_t source);
// Attaches the CPU's CAUSE register (CAUSE bit 10 follows I_STAT & I_MASK).
void interrupts_set_cause_ptr(uint32_t *cause);
// Recomputes CAUSE bit 10 from I_STAT & I_MASK.
void psx_irq_refresh_cause_ip2();
// Scheduler step: the cycles count toward the next VBlank, then the scheduled events run.
void interrupts_advance_cycles(uint32_t cycles);
// Raises every VBlank that fell due (never inside a handler; held back while the device
// table's VBlank holder, the memory card, keeps progressing, for at most ten frames).
void interrupts_service_scheduled_events();
// Cycles to the next VBlank, 0 when one is due.
uint32_t interrupts_cycles_to_vblank();
uint32_t interrupts_get_cycles_since_vblank();
void interrupts_set_cycles_since_vblank(uint32_t cycles);
// A state load: I_STAT, I_MASK (11 bits each) and the VBlank event's position.
void interrupts_restore_registers(uint32_t istat, uint32_t imask, uint32_t cycles_since_vblank);
// Host audio pump, called after each VBlank and at the SPU's sample events (null = none).
typedef void (*PsxAudioPump)();
void interrupts_set_midframe_audio_pump(PsxAudioPump pump);
PsxAudioPump interrupts_midframe_audio_pump();
// The nearest event that can raise an interrupt enabled in I_MASK.
uint32_t interrupts_cycles_to_next_event();
// Whether a CD-ROM transfer to RAM is under way, for the delivery ring (the DMA installs
// the probe; 0 without one).
void interrupts_set_cdrom_dma_probe(int (*probe)());
int interrupts_cdrom_dma_active();
// Start-up and after any state load (the controller registers already restored).
void interrupts_init();
void interrupts_resync_after_restore();

// ---- delivery -------------------------------------------------------------------------

// The check at safe points: delivers a pending enabled interrupt as a guest exception and
// returns once its handler has returned.
void psx_check_interrupts(CPUState *cpu);
// The same as if the next instruction were at `pc` (generated code: at each block exit).
void psx_check_interrupts_at(CPUState *cpu, uint32_t pc);
// Takes a requested stop of the run loop (psx_scheduler_request_stop) here when the code
// about to run at `pc` can be resumed from it: outside a handler, at a safe point.
void psx_exception_check_stop_point(CPUState *cpu, uint32_t pc);
int exception_delivery_checked_at_current_cycle(uint32_t pc);
// The cycle of the last full evaluation (read by reference: every dispatch of a
// translated game function compares it).
const uint64_t &exception_delivery_last_check_cycle_ref();
inline const uint64_t &psx_irq_checked_cycle = exception_delivery_last_check_cycle_ref();
// As psx_check_interrupts_at, unless the last full evaluation was at this cycle and pc.
// Inline, with the inline quiet path first as at a block boundary of generated code: its
// pc is asked only when the cycle is the same.
inline void psx_check_interrupts_dispatch_entry(CPUState *cpu, uint32_t pc) {
  if ((psx_irq_checked_cycle == psx_cycle_count + g_psx_cyc_batch && exception_delivery_checked_at_current_cycle(pc)) ||
      psx_check_interrupts_quiet(cpu))
    return;
  psx_check_interrupts_at(cpu, pc);
}
// The counts of checks that place the safe-point polls, as they stood before the check
// that runs the polls now (a state saved there resumes by making that check again), and
// their restore once a loaded state is otherwise resumed.
struct PsxIrqCheckCounts {
  uint32_t fast, full;  // fast checks and full checks since the polls last fell due
};
PsxIrqCheckCounts exception_delivery_check_counts();
void exception_delivery_restore_check_counts(PsxIrqCheckCounts counts);
// Whether the check would deliver now (the native overlay call wrappers).
int exception_delivery_needed(CPUState *cpu);
// "PSX_DEFER_SWITCH": a handler's thread change may wait for a later check.
int exception_defer_switch_enabled();

// An RFE ran (translated code and the interpreter).
void psx_rfe_mark_escape();
// After each dispatched step: leaves a handler whose RFE ran by the long jump.
void psx_rfe_escape_check(CPUState *cpu);
// Ends the running handler now.
[[noreturn]] void psx_exception_longjmp();
// On the fiber that made the running delivery: takes the escape a handler left on
// another fiber waiting for it. Returns when none waits for this fiber.
void psx_exception_take_pending_longjmp();
// A context-restoring return: inside a handler leaves it, otherwise returns at once.
void psx_restore_state_escape();

void exception_delivery_arm_compiled_resume_pc(uint32_t pc);
void exception_clear_resume_latches();
// 1 while a guest exception handler runs.
int psx_get_in_exception();

// ---- bookkeeping ----------------------------------------------------------------------

// One delivery, as the ring keeps it.
struct PsxIrqCtxRecord {
  uint64_t seq;
  uint64_t entry_cycle;
  uint32_t frame;
  uint32_t i_stat, i_mask, sr;
  uint32_t game_word;  // the watched game word (kPsxWatchedGameWord) in KSEG0
  uint32_t cdrom_dma_active;
  uint32_t vblank_pending;
  uint32_t dma_depth;
  uint32_t candidate_pc, epc;
  uint32_t exit_pc, exit_reason, same_thread, restored;
  uint32_t v0_exit, v0_saved, v1_exit, v1_saved, ra_exit, ra_saved;
  uint32_t restore_escapes;
  uint32_t sp;
  uint32_t pump_site;
  uint64_t exit_cycle;
};
#define PSX_IRQCTX_RING_SIZE 4096u
// The delivery ring for readers (the debug server, the self-check).
const PsxRing<PsxIrqCtxRecord, PSX_IRQCTX_RING_SIZE> &irq_bookkeeping_ring();

// What delivery counted since the machine reset: deliveries, those with VBlank or the
// CD-ROM among their lines, VBlank raises (the controller notes them), handler entries
// and nested deliveries refused. The debug server's watchdog thread reads them relaxed.
struct ExceptionDeliveryCounts {
  uint64_t irq_deliveries, vblank_deliveries, cdrom_deliveries, vblank_raises;
  uint64_t entries, reentry_blocks;
};
const ExceptionDeliveryCounts &exception_delivery_counts();
void exception_delivery_note_vblank_raise();
// The delivery's counters as the debug server shows them: the nested-delivery refusals
// by gate, the handlers' exits and cycles, and deliveries and cycles per source line
// (0-10, 11 = software).
struct ExceptionDeliveryStats {
  uint64_t nestgate_depth, nestgate_rfepend, nestgate_escreason, nestgate_iec;
  uint64_t cycles_total, exits_total;
  uint64_t src_deliveries[12], src_cycles[12];
};
ExceptionDeliveryStats exception_delivery_stats();
// Deliveries that found a dispatcher call bail under way (read relaxed: the watchdog's
// thread reads it).
uint64_t psx_exception_call_bail_anomalies();
// The handler leaves by resuming a thread (ChangeThread): the escape's reason is 2 (1 is
// RFE, 3 the sentinel EPC).
void psx_exception_escape_thread_resume();

// Host calls into guest code in progress.
void psx_snapshot_host_call_begin();
uint32_t psx_snapshot_host_call_end();
void psx_snapshot_host_call_reset();
uint32_t psx_snapshot_host_call_depth();
void psx_snapshot_host_call_restore(uint32_t depth);

// May a save state be taken here?
int psx_irq_resume_context_snapshot_site();
uint32_t psx_irq_resume_context_snapshot_pc();
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe();

// Diagnostics accessors (null outputs are skipped).
uint32_t psx_last_irq_check_pc();
uint32_t psx_compiled_irq_resume_pc();
uint64_t psx_last_irq_check_cycle();
uint64_t psx_interrupt_total_checks();
uint64_t psx_interrupt_fast_maintenance();
uint64_t psx_exception_setjmp_epoch();
void exception_delivery_diag(uint64_t *need_defer, uint64_t *need_irq, uint64_t *skip_none, uint64_t *skip_sr,
                                 uint64_t *skip_cooldown, uint64_t *skip_nested);
void exception_delivery_check_path_diag(uint64_t *entries, uint64_t *fast_sr, uint64_t *fast_none, uint64_t *full_checks,
                                   uint64_t *evaluations, uint64_t *deliveries);
void psx_get_freeze_diag(uint64_t *full_checks, int *dispatch_count, int *in_exception, uint64_t *cooldown_left,
                         uint64_t *entries, uint64_t *reentry_blocks);
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t *cycles_since_vblank, uint8_t *in_exception);
void interrupts_log_last_vblank_irqctx(const char *tag);
