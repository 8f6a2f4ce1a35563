/* Loops that go on to their own start, each at _start + 0x100 * k: t3 passes (the test
   sets t3) summing into t1, then a return through ra. Tables of addresses (t9) give the
   loads and stores of loops 3 and 4 their targets, pass by pass. The test's store into
   loop 4 forgets which words of this page ran, so a loop here runs its first pass word
   by word; loop 7 has a page of its own. */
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

        .org    0x1000
/* 7: as 6, in a page no store of the test touches: the first pass runs whole from an
   entry with no credit and leaves the load's credit running into the next */
        credit_outlasting_pass
