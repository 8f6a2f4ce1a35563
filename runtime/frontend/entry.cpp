// Program entry and start-up sequence: console output and build identity, the mod plugin
// audit and self-check hand-off, the crash and exit reports, the netplay request, the
// command line, game.toml, settings.toml, the text translation, the writable-state folder,
// persistent game options, the mod runtime on the mods folder, the launcher decision and
// the session's language, then the disc and its mod plan, the BIOS, the session's machine
// and its save-state scope, the freeze watchdog, the debug server when the
// user asked for it, and the run. Owns nothing past the call: every record lives on
// entry_main's stack.
#include "runtime/frontend/entry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "runtime/audio/spu_shadow.h"
#include "runtime/config/game_config.h"
#include "runtime/config/game_options_file.h"
#include "runtime/config/game_options_values.h"
#include "runtime/content/text_xlate.h"
#include "runtime/core/bios_registry.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/frontend/ae_launch_checks.h"
#include "runtime/frontend/bios_select.h"
#include "runtime/frontend/cmdline.h"
#include "runtime/frontend/debug_hooks.h"
#include "runtime/frontend/disc_select.h"
#include "runtime/frontend/game_codegen.h"
#include "runtime/frontend/game_mode.h"
#include "runtime/frontend/host_events.h"
#include "runtime/frontend/host_pause.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/launcher_handoff.h"
#include "runtime/frontend/load_accel.h"
#include "runtime/frontend/menu_host.h"
#include "runtime/frontend/mod_session.h"
#include "runtime/frontend/netplay_glue.h"
#include "runtime/frontend/player_input.h"
#include "runtime/frontend/relaunch.h"
#include "runtime/frontend/rumble.h"
#include "runtime/frontend/runtime_menu.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/frontend/session_video.h"
#include "runtime/frontend/startup_config.h"
#include "runtime/frontend/title_plugins.h"
#include "runtime/frontend/vblank.h"
#include "runtime/mods/host_launch_timing.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/native/overlay_worker.h"
#include "runtime/platform/launch_state.h"
#include "runtime/platform/plat_files.h"
#include "runtime/platform/sdl/plat_sdl_window.h"
#include "runtime/state/netplay.h"
#include "runtime/support/launcher_boot_timing.h"
#include "runtime/support/log.h"
#include "runtime/support/paths.h"
#include "runtime/support/sha256.h"
#include "runtime/support/psx_switch.h"
#include "runtime/support/launcher_message.h"

namespace fs = std::filesystem;

// stdout and stderr line-buffered through buffers that live as long as the process.
static char s_out_buffer[512], s_err_buffer[512];

