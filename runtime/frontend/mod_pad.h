// The mods' controller source (a whole pad state each frame) and pad transform (sees each
// final sample and may rewrite it, e.g. into a NeGcon or JogCon) of player 0 (slot 0).
// Owns the source and transform state. Emulation thread only.
#pragma once
#include <cstdint>

#include "runtime/mods/mod_pad_abi.h"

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
