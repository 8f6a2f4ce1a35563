// Guest traps: SYSCALL (critical sections and ChangeThread served here, every other
// system call raised as a guest exception), the exceptions an instruction raises itself
// (a GTE instruction SR forbids among them), BREAK, arithmetic overflow and misaligned
// accesses (fatal), and control transfers to addresses without code (exception
// completion at the sentinel, jump-stub recovery, fail-fast). Owns the crash file, the
// call-bail ledger and the return-address tripwire.
#include "runtime/core/traps.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/core/dispatch.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/ls_lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/scheduler.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/fatal.h"
#include "runtime/support/psx_switch.h"
#include "runtime/platform/plat_files.h"
#include "runtime/support/psx_switch.h"

// The installed hook records, read on hot paths: the references are fetched once.
static const PsxDebugHooks &s_debug_hooks = psx_hooks_debug();

static uint64_t s_sentinel_reach_traps = 0;  // the exception sentinel reached outside a handler
void traps_count_sentinel_reach() { s_sentinel_reach_traps++; }
uint64_t traps_sentinel_reaches() { return s_sentinel_reach_traps; }

enum : uint32_t { kSrIEc = 0x1, kSrIM2 = 0x400, kSrBev = 1u << 22 };

// ---- fatal stops ------------------------------------------------------------------------

void traps_crash(const char *message) {
  {
    std::string err;
    plat_write_file_atomic("psx_crash.txt", std::string(message) + "\n", &err);
  }
  psx_fatal_halt(message);
}

// Kept for the fatal reason, which points into it until the process ends.
static char *s_crash_text = nullptr;

void traps_crashf(const char *fmt, ...) {
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  const size_t size = n > 0 ? (size_t)n + 1 : 1;
  s_crash_text = (char *)std::malloc(size);
  if (!s_crash_text) psx_fatal_halt(fmt);
  std::vsnprintf(s_crash_text, size, fmt, again);
  va_end(again);
  traps_crash(s_crash_text);
}

void psx_break(CPUState *cpu, uint32_t code, uint32_t pc) {
  (void)cpu;
  char message[128];
  std::snprintf(message, sizeof message, "BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFF);
  traps_crash(message);
}

void psx_arith_overflow(CPUState *cpu) {
  char message[128];
  std::snprintf(message, sizeof message, "OVERFLOW @ PC=0x%08X", cpu->pc);
  traps_crash(message);
}

// The eleven words and the mask of a game's callback table, reported for diagnosis.
enum : uint32_t { kCallbackTable = 0x800DFEE0, kCallbackMask = 0x800DFF0C };

void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc) {
  static int hits = 0;
  char text[1024];
  const uint32_t *r = cpu->gpr;
  int n = std::snprintf(text, sizeof text,
                        "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                        "  Callback table at 0x%08X:",
                        address, pc, r[31], r[2], r[4], r[25], ++hits, kCallbackTable);
  for (uint32_t i = 0; i <= 10; i++)
    n += std::snprintf(text + n, sizeof text - n, " [%u]=0x%08X", i, cpu->read_word(kCallbackTable + 4 * i));
  std::snprintf(text + n, sizeof text - n, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                cpu->read_word(kCallbackMask), r[16], r[17], r[18]);
  traps_crash(text);
}

// ---- exceptions an instruction raises -----------------------------------------------------

void traps_raise_exception(CPUState *cpu, uint32_t epc, uint32_t code, uint32_t coprocessor) {
  uint32_t *c0 = cpu->cop0;
  c0[PSX_COP0_CAUSE] = (c0[PSX_COP0_CAUSE] & 0x4FFFFF83u) | (code << 2) | (coprocessor << 28);
  const uint32_t sr = c0[PSX_COP0_SR];
  c0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0xFu) << 2);
  c0[PSX_COP0_EPC] = epc;
  cpu->pc = (sr & kSrBev) ? 0xBFC00180u : 0x80000080u;
}

void traps_gte_unusable(CPUState *cpu, uint32_t pc) { traps_raise_exception(cpu, pc, PSX_EXC_CPU, 2); }

// ---- SYSCALL ------------------------------------------------------------------------------

static uint32_t pop_mode_stack_low(uint32_t sr) { return (sr & ~0xFu) | ((sr >> 2) & 0xF); }

