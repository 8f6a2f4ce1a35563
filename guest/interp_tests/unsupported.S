/* Encodings the interpreter refuses or ignores, at fixed offsets from the entry. Words
   the assembler has no mnemonic for (reserved encodings) are spelled out. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        .word   0x00000001              /* +0x00 reserved SPECIAL function 01h: no effect */
        addiu   $t0, $zero, 1           /* +0x04 */
        beq     $zero, $zero, target    /* +0x08 */
        beq     $zero, $zero, _start    /* +0x0C a control transfer in the delay slot */
        nop
        .org    0x40
target: .word   0x7C000000              /* +0x40 primary opcode 1Fh */
        .word   0x00000000              /* +0x44 */
        .word   0x04020000              /* +0x48 REGIMM rt 02h */
        .word   0x48000000              /* +0x4C COP2 rs 00h is MFC2; rs 01h below */
        .word   0x48200000              /* +0x50 COP2 rs 01h */
