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

/* kernel_entry.S */
void kernel_exception_entry(void);
void kernel_a0_dispatch(void);
void kernel_b0_dispatch(void);
void kernel_c0_dispatch(void);
int kernel_exec_enter(struct exec_info *info, int argc, char **argv);
int kernel_change_thread_call(struct tcb *target);
__attribute__((noreturn)) void kernel_halt(void);

/* Exceptions, interrupts and system calls */
void kernel_exception(struct tcb *t);
__attribute__((noreturn)) void kernel_bad_call(uint32_t vector, uint32_t number);

/* Memory and strings */
char *k_strcat(char *dst, const char *src);
int k_strcmp(const char *a, const char *b);
int k_strncmp(const char *a, const char *b, uint32_t n);
char *k_strcpy(char *dst, const char *src);
char *k_strncpy(char *dst, const char *src, uint32_t n);
uint32_t k_strlen(const char *s);
char *k_strchr(const char *s, int c);
int k_toupper(int c);
int k_tolower(int c);
void k_bzero(void *dst, uint32_t n);
void *k_memcpy(void *dst, const void *src, uint32_t n);
void *k_memset(void *dst, int c, uint32_t n);
void *k_memmove(void *dst, const void *src, uint32_t n);
int k_memcmp(const void *a, const void *b, uint32_t n);
int k_rand(void);
void k_srand(uint32_t seed);

/* TTY */
void k_putchar(int c);
void k_puts(const char *s);
int k_printf(const char *format, ...);

/* Programs */
int k_exec(struct exec_info *info, int argc, char **argv);

/* Events */
void k_deliver_event(uint32_t ev_class, uint32_t spec);
uint32_t k_open_event(uint32_t ev_class, uint32_t spec, uint32_t mode, void (*handler)(void));
int k_close_event(uint32_t event);
int k_wait_event(uint32_t event);
int k_test_event(uint32_t event);
int k_enable_event(uint32_t event);
int k_disable_event(uint32_t event);

/* Threads */
uint32_t k_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
int k_close_thread(uint32_t thread);
int k_change_thread(uint32_t thread);
/* The TCB a thread handle or TCB address names, or 0. */
struct tcb *kernel_thread_tcb(uint32_t thread);

/* Interrupt chains */
int k_sys_enq_int_rp(int priority, struct int_chain_entry *entry);
int k_sys_deq_int_rp(int priority, struct int_chain_entry *entry);

/* Start-up: called once by the ROM after it copied the kernel. */
void kernel_init(void);

#endif
