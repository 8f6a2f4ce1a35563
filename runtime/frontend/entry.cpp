// Program entry and start-up sequence: console output and build identity, the mod plugin
// audit and self-check hand-off, the netplay request, the command line, game.toml,
// settings.toml, the writable-state folder, persistent game options, the launcher
// decision, then the disc, the BIOS, the session's machine, its host window and the run.
// Owns nothing past the call: every record lives on entry_main's stack.
#include "runtime/frontend/entry.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/config/game_config.h"
#include "runtime/config/game_options_file.h"
#include "runtime/config/game_options_values.h"
#include "runtime/audio/spu_shadow.h"
#include "runtime/config/user_settings.h"
#include "runtime/core/bios_registry.h"
#include "runtime/disc/runtime_paths.h"
#include "runtime/frontend/bios_select.h"
#include "runtime/frontend/cmdline.h"
#include "runtime/frontend/disc_select.h"
#include "runtime/frontend/host_window.h"
#include "runtime/frontend/load_accel.h"
#include "runtime/frontend/session.h"
#include "runtime/frontend/session_run.h"
#include "runtime/platform/launch_state.h"
#include "runtime/state/netplay.h"
#include "runtime/support/boot_timing.h"
#include "runtime/support/log.h"
#include "runtime/support/paths.h"
#include "runtime/support/sha256.h"
#include "runtime/support/switches.h"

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
    if (const char *sha = psx_bios_registry[i]->image->sha256)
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

