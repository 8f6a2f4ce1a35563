/* Instruction semantics: every result is stored in order at 0x80100000 (R), for the
   test's table of expected values. main returns; crt0 then stops at its BREAK. */
        .set noreorder
        .set noat
#include "results.inc"

        .text
        .globl main
main:
        move    $s1, $ra
        lui     $s0, 0x8010
        /* arithmetic: ADD, ADDI and SUB wrap without trapping */
        lui     $t0, 0x7fff
        ori     $t0, $t0, 0xffff
        addiu   $t1, $zero, 1
        add     $t2, $t0, $t1
        R       $t2                     /* 0 */
        addi    $t3, $t0, 1
        R       $t3                     /* 1 */
        lui     $t4, 0x8000
        sub     $t5, $t4, $t1
        R       $t5                     /* 2 */
        subu    $t6, $zero, $t1
        R       $t6                     /* 3 */
        addiu   $t7, $zero, -5
        R       $t7                     /* 4 */
        slt     $t2, $t7, $t1
        R       $t2                     /* 5 */
        sltu    $t2, $t7, $t1
        R       $t2                     /* 6 */
        slti    $t2, $t7, -4
        R       $t2                     /* 7 */
        sltiu   $t2, $t1, -1
        R       $t2                     /* 8 */
        lui     $t2, 0x1234
        ori     $t2, $t2, 0x5678
        R       $t2                     /* 9 */
        andi    $t3, $t2, 0xff0f
        R       $t3                     /* 10 */
        xori    $t3, $t2, 0xffff
        R       $t3                     /* 11 */
        nor     $t3, $t2, $zero
        R       $t3                     /* 12 */
        and     $t3, $t2, $t7
        R       $t3                     /* 13 */
        or      $t3, $t1, $t7
        R       $t3                     /* 14 */
        xor     $t3, $t2, $t2
        R       $t3                     /* 15 */
        addu    $zero, $t2, $t2
        R       $zero                   /* 16: r0 stays 0 */
        /* shifts */
        sll     $t3, $t2, 4
        R       $t3                     /* 17 */
        srl     $t3, $t7, 28
        R       $t3                     /* 18 */
        sra     $t3, $t7, 1
        R       $t3                     /* 19 */
        addiu   $t4, $zero, 33
        sllv    $t3, $t1, $t4
        R       $t3                     /* 20: amount 33 & 31 */
        srlv    $t3, $t7, $t4
        R       $t3                     /* 21 */
        srav    $t3, $t7, $t4
        R       $t3                     /* 22 */
        /* branches and their delay slots */
        addiu   $t3, $zero, 0
        beq     $t1, $t1, 1f
        addiu   $t3, $t3, 1
        addiu   $t3, $t3, 100
1:      R       $t3                     /* 23 */
        bne     $t1, $t1, 2f
        addiu   $t3, $t3, 2
        addiu   $t3, $t3, 4
2:      R       $t3                     /* 24 */
        bltzal  $t7, 3f
        addiu   $t3, $zero, 9
after_link:
        addiu   $t3, $zero, 100
3:      R       $t3                     /* 25 */
        la      $t4, after_link
        subu    $t4, $ra, $t4
        R       $t4                     /* 26: BLTZAL links pc + 8 */
        bgez    $t7, 4f
        addiu   $t3, $zero, 11
        addiu   $t3, $t3, 1
4:      R       $t3                     /* 27 */
        blez    $zero, 5f
        nop
        addiu   $t3, $zero, 100
5:      bgtz    $t1, 6f
        addiu   $t3, $zero, 13
        addiu   $t3, $zero, 100
