// The per-VBlank host callback: the host's steps at each VBlank, in the callback's order.
#include "runtime/frontend/vblank.h"

#include <algorithm>
#include <cstdio>

#include "runtime/core/dispatch.h"
#include "runtime/core/segment_ledger.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/machine.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/debug_overrides.h"
#include "runtime/debug/frame_history.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/dynres_session.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/game_menu_host.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_pause.h"
#include "runtime/frontend/host_steps.h"
#include "runtime/frontend/host_toggles.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/load_accel.h"
#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/mod_pad.h"
#include "runtime/frontend/pad_ext.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/post_load_probe.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/rewind_host.h"
#include "runtime/frontend/rumble.h"
#include "runtime/frontend/savestate_host.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/session_video.h"
#include "runtime/frontend/mod_settings.h"
#include "runtime/frontend/settings_entry.h"
#include "runtime/frontend/vblank_reports.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/mods/mod_plugins.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/plat_clock.h"
#include "runtime/platform/sdl/plat_sdl_gamepad.h"
#include "runtime/platform/sdl/plat_sdl_gl.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/render_passes/fg_plan.h"
#include "runtime/state/netplay.h"
#include "runtime/state/rewind.h"
#include "runtime/state/rewind_overlay.h"
#include "runtime/state/selfcheck.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/latency_ring.h"
#include "runtime/support/log.h"

static struct {
  int32_t low_latency_input = 1;
} s_vblank;

void vblank_set_low_latency_input(int32_t v) { s_vblank.low_latency_input = v; }

static uint64_t s_frame_limit = 0;
static bool s_frame_limit_reached = false;
static bool s_frame_limit_resumable = false;

void vblank_set_frame_limit(uint64_t frames, bool resumable) {
  s_frame_limit = frames;
  s_frame_limit_reached = false;
  s_frame_limit_resumable = resumable;
}

bool vblank_frame_limit_reached() { return s_frame_limit_reached; }

// Fast forward's present thinning and whether the last VBlank held it.
static uint32_t s_turbo_present_skip = 0;
static bool s_turbo_was_down = false;

// Both pads released: the input of a headless run.
// The debug server's input overrides, over whatever the host gave the pad this frame:
// the host layer replaces the host's own sample, a forced or routed button word and the
// stick, type and connection overrides go on top. Resolved once per VBlank (a limited
// override counts frames) and laid on again after the low-latency resample.
namespace {
struct PadOverrideFrame {
  int host = 0, buttons = -1, axes_on = 0, pad_type = -1, connected = -1;
  uint16_t host_buttons = 0xFFFF;
  uint8_t host_axes[4] = {}, axes[4] = {};
};
}  // namespace
static PadOverrideFrame s_pad_ov;

static void resolve_pad_overrides() {
  PadOverrideFrame &o = s_pad_ov;
  o.host = debug_server_get_host_pad(&o.host_buttons, o.host_axes, nullptr, nullptr);
  o.buttons = debug_server_get_input_override();
  debug_server_get_input_override_port2();  // the second port has no pad: it only counts down
  o.axes_on = debug_server_get_axis_override(o.axes);
  o.pad_type = debug_server_get_pad_type_override();
  o.connected = debug_server_get_pad_connected_override(0);
}

static void apply_pad_overrides() {
  const PadOverrideFrame &o = s_pad_ov;
  if (o.host) {
    sio_set_pad_state_slot(0, o.host_buttons);
    sio_set_pad_sticks(0, o.host_axes[0], o.host_axes[1], o.host_axes[2], o.host_axes[3]);
  }
  if (o.connected >= 0) sio_set_pad_connected(0, o.connected);
  if (o.pad_type >= 0 && sio_get_pad_analog(0) != o.pad_type) sio_set_pad_type(0, (uint8_t)o.pad_type, 128, 128, 128, 128);
  if (o.buttons >= 0) sio_set_pad_state_slot(0, (uint16_t)o.buttons);
  if (o.axes_on) sio_set_pad_sticks(0, o.axes[0], o.axes[1], o.axes[2], o.axes[3]);
}

// Fast forward while held (key, pad shortcut or latch): the pacer waits a fraction of
// the period (nothing for "max") instead of a whole one, and only every second (up to
// 4x) or fourth VBlank presents.
enum class FastForward { kOff, kPresent, kSkip };
static FastForward fast_forward_step() {
  if (!host_events_fast_forward_held() && !debug_server_turbo_enabled()) {
    s_turbo_present_skip = 0;
    s_turbo_was_down = false;
    return FastForward::kOff;
  }
  const int m = host_toggles_manual_fast_forward_multiplier();
  if (!s_turbo_was_down && !host_toggles_manual_turbo_latched()) host_osd_push(host_toggles_fast_forward_notice(false).c_str(), 900);
  s_turbo_was_down = true;
  if (m > 1 && cadence_frame_period_ms() > 0) {
    frame_pacer_wait(&frame_pacer_state(), cadence_frame_period_ms() / m);
    latency_ring_mark(LAT_PACED);
  }
  const uint32_t mask = m >= 2 && m <= 4 ? 1 : 3;
  s_turbo_present_skip = (s_turbo_present_skip + 1) & mask;
  return s_turbo_present_skip ? FastForward::kSkip : FastForward::kPresent;
}

// The first read past the end of a disc image cut short is shown on screen as well: the
// game itself usually just stops on a black screen.
static void disc_past_end_notice() {
  static uint64_t s_told = 0;
  const uint64_t reads = cdrom_reads_past_end();
  if (reads && !s_told) host_osd_push(kDiscPastEndNotice, 8000);
  s_told = reads;
}

