/* Exceptions as the kernel serves them: interrupts (the pads read at the vertical blank,
   events of the vertical blank and the root counters, then the interrupt chains, then
   the acknowledgement, then the exit: back to the interrupted thread, or where the
   custom exit says, still in the exception, until ReturnFromException), the system
   calls of critical sections and thread changes, and anything else through the chains
   and then the A0 table's unresolved-exception entry. */
#include "kernel.h"
#include "psx_hw.h"

/* Every entry whose verify answers non-zero gets its handler called; whether any did. */
static int run_chains(void) {
  int taken = 0;
  for (int p = 0; p < KERNEL_CHAINS; p++)
    for (struct int_chain_entry *e = kernel_chains[p].first; e; e = e->next) {
      uint32_t answer = e->verify ? e->verify() : 0;
      if (!answer) continue;
      taken = 1;
      if (e->handler) e->handler(answer);
    }
  return taken;
}

/* Lines the kernel leaves for the program to acknowledge (ChangeClearRCnt,
   SetIrqAutoAck, ChangeClearPad). */
static uint32_t s_irq_keep;
/* SetCustomExitFromException: where an interrupt leaves to instead of its thread. */
static struct bios_jmp_buf *s_custom_exit;

static void service_interrupts(void) {
  uint32_t pending = I_STAT & I_MASK;
  if (pending & IRQ_VBLANK) {
    kernel_pad_service();
    k_deliver_event(EVCLASS_VBLANK, EVSPEC_INTERRUPT);
  }
  for (uint32_t n = 0; n < 3; n++)
    if (pending & (IRQ_TIMER0 << n)) k_deliver_event(EVCLASS_RCNT(n), EVSPEC_INTERRUPT);
  run_chains();
  I_STAT = ~(pending & ~s_irq_keep);  /* acknowledge exactly the lines served */
}

void k_set_default_exit(void) { s_custom_exit = 0; }

void k_set_custom_exit(struct bios_jmp_buf *exit) { s_custom_exit = exit; }

int k_set_irq_auto_ack(uint32_t irq, int ack) {
  if (irq > 10) return 0;
  uint32_t bit = 1u << irq, was = !(s_irq_keep & bit);
  s_irq_keep = ack ? s_irq_keep & ~bit : s_irq_keep | bit;
  return (int)was;
}

/* The saved SR has the mode stack pushed: bit 2 is the interrupted code's IEc. */
static void system_call(struct tcb *t) {
  t->epc += 4;  /* resume after the SYSCALL */
  switch (t->r[4]) {
    case SYS_ENTER_CRITICAL_SECTION:
      t->r[2] = (t->sr >> 2) & 1;
      t->sr &= ~(SR_IEC << 2);
      break;
    case SYS_EXIT_CRITICAL_SECTION:
      t->sr |= (SR_IEC << 2) | SR_IM2;
      break;
    case SYS_CHANGE_THREAD: {
      struct tcb *target = kernel_thread_tcb(t->r[5]);
      t->r[2] = target && target->status == TCB_IN_USE;
      if (t->r[2]) kernel_pcb.current = target;
      break;
    }
    default:
      k_printf("psxvarn BIOS: unknown system call %u at 0x%08X\n", t->r[4], t->epc - 4);
      t->r[2] = 0;
      break;
  }
}

struct bios_jmp_buf *kernel_exception(struct tcb *t) {
  uint32_t code = (t->cause >> 2) & 0x1F;
  if (code == EXC_INTERRUPT) {
    service_interrupts();
    return s_custom_exit;
  }
  if (code == EXC_SYSCALL) {
    system_call(t);
    return 0;
  }
  /* Any other exception goes through the chains as well, as on the console: a program
     that raises exceptions on purpose verifies the cause there and moves the TCB's EPC
     past the instruction. One no entry takes is unresolved: the A0 table's entry for it
     runs (read from the table in RAM, so a replacement put there is what runs), and
     when that returns the thread resumes from its TCB, at the EPC the entry left. */
  if (!run_chains()) KERNEL_A0_CALL(A0_UNRESOLVED_EXCEPTION)();
  return 0;
}

int k_sys_enq_int_rp(int priority, struct int_chain_entry *entry) {
  if (priority < 0 || priority >= KERNEL_CHAINS || !entry) return 0;
  /* Queued again, an entry moves: linked twice, it would make its chain a loop. */
  for (int p = 0; p < KERNEL_CHAINS; p++) k_sys_deq_int_rp(p, entry);
  entry->next = kernel_chains[priority].first;
  kernel_chains[priority].first = entry;
  return 1;
}

int k_sys_deq_int_rp(int priority, struct int_chain_entry *entry) {
  if (priority < 0 || priority >= KERNEL_CHAINS || !entry) return 0;
  for (struct int_chain_entry **link = &kernel_chains[priority].first; *link; link = &(*link)->next)
    if (*link == entry) {
      *link = entry->next;
      return 1;
    }
  return 0;
}