// As an RFE would: back to EPC.
static int epc_return(CPUState *cpu) {
  cpu->cop0[PSX_COP0_SR] = pop_mode_stack_low(cpu->cop0[PSX_COP0_SR]);
  cpu->pc = cpu->cop0[PSX_COP0_EPC];
  return 1;
}

// The running thread continues from its TCB; inside a handler the handler ends here.
static int resume_current_thread(CPUState *cpu) {
  const uint32_t tcb = psx_sched_current_tcb(cpu);
  if (!tcb) return epc_return(cpu);
  for (uint32_t r = 1; r < 32; r++) cpu->gpr[r] = cpu->read_word(tcb + PSX_TCB_GPR + 4 * r);
  cpu->hi = cpu->read_word(tcb + PSX_TCB_HI);
  cpu->lo = cpu->read_word(tcb + PSX_TCB_LO);
  const uint32_t sr = cpu->read_word(tcb + PSX_TCB_SR);
  cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr >> 2) & 0xF);
  cpu->pc = cpu->read_word(tcb + PSX_TCB_PC);
  if (psx_get_in_exception()) {
    psx_exception_escape_thread_resume();
    psx_exception_longjmp();
  }
  return 1;
}

static int change_thread(CPUState *cpu, uint32_t new_tcb) {
  if (!psx_get_in_exception()) {
    const int r = psx_scheduler_change_thread(cpu, new_tcb);
    return r == PSX_CHANGE_THREAD_INVALID ? resume_current_thread(cpu) : r;
  }
  return cpu->read_word(0x108) ? resume_current_thread(cpu) : epc_return(cpu);
}

int psx_syscall(CPUState *cpu, uint32_t code) {
  (void)code;
  ls_note_exception_entry();  // a system call is an exception even when served here
  uint32_t *const cop0 = cpu->cop0;
  const uint32_t function = cpu->gpr[4];
  switch (function) {
    case 1:  // EnterCriticalSection
      cpu->gpr[2] = cop0[PSX_COP0_SR] & kSrIEc;
      cop0[PSX_COP0_SR] &= ~kSrIEc;
      psx_scheduler_set_pc0_reason(3);
      cpu->pc = 0;
      return 0;
    case 2:  // ExitCriticalSection
      cop0[PSX_COP0_SR] |= kSrIEc | kSrIM2;
      psx_scheduler_set_pc0_reason(3);
      cpu->pc = 0;
      return 0;
    case 3:  // ChangeThread(a1)
      return change_thread(cpu, cpu->gpr[5]);
    default: break;
  }
  // Every other system call is the guest's: a SYSCALL exception at pc (the caller put
  // the SYSCALL's own address there).
  if (cpu->read_word(0x80000080) == 0) traps_crashf("SYSCALL %u with no handler @ PC=0x%08X", function, cpu->pc);
  const uint32_t sr = cop0[PSX_COP0_SR];
  cop0[PSX_COP0_EPC] = cpu->pc;
  cop0[PSX_COP0_CAUSE] = (cop0[PSX_COP0_CAUSE] & ~0x7Cu) | (8u << 2);
  cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr & 0xF) << 2);
  psx_dispatch(cpu, (sr & kSrBev) ? 0xBFC00180 : 0x80000080);
  return 1;
}

// ---- unknown dispatch ---------------------------------------------------------------------

static int s_fail_fast = 1;  // "PSX_FAIL_FAST_UNKNOWN_DISPATCH"

void traps_read_switches() { s_fail_fast = psx_switch_on(PSX_SW_FAIL_FAST_UNKNOWN_DISPATCH); }

static uint32_t rs_of(uint32_t w) { return (w >> 21) & 31; }
static uint32_t rt_of(uint32_t w) { return (w >> 16) & 31; }
static uint32_t rd_of(uint32_t w) { return (w >> 11) & 31; }
static uint32_t simm(uint32_t w) { return (uint32_t)(int32_t)(int16_t)(w & 0xFFFF); }
static bool is_jr(uint32_t w, uint32_t r) { return (w & 0xFC1FFFFF) == 8 && rs_of(w) == r; }

static void set_gpr(CPUState *cpu, uint32_t r, uint32_t v) {
  if (r) cpu->gpr[r] = v;
}

