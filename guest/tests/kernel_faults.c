/* A program that leans on the kernel's tables and conventions as SDKs and fault
   handlers do: it replaces an entry of the A0 table in RAM and calls it, delivers an
   event of its own to its handler, then installs its own handler of unresolved
   exceptions in that table (A0:40). That handler steps the thread past each fault by
   the EPC in its TCB and returns, and the kernel resumes the thread there: through it
   the program runs the GTE's instructions with SR's COP2-usable bit clear (each raises
   Coprocessor Unusable for coprocessor 2 and does nothing) and calls into the interrupt
   controller's and the MDEC's registers (a bus error at the fetch, which the handler
   sends back to the caller). */
#include <stdint.h>

#include "kernel_programs.h"
#include "psx_bios.h"
#include "psx_hw.h"

#define R ((volatile struct kernel_program_results *)KERNEL_PROGRAM_RESULTS)

#define CHECK(cond)                                                    \
  do {                                                                 \
    R->checks++;                                                       \
    if (!(cond)) {                                                     \
      if (!R->failed++) R->first_failed_line = __LINE__;               \
      bios_printf("kernel_faults: check failed at line %d\n", __LINE__); \
    }                                                                  \
  } while (0)

/* The A0 table's entries in RAM, and the current thread's TCB (the process table's first
   word; its registers from 0x08, EPC at 0x88, CAUSE at 0x98). */
#define A0_ENTRY(n) (((void (*volatile *)(void))0x80000200u)[n])
#define TCB_RA (0x08 / 4 + 31)
#define TCB_EPC (0x88 / 4)
#define TCB_CAUSE (0x98 / 4)
static volatile uint32_t *current_tcb(void) { return **(volatile uint32_t *volatile **)0x80000108u; }

extern uint32_t gte_row(uint32_t *word, uint32_t value);
extern const uint32_t gte_sites[7];

static uint32_t sr(void) {
  uint32_t v;
  __asm__ volatile("mfc0 %0, $12" : "=r"(v));
  return v;
}
static void set_sr(uint32_t v) { __asm__ volatile("mtc0 %0, $12" : : "r"(v) : "memory"); }
static uint32_t gte_ir1(void) {
  uint32_t v;
  __asm__ volatile("mfc2 %0, $9" : "=r"(v));
  return v;
}

static int my_rand(void) { return 0x5EED; }

static void replaced_a0_entry(void) {
  void (*const kernel_rand)(void) = A0_ENTRY(A0_RAND);
  CHECK(kernel_rand != 0);
  A0_ENTRY(A0_RAND) = (void (*)(void))my_rand;
  CHECK(bios_rand() == 0x5EED);
  A0_ENTRY(A0_RAND) = kernel_rand;
  CHECK(bios_rand() < 0x8000);
}

static volatile uint32_t s_delivered;
static void count_delivery(void) { s_delivered++; }

/* Delivered by the program itself (B0:07): the handler runs and the call returns. */
static void own_event(void) {
  const uint32_t ev = bios_open_event(0xF0000042u, 7, EVMODE_CALL, count_delivery);
  CHECK(ev != BIOS_FAILED && bios_enable_event(ev) == 1);
  bios_deliver_event(0xF0000042u, 7);
  bios_deliver_event(0xF0000042u, 8);  /* another spec: nobody's */
  bios_deliver_event(0xF0000042u, 7);
  CHECK(s_delivered == 2);
  CHECK(bios_close_event(ev) == 1);
}

/* The faults the handler saw: CAUSE's coprocessor and code, and EPC. */
static volatile uint32_t s_fault_cause[8], s_fault_epc[8], s_faults;

static void unresolved_exception(void) {
  volatile uint32_t *t = current_tcb();
  const uint32_t cause = t[TCB_CAUSE];
  if (s_faults < 8) {
    s_fault_cause[s_faults] = cause & 0x3000007Cu;
    s_fault_epc[s_faults] = t[TCB_EPC];
  }
  s_faults++;
  if (((cause >> 2) & 31) == 6) t[TCB_EPC] = t[TCB_RA];  /* a fetch: back to the caller */
  else t[TCB_EPC] += 4;                                   /* past the instruction */
}

static void gte_forbidden(void) {
  uint32_t word = 0x00000222u;
  gte_row(&word, 0x0555u);  /* with the GTE usable: IR1 = 0x222 */
  CHECK(gte_ir1() == 0x222u && word == 0x222u);
  s_faults = 0;
  set_sr(sr() & ~SR_CU2);
  const uint32_t got = gte_row(&word, 0x1234u);
  set_sr(sr() | SR_CU2);
  CHECK(s_faults == 7 && got == 0x77u);
  for (uint32_t i = 0; i < 7 && i < s_faults; i++)
    CHECK(s_fault_cause[i] == (2u << 28 | 11u << 2) && s_fault_epc[i] == gte_sites[i]);
  CHECK(gte_ir1() == 0x222u && word == 0x222u);  /* nothing moved, loaded or stored */
  CHECK(gte_row(&word, 0x1234u) == 0x1234u && s_faults == 7);
}

static void unanswered_fetches(void) {
  static const uint32_t kCode[] = {0x1F801070u, 0x9F801074u, 0xBF801820u, 0x1F801824u};
  s_faults = 0;
  for (uint32_t i = 0; i < 4; i++) {
    void (*volatile code)(void) = (void (*)(void))kCode[i];
    code();
  }
  CHECK(s_faults == 4);
  for (uint32_t i = 0; i < 4 && i < s_faults; i++) CHECK(s_fault_cause[i] == 6u << 2 && s_fault_epc[i] == kCode[i]);
}

int main(void) {
  R->checks = R->failed = R->first_failed_line = 0;
  replaced_a0_entry();
  own_event();
  void (*const kernel_unresolved)(void) = A0_ENTRY(A0_UNRESOLVED_EXCEPTION);
  A0_ENTRY(A0_UNRESOLVED_EXCEPTION) = unresolved_exception;
  gte_forbidden();
  unanswered_fetches();
  A0_ENTRY(A0_UNRESOLVED_EXCEPTION) = kernel_unresolved;
  bios_printf("kernel_faults: %d checks, %d failed\n", R->checks, R->failed);
  R->ready = KERNEL_PROGRAM_READY;
  for (;;) {
  }
}
