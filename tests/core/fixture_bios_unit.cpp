// A BIOS-shaped unit written by hand in the generated form: ROM functions (uncached,
// run at KSEG1 addresses), kernel functions run from their RAM copy, a shell function
// run from its RAM copy at 0x80030000 + offset, continuation entries, an
// untranslated-address stub, the sorted dispatch table, the image descriptor and the
// backend record, and the thin dispatch forwarders.
//
// ROM   BFC00000 lui t0,0x8001 / jal BFC00100 / addiu t0,t0,0x10
//       BFC0000C addiu s0,s0,1 / lui t2,0x8000 / ori t2,t2,0x540 / jr t2 / nop
//       BFC00100 addiu v0,zero,7 / jr ra / nop
//       BFC00200 lui sp,0x1F80 / ori sp,sp,0x3F0 / jr ra / nop
//       BFC00300 addiu sp,sp,-16 / jr ra / nop
//       BFC00400 addiu sp,sp,16 / addiu s4,s4,1 / jr ra / nop
//       BFC00500 addiu sp,sp,-16 / jr zero / nop
//       BFC00700 (referred to, not translated)
// RAM   000000C0 addiu s4,s4,0x100 / jr ra / nop
// kernel 00000540 addiu s1,s1,1 / jal 00030100 / nop
//        0000054C addiu s1,s1,0x10 / jr zero / nop          (ROM copy at BFC1E514)
//        000005C4 addiu s2,s2,1 / jr ra / nop
// shell 80030100 addiu s3,s3,1 / jr ra / nop                 (ROM copy at BFC0A600)
#include "tests/core/core_fixture.h"

#include "runtime/core/memory.h"

// Uncached ROM code fetches before every instruction.
#define ROM_STEP(addr, mask) (psx_icache_fetch(cpu, addr), psx_cyc_step(cpu, mask))

static void TestBIOS_func_1FC00000(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00000;
  if (cpu->pc) {
    uint32_t resume = cpu->pc;
    cpu->pc = 0;
    if (resume == 0xBFC0000C) goto b_BFC0000C;
  }
  ROM_STEP(0xBFC00000, 0x00000100);  // lui t0, 0x8001
  cpu->gpr[8] = 0x80010000;
  ROM_STEP(0xBFC00004, 0x80000000);  // jal 0xBFC00100
  cpu->gpr[31] = 0xBFC0000C;
  ROM_STEP(0xBFC00008, 0x00000100);  // addiu t0, t0, 0x10
  cpu->gpr[8] += 0x10;
  psx_fn_exit(cpu, 0xBFC00100);
  return;
b_BFC0000C:
  ROM_STEP(0xBFC0000C, 0x00010000);  // addiu s0, s0, 1
  cpu->gpr[16] += 1;
  ROM_STEP(0xBFC00010, 0x00000400);  // lui t2, 0x8000
  cpu->gpr[10] = 0x80000000;
  ROM_STEP(0xBFC00014, 0x00000400);  // ori t2, t2, 0x540
  cpu->gpr[10] |= 0x540;
  {
    uint32_t target = cpu->gpr[10];  // jr t2
    ROM_STEP(0xBFC00018, 0x00000400);
    ROM_STEP(0xBFC0001C, 0);  // nop
    psx_fn_exit(cpu, target);
  }
}

static void TestBIOS_func_1FC00000_cont_BFC0000C(CPUState *cpu) {
  cpu->pc = 0xBFC0000C;
  TestBIOS_func_1FC00000(cpu);
}

// The leaf ROM functions share one shape: one or two instructions, then jr ra / jr zero.
static void TestBIOS_func_1FC00100(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00100;
  cpu->pc = 0;
  ROM_STEP(0xBFC00100, 0x00000004);  // addiu v0, zero, 7
  cpu->gpr[2] = 7;
  uint32_t target = cpu->gpr[31];  // jr ra
  ROM_STEP(0xBFC00104, 0x80000000);
  ROM_STEP(0xBFC00108, 0);
  psx_fn_exit(cpu, target);
}

static void TestBIOS_func_1FC00200(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00200;
  cpu->pc = 0;
  ROM_STEP(0xBFC00200, 0x20000000);  // lui sp, 0x1F80
  cpu->gpr[29] = 0x1F800000;
  ROM_STEP(0xBFC00204, 0x20000000);  // ori sp, sp, 0x3F0
  cpu->gpr[29] |= 0x3F0;
  uint32_t target = cpu->gpr[31];  // jr ra
  ROM_STEP(0xBFC00208, 0x80000000);
  ROM_STEP(0xBFC0020C, 0);
  psx_fn_exit(cpu, target);
}

static void TestBIOS_func_1FC00300(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00300;
  cpu->pc = 0;
  ROM_STEP(0xBFC00300, 0x20000000);  // addiu sp, sp, -16
  cpu->gpr[29] -= 16;
  uint32_t target = cpu->gpr[31];  // jr ra
  ROM_STEP(0xBFC00304, 0x80000000);
  ROM_STEP(0xBFC00308, 0);
  psx_fn_exit(cpu, target);
}

static void TestBIOS_func_1FC00400(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00400;
  cpu->pc = 0;
  ROM_STEP(0xBFC00400, 0x20000000);  // addiu sp, sp, 16
  cpu->gpr[29] += 16;
  ROM_STEP(0xBFC00404, 0x00100000);  // addiu s4, s4, 1
  cpu->gpr[20] += 1;
  uint32_t target = cpu->gpr[31];  // jr ra
  ROM_STEP(0xBFC00408, 0x80000000);
  ROM_STEP(0xBFC0040C, 0);
  psx_fn_exit(cpu, target);
}

static void TestBIOS_func_1FC00500(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC00500;
  cpu->pc = 0;
  ROM_STEP(0xBFC00500, 0x20000000);  // addiu sp, sp, -16
  cpu->gpr[29] -= 16;
  ROM_STEP(0xBFC00504, 0x00000001);  // jr zero
  ROM_STEP(0xBFC00508, 0);
  psx_fn_exit(cpu, 0);
}

static void TestBIOS_func_1FC00700(CPUState *cpu) { psx_unknown_dispatch(cpu, 0x1FC00700, 0x1FC00700); }

static void TestBIOS_func_000000C0(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0xC0;
  cpu->pc = 0;
  psx_icache_fetch(cpu, 0xC0);
  psx_cyc_step(cpu, 0x00100000);  // addiu s4, s4, 0x100
  cpu->gpr[20] += 0x100;
  uint32_t target = cpu->gpr[31];  // jr ra
  psx_cyc_step(cpu, 0x80000000);
  psx_cyc_step(cpu, 0);
  psx_fn_exit(cpu, target);
}

// Kernel code passes the physical RAM addresses it runs at; its resume points are
// selected by the ROM address of their bytes.
static void TestBIOS_func_00000540(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x540;
  if (cpu->pc) {
    uint32_t resume = cpu->pc;
    cpu->pc = 0;
    if (resume == 0xBFC1E520) goto b_BFC1E520;
  }
  psx_icache_fetch(cpu, 0x540);
  psx_cyc_step(cpu, 0x00020000);  // addiu s1, s1, 1
  cpu->gpr[17] += 1;
  psx_cyc_step(cpu, 0x80000000);  // jal 0x00030100
  cpu->gpr[31] = 0x54C;
  psx_cyc_step(cpu, 0);  // nop
  psx_fn_exit(cpu, 0x00030100);
  return;
b_BFC1E520:
  psx_icache_fetch(cpu, 0x54C);
  psx_cyc_step(cpu, 0x00020000);  // addiu s1, s1, 0x10
  cpu->gpr[17] += 0x10;
  psx_icache_fetch(cpu, 0x550);
  psx_cyc_step(cpu, 0x00000001);  // jr zero
  psx_cyc_step(cpu, 0);           // nop
  psx_fn_exit(cpu, 0);
}

static void TestBIOS_func_00000540_cont_BFC1E520(CPUState *cpu) {
  cpu->pc = 0xBFC1E520;
  TestBIOS_func_00000540(cpu);
}

static void TestBIOS_func_000005C4(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x5C4;
  cpu->pc = 0;
  psx_icache_fetch(cpu, 0x5C4);
  psx_cyc_step(cpu, 0x00040000);  // addiu s2, s2, 1
  cpu->gpr[18] += 1;
  uint32_t target = cpu->gpr[31];  // jr ra
  psx_cyc_step(cpu, 0x80000000);
  psx_cyc_step(cpu, 0);
  psx_fn_exit(cpu, target);
}

