/* The hills' strip as the game draws it: plain data in the executable, copied to
   HILLS_CODE_ADDRESS at first use and run from there (code the game put in RAM runs in
   the interpreter). From the camera (a halfword in the scratchpad, in 1/32 pixels) it
   works out the strip's scroll, 0.4 of the camera's in pixels, clamped at 0, and the
   stretch of the strip the screen shows, 160 columns either side of it; it links the
   tiles that reach into that stretch at their screen x.
   a0: the tiles' heights; a1: their packet table; a2: the tile count. */
        .section .rodata
        .set noreorder
        .set noat
        .globl hills_code
        .globl hills_code_end
        .balign 4
hills_code:
        addiu $sp, $sp, -40
        sw    $ra, 36($sp)
        sw    $s0, 32($sp)
        sw    $s1, 28($sp)
        sw    $s2, 24($sp)
        sw    $s3, 20($sp)
        sw    $s4, 16($sp)
        sw    $s5, 12($sp)
        sw    $s6, 8($sp)
        sw    $s7, 4($sp)
        addu  $s0, $a0, $zero       /* the heights */
        addu  $s4, $a1, $zero       /* the packet table */
        addu  $s7, $a2, $zero       /* the tile count */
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
1:      addiu $s1, $t4, -160        /* the stretch shown: its left end */
        addiu $s2, $t4, 160         /* and its right end */
        addu  $s3, $t4, $zero
        addu  $s5, $zero, $zero
2:      slt   $t0, $s5, $s7
        beq   $t0, $zero, 9f
        sll   $s6, $s5, 4           /* the tile's x in the strip */
        addiu $t0, $s6, 16
        slt   $t1, $s1, $t0
        beq   $t1, $zero, 8f        /* left of the stretch */
        slt   $t1, $s6, $s2
        beq   $t1, $zero, 8f        /* right of it */
        addu  $a0, $s5, $zero
        subu  $a1, $s6, $s3
        jal   hills_tile
        addiu $a1, $a1, 160
8:      b     2b
        addiu $s5, $s5, 1
9:      lw    $ra, 36($sp)
        lw    $s0, 32($sp)
        lw    $s1, 28($sp)
        lw    $s2, 24($sp)
        lw    $s3, 20($sp)
        lw    $s4, 16($sp)
        lw    $s5, 12($sp)
        lw    $s6, 8($sp)
        lw    $s7, 4($sp)
        jr    $ra
        addiu $sp, $sp, 40
hills_code_end:
