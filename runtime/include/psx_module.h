/* What a native overlay module's generated code runs on: the runtime's service table
   (psx_module_abi.h), reached only through the pointer overlay_init hands over, and the
   module's own cycle batch. The generator writes each instruction as a call of the
   helpers below, in the order the interpreter performs it (fetch, step, effect, report),
   so the module charges the guest time the interpreter charges.

   Time: every step's cycle goes into the module's batch (pm_batch, and the function's
   local count of the steps since its last call); the batch is charged through slot 3
   where the runtime could observe the clock (a load or store outside RAM, MULT/DIV, the
   GTE, a SYSCALL) and at every branch, jump and exit, where interrupts are checked
   through slot 2; a cache miss takes it into the runtime's batch before it charges.
   overlay_flush_cycles commits what is left.

   Traps the table has no service for (an address error, an overflow, BREAK, a GTE
   instruction while SR forbids the GTE) are left to the interpreter: the function stops at the instruction with
   everything it did before committed, names it in pm_interp_at and returns with pc there; entered there again it
   reports a bad entry (slot 16), so the runtime interprets that instruction and raises
   the exception as the console does. A trap in a delay slot is tested before its branch
   runs and stops at the branch.

   C99 for gcc and tcc alike; every helper is static, so the module exports only what the
   loader looks up. */
#pragma once
#include "psx_module_abi.h"

#if defined(__GNUC__) || defined(__clang__)
#define PSX_MODULE_EXPORT __attribute__((visibility("default")))
#else
#define PSX_MODULE_EXPORT
#endif

#if defined(__GNUC__) || defined(__clang__)
#define PSX_MODULE_UNUSED __attribute__((unused))
#else
#define PSX_MODULE_UNUSED
#endif

static const PsxOverlayCallbacks *pm_table;
static uint32_t pm_batch;                       /* cycles run, not yet charged */
static uint32_t pm_interp_at PSX_MODULE_UNUSED; /* an address the next entry leaves to the interpreter (0: none) */
static void *const *pm_hooks PSX_MODULE_UNUSED; /* a BIOS module's hook table */

#define PM_SLOT(i, type) ((type)pm_table->slot[i])
#define PM_LAST_STORE_PC (*PM_SLOT(PSX_SLOT_LAST_STORE_PC, uint32_t *))

static inline void pm_init(const PsxOverlayCallbacks *table) { pm_table = table; }

/* A BIOS module's unit: the service table and the BIOS hook table. */
#define PM_HOOK(i, type) ((type)pm_hooks[i])
static inline void pm_bios_init(const PsxOverlayCallbacks *table, void *const *hooks) {
  pm_table = table;
  pm_hooks = hooks;
}

/* The batch into the clock, when it holds anything. */
PSX_HOT void pm_flush(void) {
  const uint32_t n = pm_batch;
  if (n) {
    pm_batch = 0;
    PM_SLOT(PSX_SLOT_CPU_CHARGE, void (*)(uint32_t))(n);
  }
}

/* The batch into the clock even when empty: the charge also takes the runtime's own
   pending cycles and services the devices at their deadline, as a branch's flush does. */
PSX_HOT void pm_charge(void) {
  const uint32_t n = pm_batch;
  pm_batch = 0;
  PM_SLOT(PSX_SLOT_CPU_CHARGE, void (*)(uint32_t))(n);
}

/* `address` lies in the RAM window, where loads and stores do not look at the clock. */
PSX_HOT int pm_ram(uint32_t address) { return address < 0xC0000000u && (address & 0x1FFFFFFFu) < 0x800000u; }

/* The cache model's fetch of the line at pc: 1 when it stalled (the credit in the shadow
   register is gone and the shadow register is 0). A miss that charges takes the batch
   first, as the linked code's steps are in the runtime's batch then: the charge meets
   the device deadline at the same count. */
PSX_HOT int pm_fetch(CPUState *cpu, uint32_t pc) {
  return PM_SLOT(PSX_SLOT_ICACHE_FETCH, int (*)(CPUState *, uint32_t, uint32_t *))(cpu, pc, &pm_batch);
}

PSX_HOT void pm_step(CPUState *cpu, uint32_t mask) {
  pm_batch += psx_cyc_credit_take(cpu);
  psx_cyc_step_rest(cpu, mask);
}