VBlankBodyOutcome vblank_present_body() {
  VBlankBodyOutcome out;
  psx_scheduler_top_level_resume_clear();
  if (!frame_history_record_frame()) psx_machine_frame_advance();  // the frame history counts it when it runs
  uint64_t overlay_checks = 0;
  psx_overlay_static_get_stats(&overlay_checks, nullptr, nullptr, nullptr);
  host_frame_stamp((int)psx_machine_frame(), (int)interp_insns_run(), (int)overlay_checks);
  host_step(HOST_STEP_FRAME_BEGIN);
  if (psx_local_mouse_installed()) psx_local_mouse_begin(host_window(), true);
  vblank_reports_tick(psx_machine_frame());
  vblank_reports_stack_note((uint32_t)psx_machine_frame());
  overlay_autocapture_tick();
  code_provider_active()->poll();
  int disc_ready = 0;
  const int wanted_disc = mod_runtime_disc_request(&disc_ready);
  if (psx_disc_tray_auto_poll(wanted_disc, disc_ready) > 0)
    host_osd_push("Disc unavailable. Open game menu to choose another.", 5000);
  if (launch_headless()) game_menu_host_loop();
  host_events_update_pad_hotkey_claims();

  const bool windowed = !launch_headless() && host_window();
  if (windowed) {
    drain_host_events();
    host_step(HOST_STEP_EVENTS);
    host_pause_service();
    game_menu_poll_chord();
    host_events_poll_pad_shortcuts();
    game_menu_host_loop();
    if (savestate_menu_is_open()) savestate_menu_host_pause_loop();
    psx_rewind_present_tick((double)rewind_host_now_ms());
    if (psx_rewind_is_open()) rewind_host_pause_loop();
  }
  host_pause_loop();

  // Input into the serial port (the self-check's replay and mash come with it). A
  // headless run's pads stay released unless a mod feeds them (a playtest replay) or the
  // self-check mashes.
  mod_controller_source_begin_frame();
  if (windowed || mod_controller_source_present(0))
    player_input_sample_pad_into_sio(0);
  else
    player_input_headless_pad();
  player_input_env_pad_hold_apply();
  resolve_pad_overrides();
  apply_pad_overrides();
  host_step(HOST_STEP_INPUT);
  psx_selfcheck_finish_frame(0);
  psx_rewind_note_frame();
  if (rumble_update_wanted(windowed)) {
    rumble_update_controller();
    host_step(HOST_STEP_RUMBLE);
  }

  latency_ring_frame_begin();
  host_step(HOST_STEP_LATENCY_BEGIN);
  // Unless re-simulating, the drive's post-load boost counts down.
  if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();
  const LoadAccelOutcome accel = load_accel_vblank(psx_machine_frame());
  vblank_reports_load_transition((uint32_t)psx_machine_frame(), cdrom_data_read_active() != 0, accel.loading, accel.turbo,
                       accel.load_run);
  host_step(HOST_STEP_AUDIO);
  disc_past_end_notice();
  bool reached = false;
  mod_settings_run_frame_hooks();
  settings_video_aspect_vblank(windowed ? host_window() : nullptr);

  if (!windowed) {
    out.skipped = 1;          // headless runs never present or pace
    present_sync();  // a hidden OpenGL run: the CPU side sees what GL drew
  } else {
    cadence_refresh_host_display(0, 0);
    host_step(HOST_STEP_DISPLAY_PROBE);
    const FastForward ff = fast_forward_step();
    // Turbo loads and a movie skip present one VBlank in 30; one that does not present is
    // not paced.
    if (ff == FastForward::kSkip || (accel.turbo && !load_accel_turbo_present_due()) ||
        (accel.movie_skip && !load_accel_movie_skip_present_due())) {
      out.skipped = 1;
    } else {
      // Turbo with a multiplier was paced at its own rate.
      const bool turbo_paced = accel.turbo && load_accel_wall_paced();
      if (ff == FastForward::kOff && cadence_present_should_wall_pace() && !turbo_paced) {
        present_before_pace();
        const uint64_t wait_from = plat_monotonic_ns();
        frame_pacer_wait(&frame_pacer_state(), cadence_frame_period_ms());
        vblank_reports_set_frame_report_wait_ticks(vblank_reports_frame_report_wait_ticks() + (plat_monotonic_ns() - wait_from));
        host_step(HOST_STEP_PACE);
      }
      if (ff == FastForward::kOff) latency_ring_mark(LAT_PACED);
      if (s_vblank.low_latency_input) {
        // A mod's mouse policy reads the events as they come: they are drained here again,
        // with the pause and menu loops they may open; otherwise the queue is only pumped.
        if (psx_local_mouse_installed() && host_window()) {
          psx_local_mouse_begin(host_window(), true);
          drain_host_events();
          host_pause_service();
          if (savestate_menu_is_open()) savestate_menu_host_pause_loop();
          if (psx_rewind_is_open()) rewind_host_pause_loop();
          host_pause_loop();
          psx_local_mouse_begin(host_window(), true);
        } else {
          plat_sdl_pump_events();
        }
        player_input_sample_pad_into_sio(0);
        player_input_env_pad_hold_apply();
        apply_pad_overrides();
        latency_ring_restamp_input();
        host_step(HOST_STEP_INPUT);
      }
      if (!gpu_depth24_present_hold_tick()) {
        reached = true;
        present_dispatch();
        host_step(HOST_STEP_PRESENT);
      }
    }
  }
  host_step(HOST_STEP_FRAME_END);
  post_load_probe_vblank(accel.turbo || host_events_fast_forward_held(), reached);
  return out;
}

// One dynamic-resolution sample of this VBlank (nothing unless it is on).
static void dynres_sample_vblank() {
  if (!present_active()) return;
  DynresVblank v;
  v.now_s = (double)plat_monotonic_ns() / 1e9;
  v.frame_period_s = cadence_frame_period_ms() / 1000.0;
  v.pacer_wait_s = (double)vblank_reports_frame_report_wait_ticks() / 1e9;
  v.game_started = fntrace_is_game_started() != 0;
  GpuDisplayInfo info;
  gpu_get_display_info(&info);
  v.no_display = info.is_24bit || info.disabled || mdec_recently_active(2);
  plat_sdl_get_window_size_in_pixels(present_window(), &v.win_w, &v.win_h);
  dynres_vblank(v);
}

