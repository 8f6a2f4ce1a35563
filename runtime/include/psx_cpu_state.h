/* The guest processor context and the pure parts of its instruction model: the load
   scoreboard's steps, the multiply and divide results with their latencies, the merges of
   the unaligned loads and stores, RFE's pop of the mode stack. The runtime, the linked
   generated code and native modules share them: a module is compiled against this header
   (by a C or C++ compiler, gcc or tcc) and never against the runtime's own headers.
   Field order and widths of CPUState are an interface between separately compiled code:
   never reorder or resize them. Nothing here names a runtime symbol. */
#pragma once
#include <stdint.h>
#include <string.h>

typedef uint32_t (*PsxReadFn)(uint32_t address);
typedef void (*PsxWriteFn)(uint32_t address, uint32_t value);

typedef struct CPUState {
  uint32_t gpr[32];  /* r0 always 0 */
  uint32_t pc;       /* 0 = enter at the function's entry; else a block to resume / the next address */
  uint32_t hi;
  uint32_t lo;
  uint32_t cop0[32];      /* 12 SR, 13 CAUSE, 14 EPC, 8 BadVaddr */
  uint32_t gte_data[32];  /* canonical read-back form */
  uint32_t gte_ctrl[32];  /* 31 = FLAG */
  PsxReadFn read_word;
  PsxWriteFn write_word;
  PsxReadFn read_half;
  PsxWriteFn write_half;
  PsxReadFn read_byte;
  PsxWriteFn write_byte;
  uint64_t hilo_ready_cycle;
  uint64_t gte_ready_cycle;
  uint8_t load_slack[33];  /* entry 32 = no register */
  uint8_t load_slack_reg;
  uint8_t load_last_reg;
  uint8_t load_pending_reg;
  uint32_t load_pending_latency;
} CPUState;

enum { PSX_COP0_BADVADDR = 8, PSX_COP0_SR = 12, PSX_COP0_CAUSE = 13, PSX_COP0_EPC = 14, PSX_COP0_PRID = 15 };

/* A generated function: one argument, the outcome is cpu->pc. */
typedef void (*PsxGenFn)(CPUState *cpu);
/* An alias body: shared by several entry points; takes the entry address. */
typedef void (*PsxAliasBodyFn)(CPUState *cpu, uint32_t entry);

#if defined(__GNUC__) || defined(__clang__)
#define psx_ctz32(x) ((unsigned)__builtin_ctz(x))
#define psx_clz32(x) ((unsigned)__builtin_clz(x))
/* The per-instruction helpers are inlined whatever the compiler's size estimate says:
   their fast paths are a few instructions and call nothing. */
#define PSX_HOT static inline __attribute__((always_inline))
/* Helpers kept out of line: one copy in each unit that calls them. */
#define PSX_COLD static inline __attribute__((noinline))
#define PSX_LIKELY(x) __builtin_expect(!!(x), 1)
#define PSX_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
/* Compilers without the bit-scan built-ins (tcc): x is never 0 here. */
static inline unsigned psx_ctz32(uint32_t x) {
  unsigned n = 0;
  while (!(x & 1u)) {
    x >>= 1;
    n++;
  }
  return n;
}
static inline unsigned psx_clz32(uint32_t x) {
  unsigned n = 0;
  while (!(x & 0x80000000u)) {
    x <<= 1;
    n++;
  }
  return n;
}
#define PSX_HOT static inline
#define PSX_COLD static inline
#define PSX_LIKELY(x) (x)
#define PSX_UNLIKELY(x) (x)
#endif

/* ---- the load scoreboard ---------------------------------------------------------------
   Every instruction's step: a load's credit absorbs the cycle (psx_cyc_credit_take answers
   1 when there was none, so the cycle is to be charged), then psx_cyc_step_rest: the
   registers the instruction uses lose their credit and a pending load retires. Charging
   the cycle is the caller's: the runtime's batch or a module's own. */

PSX_HOT uint32_t psx_cyc_credit_take(CPUState *cpu) {
  uint8_t *credit = &cpu->load_slack[cpu->load_slack_reg];
  if (*credit) {
    --*credit;
    return 0;
  }
  return 1;
}

/* The registers `mask` names lose their credit (register 0 keeps its own). */
PSX_HOT void psx_cyc_drain(CPUState *cpu, uint32_t mask) {
  uint32_t m;
  for (m = mask & ~1u; m; m &= m - 1) cpu->load_slack[psx_ctz32(m)] = 0;
}

/* The credit a retiring load grants: its latency, at most 255. */
PSX_HOT uint8_t psx_cyc_retire_credit(const CPUState *cpu) {
  const uint32_t latency = cpu->load_pending_latency;
  return latency > 0xFF ? 0xFF : (uint8_t)latency;
}

/* The load `p` (32 = none) retires into the scoreboard with its latency as credit. */
PSX_HOT void psx_cyc_retire(CPUState *cpu, uint32_t p) {
  cpu->load_slack[p] = psx_cyc_retire_credit(cpu);
  cpu->load_last_reg = (uint8_t)p;
  cpu->load_slack_reg |= (uint8_t)(p & 31);
  cpu->load_pending_reg = 32;
}

