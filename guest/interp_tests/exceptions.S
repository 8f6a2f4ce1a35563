/* Exceptions the interpreter raises for an instruction (address errors, coprocessors,
   fetches nothing answers): a handler copied to 0x80000080 records EPC, CAUSE, BadVaddr
   and SR at 0x80100380 and resumes at the address the program left at 0x80100300; the
   program copies each record into its results at 0x80100000 (R). */
        .set noreorder
        .set noat
#include "results.inc"
        /* Arms the resume address, runs the faulting code, then records the handler's view. */
        .macro RECORD fault
        lw      $t6, 0x380($s0)
        la      $t7, \fault
        subu    $t6, $t6, $t7
        R       $t6                     /* EPC - the faulting instruction */
        lw      $t6, 0x384($s0)
        R       $t6                     /* CAUSE */
        lw      $t6, 0x388($s0)
        R       $t6                     /* BadVaddr */
        lw      $t6, 0x38c($s0)
        R       $t6                     /* SR inside the handler */
        .endm
        .macro RESUME_AT label
        la      $t0, \label
        sw      $t0, 0x300($s0)
        .endm

        .text
        .globl main
main:
        move    $s1, $ra
        lui     $s0, 0x8010
        COPY_CODE handler, handler_end, 0x8000, 0x80
        mtc0    $zero, $12              /* BEV off: the vector is 0x80000080 */
        lui     $t4, 0x8010
        ori     $t4, $t4, 0x201         /* a misaligned data address */

        RESUME_AT r1
        addiu   $t5, $zero, 77
f1:     lw      $t5, 0($t4)
        nop
r1:     RECORD  f1                      /* 0-3 */
        R       $t5                     /* 4: the destination is unchanged */

        RESUME_AT r2
f2:     sw      $t5, 1($t4)
r2:     RECORD  f2                      /* 5-8 */

        RESUME_AT r3
f3:     lhu     $t5, 0($t4)
r3:     RECORD  f3                      /* 9-12 */

        RESUME_AT r4
        addiu   $t5, $zero, 55
        la      $t3, r4
        addiu   $t3, $t3, 2
f4:     jr      $t3
        addiu   $t5, $zero, 99          /* not run: the JR faults first */
r4:     RECORD  f4                      /* 13-16 */
        R       $t5                     /* 17 */

        RESUME_AT r5
f5:     beq     $zero, $zero, r5
        lw      $t5, 0($t4)             /* faults in the delay slot */
r5:     RECORD  f5                      /* 18-21 */

        addiu   $t0, $zero, 1
        mtc0    $t0, $12                /* IEc set: the fault pushes the mode stack */
        RESUME_AT r6
f6:     lw      $t5, 0($t4)
r6:     RECORD  f6                      /* 22-25 */
        mfc0    $t6, $12
        R       $t6                     /* 26: RFE in the handler popped it again */
        mtc0    $zero, $12

        /* Absent coprocessors and a reserved COP0 operation raise the console's exceptions.
           The assembler has no mnemonics for them: the words are spelled out. */
        RESUME_AT r7
f7:     .word   0x44000000              /* MFC1 $0, $0: COP1 unusable */
r7:     RECORD  f7                      /* 27-30 */
        RESUME_AT r8
f8:     .word   0x4C000000              /* MFC3: COP3 unusable */
r8:     RECORD  f8                      /* 31-34 */
        RESUME_AT r9
f9:     .word   0x42000001              /* TLBR: no TLB behind it */
r9:     RECORD  f9                      /* 35-38 */
        RESUME_AT r10
f10:    .word   0xC5850000              /* LWC1 $5, 0($t4) */
r10:    RECORD  f10                     /* 39-42 */
        RESUME_AT r11
f11:    beq     $zero, $zero, r11
        .word   0x44000000              /* COP1 in the delay slot */
r11:    RECORD  f11                     /* 43-46 */
        lui     $t0, 0x2000             /* CU1 set: nothing answers, nothing is raised */
        mtc0    $t0, $12
        addiu   $t6, $zero, 0x5A
        sw      $t6, 0x384($s0)
        .word   0x44000000
        lw      $t6, 0x384($s0)
        R       $t6                     /* 47: the handler did not run */
        mtc0    $zero, $12

        /* The scratchpad holds no code: the fetch of a jump's target there is a bus error,
           taken at the target once the jump and its slot ran. */
        RESUME_AT r12
        lui     $t3, 0x1F80
        addiu   $t5, $zero, 66
        jr      $t3
        addiu   $t5, $zero, 67
r12:    lw      $t6, 0x380($s0)
        R       $t6                     /* 48: EPC is the scratchpad address */
        lw      $t6, 0x384($s0)
        R       $t6                     /* 49: CAUSE */
        R       $t5                     /* 50: the slot ran */

        /* With SR's COP2-usable bit clear (SR is 0 here) every GTE instruction raises
           Coprocessor Unusable for coprocessor 2 and does nothing. */
        addiu   $t5, $zero, 0x11
        RESUME_AT r13
f13:    mtc2    $t5, $9                 /* IR1 */
r13:    RECORD  f13                     /* 51-54 */
        RESUME_AT r14
f14:    .word   0x4A180001              /* RTPS */
r14:    RECORD  f14                     /* 55-58 */
        RESUME_AT r15
f15:    lwc2    $9, 0x3c0($s0)
r15:    RECORD  f15                     /* 59-62 */
        sw      $t5, 0x3c0($s0)
        RESUME_AT r16
f16:    beq     $zero, $zero, r16
        swc2    $9, 0x3c0($s0)          /* in the delay slot */
r16:    RECORD  f16                     /* 63-66 */
        lui     $t0, 0x4000             /* CU2 set: the moves run, nothing is raised */
        mtc0    $t0, $12
        addiu   $t6, $zero, 0x5A
        sw      $t6, 0x384($s0)
        mfc2    $t6, $9
        nop
        R       $t6                     /* 67: IR1 as it was */
        mtc2    $t5, $9
        nop
        mfc2    $t6, $9
        nop
        R       $t6                     /* 68: IR1 moved */
        lw      $t6, 0x384($s0)
        R       $t6                     /* 69: the handler did not run */
        lw      $t6, 0x3c0($s0)
        R       $t6                     /* 70: the store did not run either */
        mtc0    $zero, $12

        /* The interrupt controller and the MDEC answer no instruction fetch either: a
           jump into their registers is a bus error at the target. */
        RESUME_AT r17
        lui     $t3, 0x1F80
        ori     $t3, $t3, 0x1074        /* I_MASK */
        jr      $t3
        nop
r17:    lw      $t6, 0x380($s0)
        R       $t6                     /* 71: EPC is the register's address */
        lw      $t6, 0x384($s0)
        R       $t6                     /* 72: CAUSE */
        RESUME_AT r18
        lui     $t3, 0xBF80
        ori     $t3, $t3, 0x1820        /* the MDEC's data port, uncached */
        jr      $t3
        nop
r18:    lw      $t6, 0x380($s0)
        R       $t6                     /* 73 */
        lw      $t6, 0x384($s0)
        R       $t6                     /* 74 */
        jr      $s1
        addiu   $v0, $zero, idx

handler:
        lui     $k0, 0x8010
        mfc0    $k1, $14
        sw      $k1, 0x380($k0)
        mfc0    $k1, $13
        sw      $k1, 0x384($k0)
        mfc0    $k1, $8
        sw      $k1, 0x388($k0)
        mfc0    $k1, $12
        sw      $k1, 0x38c($k0)
        lw      $k1, 0x300($k0)
        nop
        jr      $k1
        rfe
handler_end:
