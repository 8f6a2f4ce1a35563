// The host pause: the stack of named pauses, the service that carries out the in-game
// menu's posted requests, and the pause loop. Owns the stack, the program's arguments
// kept for a restart, and whether the menu's own pause is held.
#include "runtime/frontend/host_pause.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/audio/host_audio.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/devices/disc_tray.h"
#include "runtime/frontend/frame_pacer.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_osd.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/launcher_handoff.h"
#include "runtime/frontend/local_mouse.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/present.h"
#include "runtime/frontend/relaunch.h"
#include "runtime/frontend/savestate_input_guard.h"
#include "runtime/frontend/session_run.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/platform/host_clock.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/sdl/plat_sdl_window.h"

namespace {

struct PauseState {
  int depth = 0;
  const char *reason[kHostPauseMax] = {};
  int (*refuse)() = nullptr;
  bool overlay_held = false;  // the menu's own pause is on the stack
  int argc = 0;
  char **argv = nullptr;
};
PauseState s;

void drop_overlay_pause() {
  if (!s.overlay_held) return;
  s.overlay_held = false;
  psx_host_pause_pop();
}

void insert_disc(const PsxMenuProvider *menu, int disc) {
  const int32_t result = psx_disc_tray_cycle(disc, DISC_TRAY_MENU);
  if (result != DISC_TRAY_OK) {
    host_osd_push("Disc unavailable. Check files and choose again.", 5000);
    if (menu->set_open) menu->set_open(menu->user, 1);
  }
  std::printf("psxvarn: in-game menu disc %d -> %d\n", disc, (int)result);
}

[[noreturn]] void relaunch(const char *extra) {
  std::fprintf(stderr, "psxvarn: relaunching\n");
  errno = 0;
  psx_relaunch_self(s.argc, s.argv, extra);
  const int err = errno;
  std::fprintf(stderr, "psxvarn: relaunch failed (%s)\n", std::strerror(err ? err : ENOEXEC));
  std::fflush(nullptr);
  std::exit(1);
}

// The exit handlers never run after the exec, so the restart ends the runtime first:
// memory cards and the game's options reach their files before the new run reads them.
[[noreturn]] void restart() {
  std::printf("psxvarn: in-game menu -> relaunch for restart-only settings\n");
  std::fflush(stdout);
  psx_crash_trace_set_exit_origin("menu_relaunch");
  freeze_heartbeat_set_paused(1);
  session_run_shutdown_runtime();
  relaunch(nullptr);
}

void carry_out_exit(const PsxMenuProvider *menu, int kind) {
  if (kind == 2) {  // return to the launcher: the session ends on the launcher-return path
    menu_host_withdraw_pause();
    drop_overlay_pause();
    if (menu->set_open) menu->set_open(menu->user, 0);
    std::printf("psxvarn: in-game menu -> frontend loop%s\n", "");
    psx_crash_trace_set_exit_origin("menu_return_to_launcher");
    session_run_set_netplay_from_lobby(1);
    scheduler_request_return_to_lobby();
    return;
  }
  if (kind == 3) restart();
  session_run_host_quit("menu_quit");
}

// The menu's mod changes, in order: an option goes into the selection and is offered to
// the running mod; a feature is switched on or off for the next start. One save after.
void carry_out_mod_changes(const std::vector<MenuHostModChange> &changes) {
  if (changes.empty()) return;
  for (const MenuHostModChange &c : changes) {
    const char *pkg = c.package.c_str(), *feature = c.feature.c_str(), *value = c.value.c_str();
    if (c.has_option) {
      psx_mod_feature_set_option(pkg, feature, c.option.c_str(), value);
      const int live = psx_mod_set_option_live(pkg, feature, c.option.c_str(), value);
      std::printf("psxvarn: in-game menu mod %s/%s %s = %s (%s)\n", pkg, feature, c.option.c_str(), value,
                  live == 1 ? "now" : "next start");
    } else {
      psx_mod_feature_enable(pkg, feature, c.value == "true" ? 1 : 0);
      std::printf("psxvarn: in-game menu mod %s/%s %s (next start)\n", pkg, feature,
                  c.value == "true" ? "on" : "off");
    }
  }
  psx_mod_save_selection();
}

}  // namespace

