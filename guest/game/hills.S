/* The hills' stretch as the game works it out: plain data in the executable, copied to
   HILLS_CODE_ADDRESS at first use and run from there (code the game put in RAM runs in
   the interpreter). From the camera (a halfword in the scratchpad, in 1/32 pixels) it
   works out the strip's scroll, 0.4 of the camera's in pixels, clamped at 0, and the
   stretch of the strip the screen shows, 160 columns either side of it. s0, s4 and s7
   hold the strip's height list, packet table and tile count meanwhile, as the game's
   drawing code keeps them.
   a0: the heights; a1: the packet table; a2: the tile count; a3: where the stretch's
   left and right ends and the scroll go. */
        .section .rodata
        .set noreorder
        .set noat
        .globl hills_code
        .globl hills_code_end
        .balign 4
hills_code:
        addiu $sp, $sp, -16
        sw    $s0, 12($sp)
        sw    $s4, 8($sp)
        sw    $s7, 4($sp)
        addu  $s0, $a0, $zero
        addu  $s4, $a1, $zero
        addu  $s7, $a2, $zero
        lui   $t0, 0x1F80
        lh    $t1, 0x176($t0)       /* the camera */
        lui   $t2, 0x6666
        ori   $t2, $t2, 0x6667
        mult  $t1, $t2
        mfhi  $t3
        sra   $t4, $t3, 5           /* the scroll: the camera x 0.4 / 32 */
        addu  $t5, $t4, $zero
        sll   $t4, $t4, 16
        bgez  $t4, 1f
        addiu $t4, $t5, 0
        addu  $t5, $zero, $zero     /* a negative scroll is 0 */
        addiu $t4, $t5, 0
1:      addiu $v0, $t4, -160        /* the stretch shown: its left end */
        addiu $v1, $t4, 160         /* and its right end */
        sw    $v0, 0($a3)
        sw    $v1, 4($a3)
        sw    $t4, 8($a3)
        lw    $s0, 12($sp)
        lw    $s4, 8($sp)
        lw    $s7, 4($sp)
        jr    $ra
        addiu $sp, $sp, 16
hills_code_end:
