// What stands between the local pad capture and the serial port: a mod's controller
// source (a whole pad state each frame), a mod's pad transform (sees each final sample
// and may rewrite it, e.g. into a NeGcon or JogCon), and the one resolution routine
// driven by a table of hooks. Player 0 (slot 0) only. Owns the source and transform
// state. Emulation thread only.
#pragma once
#include <cstdint>

#include "runtime/state/netplay_config.h"

// A whole pad state from a mod (28 bytes): buttons active low, sticks 0..255, analog 0/1.
struct RODAdoControllerState {
  uint32_t struct_size, buttons, lx, ly, rx, ry, analog;
};
using RODAdoControllerSourceFn = int (*)(uint32_t player, RODAdoControllerState *state);

// What a transform sees (44 bytes). Extras flags: bit 0 a host gamepad is open, bits 1
// and 2 it has a left / right trigger axis, bit 3 the sample came from the mod source.
struct RODAdoPadFrame {
  uint32_t struct_size, slot, buttons, stick[4], type, extras_flags, left_trigger, right_trigger;
};
// What a transform returns (40 bytes).
struct RODAdoPadOutput {
  uint32_t struct_size, buttons, type, stick[4], extra[3];
};
using RODAdoPadTransformFn = int (*)(const RODAdoPadFrame *frame, RODAdoPadOutput *work, const RODAdoPadOutput *current,
                                     RODAdoPadOutput *out);
// The transform's descriptor (24 bytes): allowed types bits 0..3, initial type 0..3.
struct RODAdoPadTransform {
  uint32_t struct_size, allowed_types, initial_type, reserved;
  RODAdoPadTransformFn callback;
};
static_assert(sizeof(RODAdoControllerState) == 28 && sizeof(RODAdoPadFrame) == 44 && sizeof(RODAdoPadOutput) == 40 &&
                  sizeof(RODAdoPadTransform) == 24,
              "plugin record sizes");

// Plugin interface (player 0 only; others refused with 0).
int psx_mod_set_controller_source(uint32_t player, RODAdoControllerSourceFn callback);
int psx_mod_set_controller_source_connected(uint32_t player, uint32_t connected);
int psx_mod_set_pad_transform(uint32_t player, const RODAdoPadTransform *descriptor);

int mod_controller_source_present(uint32_t player);
int mod_controller_source_connected(uint32_t player);
// Removes the source at session set-up (one neutral release follows when one was set).
void mod_controller_source_reset();
// The source is asked at most once per VBlank; this starts a new one.
void mod_controller_source_begin_frame();
int mod_controller_source_sample(uint32_t player, RODAdoControllerState *state, uint8_t *released);
int mod_pad_transform_reset();
int mod_pad_transform_initial_type(uint32_t player);
int mod_pad_transform_run(uint32_t player, const RODAdoPadFrame *frame, const RODAdoPadOutput *current,
                          RODAdoPadOutput *out);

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
