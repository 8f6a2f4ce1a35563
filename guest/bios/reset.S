/* The first ROM words: the reset vector at 0xBFC00000 and the boot-time exception
   vector at 0xBFC00180 (used while SR.BEV is set, before the kernel is in RAM). */
        .set noreorder
        .section .rom.reset, "ax"

        .globl rom_reset
        .type rom_reset, @function
rom_reset:
        lui     $t0, 0x0040             /* SR: BEV, interrupts off */
        mtc0    $t0, $12
        mtc0    $zero, $13
        la      $sp, __boot_stack_top
        j       rom_boot
        move    $fp, $sp
        .size rom_reset, . - rom_reset

        .org    0x100
        .asciz  "psxvarn sample BIOS"

/* Nothing raises an exception before the kernel exists; if something does, stop with a
   BREAK whose code says so. */
        .org    0x180
        .globl rom_boot_exception
        .type rom_boot_exception, @function
rom_boot_exception:
        break   0x3FD
1:      b       1b
        nop
        .size rom_boot_exception, . - rom_boot_exception
