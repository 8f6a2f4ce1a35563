/* Loops that go on to their own start, each at _start + 0x100 * k: t3 passes (the test
   sets t3) summing into t1, then a return through ra. Tables of addresses (t9) give the
   loads and stores of loops 3 and 4 their targets, pass by pass. The test's store into
   loop 4 forgets which words of this page ran, so a loop here runs its first pass word
   by word; loop 7 has a page of its own. Loops 8 to 13 pass through more than one block:
   a lone transfer, a branch that goes one way on odd passes, data beside the code, a
   block that ends without a transfer, loads through the table, a block going on to
   itself inside the pass. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start

/* A load at the start of the pass, its credit outlasting it; the first pass is entered
   with none left (loops 6 and 7) */
        .macro  credit_outlasting_pass
        nop
        nop
        b       1f
        nop
1:      lw      $t4, 0($sp)
        addiu   $t3, $t3, -1
        bne     $t3, $zero, 1b
        addiu   $t1, $t1, 1
        jr      $ra
        nop
        .endm

_start:
/* 0: computation alone */
1:      addiu   $t1, $t1, 1
        addiu   $t3, $t3, -1
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0x100
/* 1: a load in the delay slot, used by the first instruction of the next pass */
1:      addu    $t1, $t1, $t4
        addiu   $t3, $t3, -1
        bne     $t3, $zero, 1b
        lw      $t4, 0($sp)
        jr      $ra
        nop

        .org    0x200
/* 2: a load used inside the pass */
1:      lw      $t4, 0($sp)
        addiu   $t3, $t3, -1
        addu    $t1, $t1, $t4
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0x300
/* 3: a load through the table: RAM, or a device register */
1:      lw      $t8, 0($t9)
        addiu   $t9, $t9, 4
        lw      $t4, 0($t8)
        addiu   $t3, $t3, -1
        addu    $t1, $t1, $t4
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0x400
/* 4: a store of t6 through the table: RAM, or the loop's own add (+0x408) */
1:      lw      $t8, 0($t9)
        addiu   $t9, $t9, 4
        addiu   $t1, $t1, 1
        addiu   $t3, $t3, -1
        sw      $t6, 0($t8)
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0x500
/* 5: a load just before the loop, its credit running on into the second pass */
        lw      $t4, 0($sp)
1:      addiu   $t1, $t1, 1
        bne     $t3, $zero, 1b
        addiu   $t3, $t3, -1
        jr      $ra
        nop

        .org    0x600
/* 6: a load's credit outlasting the pass */
        credit_outlasting_pass

        .org    0x700
/* 8: a load used in the slot of the branch that ends the pass early, and a lone jump
   back to the start */
1:      lw      $t4, 0($sp)
        addiu   $t3, $t3, -1
        beq     $t3, $zero, 2f
        addu    $t1, $t1, $t4
        b       1b
        nop
2:      jr      $ra
        nop

        .org    0x800
/* 9: two more on odd passes (t3 before the count), one on every pass */
1:      andi    $t8, $t3, 1
        addiu   $t3, $t3, -1
        beq     $t8, $zero, 2f
        nop
        addiu   $t1, $t1, 2
2:      bne     $t3, $zero, 1b
        addiu   $t1, $t1, 1
        jr      $ra
        nop

        .org    0x900
/* 10: the count stored into a word beside the code and loaded back into the sum, every
   other pass by a block of its own */
        lui     $t8, %hi(3f)
        addiu   $t8, $t8, %lo(3f)
1:      andi    $t5, $t3, 1
        bne     $t5, $zero, 2f
        sw      $t3, 0($t8)
        lw      $t4, 0($t8)
        nop
        addu    $t1, $t1, $t4
2:      addiu   $t3, $t3, -1
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop
3:      .word   0

        .org    0xA00
/* 11: a block that ends without a transfer, at the longest a block can be */
1:      .rept   16
        addiu   $t1, $t1, 1
        .endr
        addiu   $t3, $t3, -1
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0xB00
/* 12: as 3, its loads in two blocks: the table's, then (its credit spent) the one
   through it */
1:      lw      $t8, 0($t9)
        addiu   $t9, $t9, 4
        .rept   4
        nop
        .endr
        b       2f
        nop
2:      lw      $t4, 0($t8)
        addiu   $t3, $t3, -1
        addu    $t1, $t1, $t4
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0xC00
/* 13: three on each pass, by a block entered from another that goes on to itself */
1:      addiu   $t5, $zero, 3
        b       2f
        addiu   $t3, $t3, -1
2:      addiu   $t5, $t5, -1
        bne     $t5, $zero, 2b
        addiu   $t1, $t1, 1
        bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop

        .org    0x1000
/* 7: as 6, in a page no store of the test touches: the first pass runs whole from an
   entry with no credit and leaves the load's credit running into the next */
        credit_outlasting_pass
