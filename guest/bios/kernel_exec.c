/* Program execution (Exec) and the call tables behind the A0, B0 and C0 vectors. */
#include "kernel.h"

/* Clears the program's BSS, then runs it; 1 when it returns. */
int k_exec(struct exec_info *info, int argc, char **argv) {
  k_bzero((void *)info->b_addr, info->b_size);
  return kernel_exec_enter(info, argc, argv);
}

void kernel_bad_call(uint32_t vector, uint32_t number) {
  k_printf("psxvarn BIOS: call %02X:%02X is not provided\n", vector, number);
  kernel_halt();
}

typedef void (*kernel_fn)(void);
#define FN(f) ((kernel_fn)(f))

const kernel_fn kernel_a0_table[A0_COUNT] = {
    [A0_STRCAT] = FN(k_strcat),   [A0_STRCMP] = FN(k_strcmp),   [A0_STRNCMP] = FN(k_strncmp),
    [A0_STRCPY] = FN(k_strcpy),   [A0_STRNCPY] = FN(k_strncpy), [A0_STRLEN] = FN(k_strlen),
    [A0_STRCHR] = FN(k_strchr),   [A0_TOUPPER] = FN(k_toupper), [A0_TOLOWER] = FN(k_tolower),
    [A0_BZERO] = FN(k_bzero),     [A0_MEMCPY] = FN(k_memcpy),   [A0_MEMSET] = FN(k_memset),
    [A0_MEMMOVE] = FN(k_memmove), [A0_MEMCMP] = FN(k_memcmp),   [A0_RAND] = FN(k_rand),
    [A0_SRAND] = FN(k_srand),     [A0_PUTCHAR] = FN(k_putchar), [A0_PUTS] = FN(k_puts),
    [A0_PRINTF] = FN(k_printf),   [A0_EXEC] = FN(k_exec),
};

const kernel_fn kernel_b0_table[B0_COUNT] = {
    [B0_DELIVER_EVENT] = FN(k_deliver_event), [B0_OPEN_EVENT] = FN(k_open_event),
    [B0_CLOSE_EVENT] = FN(k_close_event),     [B0_WAIT_EVENT] = FN(k_wait_event),
    [B0_TEST_EVENT] = FN(k_test_event),       [B0_ENABLE_EVENT] = FN(k_enable_event),
    [B0_DISABLE_EVENT] = FN(k_disable_event), [B0_OPEN_THREAD] = FN(k_open_thread),
    [B0_CLOSE_THREAD] = FN(k_close_thread),   [B0_CHANGE_THREAD] = FN(k_change_thread),
    [B0_PUTCHAR] = FN(k_putchar),             [B0_PUTS] = FN(k_puts),
};

const kernel_fn kernel_c0_table[C0_COUNT] = {
    [C0_SYS_ENQ_INT_RP] = FN(k_sys_enq_int_rp),
    [C0_SYS_DEQ_INT_RP] = FN(k_sys_deq_int_rp),
};
