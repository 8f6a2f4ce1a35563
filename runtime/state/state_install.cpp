// Fills the core's state-hook record with what the state library offers.
#include "runtime/state/state_install.h"

#include "runtime/core/hooks.h"
#include "runtime/state/boot_state.h"

void state_install() {
  PsxStateHooks hooks = {};
  hooks.boot_state_trigger_capture = boot_state_trigger_capture;
  psx_set_state_hooks(&hooks);
}
