/* The GTE's instructions in a row for kernel_faults.c, each at an address listed in
   gte_sites: moves to and from both register files, a command, a load and a store.
   gte_row(word, value): IR1 and H take the value, v0 takes them back (0x77 when the
   moves from the GTE did not run), RTPS, then IR1 is loaded from the word and stored
   back to it. */
        .set noreorder
        .text
        .globl gte_row
        .type gte_row, @function
gte_row:
        li      $v0, 0x77
gte_mtc2:
        mtc2    $a1, $9
gte_ctc2:
        ctc2    $a1, $26
gte_mfc2:
        mfc2    $v0, $9
        nop
gte_cfc2:
        cfc2    $v0, $26
        nop
gte_rtps:
        .word   0x4A180001              /* RTPS */
gte_lwc2:
        lwc2    $9, 0($a0)
gte_swc2:
        swc2    $9, 0($a0)
        jr      $ra
        nop
        .size gte_row, . - gte_row

        .section .rodata
        .globl gte_sites
gte_sites:
        .word   gte_mtc2, gte_ctc2, gte_mfc2, gte_cfc2, gte_rtps, gte_lwc2, gte_swc2
