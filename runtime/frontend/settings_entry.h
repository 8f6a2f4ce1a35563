// The frontend's settings entry points: the values the per-VBlank callback and the
// renderers read (kept here, set by the mods' entry points of mod_settings.h, the in-game
// menu and the debug commands), the display aspect and projection, and small C calls
// for the debug commands. Emulation thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/frontend/load_accel.h"  // g_auto_skip_fmv
#include "runtime/platform/sdl/plat_sdl_window.h"

int32_t settings_entry_ws_adaptive_view();
void settings_entry_set_ws_adaptive_view(int32_t v);
void settings_entry_set_ws_adaptive_max_den(int32_t v);  // 0:0 no upper limit
int32_t settings_entry_ws_adaptive_max_num();
void settings_entry_set_ws_adaptive_max_num(int32_t v);
int32_t settings_entry_frame_interpolation_fps();
void settings_entry_set_frame_interpolation_fps(int32_t v);     // 0: the display's refresh
int32_t settings_entry_frame_interpolation_blend();
void settings_entry_set_frame_interpolation_blend(int32_t v);   // 0 crossfade, 1 motion-adaptive, 2 hold
int32_t settings_entry_frame_interpolation_source();
void settings_entry_set_frame_interpolation_source(int32_t v);  // 0 every VBlank, 1 frame flips
std::string settings_entry_bezel_path();
void settings_entry_set_bezel_path(std::string v);
double settings_entry_fov_scale();
void settings_entry_set_fov_scale(double v);         // the field of view: H divided by it (1: the game's own)
uint8_t settings_entry_ws_engaged();  // the 4:3 boot hold of a wider aspect, until the game starts
int32_t settings_entry_ws_native_wide();
void settings_entry_set_ws_native_wide(int32_t v);   // the game is drawn wide into a wider render target
uint32_t settings_entry_ws_anchor_addr();
void settings_entry_set_ws_anchor_addr(uint32_t v);  // the game's sprite-tag anchor word (0 none)
// The game's sprite-submission functions (tagged at entry while widescreen is on).
std::vector<uint32_t> &settings_entry_ws_sprite_tag_funcs();
int32_t settings_entry_ws_hud_sprt();
void settings_entry_set_ws_hud_sprt(int32_t v);      // the HUD-sprite rule of the projection mode
int32_t settings_entry_mod_load_wall_multiplier();
void settings_entry_set_mod_load_wall_multiplier(int32_t v);
int32_t settings_entry_mod_disc_instant_rate();
void settings_entry_set_mod_disc_instant_rate(int32_t v);      // -1: no mod choice
int32_t settings_entry_mod_disc_speed_divisor();
void settings_entry_set_mod_disc_speed_divisor(int32_t v);

// The display aspect in force from now on: kept, told to the renderers (the OpenGL one and
// the software presentation's letterbox), and the projection refreshed.
void settings_video_set_display_aspect(int32_t num, int32_t den);
// The GTE's field of view and horizontal projection for the display aspect (held at 4:3
// while the game has not started); only what changed since the last call is set.
int settings_refresh_widescreen_projection();
// The VBlank's share of the display aspect: with the adaptive view, the window's shape
// (limited by the adaptive maximum) becomes the aspect; then the projection is refreshed,
// and the boot hold ends once the game has started. `window` null: no window.
void settings_video_aspect_vblank(SDL_Window *window);

extern "C" {
// The host audio output: the ring's fill and target (ms), underruns, overflow drops and
// rate correction, 1 (pull mode); or the legacy queue's fill and underruns, the rest 0,
// and whether a device is open. Each output may be null.
int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflow_drops,
                        double *correction, int *legacy, int *host_rate);
// Native-wide presentation on or off, the projection reconfigured at once.
void psx_ws_set_native_wide(int on);
// Scanlines on or off; the strength is kept unless 0 <= strength <= 1.
int psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(uint32_t *strength_bits);
}
