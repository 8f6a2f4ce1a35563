// Dirty-RAM dispatch. Owns the owner cascade for addresses translated code cannot serve
// as they stand, the interpretation loop with its interrupt pumps, hand-offs and
// instruction guard, the safe-resume latch, the per-entry statistics table and the
// dispatch bitmaps (with the interpreter's executed-code bitmaps, cleared together).
#include "runtime/core/dirty_ram_dispatch.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/core/dirty_ram_tracking.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interp_calls.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/machine.h"
#include "runtime/core/memory.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/traps.h"
#include "runtime/support/fatal.h"
#include "runtime/support/psx_switch.h"

// The RAM size, the interpreter's unsupported mark and count and the call bail, read on
// hot paths: the references are fetched once.
static const uint32_t &s_ram_bytes = memory_get_ram_bytes();
static const uint8_t &s_unsupported_seen = interp_unsupported_seen();
static const uint64_t &s_insns_run = interp_insns_run();
static const int &s_call_bail = psx_dispatch_call_bail();
static const uint32_t &s_watch = psx_dispatch_watch();
static const int *const s_dispatch_depth = psx_dispatch_depth_slot();
static const uint32_t &s_span_end = interp_span_end();
// The interpreter's executed-code marks, cleared here where code changes.
static uint32_t *const s_exec_pc_bitmap = interp_exec_pc_bitmap();
static uint32_t *const s_exec_page_bitmap = interp_exec_page_bitmap();

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();
static const PsxModHooks &s_mod_hooks = psx_hooks_mod();
static const PsxNativeHooks &s_native_hooks = psx_hooks_native();

enum : uint32_t { kGuardInsns = 1000000, kPumpFloor = 4096, kPcTableSize = 262144, kPcTableProbes = 128 };
// Interpreted dispatches (of other code than game text) per entry poll.
enum : uint32_t { kEntryPollEvery = 64 };

static uint32_t g_dirty_safe_resume_pc = 0;
static int g_cosim_dirty_pump_site = 0;
static int g_dirty_interp_active = 0;
static uint32_t g_dirty_interp_chain_target = 0;
static uint64_t g_dirty_ram_blocks_run = 0, g_dirty_window_dispatches = 0, g_dirty_ram_guard_yields = 0,
                g_dirty_ram_native_handoffs = 0, g_dirty_pump_count = 0, g_dirty_pump_max_gap_insns = 0,
                g_pczero_count = 0, g_sentinel_reach_dirty = 0, g_async_rfe_fire_count = 0;
static DirtyRamUnsupportedNote s_unsupported{};
static const char *g_dirty_ram_last_unsupported_reason = nullptr;
static int g_pczero_latched = 0;
static DirtyRamPcZero s_pczero{};
static uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
static uint32_t g_dirty_ram_dispatch_seg_bitmap[3][65536];

static int s_rec_limit = 256;  // "PSX_RECURSION_LIMIT"
static uint8_t s_rec_guard = 0;
static uint64_t s_last_dirty_irq_pump_insns = 0;
static uint32_t s_interp_entry_poll = 0;
// Game text interpreted in place of its translation (a load resumes inside a translated
// function, an interrupt returns into one): its pumps make the check the translation
// makes at the same point, and its dispatches pace no entry poll, so that the checks are
// those of the run that stayed in the translation.
static bool s_text_interp = false;
static bool s_entry_poll_enabled = true;  // "PSX_DIRTY_ENTRY_POLL"
static DirtyRamPcEntry g_dirty_ram_pc_table[kPcTableSize];

static inline uint32_t phys_of(uint32_t a) {
  uint32_t p = a & 0x1FFFFFFF;
  return p < 0x800000 ? p & g_psx_ram_mask : p;
}

// ---- bitmaps ------------------------------------------------------------------------------

void dirty_ram_exec_bitmaps_reset() {
  std::memset(s_exec_pc_bitmap, 0, 65536 * 4);
  std::memset(s_exec_page_bitmap, 0, 64 * 4);
  std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
  std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
}

