/* The cloud layer's column arithmetic as the engine keeps it: plain data in the
   executable, copied to TILES_CODE_ADDRESS at first use and run from there (code the game
   put in RAM runs in the interpreter), where game.toml's [widescreen.bg2d] names its
   sites. From the layer's camera x it works out how many columns the screen shows, the
   first one's place in the ring and its screen x, and where new columns are streamed on
   the left and on the right.
   a0: the camera x; a1: where the count, ring column, screen x and the left and right
   stream positions go. */
        .section .rodata
        .set noreorder
        .globl tiles_code
        .globl tiles_code_end
        .balign 4
tiles_code:
        addiu $t0, $zero, 21        /* the columns a 320-pixel screen shows: 0x8013F600 */
        sra   $t2, $a0, 4           /* the camera's column */
        andi  $t1, $t2, 63          /* its place in the ring: 0x8013F608 */
        andi  $t4, $a0, 15
        subu  $t3, $zero, $t4       /* the first column's screen x: 0x8013F610 */
        addiu $t5, $a0, 0           /* streamed on the left: 0x8013F614 */
        addiu $t6, $a0, 320         /* and on the right: 0x8013F618 */
        sw    $t0, 0($a1)
        sw    $t1, 4($a1)
        sw    $t3, 8($a1)
        sw    $t5, 12($a1)
        jr    $ra
        sw    $t6, 16($a1)
tiles_code_end:
