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
#include "runtime/config/video_settings.h"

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
  bool skip_launcher = false;  // settings.toml asks to skip the launcher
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
  PSXVarnV4::VideoSettings video;  // presentation, audio and input, for the host and the session
};

// What the command line already decided, which settings.toml must not replace.
struct StartupRequest {
  std::filesystem::path exe_dir;  // settings.toml and relative settings paths live here
  std::string cli_bios;           // --bios (or its default), and whether it was given
  bool cli_bios_given = false;
  bool cli_disc = false;  // --disc given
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
// Every language the translation tables hold that the game's list lacks joins the list
// (named in its own language when the code is a known one), so it can be chosen.
void startup_add_table_languages(const std::vector<std::string> &codes, StartupConfig *out);

// Takes settings.toml beside the program over `out` (settings beat the game
// configuration); a file that is not valid TOML is renamed to settings.toml.bad with a
// warning and the run goes on with the defaults. Then resets the values mods own and
// applies the developer switches read last. `game` is null without a game.toml.
void startup_take_over_settings(const StartupRequest &request, const PSXVarnV4::GameConfig *game,
                                StartupConfig *out);
