/* The sample BIOS's calls (the console BIOS's numbering) in one list, from which the
   kernel's tables and declarations and the callers' stubs and declarations are made,
   and the system call numbers. Included from assembly too: preprocessor only. */
#ifndef PSX_BIOS_CALLS_H
#define PSX_BIOS_CALLS_H

/* The call vectors: function number in t1, arguments in a0-a3 and on the stack. */
#define BIOS_VECTOR_A0 0xA0
#define BIOS_VECTOR_B0 0xB0
#define BIOS_VECTOR_C0 0xC0
/* Entries of each table */
#define BIOS_TABLE_ENTRIES 0x44

/* A0: memory, strings, TTY and program execution */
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
/* B0: events, threads and TTY */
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
/* C0: the interrupt handler chains */
#define C0_SYS_ENQ_INT_RP 0x02
#define C0_SYS_DEQ_INT_RP 0x03

/* X(vector, number, result, caller's name, kernel function, parameters): callers call
   bios_<name>, the kernel implements the kernel function. */
#define BIOS_CALLS(X)                                                                               \
  X(A0, A0_STRCAT, char *, strcat, k_strcat, (char *dst, const char *src))                          \
  X(A0, A0_STRCMP, int, strcmp, k_strcmp, (const char *a, const char *b))                           \
  X(A0, A0_STRNCMP, int, strncmp, k_strncmp, (const char *a, const char *b, uint32_t n))           \
  X(A0, A0_STRCPY, char *, strcpy, k_strcpy, (char *dst, const char *src))                          \
  X(A0, A0_STRNCPY, char *, strncpy, k_strncpy, (char *dst, const char *src, uint32_t n))           \
  X(A0, A0_STRLEN, uint32_t, strlen, k_strlen, (const char *s))                                     \
  X(A0, A0_STRCHR, char *, strchr, k_strchr, (const char *s, int c))                                \
  X(A0, A0_TOUPPER, int, toupper, k_toupper, (int c))                                               \
  X(A0, A0_TOLOWER, int, tolower, k_tolower, (int c))                                               \
  X(A0, A0_BZERO, void, bzero, k_bzero, (void *dst, uint32_t n))                                    \
  X(A0, A0_MEMCPY, void *, memcpy, k_memcpy, (void *dst, const void *src, uint32_t n))              \
  X(A0, A0_MEMSET, void *, memset, k_memset, (void *dst, int c, uint32_t n))                        \
  X(A0, A0_MEMMOVE, void *, memmove, k_memmove, (void *dst, const void *src, uint32_t n))           \
  X(A0, A0_MEMCMP, int, memcmp, k_memcmp, (const void *a, const void *b, uint32_t n))               \
  X(A0, A0_RAND, int, rand, k_rand, (void))                                                         \
  X(A0, A0_SRAND, void, srand, k_srand, (uint32_t seed))                                            \
  X(A0, A0_PUTCHAR, void, putchar, k_putchar, (int c))                                              \
  X(A0, A0_PUTS, void, puts, k_puts, (const char *s))                                               \
  X(A0, A0_PRINTF, int, printf, k_printf, (const char *format, ...))                                \
  X(A0, A0_EXEC, int, exec, k_exec, (struct exec_info *info, int argc, char **argv))                \
  X(B0, B0_DELIVER_EVENT, void, deliver_event, k_deliver_event, (uint32_t ev_class, uint32_t spec)) \
  X(B0, B0_OPEN_EVENT, uint32_t, open_event, k_open_event,                                          \
    (uint32_t ev_class, uint32_t spec, uint32_t mode, void (*handler)(void)))                       \
  X(B0, B0_CLOSE_EVENT, int, close_event, k_close_event, (uint32_t event))                          \
  X(B0, B0_WAIT_EVENT, int, wait_event, k_wait_event, (uint32_t event))                             \
  X(B0, B0_TEST_EVENT, int, test_event, k_test_event, (uint32_t event))                             \
  X(B0, B0_ENABLE_EVENT, int, enable_event, k_enable_event, (uint32_t event))                       \
  X(B0, B0_DISABLE_EVENT, int, disable_event, k_disable_event, (uint32_t event))                    \
  X(B0, B0_OPEN_THREAD, uint32_t, open_thread, k_open_thread, (uint32_t pc, uint32_t sp, uint32_t gp)) \
  X(B0, B0_CLOSE_THREAD, int, close_thread, k_close_thread, (uint32_t thread))                      \
  X(B0, B0_CHANGE_THREAD, int, change_thread, k_change_thread, (uint32_t thread))                   \
  X(B0, B0_PUTCHAR, void, b0_putchar, k_putchar, (int c))                                           \
  X(B0, B0_PUTS, void, b0_puts, k_puts, (const char *s))                                            \
  X(C0, C0_SYS_ENQ_INT_RP, int, sys_enq_int_rp, k_sys_enq_int_rp,                                   \
    (int priority, struct int_chain_entry *entry))                                                  \
  X(C0, C0_SYS_DEQ_INT_RP, int, sys_deq_int_rp, k_sys_deq_int_rp,                                   \
    (int priority, struct int_chain_entry *entry))

/* System calls (function number in a0) */
#define SYS_ENTER_CRITICAL_SECTION 1
#define SYS_EXIT_CRITICAL_SECTION 2
#define SYS_CHANGE_THREAD 3

#endif
