// Display cadence state and rules, the host display's refresh probe and the tracking of
// the guest's video standard.
#include "runtime/frontend/cadence.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/video_timing.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/sw_present.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/netplay.h"
#include "runtime/support/latency_ring.h"
#include "runtime/support/log.h"
#include "runtime/support/psx_switch.h"

// Keeps the frame pacing period in line with the guest's video standard and the host panel, and
// derives the swap interval from them. All settings share one struct, and a setter only stores its
// value. A change of standard resets both periods; a display refresh probes the panel, moves the
// pacing period onto a near match and then hands the interval to the presenters. The rule
// functions recompute from the struct at every call.
static struct {
  // Panel matching compares against this value and never changes it; only frame_period_ms moves
  // onto the panel. Going from display to display therefore adds up no drift.
  double guest_frame_period_ms = kNtscFramePeriodMs;
  double frame_period_ms = kNtscFramePeriodMs;
  int32_t video_vsync = 1;
  double host_refresh_hz = 0.0;
  int32_t present_vsync_disabled = 0;
  int32_t frame_interpolation = 0;
  int32_t mod_native_vblank_rate = 0;
  double host_refresh_max_hz = 0.0;  // highest refresh at the display's resolution
  uint32_t host_refresh_display_idx = 0;
  uint64_t host_refresh_last_probe_ms = 0;  // 0 = never
} s_cadence;

double cadence_guest_frame_period_ms() { return s_cadence.guest_frame_period_ms; }
void cadence_set_guest_frame_period_ms(double v) { s_cadence.guest_frame_period_ms = v; }
double cadence_frame_period_ms() { return s_cadence.frame_period_ms; }
void cadence_set_frame_period_ms(double v) { s_cadence.frame_period_ms = v; }
int32_t cadence_video_vsync() { return s_cadence.video_vsync; }
void cadence_set_video_vsync(int32_t v) { s_cadence.video_vsync = v; }
double cadence_host_refresh_hz() { return s_cadence.host_refresh_hz; }
void cadence_set_host_refresh_hz(double v) { s_cadence.host_refresh_hz = v; }
int32_t cadence_present_vsync_disabled() { return s_cadence.present_vsync_disabled; }
void cadence_set_present_vsync_disabled(int32_t v) { s_cadence.present_vsync_disabled = v; }
int32_t cadence_frame_interpolation() { return s_cadence.frame_interpolation; }
void cadence_set_frame_interpolation(int32_t v) { s_cadence.frame_interpolation = v; }
void cadence_set_mod_native_vblank_rate(int32_t v) { s_cadence.mod_native_vblank_rate = v; }
uint32_t g_video_timing_generation_seen = 0;

static double rate_of(double period_ms) { return period_ms > 0.0 ? 1000.0 / period_ms : 0.0; }

// The panel runs at the guest's rate give or take 2%.
static bool panel_matches(double refresh, double guest_rate) {
  // A refresh of 0 is unknown and matches nothing. A 59.94 Hz guest allows about 1.2 Hz either
  // way, so a 60 Hz panel matches; a 50 Hz guest accepts 49 to 51 Hz and rejects it.
  return refresh > 0.0 && guest_rate > 0.0 && std::fabs(refresh - guest_rate) <= 0.02 * guest_rate;
}

int cadence_present_effective_swap_interval() {
  if (psx_netplay_active() || s_cadence.frame_interpolation || s_cadence.present_vsync_disabled) return 0;
  // With a 59.94 Hz period the threshold below is about 58.7 Hz: panels at 60 or 144 Hz keep the
  // configured interval. A 50 Hz panel gets 0, because waiting for its refresh would hold the
  // guest below its rate.
  const double r = rate_of(s_cadence.frame_period_ms);
  // A panel faster than the guest keeps VSync on: the wall pacer then caps the rate.
  if ((s_cadence.video_vsync == 1 || s_cadence.video_vsync == -1) && s_cadence.host_refresh_hz > 0.0 && r > 0.0 &&
      s_cadence.host_refresh_hz >= 0.98 * r)
    return s_cadence.video_vsync;
  return 0;
}

// Pushes the swap interval to the renderer in use and to the latency ring.
static void apply_present_cadence() {
  const int interval = cadence_present_effective_swap_interval();
  if (host_window_gl_active()) gl_renderer_set_swap_interval(interval);
  sw_present_set_vsync(interval);
  latency_ring_set_present_mode(interval);
}

int cadence_present_vsync_owns() {
  if (s_cadence.video_vsync == 0 || s_cadence.video_vsync == 2 || s_cadence.present_vsync_disabled || s_cadence.frame_period_ms <= 0.0 ||
      s_cadence.frame_interpolation || psx_netplay_active() || s_cadence.host_refresh_hz <= 0.0 || s_cadence.guest_frame_period_ms <= 0.0)
    return 0;
  // Stricter than the swap interval rule: a 120 Hz panel under a 59.94 Hz guest can have interval
  // 1 yet yields 0 here, since its VSync alone would allow twice the guest's rate.
  return panel_matches(s_cadence.host_refresh_hz, rate_of(s_cadence.guest_frame_period_ms)) ? 1 : 0;
}

// Frame interpolation pacing itself comes with the OpenGL presentation; until then the
// wall pacer always keeps the period.
int cadence_present_should_wall_pace() { return s_cadence.frame_period_ms > 0.0 ? 1 : 0; }

