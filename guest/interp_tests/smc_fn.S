/* The code of the translated game function at 0x80016110 as it stands in the text
   (s7 := 7, return), followed by the word a test stores over its first instruction. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        addiu   $s7, $zero, 7
        jr      $ra
        nop
replacement:
        addiu   $s7, $zero, 9
