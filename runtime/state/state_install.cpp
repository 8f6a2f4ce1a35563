// Fills the core's state-hook record with what the state library offers.
#include "runtime/state/state_install.h"

#include "runtime/core/hooks.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"

void state_install() {
  PsxStateHooks hooks = {};
  hooks.boot_state_trigger_capture = boot_state_trigger_capture;
  hooks.savestate_poll = savestate_poll;
  hooks.rewind_poll = psx_rewind_poll;
  psx_set_state_hooks(&hooks);
}