// The jump stubs the code generator could not follow: where they lead, read from the
// code at `a`. False when the code is no such stub.
static bool recover_jump_stub(CPUState *cpu, uint32_t a) {
  const uint32_t w0 = cpu->read_word(a), w1 = cpu->read_word(a + 4), w2 = cpu->read_word(a + 8);
  switch (w0 >> 26) {
    case 0:  // jr rs
      if ((w0 & 0x3F) != 8) return false;
      cpu->pc = cpu->gpr[rs_of(w0)];
      return true;
    case 2:  // j target
      cpu->pc = (a & 0xF0000000u) | ((w0 & 0x3FFFFFF) << 2);
      return true;
    case 9:  // li rt, imm / jr rt [/ li in the delay slot]
      if (rs_of(w0) != 0 || !is_jr(w1, rt_of(w0))) return false;
      cpu->pc = simm(w0);
      if ((w2 & 0xFFE00000) == 0x24000000) set_gpr(cpu, rt_of(w2), simm(w2));
      return true;
    case 15: {  // lui X, hi / ori or addiu X, X, lo / jr X, or a jump table through X
      const uint32_t x = rt_of(w0), hi = w0 << 16, op1 = w1 >> 26;
      if ((op1 != 13 && op1 != 9) || rs_of(w1) != x || rt_of(w1) != x) return false;
      const uint32_t target = op1 == 13 ? hi | (w1 & 0xFFFF) : hi + simm(w1);
      if (is_jr(w2, x)) {
        cpu->pc = target;
        return true;
      }
      if ((w2 & 0xFC0007FF) != 0x80) return false;  // sll y, z, 2
      const uint32_t y = rd_of(w2), z = rt_of(w2);
      const uint32_t w3 = cpu->read_word(a + 12), w4 = cpu->read_word(a + 16), w5 = cpu->read_word(a + 20);
      if ((w3 & 0xFC0007FE) != 0x20 || rs_of(w3) != x || rt_of(w3) != y || rd_of(w3) != x) return false;
      if ((w4 >> 16) != (0x8C00u | x << 5 | x)) return false;  // lw x, offset(x)
      if (!is_jr(w5, x) && !(w5 == 0 && is_jr(cpu->read_word(a + 24), x))) return false;
      cpu->pc = cpu->read_word(target + 4 * cpu->gpr[z]);
      return true;
    }
    default: return false;
  }
}

