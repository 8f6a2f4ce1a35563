// The video share of session set-up (see session_video.h): the switch table, the scale,
// the renderer's setters and the lines saying what the session runs with.
#include "runtime/frontend/session_video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/host_keymap.h"
#include "runtime/config/value_parsers.h"
#include "runtime/core/gte_projection.h"
#include "runtime/debug/crash_report.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/internal_res.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/present_smooth.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/gpu/gr_queue.h"
#include "runtime/mods/mod_plugin_requests.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/rewind.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"
#include "runtime/widescreen/pgxp.h"

// Lays the developer's switches over a session's video settings, works out one internal scale from
// the result, and pushes both to the renderer, the window and the in-game menu. The switches have
// to be read before the scale is worked out, because they change the resolution code and the
// supersampling factor that the scale comes from. session_video_apply then keeps what later
// readers need in file statics, so the resolution query and the report answer without a settings
// struct. The report is formatted ahead of time into a static buffer, and a registered callback
// copies it out when the last-run report is written.
int32_t g_video_requested_scale = 1;
// Stays 0 until session_video_apply runs; 0 also means that no resolution code is in force and the
// scale came from v.scale.
static int32_t s_internal_code = 0;  // the internal-resolution code the session was set up with
static int32_t s_ref_lines = 240;    // the lines that code is measured against
// Filled by keep_globals for readers that have no VideoSettings at hand. The factor is in
// thousandths, so 1000 is 1.0 and 1500 is 1.5.
static struct {
  int32_t frame_generation_method = 0;
  int32_t ss_milli = 1000;  // the supersampling factor the scale was worked out with
} s_session_video;

int32_t session_video_frame_generation_method() { return s_session_video.frame_generation_method; }

namespace {

const char kResolutionNames[] = "native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines";

// Tests for the SET state, so a switch in another state leaves the setting it would override as it
// was.
bool given(PsxSwitch id) { return psx_switch_state(id) == PSX_SWITCH_SET; }

// A resolution-name switch: its code, or the complaint line and no change.
void resolution_switch(PsxSwitch id, int32_t *out) {
  const char *text = psx_switch_given(id);
  if (!text) return;
  // Parsed into a local first, so a name the parser refuses cannot disturb the value already in
  // *out.
  int32_t code = 0;
  if (value_parsers_ir_parse(text, &code))
    *out = code;
  else
    std::printf("psxvarn: %s=%s not understood (%s)\n", psx_switch_info(id)->name, text, kResolutionNames);
}

void flag_switch(PsxSwitch id, bool *out) {
  // The state is asked first because the on/off answer alone cannot tell "given as off" from "not
  // given".
  if (given(id)) *out = psx_switch_on(id);
}

void int_switch(PsxSwitch id, int32_t *out) {
  if (given(id)) *out = (int32_t)psx_switch_int(id);
}

// A real-number switch: the whole text must be a number.
bool real_switch(PsxSwitch id, double *out) {
  const char *text = psx_switch_given(id);
  if (!text) return false;
  char *end = nullptr;
  const double value = std::strtod(text, &end);
  // strtod leaves end at the first character it could not use. "0.5" ends at the terminator and
  // passes; "0.5x" stops at the x, and text without a number leaves end at its start, so both are
  // refused with *out untouched.
  if (end == text || *end) return false;
  *out = value;
  return true;
}

}  // namespace

