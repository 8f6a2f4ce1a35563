/* Callers' stubs of the sample BIOS's calls: each loads the function number into t1
   and jumps to its call vector (through a register, so the stub works from any
   segment); the arguments stay in a0-a3 and on the stack. The system calls trap with
   the function number in a0. */
#include "psx_bios_calls.h"

        .set noreorder
        .text

.macro BIOS_CALL name, vector, number
        .globl \name
        .type \name, @function
\name:
        li      $t2, \vector
        jr      $t2
        li      $t1, \number
        .size \name, . - \name
.endm

#define BIOS_STUB(vector, number, result, name, kernel, params) BIOS_CALL bios_##name, BIOS_VECTOR_##vector, number;
        BIOS_CALLS(BIOS_STUB)

.macro SYSTEM_CALL name, number
        .globl \name
        .type \name, @function
\name:
        li      $a0, \number
        syscall 0
        jr      $ra
        nop
        .size \name, . - \name
.endm

        SYSTEM_CALL bios_enter_critical_section, SYS_ENTER_CRITICAL_SECTION
        SYSTEM_CALL bios_exit_critical_section, SYS_EXIT_CRITICAL_SECTION