/* A trap the interpreter raises: stop at `pc` (see above). The caller returns next. */
static inline void pm_trap(CPUState *cpu, uint32_t pc) {
  pm_flush();
  pm_interp_at = pc;
  cpu->pc = pc;
}

/* A BIOS module's traps: the runtime's own (which report the fault and stop the run, as
   for the linked translation). The caller returns next. */
static inline void pm_bios_overflow(CPUState *cpu, uint32_t pc) {
  pm_flush();
  cpu->pc = pc;
  PM_HOOK(PSX_BIOS_HOOK_ARITH_OVERFLOW, void (*)(CPUState *))(cpu);
}
static inline void pm_bios_break(CPUState *cpu, uint32_t code, uint32_t pc) {
  pm_flush();
  PM_HOOK(PSX_BIOS_HOOK_BREAK, void (*)(CPUState *, uint32_t, uint32_t))(cpu, code, pc);
}
static inline void pm_bios_unaligned(CPUState *cpu, uint32_t address, uint32_t pc) {
  pm_flush();
  PM_HOOK(PSX_BIOS_HOOK_UNALIGNED, void (*)(CPUState *, uint32_t, uint32_t))(cpu, address, pc);
}

/* A BIOS module function's start and end, as the linked translation's: the nesting up
   (the runtime's batch then takes every charge without a limit) and the function noted
   for the debug server's sampler; at the end the module's batch charged and the nesting
   down (the runtime's batch flushed when it was the outermost). */
static inline void pm_bios_enter(uint32_t mark) {
  (*PM_HOOK(PSX_BIOS_HOOK_FN_DEPTH, int *))++;
  /* Read by the sampler's thread: one aligned word store (tcc has no atomic builtins). */
  *PM_HOOK(PSX_BIOS_HOOK_LAST_FN_ENTRY, volatile uint32_t *) = mark;
}
static inline void pm_bios_leave(void) {
  pm_flush();
  PM_HOOK(PSX_BIOS_HOOK_FN_EPILOGUE, void (*)(void))();
}

static inline void pm_bios_gte_unusable(CPUState *cpu, uint32_t pc) {
  pm_flush();
  PM_HOOK(PSX_BIOS_HOOK_GTE_UNUSABLE, void (*)(CPUState *, uint32_t))(cpu, pc);
}

/* An address no translated function serves: the runtime's unknown-address path. */
static inline void pm_unknown_dispatch(CPUState *cpu, uint32_t target, uint32_t phys) {
  PM_SLOT(PSX_SLOT_UNKNOWN_DISPATCH, void (*)(CPUState *, uint32_t, uint32_t))(cpu, target, phys);
}

/* At a function's start: 1 when this entry (`at`) is one a trap left to the interpreter,
   reported as a bad entry. */
PSX_HOT int pm_left_to_interpreter(CPUState *cpu, uint32_t entry, uint32_t at) {
  if (pm_interp_at != at) return 0;
  pm_interp_at = 0;
  cpu->pc = at;
  PM_SLOT(PSX_SLOT_BAD_ENTRY, void (*)(CPUState *, uint32_t, uint32_t))(cpu, entry, at);
  return 1;
}

static inline void pm_bad_entry(CPUState *cpu, uint32_t entry, uint32_t at) {
  cpu->pc = at;
  PM_SLOT(PSX_SLOT_BAD_ENTRY, void (*)(CPUState *, uint32_t, uint32_t))(cpu, entry, at);
}

/* Mod function-entry hooks at a fresh entry: 1 when one took the call (pc holds its
   return address: leave). */
static inline int pm_mod_entry(CPUState *cpu, uint32_t entry) {
  return PM_SLOT(PSX_SLOT_MOD_FUNCTION_ENTRY, int (*)(CPUState *, uint32_t))(cpu, entry);
}

/* Precise slicing at a block's start: 1 when the runtime ran the block (pc holds where to
   go on: leave). */
PSX_HOT int pm_slice(CPUState *cpu, uint32_t block, uint32_t count, int force) {
  pm_flush();
  return PM_SLOT(PSX_SLOT_SLICE_BLOCK, int (*)(CPUState *, uint32_t, uint32_t, int))(cpu, block, count, force);
}