static void clear_bitmap_words(uint32_t first, uint32_t count) {
  std::memset(&s_exec_pc_bitmap[first], 0, count * 4);
  std::memset(&g_dirty_ram_dispatch_pc_bitmap[first], 0, count * 4);
  for (auto &seg : g_dirty_ram_dispatch_seg_bitmap) std::memset(&seg[first], 0, count * 4);
}

void dirty_ram_exec_bitmaps_note_store(uint32_t phys) {
  uint32_t page = phys >> 12;
  if (page >= 2048) return;
  uint32_t &w = s_exec_page_bitmap[page >> 5];
  uint32_t b = 1u << (page & 31);
  if (!(w & b)) return;
  w &= ~b;
  clear_bitmap_words(page * 32, 32);
  memory_store_hooks_refresh(page, page);
}

void dirty_ram_exec_bitmaps_clear_range(uint32_t phys, uint32_t length) {
  if (length == 0 || phys >= 0x800000) return;
  uint32_t end = phys + length > 0x800000 || phys + length < phys ? 0x800000 : phys + length;
  uint32_t first = phys >> 7, last = (end - 1) >> 7;
  clear_bitmap_words(first, last - first + 1);
}

const uint32_t *dirty_ram_dispatch_pc_bitmap() { return g_dirty_ram_dispatch_pc_bitmap; }

const uint32_t *dirty_ram_dispatch_seg_bitmap(int segment) {
  return segment >= 0 && segment < 3 ? g_dirty_ram_dispatch_seg_bitmap[segment] : nullptr;
}

void dirty_ram_note_dispatch_entry(uint32_t addr) {
  uint32_t p = addr & 0x1FFFFFFF;
  if (p >= s_ram_bytes) return;
  uint32_t word = p >> 7, bit = 1u << ((addr >> 2) & 31);
  g_dirty_ram_dispatch_pc_bitmap[word] |= bit;
  int seg = addr < 0x20000000u ? 0 : (addr >= 0x80000000u && addr < 0xA0000000u) ? 1
          : (addr >= 0xA0000000u && addr < 0xC0000000u)                        ? 2 : -1;
  if (seg >= 0) g_dirty_ram_dispatch_seg_bitmap[seg][word] |= bit;
}

// ---- per-entry table ----------------------------------------------------------------------

static DirtyRamPcEntry *pc_slot(uint32_t addr, bool claim) {
  uint32_t phys = phys_of(addr);
  uint32_t h = addr * 0x379B1u;
  for (uint32_t k = 0; k < kPcTableProbes; k++) {
    DirtyRamPcEntry &e = g_dirty_ram_pc_table[(h + k) & (kPcTableSize - 1)];
    if (e.phys == phys) return &e;
    if (e.phys == 0) {
      if (!claim || phys == 0) return nullptr;
      e.phys = phys;
      return &e;
    }
  }
  return nullptr;
}

const DirtyRamPcEntry *dirty_ram_pc_entry(uint32_t address) { return pc_slot(address, false); }

const DirtyRamPcEntry *dirty_ram_pc_table(uint32_t *size) {
  *size = kPcTableSize;
  return g_dirty_ram_pc_table;
}

DirtyRamPumpState dirty_ram_pump_state() {
  return {g_dirty_interp_active, g_cosim_dirty_pump_site, g_dirty_safe_resume_pc};
}

void dirty_ram_set_pump_state(const DirtyRamPumpState &state) {
  g_dirty_interp_active = state.interp_active;
  g_cosim_dirty_pump_site = state.pump_site;
  g_dirty_safe_resume_pc = state.safe_resume_pc;
}

