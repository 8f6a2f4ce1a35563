/* Guest time across block edges: a loop whose blocks are entered from every kind of
   scoreboard state the cycle model leaves (credit left by a load, a load pending from a
   delay slot, credit on entry 0, a credit register merged by a coprocessor read, a
   multiply still running, waits for HI/LO) and that leave their straight runs mid-block
   (scratchpad loads and stores, stores into a page of the program's image, an overflow
   check, a write of COP0), then loops run as regions (one with loads and stores whose
   addresses it bounds, from RAM and from elsewhere). The translation tests run it
   with guest time in its every form and compare the cycles and the scoreboard. main
   returns a checksum of the values loaded. */
        .set noreorder
        .set noat

        .text
        .globl  main
main:
        la      $s0, words
        li      $s1, 0x1F800000          /* scratchpad */
        la      $s3, image_word
        li      $s2, 300                 /* iterations: enough to cross device deadlines */
        move    $s6, $ra
        move    $t2, $zero

loop:
        /* Credit left at the edge: a load, one instruction, a taken branch. */
        lw      $t0, 0($s0)
        addiu   $t1, $t1, 1
        bne     $t1, $zero, a1
        addiu   $t3, $t3, 3
a1:     addu    $t2, $t2, $t3
        addu    $t2, $t2, $t0

        /* A load in the delay slot: pending at the target, used there at once. */
        bne     $s2, $zero, b1
        lw      $t4, 4($s0)
b1:     addu    $t5, $t4, $t5
        xor     $t6, $t5, $t2

        /* Pending again, not used by the first instruction of the target. */
        beq     $zero, $zero, b2
        lw      $t4, 8($s0)
b2:     sll     $t7, $t6, 2
        addu    $t7, $t7, $t4

        /* A load into $zero: its credit sits on entry 0 across the edge. */
        lw      $zero, 0($s0)
        b       c1
        nop
c1:     lw      $t8, 12($s0)
        addiu   $t8, $t8, 1
        addu    $t2, $t2, $t8

        /* Loads back to back, into the same register and into another. */
        lw      $t0, 0($s0)
        lw      $t0, 4($s0)
        lw      $t1, 8($s0)
        b       d1
        addu    $t9, $t0, $t1
d1:     addu    $t2, $t2, $t9

        /* Bytes, halves and the unaligned pair. */
        lb      $t0, 1($s0)
        lbu     $t1, 2($s0)
        lh      $t3, 2($s0)
        lhu     $t4, 6($s0)
        lwl     $t5, 9($s0)
        lwr     $t5, 6($s0)
        addu    $t2, $t2, $t0
        addu    $t2, $t2, $t1
        addu    $t2, $t2, $t3
        addu    $t2, $t2, $t4
        addu    $t2, $t2, $t5

        /* A GTE read right after a load: the credit register becomes a merge of two. */
        lw      $t0, 0($s0)
        mfc2    $t1, $1
        nop
        b       f1
        nop
f1:     addu    $t6, $t6, $t0
        addu    $t6, $t6, $t1
        bne     $t6, $zero, f2
        addu    $t2, $t2, $t6
f2:     lw      $t0, 4($s0)
        mfc2    $t3, $2
        b       f3
        nop
f3:     addu    $t2, $t2, $t3

        /* Credit on entry 0 left behind when a GTE read makes another register the
           credit register: the block after reads entry 0 after its load. */
        lw      $zero, 4($s0)
        mfc2    $t1, $1
        nop
        b       g1
        nop
g1:     lw      $t0, 0($s0)
        addu    $t2, $t2, $t1
        addu    $t2, $t2, $t0
        lw      $t5, 0($s0)              /* two loads into one register clear entry 0 */
        lw      $t5, 4($s0)

        /* A small block after one that leaves its whole state known runs in place; the
           credit the load left is used up there, and the ordinary form after it (MFLO
           has none other) charges from the scoreboard it leaves. */
        b       h0
        nop
h0:     lw      $t0, 8($s0)
        b       h1
        nop
h1:     addu    $t1, $t1, $t0
        bne     $t1, $zero, h2
        addu    $t3, $t3, $t1
h2:     mflo    $t4
        addu    $t2, $t2, $t3

        /* A delay slot that leaves the straight run: a scratchpad load and store. */
        bne     $s2, $zero, k1
        lw      $t4, 8($s1)
k1:     addu    $t2, $t2, $t4
        beq     $s2, $zero, k2
        sw      $t2, 12($s1)
k2:     addu    $t2, $t2, $t4

        /* A call, with a load in its delay slot, and the return to the resume point. */
        jal     leaf
        lw      $t0, 4($s0)
        addu    $t2, $t2, $v1

        /* A multiply still running across the edge. */
        mult    $t2, $t6
        b       m1
        lw      $t0, 0($s0)
