// The enhancements offered as mod packages whose features run plugins compiled into the
// program: faster loading, CD-ROM speed, precise geometry, bezel artwork, 8 MiB main RAM,
// a memory hold, HD texture replacement, stereo views (a left/right pair of the scene
// each frame, made by render passes and shown side by side without a headset), motion
// smoothing (in-between frames drawn by render passes), the wide picture (a fixed display
// aspect of 16:9 or 21:9) and the widescreen HUD's size.
// Each is one activation callback under a fixed plugin id that reads its feature's
// options and hands a request to the owner of the setting (the memory hold also keeps
// its RAM location each VBlank; stereo and motion smoothing hook the game's scene
// function).
// For the sample game, "pellacort.panel-still" holds its panel overlay still through a
// function-entry hook on overlay code, interpreted or native, and
// "pellacort.adaptive-backdrop" (its bundled widescreen package, on by default) widens
// the recognised backdrop stretches by the margin in proportion to their extent;
// "pellacort.skyline" links a distant skyline of host background records (the widescreen
// host arena, in the GPU-DMA arena) into the game's ordering table at its scene function.
// Registered by static constructors; the session set-up calls the registrations again
// (the first registration of an id stays) so the linker keeps them.
#pragma once

void psx_register_builtin_speed_plugins();
void psx_register_builtin_pgxp_plugin();
void psx_register_builtin_bezel_plugin();
void psx_register_builtin_ram_plugins();
void psx_register_builtin_hd_textures_plugin();
void psx_register_builtin_stereo_plugin();
void psx_register_builtin_motion_smoothing_plugin();
void psx_register_builtin_widescreen_hud_plugin();
void psx_register_builtin_widescreen_plugin();
void psx_register_builtin_panel_still_plugin();
void psx_register_builtin_adaptive_backdrop_plugin();
void psx_register_builtin_skyline_plugin();
