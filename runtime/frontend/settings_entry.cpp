// The frontend's settings entry points and the values they own: the adaptive view, the
// frame interpolation's rate, blend and source, the bezel, the mods' load-acceleration
// and disc-speed choices, the display aspect and projection, and the audio output's
// statistics.
#include "runtime/frontend/settings_entry.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core/segment_ledger.h"
#include "runtime/core/gte_projection.h"
#include "runtime/audio/host_audio.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/mods/mod_hooks.h"
#include "runtime/platform/sdl/sdl_audio.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/widescreen/widescreen.h"
#include "runtime/widescreen/ws_hud.h"
#include "runtime/widescreen/ws_tags.h"

// Keeps the settings that can change while a game runs, behind plain getters and setters, and
// turns them into the display aspect, the GTE projection and the tagging hooks. Most setters just
// store; the work happens at VBlank, when settings_video_aspect_vblank picks the aspect, ends the
// boot hold and calls settings_refresh_widescreen_projection. That refresh remembers the last mode
// and aspect it applied and stops early when they are unchanged. Code that changes another input,
// such as the anchor address or the HUD rule, must set s_projection_mode to -1 before a refresh
// for it to be passed on.
static struct {
  int32_t ws_adaptive_view = 0;
  // Numerator of the widest aspect the adaptive view may choose, used with the denominator below;
  // a value under 1 in either one lifts the limit.
  int32_t ws_adaptive_max_num = 16;
  int32_t ws_adaptive_max_den = 9;
  int32_t frame_interpolation_fps = 0;
  int32_t frame_interpolation_blend = 0;
  int32_t frame_interpolation_source = 0;
  std::string bezel_path;
  // Takes effect only when positive and not 1.0; other values give the game's own field of view.
  double fov_scale = 1.0;
  // Raised by the refresh when it runs before the game has started, and cleared by the VBlank call
  // once it has.
  uint8_t ws_engaged = 0;
  int32_t ws_native_wide = 0;
  uint32_t ws_anchor_addr = 0;
  std::vector<uint32_t> ws_sprite_tag_funcs;
  int32_t ws_hud_sprt = 0;
  int32_t mod_load_wall_multiplier = -1;
  int32_t mod_disc_speed_divisor = -1;
  int32_t mod_disc_instant_rate = -1;
} s_settings_entry;

