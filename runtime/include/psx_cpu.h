// The guest processor context shared by the runtime, the generated code and natively
// built modules, the globals generated code keeps, the runtime services it calls and
// the inline helpers every generated unit compiles a private copy of.
// Field order and widths of CPUState are an interface between separately compiled
// code: never reorder or resize them.
#pragma once
#include "psx_cpu_state.h"

#define PSX_SR_CU2 0x40000000u  // SR: the GTE (coprocessor 2) is usable

// ---------------------------------------------------------------------------------------
// Globals shared between generated code and the runtime.

extern int g_psx_cyc_bb_defer;         // generated-function nesting depth
extern uint32_t g_psx_last_fn_entry;   // entry address of the last function entered at its entry
extern uint32_t g_debug_last_store_pc; // guest address of the storing instruction
extern int g_psx_cps_mode;             // linked code leaves every call/return through pc

// Guest time (owned by the cycle accounting; declared here so generated units need
// only this header).
extern uint64_t psx_cycle_count;        // guest cycles charged so far, the batch not included
extern uint64_t psx_next_service_cycle; // device deadline; 0 = the next charge services
extern int psx_in_device_service;       // the scheduler is advancing the devices
extern uint32_t g_psx_cyc_batch;        // charged, not yet in psx_cycle_count
extern uint32_t g_psx_cyc_batch_limit;  // batch size that flushes; fixed when a batch starts
extern int g_event_step_conservative;   // devices are stepped one cycle at a time
extern int g_psx_fast_forms;            // timed forms and the interpreter's engine may run ("PSX_FAST_FORMS")
extern int g_ls_replay_active;          // lockstep replay holds guest time still
// Precise geometry as the CPU's reports see it. `active`: it follows the CPU (every load,
// store, ALU instruction and GTE move reports to it; timed forms stand aside), set only
// through psx_pgxp_set_active (hooks.h). The rest is its summary of where it may hold
// data, kept by it through the psx_pgxp_track_* helpers below so that the reports that
// would change no shadow are left out (psx_pgxp_*_report): bit r of `reg_data` (0..31 the
// general registers, 32 HI, 33 LO) while register r's shadow may carry any (a valid half
// or a current CPU-mode number), bit r of `reg_stale` while it may be of an older
// generation; a bit of `ram_data` per word of the RAM map (the word's index in RAM masked
// to the machine's size) while the word's shadow may carry any; `cpu_mode` while
// arithmetic is followed; `store_trace` while a debug client reads the store ring (every
// store then reports).
typedef struct PsxPgxpState {
  int active, cpu_mode, store_trace;
  uint64_t reg_data, reg_stale;
  uint64_t ram_data[0x200000 / 64];
} PsxPgxpState;
extern PsxPgxpState g_pgxp;
// The inline RAM load path applies: the load switches were read, the load model is on
// and no extra RAM wait is asked for.
extern int g_psx_load_fast;
extern int g_ls_mode;                   // lockstep: 0 off, 1 recording, 2 replaying
extern int g_ds_recording;              // a data-shard capture notes guest accesses
extern uint8_t *g_psx_ram;              // host address of guest RAM
extern uint32_t g_psx_ram_mask;
void psx_devices_service_to_now(void);
void psx_advance_cycles_slow(uint32_t cycles);
// The batched charge's paths other than growing the open batch.
void psx_cyc_charge_slow(uint32_t cycles);

// Instruction cache tags (the cache model owns them): one entry per cached word, the
// word's full guest address while valid; -1 until the model's switch is read.
extern uint32_t g_psx_icache_tv[1024];
extern int g_psx_icache_active;
void psx_icache_fetch_miss(CPUState *cpu, uint32_t address);

// What the interrupt check's quiet path reads and counts (the interrupt controller and
// exception delivery own it): I_STAT and I_MASK; one byte per condition that needs the
// full check (a handler runs, a thread switch waits, idle skip may want to see the
// check, a stop of the run loop waits for a safe point); the checks that took a fast
// path (the polls run on every 16,384th) and those that took the quiet one; lockstep's
// record suppression; frozen guest time.
extern uint32_t i_stat;
extern uint32_t i_mask;
extern uint8_t g_psx_irq_gates[4];
extern uint64_t g_psx_irq_fast_checks;
extern uint64_t g_psx_irq_quiet_checks;
#define PSX_IRQ_POLL_EVERY 16384u
extern int g_ls_suppress_record;
extern int g_psx_guest_time_frozen;

// What a guest store's direct RAM path reads (the bus owns it): pages whose stores some
// hook must see (a bit per 4 KiB page of the 8 MiB RAM window), the status register
// whose IsC bit isolates the cache, and the conditions under which every store takes the
// bus's full path.
extern uint32_t g_psx_store_hook_pages[64];
extern uint32_t *g_psx_sr_ptr;
extern uint64_t g_guest_store_count;
extern int g_psx_render_pass_active;
extern int g_psx_track_last_store;
extern int g_host_store_depth;
extern int32_t g_dma_exec_depth;
extern int g_debug_store_watch_armed;
extern void (*g_overlay_flush_pending_cycles)(uint32_t address, uint32_t value);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint32_t value);
void psx_write_byte(uint32_t address, uint32_t value);
// A debug watch wants to see RAM reads (byte loads then take the bus).
extern int g_ram_read_watch_active;
// The one store filter that applies outside the first RAM page keys on this storing PC
// (the kernel's memory-card event code); word stores from it take the full path.
#define PSX_STORE_FILTER_PC 0x00001CE4u

// ---------------------------------------------------------------------------------------
// The gates: what the timed forms and the inline load and store paths may do.

enum {
  PSX_TF_LOADS = 1,       // loads may read RAM inline
  PSX_TF_BYTE_LOADS = 2,  // byte loads too
  PSX_TF_STORES = 4,      // stores may write RAM directly (psx_store_direct_at)
  PSX_TF_NO_CACHE = 8,    // the instruction cache model is off: fetches cost nothing
  PSX_TF_CACHE = 16,      // it is on: a fetch costs nothing when it hits
  PSX_TF_FREE = 32,       // all of loads, byte loads, stores and no cache: no block needs to look further
  PSX_TF_SHUT = 64,       // time is not plain, the fast forms are off or every block slices: no chain starts
                          // (never in a chain's gates)
  PSX_TF_SLOW_TIME = 128, // time is scaled, stepped conservatively or replayed, or the devices are being advanced
                          // (so never in a chain's gates either)
};

// What the timed forms may do, whether time is plain and whether loads and stores may
// take their inline paths is decided by about twenty global switches and states (the
// gates' inputs). Each writer of an input tells psx_tf_gate_set its new state where it
// changes it, and that keeps the record below, so that a chain's start, a charge, a load
// or a store reads one word instead of them all; only the memory slots and the cache
// isolation, which belong to the context, are read beside it. A writer that leaves the
// record stale lets code run past what must see it.
enum {  // the inputs: each a bit of PsxTfGates::closed, set while it closes what it gates
  PSX_TFG_FORMS_OFF = 1u << 0,       // g_psx_fast_forms is 0
  PSX_TFG_GEOMETRY = 1u << 1,        // g_pgxp.active
  PSX_TFG_SCALED = 1u << 2,          // the guest cycle scale is not 1
  PSX_TFG_CONSERVATIVE = 1u << 3,    // g_event_step_conservative
  PSX_TFG_REPLAY = 1u << 4,          // g_ls_replay_active
  PSX_TFG_SERVICE = 1u << 5,         // psx_in_device_service
  PSX_TFG_LOAD_MODEL = 1u << 6,      // g_psx_load_fast is 0
  PSX_TFG_LOCKSTEP = 1u << 7,        // g_ls_mode is not 0
  PSX_TFG_SHARDS = 1u << 8,          // g_ds_recording
  PSX_TFG_READ_WATCH = 1u << 9,      // g_ram_read_watch_active
  PSX_TFG_DMA = 1u << 10,            // g_dma_exec_depth is not 0
  PSX_TFG_RENDER_PASS = 1u << 11,    // g_psx_render_pass_active
  PSX_TFG_TRACK_STORE = 1u << 12,    // g_psx_track_last_store
  PSX_TFG_HOST_STORE = 1u << 13,     // g_host_store_depth is not 0
  PSX_TFG_STORE_WATCH = 1u << 14,    // g_debug_store_watch_armed
  PSX_TFG_OVERLAY_FLUSH = 1u << 15,  // g_overlay_flush_pending_cycles is set
  PSX_TFG_CACHE_ON = 1u << 16,       // g_psx_icache_active > 0
  PSX_TFG_CACHE_UNSET = 1u << 17,    // g_psx_icache_active < 0
  PSX_TFG_SLICE = 1u << 18,          // precise slicing: every game block's ordinary form asks the slicer first
  // The inputs that keep time from being plain (PSX_TF_SLOW_TIME), and with them those
  // that keep the timed forms off (PSX_TF_SHUT): they move those two bits alone.
  PSX_TFG_SLOW = PSX_TFG_SCALED | PSX_TFG_CONSERVATIVE | PSX_TFG_REPLAY | PSX_TFG_SERVICE,
  PSX_TFG_TIME = PSX_TFG_FORMS_OFF | PSX_TFG_GEOMETRY | PSX_TFG_SLICE | PSX_TFG_SLOW,
};