int dirty_ram_interp_is_active() { return g_dirty_interp_active; }
const int *dirty_ram_interp_active_flag() { return &g_dirty_interp_active; }
int dirty_ram_pump_site() { return g_cosim_dirty_pump_site; }
const uint32_t &dirty_ram_safe_resume_pc() { return g_dirty_safe_resume_pc; }
uint32_t dirty_ram_interp_chain_target() { return g_dirty_interp_chain_target; }
int dirty_ram_pc_zero_latched() { return g_pczero_latched; }
void dirty_ram_note_async_rfe_fire() { g_async_rfe_fire_count++; }

DirtyRamDispatchCounts dirty_ram_dispatch_counts() {
  auto peek = [](const uint64_t &word) { return __atomic_load_n(&word, __ATOMIC_RELAXED); };
  return {peek(g_dirty_ram_blocks_run),      peek(g_dirty_window_dispatches), peek(g_dirty_ram_guard_yields),
          peek(g_dirty_ram_native_handoffs), peek(g_dirty_pump_count),        peek(g_dirty_pump_max_gap_insns),
          peek(g_sentinel_reach_dirty),      peek(g_async_rfe_fire_count)};
}

int dirty_ram_interp_active_exchange(int active) {
  const int old = g_dirty_interp_active;
  g_dirty_interp_active = active;
  return old;
}

DirtyRamUnsupportedNote dirty_ram_last_unsupported() {
  DirtyRamUnsupportedNote n = s_unsupported;
  n.reason = g_dirty_ram_last_unsupported_reason;
  return n;
}

DirtyRamPcZero dirty_ram_pc_zero() {
  DirtyRamPcZero z = s_pczero;
  z.count = g_pczero_count;
  return z;
}

uint32_t dirty_ram_safe_resume_exchange(uint32_t pc) {
  const uint32_t old = g_dirty_safe_resume_pc;
  g_dirty_safe_resume_pc = pc;
  return old;
}

// ---- interrupt pumps ------------------------------------------------------------------------

// The full check of a pump whose quiet check found something to do.
static __attribute__((noinline)) void pump_check(CPUState *cpu, uint32_t pc, int site) {
  int saved_site = g_cosim_dirty_pump_site;
  g_dirty_safe_resume_pc = pc;
  g_cosim_dirty_pump_site = site;
  if (s_text_interp) {
    psx_check_interrupts_at(cpu, pc);
  } else {
    psx_exception_check_stop_point(cpu, pc);
    psx_check_interrupts(cpu);
  }
  g_cosim_dirty_pump_site = saved_site;
}

static inline void pump(CPUState *cpu, uint32_t pc, int site) {
  s_last_dirty_irq_pump_insns = s_insns_run;
  uint32_t latch = (site == 4 || site == 6 || site == 7) ? 0 : g_dirty_safe_resume_pc;
  if (!psx_check_interrupts_quiet(cpu)) pump_check(cpu, pc, site);  // else the check would only have counted itself
  g_dirty_safe_resume_pc = latch;
}

void dirty_ram_pump(CPUState *cpu, uint32_t pc, int site) { pump(cpu, pc, site); }

// The pump and the common rule after it; 1 when the pump ended the run.
static inline int pump_boundary(CPUState *cpu, uint32_t pc, int site) {
  cpu->pc = pc;
  if (!exception_delivery_checked_at_current_cycle(pc)) pump(cpu, pc, site);
  if (s_call_bail) return 1;
  const uint32_t after = cpu->pc;
  if (after == pc) return 0;
  if (after == 0) g_async_rfe_fire_count++;
  else if (phys_of(after) != phys_of(pc)) return 1;
  cpu->pc = pc;
  return 0;
}

int dirty_ram_pump_boundary(CPUState *cpu, uint32_t pc, int site) { return pump_boundary(cpu, pc, site); }

// Sites 4 and 6: always pump; pc 0 afterwards means continue where we were.
static void pump_always(CPUState *cpu, uint32_t pc, int site) {
  cpu->pc = pc;
  dirty_ram_pump(cpu, pc, site);
  if (cpu->pc == 0) cpu->pc = pc;
}

