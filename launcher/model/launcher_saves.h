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
// The game's memory-card check over the slot's card: formatted, and the blocks in use.
void lm_inspect_memcard(LauncherModel *model, unsigned slot);
// Bit i set when block i + 1 of the card is in use.
uint16_t launcher_model_memcard_blocks_used(LauncherModel *model, unsigned slot);

// Save RAM: the current file is first copied whole to "<save RAM>.bak" and read back;
// only then is it replaced (import, through a checked temporary file) or removed (clear).
// True on success; on failure the save RAM is untouched and the reason is in the notice.
bool launcher_model_import_sram(LauncherModel *model, const char *path);
bool launcher_model_clear_sram(LauncherModel *model);
// The writer lm_copy_file hands the copy to (the atomic file writer; tests put in one that
// fails or writes short to show nothing is lost). Null restores the atomic writer.
using LmCopyWriter = int (*)(const std::string &path, const void *data, size_t size, std::string *err);
void launcher_set_copy_writer(LmCopyWriter writer);

// The game password (twelve digits 1..8) of a sibling console port, kept in a 22-byte
// record of a binary save file or as the first line of a text file. Reload puts it into
// the model's password text ("1234-5678-1234", empty when there is none or the record is
// damaged); commit writes a typed password (digits with blanks and dashes between them;
// anything else is ignored) and reloads.
void launcher_model_password_reload(LauncherModel *model);
void launcher_model_password_commit(LauncherModel *model, const char *text);

int launcher_model_visible_player_count(const LauncherModel *model);
bool launcher_model_multitap_available(const LauncherModel *model);
bool launcher_model_multitap_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap(LauncherModel *model);
bool launcher_model_multitap_analog_available(const LauncherModel *model);
bool launcher_model_multitap_analog_enabled(const LauncherModel *model);
void launcher_model_toggle_multitap_analog(LauncherModel *model);

// Accessories of the other console profiles. A transfer pak's port at or past the pak
// port count is ignored (the setters then answer that count).
// The ports a pak can be plugged into: the visible players (two on the PlayStation
// without its multitap), at most four, every one when the profile has a pak per port.
int launcher_model_pak_ports(LauncherModel *model);
// The pak's inspection over the chosen ROM and save, into the port's result and flag.
void launcher_inspect_tpak(LauncherModel *model, int port);
int launcher_model_set_tpak_rom(LauncherModel *model, int port, const char *path);
int launcher_model_set_tpak_save(LauncherModel *model, int port, const char *path);
void launcher_model_clear_tpak(LauncherModel *model, int port);
bool launcher_model_tpak_enabled(const LauncherModel *model, int port);
void launcher_model_toggle_tpak(LauncherModel *model, int port);
bool launcher_model_virtual_stylus_available(const LauncherModel *model);
bool launcher_model_virtual_stylus_enabled(const LauncherModel *model);
void launcher_model_toggle_virtual_stylus(LauncherModel *model);
void launcher_model_toggle_msu1(LauncherModel *model);
void launcher_model_set_msu1_dir(LauncherModel *model, const char *path);
void launcher_model_set_solar_zip(LauncherModel *model, const char *text);
void launcher_model_set_solar_country(LauncherModel *model, const char *text);
void launcher_model_set_solar_source(LauncherModel *model, int value);
void launcher_model_set_solar_manual_step(LauncherModel *model, int step);
void launcher_model_set_solar_full_sun(LauncherModel *model, int reading);
void launcher_model_toggle_hdpack(LauncherModel *model);
void launcher_model_set_hdpack_dir(LauncherModel *model, const char *path);
// The NES light gun: aimed with the mouse, its crosshair drawn (only when the game offers it).
void launcher_model_toggle_zapper_mouse(LauncherModel *model);
void launcher_model_toggle_zapper_crosshair(LauncherModel *model);
