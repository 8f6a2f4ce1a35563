// The per-VBlank host callback. Steps whose modules are not built yet keep their place
// here as a comment naming what goes there, in the callback's order.
#include "runtime/frontend/vblank.h"

#include "runtime/core/dispatch.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/machine.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/frame_history.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio_pad.h"
#include "runtime/frontend/cadence.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/host_pause.h"
#include "runtime/frontend/host_steps.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/sdl_window.h"
#include "runtime/state/rewind.h"
#include "runtime/state/selfcheck.h"
#include "runtime/support/host_profile.h"
#include "runtime/support/latency_ring.h"

static uint64_t s_frame_limit = 0;
static bool s_frame_limit_reached = false;

void vblank_set_frame_limit(uint64_t frames) {
  s_frame_limit = frames;
  s_frame_limit_reached = false;
}

bool vblank_frame_limit_reached() { return s_frame_limit_reached; }

// Host events: the window's close ends the program through the orderly shutdown. The
// full event drain (hotkeys, gamepads coming and going) and the pause service take this
// place once they are built.
static void drain_events() {
  if (plat_sdl_drain_quit_events()) host_quit("sdl_window_close");
}

// Both pads released: the input of a headless run, and of a window until pad sampling
// (sample_pad_into_sio, then the held-pad switch) is built.
static void release_pads() {
  sio_set_pad_state_slot(0, 0xFFFF);
  sio_set_pad_state_slot(1, 0xFFFF);
}

VBlankBodyOutcome sdl_vblank_present_body() {
  VBlankBodyOutcome out;
  psx_scheduler_top_level_resume_clear();
  if (!debug_server_record_frame()) s_frame_count++;  // the frame history counts it when it runs
  uint64_t overlay_checks = 0;
  psx_overlay_static_get_stats(&overlay_checks, nullptr, nullptr, nullptr);
  host_frame_stamp((int)s_frame_count, (int)g_dirty_ram_insns_run, (int)overlay_checks);
  host_step(HOST_STEP_FRAME_BEGIN);
  // The local mouse binding, the diagnostics reports and stack profile, the overlay
  // autocapture and code provider poll, and the disc request poll come here; then,
  // headless, the runtime menu's loop, and the pad-hotkey claims.

  const bool windowed = !g_headless && host_window();
  if (windowed) {
    drain_events();
    host_step(HOST_STEP_EVENTS);
    host_pause_service();
    // The runtime menu chord, the save-state, rewind and fast-forward shortcuts and the
    // runtime menu's loop follow the events here.
  }
  host_pause_loop();

  // Input into the serial port (the mod controller source and the self-check's replay
  // and mash come with their modules).
  release_pads();
  host_step(HOST_STEP_INPUT);
  psx_selfcheck_finish_frame(0);
  psx_rewind_note_frame();
  // Rumble and force feedback.

  latency_ring_frame_begin();
  host_step(HOST_STEP_LATENCY_BEGIN);
  cdrom_savestate_boost_vblank();  // the drive's post-load boost counts down
  // Load detection and turbo loads, the load-transition log,
  // the movie auto-skip and the audio update come here, then the mod frame hooks, the
  // adaptive display aspect and the widescreen projection.

  if (!windowed) {
    out.skipped = 1;          // headless runs never present or pace
    frontend_present_sync();  // a hidden OpenGL run: the CPU side sees what GL drew
  } else {
    refresh_host_display_cadence(0, 0);
    host_step(HOST_STEP_DISPLAY_PROBE);
    // Fast forward, turbo-load and movie-skip present thinning decide here whether this
    // VBlank presents.
    if (present_should_wall_pace()) {
      frame_pacer_wait(&s_frame_pacer, g_frame_period_ms);
      host_step(HOST_STEP_PACE);
    }
    latency_ring_mark(LAT_PACED);
    // Low-latency input samples the pads again here, after the wait.
    if (!gpu_depth24_present_hold_tick()) {
      present_dispatch();
      host_step(HOST_STEP_PRESENT);
    }
  }
  host_step(HOST_STEP_FRAME_END);
  return out;
}

void sdl_vblank_present() {
  sync_guest_cadence_to_video_standard();
  host_step(HOST_STEP_CADENCE_SYNC);
  sdl_vblank_present_body();
  psx_selfcheck_flush_load();  // a replay's load waits for the frame to be presented
  // The OpenGL render thread's start and frame boundary and the dynamic-resolution
  // sampling come here.
  if (s_frame_limit && s_frame_count >= s_frame_limit) {
    s_frame_limit_reached = true;
    psx_request_return_to_lobby();
  }
}