typedef struct PsxTfGates {
  uint32_t open;    // PSX_TF_* bits for a context with the bus's own slots and the cache not isolated
  uint32_t closed;  // PSX_TFG_* bits
} PsxTfGates;
extern PsxTfGates g_psx_tf_gates;

// The record's open bits from its closed ones.
void psx_tf_gates_derive(void);

// Input `input` (one PSX_TFG_* bit) now closes what it gates, or no longer does. Inline:
// the device service sets and clears its input at every catch-up, and a time input moves
// two bits. The other inputs derive the record again only when they move (idle skip's
// detector sets the store tracking at every look, mostly to what it was).
static inline void psx_tf_gate_set(uint32_t input, int closes) {
  const uint32_t closed = closes ? g_psx_tf_gates.closed | input : g_psx_tf_gates.closed & ~input;
  if (input & ~(uint32_t)PSX_TFG_TIME) {
    if (closed == g_psx_tf_gates.closed) return;
    g_psx_tf_gates.closed = closed;
    psx_tf_gates_derive();
    return;
  }
  g_psx_tf_gates.closed = closed;
  const uint32_t shut = (closed & PSX_TFG_TIME) ? (uint32_t)PSX_TF_SHUT : 0u;
  const uint32_t slow = (closed & PSX_TFG_SLOW) ? (uint32_t)PSX_TF_SLOW_TIME : 0u;
  g_psx_tf_gates.open = (g_psx_tf_gates.open & ~(uint32_t)(PSX_TF_SHUT | PSX_TF_SLOW_TIME)) | shut | slow;
}

// Non-zero when any of `inputs` (PSX_TFG_* bits) closes what it gates now. The record
// follows each flag's truth, so the owners' getters of those flags answer from it: one
// word that every inline path reads anyway, and no other module names the flags.
static inline uint32_t psx_tf_gate_closed(uint32_t inputs) { return g_psx_tf_gates.closed & inputs; }

// ---------------------------------------------------------------------------------------
// Runtime services generated code calls. Memory is reached only through these and the
// six memory slots of the context.

// Timed loads: timing, then the bus read (half and byte zero-extended).
uint32_t psx_cyc_load_word_slow(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState *cpu, uint32_t address);
// Instruction-cache model for the fetch at `address`.
void psx_icache_fetch(CPUState *cpu, uint32_t address);
// Non-zero: the block ran elsewhere and pc holds where to continue; leave at once.
int psx_slice_block_impl(CPUState *cpu, uint32_t block, uint32_t count, int force);
// Delivers pending interrupts as if the next instruction were at `next_pc`.
void psx_check_interrupts_at(CPUState *cpu, uint32_t next_pc);
// GTE interlocks (MULT/DIV's are inline below). The stall only flushes the batch and
// charges the wait until the GTE is ready: the ordinary forms' routine relies on it
// leaving the scoreboard alone.
void psx_gte_stall(CPUState *cpu);
void psx_gte_read(CPUState *cpu, uint32_t rt);
// Traps.
// SYSCALL, in every generated unit (BIOS, game and overlay code alike): store the
// SYSCALL's own guest address into pc, then call psx_syscall(cpu, code field); the
// inline psx_syscall_at below does both. The runtime relies on that address: it becomes
// EPC when the call is raised as a guest exception (the handler returns to EPC + 4). A
// result of 0 means the service was performed directly (pc is 0 again): go on with the
// next instruction. Non-zero means pc holds the continuation (the handler has already
// run, or another thread's context was loaded): leave through the epilogue alone,
// without touching pc. The instruction after each SYSCALL is a resume point of its
// function.
int psx_syscall(CPUState *cpu, uint32_t code);
void psx_break(CPUState *cpu, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState *cpu);
void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc);
// The GTE instruction at `pc` (a COP2 operation, LWC2 or SWC2) while SR's COP2-usable bit
// is clear: Coprocessor Unusable is raised instead, pc at the exception vector.
void traps_gte_unusable(CPUState *cpu, uint32_t pc);
void psx_unknown_dispatch(CPUState *cpu, uint32_t address, uint32_t phys);
// Exception escapes: an RFE ran; a context-restoring return inside a handler.
void psx_rfe_mark_escape();
void psx_restore_state_escape();
// The game function at `entry` may run natively (fall-through into the next function).
int psx_game_text_native_ok(uint32_t entry);
// An overlay function was resumed at an address that is none of its blocks.
void psx_native_bad_entry(CPUState *cpu, uint32_t entry, uint32_t address);
// Mod function-entry hooks, asked at the fresh entry of the functions the game
// configuration lists while the mod runtime publishes a non-zero count: non-zero means a
// hook skipped the function (pc holds its return address; leave through the epilogue).
extern uint32_t g_psx_mod_function_entry_hooks;
int psx_mod_function_entry_hook(CPUState *cpu, uint32_t entry);
// COP2 goes through the GTE's five entry points (runtime/core/gte.h).

// ---------------------------------------------------------------------------------------
// Inline cycle and load helpers. Each generated unit carries a private copy; the timing
// model behind them is one design with the cycle accounting.

// The function just entered, in g_psx_last_fn_entry. The debug server's phase sampler
// reads it from its own thread, so the store is atomic (relaxed: a plain move).
static inline void psx_note_fn_entry(uint32_t entry) {
  __atomic_store_n(&g_psx_last_fn_entry, entry, __ATOMIC_RELAXED);
}

// A charge of n cycles under the guest cycle scale: n x R + the carried fraction, in 16.16.
// Out of line: only a scaled run (PSX_TFG_SCALED closed) takes it.
uint32_t psx_guest_cycle_scale_apply(uint32_t n);

PSX_HOT int psx_cyc_deadline_reached(void) {
  return psx_next_service_cycle == 0 || psx_cycle_count >= psx_next_service_cycle;
}

// Unscaled charge: merges the open batch, adds, services the devices at the deadline.
// The next batch gets its limit when it starts outside a generated function.
PSX_HOT void psx_advance_cycles(uint32_t n) {
  uint64_t sum = (uint64_t)g_psx_cyc_batch + n;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  if (g_event_step_conservative | g_ls_replay_active) {
    if (sum > 0xFFFFFFFFu) {
      psx_advance_cycles_slow(0xFFFFFFFFu);
      sum -= 0xFFFFFFFFu;
    }
    psx_advance_cycles_slow((uint32_t)sum);
    return;
  }
  psx_cycle_count += sum;
  if (!psx_in_device_service && psx_cyc_deadline_reached()) psx_devices_service_to_now();
}

PSX_HOT void psx_cyc_batch_flush(void) { psx_advance_cycles(0); }

// Scaled charge added to the counter at once; a scaled result of 0 charges nothing.
PSX_HOT void psx_cpu_charge(uint32_t n) {
  if (psx_tf_gate_closed(PSX_TFG_SCALED)) {
    n = psx_guest_cycle_scale_apply(n);
    if (!n) return;
  }
  psx_advance_cycles(n);
}

// ---- MULT/DIV interlock: inline, since every MULT and MFLO/MFHI of generated code takes it.

// HI/LO are ready `latency` cycles (scaled) from now.
PSX_HOT void psx_muldiv_set(CPUState *cpu, uint32_t latency) {
  psx_cyc_batch_flush();
  cpu->hilo_ready_cycle = psx_cycle_count + (psx_tf_gate_closed(PSX_TFG_SCALED) ? psx_guest_cycle_scale_apply(latency) : latency);
}

// A read of HI/LO waits for them; the wait eats the load credit it overlaps.
PSX_HOT void psx_muldiv_stall(CPUState *cpu) {
  psx_cyc_batch_flush();
  const uint64_t now = psx_cycle_count, ready = cpu->hilo_ready_cycle;
  if (now >= ready) return;
  if (ready - now == 1) {  // the MFHI/MFLO's own cycle covers it
    cpu->hilo_ready_cycle = now;
    return;
  }
  const uint64_t d = ready - now;
  for (uint64_t left = d; left;) {
    const uint32_t step = left < 0xFFFFFFFFu ? (uint32_t)left : 0xFFFFFFFFu;
    psx_advance_cycles(step);
    left -= step;
  }
  uint8_t *credit = &cpu->load_slack[cpu->load_slack_reg];
  *credit = d >= *credit ? 0 : (uint8_t)(*credit - d);
}

// The limit of a batch that starts now: 1 at the deadline, else the distance to it, at
// most 64 cycles.
PSX_HOT uint32_t psx_cyc_batch_limit_now(void) {
  if (psx_cyc_deadline_reached()) return 1;
  uint64_t d = psx_next_service_cycle - psx_cycle_count;
  return d < 64 ? (uint32_t)d : 64u;
}

// Unscaled time with no conservative stepping, replay or device service under way: a
// charge may go into the batch.
PSX_HOT int psx_cyc_time_plain(void) { return !(g_psx_tf_gates.open & PSX_TF_SLOW_TIME); }

// The batch takes n more cycles when that needs nothing else: inside a generated
// function always, outside while it stays below its limit (fixed when a batch starts).
// 0: the charge must flush.
PSX_HOT int psx_cyc_batch_absorb(uint32_t n) {
  uint32_t b = g_psx_cyc_batch;
  uint32_t s = b + n;
  if (s < b) return 0;
  if (g_psx_cyc_bb_defer <= 0) {
    if (b == 0) g_psx_cyc_batch_limit = psx_cyc_batch_limit_now();
    if (s >= g_psx_cyc_batch_limit) return 0;
  }
  g_psx_cyc_batch = s;
  return 1;
}

// Batched charge: the batch grows up to the deadline distance (at most 64 cycles), and
// without limit inside generated functions, which flush at every branch and exit.
PSX_HOT void psx_cyc_charge(uint32_t n) {
  if (!(__builtin_expect(psx_cyc_time_plain(), 1) && psx_cyc_batch_absorb(n))) psx_cyc_charge_slow(n);
}

// The step's first half with its cycle charged into the batch.
PSX_HOT void psx_cyc_credit_step(CPUState *cpu) {
  if (psx_cyc_credit_take(cpu)) psx_cyc_charge(1);
}

// One instruction. `mask` has bit r set for every register the instruction uses.
PSX_HOT void psx_cyc_step(CPUState *cpu, uint32_t mask) {
  psx_cyc_credit_step(cpu);
  psx_cyc_step_rest(cpu, mask);
}

// Loads may take the inline RAM path: the load model allows it and no capture or replay
// wants to see them.
PSX_HOT int psx_cyc_ram_loads_inline(void) { return g_psx_tf_gates.open & PSX_TF_LOADS; }

// `address` lies in the RAM window (KUSEG, KSEG0 and KSEG1 below 8 MiB).
PSX_HOT int psx_cyc_ram_address(uint32_t address) {
  return address < 0xC0000000u && (address & 0x1FFFFFFFu) < 0x800000u;
}

// Whether a load from `address` may take the inline RAM path.
PSX_HOT int psx_cyc_ram_fast(uint32_t address) { return psx_cyc_ram_loads_inline() && psx_cyc_ram_address(address); }

// The scoreboard side of a RAM load into `rt` after its credit step; returns what its
// wait charges: 2 cycles plus 3 of wait, and 2 more after an instruction that was not a
// load. The load grants 5 cycles of credit.
PSX_HOT uint32_t psx_cyc_ram_load_score(CPUState *cpu, uint32_t rt, uint32_t mask) {
  uint32_t p = cpu->load_pending_reg;
  psx_cyc_drain(cpu, mask);
  psx_cyc_retire(cpu, p == rt ? 0 : p);
  cpu->load_slack[cpu->load_slack_reg] = 0;
  cpu->load_slack_reg = 0;
  cpu->load_pending_latency = 5;
  return cpu->load_last_reg == 32 ? 7u : 5u;
}

// Timing of a RAM load into `rt`: its step, then the wait.
PSX_HOT void psx_cyc_ram_load_timing(CPUState *cpu, uint32_t rt, uint32_t mask) {
  psx_cyc_credit_step(cpu);
  psx_cpu_charge(psx_cyc_ram_load_score(cpu, rt, mask));
  cpu->load_pending_reg = (uint8_t)rt;
}

// The host address of RAM `address` (which psx_cyc_ram_address accepts).
PSX_HOT uint8_t *psx_cyc_ram_at(uint32_t address) { return g_psx_ram + (address & 0x1FFFFFFFu & g_psx_ram_mask); }

PSX_HOT uint32_t psx_cyc_ram_word(uint32_t address) {
  uint32_t v;
  memcpy(&v, psx_cyc_ram_at(address), 4);
  return v;
}

PSX_HOT uint32_t psx_cyc_ram_half(uint32_t address) {
  uint16_t v;
  memcpy(&v, psx_cyc_ram_at(address), 2);
  return v;
}

PSX_HOT uint32_t psx_cyc_ram_byte(uint32_t address) { return *psx_cyc_ram_at(address); }

PSX_HOT uint32_t psx_cyc_load_word(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if (!psx_cyc_ram_fast(address)) return psx_cyc_load_word_slow(cpu, address, rt, mask);
  psx_cyc_ram_load_timing(cpu, rt, mask);
  return psx_cyc_ram_word(address);
}

PSX_HOT uint32_t psx_cyc_load_half(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if (!psx_cyc_ram_fast(address)) return psx_cyc_load_half_slow(cpu, address, rt, mask);
  psx_cyc_ram_load_timing(cpu, rt, mask);
  return psx_cyc_ram_half(address);
}

// ---------------------------------------------------------------------------------------
// Instruction cache: a hit is one tag compare; everything else is the model's.

// The fetch of the cached word at `address` hits (while the model is on).
PSX_HOT int psx_icache_hit(uint32_t address) { return g_psx_icache_tv[(address & 0xFFCu) >> 2] == address; }

// A miss stalls the pipeline: the current load shadow's credit is lost.
PSX_HOT void psx_icache_stall(CPUState *cpu) {
  cpu->load_slack[cpu->load_slack_reg < 33 ? cpu->load_slack_reg : 32] = 0;
  cpu->load_slack_reg = 0;
}

// The fetch of an uncached word (at or above 0xA0000000) that is no hit while the model
// runs (on, no replay): it leaves the tags alone and costs 4 cycles.
PSX_HOT void psx_icache_uncached_miss(CPUState *cpu) {
  psx_icache_stall(cpu);
  psx_cpu_charge(4);
}

PSX_HOT void psx_icache_fetch_inline(CPUState *cpu, uint32_t address) {
  if (g_psx_icache_active > 0) {
    if (!psx_icache_hit(address)) psx_icache_fetch_miss(cpu, address);
  } else if (g_psx_icache_active < 0) {
    psx_icache_fetch(cpu, address);
  }
}

// ---------------------------------------------------------------------------------------
// Interrupt check, quiet path: time runs, nothing pending or deliverable (no enabled
// line, no software interrupt), no handler, no waiting thread switch, idle skip off, and
// the periodic safe-point polls are not due. The check then only flushes the batch and
// counts itself; 1 when that is all it had to do, 0 when psx_check_interrupts must run.

// The quiet path's count, unless the polls are due.
// Whether the interrupt check after `checks` fast ones is a periodic poll's.
PSX_HOT int psx_check_interrupts_poll_due(uint64_t checks) { return (checks + 1) % PSX_IRQ_POLL_EVERY == 0; }

PSX_HOT int psx_check_interrupts_quiet_count(void) {
  if (psx_check_interrupts_poll_due(g_psx_irq_fast_checks)) return 0;
  g_psx_irq_fast_checks++;
  g_psx_irq_quiet_checks++;
  return 1;
}

// The quiet path's tests but its count: nothing pending, deliverable or gated. Only a
// device, a register access, a call or a COP0 instruction changes the answer.
PSX_HOT int psx_check_interrupts_idle(const CPUState *cpu) {
  uint32_t gates;
  memcpy(&gates, g_psx_irq_gates, 4);
  return !((i_stat & i_mask) | gates | (uint32_t)g_ls_suppress_record |
           (cpu->cop0[PSX_COP0_SR] & cpu->cop0[PSX_COP0_CAUSE] & 0x300u));
}

// The quiet path's tests and counts once the batch is flushed.
PSX_HOT int psx_check_interrupts_quiet_flushed(CPUState *cpu) {
  return psx_check_interrupts_idle(cpu) && psx_check_interrupts_quiet_count();
}

PSX_HOT int psx_check_interrupts_quiet(CPUState *cpu) {
  if (g_psx_guest_time_frozen) return 0;
  psx_cyc_batch_flush();
  return psx_check_interrupts_quiet_flushed(cpu);
}

// The check at a block boundary of generated code.
PSX_HOT void psx_check_interrupts_at_inline(CPUState *cpu, uint32_t next_pc) {
  if (!psx_check_interrupts_quiet(cpu)) psx_check_interrupts_at(cpu, next_pc);
}

// The same check right after a flush: its own flush could only service the devices where
// the first one left them due (a window thawed, a conservative step), so it is skipped
// unless they are.
PSX_HOT void psx_check_interrupts_flushed_at(CPUState *cpu, uint32_t next_pc) {
  if (!psx_in_device_service && psx_cyc_deadline_reached()) {
    psx_check_interrupts_at_inline(cpu, next_pc);
    return;
  }
  if (g_psx_guest_time_frozen || !psx_check_interrupts_quiet_flushed(cpu)) psx_check_interrupts_at(cpu, next_pc);
}

// ---------------------------------------------------------------------------------------
// Guest stores through the memory slots. While a slot holds the bus's own store, a store
// into a RAM page no hook watches, made with no capture, replay, render pass, tracking
// or cache isolation in force, is exactly the bus's plain RAM write: it is done here.
// Addresses are aligned (the callers checked), so a store never spans two pages.

// The slot of `width` holds the bus's own store.
PSX_HOT int psx_store_slot_plain(const CPUState *cpu, uint32_t width) {
  return width == 4 ? cpu->write_word == psx_write_word
                    : width == 2 ? cpu->write_half == psx_write_half : cpu->write_byte == psx_write_byte;
}

// No capture, replay, render pass, tracking, host store, transfer, store watch, pending
// overlay flush or cache isolation is in force.
PSX_HOT int psx_store_direct_quiet(void) {
  if (!(g_psx_tf_gates.open & PSX_TF_STORES)) return 0;
  const uint32_t *sr = g_psx_sr_ptr;
  return !(sr && (*sr & 0x10000u));
}

// The RAM offset the store of `width` bytes at `address` by the instruction at `pc` writes
// when nothing but a store hook can keep it from being written directly; ~0u when it must
// go through the slot whatever the hooks say.
PSX_HOT uint32_t psx_store_direct_offset(uint32_t address, uint32_t width, uint32_t pc) {
  if ((width == 4 && pc == PSX_STORE_FILTER_PC) || address >= 0xC0000000u || (address & 0x1FFFFFFFu) >= 0x800000u)
    return ~0u;
  return address & 0x1FFFFFFFu & g_psx_ram_mask;
}

// Given the two above, where the store of `width` bytes at `address` by the instruction
// at `pc` may be written directly (null: through the slot).
// A hook watches the RAM page that holds offset `p`.
PSX_HOT int psx_store_hooked(uint32_t p) { return (g_psx_store_hook_pages[p >> 17] >> ((p >> 12) & 31)) & 1; }

PSX_HOT uint8_t *psx_store_direct_at(uint32_t address, uint32_t width, uint32_t pc) {
  const uint32_t p = psx_store_direct_offset(address, width, pc);
  if (p == ~0u || psx_store_hooked(p)) return 0;
  return g_psx_ram + p;
}

PSX_HOT uint8_t *psx_store_direct_host(const CPUState *cpu, uint32_t address, uint32_t width, uint32_t pc) {
  if (!psx_store_slot_plain(cpu, width) || !psx_store_direct_quiet()) return 0;
  return psx_store_direct_at(address, width, pc);
}

// The bus's plain RAM write without its count.
PSX_HOT void psx_store_write(uint8_t *host, uint32_t value, uint32_t width) {
  if (width == 4) {
    memcpy(host, &value, 4);
  } else if (width == 2) {
    uint16_t v = (uint16_t)value;
    memcpy(host, &v, 2);
  } else {
    *host = (uint8_t)value;
  }
}

// The bus's plain RAM write, as it counts and performs it.
PSX_HOT void psx_store_direct(uint8_t *host, uint32_t value, uint32_t width) {
  g_guest_store_count++;
  psx_store_write(host, value, width);
}

// A store through the slot of its width, by the instruction g_debug_last_store_pc names.
// SB and SH store the low byte or halfword of the register: the bus sees only those bits,
// whatever the rest of the register holds. 1 when it went through the slot (a call that
// may have changed anything), 0 when it was written directly.
PSX_HOT int psx_store(CPUState *cpu, uint32_t address, uint32_t value, uint32_t width) {
  uint8_t *host = psx_store_direct_host(cpu, address, width, g_debug_last_store_pc);
  if (host) {
    psx_store_direct(host, value, width);
    return 0;
  }
  if (width == 4) cpu->write_word(address, value);
  else if (width == 2) cpu->write_half(address, value & 0xFFFFu);
  else cpu->write_byte(address, value & 0xFFu);
  return 1;
}

PSX_HOT void psx_store_word(CPUState *cpu, uint32_t address, uint32_t value) { psx_store(cpu, address, value, 4); }
PSX_HOT void psx_store_half(CPUState *cpu, uint32_t address, uint32_t value) { psx_store(cpu, address, value, 2); }
PSX_HOT void psx_store_byte(CPUState *cpu, uint32_t address, uint32_t value) { psx_store(cpu, address, value, 1); }

// ---------------------------------------------------------------------------------------
// Timed forms. The code generator works out each block's timing when it translates it
// (tools/varngen/timing.py): given an entry where no load is pending, the block's cycles
// are a constant less the steps that the entry's load credit absorbs, and its scoreboard
// a set of constant writes plus one to the entry of the register holding that credit.
// A block's timed form checks at entry that nothing on its way can need a call (time
// plain inside a generated function, its instruction fetches hit, its loads and stores
// may go to RAM directly, no load of it can reach the device deadline), then runs the
// instructions' effects alone and writes the scoreboard out once: at its end, or where it
// leaves to its ordinary form (a load outside RAM, a store some hook watches, an
// overflow, an instruction whose effect is a call), which goes on from there as every
// helper would have left it. Guest time and the interrupt checks' counts stay in the
// chain's locals (PsxTfChain) while timed forms follow one another.

PSX_HOT uint32_t psx_tf_min(uint32_t a, uint32_t b) { return a < b ? a : b; }

// The steps the entry's credit absorbs: while it lasts, up to and including the first
// step that uses its register, among the steps before the block's first load.
PSX_HOT uint32_t psx_tf_free(uint32_t credit, uint32_t first_use, uint32_t steps) {
  return psx_tf_min(credit, psx_tf_min(first_use, steps));
}

// The credit left after `steps` steps, `free` of which it absorbed: none once a step
// used its register.
PSX_HOT uint32_t psx_tf_credit_left(uint32_t credit, uint32_t first_use, uint32_t free, uint32_t steps) {
  return first_use <= steps ? 0 : credit - free;
}

// What a step that retires no load writes into scoreboard entry 32.
PSX_HOT uint8_t psx_tf_latency(const CPUState *cpu) { return psx_cyc_retire_credit(cpu); }

// A run of timed forms, each entered from the last without a call (a chain), keeps what
// they would write into the globals in locals, and writes it out when it ends
// (psx_tf_chain_end): none of it can change, or be read, while nothing is called. Both
// counts run down from their value at the chain's start, so that the cycles and checks
// made are what they have lost. Those start values are read only where the chain is
// written out, mostly out of line: they stay in globals (one chain runs at a time, since
// a call ends it), so that each place where chains join merges three values, not six.
typedef struct PsxTfChain {
  int32_t room;    // cycles that may still be charged before the device deadline is reached
  uint32_t polls;  // quiet checks that may still be counted before the periodic polls are due (0 unless quiet)
  uint32_t gates;  // PSX_TF_* bits: what the timed forms may do without a call
} PsxTfChain;

// The room and the polls at the chain's start (or its last write-out): g_psx_tf_room0 -
// room cycles are not yet in psx_cycle_count, g_psx_tf_polls0 - polls quiet checks not
// yet counted. The polls at the start are not 0 exactly when its interrupts were idle
// (the chain is quiet): its checks count down from there.
extern int32_t g_psx_tf_room0;
extern uint32_t g_psx_tf_polls0;

// Cycles from the counter to the device deadline: 0 when it is reached (or the next
// charge must service), at most 2^30.
PSX_HOT int32_t psx_tf_room(void) {
  const uint64_t next = psx_next_service_cycle;
  if (next <= psx_cycle_count) return 0;
  const uint64_t d = next - psx_cycle_count;
  return d < 0x40000000u ? (int32_t)d : 0x40000000;
}

// Quiet interrupt checks that may be counted before the one at which the polls are due.
PSX_HOT uint32_t psx_tf_polls(void) {
  return PSX_IRQ_POLL_EVERY - 1 - (uint32_t)(g_psx_irq_fast_checks % PSX_IRQ_POLL_EVERY);
}

// A block may run its timed form: inside a generated function, with the fast forms on,
// unscaled time and no conservative stepping, replay or device service under way.
PSX_HOT int psx_tf_time_ok(void) { return g_psx_cyc_bb_defer > 0 && !(g_psx_tf_gates.open & PSX_TF_SHUT); }

// The gates for `cpu`: the record's, less the stores where the context's slots are not
// the bus's own or the cache is isolated.
PSX_HOT uint32_t psx_tf_gates(const CPUState *cpu) {
  const uint32_t open = g_psx_tf_gates.open;
  const uint32_t *sr = g_psx_sr_ptr;
  if (psx_store_slot_plain(cpu, 4) && psx_store_slot_plain(cpu, 2) && psx_store_slot_plain(cpu, 1) &&
      !(sr && (*sr & 0x10000u)))
    return open;
  return open & ~(uint32_t)(PSX_TF_STORES | PSX_TF_FREE);
}

