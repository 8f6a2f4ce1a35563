/* The distant hills' placement as the game keeps it: plain data in the executable, copied
   to HILLS_PLACE_ADDRESS at start and run from there (code the game put in RAM runs in the
   interpreter), where game.toml names its store as a backdrop x site.
   a0: where a hill vertex's x goes (a halfword); a1: that x on the 320-column screen. */
        .section .rodata
        .set noreorder
        .globl hills_place_code
        .globl hills_place_code_end
        .balign 4
hills_place_code:
        sh $a1, 0($a0)
        jr $ra
        nop
hills_place_code_end:
