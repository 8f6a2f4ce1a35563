/* The shape of the game runtime's VSync query that the VSync-wait emulation replaces:
   with a0 < 0 it returns the frame counter at 0x80090100; the GPUSTAT and root counter 1
   pointers are at 0x80090104 and 0x80090108, the cached counter 1 value at 0x8009010C.
   The wait path (a0 >= 0) is not modelled: it only spins here. */
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        lui     $v0, 0x8009
        lw      $v0, 0x104($v0)
        lui     $v1, 0x8009
        lw      $v1, 0x108($v1)
        addiu   $sp, $sp, -32
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lw      $s0, 0($v0)
        lw      $v0, 0($v1)
        lui     $v1, 0x8009
        lw      $v1, 0x10C($v1)
        subu    $v0, $v0, $v1
        andi    $s1, $v0, 0xFFFF
        bgez    $a0, wait
        nop
        lui     $v0, 0x8009
        lw      $v0, 0x100($v0)
        b       done
        nop
wait:
        b       wait
        nop
        .fill   54, 4, 0
done:
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        jr      $ra
        addiu   $sp, $sp, 32