/* ---- loads and stores ---- */

PSX_HOT uint32_t pm_load_word(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if (!pm_ram(address)) pm_flush();
  return PM_SLOT(PSX_SLOT_LOAD_WORD, uint32_t(*)(CPUState *, uint32_t, uint32_t, uint32_t))(cpu, address, rt, mask);
}
PSX_HOT uint32_t pm_load_half(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if (!pm_ram(address)) pm_flush();
  return PM_SLOT(PSX_SLOT_LOAD_HALF, uint32_t(*)(CPUState *, uint32_t, uint32_t, uint32_t))(cpu, address, rt, mask);
}
PSX_HOT uint32_t pm_load_byte(CPUState *cpu, uint32_t address, uint32_t rt, uint32_t mask) {
  if (!pm_ram(address)) pm_flush();
  return PM_SLOT(PSX_SLOT_LOAD_BYTE, uint32_t(*)(CPUState *, uint32_t, uint32_t, uint32_t))(cpu, address, rt, mask);
}
/* A RAM load of a known form: nothing to charge first (RAM does not look at the clock) and
   no registers for the service to drain (the form keeps their credits itself). */
PSX_HOT uint32_t pm_known_load_word(CPUState *cpu, uint32_t address, uint32_t rt) {
  return PM_SLOT(PSX_SLOT_LOAD_WORD, uint32_t(*)(CPUState *, uint32_t, uint32_t, uint32_t))(cpu, address, rt, 0);
}
PSX_HOT uint32_t pm_known_load_half(CPUState *cpu, uint32_t address, uint32_t rt) {
  return PM_SLOT(PSX_SLOT_LOAD_HALF, uint32_t(*)(CPUState *, uint32_t, uint32_t, uint32_t))(cpu, address, rt, 0);
}
PSX_HOT uint32_t pm_known_load_byte(CPUState *cpu, uint32_t address, uint32_t rt) {
  return PM_SLOT(PSX_SLOT_LOAD_BYTE, uint32_t(*)(CPUState *, uint32_t, uint32_t, uint32_t))(cpu, address, rt, 0);
}
PSX_HOT uint32_t pm_lwc2_read(CPUState *cpu, uint32_t address) {
  if (!pm_ram(address)) pm_flush();
  return PM_SLOT(PSX_SLOT_LWC2_READ, uint32_t(*)(CPUState *, uint32_t))(cpu, address);
}

/* A store of `width` bytes through the context's memory slot, by the instruction at `pc`
   (the runtime reads it from the last-store word). */
PSX_HOT void pm_store(CPUState *cpu, uint32_t address, uint32_t value, uint32_t width, uint32_t pc) {
  PM_LAST_STORE_PC = pc;
  if (!pm_ram(address)) pm_flush();
  if (width == 4)
    cpu->write_word(address, value);
  else if (width == 2)
    cpu->write_half(address, value & 0xFFFFu);
  else
    cpu->write_byte(address, value & 0xFFu);
}

/* SWL/SWR: the aligned word read back untimed, merged, stored. */
PSX_HOT void pm_store_merged(CPUState *cpu, uint32_t address, uint32_t value, int left, uint32_t pc) {
  const uint32_t aligned = address & ~3u;
  uint32_t mem;
  PM_LAST_STORE_PC = pc;
  if (!pm_ram(address)) pm_flush();
  mem = cpu->read_word(aligned);
  cpu->write_word(aligned, left ? psx_swl_merge(address, mem, value) : psx_swr_merge(address, mem, value));
}

/* ---- multiply, divide and the GTE: each looks at the clock ---- */

PSX_HOT void pm_muldiv(CPUState *cpu, uint32_t latency) {
  pm_flush();
  PM_SLOT(PSX_SLOT_MULDIV_SET, void (*)(CPUState *, uint32_t))(cpu, latency);
}
PSX_HOT void pm_muldiv_stall(CPUState *cpu) {
  pm_flush();
  PM_SLOT(PSX_SLOT_MULDIV_STALL, void (*)(CPUState *))(cpu);
}
PSX_HOT void pm_gte_stall(CPUState *cpu) {
  pm_flush();
  PM_SLOT(PSX_SLOT_GTE_STALL, void (*)(CPUState *))(cpu);
}
PSX_HOT void pm_gte_read(CPUState *cpu, uint32_t rt) {
  pm_flush();
  PM_SLOT(PSX_SLOT_GTE_READ, void (*)(CPUState *, uint32_t))(cpu, rt);
}
PSX_HOT void pm_gte_execute(CPUState *cpu, uint32_t command) {
  pm_flush();
  PM_SLOT(PSX_SLOT_GTE_EXECUTE, void (*)(CPUState *, uint32_t))(cpu, command);
}
PSX_HOT uint32_t pm_gte_read_data(CPUState *cpu, uint32_t n) {
  return PM_SLOT(PSX_SLOT_GTE_READ_DATA, uint32_t(*)(CPUState *, uint32_t))(cpu, n);
}
PSX_HOT uint32_t pm_gte_read_ctrl(CPUState *cpu, uint32_t n) {
  return PM_SLOT(PSX_SLOT_GTE_READ_CTRL, uint32_t(*)(CPUState *, uint32_t))(cpu, n);
}
PSX_HOT void pm_gte_write_data(CPUState *cpu, uint32_t n, uint32_t value) {
  PM_SLOT(PSX_SLOT_GTE_WRITE_DATA, void (*)(CPUState *, uint32_t, uint32_t))(cpu, n, value);
}
PSX_HOT void pm_gte_write_ctrl(CPUState *cpu, uint32_t n, uint32_t value) {
  PM_SLOT(PSX_SLOT_GTE_WRITE_CTRL, void (*)(CPUState *, uint32_t, uint32_t))(cpu, n, value);
}
PSX_HOT void pm_gte_store_precision(uint32_t address, uint32_t reg) {
  PM_SLOT(PSX_SLOT_GTE_PRECISION_STORE, void (*)(uint32_t, uint32_t))(address, reg);
}

/* ---- exceptions and transfers ---- */

/* SYSCALL at `at`: 1 when the runtime left pc at the continuation (leave). */
static inline int pm_syscall(CPUState *cpu, uint32_t at, uint32_t code) {
  pm_flush();
  cpu->pc = at;
  if (PM_SLOT(PSX_SLOT_SYSCALL, int (*)(CPUState *, uint32_t))(cpu, code)) return 1;
  cpu->pc = 0;
  return 0;
}

PSX_HOT void pm_rfe(CPUState *cpu) {
  psx_rfe_pop(cpu);
  PM_SLOT(PSX_SLOT_RFE_MARK_ESCAPE, void (*)(void))();
}

static inline void pm_restore_state_escape(void) { PM_SLOT(PSX_SLOT_RESTORE_STATE_ESCAPE, void (*)(void))(); }

/* A branch's or jump's end: the time charged, interrupts checked where it goes on. */
PSX_HOT void pm_branch(CPUState *cpu, uint32_t next) {
  pm_charge();
  PM_SLOT(PSX_SLOT_CI_AT, void (*)(CPUState *, uint32_t))(cpu, next);
}

/* Leaving for `next`. */
PSX_HOT void pm_exit(CPUState *cpu, uint32_t next) {
  pm_branch(cpu, next);
  cpu->pc = next;
}

/* ---- precise geometry: each report only while its function is set ---- */

/* One of slot 43's report functions; a block reads those it calls at its start. */
#define PM_PGXP_FN(kind) (((void *const *)pm_table->slot[PSX_SLOT_PGXP_TABLE])[kind])
#define PM_PGXP_CALL_LOAD(f, word, address, value) ((void (*)(uint32_t, uint32_t, uint32_t))(f))(word, address, value)
#define PM_PGXP_CALL_STORE(f, word, address, value) ((void (*)(uint32_t, uint32_t, uint32_t))(f))(word, address, value)
#define PM_PGXP_CALL_ALU(f, word, result, a, b) \
  ((void (*)(uint32_t, uint32_t, uint32_t, uint32_t))(f))(word, result, a, b)
#define PM_PGXP_CALL_MULDIV(f, word, hi, lo, a, b) \
  ((void (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t))(f))(word, hi, lo, a, b)
#define PM_PGXP_CALL_COP2(f, word, value, address) ((void (*)(uint32_t, uint32_t, uint32_t))(f))(word, value, address)
