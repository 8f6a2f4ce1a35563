// Guest traps beyond the services generated code calls (those are in psx_cpu.h).
#pragma once
#include <cstdint>

#include "psx_cpu.h"

// Reads "PSX_FAIL_FAST_UNKNOWN_DISPATCH" (the machine reset does).
void traps_read_switches();

// An exception the instruction at `epc` raises itself (an address error, a coprocessor it
// may not use, a fetch nothing answers, a reserved operation): CAUSE's code and
// coprocessor number (BD cleared), the SR mode stack pushed, EPC, and pc at the vector.
enum : uint32_t { PSX_EXC_ADEL = 4, PSX_EXC_ADES = 5, PSX_EXC_IBE = 6, PSX_EXC_RI = 10, PSX_EXC_CPU = 11 };
void traps_raise_exception(CPUState *cpu, uint32_t epc, uint32_t code, uint32_t coprocessor = 0);

// Bail ledger: a guest call that came back to `wild_pc` / `guest_sp` instead of the
// site's return address `site_ra` / `site_sp`.
void traps_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
// The slot seen most often (the first on ties) and the number of distinct slots; zeros
// when the ledger is empty. Every output may be null.
void psx_bail_ledger_top(uint32_t *site_ra, uint32_t *wild_pc, uint32_t *site_sp, uint32_t *guest_sp,
                         uint64_t *count, uint32_t *unique);
// The first bail ever seen.
struct PsxBailFirst {
  uint8_t latched;
  uint32_t site_ra, wild_pc, site_sp, guest_sp, host_frame;
  uint8_t in_handler;
};
const PsxBailFirst *traps_bail_first();

// Latches once, the first time ra (r31) is exactly 1 while `previous_ra` was not.
void traps_ra_tripwire(CPUState *cpu, uint32_t previous_ra, uint32_t pc, uint32_t site);
struct PsxRaTripwire {
  uint8_t latched;
  uint32_t site, pc, previous_ra, host_frame;
  uint8_t in_handler;
  uint32_t sp;
};
const PsxRaTripwire *traps_ra_tripwire_latch();

// A guest word through the context's read slot (for the parity trace).
uint32_t traps_parity_rw(CPUState *cpu, uint32_t address);

// A fatal stop: the message and a newline go to "psx_crash.txt" in the working folder,
// then the fatal halt ends the process with status 1.
[[noreturn]] void traps_crash(const char *message);
// printf-style; the whole text is kept however long it is.
[[noreturn]] void traps_crashf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

void traps_count_sentinel_reach();
uint64_t traps_sentinel_reaches();
