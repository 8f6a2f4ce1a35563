/* Kernel start-up: the process, thread and event tables and their pointers in low RAM,
   the A0 call table there, the exception and call vectors, and the interrupt lines the
   kernel serves; and the table sizes a disc's SYSTEM.CNF asks for (SetConf). */
#include "kernel.h"
#include "psx_hw.h"

struct pcb kernel_pcb;
struct tcb kernel_tcbs[KERNEL_THREADS];
struct evcb kernel_evcbs[KERNEL_EVENTS];
struct int_chain kernel_chains[KERNEL_CHAINS];
uint32_t kernel_thread_count, kernel_event_count;

extern uint32_t __kbss_start[], __kbss_end[];
extern uint8_t __exception_stack_top[];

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

  kernel_pcb.current = &kernel_tcbs[0];  /* the thread that boots and runs the program */
  k_sys_init_kernel_variables();
  publish_table(KTAB_INT_CHAINS, kernel_chains, sizeof kernel_chains);
  publish_table(KTAB_PROCESSES, &kernel_pcb, sizeof kernel_pcb);
  kernel_set_conf(KERNEL_EVENTS, KERNEL_THREADS);

  for (uint32_t i = 0; i < KTAB_A0_SLOTS; i++) KERNEL_A0_CALL(i) = i < BIOS_A0_ENTRIES ? kernel_a0_defaults[i] : 0;
  k_init_call_vectors();

  /* Nothing pending from before; the kernel itself serves the vertical blank. */
  I_MASK = 0;
  I_STAT = 0;
  I_MASK = IRQ_VBLANK;
}

/* SysInitKernelVariables: every event closed, every thread but the running one closed,
   the interrupt chains emptied and the exits from exceptions back to their default. */
void k_sys_init_kernel_variables(void) {
  for (int i = 0; i < KERNEL_EVENTS; i++) kernel_evcbs[i].status = EVSTATUS_FREE;
  for (int i = 0; i < KERNEL_THREADS; i++)
    kernel_tcbs[i].status = &kernel_tcbs[i] == kernel_pcb.current ? TCB_IN_USE : TCB_FREE;
  for (int i = 0; i < KERNEL_CHAINS; i++) kernel_chains[i].first = 0;
  k_set_default_exit();
}

/* Also InstallExceptionHandlers and the vectors' re-installation programs ask for. */
void k_init_call_vectors(void) {
  install_jump(VECTOR_EXCEPTION, 26, (uint32_t)kernel_exception_entry);  /* k0 */
  install_jump(BIOS_VECTOR_A0, 8, (uint32_t)kernel_a0_dispatch);             /* t0 */
  install_jump(BIOS_VECTOR_B0, 8, (uint32_t)kernel_b0_dispatch);
  install_jump(BIOS_VECTOR_C0, 8, (uint32_t)kernel_c0_dispatch);
}

/* GetSysSp: the kernel's own stack. */
uint32_t k_get_sys_sp(void) { return (uint32_t)__exception_stack_top; }

void kernel_set_conf(uint32_t events, uint32_t threads) {
  /* The tables are fixed in size: a request beyond them gets what there is. */
  kernel_event_count = events < 1 ? 1 : events > KERNEL_EVENTS ? KERNEL_EVENTS : events;
  kernel_thread_count = threads < 1 ? 1 : threads > KERNEL_THREADS ? KERNEL_THREADS : threads;
  publish_table(KTAB_THREADS, kernel_tcbs, kernel_thread_count * sizeof kernel_tcbs[0]);
  publish_table(KTAB_EVENTS, kernel_evcbs, kernel_event_count * sizeof kernel_evcbs[0]);
}
