// Choosing the media and knowing whether it is the right one: the chosen file (a disc
// image or a cartridge ROM) with its identity, check and verdict texts, and the choice of
// one disc of the roster. Every operation does nothing (or answers 0 or an empty text)
// for a null model.
#pragma once
#include <cstddef>

struct LauncherModel;

void launcher_model_set_rom(LauncherModel *model, const char *path);
const char *launcher_model_rom_path(const LauncherModel *model);
const char *launcher_model_effective_rom_path(const LauncherModel *model);
bool launcher_model_rom_verified(const LauncherModel *model);
bool launcher_model_rom_check_available(const LauncherModel *model);
int launcher_model_rom_headline(const LauncherModel *model, char *buffer, size_t size);
int launcher_model_rom_report(const LauncherModel *model, char *buffer, size_t size);
// The roster entry i becomes the media (when it is another one).
void launcher_model_select_disc(LauncherModel *model, int i);
// Entry i's path (the media too when i is the selected one): 1, or 0 out of range.
int launcher_model_set_disc_path(LauncherModel *model, int i, const char *path);
// Fills the set's missing discs from the first readable one's name ("Disc 1" becomes
// "Disc 2", "CD1" "CD2"): the number of entries filled.
int launcher_model_autofill_sibling_discs(LauncherModel *model);
// The text of an online-play start failure's code, null for a code it does not know.
const char *launcher_model_relay_error_text(const char *code, int flag);
