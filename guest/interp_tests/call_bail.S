/* Interpreted code calling a BIOS function that never returns to its caller (it drops
   16 bytes of stack and jumps to 0); execution resumes after the call through a bail. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        move    $s7, $ra
        lui     $t0, 0xbfc0
        ori     $t0, $t0, 0x500
        jalr    $t0
        nop
        addiu   $s0, $zero, 1
        addiu   $sp, $sp, 16
        jr      $s7
        nop