// A chain starts at a block entered with time plain (psx_tf_time_ok; 0 when it is not):
// the batch goes into the counter (only their sum is guest time). Its first check is
// quiet where interrupts are idle now and time runs: nothing the chain runs before that
// check can change the answer, so the check is counted as the ones after it, off the
// polls armed here (none when the periodic polls are due at once: that check is a full
// one, as a quiet check at which they are due would be). The globals' part is out of
// line (every block has a start) and hands back the room (bits 0-31, -1: time is not
// plain) and the polls (32-63) in one register and the gates in another, so that the
// chain stays in the caller's registers and each field is a move or a shift away.
typedef unsigned __int128 PsxTfOpen;
PSX_COLD PsxTfOpen psx_tf_chain_open(const CPUState *cpu) {
  if (!psx_tf_time_ok()) return (uint32_t)-1;
  psx_cycle_count += g_psx_cyc_batch;
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  const uint32_t polls = !g_psx_guest_time_frozen && psx_check_interrupts_idle(cpu) ? psx_tf_polls() : 0u;
  const int32_t room = psx_tf_room();
  g_psx_tf_room0 = room;
  g_psx_tf_polls0 = polls;
  return (PsxTfOpen)psx_tf_gates(cpu) << 64 | (uint64_t)polls << 32 | (uint32_t)room;
}

PSX_HOT int psx_tf_chain_start(PsxTfChain *ch, const CPUState *cpu) {
  const PsxTfOpen open = psx_tf_chain_open(cpu);
  if ((int32_t)(uint32_t)open < 0) return 0;
  ch->room = (int32_t)(uint32_t)open;
  ch->polls = (uint32_t)((uint64_t)open >> 32);
  ch->gates = (uint32_t)(open >> 64);
  return 1;
}

// Writes out the chain's cycles and checks, from its `room` and `polls` now: guest time
// and the counts are then as every helper would have left them, and the chain is over.
PSX_HOT void psx_tf_chain_end(const PsxTfChain *ch) {
  const uint32_t checks = g_psx_tf_polls0 - ch->polls;
  psx_cycle_count += (uint32_t)(g_psx_tf_room0 - ch->room);
  g_psx_irq_fast_checks += checks;
  g_psx_irq_quiet_checks += checks;
}

// The interrupt check at a transfer to `next_pc` that is not a counted quiet one of a
// chain (its room is used up, or its polls: they are due where it was quiet, else it never
// was), made as the ordinary flush and check make it once the chain is written out. The
// chain ends there: a check that turns out quiet after all (the first one after a
// coprocessor 0 write, seldom anything else) goes on the ordinary way, to a block whose
// start opens the next chain, so that no site merges what such a check would hand back.
// Out of line (every transfer has one), taking the chain's fields one by one (a chain
// passed by value is copied to memory at every call site).
void psx_tf_check_full(CPUState *cpu, int32_t room, uint32_t polls, uint32_t next_pc);

// The interrupt check at the end of a timed form going on at `next_pc`, after its cycles
// came off ch.room: 1 when it was quiet and the chain goes on; 0 when the check was made
// in full (the chain is written out, and anything may have changed: its fields stand
// until the next chain start, which sets them afresh).
PSX_HOT int psx_tf_check(CPUState *cpu, PsxTfChain *ch, uint32_t next_pc) {
  uint32_t polls;
  if (__builtin_expect(ch->room > 0, 1) && __builtin_expect(!__builtin_sub_overflow(ch->polls, 1u, &polls), 1)) {
    ch->polls = polls;
    return 1;
  }
  psx_tf_check_full(cpu, ch->room, ch->polls, next_pc);
  return 0;
}

// A polling loop (a block that goes back to itself and whose every run from one entry
// state does what the last did) about to run again from that state, its checks but the
// time check passed: the runs that would each pass the time check (`upto`, 0 for a block
// without loads) and the quiet interrupt check at their end are charged at once,
// `cycles` each; the last run is left to the block itself.
PSX_HOT void psx_tf_spin(PsxTfChain *ch, uint32_t cycles, uint32_t upto) {
  if (ch->room <= (int32_t)upto) return;
  uint32_t runs = (uint32_t)(ch->room - (int32_t)upto - 1) / cycles;
  if (runs > ch->polls) runs = ch->polls;
  ch->room -= (int32_t)(runs * cycles);
  ch->polls -= runs;
}

// Where a region's header copy is entered, the room above which its back edge may go
// round again without testing the polls: every pass charges at least `cycles` and makes
// at most `polls` + 1 quiet checks, `polls` of them before its back edge, which goes
// round while more than `polls` are left (and the room is above `room`). The passes the
// polls allow so are those whose room stays above the floor.
PSX_HOT int32_t psx_tf_region_floor(const PsxTfChain *ch, int32_t room, uint32_t polls, uint32_t cycles) {
  if (ch->polls <= 2 * polls) return INT32_MAX;
  const int64_t passes = (ch->polls - 2 * polls - 1) / (polls + 1);
  const int64_t floor = (int64_t)ch->room - (int64_t)cycles * (passes + 1);
  return floor > room ? (int32_t)floor : room;
}

// A region's span (tools/varngen/emit.py, region_spans): the `len` bytes from `base + lo`
// that the region's bounded loads and stores reach, checked once where the region is
// entered: plain RAM in one window, not across the mirror boundary, `base` aligned by
// `align` (a mask) and, with `stores`, no hook watching any of its pages. Where it holds,
// the host address of its first byte (each access there is what the bus would make of it:
// the copies reach them with no check of their own); null otherwise.
uint8_t *psx_tf_ram_span(uint32_t base, uint32_t lo, uint32_t len, uint32_t align, int stores);

// A region's window (region_windows in emit.py): the plain RAM around where a register
// of its loads and stores points as the region is entered, in which its copies reach
// them with one test (the address less the window's first, below its length) before the
// check they make otherwise. psx_tf_window_find answers the window's first address and
// length packed (length 0: none): the whole of the mirror `address` is in, or with
// `stores` the pages no hook watches around its own, in its 128 KiB of the hooks' bitmap.
uint64_t psx_tf_window_find(uint32_t address, int stores);

// The window around `address`: its first address and length, and the host address of
// its first byte; none where `address` is not aligned by `align` (a mask), which then
// holds for every access through the window.
PSX_HOT uint8_t *psx_tf_window(uint32_t address, int stores, uint32_t align, uint32_t *first, uint32_t *len) {
  const uint64_t w = (address & align) ? 0 : psx_tf_window_find(address, stores);
  *first = (uint32_t)(w >> 32);
  *len = (uint32_t)w;
  return psx_cyc_ram_at(*first);
}

// A load of `width` bytes at `host`, in a span or window that was checked.
PSX_HOT uint32_t psx_tf_span_load(const uint8_t *host, uint32_t width) {
  if (width == 4) {
    uint32_t v;
    memcpy(&v, host, 4);
    return v;
  }
  if (width == 2) {
    uint16_t v;
    memcpy(&v, host, 2);
    return v;
  }
  return *host;
}

// A store of `width` bytes by the instruction at `pc` may be written directly where a
// span or window was checked: all but the one the bus must always see.
PSX_HOT int psx_tf_span_stores(uint32_t width, uint32_t pc) { return !(width == 4 && pc == PSX_STORE_FILTER_PC); }

// Every gate of `mask` (PSX_TF_* bits) is open in a chain's `gates`.
PSX_HOT int psx_tf_gates_open(uint32_t gates, uint32_t mask) { return (gates & mask) == mask; }

// A coprocessor 0 register was written: the next check must be a full one (SR or CAUSE
// may let an interrupt through, SR may isolate the cache).
PSX_HOT void psx_tf_cop0_written(PsxTfChain *ch) {
  psx_tf_chain_end(ch);
  if (ch->room < 0) ch->room = 0;
  g_psx_tf_room0 = ch->room;
  ch->polls = g_psx_tf_polls0 = 0;
}

// Where a timed form leaves for its ordinary form (or its chain ends before a form ran):
// out of line, as the slow path it is. The scoreboard and time the form has reached
// are constants against its entry (tools/varngen/timing.py) but for the credit
// register's entry, so each place is a static descriptor the generator shares where two
// are equal; psx_tf_exit writes it out from the entry values (the credit register, its
// credit, the step that first uses it, the steps it absorbs) and ends the chain, whose
// fields it takes as two counts so that the chain stays in the caller's registers.
typedef struct PsxTfExit {
  uint64_t written;     // bit i: scoreboard entry i takes value[i], after the credit register's
  uint32_t cycles;      // cycles run since the entry, credit-phase steps counted as 1
  uint32_t stores;      // stores made; the last one by the instruction at last_store
  uint32_t last_store;
  uint16_t steps1;      // credit-phase steps run
  uint8_t phase1;       // no load has run: the credit register keeps what steps1 steps left
  uint8_t latency32;    // entry 32 takes the pending latency as the form found it instead
  uint8_t sr, lr, pr;   // load_slack_reg, load_last_reg, load_pending_reg; 0xFF: as at entry
  uint8_t loaded;       // a load ran: load_pending_latency is 5
  uint8_t value[33];
} PsxTfExit;

