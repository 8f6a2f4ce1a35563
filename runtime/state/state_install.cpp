// Fills the core's state-hook record and the disc tray's with what the state library
// offers.
#include "runtime/state/state_install.h"

#include "runtime/core/hooks.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"
#include "runtime/state/savestate_slots.h"
#include "runtime/state/selfcheck.h"
#include "runtime/state/netplay.h"

void state_install() {
  PsxStateHooks hooks = {};
  hooks.boot_state_trigger_capture = boot_state_trigger_capture;
  hooks.savestate_poll = savestate_poll;
  hooks.rewind_poll = psx_rewind_poll;
  hooks.selfcheck_poll = psx_selfcheck_poll;
  hooks.selfcheck_enabled = psx_selfcheck_enabled;
  psx_hooks_set_state(&hooks);
  // A disc change leaves the rewind history of the other disc behind, and the slots
  // are that disc's own from then on.
  DiscTrayStateHooks tray = {};
  tray.rewind_discard_history = psx_rewind_discard_history;
  tray.savestate_slots_changed = psx_savestate_menu_note_slots_changed;
  tray.savestate_set_disc_scope = savestate_set_disc_scope;
  tray.netplay_active = psx_netplay_active;
  psx_disc_tray_set_state_hooks(&tray);
}
