// The BIOS status of a launcher visit (the game's check over the chosen image, the
// "Switch BIOS?" and "BIOS not ready to Play" prompts, a provisional BIOS kept only when
// the job preparing it succeeds), the first-run setup's gates, and the remembered-setup
// files rom.cfg, disc.cfg and bios.cfg. Every operation does nothing (or answers false
// or null) for a null model.
#pragma once

struct LauncherModel;

// Works out the BIOS status afresh from the live BIOS path.
void launcher_model_refresh_bios_status(LauncherModel *model);
// The user chose a BIOS file; null or empty means the built-in open BIOS.
void launcher_model_request_bios_path(LauncherModel *model, const char *path);
// Sets the BIOS without checks or prompts.
void launcher_model_set_bios_path(LauncherModel *model, const char *path);
void launcher_model_bios_confirm_cancel(LauncherModel *model);
bool launcher_model_bios_applies(const LauncherModel *model);
bool launcher_model_bios_missing(const LauncherModel *model);
// Play must raise the BIOS play prompt instead of starting.
bool launcher_model_bios_blocks_play(const LauncherModel *model);
void launcher_model_bios_play_prompt(LauncherModel *model);
void launcher_model_bios_play_use_openbios(LauncherModel *model);
void launcher_model_bios_play_cancel(LauncherModel *model);
bool launcher_model_bios_prepare_available(const LauncherModel *model);
const char *launcher_model_bios_prepare_title(const LauncherModel *model);
const char *launcher_model_bios_prepare_note(const LauncherModel *model);
const char *launcher_model_bios_prepare_button(const LauncherModel *model);

// The setup wizard's rules.
bool launcher_model_setup_media_confirm_only(const LauncherModel *model);
bool launcher_model_setup_needs_bios_regen(const LauncherModel *model);
// Why a BIOS regeneration cannot start now: a message, or null.
const char *launcher_model_setup_bios_regen_blocker(const LauncherModel *model);
bool launcher_model_can_start_bios_regen(const LauncherModel *model);
bool launcher_model_can_finish_setup(const LauncherModel *model);
void launcher_model_finish_setup(LauncherModel *model);
// Whether Play may start the game: readable media the check accepted, a ROM patch when
// one is switched on, a usable BIOS, and no job running.
bool launcher_model_can_launch(const LauncherModel *model);
bool launcher_model_netplay_disc_ok(const LauncherModel *model);
bool launcher_model_can_advance_toolchain(const LauncherModel *model);
void launcher_model_skip_toolchain_update(LauncherModel *model);

// Restores the previous BIOS when the current one is provisional.
void lm_bios_revert_uncommitted(LauncherModel *model);
// Keeps a provisional BIOS for good (the job preparing it succeeded).
void launcher_bios_commit(LauncherModel *model);
// Writes rom.cfg, disc.cfg and bios.cfg (working folder, the program's folder, the
// relaunch program's folder) and tells the game.
void lm_persist_setup_sidecars(LauncherModel *model);