int32_t settings_entry_ws_adaptive_view() { return s_settings_entry.ws_adaptive_view; }
void settings_entry_set_ws_adaptive_view(int32_t v) { s_settings_entry.ws_adaptive_view = v; }
int32_t settings_entry_ws_adaptive_max_num() { return s_settings_entry.ws_adaptive_max_num; }
void settings_entry_set_ws_adaptive_max_num(int32_t v) { s_settings_entry.ws_adaptive_max_num = v; }
void settings_entry_set_ws_adaptive_max_den(int32_t v) { s_settings_entry.ws_adaptive_max_den = v; }
int32_t settings_entry_frame_interpolation_fps() { return s_settings_entry.frame_interpolation_fps; }
void settings_entry_set_frame_interpolation_fps(int32_t v) { s_settings_entry.frame_interpolation_fps = v; }
int32_t settings_entry_frame_interpolation_blend() { return s_settings_entry.frame_interpolation_blend; }
void settings_entry_set_frame_interpolation_blend(int32_t v) { s_settings_entry.frame_interpolation_blend = v; }
int32_t settings_entry_frame_interpolation_source() { return s_settings_entry.frame_interpolation_source; }
void settings_entry_set_frame_interpolation_source(int32_t v) { s_settings_entry.frame_interpolation_source = v; }
std::string settings_entry_bezel_path() { return s_settings_entry.bezel_path; }
void settings_entry_set_bezel_path(std::string v) { s_settings_entry.bezel_path = v; }
double settings_entry_fov_scale() { return s_settings_entry.fov_scale; }
void settings_entry_set_fov_scale(double v) { s_settings_entry.fov_scale = v; }
uint8_t settings_entry_ws_engaged() { return s_settings_entry.ws_engaged; }
int32_t settings_entry_ws_native_wide() { return s_settings_entry.ws_native_wide; }
void settings_entry_set_ws_native_wide(int32_t v) { s_settings_entry.ws_native_wide = v; }
uint32_t settings_entry_ws_anchor_addr() { return s_settings_entry.ws_anchor_addr; }
void settings_entry_set_ws_anchor_addr(uint32_t v) { s_settings_entry.ws_anchor_addr = v; }
// Hands out the list itself, so callers edit it in place. configure_widescreen copies it when it
// installs the hooks, so an edit shows up at the next reconfiguration.
std::vector<uint32_t> &settings_entry_ws_sprite_tag_funcs() { return s_settings_entry.ws_sprite_tag_funcs; }
int32_t settings_entry_ws_hud_sprt() { return s_settings_entry.ws_hud_sprt; }
void settings_entry_set_ws_hud_sprt(int32_t v) { s_settings_entry.ws_hud_sprt = v; }
int32_t settings_entry_mod_load_wall_multiplier() { return s_settings_entry.mod_load_wall_multiplier; }
void settings_entry_set_mod_load_wall_multiplier(int32_t v) { s_settings_entry.mod_load_wall_multiplier = v; }
int32_t settings_entry_mod_disc_speed_divisor() { return s_settings_entry.mod_disc_speed_divisor; }
void settings_entry_set_mod_disc_speed_divisor(int32_t v) { s_settings_entry.mod_disc_speed_divisor = v; }
int32_t settings_entry_mod_disc_instant_rate() { return s_settings_entry.mod_disc_instant_rate; }
void settings_entry_set_mod_disc_instant_rate(int32_t v) { s_settings_entry.mod_disc_instant_rate = v; }
// Set from the game configuration: native wide draws into a wider target; otherwise a
// wider aspect squashes the projection and stretches the picture.
static int32_t s_projection_mode = -1, s_projection_num = 0, s_projection_den = 0;

namespace {

// The width:height of a window reduced by their greatest common divisor.
void reduce(int32_t *num, int32_t *den) {
  // Euclid's algorithm: 1920 and 1080 leave 840, 240, 120 and then 0, so the divisor is 120 and
  // the pair becomes 16:9.
  int32_t a = *num, b = *den;
  while (b) {
    const int32_t t = a % b;
    a = b;
    b = t;
  }
  // The test also avoids a division by zero when both numbers are 0.
  if (a > 1) *num /= a, *den /= a;
}

}  // namespace

void settings_video_set_display_aspect(int32_t num, int32_t den) {
  // Stored first, because the refresh at the end reads the aspect back from the window's state.
  host_window_set_video_aspect_num(num);
  host_window_set_video_aspect_den(den);
  gl_renderer_set_display_aspect(num, den);
  sw_present_refresh_logical();
  // The modes are 0 to 2, so -1 matches none of them and the refresh cannot take its early return
  // for an unchanged projection.
  s_projection_mode = -1;
  settings_refresh_widescreen_projection();
}

// At each tagging function the game configuration names (strips, margin fills), the
// packet it is handed takes its tag; at each sprite-submission function, the anchor
// word's x.
static void sprite_tag_entry(CPUState *cpu, uint32_t address) {
  // One callback serves both kinds of function, since they share one hook list. The tagging
  // functions are tried first, and an address not handled there is treated as a sprite submission.
  if (!psx_ws_tag_func_entry(cpu, address)) psx_ws_sprite_tag(cpu);
}