// The shell passes the KSEG0 addresses of its RAM copy.
static void TestBIOS_func_1FC0A600(CPUState *cpu) {
  g_psx_cyc_bb_defer++;
  g_psx_last_fn_entry = 0x1FC0A600;
  cpu->pc = 0;
  psx_icache_fetch(cpu, 0x80030100);
  psx_cyc_step(cpu, 0x00080000);  // addiu s3, s3, 1
  cpu->gpr[19] += 1;
  uint32_t target = cpu->gpr[31];  // jr ra
  psx_cyc_step(cpu, 0x80000000);
  psx_cyc_step(cpu, 0);
  psx_fn_exit(cpu, target);
}

static const PsxBiosDispatchEntry TestBIOS_dispatch_table[] = {
    {0x000000C0, 0, TestBIOS_func_000000C0},
    {0x00000540, 0, TestBIOS_func_00000540},
    {0x0000054C, 0, TestBIOS_func_00000540_cont_BFC1E520},
    {0x000005C4, 0, TestBIOS_func_000005C4},
    {0x1FC00000, 0, TestBIOS_func_1FC00000},
    {0x1FC0000C, 0, TestBIOS_func_1FC00000_cont_BFC0000C},
    {0x1FC00100, 0, TestBIOS_func_1FC00100},
    {0x1FC00200, 0, TestBIOS_func_1FC00200},
    {0x1FC00300, 0, TestBIOS_func_1FC00300},
    {0x1FC00400, 0, TestBIOS_func_1FC00400},
    {0x1FC00500, 0, TestBIOS_func_1FC00500},
    {0x1FC00700, 0, TestBIOS_func_1FC00700},
    {0x1FC0A600, 0, TestBIOS_func_1FC0A600},
};
static const uint32_t kTableCount = sizeof TestBIOS_dispatch_table / sizeof TestBIOS_dispatch_table[0];

static void TestBIOS_psx_dispatch(CPUState *cpu, uint32_t pc) {
  psx_dispatch_impl(TestBIOS_dispatch_table, kTableCount, cpu, pc, 0);
}

static void TestBIOS_psx_dispatch_call(CPUState *cpu, uint32_t pc, uint32_t return_pc) {
  psx_dispatch_impl(TestBIOS_dispatch_table, kTableCount, cpu, pc, return_pc);
}

static const PsxKernelBody TestBIOS_kernel_bodies[] = {
    {0x540, 0x540, 0x558}, {0x54C, 0x540, 0x558}, {0x5C4, 0x5C4, 0x5D0}};
static const PsxKernelPatchRange TestBIOS_kernel_patch_ranges[] = {{0x5C8, 0x5CC}};

static const PsxBiosImage TestBIOS_image = {
    0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, 0x0BADC0DE, 0x12345678,
    "0000000000000000000000000000000000000000000000000000000000000000", "TESTBIOS", 1};

PsxBiosBackend TestBIOS_psx_bios_backend = {&TestBIOS_image,
                                            TestBIOS_psx_dispatch,
                                            TestBIOS_psx_dispatch_call,
                                            TestBIOS_kernel_bodies,
                                            3,
                                            TestBIOS_kernel_patch_ranges,
                                            1};

static const PsxBiosImage TestSCPH_image = {
    0x500, 0x4BA0, 0x1E4D4, 0x30000, 0, 0x80000, PSX_SCPH1001_CRC32, 0,
    "1111111111111111111111111111111111111111111111111111111111111111", "TESTSCPH", 0};

PsxBiosBackend TestSCPH_psx_bios_backend = {&TestSCPH_image, TestBIOS_psx_dispatch, TestBIOS_psx_dispatch_call,
                                            nullptr,         0,                     nullptr,
                                            0};

// The unit's static constructor: the linked code uses the continuation form, and the
// backend is built in.
static void psx_cps_mark_bios_ctor() {
  g_psx_cps_mode = 1;
  psx_bios_builtin_add(&TestBIOS_psx_bios_backend);
}
static const int s_bios_unit_ctor = (psx_cps_mark_bios_ctor(), 0);
