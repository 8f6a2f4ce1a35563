/* Instruction semantics: every MIPS I instruction the R3000 runs, with the edge cases
   of each, storing one result word after another into `results`. The translation tests
   compare the words with values they compute themselves, in the same order.
   main returns the number of result words in v0; s0-s5 hold values set along the way. */
        .set noreorder
        .set noat

        .macro SAVE r
        sw      \r, 0($s7)
        addiu   $s7, $s7, 4
        .endm

        /* MULT/DIV and friends: the instruction, then LO and HI saved in that order. */
        .macro MULDIV insn:vararg
        \insn
        mflo    $t2
        SAVE    $t2
        mfhi    $t2
        SAVE    $t2
        .endm

        /* Unaligned load probe: t2 starts as t5 (0xAAAAAAAA), the load merges into it. */
        .macro MERGE insn:vararg
        move    $t2, $t5
        \insn
        SAVE    $t2
        .endm

        /* Branch probe: t2 = 1 when taken (delay slot only), 0x11 when not taken. */
        .macro BRANCH_PROBE insn:vararg
        move    $t2, $zero
        \insn   1f
        addiu   $t2, $t2, 1
        addiu   $t2, $t2, 0x10
1:      SAVE    $t2
        .endm

        .text
        .globl  main
main:
        la      $s7, results
        move    $s6, $ra

/* ---- ALU, register forms ---------------------------------------------------------- */
        li      $t0, 0x7FFFFFFF
        li      $t1, 0x80000001
        addu    $t2, $t0, $t1
        SAVE    $t2
        subu    $t2, $t1, $t0
        SAVE    $t2
        and     $t2, $t0, $t1
        SAVE    $t2
        or      $t2, $t0, $t1
        SAVE    $t2
        xor     $t2, $t0, $t1
        SAVE    $t2
        nor     $t2, $t0, $t1
        SAVE    $t2
        slt     $t2, $t1, $t0
        SAVE    $t2
        slt     $t2, $t0, $t1
        SAVE    $t2
        sltu    $t2, $t0, $t1
        SAVE    $t2
        sltu    $t2, $t1, $t0
        SAVE    $t2
        add     $t2, $t0, $t1
        SAVE    $t2
        li      $t3, 5
        sub     $t2, $t3, $t0
        SAVE    $t2
        addu    $zero, $t0, $t0          /* r0 stays 0 */
        SAVE    $zero

/* ---- immediates ---------------------------------------------------------------------- */
        addiu   $t2, $t0, -1
        SAVE    $t2
        addi    $t2, $t1, -1
        SAVE    $t2
        slti    $t2, $t1, -5
        SAVE    $t2
        slti    $t2, $t0, 0x7FFF
        SAVE    $t2
        sltiu   $t2, $t0, -1
        SAVE    $t2
        sltiu   $t2, $t1, 1
        SAVE    $t2
        andi    $t2, $t1, 0xFFFF
        SAVE    $t2
        ori     $t2, $zero, 0x8000
        SAVE    $t2
        xori    $t2, $t1, 0xFFFF
        SAVE    $t2
        lui     $t2, 0x8765
        SAVE    $t2

/* ---- shifts ---------------------------------------------------------------------------- */
        li      $t3, 0x80000010
        li      $t4, 36
        sll     $t2, $t3, 4
        SAVE    $t2
        srl     $t2, $t3, 4
        SAVE    $t2
        sra     $t2, $t3, 4
        SAVE    $t2
        sllv    $t2, $t3, $t4
        SAVE    $t2
        srlv    $t2, $t3, $t4
        SAVE    $t2
        srav    $t2, $t3, $t4
        SAVE    $t2
        sra     $t2, $t3, 31
        SAVE    $t2

/* ---- multiply and divide ----------------------------------------------------------- */
        li      $t3, -7
        li      $t4, 3
        MULDIV  mult $t3, $t4
        MULDIV  multu $t3, $t4
        MULDIV  div $zero, $t3, $t4
        MULDIV  divu $zero, $t3, $t4
        li      $t3, 5
        MULDIV  div $zero, $t3, $zero
        li      $t3, -5
        MULDIV  div $zero, $t3, $zero
        li      $t3, 0x80000000
        li      $t4, -1
        MULDIV  div $zero, $t3, $t4
        MULDIV  divu $zero, $t3, $zero
        li      $t3, 0x1234
        li      $t4, 0x5678
        mthi    $t3
        MULDIV  mtlo $t4

/* ---- loads ----------------------------------------------------------------------------- */
        la      $t0, load_data           /* bytes 80 FF 01 80, then 11 22 33 44, 55 66 77 88 */
        lb      $t2, 0($t0)
        SAVE    $t2
        lbu     $t2, 1($t0)
        SAVE    $t2
        lb      $t2, 2($t0)
        SAVE    $t2
        lh      $t2, 0($t0)
        SAVE    $t2
        lhu     $t2, 2($t0)
        SAVE    $t2
        lh      $t2, 2($t0)
        SAVE    $t2
        lw      $t2, 0($t0)
        SAVE    $t2
        lw      $zero, 4($t0)            /* a load into r0 changes nothing */
        SAVE    $zero
        li      $t5, 0xAAAAAAAA          /* lwl/lwr at each byte of the word at 4 */
        MERGE   lwl $t2, 4($t0)
        MERGE   lwl $t2, 5($t0)
        MERGE   lwl $t2, 6($t0)
        MERGE   lwl $t2, 7($t0)
        MERGE   lwr $t2, 4($t0)
        MERGE   lwr $t2, 5($t0)
        MERGE   lwr $t2, 6($t0)
        MERGE   lwr $t2, 7($t0)
        lwr     $t2, 5($t0)              /* the unaligned word at 5 */
        lwl     $t2, 8($t0)
        SAVE    $t2

/* ---- stores ---------------------------------------------------------------------------- */
        la      $t1, store_area          /* eight words of 0x11223344 */
        li      $t3, 0xA1B2C3D4
        swl     $t3, 0($t1)
        swl     $t3, 5($t1)
        swl     $t3, 10($t1)
        swl     $t3, 15($t1)
        swr     $t3, 16($t1)
        swr     $t3, 21($t1)
        swr     $t3, 26($t1)
        swr     $t3, 31($t1)
        lw      $t2, 0($t1)
        SAVE    $t2
        lw      $t2, 4($t1)
        SAVE    $t2
        lw      $t2, 8($t1)
        SAVE    $t2
        lw      $t2, 12($t1)
        SAVE    $t2
        lw      $t2, 16($t1)
        SAVE    $t2
        lw      $t2, 20($t1)
        SAVE    $t2
        lw      $t2, 24($t1)
        SAVE    $t2
        lw      $t2, 28($t1)
        SAVE    $t2
        sb      $t3, 33($t1)             /* into the ninth word (zero) */
        sh      $t3, 34($t1)
        lw      $t2, 32($t1)
        SAVE    $t2
        swr     $t3, 37($t1)             /* the unaligned word at 37 */
        swl     $t3, 40($t1)
        lw      $t2, 36($t1)
        SAVE    $t2
        lw      $t2, 40($t1)
        SAVE    $t2

/* ---- conditional branches -------------------------------------------------------- */
        li      $t3, -1
        li      $t4, 1
        BRANCH_PROBE beq $t3, $t3,
        BRANCH_PROBE beq $t3, $t4,
        BRANCH_PROBE bne $t3, $t4,
        BRANCH_PROBE bne $t4, $t4,
        BRANCH_PROBE blez $zero,
        BRANCH_PROBE blez $t3,
        BRANCH_PROBE blez $t4,
        BRANCH_PROBE bgtz $t4,
        BRANCH_PROBE bgtz $zero,
        BRANCH_PROBE bltz $t3,
        BRANCH_PROBE bltz $zero,
        BRANCH_PROBE bgez $zero,
        BRANCH_PROBE bgez $t3,
        /* The delay slot overwrites the operand: the branch sees the value before it. */
        move    $t5, $zero
        move    $t2, $zero
        beq     $t5, $zero, 2f
        li      $t5, 5
        addiu   $t2, $t2, 0x10
2:      addu    $t2, $t2, $t5
        SAVE    $t2
        /* A load in the delay slot of a taken branch. */
        la      $t0, load_data
        bne     $t4, $zero, 3f
        lw      $t2, 4($t0)
        move    $t2, $zero
3:      SAVE    $t2

/* ---- calls and jumps ------------------------------------------------------------------ */
        move    $v1, $zero
        jal     leaf_add7
        addiu   $v1, $v1, 1              /* runs before the callee */
        SAVE    $v1
        li      $t3, -1
        bgezal  $t3, leaf_add7           /* not taken, links anyway */
        nop
4:      la      $t4, 4b
        subu    $t2, $ra, $t4
        SAVE    $t2
        bltzal  $t3, leaf_add7           /* taken */
        nop
        SAVE    $v1
        la      $t4, leaf_ret_t5
        jalr    $t5, $t4                 /* returns through t5 */
        nop
        SAVE    $v1
        la      $t4, call_table          /* a function reached only through data */
        lw      $t4, 0($t4)
        jalr    $t4
        nop
        SAVE    $v1
        j       5f
        li      $v1, 0x55
        li      $v1, 0x66
5:      SAVE    $v1
        move    $v1, $zero               /* runs off its end into leaf_add7 */
        jal     falls_into
        nop
        SAVE    $v1
        /* A jump table: case labels reached only through data. */
        move    $t2, $zero
        li      $t3, 2
        la      $t4, case_table
        sll     $t3, $t3, 2
        addu    $t4, $t4, $t3
        lw      $t4, 0($t4)
        jr      $t4
        nop
case0:  b       6f
        addiu   $t2, $t2, 0x100
case1:  b       6f
        addiu   $t2, $t2, 0x200
case2:  b       6f
        addiu   $t2, $t2, 0x300
6:      SAVE    $t2

/* ---- coprocessor 0 --------------------------------------------------------------------- */
        li      $t3, 0x13572468
        mtc0    $t3, $3
        nop
        mfc0    $t2, $3
        nop
        SAVE    $t2
        mfc0    $t6, $12                 /* RFE pops the mode stack and clears bits 5-4 */
        li      $t3, 0x3D
        mtc0    $t3, $12
        nop
        rfe
        mfc0    $t2, $12
        nop
        mtc0    $t6, $12
        SAVE    $t2

/* ---- coprocessor 2 ------------------------------------------------------------------- */
        li      $t3, 0x12345678
        ctc2    $t3, $0                  /* RT11RT12: stored as written */
        cfc2    $t2, $0
        SAVE    $t2
        li      $t3, 0x0000F000
        ctc2    $t3, $4                  /* RT33: 16 bits, read back sign-extended */
        cfc2    $t2, $4
        SAVE    $t2
        li      $t3, 0x00018000
        mtc2    $t3, $1                  /* VZ0: 16 bits, sign-extended */
        nop
        mfc2    $t2, $1
        nop
        SAVE    $t2
        li      $t3, 0x1000
        mtc2    $t3, $9
        li      $t3, 0x800
        mtc2    $t3, $10
        li      $t3, -0x800
        mtc2    $t3, $11
        nop
        .word   0x4A080028               /* SQR, sf = 1 */
        mfc2    $t2, $25
        nop
        SAVE    $t2
        mfc2    $t2, $26
        nop
        SAVE    $t2
        mfc2    $t2, $27
        nop
        SAVE    $t2
        la      $t0, gte_word
        lwc2    $9, 0($t0)               /* IR1 := 0xF123 */
        la      $t1, store_area
        swc2    $9, 44($t1)
        lw      $t2, 44($t1)
        SAVE    $t2

/* ---- registers left for the test -------------------------------------------------- */
        li      $s0, 0x5000
        li      $s1, 0x5001
        li      $s2, 0x5002
        la      $t0, results
        subu    $v0, $s7, $t0
        srl     $v0, $v0, 2
        jr      $s6
        nop

falls_into:
        addiu   $v1, $v1, 3
leaf_add7:
        jr      $ra
        addiu   $v1, $v1, 7

leaf_ret_t5:
        jr      $t5
        addiu   $v1, $v1, 100

via_pointer:
        jr      $ra
        addiu   $v1, $v1, 0x1000

/* Translated but never run here: the SYSCALL form. */
        .globl  issue_syscall
issue_syscall:
        syscall 0x12
        jr      $ra
        nop

/* Misaligned accesses and an overflow, run by the trap tests. */
        .globl  misaligned_load
misaligned_load:
        lw      $t2, 2($a0)
        jr      $ra
        nop

        .globl  misaligned_store
misaligned_store:
        sh      $t2, 1($a0)
        jr      $ra
        nop

        .globl  overflowing_add
overflowing_add:
        li      $t3, 0x7FFFFFFF
        li      $t2, 0x77
        add     $t2, $t3, $t3
        jr      $ra
        nop

        .data
        .align  2
load_data:
        .byte   0x80, 0xFF, 0x01, 0x80
        .byte   0x11, 0x22, 0x33, 0x44
        .byte   0x55, 0x66, 0x77, 0x88
gte_word:
        .word   0x0000F123
store_area:
        .word   0x11223344, 0x11223344, 0x11223344, 0x11223344
        .word   0x11223344, 0x11223344, 0x11223344, 0x11223344
        .word   0, 0, 0, 0
call_table:
        .word   via_pointer, issue_syscall, misaligned_load, misaligned_store, overflowing_add
case_table:
        .word   case0, case1, case2

        .bss
        .align  2
        .globl  results
results:
        .space  4 * 160
