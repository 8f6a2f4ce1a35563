// The delivery tests' BIOS-shaped unit in the generated form (see irq_unit.h).
#include "tests/core_time/irq_unit.h"

#include "runtime/core/interrupts.h"

// Acts as guest code for interrupt delivery: a block that checks interrupts at its branch, a
// second block that jumps into its tail, one handler body behind three entry addresses, and a bare
// return stub. The dispatch table maps an address to a function, which steps guest time per
// instruction and names its successor through psx_fn_exit. The handlers read their switches from
// g_handler and record there what they saw on entry.
HandlerControl g_handler;
int g_resumed_runs = 0;

// 80006000 addiu s0,zero,0x11 / addiu v0,zero,0x22 / addiu a0,zero,0x33
//          beq zero,zero,80006010 / nop
// 80006010 addiu s1,s0,1 / jr ra / nop
static void IrqUnit_func_00006000(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x00006000;
  // A nonzero pc is a resume point and is cleared once taken; only 0x80006010 skips the first
  // half.
  if (cpu->pc) {
    uint32_t resume = cpu->pc;
    cpu->pc = 0;
    if (resume == 0x80006010) goto b_80006010;
  }
  psx_icache_fetch(cpu, 0x80006000);
  psx_cyc_step(cpu, 0x00010000);
  cpu->gpr[16] = 0x11;
  psx_cyc_step(cpu, 0x00000004);
  cpu->gpr[2] = 0x22;
  psx_cyc_step(cpu, 0x00000010);
  cpu->gpr[4] = 0x33;
  psx_cyc_step(cpu, 0x00000001);  // beq zero, zero
  psx_cyc_step(cpu, 0);           // nop
  psx_cyc_batch_flush();
  // The registers are already written and the batch flushed when the check runs. The handler
  // overwrites the same three registers, so s1 shows whether s0 was restored: 0x11 gives 0x12, a
  // leaked 0x5A gives 0x5B.
  psx_check_interrupts_at(cpu, 0x80006010);
  goto b_80006010;
b_80006010:
  psx_icache_fetch(cpu, 0x80006010);
  // Counts arrivals by fall-through, by resume and by the jump from 80006100 alike.
  g_resumed_runs++;
  psx_cyc_step(cpu, 0x00030000);
  cpu->gpr[17] = cpu->gpr[16] + 1;
  {
    uint32_t target = cpu->gpr[31];  // jr ra
    psx_cyc_step(cpu, 0x80000000);
    psx_cyc_step(cpu, 0);
    psx_fn_exit(cpu, target);
  }
}

// 80006100 addiu s0,zero,0x11 / addiu v0,zero,0x22 / j 80006010 / addiu a0,zero,0x33
static void IrqUnit_func_00006100(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x00006100;
  cpu->pc = 0;
  psx_icache_fetch(cpu, 0x80006100);
  psx_cyc_step(cpu, 0x00010000);
  cpu->gpr[16] = 0x11;
  psx_cyc_step(cpu, 0x00000004);
  cpu->gpr[2] = 0x22;
  psx_cyc_step(cpu, 0);  // j
  // The delay slot runs before the jump takes effect, so a0 is set before the exit.
  psx_cyc_step(cpu, 0x00000010);
  cpu->gpr[4] = 0x33;
  psx_fn_exit(cpu, 0x80006010);
}