// settings.toml beside the program; the defaults when it is not valid TOML (or binds a
// table's name to something else, which the reader throws for).
static PSXVarnV4::UserSettings read_settings(const fs::path &exe_dir) {
  try {
    PSXVarnV4::UserSettings settings = PSXVarnV4::load_user_settings(exe_dir / "settings.toml");
    if (!settings.parse_error) return settings;
  } catch (const std::exception &) {
  }
  psx_log_err("settings.toml beside the program is not valid TOML; using the defaults\n");
  return PSXVarnV4::UserSettings();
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

// The sound settings of game.toml and settings.toml: the high-quality mixer, turbo loads
// with their sound sink, and the movie skip.
static void apply_audio_settings(const PSXVarnV4::RuntimeConfig *runtime, const PSXVarnV4::UserSettings &settings) {
  bool hq = runtime && runtime->spu_hq;
  if (settings.has_spu_hq) hq = settings.spu_hq;
  spu_shadow_set_enabled(hq);
  if (!runtime) return;
  g_turbo_loads_enabled = runtime->turbo_loads;
  g_turbo_audio_sink_enabled = runtime->turbo_audio_sink;
  g_auto_skip_fmv = settings.has_auto_skip_fmv ? settings.auto_skip_fmv : runtime->auto_skip_fmv;
  g_fmv_skip_no_xa = runtime->fmv_skip_no_xa;
  g_fmv_skip_no_xa_hold = runtime->fmv_skip_no_xa_hold;
  g_fmv_skip_total_table = (uint32_t)runtime->fmv_skip_total_table;
  g_fmv_skip_movie_id = (uint32_t)runtime->fmv_skip_movie_id;
  g_fmv_skip_end_total = (uint16_t)runtime->fmv_skip_end_total;
}

// Steps from the netplay request to the end of the session's run.
static int start_up(int argc, char **argv) {
  PsxNetplayConfig netplay;
  psx_netplay_config_defaults(&netplay);
  psx_netplay_apply_env(&netplay);
  EntryOptions opt;
  cmdline_parse(argc, argv, &opt, &netplay);
  cmdline_apply_run_mode(&opt);
  g_headless = opt.headless;
  g_headless_opengl = opt.headless_opengl;
  g_hidden_window = opt.hidden_window;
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
  if (!config_path.empty()) {
    try {
      game = PSXVarnV4::load_game_config(config_path);
      psx_log("loaded game config %s (%s, %s)\n", config_path.c_str(), game->name.c_str(), game->id.c_str());
    } catch (const std::exception &e) {
      psx_log_err("failed to load --game %s: %s\n", config_path.c_str(), e.what());
      return 1;
    }
  }
  launcher_boot_timing_mark("host:game_config_done");

  const PSXVarnV4::UserSettings settings = read_settings(exe_dir);

  fs::path state_dir = exe_dir;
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
  if (game) arm_game_options(*game, state_dir);
  launcher_boot_timing_mark("host:pre_overlay_worker");

  const bool skip_launcher = !opt.launcher_request && (psx_switch_on(PSX_SW_NO_LAUNCHER) || opt.no_launcher ||
                                                       (settings.has_skip_launcher && settings.skip_launcher));
  if (!skip_launcher) psx_log("the launcher is not part of this build; starting the game\n");
  if (netplay.enabled && psx_netplay_start(&netplay) < 0)
    psx_log("online play is not available in this build; playing alone\n");

  // The disc.
  DiscRequest disc_request;
  disc_request.argv0 = argv0;
  disc_request.cli_disc = opt.disc;
  disc_request.has_game_config = game.has_value();
  if (game) {
    disc_request.game_name = game->name;
    disc_request.game_id = game->id;
    for (const fs::path &d : game->discs) disc_request.roster.push_back(d.string());
    disc_request.serials = game->disc_serials;
    if (!game->discs.empty()) disc_request.configured = game->discs.front().string();
  }
  if (settings.has_disc_path && !settings.disc_path.empty()) disc_request.configured = settings.disc_path.string();
  const std::optional<std::string> disc = disc_choose(disc_request);
  if (!disc) return 1;

  // The BIOS.
  BiosRequest bios_request;
  bios_request.argv0 = argv0;
  bios_request.path = opt.bios;
  bios_request.explicit_path = opt.bios_given;
  if (!opt.bios_given && settings.has_bios_path && !settings.bios_path.empty()) {
    bios_request.path = settings.bios_path.string();
    bios_request.explicit_path = true;
  }
  if (game) {
    bios_request.openbios_allowed = game->runtime.openbios;
    bios_request.game_name = game->name;
  }
  const std::string bios = bios_choose(bios_request);
  if (bios.empty()) {
    psx_log_err("no BIOS selected; exiting.\n");
    return 1;
  }
  if (!session_activate_bios(bios, exe_dir.string())) return 1;

  // The machine.
  SessionSetup setup;
  setup.renderer = game ? game->runtime.renderer : 0;
  if (settings.has_renderer) setup.renderer = settings.renderer;
  if (opt.renderer >= 0) setup.renderer = opt.renderer;
  setup.disc = *disc;
  fs::path card_dir = state_dir;
  if (!opt.memcard_dir && game && game->runtime.has_memcard_dir) card_dir = game->runtime.memcard_dir;
  setup.memcard_folder = card_dir.string();
  if (!opt.memcard_dir) {
    if (settings.has_memcard_card1) setup.card_path[0] = settings.memcard_card1.string();
    if (settings.has_memcard_card2) setup.card_path[1] = settings.memcard_card2.string();
  }
  setup.card_inserted[0] = settings.memcard_enable1;
  setup.card_inserted[1] = settings.memcard_enable2;
  setup.pad.device = settings.player_device[0];
  setup.pad.mode = settings.player_mode[0];
  if (game) {
    setup.expected_serial = disc_expected_serial(*disc, disc_request.roster, disc_request.serials, game->id);
    setup.disc_speed = game->runtime.disc_speed;
    setup.instant_rate = game->runtime.instant_max_per_frame;
    setup.has_game_config = true;
    setup.game_exe = game->exe.string();
    setup.load_address = game->load_address;
    setup.game_entry = game->entry_pc;
  }
  SessionRunOptions run;
  if (!run_options(exe_dir.string(), game ? game->name : std::string("the disc"), &run)) return 1;
  if (!session_set_up(setup, nullptr)) return 1;

  apply_audio_settings(game ? &game->runtime : nullptr, settings);

  // The host: the audio path, the window (or none, headless) and the VBlank callback.
  HostSetup host;
  if (settings.has_frequency) host.audio_rate = settings.frequency;
  if (game) host.audio_buffer_ms = game->runtime.buffer_ms;
  if (game && game->runtime.has_window_title) host.title = game->runtime.window_title;
  if (opt.window_title) host.title = *opt.window_title;
  if (!host_set_up(host)) return 1;
  static CPUState cpu;  // the run's one guest context; the core keeps pointers into it
  session_start_cpu(&cpu);
  return session_run(&cpu, run);
}

int entry_main(int argc, char **argv, const char *version) {
  std::setvbuf(stdout, s_out_buffer, _IOLBF, sizeof s_out_buffer);
  std::setvbuf(stderr, s_err_buffer, _IOLBF, sizeof s_err_buffer);
  psx_log_err("main() entered\n");
  psx_log_err("execution=%s identity=%s\n", "ENHANCED", build_identity(version).c_str());
  launcher_boot_timing_mark("host:main_enter");

  if (cmdline_has(argc, argv, "--audit-mod-plugins")) return cmdline_audit_mod_plugins(argc, argv);
  if (cmdline_has(argc, argv, "--setup-selfcheck")) {
    std::printf("setup self-check: NOT READY (this build has no code-generation host to rebuild itself with)\n");
    return 1;
  }
  launcher_boot_timing_mark("host:crash_handlers");
  // A file system that fails under a path query throws; that ends the start-up with its
  // reason rather than the process.
  try {
    return start_up(argc, argv);
  } catch (const std::exception &e) {
    psx_log_err("start-up failed: %s\n", e.what());
    return 1;
  }
}
