// The disc roster of a game on several discs as the model holds it: each entry's number,
// label, path (the one the user chose, else the game's default) and whether it opens.
// Answers 0, -1 or an empty text for a null model or an entry out of range.
#pragma once

struct LauncherModel;

int launcher_model_disc_count(const LauncherModel *model);
int launcher_model_disc_selected(const LauncherModel *model);
int launcher_model_disc_number(const LauncherModel *model, int i);
const char *launcher_model_disc_label(LauncherModel *model, int i);
const char *launcher_model_disc_path(const LauncherModel *model, int i);
const char *launcher_model_disc_suggested_name(const LauncherModel *model, int i);
bool launcher_model_disc_ready(const LauncherModel *model, int i);
int launcher_model_discs_ready_count(const LauncherModel *model);
