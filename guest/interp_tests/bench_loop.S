/* A CPU-bound loop that never ends: ALU work, a load and a store per iteration. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        lui     $sp, 0x801f
        lui     $t0, 0x7fff
1:      addiu   $t0, $t0, -1
        addu    $t1, $t1, $t0
        xor     $t2, $t2, $t1
        sll     $t3, $t2, 1
        lw      $t4, 0($sp)
        sw      $t3, 4($sp)
        bne     $t0, $zero, 1b
        subu    $t5, $t4, $t3
        b       _start
        nop
