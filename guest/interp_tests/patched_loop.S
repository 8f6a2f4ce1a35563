/* A loop whose taken branch the interpreter follows without leaving its engine: t1 += 1
   on each of 600 passes, t3 counting down. After pass 300 the loop stores t6 at t7 once
   (the test picks both: the loop's own add, a word beside the code, a word elsewhere),
   then goes on; it returns through ra. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        addiu   $t3, $zero, 600
        addiu   $t5, $zero, 300
1:      addiu   $t1, $t1, 1
        addiu   $t3, $t3, -1
        beq     $t3, $t5, 3f
        nop
2:      bne     $t3, $zero, 1b
        nop
        jr      $ra
        nop
3:      sw      $t6, 0($t7)
        b       2b
        nop
        .globl  data_word
data_word:
        .word   0
