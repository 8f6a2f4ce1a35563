// The service table native modules receive (PsxOverlayCallbacks, psx_module_abi.h):
// every one of its 54 slots, filled before the first module loads, and the services of
// its first slots that belong to the loader: a guest call out of native code, the
// interrupt checks with their settings (suppression and its rate, a cycle budget, the
// CD-ROM line held back or ignored, the check after every native call, call units) and
// counters, and the cycle charge. Also the nesting API the render passes save and
// restore around a checkpoint.
#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/gte.h"
#include "runtime/core/gte_precision.h"
#include "runtime/core/hooks.h"
#include "runtime/core/icache.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/mod_patch_sites.h"
#include "runtime/core/psx_exec_phase.h"
#include "runtime/core/timing.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/native/overlay_internal.h"
#include "runtime/support/psx_switch.h"

namespace ovl {

// The loader's record, bound once at start: the hot paths reach it without a call.
static Loader &s_loader = overlay_state();
// The dispatcher's call-unit depth, read at every interrupt check from native code.
static const int *const s_call_units = psx_dispatch_call_unit_depth_slot();

namespace {

void dispatch_call_probed(CPUState *cpu, uint32_t target, uint32_t return_pc) {
  interp_probes_xprobe_call_note(cpu, target, return_pc, 0);
  const int phase = psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
  psx_dispatch_call(cpu, target, return_pc);
  psx_exec_phase_exchange(phase);
  interp_probes_xprobe_call_note(cpu, target, return_pc, 1);
}

// The gates in front of a check from native code: 1 when it is skipped.
bool ci_skipped() {
  Loader &s = s_loader;
  // Every check from native code asks: nothing to gate is one test.
  if (!(*s_call_units | s.in_shadow | s.suppress_irq | s.irq_no_cdrom | (int)s.irq_budget))
    return false;
  if (*s_call_units > 0) {
    if (s.unit_irq_defer > 0) {
      s.ci_skip_unit++;
      return true;
    }
  }
  const bool suppressed =
      s.in_shadow || (s.suppress_irq && (s.irq_ratelimit == 0 || ++s.irq_callcount % (uint64_t)s.irq_ratelimit != 0)) ||
      (s.irq_no_cdrom && (i_stat & i_mask) == (1u << PSX_IRQ_CDROM));
  if (!suppressed && s.irq_budget) {
    const int64_t now = (int64_t)(psx_cycle_count + g_psx_cyc_batch);
    if (s.irq_last_check >= 0 && now - s.irq_last_check < (int64_t)s.irq_budget) {
      s.irq_suppressed++;
      s.ci_skip_supp++;
      return true;
    }
    s.irq_last_check = now;
  }
  if (suppressed) {
    s.irq_suppressed++;
    s.ci_skip_supp++;
    return true;
  }
  return false;
}

// The counters of a check that goes ahead, then the core's own check (its quiet path,
// its periodic polls and its delivery), as the linked code makes it; with CD-ROM
// deferral the CD-ROM line sits out a delivery.
void ci_check(CPUState *cpu, uint32_t resume, bool at) {
  Loader &s = s_loader;
  const uint32_t pending = i_stat & i_mask;
  const uint32_t sr = cpu->cop0[PSX_COP0_SR];
  if (!pending)
    s.ci_skip_none++;
  else if ((sr & 0x401u) != 0x401u)
    s.ci_skip_sr++;
  else if (exception_delivery_needed(cpu))
    s.ci_enter++;
  else
    s.ci_skip_deliv++;
  const bool hold_cdrom = s.irq_defer_cdrom && (i_stat & (1u << PSX_IRQ_CDROM));
  if (hold_cdrom) i_stat &= ~(1u << PSX_IRQ_CDROM);
  if (at)
    psx_check_interrupts_at_inline(cpu, resume);
  else
    psx_check_interrupts(cpu);
  if (hold_cdrom) i_stat |= 1u << PSX_IRQ_CDROM;
}

void ci_wrapper(CPUState *cpu) {
  if (!ci_skipped()) ci_check(cpu, 0, false);
}

// Nothing gates the check and nothing is pending (most checks from native code): counted,
// then the core's quiet path, which a module's charge right before leaves with nothing to
// flush and no device due: the quiet path's own tests and count are all it makes.
PSX_HOT bool ci_plain() {
  const Loader &s = s_loader;
  return !(*s_call_units | s.in_shadow | s.suppress_irq | s.irq_no_cdrom | (int)s.irq_budget |
           s.irq_defer_cdrom | (int)(i_stat & i_mask));
}

__attribute__((noinline)) void ci_at_rest(CPUState *cpu, uint32_t resume) {
  if (ci_plain()) {
    s_loader.ci_skip_none++;
    psx_check_interrupts_at_inline(cpu, resume);
    return;
  }
  if (!ci_skipped()) ci_check(cpu, resume, true);
}

void ci_at_wrapper(CPUState *cpu, uint32_t resume) {
  if (PSX_LIKELY(ci_plain() &&
                 !(g_psx_cyc_batch | g_psx_guest_time_frozen | (g_psx_tf_gates.open & PSX_TF_SLOW_TIME))) &&
      PSX_LIKELY(!psx_cyc_deadline_reached() && psx_check_interrupts_idle(cpu)) &&
      PSX_LIKELY(!psx_check_interrupts_poll_due(g_psx_irq_fast_checks))) {
    s_loader.ci_skip_none++;
    g_psx_irq_fast_checks++;
    g_psx_irq_quiet_checks++;
    return;
  }
  ci_at_rest(cpu, resume);
}

// Time is plain (unscaled, no conservative stepping, replay or device service under way):
// a charge is the batch and the cycles into the clock, then the devices at the deadline.
PSX_HOT bool time_plain() { return !(g_psx_tf_gates.open & PSX_TF_SLOW_TIME); }

// psx_advance_cycles' plain path without its service: 1 when the deadline is reached.
PSX_HOT bool plain_advance(uint64_t n) {
  const uint64_t now = psx_cycle_count + g_psx_cyc_batch + n;
  psx_cycle_count = now;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  return psx_next_service_cycle == 0 || now >= psx_next_service_cycle;
}

// Guest cycles from native code: scaled by the guest cycle scale (16.16 with the carried
// fraction), merged with the core's pending batch, the devices serviced at the deadline.
void cpu_charge(uint32_t cycles) {
  if (PSX_LIKELY(time_plain())) {
    if (PSX_UNLIKELY(plain_advance(cycles))) psx_devices_service_to_now();
    return;
  }
  psx_cpu_charge(cycles);
}

// The cache model's fetch for a module, which holds its steps' cycles in its own batch
// (`pending`): while time is plain they join the runtime's batch before a miss charges,
// as the linked code's steps are in it then, so the miss's charge reaches the device
// deadline at the same count (the devices are then serviced where the linked code's are).
// 1 when the fetch stalled.
int icache_fetch(CPUState *cpu, uint32_t pc, uint32_t *pending) {
  if (g_psx_icache_active > 0 && psx_icache_hit(pc)) return 0;
  if (time_plain()) {
    g_psx_cyc_batch += *pending;
    *pending = 0;
  }
  return psx_icache_fetch_fn(cpu, pc);
}

// Loads: RAM the way the linked code's inline path takes it (the same timing as the slow
// path, which takes everything else). While time is plain and a native call defers the
// batch, the step's cycle would only join the batch the wait's charge flushes: the two are
// charged at once.
PSX_HOT bool ram_lean(uint32_t address, uint32_t gates) {
  return (g_psx_tf_gates.open & (gates | PSX_TF_SLOW_TIME)) == gates && g_psx_cyc_bb_defer > 0 &&
         psx_cyc_ram_address(address);
}

// The scoreboard side of the timed RAM load (psx_cyc_ram_load_timing's, written for its
// one caller); what it charges.
PSX_HOT uint32_t ram_load_score(CPUState *cpu, uint32_t rt, uint32_t mask) {
  uint8_t *slack = cpu->load_slack;
  const uint32_t r = cpu->load_slack_reg;
  uint32_t n = 1;
  if (slack[r]) {
    slack[r]--;
    n = 0;
  }
  const uint32_t p = cpu->load_pending_reg;
  psx_cyc_drain(cpu, mask);
  const uint32_t q = p == rt ? 0 : p;  // what retires
  slack[q] = psx_cyc_retire_credit(cpu);
  cpu->load_last_reg = (uint8_t)q;
  slack[r | (q & 31)] = 0;
  cpu->load_slack_reg = 0;
  cpu->load_pending_latency = 5;
  cpu->load_pending_reg = (uint8_t)rt;
  return n + (q == 32 ? 7u : 5u);
}

// The lean loads' reads once the devices caught up with the charge that reached the
// deadline, and every other load: out of the lean path, which then saves nothing.
__attribute__((noinline)) uint32_t serviced_word(uint32_t address) {
  psx_devices_service_to_now();
  return psx_cyc_ram_word(address);
}
__attribute__((noinline)) uint32_t serviced_half(uint32_t address) {
  psx_devices_service_to_now();
  return psx_cyc_ram_half(address);
}
__attribute__((noinline)) uint32_t serviced_byte(uint32_t address) {
  psx_devices_service_to_now();
  return psx_cyc_ram_byte(address);
}
__attribute__((noinline)) uint32_t other_byte(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if ((g_psx_tf_gates.open & (PSX_TF_LOADS | PSX_TF_BYTE_LOADS)) == (PSX_TF_LOADS | PSX_TF_BYTE_LOADS) &&
      psx_cyc_ram_address(address)) {
    psx_cyc_ram_load_timing(cpu, rt, mask);
    return psx_cyc_ram_byte(address);
  }
  return psx_cyc_load_byte(cpu, address, rt, mask);
}

uint32_t load_word(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if (PSX_LIKELY(ram_lean(address, PSX_TF_LOADS))) {
    if (PSX_UNLIKELY(plain_advance(ram_load_score(cpu, rt, mask)))) return serviced_word(address);
    return psx_cyc_ram_word(address);
  }
  return psx_cyc_load_word(cpu, address, rt, mask);
}
uint32_t load_half(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if (PSX_LIKELY(ram_lean(address, PSX_TF_LOADS))) {
    if (PSX_UNLIKELY(plain_advance(ram_load_score(cpu, rt, mask)))) return serviced_half(address);
    return psx_cyc_ram_half(address);
  }
  return psx_cyc_load_half(cpu, address, rt, mask);
}
// Byte loads take the inline path only while the model allows it for them too.
uint32_t load_byte(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if (PSX_LIKELY(ram_lean(address, PSX_TF_LOADS | PSX_TF_BYTE_LOADS))) {
    if (PSX_UNLIKELY(plain_advance(ram_load_score(cpu, rt, mask)))) return serviced_byte(address);
    return psx_cyc_ram_byte(address);
  }
  return other_byte(cpu, address, rt, mask);
}

// MULT/DIV and MFHI/MFLO: the interlock's timing, its plain-time path written out (the
// core's takes the rest, and a flush that reaches the deadline: its own flush then
// services the devices).
__attribute__((noinline)) void muldiv_set_core(CPUState *cpu, uint32_t latency) { psx_muldiv_set(cpu, latency); }
__attribute__((noinline)) void muldiv_stall_core(CPUState *cpu) { psx_muldiv_stall(cpu); }

void muldiv_set(CPUState *cpu, uint32_t latency) {
  if (PSX_LIKELY(time_plain()) && PSX_LIKELY(!plain_advance(0))) {
    cpu->hilo_ready_cycle = psx_cycle_count + latency;
    return;
  }
  muldiv_set_core(cpu, latency);
}

void muldiv_stall(CPUState *cpu) {
  if (PSX_LIKELY(time_plain()) && PSX_LIKELY(!plain_advance(0))) {
    const uint64_t now = psx_cycle_count, ready = cpu->hilo_ready_cycle;
    if (now >= ready) return;
    const uint64_t d = ready - now;
    if (d == 1) {  // the MFHI/MFLO's own cycle covers it
      cpu->hilo_ready_cycle = now;
      return;
    }
    if (PSX_LIKELY(d <= 0xFFFFFFFFu)) {
      // The wait eats the credit it overlaps (the devices never read it).
      uint8_t *credit = &cpu->load_slack[cpu->load_slack_reg];
      *credit = d >= *credit ? 0 : (uint8_t)(*credit - d);
      if (PSX_UNLIKELY(plain_advance(d))) psx_devices_service_to_now();
      return;
    }
  }
  muldiv_stall_core(cpu);
}
uint32_t mult_latency_s(int32_t rs) { return psx_mult_latency_s((uint32_t)rs); }
uint32_t mult_latency_u(uint32_t rs) { return psx_mult_latency_u(rs); }
// Precise slicing only while its gate says it runs, as the ordinary forms ask it.
int slice_block(CPUState *cpu, uint32_t block, uint32_t count, int32_t force) {
  return psx_tf_gate_closed(PSX_TFG_SLICE) ? psx_slice_block_impl(cpu, block, count, force) : 0;
}
// The mod function-entry hooks while the mod runtime publishes any.
int mod_function_entry(CPUState *cpu, uint32_t address) {
  return g_psx_mod_function_entry_hooks && psx_mod_function_entry_hook(cpu, address);
}

template <class F>
void *fn(F *f) {
  return reinterpret_cast<void *>(f);
}

}  // namespace

namespace {
PsxOverlayCallbacks s_services;

void fill_services() {
  void **t = s_services.slot;
  for (int i = 0; i < PSX_SLOT_COUNT; i++) t[i] = psx_hooks_native_service(i);
  t[PSX_SLOT_DISPATCH_CALL] = fn(dispatch_call_probed);
  t[PSX_SLOT_CI] = fn(ci_wrapper);
  t[PSX_SLOT_CI_AT] = fn(ci_at_wrapper);
  t[PSX_SLOT_CPU_CHARGE] = fn(cpu_charge);
  t[PSX_SLOT_GTE_EXECUTE] = fn(gte_execute);
  t[PSX_SLOT_SYSCALL] = fn(psx_syscall);
  t[PSX_SLOT_UNKNOWN_DISPATCH] = fn(psx_unknown_dispatch);
  t[PSX_SLOT_RESERVED] = nullptr;
  t[PSX_SLOT_RESTORE_STATE_ESCAPE] = fn(psx_restore_state_escape);
  t[PSX_SLOT_CALL_BAIL] = const_cast<int *>(&psx_dispatch_call_bail());
  t[PSX_SLOT_BAIL_BEGUN] = psx_dispatch_bail_first_slot();
  t[PSX_SLOT_BAIL_RESOLVED] = psx_dispatch_bail_resolved_slot();
  t[PSX_SLOT_BAD_ENTRY] = fn(psx_native_bad_entry);
  t[PSX_SLOT_LOAD_WORD] = fn(load_word);
  t[PSX_SLOT_LOAD_HALF] = fn(load_half);
  t[PSX_SLOT_LOAD_BYTE] = fn(load_byte);
  t[PSX_SLOT_LWC2_READ] = fn(psx_cyc_lwc2_read);
  t[PSX_SLOT_ICACHE_FETCH] = fn(icache_fetch);
  t[PSX_SLOT_MULDIV_SET] = fn(muldiv_set);
  t[PSX_SLOT_MULDIV_STALL] = fn(muldiv_stall);
  t[PSX_SLOT_MULT_LATENCY_S] = fn(mult_latency_s);
  t[PSX_SLOT_MULT_LATENCY_U] = fn(mult_latency_u);
  t[PSX_SLOT_GTE_STALL] = fn(psx_gte_stall);
  t[PSX_SLOT_GTE_READ] = fn(psx_gte_read);
  t[PSX_SLOT_SLICE_BLOCK] = fn(slice_block);
  t[PSX_SLOT_GTE_READ_DATA] = fn(gte_read_data);
  t[PSX_SLOT_GTE_READ_CTRL] = fn(gte_read_ctrl);
  t[PSX_SLOT_GTE_WRITE_DATA] = fn(gte_write_data);
  t[PSX_SLOT_GTE_WRITE_CTRL] = fn(gte_write_ctrl);
  t[PSX_SLOT_RFE_MARK_ESCAPE] = fn(psx_rfe_mark_escape);
  t[PSX_SLOT_GTE_PRECISION_STORE] = fn(gte_precision_store_word);
  t[PSX_SLOT_GAME_TEXT_NATIVE_OK] = fn(psx_game_text_native_ok);
  t[PSX_SLOT_PGXP_TABLE] = const_cast<void **>(psx_geometry_native_reports());
  t[PSX_SLOT_MOD_FUNCTION_ENTRY] = fn(mod_function_entry);
  t[PSX_SLOT_LAST_STORE_PC] = &g_debug_last_store_pc;
  t[PSX_SLOT_GTE_NCLIP_EXACT_SIGN] = fn(gte_nclip_exact_sign);
  t[PSX_SLOT_MOD_INSTRUCTION] = fn(psx_mod_instruction);
  t[PSX_SLOT_MOD_MEMORY_ADDRESS] = fn(psx_mod_memory_address);
  t[PSX_SLOT_MOD_IMMEDIATE_SELECT] = fn(psx_mod_immediate_select);
}

}  // namespace

// Filled again at every use: the services other modules offer (widescreen's) may have
// arrived since.
const PsxOverlayCallbacks *services() {
  fill_services();
  return &s_services;
}

// The interrupt-check switches, each with its line in the last message.
void irq_settings_from_environment() {
  Loader &s = s_loader;
  if (psx_switch_on(PSX_SW_OVERLAY_IRQ_SUPPRESS)) {
    overlay_loader_set_irq_suppress(1, 0);
    loader_log("PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot");
  } else if (psx_switch_state(PSX_SW_OVERLAY_IRQ_RATELIMIT) == PSX_SWITCH_SET) {
    const int64_t n = psx_switch_int(PSX_SW_OVERLAY_IRQ_RATELIMIT);
    const int rate = n <= 0 ? 1 : n > 0x7FFFFFFF ? 0x7FFFFFFF : (int)n;
    overlay_loader_set_irq_suppress(1, rate);
    loader_log("PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every %u call(s)", (unsigned)rate);
  }
  if (psx_switch_state(PSX_SW_OVERLAY_IRQ_BUDGET) == PSX_SWITCH_SET) {
    const int64_t n = psx_switch_int(PSX_SW_OVERLAY_IRQ_BUDGET);
    s.irq_budget = n <= 0 ? 0 : n > 0xFFFFFFFF ? 0xFFFFFFFFu : (uint32_t)n;
    s.irq_last_check = -1;
    loader_log("PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every %u guest cycle(s)", s.irq_budget);
  }
  if (psx_switch_on(PSX_SW_OVERLAY_IRQ_NO_CDROM)) {
    s.irq_no_cdrom = 1;
    loader_log("PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed");
  }
  if (psx_switch_on(PSX_SW_OVERLAY_IRQ_DEFER_CDROM)) {
    s.irq_defer_cdrom = 1;
    loader_log("PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred");
  }
  if (psx_switch_on(PSX_SW_OVERLAY_IRQ_POST_PUMP)) {
    s.irq_post_pump = 1;
    s.irq_last_check = -1;
    loader_log("PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled");
  }
  // Read here, not at the first call unit: the status reports it from the start.
  s.unit_irq_defer = psx_switch_on(PSX_SW_OVERLAY_UNIT_IRQ_DEFER) ? 1 : 0;
}

}  // namespace ovl

