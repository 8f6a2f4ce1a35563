/* The sample BIOS's calls (the console BIOS's numbering) in one list, from which the
   kernel's tables and declarations and the callers' stubs and declarations are made,
   and the system call numbers. Included from assembly too: preprocessor only. */
#ifndef PSX_BIOS_CALLS_H
#define PSX_BIOS_CALLS_H

/* The call vectors: function number in t1, arguments in a0-a3 and on the stack. */
#define BIOS_VECTOR_A0 0xA0
/* A function number has meaning only together with its vector: 0x3F is printf through A0 but puts
   through B0, and 0x3E is puts through A0 but gets through B0. The first field of every X row is
   the bare suffix A0, B0 or C0, so an expansion can paste it onto BIOS_VECTOR_ or use it to pick a
   table. */
#define BIOS_VECTOR_B0 0xB0
/* These values are plain literals without casts or integer suffixes because assembly sources take
   them too. The constants in psx_bios.h carry a u suffix and sit beside C types, so they belong to
   C code. */
#define BIOS_VECTOR_C0 0xC0
/* Entries of each table: the console's numbering; a number past them stops with a
   report. */
#define BIOS_A0_ENTRIES 0xB5
/* An entry count is the highest number in use plus one. For B0 that is wait_card_status, 0x5D,
   which gives 0x5E, or 94 entries. Adding a call above the top number means raising the count with
   it, since a number equal to the count is already past the table. */
#define BIOS_B0_ENTRIES 0x5E
/* The highest C0 number is get_card_find_mode, 0x1D, hence 0x1E. Across the four lists below
   (base, more, zero and error calls) each number from 0 up to its table's count appears exactly
   once. Moving a call from one list to another must keep that, or a table entry ends up with no
   definition or with two. */
#define BIOS_C0_ENTRIES 0x1E

/* Numbers the tests and programs of ours name. A0: */
#define A0_FILE_OPEN 0x00
/* The third argument, whence, takes SEEK_FROM_START (0) or SEEK_FROM_HERE (1) from psx_bios.h. The
   offset is signed, so a seek from the current position can go backwards. */
#define A0_FILE_SEEK 0x01
/* The file calls are mirrored in B0 with 0x32 added: read is 0x02 here and 0x34 there, and both
   rows name lib_file_read. The mirror covers A0 0x00 to 0x09, so a change to one of those library
   functions shows through both vectors. */
#define A0_FILE_READ 0x02
/* The number skipped just before this one, 0x03, is file_write. It has a list row and therefore a
   bios_file_write caller, but no constant here. These constants are written by hand beside the
   lists, so a number has to agree with its row below. */
#define A0_FILE_CLOSE 0x04
/* The signed conversion. Its neighbour strtoul, 0x0C, takes the same three parameters but returns
   uint32_t and is backed by a function of its own, so the two numbers are not interchangeable. */
#define A0_STRTOL 0x0D
/* atol, 0x11, is backed by the same lib_atoi, as int and long are both 32 bits wide on this
   machine. */
#define A0_ATOI 0x10
/* Works as setjmp does: the buffer is a struct bios_jmp_buf of 12 words (ra, sp, fp, eight s
   registers and gp), 48 bytes. It holds registers and not the stack's contents, so the function
   that saved must still be running when the state is restored. */
#define A0_SAVE_STATE 0x13
/* The longjmp half. Control resumes at the saved ra with the saved stack pointer instead of coming
   back to the caller, so code placed after this call is not reached. The second argument is the
   value the resumed save_state call appears to return. */
#define A0_RESTORE_STATE 0x14
/* First of the string calls of the base list. That list is not a run of consecutive numbers:
   strncat, 0x16, falls between strcat and strcmp but is in BIOS_CALLS_MORE, so its stub lives with
   the later ones. */
#define A0_STRCAT 0x15
/* As in C, the sign of the result gives the order and zero means equal, so a test for equality has
   to compare with 0. */
#define A0_STRCMP 0x17
/* The limit n is the third argument, in a2, and it is unsigned: a negative length computed by a
   caller turns into a huge one. */
#define A0_STRNCMP 0x18
/* The destination's size is not passed, so the caller must make sure that it holds the whole
   source and its terminator. */
#define A0_STRCPY 0x19
#define A0_STRNCPY 0x1A
/* The result is uint32_t, so a difference of two lengths wraps instead of going negative: 3 - 5
   gives 0xFFFFFFFE. Compare the lengths rather than testing the sign of a subtraction. */
#define A0_STRLEN 0x1B
/* k_strchr also backs index, 0x1C. The row for 0x1E is in the base list and the one for 0x1C in
   the other, so the two callers' stubs come from different assembly files though they reach one
   function. */
#define A0_STRCHR 0x1E
/* lib_strrchr likewise serves rindex, 0x1D. Unlike k_strchr it has the lib_ prefix, which marks a
   function run from the ROM. */
#define A0_STRRCHR 0x1F
/* There is no parameter for the position reached, so the library has to remember it between calls,
   as C's strtok does: pass the string first and a null pointer to go on. Two scans cannot be
   interleaved, and the string is cut up in place, so it must be writable. */
#define A0_STRTOK 0x23
#define A0_STRSTR 0x24
#define A0_TOUPPER 0x25
#define A0_TOLOWER 0x26
/* Takes the destination and the length, with no fill value. The length is therefore in a1 here but
   in a2 for memset, which matters to assembly that loads the argument registers itself. */
