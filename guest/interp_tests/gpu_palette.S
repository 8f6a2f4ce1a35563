/* The GPU's palette cache as a program sees it through the ports: raw 1 x 1 sprites of a
   4-bit page whose texels are all index 1, drawn at (100 + i, 100) while palette entry 1
   is rewritten in VRAM between them, then read back through GPUREAD. Results stored in
   order at 0x80100000 (R); main returns their count. */
        .set noreorder
        .set noat
#include "results.inc"

        .macro GP0 word
        li      $t1, \word
        sw      $t1, 0x1810($s2)
        .endm
        .macro READ
        lw      $t0, 0x1810($s2)
        nop
        R       $t0
        .endm
        /* palette x (0 or 16) at y 300: entry 0 = 1, entry 1 = \entry */
        .macro PALETTE x, entry
        GP0     0xA0000000
        GP0     (0x012C0000 | \x)
        GP0     0x00010002
        GP0     ((\entry << 16) | 1)
        .endm
        /* the sprite at (\x, 100), palette field \clut */
        .macro SPRITE x, clut
        GP0     0x6D000000
        GP0     (0x00640000 | \x)
        GP0     (\clut << 16)
        .endm

        .text
        .globl main
main:
        move    $s1, $ra
        lui     $s0, 0x8010
        lui     $s2, 0x1f80
        li      $t1, 0
        sw      $t1, 0x1814($s2)        /* GP1(00h) */
        GP0     0xE3000000              /* the whole of VRAM to draw in */
        GP0     0xE407FFFF
        GP0     0xA0000000              /* texels of index 1 at (512, 0), page x 8 */
        GP0     0x00000200
        GP0     0x00010001
        GP0     0x00001111
        GP0     0xA0000000              /* and at (576, 0), page x 9 */
        GP0     0x00000240
        GP0     0x00010001
        GP0     0x00001111
        PALETTE 0, 0x1111
        PALETTE 16, 0x4444
        GP0     0xE1000008              /* page x 8, 4-bit */
        SPRITE  100, 0x4B00             /* 0: palette (0, 300) loaded */
        PALETTE 0, 0x2222
        SPRITE  101, 0x4B00             /* 1: the same names: the cached palette */
        GP0     0x01000000              /* clear the cache */
        SPRITE  102, 0x4B00             /* 2: read afresh */
        PALETTE 0, 0x3333
        SPRITE  103, 0x4B01             /* 3: another palette, (16, 300) */
        SPRITE  104, 0x4B00             /* 4: back to (0, 300): reloaded */
        PALETTE 0, 0x5555
        GP0     0xE1000009              /* page x 9 */
        SPRITE  105, 0x4B00             /* 5: another page: reloaded */
        GP0     0xC0000000              /* read the six pixels back */
        GP0     0x00640064
        GP0     0x00010006
        READ
        READ
        READ
        move    $ra, $s1
        jr      $ra
        li      $v0, idx
