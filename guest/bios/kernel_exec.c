/* Program execution (Exec), the call tables behind the A0, B0 and C0 vectors and the
   report of a call they do not hold. */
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

/* The three tables one after the other (A0, B0, C0), each indexed by function number. */
#define TABLE_ENTRY(vector, number, result, name, kernel, params) \
  [KERNEL_TABLE_OF(BIOS_VECTOR_##vector) * BIOS_TABLE_ENTRIES + (number)] = FN(kernel),
const kernel_fn kernel_call_tables[3 * BIOS_TABLE_ENTRIES] = {BIOS_CALLS(TABLE_ENTRY)};
