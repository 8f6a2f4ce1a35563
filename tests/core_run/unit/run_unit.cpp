// The run-loop tests' BIOS-shaped unit in the generated form (see run_unit.h): every
// instruction fetches and steps with its register mask, loads go through the timed load,
// stores note their PC, branches flush and check interrupts, every exit runs the exit
// sequence, and SYSCALLs put their own address into pc first.
#include "tests/core_run/unit/run_unit.h"

RunUnitControl g_run_unit;

namespace {

enum : uint32_t {
  at = 1, v0 = 2, a0 = 4, a1 = 5, t0 = 8, t1 = 9, t2 = 10, t3 = 11, t4 = 12, t5 = 13, t6 = 14, t7 = 15,
  s0 = 16, s1 = 17, s2 = 18, s3 = 19, s4 = 20, s5 = 21, s6 = 22, s7 = 23, t9 = 25, k0 = 26, k1 = 27, sp = 29,
  ra = 31
};

constexpr uint32_t M(uint32_t r) { return 1u << r; }

// The tables lie past the kernel window, with room for the fiber tests' 40 TCBs below the
// scenario words; the code below reaches them with 16-bit immediates off 0x80000000.
static_assert((kRunProcessTable & 0x1FFFFFFF) >= kRunKernelEnd && kRunTcb0 + 40 * 0xC0 <= kRunBootTarget);
static_assert(kRunProcessTable >> 15 == 0x10000 && kRunTcb1 >> 15 == 0x10000 && kRunTcb1 == kRunTcb0 + 0xC0);

// One instruction at `pc` using the registers in `mask`.
void op(CPUState *cpu, uint32_t pc, uint32_t mask) {
  psx_icache_fetch(cpu, pc);
  psx_cyc_step(cpu, mask);
}

void lw(CPUState *cpu, uint32_t pc, uint32_t rt, uint32_t base, int16_t offset) {
  psx_icache_fetch(cpu, pc);
  const uint32_t v = psx_cyc_load_word(cpu, cpu->gpr[base] + (uint32_t)offset, rt, M(rt) | M(base));
  if (rt) cpu->gpr[rt] = v;
}

void sw(CPUState *cpu, uint32_t pc, uint32_t rt, uint32_t base, int16_t offset) {
  op(cpu, pc, M(rt) | M(base));
  g_debug_last_store_pc = pc;
  cpu->write_word(cpu->gpr[base] + (uint32_t)offset, cpu->gpr[rt]);
}

// A branch inside the function: flush and check interrupts at where it goes.
void branch_check(CPUState *cpu, uint32_t next) {
  psx_cyc_batch_flush();
  psx_check_interrupts_at(cpu, next);
}

// The entry sequence: the nesting count, the entry mark, and the resume point taken.
uint32_t enter(CPUState *cpu, uint32_t entry) {
  g_psx_cyc_bb_defer++;
  const uint32_t resume = cpu->pc;
  cpu->pc = 0;
  if (!resume) g_psx_last_fn_entry = entry;
  return resume;
}

// SYSCALL at `pc`: true when the function must leave (pc holds the continuation).
bool syscall_leaves(CPUState *cpu, uint32_t pc) {
  op(cpu, pc, 0);
  if (!psx_syscall_at(cpu, pc, 0)) return false;
  psx_fn_epilogue();
  return true;
}

// jr rs / nop: leaves for the address in rs (jr zero ends the dispatch).
void jr_nop(CPUState *cpu, uint32_t pc, uint32_t rs) {
  const uint32_t target = cpu->gpr[rs];
  op(cpu, pc, M(rs));
  op(cpu, pc + 4, 0);
  psx_fn_exit(cpu, target);
}

// jal target / nop: a call, which leaves the function too.
void jal_nop(CPUState *cpu, uint32_t pc, uint32_t target) {
  op(cpu, pc, M(ra)), cpu->gpr[ra] = pc + 8;
  op(cpu, pc + 4, 0);
  psx_fn_exit(cpu, target);
}

// BFC00000: process table at 80004C00, TCB array 80004D00 (0x300 bytes), TCB0 current and
// in use, TCB1 in use with the entry at kRunThread1Entry and its stack, the exception
// vector (lui/addiu k0 to 8000B000), then the scenario at kRunBootTarget; s7 = 0x77 when
// it returns.
void RunUnit_func_1FC00000(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00000;
  const uint32_t resume = cpu->pc;
  cpu->pc = 0;
  uint32_t *r = cpu->gpr;
  if (resume == 0xBFC00068) goto b_BFC00068;
  op(cpu, 0xBFC00000, M(sp)), r[sp] = 0x801F0000;
  op(cpu, 0xBFC00004, M(sp)), r[sp] |= 0xFF00;
  op(cpu, 0xBFC00008, M(t0)), r[t0] = 0x80000000;
  op(cpu, 0xBFC0000C, M(t0) | M(t1)), r[t1] = r[t0] | (kRunProcessTable & 0xFFFF);
  sw(cpu, 0xBFC00010, t1, 0, 0x108);
  op(cpu, 0xBFC00014, M(t0) | M(t2)), r[t2] = r[t0] | (kRunTcb0 & 0xFFFF);
  sw(cpu, 0xBFC00018, t2, 0, 0x110);
  op(cpu, 0xBFC0001C, M(t3)), r[t3] = 0x300;
  sw(cpu, 0xBFC00020, t3, 0, 0x114);
  sw(cpu, 0xBFC00024, t2, t1, 0);
  op(cpu, 0xBFC00028, M(t4)), r[t4] = 0x4000;
  sw(cpu, 0xBFC0002C, t4, t2, 0);
  sw(cpu, 0xBFC00030, t4, t2, 0xC0);
  lw(cpu, 0xBFC00034, t5, t0, 0x7004);
  sw(cpu, 0xBFC00038, t5, t2, 0x148);
  op(cpu, 0xBFC0003C, M(t6)), r[t6] = 0x801E0000;
  sw(cpu, 0xBFC00040, t6, t2, 0x13C);
  op(cpu, 0xBFC00044, M(t7)), r[t7] = 0x3C1A0000;
  op(cpu, 0xBFC00048, M(t7)), r[t7] |= 0x8001;
  sw(cpu, 0xBFC0004C, t7, 0, 0x80);
  op(cpu, 0xBFC00050, M(t7)), r[t7] = 0x275A0000;
  op(cpu, 0xBFC00054, M(t7)), r[t7] |= 0xB000;
  sw(cpu, 0xBFC00058, t7, 0, 0x84);
  lw(cpu, 0xBFC0005C, t9, t0, 0x7000);
  {
    const uint32_t target = r[t9];  // jalr t9
    op(cpu, 0xBFC00060, M(t9) | M(ra)), r[ra] = 0xBFC00068;
    op(cpu, 0xBFC00064, 0);
    psx_fn_exit(cpu, target);
    return;
  }
b_BFC00068:
  op(cpu, 0xBFC00068, M(s7)), r[s7] = 0x77;
  jr_nop(cpu, 0xBFC0006C, 0);
}

// The exception vectors, in RAM at 80000080 and in ROM at BFC00180 (uncached): both
// lui k0,0x8001 / addiu k0,k0,-0x5000 / jr k0 / nop.
void vector_to_handler(CPUState *cpu, uint32_t at) {
  op(cpu, at, M(k0)), cpu->gpr[k0] = 0x80010000;
  op(cpu, at + 4, M(k0)), cpu->gpr[k0] -= 0x5000;
  const uint32_t target = cpu->gpr[k0];
  op(cpu, at + 8, M(k0));
  op(cpu, at + 12, 0);
  psx_fn_exit(cpu, target);
}

void RunUnit_func_00000080(CPUState *cpu) {
  enter(cpu, 0x80000080);
  vector_to_handler(cpu, 0x80000080);
}

void RunUnit_func_1FC00180(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00180;
  cpu->pc = 0;
  vector_to_handler(cpu, 0xBFC00180);
}

// 8000B000: acknowledges every line, sets the flag, counts its runs, keeps EPC; returns to
// EPC (interrupt) or EPC + 4 (system call) with rfe in the delay slot.
void RunUnit_func_0000B000(CPUState *cpu) {
  enter(cpu, 0x8000B000);
  uint32_t *r = cpu->gpr;
  if (g_run_unit.handler_hook) g_run_unit.handler_hook(cpu);
  op(cpu, 0x8000B000, M(k1)), r[k1] = 0x1F800000;
  sw(cpu, 0x8000B004, 0, k1, 0x1070);
  op(cpu, 0x8000B008, M(k1)), r[k1] = 0x80000000;
  op(cpu, 0x8000B00C, M(k0)), r[k0] = 1;
  sw(cpu, 0x8000B010, k0, k1, 0x7100);
  lw(cpu, 0x8000B014, k0, k1, 0x7104);
  op(cpu, 0x8000B018, M(k0)), r[k0] += 1;
  sw(cpu, 0x8000B01C, k0, k1, 0x7104);
  op(cpu, 0x8000B020, M(k0)), r[k0] = cpu->cop0[PSX_COP0_EPC];
  sw(cpu, 0x8000B024, k0, k1, 0x710C);
  op(cpu, 0x8000B028, M(k1)), r[k1] = cpu->cop0[PSX_COP0_CAUSE];
  op(cpu, 0x8000B02C, M(k1)), r[k1] &= 0x7C;
  {
    const bool interrupt = r[k1] == 0;  // beq k1, zero, 8000B03C
    op(cpu, 0x8000B030, M(k1));
    op(cpu, 0x8000B034, 0);
    branch_check(cpu, interrupt ? 0x8000B03C : 0x8000B038);
    if (!interrupt) op(cpu, 0x8000B038, M(k0)), r[k0] += 4;
  }
  const uint32_t target = r[k0];  // jr k0 / rfe
  op(cpu, 0x8000B03C, M(k0));
  op(cpu, 0x8000B040, 0);
  psx_rfe(cpu);
  psx_fn_exit(cpu, target);
}

// 8000A000: the main thread of the thread scenario.
void RunUnit_func_0000A000(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x8000A000);
  uint32_t *r = cpu->gpr;
  if (resume == 0x8000A014) goto b_A014;
  if (resume == 0x8000A02C) goto b_A02C;
  op(cpu, 0x8000A000, M(sp)), r[sp] -= 8;
  sw(cpu, 0x8000A004, ra, sp, 0);
  op(cpu, 0x8000A008, M(a1)), r[a1] = 0x80000000;
  op(cpu, 0x8000A00C, M(ra)), r[ra] = 0x8000A014;  // jal 8000A100
  op(cpu, 0x8000A010, M(a1)), r[a1] |= kRunTcb1 & 0xFFFF;
  psx_fn_exit(cpu, 0x8000A100);
  return;
b_A014:
  op(cpu, 0x8000A014, M(s2) | M(k0)), r[s2] = r[k0];
  op(cpu, 0x8000A018, M(t0)), r[t0] = 0x80000000;
  lw(cpu, 0x8000A01C, s0, t0, 0x7108);
  op(cpu, 0x8000A020, M(a1)), r[a1] = 0x80000000;
  op(cpu, 0x8000A024, M(ra)), r[ra] = 0x8000A02C;  // jal 8000A100
  op(cpu, 0x8000A028, M(a1)), r[a1] |= kRunTcb1 & 0xFFFF;
  psx_fn_exit(cpu, 0x8000A100);
  return;
b_A02C:
  op(cpu, 0x8000A02C, M(t0)), r[t0] = 0x80000000;
  lw(cpu, 0x8000A030, s1, t0, 0x7108);
  lw(cpu, 0x8000A034, ra, sp, 0);
  {
    const uint32_t target = r[ra];  // jr ra / addiu sp, sp, 8
    op(cpu, 0x8000A038, M(ra));
    op(cpu, 0x8000A03C, M(sp)), r[sp] += 8;
    psx_fn_exit(cpu, target);
  }
}