int psx_host_pause_push(const char *name) {
  if ((s.refuse && s.refuse()) || s.depth >= kHostPauseMax) return 0;
  s.reason[s.depth++] = name ? name : "host";
  return 1;
}

void psx_host_pause_pop() {
  if (s.depth > 0) s.reason[--s.depth] = nullptr;
}

int psx_host_pause_depth() { return s.depth; }

const char *psx_host_pause_reason() { return s.depth > 0 ? s.reason[s.depth - 1] : nullptr; }

void psx_host_pause_set_refuse_probe(int (*probe)()) { s.refuse = probe; }

int host_pause_overlay_held() { return s.overlay_held ? 1 : 0; }

void host_pause_set_args(int argc, char **argv) {
  s.argc = argc;
  s.argv = argv;
}

void host_pause_return_to_launcher() {
  std::printf("psxvarn: returning to the launcher\n");
  std::fflush(stdout);
  relaunch("--launcher");
}

void host_pause_service() {
  const PsxMenuProvider *menu = menu_host_attached();
  if (!menu) return;
  mh_refresh_snapshot();
  MenuHostPosts posts = menu_host_take_posts();
  if (posts.disc) insert_disc(menu, posts.disc);
  const bool open = menu_host_menu_open() != 0;
  psx_host_set_ui_capture(open ? 1 : 0);  // the game sees a neutral pad meanwhile
  if (posts.pause_wanted && open) {
    if (!s.overlay_held) s.overlay_held = psx_host_pause_push("overlay") != 0;
  } else {
    drop_overlay_pause();
  }
  if (posts.has_video) psx_video_apply_live(&posts.video);
  if (posts.has_launcher_settings) {
    // As the launcher's Play takes a record: its quality choice first, then its video
    // settings over the current ones.
    launcher_quality_take(*posts.launcher_settings, true);
    PsxHostVideoSettings now;
    psx_video_current(&now);
    const PsxHostVideoSettings wanted = menu_host_video_from_launcher(now, *posts.launcher_settings);
    psx_video_apply_live(&wanted);
  }
  carry_out_mod_changes(posts.mods);
  if (posts.reload_binds) host_reload_bindings();
  mh_refresh_snapshot();
  if (posts.exit_kind) carry_out_exit(menu, posts.exit_kind);
}

void host_pause_loop() {
  if (s.depth <= 0) return;
  host_pause_hold_begin();
  while (s.depth > 0) {
    if (psx_local_mouse_installed()) psx_local_mouse_begin(host_window(), false);
    if (!launch_headless() && host_window()) drain_host_events();  // the window's close ends the program there
    host_pause_service();
    debug_server_poll();                         // a pause the debug commands pushed is popped by them too
    if (psx_return_to_lobby_requested()) break;  // the run loop returns at once
    // The held picture with the overlays over it: a menu opened meanwhile shows even while
    // the display is off.
    if (!launch_headless() && host_window()) present_paused_frame();
    psx_host_sleep_ms(launch_headless() ? 1 : 8);
  }
  if (!launch_headless() && host_window()) present_pause_ended();
  host_pause_hold_end();
}

void host_pause_hold_begin() {
  // The guest stands still on purpose while the host holds it.
  freeze_heartbeat_set_paused(1);
  // The device would otherwise play the ring dry and then count underruns meanwhile.
  host_audio_set_paused(true);
}

void host_pause_hold_end() {
  freeze_heartbeat_set_paused(0);
  host_audio_set_paused(false);
  // What the sound processor buffered belongs to the moment the hold began, and sound
  // picks up where it stood: no fade-in.
  host_audio_set_fadein(0);
  host_audio_request_resync();
  // The wall clock moved on meanwhile: the pacer starts again rather than catching up.
  frame_pacer_state() = FramePacer{};
  savestate_input_guard_start();
}
