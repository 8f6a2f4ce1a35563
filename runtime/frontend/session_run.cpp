// The session's run and its end: traces, the run loop, the exit trace, the orderly
// shutdown and the tear-down.
#include "runtime/frontend/session_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/host_audio.h"
#include "runtime/config/game_options_values.h"
#include "runtime/content/gpu_hd_textures.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interpreter.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/machine.h"
#include "runtime/core/precise_slice.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timing.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/device_trace.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/debug/parity_trace.h"
#include "runtime/devices/memcard.h"
#include "runtime/frontend/headless_boot.h"
#include "runtime/frontend/host_steps.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/runtime_menu.h"
#include "runtime/frontend/session_video.h"
#include "runtime/frontend/vblank.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gr_backend.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/render_gl/gl_renderer.h"
#include "runtime/state/netplay.h"
#include "runtime/state/rewind.h"
#include "runtime/support/fatal.h"
#include "runtime/support/log.h"

static struct {
  int32_t netplay_from_lobby = 0;
  bool ended_for_launcher = false;
} s_session_run;

int32_t session_run_netplay_from_lobby() { return s_session_run.netplay_from_lobby; }
void session_run_set_netplay_from_lobby(int32_t v) { s_session_run.netplay_from_lobby = v; }

uint32_t session_run_env_number_or_default(PsxSwitch id, uint32_t fallback) {
  const char *text = psx_switch_given(id);
  return text ? (uint32_t)std::strtoul(text, nullptr, 0) : fallback;
}

void session_arm_traces() {
  const bool parity = psx_switch_on(PSX_SW_PARITY_TRACE);
  if (parity) {
    const uint32_t tcb = session_run_env_number_or_default(PSX_SW_PARITY_TCB, 0xA000E35Cu);
    const uint32_t trigger = session_run_env_number_or_default(PSX_SW_PARITY_TRIGGER, 0x800CD3F8u);
    uint32_t watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};
    int n = 6;
    if (const char *list = psx_switch_given(PSX_SW_PARITY_WATCH)) {
      n = 0;
      for (const char *p = list; *p && n < 6;) {
        const char *end = std::strchr(p, ',');
        const size_t len = end ? (size_t)(end - p) : std::strlen(p);
        if (len > 0 && len < 32) {
          char piece[32];
          std::memcpy(piece, p, len);
          piece[len] = 0;
          watch[n++] = (uint32_t)std::strtoul(piece, nullptr, 0);
        }
        if (!end) break;
        p = end + 1;
      }
    }
    // 136 and 0: the thread control block fields the trace follows.
    parity_trace_config(tcb, trigger, 136, 0, watch, n);
    parity_trace_arm(1);
    psx_log("parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger, n);
  }
  if (parity || psx_switch_on(PSX_SW_DEVTRACE)) {
    device_trace_arm(1);
    psx_log("device-event trace ARMED\n");
  }
}

bool session_run_write_exit_trace(const CPUState *cpu, const char *path) {
  FILE *f = std::fopen(path, "w");
  if (!f) return false;
  const uint64_t seq = fntrace_total();
  const uint32_t sp = cpu->gpr[29];
  std::fprintf(f,
               "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n  "
               "\"fntrace_seq\": %llu,\n  \"tail\": [\n",
               cpu->pc, cpu->gpr[31], sp, (unsigned long long)seq);
  const uint64_t n = seq < 128 ? seq : 128;
  for (uint64_t s = seq - n; s < seq; s++) {
    FnLogRecord r = {};
    fntrace_get(s, &r);
    std::fprintf(
        f,
        "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\","
        "\"a1\":\"0x%08X\"}%s\n",
        (unsigned long long)s, r.frame, r.target, r.ra, r.sp, r.a0, r.a1, s + 1 < seq ? "," : "");
  }
  std::fprintf(f, "  ],\n  \"stack\": [\n");
  const uint32_t base = sp & ~3u;
  for (int o = -64; o <= 92; o += 4) {
    const uint32_t addr = base + (uint32_t)o;
    std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, cpu->read_word(addr), o < 92 ? "," : "");
  }
  std::fprintf(f, "  ]\n}\n");
  return std::fclose(f) == 0;
}

// Memory cards and the game's options reach their files before anything else stops.
static void flush_saves() {
  memcard_flush_all();
  host_step(HOST_STEP_MEMCARD_FLUSH);
  game_options_save_now();
  host_step(HOST_STEP_GAME_OPTIONS_SAVE);
}

void session_run_shutdown_runtime() {
  session_video_note();  // what the session ran with, before any of it closes
  psx_local_mouse_clear();
  psx_netplay_shutdown();
  host_step(HOST_STEP_NETPLAY_SHUTDOWN);
  psx_rewind_shutdown();
  flush_saves();
  // The overlay compiler's child and the capture writers stop, the captures are written;
  // then the audio device closes before its resampling ring is freed.
  autocompile_shutdown();
  overlay_autocapture_shutdown();
  overlay_capture_wait_pending();
  overlay_capture_write_json();
  host_step(HOST_STEP_OVERLAY_CAPTURES);
  host_audio_stop();
  player_input_close(&player_input_slot(0));
  // A render thread still running when the process ends would abort it (a joinable
  // thread destroyed at exit): quitting from the menu or the window must end with 0.
  vblank_render_thread_session_end();
  gr_set_worker(0);
  // The debug server is stopped by the entry after the run, or at exit (it registers
  // that itself) when the process ends from a menu: a command may be running it here.
}

void session_run_teardown_keep_lobby() {
  psx_netplay_shutdown();
  host_step(HOST_STEP_NETPLAY_SHUTDOWN);
  flush_saves();
  host_audio_stop();
  player_input_close(&player_input_slot(0));
  menu_host_detach();
  psx_runtime_menu_set_fallback_enabled(1);
  gpu_set_vblank_callback(nullptr);
  vblank_render_thread_session_end();
  gr_set_worker(0);
  gpu_hd_textures_shutdown();  // its pending dumps written, while the renderer still runs
  if (host_window_gl_active()) {
    gl_renderer_shutdown();  // brings the CPU copy of VRAM up to date first
    gr_set_backend(GR_BACKEND_SOFTWARE);
    host_window_set_gl_active(0);
  }
  host_window_destroy();
  psx_clear_return_to_lobby();
}

void session_run_host_quit(const char *origin) {
  psx_log("exit requested (%s)\n", origin);
  // The exit report names why the process ended; the shutdown that follows (cards
  // flushed, audio closed) is the host's own wait, not a stalled guest.
  psx_crash_trace_set_exit_origin(origin);
  freeze_heartbeat_set_paused(1);
  session_run_shutdown_runtime();
  std::exit(0);
}

// The run's guest time and host time, for its real-time factor.
struct RunTime {
  double guest_s, host_s;
};

// The developer's frame limit ended the run: the displayed picture and the report.
static int finish_frame_limit(const SessionRunOptions &o, const RunTime &t) {
  FrontendPicture picture;
  headless_capture_display(&picture);
  std::string err;
  if (!headless_write_png(o.picture_png, picture, &err)) {
    psx_log_err("cannot write the displayed picture: %s\n", err.c_str());
    return 1;
  }
  psx_log("%llu vertical blank interrupts taken, %llu guest instructions interpreted\n",
          (unsigned long long)exception_delivery_counts().vblank_deliveries, (unsigned long long)interp_insns_run());
  psx_log("ran %s for %llu frames; the displayed picture (%ux%u) is in %s\n", o.game_name.c_str(),
          (unsigned long long)psx_machine_frame(), picture.width, picture.height, o.picture_png.c_str());
  const PsxIdleSkipStats idle = psx_idle_skip_stats();
  psx_log("%.3f s of guest time in %.3f s (%.1fx real time); idle skip %s, %llu waits skipped (%llu cycles), "
          "%llu waits run whole (%llu cycles)\n",
          t.guest_s, t.host_s, t.host_s > 0 ? t.guest_s / t.host_s : 0.0, psx_idle_skip_is_enabled() ? "on" : "off",
          (unsigned long long)idle.count, (unsigned long long)idle.cycles, (unsigned long long)idle.waits_run_whole,
          (unsigned long long)idle.wait_cycles);
  return 0;
}

// Everything the session opened is closed and SDL ends.
static void end_host() {
  session_run_teardown_keep_lobby();
  plat_sdl_quit();
  host_step(HOST_STEP_SDL_QUIT);
}

bool session_run_ended_for_launcher() { return s_session_run.ended_for_launcher; }

int session_run(CPUState *cpu, const SessionRunOptions &o) {
  session_arm_traces();
  vblank_set_frame_limit(o.frame_limit);
  const uint64_t cycles = psx_get_cycle_count();
  const auto started = std::chrono::steady_clock::now();
  if (!(psx_return_to_lobby_requested() && s_session_run.netplay_from_lobby)) psx_scheduler_run(cpu);
  const RunTime run_time = {(double)(psx_get_cycle_count() - cycles) / PSX_CPU_CLOCK_HZ,
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()};

  if (psx_return_to_lobby_requested() && s_session_run.netplay_from_lobby) {
    end_host();
    s_session_run.ended_for_launcher = true;
    return 0;
  }
  if (vblank_frame_limit_reached()) {
    psx_crash_trace_set_exit_origin("frame_limit");
    const int code = finish_frame_limit(o, run_time);
    session_run_shutdown_runtime();
    end_host();
    return code;
  }
  psx_crash_trace_set_exit_origin("guest_end");
  session_run_write_exit_trace(cpu, o.exit_trace.c_str());
  if (psx_switch_on(PSX_SW_EXIT_HALT))
    psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");
  std::printf("psxvarn runtime: execution completed, PC=0x%08X\n", cpu->pc);
  const PreciseSliceExit slice = psx_precise_slice_exit();
  std::printf(
      "psxvarn runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu exit_pc=0x%08X "
      "reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
      (unsigned long long)slice.fired, (unsigned long long)slice.irq_taken, (unsigned long long)interp_insns_run(),
      slice.pc, slice.reason, slice.iter, slice.dispatchable, slice.dirty, slice.in_text, slice.want);
  std::fflush(stdout);
  session_run_shutdown_runtime();
  end_host();
  return 0;
}
