/* Fixed places of the sample BIOS's kernel, shared by its C and assembly parts (so it
   holds only preprocessor constants). */
#ifndef KERNEL_LAYOUT_H
#define KERNEL_LAYOUT_H

/* Kernel table pointers in low RAM: each a (table address, table size in bytes) pair. */
#define KTAB_INT_CHAINS 0x100
#define KTAB_PROCESSES 0x108  /* the first word of the process table is the current TCB */
#define KTAB_THREADS 0x110
#define KTAB_EVENTS 0x120

/* The A0 call table in RAM, where the console keeps it, read at every call so that a
   program can replace an entry: slots up to the kernel window, filled from the kernel's
   defaults at start-up. (The C0 and B0 tables sit in the kernel window itself, at
   0x674 and 0x874: bios.ld places them.) */
#define KTAB_A0_CALLS 0x200
#define KTAB_A0_SLOTS 0xC0

/* The RAM exception vector; the call vectors are in psx_bios_calls.h. */
#define VECTOR_EXCEPTION 0x80
/* Which of the kernel's call tables serves a call vector (0 for A0, 1 B0, 2 C0). */
#define KERNEL_TABLE_OF(vector) (((vector) - 0xA0) >> 4)

/* Thread control block layout */
#define TCB_SIZE 0xC0
#define TCB_REG(n) (0x08 + 4 * (n))
#define TCB_EPC 0x88
#define TCB_HI 0x8C
#define TCB_LO 0x90
#define TCB_SR 0x94
#define TCB_CAUSE 0x98

/* Exception causes (CAUSE bits 2-6) */
#define EXC_INTERRUPT 0
#define EXC_SYSCALL 8

#endif