#define A0_BZERO 0x28
/* The destination comes first. bcopy, 0x27, takes the source first, so swapping one number for the
   other also means swapping a0 and a1. For areas that overlap use memmove. */
#define A0_MEMCPY 0x2A
/* Arguments are destination, fill value, length. The length counts bytes, so clearing 128
   halfwords takes 256. */
#define A0_MEMSET 0x2B
/* The one to use when source and destination overlap, such as when moving a buffer's contents
   along by a few bytes. Its arguments are in memcpy's order. */
#define A0_MEMMOVE 0x2C
/* k_memcmp also backs bcmp, 0x29, so that call answers with an ordering as well, not just with
   equal or different. */
#define A0_MEMCMP 0x2D
/* Takes no argument, so the sequence comes from state held on the BIOS side. Everything that calls
   it draws from the same sequence, and an extra call anywhere shifts the numbers the others get. */
#define A0_RAND 0x2F
/* Sets the state that rand steps through. Seeding with the same value before a run makes its
   sequence repeat, which is what a repeatable test needs. */
#define A0_SRAND 0x30
/* Four arguments (base, count, width, compare) just fill a0 to a3. bsearch and lsearch put a key
   in front, which makes five, so their compare function goes on the stack. Width is the size of
   one element in bytes. */
#define A0_QSORT 0x31
/* Allocates from the heap that A0_INIT_HEAP set up, so that call has to come first. Kernel memory
   has separate calls, B0 0x00 and 0x01, and a block must go back through the free of its own pair. */
#define A0_MALLOC 0x33
#define A0_FREE 0x34
/* Gives the heap its start address and its size in bytes; the caller chooses a region clear of the
   program's code, data and stack. Calling it again starts the heap afresh, so blocks handed out
   before must no longer be used. */
#define A0_INIT_HEAP 0x39
/* The console calls are mirrored in B0 one number higher: getchar, putchar, gets and puts are 0x3B
   to 0x3E here and 0x3C to 0x3F there. The B0 callers carry a b0_ prefix because each caller's
   name must be unique in the list. */
#define A0_PUTCHAR 0x3C
#define A0_PUTS 0x3E
/* The one variadic call. The format takes a0 and the first three values a1 to a3; a fourth value
   goes on the stack. B0 has no mirror of it, as 0x3F there is puts. */
#define A0_PRINTF 0x3F
#define A0_UNRESOLVED_EXCEPTION 0x40
/* Takes a file name and a struct exec_info, the same structure A0_LOAD and A0_EXEC work with. Its
   result is a uint32_t, while load, 0x42, returns an int. */
#define A0_LOAD_TEST 0x41
/* The exec_info starts with 10 header words (pc0 to s_size, 40 bytes), followed by 5 words in
   which the caller's sp, fp, gp, ra and s0 are kept while the program runs. The structure must
   therefore be writable and lie where the started program does not overwrite it, or there is no
   way back. */
#define A0_EXEC 0x43
/* Needed after writing instructions to RAM and before running them, because the processor's
   instruction cache does not notice stores. tiles_install in tiles.c shows the order: it copies
   both pieces of code, flushes, and then makes its first call into them. */
#define A0_FLUSH_CACHE 0x44
/* The last number of the A0 table, which is why BIOS_A0_ENTRIES is 0xB5 (181 entries). The index
   argument selects which piece of information is returned. */
#define A0_GET_SYSTEM_INFO 0xB4
/* B0: */
#define B0_INIT_TIMER 0x02
/* The timer calls take a timer's number, whereas an event on the same counter is opened with its
   class: EVCLASS_RCNT(2) is 0xF2000002 for timer 2. */
#define B0_GET_TIMER 0x03
/* Setting a timer up and letting it interrupt are separate calls: init_timer takes the target and
   flags, and this one takes just the timer's number. */
#define B0_ENABLE_TIMER_IRQ 0x04
#define B0_DISABLE_TIMER_IRQ 0x05
#define B0_RESTART_TIMER 0x06
/* Names its events by class and spec instead of by handle, so whoever delivers needs no handle.
   For the vertical blank the pair is EVCLASS_VBLANK with EVSPEC_INTERRUPT. */
#define B0_DELIVER_EVENT 0x07
/* Returns a handle of the form EVENT_HANDLE(i), for instance 0xF1000002 for slot 2, or
   BIOS_FAILED. Compare with BIOS_FAILED, as valid handles have their top bit set too and look
   negative when taken as int. The handler matters for EVMODE_CALL; with EVMODE_MARK the event is
   marked instead. */
#define B0_OPEN_EVENT 0x08
#define B0_CLOSE_EVENT 0x09
/* Waits for the delivered mark, so it suits events opened with EVMODE_MARK. The event has to be
   enabled first, or the wait has nothing to end it. */
#define B0_WAIT_EVENT 0x0A
/* The polling form of the wait: it answers at once whether the event was delivered, which lets a
   caller count its tries and give up. */
#define B0_TEST_EVENT 0x0B
/* Opening an event does not start its deliveries; this call does. Setting up whatever the handler
   uses between the two calls means that it cannot run too early. */
#define B0_ENABLE_EVENT 0x0C
#define B0_DISABLE_EVENT 0x0D
/* The caller supplies the entry point, stack pointer and gp. Stacks grow downwards here, so sp is
   the high end of the memory set aside, and each thread needs a stack of its own. The result is
   THREAD_HANDLE(i), such as 0xFF000001 for slot 1. */
