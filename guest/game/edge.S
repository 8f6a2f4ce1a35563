/* The beacons' screen test as the game keeps it: plain data in the executable, copied to
   EDGE_TEST_ADDRESS at start and run from there (code the game put in RAM runs in the
   interpreter), where game.toml names its compare as a widescreen cull site.
   a0: a projected screen x; v0: 1 when it lies on the 320-column screen. */
        .section .rodata
        .set noreorder
        .globl edge_test_code
        .globl edge_test_code_end
        .balign 4
edge_test_code:
        sltiu $v0, $a0, 320
        jr $ra
        nop
edge_test_code_end:
