// The program's hand-over to the launcher: whether the launcher is shown (game mode, a
// disc already set up, the switches and the settings that skip it), the launcher's two
// records filled from what start-up decided, the call, and the take-over of what the
// user chose (settings.toml written, the session's values replaced).
#pragma once
#include <filesystem>
#include <string>

#include "runtime/config/game_config.h"
#include "runtime/frontend/launcher_records.h"
#include "runtime/frontend/startup_config.h"

// What the launcher decision looks at.
struct LauncherDecisionInputs {
  bool requested = false;         // --launcher
  bool no_launcher_flag = false;  // --no-launcher and the headless modes
  bool psx_no_launcher = false;   // PSX_NO_LAUNCHER (set at all)
  bool skip_setting = false;      // settings.toml [launcher] skip_launcher
  bool disc_known = false;        // --disc, or the configured or remembered disc exists
  bool game_mode = false;         // the game-mode detection said yes
  bool windowless = false;        // headless or hidden window
  bool dialogs_off = false;       // PSX_NO_DIALOGS: no window may wait for a user
  bool scripted = false;          // QLX_SCRIPT drives the launcher
};
struct LauncherDecision {
  bool show = false;
  bool fullscreen = false;          // game mode turned full screen on
  const char *game_mode_note = "";  // "no launcher", "launcher first (no disc set up yet)", or ""
};
LauncherDecision launcher_decide(const LauncherDecisionInputs &in);

// What the hand-off knows beyond the start-up record.
struct LauncherHandoffRequest {
  const char *argv0 = "";
  std::filesystem::path exe_dir;
  std::filesystem::path state_dir;  // the writable-state folder
  const PSXVarnV4::GameConfig *game = nullptr;
  bool can_regen = false;
  // The configuration the game alone gives (before the user's settings): the launcher's
  // defaults image. Null: the launcher offers no restore.
  const StartupConfig *defaults = nullptr;
};

enum LauncherOutcome { kLauncherPlay, kLauncherClosed, kLauncherRelaunch, kLauncherNotShown };

// Fills the records, runs the launcher and takes the result over into `cfg` (result 0)
// and settings.toml (results 0 and 1). The launcher's result code is in *code.
LauncherOutcome launcher_handoff_run(const LauncherHandoffRequest &request, StartupConfig *cfg, int *code);

// The launcher's records as the hand-off fills them (for the hand-off's own tests).
void launcher_handoff_fill(const LauncherHandoffRequest &request, const StartupConfig &cfg,
                           VarnLauncherCSettings *settings, VarnLauncherCGameInfo *game_info);
// The parts of the game-information record that hold in game as well: the system's names,
// the texture-filter choices and the mod provider (the rest is left as it is).
void launcher_game_info_common(VarnLauncherCGameInfo *game_info);
// The run's quality state from start-up's decision (presets, governed keys, texts) for
// the quality slots of the launcher and of the in-game menu; taken again before every
// launcher visit.
void launcher_quality_take_startup(int32_t ref_lines, int32_t dynres_env, int32_t dynres_min_env);
// The quality block of the game-information record when the game offers presets: the
// offered tiers, the detected tier + 1 (0 none), the texts, the apply slot and
// `redetect` (the launcher's detects again; the in-game menu's answers the tier found
// when it was set up).
void launcher_game_info_quality(VarnLauncherCGameInfo *game_info, int32_t detected, int32_t (*redetect)());
// A launcher record's quality choice taken back into the run's state (`apply`: a picked
// preset's video values into the live settings as well).
void launcher_quality_take(const VarnLauncherCSettings &settings, bool apply);
// The region label: [game] region, else derived from the game id's prefix.
std::string launcher_region_label(const std::string &region, const std::string &id);