// 8000A100: ChangeThread(a1): addiu a0,zero,3 / syscall / jr ra / nop
void RunUnit_func_0000A100(CPUState *cpu) {
  enter(cpu, 0x8000A100);
  op(cpu, 0x8000A100, M(a0)), cpu->gpr[a0] = 3;
  if (syscall_leaves(cpu, 0x8000A104)) return;
  jr_nop(cpu, 0x8000A108, ra);
}

// 8000A200: thread 1.
void RunUnit_func_0000A200(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x8000A200);
  uint32_t *r = cpu->gpr;
  if (resume == 0x8000A228) goto b_A228;
  op(cpu, 0x8000A200, M(t0)), r[t0] = 0x80000000;
  lw(cpu, 0x8000A204, t1, t0, 0x7108);
  op(cpu, 0x8000A208, M(t1)), r[t1] += 1;
  sw(cpu, 0x8000A20C, t1, t0, 0x7108);
  op(cpu, 0x8000A210, M(t2)), r[t2] = 2;
  {
    const bool done = r[t1] == r[t2];  // beq t1, t2, 8000A230
    op(cpu, 0x8000A214, M(t1) | M(t2));
    op(cpu, 0x8000A218, 0);
    branch_check(cpu, done ? 0x8000A230 : 0x8000A21C);
    if (done) {
      jr_nop(cpu, 0x8000A230, 0);
      return;
    }
  }
  op(cpu, 0x8000A21C, M(t0) | M(a1)), r[a1] = r[t0] | (kRunTcb0 & 0xFFFF);
  jal_nop(cpu, 0x8000A220, 0x8000A100);
  return;
