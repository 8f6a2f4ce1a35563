/* Function numbers of the sample BIOS's call tables (the console BIOS's numbering) and
   the system call numbers. Shared by the kernel's tables and the callers' stubs, so it
   holds only preprocessor constants (it is included from assembly too). */
#ifndef PSX_BIOS_CALLS_H
#define PSX_BIOS_CALLS_H

/* A0 table: memory, strings, TTY and program execution */
#define A0_STRCAT 0x15
#define A0_STRCMP 0x17
#define A0_STRNCMP 0x18
#define A0_STRCPY 0x19
#define A0_STRNCPY 0x1A
#define A0_STRLEN 0x1B
#define A0_STRCHR 0x1E
#define A0_TOUPPER 0x25
#define A0_TOLOWER 0x26
#define A0_BZERO 0x28
#define A0_MEMCPY 0x2A
#define A0_MEMSET 0x2B
#define A0_MEMMOVE 0x2C
#define A0_MEMCMP 0x2D
#define A0_RAND 0x2F
#define A0_SRAND 0x30
#define A0_PUTCHAR 0x3C
#define A0_PUTS 0x3E
#define A0_PRINTF 0x3F
#define A0_EXEC 0x43
#define A0_COUNT 0x44

/* B0 table: events, threads and TTY */
#define B0_DELIVER_EVENT 0x07
#define B0_OPEN_EVENT 0x08
#define B0_CLOSE_EVENT 0x09
#define B0_WAIT_EVENT 0x0A
#define B0_TEST_EVENT 0x0B
#define B0_ENABLE_EVENT 0x0C
#define B0_DISABLE_EVENT 0x0D
#define B0_OPEN_THREAD 0x0E
#define B0_CLOSE_THREAD 0x0F
#define B0_CHANGE_THREAD 0x10
#define B0_PUTCHAR 0x3D
#define B0_PUTS 0x3F
#define B0_COUNT 0x40

/* C0 table: the interrupt handler chains */
#define C0_SYS_ENQ_INT_RP 0x02
#define C0_SYS_DEQ_INT_RP 0x03
#define C0_COUNT 0x04

/* System calls (function number in a0) */
#define SYS_ENTER_CRITICAL_SECTION 1
#define SYS_EXIT_CRITICAL_SECTION 2
#define SYS_CHANGE_THREAD 3

#endif
