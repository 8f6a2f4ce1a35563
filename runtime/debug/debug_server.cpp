// Debug command server. Not built yet: only the registered guest context exists, whose
// registration also installs the guest cycle profile.
#include "runtime/debug/debug_server.h"

#include "runtime/core/machine.h"
#include "runtime/debug/cycle_profile.h"

uint32_t debug_server_set_cpu(CPUState *cpu) {
  debug_cpu_ptr = cpu;
  if (!cpu) {
    guest_cycle_profile_remove();
    return 0;
  }
  return guest_cycle_profile_install();
}
