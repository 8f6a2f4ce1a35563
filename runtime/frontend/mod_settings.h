// The mods' settings entry points: small C calls through which a plugin changes
// presentation and pacing settings of the running session. Each checks its arguments,
// keeps the value with the frontend's settings (settings_entry.h) and says what it
// decided: acceptances return 1 (a message, when there is one, on standard output),
// refusals return 0 with a line on standard error beginning "psxvarn: mod rejected".
// Emulation thread.
#pragma once

#include <cstdint>

// The release frames of the load acceleration a mod asked for (-1: no mod choice; read
// with its multiplier).
int32_t mod_settings_load_release_frames();

// The mods' frame hooks, in registration order (the per-VBlank callback, once a VBlank).
void mod_settings_run_frame_hooks();

extern "C" {
// A function the per-VBlank callback calls once a VBlank from now on; null is ignored.
void mod_register_frame_hook(void (*hook)());
// Lets the title's one-button shortcut of gamepad hotkey slot 0..3 (rewind, save-state
// menu, fast forward, fast-forward toggle) through; 0 for another slot.
int psx_mod_allow_direct_shortcut(int slot);
// The title's blocks of rewind and of save states (1 on, 0 off); 1.
int psx_mod_set_rewind_blocked(int blocked);
int psx_mod_set_savestate_blocked(int blocked);
int psx_mod_set_texture_filter(int mode);
int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den);
int psx_mod_set_native_vblank_rate(uint32_t fps);
int psx_mod_set_frame_interpolation(uint32_t fps);
int psx_mod_set_frame_interpolation_blend(uint32_t mode);
int psx_mod_set_frame_interpolation_source(uint32_t mode);
int psx_mod_set_auto_skip_fmv(int on);
int psx_mod_set_bezel_artwork(const char *path);
int psx_mod_set_load_acceleration(uint32_t wall_multiplier, uint32_t release_frames);
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget);
}