void dirty_ram_irq_ambient_resync_after_restore() {
  s_last_dirty_irq_pump_insns = s_insns_run;
  s_interp_entry_poll = 0;
}

DirtyRamPacing dirty_ram_pacing() {
  return {s_interp_entry_poll % kEntryPollEvery,
          (uint32_t)std::min<uint64_t>(s_insns_run - s_last_dirty_irq_pump_insns, kPumpFloor)};
}

bool dirty_ram_pacing_in_range(const DirtyRamPacing &pacing) {
  return pacing.entries < kEntryPollEvery && pacing.since_pump <= kPumpFloor;
}

void dirty_ram_restore_pacing(const DirtyRamPacing &pacing) {
  s_interp_entry_poll = pacing.entries % kEntryPollEvery;
  s_last_dirty_irq_pump_insns = s_insns_run - std::min<uint32_t>(pacing.since_pump, kPumpFloor);
}

// ---- predicates -------------------------------------------------------------------------

int dirty_ram_interpreting_text() { return s_text_interp ? 1 : 0; }

int dirty_ram_word_looks_decodable(uint32_t word) {
  if (word == 0xFFFFFFFFu || word == 0xFFFFFFFDu) return 0;
  uint32_t op = word >> 26;
  if (op >= 0x3B) return 0;
  if (op == 0) {
    uint32_t f = word & 63;
    return f == 0x00 || (f >= 0x02 && f <= 0x04) || (f >= 0x06 && f <= 0x09) || f == 0x0C || f == 0x0D ||
           (f >= 0x10 && f <= 0x13) || (f >= 0x18 && f <= 0x1B) || (f >= 0x20 && f <= 0x27) || f == 0x2A || f == 0x2B;
  }
  if (op == 1) {
    uint32_t rt = (word >> 16) & 31;
    return rt == 0 || rt == 1 || rt == 0x10 || rt == 0x11;
  }
  return (op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) ||
         op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 || op == 0x3A;
}

int is_local_dirty_target(uint32_t address) { return phys_of(address) > 0xFFFF && dirty_ram_is_dirty(address); }

// ---- dispatch ---------------------------------------------------------------------------

void dirty_ram_dispatch_read_switches() {
  const int64_t n = psx_switch_int(PSX_SW_RECURSION_LIMIT);
  s_rec_limit = n < 33 ? 32 : n > INT32_MAX ? INT32_MAX : (int)n;
  s_entry_poll_enabled = psx_switch_on(PSX_SW_DIRTY_ENTRY_POLL);
}

static void record_stop(uint32_t entry, CPUState *cpu, uint64_t insns, uint32_t pc, uint32_t word, const char *reason) {
  s_unsupported.entry = entry;
  s_unsupported.entry_ra = cpu->gpr[31];
  s_unsupported.entry_sp = cpu->gpr[29];
  s_unsupported.insns = insns;
  s_unsupported.pc = pc;
  s_unsupported.insn = word;
  g_dirty_ram_last_unsupported_reason = reason;
}

// Runs a faster owner with the phase set to translated code.
static int run_native(int (*owner)(CPUState *, uint32_t), CPUState *cpu, uint32_t addr) {
  const int phase = psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
  const int r = owner(cpu, addr);
  psx_exec_phase_exchange(phase);
  return r;
}

enum LoopEnd { kEnded, kUnsupportedFirst };

// One interpretation loop (see interpret): where it is and what it has run.
struct LoopState {
  CPUState *cpu;
  uint32_t addr, stop;
  bool single_block, text_entry;
  uint32_t pc;   // the next instruction
  uint64_t i;    // instructions run by this dispatch
  bool page_ok;  // the current page may be interpreted without asking again
  bool ended;    // the loop has ended, cpu->pc holds the continuation
  // Transfer targets the owner cascade left to the interpreter (dirty, no overlay entry)
  // at code generation chain.gen: the loop goes on there again without asking while the
  // generation holds (a store into the kernel area, a DMA or host write into code, any
  // dirty-map change steps it; overlay entries are asked every time). The run follows
  // transfers to them itself under the same licence.
  InterpChain chain;
};