void session_video_read_switches(PSXVarnV4::VideoSettings &v) {
  // Goes into internal_res_env and not internal_res, which lets session_video_internal_code rank
  // it above a mod's request and the setting.
  resolution_switch(PSX_SW_INTERNAL_RESOLUTION, &v.internal_res_env);
  if (const char *text = psx_switch_given(PSX_SW_SUPERSAMPLE)) {
    // A result of 0 is the parser's refusal, so it is never stored as a factor.
    const int32_t milli = internal_res_ss_parse_milli(text);
    if (milli)
      v.ss_milli = milli;
    else
      std::printf("psxvarn: PSX_SUPERSAMPLE=%s not understood (1.0..4.0)\n", text);
  }
  if (const char *text = psx_switch_given(PSX_SW_AA_MODE)) {
    static const char *const kModes[] = {"off", "fxaa", "fxaa_hq"};
    // The position in kModes is the stored mode number ("fxaa_hq" gives 2), so the order of the
    // names matters. -1 survives the loop when no name matches.
    int mode = -1;
    for (int i = 0; i < 3; i++)
      if (!std::strcmp(text, kModes[i])) mode = i;
    if (mode >= 0)
      v.post_aa = mode;
    else
      std::printf("psxvarn: PSX_AA_MODE=%s not understood (off, fxaa, fxaa_hq)\n", text);
  }
  // Tests the resulting value, so the line also appears when the factor came from the settings and
  // no switch was given; 1500 prints as 1.5x.
  if (v.ss_milli != 1000)
    std::printf("psxvarn: supersample %.3gx on the internal-resolution target\n", v.ss_milli / 1000.0);
  // Three states: 0 and 1 force dynamic resolution off or on, while a negative value leaves the
  // choice to v.dynres (see keep_globals).
  if (given(PSX_SW_DYNRES)) v.dynres_env = psx_switch_on(PSX_SW_DYNRES) ? 1 : 0;
  resolution_switch(PSX_SW_DYNRES_MIN, &v.dynres_min_env);
  int_switch(PSX_SW_TEXTURE_FILTER, &v.texfilter);
  flag_switch(PSX_SW_PGXP_DEPTH, &v.pgxp_depth_buffer);
  flag_switch(PSX_SW_PGXP_COLOR, &v.pgxp_color_correction);
  int_switch(PSX_SW_PGXP_SEAM, &v.pgxp_seam);
  flag_switch(PSX_SW_FMV_CHROMA, &v.fmv_chroma);
  int_switch(PSX_SW_TEXTURE_LOD, &v.texture_lod);
  int_switch(PSX_SW_ANISO, &v.aniso);
  flag_switch(PSX_SW_ACCURATE_BLENDING, &v.accurate_blending);
  int_switch(PSX_SW_DITHERING, &v.dithering);
  // Shared by the real-number switches below; each use is guarded by real_switch returning true,
  // so a value left from an earlier switch is not taken for a later one.
  double real = 0;
  if (real_switch(PSX_SW_PGXP_DEPTH_THRESHOLD, &real)) v.pgxp_depth_threshold = (float)real;
  // Goes straight to the renderer, as no field of v carries it; it therefore takes effect here and
  // not in session_video_apply.
  if (given(PSX_SW_GL_TEXWIN_BATCH)) gl_renderer_set_texture_window_batching(psx_switch_on(PSX_SW_GL_TEXWIN_BATCH));
  flag_switch(PSX_SW_RENDER_THREAD, &v.render_thread);
  flag_switch(PSX_SW_PRESENT_THREAD, &v.present_thread);
  if (given(PSX_SW_PRESENT_THREAD_SLOTS)) {
    // Kept in 64 bits until the range is checked, so a huge number cannot wrap into range when
    // narrowed. A value outside 1..64 becomes 3, not the nearest bound: 100 gives 3, not 64.
    const int64_t slots = psx_switch_int(PSX_SW_PRESENT_THREAD_SLOTS);
    v.present_thread_slots = slots < 1 || slots > 64 ? 3 : (int32_t)slots;
  }
  flag_switch(PSX_SW_FRAME_GEN, &v.frame_generation);
  if (const char *text = psx_switch_given(PSX_SW_FRAME_GEN_METHOD)) {
    if (!std::strcmp(text, "reprojection"))
      v.frame_generation_method = 1;
    else if (!std::strcmp(text, "redraw"))
      v.frame_generation_method = 0;
    else
      psx_log_err("PSX_FRAME_GEN_METHOD=%s ignored (redraw|reprojection)\n", text);
  }
  if (given(PSX_SW_RENDER_THREAD_FRAMES)) {
    // Same pattern as the slots, with 2 as the fallback: 0 or 65 gives 2.
    const int64_t frames = psx_switch_int(PSX_SW_RENDER_THREAD_FRAMES);
    v.render_thread_frames = frames < 1 || frames > 64 ? 2 : (int32_t)frames;
  }
  flag_switch(PSX_SW_SCANLINES, &v.scanlines);
  // A number outside the range is dropped without a message and the earlier strength stays. NaN
  // fails both comparisons, so it is dropped too.
  if (real_switch(PSX_SW_SCANLINE_STRENGTH, &real) && real >= 0 && real <= 1) v.scanline_strength = (float)real;
  if (real_switch(PSX_SW_POST_GAMMA, &real) && real >= 0.5 && real <= 3.0) v.post_gamma = (float)real;
}