m1:     mflo    $t4
        addu    $t2, $t2, $t4

        /* Multiplies inside one straight run: a wait for HI/LO, a read whose own cycle
           covers the last one, a load and a divide after a wait, and a wait that load
           credit would absorb (the ordinary form takes that one). */
        mult    $t2, $t6
        addu    $t7, $t7, $t1
        mflo    $t4
        addu    $t2, $t2, $t4
        andi    $t5, $t2, 0x3FF
        multu   $t5, $t5
        addu    $t7, $t7, $t5
        xor     $t7, $t7, $t2
        addu    $t7, $t7, $t4
        sll     $t7, $t7, 1
        mfhi    $t5
        lw      $t0, 0($s0)
        div     $zero, $t2, $t3
        lw      $t0, 4($s0)
        mflo    $t4
        addu    $t2, $t2, $t4
        addu    $t2, $t2, $t5

        /* The scratchpad mid-block: the straight run goes on in the ordinary form. */
        lw      $t0, 0($s0)
        addu    $t3, $t2, $t0
        lw      $t4, 0($s1)
        addu    $t4, $t4, $t3
        sw      $t4, 4($s1)
        sw      $t4, 16($s0)
        lw      $t5, 4($s1)
        addu    $t2, $t2, $t5

        /* Stores into a page of the image: the same word back (the page stays watched),
           then a new one (the page counts as modified from then on). */
        lw      $t4, 0($s3)
        addiu   $t1, $t1, 1
        sw      $t4, 0($s3)
        sw      $t2, 4($s3)
        lw      $t5, 4($s3)
        addu    $t2, $t2, $t5

        /* An add that could overflow is checked, and COP0 written, inside the run. */
        andi    $t3, $t2, 0xFFFF
        addi    $t3, $t3, 1
        mtc0    $zero, $3
        addu    $t2, $t2, $t3

        addiu   $s2, $s2, -1
        bne     $s2, $zero, loop
        sw      $t2, 20($s0)

        /* Loops run as regions, in a function of their own (small enough to have them). */
        jal     regions
        nop

        /* Bounded loads and stores in a region: from a table in RAM, and loads across
           the end of the first RAM mirror (the span would wrap round it to the words
           written here first). */
        lui     $t0, 0x8000
        sw      $s0, 0($t0)
        sw      $s3, 4($t0)
        sw      $s0, 8($t0)
        sw      $s3, 12($t0)
        la      $a0, table
        la      $a2, table
        jal     spans
        li      $a1, 40
        addu    $t2, $t2, $v0
        li      $a0, 0x801FFFF0
        jal     spans
        li      $a1, 40
        addu    $t2, $t2, $v0
        /* A pointer stepped across the end of the first RAM mirror: the window found
           where the region was entered (the mirror it pointed into) ends where the
           next mirror starts, whose first words are those written above. */
        li      $a0, 0x801FFFE0
        jal     walk
        li      $a1, 16
        addu    $t2, $t2, $v0

        /* Neighbouring registers drained at once, one of them holding what a load left
           after a coprocessor read merged another register into the credit register:
           both entries are left empty. */
        lw      $k1, 4($s0)
        mfc2    $a0, $1
        nop
        b       z1
        nop
z1:     addu    $t0, $k0, $k1

        move    $v0, $t2
        jr      $s6
        nop

/* A loop that calls nothing: its passes after the first run as one region. Its rare way
   (one pass in forty) starts a cache line of its own, not yet fetched when the loop first
   goes round, so the region must not start before it is. Every eighth pass its first load
   reads the scratchpad, so that the region leaves at its first instruction with the
   credit the back edge left and the registers its passes changed. */
regions:
        li      $s2, 40
        move    $t8, $s0
r0:     lw      $t0, 0($t8)
        addiu   $s2, $s2, -1
        addiu   $t1, $s2, -20
        bne     $t1, $zero, r2
        addu    $t2, $t2, $t0
        b       r1
        nop
        .align  4
r1:     xor     $t2, $t2, $s2
        addu    $t2, $t2, $t1
        sll     $t3, $t2, 1
        addu    $t2, $t2, $t3
r2:     addu    $t2, $t2, $t0
        andi    $t3, $s2, 7
        sltiu   $t3, $t3, 1
        subu    $t3, $zero, $t3          /* all ones on every eighth pass */
        xor     $t9, $s1, $s0
        and     $t9, $t9, $t3
        xor     $t8, $s0, $t9            /* the scratchpad then, else the words */
        lw      $t4, 4($s0)
        bne     $s2, $zero, r0
        nop
        jr      $ra
        nop

/* A loop whose loads from $a0 and stores from $a2 (which it never writes) have offsets
   known to lie in a range, and whose pointer walked through the table reads and writes
   every other pass through the next RAM mirror (outside the window found where the
   region was entered). Returns a checksum of what it loaded. */
spans:
        move    $v0, $zero
        la      $t5, table + 64
s0:     andi    $t0, $a1, 7
        sll     $t0, $t0, 2              /* 0 to 28 */
        addu    $t1, $a0, $t0
        lw      $t3, 0($t1)
        lbu     $t4, 3($t1)
        addu    $v0, $v0, $t3
        xor     $v0, $v0, $t4
        addu    $t8, $a2, $t0
        sw      $v0, 32($t8)
        andi    $t7, $a1, 1
        sll     $t7, $t7, 21             /* 0 or 2 MiB */
        addu    $t7, $t5, $t7
        lw      $t6, 0($t7)
        sw      $v0, 4($t7)
        addiu   $t5, $t5, 8
        addu    $v0, $v0, $t6
        addiu   $a1, $a1, -1
        bne     $a1, $zero, s0
        nop
        jr      $ra
        nop

/* Sums the $a1 words from $a0 on. */
walk:
        move    $v0, $zero
w0:     lw      $t0, 0($a0)
        addiu   $a1, $a1, -1
        addu    $v0, $v0, $t0
        bne     $a1, $zero, w0
        addiu   $a0, $a0, 4
        jr      $ra
        nop

leaf:   addu    $v1, $t0, $t2
        jr      $ra
        addiu   $v1, $v1, 7

        .data
        .align  2
image_word:
        .word   0x13572468, 0

        .bss
        .align  2
        .globl  words
words:
        .space  4 * 8
table:
        .space  4 * 128
