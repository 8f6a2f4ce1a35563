// The settings operations of the launcher model: cycles, toggles, setters and labels over
// the live settings record for video and display, audio, rewind, language and the general
// choices, the quality presets with their Custom tracking, and restoring the game's
// defaults. A choice the game does not offer is left unchanged; a null model is ignored
// and label operations then give their default text. Labels stay valid until the next
// call of the same operation.
#pragma once

struct LauncherModel;

// Video and display.
int launcher_model_cycle_scale(LauncherModel *model);
void launcher_model_set_scale(LauncherModel *model, int scale);
const char *launcher_model_scale_label(const LauncherModel *model);
void launcher_model_toggle_filter(LauncherModel *model);
void launcher_model_cycle_scaling_filter(LauncherModel *model);
const char *launcher_model_scaling_filter_label(const LauncherModel *model);
void launcher_model_toggle_integer_scale(LauncherModel *model);
void launcher_model_toggle_affine_filter(LauncherModel *model);
void launcher_model_toggle_frame_blend(LauncherModel *model);
void launcher_model_set_run_ahead(LauncherModel *model, int frames);
void launcher_model_toggle_widescreen(LauncherModel *model);
void launcher_model_toggle_adaptive_view(LauncherModel *model);
// One control over every presentation: the aspect choices, then Adaptive, then the first.
void launcher_model_cycle_view_mode(LauncherModel *model);
const char *launcher_model_view_mode_label(const LauncherModel *model);
bool launcher_model_renderer_offered(const LauncherModel *model);
int launcher_model_renderer_count(const LauncherModel *model);
void launcher_model_toggle_renderer(LauncherModel *model);
void launcher_model_set_renderer(LauncherModel *model, int index);
void launcher_model_set_renderer_id(LauncherModel *model, const char *id);
const char *launcher_model_renderer_id(const LauncherModel *model);
const char *launcher_model_renderer_label(const LauncherModel *model);
const char *launcher_model_renderer_label_at(const LauncherModel *model, int index);
const char *launcher_model_renderer_note(const LauncherModel *model);
// A post-process shader preset; a non-empty one also switches the output to OpenGL.
void launcher_model_set_shader_path(LauncherModel *model, const char *path);
void launcher_model_clear_shader_path(LauncherModel *model);
bool launcher_model_aspect_offered(const LauncherModel *model, int kind);
void launcher_model_cycle_aspect(LauncherModel *model);
const char *launcher_model_aspect_label(const LauncherModel *model);
void launcher_model_cycle_display_layout(LauncherModel *model);
const char *launcher_model_display_layout_label(const LauncherModel *model);
int launcher_model_ws_cells_delta(LauncherModel *model, int delta);
const char *launcher_model_ws_cells_label(const LauncherModel *model);
int launcher_model_cycle_window_size(LauncherModel *model);
int launcher_model_window_size_count(const LauncherModel *model);
int launcher_model_window_size_index(const LauncherModel *model);
void launcher_model_set_window_size(LauncherModel *model, int index);
const char *launcher_model_window_size_label(const LauncherModel *model);
const char *launcher_model_window_size_label_at(const LauncherModel *model, int index);
void launcher_model_set_vsync(LauncherModel *model, int vsync);
void launcher_model_cycle_vsync(LauncherModel *model);
void launcher_model_toggle_vsync(LauncherModel *model);
const char *launcher_model_vsync_label(const LauncherModel *model);
void launcher_model_cycle_supersampling(LauncherModel *model);
const char *launcher_model_supersampling_label(const LauncherModel *model);
// The game's internal-resolution list (labels and values of one count).
bool launcher_model_internal_resolution_offered(const LauncherModel *model);
int launcher_model_internal_resolution_count(const LauncherModel *model);
const char *launcher_model_internal_resolution_label_at(const LauncherModel *model, int index);
int launcher_model_internal_resolution_index(const LauncherModel *model);
const char *launcher_model_internal_resolution_label(const LauncherModel *model);
void launcher_model_set_internal_resolution(LauncherModel *model, int index);
const char *launcher_model_internal_resolution_note(const LauncherModel *model);
// The render and present threads and frame generation: offered with the OpenGL renderer.
bool launcher_model_render_pipeline_offered(const LauncherModel *model);
bool launcher_model_render_pipeline_children_enabled(const LauncherModel *model);
void launcher_model_cycle_aa(LauncherModel *model);
const char *launcher_model_aa_label(const LauncherModel *model);
void launcher_model_toggle_texture_filter(LauncherModel *model);
const char *launcher_model_texture_filter_label(const LauncherModel *model);
void launcher_model_cycle_fmv_filter(LauncherModel *model);
const char *launcher_model_fmv_filter_label(const LauncherModel *model);
int launcher_model_toggle_geometry_correction(LauncherModel *model);
void launcher_model_toggle_perspective_texturing(LauncherModel *model);
bool launcher_model_geometry_correction_inert(const LauncherModel *model);
void launcher_model_cycle_screen_kind(LauncherModel *model);
const char *launcher_model_screen_kind_label(const LauncherModel *model);
void launcher_model_toggle_scanlines(LauncherModel *model);
void launcher_model_set_scanline_strength_pct(LauncherModel *model, int percent);
int launcher_model_scanline_strength_pct(const LauncherModel *model);
int launcher_model_toggle_frame_interp(LauncherModel *model);
int launcher_model_cycle_interp_fps(LauncherModel *model);
const char *launcher_model_interp_fps_label(const LauncherModel *model);
int launcher_model_cycle_fullscreen(LauncherModel *model);
void launcher_model_set_fullscreen(LauncherModel *model, int mode);
int launcher_model_toggle_fullscreen(LauncherModel *model);
const char *launcher_model_fullscreen_label(const LauncherModel *model);
// Quality presets: tiers 1..4, 5 Custom once a tracked member differs from the tier.
bool launcher_model_quality_offered(const LauncherModel *model);
const char *launcher_model_quality_label(int index);
void launcher_model_quality_select(LauncherModel *model, int tier);
void launcher_model_quality_redetect(LauncherModel *model);
void launcher_model_quality_track(LauncherModel *model);

