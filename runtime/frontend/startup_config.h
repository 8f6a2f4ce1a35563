// The start-up configuration path: the graphics preset chosen for this host (which may
// replace the game's runtime values by a tier's), the game configuration handed to the
// setters of every subsystem in one pass, then the user's settings.toml taken over (a
// broken one set aside as settings.toml.bad), the values that mods own reset, and the
// developer switches that beat everything. What later start-up steps need is kept in one
// record the entry owns; the quality decision stays here for the whole run.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/config/game_config.h"
#include "runtime/config/quality_decide.h"

// Presentation, audio and input values decided at start-up, kept for the host's window,
// presentation, audio and hotkeys; the session's set-up reads its video switches over a
// copy of the video share. Defaults are the program's own, which stand without a game.toml.
struct StartupVideo {
  int32_t scale = 1;  // supersampling
  int32_t depth24_trailing_margin = 8;
  int32_t internal_res = 0;
  int32_t ref_lines = 240;
  bool dynres = false;
  int32_t dynres_min = 720;
  // The video switches of session set-up that stand beside the settings rather than
  // replacing them: an internal-resolution code (0 none), dynamic resolution (-1 not
  // given) and its floor code (0 none).
  int32_t internal_res_env = 0;
  int32_t dynres_env = -1;
  int32_t dynres_min_env = 0;
  int32_t win_w = 0;  // 0: the built-in width
  bool aa = true;
  int32_t post_aa = 0;
  float bloom = 0.0f;
  std::string post_shader;  // UTF-8 text of the resolved path
  int32_t ss_milli = 1000;
  int32_t texfilter = 0;
  int32_t fmv_filter = 0;
  bool geometry_correction = false, perspective_texturing = false;
  bool pgxp_cpu_mode = false;
  float pgxp_tolerance = 0.5f;
  bool pgxp_tolerance_set = false;
  bool pgxp_position_fallback = true, pgxp_position_fallback_set = false;
  bool pgxp_preserve_projection = false, pgxp_mod_only = false, pgxp_depth_buffer = false;
  bool fmv_chroma = false;
  int32_t texture_lod = 0;
  int32_t aniso = 1;
  bool accurate_blending = true;
  int32_t dithering = 1;
  bool pgxp_color_correction = false;
  int32_t pgxp_seam = 0;
  float pgxp_depth_threshold = 4096.0f;
  int32_t renderer = 0;  // 0 software (without a game.toml), 1 OpenGL, 2 Vulkan
  int32_t screen = 0;    // crt_filter: 0 raw, 1 crt, 2 composite, 3 trinitron
  bool scanlines = false;
  float scanline_strength = 0.5f;
  int32_t aspect_num = 4, aspect_den = 3;
  bool adaptive_view = false;  // the display aspect follows the window's shape
  double fov_scale = 1.0;
  int32_t fullscreen = 0;
  bool low_latency_input = true;
  bool render_thread = false, present_thread = false;
  // HD textures: replacements and dumping, and the pack folder (empty: the game's default
  // folder under the mods folder).
  bool hd_textures = false, hd_texture_dump = false;
  std::string hd_texture_pack;
  int32_t render_thread_frames = 2, present_thread_slots = 3;  // frames in flight, image slots
  bool frame_generation = false;
  int32_t frame_generation_method = 0;
  int32_t vsync = 1;
  bool frame_interpolation = false;
  int32_t frame_interpolation_fps = 0;
  bool smooth_60fps = false;
  bool gl_fbo_present = false;  // present through the software path's frame buffer
  // audio
  bool spu_hq = false;
  int32_t audio_freq = 44100;
  int32_t audio_buffer_ms = 180;
  // movies
  bool auto_skip_fmv = false;
  bool turbo_audio_sink = false;
  int32_t fmv_skip_total_table = 0, fmv_skip_movie_id = 0, fmv_skip_end_total = 0;
  bool fmv_skip_no_xa = false;
  int32_t fmv_skip_no_xa_hold = 4;
  // rewind and the pad hotkeys (codes of the host hotkeys: 0 unbound)
  bool rewind = false;
  int32_t rewind_depth = 50, rewind_interval = 15;
  int32_t hotkey_pad_rewind = 1272, hotkey_pad_save_state_menu = 2040, hotkey_pad_fast_forward = 1528,
          hotkey_pad_fast_forward_toggle = 0;
  int32_t direct_shortcut = -1, direct_button = -1;  // the title's one-button shortcut
  // JogCon force feedback
  bool jogcon_ffb = false, jogcon_ffb_invert = false;
};