using namespace ovl;

void *const *overlay_loader_callbacks() { return services()->slot; }

void overlay_loader_set_irq_suppress(int on, int rate) {
  s_loader.suppress_irq = on ? 1 : 0;
  s_loader.irq_ratelimit = rate < 0 ? 0 : rate;
  s_loader.irq_callcount = 0;
  s_loader.irq_suppressed = 0;
}

void overlay_loader_get_irq_suppress(int *on, int *rate, uint64_t *suppressed) {
  if (on) *on = s_loader.suppress_irq;
  if (rate) *rate = s_loader.irq_ratelimit;
  if (suppressed) *suppressed = s_loader.irq_suppressed;
}

void overlay_loader_native_nesting(int *depth, uint32_t *inprogress) {
  if (depth) *depth = s_loader.active_depth;
  if (inprogress) *inprogress = s_loader.native_inprogress;
}

void overlay_loader_set_native_nesting(int depth, uint32_t inprogress) {
  if (depth >= 0 && depth <= kActiveDepth) s_loader.active_depth = depth;
  s_loader.native_inprogress = inprogress;
}

int overlay_loader_call_unit_depth() { return *s_call_units; }
uint32_t overlay_loader_get_inprogress() { return s_loader.native_inprogress; }
uint32_t overlay_loader_native_inprogress() { return s_loader.native_inprogress; }
