/* A small BIOS-shaped ROM for the translation tests: reset code run from ROM that copies
   a kernel to RAM 0x500 and a shell to RAM 0x30000 (the layout the dispatcher knows),
   installs a call-vector stub at 0xA0, calls into both copies and returns to its caller.
   The kernel's call table at ROM 0xBFC00100 lists two more kernel routines. */
        .set noreorder
        .set noat

        .section .rom, "ax"
        .globl  _reset
_reset:
        addiu   $sp, $sp, -16
        sw      $ra, 0($sp)
        la      $a0, __kernel_rom
        li      $a1, 0x80000500
        la      $a2, __kernel_size
        jal     rom_copy
        nop
        la      $a0, __shell_rom
        li      $a1, 0x80030000
        la      $a2, __shell_size
        jal     rom_copy
        nop
        la      $t0, vector_stub         /* the A0 vector: lui/addiu t0, jr t0, nop */
        li      $t1, 0x800000A0
        lw      $t2, 0($t0)
        sw      $t2, 0($t1)
        lw      $t2, 4($t0)
        sw      $t2, 4($t1)
        lw      $t2, 8($t0)
        sw      $t2, 8($t1)
        sw      $zero, 12($t1)
        la      $t0, k_main
        jalr    $t0
        addiu   $s0, $zero, 0x10
        jal     rom_leaf
        addiu   $s0, $s0, 1
        lw      $ra, 0($sp)
        jr      $ra
        addiu   $sp, $sp, 16

/* a0 = source, a1 = destination, a2 = bytes (a multiple of 4). */
rom_copy:
        beq     $a2, $zero, 2f
        nop
1:      lw      $t3, 0($a0)
        addiu   $a0, $a0, 4
        sw      $t3, 0($a1)
        addiu   $a2, $a2, -4
        bne     $a2, $zero, 1b
        addiu   $a1, $a1, 4
2:      jr      $ra
        nop

rom_leaf:
        jr      $ra
        addiu   $s3, $zero, 0x33

vector_stub:
        lui     $t0, %hi(k_b0)
        addiu   $t0, $t0, %lo(k_b0)
        jr      $t0

        .org    0x100
call_table:
        .word   k_a0, k_b0

/* ---- kernel: runs from RAM 0x500 ---------------------------------------------------- */
        .section .kernel, "ax"
k_main:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        addiu   $s1, $zero, 0x11
        la      $t0, shell_main
        jalr    $t0
        nop
        addiu   $s1, $s1, 0x100
        lw      $ra, 4($sp)
        jr      $ra
        addiu   $sp, $sp, 8

k_a0:
        syscall 0
        jr      $ra
        nop

k_b0:
        jr      $ra
        addiu   $s4, $zero, 0x44

/* ---- shell: runs from RAM 0x30000 at KSEG0 ----------------------------------------- */
        .section .shell, "ax"
shell_main:
        jr      $ra
        addiu   $s2, $zero, 0x22