b_A228:
  op(cpu, 0x8000A228, 0);  // j 8000A200
  op(cpu, 0x8000A22C, 0);
  psx_fn_exit(cpu, 0x8000A200);
}

// 8000A300: the host hook, then jr ra.
void RunUnit_func_0000A300(CPUState *cpu) {
  enter(cpu, 0x8000A300);
  if (g_run_unit.hook) g_run_unit.hook(cpu);
  jr_nop(cpu, 0x8000A300, ra);
}

// 8000A400: s5 = 1 / jal 8000A300 / nop / s5 += 0x10 / jr zero / nop
void RunUnit_func_0000A400(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x8000A400);
  uint32_t *r = cpu->gpr;
  if (resume == 0x8000A40C) goto b_A40C;
  op(cpu, 0x8000A400, M(s5)), r[s5] = 1;
  jal_nop(cpu, 0x8000A404, 0x8000A300);
  return;
b_A40C:
  op(cpu, 0x8000A40C, M(s5)), r[s5] += 0x10;
  jr_nop(cpu, 0x8000A410, 0);
}

// 8000A500: s6 = 0x66 / jr zero / nop
void RunUnit_func_0000A500(CPUState *cpu) {
  enter(cpu, 0x8000A500);
  op(cpu, 0x8000A500, M(s6)), cpu->gpr[s6] = 0x66;
  jr_nop(cpu, 0x8000A504, 0);
}

// 8000A600: calls the shell at 80030000 twice, keeping its answers in s0 and s1.
void RunUnit_func_0000A600(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x8000A600);
  uint32_t *r = cpu->gpr;
  if (resume == 0x8000A614) goto b_A614;
  if (resume == 0x8000A620) goto b_A620;
  op(cpu, 0x8000A600, M(sp)), r[sp] -= 8;
  sw(cpu, 0x8000A604, ra, sp, 0);
  op(cpu, 0x8000A608, M(v0)), r[v0] = 0xFFFFFFFF;
  jal_nop(cpu, 0x8000A60C, 0x80030000);
  return;
b_A614:
  op(cpu, 0x8000A614, M(s0) | M(v0)), r[s0] = r[v0];
  jal_nop(cpu, 0x8000A618, 0x80030000);
  return;
b_A620:
  op(cpu, 0x8000A620, M(s1) | M(v0)), r[s1] = r[v0];
  lw(cpu, 0x8000A624, ra, sp, 0);
  {
    const uint32_t target = r[ra];
    op(cpu, 0x8000A628, M(ra));
    op(cpu, 0x8000A62C, M(sp)), r[sp] += 8;
    psx_fn_exit(cpu, target);
  }
}

// 8000A700: s0 = 0x11 / t3 = 0x401 / mtc0 t3, sr / beq zero,zero,8000A714 / nop
// 8000A714: lui t0 / lw s1, marker / sw s0, 0x7110(t0) / sw s1, 0x7114(t0) / jr zero / nop
void RunUnit_func_0000A700(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x8000A700);
  uint32_t *r = cpu->gpr;
  if (resume == 0x8000A714) goto b_A714;
  op(cpu, 0x8000A700, M(s0)), r[s0] = 0x11;
  op(cpu, 0x8000A704, M(t3)), r[t3] = 0x401;
  op(cpu, 0x8000A708, M(t3)), cpu->cop0[PSX_COP0_SR] = r[t3];
  op(cpu, 0x8000A70C, 0);
  op(cpu, 0x8000A710, 0);
  branch_check(cpu, 0x8000A714);
b_A714:
  op(cpu, 0x8000A714, M(t0)), r[t0] = 0x80000000;
  lw(cpu, 0x8000A718, s1, t0, 0x7108);
  sw(cpu, 0x8000A71C, s0, t0, 0x7110);
  sw(cpu, 0x8000A720, s1, t0, 0x7114);
  jr_nop(cpu, 0x8000A724, 0);
}

// 8000A800: lui t0 / lw t1, 0x4C00(t0) / addiu a1, t1, 0xC0 / jal 8000A100 / nop
// 8000A814: j 8000A800 / nop
void RunUnit_func_0000A800(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x8000A800);
  uint32_t *r = cpu->gpr;
  if (resume == 0x8000A814) {
    op(cpu, 0x8000A814, 0);
    op(cpu, 0x8000A818, 0);
    psx_fn_exit(cpu, 0x8000A800);
    return;
  }
  op(cpu, 0x8000A800, M(t0)), r[t0] = 0x80000000;
  lw(cpu, 0x8000A804, t1, t0, kRunProcessTable & 0xFFFF);
  op(cpu, 0x8000A808, M(t1) | M(a1)), r[a1] = r[t1] + 0xC0;
  jal_nop(cpu, 0x8000A80C, 0x8000A100);
}

// 80012000: s0 = 0x11 / beq zero,zero,80012010 / nop / jr ra / nop (in the game's text
// window, so that an interrupt taken at its branch lies in a region a thread switch may wait
// for).
void RunUnit_func_00012000(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x80012000);
  if (resume != 0x80012010) {
    op(cpu, 0x80012000, M(s0)), cpu->gpr[s0] = 0x11;
    op(cpu, 0x80012004, 0);
    op(cpu, 0x80012008, 0);
    branch_check(cpu, 0x80012010);
  }
  jr_nop(cpu, 0x80012010, ra);
}

// 8000C000: lui t0 / lw t1, flag / beq t1,zero,8000C004 / nop / lw s2, runs / jr zero / nop
void RunUnit_func_0000C000(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x8000C000);
  uint32_t *r = cpu->gpr;
  if (resume == 0x8000C004) goto b_C004;
  op(cpu, 0x8000C000, M(t0)), r[t0] = 0x80000000;
b_C004:
  lw(cpu, 0x8000C004, t1, t0, 0x7100);
  {
    const bool spin = r[t1] == 0;
    op(cpu, 0x8000C008, M(t1));
    op(cpu, 0x8000C00C, 0);
    branch_check(cpu, spin ? 0x8000C004 : 0x8000C010);
    if (spin) goto b_C004;
  }
  lw(cpu, 0x8000C010, s2, t0, 0x7104);
  jr_nop(cpu, 0x8000C014, 0);
}

// 8000C100: addiu a0,zero,0x10 / syscall / addiu s6,s6,1 / jr zero / nop
void RunUnit_func_0000C100(CPUState *cpu) {
  const uint32_t resume = enter(cpu, 0x8000C100);
  if (resume == 0x8000C108) goto b_C108;
  op(cpu, 0x8000C100, M(a0)), cpu->gpr[a0] = 0x10;
  if (syscall_leaves(cpu, 0x8000C104)) return;
b_C108:
  op(cpu, 0x8000C108, M(s6)), cpu->gpr[s6] += 1;
  jr_nop(cpu, 0x8000C10C, 0);
}