static bool is_mtc0_sr(uint32_t word) { return (word & 0xFFE0F000u) == 0x40806000u; }

// The loop's part of every instruction it ran: the count, and an examination of
// interrupts after an MTC0 to SR that enabled a pending software interrupt.
static void count_instruction(LoopState &L, uint32_t word, uint32_t pc, uint32_t next) {
  CPUState *cpu = L.cpu;
  interp_count_insns(1);
  uint32_t *c0 = cpu->cop0;
  if (is_mtc0_sr(word) && (c0[PSX_COP0_SR] & c0[PSX_COP0_CAUSE] & 0x300) && (c0[PSX_COP0_SR] & 1)) {
    uint32_t resume = next ? next : pc + 4, latch = g_dirty_safe_resume_pc;
    cpu->pc = g_dirty_safe_resume_pc = resume;
    dirty_ram_ld_delay_flush(cpu);
    psx_check_interrupts(cpu);
    g_dirty_safe_resume_pc = latch;
  }
  L.i++;
}

// A loaded native module covering the code at physical `phys` ran from `target`.
static inline bool native_candidate_runs(CPUState *cpu, uint32_t phys, uint32_t target) {
  const PsxNativeHooks &h = s_native_hooks;
  return h.is_candidate && h.is_candidate(phys) && h.dispatch(cpu, target);
}

// A control transfer to cpu->pc: pumps interrupts there and asks every faster owner;
// true when interpretation goes on at the target (L.pc).
static inline __attribute__((always_inline)) bool transfer_goes_on(LoopState &L) {
  CPUState *cpu = L.cpu;
  if (s_call_bail) return false;
  if (g_psx_irq_gates[0]) psx_rfe_escape_check(cpu);  // it acts only inside a handler
  const uint32_t target = cpu->pc;
  if (!target || pump_boundary(cpu, target, 1)) return false;
  const uint32_t tp = phys_of(target);
  if (target == L.stop || L.single_block || tp < 0x10000) return false;
  // Game text interpreted in place of its translation leaves it as the translation does:
  // code elsewhere has a dispatch of its own.
  if (L.text_entry && !psx_game_address_in_text(target)) return false;
  InterpChain &c = L.chain;
  if (c.gen != dirty_ram_code_gen()) {
    for (uint32_t &owned : c.owned) owned = 0;
    c.gen = dirty_ram_code_gen();
  }
  uint32_t &owned = c.owned_at(target);
  if (owned != target) {
    if (!dirty_ram_is_dirty(target)) return false;
    if (psx_overlay_static_can_dispatch(target)) {
      g_dirty_interp_chain_target = target;
      g_dirty_ram_native_handoffs++;
      return false;
    }
    if (!psx_overlay_static_has_entry(target)) owned = target;
  }
  cpu->pc = 0;
  if (native_candidate_runs(cpu, tp, target) ||
      (L.text_entry && interp_enter_compiled(cpu, target))) {
    g_dirty_ram_native_handoffs++;
    return false;
  }
  cpu->pc = target;
  if (g_psx_mod_function_entry_hooks && s_mod_hooks.function_entry && s_mod_hooks.function_entry(cpu, target))
    return false;
  L.pc = target;
  L.page_ok = true;
  if ((L.i & 0xFFF) == 0) {
    if (s_debug_hooks.poll) s_debug_hooks.poll();
    if (s_debug_hooks.wait_if_paused) s_debug_hooks.wait_if_paused();
  }
  return true;
}