// 64 hex digits fixed for the build: the version and the BIOS images linked in.
static std::string build_identity(const char *version) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  const std::string v = std::string("psxvarn ") + version;
  psx_sha256_update(&ctx, v.data(), v.size());
  for (uint32_t i = 0; i < psx_bios_registry_seeded_count(); i++)
    if (const char *sha = psx_bios_registry_at(i)->image->sha256)
      psx_sha256_update(&ctx, sha, std::char_traits<char>::length(sha));
  uint8_t digest[32];
  psx_sha256_final(&ctx, digest);
  std::string hex;
  for (uint8_t b : digest) {
    static const char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// A folder absolute against the executable's, normalised lexically.
static fs::path anchored_folder(const std::string &folder, const fs::path &exe_dir) {
  fs::path p(folder);
  if (!PSXVarnV4::host_path_is_absolute(p)) p = exe_dir / p;
  return p.lexically_normal();
}

// The frame count "PSX_FRAME_LIMIT" asks for; 0 when unset or not a positive number.
static uint64_t frame_limit() {
  const int64_t n = psx_switch_int(PSX_SW_FRAME_LIMIT);
  return psx_switch_state(PSX_SW_FRAME_LIMIT) != PSX_SWITCH_SET || n < 0 ? 0 : (uint64_t)n;
}

// Memory cards and save states live in the writable-state folder. One that cannot be
// written loses every save, and the failures that follow name only the files; so start-up
// says it once, plainly, before the game runs.
static void warn_when_saves_cannot_be_kept(const fs::path &dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::string why = ec ? ec.message() : std::string();
  if (!ec) {
    // Made and removed at once: nothing to keep, so nothing to flush to the disk (a
    // flush at every start would cost it milliseconds).
    const fs::path probe = dir / ".psxvarn-write-check";
    if (plat_write_file_direct(probe.c_str(), "", 0)) {
      fs::remove(probe, ec);
      return;
    }
    why = std::strerror(errno);
  }
  launcher_warning("Saves Cannot Be Kept",
                   "Memory cards and save states go to\n" + dir.string() + "\nbut that folder cannot be written (" +
                       why +
                       "). The game runs, but nothing it saves will be kept.\n\nMove the program to a folder you "
                       "can write to, or name another one with memcard_dir in game.toml's [runtime] or with "
                       "--memcard-dir.");
}

// Persistent game options beside the game's game.toml, their values in the writable-state folder.
static void arm_game_options(const PSXVarnV4::GameConfig &config, const fs::path &state_dir) {
  try {
    const PSXVarnV4::GameOptions options =
        PSXVarnV4::load_game_options(config.config_path.parent_path() / "game_options.toml");
    if (options.empty()) return;
    const std::string values =
        (state_dir / ((config.id.empty() ? std::string("game") : config.id) + ".options")).string();
    const int fields = game_options_configure(values.c_str(), options);
    psx_log("game options persistence armed (%d field(s)) -> %s\n", fields, values.c_str());
  } catch (const std::exception &e) {
    psx_log_err("game_options.toml ignored: %s\n", e.what());
  }
}

// The developer's frame limit, where its picture goes, and the game's name for the report.
static bool run_options(const std::string &exe_dir, const std::string &what, SessionRunOptions *o) {
  if (psx_switch_state(PSX_SW_FRAME_LIMIT) != PSX_SWITCH_UNSET && frame_limit() == 0) {
    psx_log_err("PSX_FRAME_LIMIT must be a positive number of frames\n");
    return false;
  }
  o->frame_limit = frame_limit();
  const char *png_env = psx_switch_given(PSX_SW_FRAME_PNG);
  o->picture_png = png_env ? png_env : exe_dir + "/psxvarn-frame.png";
  o->game_name = what;
  return true;
}

// The sound settings start-up decided: the high-quality mixer and, for movies and turbo
// loads, the skip and the sound sink (turbo loads themselves are a mod's to turn on).
static void apply_audio_settings(const PSXVarnV4::VideoSettings &v) {
  spu_shadow_set_enabled(v.spu_hq);
  load_accel_configure(v);
}

// Steps from the netplay request to the end of the session's run.
// The resolved stick deadzone, the anti-deadzone, JogCon force feedback, the gamepad
// hotkey codes and low-latency input.
static void set_up_input_settings(const StartupConfig &cfg, const PSXVarnV4::RuntimeConfig *runtime, HostSetup *host) {
  if (cfg.has_deadzone) host->deadzone = cfg.deadzone;
  if (runtime && runtime->has_anti_deadzone) player_input_set_anti_deadzone(runtime->anti_deadzone);
  rumble_set_jogcon_ffb(cfg.video.jogcon_ffb);
  rumble_set_jogcon_ffb_invert(cfg.video.jogcon_ffb_invert);
  host_events_set_hotkey_pad_rewind(cfg.video.hotkey_pad_rewind);
  host_events_set_hotkey_pad_save_state_menu(cfg.video.hotkey_pad_save_state_menu);
  host_events_set_hotkey_pad_fast_forward(cfg.video.hotkey_pad_fast_forward);
  host_events_set_hotkey_pad_fast_forward_toggle(cfg.video.hotkey_pad_fast_forward_toggle);
  vblank_set_low_latency_input(cfg.video.low_latency_input);
}

// Game mode (a console-like session: full screen, no launcher) and whether the launcher
// is shown: a disc already set up plays at once, the launcher is where one is set up.
static bool decide_launcher(const EntryOptions &opt, const char *argv0, StartupConfig *cfg) {
  const PsxGameModeInputs inputs = {psx_switch_given(PSX_SW_GAME_MODE), std::getenv("XDG_CURRENT_DESKTOP"),
                                    std::getenv("GAMESCOPE_WAYLAND_DISPLAY"), std::getenv("SteamGamepadUI"),
                                    opt.game_mode};
  const char *reason = "";
  LauncherDecisionInputs in;
  in.game_mode = psx_game_mode_detect(&inputs, &reason) != 0;
  in.requested = opt.launcher_request;
  in.no_launcher_flag = opt.no_launcher;
  in.psx_no_launcher = psx_switch_on(PSX_SW_NO_LAUNCHER);
  in.skip_setting = cfg->skip_launcher;
  std::error_code ec;
  const fs::path remembered = read_cached_path(argv0, "disc.cfg");
  in.disc_known = opt.disc || (!cfg->configured_disc.empty() && fs::exists(cfg->configured_disc, ec)) ||
                  (!remembered.empty() && fs::exists(remembered, ec));
  in.windowless = launch_headless() || launch_hidden_window();
  in.dialogs_off = psx_switch_on(PSX_SW_NO_DIALOGS);
  const char *script = std::getenv("QLX_SCRIPT");
  in.scripted = script && *script;
  const LauncherDecision d = launcher_decide(in);
  if (d.fullscreen) {
    cfg->video.fullscreen = 1;
    psx_log("game mode (%s): fullscreen, %s\n", reason, d.game_mode_note);
  }
  return d.show;
}

// The overlay worker runs beside the launcher; every way out of start-up joins it.
struct OverlayWorker {
  std::thread thread;
  std::exception_ptr error;
  ~OverlayWorker() { join(); }
  void join() {
    if (thread.joinable()) thread.join();
  }
};

static OverlayWorkerInputs overlay_worker_inputs(const PSXVarnV4::GameConfig &game, const fs::path &exe_dir) {
  OverlayWorkerInputs in;
  in.exe_dir = exe_dir.string();
  in.project_root = game.project_root.string();
  in.game_id = game.id;
  in.game_toml = game.config_path.string();
  in.capture_history = game.runtime.overlay_capture_history;
  in.capture_persist_dir = game.runtime.overlay_capture_persist_dir;
  in.codegen_config_hash = PSXVarnV4::overlay_codegen_config_hash(game);
  in.backend = game.runtime.overlay_backend;
  in.has_autocompile_cmd = game.runtime.has_overlay_autocompile_cmd;
  in.autocompile_cmd = game.runtime.overlay_autocompile_cmd;
  in.has_autocompile_cmd_tcc = game.runtime.has_overlay_autocompile_cmd_tcc;
  in.autocompile_cmd_tcc = game.runtime.overlay_autocompile_cmd_tcc;
  in.native_block = game.runtime.overlay_native_block;
  return in;
}

static int start_up(int argc, char **argv) {
  PsxNetplayConfig netplay;
  psx_netplay_config_defaults(&netplay);
  psx_netplay_apply_env(&netplay);
  EntryOptions opt;
  cmdline_parse(argc, argv, &opt, &netplay);
  if (!opt.mistakes.empty()) {
    for (const std::string &m : opt.mistakes) psx_log_err("%s (psxvarn --help lists the options)\n", m.c_str());
    return 1;
  }
  cmdline_apply_run_mode(&opt);
  launch_set_headless(opt.headless);
  launch_set_headless_opengl(opt.headless_opengl);
  launch_set_hidden_window(opt.hidden_window);
  const char *argv0 = argc > 0 ? argv[0] : "";
  const fs::path exe_dir = exe_dir_from_argv(argv0);

  // game.toml: --game as given when absolute, else found beside the program or above it.
  std::string config_path;
  if (opt.game) {
    config_path = *opt.game;
    if (!PSXVarnV4::host_path_is_absolute(config_path)) {
      const fs::path found = resolve_existing_runtime_path(config_path.c_str(), argv0);
      if (!found.empty()) config_path = found.string();
    }
  } else {
    config_path = resolve_existing_runtime_path("game.toml", argv0).string();
  }
  std::optional<PSXVarnV4::GameConfig> game;
  StartupConfig cfg;
  if (!config_path.empty()) {
    try {
      game = PSXVarnV4::load_game_config(config_path);
    } catch (const std::exception &e) {
      psx_log_err("failed to load --game %s: %s\n", config_path.c_str(), e.what());
      return 1;
    }
    debug_hooks_set_config_path(config_path);
    startup_graphics_preset(*game, exe_dir / "settings.toml");
    startup_apply_game_config(*game, &cfg);
  }
  launcher_boot_timing_mark("host:game_config_done");

  StartupRequest request;
  request.exe_dir = exe_dir;
  request.cli_bios = opt.bios;
  request.cli_bios_given = opt.bios_given;
  request.cli_disc = opt.disc.has_value();
  // The launcher's "Restore Defaults" goes back to what the game itself sets.
  const StartupConfig game_defaults = cfg;
  startup_take_over_settings(request, game ? &*game : nullptr, &cfg);
  text_xlate_init(exe_dir.string().c_str(), cfg.language.c_str());
  startup_add_table_languages(text_xlate_languages(), &cfg);
  const bool show_launcher = decide_launcher(opt, argv0, &cfg);
  menu_host_take_over_video_settings(cfg.video, opt.renderer >= 0 ? opt.renderer : cfg.video.renderer);
  menu_host_set_settings_path(exe_dir / "settings.toml");
  host_pause_set_args(argc, argv);

  fs::path state_dir = cfg.state_dir.empty() ? exe_dir : fs::path(cfg.state_dir);
  if (opt.memcard_dir) {
    state_dir = anchored_folder(*opt.memcard_dir, exe_dir);
    std::error_code ec;
    fs::create_directories(state_dir, ec);
    if (ec) {
      psx_log_err("cannot create --memcard-dir %s: %s\n", state_dir.c_str(), ec.message().c_str());
      return 1;
    }
    psx_log("CLI writable-state directory = %s\n", state_dir.c_str());
  }
  warn_when_saves_cannot_be_kept(state_dir);
  if (game) arm_game_options(*game, state_dir);
  // The mods folder beside the program; without it, or with a catalogue or state.toml
  // it cannot read, the game runs without mods.
  std::string mods_error;
  if (!PSXVarnV4::mod_runtime_initialize(exe_dir / "mods", game ? game->id : std::string(), cfg.entry_pc, cfg.exe,
                                         &mods_error))
    psx_log_err("mods unavailable: %s\n", mods_error.c_str());
  if (game) {
    NetplayGlueConfig np;
    np.expect.require_cue = game->require_cue;
    np.expect.required_tracks = game->required_tracks;
    np.expect.has_required_leadout_lba = game->has_required_leadout_lba;
    np.expect.required_leadout_lba = (uint32_t)game->required_leadout_lba;
    np.expect.required_disc_fp = game->required_disc_fp;
    np.roster = cfg.discs;
    np.roster_fps = game->required_disc_fps;
    np.local_viewport = game->local_viewport;
    np.local_viewport_aspect = game->local_viewport_aspect;
    netplay_glue_configure(np);
  }
  launcher_boot_timing_mark("host:pre_overlay_worker");
  // The module cache named in the environment counts as [runtime] overlay_cache.
  OverlayWorker overlay_worker;
  if (game && (game->runtime.overlay_cache || psx_switch_given(PSX_SW_OVERLAY_CACHE_ROOT))) {
    overlay_worker.thread = std::thread([&overlay_worker, in = overlay_worker_inputs(*game, exe_dir)] {
      PSXVarnV4::HostLaunchTimingScope timing(PSXVarnV4::kLaunchOverlayWorker);
      try {
        overlay_worker_setup(in);
        timing.ok = 1;
      } catch (...) {
        overlay_worker.error = std::current_exception();
      }
    });
  }

  LaunchContext launch;
  launch.argv0 = argv0;
  launch.exe_dir = exe_dir.string();
  launch.can_regen = psx_bios_registry_seeded_count() == 0;
  launch.openbios_allowed = cfg.openbios_allowed;
  launch.roster = cfg.discs;
  launch.serials = cfg.disc_serials;
  if (game) {
    launch.expected_serial = game->id;
    launch.has_crc = game->has_disc_crc;
    launch.expected_crc = game->disc_crc;
  }
  ae_set_context(launch);

  if (show_launcher) {
    LauncherHandoffRequest handoff;
    handoff.argv0 = argv0;
    handoff.exe_dir = exe_dir;
    handoff.state_dir = state_dir;
    handoff.game = game ? &*game : nullptr;
    handoff.defaults = &game_defaults;
    handoff.can_regen = launch.can_regen;
    int code = 2;
    switch (launcher_handoff_run(handoff, &cfg, &code)) {
      case kLauncherClosed: return 0;
      case kLauncherRelaunch:
        if (overlay_worker.thread.joinable()) overlay_worker.join();
        psx_game_codegen_relaunch_or_exit(cfg.configured_disc.c_str());
        // The relaunch ends the process; when it could not, this start has failed.
        plat_sdl_quit();
        return 1;
      case kLauncherPlay:
        menu_host_take_over_video_settings(cfg.video, cfg.video.renderer);
        break;
      case kLauncherNotShown: break;
    }
  }
  if (overlay_worker.thread.joinable()) {
    PSXVarnV4::HostLaunchTimingScope timing(PSXVarnV4::kLaunchOverlayJoin);
    overlay_worker.join();
    timing.ok = overlay_worker.error ? 0 : 1;
  }
  if (overlay_worker.error) {
    try {
      std::rethrow_exception(overlay_worker.error);
    } catch (const std::exception &e) {
      psx_log_err("overlay cache init failed: %s\n", e.what());
      return 1;
    }
  }
  text_xlate_set_language(cfg.language.c_str());

  // The disc.
  DiscRequest disc_request;
  disc_request.argv0 = argv0;
  disc_request.cli_disc = opt.disc;
  disc_request.has_game_config = game.has_value();
  disc_request.configured = cfg.configured_disc;
  if (game) {
    disc_request.game_name = game->name;
    disc_request.game_id = game->id;
    disc_request.roster = cfg.discs;
    disc_request.serials = cfg.disc_serials;
  }
  const std::optional<std::string> disc = disc_choose(disc_request);
  if (!disc) return 1;
  if (!(netplay.enabled ? mod_session_commit_for_netplay(*disc) : mod_session_commit_for_session(*disc))) return 1;
  // A requested online session passes its gate, then its start is tried (and refused:
  // this build has no online play).
  apply_netplay_local_viewport_aspect(netplay.enabled != 0);
  if (netplay.enabled) {
    const std::string serial = game ? disc_expected_serial(*disc, cfg.discs, cfg.disc_serials, game->id) : "";
    if (!netplay_session_gate(*disc, serial, netplay)) return 1;
    const int code = psx_netplay_start(&netplay);
    if (code != 0) {
      netplay_start_failure(code, netplay);
      return 1;
    }
  }

  // The BIOS.
  BiosRequest bios_request;
  bios_request.argv0 = argv0;
  bios_request.path = cfg.bios_path;
  bios_request.explicit_path = cfg.bios_given;
  bios_request.openbios_allowed = cfg.openbios_allowed;
  if (game) bios_request.game_name = game->name;
  const std::string bios = bios_choose(bios_request);
  if (bios.empty()) {
    psx_log_err("no BIOS selected; exiting.\n");
    return 1;
  }
  if (!session_activate_bios(bios, exe_dir.string())) return 1;

  // The machine.
  SessionSetup setup;
  setup.renderer = opt.renderer >= 0 ? opt.renderer : cfg.video.renderer;
  setup.video = cfg.video;
  // The texture pack: the folder settings.toml names (beside the program when relative),
  // else the game's own folder under the mods folder, the one the HD texture package reads.
  setup.video.hd_texture_pack =
      cfg.video.hd_texture_pack.empty()
          ? (exe_dir / "mods" / PSXVarnV4::mod_runtime_texture_pack_folder(game ? game->id : std::string())).string()
          : anchored_folder(cfg.video.hd_texture_pack, exe_dir).string();
  setup.disc = *disc;
  setup.memcard_folder = state_dir.string();
  if (!opt.memcard_dir) {
    setup.card_path[0] = cfg.card_path[0];
    setup.card_path[1] = cfg.card_path[1];
  }
  setup.card_inserted[0] = cfg.card_enabled[0];
  setup.card_inserted[1] = cfg.card_enabled[1];
  setup.pad.device = cfg.p1_device;
  setup.pad.mode = cfg.pad_mode;
  setup.pad.deadzone = cfg.launcher_deadzone;
  setup.settings_file = (exe_dir / "settings.toml").string();
  setup.selected_disc = cfg.selected_disc;
  if (game) {
    setup.roster = cfg.discs;
    setup.warm_routes = cfg.warm_routes;
    setup.expected_serial = disc_expected_serial(*disc, cfg.discs, cfg.disc_serials, game->id);
    setup.disc_speed = cfg.disc_speed;
    setup.instant_rate = cfg.instant_rate;
    setup.has_game_config = true;
    setup.game_exe = cfg.exe;
    setup.load_address = cfg.load_address;
    setup.game_entry = cfg.entry_pc;
  }
  SessionRunOptions run;
  if (!run_options(exe_dir.string(), game ? game->name : std::string("the disc"), &run)) return 1;
  if (!session_set_up(setup, nullptr)) return 1;
  if (!mod_session_scope_save_states()) return 1;

  apply_audio_settings(cfg.video);

  // The host: the audio path, the window (or none, headless) and the VBlank callback.
  HostSetup host;
  host.audio_rate = cfg.video.audio_freq;
  host.audio_buffer_ms = cfg.video.audio_buffer_ms;
  host.title = cfg.window_title;
  host.config_dir = exe_dir.string();
  host.argv0 = argv0;
  set_up_input_settings(cfg, game ? &game->runtime : nullptr, &host);
  if (opt.window_title) host.title = *opt.window_title;
  if (!host_set_up(host)) return 1;
  session_video_note();
  psx_runtime_menu_init();
  if (varn_overlay_setup(argv0)) psx_runtime_menu_set_fallback_enabled(0);
  debug_hooks_install();
  static CPUState cpu;  // the run's one guest context; the core keeps pointers into it
  SessionStart start;
  start.bios_hle = cfg.bios_hle;
  start.fast_boot = cfg.fast_boot;
  start.hle_scheduler = cfg.hle_scheduler;
  start.game_entry = cfg.entry_pc;
  start.state_dir = state_dir.string();
  start.disc_scope = cfg.discs.size() >= 2 ? cfg.selected_disc : 0;
  start.rewind = cfg.video.rewind;
  start.rewind_depth = cfg.video.rewind_depth;
  start.rewind_interval = cfg.video.rewind_interval;
  session_start_cpu(&cpu, start);
  freeze_heartbeat_start("psx-runtime");
  if (opt.debug_port) debug_server_init(opt.debug_port);
  const int status = session_run(&cpu, run);
  debug_server_shutdown();
  if (session_run_ended_for_launcher()) host_pause_return_to_launcher();
  return status;
}

int entry_main(int argc, char **argv, const char *version) {
  std::setvbuf(stdout, s_out_buffer, _IOLBF, sizeof s_out_buffer);
  std::setvbuf(stderr, s_err_buffer, _IOLBF, sizeof s_err_buffer);
  psx_log_err("main() entered\n");
  psx_log_err("execution=%s identity=%s\n", "ENHANCED", build_identity(version).c_str());
  launcher_boot_timing_mark("host:main_enter");
  // The title's own plugins and online-play profile, before the audit lists the plugins
  // and before a commit resolves a plan or asks for the profile.
  title_plugins_register();
  // The mod runtime's long disc reads beat the freeze watchdog's heart as they go.
  mod_runtime_set_progress_hook(freeze_heartbeat_progress);

  if (cmdline_has(argc, argv, "--audit-mod-plugins")) return cmdline_audit_mod_plugins(argc, argv);
  psx_game_codegen_forward_if_built(argc, argv);
  launcher_boot_timing_mark("host:crash_handlers");
  psx_crash_trace_install_handlers();
  // A file system that fails under a path query throws; that ends the start-up with its
  // reason rather than the process.
  try {
    return start_up(argc, argv);
  } catch (const std::exception &e) {
    psx_log_err("start-up failed: %s\n", e.what());
    return 1;
  }
}