// 8000C200: addiu s4,s4,1 / jr ra / nop
void RunUnit_func_0000C200(CPUState *cpu) {
  enter(cpu, 0x8000C200);
  op(cpu, 0x8000C200, M(s4)), cpu->gpr[s4] += 1;
  jr_nop(cpu, 0x8000C204, ra);
}

// The shell, run from its RAM copy: addiu s3,s3,1 / jr ra / addiu v0,zero,0x5E11
void RunUnit_func_1FC0A500(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC0A500;
  cpu->pc = 0;
  op(cpu, 0x80030000, M(s3)), cpu->gpr[s3] += 1;
  const uint32_t target = cpu->gpr[ra];
  op(cpu, 0x80030004, M(ra));
  op(cpu, 0x80030008, M(v0)), cpu->gpr[v0] = 0x5E11;
  psx_fn_exit(cpu, target);
}

const PsxBiosDispatchEntry RunUnit_dispatch_table[] = {
    {0x00000080, 0, RunUnit_func_00000080},
    {0x0000A000, 0, RunUnit_func_0000A000},
    {0x0000A014, 0x8000A014, RunUnit_func_0000A000},
    {0x0000A02C, 0x8000A02C, RunUnit_func_0000A000},
    {0x0000A100, 0, RunUnit_func_0000A100},
    {0x0000A200, 0, RunUnit_func_0000A200},
    {0x0000A228, 0x8000A228, RunUnit_func_0000A200},
    {0x0000A300, 0, RunUnit_func_0000A300},
    {0x0000A400, 0, RunUnit_func_0000A400},
    {0x0000A40C, 0x8000A40C, RunUnit_func_0000A400},
    {0x0000A500, 0, RunUnit_func_0000A500},
    {0x0000A600, 0, RunUnit_func_0000A600},
    {0x0000A614, 0x8000A614, RunUnit_func_0000A600},
    {0x0000A620, 0x8000A620, RunUnit_func_0000A600},
    {0x0000A700, 0, RunUnit_func_0000A700},
    {0x0000A714, 0x8000A714, RunUnit_func_0000A700},
    {0x0000A800, 0, RunUnit_func_0000A800},
    {0x0000A814, 0x8000A814, RunUnit_func_0000A800},
    {0x0000B000, 0, RunUnit_func_0000B000},
    {0x0000C000, 0, RunUnit_func_0000C000},
    {0x0000C004, 0x8000C004, RunUnit_func_0000C000},
    {0x0000C100, 0, RunUnit_func_0000C100},
    {0x0000C108, 0x8000C108, RunUnit_func_0000C100},
    {0x0000C200, 0, RunUnit_func_0000C200},
    {0x00012000, 0, RunUnit_func_00012000},
    {0x00012010, 0x80012010, RunUnit_func_00012000},
    {0x1FC00000, 0, RunUnit_func_1FC00000},
    {0x1FC00068, 0xBFC00068, RunUnit_func_1FC00000},
    {0x1FC00180, 0, RunUnit_func_1FC00180},
    {0x1FC0A500, 0, RunUnit_func_1FC0A500},
};
constexpr uint32_t kTableCount = sizeof RunUnit_dispatch_table / sizeof RunUnit_dispatch_table[0];

void RunUnit_psx_dispatch(CPUState *cpu, uint32_t pc) {
  psx_dispatch_impl(RunUnit_dispatch_table, kTableCount, cpu, pc, 0);
}

void RunUnit_psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc) {
  psx_dispatch_impl(RunUnit_dispatch_table, kTableCount, cpu, pc, return_pc);
}

const PsxBiosImage RunUnit_image = {0x500,
                                    kRunKernelEnd,
                                    0x1E4D4,
                                    kRunShellEntry & 0x1FFFFFFF,
                                    kRunDeliverEventRet,
                                    0x80000,
                                    0x5EED1234,
                                    0,
                                    "3333333333333333333333333333333333333333333333333333333333333333",
                                    "RUNUNIT",
                                    0};

}  // namespace

PsxBiosBackend RunUnit_psx_bios_backend = {&RunUnit_image, RunUnit_psx_dispatch, RunUnit_psx_dispatch_call,
                                           nullptr,        0,                    nullptr,
                                           0};
