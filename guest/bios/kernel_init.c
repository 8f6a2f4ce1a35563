/* Kernel start-up: the process, thread and event tables and their pointers in low RAM,
   the exception and call vectors, and the interrupt lines the kernel serves. */
#include "kernel.h"
#include "psx_hw.h"

struct pcb kernel_pcb;
struct tcb kernel_tcbs[KERNEL_THREADS];
struct evcb kernel_evcbs[KERNEL_EVENTS];
struct int_chain kernel_chains[KERNEL_CHAINS];

extern uint32_t __kbss_start[], __kbss_end[];

#define LOW_WORD(a) (*(volatile uint32_t *)(a))

/* Four words at `at` that load `target` into register `reg` with LUI and ADDIU and jump
   there: the form the exception vector and the call vectors take. */
static void install_jump(uint32_t at, uint32_t reg, uint32_t target) {
  uint32_t hi = ((target + 0x8000u) >> 16) & 0xFFFFu;
  LOW_WORD(at) = 0x3C000000u | (reg << 16) | hi;                      /* lui reg, hi */
  LOW_WORD(at + 4) = 0x24000000u | (reg << 21) | (reg << 16) | (target & 0xFFFFu);  /* addiu reg, reg, lo */
  LOW_WORD(at + 8) = 0x00000008u | (reg << 21);                       /* jr reg */
  LOW_WORD(at + 12) = 0;                                               /* nop */
}

static void publish_table(uint32_t at, const void *table, uint32_t bytes) {
  LOW_WORD(at) = (uint32_t)table;
  LOW_WORD(at + 4) = bytes;
}

void kernel_init(void) {
  for (uint32_t *p = __kbss_start; p < __kbss_end; p++) *p = 0;

  for (int i = 0; i < KERNEL_THREADS; i++) kernel_tcbs[i].status = TCB_FREE;
  kernel_tcbs[0].status = TCB_IN_USE;  /* the thread that boots and runs the program */
  kernel_pcb.current = &kernel_tcbs[0];
  publish_table(KTAB_INT_CHAINS, kernel_chains, sizeof kernel_chains);
  publish_table(KTAB_PROCESSES, &kernel_pcb, sizeof kernel_pcb);
  publish_table(KTAB_THREADS, kernel_tcbs, sizeof kernel_tcbs);
  publish_table(KTAB_EVENTS, kernel_evcbs, sizeof kernel_evcbs);

  install_jump(VECTOR_EXCEPTION, 26, (uint32_t)kernel_exception_entry);  /* k0 */
  install_jump(BIOS_VECTOR_A0, 8, (uint32_t)kernel_a0_dispatch);             /* t0 */
  install_jump(BIOS_VECTOR_B0, 8, (uint32_t)kernel_b0_dispatch);
  install_jump(BIOS_VECTOR_C0, 8, (uint32_t)kernel_c0_dispatch);

  /* Nothing pending from before; the kernel itself serves the vertical blank. */
  I_MASK = 0;
  I_STAT = 0;
  I_MASK = IRQ_VBLANK;
}