#define B0_OPEN_THREAD 0x0E
#define B0_CLOSE_THREAD 0x0F
/* Takes a handle from open_thread. Thread changing also exists as system call 3,
   SYS_CHANGE_THREAD, where the function number goes in a0 instead of t1. */
#define B0_CHANGE_THREAD 0x10
/* Takes a buffer and its size for each of two ports. The kernel fills them after the call has
   returned, so they must stay in place while the pads run and not be locals of a function that
   ends. Check the status byte for PAD_STATUS_OK before using the buttons, which read 0 when
   pressed. */
#define B0_INIT_PAD 0x12
#define B0_START_PAD 0x13
#define B0_STOP_PAD 0x14
/* The other way to read pads: instead of two byte buffers it takes a pad type and a pointer to one
   word for the buttons. */
#define B0_PAD_INIT_AND_START 0x15
#define B0_PAD_GET_BUTTONS 0x16
/* Takes no argument and undoes B0_SET_CUSTOM_EXIT, putting the normal return from exceptions back. */
#define B0_SET_DEFAULT_EXIT 0x18
/* Uses the same struct bios_jmp_buf as save_state, so that call is a handy way to fill it. After
   an exception, execution goes on at its ra with its sp, so the sp has to point to a stack that is
   free for use at that moment. */
#define B0_SET_CUSTOM_EXIT 0x19
/* The counterpart of deliver_event, with the same class and spec arguments: it takes a delivered
   mark back, so that a later wait or test does not answer for an old delivery. */
#define B0_UNDELIVER_EVENT 0x20
#define B0_PUTCHAR 0x3D
#define B0_PUTS 0x3F
/* Answers the address of the table itself, with entry n at n * 4 bytes: exception_handler, number
   0x06, is at offset 0x18. The call that returns the C0 table is itself a B0 call. */
#define B0_GET_C0_TABLE 0x56
/* Offsets follow the same rule, so this call's own entry is at 0x57 * 4 = 0x15C. There is no such
   call for the A0 table. */
#define B0_GET_B0_TABLE 0x57
/* C0: */
#define C0_SYS_ENQ_INT_RP 0x02
/* Takes the priority the entry was queued with as well as the entry, since each priority has its
   own chain. The chain's next pointer is inside the caller's int_chain_entry, so the entry must
   stay in memory until it has been taken out. */
#define C0_SYS_DEQ_INT_RP 0x03
/* Its first argument is a counter's number, where 3 stands for the vertical blank as in
   EVCLASS_VBLANK. Pads have a separate call of this kind, change_clear_pad, at B0 0x5B. */
#define C0_CHANGE_CLEAR_RCNT 0x0A

/* X(vector, number, result, caller's name, kernel function, parameters): callers call
   bios_<name>, the kernel implements the kernel function (the ROM library's functions,
   lib_*, run from the ROM as the console's do). The base calls are the ones programs of
   ours have always had stubs for (psx_bios.S, in this order, so their layout stays);
   the stubs of the others are in psx_bios_more.S. */
#define BIOS_CALLS_BASE(X)                                                                                  \
  X(A0, 0x15, char *, strcat, k_strcat, (char *dst, const char *src))                                       \
  X(A0, 0x17, int, strcmp, k_strcmp, (const char *a, const char *b))                                        \
  X(A0, 0x18, int, strncmp, k_strncmp, (const char *a, const char *b, uint32_t n))                          \
  X(A0, 0x19, char *, strcpy, k_strcpy, (char *dst, const char *src))                                       \
  X(A0, 0x1A, char *, strncpy, k_strncpy, (char *dst, const char *src, uint32_t n))                         \
  X(A0, 0x1B, uint32_t, strlen, k_strlen, (const char *s))                                                  \
  X(A0, 0x1E, char *, strchr, k_strchr, (const char *s, int c))                                             \
  X(A0, 0x25, int, toupper, k_toupper, (int c))                                                             \
  X(A0, 0x26, int, tolower, k_tolower, (int c))                                                             \
  X(A0, 0x28, void, bzero, k_bzero, (void *dst, uint32_t n))                                                \
  X(A0, 0x2A, void *, memcpy, k_memcpy, (void *dst, const void *src, uint32_t n))                           \
  X(A0, 0x2B, void *, memset, k_memset, (void *dst, int c, uint32_t n))                                     \
  X(A0, 0x2C, void *, memmove, k_memmove, (void *dst, const void *src, uint32_t n))                         \
  X(A0, 0x2D, int, memcmp, k_memcmp, (const void *a, const void *b, uint32_t n))                            \
  X(A0, 0x2F, int, rand, k_rand, (void))                                                                    \
  X(A0, 0x30, void, srand, k_srand, (uint32_t seed))                                                        \
  X(A0, 0x3C, void, putchar, k_putchar, (int c))                                                            \
  X(A0, 0x3E, void, puts, k_puts, (const char *s))                                                          \
  X(A0, 0x3F, int, printf, k_printf, (const char *format, ...))                                             \
  X(A0, 0x43, int, exec, k_exec, (struct exec_info *info, int argc, char **argv))                           \
  X(B0, 0x07, void, deliver_event, k_deliver_event, (uint32_t ev_class, uint32_t spec))                     \
  X(B0, 0x08, uint32_t, open_event, k_open_event,                                                           \
    (uint32_t ev_class, uint32_t spec, uint32_t mode, void (*handler)(void)))                               \
  X(B0, 0x09, int, close_event, k_close_event, (uint32_t event))                                            \
  X(B0, 0x0A, int, wait_event, k_wait_event, (uint32_t event))                                              \
  X(B0, 0x0B, int, test_event, k_test_event, (uint32_t event))                                              \
  X(B0, 0x0C, int, enable_event, k_enable_event, (uint32_t event))                                          \
  X(B0, 0x0D, int, disable_event, k_disable_event, (uint32_t event))                                        \
  X(B0, 0x0E, uint32_t, open_thread, k_open_thread, (uint32_t pc, uint32_t sp, uint32_t gp))                \
  X(B0, 0x0F, int, close_thread, k_close_thread, (uint32_t thread))                                         \
  X(B0, 0x10, int, change_thread, k_change_thread, (uint32_t thread))                                       \
  X(B0, 0x3D, void, b0_putchar, k_putchar, (int c))                                                         \
  X(B0, 0x3F, void, b0_puts, k_puts, (const char *s))                                                       \
  X(C0, 0x02, int, sys_enq_int_rp, k_sys_enq_int_rp, (int priority, struct int_chain_entry *entry))         \
  X(C0, 0x03, int, sys_deq_int_rp, k_sys_deq_int_rp, (int priority, struct int_chain_entry *entry))