int32_t session_video_internal_code(const PSXVarnV4::VideoSettings &v) {
  // Zero means "no say" at each level, and the first nonzero code wins: the switch, then a mod's
  // request, then the setting. With 0, 1440 and 1080 in that order the code is 1440. Negative
  // codes count as given, which matters for -1, the display's own resolution.
  if (v.internal_res_env != 0) return v.internal_res_env;
  const int32_t requested = psx_mod_internal_resolution_request();
  return requested != 0 ? requested : v.internal_res;
}

int32_t session_video_scale(const PSXVarnV4::VideoSettings &v, bool opengl, int32_t display_lines) {
  // The backend's limit is applied below and not in the resolver, which is passed 32 for both
  // backends. A software session that resolves to 8 therefore reaches the check, prints the
  // clamped line and runs at 4.
  const int32_t most = opengl ? 32 : 4;
  const int32_t code = session_video_internal_code(v);
  // Code 0 leaves the supersampling setting's scale.
  int32_t scale = code != 0 ? internal_res_resolve_ss(code, v.ref_lines, display_lines, 32, v.ss_milli) : v.scale;
  // Brings a zero or negative scale up to native, so the caller gets a value from 1 to the
  // backend's limit.
  if (scale < 1) scale = 1;
  if (scale > most) {
    std::printf("psxvarn: supersampling %dx clamped to %dx (%s maximum)\n", scale, most,
                opengl ? "opengl" : "software");
    scale = most;
  }
  return scale;
}

// The renderer's setters in their fixed order (each stores its value with or without a
// context, so the OpenGL ones also hold for a context made later).
static void set_renderer(const PSXVarnV4::VideoSettings &v) {
  // A mod's filter wins when it is 0 or more, so a mod can also force filter 0. The choice goes to
  // the renderer alone; keep_globals still hands the menu the setting's own filter.
  gr_set_texture_filter(menu_host_mod_texfilter() >= 0 ? menu_host_mod_texfilter() : v.texfilter);
  gl_renderer_set_pgxp_depth(v.pgxp_depth_buffer);
  gl_renderer_set_fmv_chroma_smoothing(v.fmv_chroma);
  gl_renderer_set_texture_lod(v.texture_lod, v.aniso);
  gl_renderer_set_accurate_blending(v.accurate_blending);
  gl_renderer_set_dithering(v.dithering);
  gl_renderer_set_pgxp_color_perspective(v.pgxp_color_correction);
  gl_renderer_set_pgxp_seam(v.pgxp_seam);
  gl_renderer_set_pgxp_depth_threshold(v.pgxp_depth_threshold);
  gl_renderer_set_scanlines(v.scanlines, v.scanline_strength);
  gl_renderer_set_post_gamma(v.post_gamma);
  gl_renderer_set_fmv_filter(v.fmv_filter);
  // The aspect is read from the window's state and not from v, so it has to be in place there
  // before session_video_apply is called.
  gl_renderer_set_display_aspect(host_window_video_aspect_num(), host_window_video_aspect_den());
}

