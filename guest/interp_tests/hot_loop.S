/* A loop run often enough for the interpreter to take it in blocks: t1 += 1, 100 times,
   then a return. A test rewrites the add (+0x04) between runs. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        addiu   $t3, $zero, 100
1:      addiu   $t1, $t1, 1
        addiu   $t3, $t3, -1
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop
