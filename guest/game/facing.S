/* The causeway's facing test as the game keeps it: plain data in the executable, copied
   to FACING_TEST_ADDRESS at first use and run from there (code the game put in RAM runs
   in the interpreter), where game.toml names its branch on NCLIP's winding as an
   exact-NCLIP site. The three screen points are the ones the last RTPT left in the GTE.
   v0: 1 when they wind clockwise (the side the game draws). */
        .section .rodata
        .set noreorder
        .globl facing_test_code
        .globl facing_test_code_end
        .balign 4
facing_test_code:
        cop2 0x1400006          /* NCLIP */
        mfc2 $v0, $24           /* MAC0 */
        nop
        blez $v0, 1f            /* facing away: 0x8013F10C */
        nop
        jr $ra
        li $v0, 1
1:      jr $ra
        move $v0, $zero
facing_test_code_end:
