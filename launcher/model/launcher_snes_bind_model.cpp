// The SNES profile's part of the launcher bind model: a player's pad control carried into
// the layout store, the saved per-pad profiles applied to, kept for and forgotten by the
// players on a gamepad, and the pads the players hold kept attached and named after every
// poll. The store itself is snes_pad_profiles.cpp.
#include "launcher/model/launcher_snes_bind_model.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/model/launcher_bind_labels.h"
#include "launcher/model/launcher_controller_sources.h"
#include "launcher/model/launcher_gamepad_info.h"
#include "launcher/model/launcher_model.h"
#include "launcher/stores/snes_pad_profiles.h"
#include "launcher/stores/launcher_text.h"

namespace {

// Control numbers 0 to 14 index this table. The code moves a player's pad setup between the layout
// store, a profile store keyed by pad GUID with text values, and the LauncherModel fields on
// display. Applying a profile copies it into the layout and the model, and saving copies the other
// way. The step after a poll gives a free pad to a player without one, then applies that pad's
// profile. Profile operations do nothing unless has_pad accepts the player.
const char *const kButtonTokens[15] = {"A",  "B",  "X",  "Y",  "Back",   "Guide",    "Start",    "L3",
                                       "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

bool is_snes(const LauncherModel *m) { return m && m->profile && m->profile->id && !std::strcmp(m->profile->id, "snes"); }

const char *guid_of(const LauncherModel *m, int player) { return m->settings.gamepad_guid[player - 1]; }

// The order of the tests matters: is_snes turns away a null model, and the range check runs before
// guid_of indexes the array with player - 1.
bool has_pad(const LauncherModel *m, int player) {
  return is_snes(m) && (player == 1 || player == 2) && guid_of(m, player)[0];
}

}  // namespace

void launcher_binds_snes_set_pad_button(LauncherModel *m, int player, int input, int kind, int control,
                                        int direction) {
  if (!is_snes(m) || player < 1 || player > 2 || input < 0 || input > 11) return;
  std::string token;
  if (kind == 1) {
    if (control < 0 || control > 14) return;
    token = kButtonTokens[control];
  } else if (kind == 2) {
    // Only axes 4 and 5 have a token. Any other axis, or a negative direction, returns before the
    // store is touched and leaves the present binding as it was.
    if (direction < 0 || (control != 4 && control != 5)) return;
    token = control == 4 ? "L2" : "R2";
  } else if (kind != 0) {
    return;
  }
  // Kind 0 arrives here with the token still empty, so clearing a control takes the same path as
  // binding one.
  snes_gamepad_set_control(player - 1, input, token);
  // config_player counts from 0. pad_label holds the labels of that one player, so binding a
  // control for the other player must not write into it.
  if (m->config_player == player - 1) lm_copy(m->pad_label[input], snes_gamepad_label(token).c_str());
}

int launcher_binds_snes_profile_exists(LauncherModel *m, int player) {
  if (!has_pad(m, player)) return 0;
  char value[768];
  // A stored Deadzone on its own does not count as a profile.
  return snes_profile_get(guid_of(m, player), "Controls", value, sizeof value) ||
         snes_profile_get(guid_of(m, player), "Name", value, sizeof value);
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *m, int player) {
  if (!has_pad(m, player)) return;
  const char *guid = guid_of(m, player);
  char value[768];
  if (snes_profile_get(guid, "Controls", value, sizeof value)) snes_gamepad_write_layout_text(player - 1, value);
  // A profile without a dead zone gets 10 rather than keeping the value of the pad used before.
  // Stored text is clamped: "150" becomes 100, "-5" becomes 0, and text that is no number also
  // gives 0.
  int deadzone = 10;
  if (snes_profile_get(guid, "Deadzone", value, sizeof value)) {
    const long v = std::strtol(value, nullptr, 10);
    deadzone = v < 0 ? 0 : v > 100 ? 100 : (int)v;
  }
  m->settings.deadzone[player - 1] = deadzone;
  if (snes_profile_get(guid, "Name", value, sizeof value)) lm_copy(m->pad_name[player - 1], value);
  reload_player_display(m, player);
}

void launcher_binds_save_snes_gamepad(LauncherModel *m, int player) {
  if (!has_pad(m, player)) return;
  const char *guid = guid_of(m, player);
  snes_profile_set(guid, "Controls", snes_gamepad_layout_text(player - 1).c_str());
  const int dz = m->settings.deadzone[player - 1];
  snes_profile_set(guid, "Deadzone", std::to_string(dz < 0 ? 0 : dz > 100 ? 100 : dz).c_str());
  // An empty name is not written, so saving cannot blank a name already in the profile.
  if (m->pad_name[player - 1][0]) snes_profile_set(guid, "Name", m->pad_name[player - 1]);
}

void launcher_binds_rename_snes_gamepad(LauncherModel *m, int player, const char *name) {
  if (!has_pad(m, player) || !name || !*name) return;
  snes_profile_set(guid_of(m, player), "Name", name);
  snes_profile_set(guid_of(m, player), "NameCustom", "1");
  lm_copy(m->pad_name[player - 1], name);
}

// Only the stored values are overwritten here; the player's current layout, dead zone and pad_name
// are not reset.
void launcher_binds_delete_snes_gamepad(LauncherModel *m, int player) {
  if (!has_pad(m, player)) return;
  for (const char *key : {"Controls", "Name", "Deadzone"}) snes_profile_set(guid_of(m, player), key, "");
  snes_profile_set(guid_of(m, player), "NameCustom", "0");
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *m, const LauncherGamepadInfo *pads, int count) {
  if (!is_snes(m)) return;
  VarnLauncherCSettings &s = m->settings;
  // Without a pad list no pad is handed out, but the second loop still runs and can take names
  // from the profiles.
  if (pads && count > 0)
    for (int p = 0; p < 2; p++) {
      if (s.source[p] != 2 || s.gamepad_guid[p][0]) continue;
      const int other = 1 - p;
      // Read inside the loop, so a pad just given to player 1 counts as taken when player 2 is
      // served. The comparison is by GUID: two pads reporting the same GUID count as one, and the
      // second player gets neither.
      const char *taken = s.source[other] == 2 ? s.gamepad_guid[other] : "";
      for (int k = 0; k < count; k++)
        if (pads[k].guid[0] && std::strcmp(pads[k].guid, taken)) {
          launcher_model_set_source(m, p, 2, pads[k].instance_id, pads[k].name, pads[k].guid);
          // Must follow launcher_model_set_source, because the profile is looked up by the
          // player's GUID. p counts from 0 and this call from 1.
          launcher_binds_apply_snes_pad_profile(m, p + 1);
          break;
        }
    }
  for (int p = 0; p < 2; p++) {
    if (!has_pad(m, p + 1)) continue;
    char name[64];
    if (snes_profile_get(s.gamepad_guid[p], "Name", name, sizeof name)) {
      lm_copy(m->pad_name[p], name);
      continue;
    }
    for (int k = 0; pads && k < count; k++)
      if (!std::strcmp(pads[k].guid, s.gamepad_guid[p])) {
        lm_copy(m->pad_name[p], pads[k].name);
        m->pad_instance_id[p] = pads[k].instance_id;
      }
  }
}