// The instruction guard: after 1,000,000 instructions the dispatch yields at L.pc (the
// dispatcher resumes there later); true when it did.
static bool guard_yields(LoopState &L) {
  if (L.i < kGuardInsns) return false;
  CPUState *cpu = L.cpu;
  record_stop(L.addr, cpu, L.i, L.pc, fetch_word(L.pc), "instruction guard");
  g_dirty_ram_guard_yields++;
  g_dirty_interp_chain_target = L.pc;
  cpu->pc = L.pc;
  if (s_insns_run - s_last_dirty_irq_pump_insns >= kPumpFloor) {
    dirty_ram_ld_delay_flush(cpu);
    pump_always(cpu, L.pc, 4);
  }
  return true;
}

// A transfer the sequential run made: the loop's bookkeeping for it in place, so that the
// run may go on at the target.
static InterpTransfer on_run_transfer(void *ctx, CPUState *cpu, uint64_t ran, uint32_t word, uint64_t *budget) {
  (void)cpu;
  LoopState &L = *static_cast<LoopState *>(ctx);
  if (s_unsupported_seen || is_mtc0_sr(word)) return kInterpTransferDecline;
  L.i += ran;  // count_instruction's part for all but an MTC0
  interp_count_insns(1);
  if (!transfer_goes_on(L) || guard_yields(L)) {
    L.ended = true;
    return kInterpTransferEnd;
  }
  *budget = kGuardInsns - L.i;
  L.chain.checked_cycle = psx_last_irq_check_cycle();
  return kInterpTransferGoOn;
}

// The interpretation loop from `addr`; leaves the continuation in cpu->pc.
static LoopEnd interpret(CPUState *cpu, uint32_t addr, uint32_t stop, bool in_span, bool text_entry,
                         DirtyRamPcEntry *slot) {
  LoopState L{cpu, addr, stop, phys_of(addr) < 0x10000 || in_span, text_entry, addr, 0, true, false, {}};
  L.chain.gen = dirty_ram_code_gen();
  L.chain.count = &L.i;
  L.chain.guard = kGuardInsns;
  L.chain.pump_mark = &s_last_dirty_irq_pump_insns;
  for (;;) {
    uint32_t pc = L.pc, word = 0, next = pc + 4;
    int r;
    if (L.page_ok && !text_entry) {  // straight-line code inside a page needs no checks between instructions
      uint64_t n = 0;
      r = interp_run_sequential(cpu, &pc, stop, kGuardInsns - L.i, &word, &next, &n, on_run_transfer, &L, &L.chain);
      if (r == kInterpRunHandled) {
        if (L.ended) break;
        continue;
      }
      L.i += n - 1;
    } else {
      r = interp_step(cpu, pc, &word, &next);
    }
    if (s_unsupported_seen) {
      if (L.i == 0) return kUnsupportedFirst;
      s_unsupported.midblock++;
      const InterpUnsupported u = interp_unsupported();
      record_stop(addr, cpu, L.i, u.pc, u.insn, u.reason);
      cpu->pc = 0;
      return kEnded;
    }
    count_instruction(L, word, pc, next);
    if (r) {
      if (!transfer_goes_on(L)) break;
    } else {
      if (text_entry && psx_game_text_native_ok_full(next)) {
        cpu->pc = 0;
        if (interp_enter_compiled(cpu, next)) {
          g_dirty_ram_native_handoffs++;
          break;
        }
      }
      if (stop && next == stop) {
        pump_boundary(cpu, stop, 2);
        break;
      }
      const uint32_t np = phys_of(next);
      if (np < 0x10000 && !dirty_ram_ld_delay_pending() && psx_kernel_patch_range_ends_at(np) &&
          psx_kernel_bless_dispatchable(np)) {
        cpu->pc = next;
        g_dirty_ram_native_handoffs++;
        g_dirty_interp_chain_target = next;
        break;
      }
      if (!L.page_ok || ((pc ^ next) >> 12)) {
        if (dirty_ram_is_dirty(next)) L.page_ok = true;
        else if (psx_game_address_in_text(next) && !psx_game_text_native_ok(next)) L.page_ok = false;
        else {
          pump_boundary(cpu, next, 3);
          break;
        }
      }
      L.pc = next;
    }
    if (guard_yields(L)) break;
  }
  if (slot) slot->insns += L.i;
  g_dirty_ram_blocks_run++;
  g_dirty_interp_chain_target = cpu->pc;
  return kEnded;
}

