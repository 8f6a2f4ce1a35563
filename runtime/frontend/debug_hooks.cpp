// The frontend's side of the debug commands: its services gathered into the debug
// library's host record.
#include "runtime/frontend/debug_hooks.h"

#include <cstdio>
#include <cstring>

#include "runtime/debug/device_commands.h"
#include "runtime/debug/gl_commands.h"
#include "runtime/debug/handle_frontend_rings.h"
#include "runtime/debug/handle_host.h"
#include "runtime/debug/handle_screenshot.h"
#include "runtime/debug/handle_video.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/dynres_session.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_pause.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/load_accel.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/mod_settings.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/present_ring.h"
#include "runtime/frontend/present_shots.h"
#include "runtime/frontend/runtime_menu.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/session_video.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/frontend/vblank_reports.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_gl/mod_openxr.h"

// ---- synthetic host input and the window and aspect the debug path sets ----

int psx_debug_push_host_key(const char *name, int down) {
  // Negative results are folded into 0, so a caller has one failure value to test. The key is
  // addressed to the host window.
  const int r = plat_sdl_push_key(name, down != 0, host_window());
  return r < 0 ? 0 : r;
}

int psx_debug_push_host_button(const char *name, int down) {
  // The button is sent as the pad assigned to the first player slot, by its instance id.
  const int r = plat_sdl_push_gamepad_button(name, down != 0, player_input_slot(0).instance_id);
  return r < 0 ? 0 : r;
}

int psx_debug_push_host_mouse(int x, int y, int wheel) { return plat_sdl_push_mouse(host_window(), x, y, wheel); }

int psx_debug_toggle_key(int, char *buf, int size) {
  // A null or zero-sized buffer is left alone; otherwise snprintf cuts the text to fit and
  // terminates it.
  if (buf && size > 0) std::snprintf(buf, (size_t)size, "unavailable (debug tools not built)");
  return 0;
}

extern "C" {

int psx_debug_display_aspect(uint32_t num, uint32_t den, int adaptive) {
  if (adaptive) return psx_mod_set_adaptive_display_aspect(num, den);
  // The setting is stored only after the fixed aspect has been accepted, so a refused ratio leaves
  // it unchanged. The adaptive path above returns before this and does not touch the setting.
  if (!psx_mod_set_fixed_display_aspect(num, den)) return 0;
  settings_video_set_display_aspect((int32_t)num, (int32_t)den);
  return 1;
}

int psx_debug_window_size(int width, int height) {
  // Both bounds are inclusive, so 64 and 16384 pass. The size is tested before the window, and
  // either failure gives 0.
  if (width < 64 || width > 16384 || height < 64 || height > 16384) return 0;
  SDL_Window *window = host_window();
  if (!window) return 0;
  return plat_sdl_set_window_size(window, width, height) ? 1 : 0;
}

}  // extern "C"

// A fixed aspect also reaches the renderers at once; an adaptive one at the next VBlank.
static int debug_present_get(uint64_t seq, DebugPresentEntry *out) {
  // The getters of this kind read the subsystem's own record and copy it into the debug library's
  // type, so neither has to know the other. The copy fills fields by position, so a change of
  // field order in the debug type must be repeated here. When the lookup fails, out is not
  // written.
  PresentRecord r;
  if (!present_ring_get(seq, &r)) return 0;
  *out = DebugPresentEntry{r.frame,     r.presented_w, r.display_w, r.lines,          r.kind,     r.ws_game_mode,
                           r.native_43, r.since_tag,   r.nw_offset, r.gte_verts_prev, r.ovh_prev, r.backdrop_fresh};
  return 1;
}

static int debug_load_get(uint64_t seq, DebugLoadEdge *out) {
  LoadTransition t;
  // A 0 tells the caller that no transition was obtained for seq, and *out keeps its old contents.
  if (!load_transition_get(seq, &t)) return 0;
  *out = DebugLoadEdge{t.frame, t.ms, t.data_read, t.loading, t.turbo, t.run};
  return 1;
}

static void dynres_stats(DebugDynresStats *out) {
  GlDynresStats s{};
  gl_renderer_dynres_stats(&s);
  *out = DebugDynresStats{s.scale, s.ceiling, s.last_ms, s.rects};
}

