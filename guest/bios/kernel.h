/* The sample BIOS's kernel: the structures it keeps in low RAM (the tables the words at
   0x100-0x124 point to), its services and the entry points its assembly part provides.
   The kernel's code and constants run from their RAM copy at 0x500; its variables live
   in the kernel work area above that window. */
#ifndef KERNEL_H
#define KERNEL_H

#include <stdint.h>

#include "kernel_layout.h"
#include "psx_bios.h"

/* Thread control block (192 bytes): the context an exception saves and a thread
   switch restores. */
struct tcb {
  uint32_t status;  /* TCB_FREE or TCB_IN_USE */
  uint32_t mode;
  uint32_t r[32];   /* general registers; r0, k0 and k1 are not kept */
  uint32_t epc;     /* resume PC */
  uint32_t hi, lo;
  uint32_t sr;      /* as the exception left it: mode stack pushed */
  uint32_t cause;
  uint32_t reserved[9];
};
_Static_assert(sizeof(struct tcb) == TCB_SIZE, "TCB layout");
_Static_assert(__builtin_offsetof(struct tcb, epc) == TCB_EPC, "TCB layout");
_Static_assert(__builtin_offsetof(struct tcb, cause) == TCB_CAUSE, "TCB layout");

/* Process control block: the current thread. */
struct pcb {
  struct tcb *current;
};

/* Event control block (28 bytes). */
struct evcb {
  uint32_t ev_class;
  uint32_t status;  /* EVSTATUS_* */
  uint32_t spec;
  uint32_t mode;    /* EVMODE_* */
  void (*handler)(void);
  uint32_t reserved[2];
};
_Static_assert(sizeof(struct evcb) == 28, "EvCB layout");

/* An interrupt chain head per priority. */
struct int_chain {
  struct int_chain_entry *first;
  uint32_t reserved;
};

#define KERNEL_THREADS 4
#define KERNEL_EVENTS 16
#define KERNEL_CHAINS 4

extern struct pcb kernel_pcb;
extern struct tcb kernel_tcbs[KERNEL_THREADS];
extern struct evcb kernel_evcbs[KERNEL_EVENTS];
extern struct int_chain kernel_chains[KERNEL_CHAINS];
/* How many threads and events programs may open (SetConf); at most the tables' sizes. */
extern uint32_t kernel_thread_count, kernel_event_count;

/* kernel_entry.S */
void kernel_exception_entry(void);
void kernel_a0_dispatch(void);
void kernel_b0_dispatch(void);
void kernel_c0_dispatch(void);
int kernel_exec_enter(struct exec_info *info, int argc, char **argv);
void kernel_call_event_handler(void (*handler)(void));
int kernel_change_thread_call(struct tcb *target);
__attribute__((noreturn)) void kernel_halt(void);

/* Exceptions, interrupts and system calls */
/* Services the exception `t` took; the custom exit to leave through, or 0 to return to
   the current thread. */
struct bios_jmp_buf *kernel_exception(struct tcb *t);
__attribute__((noreturn)) void kernel_bad_call(uint32_t vector, uint32_t number);
/* The entries of calls documented as system errors: each reports its vector and the
   function number the dispatch left in t1, and stops. */
__attribute__((noreturn)) void kernel_system_error(uint32_t vector, uint32_t number);
void kernel_system_error_A0(void);
void kernel_system_error_B0(void);
void kernel_system_error_C0(void);

/* The services behind the call vectors. */
#define KERNEL_DECLARATION(vector, number, result, name, kernel, params) result kernel params;
BIOS_CALLS(KERNEL_DECLARATION)
#undef KERNEL_DECLARATION

/* The call tables: the A0 table's defaults (start-up copies them to KTAB_A0_CALLS,
   where calls read them), and the B0 and C0 tables themselves, where bios.ld places
   them. */
typedef void (*kernel_fn)(void);
extern const kernel_fn kernel_a0_defaults[BIOS_A0_ENTRIES];
extern const kernel_fn kernel_b0_table[BIOS_B0_ENTRIES];
extern const kernel_fn kernel_c0_table[BIOS_C0_ENTRIES];
/* The A0 table as calls find it: a program may have replaced entries. */
#define KERNEL_A0_CALL(number) ((*(volatile kernel_fn *)(KTAB_A0_CALLS + 4 * (number))))

/* The pads read at the vertical blank, once StartPad ran. */
void kernel_pad_service(void);

/* The TCB a thread handle or TCB address names, or 0. */
struct tcb *kernel_thread_tcb(uint32_t thread);

/* Start-up: called once by the ROM after it copied the kernel. */
void kernel_init(void);
/* SetConf: the numbers of events and threads (from SYSTEM.CNF), clamped to 1 and the
   tables' sizes; the published table sizes follow. */
void kernel_set_conf(uint32_t events, uint32_t threads);

#endif
