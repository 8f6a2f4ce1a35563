// Boot-state capture. Save states are not built yet: no capture is ever armed.
#include "runtime/state/boot_state.h"

void boot_state_trigger_capture(CPUState *cpu) { (void)cpu; }
