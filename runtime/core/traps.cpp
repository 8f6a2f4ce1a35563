// Guest traps: SYSCALL, BREAK, arithmetic overflow, misaligned accesses and control
// transfers to addresses without code. Not built in full yet: every trap that needs the
// runtime's judgement stops the program with its report (system calls are not served,
// jump stubs are not recovered).
#include "runtime/core/traps.h"

#include "psx_cpu.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/fatal.h"

int psx_syscall(CPUState *cpu, uint32_t code) {
  (void)code;
  psx_fatal_haltf("SYSCALL %u @ PC=0x%08X: guest system calls are not served yet", cpu->gpr[4], cpu->pc);
}

void psx_break(CPUState *cpu, uint32_t code, uint32_t pc) {
  (void)cpu;
  psx_fatal_haltf("BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFF);
}

void psx_arith_overflow(CPUState *cpu) { psx_fatal_haltf("OVERFLOW @ PC=0x%08X", cpu->pc); }

void psx_unaligned_access(CPUState *cpu, uint32_t address, uint32_t pc) {
  psx_fatal_haltf("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X", address, pc, cpu->gpr[31],
                  cpu->gpr[2], cpu->gpr[4], cpu->gpr[25]);
}

void psx_unknown_dispatch(CPUState *cpu, uint32_t address, uint32_t phys) {
  if (address == 0) {
    cpu->pc = 0;
    return;
  }
  if (address == PSX_EXCEPTION_SENTINEL && psx_get_in_exception()) {  // a handler returned to the sentinel EPC
    cpu->pc = 0;
    psx_exception_longjmp();
  }
  psx_unknown_dispatch_record(address, phys, cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
  psx_fatal_haltf("FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X", address, phys,
                  cpu->gpr[31], cpu->gpr[4], cpu->gpr[5]);
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
  (void)site_ra;
  (void)site_sp;
  (void)wild_pc;
  (void)guest_sp;
}
