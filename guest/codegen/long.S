/* Long straight-line code: a block entered with a load's credit in t0 that first uses
   t0 more than 600 steps in (past what a byte-wide first-use table holds), then a run
   of more than two thousand instructions without a transfer, which the generator splits into
   functions of bounded size. main returns a checksum of what it computed. */
        .set noreorder
        .set noat

        .text
        .globl  main
main:
        la      $s0, words
        move    $t1, $zero
        move    $t2, $zero
        lw      $t0, 0($s0)
        b       long_block
        addiu   $t3, $zero, 3
long_block:
        .rept   610
        addiu   $t1, $t1, 1
        .endr
        addu    $t2, $t0, $t1
        /* Straight on: loads, stores and arithmetic that depend on one another. */
        .rept   400
        lw      $t4, 4($s0)
        addu    $t2, $t2, $t3
        sll     $t5, $t2, 1
        xor     $t2, $t2, $t5
        sw      $t2, 8($s0)
        addu    $t2, $t2, $t4
        .endr
        lw      $t6, 8($s0)
        jr      $ra
        addu    $v0, $t2, $t6

        .data
        .balign 4
words:  .word   0x1234, 0x0101, 0