// Appends printf-style text while it stays below `limit` bytes.
static void append(std::string &text, size_t limit, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
static void append(std::string &text, size_t limit, const char *fmt, ...) {
  char line[256];
  va_list ap;
  va_start(ap, fmt);
  const int n = std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (n > 0 && text.size() + (size_t)n < limit) text.append(line, (size_t)n);
}

// Where the value occurs as a word in guest RAM (KSEG0 addresses).
static void append_ram_scan(std::string &text, uint32_t value) {
  append(text, 16384, "\n  RAM scan for 0x%08X:\n", value);
  const uint8_t *ram = memory_get_ram_ptr();
  int found = 0;
  for (uint32_t off = 0; off + 4 <= memory_get_ram_bytes() && found < 16 && text.size() < 16320; off += 4) {
    uint32_t w;
    std::memcpy(&w, ram + off, 4);
    if (w != value) continue;
    append(text, 16384, "    RAM[0x%08X] = 0x%08X\n", 0x80000000u | off, w);
    found++;
  }
  if (!found) append(text, 16384, "    (not found in live PSX RAM)\n");
}

[[noreturn]] static void misaligned_dispatch(CPUState *cpu, uint32_t a, uint32_t phys) {
  const uint32_t *r = cpu->gpr, *cop0 = cpu->cop0;
  std::string text;
  append(text, 16384,
         "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
         "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n  $v0:          0x%08X\n",
         a, a & ~3u, phys, cpu->pc, r[31], r[25], r[2]);
  append(text, 16384,
         "  $a0:          0x%08X\n  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
         "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
         r[4], r[5], r[6], r[7], cop0[PSX_COP0_EPC], cop0[PSX_COP0_SR], cop0[PSX_COP0_CAUSE]);
  // No dispatch ring is kept here, so the tail is empty.
  append(text, 16384, "\n  dispatch_tail (last %d of %llu):\n", 0, 0ull);
  append_ram_scan(text, a);
  if ((a & ~3u) != a) append_ram_scan(text, a & ~3u);
  std::fputs(text.c_str(), stderr);
  traps_crashf("%s", text.c_str());
}

void psx_unknown_dispatch(CPUState *cpu, uint32_t address, uint32_t phys) {
  if (address == PSX_EXCEPTION_SENTINEL) {
    if (psx_get_in_exception()) {  // a handler returned to the sentinel EPC
      cpu->pc = 0;
      psx_exception_longjmp();
    }
    s_sentinel_reach_traps++;  // the NOP written there matches no stub: recorded below
  } else if (address == 0) {
    psx_scheduler_set_pc0_reason(4);
    cpu->pc = 0;
    return;
  }
  if (phys == 0xE10) {  // inside the kernel's RAM copy, with no translated entry
    cpu->pc = 0;
    return;
  }
  if (interp_fetch_fault(cpu, address)) return;  // no code answers the fetch there: a bus error
  if (address & 3) misaligned_dispatch(cpu, address, phys);
  if (recover_jump_stub(cpu, address)) return;
  const uint32_t ra = cpu->gpr[31], a0 = cpu->gpr[4], a1 = cpu->gpr[5];
  if (s_debug_hooks.unknown_dispatch_record) s_debug_hooks.unknown_dispatch_record(address, phys, ra, a0, a1);
  if (!s_fail_fast) {
    psx_scheduler_set_pc0_reason(4);
    cpu->pc = 0;
    return;
  }
  if (s_debug_hooks.crash_trace_dump) s_debug_hooks.crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
  traps_crashf("FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X \xE2\x80\x94 see "
              "psx_last_run_report.json\n(varniler discovery gap: if addr is BIOS ROM, seed it \xE2\x80\x94 "
              "varniler/seeds/ \xE2\x80\x94 and regen; PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
              address, phys, ra, a0, a1);
}

// ---- bail ledger and return-address tripwire ----------------------------------------------

struct BailSlot {
  uint32_t site_ra, wild_pc, site_sp, guest_sp;
  uint64_t count;
  uint32_t host_frame;
  uint8_t used;
};
static BailSlot s_bail_ledger[1024];
static uint32_t s_bail_unique = 0;
static PsxBailFirst s_bail_first = {};
static PsxRaTripwire s_ra_tripwire = {};

static uint32_t host_frame() { return (uint32_t)(uintptr_t)__builtin_frame_address(0); }

void traps_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
  const uint32_t frame = host_frame();
  if (!s_bail_first.latched)
    s_bail_first = {1, site_ra, wild_pc, site_sp, guest_sp, frame, (uint8_t)psx_get_in_exception()};
  const uint32_t home = (site_ra * 433u ^ wild_pc * 567u) & 0x3FF;
  for (uint32_t i = 0; i < 16; i++) {
    BailSlot &s = s_bail_ledger[(home + i) & 0x3FF];
    if (s.used && s.site_ra == site_ra && s.wild_pc == wild_pc) {
      s.count++;
      return;
    }
    if (!s.used) {
      s = {site_ra, wild_pc, site_sp, guest_sp, 1, frame, 1};
      s_bail_unique++;
      return;
    }
  }
  s_bail_ledger[home].count++;
}

void psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique) {
  const BailSlot *top = nullptr;
  for (const BailSlot &s : s_bail_ledger)
    if (s.used && (!top || s.count > top->count)) top = &s;
  const BailSlot none = {};
  if (!top) top = &none;
  if (site_ra) *site_ra = top->site_ra;
  if (wild_pc) *wild_pc = top->wild_pc;
  if (site_sp) *site_sp = top->site_sp;
  if (guest_sp) *guest_sp = top->guest_sp;
  if (count) *count = top->count;
  if (unique) *unique = s_bail_unique;
}

const PsxBailFirst *traps_bail_first() { return &s_bail_first; }

void traps_ra_tripwire(CPUState *cpu, uint32_t previous_ra, uint32_t pc, uint32_t site) {
  if (s_ra_tripwire.latched || cpu->gpr[31] != 1 || previous_ra == 1) return;
  s_ra_tripwire = {1, site, pc, previous_ra, host_frame(), (uint8_t)psx_get_in_exception(), cpu->gpr[29]};
}

const PsxRaTripwire *traps_ra_tripwire_latch() { return &s_ra_tripwire; }

uint32_t traps_parity_rw(CPUState *cpu, uint32_t address) { return cpu->read_word(address); }