// Everything start-up decides before the disc, the BIOS and the session.
struct StartupConfig {
  // the game's identity and discs
  std::string game_name, game_id, game_region;
  int32_t players = 1;
  std::vector<std::string> discs, disc_serials;
  std::string configured_disc;  // empty: none configured
  int32_t selected_disc = 1;    // 1-based, in a roster of two or more
  std::string exe;
  uint32_t load_address = 0, entry_pc = 0;
  // folders, window and language
  std::string state_dir;  // the writable-state folder (cards, options values); empty: the program's
  std::string window_title = "Pellacort";
  std::string language = "en";
  std::vector<PSXVarnV4::RuntimeConfig::LanguageOption> languages;
  // CD-ROM
  std::string disc_speed;
  int32_t instant_rate = 0;
  std::vector<PSXVarnV4::RuntimeConfig::WarmCdRoute> warm_routes;
  // BIOS
  bool fast_boot = false, bios_hle = false, bios_hle_keep_intro = false;
  bool openbios_allowed = true;
  bool hle_scheduler = true;
  std::string bios_path;
  bool bios_given = false;
  // launcher and online play
  bool skip_launcher = false;    // settings.toml asks to skip the launcher
  bool launcher_skipped = false;  // by that, the command line or the environment
  std::string player_name, lobby_url;
  bool has_player_name = false;
  bool offer_vulkan = false;
  bool renderer_named = false;  // settings.toml itself names a renderer
  // memory cards
  std::string card_path[2];
  bool card_enabled[2] = {true, true};
  // controller
  int32_t pad_mode = 1;  // 1 analog, 2 digital
  std::string p1_device = "keyboard";
  int32_t launcher_deadzone = 3277;
  bool has_deadzone = false;  // the take-over deadzone
  int32_t deadzone = 0;
  bool lock_mode = false, lock_device = false;
  bool multitap = true, multitap_analog = true;
  bool pad_locked_digital = false;
  StartupVideo video;
};

// What the command line already decided, which settings.toml must not replace.
struct StartupRequest {
  std::filesystem::path exe_dir;  // settings.toml and relative settings paths live here
  std::string cli_bios;           // --bios (or its default), and whether it was given
  bool cli_bios_given = false;
  bool cli_disc = false;  // --disc given
  // The launcher asked for (--launcher), or skipped (--no-launcher, PSX_NO_LAUNCHER).
  bool launcher_request = false, no_launcher = false;
};

// The run's graphics-quality state, read by the launcher and the in-game menu.
struct StartupQuality {
  psxq::Decision decision;
  int offered = 0;                         // bit n: tier n is offered
  std::vector<std::string> keys;           // settings keys the presets govern
  std::vector<PSXVarnV4::QualityPreset> presets;
};
const StartupQuality &startup_quality();

// The graphics preset: decides the tier (reading settings.toml when the game offers
// any), replaces the game's runtime values by the tier's preset, says so, and records a
// decision that asks to be recorded unless the settings file is broken.
void startup_graphics_preset(PSXVarnV4::GameConfig &game, const std::filesystem::path &settings_path);

// Hands the game configuration to every subsystem's setter, in the fixed order, with the
// developer switches read at the same moment beating the file, and keeps what later
// steps need in `out`. Ends with "loaded game config ...".
void startup_apply_game_config(const PSXVarnV4::GameConfig &game, StartupConfig *out);

// Takes settings.toml beside the program over `out` (settings beat the game
// configuration); a file that is not valid TOML is renamed to settings.toml.bad with a
// warning and the run goes on with the defaults. Then resets the values mods own and
// applies the developer switches read last. `game` is null without a game.toml.
void startup_take_over_settings(const StartupRequest &request, const PSXVarnV4::GameConfig *game,
                                StartupConfig *out);