// A positive decimal override, else `value`.
static double override_hz(PsxSwitch id, double value) {
  const char *text = psx_switch_given(id);
  if (!text) return value;
  char *end = nullptr;
  const double v = std::strtod(text, &end);
  // strtod leaves end at text when it reads no number. Trailing text is ignored, so "75Hz" gives
  // 75, while "abc", "0" and "-5" keep the probed value.
  return end != text && v > 0.0 ? v : value;
}

double cadence_display_hz() {
  return s_cadence.video_vsync == 2 && s_cadence.host_refresh_max_hz > 0.0 ? s_cadence.host_refresh_max_hz : s_cadence.host_refresh_hz;
}

void cadence_refresh_host_display(int force_apply, int force_probe) {
  SDL_Window *window = host_window();
  if (!window) return;
  const uint64_t now = psx_host_mono_ms();
  const uint32_t display = plat_sdl_display_for_window(window);
  // A window that moved to another display is probed at once, however recent the last probe.
  if (!force_probe && s_cadence.host_refresh_last_probe_ms && now - s_cadence.host_refresh_last_probe_ms <= 999 &&
      display == s_cadence.host_refresh_display_idx)
    return;
  // 0 is reserved for never probed, so a clock reading of 0 becomes 1.
  s_cadence.host_refresh_last_probe_ms = now ? now : 1;

  // The primary display stands in for the query only. host_refresh_display_idx keeps the window's
  // own value, 0 included, so later comparisons stay like with like.
  const uint32_t probed = display ? display : plat_sdl_primary_display();
  double refresh = 0.0, max = 0.0;
  PlatDisplayMode current;
  if (plat_sdl_current_display_mode(probed, &current)) {
    refresh = max = current.refresh_rate;
    // Modes of another size are passed over, as their rate would need a change of resolution. A
    // failed query leaves both rates 0.
    for (const PlatDisplayMode &m : plat_sdl_fullscreen_display_modes(probed))
      if (m.w == current.w && m.h == current.h && m.refresh_rate > max) max = m.refresh_rate;
  }
  refresh = override_hz(PSX_SW_HOST_REFRESH_HZ, refresh);
  max = override_hz(PSX_SW_HOST_REFRESH_MAX_HZ, max);
  // An override can lift the current rate above the listed modes: 144 given on a panel listing 60
  // makes the maximum 144 too.
  s_cadence.host_refresh_max_hz = refresh > max ? refresh : max;

  if (!force_apply && display == s_cadence.host_refresh_display_idx && std::fabs(refresh - s_cadence.host_refresh_hz) <= 0.05) return;
  s_cadence.host_refresh_display_idx = display;
  s_cadence.host_refresh_hz = refresh;
  // Goes back to the guest's period first, so leaving a matching panel also undoes the match.
  s_cadence.frame_period_ms = s_cadence.guest_frame_period_ms;
  const double g = rate_of(s_cadence.guest_frame_period_ms);
  if (panel_matches(refresh, g)) {
    s_cadence.frame_period_ms = 1000.0 / refresh;
    psx_log("sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n", refresh, s_cadence.frame_period_ms);
  } else if (refresh > 0.0) {
    psx_log("host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n", refresh, g);
  } else {
    psx_log("host refresh unknown; keeping %.2f Hz pacing\n", g);
  }
  // Must come last: the interval is computed from the refresh and period stored above.
  apply_present_cadence();
}

void cadence_sync_guest_to_video_standard() {
  const uint32_t generation = psx_video_timing_generation();
  if (generation == g_video_timing_generation_seen) return;
  // Recorded before the checks below, so a change is looked at once even when a mod keeps its own
  // rate.
  g_video_timing_generation_seen = generation;
  if (s_cadence.mod_native_vblank_rate) return;
  const bool pal = psx_video_timing_is_pal();
  const double period = pal ? kPalFramePeriodMs : kNtscFramePeriodMs;
  if (period == s_cadence.guest_frame_period_ms) return;
  s_cadence.guest_frame_period_ms = s_cadence.frame_period_ms = period;
  psx_log("guest video standard %s: pacing %.2f Hz\n", pal ? "PAL" : "NTSC", 1000.0 / period);
  if (host_window()) cadence_refresh_host_display(1, 0);
  if (s_cadence.frame_interpolation && host_window_gl_active()) present_apply_interpolation();
}

void cadence_log_present() {
  const double period = s_cadence.frame_period_ms;
  const bool offline = !psx_netplay_active();
  // Same conditions as cadence_present_vsync_owns. A 59.94 Hz guest with VSync 1 on a 144 Hz panel
  // falls through to the synchronized swaps message; variable refresh, whose interval is 0,
  // reaches one of the "driver vsync off" messages.
  if (s_cadence.video_vsync != 0 && s_cadence.video_vsync != 2 && !s_cadence.present_vsync_disabled && period > 0.0 && !s_cadence.frame_interpolation &&
      offline && panel_matches(s_cadence.host_refresh_hz, rate_of(s_cadence.guest_frame_period_ms)))
    psx_log("present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n", s_cadence.host_refresh_hz, period);
  else if (period <= 0.0)
    psx_log("present cadence: uncapped (no pacer, no vsync)\n");
  else if (s_cadence.video_vsync == 0 || s_cadence.frame_interpolation)
    psx_log("present cadence: wall-clock pacer (%.4f ms/frame)\n", period);
  else if (cadence_present_effective_swap_interval() != 0)
    psx_log("present cadence: wall-clock pacer (%.4f ms/frame); synchronized swaps on %.0f Hz panel\n", period,
            s_cadence.host_refresh_hz);
  else if (s_cadence.host_refresh_hz > 0.0)
    psx_log("present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz panel\n", period,
            s_cadence.host_refresh_hz);
  else
    psx_log("present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host refresh unknown)\n", period);
}
