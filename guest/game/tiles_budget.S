/* The cloud engine's ring base and column budget, kept with its column arithmetic: plain
   data in the executable, copied to TILES_BUDGET_ADDRESS at first use and run from there
   (code in RAM runs in the interpreter), where game.toml's [widescreen.bg2d] names the
   two sites. tiles_ring_base works out where the ring starts; tiles_room says whether
   another column fits the engine's budget of 24 (a0: the columns drawn so far). */
        .section .rodata
        .set noreorder
        .globl tiles_budget_code
        .globl tiles_budget_code_end
        .balign 4
tiles_budget_code:
        lui   $v0, 0x8014           /* tiles_ring_base: 0x8013F640 */
        addiu $v0, $v0, -0x4F00     /* the ring, 0x8013B100: 0x8013F644 */
        jr    $ra
        nop
        sltiu $v0, $a0, 24          /* tiles_room: 0x8013F650, the budget test */
        jr    $ra
        nop
tiles_budget_code_end:
