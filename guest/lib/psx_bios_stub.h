/* The callers' stub of a sample BIOS call, for assembly: it loads the function number
   into t1 and jumps to its call vector (through a register, so the stub works from any
   segment); the arguments stay in a0-a3 and on the stack. */
#ifndef PSX_BIOS_STUB_H
#define PSX_BIOS_STUB_H

#include "psx_bios_calls.h"

        .set noreorder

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

#endif