6:      R       $t3                     /* 28 */
        jal     leaf
        addiu   $v0, $zero, 1
        R       $v0                     /* 29: the callee's delay slot wrote last */
        la      $t4, leaf_t5
        jalr    $t5, $t4
        nop
        R       $v0                     /* 30: JALR with rd t5 */
        /* loads */
        la      $t4, data
        lb      $t3, 3($t4)
        R       $t3                     /* 31 */
        lbu     $t3, 3($t4)
        R       $t3                     /* 32 */
        lh      $t3, 2($t4)
        R       $t3                     /* 33 */
        lhu     $t3, 2($t4)
        R       $t3                     /* 34 */
        lw      $t3, 0($t4)
        R       $t3                     /* 35 */
        addiu   $t5, $zero, 5
        lw      $t5, 4($t4)
        addu    $t6, $t5, $zero
        R       $t6                     /* 36: game code sees a load at once */
        lwr     $t3, 1($t4)
        lwl     $t3, 4($t4)
        R       $t3                     /* 37 */
        la      $t5, buf
        lui     $t6, 0xaabb
        ori     $t6, $t6, 0xccdd
        swr     $t6, 1($t5)
        swl     $t6, 4($t5)
        lw      $t3, 0($t5)
        R       $t3                     /* 38 */
        lw      $t3, 4($t5)
        R       $t3                     /* 39 */
        /* multiply and divide */
        addiu   $t3, $zero, -3
        addiu   $t4, $zero, 7
        mult    $t3, $t4
        mfhi    $t5
        mflo    $t6
        R       $t5                     /* 40 */
        R       $t6                     /* 41 */
        multu   $t3, $t4
        mfhi    $t5
        mflo    $t6
        R       $t5                     /* 42 */
        R       $t6                     /* 43 */
        div     $zero, $t4, $t3
        mflo    $t5
        mfhi    $t6
        R       $t5                     /* 44 */
        R       $t6                     /* 45 */
        divu    $zero, $t4, $t3
        mflo    $t5
        mfhi    $t6
        R       $t5                     /* 46 */
        R       $t6                     /* 47 */
        div     $zero, $t4, $zero
        mflo    $t5
        mfhi    $t6
        R       $t5                     /* 48 */
        R       $t6                     /* 49 */
        div     $zero, $t3, $zero
        mflo    $t5
        mfhi    $t6
        R       $t5                     /* 50 */
        R       $t6                     /* 51 */
        divu    $zero, $t4, $zero
        mflo    $t5
        mfhi    $t6
        R       $t5                     /* 52 */
        R       $t6                     /* 53 */
        lui     $t5, 0x8000
        addiu   $t6, $zero, -1
        div     $zero, $t5, $t6
        mflo    $t5
        mfhi    $t6
        R       $t5                     /* 54 */
        R       $t6                     /* 55 */
        mthi    $t4
        mtlo    $t3
        mfhi    $t5
        mflo    $t6
        R       $t5                     /* 56 */
        R       $t6                     /* 57 */
        /* COP0 and RFE */
        addiu   $t3, $zero, 0x3c
        mtc0    $t3, $12
        nop
        rfe
        mfc0    $t4, $12
        R       $t4                     /* 58: RFE pops the mode stack, bits 5-4 kept */
        mtc0    $zero, $12
        mtc0    $t2, $14
        mfc0    $t4, $14
        R       $t4                     /* 59 */
        addiu   $t3, $zero, -1
        mtc0    $t3, $13
        mfc0    $t4, $13
        R       $t4                     /* 60: only CAUSE bits 9-8 are writable */
        mtc0    $zero, $13
        /* self-modifying code: the rewritten word is what runs */
        la      $t4, smc
        la      $t5, smc_new
        lw      $t5, 0($t5)
        nop
        sw      $t5, 0($t4)
smc:    addiu   $v0, $zero, 1
        R       $v0                     /* 61 */
        /* code in the device registers runs as the bus reads it: DMA channel 5's MADR,
           BCR and CHCR (no transfer starts) hold ADDU $v0, $a0, $a1; JR $ra; NOP */
        lui     $t4, 0xBF80
        lui     $t5, 0x0085
        ori     $t5, $t5, 0x1021
        sw      $t5, 0x10D0($t4)
        lui     $t5, 0x03E0
        ori     $t5, $t5, 0x0008
        sw      $t5, 0x10D4($t4)
        sw      $zero, 0x10D8($t4)
        addiu   $a0, $zero, 0x30
        addiu   $a1, $zero, 0x12
        ori     $t4, $t4, 0x10D0
        jalr    $t4
        addiu   $v0, $zero, 1
        R       $v0                     /* 62 */
        jr      $s1
        addiu   $v0, $zero, idx

leaf:   jr      $ra
        addiu   $v0, $zero, 42
leaf_t5:
        jr      $t5
        addiu   $v0, $zero, 43

        .data
        .align  2
data:   .word   0x80ff7f01, 0x11223344
buf:    .word   0, 0
smc_new:
        addiu   $v0, $zero, 2