/* Several rows may name one kernel function (lib_cd_init backs 0x54, 0x71 and 0x95), but each
   caller's name must be unique because it becomes bios_<name>. The parentheses keep a parameter
   list together as one macro argument. Types used here, such as bios_compare_fn and struct
   bios_fcb, must be declared before the list is expanded, as psx_bios.h does. Each row but the
   last needs its backslash, and a // comment inside would swallow the rows after it. */
#define BIOS_CALLS_MORE(X)                                                                                  \
  X(A0, 0x00, int, file_open, lib_file_open, (const char *name, uint32_t mode))                             \
  X(A0, 0x01, int, file_seek, lib_file_seek, (int fd, int32_t offset, int whence))                          \
  X(A0, 0x02, int, file_read, lib_file_read, (int fd, void *dst, uint32_t n))                               \
  X(A0, 0x03, int, file_write, lib_file_write, (int fd, const void *src, uint32_t n))                       \
  X(A0, 0x04, int, file_close, lib_file_close, (int fd))                                                    \
  X(A0, 0x05, int, file_ioctl, lib_file_ioctl, (int fd, uint32_t cmd, uint32_t arg))                        \
  X(A0, 0x06, void, exit, lib_exit, (int code))                                                             \
  X(A0, 0x07, uint32_t, file_get_device_flag, lib_file_get_device_flag, (int fd))                           \
  X(A0, 0x08, int, file_getc, lib_file_getc, (int fd))                                                      \
  X(A0, 0x09, int, file_putc, lib_file_putc, (int c, int fd))                                               \
  X(A0, 0x0A, int, todigit, lib_todigit, (int c))                                                           \
  X(A0, 0x0B, uint32_t, atof, lib_no_fpu, (const char *s))                                                  \
  X(A0, 0x0C, uint32_t, strtoul, lib_strtoul, (const char *s, char **end, int base))                        \
  X(A0, 0x0D, int32_t, strtol, lib_strtol, (const char *s, char **end, int base))                           \
  X(A0, 0x0E, int, abs, lib_abs, (int v))                                                                   \
  X(A0, 0x0F, int, labs, lib_abs, (int v))                                                                  \
  X(A0, 0x10, int, atoi, lib_atoi, (const char *s))                                                         \
  X(A0, 0x11, int, atol, lib_atoi, (const char *s))                                                         \
  X(A0, 0x12, char *, atob, lib_atob, (const char *s, int *value))                                          \
  X(A0, 0x13, int, save_state, k_save_state, (struct bios_jmp_buf *buf))                                    \
  X(A0, 0x14, void, restore_state, k_restore_state, (struct bios_jmp_buf *buf, int value))                  \
  X(A0, 0x16, char *, strncat, lib_strncat, (char *dst, const char *src, uint32_t n))                       \
  X(A0, 0x1C, char *, index, k_strchr, (const char *s, int c))                                              \
  X(A0, 0x1D, char *, rindex, lib_strrchr, (const char *s, int c))                                          \
  X(A0, 0x1F, char *, strrchr, lib_strrchr, (const char *s, int c))                                         \
  X(A0, 0x20, char *, strpbrk, lib_strpbrk, (const char *s, const char *set))                               \
  X(A0, 0x21, uint32_t, strspn, lib_strspn, (const char *s, const char *set))                               \
  X(A0, 0x22, uint32_t, strcspn, lib_strcspn, (const char *s, const char *set))                             \
  X(A0, 0x23, char *, strtok, lib_strtok, (char *s, const char *set))                                       \
  X(A0, 0x24, char *, strstr, lib_strstr, (const char *s, const char *part))                                \
  X(A0, 0x27, void, bcopy, lib_bcopy, (const void *src, void *dst, uint32_t n))                             \
  X(A0, 0x29, int, bcmp, k_memcmp, (const void *a, const void *b, uint32_t n))                              \
  X(A0, 0x2E, void *, memchr, lib_memchr, (const void *s, int c, uint32_t n))                               \
  X(A0, 0x31, void, qsort, lib_qsort,                                                                       \
    (void *base, uint32_t count, uint32_t width, bios_compare_fn compare))                                  \
  X(A0, 0x32, uint32_t, strtod, lib_no_fpu, (const char *s))                                                \
  X(A0, 0x33, void *, malloc, lib_malloc, (uint32_t size))                                                  \
  X(A0, 0x34, void, free, lib_free, (void *block))                                                          \
  X(A0, 0x35, void *, lsearch, lib_lsearch,                                                                 \
    (const void *key, void *base, uint32_t count, uint32_t width, bios_compare_fn compare))                 \
  X(A0, 0x36, void *, bsearch, lib_bsearch,                                                                 \
    (const void *key, const void *base, uint32_t count, uint32_t width, bios_compare_fn compare))           \
  X(A0, 0x37, void *, calloc, lib_calloc, (uint32_t count, uint32_t size))                                  \
  X(A0, 0x38, void *, realloc, lib_realloc, (void *block, uint32_t size))                                   \
  X(A0, 0x39, void, init_heap, lib_init_heap, (void *start, uint32_t size))                                 \
  X(A0, 0x3A, void, _exit, lib_exit, (int code))                                                            \
  X(A0, 0x3B, int, getchar, lib_getchar, (void))                                                              \
  X(A0, 0x3D, char *, gets, lib_gets, (char *dst))                                                            \
  X(A0, 0x40, void, unresolved_exception, lib_unresolved_exception, (void))                                 \
  X(A0, 0x41, uint32_t, load_test, lib_load_test, (const char *name, struct exec_info *info))               \
  X(A0, 0x42, int, load, lib_load, (const char *name, struct exec_info *info))                              \
  X(A0, 0x44, void, flush_cache, k_flush_cache, (void))                                                     \
  X(A0, 0x45, void, init_call_vectors, k_init_call_vectors, (void))                                         \
  X(A0, 0x46, void, gpu_dw, lib_gpu_dw, (int x, int y, int w, int h, const uint32_t *src))                  \
  X(A0, 0x47, void, gpu_send_dma, lib_gpu_send_dma, (int x, int y, int w, int h, const uint32_t *src))      \
  X(A0, 0x48, void, gpu_gp1, lib_gpu_gp1, (uint32_t command))                                               \
  X(A0, 0x49, void, gpu_cw, lib_gpu_cw, (uint32_t command))                                                 \
  X(A0, 0x4A, void, gpu_cwp, lib_gpu_cwp, (const uint32_t *src, uint32_t count))                            \
  X(A0, 0x4B, void, gpu_send_linked_list, lib_gpu_send_linked_list, (const uint32_t *list))                 \
  X(A0, 0x4C, void, gpu_abort_dma, lib_gpu_abort_dma, (void))                                               \
  X(A0, 0x4D, uint32_t, gpu_get_status, lib_gpu_get_status, (void))                                         \
  X(A0, 0x4E, int, gpu_sync, lib_gpu_sync, (void))                                                          \
  X(A0, 0x51, int, load_exec, lib_load_exec, (const char *name, uint32_t stack, uint32_t stack_size))       \
  X(A0, 0x52, uint32_t, get_sys_sp, k_get_sys_sp, (void))                                                   \
  X(A0, 0x54, int, cd_init_subsystem_old, lib_cd_init, (void))                                              \
  X(A0, 0x5B, int, dev_tty_init, lib_dev_tty_init, (void))                                                    \
  X(A0, 0x5C, int, dev_tty_open, lib_dev_tty_open, (struct bios_fcb *fcb, const char *path, uint32_t mode))   \
  X(A0, 0x5D, int, dev_tty_in_out, lib_dev_tty_in_out, (struct bios_fcb *fcb, uint32_t cmd))                  \
  X(A0, 0x5E, int, dev_tty_ioctl, lib_dev_tty_ioctl, (struct bios_fcb *fcb, uint32_t cmd, uint32_t arg))      \
  X(A0, 0x5F, int, dev_cd_open, lib_dev_cd_open, (struct bios_fcb *fcb, const char *path, uint32_t mode))     \
  X(A0, 0x60, int, dev_cd_read, lib_dev_read, (struct bios_fcb *fcb, void *dst, uint32_t n))                  \
  X(A0, 0x61, int, dev_cd_close, lib_dev_close, (struct bios_fcb *fcb))                                       \
  X(A0, 0x62, struct bios_dirent *, dev_cd_firstfile, lib_dev_cd_firstfile,                                   \
    (struct bios_fcb *fcb, const char *path, struct bios_dirent *out))                                        \
  X(A0, 0x63, struct bios_dirent *, dev_cd_nextfile, lib_dev_cd_nextfile,                                     \
    (struct bios_fcb *fcb, struct bios_dirent *out))                                                          \
  X(A0, 0x64, int, dev_cd_chdir, lib_dev_cd_chdir, (struct bios_fcb *fcb, const char *path))                  \
  X(A0, 0x65, int, dev_card_open, lib_dev_card_open, (struct bios_fcb *fcb, const char *path, uint32_t mode)) \
  X(A0, 0x66, int, dev_card_read, lib_dev_read, (struct bios_fcb *fcb, void *dst, uint32_t n))                \
  X(A0, 0x67, int, dev_card_write, lib_dev_card_write, (struct bios_fcb *fcb, const void *src, uint32_t n))   \
  X(A0, 0x68, int, dev_card_close, lib_dev_close, (struct bios_fcb *fcb))                                     \
  X(A0, 0x69, struct bios_dirent *, dev_card_firstfile, lib_dev_card_firstfile,                               \
    (struct bios_fcb *fcb, const char *path, struct bios_dirent *out))                                        \
  X(A0, 0x6A, struct bios_dirent *, dev_card_nextfile, lib_dev_card_nextfile,                                 \
    (struct bios_fcb *fcb, struct bios_dirent *out))                                                          \
  X(A0, 0x6B, int, dev_card_erase, lib_dev_card_erase, (struct bios_fcb *fcb, const char *path))              \
  X(A0, 0x6C, int, dev_card_undelete, lib_dev_card_undelete, (struct bios_fcb *fcb, const char *path))        \
  X(A0, 0x6D, int, dev_card_format, lib_dev_card_format, (struct bios_fcb *fcb))                              \
  X(A0, 0x6E, int, dev_card_rename, lib_dev_card_rename,                                                      \
    (struct bios_fcb *fcb1, const char *path1, struct bios_fcb *fcb2, const char *path2))                     \
  X(A0, 0x6F, void, dev_card_clear_error, lib_dev_clear_error, (struct bios_fcb *fcb))                        \
  X(A0, 0x71, int, cd_init_subsystem, lib_cd_init, (void))                                                  \
  X(A0, 0x78, int, cd_async_seek_l, lib_cd_async_seek_l, (const uint8_t *msf))                                \
  X(A0, 0x7C, int, cd_async_get_status, lib_cd_async_get_status, (uint8_t *status))                           \
  X(A0, 0x7E, int, cd_async_read_sector, lib_cd_async_read_sector, (uint32_t count, void *dst, uint32_t mode))\
  X(A0, 0x81, int, cd_async_set_mode, lib_cd_async_set_mode, (uint32_t mode))                                 \
  X(A0, 0x90, uint32_t, cdrom_io_irq_func1, lib_cd_irq_func, (void))                                          \
  X(A0, 0x91, uint32_t, cdrom_dma_irq_func1, lib_cd_irq_func, (void))                                         \
  X(A0, 0x92, uint32_t, cdrom_io_irq_func2, lib_cd_irq_func, (void))                                          \
  X(A0, 0x93, uint32_t, cdrom_dma_irq_func2, lib_cd_irq_func, (void))                                         \
  X(A0, 0x94, void, cdrom_get_int5_err_code, lib_cd_get_int5_err_code, (uint8_t *status, uint8_t *error))     \
  X(A0, 0x95, int, cd_init_sub_func, lib_cd_init, (void))                                                     \
  X(A0, 0x9C, void, set_conf, lib_set_conf, (uint32_t events, uint32_t threads, uint32_t stack))            \
  X(A0, 0x9D, void, get_conf, lib_get_conf, (uint32_t *events, uint32_t *threads, uint32_t *stack))         \
  X(A0, 0x9E, void, set_cdrom_irq_auto_abort, lib_set_cdrom_irq_auto_abort, (uint32_t type, uint32_t flag))   \
  X(A0, 0x9F, void, set_mem_size, lib_set_mem_size, (uint32_t megabytes))                                   \
  X(A0, 0xA0, void, warm_boot, lib_warm_boot, (void))                                                         \
  X(A0, 0xA1, void, boot_failure, lib_boot_failure, (int type, int code))                                   \
  X(A0, 0xA2, int, enqueue_cd_intr, lib_enqueue_cd_intr, (void))                                              \
  X(A0, 0xA3, int, dequeue_cd_intr, lib_dequeue_cd_intr, (void))                                              \
  X(A0, 0xA4, int32_t, cd_get_lbn, lib_cd_get_lbn, (const char *name))                                      \
  X(A0, 0xA5, int, cd_read_sector, lib_cd_read_sector, (uint32_t count, uint32_t lba, void *dst))           \
  X(A0, 0xA6, int, cd_get_status, lib_cd_get_status, (void))                                                \
  X(A0, 0xA7, void, bufs_cb_0, lib_card_callback_ioe, (void))                                               \
  X(A0, 0xA8, void, bufs_cb_1, lib_card_callback_error, (void))                                             \
  X(A0, 0xA9, void, bufs_cb_2, lib_card_callback_timeout, (void))                                           \
  X(A0, 0xAA, void, bufs_cb_3, lib_card_callback_new, (void))                                               \
  X(A0, 0xAB, int, card_info, lib_card_info, (uint32_t port))                                               \
  X(A0, 0xAC, int, card_load, lib_card_load, (uint32_t port))                                               \
  X(A0, 0xAD, int, card_auto, lib_card_auto, (uint32_t on))                                                 \
  X(A0, 0xAE, void, bufs_cb_4, lib_card_callback_error, (void))                                             \
  X(A0, 0xAF, int, card_write_test, lib_card_write_test, (uint32_t port))                                   \
  X(A0, 0xB2, void, ioabort_raw, lib_ioabort_raw, (int param))                                                \
  X(A0, 0xB4, uint32_t, get_system_info, lib_get_system_info, (uint32_t index))                             \
  X(B0, 0x00, void *, alloc_kernel_memory, lib_alloc_kernel_memory, (uint32_t size))                        \
  X(B0, 0x01, void, free_kernel_memory, lib_free_kernel_memory, (void *block))                              \
  X(B0, 0x02, int, init_timer, k_init_timer, (uint32_t timer, uint32_t target, uint32_t flags))             \
  X(B0, 0x03, uint32_t, get_timer, k_get_timer, (uint32_t timer))                                           \
  X(B0, 0x04, int, enable_timer_irq, k_enable_timer_irq, (uint32_t timer))                                  \
  X(B0, 0x05, int, disable_timer_irq, k_disable_timer_irq, (uint32_t timer))                                \
  X(B0, 0x06, int, restart_timer, k_restart_timer, (uint32_t timer))                                        \
  X(B0, 0x12, void, init_pad, k_init_pad, (uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2))   \
  X(B0, 0x13, void, start_pad, k_start_pad, (void))                                                         \
  X(B0, 0x14, void, stop_pad, k_stop_pad, (void))                                                           \
  X(B0, 0x15, int, pad_init_and_start, k_pad_init_and_start, (uint32_t type, uint32_t *buttons))            \
  X(B0, 0x16, uint32_t, pad_get_buttons, k_pad_get_buttons, (void))                                         \
  X(B0, 0x17, void, return_from_exception, k_return_from_exception, (void))                                 \
  X(B0, 0x18, void, set_default_exit, k_set_default_exit, (void))                                           \
  X(B0, 0x19, void, set_custom_exit, k_set_custom_exit, (struct bios_jmp_buf *buf))                         \
  X(B0, 0x20, void, undeliver_event, k_undeliver_event, (uint32_t ev_class, uint32_t spec))                 \
  X(B0, 0x32, int, b0_file_open, lib_file_open, (const char *name, uint32_t mode))                          \
  X(B0, 0x33, int, b0_file_seek, lib_file_seek, (int fd, int32_t offset, int whence))                       \
  X(B0, 0x34, int, b0_file_read, lib_file_read, (int fd, void *dst, uint32_t n))                            \
  X(B0, 0x35, int, b0_file_write, lib_file_write, (int fd, const void *src, uint32_t n))                    \
  X(B0, 0x36, int, b0_file_close, lib_file_close, (int fd))                                                 \
  X(B0, 0x37, int, b0_file_ioctl, lib_file_ioctl, (int fd, uint32_t cmd, uint32_t arg))                     \
  X(B0, 0x38, void, b0_exit, lib_exit, (int code))                                                          \
  X(B0, 0x39, uint32_t, b0_file_get_device_flag, lib_file_get_device_flag, (int fd))                        \
  X(B0, 0x3A, int, b0_file_getc, lib_file_getc, (int fd))                                                   \
  X(B0, 0x3B, int, b0_file_putc, lib_file_putc, (int c, int fd))                                            \
  X(B0, 0x3C, int, b0_getchar, lib_getchar, (void))                                                           \
  X(B0, 0x3E, char *, b0_gets, lib_gets, (char *dst))                                                         \
  X(B0, 0x40, int, cd, lib_cd, (const char *path))                                                          \
  X(B0, 0x41, int, format, lib_format, (const char *device))                                                \
  X(B0, 0x42, struct bios_dirent *, firstfile, lib_firstfile, (const char *pattern, struct bios_dirent *out))\
  X(B0, 0x43, struct bios_dirent *, nextfile, lib_nextfile, (struct bios_dirent *out))                      \
  X(B0, 0x44, int, rename, lib_rename, (const char *from, const char *to))                                  \
  X(B0, 0x45, int, erase, lib_erase, (const char *name))                                                    \
  X(B0, 0x46, int, undelete, lib_undelete, (const char *name))                                              \
  X(B0, 0x47, int, add_device, lib_add_device, (const struct bios_dcb *dcb))                                  \
  X(B0, 0x48, int, remove_device, lib_remove_device, (const char *name))                                      \
  X(B0, 0x49, void, print_devices, lib_print_devices, (void))                                               \
  X(B0, 0x4A, void, init_card, lib_init_card, (uint32_t pad_enable))                                        \
  X(B0, 0x4B, void, start_card, lib_start_card, (void))                                                     \
  X(B0, 0x4C, void, stop_card, lib_stop_card, (void))                                                       \
  X(B0, 0x4D, int, card_info_subfunc, lib_card_info, (uint32_t port))                                       \
  X(B0, 0x4E, int, write_card_sector, lib_write_card_sector, (uint32_t port, uint32_t sector, const void *src))\
  X(B0, 0x4F, int, read_card_sector, lib_read_card_sector, (uint32_t port, uint32_t sector, void *dst))     \
  X(B0, 0x50, void, allow_new_card, lib_allow_new_card, (void))                                             \
  X(B0, 0x51, int32_t, krom2_raw_add, lib_no_kanji, (uint32_t code))                                        \
  X(B0, 0x53, int32_t, krom2_offset, lib_no_kanji, (uint32_t code))                                         \
  X(B0, 0x54, int, get_last_error, lib_get_last_error, (void))                                              \
  X(B0, 0x55, int, get_last_file_error, lib_get_last_file_error, (int fd))                                  \
  X(B0, 0x56, const void *, get_c0_table, k_get_c0_table, (void))                                           \
  X(B0, 0x57, const void *, get_b0_table, k_get_b0_table, (void))                                           \
  X(B0, 0x58, uint32_t, get_bu_callback_port, lib_get_bu_callback_port, (void))                             \
  X(B0, 0x59, int, test_device, lib_test_device, (const char *name))                                        \
  X(B0, 0x5B, int, change_clear_pad, k_change_clear_pad, (int clear))                                       \
  X(B0, 0x5C, uint32_t, get_card_status, lib_get_card_status, (uint32_t slot))                              \
  X(B0, 0x5D, uint32_t, wait_card_status, lib_wait_card_status, (uint32_t slot))                            \
  X(C0, 0x04, int, get_free_evcb_slot, k_get_free_evcb_slot, (void))                                        \
  X(C0, 0x05, int, get_free_tcb_slot, k_get_free_tcb_slot, (void))                                          \
  X(C0, 0x06, void, exception_handler, kernel_exception_entry, (void))                                        \
  X(C0, 0x07, void, install_exception_handlers, k_init_call_vectors, (void))                                \
  X(C0, 0x08, void, sys_init_memory, lib_sys_init_memory, (void *start, uint32_t size))                     \
  X(C0, 0x09, void, sys_init_kernel_variables, k_sys_init_kernel_variables, (void))                           \
  X(C0, 0x0A, int, change_clear_rcnt, k_change_clear_rcnt, (uint32_t timer, int clear))                     \
  X(C0, 0x0D, int, set_irq_auto_ack, k_set_irq_auto_ack, (uint32_t irq, int ack))                           \
  X(C0, 0x15, int, tty_cdevinput, k_tty_cdevinput, (struct bios_circ *circ, int c))                           \
  X(C0, 0x16, int, tty_cdevscan, k_tty_cdevscan, (void))                                                      \
  X(C0, 0x17, int, tty_circgetc, k_tty_circgetc, (struct bios_circ *circ))                                    \
  X(C0, 0x18, int, tty_circputc, k_tty_circputc, (int c, struct bios_circ *circ))                             \
  X(C0, 0x19, void, ioabort, lib_ioabort, (const char *text1, const char *text2))                           \
  X(C0, 0x1A, void, set_card_find_mode, lib_set_card_find_mode, (uint32_t mode))                            \
  X(C0, 0x1D, uint32_t, get_card_find_mode, lib_get_card_find_mode, (void))

/* Rows stand side by side with nothing between them, so X has to bring its own separator:
   BIOS_CALLER_DECLARATION in psx_bios.h ends in a semicolon and turns the strlen row into
   "uint32_t bios_strlen (const char *s);". The base rows come first, which keeps their order. The
   zero and error calls are left out, so no bios_ callers are declared for them; their rows have
   two fields instead of six and need an X of their own. */
#define BIOS_CALLS(X) BIOS_CALLS_BASE(X) BIOS_CALLS_MORE(X)

/* Calls the console documents as doing nothing but answering 0 (left from development
   hardware, or services our kernel has built in: its timer, VBlank and system call
   handlers, its devices). */
#define BIOS_ZERO_CALLS(X)                                                                                  \
  X(A0, 0x55) X(A0, 0x56) X(A0, 0x57) X(A0, 0x58) X(A0, 0x59) X(A0, 0x5A)                                   \
  X(A0, 0x70) X(A0, 0x72) X(A0, 0x73) X(A0, 0x74) X(A0, 0x75) X(A0, 0x76) X(A0, 0x77)                       \
  X(A0, 0x79) X(A0, 0x7A) X(A0, 0x7B) X(A0, 0x7D) X(A0, 0x7F) X(A0, 0x80) X(A0, 0x82) X(A0, 0x83)           \
  X(A0, 0x84) X(A0, 0x85) X(A0, 0x86) X(A0, 0x87) X(A0, 0x88) X(A0, 0x89) X(A0, 0x8A) X(A0, 0x8B)           \
  X(A0, 0x8C) X(A0, 0x8D) X(A0, 0x8E) X(A0, 0x8F) X(A0, 0x96) X(A0, 0x97) X(A0, 0x98) X(A0, 0x99)           \
  X(A0, 0xB0) X(A0, 0xB1) X(A0, 0xB3)                                                                       \
  X(C0, 0x00) X(C0, 0x01) X(C0, 0x0C) X(C0, 0x0E) X(C0, 0x0F) X(C0, 0x10) X(C0, 0x11) X(C0, 0x12)           \
  X(C0, 0x13) X(C0, 0x14) X(C0, 0x1B) X(C0, 0x1C)

/* Calls the console documents as a system error, or as a jump to address 0 (which holds
   no code): each stops with a report naming it. */
#define BIOS_ERROR_CALLS(X)                                                                                 \
  X(A0, 0x4F) X(A0, 0x50) X(A0, 0x53) X(A0, 0x9A) X(A0, 0x9B)                                               \
  X(B0, 0x11) X(B0, 0x1A) X(B0, 0x1B) X(B0, 0x1C) X(B0, 0x1D) X(B0, 0x1E) X(B0, 0x1F)                       \
  X(B0, 0x21) X(B0, 0x22) X(B0, 0x23) X(B0, 0x24) X(B0, 0x25) X(B0, 0x26) X(B0, 0x27) X(B0, 0x28)           \
  X(B0, 0x29) X(B0, 0x2A) X(B0, 0x2B) X(B0, 0x2C) X(B0, 0x2D) X(B0, 0x2E) X(B0, 0x2F) X(B0, 0x30)           \
  X(B0, 0x31) X(B0, 0x52) X(B0, 0x5A) X(C0, 0x0B)

/* System calls (function number in a0) */
#define SYS_ENTER_CRITICAL_SECTION 1
/* Entering answers 1 when interrupts were enabled before, and nested code should exit only in that
   case. If an outer section gets 1 and an inner one gets 0, an exit by the inner one would enable
   interrupts while the outer section still counts on their being off. */
#define SYS_EXIT_CRITICAL_SECTION 2
/* System call numbers are a separate series from the three tables: 3 here is a thread change,
   while C0 number 0x03 is sys_deq_int_rp. */
#define SYS_CHANGE_THREAD 3

#endif
