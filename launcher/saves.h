// What is saved or plugged in beside the game: the two memory cards (choice, insertion, a
// new blank card, the blocks in use), the save RAM of cartridge games (import and clear,
// each behind a checked backup), the number of players and the PS1 multitap. Every
// operation does nothing (or answers 0) for a null model.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct LauncherModel;

void launcher_model_set_memcard_path(LauncherModel *model, unsigned slot, const char *path);
void launcher_model_toggle_memcard(LauncherModel *model, unsigned slot);
// Writes a blank formatted card at `path` and chooses it: 0, the writer's non-zero result
// (nothing changed), or 1 for a slot above 1.
int launcher_model_new_memcard(LauncherModel *model, unsigned slot, const char *path);
// Bit i set when block i + 1 of the card is in use.
uint16_t launcher_model_memcard_blocks_used(LauncherModel *model, unsigned slot);

// Save RAM: the current file is first copied whole to "<save RAM>.bak" and read back;
// only then is it replaced (import, through a checked temporary file) or removed (clear).
// True on success; on failure the save RAM is untouched and the reason is in the notice.
bool launcher_model_import_sram(LauncherModel *model, const char *path);
bool launcher_model_clear_sram(LauncherModel *model);
// A whole copy of `from` written to `to` by temporary file and rename, then read back and
// compared: false with the reason in *why when any step fails (`to` is then untouched).
bool lm_copy_file(const char *from, const char *to, std::string *why);
// The writer lm_copy_file hands the copy to (the atomic file writer; tests put in one that
// fails or writes short to show nothing is lost). Null restores the atomic writer.
using LmCopyWriter = int (*)(const std::string &path, const void *data, size_t size, std::string *err);
void lm_set_copy_writer(LmCopyWriter writer);

int launcher_model_visible_player_count(const LauncherModel *model);
bool launcher_model_multitap_available(const LauncherModel *model);
bool launcher_model_multitap_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap(LauncherModel *model);
bool launcher_model_multitap_analog_available(const LauncherModel *model);
bool launcher_model_multitap_analog_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap_analog(LauncherModel *model);