// The widescreen mode, and the tagging hooks while it can tag (none at 4:3: no hook
// costs the dispatch anything then).
static void configure_widescreen(int32_t num, int32_t den, int32_t mode) {
  gpu_ws_configure(num, den, s_settings_entry.ws_anchor_addr, s_settings_entry.ws_hud_sprt, mode);
  // Stays empty in mode 0, and installing the empty list below is what leaves the dispatch without
  // hooks.
  std::vector<uint32_t> funcs;
  if (mode != 0) {
    // Sprite tags take their x from the anchor word, so without an anchor address the sprite
    // functions are left out; the tagging functions are still added.
    if (s_settings_entry.ws_anchor_addr) funcs = s_settings_entry.ws_sprite_tag_funcs;
    uint32_t tagging[kWsTagFuncsMax];
    // The call fills the array and returns how many entries it wrote. Both arguments are evaluated
    // before insert reads the range, so the entries are there in time.
    funcs.insert(funcs.end(), tagging, tagging + ws_hud_tag_func_addresses(tagging, kWsTagFuncsMax));
  }
  mod_hooks_set_function_entries(funcs.data(), (int)funcs.size(), sprite_tag_entry);
}

int settings_refresh_widescreen_projection() {
  // Starts the boot hold: until the game starts the projection is 4:3 and tagging is off, whatever
  // aspect is set. The flag keeps this block from running again on later calls.
  if (!s_settings_entry.ws_engaged && !fntrace_is_game_started()) {
    s_settings_entry.ws_engaged = 1;
    s_projection_mode = -1;
    gte_set_display_aspect(4, 3);
    configure_widescreen(4, 3, 0);
  }
  if (s_settings_entry.fov_scale > 0 && s_settings_entry.fov_scale != 1.0) {
    // The scale becomes a fraction over 1000, rounded: 1.25 gives 1000/1250, which is 0.8 of H. A
    // tiny scale such as 0.0001 rounds to 0, and the floor of 1 keeps the denominator from being
    // zero.
    const int den = (int)(s_settings_entry.fov_scale * 1000 + 0.5);
    gte_set_fov_scale(1000, den < 2 ? 1 : den);
  } else {
    gte_set_fov_scale(1, 1);
  }
  // Placed after the field of view, which therefore applies during the boot hold as well; the
  // aspect waits.
  if (s_settings_entry.ws_engaged) return 1;
  // Mode 0 is plain 4:3 or wide local views alone, 1 squashes the projection, and 2 draws into a
  // wider target. Native wide is tested before the local views, so it wins when both hold.
  const int32_t num = host_window_video_aspect_num(), den = host_window_video_aspect_den();
  // Projection widening would widen the shared picture: with only local views wide, none.
  const int32_t mode = num * 3 == den * 4 ? 0 : s_settings_entry.ws_native_wide ? 2 : gpu_ws_local_view_only() ? 0 : 1;
  if (mode == s_projection_mode && num == s_projection_num && den == s_projection_den) return 1;
  s_projection_mode = mode;
  s_projection_num = num;
  s_projection_den = den;
  // Only mode 1 gives the GTE the real aspect. In mode 2 the target itself is wider, so squashing
  // the projection too would narrow the picture.
  if (mode == 1)
    gte_set_display_aspect(num, den);
  else
    gte_set_display_aspect(4, 3);
  configure_widescreen(num, den, mode);
  return 1;
}