// `room` and `polls` are the chain's now.
void psx_tf_exit(CPUState *cpu, const PsxTfExit *x, uint32_t r, uint32_t c, uint32_t first, uint32_t free,
                 int32_t room, uint32_t polls);
// A chain's end where no form has run since its last charge (an entry's checks failed).
void psx_tf_chain_close(int32_t room, uint32_t polls);

// The guest time a timed form has reached, `elapsed` cycles past its last charge into
// ch.room: what psx_cycle_count would read there (a multiply's or an HI/LO read's now).
PSX_HOT uint64_t psx_tf_now(const PsxTfChain *ch, uint32_t elapsed) {
  return psx_cycle_count + (uint32_t)(g_psx_tf_room0 - ch->room) + elapsed;
}

// ---------------------------------------------------------------------------------------
// Unaligned loads and stores (the merges are psx_cpu_state.h's).

static inline uint32_t psx_lwl(CPUState *cpu, uint32_t address, uint32_t old, uint32_t rt, uint32_t mask) {
  return psx_lwl_merge(address, psx_cyc_load_word(cpu, address & ~3u, rt, mask), old);
}

static inline uint32_t psx_lwr(CPUState *cpu, uint32_t address, uint32_t old, uint32_t rt, uint32_t mask) {
  return psx_lwr_merge(address, psx_cyc_load_word(cpu, address & ~3u, rt, mask), old);
}

static inline void psx_swl(CPUState *cpu, uint32_t address, uint32_t value) {
  uint32_t aligned = address & ~3u;
  cpu->write_word(aligned, psx_swl_merge(address, cpu->read_word(aligned), value));
}

static inline void psx_swr(CPUState *cpu, uint32_t address, uint32_t value) {
  uint32_t aligned = address & ~3u;
  cpu->write_word(aligned, psx_swr_merge(address, cpu->read_word(aligned), value));
}

// ---------------------------------------------------------------------------------------
// Multiply and divide with the interlock (the results are psx_cpu_state.h's).

static inline void psx_div(CPUState *cpu, uint32_t rs, uint32_t rt) { psx_muldiv_set(cpu, psx_div_value(cpu, rs, rt)); }
static inline void psx_divu(CPUState *cpu, uint32_t rs, uint32_t rt) { psx_muldiv_set(cpu, psx_divu_value(cpu, rs, rt)); }
static inline void psx_mult(CPUState *cpu, uint32_t rs, uint32_t rt) { psx_muldiv_set(cpu, psx_mult_value(cpu, rs, rt)); }
static inline void psx_multu(CPUState *cpu, uint32_t rs, uint32_t rt) { psx_muldiv_set(cpu, psx_multu_value(cpu, rs, rt)); }

// Translated RFE: pops the mode stack and clears bits 5-4, then tells the exception layer.
static inline void psx_rfe(CPUState *cpu) {
  psx_rfe_pop(cpu);
  psx_rfe_mark_escape();
}

