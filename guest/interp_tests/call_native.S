/* Interpreted code calling the translated game function at 0x80016000 (a0 / a1 into
   v0, remainder into a2) and using its results after it comes back. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        move    $s7, $ra
        addiu   $a0, $zero, 20
        addiu   $a1, $zero, 3
        jal     0x80016000
        nop
        move    $s0, $v0
        move    $s1, $a2
        jr      $s7
        nop
