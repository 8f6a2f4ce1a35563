/* Start-up of a guest program: clear BSS, set gp, call main, then stop in a BREAK
   so a test harness sees the end. main's result is left in v0. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        la      $t0, __bss_start
        la      $t1, _end
1:      beq     $t0, $t1, 2f
        nop
        sw      $zero, 0($t0)
        b       1b
        addiu   $t0, $t0, 4
2:      la      $gp, _gp
        jal     main
        nop
        break   0x3ff
3:      b       3b
        nop
