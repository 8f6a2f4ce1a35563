/* Callers' stubs of the sample BIOS's calls: each loads the function number into t1
   and jumps to its call vector (through a register, so the stub works from any
   segment); the arguments stay in a0-a3 and on the stack. The system calls trap with
   the function number in a0. */
#include "psx_bios_calls.h"

        .set noreorder
        .text

.macro BIOS_CALL name, vector, number
        .globl \name
        .type \name, @function
\name:
        li      $t2, \vector
        jr      $t2
        li      $t1, \number
        .size \name, . - \name
.endm

        BIOS_CALL bios_strcat, 0xA0, A0_STRCAT
        BIOS_CALL bios_strcmp, 0xA0, A0_STRCMP
        BIOS_CALL bios_strncmp, 0xA0, A0_STRNCMP
        BIOS_CALL bios_strcpy, 0xA0, A0_STRCPY
        BIOS_CALL bios_strncpy, 0xA0, A0_STRNCPY
        BIOS_CALL bios_strlen, 0xA0, A0_STRLEN
        BIOS_CALL bios_strchr, 0xA0, A0_STRCHR
        BIOS_CALL bios_toupper, 0xA0, A0_TOUPPER
        BIOS_CALL bios_tolower, 0xA0, A0_TOLOWER
        BIOS_CALL bios_bzero, 0xA0, A0_BZERO
        BIOS_CALL bios_memcpy, 0xA0, A0_MEMCPY
        BIOS_CALL bios_memset, 0xA0, A0_MEMSET
        BIOS_CALL bios_memmove, 0xA0, A0_MEMMOVE
        BIOS_CALL bios_memcmp, 0xA0, A0_MEMCMP
        BIOS_CALL bios_rand, 0xA0, A0_RAND
        BIOS_CALL bios_srand, 0xA0, A0_SRAND
        BIOS_CALL bios_putchar, 0xA0, A0_PUTCHAR
        BIOS_CALL bios_puts, 0xA0, A0_PUTS
        BIOS_CALL bios_printf, 0xA0, A0_PRINTF
        BIOS_CALL bios_exec, 0xA0, A0_EXEC

        BIOS_CALL bios_deliver_event, 0xB0, B0_DELIVER_EVENT
        BIOS_CALL bios_open_event, 0xB0, B0_OPEN_EVENT
        BIOS_CALL bios_close_event, 0xB0, B0_CLOSE_EVENT
        BIOS_CALL bios_wait_event, 0xB0, B0_WAIT_EVENT
        BIOS_CALL bios_test_event, 0xB0, B0_TEST_EVENT
        BIOS_CALL bios_enable_event, 0xB0, B0_ENABLE_EVENT
        BIOS_CALL bios_disable_event, 0xB0, B0_DISABLE_EVENT
        BIOS_CALL bios_open_thread, 0xB0, B0_OPEN_THREAD
        BIOS_CALL bios_close_thread, 0xB0, B0_CLOSE_THREAD
        BIOS_CALL bios_change_thread, 0xB0, B0_CHANGE_THREAD

        BIOS_CALL bios_sys_enq_int_rp, 0xC0, C0_SYS_ENQ_INT_RP
        BIOS_CALL bios_sys_deq_int_rp, 0xC0, C0_SYS_DEQ_INT_RP

.macro SYSTEM_CALL name, number
        .globl \name
        .type \name, @function
\name:
        li      $a0, \number
        syscall 0
        jr      $ra
        nop
        .size \name, . - \name
.endm

        SYSTEM_CALL bios_enter_critical_section, SYS_ENTER_CRITICAL_SECTION
        SYSTEM_CALL bios_exit_critical_section, SYS_EXIT_CRITICAL_SECTION
