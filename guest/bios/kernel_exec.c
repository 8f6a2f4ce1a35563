/* Program execution (Exec), the call tables behind the A0, B0 and C0 vectors and the
   reports of a call they do not hold and of one the console documents as an error. */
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

void kernel_system_error(uint32_t vector, uint32_t number) {
  k_printf("psxvarn BIOS: call %02X:%02X is a system error\n", vector, number);
  kernel_halt();
}

/* The calls the console documents as answering 0 and nothing else. */
static int k_return_zero(void) { return 0; }

#define FN(f) ((kernel_fn)(f))

/* Each table indexed by function number; X keeps the entries of one vector. */
#define TABLE_ENTRY(vector, number, result, name, kernel, params) ENTRY_##vector(number, kernel)
#define ZERO_ENTRY(vector, number) ENTRY_##vector(number, k_return_zero)
#define ERROR_ENTRY(vector, number) ENTRY_##vector(number, kernel_system_error_##vector)
#define KEEP(number, kernel) [number] = FN(kernel),
#define SKIP(number, kernel)
/* The B0 and C0 tables go where bios.ld puts them (the console's places). */
#define PLACED(name) __attribute__((section(name)))

#define ENTRY_A0 KEEP
#define ENTRY_B0 SKIP
#define ENTRY_C0 SKIP
const kernel_fn kernel_a0_defaults[BIOS_A0_ENTRIES] = {BIOS_CALLS(TABLE_ENTRY) BIOS_ZERO_CALLS(ZERO_ENTRY)
                                                         BIOS_ERROR_CALLS(ERROR_ENTRY)};
#undef ENTRY_A0
#undef ENTRY_B0
#define ENTRY_A0 SKIP
#define ENTRY_B0 KEEP
const kernel_fn kernel_b0_table[BIOS_B0_ENTRIES] PLACED(".rodata.kernel_b0") = {
    BIOS_CALLS(TABLE_ENTRY) BIOS_ZERO_CALLS(ZERO_ENTRY) BIOS_ERROR_CALLS(ERROR_ENTRY)};
#undef ENTRY_B0
#undef ENTRY_C0
#define ENTRY_B0 SKIP
#define ENTRY_C0 KEEP
const kernel_fn kernel_c0_table[BIOS_C0_ENTRIES] PLACED(".rodata.kernel_c0") = {
    BIOS_CALLS(TABLE_ENTRY) BIOS_ZERO_CALLS(ZERO_ENTRY) BIOS_ERROR_CALLS(ERROR_ENTRY)};

/* GetB0Table and GetC0Table: programs read (and some patch) the tables themselves; the
   dispatchers read them at every call. */
const void *k_get_b0_table(void) { return kernel_b0_table; }

const void *k_get_c0_table(void) { return kernel_c0_table; }
