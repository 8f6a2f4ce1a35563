// What stands between the local pad capture and the serial port: a mod's controller
// source (a whole pad state each frame), a mod's pad transform (sees each final sample
// and may rewrite it, e.g. into a NeGcon or JogCon), and the one resolution routine
// driven by a table of hooks. Player 0 (slot 0) only. Owns the source and transform
// state. Emulation thread only.
#pragma once
#include <cstdint>

#include "runtime/mods/mod_pad_abi.h"
#include "runtime/state/netplay_config.h"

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