/* The retire with no load pending (most steps) writes only entry 32 and the last
   register: the other two fields already hold what psx_cyc_retire would write. */
PSX_HOT void psx_cyc_retire_none(CPUState *cpu) {
  cpu->load_slack[32] = psx_cyc_retire_credit(cpu);
  cpu->load_last_reg = 32;
}

/* The step's second half. `mask` has bit r set for every register the instruction uses. */
PSX_HOT void psx_cyc_step_rest(CPUState *cpu, uint32_t mask) {
  uint32_t p;
  psx_cyc_drain(cpu, mask);
  p = cpu->load_pending_reg;
  if (PSX_LIKELY(p == 32)) {
    psx_cyc_retire_none(cpu);
    return;
  }
  psx_cyc_retire(cpu, p);
}

/* ---- multiply and divide ---------------------------------------------------------------
   MULT/MULTU latency by the count of leading zeros of (operand | 0x400): 14 cycles below
   12, 10 below 21, else 7. */
PSX_HOT uint32_t psx_mult_latency_u(uint32_t rs) {
  const uint32_t lz = psx_clz32(rs | 0x400u);
  return lz < 12 ? 14u : lz < 21 ? 10u : 7u;
}

PSX_HOT uint32_t psx_mult_latency_s(uint32_t rs) { return psx_mult_latency_u(rs ^ (uint32_t)((int32_t)rs >> 31)); }

#define PSX_DIV_LATENCY 37u

/* The four multiply/divide results alone, each returning its latency: the caller sets when
   HI/LO are ready. DIV: quotient in LO, remainder in HI, with the R3000's answers for x/0
   and INT_MIN/-1. */
static inline uint32_t psx_div_value(CPUState *cpu, uint32_t rs, uint32_t rt) {
  int32_t n = (int32_t)rs, d = (int32_t)rt;
  if (d == 0) {
    cpu->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
    cpu->hi = rs;
  } else if (rs == 0x80000000u && d == -1) {
    cpu->lo = 0x80000000u;
    cpu->hi = 0;
  } else {
    cpu->lo = (uint32_t)(n / d);
    cpu->hi = (uint32_t)(n % d);
  }
  return PSX_DIV_LATENCY;
}

static inline uint32_t psx_divu_value(CPUState *cpu, uint32_t rs, uint32_t rt) {
  if (rt == 0) {
    cpu->lo = 0xFFFFFFFFu;
    cpu->hi = rs;
  } else {
    cpu->lo = rs / rt;
    cpu->hi = rs % rt;
  }
  return PSX_DIV_LATENCY;
}

static inline uint32_t psx_mult_value(CPUState *cpu, uint32_t rs, uint32_t rt) {
  uint64_t p = (uint64_t)((int64_t)(int32_t)rs * (int64_t)(int32_t)rt);
  cpu->hi = (uint32_t)(p >> 32);
  cpu->lo = (uint32_t)p;
  return psx_mult_latency_s(rs);
}

static inline uint32_t psx_multu_value(CPUState *cpu, uint32_t rs, uint32_t rt) {
  uint64_t p = (uint64_t)rs * rt;
  cpu->hi = (uint32_t)(p >> 32);
  cpu->lo = (uint32_t)p;
  return psx_mult_latency_u(rs);
}

/* ---- unaligned loads and stores (the R3000 is little-endian) ---------------------------- */

static inline uint32_t psx_lwl_merge(uint32_t address, uint32_t word, uint32_t old) {
  switch (address & 3) {
    case 0: return (word << 24) | (old & 0x00FFFFFFu);
    case 1: return (word << 16) | (old & 0x0000FFFFu);
    case 2: return (word << 8) | (old & 0x000000FFu);
    default: return word;
  }
}

static inline uint32_t psx_lwr_merge(uint32_t address, uint32_t word, uint32_t old) {
  switch (address & 3) {
    case 0: return word;
    case 1: return (word >> 8) | (old & 0xFF000000u);
    case 2: return (word >> 16) | (old & 0xFFFF0000u);
    default: return (word >> 24) | (old & 0xFFFFFF00u);
  }
}

static inline uint32_t psx_swl_merge(uint32_t address, uint32_t mem, uint32_t value) {
  switch (address & 3) {
    case 0: return (mem & 0xFFFFFF00u) | (value >> 24);
    case 1: return (mem & 0xFFFF0000u) | (value >> 16);
    case 2: return (mem & 0xFF000000u) | (value >> 8);
    default: return value;
  }
}

static inline uint32_t psx_swr_merge(uint32_t address, uint32_t mem, uint32_t value) {
  switch (address & 3) {
    case 0: return value;
    case 1: return (mem & 0x000000FFu) | (value << 8);
    case 2: return (mem & 0x0000FFFFu) | (value << 16);
    default: return (mem & 0x00FFFFFFu) | (value << 24);
  }
}

/* RFE: pops the mode stack and clears bits 5-4 (the exception layer hears of it apart). */
static inline void psx_rfe_pop(CPUState *cpu) {
  uint32_t sr = cpu->cop0[PSX_COP0_SR];
  cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xFu);
}