// The handler: mfc0 k1,epc / addiu s0,zero,0x5A / addiu v0,zero,0x5B / addiu a0,zero,0x5C
// [lui at,0x1F80 / addiu t0,zero,~ack / sw t0,0x1070(at)] / jr k1 / rfe
static void handler_body(CPUState *cpu, uint32_t entry) {
  g_psx_cyc_bb_defer++;
  // Drops the segment bits: 0xBFC00180 becomes 0x1FC00180, the form of the table's keys.
  g_psx_last_fn_entry = entry & 0x1FFFFFFF;
  cpu->pc = 0;
  HandlerControl &h = g_handler;
  h.runs++;
  // active falls again only after the hook, so a handler entered from within the hook raises
  // max_active to 2.
  if (++h.active > h.max_active) h.max_active = h.active;
  h.entry = entry;
  h.k0 = cpu->gpr[26];
  h.sr = cpu->cop0[PSX_COP0_SR];
  h.epc = cpu->cop0[PSX_COP0_EPC];
  h.in_exception = (uint32_t)psx_get_in_exception();
  psx_cyc_step(cpu, 0x08000000);
  // The return below uses this copy in k1, not EPC itself, so a hook that changes gpr[27]
  // redirects it.
  cpu->gpr[27] = cpu->cop0[PSX_COP0_EPC];
  psx_cyc_step(cpu, 0x00010000);
  cpu->gpr[16] = 0x5A;
  psx_cyc_step(cpu, 0x00000004);
  cpu->gpr[2] = 0x5B;
  psx_cyc_step(cpu, 0x00000010);
  cpu->gpr[4] = 0x5C;
  if (h.ack) {
    psx_cyc_step(cpu, 0x00000002);
    cpu->gpr[1] = 0x1F800000;
    psx_cyc_step(cpu, 0x00000100);
    // Writing 0 to a bit of the interrupt status register acknowledges it and 1 leaves it alone:
    // ack = 1 stores 0xFFFFFFFE, clearing bit 0 only.
    cpu->gpr[8] = ~h.ack;
    psx_cyc_step(cpu, 0x00000102);
    g_debug_last_store_pc = entry + 0x1C;
    cpu->write_word(cpu->gpr[1] + 0x1070, cpu->gpr[8]);
  }
  if (h.hook) h.hook(cpu);
  h.active--;
  uint32_t target = cpu->gpr[27];  // jr k1
  psx_cyc_step(cpu, 0x08000000);
  psx_cyc_step(cpu, 0);  // rfe in the delay slot
  // Without rfe, SR's interrupt-enable and mode bits are not popped before the jump.
  if (h.rfe) psx_rfe(cpu);
  psx_fn_exit(cpu, target);
}

static void IrqUnit_func_1FC00180(CPUState *cpu) { handler_body(cpu, 0xBFC00180); }
static void IrqUnit_func_0000EDCC(CPUState *cpu) { handler_body(cpu, 0x8000EDCC); }
static void IrqUnit_func_00000080(CPUState *cpu) { handler_body(cpu, 0x80000080); }

// 8000EF00 jr k1 / rfe
static void IrqUnit_func_0000EF00(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x0000EF00;
  cpu->pc = 0;
  // k1 must already hold the return address, as handler_body leaves it.
  uint32_t target = cpu->gpr[27];
  psx_icache_fetch(cpu, 0x8000EF00);
  psx_cyc_step(cpu, 0x08000000);
  psx_cyc_step(cpu, 0);
  psx_rfe(cpu);
  psx_fn_exit(cpu, target);
}

// A nonzero second field marks a resume row and equals the pc value its function tests for.
static const PsxBiosDispatchEntry IrqUnit_dispatch_table[] = {
    {0x00000080, 0, IrqUnit_func_00000080},
    {0x00006000, 0, IrqUnit_func_00006000},
    {0x00006010, 0x80006010, IrqUnit_func_00006000},
    {0x00006100, 0, IrqUnit_func_00006100},
    {0x0000EDCC, 0, IrqUnit_func_0000EDCC},
    {0x0000EF00, 0, IrqUnit_func_0000EF00},
    {0x1FC00180, 0, IrqUnit_func_1FC00180},
};

static void IrqUnit_psx_dispatch(CPUState *cpu, uint32_t pc) {
  psx_dispatch_impl(IrqUnit_dispatch_table, sizeof IrqUnit_dispatch_table / sizeof IrqUnit_dispatch_table[0], cpu,
                    pc, 0);
}

static void IrqUnit_psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc) {
  psx_dispatch_impl(IrqUnit_dispatch_table, sizeof IrqUnit_dispatch_table / sizeof IrqUnit_dispatch_table[0], cpu,
                    pc, return_pc);
}

static const PsxBiosImage IrqUnit_image = {
    0x500, 0x4BA0, 0x1E4D4, 0, 0, 0x80000, 0x1A2B3C4D, 0,
    "2222222222222222222222222222222222222222222222222222222222222222", "IRQUNIT", 0};

PsxBiosBackend IrqUnit_psx_bios_backend = {&IrqUnit_image, IrqUnit_psx_dispatch, IrqUnit_psx_dispatch_call,
                                           nullptr,        0,                    nullptr,
                                           0};