// Every handled dispatch ends here: the pc-zero latch and the end-of-dispatch gap pump.
static inline __attribute__((always_inline)) int finish_handled(CPUState *cpu, uint32_t addr) {
  if (cpu->pc == 0) {
    g_pczero_count++;
    if (!g_pczero_latched) {
      g_pczero_latched = 1;
      s_pczero.addr = addr;
      s_pczero.ra = cpu->gpr[31];
      s_pczero.in_exc = (uint32_t)psx_get_in_exception();
      s_pczero.dirty_safe = g_dirty_safe_resume_pc;
    }
  }
  uint64_t gap = s_insns_run - s_last_dirty_irq_pump_insns;
  if (gap > g_dirty_pump_max_gap_insns) g_dirty_pump_max_gap_insns = gap;
  if (gap >= kPumpFloor) {
    g_dirty_pump_count++;
    pump_always(cpu, cpu->pc, 6);
  }
  return 1;
}

// The owners after the translated function, then interpretation: `in_span` says whether
// the address lies in the forced span (where no other owner is asked), `in_text`
// whether it is game text.
static int interpret_entry(CPUState *cpu, uint32_t addr, uint32_t stop, bool in_span, bool in_text) {
  const uint32_t phys = phys_of(addr);
  // Code in the device registers has no other owner: it is always interpreted.
  if (!in_span && !in_text && !dirty_ram_is_dirty(addr) && !psx_memory_in_register_window(addr)) return 0;

  interp_unsupported_clear();
  DirtyRamPcEntry *slot = nullptr;
  if (!in_span) {
    if (phys < 0x10000 || phys >= dirty_ram_overlay_region_floor() || dirty_ram_is_dirty(addr))
      g_dirty_window_dispatches++;
    if (g_psx_mod_function_entry_hooks && s_mod_hooks.function_entry) {
      const uint32_t pc = cpu->pc;
      cpu->pc = addr;  // the hooks see the entry in pc, as translated code shows it them
      if (s_mod_hooks.function_entry(cpu, addr)) return 1;
      cpu->pc = pc;
    }
    slot = pc_slot(addr, true);
    dirty_ram_note_dispatch_entry(addr);
    if (slot) {
      slot->dispatches++;
      if (addr != g_dirty_interp_chain_target) {
        slot->nonchained++;
        slot->overlay_crc = 0;
        slot->crc_valid = s_native_hooks.resident_crc_at
                              ? (uint8_t)s_native_hooks.resident_crc_at(phys, &slot->overlay_crc)
                              : 0;
        slot->last_ra = cpu->gpr[31];
      }
    }
  }
  g_dirty_interp_chain_target = 0;

  // Game text hands over to its translation at any block it reaches, so it is looked at
  // instruction by instruction; forced interpretation never hands over, and runs through
  // the block engine like any other interpreted code.
  const bool text_entry = in_text && !in_span && !dirty_ram_force_interp();
  if (s_entry_poll_enabled) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR];
    const bool deliverable = (i_stat & i_mask) && !psx_get_in_exception() && (sr & 0x401) == 0x401;
    if (deliverable || (!text_entry && ++s_interp_entry_poll % kEntryPollEvery == 0)) {
      cpu->pc = addr;
      psx_check_interrupts_at(cpu, addr);
      if (cpu->pc == 0) cpu->pc = addr;
      if (phys_of(cpu->pc) != phys) {
        g_dirty_ram_blocks_run++;
        g_dirty_interp_chain_target = cpu->pc;
        return finish_handled(cpu, addr);
      }
    }
  }

  const bool outer_text = s_text_interp;
  s_text_interp = text_entry;
  const LoopEnd end = interpret(cpu, addr, stop, in_span, text_entry, slot);
  s_text_interp = outer_text;
  if (end == kUnsupportedFirst) {
    cpu->pc = 0;
    return 0;
  }
  dirty_ram_ld_delay_flush(cpu);
  return finish_handled(cpu, addr);
}

