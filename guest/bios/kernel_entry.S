/* The kernel's assembly part: the exception handler (the RAM exception vector jumps
   here) and ReturnFromException, the dispatchers behind the A0/B0/C0 call vectors,
   the call of an event's handler, SaveState and RestoreState, FlushCache, the program
   hand-off of Exec, the ChangeThread system call and the stop for unrecoverable errors. */
#include "kernel_layout.h"
#include "psx_bios_calls.h"

        .set noreorder
        .set noat
        .text

/* The current thread's context back from its TCB, then RFE on the way to its resume PC. */
.macro RESTORE_CURRENT_THREAD
        lw      $k0, KTAB_PROCESSES($zero)
        nop
        lw      $k0, 0($k0)
        nop
        lw      $k1, TCB_HI($k0)
        nop
        mthi    $k1
        lw      $k1, TCB_LO($k0)
        nop
        mtlo    $k1
        lw      $k1, TCB_SR($k0)
        nop
        mtc0    $k1, $12
        .irp r, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,28,29,30,31
        lw      $\r, TCB_REG(\r)($k0)
        .endr
        lw      $k0, TCB_EPC($k0)
        nop
        jr      $k0
        rfe
.endm

/* The registers a SaveState buffer (struct bios_jmp_buf) holds, loaded from it. */
.macro LOAD_JMP_BUF buf
        lw      $ra, 0x00(\buf)
        lw      $sp, 0x04(\buf)
        lw      $fp, 0x08(\buf)
        .irp n, 0,1,2,3,4,5,6,7
        lw      $s\n, 0x0C + 4 * \n(\buf)
        .endr
        lw      $gp, 0x2C(\buf)
.endm

/* Exceptions: the interrupted context goes into the current thread's TCB, the C part
   services the cause on the kernel's own stack, and the context of the thread that is
   current afterwards (a ChangeThread may have switched) comes back before RFE returns
   to its resume PC. */
        .globl kernel_exception_entry
        .type kernel_exception_entry, @function
kernel_exception_entry:
        lw      $k0, KTAB_PROCESSES($zero)
        nop
        lw      $k0, 0($k0)
        nop
        .irp r, 1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,28,29,30,31
        sw      $\r, TCB_REG(\r)($k0)
        .endr
        mfhi    $k1
        sw      $k1, TCB_HI($k0)
        mflo    $k1
        sw      $k1, TCB_LO($k0)
        mfc0    $k1, $14
        sw      $k1, TCB_EPC($k0)
        mfc0    $k1, $12
        sw      $k1, TCB_SR($k0)
        mfc0    $k1, $13
        sw      $k1, TCB_CAUSE($k0)
        la      $sp, __exception_stack_top
        jal     kernel_exception
        move    $a0, $k0
        bnez    $v0, 1f
        nop
        RESTORE_CURRENT_THREAD
        /* The custom exit: the exit buffer's registers, 1 as SaveState's answer, still in
           the exception (the thread's context stays in its TCB for ReturnFromException). */
1:      LOAD_JMP_BUF $v0
        jr      $ra
        li      $v0, 1
        .size kernel_exception_entry, . - kernel_exception_entry

/* ReturnFromException: a handler of an interrupt chain leaves the exception at once, to
   the current thread's context (the kernel's stack is set afresh at every exception). */
        .globl k_return_from_exception
        .type k_return_from_exception, @function
k_return_from_exception:
        RESTORE_CURRENT_THREAD
        .size k_return_from_exception, . - k_return_from_exception

/* kernel_call_event_handler(handler): an event's handler called by the kernel's event
   delivery. Every handler it calls returns to kernel_event_handler_return, the
   delivery's one return point: BIOS call emulation delivers events itself and hands
   the handlers it calls that same return address, so the image names it (bios.ld
   keeps it at the start of the kernel window, where the image's profile says). */
        .section .text.kernel_head, "ax"
        .globl kernel_call_event_handler
        .type kernel_call_event_handler, @function
kernel_call_event_handler:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jalr    $a0
        nop
        .globl kernel_event_handler_return
kernel_event_handler_return:
        lw      $ra, 4($sp)
        nop
        jr      $ra
        addiu   $sp, $sp, 8
        .size kernel_call_event_handler, . - kernel_call_event_handler
        .text

/* Call dispatchers: t1 holds the function number, the table is read at every call (the
   A0 table in low RAM, the B0 and C0 tables in the kernel window; programs replace
   entries). A number past the table or without a function stops the machine with a
   report rather than jumping anywhere. */
.macro CALL_DISPATCH name, vector, table, entries
        .globl \name
        .type \name, @function
\name:
        sltiu   $t0, $t1, \entries
        beqz    $t0, 1f
        sll     $t0, $t1, 2
        lui     $t2, %hi(\table)
        addu    $t2, $t2, $t0
        lw      $t0, %lo(\table)($t2)
        nop
        beqz    $t0, 1f
        nop
        jr      $t0
        nop
1:      li      $a0, \vector
        j       kernel_bad_call
        move    $a1, $t1
        .size \name, . - \name
