// Widescreen presentation: the mode (0 off, 1 projection, 2 native wide), the configured
// display aspect and what follows from it (the projection ratio, the margin culling widens
// by, the native-wide offset and presented width), the per-frame 4:3 fallback, the
// split-screen local viewport and the wide render target the renderer draws into.
#pragma once
#include <cstdint>

// ---- configuration (the program's entry, the frontend, plugins, debug commands) ----
// num/den the display aspect (≤ 0: 4:3), the sprite anchor word, the HUD-sprite rule.
void gpu_ws_configure(int num, int den, uint32_t anchor_addr, int hud_sprt, int mode);
void gpu_ws_set_full_2d(int on);
void gpu_ws_set_gte_game_mode(int on);
int ws_gte_game_mode();
void gpu_ws_set_precise_nclip(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gameplay_state_gate(uint32_t address, const int32_t *values, int count);
void gpu_ws_set_local_viewport_state_gate(uint32_t address, const int32_t *values, int count);
void gpu_ws_set_local_viewport_width_sites(const uint32_t *addresses, int count);
void gpu_ws_set_local_viewport_native_wide(int on);
void gpu_ws_set_netplay_local_viewport(int on, int slot);
void gpu_ws_set_local_view_only(int on);
int gpu_ws_local_view_only();
void gpu_ws_set_local_view_scope(int on);
int widescreen_local_view_scope();
void gpu_ws_set_cull_guard_pixels(int pixels);
void gpu_ws_set_activation_guard_pixels(int pixels);
// Negative restores the computed margin.
void gpu_ws_set_margin_override(int margin);
void gpu_ws_set_native_scene_predicate(int (*predicate)());
void psx_mod_set_world_scene_predicate(int (*predicate)());
// Native wide only: answers 1 (hold the frame's decision and latch the display base), 2
// (hold while the display base is the latched one) or 0; null removes it. Setting it
// forgets the held decision.
void psx_mod_set_retained_scene_predicate(int (*predicate)());
// Re-decides whether precise vertices must be tracked (texture or geometry correction,
// precise NCLIP, native-wide projection correction).
void gpu_pgxp_rederive_enable();
int gpu_ws_precise_nclip_enabled();

// ---- queries ----
int widescreen_mode();
// The sprite anchor word (0 none) and the HUD-sprite rule given to gpu_ws_configure.
uint32_t widescreen_anchor_addr();
int ws_hud_sprt();
// Polygons reached past the 4:3 screen's edges in two frames running (the 4:3 fallback
// then gives way to the wide picture).
void widescreen_note_sustained_overhang();
// A sprite-submission function tagged a packet this frame (the game draws its 2D screens).
void widescreen_note_sprite_tag();
int32_t widescreen_last_sprite_tag_stamp();  // its frame (-1000 before any)
// The configured display aspect and the cull guard.
void widescreen_aspect(int *num, int *den);
int ws_cull_guard_pixels();
// The projection ratio (1/1 outside mode 1).
void widescreen_ratio(int *xnum, int *xden);
// The margin culling widens each side by, in 320-pixel screen units; every rewrite is the
// identity while it is not positive.
int psx_ws_x_margin();
int psx_ws_activation_margin();
int ws_nw_configured_offset();
int gpu_ws_configured_x_reveal();
// Extra presented width in native-wide mode, in columns; 0 when off or native 4:3.
int ws_nw_extra();
int ws_nw_present_width();
int ws_disp_w();
int gpu_ws_display_width();
int ws_native_wide_active();
// 1 when this frame is presented at 4:3 although widescreen is configured.
int gpu_ws_present_native_43();
// Whether the game is in a state widescreen applies to.
int ws_game_mode();
// Non-zero when a split-screen local viewport is active; fills base x, width, widened
// width and margin (each pointer may be null).
int ws_local_viewport_layout(int *base_x, int *width, int *wide_width, int *margin);
int gpu_ws_netplay_local_viewport_base_x();
int gpu_ws_netplay_local_viewport_width();
int gpu_last_frame_vertical_split_screen();
// The activity the snapshot reports: the previous frame's projected vertices, the
// sustained 3D-world frame and the sustained-overhang frame.
void widescreen_activity_debug(uint32_t *gte_verts_prev, uint32_t *world3d_frame, uint32_t *ovh_frame);
// The GTE's note of `count` vertices just projected.
void psx_ws_note_gte_project(int count);
// Interpreter load hook at a configured split-screen width site.
int psx_ws_is_local_viewport_width_site(uint32_t pc);
uint32_t psx_ws_local_viewport_width(uint32_t value);
// Projection mode with the split-screen local viewport on, both halves drawn recently and
// its state gate matching.
int widescreen_projected_split_active();
// Pushes the native-wide target state to the renderer.
void ws_nw_sync_target();

// Save-state image of the frame history (the activity stamps, the 4:3 latch and the
// retained-scene hold) that the first picture after a load decides with. Frames travel as
// ages (capped where they read as never), so the history is as recent after a load as at
// the save. Kept while widescreen is configured; problem checks a whole image (why it
// cannot be applied, or null); read applies one that passes (1) or leaves all (0).
int widescreen_frame_in_use();
uint32_t widescreen_frame_snapshot_bytes();
void widescreen_frame_snapshot_write(uint8_t *buffer);
const char *widescreen_frame_snapshot_problem(const uint8_t *data, uint32_t size);
int widescreen_frame_snapshot_read(const uint8_t *data, uint32_t size);

// The widescreen layer's hooks into the GPU model and the GTE (at start-up).
void widescreen_install();
