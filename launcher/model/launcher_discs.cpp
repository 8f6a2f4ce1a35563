// The disc roster as the model holds it: the game's list of discs with the paths the user
// chose for them.
#include "launcher/model/launcher_discs.h"

#include <algorithm>
#include <cstdio>

#include "launcher/model/launcher_model.h"
#include "launcher/stores/launcher_text.h"

int launcher_model_disc_count(const LauncherModel *m) { return m ? m->disc_count : 0; }

int launcher_model_disc_selected(const LauncherModel *m) {
  if (!m || m->disc_count <= 0) return -1;
  // The stored index may lie outside the roster, so it is answered as the nearest entry: with
  // three discs a stored 7 gives 2.
  return std::clamp(m->disc_selected, 0, m->disc_count - 1);
}

int launcher_model_disc_number(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return 0;
  // An entry without a number of its own takes its place in the roster, counted from one: entry 0
  // becomes disc 1.
  return m->discs[i].number >= 1 ? m->discs[i].number : i + 1;
}

const char *launcher_model_disc_label(LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return "";
  // The text is written into the model's buffer for this entry, which is why the model is not
  // const here; a later call for the same entry rewrites it.
  if (m->discs[i].label && *m->discs[i].label)
    lm_copy(m->disc_label[i], m->discs[i].label);
  else
    std::snprintf(m->disc_label[i], sizeof m->disc_label[i], "Disc %d", launcher_model_disc_number(m, i));
  return m->disc_label[i];
}

const char *launcher_model_disc_path(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count) return "";
  // The user's choice wins; clearing it brings the default back.
  if (m->disc_path[i][0]) return m->disc_path[i];
  return m->discs[i].path ? m->discs[i].path : "";
}

const char *launcher_model_disc_suggested_name(const LauncherModel *m, int i) {
  if (!m || i < 0 || i >= m->disc_count || !m->discs[i].path) return "";
  return lm_file_name(m->discs[i].path);
}

bool launcher_model_disc_ready(const LauncherModel *m, int i) { return lm_opens(launcher_model_disc_path(m, i)); }

int launcher_model_discs_ready_count(const LauncherModel *m) {
  int n = 0;
  for (int i = 0; m && i < m->disc_count; i++) n += launcher_model_disc_ready(m, i);
  return n;
}