// Leaving a full generated function: the epilogue every exit runs last.
PSX_HOT void psx_fn_epilogue(void) {
  if (g_psx_cyc_bb_defer > 0 && --g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}

// SYSCALL at guest address `at`: non-zero means leave now through psx_fn_epilogue().
static inline int psx_syscall_at(CPUState *cpu, uint32_t at, uint32_t code) {
  cpu->pc = at;
  return psx_syscall(cpu, code);
}

// The ordinary exit: flush, interrupt check at the next address, pc, epilogue.
PSX_HOT void psx_fn_exit(CPUState *cpu, uint32_t next) {
  psx_cyc_batch_flush();
  psx_check_interrupts_flushed_at(cpu, next);
  cpu->pc = next;
  psx_fn_epilogue();
}

// The context at power-on: registers clear, no load in flight, the bus's accessors, the
// reset vector and BEV set.
void psx_cpu_power_on(CPUState *cpu);

// Precise geometry's view of the CPU: called after the instruction `word` ran, by the
// interpreter and by generated code alike, so both leave the same shadows. Out of line
// and only while g_pgxp.active is set.
void psx_geometry_load(uint32_t word, uint32_t address, uint32_t value);
void psx_geometry_store(uint32_t word, uint32_t address, uint32_t value);
void psx_geometry_alu(uint32_t word, uint32_t result, uint32_t a, uint32_t b);
void psx_geometry_muldiv(uint32_t word, uint32_t hi, uint32_t lo, uint32_t a, uint32_t b);
void psx_geometry_cop2(uint32_t word, uint32_t value, uint32_t address);
// The same from the registers (the interpreter's decoding): an ALU instruction before its
// result is written, a load after it, a store.
void psx_geometry_alu_insn(const CPUState *cpu, uint32_t word);
void psx_geometry_load_insn(const CPUState *cpu, uint32_t word, uint32_t address);
void psx_geometry_store_insn(const CPUState *cpu, uint32_t word, uint32_t address);
// The reports of a run of the ordinary forms' steps (psx_run_cold), made before the
// run's results are written: each item with a word reports as the instruction would,
// from the registers as the items before it leave them.
void psx_geometry_alu_run(const CPUState *cpu, const uint32_t *run);
#define PSX_PGXP(call)                               \
  do {                                               \
    if (__builtin_expect(g_pgxp.active, 0)) call;    \
  } while (0)

// Whether precise geometry's rules outside CPU mode only clear the destination of ALU
// instruction `word` (its result then keeps no precise data): every SPECIAL function but
// the moves to HI and LO, the additions (which copy a lone source) and the bitwise ones;
// the additions and subtractions that copy no lone source, the stack and pointer steps
// (ADDI/ADDIU of a nonzero immediate) and the compares SLTI/SLTIU.
PSX_HOT int psx_pgxp_clears_outside_cpu_mode(uint32_t word) {
  const uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31;
  if (op == 0) {
    const uint32_t fn = word & 63;
    const uint64_t clears = ~((1ull << 0x11) | (1ull << 0x13) | (0xFFull << 0x20));
    if ((clears >> fn) & 1) return 1;
    return fn >= 0x20 && fn <= 0x23 && rt != 0 && (rs != 0 || fn >= 0x22);
  }
  return ((op == 0x08 || op == 0x09) && (word & 0xFFFF)) || op == 0x0A || op == 0x0B;
}

// What the report of an ALU instruction, load or store asks of the summary above to
// change no shadow (psx_pgxp_alu_needs, psx_pgxp_mem_needs): no data in `regs`, its
// destination `dest` (a bit; 0: it has none) current and without data, and by `makes`
// whether it makes data from nothing: never, always, when its result has a zero half
// (the bitwise rules know that half; ORI of a zero low half also its immediate), when its
// shift amount in a register is 16, or when the word it reaches may carry data.
enum {
  PSX_PGXP_MAKES_NONE,
  PSX_PGXP_MAKES_ALWAYS,
  PSX_PGXP_MAKES_BY_RESULT,
  PSX_PGXP_MAKES_BY_ORI,
  PSX_PGXP_MAKES_BY_AMOUNT,
  PSX_PGXP_MAKES_BY_WORD,
};
typedef struct PsxPgxpNeeds {
  uint64_t regs, dest;
  uint32_t makes;
} PsxPgxpNeeds;

// ALU instruction `word`'s destination (0..31, HI 32, LO 33; 0: none), the registers it
// reads (a bit each), and how it makes data from nothing in CPU mode or not (LUI always, a
// shift by 16 in CPU mode too).
PSX_HOT uint32_t psx_pgxp_alu_dest(uint32_t word) {
  const uint32_t fn = word & 63;
  if (word >> 26) return (word >> 16) & 31;
  return fn == 0x11 ? 32 : fn == 0x13 ? 33 : (word >> 11) & 31;
}
PSX_HOT uint64_t psx_pgxp_alu_reads(uint32_t word) {
  const uint32_t fn = word & 63;
  uint64_t r = 1ull << ((word >> 21) & 31) | 1ull << ((word >> 16) & 31);
  if (!(word >> 26) && (fn == 0x10 || fn == 0x12)) r |= 1ull << (fn == 0x10 ? 32 : 33);
  return r;
}
PSX_HOT uint32_t psx_pgxp_alu_makes(uint32_t word, int cpu_mode) {
  const uint32_t op = word >> 26, fn = word & 63;
  if (op == 0) {
    if (fn >= 0x24 && fn <= 0x27) return PSX_PGXP_MAKES_BY_RESULT;
    if (fn >= 0x08 || !cpu_mode) return PSX_PGXP_MAKES_NONE;
    return fn & 4 ? PSX_PGXP_MAKES_BY_AMOUNT : ((word >> 6) & 31) == 16 ? PSX_PGXP_MAKES_ALWAYS : PSX_PGXP_MAKES_NONE;
  }
  if (op == 0x0F) return PSX_PGXP_MAKES_ALWAYS;
  if (op >= 0x0C && op <= 0x0E) return op == 0x0D ? PSX_PGXP_MAKES_BY_ORI : PSX_PGXP_MAKES_BY_RESULT;
  return PSX_PGXP_MAKES_NONE;
}

// For ALU instruction `word` in CPU mode or not. Every instruction needs its destination
// current (a current shadow without data differs from an older one in CPU mode, where a
// shift by 16 of it gives a known zero half; CPU mode may be switched on at any time).
// Outside CPU mode that is all an instruction whose rules only clear needs; any other
// needs what it reads without data.
PSX_HOT PsxPgxpNeeds psx_pgxp_alu_needs(uint32_t word, int cpu_mode) {
  const uint32_t dest = psx_pgxp_alu_dest(word);
  PsxPgxpNeeds n = {0, 0, PSX_PGXP_MAKES_NONE};
  if (!dest) return n;
  n.dest = 1ull << dest;
  n.regs = !cpu_mode && psx_pgxp_clears_outside_cpu_mode(word) ? 0 : psx_pgxp_alu_reads(word);
  n.makes = psx_pgxp_alu_makes(word, cpu_mode);
  return n;
}

// For load or store `word`: its register without data, a load's register current; a
// halfword load knows its loaded half's upper half, a byte load reads no word's data.
PSX_HOT PsxPgxpNeeds psx_pgxp_mem_needs(uint32_t word) {
  const uint32_t op = word >> 26, rt = (word >> 16) & 31;
  PsxPgxpNeeds n = {1ull << rt, 0, PSX_PGXP_MAKES_BY_WORD};
  if (op >= 0x28) return n;
  if (rt == 0) {
    const PsxPgxpNeeds none = {0, 0, PSX_PGXP_MAKES_NONE};
    return none;
  }
  n.dest = n.regs;
  if (op == 0x21 || op == 0x25) n.makes = PSX_PGXP_MAKES_ALWAYS;
  if (op == 0x20 || op == 0x24) n.makes = PSX_PGXP_MAKES_NONE;
  return n;
}

// Whether a bitwise result `r` makes data (a zero half), and that of ORI with `a` its
// register's value (also when a's low half is zero).
PSX_HOT int psx_pgxp_result_makes(uint32_t r) { return !(r & 0xFFFFu) || r < 0x10000u; }
PSX_HOT int psx_pgxp_ori_makes(uint32_t r, uint32_t a) { return psx_pgxp_result_makes(r) || !(a & 0xFFFFu); }

// Whether the summary holds what `n` asks for.
PSX_HOT int psx_pgxp_needs_met(PsxPgxpNeeds n) {
  return !((g_pgxp.reg_data | g_pgxp.reg_stale) & n.dest) && !(g_pgxp.reg_data & n.regs);
}

// The data bit of the guest word at `address`: 1 (may carry data) outside the RAM map.
PSX_HOT int psx_pgxp_word_data(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFFu;
  if (p >= 0x800000u) return 1;
  const uint32_t i = (p & g_psx_ram_mask) >> 2;
  return (int)((g_pgxp.ram_data[i >> 6] >> (i & 63)) & 1);
}

// The summary's keeping, by precise geometry: register r's shadow (0..33) as the rules left
// it; the RAM map's word i; every register older and without data, the RAM map's words
// too when `words`.
PSX_HOT void psx_pgxp_track_reg(uint32_t r, int data, int current) {
  const uint64_t bit = 1ull << r;
  g_pgxp.reg_data = data ? g_pgxp.reg_data | bit : g_pgxp.reg_data & ~bit;
  g_pgxp.reg_stale = current ? g_pgxp.reg_stale & ~bit : g_pgxp.reg_stale | bit;
}
PSX_HOT void psx_pgxp_track_word(uint32_t i, int data) {
  const uint64_t bit = 1ull << (i & 63);
  uint64_t *w = &g_pgxp.ram_data[i >> 6];
  *w = data ? *w | bit : *w & ~bit;
}
static inline void psx_pgxp_track_reset(int words) {
  g_pgxp.reg_data = 0;
  g_pgxp.reg_stale = ~0ull;
  if (words) memset(g_pgxp.ram_data, 0, sizeof g_pgxp.ram_data);
}

// Whether the report of ALU instruction `word` (from the registers before its result is
// written) would change no shadow: psx_pgxp_alu_needs met, and no data made by its values.
PSX_HOT int psx_pgxp_alu_quiet(const CPUState *cpu, uint32_t word) {
  const uint32_t dest = psx_pgxp_alu_dest(word);
  if (!dest) return 1;
  const uint64_t data = g_pgxp.reg_data;
  if (((data | g_pgxp.reg_stale) >> dest) & 1) return 0;
  if (data & psx_pgxp_alu_reads(word)) return !g_pgxp.cpu_mode && psx_pgxp_clears_outside_cpu_mode(word);
  const uint32_t op = word >> 26, fn = word & 63, a = cpu->gpr[(word >> 21) & 31], b = cpu->gpr[(word >> 16) & 31];
  switch (psx_pgxp_alu_makes(word, g_pgxp.cpu_mode)) {
    case PSX_PGXP_MAKES_ALWAYS: return 0;
    case PSX_PGXP_MAKES_BY_AMOUNT: return (a & 31) != 16;
    case PSX_PGXP_MAKES_BY_ORI: return !psx_pgxp_ori_makes(a | (word & 0xFFFFu), a);
    case PSX_PGXP_MAKES_BY_RESULT: {
      const uint32_t imm = word & 0xFFFFu;
      const uint32_t r = op == 0x0C ? a & imm
                         : op == 0x0E ? a ^ imm
                         : fn == 0x24 ? a & b
                         : fn == 0x25 ? a | b
                         : fn == 0x26 ? a ^ b
                                      : ~(a | b);
      return !psx_pgxp_result_makes(r);
    }
    default: return 1;
  }
}

// Whether the report of load or store `word` at `address` would change no shadow.
PSX_HOT int psx_pgxp_mem_quiet(uint32_t word, uint32_t address) {
  const PsxPgxpNeeds n = psx_pgxp_mem_needs(word);
  if (n.makes == PSX_PGXP_MAKES_ALWAYS) return 0;
  if (!psx_pgxp_needs_met(n)) return 0;
  return n.makes != PSX_PGXP_MAKES_BY_WORD || !psx_pgxp_word_data(address);
}

PSX_HOT void psx_pgxp_alu_report(const CPUState *cpu, uint32_t word) {
  if (!psx_pgxp_alu_quiet(cpu, word)) psx_geometry_alu_insn(cpu, word);
}
PSX_HOT void psx_pgxp_load_report(const CPUState *cpu, uint32_t word, uint32_t address) {
  if (!psx_pgxp_mem_quiet(word, address)) psx_geometry_load_insn(cpu, word, address);
}
PSX_HOT void psx_pgxp_store_report(const CPUState *cpu, uint32_t word, uint32_t address) {
  if (g_pgxp.store_trace || !psx_pgxp_mem_quiet(word, address)) psx_geometry_store_insn(cpu, word, address);
}

// The reports of generated code's ordinary forms, kept short: one per instruction.
#define PSX_PGXP_ALU(word) PSX_PGXP(psx_pgxp_alu_report(cpu, word))
#define PSX_PGXP_LOAD(word) PSX_PGXP(psx_pgxp_load_report(cpu, word, address))
#define PSX_PGXP_STORE(word) PSX_PGXP(psx_pgxp_store_report(cpu, word, address))

// ---------------------------------------------------------------------------------------
// The ordinary forms' helpers out of line, one copy in each unit. A block's ordinary form
// runs only where its timed form cannot (something on its way calls the runtime, precise
// geometry follows the CPU, time is scaled, the fast forms are off), so a call there
// costs little; inlined at each of a unit's thousands of sites they were most of its
// compile time.

PSX_COLD void psx_cyc_step_cold(CPUState *cpu, uint32_t mask) { psx_cyc_step(cpu, mask); }
// The step of an ALU instruction with a result, and its report (made before the result
// is written, which the caller does next).
PSX_COLD void psx_cyc_step_alu_cold(CPUState *cpu, uint32_t mask, uint32_t word) {
  psx_cyc_step(cpu, mask);
  PSX_PGXP_ALU(word);
}
PSX_COLD void psx_icache_fetch_cold(CPUState *cpu, uint32_t address) { psx_icache_fetch_inline(cpu, address); }
// A run of consecutive instructions' fetches and steps, charged by one call before their
// results are written (no step reads or writes a guest register): run[0] is the first
// one's address, run[1] the count, then per instruction its register mask (bit 0: the
// fetch comes first) and, for a result precise geometry hears of, its word (else 0).
PSX_HOT void psx_run_steps(CPUState *cpu, const uint32_t *run) {
  uint32_t address = run[0];
  const uint32_t *item = run + 2, *end = item + 2 * run[1];
  for (; item != end; item += 2, address += 4) {
    if (item[0] & 1u) psx_icache_fetch_inline(cpu, address);
    psx_cyc_step(cpu, item[0]);
  }
  PSX_PGXP(psx_geometry_alu_run(cpu, run));
}
PSX_COLD void psx_run_cold(CPUState *cpu, const uint32_t *run) { psx_run_steps(cpu, run); }
// The ordinary forms' one routine (ordinary_run.cpp): runs a block from its function's
// table, from its instruction `from` (0: its start; else where its timed form left) to its
// end: block[0] is the block's start, block[1] its instruction count with its end kind and
// the slicing check's flags, block[2] its length (for the check, made from the start),
// then per instruction (at block[0] + 4 x its index) a row the generator decoded: its kind
// in bits 0-7 with the registers of its first and second operand and of its result in
// bits 8-12, 16-20 and 24-28, its mask (bit 0: the fetch comes first), its operand (the
// extended immediate, shift amount, coprocessor register, code or target) and its word.
// The instructions run as their C++ form did: fetch, step, effect, report, in order. Answers -1 when the function must leave now (an exception, a SYSCALL that
// delivered, precise slicing ran the block, or a jump out of the function: the epilogue is
// done), else 1 when the block's branch was taken or its jump goes to a block of the
// function, 0 otherwise. A branch's or jump's flush and interrupt check are made; what the
// transfer does then is the caller's.
enum PsxOrdinaryKind : uint32_t {
  PSX_ORD_SLL, PSX_ORD_SRL, PSX_ORD_SRA, PSX_ORD_SLLV, PSX_ORD_SRLV, PSX_ORD_SRAV,
  PSX_ORD_ADDU, PSX_ORD_SUBU, PSX_ORD_AND, PSX_ORD_OR, PSX_ORD_XOR, PSX_ORD_NOR, PSX_ORD_SLT, PSX_ORD_SLTU,
  PSX_ORD_ADDIU, PSX_ORD_SLTI, PSX_ORD_SLTIU, PSX_ORD_ANDI, PSX_ORD_ORI, PSX_ORD_XORI, PSX_ORD_LUI,
  PSX_ORD_NOP,  // an ALU result into register 0: the step alone
  PSX_ORD_ADD, PSX_ORD_ADDI, PSX_ORD_SUB,
  PSX_ORD_LB, PSX_ORD_LBU, PSX_ORD_LH, PSX_ORD_LHU, PSX_ORD_LW, PSX_ORD_LWL, PSX_ORD_LWR, PSX_ORD_LWC2,
  PSX_ORD_SB, PSX_ORD_SH, PSX_ORD_SW, PSX_ORD_SWL, PSX_ORD_SWR, PSX_ORD_SWC2,
  PSX_ORD_MULT, PSX_ORD_MULTU, PSX_ORD_DIV, PSX_ORD_DIVU, PSX_ORD_MFHI, PSX_ORD_MFLO, PSX_ORD_MTHI, PSX_ORD_MTLO,
  PSX_ORD_MFC0, PSX_ORD_MTC0, PSX_ORD_RFE, PSX_ORD_MFC2, PSX_ORD_CFC2, PSX_ORD_MTC2, PSX_ORD_CTC2, PSX_ORD_COP2,
  PSX_ORD_SYSCALL, PSX_ORD_BREAK,
  PSX_ORD_BEQ, PSX_ORD_BNE, PSX_ORD_BLEZ, PSX_ORD_BGTZ, PSX_ORD_BLTZ, PSX_ORD_BGEZ, PSX_ORD_BLTZAL, PSX_ORD_BGEZAL,
  PSX_ORD_J, PSX_ORD_JAL, PSX_ORD_JR, PSX_ORD_JALR,
};
// block[1]: the count in bits 0-15, the end kind in bits 16-19, the slicing check's flags.
enum : uint32_t {
  PSX_ORD_FALL = 0u << 16,     // no transfer: the block runs into the next, or leaves untranslated
  PSX_ORD_BRANCH = 1u << 16,   // a branch and its slot: answers whether it was taken
  PSX_ORD_GOTO = 2u << 16,     // a J to a block of the function: answers 1
  PSX_ORD_EXIT = 3u << 16,     // a jump out of the function: the ordinary exit (-1)
  PSX_ORD_RESTORE = 4u << 16,  // a JR that returns from a context restore (-1)
  PSX_ORD_SLICE = 1u << 20,    // the block's slicing check first
  PSX_ORD_SLICE_FORCED = 1u << 21,
};
int psx_ordinary_run(CPUState *cpu, const uint32_t *block, uint32_t from);
// A branch's or jump's end: the batch flushed, interrupts checked at where it goes on.
PSX_COLD void psx_flush_check_any(CPUState *cpu, uint32_t next_pc) {
  psx_cyc_batch_flush();
  psx_check_interrupts_flushed_at(cpu, next_pc);
}
// The same, for most ends a leaf: plain time running, no service due or under way, the
// flush only adds the batch and the quiet check follows; the rest go the whole way.
PSX_COLD void psx_flush_check_cold(CPUState *cpu, uint32_t next_pc) {
  const uint64_t now = psx_cycle_count + g_psx_cyc_batch;
  if ((g_event_step_conservative | g_ls_replay_active | psx_in_device_service | g_psx_guest_time_frozen) ||
      now >= psx_next_service_cycle)
    return psx_flush_check_any(cpu, next_pc);
  g_psx_cyc_batch = 0;
  g_psx_cyc_batch_limit = 0;
  psx_cycle_count = now;
  if (!psx_check_interrupts_quiet_flushed(cpu)) psx_check_interrupts_at(cpu, next_pc);
}
PSX_COLD void psx_fn_epilogue_cold(void) { psx_fn_epilogue(); }
PSX_COLD void psx_fn_exit_cold(CPUState *cpu, uint32_t next) { psx_fn_exit(cpu, next); }
PSX_COLD void psx_muldiv_stall_cold(CPUState *cpu) { psx_muldiv_stall(cpu); }
// An unaligned access by the instruction at `pc` (1: the exception is raised, leave).
PSX_COLD int psx_unaligned_leave(CPUState *cpu, uint32_t address, uint32_t size, uint32_t pc) {
  if (!(address & (size - 1))) return 0;
  psx_unaligned_access(cpu, address, pc);
  psx_fn_epilogue();
  return 1;
}
// A GTE instruction at `pc` (a COP2 operation, LWC2 or SWC2) while SR forbids the GTE
// (1: Coprocessor Unusable is raised, leave).
PSX_HOT int psx_gte_unusable_leave(CPUState *cpu, uint32_t pc) {
  if (__builtin_expect((cpu->cop0[PSX_COP0_SR] & PSX_SR_CU2) != 0, 1)) return 0;
  traps_gte_unusable(cpu, pc);
  psx_fn_epilogue();
  return 1;
}
// A load from RAM or the bus (lb, lbu, lh, lhu or lw, by the instruction word) of an
// instruction given by its constants (its mask, bit 0 set when its fetch comes first; its
// address; its word): the fetch, its alignment check (1: the exception is raised, leave),
// the load, the write of its register and its report.
PSX_COLD int psx_load_cold(CPUState *cpu, uint32_t address, const uint32_t *ins) {
  const uint32_t mask = ins[0] & ~1u, pc = ins[1], word = ins[2], op = word >> 26, rt = (word >> 16) & 31u;
  if (ins[0] & 1u) psx_icache_fetch_inline(cpu, pc);
  if (psx_unaligned_leave(cpu, address, op == 0x23 ? 4u : op == 0x21 || op == 0x25 ? 2u : 1u, pc)) return 1;
  uint32_t v;
  switch (op) {
    case 0x20: v = (uint32_t)(int32_t)(int8_t)psx_cyc_load_byte(cpu, address, rt, mask); break;
    case 0x24: v = psx_cyc_load_byte(cpu, address, rt, mask); break;
    case 0x21: v = (uint32_t)(int32_t)(int16_t)psx_cyc_load_half(cpu, address, rt, mask); break;
    case 0x25: v = psx_cyc_load_half(cpu, address, rt, mask); break;
    default: v = psx_cyc_load_word(cpu, address, rt, mask); break;
  }
  if (rt) {
    cpu->gpr[rt] = v;
    PSX_PGXP_LOAD(word);
  }
  return 0;
}
// A store (sb, sh or sw, by the instruction word) of an instruction given by its
// constants as a load's: the fetch, its alignment check (1: leave), its step, the store
// and its report.
PSX_COLD int psx_store_cold(CPUState *cpu, uint32_t address, const uint32_t *ins) {
  const uint32_t mask = ins[0] & ~1u, pc = ins[1], word = ins[2], op = word >> 26, rt = (word >> 16) & 31u;
  if (ins[0] & 1u) psx_icache_fetch_inline(cpu, pc);
  if (psx_unaligned_leave(cpu, address, op == 0x2B ? 4u : op == 0x29 ? 2u : 1u, pc)) return 1;
  psx_cyc_step(cpu, mask);
  g_debug_last_store_pc = pc;
  const uint32_t value = rt ? cpu->gpr[rt] : 0u;
  switch (op) {
    case 0x28: psx_store_byte(cpu, address, value); break;
    case 0x29: psx_store_half(cpu, address, value); break;
    default: psx_store_word(cpu, address, value); break;
  }
  PSX_PGXP_STORE(word);
  return 0;
}