// The owners after a translated function that declined, outside the span.
static int dispatch_after_translation(CPUState *cpu, uint32_t addr, uint32_t stop) {
  const bool in_text = psx_game_address_in_text(addr) != 0;
  if (in_text)
    psx_segment_miss_note(addr, psx_game_is_function_entry, cpu->gpr[31], cpu->gpr[29], (uint32_t)psx_machine_frame());
  if (run_native(psx_overlay_dispatch, cpu, addr)) return finish_handled(cpu, addr);
  if (s_native_hooks.dispatch && s_native_hooks.dispatch(cpu, addr)) return finish_handled(cpu, addr);
  return interpret_entry(cpu, addr, stop, false, in_text);
}

static int dispatch_entry(CPUState *cpu, uint32_t addr, uint32_t stop) {
  if (addr == 0x80000048u) {  // the exception sentinel
    g_sentinel_reach_dirty++;
    cpu->pc = 0;
    if (psx_get_in_exception()) {
      psx_exception_longjmp();
      return 1;
    }
    traps_count_sentinel_reach();
    return finish_handled(cpu, addr);
  }
  if (dirty_ram_in_span(addr)) return interpret_entry(cpu, addr, stop, true, false);
  // The translated function declines an address whose code is not what it was
  // translated from: it makes that test itself.
  if (run_native(psx_dispatch_game_compiled, cpu, addr)) return finish_handled(cpu, addr);
  return dispatch_after_translation(cpu, addr, stop);
}

int dirty_ram_dispatch(CPUState *cpu, uint32_t address, uint32_t stop) {
  if (!s_rec_guard && *s_dispatch_depth > s_rec_limit) {
    s_rec_guard = 1;
    psx_fatal_halt(
        "dispatch recursion guard tripped \xE2\x80\x94 runaway self-call (see dispatch_depth + dirty_block cycle for "
        "the recursing PC)");
  }
  if (s_watch & PSX_WATCH_GAME_START) segment_ledger_maybe_mark_game_started(cpu, address);  // else it has started
  interp_probes_count_dispatch(address);
  const int saved_active = g_dirty_interp_active;
  g_dirty_interp_active = 1;
  const int phase = psx_exec_phase_exchange(kExecPhaseInterpreting);
  const int r = dispatch_entry(cpu, address, stop);
  g_dirty_interp_active = saved_active;
  psx_exec_phase_exchange(phase);
  return r;
}

// Game text at an address nothing else watches (no probe site, not the exception
// sentinel): the cascade's first owner, the translated function, run here with only the
// tests that can fail there. A recursion too deep, the game's start still watched or a
// span armed take the whole cascade; a translation that declines, the rest of it.
int dirty_ram_dispatch_plain_text(CPUState *cpu, uint32_t address, uint32_t stop) {
  if (*s_dispatch_depth > s_rec_limit || (s_watch & PSX_WATCH_GAME_START) || s_span_end)
    return dirty_ram_dispatch(cpu, address, stop);
  const int saved_active = g_dirty_interp_active;
  g_dirty_interp_active = 1;
  int r = 1, phase;
  if (const PsxGameDispatchEntry *rec = psx_game_runnable(address)) {
    phase = psx_exec_phase_exchange(kExecPhaseCalledFromInterpreter);
    psx_game_run_record(cpu, address, rec);
    psx_exec_phase_ref = kExecPhaseInterpreting;
    finish_handled(cpu, address);
  } else {
    phase = psx_exec_phase_exchange(kExecPhaseInterpreting);
    r = dispatch_after_translation(cpu, address, stop);
  }
  g_dirty_interp_active = saved_active;
  psx_exec_phase_ref = phase;  // a store alone: the phase it replaces is known
  return r;
}