// The frontend's globals that the presentation, the VBlank and the in-game menu read.
static void keep_globals(const PSXVarnV4::VideoSettings &v, int32_t scale) {
  g_video_requested_scale = scale;
  // Takes the scale the backend reports, not the one asked for, so gr_set_scale must already have
  // run. The requested scale is kept apart in the line above.
  host_window_set_video_scale(gr_scale());
  menu_host_set_video_texfilter(v.texfilter);
  menu_host_set_video_fmv_filter(v.fmv_filter);
  menu_host_set_video_scanlines(v.scanlines ? 1 : 0);
  menu_host_set_video_scanline_strength(v.scanline_strength);
  // The switch beats the setting in both directions: dynres_env 0 with dynres true gives 0, and -1
  // with dynres true gives 1.
  menu_host_set_video_dynres((v.dynres_env >= 0 ? v.dynres_env != 0 : v.dynres) ? 1 : 0);
  menu_host_set_render_thread(v.render_thread ? 1 : 0);
  menu_host_set_present_thread(v.present_thread ? 1 : 0);
  menu_host_set_present_thread_slots(v.present_thread_slots);
  menu_host_set_render_thread_frames(v.render_thread_frames);
  menu_host_set_frame_generation(v.frame_generation ? 1 : 0);
  s_session_video.frame_generation_method = v.frame_generation_method;
  s_session_video.ss_milli = v.ss_milli;
}

static void log_video(const PSXVarnV4::VideoSettings &v, int32_t scale) {
  // The session's aspect: the settings' (through the launcher), or a mod's.
  const int32_t num = host_window_video_aspect_num(), den = host_window_video_aspect_den();
  // Cross-multiplied to compare the ratios without division: 16:9 gives 48 against 36 and is wide,
  // while an unreduced 8:6 gives 24 against 24 and counts as 4:3.
  if (num * 3 != den * 4)
    std::printf("psxvarn: widescreen %d:%d (%s%s%s; engages at game entry)\n", num, den,
                settings_entry_ws_native_wide() ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                settings_entry_ws_anchor_addr() ? " + sprite tags" : "", settings_entry_ws_hud_sprt() ? " + HUD squash" : "");
  const int32_t lines = session_video_internal_code(v);
  if (lines != 0) {
    // Declared outside the inner block because label may point into it until the line is printed.
    char custom[32];
    const char *label = internal_res_label_for(lines);
    if (!label) {
      std::snprintf(custom, sizeof custom, "%d lines", lines);
      label = custom;
    }
    // Code -1 follows the display. A scale still below 2 is then not printed as the outcome, since
    // the measurement comes when the window opens.
    if (scale < 2 && lines == -1)
      std::printf("psxvarn: internal resolution %s (reference %d lines): measured when the game window opens\n", label,
                  v.ref_lines);
    else
      std::printf("psxvarn: internal resolution %s (reference %d lines): %dx requested\n", label, v.ref_lines, scale);
  }
  if (scale >= 2 || v.texfilter != 0)
    std::printf("psxvarn: supersampling %dx (antialiasing %s, texture filter %s)\n", scale, v.aa ? "on" : "off",
                v.texfilter ? "bilinear" : "nearest");
  // The last branch takes every value other than 0, 1 and 2, so a new screen model needs its own
  // case here to be named correctly.
  if (v.screen != 0)
    std::printf("psxvarn: screen-colour model %s\n", v.screen == 1 ? "crt" : v.screen == 2 ? "composite" : "trinitron");
}

void session_video_arm_precise_geometry(const PSXVarnV4::VideoSettings &v, int32_t scale) {
  PGXPSessionConfig c;
  c.geometry_correction = v.geometry_correction;
  c.perspective_texturing = v.perspective_texturing;
  c.cpu_mode = v.pgxp_cpu_mode;
  // Tolerance and position fallback travel with a flag of their own, so the layer can tell a value
  // that was set from one that merely holds its default.
  c.tolerance = v.pgxp_tolerance;
  c.tolerance_set = v.pgxp_tolerance_set;
  c.position_fallback = v.pgxp_position_fallback;
  c.position_fallback_set = v.pgxp_position_fallback_set;
  c.preserve_projection = v.pgxp_preserve_projection;
  c.mod_only = v.pgxp_mod_only;
  // The decision holds what the switches and a mod's request made of the settings.
  const PGXPSessionDecision d = psx_pgxp_session_arm(c);
  // Reads the decision d and not v, so the line tells what really runs. The supersampling hint
  // depends on scale: correction on at scale 1 prints it, at scale 2 it does not.
  if (d.geometry_correction || d.perspective_texturing)
    std::printf("psxvarn: geometry correction %s, perspective texturing %s%s%s\n", d.geometry_correction ? "on" : "off",
                d.perspective_texturing ? "on" : "off", d.cpu_mode ? ", precise CPU mode" : "",
                d.geometry_correction && scale < 2 ? " (needs [video] supersampling >= 2 to be visible)" : "");
}

void session_video_apply(const PSXVarnV4::VideoSettings &v, int32_t scale) {
  // Comes first because keep_globals reads the scale back through gr_scale().
  gr_set_scale(scale);
  set_renderer(v);
  gpu_set_screen_kind((uint32_t)v.screen);
  keep_globals(v, scale);
  // Kept for psx_video_resolution_info and the report, which run later without the settings.
  s_internal_code = session_video_internal_code(v);
  s_ref_lines = v.ref_lines;
  log_video(v, scale);
}

void psx_video_resolution_info(int *preset, int *reference_lines, int *requested_scale, int *hidpi, int *window_w,
                               int *window_h, int *drawable_w, int *drawable_h) {
  // These zeros are what the caller gets when there is no window.
  int ww = 0, wh = 0, dw = 0, dh = 0;
  if (SDL_Window *window = host_window()) {
    plat_sdl_get_window_size(window, &ww, &wh);
    plat_sdl_get_window_size_in_pixels(window, &dw, &dh);
  }
  // The order must match the pointers in the next array, and both must hold the 8 entries the loop
  // walks. A 1280x720 window with 2560x1440 pixels gives 1 for hidpi.
  const int out[] = {s_internal_code, s_ref_lines, g_video_requested_scale, dw > ww || dh > wh, ww, wh, dw, dh};
  int *to[] = {preset, reference_lines, requested_scale, hidpi, window_w, window_h, drawable_w, drawable_h};
  for (int i = 0; i < 8; i++)
    if (to[i]) *to[i] = out[i];
}

// ---- what the session runs with, for the last-run report

static char s_report[2048];
// 0 marks that there is no report to hand out, either because none was made yet or because the
// last one did not fit.
static int s_report_len = 0;

// Copies text prepared by session_video_note and gathers nothing itself. The terminator is copied
// too, so a report of 100 characters needs a size of at least 101; with less room nothing is
// written and 0 is returned.
static int session_report_json(char *buffer, int size) {
  if (s_report_len <= 0 || s_report_len >= size) return 0;
  std::memcpy(buffer, s_report, (size_t)s_report_len + 1);
  return s_report_len;
}