void settings_video_aspect_vblank(SDL_Window *window) {
  int32_t w = 0, h = 0;
  // The size is asked only with the adaptive view on; otherwise it stays 0 and the aspect already
  // in force is left alone.
  if (window && s_settings_entry.ws_adaptive_view) plat_sdl_get_window_size(window, &w, &h);
  if (w > 0 && h > 0) {
    int32_t num = 4, den = 3;
    // Wider than 4:3 by more than a pixel: 641x480 compares 1920 with 1920 and stays 4:3, while
    // 642x480 compares 1920 with 1923 and follows the window. Narrower windows keep 4:3.
    if (4 * h < 3 * (w - 1)) {
      num = w, den = h;
      reduce(&num, &den);
      const int32_t cap_num = s_settings_entry.ws_adaptive_max_num, cap_den = s_settings_entry.ws_adaptive_max_den;
      // Cross-multiplied in 64 bits. With a 16:9 limit a 2560x1080 window compares 17280 with
      // 23040 and is held at 16:9; a 1920x1080 window compares equal and passes.
      if (cap_num >= 1 && cap_den >= 1 && (int64_t)cap_num * h < (int64_t)w * cap_den) num = cap_num, den = cap_den;
    }
    // Changing the aspect reconfigures the renderers, so it is done only on a difference. Because
    // the pair was reduced, resizing from 1280x720 to 1920x1080 changes nothing.
    if (num != host_window_video_aspect_num() || den != host_window_video_aspect_den()) settings_video_set_display_aspect(num, den);
  }
  // Must come before the refresh below, so that the real aspect replaces the held 4:3 in this same
  // VBlank.
  if (s_settings_entry.ws_engaged && fntrace_is_game_started()) {
    s_settings_entry.ws_engaged = 0;
    s_projection_mode = -1;
  }
  // Runs with or without a window, so a changed field of view or native-wide setting is picked up
  // here.
  settings_refresh_widescreen_projection();
}

extern "C" {

void psx_ws_set_native_wide(int on) {
  s_settings_entry.ws_native_wide = on != 0;
  s_projection_mode = -1;
  settings_refresh_widescreen_projection();
}

int psx_video_set_scanlines(int on, float strength) {
  menu_host_set_video_scanlines(on ? 1 : 0);
  // NaN fails both comparisons, so it leaves the stored strength alone like other values out of
  // range.
  if (strength >= 0.0f && strength <= 1.0f) menu_host_set_video_scanline_strength(strength);
  // Without OpenGL the choice is still kept in the menu's values; 0 tells the caller that the
  // renderer was not given it.
  if (!host_window_gl_active()) return 0;
  gl_renderer_set_scanlines(menu_host_video_scanlines(), menu_host_video_scanline_strength());
  return 1;
}

int psx_video_get_scanlines(uint32_t *strength_bits) {
  const float strength = menu_host_video_scanline_strength();
  // Copies the float's bits unconverted: a strength of 0.5 arrives as 0x3F000000, and the caller
  // has to turn it back into a float.
  if (strength_bits) std::memcpy(strength_bits, &strength, sizeof *strength_bits);
  return menu_host_video_scanlines();
}

}

extern "C" int psx_audio_out_stats(double *fill_ms, double *target_ms, uint64_t *underruns, uint64_t *overflow_drops,
                                   double *correction, int *legacy, int *host_rate) {
  HostAudioStats st{};
  host_audio_stats(&st);
  // These two are filled in both modes, before the ring and the legacy queue part ways.
  if (legacy) *legacy = host_audio_legacy_mode() ? 1 : 0;
  if (host_rate) *host_rate = st.host_rate;
  // A ready ring answers in full and returns 1. Otherwise the fill is computed from queued bytes,
  // where 17,640 bytes make 100 ms.
  if (st.ring_ready) {
    if (fill_ms) *fill_ms = st.ring.last_fill_ms;
    if (target_ms) *target_ms = st.target_ms;
    if (underruns) *underruns = st.ring.underruns;
    if (overflow_drops) *overflow_drops = st.ring.overflow_drops;
    if (correction) *correction = st.ring.last_corr;
    return 1;
  }
  // The legacy queue: 44.1 kHz stereo 16-bit, 176,400 bytes a second.
  if (fill_ms) *fill_ms = st.device ? psx_sdl_audio_queued_size() / 176400.0 * 1000.0 : 0.0;
  // The queue has no counterpart for these, so zeros are written and the caller's variables do not
  // keep old values.
  if (target_ms) *target_ms = 0;
  if (underruns) *underruns = st.legacy_underruns;
  if (overflow_drops) *overflow_drops = 0;
  if (correction) *correction = 0;
  return st.device != 0;
}
