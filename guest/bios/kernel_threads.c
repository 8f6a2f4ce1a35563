/* Threads: TCBs opened with a start PC, stack and gp, closed, and switched to through
   the ChangeThread system call. A thread handle is 0xFF000000 | index. */
#include "kernel.h"
#include "psx_hw.h"

struct tcb *kernel_thread_tcb(uint32_t thread) {
  uint32_t i = thread & 0xFFFF;
  if ((thread & 0xFFFF0000u) == THREAD_HANDLE(0)) return i < KERNEL_THREADS ? &kernel_tcbs[i] : 0;
  /* A TCB address, as the system call receives it. */
  uint32_t offset = thread - (uint32_t)kernel_tcbs;
  return offset < sizeof kernel_tcbs && offset % TCB_SIZE == 0 ? &kernel_tcbs[offset / TCB_SIZE] : 0;
}

uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
  for (uint32_t i = 0; i < kernel_thread_count; i++) {
    volatile struct tcb *t = &kernel_tcbs[i];
    if (t->status != TCB_FREE) continue;
    for (int r = 0; r < 32; r++) t->r[r] = 0;
    t->r[28] = gp;
    t->r[29] = sp;
    t->r[30] = sp;
    t->epc = pc;
    t->hi = t->lo = t->cause = 0;
    t->sr = SR_CU2 | (SR_IEC << 2) | SR_IM2;  /* RFE leaves interrupts on in the new thread; the GTE usable */
    t->status = TCB_IN_USE;
    return THREAD_HANDLE(i);
  }
  return BIOS_FAILED;
}

int k_close_thread(uint32_t thread) {
  struct tcb *t = kernel_thread_tcb(thread);
  if (!t || t == kernel_pcb.current) return 0;  /* the running thread cannot free itself */
  t->status = TCB_FREE;
  return 1;
}

int k_change_thread(uint32_t thread) {
  struct tcb *t = kernel_thread_tcb(thread);
  if (!t || t->status != TCB_IN_USE) return 0;
  return kernel_change_thread_call(t);
}

int k_get_free_tcb_slot(void) {
  for (uint32_t i = 0; i < kernel_thread_count; i++)
    if (kernel_tcbs[i].status == TCB_FREE) return (int)i;
  return -1;
}