// The OpenGL render thread (and its present thread) as the settings ask: one start, at the
// end of the session's first VBlank; a refused start is not tried again and everything
// stays on the emulation thread. Then every VBlank ends the render thread's frame.
static bool s_render_thread_tried = false;

static void render_thread_vblank() {
  if (!menu_host_render_thread()) return;
  if (!s_render_thread_tried) {
    s_render_thread_tried = true;
    gl_renderer_set_present_thread(menu_host_present_thread(), menu_host_present_thread_slots());
    if (host_window_gl_active() && gr_backend() == GR_BACKEND_OPENGL && gl_renderer_render_thread_start(menu_host_render_thread_frames())) {
      psx_log("render thread on (OpenGL, %d frame(s) in flight)\n", (int)menu_host_render_thread_frames());
    } else {
      psx_log(
          "render thread requested but not started (needs the OpenGL backend without netplay, frame interpolation or "
          "a 24-bit display)\n");
    }
    std::fflush(stdout);
  }
  gl_renderer_render_thread_frame_boundary();
}

// Smooth motion follows the setting (start-up, menu, launcher) at every VBlank, on the
// direct renderer and on the render thread alike.
static void frame_generation_vblank() {
  const int on = host_window_gl_active() && menu_host_frame_generation();
  // The display's refresh sets how many pictures fit between two guest frames; with
  // variable refresh, the most it can show.
  const double display_hz = cadence_display_hz();
  gl_renderer_frame_gen_configure(display_hz, on && cadence_frame_period_ms() > 0.0 ? 1000.0 / cadence_guest_frame_period_ms() : 0.0);
  const int method = session_video_frame_generation_method() == 1 ? 1 : 0;
  if (on && method != gl_renderer_frame_generation_method()) gl_renderer_set_frame_generation_method(method);
  if (on == gl_renderer_frame_generation()) return;
  gl_renderer_set_frame_generation(on);
  psx_log("Smooth motion (frame generation) %s\n", on ? "on: an in-between frame per guest frame" : "off");
  if (on && display_hz > 0.0)
    psx_log("Smooth motion: %.1f Hz display, up to %d in-between frame(s) per guest frame\n", display_hz,
            std::max(fg_slots(cadence_guest_frame_period_ms() / 1000.0, display_hz) - 1, 0));
  if (on && method == 1)
    psx_log("Smooth motion: depth reprojection (the real picture warped by the camera motion; redrawn where the "
            "motion does not fit)\n");
  std::fflush(stdout);
}

void vblank_render_thread_session_end() {
  if (gl_renderer_render_thread_active()) gl_renderer_render_thread_stop();
  s_render_thread_tried = false;
}

void vblank_sdl_present() {
  RuntimePerfFrameScope perf;
  // From here to the guest's next step the host holds the guest.
  freeze_heartbeat_host_section(1);
  cadence_sync_guest_to_video_standard();
  host_step(HOST_STEP_CADENCE_SYNC);
  vblank_present_body();
  psx_selfcheck_flush_load();  // a replay's load waits for the frame to be presented
  render_thread_vblank();
  frame_generation_vblank();
  dynres_sample_vblank();
  if (s_frame_limit && psx_machine_frame() >= s_frame_limit) {
    s_frame_limit_reached = true;
    // A resumable run leaves where the next one can continue it; one that found no such
    // place in a whole frame leaves at once, as a plain limit does.
    if (s_frame_limit_resumable && psx_machine_frame() == s_frame_limit)
      psx_scheduler_request_stop();
    else
      scheduler_request_return_to_lobby();
  }
  freeze_heartbeat_host_section(0);
}
