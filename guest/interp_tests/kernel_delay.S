/* The load delay of kernel-area code: a routine copied to 0x80008000 is jumped to (not
   called) and stores what its registers held after each load at 0x80100000 (R). */
        .set noreorder
        .set noat
#include "results.inc"

        .text
        .globl main
main:
        move    $s1, $ra
        lui     $s0, 0x8010
        COPY_CODE kcode, kcode_end, 0x8000, 0x8000
        la      $a0, data
        addiu   $a1, $zero, 5
        addiu   $t5, $zero, 6
        lui     $t0, 0x8000
        ori     $t0, $t0, 0x8000
        la      $ra, back
        jr      $t0
        nop
back:   jr      $s1
        addiu   $v0, $zero, 9

kcode:  lw      $a1, 0($a0)
        addu    $a2, $a1, $zero         /* the old a1 */
        addu    $a3, $a1, $zero         /* the loaded a1 */
        sw      $a2, 0($s0)
        sw      $a3, 4($s0)
        addiu   $a1, $zero, 5
        lw      $a1, 0($a0)
        lwl     $a1, 5($a0)             /* merges with the loaded value, not 5 */
        nop
        sw      $a1, 8($s0)
        lw      $t4, 4($a0)
        lw      $t5, 0($a0)             /* t4 arrives as this load completes */
        addu    $t7, $t5, $zero         /* still the old t5 */
        addu    $t6, $t4, $zero
        nop
        sw      $t6, 12($s0)
        sw      $t7, 16($s0)
        sw      $t5, 20($s0)
        jr      $ra
        nop
kcode_end:

        .data
        .align  2
data:   .word   0x11223344, 0xaabbccdd