.endm

        CALL_DISPATCH kernel_a0_dispatch, BIOS_VECTOR_A0, KTAB_A0_CALLS, KTAB_A0_SLOTS
        CALL_DISPATCH kernel_b0_dispatch, BIOS_VECTOR_B0, kernel_b0_table, BIOS_B0_ENTRIES
        CALL_DISPATCH kernel_c0_dispatch, BIOS_VECTOR_C0, kernel_c0_table, BIOS_C0_ENTRIES

/* A table's entry for the calls the console documents as system errors: the dispatch
   left the function number in t1. */
.macro SYSTEM_ERROR name, vector
        .globl \name
        .type \name, @function
\name:
        li      $a0, \vector
        j       kernel_system_error
        move    $a1, $t1
        .size \name, . - \name
.endm

        SYSTEM_ERROR kernel_system_error_A0, BIOS_VECTOR_A0
        SYSTEM_ERROR kernel_system_error_B0, BIOS_VECTOR_B0
        SYSTEM_ERROR kernel_system_error_C0, BIOS_VECTOR_C0

/* SaveState (setjmp): 0 now, and the value RestoreState (longjmp) passes when it comes
   back here (1 when that is 0). */
        .globl k_save_state
        .type k_save_state, @function
k_save_state:
        sw      $ra, 0x00($a0)
        sw      $sp, 0x04($a0)
        sw      $fp, 0x08($a0)
        .irp n, 0,1,2,3,4,5,6,7
        sw      $s\n, 0x0C + 4 * \n($a0)
        .endr
        sw      $gp, 0x2C($a0)
        jr      $ra
        move    $v0, $zero
        .size k_save_state, . - k_save_state

        .globl k_restore_state
        .type k_restore_state, @function
k_restore_state:
        LOAD_JMP_BUF $a0
        bnez    $a1, 1f
        move    $v0, $a1
        li      $v0, 1
1:      jr      $ra
        nop
        .size k_restore_state, . - k_restore_state

/* FlushCache: every instruction-cache line invalidated the console's way. With interrupts
   off, the cache control register in tag-test mode and the cache isolated, a zero stored
   at each line's address lands in its tags (not in memory); then all is as it was. */
        .globl k_flush_cache
        .type k_flush_cache, @function
k_flush_cache:
        mfc0    $t0, $12
        li      $t1, ~1
        and     $t1, $t0, $t1
        mtc0    $t1, $12                /* interrupts off */
        lui     $t2, 0xFFFE
        lw      $t3, 0x130($t2)         /* the cache control register as it was */
        li      $t4, 0x804              /* instruction cache on, tag test */
        sw      $t4, 0x130($t2)
        lui     $t4, 1
        or      $t4, $t1, $t4
        mtc0    $t4, $12                /* isolate the cache */
        move    $t5, $zero
        li      $t6, 0x1000
1:      sw      $zero, 0($t5)
        addiu   $t5, $t5, 16
        bne     $t5, $t6, 1b
        nop
        mtc0    $t1, $12                /* isolation off */
        nop
        sw      $t3, 0x130($t2)
        mtc0    $t0, $12
        jr      $ra
        nop
        .size k_flush_cache, . - k_flush_cache

/* kernel_exec_enter(info, argc, argv): runs a loaded program at info->pc0 with its gp
   and (when info->s_addr is set) its stack; the caller's sp, fp, gp, ra and s0 wait in
   the info block, so a program that returns comes back here with v0 = 1. */
        .globl kernel_exec_enter
        .type kernel_exec_enter, @function
kernel_exec_enter:
        sw      $sp, 0x28($a0)
        sw      $fp, 0x2C($a0)
        sw      $gp, 0x30($a0)
        sw      $ra, 0x34($a0)
        sw      $s0, 0x38($a0)
        move    $s0, $a0
        lw      $t0, 0x20($a0)
        lw      $t1, 0x24($a0)
        beqz    $t0, 1f
        addu    $t0, $t0, $t1
        move    $sp, $t0
        move    $fp, $t0
1:      lw      $gp, 0x04($a0)
        lw      $t0, 0x00($a0)
        move    $a0, $a1
        jalr    $t0
        move    $a1, $a2
        lw      $sp, 0x28($s0)
        lw      $fp, 0x2C($s0)
        lw      $gp, 0x30($s0)
        lw      $ra, 0x34($s0)
        lw      $s0, 0x38($s0)
        jr      $ra
        li      $v0, 1
        .size kernel_exec_enter, . - kernel_exec_enter

/* kernel_change_thread_call(tcb): the ChangeThread system call; v0 = 1 once this thread
   runs again, 0 when the target was refused. */
        .globl kernel_change_thread_call
        .type kernel_change_thread_call, @function
kernel_change_thread_call:
        move    $a1, $a0
        li      $a0, SYS_CHANGE_THREAD
        syscall 0
        jr      $ra
        nop
        .size kernel_change_thread_call, . - kernel_change_thread_call

/* Unrecoverable: the report is already on the TTY; BREAK stops the machine. */
        .globl kernel_halt
        .type kernel_halt, @function
kernel_halt:
        break   0x3FE
1:      b       1b
        nop
        .size kernel_halt, . - kernel_halt

/* The kernel's exception stack. */
        .section .bss
        .balign 8
        .space  2048
        .globl __exception_stack_top
__exception_stack_top:
