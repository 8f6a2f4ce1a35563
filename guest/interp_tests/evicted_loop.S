/* A loop whose cache line a function 4 KiB on evicts on every pass: t1 and t2 count the
   50 passes, then the code returns through s0. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        addiu   $t3, $zero, 50
loop:   addiu   $t1, $t1, 1
        jal     far
        addiu   $t3, $t3, -1
        bne     $t3, $zero, loop
        nop
        jr      $s0
        nop
        .org    0x1000
far:    addiu   $t2, $t2, 1
        jr      $ra
        nop
