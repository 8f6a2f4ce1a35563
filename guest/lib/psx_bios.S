/* Callers' stubs of the sample BIOS's base calls (psx_bios_more.S has the others) and
   of its system calls, which trap with the function number in a0. */
#include "psx_bios_stub.h"

        .set noreorder
        .text

        BIOS_CALLS_BASE(BIOS_STUB)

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