static void video_info(DebugVideoInfo *out) {
  // Filled as a zeroed local and copied out in one go at the end, so values that no call supplies
  // read as 0.
  DebugVideoInfo v{};
  // The fourth output is of no use to this reply, hence the null pointer.
  psx_dynres_summary(&v.dynamic, &v.level, &v.floor, nullptr);
  psx_video_resolution_info(&v.preset, &v.reference_lines, &v.requested_scale, &v.hidpi_window, &v.window_w,
                            &v.window_h, &v.drawable_w, &v.drawable_h);
  GlScaleInfo g{};
  v.gl = gl_renderer_scale_info(&g);
  // Without scale data from the GL renderer, v.gl is 0 and the fields copied in this block stay 0,
  // which lets the reader tell absent from measured values.
  if (v.gl) {
    v.alloc_scale = g.alloc_scale, v.gl_max_dim = g.gl_max_dim, v.gl_max_scale = g.gl_max_scale;
    v.gl_clamp_reason = g.gl_clamp_reason, v.gl_alloc_retries = g.gl_alloc_retries, v.gl_budget_mib = g.gl_budget_mib;
    v.fbo_w = g.fbo_w, v.fbo_h = g.fbo_h, v.hr_scale = g.hr_scale, v.windowed = g.windowed;
    v.hires_window_x = g.hires_window_x, v.hires_window_w = g.hires_window_w, v.hires_fbo_w = g.hires_fbo_w;
    v.hires_fbo_h = g.hires_fbo_h, v.hires_window_grows = g.hires_window_grows;
    v.hires_window_tiles = g.hires_window_tiles, v.hires_window_mib = g.hires_window_mib;
  }
  // Read outside the block above, so it is filled in even when v.gl is 0.
  v.gl_swap_interval = gl_renderer_get_swap_interval();
  *out = v;
}

static void gl_interp(DebugGlInterp *out) {
  *out = DebugGlInterp{};
  // The two calls fill different fields of the record cleared just before; the first covers state
  // and rates, the second the source frames.
  gl_renderer_interpolation_diag(&out->enabled, &out->suspended, &out->history, &out->host_hz, &out->target_hz,
                                 &out->swaps);
  gl_renderer_interpolation_source_diag(&out->source, &out->flip_period, &out->captures, &out->duplicates);
}

static int gl_coh_get(uint64_t seq, DebugGlCohEntry *out) {
  GlCoherenceEntry e;
  if (!gl_renderer_coh_get(seq, &e)) return 0;
  *out = DebugGlCohEntry{e.frame, e.kind, e.x0, e.y0, e.x1, e.y1};
  return 1;
}

static int gl_present_get(uint64_t seq, DebugGlPresentEntry *out) {
  GlPresentEntry e;
  if (!gl_renderer_pres_get(seq, &e)) return 0;
  *out = DebugGlPresentEntry{e.frame,
                             e.ticks,
                             e.path,
                             {e.window_rgb[0], e.window_rgb[1], e.window_rgb[2]},
                             e.gl_error,
                             {e.src_x, e.src_y, e.src_w, e.src_h},
                             {e.dst_x, e.dst_y, e.dst_w, e.dst_h},
                             {e.surface_rgb[0], e.surface_rgb[1], e.surface_rgb[2]},
                             e.surface_valid};
  return 1;
}

static void gl_bloom(float strength, float threshold, DebugGlBloom *out) {
  BloomDebugStats b{};
  // One call both passes the strength and threshold on and collects the statistics that go back to
  // the command.
  gl_renderer_bloom_debug(strength, threshold, 0, &b);
  *out = DebugGlBloom{b.strength, b.threshold, b.passes, b.reused};
}

static int video_scanlines(float *strength) {
  uint32_t bits = 0;
  const int on = psx_video_get_scanlines(&bits);
  // The strength travels as the bit pattern of a float inside a uint32_t. Copying the bytes
  // recovers it, where a plain conversion would not: 0x3F000000 becomes 0.5, not 1056964608.
  std::memcpy(strength, &bits, sizeof bits);
  return on;
}

static void gl_pgxp_depth(DebugGlPgxpDepth *out) {
  *out = DebugGlPgxpDepth{gl_renderer_get_pgxp_depth(), 0, 0, 0, {}};
  // The initializer above reads the depth setting and zeroes the rest; these two calls then fill
  // the counters and reasons in place.
  gl_renderer_pgxp_render_stats(&out->tris, &out->clears, &out->seams);
  gl_renderer_pgxp_depth_clear_reasons(out->reasons);
}

static void gl_backdrop(DebugGlBackdrop *out) {
  GlBackdropStats s{};
  gl_renderer_backdrop_stats(&s);
  *out = DebugGlBackdrop{s.stretched_batches, s.gated_prims, s.wide_cur, s.base, s.wide_w, s.off};
}

static uint64_t gl_frame_perf_samples() {
  GlPerfAggregate a{};
  gl_renderer_perf_aggregate(0, &a);
  // Only the sample count leaves this function; the rest of the aggregate is dropped.
  return a.samples;
}

static void install_gl_hooks() {
  // Static storage keeps the table alive after this function returns, so the receiver may hold on
  // to the pointer. Entries are matched by position alone: a new hook has to go in at the same
  // place as in DebugGlHooks, and two neighbours with the same signature could be swapped without
  // an error from the compiler.
  static const DebugGlHooks gl = {
      gl_renderer_render_thread_sync,
      gl_renderer_render_thread_json,
      gl_renderer_fg_json,
      gl_interp,
      gl_renderer_coh_total,
      gl_coh_get,
      gl_renderer_pres_total,
      gl_present_get,
      gl_renderer_batch_sites,
      gl_renderer_fbo_peek,
      gl_renderer_vram_diff,
      gl_renderer_diag,
      gl_renderer_set_post_aa,
      gl_renderer_post_aa,
      gl_renderer_post_aa_passes,
      gl_renderer_set_fmv_chroma_smoothing,
      gl_renderer_fmv_chroma_smoothing,
      gl_renderer_fmv_chroma_frames,
      gl_renderer_set_texture_lod,
      gl_renderer_texture_lod,
      gl_renderer_anisotropy,
      gl_renderer_set_accurate_blending,
      gl_renderer_accurate_blending,
      gl_bloom,
      gl_renderer_set_dithering,
      gl_renderer_dithering,
      gl_renderer_set_ws_ablate,
      gl_renderer_get_ws_ablate,
      gl_renderer_set_wide_fast,
      gl_renderer_get_wide_fast,
      gl_renderer_set_texture_window_batching,
      gl_renderer_get_texture_window_batching,
      psx_video_set_scanlines,
      video_scanlines,
      gl_pgxp_depth,
      gl_backdrop,
      gl_renderer_wide_triangle_recovery_count,
      psx_mod_openxr_enable,
      psx_mod_openxr_recenter,
      gl_frame_perf_samples,
  };
  handle_present_set_gl_hooks(&gl);
}

// Owns the text that debug_get_fmv_config hands out as a bare pointer. That pointer can dangle
// once debug_hooks_set_config_path assigns a new path, so callers should not keep it across such a
// call.
static std::string s_config_path;

void debug_hooks_set_config_path(const std::string &path) { s_config_path = path; }

void debug_get_fmv_config(int32_t *auto_skip, uint32_t *total_table, uint32_t *movie_id, int32_t *no_xa_hold,
                          const char **config_path) {
  // One copy supplies all four values. A null output pointer means the caller does not want that
  // value.
  const LoadAccelMovieSkip m = load_accel_movie_skip();
  if (auto_skip) *auto_skip = m.auto_skip;
  if (total_table) *total_table = m.total_table;
  if (movie_id) *movie_id = m.movie_id;
  if (no_xa_hold) *no_xa_hold = m.no_xa_hold;
  // An unset path comes back as the text "(null)", so this function never hands out a null or
  // empty string.
  if (config_path) *config_path = s_config_path.empty() ? "(null)" : s_config_path.c_str();
}

static void movie_settings(DebugMovieSettings *out) {
  const char *path = nullptr;
  debug_get_fmv_config(&out->auto_skip, &out->total_table, &out->movie_id, &out->no_xa_hold, &path);
  // Undoes that substitution: the hook reports an unset path as a null pointer, which cannot be
  // confused with a path that has that name.
  out->config_path = s_config_path.empty() ? nullptr : path;
}

void debug_hooks_install() {
  // Like the other tables in this function, it is static because only its address is passed on; a
  // local one would be gone on return.
  static const DebugFrontendRings rings = {stack_profile_json, present_ring_total, debug_present_get,
                                           load_transition_total, debug_load_get};
  handle_frontend_rings_set(&rings);
  load_accel_register_debug_hooks();
  static const DebugDiscMenuHooks disc_menu = {psx_runtime_menu_open,          psx_runtime_menu_close,
                                               psx_runtime_menu_is_open,       psx_runtime_menu_selected_disc,
                                               psx_runtime_menu_select_disc,   psx_runtime_menu_insert,
                                               psx_runtime_menu_input};
  handle_tray_set_disc_menu_hooks(&disc_menu);
  static const DebugMovieHooks movie = {movie_settings};
  handle_gpu_set_movie_hooks(&movie);
  // Lambdas stand where a frontend function differs from the hook in types or arguments. They
  // capture nothing, which is what lets them convert to plain function pointers. The mouse one
  // cuts coordinates toward zero, so 10.9 becomes 10.
  static const DebugHostHooks hooks = {
      psx_debug_push_host_key,
      psx_debug_push_host_button,
      [](float x, float y, int wheel) { return psx_debug_push_host_mouse((int)x, (int)y, wheel); },
      psx_host_pause_push,
      psx_host_pause_pop,
      psx_host_pause_depth,
      psx_debug_window_size,
      [](int num, int den, int adaptive) {
        // Negative parts are refused before the cast, since -1 would turn into 4294967295 and pass
        // for a huge ratio.
        return num < 0 || den < 0 ? 0 : psx_debug_display_aspect((uint32_t)num, (uint32_t)den, adaptive);
      },
      nullptr,  // developer keys come with the hotkeys
      psx_debug_menu_host_json,
      [] { session_run_host_quit("tcp_quit"); },  // the debug server's quit command
      [] { return (uint32_t)sw_present_slow_count(); },
      [] { return (int)cadence_present_vsync_disabled(); },
      present_shot_request,
      present_shot_seq,
      present_shot_ok,
      psx_ws_set_native_wide,
  };
  handle_host_set_hooks(&hooks);
  static const DebugScreenHooks screen = {present_sync, host_osd_image};
  handle_screenshot_set_hooks(&screen);
  static const DebugVideoHooks video = {psx_dynres_status_json, psx_dynres_force, dynres_stats,
                                        gl_renderer_step_internal_scale_now, video_info};
  handle_video_set_hooks(&video);
  // Installed whichever renderer is in use; the choice of renderer is not consulted here.
  install_gl_hooks();
}
