// What stands between the local pad capture and the serial port: the one resolution
// routine driven by a table of hooks (the mods' controller source and pad transform it
// consults are mod_pad.h). Player 0 (slot 0) only. Emulation thread only.
#pragma once
#include <cstdint>

#include "runtime/mods/mod_pad_abi.h"
#include "runtime/state/netplay_config.h"

// One resolution's hooks; any may be absent.
struct PadExtHooks {
  void *user;
  int (*guard_active)(void *user);
  int (*capture_local)(void *user, int slot, PsxNetPad *pad, int suppress);
  int (*source_sample)(void *user, int slot, RODAdoControllerState *state, uint8_t *released);
  void (*source_release)(void *user, int slot, PsxNetPad *pad);
  void (*source_resolve)(void *user, int slot, const RODAdoControllerState *state, int guard, PsxNetPad *pad);
  void (*mouse_reset)(void *user);
  void (*mouse_fold)(void *user, uint8_t present, int analog, uint16_t buttons, uint8_t *rx, uint8_t *ry);
  void (*host_extras)(void *user, int guard, uint32_t *flags, uint32_t *left_trigger, uint32_t *right_trigger);
  int (*pad_transform)(void *user, int slot, const RODAdoPadFrame *frame, const RODAdoPadOutput *current,
                       RODAdoPadOutput *out);
  int (*host_pad)(void *user, int slot, PsxNetPad *pad);
};
// The frontend's hooks (the local capture, the mod source and transform, host extras).
const PadExtHooks *pad_ext_frontend_hooks();
// Fills `pad` for the slot; 0 when the slot has no input this frame.
int pad_ext_resolve(const PadExtHooks *hooks, int slot, PsxNetPad *pad);