// Audio, rewind, language and general.
void launcher_model_cycle_freq(LauncherModel *model);
const char *launcher_model_freq_label(const LauncherModel *model);
void launcher_model_volume_delta(LauncherModel *model, int delta);
int launcher_model_toggle_spu_hq(LauncherModel *model);
void launcher_model_set_audio_device(LauncherModel *model, const char *name);
const char *launcher_model_audio_device_label(const LauncherModel *model);
void launcher_model_toggle_rewind_enabled(LauncherModel *model);
void launcher_model_cycle_rewind_depth(LauncherModel *model);
const char *launcher_model_rewind_depth_label(const LauncherModel *model);
void launcher_model_cycle_rewind_interval(LauncherModel *model);
const char *launcher_model_rewind_interval_label(const LauncherModel *model);
int launcher_model_toggle_skip_fmv(LauncherModel *model);
int launcher_model_toggle_turbo_loads(LauncherModel *model);
void launcher_model_cycle_language(LauncherModel *model);
const char *launcher_model_language_label(const LauncherModel *model);
int launcher_model_cycle_deadzone_pct(LauncherModel *model);
const char *launcher_model_deadzone_pct_label(const LauncherModel *model);
void launcher_model_request_skip_toggle(LauncherModel *model);
void launcher_model_skip_confirm(LauncherModel *model);
void launcher_model_skip_cancel(LauncherModel *model);
bool launcher_model_can_restore_defaults(const LauncherModel *model);
void launcher_model_request_restore_defaults(LauncherModel *model);
// The game's defaults image over the whole live settings record (its BIOS and memory-card
// paths too); the chosen media, save RAM and save states are not settings and stay.
void launcher_model_restore_defaults(LauncherModel *model);
void launcher_model_cancel_restore_defaults(LauncherModel *model);