void session_video_note() {
  // Registered on each call; until the text below is first finished the callback finds length 0
  // and returns nothing.
  psx_crash_trace_set_session_writer(session_report_json);
  SDL_Window *window = host_window();
  int win_w = 0, win_h = 0;
  if (window) plat_sdl_get_window_size(window, &win_w, &win_h);
  // host_window_mode() is consulted only when a window exists; otherwise the report carries mode
  // 0.
  const int window_mode = window ? host_window_mode()->mode : 0;  // the mode the window is in
  float strength = 0;
  const int scanlines = gl_renderer_get_scanlines(&strength);
  const bool opengl = gr_backend() == GR_BACKEND_OPENGL;
  char rewind_key[64];
  host_keymap_label(kHostKeyRewind, rewind_key, sizeof rewind_key);
  // The cast matters where char is signed: bytes of 128 and up, as in UTF-8 labels, would
  // otherwise be negative, pass the "< 32" test and turn into question marks.
  for (char *c = rewind_key; *c; c++)
    if (*c == '"' || *c == '\\' || (unsigned char)*c < 32) *c = '?';  // stays one JSON text
  // Format and arguments pair up by position, so a new member has to be added at the same place in
  // both. "widescreen" is 1 only when the aspect is not 4:3 and the boot hold has ended, and
  // "gl_swap_interval" is -1 for the software backend.
  const int n = std::snprintf(
      s_report, sizeof s_report,
      "{\"backend\":\"%s\",\"window\":%d,\"window_w\":%d,\"window_h\":%d,\"fullscreen\":%d,\"window_mode\":%d,\"window_"
      "icon\":%d,"
      "\"scale\":%d,\"requested_scale\":%d,\"texture_filter\":%d,\"internal_resolution\":%d,\"aspect\":\"%d:%d\","
      "\"widescreen\":%d,\"adaptive_view\":%d,\"fov_scale\":%.3f,\"gte_h_of_1000\":%u,\"vsync\":%d,"
      "\"swap_interval\":%d,\"gl_swap_interval\":%d,\"frame_interpolation\":%d,\"frame_interpolation_fps\":%d,"
      "\"aa\":%d,\"post_aa\":%d,\"fmv_chroma\":%d,\"texture_lod\":%d,\"anisotropy\":%d,\"supersample\":%.3f,"
      "\"bloom\":%.2f,\"post_shader\":%d,\"screen\":%u,\"scanlines\":%d,\"scanline_strength\":%.2f,"
      "\"dithering\":%d,\"accurate_blending\":%d,\"pgxp_depth\":%d,\"depth24_margin\":%d,\"dynres\":%d,"
      "\"render_thread\":%d,\"present_thread\":%d,\"frame_generation\":%d,\"frame_generation_method\":%d,"
      "\"present_thread_slots\":%d,\"render_thread_frames\":%d,\"raster_worker\":%d,\"raster_commands\":%llu,"
      "\"raster_waits\":%llu,"
      "\"geometry_correction\":%d,\"perspective_texturing\":%d,\"volume\":%d,\"rewind\":%d,\"rewind_key\":\"%s\"}",
      opengl ? "opengl" : "software", window ? 1 : 0, win_w, win_h, host_window_fullscreen(), window_mode,
      host_window_has_icon() ? 1 : 0, gr_scale(), g_video_requested_scale, gr_texture_filter(), s_internal_code,
      host_window_video_aspect_num(), host_window_video_aspect_den(),
      host_window_video_aspect_num() * 3 != host_window_video_aspect_den() * 4 && !settings_entry_ws_engaged(),
      settings_entry_ws_adaptive_view(), settings_entry_fov_scale(), gte_effective_h(1000), cadence_video_vsync(),
      cadence_present_effective_swap_interval(), opengl ? gl_renderer_get_swap_interval() : -1, cadence_frame_interpolation(),
      settings_entry_frame_interpolation_fps(), host_window_video_aa(), gl_renderer_post_aa(),
      gl_renderer_fmv_chroma_smoothing(), gl_renderer_texture_lod(), gl_renderer_anisotropy(),
      s_session_video.ss_milli / 1000.0, (double)gl_renderer_get_bloom(), gl_renderer_post_shader_loaded(),
      gpu_screen_kind(), scanlines, strength, gl_renderer_dithering(), gl_renderer_accurate_blending(),
      gl_renderer_get_pgxp_depth(), present_smooth_video_depth24_trailing_margin(), menu_host_video_dynres(),
      menu_host_render_thread(), menu_host_present_thread(), menu_host_frame_generation(),
      s_session_video.frame_generation_method, menu_host_present_thread_slots(), menu_host_render_thread_frames(),
      gr_queue_running(), (unsigned long long)gr_queue_commands(), (unsigned long long)gr_queue_waits(),
      psx_pgxp_session_decision().geometry_correction, psx_pgxp_session_decision().perspective_texturing,
      host_volume_get(), psx_rewind_enabled(), rewind_key);
  // snprintf returns the length the full text needs. If that is 2048 or more the JSON was cut, and
  // length 0 drops it so that a broken member never reaches the report.
  s_report_len = n > 0 && (size_t)n < sizeof s_report ? n : 0;
}
