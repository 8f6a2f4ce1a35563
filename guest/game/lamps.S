/* The lamp row's plan as the game keeps it: plain data in the executable, called where it
   lies (through an address the game first reads as data, so it runs in the interpreter,
   inside the executable's text), where game.toml names two of its instructions: the shift that
   turns the draw distance into a post count as a draw-distance clamp site, and the lamps'
   colour as a mod immediate site.
   a0: the draw distance (world units, a post every 256); a1: where the post count and the
   lamps' 15-bit colour go. */
        .section .rodata
        .set noreorder
        .globl lamps_code
        .globl lamps_code_end
        .balign 4
lamps_code:
        sra   $t0, $a0, 8           /* the posts within the draw distance */
        slti  $t1, $t0, 17          /* at most 16 */
        bnez  $t1, 1f
        ori   $v1, $zero, 0x03FF    /* the lamps' colour: amber */
        addiu $t0, $zero, 16
1:      bgez  $t0, 2f
        nop
        addu  $t0, $zero, $zero     /* none behind the camera */
2:      sw    $t0, 0($a1)
        jr    $ra
        sw    $v1, 4($a1)
lamps_code_end:
